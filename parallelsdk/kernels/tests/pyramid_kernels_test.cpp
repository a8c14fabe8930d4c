// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The block's order, the pyramid step, the 2x bicubic upscale and the hash
// fill, against references written from their rules.
#include <algorithm>
#include <cmath>

#include "kernel_test_support.h"
#include "kernels/common_lists.h"

namespace {

using kt::Ycc;
namespace psdk = VT_PSDK_NS;

TEST(CommonBlock, HoldsEveryFamilyInItsFixedOrder) {
  const auto block = psdk::commonKernelBlock();
  // The size is asserted first because the anchors below index the block directly, up to entry 63.
  ASSERT_EQ(block.size(), 67u);
  struct Anchor {
    const char* name;
    std::size_t index;
  };
  // The anchors pin chosen positions, not all 67. An entry inserted or removed moves everything
  // behind it, so the next anchor no longer finds its name's hash at its index.
  const Anchor anchors[] = {
      {"process_BGR8_from_RGBA32", 12},          {"process_RGB8_from_YCC", 13},
      {"process_YCC_from_VUYA8", 14},            {"process_YCC_from_RGBA16", 20},
      {"process_YCC_from_ARGB32", 25},           {"process_scaleDown2AverageYCC_stage2", 27},
      {"process_scaleDown2Average2x_2YCC", 28},  {"process_scaleUp2Bicubic_stage1", 29},
      {"process_scaleUp2Bicubic_stage2", 30},    {"process_fillHashBuffer", 31},
      {"process_scaleBicubicMono_stage1", 32},   {"process_scaleBilinearYCC_stage1", 36},
      {"process_scaleDownYCC_stage1", 38},       {"process_scaleBilinearFloatFace3_stage2", 40},
      {"process_scaleBilinearFloatFeat_stage2", 43}, {"process_scaleBilinearModelMaskHuman_stage1", 48},
      {"process_scaleDownModelMask_stage2", 50}, {"process_scaleDownFloatHuman_stage2", 52},
      {"process_scaleDownFloatFeat_stage2", 53}, {"process_guassianBlurMask8_stage1", 54},
      {"process_faceMasksCombine", 58},          {"process_combineMasks5", 61},
      {"process_boxBlurHorTransposeMask8", 63},
  };
  for (const Anchor& a : anchors) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(block[a.index].hash, psdk::func::fnv1a64(a.name));
  }
  // Every registration has a name of its own.
  std::vector<std::uint64_t> hashes;
  for (const auto& k : block) hashes.push_back(k.hash);
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
}

using Lanes = std::array<std::int64_t, 4>;  // signed luma, Cr, Cb, 16-bit alpha
// The lane order puts alpha last, while kt::yccOf takes it second. That is why packing code here
// passes lanes 0, 3, 1, 2.
Lanes lanesOf(const Ycc& p) { return {kt::lumaOf(p), p.cr, p.cb, kt::alphaOf(p)}; }

std::vector<Ycc> stepRef(const std::vector<Ycc>& src, int w, int rows, int dw, int dr) {
  std::vector<Ycc> out;
  for (int y = 0; y < dr; ++y) {
    // The centre row needs this clamp for even heights: 4 source rows give 3 destination rows, and
    // y = 2 would ask for row 4. Columns need none, since the callers' dw of (w + 1) / 2 keeps 2 *
    // x at or below w - 1.
    const int m = std::min(2 * y, rows - 1);
    for (int x = 0; x < dw; ++x) {
      Lanes sum{};
      for (const int sy : {std::max(m - 1, 0), m, std::min(m + 1, rows - 1)}) {
        // Taps beyond an edge repeat the edge pixel instead of being dropped, so the divisor is 9
        // everywhere. At the top left corner pixel (0, 0) counts four times.
        for (const int sx : {std::max(2 * x - 1, 0), 2 * x, std::min(2 * x + 1, w - 1)}) {
          const Lanes l = lanesOf(src[std::size_t(sy) * w + sx]);
          for (int k = 0; k < 4; ++k) sum[k] += l[k];
        }
      }
      Lanes v;
      // Adding a half and then truncating toward zero rounds positive and negative means
      // differently: a sum of 900 gives trunc(100.5) = 100, but -900 gives trunc(-99.5) = -99. A
      // floor or a symmetric rounding would not match the kernel for chroma or negative luma.
      for (int k = 0; k < 4; ++k) v[k] = static_cast<std::int64_t>(std::trunc(static_cast<float>(sum[k]) * 0.11111111f + 0.5f));
      out.push_back(kt::yccOf(v[0], v[3], v[1], v[2]));
    }
  }
  return out;
}

TEST(PyramidStep, MatchesTheNineTapAverageOnEveryPath) {
  struct Case {
    int w, rows;
  };
  for (const Case c : {Case{37, 29}, Case{4, 4}, Case{1, 1}, Case{2, 3}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.rows));
    // An odd height is halved rounding up, 29 to 15, but an even one gets an extra row, 4 to 3.
    // The width is simply halved rounding up.
    const int dw = (c.w + 1) / 2, dr = c.rows / 2 + 1;
    const auto src = kt::asValues<Ycc>(kt::randomBytes(std::size_t(c.w) * c.rows * 8, 11));
    const auto expected = stepRef(src, c.w, c.rows, dw, dr);
    kt::forEachPath([&](const std::string& label, const auto& device) {
      SCOPED_TRACE(label);
      const auto in = kt::image(device, kt::dims(c.w, c.rows, 8), kt::asBytes(src));
      const auto out = kt::image(device, kt::dims(dw, dr, 8));
      ASSERT_TRUE(kt::run(device, "process_scaleDown2Average2x_2YCC", {kt::Arg::in(in), kt::Arg::out(out)},
                          {std::uint32_t(dr), std::uint32_t(dw)}));
      EXPECT_EQ(kt::asValues<Ycc>(kt::bytesOf(*out)), expected);
    });
  }
}

TEST(PyramidStep, EdgesClampAndNegativeValuesRoundUp) {
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // Uniform Cr -100 steps down to -99; the rest of a uniform pixel stays.
  const std::vector<Ycc> uniform(6 * 4, Ycc{1000, 30000, -100, 50});
  const auto in = kt::image(*device, kt::dims(6, 4, 8), kt::asBytes(uniform));
  const auto out = kt::image(*device, kt::dims(3, 3, 8));
  ASSERT_TRUE(kt::run(*device, "process_scaleDown2Average2x_2YCC", {kt::Arg::in(in), kt::Arg::out(out)}, {3, 3}));
  for (const Ycc& p : kt::asValues<Ycc>(kt::bytesOf(*out))) EXPECT_EQ(p, (Ycc{1000, 30000, -99, 50}));
  // A 4-row level: the last of 3 rows averages source rows 2, 3, 3; the
  // first column averages source columns 0, 0, 1.
  std::vector<Ycc> rows(2 * 4);
  // Luma depends only on the row (0, 900, 1800, 2700) and Cr is set in row 0 alone, so the two
  // checks below test the row and column clamps separately.
  for (int y = 0; y < 4; ++y) rows[2 * y] = rows[2 * y + 1] = Ycc{std::uint16_t(900 * y), 0, 0, 0};
  rows[0].cr = 90, rows[1].cr = 900;
  const auto in2 = kt::image(*device, kt::dims(2, 4, 8), kt::asBytes(rows));
  const auto out2 = kt::image(*device, kt::dims(1, 3, 8));
  ASSERT_TRUE(kt::run(*device, "process_scaleDown2Average2x_2YCC", {kt::Arg::in(in2), kt::Arg::out(out2)}, {3, 1}));
  const auto got = kt::asValues<Ycc>(kt::bytesOf(*out2));
  // The sum over the clamped rows divides evenly, 7200 / 3 = 2400, so this check depends on which
  // rows are read and not on rounding.
  EXPECT_EQ(got[2].y, (1800 + 2700 + 2700) / 3);
  EXPECT_EQ(got[0].cr, (90 + 90 + 900) * 2 / 9);  // rows 0, 0, 1 of which only row 0 has Cr
}

// The upscale from its rules; alpha of computed pixels clamped to 0..65535.
std::vector<Ycc> upscaleRef(const std::vector<Ycc>& src, int w, int rows, int dw, int dr) {
  const int mr = dr + 4;
  // mid holds 64 times the pixel values, the sum of the horizontal weights. Only its even rows are
  // filled, and the loop over odd rows below reads only those.
  std::vector<Lanes> mid(std::size_t(dw) * mr);
  std::vector<Ycc> dst(std::size_t(dw) * dr);
  auto pack = [](const Lanes& v) { return kt::yccOf(v[0], std::clamp<std::int64_t>(v[3], 0, 65535), v[1], v[2]); };
  // The loop runs one step past the last source row and repeats that row, like the rows + 1 grid
  // the kernels are given. With dr at most 2 * rows, this extra step writes to mid alone.
  for (int i = 0; i <= rows; ++i) {
    const int s = std::min(i, rows - 1);
    auto P = [&](int k) { return lanesOf(src[std::size_t(s) * w + k]); };
    for (int j = 0; j < w && 2 * j < dw; ++j) {
      Lanes u;
      for (int k = 0; k < 4; ++k) {
        // Each branch has weights adding up to 64: 36 + 36 - 4 - 4 with both outer neighbours
        // present, 32 + 32 beside an edge, and 64 for a last column with nothing to its right.
        // Changing one weight means changing the divisors below as well.
        if (j > 0 && j + 2 < w) u[k] = 36 * (P(j)[k] + P(j + 1)[k]) - 4 * (P(j - 1)[k] + P(j + 2)[k]);
        else if (j + 1 < w) u[k] = 32 * (P(j)[k] + P(j + 1)[k]);
        else u[k] = 64 * P(j)[k];
      }
      // Source pixels land on even columns of even rows as whole structs, without going through
      // pack, so their bits stay as they were.
      if (2 * i < dr) dst[std::size_t(2 * i) * dw + 2 * j] = src[std::size_t(s) * w + j];
      if (2 * i < mr) {
        for (int k = 0; k < 4; ++k) mid[std::size_t(2 * i) * dw + 2 * j][k] = 64 * P(j)[k];
      }
      if (2 * j + 1 < dw) {
        // The intermediate takes the undivided sum, so a pixel on an odd row is rounded once,
        // after the vertical taps, and not twice.
        if (2 * i < mr) mid[std::size_t(2 * i) * dw + 2 * j + 1] = u;
        Lanes v;
        // Integer division truncates toward zero, where a right shift by 6 would round negative
        // chroma down: -100 / 64 is -1, but -100 >> 6 is -2.
        for (int k = 0; k < 4; ++k) v[k] = u[k] / 64;
        if (2 * i < dr) dst[std::size_t(2 * i) * dw + 2 * j + 1] = pack(v);
      }
    }
  }
  for (int h = 1; h < dr; h += 2) {
    const int g = h - 1;
    for (int x = 0; x < dw; ++x) {
      auto T = [&](int r) { return mid[std::size_t(r) * dw + x]; };
      Lanes v;
      for (int k = 0; k < 4; ++k) {
        std::int64_t c;
        // The vertical weights add up to 128. Unlike the columns, rows near an edge keep the
        // four-tap form and let the nearest row stand in for the missing outer one: at g = 0 the
        // sum is 72 * (T(0) + T(2)) - 8 * (T(0) + T(4)). A last odd row, with no row below it,
        // copies the one above.
        if (h < dr - 3 && g > 0) c = 72 * (T(g)[k] + T(g + 2)[k]) - 8 * (T(g - 2)[k] + T(g + 4)[k]);
        else if (h < dr - 1) c = 72 * (T(g)[k] + T(g + 2)[k]) - 8 * (T(g > 0 ? g - 2 : g)[k] + T(h >= dr - 3 ? g + 2 : g + 4)[k]);
        else c = 128 * T(g)[k];
        // 8192 is 64 from the horizontal pass times 128 from this one.
        v[k] = c / 8192;
      }
      dst[std::size_t(h) * dw + x] = pack(v);
    }
  }
  return dst;
}

std::vector<Ycc> upscale(const psdk::xDevice& device, const std::vector<Ycc>& src, int w, int rows, int dw, int dr) {
  const auto in = kt::image(device, kt::dims(w, rows, 8), kt::asBytes(src));
  const auto out = kt::image(device, kt::dims(dw, dr, 8));
  const auto mid = kt::image(device, kt::dims(dw, dr + 4, 16));
  // The first pass must run before the second: it writes the even rows of out and fills mid, from
  // which the second pass computes the odd rows of the same out.
  EXPECT_TRUE(kt::run(device, "process_scaleUp2Bicubic_stage1", {kt::Arg::in(in), kt::Arg::out(out), kt::Arg::out(mid)},
                      {std::uint32_t(rows + 1), std::uint32_t(w)}));
  EXPECT_TRUE(kt::run(device, "process_scaleUp2Bicubic_stage2", {kt::Arg::in(mid), kt::Arg::out(out)},
                      {std::uint32_t(rows + 1), std::uint32_t(dw)}));
  return kt::asValues<Ycc>(kt::bytesOf(*out));
}

TEST(BicubicUpscale, MatchesItsTapsOnEveryPath) {
  struct Case {
    int w, rows, dw, dr;
  };
  // The sizes reach each edge rule. With 20 rows the last row is odd and copies its neighbour;
  // with 21 it is a source row. Widths 2 and 3 are too narrow for the four-tap horizontal form.
  for (const Case c : {Case{19, 11, 38, 21}, Case{19, 11, 37, 20}, Case{2, 2, 4, 3}, Case{3, 4, 5, 7}}) {
    SCOPED_TRACE(std::to_string(c.dw) + " x " + std::to_string(c.dr));
    const auto src = kt::asValues<Ycc>(kt::randomBytes(std::size_t(c.w) * c.rows * 8, 21));
    const auto expected = upscaleRef(src, c.w, c.rows, c.dw, c.dr);
    kt::forEachPath([&](const std::string& label, const auto& device) {
      SCOPED_TRACE(label);
      EXPECT_EQ(upscale(device, src, c.w, c.rows, c.dw, c.dr), expected);
    });
  }
}

TEST(BicubicUpscale, UniformStaysUniformAndAlphaOvershootDoesNotWrap) {
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // The top bit of the second field is the sign of luma, so this pixel also checks that a negative
  // luma survives both passes.
  const std::vector<Ycc> uniform(5 * 4, Ycc{700, 0x8000 | 12345, -300, 41});
  for (const Ycc& p : upscale(*device, uniform, 5, 4, 10, 7)) EXPECT_EQ(p, uniform[0]);
  // Alpha 0 next to opaque: the cubic's negative lobe must give 0, not a
  // wrapped high alpha; opaque next to 0 must not exceed 32767.
  std::vector<Ycc> edge(6 * 1);
  // With a single destination row there are no odd rows, so the horizontal taps act alone. Column
  // 3 of the output gets -4/64 of full alpha and column 7 gets 68/64, one beyond each end of the
  // range.
  for (int x = 0; x < 6; ++x) edge[x] = Ycc{0, std::uint16_t(x < 3 ? 0 : 32767), 0, 0};
  const auto up = upscale(*device, edge, 6, 1, 12, 1);
  EXPECT_EQ(up[3].a & 0x7fff, 0);      // between columns 1 and 2, overshoot below 0
  EXPECT_EQ(up[7].a & 0x7fff, 32767);  // between columns 3 and 4, overshoot above 65535
}

TEST(BicubicUpscale, TwoByTwoIntoFourByThree) {
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // Two columns leave no room for outer taps, so output column 1 is a plain mean and column 3 a
  // copy of source column 1. Three output rows likewise make row 1 the plain mean of the two
  // source rows.
  const std::vector<Ycc> src = {{100, 0, 10, 0}, {300, 0, 30, 0}, {500, 0, 50, 0}, {700, 0x8000, 70, 0}};
  const auto up = upscale(*device, src, 2, 2, 4, 3);
  EXPECT_EQ(up[0], src[0]);
  EXPECT_EQ(up[1].y, 200);  // mean of columns 0 and 1
  EXPECT_EQ(up[3], (Ycc{300, 0, 30, 0}));
  EXPECT_EQ(up[4 + 0].y, 300);  // row 1: mean of rows 0 and 1
  EXPECT_EQ(up[8 + 2], src[3]);  // even columns of even rows: bit-exact copies, sign included
  EXPECT_EQ(up[8 + 3], src[3]);  // the last column copies
}

// The grouped paths of the pyramid step and both upscale passes against the
// per-pixel path: every tail length, offset and flipped views inside padded
// images, and bytes outside the views left alone.
TEST(PyramidAndUpscale, GroupedPathsWriteThePerPixelBytes) {
  using psdk::kernels::SimdLevel;
  struct Case {
    int w, rows;
    bool offsetFlipped;
  };
  const Case cases[] = {{8, 3, false}, {21, 4, false}, {22, 5, true}, {23, 2, true}, {40, 6, false}, {45, 3, true}};
  // The view of w x rows inside an image 5 columns and 3 rows larger with
  // padded rows, 3 columns and 2 rows in and flipped; or the whole image.
  const auto placed = [](int w, int rows, int bytes, bool offsetFlipped) {
    const int extraW = offsetFlipped ? 5 : 0, extraR = offsetFlipped ? 3 : 0;
    const auto image = kt::dims(w + extraW, rows + extraR, bytes, offsetFlipped ? 24 : 0);
    auto view = image;
    if (offsetFlipped) view.xOffset = 3, view.yOffset = 2, view.flip = 1;
    // The size is set after the copy, so the view keeps the row layout of the whole image. With
    // offsets 3 and 2 this leaves 2 spare columns and 1 spare row on the far sides.
    view.width = w, view.rows = rows;
    return std::pair{image, view};
  };
  const auto one = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const auto many = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 8);
  const int top = static_cast<int>(psdk::kernels::supportedSimdLevel());
  std::uint32_t seed = 5;
  for (const Case c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.rows) + (c.offsetFlipped ? ", offset flipped" : ""));
    const auto [srcImage, srcView] = placed(c.w, c.rows, 8, c.offsetFlipped);
    // The random bytes also fill the padding and the margins, so a path that reads outside its
    // view is likely to change the result.
    const auto src = kt::randomBytes(std::size_t(psdk::common::imageBytes(srcImage, srcImage.rows)), seed++);
    // Pyramid step into the next level; both upscale passes into 2w x 2rows
    // and (odd sizes) 2w - 1 x 2rows - 1.
    const auto runAll = [&](const psdk::xCPUDevice& device) {
      std::vector<std::vector<std::uint8_t>> outs;
      const auto in = kt::image(device, srcImage, src);
      {
        // The destination starts out as 0xa5 throughout, so a write outside the view that the
        // scalar run does not make shows up as a difference.
        const auto [dstImage, dstView] = placed((c.w + 1) / 2, c.rows / 2 + 1, 8, c.offsetFlipped);
        const auto out =
            kt::image(device, dstImage,
                      std::vector<std::uint8_t>(std::size_t(psdk::common::imageBytes(dstImage, dstImage.rows)), 0xa5));
        EXPECT_TRUE(kt::run(device, "process_scaleDown2Average2x_2YCC",
                            {kt::Arg::in(in, srcView), kt::Arg::out(out, dstView)},
                            {std::uint32_t(dstView.rows), std::uint32_t(dstView.width)}));
        outs.push_back(kt::bytesOf(*out));
      }
      for (const int less : {0, 1}) {
        const auto [dstImage, dstView] = placed(2 * c.w - less, 2 * c.rows - less, 8, c.offsetFlipped);
        const auto out =
            kt::image(device, dstImage,
                      std::vector<std::uint8_t>(std::size_t(psdk::common::imageBytes(dstImage, dstImage.rows)), 0xa5));
        const auto mid = kt::image(device, kt::dims(dstView.width, dstView.rows + 4, 16));
        EXPECT_TRUE(kt::run(device, "process_scaleUp2Bicubic_stage1",
                            {kt::Arg::in(in, srcView), kt::Arg::out(out, dstView), kt::Arg::out(mid)},
                            {std::uint32_t(c.rows + 1), std::uint32_t(c.w)}));
        EXPECT_TRUE(kt::run(device, "process_scaleUp2Bicubic_stage2", {kt::Arg::in(mid), kt::Arg::out(out, dstView)},
                            {std::uint32_t(c.rows + 1), std::uint32_t(dstView.width)}));
        // Comparing the intermediate as well shows which of the two passes a mismatch starts in.
        outs.push_back(kt::bytesOf(*mid));
        outs.push_back(kt::bytesOf(*out));
      }
      return outs;
    };
    // The scalar run supplies the expected bytes for the levels below, so the limit has to be
    // lowered before it starts.
    psdk::kernels::limitSimdLevel(SimdLevel::scalar);
    const auto scalar = runAll(*one);
    // Levels are walked as integers, which relies on the enum values being consecutive from sse up
    // to the highest supported one.
    for (int level = static_cast<int>(SimdLevel::sse); level <= top; ++level) {
      psdk::kernels::limitSimdLevel(static_cast<SimdLevel>(level));
      SCOPED_TRACE("level " + std::to_string(level));
      EXPECT_EQ(runAll(*one), scalar) << "1 worker";
      EXPECT_EQ(runAll(*many), scalar) << "7 workers";
    }
    // The limit outlives this loop. Without this line, a machine whose top level is scalar would
    // leave later tests limited to scalar.
    psdk::kernels::limitSimdLevel(SimdLevel::avx2);
  }
}

TEST(HashFill, CopiesEveryStepthByte) {
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 4);
  std::vector<std::uint8_t> bytes(64);
  // Multiplying by 7, an odd number, gives 64 different bytes modulo 256, so reading from a wrong
  // position cannot go unnoticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const auto img = kt::image(*device, kt::dims(4, 4, 4), bytes);
  std::vector<std::vector<std::uint8_t>> buffers;
  ASSERT_TRUE(kt::run(*device, "process_fillHashBuffer",
                      {kt::Arg::in(img), kt::Arg::buffer(4), kt::Arg::bytes(kt::recordOf(std::int32_t{3}))}, {4, 1}, &buffers));
  // The step counts bytes, not pixels: output i is byte 3 * i of the image, so the second value is
  // already the last byte of pixel 0.
  EXPECT_EQ(buffers.at(0), (std::vector<std::uint8_t>{bytes[0], bytes[3], bytes[6], bytes[9]}));
  // A record of another size reads as step 0: the first byte throughout.
  ASSERT_TRUE(kt::run(*device, "process_fillHashBuffer",
                      {kt::Arg::in(img), kt::Arg::buffer(4), kt::Arg::bytes({3, 0})}, {4, 1}, &buffers));
  EXPECT_EQ(buffers.at(0), std::vector<std::uint8_t>(4, bytes[0]));
}

}  // namespace
