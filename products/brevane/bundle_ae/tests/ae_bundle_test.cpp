// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Brevane5AE bundle driven through our Adobe host with the real models:
// loading in every Adobe host, its sequence identifiers, and the same pixels
// as the Brevane5OFX bundle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

const fs::path kBundle = VT_BREVANE_AE_BUNDLE;
const fs::path kOfxBundle = VT_BREVANE_OFX_BUNDLE;
const fs::path kPhoto = VT_BREVANE_PHOTO;

aehost::Bundle& bundle() {
  static aehost::Bundle b(kBundle);
  return b;
}

std::shared_ptr<const ofxhost::ImageBuffer> photo(ofxhost::Depth depth) {
  const ofxhost::ImageBuffer bytes = ofxhost::readImage(kPhoto);
  if (depth == bytes.depth) return std::make_shared<const ofxhost::ImageBuffer>(bytes);
  auto b = std::make_shared<ofxhost::ImageBuffer>(ofxhost::ImageBuffer::make(bytes.width, bytes.height, depth));
  for (int y = 0; y < bytes.height; ++y)
    for (int x = 0; x < bytes.width; ++x)
      for (int c = 0; c < 4; ++c) b->setSample(x, y, c, bytes.sample(x, y, c));
  return b;
}

// Position of the OpenFX channel c (R, G, B, A) in a host pixel.
int hostChannel(PF_PixelFormat format, int c) {
  const bool argb = format == PF_PixelFormat_ARGB32 || format == PF_PixelFormat_ARGB128;
  return argb ? (c + 1) % 4 : (c == 3 ? 3 : 2 - c);
}

// The OpenFX picture (rows bottom up, RGBA) as a host frame (rows top down).
Frame toFrame(const ofxhost::ImageBuffer& b, PF_PixelFormat format) {
  Frame f = Frame::make(format, b.width, b.height);
  const int sample = b.pixelBytes() / 4;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      for (int c = 0; c < 4; ++c)
        std::memcpy(f.row(y) + (x * 4 + hostChannel(format, c)) * sample,
                    b.row(b.height - 1 - y) + (x * 4 + c) * sample, sample);
  return f;
}

// A host frame's bytes in the OpenFX picture's order.
std::vector<unsigned char> ofxBytes(const Frame& f) {
  const int sample = Frame::pixelBytes(f.format) / 4;
  std::vector<unsigned char> out(static_cast<std::size_t>(f.width) * f.height * 4 * sample);
  std::size_t k = 0;
  for (int y = f.height - 1; y >= 0; --y)
    for (int x = 0; x < f.width; ++x)
      for (int c = 0; c < 4; ++c, k += sample)
        std::memcpy(&out[k], f.row(y) + (x * 4 + hostChannel(f.format, c)) * sample, sample);
  return out;
}

std::vector<unsigned char> pixels(const ofxhost::ImageBuffer& b) {
  std::vector<unsigned char> out;
  for (int y = 0; y < b.height; ++y)
    out.insert(out.end(), b.row(y), b.row(y) + static_cast<std::size_t>(b.width) * b.pixelBytes());
  return out;
}

class BrevaneAdobeBundle : public testing::Test {
 protected:
  void SetUp() override { setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1); }
  void TearDown() override {
    stop();
    unsetenv("VT_FOLDERS_ROOT");
  }
  Host& start(aehost::Bundle& b, App app) {
    host = std::make_unique<Host>(b, app);
    EXPECT_EQ(host->globalSetup(), PF_Err_NONE);
    EXPECT_EQ(host->paramsSetup(), PF_Err_NONE);
    EXPECT_EQ(host->sequenceSetup(), PF_Err_NONE);
    return *host;
  }
  void stop() {
    if (host) {
      if (host->out.sequence_data) host->sequenceSetdown();
      if (host->out.global_data) host->globalSetdown();
    }
    host.reset();
  }
  // One frame through the host's CPU render of its kind.
  Frame render(Host& h, Frame& in) {
    Frame out = Frame::make(in.format, in.width, in.height);
    h.clip = [&in](A_long) { return &in; };
    const PF_Err err = h.app() == App::AfterEffects ? h.smartRender(0, out) : h.premiereRender(in, out);
    EXPECT_EQ(err, PF_Err_NONE);
    return out;
  }

  testsupport::TempDir root;
  std::unique_ptr<Host> host;
};

TEST_F(BrevaneAdobeBundle, LoadsInEveryAdobeHostAndItsModelsRetouchTheFace) {
  EXPECT_EQ(bundle().registrationResult, PF_Err_NONE);
  EXPECT_EQ(bundle().info.name, "Brevane");
  EXPECT_EQ(bundle().info.matchName, "VT_BV5V_V2");
  EXPECT_EQ(bundle().info.category, "Vantrel");
  EXPECT_EQ(bundle().info.entryPoint, "EffectMain");
  const auto picture = photo(ofxhost::Depth::Byte);
  struct Case {
    App app;
    PF_PixelFormat format;
  };
  for (const Case& c :
       {Case{App::AfterEffects, PF_PixelFormat_ARGB32}, Case{App::PremierePro, PrPixelFormat_BGRA_4444_8u},
        Case{App::MediaEncoder, PrPixelFormat_BGRA_4444_32f}}) {
    SCOPED_TRACE(aehost::appName(c.app));
    Host& h = start(bundle(), c.app);
    EXPECT_EQ(h.out.my_version, 0x283801);
    ASSERT_GT(h.params().size(), 2u);
    Frame in = toFrame(c.format == PrPixelFormat_BGRA_4444_32f ? *photo(ofxhost::Depth::Float) : *picture, c.format);
    const Frame out = render(h, in);
    // The models found in the bundle's own resources: the portrait is retouched.
    EXPECT_NE(out.storage, in.storage);
    stop();
  }
}

TEST_F(BrevaneAdobeBundle, SequenceSetUpsKeepOrTakeInstanceIdentifiers) {
  Host& h = start(bundle(), App::AfterEffects);
  const std::optional<std::uint64_t> first = h.instanceId();
  ASSERT_TRUE(first);
  EXPECT_GE(*first, 1u);
  EXPECT_EQ(h.out.flat_sdata_size, 8);

  // The flattened record is the 8-byte identifier.
  const std::vector<unsigned char> flat = h.flatten();
  ASSERT_EQ(flat.size(), 8u);
  std::uint64_t stored = 0;
  std::memcpy(&stored, flat.data(), 8);
  EXPECT_EQ(stored, *first);

  // A re-set-up with restored data keeps it; without data it takes the next one.
  EXPECT_EQ(h.sequenceResetup(flat), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), first);
  EXPECT_EQ(h.sequenceResetup(std::nullopt), PF_Err_NONE);
  ASSERT_TRUE(h.instanceId());
  EXPECT_EQ(*h.instanceId(), *first + 1);

  // A new set-up takes the next one again, and a restore of the first keeps it.
  EXPECT_EQ(h.sequenceSetdown(), PF_Err_NONE);
  EXPECT_EQ(h.sequenceSetup(), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), *first + 2);
  EXPECT_EQ(h.sequenceResetup(flat), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), first);

  // The restored instance still renders.
  const auto picture = photo(ofxhost::Depth::Byte);
  Frame in = toFrame(*picture, PF_PixelFormat_ARGB32);
  EXPECT_NE(render(h, in).storage, in.storage);
}

// A restored record too short to hold an instance number (a damaged project)
// is no record: the re-set-up gives the sequence a new one, and the smart
// render never reads past the host's handle.
TEST_F(BrevaneAdobeBundle, ARestoredRecordShorterThanAnInstanceNumberIsReplaced) {
  Host& h = start(bundle(), App::AfterEffects);
  const std::optional<std::uint64_t> first = h.instanceId();
  ASSERT_TRUE(first);
  for (const std::size_t size : {1u, 4u, 7u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(h.sequenceResetup(std::vector<unsigned char>(size, 0xAB)), PF_Err_NONE);
    EXPECT_EQ(h.out.flat_sdata_size, 8);
    EXPECT_EQ(h.flatten().size(), 8u);
    ASSERT_TRUE(h.instanceId());
    EXPECT_GT(*h.instanceId(), *first);
  }
  const auto picture = photo(ofxhost::Depth::Byte);
  Frame in = toFrame(*picture, PF_PixelFormat_ARGB32);
  EXPECT_NE(render(h, in).storage, in.storage);
}

// Premiere Pro's GPU render on the simulated Metal device: the bundle has the
// GPU entry, and it retouches the portrait as the CPU render does.
TEST_F(BrevaneAdobeBundle, PremiereGpuRenderEqualsItsCpuRender) {
  ASSERT_TRUE(bundle().gpuFilterEntry);
  const auto picture = photo(ofxhost::Depth::Float);
  Host& h = start(bundle(), App::PremierePro);
  Frame in = toFrame(*picture, PrPixelFormat_BGRA_4444_32f);
  const Frame cpu = render(h, in);
  ASSERT_NE(cpu.storage, in.storage);

  const int w = picture->width, rows = picture->height, rb = w * 16;
  const Frame upward = aehost::toFrame(*picture, PrPixelFormat_BGRA_4444_32f, false);
  h.gpuDeviceIndex = 0;
  ASSERT_EQ(h.gpuEntry(true), suiteError_NoError);
  ASSERT_EQ(h.gpuCreateInstance(), suiteError_NoError);
  auto gpu = h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, w, rows, rb, upward.storage.data());
  PrGPUFilterRenderParams params{};
  params.inRenderTicksPerFrame = 1;
  params.inDownsampleFactorX = 1.0f;
  params.inDownsampleFactorY = 1.0f;
  ASSERT_EQ(h.gpuRender(params, {&gpu}, gpu), suiteError_NoError);
  const auto bytes = h.gpuBytes(gpu);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(rb) * rows);
  Frame out = Frame::make(PrPixelFormat_BGRA_4444_32f, w, rows);
  for (int y = 0; y < rows; ++y) std::memcpy(out.row(y), bytes.data() + static_cast<std::size_t>(y) * rb, rb);
  EXPECT_TRUE(pixels(aehost::toPicture(out)) == pixels(aehost::toPicture(cpu)));
  EXPECT_EQ(h.gpuDisposeInstance(), suiteError_NoError);
  EXPECT_EQ(h.gpuEntry(false), suiteError_NoError);
}

// Whether a render of the frame ran a model, that is missed a detection cache.
bool rendersWithACacheMiss(Host& h, Frame& in) {
  Frame out = Frame::make(in.format, in.width, in.height);
  h.clip = [&in](A_long) { return &in; };
  testing::internal::CaptureStdout();
  EXPECT_EQ(h.smartRender(0, out), PF_Err_NONE);
  return testing::internal::GetCapturedStdout().find("Cache Miss") != std::string::npos;
}

// The detection caches' warm-up on the steady clock.
constexpr std::chrono::seconds kCacheWarmUp{5};

// Fills the detection caches with the frame's results: a cache stores
// nothing until it has warmed up since its first use.
void fillCaches(Host& h, Frame& in) {
  EXPECT_TRUE(rendersWithACacheMiss(h, in));
  std::this_thread::sleep_for(kCacheWarmUp + std::chrono::milliseconds(200));
  EXPECT_TRUE(rendersWithACacheMiss(h, in));
  EXPECT_FALSE(rendersWithACacheMiss(h, in));
}

TEST_F(BrevaneAdobeBundle, ASetUpStartsFromEmptyCachesAndARestoreKeepsThem) {
  Host& h = start(bundle(), App::AfterEffects);
  Frame in = toFrame(*photo(ofxhost::Depth::Byte), PF_PixelFormat_ARGB32);
  fillCaches(h, in);
  const std::vector<unsigned char> flat = h.flatten();

  // A re-set-up with its data resets nothing.
  EXPECT_EQ(h.sequenceResetup(flat), PF_Err_NONE);
  EXPECT_FALSE(rendersWithACacheMiss(h, in));

  // A set-up empties the caches of every instance.
  EXPECT_EQ(h.sequenceSetdown(), PF_Err_NONE);
  EXPECT_EQ(h.sequenceSetup(), PF_Err_NONE);
  EXPECT_EQ(h.sequenceResetup(flat), PF_Err_NONE);
  fillCaches(h, in);

  // So does a re-set-up without data.
  EXPECT_EQ(h.sequenceResetup(std::nullopt), PF_Err_NONE);
  EXPECT_TRUE(rendersWithACacheMiss(h, in));
}

TEST_F(BrevaneAdobeBundle, RendersTheSamePixelsAsTheOpenFxBundle) {
  struct Case {
    App app;
    PF_PixelFormat format;
    ofxhost::Depth depth;
  };
  for (const Case& c : {Case{App::AfterEffects, PF_PixelFormat_ARGB32, ofxhost::Depth::Byte},
                        Case{App::AfterEffects, PF_PixelFormat_ARGB128, ofxhost::Depth::Float},
                        Case{App::PremierePro, PrPixelFormat_BGRA_4444_8u, ofxhost::Depth::Byte},
                        Case{App::PremierePro, PrPixelFormat_BGRA_4444_32f, ofxhost::Depth::Float}}) {
    SCOPED_TRACE(testing::Message() << aehost::appName(c.app) << " format " << c.format);
    const auto picture = photo(c.depth);
    ofxhost::ImageBuffer ofxOut;
    {
      ofxhost::Host ofx;
      auto b = ofx.loadBundle(kOfxBundle);
      auto instance = b->plugins().front()->createInstance();
      instance->setSource(ofxhost::Sequence{0, 0, [&](int) { return picture; }});
      ofxOut = instance->render(ofxhost::RenderRequest{});
    }
    ASSERT_NE(pixels(ofxOut), pixels(*picture));

    Host& h = start(bundle(), c.app);
    Frame in = toFrame(*picture, c.format);
    const Frame out = render(h, in);
    EXPECT_TRUE(ofxBytes(out) == pixels(ofxOut));
    stop();
  }
}

TEST_F(BrevaneAdobeBundle, ABundleWithAChangedModelBytePassesFramesThrough) {
  const fs::path copy = root.path() / "Brevane5AE.plugin";
  fs::copy(kBundle, copy, fs::copy_options::recursive);
  {
    std::fstream model(copy / "Contents/Resources/Model3.onnx", std::ios::in | std::ios::out | std::ios::binary);
    model.seekg(1000);
    char c = 0;
    model.get(c);
    model.seekp(1000);
    model.put(static_cast<char>(c ^ 0x20));
  }
  static aehost::Bundle changed(copy);
  const auto picture = photo(ofxhost::Depth::Byte);
  for (const auto& [app, format] :
       {std::pair{App::AfterEffects, PF_PixelFormat_ARGB32}, std::pair{App::PremierePro, PrPixelFormat_BGRA_4444_8u}}) {
    SCOPED_TRACE(aehost::appName(app));
    Host& h = start(changed, app);
    Frame in = toFrame(*picture, format);
    // Said on the first render after start-up, in the message the host
    // shows after the command, and not again.
    for (int frame = 0; frame < 3; ++frame) {
      h.out.out_flags &= ~PF_OutFlag_DISPLAY_ERROR_MESSAGE;
      h.out.return_msg[0] = '\0';
      EXPECT_TRUE(render(h, in).storage == in.storage);
      const std::string message = h.out.return_msg;
      EXPECT_EQ((h.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0, frame == 0) << frame;
      if (frame == 0)
        EXPECT_NE(message.find("\"Model3.onnx\" is damaged"), std::string::npos) << message;
      else
        EXPECT_EQ(message, "") << frame;
    }
    stop();
  }
}

}  // namespace
