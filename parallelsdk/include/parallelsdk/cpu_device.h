// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The CPU device: host memory, kernels run on worker threads.
//
// Execution modes: 0 all hardware threads but one, 1 no worker threads (the
// work runs inline on the calling thread), 2 half the hardware threads; any
// other value one worker thread. Every constructor fills the product build's
// kernel registry once per process (buildKernelMap). The device's operations
// are const and keep no state between calls, so one device may serve several
// render threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "parallelsdk/device.h"
#include "parallelsdk/kernel_call.h"
#include "parallelsdk/registry.h"

namespace VT_PSDK_NS {

enum ExecutionMode : std::int32_t {
  kExecutionAllButOne = 0,
  kExecutionInline = 1,
  kExecutionHalf = 2,
};

class xCPUDevice final : public xDevice {
 public:
  using KernelInfo = CPUKernelInfo;
  using KernelFunction = CPUKernelFunction;
  using KernelMap = std::unordered_map<std::string, KernelFunction>;
  // Asked before each worker thread of a run is made; false makes the start
  // fail as the system's would.
  using ThreadStart = std::function<bool()>;
  // Called by each worker of a run as it enters a stage whose work is not
  // all taken yet, with the worker's number in the run (0, 1, ... in the
  // order the workers start).
  using StageEntry = std::function<void(std::int32_t worker)>;

  // A worker thread of a kernel run. Its stack comes from a process-wide pool
  // and goes back to it at the join, so that later runs start their workers
  // without mapping, guarding and releasing stack memory each time.
  class Worker {
   public:
    Worker() = default;
    Worker(Worker&& other) noexcept;
    Worker& operator=(Worker&&) = delete;
    ~Worker() { join(); }
    // Runs body (which must outlive the thread) on a new thread.
    bool start(const std::function<void()>& body);
    void join() noexcept;

   private:
    void* _stack = nullptr;
    unsigned long _thread = 0;
    bool _running = false;
  };

  explicit xCPUDevice(ExecutionMode mode);
  // With a given hardware thread count instead of the system's.
  xCPUDevice(ExecutionMode mode, unsigned hardwareThreads);

  // Worker count of a mode for hw hardware threads (at least 1).
  static std::int32_t workerCount(ExecutionMode mode, unsigned hardwareThreads) noexcept;
  std::int32_t threads() const { return _threads; }
  ExecutionMode mode() const { return _mode; }

  bool isParallel() const override { return _mode != kExecutionInline; }
  bool isCPU() const override { return true; }
  bool isValid() const override { return _threads != 0; }
  std::unique_ptr<xKernel> createKernel() const override;
  std::unique_ptr<xBuffer> useBuffer(void* data, std::size_t size) const override;
  std::unique_ptr<xBuffer> wrapBuffer(void* data, std::size_t size, bool makePrivate) const override;
  std::unique_ptr<xBuffer> createBuffer(const void* data, std::size_t size, bool makePrivate) const override;
  std::unique_ptr<xBuffer> createBuffer(std::size_t size, bool makePrivate) const override;
  bool copyBuffer(void* dst, void* src, std::size_t size) const override;
  bool copyBufferToHost(void* buffer, std::uint8_t* host, std::size_t size) const override;
  bool copyBufferToDevice(std::uint8_t* host, void* buffer, std::size_t size) const override;

  // How kernel runs start their worker threads; replaceable for tests.
  void setThreadStart(ThreadStart start) { _threadStart = std::move(start); }
  bool _startThread(Worker& out, const std::function<void()>& body) const;
  // What workers do as they enter a stage; for tests and benchmarks that
  // hold a worker back.
  void setStageEntry(StageEntry entry) { _stageEntry = std::move(entry); }
  const StageEntry& stageEntry() const { return _stageEntry; }

  // The registry (one per product build).
  static bool containsFunction(const std::string& registeredName);
  // Fills the registry once per process, under _kernelMapMutex: the build's
  // own kernels (productKernelList), the common block (commonKernelBlock)
  // and the build's tail (productKernelTail), kernel k under the registered
  // name "func_<k>".
  static void buildKernelMap();
  // Stores under the registered name the CPU kernel function of a typed body
  // and its parameter kinds.
  template <typename Body>
  static void _addKernel(std::string_view registeredName, Body body) {
    _kernelSignatures[std::string(registeredName)] = kernelParameterKinds<Body>();
    _kernels[std::string(registeredName)] = makeCPUKernel(std::move(body));
  }

  static inline KernelMap _kernels;
  // Parameter kinds of every kernel stored from a typed body (the GPU library
  // binds its arguments by them); kernels stored as plain CPU functions have
  // none and therefore no GPU function.
  static inline std::unordered_map<std::string, std::vector<std::uint8_t>> _kernelSignatures;
  static inline std::mutex _kernelMapMutex;

 private:
  std::int32_t _threads;
  ExecutionMode _mode;
  ThreadStart _threadStart;
  StageEntry _stageEntry;
};

// Registration of one kernel body of a list, for KernelRegistration::install.
template <auto Body>
void installKernel(const std::string& registeredName) {
  xCPUDevice::_addKernel(registeredName, Body);
}

}  // namespace VT_PSDK_NS
