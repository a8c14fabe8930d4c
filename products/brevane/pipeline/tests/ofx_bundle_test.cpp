// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Brevane5OFX bundle driven end to end through our OpenFX host with the
// real models, on a portrait photograph.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ofxhost/host.h"
#include "ofxhost/image_io.h"
#include "testsupport/temp_dir.h"

using namespace ofxhost;
namespace fs = std::filesystem;

namespace {

const fs::path kBundle = VT_BREVANE_BUNDLE;
const fs::path kPhoto = VT_BREVANE_PHOTO;

std::vector<unsigned char> pixels(ImageBuffer const& b) {
  std::vector<unsigned char> out;
  for (int y = 0; y < b.height; ++y)
    out.insert(out.end(), b.row(y), b.row(y) + static_cast<std::size_t>(b.width) * b.pixelBytes());
  return out;
}

std::string readFile(fs::path const& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// y counts from the top of the picture; the buffers hold their rows from the
// bottom up.
double luma(ImageBuffer const& b, int x, int top) {
  const int y = b.height - 1 - top;
  return 255.0 * (0.299 * b.sample(x, y, 0) + 0.587 * b.sample(x, y, 1) + 0.114 * b.sample(x, y, 2));
}

// Fine texture of a region: mean distance of the luma from its 3 x 3 mean.
double texture(ImageBuffer const& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      double mean = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) mean += luma(b, x + dx, y + dy);
      sum += std::abs(luma(b, x, y) - mean / 9);
    }
  return sum / ((x1 - x0) * (y1 - y0));
}

struct Region {
  const char* name;
  int x0, y0, x1, y1;
};
// In the 512 x 512 astronaut portrait.
constexpr Region kCheeks[] = {{"left cheek", 180, 130, 205, 155}, {"right cheek", 240, 130, 265, 155}};
// The narrow forehead between hairline and brows, and the chin below the lip.
constexpr Region kForehead{"forehead", 200, 79, 240, 87};
constexpr Region kChin{"chin", 205, 160, 235, 175};
constexpr Region kOutside[] = {{"rocket", 370, 60, 460, 250}, {"wall", 300, 20, 380, 100}};
constexpr Region kEyes[] = {{"left eye", 193, 96, 215, 105}, {"right eye", 236, 99, 256, 107}};

std::shared_ptr<ImageBuffer const> photo() {
  static const auto p = std::make_shared<ImageBuffer const>(readImage(kPhoto));
  return p;
}

std::shared_ptr<ImageBuffer const> pattern(int w, int h) {
  auto b = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, Depth::Byte));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) b->setSample(x, y, c, static_cast<float>((x * 7 + y * 13 + c * 29) % 256) / 255.0f);
  return b;
}

class BrevaneBundle : public testing::Test {
 protected:
  void SetUp() override { setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1); }
  void TearDown() override {
    EXPECT_THAT(problems(), testing::IsEmpty());
    unsetenv("VT_FOLDERS_ROOT");
  }

  ImageBuffer render(Host& host, fs::path const& bundlePath, std::shared_ptr<ImageBuffer const> frame,
                     std::vector<std::pair<std::string, std::string>> const& settings = {}) {
    auto bundle = host.loadBundle(bundlePath);
    auto i = bundle->plugins().front()->createInstance();
    i->setSource(Sequence{0, 0, [frame](int) { return frame; }});
    for (auto const& [name, value] : settings) i->setParam(name, value);
    return i->render(RenderRequest{});
  }

  std::vector<fs::path> logs() {
    std::vector<fs::path> out;
    for (auto const& e : fs::recursive_directory_iterator(root.path()))
      if (e.path().filename().string().rfind("log_", 0) == 0) out.push_back(e.path());
    return out;
  }

  testsupport::TempDir root;
};

TEST_F(BrevaneBundle, SkinInsideTheFaceIsSmoothedWhileEyesAndTheSceneOutsideThePersonKeepItsDetail) {
  Host host;
  const ImageBuffer out = render(host, kBundle, photo());
  ASSERT_EQ(out.width, 512);
  // Share of the fine texture a region keeps.
  const auto kept = [&](Region const& r) {
    return texture(out, r.x0, r.y0, r.x1, r.y1) / texture(*photo(), r.x0, r.y0, r.x1, r.y1);
  };
  for (auto const& r : kCheeks) EXPECT_LT(kept(r), 0.92) << r.name;
  EXPECT_LT(kept(kForehead), 0.9);
  EXPECT_LT(kept(kChin), 0.8);
  for (auto const& r : kOutside) EXPECT_GT(kept(r), 0.97) << r.name;
  for (auto const& r : kEyes) EXPECT_GT(kept(r), 0.96) << r.name;
}

// Two faces of different sizes, one mirrored: each gets its own face mask,
// so both keep their eyes and both have their cheeks smoothed.
TEST_F(BrevaneBundle, EveryFaceOfAFrameIsRetouchedAsAFace) {
  Host host;
  const auto frame = std::make_shared<ImageBuffer const>(readImage(VT_BREVANE_TWO_FACES));
  ASSERT_EQ(frame->width, 1024);
  const ImageBuffer out = render(host, kBundle, frame);
  // The second face: the portrait's regions mirrored, scaled by 400 / 512
  // and moved to (560, 56).
  const auto second = [](Region const& r) {
    const double s = 400.0 / 512.0;
    return Region{r.name, 560 + static_cast<int>((512 - r.x1) * s), 56 + static_cast<int>(r.y0 * s),
                  560 + static_cast<int>((512 - r.x0) * s), 56 + static_cast<int>(r.y1 * s)};
  };
  const auto kept = [&](Region const& r) {
    return texture(out, r.x0, r.y0, r.x1, r.y1) / texture(*frame, r.x0, r.y0, r.x1, r.y1);
  };
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "second face" : "first face");
    for (Region const& r : kEyes) EXPECT_GT(kept(mirrored ? second(r) : r), 0.9) << r.name;
    for (Region const& r : kCheeks) EXPECT_LT(kept(mirrored ? second(r) : r), 0.92) << r.name;
  }
}

TEST_F(BrevaneBundle, RendersAreRepeatableAndIdenticalOnTheCpuAndOnMetal) {
  Host cpu;
  auto bundle = cpu.loadBundle(kBundle);
  auto i = bundle->plugins().front()->createInstance();
  const auto frame = photo();
  i->setSource(Sequence{0, 0, [frame](int) { return frame; }});
  const ImageBuffer first = i->render(RenderRequest{});
  const ImageBuffer second = i->render(RenderRequest{});
  EXPECT_EQ(pixels(first), pixels(second));
  EXPECT_NE(pixels(first), pixels(*frame));

  HostIdentity id;
  id.name = "DaVinciResolve";
  id.metal = true;
  Host gpu(id);
  const ImageBuffer metal = render(gpu, kBundle, frame);
  ASSERT_TRUE(gpu.metalQueue());
  EXPECT_GE(gpu.metalQueue()->commandBuffersCommitted(), 1u);
  EXPECT_EQ(pixels(metal), pixels(first));
}

TEST_F(BrevaneBundle, FramesItCannotRetouchPassThroughUnchanged) {
  // Under 240 rows.
  {
    Host host;
    const auto small = pattern(320, 239);
    EXPECT_EQ(pixels(render(host, kBundle, small)), pixels(*small));
  }
  // A bundle whose stored model differs by one byte loads no model.
  const fs::path copy = root.path() / "Brevane5OFX.ofx.bundle";
  fs::copy(kBundle, copy, fs::copy_options::recursive);
  {
    std::fstream model(copy / "Contents/Resources/Model5.onnx", std::ios::in | std::ios::out | std::ios::binary);
    model.seekg(1000);
    char c = 0;
    model.get(c);
    model.seekp(1000);
    model.put(static_cast<char>(c ^ 0x20));
  }
  Host host;
  EXPECT_EQ(pixels(render(host, copy, photo())), pixels(*photo()));
}

// A model that cannot be used is said once, through the host's message
// suite and in the log, however many frames pass through.
TEST_F(BrevaneBundle, AnUnusableModelIsReportedOnceToTheHostAndInTheLog) {
  const struct {
    const char* name;
    const char* file;
    bool giant;  // a sparse 3 GB file in its place, else one byte changed
    const char* says;
  } cases[] = {
      {"damaged", "Model5.onnx", false, "is damaged or not the one that shipped."},
      {"giant", "Model2.onnx", true, "is too large to be a model."},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = root.path() / c.name / "Brevane5OFX.ofx.bundle";
    fs::create_directories(copy.parent_path());
    fs::copy(kBundle, copy, fs::copy_options::recursive);
    const fs::path model = copy / "Contents/Resources" / c.file;
    if (c.giant) {
      fs::resize_file(model, std::uintmax_t{3} << 30);
    } else {
      std::fstream f(model, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(1000);
      f.put('\x7f');
    }
    Host host;
    auto bundle = host.loadBundle(copy);
    auto i = bundle->plugins().front()->createInstance();
    const auto frame = photo();
    i->setSource(Sequence{0, 2, [frame](int) { return frame; }});
    for (int t = 0; t < 3; ++t) {
      RenderRequest request;
      request.time = t;
      EXPECT_EQ(pixels(i->render(request)), pixels(*frame));
    }
    const auto messages = host.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, "OfxMessageError");
    EXPECT_NE(messages[0].text.find(std::string("\"") + c.file + "\" " + c.says), std::string::npos)
        << messages[0].text;
    EXPECT_NE(messages[0].text.find("pass through unchanged"), std::string::npos) << messages[0].text;
    std::size_t logged = 0;
    for (auto const& log : logs()) {
      std::istringstream lines(readFile(log));
      for (std::string line; std::getline(lines, line);)
        logged += line.rfind("- error: ", 0) == 0 && line.find(c.file) != std::string::npos &&
                  line.find(c.says) != std::string::npos;
    }
    EXPECT_EQ(logged, 1u);
  }
}

TEST_F(BrevaneBundle, TwoInstancesShareOneModelManagerAndOneLog) {
  Host host;
  auto bundle = host.loadBundle(kBundle);
  auto a = bundle->plugins().front()->createInstance();
  auto b = bundle->plugins().front()->createInstance();
  const auto frame = photo();
  a->setSource(Sequence{0, 0, [frame](int) { return frame; }});
  b->setSource(Sequence{0, 0, [frame](int) { return frame; }});
  const ImageBuffer first = a->render(RenderRequest{});
  const ImageBuffer second = b->render(RenderRequest{});
  EXPECT_EQ(pixels(first), pixels(second));
  EXPECT_NE(pixels(first), pixels(*frame));
  ASSERT_EQ(logs().size(), 1u);
  const std::string log = readFile(logs().front());
  EXPECT_EQ(log.find("- start: "), log.rfind("- start: "));
  EXPECT_NE(log.find("- pkey: [offp,fcnm,smth,levl,"), std::string::npos);
}

TEST_F(BrevaneBundle, PreviewAndBeforeAfterViews) {
  Host host;
  const auto frame = photo();
  const ImageBuffer retouched = render(host, kBundle, frame);
  const ImageBuffer white = render(host, kBundle, frame, {{"CODE_8", "White"}});
  const ImageBuffer black = render(host, kBundle, frame, {{"CODE_8", "Black"}});
  EXPECT_NE(pixels(white), pixels(retouched));
  EXPECT_NE(pixels(black), pixels(retouched));
  EXPECT_NE(pixels(white), pixels(black));

  // Split view: part of each row is the source, part the retouched frame.
  const ImageBuffer split = render(host, kBundle, frame, {{"CODE_4", "Split View"}});
  const int y = 140;
  int asSource = 0, asRetouched = 0;
  for (int x = 0; x < 512; ++x) {
    const auto same = [&](ImageBuffer const& other) {
      for (int c = 0; c < 3; ++c)
        if (split.sample(x, y, c) != other.sample(x, y, c)) return false;
      return true;
    };
    const bool differs = !same(retouched) || !same(*frame);
    if (!differs) continue;
    asSource += same(*frame);
    asRetouched += same(retouched);
  }
  EXPECT_GT(asSource, 60);
  EXPECT_GT(asRetouched, 60);
}

}  // namespace
