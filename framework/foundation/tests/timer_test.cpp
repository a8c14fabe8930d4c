// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rl = vtplatform::runloop;
using VT_NS::vt::util::CRepeatTimer;
using VT_NS::vt::util::CSignalTimer;
using VT_NS::vt::util::CTimer;
using VT_NS::vt::util::CTimerRepeatable;
using namespace std::chrono_literals;

namespace {

// Whole milliseconds since the clock's epoch; on a manual clock that starts at 0 this is simply
// the test time.
long long ms_on(rl::Clock const& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

// The current thread's loop on a manual clock starting at 0 ms.
class TimerTest : public testing::Test {
protected:
  // The manual clock has to be in place before a test starts a timer, because the expected fire
  // times count from its zero.
  void SetUp() override {
    loop = rl::RunLoop::current();
    clock = std::make_shared<rl::ManualClock>();
    loop->set_clock(clock);
  }
  // Runs after the test body's locals are gone, so a timer still counted here was not removed by
  // its object's destructor. The manual clock is then detached from the loop.
  void TearDown() override {
    EXPECT_EQ(loop->timer_count(), 0u) << "a timer outlived its object";
    loop->set_clock(nullptr);
  }
  long long ms() const { return ms_on(*clock); }

  std::shared_ptr<rl::RunLoop> loop;
  std::shared_ptr<rl::ManualClock> clock;
};

// Records times instead of a count, so that tests can check the spacing. It keeps a reference to
// the clock, which must outlive it.
struct RepeatLog : CTimerRepeatable {
  explicit RepeatLog(rl::Clock const& c) : clock(c) {}
  void OnRepeatTimer() override { times.push_back(ms_on(clock)); }
  rl::Clock const& clock;
  std::vector<long long> times;
};

TEST_F(TimerTest, RepeatTimerFiresAt500ThenEvery100UntilStop) {
  RepeatLog log(*clock);
  // The timer is given the log's address, so the log is declared first and destroyed last.
  CRepeatTimer timer(&log);
  auto const id = timer.Start();
  ASSERT_NE(id, 0);

  loop->run_for(300ms);
  EXPECT_EQ(timer.Start(), id);  // pressing again does not postpone the first repeat
  // The clock goes from 300 to 1050 ms, which covers the fires from 500 to 1000. Had the second
  // Start begun a new wait, the first fire would come at 800.
  loop->run_for(750ms);
  timer.Stop();
  EXPECT_EQ(timer.GetTimerId(), 0);
  loop->run_for(1000ms);
  EXPECT_EQ(log.times, (std::vector<long long>{500, 600, 700, 800, 900, 1000}));

  log.times.clear();
  timer.Start();  // a fresh press waits 500 ms again
  // The clock stands at 2050 here, so the fires fall at 2550 and 2650. The timer is still running
  // when the test ends, which leaves its removal to the destructor.
  loop->run_for(650ms);
  EXPECT_EQ(log.times, (std::vector<long long>{2550, 2650}));
}

TEST_F(TimerTest, StartTimerOnRunningTimerKeepsItsPeriod) {
  CTimer timer;
  std::vector<long long> fires;
  timer._callback = [&] { fires.push_back(ms()); };

  auto const id = timer.StartTimer(100);
  ASSERT_NE(id, 0);
  EXPECT_EQ(timer.GetTimerId(), id);
  EXPECT_EQ(*timer.GetTimerIdPtr(), id);
  loop->run_for(50ms);
  // The new period is ignored while the timer runs. From 50 ms the next run reaches 450, and the
  // fires stay 100 ms apart; a 200 ms period would show up as gaps.
  EXPECT_EQ(timer.StartTimer(200), id);
  loop->run_for(400ms);
  EXPECT_EQ(fires, (std::vector<long long>{100, 200, 300, 400}));

  timer.StopTimer();
  EXPECT_EQ(timer.GetTimerId(), 0);
  EXPECT_FALSE(loop->has_timer(static_cast<rl::TimerId>(id)));
  timer.StopTimer();  // stopping a stopped timer is harmless
  loop->run_for(500ms);
  EXPECT_EQ(fires.size(), 4u);

  auto const again = timer.StartTimer(200);
  EXPECT_NE(again, 0);
  // A restart must get a fresh id, so that the old one cannot be mistaken for the new timer.
  EXPECT_NE(again, id);
  // The restart happens at 950 ms, so the fires come at 1150 and 1350. The second falls exactly on
  // the end of the run and still counts.
  loop->run_for(400ms);
  EXPECT_EQ(fires, (std::vector<long long>{100, 200, 300, 400, 1150, 1350}));
  timer.StopTimer();
}

// Deletes itself in its handler after starting its successor.
class HandOver : public CTimer {
public:
  HandOver(int* fires, std::unique_ptr<CTimer>* successor) : _fires(fires), _successor(successor) {}
  // Must be created with new, since it frees itself. The successor is started first because it is
  // reached through a member, and nothing may touch the object after the delete.
  void OnTimer() override {
    ++*_fires;
    (*_successor)->StartTimer(30);
    delete this;
  }

private:
  int* _fires;
  std::unique_ptr<CTimer>* _successor;
};

TEST_F(TimerTest, TimerMayDeleteItselfAndStartAnotherInOnTimer) {
  int handOverFires = 0;
  std::vector<long long> successorFires;
  auto successor = std::make_unique<CTimer>();
  successor->_callback = [&] { successorFires.push_back(ms()); };

  auto* first = new HandOver(&handOverFires, &successor);
  // Keep the id, not the pointer: the object is gone once the loop has run.
  auto const firstId = first->StartTimer(10);
  loop->run_for(100ms);

  EXPECT_EQ(handOverFires, 1);
  // The hand-over at 10 ms starts a 30 ms period, hence 40, 70 and 100.
  EXPECT_EQ(successorFires, (std::vector<long long>{40, 70, 100}));
  EXPECT_EQ(CTimer::FindTimer(firstId), nullptr);
  EXPECT_EQ(CTimer::all_timers, (std::vector<CTimer*>{successor.get()}));
  successor.reset();
}

TEST_F(TimerTest, DestructionRemovesTheLoopTimerAndUnlists) {
  namespace u = VT_NS::vt::util;
  int fires = 0;
  auto timer = std::make_unique<CTimer>();
  timer->_callback = [&] { ++fires; };
  auto const id = timer->StartTimer(100);
  // The hook is set while a timer is in use and is expected to be null again once the last one is
  // destroyed.
  EXPECT_EQ(u::gTimerProcUPP, &u::TimerProc);
  EXPECT_EQ(CTimer::FindTimer(id), timer.get());

  timer.reset();
  EXPECT_FALSE(loop->has_timer(static_cast<rl::TimerId>(id)));
  EXPECT_EQ(CTimer::FindTimer(id), nullptr);
  EXPECT_TRUE(CTimer::all_timers.empty());
  EXPECT_EQ(u::gTimerProcUPP, nullptr);

  CTimer other;
  other._callback = [&] { ++fires; };
  // Another timer exists at this moment, so the zero count shows that a fire is matched by id and
  // not handed to whichever timer is listed.
  u::TimerProc(static_cast<rl::TimerId>(id), nullptr);  // a late fire for the destroyed timer
  EXPECT_EQ(fires, 0);
  other.StartTimer(100);
  EXPECT_EQ(u::gTimerProcUPP, &u::TimerProc);
  loop->run_for(100ms);
  EXPECT_EQ(fires, 1);
}

TEST_F(TimerTest, SignalTimerPollsUntilReadyThenStopsAndCallsDone) {
  struct Row {
    char const* name;
    std::optional<std::vector<bool>> answers;  // what `ready` returns, in turn; none: no `ready`
    bool withProgressAndDone;
    // Counted from the start of the row, because the clock runs on from one row to the next.
    std::vector<long long> pollTimes;
    int progress;
    std::string output;
  };
  std::string const start = "Timer start\n";
  // One pair of lines is expected per fire; the second line tells whether the readiness test said
  // yes.
  std::string const again = "Timer start\nTimer start: stop start\n";
  std::string const ready = "Timer start\nTimer start: image data ready\n";
  std::vector<Row> const rows{
      {"no readiness test: one fire", std::nullopt, true, {}, 0, ready},
      {"ready on the third poll", std::vector<bool>{false, false, true}, true, {100, 150, 200}, 2,
       again + again + ready},
      {"no progress or done handlers", std::vector<bool>{false, true}, false, {100, 150}, 0, again + ready},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    auto const begin = ms();
    std::vector<long long> polls;
    std::size_t asked = 0;
    int progress = 0;
    std::vector<long long> done;
    std::function<bool()> readyFn;
    if (row.answers) {
      readyFn = [&] {
        polls.push_back(ms() - begin);
        // The answers must end with true: a poll after the last one would index past the vector.
        return (*row.answers)[asked++];
      };
    }
    std::function<void()> progressFn, doneFn;
    if (row.withProgressAndDone) {
      progressFn = [&] { ++progress; };
      doneFn = [&] { done.push_back(ms() - begin); };
    }
    // StartTimer sets the wait before the first poll and the 50 here the gap between later ones,
    // so a third-poll success comes at 100, 150 and 200. Progress runs for the two polls that were
    // not ready.
    CSignalTimer timer(readyFn, progressFn, doneFn, 50);
    timer.StartTimer(100);
    // Capture begins after the start, so what is compared is the output of the fires.
    testing::internal::CaptureStdout();
    // Far longer than a row needs, so a timer that failed to stop would show up as extra polls or
    // output.
    loop->run_for(1000ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.output);

    EXPECT_EQ(polls, row.pollTimes);
    EXPECT_EQ(progress, row.progress);
    // Without a readiness test the timer finishes on its first fire, at 100 ms.
    auto const finish = row.pollTimes.empty() ? 100 : row.pollTimes.back();
    EXPECT_EQ(done, row.withProgressAndDone ? std::vector<long long>{finish} : std::vector<long long>{});
    EXPECT_EQ(timer.GetTimerId(), 0);
  }
}

TEST_F(TimerTest, TimersOnTwoThreadsFireOnlyOnTheirOwnLoops) {
  struct Outcome {
    std::vector<long long> fires;
    bool onOwnThread = true;
  };
  // Runs on its own thread with a loop and clock of its own. The outcome is passed with std::ref
  // because std::thread copies its arguments, and it is read after join, so no lock is needed.
  auto run = [](int period, Outcome& out) {
    auto loop = rl::RunLoop::current();
    auto clock = std::make_shared<rl::ManualClock>();
    loop->set_clock(clock);
    auto const self = std::this_thread::get_id();
    CTimer timer;
    timer._callback = [&] {
      out.fires.push_back(ms_on(*clock));
      out.onOwnThread = out.onOwnThread && std::this_thread::get_id() == self;
    };
    timer.StartTimer(period);
    loop->run_for(300ms);
  };

  int mainFires = 0;
  CTimer mainTimer;
  mainTimer._callback = [&] { ++mainFires; };
  mainTimer.StartTimer(1000);

  Outcome a, b;
  std::thread ta(run, 100, std::ref(a));
  std::thread tb(run, 60, std::ref(b));
  ta.join();
  tb.join();

  EXPECT_EQ(a.fires, (std::vector<long long>{100, 200, 300}));
  EXPECT_EQ(b.fires, (std::vector<long long>{60, 120, 180, 240, 300}));
  EXPECT_TRUE(a.onOwnThread);
  EXPECT_TRUE(b.onOwnThread);
  // The main loop has not been run yet, so its timer has not fired although the other two loops
  // have each covered 300 ms.
  EXPECT_EQ(mainFires, 0);
  EXPECT_EQ(CTimer::all_timers, (std::vector<CTimer*>{&mainTimer}));
  loop->run_for(1000ms);
  EXPECT_EQ(mainFires, 1);
  mainTimer.StopTimer();
}

}  // namespace
