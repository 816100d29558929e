// A guide point's triggers built from the trigger table, fired along a scripted approach and heard
// through the voice engine: what the sound log holds is what a driver hears.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chorvel/chorvel.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_output.h"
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
  };
  for (const Row& row : rows) {
    VoiceHarness voice;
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
  }
}

}  // namespace
