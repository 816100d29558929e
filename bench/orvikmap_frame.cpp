// One position fix of a drive along the sample's roads, from the positioning listener's record to
// the composed frame in the map window: the fix matched, the car and the map moved, the engine's
// full redraw, the composition with the parts and the final blit; beside it one full-frame BitBlt
// of the screen in the same run, the guidance panels alone, from scratch and from their layers, and
// the map screen's start to its first frame, on the sample and on the synthetic country. The map
// screen runs headless on device folders made from the map texts by the build's writers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/image_errors.h"
#include "country_bench_map.h"
#include "nmea/nmea_drive.h"
#include "orvikmap/map_screen.h"
#include "orvikmap/tests/support/panel_script.h"
#include "outside/fixtar/gps_record.h"
#include "tilewriter/pmm_writer.h"
#include "wfc/messages.h"
#include "wincompat/host.h"
#include "wincompat/screen.h"

namespace {

namespace fs = std::filesystem;

// The settings, the normal palette and the matching's road shapes of a map text written into a new
// device folder by the build's writers; with tiles, the drawing's map tiles at every level too.
bool WriteDeviceFolder(const fs::path& root, const std::string& map, bool tiles) {
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
  const std::string src = ORVIK_SOURCE_DIR, flash = (root / "My Flash Disk").string();
  std::string make = "'" + src + "/scripts/lib/write-settings' '" + root.string() + "' '" +
                     (bin / "..").string() + "' 2>/dev/null && '" + bin.string() + "/tilewrite' palette '" +
                     src + "/assets/vistrel/normal.txt' '" + flash + "/NORMAL.plx' && mkdir -p '" + flash +
                     "/MAP' && '" + bin.string() + "/prmwrite' '" + map + "' '" + flash + "/ROAD' >/dev/null";
  if (tiles) make += " && '" + bin.string() + "/pmm_tiles' '" + map + "' '" + flash + "/MAP' >/dev/null";
  return std::system(make.c_str()) == 0;
}

fs::path NewDeviceRoot() {
  char folder[] = "/tmp/orvikmap-frame-XXXXXX";
  return mkdtemp(folder) ? fs::path(folder) : fs::path();
}

struct SampleDevice {
  fs::path root;
  std::vector<std::vector<uint8_t>> records;
  bool ok = false;

  SampleDevice() {
    root = NewDeviceRoot();
    const std::string src = ORVIK_SOURCE_DIR, map = src + "/assets/map/sample.map";
    if (root.empty() || !WriteDeviceFolder(root, map, true)) return;
    MapText text;
    std::vector<NmeaPathPoint> path;
    std::vector<NmeaDriveFix> fixes;
    std::string error;
    if (!MapText_ParseFile(map, &text, &error) || !NMEA_PathAlongRoads(text, "n1", 40, &path, &error)) return;
    NMEA_WriteDrive(path, NmeaDriveOptions{}, &fixes);
    for (const NmeaDriveFix& f : fixes) {
      GPS_Fix fix;
      fix.status = f.status;
      fix.date = "2026/01/01";
      fix.time = "09:00:00";
      fix.latitude = f.latitude;
      fix.longitude = f.longitude;
      fix.heading = f.course;
      fix.mode = f.mode;
      std::vector<uint8_t> record(GPS_RECORD_SIZE);
      GPS_EncodeRecord(fix, record.data());
      records.push_back(std::move(record));
    }
    if (records.empty()) return;
    ok = true;
  }
  ~SampleDevice() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

// The synthetic country of the country benches on a device whose last position is its densest town:
// tiles at the levels the country's render bench draws (every level would take minutes to write).
struct CountryDevice {
  fs::path root;
  std::string error;
  bool ok = false;

  CountryDevice() {
    root = NewDeviceRoot();
    MapText map;
    std::string text;
    if (root.empty() || !CountryBenchText(&text, &error) || !MapText_Parse(text, &map, &error)) return;
    const std::string file = (root / "country.map").string();
    std::ofstream(file, std::ios::binary) << text;
    const std::string flash = (root / "My Flash Disk").string();
    error = "the country's device folder could not be written";
    if (!WriteDeviceFolder(root, file, false)) return;
    size_t tiles = 0;
    if (!PmmWriteMapTiles(map, {2, 4, 6}, flash + "/MAP", nullptr, &tiles, &error)) return;
    const MapPoint town = CountryBenchDensestTown(map);
    // The last position as the screen manager stores it: CR LF lines in the device's code page.
    std::ofstream(flash + "/Coordinates.ini", std::ios::binary)
        << "[Ini]\r\nIniLineCount=5\r\n[Map]\r\nLastLongitude=" << town.lon << "\r\nLastLatitude=" << town.lat
        << "\r\n";
    ok = true;
  }
  ~CountryDevice() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

CountryDevice& Country() {
  static CountryDevice device;
  return device;
}

SampleDevice& Sample() {
  static SampleDevice device;
  return device;
}

// The map screen started on the sample device and shown as the screen manager shows the map.
class ShownMap {
 public:
  explicit ShownMap(const fs::path& root = Sample().root) {
    setenv("ORVIK_DISPLAY", "headless", 1);
    setenv("ORVIK_GPS", "none", 1);
    Host_SetDeviceRoot(root.string());
    APP_SetErrorBoxForTest([] {});
    screen_.Create(0, nullptr, u"Orvik", WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr);
    screen_.Init(screen_.GetSafeHwnd(), 480, 272);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Agreed on the caution screen, as a driver does at once: it closes and the map shows.
    CAppContext& context = screen_.GetContext();
    CWnd* caution = screen_.GetScreenManager().GetScreen(4);
    context.m_hScreenWnd = caution ? caution->GetSafeHwnd() : nullptr;
    context.m_nNextScreenId = 1;
    SendMessageW(screen_.GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&context), 0);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    RedrawWindow(screen_.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
  bool MapShown() { return screen_.GetContext().m_bMapShown == 1; }
  ~ShownMap() {
    screen_.Destroy();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    APP_SetErrorBoxForTest(nullptr);
  }
  CMapScreen& Screen() { return screen_; }

 private:
  CMapScreen screen_;
};

void BM_MapFrame(benchmark::State& state) {
  if (!Sample().ok) {
    state.SkipWithError("the sample device folder could not be made (build the writers first)");
    return;
  }
  ShownMap shown;
  CMapScreen& screen = shown.Screen();
  CAppContext& context = screen.GetContext();
  if (state.range(0) >= 1) {
    // Guidance following the car (not started: no guidance step) with the panels of a script.
    context.m_nMapMode = 3;
    context.m_bFollowCar = 1;
    const LONG lon = GPS_GetLe32(Sample().records[0].data(), GPS_OFF_LONGITUDE);
    const LONG lat = GPS_GetLe32(Sample().records[0].data(), GPS_OFF_LATITUDE);
    maptest::PlayPanelScript(screen.GetInducement(), state.range(0) == 1
                                                         ? maptest::NormalRoadScriptAt(lon, lat)
                                                         : maptest::HighwayScriptAt(lon, lat));
  }
  const auto& records = Sample().records;
  size_t next = 0;
  for (auto _ : state) {
    context.m_GpsEvent.OnData(records[next].data());
    next = (next + 1) % records.size();
    // The full redraw of a changed view, as a moving car gives.
    context.m_MapEngine.SetCompulsionRedraw();
    screen.OnGpsData(0, 0);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// 0 car position, 1 guidance with the normal-road panel, lanes and sign board, 2 guidance with the
// highway panel.
BENCHMARK(BM_MapFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode")->Unit(benchmark::kMillisecond);

// The guidance panels alone on the composition DC of the shown map, as a fix draws them: from
// scratch (drawn 0) or laid from their layers (drawn 1); range 0 as for BM_MapFrame (1 normal road,
// 2 highway).
void BM_Panels(benchmark::State& state) {
  if (!Sample().ok) {
    state.SkipWithError("the sample device folder could not be made (build the writers first)");
    return;
  }
  ShownMap shown;
  CMapInducement& panels = shown.Screen().GetInducement();
  CScreenData* layout = shown.Screen().GetScreenData();
  HDC dc = shown.Screen().GetCompositionDC();
  const bool highway = state.range(0) == 2;
  maptest::PlayPanelScript(panels,
                           highway ? maptest::HighwayScriptAt(0, 0) : maptest::NormalRoadScriptAt(0, 0));
  const bool layered = state.range(1) == 1;
  for (auto _ : state) {
    if (layered) {
      panels.DrawPanels(dc, layout, highway);
    } else if (highway) {
      panels.DrawHighwayPanel(dc, layout);
    } else {
      panels.DrawNormalPanel(dc, layout);
      panels.DrawLaneAndSign(dc, layout);
    }
  }
}
BENCHMARK(BM_Panels)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"mode", "layered"})
    ->Unit(benchmark::kMicrosecond);

void BM_ScreenBitBlt(benchmark::State& state) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 480, 272);
  HGDIOBJ old = SelectObject(mem, bitmap);
  for (auto _ : state) BitBlt(screen, 0, 0, 480, 272, mem, 0, 0, SRCCOPY);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}
BENCHMARK(BM_ScreenBitBlt)->Unit(benchmark::kMillisecond);

// The program's start to its first map frame, as the screen manager starts the map screen: the
// window made, the screen's start-up (its engines, the settings, the positioning and voice, the
// first view), the caution screen agreed to at once and the first paint of the shown map on the
// screen. The screen's end is not timed.
// Counter `colours`: the colours of the first frame on a screen cleared before it (a frame that
// drew nothing has one).
void BM_StartToFirstMapFrame(benchmark::State& state) {
  const bool country = state.range(0) == 1;
  if (country ? !Country().ok : !Sample().ok) {
    state.SkipWithError(country
                            ? ("the country's device folder could not be made: " + Country().error).c_str()
                            : "the sample device folder could not be made (build the writers first)");
    return;
  }
  const fs::path& root = country ? Country().root : Sample().root;
  size_t colours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HDC screen = GetDC(nullptr);
    const RECT all{0, 0, 480, 272};
    HBRUSH black = CreateSolidBrush(0);
    FillRect(screen, &all, black);
    DeleteObject(black);
    ReleaseDC(nullptr, screen);
    state.ResumeTiming();
    auto shown = std::make_unique<ShownMap>(root);
    state.PauseTiming();
    if (!shown->MapShown()) {
      state.SkipWithError("the map screen did not show the map past the caution screen");
      return;
    }
    if (colours == 0) {
      const std::vector<uint16_t> frame = Screen_ReadFramebuffer();
      colours = std::set<uint16_t>(frame.begin(), frame.end()).size();
    }
    shown.reset();
    state.ResumeTiming();
  }
  if (colours < 2) state.SkipWithError("the first map frame drew nothing on the screen");
  state.counters["colours"] = static_cast<double>(colours);
}
// 0 the sample's device, 1 the synthetic country's, started over its densest town.
BENCHMARK(BM_StartToFirstMapFrame)->Arg(0)->Arg(1)->ArgName("country")->Unit(benchmark::kMillisecond);

}  // namespace
