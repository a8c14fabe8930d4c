// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The bilateral grid: clear, splat, three separable [1 2 1] blurs,
// normalise, and the Catmull-Rom slice blended with the source.
//
// Grid element (cx, cy, s) is column cx x slots + s of grid row cy. Every
// kernel reads and writes only elements inside both the record's grid and
// the grid image it is given.
#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "bv_pixel.h"
#include "families.h"
#include "kernels/simd.h"

namespace VT_PSDK_NS::bv::bilateral {
namespace {

// Float to int32 toward zero; NaN and values outside the int32 range give
// INT32_MIN (which every position check refuses).
inline std::int32_t truncInt(float f) noexcept {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

// The skin-weighted intensity, 0..4095, of a working pixel.
inline std::int32_t intensityOf(std::int32_t y, std::int32_t cr, std::int32_t cb) noexcept {
  auto channel = [](std::int32_t x) {
    const std::int32_t s = (x >> 10) + ((x >> 9) & 2);
    return std::clamp(s, 0, 65535);
  };
  const std::int32_t r4 = channel(1526 * y + 2092 * cr) >> 4;
  const std::int32_t g4 = channel(1526 * y - 1066 * cr - 516 * cb) >> 4;
  const std::int32_t b4 = channel(1526 * y + 2644 * cb) >> 4;
  return (r4 + ((2 * r4 + g4 + b4) >> 2)) >> 1;
}

// The record's grid, if the grid image holds it.
struct Grid {
  std::int32_t w = 0, h = 0, slots = 0;
};
inline bool gridOf(const GridParams& p, const common::Dimensions& image, Grid& g) noexcept {
  if (p.width <= 0 || p.height <= 0 || p.slots <= 0) return false;
  if (std::int64_t{p.width} * p.slots > image.width || p.height > image.rows) return false;
  g = {p.width, p.height, p.slots};
  return true;
}

// Element i of a grid addressed as a flat array (rows of its width); null
// past the grid image.
template <typename View>
inline auto flatElement(const View& grid, std::uint32_t i) noexcept {
  using Ptr = decltype(grid.template row<GridElement>(0));
  const common::Dimensions& d = grid.dims;
  if (d.width <= 0 || grid.data == nullptr) return static_cast<Ptr>(nullptr);
  if (d.xOffset == 0 && d.yOffset == 0 && d.flip == 0 && d.rowBytes == d.width * std::int64_t{sizeof(GridElement)}) {
    // Rows back to back: element i is the i-th of the memory.
    if (std::uint64_t{i} >= std::uint64_t(d.width) * std::uint64_t(std::max(d.rows, 0)))
      return static_cast<Ptr>(nullptr);
    return reinterpret_cast<Ptr>(grid.data + std::uint64_t{i} * sizeof(GridElement));
  }
  const auto perRow = static_cast<std::uint32_t>(d.width);
  const Ptr row = grid.template row<GridElement>(i / perRow);
  return row != nullptr ? row + i % perRow : row;
}

void bufferZero(Range r, const ImageOut& a, const ImageOut& b) {
  const auto i = static_cast<std::uint32_t>(r.row);
  if (GridElement* e = flatElement(a, i)) *e = GridElement{0, 0, 0, 0};
  if (GridElement* e = flatElement(b, i)) *e = GridElement{0, 0, 0, 0};
}

inline std::int32_t gridRowOf(std::int32_t y, float cellSize) noexcept {
  const std::int32_t t = truncInt(static_cast<float>(y) / cellSize + 0.5f);
  return t == std::numeric_limits<std::int32_t>::min() ? t : t + 2;
}

// The splat. Source rows that share a grid row are splatted by one call, the
// one of the first such row, in row order: no two workers add into one grid
// row, and every element receives its sums in the same order whatever the
// thread count.
void downsample(Range r, ImageIn src, ImageOut gridImage, const GridParams& p) {
  Grid g;
  if (!gridOf(p, gridImage.dims, g)) return;
  const std::int32_t cy = gridRowOf(r.row, p.cellSize);
  if (r.row > 0 && gridRowOf(r.row - 1, p.cellSize) == cy) return;
  if (cy < 0 || cy >= g.h) return;
  GridElement* cells = gridImage.row<GridElement>(cy);
  if (cells == nullptr) return;
  const std::int32_t n = commonWidth(r.end, src);
  for (std::int32_t y = r.row; y < src.dims.rows && gridRowOf(y, p.cellSize) == cy; ++y) {
    const pixelYCC* row = src.row<pixelYCC>(y);
    if (row == nullptr) break;
    for (std::int32_t x = 0; x < n; ++x) {
      const pixelYCC& px = row[x];
      const std::int32_t luma = signedLuma(px);
      const std::int32_t cx = truncInt(static_cast<float>(x) / p.cellSize + 0.5f);
      const std::int32_t s = truncInt(static_cast<float>(intensityOf(luma, px.cr, px.cb)) / p.slotSize + 0.5f);
      if (cx < -2 || cx >= g.w - 2 || s < -2 || s >= g.slots - 2) continue;
      GridElement& e = cells[std::int64_t{cx + 2} * g.slots + (s + 2)];
      e.y += static_cast<float>(luma) * 0.0625f;
      e.cr += static_cast<float>(px.cr) * 0.0625f;
      e.cb += static_cast<float>(px.cb) * 0.0625f;
      e.w += 1.0f;
    }
  }
}

// Axis 0 along the grid rows (y), 1 along the cells (x), 2 along the slots.
template <int Axis>
void convolution(Range r, ImageIn src, ImageOut dst, const GridParams& p) {
  Grid g, gd;
  if (!gridOf(p, src.dims, g) || !gridOf(p, dst.dims, gd)) return;
  const std::int32_t cy = r.row + 1;
  if (cy > g.h - 2) return;
  const GridElement* q = src.row<GridElement>(cy);
  const GridElement* prev = Axis == 0 ? src.row<GridElement>(cy - 1) : q;
  const GridElement* next = Axis == 0 ? src.row<GridElement>(cy + 1) : q;
  GridElement* out = dst.row<GridElement>(cy);
  if (!q || !prev || !next || !out) return;
  const std::int64_t step = Axis == 0 ? 0 : Axis == 1 ? g.slots : 1;
  const std::int32_t cells = std::min(r.end, g.w - 2);
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  for (std::int32_t cx = 1; cx <= cells; ++cx) {
    for (std::int32_t s = 1; s <= g.slots - 2; ++s) {
      const std::int64_t i = std::int64_t{cx} * g.slots + s;
      if (vector) {
        const __m128 mq = _mm_loadu_ps(&q[i].y);
        const __m128 mp = _mm_loadu_ps(&prev[i - step].y);
        const __m128 mn = _mm_loadu_ps(&next[i + step].y);
        _mm_storeu_ps(&out[i].y, _mm_mul_ps(_mm_add_ps(_mm_add_ps(mq, mq), _mm_add_ps(mp, mn)), _mm_set1_ps(0.25f)));
      } else {
        const GridElement& e = q[i];
        const GridElement& a = prev[i - step];
        const GridElement& b = next[i + step];
        out[i] = GridElement{((e.y + e.y) + (a.y + b.y)) * 0.25f, ((e.cr + e.cr) + (a.cr + b.cr)) * 0.25f,
                             ((e.cb + e.cb) + (a.cb + b.cb)) * 0.25f, ((e.w + e.w) + (a.w + b.w)) * 0.25f};
      }
    }
  }
}

void normalise(Range r, const ImageOut& grid) {
  GridElement* e = flatElement(grid, static_cast<std::uint32_t>(r.row));
  if (e == nullptr || e->w == 0.0f) return;
  e->y /= e->w;
  e->cr /= e->w;
  e->cb /= e->w;
}

// Catmull-Rom weights of a fraction.
inline void catmullRom(float f, float (&w)[4]) noexcept {
  const float f2 = f * f, f3 = f2 * f;
  w[0] = -0.5f * f + (-0.5f * f3 + f2);
  w[1] = 1.5f * f3 - 2.5f * f2 + 1.0f;
  w[2] = 0.5f * f + (-1.5f * f3 + 2.0f * f2);
  w[3] = 0.5f * f3 - 0.5f * f2;
}

// A float result truncated toward zero and clamped to [lo, hi].
inline std::int32_t truncClamp(float v, std::int32_t lo, std::int32_t hi, std::int32_t& unclamped) noexcept {
  if (v != v) v = 0.0f;
  const float c = std::clamp(v, -2147483520.0f, 2147483520.0f);
  unclamped = static_cast<std::int32_t>(c);
  return std::clamp(unclamped, lo, hi);
}

// Chroma difference (|Cr| + |Cb|) between a pixel and its grid value from
// which the grid's chroma is no longer taken: the grid's bins follow
// intensity only, so skin and a grey wall of its brightness share them.
inline constexpr float kChromaStop = 1024.0f;

// The source pixel blended with the interpolated grid value (gy, gcr, gcb).
// Chroma takes the grid less the more the grid's colour differs from the
// pixel's, so that the smoothing evens blotches out without greying skin.
inline pixelYCC blend(const pixelYCC& px, float gy, float gcr, float gcb, std::int32_t e) noexcept {
  const std::int64_t a = std::min<std::int64_t>(std::int64_t{e} * 8, 4095);
  const float apart = std::abs(gcr * 16.0f - static_cast<float>(px.cr)) + std::abs(gcb * 16.0f - static_cast<float>(px.cb));
  const float fe = static_cast<float>(e), fa = static_cast<float>(a) * std::max(0.0f, 1.0f - apart / kChromaStop);
  const float keepE = static_cast<float>(4095 - std::int64_t{e}), keepA = 4095.0f - fa;
  std::int32_t unclamped;
  const std::int32_t y = truncClamp(
      (gy * fe + (static_cast<float>(signedLuma(px)) * 0.0625f) * keepE) / 4095.0f * 16.0f, 0, 43983, unclamped);
  std::int32_t cr = truncClamp((gcr * fa + (static_cast<float>(px.cr) * 0.0625f) * keepA) / 4095.0f * 16.0f, -22472,
                               22479, unclamped);
  if (unclamped > 0 && cr > px.cr) cr = (cr + 3 * px.cr) / 4;
  std::int32_t cb = truncClamp((gcb * fa + (static_cast<float>(px.cb) * 0.0625f) * keepA) / 4095.0f * 16.0f, -22472,
                               22479, unclamped);
  if (std::abs(cb) > std::abs(std::int32_t{px.cb})) cb = (cb + 3 * px.cb) / 4;
  pixelYCC out;
  out.y = static_cast<std::uint16_t>(y);
  out.a = static_cast<std::uint16_t>(px.a & 0x7fff);
  out.cr = static_cast<std::int16_t>(cr);
  out.cb = static_cast<std::int16_t>(cb);
  return out;
}

// The interpolated element: over the four slots, then the four cells, then
// the four rows, each sum taken left to right from its first product.
inline void interpolateScalar(const GridElement* const (&rows)[4], const std::int64_t (&cells)[4], const float (&wy)[4],
                              const float (&wx)[4], const float (&ws)[4], float (&g)[3]) noexcept {
  for (int k = 0; k < 3; ++k) {
    float total = 0.0f;
    for (int ry = 0; ry < 4; ++ry) {
      float cellSum = 0.0f;
      for (int cx = 0; cx < 4; ++cx) {
        const float* e = &rows[ry][cells[cx]].y + k;
        float slotSum = ws[0] * e[0];
        slotSum = slotSum + ws[1] * e[4];
        slotSum = slotSum + ws[2] * e[8];
        slotSum = slotSum + ws[3] * e[12];
        cellSum = cx == 0 ? wx[0] * slotSum : cellSum + wx[cx] * slotSum;
      }
      total = ry == 0 ? wy[0] * cellSum : total + wy[ry] * cellSum;
    }
    g[k] = total;
  }
}

inline void interpolateSse(const GridElement* const (&rows)[4], const std::int64_t (&cells)[4], const float (&wy)[4],
                           const float (&wx)[4], const float (&ws)[4], float (&g)[3]) noexcept {
  const __m128 s0 = _mm_set1_ps(ws[0]), s1 = _mm_set1_ps(ws[1]), s2 = _mm_set1_ps(ws[2]), s3 = _mm_set1_ps(ws[3]);
  auto slots = [&](const GridElement* row, std::int64_t cell) {
    const float* e = &row[cell].y;
    __m128 sum = _mm_mul_ps(s0, _mm_loadu_ps(e));
    sum = _mm_add_ps(sum, _mm_mul_ps(s1, _mm_loadu_ps(e + 4)));
    sum = _mm_add_ps(sum, _mm_mul_ps(s2, _mm_loadu_ps(e + 8)));
    return _mm_add_ps(sum, _mm_mul_ps(s3, _mm_loadu_ps(e + 12)));
  };
  const __m128 x0 = _mm_set1_ps(wx[0]), x1 = _mm_set1_ps(wx[1]), x2 = _mm_set1_ps(wx[2]), x3 = _mm_set1_ps(wx[3]);
  auto cellsOf = [&](const GridElement* row) {
    __m128 sum = _mm_mul_ps(x0, slots(row, cells[0]));
    sum = _mm_add_ps(sum, _mm_mul_ps(x1, slots(row, cells[1])));
    sum = _mm_add_ps(sum, _mm_mul_ps(x2, slots(row, cells[2])));
    return _mm_add_ps(sum, _mm_mul_ps(x3, slots(row, cells[3])));
  };
  __m128 total = _mm_mul_ps(_mm_set1_ps(wy[0]), cellsOf(rows[0]));
  total = _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(wy[1]), cellsOf(rows[1])));
  total = _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(wy[2]), cellsOf(rows[2])));
  total = _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(wy[3]), cellsOf(rows[3])));
  alignas(16) float out[4];
  _mm_store_ps(out, total);
  g[0] = out[0];
  g[1] = out[1];
  g[2] = out[2];
}

// The slice: each pixel reads the grid at its position and intensity and is
// blended with the grid value. A pixel whose taps the grid does not hold
// (a record that does not fit the source) is copied unchanged.
void interpolate(Range r, ImageIn src, ImageOut dst, ImageIn gridImage, const GridParams& p) {
  const pixelYCC* in = src.row<pixelYCC>(r.row);
  pixelYCC* out = dst.row<pixelYCC>(r.row);
  if (in == nullptr || out == nullptr) return;
  const std::int32_t n = commonWidth(r.end, src, dst);
  Grid g;
  const GridElement* rows[4] = {};
  float wy[4];
  bool rowsFit = gridOf(p, gridImage.dims, g);
  if (rowsFit) {
    const float gy = static_cast<float>(r.row) / p.cellSize + 2.0f;
    const std::int32_t vy = truncInt(gy);
    catmullRom(gy - static_cast<float>(vy), wy);
    const std::int32_t r2 = vy + 1 > g.h - 2 ? vy : vy + 1;
    const std::int32_t r3 = vy + 2 > g.h - 2 ? r2 : vy + 2;
    const std::int32_t index[4] = {vy - 1, vy, r2, r3};
    for (int k = 0; k < 4; ++k) {
      rows[k] = index[k] >= 0 && index[k] < g.h ? gridImage.row<GridElement>(index[k]) : nullptr;
      rowsFit = rowsFit && rows[k] != nullptr;
    }
  }
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  for (std::int32_t x = 0; x < n; ++x) {
    const pixelYCC& px = in[x];
    if (!rowsFit) {
      out[x] = px;
      continue;
    }
    const float gx = static_cast<float>(x) / p.cellSize + 2.0f;
    const std::int32_t vx = truncInt(gx);
    const std::int32_t luma = signedLuma(px);
    const float gs = static_cast<float>(intensityOf(luma, px.cr, px.cb)) / p.slotSize + 2.0f;
    const std::int32_t vs = truncInt(gs);
    if (vx < 1 || vx - 1 > g.w - 2 || vs < 1 || vs > g.slots - 3) {
      out[x] = px;
      continue;
    }
    float wx[4], ws[4];
    catmullRom(gx - static_cast<float>(vx), wx);
    catmullRom(gs - static_cast<float>(vs), ws);
    std::int64_t cells[4];
    for (int k = 0; k < 4; ++k) cells[k] = std::int64_t{std::min(vx - 1 + k, g.w - 2)} * g.slots + (vs - 1);
    float v[3];
    if (vector)
      interpolateSse(rows, cells, wy, wx, ws, v);
    else
      interpolateScalar(rows, cells, wy, wx, ws, v);
    out[x] = blend(px, v[0], v[1], v[2], p.strength);
  }
}

constexpr std::array<KernelRegistration, 7> kFamily = {
    registration<&bufferZero>(kBilateralRange.first),         registration<&downsample>(kBilateralRange.first + 1),
    registration<&convolution<0>>(kBilateralRange.first + 2), registration<&convolution<1>>(kBilateralRange.first + 3),
    registration<&convolution<2>>(kBilateralRange.first + 4), registration<&normalise>(kBilateralRange.first + 5),
    registration<&interpolate>(kBilateralRange.first + 6),
};

}  // namespace
}  // namespace VT_PSDK_NS::bv::bilateral

namespace VT_PSDK_NS {
std::span<const KernelRegistration> bilateralKernels() { return bv::bilateral::kFamily; }
}  // namespace VT_PSDK_NS
