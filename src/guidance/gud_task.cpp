/*
 * Owns queued commands from Post until each has executed; the popped command leaves the queue
 * before it runs, so a nested Post cannot pick it again.
 */
#include "guidance/gud_task.h"

#include <new>

#include "guidance/gud_trace.h"

GUD_Task::GUD_Task() : logger_(new (std::nothrow) GUD_TraceLogger()) {}

GUD_Task::~GUD_Task() {
  while (queue_.count > 0) delete static_cast<GUD_Command*>(queue_.Pop());
  queue_.Clear();
  delete logger_;
}

void GUD_Task::Post(GUD_Command* command) {
  if (command == nullptr) return;
  if (List_Insert(&queue_, command, nullptr) == 0) {
    delete command;
    return;
  }
  auto* next = static_cast<GUD_Command*>(queue_.Pop());
  if (next == nullptr) return;
  next->Execute();
  delete next;
}
