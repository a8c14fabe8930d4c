// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Peak resident memory of the process and the memory-bound yardstick the
// frame times are set against.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qfbench {

// Starts a new peak-memory window: freed heap memory goes back to the
// system first, then clear_refs 5 resets VmHWM to the resident size.
inline void resetPeakMemory() {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// Peak resident memory since the last reset, in MiB (0 when unknown).
inline double peakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// One memory-bound pass over a frame's bytes: read them and write them once.
inline void memoryYardstick(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> from(bytes, 1), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(2 * bytes));
}

}  // namespace qfbench
