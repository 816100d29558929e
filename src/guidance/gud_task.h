// Tasks and commands. A task is not a thread: posting a command appends it to the task's FIFO and
// runs the oldest command to completion before Post returns, in the poster's thread. A command that
// posts another runs that one at once, nested.
#pragma once

#include <cstdint>

#include "platform/item_queue.h"
#include "platform/root_object.h"

class GUD_TraceLogger;

class GUD_Command : public QueueItem {
 public:
  ~GUD_Command() override = default;
  virtual uint32_t Execute() = 0;
};

class GUD_Task : public RootObject {
 public:
  GUD_Task();
  GUD_Task(const GUD_Task&) = delete;
  GUD_Task& operator=(const GUD_Task&) = delete;
  // Deletes every command still queued and the logger.
  ~GUD_Task() override;
  virtual void Notify() { OnNotify(); }
  virtual uint32_t IsReady() { return 1; }
  virtual void Init() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual GUD_TraceLogger* GetLogger() { return logger_; }
  virtual void OnNotify() {}

  // Takes ownership of the command; a null command is ignored. When the queue has no room the
  // command is deleted unrun.
  void Post(GUD_Command* command);
  uint32_t GetQueuedCount() const { return static_cast<uint32_t>(queue_.count); }

 private:
  ItemQueue queue_;
  GUD_TraceLogger* logger_ = nullptr;
};
