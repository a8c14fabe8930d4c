// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Per-thread run loops with repeating timers.
//
// Every thread has one loop, made on first use (RunLoop::current()). A timer
// fires only while the thread that owns its loop pumps that loop (run_due,
// run_until, run_for), and always on that thread; pumping another thread's
// loop does nothing. A timer callback may add timers, remove any timer (its
// own included) and pump its loop again (nested modal loops).
//
// Timers are installed on a loop and removed by id alone. Ids are unique in
// the process and never 0. A timer with a zero interval fires once and is
// then gone; negative delays count as zero.
//
// Time comes from the loop's clock: the steady clock unless a ManualClock is
// installed, on which pumping moves time from one due timer to the next, so
// that a run fires its timers in a fixed order without ever sleeping. Timers
// due at the same moment fire in the order they were installed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace vtplatform::runloop {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
using TimerId = std::uint64_t;
using TimerProc = void (*)(TimerId timer, void* userData);

// Where a loop reads the time and how it waits for it.
class Clock {
public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;

  // Called with `lock` held; returns with it held. Waits until `deadline`
  // (without one: until notified) or until `cv` is notified; may return early.
  // Returns false when waiting without a deadline could never end.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::optional<TimePoint> deadline) = 0;
};

// The real monotonic clock; waiting sleeps on the condition variable.
class SteadyClock final : public Clock {
public:
  TimePoint now() const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::optional<TimePoint> deadline) override;
};

// A clock that moves only when told to, or when a loop waits on it: waiting
// jumps straight to the deadline. Starts at the epoch.
class ManualClock final : public Clock {
public:
  TimePoint now() const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::optional<TimePoint> deadline) override;

  void advance(Duration by);   // negative values are ignored
  void set(TimePoint to);      // never moves time backwards

private:
  std::atomic<Duration::rep> _ticks{0};
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
  struct Private {};

public:
  explicit RunLoop(Private);
  ~RunLoop();
  RunLoop(RunLoop const&) = delete;
  RunLoop& operator=(RunLoop const&) = delete;

  // The calling thread's loop.
  static std::shared_ptr<RunLoop> current();
  // The main loop: the one set with set_main, else the loop of the first
  // thread that asks for it.
  static std::shared_ptr<RunLoop> main();
  static void set_main(std::shared_ptr<RunLoop> loop);

  bool is_current() const { return std::this_thread::get_id() == _thread; }

  // Null restores the steady clock. Pending timers keep their remaining delay.
  void set_clock(std::shared_ptr<Clock> clock);
  std::shared_ptr<Clock> clock() const;
  TimePoint now() const;

  // Installs a timer that first fires `firstFire` from now, then every
  // `interval` (missed fires are skipped, not queued). Callable from any
  // thread; returns 0 only when `proc` is null.
  TimerId add_timer(Duration firstFire, Duration interval, TimerProc proc, void* userData);
  bool has_timer(TimerId id) const;
  std::size_t timer_count() const;
  std::optional<TimePoint> next_fire() const;

  // Pumping, on the loop's own thread only.
  // Fires every timer due now, each at most once, so that a repeating timer
  // whose callback outlasts its interval cannot keep the caller from its
  // other work; returns how many fired.
  std::size_t run_due();
  // Fires timers as they fall due until `done` holds (true) or `deadline`
  // passes (false). On a manual clock it also returns false once no timer is
  // left that could make `done` hold.
  bool run_until(std::function<bool()> const& done, std::optional<TimePoint> deadline = std::nullopt);
  // Fires every timer due up to `deadline`, then returns at `deadline`.
  void run_until(TimePoint deadline);
  void run_for(Duration span);

  // Makes a pump of this loop re-test its condition; callable from any thread.
  void wake();

private:
  struct Timer {
    TimePoint due;
    Duration interval;
    TimerProc proc;
    void* userData;
  };

  friend bool remove_timer(TimerId id);
  bool erase(TimerId id);
  // Fires the earliest timer due by `dueBy` (by now when absent).
  bool fire_one(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> dueBy = std::nullopt);

  std::thread::id const _thread;
  mutable std::mutex _mutex;
  std::condition_variable _cv;
  std::shared_ptr<Clock> _clock;
  std::map<TimerId, Timer> _timers;
  std::set<std::pair<TimePoint, TimerId>> _queue;  // due time, then install order
  bool _woken = false;
};

// Removes a timer from whatever loop holds it; false when there is none.
// Callable from any thread, also from inside the timer's own callback.
bool remove_timer(TimerId id);

}  // namespace vtplatform::runloop
