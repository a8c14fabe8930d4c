// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "filter/mw_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "pluginroot/process_data.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace mw = VT_PLUGINROOT_NS::filter::mw;
using psdk::common::Dimensions;
using VT_PLUGINROOT_NS::filter::ImageDataDesc;

// Renders small 8-bit RGBA frames through the filter runner on an inline CPU device and checks the
// pixels, the returned tables and the rendered() flag. A Frame holds the host bytes and a context
// sized for them; its render() loads the runner and calls RunFilter. The result of one call is
// passed to a later one as the previous result, which is how colour tables come to be shared
// between frames. Further tests call the parameter preparation, the frame index and the table
// export directly. The kernel map is built before a frame is rendered, in the Frame constructor or
// in the test.
Dimensions rgba8(int w, int h) {
  Dimensions d;
  d.width = w;
  d.rows = h;
  d.pixelBytes = 4;
  d.rowBytes = w * 4;
  d.pixelType = psdk::common::kPixelRGBA;
  return d;
}

// A CPU device, a context made for one RGBA 8-bit geometry, and host frames.
struct Frame {
  // destination takes its size from source, so source has to stay declared ahead of it: members
  // are initialised in declaration order, whatever this list says. The destination starts at zero
  // and the source with a varied pattern, so an unwritten frame does not match it.
  explicit Frame(int w, int h) : dims(rgba8(w, h)), source(std::size_t(w) * h * 4), destination(source.size()) {
    psdk::xCPUDevice::buildKernelMap();
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>((i * 37 + i / 7) % 251);
    context = std::make_shared<mw::MWContext>();
    made = context->init(device, dims, dims);
  }
  // withContext also decides whether the source geometry and time are filled in; a destination
  // goes without them. The descriptor just points at bytes, so the vector has to outlive the
  // render and keep its size meanwhile.
  ImageDataDesc desc(std::vector<std::uint8_t>& bytes, bool withContext, std::int64_t time = 0) {
    ImageDataDesc d;
    if (withContext) d.source = ImageDataDesc::Source{dims.width, dims.rows, 0, time};
    d.dims = dims;
    d.data = bytes.data();
    if (withContext) d.context = context;
    d.frameStep = 1;
    return d;
  }
  std::optional<mw::ResultData> render(mw::MWFilterRunner& runner, const mw::FilterParams& p,
                                       const std::optional<mw::ResultData>& previous, bool withContext = true) {
    runner._input.params = p;
    runner._sources = {desc(source, withContext)};
    runner.SetDstImage(desc(destination, false));
    return runner.RunFilter(device, previous);
  }

  std::shared_ptr<psdk::xCPUDevice> device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Dimensions dims;
  std::vector<std::uint8_t> source, destination;
  std::shared_ptr<mw::MWContext> context;
  bool made = false;
};

mw::FilterParams neutral() { return mw::InitialFilterParams(); }

TEST(MWContext, HoldsEveryImageAtFullAndHalfSizeForOddFrames) {
  Frame f(1921, 1081);
  ASSERT_TRUE(f.made);
  EXPECT_TRUE(f.context->buffersReady());
  for (const auto& image : {f.context->_grainY, f.context->_grainTempCb, f.context->_halationImage,
                            f.context->_bloomImage, f.context->_halationInputImage}) {
    EXPECT_EQ(image->dims().width, 960);
    EXPECT_EQ(image->dims().rows, 540);
  }
  EXPECT_EQ(f.context->_workImage->dims().width, 1921);
  // The work image takes 8 bytes a pixel, the scratch image below 16. The lattice has 65 points a
  // side at 12 bytes a point, 3295500 bytes in all.
  EXPECT_EQ(f.context->_workImage->dims().rowBytes, 1921 * 8);
  EXPECT_EQ(f.context->_latticeBuffer->size(), 65u * 65 * 65 * 12);
  EXPECT_EQ(f.context->_images.at("temp_1")->dims().rowBytes, 1921 * 16);
}

TEST(MWContext, IsReadyOnlyWithEveryImageScratchAndBuffer) {
  Frame f(8, 6);
  ASSERT_TRUE(f.made);
  // Empties a member and hands back what it held. Each block below puts that back before the next
  // begins, so a refusal has a single missing part as its cause.
  auto drop = [](auto& member) {
    auto kept = member;
    member.reset();
    return kept;
  };
  {
    auto kept = drop(f.context->_grainTempCr);
    EXPECT_FALSE(f.context->buffersReady()) << "a grain scratch plane";
    f.context->_grainTempCr = kept;
  }
  {
    auto kept = drop(f.context->_destinationImage);
    EXPECT_FALSE(f.context->buffersReady()) << "the destination";
    f.context->_destinationImage = kept;
  }
  {
    auto kept = drop(f.context->_latticeBuffer);
    EXPECT_FALSE(f.context->buffersReady()) << "the lattice";
    f.context->_latticeBuffer = kept;
  }
  f.context->_images.erase("temp_1");
  EXPECT_FALSE(f.context->buffersReady()) << "the scratch image";
  EXPECT_FALSE(mw::MWContext().init(f.device, rgba8(0, 4), rgba8(0, 4)));
}

// Pictures one pixel wide or high render with every stage on; their colours
// come out as the same colours do in a picture of the other orientation.
TEST(MWFilterRunner, RendersPicturesOnePixelWideOrHigh) {
  mw::FilterParams all = neutral();
  all.contrast[1] = 40;
  all.addGrain = 1;
  all.grainLuminance = 60;
  all.addHalation = 1;
  all.halationStrength = 40;
  all.addBloom = 1;
  all.bloomStrength = 40;
  // A side of 1 halves to 0 in whole numbers, so these sizes try the half-size images at their
  // lower limit.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 1}, std::pair{1, 7}, std::pair{1, 2}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Frame f(w, h);
    ASSERT_TRUE(f.made);
    mw::MWFilterRunner runner;
    EXPECT_TRUE(f.render(runner, all, std::nullopt));
    EXPECT_TRUE(runner.rendered());
  }
  // Grain, halation and bloom are not switched on here, because they depend on a pixel's position
  // or neighbours. Contrast and saturation should depend on the pixel alone.
  mw::FilterParams colour = neutral();
  colour.contrast[1] = 40;
  colour.masterSaturation[1] = -50;
  Frame row(7, 1), column(1, 7);
  column.source = row.source;
  mw::MWFilterRunner a, b;
  ASSERT_TRUE(row.render(a, colour, std::nullopt));
  ASSERT_TRUE(column.render(b, colour, std::nullopt));
  // Equality would also hold if both frames had been passed through, so the test asks for
  // rendered() and for a change from the source as well.
  ASSERT_TRUE(a.rendered() && b.rendered());
  EXPECT_EQ(column.destination, row.destination);
  EXPECT_NE(row.destination, row.source);
}

TEST(MWFilterRunner, BorrowsThePreviousTablesOnlyForAnEqualColourKey) {
  Frame f(16, 8);
  mw::MWFilterRunner runner;
  // With no previous result, this frame has to make the tables and the key that later frames are
  // compared with.
  const auto first = f.render(runner, neutral(), std::nullopt);
  ASSERT_TRUE(first && first->colorLut && first->colorKey);
  EXPECT_TRUE(runner.rendered());

  mw::FilterParams grainOnly = neutral();
  grainOnly.addGrain = 1;
  grainOnly.grainLuminance = 60;
  grainOnly.addHalation = 1;
  grainOnly.halationStrength = 40;
  // Grain and halation are not part of the colour key, so the tables are borrowed: the pointers
  // are equal, not merely the contents, and the context holds the same object.
  const auto second = f.render(runner, grainOnly, first);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->colorLut, first->colorLut);
  EXPECT_EQ(f.context->_colorLut, first->colorLut);

  // The unary plus turns each captureless lambda into a plain function pointer; without it the
  // three would have different types and the braced list could not be deduced.
  for (auto change :
       {+[](mw::FilterParams& p) { p.contrast[1] = 50; }, +[](mw::FilterParams& p) { p.lumaColorBalance[1] = 10; },
        +[](mw::FilterParams& p) { p.highlightsSameAsShadows[1] = 1; }}) {
    mw::FilterParams p = neutral();
    change(p);
    // second still carries the tables of first, so a pointer that differs from first's means new
    // tables. Each change starts again from neutral values.
    const auto third = f.render(runner, p, second);
    ASSERT_TRUE(third);
    EXPECT_NE(third->colorLut, first->colorLut);
  }
}

TEST(MWFilterRunner, NeutralFrameComesBackWithinTheRoundTrip) {
  for (auto [w, h] : {std::pair{16, 8}, std::pair{1, 1}, std::pair{7, 3}}) {
    Frame f(w, h);
    ASSERT_TRUE(f.made);
    mw::MWFilterRunner runner;
    ASSERT_TRUE(f.render(runner, neutral(), std::nullopt));
    ASSERT_TRUE(runner.rendered());
    for (std::size_t i = 0; i < f.source.size(); ++i)
      ASSERT_NEAR(f.destination[i], f.source[i], 1) << w << "x" << h << " byte " << i;
  }
}

// A frame that cannot be rendered is copied through, reported unrendered and
// hands back the previous result, not tables of its own.
TEST(MWFilterRunner, UnrenderableFramePassesThroughWithThePreviousResult) {
  Frame f(16, 8);
  mw::MWFilterRunner runner;
  const auto kept = f.render(runner, neutral(), std::nullopt);
  ASSERT_TRUE(kept);

  // Needs other tables than the kept frame, so tables made for this one could not pass for the
  // kept ones.
  mw::FilterParams other = neutral();
  other.contrast[1] = 80;
  struct Case {
    const char* name;
    std::function<void(Frame&)> spoil;
    bool withContext;
  } cases[] = {
      {"no context", [](Frame&) {}, false},
      {"a context of another geometry",
       [](Frame& fr) {
         fr.context = std::make_shared<mw::MWContext>();
         ASSERT_TRUE(fr.context->init(fr.device, rgba8(32, 8), rgba8(32, 8)));
       },
       true},
      {"no scratch image for the blur", [](Frame& fr) { fr.context->_images.erase("temp_1"); }, true},
  };
  for (auto& c : cases) {
    Frame g(16, 8);
    c.spoil(g);
    std::fill(g.destination.begin(), g.destination.end(), 0);
    mw::FilterParams p = other;
    // Halation brings in the blur, the stage that the last case leaves without its scratch image.
    p.addHalation = 1;
    p.halationStrength = 50;
    p.halationSpread = 40;
    const auto got = g.render(runner, p, kept, c.withContext);
    EXPECT_FALSE(runner.rendered()) << c.name;
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->colorLut, kept->colorLut) << c.name;
    EXPECT_EQ(got->colorKey, kept->colorKey) << c.name;
    EXPECT_EQ(g.destination, g.source) << c.name;
  }
  // With no previous result there is none to hand back, so the optional is empty; the pixels are
  // still copied.
  mw::MWFilterRunner fresh;
  Frame h(4, 4);
  EXPECT_FALSE(h.render(fresh, neutral(), std::nullopt, false)) << "nothing before, nothing after";
  EXPECT_EQ(h.destination, h.source);
}

// The pass-through copies the picture row by row: across row strides and row
// orders that differ, with or without a render device, and leaves the
// destination's row padding as it was.
TEST(MWFilterRunner, PassThroughCopiesThePictureAcrossStridesAndRowOrders) {
  constexpr int w = 4, h = 5;
  struct Case {
    const char* name;
    int sourceStride, destinationStride, destinationFlip;
    bool withDevice;
  } cases[] = {
      {"padded destination", 16, 24, 0, true},         {"padded source", 28, 16, 0, true},
      {"destination rows bottom-up", 16, 16, 1, true}, {"strides and row order differ", 20, 32, 1, true},
      {"no render device", 16, 24, 0, false},
  };
  psdk::xCPUDevice::buildKernelMap();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dimensions sd = rgba8(w, h);
    sd.rowBytes = c.sourceStride;
    Dimensions dd = rgba8(w, h);
    dd.rowBytes = c.destinationStride;
    dd.flip = c.destinationFlip;
    dd.totalRows = h;
    // The 0xEE fill shows a copy that runs past the picture's 16 bytes a row: with stride 24,
    // bytes 16 to 23 have to stay 0xEE.
    std::vector<std::uint8_t> source(std::size_t(c.sourceStride) * h),
        destination(std::size_t(c.destinationStride) * h, 0xEE);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>((i * 29 + 3) % 251);
    ImageDataDesc from;
    from.dims = sd;
    from.data = source.data();
    ImageDataDesc to;
    to.dims = dd;
    to.data = destination.data();

    mw::MWFilterRunner runner;
    runner._input.params = neutral();
    runner._sources = {from};
    runner.SetDstImage(to);
    std::shared_ptr<psdk::xCPUDevice> device;
    if (c.withDevice) device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
    // The source has no context, so each case takes the pass-through, and with no previous result
    // the return is empty.
    EXPECT_FALSE(runner.RunFilter(device, std::nullopt));
    EXPECT_FALSE(runner.rendered());
    for (int r = 0; r < h; ++r) {
      // A flipped destination stores picture row 0 last: with 5 rows, row 0 is looked up in stored
      // row 4.
      const int stored = c.destinationFlip ? h - 1 - r : r;
      for (int k = 0; k < c.destinationStride; ++k) {
        const std::uint8_t want = k < w * 4 ? source[std::size_t(r) * c.sourceStride + k] : 0xEE;
        ASSERT_EQ(destination[std::size_t(stored) * c.destinationStride + k], want) << "row " << r << " byte " << k;
      }
    }
  }
}

TEST(MWFilterRunner, CancelledFramePassesThrough) {
  Frame f(8, 4);
  mw::MWFilterRunner runner;
  runner._input.params = neutral();
  runner._sources = {f.desc(f.source, true)};
  runner.SetDstImage(f.desc(f.destination, false));
  // Set before the call, so the frame is cancelled from the outset.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(runner.Filter(f.device, runner._input, std::nullopt, runner._sources, runner._dst, &cancel));
  EXPECT_FALSE(runner.rendered());
  EXPECT_EQ(f.destination, f.source);
}

// The index is time / step scaled by velocity / 100, with the sign of the step dropped: 14 / -2
// gives 7, while a time of -5 stays -5. Time 7 at velocity 50 gives 3.5 and so 3. A step of 0
// gives 0.
TEST(GrainFrameIndex, IsTheFrameAtFullVelocityAndZeroWhereItIsUndefined) {
  struct Case {
    std::int32_t velocity;
    long long time, step;
    std::int64_t want;
  } cases[] = {
      {100, 7, 1, 7},
      {50, 7, 1, 3},
      {100, 14, -2, 7},
      {100, -5, 1, -5},
      {0, 9, 1, 0},
      {100, 9, 0, 0},
      // The quotient rounds to 2^63, which no 64-bit index holds.
      {100, std::numeric_limits<long long>::max(), 1, 0},
      {100, std::numeric_limits<long long>::min(), 1, std::numeric_limits<long long>::min()},
  };
  // The two limits part ways because -2^63 fits a signed 64-bit index and 2^63 does not: the
  // smallest time comes back unchanged, the largest as 0.
  for (const auto& c : cases)
    EXPECT_EQ(mw::grainFrameIndex(c.velocity, c.time, c.step), c.want) << c.velocity << " " << c.time << " " << c.step;
}

TEST(ColourStage, PreparesGrainTypesAndTheLumaColourBalance) {
  mw::MWFilterRunner runner;
  mw::FilterParams p = neutral();
  p.grainType = 3;  // ISO 400
  p.grainIntensity = 100;
  runner._prepareFilterParams(p);
  EXPECT_EQ(p.grainDensity, 2);
  EXPECT_EQ(p.grainLuminance, 30);
  EXPECT_EQ(p.grainChroma, 20);
  for (int t : p.grainTone) EXPECT_EQ(t, 64);
  EXPECT_EQ(p.lumaColorBalance[0], 256);

  mw::FilterParams custom = neutral();
  custom.grainLuminance = 100;
  // Luminance 100 at intensity 200 would come to 200 and is held at 128.
  custom.grainIntensity = 200;
  custom.grainTone[1] = 20;
  // The second midtone follows the first, so it ends at (20 + 128) / 2 = 74 and this -90 has no
  // effect.
  custom.grainTone[2] = -90;
  // Monochrome clears the luma colour balance, so the 5 and 9 set next do not survive.
  custom.monochrome = 1;
  custom.lumaColorBalance = {5, 9};
  runner._prepareFilterParams(custom);
  EXPECT_EQ(custom.grainLuminance, 128);
  EXPECT_EQ(custom.grainTone[2], 74);
  EXPECT_EQ(custom.lumaColorBalance[0], 0);
  EXPECT_EQ(custom.lumaColorBalance[1], 0);
}

TEST(GrainStage, AutomaticScaleAndSoftnessFollowTheGauge) {
  mw::MWFilterRunner runner;
  const std::int32_t scales[4] = {8408, 3901, 2031, 1800};
  for (int g = 0; g < 4; ++g) {
    mw::FilterParams p = neutral();
    p.filmFormat = g;
    p.grainLuminance = 64;
    p.grainDensity = 2;
    // Two results share one 64-bit value: the scale in the low 32 bits, the softness in the high
    // 32. Gauge 1 gives scale 3901 and softness 21.
    const auto packed = runner._calcAutoGrainResolution({}, p);
    EXPECT_EQ(static_cast<std::int32_t>(packed & 0xffffffff), scales[g]);
    if (g == 1) {
      EXPECT_EQ(packed >> 32, 21u);
    }
  }
  mw::FilterParams p = neutral();
  p.grainLuminance = 128;
  p.grainDensity = 10;
  EXPECT_EQ(runner._calcAutoGrainResolution({}, p) >> 32, 400u);
}

// The export bake: the neutral pipeline is the identity lattice (within the
// fixed-point grading, under an 8-bit step); a table object without banks is
// a failure, not a lattice of black.
TEST(ColourStage, ExportBakeIsTheIdentityForNeutralValuesAndFailsWithoutBanks) {
  psdk::xCPUDevice::buildKernelMap();
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  mw::MWFilterRunner runner;
  mw::FilterParams p = neutral();
  p.lutExportSize = 17;
  psdk::func::CubeLut out;
  ASSERT_TRUE(runner.FillMWColorLutImage(device, p, {}, out));
  ASSERT_EQ(out.rows.size(), 17u * 17 * 17);
  // Checks 125 of the 4913 points, every fourth along each axis with both ends. Red runs fastest:
  // r = 4, g = 8, b = 12 is row 4 + 136 + 3468 = 3608 and should hold 0.25, 0.5, 0.75.
  for (int b = 0; b < 17; b += 4)
    for (int g = 0; g < 17; g += 4)
      for (int r = 0; r < 17; r += 4) {
        const auto& row = out.rows[r + 17 * g + 289 * b];
        EXPECT_NEAR(row.x, r / 16.0f, 0.8f / 255);
        EXPECT_NEAR(row.y, g / 16.0f, 0.8f / 255);
        EXPECT_NEAR(row.z, b / 16.0f, 0.8f / 255);
      }

  auto kernel = device->createKernel();
  mw::MWLUT empty;
  psdk::func::CubeLut untouched;
  // Enters below FillMWColorLutImage so that a table object which was never filled can be handed
  // in; the output has to stay without rows.
  EXPECT_FALSE(runner._process_fillMWColorLUTImage(nullptr, kernel.get(), p, empty, {}, &untouched));
  EXPECT_TRUE(untouched.rows.empty());
  EXPECT_FALSE(runner.FillMWColorLutImage(nullptr, p, {}, out));
}

}  // namespace
