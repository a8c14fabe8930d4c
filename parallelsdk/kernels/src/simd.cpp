// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "kernels/simd.h"

#include <algorithm>
#include <atomic>

namespace VT_PSDK_NS::kernels {
namespace {

// Chooses which vector paths the kernels may take, from processor features and two run-time
// switches. Detection runs once and is cached in function-local statics, while the switches are
// relaxed atomics read again on each query. The cap can lower the level but not raise it past what
// the processor supports.
SimdLevel detect() noexcept {
  __builtin_cpu_init();
  // The AVX2 paths also widen halves with F16C, which every AVX2 processor
  // has in practice; both are required.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c") ? SimdLevel::avx2 : SimdLevel::sse;
}

std::atomic<int> cap{static_cast<int>(SimdLevel::avx2)};
std::atomic<bool> wide{true};

}  // namespace

SimdLevel supportedSimdLevel() noexcept {
  static const SimdLevel level = detect();
  return level;
}

SimdLevel simdLevel() noexcept {
  return static_cast<SimdLevel>(std::min(static_cast<int>(supportedSimdLevel()), cap.load(std::memory_order_relaxed)));
}

void limitSimdLevel(SimdLevel level) noexcept { cap.store(static_cast<int>(level), std::memory_order_relaxed); }

bool avx512Supported() noexcept {
  static const bool has = supportedSimdLevel() == SimdLevel::avx2 && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vl");
  return has;
}

// The AVX-512 paths also depend on the level cap: limiting to sse turns them off even while wide
// is true.
bool avx512Paths() noexcept {
  return avx512Supported() && simdLevel() == SimdLevel::avx2 && wide.load(std::memory_order_relaxed);
}

void allowAvx512Paths(bool allowed) noexcept { wide.store(allowed, std::memory_order_relaxed); }

}  // namespace VT_PSDK_NS::kernels
