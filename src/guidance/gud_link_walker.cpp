/*
 * Walks part of the 32-record look-ahead ring stretch by stretch and flags entries whose side
 * branches appear in the pass-cross link list. Walk reads the engine-wide start reference once,
 * asks BeginStretch for a restart flag and a mark value, and hands links beyond the reference to
 * MarkLink. A nonzero restart flag sends it through the same stretch again. The hooks are virtual:
 * with BeginStretch as defined here the mark is 0, so Walk reaches MarkLink only through an
 * override.
 */
#include "guidance/gud_link_walker.h"

#include "guidance/gud_engine_state.h"
#include "guidance/gud_link.h"
#include "guidance/gud_work_memory.h"

namespace {

constexpr uint32_t kRing32Mask = GUD_RING32_RECORDS - 1;
constexpr uint16_t kReverse = 0x10;
constexpr uint16_t kMarked = 0x80;
constexpr uint16_t kStretchEnd = 0x2000;

bool Stored(const GUD_GP_StartReference& r) { return r.linkId != GUD_NO_START_LINK && r.linkIndex != GUD_NO_START_INDEX; }

}  // namespace

void GUD_GP_LinkWalker::SetStartReference(const GUD_GP_StartReference& reference) {
  // A reference with just one of its two parts set is stored as the full empty one, so readers
  // never meet a half-filled value.
  GUD_State().startReference =
      Stored(reference) ? reference : GUD_GP_StartReference{GUD_NO_START_LINK, GUD_NO_START_INDEX, 0};
}

bool GUD_GP_LinkWalker::GetStartReference(GUD_GP_StartReference* out) {
  const GUD_GP_StartReference& r = GUD_State().startReference;
  if (!Stored(r)) {
    *out = {GUD_NO_START_LINK, GUD_NO_START_INDEX, 0};
    return false;
  }
  *out = r;
  return true;
}

void GUD_GP_LinkWalker::BeginStretch(const GUD_LinkRecord&, uint16_t* restart, uint16_t* mark) {
  *restart = 0;
  *mark = 0;
}

bool GUD_GP_LinkWalker::BeforeStart(const GUD_LinkRecord& link, const GUD_GP_StartReference& reference) {
  if (!Stored(reference)) return false;
  const int32_t index = link.routeLinkIndex;
  // With equal indexes the link ids decide, compared the other way round for a nonzero direction.
  // The reference link itself counts as before the start: with reference id 100 and direction 0,
  // id 100 gives true and 101 gives false.
  if (index != reference.linkIndex) return index < reference.linkIndex;
  const uint32_t id = link.item.head.linkId;
  return link.item.head.direction != 0 ? id >= reference.linkId : id <= reference.linkId;
}

bool GUD_GP_LinkWalker::EndsStretch(const GUD_LinkRecord& link) {
  const RT_PointEntry& end = link.item.head.direction == 0 ? link.item.head.end : link.item.head.start;
  return (GUD_EntryFlagWord(end) & kStretchEnd) != 0;
}

void GUD_GP_LinkWalker::Walk(int16_t first, int16_t count) {
  if (count <= 0 || !GUD_WorkMemory::IsLocated()) return;
  GUD_GP_StartReference reference;
  GetStartReference(&reference);
  const int32_t last = first + count - 1;
  // Index just before the current stretch, because the loop's ++i still runs after a restart: a
  // walk from 4 begins with 3.
  int32_t resume = first - 1;
  uint16_t restart = 0, mark = 0;
  BeginStretch(*GUD_WorkMemory::Ring32Record(static_cast<uint32_t>(first)), &restart, &mark);
  for (int32_t i = first; i <= last; ++i) {
    const uint32_t k = static_cast<uint32_t>(i) & kRing32Mask;
    const GUD_LinkRecord& link = *GUD_WorkMemory::Ring32Record(k);
    const GUD_AdviserEntry& entry = *GUD_WorkMemory::AdviserEntry(k);
    // Bit 7 of the low byte is tested as a sign, so an entry that is already marked is skipped on
    // a repeated pass.
    if (!BeforeStart(link, reference) && static_cast<int8_t>(entry.flags & 0xFF) >= 0 && mark != 0) MarkLink(mark, k);
    if (!EndsStretch(link) && i != last) continue;
    // An override of BeginStretch has to hand back restart 0 at some point, or this stretch
    // repeats without end.
    if (restart != 0) {
      BeginStretch(link, &restart, &mark);
      i = resume;
    } else if (i != last) {
      BeginStretch(*GUD_WorkMemory::Ring32Record(k + 1), &restart, &mark);
      resume = i;
    }
  }
}

void GUD_GP_LinkWalker::MarkLink(uint16_t mark, uint32_t ringIndex) {
  const GUD_Area list = GUD_WorkMemory::Get(GUD_AREA_PASS_CROSS_LINKS);
  if (list.address == nullptr) return;
  const GUD_LinkRecord& link = *GUD_WorkMemory::Ring32Record(ringIndex);
  const GUD_BranchStoreEntry& others = *GUD_WorkMemory::BranchStoreEntry(ringIndex);
  GUD_AdviserEntry& entry = *GUD_WorkMemory::AdviserEntry(ringIndex);
  const auto* links = reinterpret_cast<const GUD_PassCrossLink*>(list.address);
  const uint32_t capacity = list.size / sizeof(GUD_PassCrossLink);
  // The mark serves as an entry count and is cut to what the area can hold.
  const uint32_t n = mark < capacity ? mark : capacity;
  // The store's count is written by the next-link search; never more than its 14 items are read.
  const uint32_t stored = others.count < GUD_BRANCH_STORE_ITEMS ? others.count : GUD_BRANCH_STORE_ITEMS;
  for (uint32_t j = 0; j < n; ++j) {
    const GUD_PassCrossLink& e = links[j];
    const uint32_t id = static_cast<uint32_t>(e.idHigh) << 16 | e.idLow;
    const bool reverse = (e.flags & kReverse) != 0;
    if (id != link.item.head.linkId || reverse != (link.item.head.direction != 0)) continue;
    const uint32_t second = static_cast<uint32_t>(e.secondHigh) << 16 | e.secondLow;
    for (uint32_t b = 0; b < stored; ++b) {
      if (others.items[b].head.linkId != second) continue;
      entry.flags |= kMarked;
      entry.adviserWord = 0;
      // One matching branch is enough for this list entry; the outer loop still goes on to the
      // next one.
      break;
    }
  }
}

GUD_GP_LinkWalker* GUD_DefaultLinkWalker() {
  static GUD_GP_LinkWalker walker;
  return &walker;
}
