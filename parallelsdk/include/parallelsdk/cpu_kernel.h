// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The CPU kernel queue and its row scheduler.
//
// run() cuts every queued entry into row chunks (about one per worker, 2 to
// 4096 rows), makes each entry a stage of its own in queue order, and runs
// the stages on the device's worker threads (inline in mode 1) with a
// barrier between stages; within a stage the chunks are handed out through
// one atomic counter. Worker threads exist only during a run. Argument
// addresses are resolved once, before any kernel of the run executes.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "parallelsdk/kernel.h"
#include "parallelsdk/kernel_views.h"

namespace VT_PSDK_NS {

class xCPUKernel final : public xKernel {
 public:
  // One chunk of rows [firstRow, endRow) of one entry.
  struct CPUFunction {
    std::string registeredName;
    std::vector<CPUArgument> arguments;
    std::pair<std::uint32_t, std::uint32_t> workSize{0, 0};
    std::int32_t firstRow = 0;
    std::int32_t endRow = 0;

    // Runs the chunk unless the run is cancelled or the name is unknown.
    void Call(const xCPUDevice::KernelMap& kernels, const xCPUDevice::KernelInfo& info) const;
  };

  explicit xCPUKernel(std::weak_ptr<const xDevice> device) : xKernel(std::move(device)) {}
  ~xCPUKernel() override = default;

  bool verify(const std::string& registeredName) const override;
  bool run() override;

  // The run's cancel flag (null: none). Once it is true, kernels stop at
  // their next polling row and run returns false.
  void setAbortFlag(const std::atomic<bool>* abort) { _abort = abort; }

 private:
  // Appends the chunks of one entry; false when an argument has gone.
  bool _schedule(const Entry& entry, int workers);

  std::vector<CPUFunction> _chunks;
  const std::atomic<bool>* _abort = nullptr;
};

// The stages of one run.
class xCPUThreadFunctionPool {
 public:
  // Sorts the chunks into stages "<stage number>_<registered name>" in queue
  // order, the stage number counted from 1 and padded with zeros to 20
  // digits.
  void _AddCalls(const std::vector<xCPUKernel::CPUFunction>& chunks);

  std::map<std::string, std::vector<xCPUKernel::CPUFunction>> stages;
  std::map<std::string, std::atomic<std::int32_t>> counters;
};

}  // namespace VT_PSDK_NS
