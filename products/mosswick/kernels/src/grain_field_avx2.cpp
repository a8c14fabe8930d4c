// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Fine grain eight columns at a time (AVX2, taken only when the processor
// has it): the hash, the float of the word from its two exact halves, the
// octave weight and the division by 40 as a multiplication, lane by lane.
#include <immintrin.h>

#include <cstdint>

#include "grain_field_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

// Shifts are logical and products keep their low 32 bits, so each lane acts as an unsigned 32-bit
// hash. The result runs from 0 to 32767 inclusive, because a hash close to 2^32 rounds up to 2^32
// as a float.
inline __m256i noise8(__m256i x) {
  x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 15));
  x = _mm256_mullo_epi32(x, _mm256_set1_epi32(static_cast<int>(0xe19b01a5u)));
  x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 13));
  x = _mm256_mullo_epi32(x, _mm256_set1_epi32(static_cast<int>(0x85ebca6bu)));
  x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 16));
  // The AVX2 conversion is signed and would turn a hash with its top bit set negative. Each 16-bit
  // half converts exactly, so only the sum rounds. A hash of 0x80000000 gives 32768 * 65536 =
  // 2^31, then 0.5, then 16383.5, truncated to 16383.
  const __m256 hi = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(x, 16)), _mm256_set1_ps(65536.0f));
  const __m256 lo = _mm256_cvtepi32_ps(_mm256_and_si256(x, _mm256_set1_epi32(0xffff)));
  const __m256 f = _mm256_add_ps(hi, lo);
  return _mm256_cvttps_epi32(
      _mm256_mul_ps(_mm256_mul_ps(f, _mm256_set1_ps(2.3283064365386963e-10f)), _mm256_set1_ps(32767.0f)));
}

// x / 40 toward zero: the high word of x (2^33 + 3) / 5 shifted by 4, one
// more for negative x. (2^33 + 3) / 5 / 2^36 exceeds 1/40 by 0.6 / 2^36, so
// below 2^31 in magnitude the product's excess stays under 0.019, short of
// the 1/40 that would carry it to the next integer: the quotient of every
// int32, as the exact double division gives.
inline __m256i div40(__m256i x) {
  const __m256i m = _mm256_set1_epi32(0x66666667);
  // The multiply reads only the even 32-bit lanes and gives 64-bit products. Even products are
  // shifted to bring their high word down; odd lanes are moved down first, and their high words
  // then already sit in the odd lanes that 0xaa selects.
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, m), 32);
  const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), m);
  const __m256i high = _mm256_blend_epi32(even, odd, 0xaa);
  // Both shifts round down; subtracting the sign, -1 for negative x, turns that into rounding
  // toward zero. For x = -41 the high word is -17, the shift gives -2, and -2 - (-1) = -1.
  return _mm256_sub_epi32(_mm256_srai_epi32(high, 4), _mm256_srai_epi32(x, 31));
}

// Centres the noise, giving -16383 to 16384, then scales it in fixed point: amp / 2^8, gain /
// 2^15, f / 40. For n = 32767, amp 256, gain 32987 and f 20 the values go 16384, 16493, 329860,
// 8246.
inline __m256i octave8(__m256i n, std::int32_t amp, std::int32_t gain, std::int32_t f) {
  __m256i v = _mm256_mullo_epi32(_mm256_sub_epi32(n, _mm256_set1_epi32(16383)), _mm256_set1_epi32(amp));
  // Products keep only 32 bits, so each must fit an int32 before its shift. With gain 32987 this
  // one fits for amp from 0 to 1017: 1017 * 64 * 32987 = 2147057856.
  v = _mm256_mullo_epi32(_mm256_srai_epi32(v, 8), _mm256_set1_epi32(gain));
  v = _mm256_mullo_epi32(_mm256_srai_epi32(v, 15), _mm256_set1_epi32(f));
  return div40(v);
}

}  // namespace

// Adds grain in place to whole blocks of eight and returns the first column not done: 16 for width
// 20, and 0 with nothing touched for width below 8. The columns from there to width are left to
// the caller.
std::int32_t addFineGrain8(const FineGrainRow& g, std::int32_t* py, std::int32_t* pcr, std::int32_t* pcb,
                           std::int32_t width) {
  const __m256i prime = _mm256_set1_epi32(static_cast<int>(kFineGrainPrime));
  std::int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m256i col = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(g.base + static_cast<std::uint32_t>(i))),
                                         _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // The offsets 200 and 100 give the three planes different hash inputs in the same column.
    // These products do not depend on the octave, so they are formed once per block and the loop
    // only adds the seed.
    const __m256i hY = _mm256_mullo_epi32(_mm256_add_epi32(col, _mm256_set1_epi32(200)), prime);
    const __m256i hCr = _mm256_mullo_epi32(col, prime);
    const __m256i hCb = _mm256_mullo_epi32(_mm256_add_epi32(col, _mm256_set1_epi32(100)), prime);
    auto load = [](const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    __m256i y = load(py + i), cr = load(pcr + i), cb = load(pcb + i);
    for (int j = 0; j < g.octaves; ++j) {
      const __m256i seed = _mm256_set1_epi32(static_cast<int>(g.seeds[j]));
      // The weight falls with the octave: 20/40 for the first, 19/40 for the second. g.seeds must
      // hold at least g.octaves entries.
      const std::int32_t f = 20 - j;
      cr = _mm256_add_epi32(cr, octave8(noise8(_mm256_add_epi32(seed, hCr)), g.ampCr, 16859, f));
      cb = _mm256_add_epi32(cb, octave8(noise8(_mm256_add_epi32(seed, hCb)), g.ampCb, 16859, f));
      y = _mm256_add_epi32(y, octave8(noise8(_mm256_add_epi32(seed, hY)), g.ampY, 32987, f));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(py + i), y);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcr + i), cr);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcb + i), cb);
  }
  return i;
}

// Mixes four source samples into each output: two around offset r0 and two around r1. Positions,
// weights and indices depend only on the column, so the three planes share them. Each plane is
// stored before the next is read, so a destination must not overlap source samples still needed.
std::int32_t scaleGrain8(const ScaleGrainRow& row, std::int32_t width) {
  const __m256 vS = _mm256_set1_ps(row.S), vT = _mm256_set1_ps(row.T), vRatio = _mm256_set1_ps(row.ratio),
               lastColumn = _mm256_set1_ps(static_cast<float>(row.W - 1)), one = _mm256_set1_ps(1.0f),
               magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), vr0 = _mm256_set1_ps(row.r0),
               vr1 = _mm256_set1_ps(row.r1), vwy0 = _mm256_set1_ps(row.wy0), vwy1 = _mm256_set1_ps(row.wy1),
               vu = _mm256_set1_ps(row.u), flast = _mm256_set1_ps(static_cast<float>(row.last)),
               zero = _mm256_setzero_ps(), limit = _mm256_set1_ps(2147483648.0f);
  const __m256i vlast = _mm256_set1_epi32(row.last), wm1 = _mm256_set1_epi32(row.W - 1);
  // truncSat(f, 0, last) then limited to 0..last.
  auto index8 = [&](__m256 f) {
    // The truncation gives INT32_MIN for values that do not fit, which the final clamp alone would
    // turn into 0, so large f is replaced by last explicitly. With last = 99, -0.5 gives 0, 42.9
    // gives 42, 3e9 gives 99 and NaN gives 0.
    __m256i q = _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(f, zero, _CMP_LE_OQ)), _mm256_cvttps_epi32(f));
    q = _mm256_blendv_epi8(q, vlast, _mm256_castps_si256(_mm256_cmp_ps(f, flast, _CMP_GE_OQ)));
    q = _mm256_and_si256(q, _mm256_castps_si256(_mm256_cmp_ps(f, f, _CMP_ORD_Q)));
    return _mm256_min_epi32(_mm256_max_epi32(q, _mm256_setzero_si256()), vlast);
  };
  std::int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    const __m256i cols = _mm256_add_epi32(_mm256_set1_epi32(j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 xv = _mm256_mul_ps(_mm256_cvtepi32_ps(cols), vS);
    // The minimum returns its second operand when either is NaN, so 0 / 0 ends as the last column.
    // Swapping the operands would let the NaN through.
    const __m256 x = _mm256_min_ps(_mm256_div_ps(xv, vT), lastColumn);
    const __m256 x1 = _mm256_add_ps(vRatio, x);
    const __m256 xr = _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(cols, wm1)), x1);
    const __m256 wx1 = _mm256_sub_ps(xv, _mm256_mul_ps(x, vT));
    const __m256 wx0 = _mm256_and_ps(_mm256_sub_ps(xv, _mm256_mul_ps(x1, vT)), magnitude);
    // Dividing by the sum of the weights normalises them. If both are zero, h is infinite, zero
    // times infinity is NaN, and the output is stored as 0.
    const __m256 h = _mm256_div_ps(one, _mm256_add_ps(wx1, wx0));
    const __m256i e[4] = {index8(_mm256_add_ps(x, vr0)), index8(_mm256_add_ps(xr, vr0)),
                          index8(_mm256_add_ps(x, vr1)), index8(_mm256_add_ps(xr, vr1))};
    // Where a corner's eight samples lie within eight samples from its first
    // lane's (an enlargement), one load and a permutation fetch them.
    std::int32_t from[4];
    __m256i lane[4];
    bool window[4];
    for (int c = 0; c < 4; ++c) {
      from[c] = _mm256_cvtsi256_si32(e[c]);
      lane[c] = _mm256_sub_epi32(e[c], _mm256_set1_epi32(from[c]));
      // The load covers from[c] to from[c] + 7, hence the bound last - 7. Testing against ~7
      // rejects offsets above 7 and negative ones alike. Indices 10, 10, 11, 11, 12, 12, 13, 13
      // pass as offsets 0, 0, 1, 1, 2, 2, 3, 3.
      window[c] = from[c] <= row.last - 7 && _mm256_testz_si256(lane[c], _mm256_set1_epi32(~7));
    }
    for (int p = 0; p < 3; ++p) {
      const int* P = reinterpret_cast<const int*>(row.src[p]);
      auto at = [&](int c) {
        return _mm256_cvtepi32_ps(
            window[c] ? _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + from[c])),
                                                    lane[c])
                      : _mm256_i32gather_epi32(P, e[c], 4));
      };
      const __m256 top =
          _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(at(0), wx0), _mm256_mul_ps(at(1), wx1)), h), vwy0);
      const __m256 bottom =
          _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(at(2), wx0), _mm256_mul_ps(at(3), wx1)), h), vwy1);
      const __m256 v = _mm256_mul_ps(_mm256_add_ps(top, bottom), vu);
      // truncSat to the int32 range: at or above 2^31 the largest value,
      // NaN 0 (at or below -2^31 the truncation gives INT32_MIN).
      __m256i q = _mm256_blendv_epi8(_mm256_cvttps_epi32(v), _mm256_set1_epi32(INT32_MAX),
                                     _mm256_castps_si256(_mm256_cmp_ps(v, limit, _CMP_GE_OQ)));
      q = _mm256_and_si256(q, _mm256_castps_si256(_mm256_cmp_ps(v, v, _CMP_ORD_Q)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.dst[p] + j), q);
    }
  }
  return j;
}

// Blends a 3x3 average of rows a, m and b, weighted by s, with the centre sample weighted by keep,
// and divides by 256. It reads columns j - 1 to inner, so j must start at 1 or more. out must not
// be an input row, since the next block rereads the column before it.
std::int32_t smoothGrain8(const std::int32_t* a, const std::int32_t* m, const std::int32_t* b, std::int32_t* out,
                          std::int32_t j, std::int32_t inner, float s, float keep) {
  const __m256 vs = _mm256_set1_ps(s), vkeep = _mm256_set1_ps(keep), sixteenth = _mm256_set1_ps(0.0625f),
               scale = _mm256_set1_ps(0.00390625f), limit = _mm256_set1_ps(2147483648.0f);
  auto load = [](const std::int32_t* q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)); };
  for (; j + 8 <= inner; j += 8) {
    const __m256i mj = load(m + j);
    const __m256i edges = _mm256_add_epi32(_mm256_add_epi32(load(a + j), load(b + j)),
                                           _mm256_add_epi32(load(m + j - 1), load(m + j + 1)));
    const __m256i corners = _mm256_add_epi32(_mm256_add_epi32(load(a + j - 1), load(a + j + 1)),
                                             _mm256_add_epi32(load(b + j - 1), load(b + j + 1)));
    // The weights are 4 for the centre, 2 for edges and 1 for corners, 16 in all, so samples must
    // stay within 2^27 in magnitude for the sum to fit. With every sample 256, s 0.25 and keep
    // 0.75, the sum 4096 gives 64 + 192 = 256, stored as 1.
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(mj, 2), _mm256_slli_epi32(edges, 1)), corners);
    const __m256 v = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), sixteenth), vs),
                                                 _mm256_mul_ps(_mm256_cvtepi32_ps(mj), vkeep)),
                                   scale);
    // As the four-column path: out-of-range lanes truncate to INT32_MIN,
    // those at or above 2^31 become INT32_MAX (v is never NaN).
    const __m256i q =
        _mm256_xor_si256(_mm256_cvttps_epi32(v), _mm256_castps_si256(_mm256_cmp_ps(v, limit, _CMP_GE_OQ)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), q);
  }
  return j;
}

}  // namespace VT_PSDK_NS::mw
