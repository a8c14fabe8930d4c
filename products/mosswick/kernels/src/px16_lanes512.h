// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The channels of sixteen 8-byte pixels as 512-bit lanes. Included only by
// sources built for AVX-512; internal to each.

#include <immintrin.h>

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::mw {
namespace {

struct Lanes16 {
  __m512i r, g, b, a;
};
// Word k of pixel i of sixteen 8-byte pixels: 4 i + k, from the first
// vector below 32, the second from 32 on.
struct WordOrder {
  alignas(64) std::uint16_t rg[32], ba[32];
  constexpr WordOrder() : rg(), ba() {
    for (int i = 0; i < 16; ++i) {
      rg[i] = static_cast<std::uint16_t>(4 * i), rg[16 + i] = static_cast<std::uint16_t>(4 * i + 1);
      ba[i] = static_cast<std::uint16_t>(4 * i + 2), ba[16 + i] = static_cast<std::uint16_t>(4 * i + 3);
    }
  }
};
constexpr WordOrder kWords{};

// R, G, B, A of sixteen pixels of four 16-bit channels from p as int32
// lanes, in pixel order.
inline Lanes16 loadLanes16(const void* p) {
  const __m512i lo = _mm512_loadu_si512(p), hi = _mm512_loadu_si512(static_cast<const char*>(p) + 64);
  const __m512i rg = _mm512_permutex2var_epi16(lo, _mm512_load_si512(kWords.rg), hi);
  const __m512i ba = _mm512_permutex2var_epi16(lo, _mm512_load_si512(kWords.ba), hi);
  return {_mm512_cvtepu16_epi32(_mm512_castsi512_si256(rg)), _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(rg, 1)),
          _mm512_cvtepu16_epi32(_mm512_castsi512_si256(ba)), _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(ba, 1))};
}

}  // namespace
}  // namespace VT_PSDK_NS::mw
