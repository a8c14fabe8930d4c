// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The pyramid kernels' lanes of a YCC pixel (signed luma, Cr, Cb, 16-bit
// alpha) and their 128-bit helpers. For the baseline sources only.

#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "records.h"

namespace VT_PSDK_NS::qf::upscale {

// Upscaler lanes: signed luma, Cr, Cb, 16-bit alpha.
struct Lanes {
  std::int32_t s[4];
};

inline Lanes lanesOf(const YccPixel& p) noexcept {
  const std::int32_t a15 = p.a & 0x7fff;
  return {{signedLuma(p), p.cr, p.cb, 2 * a15 + (a15 & 1)}};
}

// A working pixel from lanes: luma magnitude and sign, 15 alpha bits, the
// low 16 bits of the chroma.
inline YccPixel pixelOf(const std::int32_t* v) noexcept {
  const std::int32_t luma = v[0];
  const std::uint32_t mag = luma < 0 ? 0u - static_cast<std::uint32_t>(luma) : static_cast<std::uint32_t>(luma);
  const auto a16 = static_cast<std::uint32_t>(std::clamp(v[3], 0, 65535));
  return YccPixel{static_cast<std::uint16_t>(mag),
                  static_cast<std::uint16_t>(((a16 >> 1) & 0x7fff) | (luma < 0 ? 0x8000u : 0u)),
                  static_cast<std::int16_t>(static_cast<std::uint16_t>(v[1])),
                  static_cast<std::int16_t>(static_cast<std::uint16_t>(v[2]))};
}

// v held between scale x a and scale x b.
inline std::int32_t between(std::int32_t v, std::int32_t a, std::int32_t b, std::int32_t scale) noexcept {
  return std::clamp(v, scale * std::min(a, b), scale * std::max(a, b));
}

inline __m128i load(const Lanes& l) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.s)); }
inline void store(Lanes& l, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(l.s), v); }

// v held between (a, b) << shift, lane by lane.
inline __m128i between4(__m128i v, __m128i a, __m128i b, int shift) noexcept {
  const __m128i lo = _mm_slli_epi32(_mm_min_epi32(a, b), shift), hi = _mm_slli_epi32(_mm_max_epi32(a, b), shift);
  return _mm_min_epi32(_mm_max_epi32(v, lo), hi);
}

// v / 2^shift toward zero, lane by lane.
inline __m128i divide4(__m128i v, int shift) noexcept {
  return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(_mm_srai_epi32(v, 31), 32 - shift)), shift);
}

inline __m128i times(__m128i v, std::int32_t k) noexcept { return _mm_mullo_epi32(v, _mm_set1_epi32(k)); }

}  // namespace VT_PSDK_NS::qf::upscale
