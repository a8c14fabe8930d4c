// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/timer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

// Routes run-loop timer ticks to objects through a process-wide list of live timers. StartTimer
// registers TimerProc with the current run loop and stores the returned id. On a tick, TimerProc
// finds the object holding that id and calls its OnTimer, which runs a callback, repeats an action
// or polls for readiness. An id of 0 means not running, and a recursive mutex guards changes to
// the list and the ids.
VT_NAMESPACE_BEGIN
namespace vt::util {

namespace rl = vtplatform::runloop;

// Constant-initialised, so that timers made or destroyed during other
// units' static initialisation and teardown find the list alive.
constinit std::vector<CTimer*> CTimer::all_timers;
constinit std::recursive_mutex all_timers_mutex;
constinit rl::TimerProc gTimerProcUPP = nullptr;

CTimer::CTimer() {
  std::lock_guard lock(all_timers_mutex);
  all_timers.push_back(this);
}

CTimer::~CTimer() {
  if (_timerId != 0) {
    rl::remove_timer(static_cast<rl::TimerId>(_timerId));
  }
  SetTimerId(0);
  std::lock_guard lock(all_timers_mutex);
  auto it = std::find(all_timers.begin(), all_timers.end(), this);
  if (it != all_timers.end()) {
    all_timers.erase(it);
  }
  // The last timer to go also gives back the list's storage: swapping with an empty vector frees
  // the capacity, which clear() would keep.
  if (all_timers.empty()) {
    gTimerProcUPP = nullptr;
    std::vector<CTimer*>().swap(all_timers);
  }
}

long long CTimer::StartTimer(int ms) {
  // A running timer keeps its period and ms is ignored, so changing the period takes StopTimer
  // first, as CRepeatTimer::OnTimer does.
  if (auto const running = GetTimerId(); running != 0) {
    return running;
  }
  rl::TimerProc proc;
  {
    // Timers on several threads' loops may start at once.
    std::lock_guard lock(all_timers_mutex);
    if (gTimerProcUPP == nullptr) {
      gTimerProcUPP = &TimerProc;
    }
    proc = gTimerProcUPP;
  }
  auto const period = std::chrono::milliseconds(ms);
  // The context argument carries no information: TimerProc ignores it and finds the object by id.
  auto const id = rl::RunLoop::current()->add_timer(period, period, proc, reinterpret_cast<void*>(1));
  SetTimerId(static_cast<long long>(id));
  return GetTimerId();
}

void CTimer::StopTimer() {
  if (auto const running = GetTimerId(); running != 0) {
    rl::remove_timer(static_cast<rl::TimerId>(running));
  }
  SetTimerId(0);
}

void CTimer::OnTimer() {
  if (_callback) {
    _callback();
  }
}

long long CTimer::GetTimerId() const { return _timerId; }

long long* CTimer::GetTimerIdPtr() { return &_timerId; }

void CTimer::SetTimerId(long long id) {
  // The dispatcher of another thread's loop may be reading ids of this list.
  std::lock_guard lock(all_timers_mutex);
  _timerId = id;
}

CTimer* CTimer::FindTimer(long long id) {
  std::lock_guard lock(all_timers_mutex);
  for (CTimer* timer : all_timers) {
    if (timer != nullptr && timer->GetTimerId() == id) {
      return timer;
    }
  }
  return nullptr;
}

void TimerProc(rl::TimerId timer, void*) {
  // The lookup releases the lock before the handler runs; the timer is not
  // touched after OnTimer returns.
  if (CTimer* found = CTimer::FindTimer(static_cast<long long>(timer))) {
    found->OnTimer();
  }
}

// --- auto-repeat --------------------------------------------------------------

CRepeatTimer::CRepeatTimer(CTimerRepeatable* repeatable) : _repeatable(repeatable) {}

CRepeatTimer::~CRepeatTimer() { Stop(); }

long long CRepeatTimer::Start() {
  if (auto const running = GetTimerId(); running != 0) {
    return running;
  }
  _firstFire = true;
  return StartTimer(500);
}

void CRepeatTimer::Stop() { StopTimer(); }

void CRepeatTimer::OnTimer() {
  // The first tick swaps the 500 ms delay for a 100 ms period, giving ticks at about 500, 600 and
  // 700 ms after Start. The restart comes before OnRepeatTimer, so a handler that calls Stop
  // really ends the repeat.
  if (_firstFire) {
    _firstFire = false;
    StopTimer();
    StartTimer(100);
  }
  if (_repeatable != nullptr) {
    _repeatable->OnRepeatTimer();
  }
}

// --- readiness polling ----------------------------------------------------------

CSignalTimer::CSignalTimer(std::function<bool()> ready, std::function<void()> progress,
                           std::function<void()> done, int interval)
    : _ready(std::move(ready)), _progress(std::move(progress)), _done(std::move(done)), _interval(interval) {}

CSignalTimer::~CSignalTimer() = default;

void CSignalTimer::OnTimer() {
  std::puts("Timer start");
  // An empty _ready counts as ready.
  if (_ready && !_ready()) {
    if (_progress) {
      _progress();
    }
    std::puts("Timer start: stop start");
    StopTimer();
    StartTimer(_interval);
    return;
  }
  // Stopped before _done runs, so that _done may start the timer again.
  StopTimer();
  std::puts("Timer start: image data ready");
  if (_done) {
    _done();
  }
}

}  // namespace vt::util
VT_NAMESPACE_END
