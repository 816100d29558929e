#include "guidance/gud_item_data.h"

#include "guidance/gud_link.h"

namespace {

constexpr uint16_t kForkLeft = 0x1, kForkMiddle = 0x2, kForkRight = 0x4;

uint16_t ForkBits(uint8_t code) {
  switch (code) {
    case 1: case 6: case 23: case 25: return kForkMiddle;
    case 2: case 8: case 9: case 12: case 22: return kForkLeft | kForkMiddle;
    case 3: return kForkLeft;
    case 4: case 10: case 11: case 14: case 18: return kForkLeft | kForkRight;
    case 5: case 7: case 15: case 26: return kForkRight;
    case 13: case 16: case 17: case 19: case 20: case 21: case 24: case 27: case 28: return kForkMiddle | kForkRight;
    default: return 0;
  }
}

}  // namespace

uint16_t GUD_CrossingTables::ForkMask(const uint8_t list[GUD_FORK_LIST_BYTES]) {
  const uint16_t count = static_cast<uint16_t>(list[0] | list[1] << 8);
  // The list is map data: a count beyond its bytes reads no further than they go.
  const uint32_t n = count < GUD_FORK_LIST_CODES ? count : GUD_FORK_LIST_CODES;
  uint16_t mask = 0;
  for (uint32_t i = 0; i < n; ++i) mask |= ForkBits(list[3 + i] & 0x3F);
  return mask;
}

uint16_t GUD_CrossingTables::RefineFork(uint16_t forkCode, uint16_t m) {
  switch (forkCode) {
    case 512:
      if ((m & 1) == 0) return forkCode;
      if (m == 7) return 768;
      if (m == 3) return 514;
      if (m == 5) return 513;
      return forkCode;
    case 513: return (m & kForkMiddle) ? 512 : forkCode;
    case 514: return (m & kForkRight) ? 512 : forkCode;
    default: return forkCode;
  }
}

int32_t GUD_CrossingTables::DecodeLaneMask(const uint16_t descriptor[2], GUD_LaneMask* out) {
  const uint16_t count = (descriptor[0] >> 8) & 0xF;
  if (count == 0) {
    out->count = 0xFFFF;
    return -1;
  }
  out->count = count;
  uint16_t mask = 0;
  for (uint32_t i = 0; i < 8; ++i)
    if (descriptor[1] & (0x8000u >> i)) mask |= static_cast<uint16_t>(1u << i);
  out->mask = mask;
  return 0;
}

bool GUD_CrossingTables::IsSpecialKind(uint16_t kindWord) {
  return (kindWord & 0xFF) >= 14 || (kindWord & 0xE000) == 0x8000;
}

uint32_t GUD_CrossingTables::MakeItemId(uint16_t sequence, uint16_t kindWord) {
  const uint16_t kind = kindWord & 0xFF;
  uint32_t id = static_cast<uint32_t>(sequence) << 16;
  id |= kind < 6 ? 0x11u : kind <= 9 ? 0x101u : 0x1u;
  if (IsSpecialKind(kindWord)) id |= 0x1000u;
  return id;
}

uint16_t GUD_ArrowTables::ItemType(uint16_t kindWord) {
  const uint16_t k = kindWord & 0xFF;
  if (k >= 1 && k <= 5) return GUD_ARROW_TYPE_TURN;
  if (k >= 6 && k <= 9) return GUD_ARROW_TYPE_VIA;
  if (k == 10) return GUD_ARROW_TYPE_KIND10;
  if (k == 17) return GUD_ARROW_TYPE_ROUNDABOUT;
  if (k == 18) return GUD_ARROW_TYPE_AFTER_ROUNDABOUT;
  return GUD_ARROW_TYPE_ORDINARY;
}

uint16_t GUD_ArrowTables::SideCode(uint16_t kindWord) {
  const uint16_t k = kindWord & 0xFF;
  if (k == 3 || k == 8) return 1;
  if (k == 4 || k == 9) return 0;
  return 2;
}

GUD_TurnSide GUD_ArrowTables::Side(uint16_t itemType, uint16_t turnKind, uint16_t kindWord) {
  const uint16_t code = turnKind & 0x1F;
  const bool variant = (kindWord & 0x100) != 0;
  // By default a code with a side keeps its code and writes its side.
  auto sided = [code](int32_t answer) { return GUD_TurnSide{answer, true, static_cast<uint16_t>(answer), true, code}; };
  constexpr GUD_TurnSide kNoSide{-2, false, 0, false, 0};
  if (itemType == GUD_ARROW_TYPE_ROUNDABOUT || itemType == GUD_ARROW_TYPE_AFTER_ROUNDABOUT) {
    if (code == 2) return GUD_TurnSide{0, true, 1, true, code};
    if (code == 18) return GUD_TurnSide{1, true, 0, true, 18};
    return kNoSide;
  }
  GUD_TurnSide r = sided(0);
  switch (code) {
    case 0: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 23:
      return GUD_TurnSide{-1, false, 0, true, 0};
    case 1: case 3: case 6: return r;
    case 2: if (variant) r.code = 1; return r;
    case 4: case 5: r.code = 1; return r;
    case 17: case 19: case 22: return sided(1);
    case 18: r = sided(1); if (variant) r.code = 17; return r;
    case 20: case 21: r = sided(1); r.code = 17; return r;
    default: return kNoSide;
  }
}

int32_t GUD_ArrowTables::TurnSide(GUD_ArrowItem* item, uint16_t turnKind, uint16_t kindWord) {
  const GUD_TurnSide s = Side(item->itemType, turnKind, kindWord);
  if (s.writesSide) item->turningSide = s.side;
  if (s.writesCode) item->turnCode = s.code;
  return s.answer;
}

bool GUD_ArrowTables::CanEnter(const RT_LinkItem& branch) {
  switch ((GUD_PointWord(branch, GUD_P0) >> 13) & 3) {
    case 0: return true;
    case 1: return branch.head.direction == 0;
    case 2: return branch.head.direction == 1;
    default: return false;
  }
}

uint16_t GUD_ArrowTables::SortKey(uint16_t d, uint16_t referenceSide) {
  const int32_t sd = static_cast<int16_t>(d);
  if (referenceSide == 0) {
    if (d >= 0xC000 && d <= 0xFFFE) return static_cast<uint16_t>(0x3FFF - d);
    const int32_t v = static_cast<int32_t>(d) - 0x4000;
    return static_cast<uint16_t>(v < 0 ? -v : v);
  }
  if (sd < 0 || sd > 0x3FFF) {
    const int32_t v = static_cast<int32_t>(d) - 0xC000;
    return static_cast<uint16_t>(v < 0 ? -v : v);
  }
  return static_cast<uint16_t>(d + 0x4000);
}
