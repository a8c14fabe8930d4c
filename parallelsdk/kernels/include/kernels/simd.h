// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Which vector paths the common kernels take. Every path gives the same
// results as the per-pixel path; the limit exists so that tests and
// benchmarks can run each path in turn.

#include "foundation/namespace.h"

namespace VT_PSDK_NS::kernels {

enum class SimdLevel : int {
  scalar = 0,  // one pixel at a time
  sse = 1,     // 128-bit paths (SSE4.1), always present in this build
  avx2 = 2,    // 256-bit paths, taken only when the processor has AVX2 and F16C
};

// The best level this processor runs.
SimdLevel supportedSimdLevel() noexcept;
// The level kernels use: the supported level, lowered by limitSimdLevel.
SimdLevel simdLevel() noexcept;
// Caps the level kernels use (process-wide; a cap above the supported level
// has no effect). Not for use while kernels run.
void limitSimdLevel(SimdLevel cap) noexcept;

// Whether the processor has the 512-bit instructions (AVX-512 F, BW, DQ and
// VL) besides AVX2.
bool avx512Supported() noexcept;
// Whether kernels that have 512-bit paths take them: at the avx2 level, on
// processors that have them, unless turned off. Every 512-bit path gives
// the results of the 256-bit one.
bool avx512Paths() noexcept;
// Turns the 512-bit paths off or back on (process-wide, so that tests and
// benchmarks can run the 256-bit paths too). Not for use while kernels run.
void allowAvx512Paths(bool allowed) noexcept;

}  // namespace VT_PSDK_NS::kernels
