// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The pyramid step of levels of even width or height, the upscale's
// horizontal pass into an even width and its vertical pass into an even
// height: worked steps, mirrored and upside-down images giving mirrored and
// upside-down results, and random images against references written from
// the rules (weights 1, 3, 3, 1 across four columns or rows of an even
// width or height and 1, 1, 1 across three otherwise, rounded; the cubic at
// a quarter phase, (-3, 29, 111, -9) / 128, held between its two samples)
// on every path and worker count.
#include <algorithm>
#include <cstdint>

#include "qf_test_support.h"

namespace {

using qt::Ycc;

std::int64_t lane(const Ycc& p, int k) {
  return k == 0 ? qt::lumaOf(p) : k == 1 ? p.cr : k == 2 ? p.cb : qt::alphaOf(p);
}
Ycc pixelOf(const std::int64_t v[4]) {
  const std::int64_t a16 = std::clamp<std::int64_t>(v[3], 0, 65535);
  return qt::ycc(static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), static_cast<std::int32_t>(v[2]),
                 static_cast<std::int32_t>(a16 >> 1));
}
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Columns of an even width: weights 1, 3, 3, 1 over 2x - 1 .. 2x + 2, of an
// odd width 1, 1, 1 over 2x - 1 .. 2x + 1; rows of an even height 1, 3, 3, 1
// over 2y - 2 .. 2y + 1, of an odd height 1, 1, 1 around min(2y, h - 1);
// clamped, the nearest integer of the weighted mean (halves up).
std::vector<Ycc> stepRef(const std::vector<Ycc>& src, int w, int h, int cw, int ch) {
  std::vector<Ycc> out(std::size_t(cw) * ch);
  const std::vector<int> four = {1, 3, 3, 1}, three = {1, 1, 1};
  const std::vector<int>& across = w % 2 == 0 ? four : three;
  const std::vector<int>& down = h % 2 == 0 ? four : three;
  const std::int64_t divisor = (w % 2 == 0 ? 8 : 3) * (h % 2 == 0 ? 8 : 3);
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      std::int64_t sum[4] = {};
      const int top = h % 2 == 0 ? 2 * y - 2 : std::min(2 * y, h - 1) - 1;
      for (std::size_t j = 0; j < down.size(); ++j)
        for (std::size_t i = 0; i < across.size(); ++i) {
          const int r = std::clamp(top + int(j), 0, h - 1), c = std::clamp(2 * x - 1 + int(i), 0, w - 1);
          for (int k = 0; k < 4; ++k) sum[k] += down[j] * across[i] * lane(src[std::size_t(r) * w + c], k);
        }
      std::int64_t v[4];
      for (int k = 0; k < 4; ++k) v[k] = floorDiv(2 * sum[k] + divisor, 2 * divisor);
      out[std::size_t(y) * cw + x] = pixelOf(v);
    }
  return out;
}

std::vector<Ycc> step(const qt::psdk::xDevice& d, const std::vector<Ycc>& src, int w, int h, int cw, int ch) {
  const auto in = qt::image(d, qt::dims(w, h, 8), qt::asBytes(src));
  const auto out = qt::image(d, qt::dims(cw, ch, 8));
  EXPECT_TRUE(qt::run(d, "process_qf_scaleDown2Centred", {qt::Arg::in(in), qt::Arg::out(out)},
                      {std::uint32_t(ch), std::uint32_t(cw)}));
  return qt::asValues<Ycc>(qt::bytesOf(*out));
}

// The horizontal pass of a w x h source into a 2w-wide destination of dh
// rows: the even destination rows and the 64x intermediate rows.
struct Up {
  std::vector<Ycc> rows;          // destination, dh rows
  std::vector<std::int32_t> mid;  // four lanes per pixel, dh + 4 rows
};

Up upRef(const std::vector<Ycc>& src, int w, int h, int dh) {
  const int dw = 2 * w;
  Up u{std::vector<Ycc>(std::size_t(dw) * dh), std::vector<std::int32_t>(std::size_t(dw) * (dh + 4) * 4)};
  for (int i = 0; 2 * i < dh && i <= h; ++i) {
    const int s = std::min(i, h - 1);
    const auto at = [&](int j, int k) { return lane(src[std::size_t(s) * w + std::clamp(j, 0, w - 1)], k); };
    for (int x = 0; x < dw; ++x) {
      const int j = x / 2;
      const int toward = x % 2 == 0 ? j - 1 : j + 1, beyond = x % 2 == 0 ? j - 2 : j + 2,
                away = x % 2 == 0 ? j + 1 : j - 1;
      std::int64_t v[4];
      for (int k = 0; k < 4; ++k) {
        const std::int64_t a = at(j, k), b = at(toward, k);
        const std::int64_t t = std::clamp(111 * a + 29 * b - 9 * at(away, k) - 3 * at(beyond, k), 128 * std::min(a, b),
                                          128 * std::max(a, b));
        u.mid[(std::size_t(2 * i) * dw + x) * 4 + k] = static_cast<std::int32_t>(floorDiv(t + 1, 2));
        v[k] = t / 128;
      }
      u.rows[std::size_t(2 * i) * dw + x] = pixelOf(v);
    }
  }
  return u;
}

// The horizontal pass, and with `rows` the vertical pass into an even height
// after it.
Up up(const qt::psdk::xDevice& d, const std::vector<Ycc>& src, int w, int h, int dh, bool rows = false) {
  const int dw = 2 * w;
  const auto in = qt::image(d, qt::dims(w, h, 8), qt::asBytes(src));
  const auto out = qt::image(d, qt::dims(dw, dh, 8));
  const auto mid = qt::image(d, qt::dims(dw, dh + 4, 16));
  EXPECT_TRUE(qt::run(d, "process_qf_scaleUp2Centred_stage1", {qt::Arg::in(in), qt::Arg::out(out), qt::Arg::out(mid)},
                      {std::uint32_t(h + 1), std::uint32_t(w)}));
  if (rows) {
    EXPECT_TRUE(qt::run(d, "process_qf_scaleUp2CentredRows_stage2",
                        {qt::Arg::in(in), qt::Arg::in(mid), qt::Arg::out(out)},
                        {std::uint32_t(h + 1), std::uint32_t(dw)}));
  }
  return {qt::asValues<Ycc>(qt::bytesOf(*out)), qt::asValues<std::int32_t>(qt::bytesOf(*mid))};
}

// The vertical pass into a destination of even height dh from the
// horizontal pass's intermediate rows of an h-row source: row 2i a quarter
// of a source row after source row i, 2i + 1 a quarter before row i + 1,
// the cubic held between the two rows, divided by 8192 toward zero.
std::vector<Ycc> rowsRef(const Up& u, int h, int dw, int dh) {
  std::vector<Ycc> out(std::size_t(dw) * dh);
  const auto mid = [&](int k, int x, int lane) {
    return std::int64_t{u.mid[(std::size_t(2 * std::clamp(k, 0, h - 1)) * dw + x) * 4 + lane]};
  };
  for (int y = 0; y < dh; ++y) {
    const int i = y / 2, side = y % 2;
    const int p0 = i + side, toward = i + 1 - side, away = side == 0 ? i - 1 : i + 2,
              beyond = side == 0 ? i + 2 : i - 1;
    for (int x = 0; x < dw; ++x) {
      std::int64_t v[4];
      for (int k = 0; k < 4; ++k) {
        const std::int64_t a = mid(p0, x, k), b = mid(toward, x, k);
        const std::int64_t t = std::clamp(111 * a + 29 * b - 9 * mid(away, x, k) - 3 * mid(beyond, x, k),
                                          128 * std::min(a, b), 128 * std::max(a, b));
        v[k] = t / 8192;
      }
      out[std::size_t(y) * dw + x] = pixelOf(v);
    }
  }
  return out;
}

// Both passes of the upscale of a w x h source into a 2w x dh destination of
// even height.
std::vector<Ycc> upRows(const qt::psdk::xDevice& d, const std::vector<Ycc>& src, int w, int h, int dh) {
  return up(d, src, w, h, dh, true).rows;
}

template <typename T>
std::vector<T> upsideDown(const std::vector<T>& v, int w, int h) {
  std::vector<T> out(v.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[std::size_t(y) * w + x] = v[std::size_t(h - 1 - y) * w + x];
  return out;
}

// Only the rows the horizontal pass writes: the even destination rows and
// the intermediate's even rows below the destination's rows.
void expectEvenRows(const Up& got, const Up& want, int dw, int dh) {
  for (int y = 0; y < dh; y += 2) {
    SCOPED_TRACE(testing::Message() << "row " << y);
    for (int x = 0; x < dw; ++x) {
      ASSERT_EQ(got.rows[std::size_t(y) * dw + x], want.rows[std::size_t(y) * dw + x]) << "column " << x;
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(got.mid[(std::size_t(y) * dw + x) * 4 + k], want.mid[(std::size_t(y) * dw + x) * 4 + k])
            << "column " << x << " lane " << k;
    }
  }
}

template <typename T>
std::vector<T> mirrored(const std::vector<T>& v, int w, int h) {
  std::vector<T> out(v.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[std::size_t(y) * w + x] = v[std::size_t(y) * w + (w - 1 - x)];
  return out;
}

// A step 0 | 2400 in the middle of a row of six: the step's three coarser
// pixels 0, 1200, 2400 and the upscale of 0 0 0 | 1600 1600 1600, whose two
// pixels at the step split it as a quarter and three quarters of a pixel
// would (325 + 1275 = 1600) and whose others keep their side's value.
TEST(CentredPyramid, WorkedSteps) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  std::vector<Ycc> row;
  for (const int v : {0, 0, 0, 2400, 2400, 2400}) row.push_back(qt::ycc(v, -v, v / 2));
  const auto coarser = step(*d, row, 6, 1, 3, 1);
  const std::int32_t stepWant[3] = {0, 1200, 2400};
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(qt::lumaOf(coarser[std::size_t(x)]), stepWant[x]) << x;
    EXPECT_EQ(coarser[std::size_t(x)].cr, -stepWant[x]) << x;
    EXPECT_EQ(coarser[std::size_t(x)].cb, stepWant[x] / 2) << x;
    EXPECT_EQ(qt::alphaOf(coarser[std::size_t(x)]), 65535) << x;
  }
  std::vector<Ycc> src;
  for (const int v : {0, 0, 0, 1600, 1600, 1600}) src.push_back(qt::ycc(v, -v, 0));
  const Up out = up(*d, src, 6, 1, 1);
  const std::int32_t upWant[12] = {0, 0, 0, 0, 0, 325, 1275, 1600, 1600, 1600, 1600, 1600};
  for (int x = 0; x < 12; ++x) {
    EXPECT_EQ(qt::lumaOf(out.rows[std::size_t(x)]), upWant[x]) << x;
    EXPECT_EQ(out.rows[std::size_t(x)].cr, -upWant[x]) << x;
  }
}

// Each kernel maps a mirrored image to the mirror image of its result: the
// step from a level of even width w, the upscale from w / 2 back to w.
TEST(CentredPyramid, MirroredImagesGiveMirroredResults) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const struct { int w, h; } sizes[] = {{10, 5}, {8, 3}, {2, 2}, {14, 4}};
  std::uint32_t seed = 40;
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    const int cw = s.w / 2, ch = s.h / 2 + 1;
    const auto fine = qt::randomYcc(std::size_t(s.w) * s.h, ++seed, true);
    EXPECT_EQ(step(*d, mirrored(fine, s.w, s.h), s.w, s.h, cw, ch), mirrored(step(*d, fine, s.w, s.h, cw, ch), cw, ch));
    const auto coarser = qt::randomYcc(std::size_t(cw) * ch, ++seed, true);
    const Up plain = up(*d, coarser, cw, ch, s.h), flipped = up(*d, mirrored(coarser, cw, ch), cw, ch, s.h);
    for (int y = 0; y < s.h; y += 2)
      for (int x = 0; x < s.w; ++x)
        ASSERT_EQ(flipped.rows[std::size_t(y) * s.w + x], plain.rows[std::size_t(y) * s.w + (s.w - 1 - x)])
            << "row " << y << " column " << x;
  }
}

// A level of even height and its upside-down copy: the step gives
// upside-down coarser levels (widths of both parities), and the upscale of
// an upside-down coarser level into an even height the upside-down result.
TEST(CentredPyramid, UpsideDownImagesGiveUpsideDownResults) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const struct { int w, h; } sizes[] = {{10, 6}, {9, 4}, {2, 2}, {14, 8}, {41, 10}};
  std::uint32_t seed = 60;
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    const int cw = (s.w + 1) / 2, ch = s.h / 2 + 1;
    const auto fine = qt::randomYcc(std::size_t(s.w) * s.h, ++seed, true);
    EXPECT_EQ(step(*d, upsideDown(fine, s.w, s.h), s.w, s.h, cw, ch),
              upsideDown(step(*d, fine, s.w, s.h, cw, ch), cw, ch));
    const auto coarser = qt::randomYcc(std::size_t(cw) * ch, ++seed, true);
    const int dh = 2 * (ch - 1);
    EXPECT_EQ(upRows(*d, upsideDown(coarser, cw, ch), cw, ch, dh),
              upsideDown(upRows(*d, coarser, cw, ch, dh), 2 * cw, dh));
  }
}

TEST(CentredPyramid, MatchesTheReferencesOnRandomImagesOnEveryPath) {
  // Widths up to 70: rows of several eight-pixel groups and a tail, for
  // each parity of width and height.
  const struct { int w, h; } sizes[] = {{18, 13}, {4, 2}, {2, 7}, {1, 3}, {46, 5}, {21, 8}, {30, 6},
                                        {3, 4},   {70, 4}, {64, 3}, {57, 6}, {57, 5}};
  std::uint32_t seed = 7;
  for (const auto& s : sizes) {
    for (const bool near : {false, true}) {
      SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << (near ? ", near" : ""));
      const auto src = qt::randomYcc(std::size_t(s.w) * s.h, ++seed, near);
      const int cw = (s.w + 1) / 2, ch = s.h / 2 + 1;
      const auto stepWant = stepRef(src, s.w, s.h, cw, ch);
      const int dh = 2 * s.h;
      const Up upWant = upRef(src, s.w, s.h, dh);
      const auto rowsWant = rowsRef(upWant, s.h, 2 * s.w, dh);
      qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
        SCOPED_TRACE(label);
        EXPECT_EQ(step(d, src, s.w, s.h, cw, ch), stepWant);
        expectEvenRows(up(d, src, s.w, s.h, dh), upWant, 2 * s.w, dh);
        EXPECT_EQ(upRows(d, src, s.w, s.h, dh), rowsWant);
      });
    }
  }
}

}  // namespace
