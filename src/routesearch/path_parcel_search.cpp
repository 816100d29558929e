/*
 * Runs one road search over a set of map parcels, from the caller's request to the written route
 * sections. RunParcelSearch prepares the work memory and the parcel table, matches start and goal
 * candidates to link records, picks the mode bits, starts the engine and hands its results to
 * WriteSections. The table, the point links and the engine's areas share the work memory the
 * request supplies, so Init must come first and Prepare before anything that uses the table. The
 * table is kept in descending address order, also when a missing parcel is inserted while the
 * candidates are being matched.
 */
#include "routesearch/path_parcel_search.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mapdata/kwi_mgmt.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_records.h"
#include "platform/log.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_section_result.h"

namespace {
const WCHAR kSource[] = u"PATH_SearchCtrl";

// Identities are compared in 30 bits; the top two bits are cut from both the range's first id and
// the wanted id.
constexpr uint32_t kId30 = 0x3FFFFFFF;

// Both ends on one link record: the same link id in the same parcel (the pieces of a link that
// crosses a parcel edge share its id, and the search joins them).
bool SameLinkId(const PATH_LinkCandidate& a, const PATH_LinkCandidate& b) {
  return a.linkId[0] == b.linkId[0] && a.linkId[1] == b.linkId[1] && a.parcelCode[0] == b.parcelCode[0] &&
         a.parcelCode[1] == b.parcelCode[1];
}

// The identity of point i of a link record (the coding in word 0 bits 12-13; README).
bool PointIdentity(const KWI_BlockView& point, uint32_t coding, uint32_t first, uint32_t i, uint32_t* id) {
  uint16_t w0;
  if (!point.Word(0, &w0)) return false;
  switch (coding) {
    case 0:
      *id = first;
      break;
    case 1:
      *id = first + i;
      break;
    // The upper six bits of the point's first word are an offset: with first 100 and w0 0x0C05 the
    // identity is 103.
    case 2:
      *id = first + (w0 >> 10);
      break;
    default:
      return false;
  }
  *id &= kId30;
  return true;
}
}  // namespace

PATH_SearchCtrl::PATH_SearchCtrl() = default;

// The cache and the engine are the objects owned here; what Init receives by pointer stays with
// the caller.
PATH_SearchCtrl::~PATH_SearchCtrl() {
  delete parcelCache;
  delete engine;
}

// Leaves either both objects or neither, so a failed second allocation takes the engine down
// again. Returns 1 on success, unlike the search methods, where 0 means success.
int PATH_SearchCtrl::CreateEngine() {
  engine = new (std::nothrow) PATH_ParcelSearchEngine;
  if (!engine) return 0;
  parcelCache = new (std::nothrow) PATH_NetParcelCache(&context_);
  if (!parcelCache) {
    delete engine;
    engine = nullptr;
    return 0;
  }
  return 1;
}

// Stores the pointers without copying what they point to, so those records must outlive the runs.
// The arena is set before engine->Init, which receives this controller.
int PATH_SearchCtrl::Init(PATH_SearchStep* stepObject, PATH_ParcelSettings* settingsRecord, PATH_ParcelRequest* req,
                          const PATH_StartZoneRecord* zone, PATH_NetParcelFinder* finder,
                          const PATH_ParcelArena& arena) {
  if (!CreateEngine()) return 0;
  step = stepObject;
  settings = settingsRecord;
  request = req;
  startZoneRecord = zone;
  finder_ = finder;
  context_.arena = arena;
  engine->Init(this);
  if (step) step->parcelEngine = engine;
  return 1;
}

PATH_ParcelTable* PATH_SearchCtrl::Table() const {
  return workMemory ? reinterpret_cast<PATH_ParcelTable*>(workMemory + PATH_PARCEL_TABLE_AT) : nullptr;
}

// Returns 0 or the code of the first step that failed. The steps build on each other: Prepare
// gives the engine its work memory, the header lies in an engine area, and the mode needs the goal
// count from BuildCandidates.
int PATH_SearchCtrl::RunParcelSearch() {
  runFlags = 0;
  runKind = 0;
  if (resultBuffer) resultBuffer->Clear();
  if (!engine || !request || !settings) return PATH_PS_ENGINE;
  engine->regulationSwitch = (request->flags & 0x2) ? 1 : 0;
  searchWord = request->searchWord;

  int32_t zone = 0;
  int rc = Prepare(&zone);
  if (rc) return rc;
  auto* header = reinterpret_cast<PATH_ParcelRunHeader*>(engine->GetWorkArea(0));
  std::memset(header, 0, sizeof *header);
  rc = BuildCandidates(header);
  if (rc) return rc;
  // The zone waits in a local variable because the header is cleared after Prepare has computed
  // it. A value of -1 is stored as 0xFFFFFFFF.
  header->startZone = static_cast<uint32_t>(zone);
  OnCandidatesBuilt();

  uint32_t mode;
  switch (request->searchType) {
    case 0:
    case 1:
      mode = PATH_PMODE_BASE;
      break;
    case 2:
      mode = PATH_PMODE_BASE | PATH_PMODE_REVERSE;
      break;
    case 3:
      mode = PATH_PMODE_BASE | PATH_PMODE_TYPE3;
      break;
    default:
      return PATH_PS_BAD_TYPE;
  }
  if (header->goalCount > 0) mode |= PATH_PMODE_DIRECT;
  // Replaces whatever mode CollectViaLinks may have left in the header; the direct bit is set
  // again from the final goal count.
  header->mode = mode;

  uint8_t* results = engine->GetWorkArea(11);
  rc = engine->Run(header, results);
  if (rc) return rc;
  OnBeforeSections();
  return WriteSections((header->mode & PATH_PMODE_REVERSE) != 0, request->startList, results);
}


// Checks the request and sets up the state of this run. The counts are capped in the caller's
// request itself, and just from above: a parcel count of zero or less is refused later by
// BuildParcelTable.
int PATH_SearchCtrl::Prepare(int32_t* startZone) {
  request->parcelCount = std::min<int16_t>(request->parcelCount, 9);
  request->goalCount = std::min<int16_t>(request->goalCount, 8);
  if (!request->startList) return PATH_PS_NO_START_LIST;
  if (request->workMemorySize < PATH_PARCEL_WORK_MIN) return PATH_PS_WORK_MEMORY_SMALL;
  if (!request->workMemory) return PATH_PS_NO_WORK_MEMORY;
  workMemory = request->workMemory;
  engine->workMemory = workMemory;
  context_.workMemory = workMemory;
  engine->pointLinks = workMemory + PATH_POINT_LINKS_AT;
  engine->ClearRegulationStore();

  // The grid must be read first, because the table's extents are cut with its values. Failures of
  // both are reported as one code.
  if (ReadParcelGrid() || BuildParcelTable()) return PATH_PS_NO_TABLE;

  BuildPointLinks();
  engine->roadKindMasks[0] = engine->roadKindMasks[1] = request->roadKindMask;
  engine->ClearParcelList();
  for (int i = 0; i < request->parcelCount; ++i) engine->AddParcel(request->parcels[i].identity, 0);

  *startZone = SetStartZones();
  engine->sectionDistance = settings->sectionDistance;
  return 0;
}

// Takes the column and row divisions, the element size and the parcel cell sizes from the first
// level whose code is 0. Without such a level the run cannot start.
int PATH_SearchCtrl::ReadParcelGrid() {
  KWI_MgmtData mgmt;
  if (!mgmt.IsLoaded() || !mgmt.GetData()) return PATH_PS_DATA;
  int32_t count = mgmt.GetLevelCount();
  int32_t recordSize = mgmt.GetLevelRecordSize();
  for (int32_t i = 0; i < count; ++i) {
    if (mgmt.GetLevelCode(i) != 0) continue;
    // A sub-parcel's level word names one of the level's three parcel sub-divisions (the division
    // its directory entry gives); the extents are cut by that division's columns and rows.
    for (int32_t which = 1; which <= 3; ++which) {
      const int32_t cols = mgmt.GetSubColumns(which, i), rows = mgmt.GetSubRows(which, i);
      // Rows minus one go in the high byte and columns minus one in the low byte, so 4 columns and
      // 2 rows give 0x0103. GetParcelExtent adds the one back.
      engine->gridValues[which - 1] = static_cast<uint16_t>(((rows - 1) & 0xFF) << 8 | ((cols - 1) & 0xFF));
    }
    uint64_t at = KWI_MGMT_HEAD_SIZE + static_cast<uint64_t>(i) * static_cast<uint64_t>(recordSize) + KWI_LVL_WORD2;
    KWI_BlockView data(mgmt.GetData(), mgmt.GetSize());
    uint16_t element = 0;
    if (recordSize <= 0 || at % 2 || !data.Word(at / 2, &element)) return PATH_PS_DATA;
    gridElementSize = element;
    // A link that leaves its parcel goes on in the parcel one parcel size away: a crossing steps the
    // identity words by the cell sizes x 256, so the cell sizes are the level's parcel height and
    // width in 1/8 arc-second (the words' magnitude). Without them every crossing would lead back
    // into its own parcel.
    int32_t level = 0;
    if (!KWI_FindLevelEntry(0, &level)) return PATH_PS_DATA;
    const KWI_LevelEntry& parcel = KWI_g_levelTable.entries[level];
    // Anything below 32 would become a cell size of 0 in the division that follows.
    if (parcel.ht3 < 32 || parcel.wd3 < 32) return PATH_PS_DATA;
    context_.cellSize[0] = static_cast<uint32_t>(parcel.ht3) / 32;
    context_.cellSize[1] = static_cast<uint32_t>(parcel.wd3) / 32;
    return 0;
  }
  return PATH_PS_DATA;
}

// Turns a level word into left, bottom, right and top in units where a full parcel is 4096 wide.
// The top two bits choose the kind. With division value 0x0103, word 0x4112 is column 2, row 1 of
// cells 1024 by 2048, which gives 2048, 2048, 3072, 4096.
int PATH_SearchCtrl::GetParcelExtent(uint16_t w, uint32_t extent[4]) const {
  switch (w >> 14) {
    case 1: {
      uint32_t select = (w >> 8) & 3;
      if (select == 0) return PATH_PS_DATA;
      uint16_t g = engine->gridValues[select - 1];
      uint32_t width = 4096 / ((g & 0xFFu) + 1), height = 4096 / ((g >> 8) + 1u);
      extent[0] = (w & 0xFu) * width;
      extent[1] = ((w >> 4) & 0xFu) * height;
      extent[2] = extent[0] + width;
      extent[3] = extent[1] + height;
      return 0;
    }
    // Here the low half-bytes are sizes minus one, not positions: 0x8012 covers 3 by 2 full
    // parcels, so 12288 by 8192.
    case 2:
      extent[0] = extent[1] = 0;
      extent[2] = ((w & 0xFu) + 1) * 4096;
      extent[3] = (((w >> 4) & 0xFu) + 1) * 4096;
      return 0;
    case 3:
      extent[0] = extent[1] = 0;
      extent[2] = extent[3] = 4096;
      return 0;
    default:
      return PATH_PS_DATA;
  }
}

int PATH_SearchCtrl::SetScaleFactors(uint32_t data) {
  KWI_BlockView block = parcelCache->DataView(data);
  if (block.Empty()) return PATH_PS_DATA;
  // The header holds the x (east-west) unit first, the engine keeps y first: each coordinate
  // difference must be weighed by its own axis' metres per unit.
  float xy[2] = {};
  KWI_GetScaledPair(xy, block);
  // Kept with eight fractional bits, so 0.5 metres per unit becomes 128.
  engine->scaleFactors[0] = static_cast<uint32_t>(xy[1] * 256.0f);
  engine->scaleFactors[1] = static_cast<uint32_t>(xy[0] * 256.0f);
  return 0;
}

// Fills table entry i, reading identity and level word from the parcel's own header. The entry is
// partly written when this fails, so the caller must not count it.
int PATH_SearchCtrl::WriteEntry(int i, uint32_t data, uint32_t value) {
  PATH_ParcelEntry& e = Table()->entries[i];
  e.data = data;
  e.value = value;
  KWI_BlockView block = parcelCache->DataView(data);
  uint32_t code, level;
  uint16_t levelWord;
  if (!block.Dword(1, &code) || !block.Dword(3, &level) || !block.Word(6, &levelWord)) return PATH_PS_DATA;
  e.identity[0] = code;
  e.identity[1] = level;
  e.levelWord = levelWord;
  return GetParcelExtent(levelWord, e.extent);
}

// Rebuilds the table from the request's parcels and passes over those without a directory. The
// count is written last, so after a failure the table still reads as empty.
int PATH_SearchCtrl::BuildParcelTable() {
  PATH_ParcelTable* t = Table();
  std::memset(t, 0, sizeof *t);
  int n = request->parcelCount;
  if (n <= 0) return PATH_PS_DATA;
  struct Listed {
    uint32_t data, value;
  };
  Listed listed[PATH_PARCEL_SLOTS];
  int count = 0;
  for (int i = 0; i < n && count < PATH_PARCEL_SLOTS; ++i)
    if (parcelCache->GetDirectory(request->parcels[i].data)) listed[count++] = {request->parcels[i].data, request->parcels[i].value};
  // Descending addresses: the parcel of a record address is the first entry not above it.
  std::stable_sort(listed, listed + count, [](const Listed& a, const Listed& b) { return a.data > b.data; });
  for (int i = 0; i < count; ++i) {
    int rc = WriteEntry(i, listed[i].data, listed[i].value);
    if (rc) return rc;
    if (!parcelCache->InitSlotIndex(i)) return PATH_PS_DATA;
    // The scale factors come from the parcel with the highest address and serve the whole run;
    // InsertParcel does not change them.
    if (i == 0) {
      if (SetScaleFactors(listed[i].data)) return PATH_PS_DATA;
      OnFirstParcelIndexed();
    }
  }
  t->count = static_cast<uint16_t>(count);
  return 0;
}

// Adds one parcel at its place in the descending order; the identity passed in is not used, since
// WriteEntry reads it from the data. Entries behind the new one move up a slot, so slot numbers
// taken before the call may be out of date and BuildPointLinks must run again.
int PATH_SearchCtrl::InsertParcel(const uint32_t[2], uint32_t data, uint32_t value) {
  PATH_ParcelTable* t = Table();
  if (!t || t->count >= PATH_PARCEL_SLOTS || !parcelCache->GetDirectory(data)) return PATH_PS_NO_TABLE;
  int at = 0;
  while (at < t->count && t->entries[at].data >= data) ++at;
  std::memmove(&t->entries[at + 1], &t->entries[at], sizeof(PATH_ParcelEntry) * (t->count - at));
  std::memset(&t->entries[at], 0, sizeof(PATH_ParcelEntry));
  int rc = WriteEntry(at, data, value);
  if (rc) {
    // Leave the table as it was.
    std::memmove(&t->entries[at], &t->entries[at + 1], sizeof(PATH_ParcelEntry) * (t->count - at));
    std::memset(&t->entries[t->count], 0, sizeof(PATH_ParcelEntry));
    return rc;
  }
  ++t->count;
  if (!parcelCache->InitSlotIndex(at)) return PATH_PS_NO_TABLE;
  return 0;
}

// Writes the table's parcel count and one record per parcel, the records starting at byte 4. The
// list pointer is kept in pointLinkLists_ instead of the record, and the parcels share the one
// list from the settings. It copies identities by slot, so it must follow each change of the
// table.
void PATH_SearchCtrl::BuildPointLinks() {
  PATH_ParcelTable* t = Table();
  uint8_t* region = workMemory + PATH_POINT_LINKS_AT;
  uint16_t n = t->count;
  std::memcpy(region, &n, 2);
  for (int i = 0; i < PATH_PARCEL_SLOTS; ++i) {
    pointLinkLists_[i] = nullptr;
    if (i >= n) continue;
    PATH_PointLinkEntry e = {};
    e.one = 1;
    e.identity[0] = t->entries[i].identity[0];
    e.identity[1] = t->entries[i].identity[1];
    e.count = settings->pointLinkCount;
    e.list = 0;
    std::memcpy(region + 4 + i * PATH_POINT_LINK_BYTES, &e, sizeof e);
    if (e.count) pointLinkLists_[i] = settings->pointLinks;
  }
}

// Gives the start side, or -1 when no start zone applies: that needs search type 0 or 3, a current
// position and a position value below 65535.
int32_t PATH_SearchCtrl::SetStartZones() {
  engine->firstZoneLength = 0;
  int type = request->searchType;
  if (!((type == 0 || type == 3) && settings->currentPosition == 1 && settings->positionValue < 65535)) return -1;
  uint32_t factor = startZoneRecord ? startZoneRecord->zoneFactor : 0;
  // Factor 0 gives no second zone, 1 gives 200 and 2 gives 10000.
  engine->secondZoneLength = factor == 1 ? 200 : 5000 * factor;
  SetStartZoneLength();
  return settings->startSideValue;
}

void PATH_SearchCtrl::SetStartZoneLength() {
  if (request->searchType == 3) {
    engine->secondZoneLength = 0;
    return;
  }
  uint32_t unit = settings->unitFlag == 1 ? 10 : 8;
  if (settings->movingFlag != 1) return;
  // With unit 10, a measured speed of 72 gives 20 + 50 = 70. The same set speed gives 50, or 320
  // with extraFlag.
  if (settings->speedFlag != 1)
    engine->firstZoneLength = static_cast<uint16_t>(settings->measuredSpeed * unit / 36 + 50);
  else
    engine->firstZoneLength = static_cast<uint16_t>(settings->setSpeed * unit / 36 + (settings->extraFlag ? 300 : 30));
}

// Decides which goals are used: 0 drops them, 1 keeps those with bit 0 of sideWord set, 2 keeps
// the whole list. The tests are in order of rank, so one marked goal outweighs a single start, and
// so does a list of one goal.
int PATH_SearchCtrl::GetGoalMode() const {
  int n = std::max<int16_t>(request->goalCount, 0);
  for (int j = 0; j < n && request->goalList; ++j)
    if (request->goalList[j].sideWord & 1) return 1;
  if (n == 1) return 2;
  if (request->startCount == 1) return 0;
  if (request->searchType == 2) return 2;
  return 0;
}

// Fills the start and goal templates the engine begins from. A start that fits no loaded parcel is
// skipped, and the run fails if none is left. Goals come second, so they are matched against the
// parcels loaded for the starts as well.
int PATH_SearchCtrl::BuildCandidates(PATH_ParcelRunHeader* header) {
  auto* templates = reinterpret_cast<PATH_ParcelLabel*>(engine->GetWorkArea(1));
  header->startTemplates = PATH_ENGINE_AREA_OFFSET[1];
  int16_t accepted = 0;
  std::memset(request->acceptedStarts, 0, sizeof request->acceptedStarts);
  request->markedStart = 0;
  for (int j = 0; j < request->startCount; ++j) {
    // Eight templates and eight accepted indexes: further candidates are not taken.
    if (accepted == 8) break;
    const PATH_LinkCandidate& c = request->startList[j];
    PATH_ParcelLabel* t = &templates[accepted];
    int rc = MatchCandidateLink(c, t);
    if (rc) {
      // The candidate's parcel may not be loaded yet. The finder's record holds the identity at
      // byte 4, the data address at 12 and the value at 16; once the parcel is in the table, the
      // match is tried again.
      uint8_t record[20] = {};
      if (!finder_ || !finder_->FindNetParcel(c.parcelCode[0], c.parcelCode[1], c.netAttribute, record)) continue;
      uint32_t identity[2], data, value;
      std::memcpy(identity, record + 4, 8);
      std::memcpy(&data, record + 12, 4);
      std::memcpy(&value, record + 16, 4);
      if (!engine->AddParcel(identity, 1) || InsertParcel(identity, data, value)) continue;
      BuildPointLinks();
      if (CollectViaLinks(header) || MatchCandidateLink(c, t)) continue;
    }
    // Maps a template back to its place in the start list: if candidate 0 fails and 1 matches,
    // acceptedStarts[0] is 1.
    request->acceptedStarts[accepted] = static_cast<uint16_t>(j);
    if (c.sideWord & 1) request->markedStart = 1;
    ++accepted;
  }
  header->startTemplateCount = accepted;
  if (accepted == 0) return PATH_PS_NO_START;

  header->goalCount = 0;
  std::fill(std::begin(goalCandidates), std::end(goalCandidates), nullptr);
  int goalMode = GetGoalMode();
  // This clears the count in the caller's request, so code that reads it later also sees no goals.
  if (goalMode == 0) request->goalCount = 0;
  if (request->goalCount > 0) {
    if (!request->goalList) return PATH_PS_NO_GOAL_LIST;
    auto* goals = reinterpret_cast<PATH_ParcelLabel*>(engine->GetWorkArea(2));
    header->goalTemplates = PATH_ENGINE_AREA_OFFSET[2];
    for (int j = 0; j < request->goalCount; ++j) {
      const PATH_LinkCandidate& c = request->goalList[j];
      // Compared with the first list records, not with the accepted ones (route planning's retry
      // relies on this).
      for (int k = 0; k < accepted; ++k)
        if (SameLinkId(c, request->startList[k])) return PATH_PS_SAME_LINK;
      if (goalMode == 1 && !(c.sideWord & 1)) continue;
      if (MatchCandidateLink(c, &goals[j]) == 0) goalCandidates[header->goalCount++] = &c;
    }
  }
  engine->runStartList = request->startList;
  engine->runStartEnd = &settings->startEnd;
  engine->runOtherEnd = &settings->otherEnd;
  return 0;
}

// Matches the goals again after a start has brought in a new parcel. The count and goalCandidates
// are rebuilt from nothing, and BuildCandidates does so once more at its end; the extra costs set
// here remain.
int PATH_SearchCtrl::CollectViaLinks(PATH_ParcelRunHeader* header) {
  if (request->goalCount > 0 && !request->goalList) return PATH_PS_NO_GOAL_LIST;
  header->goalCount = 0;
  std::fill(std::begin(goalCandidates), std::end(goalCandidates), nullptr);
  int goalMode = GetGoalMode();
  int n = goalMode == 0 ? 0 : std::max<int16_t>(request->goalCount, 0);
  auto* goals = reinterpret_cast<PATH_ParcelLabel*>(engine->GetWorkArea(2));
  uint16_t side = n > 0 ? request->goalList[0].sideWord : 0;
  for (int j = 0; j < n; ++j) {
    const PATH_LinkCandidate& c = request->goalList[j];
    if (goalMode == 1 && !(c.sideWord & 1)) continue;
    if (MatchCandidateLink(c, &goals[j]) != 0) continue;
    goalCandidates[header->goalCount++] = &c;
    // Bit 7 of the first goal's side word picks the slot for the whole list, and two matched goals
    // add 20000 to it.
    engine->goalExtraCosts[(side & 0x80) ? 1 : 0] += 10000;
  }
  if (header->goalCount > 0) {
    header->goalTemplates = PATH_ENGINE_AREA_OFFSET[2];
    header->mode |= PATH_PMODE_DIRECT;
  }
  return 0;
}

// Both identity words and the level word must agree. The -1 for a parcel not in the table is what
// makes BuildCandidates load it.
int PATH_SearchCtrl::FindParcelRecord(const PATH_LinkCandidate& c) const {
  const PATH_ParcelTable* t = Table();
  for (int i = 0; t && i < t->count; ++i) {
    const PATH_ParcelEntry& e = t->entries[i];
    if (e.identity[0] == c.parcelCode[0] && e.identity[1] == c.parcelCode[1] && e.levelWord == c.netAttribute)
      return i;
  }
  return -1;
}

uint32_t PATH_SearchCtrl::GetLinkDirectory(uint32_t data) const { return parcelCache->GetDirectory(data); }

// Searches the parcel's link lists for the record and point that carry the candidate's id and
// writes their place into the label. Returns 0 on a match. The label is cleared first, so a failed
// match leaves it zero.
int PATH_SearchCtrl::MatchCandidateLink(const PATH_LinkCandidate& c, PATH_ParcelLabel* t) {
  std::memset(t, 0, sizeof *t);
  uint32_t id = static_cast<uint32_t>(c.linkId[0]) << 16 | c.linkId[1];
  if (id == 0xFFFFFFFFu) return PATH_PS_DATA;
  int slot = FindParcelRecord(c);
  if (slot < 0) return PATH_PS_DATA;
  uint32_t dirHandle = GetLinkDirectory(Table()->entries[slot].data);
  if (!dirHandle) return PATH_PS_DATA;
  KWI_BlockView dir = parcelCache->RecordView(dirHandle);
  uint8_t lists = 0;
  if (!dir.Byte(5, &lists)) return PATH_PS_DATA;
  const uint16_t wanted[2] = {c.linkId[0], c.linkId[1]};
  for (uint32_t l = 0; l < lists && l < PATH_PARCEL_LISTS; ++l) {
    uint16_t offset, count;
    if (!dir.Word(4 + 2ull * l, &offset) || !dir.Word(5 + 2ull * l, &count)) return PATH_PS_DATA;
    // This offset marks a list that is not there; the remaining lists are still searched.
    if (offset == 0xFFFF) continue;
    KWI_BlockView list = dir.From(2ull * offset);
    uint16_t listWord;
    if (!list.Word(0, &listWord)) return PATH_PS_DATA;
    // Positions count in words, and word 0 of the list is the list word, so the first record is at
    // 1.
    uint64_t at = 1;
    for (uint32_t r = 0; r < (count & 0xFFFu); ++r) {
      KWI_BlockView rec = list.From(2 * at);
      uint16_t w0;
      // A zero length would never advance; a record past the directory is damage.
      if (!rec.Word(0, &w0) || (w0 & 0xFFF) == 0 || !rec.Has(0, 2ull * (w0 & 0xFFF))) {
        LOG_ReportError(kSource, __LINE__, PATH_PS_DATA, dirHandle);
        return PATH_PS_DATA;
      }
      rec = rec.Slice(0, 2ull * (w0 & 0xFFF));
      uint16_t partA[KWI_LINK_PART_A_WORDS] = {};
      uint16_t partB[KWI_LINK_PART_B_WORDS];
      // Records without this bit carry no identity range and cannot match.
      if (KWI_UnpackLinkRecord(rec, listWord, partA, partB) && (partB[0] & 0x800)) {
        // The decoded header of the link's identity range.
        const uint16_t header[4] = {0x0800, partB[1], partB[2], partB[3]};
        if (rtCheckLinkContinuity(KWI_BlockView(header, sizeof header), wanted)) {
          uint32_t first = (static_cast<uint32_t>(partB[1]) << 16 | partB[2]) & kId30;
          uint32_t points = PATH_NetParcelCache::GetPointCount(rec);
          // Word G bit 6 names one identity per point (first + k): the parcel link sections that
          // route planning reads say so there, their word 0 keeping bit 13 for segment attributes.
          uint32_t coding = (partB[0] & 0x40) ? 1 : (w0 >> 12) & 3;
          KWI_BlockView p = PATH_NetParcel::SkipRecords(rec, 0);
          for (uint32_t i = 0; i < points && !p.Empty(); ++i) {
            uint32_t pid;
            if (!PointIdentity(p, coding, first, i, &pid)) break;
            if (pid == (id & kId30)) {
              // Offsets are in words and the label holds a byte address: handle 1000, offset 20
              // and position 1 give 1042.
              t->linkRecord = dirHandle + 2u * offset + static_cast<uint32_t>(2 * at);
              // Packs point, record number and list number into one word: point 3 of record 2 in
              // list 1 gives 0x200403.
              PATH_SetLabelLinkWord(t, i | r << 9 | l << 21);
              t->listWord = listWord;
              return 0;
            }
            uint16_t pw0;
            p.Word(0, &pw0);
            // A point has three fixed words plus as many as its low ten bits say, so a value of 2
            // moves on by 10 bytes.
            p = p.From(2ull * ((pw0 & 0x3FFu) + 3));
            if (!p.Has(0, 6)) break;
          }
          // The id lay in this record's range but no point carries it, so the search ends without
          // trying further records.
          return PATH_PS_DATA;
        }
      }
      at += w0 & 0xFFF;
    }
  }
  return PATH_PS_DATA;
}

// Turns the point a label stands on into a map position. It returns false for a null label, a
// parcel that is not in the table or a point that cannot be decoded, so out must not be used
// without testing the result.
bool PATH_SearchCtrl::GetLabelPosition(const PATH_ParcelLabel* label, int32_t out[2]) const {
  int slot = label && parcelCache ? parcelCache->FindSlot(label->linkRecord) : -1;
  if (slot < 0) return false;
  const PATH_ParcelEntry& e = Table()->entries[slot];
  KWI_BlockView point =
      PATH_NetParcel::SkipRecords(parcelCache->RecordView(label->linkRecord), PATH_PosPoint(PATH_LabelLinkWord(*label)));
  PATH_ParcelPoint p;
  if (!PATH_NetParcel::DecodeNodeXY(e.levelWord, point, &p)) return false;
  int16_t xy[2];
  PATH_NetParcelCache::ClampPoint(p.x, p.y, xy);
  return ParcelPosition(e.identity, static_cast<uint16_t>(xy[0]), static_cast<uint16_t>(xy[1]), out);
}
