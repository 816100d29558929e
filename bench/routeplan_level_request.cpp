// Route requests on the drawn map whose roads cross three level-0 units
// (tools/routecheck/fixtures/levels.map), by route planning's route control: a far one (24 km along
// the national road, climbing to the upper level for its middle) and a near one (4.5 km, inside one
// unit). The far request's time against the near one's shows what the levels keep the search to.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "mapdata/kwi_dataservice.h"
#include "mapwriter/kwi_mapset.h"
#include "maptext/maptext.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "routeplan/tests/sample_request.h"
#include "wincompat/testing/temp_device.h"

namespace {

const MapText& LevelsMap() {
  static MapText map = [] {
    MapText m;
    std::string error;
    MapText_ParseFile(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/levels.map", &m, &error);
    return m;
  }();
  return map;
}

// The middle of the road between two neighbouring nodes of the map.
GEO_Pair Between(const char* a, const char* b) {
  const MapPoint& p = LevelsMap().nodes.at(static_cast<size_t>(LevelsMap().FindNode(a))).pos;
  const MapPoint& q = LevelsMap().nodes.at(static_cast<size_t>(LevelsMap().FindNode(b))).pos;
  return GEO_Pair{(p.lon + q.lon) / 2, (p.lat + q.lat) / 2};
}

// state.range(0): 1 the far request, 0 the near one.
void BM_LevelsFixtureRequest(benchmark::State& state) {
  KWW_DeviceSet set;
  std::string error;
  if (LevelsMap().nodes.empty() || !KWW_BuildMapDataSet(LevelsMap(), &set, &error)) {
    state.SkipWithError("the fixture's map data set could not be made");
    return;
  }
  TempDeviceRoot device;
  for (const auto& [name, bytes] : set.files) device.Write(name, bytes);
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
  PATH_SearchRequest request = TwoPointRequest(Between("b", "c"), state.range(0) ? Between("r", "s") : Between("e", "f"));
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
BENCHMARK(BM_LevelsFixtureRequest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
