// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers of the common-kernel tests beyond the shared kernel-test support:
// edge samples and reference conversions.

#include <cstdint>
#include <vector>

#include "kernel_support.h"
#include "kernels/simd.h"

namespace kt {

// Sample values worth covering: 0, 1.0, just above 1.0, large, negative,
// NaN, both infinities and (for halves) denormals, plus random in-range ones.
std::vector<float> edgeFloats(std::size_t n, std::uint32_t seed);
std::vector<std::uint16_t> edgeHalves(std::size_t n, std::uint32_t seed);

// IEEE binary16 value of a half, denormals included.
float halfValue(std::uint16_t h);
// Float to int32 toward zero; NaN and out-of-range values give INT32_MIN.
std::int32_t truncRef(float f);

// A YCC pixel from signed luma, 16-bit alpha and chroma (15 alpha bits kept).
inline Ycc yccOf(std::int64_t luma, std::int64_t a16, std::int64_t cr, std::int64_t cb) {
  Ycc p;
  p.y = static_cast<std::uint16_t>(static_cast<std::uint64_t>(luma < 0 ? -luma : luma));
  p.a = static_cast<std::uint16_t>(((static_cast<std::uint32_t>(a16) >> 1) & 0x7fff) | (luma < 0 ? 0x8000 : 0));
  p.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(cr));
  p.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(cb));
  return p;
}

}  // namespace kt
