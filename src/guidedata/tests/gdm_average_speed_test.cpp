// The average-speed learner: rings, averages and clamps, the save when a learned speed changes, the
// restore at guidance resume, and the default speeds.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "guidedata/gdm_average_speed.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/gdm_state.h"
#include "guidedata/tests/support/gdm_test_support.h"
#include "platform/log.h"

namespace {

// One error line taken apart by Capture; line, code and option hold the numbers as the log text
// gave them.
struct Report {
  std::string source;
  uint32_t line, code, option;
};

class GdmAverageSpeed : public ::testing::Test {
 protected:
  // The sink goes in before the manager starts, so errors logged during the start are captured
  // too. The speeds must also be set before Started, because the start fills the rings from them:
  // 60 and 80 km/h become 600 and 800 in the learner's tenths.
  void SetUp() override {
    LOG_SetSink(&Capture, this);
    LOG_SetCategoryOn(LOG_CAT_ERROR, true);
    harness.link.SetSpeeds(60, 40, 80);  // aveSpeed1 60, aveSpeed3 80 km/h
    gdm = harness.Started();
  }
  // The sink holds a pointer to this fixture, so it has to be removed before the fixture is
  // destroyed.
  void TearDown() override {
    LOG_SetAllCategoriesOff();
    LOG_SetSink(nullptr, nullptr);
  }
  // Runs as a plain callback, so the fixture comes back through context. Characters are narrowed
  // one by one, which is enough for the ASCII format matched here.
  static void Capture(void* context, const WCHAR* text) {
    std::string line;
    for (const WCHAR* c = text; *c != 0; ++c) line.push_back(static_cast<char>(*c));
    Report r{};
    char source[64] = {};
    // A line counts only if all four fields are read, so other log output is ignored. The width 63
    // leaves room for the terminator in source.
    if (std::sscanf(line.c_str(), "ERROR Code:0x%x Option:0x%x Line:%u FileInfo:%63[^\r\n]", &r.code, &r.option,
                    &r.line, source) == 4) {
      r.source = source;
      static_cast<GdmAverageSpeed*>(context)->reports.push_back(r);
    }
  }
  // Sets the position once and samples it the given number of times; each sample of a located
  // position moves its class's ring on by one slot.
  void Sample(uint16_t speed, uint16_t roadClass, int times = 1) {
    harness.position.Set(speed, roadClass);
    for (int i = 0; i < times; ++i) gdm->SampleAverageSpeed();
  }
  uint16_t Learned(uint32_t c) { return gdm->GetAverageSpeed()->Learned(c); }
  uint16_t Average(uint32_t c) { return gdm->GetAverageSpeed()->Average(c); }

  GdmHarness harness;
  GDM_Proxy* gdm = nullptr;
  std::vector<Report> reports;
};

// Speeds are in tenths of km/h. Sixteen samples replace a whole ring, so no case is affected by
// the one before it. The first sample of 815 gives 12815 / 16 = 800.9, cut to 800. The clamp holds
// 1700 at 1600 and lifts 50 to 100. Conversion to km/h rounds instead: 655 becomes 66.
TEST_F(GdmAverageSpeed, RingAveragesAreTruncatedAndClamped) {
  struct Case {
    std::vector<uint16_t> samples;
    uint16_t average;
    uint16_t kmh;
  };
  for (const Case& c : {Case{std::vector<uint16_t>(16, 1000), 1000, 100}, Case{std::vector<uint16_t>(16, 1700), 1600, 160},
                        Case{std::vector<uint16_t>(16, 50), 100, 10}, Case{{815, 800, 800, 800, 800, 800, 800, 800, 800,
                                                                             800, 800, 800, 800, 800, 800, 800},
                                                                            800, 80},
                        Case{std::vector<uint16_t>(16, 655), 655, 66}}) {
    for (uint16_t s : c.samples) Sample(s, 1);
    EXPECT_EQ(Average(0), c.average);
    // The first two outputs both come from class 0 and the third from class 1, which still has its
    // default of 800.
    uint16_t out[3] = {};
    gdm->GetAverageSpeeds(out);
    EXPECT_EQ(out[0], c.kmh);
    EXPECT_EQ(out[1], c.kmh);
    EXPECT_EQ(out[2], 80) << "class 1 untouched";
  }
  Sample(1200, 2, 16);
  EXPECT_EQ(Average(1), 1200) << "road classes above 1 learn in class 1";
}

TEST_F(GdmAverageSpeed, StartFillsFromTheDefaultsAndOnlyAChangedSpeedIsSaved) {
  EXPECT_EQ(Learned(0), 600);
  EXPECT_EQ(Learned(1), 800);
  GDM_SpeedSamples ring0, ring1;
  uint32_t next0 = 0, next1 = 0;
  gdm->GetSpeedSamples(&ring0, &next0, &ring1, &next1);
  EXPECT_EQ(ring0.samples[15], 600u);
  EXPECT_EQ(ring1.samples[0], 800u);
  // The fill leaves the next position at 1, not 0, so the first sample after a start goes into
  // slot 1.
  EXPECT_EQ(next0, 1u);

  Sample(600, 0, 5);
  EXPECT_EQ(harness.link.saves, 0) << "an unchanged learned speed posts nothing";
  Sample(760, 0);  // (15 x 600 + 760) / 16 = 610
  EXPECT_EQ(Learned(0), 610);
  EXPECT_EQ(harness.link.saves, 1);
  EXPECT_EQ(harness.link.saved[0] | (harness.link.saved[1] << 8), 610) << "the saved words, little-endian";
  EXPECT_EQ(harness.link.saved[2] | (harness.link.saved[3] << 8), 800);
  // This 600 replaces another 600 from the fill, so the sum stays 9760.
  Sample(600, 0);
  EXPECT_EQ(harness.link.saves, 1) << "the average stayed 610";
  EXPECT_EQ(gdm->IsSpeedSampled(), 1);

  harness.position.Set(900, 0, false, 0);
  gdm->SampleAverageSpeed();
  EXPECT_EQ(gdm->IsSpeedSampled(), 0) << "a position that is not located";
  gdm->GetSpeedSamples(&ring0, &next0, nullptr, nullptr);
  // The position started at 1 and seven samples were taken (five, one and one), which makes 8. The
  // sample without a location added nothing.
  EXPECT_EQ(next0, 8u) << "the rings did not move";
}

TEST_F(GdmAverageSpeed, NothingIsSavedWhileTheDemoDriveRuns) {
  // The generator is made during the start, so the manager is built again with makeGenerator set.
  // The reset also clears the link, which therefore has to be registered anew.
  GDM_ResetState();
  GDM_SetGuidanceLink(&harness.link);
  harness.link.makeGenerator = true;
  gdm = harness.Started();
  gdm->DemoStart();
  Sample(1000, 0, 4);
  // Posts without saves show that the learner still reached the link during the demo and that only
  // the save was held back.
  EXPECT_GT(harness.link.posts, 0);
  EXPECT_EQ(harness.link.saves, 0);
  gdm->DemoStop();
  // Another 1000 replaces a 600 and changes the average again; without a change there would be no
  // save to count.
  Sample(1000, 0);
  EXPECT_EQ(harness.link.saves, 1);
}

TEST_F(GdmAverageSpeed, ADefaultSpeedPositionSamplesTheDefaultAndARestoreDropsOneRealSample) {
  // The third argument marks the position as carrying a default speed. Road class 3 learns in
  // class 1, so its 800 is sampled in place of 1500.
  harness.position.Set(1500, 3, true);
  gdm->SampleAverageSpeed();
  GDM_SpeedSamples ring1;
  uint32_t next1 = 0;
  gdm->GetSpeedSamples(nullptr, nullptr, &ring1, &next1);
  EXPECT_EQ(ring1.samples[1], 800u) << "the class-1 default, not the record's speed";

  // The saved words are little-endian: 0x20, 0x03 is 0x0320 = 800, and 0xB0, 0x04 is 0x04B0 =
  // 1200.
  harness.link.saved[0] = 0x20;  // 800
  harness.link.saved[1] = 0x03;
  harness.link.saved[2] = 0xB0;  // 1200
  harness.link.saved[3] = 0x04;
  gdm->StartAverageSpeed();
  EXPECT_EQ(harness.link.restores, 1);
  EXPECT_EQ(Learned(0), 800);
  EXPECT_EQ(Learned(1), 1200);
  EXPECT_EQ(Average(1), 1200);
  gdm->GetAverageSpeed()->Start();
  EXPECT_EQ(Learned(1), 1200) << "a start after the restore keeps what it made";
  GDM_SpeedSamples ring0;
  uint32_t next0 = 0;
  // The restore filled the ring with 800 and put the next position at 1. This sample moves it to 2
  // but leaves slot 1 at 800; the following one is stored in slot 2.
  Sample(300, 0);
  gdm->GetSpeedSamples(&ring0, &next0, nullptr, nullptr);
  EXPECT_EQ(next0, 2u) << "the ring position still advances";
  EXPECT_EQ(ring0.samples[1], 800u) << "the first real sample is dropped";
  Sample(300, 0);
  gdm->GetSpeedSamples(&ring0, &next0, nullptr, nullptr);
  EXPECT_EQ(ring0.samples[2], 300u);
}

TEST_F(GdmAverageSpeed, AFailedRestoreFallsBackToTheDefaults) {
  harness.link.restoreStatus = 0xF00B1100u;
  // Makes the stored bytes differ from the defaults, so using them despite the failed status would
  // show.
  harness.link.saved[0] = 0xFF;
  gdm->StartAverageSpeed();
  EXPECT_EQ(Learned(0), 600);
  EXPECT_EQ(Average(0), 600);
}

TEST_F(GdmAverageSpeed, AMissingTaskOrStoreIsReportedWithItsLine) {
  struct Case {
    const char* what;
    bool task, store;
    std::function<void(GDM_Proxy*)> run;
    uint32_t line, code;
  };
  // The updates first: a restore that finds no task still drops the next real sample.
  const Case cases[] = {
      {"update without task", false, true, [](GDM_Proxy* g) { g->SampleAverageSpeed(); }, 653, GDM_ERR_NO_TASK},
      {"update without store", true, false, [](GDM_Proxy* g) { g->SampleAverageSpeed(); }, 661, GDM_ERR_NO_STORE},
      {"restore without task", false, true, [](GDM_Proxy* g) { g->StartAverageSpeed(); }, 234, GDM_ERR_NO_TASK},
      {"restore without store", true, false, [](GDM_Proxy* g) { g->StartAverageSpeed(); }, 242, GDM_ERR_NO_STORE},
      {"reset without task", false, true, [](GDM_Proxy* g) { g->ResetAverageSpeed(); }, 537, GDM_ERR_NO_TASK},
      {"reset without store", true, false, [](GDM_Proxy* g) { g->ResetAverageSpeed(); }, 545, GDM_ERR_NO_STORE},
  };
  for (const Case& c : cases) {
    harness.link.hasTask = c.task;
    harness.link.hasStore = c.store;
    // 1600 lies well above the starting average of 600, so an update changes the learned speed and
    // gets as far as the save, where the missing task or store is noticed.
    harness.position.Set(1600, 0);
    // Drops the previous case's report, so the size check counts this case alone. That check is an
    // ASSERT because reports[0] is read next.
    reports.clear();
    c.run(gdm);
    ASSERT_EQ(reports.size(), 1u) << c.what;
    EXPECT_EQ(reports[0].source, "GDM_AverageSpeed");
    EXPECT_EQ(reports[0].line, c.line) << c.what;
    EXPECT_EQ(reports[0].code, c.code) << c.what;
    EXPECT_EQ(reports[0].option, 0xFFFFFFFFu);
  }
  EXPECT_EQ(harness.link.saves, 0);
  EXPECT_EQ(harness.link.restores, 0);
}

TEST_F(GdmAverageSpeed, WithoutTheEngineSideTheLearnerReportsTheMissingTask) {
  GDM_SetGuidanceLink(nullptr);
  gdm->ResetAverageSpeed();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, GDM_ERR_NO_TASK);
  // Filled with 9 so that a zero proves the call wrote it.
  uint16_t out[3] = {9, 9, 9};
  gdm->GetDefaultSpeeds(out);
  EXPECT_EQ(out[0], 0) << "no setting gives zeros";
}

TEST_F(GdmAverageSpeed, DefaultSpeedsAndTheirRefresh) {
  uint16_t out[3] = {};
  gdm->GetDefaultSpeeds(out);
  // The first setting serves for both of the first two outputs and the third setting for the last;
  // the middle setting of 40 does not appear.
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{60, 60, 80}));
  EXPECT_EQ(gdm->RefreshDefaultSpeeds(), 0u);
  EXPECT_EQ(gdm->RefreshDefaultSpeeds(), 0u);
  // Moves class 0 to 1000, away from its default, so the later 500 can only come from the refresh.
  // Refreshing with unchanged settings returns 0 and leaves learned speeds as they are.
  Sample(1000, 0, 16);
  const int saves = harness.link.saves;
  harness.link.SetSpeeds(50, 40, 70);
  EXPECT_EQ(gdm->RefreshDefaultSpeeds(), 1u);
  EXPECT_EQ(Learned(0), 500) << "learning restarts from the new defaults";
  EXPECT_EQ(Average(1), 700);
  EXPECT_EQ(harness.link.saves, saves + 1);
  EXPECT_EQ(gdm->RefreshDefaultSpeeds(), 0u);
  harness.link.SetSpeeds(50, 45, 70);
  EXPECT_EQ(gdm->RefreshDefaultSpeeds(), 0u) << "aveSpeed2 is not one of the defaults";
}

TEST_F(GdmAverageSpeed, TheSaveDataIsTheTwoLearnedWords) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  gdm->GetAverageSpeed()->GetSaveData(&data, &size);
  ASSERT_EQ(size, GDM_SAVE_BYTES);
  EXPECT_EQ(data[0] | (data[1] << 8), 600);
  // Little-endian again: 0x0064 = 100 and 0x0640 = 1600, the two ends of the clamp range, so both
  // must come back unaltered.
  const uint8_t restored[4] = {0x64, 0x00, 0x40, 0x06};
  gdm->GetAverageSpeed()->SetSaveData(restored);
  EXPECT_EQ(Learned(0), 100);
  EXPECT_EQ(Learned(1), 1600);
}

}  // namespace
