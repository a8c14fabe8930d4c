// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// What a context keeps from frame to frame (the baked lattice, cleared grain
// planes, maps written whole) must never show: every frame of a sequence of
// changing settings renders the bytes that a fresh context renders for it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "effect/filter_params.h"
#include "filter/mw_filter.h"
#include "parallelsdk/cpu_device.h"
#include "pluginroot/process_data.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace mw = VT_PLUGINROOT_NS::filter::mw;
using psdk::common::Dimensions;
using VT_PLUGINROOT_NS::filter::ImageDataDesc;

// Renders one picture through a long-lived context and through a newly made one and demands equal
// floats, so anything stale carried over from an earlier frame shows as a difference. A Renderer
// owns a context and feeds each result back as the next frame's previous one; the warm Renderer
// lives through a whole sequence, a cold one for a single frame. Settings start from defaults(),
// and both renderers get the same time, source and LUT list. The picture and the image geometry
// share the size set here.
constexpr int kWidth = 96, kRows = 70;

Dimensions rgbaFloat() {
  Dimensions d;
  d.width = kWidth;
  d.rows = kRows;
  d.pixelBytes = 16;
  d.rowBytes = kWidth * 16;
  d.pixelType = psdk::common::kPixelRGBA;
  return d;
}

// A picture with a bright disc (for halation and bloom) on a ramp.
std::vector<float> picture() {
  std::vector<float> px(std::size_t(kWidth) * kRows * 4);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kWidth; ++x) {
      float* p = &px[(std::size_t(y) * kWidth + x) * 4];
      // A disc of radius 10 around column 60, row 30, near white so that it stands out from the
      // ramp.
      const bool disc = (x - 60) * (x - 60) + (y - 30) * (y - 30) < 100;
      p[0] = disc ? 1.0f : float(x) / kWidth;
      p[1] = disc ? 0.95f : float(y) / kRows;
      p[2] = disc ? 0.9f : float((x * 7 + y * 3) % 64) / 64;
      p[3] = 1.0f;
    }
  return px;
}

// A 2-point 3D input LUT whose corners are the identity moved by `shift`.
std::shared_ptr<const mw::CubeLutList> inputLuts() {
  auto list = std::make_shared<mw::CubeLutList>();
  // The two LUTs share name and size and differ in contents alone, so a kept lattice matched by
  // name or size would be caught: at r = 1, g = 1 red is 0.9 in the first and 0.6 in the second.
  for (const float shift : {0.1f, -0.2f}) {
    mw::CubeLutEntryType entry;
    entry.name = "shift";
    entry.lut.is3D = 1;
    entry.lut.size = 2;
    for (int b = 0; b < 2; ++b)
      for (int g = 0; g < 2; ++g)
        for (int r = 0; r < 2; ++r)
          entry.lut.rows.push_back({float(r) * 0.8f + shift * float(g), float(g), float(b) * 0.9f + 0.05f});
    list->push_back(entry);
  }
  return list;
}

// What outlives a frame sits in context and previous. A new Renderer has an unused context and no
// previous result, which makes it the reference.
struct Renderer {
  explicit Renderer(std::shared_ptr<const psdk::xDevice> d) : device(std::move(d)) {
    context = std::make_shared<mw::MWContext>();
    made = context->init(device, rgbaFloat(), rgbaFloat());
  }
  // Renders `source` at `time` into a fresh destination; the result feeds
  // the next frame.
  std::vector<float> render(const mw::FilterParams& p, const std::vector<float>& source, std::int64_t time,
                            const std::shared_ptr<const mw::CubeLutList>& luts) {
    // Each frame gets its own destination filled with -1, so pixels of an earlier frame cannot
    // stand in for ones this frame did not write.
    std::vector<float> out(source.size(), -1.0f);
    ImageDataDesc in;
    in.source = ImageDataDesc::Source{kWidth, kRows, 0, time};
    in.dims = rgbaFloat();
    // The descriptor's pointer is not const, hence the cast. The frames of a test share this
    // picture, so a render that wrote to it would change the input of later ones.
    in.data = const_cast<float*>(source.data());
    in.context = context;
    in.frameStep = 1;
    ImageDataDesc dst;
    dst.dims = rgbaFloat();
    dst.data = out.data();
    // A new runner for each frame leaves the context and the previous result to carry state
    // onward.
    mw::MWFilterRunner runner;
    runner._input.params = p;
    runner._input.luts = luts;
    runner._sources = {in};
    runner.SetDstImage(dst);
    // Read and replaced in one step; a frame that fails hands back the result it was given.
    previous = runner.RunFilter(device, previous);
    rendered = runner.rendered();
    return out;
  }
  std::shared_ptr<const psdk::xDevice> device;
  std::shared_ptr<mw::MWContext> context;
  std::optional<mw::ResultData> previous;
  bool made = false, rendered = false;
};

using Change = std::function<void(mw::FilterParams&)>;

// The record with the parameter tree's defaults of the grain, halation and
// bloom controls (grain on, 16mm gauge, ISO 400).
mw::FilterParams defaults() {
  VT_PLUGINROOT_NS::mw::MWParamBlock block;
  // Has to come first: the values below are laid over the initialised block, one control id at a
  // time.
  VT_PLUGINROOT_NS::mw::InitParamBlock(block);
  const std::pair<int, std::int32_t> values[] = {{49, 1},  {50, 2},  {51, 10}, {53, 3},  {54, 100}, {55, 100},
                                                 {56, 20}, {57, 20}, {58, 20}, {59, 2},  {76, 50},  {71, 50},
                                                 {75, 50}, {70, 50}, {73, 50}, {74, 100}, {84, 50},  {82, 50},
                                                 {83, 50}, {81, 50}};
  for (const auto& [id, value] : values) VT_PLUGINROOT_NS::mw::MapParamValue(block, id, value);
  return block.params;
}

TEST(MWFilterRunner, KeptStateRendersWhatAFreshContextRenders) {
  psdk::xCPUDevice::buildKernelMap();
  const auto luts = inputLuts();
  const std::vector<float> source = picture();
  // The order matters, as each frame meets what the ones before it left in the context. A repeat
  // may use the kept lattice, the defaults after contrast may not, and grain switched off must not
  // show the old planes.
  const struct {
    const char* name;
    Change change;
  } frames[] = {
      {"defaults", [](mw::FilterParams&) {}},
      {"defaults again", [](mw::FilterParams&) {}},
      {"contrast", [](mw::FilterParams& p) { p.contrast[1] = 60; }},
      {"defaults after contrast", [](mw::FilterParams&) {}},
      {"input LUT 1", [](mw::FilterParams& p) { p.inputLutIndex = 1; }},
      {"input LUT 2, same size", [](mw::FilterParams& p) { p.inputLutIndex = 2; }},
      {"input LUT 2 again", [](mw::FilterParams& p) { p.inputLutIndex = 2; }},
      {"exposure with input LUT 2", [](mw::FilterParams& p) {
         p.inputLutIndex = 2;
         p.exposure = 120;
       }},
      {"no grain", [](mw::FilterParams& p) { p.addGrain = 0; }},
      {"grain at intensity 0", [](mw::FilterParams& p) { p.grainIntensity = 0; }},
      {"grain", [](mw::FilterParams&) {}},
      {"grain off after grain", [](mw::FilterParams& p) { p.addGrain = 0; }},
      {"halation and bloom", [](mw::FilterParams& p) {
         p.addHalation = 1;
         p.addBloom = 1;
       }},
      {"bloom alone, wider", [](mw::FilterParams& p) {
         p.addBloom = 1;
         p.bloomSpread = 80;
       }},
      {"halation mask", [](mw::FilterParams& p) {
         p.addHalation = 1;
         p.halationShowMask = 1;
         p.halationSpread = 70;
       }},
      {"halation and bloom again", [](mw::FilterParams& p) {
         p.addHalation = 1;
         p.addBloom = 1;
       }},
      {"monochrome", [](mw::FilterParams& p) { p.monochrome = 1; }},
  };
  {
    const auto device = std::make_shared<const psdk::xCPUDevice>(psdk::kExecutionAllButOne, 5);
    Renderer warm(device);
    ASSERT_TRUE(warm.made);
    std::int64_t time = 0;
    for (const auto& frame : frames) {
      SCOPED_TRACE(frame.name);
      // Starts from the defaults again, so changes do not add up from frame to frame.
      mw::FilterParams p = defaults();
      frame.change(p);
      // Time moves on with each frame, and the cold render has to use the same value, since grain
      // can depend on it.
      ++time;
      const auto kept = warm.render(p, source, time, luts);
      ASSERT_TRUE(warm.rendered);
      Renderer cold(device);
      ASSERT_TRUE(cold.made);
      const auto fresh = cold.render(p, source, time, luts);
      ASSERT_TRUE(cold.rendered);
      // Exact equality with no tolerance; a NaN in either picture would fail as well.
      EXPECT_EQ(kept, fresh);
    }
  }
}

TEST(MWFilterRunner, AFrameThatFailsLeavesNoBakeBehind) {
  // A frame whose stages cannot be queued after its bake was queued: the
  // bake never runs, and the next frame with those settings bakes again.
  psdk::xCPUDevice::buildKernelMap();
  const auto device = std::make_shared<const psdk::xCPUDevice>(psdk::kExecutionInline);
  const std::vector<float> source = picture();
  Renderer warm(device);
  ASSERT_TRUE(warm.made);
  mw::FilterParams graded = defaults();
  graded.contrast[1] = -40;
  graded.addHalation = 1;
  // Leaves a lattice baked for the defaults in the context, which a later frame could pick up by
  // mistake.
  warm.render(defaults(), source, 1, nullptr);
  ASSERT_TRUE(warm.rendered);
  const auto scratch = warm.context->_images.at("temp_1");
  // Halation needs this image, so the graded frame that follows fails. It is put back before the
  // third frame.
  warm.context->_images.erase("temp_1");
  warm.render(graded, source, 2, nullptr);
  EXPECT_FALSE(warm.rendered);
  warm.context->_images["temp_1"] = scratch;
  // Had the failed frame marked its bake as done, this one would be graded with the lattice of the
  // defaults instead of contrast -40.
  const auto kept = warm.render(graded, source, 3, nullptr);
  ASSERT_TRUE(warm.rendered);
  Renderer cold(device);
  ASSERT_TRUE(cold.made);
  EXPECT_EQ(kept, cold.render(graded, source, 3, nullptr));
}

}  // namespace
