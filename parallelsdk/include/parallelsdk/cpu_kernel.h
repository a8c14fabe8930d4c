// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The CPU kernel queue and its row scheduler.
//
// run() cuts every queued entry into row chunks (about one per worker, 2 to
// 4096 rows), makes each entry a stage of its own in queue order, and runs
// the stages on the device's worker threads (inline in mode 1) with a
// barrier between stages. With two workers or more, chunks are cut further
// into pieces of rows that the workers claim one at a time through the
// stage's atomic counter, so that a worker that comes late or is
// descheduled holds a piece, not a share of the stage; the barrier waits
// for the stage's pieces, not for every worker. Kernels process each row on
// its own, so the pieces give the bytes the chunks give. Worker threads
// exist only during a run. Argument addresses are resolved once, before any
// kernel of the run executes.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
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
  // Rows [firstRow, endRow) of a chunk, claimed by one worker as a whole.
  struct Piece {
    const xCPUKernel::CPUFunction* chunk = nullptr;
    std::int32_t firstRow = 0;
    std::int32_t endRow = 0;
  };
  // A stage as the workers run it.
  struct Stage {
    const xCPUDevice::KernelFunction* function = nullptr;  // null: not in the registry
    std::vector<Piece> pieces;
    std::atomic<std::int32_t>* next = nullptr;  // the stage's counter: the next piece
    std::atomic<std::uint32_t> done{0};         // pieces run (or skipped)
    std::atomic<std::uint32_t> sleepers{0};     // workers asleep on done
  };

  // Sorts the chunks into stages "<stage number>_<registered name>" in queue
  // order, the stage number counted from 1 and padded with zeros to 20
  // digits.
  void _AddCalls(const std::vector<xCPUKernel::CPUFunction>& chunks);
  // Makes the stages' pieces for a run on `workers` workers: one piece per
  // chunk for a single worker, else pieces of about an eighth of a chunk (at
  // least 32 rows), later ones beginning at rows 15, 31, 47, ... where the
  // kernels poll the cancel flag.
  void _CutPieces(std::int32_t workers);

  std::map<std::string, std::vector<xCPUKernel::CPUFunction>> stages;
  std::map<std::string, std::atomic<std::int32_t>> counters;
  std::unique_ptr<Stage[]> runs;  // in key order
  std::size_t stageCount = 0;
};

}  // namespace VT_PSDK_NS
