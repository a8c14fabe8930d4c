// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/runloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rl = vtplatform::runloop;
using namespace std::chrono_literals;

namespace {

using Fire = std::pair<std::string, long long>;  // timer name, milliseconds on the clock

// A loop on a fresh manual clock, with a log of the fires of its timers.
class ManualLoop : public testing::Test {
protected:
  // This is what a timer's user pointer refers to. It carries the fixture because the callback is
  // a plain function and has no other way to reach the log and the clock.
  struct Probe {
    ManualLoop* fixture;
    std::string name;
    std::function<void(rl::TimerId)> action;
  };

  // The loop belongs to the calling thread and not to the fixture, so the clock installed here and
  // the timers a test adds have to be taken off again in TearDown.
  void SetUp() override {
    loop = rl::RunLoop::current();
    clock = std::make_shared<rl::ManualClock>();
    loop->set_clock(clock);
  }
  void TearDown() override {
    // This runs before the fixture's members are destroyed, so no timer is left holding a pointer
    // to a freed Probe. Ids that a test has already removed just answer false.
    for (auto id : ids) {
      rl::remove_timer(id);
    }
    loop->set_clock(nullptr);
  }

  static void record(rl::TimerId id, void* user) {
    auto* probe = static_cast<Probe*>(user);
    // The fire is logged before the action runs, so entries made by a pump nested in the action
    // come after it.
    probe->fixture->fires.emplace_back(probe->name, probe->fixture->ms());
    if (probe->action) {
      probe->action(id);
    }
  }

  rl::TimerId add(std::string name, rl::Duration first, rl::Duration interval,
                  std::function<void(rl::TimerId)> action = {}) {
    // Each Probe has its own heap allocation because the loop keeps its raw address. An action may
    // itself call add() and make the vector grow, and the Probe whose action is running must not
    // move then.
    probes.push_back(std::make_unique<Probe>(Probe{this, std::move(name), std::move(action)}));
    auto id = loop->add_timer(first, interval, &record, probes.back().get());
    ids.push_back(id);
    return id;
  }

  long long ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
  }

  std::shared_ptr<rl::RunLoop> loop;
  std::shared_ptr<rl::ManualClock> clock;
  std::vector<std::unique_ptr<Probe>> probes;
  std::vector<rl::TimerId> ids;
  std::vector<Fire> fires;
};

TEST_F(ManualLoop, FiresDueTimersInTimeThenInstallOrder) {
  add("A", 50ms, 100ms);
  add("B", 150ms, 100ms);
  add("once", 150ms, 0ms);
  loop->run_until(rl::TimePoint(350ms));

  // Three timers fall due at 150 ms and fire in the order they were added. Those due exactly at
  // the end time, 350 ms, still fire.
  std::vector<Fire> const expected{{"A", 50},  {"A", 150}, {"B", 150}, {"once", 150},
                                   {"A", 250}, {"B", 250}, {"A", 350}, {"B", 350}};
  EXPECT_EQ(fires, expected);
  EXPECT_EQ(ms(), 350);
  EXPECT_EQ(loop->timer_count(), 2u);  // the one-shot timer is gone
  // Both repeating timers last fired at 350 ms with an interval of 100 ms, hence 450 ms.
  EXPECT_EQ(loop->next_fire(), rl::TimePoint(450ms));
}

TEST_F(ManualLoop, CallbackMayRemoveItselfAndOthersAndAddTimers) {
  // The first callback captures this by reference, because the id exists only after the second
  // add() below.
  rl::TimerId victim = 0;
  add("self", 10ms, 10ms, [&](rl::TimerId self) {
    EXPECT_TRUE(rl::remove_timer(self));
    EXPECT_TRUE(rl::remove_timer(victim));
    add("added", 5ms, 0ms);
  });
  victim = add("victim", 10ms, 10ms);
  loop->run_for(100ms);

  // Both timers are due at 10 ms, but "self" was installed first and removes "victim" before its
  // turn, so "victim" leaves no entry. The timer added at 10 ms with a 5 ms delay fires at 15 ms.
  std::vector<Fire> const expected{{"self", 10}, {"added", 15}};
  EXPECT_EQ(fires, expected);
  EXPECT_EQ(loop->timer_count(), 0u);
  EXPECT_FALSE(rl::remove_timer(victim));
}

TEST_F(ManualLoop, NestedPumpInsideCallbackRunsOtherTimers) {
  bool closed = false;
  add("modal", 10ms, 0ms, [&](rl::TimerId) {
    // The inner pump moves the clock from 10 to 30 ms and fires "close" while this callback is
    // still on the stack. The line after it therefore logs 30 ms.
    EXPECT_TRUE(loop->run_until([&] { return closed; }));
    fires.emplace_back("modal returned", ms());
  });
  add("close", 30ms, 0ms, [&](rl::TimerId) { closed = true; });
  loop->run_for(100ms);

  std::vector<Fire> const expected{{"modal", 10}, {"close", 30}, {"modal returned", 30}};
  EXPECT_EQ(fires, expected);
}

TEST_F(ManualLoop, RunUntilConditionStopsAsSoonAsItHoldsAndNeverHangs) {
  int count = 0;
  add("tick", 100ms, 100ms, [&](rl::TimerId) { ++count; });
  EXPECT_TRUE(loop->run_until([&] { return count == 3; }));
  EXPECT_EQ(ms(), 300);

  // The seven fires from 400 to 1000 ms bring the count from 3 to 10, the one at the deadline
  // included.
  EXPECT_FALSE(loop->run_until([] { return false; }, rl::TimePoint(1000ms)));
  EXPECT_EQ(count, 10);
  EXPECT_EQ(ms(), 1000);

  // With its one timer gone the loop has nothing to advance the clock to, so a wait without a
  // deadline must give up, leaving the time at 1000 ms.
  rl::remove_timer(ids.front());
  EXPECT_FALSE(loop->run_until([] { return false; }));  // nothing left that could fire
  EXPECT_EQ(ms(), 1000);
}

TEST_F(ManualLoop, MissedFiresAreSkippedNotQueued) {
  add("tick", 100ms, 100ms);
  clock->advance(350ms);
  // The fires due at 100, 200 and 300 ms collapse into one. The next stays on the original 100 ms
  // grid, at 400 and not at 450 ms.
  EXPECT_EQ(loop->run_due(), 1u);
  EXPECT_EQ(loop->next_fire(), rl::TimePoint(400ms));
}

TEST_F(ManualLoop, ATimerSlowerThanItsIntervalFiresOncePerPump) {
  // Each callback takes 5 ms of a 1 ms interval (at most 50 times, so the
  // old endless pump ends).
  int calls = 0;
  add("slow", 1ms, 1ms, [&](rl::TimerId) {
    if (++calls <= 50) clock->advance(5ms);
  });
  add("other", 1ms, 0ms);
  clock->advance(1ms);
  // "slow" moves the clock from 1 to 6 ms and is already due again, yet the pump goes on to
  // "other" and returns: two fires in all.
  EXPECT_EQ(loop->run_due(), 2u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(loop->run_due(), 1u);  // due again, once more
  EXPECT_EQ(calls, 2);
}

TEST_F(ManualLoop, NewClockKeepsRemainingDelays) {
  add("tick", 100ms, 100ms);
  clock->advance(40ms);
  clock = std::make_shared<rl::ManualClock>();
  loop->set_clock(clock);
  // Of the 100 ms delay 40 had passed, so 60 remain, counted from the new clock's zero.
  EXPECT_EQ(loop->next_fire(), rl::TimePoint(60ms));
}

TEST_F(ManualLoop, IdsAreUniqueNonZeroAndRemovedOnce) {
  auto a = add("a", 1s, 1s);
  auto b = add("b", 1s, 1s);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  // A null callback is refused with id 0, which is why a real id must not be 0.
  EXPECT_EQ(loop->add_timer(1s, 1s, nullptr, nullptr), 0u);
  EXPECT_TRUE(rl::remove_timer(a));
  EXPECT_FALSE(rl::remove_timer(a));
  EXPECT_FALSE(loop->has_timer(a));
  EXPECT_TRUE(loop->has_timer(b));
}

// --- threads ----------------------------------------------------------------

void count_fire(rl::TimerId, void* user) { ++*static_cast<std::atomic<int>*>(user); }

TEST(RunLoopThreads, EachThreadPumpsOnlyItsOwnLoop) {
  auto mine = rl::RunLoop::current();
  auto myClock = std::make_shared<rl::ManualClock>();
  mine->set_clock(myClock);
  std::atomic<int> mineFired{0};
  auto id = mine->add_timer(10ms, 10ms, &count_fire, &mineFired);

  std::atomic<int> otherFired{0};
  // This keeps the worker's loop alive after its thread has ended, for the comparison with this
  // thread's loop.
  std::shared_ptr<rl::RunLoop> other;
  std::thread worker([&] {
    other = rl::RunLoop::current();
    other->set_clock(std::make_shared<rl::ManualClock>());
    auto otherId = other->add_timer(10ms, 10ms, &count_fire, &otherFired);
    EXPECT_EQ(mine->run_due(), 0u);  // not this thread's loop
    other->run_for(50ms);
    rl::remove_timer(otherId);
  });
  worker.join();

  EXPECT_NE(other, mine);
  EXPECT_EQ(otherFired, 5);
  EXPECT_EQ(mineFired, 0);
  mine->run_for(20ms);
  EXPECT_EQ(mineFired, 2);
  // The timer holds a pointer to a local counter, so it has to go before the counter does.
  rl::remove_timer(id);
  mine->set_clock(nullptr);
}

// Real clock, but nothing timed: the pump sleeps until another thread hands
// it work, and the work runs on the pump's thread.
TEST(RunLoopThreads, SleepingPumpWakesForTimerAddedFromAnotherThread) {
  // current() answers for the thread that calls it, so the worker itself has to hand its loop
  // over.
  std::promise<std::shared_ptr<rl::RunLoop>> loopReady;
  std::atomic<int> fired{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    loopReady.set_value(rl::RunLoop::current());
    EXPECT_TRUE(rl::RunLoop::current()->run_until([&] { return fired == 1; }));
    EXPECT_TRUE(rl::RunLoop::current()->run_until([&] { return stop.load(); }));
  });
  auto loop = loopReady.get_future().get();
  EXPECT_NE(loop->add_timer(0ms, 0ms, &count_fire, &fired), 0u);
  // The flag is set before the wake, so a pump roused by it finds the condition true. Setting the
  // flag alone would not rouse a sleeping pump.
  stop = true;
  loop->wake();
  worker.join();
  EXPECT_EQ(fired, 1);
}

TEST(RunLoopThreads, MainLoopIsTheFirstAskersUnlessSet) {
  // This clears the main loop so that the worker's call to main() is the first one to claim it.
  rl::RunLoop::set_main(nullptr);
  std::shared_ptr<rl::RunLoop> workerLoop;
  std::thread worker([&] {
    EXPECT_EQ(rl::RunLoop::main(), rl::RunLoop::current());
    workerLoop = rl::RunLoop::current();
  });
  worker.join();
  EXPECT_EQ(rl::RunLoop::main(), workerLoop);

  rl::RunLoop::set_main(rl::RunLoop::current());
  EXPECT_EQ(rl::RunLoop::main(), rl::RunLoop::current());
  rl::RunLoop::set_main(nullptr);
}

}  // namespace
