// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The host presented as a GPU host: the GPU render extension's properties,
// the command queue in the render arguments, clip images as device buffers,
// and the test effect rendering through its Metal path on the host's queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "ofxhost/image_io.h"
#include "ofxhost/render_tool.h"
#include "platform/openfx/ofx_gpu_render.h"
#include "test_frames.h"
#include "testsupport/temp_dir.h"

using namespace ofxhost;
using testing::ElementsAre;
using testing::HasSubstr;
namespace mtl = vtplatform::metal;

namespace {

// Compares an effect's rendering on hosts that offer a Metal queue with its rendering on a host
// that does not. gpuHost builds the identity, and renderWith loads the effect, renders times 0 to
// 2 and returns the pixels with the effect's own reports, whose "path=" word tells which path ran.
// The effect declares Metal when the host's name begins with "DaVinci", so the name given here
// decides the path: "DaVinciResolve" gets the GPU, "com.vantrel.ofxhost" stays on the CPU even
// with a queue on offer. The last test repeats the comparison through the command line tool.
HostIdentity gpuHost(std::string name) {
  HostIdentity id;
  id.name = std::move(name);
  id.metal = true;
  return id;
}

struct Rendered {
  std::vector<ImageBuffer> frames;
  std::vector<std::string> renders;  // the effect's render reports
};

// Parameters are set after the source and before the one renderRange call, so all three frames
// share them. The inner scope ends the instance before the reports are read; these come from the
// host by message id, not from the instance.
Rendered renderWith(Host& host, Depth depth, std::vector<std::pair<std::string, std::string>> const& sets) {
  auto bundle = host.loadBundle(ofxtest::bundlePath("VtTestEffect"));
  Rendered r;
  {
    auto inst = bundle->plugins().front()->createInstance();
    // Frames 0 to 2 of 9 x 5 pixels; the dispatch size checked in the first test depends on these
    // numbers.
    inst->setSource(ofxtest::patternSequence(0, 2, 9, 5, depth));
    for (auto const& [name, text] : sets) inst->setParam(name, text);
    r.frames = inst->renderRange(0, 2);
  }
  r.renders = ofxtest::messageTexts(host, "render");
  return r;
}

TEST(MetalHost, DeclaresTheExtensionAndHandsOverItsQueue) {
  Host host(gpuHost("DaVinciResolve"));
  // An assertion, since the next lines dereference the queue.
  ASSERT_NE(host.metalQueue(), nullptr);
  EXPECT_EQ(host.metalQueue()->device(), host.metalDevice().get());
  EXPECT_EQ(host.properties().getString(kOfxImageEffectPropMetalRenderSupported), "true");

  // What each dispatch the plug-in commits on the host's queue binds, noted
  // as it is committed (the objects themselves belong to the plug-in's code,
  // which goes when its bundle is unloaded).
  struct Seen {
    // Counts every binding, the constant record's included.
    std::size_t slots = 0;
    std::vector<bool> privateBuffers;  // slots 0, 2, 3, 4
    // The width alone is enough because the effect flattens its window into a grid one row high.
    std::uint64_t threads = 0;
  };
  std::vector<Seen> dispatches;
  host.metalQueue()->setCommitObserver([&](mtl::CommandBuffer const& cb) {
    for (auto const& c : cb.commands()) {
      auto const* compute = std::get_if<mtl::ComputeCommand>(&c);
      // Commands of other kinds carry no bindings to look at.
      if (!compute) continue;
      Seen seen{compute->bindings.size(), {}, compute->grid.width};
      // Slot 1 is left out: it holds the record as plain bytes and has no buffer.
      for (std::uint32_t slot : {0u, 2u, 3u, 4u}) {
        auto it = compute->bindings.find(slot);
        // A slot that is missing or has no buffer counts as false, so the check below fails
        // instead of dereferencing null.
        seen.privateBuffers.push_back(it != compute->bindings.end() && it->second.buffer &&
                                      it->second.buffer->storageMode() == mtl::StorageMode::Private);
      }
      dispatches.push_back(seen);
    }
  });
  const auto r = renderWith(host, Depth::Byte, {{"temporal", "on"}});
  // The frames t-1, t and t+1 are clamped to the range 0 to 2: time 0 asks for -1, 0, 1 and gets
  // 0, 0, 1, while time 2 asks for 1, 2, 3 and gets 1, 2, 2.
  EXPECT_THAT(r.renders, ElementsAre(HasSubstr("frames=0,0,1 path=metal"), HasSubstr("frames=0,1,2 path=metal"),
                                     HasSubstr("frames=1,2,2 path=metal")));
  // One dispatch for each of the three frames.
  ASSERT_EQ(dispatches.size(), 3u);
  for (auto const& d : dispatches) {
    // Output, record, three sources: every image is a GPU-only buffer of the host's device.
    EXPECT_EQ(d.slots, 5u);
    EXPECT_THAT(d.privateBuffers, testing::Each(true));
    // One thread for each pixel of the 9 x 5 window, 45 in all.
    EXPECT_EQ(d.threads, 9u * 5u);
  }
}

// The GPU path renders the same bytes as the CPU path, and both follow the
// effect's formula; a plug-in that does not declare Metal stays on the CPU.
TEST(MetalHost, RendersTheSameBytesAsTheCPU) {
  // The last row asks for the host's threads as well; the effect ignores that while Metal
  // rendering is enabled, so its report must still say "path=metal".
  const struct {
    const char* name;
    Depth depth;
    std::vector<std::pair<std::string, std::string>> sets;
  } rows[] = {
      {"8-bit gain and offset on green", Depth::Byte, {{"gain", "1.5"}, {"offset", "10"}, {"channel", "Green"}}},
      {"float temporal mean", Depth::Float, {{"temporal", "on"}, {"gain", "0.5"}}},
      {"threaded stays on the GPU", Depth::Byte, {{"threaded", "on"}}},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    Host cpu(HostIdentity{});
    Host gpu(gpuHost("DaVinciResolve"));
    // Offers Metal like the one above, but under a name for which the effect does not declare it.
    Host declined(gpuHost("com.vantrel.ofxhost"));
    const auto expected = renderWith(cpu, row.depth, row.sets);
    const auto got = renderWith(gpu, row.depth, row.sets);
    const auto onCpu = renderWith(declined, row.depth, row.sets);
    ASSERT_EQ(got.frames.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
      // Exact equality holds for float too, because both paths of the effect end in the same
      // per-pixel function.
      EXPECT_EQ(got.frames[f].data, expected.frames[f].data) << "frame " << f;
      EXPECT_EQ(onCpu.frames[f].data, expected.frames[f].data) << "frame " << f;
    }
    EXPECT_THAT(got.renders, testing::Each(HasSubstr("path=metal")));
    EXPECT_THAT(onCpu.renders, testing::Each(HasSubstr("path=cpu")));
    // The queue exists, yet nothing may have been committed to it.
    EXPECT_EQ(declined.metalQueue()->commandBuffersCommitted(), 0u);
  }
  // Spot check against the formula, written independently of the plug-in.
  Host gpu(gpuHost("DaVinciResolve"));
  const auto r = renderWith(gpu, Depth::Byte, {{"gain", "1.5"}, {"offset", "10"}, {"channel", "Green"}});
  // Choice 2 is Green, so component 1 gets gain and offset while component 0, checked next, must
  // come through unchanged.
  EXPECT_FLOAT_EQ(r.frames[1].sample(4, 3, 1), ofxtest::expectedSample({1}, 4, 3, 1, 1.5, 10, 2, Depth::Byte));
  EXPECT_FLOAT_EQ(r.frames[1].sample(4, 3, 0), ofxtest::expectedSample({1}, 4, 3, 0, 1.5, 10, 2, Depth::Byte));
}

// The effect waits for its command buffer and throws the GPU status when that did not complete;
// the host must pass the status on in its HostError, and the same instance must be able to render
// afterwards.
TEST(MetalHost, AGPUFailureFailsTheRender) {
  Host host(gpuHost("DaVinciResolve"));
  auto bundle = host.loadBundle(ofxtest::bundlePath("VtTestEffect"));
  auto inst = bundle->plugins().front()->createInstance();
  inst->setSource(ofxtest::patternSequence(0, 0, 4, 3, Depth::Byte));
  // Set before the render, as it applies to the next command buffer and not to later ones.
  host.metalQueue()->failNextCommandBuffer("GPU hang");
  try {
    inst->render(RenderRequest{0, {}, {}, {}});
    ADD_FAILURE() << "the render succeeded";
  } catch (HostError const& e) {
    EXPECT_EQ(e.status(), kOfxStatGPURenderFailed);
    EXPECT_THAT(e.what(), HasSubstr("render at time 0 failed"));
  }
  // The next render runs again.
  const ImageBuffer out = inst->render(RenderRequest{0, {}, {}, {}});
  // All parameters are at their defaults, gain 1 and offset 0, so the source's sample is expected
  // back.
  EXPECT_FLOAT_EQ(out.sample(2, 1, 0), ofxtest::expectedSample({0}, 2, 1, 0, 1.0, 0, 0, Depth::Byte));
}

struct ToolRun {
  int status;
  std::string out, err;
};

// Runs the tool inside the test process, with string streams in place of its output and error
// channels.
ToolRun runTool(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = runRenderTool(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(MetalHost, RenderToolRendersThroughTheGPU) {
  testsupport::TempDir dir;
  writeImage(dir / "in.png", *ofxtest::patternFrame(7, 5, Depth::Byte, 0));
  const std::string bundle = ofxtest::bundlePath("VtTestEffect").string();
  const std::vector<std::string> common = {"--bundle", bundle, "--input", (dir / "in.png").string(),
                                           "--set",    "gain=1.25", "--set", "offset=-20"};
  // Copies the common arguments, so the three runs differ just in their output file and the extra
  // flags.
  auto with = [&](std::string const& out, std::vector<std::string> extra) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--output", (dir / out).string()});
    args.insert(args.end(), extra.begin(), extra.end());
    return runTool(args);
  };
  const ToolRun cpu = with("cpu.png", {});
  const ToolRun gpu = with("gpu.png", {"--metal", "--host-name", "DaVinciResolve"});
  // Without a host name the tool presents itself as "com.vantrel.ofxhost", which the effect does
  // not accept for Metal.
  const ToolRun declined = with("declined.png", {"--metal"});
  ASSERT_EQ(cpu.status, 0) << cpu.err;
  ASSERT_EQ(gpu.status, 0) << gpu.err;
  ASSERT_EQ(declined.status, 0) << declined.err;
  EXPECT_THAT(gpu.out, HasSubstr("rendering with Metal on Simulated GPU"));
  EXPECT_THAT(cpu.out, testing::Not(HasSubstr("Metal")));
  // Falling back to the CPU is a notice on the error stream, not a failure: the status above is
  // still 0.
  EXPECT_THAT(declined.err, HasSubstr("does not render with Metal for host 'com.vantrel.ofxhost'; rendering on the CPU"));
  // Compares decoded pixels rather than the bytes of the files.
  EXPECT_EQ(readImage(dir / "gpu.png").data, readImage(dir / "cpu.png").data);
  EXPECT_EQ(readImage(dir / "declined.png").data, readImage(dir / "cpu.png").data);
}

}  // namespace
