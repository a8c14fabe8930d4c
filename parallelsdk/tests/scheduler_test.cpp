// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The CPU row scheduler: chunks, stages, barriers, cancellation, argument
// unpacking and worker threads.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

#include "test_kernels.h"

using namespace psdk;

namespace {

std::shared_ptr<xImage> sharedImage(const xDevice& device, std::int32_t width, std::int32_t rows) {
  return std::shared_ptr<xImage>(device.createImage(uint32Image(width, rows)));
}

// Three stages whose later ones read rows other chunks wrote.
std::vector<std::uint32_t> runPipeline(const std::shared_ptr<xCPUDevice>& device, std::int32_t width, std::int32_t rows,
                                       bool* ran = nullptr) {
  // The images form a chain from a to b to c. A stage that starts before the one ahead of it is
  // complete reads rows not yet written, and this shows as wrong words in c.
  const auto a = sharedImage(*device, width, rows);
  const auto b = sharedImage(*device, width, rows);
  const auto c = sharedImage(*device, width, rows);
  const std::pair<std::uint32_t, std::uint32_t> work{static_cast<std::uint32_t>(rows),
                                                     static_cast<std::uint32_t>(width)};
  auto kernel = device->createKernel();
  // The record value 5 is repeated in referencePipeline; the two have to change together.
  kernel->add("test_pattern").param(a, false).param(int32Record(5)).workSize = work;
  kernel->add("test_vsum").param(a, true).param(b, false).workSize = work;
  kernel->add("test_mirror").param(b, true).param(c, false).workSize = work;
  const bool ok = kernel->run();
  if (ran != nullptr) *ran = ok;
  // Reads the image as one run of width * rows words, which relies on rows without padding. The
  // words are returned after a failed run too, and ran is what tells the caller.
  const auto* px = reinterpret_cast<const std::uint32_t*>(c->buffer()->data());
  return {px, px + static_cast<std::size_t>(width) * rows};
}

// Computes the three stages in one pass on the calling thread. Output row r comes from row m =
// rows - 1 - r of the sums, and a sum takes pattern rows m - 1 to m + 1, clamped at the edges.
// With 4 rows, output row 0 has m = 3 and adds rows 2, 3 and 3 again. The result wraps as an
// unsigned 32-bit value.
std::vector<std::uint32_t> referencePipeline(std::int32_t width, std::int32_t rows) {
  const auto at = [&](std::int64_t r, std::int64_t x) {
    return testkernels::pattern(5, std::clamp<std::int64_t>(r, 0, rows - 1), x);
  };
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * rows);
  for (std::int32_t r = 0; r < rows; ++r) {
    const std::int32_t m = rows - 1 - r;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t b = at(m - 1, x) + at(m, x) + at(m + 1, x);
      out[static_cast<std::size_t>(r) * width + x] = b * 3u + static_cast<std::uint32_t>(x);
    }
  }
  return out;
}

// The kernel logs the tag and the row range of each call, and the tests fetch the log with
// takeCalls.
void queueRecord(xKernel& kernel, std::int32_t tag, std::uint32_t rows) {
  kernel.add("test_record").param(int32Record(tag)).workSize = {rows, 1};
}

}  // namespace

// A chunk has rows / workers rows, rounded up and kept between 2 and 4096. 7 rows for 3 workers
// give chunks of 3, 7 for 8 give chunks of 2 and so four of them, and 10000 for one worker are
// capped at 4096. The last chunk takes what remains. No rows give no chunks, and the run still
// succeeds.
TEST(Scheduler, CutsEntriesIntoChunks) {
  const struct {
    int workers;
    std::uint32_t rows;
    std::vector<std::pair<int, int>> chunks;
  } rows[] = {
      {3, 7, {{0, 3}, {3, 6}, {6, 7}}},
      {8, 7, {{0, 2}, {2, 4}, {4, 6}, {6, 7}}},
      {1, 10000, {{0, 4096}, {4096, 8192}, {8192, 10000}}},
      {5, 100, {{0, 20}, {20, 40}, {40, 60}, {60, 80}, {80, 100}}},
      {2, 1, {{0, 1}}},
      {4, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.workers << " workers, " << row.rows << " rows");
    // This mode leaves one of the given threads out, hence the + 1.
    const auto device = cpuDevice(kExecutionAllButOne, static_cast<unsigned>(row.workers) + 1);
    ASSERT_EQ(device->threads(), row.workers);
    auto kernel = device->createKernel();
    // The log is shared between tests. Taking it here drops what earlier runs left behind.
    testkernels::takeCalls();
    queueRecord(*kernel, 1, row.rows);
    EXPECT_TRUE(kernel->run());
    std::vector<std::pair<int, int>> seen;
    for (const auto& call : testkernels::takeCalls()) seen.emplace_back(call.first, call.end);
    // Workers log in no fixed order, so the ranges are sorted before they are compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, row.chunks);
  }
}

TEST(Scheduler, GroupsChunksIntoStagesInQueueOrder) {
  using F = xCPUKernel::CPUFunction;
  // Five chunks of three queue entries. The third has the same function as the two before it and
  // must still open a stage of its own, because it belongs to another call with its own work size.
  const std::vector<F> chunks = {{"func_12", {}, {6, 1}, 0, 3},
                                 {"func_12", {}, {6, 1}, 3, 6},
                                 {"func_12", {}, {2, 1}, 0, 2},
                                 {"func_3", {}, {9, 1}, 0, 5},
                                 {"func_3", {}, {9, 1}, 5, 9}};
  xCPUThreadFunctionPool pool;
  pool._AddCalls(chunks);
  std::map<std::string, std::size_t> sizes;
  for (const auto& [key, stage] : pool.stages) sizes[key] = stage.size();
  // A key is the stage number, counted from 1, followed by the function name. Padding to 20
  // digits, the length of the largest 64-bit value, makes the string order of the keys the same as
  // their numeric order.
  const std::map<std::string, std::size_t> expected = {
      {"00000000000000000001_func_12", 2}, {"00000000000000000002_func_12", 1}, {"00000000000000000003_func_3", 2}};
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(pool.counters.size(), 3u);
  EXPECT_EQ(pool.counters.at("00000000000000000003_func_3").load(), 0);
}

TEST(Scheduler, QueuesOfTenThousandEntriesAndMoreKeepTheirOrder) {
  // Stage 10000 and beyond must not sort in among stages 1000 to 1009.
  constexpr std::int32_t kEntries = 10050;
  const auto device = cpuDevice(kExecutionInline);
  auto kernel = device->createKernel();
  testkernels::takeCalls();
  // Entries of one row make one chunk each, so the log has one record for each entry.
  for (std::int32_t tag = 0; tag < kEntries; ++tag) queueRecord(*kernel, tag, 1);
  ASSERT_TRUE(kernel->run());
  const auto calls = testkernels::takeCalls();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kEntries));
  std::int32_t outOfOrder = 0;
  // Mismatches are summed, so that a wrong order gives one failure and not thousands.
  for (std::int32_t i = 0; i < kEntries; ++i) outOfOrder += calls[static_cast<std::size_t>(i)].tag != i;
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(calls[1000].tag, 1000);
  EXPECT_EQ(calls.back().tag, kEntries - 1);
}

TEST(Scheduler, EveryStageFinishesBeforeTheNextBegins) {
  // 5 threads give 4 workers, so the first two entries are cut into chunks of 25 rows and the
  // third into chunks of 10.
  const auto device = cpuDevice(kExecutionAllButOne, 5);
  auto kernel = device->createKernel();
  testkernels::takeCalls();
  queueRecord(*kernel, 1, 100);
  queueRecord(*kernel, 2, 100);  // the same kernel again: a stage of its own
  queueRecord(*kernel, 3, 37);
  ASSERT_TRUE(kernel->run());
  std::map<int, std::pair<std::int64_t, std::int64_t>> span;  // tag -> (first begin, last finish)
  std::map<int, int> rowsSeen;
  for (const auto& call : testkernels::takeCalls()) {
    // The first call seen for a tag sets its span and later ones widen it, so the result does not
    // depend on the order of the log.
    auto [it, fresh] = span.try_emplace(call.tag, call.begin, call.finish);
    if (!fresh) {
      it->second.first = std::min(it->second.first, call.begin);
      it->second.second = std::max(it->second.second, call.finish);
    }
    rowsSeen[call.tag] += call.end - call.first;
  }
  EXPECT_EQ(rowsSeen, (std::map<int, int>{{1, 100}, {2, 100}, {3, 37}}));
  // Stops here if a tag is missing, because the lookups below would add an empty span for it.
  ASSERT_EQ(span.size(), 3u);
  // The latest finish among the chunks of one stage must lie strictly before the earliest begin in
  // the next.
  EXPECT_LT(span[1].second, span[2].first);
  EXPECT_LT(span[2].second, span[3].first);
}

TEST(Scheduler, InlineModeRunsOnTheCallingThread) {
  const auto device = cpuDevice(kExecutionInline);
  int starts = 0;
  // The hook is asked before a worker thread is started. Its count has to stay 0, so inline mode
  // may not even attempt to start one.
  device->setThreadStart([&] {
    ++starts;
    return true;
  });
  auto kernel = device->createKernel();
  testkernels::takeCalls();
  queueRecord(*kernel, 1, 10000);
  queueRecord(*kernel, 2, 5);
  ASSERT_TRUE(kernel->run());
  const auto calls = testkernels::takeCalls();
  EXPECT_EQ(starts, 0);
  ASSERT_EQ(calls.size(), 4u);  // 4096, 4096, 1808, then 5
  for (const auto& call : calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
  // This needs no sorting, since a single thread logs its calls in the order it runs them.
  EXPECT_EQ(calls.back().tag, 2);
}

TEST(Scheduler, AnEmptyRunStillStartsAndJoinsItsWorkers) {
  const auto device = cpuDevice(kExecutionAllButOne, 5);
  std::atomic<int> starts{0};
  device->setThreadStart([&] {
    starts.fetch_add(1);
    return true;
  });
  // Nothing is queued, yet 5 - 1 = 4 workers are started, and they have to end without having had
  // a stage to run.
  EXPECT_TRUE(device->createKernel()->run());
  EXPECT_EQ(starts.load(), 4);
}

TEST(Scheduler, ResultsAreIdenticalForEveryWorkerCount) {
  constexpr std::int32_t kWidth = 257;
  // 1031 is a prime number, so the rows do not divide evenly among several workers and the last
  // chunk is shorter.
  constexpr std::int32_t kRows = 1031;
  const auto expected = referencePipeline(kWidth, kRows);
  const struct {
    const char* name;
    ExecutionMode mode;
  } rows[] = {{"one worker", static_cast<ExecutionMode>(3)},
              {"half", kExecutionHalf},
              {"all but one", kExecutionAllButOne},
              {"inline", kExecutionInline}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool ran = false;
    EXPECT_EQ(runPipeline(cpuDevice(row.mode), kWidth, kRows, &ran), expected);
    EXPECT_TRUE(ran);
  }
}

TEST(Scheduler, ThreadsThatCannotStartLeaveTheRestInline) {
  constexpr std::int32_t kWidth = 33;
  constexpr std::int32_t kRows = 500;
  const auto expected = referencePipeline(kWidth, kRows);
  for (const int startable : {0, 1, 5}) {
    SCOPED_TRACE(testing::Message() << startable << " of 6 threads start");
    const auto device = cpuDevice(kExecutionAllButOne, 7);
    int attempts = 0;
    // The count includes the refused attempt. With startable at 1, the first attempt starts a
    // thread and the second is refused.
    device->setThreadStart([&] {
      if (attempts++ >= startable) return false;
      return true;
    });
    bool ran = false;
    EXPECT_EQ(runPipeline(device, kWidth, kRows, &ran), expected);
    EXPECT_TRUE(ran);
    // The first refusal ends the attempts: with one startable thread there are 2 and not 6. The
    // results above still have to be complete, whatever number of workers came up.
    EXPECT_EQ(attempts, startable + 1);
  }
}

TEST(Scheduler, WorkersStartingLateStillKeepTheStageOrder) {
  // Started workers run ahead into the first stage while the rest are made.
  constexpr std::int32_t kWidth = 65;
  constexpr std::int32_t kRows = 700;
  const auto expected = referencePipeline(kWidth, kRows);
  const auto device = cpuDevice(kExecutionAllButOne, 9);
  // The eight workers start at least 2 ms apart, so the first can be done with its rows before the
  // last one exists. It still may not read rows of the first stage that nobody has written.
  device->setThreadStart([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  });
  // Repeated on the same device because the interleaving of the workers differs from run to run.
  for (int repeat = 0; repeat < 3; ++repeat) {
    bool ran = false;
    EXPECT_EQ(runPipeline(device, kWidth, kRows, &ran), expected);
    EXPECT_TRUE(ran);
  }
}

TEST(Scheduler, OneDeviceServesSeveralRenderThreads) {
  constexpr std::int32_t kWidth = 64;
  constexpr std::int32_t kRows = 300;
  const auto expected = referencePipeline(kWidth, kRows);
  const auto device = cpuDevice(kExecutionAllButOne, 4);
  // Sized before the threads start. A thread writes through a reference to its own element, and
  // growing the vector later would leave that reference dangling.
  std::vector<std::vector<std::uint32_t>> results(4);
  std::vector<std::thread> renders;
  for (auto& result : results) {
    renders.emplace_back([&] { result = runPipeline(device, kWidth, kRows); });
  }
  for (auto& t : renders) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST(Scheduler, ChunksAreCutIntoPiecesForTwoWorkersOrMore) {
  // With 7 workers, 2160 rows make chunks of 309. The first is cut at 47 and then every 48 rows,
  // and its last piece takes the remaining 22. A chunk of 65 rows is cut once, at 31. Chunks of 20
  // and 32 rows stay whole, and so does the chunk of 4096 rows that a lone worker runs.
  const struct {
    int workers;
    std::uint32_t rows;
    std::vector<std::pair<int, int>> first;  // the first chunk's pieces; empty: not checked
  } rows[] = {
      {7, 2160, {{0, 47}, {47, 95}, {95, 143}, {143, 191}, {191, 239}, {239, 287}, {287, 309}}},
      {1, 10000, {{0, 4096}}},
      {5, 100, {{0, 20}}},
      {2, 64, {{0, 32}}},
      {2, 130, {{0, 31}, {31, 65}}},
      {14, 3840, {}},
      {3, 1031, {}},
      {4, 5000, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.workers << " workers, " << row.rows << " rows");
    const auto device = cpuDevice(kExecutionAllButOne, static_cast<unsigned>(row.workers) + 1);
    auto kernel = device->createKernel();
    testkernels::takeCalls();
    queueRecord(*kernel, 1, row.rows);
    ASSERT_TRUE(kernel->run());
    std::vector<std::pair<int, int>> seen;
    for (const auto& call : testkernels::takeCalls()) seen.emplace_back(call.first, call.end);
    std::sort(seen.begin(), seen.end());
    // Every row once, pieces inside the chunks of the work, later pieces
    // beginning at a cancel poll row, none shorter than 16 rows unless its
    // chunk is.
    const std::uint32_t chunk = std::clamp((row.rows + row.workers - 1) / row.workers, 2u, 4096u);
    int next = 0;
    for (const auto& [first, end] : seen) {
      // Once sorted, the pieces must join without a gap or an overlap.
      ASSERT_EQ(first, next);
      next = end;
      // Rounds down to the start of the chunk the piece lies in: with chunks of 309, a piece from
      // 47 belongs to the chunk at 0.
      const auto chunkStart = static_cast<int>(first / chunk * chunk);
      const auto chunkEnd = std::min<int>(chunkStart + static_cast<int>(chunk), static_cast<int>(row.rows));
      EXPECT_LE(end, chunkEnd) << "piece " << first << ".." << end;
      // Kernels look at the cancel flag on rows 15, 31, 47 and so on, before they write the row. A
      // piece that begins on such a row therefore checks the flag before it does any work.
      if (first != chunkStart) EXPECT_EQ(first % 16, 15) << "piece " << first << ".." << end;
      EXPECT_GE(end - first, std::min(16, chunkEnd - chunkStart)) << "piece " << first << ".." << end;
    }
    EXPECT_EQ(next, static_cast<int>(row.rows));
    if (!row.first.empty()) {
      std::vector<std::pair<int, int>> inFirst;
      for (const auto& piece : seen)
        if (piece.second <= static_cast<int>(chunk)) inFirst.push_back(piece);
      EXPECT_EQ(inFirst, row.first);
    }
  }
}

TEST(Scheduler, AWorkerHeldBackHoldsNoStage) {
  // Worker 0 is held as it enters its first stage until the other workers
  // have run every row of the whole queue (or, should they wait for it, for
  // ten seconds); the results are still those of the reference.
  constexpr std::int32_t kWidth = 64;
  constexpr std::int32_t kRows = 600;
  const auto expected = referencePipeline(kWidth, kRows);
  for (const int workers : {2, 6}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    const auto device = cpuDevice(kExecutionAllButOne, static_cast<unsigned>(workers) + 1);
    std::mutex mutex;
    std::condition_variable changed;
    bool othersDone = false, held = false, heldInTime = true;
    // Called on a worker as it enters a stage. held makes worker 0 wait a single time, and its
    // later entries pass straight through.
    device->setStageEntry([&](std::int32_t worker) {
      if (worker != 0) return;
      std::unique_lock lock(mutex);
      if (held) return;
      held = true;
      // The wait gives up the mutex, so that the release thread can set othersDone. On a timeout
      // it returns false, and the test fails instead of hanging.
      heldInTime = changed.wait_for(lock, std::chrono::seconds(10), [&] { return othersDone; });
    });
    // The stages of runPipeline are queued again here because the record stage has to follow them
    // in the same queue.
    const auto a = sharedImage(*device, kWidth, kRows);
    const auto b = sharedImage(*device, kWidth, kRows);
    const auto c = sharedImage(*device, kWidth, kRows);
    const std::pair<std::uint32_t, std::uint32_t> work{kRows, kWidth};
    auto kernel = device->createKernel();
    kernel->add("test_pattern").param(a, false).param(int32Record(5)).workSize = work;
    kernel->add("test_vsum").param(a, true).param(b, false).workSize = work;
    kernel->add("test_mirror").param(b, true).param(c, false).workSize = work;
    // The last stage tells the held worker that the others are through.
    queueRecord(*kernel, 9, 1);
    // Emptied before the release thread starts, since one old record would free the held worker at
    // once.
    testkernels::takeCalls();
    // Looks at the log about once a millisecond, up to 10000 times. A first record can only come
    // from the last stage, so by then the three stages before it are complete.
    std::thread release([&] {
      for (int i = 0; i < 10000; ++i) {
        if (!testkernels::peekCalls().empty()) {
          std::lock_guard lock(mutex);
          othersDone = true;
          changed.notify_all();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    EXPECT_TRUE(kernel->run());
    // Joined before the mutex and the condition variable it uses go out of scope.
    release.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(heldInTime) << "the other workers waited for the held one";
    const auto* px = reinterpret_cast<const std::uint32_t*>(c->buffer()->data());
    EXPECT_EQ(std::vector<std::uint32_t>(px, px + kWidth * kRows), expected);
    testkernels::takeCalls();
  }
}

TEST(CancelPoll, KernelsStopAtRowsFifteenModSixteen) {
  xCPUDevice::buildKernelMap();
  // Looked up from the name's hash to the registered name to the function, and then called
  // directly, so the row ranges below are exactly what the kernel gets.
  const auto& mark = xCPUDevice::_kernels.at(xKernel::_names.at(func::fnv1a64("test_mark")));
  // A set flag is noticed on rows 15, 31 and 47, before that row is written. A range from 0 stops
  // with row 14 marked last, and one that begins at 15 marks nothing. Rows 32 to 46 contain no
  // such row and are finished in spite of the flag.
  const struct {
    int first, end;
    bool cancelled;
    int lastMarked;  // -1: none
  } rows[] = {
      {0, 40, true, 14},  {16, 40, true, 30}, {15, 20, true, -1},
      {32, 47, true, 46}, {0, 15, true, 14},  {0, 40, false, 39},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "rows " << row.first << ".." << row.end << (row.cancelled ? " cancelled" : ""));
    // Longer than the ranges tested, so that a mark past the end of a range would show.
    std::vector<unsigned char> marks(64, 0);
    const std::vector<CPUArgument> args = {common::TBufferInfo<unsigned char*>{marks.data(), marks.size()}};
    std::atomic<bool> abort{row.cancelled};
    std::atomic<bool> failed{false};
    mark(args, row.first, row.end, {64, 1}, CPUKernelInfo{&abort, &failed});
    for (int r = 0; r < 64; ++r) {
      const bool expectMark = r >= row.first && r <= row.lastMarked;
      EXPECT_EQ(marks[r], expectMark ? 1 : 0) << "row " << r;
    }
  }
}

TEST(CancelPoll, ACancelledRunStopsAndReportsIt) {
  const std::shared_ptr<xBuffer> marks(xDataBuffer::allocate(64));
  std::atomic<bool> abort{false};
  for (const ExecutionMode mode : {kExecutionInline, kExecutionAllButOne}) {
    SCOPED_TRACE(static_cast<int>(mode));
    marks->zero();
    abort = false;
    // These settings are global to the test kernels and point at a local variable, so they have to
    // be cleared before the test returns.
    testkernels::abortToSet = &abort;
    testkernels::abortAtRow = 20;
    // One chunk of 40 rows (one worker, or inline): the flag set on row 20 is
    // seen on row 31.
    const auto device = cpuDevice(mode, 2);
    auto kernel = device->createKernel();
    static_cast<xCPUKernel&>(*kernel).setAbortFlag(&abort);
    kernel->add("test_mark").param(std::weak_ptr<xBuffer>(marks), false).workSize = {40, 1};
    kernel->add("test_mark").param(std::weak_ptr<xBuffer>(marks), false).workSize = {64, 1};
    EXPECT_FALSE(kernel->run());
    // Marks above row 30 would also give away the second entry, which covers 64 rows and must not
    // start after the cancelled one.
    for (int r = 0; r < 64; ++r) EXPECT_EQ(marks->data()[r], r <= 30 ? 1 : 0) << "row " << r;
  }
  testkernels::abortToSet = nullptr;
  testkernels::abortAtRow = -1;
}

TEST(ArgumentUnpacking, TakesEachKindInParameterOrder) {
  xCPUDevice::buildKernelMap();
  const auto& args = xCPUDevice::_kernels.at(xKernel::_names.at(func::fnv1a64("test_args")));
  struct Record {
    std::int32_t a;
    float b;
  };
  std::vector<std::uint8_t> exact(sizeof(Record));
  const Record record{7, 2.5f};
  std::memcpy(exact.data(), &record, sizeof record);
  // 7 of the record's 8 bytes. A record that is too short has to arrive as zeros and not as a
  // partial copy.
  std::vector<std::uint8_t> shorter(exact.begin(), exact.end() - 1);
  common::Dimensions d;
  d.rows = 11;
  const struct {
    const char* name;
    std::vector<std::uint8_t> record;
    std::int32_t a;
    float b;
  } rows[] = {{"exact record", exact, 7, 2.5f}, {"one byte short", shorter, 0, 0.0f}, {"empty", {}, 0, 0.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row of the table, or values seen in the row before could pass for new ones.
    testkernels::argsSeen = {};
    // One argument for each parameter, in order. The first image has no data, and what the kernel
    // reports from it is its row count of 11. The plain byte vector arrives with its own length of
    // 3, while the record before it has to match its type.
    const std::vector<CPUArgument> list = {common::TImageInfo<1, const unsigned char*>{nullptr, 0, d},
                                           common::TImageInfo<1, unsigned char*>{},
                                           row.record,
                                           std::vector<std::uint8_t>(3),
                                           1.5f,
                                           std::int32_t{9}};
    args(list, 0, 1, {1, 1}, CPUKernelInfo{});
    EXPECT_EQ(testkernels::argsSeen.rows, 11);
    EXPECT_EQ(testkernels::argsSeen.recordA, row.a);
    EXPECT_EQ(testkernels::argsSeen.recordB, row.b);
    EXPECT_EQ(testkernels::argsSeen.vectorSize, 3u);
    EXPECT_EQ(testkernels::argsSeen.f, 1.5f);
    EXPECT_EQ(testkernels::argsSeen.i, 9);
  }
}

TEST(ArgumentUnpacking, AChunkWithoutRowsChecksNothing) {
  xCPUDevice::buildKernelMap();
  const auto& args = xCPUDevice::_kernels.at(xKernel::_names.at(func::fnv1a64("test_args")));
  std::atomic<bool> failed{false};
  // The argument list is empty, which would be a wrong count if it were unpacked. With the first
  // row equal to the end, the kernel must return before that and leave the failure flag alone.
  args({}, 5, 5, {5, 1}, CPUKernelInfo{nullptr, &failed});
  EXPECT_FALSE(failed.load());
}
