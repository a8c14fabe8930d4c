// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The memory-bound yardstick of the film look's frame benchmarks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace mwbench {

// Milliseconds of one copy of `bytes` bytes split over `threads` threads,
// best of eight passes.
inline double copyYardstickMs(std::size_t bytes, unsigned threads) {
  std::vector<unsigned char> src(bytes, 7), dst(bytes);
  double best = 1e9;
  for (int pass = 0; pass < 8; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k)
      pool.emplace_back([&, k] {
        const std::size_t a = bytes * k / threads, b = bytes * (k + 1) / threads;
        std::memcpy(dst.data() + a, src.data() + a, b - a);
      });
    for (auto& t : pool) t.join();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  benchmark::DoNotOptimize(dst.data());
  return best;
}

}  // namespace mwbench
