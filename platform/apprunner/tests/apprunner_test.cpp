// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/apprunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit.h"
#include "platform/runloop.h"
#include "testsupport/temp_dir.h"

namespace ar = vtplatform::apprunner;
namespace ak = vtplatform::appkit;
namespace rl = vtplatform::runloop;
using namespace std::chrono_literals;

namespace {

// Runs the application on the test's own thread against a headless backend and a manual clock, so
// that delays of the main queue can be checked to the exact time without waiting. A test usually
// fills a Recorder with steps for launch, passes it to run(), and compares the log and the times
// once ApplicationMain has returned. The run loop, handler, queries and backend are shared by the
// whole process, so SetUp() installs a new backend and clock, and TearDown() puts the clock,
// handler and queries back. The last two tests call the screen and system figures without a run.
class AppRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
    clock = std::make_shared<rl::ManualClock>();
    rl::RunLoop::current()->set_clock(clock);
  }
  void TearDown() override {
    rl::RunLoop::current()->set_clock(nullptr);
    // The handlers set by the tests capture their local variables by reference and must not stay
    // installed after the test body.
    ar::SetOpenDocumentsHandler({});
    ar::SetSystemQueries(nullptr);
  }
  // Serves as the time since SetUp(): the tests expect a new ManualClock to start at zero.
  rl::Duration elapsed() const { return clock->now().time_since_epoch(); }

  // Not owned here: the backend was handed over to the shared Application.
  ak::HeadlessBackend* backend = nullptr;
  std::shared_ptr<rl::ManualClock> clock;
};

// Records the delegate's calls, and runs a test's steps at launch.
struct Recorder : ar::AppDelegate {
  std::vector<std::string>* log;
  std::function<void()> atLaunch;
  explicit Recorder(std::vector<std::string>* l) : log(l) {}
  void applicationWillFinishLaunching() override { log->push_back("will-finish"); }
  void applicationDidFinishLaunching() override {
    log->push_back("did-finish");
    if (atLaunch) atLaunch();
    // Logged after the steps, so a block that ran inside the launch call, and not later from the
    // queue, would show up before this entry.
    log->push_back("did-finish returns");
  }
  void applicationWillTerminate() override { log->push_back("will-terminate"); }
};

// `argv` points into the strings of `args`, so the program's name is inserted before the pointers
// are taken, and `args` lives until ApplicationMain returns.
int run(ar::AppDelegate& delegate, std::vector<std::string> args) {
  args.insert(args.begin(), "app");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return ar::ApplicationMain(int(argv.size()), argv.data(), delegate);
}

// The log shows that Terminate() returns to the block that called it, and that will-terminate
// comes only after that block has ended.
TEST_F(AppRunner, DelayedBlockRunsAfterLaunchAndTerminateEndsTheRun) {
  std::vector<std::string> log;
  Recorder delegate(&log);
  rl::Duration firedAt{};
  delegate.atLaunch = [&] {
    ar::DispatchAfter(100ms, [&] {
      firedAt = elapsed();
      log.push_back("block");
      EXPECT_TRUE(ar::IsRunning());
      ar::Terminate(&delegate);
      log.push_back("block returns");
    });
    // A later block never runs: the application is gone by then.
    ar::DispatchAfter(200ms, [&] { log.push_back("late block"); });
  };
  EXPECT_EQ(run(delegate, {}), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"will-finish", "did-finish", "did-finish returns", "block",
                                           "block returns", "will-terminate"}));
  EXPECT_EQ(firedAt, 100ms);
  EXPECT_FALSE(ar::IsRunning());
  EXPECT_EQ(rl::RunLoop::current()->timer_count(), 0u);  // the late block went with the run
}

// Due times are 0, 0, 50, 50 and 80 ms, so "a" precedes "a2", and "b" precedes "c", by queue order
// alone. "d" is queued at 80 ms by the block that also terminates, so the run is over before its
// turn.
TEST_F(AppRunner, MainQueueRunsBlocksByDueTimeThenQueueOrder) {
  std::vector<std::string> log;
  Recorder delegate(&log);
  std::vector<std::pair<std::string, rl::Duration>> ran;
  delegate.atLaunch = [&] {
    // `name` is copied into the block because the parameter is gone by the time the block runs;
    // `ran` outlives the run and is taken by reference.
    auto note = [&](std::string name) { return [&, name] { ran.emplace_back(name, elapsed()); }; };
    ar::DispatchAfter(50ms, note("b"));
    ar::DispatchAsync(note("a"));
    ar::DispatchAfter(50ms, note("c"));
    ar::DispatchAfter(-5ms, note("a2"));  // a negative delay is now
    ar::DispatchAfter(80ms, [&] {
      ar::DispatchAsync(note("d"));  // queued by a block: after it returns
      ar::Terminate();
      ran.emplace_back("terminating", elapsed());
    });
  };
  run(delegate, {});
  const std::vector<std::pair<std::string, rl::Duration>> want = {
      {"a", 0ms}, {"a2", 0ms}, {"b", 50ms}, {"c", 50ms}, {"terminating", 80ms}};
  EXPECT_EQ(ran, want);
}

TEST_F(AppRunner, BlocksFromOtherThreadsRunOnTheMainThread) {
  rl::RunLoop::current()->set_clock(nullptr);  // a real wait for the other thread
  std::vector<std::string> log;
  Recorder delegate(&log);
  const auto mainThread = std::this_thread::get_id();
  std::thread::id ranOn;
  std::thread worker;
  delegate.atLaunch = [&] {
    // Keeps the headless run alive until the worker's block has come.
    ar::DispatchAfter(10s, [] { ar::Terminate(); });
    // The worker may queue its block before or after the main loop starts; in both cases the block
    // waits for the main thread.
    worker = std::thread([&] {
      ar::DispatchAsync([&] {
        ranOn = std::this_thread::get_id();
        ar::Terminate();
      });
    });
  };
  const auto start = std::chrono::steady_clock::now();
  run(delegate, {});
  worker.join();
  EXPECT_EQ(ranOn, mainThread);
  // Far below the 10 s of the fallback block, so the run was ended by the worker's block and not
  // by the fallback.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Nobody calls Terminate() during the run: after the block at 30 ms the loop has no timer left,
// and the clock stops at that time.
TEST_F(AppRunner, HeadlessRunEndsWhenNothingIsLeftToRun) {
  std::vector<std::string> log;
  Recorder delegate(&log);
  delegate.atLaunch = [&] { ar::DispatchAfter(30ms, [&] { log.push_back("block"); }); };
  EXPECT_EQ(run(delegate, {}), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"will-finish", "did-finish", "did-finish returns", "block",
                                           "will-terminate"}));
  EXPECT_EQ(elapsed(), 30ms);
  ar::Terminate();  // outside a run: nothing
  EXPECT_FALSE(ar::IsRunning());
}

TEST_F(AppRunner, DocumentsOnTheCommandLineArriveBetweenTheLaunchCalls) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::vector<std::string>> events;
  };
  // In the last case the option and the empty argument are left out, and the two documents arrive
  // in one event, in their order, with "%20" still encoded.
  const Case cases[] = {
      {{}, {}},
      {{"-silent", "-Key"}, {}},
      {{"/a/list.txt", "-silent", "file:///b%20c", ""}, {{"/a/list.txt", "file:///b%20c"}}},
  };
  for (auto const& c : cases) {
    std::vector<std::string> log;
    Recorder delegate(&log);
    std::vector<std::vector<std::string>> events;
    ar::SetOpenDocumentsHandler([&](std::vector<std::string> const& docs) {
      log.push_back("documents");
      events.push_back(docs);
    });
    run(delegate, c.args);
    EXPECT_EQ(events, c.events);
    std::vector<std::string> want = {"will-finish", "did-finish", "did-finish returns", "will-terminate"};
    // Position 1 lies between "will-finish" and "did-finish".
    if (!c.events.empty()) want.insert(want.begin() + 1, "documents");
    EXPECT_EQ(log, want);
  }
}

// The handler is looked up on delivery, not on posting. "/dropped" is delivered at 0 ms, before
// the block at 10 ms installs the handler and posts the two documents that do arrive.
TEST_F(AppRunner, PostedDocumentsReachTheHandlerOnTheQueueAndAreDroppedWithoutOne) {
  std::vector<std::string> log;
  Recorder delegate(&log);
  std::vector<std::vector<std::string>> events;
  delegate.atLaunch = [&] {
    ar::PostOpenDocuments({"/dropped"});  // no handler yet when it arrives
    ar::DispatchAfter(10ms, [&] {
      ar::SetOpenDocumentsHandler([&](std::vector<std::string> const& docs) { events.push_back(docs); });
      ar::PostOpenDocuments({"/x", "/y"});
    });
  };
  run(delegate, {});
  EXPECT_EQ(events, (std::vector<std::vector<std::string>>{{"/x", "/y"}}));
}

TEST_F(AppRunner, MainScreenScale) {
  for (double scale : {1.0, 2.0}) {
    ak::Screen s = backend->screens().front();
    s.backingScale = scale;
    backend->setScreens({s});
    EXPECT_EQ(ar::MainScreenBackingScale(), scale);
  }
  // Without a screen the scale falls back to 1.
  backend->setScreens({});
  EXPECT_EQ(ar::MainScreenBackingScale(), 1.0);
}

TEST_F(AppRunner, SystemFigures) {
  struct Case {
    const char* osRelease;  // null: no file
    ar::OperatingSystemVersion version;
  };
  // The version may be quoted or bare, "04" reads as 4, a fourth part is ignored, and a text
  // without leading digits gives zeros, as does a missing entry or file.
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", {12, 0, 0}},
      {"VERSION_ID=13.5.1\n", {13, 5, 1}},
      {"VERSION_ID=\"24.04\"\n", {24, 4, 0}},
      {"VERSION_ID=\"3.19.1.7\"\n", {3, 19, 1}},
      {"VERSION_ID=\"rolling\"\n", {0, 0, 0}},
      {"NAME=\"No version\"\n", {0, 0, 0}},
      {nullptr, {0, 0, 0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.osRelease ? c.osRelease : "(none)");
    testsupport::TempDir root;
    if (c.osRelease) root.write("etc/os-release", c.osRelease);
    root.write("proc/cpuinfo", "processor\t: 0\n\nprocessor\t: 1\n\nprocessor\t: 2\n");
    root.write("proc/meminfo", "MemTotal:       16000000 kB\n");
    ar::SetSystemQueries(std::make_shared<vtplatform::system::LinuxQueries>(root.path()));
    const auto v = ar::GetOperatingSystemVersion();
    EXPECT_EQ(v.major, c.version.major);
    EXPECT_EQ(v.minor, c.version.minor);
    EXPECT_EQ(v.patch, c.version.patch);
    // One processor for each "processor" line in the cpuinfo file written above.
    EXPECT_EQ(ar::GetProcessorCount(), 3);
    EXPECT_EQ(ar::GetPhysicalMemoryBytes(), 16ull << 30);
  }
  // Nothing is written below this root, so both figures are unknown and come back as 0.
  testsupport::TempDir empty;
  ar::SetSystemQueries(std::make_shared<vtplatform::system::LinuxQueries>(empty.path()));
  EXPECT_EQ(ar::GetProcessorCount(), 0);
  EXPECT_EQ(ar::GetPhysicalMemoryBytes(), 0u);
}

}  // namespace
