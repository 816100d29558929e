// A whole route request on the sample's map data: a start, two via points and a destination,
// searched by route planning's route control over the route search engine (parcel-road searches,
// section assembly, route merge and the route writer) into the work store, as the route facade runs
// it.
#include <benchmark/benchmark.h>

#include <cstring>

#include "mapdata/kwi_dataservice.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "routeplan/tests/sample_map_set.h"
#include "routeplan/tests/sample_request.h"
#include "wincompat/testing/temp_device.h"

namespace {

void BM_SampleRouteRequest(benchmark::State& state) {
  TempDeviceRoot device;
  for (const auto& [name, bytes] : SampleDeviceSet().files) device.Write(name, bytes);
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  AL_MemorySystem_Start();
  KWI_DataService* data = KWI_DataService::Instance();
  if (data == nullptr) {
    state.SkipWithError("no map-data service");
    return;
  }
  data->Start();
  SampleRouteRig rig;
  if (!rig.Start()) {
    state.SkipWithError("route planning did not start");
    return;
  }
  const PATH_SearchRequest request = SampleRequest();
  PATH_SearchResult result;
  for (auto _ : state) {
    std::memset(&result, 0, sizeof result);
    if (rig.control.Execute(&request, 0, &result) != 0 || result.GetRouteCount() == 0) {
      state.SkipWithError("the request found no route");
      break;
    }
    benchmark::DoNotOptimize(result.bytes);
  }
  rig.Stop();
  KWI_DataService::Destroy();
  AL_FileAccess::GetInstance()->Close();
  AL_MemorySystem_Stop();
}
BENCHMARK(BM_SampleRouteRequest)->Unit(benchmark::kMillisecond);

}  // namespace
