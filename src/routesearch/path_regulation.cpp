/*
 * Rewrites an extracted route so that each link becomes the link sequence its expansion record
 * names, and feeds the records' mark bits to the level processor beforehand. LoadSection checks a
 * section's records and keeps them in lists and counts, which ExpandLink walks later, so loading
 * must precede expansion. ExpandRouteLinks runs ExpandLinks and then, if the route has leading
 * links, CheckRepeats. A link recorded only for its other direction adds nothing; its index waits
 * until ClearPendingMarks unmarks its point.
 */
#include "routesearch/path_regulation.h"

#include <cstring>

#include "platform/log.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
const WCHAR kSource[] = u"PATH_RegulationInfo";
constexpr uint32_t kMaxPending = 32;
constexpr uint32_t kPointBytes = 18;

// One expansion record: its link word, its sub-entries and its size.
struct Expansion {
  uint16_t link = 0;
  uint32_t subEntries = 0;
  bool marked = false;
  uint32_t bytes = 0;
};

// The low four bits of the count byte set the size: 3 sub-entries make 4 + 6 * 3 = 22 bytes. Sizes
// are therefore even, which keeps at / 2 a whole word index from record to record.
bool ReadExpansion(const KWI_BlockView& records, uint64_t at, Expansion* x) {
  uint8_t count = 0, flags = 0;
  if (!records.Word(at / 2, &x->link) || !records.Byte(at + 2, &count) || !records.Byte(at + 3, &flags)) return false;
  x->subEntries = count & 15;
  x->marked = (flags & 0x80) != 0;
  x->bytes = 4 + 6 * x->subEntries;
  return records.Has(at, x->bytes);
}

bool Marked(const uint8_t* point) {
  uint16_t flags;
  std::memcpy(&flags, point + 10, 2);
  return (flags & 0x4) != 0;
}
}  // namespace

void PATH_RegulationInfo::Init(PATH_SearchStep* step) {
  conditions = &step->conditions;
  levelProc = step->levelProc;
  network = step->network;
}

int PATH_RegulationInfo::LoadAll() {
  const PATH_SectionList list;
  for (int i = 0; i < list.Count(); ++i) LoadSection(static_cast<uint32_t>(i));
  return 0;
}

int PATH_RegulationInfo::LoadSection(uint32_t i) {
  const PATH_SectionList list;
  const PATH_SectionEntry* e = list.Entry(static_cast<int>(i));
  if (!e || i >= 5) return PATH_REG_NO_RECORD;
  // Cleared before the block is examined, so a failed load leaves no records of an earlier block
  // for ExpandLink to walk.
  lists[i] = KWI_BlockView();
  counts[i] = 0;
  KWI_BlockView block(e->record, e->recordSize);
  uint32_t offset = 0;
  uint16_t size = 0;
  if (!PATH_NetBlock_Entry(block, PATH_DIR_EXPANSION, &offset, &size) || offset == PATH_NET_NO_TABLE) {
    return PATH_REG_NO_RECORD;
  }
  KWI_BlockView head = block.From(2ull * offset + 16);
  uint32_t first = 0;
  uint16_t groups = 0;
  if (!head.Dword(0, &first) || !head.Word(3, &groups)) {
    LOG_ReportError(kSource, __LINE__, 0x2000, i);
    return PATH_REG_NO_RECORD;
  }
  uint32_t total = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    uint16_t n = 0;
    if (!head.Word(4 + 2ull * g + 1, &n)) {
      LOG_ReportError(kSource, __LINE__, 0x2000, g);
      return PATH_REG_NO_RECORD;
    }
    total += n;
  }
  // Every record must lie inside the block; a count beyond what fits stops at the last whole record.
  KWI_BlockView records = head.From(2ull * first);
  uint64_t at = 0;
  uint32_t valid = 0;
  for (; valid < total && valid < 0xFFFF; ++valid) {
    Expansion x;
    if (!ReadExpansion(records, at, &x)) {
      LOG_ReportError(kSource, __LINE__, 0x2000, valid);
      break;
    }
    at += x.bytes;
  }
  lists[i] = records;
  counts[i] = static_cast<uint16_t>(valid);
  if (levelProc && levelProc->IsRegulationDone(i)) return 0;
  at = 0;
  for (uint32_t k = 0; k < valid; ++k) {
    Expansion x;
    // The pass above has already read this same record successfully, so the result needs no test.
    ReadExpansion(records, at, &x);
    if (x.marked && levelProc) levelProc->MarkRegulated(i, x.link & 0x7FFF);
    at += x.bytes;
  }
  if (levelProc) levelProc->SetRegulationDone(i);
  return 0;
}

int PATH_RegulationInfo::ExpandLink(uint32_t section, uint16_t b, PATH_RouteLinks* route) {
  if (section >= 5) return PATH_REG_NO_RECORD;
  const KWI_BlockView& records = lists[section];
  bool opposite = false;
  uint64_t at = 0;
  // Record sizes vary, so the search walks from the start. It relies on ascending order of the low
  // 15 bits: a larger number ends it, while an equal number with the other bit 15 is only
  // remembered, as the exact match may still follow.
  for (uint32_t k = 0; k < counts[section]; ++k) {
    Expansion x;
    if (!ReadExpansion(records, at, &x)) break;
    if (x.link == b) {
      // A link with bit 15 takes the sub-entries from last to first, 2, 1, 0 for three of them.
      // The continuation byte follows output order, so the first one appended still gets 0.
      bool backwards = (b & 0x8000) && x.subEntries > 1;
      for (uint32_t s = 0; s < x.subEntries; ++s) {
        uint32_t sub = backwards ? x.subEntries - 1 - s : s;
        // An expansion may not grow the route past its room.
        if (route->linkCount >= route->capacity) return PATH_REG_TOO_MANY;
        uint16_t w[3];
        std::memcpy(w, records.Base() + at + 4 + 6 * sub, sizeof w);
        route->links[route->linkCount++] = {w[1], w[2], static_cast<uint8_t>(s == 0 ? 0 : 1), 0};
      }
      return 0;
    }
    if ((x.link & 0x7FFF) == (b & 0x7FFF)) opposite = true;
    if ((x.link & 0x7FFF) > (b & 0x7FFF)) break;
    at += x.bytes;
  }
  return opposite ? 1 : PATH_REG_NO_RECORD;
}

// Pending holds ascending link indexes from before the expansion, compared with the ordinal of
// each marked point. A point just cleared still counts in marked, so {1, 3} unmarks the second and
// the fourth marked point.
int PATH_RegulationInfo::ClearPendingMarks(const uint16_t* pending, uint32_t count, PATH_RouteLinks* route) {
  uint32_t next = 0, marked = 0;
  if (count == 0) return 0;
  for (uint32_t p = 0; p < route->pointCount; ++p) {
    uint8_t* point = route->points + kPointBytes * p;
    if (!Marked(point)) continue;
    if (marked == pending[next]) {
      uint16_t flags;
      std::memcpy(&flags, point + 10, 2);
      flags = static_cast<uint16_t>(flags & ~0x4);
      std::memcpy(point + 10, &flags, 2);
      if (++next == count) return 0;
    }
    ++marked;
  }
  return PATH_REG_NO_RECORD;
}

int PATH_RegulationInfo::ExpandLinks(PATH_RouteLinks* route) {
  const uint32_t room = conditions && conditions->oneSided ? 16 : 64;
  PATH_RouteLinkItem scratch[64];
  uint32_t n = route->linkCount;
  if (n > room) return PATH_REG_TOO_MANY;
  // ExpandLink appends to route->links, so the input is moved aside and the count reset first. An
  // error further down leaves the route partly expanded.
  std::memcpy(scratch, route->links, n * sizeof(PATH_RouteLinkItem));
  std::memset(route->links, 0, n * sizeof(PATH_RouteLinkItem));
  route->linkCount = 0;
  uint16_t pending[kMaxPending];
  uint32_t pendingCount = 0;
  for (uint32_t k = 0; k < n; ++k) {
    int rc = ExpandLink(scratch[k].first, scratch[k].second, route);
    if (rc == 1) {
      if (pendingCount >= kMaxPending) return PATH_REG_TOO_MANY;
      pending[pendingCount++] = static_cast<uint16_t>(k);
    } else if (rc != 0) {
      return rc;
    }
  }
  if (pendingCount > 0) return ClearPendingMarks(pending, pendingCount, route);
  return 0;
}

int PATH_RegulationInfo::ExpandRouteLinks(PATH_RouteLinks* route) {
  int rc = ExpandLinks(route);
  if (rc != 0) return rc;
  if (route->leadingCount >= 1 && !CheckRepeats(*route)) return PATH_REG_REPEATED;
  return 0;
}

// Compares links without bit 15. For links A, B, A the pair 0 and 2 fails at once, because the
// link after the first A differs. A direct repeat passes if no points lie between the two marked
// ones, or if all that do have bit 15 set in bytes 8-9.
bool PATH_RegulationInfo::CheckRepeats(const PATH_RouteLinks& route) const {
  const uint32_t n = route.linkCount;
  if (n < 2) return true;
  // The point index of every marked entry, in order.
  auto markedAt = [&](uint32_t which, uint32_t* index) {
    uint32_t c = 0;
    for (uint32_t p = 0; p < route.pointCount; ++p) {
      if (!Marked(route.points + kPointBytes * p)) continue;
      if (c++ == which) {
        *index = p;
        return true;
      }
    }
    return false;
  };
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t k = 0; k < i; ++k) {
      uint16_t link = route.links[k].first & 0x7FFF;
      if ((route.links[i].first & 0x7FFF) != link) continue;
      if (i - k != 1 && (route.links[k + 1].first & 0x7FFF) != link) return false;
      uint32_t from = 0, to = 0;
      if (!markedAt(k, &from) || !markedAt(i, &to)) continue;
      if (to == from + 1) continue;
      for (uint32_t p = from + 1; p < to; ++p) {
        uint16_t before;
        std::memcpy(&before, route.points + kPointBytes * p + 8, 2);
        if (!(before & 0x8000)) return false;
      }
    }
  }
  return true;
}
