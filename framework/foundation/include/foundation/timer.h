// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Event-loop timers.
//
// A timer runs on the event loop of the thread that starts it (in practice
// the main thread) and fires there while that loop is pumped. Every
// constructed timer sits in one process-wide list; the single dispatcher
// TimerProc finds the timer of each fire by its id and calls its OnTimer with
// the list's lock released, so a handler may start, stop, create or destroy
// timers, its own included (after `delete this` it must not touch the
// object). A stopped timer has id 0; StartTimer on a running timer changes
// nothing.

#include <functional>
#include <mutex>
#include <vector>

#include "foundation/namespace.h"
#include "platform/runloop.h"

VT_NAMESPACE_BEGIN
namespace vt::util {

class CTimer {
public:
  CTimer();
  virtual ~CTimer();
  CTimer(CTimer const&) = delete;
  CTimer& operator=(CTimer const&) = delete;

  // Installs a timer on the current thread's loop that first fires after
  // `ms` milliseconds and then every `ms`; returns its id. On a running timer
  // returns the running id and keeps its period.
  virtual long long StartTimer(int ms);
  // Removes the loop timer, if any; the id becomes 0.
  virtual void StopTimer();
  // Calls _callback when it is set.
  virtual void OnTimer();
  virtual long long GetTimerId() const;
  virtual long long* GetTimerIdPtr();
  virtual void SetTimerId(long long id);

  // The first listed timer whose id is `id`, or null.
  static CTimer* FindTimer(long long id);

  // Every constructed, not yet destroyed timer, in construction order; not
  // owned. Guarded by all_timers_mutex.
  static std::vector<CTimer*> all_timers;

  // What the base OnTimer calls; empty by default.
  std::function<void()> _callback;

protected:
  long long _timerId = 0;
};

// Guards CTimer::all_timers and gTimerProcUPP.
extern std::recursive_mutex all_timers_mutex;
// The dispatcher handed to the event loop: null until the first StartTimer,
// null again once the last timer is destroyed.
extern vtplatform::runloop::TimerProc gTimerProcUPP;
// Routes a fire to the listed timer with that id; ignores unknown ids.
void TimerProc(vtplatform::runloop::TimerId timer, void* userData);

// Receiver of a CRepeatTimer's fires.
class CTimerRepeatable {
public:
  virtual void OnRepeatTimer() = 0;

protected:
  ~CTimerRepeatable() = default;
};

// Press-and-hold auto-repeat: after Start, OnRepeatTimer runs at 500 ms,
// then every 100 ms until Stop.
class CRepeatTimer : public CTimer {
public:
  explicit CRepeatTimer(CTimerRepeatable* repeatable);
  ~CRepeatTimer() override;

  long long Start();
  void Stop();
  void OnTimer() override;

protected:
  CTimerRepeatable* _repeatable;  // not owned
  bool _firstFire = false;
};

// Polls `ready` every fire: while it reports false, calls `progress` and
// keeps polling every `interval` ms; once it holds (or when there is no
// `ready`), stops and calls `done`. Each fire prints its steps on standard
// output. Start it with StartTimer.
class CSignalTimer : public CTimer {
public:
  CSignalTimer(std::function<bool()> ready, std::function<void()> progress, std::function<void()> done,
               int interval);
  ~CSignalTimer() override;

  void OnTimer() override;

protected:
  std::function<bool()> _ready;
  std::function<void()> _progress;
  std::function<void()> _done;
  int _interval;
};

}  // namespace vt::util
VT_NAMESPACE_END
