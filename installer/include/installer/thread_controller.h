// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A worker queue: work items run on detached POSIX threads, at most
// maxThreads at a time, grouped into containers served in a set order. A
// 1 ms main-loop timer collects finished items, tells the handlers and
// starts the next ones. Every controller operation runs on the thread whose
// loop runs the timer; a worker touches only its own running entry and sets
// its completion flag under the entry's event mutex.
//
// Waiting for workers (Stop, RemoveOrWaitObject, a synchronous Start)
// sleeps 1 ms between checks. A worker thread that cannot be created drops
// its entry, which is reported to the handlers through OnThreadFinished
// like an ended item. Stop() called while a Stop() is under way (from a
// handler's answer while it collects) returns at once. Destroying the
// controller stops it, which tells the handlers still registered; a derived
// controller stops in its own destructor, while its RunObject still exists.

#include <pthread.h>

#include <atomic>
#include <list>
#include <map>
#include <vector>

#include "foundation/timer.h"

namespace vt::util {

namespace MacThreadImpl {
struct EventHandle {
  pthread_mutex_t mutex;
  bool signalled;
};
EventHandle* CreateEvent();
void DestroyEvent(EventHandle* event);
void SetSignalled(EventHandle* event);
bool IsSignalled(EventHandle* event);
}  // namespace MacThreadImpl

class CThreadController;

// A work item; the controller never owns or deletes one.
class CThreadObject {
 public:
  virtual ~CThreadObject() = default;
  virtual void* GetContainer() = 0;
  virtual bool IsEqualTo(CThreadObject* other) { return other == this; }
};

// A queued, running or finished item. An entry owns its event; entries are
// copied only while they hold none.
class CThreadEntry {
 public:
  explicit CThreadEntry(CThreadController* controller) : controller(controller) {}
  CThreadEntry(CThreadEntry const& other);
  CThreadEntry& operator=(CThreadEntry const&) = delete;
  virtual ~CThreadEntry();

  virtual bool VerifyFinished();
  virtual void ResetStatus();
  virtual CThreadController* GetController() const { return controller; }
  virtual void SetController(CThreadController* c) { controller = c; }
  virtual CThreadObject* GetThreadObject() const { return threadObject; }
  virtual void SetThreadObject(CThreadObject* o) { threadObject = o; }
  virtual MacThreadImpl::EventHandle* GetEvent() const { return event; }
  virtual MacThreadImpl::EventHandle** GetEventPtr() { return &event; }
  virtual void SetEvent(MacThreadImpl::EventHandle* e) { event = e; }
  virtual bool IsFinished() const { return finished; }
  virtual void SetFinished(bool f) { finished = f; }
  virtual bool IsMarkedForDelete() const { return markedForDelete; }
  virtual void SetMarkedForDelete(bool m) { markedForDelete = m; }
  virtual bool IsNotifyAfterFinish() const { return notifyAfterFinish; }
  virtual void SetNotifyAfterFinish(bool n) { notifyAfterFinish = n; }

 protected:
  CThreadController* controller = nullptr;
  CThreadObject* threadObject = nullptr;
  MacThreadImpl::EventHandle* event = nullptr;
  bool finished = false;
  bool markedForDelete = false;
  bool notifyAfterFinish = false;
};

// The running form of an entry, with the flag that asks the item to end early.
class CThreadEntryStoppable : public CThreadEntry {
 public:
  explicit CThreadEntryStoppable(CThreadController* controller) : CThreadEntry(controller) {}
  explicit CThreadEntryStoppable(CThreadEntry const& other) : CThreadEntry(other) {}
  std::atomic<bool> stop{false};
};

class CThreadHandler {
 public:
  virtual ~CThreadHandler() = default;
  virtual void OnAllThreadsFinished(CThreadController* controller) = 0;
  // False vetoes the start of the item (and stops the controller).
  virtual bool OnThreadVerify(CThreadController* controller, CThreadObject* object) = 0;
  // False asks the controller to stop.
  virtual bool OnThreadFinished(CThreadController* controller, CThreadObject* object) = 0;
};

void* ThreadControllerCallbackProc(void* entry);

class CThreadController : public CTimer {
 public:
  CThreadController() = default;
  ~CThreadController() override;
  void OnTimer() override;

  virtual void Init(int maxThreads);
  virtual void Reset();
  virtual void AddThreadHandler(CThreadHandler* handler);
  virtual void RemoveThreadHandler(CThreadHandler* handler);
  virtual bool AddObject(CThreadObject* obj, bool toFront, bool notifyAfterFinish);
  virtual void RemoveObject(CThreadObject* obj);
  virtual void RemoveOrWaitObject(CThreadObject* obj);
  virtual bool IsObjectProcessing(CThreadObject* obj);
  virtual bool IsObjectWaiting(CThreadObject* obj);
  virtual bool IsObjectFinished(CThreadObject* obj);
  virtual bool HasWaitingObjects(void* container);
  virtual bool IsProcessingObjects(void* container);
  virtual int GetWaitingObjectsCount(void* container);
  virtual int GetProcessingObjectsCount(void* container);
  virtual int GetFinishedObjectsCount(void* container);
  virtual CThreadObject* GetWaitingObject(int index, void* container);
  virtual CThreadObject* GetProcessingObject(int index, void* container);
  virtual CThreadObject* GetFinishedObject(int index, void* container);
  virtual void Start(bool synchronous, void* container);
  virtual void Stop();
  virtual void Halt();
  virtual bool DirectRun(CThreadObject* obj, bool notify);
  virtual void DirectRunAllWaiting(bool notify);
  virtual void SetContainerOrder(void* container, int order);
  virtual void RunObject(CThreadObject* obj, bool notify, std::atomic<bool>* stop) = 0;
  virtual bool OnBeforeRun(CThreadObject* obj);
  virtual bool OnAfterRun(CThreadObject* obj);
  virtual void OnFinish(void* container);
  virtual bool CheckForFinishedObjects(bool wait, void* container);
  virtual void CheckForNextObject(void* container);
  virtual bool BeginNextObject(void* container);
  virtual bool BeginNextObjectAllContainers();
  virtual void NotifyAllThreadsFinished();
  virtual bool NotifyThreadVerify(CThreadObject* obj);
  virtual bool NotifyThreadFinished(CThreadObject* obj);
  // Starts the detached worker of a running entry; false when the thread
  // cannot be created.
  virtual bool CreateWorkerThread(CThreadEntryStoppable* entry);

 protected:
  std::vector<void*> containerSequence();
  bool beginNextIn(void* container);

  int maxThreads = 0;
  std::map<void*, std::list<CThreadEntry>> waiting;
  std::multimap<int, void*> containerOrder;
  std::list<CThreadEntry> finished;
  std::list<CThreadEntryStoppable*> processing;
  int haltCount = 0;
  std::list<CThreadHandler*> handlers;
  bool stopping = false;
};

}  // namespace vt::util
