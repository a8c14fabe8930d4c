// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Separable resamplers: a first pass along the rows into a float
// intermediate, a second pass down the columns into the destination format
// (one-byte images, 8-bit RGB, the planar float model inputs).
#include <smmintrin.h>

#include <algorithm>

#include "kernel_support.h"
#include "kernels/common_lists.h"
#include "kernels/simd.h"
#include "resample_types.h"
#include "ycc_lanes.h"

namespace VT_PSDK_NS::kernels {
namespace {

// ---------------------------------------------------------------------------
// Sampling schemes. A scheme, for destination index k of M over N source
// samples, gives up to four source indices with their weights and whether the
// weighted sum is divided by the weight sum.

struct Taps {
  // Only the first count entries mean anything. The scheme functions put source positions within
  // 0..n - 1 here; columnTaps later overwrites them with slots 0, 1, 2, 3 into its array of
  // resolved rows.
  std::int32_t index[4];
  float weight[4];
  // Linear uses 2 and cubic 4. Area keeps up to 3 and can end with none, which columnTaps turns
  // into an invalid result.
  int count;
  bool normalise;  // divide by the sum of the weights
  bool linear;     // S[i0] x w0 + S[i1] x w1 (w0 = 1 - f, w1 = f)
};

// Source samples per destination sample, so above 1 when shrinking: 1920 to 640 gives 3. Callers
// rule out m <= 0 before calling.
inline float scaleOf(std::int32_t n, std::int32_t m) noexcept { return static_cast<float>(n) / static_cast<float>(m); }

// Positions have no half-sample offset, so destination 0 falls exactly on source 0. With n = 4 and
// s = 0.5, k = 3 gives x = 1.5 and samples 1 and 2 at 0.5 each; k = 7 gives x = 3.5, where p and q
// both stop at 3 and the last sample is repeated. The weights sum to 1, so combine does not
// divide.
inline Taps linearTaps(std::int32_t k, float s, std::int32_t n) noexcept {
  const float x = static_cast<float>(k) * s;
  const std::int32_t p = std::min(static_cast<std::int32_t>(x), n - 1);
  const std::int32_t q = std::min(p + 1, n - 1);
  const float f = x - static_cast<float>(p);
  return {{p, q, 0, 0}, {1.0f - f, f, 0, 0}, 2, false, true};
}

// Destination k covers the span a..b of the source axis, and each source sample c counts by how
// much of c..c + 1 lies in it. With n = 3 and s = 1.5, k = 1 covers 1.5..3: sample 0 gets -0.5 and
// is skipped, sample 1 gets 0.5, sample 2 gets 1, and combine divides by 1.5.
inline Taps areaTaps(std::int32_t k, float s, std::int32_t n) noexcept {
  const float a = static_cast<float>(k) * s;
  const float b = static_cast<float>(k + 1) * s;
  // The lower limit of 1 keeps the first candidate, d - 1, from going negative when the span
  // starts inside sample 0.
  const std::int32_t d = std::max(static_cast<std::int32_t>(a), 1);
  Taps t{{0, 0, 0, 0}, {0, 0, 0, 0}, 0, true, false};
  for (std::int32_t c = d - 1; c <= std::min(d + 1, n - 1); ++c) {
    const float w = std::min(b, static_cast<float>(c + 1)) - std::max(static_cast<float>(c), a);
    // A weight of 0 or less means the sample does not meet the span. Because count advances only
    // for kept samples, the taps are packed from slot 0.
    if (w > 0.0f) {
      t.index[t.count] = c;
      t.weight[t.count] = w;
      ++t.count;
    }
  }
  return t;
}

inline float cubicWeight(float t) noexcept {
  if (t <= 1.0f) return t * t * t - 2.0f * t * t + 1.0f;
  if (t < 2.0f) return -t * t * t + 5.0f * t * t - 8.0f * t + 4.0f;
  return 0.0f;
}

// Takes the four neighbours p - 1 .. p + 2. With s = 0.5 and k = 1, x is 0.5, the positions are
// -1, 0, 1, 2 with weights -0.125, 0.625, 0.625, -0.125, and the indices become 0, 0, 1, 2.
// clampCentre changes the result only when x truncates to a position outside the source.
inline Taps cubicTaps(std::int32_t k, float s, std::int32_t n, bool clampCentre) noexcept {
  const float x = static_cast<float>(k) * s;
  std::int32_t p = static_cast<std::int32_t>(x);
  if (clampCentre) p = std::clamp(p, 0, n - 1);
  Taps t{{0, 0, 0, 0}, {0, 0, 0, 0}, 4, true, false};
  for (int i = 0; i < 4; ++i) {
    const std::int32_t pos = p - 1 + i;
    // The distance uses the position before clamping. An index pulled back to the edge thus keeps
    // the weight of the place it stands in for, as if the edge sample were repeated outwards.
    const float d = x - static_cast<float>(pos);
    t.index[i] = std::clamp(pos, 0, n - 1);
    t.weight[i] = cubicWeight(d < 0.0f ? -d : d);
  }
  return t;
}

// The value of one lane under a set of taps; sums in increasing tap order.
template <typename Read>
inline float combine(const Taps& t, Read s) noexcept {
  if (t.linear) return s(t.index[0]) * t.weight[0] + s(t.index[1]) * t.weight[1];
  float num = 0.0f, den = 0.0f;
  for (int i = 0; i < t.count; ++i) {
    // The first term is assigned rather than added to 0, as in the vector forms, which also start
    // from the first product. Adding it to +0 would turn a -0 product into +0.
    num = i == 0 ? s(t.index[0]) * t.weight[0] : num + s(t.index[i]) * t.weight[i];
    den = i == 0 ? t.weight[0] : den + t.weight[i];
  }
  return num / den;
}

// Four lanes at once, the same operations per lane.
inline __m128 combine4(const Taps& t, const Px4xF* const* rows, std::int32_t j) noexcept {
  // The four lanes are the four channels of one pixel j, not four pixels. Tap i reads rows[i]
  // directly, which relies on columnTaps having put the rows in tap order.
  auto at = [&](int i) { return _mm_loadu_ps(rows[i][j].s); };
  if (t.linear) {
    return _mm_add_ps(_mm_mul_ps(at(0), _mm_set1_ps(t.weight[0])), _mm_mul_ps(at(1), _mm_set1_ps(t.weight[1])));
  }
  __m128 num = _mm_mul_ps(at(0), _mm_set1_ps(t.weight[0]));
  float den = t.weight[0];
  for (int i = 1; i < t.count; ++i) {
    num = _mm_add_ps(num, _mm_mul_ps(at(i), _mm_set1_ps(t.weight[i])));
    den += t.weight[i];
  }
  return _mm_div_ps(num, _mm_set1_ps(den));
}

enum class Scheme { linear, area, cubic };

// secondPass matters to the cubic scheme alone, where it becomes clampCentre.
inline Taps tapsOf(Scheme scheme, std::int32_t k, float s, std::int32_t n, bool secondPass) noexcept {
  switch (scheme) {
    case Scheme::linear:
      return linearTaps(k, s, n);
    case Scheme::area:
      return areaTaps(k, s, n);
    case Scheme::cubic:
      break;
  }
  return cubicTaps(k, s, n, secondPass);
}

// ---------------------------------------------------------------------------
// First passes.

// cubicWeight of four distances, the same operations per lane.
inline __m128 cubicWeight4(__m128 t) noexcept {
  // Both polynomials are computed for every lane and the comparisons then pick one. The products
  // are grouped as the scalar expressions evaluate, left to right, so that rounding agrees;
  // regrouping them could change the last bit.
  const __m128 tt = _mm_mul_ps(t, t);
  const __m128 near =
      _mm_add_ps(_mm_sub_ps(_mm_mul_ps(tt, t), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), t), t)), _mm_set1_ps(1.0f));
  const __m128 negT = _mm_xor_ps(t, _mm_set1_ps(-0.0f));
  const __m128 cube = _mm_mul_ps(_mm_mul_ps(negT, t), t);
  const __m128 sq5 = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(5.0f), t), t);
  const __m128 far = _mm_add_ps(_mm_sub_ps(_mm_add_ps(cube, sq5), _mm_mul_ps(_mm_set1_ps(8.0f), t)), _mm_set1_ps(4.0f));
  // Zeroes the lanes with t >= 2, standing in for the scalar function's final return 0.
  const __m128 farOrZero = _mm_and_ps(far, _mm_cmplt_ps(t, _mm_set1_ps(2.0f)));
  return _mm_blendv_ps(farOrZero, near, _mm_cmple_ps(t, _mm_set1_ps(1.0f)));
}

// Cubic first-pass values of destination columns j .. j + 3 of one byte row
// of n samples at scale s: cubicTaps and combine, lane per column.
inline __m128 cubicRow4(const std::uint8_t* src, std::int32_t j, float s, std::int32_t n) noexcept {
  // The lane offsets are added as integers before the conversion, so each lane multiplies the same
  // float column number by s as the scalar code does.
  const __m128 x =
      _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(j), _mm_setr_epi32(0, 1, 2, 3))), _mm_set1_ps(s));
  // Truncates like the scalar cast. The centre is left unclamped because the first pass calls
  // cubicTaps with clampCentre false.
  const __m128i p = _mm_cvttps_epi32(x);
  const __m128i last = _mm_set1_epi32(n - 1);
  __m128 num = _mm_setzero_ps(), den = _mm_setzero_ps();
  for (int i = 0; i < 4; ++i) {
    const __m128i pos = _mm_add_epi32(p, _mm_set1_epi32(i - 1));
    const __m128 d = _mm_sub_ps(x, _mm_cvtepi32_ps(pos));
    // Clearing the sign bit gives the absolute distance that cubicWeight4 needs.
    const __m128 w = cubicWeight4(_mm_andnot_ps(_mm_set1_ps(-0.0f), d));
    alignas(16) std::int32_t idx[4];
    // Clamped only after the distance was taken from pos, the same order as in cubicTaps. The
    // indices go through memory because the bytes are then fetched one by one.
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_min_epi32(_mm_max_epi32(pos, _mm_setzero_si128()), last));
    const __m128 v = _mm_cvtepi32_ps(_mm_setr_epi32(src[idx[0]], src[idx[1]], src[idx[2]], src[idx[3]]));
    num = i == 0 ? _mm_mul_ps(v, w) : _mm_add_ps(num, _mm_mul_ps(v, w));
    den = i == 0 ? w : _mm_add_ps(den, w);
  }
  return _mm_div_ps(num, den);
}

// Linear and area taps of destination columns j .. j + 3 at scale s over n
// source samples: linearTaps and areaTaps per lane. The area scheme's three
// candidates d - 1, d, d + 1 are always present, those the scalar rule skips
// (weight not above 0, or past n - 1) with weight 0 and a clamped index:
// adding a zero term leaves every sum as the scalar rule has it, since no
// product of a finite sample and a positive weight is -0.
struct Taps4 {
  // Indexed by tap first, then by lane, so index[i] lists the samples that four neighbouring
  // columns read for tap i.
  alignas(16) std::int32_t index[3][4];
  __m128 weight[3];
};

inline Taps4 linearTaps4(std::int32_t j, float s, std::int32_t n) noexcept {
  const __m128 x = _mm_mul_ps(lanes::columns(j), _mm_set1_ps(s));
  const __m128i last = _mm_set1_epi32(n - 1);
  const __m128i p = _mm_min_epi32(_mm_cvttps_epi32(x), last);
  const __m128i q = _mm_min_epi32(_mm_add_epi32(p, _mm_set1_epi32(1)), last);
  const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(p));
  // The third index row and weight stay unset for this scheme. tapCount and the linear branch of
  // combine4 keep readers to the first two.
  Taps4 t;
  _mm_store_si128(reinterpret_cast<__m128i*>(t.index[0]), p);
  _mm_store_si128(reinterpret_cast<__m128i*>(t.index[1]), q);
  t.weight[0] = _mm_sub_ps(_mm_set1_ps(1.0f), f);
  t.weight[1] = f;
  return t;
}

inline Taps4 areaTaps4(std::int32_t j, float s, std::int32_t n) noexcept {
  const __m128 sv = _mm_set1_ps(s);
  const __m128 a = _mm_mul_ps(lanes::columns(j), sv);
  const __m128 b = _mm_mul_ps(lanes::columns(j + 1), sv);
  // As in areaTaps, a minimum of 1 keeps d - 1 at 0 or above, so the indices below need only an
  // upper clamp.
  const __m128i d = _mm_max_epi32(_mm_cvttps_epi32(a), _mm_set1_epi32(1));
  const __m128i last = _mm_set1_epi32(n - 1);
  Taps4 t;
  for (int i = 0; i < 3; ++i) {
    const __m128i c = _mm_add_epi32(d, _mm_set1_epi32(i - 1));
    // On a tie the instruction returns its second operand while std::max and std::min return their
    // first, hence the swapped operands here and in the next line.
    const __m128 lo = _mm_max_ps(a, _mm_cvtepi32_ps(c));                                    // max(c, a)
    const __m128 hi = _mm_min_ps(_mm_cvtepi32_ps(_mm_add_epi32(c, _mm_set1_epi32(1))), b);  // min(b, c + 1)
    const __m128 w = _mm_sub_ps(hi, lo);
    // Keeps a lane only if its weight is above 0 and its sample is not past the end, the two
    // conditions of the scalar loop.
    const __m128 keep = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(c, last)), _mm_cmpgt_ps(w, _mm_setzero_ps()));
    t.weight[i] = _mm_and_ps(w, keep);
    // Dropped taps are still read by the caller, so their index must be clamped to lie inside the
    // row even though their weight is 0.
    _mm_store_si128(reinterpret_cast<__m128i*>(t.index[i]), _mm_min_epi32(c, last));
  }
  return t;
}

// combine() of four columns over channel values v[i] of tap i.
template <Scheme S>
inline __m128 combine4(const Taps4& t, const __m128* v) noexcept {
  // Here each lane is a different column with its own weights, unlike the overload above, which
  // shares one set of weights across the channels of a pixel.
  if constexpr (S == Scheme::linear) {
    return _mm_add_ps(_mm_mul_ps(v[0], t.weight[0]), _mm_mul_ps(v[1], t.weight[1]));
  } else {
    // Added in tap order, as combine does; another order could round differently from the scalar
    // columns at the end of a row.
    const __m128 num = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], t.weight[0]), _mm_mul_ps(v[1], t.weight[1])),
                                  _mm_mul_ps(v[2], t.weight[2]));
    const __m128 den = _mm_add_ps(_mm_add_ps(t.weight[0], t.weight[1]), t.weight[2]);
    return _mm_div_ps(num, den);
  }
}

template <Scheme S>
inline Taps4 taps4(std::int32_t j, float s, std::int32_t n) noexcept {
  // Meant for linear and area only, since whatever is not linear gets area taps. Cubic rows go
  // through cubicRow4 instead.
  if constexpr (S == Scheme::linear) return linearTaps4(j, s, n);
  return areaTaps4(j, s, n);
}
constexpr int tapCount(Scheme s) { return s == Scheme::linear ? 2 : 3; }

// Destination columns up to 2^24 convert to float exactly in either form.
constexpr std::int32_t kMaxGroupedColumn = 1 << 24;

template <Scheme S>
void monoStage1(Range r, ImageIn in, ImageOut out) {
  const std::uint8_t* src = in.row<std::uint8_t>(r.row);
  float* dst = out.row<float>(r.row);
  const std::int32_t n = in.dims.width;
  if (src == nullptr || dst == nullptr || n <= 0 || out.dims.width <= 0) return;
  // The scale comes from the full image widths, not from the range, so a row split into several
  // ranges gives the same values as one processed whole.
  const float s = scaleOf(n, out.dims.width);
  std::int32_t j = r.first;
  // The grouped loops read the samples of four columns before storing any of them, whereas the
  // scalar loop reads and writes column by column. With overlapping buffers the two could differ,
  // so that case is left to the scalar loop.
  const bool apart = r.end > j && !overlaps(src, std::size_t(n), dst + j, std::size_t(r.end - j) * sizeof(float));
  if (simdLevel() != SimdLevel::scalar && r.end <= kMaxGroupedColumn && apart) {
    if constexpr (S == Scheme::cubic) {
      for (; j + 4 <= r.end; j += 4) _mm_storeu_ps(dst + j, cubicRow4(src, j, s, n));
    } else {
      for (; j + 4 <= r.end; j += 4) {
        const Taps4 t = taps4<S>(j, s, n);
        __m128 v[3];
        for (int i = 0; i < tapCount(S); ++i) {
          const std::int32_t* x = t.index[i];
          v[i] = _mm_cvtepi32_ps(_mm_setr_epi32(src[x[0]], src[x[1]], src[x[2]], src[x[3]]));
        }
        _mm_storeu_ps(dst + j, combine4<S>(t, v));
      }
    }
  }
  // Finishes the last 0 to 3 columns, or handles the whole range when the grouped loops were not
  // allowed.
  for (; j < r.end; ++j) {
    dst[j] = combine(tapsOf(S, j, s, n, false), [&](std::int32_t c) { return static_cast<float>(src[c]); });
  }
}

template <Scheme S>
void yccStage1(Range r, ImageIn in, ImageOut out) {
  const YCC* src = in.row<YCC>(r.row);
  Px4xF* dst = out.row<Px4xF>(r.row);
  const std::int32_t n = in.dims.width;
  if (src == nullptr || dst == nullptr || n <= 0 || out.dims.width <= 0) return;
  const float s = scaleOf(n, out.dims.width);
  std::int32_t j = r.first;
  const bool apart =
      r.end > j && !overlaps(src, std::size_t(n) * sizeof(YCC), dst + j, std::size_t(r.end - j) * sizeof(Px4xF));
  if (simdLevel() != SimdLevel::scalar && r.end <= kMaxGroupedColumn && apart) {
    // Returns the first column it has not written. Up to 7 columns can remain, which the 4-wide
    // loop and then the scalar loop pick up from j.
    if (simdLevel() == SimdLevel::avx2) j = detail::yccFirstPassAvx2(src, n, s, S == Scheme::area, dst->s, j, r.end);
    for (; j + 4 <= r.end; j += 4) {
      const Taps4 t = taps4<S>(j, s, n);
      __m128 luma[3], cr[3], cb[3], alpha[3];
      for (int i = 0; i < tapCount(S); ++i) {
        const std::int32_t* x = t.index[i];
        const lanes::Ycc4 p = lanes::ycc4(src + x[0], src + x[1], src + x[2], src + x[3]);
        luma[i] = _mm_cvtepi32_ps(p.luma), cr[i] = _mm_cvtepi32_ps(p.cr), cb[i] = _mm_cvtepi32_ps(p.cb);
        alpha[i] = _mm_cvtepi32_ps(p.alpha);
      }
      lanes::storePixels(dst[j].s, combine4<S>(t, luma), combine4<S>(t, cr), combine4<S>(t, cb), combine4<S>(t, alpha));
    }
  }
  for (; j < r.end; ++j) {
    const Taps t = tapsOf(S, j, s, n, false);
    // The pixel is built in a local and stored only once all four channels are computed. This loop
    // also serves overlapping buffers, where storing a channel early could alter a source pixel
    // still to be read.
    Px4xF o;
    o.s[0] = combine(t, [&](std::int32_t c) { return static_cast<float>(signedLuma(src[c])); });
    o.s[1] = combine(t, [&](std::int32_t c) { return static_cast<float>(src[c].cr); });
    o.s[2] = combine(t, [&](std::int32_t c) { return static_cast<float>(src[c].cb); });
    o.s[3] = combine(t, [&](std::int32_t c) { return static_cast<float>(alpha16(src[c])); });
    dst[j] = o;
  }
}

// ---------------------------------------------------------------------------
// Second passes.

// The taps of destination row i down an intermediate, rows resolved once.
template <typename Px>
struct ColumnTaps {
  Taps taps;
  const Px* rows[4];
  // False when a height is not positive, when no tap was kept or when a tap row is null; the
  // second passes then return without writing.
  bool valid;
};

template <typename Px>
ColumnTaps<Px> columnTaps(Scheme scheme, const ImageIn& in, const ImageOut& out, std::int32_t i) {
  // Value-initialised, so the early return below hands back valid == false.
  ColumnTaps<Px> c{};
  const std::int32_t n = in.dims.rows;
  if (n <= 0 || out.dims.rows <= 0) return c;
  c.taps = tapsOf(scheme, i, scaleOf(n, out.dims.rows), n, true);
  c.valid = c.taps.count > 0;
  for (int k = 0; k < c.taps.count; ++k) {
    // Near an edge, clamped taps can resolve to the same row, so several slots may hold equal
    // pointers.
    c.rows[k] = in.row<Px>(c.taps.index[k]);
    c.valid = c.valid && c.rows[k] != nullptr;
    c.taps.index[k] = k;  // from here on, indices name the resolved rows
  }
  return c;
}

// Whether a destination row of dstBytes is apart from the first width pixels
// of every tap row.
template <typename Px>
bool apartFromTaps(const ColumnTaps<Px>& c, std::int32_t width, const void* dst, std::size_t dstBytes) noexcept {
  // Tests each tap row from column 0 rather than from the start of the range, which can only make
  // the answer stricter.
  for (int k = 0; k < c.taps.count; ++k) {
    if (overlaps(c.rows[k], std::size_t(width) * sizeof(Px), dst, dstBytes)) return false;
  }
  return true;
}

template <Scheme S>
void monoStage2(Range r, ImageIn in, ImageOut out) {
  std::uint8_t* dst = out.row<std::uint8_t>(r.row);
  const ColumnTaps<float> c = columnTaps<float>(S, in, out, r.row);
  if (dst == nullptr || !c.valid || r.end <= r.first) return;
  std::int32_t j = r.first;
  if (simdLevel() != SimdLevel::scalar && apartFromTaps(c, r.end, dst, std::size_t(r.end))) {
    // combine() per lane: weighted sum in tap order over the weight sum.
    __m128 w[4];
    float den = 0.0f;
    for (int k = 0; k < c.taps.count; ++k) {
      w[k] = _mm_set1_ps(c.taps.weight[k]);
      // The weights are the same for every column of the row, so their sum is formed once, in
      // combine's order.
      den = k == 0 ? c.taps.weight[0] : den + c.taps.weight[k];
    }
    const __m128 dv = _mm_set1_ps(den), half = _mm_set1_ps(0.5f);
    for (; j + 4 <= r.end; j += 4) {
      __m128 num = _mm_mul_ps(_mm_loadu_ps(c.rows[0] + j), w[0]);
      for (int k = 1; k < c.taps.count; ++k) num = _mm_add_ps(num, _mm_mul_ps(_mm_loadu_ps(c.rows[k] + j), w[k]));
      __m128 v = _mm_add_ps(_mm_div_ps(num, dv), half);
      // Adding 0.5 and then truncating rounds to nearest, and the clamp must come before the
      // integer conversion so that overshoot saturates instead of wrapping: 260.3 becomes 255.
      // With this operand order a NaN becomes 0, as it does in the scalar expression. Area weights
      // are positive and normalised, so averages of values in 0..255 need no clamp.
      if constexpr (S == Scheme::cubic) v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
      lanes::storeLowBytes(dst + j, _mm_cvttps_epi32(v));
    }
  }
  for (; j < r.end; ++j) {
    float v = combine(c.taps, [&](std::int32_t k) { return c.rows[k][j]; }) + 0.5f;
    // The cubic's lobes can leave 0..255; such values saturate.
    if constexpr (S == Scheme::cubic) v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
    dst[j] = static_cast<std::uint8_t>(trunc32(v));
  }
}

// Where the RGB of a second pass goes: one pixel, or four from 16-bit lanes.
struct ToRGB8 {
  using Px = PxRGB8;
  // The colours are interleaved in one row, so floatStage2 checks a single destination span and
  // the plane argument goes unused.
  static constexpr int planes = 1;
  static constexpr detail::SecondOut kind = detail::SecondOut::rgb8;
  // Keeps the high byte of each 16-bit value, without rounding: 65535 gives 255 and 511 gives 1.
  static void put(PxRGB8* row, std::int64_t, std::int32_t j, const RGB16& c) noexcept {
    row[j] = PxRGB8{{static_cast<std::uint8_t>(c.r >> 8), static_cast<std::uint8_t>(c.g >> 8),
                     static_cast<std::uint8_t>(c.b >> 8)}};
  }
  static void put4(PxRGB8* row, std::int64_t, std::int32_t j, const lanes::Rgb4& c) noexcept {
    lanes::store3x4(row[j].s, _mm_srli_epi32(c.r, 8), _mm_srli_epi32(c.g, 8), _mm_srli_epi32(c.b, 8));
  }
};

struct ToSymmetric {
  using Px = float;
  // R, G and B go to three separate planes, each starting plane floats after the one before.
  static constexpr int planes = 3;
  static constexpr detail::SecondOut kind = detail::SecondOut::symmetric;
  // Scales by 1/65536, adds the offset, doubles the result and limits it to -1..1. norm4 does the
  // same steps in the same order.
  static float norm(std::int32_t c16) noexcept {
    const float v = 2.0f * (static_cast<float>(c16) * 0x1p-16f + detail::kSymmetricOffset);
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
  }
  static __m128 norm4(__m128i c16) noexcept {
    const __m128 t =
        _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(c16), _mm_set1_ps(0x1p-16f)), _mm_set1_ps(detail::kSymmetricOffset));
    const __m128 v = _mm_mul_ps(_mm_set1_ps(2.0f), t);
    return _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
  }
  static void put(float* row, std::int64_t plane, std::int32_t j, const RGB16& c) noexcept {
    row[j] = norm(c.r);
    row[plane + j] = norm(c.g);
    row[2 * plane + j] = norm(c.b);
  }
  static void put4(float* row, std::int64_t plane, std::int32_t j, const lanes::Rgb4& c) noexcept {
    _mm_storeu_ps(row + j, norm4(c.r));
    _mm_storeu_ps(row + plane + j, norm4(c.g));
    _mm_storeu_ps(row + 2 * plane + j, norm4(c.b));
  }
};

struct ToMeanDeviation {
  using Px = float;
  static constexpr int planes = 3;
  static constexpr detail::SecondOut kind = detail::SecondOut::meanDeviation;
  static constexpr const float* mean = detail::kMean;
  static constexpr const float* deviation = detail::kDeviation;
  // Divides by 65535, so full scale is exactly 1 before the mean is taken off, unlike the 1/65536
  // of ToSymmetric. k selects the channel's constants, 0 to 2 for R, G, B, and the result is not
  // clamped.
  static float norm(std::int32_t c16, int k) noexcept {
    return (static_cast<float>(c16) / 65535.0f - mean[k]) / deviation[k];
  }
  static __m128 norm4(__m128i c16, int k) noexcept {
    const __m128 unit = _mm_div_ps(_mm_cvtepi32_ps(c16), _mm_set1_ps(65535.0f));
    return _mm_div_ps(_mm_sub_ps(unit, _mm_set1_ps(mean[k])), _mm_set1_ps(deviation[k]));
  }
  static void put(float* row, std::int64_t plane, std::int32_t j, const RGB16& c) noexcept {
    row[j] = norm(c.r, 0);
    row[plane + j] = norm(c.g, 1);
    row[2 * plane + j] = norm(c.b, 2);
  }
  static void put4(float* row, std::int64_t plane, std::int32_t j, const lanes::Rgb4& c) noexcept {
    _mm_storeu_ps(row + j, norm4(c.r, 0));
    _mm_storeu_ps(row + plane + j, norm4(c.g, 1));
    _mm_storeu_ps(row + 2 * plane + j, norm4(c.b, 2));
  }
};

// Float YCC intermediate down its columns, converted to RGB.
template <Scheme S, class Out>
void floatStage2(Range r, ImageIn in, ImageOut out) {
  using Px = typename Out::Px;
  Px* dst = out.row<Px>(r.row);
  const ColumnTaps<Px4xF> c = columnTaps<Px4xF>(S, in, out, r.row);
  if (dst == nullptr || !c.valid || r.end <= r.first) return;
  // Distance between two planes of a planar float image, in floats.
  const std::int64_t plane = std::int64_t{out.dims.rowBytes} * out.dims.totalRows / 4;
  // The conversion to integers below truncates toward zero. With the bias, area results round to
  // nearest for positive values, while linear ones drop the fraction: 100.7 becomes 101 for area
  // and 100 for linear.
  const float bias = S == Scheme::area ? 0.5f : 0.0f;
  std::int32_t j = r.first;
  bool apart = simdLevel() != SimdLevel::scalar;
  for (int p = 0; p < Out::planes && apart; ++p) {
    // Every plane that will be written has to be clear of the tap rows; one overlap sends the
    // whole row to the scalar loop.
    apart = apartFromTaps(c, r.end, dst + p * plane, std::size_t(r.end) * sizeof(Px));
  }
  if (apart && simdLevel() == SimdLevel::avx2) {
    // Repackages the taps as plain float pointers and weights for the AVX2 loop, with the weight
    // sum computed here once instead of per pixel.
    detail::ColumnRows rows{{}, {}, c.taps.count, c.taps.linear, 0.0f};
    for (int k = 0; k < c.taps.count; ++k) {
      rows.rows[k] = c.rows[k]->s;
      rows.weight[k] = c.taps.weight[k];
      rows.den = k == 0 ? c.taps.weight[0] : rows.den + c.taps.weight[k];
    }
    j = detail::floatSecondPassAvx2(rows, bias, Out::kind, dst, plane, j, r.end);
  }
  if (apart) {
    const __m128 b = _mm_set1_ps(bias);
    for (; j + 4 <= r.end; j += 4) {
      // Four pixels' (luma, Cr, Cb, alpha), then as channel vectors.
      __m128 v[4];
      // Each v[k] starts as one pixel with its four channels. After the transpose, v[0] to v[2]
      // hold luma, Cr and Cb of four pixels; v[3], the alpha, is not used in the RGB output.
      for (int k = 0; k < 4; ++k) v[k] = combine4(c.taps, c.rows, j + k);
      lanes::transpose(v[0], v[1], v[2], v[3]);
      // Keeps the low 16 bits and sign-extends them, matching the int16_t casts of the scalar
      // loop. Values out of range wrap rather than saturate, so 40000 becomes -25536. Luma is not
      // narrowed.
      const auto low16 = [](__m128i x) { return _mm_srai_epi32(_mm_slli_epi32(x, 16), 16); };
      const __m128i y = _mm_cvttps_epi32(_mm_add_ps(v[0], b));
      const __m128i cr = low16(_mm_cvttps_epi32(_mm_add_ps(v[1], b)));
      const __m128i cb = low16(_mm_cvttps_epi32(_mm_add_ps(v[2], b)));
      Out::put4(dst, plane, j, lanes::workingToRGB(y, cr, cb));
    }
  }
  for (; j < r.end; ++j) {
    float v[3];
    for (int k = 0; k < 3; ++k) v[k] = combine(c.taps, [&](std::int32_t t) { return c.rows[t][j].s[k]; });
    const std::int32_t y = trunc32(v[0] + bias);
    // Passing through uint32_t and int16_t keeps just the low 16 bits, so this must stay in step
    // with low16 above and in the AVX2 loop.
    const auto cr = static_cast<std::int16_t>(static_cast<std::uint32_t>(trunc32(v[1] + bias)));
    const auto cb = static_cast<std::int16_t>(static_cast<std::uint32_t>(trunc32(v[2] + bias)));
    Out::put(dst, plane, j, workingToRGB(y, cr, cb));
  }
}

// Binds kernel names to template instances. The stages of a pair must use the same scheme, and the
// YCC first passes serve several second passes, which differ only in output format. The Human and
// Feat entries name the same function.
constexpr KernelRegistration kResample[] = {
    reg<&monoStage1<Scheme::cubic>>("process_scaleBicubicMono_stage1"),
    reg<&monoStage2<Scheme::cubic>>("process_scaleBicubicMono_stage2"),
    reg<&monoStage1<Scheme::area>>("process_scaleDownMono_stage1"),
    reg<&monoStage2<Scheme::area>>("process_scaleDownMono_stage2"),
    reg<&yccStage1<Scheme::linear>>("process_scaleBilinearYCC_stage1"),
    reg<&floatStage2<Scheme::linear, ToRGB8>>("process_scaleBilinearFloatRGB8_stage2"),
    reg<&yccStage1<Scheme::area>>("process_scaleDownYCC_stage1"),
    reg<&floatStage2<Scheme::area, ToRGB8>>("process_scaleDownFloatRGB8_stage2"),
    reg<&floatStage2<Scheme::linear, ToSymmetric>>("process_scaleBilinearFloatFace3_stage2"),
    reg<&floatStage2<Scheme::area, ToSymmetric>>("process_scaleDownFloatFace3_stage2"),
    reg<&floatStage2<Scheme::linear, ToMeanDeviation>>("process_scaleBilinearFloatHuman_stage2"),
    reg<&floatStage2<Scheme::linear, ToMeanDeviation>>("process_scaleBilinearFloatFeat_stage2"),
};

// Area counterparts of the two ToMeanDeviation entries above, kept in a table of their own with a
// separate accessor.
constexpr KernelRegistration kModelInputArea[] = {
    reg<&floatStage2<Scheme::area, ToMeanDeviation>>("process_scaleDownFloatHuman_stage2"),
    reg<&floatStage2<Scheme::area, ToMeanDeviation>>("process_scaleDownFloatFeat_stage2"),
};

}  // namespace
}  // namespace VT_PSDK_NS::kernels

namespace VT_PSDK_NS {
// The span views a constant array with static storage, so it remains valid for the whole run and
// the caller owns nothing.
std::span<const KernelRegistration> resampleKernels() { return kernels::kResample; }
std::span<const KernelRegistration> modelInputAreaKernels() { return kernels::kModelInputArea; }
}  // namespace VT_PSDK_NS
