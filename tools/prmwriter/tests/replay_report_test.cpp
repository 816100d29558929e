// Synthetic drives without noise: every fix that is not matched onto the road driven is turned away by
// a rule of the engine, none by the road files, the loader's schedule or the drive itself.
#include <gtest/gtest.h>

#include <string>

#include "maptext/maptext.h"
#include "prmwriter/prm_writer.h"
#include "prmwriter/replay_report.h"
#include "snaptor/snaptor_hooks.h"
#include "wincompat/testing/temp_device.h"

namespace {

struct Replay {
  TempDeviceRoot root;
  DriveTally tally;
  explicit Replay(const MapText& map, int routes) {
    Snaptor_SetLoaderThreadEnabled(false);
    std::string error;
    EXPECT_TRUE(WritePrmFolder(map, root.HostPath("ROAD"), nullptr, &error)) << error;
    DriveOptions options;
    options.routes = routes;
    options.classify = true;
    ReplaySyntheticDrives(map, u"\\ROAD", options, &tally);
  }
  long Misses(bool engineRules) const {
    long n = 0;
    for (int c = 0; c < kMissCauseCount; ++c)
      if (MissCause_IsEngineRule(static_cast<MissCause>(c)) == engineRules) n += tally.misses[0][c] + tally.misses[1][c];
    return n;
  }
  std::string Table() const {
    std::string out;
    for (int c = 0; c < kMissCauseCount; ++c)
      if (tally.misses[0][c] + tally.misses[1][c])
        out += std::string(MissCause_Name(static_cast<MissCause>(c))) + ": " +
               std::to_string(tally.misses[0][c]) + " + " + std::to_string(tally.misses[1][c]) + "\n";
    return out;
  }
};

// A block of streets 200 m apart with one right-angled corner after another: every drive starts at
// full speed and turns every few fixes. The drive's first fix matches (its cell is loaded before it
// comes), and what the heading estimate loses at the corners is the engine's rule.
TEST(ReplayReport, WithoutNoiseEveryMissIsARuleOfTheEngine) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(R"(
origin 139.70 35.60
spacing 100
grid
  a-b-c
  | | |
  d-e-f
  | | |
  g-h-i
end
road general : a b
road general : b c
road general : a d
road general : b e
road general : c f
road general : d e
road general : e f
road general : d g
road general : e h
road general : f i
road general : g h
road general : h i
)",
                            &map, &error))
      << error;
  Replay replay(map, 12);
  const DriveTally& t = replay.tally;
  ASSERT_GT(t.fixes, 1000);
  EXPECT_EQ(replay.Misses(false), 0) << replay.Table();
  EXPECT_EQ(t.right + replay.Misses(true), t.fixes) << replay.Table();
  // The drives' starts are matched like the rest of them.
  EXPECT_GE(t.firstRight, t.firstFixes * 9 / 10) << replay.Table();
}

// The sample network, a few dozen drives: no miss of ours, and most fixes on the road driven.
TEST(ReplayReport, TheSampleWithoutNoiseHasNoMissOfOurs) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &error)) << error;
  Replay replay(map, 20);
  const DriveTally& t = replay.tally;
  ASSERT_GT(t.fixes, 3000);
  EXPECT_EQ(replay.Misses(false), 0) << replay.Table();
  EXPECT_GE(t.right, t.fixes * 7 / 10) << replay.Table();
  EXPECT_GE(t.firstRight, t.firstFixes * 7 / 10) << replay.Table();
}

}  // namespace
