// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The bilateral grid: the splat against a reference splat, identity cases,
// the chroma pull-back, a grid that does not fit, and the whole chain the
// same for every worker count, vector path and device.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bv_test_support.h"
#include "metal_compare.h"
#include "records.h"

namespace {

using bt::Ycc;
namespace psdk = VT_PSDK_NS;
using Params = psdk::bv::bilateral::GridParams;
using Element = psdk::bv::bilateral::GridElement;

// Grid geometry the pipeline makes: round((n - 1) / 3) + 5, halves up.
int cells(int n) { return (n - 1) / 3 + ((n - 1) % 3 >= 2 ? 1 : 0) + 5; }
// The splat puts column x in cell round(x / 3) + 2, so the five extra cells leave two free ones on
// each side. Width 47 gives 15 + 5 = 20 columns, and its last pixel lands in column 17.
Params paramsFor(int w, int h, std::int32_t strength) { return {cells(w), cells(h), 22, strength, 3.0f, 240.0f}; }

// Picks the bin on the grid's third axis, from 0 to 4095. The nested shifts weigh r by 3/4 and g
// and b by 1/8 each: r 1600 with g and b at 800 gives (1600 + 1200) / 2 = 1400.
int intensityRef(const Ycc& p) {
  const std::int64_t y = bt::lumaOf(p);
  auto ch = [](std::int64_t x) {
    // An odd value gains 2 before the clamp: luma 16000 without chroma gives 23843, then 23845,
    // and 1490 after the last shift. Negative values end at 0.
    std::int64_t v = (x >> 10) + (((x >> 10) & 1) ? 2 : 0);
    return std::clamp<std::int64_t>(v, 0, 65535) >> 4;
  };
  const std::int64_t r = ch(1526 * y + 2092 * p.cr), g = ch(1526 * y - 1066 * p.cr - 516 * p.cb),
                     b = ch(1526 * y + 2644 * p.cb);
  return static_cast<int>((r + ((2 * r + g + b) >> 2)) >> 1);
}

// The splat of the rule, in row order.
std::vector<Element> splatRef(const std::vector<Ycc>& src, int w, int h, const Params& p) {
  std::vector<Element> grid(std::size_t(p.width) * p.height * 22, Element{0, 0, 0, 0});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Ycc& px = src[std::size_t(y) * w + x];
      // Thirds do not fall on a half, so columns 2, 3 and 4 share cell 3, and at most nine pixels
      // meet at one grid position.
      const int cy = int(float(y) / 3.0f + 0.5f) + 2, cx = int(float(x) / 3.0f + 0.5f) + 2;
      // Intensity 4095 reaches bin 17 + 2 = 19, which leaves two of the 22 bins free above it, as
      // bins 0 and 1 are below.
      const int s = int(float(intensityRef(px)) / 240.0f + 0.5f) + 2;
      Element& e = grid[(std::size_t(cy) * p.width + cx) * 22 + s];
      // A factor of 1/16 is exact in floating point and at most nine pixels share an element, so
      // for 16-bit channels the sums are exact in any order. That is what allows a byte comparison
      // with a splat divided among workers.
      e.y += float(bt::lumaOf(px)) * 0.0625f;
      e.cr += float(px.cr) * 0.0625f;
      e.cb += float(px.cb) * 0.0625f;
      e.w += 1.0f;
    }
  }
  return grid;
}

// After each pair of blur passes a holds the current grid, and b takes the first pass of each
// pair. The shared pointers let a caller read the images once the kernel object is gone.
struct Chain {
  std::shared_ptr<psdk::xImage> src, dst, a, b;
};

// Queues the pipeline's order: clear, splat, the three blurs twice each
// (alternating grids), normalise, slice; `steps` cuts it short.
Chain queueChain(const psdk::xDevice& d, psdk::xKernel& k, const std::vector<Ycc>& src, int w, int h, const Params& p,
                 int steps = 10) {
  // A grid row stores its cells side by side with 22 elements each, hence the image width; the
  // element for (cy, cx, s) sits at (cy * width + cx) * 22 + s.
  Chain c{bt::image(d, w, h, src), bt::image<Ycc>(d, w, h), bt::image<Element>(d, 22 * p.width, p.height),
          bt::image<Element>(d, 22 * p.width, p.height)};
  const std::uint32_t flat = 22u * p.width * p.height;
  // The counts are unsigned, so a grid needs more than two rows and columns here; cells() gives at
  // least 5 for any size from 1 up.
  const std::uint32_t gr = std::uint32_t(p.height - 2), gc = std::uint32_t(p.width - 2);
  const auto rec = bt::Arg::bytes(p);
  int n = 0;
  auto step = [&](const std::string& name, std::vector<bt::Arg> args, std::pair<std::uint32_t, std::uint32_t> work) {
    // Skipped steps are counted too, so the chain stops after its first `steps` entries: 2 leaves
    // the clear and the splat, 10 covers these, six blur passes, normalise and slice.
    if (n++ < steps) bt::queue(k, name, args, work);
  };
  step("process_bv_bilateralStep0_bufferZero", {bt::Arg::out(c.a), bt::Arg::out(c.b)}, {flat, 1});
  step("process_bv_bilateralStep1_Downsample", {bt::Arg::in(c.src), bt::Arg::out(c.a), rec}, {h, w});
  for (const char* iter : {"process_bv_bilateralStep2_ConvolutionIter0", "process_bv_bilateralStep2_ConvolutionIter1",
                           "process_bv_bilateralStep2_ConvolutionIter2"}) {
    // Writing to the other grid keeps a pass from overwriting cells it still reads. The second
    // pass goes back, so each blur leaves its result in a, where normalise and slice expect it.
    step(iter, {bt::Arg::in(c.a), bt::Arg::out(c.b), rec}, {gr, gc});
    step(iter, {bt::Arg::in(c.b), bt::Arg::out(c.a), rec}, {gr, gc});
  }
  // Until here the elements hold sums and weights. The slice needs means, so this division has to
  // come before it; it works in place on a, one element per work item.
  step("process_bv_bilateralStep3_Upsample", {bt::Arg::out(c.a)}, {flat, 1});
  step("process_bv_bilateralStep4_Interpolate", {bt::Arg::in(c.src), bt::Arg::out(c.dst), bt::Arg::in(c.a), rec},
       {h, w});
  return c;
}

Chain runChain(const psdk::xDevice& d, const std::vector<Ycc>& src, int w, int h, const Params& p, int steps = 10) {
  auto k = d.createKernel();
  Chain c = queueChain(d, *k, src, w, h, p, steps);
  // ASSERT would need a function returning void, so a failed run is recorded and the chain still
  // goes back to the caller.
  EXPECT_TRUE(k->run());
  return c;
}

// Bit patterns are compared, so 0 and -0 count as different. The size test comes first, or memcmp
// could read past the shorter vector.
bool equalBytes(const std::vector<Element>& a, const std::vector<Element>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Element)) == 0;
}

TEST(BilateralSplat, LosesNoContributionWhateverTheWorkers) {
  const int w = 47, h = 40;
  const auto src = bt::randomPixels(std::size_t(w) * h, 9, -1000, 43983, 20000);
  const Params p = paramsFor(w, h, 100);
  const auto expected = splatRef(src, w, h, p);
  double weight = 0;
  for (const Element& e : expected) weight += e.w;
  // Each pixel adds a weight of 1, so a total of 47 x 40 = 1880 shows that the reference dropped
  // none before the kernels are held to it.
  ASSERT_EQ(weight, double(w) * h);
  bt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
    SCOPED_TRACE(label);
    const Chain c = runChain(d, src, w, h, p, 2);
    EXPECT_TRUE(equalBytes(bt::valuesOf<Element>(*c.a), expected));
  });
}

TEST(BilateralGrid, UniformImagesComeBackWithinOneUnit) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 4);
  const int w = 20, h = 14;
  // With one colour throughout, the filled elements all have the mean of the pixels, so blending
  // at any strength may change no more than rounding does.
  for (const Ycc value : {bt::ycc(30000, 4000, -3000, 0x1234), bt::ycc(0, 0, 0, 0), bt::ycc(43983, -22472, 22479, 7)}) {
    for (const std::int32_t strength : {0, 300, 512, 4095}) {
      SCOPED_TRACE(testing::PrintToString(value) + " strength " + std::to_string(strength));
      const Chain c = runChain(*dev, std::vector<Ycc>(std::size_t(w) * h, value), w, h, paramsFor(w, h, strength));
      for (const Ycc& o : bt::valuesOf<Ycc>(*c.dst)) {
        ASSERT_LE(std::abs(bt::lumaOf(o) - bt::lumaOf(value)), 1);
        ASSERT_LE(std::abs(o.cr - value.cr), 1);
        ASSERT_LE(std::abs(o.cb - value.cb), 1);
        // The top bit of a carries the sign of luma, so the lower 15 bits are what must come back.
        ASSERT_EQ(o.a, value.a & 0x7fff);
      }
    }
  }
}

// The whole chain still runs at strength 0, but its grid must have no influence even on noise,
// where blurred means lie far from the pixels.
TEST(BilateralGrid, StrengthZeroKeepsTheSource) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const int w = 31, h = 9;
  const auto src = bt::randomPixels(std::size_t(w) * h, 10, 0, 43983, 22000);
  const Chain c = runChain(*dev, src, w, h, paramsFor(w, h, 0));
  const auto out = bt::valuesOf<Ycc>(*c.dst);
  for (std::size_t i = 0; i < src.size(); ++i) {
    ASSERT_LE(std::abs(bt::lumaOf(out[i]) - bt::lumaOf(src[i])), 1) << i;
    ASSERT_LE(std::abs(out[i].cr - src[i].cr), 1) << i;
    ASSERT_LE(std::abs(out[i].cb - src[i].cb), 1) << i;
  }
}

// The slice of a grid holding one value everywhere, for one source pixel.
Ycc sliceConstant(const Element& value, const Ycc& px, std::int32_t strength) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // A 1 x 1 source still gets 5 x 5 cells of 22 bins, 550 elements. As they are all equal, the
  // slice reads the same value wherever the pixel falls. No normalise step runs, so `value` must
  // already be a mean.
  const Params p = paramsFor(1, 1, strength);
  const auto grid = bt::image(*dev, 22 * p.width, p.height, std::vector<Element>(22u * p.width * p.height, value));
  const auto src = bt::image(*dev, 1, 1, std::vector<Ycc>{px}), dst = bt::image<Ycc>(*dev, 1, 1);
  EXPECT_TRUE(bt::run(*dev, "process_bv_bilateralStep4_Interpolate",
                      {bt::Arg::in(src), bt::Arg::out(dst), bt::Arg::in(grid), bt::Arg::bytes(p)}, {1, 1}));
  return bt::valuesOf<Ycc>(*dst)[0];
}

TEST(BilateralSlice, BlendsChromaOfTheSameColourAndPullsItBack) {
  const Ycc px = bt::ycc(16000, 4000, -2000, 0x0321);
  // Chroma takes the grid by 1 - (|dCr| + |dCb|) / 1024 of its weight.
  const struct {
    const char* what;
    // Channels are in sixteenths of pixel units, as the splat scales them: 1500 stands for luma
    // 24000 and 275 for Cr 4400.
    Element grid;
    std::int32_t strength;
    double luma, cr, cb;
  } cases[] = {
      // Cr 4400 and Cb -2200, 600 apart: taken by 0.414, then both pulled
      // three quarters of the way back, as they move away from zero.
      {"a little more colourful", {1500, 275, -137.5f, 1}, 4095, 24000, (4000 + 400 * 0.4140625 + 12000) / 4,
       (-2000 - 200 * 0.4140625 - 6000) / 4},
      // Cr 3800 and Cb -1900, 300 apart: taken by 0.707 and kept.
      {"a little less colourful", {1500, 237.5f, -118.75f, 1}, 4095, 24000, 4000 - 200 * 0.70703125,
       -2000 + 100 * 0.70703125},
      // A grey surface of the same brightness: luma smoothed, colour kept.
      {"grey", {1500, 0, 0, 1}, 4095, 24000, 4000, -2000},
      // Strength 512 smooths chroma fully, luma by 512 / 4095.
      {"strength 512", {5000, 250, -125, 1}, 512, (80000.0 * 512 + 16000.0 * 3583) / 4095, 4000, -2000},
  };
  // In the grey case the chroma distance is 4000 + 2000 = 6000, far over 1024, so the grid's share
  // is zero. In the last case grid and pixel chroma agree, so luma alone moves, to about 24002.
  for (const auto& c : cases) {
    const Ycc o = sliceConstant(c.grid, px, c.strength);
    EXPECT_NEAR(bt::lumaOf(o), c.luma, 1) << c.what;
    EXPECT_NEAR(o.cr, c.cr, 1) << c.what;
    EXPECT_NEAR(o.cb, c.cb, 1) << c.what;
    EXPECT_EQ(o.a, 0x0321) << c.what;
  }
}

TEST(BilateralNormalise, DividesByTheWeightAndKeepsEmptyElements) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // The third element has values but no weight and must pass unchanged instead of being divided by
  // zero; the fourth has weight 0.5, so its channels double. The weight itself is kept.
  const std::vector<Element> grid = {{6, -3, 9, 3}, {0, 0, 0, 0}, {5, 5, 5, 0}, {1, 2, 3, 0.5f}};
  const auto image = bt::image(*dev, 2, 2, grid);
  ASSERT_TRUE(bt::run(*dev, "process_bv_bilateralStep3_Upsample", {bt::Arg::out(image)}, {4, 1}));
  const std::vector<Element> expected = {{2, -1, 3, 3}, {0, 0, 0, 0}, {5, 5, 5, 0}, {2, 4, 6, 0.5f}};
  EXPECT_TRUE(equalBytes(bt::valuesOf<Element>(*image), expected));
}

TEST(BilateralGrid, ARecordThatDoesNotFitTheGridTouchesNothingOutside) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const int w = 30, h = 30;
  const auto src = bt::randomPixels(std::size_t(w) * h, 14);
  // Grid images made for a 3 x 3 source, record claiming the full grid.
  Params small = paramsFor(3, 3, 200);
  auto k = dev->createKernel();
  // This call serves to make the images: the kernel is dropped without run(), and the zero-weight
  // check below relies on this chain not having run.
  Chain c = queueChain(*dev, *k, src, w, h, small);
  k.reset();
  k = dev->createKernel();
  const Params big = paramsFor(w, h, 200);
  bt::queue(*k, "process_bv_bilateralStep1_Downsample", {bt::Arg::in(c.src), bt::Arg::out(c.a), bt::Arg::bytes(big)},
            {h, w});
  bt::queue(*k, "process_bv_bilateralStep4_Interpolate",
            {bt::Arg::in(c.src), bt::Arg::out(c.dst), bt::Arg::in(c.a), bt::Arg::bytes(big)}, {h, w});
  ASSERT_TRUE(k->run());
  for (const Element& e : bt::valuesOf<Element>(*c.a)) ASSERT_EQ(e.w, 0.0f);  // nothing splatted
  EXPECT_EQ(bt::valuesOf<Ycc>(*c.dst), src);                                  // the slice copies
  // The fitting grid slices normally within it.
  const Chain fine = runChain(*dev, std::vector<Ycc>(9, bt::ycc(100)), 3, 3, small);
  for (const Ycc& o : bt::valuesOf<Ycc>(*fine.dst)) EXPECT_NEAR(bt::lumaOf(o), 100, 1);
}

TEST(BilateralGrid, SameForEveryWorkerCountPathAndDevice) {
  const int w = 53, h = 37;
  auto src = bt::randomPixels(std::size_t(w) * h, 15, 0, 43983, 15000);
  // Smooth areas with noise, so neighbouring pixels share grid elements.
  for (std::size_t i = 0; i < src.size(); ++i) {
    // Two of every three runs of seven pixels become nearly uniform, with luma from 20000 to
    // 20600; the third stays random. The drawn alpha is kept.
    if ((i / 7) % 3 != 0) src[i] = bt::ycc(20000 + int(i % 13) * 50, 3000 - int(i % 5) * 20, -1000, src[i].a);
  }
  const Params p = paramsFor(w, h, 700);
  const auto ref = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // The limit names no device, so it is set back once the scalar run is done and does not carry
  // over to later runs.
  psdk::kernels::limitSimdLevel(psdk::kernels::SimdLevel::scalar);
  const Chain scalar = runChain(*ref, src, w, h, p);
  psdk::kernels::limitSimdLevel(psdk::kernels::SimdLevel::avx2);
  const auto expected = bt::valuesOf<Ycc>(*scalar.dst);
  // Without this, a chain that just copied its source could pass the comparisons below.
  EXPECT_NE(expected, src);
  bt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
    SCOPED_TRACE(label);
    const Chain c = runChain(d, src, w, h, p);
    EXPECT_EQ(bt::valuesOf<Ycc>(*c.dst), expected);
    EXPECT_TRUE(equalBytes(bt::valuesOf<Element>(*c.a), bt::valuesOf<Element>(*scalar.a)));
  });
  metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
    const Chain c = queueChain(d, k, src, w, h, p);
    // The callback queues and leaves the run to its caller. The scratch grid and the source are
    // returned too, so a differing blur pass or a write to the input also shows.
    return std::vector<std::shared_ptr<psdk::xImage>>{c.dst, c.a, c.b, c.src};
  });
}

}  // namespace
