// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/cpu_kernel.h"

#include <fmt/format.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "parallelsdk/report.h"

namespace VT_PSDK_NS {
namespace {

constexpr std::string_view kCpu = "cpu";

bool stopped(const xCPUDevice::KernelInfo& info) {
  return (info.abort != nullptr && info.abort->load(std::memory_order_relaxed)) ||
         (info.failed != nullptr && info.failed->load(std::memory_order_relaxed));
}

using Stage = xCPUThreadFunctionPool::Stage;

// Waits until every piece of a stage has run. Stages are often short and a
// sleeping thread takes tens of microseconds to wake, so the wait spins
// briefly, then yields, before it sleeps on the stage's count.
void awaitStage(Stage& stage, std::uint32_t count) {
  constexpr std::chrono::microseconds kSpin{20};
  constexpr std::chrono::microseconds kYield{200};
  if (stage.done.load(std::memory_order_acquire) == count) return;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t i = 1;; ++i) {
    if (stage.done.load(std::memory_order_acquire) == count) return;
    if ((i & 63) == 0) {
      const auto waited = std::chrono::steady_clock::now() - start;
      if (waited >= kYield) break;
      if (waited >= kSpin) std::this_thread::yield();
    }
    _mm_pause();
  }
  // The finishing worker wakes sleepers only when it sees one: the count
  // after the announcement, or the announcement after the count, is seen.
  stage.sleepers.fetch_add(1, std::memory_order_seq_cst);
  for (std::uint32_t d = stage.done.load(std::memory_order_seq_cst); d != count;
       d = stage.done.load(std::memory_order_acquire)) {
    stage.done.wait(d, std::memory_order_acquire);
  }
  stage.sleepers.fetch_sub(1, std::memory_order_relaxed);
}

// Takes pieces of every stage in order. With `wait`, a stage is left only
// once all its pieces have run, so that the next stage sees every write of
// this one; a worker that comes late to a stage finds its pieces taken and
// goes on to the stage the others are in.
void workerLoop(xCPUThreadFunctionPool& pool, const xCPUDevice::KernelInfo& info, bool wait,
                const xCPUDevice::StageEntry& entry, std::int32_t worker) {
  for (std::size_t k = 0; k < pool.stageCount; ++k) {
    Stage& stage = pool.runs[k];
    const auto count = static_cast<std::uint32_t>(stage.pieces.size());
    if (entry && static_cast<std::uint32_t>(stage.next->load(std::memory_order_relaxed)) < count) entry(worker);
    for (auto i = static_cast<std::uint32_t>(stage.next->fetch_add(1)); i < count;
         i = static_cast<std::uint32_t>(stage.next->fetch_add(1))) {
      if (!stopped(info) && stage.function != nullptr) {
        const auto& piece = stage.pieces[i];
        try {
          (*stage.function)(piece.chunk->arguments, piece.firstRow, piece.endRow, piece.chunk->workSize, info);
        } catch (...) {
          // A kernel must not throw; should one do so, the run fails.
          if (info.failed != nullptr) info.failed->store(true);
        }
      }
      if (stage.done.fetch_add(1, std::memory_order_seq_cst) + 1 == count &&
          stage.sleepers.load(std::memory_order_seq_cst) != 0) {
        stage.done.notify_all();
      }
    }
    if (wait) awaitStage(stage, count);
  }
}

// Runs the pool on `workers` threads. Each thread starts on the first stage
// as soon as it exists; should a thread fail to start, the calling thread
// takes pieces too.
void runOnWorkers(const xCPUDevice& device, xCPUThreadFunctionPool& pool, int workers,
                  const xCPUDevice::KernelInfo& info) {
  std::atomic<std::int32_t> made{0};
  const std::function<void()> body = [&] { workerLoop(pool, info, true, device.stageEntry(), made.fetch_add(1)); };
  std::vector<xCPUDevice::Worker> threads;
  int startable = workers;
  try {
    threads.reserve(static_cast<std::size_t>(workers));
  } catch (...) {
    startable = 0;  // no room for the handles: everything runs inline
  }
  for (int k = 0; k < startable; ++k) {
    threads.emplace_back();  // within the reserved capacity
    if (!device._startThread(threads.back(), body)) {
      threads.pop_back();
      break;
    }
  }
  if (threads.size() < static_cast<std::size_t>(workers)) {
    workerLoop(pool, info, true, device.stageEntry(), static_cast<std::int32_t>(threads.size()));
  }
  for (auto& t : threads) t.join();
}

// Rows of the pieces a chunk of `rows` rows is cut into: about an eighth of
// the chunk in whole blocks of 16 rows, at least 32.
std::int32_t pieceRows(std::int32_t rows) {
  const std::int32_t eighth = (rows + 7) / 8;
  return std::max<std::int32_t>(32, (eighth + 15) & ~15);
}

}  // namespace

void xCPUKernel::CPUFunction::Call(const xCPUDevice::KernelMap& kernels, const xCPUDevice::KernelInfo& info) const {
  if (info.abort != nullptr && info.abort->load(std::memory_order_relaxed)) return;
  const auto found = kernels.find(registeredName);
  if (found == kernels.end()) return;
  found->second(arguments, firstRow, endRow, workSize, info);
}

bool xCPUKernel::verify(const std::string& registeredName) const {
  return xCPUDevice::containsFunction(registeredName);
}

bool xCPUKernel::_schedule(const Entry& entry, int workers) {
  const std::uint64_t rows = entry.workSize.first;
  if (rows == 0) return true;
  if (!diag::check(rows <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()),
                   {kCpu, "_schedule", "rows <= INT32_MAX", "Work size has more rows than a kernel can address",
                    diag::Severity::refusal})) {
    return false;
  }

  std::vector<CPUArgument> arguments;
  arguments.reserve(entry.arguments.size());
  for (const auto& [readOnly, value] : entry.arguments) {
    if (const auto* weakBuffer = std::get_if<std::weak_ptr<xBuffer>>(&value)) {
      const auto buffer = weakBuffer->lock();
      if (!diag::check(static_cast<bool>(buffer), {kCpu, "operator()", "buffer", "buffer"})) return false;
      // GPU-only memory has no host address: it holds no bytes for a kernel.
      unsigned char* data = buffer->data();
      const std::size_t size = data != nullptr ? buffer->size() : 0;
      if (readOnly)
        arguments.emplace_back(common::TBufferInfo<const unsigned char*>{data, size});
      else
        arguments.emplace_back(common::TBufferInfo<unsigned char*>{data, size});
    } else if (const auto* descr = std::get_if<xImage::Descr>(&value)) {
      const auto image = descr->image.lock();
      if (!diag::check(static_cast<bool>(image), {kCpu, "operator()", "image", "image"})) return false;
      if (!viewFitsImage(*descr, kCpu, "_schedule", true)) return false;
      unsigned char* data = image->buffer() ? image->buffer()->data() : nullptr;
      if (readOnly) {
        arguments.emplace_back(common::TImageInfo<1, const unsigned char*>{data, image->allocatedRows(), descr->dims});
      } else {
        arguments.emplace_back(common::TImageInfo<1, unsigned char*>{data, image->allocatedRows(), descr->dims});
      }
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
      arguments.emplace_back(*bytes);
    } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
      arguments.emplace_back(*i);
    } else if (const auto* f = std::get_if<float>(&value)) {
      arguments.emplace_back(*f);
    }
  }

  std::uint64_t chunk = (rows + static_cast<std::uint64_t>(workers) - 1) / static_cast<std::uint64_t>(workers);
  if (chunk < 3) chunk = 2;
  if (chunk > 4096) chunk = 4096;
  for (std::uint64_t start = 0; start < rows; start += chunk) {
    const std::uint64_t end = start + chunk < rows ? start + chunk : rows;
    _chunks.push_back(CPUFunction{entry.registeredName, arguments, entry.workSize, static_cast<std::int32_t>(start),
                                  static_cast<std::int32_t>(end)});
  }
  return true;
}

void xCPUThreadFunctionPool::_AddCalls(const std::vector<xCPUKernel::CPUFunction>& chunks) {
  // Stage numbers are padded to 20 digits, as wide as any 64-bit count, so
  // that byte-wise key order is queue order however long the queue is.
  std::uint64_t stage = 0;
  const std::string* previous = nullptr;
  for (const auto& chunk : chunks) {
    if (previous == nullptr || chunk.registeredName != *previous || chunk.firstRow == 0) {
      previous = &chunk.registeredName;
      ++stage;
    }
    std::string key = fmt::format("{:020}_{}", stage, chunk.registeredName);
    counters[key].store(0);
    stages[std::move(key)].push_back(chunk);
  }
}

void xCPUThreadFunctionPool::_CutPieces(std::int32_t workers) {
  runs = std::make_unique<Stage[]>(stages.size());
  stageCount = stages.size();
  std::size_t k = 0;
  for (auto& [key, chunks] : stages) {
    Stage& stage = runs[k++];
    stage.next = &counters.at(key);
    const auto found = chunks.empty() ? xCPUDevice::_kernels.end() : xCPUDevice::_kernels.find(chunks.front().registeredName);
    stage.function = found == xCPUDevice::_kernels.end() ? nullptr : &found->second;
    for (const auto& chunk : chunks) {
      const std::int32_t rows = chunk.endRow - chunk.firstRow;
      const std::int32_t size = pieceRows(rows);
      if (workers < 2 || rows < 2 * size) {
        stage.pieces.push_back({&chunk, chunk.firstRow, chunk.endRow});
        continue;
      }
      // Later pieces begin where kernels poll the cancel flag (rows 15, 31,
      // 47, ...); a remainder under 16 rows joins the piece before it.
      for (std::int32_t first = chunk.firstRow; first < chunk.endRow;) {
        std::int32_t end = ((first + size + 1) & ~15) - 1;
        if (end > chunk.endRow - 16) end = chunk.endRow;
        stage.pieces.push_back({&chunk, first, end});
        first = end;
      }
    }
  }
}

bool xCPUKernel::run() {
  try {
    if (_takeFailure()) {
      // A check refused part of the queue: run none of it.
      _clearEntries();
      return false;
    }
    const auto device = std::dynamic_pointer_cast<const xCPUDevice>(this->device().lock());
    if (!device) return _abort == nullptr || !_abort->load();

    const int workers = device->threads() < 1 ? 1 : device->threads();
    bool scheduled = true;
    for (const auto& [index, entry] : _entries) {
      if (!_schedule(entry, workers)) {
        scheduled = false;
        break;
      }
    }
    _clearEntries();
    if (!scheduled) {
      _chunks.clear();
      return false;
    }

    xCPUThreadFunctionPool pool;
    pool._AddCalls(_chunks);
    _chunks.clear();
    pool._CutPieces(device->mode() == kExecutionInline ? 1 : workers);

    std::atomic<bool> failed{false};
    const xCPUDevice::KernelInfo info{_abort, &failed};
    if (device->mode() == kExecutionInline) {
      workerLoop(pool, info, false, {}, 0);
    } else {
      runOnWorkers(*device, pool, workers, info);
    }
    if (failed.load()) return false;
    return _abort == nullptr || !_abort->load();
  } catch (...) {
    _clearEntries();
    _chunks.clear();
    return false;
  }
}

}  // namespace VT_PSDK_NS
