// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Running-sum box blur along one source row, written as one column of a
// transposed image: twice in a row (image -> transposed -> image) it makes
// a separable 2-D box blur whose passes both read along memory rows.
//
// The window of output j covers the clamped positions j - n .. j + n in
// full and the two positions just beyond with the fraction f of the
// radius. The 16-bit member keeps the four channels in one SSE vector; the
// scalar path runs the same per-channel float operations one channel at a
// time.
#include "box_transpose.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "families.h"
#include "kernels/simd.h"
#include "look_pixels.h"
#include "recursive_blur.h"

namespace VT_PSDK_NS::mw {
namespace {

using look::Px16;
using look::PxF;
using look::sample16;
using look::truncSat;

// The YCC working pixel: |Y|, alpha / 2 with the sign of Y in bit 15, Cr, Cb.
struct Ycc {
  std::uint16_t y;
  std::uint16_t a;
  std::int16_t cr;
  std::int16_t cb;
};
static_assert(sizeof(Ycc) == 8);

// Whole taps n and fraction f of a radius. A radius that is negative, NaN
// or infinite blurs nothing (a copy); the whole part is kept below a bound
// no row reaches.
struct Window {
  std::int64_t n;
  float f;
};
Window windowOf(float radius) {
  if (!(radius > 0.0f) || !std::isfinite(radius)) return {0, 0.0f};
  const double whole = std::min(std::trunc(static_cast<double>(radius)), 1e15);
  const auto n = static_cast<std::int64_t>(whole);
  return {n, radius - static_cast<float>(n)};
}

// The four channel values of a source pixel on the 16-bit scale (signed for
// the YCC luma and chroma).
void valuesOf(const Px16& p, float (&v)[4]) {
  for (int k = 0; k < 4; ++k) v[k] = static_cast<float>(p.s[k]);
}
void valuesOf(const PxF& p, float (&v)[4]) {
  for (int k = 0; k < 4; ++k) v[k] = static_cast<float>(sample16(p.s[k]));
}
void valuesOf(const Ycc& p, float (&v)[4]) {
  const std::int32_t y = (p.a & 0x8000) ? -std::int32_t{p.y} : std::int32_t{p.y};
  const std::int32_t a = ((p.a << 1) | (p.a & 1)) & 0xffff;
  v[0] = static_cast<float>(y);
  v[1] = static_cast<float>(a);
  v[2] = static_cast<float>(p.cr);
  v[3] = static_cast<float>(p.cb);
}

// Stores of an average v per member.
enum class Store { round16, floatUnit, truncYcc, roundYcc, roundFloat };

std::int32_t roundSat(float v) { return std::clamp(truncSat(v + 0.5f), 0, 65535); }

void storeTo(Px16& o, const float (&v)[4], Store) {
  for (int k = 0; k < 4; ++k) o.s[k] = static_cast<std::uint16_t>(roundSat(v[k]));
}
void storeTo(PxF& o, const float (&v)[4], Store s) {
  for (int k = 0; k < 4; ++k) {
    const float u = s == Store::floatUnit ? v[k] / 65535.0f : static_cast<float>(roundSat(v[k])) / 65535.0f;
    o.s[k] = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
  }
}
void storeTo(Ycc& o, const float (&v)[4], Store s) {
  std::int32_t q[4];
  // Rounding is to nearest on both sides of zero (floor of v + 0.5), so a
  // flat negative luma or chroma stays flat.
  for (int k = 0; k < 4; ++k) q[k] = truncSat(s == Store::roundYcc ? std::floor(v[k] + 0.5f) : v[k]);
  const std::uint32_t mag = q[0] < 0 ? 0u - static_cast<std::uint32_t>(q[0]) : static_cast<std::uint32_t>(q[0]);
  o.y = static_cast<std::uint16_t>(mag);
  o.a = static_cast<std::uint16_t>(((static_cast<std::uint32_t>(q[1]) >> 1) & 0x7fff) | (q[0] < 0 ? 0x8000u : 0u));
  o.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(q[2]));
  o.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(q[3]));
}

template <typename Pixel>
struct Rows {
  const Pixel* in;
  std::int64_t length;
  const Pixel& at(std::int64_t k) const { return in[std::clamp<std::int64_t>(k, 0, length - 1)]; }
};

// Source row i of length min(L, source width), or none.
template <typename Pixel>
bool sourceRow(const Range& r, const ImageIn& src, const ImageOut& dst, std::int32_t length, Rows<Pixel>& rows) {
  rows.in = src.row<Pixel>(r.row);
  rows.length = std::min(length, src.dims.width);
  return rows.in != nullptr && rows.length >= 1 && r.row < dst.dims.width;
}

// One radius for all four channels, one channel at a time.
template <typename Pixel>
void boxScalar(const Range& r, const ImageIn& src, const ImageOut& dst, float radius, std::int32_t length,
               Store store) {
  Rows<Pixel> p;
  if (!sourceRow(r, src, dst, length, p)) return;
  const Window win = windowOf(radius);
  const std::int64_t n = win.n, L = p.length;
  const float f = win.f;
  const float w = 1.0f / (2.0f * f + static_cast<float>(2 * n + 1));
  float sum[4], v[4];
  valuesOf(p.at(0), v);
  const std::int64_t inside = std::min(n, L - 1);
  for (int k = 0; k < 4; ++k) sum[k] = static_cast<float>(n + 1) * v[k];
  for (std::int64_t x = 1; x <= inside; ++x) {
    valuesOf(p.at(x), v);
    for (int k = 0; k < 4; ++k) sum[k] = sum[k] + v[k];
  }
  if (n > inside) {
    valuesOf(p.at(L - 1), v);
    for (int k = 0; k < 4; ++k) sum[k] = sum[k] + static_cast<float>(n - inside) * v[k];
  }
  for (std::int64_t j = 0; j < L; ++j) {
    Pixel* out = dst.row<Pixel>(j);
    if (out == nullptr) return;
    float ahead[4], behind[4], leaving[4], avg[4];
    valuesOf(p.at(j + n + 1), ahead);
    valuesOf(p.at(j - n - 1), behind);
    valuesOf(p.at(j - n), leaving);
    for (int k = 0; k < 4; ++k) {
      avg[k] = (f * ahead[k] + (sum[k] + f * behind[k])) * w;
      sum[k] = sum[k] - leaving[k] + ahead[k];
    }
    storeTo(out[r.row], avg, store);
  }
}

__m128 loadVec(const Px16& p) {
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.s))));
}

// The 16-bit member with the four channels in one vector: the same float
// operations per lane as boxScalar.
void box16Sse(const Range& r, const ImageIn& src, const ImageOut& dst, float radius, std::int32_t length) {
  Rows<Px16> p;
  if (!sourceRow(r, src, dst, length, p)) return;
  const Window win = windowOf(radius);
  const std::int64_t n = win.n, L = p.length;
  const __m128 f = _mm_set1_ps(win.f);
  const __m128 w = _mm_set1_ps(1.0f / (2.0f * win.f + static_cast<float>(2 * n + 1)));
  const std::int64_t inside = std::min(n, L - 1);
  __m128 sum = _mm_mul_ps(_mm_set1_ps(static_cast<float>(n + 1)), loadVec(p.at(0)));
  for (std::int64_t x = 1; x <= inside; ++x) sum = _mm_add_ps(sum, loadVec(p.at(x)));
  if (n > inside) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(static_cast<float>(n - inside)), loadVec(p.at(L - 1))));
  const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
  // Destination rows j lie one stride apart while the view needs no
  // clamping of its first rows; otherwise each row is looked up.
  const std::int64_t rows = std::min<std::int64_t>(L, dst.dims.rows);
  unsigned char* row0 = rows > 0 ? reinterpret_cast<unsigned char*>(dst.row<Px16>(0)) : nullptr;
  const bool linear = dst.dims.yOffset >= 0 && rows > 1 && row0 != nullptr;
  const std::int64_t stride = linear ? reinterpret_cast<unsigned char*>(dst.row<Px16>(1)) - row0 : 0;
  auto step = [&](std::int64_t j, const Px16& in, const Px16& out, const Px16& gone) {
    Px16* line = linear ? reinterpret_cast<Px16*>(row0 + j * stride) : dst.row<Px16>(j);
    if (line == nullptr) return false;
    const __m128 ahead = loadVec(in);
    const __m128 avg = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(f, ahead), _mm_add_ps(sum, _mm_mul_ps(f, loadVec(out)))), w);
    sum = _mm_add_ps(_mm_sub_ps(sum, loadVec(gone)), ahead);
    // Saturated before the truncation, as roundSat: the sums are finite.
    const __m128i q = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(avg, half), zero), top));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(line[r.row].s), _mm_packus_epi32(q, q));
    return true;
  };
  // Positions j - n - 1 and j + n + 1 inside the row need no clamping.
  const std::int64_t first = std::min(n + 1, rows), last = std::max(first, L - n - 1);
  std::int64_t j = 0;
  for (; j < first; ++j)
    if (!step(j, p.at(j + n + 1), p.at(j - n - 1), p.at(j - n))) return;
  for (; j < std::min(last, rows); ++j)
    if (!step(j, p.in[j + n + 1], p.in[j - n - 1], p.in[j - n])) return;
  for (; j < rows; ++j)
    if (!step(j, p.at(j + n + 1), p.at(j - n - 1), p.at(j - n))) return;
}

// One integer radius per channel.
template <typename Pixel>
void channelBox(const Range& r, const ImageIn& src, const ImageOut& dst, const float (&radius)[4], std::int32_t length,
                Store store) {
  Rows<Pixel> p;
  if (!sourceRow(r, src, dst, length, p)) return;
  const std::int64_t L = p.length;
  std::int64_t a[4];
  float sum[4], taps[4], v[4];
  for (int k = 0; k < 4; ++k) {
    a[k] = windowOf(radius[k]).n;
    taps[k] = static_cast<float>(2 * a[k] + 1);
  }
  valuesOf(p.at(0), v);
  for (int k = 0; k < 4; ++k) {
    const std::int64_t inside = std::min(a[k], L - 1);
    sum[k] = static_cast<float>(a[k] + 1) * v[k];
    for (std::int64_t x = 1; x <= inside; ++x) {
      float u[4];
      valuesOf(p.at(x), u);
      sum[k] = sum[k] + u[k];
    }
    if (a[k] > inside) {
      float u[4];
      valuesOf(p.at(L - 1), u);
      sum[k] = sum[k] + static_cast<float>(a[k] - inside) * u[k];
    }
  }
  for (std::int64_t j = 0; j < L; ++j) {
    Pixel* out = dst.row<Pixel>(j);
    if (out == nullptr) return;
    float avg[4];
    for (int k = 0; k < 4; ++k) {
      float in[4], gone[4];
      valuesOf(p.at(j + a[k] + 1), in);
      valuesOf(p.at(j - a[k]), gone);
      avg[k] = sum[k] / taps[k];
      sum[k] = sum[k] + in[k] - gone[k];
    }
    storeTo(out[r.row], avg, store);
  }
}

void box16Body(Range r, ImageIn src, ImageOut dst, BoxRecord rec) {
  if (kernels::simdLevel() == kernels::SimdLevel::scalar)
    boxScalar<Px16>(r, src, dst, rec.radius, rec.length, Store::round16);
  else
    box16Sse(r, src, dst, rec.radius, rec.length);
}
void boxFloatBody(Range r, ImageIn src, ImageOut dst, BoxRecord rec) {
  boxScalar<PxF>(r, src, dst, rec.radius, rec.length, Store::floatUnit);
}
void boxYccBody(Range r, ImageIn src, ImageOut dst, BoxRecord rec) {
  boxScalar<Ycc>(r, src, dst, rec.radius, rec.length, Store::truncYcc);
}
void channelBox16Body(Range r, ImageIn src, ImageOut dst, ChannelBoxRecord rec) {
  channelBox<Px16>(r, src, dst, rec.radius, rec.length, Store::round16);
}
void channelBoxYccBody(Range r, ImageIn src, ImageOut dst, ChannelBoxRecord rec) {
  channelBox<Ycc>(r, src, dst, rec.radius, rec.length, Store::roundYcc);
}
void channelBoxFloatBody(Range r, ImageIn src, ImageOut dst, ChannelBoxRecord rec) {
  channelBox<PxF>(r, src, dst, rec.radius, rec.length, Store::roundFloat);
}

}  // namespace
}  // namespace VT_PSDK_NS::mw

namespace VT_PSDK_NS {
namespace {

constexpr KernelRegistration kBoxKernels[] = {
    mw::registration<&mw::box16Body>(mw::kBlurRange.first + 5),
    mw::registration<&mw::boxFloatBody>(mw::kBlurRange.first + 6),
    mw::registration<&mw::boxYccBody>(mw::kBlurRange.first + 7),
    mw::registration<&mw::channelBox16Body>(mw::kBlurRange.first + 8),
    mw::registration<&mw::channelBoxYccBody>(mw::kBlurRange.first + 9),
    mw::registration<&mw::channelBoxFloatBody>(mw::kBlurRange.first + 10),
};

}  // namespace

std::span<const KernelRegistration> blurKernels() {
  static const std::vector<KernelRegistration> all = [] {
    std::vector<KernelRegistration> v;
    const auto recursive = mw::recursiveBlurKernels();
    v.insert(v.end(), recursive.begin(), recursive.end());
    v.insert(v.end(), std::begin(kBoxKernels), std::end(kBoxKernels));
    return v;
  }();
  return all;
}

}  // namespace VT_PSDK_NS
