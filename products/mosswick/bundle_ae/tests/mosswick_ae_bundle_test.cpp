// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Mosswick3AE bundle through our Adobe host as After Effects, Premiere
// Pro and Media Encoder, against the Mosswick3OFX bundle in our OpenFX host:
// the adapters differ, the film look does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "aehost/host.h"
#include "aehost/pictures.h"
#include "ofxhost/host.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using aehost::App;
using aehost::Frame;
using ofxhost::Depth;
using ofxhost::ImageBuffer;

// The film look's parameters the tests set, by id: the host index and the
// OpenFX name are both found from the id, so only this table follows the
// parameter tree.
enum ParamId : int {
  kSettingsButton = 160,
  kAddGrain = 49,
  kAddHalation = 68,
  kHalationStrength = 76,
  kAddBloom = 79,
  kBloomStrength = 84,
};
using Values = std::vector<std::pair<int, double>>;  // id, value in the control's units

const Values kDefaults = {};
const Values kNoGrain = {{kAddGrain, 0}};
const Values kEverything = {
    {kAddGrain, 1}, {kAddHalation, 1}, {kHalationStrength, 100}, {kAddBloom, 1}, {kBloomStrength, 100}};

constexpr int kLastFrame = 9;  // the Adobe host's clip is 10 frames of time step 1

aehost::Bundle& bundle() {
  static aehost::Bundle b(fs::path(VT_MW_AE_BUNDLE));
  return b;
}

// Host index of the parameter with this id (a group's start, never its end).
int indexOfId(aehost::Host& h, int id) {
  for (std::size_t i = 1; i < h.params().size(); ++i) {
    const PF_ParamDef& p = h.params()[i];
    if (p.uu_id == id && p.param_type != PF_Param_GROUP_END) return static_cast<int>(i);
  }
  return -1;
}

std::string text(double v) {
  const long n = static_cast<long>(v);
  return static_cast<double>(n) == v ? std::to_string(n) : std::to_string(v);
}

// A bright square on a coloured ramp: highlights for halation and bloom,
// every sample different; `k` shifts the picture so that frames differ.
std::shared_ptr<const ImageBuffer> picture(int w, int h, Depth depth, int k = 0) {
  auto p = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, depth));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool square = std::abs(x - w / 2) < w / 6 && std::abs(y - h / 2) < h / 6;
      for (int c = 0; c < 3; ++c)
        p->setSample(x, y, c,
                     square ? 1.0f : static_cast<float>((x * 5 + y * 3 + c * 40 + k * 23) % 200) / 255.0f + 0.05f);
      p->setSample(x, y, 3, 1.0f);
    }
  return p;
}

using Clip = std::function<std::shared_ptr<const ImageBuffer>(int time)>;

struct Rendered {
  ImageBuffer picture;
  std::set<int> fetched;  // frame times the host was asked for
};

class MosswickAdobeBundle : public testing::Test {
 protected:
  void SetUp() override { setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1); }
  void TearDown() override {
    stop();
    ofxBundle.reset();
    ofx.reset();
    unsetenv("VT_FOLDERS_ROOT");
  }

  aehost::Host& start(App app) {
    stop();
    host = std::make_unique<aehost::Host>(bundle(), app);
    EXPECT_EQ(host->globalSetup(), PF_Err_NONE);
    EXPECT_EQ(host->paramsSetup(), PF_Err_NONE);
    EXPECT_EQ(host->sequenceSetup(), PF_Err_NONE);
    return *host;
  }
  void stop() {
    if (!host) return;
    if (host->out.sequence_data) {
      EXPECT_EQ(host->sequenceSetdown(), PF_Err_NONE);
    }
    if (host->out.global_data) {
      EXPECT_EQ(host->globalSetdown(), PF_Err_NONE);
    }
    host.reset();
  }

  // The frame at `time` of a fresh OpenFX instance with the values set.
  Rendered renderOfx(const Clip& clip, const Values& values, int time) {
    if (!ofx) {
      ofx = std::make_unique<ofxhost::Host>(ofxhost::HostIdentity{});
      ofxBundle = ofx->loadBundle(VT_MW_OFX_BUNDLE);
    }
    auto instance = ofxBundle->plugins().front()->createInstance();
    Rendered r;
    std::mutex m;
    instance->setSource(ofxhost::Sequence{0, kLastFrame, [&](int t) {
                                            std::lock_guard lock(m);
                                            r.fetched.insert(t);
                                            return clip(t);
                                          }});
    for (const auto& [id, v] : values) instance->setParam("CODE_" + std::to_string(id), text(v));
    ofxhost::RenderRequest request;
    request.time = time;
    r.picture = instance->render(request);
    return r;
  }

  // The frame at `time` through the Adobe host, with the values set the way
  // the user sets them: the value, then the change and the UI update.
  Rendered renderAe(App app, PF_PixelFormat format, bool upward, const Clip& clip, const Values& values, int time) {
    aehost::Host& h = start(app);
    for (const auto& [id, v] : values) {
      const int index = indexOfId(h, id);
      EXPECT_GT(index, 0) << "no parameter " << id;
      h.setValue(index, v);
      EXPECT_EQ(h.userChanged(index), PF_Err_NONE);
      EXPECT_EQ(h.updateParamsUI(), PF_Err_NONE);
    }
    Rendered r;
    std::map<int, Frame> frames;
    std::mutex m;
    auto frameAt = [&](A_long t) -> Frame* {
      std::lock_guard lock(m);
      r.fetched.insert(static_cast<int>(t));
      auto it = frames.find(static_cast<int>(t));
      if (it == frames.end())
        it = frames.emplace(static_cast<int>(t), aehost::toFrame(*clip(static_cast<int>(t)), format, upward)).first;
      return &it->second;
    };
    const auto source = clip(time);
    Frame out = Frame::make(format, source->width, source->height, upward);
    if (app == App::PremierePro || app == App::MediaEncoder) {
      h.in.current_time = time;
      EXPECT_EQ(h.premiereRender(*frameAt(time), out), PF_Err_NONE);
    } else {
      h.clip = frameAt;
      EXPECT_EQ(h.smartRender(time, out), PF_Err_NONE);
      h.clip = nullptr;
    }
    r.picture = aehost::toPicture(out);
    stop();
    return r;
  }

  testsupport::TempDir root;
  std::unique_ptr<aehost::Host> host;
  std::unique_ptr<ofxhost::Host> ofx;
  std::unique_ptr<ofxhost::Bundle> ofxBundle;
};

void expectSamePixels(const ImageBuffer& ae, const ImageBuffer& ofx) {
  ASSERT_EQ(ae.width, ofx.width);
  ASSERT_EQ(ae.height, ofx.height);
  ASSERT_EQ(ae.depth, ofx.depth);
  int differing = 0;
  for (int y = 0; y < ae.height; ++y)
    for (int x = 0; x < ae.width; ++x)
      for (int c = 0; c < 4; ++c)
        if (ae.sample(x, y, c) != ofx.sample(x, y, c) && differing++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " sample " << c << ": " << ae.sample(x, y, c) << " (Adobe) vs "
                        << ofx.sample(x, y, c) << " (OpenFX)";
  EXPECT_EQ(differing, 0);
}

TEST_F(MosswickAdobeBundle, LoadsInEveryHost) {
  const aehost::Bundle::Info& info = bundle().info;
  EXPECT_EQ(bundle().registrationResult, PF_Err_NONE);
  EXPECT_EQ(info.name, "Mosswick");
  EXPECT_EQ(info.matchName, "VT_MW3V_V1");
  EXPECT_EQ(info.category, "Vantrel");
  EXPECT_EQ(info.entryPoint, "EffectMain");
  EXPECT_EQ(info.kind, PF_Kind_Effect);
  EXPECT_FALSE(info.supportUrl.empty());

  const std::vector<PF_PixelFormat> premiereFormats = {PrPixelFormat_BGRA_4444_8u, PrPixelFormat_BGRA_4444_32f,
                                                       PrPixelFormat_VUYA_4444_8u, PrPixelFormat_VUYA_4444_32f};
  struct Row {
    App app;
    std::vector<PF_PixelFormat> formats;  // what the effect tells the host it renders
    std::string optionsButton;
    bool noCacheOnLoad;
  };
  const Row rows[] = {
      {App::AfterEffects, {}, "About", false},
      {App::PremierePro, premiereFormats, "", true},
      {App::MediaEncoder, premiereFormats, "", true},
  };
  std::size_t count = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(aehost::appName(row.app));
    aehost::Host& h = start(row.app);
    EXPECT_EQ(h.out.my_version, 0x183801u) << "3.0.7, build 1";
    EXPECT_NE(h.out.global_data, nullptr);
    ASSERT_TRUE(h.instanceId().has_value());
    EXPECT_EQ(h.pixelFormats, row.formats);
    EXPECT_EQ(h.optionsButton, row.optionsButton);
    EXPECT_EQ(h.noCacheOnLoad, row.noCacheOnLoad);
    // The same parameters in every host, the "Settings" button first.
    EXPECT_EQ(static_cast<std::size_t>(h.out.num_params), h.params().size());
    if (count == 0) count = h.params().size();
    EXPECT_EQ(h.params().size(), count);
    ASSERT_GT(h.params().size(), 2u);
    EXPECT_EQ(h.params()[1].param_type, PF_Param_BUTTON);
    EXPECT_EQ(h.params()[1].uu_id, kSettingsButton);
    for (const auto& [id, type] : std::vector<std::pair<int, PF_ParamType>>{{kAddGrain, PF_Param_CHECKBOX},
                                                                            {kAddHalation, PF_Param_CHECKBOX},
                                                                            {kHalationStrength, PF_Param_FIX_SLIDER},
                                                                            {kAddBloom, PF_Param_CHECKBOX},
                                                                            {kBloomStrength, PF_Param_FIX_SLIDER}}) {
      const int index = indexOfId(h, id);
      ASSERT_GT(index, 1) << id;
      EXPECT_EQ(h.params()[index].param_type, type) << id;
    }
    EXPECT_EQ(h.updateParamsUI(), PF_Err_NONE);
    stop();
  }
}

TEST_F(MosswickAdobeBundle, RendersTheSamePixelsAsTheOpenFxBundle) {
  struct Row {
    App app;
    PF_PixelFormat format;
    bool upward;  // rows stored bottom up, negative row bytes
  };
  const Row rows[] = {
      {App::AfterEffects, PF_PixelFormat_ARGB32, false},      {App::AfterEffects, PF_PixelFormat_ARGB128, false},
      {App::PremierePro, PrPixelFormat_BGRA_4444_8u, false},  {App::PremierePro, PrPixelFormat_BGRA_4444_8u, true},
      {App::PremierePro, PrPixelFormat_BGRA_4444_32f, false}, {App::PremierePro, PrPixelFormat_BGRA_4444_32f, true},
      {App::MediaEncoder, PrPixelFormat_BGRA_4444_8u, true},  {App::MediaEncoder, PrPixelFormat_BGRA_4444_32f, false},
  };
  struct Look {
    const char* name;
    const Values* values;
    bool visible;  // the look changes the picture beyond rounding
  };
  const Look looks[] = {
      {"defaults", &kDefaults, true}, {"no grain", &kNoGrain, false}, {"grain, halation, bloom", &kEverything, true}};
  const int time = 3;
  for (const Row& row : rows) {
    const Depth depth = Frame::pixelBytes(row.format) == 4 ? Depth::Byte : Depth::Float;
    const auto frame = picture(96, 64, depth);
    const Clip clip = [&](int) { return frame; };
    for (const Look& look : looks) {
      SCOPED_TRACE(std::string(aehost::appName(row.app)) + " " + aehost::formatName(row.format) +
                   (row.upward ? " upward, " : ", ") + look.name);
      const Rendered ofx = renderOfx(clip, *look.values, time);
      const Rendered ae = renderAe(row.app, row.format, row.upward, clip, *look.values, time);
      expectSamePixels(ae.picture, ofx.picture);
      // The look does something: the comparison is not of two copies.
      if (look.visible) {
        EXPECT_FALSE(ofx.picture.data == frame->data);
      }
    }
  }
}

// Premiere's GPU render of the film look on the simulated Metal device gives
// the bytes of its CPU render and of the OpenFX bundle.
TEST_F(MosswickAdobeBundle, GpuRenderEqualsTheCpuRenderAndTheOpenFxBundle) {
  const int w = 96, hgt = 64, rb = w * 16;
  const int time = 3;
  const auto frame = picture(w, hgt, Depth::Float);
  const Clip clip = [&](int) { return frame; };
  struct Look {
    const char* name;
    const Values* values;
  };
  const Look looks[] = {{"defaults", &kDefaults}, {"grain, halation, bloom", &kEverything}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const Rendered ofx = renderOfx(clip, *look.values, time);
    const Rendered cpu = renderAe(App::PremierePro, PrPixelFormat_BGRA_4444_32f, false, clip, *look.values, time);
    expectSamePixels(cpu.picture, ofx.picture);

    aehost::Host& h = start(App::PremierePro);
    for (const auto& [id, v] : *look.values) {
      const int index = indexOfId(h, id);
      ASSERT_GT(index, 0) << "no parameter " << id;
      h.setValue(index, v);
      EXPECT_EQ(h.userChanged(index), PF_Err_NONE);
      EXPECT_EQ(h.updateParamsUI(), PF_Err_NONE);
    }
    h.gpuDeviceIndex = 0;
    ASSERT_EQ(h.gpuEntry(true), suiteError_NoError);
    ASSERT_EQ(h.gpuCreateInstance(), suiteError_NoError);
    const Frame in = aehost::toFrame(*frame, PrPixelFormat_BGRA_4444_32f, false);
    auto gpu = h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, w, hgt, rb, in.storage.data());
    PrGPUFilterRenderParams params{};
    params.inClipTime = time;
    params.inSequenceTime = time;
    params.inRenderTicksPerFrame = 1;
    params.inDownsampleFactorX = 1.0f;
    params.inDownsampleFactorY = 1.0f;
    ASSERT_EQ(h.gpuRender(params, {&gpu}, gpu), suiteError_NoError);
    Frame out = Frame::make(PrPixelFormat_BGRA_4444_32f, w, hgt);
    const auto bytes = h.gpuBytes(gpu);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(rb) * hgt);
    for (int y = 0; y < hgt; ++y) std::memcpy(out.row(y), bytes.data() + static_cast<std::size_t>(y) * rb, rb);
    expectSamePixels(aehost::toPicture(out), cpu.picture);
    EXPECT_FALSE(aehost::toPicture(out).data == frame->data);
    EXPECT_EQ(h.gpuDisposeInstance(), suiteError_NoError);
    EXPECT_EQ(h.gpuEntry(false), suiteError_NoError);
    stop();
  }
}

// The frames the film look reads around the current one for its grain, and
// the picture, are the same in both hosts at the first, a middle and the
// last frame.
TEST_F(MosswickAdobeBundle, GrainWindowIsTheSameInBothHosts) {
  std::map<int, std::shared_ptr<const ImageBuffer>> frames;
  for (int t = 0; t <= kLastFrame; ++t) frames[t] = picture(64, 48, Depth::Float, t);
  const Clip clip = [&](int t) { return frames.at(t); };
  const Values grain = {{kAddGrain, 1}};
  for (const int time : {0, 4, kLastFrame}) {
    SCOPED_TRACE("frame " + std::to_string(time));
    const Rendered ofx = renderOfx(clip, grain, time);
    const Rendered ae = renderAe(App::AfterEffects, PF_PixelFormat_ARGB128, false, clip, grain, time);
    EXPECT_TRUE(ofx.fetched.count(time));
    EXPECT_EQ(ae.fetched, ofx.fetched);
    for (const int t : ae.fetched) EXPECT_LE(std::abs(t - time), 1) << "frame " << t << " is outside t-1..t+1";
    expectSamePixels(ae.picture, ofx.picture);

    // The same frame with the neighbours of another clip: only the window
    // the effect asked for can change the picture.
    const Clip still = [&](int t) { return std::abs(t - time) <= 1 ? frames.at(t) : frames.at(0); };
    expectSamePixels(renderAe(App::AfterEffects, PF_PixelFormat_ARGB128, false, still, grain, time).picture,
                     ae.picture);
  }
}

}  // namespace
