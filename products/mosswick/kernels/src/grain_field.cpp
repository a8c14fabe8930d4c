// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The grain field: hashed fine-grain noise, the rescale of the field, the 3 x 3
// smoothing with wrap-around (once, or three times banded), the seam blends
// and the plane copy. Planes are
// int32 samples; the rescale and the smoothing address them as packed arrays
// from their first row.
#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "families.h"
#include "grain.h"
#include "grain_bands.h"
#include "grain_field_wide.h"
#include "kernels/simd.h"
#include "pixel_codec.h"

namespace VT_PSDK_NS {
namespace mw {

// Mixes the word with alternating xor-shifts and odd multiplications, so neighbouring positions
// give unrelated values, then scales it to 0..32767. A mixed word of 0x80000000 becomes 0.5 x
// 32767 = 16383.5 and truncates to 16383. Words close to 2^32 round up to 2^32 as a float, which
// is how 32767 itself is reached. The vector form grainNoise4 must keep the same constants and the
// same order of float products.
std::int32_t grainNoise(std::uint32_t x) noexcept {
  x ^= x >> 15;
  x *= 0xe19b01a5u;
  x ^= x >> 13;
  x *= 0x85ebca6bu;
  x ^= x >> 16;
  return static_cast<std::int32_t>((static_cast<float>(x) * 2.3283064365386963e-10f) * 32767.0f);  // 2^-32
}

std::int32_t octaveGrain(std::int32_t n, std::int32_t amp, std::int32_t gain, std::int32_t f) noexcept {
  // Multiplies as unsigned, because overflow has to wrap as the vector multiply does, and signed
  // overflow would be undefined.
  auto mul = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
  };
  // The shifts round down while the division rounds toward zero, so the steps cannot be merged.
  // With n = 32767, amp = 256, gain = 16859 and f = 20: 16384 x 256 >> 8 = 16384, x 16859 >> 15 =
  // 8429, x 20 / 40 = 4214.
  return mul(mul(mul(n - 16383, amp) >> 8, gain) >> 15, f) / 40;
}

}  // namespace mw

namespace {

using namespace mw;

// Record of addFineGrain, read by index: f[4g] to f[4g + 2] hold the luma, red and blue amplitudes
// of group g, f[13] equal to 1 switches chroma grain off, f[20] is the group, f[23] the octave
// count and f[24] onwards the octave seeds.
struct FineGrainArgs {
  std::int32_t f[40];
};
// Only the ratio base / scaled matters to scaleGrain: it is the step in the source field per
// destination sample. A value of zero or less in either field turns the rescale into a copy.
struct ScaleGrainArgs {
  std::int32_t base, scaled, unused[2];
};
// The strength is in 1/256: 0 keeps a sample as it is, 256 replaces it by the weighted mean of its
// 3 x 3 neighbourhood.
struct SmoothGrainArgs {
  std::int32_t strength, unused;
};
static_assert(sizeof(FineGrainArgs) == 160 && sizeof(ScaleGrainArgs) == 16 && sizeof(SmoothGrainArgs) == 8);

constexpr std::uint32_t kPositionPrime = kFineGrainPrime;

// Wrapping sum, so the scalar columns accumulate exactly as the vector lanes do, even on overflow.
inline std::int32_t addw(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// grainNoise of four words: the float of an unsigned word is formed from its
// two halves (both exact, one rounding in the sum), as the scalar conversion
// rounds.
inline __m128i grainNoise4(__m128i x) {
  // The shifts have to be logical ones: the words are unsigned, and an arithmetic shift would
  // smear the top bit into the hash.
  x = _mm_xor_si128(x, _mm_srli_epi32(x, 15));
  x = _mm_mullo_epi32(x, _mm_set1_epi32(static_cast<int>(0xe19b01a5u)));
  x = _mm_xor_si128(x, _mm_srli_epi32(x, 13));
  x = _mm_mullo_epi32(x, _mm_set1_epi32(static_cast<int>(0x85ebca6bu)));
  x = _mm_xor_si128(x, _mm_srli_epi32(x, 16));
  // SSE converts only signed words, so a word from 2^31 up would turn negative if it were
  // converted whole. Each 16-bit half is non-negative and exact as a float: 0x80000001 becomes
  // 32768 x 65536 plus 1, rounded once.
  const __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(x, 16)), _mm_set1_ps(65536.0f));
  const __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(x, _mm_set1_epi32(0xffff)));
  const __m128 f = _mm_add_ps(hi, lo);
  return _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(f, _mm_set1_ps(2.3283064365386963e-10f)), _mm_set1_ps(32767.0f)));
}

// x / 40 toward zero, through exact double division.
inline __m128i div40(__m128i x) {
  // A double holds every int32, and a quotient that is not whole lies at least 1/40 from the next
  // integer, so rounding cannot carry it across before the truncation: -79 / 40 = -1.975 gives -1,
  // as the integer division does.
  const __m128d d = _mm_set1_pd(40.0);
  const __m128i lo = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(x), d));
  const __m128i hi = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(x, 8)), d));
  return _mm_unpacklo_epi64(lo, hi);
}

// octaveGrain of four noise values.
inline __m128i octaveGrain4(__m128i n, std::int32_t amp, std::int32_t gain, std::int32_t f) {
  // The low 32 bits of each product are kept and the shifts are arithmetic, which matches the
  // wrapping and the rounding down of octaveGrain.
  __m128i v = _mm_mullo_epi32(_mm_sub_epi32(n, _mm_set1_epi32(16383)), _mm_set1_epi32(amp));
  v = _mm_mullo_epi32(_mm_srai_epi32(v, 8), _mm_set1_epi32(gain));
  v = _mm_mullo_epi32(_mm_srai_epi32(v, 15), _mm_set1_epi32(f));
  return div40(v);
}

// Adds the octaves to one row of the three planes in place, so the planes need their starting
// values beforehand and a second run adds the grain again. The noise of a sample depends only on
// its position word and the seeds, not on other samples, so rows can be worked in any order. A bad
// octave count or group, or a missing row, leaves the row untouched.
void addFineGrain(Range r, ImageOut planeY, ImageOut planeCr, ImageOut planeCb, FineGrainArgs rec) {
  const std::int32_t group = rec.f[20];
  // The cap at 12 keeps the loop inside seeds and the last seed read at f[35], inside the record.
  // A group above 2 is refused below because its amplitudes would run into f[13], the chroma
  // switch.
  const std::int32_t octaves = std::min(rec.f[23], 12);
  if (octaves <= 0 || r.end <= 0 || group < 0 || group > 2) return;
  auto* py = planeY.row<std::int32_t>(r.row);
  auto* pcr = planeCr.row<std::int32_t>(r.row);
  auto* pcb = planeCb.row<std::int32_t>(r.row);
  if (py == nullptr || pcr == nullptr || pcb == nullptr) return;
  const std::int32_t width = std::max(0, std::min({r.end, planeY.dims.width, planeCr.dims.width, planeCb.dims.width}));
  const bool noChroma = rec.f[13] == 1;
  // Luma takes one and a half times its amplitude, truncated: 5 gives 7.
  const std::int32_t ampY = 3 * rec.f[4 * group] / 2;
  // A zero amplitude makes every octave's contribution 0, so the chroma planes keep their values
  // without a separate path.
  const std::int32_t ampCr = noChroma ? 0 : rec.f[4 * group + 1];
  const std::int32_t ampCb = noChroma ? 0 : rec.f[4 * group + 2];
  std::uint32_t seeds[12];
  for (int j = 0; j < octaves; ++j) seeds[j] = static_cast<std::uint32_t>(rec.f[24 + j]) * 214013u;
  // Position word of the row's first column, modulo 2^32. It uses the full width of the luma plane
  // and not the clipped width, so a shorter range does not change the noise: at width 1920, row 1
  // starts at 5760.
  const std::uint32_t base = 3u * static_cast<std::uint32_t>(planeY.dims.width) * static_cast<std::uint32_t>(r.row);
  std::int32_t i = 0;
  // The widest path goes first and each narrower one continues at column i. The base and the plane
  // pointers must advance by the same i, or the remaining columns would be hashed as other
  // positions.
  if (kernels::avx512Paths()) i = addFineGrain16({base, ampY, ampCr, ampCb, octaves, seeds}, py, pcr, pcb, width);
  if (kernels::simdLevel() >= kernels::SimdLevel::avx2) {
    i += addFineGrain8({base + static_cast<std::uint32_t>(i), ampY, ampCr, ampCb, octaves, seeds}, py + i, pcr + i,
                       pcb + i, width - i);
  }
  if (kernels::simdLevel() >= kernels::SimdLevel::sse) {
    for (; i + 4 <= width; i += 4) {
      const __m128i col = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(base + static_cast<std::uint32_t>(i))),
                                        _mm_setr_epi32(0, 1, 2, 3));
      const __m128i prime = _mm_set1_epi32(static_cast<int>(kPositionPrime));
      // The offsets 200, 0 and 100 give the three planes different words at the same column. The
      // product with the prime is the same for all octaves, so it is formed once and only the seed
      // is added inside the loop.
      const __m128i hY = _mm_mullo_epi32(_mm_add_epi32(col, _mm_set1_epi32(200)), prime);
      const __m128i hCr = _mm_mullo_epi32(col, prime);
      const __m128i hCb = _mm_mullo_epi32(_mm_add_epi32(col, _mm_set1_epi32(100)), prime);
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + i));
      __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcr + i));
      __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcb + i));
      for (int j = 0; j < octaves; ++j) {
        const __m128i seed = _mm_set1_epi32(static_cast<int>(seeds[j]));
        // Later octaves count less: with the division by 40 the weight falls from 20/40 at the
        // first to 9/40 at the twelfth.
        const std::int32_t f = 20 - j;
        cr = _mm_add_epi32(cr, octaveGrain4(grainNoise4(_mm_add_epi32(seed, hCr)), ampCr, 16859, f));
        cb = _mm_add_epi32(cb, octaveGrain4(grainNoise4(_mm_add_epi32(seed, hCb)), ampCb, 16859, f));
        y = _mm_add_epi32(y, octaveGrain4(grainNoise4(_mm_add_epi32(seed, hY)), ampY, 32987, f));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(py + i), y);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pcr + i), cr);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pcb + i), cb);
    }
  }
  // Takes the columns left over by the vector paths, or the whole row without them, and must give
  // the same integers, otherwise the grain would change with the processor.
  for (; i < width; ++i) {
    const std::uint32_t col = base + static_cast<std::uint32_t>(i);
    const std::uint32_t hY = (col + 200u) * kPositionPrime, hCr = col * kPositionPrime,
                        hCb = (col + 100u) * kPositionPrime;
    std::int32_t y = py[i], cr = pcr[i], cb = pcb[i];
    for (int j = 0; j < octaves; ++j) {
      const std::int32_t f = 20 - j;
      cr = addw(cr, octaveGrain(grainNoise(seeds[j] + hCr), ampCr, 16859, f));
      cb = addw(cb, octaveGrain(grainNoise(seeds[j] + hCb), ampCb, 16859, f));
      y = addw(y, octaveGrain(grainNoise(seeds[j] + hY), ampY, 32987, f));
    }
    py[i] = y;
    pcr[i] = cr;
    pcb[i] = cb;
  }
}

// A plane addressed as a packed array of width x rows samples from its first
// byte; null when the view's memory holds fewer.
template <typename Ptr>
auto packed(const common::TImageInfo<1, Ptr>& v, std::int64_t samples) {
  using Out = std::conditional_t<std::is_const_v<std::remove_pointer_t<Ptr>>, const std::int32_t*, std::int32_t*>;
  // The check is on total bytes, since sample k is addressed at byte 4k whatever the row pitch is.
  // A 100 x 50 plane needs 20000 bytes, and its second row starts at byte 400 even when rowBytes
  // is 512.
  const std::int64_t held = std::int64_t{v.allocatedRows} * v.dims.rowBytes;
  if (v.data == nullptr || samples <= 0 || held < samples * 4) return static_cast<Out>(nullptr);
  return reinterpret_cast<Out>(v.data);
}

// Resamples one destination row of the three planes. Row i and column j look at source position (j
// S / T, i S / T), limited to the last column and row, and at a second sample one ratio further
// on; the four samples are weighted by distance and normalised. Sources and destinations must not
// share memory, as other work rows read the same source.
void scaleGrain(Range r, ImageIn sy, ImageIn scr, ImageIn scb, ImageOut dy, ImageOut dcr, ImageOut dcb,
                ScaleGrainArgs rec) {
  const std::int32_t H = dy.dims.rows, W = dy.dims.width;
  const std::int64_t count = std::int64_t{H} * W;
  const std::int32_t i = r.row;
  if (i >= H || W <= 0) return;
  // The sources are addressed with the destination's width and count, so each must hold at least
  // that many samples; otherwise nothing is written.
  const std::int32_t* src[3] = {packed(sy, count), packed(scr, count), packed(scb, count)};
  std::int32_t* dst[3] = {packed(dy, count), packed(dcr, count), packed(dcb, count)};
  for (int p = 0; p < 3; ++p) {
    if (src[p] == nullptr || dst[p] == nullptr) return;
  }
  const std::int32_t width = std::min(r.end, W);
  const std::int64_t row = std::int64_t{i} * W;
  // Also keeps the divisions below away from a zero divisor.
  if (rec.base <= 0 || rec.scaled <= 0) {  // no ratio: the field stays as it is
    for (int p = 0; p < 3; ++p) std::memcpy(dst[p] + row, src[p] + row, static_cast<std::size_t>(width) * 4);
    return;
  }
  const float S = static_cast<float>(rec.base), T = static_cast<float>(rec.scaled);
  const float ratio = S / T;
  const float yv = static_cast<float>(i) * S;
  const float y = std::min(yv / T, static_cast<float>(H - 1));
  const float y1 = ratio + y;
  // The row number is truncated before it is multiplied by W. With W = 100 and y = 1.5 the row
  // starts at 100; the untruncated product, 150, would shift the columns by 50.
  const float r0 = static_cast<float>(W * static_cast<std::int32_t>(y));
  // The last row takes row 0 as its second row, so the field wraps around.
  const float r1 = i == H - 1 ? 0.0f : static_cast<float>(W * static_cast<std::int32_t>(y1));
  // Until y is limited, wy1 is zero up to rounding and the first row carries the weight: S = 1, T
  // = 2, i = 3 gives y = 1.5, y1 = 2, wy1 = 0, wy0 = 1. Once limited both count: S = 2, T = 1, H =
  // 10, i = 7 gives y = 9, y1 = 11, wy1 = 5, wy0 = 3. In exact arithmetic the sum is at least S,
  // so u does not divide by zero.
  const float wy1 = yv - y * T;
  const float wy0 = std::fabs(yv - y1 * T);
  const float u = 1.0f / (wy1 + wy0);
  const std::int32_t last = static_cast<std::int32_t>(std::min<std::int64_t>(count - 1, INT32_MAX));
  // Keeps every read inside the packed plane. In the second example above, r1 = 11 W points past
  // the end, and the last sample is read instead.
  auto index = [&](float f) { return clampTo(truncSat(f, 0, last), 0, last); };
  std::int32_t j = 0;
  if (kernels::simdLevel() >= kernels::SimdLevel::avx2) {
    // The source pointers stay at the plane's start because the computed indices are absolute; the
    // destination pointers are already moved to this row.
    const ScaleGrainRow wideRow{S,  T,  ratio, W, r0, r1, wy0, wy1, u, last, {src[0], src[1], src[2]},
                                {dst[0] + row, dst[1] + row, dst[2] + row}};
    j = kernels::avx512Paths() ? scaleGrain16(wideRow, width) : scaleGrain8(wideRow, width);
  }
  if (kernels::simdLevel() >= kernels::SimdLevel::sse) {
    // Four columns at a time with the same float steps per lane; the samples
    // are read one by one.
    const __m128 vS = _mm_set1_ps(S), vT = _mm_set1_ps(T), vRatio = _mm_set1_ps(ratio),
                 lastColumn = _mm_set1_ps(static_cast<float>(W - 1)), one = _mm_set1_ps(1.0f),
                 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), vr0 = _mm_set1_ps(r0), vr1 = _mm_set1_ps(r1),
                 vwy0 = _mm_set1_ps(wy0), vwy1 = _mm_set1_ps(wy1), vu = _mm_set1_ps(u),
                 flast = _mm_set1_ps(static_cast<float>(last)), zero = _mm_setzero_ps(),
                 limit = _mm_set1_ps(2147483648.0f);
    const __m128i vlast = _mm_set1_epi32(last), wm1 = _mm_set1_epi32(W - 1);
    // truncSat(f, 0, last) then limited to 0..last.
    auto index4 = [&](__m128 f) {
      // The conversion yields INT32_MIN for floats it cannot represent, so lanes at or above the
      // last index are replaced by it, and lanes at or below zero and NaN lanes are cleared.
      __m128i q = _mm_andnot_si128(_mm_castps_si128(_mm_cmple_ps(f, zero)), _mm_cvttps_epi32(f));
      q = _mm_blendv_epi8(q, vlast, _mm_castps_si128(_mm_cmpge_ps(f, flast)));
      q = _mm_and_si128(q, _mm_castps_si128(_mm_cmpord_ps(f, f)));
      return _mm_min_epi32(_mm_max_epi32(q, _mm_setzero_si128()), vlast);
    };
    for (; j + 4 <= width; j += 4) {
      const __m128i cols = _mm_add_epi32(_mm_set1_epi32(j), _mm_setr_epi32(0, 1, 2, 3));
      const __m128 xv = _mm_mul_ps(_mm_cvtepi32_ps(cols), vS);
      const __m128 x = _mm_min_ps(_mm_div_ps(xv, vT), lastColumn);
      const __m128 x1 = _mm_add_ps(vRatio, x);
      // Clears the lane of the last column, which wraps to column 0 as xr does in the scalar loop.
      const __m128 xr = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(cols, wm1)), x1);
      const __m128 wx1 = _mm_sub_ps(xv, _mm_mul_ps(x, vT));
      // Masking off the sign bit is the absolute value.
      const __m128 wx0 = _mm_and_ps(_mm_sub_ps(xv, _mm_mul_ps(x1, vT)), magnitude);
      const __m128 h = _mm_div_ps(one, _mm_add_ps(wx1, wx0));
      // Indices of the four corners for the four lanes, stored to memory for single reads; one set
      // serves all three planes.
      alignas(16) std::int32_t e[4][4];
      _mm_store_si128(reinterpret_cast<__m128i*>(e[0]), index4(_mm_add_ps(x, vr0)));
      _mm_store_si128(reinterpret_cast<__m128i*>(e[1]), index4(_mm_add_ps(xr, vr0)));
      _mm_store_si128(reinterpret_cast<__m128i*>(e[2]), index4(_mm_add_ps(x, vr1)));
      _mm_store_si128(reinterpret_cast<__m128i*>(e[3]), index4(_mm_add_ps(xr, vr1)));
      for (int p = 0; p < 3; ++p) {
        const std::int32_t* P = src[p];
        auto at = [&](int c) {
          return _mm_cvtepi32_ps(_mm_setr_epi32(P[e[c][0]], P[e[c][1]], P[e[c][2]], P[e[c][3]]));
        };
        // The products keep the order of the scalar expression. Float multiplication is not
        // associative, so regrouping could change the last bit and, after truncation, the sample.
        const __m128 top = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(at(0), wx0), _mm_mul_ps(at(1), wx1)), h), vwy0);
        const __m128 bottom =
            _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(at(2), wx0), _mm_mul_ps(at(3), wx1)), h), vwy1);
        const __m128 v = _mm_mul_ps(_mm_add_ps(top, bottom), vu);
        // truncSat to the int32 range: at or above 2^31 the largest value,
        // NaN 0 (at or below -2^31 the truncation gives INT32_MIN).
        __m128i q =
            _mm_blendv_epi8(_mm_cvttps_epi32(v), _mm_set1_epi32(INT32_MAX), _mm_castps_si128(_mm_cmpge_ps(v, limit)));
        q = _mm_and_si128(q, _mm_castps_si128(_mm_cmpord_ps(v, v)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[p] + row + j), q);
      }
    }
  }
  // Remaining columns, with the same rules across the row as y, y1 and the wy weights follow down
  // the plane.
  for (; j < width; ++j) {
    const float xv = static_cast<float>(j) * S;
    const float x = std::min(xv / T, static_cast<float>(W - 1));
    const float x1 = ratio + x;
    const float xr = j == W - 1 ? 0.0f : x1;
    const float wx1 = xv - x * T;
    const float wx0 = std::fabs(xv - x1 * T);
    const float h = 1.0f / (wx1 + wx0);
    const std::int32_t e00 = index(x + r0), e01 = index(xr + r0), e10 = index(x + r1), e11 = index(xr + r1);
    for (int p = 0; p < 3; ++p) {
      const std::int32_t* P = src[p];
      const float top = (static_cast<float>(P[e00]) * wx0 + static_cast<float>(P[e01]) * wx1) * h * wy0;
      const float bottom = (static_cast<float>(P[e10]) * wx0 + static_cast<float>(P[e11]) * wx1) * h * wy1;
      dst[p][row + j] = truncSat((top + bottom) * u, INT32_MIN, INT32_MAX);
    }
  }
}

// One smoothed plane row: above a, the row m and below b (the wrapped-around
// neighbours), columns 0 .. width - 1 of a row of W samples into out.
void smoothGrainRow(const std::int32_t* a, const std::int32_t* m, const std::int32_t* b, std::int32_t* out,
                    std::int32_t W, std::int32_t width, float s, float keep) {
  auto add = [](std::int32_t x, std::int32_t y) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
  };
  // Weights the centre 4, the edges 2 and the corners 1, sixteen in all, hence 0.0625, then mixes
  // with the unsmoothed sample by s and keep over 256. A centre of 160 among zeros at s = 128
  // gives 640 / 16 = 40, then (40 x 128 + 160 x 128) / 256 = 100. With W = 1 both side neighbours
  // are the sample itself.
  auto one = [&](std::int32_t j) {
    const std::int32_t l = j == 0 ? W - 1 : j - 1, rr = j == W - 1 ? 0 : j + 1;
    const std::int32_t edges = add(add(a[j], b[j]), add(m[l], m[rr]));
    const std::int32_t corners = add(add(a[l], a[rr]), add(b[l], b[rr]));
    const std::int32_t sum = add(add(static_cast<std::int32_t>(static_cast<std::uint32_t>(m[j]) * 4u),
                                     static_cast<std::int32_t>(static_cast<std::uint32_t>(edges) * 2u)),
                                 corners);
    const float v = ((static_cast<float>(sum) * 0.0625f) * s + static_cast<float>(m[j]) * keep) * 0.00390625f;
    out[j] = truncSat(v, INT32_MIN, INT32_MAX);
  };
  // Columns 1 .. W - 2 need no wrap-around: eight (AVX2) or four at a time
  // with the same wrapping integer sums and float steps.
  const bool vector = kernels::simdLevel() >= kernels::SimdLevel::sse;
  const bool wide = kernels::simdLevel() >= kernels::SimdLevel::avx2;
  // Column W - 1 takes its right neighbour from column 0, so the vector loops stop before it.
  const std::int32_t inner = std::min(width, W - 1);
  std::int32_t j = 0;
  if (vector && width > 0) {
    const __m128 vs = _mm_set1_ps(s), vkeep = _mm_set1_ps(keep), sixteenth = _mm_set1_ps(0.0625f),
                 scale = _mm_set1_ps(0.00390625f), limit = _mm_set1_ps(2147483648.0f);
    auto load = [](const std::int32_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    // Column 0 needs its left neighbour from column W - 1, so it is done alone and the vector
    // loops start at 1.
    one(0);
    j = kernels::avx512Paths() ? smoothGrain16(a, m, b, out, 1, inner, s, keep) : 1;
    if (wide) j = smoothGrain8(a, m, b, out, j, inner, s, keep);
    // The load at j + 1 reaches column j + 4, which is at most W - 1 under this bound, so no lane
    // reads past the row.
    for (; j + 4 <= inner; j += 4) {
      const __m128i mj = load(m + j);
      const __m128i edges4 =
          _mm_add_epi32(_mm_add_epi32(load(a + j), load(b + j)), _mm_add_epi32(load(m + j - 1), load(m + j + 1)));
      const __m128i corners4 = _mm_add_epi32(_mm_add_epi32(load(a + j - 1), load(a + j + 1)),
                                             _mm_add_epi32(load(b + j - 1), load(b + j + 1)));
      const __m128i sum4 = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(mj, 2), _mm_slli_epi32(edges4, 1)), corners4);
      const __m128 v4 = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum4), sixteenth), vs),
                                              _mm_mul_ps(_mm_cvtepi32_ps(mj), vkeep)),
                                   scale);
      // Out-of-range lanes truncate to INT32_MIN; those at or above 2^31
      // become INT32_MAX (v is never NaN).
      const __m128i q = _mm_xor_si128(_mm_cvttps_epi32(v4), _mm_castps_si128(_mm_cmpge_ps(v4, limit)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), q);
    }
  }
  // Finishes the inner columns and the wrapping last one, or does the whole row when there is no
  // vector path.
  for (; j < width; ++j) one(j);
}

// Smooths one row of each plane. The destinations must be other memory than the sources, since
// neighbouring work rows still read the unsmoothed samples.
void smoothGrain(Range r, ImageIn sy, ImageIn scr, ImageIn scb, ImageOut dy, ImageOut dcr, ImageOut dcb,
                 SmoothGrainArgs rec) {
  const std::int32_t H = sy.dims.rows, W = sy.dims.width;
  const std::int64_t count = std::int64_t{H} * W;
  const std::int32_t i = r.row;
  if (i >= H || W <= 0) return;
  const std::int32_t* src[3] = {packed(sy, count), packed(scr, count), packed(scb, count)};
  std::int32_t* dst[3] = {packed(dy, count), packed(dcr, count), packed(dcb, count)};
  for (int p = 0; p < 3; ++p) {
    if (src[p] == nullptr || dst[p] == nullptr) return;
  }
  const std::int32_t width = std::min(r.end, W);
  const float s = static_cast<float>(rec.strength);
  // The two weights add up to 256, so a flat field keeps its level at any strength, apart from
  // float rounding.
  const float keep = 256.0f - s;
  // The first and last rows are each other's neighbours, which lets the smoothed field tile
  // vertically.
  const std::int64_t above = std::int64_t{i == 0 ? H - 1 : i - 1} * W, here = std::int64_t{i} * W,
                     below = std::int64_t{i == H - 1 ? 0 : i + 1} * W;
  for (int p = 0; p < 3; ++p)
    smoothGrainRow(src[p] + above, src[p] + here, src[p] + below, dst[p] + here, W, width, s, keep);
}

// The three smoothings of one band, plane by plane: the first two stream
// through rings of three rows (row k of a pass in slot k mod 3), the third
// into the destination. Pass p makes 2 - p rows beyond each end of the
// band, wrapped around as the single smoothing wraps its neighbours.
thread_local std::vector<std::int32_t> smoothRings;

// Runs the three passes as a pipeline: when pass 0 has made row k, pass 1 can make row k - 1 and
// pass 2 row k - 2. Bands share no intermediate rows and write only their own destination rows, so
// they can run in any order at the cost of repeating a few rows at each boundary.
void smoothGrainBands(Range r, ImageIn sy, ImageIn scr, ImageIn scb, ImageOut dy, ImageOut dcr, ImageOut dcb,
                      SmoothGrainBandsRecord rec) {
  const std::int32_t H = sy.dims.rows, W = sy.dims.width;
  // Only the first row of a band does work: with bandRows = 8 these are rows 0, 8, 16 and so on.
  if (H < 1 || W < 1 || rec.bandRows < 1 || r.row < 0 || r.row >= H || r.row % rec.bandRows != 0) return;
  for (const auto* d : {&scr.dims, &scb.dims, &dy.dims, &dcr.dims, &dcb.dims}) {
    if (d->width != W || d->rows != H) return;
  }
  const std::int64_t count = std::int64_t{H} * W;
  const std::int32_t* src[3] = {packed(sy, count), packed(scr, count), packed(scb, count)};
  std::int32_t* dst[3] = {packed(dy, count), packed(dcr, count), packed(dcb, count)};
  for (int p = 0; p < 3; ++p) {
    if (src[p] == nullptr || dst[p] == nullptr) return;
  }
  // The last band is shorter when H is not a multiple of bandRows.
  const std::int64_t first = r.row, end = std::min<std::int64_t>(H, first + rec.bandRows);
  // Two rings of three rows each. The vector keeps its memory between bands on a thread; leftover
  // contents do no harm, since each slot is filled for this band before it is read.
  smoothRings.resize(static_cast<std::size_t>(6 * std::int64_t{W}));
  std::int32_t* const rings[2] = {smoothRings.data(), smoothRings.data() + 3 * std::int64_t{W}};
  // The smallest k asked for is first - 2, so adding 3 keeps the remainder non-negative: rows
  // first - 2, first - 1 and first use slots 1, 2 and 0.
  auto ring = [&](int pass, std::int64_t k) { return rings[pass] + (k - first + 3) % 3 * std::int64_t{W}; };
  // The second remainder handles rows above the plane and planes lower than the overhang: with H =
  // 8, row -3 becomes 5; with H = 2 it becomes 1.
  auto wrap = [H](std::int64_t k) { return (k % H + H) % H; };
  const float s = static_cast<float>(rec.strength);
  const float keep = 256.0f - s;
  for (int p = 0; p < 3; ++p) {
    const std::int32_t* in = src[p];
    // For a band of rows 8 to 15, k runs from 6 to 17: pass 0 makes rows 6 to 17, pass 1 rows 7 to
    // 16 and pass 2 rows 8 to 15.
    for (std::int64_t k = first - 2; k <= end + 1; ++k) {
      // Row k overwrites row k - 3 of the ring, which pass 1 last needed in the previous step.
      // Full rows are made whatever the range's end, because the next pass wraps around at both
      // sides.
      smoothGrainRow(in + wrap(k - 1) * W, in + wrap(k) * W, in + wrap(k + 1) * W, ring(0, k), W, W, s, keep);
      // Waits until pass 0 has three rows; the first row made here is first - 1.
      if (k > first - 1) smoothGrainRow(ring(0, k - 2), ring(0, k - 1), ring(0, k), ring(1, k - 1), W, W, s, keep);
      // Waits until pass 1 has three rows; the first destination row is then exactly first, and
      // the last, at k = end + 1, is end - 1.
      if (k > first + 1)
        smoothGrainRow(ring(1, k - 3), ring(1, k - 2), ring(1, k - 1), dst[p] + (k - 2) * W, W, W, s, keep);
    }
  }
}

// Seam blends: the first two and the last two samples of a line move towards
// their mean m, the outer ones by (p + 3m) / 4, the inner ones by (p + m) / 2.
void blendLine(std::int32_t& p0, std::int32_t& p1, std::int32_t& q1, std::int32_t& q0) {
  const std::int64_t m = (std::int64_t{p0} + p1 + q1 + q0) / 4;
  p0 = static_cast<std::int32_t>((p0 + 3 * m) / 4);
  q0 = static_cast<std::int32_t>((q0 + 3 * m) / 4);
  p1 = static_cast<std::int32_t>((p1 + m) / 2);
  q1 = static_cast<std::int32_t>((q1 + m) / 2);
}

// Work row c: column c of the plane (no line shorter than four samples).
void blendSeamRows(Range r, ImageOut plane) {
  const std::int32_t H = plane.dims.rows, c = r.row;
  // Below four rows the first two and the last two would overlap, and a sample would be blended
  // twice.
  if (H < 4 || c >= plane.dims.width) return;
  std::int32_t* rows[4] = {plane.row<std::int32_t>(0), plane.row<std::int32_t>(1), plane.row<std::int32_t>(H - 2),
                           plane.row<std::int32_t>(H - 1)};
  for (auto* p : rows) {
    if (p == nullptr) return;
  }
  // The rows go in from top to bottom, so the outermost two, 0 and H - 1, get the stronger pull.
  blendLine(rows[0][c], rows[1][c], rows[2][c], rows[3][c]);
}

// Work row a: row a of the plane.
void blendSeamColumns(Range r, ImageOut plane) {
  std::int32_t* p = plane.row<std::int32_t>(r.row);
  const std::int32_t W = plane.dims.width;
  if (p == nullptr || W < 4) return;
  // The two samples at each end of the first two and last two rows are also changed by
  // blendSeamRows, so the order of the two blends affects the corners and they must not run on one
  // plane at the same time.
  blendLine(p[0], p[1], p[W - 2], p[W - 1]);
}

// Copies one row over the narrowest of the range and the two widths; columns beyond that keep
// their contents. Rows are found through each plane's own layout, so the pitches may differ, and
// memmove allows the two rows to overlap.
void copyPlane(Range r, ImageIn from, ImageOut to) {
  const auto* s = from.row<std::int32_t>(r.row);
  auto* d = to.row<std::int32_t>(r.row);
  const std::int32_t width = std::max(0, std::min({r.end, from.dims.width, to.dims.width}));
  if (s == nullptr || d == nullptr || width == 0) return;
  std::memmove(d, s, static_cast<std::size_t>(width) * 4);
}

constexpr std::size_t F = kGrainFieldRange.first;
// Each function is tied to its index from F, not to its place in the array, so an index has to
// move together with its function.
constexpr KernelRegistration kGrainField[] = {
    registration<&addFineGrain>(F + 0),     registration<&scaleGrain>(F + 1), registration<&blendSeamRows>(F + 2),
    registration<&blendSeamColumns>(F + 3), registration<&copyPlane>(F + 4),  registration<&smoothGrain>(F + 5),
};
// Stops the build when an entry is added or removed without adjusting the range.
static_assert(std::size(kGrainField) == kGrainFieldRange.count);

}  // namespace

// The span refers to a constant array of static lifetime, so callers may keep it.
std::span<const KernelRegistration> grainFieldKernels() { return kGrainField; }

// Registered apart from the field's range, under the hash of a name taken by position from
// kTailKernelNames; reordering that list would bind the banded smoothing to another name. The list
// is static because the returned span does not own it.
std::span<const KernelRegistration> mw::grainBandKernels() {
  static constexpr KernelRegistration list[] = {
      {func::fnv1a64(kTailKernelNames[2]), &installKernel<&smoothGrainBands>},
  };
  return list;
}

}  // namespace VT_PSDK_NS
