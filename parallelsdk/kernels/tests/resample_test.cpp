// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The separable resamplers against a reference written from the sampling
// position, the linear, area and cubic schemes, the working-to-RGB rule and
// the model-input normalisations.
#include <algorithm>
#include <array>
#include <cmath>

#include "kernel_test_support.h"

namespace {

using kt::Ycc;
namespace psdk = VT_PSDK_NS;

enum class Scheme { linear, area, cubic };

// The value at destination k of m over the n samples read by s.
template <typename Read>
float sampleRef(Scheme scheme, int k, int n, int m, bool secondPass, Read s) {
  // Destination k sits at k * n / m, with no half-pixel shift, in all three schemes. With n = 8
  // and m = 4, k = 3 falls exactly on sample 6. The division is done first, in float, and its
  // rounding is part of the exact results.
  const float scale = static_cast<float>(n) / static_cast<float>(m);
  const float x = static_cast<float>(k) * scale;
  if (scheme == Scheme::linear) {
    // At the end of the row q is clamped onto p, so the blend returns the last sample instead of
    // reading beyond it.
    const int p = std::min(static_cast<int>(x), n - 1), q = std::min(p + 1, n - 1);
    const float f = x - static_cast<float>(p);
    return s(p) * (1.0f - f) + s(q) * f;
  }
  if (scheme == Scheme::area) {
    const float a = x, b = static_cast<float>(k + 1) * scale;
    // The window begins at d - 1, so d is at least 1. When growing 4 samples to 8, k = 1 covers
    // 0.5 to 1: sample 0 gets weight 0.5, sample 1 gets 0 and is skipped, and the result is sample
    // 0 unchanged.
    const int d = std::max(static_cast<int>(a), 1);
    float num = 0, den = 0;
    bool first = true;
    // At most three samples are read, so at scales above 2 the tail of a long interval is left
    // out; dividing by den keeps the result a proper mean of what was read.
    for (int c = d - 1; c <= std::min(d + 1, n - 1); ++c) {
      const float w = std::min(b, static_cast<float>(c + 1)) - std::max(static_cast<float>(c), a);
      if (w <= 0.0f) continue;
      // The first term is assigned and not added to zero, which keeps the sign of a negative zero.
      num = first ? s(c) * w : num + s(c) * w;
      den = first ? w : den + w;
      first = false;
    }
    return num / den;
  }
  int p = static_cast<int>(x);
  // Only the second pass clamps the base position itself; the first clamps just the tap indices.
  // For k below m the two can differ only if float rounding lifts x up to n.
  if (secondPass) p = std::clamp(p, 0, n - 1);
  float num = 0, den = 0;
  for (int i = 0; i < 4; ++i) {
    const int pos = p - 1 + i;
    const float t = std::fabs(x - static_cast<float>(pos));
    // The weight depends on the distance t to the tap: 1 at t = 0 and 0 at t = 1 and from 2 on, so
    // a position that falls on a sample returns it. Halfway between samples the four weights are
    // -0.125, 0.625, 0.625 and -0.125, and the negative ones let results overshoot the input
    // range.
    const float w = t <= 1.0f  ? t * t * t - 2.0f * t * t + 1.0f
                    : t < 2.0f ? -t * t * t + 5.0f * t * t - 8.0f * t + 4.0f
                               : 0.0f;
    // Taps outside the row reuse the edge sample but keep the weight of their own distance, so den
    // stays close to 1.
    const float v = s(std::clamp(pos, 0, n - 1));
    num = i == 0 ? v * w : num + v * w;
    den = i == 0 ? w : den + w;
  }
  return num / den;
}

std::int32_t rgbChannel(std::int64_t v) {
  // Bit 1024 of v is the lowest bit of v >> 10, so odd results are raised by 2 and even ones are
  // left alone. The clamp comes last and catches overshoot on both sides.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>((v >> 10) + ((v & 1024) ? 2 : 0), 0, 65535));
}
std::array<std::int32_t, 3> rgbRef(std::int64_t y, std::int64_t cr, std::int64_t cb) {
  // The low 16 bits are taken from the magnitude and the sign is put back afterwards; masking a
  // negative y directly would give a different number. For (13108, 22392, -7547) p is 20002808;
  // blue sums to 48540, which shifts to 47, is odd and becomes 49.
  const std::int64_t p = (y < 0 ? -1 : 1) * ((y < 0 ? -y : y) & 65535) * 1526;
  return {rgbChannel(p + 2092 * cr), rgbChannel(p - 1066 * cr - 516 * cb), rgbChannel(p + 2644 * cb)};
}

float symmetric(std::int32_t c) {
  // Black gives 2 * (0 - 127/255), about -0.996, so it does not reach -1, while 65535 gives about
  // 1.004 and is cut to 1.
  return std::clamp(2.0f * (static_cast<float>(c) * (1.0f / 65536.0f) + static_cast<float>(-127.0 / 255.0)), -1.0f,
                    1.0f);
}
float meanDeviation(std::int32_t c, int channel) {
  // The channel index runs red, green, blue, the order rgbRef returns. The divisor here is 65535,
  // while symmetric scales by 1/65536, so the two rules cannot share a scaling step.
  const float m[3] = {0.485f, 0.456f, 0.406f}, d[3] = {0.229f, 0.224f, 0.225f};
  return (static_cast<float>(c) / 65535.0f - m[channel]) / d[channel];
}

// Random YCC with luma kept within the frame range (as the working images hold).
std::vector<Ycc> yccImage(int w, int rows, std::uint32_t seed) {
  auto v = kt::asValues<Ycc>(kt::randomBytes(std::size_t(w) * rows * 8, seed));
  // Only the magnitude is reduced. The top bit of the alpha field, which carries the sign of luma,
  // stays random, so negative luma is covered too.
  for (auto& p : v) p.y = static_cast<std::uint16_t>(p.y % 44000);
  return v;
}

TEST(Resample, OneBytePassesMatchTheirSchemesOnEveryPath) {
  struct Case {
    const char* base;
    Scheme scheme;
    int w, rows, mw, dr;  // source, then intermediate width and destination rows
  };
  // The cubic scheme is run both growing and shrinking, the area scheme only shrinking, once at a
  // horizontal scale above 3, where its three-sample window cuts the interval short.
  const Case cases[] = {
      {"process_scaleBicubicMono", Scheme::cubic, 13, 9, 29, 20},
      {"process_scaleBicubicMono", Scheme::cubic, 31, 17, 12, 7},
      {"process_scaleDownMono", Scheme::area, 31, 17, 12, 7},
      {"process_scaleDownMono", Scheme::area, 30, 18, 9, 6},  // scale above 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + std::to_string(c.mw) + " x " + std::to_string(c.dr));
    const auto src = kt::randomBytes(std::size_t(c.w) * c.rows, 31);
    std::vector<float> mid(std::size_t(c.mw) * c.rows);
    for (int y = 0; y < c.rows; ++y) {
      for (int j = 0; j < c.mw; ++j) {
        // The first pass works along rows and keeps unrounded floats; rounding happens once, after
        // the second pass.
        mid[std::size_t(y) * c.mw + j] =
            sampleRef(c.scheme, j, c.w, c.mw, false, [&](int x) { return float(src[std::size_t(y) * c.w + x]); });
      }
    }
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < c.dr; ++i) {
      for (int j = 0; j < c.mw; ++j) {
        // The column pass reads the reference's own intermediate, so the expected image does not
        // depend on what the kernel's first stage wrote.
        const float v =
            sampleRef(c.scheme, i, c.rows, c.dr, true, [&](int r) { return mid[std::size_t(r) * c.mw + j]; });
        // Cubic overshoot saturates at 0 and 255.
        expected.push_back(static_cast<std::uint8_t>(std::clamp(std::trunc(v + 0.5f), 0.0f, 255.0f)));
      }
    }
    kt::forEachPath([&](const std::string& label, const auto& device) {
      SCOPED_TRACE(label);
      const auto in = kt::image(device, kt::dims(c.w, c.rows, 1), src);
      const auto tmp = kt::image(device, kt::dims(c.mw, c.rows, 4));
      const auto out = kt::image(device, kt::dims(c.mw, c.dr, 1));
      ASSERT_TRUE(kt::run(device, std::string(c.base) + "_stage1", {kt::Arg::in(in), kt::Arg::out(tmp)},
                          {std::uint32_t(c.rows), std::uint32_t(c.mw)}));
      // Checking the intermediate exactly before the second stage runs shows whether a wrong final
      // image began in the first stage.
      EXPECT_EQ(kt::asValues<float>(kt::bytesOf(*tmp)), mid);
      ASSERT_TRUE(kt::run(device, std::string(c.base) + "_stage2", {kt::Arg::in(tmp), kt::Arg::out(out)},
                          {std::uint32_t(c.dr), std::uint32_t(c.mw)}));
      EXPECT_EQ(kt::bytesOf(*out), expected);
    });
  }
}

// Second passes from the float YCC intermediate.
struct Second {
  const char* name;
  Scheme scheme;
  // Selects the expected output: rgb8 stores the upper byte of each channel in three-byte pixels,
  // while face3 and meanDev fill three float planes by symmetric and meanDeviation.
  enum { rgb8, face3, meanDev } out;
};
// The Human and Feat kernels are held to the same normalisation, so an entry for either uses
// meanDev.
const Second kSeconds[] = {
    {"process_scaleBilinearFloatRGB8_stage2", Scheme::linear, Second::rgb8},
    {"process_scaleDownFloatRGB8_stage2", Scheme::area, Second::rgb8},
    {"process_scaleBilinearFloatFace3_stage2", Scheme::linear, Second::face3},
    {"process_scaleDownFloatFace3_stage2", Scheme::area, Second::face3},
    {"process_scaleBilinearFloatHuman_stage2", Scheme::linear, Second::meanDev},
    {"process_scaleBilinearFloatFeat_stage2", Scheme::linear, Second::meanDev},
    {"process_scaleDownFloatHuman_stage2", Scheme::area, Second::meanDev},
    {"process_scaleDownFloatFeat_stage2", Scheme::area, Second::meanDev},
};

TEST(Resample, YccToModelInputsAndRGB8MatchTheirRulesOnEveryPath) {
  // A crop of a YCC level (offset view) into a content view of a zero-filled
  // planar model input with margins; first pass by the scheme of the second.
  const int lw = 40, lr = 30, cx = 3, cy = 2, cw = 33, cr = 25;                    // level and crop
  // The margins are taken off both sides, which leaves a content area of 20 x 14 that the 33 x 25
  // crop is shrunk into.
  const int iw = 24, ir = 20, mx = 2, my = 3, tw = iw - 2 * mx, tr = ir - 2 * my;  // input and content
  const auto level = yccImage(lw, lr, 41);
  for (const Second& s : kSeconds) {
    SCOPED_TRACE(s.name);
    const Scheme first = s.scheme;
    std::vector<std::array<float, 4>> mid(std::size_t(tw) * cr);
    for (int y = 0; y < cr; ++y) {
      for (int j = 0; j < tw; ++j) {
        for (int k = 0; k < 4; ++k) {
          mid[std::size_t(y) * tw + j][k] = sampleRef(first, j, cw, tw, false, [&](int x) {
            // The crop offset is added inside the reader while sampleRef clamps to the crop's
            // width, so edge taps repeat the crop's last column and never see the level pixels
            // beyond it.
            const Ycc& p = level[std::size_t(y + cy) * lw + x + cx];
            const float lanes[4] = {float(kt::lumaOf(p)), float(p.cr), float(p.cb), float(kt::alphaOf(p))};
            return lanes[k];
          });
        }
      }
    }
    const bool rgb = s.out == Second::rgb8;
    std::vector<std::uint8_t> expectedRgb(std::size_t(tw) * tr * 3);
    // The planes start at zero and only the content area is filled in, so the comparison also
    // demands that the kernel leaves the margins at 0.
    std::vector<float> expectedPlanes(std::size_t(iw) * ir * 3, 0.0f);
    // Area passes add a half before truncating and linear ones do not, the same difference as
    // between their one-pixel examples further down.
    const float bias = s.scheme == Scheme::area ? 0.5f : 0.0f;
    for (int i = 0; i < tr; ++i) {
      for (int j = 0; j < tw; ++j) {
        float v[3];
        for (int k = 0; k < 3; ++k) {
          v[k] = sampleRef(s.scheme, i, cr, tr, true, [&](int r) { return mid[std::size_t(r) * tw + j][k]; });
        }
        // Lanes are truncated to integers before the colour conversion, and the chroma is narrowed
        // to 16 bits. Converting in float and rounding at the end would give other values.
        const auto c = rgbRef(kt::truncRef(v[0] + bias), static_cast<std::int16_t>(kt::truncRef(v[1] + bias)),
                              static_cast<std::int16_t>(kt::truncRef(v[2] + bias)));
        for (int ch = 0; ch < 3; ++ch) {
          expectedRgb[(std::size_t(i) * tw + j) * 3 + ch] = static_cast<std::uint8_t>(c[ch] >> 8);
          // The index goes plane, row, column, with the margins added to the last two. Channel 1
          // at i = j = 0 lands at 480 + 3 * 24 + 2 = 554.
          expectedPlanes[std::size_t(ch) * iw * ir + std::size_t(i + my) * iw + j + mx] =
              s.out == Second::face3 ? symmetric(c[ch]) : meanDeviation(c[ch], ch);
        }
      }
    }
    kt::forEachPath([&](const std::string& label, const auto& device) {
      SCOPED_TRACE(label);
      const auto src = kt::image(device, kt::dims(lw, lr, 8), kt::asBytes(level));
      auto crop = src->dims();
      crop.xOffset = cx, crop.yOffset = cy, crop.width = cw, crop.rows = cr;
      const auto tmp = kt::image(device, kt::dims(tw, cr, 16));
      ASSERT_TRUE(kt::run(device,
                          first == Scheme::area ? "process_scaleDownYCC_stage1" : "process_scaleBilinearYCC_stage1",
                          {kt::Arg::in(src, crop), kt::Arg::out(tmp)}, {std::uint32_t(cr), std::uint32_t(tw)}));
      // Returning here ends only the current path's call of the lambda; the remaining paths still
      // run. The planar input below is needed just for the model outputs.
      if (rgb) {
        const auto out = kt::image(device, kt::dims(tw, tr, 3));
        ASSERT_TRUE(
            kt::run(device, s.name, {kt::Arg::in(tmp), kt::Arg::out(out)}, {std::uint32_t(tr), std::uint32_t(tw)}));
        EXPECT_EQ(kt::bytesOf(*out), expectedRgb);
        return;
      }
      auto input = kt::dims(iw, ir, 4);
      input.planes = 3;
      const auto model = kt::image(device, input);
      auto content = input;
      // The view is a copy of the full input with a smaller window, so it keeps the plane count
      // and the row layout of the image it points into.
      content.xOffset = mx, content.yOffset = my, content.width = tw, content.rows = tr;
      ASSERT_TRUE(kt::run(device, s.name, {kt::Arg::in(tmp), kt::Arg::out(model, content)},
                          {std::uint32_t(tr), std::uint32_t(tw)}));
      EXPECT_EQ(kt::asValues<float>(kt::bytesOf(*model)), expectedPlanes);
    });
  }
}

// The worked numbers of the sampling schemes, through the kernels on every
// path: one source row per case, the destination row read back as floats.
TEST(Resample, SchemeWorkedExamplesThroughTheKernels) {
  struct Case {
    const char* what;
    const char* kernel;    // a first pass
    int width, viewWidth;  // the source row, and the width of the view read
    std::vector<float> samples;
    int m;       // destination width
    int column;  // the destination checked
    float expected;
  };
  const std::vector<float> tens = {0, 10, 20, 30, 40, 50, 60, 70, 80};
  // Each row is zero but for one sample of 8, so the output is 8 times the weight of that tap
  // alone, which shows the four cubic weights one at a time.
  const std::vector<float> delta[] = {{8, 0, 0, 0}, {0, 8, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 8}};
  // Where viewWidth is below width, the samples past the view are bait: the 9000 in the fifth
  // column must not leak into the result, as x = 3.5 has to clamp to sample 3 and give 30. The
  // cubic cases at column 3 sit at x = 1.5, so their taps are samples 0 to 3.
  const Case cases[] = {
      {"linear at 2: source 6 alone", "process_scaleBilinearYCC_stage1", 8, 8, tens, 4, 3, 60},
      {"linear at 0.5: mean of 0 and 1", "process_scaleBilinearYCC_stage1", 8, 4, tens, 8, 1, 5},
      {"linear: the last column reads N - 1 only",
       "process_scaleBilinearYCC_stage1",
       5,
       4,
       {0, 10, 20, 30, 9000},
       8,
       7,
       30},
      {"area at 2: mean of 0 and 1", "process_scaleDownMono_stage1", 8, 8, tens, 4, 0, 5},
      {"area at 2: mean of 6 and 7", "process_scaleDownMono_stage1", 8, 8, tens, 4, 3, 65},
      {"area at 2 over YCC", "process_scaleDownYCC_stage1", 8, 8, tens, 4, 3, 65},
      {"area at 3: sources 6 and 7 only", "process_scaleDownMono_stage1", 9, 9, tens, 3, 2, 65},
      {"area at 0.5: source 0", "process_scaleDownMono_stage1", 8, 4, tens, 8, 1, 0},
      {"cubic at f = 0.5, tap p - 1", "process_scaleBicubicMono_stage1", 4, 4, delta[0], 8, 3, 8 * -0.125f},
      {"cubic at f = 0.5, tap p", "process_scaleBicubicMono_stage1", 4, 4, delta[1], 8, 3, 8 * 0.625f},
      {"cubic at f = 0.5, tap p + 1", "process_scaleBicubicMono_stage1", 4, 4, delta[2], 8, 3, 8 * 0.625f},
      {"cubic at f = 0.5, tap p + 2", "process_scaleBicubicMono_stage1", 4, 4, delta[3], 8, 3, 8 * -0.125f},
      {"cubic at f = 0: the sample itself", "process_scaleBicubicMono_stage1", 4, 4, {10, 20, 30, 40}, 8, 2, 20},
      {"cubic at 0", "process_scaleBicubicMono_stage1", 4, 4, {10, 20, 30, 40}, 8, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pixel formats follow from the kernel's name: YCC passes read 8 bytes a pixel and write
    // four floats, the others read one byte and write one float. A new case whose name breaks this
    // pattern would get the wrong image sizes.
    const bool ycc = std::string(c.kernel).find("YCC") != std::string::npos;
    std::vector<std::uint8_t> row;
    if (ycc) {
      // Luma the sample, Cr its negative, Cb a constant, alpha opaque.
      std::vector<Ycc> px;
      // Giving every lane its own value makes swapped lanes visible, and the negated Cr runs the
      // same weights over negative input.
      for (int i = 0; i < c.width; ++i) px.push_back(kt::yccOf(int(c.samples[i]), 65535, -int(c.samples[i]), 7));
      row = kt::asBytes(px);
    } else {
      // Samples are cast to a byte here, so one-byte cases must keep theirs within 0..255.
      for (int i = 0; i < c.width; ++i) row.push_back(static_cast<std::uint8_t>(c.samples[i]));
    }
    kt::forEachPath([&](const std::string& label, const auto& device) {
      SCOPED_TRACE(label);
      const auto in = kt::image(device, kt::dims(c.width, 1, ycc ? 8 : 1), row);
      auto view = in->dims();
      view.width = c.viewWidth;
      const auto out = kt::image(device, kt::dims(c.m, 1, ycc ? 16 : 4));
      ASSERT_TRUE(kt::run(device, c.kernel, {kt::Arg::in(in, view), kt::Arg::out(out)}, {1, std::uint32_t(c.m)}));
      const auto got = kt::asValues<float>(kt::bytesOf(*out));
      if (ycc) {
        EXPECT_EQ((std::array{got[4 * c.column], got[4 * c.column + 1], got[4 * c.column + 2], got[4 * c.column + 3]}),
                  (std::array{c.expected, -c.expected, 7.0f, 65535.0f}));
      } else {
        EXPECT_EQ(got[c.column], c.expected);
      }
    });
  }
}

TEST(Resample, CubicOvershootSaturatesInsteadOfWrapping) {
  // Position 1.5 over rows 0, 255, 255, 255 computes 286.875: stored as 255,
  // not wrapped to 31. Positions 0 and 1 give rows 0 and 1 unchanged.
  const auto mid = kt::asBytes(std::vector<float>{0.0f, 255.0f, 255.0f, 255.0f});
  kt::forEachPath([&](const std::string& label, const auto& device) {
    SCOPED_TRACE(label);
    const auto tmp = kt::image(device, kt::dims(1, 4, 4), mid);
    // The intermediate is written by hand and one column wide, so only the vertical pass is under
    // test; 4 rows onto 8 put row k at position k / 2.
    const auto out = kt::image(device, kt::dims(1, 8, 1));
    ASSERT_TRUE(kt::run(device, "process_scaleBicubicMono_stage2", {kt::Arg::in(tmp), kt::Arg::out(out)}, {8, 1}));
    const auto got = kt::bytesOf(*out);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[2], 255);
    EXPECT_EQ(got[3], 255);
  });
}

// The working-to-RGB and normalisation numbers, through a model-input second
// pass: one intermediate row of (luma, Cr, Cb) pixels, one row of planes out.
TEST(Resample, WorkingToRGBAndNormalisationWorkedExamplesThroughTheKernels) {
  struct Case {
    float luma, cr, cb;
    std::array<std::int32_t, 3> rgb16;  // the 16-bit values the Parts give
  };
  // Luma 1, 2 and 3 show the odd-value step: 1526 >> 10 = 1 is odd and becomes 3, while 2 and 4
  // are even and stay. That is why the outputs do not rise steadily with luma.
  const Case cases[] = {
      {43983, 0, 0, {65535, 65535, 65535}},
      {20000, 0, 0, {29804, 29804, 29804}},
      {1, 0, 0, {3, 3, 3}},
      {2, 0, 0, {2, 2, 2}},
      {3, 0, 0, {4, 4, 4}},
      {13108, 22392, -7547, {65280, 26, 49}},
      {0, 0, 0, {0, 0, 0}},
  };
  const int n = static_cast<int>(std::size(cases));
  std::vector<std::array<float, 4>> mid;
  for (const Case& c : cases) mid.push_back({c.luma, c.cr, c.cb, 65535.0f});
  auto planes = kt::dims(n, 1, 4);
  planes.planes = 3;
  kt::forEachPath([&](const std::string& label, const auto& device) {
    SCOPED_TRACE(label);
    // One row onto one row puts each sample at position 0 with no blending, so the kernels' colour
    // and normalisation steps see exactly these values.
    const auto tmp = kt::image(device, kt::dims(n, 1, 16), kt::asBytes(mid));
    for (const char* kernel : {"process_scaleBilinearFloatHuman_stage2", "process_scaleBilinearFloatFace3_stage2"}) {
      SCOPED_TRACE(kernel);
      const bool human = std::string(kernel).find("Human") != std::string::npos;
      const auto out = kt::image(device, planes);
      ASSERT_TRUE(kt::run(device, kernel, {kt::Arg::in(tmp), kt::Arg::out(out)}, {1, std::uint32_t(n)}));
      const auto got = kt::asValues<float>(kt::bytesOf(*out));
      for (int i = 0; i < n; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
          const std::int32_t c16 = cases[i].rgb16[ch];
          EXPECT_EQ(got[std::size_t(ch) * n + i], human ? meanDeviation(c16, ch) : symmetric(c16))
              << "pixel " << i << " channel " << ch;
        }
      }
      // The normalised ends the Parts give: white is pixel 0, black pixel 6.
      if (human) {
        // Index 0 is red of the white pixel, 2 * n is its blue, since each plane holds n values,
        // and 6 is red of the black one. Reordering the cases would break these fixed indices.
        EXPECT_FLOAT_EQ(got[0], 2.2489083f);
        EXPECT_FLOAT_EQ(got[2 * n], 2.64f);
        EXPECT_FLOAT_EQ(got[6], -2.1179039f);
      } else {
        EXPECT_EQ(got[0], 1.0f);
        EXPECT_FLOAT_EQ(got[6], -0.99607843f);
      }
    }
  });
}

TEST(Resample, AreaSecondPassesRoundNegativeLanesTowardZero) {
  // A constant Cr of -100 down two rows: trunc(-100 + 0.5) = -99 by area,
  // -100 by the linear pass (no rounding).
  const std::vector<std::array<float, 4>> mid(8, {20000.0f, -100.0f, 0.0f, 65535.0f});
  auto planes = kt::dims(4, 1, 4);
  planes.planes = 3;
  kt::forEachPath([&](const std::string& label, const auto& device) {
    SCOPED_TRACE(label);
    const auto tmp = kt::image(device, kt::dims(4, 2, 16), kt::asBytes(mid));
    for (const auto& [kernel, cr] : {std::pair{"process_scaleDownFloatHuman_stage2", -99},
                                     std::pair{"process_scaleBilinearFloatHuman_stage2", -100}}) {
      SCOPED_TRACE(kernel);
      const auto out = kt::image(device, planes);
      ASSERT_TRUE(kt::run(device, kernel, {kt::Arg::in(tmp), kt::Arg::out(out)}, {1, 4}));
      const auto got = kt::asValues<float>(kt::bytesOf(*out));
      // One step of Cr is enough to tell the passes apart: red comes out as 29602 for -99 and as
      // 29600 for -100.
      const auto rgb = rgbRef(20000, cr, 0);
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(got[std::size_t(ch) * 4], meanDeviation(rgb[ch], ch));
    }
  });
}

TEST(Resample, ReferenceSchemesReproduceTheWorkedNumbers) {
  // The reference the tests above compare whole images against.
  auto src = [](int i) { return static_cast<float>(10 * i); };
  // These calls need no kernel, so a failure here points to the reference itself. For the second
  // one the interval is 6 to 9, but the window ends at sample 7, hence the mean of 60 and 70.
  EXPECT_EQ(sampleRef(Scheme::linear, 3, 8, 4, false, src), 60.0f);
  EXPECT_EQ(sampleRef(Scheme::area, 2, 9, 3, false, src), 65.0f);
  EXPECT_EQ(sampleRef(Scheme::area, 1, 4, 8, false, src), 0.0f);
  EXPECT_EQ(sampleRef(Scheme::cubic, 3, 4, 8, false, [](int i) { return i == 1 ? 8.0f : 0.0f; }), 5.0f);
  EXPECT_FLOAT_EQ(symmetric(0), -0.99607843f);
  EXPECT_EQ(symmetric(65535), 1.0f);
  EXPECT_FLOAT_EQ(meanDeviation(0, 0), -2.1179039f);
  EXPECT_FLOAT_EQ(meanDeviation(65535, 2), 2.64f);
  EXPECT_EQ(rgbRef(13108, 22392, -7547), (std::array{65280, 26, 49}));
}

}  // namespace
