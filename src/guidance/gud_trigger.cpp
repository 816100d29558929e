/*
 * Turns the kind word of a coming guide point into trigger records, which hold a distance and up
 * to six sentence codes, and passes sentences to the voice output manager. The table picks two
 * parallel rows for the kind, one of trigger ids and one of distances, and joins them by column.
 * The definition behind an id gives the first code and the flags that steer later additions and
 * replacements. The trigger data owns the points made from these records and consumes them in
 * order. LoadDefinitions has to run before records are made, and guide records come from shared
 * work memory.
 */
#include "guidance/gud_trigger.h"

#include <new>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_link.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "platform/al_status.h"
#include "platform/log.h"

namespace {

const WCHAR kTableSource[] = u"GUD_TP_TrigTable";
const WCHAR kDataSource[] = u"GUD_TP_TrigData";

GUD_TP_TrigPointMaker gMaker = nullptr;

// The position in this table is the trigger id used by the rows below, so inserting or reordering
// entries changes what the rows mean. Id 59, {96, 0x40}, opens each row with the kind's own code;
// id 58, {155, 0x2}, says nothing and carries the pass flag.
constexpr GUD_TP_TrigDef kDefinitions[GUD_TP_DEFINITIONS] = {
    {0, 0x0},        {9, 0xA0220},   {5, 0x10880},  {29, 0xD81},      {17, 0xA0220}, {17, 0x10080},
    {41, 0x181},     {11, 0xA0220},  {7, 0x10880},  {31, 0x981},      {5, 0x60820},  {13, 0x10800},
    {33, 0x981},     {8, 0x60820},   {16, 0x10800}, {36, 0x981},      {23, 0x20},    {23, 0x80},
    {47, 0x181},     {21, 0xA0},     {0, 0x0},      {125, 0x183},     {0, 0xA5},     {0, 0xA5},
    {127, 0x1},      {128, 0xA5},    {128, 0xA5},   {129, 0x1},       {130, 0xA5},   {130, 0xA5},
    {131, 0x1},      {46, 0x20},     {0, 0x0},      {99, 0x9},        {0, 0xA5},     {0, 0x85},
    {127, 0x9},      {132, 0xA5},    {132, 0x85},   {133, 0x9},       {134, 0xA5},   {134, 0x85},
    {135, 0x9},      {100, 0x9},     {18, 0x20},    {18, 0x0},        {42, 0x181},   {19, 0x20},
    {19, 0x0},       {43, 0x340181}, {20, 0x20},    {20, 0x0},        {44, 0x181},   {24, 0xA5},
    {24, 0xA5},      {48, 0x10},     {26, 0x10},    {136, 0x10},      {155, 0x2},    {96, 0x40},
    {155, 0xA0220},  {1, 0x10880},   {25, 0xD81},   {155, 0xA0220},   {17, 0x10080}, {41, 0x181},
    {155, 0x20},     {154, 0x10},
};

constexpr uint32_t E = GUD_TP_ROW_END;
constexpr int32_t N = GUD_TP_NO_DISTANCE;

struct KindRow {
  uint8_t kind;
  GUD_TP_Row row;
};
// A zero means no trigger in that column, but the column still counts, because the distance is
// taken from the same column of the distance row. Kind 1 thus has id 31 in column 2 at 300 and id
// 33 in column 3 at 50.
constexpr KindRow kTriggerRows[] = {
    {1, {{59, 0, 31, 33, 0, 0, E}}},    {5, {{59, 0, 31, 43, 0, 0, E}}},    {6, {{59, 0, 19, 21, 0, 0, E}}},
    {10, {{59, 16, 17, 18, 0, 58, E}}}, {11, {{59, 44, 45, 46, 0, 58, E}}}, {12, {{59, 47, 48, 49, 0, 58, E}}},
    {15, {{59, 4, 5, 6, 0, 58, E}}},    {16, {{59, 7, 8, 9, 0, 58, E}}},    {19, {{59, 13, 14, 15, 0, 58, E}}},
};
constexpr GUD_TP_Row kOtherRow = {{59, 1, 2, 3, 55, 58, E}};
constexpr GUD_TP_Row kOtherLongRow = {{59, 10, 11, 12, 0, 58, E}};

// Mode 0 only.
constexpr GUD_TP_Row kMode0Kind14 = {{59, 60, 61, 62, 55, 58, E}};
constexpr GUD_TP_Row kMode0Kind15 = {{59, 63, 64, 65, 0, 58, E}};
constexpr GUD_TP_Row kMode0Kind10 = {{59, 66, 17, 18, 0, 58, E}};
// Distances share the unsigned row type, so -20 is stored as 0xFFFFFFEC and becomes -20 again when
// MakeTrigger casts it to int32_t.
constexpr GUD_TP_Row kMode0Distances = {{static_cast<uint32_t>(N), 700, 500, 150, 30, static_cast<uint32_t>(-20), E}};

constexpr GUD_TP_Row kEndDistances = {{static_cast<uint32_t>(N), static_cast<uint32_t>(N), 300, 50,
                                       static_cast<uint32_t>(N), static_cast<uint32_t>(N), E}};
constexpr GUD_TP_Row kViaDistances = {{static_cast<uint32_t>(N), static_cast<uint32_t>(N), 500, 10,
                                       static_cast<uint32_t>(N), static_cast<uint32_t>(N), E}};
constexpr GUD_TP_Row kLongDistances = {{static_cast<uint32_t>(N), 2000, 1000, 500, static_cast<uint32_t>(N),
                                        static_cast<uint32_t>(-20), E}};
constexpr GUD_TP_Row kJunctionDistances = {{static_cast<uint32_t>(N), 700, 300, 150, 30, static_cast<uint32_t>(-20), E}};

// Layout of the kind word as used here: bits 0-7 hold the kind, bit 8 the long range, bits 10-12
// ask for a remapped code and bits 13-15 for an extra code taken from the next guide point.
constexpr uint16_t kLongRange = 0x100;
constexpr uint16_t kRemapBits = 0x1C00;
constexpr uint16_t kExtraBits = 0xE000;
// Both limits draw the same line: MakePoints tests for more than 10000 and RepeatLast for less
// than 10001, so 10000 is still near and 10001 is far. Change them together.
constexpr uint32_t kFarLimit = 10000;
constexpr uint32_t kRepeatLimit = 10001;
constexpr uint32_t kRoomAfterNext = 150;
constexpr uint32_t kKindRepeat = 5;

uint8_t Kind(uint16_t kindWord) { return static_cast<uint8_t>(kindWord & 0xFF); }

// A guide point's records by guide number (entry n AND 15); none before work memory is located.
GUD_GuideInfoEntry* EntryOf(uint32_t guideNumber) {
  return GUD_WorkMemory::IsLocated() ? GUD_GuideInfoView().GetEntry(guideNumber) : nullptr;
}
GUD_CrossingItem* CrossingOf(uint32_t guideNumber) {
  return GUD_WorkMemory::IsLocated() ? GUD_GuideInfoView().GetItemEntry(guideNumber) : nullptr;
}
GUD_ArrowItem* ArrowOf(uint32_t guideNumber) {
  return GUD_WorkMemory::IsLocated() ? GUD_GuideInfoView().GetArrowEntry(guideNumber) : nullptr;
}

}  // namespace

// An id out of range yields entry 0, whose code is 0, instead of reading past the table.
const GUD_TP_TrigDef& GUD_TP_BuiltInDefinition(uint32_t id) { return kDefinitions[id < GUD_TP_DEFINITIONS ? id : 0]; }

// The maker is shared by all trigger data and is read when a point is made, so a change leaves
// existing points as they are.
void GUD_TP_SetTrigPointMaker(GUD_TP_TrigPointMaker maker) { gMaker = maker; }

// --- Trigger table ---

void GUD_TP_TrigTableBase::LoadDefinitions() {
  // Until this copy is made the member table is all zero, and GetDefinition then returns false for
  // every id, which makes MakeTrigger fail.
  for (uint32_t i = 0; i < GUD_TP_DEFINITIONS; ++i) definitions_[i] = kDefinitions[i];
}

// False has two causes: an id out of range, which is reported and leaves the output untouched, and
// a code of 0, which is not reported and still fills the output.
bool GUD_TP_TrigTableBase::GetDefinition(uint32_t id, GUD_TP_TrigDef* definition) const {
  if (id >= GUD_TP_DEFINITIONS) {
    LOG_ReportError(kTableSource, __LINE__, GUD_ERR_TRIG_ID, id);
    return false;
  }
  *definition = definitions_[id];
  return definition->code != 0;
}

// A kind listed in the table wins over the long-range default. Kind 10 with bit 0x100 therefore
// keeps ids 59, 16, 17, 18 and 58, while DistanceRow gives it 2000, 1000 and 500. The adjustment
// comes last because it may replace the whole row.
bool GUD_TP_TrigTableBase::TriggerRow(uint16_t kindWord, GUD_TP_Row* row) {
  const GUD_TP_Row* chosen = (kindWord & kLongRange) != 0 ? &kOtherLongRow : &kOtherRow;
  for (const KindRow& r : kTriggerRows) {
    if (r.kind == Kind(kindWord)) chosen = &r.row;
  }
  *row = *chosen;
  AdjustTriggerRow(kindWord, row);
  return true;
}

// Kinds up to 9 are settled before the long-range bit is looked at, so that bit changes the
// distance row for kinds from 10 upwards only.
bool GUD_TP_TrigTableBase::DistanceRow(uint16_t kindWord, GUD_TP_Row* row) {
  const uint8_t kind = Kind(kindWord);
  if (kind <= 5) *row = kEndDistances;
  else if (kind <= 9) *row = kViaDistances;
  else if ((kindWord & kLongRange) != 0) *row = kLongDistances;
  else *row = kJunctionDistances;
  AdjustDistanceRow(kindWord, row);
  return true;
}

// Counts the non-zero ids of the six columns: 3 for kind 1, 6 for the default row. MakePoints uses
// the result as the range of indexes for MakeTrigger.
uint16_t GUD_TP_TrigTableBase::CountTriggers(uint16_t kindWord) {
  GUD_TP_Row row;
  if (!TriggerRow(kindWord, &row)) return 0;
  uint16_t count = 0;
  for (uint32_t c = 0; c < GUD_TP_COLUMNS; ++c) {
    // An end mark inside the six columns means a malformed row; the count reached so far is still
    // returned.
    if (row.column[c] == GUD_TP_ROW_END) {
      LOG_ReportError(kTableSource, __LINE__, GUD_ERR_TRIG_COUNT, kindWord);
      return count;
    }
    if (row.column[c] != 0) ++count;
  }
  return count;
}

// The index skips empty columns, while the returned column does not. For kind 6, {59, 0, 19, 21},
// index 2 gives id 21 in column 3, and that column then selects the distance.
bool GUD_TP_TrigTableBase::FindTrigger(uint16_t kindWord, uint16_t index, uint32_t* column, uint32_t* id) {
  GUD_TP_Row row;
  if (TriggerRow(kindWord, &row)) {
    uint32_t seen = 0;
    for (uint32_t c = 0; c < GUD_TP_COLUMNS && row.column[c] != GUD_TP_ROW_END; ++c) {
      if (row.column[c] == 0) continue;
      if (seen++ == index) {
        *column = c;
        *id = row.column[c];
        return true;
      }
    }
  }
  LOG_ReportError(kTableSource, __LINE__, GUD_ERR_TRIG_INDEX, index);
  return false;
}

// Counting from 1 lets a caller pass the number of triggers already consumed and get the latest of
// them. For kind 6, index 2 gives id 19; index 9 runs off the row and gives the last id, 21.
bool GUD_TP_TrigTableBase::FindSaidTrigger(uint16_t kindWord, uint16_t index, uint32_t* id) {
  GUD_TP_Row row;
  if (!TriggerRow(kindWord, &row) || row.column[0] == GUD_TP_ROW_END || (index == 0 && row.column[0] == 0)) {
    LOG_ReportError(kTableSource, __LINE__, GUD_ERR_TRIG_COUNT, index);
    return false;
  }
  uint32_t seen = 0;
  uint32_t last = 0;
  for (uint32_t c = 0; c < GUD_TP_COLUMNS && row.column[c] != GUD_TP_ROW_END; ++c) {
    if (row.column[c] == 0) continue;
    last = row.column[c];
    ++seen;
    if (index == 0 || seen == index) break;
  }
  if (last == 0) {
    LOG_ReportError(kTableSource, __LINE__, GUD_ERR_TRIG_COUNT, index);
    return false;
  }
  *id = last;
  return true;
}

bool GUD_TP_TrigTableBase::AppendCode(GUD_TP_TrigRecord* record, uint32_t code) {
  if (record->codeCount >= GUD_TP_MAX_CODES) {
    LOG_ReportError(kTableSource, __LINE__, GUD_ERR_TRIG_CODES, code);
    return false;
  }
  record->codes[record->codeCount++] = code;
  return true;
}

// Example: id 3 has code 29 and flags 0xD81. With extra and remap bits set and a next guide point
// of kind 1, the codes grow from 29 to 29, 114 and then 29, 114, 150, and the remap turns them
// into 53, 114, 150 before ReplaceCodes sees them.
bool GUD_TP_TrigTableBase::FillCodes(uint16_t guideNumber, uint16_t kindWord, uint16_t nextKindWord,
                                     const GUD_TP_TrigDef& definition, GUD_TP_TrigRecord* record) {
  record->flags = definition.flags;
  if (definition.code != GUD_TP_CODE_SILENT) {
    if (!AppendCode(record, definition.code == GUD_TP_CODE_KIND ? KindCode(kindWord) : definition.code)) return false;
  }
  // A silent definition ends here with its flags set and no codes. Going on would let the add
  // flags give it a sentence, and the remap would write to a first code that does not exist.
  if (record->codeCount == 0) return true;
  // This has to precede the remap: the lane rule looks for code 43, which the remap turns into 67.
  AddCodes(guideNumber, record);
  if ((definition.flags & GUD_TP_EXTRA) != 0 && (kindWord & kExtraBits) != 0)
    AppendCode(record, ExtraCode(kindWord, nextKindWord));
  // The remap precedes ReplaceCodes, whose rules also cover remapped values such as 53 and 57-64.
  if ((definition.flags & GUD_TP_REMAP) != 0 && (kindWord & kRemapBits) != 0) record->codes[0] = RemapCode(definition.code);
  ReplaceCodes(guideNumber, record);
  return true;
}

// Fails when either this guide point's record or the next one's is missing, since the next kind
// word feeds the extra code. The record is cleared first, so a failed call does not leave old
// codes behind.
bool GUD_TP_TrigTableBase::MakeTrigger(uint16_t guideNumber, uint16_t index, GUD_TP_TrigRecord* record) {
  *record = {};
  const GUD_GuideInfoEntry* entry = EntryOf(guideNumber);
  const GUD_GuideInfoEntry* next = EntryOf(static_cast<uint16_t>(guideNumber + 1));
  if (entry == nullptr || next == nullptr) return false;
  const uint16_t kindWord = entry->guidePointKind;
  uint32_t column = 0;
  uint32_t id = 0;
  GUD_TP_TrigDef definition;
  if (!FindTrigger(kindWord, index, &column, &id) || !GetDefinition(id, &definition)) return false;
  if (!FillCodes(guideNumber, kindWord, next->guidePointKind, definition, record)) return false;
  // With extra bits set, the silent pass trigger gets distance 0 instead of the row's -20.
  if (id == 58 && (kindWord & kExtraBits) != 0) {
    record->distance = 0;
  } else if (id == 21 && (kindWord & kLongRange) != 0) {
    // The row for kind 6 would give 10 here, since it ignores the long-range bit.
    record->distance = 30;
  } else {
    GUD_TP_Row row;
    // Only columns 0-5 hold distances; the seventh is the row's end mark.
    if (DistanceRow(kindWord, &row) && column < GUD_TP_COLUMNS) {
      record->distance = static_cast<int32_t>(row.column[column]);
    } else {
      record->distance = 0;
      LOG_ReportError(kTableSource, __LINE__, GUD_ERR_TRIG_DISTANCE, id);
    }
  }
  return true;
}

// Starts at the index-th trigger counted from 1 and steps back over silent ones. For kind 11,
// index 5 finds the silent id 58, so index 4 supplies id 46 with code 42. The codes are then built
// by the same rules as for the original record.
bool GUD_TP_TrigTableBase::MakeLastSentence(uint16_t guideNumber, uint16_t index, GUD_TP_SentencePart* part) {
  const GUD_GuideInfoEntry* entry = EntryOf(guideNumber);
  const GUD_GuideInfoEntry* next = EntryOf(static_cast<uint16_t>(guideNumber + 1));
  if (entry == nullptr || next == nullptr) return false;
  const uint16_t kindWord = entry->guidePointKind;
  uint16_t n = index;
  GUD_TP_TrigDef definition = {};
  for (;;) {
    uint32_t id = 0;
    if (!FindSaidTrigger(kindWord, n, &id)) return false;
    GetDefinition(id, &definition);
    if (definition.code != GUD_TP_CODE_SILENT) break;
    // Indexes 1 and 0 both name the first trigger, so a silent one at 0 leaves nothing earlier to
    // try.
    if (n == 0) {
      LOG_ReportError(kTableSource, __LINE__, GUD_ERR_TRIG_COUNT, index);
      return false;
    }
    --n;
  }
  GUD_TP_TrigRecord record = {};
  if (!FillCodes(guideNumber, kindWord, next->guidePointKind, definition, &record)) return false;
  part->codeCount = record.codeCount;
  for (uint32_t i = 0; i < GUD_TP_MAX_CODES; ++i) part->codes[i] = record.codes[i];
  return true;
}

uint32_t GUD_TP_TrigTableBase::KindCode(uint16_t kindWord) {
  switch (Kind(kindWord)) {
    case 1:
    case 5:
      return 22;
    case 6:
      return 21;
    case 10:
      return 23;
    case 11:
      return 18;
    case 12:
      return 19;
    case 13:
      return 20;
    case 15:
      return 17;
    case 16:
      return 3;
    case 19:
      return 4;
    default:
      return (kindWord & kLongRange) != 0 ? 13 : 1;
  }
}

// The next guide point's kind decides the code; the current kind matters only in the default case,
// where kind 15 gives 141 instead of 137.
uint32_t GUD_TP_TrigTableBase::ExtraCode(uint16_t kindWord, uint16_t nextKindWord) {
  switch (Kind(nextKindWord)) {
    case 1:
    case 5:
      return 150;
    case 6:
      return 149;
    case 10:
      return 151;
    case 11:
      return 146;
    case 12:
      return 147;
    case 13:
      return 148;
    case 15:
      return 145;
    case 16:
      return 143;
    case 19:
      return 144;
    default:
      if ((nextKindWord & kLongRange) != 0) return 142;
      return Kind(kindWord) == 15 ? 141 : 137;
  }
}

// Each pair lies 24 apart, but the table cannot become an addition: 26, 30, 34, 38 and 46 are left
// out and stay as they are, as does 125, whose definition also carries the remap flag.
uint32_t GUD_TP_TrigTableBase::RemapCode(uint32_t code) {
  static constexpr uint32_t kPairs[][2] = {{25, 49}, {27, 51}, {28, 52}, {29, 53}, {31, 55}, {32, 56},
                                           {33, 57}, {35, 59}, {36, 60}, {37, 61}, {39, 63}, {40, 64},
                                           {41, 65}, {42, 66}, {43, 67}, {44, 68}, {45, 69}, {47, 71}};
  for (const auto& p : kPairs) {
    if (p[0] == code) return p[1];
  }
  return code;
}

// Kinds 10, 14 and 15 are replaced here and must match the kinds in AdjustDistanceRow, because ids
// and distances are paired by column.
void GUD_TP_TrigTable::AdjustTriggerRow(uint16_t kindWord, GUD_TP_Row* row) {
  if (mode_ != 0 || (kindWord & kLongRange) != 0) return;
  switch (Kind(kindWord)) {
    case 14:
      *row = kMode0Kind14;
      break;
    case 15:
      *row = kMode0Kind15;
      break;
    case 10:
      *row = kMode0Kind10;
      break;
    default:
      break;
  }
}

void GUD_TP_TrigTable::AdjustDistanceRow(uint16_t kindWord, GUD_TP_Row* row) {
  if (mode_ != 0 || (kindWord & kLongRange) != 0) return;
  const uint8_t kind = Kind(kindWord);
  if (kind == 10 || kind == 14 || kind == 15) *row = kMode0Distances;
}

void GUD_TP_TrigTable::AddCodes(uint16_t guideNumber, GUD_TP_TrigRecord* record) {
  const GUD_GuideInfoEntry* entry = EntryOf(guideNumber);
  if (entry == nullptr) return;
  if (entry->laneCount > 0) {
    bool has43 = false;
    for (uint32_t i = 0; i < record->codeCount; ++i) has43 = has43 || record->codes[i] == 43;
    // The second lane value takes precedence: 153 if it is 1, else 152 if the first is 1, else
    // 102.
    if (has43) AppendCode(record, entry->laneValue2 == 1 ? 153 : entry->laneValue1 == 1 ? 152 : 102);
  }
  // Code 114 excludes 101, even if a definition carried both flags.
  if ((record->flags & GUD_TP_ADD_114) != 0) AppendCode(record, 114);
  else if ((record->flags & GUD_TP_ADD_101) != 0) AppendCode(record, 101);
}

// The affected ranges are the upper halves of code pairs that lie 8 apart. With bit 0x8 clear in
// the crossing record, 33 becomes 25; with the bit set or no record, it stays 33. Codes 80-87 are
// judged by the next guide point's crossing.
uint32_t GUD_TP_TrigTable::VariantCode(uint16_t guideNumber, uint32_t code) {
  uint32_t of = guideNumber;
  if (code >= 80 && code <= 87) of = static_cast<uint16_t>(guideNumber + 1);
  else if (!((code >= 9 && code <= 16) || (code >= 33 && code <= 40) || (code >= 57 && code <= 64))) return code;
  const GUD_CrossingItem* item = CrossingOf(of);
  if (item == nullptr) return code;
  return (item->flagWord & 0x8) == 0 ? code - 8 : code;
}

// Without a crossing record the codes stay unchanged, whatever the mode. The steps run in
// sequence, so a later one sees the results of an earlier one.
void GUD_TP_TrigTable::ReplaceCodes(uint16_t guideNumber, GUD_TP_TrigRecord* record) {
  const GUD_CrossingItem* item = CrossingOf(guideNumber);
  if (item == nullptr) return;
  const uint32_t count = record->codeCount;
  for (uint32_t i = 0; i < count; ++i) record->codes[i] = VariantCode(guideNumber, record->codes[i]);
  // Only records whose definition has the replace flag take part: 29 or 25 becomes 118, and the
  // remapped 53 or 49 becomes 119.
  if ((item->flagWord & 0x400) != 0 && mode_ == 1 && (record->flags & GUD_TP_REPLACE) != 0) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t& c = record->codes[i];
      if (c == 29 || c == 25) c = 118;
      else if (c == 53 || c == 49) c = 119;
    }
  }
  if (mode_ == 0) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t& c = record->codes[i];
      if (c == 29 || c == 118) c = 25;
      else if (c == 141) c = 137;
      else if (c == 53 || c == 119) c = 49;
    }
  }
  if (GUD_State().phraseOption == 1 && item->doubleFlag == 1) {
    for (uint32_t i = 0; i < count; ++i) {
      if (record->codes[i] == 48) record->codes[i] = 154;
    }
  }
}

// --- Trigger data ---

GUD_TP_TrigData::GUD_TP_TrigData(GUD_RouteTask* task, GUD_TP_TrigControl* control, uint16_t guideNumber)
    : task_(task),
      control_(control),
      guideNumber_(guideNumber),
      entry_(EntryOf(guideNumber)),
      crossing_(CrossingOf(guideNumber)),
      arrow_(ArrowOf(guideNumber)) {}

// Clears all ten slots, not just the first count_ ones, because a failed MakePoints sets count_ to
// 0 after points may already have been made.
GUD_TP_TrigData::~GUD_TP_TrigData() {
  for (GUD_TP_TrigPoint*& p : points_) {
    delete p;
    p = nullptr;
  }
}

void GUD_TP_TrigData::DeletePoints() {
  for (uint32_t i = 0; i < count_ && i < GUD_TP_MAX_TRIGGERS; ++i) {
    delete points_[i];
    points_[i] = nullptr;
  }
}

// Restarts at the first trigger and makes a point for each record. With no guide record the kind
// word is taken as 0, but MakeTrigger then fails and the count ends at 0.
bool GUD_TP_TrigData::MakePoints(bool farCode) {
  GUD_TP_TrigTableBase* table = task_ != nullptr ? task_->GetTrigTable() : nullptr;
  const uint16_t kindWord = entry_ != nullptr ? entry_->guidePointKind : 0;
  uint16_t count = table != nullptr ? table->CountTriggers(kindWord) : 0;
  if (count > GUD_TP_MAX_TRIGGERS) count = GUD_TP_MAX_TRIGGERS;
  count_ = count;
  current_ = 0;
  for (uint16_t i = 0; i < count; ++i) {
    GUD_TP_TrigRecord record;
    if (!table->MakeTrigger(guideNumber_, i, &record)) {
      count_ = 0;
      LOG_ReportError(kDataSource, __LINE__, GUD_ERR_TRIG_RECORD, i);
      return false;
    }
    // The opening trigger has no distance of its own in the rows, so it takes the present
    // distance. When built at 12000, its codes shrink to the single far code 97; Rebuild passes
    // false and keeps the kind's code.
    if (i == 0) {
      record.distance = distance_;
      if (farCode && distance_ > static_cast<int32_t>(kFarLimit)) {
        record.codeCount = 1;
        record.codes[0] = GUD_TP_CODE_FAR;
      }
    }
    // A slot may still hold a point from an earlier build, so it is freed before being
    // overwritten.
    delete points_[i];
    points_[i] = gMaker != nullptr ? gMaker(task_, this, record)
                                 : new (std::nothrow) GUD_TP_TrigPoint(task_, this, record);
    // Init is virtual and so is called on the finished object; from the base constructor an
    // override would not be reached.
    if (points_[i] != nullptr) points_[i]->Init();
  }
  return true;
}

// The distance has to be stored before the points are made, because the opening record copies it.
void GUD_TP_TrigData::Build(const uint32_t position[2], int32_t distance) {
  position_[0] = position[0];
  position_[1] = position[1];
  distance_ = distance;
  MakePoints(true);
}

// Deleting comes first because it relies on the old count_, which MakePoints overwrites.
void GUD_TP_TrigData::Rebuild() {
  DeletePoints();
  MakePoints(false);
}

// Handles at most one trigger a call. True means that a trigger was consumed and carried the pass
// flag, as ids 21 and 58 do; a consumed trigger without it advances current_ but returns false.
bool GUD_TP_TrigData::CheckCurrent() {
  if (current_ >= count_ || current_ >= GUD_TP_MAX_TRIGGERS) return false;
  GUD_TP_TrigPoint* point = points_[current_];
  if (point == nullptr) return false;
  if (point->CheckFire(distance_) != 1) return false;
  // The flag is read before the point is deleted.
  const bool passed = point->TestFlag(GUD_TP_PASS);
  delete point;
  points_[current_] = nullptr;
  ++current_;
  return passed;
}

// Tells whether the current trigger's sentence fits in before the next one is due. The first later
// trigger with a sentence decides; silent ones are skipped. Sums are 64-bit, since adding a lead
// to GUD_TP_NO_DISTANCE would overflow 32 bits.
bool GUD_TP_TrigData::HasRoom(int32_t distance, uint32_t speedKmh) {
  GUD_TP_TrigPoint* current = current_ < GUD_TP_MAX_TRIGGERS ? points_[current_] : nullptr;
  if (current == nullptr) return false;
  int64_t lead = current->OwnLeadDistance();
  // Without a lead of its own the sentence is given 4 seconds of travel, or 2 with the short-lead
  // flag. At 50 km/h that is 13 m/s after rounding down, so 52 m: with the next sentence due at
  // 300, there is room down to 352.
  if (lead == 0) lead = static_cast<int64_t>(speedKmh * 1000u / 3600u) * (current->TestFlag(GUD_TP_SHORT_LEAD) ? 2 : 4);
  // Behind the guide point, only short-lead triggers may still speak.
  if (distance < 0 && !current->TestFlag(GUD_TP_SHORT_LEAD)) return false;
  for (uint32_t i = current_ + 1u; i < count_ && i < GUD_TP_MAX_TRIGGERS; ++i) {
    GUD_TP_TrigPoint* later = points_[i];
    if (later != nullptr && later->HasSentence()) return later->Record().distance + lead <= distance;
  }
  // An opening trigger with no later sentence at its own guide point must also leave room for the
  // next guide point's current trigger, plus 150 m.
  if (!current->TestFlag(GUD_TP_OPENING)) return true;
  GUD_TP_TrigData* next = control_ != nullptr ? control_->WindowEntry(1) : nullptr;
  if (next == nullptr || next->current_ >= next->count_) return true;
  GUD_TP_TrigPoint* first = next->points_[next->current_];
  if (first == nullptr) return true;
  return first->Record().distance + lead + kRoomAfterNext <= next->distance_;
}

// Passes current_, the number of triggers consumed, as an index counted from 1, which names the
// latest one. At 10001 or more, or if no sentence can be made, the far code 97 is spoken instead.
void GUD_TP_TrigData::RepeatLast() {
  GUD_TP_TrigRecord record = {};
  GUD_TP_TrigTableBase* table = task_ != nullptr ? task_->GetTrigTable() : nullptr;
  GUD_TP_SentencePart part = {};
  bool made = false;
  if (distance_ < static_cast<int32_t>(kRepeatLimit)) {
    made = table != nullptr && table->MakeLastSentence(guideNumber_, current_, &part);
    if (!made) LOG_ReportError(kDataSource, __LINE__, GUD_ERR_TRIG_RECORD, current_);
  }
  if (made) {
    record.codeCount = part.codeCount;
    for (uint32_t i = 0; i < GUD_TP_MAX_CODES; ++i) record.codes[i] = part.codes[i];
  } else {
    record.codeCount = 1;
    record.codes[0] = GUD_TP_CODE_FAR;
  }
  record.distance = distance_;
  GUD_TP_GuideItem item(guideNumber_, record, control_, kKindRepeat);
  item.Prepare();
  item.Speak();
}

// Marks the side branches whose ring index lies before ringStart and takes each off the remaining
// count.
void GUD_TP_TrigData::MarkPassedEntries(uint32_t ringStart, uint16_t) {
  if (arrow_ == nullptr) {
    LOG_ReportError(kDataSource, __LINE__, GUD_ERR_TRIG_NO_ARROW, guideNumber_);
    return;
  }
  // The bound is the count as it stood on entry, so that two branches passed in one step are both
  // marked.
  uint32_t bound = arrow_->sideBranchCountCopy;
  if (bound > GUD_ARROW_SIDE_BRANCHES) bound = GUD_ARROW_SIDE_BRANCHES;
  for (uint32_t i = 0; i < bound; ++i) {
    GUD_ArrowSideBranch& branch = arrow_->sideBranches[i];
    // The mark keeps a branch from being counted down again on a later call.
    if (branch.passedMark != 1 && branch.ringIndex < ringStart) {
      branch.passedMark = 1;
      if (arrow_->sideBranchCountCopy > 0) --arrow_->sideBranchCountCopy;
    }
  }
}

// --- Announcement items ---

GUD_TP_TrigItem::GUD_TP_TrigItem(GUD_VG_VoiceSentenceInfo* sentence)
    : manager_(GUD_VoiceOutputManager::Instance()), sentence_(sentence) {}

bool GUD_TP_TrigItem::Prepare() { return manager_ != nullptr && manager_->Add(sentence_); }

void GUD_TP_TrigItem::Speak() {
  if (manager_ != nullptr) manager_->Speak(sentence_);
}

// Returns 0 without a manager, the value HasRoom takes as a cue to work out a lead from the speed.
uint32_t GUD_TP_TrigItem::LeadDistance() { return manager_ != nullptr ? manager_->LeadDistance(sentence_) : 0; }

void GUD_TP_TrigItem::SetDistance(int32_t distance) {
  // The sentence gets its distance before the manager prepares it again, so that the new value is
  // the one used.
  sentence_->SetDistance(distance);
  if (manager_ != nullptr) manager_->Reprepare(sentence_);
}

// The base is initialised before own_, so it receives the address of a sentence not yet
// constructed; the base constructor may store that pointer but not use it. The same holds for the
// two items below.
GUD_TP_GuideItem::GUD_TP_GuideItem(uint16_t guideNumber, const GUD_TP_TrigRecord& record, GUD_TP_TrigControl* owner,
                                   uint32_t kind)
    : GUD_TP_TrigItem(&own_), own_(guideNumber, owner) {
  // A sentence keeps four numbers; the record's fifth and sixth codes are dropped here.
  for (uint32_t i = 0; i < record.codeCount && i < GUD_TP_MAX_CODES; ++i) own_.AddSentence(record.codes[i]);
  own_.SetDistance(record.distance);
  own_.SetKind(kind);
}

// Runs before own_ is destroyed, so the request is withdrawn while the sentence it points to still
// exists.
GUD_TP_GuideItem::~GUD_TP_GuideItem() {
  if (manager_ != nullptr) manager_->Cancel(&own_);
}

GUD_TP_DirectItem::GUD_TP_DirectItem(GUD_TP_TrigControl* owner, uint32_t kind)
    : GUD_TP_TrigItem(&own_), own_(owner) {
  own_.SetKind(kind);
}

GUD_TP_ArrivalItem::GUD_TP_ArrivalItem(GUD_TP_TrigControl* owner, GUD_RouteTask* task, uint32_t kind)
    : GUD_TP_TrigItem(&own_), own_(owner, task) {
  own_.SetKind(kind);
}
