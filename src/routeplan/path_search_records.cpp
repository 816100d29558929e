/*
 * Derives route cost parameters from a set of weights, and finds tables and entries inside network
 * blocks and point lists. On the cost side, the setters store weights, switches, a mode or an
 * offset and then run Recompute, which rebuilds the derived values from that stored state. On the
 * data side, PATH_NetBlock_Entry decodes one directory entry, and the table lookup and the
 * descriptor filler build on it. Offsets in the data count 16-bit words while views take bytes, so
 * they are doubled on the way. The remaining functions compare two boxes, test an identity against
 * a header's range, and walk a point list.
 */
#include "routeplan/path_search_records.h"

#include <cstring>

#include "platform/log.h"

namespace {
const WCHAR kSource[] = u"PATH_NetBlock";

constexpr uint16_t kDefaultWeights[5] = {78, 10, 0, 12, 40};

// In every row here and in each level column below, the first four weights add up to 100; the
// fifth stands apart. Recompute's thresholds of 76 for weight0 and 26 for weight1 therefore cannot
// both be met by table values.
struct Preset {
  uint16_t weights[5];
  uint32_t value;
};
constexpr Preset kPresets[3] = {
    {{78, 10, 0, 12, 40}, 3000},
    {{25, 75, 0, 0, 10}, 2000},
    {{50, 5, 0, 45, 20}, 6000},
};

// [preset][weight][level - 1]; the stored tables have a sixth entry of 0 that no level reaches.
constexpr uint16_t kPresetLevels[5][5][6] = {
    {{80, 85, 90, 95, 100, 0}, {10, 8, 6, 4, 0, 0}, {0, 0, 0, 0, 0, 0}, {10, 7, 4, 1, 0, 0}, {25, 20, 15, 10, 0, 0}},
    {{51, 35, 17, 5, 0, 0}, {40, 60, 80, 95, 100, 0}, {8, 4, 3, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {25, 20, 15, 10, 0, 0}},
    {{70, 53, 47, 40, 30, 0}, {10, 10, 10, 10, 10, 0}, {10, 27, 33, 40, 50, 0}, {10, 10, 10, 10, 10, 0}, {20, 20, 20, 20, 20, 0}},
    {{72, 64, 56, 48, 40, 0}, {4, 3, 2, 1, 0, 0}, {4, 3, 2, 1, 0, 0}, {20, 30, 40, 50, 60, 0}, {10, 10, 10, 10, 10, 0}},
    {{78, 78, 78, 78, 78, 0}, {10, 10, 10, 10, 10, 0}, {0, 0, 0, 0, 0, 0}, {12, 12, 12, 12, 12, 0}, {45, 50, 55, 60, 65, 0}},
};

// Bounds are inclusive, so boxes that only touch count as overlapping. A box whose low corner
// exceeds its high corner contains nothing.
bool Inside(int32_t x, int32_t y, const int32_t box[4]) {
  return x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
}

bool AnyCornerInside(const int32_t box[4], const int32_t other[4]) {
  return Inside(box[0], box[1], other) || Inside(box[2], box[1], other) || Inside(box[0], box[3], other) ||
         Inside(box[2], box[3], other);
}
}  // namespace

// ---- Cost parameters ----
PATH_CostParam::PATH_CostParam()
    : weight0(78), weight1(10), weight2(0), weight3(12), weight4(40), offset(0), offsetValues{}, switchA(0),
      switchB(0), mode(1), presetFlag(1), modeValueA(100), modeValueB(72000), conditionWeight(10),
      conditionFactors{10, 10, 10}, transition{240, 240, 1000, 1000, 90}, classPenalty{}, presetValue(3000),
      setting(nullptr) {}

// Only stores the weights. The derived values keep their old state until Recompute runs.
void PATH_CostParam::SetWeights(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4) {
  weight0 = w0;
  weight1 = w1;
  weight2 = w2;
  weight3 = w3;
  weight4 = w4;
}

// A preset outside 0-2 falls back to the default weights and 3000, which are the values of preset
// 0, but returns false and leaves presetFlag as it was.
bool PATH_CostParam::SetPreset(int preset) {
  if (preset < 0 || preset > 2) {
    SetWeights(kDefaultWeights[0], kDefaultWeights[1], kDefaultWeights[2], kDefaultWeights[3], kDefaultWeights[4]);
    presetValue = 3000;
    Recompute();
    return false;
  }
  const Preset& p = kPresets[preset];
  SetWeights(p.weights[0], p.weights[1], p.weights[2], p.weights[3], p.weights[4]);
  presetValue = p.value;
  presetFlag = 1;
  Recompute();
  return true;
}

bool PATH_CostParam::SetPresetLevel(int preset, int level) {
  if (level < 1 || level > 5) {
    SetWeights(kDefaultWeights[0], kDefaultWeights[1], kDefaultWeights[2], kDefaultWeights[3], kDefaultWeights[4]);
    return false;
  }
  if (preset < 0 || preset > 4) {
    SetWeights(kDefaultWeights[0], kDefaultWeights[1], kDefaultWeights[2], kDefaultWeights[3], kDefaultWeights[4]);
    Recompute();
    return false;
  }
  const auto& t = kPresetLevels[preset];
  int l = level - 1;
  // The table is indexed by weight first, so one column is read across five rows: preset 1 at
  // level 3 gives 17, 80, 3, 0, 15. presetValue is not changed here.
  SetWeights(t[0][l], t[1][l], t[2][l], t[3][l], t[4][l]);
  presetFlag = 0;
  Recompute();
  return true;
}

void PATH_CostParam::SetSwitchA(int value) {
  // The stored value is inverted: an argument of 1 stores 0, anything else stores 1. Recompute
  // tests the stored value.
  switchA = value == 1 ? 0 : 1;
  Recompute();
}

void PATH_CostParam::SetSwitchB(int value) {
  switchB = value == 1 ? 0 : 1;
  Recompute();
}

bool PATH_CostParam::SetMode(int value) {
  if (value < 0 || value > 2) {
    mode = 1;
    return false;
  }
  mode = static_cast<uint16_t>(value);
  Recompute();
  return true;
}

bool PATH_CostParam::SetOffset(int16_t value) {
  // A rejected value changes nothing; -5 and 64 themselves are accepted.
  if (value > 64 || value < -5) return false;
  offset = value;
  std::memset(offsetValues, 0, sizeof offsetValues);
  presetFlag = 0;
  Recompute();
  return true;
}

void PATH_CostParam::ApplyConditionWeights() {
  if (!setting) return;
  uint32_t factor, w;
  // Setting weight counts only when there is no extra condition and the road mode is not 2;
  // otherwise 84 and 60 apply whatever it is. Recompute does not touch these fields, so the two
  // may run in either order.
  if (setting->extraCondition == 0 && setting->roadMode != 2) {
    factor = setting->weight != 0 ? 90 : 10;
    w = setting->weight != 0 ? 20 : 10;
  } else {
    factor = 84;
    w = 60;
  }
  conditionFactors[0] = conditionFactors[1] = conditionFactors[2] = factor;
  conditionWeight = w;
}

// Starts again from constants on each call, so repeated calls do not compound the scaling. The
// steps below work on each other's truncated results, so their order matters. transition[4] keeps
// its constructed value.
void PATH_CostParam::Recompute() {
  uint32_t* t = transition;
  t[3] = 1000;
  if (switchA == 1) {
    t[0] = 0;
    t[1] = 840;
  } else {
    t[0] = 240;
    t[1] = 240;
  }
  t[2] = offset != 0 ? 100 : 1000;
  if (weight1 >= 26) {
    // Scales by (125 - weight1) percent: a weight of 75 turns 1000 into 500. The subtraction is
    // unsigned and needs weight1 to be at most 125; the tables stop at 100.
    t[2] = (125u - weight1) * t[2] / 100;
    t[3] = (125u - weight1) * 1000 / 100;
  }
  if (weight0 >= 76) {
    // Weights beyond 108 would make f negative; the weights come from the tables above, all below.
    int32_t f = 100 - 3 * (static_cast<int32_t>(weight0) - 75);
    t[2] = static_cast<uint32_t>(f * static_cast<int64_t>(t[2]) / 100);
    t[3] = static_cast<uint32_t>(f * static_cast<int64_t>(t[3]) / 100);
  }
  // Adds weight2 percent, so a weight of 50 turns 1000 into 1500.
  if (weight2 >= 11) {
    t[2] = t[2] + weight2 * t[2] / 100;
    t[3] = t[3] + weight2 * t[3] / 100;
  }
  uint32_t p = weight4;
  // Five equal steps up to weight4, each truncated before the group percentage is applied. With
  // weight4 = 40 the base is 0, 8, 16, 24, 32, 40, and group 3 gets 0, 11, 22, 33, 44, 56.
  uint32_t base[6] = {0, p * 20 / 100, p * 40 / 100, p * 60 / 100, p * 80 / 100, p};
  static constexpr uint32_t kGroupPercent[4] = {100, 50, 70, 140};
  for (int g = 0; g < 4; ++g)
    for (int k = 0; k < 6; ++k) classPenalty[g * 6 + k] = g == 0 ? base[k] : base[k] * kGroupPercent[g] / 100;
  if (mode == 2) {
    modeValueA = 550;
    modeValueB = 240000;
  } else if (mode == 0) {
    modeValueA = 33;
    modeValueB = 2400;
  } else {
    modeValueA = 100;
    modeValueB = 72000;
    // Only mode 1 reacts to weight1: a weight of 75 gives 36000.
    if (weight1 >= 26) modeValueB = (125u - weight1) * 72000 / 100;
  }
}

// ---- Network blocks ----
bool PATH_NetBlock_Entry(const KWI_BlockView& block, int entry, uint32_t* wordOffset, uint16_t* sizeWords) {
  if (entry < 0 || entry >= PATH_DIR_ENTRIES) return false;
  // An entry takes three words, a 32-bit offset and then a 16-bit size. Entry 8 starts at word 4 +
  // 24 = 28.
  uint64_t word = PATH_NET_DIRECTORY / 2 + 3ull * static_cast<uint64_t>(entry);
  return block.Dword(word, wordOffset) && block.Word(word + 2, sizeWords);
}

KWI_BlockView PATH_NetBlock_Table(const KWI_BlockView& block, int entry) {
  uint32_t offset = 0;
  uint16_t size = 0;
  // Failure and absence both give an empty view. PATH_NetBlock_LocateTables reads the entries
  // itself for the required tables because it must tell the two apart.
  if (!PATH_NetBlock_Entry(block, entry, &offset, &size) || offset == PATH_NET_NO_TABLE || size == 0) return {};
  return block.Slice(2ull * offset, 2ull * size);
}

int PATH_NetBlock_LocateTables(const KWI_BlockView& block, PATH_NetBlockTables* tables, uint16_t* firstWord,
                               uint16_t* nodeCount) {
  uint16_t first = 0;
  if (!block.Word(1, &first)) {
    LOG_ReportError(kSource, __LINE__, PATH_NET_BAD_DATA, static_cast<uint32_t>(block.Size()));
    return PATH_NET_BAD_DATA;
  }
  *firstWord = first;
  struct Need {
    int entry;
    int empty;
  };
  // Checked in this order, so when several tables are empty the first one listed decides the
  // status.
  static constexpr Need kNeeded[] = {{PATH_DIR_NODES, PATH_NET_NO_NODES},
                                     {PATH_DIR_LINKS, PATH_NET_NO_LINKS},
                                     {PATH_DIR_ATTRIBUTES, PATH_NET_NO_ATTRIBUTES},
                                     {PATH_DIR_SHAPES, PATH_NET_NO_SHAPES}};
  uint16_t count = 0;
  for (const Need& n : kNeeded) {
    uint32_t offset = 0;
    uint16_t size = 0;
    if (!PATH_NetBlock_Entry(block, n.entry, &offset, &size)) {
      LOG_ReportError(kSource, __LINE__, PATH_NET_BAD_DATA, static_cast<uint32_t>(n.entry));
      return PATH_NET_BAD_DATA;
    }
    if (size == 0) return n.empty;
    KWI_BlockView table = block.Slice(2ull * offset, 2ull * size);
    uint16_t headerWords = 0;
    if (table.Empty()) {
      LOG_ReportError(kSource, __LINE__, PATH_NET_BAD_DATA, static_cast<uint32_t>(n.entry));
      return PATH_NET_BAD_DATA;
    }
    // The descriptor keeps raw pointers, so the block's bytes must stay in place for as long as it
    // is used.
    const uint16_t* at = reinterpret_cast<const uint16_t*>(table.Base());
    switch (n.entry) {
      case PATH_DIR_NODES:
        // The header holds its own length and the node count; the records must follow inside.
        if (!table.Word(0, &headerWords) || !table.Word(1, &count) || headerWords < 2 ||
            !table.Has(2ull * headerWords, 6ull * count)) {
          LOG_ReportError(kSource, __LINE__, PATH_NET_BAD_DATA, count);
          return PATH_NET_BAD_DATA;
        }
        // Skips the header by its stated length, not by a fixed size. A 2-word header with 10
        // nodes needs 4 + 60 bytes.
        tables->nodes = at + headerWords;
        break;
      case PATH_DIR_LINKS:
        tables->links = at;
        break;
      case PATH_DIR_ATTRIBUTES:
        if (!table.Word(0, &headerWords) || headerWords < 3 || !table.Has(0, 2ull * headerWords)) {
          LOG_ReportError(kSource, __LINE__, PATH_NET_BAD_DATA, headerWords);
          return PATH_NET_BAD_DATA;
        }
        tables->attrHeader = at;
        tables->attributes = at + headerWords;
        break;
      // Only the shapes entry reaches this branch; an entry added to kNeeded needs a case of its
      // own or it would overwrite shapes.
      default:
        tables->shapes = at;
        break;
    }
  }
  // Absence is no error here, unlike for the four tables above.
  KWI_BlockView optional = PATH_NetBlock_Table(block, PATH_DIR_OPTIONAL);
  tables->optional = reinterpret_cast<const uint16_t*>(optional.Base());
  *nodeCount = count;
  return 0;
}

int PATH_ComparePointPairs(int /*level*/, const int32_t boxA[4], const int32_t boxB[4]) {
  // Both directions are needed: when one box encloses the other, only the inner box has corners
  // inside.
  return AnyCornerInside(boxA, boxB) || AnyCornerInside(boxB, boxA) ? 1 : 0;
}

int rtCheckLinkContinuity(const KWI_BlockView& header, const uint16_t identity[2]) {
  uint8_t second = 0;
  uint32_t first = 0;
  uint16_t count = 0;
  if (!header.Byte(1, &second) || !header.Dword(1, &first) || !header.Word(3, &count)) return 0;
  if (!(second & 0x08)) return 0;
  // The top two bits of both identities are masked off and take no part in the comparison.
  uint64_t low = first & 0x3FFFFFFF;
  uint64_t id = ((static_cast<uint32_t>(identity[0]) << 16) | identity[1]) & 0x3FFFFFFF;
  return id >= low && id <= low + count ? 1 : 0;
}

bool PATH_PointList_Find(const KWI_BlockView& list, uint16_t node, uint16_t linkCount, PATH_PointListHit* hit) {
  uint16_t entries = 0;
  if (!list.Word(0, &entries)) return false;
  uint64_t at = 2;
  for (uint32_t i = 0; i < entries; ++i) {
    uint16_t sizeWords = 0, number = 0;
    // A size of 0 would keep the walk on the same entry, so it counts as damage. Entries behind
    // the match are not checked.
    if (!list.Word(at / 2, &sizeWords) || !list.Word(at / 2 + 1, &number) || sizeWords == 0 ||
        !list.Has(at, 2ull * sizeWords)) {
      LOG_ReportError(kSource, __LINE__, PATH_NET_BAD_DATA, i);
      return false;
    }
    if (number == node) {
      KWI_BlockView entry = list.Slice(at, 2ull * sizeWords);
      uint8_t indexWords = 0, nextWords = 0;
      if (!entry.Byte(5, &indexWords) || !entry.Byte(7, &nextWords)) return false;
      // Rounded up to an even byte so that the index table starts on a word. With 5 links it
      // starts at 3 + 7 = 10; 3 index words and 2 further words then put the groups at 10 + 6 + 4
      // = 20.
      uint64_t indexTable = ((static_cast<uint64_t>(linkCount) + 1) >> 1) + 7;
      indexTable += indexTable & 1;
      uint64_t after = indexTable + 2ull * indexWords;
      uint64_t groups = after + 2ull * nextWords;
      // The offsets only grow, so testing the last one covers the others. Equality passes: nothing
      // follows the tables then.
      if (groups > entry.Size()) {
        LOG_ReportError(kSource, __LINE__, PATH_NET_BAD_DATA, node);
        return false;
      }
      // The offsets so far were relative to the entry; adding its position makes them relative to
      // the list.
      hit->entry = static_cast<uint32_t>(at);
      hit->indexTable = static_cast<uint32_t>(at + indexTable);
      hit->afterIndexes = static_cast<uint32_t>(at + after);
      hit->groups = static_cast<uint32_t>(at + groups);
      return true;
    }
    at += 2ull * sizeWords;
  }
  return false;
}
