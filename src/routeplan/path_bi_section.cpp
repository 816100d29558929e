#include "routeplan/path_bi_section.h"

#include <cstring>

#include "platform/geo.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_request.h"
#include "routeplan/path_route_link_flags.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/path_work_heap.h"
#include "routesearch/path_extract.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_section_result.h"
#include "routesearch/path_sections.h"

uint16_t PATH_EndTimeValue(uint16_t side, uint32_t startValue, uint32_t endValue, uint32_t v) {
  if (endValue == PATH_END_TIME_NONE) return PATH_END_TIME_NONE;
  const int64_t share = static_cast<int64_t>(v) * 9 / 50;
  const int64_t t = side == 0 ? static_cast<int64_t>(startValue) + share : static_cast<int64_t>(endValue) - share;
  return t < 0 || t >= PATH_END_TIME_NONE ? PATH_END_TIME_NONE : static_cast<uint16_t>(t);
}

uint16_t PATH_EndTable_Count(const PATH_EndTable& table) {
  int16_t n = static_cast<int16_t>(table.head.routeCount);
  if (n < 0) return 0;
  return n > PATH_END_TABLE_RECORDS ? PATH_END_TABLE_RECORDS : static_cast<uint16_t>(n);
}

// ---- Region side objects ----

PATH_NetworkRegionsIf* PATH_NetworkRegions = nullptr;

uint16_t PATH_EndEntryAttribute(const PATH_SearchEnd& end) {
  return PATH_NetworkRegions != nullptr ? PATH_NetworkRegions->EntryAttribute(end.candidate) : end.candidate.netAttribute;
}

AL_Status PATH_RegionSide::Load(uint16_t kind, uint16_t level, uint16_t attribute) {
  if (loaded_ && level_ == level && attribute_ == attribute) return 0;
  Release();
  if (attribute == PATH_NO_NET_ATTRIBUTE || PATH_NetworkRegions == nullptr) return PATH_ERR_SECTION_NO_ENTRY;
  region_ = PATH_LoadedRegion();
  if (!PATH_NetworkRegions->LoadRegion(kind, level, attribute, &region_)) return PATH_ERR_SECTION_NO_ENTRY;
  loaded_ = true;
  level_ = level;
  attribute_ = attribute;
  return 0;
}

AL_Status PATH_RegionSide::LoadUp(const PATH_RegionSide& below) {
  Release();
  if (!below.loaded_ || PATH_NetworkRegions == nullptr) return PATH_ERR_SECTION_NO_ENTRY;
  region_ = PATH_LoadedRegion();
  if (!PATH_NetworkRegions->LoadRegionUp(below.region_, &region_)) return PATH_ERR_SECTION_NO_ENTRY;
  loaded_ = true;
  level_ = static_cast<uint16_t>(below.level_ + 1);
  attribute_ = below.Count();
  return 0;
}

void PATH_RegionSide::Release() {
  if (loaded_ && PATH_NetworkRegions != nullptr) PATH_NetworkRegions->ReleaseRegion(&region_);
  loaded_ = false;
  level_ = 0;
  attribute_ = PATH_NO_NET_ATTRIBUTE;
}

// ---- Driver ----

PATH_BiSectionSearch::~PATH_BiSectionSearch() { FreeBlocks(); }

void PATH_BiSectionSearch::FreeBlocks() {
  if (heap_ == nullptr) return;
  for (uint8_t*& b : extraction_) {
    if (b != nullptr) heap_->Free(b);
    b = nullptr;
  }
  if (sectionFlags_ != nullptr) heap_->Free(sectionFlags_);
  sectionFlags_ = nullptr;
}

AL_Status PATH_BiSectionSearch::Init(PATH_HeapRef* heap, PATH_SearchStep* step, uint8_t* abortFlag) {
  FreeBlocks();
  if (heap == nullptr || step == nullptr || abortFlag == nullptr) return PATH_ERR_SECTION_INIT;
  heap_ = heap;
  step_ = step;
  abortFlag_ = abortFlag;
  void* blocks[3] = {nullptr, nullptr, nullptr};
  const uint32_t sizes[3] = {PATH_EXTRACTION_BUFFER_SIZE, PATH_EXTRACTION_BUFFER_SIZE, PATH_SECTION_FLAG_BUFFER_SIZE};
  for (int i = 0; i < 3; ++i) {
    if (!heap->Alloc(&blocks[i], sizes[i])) {
      for (int k = 0; k < i; ++k) heap->Free(blocks[k]);
      return PATH_ERR_SECTION_HEAP;
    }
  }
  extraction_[0] = static_cast<uint8_t*>(blocks[0]);
  extraction_[1] = static_cast<uint8_t*>(blocks[1]);
  sectionFlags_ = static_cast<uint8_t*>(blocks[2]);
  return 0;
}

void PATH_BiSectionSearch::SetSectionValues(uint32_t startValue, uint32_t endValue, uint32_t currentRoute,
                                            PATH_ResultBuffer* const* views) {
  startValue_ = startValue;
  endValue_ = endValue;
  currentRoute_ = currentRoute;
  views_[0] = views != nullptr ? views[0] : nullptr;
  views_[1] = views != nullptr ? views[1] : nullptr;
}

void PATH_BiSectionSearch::ClearTried() {
  for (int s = 0; s < 2; ++s) {
    for (uint16_t& id : tried_[s]) id = 0xFFFF;
    triedCount_[s] = 0;
  }
}

void PATH_BiSectionSearch::ReleaseRegions() {
  join_.Release();
  for (PATH_RegionSide& r : sides_) r.Release();
}

namespace {

// The codes of a point whose ends give no entry in the region loaded, where another region or the
// units its links cross into may give one.
bool EndsGaveNoEntry(AL_Status code) {
  return code == PATH_ERR_END_NOT_IN_REGION || code == PATH_ERR_END_DIRECTION || code == PATH_ERR_END_NO_ENTRY;
}

// The end's link number as the end records carry it.
uint32_t EndLinkNumber(const PATH_SearchEnd& end) {
  return (static_cast<uint32_t>(end.candidate.linkId[0]) << 16) | end.candidate.linkId[1];
}

constexpr uint16_t kNoSection = 0xF;

// The parcel-section result a record of the driver's own came from: its section word's bits 4-7.
// Only a record inside a section has one; the engine's records keep other things in that word.
uint16_t RecordSectionIndex(const PATH_RouteHeader& record) {
  if ((record.recordFlags & (PATH_ER_IN_SECTION | PATH_ER_OWN_SECTION)) == 0) return kNoSection;
  return static_cast<uint16_t>((record.arrivingSlot >> 4) & 0xF);
}

void PutCoordinate(PATH_RouteHead* head, const GEO_Pair& at) {
  uint8_t* b = reinterpret_cast<uint8_t*>(head->sectionBlocks);
  PATH_PutLe32(b, static_cast<uint32_t>(at.longitude));
  PATH_PutLe32(b + 4, static_cast<uint32_t>(at.latitude));
}

}  // namespace

// The parcel-section result a search end came from adds that section's totals to the record: the
// route cost to the scaled distance (the distance first scaled by the section's percentage when the
// entry has 0x100), its length to the distance, its flagged length to the attachment distance. v is
// the length, from which the end's time value is taken.
void PATH_BiSectionSearch::RecordSection(uint16_t side, uint16_t section, uint16_t entryWord, PATH_RouteHeader* r,
                                         uint32_t* v) const {
  PATH_AccessSummary block;
  const PATH_ResultBuffer* view = views_[side & 1];
  if (view == nullptr || !view->GetSummary(section, &block)) return;
  uint32_t scaled = 0;
  if ((entryWord & PATH_EL_EXITS_CHECKED) != 0) {
    uint32_t percent = block.endFactor > 100 ? 100 : block.endFactor;
    scaled = static_cast<uint32_t>(static_cast<uint64_t>(r->distance) * percent / 100);
  }
  r->cost = scaled + block.routeCost;
  r->distance += block.length;
  r->secondDistance += block.flaggedLength;
  *v = block.length;
}

AL_Status PATH_BiSectionSearch::FillEndTable(uint16_t side, uint16_t point, const PATH_RegionSide& region) {
  uint16_t count = 0;
  PATH_SearchEndLink* links = nullptr;
  PATH_RoutePoint_GetEndLinks(side, point, &count, &links);
  if (count != 0 && links == nullptr) return PATH_ERR_SECTION_NO_END_TABLE;
  if (count > PATH_END_TABLE_RECORDS) count = PATH_END_TABLE_RECORDS;
  uint16_t endCount = 0;
  PATH_SearchEnd* ends = nullptr;
  PATH_RoutePoint_GetCandLinks(side, point, &endCount, &ends);
  if (ends == nullptr) endCount = 0;
  if (endCount > PATH_POINT_ENDS) endCount = PATH_POINT_ENDS;
  const PATH_RoutePointState* state = PATH_RoutePoint_GetRecord(point);
  // The ends came from the parcel search's result sections of this side when it left some and did
  // not settle the section alone; end k is result section k.
  uint16_t fromResults = 0;
  if (state != nullptr && state->results[1 + (side & 1)].flag == 0) fromResults = state->results[1 + (side & 1)].count;

  PATH_EndTable& t = tables_[side & 1];
  std::memset(&t, 0, sizeof t);
  GEO_Pair at{};
  PATH_RoutePoint_GetCoord(&at, point);
  PutCoordinate(&t.head, at);
  if (count != 0) t.head.passBlock = PATH_Le16(links[0].bytes + PATH_EndLinkFields::kRegionId);
  const uint16_t wrongWay = side == 0 ? (PATH_EL_NO_LEAVING | PATH_EL_ONEWAY_FORBIDDEN)
                                      : (PATH_EL_NO_ARRIVING | PATH_EL_ONEWAY_ONLY);
  for (uint16_t k = 0; k < count; ++k) {
    const uint8_t* l = links[k].bytes;
    PATH_RouteHeader& r = t.records[k];
    const uint16_t entry = PATH_Le16(l + PATH_EndLinkFields::kEntryWord);
    r.blockNo = PATH_Le16(l + PATH_EndLinkFields::kNodeKey);
    r.level = region.LevelCount();
    r.nodeNo = PATH_Le16(l + PATH_EndLinkFields::kNode) & 0x1FFF;
    r.exitMask = static_cast<uint16_t>(PATH_Le32(l + PATH_EndLinkFields::kLinkMask));
    r.distance = PATH_Le32(l + PATH_EndLinkFields::kDistance);
    r.secondDistance = (entry & PATH_EL_ATTACHMENTS) != 0 ? r.distance : 0;
    r.arrivingSlot = PATH_ER_NO_SECTION;
    r.startRecord = k;
    uint16_t flags = 0;
    if ((entry & wrongWay) != 0) flags |= PATH_ER_WRONG_WAY;
    if ((entry & PATH_EL_FIXED) != 0) flags |= PATH_ER_FIXED;
    const uint16_t e = entry & 0xF;
    uint32_t v = 0;
    if (e < endCount) {
      const PATH_SearchEnd& end = ends[e];
      if ((end.status & 2) != 0) flags |= PATH_ER_STATUS_BIT1;
      r.startLinkEnd = EndLinkNumber(end);
      r.arrivingSlot = end.candidate.candidateWord;  // the end's section word, bytes 22-23 of the end
      std::memcpy(r.endParcel, end.candidate.parcelCode, sizeof r.endParcel);
      r.endNodePos[0] = end.candidate.footX;
      r.endNodePos[1] = end.candidate.footY;
      const bool inSection = (entry & (PATH_EL_EXITS_CHECKED | PATH_EL_EXIT_DIRECT)) != 0;
      const bool ownSection = (entry & PATH_EL_OWN_RESTRICTION) != 0;
      if (inSection) flags |= PATH_ER_IN_SECTION;
      if (ownSection) flags |= PATH_ER_OWN_SECTION;
      if ((inSection || ownSection) && e < fromResults) RecordSection(side, e, entry, &r, &v);
    }
    r.recordFlags = flags;
    r.firstValue = PATH_EndTimeValue(side, startValue_, endValue_, v);
  }
  t.head.routeCount = count;
  return 0;
}

AL_Status PATH_BiSectionSearch::LoadEnds(uint16_t side, uint16_t point, const PATH_RegionSide& region) {
  const PATH_EndLinkRegion& r = region.Region().ends;
  AL_Status code = side == 1 && currentRoute_ == 1 && point == 1
                       ? PATH_PrepareRouteGoalLinks(r)
                       : PATH_PrepareEndLinks(point, r, crossingEntries_);
  if (code != 0) return code;
  return FillEndTable(side, point, region);
}

uint32_t PATH_BiSectionSearch::EndsEntered(uint16_t side, uint16_t point) const {
  uint16_t count = 0;
  PATH_SearchEndLink* links = nullptr;
  PATH_RoutePoint_GetEndLinks(side, point, &count, &links);
  if (links == nullptr) return 0;
  if (count > PATH_END_TABLE_RECORDS) count = PATH_END_TABLE_RECORDS;
  uint32_t ends = 0;
  for (uint16_t k = 0; k < count; ++k) ends |= 1u << (PATH_Le16(links[k].bytes + PATH_EndLinkFields::kEntryWord) & 0xF);
  uint32_t n = 0;
  for (; ends != 0; ends &= ends - 1) ++n;
  return static_cast<uint32_t>(count) << 16 | n;
}

AL_Status PATH_BiSectionSearch::LoadPointEnds(uint16_t side, uint16_t point, uint16_t regionKind, uint16_t* attribute,
                                              PATH_RegionSide* region) {
  if (region->Load(regionKind, levelIndex_, *attribute) != 0) return PATH_ERR_SECTION_NO_ENTRY;
  // Whether the point is entered by one way alone is a matter of its own region's entries; those of
  // its links into other units (crossingEntries_) do not count.
  const bool crossing = crossingEntries_;
  crossingEntries_ = false;
  const AL_Status first = LoadEnds(side, point, *region);
  crossingEntries_ = crossing;
  if (first != 0 && !EndsGaveNoEntry(first)) return first;
  // The ends of one point may lie in two regions: an end on a link that leaves its region for the next
  // has one entry there, which an end free in both directions never takes, while the next region
  // holds the whole link. The point's first end alone names the region it is searched in, so a point
  // whose first end lies on such a link would be refused though its other ends route; and a point
  // in a sliver of a unit at the data's edge keeps there only the ends whose links stay inside it,
  // which may be a single entry into a dead end (the search then runs out beside roads that join).
  // Only when the search from the point's own region has run out (wideEnds_), a point that its own
  // region enters by one way alone is searched in the region that gives it the most entries (an end
  // free both ways has two), then the one that enters the most of its ends, its own on a tie. Two
  // entries or more keep the point in its own region, and so does every search that finds a route
  // from it: another region's entries are not better for being more (a destination on one carriageway
  // of a divided road has one way in, and the region of the other carriageway's links routes round).
  // The last try (crossingEntries_) searches such a point in the units its ends' links cross into,
  // where a free end takes the entry at the link's far node; such a unit wins a tie with the point's
  // own region, whose searches have run out.
  if (first == 0 && !wideEnds_) return 0;
  uint16_t count = 0;
  PATH_SearchEnd* ends = nullptr;
  PATH_RoutePoint_GetCandLinks(side, point, &count, &ends);
  if (ends == nullptr) count = 0;
  if (count > PATH_POINT_ENDS) count = PATH_POINT_ENDS;
  uint32_t best = first == 0 ? EndsEntered(side, point) : 0;
  if (first == 0 && ((best >> 16) >= 2 || (best & 0xFFFF) >= count)) return 0;
  uint16_t candidates[PATH_POINT_ENDS];
  for (uint16_t k = 0; k < count; ++k)
    candidates[k] =
        crossing ? PATH_EndCrossedUnit(region->Region().ends, ends[k]) : PATH_EndEntryAttribute(ends[k]);
  // A point whose every end lies on a link leaving its region has no entry there but those links'
  // nodes in it, never searched before this try; the point's own region keeps them on a tie (its
  // ends were found there, and the other unit's entry is the links' far end).
  const bool ownCrossing = first != 0 && crossing && LoadEnds(side, point, *region) == 0;
  if (ownCrossing) best = EndsEntered(side, point);
  uint16_t bestAttribute = *attribute, loadedAttribute = *attribute;
  uint16_t tried[PATH_POINT_ENDS];
  uint16_t triedCount = 0;
  tried[triedCount++] = *attribute;
  for (uint16_t k = 0; k < count; ++k) {
    const uint16_t a = candidates[k];
    bool seen = a == PATH_NO_NET_ATTRIBUTE;
    for (uint16_t j = 0; j < triedCount && !seen; ++j) seen = tried[j] == a;
    if (seen || triedCount >= PATH_POINT_ENDS) continue;
    tried[triedCount++] = a;
    if (region->Load(regionKind, levelIndex_, a) != 0) continue;
    loadedAttribute = a;
    if (LoadEnds(side, point, *region) != 0) continue;
    const uint32_t entered = EndsEntered(side, point);
    if (entered < best || (entered == best && (!crossing || ownCrossing))) continue;
    best = entered;
    bestAttribute = a;
  }
  if (best == 0) {
    region->Release();
    return first;
  }
  // The region chosen is loaded again where a later one was tried after it: the end tables are
  // the last loaded region's.
  if (loadedAttribute != bestAttribute || !region->Loaded()) {
    if (region->Load(regionKind, levelIndex_, bestAttribute) != 0) return PATH_ERR_SECTION_NO_ENTRY;
    const AL_Status again = LoadEnds(side, point, *region);
    if (again != 0) return again;
  }
  if (bestAttribute != *attribute) {
    *attribute = bestAttribute;
    if (PATH_RoutePointState* state = PATH_RoutePoint_GetRecord(point)) state->netAttribute = bestAttribute;
  }
  return 0;
}

AL_Status PATH_BiSectionSearch::SetupEnds(uint16_t section, uint16_t regionKind, uint16_t startAttribute,
                                          uint16_t goalAttribute) {
  std::memset(tables_, 0, sizeof tables_);
  for (auto& pair : pairs_) pair[0] = pair[1] = PATH_NO_NET_ATTRIBUTE;
  std::memset(recordCounts_, 0, sizeof recordCounts_);
  levelsUsed_[0] = levelsUsed_[1] = 0;
  levelIndex_ = 0;
  if (step_ != nullptr && step_->levelProc != nullptr) step_->levelProc->ResetSlots();
  ClearTried();
  if (startAttribute == PATH_NO_NET_ATTRIBUTE || goalAttribute == PATH_NO_NET_ATTRIBUTE)
    return PATH_ERR_SECTION_NO_ENTRY;
  PATH_RegionSide start;
  AL_Status code = LoadPointEnds(0, section, regionKind, &startAttribute, &start);
  if (code != 0) return code;
  pairs_[levelIndex_][0] = startAttribute;
  PATH_RegionSide goal;
  code = LoadPointEnds(1, static_cast<uint16_t>(section + 1), regionKind, &goalAttribute, &goal);
  if (code != 0) return code;
  pairs_[levelIndex_][1] = goalAttribute;
  levelIndex_ = goal.LevelCount();
  return 0;
}

int PATH_BiSectionSearch::MapResult(AL_Status code) {
  switch (code) {
    case 0: return 0;
    case PATH_SEARCH_RETRY_FIRST: return 1;
    case PATH_SEARCH_RETRY_UNTRIED: return 2;
    case PATH_SEARCH_RETRY_RELOAD: return 3;
    default: return 4;
  }
}

bool PATH_BiSectionSearch::PickStart(uint16_t side, int mode, uint16_t* id) {
  const uint16_t s = side & 1;
  if (triedCount_[s] >= 8 || extraction_[s] == nullptr) return false;
  const PATH_EndTable& buffer = *reinterpret_cast<const PATH_EndTable*>(extraction_[s]);
  const uint16_t n = PATH_EndTable_Count(buffer);
  if (n == 0) return false;
  int pick = -1;
  if (mode == 1 || mode == 3) {
    pick = 0;
  } else {
    for (uint16_t k = 0; k < n && pick < 0; ++k) {
      bool seen = false;
      for (uint16_t j = 0; j < triedCount_[s]; ++j) seen = seen || tried_[s][j] == buffer.records[k].blockNo;
      if (!seen) pick = k;
    }
  }
  if (pick < 0) return false;
  *id = buffer.records[pick].blockNo;
  tried_[s][triedCount_[s]++] = *id;
  return true;
}

void PATH_BiSectionSearch::PrepareSide(uint16_t section, uint16_t side, int mode) {
  const uint16_t s = side & 1;
  if (mode == 0) {
    step_->planning.repeat = 0;
    return;
  }
  uint16_t id = 0;
  if (!PickStart(s, mode, &id)) return;  // searched again as it stands
  if (mode == 1 || mode == 2) {
    step_->planning.repeat = 0;
    pairs_[levelIndex_ & 1][s] = id;
    const PATH_EndTable& buffer = *reinterpret_cast<const PATH_EndTable*>(extraction_[s]);
    const uint16_t n = PATH_EndTable_Count(buffer);
    std::memset(&tables_[s], 0, sizeof tables_[s]);
    std::memcpy(&tables_[s], &buffer, sizeof(PATH_RouteHead) + n * sizeof(PATH_RouteHeader));
    tables_[s].head.routeCount = n;
    return;
  }
  step_->planning.repeat = 1;
  PATH_RegionSide& region = Side(levelIndex_, s);
  if (region.Load(2, levelIndex_, id) != 0) return;
  if (LoadEnds(s, static_cast<uint16_t>(section + s), region) != 0) return;
  pairs_[levelIndex_ & 1][s] = id;
}

void PATH_BiSectionSearch::StoreSideResult(uint16_t side, const uint8_t* workArea) {
  const uint16_t s = side & 1;
  const PATH_EndTable& found = *reinterpret_cast<const PATH_EndTable*>(workArea);
  const uint16_t n = PATH_EndTable_Count(found);
  const PATH_EndTable parents = tables_[s];
  const uint16_t parentCount = PATH_EndTable_Count(parents);
  PATH_EndTable& t = tables_[s];
  std::memset(&t, 0, sizeof t);
  std::memcpy(&t, &found, sizeof(PATH_RouteHead) + n * sizeof(PATH_RouteHeader));
  t.head.routeCount = n;
  const PATH_ResultBuffer* view = views_[s];
  for (uint16_t k = 0; k < n; ++k) {
    PATH_RouteHeader& r = t.records[k];
    const uint16_t p = r.startRecord;
    if (p >= parentCount) continue;
    const PATH_RouteHeader& parent = parents.records[p];
    // The sums of the records this one continues, then the parcel-section result its search end came
    // from.
    r.linkCount = static_cast<uint16_t>(r.linkCount + parent.linkCount);
    r.parcelCount = static_cast<uint16_t>(r.parcelCount + parent.parcelCount);
    r.idCount = static_cast<uint16_t>(r.idCount + parent.idCount);
    const uint16_t section = RecordSectionIndex(parent);
    if (view == nullptr || section == kNoSection || parent.level > levelIndex_) continue;
    const uint8_t* items = nullptr;
    uint16_t c = 0;
    if (view->GetSectionLinks(section, &items, &c)) r.linkCount = static_cast<uint16_t>(r.linkCount + c);
    if (view->GetSectionParcels(section, &items, &c)) r.parcelCount = static_cast<uint16_t>(r.parcelCount + c);
    if (view->GetSectionIds(section, &items, &c)) r.idCount = static_cast<uint16_t>(r.idCount + c);
  }
}

void PATH_BiSectionSearch::StampRecords(uint16_t side) {
  const uint16_t s = side & 1;
  PATH_EndTable& t = tables_[s];
  const uint16_t n = PATH_EndTable_Count(t);
  const uint16_t count = Side(levelIndex_, s).Count();
  for (uint16_t k = 0; k < n; ++k) {
    t.records[k].blockNo = count;
    t.records[k].level = static_cast<uint16_t>(levelIndex_ + 1);
  }
  recordCounts_[levelIndex_ & 1][s] = n;
  levelsUsed_[s] = static_cast<uint16_t>(levelIndex_ + 1);
  // The search reached the region's parent: the side goes on from there at the next level.
  if (levelIndex_ == 0) pairs_[1][s] = count;
}

void PATH_BiSectionSearch::SetupStep(uint16_t section, uint16_t side, uint32_t limitWord, uint8_t* area,
                                     uint32_t size) {
  PATH_SearchStep& st = *step_;
  st.ends.startOneSided = reinterpret_cast<const PATH_EndRecordList*>(extraction_[0]);
  st.ends.endOneSided = reinterpret_cast<const PATH_EndRecordList*>(extraction_[1]);
  // The same buffers are the ends' stored end sets: a one-sided search keeps its access routes there
  // and the join adds them to both ends of its routes.
  st.ends.endSets[0] = reinterpret_cast<PATH_EndRouteSet*>(extraction_[0]);
  st.ends.endSets[1] = reinterpret_cast<PATH_EndRouteSet*>(extraction_[1]);
  st.planning.continuation = section != 0 && side == 0 ? 1 : 0;
  st.setting.side = side == 1 ? 1 : 0;
  GEO_Pair a{}, b{};
  PATH_RoutePoint_GetCoord(&a, section);
  PATH_RoutePoint_GetCoord(&b, section + 1u);
  uint32_t straight = 0;
  GEO_Distance(a, b, &straight);
  PATH_RouteLinkFlags(side, straight, sectionFlags_);  // its answer only says whether anything was marked
  if (st.levelProc != nullptr) {
    const uint16_t limit = static_cast<uint16_t>(limitWord);
    if (st.levelProc->Process(limit) != 0) {
      st.levelProc->ResetSlots();
      st.levelProc->Process(limit);
    }
  }
  st.planning.workArea = area;
  st.planning.workAreaSize = size;
  st.ends.output = area;
  st.ends.stage = 0;
  if (st.planning.heap == nullptr) st.planning.heap = heap_;
  PATH_SectionList::Table().levelCount = 2;
  st.ends.pass = levelIndex_;
  const PATH_EndTable& first = tables_[side == 1 ? 1 : 0];
  const PATH_EndTable& second = tables_[side == 1 ? 0 : 1];
  st.ends.startRecords = reinterpret_cast<const PATH_EndRecordList*>(&first);
  st.ends.endRecords = reinterpret_cast<const PATH_EndRecordList*>(&second);
}

AL_Status PATH_BiSectionSearch::RunEnds(uint16_t section, uint32_t limitWord, uint8_t* const* areas, bool* ready) {
  *ready = false;
  PATH_SectionList::Clear();
  const uint16_t level = levelIndex_ & 1;
  PATH_RegionSide& start = Side(level, 0);
  PATH_RegionSide& goal = Side(level, 1);
  if (start.Load(2, level, pairs_[level][0]) != 0 || goal.Load(2, level, pairs_[level][1]) != 0)
    return PATH_ERR_SECTION_NO_ENTRY;
  int32_t boxA[4] = {}, boxB[4] = {};
  bool meet = pairs_[level][0] == pairs_[level][1];
  if (!meet && start.Region().data.GetSelectedCorners(boxA, boxA + 2) &&
      goal.Region().data.GetSelectedCorners(boxB, boxB + 2))
    meet = PATH_ComparePointPairs(level, boxA, boxB) != 0;
  const bool first = firstPhaseCall_;
  firstPhaseCall_ = false;
  if (meet && first) {
    *ready = true;
    return 0;
  }
  AL_Status code = 0;
  PATH_SectionList list;
  for (uint16_t s = 0; s < 2; ++s) {
    int mode = 0;
    for (int tries = 0; tries < 9;) {
      PrepareSide(section, s, mode);
      // A retry from another start id searches that id's region (mode 3 has loaded it already).
      PATH_RegionSide& region = Side(level, s);
      if (region.Load(2, level, pairs_[level][s]) != 0) return PATH_ERR_SECTION_NO_ENTRY;
      list.Append(region.Region().data, s == 0 ? 1 : 2);
      SetupStep(section, s, limitWord, areas[PATH_SECTION_JOIN_PARTS + s], PATH_SECTION_SIDE_AREA_SIZE);
      code = PATH_SearchStep_Run1(step_);
      ++tries;
      mode = MapResult(code);
      if (mode == 4) return code;
      if (mode == 0) {
        StoreSideResult(s, areas[PATH_SECTION_JOIN_PARTS + s]);
        StampRecords(s);
        break;
      }
    }
  }
  *ready = meet;
  return code;
}

AL_Status PATH_BiSectionSearch::RunJoin(uint16_t section, uint32_t limitWord, uint8_t* const* areas) {
  PATH_SectionList::Clear();
  PATH_SectionList list;
  bool any = false, lastPair = false;
  for (uint16_t level = levelIndex_; level <= 1; ++level) {
    PATH_RegionSide& start = Side(level, 0);
    PATH_RegionSide& goal = Side(level, 1);
    if (start.Load(2, level, pairs_[level][0]) != 0 || goal.Load(2, level, pairs_[level][1]) != 0) {
      if (!any) return PATH_ERR_SECTION_NO_ENTRY;
      break;  // the levels loaded so far are searched
    }
    if (pairs_[level][0] == pairs_[level][1]) {
      list.Append(start.Region().data, 3);
      lastPair = false;
    } else {
      lastPair = list.AppendPair(start.Region().data, goal.Region().data) != 0;
    }
    if (level == 0) {
      pairs_[1][0] = start.Count();
      pairs_[1][1] = goal.Count();
    }
    any = true;
  }
  PATH_RegionSide& below = Side(1, lastPair ? 1 : 0);
  const bool joinLevel = join_.LoadUp(below) == 0;
  if (joinLevel) {
    list.Append(join_.Region().data, 4);
  } else if (!any) {
    return PATH_ERR_SECTION_NO_REGION;
  }
  SetupStep(section, 2, limitWord, areas[0], PATH_SECTION_JOIN_AREA_SIZE);
  step_->planning.repeat = 0;
  // The join level is the search's top stage: only there does the engine look up the counterparts
  // of the upper level's nodes on the join unit (by their links' identifiers, their own records
  // naming no level above). Without it the stage stays 0 and the search keeps to the levels below.
  if (joinLevel) step_->ends.stage = PATH_JOIN_STAGE;
  return PATH_SearchStep_Run2(step_);
}

AL_Status PATH_BiSectionSearch::Run(uint16_t section, uint32_t limitWord, uint8_t* const* areas) {
  if (step_ == nullptr || areas == nullptr) return PATH_ERR_SECTION_INIT;
  firstPhaseCall_ = true;
  AL_Status code = 0;
  for (int attempt = 1; attempt <= 9; ++attempt) {
    while (levelIndex_ < 1) {
      bool ready = false;
      code = RunEnds(section, limitWord, areas, &ready);
      if (code != 0) return code;
      if (ready) break;
      ClearTried();
      ++levelIndex_;
    }
    code = RunJoin(section, limitWord, areas);
    if (code != PATH_SEARCH_JOIN_AGAIN) return code;
    if (levelIndex_ > 0 || attempt == 9) return code;
  }
  return code;
}

// ---- Section search object ----

PATH_SectionSearch::~PATH_SectionSearch() {
  if (heap_ != nullptr && work_ != nullptr) heap_->Free(work_);
}

void PATH_SectionSearch::CarveWork() {
  uint8_t* p = work_ + PATH_SECTION_HEAD_SIZE;
  uint8_t* side0 = p;
  uint8_t* side1 = p + PATH_SECTION_SIDE_AREA_SIZE;
  p += 2 * PATH_SECTION_SIDE_AREA_SIZE;
  for (uint32_t i = 0; i < PATH_SECTION_JOIN_PARTS; ++i) areas_[i] = p + i * PATH_SECTION_JOIN_PART_SIZE;
  areas_[PATH_SECTION_JOIN_PARTS] = side0;
  areas_[PATH_SECTION_JOIN_PARTS + 1] = side1;
}

AL_Status PATH_SectionSearch::Init(PATH_HeapRef* heap, PATH_SearchStep* step, uint8_t* abortFlag) {
  if (heap == nullptr || step == nullptr || abortFlag == nullptr) return PATH_ERR_SECTION_INIT;
  if (heap_ != nullptr && work_ != nullptr) heap_->Free(work_);
  work_ = nullptr;
  heap_ = heap;
  step_ = step;
  void* block = nullptr;
  if (!heap->Alloc(&block, PATH_SECTION_WORK_SIZE)) return PATH_ERR_SECTION_HEAP;
  work_ = static_cast<uint8_t*>(block);
  CarveWork();
  return driver_.Init(heap, step, abortFlag);
}

void PATH_SectionSearch::SetSectionValues(const PATH_SearchInput* input, uint32_t limitWord, uint32_t currentRoute,
                                          PATH_ResultBuffer* const* resultViews) {
  input_ = input;
  limitWord_ = limitWord;
  currentRoute_ = currentRoute;
  resultViews_ = resultViews;
}

uint32_t PATH_SectionSearch::PointValue(uint32_t p) const {
  if (p == 0 || p >= PATH_MAX_ROUTE_POINTS || input_ == nullptr) return 0;
  const uint8_t* request = reinterpret_cast<const uint8_t*>(&input_->request);
  return PATH_Le32(request + PATH_SearchRequest::kTollLimit + 4 * p);
}

AL_Status PATH_SearchSection(PATH_SectionSearch* search, uint16_t section) {
  if (search == nullptr) return PATH_ERR_SECTION_INIT;
  search->status_ = PATH_SectionSearch::kFound;
  if (section + 1u >= PATH_MAX_ROUTE_POINTS) return PATH_ERR_SECTION_INIT;
  PATH_BiSectionSearch& d = search->driver_;
  d.SetSectionValues(search->PointValue(section), search->PointValue(section + 1u), search->currentRoute_,
                     search->resultViews_);
  const PATH_RoutePointState* a = PATH_RoutePoint_GetRecord(section);
  const PATH_RoutePointState* b = PATH_RoutePoint_GetRecord(section + 1u);
  if (a == nullptr || b == nullptr) return PATH_ERR_SECTION_NO_ENTRY;
  AL_Status code = d.SetupEnds(section, 2, a->netAttribute, b->netAttribute);
  if (code != 0 && !EndsGaveNoEntry(code)) {
    d.ReleaseRegions();
    return code;
  }
  if (code == 0) code = d.Run(section, search->limitWord_, search->areas_);
  d.ReleaseRegions();
  if (code == PATH_EXTRACT_NO_GOALS || code == 0x2100 || EndsGaveNoEntry(code)) {
    // The trees ran out (0x2100: from a single end record): a point entered by one way alone may
    // route from the region of its other ends (a sliver of a unit at the data's edge keeps only the
    // ends whose links stay inside it); failing that, its free ends on links that cross into another
    // unit take the one entry their unit has (a main-roads search from the sliver kept only such an
    // end and one into a dead end). A point whose every end lies on such a link has no entry in its
    // own region at first (an expressway node on the unit's edge) and is searched the same way. The
    // refusal stays the first search's when neither finds a route.
    const AL_Status refused = code;
    auto routed = [](AL_Status c) {
      return c == 0 || c == PATH_SEARCH_NO_ROUTE_B || c == PATH_SEARCH_NO_ROUTE_C;
    };
    for (int retry = 0; retry < 2 && !routed(code); ++retry) {
      d.SetWideEnds(true);
      d.SetCrossingEntries(retry == 1);
      code = d.SetupEnds(section, 2, a->netAttribute, b->netAttribute);
      if (code == 0) code = d.Run(section, search->limitWord_, search->areas_);
      d.SetWideEnds(false);
      d.SetCrossingEntries(false);
      d.ReleaseRegions();
    }
    if (!routed(code)) code = refused;
  }
  if (code == PATH_SEARCH_NO_ROUTE_B) {
    search->status_ = PATH_SectionSearch::kReported200B;
    return 0;
  }
  if (code == PATH_SEARCH_NO_ROUTE_C) {
    search->status_ = PATH_SectionSearch::kReported200C;
    return 0;
  }
  return code;
}
