// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "kernel_test_support.h"

#include <cmath>
#include <limits>
#include <random>

// The kernel tests run the common block alone.
std::span<const VT_PSDK_NS::KernelRegistration> VT_PSDK_NS::productKernelList() { return {}; }

namespace kt {

std::vector<float> edgeFloats(std::size_t n, std::uint32_t seed) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> edges = {0.0f, 1.0f,  1.0000001f, 2.0f,  1e9f,
                                    3e9f, -0.5f, -1.0f,      -3e9f, std::numeric_limits<float>::quiet_NaN(),
                                    inf,  -inf,  1e-40f,     -0.0f, 0.5f};
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.25f, 1.25f);
  std::vector<float> v(n);
  // About one value in three comes from the edge list, the rest from -0.25 up to 1.25, so values
  // just outside 0 to 1 turn up too. The seed alone fixes the sequence, so a failing sample can be
  // repeated.
  for (std::size_t i = 0; i < n; ++i) v[i] = (gen() % 3 == 0) ? edges[gen() % edges.size()] : dist(gen);
  return v;
}

std::vector<std::uint16_t> edgeHalves(std::size_t n, std::uint32_t seed) {
  const std::vector<std::uint16_t> edges = {0x0000, 0x3c00, 0x3c01, 0x4000, 0x7bff, 0xbc00, 0xb800, 0x7c00,
                                            0xfc00, 0x7e00, 0xfe01, 0x0001, 0x03ff, 0x8001, 0x8000, 0x0200};
  std::mt19937 gen(seed);
  std::vector<std::uint16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    // In-range halves 0.0 .. 1.0 or any bit pattern at all.
    const auto r = gen() % 4;
    // Draws 2 and 3, about half of the samples, stop at 0x3c00, which is 1.0, because the
    // remainder is taken by 0x3c01.
    v[i] = r == 0   ? edges[gen() % edges.size()]
           : r == 1 ? static_cast<std::uint16_t>(gen())
                    : static_cast<std::uint16_t>(gen() % 0x3c01);
  }
  return v;
}

float halfValue(std::uint16_t h) {
  const int sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
  float v;
  if (exponent == 31) {
    v = mantissa == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  } else if (exponent == 0) {
    // There is no implicit leading one here: 0x0001 gives 2^-24 and 0x0000 gives zero.
    v = std::ldexp(static_cast<float>(mantissa), -24);
  } else {
    // 0x7bff has exponent 30 and mantissa 1023, so it gives 1.9990234375 * 2^15 = 65504.
    v = std::ldexp(1.0f + static_cast<float>(mantissa) / 1024.0f, exponent - 15);
  }
  // Negation keeps the sign of zero: 0x8000 gives -0.0.
  return sign ? -v : v;
}

std::int32_t truncRef(float f) {
  // This has to come before the cast, which is undefined for such values. -2^31 itself passes the
  // check and converts to the same INT32_MIN.
  if (std::isnan(f) || f >= 2147483648.0 || f < -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::trunc(f));
}

}  // namespace kt
