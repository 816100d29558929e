/*
 * Turns sentences into requests held in one list and decides which of them may speak. Add queues a
 * request and posts a prepare command; RunPrepare picks one, expands it and hands its id to
 * PrepareDone, which usually ends in Schedule. Schedule deletes withdrawn requests, keeps
 * preparation going and offers the best ready request to Decide, which weighs it against the
 * speaking or pre-empting one by kind. Speak asks Decide directly, and Finish calls Schedule when
 * an announcement ends. A posted preparation may run before PostPrepare returns, so request
 * pointers held across it may be stale.
 */
#include "guidance/gud_voice_output.h"

#include <new>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_request.h"
#include "guidance/gud_voice_data.h"
#include "guidance/gud_voice_sentence.h"

namespace {

GUD_VoiceOutputManager* gInstance = nullptr;

constexpr uint32_t kKinds = 5;
// As an id this matches no request, because AssignId never hands it out. Finish takes it as
// "whichever request is speaking", Schedule as "exclude none".
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kKindStandalone = 5;
constexpr uint32_t kKindFinal = 4;

enum Action : uint8_t { kNothing = 0, kSpeak = 1, kWait = 2, kDrop = 3 };

// Rows: the candidate's kind 1-5; columns: the other request's kind 1-5.
constexpr uint8_t kWhileSpeaking[kKinds][kKinds] = {
    {1, 3, 3, 3, 3}, {1, 1, 2, 0, 2}, {1, 1, 2, 3, 3}, {1, 1, 1, 2, 2}, {1, 1, 1, 3, 2},
};
// Differs from the speaking table in five cells, and its only remaining wait (2) is kind 4 against
// kind 4; Decide's id comparison relies on that. Example: a kind 4 candidate waits while kind 5
// speaks (2), but goes ahead when kind 5 is itself only waiting (1).
constexpr uint8_t kWhileWaiting[kKinds][kKinds] = {
    {1, 3, 3, 3, 3}, {1, 1, 3, 0, 3}, {1, 1, 1, 3, 3}, {1, 1, 1, 2, 1}, {1, 1, 1, 3, 3},
};

// Kinds count from 1, the arrays from 0: candidate 2 against other 3 reads table[1][2], which is 2
// while speaking and 3 while waiting. A kind outside the range gives kNothing, so Decide leaves
// both requests as they are.
uint32_t Lookup(const uint8_t (&table)[kKinds][kKinds], uint32_t candidate, uint32_t other) {
  if (candidate < 1 || candidate > kKinds || other < 1 || other > kKinds) return kNothing;
  return table[candidate - 1][other - 1];
}

class PrepareCommand : public GUD_Command {
 public:
  explicit PrepareCommand(GUD_VoiceOutputManager* manager) : manager_(manager) {}
  uint32_t Execute() override {
    manager_->RunPrepare();
    return 0;
  }

 private:
  GUD_VoiceOutputManager* manager_;
};

class WarmCommand : public GUD_Command {
 public:
  uint32_t Execute() override {
    if (GUD_GM_ReqFromUiFunction* executions = GUD_GetRequestExecutions()) {
      executions->WarmHookA();
      executions->WarmHookB();
    }
    return 0;
  }
};

}  // namespace

uint32_t GUD_VoiceActionWhileSpeaking(uint32_t candidateKind, uint32_t otherKind) {
  return Lookup(kWhileSpeaking, candidateKind, otherKind);
}
uint32_t GUD_VoiceActionWhileWaiting(uint32_t candidateKind, uint32_t otherKind) {
  return Lookup(kWhileWaiting, candidateKind, otherKind);
}

// --- List ---

GUD_VoiceList::GUD_VoiceList(uint32_t capacity) : capacity_(capacity), nodes_(new (std::nothrow) Node[capacity]) {
  // Without nodes a capacity of 0 makes Append fail cleanly instead of indexing a null array.
  if (nodes_ == nullptr) capacity_ = 0;
}

GUD_VoiceList::~GUD_VoiceList() { delete[] nodes_; }

bool GUD_VoiceList::Append(GUD_VG_VoiceData* value) {
  if (value == nullptr) return false;
  // The first node without a value is reused, so a node's place in the array says nothing about
  // its place in the list. Order comes from the links alone, and a walk meets requests in order of
  // arrival.
  for (uint32_t i = 0; i < capacity_; ++i) {
    Node& node = nodes_[i];
    if (node.value != nullptr) continue;
    node.value = value;
    node.previous = tail_;
    node.next = nullptr;
    if (tail_ != nullptr) tail_->next = &node;
    tail_ = &node;
    if (head_ == nullptr) head_ = &node;
    return true;
  }
  return false;
}

uint32_t GUD_VoiceList::Count() const {
  uint32_t n = 0;
  for (const Node* node = head_; node != nullptr; node = node->next) ++n;
  return n;
}

bool GUD_VoiceList::Cursor::First() {
  removed_ = false;
  // Removing the last node leaves the cursor without a current one; the walk then restarts from
  // the head.
  if (current_ == nullptr) current_ = list_.head_;
  while (current_ != nullptr && current_->previous != nullptr) current_ = current_->previous;
  return current_ != nullptr;
}

bool GUD_VoiceList::Cursor::Next() {
  if (removed_) {
    removed_ = false;
    return current_ != nullptr;
  }
  if (current_ == nullptr || current_->next == nullptr) return false;
  current_ = current_->next;
  return true;
}

void GUD_VoiceList::Cursor::Remove() {
  Node* node = current_;
  if (node == nullptr) return;
  if (node->previous != nullptr) node->previous->next = node->next;
  else list_.head_ = node->next;
  if (node->next != nullptr) node->next->previous = node->previous;
  else list_.tail_ = node->previous;
  // Has to be read before the node's own links are cleared below.
  current_ = node->next;
  removed_ = true;
  node->previous = nullptr;
  node->next = nullptr;
  // The null value is what offers the node to Append again. The request itself is not deleted
  // here; that is left to the caller.
  node->value = nullptr;
}

// --- Manager ---

GUD_VoiceOutputManager* GUD_VoiceOutputManager::Instance() {
  if (gInstance == nullptr) gInstance = new (std::nothrow) GUD_VoiceOutputManager();
  return gInstance;
}

void GUD_VoiceOutputManager::Release() {
  delete gInstance;
  gInstance = nullptr;
}

GUD_VoiceOutputManager::~GUD_VoiceOutputManager() {
  // The task goes before the requests, since its prepare commands hold a bare pointer to this
  // manager and work on the list.
  delete prepareTask_;
  prepareTask_ = nullptr;
  GUD_VoiceList::Cursor c(list_);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    // Fetched before Remove, which empties the node.
    GUD_VG_VoiceData* request = c.Value();
    c.Remove();
    delete request;
  }
}

void GUD_VoiceOutputManager::Init() {
  if (prepareTask_ == nullptr) prepareTask_ = new (std::nothrow) GUD_PrepareTask();
  if (prepareTask_ != nullptr) prepareTask_->Init();
}

void GUD_VoiceOutputManager::StartPrepareTask() {
  if (prepareTask_ != nullptr) prepareTask_->Start();
}

void GUD_VoiceOutputManager::StopPrepareTask() {
  if (prepareTask_ != nullptr) prepareTask_->Stop();
}

void GUD_VoiceOutputManager::Warm() {
  GUD_EngineState& state = GUD_State();
  // The flag is set only when there is a task, so a call made before Init does not use up the one
  // warm-up.
  if (state.voiceWarmed || prepareTask_ == nullptr) return;
  state.voiceWarmed = true;
  prepareTask_->Post(new (std::nothrow) WarmCommand());
}

void GUD_VoiceOutputManager::PostPrepare() {
  if (prepareTask_ != nullptr) prepareTask_->Post(new (std::nothrow) PrepareCommand(this));
}

GUD_VG_VoiceData* GUD_VoiceOutputManager::Find(uint32_t id) {
  GUD_VoiceList::Cursor c(list_);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    if (c.Value()->Id() == id) return c.Value();
  }
  return nullptr;
}

void GUD_VoiceOutputManager::RemoveAndDelete(GUD_VG_VoiceData* request) {
  GUD_VoiceList::Cursor c(list_);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    if (c.Value() == request) {
      c.Remove();
      delete request;
      return;
    }
  }
}

// Withdraw answers whether the request can go at once. If not, it stays in the list and Schedule
// asks again on a later pass. Either way, callers must not use the pointer afterwards.
void GUD_VoiceOutputManager::WithdrawAndMaybeDelete(GUD_VG_VoiceData* request) {
  if (request->Withdraw()) RemoveAndDelete(request);
}

bool GUD_VoiceOutputManager::Add(GUD_VG_VoiceSentenceInfo* sentence) {
  if (sentence == nullptr) return false;
  // Older standalone requests are withdrawn before the new one joins the list, so the loop cannot
  // hit the new one. They are only marked here; Schedule deletes them.
  if (sentence->Kind() == kKindStandalone) {
    GUD_VoiceList::Cursor c(list_);
    for (bool ok = c.First(); ok; ok = c.Next()) {
      if (c.Value()->Kind() == kKindStandalone) c.Value()->Withdraw();
    }
  }
  GUD_VG_VoiceData* request = sentence->MakeVoiceData();
  if (request == nullptr) return false;
  if (!list_.Append(request)) {
    delete request;
    return false;
  }
  // The mark must be set before posting, because SelectNextToPrepare considers only queued
  // requests and may run inside PostPrepare.
  request->MarkQueued();
  PostPrepare();
  return true;
}

void GUD_VoiceOutputManager::Speak(GUD_VG_VoiceSentenceInfo* sentence) {
  if (sentence == nullptr) return;
  GUD_VG_VoiceData* request = Find(sentence->RequestId());
  if (request == nullptr) return;
  // Set even when preparation is still to come: Schedule finds the request by this bit once it is
  // prepared.
  request->MarkSpeakRequested();
  if (request->IsWithdrawn() && request->Kind() < kKindFinal) {
    RemoveAndDelete(request);
    return;
  }
  if (!request->IsPrepared()) return;
  if (Decide(request) == kSpeak) request->Output();
}

void GUD_VoiceOutputManager::Cancel(GUD_VG_VoiceSentenceInfo* sentence) {
  if (sentence == nullptr) return;
  GUD_VG_VoiceData* request = Find(sentence->RequestId());
  if (request == nullptr) return;
  // Kinds 1 to 3 that need no new preparation are withdrawn even after a speak request. For the
  // others a speak request already made wins, and the cancel is ignored.
  if (request->Kind() < kKindFinal && !request->NeedsPrepare()) {
    WithdrawAndMaybeDelete(request);
    return;
  }
  if (request->IsSpeakRequested()) return;
  WithdrawAndMaybeDelete(request);
}

void GUD_VoiceOutputManager::CancelSpeakRequests(uint32_t kindMask) {
  GUD_VoiceList::Cursor c(list_);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    GUD_VG_VoiceData* request = c.Value();
    // The mask is tested against the kind number itself: mask 1 selects kinds 1, 3 and 5, mask 4
    // selects 4 and 5.
    if ((request->Kind() & kindMask) == 0) continue;
    if (request->IsSpoken()) {
      if (request->Kind() < 3) request->Withdraw();
    } else {
      request->ClearSpeakRequest();
    }
  }
}

uint32_t GUD_VoiceOutputManager::LeadDistance(GUD_VG_VoiceSentenceInfo* sentence) {
  GUD_VG_VoiceData* request = sentence != nullptr ? Find(sentence->RequestId()) : nullptr;
  return request != nullptr ? request->LeadDistance() : 0;
}

bool GUD_VoiceOutputManager::Reprepare(GUD_VG_VoiceSentenceInfo* sentence) {
  GUD_VG_VoiceData* request = sentence != nullptr ? Find(sentence->RequestId()) : nullptr;
  if (request == nullptr) return false;
  request->ResetForPrepare();
  PostPrepare();
  return true;
}

void GUD_VoiceOutputManager::Finish(uint32_t id) {
  // Without a specific id, the first spoken request is taken as the finished one, and its sentence
  // is not notified. Schedule may then delete it in the same pass, whereas a request finished by
  // id is excluded and stays until a later pass.
  if (id == kAll) {
    GUD_VoiceList::Cursor c(list_);
    for (bool ok = c.First(); ok; ok = c.Next()) {
      if (c.Value()->IsSpoken()) {
        c.Value()->ClearSpoken();
        c.Value()->Withdraw();
        break;
      }
    }
  } else if (GUD_VG_VoiceData* request = Find(id)) {
    request->ClearSpoken();
    request->NotifySentence();
    request->Withdraw();
  }
  Schedule(id);
}

// Chooses the queued request to expand next: the first one, unless a later one has a speak request
// and the choice has none. A kind 1 request replaces the choice regardless, and the first kind 5
// ends the search. The choice leaves the queued state before it is returned.
GUD_VG_VoiceData* GUD_VoiceOutputManager::SelectNextToPrepare() {
  GUD_VG_VoiceData* choice = nullptr;
  GUD_VG_VoiceData* tracked = nullptr;
  bool standaloneMet = false;
  GUD_VoiceList::Cursor c(list_);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    GUD_VG_VoiceData* request = c.Value();
    if (!standaloneMet && request->IsQueued()) {
      if (choice == nullptr || (!choice->IsSpeakRequested() && request->IsSpeakRequested())) choice = request;
      if (request->Kind() == kKindStandalone) {
        choice = request;
        standaloneMet = true;
      } else if (request->Kind() == 1) {
        choice = request;
      }
    }
    if (request->IsPrepared()) {
      // Tracks the prepared request that could give way. One not yet spoken replaces whatever was
      // tracked; a spoken one does so only with a higher kind.
      if (!request->IsSpoken() || tracked == nullptr || request->Kind() > tracked->Kind()) tracked = request;
    }
  }
  // Only after an expansion ended for lack of data does a prepared request of lower kind lose its
  // elements.
  if (retry_ != 0 && choice != nullptr && tracked != nullptr && choice->Kind() > tracked->Kind()) {
    // The request that gives way is prepared again later, after the one that could not be.
    tracked->ClearElements();
    tracked->ClearState();
    tracked->MarkQueued();
  }
  if (choice != nullptr) choice->MarkPreparing();
  return choice;
}

void GUD_VoiceOutputManager::RunPrepare() {
  GUD_VG_VoiceData* request = SelectNextToPrepare();
  if (request == nullptr) return;
  const uint32_t status = request->Expand();
  if (status == 0) {
    request->MarkPrepared();
    retry_ = 0;
  } else if (status == GUD_ERR_VOICE_NO_DATA) {
    // Back in the queue rather than failed. The retry flag keeps Schedule from posting again at
    // once, which would repeat the same failure in a loop.
    request->MarkQueued();
    retry_ = 1;
  } else {
    request->MarkFailed();
    retry_ = 0;
  }
  PrepareDone(request->Id());
}

void GUD_VoiceOutputManager::PrepareDone(uint32_t id) {
  GUD_VG_VoiceData* request = Find(id);
  if (request != nullptr && request->IsFailed()) {
    RemoveAndDelete(request);
  } else if (request != nullptr && request->IsQueued() && request->Kind() == kKindStandalone) {
    GUD_VG_VoiceData* smallest = nullptr;
    GUD_VoiceList::Cursor c(list_);
    for (bool ok = c.First(); ok; ok = c.Next()) {
      GUD_VG_VoiceData* other = c.Value();
      // With <= the later of two equal kinds is taken: among prepared kinds 2, 1, 1 the last one
      // is reset.
      if (other->IsPrepared() && (smallest == nullptr || other->Kind() <= smallest->Kind())) smallest = other;
    }
    if (smallest != nullptr) {
      smallest->ResetForPrepare();
      PostPrepare();
      return;
    }
  }
  Schedule(kAll);
}

void GUD_VoiceOutputManager::Schedule(uint32_t excludedId) {
  uint32_t queued = 0;
  GUD_VG_VoiceData* candidate = nullptr;
  GUD_VoiceList::Cursor c(list_);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    GUD_VG_VoiceData* request = c.Value();
    if (request->Id() != excludedId && request->IsWithdrawn()) {
      if (request->Withdraw()) {
        c.Remove();
        delete request;
        // A request has gone, so an expansion that lacked data is worth trying again.
        retry_ = 0;
      }
      continue;
    }
    if (request->IsQueued()) ++queued;
    // The highest kind wins; among equals the strict comparison keeps the earliest in the list.
    if (request->IsSpeakRequested() && request->IsPrepared() &&
        (candidate == nullptr || request->Kind() > candidate->Kind()))
      candidate = request;
  }
  // Kept as a number because the pointer may dangle once PostPrepare has run.
  const uint32_t candidateId = candidate != nullptr ? candidate->Id() : kAll;
  if (queued > 0 && retry_ == 0 && prepareTask_ != nullptr && prepareTask_->GetQueuedCount() == 0) {
    PostPrepare();
    // The preparation ran at once and may have spoken or deleted the candidate; look again.
    if (candidate != nullptr) {
      candidate = Find(candidateId);
      if (candidate != nullptr && !(candidate->IsSpeakRequested() && candidate->IsPrepared())) candidate = nullptr;
    }
  }
  if (candidate != nullptr && Decide(candidate) == kSpeak) candidate->Output();
}

uint32_t GUD_VoiceOutputManager::Decide(GUD_VG_VoiceData* candidate) {
  GUD_VG_VoiceData* speaking = nullptr;
  GUD_VG_VoiceData* waiting = nullptr;
  GUD_VoiceList::Cursor c(list_);
  for (bool ok = c.First(); ok; ok = c.Next()) {
    GUD_VG_VoiceData* request = c.Value();
    if (speaking == nullptr && request->IsSpoken()) speaking = request;
    if (waiting == nullptr && request != candidate && request->IsPreempting()) waiting = request;
  }
  // A speaking request takes precedence over a waiting one, so the waiting table applies only in
  // silence.
  GUD_VG_VoiceData* other = speaking != nullptr ? speaking : waiting;
  if (other == nullptr) return kSpeak;
  const uint32_t action = speaking != nullptr ? GUD_VoiceActionWhileSpeaking(candidate->Kind(), other->Kind())
                                              : GUD_VoiceActionWhileWaiting(candidate->Kind(), other->Kind());
  switch (action) {
    case kSpeak:
      other->Withdraw();
      return kSpeak;
    case kWait:
      // Two waiting kind 4 requests go in order of id: with 9 pre-empting, candidate 7 speaks now,
      // while candidate 11 is marked and waits. The other request is not withdrawn.
      if (speaking == nullptr && candidate->Kind() == kKindFinal && other->Kind() == kKindFinal &&
          candidate->Id() < other->Id())
        return kSpeak;
      candidate->MarkPreempting();
      return kNothing;
    case kDrop:
      // The candidate may be deleted here, so callers may touch it only after kSpeak.
      WithdrawAndMaybeDelete(candidate);
      return kNothing;
    default:
      return kNothing;
  }
}
