// The voice output manager: the decision tables, the order in which requests are heard through
// Add, Speak, Cancel and Finish, the full list, re-preparation, and the walk over the list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_voice_data.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_voice_sentence.h"
#include "guidance/tests/support/voice_doubles.h"

namespace {

// Checks which voice request is heard, which waits and which is dropped when several compete.
// Requests enter either through Add, which applies the manager's rules and prepares them, or
// through Listed, which puts a prepared one straight into the list. The onStart callback runs
// inside the output of the speaking request, so calls made there meet a request that is still
// being spoken. When that output ends, Finish schedules whatever still waits, and SpokenSentences
// gives the numbers in the order heard. The manager is one shared instance, rebuilt between table
// cells.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// A direct sentence of one number; the standard table has every number used here.
std::unique_ptr<GUD_VG_DirectSentence> Sentence(uint32_t number, uint32_t kind) {
  auto s = std::make_unique<GUD_VG_DirectSentence>(nullptr);
  s->AddSentence(number);
  s->SetKind(kind);
  s->SetDistance(static_cast<int32_t>(number));
  return s;
}

// A prepared request put straight into the list (Add's own rules stay out of the way).
GUD_VG_VoiceData* Listed(GUD_VoiceOutputManager& manager, uint32_t kind) {
  auto sentence = Sentence(25, kind);
  GUD_VG_VoiceData* request = sentence->MakeVoiceData();
  // Output needs at least one element to announce anything. Every listed request carries sentence
  // 25, so tests using this helper tell requests apart by pointer or id.
  request->AddElement(new GUD_VG_PhraseOutElement(114, kind));
  request->MarkQueued();
  request->MarkPreparing();
  request->MarkPrepared();
  EXPECT_TRUE(manager.List().Append(request));
  return request;
}

class VoiceOutput : public ::testing::Test {
 protected:
  // Fetched anew on each call because the table tests release and rebuild the instance; a stored
  // reference would not survive that.
  GUD_VoiceOutputManager& M() { return voice.Manager(); }
  // Speaks `sentence`; `during` runs while it is being spoken (inside its output).
  void SpeakWith(GUD_VG_VoiceSentenceInfo& sentence, std::function<void()> during) {
    voice.services.onStart = std::move(during);
    M().Speak(&sentence);
  }
  VoiceHarness voice;
};

// Rows are the candidate's kind, columns the kind already speaking. Action 1 withdraws the other
// and lets the candidate speak, 2 marks the candidate as pre-empting so that it waits, 3 removes
// it from the list, and 0 leaves both alone. Candidate 2 against 4 is expected[1][3] = 0;
// candidate 1 against 2 is expected[0][1] = 3. Only action 1 makes Decide answer 1.
TEST_F(VoiceOutput, DecideFollowsTableSWhileAnotherRequestSpeaks) {
  const uint32_t expected[5][5] = {
      {1, 3, 3, 3, 3}, {1, 1, 2, 0, 2}, {1, 1, 2, 3, 3}, {1, 1, 1, 2, 2}, {1, 1, 1, 3, 2},
  };
  for (uint32_t c = 1; c <= 5; ++c) {
    for (uint32_t o = 1; o <= 5; ++o) {
      EXPECT_EQ(GUD_VoiceActionWhileSpeaking(c, o), expected[c - 1][o - 1]) << c << " " << o;
      GUD_VG_VoiceData* other = Listed(M(), o);
      GUD_VG_VoiceData* candidate = Listed(M(), c);
      // Taken before Decide runs, because action 3 removes the candidate; afterwards the pointer
      // may be used only if Find still knows the id.
      const uint32_t candidateId = candidate->Id();
      candidate->MarkSpeakRequested();
      uint32_t answer = kNone;
      bool otherWithdrawn = false;
      bool candidatePreempting = false;
      bool candidateKept = false;
      // The outcome must be read in here: once the other's output ends, Finish withdraws it anyway
      // and the action could no longer be told.
      voice.services.onStart = [&] {
        answer = M().Decide(candidate);
        otherWithdrawn = other->IsWithdrawn();
        candidateKept = M().Find(candidateId) != nullptr;
        candidatePreempting = candidateKept && candidate->IsPreempting();
      };
      other->MarkSpeakRequested();
      other->Output();  // the other request speaks; Decide runs while it does
      const uint32_t action = expected[c - 1][o - 1];
      EXPECT_EQ(answer, action == 1 ? 1u : 0u) << c << " " << o;
      EXPECT_EQ(otherWithdrawn, action == 1) << c << " " << o;
      EXPECT_EQ(candidateKept, action != 3) << c << " " << o;
      EXPECT_EQ(candidatePreempting, action == 2) << c << " " << o;
      // Each cell needs an empty list, or requests left from the cell before would take part in
      // the next decision.
      GUD_VoiceOutputManager::Release();
      GUD_VoiceOutputManager::Instance()->Init();
      GUD_ClearEvents();
    }
  }
}

TEST_F(VoiceOutput, DecideFollowsTableWWhileAnotherRequestWaits) {
  // Here the other request only waits, marked pre-empting, and some cells differ from the speaking
  // table: kind 4 against 5 is 1 instead of 2, so it displaces a waiting kind 5 but waits behind a
  // speaking one.
  const uint32_t expected[5][5] = {
      {1, 3, 3, 3, 3}, {1, 1, 3, 0, 3}, {1, 1, 1, 3, 3}, {1, 1, 1, 2, 1}, {1, 1, 1, 3, 3},
  };
  for (uint32_t c = 1; c <= 5; ++c) {
    for (uint32_t o = 1; o <= 5; ++o) {
      EXPECT_EQ(GUD_VoiceActionWhileWaiting(c, o), expected[c - 1][o - 1]) << c << " " << o;
      GUD_VG_VoiceData* other = Listed(M(), o);
      other->MarkPreempting();
      GUD_VG_VoiceData* candidate = Listed(M(), c);  // the later id
      const uint32_t candidateId = candidate->Id();
      const uint32_t answer = M().Decide(candidate);
      const uint32_t action = expected[c - 1][o - 1];
      EXPECT_EQ(answer, action == 1 ? 1u : 0u) << c << " " << o;
      EXPECT_EQ(other->IsWithdrawn(), action == 1) << c << " " << o;
      GUD_VG_VoiceData* kept = M().Find(candidateId);
      EXPECT_EQ(kept != nullptr, action != 3) << c << " " << o;
      EXPECT_EQ(kept != nullptr && kept->IsPreempting(), action == 2) << c << " " << o;
      GUD_VoiceOutputManager::Release();
      GUD_VoiceOutputManager::Instance()->Init();
    }
  }
  // Two kind-4 requests: the one with the smaller id does not wait for the other.
  GUD_VG_VoiceData* first = Listed(M(), 4);
  GUD_VG_VoiceData* second = Listed(M(), 4);
  second->MarkPreempting();
  // The table gives action 2 for kind 4 against 4, but the smaller id goes first. Unlike action 1,
  // this answer of 1 leaves the other request in place to speak later.
  EXPECT_EQ(M().Decide(first), 1u);
  EXPECT_FALSE(second->IsWithdrawn());
}

TEST_F(VoiceOutput, AStandaloneRequestSupersedesAQueuedOne) {
  auto older = Sentence(97, 5);
  auto newer = Sentence(99, 5);
  ASSERT_TRUE(M().Add(older.get()));
  ASSERT_TRUE(M().Add(newer.get()));
  // The older one was withdrawn by the second Add and deleted while the newer one was prepared.
  EXPECT_EQ(M().Find(older->RequestId()), nullptr);
  // The sentence still holds the id of a deleted request; Speak finds nothing under it and stays
  // silent.
  M().Speak(older.get());
  M().Speak(newer.get());
  EXPECT_EQ(voice.SpokenSentences(), (std::vector<uint32_t>{99}));
}

// Ids follow the order of the Add calls, so 31 has a smaller id than 33. Speak is called in the
// reverse order, and both wait while 97 is spoken; the scheduling after it goes by id, not by who
// asked first.
TEST_F(VoiceOutput, TwoFinalRequestsGoByIdBehindTheOneSpeaking) {
  auto speaking = Sentence(97, 5);
  auto first = Sentence(31, 4);   // the smaller id
  auto second = Sentence(33, 4);
  for (auto* s : {speaking.get(), first.get(), second.get()}) ASSERT_TRUE(M().Add(s));
  SpeakWith(*speaking, [&] {
    M().Speak(second.get());  // asked first, waits as pre-empting
    M().Speak(first.get());
    EXPECT_TRUE(M().Find(second->RequestId())->IsPreempting());
    EXPECT_TRUE(M().Find(first->RequestId())->IsPreempting());
  });
  EXPECT_EQ(voice.SpokenSentences(), (std::vector<uint32_t>{97, 31, 33}));
}

TEST_F(VoiceOutput, AnAdviserRequestIsDroppedWhileATriggerSpeaksButNotTheOtherWayRound) {
  auto trigger = Sentence(25, 2);
  auto adviser = Sentence(26, 1);
  ASSERT_TRUE(M().Add(trigger.get()));
  ASSERT_TRUE(M().Add(adviser.get()));
  SpeakWith(*trigger, [&] { M().Speak(adviser.get()); });
  EXPECT_EQ(M().Find(adviser->RequestId()), nullptr);
  EXPECT_EQ(voice.SpokenSentences(), (std::vector<uint32_t>{25}));

  auto adviser2 = Sentence(26, 1);
  auto trigger2 = Sentence(29, 2);
  ASSERT_TRUE(M().Add(adviser2.get()));
  ASSERT_TRUE(M().Add(trigger2.get()));
  // The trigger speaks at once, inside the adviser's announcement, which is withdrawn.
  SpeakWith(*adviser2, [&] { M().Speak(trigger2.get()); });
  // The inner sentence is recorded before the one it interrupts, hence 29 ahead of 26. The 25 of
  // the first half is missing because the earlier call to SpokenSentences consumed it.
  EXPECT_EQ(voice.SpokenSentences(), (std::vector<uint32_t>{29, 26}));
}

TEST_F(VoiceOutput, ATriggerRequestWaitsBehindAFinalOneAndSpeaksAtTheNextSchedule) {
  auto final = Sentence(33, 4);
  auto trigger = Sentence(25, 2);
  ASSERT_TRUE(M().Add(final.get()));
  ASSERT_TRUE(M().Add(trigger.get()));
  SpeakWith(*final, [&] {
    // Kind 2 against a speaking 4 is action 0. The request keeps its speak request, and the
    // schedule that follows the end of 33 picks it up without another Speak.
    M().Speak(trigger.get());
    GUD_VG_VoiceData* waiting = M().Find(trigger->RequestId());
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->IsPreempting());  // action 0: neither waits nor is dropped
    EXPECT_FALSE(waiting->IsSpoken());
  });
  EXPECT_EQ(voice.SpokenSentences(), (std::vector<uint32_t>{33, 25}));
}

TEST_F(VoiceOutput, CancelWithdrawsAndDeletesWhatIsNotBeingSpoken) {
  auto trigger = Sentence(25, 2);
  auto final = Sentence(33, 4);
  ASSERT_TRUE(M().Add(trigger.get()));
  ASSERT_TRUE(M().Add(final.get()));
  M().Cancel(trigger.get());
  EXPECT_EQ(M().Find(trigger->RequestId()), nullptr);
  // A final request asked to speak stays until it has spoken.
  GUD_VG_VoiceData* request = M().Find(final->RequestId());
  request->MarkSpeakRequested();
  M().Cancel(final.get());
  EXPECT_FALSE(request->IsWithdrawn());
  // With the speak request gone, the same Cancel that had no effect on this kind 4 request now
  // removes it.
  request->ClearSpeakRequest();
  M().Cancel(final.get());
  EXPECT_EQ(M().Find(final->RequestId()), nullptr);
  M().Speak(trigger.get());
  EXPECT_TRUE(voice.SpokenSentences().empty());
}

TEST_F(VoiceOutput, ASixtyFifthRequestIsRefused) {
  std::vector<std::unique_ptr<GUD_VG_DirectSentence>> sentences;
  // Kind 2 requests do not supersede one another, so all 64 stay listed; kind 5 would withdraw its
  // predecessor on each Add.
  for (uint32_t i = 0; i < 65; ++i) sentences.push_back(Sentence(25, 2));
  for (uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(M().Add(sentences[i].get())) << i;
  EXPECT_FALSE(M().Add(sentences[64].get()));
  EXPECT_EQ(M().List().Count(), 64u);
  EXPECT_EQ(M().Find(sentences[64]->RequestId()), nullptr);
  EXPECT_FALSE(M().Add(nullptr));
}

TEST_F(VoiceOutput, ARequestWithoutRoomToPrepareIsRetriedAfterTheOthers) {
  SyntheticSentenceTable table = SyntheticSentenceTable::Standard();
  table.Set(140, {114, Placeholder(0x104)});
  voice.services.UseTable(table);
  // Stands for a lack of room: appending this element of sentence 140 fails with a status that is
  // retried. Add still succeeds, the request stays queued, and the retry flag remembers that work
  // is left.
  voice.services.appendStatus[Placeholder(0x104)] = GUD_ERR_VOICE_NO_DATA;
  auto trigger = Sentence(25, 2);
  ASSERT_TRUE(M().Add(trigger.get()));
  GUD_VG_GuidePointSentence standalone(1, nullptr);
  standalone.AddSentence(140);
  standalone.SetKind(5);
  ASSERT_TRUE(M().Add(&standalone));
  GUD_VG_VoiceData* held = M().Find(standalone.RequestId());
  GUD_VG_VoiceData* other = M().Find(trigger->RequestId());
  // The standalone request could not be prepared; the prepared trigger request gave way for it.
  EXPECT_TRUE(M().RetryFlag());
  EXPECT_TRUE(held->IsQueued());
  EXPECT_FALSE(held->IsPrepared());
  EXPECT_TRUE(other->NeedsPrepare());
  EXPECT_TRUE(other->IsQueued());

  voice.services.appendStatus.clear();
  auto next = Sentence(29, 2);
  // One Add is enough to bring back all three: its preparation pass also takes the request held
  // back and the one that gave way, then drops the retry flag.
  ASSERT_TRUE(M().Add(next.get()));
  EXPECT_FALSE(M().RetryFlag());
  for (GUD_VG_VoiceData* r : {held, other, M().Find(next->RequestId())}) {
    EXPECT_TRUE(r->IsPrepared());
    EXPECT_FALSE(r->NeedsPrepare());
  }
}

TEST_F(VoiceOutput, FinishWithoutASpeakingRequestOnlySchedules) {
  GUD_VG_VoiceData* waiting = Listed(M(), 2);
  waiting->MarkSpeakRequested();
  // No request has this id, so nothing is finished; the scheduling that follows still speaks the
  // waiting request.
  M().Finish(kNone);
  EXPECT_EQ(voice.SpokenSentences(), (std::vector<uint32_t>{25}));
  EXPECT_FALSE(waiting->IsSpoken());
}

TEST_F(VoiceOutput, RemovingTheHeadDoesNotSkipTheRequestBehindIt) {
  GUD_VG_VoiceData* head = Listed(M(), 2);
  GUD_VG_VoiceData* second = Listed(M(), 3);
  second->MarkSpeakRequested();
  const uint32_t headId = head->Id();
  head->Withdraw();
  // Scheduling deletes the withdrawn head during its walk and must still reach the request behind
  // it. The head's id was saved because its pointer is dead after this call.
  M().Schedule(kNone);
  EXPECT_EQ(M().Find(headId), nullptr);
  EXPECT_EQ(voice.SpokenSentences(), (std::vector<uint32_t>{25}));
  EXPECT_TRUE(second->IsWithdrawn());  // spoken and finished
}

TEST_F(VoiceOutput, CancellingSpeakRequestsByKindWithdrawsOnlyWhatIsSpeaking) {
  GUD_VG_VoiceData* waitingTrigger = Listed(M(), 2);
  GUD_VG_VoiceData* waitingFinal = Listed(M(), 4);
  GUD_VG_VoiceData* speakingTrigger = Listed(M(), 2);
  GUD_VG_VoiceData* speakingPassing = Listed(M(), 3);
  for (GUD_VG_VoiceData* r : {waitingTrigger, waitingFinal}) r->MarkSpeakRequested();
  // Two requests held speaking at once (nested announcements).
  voice.services.onStart = [&] {
    voice.services.onStart = [&] {
      // The mask is tested against the kind's bits: 3 & 2 and 3 & 3 are nonzero, 3 & 4 is 0.
      // Waiting requests that match lose their speak request; of the speaking ones, kind 3 is
      // spared although it matches.
      M().CancelSpeakRequests(2 | 1);
      EXPECT_FALSE(waitingTrigger->IsSpeakRequested());
      EXPECT_TRUE(waitingFinal->IsSpeakRequested());  // kind 4 has no bit of the mask
      EXPECT_TRUE(speakingTrigger->IsWithdrawn());
      EXPECT_FALSE(speakingPassing->IsWithdrawn());  // kind 3: bit 1 of the mask, but not below 3
    };
    speakingPassing->MarkSpeakRequested();
    speakingPassing->Output();
  };
  speakingTrigger->MarkSpeakRequested();
  speakingTrigger->Output();
}

class CountingExecutions : public RecordingExecutions {
 public:
  uint32_t WarmHookA() override {
    ++hooks;
    return 0;
  }
  void WarmHookB() override { ++hooks; }
  int hooks = 0;
};

TEST_F(VoiceOutput, TheWarmUpRunsOnceInTheProgram) {
  CountingExecutions executions;
  GUD_SetRequestExecutions(&executions);
  M().Warm();
  M().Warm();
  // Two from two calls: the second Warm runs no hook, otherwise this would be 4.
  EXPECT_EQ(executions.hooks, 2);
  // The double is a local, so the harness's own executions must be back in place before it goes
  // out of scope.
  GUD_SetRequestExecutions(&voice.harness.executions);
}

TEST(VoiceList, AWalkThatRemovesVisitsEveryNodeOnce) {
  struct Row {
    const char* what;
    std::vector<int> remove;  // positions removed while walking
  };
  const Row rows[] = {{"head", {0}}, {"middle", {2}}, {"tail", {4}}, {"head and next", {0, 1}}, {"all", {0, 1, 2, 3, 4}}};
  for (const Row& row : rows) {
    GUD_VoiceList list(8);
    std::vector<std::unique_ptr<GUD_VG_VoiceData>> requests;
    for (int i = 0; i < 5; ++i) {
      // The test owns the requests; removing a node from the list leaves the request itself alive,
      // so the pointers can be compared after the walk.
      requests.push_back(std::make_unique<GUD_VG_VoiceData>(nullptr));
      ASSERT_TRUE(list.Append(requests.back().get()));
    }
    std::vector<GUD_VG_VoiceData*> visited;
    GUD_VoiceList::Cursor c(list);
    for (bool ok = c.First(); ok; ok = c.Next()) {
      visited.push_back(c.Value());
      // Counts visits, so it names the original position whatever was removed before it: with {0,
      // 1} the second node is still position 1.
      const int at = static_cast<int>(visited.size()) - 1;
      for (int r : row.remove) {
        if (r == at) c.Remove();
      }
    }
    ASSERT_EQ(visited.size(), 5u) << row.what;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(visited[i], requests[i].get()) << row.what;
    EXPECT_EQ(list.Count(), 5u - row.remove.size()) << row.what;
    // Freed nodes are taken again.
    for (size_t i = 0; i < row.remove.size(); ++i) EXPECT_TRUE(list.Append(requests[0].get()));
    GUD_VoiceList::Cursor clear(list);
    for (bool ok = clear.First(); ok; ok = clear.Next()) clear.Remove();
    EXPECT_EQ(list.Count(), 0u);
  }
}

}  // namespace
