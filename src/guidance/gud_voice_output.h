// The voice output manager: every live voice request in a 64-node list, prepared on the prepare
// task, and handed to its Output one at a time by announcement kind. One instance per process.
#pragma once

#include <cstdint>

#include "guidance/gud_task.h"

class GUD_VG_VoiceData;
class GUD_VG_VoiceSentenceInfo;

constexpr uint32_t GUD_VOICE_LIST_CAPACITY = 64;

// A fixed-capacity doubly linked list of requests; a node's value is its request, null when the
// node is free.
class GUD_VoiceList {
 public:
  struct Node {
    Node* previous = nullptr;
    Node* next = nullptr;
    GUD_VG_VoiceData* value = nullptr;
  };

  explicit GUD_VoiceList(uint32_t capacity);
  ~GUD_VoiceList();
  GUD_VoiceList(const GUD_VoiceList&) = delete;
  GUD_VoiceList& operator=(const GUD_VoiceList&) = delete;

  // Appends at the tail; false when no node is free.
  bool Append(GUD_VG_VoiceData* value);
  uint32_t Capacity() const { return capacity_; }
  uint32_t Count() const;

  class Cursor {
   public:
    explicit Cursor(GUD_VoiceList& list) : list_(list), current_(list.head_) {}
    // Back to the first node; false when the list is empty.
    bool First();
    // To the next node; false at the end (the cursor stays).
    bool Next();
    // The current request; null without a current node.
    GUD_VG_VoiceData* Value() const { return current_ != nullptr ? current_->value : nullptr; }
    // Unlinks the current node and frees it. The cursor then stands on the node that followed it,
    // and the next Next() stays there: a walk goes on with that node, never skipping one (as a
    // step from the removed node's neighbour would after the head went) nor visiting one twice.
    void Remove();

   private:
    GUD_VoiceList& list_;
    Node* current_;
    bool removed_ = false;
  };

 private:
  uint32_t capacity_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* nodes_;
};

class GUD_VoiceOutputManager;

class GUD_PrepareTask : public GUD_Task {
 public:
  void Init() override {}
  void Start() override {}
  void Stop() override {}
  void OnNotify() override {}
};

class GUD_VoiceOutputManager {
 public:
  // Created with an empty list on first call.
  static GUD_VoiceOutputManager* Instance();
  static void Release();

  virtual ~GUD_VoiceOutputManager();
  virtual void Init();
  virtual void Warm();
  virtual bool Add(GUD_VG_VoiceSentenceInfo* sentence);
  virtual GUD_VG_VoiceData* SelectNextToPrepare();
  virtual void Finish(uint32_t id);

  void StartPrepareTask();
  void StopPrepareTask();
  void Speak(GUD_VG_VoiceSentenceInfo* sentence);
  void Cancel(GUD_VG_VoiceSentenceInfo* sentence);
  void CancelSpeakRequests(uint32_t kindMask);
  uint32_t LeadDistance(GUD_VG_VoiceSentenceInfo* sentence);
  bool Reprepare(GUD_VG_VoiceSentenceInfo* sentence);
  void PrepareDone(uint32_t id);
  void Schedule(uint32_t excludedId);
  // 1: the candidate speaks now; 0: not now (it may have been marked pre-empting or deleted).
  uint32_t Decide(GUD_VG_VoiceData* candidate);
  // Runs the prepare command's work (SelectNextToPrepare, Expand, PrepareDone).
  void RunPrepare();

  GUD_VoiceList& List() { return list_; }
  GUD_PrepareTask* PrepareTask() const { return prepareTask_; }
  bool RetryFlag() const { return retry_ != 0; }
  GUD_VG_VoiceData* Find(uint32_t id);

 private:
  GUD_VoiceOutputManager() : list_(GUD_VOICE_LIST_CAPACITY) {}
  void PostPrepare();
  // Unlinks and deletes the request (wherever it is in the list).
  void RemoveAndDelete(GUD_VG_VoiceData* request);
  void WithdrawAndMaybeDelete(GUD_VG_VoiceData* request);

  GUD_VoiceList list_;
  GUD_PrepareTask* prepareTask_ = nullptr;
  uint8_t retry_ = 0;
};

// The decision tables by candidate kind and the other request's kind (1-5): 1 speak now and withdraw
// the other, 2 wait as pre-empting, 3 drop the candidate, 0 nothing now. Table S applies while the
// other request speaks, table W while it waits as pre-empting. 0 for kinds outside 1-5.
uint32_t GUD_VoiceActionWhileSpeaking(uint32_t candidateKind, uint32_t otherKind);
uint32_t GUD_VoiceActionWhileWaiting(uint32_t candidateKind, uint32_t otherKind);
