// The search driver: conditions, network blocks, the searcher's preparation and the result codes of
// one network search.
#include "routesearch/path_search_driver.h"

#include <new>

#include "routesearch/path_conditions.h"
#include "routesearch/path_engine_frame.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_regulation.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_search_tree.h"
#include "routesearch/path_searcher.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"
#include "routesearch/path_start_links.h"

namespace {
// The island window of the start and end positions (1/256 arc-second): more than 122 and less than
// 130 degrees east, more than 22 and less than 30 degrees north.
constexpr int32_t kIslandWest = 112435201, kIslandEast = 119808000;
// One degree is 3600 * 256 = 921,600 units, so 22 degrees is 20,275,200; the extra 1 lets the >=
// test leave out exactly 22 degrees.
constexpr int32_t kIslandSouth = 20275201, kIslandNorth = 27648000;
constexpr uint32_t kStartIsland = 0x80000u, kEndIsland = 0x100000u;

bool InIslandWindow(const PATH_Coord& p) {
  return p.x >= kIslandWest && p.x < kIslandEast && p.y >= kIslandSouth && p.y < kIslandNorth;
}
}  // namespace

PATH_SearchDriver::~PATH_SearchDriver() {
  delete searcher;
  delete policy;
  delete startLinks;
}

// The driver keeps pointers into the step, so the step must outlive their use. On a failed
// allocation those pointers are already set, but none of the new objects is stored.
bool PATH_SearchDriver::Init(PATH_SearchStep* s) {
  if (!s) return false;
  step = s;
  regulation = s->regulation;
  setting = &s->setting;
  ends = &s->ends;
  conditions = &s->conditions;
  labels = s->labels;
  levelProc = s->levelProc;
  sections = &s->sections;
  network = s->network;
  optionBytes = s->optionBytes;
  levelFlags = &s->flagMap;
  startLinkInput = &s->startLink;
  linkCost = s->netLinkCost;
  PATH_SearcherImpl* madeSearcher = new (std::nothrow) PATH_SearcherImpl();
  PATH_SearchPolicyImpl* madePolicy = madeSearcher ? new (std::nothrow) PATH_SearchPolicyImpl() : nullptr;
  PATH_StartLinkCollector* madeCollector = madePolicy ? new (std::nothrow) PATH_StartLinkCollector() : nullptr;
  // Each allocation is tried only after the one before it succeeded, so a null collector stands
  // for a failure of any of the three, and deleting a null pointer does nothing.
  if (!madeCollector) {
    delete madeSearcher;
    delete madePolicy;
    return false;
  }
  searcher = madeSearcher;
  policy = madePolicy;
  startLinks = madeCollector;
  madeSearcher->Init(this);
  madePolicy->Init(this);
  PATH_BindStartLinks(startLinks, this);
  extractor.searcher = searcher;
  extractor.regulation = regulation;
  searcher->extraction = &extractor;
  return true;
}

void PATH_SearchDriver::SetSearchLimits(uint32_t kind, uint32_t distance, uint32_t flag) {
  if (policy) policy->SetLimits(kind, distance, flag);
}

void PATH_SearchDriver::GetDirectResult(uint16_t* levelBits, uint16_t* start, uint16_t* end) const {
  if (levelBits) *levelBits = directLevelBits;
  if (start) *start = static_cast<uint16_t>(directStart);
  if (end) *end = static_cast<uint16_t>(directEnd);
}

uint8_t PATH_SearchDriver::GetOptionByte() const { return optionBytes ? optionBytes[1] : 0; }

void PATH_SearchDriver::SetDestinationFlag(uint8_t value) {
  if (step) step->destinationFlag = value;
}

void PATH_SearchDriver::SetPlanningFlag(uint16_t value) {
  if (step) step->planningFlag = value;
}

uint16_t PATH_SearchDriver::GetMeetLimit() const {
  return conditions && sections ? PATH_GetMeetLimit(*conditions, *sections) : static_cast<uint16_t>(32);
}

// Answers true whenever something needed for the comparison is missing, so that in doubt RunSearch
// binds the sections again.
bool PATH_SearchDriver::SectionsChanged() {
  if (!network || !sections || !conditions) return true;
  for (uint32_t i = 0; i < conditions->sectionCount; ++i) {
    const PATH_SectionEntry* entry = sections->Entry(static_cast<int>(i));
    if (!entry) return true;
    uint16_t tag[2] = {};
    PATH_Net_GetSectionTag(network, tag, i);
    if (tag[0] != entry->level || tag[1] != entry->blockNo) return true;
    // A region loaded again lies elsewhere: the bound views would read the block given back.
    const PATH_NetSectionViews* bound = network->Views(i);
    if (!bound || bound->block.Base() != entry->record || bound->block.Size() != entry->recordSize) return true;
  }
  return false;
}

// Only sets bits, so running it again before a retry does no harm. It needs startPos and endPos
// filled first.
void PATH_SearchDriver::MarkIslandEnds() {
  if (InIslandWindow(startPos)) conditions->flags |= kStartIsland;
  if (InIslandWindow(endPos)) conditions->flags |= kEndIsland;
}

void PATH_SearchDriver::PrepareSearch() {
  searcher->ResetCounters();
  if (conditions->pass == 0 && conditions->reverse == 0) {
    // The section's two end points; later passes keep those of pass 0.
    startPos = setting->sectionStart;
    endPos = setting->sectionEnd;
  }
  settingWord = setting->settingWord;
  MarkIslandEnds();
  const bool atLimit = conditions->stage == static_cast<int32_t>(conditions->stageLimit);
  // Both settings wait for the limit stage of a search that is not one-sided; the detour threshold
  // also needs a route count other than 1.
  if (conditions->routeCount != 1 && conditions->oneSided == 0 && atLimit) searcher->SetDetourThreshold(settingWord);
  if (atLimit && conditions->oneSided == 0) searcher->SetLinkRestriction();
}

bool PATH_SearchDriver::SideOutsideSections() {
  const PATH_EndRecordList* list = setting->side == 0 ? ends->startOneSided : ends->endOneSided;
  if (!list || list->Count() == 0) return false;
  // Each lookup's answer replaces the previous one: the last record decides.
  bool outside = false;
  for (int i = 0; i < list->Count(); ++i) {
    const PATH_RouteHeader* rec = list->Record(i);
    uint16_t section = 0;
    outside = PATH_FindSectionById(*sections, rec->level, rec->blockNo, &section, conditions->sectionCount) ==
              PATH_LABEL_NO_SECTION;
  }
  return outside;
}

// The conditions are built before the block test and PrepareSearch, which read them. Only give
// writes routeCount, so the early returns for a missing part or a failed bind leave it as it was.
int32_t PATH_SearchDriver::RunSearch(uint8_t* output, int16_t* routeCount) {
  if (!step || !searcher || !network || !conditions) return PATH_SEARCH_INCONSISTENT;
  SetDestinationFlag(1);
  SetPlanningFlag(0);
  PATH_BuildConditions(*step, conditions);
  searcher->area = trees;
  // A copy taken before PrepareSearch can add the island bits; the tests after the search read
  // conditions->flags again and so see bits set since.
  const uint32_t flags = conditions->flags;
  // Bound blocks are reused only for a repeated search below stage 2 that is neither one-sided nor
  // has the exit mask flag. SectionsChanged stands last, so its section by section comparison runs
  // only when all else allows reuse.
  const bool keepBlocks = (flags & PATH_COND_REPEATED) && conditions->stage < 2 && conditions->oneSided == 0 &&
                          !(flags & PATH_COND_EXIT_MASK) && !SectionsChanged();
  if (!keepBlocks) {
    const int rc = network->BindSections(setting->departure, static_cast<int16_t>(setting->dayType),
                                         static_cast<int16_t>(setting->categoryMask));
    if (rc != 0) return rc;
    if (regulation) regulation->LoadAll();
  }
  PrepareSearch();
  network->ResetCache();
  uint32_t count = 0;
  // count is captured by reference, so give reports its value at the moment of return, including
  // what a search wrote through &count.
  auto give = [&](int32_t code) {
    if (routeCount) *routeCount = static_cast<int16_t>(count);
    return code;
  };
  if (ends->mode & PATH_MODE_ONE_SIDED) {
    int32_t r = searcher->SearchOneSided(output, &count);
    if (r == 0) return give(0);
    // Tested before the retry, so with the exit mask flag a side outside the sections ends the
    // search here for any failure code, not only for exhaustion.
    if ((conditions->flags & PATH_COND_EXIT_MASK) && SideOutsideSections()) {
      if (conditions->reverse == 1) SetPlanningFlag(1);
      return give(PATH_DRIVER_SIDE_OUTSIDE);
    }
    // The flag is tested here and set before the second run, so a call retries at most once, and a
    // search that already carries the flag gets no retry.
    if (r == PATH_SEARCH_EXHAUSTED && !(conditions->flags & PATH_COND_RETRY)) {
      // Let the search leave the section set at level nodes.
      conditions->flags |= PATH_COND_RETRY;
      PrepareSearch();
      r = searcher->SearchOneSided(output, &count);
      if (r == 0) {
        if (conditions->reverse == 1) SetPlanningFlag(1);
        return give(PATH_DRIVER_RETRIED);
      }
      return give(r);
    }
    return give(r);
  }
  int32_t r = searcher->SearchBidirectional(output, &count);
  if (r == 0) return give(0);
  // These two outcomes are reported without routes, so any count the search left is cleared.
  if (r == PATH_DIRECT_ON_LINK || r == PATH_DIRECT_AT_NODE) {
    count = 0;
    return give(r);
  }
  // Reached only with a nonzero result. With the direct flag set, any failure code left over goes
  // this way too, and the code from FinishDirect replaces it.
  if (r == PATH_DIRECT_COMPLEX || (conditions->flags & PATH_COND_DIRECT)) {
    r = FinishDirect(PATH_Tree(trees, 0), output, &count);
    return give(r);
  }
  return give(r);
}
