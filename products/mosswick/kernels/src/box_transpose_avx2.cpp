// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Eight rows of the 16-bit box blur with transpose (AVX2, taken only when the
// processor has it): rows 2k and 2k + 1 share one vector, the low half for
// the first; each destination row receives the eight pixels as four 16-byte
// stores.
#include <immintrin.h>

#include <algorithm>

#include "box_transpose_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

using look::Px16;

inline __m256 load2(const Px16& a, const Px16& b) {
  const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.s)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.s)));
  return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(v));
}

struct Lanes {
  __m256 f, w, half, zero, top;
};

// One destination row: the window sum of each row pair gains the pixel
// `ahead` and loses the pixel `gone`, the fractional ends weigh `ahead` and
// the pixel before the window. That pixel is the one the previous step lost
// (the steps' indices behind(j + 1) = gone(j), clamped alike), so it is
// carried in behind[] instead of loaded again.
[[gnu::always_inline]] inline void step8(Px16* line, const Px16* const* in, __m256* sum, __m256* behind,
                                         std::int64_t ahead, std::int64_t gone, const Lanes& k) {
#pragma GCC unroll 4
  for (int b = 0; b < 4; ++b) {
    const Px16* p = in[2 * b];
    const Px16* q = in[2 * b + 1];
    const __m256 a = load2(p[ahead], q[ahead]);
    const __m256 avg = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(k.f, a), _mm256_add_ps(sum[b], _mm256_mul_ps(k.f, behind[b]))),
                                     k.w);
    const __m256 g = load2(p[gone], q[gone]);
    sum[b] = _mm256_add_ps(_mm256_sub_ps(sum[b], g), a);
    behind[b] = g;
    const __m256i v = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_add_ps(avg, k.half), k.zero), k.top));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line[2 * b].s), _mm256_castsi256_si128(packed));
  }
}

}  // namespace

void boxRows8Avx2(const Px16* const* in, std::int32_t first, std::int64_t L, std::int64_t n, float f,
                  const ImageOut& dst) {
  const Lanes k{_mm256_set1_ps(f), _mm256_set1_ps(1.0f / (2.0f * f + static_cast<float>(2 * n + 1))),
                _mm256_set1_ps(0.5f), _mm256_setzero_ps(), _mm256_set1_ps(65535.0f)};
  const std::int64_t inside = std::min(n, L - 1);
  __m256 sum[4], behind[4];
  for (int b = 0; b < 4; ++b) {
    const Px16* p = in[2 * b];
    const Px16* q = in[2 * b + 1];
    __m256 s = _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(n + 1)), load2(p[0], q[0]));
    for (std::int64_t x = 1; x <= inside; ++x) s = _mm256_add_ps(s, load2(p[x], q[x]));
    if (n > inside)
      s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(n - inside)), load2(p[L - 1], q[L - 1])));
    sum[b] = s;
    behind[b] = load2(p[0], q[0]);  // the first step's pixel behind the window, clamped
  }
  const std::int64_t rows = std::min<std::int64_t>(L, dst.dims.rows);
  unsigned char* row0 = rows > 0 ? reinterpret_cast<unsigned char*>(dst.row<Px16>(0)) : nullptr;
  const bool linear = dst.dims.yOffset >= 0 && rows > 1 && row0 != nullptr;
  const std::int64_t stride = linear ? reinterpret_cast<unsigned char*>(dst.row<Px16>(1)) - row0 : 0;
  auto at = [L](std::int64_t x) { return std::clamp<std::int64_t>(x, 0, L - 1); };
  auto line = [&](std::int64_t j) { return linear ? reinterpret_cast<Px16*>(row0 + j * stride) : dst.row<Px16>(j); };
  const std::int64_t head = std::min(n + 1, rows), last = std::max(head, L - n - 1);
  std::int64_t j = 0;
  for (; j < head; ++j) {
    Px16* out = line(j);
    if (out == nullptr) return;
    step8(out + first, in, sum, behind, at(j + n + 1), at(j - n), k);
  }
  if (linear) {
    unsigned char* out = row0 + j * stride + first * std::int64_t{sizeof(Px16)};
    for (const std::int64_t end = std::min(last, rows); j < end; ++j, out += stride)
      step8(reinterpret_cast<Px16*>(out), in, sum, behind, j + n + 1, j - n, k);
  } else {
    for (const std::int64_t end = std::min(last, rows); j < end; ++j) {
      Px16* out = line(j);
      if (out == nullptr) return;
      step8(out + first, in, sum, behind, j + n + 1, j - n, k);
    }
  }
  for (; j < rows; ++j) {
    Px16* out = line(j);
    if (out == nullptr) return;
    step8(out + first, in, sum, behind, at(j + n + 1), at(j - n), k);
  }
}

}  // namespace VT_PSDK_NS::mw
