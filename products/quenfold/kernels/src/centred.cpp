// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The pyramid of a level of even width, centred like the level itself.
//
// The common pyramid step centres coarser pixel k on finer column 2k. For a
// level of odd width 2n - 1 that puts the n coarser pixels on columns 0,
// 2, ..., 2n - 2, symmetric about the level's centre; for an even width 2n
// the last one sits on column 2n - 2, a column short of the right border,
// so a picture and its mirror image get different coarser levels. Here
// coarser pixel k of an even-width level lies between columns 2k and
// 2k + 1:
//
// - the step averages columns 2k - 1 .. 2k + 2 with weights 1, 3, 3, 1
//   (about the noise reduction of the common step's three columns) over the
//   common step's three rows 2y - 1 .. 2y + 1, columns and rows clamped to
//   the level, rounded to the nearest value (halves up);
// - the upscale's horizontal pass puts finer column 2k a quarter of a
//   coarser pixel before coarser pixel k and 2k + 1 a quarter after it, with
//   the four-tap cubic at that phase, (-3, 29, 111, -9) / 128 and its mirror
//   image, columns clamped, each value held between the two coarser samples
//   it lies between. It writes the even destination rows and the 64x
//   intermediate rows that the held upscale's vertical pass reads.
//
// Rows keep the common step's placement. Integer arithmetic throughout.
#include <algorithm>
#include <cstdint>

#include "families.h"
#include "upscale_lanes.h"

namespace VT_PSDK_NS {
namespace qf::centred {
namespace {

using upscale::Lanes;
using upscale::lanesOf;
using upscale::pixelOf;

// floor((s + 12) / 24): the nearest integer to s / 24, halves up.
inline std::int32_t nearest24(std::int32_t s) noexcept {
  const std::int32_t q = s + 12;
  return q >= 0 ? q / 24 : -((23 - q) / 24);
}

// Sum of column c of the three rows, lane by lane.
inline Lanes columnSum(const YccPixel* const in[3], std::int32_t c) noexcept {
  Lanes s{};
  for (int k = 0; k < 3; ++k) {
    const Lanes l = lanesOf(in[k][c]);
    for (int n = 0; n < 4; ++n) s.s[n] += l.s[n];
  }
  return s;
}

// Pyramid step, work row y: destination row y from source rows 2y - 1 ..
// 2y + 1 (the middle one limited to the last row).
void stepDown(Range r, ImageIn src, ImageOut dst) {
  const std::int32_t rows = src.dims.rows, w = src.dims.width;
  if (rows <= 0 || w <= 0) return;
  const std::int32_t m = std::min(2 * r.row, rows - 1);
  const YccPixel* in[3] = {src.row<YccPixel>(std::max(m - 1, 0)), src.row<YccPixel>(m),
                           src.row<YccPixel>(std::min(m + 1, rows - 1))};
  YccPixel* out = dst.row<YccPixel>(r.row);
  if (in[0] == nullptr || in[1] == nullptr || in[2] == nullptr || out == nullptr) return;
  const auto column = [w](std::int32_t c) { return std::clamp(c, 0, w - 1); };
  const std::int32_t end = std::min(r.end, dst.dims.width);
  if (r.first >= end) return;
  // Column sums 2x - 1 .. 2x + 2; the last two carry over to x + 1.
  Lanes c0 = columnSum(in, column(2 * r.first - 1)), c1 = columnSum(in, column(2 * r.first));
  for (std::int32_t x = r.first; x < end; ++x) {
    const Lanes c2 = columnSum(in, column(2 * x + 1)), c3 = columnSum(in, column(2 * x + 2));
    std::int32_t v[4];
    for (int n = 0; n < 4; ++n) v[n] = nearest24(c0.s[n] + 3 * (c1.s[n] + c2.s[n]) + c3.s[n]);
    out[x] = pixelOf(v);
    c0 = c2;
    c1 = c3;
  }
}

// The upscale's horizontal pass, work row i: source row min(i, rows - 1)
// into the even destination row 2i and the 64x intermediate row 2i.
void stepUp(Range r, ImageIn src, ImageOut dst, ImageOut mid) {
  const std::int32_t rows = src.dims.rows, w = src.dims.width;
  const std::int32_t i = r.row;
  if (i > rows || rows <= 0 || w <= 0) return;
  const YccPixel* in = src.row<YccPixel>(i < rows ? i : rows - 1);
  YccPixel* out = 2 * i < dst.dims.rows ? dst.row<YccPixel>(2 * i) : nullptr;
  Lanes* tmp = 2 * i < mid.dims.rows ? mid.row<Lanes>(2 * i) : nullptr;
  if (in == nullptr) return;
  const std::int32_t dw = std::min(dst.dims.width, mid.dims.width);
  const std::int32_t end = std::min({r.end, w, (dw + 1) / 2});
  const auto at = [&](std::int32_t j) { return lanesOf(in[std::clamp(j, 0, w - 1)]); };
  for (std::int32_t j = r.first; j < end; ++j) {
    const Lanes pm2 = at(j - 2), pm = at(j - 1), p0 = at(j), p1 = at(j + 1), p2 = at(j + 2);
    for (int side = 0; side < 2; ++side) {
      const std::int32_t x = 2 * j + side;
      if (x >= dw) break;
      Lanes u, v;
      for (int n = 0; n < 4; ++n) {
        const std::int32_t a = side == 0 ? pm.s[n] : p1.s[n];
        const std::int32_t far = side == 0 ? pm2.s[n] : p2.s[n];
        const std::int32_t other = side == 0 ? p1.s[n] : pm.s[n];
        const std::int32_t t = upscale::between(111 * p0.s[n] + 29 * a - 9 * other - 3 * far, p0.s[n], a, 128);
        u.s[n] = (t + 1) >> 1;
        v.s[n] = t / 128;
      }
      if (tmp != nullptr) tmp[x] = u;
      if (out != nullptr) out[x] = pixelOf(v.s);
    }
  }
}

constexpr KernelRegistration kCentred[] = {
    registration<&stepDown>(kCentredRange.first),
    registration<&stepUp>(kCentredRange.first + 1),
};

}  // namespace
}  // namespace qf::centred

std::span<const KernelRegistration> centredKernels() { return qf::centred::kCentred; }

}  // namespace VT_PSDK_NS
