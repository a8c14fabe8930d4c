// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Halation and bloom at half resolution, and their composite over the frame.
#include "glow.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "families.h"
#include "glow_wide.h"
#include "kernels/simd.h"
#include "look_pixels.h"

namespace VT_PSDK_NS::mw {
namespace {

using look::clamp16;
using look::Px16;
using look::truncSat;

// One output pixel of the 3 x 3 box at 2:1 from its three source lines.
Px16 halationInputPixel(const Px16* const* lines, std::int32_t x, std::int32_t w) {
  // The last output column can land past the source, so the centre is clamped too. With w = 5, x =
  // 2 gives centre 4 and columns 3, 4, 4: the edge column counts twice.
  const std::int64_t centre = std::min<std::int64_t>(2 * std::int64_t{x}, w - 1);
  const std::int64_t cols[3] = {std::max<std::int64_t>(centre - 1, 0), centre,
                                std::min<std::int64_t>(centre + 1, w - 1)};
  Px16 out;
  for (int k = 0; k < 4; ++k) {
    std::uint32_t sum = 0;
    for (int l = 0; l < 3; ++l)
      for (const std::int64_t col : cols) sum += lines[l][col].s[k];
    // Adding 0.5 before truncation rounds the mean to nearest. Nine samples sum to at most 589815,
    // so 32 bits hold the sum.
    out.s[k] = static_cast<std::uint16_t>(truncSat(static_cast<float>(sum) * 0.111111112f + 0.5f));
  }
  return out;
}

// Compares half-open byte ranges, so buffers that merely touch do not count as overlapping. The
// vector loops write several pixels per step, which matches pixel-by-pixel order only when no
// source is overwritten before it is read.
bool overlapping(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + bBytes && y < x + aBytes;
}

// Declared early because halationColorBody needs it; the definition follows in the second unnamed
// namespace, which is the same namespace within one translation unit.
std::shared_ptr<const std::vector<float>> meanPowers(float e);

// 3 x 3 box at 2:1; rows and columns clamped into the source.
void createHalationInputBody(Range r, ImageIn src, ImageOut dst) {
  const std::int32_t w = src.dims.width, rows = src.dims.rows;
  Px16* out = dst.row<Px16>(r.row);
  if (out == nullptr || w <= 0 || rows <= 0) return;
  const std::int64_t c = std::min<std::int64_t>(2 * std::int64_t{r.row}, rows - 1);
  const Px16* lines[3] = {src.row<Px16>(std::max<std::int64_t>(c - 1, 0)), src.row<Px16>(c),
                          src.row<Px16>(std::min<std::int64_t>(c + 1, rows - 1))};
  if (lines[0] == nullptr || lines[1] == nullptr || lines[2] == nullptr) return;
  const std::int32_t width = std::min(r.end, dst.dims.width);
  std::int32_t x = 0;
  // Outputs 1 .. (w - 2) / 2 read three whole source columns: two pixels per
  // vector (AVX2), then one at a time, its four channels in the lanes, with
  // the per-channel float steps.
  const std::int64_t innerEnd = std::min<std::int64_t>(width, w >= 3 ? (w - 2) / 2 + 1 : 0);
  const auto lineBytes = static_cast<std::size_t>(w) * sizeof(Px16);
  const auto outBytes = static_cast<std::size_t>(std::max(width, 0)) * sizeof(Px16);
  // innerEnd is exclusive: with w = 8 it is 4, and x = 3 reads columns 5, 6 and 7, the last one.
  // The vector path also requires the output to be apart from all three source lines.
  if (innerEnd > 1 && kernels::simdLevel() >= kernels::SimdLevel::sse &&
      !overlapping(out, outBytes, lines[0], lineBytes) && !overlapping(out, outBytes, lines[1], lineBytes) &&
      !overlapping(out, outBytes, lines[2], lineBytes)) {
    const __m128 ninth = _mm_set1_ps(0.111111112f), half = _mm_set1_ps(0.5f);
    auto three = [](const Px16* p) {  // p[0] + p[1] + p[2], per channel
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Loads 8 bytes only. A full 16-byte load here would run past the line's end for the last
      // inner output.
      const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2));
      return _mm_add_epi32(_mm_add_epi32(_mm_cvtepu16_epi32(a), _mm_cvtepu16_epi32(_mm_srli_si128(a, 8))),
                           _mm_cvtepu16_epi32(c));
    };
    // Output 0 needs its left column clamped, so the scalar routine writes it and the vector loops
    // start at 1.
    out[0] = halationInputPixel(lines, 0, w);
    x = 1;
    if (kernels::simdLevel() >= kernels::SimdLevel::avx2) {
      const std::uint16_t* words[3] = {lines[0][0].s, lines[1][0].s, lines[2][0].s};
      x = halationInputPairs(words, out[0].s, 1, static_cast<std::int32_t>(innerEnd));
    }
    // Carries on from wherever the pair routine stopped, or from 1 without AVX2.
    for (; x < innerEnd; ++x) {
      const std::int64_t c0 = 2 * std::int64_t{x} - 1;
      const __m128i sum = _mm_add_epi32(_mm_add_epi32(three(lines[0] + c0), three(lines[1] + c0)), three(lines[2] + c0));
      // Sums stay below 2^20: exact in float; the rounded mean stays within
      // 0.5 .. 65535.5, so the truncation is a 16-bit value.
      const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), ninth), half);
      const __m128i q = _mm_cvttps_epi32(v);
      // Both halves of the packed vector hold the same pixel; storing the low 8 bytes writes
      // exactly one.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi32(q, q));
    }
  }
  // Finishes the right edge, where columns need clamping, or the whole row when no vector path
  // ran.
  for (; x < width; ++x) out[x] = halationInputPixel(lines, x, w);
}

// Limits a row to the narrowest image taking part, so one column index is valid in all of them. A
// result of zero or less makes the scalar loops do nothing.
std::int32_t rowWidth(const Range& r, std::initializer_list<std::int32_t> widths) {
  std::int32_t w = r.end;
  for (const std::int32_t v : widths) w = std::min(w, v);
  return w;
}

// Red becomes mean^(limiter / 300) * d^2 * 65535 * gain * boost, where d is the blurred minus the
// sharp mean on a 0..1 scale. Squaring drops the sign, so a blurred pixel darker than the sharp
// one contributes as well.
void halationColorBody(Range r, ImageIn sharp, ImageIn blurred, ImageOut dst, HalationColorRecord rec) {
  const Px16* o = sharp.row<Px16>(r.row);
  const Px16* b = blurred.row<Px16>(r.row);
  Px16* out = dst.row<Px16>(r.row);
  if (o == nullptr || b == nullptr || out == nullptr) return;
  const std::int32_t width = rowWidth(r, {sharp.dims.width, blurred.dims.width, dst.dims.width});
  // A limiter of 150 gives exponent 0.5 and boost 1.3. A limiter of 0 gives exponent 0, which
  // makes each table entry 1, and boost 1.
  const float exponent = rec.limiter / 300.0f, boost = rec.limiter / 500.0f + 1.0f;
  // This shared pointer must outlive the raw pointer taken from it: another thread may push the
  // table out of the cache while this row is still reading it.
  const auto powers = meanPowers(exponent);
  const float* mean = powers->data();
  std::int32_t x = 0;
  if (kernels::simdLevel() >= kernels::SimdLevel::avx2)
    x = halationColorRow8(o[0].s, b[0].s, out[0].s, width, mean, rec.gain, boost);
  for (; x < width; ++x) {
    // Three 16-bit channels sum to at most 196605, the last index of the power table, so no bounds
    // check is needed.
    const std::int32_t sb = b[x].s[0] + b[x].s[1] + b[x].s[2];
    const std::int32_t so = o[x].s[0] + o[x].s[1] + o[x].s[2];
    const float d = static_cast<float>(sb - so) / 3.0f / 65535.0f;
    // For a sum difference of 39321, d is 0.2 and q is 0.04 * 65535, about 2621.
    const float q = d * d * 65535.0f;
    const float v = mean[sb] * q * rec.gain * boost;
    out[x] = Px16{{static_cast<std::uint16_t>(clamp16(truncSat(v))), 0, 0, 65535}};
  }
}

// Writes a grey map from the signed difference blurred minus sharp, averaged over R, G and B and
// faded towards the frame edges. Where the sharp picture is brighter on balance the mean is
// negative and clamps to 0.
void bloomColorBody(Range r, ImageIn sharp, ImageIn blurred, ImageOut dst, BloomColorRecord rec) {
  const Px16* o = sharp.row<Px16>(r.row);
  const Px16* b = blurred.row<Px16>(r.row);
  Px16* out = dst.row<Px16>(r.row);
  if (o == nullptr || b == nullptr || out == nullptr) return;
  const std::int32_t w = sharp.dims.width, rows = sharp.dims.rows;
  const std::int32_t width = rowWidth(r, {w, blurred.dims.width, dst.dims.width});
  // The fade margin is one percent of each dimension but at least 2, which also keeps the divisor
  // area above zero.
  const std::int32_t my = std::max(rows / 100, 2), mx = std::max(w / 100, 2);
  // Distance to the nearer edge in rows, capped at the margin. With 1000 rows, row 0 gives 0, row
  // 5 gives 5 and rows from 10 to 990 give 10.
  const std::int32_t dy = std::min({r.row, rows - r.row, my});
  const float area = static_cast<float>(mx * my);
  std::int32_t x = 0;
  // A fade share of at most 1 and a gain within 8192 keep a channel product within 65535 * 8192 =
  // 536862720, so three of them still sum below 2^31. Larger gains and NaN take the scalar loop,
  // which sums in 64 bits.
  if (kernels::simdLevel() >= kernels::SimdLevel::avx2 && std::fabs(rec.gain) <= 8192.0f)
    x = bloomColorRow8(o[0].s, b[0].s, out[0].s, width, w, mx, dy, rec.gain, area);
  for (; x < width; ++x) {
    const std::int32_t dx = std::min({x, w - x, mx});
    // With both margins 10, dx = 5 and dy = 10 give 50 / 100, half the gain. Where either distance
    // is 0 the output is black.
    const float g = static_cast<float>(dx * dy) * rec.gain / area;
    std::int64_t s = 0;
    // Each channel is truncated before summing, so adding the floats first and truncating once
    // could change the result.
    for (int k = 0; k < 3; ++k) s += truncSat(static_cast<float>(b[x].s[k] - o[x].s[k]) * g);
    const auto v = static_cast<std::uint16_t>(clamp16(truncSat(static_cast<float>(s) / 3.0f)));
    out[x] = Px16{{v, v, v, 65535}};
  }
}

void scaleRGBBody(Range r, ImageIn src, ImageOut dst, ScaleRecord rec) {
  const Px16* in = src.row<Px16>(r.row);
  Px16* out = dst.row<Px16>(r.row);
  if (in == nullptr || out == nullptr) return;
  const std::int32_t width = rowWidth(r, {src.dims.width, dst.dims.width});
  std::int32_t x = 0;
  // Four pixels per step read before they write: in place, or apart.
  const auto rowBytes = static_cast<std::size_t>(std::max(width, 0)) * sizeof(Px16);
  if (kernels::simdLevel() >= kernels::SimdLevel::avx2 && (in == out || !overlapping(in, rowBytes, out, rowBytes)))
    x = scaleRGBPixels(in[0].s, out[0].s, width, rec.factor);
  if (kernels::simdLevel() >= kernels::SimdLevel::sse) {
    // One pixel per vector: the product limited to 0..65535 in float (NaN
    // gives 0, as max takes its second operand then) truncates to what
    // truncSat and clamp16 give; alpha is put back.
    const __m128 factor = _mm_set1_ps(rec.factor), zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
    // Selects word 3, the alpha of the single pixel held in the low half.
    const __m128i alpha = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, 0);
    for (; x < width; ++x) {
      const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x));
      const __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu16_epi32(p)), factor), zero), top);
      const __m128i q = _mm_cvttps_epi32(v);
      const __m128i rgb = _mm_packus_epi32(q, q);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                       _mm_or_si128(_mm_andnot_si128(alpha, rgb), _mm_and_si128(alpha, p)));
    }
  }
  for (; x < width; ++x) {
    const Px16 p = in[x];
    for (int k = 0; k < 3; ++k)
      out[x].s[k] = static_cast<std::uint16_t>(clamp16(truncSat(static_cast<float>(p.s[k]) * rec.factor)));
    out[x].s[3] = p.s[3];
  }
}

// Passes one x from the widest path to the narrowest: AVX2 starts at 0, SSE continues from its
// result and the scalar loop ends the row. When the record's values are out of bounds both vector
// paths do nothing, and at() handles every pixel.
void compositeBody(Range r, ImageIn frame, ImageIn halation, ImageIn glow, ImageIn bloom, ImageOut dst,
                   CompositeRecord rec) {
  const Px16* in = frame.row<Px16>(r.row);
  Px16* out = dst.row<Px16>(r.row);
  if (in == nullptr || out == nullptr) return;
  // The values follow the member order of GlowMaps. Its neighbouring floats would swap silently if
  // that order changed. A new object per row starts with pair.column at -1, so no map values carry
  // over from another row.
  GlowMaps maps{halation,         glow, bloom, rec.halation, rec.bloom, rec.hue, rec.saturation, rec.halationFalloff,
                rec.bloomFalloff, {},   {},    {},           {}};
  // Has to come before the row and pixel calls, which use the map rows and weight tables it sets.
  maps.prepare(r.row);
  const std::int32_t width = rowWidth(r, {frame.dims.width, dst.dims.width});
  std::int32_t x = 0;
  if (kernels::simdLevel() != kernels::SimdLevel::scalar) {
    if (kernels::simdLevel() >= kernels::SimdLevel::avx2) x = maps.addRowAvx2(in[0].s, out[0].s, width);
    x = maps.addRowSse(in[0].s, out[0].s, x, width);
  }
  for (; x < width; ++x) {
    const Px16 p = in[x];
    // The falloff uses the frame pixel's own sum, taken from the copy p before out[x] is written.
    const GlowAddition a = maps.at(x, p.s[0] + p.s[1] + p.s[2]);
    out[x] = Px16{{static_cast<std::uint16_t>(clamp16(p.s[0] + a.r)), static_cast<std::uint16_t>(clamp16(p.s[1] + a.g)),
                   static_cast<std::uint16_t>(clamp16(p.s[2] + a.b)), p.s[3]}};
  }
}

// The 2 x 2 mean of a prepared half-size map around full-size column x;
// zero for a map without rows or columns.
Px16 halfMean(const GlowMaps::MapRows& m, std::int32_t x) {
  if (m.lastColumn < 0) return Px16{};
  // Full-size columns 6 and 7 both average map columns 3 and 4; if 3 is the last column, it is
  // used twice.
  const std::int32_t x0 = std::min(x / 2, m.lastColumn), x1 = std::min(x / 2 + 1, m.lastColumn);
  const auto* a = static_cast<const Px16*>(m.upper);
  const auto* b = static_cast<const Px16*>(m.lower);
  Px16 out;
  // Four 16-bit samples fit easily in 32 bits. The shift truncates, so samples 1, 1, 1 and 0
  // average to 0.
  for (int k = 0; k < 4; ++k)
    out.s[k] = static_cast<std::uint16_t>((std::uint32_t{a[x0].s[k]} + a[x1].s[k] + b[x0].s[k] + b[x1].s[k]) >> 2);
  return out;
}

// Picks the two map rows to average: y = 7 gives rows 3 and 4, clamped to the last row. If the map
// is empty or either row is unavailable, the default lastColumn of -1 makes the whole map count as
// zero.
GlowMaps::MapRows mapRows(const ImageIn& map, std::int32_t y) {
  const std::int32_t w = map.dims.width, rows = map.dims.rows;
  if (w <= 0 || rows <= 0) return {};
  const Px16* a = map.row<Px16>(std::min(y / 2, rows - 1));
  const Px16* b = map.row<Px16>(std::min(y / 2 + 1, rows - 1));
  if (a == nullptr || b == nullptr) return {};
  return {a, b, w - 1};
}

}  // namespace

namespace {

// One entry for each sum from 0 to 196605. At four bytes each, a table takes about 786 KB, which
// is why few are kept.
constexpr std::int32_t kSums = 3 * 65535 + 1;

// The highlight falloff f = cos(l pi) / 2 + 1/2 of every colour sum R + G + B,
// l = min(1, sum / 3 / 65535).
const std::vector<float>& falloffBase() {
  static const std::vector<float> base = [] {
    std::vector<float> f(kSums);
    for (std::int32_t s = 0; s < kSums; ++s) {
      // Black gives falloff 1, half brightness about 0.5 and white 0. The base is never negative,
      // so raising it to a fractional power yields no NaN.
      const float l = std::min(1.0f, static_cast<float>(s) / 3.0f / 65535.0f);
      f[static_cast<std::size_t>(s)] = std::cos(l * 3.14159274f) * 0.5f + 0.5f;
    }
    return f;
  }();
  return base;
}

// A table of every colour sum for the exponent e, kept for the few
// exponents in use: the per-pixel cost is then one load instead of a power.
struct PowerTables {
  struct Entry {
    // The exponent's raw bits are the key, so a NaN still finds its own entry, while 0 and -0 are
    // stored separately.
    std::uint32_t bits;
    std::shared_ptr<const std::vector<float>> table;
  };
  std::mutex mutex;
  std::vector<Entry> cache;  // most recently used last

  template <typename Make>
  std::shared_ptr<const std::vector<float>> get(float e, Make make) {
    std::uint32_t bits;
    std::memcpy(&bits, &e, 4);
    // Held while the table is built too, so threads wanting the same exponent wait for one build
    // instead of repeating it. The make callback must therefore not call get on the same object.
    const std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < cache.size(); ++i) {
      if (cache[i].bits != bits) continue;
      // Copied before the erase, which would invalidate a reference into the vector; re-adding it
      // at the back marks it as most recent.
      Entry hit = cache[i];
      cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
      cache.push_back(hit);
      return hit.table;
    }
    auto table = std::make_shared<std::vector<float>>(kSums);
    make(*table);
    // The front entry is the least recently used. Dropping it releases only the cache's reference;
    // rows already holding the table keep it alive.
    if (cache.size() == 4) cache.erase(cache.begin());
    cache.push_back({bits, table});
    return table;
  }
};

// powf(f, e) of every colour sum (the halation's exponent is fixed, the
// bloom's follows its limiter), f the falloff: a cosine and two powers less
// per pixel.
std::shared_ptr<const std::vector<float>> falloffWeights(float e) {
  // This cache must stay separate from the one in meanPowers: the key is the exponent alone, and
  // the same exponent yields different tables there.
  static PowerTables tables;
  return tables.get(e, [e](std::vector<float>& table) {
    const std::vector<float>& f = falloffBase();
    for (std::size_t s = 0; s < f.size(); ++s) table[s] = std::pow(f[s], e);
  });
}

// powf(m, e) of every colour sum s, m = s / 3 / 65535 the mean: the halation
// colour's power of its blurred map's mean (the exponent follows the
// limiter).
std::shared_ptr<const std::vector<float>> meanPowers(float e) {
  static PowerTables tables;
  return tables.get(e, [e](std::vector<float>& table) {
    for (std::int32_t s = 0; s < kSums; ++s) {
      const float m = static_cast<float>(s) / 3.0f / 65535.0f;
      table[static_cast<std::size_t>(s)] = std::pow(m, e);
    }
  });
}

}  // namespace

void GlowMaps::prepare(std::int32_t y) {
  // The halation table is built even for exponent 0, because at() dereferences it whenever h is
  // non-zero.
  if (h != 0) {
    halationWeight = falloffWeights(halationFalloff);
    rows[0] = mapRows(halation, y);
    rows[1] = mapRows(glow, y);
  }
  if (b != 0) {
    // An exponent of 0 would make each weight 1, so no table is built. Readers of bloomWeight must
    // test for the same condition, as at() does.
    if (bloomFalloff != 0.0f) bloomWeight = falloffWeights(bloomFalloff);
    rows[2] = mapRows(bloom, y);
  }
}

GlowMaps::Pair GlowMaps::pairAt(std::int32_t column) const {
  Pair p;
  p.column = column;
  // halfMean takes a full-size column and halves it again, so column 3 is passed as 6.
  const std::int32_t x = 2 * column;
  // A switch of 0 zeroes its map's share, so the map is not read.
  if (h != 0) {
    const Px16 c = halfMean(rows[0], x), g = halfMean(rows[1], x);
    // The stronger of the halation and glow maps wins; they are not added. Green is not taken from
    // the maps: it is derived later from red.
    p.hR = clamp16(std::max(std::int64_t{h} * c.s[0], std::int64_t{h} * g.s[0]));
    p.hB = clamp16(std::max(std::int64_t{h} * c.s[2], std::int64_t{h} * g.s[2]));
  }
  if (b != 0) {
    const Px16 m = halfMean(rows[2], x);
    // Bloom stays unclamped here, since a switch other than 0 or 1 may scale it past 16 bits; the
    // composite limits the final sum.
    p.bR = std::int64_t{b} * m.s[0];
    p.bG = std::int64_t{b} * m.s[1];
    p.bB = std::int64_t{b} * m.s[2];
  }
  return p;
}

// Comparisons with NaN are false, so a NaN in any of these floats also sends the row to the scalar
// path.
bool GlowMaps::bounded() const {
  // With switches of 0 or 1, falloff exponents of at least 0 and hue and
  // saturation within [0, 1] every value stays within 0..65535, so the
  // truncating conversions agree with at() lane by lane.
  return (h == 0 || h == 1) && (b == 0 || b == 1) && halationFalloff >= 0.0f && bloomFalloff >= 0.0f &&
         hue >= 0.0f && hue <= 1.0f && saturation >= 0.0f && saturation <= 1.0f;
}

std::int32_t GlowMaps::addRowAvx2(const std::uint16_t* in, std::uint16_t* out, std::int32_t width) const {
  if (!bounded()) return 0;
  GlowRow row{};
  if (h != 0) {
    // A map without rows or columns counts as zero: the narrower paths take it.
    if (rows[0].lastColumn < 0 || rows[1].lastColumn < 0) return 0;
    for (int m = 0; m < 2; ++m) row.upper[m] = rows[m].upper, row.lower[m] = rows[m].lower;
    row.halationWeight = halationWeight ? halationWeight->data() : nullptr;
  }
  if (b != 0) {
    if (rows[2].lastColumn < 0) return 0;
    row.upper[2] = rows[2].upper, row.lower[2] = rows[2].lower;
    // Null when the falloff is 0, matching prepare, which builds no table then.
    row.bloomWeight = bloomFalloff != 0.0f && bloomWeight ? bloomWeight->data() : nullptr;
  }
  for (int m = 0; m < 3; ++m) row.lastColumn[m] = rows[m].lastColumn;
  row.hue = hue, row.saturation = saturation;
  // The 16-pixel routine runs first where available, and the 8-pixel one takes over from its
  // count.
  const std::int32_t done = kernels::avx512Paths() ? addGlowRow16(row, in, out, width) : 0;
  return addGlowRow8(row, in, out, width, done);
}

std::int32_t GlowMaps::addRowSse(const std::uint16_t* in, std::uint16_t* out, std::int32_t from,
                                 std::int32_t width) const {
  // Lanes are pixels.
  if (!bounded()) return from;
  const float* ph = halationWeight ? halationWeight->data() : nullptr;
  const float* pb = bloomWeight ? bloomWeight->data() : nullptr;
  const __m128 top = _mm_set1_ps(65535.0f), u = _mm_set1_ps(hue), t = _mm_set1_ps(saturation), half = _mm_set1_ps(0.5f);
  std::int32_t x = from;
  for (; x + 4 <= width; x += 4) {
    // Two map columns serve four pixels, so x must be even: x = 8 uses pairs 4 and 5 for pixels 8,
    // 9 and 10, 11.
    const Pair p0 = pairAt(x / 2), p1 = pairAt(x / 2 + 1);
    const std::uint16_t* px = in + 4 * std::int64_t{x};
    std::int32_t sums[4];
    for (int k = 0; k < 4; ++k) sums[k] = px[4 * k] + px[4 * k + 1] + px[4 * k + 2];
    // Narrowing to 32 bits loses nothing because bounded() has limited the switches to 0 or 1.
    auto lanes = [&](std::int64_t a, std::int64_t c) {
      return _mm_setr_epi32(static_cast<std::int32_t>(a), static_cast<std::int32_t>(a), static_cast<std::int32_t>(c),
                            static_cast<std::int32_t>(c));
    };
    auto weights = [&](const float* table) {
      return table == nullptr ? _mm_set1_ps(1.0f)
                              : _mm_setr_ps(table[sums[0]], table[sums[1]], table[sums[2]], table[sums[3]]);
    };
    __m128i hR = _mm_setzero_si128(), hB = _mm_setzero_si128();
    if (h != 0) {
      const __m128 w = weights(ph);
      hR = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(lanes(p0.hR, p1.hR)), w));
      hB = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(lanes(p0.hB, p1.hB)), w));
    }
    __m128i bR = lanes(p0.bR, p1.bR), bG = lanes(p0.bG, p1.bG), bB = lanes(p0.bB, p1.bB);
    if (b != 0 && bloomFalloff != 0.0f) {
      const __m128 w = weights(pb);
      bR = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(bR), w));
      bG = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(bG), w));
      bB = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(bB), w));
    }
    const __m128 hRf = _mm_cvtepi32_ps(hR);
    const __m128 rel = _mm_div_ps(hRf, top);
    // The multiplication order matches at(), so float rounding, and with it the truncated result,
    // is the same on both paths.
    const __m128i n = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(rel, rel), u), top));
    const __m128i m = _mm_min_epi32(n, _mm_srli_epi32(hR, 1));
    const __m128i gH =
        _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(m, hR)), t), hRf), half));
    // Saturation blends from red's value to blue's own: 0 gives hR, which leaves the halation
    // grey, and 1 gives hB.
    const __m128i bH =
        _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(hB, hR)), t), hRf), half));
    const __m128i addR = _mm_add_epi32(bR, hR), addG = _mm_add_epi32(bG, gH), addB = _mm_add_epi32(bB, bH);
    // Transpose the additions to pixels (R, G, B, 0) and add them to the
    // frame; packus limits to 0..65535; alpha is put back afterwards.
    const __m128i rg0 = _mm_unpacklo_epi32(addR, addG), rg1 = _mm_unpackhi_epi32(addR, addG);
    const __m128i b0 = _mm_unpacklo_epi32(addB, _mm_setzero_si128()),
                  b1 = _mm_unpackhi_epi32(addB, _mm_setzero_si128());
    const __m128i a[4] = {_mm_unpacklo_epi64(rg0, b0), _mm_unpackhi_epi64(rg0, b0), _mm_unpacklo_epi64(rg1, b1),
                          _mm_unpackhi_epi64(rg1, b1)};
    const __m128i src01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    const __m128i src23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 8));
    const __m128i zero = _mm_setzero_si128();
    const __m128i s0 = _mm_unpacklo_epi16(src01, zero), s1 = _mm_unpackhi_epi16(src01, zero),
                  s2 = _mm_unpacklo_epi16(src23, zero), s3 = _mm_unpackhi_epi16(src23, zero);
    __m128i o01 = _mm_packus_epi32(_mm_add_epi32(s0, a[0]), _mm_add_epi32(s1, a[1]));
    __m128i o23 = _mm_packus_epi32(_mm_add_epi32(s2, a[2]), _mm_add_epi32(s3, a[3]));
    // Alpha (words 3 and 7) from the frame.
    const __m128i alpha = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    o01 = _mm_or_si128(_mm_andnot_si128(alpha, o01), _mm_and_si128(alpha, src01));
    o23 = _mm_or_si128(_mm_andnot_si128(alpha, o23), _mm_and_si128(alpha, src23));
    // Both source halves were loaded before this store, so out may be the same buffer as in.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * std::int64_t{x}), o01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * std::int64_t{x} + 8), o23);
  }
  return x;
}

// Scalar reference for the vector rows. It updates the mutable pair cache although it is const, so
// one GlowMaps must not serve two threads at once.
GlowAddition GlowMaps::at(std::int32_t x, std::int32_t rgbSum) const {
  std::int64_t hR = 0, hB = 0, bR = 0, bG = 0, bB = 0;
  // Clamped because it indexes the weight tables directly; a caller's sum outside 0..196605 takes
  // the nearest end.
  const auto sum = static_cast<std::size_t>(std::clamp(rgbSum, 0, kSums - 1));
  // Both columns of a pair average the same four samples of each map.
  if (x / 2 != pair.column) pair = pairAt(x / 2);
  if (h != 0) {
    hR = pair.hR;
    hB = pair.hB;
    const float p = (*halationWeight)[sum];
    hR = truncSat(static_cast<float>(hR) * p);
    hB = truncSat(static_cast<float>(hB) * p);
  }
  if (b != 0) {
    bR = pair.bR;
    bG = pair.bG;
    bB = pair.bB;
    if (bloomFalloff != 0.0f) {
      const float p = (*bloomWeight)[sum];
      bR = truncSat(static_cast<float>(bR) * p);
      bG = truncSat(static_cast<float>(bG) * p);
      bB = truncSat(static_cast<float>(bB) * p);
    }
  }
  const float rel = static_cast<float>(hR) / 65535.0f;
  const std::int64_t n = truncSat(rel * rel * hue * 65535.0f);
  // Green follows the square of red, capped at half of it. For hR = 13107, hue 1 and saturation
  // 0.5, n is 2621, below the cap of 6553, and gH is (2621 - 13107) * 0.5 + 13107 + 0.5, truncated
  // to 7864.
  const std::int64_t gH =
      truncSat(static_cast<float>(std::min(n, hR / 2) - hR) * saturation + static_cast<float>(hR) + 0.5f);
  const std::int64_t bH = truncSat(static_cast<float>(hB - hR) * saturation + static_cast<float>(hR) + 0.5f);
  return {bR + hR, bG + gH, bB + bH};
}

}  // namespace VT_PSDK_NS::mw

namespace VT_PSDK_NS {

std::span<const KernelRegistration> halationBloomKernels() {
  // Built once on first use and kept for the program's lifetime, so the returned span stays valid.
  static const std::vector<KernelRegistration> all = [] {
    const std::size_t first = mw::kHalationBloomRange.first;
    std::vector<KernelRegistration> v = {
        mw::registration<&mw::createHalationInputBody>(first + 0),
        mw::registration<&mw::halationColorBody>(first + 1),
        mw::registration<&mw::bloomColorBody>(first + 2),
        mw::registration<&mw::compositeBody>(first + 3),
    };
    // The twelve mask views take positions first + 4 to first + 15, which is why the scale kernel
    // below is first + 16. Changing their number or order would break the match with the name
    // list.
    const auto views = mw::maskViewKernels();
    v.insert(v.end(), views.begin(), views.end());
    v.push_back(mw::registration<&mw::scaleRGBBody>(first + 16));
    return v;
  }();
  return all;
}

}  // namespace VT_PSDK_NS
