// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/thread_controller.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace vt::util {

namespace MacThreadImpl {

// Runs queued objects on detached worker threads and reports their end to handlers. AddObject
// files an object under its container in the waiting lists; timer ticks or a synchronous Start
// then call CheckForNextObject, which moves entries to the processing list and starts workers. A
// worker signals its entry's event when done, and CheckForFinishedObjects polls these events,
// collects the entries and informs the handlers. The lists have no lock: only the event and the
// stop flag are meant to cross threads, so calls on the controller belong on one thread.
EventHandle* CreateEvent() {
  auto* event = static_cast<EventHandle*>(std::calloc(1, sizeof(EventHandle)));
  if (!event) return nullptr;
  pthread_mutex_init(&event->mutex, nullptr);
  event->signalled = false;
  return event;
}

void DestroyEvent(EventHandle* event) {
  if (!event) return;
  pthread_mutex_destroy(&event->mutex);
  std::free(event);
}

// Taking the mutex here and in IsSignalled means that a thread which sees true also sees
// everything the worker wrote before signalling.
void SetSignalled(EventHandle* event) {
  pthread_mutex_lock(&event->mutex);
  event->signalled = true;
  pthread_mutex_unlock(&event->mutex);
}

bool IsSignalled(EventHandle* event) {
  pthread_mutex_lock(&event->mutex);
  const bool signalled = event->signalled;
  pthread_mutex_unlock(&event->mutex);
  return signalled;
}

}  // namespace MacThreadImpl

namespace {

void sleepOneMillisecond() { usleep(1000); }

bool sameContainer(CThreadObject* obj, void* container) { return !container || obj->GetContainer() == container; }

}  // namespace

// ---- Entries -----------------------------------------------------------

CThreadEntry::CThreadEntry(CThreadEntry const& other)
    : controller(other.GetController()),
      threadObject(other.GetThreadObject()),
      event(other.GetEvent()),
      finished(other.IsFinished()),
      markedForDelete(other.IsMarkedForDelete()),
      notifyAfterFinish(other.IsNotifyAfterFinish()) {}

// Copying an entry copies the event pointer, and each destructor frees the event it holds. An
// entry may therefore be copied only while its event is null, or the event would be freed twice.
CThreadEntry::~CThreadEntry() { MacThreadImpl::DestroyEvent(event); }

// The first call that sees the signal also frees the event and clears the pointer. Later calls
// answer from the stored flag, and the entry can then be copied.
bool CThreadEntry::VerifyFinished() {
  if (!finished && event) finished = MacThreadImpl::IsSignalled(event);
  if (finished && event) {
    MacThreadImpl::DestroyEvent(event);
    event = nullptr;
  }
  return finished;
}

void CThreadEntry::ResetStatus() {
  MacThreadImpl::DestroyEvent(event);
  event = nullptr;
  finished = false;
}

// Body of each worker thread. Signalling has to be its last use of the entry, because the
// controller may delete the entry as soon as it sees the signal.
void* ThreadControllerCallbackProc(void* arg) {
  auto* entry = static_cast<CThreadEntryStoppable*>(arg);
  entry->GetController()->RunObject(entry->GetThreadObject(), entry->IsNotifyAfterFinish(), &entry->stop);
  if (auto* event = entry->GetEvent()) MacThreadImpl::SetSignalled(event);
  return nullptr;
}

// ---- Controller ----------------------------------------------------------

CThreadController::~CThreadController() {
  // Workers use this controller and their entries, so they must have ended before the members go
  // away; Stop waits for them.
  Stop();
  for (auto* entry : processing) delete entry;
}

void CThreadController::OnTimer() { CheckForNextObject(nullptr); }

void CThreadController::Init(int limit) { maxThreads = limit; }

// Running workers can't be dropped, so their entries are only marked. They are still collected and
// reported when they end, but don't enter the finished list.
void CThreadController::Reset() {
  waiting.clear();
  finished.clear();
  for (auto* entry : processing) entry->SetMarkedForDelete(true);
}

void CThreadController::AddThreadHandler(CThreadHandler* handler) {
  // A handler added twice is stored once, so it gets each notification once.
  if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) handlers.push_back(handler);
}

void CThreadController::RemoveThreadHandler(CThreadHandler* handler) {
  auto it = std::find(handlers.begin(), handlers.end(), handler);
  if (it != handlers.end()) handlers.erase(it);
}

// Returns true only if the object was queued. An equal object that is waiting, running or finished
// makes it return false, so the caller still holds an object the controller doesn't know.
bool CThreadController::AddObject(CThreadObject* obj, bool toFront, bool notifyAfterFinish) {
  auto& list = waiting[obj->GetContainer()];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (obj->IsEqualTo(it->GetThreadObject())) {
      // The entry already waiting moves to the front, whatever toFront says.
      list.splice(list.begin(), list, it);
      return false;
    }
  }
  for (auto* entry : processing) {
    // Entries marked by Reset don't count, so equal work can be queued again while the old run is
    // still winding down.
    if (!entry->IsMarkedForDelete() && obj->IsEqualTo(entry->GetThreadObject())) return false;
  }
  for (auto& entry : finished) {
    if (obj->IsEqualTo(entry.GetThreadObject())) return false;
  }
  CThreadEntry entry(this);
  entry.SetThreadObject(obj);
  entry.SetNotifyAfterFinish(notifyAfterFinish);
  if (toFront) {
    list.push_front(entry);
  } else {
    list.push_back(entry);
  }
  return true;
}

// Matches by pointer, not by IsEqualTo, and leaves a running object alone; RemoveOrWaitObject
// covers that case.
void CThreadController::RemoveObject(CThreadObject* obj) {
  if (!obj) return;
  auto& list = waiting[obj->GetContainer()];
  auto w = std::find_if(list.begin(), list.end(), [&](CThreadEntry const& e) { return e.GetThreadObject() == obj; });
  if (w != list.end()) list.erase(w);
  auto f = std::find_if(finished.begin(), finished.end(),
                        [&](CThreadEntry const& e) { return e.GetThreadObject() == obj; });
  if (f != finished.end()) finished.erase(f);
}

void CThreadController::RemoveOrWaitObject(CThreadObject* obj) {
  RemoveObject(obj);
  if (!obj) return;
  auto it = std::find_if(processing.begin(), processing.end(),
                         [&](CThreadEntryStoppable* e) { return e->GetThreadObject() == obj; });
  if (it == processing.end()) return;
  CThreadEntryStoppable* entry = *it;
  // The flag only asks the worker to stop. The loop below blocks until RunObject has returned and
  // the event is signalled, so an object that ignores the flag holds up the caller for its whole
  // run.
  entry->stop.exchange(true);
  while (true) {
    sleepOneMillisecond();
    if (!entry->GetEvent() || MacThreadImpl::IsSignalled(entry->GetEvent())) break;
  }
  entry->SetFinished(true);
  entry->ResetStatus();
  processing.erase(std::find(processing.begin(), processing.end(), entry));
  // The entry is dropped without a call to OnAfterRun, so handlers are not told and the finished
  // list doesn't get it. From here on no worker uses the object.
  delete entry;
}

bool CThreadController::IsObjectProcessing(CThreadObject* obj) {
  return std::any_of(processing.begin(), processing.end(),
                     [&](CThreadEntryStoppable* e) { return e->GetThreadObject() == obj; });
}

bool CThreadController::IsObjectWaiting(CThreadObject* obj) {
  for (auto const& [key, list] : waiting) {
    for (auto const& e : list)
      if (e.GetThreadObject() == obj) return true;
  }
  return false;
}

bool CThreadController::IsObjectFinished(CThreadObject* obj) {
  return std::any_of(finished.begin(), finished.end(),
                     [&](CThreadEntry const& e) { return e.GetThreadObject() == obj; });
}

bool CThreadController::HasWaitingObjects(void* container) { return GetWaitingObjectsCount(container) > 0; }

bool CThreadController::IsProcessingObjects(void* container) { return GetProcessingObjectsCount(container) > 0; }

int CThreadController::GetWaitingObjectsCount(void* container) {
  int n = 0;
  // Null means all containers here, but in GetWaitingObject it selects just the items that name no
  // container.
  if (!container) {
    for (auto const& [key, list] : waiting) n += static_cast<int>(list.size());
    return n;
  }
  for (auto const& e : waiting[container])
    if (e.GetThreadObject()->GetContainer() == container) ++n;
  return n;
}

int CThreadController::GetProcessingObjectsCount(void* container) {
  return static_cast<int>(std::count_if(processing.begin(), processing.end(), [&](CThreadEntryStoppable* e) {
    return sameContainer(e->GetThreadObject(), container);
  }));
}

int CThreadController::GetFinishedObjectsCount(void* container) {
  return static_cast<int>(std::count_if(finished.begin(), finished.end(), [&](CThreadEntry const& e) {
    return sameContainer(e.GetThreadObject(), container);
  }));
}

CThreadObject* CThreadController::GetWaitingObject(int index, void* container) {
  if (index < 0) return nullptr;
  auto& list = waiting[container];
  if (static_cast<size_t>(index) >= list.size()) return nullptr;
  return std::next(list.begin(), index)->GetThreadObject();
}

// The index counts matching entries only: with A1, B1, A2 running, index 1 in container A gives
// A2. A negative index never reaches zero and gives null.
CThreadObject* CThreadController::GetProcessingObject(int index, void* container) {
  for (auto* e : processing) {
    if (!sameContainer(e->GetThreadObject(), container)) continue;
    if (index-- == 0) return e->GetThreadObject();
  }
  return nullptr;
}

CThreadObject* CThreadController::GetFinishedObject(int index, void* container) {
  for (auto& e : finished) {
    if (!sameContainer(e.GetThreadObject(), container)) continue;
    if (index-- == 0) return e.GetThreadObject();
  }
  return nullptr;
}

void CThreadController::Start(bool synchronous, void* container) {
  auto busy = [&] { return HasWaitingObjects(container) || IsProcessingObjects(container); };
  if (!synchronous) {
    // The asynchronous form only starts the timer; the work is begun by later ticks.
    if (busy()) StartTimer(1);
    return;
  }
  const bool timerWasRunning = GetTimerId() != 0;
  // While this loop drives the queue the timer stays off, so ticks don't drive it as well.
  StopTimer();
  while (busy()) {
    CheckForNextObject(container);
    // Checked again so that no sleep follows the last item.
    if (busy()) sleepOneMillisecond();
  }
  if (timerWasRunning) StartTimer(1);
}

void CThreadController::Stop() {
  // Handlers called while Stop collects entries can refuse to go on, which calls Stop again; the
  // nested call returns here.
  if (stopping) return;
  stopping = true;
  StopTimer();
  // All flags are set before the wait begins, so the workers wind down side by side and not one
  // after another.
  for (auto* entry : processing) entry->stop.exchange(true);
  CheckForFinishedObjects(true, nullptr);
  // Entries still waiting are discarded without being run or reported. The finished list is
  // emptied too, so results must be picked up before Stop, which also runs when the queue drains.
  waiting.clear();
  finished.clear();
  NotifyAllThreadsFinished();
  OnFinish(nullptr);
  stopping = false;
}

// Makes the next ten calls of CheckForNextObject return without starting or collecting anything.
// Workers already running carry on.
void CThreadController::Halt() { haltCount = 10; }

bool CThreadController::DirectRun(CThreadObject* obj, bool notify) {
  if (!OnBeforeRun(obj)) return false;
  // Runs on the calling thread without entry or event. The stop pointer is null, so RunObject has
  // to cope with that, and the run can't be asked to end early.
  RunObject(obj, notify, nullptr);
  if (notify) NotifyThreadFinished(obj);
  return OnAfterRun(obj);
}

void CThreadController::DirectRunAllWaiting(bool notify) {
  for (void* container : containerSequence()) {
    // The pointers are copied first because handlers called from DirectRun may change the waiting
    // list during the loop.
    std::vector<CThreadObject*> items;
    for (auto const& e : waiting[container]) items.push_back(e.GetThreadObject());
    for (auto* item : items) DirectRun(item, notify);
  }
}

void CThreadController::SetContainerOrder(void* container, int order) { containerOrder.emplace(order, container); }

bool CThreadController::OnBeforeRun(CThreadObject* obj) { return NotifyThreadVerify(obj); }

bool CThreadController::OnAfterRun(CThreadObject* obj) { return NotifyThreadFinished(obj); }

void CThreadController::OnFinish(void*) {}

bool CThreadController::CheckForFinishedObjects(bool wait, void* container) {
  bool result = false;
  while (!processing.empty()) {
    auto it = std::find_if(processing.begin(), processing.end(), [&](CThreadEntryStoppable* e) {
      // The container is tested first, so entries of other containers keep their event until they
      // are asked for.
      return sameContainer(e->GetThreadObject(), container) && e->VerifyFinished();
    });
    if (it == processing.end()) {
      if (!wait) return result;
      sleepOneMillisecond();
      continue;
    }
    CThreadEntryStoppable* entry = *it;
    if (!entry->IsMarkedForDelete()) {
      result = true;
      // VerifyFinished has cleared the event by now, which is what makes this copy allowed.
      if (!entry->IsNotifyAfterFinish()) finished.push_back(CThreadEntry(*entry));
    }
    // Taken off the list before the handlers run, so they no longer see the object as processing.
    processing.erase(it);
    CThreadObject* item = entry->GetThreadObject();
    const bool goOn = OnAfterRun(item);
    delete entry;
    if (!goOn) {
      Stop();
      if (!wait) return result;
    } else if (container && !HasWaitingObjects(container) && !IsProcessingObjects(container)) {
      OnFinish(container);
    }
  }
  return true;
}

void CThreadController::CheckForNextObject(void* container) {
  if (haltCount > 0) {
    --haltCount;
    return;
  }
  // Starts workers until the limit is reached or nothing more can start.
  while (BeginNextObject(container)) {
  }
  if (IsProcessingObjects(container)) CheckForFinishedObjects(false, container);
  // Looks at all containers even if one was given, so an idle container doesn't stop work in the
  // others.
  if (!HasWaitingObjects(nullptr) && !IsProcessingObjects(nullptr)) Stop();
}

bool CThreadController::BeginNextObject(void* container) {
  if (!container) return BeginNextObjectAllContainers();
  return beginNextIn(container);
}

// One container's next item; the null key is the container of items that
// name none.
bool CThreadController::beginNextIn(void* container) {
  // The limit holds per container, but for the null key the count covers all running items.
  if (GetProcessingObjectsCount(container) >= maxThreads) return false;
  auto& list = waiting[container];
  // An object that is still running is passed over, so it never runs on two workers at once.
  auto it = std::find_if(list.begin(), list.end(), [&](CThreadEntry const& e) {
    return e.GetThreadObject()->GetContainer() == container && !IsObjectProcessing(e.GetThreadObject());
  });
  if (it == list.end()) return false;

  // Allocated on the heap because the worker keeps using the entry after this method returns.
  auto* entry = new CThreadEntryStoppable(*it);
  entry->ResetStatus();
  entry->SetEvent(MacThreadImpl::CreateEvent());
  processing.push_back(entry);
  list.erase(it);

  CThreadObject* item = entry->GetThreadObject();
  if (!OnBeforeRun(item)) {
    // Must come before Stop, which waits for each processing entry: no worker would ever signal
    // this one. A refusal ends the whole controller, not just this item.
    processing.remove(entry);
    Stop();
    delete entry;
    return false;
  }
  if (entry->GetEvent() && CreateWorkerThread(entry)) return true;

  // No worker: the entry leaves the running set at once and is reported as
  // ended, so nothing waits for it.
  processing.remove(entry);
  delete entry;
  if (!OnAfterRun(item)) Stop();
  return false;
}

bool CThreadController::BeginNextObjectAllContainers() {
  if (GetProcessingObjectsCount(nullptr) >= maxThreads) return false;
  for (void* container : containerSequence()) {
    // The null key goes straight to beginNextIn; BeginNextObject would send it back here and
    // recurse without end.
    const bool started = container ? BeginNextObject(container) : beginNextIn(nullptr);
    if (started) return true;
    // Containers run in sequence: while A has running items and can start no more, B behind it has
    // to wait even if threads are free.
    if (container && IsProcessingObjects(container)) return false;
  }
  return false;
}

std::vector<void*> CThreadController::containerSequence() {
  std::vector<void*> sequence;
  // Containers with a set order come first, then the other keys of the waiting map. The result is
  // a copy, so callers may change the map while walking it.
  for (auto const& [order, container] : containerOrder) sequence.push_back(container);
  std::vector<void*> keys;
  for (auto const& [key, list] : waiting) keys.push_back(key);
  for (void* key : keys) {
    if (std::find(sequence.begin(), sequence.end(), key) == sequence.end()) sequence.push_back(key);
  }
  return sequence;
}

bool CThreadController::CreateWorkerThread(CThreadEntryStoppable* entry) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // Nobody joins the workers; their end is learned from the event alone.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &ThreadControllerCallbackProc, entry);
  pthread_attr_destroy(&attr);
  return rc == 0;
}

void CThreadController::NotifyAllThreadsFinished() {
  // Works on a copy of the list, so a handler may add or remove handlers during the call.
  for (auto* h : std::vector<CThreadHandler*>(handlers.begin(), handlers.end())) h->OnAllThreadsFinished(this);
}

bool CThreadController::NotifyThreadVerify(CThreadObject* obj) {
  // Each handler is called before its answer is combined, so one refusal doesn't keep the rest
  // from being asked. With no handlers the answer is true.
  bool all = true;
  for (auto* h : std::vector<CThreadHandler*>(handlers.begin(), handlers.end()))
    all = h->OnThreadVerify(this, obj) && all;
  return all;
}

bool CThreadController::NotifyThreadFinished(CThreadObject* obj) {
  bool all = true;
  for (auto* h : std::vector<CThreadHandler*>(handlers.begin(), handlers.end()))
    all = h->OnThreadFinished(this, obj) && all;
  return all;
}

}  // namespace vt::util
