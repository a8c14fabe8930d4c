// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Fine grain, grain smoothing and the grain rescale sixteen columns at a
// time (AVX-512, taken only when the processor has it): the integer and
// float steps of the AVX2 paths lane by lane.
#include <immintrin.h>

#include <cstdint>

#include "grain_field_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

// A constant changed here must change in noise8 too, or the grain of a column would depend on
// which width produced it. For a hash of 0xffffffff the halves add to 4294967295, which rounds to
// 2^32 and gives 32767.
inline __m512i noise16(__m512i x) {
  x = _mm512_xor_si512(x, _mm512_srli_epi32(x, 15));
  x = _mm512_mullo_epi32(x, _mm512_set1_epi32(static_cast<int>(0xe19b01a5u)));
  x = _mm512_xor_si512(x, _mm512_srli_epi32(x, 13));
  x = _mm512_mullo_epi32(x, _mm512_set1_epi32(static_cast<int>(0x85ebca6bu)));
  x = _mm512_xor_si512(x, _mm512_srli_epi32(x, 16));
  const __m512 hi = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(x, 16)), _mm512_set1_ps(65536.0f));
  const __m512 lo = _mm512_cvtepi32_ps(_mm512_and_si512(x, _mm512_set1_epi32(0xffff)));
  const __m512 f = _mm512_add_ps(hi, lo);
  return _mm512_cvttps_epi32(
      _mm512_mul_ps(_mm512_mul_ps(f, _mm512_set1_ps(2.3283064365386963e-10f)), _mm512_set1_ps(32767.0f)));
}

// x / 40 toward zero, as the AVX2 path forms it.
inline __m512i div40(__m512i x) {
  const __m512i m = _mm512_set1_epi32(0x66666667);
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epi32(x, m), 32);
  const __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(x, 32), m);
  // Bit k of the mask selects lane k from odd, so 0xaaaa takes lanes 1, 3, 5 and so on. For x =
  // -80 the high word is -33, the shift below gives -3, and removing the sign gives -2.
  const __m512i high = _mm512_mask_blend_epi32(0xaaaa, even, odd);
  return _mm512_sub_epi32(_mm512_srai_epi32(high, 4), _mm512_srai_epi32(x, 31));
}

// The shifts round down while div40 rounds toward zero, so the order of the steps affects the
// result. With n = 0, amp 256, gain 16859 and f 19 the values go -16383, -8429, -160151, -4003.
inline __m512i octave16(__m512i n, std::int32_t amp, std::int32_t gain, std::int32_t f) {
  __m512i v = _mm512_mullo_epi32(_mm512_sub_epi32(n, _mm512_set1_epi32(16383)), _mm512_set1_epi32(amp));
  v = _mm512_mullo_epi32(_mm512_srai_epi32(v, 8), _mm512_set1_epi32(gain));
  v = _mm512_mullo_epi32(_mm512_srai_epi32(v, 15), _mm512_set1_epi32(f));
  return div40(v);
}

// 0 .. 15 (made where used: a vector at namespace scope would be made when
// the library loads, on any processor).
inline __m512i lanes() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }

}  // namespace

// Returns how many columns were done, a multiple of sixteen: 32 for width 40. It takes no start
// column, so finishing the row with another call means advancing the three pointers and g.base by
// that count.
std::int32_t addFineGrain16(const FineGrainRow& g, std::int32_t* py, std::int32_t* pcr, std::int32_t* pcb,
                            std::int32_t width) {
  const __m512i prime = _mm512_set1_epi32(static_cast<int>(kFineGrainPrime));
  std::int32_t i = 0;
  for (; i + 16 <= width; i += 16) {
    // The column number is added as unsigned so that a large base wraps modulo 2^32, as the lane
    // additions and the hash do.
    const __m512i col =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(g.base + static_cast<std::uint32_t>(i))), lanes());
    const __m512i hY = _mm512_mullo_epi32(_mm512_add_epi32(col, _mm512_set1_epi32(200)), prime);
    const __m512i hCr = _mm512_mullo_epi32(col, prime);
    const __m512i hCb = _mm512_mullo_epi32(_mm512_add_epi32(col, _mm512_set1_epi32(100)), prime);
    // The octaves accumulate in registers and each plane is stored once per block. All three rows
    // are loaded before any is stored, so they must not overlap. With no octaves the samples are
    // written back unchanged.
    __m512i y = _mm512_loadu_si512(py + i), cr = _mm512_loadu_si512(pcr + i), cb = _mm512_loadu_si512(pcb + i);
    for (int j = 0; j < g.octaves; ++j) {
      const __m512i seed = _mm512_set1_epi32(static_cast<int>(g.seeds[j]));
      const std::int32_t f = 20 - j;
      cr = _mm512_add_epi32(cr, octave16(noise16(_mm512_add_epi32(seed, hCr)), g.ampCr, 16859, f));
      cb = _mm512_add_epi32(cb, octave16(noise16(_mm512_add_epi32(seed, hCb)), g.ampCb, 16859, f));
      y = _mm512_add_epi32(y, octave16(noise16(_mm512_add_epi32(seed, hY)), g.ampY, 32987, f));
    }
    _mm512_storeu_si512(py + i, y);
    _mm512_storeu_si512(pcr + i, cr);
    _mm512_storeu_si512(pcb + i, cb);
  }
  return i;
}

// Takes a start column and returns the first one not done, so a narrower path such as smoothGrain8
// can carry on from there. From j = 1 with inner = 40 it handles blocks at 1 and 17 and returns
// 33.
std::int32_t smoothGrain16(const std::int32_t* a, const std::int32_t* m, const std::int32_t* b, std::int32_t* out,
                           std::int32_t j, std::int32_t inner, float s, float keep) {
  const __m512 vs = _mm512_set1_ps(s), vkeep = _mm512_set1_ps(keep), sixteenth = _mm512_set1_ps(0.0625f),
               scale = _mm512_set1_ps(0.00390625f), limit = _mm512_set1_ps(2147483648.0f);
  auto load = [](const std::int32_t* q) { return _mm512_loadu_si512(q); };
  for (; j + 16 <= inner; j += 16) {
    const __m512i mj = load(m + j);
    // The unaligned loads at j - 1 and j + 1 reach one column beyond the block on either side. The
    // last block may therefore read column inner, which must exist in all three rows although it
    // is never written here.
    const __m512i edges = _mm512_add_epi32(_mm512_add_epi32(load(a + j), load(b + j)),
                                           _mm512_add_epi32(load(m + j - 1), load(m + j + 1)));
    const __m512i corners = _mm512_add_epi32(_mm512_add_epi32(load(a + j - 1), load(a + j + 1)),
                                             _mm512_add_epi32(load(b + j - 1), load(b + j + 1)));
    const __m512i sum =
        _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(mj, 2), _mm512_slli_epi32(edges, 1)), corners);
    // The neighbourhood is summed in integers, so it rounds only when converted to float. A lone
    // centre sample of 4096 among zeros sums to 16384; with s = 1 and keep = 0 that gives 1024,
    // then 4.
    const __m512 v = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(sum), sixteenth), vs),
                                                 _mm512_mul_ps(_mm512_cvtepi32_ps(mj), vkeep)),
                                   scale);
    // Out-of-range lanes truncate to INT32_MIN; those at or above 2^31
    // become INT32_MAX (v is never NaN).
    const __m512i q = _mm512_mask_mov_epi32(_mm512_cvttps_epi32(v), _mm512_cmp_ps_mask(v, limit, _CMP_GE_OQ),
                                            _mm512_set1_epi32(INT32_MAX));
    _mm512_storeu_si512(out + j, q);
  }
  return j;
}

// Works in two stages per block: the column gives positions, weights and four index vectors, then
// each plane fetches and blends with them. Columns from the returned index to width are not
// written.
std::int32_t scaleGrain16(const ScaleGrainRow& row, std::int32_t width) {
  const __m512 vS = _mm512_set1_ps(row.S), vT = _mm512_set1_ps(row.T), vRatio = _mm512_set1_ps(row.ratio),
               lastColumn = _mm512_set1_ps(static_cast<float>(row.W - 1)), one = _mm512_set1_ps(1.0f),
               vr0 = _mm512_set1_ps(row.r0), vr1 = _mm512_set1_ps(row.r1), vwy0 = _mm512_set1_ps(row.wy0),
               vwy1 = _mm512_set1_ps(row.wy1), vu = _mm512_set1_ps(row.u),
               flast = _mm512_set1_ps(static_cast<float>(row.last)), zero = _mm512_setzero_ps(),
               limit = _mm512_set1_ps(2147483648.0f);
  const __m512i vlast = _mm512_set1_epi32(row.last), wm1 = _mm512_set1_epi32(row.W - 1);
  // truncSat(f, 0, last) then limited to 0..last.
  auto index16 = [&](__m512 f) {
    // The complement promotes the mask to int, so the cast cuts it back to sixteen lanes. A NaN
    // lane passes this step as INT32_MIN, because the ordered comparison is false for it, and is
    // cleared by the later self-comparison.
    __m512i q = _mm512_maskz_mov_epi32(static_cast<__mmask16>(~_mm512_cmp_ps_mask(f, zero, _CMP_LE_OQ)),
                                       _mm512_cvttps_epi32(f));
    q = _mm512_mask_mov_epi32(q, _mm512_cmp_ps_mask(f, flast, _CMP_GE_OQ), vlast);
    q = _mm512_maskz_mov_epi32(_mm512_cmp_ps_mask(f, f, _CMP_ORD_Q), q);
    return _mm512_min_epi32(_mm512_max_epi32(q, _mm512_setzero_si512()), vlast);
  };
  std::int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    const __m512i cols = _mm512_add_epi32(_mm512_set1_epi32(j), lanes());
    const __m512 xv = _mm512_mul_ps(_mm512_cvtepi32_ps(cols), vS);
    const __m512 x = _mm512_min_ps(_mm512_div_ps(xv, vT), lastColumn);
    const __m512 x1 = _mm512_add_ps(vRatio, x);
    // In output column W - 1 the second corner's offset becomes 0, so it is indexed from r0 or r1
    // alone. The weight wx0 still uses the unmasked x1.
    const __m512 xr = _mm512_maskz_mov_ps(static_cast<__mmask16>(~_mm512_cmpeq_epi32_mask(cols, wm1)), x1);
    const __m512 wx1 = _mm512_sub_ps(xv, _mm512_mul_ps(x, vT));
    const __m512 wx0 = _mm512_abs_ps(_mm512_sub_ps(xv, _mm512_mul_ps(x1, vT)));
    const __m512 h = _mm512_div_ps(one, _mm512_add_ps(wx1, wx0));
    const __m512i e[4] = {index16(_mm512_add_ps(x, vr0)), index16(_mm512_add_ps(xr, vr0)),
                          index16(_mm512_add_ps(x, vr1)), index16(_mm512_add_ps(xr, vr1))};
    // Where a corner's sixteen samples lie within sixteen samples from its
    // first lane's (an enlargement), one load and a permutation fetch them.
    std::int32_t from[4];
    __m512i lane[4];
    bool window[4];
    for (int c = 0; c < 4; ++c) {
      from[c] = _mm_cvtsi128_si32(_mm512_castsi512_si128(e[c]));
      lane[c] = _mm512_sub_epi32(e[c], _mm512_set1_epi32(from[c]));
      // With S = 1, T = 2 and r0 = 0, the block at column 32 has x from 16 to 23.5, so offsets 0
      // to 7 and a single load. With S = 2 and T = 1 the offsets reach 30 and the corner is
      // gathered. A last below 15 also leads to the gather.
      window[c] = from[c] <= row.last - 15 && _mm512_test_epi32_mask(lane[c], _mm512_set1_epi32(~15)) == 0;
    }
    for (int p = 0; p < 3; ++p) {
      const int* P = reinterpret_cast<const int*>(row.src[p]);
      auto at = [&](int c) {
        // Both branches fetch the same samples. Argument order differs from the AVX2 forms: the
        // permutation takes the indices first, and so does the gather, whose scale 4 is the byte
        // size of a sample.
        return _mm512_cvtepi32_ps(window[c] ? _mm512_permutexvar_epi32(lane[c], _mm512_loadu_si512(P + from[c]))
                                            : _mm512_i32gather_epi32(e[c], P, 4));
      };
      // Corners 0 and 1 form the mix at r0 and corners 2 and 3 the one at r1, both using the same
      // wx0, wx1 and h. Keep the order of the multiplications in step with scaleGrain8, since each
      // one rounds.
      const __m512 top =
          _mm512_mul_ps(_mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(at(0), wx0), _mm512_mul_ps(at(1), wx1)), h), vwy0);
      const __m512 bottom =
          _mm512_mul_ps(_mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(at(2), wx0), _mm512_mul_ps(at(3), wx1)), h), vwy1);
      const __m512 v = _mm512_mul_ps(_mm512_add_ps(top, bottom), vu);
      // truncSat to the int32 range: at or above 2^31 the largest value,
      // NaN 0 (at or below -2^31 the truncation gives INT32_MIN).
      __m512i q = _mm512_mask_mov_epi32(_mm512_cvttps_epi32(v), _mm512_cmp_ps_mask(v, limit, _CMP_GE_OQ),
                                        _mm512_set1_epi32(INT32_MAX));
      q = _mm512_maskz_mov_epi32(_mm512_cmp_ps_mask(v, v, _CMP_ORD_Q), q);
      _mm512_storeu_si512(row.dst[p] + j, q);
    }
  }
  return j;
}

}  // namespace VT_PSDK_NS::mw
