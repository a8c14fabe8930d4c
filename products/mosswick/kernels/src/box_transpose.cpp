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
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "box_transpose_wide.h"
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

// Up to 16 source rows first .. first + count - 1 of one length at once, the
// same float operations per row and lane as box16Sse: each destination row
// then receives count neighbouring pixels together instead of one pixel per
// pass over the whole destination. False when a row needs the one-row path
// (no source row, or a column beyond the destination).
constexpr int kBlockRows = 16;

struct BoxLanes {
  __m128 f, w, half, zero, top;
};

// Output j of B rows into line[0 .. B - 1]; ahead, behind and gone are the
// (clamped) positions j + n + 1, j - n - 1 and j - n.
template <int B>
[[gnu::always_inline]] inline void boxStep(Px16* line, const Px16* const* in, __m128* sum, std::int64_t ahead,
                                           std::int64_t behind, std::int64_t gone, const BoxLanes& k) {
#pragma GCC unroll 8
  for (int b = 0; b < B; ++b) {
    const Px16* p = in[b];
    const __m128 a = loadVec(p[ahead]);
    const __m128 avg =
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(k.f, a), _mm_add_ps(sum[b], _mm_mul_ps(k.f, loadVec(p[behind])))), k.w);
    sum[b] = _mm_add_ps(_mm_sub_ps(sum[b], loadVec(p[gone])), a);
    const __m128i q = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(avg, k.half), k.zero), k.top));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(line[b].s), _mm_packus_epi32(q, q));
  }
}

// B rows of length L (at least 1) into destination columns first ..
// first + B - 1.
template <int B>
void boxRows(const Px16* const* in, std::int32_t first, std::int64_t L, const Window& win, const ImageOut& dst) {
  const std::int64_t n = win.n;
  const BoxLanes k{_mm_set1_ps(win.f), _mm_set1_ps(1.0f / (2.0f * win.f + static_cast<float>(2 * n + 1))),
                   _mm_set1_ps(0.5f), _mm_setzero_ps(), _mm_set1_ps(65535.0f)};
  const std::int64_t inside = std::min(n, L - 1);
  __m128 sum[B];
  for (int b = 0; b < B; ++b) {
    const Px16* p = in[b];
    __m128 s = _mm_mul_ps(_mm_set1_ps(static_cast<float>(n + 1)), loadVec(p[0]));
    for (std::int64_t x = 1; x <= inside; ++x) s = _mm_add_ps(s, loadVec(p[x]));
    if (n > inside) s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(static_cast<float>(n - inside)), loadVec(p[L - 1])));
    sum[b] = s;
  }
  const std::int64_t rows = std::min<std::int64_t>(L, dst.dims.rows);
  unsigned char* row0 = rows > 0 ? reinterpret_cast<unsigned char*>(dst.row<Px16>(0)) : nullptr;
  const bool linear = dst.dims.yOffset >= 0 && rows > 1 && row0 != nullptr;
  const std::int64_t stride = linear ? reinterpret_cast<unsigned char*>(dst.row<Px16>(1)) - row0 : 0;
  auto at = [L](std::int64_t x) { return std::clamp<std::int64_t>(x, 0, L - 1); };
  auto line = [&](std::int64_t j) { return linear ? reinterpret_cast<Px16*>(row0 + j * stride) : dst.row<Px16>(j); };
  const std::int64_t head = std::min(n + 1, rows), last = std::max(head, L - n - 1);
  std::int64_t j = 0;
  for (; j < head; ++j) {
    Px16* out = line(j);
    if (out == nullptr) return;
    boxStep<B>(out + first, in, sum, at(j + n + 1), at(j - n - 1), at(j - n), k);
  }
  if (linear) {
    unsigned char* out = row0 + j * stride + first * std::int64_t{sizeof(Px16)};
    for (const std::int64_t end = std::min(last, rows); j < end; ++j, out += stride)
      boxStep<B>(reinterpret_cast<Px16*>(out), in, sum, j + n + 1, j - n - 1, j - n, k);
  } else {
    for (const std::int64_t end = std::min(last, rows); j < end; ++j) {
      Px16* out = line(j);
      if (out == nullptr) return;
      boxStep<B>(out + first, in, sum, j + n + 1, j - n - 1, j - n, k);
    }
  }
  for (; j < rows; ++j) {
    Px16* out = line(j);
    if (out == nullptr) return;
    boxStep<B>(out + first, in, sum, at(j + n + 1), at(j - n - 1), at(j - n), k);
  }
}

bool box16SseBlock(std::int32_t first, std::int32_t count, const ImageIn& src, const ImageOut& dst, float radius,
                   std::int32_t length) {
  if (count < 2 || first + count > dst.dims.width) return false;
  const Px16* in[kBlockRows];
  const std::int64_t L = std::min(length, src.dims.width);
  if (L < 1) return true;
  for (std::int32_t b = 0; b < count; ++b) {
    in[b] = src.row<Px16>(first + b);
    if (in[b] == nullptr) return false;
  }
  const Window win = windowOf(radius);
  // Eight rows at a time (one 64-byte span of each destination row), then
  // the rest by halves.
  std::int32_t b = 0;
  const bool wide = kernels::simdLevel() >= kernels::SimdLevel::avx2;
  for (; b + 8 <= count; b += 8) {
    if (wide)
      boxRows8Avx2(in + b, first + b, L, win.n, win.f, dst);
    else
      boxRows<8>(in + b, first + b, L, win, dst);
  }
  if (b + 4 <= count) boxRows<4>(in + b, first + b, L, win, dst), b += 4;
  if (b + 2 <= count) boxRows<2>(in + b, first + b, L, win, dst), b += 2;
  if (b < count) boxRows<1>(in + b, first + b, L, win, dst);
  return true;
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
// The 16-bit member's CPU function: the rows of a chunk in blocks that end
// where the cancel flag is polled (before rows 15, 31, 47, ...), so a
// cancelled run leaves the same rows unwritten as the one-row wrapper; the
// arguments are checked as the wrapper checks them.
void box16Rows(const std::vector<CPUArgument>& args, int firstRow, int endRow,
               std::pair<std::uint32_t, std::uint32_t> workSize, const CPUKernelInfo& info) {
  using Caller = detail::RowCaller<decltype(&box16Body), std::tuple<Range, ImageIn, ImageOut, BoxRecord>>;
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  Caller::Stored stored;
  bool unpacked = false;
  const auto width = static_cast<std::int32_t>(workSize.second);
  for (int i = firstRow; i < endRow;) {
    if ((i & 15) == 15 && info.abort != nullptr && info.abort->load(std::memory_order_relaxed)) return;
    if (!unpacked) {
      if (!Caller::unpack(args, stored)) {
        if (info.failed != nullptr) info.failed->store(true, std::memory_order_relaxed);
        return;
      }
      unpacked = true;
    }
    const ImageIn& src = *std::get<0>(stored);
    const ImageOut& dst = *std::get<1>(stored);
    const BoxRecord rec = *std::get<2>(stored);
    const int next = std::min(endRow, (i & 15) == 15 ? i + 16 : (i | 15));
    if (!vector || !box16SseBlock(i, next - i, src, dst, rec.radius, rec.length)) {
      for (int k = i; k < next; ++k) box16Body(Range{k, 0, width}, src, dst, rec);
    }
    i = next;
  }
}

void installBox16(const std::string& registeredName) {
  xCPUDevice::_addKernel(registeredName, &box16Body);
  xCPUDevice::_kernels[registeredName] = &box16Rows;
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
    {func::fnv1a64(mw::kKernelNames[mw::kBlurRange.first + 5]), &mw::installBox16},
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
