// A guide point's triggers built from the trigger table, fired along a scripted approach and heard
// through the voice engine: what the sound log holds is what a driver hears.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chorvel/chorvel.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_buffer.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/voice_doubles.h"

namespace {

struct Heard {
  uint32_t sentence;
  uint32_t distance;
  uint32_t direction;
  int answer;  // what the voice engine answered
};

TEST(VoiceHeard, AJunctionIsAnnouncedAtItsTriggerDistancesInOrder) {
  struct Row {
    const char* what;
    uint16_t kindWord;
    std::vector<Heard> heard;
    std::vector<std::string> played;
    bool builtInTable = false;  // the real sentence table and phrase elements in place of the doubles
    bool sentencesFail = false;
  };
  const Row rows[] = {
      {"kind 11: 700, 300 and 150 m; the voice engine has no words for its sentences",
       0x000B,
       {{18, 700, 18, CHORVEL_NO_VOICE}, {18, 300, 18, CHORVEL_NO_VOICE}, {42, 150, 18, CHORVEL_NO_VOICE}},
       {}},
      {"another kind: 700, 300, 150 and 30 m",
       0x0014,
       {{9, 700, 18, CHORVEL_STARTED}, {5, 300, 18, CHORVEL_STARTED}, {29, 150, 18, CHORVEL_STARTED},
        {48, 30, 23, CHORVEL_NO_VOICE}},
       {"030.wav", "005.wav", "009.wav", "030.wav", "004.wav", "009.wav", "030.wav", "001.wav", "009.wav"}},
      {"kind 11 with the built-in table: its sentences 18 and 42 are not in it, nothing is said",
       0x000B,
       {},
       {},
       true,
       true},
      {"another kind with the built-in table: the direction from the guide point, 0x10E included",
       0x0014,
       {{9, 700, 18, CHORVEL_STARTED}, {5, 300, 18, CHORVEL_STARTED}, {29, 150, 18, CHORVEL_STARTED},
        {48, 30, 18, CHORVEL_NO_VOICE}},
       {"030.wav", "005.wav", "009.wav", "030.wav", "004.wav", "009.wav", "030.wav", "001.wav", "009.wav"},
       true},
  };
  for (const Row& row : rows) {
    VoiceHarness voice;
    GUD_VG_VoiceModule module;
    if (row.builtInTable) GUD_VG_SetVoiceServices(&module);
    ErrorCapture errors;
    voice.SetSpeed(500);
    voice.services.direction[Placeholder(0x11D)] = 18;  // the direction elements of this junction
    voice.services.direction[Placeholder(0x101)] = 18;
    TrigPoints points;
    // The first opening of a drive is consumed without a word, as the trigger point does.
    points.script = [](TrigPointDouble& p, int32_t d) {
      if (p.TestFlag(GUD_TP_OPENING)) return 1;
      if (d > p.Record().distance) return 0;
      p.Fire();
      return 1;
    };
    TrigControlDouble control;
    GUD_RouteTask task;
    task.Init();
    WriteGuidePoint(1, row.kindWord, 0x8);
    WriteGuidePoint(2, 0x0001, 0x8);
    GUD_WorkMemory::GuideInfoEntry(1)->turnKind = GUD_TURN_GUIDE_POINT | 18;
    GUD_TP_TrigData data(&task, &control, 1);
    control.window = {&data};
    const uint32_t position[2] = {0, 0};
    data.Build(position, 1000);

    VoiceListener listener;
    std::vector<int> answers;
    std::vector<int32_t> passedAt;
    for (int32_t d = 1000; d >= -40; d -= 10) {
      data.SetDistance(d);
      for (;;) {
        const uint16_t before = data.CurrentIndex();
        const bool pass = data.CheckCurrent();
        if (data.CurrentIndex() == before) break;
        if (pass) passedAt.push_back(d);
      }
      for (int a : listener.Drain()) answers.push_back(a);
    }
    ASSERT_EQ(listener.voiceEvents.size(), row.heard.size()) << row.what;
    for (size_t i = 0; i < row.heard.size(); ++i) {
      EXPECT_EQ(listener.voiceEvents[i].p1, row.heard[i].sentence) << row.what << " " << i;
      EXPECT_EQ(listener.voiceEvents[i].p2, row.heard[i].distance) << row.what << " " << i;
      EXPECT_EQ(listener.voiceEvents[i].p3, row.heard[i].direction) << row.what << " " << i;
      EXPECT_EQ(answers[i], row.heard[i].answer) << row.what << " " << i;
    }
    EXPECT_EQ(listener.Played(), row.played) << row.what;
    EXPECT_EQ(passedAt, (std::vector<int32_t>{-20})) << row.what;  // the pass marker, 20 m beyond
    EXPECT_EQ(data.CurrentIndex(), data.Count()) << row.what;
    if (row.builtInTable) {
      // Every sentence the table lacks fails its preparation, and nothing else fails.
      const std::vector<uint32_t> codes = errors.Codes();
      EXPECT_EQ(codes.empty(), !row.sentencesFail) << row.what;
      for (uint32_t code : codes) EXPECT_EQ(code, GUD_ERR_VOICE_SENTENCE) << row.what;
    }
  }
}

}  // namespace
