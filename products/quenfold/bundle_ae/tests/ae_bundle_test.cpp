// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Quenfold6AE bundle in our Adobe host: it loads as After Effects,
// Premiere Pro and Media Encoder, and renders a noisy photograph to the same
// pixels as the Quenfold6OFX bundle for the same values and frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "aehost/host.h"
#include "aehost/pictures.h"
#include "ofxhost/host.h"
#include "ofxhost/image_io.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using aehost::App;
using aehost::Frame;
using aehost::Host;
using ofxhost::Depth;
using ofxhost::ImageBuffer;

const fs::path kPortrait = VT_QUENFOLD_PORTRAIT;

aehost::Bundle& bundle() {
  static aehost::Bundle b(VT_QUENFOLD_AE_BUNDLE);
  return b;
}

// Deterministic standard normal samples (Box-Muller over a 64-bit LCG).
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : _state(seed * 2862933555777941757ull + 3037000493ull) {}
  double next() {
    if (_spare) {
      _spare = false;
      return _second;
    }
    const double u1 = (static_cast<double>(step() >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(step() >> 11) / 9007199254740992.0;
    const double r = std::sqrt(-2.0 * std::log(u1));
    _second = r * std::sin(6.283185307179586 * u2);
    _spare = true;
    return r * std::cos(6.283185307179586 * u2);
  }

 private:
  std::uint64_t step() { return _state = _state * 6364136223846793005ull + 1442695040888963407ull; }
  std::uint64_t _state;
  double _second = 0;
  bool _spare = false;
};

// A 256 × 256 part of the photograph (columns 128 on, rows 40 on from the
// bottom), opaque, in `depth`, with noise of sigma 10 (8-bit steps) on each
// colour sample; 8-bit samples are clipped by the picture's own storage.
std::shared_ptr<const ImageBuffer> noisyFrame(Depth depth, std::uint64_t seed) {
  static const ImageBuffer photo = ofxhost::readImage(kPortrait).converted(Depth::Float);
  auto b = std::make_shared<ImageBuffer>(ImageBuffer::make(256, 256, depth));
  Noise n(seed);
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x) {
      for (int c = 0; c < 3; ++c)
        b->setSample(x, y, c, photo.sample(x + 128, y + 40, c) + static_cast<float>(10.0 * n.next() / 255.0));
      b->setSample(x, y, 3, 1.0f);
    }
  return b;
}

Frame frameOf(const ImageBuffer& picture, PF_PixelFormat format) { return aehost::toFrame(picture, format); }

class QuenfoldAdobe : public testing::Test {
 protected:
  void SetUp() override { setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1); }
  void TearDown() override { unsetenv("VT_FOLDERS_ROOT"); }
  testsupport::TempDir root;
};

TEST_F(QuenfoldAdobe, LoadsInEveryHost) {
  const auto& info = bundle().info;
  EXPECT_EQ(bundle().registrationResult, PF_Err_NONE);
  EXPECT_EQ(info.name, "Quenfold");
  EXPECT_EQ(info.matchName, "VT_QF6V_V2");
  EXPECT_EQ(info.category, "Vantrel");
  EXPECT_EQ(info.entryPoint, "EffectMain");
  for (const App app : {App::AfterEffects, App::PremierePro, App::MediaEncoder}) {
    SCOPED_TRACE(aehost::appName(app));
    Host h(bundle(), app);
    ASSERT_EQ(h.globalSetup(), PF_Err_NONE);
    EXPECT_EQ(h.out.my_version, 0x303801u);
    ASSERT_EQ(h.paramsSetup(), PF_Err_NONE);
    // The input layer, the "Settings" button, then the tree with each
    // group's end: the host index of every entry is its id plus one.
    EXPECT_EQ(h.params().size(), 33u);
    EXPECT_EQ(h.indexOf("Mode"), 5);
    EXPECT_EQ(h.indexOf("Temporal"), 25);
    EXPECT_EQ(h.indexOf("White Balance"), 31);
    ASSERT_EQ(h.sequenceSetup(), PF_Err_NONE);
    EXPECT_TRUE(h.instanceId().has_value());
    EXPECT_EQ(h.sequenceSetdown(), PF_Err_NONE);
    EXPECT_EQ(h.globalSetdown(), PF_Err_NONE);
  }
}

TEST_F(QuenfoldAdobe, RendersTheSamePixelsAsTheOpenFxBundle) {
  struct Case {
    const char* name;
    App app;
    bool premiere;  // the Premiere CPU render, else the smart render
    PF_PixelFormat format;
    Depth depth;
    int temporal;  // the "Temporal" value: 0 renders one frame, 50 a window of 3
  };
  const Case cases[] = {
      {"smart render, 1 frame, 8-bit", App::AfterEffects, false, PF_PixelFormat_ARGB32, Depth::Byte, 0},
      {"smart render, 3 frames, 8-bit", App::AfterEffects, false, PF_PixelFormat_ARGB32, Depth::Byte, 50},
      {"smart render, 1 frame, float", App::AfterEffects, false, PF_PixelFormat_ARGB128, Depth::Float, 0},
      {"smart render, 3 frames, float", App::AfterEffects, false, PF_PixelFormat_ARGB128, Depth::Float, 50},
      {"Premiere, 8-bit", App::PremierePro, true, PrPixelFormat_BGRA_4444_8u, Depth::Byte, 0},
      {"Premiere, float", App::PremierePro, true, PrPixelFormat_BGRA_4444_32f, Depth::Float, 0},
  };
  const int kFrames = 3, kAt = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::shared_ptr<const ImageBuffer>> pictures;
    for (int k = 0; k < kFrames; ++k) pictures[k] = noisyFrame(c.depth, 31 + k);

    ImageBuffer expected;
    {
      ofxhost::Host ofx{ofxhost::HostIdentity{}};
      auto b = ofx.loadBundle(VT_QUENFOLD_OFX_BUNDLE);
      auto instance = b->plugins().front()->createInstance();
      instance->setSource(ofxhost::Sequence{0, kFrames - 1, [&](int k) { return pictures.at(k); }});
      instance->setParam("CODE_24", std::to_string(c.temporal));
      ofxhost::RenderRequest r;
      r.time = kAt;
      expected = instance->render(r);
    }
    ASSERT_EQ(expected.width, 256);
    ASSERT_EQ(expected.height, 256);

    std::map<A_long, Frame> frames;
    for (int k = 0; k < kFrames; ++k) frames[k] = frameOf(*pictures[k], c.format);
    Host h(bundle(), c.app);
    ASSERT_EQ(h.globalSetup(), PF_Err_NONE);
    ASSERT_EQ(h.paramsSetup(), PF_Err_NONE);
    ASSERT_EQ(h.sequenceSetup(), PF_Err_NONE);
    h.clip = [&](A_long t) { return frames.count(t) ? &frames[t] : nullptr; };
    h.in.total_time = kFrames;
    h.setValue(h.indexOf("Temporal"), c.temporal);
    Frame out = Frame::make(c.format, 256, 256);
    ASSERT_EQ(c.premiere ? h.premiereRender(frames[kAt], out) : h.smartRender(kAt, out), PF_Err_NONE);
    EXPECT_EQ(h.sequenceSetdown(), PF_Err_NONE);
    EXPECT_EQ(h.globalSetdown(), PF_Err_NONE);
    const ImageBuffer got = aehost::toPicture(out);

    long different = 0, changed = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        for (int s = 0; s < 4; ++s) {
          different += got.sample(x, y, s) != expected.sample(x, y, s);
          changed += expected.sample(x, y, s) != pictures[kAt]->sample(x, y, s);
        }
    EXPECT_EQ(different, 0);
    // The filter did work on the frame, so equal outputs are no copy.
    EXPECT_GT(changed, 256 * 256);
  }
}

}  // namespace
