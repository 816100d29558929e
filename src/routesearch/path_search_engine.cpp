// The engine side of route planning's search interface.
#include "routesearch/path_search_engine.h"

#include <new>

#include "routeplan/path_end_links.h"

#include "routesearch/path_engine_frame.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_link_cost.h"
#include "routesearch/path_parcel_engine.h"
#include "routesearch/path_parcel_search.h"
#include "routesearch/path_regulation.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_driver.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_searcher.h"
#include "routesearch/path_section_result.h"

// Allocation does not throw, so running out of memory gives null just as an unknown kind does, and
// the caller has to test for it. The pointer comes back untyped: the kind passed here must be
// remembered for DeleteMember.
void* PATH_Engine::NewMember(Member member) {
  switch (member) {
    case kDriver: return new (std::nothrow) PATH_SearchDriver();
    case kLabels: return new (std::nothrow) PATH_LinkLabelTable();
    case kNetwork: return new (std::nothrow) PATH_RoadNetwork();
    case kLevelProc: return new (std::nothrow) PATH_LevelProc();
    case kRegulation: return new (std::nothrow) PATH_RegulationInfo();
    case kNetLinkCost: return new (std::nothrow) PATH_NetLinkCost();
    case kParcelCtrl: return new (std::nothrow) PATH_SearchCtrl();
  }
  return nullptr;
}

// The kind alone decides which destructor runs, so it must be the one the object was created with.
// A null object is harmless, since deleting null does nothing; a kind without a case leaves the
// object undeleted.
void PATH_Engine::DeleteMember(Member member, void* object) {
  switch (member) {
    case kDriver: delete static_cast<PATH_SearchDriver*>(object); break;
    case kLabels: delete static_cast<PATH_LinkLabelTable*>(object); break;
    case kNetwork: delete static_cast<PATH_RoadNetwork*>(object); break;
    case kLevelProc: delete static_cast<PATH_LevelProc*>(object); break;
    case kRegulation: delete static_cast<PATH_RegulationInfo*>(object); break;
    case kNetLinkCost: delete static_cast<PATH_NetLinkCost*>(object); break;
    case kParcelCtrl: delete static_cast<PATH_SearchCtrl*>(object); break;
  }
}

// The tests run left to right, so a missing step or driver gives 0 before Init is reached. The
// driver creates its searcher and policy there, which is why this must succeed before GiveSearcher
// has anything to bind.
uint8_t PATH_Engine::InitDriver(PATH_SearchStep* step) {
  return step && step->driver && step->driver->Init(step) ? 1 : 0;
}

uint8_t PATH_Engine::InitParcelCtrl(PATH_SearchStep* step) {
  if (!step || !step->parcelCtrl) return 0;
  // Works on a copy: the finder, when there is one, gets to fill it in, while arena_ stays as it
  // was installed.
  PATH_ParcelArena arena = arena_;
  if (finder_ != nullptr) finder_->GetArena(&arena);
  // The run's request and settings are route planning's per-run records, taken at each run.
  return static_cast<uint8_t>(step->parcelCtrl->Init(step, step->planning.parcelSettings, step->planning.parcelRequest,
                                                     &zone_, finder_, arena));
}

// Hands one member the step's records and its sibling members as they stand at this call. A member
// that was not created is skipped silently, so the caller gets no sign that nothing was bound.
void PATH_Engine::BindMember(Member member, PATH_SearchStep* step) {
  if (!step) return;
  PATH_SearchDriver* d = step->driver;
  switch (member) {
    case kNetwork:
      // The policy is created by the driver's Init, so binding the network before InitDriver
      // passes a null policy. The end-point table is part of the driver object itself and is there
      // as soon as the driver is.
      if (step->network)
        step->network->Init(&step->conditions, step->labels, &step->sections, &step->flagMap, d ? d->policy : nullptr,
                            d ? d->positions : nullptr);
      break;
    case kLabels:
      if (step->labels) {
        // Null and zero are what the label table is given if the call below supplies no area.
        uint8_t* area = nullptr;
        uint32_t size = 0;
        PATH_GetStaticWorkArea(&area, &size);
        step->labels->Init(step->network, &step->conditions, &step->sections);
        step->labels->AttachArea(area, size);
      }
      break;
    case kRegulation:
      if (step->regulation) step->regulation->Init(step);
      break;
    case kLevelProc:
      if (step->levelProc) {
        // The per-link words live behind the label tables in the static area; without it the
        // processor binds no words, and every search runs without regulation or traffic marks.
        uint8_t* area = nullptr;
        uint32_t size = 0;
        // This is the same area the label table is attached to, so the two must agree on where the
        // tables end and the words begin.
        PATH_GetStaticWorkArea(&area, &size);
        step->levelProc->Init(step);
        // Attached after Init, in the same order as for the label table.
        step->levelProc->AttachStaticArea(area, size);
      }
      break;
    case kNetLinkCost:
      if (step->netLinkCost)
        step->netLinkCost->Init(step->network, &step->conditions, &step->sections, &step->setting, step->levelProc,
                                &step->transitionSwitch);
      break;
    default:
      break;
  }
}

void PATH_Engine::GiveSearcher(PATH_SearchStep* step) {
  // The members exist now: the driver's searcher and policy take their final bindings.
  PATH_SearchDriver* d = step ? step->driver : nullptr;
  // Without a successful InitDriver there is no searcher or policy, and the whole binding is
  // skipped, the start links included.
  if (!d || !d->searcher || !d->policy) return;
  // The casts are unchecked: the driver must have created exactly these implementation classes,
  // otherwise the Init calls work on the wrong type.
  static_cast<PATH_SearcherImpl*>(d->searcher)->Init(d);
  static_cast<PATH_SearchPolicyImpl*>(d->policy)->Init(d);
  PATH_BindStartLinks(d->startLinks, d);
  // A null builder does not overwrite one the extractor already holds.
  if (entries_ != nullptr) d->extractor.entryBuilder = entries_;
}

PATH_RouteEngine* PATH_Engine::NewEngine(EngineKind kind) { return PATH_NewRouteCalc(kind); }

// Driver and searcher each keep a pointer to the same block, so both are set here together. The
// searcher is skipped if it does not exist yet; call this after InitDriver, and again whenever the
// block moves.
void PATH_Engine::TakeSearchMemory(PATH_SearchStep* step, void* memory) {
  if (!step || !step->driver) return;
  step->driver->trees = static_cast<uint8_t*>(memory);
  if (step->driver->searcher) step->driver->searcher->area = static_cast<uint8_t*>(memory);
}

int32_t PATH_Engine::RunSearch(PATH_SearchStep* step, uint32_t, uint16_t* resultPosition) {
  // On this early return neither resultPosition nor the step's routes-found word is written, so
  // they keep their former values.
  if (!step || !step->driver || !step->driver->searcher) return PATH_SEARCH_INCONSISTENT;
  PATH_Searcher* s = step->driver->searcher;
  // Index 0 holds the start side and index 1 the end side. The policy picks its list by the side
  // of the tree it is pricing, so its pair must match the searcher's.
  s->endRecords[0] = step->ends.startRecords;
  s->endRecords[1] = step->ends.endRecords;
  if (step->driver->policy) {
    step->driver->policy->endRecords[0] = step->ends.startRecords;
    step->driver->policy->endRecords[1] = step->ends.endRecords;
  }
  int16_t count = 0;
  const int32_t code = step->driver->RunSearch(step->ends.output, &count);
  // A negative count becomes 0 before the unsigned cast, where -1 would otherwise read as 65535.
  // The count is stored whatever the result code is, so the caller must look at both.
  step->ends.routesFound = static_cast<uint16_t>(count < 0 ? 0 : count);
  if (resultPosition) *resultPosition = step->ends.routesFound;
  return code;
}

// The condition arrives as the driver's kind and the offset as its flag.
void PATH_Engine::SetSearchLimits(PATH_SearchStep* step, uint32_t condition, uint32_t distance, uint32_t offset) {
  if (step && step->driver) step->driver->SetSearchLimits(condition, distance, offset);
}

void PATH_Engine::SetParcelCondition(PATH_SearchStep* step, uint32_t condition) {
  if (step && step->parcelCtrl) step->parcelCtrl->searchWord = condition;
}

// Route planning keeps both values in its step; the parcel-road search has no reader of them.
void PATH_Engine::SetSectionValue(PATH_SearchStep*, uint32_t) {}
void PATH_Engine::SetEndWord(PATH_SearchStep*, uint32_t) {}

void PATH_Engine::ClearPointHistory(PATH_SearchStep* step) {
  PATH_ParcelSearchEngine* e = step ? step->parcelEngine : nullptr;
  if (!e) return;
  e->ClearRememberedParcels();
}

// Refreshes the control and its engine from the step's planning records, runs the search and
// reports the two section candidates.
int32_t PATH_Engine::RunParcelSearch(PATH_SearchStep* step, uint32_t out[2]) {
  if (!step || !step->parcelCtrl) return PATH_PS_ENGINE;
  PATH_SearchCtrl* ctrl = step->parcelCtrl;
  PATH_StepPlanning& p = step->planning;
  // The run's request and settings are route planning's per-run records; the engine keeps its
  // remembered parcels between runs (route planning clears them through ClearPointHistory).
  ctrl->settings = p.parcelSettings;
  ctrl->request = p.parcelRequest;
  // The engine holds its own settings and request beside those of the control. Both sets have to
  // change together, or the engine would search with the previous run's values.
  if (PATH_ParcelSearchEngine* e = ctrl->engine) {
    e->settings = p.parcelSettings;
    e->request = p.parcelRequest;
    if (e->evaluator) e->evaluator->params = step->ends.costParam;
  }
  // The result buffer has to be in place before the run starts.
  ctrl->SetResultBuffer(p.resultView);
  const int32_t code = ctrl->RunParcelSearch();
  // A direct result (the run's ends joined inside the parcel roads) settles the section alone.
  p.parcelSettled = code == 0 && ctrl->runKind == 1 ? 1 : 0;
  // The candidates are handed out even when the run returns an error code, so test the code before
  // using them.
  if (out) {
    out[0] = ctrl->sectionStartCandidate;
    out[1] = ctrl->sectionGoalCandidate;
  }
  return code;
}

uint16_t PATH_Engine::CollectEndLinks(PATH_SearchStep*, const PATH_Coord& at) {
  // Emptying the table first keeps links of an earlier coordinate from surviving a failed
  // collection. The result stays readable through EndLinks() until the next call.
  endLinks_ = PATH_EndLinkTable();
  // Ids are filled in only when the collection reports something; otherwise the count returned is
  // 0.
  if (PATH_CollectEndLinks(at.x, at.y, 0, &endLinks_) == 0) return 0;
  PATH_FillEndLinkIds(&endLinks_);
  return static_cast<uint16_t>(endLinks_.count < 0 ? 0 : endLinks_.count);
}

// The instance is built on the first call and lives until the program ends, so callers must not
// delete it.
PATH_Engine* PATH_EngineInstance() {
  static PATH_Engine engine;
  return &engine;
}

// Replaces whatever engine is installed, unlike the overload below, which respects one already
// there.
void PATH_InstallEngine() { PATH_SearchEngine = PATH_EngineInstance(); }

void PATH_InstallEngine(PATH_LinkEntryBuilder* entries, PATH_NetParcelFinder* parcels) {
  PATH_Engine* engine = PATH_EngineInstance();
  // The builder is replaced on each call, even by null, while the parcel finder below is taken
  // only if none is set yet.
  engine->SetLinkEntries(entries);
  if (engine->ParcelFinder() == nullptr && parcels != nullptr) {
    PATH_ParcelArena arena;
    parcels->GetArena(&arena);
    engine->SetParcelSource(parcels, arena);
  }
  if (PATH_SearchEngine == nullptr) PATH_InstallEngine();
}
