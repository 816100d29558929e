// The exported facade: listeners and their order, centre clamping and notices, the refresh guard,
// a facade without canvas, dragging and the view/map conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "maptext/maptext.h"
#include "tilewriter/pmm_writer.h"
#include "vistrel/canvas.h"
#include "vistrel/drag.h"
#include "vistrel/vistrel.h"
#include "wincompat/testing/alloc_failure.h"
#include "wincompat/testing/temp_device.h"

namespace {

// A listener that writes each call into a shared log as "name:event", so a test can compare the
// order of calls across several listeners.
struct Listener : CMapEvent {
  explicit Listener(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  long OnRedraw(void* sender) override {
    log_->push_back(name_ + ":redraw");
    // Calls back into the facade while its own Refresh is still telling listeners, and keeps the
    // answer in `reentry`. The cast needs the sender to be the CVistrel itself.
    if (reenter) reentry = static_cast<CVistrel*>(sender)->Refresh();
    return 0;
  }
  long OnRepaint(void*) override {
    log_->push_back(name_ + ":repaint");
    return 0;
  }
  long OnCenterPosition(long lon, long lat) override {
    log_->push_back(name_ + ":centre " + std::to_string(lon) + "," + std::to_string(lat));
    return 0;
  }
  std::vector<std::string>* log_;
  std::string name_;
  bool reenter = false;
  long reentry = 0;
};

// Gives each test a 480x272 facade on the screen's device context, plus the log its listeners
// write to. Listeners are locals of the test bodies and are gone by TearDown, so Destroy must not
// call them.
class Facade : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = GetDC(nullptr);
    ASSERT_EQ(v_.Create(screen_, 480, 272), 0);
  }
  void TearDown() override {
    v_.Destroy();
    ReleaseDC(nullptr, screen_);
  }
  HDC screen_ = nullptr;
  CVistrel v_;
  std::vector<std::string> log_;
};

TEST(VistrelExports, FnAndCopying) {
  EXPECT_EQ(fnVistrel(), 42);
  EXPECT_EQ(nVistrel, 0);
  static_assert(!std::is_copy_constructible_v<CVistrel> && !std::is_copy_assignable_v<CVistrel>);
}

TEST_F(Facade, SetCenterClampsAndNotifiesOnlyOnChange) {
  Listener a(&log_, "a");
  v_.SetEventClass(&a);
  v_.SetCenter(0, 0);
  EXPECT_EQ(v_.GetLongitude(), 112435200);
  EXPECT_EQ(v_.GetLatitude(), 12948480);
  ASSERT_EQ(log_, std::vector<std::string>{"a:centre 112435200,12948480"});
  // Settles the refresh flags, so the zero read at the end shows that the second SetCenter raised
  // none.
  v_.Refresh();
  log_.clear();
  v_.SetCenter(112435200, 12948480);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(v_.GetMapRefresh(), 0);
}

// Each registration takes its own entry, even for a listener already held, and answers that
// entry's index. With a, b, a entered, a is called twice per pass, and the redraw pass reaches all
// entries before the repaint pass starts.
TEST_F(Facade, ListenersInOrderTwiceAndRemovedByFirstEntry) {
  Listener a(&log_, "a"), b(&log_, "b");
  EXPECT_EQ(v_.SetEventClass(&a), 0);
  EXPECT_EQ(v_.SetEventClass(&b), 1);
  EXPECT_EQ(v_.SetEventClass(&a), 2);
  v_.Refresh();
  EXPECT_EQ(log_, (std::vector<std::string>{"a:redraw", "b:redraw", "a:redraw", "a:repaint", "b:repaint",
                                            "a:repaint"}));
  log_.clear();
  // Removing by pointer drops one entry only: a, b, a becomes b, a.
  v_.DeleteEventClass(&a);
  EXPECT_EQ(v_.GetMapRefresh(), 0);
  v_.Redraw();  // no dirty flag: still told
  EXPECT_EQ(log_, (std::vector<std::string>{"b:redraw", "a:redraw", "b:repaint", "a:repaint"}));
  log_.clear();
  // Index 5 lies outside the two remaining entries and removes nothing; index 0 then removes b.
  v_.DeleteEventClass(5L);
  v_.DeleteEventClass(0L);
  v_.Redraw();
  EXPECT_EQ(log_, (std::vector<std::string>{"a:redraw", "a:repaint"}));
}

TEST_F(Facade, RefreshFromAListenerIsRefused) {
  Listener a(&log_, "a");
  a.reenter = true;
  v_.SetEventClass(&a);
  EXPECT_EQ(v_.Refresh(), 0);
  // Compared as 32 bits, because the same code is negative in a 32-bit long and positive in a
  // 64-bit one.
  EXPECT_EQ(static_cast<uint32_t>(a.reentry), 0x80004005u);
  EXPECT_EQ(v_.GetMapRefresh(), 0);
}

TEST(VistrelNoCanvas, EveryOperationFailsOrAnswersZero) {
  // The facade's first allocation fails, as when memory has run out.
  TestAlloc_FailAt(0);
  CVistrel v;
  ASSERT_TRUE(TestAlloc_Failed());
  // Allocation works again from here, so the failures below come from the missing canvas alone.
  TestAlloc_FailAt(-1);
  EXPECT_EQ(v.canvas(), nullptr);
  RECT r{0, 0, 480, 272};
  POINT p{1, 1};
  long a = 0, b = 0;
  const long fail = static_cast<long>(0x80004005u);
  EXPECT_EQ(v.Create(nullptr, 480, 272), fail);
  EXPECT_EQ(v.Destroy(), fail);
  EXPECT_EQ(v.Refresh(), fail);
  EXPECT_EQ(v.Redraw(), fail);
  EXPECT_EQ(v.Repaint(), fail);
  EXPECT_EQ(v.Blt(nullptr, nullptr), fail);
  EXPECT_EQ(v.GetMapPoint(&r, 1, 1, 12500, &a, &b), fail);
  EXPECT_EQ(v.GetViewPoint(&r, 1, 1, 12500, &a, &b), fail);
  EXPECT_EQ(v.OnMouseDown(&r, &p), fail);
  EXPECT_EQ(v.OnMouseMove(&r, &p), fail);
  EXPECT_EQ(v.OnMouseUp(&r, &p), fail);
  EXPECT_EQ(v.ImportPalette(u"x.plx"), fail);
  v.SetCenter(0, 0);
  EXPECT_EQ(v.GetLongitude(), 0);
  EXPECT_EQ(v.GetRealScale(), 0);
  EXPECT_EQ(v.GetMapRefresh(), 0);
  EXPECT_EQ(v.GetSrcDC(), nullptr);
  EXPECT_EQ(v.GetLogoIcon(0x1234), nullptr);
  EXPECT_EQ(v.GetMapFolder(), nullptr);
}

TEST_F(Facade, MapToScreenOfTheCentreAndRoundTrip) {
  RECT r{0, 0, 480, 272};
  // Steps of 2 degrees visit each of the 180 entries of the sine and cosine tables once.
  for (int angle = 0; angle < 360; angle += 2) {
    v_.SetAngle(angle);
    long x = 0, y = 0;
    v_.GetViewPoint(&r, v_.GetLongitude(), v_.GetLatitude(), 12500, &x, &y);
    EXPECT_NEAR(x, 240, 1) << angle;
    EXPECT_NEAR(y, 136, 1) << angle;
    for (POINT p : {POINT{10, 20}, POINT{400, 250}, POINT{240, 5}}) {
      long lon = 0, lat = 0;
      v_.GetMapPoint(&r, p.x, p.y, 12500, &lon, &lat);
      v_.GetViewPoint(&r, lon, lat, 12500, &x, &y);
      // Turned, the 8-bit rotation tables are not exactly inverse (|(cos, sin)| runs 255..256), up to 5 px at the corners.
      const int tolerance = angle == 0 ? 1 : 5;
      EXPECT_NEAR(x, p.x, tolerance) << angle;
      EXPECT_NEAR(y, p.y, tolerance) << angle;
    }
  }
}

// Follows one pen through drags and taps. Handled calls answer 0 and ignored ones 1. At this scale
// 10 px are 225 units of longitude; dragging the picture right moves the centre west, so the
// longitude falls.
TEST_F(Facade, DragMovesTheCentreAndTapsCentreTheMap) {
  Listener a(&log_, "a");
  v_.SetEventClass(&a);
  RECT r{0, 0, 480, 272};
  const long lon0 = v_.GetLongitude(), lat0 = v_.GetLatitude();
  POINT p{100, 100};
  EXPECT_EQ(v_.OnMouseMove(&r, &p), 1);  // before any pen-down
  EXPECT_EQ(v_.GetLongitude(), lon0);
  // Clears the flags first, so the zero checked after the move belongs to the move.
  v_.Refresh();
  EXPECT_EQ(v_.OnMouseDown(&r, &p), 1);
  POINT q{110, 100};
  EXPECT_EQ(v_.OnMouseMove(&r, &q), 0);
  EXPECT_EQ(v_.GetLongitude(), lon0 - 225);  // 10 px at data scale 12500, magnification 128
  EXPECT_EQ(v_.GetLatitude(), lat0);
  EXPECT_EQ(v_.GetMapRefresh(), 0);  // the shifted picture stands in until release
  EXPECT_EQ(log_.back(), "a:centre " + std::to_string(lon0 - 225) + "," + std::to_string(lat0));
  // The same position again must not add up: summing the steps would give lon0 - 450.
  EXPECT_EQ(v_.OnMouseMove(&r, &q), 0);
  EXPECT_EQ(v_.GetLongitude(), lon0 - 225);  // from the drag's start, not the last step
  log_.clear();
  EXPECT_EQ(v_.OnMouseMove(&r, &p), 1);  // back on the start point
  // The pen comes up where it went down, but it has moved in between, so this is no tap: the map
  // is not centred on (100, 100) and no listener is told.
  EXPECT_EQ(v_.OnMouseUp(&r, &p), 1);
  EXPECT_EQ(v_.GetMapRefresh(), 0);
  EXPECT_EQ(v_.GetLongitude(), lon0 - 225);  // keeps the last move's centre
  EXPECT_TRUE(log_.empty());

  // Released away from the start: a full redraw.
  v_.OnMouseDown(&r, &p);
  v_.OnMouseMove(&r, &q);
  // The move alone left the flags at 0; only the release asks for the redraw. The Refresh that
  // follows clears them again for the tap checks.
  EXPECT_EQ(v_.OnMouseUp(&r, &q), 0);
  EXPECT_EQ(v_.GetMapRefresh(), 7);
  v_.Refresh();

  // A tap at the view centre changes nothing.
  const long lon1 = v_.GetLongitude(), lat1 = v_.GetLatitude();
  // (240, 136) is the middle of the 480x272 view.
  POINT c{240, 136};
  v_.OnMouseDown(&r, &c);
  EXPECT_EQ(v_.OnMouseUp(&r, &c), 0);
  EXPECT_EQ(v_.GetLongitude(), lon1);
  EXPECT_EQ(v_.GetLatitude(), lat1);
  EXPECT_EQ(v_.GetMapRefresh(), 0);
  // A tap elsewhere centres the map there.
  POINT t{250, 136};
  v_.OnMouseDown(&r, &t);
  EXPECT_EQ(v_.OnMouseUp(&r, &t), 0);
  // The tap lies 10 px right of the middle, so the centre goes east by 225, the opposite sign to a
  // 10 px drag to the right.
  EXPECT_EQ(v_.GetLongitude(), lon1 + 225);
  EXPECT_EQ(v_.GetMapRefresh(), 7);
  // A release without a press is ignored.
  EXPECT_EQ(v_.OnMouseUp(&r, &c), 1);
}

// The pen moves by (-10, +5), so the mark at (100, 100) of the map picture must turn up at (90,
// 105) of the source picture.
TEST_F(Facade, DragShowsTheLastMapShifted) {
  v_.Refresh();
  HDC map = v_.GetMapDC(), src = v_.GetSrcDC();
  SetPixel(map, 100, 100, RGB(255, 0, 0));
  // Reads the colour back instead of using RGB(255, 0, 0), since a surface may store a nearby
  // colour.
  const COLORREF red = GetPixel(map, 100, 100);
  RECT r{0, 0, 480, 272};
  POINT p{200, 200}, q{190, 205};
  v_.OnMouseDown(&r, &p);
  v_.OnMouseMove(&r, &q);
  EXPECT_EQ(GetPixel(src, 90, 105), red);
  EXPECT_EQ(GetPixel(src, 475, 100), GetPixel(map, 0, 0) == red ? red : GetPixel(src, 476, 100));
}

// Memory running out anywhere in an exported call lets no exception out: the call answers the
// failure code (or, without one, does nothing more), and the facade draws again once memory is back.
TEST(VistrelMemory, AnAllocationFailureAnswersTheFailureCode) {
  const long fail = static_cast<long>(0x80004005u);
  TempDeviceRoot dev;
  MapText map;
  std::string err;
  // A small map of four roads is written out as a tile folder, so that the later Refresh has tiles
  // to load.
  ASSERT_TRUE(MapText_Parse(R"(
origin 139.5 35.6
spacing 20
grid
  a-----b
  |     |
  c-----d
end
road national name="north" number=15 : a b
road general oneway : c d
road general : a c
road general : b d
)",
                            &map, &err))
      << err;
  std::vector<PmmSourceTile> tiles;
  ASSERT_TRUE(PmmTilesFromMap(map, {1, 2}, &tiles, &err)) << err;
  std::filesystem::create_directories(dev.HostPath("MAP"));
  ASSERT_TRUE(WritePmmFolder(tiles, dev.HostPath("MAP"), nullptr, &err)) << err;
  const HDC screen = GetDC(nullptr);
  CVistrel v;
  long result = 0;
  // The lower bound of 1 guards against a run in which no allocation was ever made to fail. A
  // failed allocation may still end in result 0, so both answers are accepted then; without a
  // failure only 0 will do.
  EXPECT_GE(TestAlloc_EveryFailure([&] { result = v.Create(screen, 240, 136); },
                                   [&](bool failed) {
                                     if (failed) {
                                       EXPECT_TRUE(result == 0 || result == fail) << result;
                                     } else {
                                       EXPECT_EQ(result, 0);
                                     }
                                     // Destroys after each run, so that the next Create starts
                                     // from the same state.
                                     v.Destroy();
                                   }),
            1);
  ASSERT_EQ(v.Create(screen, 240, 136), 0);
  // SetMapFolder has no result to check; the run only shows that no exception escapes. The folder
  // is set again below because a failed call may not have taken it.
  EXPECT_GE(TestAlloc_EveryFailure([&] { v.SetMapFolder(u"\\My Flash Disk\\MAP"); }, [](bool) {}), 1);
  v.SetMapFolder(u"\\MAP");
  v.SetCenter(map.nodes[0].pos.lon, map.nodes[0].pos.lat);
  v.SetRealScale(1562);
  // One refresh with memory available shows that the view draws before failures are brought in.
  ASSERT_EQ(v.Refresh(), 0);
  EXPECT_GE(TestAlloc_EveryFailure(
                [&] {
                  // Without this, a run after a successful Refresh would find clean flags and have
                  // little left to draw.
                  v.SetCompulsionRedraw();
                  result = v.Refresh();
                },
                [&](bool failed) {
                  if (failed) {
                    EXPECT_TRUE(result == 0 || result == fail) << result;
                  } else {
                    EXPECT_EQ(result, 0);
                  }
                }),
            1);
  v.SetCompulsionRedraw();
  // A refresh guard still set by a failed run would answer the failure code here, as it does for a
  // listener that calls Refresh.
  EXPECT_EQ(v.Refresh(), 0);  // not left busy
  v.Destroy();
  ReleaseDC(nullptr, screen);
}

}  // namespace
