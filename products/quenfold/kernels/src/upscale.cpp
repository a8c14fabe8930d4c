// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The reconstruction's 2x upscale of a YCC level: the four-tap cubic
// (-1, 9, 9, -1) / 16 of the common upscaler, in the same two passes and the
// same fixed point, with every interpolated sample held between the two
// samples it lies between. Beside a step the plain cubic rings by a
// sixteenth of the step on each side; the reconstruction takes the upscaled
// coarser level wherever a level marks no edge, so that ringing would stay
// in the picture a few pixels from every strong edge, on each level.
//
// The 128-bit path computes the four lanes of a pixel at once with the same
// integer operations, pixel by pixel in the same order as the scalar path.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernels/simd.h"
#include "records.h"

namespace VT_PSDK_NS {
namespace qf::upscale {
namespace {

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
  return YccPixel{static_cast<std::uint16_t>(mag), static_cast<std::uint16_t>(((a16 >> 1) & 0x7fff) | (luma < 0 ? 0x8000u : 0u)),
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

// Horizontal pass, work row i: source row min(i, rows - 1) into the even
// destination row 2i and the 64x intermediate row 2i.
void stage1(Range r, ImageIn src, ImageOut dst, ImageOut mid) {
  const std::int32_t rows = src.dims.rows, w = src.dims.width;
  const std::int32_t i = r.row;
  if (i > rows || rows <= 0) return;
  const YccPixel* in = src.row<YccPixel>(i < rows ? i : rows - 1);
  YccPixel* out = 2 * i < dst.dims.rows ? dst.row<YccPixel>(2 * i) : nullptr;
  Lanes* tmp = 2 * i < mid.dims.rows ? mid.row<Lanes>(2 * i) : nullptr;
  if (in == nullptr) return;
  const std::int32_t dw = dst.dims.width;
  const std::int32_t end = std::min({r.end, w, (dw + 1) / 2});
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  for (std::int32_t j = r.first; j < end; ++j) {
    const Lanes p0 = lanesOf(in[j]);
    Lanes u;
    if (vector && j > 0 && j + 2 < w) {
      const __m128i a = load(p0), b = load(lanesOf(in[j + 1]));
      const __m128i outer = _mm_add_epi32(load(lanesOf(in[j - 1])), load(lanesOf(in[j + 2])));
      store(u, between4(_mm_sub_epi32(times(_mm_add_epi32(a, b), 36), times(outer, 4)), a, b, 6));
    } else if (j > 0 && j + 2 < w) {
      const Lanes pm = lanesOf(in[j - 1]), p1 = lanesOf(in[j + 1]), p2 = lanesOf(in[j + 2]);
      for (int k = 0; k < 4; ++k) {
        u.s[k] = between(36 * (p0.s[k] + p1.s[k]) - 4 * (pm.s[k] + p2.s[k]), p0.s[k], p1.s[k], 64);
      }
    } else if (j + 1 < w) {
      const Lanes p1 = lanesOf(in[j + 1]);
      for (int k = 0; k < 4; ++k) u.s[k] = 32 * (p0.s[k] + p1.s[k]);
    } else {
      for (int k = 0; k < 4; ++k) u.s[k] = 64 * p0.s[k];
    }
    if (out != nullptr) out[2 * j] = in[j];
    if (tmp != nullptr) tmp[2 * j] = Lanes{{64 * p0.s[0], 64 * p0.s[1], 64 * p0.s[2], 64 * p0.s[3]}};
    if (2 * j + 1 < dw) {
      if (tmp != nullptr) tmp[2 * j + 1] = u;
      if (out != nullptr) {
        Lanes v;
        if (vector) {
          store(v, divide4(load(u), 6));
        } else {
          for (int k = 0; k < 4; ++k) v.s[k] = u.s[k] / 64;
        }
        out[2 * j + 1] = pixelOf(v.s);
      }
    }
  }
}

// Vertical pass, work row i: the odd destination row 2i + 1 from the even
// intermediate rows around it; the last destination row copies the row
// above.
void stage2(Range r, ImageIn mid, ImageOut dst) {
  const std::int32_t f = dst.dims.rows;
  const std::int32_t h = 2 * r.row + 1, g = 2 * r.row;
  if (h >= f) return;
  YccPixel* out = dst.row<YccPixel>(h);
  if (out == nullptr) return;
  const bool last = h >= f - 1;
  const Lanes* t0 = mid.row<Lanes>(last ? g : (g > 0 ? g - 2 : g));
  const Lanes* t1 = mid.row<Lanes>(g);
  const Lanes* t2 = mid.row<Lanes>(last ? g : g + 2);
  const Lanes* t3 = mid.row<Lanes>(last ? g : (h < f - 3 ? g + 4 : g + 2));
  if (t0 == nullptr || t1 == nullptr || t2 == nullptr || t3 == nullptr) return;
  const std::int32_t end = std::min({r.end, dst.dims.width, mid.dims.width});
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  for (std::int32_t j = r.first; j < end; ++j) {
    Lanes v;
    if (vector) {
      const __m128i a = load(t1[j]), b = load(t2[j]), outer = _mm_add_epi32(load(t0[j]), load(t3[j]));
      store(v, divide4(between4(_mm_sub_epi32(times(_mm_add_epi32(a, b), 72), times(outer, 8)), a, b, 7), 13));
    } else {
      for (int k = 0; k < 4; ++k) {
        const std::int32_t a = t1[j].s[k], b = t2[j].s[k];
        v.s[k] = between(72 * (a + b) - 8 * (t0[j].s[k] + t3[j].s[k]), a, b, 128) / 8192;
      }
    }
    out[j] = pixelOf(v.s);
  }
}

constexpr KernelRegistration kUpscale[] = {
    registration<&stage1>(kUpscaleRange.first),
    registration<&stage2>(kUpscaleRange.first + 1),
};

}  // namespace
}  // namespace qf::upscale

std::span<const KernelRegistration> upscaleKernels() { return qf::upscale::kUpscale; }

}  // namespace VT_PSDK_NS
