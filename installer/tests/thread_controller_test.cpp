// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/thread_controller.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/value.h"
#include "platform/runloop.h"

using namespace std::chrono_literals;
using vt::util::CThreadController;
using vt::util::CThreadEntryStoppable;
using vt::util::CThreadHandler;
using vt::util::CThreadObject;

namespace {

// A unit of work that sleeps for `ms` milliseconds in place of a real job. The counters and flags
// are atomic because a worker sets them while the test thread polls; `thread` is plain and is read
// only after a direct run has returned. The atomics also make the type impossible to copy or move,
// so the arrays of Item below rely on C++17 building the elements in place.
struct Item : CThreadObject {
  explicit Item(void* container, int ms = 0, bool ignoresStop = false)
      : container(container), ms(ms), ignoresStop(ignoresStop) {}
  void* GetContainer() override { return container; }
  void* container;
  int ms;
  bool ignoresStop;
  std::atomic<int> runs{0};
  std::atomic<bool> done{false};
  std::atomic<bool> stopped{false};
  std::thread::id thread;
};

class Controller : public CThreadController {
 public:
  // Stopping has to happen here, while the overrides and the members they use still exist. By the
  // time the base destructor runs, a worker still inside RunObject would be using a destroyed
  // mutex and vector.
  ~Controller() override { Stop(); }

  void RunObject(CThreadObject* obj, bool, std::atomic<bool>* stop) override {
    // Holds only as long as the tests queue nothing but Item objects.
    auto* item = static_cast<Item*>(obj);
    item->thread = std::this_thread::get_id();
    const int now = ++running;
    // Raises maxRunning to `now` without a lock. A failed exchange reloads `seen`, so the loop
    // ends either when this thread has stored its value or when another has stored one at least as
    // high.
    for (int seen = maxRunning.load(); now > seen && !maxRunning.compare_exchange_weak(seen, now);) {
    }
    {
      std::lock_guard lock(orderMutex);
      startOrder.push_back(item);
    }
    ++item->runs;
    for (int i = 0; i < item->ms; ++i) {
      // The flag is looked at before each one-millisecond sleep, so a stop takes effect within
      // about one step. An item with ms 0 never looks at it, and a null flag means the item runs
      // to its end.
      if (stop && stop->load() && !item->ignoresStop) {
        item->stopped = true;
        break;
      }
      usleep(1000);
    }
    --running;
    item->done = true;
  }
  bool CreateWorkerThread(CThreadEntryStoppable* entry) override {
    // With failures set to 2, the first two requests are refused without a thread and the third
    // reaches the real implementation.
    if (failures > 0) {
      --failures;
      return false;
    }
    return CThreadController::CreateWorkerThread(entry);
  }
  void CheckForNextObject(void* container) override {
    // Counts the polls, which lets a test bound how often the controller wakes.
    ++checks;
    CThreadController::CheckForNextObject(container);
  }
  std::vector<Item*> order() {
    std::lock_guard lock(orderMutex);
    return startOrder;
  }
  bool busy() { return HasWaitingObjects(nullptr) || IsProcessingObjects(nullptr); }

  int failures = 0;
  int checks = 0;
  std::atomic<int> running{0}, maxRunning{0};

 private:
  std::mutex orderMutex;
  std::vector<Item*> startOrder;
};

// Notes what the controller reports and supplies its answers. `veto` starts as null, so every
// queued item passes until a test names one; `answer` is returned for each finished item.
struct Recorder : CThreadHandler {
  void OnAllThreadsFinished(CThreadController*) override { ++allFinished; }
  bool OnThreadVerify(CThreadController*, CThreadObject* obj) override { return obj != veto; }
  bool OnThreadFinished(CThreadController*, CThreadObject* obj) override {
    finished.push_back(obj);
    return answer;
  }
  int allFinished = 0;
  CThreadObject* veto = nullptr;
  bool answer = true;
  std::vector<CThreadObject*> finished;
};

// Pumps this thread's loop until `done` or two seconds.
bool pump(std::function<bool()> const& done) {
  // After Start(false) the controller advances from a timer on this thread's loop, so a test that
  // merely slept would see no progress. The deadline turns a stuck queue into a false result
  // instead of a hang.
  auto loop = vtplatform::runloop::RunLoop::current();
  return loop->run_until(done, loop->now() + std::chrono::seconds(2));
}

// Covers the calling thread only, so a controller that spins while it waits shows up here, while
// time spent in workers does not.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Only the addresses are used, as container keys. C is an array because its elements have a
// guaranteed address order, which the test of unordered containers depends on.
int A, B, C[2];

}  // namespace

TEST(WorkerQueue, AddingKeepsOneEntryPerItem) {
  Controller c;
  Item x(&A), y(&A), z(&A);
  EXPECT_TRUE(c.AddObject(&x, false, false));
  EXPECT_TRUE(c.AddObject(&y, false, false));
  EXPECT_TRUE(c.AddObject(&z, true, false));
  EXPECT_EQ(c.GetWaitingObject(0, &A), &z);
  // The queue was z, x, y and becomes y, z, x; the return value is false because no entry was
  // added.
  EXPECT_FALSE(c.AddObject(&y, false, true)) << "already waiting: moved to the front";
  EXPECT_EQ(c.GetWaitingObject(0, &A), &y);
  EXPECT_EQ(c.GetWaitingObject(3, &A), nullptr);
  EXPECT_EQ(c.GetWaitingObjectsCount(nullptr), 3);
  c.RemoveObject(&x);
  EXPECT_FALSE(c.IsObjectWaiting(&x));
  EXPECT_EQ(c.GetWaitingObjectsCount(&A), 2);
  // The items are declared after the controller and so destroyed before it; the queue must let go
  // of them first.
  c.Reset();
  EXPECT_FALSE(c.HasWaitingObjects(nullptr));
}

TEST(WorkerQueue, ContainersAreServedInOrderWithinTheThreadLimit) {
  Recorder r;  // outlives the controller, which tells it when it stops
  Controller c;
  c.AddThreadHandler(&r);
  c.AddThreadHandler(&r);
  c.Init(2);
  // The larger number is set first, and the items below are added in the reverse of the expected
  // order, so neither the order of these calls nor that of adding can produce the result by
  // accident.
  c.SetContainerOrder(&B, 2);
  c.SetContainerOrder(&A, 1);
  std::vector<std::unique_ptr<Item>> items;
  // Unordered containers come last, in key order.
  for (void* container : {static_cast<void*>(&C[1]), static_cast<void*>(&C[0]), static_cast<void*>(&B),
                          static_cast<void*>(&A)})
    for (int i = 0; i < 3; ++i) {
      items.push_back(std::make_unique<Item>(container, 20));
      c.AddObject(items.back().get(), false, false);
    }
  c.Start(true, nullptr);

  auto order = c.order();
  ASSERT_EQ(order.size(), 12u);
  std::vector<void*> containers;
  for (auto* item : order) containers.push_back(item->container);
  const std::vector<void*> expected{&A, &A, &A, &B, &B, &B, &C[0], &C[0], &C[0], &C[1], &C[1], &C[1]};
  EXPECT_EQ(containers, expected);
  EXPECT_EQ(c.maxRunning.load(), 2);
  EXPECT_EQ(r.finished.size(), 12u) << "a handler registered twice is told once";
  EXPECT_EQ(r.allFinished, 1);
  EXPECT_FALSE(c.busy());
}

TEST(WorkerQueue, ThreadThatCannotBeCreatedIsReportedAndDropped) {
  struct Case {
    const char* label;
    bool synchronous;
  } const cases[] = {{"synchronous", true}, {"on the timer", false}};
  for (auto const& cs : cases) {
    SCOPED_TRACE(cs.label);
    Recorder r;  // outlives the controller, which tells it when it stops
    Controller c;
    c.AddThreadHandler(&r);
    c.Init(1);
    // Four items and two refusals leave two runs, yet all four must be reported, or a caller
    // waiting for its items would never hear of the dropped ones.
    c.failures = 2;
    Item items[4] = {Item(&A, 2), Item(&A, 2), Item(&A, 2), Item(&A, 2)};
    for (auto& item : items) c.AddObject(&item, false, false);
    if (cs.synchronous) {
      c.Start(true, nullptr);
    } else {
      c.Start(false, nullptr);
      EXPECT_TRUE(pump([&] { return !c.busy(); }));
    }
    EXPECT_FALSE(c.busy());
    int runs = 0;
    for (auto& item : items) runs += item.runs;
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(items[0].runs + items[1].runs, 0) << "the first two found no thread";
    EXPECT_EQ(r.finished.size(), 4u) << "every item is reported, the dropped ones too";
    EXPECT_EQ(r.allFinished, 1);
  }
}

TEST(WorkerQueue, WaitingForALongItemLeavesTheCpuIdle) {
  Controller c;
  c.Init(1);
  Item longItem(&A, 300);
  c.AddObject(&longItem, false, false);
  auto wall0 = std::chrono::steady_clock::now();
  double cpu0 = threadCpuSeconds();
  c.Start(true, nullptr);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = threadCpuSeconds() - cpu0;
  EXPECT_TRUE(longItem.done);
  // Each check is followed by a sleep of at least a millisecond.
  EXPECT_LE(c.checks, static_cast<int>(wall * 1000) + 2);
  // A 300 ms wait may cost this thread at most about 75 ms of processor time; a spinning wait
  // would come close to the full 300.
  EXPECT_LT(cpu, 0.25 * wall) << "cpu " << cpu << " s over " << wall << " s";

  // Stopping waits for an item that does not heed its stop flag.
  Item stubborn(&A, 300, true);
  c.AddObject(&stubborn, false, false);
  c.Start(false, nullptr);
  // Stop must find the item already running, since one still waiting could be dropped without any
  // wait.
  ASSERT_TRUE(pump([&] { return c.IsObjectProcessing(&stubborn); }));
  wall0 = std::chrono::steady_clock::now();
  cpu0 = threadCpuSeconds();
  c.Stop();
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  cpu = threadCpuSeconds() - cpu0;
  EXPECT_TRUE(stubborn.done);
  // The item had just begun its 300 ms, so a Stop that returned early would fall under this bound;
  // the gap leaves room for the delay of the pump.
  EXPECT_GT(wall, 0.1);
  EXPECT_LT(cpu, 0.25 * wall) << "cpu " << cpu << " s over " << wall << " s";
}

TEST(WorkerQueue, StopIsNotReenteredFromAHandlersAnswer) {
  Recorder r;  // outlives the controller, which tells it when it stops
  Controller c;
  r.answer = false;
  c.AddThreadHandler(&r);
  c.Init(3);
  Item items[3] = {Item(&A, 500), Item(&A, 500), Item(&A, 500)};
  for (auto& item : items) c.AddObject(&item, false, false);
  c.Start(false, nullptr);
  // The items last 500 ms so that all three are still running when Stop is called, and each then
  // finishes during that call with the answer false.
  ASSERT_TRUE(pump([&] { return c.GetProcessingObjectsCount(nullptr) == 3; }));
  c.Stop();
  // Exactly three reports and one final notice show that those answers did not start the stopping
  // over again.
  EXPECT_EQ(r.finished.size(), 3u);
  EXPECT_EQ(r.allFinished, 1);
  for (auto& item : items) EXPECT_TRUE(item.stopped);
  EXPECT_FALSE(c.busy());
}

TEST(WorkerQueue, VetoStopsTheControllerAndDropsTheItem) {
  Recorder r;  // outlives the controller, which tells it when it stops
  Controller c;
  c.AddThreadHandler(&r);
  // With one thread the items go in turn: the first is done before the second is refused, and the
  // refusal also keeps the third from running.
  c.Init(1);
  Item first(&A, 1), vetoed(&A, 1), later(&A, 1);
  r.veto = &vetoed;
  for (auto* item : {&first, &vetoed, &later}) c.AddObject(item, false, false);
  c.Start(true, nullptr);
  EXPECT_EQ(first.runs, 1);
  EXPECT_EQ(vetoed.runs + later.runs, 0);
  EXPECT_FALSE(c.busy());
}

TEST(WorkerQueue, HaltResetAndFinishedItems) {
  Controller c;
  c.Init(2);
  c.SetContainerOrder(&A, 1);
  c.SetContainerOrder(&B, 2);
  c.SetContainerOrder(&C[0], 3);
  Item quick(&A, 0), told(&B, 0), slow(&C[0], 200), queued(&C[0], 0), tail(&C[0], 2000);
  c.AddObject(&quick, false, false);
  c.AddObject(&told, false, true);
  c.AddObject(&slow, false, false);
  c.Halt();
  c.Start(false, nullptr);
  ASSERT_TRUE(pump([&] { return quick.done && told.done && c.IsObjectProcessing(&slow); }));
  EXPECT_GE(c.checks, 11) << "ten ticks skipped before the first start";
  // Only `quick` is counted, since `told` leaves no finished entry behind.
  ASSERT_TRUE(pump([&] { return c.GetFinishedObjectsCount(nullptr) == 1 && !c.IsObjectProcessing(&told); }));
  EXPECT_TRUE(c.IsObjectFinished(&quick));
  EXPECT_FALSE(c.IsObjectFinished(&told)) << "added with notifyAfterFinish";
  EXPECT_FALSE(c.AddObject(&quick, false, false)) << "finished items are not queued again";
  EXPECT_FALSE(c.AddObject(&slow, false, false)) << "nor running ones";

  c.AddObject(&queued, false, false);
  // Clears the waiting and finished items but leaves the running one alone. `slow` goes on to its
  // end and is then forgotten, while `tail`, added afterwards, shows that the queue still works.
  c.Reset();
  EXPECT_FALSE(c.IsObjectFinished(&quick));
  EXPECT_FALSE(c.IsObjectWaiting(&queued));
  EXPECT_TRUE(c.IsObjectProcessing(&slow));
  c.AddObject(&tail, false, false);
  ASSERT_TRUE(pump([&] { return slow.done && !c.IsObjectProcessing(&slow) && c.IsObjectProcessing(&tail); }));
  EXPECT_FALSE(c.IsObjectFinished(&slow)) << "running items of a reset are not kept";
  EXPECT_EQ(c.GetFinishedObjectsCount(nullptr), 0);
  EXPECT_EQ(queued.runs, 0);
  // `tail` would run for two seconds and lives on this stack, so it is ended before it goes out of
  // scope.
  c.RemoveOrWaitObject(&tail);
}

TEST(WorkerQueue, RemoveOrWaitEndsOneRunningItem) {
  Controller c;
  c.Init(2);
  Item target(&A, 2000), other(&A, 100);
  c.AddObject(&target, false, false);
  c.AddObject(&other, false, false);
  c.Start(false, nullptr);
  ASSERT_TRUE(pump([&] { return c.GetProcessingObjectsCount(nullptr) == 2; }));
  // The stop reaches this item alone: `target` breaks off long before its 2000 ms, while `other`
  // stays in process and later ends by itself.
  c.RemoveOrWaitObject(&target);
  EXPECT_TRUE(target.done);
  EXPECT_TRUE(target.stopped);
  EXPECT_FALSE(c.IsObjectProcessing(&target));
  EXPECT_TRUE(c.IsObjectProcessing(&other));
  ASSERT_TRUE(pump([&] { return !c.busy(); }));
  EXPECT_FALSE(other.stopped);
}

TEST(WorkerQueue, DirectRunsStayOnTheCallingThread) {
  Recorder r;  // outlives the controller, which tells it when it stops
  Controller c;
  c.AddThreadHandler(&r);
  Item x(&A), y(&B);
  c.AddObject(&x, false, false);
  c.AddObject(&y, false, false);
  c.DirectRunAllWaiting(true);
  EXPECT_EQ(x.thread, std::this_thread::get_id());
  EXPECT_EQ(y.runs, 1);
  // Two items, each told twice, make four. A direct run does not take items off the queue, so both
  // are still waiting afterwards.
  EXPECT_EQ(r.finished.size(), 4u) << "told by the run and by OnAfterRun";
  EXPECT_TRUE(c.IsObjectWaiting(&x));
  EXPECT_TRUE(c.IsObjectWaiting(&y));
  r.veto = &x;
  EXPECT_FALSE(c.DirectRun(&x, false));
  EXPECT_EQ(x.runs, 1);
  // Both items are still queued and are destroyed before the controller.
  c.Reset();
}

TEST(WorkerQueue, GeneratedIdentifiersAreUniqueAcrossThreads) {
  std::vector<std::vector<long long>> ids(4);
  std::vector<std::thread> threads;
  // The outer vector has its full size before the threads start, so the captured references stay
  // valid, and each thread fills only its own list.
  for (auto& list : ids)
    threads.emplace_back([&list] {
      for (int i = 0; i < 2000; ++i) list.push_back(CValueDataList::GenerateUniqueId());
    });
  for (auto& t : threads) t.join();
  std::set<long long> all;
  for (auto const& list : ids) all.insert(list.begin(), list.end());
  // Four threads with 2000 identifiers each; a single duplicate would make the set smaller.
  EXPECT_EQ(all.size(), 8000u);
}
