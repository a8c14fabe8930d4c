// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The level-0 combination: the coarse retouch carried onto the full-size
// source under the mask weight, shine reduction, fill light, conversion to
// RGB, tone and colour, the before/after view, and the write into the host
// layout. One body per writer; every destination row is one call.
//
// Every image is read only inside its own rows and columns: a column a view
// lacks is skipped (working images) or reads as zero words (masks), and the
// destination is written only inside its width. Tables shorter than their
// documented length count as missing.
#include <cmath>
#include <cstring>

#include "compare_view.h"
#include "families.h"
#include "kernels/simd.h"
#include "level0_lanes.h"
#include "level0_pixel.h"
#include "records.h"
#include "writers.h"

namespace VT_PSDK_NS::bv::combine {
namespace {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using BufferIn = common::TBufferInfo<const unsigned char*>;
using pixel::MaskPixel;
using pixel::RGB;
using pixel::YCCPixel;

// darkCurve(v, K) of every signed 16-bit luma v (all within 0..43983), built
// on first use; indexed by v.
template <int K>
struct DarkTable {
  // One entry for each luma from -65535 to 65535, with luma 0 at position 65535.
  std::uint16_t v[2 * 65535 + 1];
  DarkTable() noexcept {
    for (std::int32_t i = -65535; i <= 65535; ++i) v[i + 65535] = static_cast<std::uint16_t>(darkCurve(i, float(K)));
  }
};
// Points at the entry of luma 0, so a negative luma is a plain negative index. An index outside
// -65535..65535 leaves the table. The static is built by the first caller, and C++ makes other
// threads wait until that is done.
template <int K>
const std::uint16_t* darkTable() noexcept {
  static const DarkTable<K> table;
  return table.v + 65535;
}

// Four separate loads stand in for a gather instruction, which SSE does not have. No lane is
// range-checked, so callers must bring every lane into the table first, also those whose result
// they mask away later.
inline __m128i gather(const std::uint16_t* t, __m128i index) noexcept {
  alignas(16) std::int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
  return _mm_setr_epi32(t[i[0]], t[i[1]], t[i[2]], t[i[3]]);
}

inline bool any(__m128i mask) noexcept { return _mm_movemask_epi8(mask) != 0; }

inline __m128i gather32(const std::int32_t* t, __m128i index) noexcept {
  alignas(16) std::int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
  return _mm_setr_epi32(t[i[0]], t[i[1]], t[i[2]], t[i[3]]);
}

// The shine curve 1 / (exp(Y / 43983 x -5.5 + 1.3636) + 1) - 0.3 of every
// luma 21992 <= Y <= 65535, built on first use; indexed by Y - 21992.
struct ShineCurve {
  // kFirst is the lowest luma the shine step works on. combine4 selects its lanes with Y > 21991,
  // which keeps the index Y - kFirst from going negative.
  static constexpr std::int32_t kFirst = 21992, kLast = 65535;
  float v[kLast - kFirst + 1];
  ShineCurve() noexcept {
    for (std::int32_t y = kFirst; y <= kLast; ++y) {
      // At Y = 21992 the curve is about 0.5, which times 43983 is about the luma itself, so the
      // reduction starts near zero. At Y = 43983 it is about 0.684, or a luma near 30100, which
      // leaves an excess of about 13900 to take away.
      const float yf = static_cast<float>(y) / 43983.0f;
      v[y - kFirst] = 1.0f / (std::exp(yf * -5.5f + 1.3636f) + 1.0f) - 0.3f;
    }
  }
};
inline const float* shineCurve() noexcept {
  static const ShineCurve curve;
  return curve.v;
}

// reduceShine on the lanes of mask (those of Y >= 21992); a luma beyond the
// tables' range takes the per-pixel step.
[[gnu::always_inline]] inline void reduceShine4(__m128i& Y, __m128i& Cr, __m128i& Cb, __m128i mask,
                                                const pixel::lanes::Words& H, const pixel::lanes::Words& F,
                                                const ShineRow& shine, std::int32_t s,
                                                const Level0Settings& set) noexcept {
  namespace L = pixel::lanes;
  // One selected lane above kLast sends the whole group through the scalar reduceShine, because
  // the curve table ends there. Lanes outside the mask are stored and loaded back unchanged.
  if (any(_mm_and_si128(mask, _mm_cmpgt_epi32(Y, L::set(ShineCurve::kLast))))) {
    alignas(16) std::int32_t y[4], r[4], b[4], m[4], h[3][4], f[3][4];
    const auto put = [](std::int32_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); };
    put(y, Y), put(r, Cr), put(b, Cb), put(m, mask);
    for (int k = 0; k < 3; ++k) put(h[k], H.w[k]), put(f[k], F.w[k]);
    for (int i = 0; i < 4; ++i) {
      if (m[i] != 0)
        reduceShine(y[i], r[i], b[i], h[0][i], h[1][i], h[2][i], f[0][i], f[1][i], f[2][i], shine, s + i, set);
    }
    const auto get = [](const std::int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    Y = get(y), Cr = get(r), Cb = get(b);
    return;
  }
  const __m128i h0 = H.w[0], h1 = H.w[1], h2 = H.w[2], f0 = F.w[0], f1 = F.w[1], f2 = F.w[2];
  const __m128i full = L::set(32768), zero = _mm_setzero_si128();
  // Lanes outside the mask read the tables at a luma inside them.
  const __m128i at = _mm_blendv_epi8(L::set(ShineCurve::kFirst), Y, mask);
  // The weight v starts at 32768 and loses a share for each mask word. pw collects the first
  // shares: f1 in full and, where f2 exceeds 128, three eighths of f2 scaled by the dark curve of
  // the luma. For f2 = 32768 the term is 8192 + 4096 = 12288, and its product with a curve value
  // of at most 43983 still fits 32 bits.
  __m128i pw = f1;
  const __m128i dark6 = _mm_cmpgt_epi32(f2, L::set(128));
  if (any(dark6)) {
    const __m128i f2Term = L::add(_mm_srai_epi32(f2, 2), _mm_srai_epi32(f2, 3));
    pw = L::add(pw, _mm_and_si128(dark6, L::divTrunc(_mm_mullo_epi32(gather(darkTable<6>(), at), f2Term), 43983)));
  }
  __m128i v = L::sub(full, pw);
  // The xor with all ones turns "equal to zero" into "not zero", so only lanes with a non-zero f0
  // lose the dark3 share.
  const __m128i dark3 = _mm_xor_si128(_mm_cmpeq_epi32(f0, zero), L::set(-1));
  if (any(dark3)) {
    const __m128i t = L::divTrunc(_mm_mullo_epi32(gather(darkTable<3>(), at), _mm_srai_epi32(f0, 2)), 43983);
    v = L::sub(v, _mm_and_si128(dark3, t));
  }
  // The remaining shares are added up, each scaled by 92 / 128 except h0, which counts in full.
  // With h1 = 0 and h2 = 0 the last term alone takes 32768 x 92 / 128 = 23552. This differs from
  // combine4, where only the largest of three such terms counts.
  v = L::sub(v, L::add(L::add(h0, _mm_srai_epi32(L::mul(h1, 92), 7)),
                       L::add(L::divPow2<7>(L::mul(L::sub(full, _mm_max_epi32(f2, h1)), 92)),
                              L::divPow2<7>(L::mul(L::sub(full, _mm_max_epi32(h2, h1)), 92)))));
  // The limit of 8 is where the 12-bit weight below becomes non-zero: 8 x 4095 >> 15 is 0, while 9
  // x 4095 >> 15 is 1. Lanes at or below it keep their luma and chroma.
  const __m128i apply = _mm_and_si128(mask, _mm_cmpgt_epi32(v, L::set(8)));
  if (!any(apply)) return;
  const __m128i wv = _mm_srai_epi32(L::mul(_mm_min_epi32(v, full), 4095), 15);
  alignas(16) std::int32_t idx[4];
  // at, not Y, forms the index, so lanes outside the mask read entry 0 instead of memory in front
  // of the table.
  _mm_store_si128(reinterpret_cast<__m128i*>(idx), L::sub(at, L::set(ShineCurve::kFirst)));
  const float* curve = shineCurve();
  const __m128 t = _mm_setr_ps(curve[idx[0]], curve[idx[1]], curve[idx[2]], curve[idx[3]]);
  const __m128 yF = _mm_cvtepi32_ps(Y), strength = _mm_set1_ps(static_cast<float>(set.p.reduceShine));
  // R is the part of the excess over the curve that is removed. The divisor 524160 is 4095 x 128,
  // so wv = 4095 with a strength of 128 removes the whole excess, and a strength of 64 removes
  // half of it.
  const __m128 R = _mm_div_ps(
      _mm_mul_ps(_mm_cvtepi32_ps(wv), _mm_mul_ps(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(-43983.0f)), yF), strength)),
      _mm_set1_ps(524160.0f));
  // The floor of 21991 sits one below the first luma treated here, so a strong reduction cannot
  // push a bright pixel far below its darker neighbours that were left alone.
  const __m128i reduced = _mm_max_epi32(_mm_cvttps_epi32(_mm_sub_ps(yF, R)), L::set(21991));
  // The chroma target of each lane, where the shine level has its column.
  alignas(16) std::int32_t tcr[4], tcb[4], has[4];
  // Targets are fetched lane by lane because shine.at maps a full-size column to its own level and
  // may return null. A null target puts 0 in has, which removes the lane from pull and leaves its
  // chroma unmixed.
  for (int i = 0; i < 4; ++i) {
    const pixel::YCCPixel* target = shine.at(s + i);
    tcr[i] = target != nullptr ? target->cr : 0;
    tcb[i] = target != nullptr ? target->cb : 0;
    has[i] = target != nullptr ? -1 : 0;
  }
  const __m128i pull = _mm_and_si128(_mm_and_si128(apply, _mm_load_si128(reinterpret_cast<const __m128i*>(has))),
                                     _mm_castps_si128(_mm_cmpgt_ps(R, _mm_setzero_ps())));
  // c is the share of the chroma target in 128ths. It grows with the luma before reduction and
  // reaches the full strength at Y = 43983; the lane's own chroma gets the rest, 128 - c.
  const __m128 c =
      _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_min_epi32(Y, L::set(43983))), strength), _mm_set1_ps(43983.0f));
  const __m128 rest = _mm_sub_ps(_mm_set1_ps(128.0f), c);
  const auto mix = [&](const std::int32_t* target, __m128i X) __attribute__((always_inline)) {
    const __m128 tf = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(target)));
    const __m128i mixed = _mm_cvttps_epi32(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(tf, c), _mm_mul_ps(_mm_cvtepi32_ps(X), rest)), _mm_set1_ps(0.0078125f)));
    // The clamp also covers lanes that were not mixed, but the blends below take its result only
    // where apply is set.
    return L::clamp(_mm_blendv_epi8(X, mixed, pull), -22472, 22479);
  };
  Cr = _mm_blendv_epi8(Cr, mix(tcr, Cr), apply);
  Cb = _mm_blendv_epi8(Cb, mix(tcb, Cb), apply);
  Y = _mm_blendv_epi8(Y, _mm_min_epi32(reduced, L::set(43983)), apply);
}

// Two int32 lanes as doubles, and four lanes from two pairs of doubles
// (truncated).
struct D4 {
  __m128d lo, hi;
};
// The conversion reads just the two low lanes, so the upper pair is first moved down for hi.
inline D4 wide(__m128i v) noexcept { return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v))}; }
inline __m128i narrow(const D4& v) noexcept {
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(v.lo), _mm_cvttpd_epi32(v.hi));
}
inline __m128 narrowFloat(const D4& v) noexcept { return _mm_movelh_ps(_mm_cvtpd_ps(v.lo), _mm_cvtpd_ps(v.hi)); }
template <class F>
inline D4 each(const D4& a, const D4& b, F f) noexcept {
  return {f(a.lo, b.lo), f(a.hi, b.hi)};
}
// n / d toward zero (|n| below 2^31, 0 < d below 2^16: the double quotient
// never rounds across an integer).
inline __m128i divide(__m128i n, __m128i d) noexcept {
  return narrow(each(wide(n), wide(d), [](__m128d a, __m128d b) { return _mm_div_pd(a, b); }));
}

// toneAdjust of four lanes; the 64-bit sums and products of the per-pixel
// rule are exact in double.
[[gnu::always_inline]] inline pixel::lanes::Rgb4 toneAdjust4(const pixel::lanes::Rgb4& c,
                                                             const Level0Tables& t) noexcept {
  namespace L = pixel::lanes;
  // The colour goes to hue, saturation and lightness on a 16-bit scale, is changed by the three
  // tables, and comes back as RGB. Lanes cannot branch, so every case is computed for all four and
  // masks pick the result. Lv and H are used as table indices without a further check, so the RGB
  // input has to be within 0..65535.
  const __m128i zero = _mm_setzero_si128(), one = L::set(1);
  const __m128i mx = _mm_max_epi32(_mm_max_epi32(c.r, c.g), c.b), mn = _mm_min_epi32(_mm_min_epi32(c.r, c.g), c.b);
  const __m128i d = L::sub(mx, mn), sum = L::add(mx, mn), Lv = _mm_srai_epi32(sum, 1);
  const __m128i colour = _mm_cmpgt_epi32(d, zero);
  // Saturation.
  const __m128i lower = _mm_cmplt_epi32(sum, L::set(65536));
  // The divisor is the distance of the lightness from the nearer end of the scale. For mx = 40000
  // and mn = 20000, d is 20000, the sum 60000 and Lv 30000, so S = 20000 x 32768 / 30000 = 21845.
  // The largest product, 65535 x 32768, just fits a signed 32-bit lane.
  const __m128i den = _mm_blendv_epi8(L::sub(L::set(65535), Lv), Lv, lower);
  // A sum of 1 halves to Lv = 0 and would divide by zero. Such lanes, like grey ones, get a
  // divisor of one and a saturation of 0.
  const __m128i sat = _mm_and_si128(colour, _mm_cmpgt_epi32(sum, one));
  const __m128i S = _mm_and_si128(sat, divide(L::mul(d, 32768), _mm_blendv_epi8(one, den, sat)));
  // Hue.
  const __m128i rMax = _mm_cmpeq_epi32(c.r, mx), gMax = _mm_andnot_si128(rMax, _mm_cmpeq_epi32(c.g, mx));
  // The hue sector follows from the largest component, with red winning ties over green and green
  // over blue. For r = 40000, g = 20000, b = 30000 the difference is -10000, which gives -10000 x
  // 10922 / 20000 = -5461; the red offset of 65535 for b > g brings it to 60074.
  const __m128i num =
      _mm_blendv_epi8(_mm_blendv_epi8(L::sub(c.r, c.g), L::sub(c.b, c.r), gMax), L::sub(c.g, c.b), rMax);
  const __m128i redOffset = _mm_and_si128(_mm_cmpgt_epi32(c.b, c.g), L::set(65535));  // 0 where g >= b
  const __m128i offset = _mm_blendv_epi8(_mm_blendv_epi8(L::set(43690), L::set(21845), gMax), redOffset, rMax);
  __m128i H = _mm_and_si128(colour, L::add(divide(L::mul(num, 10922), _mm_blendv_epi8(one, d, colour)), offset));
  // Any hue that ends above 65534 or below zero becomes 65535, so H is a valid position for both
  // the saturation and the hue table.
  H = _mm_blendv_epi8(H, L::set(65535), _mm_or_si128(_mm_cmpgt_epi32(H, L::set(65534)), _mm_cmplt_epi32(H, zero)));

  const D4 zeroD{_mm_setzero_pd(), _mm_setzero_pd()};
  const auto add = [](__m128d a, __m128d b) { return _mm_add_pd(a, b); };
  const auto mulD = [](__m128d a, __m128d b) { return _mm_mul_pd(a, b); };
  const auto maxD = [](__m128d a, __m128d b) { return _mm_max_pd(a, b); };
  const auto minD = [](__m128d a, __m128d b) { return _mm_min_pd(a, b); };
  const D4 top{_mm_set1_pd(65535.0), _mm_set1_pd(65535.0)};
  // The lightness table holds a change to add, not a new value. The sum is kept from going
  // negative here and limited to 65535 just before it becomes lf.
  const D4 lightness = each(each(wide(Lv), wide(gather32(t.lightness, Lv)), add), zeroD, maxD);
  // A table entry of 0 gives the factor 1024, which the later division by 1024 cancels, so S stays
  // as it is. An entry of 4096 gives 512 + 1024 = 1536, or one and a half times S.
  const __m128i satScale = L::add(_mm_srai_epi32(gather32(t.saturation, H), 3), L::set(1024));
  // S can exceed the scale: mx = 60000 with mn = 0 gives 60000 x 32768 / 30000 = 65536, hence the
  // limit to 65535 before scaling.
  const D4 satProduct = each(wide(_mm_min_epi32(S, L::set(65535))), wide(satScale), mulD);
  const __m128 lf = _mm_div_ps(narrowFloat(each(lightness, top, minD)), _mm_set1_ps(65535.0f));
  // sat >> 10 where sat > 1023 (positive there), else 0.
  const auto satOutHalf = [](__m128d v) {
    const __m128d shifted = _mm_round_pd(_mm_mul_pd(v, _mm_set1_pd(0x1p-10)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm_and_pd(shifted, _mm_cmpgt_pd(v, _mm_set1_pd(1023.0)));
  };
  const D4 satOut{satOutHalf(satProduct.lo), satOutHalf(satProduct.hi)};
  const __m128 sf = _mm_div_ps(narrowFloat(each(satOut, top, minD)), _mm_set1_ps(65535.0f));
  const __m128 half = _mm_set1_ps(0.5f), oneF = _mm_set1_ps(1.0f);
  // qv and pv are the upper and lower bounds the channels move between. Below half lightness qv is
  // lf x (1 + sf), otherwise lf + sf - sf x lf, and pv mirrors qv around lf.
  const __m128 qv = _mm_blendv_ps(_mm_sub_ps(_mm_add_ps(lf, sf), _mm_mul_ps(sf, lf)),
                                  _mm_mul_ps(lf, _mm_add_ps(sf, oneF)), _mm_cmplt_ps(lf, half));
  const __m128 pv = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), lf), qv);
  // Hue with its table change, wrapped once.
  D4 hue = each(wide(H), wide(gather32(t.hue, H)), add);
  // The step is 65535 and not 65536, so 65536 becomes 1 while 65535 stays. A hue of 50 with a
  // change of -100 becomes 65485. A single step is taken, so a change larger than one full turn is
  // not brought back into range here.
  const auto wrap = [](__m128d v) {
    const __m128d above = _mm_cmpge_pd(v, _mm_set1_pd(65536.0)), below = _mm_cmplt_pd(v, _mm_setzero_pd());
    const __m128d shift = _mm_or_pd(_mm_and_pd(above, _mm_set1_pd(-65535.0)), _mm_and_pd(below, _mm_set1_pd(65535.0)));
    return _mm_add_pd(v, shift);
  };
  hue = {wrap(hue.lo), wrap(hue.hi)};
  const __m128 h = _mm_div_ps(narrowFloat(hue), _mm_set1_ps(65535.0f));
  constexpr float third = 1.0f / 3.0f, sixth = 1.0f / 6.0f, twoThirds = 2.0f / 3.0f;
  // Red reads the hue circle a third ahead of the hue and blue a third behind. Each is moved by
  // one turn when it leaves 0..1, since the comparisons in channel expect a position within one
  // turn.
  __m128 hr = _mm_add_ps(h, _mm_set1_ps(third)), hb = _mm_sub_ps(h, _mm_set1_ps(third));
  hr = _mm_sub_ps(hr, _mm_and_ps(_mm_cmpgt_ps(hr, oneF), oneF));
  hb = _mm_add_ps(hb, _mm_and_ps(_mm_cmplt_ps(hb, _mm_setzero_ps()), oneF));
  const __m128 span = _mm_sub_ps(qv, pv);
  const auto channel = [&](__m128 u) __attribute__((always_inline)) {
    const __m128 rising = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(span, _mm_set1_ps(6.0f)), u), pv);
    const __m128 falling =
        _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(twoThirds), u), span), _mm_set1_ps(6.0f)), pv);
    // The blends go from the widest condition to the narrowest and the last one wins, so their
    // order matters. A position of 0.1 meets all three and must end on rising; one at or above 2/3
    // meets none and stays pv.
    __m128 v = _mm_blendv_ps(pv, falling, _mm_cmplt_ps(u, _mm_set1_ps(twoThirds)));
    v = _mm_blendv_ps(v, qv, _mm_cmplt_ps(u, half));
    v = _mm_blendv_ps(v, rising, _mm_cmplt_ps(u, _mm_set1_ps(sixth)));
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), oneF), _mm_set1_ps(65535.0f)));
  };
  // A product below 1024 means a saturation of 0 after the division, and these lanes take the
  // plain lightness in all three channels. The comparison yields 64-bit masks; the shuffle keeps
  // the low half of each and the move joins the two pairs into four 32-bit lanes.
  const __m128i greyLanes = _mm_castps_si128(_mm_movelh_ps(
      _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(satProduct.lo, _mm_set1_pd(1024.0))), 0x08)),
      _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(satProduct.hi, _mm_set1_pd(1024.0))), 0x08))));
  const __m128i v = _mm_cvttps_epi32(_mm_mul_ps(lf, _mm_set1_ps(65535.0f)));
  return {_mm_blendv_epi8(channel(hr), v, greyLanes), _mm_blendv_epi8(channel(h), v, greyLanes),
          _mm_blendv_epi8(channel(hb), v, greyLanes)};
}

// fillLight of four lanes.
[[gnu::always_inline]] inline void fillLight4(__m128i& Y, __m128i& Cr, __m128i& Cb, const pixel::lanes::Words& A,
                                              const pixel::lanes::Words& F, const Level0Tables& tables,
                                              const Level0Settings& set) noexcept {
  namespace L = pixel::lanes;
  // The strongest of the mask terms decides how much fill light a lane gets; they are not added
  // up. a3 works inverted: the lower it is, the larger e2 becomes.
  const __m128i a1 = A.w[1], a2 = A.w[2], a3 = A.w[3], f1 = F.w[1], f3 = F.w[3];
  const __m128i e1 = _mm_srai_epi32(L::mul(f1, 7), 3);
  const __m128i e2 = L::divPow2<8>(L::mul(L::sub(L::set(32768), a3), 2 * set.spread));
  const __m128i e3 = _mm_max_epi32(
      _mm_max_epi32(_mm_srai_epi32(L::mul(a1, set.spread), 5), _mm_srai_epi32(L::mul(a2, set.spread), 6)), f3);
  const __m128i m = _mm_max_epi32(_mm_max_epi32(e1, e2), e3);
  // m = 32768 gives k = 4095, and the limit holds larger weights to the same value.
  const __m128i k = _mm_min_epi32(_mm_srai_epi32(L::mul(m, 4095), 15), L::set(4095));
  // (k x k x 8390657) >> 36, exact in double (below 2^53).
  const auto curve = [](__m128i v) {
    const __m128d d = _mm_cvtepi32_pd(v);
    return _mm_cvttpd_epi32(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(d, d), _mm_set1_pd(8390657.0)), _mm_set1_pd(0x1p-36)));
  };
  const __m128i c = _mm_unpacklo_epi64(curve(k), curve(_mm_unpackhi_epi64(k, k)));
  // c grows with the square of k: k = 2000 gives 488 and k = 4095 gives 2047. The filled value
  // therefore has at most about half the weight, and n holds the rest so that c + n is 4095.
  const __m128i n = L::sub(L::set(4095), c);
  // The clamp makes the luma a valid position in the exposure table. A lane with c = 0 also comes
  // out with this clamped luma.
  const __m128i Yc = L::clamp(Y, 0, 43983);
  // The larger of table value and luma is taken, so the lookup by itself cannot darken a pixel.
  const __m128i lifted = _mm_min_epi32(_mm_max_epi32(gather32(tables.exposure, Yc), Yc), L::set(43983));
  const __m128 mixed = _mm_mul_ps(
      _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(Yc), _mm_set1_ps(static_cast<float>(set.hardness))),
                                       _mm_set1_ps(0.5f)),
                            _mm_mul_ps(_mm_cvtepi32_ps(lifted), _mm_set1_ps(set.mixL))),
                 _mm_set1_ps(set.boost)),
      _mm_set1_ps(0.0078125f));
  Y = L::divTrunc(L::add(_mm_mullo_epi32(c, _mm_cvttps_epi32(mixed)), _mm_mullo_epi32(Yc, n)), 4095);
  const auto chroma = [&](__m128i X) __attribute__((always_inline)) {
    // Chroma borrows the luma's exposure table, so it is first stretched to the luma scale: 22479
    // becomes 43983. The table pointer sits at its origin, which lets negative chroma use negative
    // positions, and the clamp holds the index between the first and the last entry.
    const __m128 xf = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(X), _mm_set1_ps(2.0f)), _mm_set1_ps(43983.0f)),
                                 _mm_set1_ps(44958.0f));
    const __m128i i = L::clamp(_mm_cvttps_epi32(xf), -kExposureOrigin,
                               static_cast<std::int32_t>(kExposureEntries) - 1 - kExposureOrigin);
    const __m128i e = gather32(tables.exposure, i);
    // min(e x 22479 / 43983, 22479), exact in double.
    const auto lift = [](__m128i v) {
      const __m128d q = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(v), _mm_set1_pd(22479.0)), _mm_set1_pd(43983.0));
      return _mm_cvttpd_epi32(_mm_min_pd(q, _mm_set1_pd(22479.0)));
    };
    __m128i l = _mm_unpacklo_epi64(lift(e), lift(_mm_unpackhi_epi64(e, e)));
    // The scaling back turns -43971 into -22472, the lowest chroma value used here. Anything
    // smaller would pass it, so those lanes are set to -22472 directly.
    l = _mm_blendv_epi8(l, L::set(-22472), _mm_cmplt_epi32(e, L::set(-43971)));
    const __m128 scaled = _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(l), _mm_set1_ps(set.gainC)), _mm_set1_ps(set.gainH));
    // The lifted chroma is mixed with the unclamped input X, using the same c and n as the luma,
    // so all three components follow one mask weight.
    return L::divTrunc(L::add(_mm_mullo_epi32(c, _mm_cvttps_epi32(scaled)), _mm_mullo_epi32(X, n)), 4095);
  };
  Cr = chroma(Cr);
  Cb = chroma(Cb);
}

// Four source columns s .. s + 3 (mask columns s / 2 and s / 2 + 1), every
// step as level0Pixel takes it, written at out[0..3]. Shine reduction, fill
// light and the tone tables' lightness, hue and saturation run per lane.
template <class Writer>
[[gnu::always_inline]] inline void combine4(typename Writer::Pixel* out, const YCCPixel* src, const YCCPixel* cs,
                                            const YCCPixel* cr, const pixel::lanes::Words& H,
                                            const pixel::lanes::Words& A, const pixel::lanes::Words& F,
                                            const ShineRow& shine, std::int32_t s, const Level0Tables& tables,
                                            const Level0Settings& set) noexcept {
  namespace L = pixel::lanes;
  const CombineLevel0Params& P = set.p;
  const L::Ycc4 g0 = L::ycc4(src), g1 = L::ycc4(cs), g2 = L::ycc4(cr);
  const __m128i h0 = H.w[0], h1 = H.w[1], h2 = H.w[2];
  const __m128i f0 = F.w[0], f1 = F.w[1], f2 = F.w[2];
  const __m128i full = L::set(32768);

  // A gain of -4095 makes the transfer cancel itself, so with smoothing at 0 the source passes
  // through unchanged and the mask work is skipped.
  __m128i gain = L::set(-4095);
  if (P.smoothing != 0) {
    // Every product below is non-negative where a shift divides.
    __m128i q = _mm_srai_epi32(L::mul(f1, P.faceFeatures), 7);
    const __m128i dark6 = _mm_cmpgt_epi32(f2, L::set(128));
    if (any(dark6)) {
      const __m128i f2Term = L::add(_mm_srai_epi32(f2, 2), _mm_srai_epi32(f2, 3));
      // The dark curve is read at the luma of the coarse source g1, not at that of the full-size
      // pixel.
      const __m128i t = L::divTrunc(_mm_mullo_epi32(gather(darkTable<6>(), g1.y), f2Term), 43983);
      q = L::add(q, _mm_and_si128(dark6, t));
    }
    const __m128i f0q = _mm_srai_epi32(f0, 2);
    __m128i w = L::sub(L::sub(full, q), f0q);
    const __m128i dark3 = _mm_xor_si128(_mm_cmpeq_epi32(f0, _mm_setzero_si128()), L::set(-1));
    if (any(dark3)) {
      const __m128i t = L::divTrunc(_mm_mullo_epi32(gather(darkTable<3>(), g1.y), f0q), 43983);
      w = L::sub(w, _mm_and_si128(dark3, t));
    }
    // Of the skin, hair and face terms only the largest is taken off the weight. With h1 = h2 = 0
    // and skinMask = 128 the first term is 32768 after the division by 128, which leaves no
    // retouch at all.
    const __m128i m =
        _mm_max_epi32(_mm_max_epi32(L::mul(L::sub(full, _mm_max_epi32(h2, h1)), P.skinMask), L::mul(h1, P.hairMask)),
                      L::mul(L::sub(full, _mm_max_epi32(f2, h1)), P.faceMask));
    w = L::sub(w, L::add(L::divPow2<7>(m), _mm_srai_epi32(L::mul(h0, P.peopleMask), 7)));
    // Several masks together can take off more than 32768. Without the floor at zero the gain
    // would fall below -4095 and the transfer would push the pixel away from the coarse result.
    w = _mm_max_epi32(w, _mm_setzero_si128());
    const __m128i wq = _mm_srai_epi32(L::mul(_mm_min_epi32(w, full), 4095), 15);
    // A full weight wq = 4095 with smoothing = 64 gives 2048 - 4095 = -2047, which keeps about
    // half of the coarse change.
    gain = L::sub(L::divTrunc(L::mul(wq, P.smoothing * 32), 4095), L::set(4095));
  }

  // Transfer of the coarse retouch.
  const auto transfer = [gain](__m128i v0, __m128i v1, __m128i v2) __attribute__((always_inline)) {
    // d is what the retouch changed at the coarse level, and it is added to the full-size value so
    // that fine detail in v0 survives. With d = 1000 and gain = -2047 the correction is -499, so
    // 501 is added.
    const __m128i d = L::sub(v2, v1);
    return L::add(L::add(v0, d), L::divTrunc(_mm_mullo_epi32(d, gain), 4095));
  };
  __m128i Y = transfer(g0.y, g1.y, g2.y);
  __m128i Cr = transfer(g0.cr, g1.cr, g2.cr);
  __m128i Cb = transfer(g0.cb, g1.cb, g2.cb);

  // Shine reduction comes before fill light and both work on YCC, so they must stay in this order
  // and ahead of the RGB conversion. The bright lanes are tested again for each group because the
  // transfer has already changed Y.
  if (P.reduceShine > 0) {
    const __m128i bright = _mm_cmpgt_epi32(Y, L::set(21991));
    if (any(bright)) reduceShine4(Y, Cr, Cb, bright, H, F, shine, s, set);
  }
  if (P.fillIntensity > 0 && P.fillLightOn != 0 && tables.exposure != nullptr) fillLight4(Y, Cr, Cb, A, F, tables, set);

  L::Rgb4 rgb = L::yccToRGB(Y, Cr, Cb);

  // Tone and colour.
  if (P.toneEnable != 0) {
    const __m128i a0 = A.w[0], a1 = A.w[1], a2 = A.w[2], f3 = F.w[3];
    const std::int32_t U = set.useMask, U2 = set.useMask2, U4 = set.useMask4;
    // Only the largest of the three terms is subtracted below, while the f1 and a0 terms are each
    // taken off in addition. f1 is scaled by U2 twice: with U2 = 128 an f1 of 32768 takes off
    // 16384.
    const __m128i spread = _mm_max_epi32(_mm_max_epi32(L::mul(L::sub(full, a2), U2), L::mul(a1, U4)),
                                         L::mul(L::sub(full, _mm_max_epi32(f3, a1)), U4));
    __m128i t = L::sub(L::sub(L::sub(full, _mm_srai_epi32(L::mul(_mm_srai_epi32(L::mul(f1, U2), 7), U2), 8)),
                              _mm_srai_epi32(L::mul(a0, U), 7)),
                       L::divPow2<7>(spread));
    // The sum of the terms can exceed 32768, and a negative weight would drive the blend past the
    // unadjusted colour.
    t = L::clamp(t, 0, 32768);
    const __m128i kt = _mm_srai_epi32(L::mul(t, 4095), 15);
    // Without a lightness table adjusted equals rgb, and the blend gives the same colour back
    // because kt and rest add up to 4095. The products stay within 32 bits, as 4095 x 65535 is
    // about 268 million.
    const L::Rgb4 adjusted = tables.lightness != nullptr ? toneAdjust4(rgb, tables) : rgb;
    const __m128i rest = L::sub(L::set(4095), kt);
    const auto blend = [&](__m128i x, __m128i y) __attribute__((always_inline)) {
      return L::clamp(L::divTrunc(L::add(_mm_mullo_epi32(kt, x), _mm_mullo_epi32(rest, y)), 4095), 0, 65535);
    };
    rgb = {blend(adjusted.r, rgb.r), blend(adjusted.g, rgb.g), blend(adjusted.b, rgb.b)};
  }
  Writer::put4(out, rgb.r, rgb.g, rgb.b, g0.alpha);
}

// Whether the byte ranges [a, a + n) and [b, b + m) share memory.
inline bool overlaps(const void* a, std::size_t n, const void* b, std::size_t m) noexcept {
  // The addresses are compared as integers because ordering pointers into different buffers has no
  // specified result in C++. Ranges that merely touch do not overlap.
  const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + m && y < x + n;
}

// Writes one destination row between range.first and range.end. Vec allows groups of four columns
// where the view, the masks and the memory layout permit them; all other columns go through
// level0Pixel one by one. Both paths meet in the same loops, so a row may switch between them.
template <class Writer, bool Vec>
void combineRow(const Range& range, const ImageIn& level0, const ImageIn& coarseSource, const ImageIn& coarseResult,
                const ImageIn& shineSource, const ImageOut& dst, const ImageIn& humanMasks, const ImageIn& auxMasks,
                const ImageIn& faceMasks, const Level0Tables& tables, const Level0Settings& set) {
  using Pixel = typename Writer::Pixel;
  const std::int32_t y = range.row;
  const YCCPixel* src = level0.row<YCCPixel>(y);
  const YCCPixel* cs = coarseSource.row<YCCPixel>(y);
  const YCCPixel* cr = coarseResult.row<YCCPixel>(y);
  Pixel* out = dst.row<Pixel>(y);
  // If any of the three working rows or the destination row does not exist, the destination row is
  // left untouched. Missing masks or a missing shine row do not stop it.
  if (src == nullptr || cs == nullptr || cr == nullptr || out == nullptr || range.end <= range.first) return;

  const std::int32_t W = dst.dims.width;
  // Source columns every working image holds.
  const std::int32_t readable =
      std::min({range.end, level0.dims.width, coarseSource.dims.width, coarseResult.dims.width});
  // The masks have half the resolution, so rows 2k and 2k + 1 share mask row k, and columns follow
  // the same rule through s >> 1.
  const MaskRow human(humanMasks, y / 2), aux(auxMasks, y / 2);
  // With no faces the default MaskRow stands in, so a face buffer that was passed along is not
  // read.
  const MaskRow face = set.p.faceCount > 0 ? MaskRow(faceMasks, y / 2) : MaskRow();
  const ShineRow shine(shineSource, y >> set.shineLevel, set.shineLevel);
  const CompareView view(W, dst.dims.rows, set.p.compareOffset);

  auto processed = [&](std::int32_t s) __attribute__((always_inline)) {
    return level0Pixel(src[s], cs[s], cr[s], human.at(s >> 1), aux.at(s >> 1), face.at(s >> 1), shine, s, tables, set);
  };
  auto before = [&](std::int32_t s) __attribute__((always_inline)) {
    const pixel::getterYCC b(src[s]);
    return pixel::yccToRGB(b.y, b.cr, b.cb);
  };
  auto alpha = [&](std::int32_t s) __attribute__((always_inline)) {
    // The alpha keeps its low 15 bits and comes from the full-size source; neither the retouch nor
    // the compare view changes it.
    return static_cast<std::int32_t>(src[s].a & 0x7fff);
  };

  const std::int32_t end = std::min(range.end, W);

  // Four source columns at a time from an even one where every mask row
  // present holds both mask columns; a destination row sharing memory with a
  // row it reads stays on the per-pixel path.
  bool apart = false;
  if constexpr (Vec) {
    const auto bytes = [](std::int32_t n, std::size_t size) { return std::size_t(std::max(n, 0)) * size; };
    const std::size_t outBytes = bytes(end, sizeof(Pixel));
    // Five columns are the least that always hold a group of four from an even column: one may be
    // spent on reaching it.
    apart = end - range.first >= 5;
    for (const YCCPixel* p : {src, cs, cr})
      apart = apart && !overlaps(out, outBytes, p, bytes(readable, sizeof(YCCPixel)));
    for (const MaskRow* m : {&human, &aux, &face})
      apart = apart && !overlaps(out, outBytes, m->row, bytes(m->width, sizeof(MaskPixel)));
    // A group reads all its inputs before it stores, while single columns alternate between
    // reading and writing. In shared memory the two could see different values, so one shared row
    // turns groups off for the entire destination row.
    apart = apart && !overlaps(out, outBytes, shine.row, bytes(shine.width, sizeof(YCCPixel)));
  }
  // The processed pixels of source columns s .. s + 3 into o[0..3]; false
  // (nothing written) where the four-column path does not apply.
  const auto processed4 = [&](Pixel * o, std::int32_t s) __attribute__((always_inline)) {
    // Each mask column covers two pixels starting at an even one. s = 6 uses mask columns 3 and 4
    // for pixels 6, 7 and 8, 9; an odd start would need three mask columns.
    if ((s & 1) != 0) return false;
    const auto pairs = [](const MaskRow& m, std::int32_t c, bool& ok) {
      // A mask that is absent does not block the group, whereas one that is present but too narrow
      // does. After the first such failure ok stays false and no further mask pixels are loaded.
      if (m.row == nullptr) return pixel::lanes::noMask();
      ok = ok && c + 1 < m.width;
      return ok ? pixel::lanes::maskPairs(m.row + c) : pixel::lanes::noMask();
    };
    bool ok = true;
    const std::int32_t c = s >> 1;
    const auto H = pairs(human, c, ok), A = pairs(aux, c, ok), F = pairs(face, c, ok);
    if (ok) combine4<Writer>(o, src + s, cs + s, cr + s, H, A, F, shine, s, tables, set);
    return ok;
  };
  // The unprocessed pixels of source columns s .. s + 3.
  const auto before4 = [&](Pixel * o, std::int32_t s) __attribute__((always_inline)) {
    const pixel::lanes::Ycc4 p = pixel::lanes::ycc4(src + s);
    const pixel::lanes::Rgb4 c = pixel::lanes::yccToRGB(p.y, p.cr, p.cb);
    Writer::put4(o, c.r, c.g, c.b, p.alpha);
  };

  switch (set.p.compareMode) {
    case kCompareSplit: {
      const std::int32_t stop = std::min(end, readable);
      for (std::int32_t x = range.first; x < stop;) {
        if (apart && x + 4 <= stop) {
          // Zones 3 and 0 are unbroken runs of columns.
          const int zone = view.splitZone(x);
          // Equal zones at both ends mean the two columns between are in that zone too. When
          // processed4 declines, for example at an odd x, the switch below handles one column and
          // the next round tries again from x + 1.
          if (zone == 3 && view.splitZone(x + 3) == 3 && processed4(out + x, x)) {
            x += 4;
            continue;
          }
          if (zone == 0 && view.splitZone(x + 3) == 0) {
            before4(out + x, x);
            x += 4;
            continue;
          }
        }
        // Zone 1 draws white and zone 2 black, both with the source alpha; zone 0 shows the source
        // and the default the processed pixel.
        switch (view.splitZone(x)) {
          case 0:
            Writer::template put<Vec>(out + x, before(x), alpha(x));
            break;
          case 1:
            Writer::template put<Vec>(out + x, RGB{65535, 65535, 65535}, alpha(x));
            break;
          case 2:
            Writer::template put<Vec>(out + x, RGB{0, 0, 0}, alpha(x));
            break;
          default:
            Writer::template put<Vec>(out + x, processed(x), alpha(x));
            break;
        }
        ++x;
      }
      break;
    }
    case kCompareSideBySide: {
      bool separator = false;
      std::int32_t separatorAlpha = 0;
      const std::int32_t sources = std::min(W, readable);
      // The loop runs over the right half only. Each source column s is written twice, processed
      // at x and unprocessed at x - half, so columns left of half are filled from here and not by
      // a pass of their own.
      for (std::int32_t x = std::max(range.first, view.half); x < end;) {
        const std::int32_t s = x - view.shift;
        // The processed and the before block of a group apart (half >= 4);
        // groups in column order, as the per-pixel path writes.
        if (apart && view.half >= 4 && x + 4 <= end && s >= 0 && s + 4 <= sources && processed4(out + x, s)) {
          before4(out + (x - view.half), s);
          // The group covering column half has just stored a processed pixel there, so the
          // separator is noted now with the alpha of the source column shown at that place.
          if (x <= view.half && view.half < x + 4) separator = true, separatorAlpha = alpha(view.half - view.shift);
          x += 4;
          continue;
        }
        // Columns without a source pixel are skipped in both halves and keep what the destination
        // held.
        if (s >= 0 && s < W && s < readable) {
          Writer::template put<Vec>(out + x, processed(s), alpha(s));
          Writer::template put<Vec>(out + (x - view.half), before(s), alpha(s));
          if (x == view.half) separator = true, separatorAlpha = alpha(s);
        }
        ++x;
      }
      // Drawn after the row so that no before pixel (odd widths) covers it.
      if (separator) Writer::template put<Vec>(out + view.half, RGB{0, 0, 0}, separatorAlpha);
      break;
    }
    default: {
      std::int32_t x = range.first;
      const std::int32_t stop = std::min(end, readable);
      if (apart) {
        // One single pixel moves an odd start to an even column, since processed4 refuses odd
        // ones.
        if (x & 1) {
          Writer::template put<Vec>(out + x, processed(x), alpha(x));
          ++x;
        }
        // The loop ends at the first group that is refused, typically where a mask is narrower
        // than the image. The per-pixel loop after it finishes the row, including the last one to
        // three columns.
        for (; x + 4 <= stop && processed4(out + x, x); x += 4) {
        }
      }
      for (; x < stop; ++x) Writer::template put<Vec>(out + x, processed(x), alpha(x));
      break;
    }
  }
}

// Kernel body for one row and one writer. It prepares settings and tables, then picks the row
// variant from the SIMD level found at run time, so one registration serves processors with and
// without the vector path.
template <class Writer>
void combineLevel0(Range range, ImageIn level0, ImageIn coarseSource, ImageIn coarseResult, ImageIn shineSource,
                   ImageOut dst, ImageIn humanMasks, ImageIn auxMasks, ImageIn faceMasks, BufferIn exposureLut,
                   BufferIn lightnessLut, BufferIn hueLut, BufferIn saturationLut, const CombineLevel0Params& params) {
  const Level0Settings set(params);
  const Level0Tables tables(exposureLut, lightnessLut, hueLut, saturationLut);
  if (kernels::simdLevel() >= kernels::SimdLevel::sse) {
    combineRow<Writer, true>(range, level0, coarseSource, coarseResult, shineSource, dst, humanMasks, auxMasks,
                             faceMasks, tables, set);
  } else {
    combineRow<Writer, false>(range, level0, coarseSource, coarseResult, shineSource, dst, humanMasks, auxMasks,
                              faceMasks, tables, set);
  }
}

using num::numeric4;
constexpr std::size_t k0 = kLevel0Range.first;
// Entry i must use the writer of name k0 + i in kKernelNames, as the name's hash is what the body
// is registered under. Entries 6 and 7, RGBA16 and RGBA16_alt, share one writer.
constexpr KernelRegistration kLevel0[] = {
    registration<&combineLevel0<pixel::setterVUYA<numeric4<unsigned char>>>>(k0 + 0),
    registration<&combineLevel0<pixel::setterVUYA128>>(k0 + 1),
    registration<&combineLevel0<pixel::setterBGRA<numeric4<unsigned char>>>>(k0 + 2),
    registration<&combineLevel0<pixel::setterBGRAHalf>>(k0 + 3),
    registration<&combineLevel0<pixel::setterBGRA128>>(k0 + 4),
    registration<&combineLevel0<pixel::setterRGBA<numeric4<unsigned char>>>>(k0 + 5),
    registration<&combineLevel0<pixel::setterRGBAHalf>>(k0 + 6),
    registration<&combineLevel0<pixel::setterRGBAHalf>>(k0 + 7),
    registration<&combineLevel0<pixel::setterRGBA128>>(k0 + 8),
    registration<&combineLevel0<pixel::setterARGB<numeric4<unsigned char>>>>(k0 + 9),
    registration<&combineLevel0<pixel::setterARGB15>>(k0 + 10),
    registration<&combineLevel0<pixel::setterARGB128>>(k0 + 11),
};
// This catches a missing or extra entry, but not two entries in the wrong order.
static_assert(std::size(kLevel0) == kLevel0Range.count);

}  // namespace
}  // namespace VT_PSDK_NS::bv::combine

namespace VT_PSDK_NS {
// The span points at a constant array with static lifetime, so it stays valid after the return.
std::span<const KernelRegistration> level0Kernels() { return bv::combine::kLevel0; }
}  // namespace VT_PSDK_NS
