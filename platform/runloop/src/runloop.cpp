// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/runloop.h"

#include <algorithm>
#include <unordered_map>

namespace vtplatform::runloop {

namespace {

// Which loop holds which timer, so that a timer can be removed by id alone.
// Lock order: a loop's mutex may be held while taking this one, never the
// other way round.
struct Globals {
  std::mutex mutex;
  // Weak, so a pending timer does not keep its loop alive.
  std::unordered_map<TimerId, std::weak_ptr<RunLoop>> owners;
  // Also weak: once the main loop is gone, the next call of main() installs the caller's loop.
  std::weak_ptr<RunLoop> main;
};

Globals& globals() {
  static Globals g;
  return g;
}

// Starts at 1, which leaves 0 free as add_timer's answer to a null proc.
std::atomic<TimerId> gNextId{1};

Duration non_negative(Duration d) { return d < Duration::zero() ? Duration::zero() : d; }

}  // namespace

// --- clocks ---------------------------------------------------------------

TimePoint SteadyClock::now() const {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

bool SteadyClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             std::optional<TimePoint> deadline) {
  if (deadline) {
    cv.wait_until(lock, *deadline);
  } else {
    cv.wait(lock);
  }
  return true;
}

TimePoint ManualClock::now() const { return TimePoint(Duration(_ticks.load())); }

bool ManualClock::wait_until(std::unique_lock<std::mutex>&, std::condition_variable&,
                             std::optional<TimePoint> deadline) {
  if (!deadline) {
    return false;
  }
  set(*deadline);
  return true;
}

void ManualClock::advance(Duration by) {
  if (by > Duration::zero()) {
    _ticks.fetch_add(by.count());
  }
}

void ManualClock::set(TimePoint to) {
  auto const target = to.time_since_epoch().count();
  auto seen = _ticks.load();
  // A failed exchange reloads seen, so the loop ends as soon as another thread has moved the time
  // to the target or past it.
  while (seen < target && !_ticks.compare_exchange_weak(seen, target)) {
  }
}

// --- loops ----------------------------------------------------------------

RunLoop::RunLoop(Private) : _thread(std::this_thread::get_id()), _clock(std::make_shared<SteadyClock>()) {}

RunLoop::~RunLoop() {
  if (_timers.empty()) {
    return;
  }
  Globals& g = globals();
  std::lock_guard guard(g.mutex);
  for (auto const& entry : _timers) {
    g.owners.erase(entry.first);
  }
}

std::shared_ptr<RunLoop> RunLoop::current() {
  // The thread holds one owning reference until it exits. Ownership by shared_ptr is also what
  // lets add_timer call weak_from_this.
  thread_local std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>(Private{});
  return loop;
}

std::shared_ptr<RunLoop> RunLoop::main() {
  Globals& g = globals();
  {
    std::lock_guard guard(g.mutex);
    if (auto loop = g.main.lock()) {
      return loop;
    }
  }
  auto mine = current();
  std::lock_guard guard(g.mutex);
  if (auto loop = g.main.lock()) {
    return loop;  // another thread got there first
  }
  g.main = mine;
  return mine;
}

void RunLoop::set_main(std::shared_ptr<RunLoop> loop) {
  Globals& g = globals();
  std::lock_guard guard(g.mutex);
  g.main = std::move(loop);
}

void RunLoop::set_clock(std::shared_ptr<Clock> clock) {
  if (!clock) {
    clock = std::make_shared<SteadyClock>();
  }
  {
    std::lock_guard guard(_mutex);
    auto const oldNow = _clock->now();
    auto const newNow = clock->now();
    // The queue is ordered by due time, so it is rebuilt rather than edited. A timer due at 50 on
    // a clock reading 20 has 30 left and becomes due at 130 on one reading 100; an overdue timer
    // becomes due at once.
    _queue.clear();
    for (auto& [id, timer] : _timers) {
      timer.due = newNow + non_negative(timer.due - oldNow);
      _queue.emplace(timer.due, id);
    }
    _clock = std::move(clock);
    _woken = true;
  }
  _cv.notify_all();
}

std::shared_ptr<Clock> RunLoop::clock() const {
  std::lock_guard guard(_mutex);
  return _clock;
}

TimePoint RunLoop::now() const { return clock()->now(); }

TimerId RunLoop::add_timer(Duration firstFire, Duration interval, TimerProc proc, void* userData) {
  if (!proc) {
    return 0;
  }
  TimerId const id = gNextId.fetch_add(1);
  {
    std::lock_guard guard(_mutex);
    Timer timer{_clock->now() + non_negative(firstFire), non_negative(interval), proc, userData};
    _timers.emplace(id, timer);
    // _timers and _queue must stay in step, with one queue entry per timer carrying its current
    // due time. fire_one looks up the queued id without checking that it exists.
    _queue.emplace(timer.due, id);
    _woken = true;
    Globals& g = globals();
    // Registered while _mutex is still held, so the timer cannot fire and be dropped before its
    // owner entry exists, which would leave a stale entry behind.
    std::lock_guard owners(g.mutex);
    g.owners.emplace(id, weak_from_this());
  }
  _cv.notify_all();
  return id;
}

bool RunLoop::erase(TimerId id) {
  {
    std::lock_guard guard(_mutex);
    auto it = _timers.find(id);
    if (it == _timers.end()) {
      return false;
    }
    // The due time is part of the queue key, so it has to be read from the timer before the timer
    // is erased.
    _queue.erase({it->second.due, id});
    _timers.erase(it);
    _woken = true;
  }
  _cv.notify_all();
  return true;
}

bool remove_timer(TimerId id) {
  // Declared outside the locked block so that, if this turns out to be the last reference,
  // ~RunLoop runs after g.mutex is released. The destructor may take that mutex itself.
  std::shared_ptr<RunLoop> loop;
  {
    Globals& g = globals();
    std::lock_guard guard(g.mutex);
    auto it = g.owners.find(id);
    if (it == g.owners.end()) {
      return false;
    }
    loop = it->second.lock();
    g.owners.erase(it);
  }
  // Called without g.mutex, because erase takes the loop's mutex and the lock order forbids that
  // nesting. A one-shot timer that fired in between is no longer found, and the result is false.
  return loop && loop->erase(id);
}

bool RunLoop::has_timer(TimerId id) const {
  std::lock_guard guard(_mutex);
  return _timers.count(id) != 0;
}

std::size_t RunLoop::timer_count() const {
  std::lock_guard guard(_mutex);
  return _timers.size();
}

std::optional<TimePoint> RunLoop::next_fire() const {
  std::lock_guard guard(_mutex);
  if (_queue.empty()) {
    return std::nullopt;
  }
  return _queue.begin()->first;
}

// Fires the earliest due timer, with the lock released during its callback.
// The timer is rescheduled (or, firing once, dropped) before the callback, so
// the callback may remove it or anything else; nothing of it is touched after.
bool RunLoop::fire_one(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> dueBy) {
  auto const now = _clock->now();
  // dueBy can only narrow the choice: a timer later than now never fires, even when dueBy lies
  // ahead.
  if (_queue.empty() || _queue.begin()->first > std::min(now, dueBy.value_or(now))) {
    return false;
  }
  auto const [due, id] = *_queue.begin();
  _queue.erase(_queue.begin());
  auto it = _timers.find(id);
  // A copy, since the entry may be erased below or by the callback.
  Timer const timer = it->second;
  if (timer.interval > Duration::zero()) {
    auto next = due + timer.interval;
    if (next <= now) {
      // Jumps to the first multiple of the interval after now, keeping the original rhythm. Due at
      // 100 with interval 30 and now 175, 75 / 30 gives 2, so next is 100 + 30 * 3 = 190, and 130
      // and 160 are skipped.
      next = due + timer.interval * ((now - due) / timer.interval + 1);
    }
    it->second.due = next;
    _queue.emplace(next, id);
  } else {
    _timers.erase(it);
    Globals& g = globals();
    std::lock_guard owners(g.mutex);
    g.owners.erase(id);
  }
  lock.unlock();
  timer.proc(id, timer.userData);
  lock.lock();
  return true;
}

std::size_t RunLoop::run_due() {
  if (!is_current()) {
    return 0;
  }
  std::size_t fired = 0;
  std::unique_lock lock(_mutex);
  // A repeating timer is rescheduled past the time it fires, so only the
  // timers due when this call began fire, once each.
  auto const start = _clock->now();
  while (fire_one(lock, start)) {
    ++fired;
  }
  return fired;
}

bool RunLoop::run_until(std::function<bool()> const& done, std::optional<TimePoint> deadline) {
  if (!is_current()) {
    return false;
  }
  for (;;) {
    // Tested without the lock, so done may itself call methods that take _mutex.
    if (done && done()) {
      return true;
    }
    std::unique_lock lock(_mutex);
    // One timer per turn, so done is tested again after each callback. Firing comes before the
    // deadline test, so a timer due exactly at the deadline still runs.
    if (fire_one(lock)) {
      continue;
    }
    if (deadline && _clock->now() >= *deadline) {
      return false;
    }
    // A change made while done or a callback ran finds nobody waiting on _cv, and its notification
    // is lost. The flag remembers it and forces another test of done before sleeping.
    if (_woken) {
      _woken = false;
      continue;
    }
    std::optional<TimePoint> wakeAt;
    if (!_queue.empty()) {
      wakeAt = _queue.begin()->first;
    }
    // Waits for whichever comes first: with a timer due at 50 and a deadline of 30, wakeAt is 30.
    // With neither, it stays empty and only a notification can end the wait.
    if (deadline && (!wakeAt || *deadline < *wakeAt)) {
      wakeAt = deadline;
    }
    auto const clock = _clock;  // stays alive even if set_clock swaps it meanwhile
    if (!clock->wait_until(lock, _cv, wakeAt)) {
      return false;
    }
  }
}

void RunLoop::run_until(TimePoint deadline) { run_until(std::function<bool()>{}, deadline); }

// The end is fixed once, before pumping, so time spent in callbacks counts towards the span. A
// negative span still fires what is already due.
void RunLoop::run_for(Duration span) { run_until(now() + non_negative(span)); }

void RunLoop::wake() {
  {
    std::lock_guard guard(_mutex);
    // Set under the mutex, so it cannot slip in between the pump's test of _woken and its wait.
    _woken = true;
  }
  _cv.notify_all();
}

}  // namespace vtplatform::runloop
