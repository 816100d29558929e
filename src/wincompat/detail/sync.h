// What the thread and synchronisation files of the host layer share: the one lock that guards the
// state of every waitable object, and the dispatch that hands signalled objects to waiting threads.
#pragma once

#include <mutex>
#include <string>

#include "wincompat/detail/handles.h"

// A waitable object (event, mutex, thread). Its state is read and changed only under HostSync_Lock().
class HostSyncObject : public HostObject {
 public:
  using HostObject::HostObject;
  // Takes the object for thread tid when it is signalled (an auto-reset event resets, a mutex gains
  // an owner); *abandoned is set when a mutex is taken over from a thread that ended owning it.
  virtual bool TryAcquire(DWORD tid, bool* abandoned) = 0;
  // Gives back what TryAcquire took, when a wait for all objects cannot complete after all.
  virtual void Undo(DWORD tid, bool abandoned) = 0;
  // True when the object can become signalled without this process noticing (a mutex that another
  // process may release): a waiter then looks again now and then.
  virtual bool NeedsPolling() const { return false; }
};

std::mutex& HostSync_Lock();
// Hands the objects that are signalled now to the waiting threads, oldest waiter first. The caller
// holds HostSync_Lock() and calls it after every change that can signal an object.
void HostSync_Dispatch();
// Mutexes still owned by a thread that ends become abandoned: the next waiter gets them with
// WAIT_ABANDONED instead of waiting for ever. The caller holds HostSync_Lock().
void HostSync_AbandonMutexesOf(DWORD tid);

// The host file whose advisory locks stand for the named mutex across processes (for the tests).
std::string HostSync_NamedMutexLockPath(const std::u16string& name);
