// Voice requests: state bits, ids, elements, Output and the lead distance; the sentence lookup over
// a table in the built-in format, damaged entries included.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_voice_data.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_voice_sentence.h"
#include "guidance/tests/support/voice_doubles.h"

namespace {

// Takes single voice requests through their states, ids, elements and output, mostly outside the
// manager's list, and reads the sentence table through the lookup. VoiceHarness comes first in
// each test because the requests run against its doubles. A request is made from a direct
// sentence, given elements that only report a sample count, and then driven by state calls.
// Results show in the state word, the event queue that Output fills and the captured error codes.
class CountingElement : public GUD_VG_VoiceElement {
 public:
  explicit CountingElement(uint32_t samples = 0) : samples_(samples) {}
  void Open(GUD_VG_VoiceDevice*) override {}
  uint32_t Emit(GUD_VG_VoiceDevice*) override { return 0; }
  uint32_t SampleCount() override { return samples_; }

 private:
  uint32_t samples_;
};

// The sentence is a local and gone on return; the request lives on with its own clone. The caller
// deletes the request unless it goes into the manager's list.
GUD_VG_VoiceData* MakeRequest(uint32_t number, uint32_t kind = 2) {
  GUD_VG_DirectSentence sentence(nullptr);
  sentence.AddSentence(number);
  sentence.SetKind(kind);
  sentence.SetDistance(300);
  return sentence.MakeVoiceData();
}

// Each row replays its calls on a fresh request and compares the whole state word, so a leftover
// bit fails as much as a missing one. In the reset row the request has already left the queue
// (0x1, then 0x2, then 0x4); the reset puts 0x1 back, adds 0x100 and drops the rest, giving 0x101.
TEST(VoiceData, StateOperationsSetAndClearTheirBits) {
  VoiceHarness voice;
  using Op = std::function<void(GUD_VG_VoiceData&)>;
  const Op queued = [](auto& r) { r.MarkQueued(); };
  const Op preparing = [](auto& r) { r.MarkPreparing(); };
  const Op prepared = [](auto& r) { r.MarkPrepared(); };
  const Op failed = [](auto& r) { r.MarkFailed(); };
  const Op speak = [](auto& r) { r.MarkSpeakRequested(); };
  const Op unspeak = [](auto& r) { r.ClearSpeakRequest(); };
  const Op preempt = [](auto& r) { r.MarkPreempting(); };
  const Op withdraw = [](auto& r) { r.Withdraw(); };
  const Op reset = [](auto& r) { r.ResetForPrepare(); };
  const Op clear = [](auto& r) { r.ClearState(); };
  const Op output = [](auto& r) { r.Output(); };  // unlisted: Finish finds nothing to clear
  const Op unspoken = [](auto& r) { r.ClearSpoken(); };
  struct Row {
    const char* what;
    std::vector<Op> ops;
    uint32_t state;
  };
  const Row rows[] = {
      {"queued", {queued}, 0x1},
      {"preparing leaves the queue", {queued, preparing}, 0x2},
      {"prepared", {queued, preparing, prepared}, 0x4},
      {"failed", {queued, preparing, failed}, 0x40},
      {"reset for preparation keeps only queued and again", {queued, preparing, prepared, speak, preempt, withdraw, reset}, 0x101},
      {"prepared again ends the re-preparation", {reset, preparing, prepared}, 0x4},
      {"failed again ends the re-preparation", {reset, preparing, failed}, 0x40},
      {"speak request and its clearing", {queued, preparing, prepared, speak, unspeak}, 0x4},
      {"output: spoken, speak request and pre-empting cleared", {queued, preparing, prepared, speak, preempt, output}, 0x14},
      {"spoken cleared", {queued, preparing, prepared, speak, output, unspoken}, 0x4},
      {"withdrawn", {queued, withdraw}, 0x21},
      {"cleared", {queued, preparing, prepared, speak, preempt, withdraw, clear}, 0x0},
  };
  for (const Row& row : rows) {
    GUD_VG_VoiceData* request = MakeRequest(1);
    // Without an element, Output finishes with an error instead of queueing its event, so the
    // output rows need one.
    request->AddElement(new CountingElement());
    for (const Op& op : row.ops) op(*request);
    EXPECT_EQ(request->State(), row.state) << row.what;
    delete request;
  }
}

TEST(VoiceData, IdsComeFromOneCounterAndSkipTheNoneValue) {
  VoiceHarness voice;
  // The counter is raised before use: 0xFFFFFFFD gives 0xFFFFFFFE, the next step would give
  // 0xFFFFFFFF, the value for no request, so it moves on to 0 and then 1.
  GUD_State().voiceRequestCounter = 0xFFFFFFFDu;
  GUD_VG_DirectSentence sentence(nullptr);
  sentence.AddSentence(1);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    GUD_VG_VoiceData* request = sentence.MakeVoiceData();
    ids.push_back(request->Id());
    // The id is written back into the sentence the request was made from; the request holds a clone.
    EXPECT_EQ(sentence.RequestId(), request->Id());
    EXPECT_NE(request->Sentence(), &sentence);
    EXPECT_EQ(request->Number(0), 1u);
    delete request;
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{0xFFFFFFFEu, 0u, 1u}));
}

TEST(VoiceData, SixteenElementsAreHeldAndASeventeenthIsRefused) {
  VoiceHarness voice;
  GUD_VG_VoiceData* request = MakeRequest(1);
  for (uint32_t i = 0; i < 16; ++i) ASSERT_TRUE(request->AddElement(new CountingElement()));
  // A refused element stays with the caller, hence its own delete below.
  auto* seventeenth = new CountingElement();
  EXPECT_FALSE(request->AddElement(seventeenth));
  EXPECT_FALSE(request->AddElement(nullptr));
  EXPECT_EQ(request->ElementCount(), 16u);
  delete seventeenth;
  delete request;
}

// The answer tells the caller whether the request may be deleted now. One being prepared is still
// in use, so Withdraw marks it and answers false; the mark is set in all three states.
TEST(VoiceData, WithdrawAnswersWhetherTheRequestCanGoAtOnce) {
  VoiceHarness voice;
  struct Row {
    const char* what;
    std::function<void(GUD_VG_VoiceData&)> state;
    bool canGo;
  };
  const Row rows[] = {
      {"queued", [](auto& r) { r.MarkQueued(); }, true},
      {"being prepared", [](auto& r) { r.MarkPreparing(); }, false},
      {"prepared", [](auto& r) { r.MarkPreparing(); r.MarkPrepared(); }, true},
  };
  for (const Row& row : rows) {
    GUD_VG_VoiceData* request = MakeRequest(1);
    row.state(*request);
    EXPECT_EQ(request->Withdraw(), row.canGo) << row.what;
    EXPECT_TRUE(request->IsWithdrawn()) << row.what;
    delete request;
  }
}

TEST(VoiceData, OutputHandsTheSentenceOverAsEventThirtyThreeAndFinishes) {
  VoiceHarness voice;
  GUD_VG_DirectSentence sentence(nullptr);
  sentence.AddSentence(25);
  sentence.SetKind(2);
  sentence.SetDistance(700);
  // Add writes the new id back into the sentence, which is how Find reaches the request, and has
  // prepared it by the time it returns here.
  ASSERT_TRUE(voice.Manager().Add(&sentence));
  GUD_VG_VoiceData* request = voice.Manager().Find(sentence.RequestId());
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(request->IsPrepared());
  request->MarkSpeakRequested();
  // Finish runs inside Output: on return the spoken mark is already cleared and the request
  // withdrawn, yet the object can still be read. The 23 in the event is the direction of a
  // sentence that was given none.
  request->Output();
  EXPECT_TRUE(request->IsWithdrawn());
  EXPECT_FALSE(request->IsSpoken());
  GUD_Event event = {};
  ASSERT_TRUE(GUD_PopEvent(&event));
  EXPECT_EQ(event.id, 33u);
  EXPECT_EQ(event.p1, 25u);
  EXPECT_EQ(event.p2, 700u);
  EXPECT_EQ(event.p3, 23u);
  EXPECT_FALSE(GUD_PopEvent(&event));
}

TEST(VoiceData, OutputOfASpokenRequestQueuesNothing) {
  VoiceHarness voice;
  // Not listed, so Finish finds nothing to clear and the spoken mark stays.
  GUD_VG_VoiceData* request = MakeRequest(25);
  request->MarkPreparing();
  request->MarkPrepared();
  request->AddElement(new CountingElement());
  request->Output();
  // The second call meets the spoken mark left by the first, so the count stays 1.
  request->Output();
  EXPECT_EQ(GUD_GetEventCount(), 1u);
  delete request;
}

TEST(VoiceData, OutputWithoutElementsFinishesAndReports) {
  VoiceHarness voice;
  ErrorCapture errors;
  GUD_VG_VoiceData* request = MakeRequest(25);
  request->MarkPreparing();
  request->MarkPrepared();
  request->Output();
  EXPECT_EQ(GUD_GetEventCount(), 0u);
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_VOICE_NO_ELEMENT}));
  delete request;
}

TEST(VoiceData, LeadDistanceIsFiveSecondsOfSpeechAtTheStoredSpeed) {
  VoiceHarness voice;
  struct Row {
    uint16_t speedTenth;
    uint32_t samples;  // of the one element; 0 uses the default five seconds
    uint32_t metres;
  };
  // The metres fit a quarter of the stored speed rounded down to tens: 1000 gives 250, 70 gives 17
  // and so 10, 39 gives 9 and so 0. With 22050 samples, one second instead of five, 600 gives 150
  // / 5 = 30.
  const Row rows[] = {
      {600, 0, 150}, {1000, 0, 250}, {70, 0, 10}, {0, 0, 0}, {39, 0, 0}, {600, 22050, 30},
  };
  for (const Row& row : rows) {
    voice.SetSpeed(row.speedTenth);
    GUD_VG_VoiceData* request = MakeRequest(1);
    request->AddElement(new CountingElement(row.samples));
    EXPECT_EQ(request->LeadDistance(), row.metres) << row.speedTenth << " " << row.samples;
    delete request;
  }
}

TEST(SentenceLookup, FindsRecordsAndRefusesWhatTheTableCannotHold) {
  VoiceHarness voice;
  ErrorCapture errors;
  SyntheticSentenceTable table;
  table.Set(9, {114, Placeholder(0x100), Placeholder(0x101), Placeholder(0x103), 57});
  table.Set(10, {});
  table.Set(11, std::vector<uint32_t>(17, 114));
  table.Set(12, std::vector<uint32_t>(151, 114));
  table.Set(293, {5});
  table.SetRawIndex(13, 690);  // not a multiple of 4
  table.SetRawIndex(14, 0xFFF0);  // beyond the table
  voice.services.UseTable(table);
  struct Row {
    uint32_t number;
    uint32_t count;
  };
  // The answer is the record's full length even when that exceeds the capacity: number 11 answers
  // 17 though 16 items fit, so a caller must check the answer against its capacity before reading
  // that many.
  const Row rows[] = {{9, 5}, {18, 0}, {0, 0}, {0xFFFFFFFFu, 0}, {294, 0}, {293, 1}, {10, 0}, {11, 17},
                      {12, 0}, {13, 0}, {14, 0}};
  for (const Row& row : rows) {
    uint32_t items[20];
    for (uint32_t& i : items) i = 0xABABABABu;
    EXPECT_EQ(GUD_VG_LookupSentence(row.number, items, 16), row.count) << row.number;
    // Nothing is ever written beyond the capacity given.
    for (uint32_t i = 16; i < 20; ++i) EXPECT_EQ(items[i], 0xABABABABu) << row.number;
    if (row.number == 9) {
      // Placeholders come back unresolved: code 0x103 in the low half, 0xFFFF in the high half.
      EXPECT_EQ(items[3], 0xFFFF0103u);
    }
  }
  // Eleven lookups leave a single error, so most refusals are silent and a 0 alone does not tell
  // the reason.
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_VOICE_RECORD_COUNT}));
}

}  // namespace
