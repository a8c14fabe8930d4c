// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What the benchmark bundle of the film look counts.

#include <atomic>
#include <cstdint>

namespace mosswickprobe {

struct Probe {
  std::atomic<std::uint64_t> renders{0};
  std::atomic<std::int64_t> processNanos{0};  // inside the effect's process calls
  std::uint64_t (*queueRuns)() = nullptr;     // kernel queue runs so far
};

}  // namespace mosswickprobe
