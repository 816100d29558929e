/*
 * Runs one route search from a request to a result code, and later passes a found route on for
 * storing. Execute keeps its own copy of the request, refreshes the vehicle record and lets
 * RunSearch pack both, with the re-route areas and the caller word, into the input of the search.
 * The step, travel-time context and runner come from the virtual factories and live for one run.
 * The work entry, abort flag and position store are used as last set, so they have to be set
 * before Execute.
 */
#include "routeplan/path_control.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/log.h"
#include "platform/path_work_layout.h"
#include "routeplan/loc_position_if.h"
#include "routeplan/path_own_route_parts.h"
#include "routeplan/path_parcel_slots.h"
#include "routeplan/path_search_records.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_store.h"

namespace {
const WCHAR kSource[] = u"PATH_CtrlBase";
}  // namespace

uint32_t PATH_AbortFlag_IsSet(const uint8_t* flag) { return *flag == 1 ? 256u : 0u; }

void PATH_Flag_Clear(uint8_t* flag) { *flag = 0; }

PATH_CtrlBase::PATH_CtrlBase() { request_.Clear(); }

PATH_CtrlBase::~PATH_CtrlBase() = default;

void PATH_CtrlBase::OnStart() { PATH_InstallRoutePlanning(); }

void PATH_CtrlBase::TakeVehiclePosition() {
  if (positionStore_ != nullptr) positionStore_->CopyCurrentPosition(&vehicle_, 1);
}

void PATH_CtrlBase::AttachPositionStore(LOC_PositionIf* store) {
  positionStore_ = store;
  if (store == nullptr) {
    PATH_PointRecord fresh;
    vehicle_.Assign(fresh);
  }
}

void PATH_CtrlBase::SetRerouteAreas(const uint8_t* areaA, const uint8_t* areaB) {
  // The bytes are copied, so the caller's buffer need not outlive the call, but it must hold the
  // full size of the area.
  if (areaA != nullptr) std::memcpy(rerouteA_, areaA, sizeof rerouteA_);
  else std::memset(rerouteA_, 0, sizeof rerouteA_);
  if (areaB != nullptr) std::memcpy(rerouteB_, areaB, sizeof rerouteB_);
  else std::memset(rerouteB_, 0, sizeof rerouteB_);
}

int32_t PATH_CtrlBase::Execute(const PATH_SearchRequest* request, uint32_t callerWord,
                               PATH_SearchResult* result) {
  std::memcpy(&request_, request, sizeof request_);
  callerWord_ = callerWord;
  BeforeExecute();
  TakeVehiclePosition();
  BeforeRun();
  int32_t code = RunSearch(result);
  // RunSearch reports failure through its return code, so the parcel slots are released after a
  // failed run as well.
  AfterRun();
  return code;
}

int32_t PATH_CtrlBase::RunSearch(PATH_SearchResult* result) {
  // The input is large (the request and the vehicle record); it lives for this run only.
  std::unique_ptr<PATH_SearchInput> input(new (std::nothrow) PATH_SearchInput());
  if (input == nullptr) return PATH_ERR_CONTROL;
  std::memcpy(&input->request, &request_, sizeof request_);
  input->vehicle.Assign(vehicle_);
  std::memcpy(input->rerouteA, rerouteA_, sizeof rerouteA_);
  std::memcpy(input->rerouteB, rerouteB_, sizeof rerouteB_);
  input->reserved = reserved_;
  input->callerWord = callerWord_;

  PATH_HeapRef heap;
  PATH_SearchStep* step = NewSearchStep();
  if (step == nullptr) return PATH_ERR_CONTROL;
  PATH_TravelTimeContext* time = NewTravelTime();
  if (time == nullptr) {
    delete step;
    return PATH_ERR_CONTROL;
  }
  // The step borrows the context: RunSearch owns both and deletes each of them itself.
  step->travelTime = time;
  PATH_SearchRunner* runner = NewSearchRunner();
  if (runner == nullptr) {
    delete step;
    delete time;
    return PATH_ERR_CONTROL;
  }
  runner->SetEngineOptions(step->engineOptions);

  int32_t code;
  if (heap.Open(PATH_WORK_HEAP_ID) != 1) {
    code = PATH_ERR_WORK_HEAP;
  } else {
    PATH_WorkStore store(workEntry_);
    store.ClearSlots(request_.GetRoutesWanted());
    if (request_.Has(PATH_START_SPECIFY_MASK)) store.MarkHeader(true);
    code = runner->Init(&heap, workEntry_, step, input.get(), abortFlag_, time);
    // Run needs a runner whose Init returned 0; otherwise Init's code becomes the result of the
    // search.
    if (code == 0) code = runner->Run(result);
    heap.Close();
  }
  // A heap that did not open also ends up here. The runner goes last, so its destructor must not
  // use the step or the context it was given in Init.
  delete step;
  delete time;
  delete runner;
  return code;
}

AL_Status PATH_CtrlBase::CommitRoute(uint16_t routeIndex) {
  PDM_If* pdm = PATH_ServiceTable.get();
  if (pdm != nullptr && pdm->HasRouteEntry(workEntry_)) return pdm->StoreRoute(routeIndex, workEntry_);
  LOG_ReportError(kSource, PATH_CTRL_COMMIT_LINE, PATH_ERR_WORK_STORE_UNKNOWN, AL_NO_OPTION);
  return PATH_ERR_WORK_STORE_UNKNOWN;
}

void PATH_CtrlBase::AfterRun() { PATH_ParcelSlots_ReleaseAll(); }
