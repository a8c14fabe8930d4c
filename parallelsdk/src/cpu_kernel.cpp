// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/cpu_kernel.h"

#include <fmt/format.h>
#include <immintrin.h>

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

// Barrier between stages. Stages are often short and a sleeping thread takes
// tens of microseconds to wake, so arrivals spin briefly on the generation
// before they sleep on it.
class StageBarrier {
 public:
  explicit StageBarrier(std::uint32_t participants) : _participants(participants) {}

  // Arrives for `weight` participants at once.
  void arrive_and_wait(std::uint32_t weight) {
    const std::uint32_t generation = _generation.load(std::memory_order_acquire);
    if (_arrived.fetch_add(weight, std::memory_order_acq_rel) + weight == _participants) {
      _arrived.store(0, std::memory_order_relaxed);
      _generation.store(generation + 1, std::memory_order_release);
      _generation.notify_all();
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 1;; ++i) {
      if (_generation.load(std::memory_order_acquire) != generation) return;
      if ((i & 63) == 0) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= kYield) break;
        if (waited >= kSpin) std::this_thread::yield();
      }
      _mm_pause();
    }
    while (_generation.load(std::memory_order_acquire) == generation) {
      _generation.wait(generation, std::memory_order_acquire);
    }
  }

 private:
  static constexpr std::chrono::microseconds kSpin{20};
  static constexpr std::chrono::microseconds kYield{200};
  const std::uint32_t _participants;
  std::atomic<std::uint32_t> _arrived{0};
  std::atomic<std::uint32_t> _generation{0};
};

// Takes chunks of every stage in key order; between stages, waits at the
// barrier when there is one.
void workerLoop(xCPUThreadFunctionPool& pool, const xCPUDevice::KernelInfo& info, StageBarrier* barrier,
                std::uint32_t weight, const xCPUDevice::StageEntry* entry = nullptr, std::int32_t worker = 0) {
  for (auto& [key, chunks] : pool.stages) {
    if (entry != nullptr && *entry) (*entry)(worker);
    auto& counter = pool.counters.at(key);
    const auto count = static_cast<std::int32_t>(chunks.size());
    for (std::int32_t i = counter.fetch_add(1); i < count; i = counter.fetch_add(1)) {
      if (stopped(info)) continue;
      try {
        chunks[static_cast<std::size_t>(i)].Call(xCPUDevice::_kernels, info);
      } catch (...) {
        // A kernel must not throw; should one do so, the run fails.
        if (info.failed != nullptr) info.failed->store(true);
      }
    }
    if (barrier != nullptr) barrier->arrive_and_wait(weight);
  }
}

// Runs the pool on `workers` threads. Each thread starts on the first stage
// as soon as it exists; should a thread fail to start, the calling thread
// takes chunks too and arrives at every barrier for each missing worker.
void runOnWorkers(const xCPUDevice& device, xCPUThreadFunctionPool& pool, int workers,
                  const xCPUDevice::KernelInfo& info) {
  StageBarrier barrier(static_cast<std::uint32_t>(workers));
  std::atomic<std::int32_t> made{0};
  const std::function<void()> body = [&] {
    workerLoop(pool, info, &barrier, 1, &device.stageEntry(), made.fetch_add(1));
  };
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
  const auto missing = static_cast<std::uint32_t>(workers) - static_cast<std::uint32_t>(threads.size());
  if (missing > 0) workerLoop(pool, info, &barrier, missing, &device.stageEntry(), workers - static_cast<int>(missing));
  for (auto& t : threads) t.join();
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

    std::atomic<bool> failed{false};
    const xCPUDevice::KernelInfo info{_abort, &failed};
    if (device->mode() == kExecutionInline) {
      workerLoop(pool, info, nullptr, 1);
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
