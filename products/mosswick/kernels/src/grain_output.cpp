// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// "process_applyMWGrain_<layout>": the grain field added to the processed
// picture under the luma gain curve, blended with the source picture, the
// Before/After view drawn, and every pixel written in the host's layout.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "families.h"
#include "grain_apply.h"
#include "grain_output_wide.h"
#include "kernels/simd.h"
#include "pixel_codec.h"

namespace VT_PSDK_NS {
namespace mw {

// Places the split line, divider band and side-by-side shift for one picture size. The 64-bit
// product keeps a large offset from overflowing before the division. With width 1920, half is 960
// and q is 240, so splitOffset 64 gives split 960 + 720 * 64 / 128 = 1320; offsets of -128 and 128
// land on q and width - q.
GrainRowGeometry grainRowGeometry(std::int32_t width, std::int32_t rows, std::int32_t splitOffset) noexcept {
  GrainRowGeometry g;
  g.half = width / 2;
  const std::int32_t q = g.half / 4;
  g.split = clampTo(g.half + static_cast<std::int32_t>((std::int64_t{g.half - q} * splitOffset) / 128), q, width - q);
  // The band is a half-width in columns that grows with picture height: 2160 rows give 4, 1620
  // give 3, and anything shorter falls back to 2.
  g.band = rows / 540;
  if (g.band < 3) g.band = 2;
  // Offsets from -128 to 128 move the shift from 0 to twice half / 2. At width 1920, offset 0
  // gives 480 and offset 64 gives 720.
  g.shift = g.half / 2 + static_cast<std::int32_t>((std::int64_t{splitOffset} * (g.half / 2)) / 128);
  return g;
}

// Returns how much luma to take off where the grain is larger than the room left below kLumaMax.
// The test uses the grain's magnitude, so a strong negative grain near white triggers it too. With
// amplitudeY 16 the shift is 16 / 8 + 1 = 3, and a magnitude of 800 above the headroom returns
// 100.
std::int32_t highlightGuard(std::int32_t luma, std::int32_t grain, std::int32_t amplitudeY) noexcept {
  const std::int32_t headroom = kLumaMax - luma;
  // Widened first because negating INT32_MIN does not fit in 32 bits.
  const std::int64_t magnitude = grain < 0 ? -std::int64_t{grain} : grain;
  if (magnitude <= headroom) return 0;
  const std::uint32_t s = static_cast<std::uint32_t>(amplitudeY / 8 + 1) & 31u;
  // The mask can make the shift 0, for example at amplitudeY 248, so a magnitude of 2^31 may
  // arrive undiminished; the limit keeps the narrowing in range.
  return static_cast<std::int32_t>(std::min<std::int64_t>(magnitude >> s, INT32_MAX));
}

}  // namespace mw

namespace {

using namespace mw;

// Adds through unsigned so that overflow wraps modulo 2^32, as it does in the _mm_add_epi32 lanes,
// instead of being undefined.
inline std::int32_t addw(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
// The product's low 32 bits, matching _mm_mullo_epi32, so that the scalar and vector paths agree
// even when a grain product overflows.
inline std::int32_t mulw(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The three grain planes as packed arrays of gw x gh samples; absent when a
// plane is empty or its memory holds fewer samples (the grain is then 0).
struct Planes {
  // Use these pointers under present alone: when a later plane is rejected, the earlier ones are
  // already filled in.
  const std::int32_t* p[3] = {nullptr, nullptr, nullptr};
  std::int32_t gw = 0, gh = 0;
  bool present = false;
};
// Takes the plane size from the luma view and holds all three views to the same byte count. A
// single missing or short plane turns the grain off for the whole picture, so the row code needs
// just one flag.
Planes planesOf(const ImageIn& y, const ImageIn& cr, const ImageIn& cb) {
  Planes out;
  out.gw = y.dims.width;
  out.gh = y.dims.rows;
  if (out.gw <= 0 || out.gh <= 0) return out;
  // Bytes for gw x gh samples of 4 bytes, computed in 64 bits so that large planes do not overflow
  // the check.
  const std::int64_t need = std::int64_t{out.gw} * out.gh * 4;
  const ImageIn* views[3] = {&y, &cr, &cb};
  for (int k = 0; k < 3; ++k) {
    const ImageIn& v = *views[k];
    if (v.data == nullptr || std::int64_t{v.allocatedRows} * v.dims.rowBytes < need) return out;
    out.p[k] = reinterpret_cast<const std::int32_t*>(v.data);
  }
  out.present = true;
  return out;
}

// Grain of one pixel from plane rows a and b at the plane columns c and c1.
inline std::int32_t grainAt(const std::int32_t* a, const std::int32_t* b, std::int32_t c, std::int32_t c1) {
  // Three separate halvings, each truncating toward zero, so they must not be merged into one
  // division by 4. Samples 3, 4 over 2, 3 give 7 / 2 = 3 and 5 / 2 = 2, then 5 / 2 = 2, whereas 12
  // / 4 would be 3.
  return addw(addw(a[c1], a[c]) / 2, addw(b[c1], b[c]) / 2) / 2;
}

// v / 2 toward zero, per lane.
inline __m128i half4(__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 31)), 1); }
// grainAt for the plane columns c .. c + 3, each with its right neighbour.
inline __m128i grainAt4(const std::int32_t* a, const std::int32_t* b) {
  // The second load starts one sample later, so five samples of each row are read and c + 4 must
  // still lie inside the plane.
  auto load = [](const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m128i top = half4(_mm_add_epi32(load(a + 1), load(a)));
  const __m128i bottom = half4(_mm_add_epi32(load(b + 1), load(b)));
  return half4(_mm_add_epi32(top, bottom));
}

// Per-row constants of the grain and blend arithmetic.
struct RowMath {
  // Eleven gains, one per 4096 steps of luma from 0 to 40960; a gain of 128 passes the grain
  // through unchanged.
  const std::int32_t* curve;
  // Weights of the graded and the source colour in 1/128ths; keep is 128 - blend.
  std::int32_t blend, keep;
  std::int32_t amplitudeY;
  // The same shift that highlightGuard derives from amplitudeY, worked out once per row for the
  // vector code.
  std::uint32_t guardShift;  // of the highlight guard
  // False when the planes are absent; the grain terms then stay 0 and the picture still goes
  // through the colour conversion and the blend.
  bool grain;
};

// The blended 16-bit colour of one column from the processed pixel p, the
// source pixel s and the column's grain (luma, red and blue difference).
inline void gradePixel(const RowMath& m, const Px16& p, const Px16& s, std::int32_t g0, std::int32_t g1,
                       std::int32_t g2, std::uint16_t* out) {
  // Converts to luma and colour differences, adds the weighted grain there, converts back and
  // mixes with the source. Three words of out are written; alpha is added when the pixel is
  // encoded.
  const std::int32_t R = p.c[0], G = p.c[1], B = p.c[2];
  const std::int32_t Y = lumaOf(R, G, B);
  std::int32_t gY = 0, gCr = 0, gCb = 0;
  if (m.grain) {
    const std::int32_t* c = m.curve;
    const std::int32_t f = Y & 4095, k = Y >> 12;  // Y >= 0
    // Interpolates between neighbouring gains and holds the last one from 40960 up, which also
    // keeps k + 1 within the table. For Y = 6144, k is 1 and f is 2048, so gains 64 and 128 give w
    // = 96, and a grain of 200 becomes 96 * 200 >> 7 = 150.
    const std::int32_t w = Y < 40960 ? addw(mulw(f, c[k + 1]), mulw(4096 - f, c[k])) >> 12 : c[10];
    gY = mulw(w, g0) >> 7;
    gCr = mulw(w, g1) >> 7;
    gCb = mulw(w, g2) >> 7;
  }
  // The guard is measured on the grain after the curve and subtracted whatever the grain's sign;
  // the sum is done in 64 bits and then limited to the luma range.
  const std::int64_t guard = highlightGuard(Y, gY, m.amplitudeY);
  const std::int32_t y2 =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{Y} + gY - guard, 0, kLumaMax));
  const std::int32_t cb2 = clampTo(addw(gCb, cbOf(R, G, B)), kChromaMin, kChromaMax);
  const std::int32_t cr2 = clampTo(addw(gCr, crOf(R, G, B)), kChromaMin, kChromaMax);
  const Rgb g = rgbOf(y2, cb2, cr2);
  // The blend may lie outside 0..128 on this path, hence the 64-bit products and the clamp. With
  // blend 32, graded 40000 and plain 20000 give (1280000 + 1920000) >> 7 = 25000; blend 0 returns
  // the source value exactly.
  auto mix = [&](std::int32_t graded, std::int32_t plain) {
    return static_cast<std::uint16_t>(clampTo(
        static_cast<std::int32_t>((std::int64_t{m.blend} * graded + std::int64_t{m.keep} * plain) >> 7), 0, 65535));
  };
  out[0] = mix(g.r, s.c[0]);
  out[1] = mix(g.g, s.c[1]);
  out[2] = mix(g.b, s.c[2]);
}

// R, G, B (and A) of four 8-byte pixels as int32 lanes.
struct Lanes4 {
  __m128i r, g, b, a;
};
inline Lanes4 loadLanes(const Px16* p) {
  // Gathers the 16-bit channels of two pixels into pairs R0 R1 G0 G1 B0 B1 A0 A1, so that one
  // 32-bit unpack of both halves lines up four values per channel. The two loads read 32 bytes,
  // that is four whole pixels.
  const __m128i order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order);
  const __m128i hi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), order);
  const __m128i rg = _mm_unpacklo_epi32(lo, hi), ba = _mm_unpackhi_epi32(lo, hi);
  return {_mm_cvtepu16_epi32(rg), _mm_cvtepu16_epi32(_mm_srli_si128(rg, 8)), _mm_cvtepu16_epi32(ba),
          _mm_cvtepu16_epi32(_mm_srli_si128(ba, 8))};
}
inline __m128i clamp4(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi32(_mm_max_epi32(v, lo), hi); }
// Weighted sum per lane. For 16-bit channels and the weights used here it stays inside int32: the
// largest, the luma of white, is 5498 * 65535 = 360311430.
inline __m128i dot4(__m128i r, __m128i g, __m128i b, int cr, int cg, int cb) {
  return _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r, _mm_set1_epi32(cr)), _mm_mullo_epi32(g, _mm_set1_epi32(cg))),
                       _mm_mullo_epi32(b, _mm_set1_epi32(cb)));
}
inline __m128i descale4(__m128i v) {
  // Drops 10 fraction bits, then adds 2 to odd quotients: 5 becomes 7 while 4 stays 4. The step
  // comes before the clamp, so a quotient of -1 ends as 1, not 0.
  const __m128i k = _mm_srai_epi32(v, 10);
  const __m128i odd = _mm_slli_epi32(_mm_and_si128(k, _mm_set1_epi32(1)), 1);
  return clamp4(_mm_add_epi32(k, odd), _mm_setzero_si128(), _mm_set1_epi32(65535));
}

// gradePixel for four columns at once; the gains must lie in 0..255 and the
// blend in 0..128 (the row falls back to gradePixel otherwise).
inline void gradePixels4(const RowMath& m, __m128i curveBytes, const Px16* p, const Px16* s, const std::int32_t* g0,
                         const std::int32_t* g1, const std::int32_t* g2, std::uint16_t* out) {
  const Lanes4 w4 = loadLanes(p), s4 = loadLanes(s);
  // Luma and both colour differences with 13 fraction bits; the arithmetic shift rounds negative
  // differences down. White gives 360311430 >> 13 = 43983, so k below is at most 10.
  const __m128i Y = _mm_srai_epi32(dot4(w4.r, w4.g, w4.b, 1645, 3226, 627), 13);
  const __m128i cb = _mm_srai_epi32(dot4(w4.r, w4.g, w4.b, -947, -1862, 2810), 13);
  const __m128i cr = _mm_srai_epi32(dot4(w4.r, w4.g, w4.b, 2810, -2355, -454), 13);
  __m128i gY = _mm_setzero_si128(), gCr = gY, gCb = gY;
  if (m.grain) {
    // Gains c[k] and c[k + 1] of k = Y >> 12 from the byte table.
    const __m128i k = _mm_srli_epi32(Y, 12);
    // Fills the upper three bytes of each index with 0x80, for which the byte shuffle returns 0.
    // Each lane thus receives one gain byte, zero-extended, which is why the gains must fit in
    // 0..255.
    const __m128i high = _mm_set1_epi32(static_cast<int>(0x80808000u));
    const __m128i ck = _mm_shuffle_epi8(curveBytes, _mm_or_si128(k, high));
    const __m128i ck1 = _mm_shuffle_epi8(curveBytes, _mm_or_si128(_mm_add_epi32(k, _mm_set1_epi32(1)), high));
    const __m128i f = _mm_and_si128(Y, _mm_set1_epi32(4095));
    const __m128i lerp = _mm_srai_epi32(
        _mm_add_epi32(_mm_mullo_epi32(f, ck1), _mm_mullo_epi32(_mm_sub_epi32(_mm_set1_epi32(4096), f), ck)), 12);
    // From 40960 up, ck1 comes from byte 11, which is padding after the eleven gains, so that
    // lane's interpolation is replaced by the last gain.
    const __m128i top = _mm_set1_epi32(m.curve[10]);
    const __m128i w = _mm_blendv_epi8(top, lerp, _mm_cmplt_epi32(Y, _mm_set1_epi32(40960)));
    // The shift by 7 leaves the grain within 2^24 of zero, so its magnitude and the sums with Y,
    // cb and cr fit in 32 bits without the scalar path's wider types.
    gY = _mm_srai_epi32(_mm_mullo_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(g0))), 7);
    gCr = _mm_srai_epi32(_mm_mullo_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(g1))), 7);
    gCb = _mm_srai_epi32(_mm_mullo_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(g2))), 7);
  }
  const __m128i magnitude = _mm_abs_epi32(gY);
  const __m128i headroom = _mm_sub_epi32(_mm_set1_epi32(kLumaMax), Y);
  // The comparison mask zeroes the guard in lanes where the magnitude still fits in the headroom,
  // standing in for the early return of highlightGuard.
  const __m128i guard = _mm_and_si128(_mm_cmpgt_epi32(magnitude, headroom),
                                      _mm_srl_epi32(magnitude, _mm_cvtsi32_si128(static_cast<int>(m.guardShift))));
  const __m128i zero = _mm_setzero_si128();
  const __m128i y2 = clamp4(_mm_sub_epi32(_mm_add_epi32(Y, gY), guard), zero, _mm_set1_epi32(kLumaMax));
  const __m128i cmin = _mm_set1_epi32(kChromaMin), cmax = _mm_set1_epi32(kChromaMax);
  const __m128i cb2 = clamp4(_mm_add_epi32(gCb, cb), cmin, cmax);
  const __m128i cr2 = clamp4(_mm_add_epi32(gCr, cr), cmin, cmax);
  const __m128i l = _mm_mullo_epi32(y2, _mm_set1_epi32(1526));
  const __m128i R = descale4(_mm_add_epi32(l, _mm_mullo_epi32(cr2, _mm_set1_epi32(2092))));
  const __m128i G = descale4(_mm_sub_epi32(_mm_sub_epi32(l, _mm_mullo_epi32(cb2, _mm_set1_epi32(516))),
                                           _mm_mullo_epi32(cr2, _mm_set1_epi32(1066))));
  const __m128i B = descale4(_mm_add_epi32(l, _mm_mullo_epi32(cb2, _mm_set1_epi32(2644))));
  // With both weights in 0..128 and adding up to 128, the sum is at most 128 * 65535 and fits a
  // lane, and the result needs no clamp.
  const __m128i blend = _mm_set1_epi32(m.blend), keep = _mm_set1_epi32(m.keep);
  auto mix = [&](__m128i graded, __m128i plain) {
    return _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(blend, graded), _mm_mullo_epi32(keep, plain)), 7);
  };
  // R, G, B, A of the four pixels (A unused) back into 16-bit pixels.
  const __m128i rg = _mm_packus_epi32(mix(R, s4.r), mix(G, s4.g));
  const __m128i bx = _mm_packus_epi32(mix(B, s4.b), zero);
  const __m128i rgLo = _mm_unpacklo_epi16(rg, _mm_srli_si128(rg, 8));  // r0 g0 r1 g1 r2 g2 r3 g3
  const __m128i bxLo = _mm_unpacklo_epi16(bx, zero);                   // b0 0 b1 0 b2 0 b3 0
  // Two stores of two pixels each, with 0 in the alpha word until withAlpha fills it in.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(rgLo, bxLo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi32(rgLo, bxLo));
}

// Columns per pass of the chunk loop. It sizes the stack buffers, so the n of a pass must not
// exceed it.
constexpr std::int32_t kChunk = 128;

// The graded colours of four columns (R, G, B, unused per pixel) with the
// source alphas, as 16-bit pixels R, G, B, A.
inline __m128i withAlpha(const std::uint16_t* graded, const Px16* s, int pair) {
  // Pair 0 is columns 0 and 1, pair 1 columns 2 and 3. The blend mask 0x88 takes words 3 and 7,
  // the two alphas, from the source.
  const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(graded + 8 * pair));
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * pair));
  return _mm_blend_epi16(g, a, 0x88);
}

// Encodes n columns of graded colours with their source alphas into the
// destination four at a time; returns how many were written (the rest, and
// other layouts, go pixel by pixel).
template <Host L>
std::int32_t encodeRow4(const std::uint16_t* graded, const Px16* s, HostType<L>* out, std::int32_t n) {
  using P = HostPixel<L>;
  std::int32_t j = 0;
  if constexpr (isByte<L>) {
    // Inverts the layout's channel positions: for each stored byte it finds the channel that
    // belongs there. A layout with b at 0, g at 1 and r at 2 yields 2, 1, 0, 3; a position held by
    // none of the three colours gets alpha.
    const __m128i order = _mm_setr_epi8(P::r == 0   ? 0
                                        : P::g == 0 ? 1
                                        : P::b == 0 ? 2
                                                    : 3,
                                        P::r == 1   ? 0
                                        : P::g == 1 ? 1
                                        : P::b == 1 ? 2
                                                    : 3,
                                        P::r == 2   ? 0
                                        : P::g == 2 ? 1
                                        : P::b == 2 ? 2
                                                    : 3,
                                        P::r == 3   ? 0
                                        : P::g == 3 ? 1
                                        : P::b == 3 ? 2
                                                    : 3,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Byte k of a stored pixel takes the internal channel order[k].
    alignas(16) std::int8_t idx[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), order);
    // Repeats the one-pixel order for four pixels by adding 4, 8 and 12 to the indices.
    const __m128i shuffle =
        _mm_setr_epi8(idx[0], idx[1], idx[2], idx[3], 4 + idx[0], 4 + idx[1], 4 + idx[2], 4 + idx[3], 8 + idx[0],
                      8 + idx[1], 8 + idx[2], 8 + idx[3], 12 + idx[0], 12 + idx[1], 12 + idx[2], 12 + idx[3]);
    for (; j + 4 <= n; j += 4) {
      // Keeps the high byte of each sample, a truncation: 40000 becomes 156. Values are then at
      // most 255, so the pack does not saturate.
      const __m128i lo = _mm_srli_epi16(withAlpha(graded + 4 * j, s + j, 0), 8);
      const __m128i hi = _mm_srli_epi16(withAlpha(graded + 4 * j, s + j, 1), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_shuffle_epi8(_mm_packus_epi16(lo, hi), shuffle));
    }
  } else if constexpr (L == Host::VUYA8 || L == Host::VUYA32) {
    for (; j + 4 <= n; j += 4) {
      // The graded buffer has the word layout of Px16, so the same loader serves it; its fourth
      // word is not alpha, which comes from the source pixels.
      const Lanes4 c = loadLanes(reinterpret_cast<const Px16*>(graded + 4 * j));
      const __m128i alpha = loadLanes(s + j).a;
      const __m128i yl = _mm_srai_epi32(dot4(c.r, c.g, c.b, 1645, 3226, 627), 13);
      const __m128i cb = _mm_srai_epi32(dot4(c.r, c.g, c.b, -947, -1862, 2810), 13);
      const __m128i cr = _mm_srai_epi32(dot4(c.r, c.g, c.b, 2810, -2355, -454), 13);
      if constexpr (L == Host::VUYA8) {
        // Quotients of exact doubles, truncated: nearest byte as vuya8LumaByte
        // and vuya8ChromaByte round.
        auto quotient = [](__m128i x, double d) {
          const __m128d dd = _mm_set1_pd(d);
          const __m128i lo = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(x), dd));
          const __m128i hi = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(x, 8)), dd));
          return _mm_unpacklo_epi64(lo, hi);
        };
        // Adding half the divisor before truncating rounds to the nearest byte.
        const __m128i y8 = _mm_min_epi32(
            quotient(_mm_add_epi32(_mm_mullo_epi32(yl, _mm_set1_epi32(255)), _mm_set1_epi32(kLumaMax / 2)),
                     double(kLumaMax)),
            _mm_set1_epi32(255));
        // Rounds the magnitude and then restores the sign, so both sides of 128 round alike. The
        // largest difference, 22479, gives 128 + 128 = 256, which the final unsigned pack brings
        // to 255; -22472 gives 128 - 127 = 1.
        auto chroma = [&](__m128i x) {
          const __m128i n255 = _mm_mullo_epi32(x, _mm_set1_epi32(255));
          const __m128i q = quotient(_mm_add_epi32(_mm_abs_epi32(n255), _mm_set1_epi32(44951 / 2)), 44951.0);
          return _mm_add_epi32(_mm_set1_epi32(128), _mm_sign_epi32(q, n255));
        };
        // V, U, Y, A bytes (packus limits to 0..255).
        const __m128i vu = _mm_packs_epi32(chroma(cr), chroma(cb));
        const __m128i ya = _mm_packs_epi32(y8, _mm_srli_epi32(alpha, 8));
        const __m128i bytes = _mm_packus_epi16(vu, ya);  // V0..3 U0..3 Y0..3 A0..3
        const __m128i order = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_shuffle_epi8(bytes, order));
      } else {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        __m128 y = _mm_min_ps(_mm_max_ps(_mm_div_ps(_mm_cvtepi32_ps(yl), _mm_set1_ps(float(kLumaMax))), zero), one);
        // Each sign has its own divisor, the extreme that the sums can reach: 2810 * 65535 >> 13 =
        // 22479 and -2809 * 65535 >> 13 = -22472. Both ends therefore land exactly on 1 and -1,
        // and 0 stays 0.
        auto chroma = [&](__m128i x) {
          const __m128 f = _mm_cvtepi32_ps(x);
          const __m128 neg = _mm_max_ps(_mm_div_ps(f, _mm_set1_ps(22472.0f)), _mm_set1_ps(-1.0f));
          const __m128 pos = _mm_min_ps(_mm_div_ps(f, _mm_set1_ps(22479.0f)), one);
          return _mm_blendv_ps(pos, neg, _mm_castsi128_ps(_mm_cmplt_epi32(x, _mm_setzero_si128())));
        };
        __m128 v = chroma(cr), u = chroma(cb),
               a = _mm_min_ps(_mm_div_ps(_mm_cvtepi32_ps(alpha), _mm_set1_ps(65535.0f)), one);
        _MM_TRANSPOSE4_PS(v, u, y, a);  // now one pixel per register: V, U, Y, A
        float* dst = reinterpret_cast<float*>(out + j);
        _mm_storeu_ps(dst, v);
        _mm_storeu_ps(dst + 4, u);
        _mm_storeu_ps(dst + 8, y);
        _mm_storeu_ps(dst + 12, a);
      }
    }
  } else if constexpr (L == Host::ARGB15) {
    // trunc(v / 65535 * 32768) per sample, stored A, R, G, B.
    const __m128 full = _mm_set1_ps(65535.0f), scale = _mm_set1_ps(32768.0f);
    const __m128i zero = _mm_setzero_si128();
    for (; j + 4 <= n; j += 4) {
      for (int pair = 0; pair < 2; ++pair) {
        const __m128i v16 = withAlpha(graded + 4 * j, s + j, pair);
        __m128i q[2];
        for (int half = 0; half < 2; ++half) {
          const __m128i v = half == 0 ? _mm_unpacklo_epi16(v16, zero) : _mm_unpackhi_epi16(v16, zero);
          const __m128 f = _mm_mul_ps(_mm_div_ps(_mm_cvtepi32_ps(v), full), scale);
          q[half] = _mm_shuffle_epi32(_mm_cvttps_epi32(f), _MM_SHUFFLE(2, 1, 0, 3));  // A, R, G, B
        }
        // The unsigned pack matters here: full scale is 32768, which a signed 16-bit pack would
        // cut to 32767.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 2 * pair), _mm_packus_epi32(q[0], q[1]));
      }
    }
  } else if constexpr (isFloat<L> || isHalf<L>) {
    const __m128 full = _mm_set1_ps(65535.0f);
    const __m128i zero = _mm_setzero_si128();
    // Halves of v / 65535 for v = 0..3 (subnormal results).
    constexpr std::uint16_t s1 = halfFromFloat(toUnit(1)), s2 = halfFromFloat(toUnit(2)), s3 = halfFromFloat(toUnit(3));
    const __m128i small =
        _mm_setr_epi16(0, static_cast<short>(s1), static_cast<short>(s2), static_cast<short>(s3), 0, 0, 0, 0);
    for (; j + 4 <= n; j += 4) {
      for (int pair = 0; pair < 2; ++pair) {
        const __m128i v16 = withAlpha(graded + 4 * j, s + j, pair);
        for (int half = 0; half < 2; ++half) {
          const __m128i v = half == 0 ? _mm_unpacklo_epi16(v16, zero) : _mm_unpackhi_epi16(v16, zero);
          __m128 f = _mm_div_ps(_mm_cvtepi32_ps(v), full);  // R, G, B, A of one pixel
          auto* dst = out + j + 2 * pair + half;
          if constexpr (isFloat<L>) {
            static_assert(P::r == 0 || P::r == 2 || P::r == 1, "float channel order");
            if constexpr (P::r == 2) f = _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 1, 2));  // B, G, R, A
            if constexpr (P::r == 1) f = _mm_shuffle_ps(f, f, _MM_SHUFFLE(2, 1, 0, 3));  // A, R, G, B
            _mm_storeu_ps(reinterpret_cast<float*>(dst), f);
          } else {
            const __m128i bits = _mm_castps_si128(f);
            // Moves the exponent bias from 127 to 15 by subtracting 112, adds half of the last
            // kept bit and drops 13 mantissa bits. For 1.0, 0x3F800000 becomes 0x07800000 and then
            // 0x3C00.
            __m128i h = _mm_srli_epi32(
                _mm_add_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(112 << 23)), _mm_set1_epi32(0x1000)), 13);
            const __m128i isSmall = _mm_cmplt_epi32(v, _mm_set1_epi32(4));
            // Builds byte indices 2v and 2v + 1 into the small table, with zeros for the upper
            // half of the lane; v = 3 picks bytes 6 and 7. Lanes with v of 4 or more get
            // meaningless indices, and the blend discards them.
            const __m128i pick =
                _mm_or_si128(_mm_or_si128(_mm_slli_epi32(v, 1),
                                          _mm_slli_epi32(_mm_add_epi32(_mm_slli_epi32(v, 1), _mm_set1_epi32(1)), 8)),
                             _mm_set1_epi32(static_cast<int>(0x80800000u)));
            h = _mm_blendv_epi8(h, _mm_shuffle_epi8(small, pick), isSmall);
            if constexpr (P::r == 2) h = _mm_shuffle_epi32(h, _MM_SHUFFLE(3, 0, 1, 2));  // B, G, R, A
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi32(h, h));
          }
        }
      }
    }
  }
  return j;
}

// Processes one picture row: finds its grain rows, chooses the column range for the view, then
// fills the grain, grades and encodes in chunks. The vector loops each take what they can and the
// scalar ones finish, so every stage must resume at the column where the last one stopped.
template <Host L>
void applyGrain(Range r, ImageIn source, ImageIn processed, ImageOut destination, ImageIn grainY, ImageIn grainCr,
                ImageIn grainCb, GrainApplyArgs rec) {
  using T = HostType<L>;
  const std::int32_t a = r.row;
  const Px16* src = source.row<Px16>(a);
  const Px16* work = processed.row<Px16>(a);
  T* dst = destination.row<T>(a);
  if (src == nullptr || work == nullptr || dst == nullptr) return;
  const std::int32_t W = destination.dims.width, H = destination.dims.rows;
  // Columns read stay inside both pictures, columns written inside the
  // destination.
  const std::int32_t readable = std::min({source.dims.width, processed.dims.width, W});
  const std::int32_t width = std::max(0, std::min(r.end, W));
  const GrainRowGeometry geo = grainRowGeometry(W, H, rec.splitOffset);

  const Planes planes = planesOf(grainY, grainCr, grainCb);
  const std::int32_t* row0[3] = {};
  const std::int32_t* row1[3] = {};
  if (planes.present) {
    // Each grain row covers two picture rows and the pattern repeats after 2 * gh of them: with gh
    // 540, picture row 1083 gives 3 / 2 = 1. The last grain row is averaged with itself and does
    // not wrap to row 0.
    const std::int32_t gr = (a % (2 * planes.gh)) / 2;
    const std::int32_t gr1 = std::min(gr + 1, planes.gh - 1);
    for (int k = 0; k < 3; ++k) {
      row0[k] = planes.p[k] + std::int64_t{gr} * planes.gw;
      row1[k] = planes.p[k] + std::int64_t{gr1} * planes.gw;
    }
  }
  // Picture columns per repeat of the grain. It can be 0 without planes, so any modulo by it must
  // stay behind planes.present.
  const std::int32_t period = 2 * planes.gw;
  const RowMath math{rec.responseCurve,
                     rec.blend,
                     128 - rec.blend,
                     rec.amplitudeY,
                     static_cast<std::uint32_t>(rec.amplitudeY / 8 + 1) & 31u,
                     planes.present};
  // One flag for the whole row: a blend or gain outside the range that the lane arithmetic allows
  // sends every column through gradePixel.
  bool vector = kernels::simdLevel() >= kernels::SimdLevel::sse && rec.blend >= 0 && rec.blend <= 128;
  // The gains as bytes for the shuffle lookup; entries 11 to 15 stay 0.
  alignas(16) std::uint8_t curve[16] = {};
  for (int k = 0; k < 11; ++k) {
    vector = vector && rec.responseCurve[k] >= 0 && rec.responseCurve[k] <= 255;
    curve[k] = static_cast<std::uint8_t>(rec.responseCurve[k]);
  }
  const __m128i curveBytes = _mm_load_si128(reinterpret_cast<const __m128i*>(curve));
  const bool wide = kernels::simdLevel() >= kernels::SimdLevel::avx2;
  const GradeRow wideRow{rec.responseCurve, rec.blend, math.guardShift, math.grain};
  const std::int32_t mode = rec.viewMode;

  // Loop index i reads column x = i - base; the columns with a readable x.
  const std::int32_t first = mode == 2 ? geo.half : 0;
  // In the side-by-side view i runs over the right half while x starts at half - shift. At width
  // 1920 with shift 480, i = 960..1919 reads x = 480..1439, and both halves show those same
  // columns.
  const std::int32_t base = mode == 2 ? geo.shift : 0;
  // Starting no lower than base keeps x from going negative.
  const std::int32_t iBegin = std::max(first, base);
  // The sum is formed in 64 bits; the minimum with width brings it back into int32 range and also
  // keeps x below readable.
  const std::int32_t iEnd = std::min<std::int64_t>(width, std::int64_t{base} + readable);

  alignas(16) std::int32_t grain[3][kChunk];
  alignas(16) std::uint16_t graded[kChunk * 4 + 8];
  // Without a view, the columns are graded and written sixteen at a time
  // first; the chunks below take the rest.
  const bool plainView = mode != 1 && mode != 2;
  std::int32_t start = iBegin;
  if (vector && wide && plainView && iEnd > iBegin) {
    const std::int32_t x0 = iBegin - base;
    const GrainRows rows{
        {row0[0], row0[1], row0[2]}, {row1[0], row1[1], row1[2]}, planes.gw, period, planes.present ? x0 % period : 0};
    // Advances start by the number of columns done, so the chunk loop picks up at the first one
    // left. In this view base is 0, so source and destination share the column index.
    auto encode = [&](auto run) { start += run(wideRow, rows, work + x0, src + x0, dst + x0, iEnd - iBegin); };
    if constexpr (isFloat<L>) {
      encode(kernels::avx512Paths() ? &gradeEncode16<L> : &gradeEncode8<L>);
    } else {
      encode(&gradeEncode8<L>);
    }
  }
  for (std::int32_t i0 = start; i0 < iEnd; i0 += kChunk) {
    const std::int32_t n = std::min(kChunk, iEnd - i0);
    const std::int32_t x0 = i0 - base;
    if (planes.present) {
      // Position within the doubled grain row; two neighbouring phases share a plane column. With
      // gw 960, x0 = 1925 gives phase 5 and plane column 2.
      std::int32_t phase = x0 % period;
      for (std::int32_t j = 0; j < n;) {
        const std::int32_t gc = phase >> 1;
        // Four plane columns, each for two picture columns, where no column
        // pairs with itself and the period does not end.
        if (vector && (phase & 1) == 0 && j + 8 <= n && gc + 4 < planes.gw) {
          for (int k = 0; k < 3; ++k) {
            const __m128i g = grainAt4(row0[k] + gc, row1[k] + gc);
            // Doubles each value, g0 g0 g1 g1 and then g2 g2 g3 g3, because a plane column spans
            // two picture columns.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(grain[k] + j), _mm_unpacklo_epi32(g, g));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(grain[k] + j + 4), _mm_unpackhi_epi32(g, g));
          }
          j += 8;
          phase += 8;
          if (phase == period) phase = 0;
          continue;
        }
        // The last plane column has no right neighbour and is paired with itself, as the last row
        // is.
        const std::int32_t gc1 = std::min(gc + 1, planes.gw - 1);
        for (int k = 0; k < 3; ++k) grain[k][j] = grainAt(row0[k], row1[k], gc, gc1);
        if (++phase == period) phase = 0;
        ++j;
      }
    }
    std::int32_t j = 0;
    if (vector && wide) {
      j = gradeColumns8(wideRow, work + x0, src + x0, grain[0], grain[1], grain[2], graded, n);
    }
    if (vector) {
      for (; j + 4 <= n; j += 4) {
        gradePixels4(math, curveBytes, work + x0 + j, src + x0 + j, grain[0] + j, grain[1] + j, grain[2] + j,
                     graded + 4 * j);
      }
    }
    for (; j < n; ++j) {
      gradePixel(math, work[x0 + j], src[x0 + j], grain[0][j], grain[1][j], grain[2][j], graded + 4 * j);
    }
    // View and write.
    j = plainView && vector ? encodeRow4<L>(graded, src + x0, dst + x0, n) : 0;
    for (; j < n; ++j) {
      const std::int32_t i = i0 + j, x = x0 + j;
      const Px16& s = src[x];
      const std::uint16_t* g = graded + 4 * j;
      std::int32_t ro = g[0], go = g[1], bo = g[2];
      if (mode == 2) {
        // Graded pixel on the right, and the untouched source of the same column x on the left.
        dst[i] = encodePixel<L>(ro, go, bo, s.c[3]);
        dst[i - geo.half] = encodePixel<L>(s.c[0], s.c[1], s.c[2], s.c[3]);
        continue;
      }
      if (mode == 1) {
        // Before/After split: source left of the line, graded from it onward, with the band
        // painted over both. A band of 2 covers five columns: white at -2 and 2, black from -1 to
        // 1. Alpha stays that of the source.
        if (x < geo.split) ro = s.c[0], go = s.c[1], bo = s.c[2];
        const std::int32_t d = x - geo.split;
        if (d >= -geo.band && d <= geo.band) {
          const std::int32_t v = (d == geo.band || d == -geo.band) ? 65535 : 0;
          ro = go = bo = v;
        }
      }
      dst[x] = encodePixel<L>(ro, go, bo, s.c[3]);
    }
  }
  // The side-by-side divider, last, so that no source column written for an
  // odd width covers it.
  if (mode == 2 && geo.half >= iBegin && geo.half < iEnd) {
    // At width 1921 half is 960, and the last column, i = 1920, writes its source pixel to 1920 -
    // 960 = 960, the divider's own column. Painting the black divider afterwards keeps it visible.
    dst[geo.half] = encodePixel<L>(0, 0, 0, src[geo.half - base].c[3]);
  }
}

constexpr std::size_t F = kGrainOutputRange.first;
// The offsets from F tie each layout to a kernel number, so entries must keep theirs. RGBA16 fills
// two numbers, 6 and 7, with the same function.
constexpr KernelRegistration kGrainOutput[] = {
    registration<&applyGrain<Host::VUYA8>>(F + 0),  registration<&applyGrain<Host::VUYA32>>(F + 1),
    registration<&applyGrain<Host::BGRA8>>(F + 2),  registration<&applyGrain<Host::BGRAHalf>>(F + 3),
    registration<&applyGrain<Host::BGRA32>>(F + 4), registration<&applyGrain<Host::RGBA8>>(F + 5),
    registration<&applyGrain<Host::RGBA16>>(F + 6), registration<&applyGrain<Host::RGBA16>>(F + 7),
    registration<&applyGrain<Host::RGBA32>>(F + 8),
};
static_assert(std::size(kGrainOutput) == kGrainOutputRange.count);

}  // namespace

// The span points at a constant with static storage, so it stays valid for the life of the
// program.
std::span<const KernelRegistration> grainOutputKernels() { return kGrainOutput; }

// The ARGB layouts are not in the table above and are handed out as install functions instead. Any
// other layout returns nullptr, which the caller must check for.
mw::InstallFunction mw::argbGrainInstaller(Host layout) noexcept {
  switch (layout) {
    case Host::ARGB8:
      return &installKernel<&applyGrain<Host::ARGB8>>;
    case Host::ARGB15:
      return &installKernel<&applyGrain<Host::ARGB15>>;
    case Host::ARGB32:
      return &installKernel<&applyGrain<Host::ARGB32>>;
    default:
      return nullptr;
  }
}

}  // namespace VT_PSDK_NS
