// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Mosswick3OFX bundle end to end through our OpenFX host, on the CPU
// path and on the simulated GPU path of a DaVinci host; every picture must be
// byte-identical on both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/video_application.h"
#include "lut/lut_folders.h"
#include "ofxhost/host.h"
#include "testsupport/temp_dir.h"
#include "toolkit/folder_access.h"

namespace {

namespace fs = std::filesystem;
using namespace ofxhost;
using Sets = std::vector<std::pair<std::string, std::string>>;
using Picture = std::function<float(int x, int y, int c)>;

std::shared_ptr<ImageBuffer const> frameOf(int w, int h, Depth d, const Picture& picture) {
  auto f = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, d));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) f->setSample(x, y, c, c == 3 ? 1.0f : picture(x, y, c));
  return f;
}

float pattern(int x, int y, int c) { return static_cast<float>((x * 7 + y * 13 + c * 29) % 256) / 255.0f; }

// Dark grey with a white square in the middle.
Picture highlight(int w, int h, int side) {
  return
      [=](int x, int y, int) { return std::abs(x - w / 2) < side / 2 && std::abs(y - h / 2) < side / 2 ? 1.0f : 0.2f; };
}

// One host (CPU or a GPU DaVinci host) with the bundle and one instance.
struct Session {
  explicit Session(bool metal) {
    HostIdentity id;
    if (metal) {
      id.name = "DaVinciResolve";
      id.metal = true;
    }
    host = std::make_unique<Host>(id);
    bundle = host->loadBundle(VT_MW_BUNDLE);
    instance = bundle->plugins().front()->createInstance();
  }
  ~Session() {
    instance.reset();
    bundle.reset();
  }
  std::unique_ptr<Host> host;
  std::unique_ptr<Bundle> bundle;
  std::unique_ptr<Instance> instance;
};

RenderRequest at(int time) {
  RenderRequest r;
  r.time = time;
  return r;
}

class MosswickBundle : public testing::Test {
 protected:
  void SetUp() override {
    setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1);
    oldHost = VT_NS::CVideoApplication::_host.exchange(3);  // where an OpenFX host keeps its LUT folders
  }
  void TearDown() override {
    metal.reset();
    cpu.reset();
    VT_NS::CVideoApplication::_host = oldHost;
    unsetenv("VT_FOLDERS_ROOT");
  }
  // The sessions start the LUT store: save LUT folders before the first call.
  void start() {
    if (!cpu) cpu = std::make_unique<Session>(false);
    if (!metal) metal = std::make_unique<Session>(true);
  }

  // Renders the frame at `time` on both paths with the parameter values set
  // (and put back afterwards); the two must agree byte for byte.
  ImageBuffer render(std::shared_ptr<ImageBuffer const> frame, const Sets& sets, int time = 0) {
    start();
    std::optional<ImageBuffer> pictures[2];
    int k = 0;
    for (Session* s : {cpu.get(), metal.get()}) {
      s->instance->setSource(Sequence{0, 9, [frame](int) { return frame; }});
      std::vector<std::pair<std::string, std::string>> before;
      for (const auto& [name, value] : sets) {
        before.emplace_back(name, s->instance->paramText(name));
        s->instance->setParam(name, value);
      }
      pictures[k++] = s->instance->render(at(time));
      for (const auto& [name, value] : before) s->instance->setParam(name, value);
    }
    EXPECT_TRUE(pictures[0]->data == pictures[1]->data) << "the CPU and GPU paths differ";
    return *pictures[0];
  }

  // A folder of .cube files under the home, saved as the host's LUT folder.
  fs::path lutFolder(const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path folder = root / "luts";
    fs::create_directories(folder);
    for (const auto& [name, text] : files) std::ofstream(folder / name, std::ios::binary) << text;
    std::ofstream(VT_NS::LUTFolderListPath(), std::ios::binary)
        << "{\"files\":[{\"path\":\"" << folder.string() << "\",\"base\":\"" << VT_NS::ui::CreateFolderBookmark(folder)
        << "\"}]}";
    return folder;
  }

  testsupport::TempDir root;
  int oldHost = 0;
  std::unique_ptr<Session> cpu, metal;
};

const Sets kNoGrain = {{"CODE_49", "0"}};

// Mean |a - b| over the colour samples of the pixels where keep(x, y).
double meanDifference(const ImageBuffer& a, const ImageBuffer& b, std::function<bool(int, int)> keep = {}) {
  double sum = 0;
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (keep && !keep(x, y)) continue;
      for (int c = 0; c < 3; ++c) sum += std::abs(a.sample(x, y, c) - b.sample(x, y, c));
      ++n;
    }
  return n ? sum / (3.0 * n) : 0;
}

// Mean of channel c over the pixels where (x, y) holds.
double meanChannel(const ImageBuffer& p, int c, const std::function<bool(int, int)>& where) {
  double s = 0;
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (where(x, y)) s += p.sample(x, y, c), ++n;
  return n ? s / n : 0;
}

// Pixels of a ring from..to pixels (Chebyshev) from the centre.
std::function<bool(int, int)> ring(int w, int h, int from, int to) {
  return [=](int x, int y) {
    const int d = std::max(std::abs(x - w / 2), std::abs(y - h / 2));
    return d >= from && d < to;
  };
}

TEST_F(MosswickBundle, NeutralPipelineIsTheIdentity) {
  struct Row {
    int w, h;
    Depth depth;
    double tolerance;  // 8-bit: one step; float: the 16-bit picture and its grading
  } rows[] = {
      {64, 48, Depth::Byte, 1.0 / 255},      {64, 48, Depth::Float, 0.8 / 255}, {1921, 1081, Depth::Byte, 1.0 / 255},
      {1921, 1081, Depth::Float, 0.8 / 255}, {1, 1, Depth::Byte, 1.0 / 255},    {1, 1, Depth::Float, 0.8 / 255},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + (r.depth == Depth::Byte ? " 8-bit" : " float"));
    const auto frame = frameOf(r.w, r.h, r.depth, pattern);
    const ImageBuffer out = render(frame, kNoGrain);
    ASSERT_EQ(out.width, r.w);
    double worst = 0;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x)
        for (int c = 0; c < 4; ++c)
          worst = std::max(worst, double(std::abs(out.sample(x, y, c) - frame->sample(x, y, c))));
    EXPECT_LE(worst, r.tolerance + 1e-6);
  }
}

// The input LUT maps (r, g, b) to (1 - r, g, b / 2); a 2-point lattice holds
// that exactly, so the picture is that function of the source. The folder's
// other files are refused one way or another, and the render goes on.
TEST_F(MosswickBundle, InputLutFromTheLutFolderChangesThePicture) {
  std::string lattice = "TITLE \"invert red\"\nLUT_3D_SIZE 2\n";
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r)
        lattice += std::to_string(1 - r) + " " + std::to_string(g) + " " + std::to_string(b * 0.5) + "\n";
  const fs::path folder = lutFolder({
      {"invert.cube", lattice},
      {"corrupt.cube", "LUT_3D_SIZE 2\n0 0 0\nnot a number\n"},
      {"flat.cube", "DOMAIN_MIN 0.5 0 0\nDOMAIN_MAX 0.5 1 1\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n"},
  });
  std::ofstream(folder / "huge.cube") << "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
  fs::resize_file(folder / "huge.cube", (std::uintmax_t{64} << 20) + 1);  // sparse, past the cap
  ASSERT_EQ(mkfifo((folder / "pipe.cube").c_str(), 0600), 0);

  start();
  EXPECT_EQ(cpu->instance->choiceOptions("CODE_9"), (std::vector<std::string>{"None", "invert"}));
  for (Depth depth : {Depth::Byte, Depth::Float}) {
    const auto frame = frameOf(32, 16, depth, pattern);
    const ImageBuffer out = render(frame, {{"CODE_49", "0"}, {"CODE_9", "1"}});
    const double step = depth == Depth::Byte ? 1.5 / 255 : 1.0 / 255;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) {
        EXPECT_NEAR(out.sample(x, y, 0), 1.0f - frame->sample(x, y, 0), step) << x << "," << y;
        EXPECT_NEAR(out.sample(x, y, 1), frame->sample(x, y, 1), step) << x << "," << y;
        EXPECT_NEAR(out.sample(x, y, 2), frame->sample(x, y, 2) * 0.5f, step) << x << "," << y;
      }
  }
}

TEST_F(MosswickBundle, GrainFollowsItsSeedsVelocityFlickerAndGauge) {
  const auto grey = frameOf(96, 64, Depth::Float, [](int, int, int c) { return 0.35f + 0.1f * c; });
  const ImageBuffer clean = render(grey, kNoGrain);
  const ImageBuffer at3 = render(grey, {}, 3);
  EXPECT_GT(meanDifference(at3, clean), 0.002) << "the default look has grain";
  EXPECT_TRUE(render(grey, {}, 3).data == at3.data) << "the same frame gives the same grain";
  EXPECT_GT(meanDifference(render(grey, {}, 4), at3), 0.002) << "grain moves at full velocity";
  const Sets still = {{"CODE_55", "0"}};
  EXPECT_TRUE(render(grey, still, 3).data == render(grey, still, 4).data) << "velocity 0 stands still";

  // Flicker 100 halves the grain of odd frames.
  const Sets flicker = {{"CODE_56", "100"}};
  const double odd = meanDifference(render(grey, flicker, 5), clean);
  const double even = meanDifference(render(grey, flicker, 6), clean);
  EXPECT_LT(odd, 0.75 * even);
  const double plainOdd = meanDifference(render(grey, {{"CODE_56", "0"}}, 5), clean);
  EXPECT_GT(plainOdd, 0.85 * meanDifference(render(grey, {{"CODE_56", "0"}}, 6), clean));

  // The gauge sets the grain scale, which on a full HD frame sets the
  // grain's resolution: 8mm grain is coarser than 70mm grain.
  const auto hd = frameOf(1920, 1080, Depth::Float, [](int, int, int) { return 0.4f; });
  const auto roughness = [](const ImageBuffer& p) {
    double sum = 0;
    for (int y = 500; y < 580; ++y)
      for (int x = 900; x < 1100; ++x) sum += std::abs(p.sample(x + 1, y, 1) - p.sample(x, y, 1));
    return sum;
  };
  const ImageBuffer eight = render(hd, {{"CODE_50", "1"}});
  const ImageBuffer seventy = render(hd, {{"CODE_50", "4"}});
  EXPECT_LT(roughness(eight), 0.8 * roughness(seventy));
}

TEST_F(MosswickBundle, HalationAndBloomBrightenAroundHighlights) {
  const int w = 128, h = 96;
  const auto frame = frameOf(w, h, Depth::Float, highlight(w, h, 24));
  const ImageBuffer plain = render(frame, kNoGrain);
  const auto near = ring(w, h, 14, 20);
  const auto far = [&](int x, int y) { return x < 8 && y < 8; };
  const ImageBuffer halation = render(frame, {{"CODE_49", "0"}, {"CODE_68", "1"}, {"CODE_76", "100"}});
  EXPECT_GT(meanChannel(halation, 0, near), meanChannel(plain, 0, near) + 0.01) << "red glow around the square";
  EXPECT_GT(meanChannel(halation, 0, near) - meanChannel(plain, 0, near),
            meanChannel(halation, 2, near) - meanChannel(plain, 2, near))
      << "halation is red";
  EXPECT_LT(meanDifference(halation, plain, far), 0.5 / 255) << "nothing far from the highlight";

  const ImageBuffer bloom = render(frame, {{"CODE_49", "0"}, {"CODE_79", "1"}, {"CODE_84", "100"}});
  for (int c = 0; c < 3; ++c) EXPECT_GT(meanChannel(bloom, c, near), meanChannel(plain, c, near) + 0.005) << c;
  EXPECT_LT(meanDifference(bloom, plain, far), 0.5 / 255);

  // Strength 0 switches halation off altogether.
  EXPECT_TRUE(render(frame, {{"CODE_49", "0"}, {"CODE_68", "1"}, {"CODE_76", "0"}}).data == plain.data);
}

TEST_F(MosswickBundle, MaskViewShowsTheGlowAlone) {
  const int w = 128, h = 96;
  const auto frame = frameOf(w, h, Depth::Byte, highlight(w, h, 24));
  const ImageBuffer mask =
      render(frame, {{"CODE_68", "1"}, {"CODE_69", "1"}, {"CODE_76", "100"}, {"CODE_79", "1"}, {"CODE_84", "100"}});
  const ImageBuffer shown = render(frame, {{"CODE_68", "1"}, {"CODE_76", "100"}, {"CODE_79", "1"}, {"CODE_84", "100"}});
  EXPECT_GT(meanDifference(mask, shown), 0.05) << "the mask is not the picture";
  const auto corner = [](int x, int y) { return x < 8 && y < 8; };
  EXPECT_GT(meanChannel(mask, 0, ring(w, h, 10, 16)), 0.04) << "glow at the highlight's edge";
  EXPECT_EQ(meanChannel(mask, 0, corner), 0.0) << "black far from it";
  // With Add Halation off, its Show Mask shows nothing: the normal picture.
  const Sets off = {{"CODE_68", "0"}, {"CODE_69", "1"}, {"CODE_49", "0"}};
  EXPECT_TRUE(render(frame, off).data == render(frame, kNoGrain).data);
}

// Two instances render at once, each as it renders alone.
TEST_F(MosswickBundle, TwoInstancesRenderAtOnce) {
  start();
  const auto frame = frameOf(160, 90, Depth::Float, highlight(160, 90, 20));
  const Sets looks[2] = {{}, {{"CODE_49", "0"}, {"CODE_68", "1"}, {"CODE_79", "1"}}};
  std::vector<ImageBuffer> alone[2];
  std::unique_ptr<Instance> instances[2];
  for (int k = 0; k < 2; ++k) {
    instances[k] = cpu->bundle->plugins().front()->createInstance();
    instances[k]->setSource(Sequence{0, 9, [frame](int) { return frame; }});
    for (const auto& [name, value] : looks[k]) instances[k]->setParam(name, value);
    for (int t = 0; t < 6; ++t) alone[k].push_back(instances[k]->render(at(t)));
  }
  std::vector<ImageBuffer> together[2];
  std::thread threads[2];
  for (int k = 0; k < 2; ++k)
    threads[k] = std::thread([&, k] {
      for (int t = 0; t < 6; ++t) together[k].push_back(instances[k]->render(at(t)));
    });
  for (auto& t : threads) t.join();
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(together[k].size(), 6u);
    for (int t = 0; t < 6; ++t) EXPECT_TRUE(together[k][t].data == alone[k][t].data) << k << " frame " << t;
  }
  EXPECT_FALSE(alone[0][0].data == alone[1][0].data);
}

}  // namespace
