// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Brevane5OFX bundle driven end to end through our OpenFX host with the
// real models, on a portrait photograph.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// The most a region's luma darkens from one picture to the other.
double darkening(ImageBuffer const& before, ImageBuffer const& after, Region const& r) {
  double most = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) most = std::max(most, luma(before, x, y) - luma(after, x, y));
  return most;
}
// In the 512 x 512 astronaut portrait.
constexpr Region kCheeks[] = {{"left cheek", 180, 130, 205, 155}, {"right cheek", 240, 130, 265, 155}};
// The narrow forehead between hairline and brows, and the chin below the lip.
constexpr Region kForehead{"forehead", 200, 79, 240, 87};
constexpr Region kChin{"chin", 205, 160, 235, 175};
constexpr Region kOutside[] = {{"rocket", 370, 60, 460, 250}, {"wall", 300, 20, 380, 100}};
// The wall just beside the jaw and the hair.
constexpr Region kBeside[] = {{"beside the left jaw", 140, 140, 176, 200},
                              {"beside the right jaw", 272, 140, 300, 200},
                              {"beside the hair", 300, 20, 330, 140}};
constexpr Region kEyes[] = {{"left eye", 193, 96, 215, 105}, {"right eye", 236, 99, 256, 107}};
// The suit, its badge and the held helmet.
constexpr Region kClothes[] = {{"suit", 290, 280, 350, 330},
                               {"sleeve", 40, 300, 110, 400},
                               {"badge", 140, 355, 200, 410},
                               {"helmet", 300, 390, 470, 500}};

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

TEST_F(BrevaneBundle, SkinIsSmoothedWhileEyesClothesTheHelmetAndTheSceneKeepTheirDetail) {
  Host host;
  const ImageBuffer out = render(host, kBundle, photo());
  ASSERT_EQ(out.width, 512);
  // Share of the fine texture a region keeps.
  const auto kept = [&](Region const& r) {
    return texture(out, r.x0, r.y0, r.x1, r.y1) / texture(*photo(), r.x0, r.y0, r.x1, r.y1);
  };
  // Cheek skin keeps at most 0.85 of its fine texture (about 0.80 and 0.82).
  // The left cheek's region also takes in the face's outline against the
  // wall (its columns 180 to 184, a third of the region's texture), which
  // the masks keep, so the region as a whole keeps about 0.856; with every
  // mask weight at 0 it would keep 0.838, as the outline is then smoothed
  // too, while the skin inside the outline keeps about 0.80 either way: the
  // finest level's detail passes unchanged wherever the masks are.
  constexpr struct {
    Region region;
    double most;
  } kCheekBounds[] = {{kCheeks[0], 0.87}, {{"left cheek inside the outline", 185, 130, 205, 155}, 0.85},
                      {kCheeks[1], 0.85}};
  for (auto const& [r, most] : kCheekBounds) EXPECT_LT(kept(r), most) << r.name;
  EXPECT_LT(kept(kForehead), 0.9);
  EXPECT_LT(kept(kChin), 0.8);
  for (auto const& r : kOutside) EXPECT_GT(kept(r), 0.97) << r.name;
  for (auto const& r : kClothes) EXPECT_GT(kept(r), 0.97) << r.name;
  for (auto const& r : kEyes) EXPECT_GT(kept(r), 0.96) << r.name;

  // The retouch reaches no farther than the masks' blurred edges: the wall
  // away from the person keeps every value within a level; beside the jaw
  // and the hair, where the person mask's blur leaves part of the weight,
  // the coarse levels' smoothing (which pulls dark hair and collar into the
  // bright wall) darkens it a little.
  const auto largestChange = [&](Region const& r) {
    double most = 0;
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x)
        for (int c = 0; c < 3; ++c) {
          const int row = out.height - 1 - y;  // rows from the bottom
          most = std::max(most, 255.0 * std::abs(out.sample(x, row, c) - photo()->sample(x, row, c)));
        }
    return most;
  };
  for (Region const& r : {Region{"left wall", 0, 0, 140, 250}, Region{"right wall", 330, 0, 512, 250}})
    EXPECT_LT(largestChange(r), 1.5) << r.name;  // 8-bit values: at most one level
  for (Region const& r : kBeside) EXPECT_LT(darkening(*photo(), out, r), 16.0) << r.name;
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

TEST_F(BrevaneBundle, PhotographsWithoutPeopleStayAsTheyAre) {
  // The cup and the cat are a person to the segmentation network, and of
  // skin's colour; no face is found in either.
  for (const char* name : {"brick.png", "horse.png", "coffee.png", "chelsea.png"}) {
    Host host;
    const auto picture = std::make_shared<ImageBuffer const>(readImage(fs::path(VT_SKIMAGE_DATA) / name));
    const ImageBuffer out = render(host, kBundle, picture);
    ASSERT_EQ(out.width, picture->width) << name;
    float most = 0.0f;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(out.sample(x, y, c) - picture->sample(x, y, c)));
    EXPECT_LE(most * 255.0f, 2.01f) << name;
  }
}

TEST_F(BrevaneBundle, HairMaskProtectsTheHairAndStrengthReachesTheSkin) {
  Host host;
  // Largest and mean luma change of a region between two renders.
  const auto change = [](ImageBuffer const& a, ImageBuffer const& b, Region const& r) {
    double most = 0, sum = 0;
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        const double d = std::abs(luma(a, x, y) - luma(b, x, y));
        most = std::max(most, d);
        sum += d;
      }
    return std::pair{most, sum / ((r.x1 - r.x0) * (r.y1 - r.y0))};
  };
  constexpr Region kHair{"hair beside the right temple", 268, 60, 290, 120};
  const ImageBuffer open = render(host, kBundle, photo(), {{"CODE_16", "0"}});
  const ImageBuffer kept = render(host, kBundle, photo(), {{"CODE_16", "100"}});
  EXPECT_GT(change(open, kept, kHair).first, 10.0);
  EXPECT_GT(change(open, kept, kHair).second, 2.0);
  for (auto const& r : kClothes) EXPECT_LT(change(open, kept, r).first, 1.0) << r.name;
  // Strength scales only the thresholds of the edge-guided smoothing of the
  // coarse levels, which the finer levels' blur of the coarse result then
  // softens: it reaches the skin, by a few levels.
  const ImageBuffer weak = render(host, kBundle, photo(), {{"CODE_25", "0"}});
  const ImageBuffer strong = render(host, kBundle, photo(), {{"CODE_25", "100"}});
  for (auto const& r : kCheeks) {
    EXPECT_GE(change(weak, strong, r).first, 1.0) << r.name;
    EXPECT_LT(change(weak, strong, r).first, 8.0) << r.name;
  }
}

namespace {

// The portrait scaled up to n x n (bilinear).
ImageBuffer enlarged(int n) {
  ImageBuffer b = ImageBuffer::make(n, n, Depth::Byte);
  ImageBuffer const& p = *photo();
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double sx = (x + 0.5) * 512.0 / n - 0.5, sy = (y + 0.5) * 512.0 / n - 0.5;
      const int ix = std::clamp(static_cast<int>(std::floor(sx)), 0, 510);
      const int iy = std::clamp(static_cast<int>(std::floor(sy)), 0, 510);
      const double fx = std::clamp(sx - ix, 0.0, 1.0), fy = std::clamp(sy - iy, 0.0, 1.0);
      for (int c = 0; c < 3; ++c)
        b.setSample(x, y, c,
                    static_cast<float>((1 - fy) * ((1 - fx) * p.sample(ix, iy, c) + fx * p.sample(ix + 1, iy, c)) +
                                       fy * ((1 - fx) * p.sample(ix, iy + 1, c) + fx * p.sample(ix + 1, iy + 1, c))));
      b.setSample(x, y, 3, 1.0f);
    }
  return b;
}

// The size x size square of b from column x0 averaged down to n x n (area
// weights along each axis).
ImageBuffer averaged(ImageBuffer const& b, int x0, int size, int n) {
  ImageBuffer out = ImageBuffer::make(n, n, Depth::Byte);
  const double scale = static_cast<double>(size) / n;
  std::vector<std::vector<std::pair<int, double>>> weights(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = i * scale, e = (i + 1) * scale;
    for (int k = static_cast<int>(std::floor(a)); k < std::min(size, static_cast<int>(std::ceil(e))); ++k)
      weights[static_cast<std::size_t>(i)].emplace_back(k, std::min<double>(e, k + 1) - std::max<double>(a, k));
  }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0, area = 0;
        for (auto [sy, wy] : weights[static_cast<std::size_t>(y)])
          for (auto [sx, wx] : weights[static_cast<std::size_t>(x)])
            sum += wy * wx * b.sample(x0 + sx, sy, c), area += wy * wx;
        out.setSample(x, y, c, static_cast<float>(sum / area));
      }
  return out;
}

// A w x h grey frame with the h x h square in its middle.
std::shared_ptr<ImageBuffer const> framed(ImageBuffer const& square, int w) {
  const int h = square.height, x0 = (w - h) / 2;
  auto b = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, Depth::Byte));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        b->setSample(x, y, c, x >= x0 && x < x0 + h ? square.sample(x - x0, y, c) : (c == 3 ? 1.0f : 0.5f));
  return b;
}

}  // namespace

TEST_F(BrevaneBundle, TheSameFramingGetsTheSameRetouchAtEveryResolution) {
  Host host;
  constexpr Region kHair{"hair", 160, 20, 290, 70};
  std::vector<Region> regions(std::begin(kCheeks), std::end(kCheeks));
  regions.insert(regions.end(), std::begin(kEyes), std::end(kEyes));
  regions.insert(regions.end(), std::begin(kClothes), std::end(kClothes));
  regions.push_back(kHair);
  // One picture at every size: the portrait enlarged to 2160 x 2160, and
  // averaged down from it to 1080 and 512 rows; each retouched frame is
  // measured averaged down to 512 x 512.
  const ImageBuffer square = enlarged(2160);
  std::vector<std::vector<double>> kept;
  for (auto [w, h] : {std::pair{512, 512}, {1920, 1080}, {3840, 2160}}) {
    const auto frame = framed(h == 2160 ? square : averaged(square, 0, 2160, h), w);
    const int x0 = (w - h) / 2;
    const ImageBuffer in = averaged(*frame, x0, h, 512), out = averaged(render(host, kBundle, frame), x0, h, 512);
    auto& k = kept.emplace_back();
    for (auto const& r : regions)
      k.push_back(texture(out, r.x0, r.y0, r.x1, r.y1) / texture(in, r.x0, r.y0, r.x1, r.y1));
  }
  for (std::size_t i = 0; i < regions.size(); ++i) {
    EXPECT_NEAR(kept[1][i], kept[0][i], 0.05) << regions[i].name << " at 1920 x 1080";
    EXPECT_NEAR(kept[2][i], kept[0][i], 0.05) << regions[i].name << " at 3840 x 2160";
  }
  for (int size = 0; size < 3; ++size)
    for (int cheek = 0; cheek < 2; ++cheek) EXPECT_LT(kept[size][cheek], 0.85) << "cheek " << cheek << ", size " << size;
}

// The portrait, its mirror image and a half-size copy side by side (1280 x
// 512): the copy's face is about 27 px high at the face model, and its person
// too small for the segmentation; all three are retouched as faces.
TEST_F(BrevaneBundle, ThePortraitItsMirrorImageAndAHalfSizeCopyAreAllRetouched) {
  Host host;
  auto frame = std::make_shared<ImageBuffer>(ImageBuffer::make(1280, 512, Depth::Byte));
  ImageBuffer const& p = *photo();
  const ImageBuffer half = averaged(p, 0, 512, 256);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1280; ++x)
      for (int c = 0; c < 4; ++c) {
        float v = c == 3 ? 1.0f : 0.5f;
        if (x < 512)
          v = p.sample(x, y, c);
        else if (x < 1024)
          v = p.sample(1023 - x, y, c);
        else if (y >= 128 && y < 384)  // rows count from the bottom in both
          v = half.sample(x - 1024, y - 128, c);
        frame->setSample(x, y, c, v);
      }
  const ImageBuffer out = render(host, kBundle, frame);
  const auto kept = [&](Region const& r) {
    return texture(out, r.x0, r.y0, r.x1, r.y1) / texture(*frame, r.x0, r.y0, r.x1, r.y1);
  };
  const auto mirrored = [](Region const& r) { return Region{r.name, 1024 - r.x1, r.y0, 1024 - r.x0, r.y1}; };
  const auto halved = [](Region const& r) {
    return Region{r.name, 1024 + r.x0 / 2, 128 + r.y0 / 2, 1024 + r.x1 / 2, 128 + r.y1 / 2};
  };
  // Every face keeps its eyes and has its cheeks smoothed; the small face's
  // cheeks less (about 0.88 to 0.91 against 0.84 to 0.87), by the level
  // plan, not the masks. One plan serves the whole frame: its start level
  // and portrait size follow the largest face. The finest level's detail
  // passes unchanged and the next levels are pulled toward the coarser
  // result, so a face of half the size, whose texture lies a level finer,
  // keeps more of it.
  for (Region const& r : kEyes) {
    EXPECT_GT(kept(r), 0.96) << r.name;
    EXPECT_GT(kept(mirrored(r)), 0.96) << r.name << " mirrored";
    EXPECT_GT(kept(halved(r)), 0.94) << r.name << " at half size";
  }
  for (Region const& r : kCheeks) {
    EXPECT_LT(kept(r), 0.88) << r.name;
    EXPECT_LT(kept(mirrored(r)), 0.88) << r.name << " mirrored";
    EXPECT_LT(kept(halved(r)), 0.94) << r.name << " at half size";
  }
  // The levels are the largest face's, not each face's: the large
  // portrait's retouch averaged down to the small face's size keeps far less
  // of its cheeks' texture than the small face itself.
  const ImageBuffer largeAtHalfSize = averaged(out, 0, 512, 256);
  for (Region const& r : kCheeks) {
    const Region h{r.name, r.x0 / 2, r.y0 / 2, r.x1 / 2, r.y1 / 2};
    const double keptAtHalfSize =
        texture(largeAtHalfSize, h.x0, h.y0, h.x1, h.y1) / texture(half, h.x0, h.y0, h.x1, h.y1);
    EXPECT_LT(keptAtHalfSize, kept(halved(r)) - 0.15) << r.name;
  }
  // The masks treat the small face as they treat the large ones: the small
  // face's lead over the large faces' cheeks is no wider with the masks
  // (Face Mask, Face Features, Skin, Hair and People Mask at their defaults)
  // than without them.
  const ImageBuffer unmasked = render(
      host, kBundle, frame, {{"CODE_13", "0"}, {"CODE_14", "0"}, {"CODE_15", "0"}, {"CODE_16", "0"}, {"CODE_17", "0"}});
  const auto lead = [&](ImageBuffer const& b) {
    const auto k = [&](Region const& r) {
      return texture(b, r.x0, r.y0, r.x1, r.y1) / texture(*frame, r.x0, r.y0, r.x1, r.y1);
    };
    double large = 0, small = 0;
    for (Region const& r : kCheeks) large += (k(r) + k(mirrored(r))) / 4, small += k(halved(r)) / 2;
    return small - large;
  };
  EXPECT_LT(lead(out), lead(unmasked) + 0.02);
}

namespace {

// A 1920 x 1080 mid-grey frame.
std::shared_ptr<ImageBuffer> hdFrame() {
  auto b = std::make_shared<ImageBuffer>(ImageBuffer::make(1920, 1080, Depth::Byte));
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x)
      for (int c = 0; c < 4; ++c) b->setSample(x, y, c, c == 3 ? 1.0f : 0.5f);
  return b;
}

// A copy of the portrait at n x n pixels (mirrored or not) placed with its
// top-left corner at (x0, top); rows count from the top here.
struct Copy {
  int n, x0, top;
  bool mirrored;
  Region at(Region const& r) const {
    const double s = n / 512.0;
    const int a = mirrored ? 512 - r.x1 : r.x0, b = mirrored ? 512 - r.x0 : r.x1;
    return Region{r.name, x0 + static_cast<int>(a * s), top + static_cast<int>(r.y0 * s),
                  x0 + static_cast<int>(b * s), top + static_cast<int>(r.y1 * s)};
  }
};

void paste(ImageBuffer& frame, Copy const& c) {
  const ImageBuffer copy = c.n == 512 ? *photo() : averaged(*photo(), 0, 512, c.n);
  for (int y = 0; y < c.n; ++y)
    for (int x = 0; x < c.n; ++x)
      for (int k = 0; k < 4; ++k)
        frame.setSample(c.x0 + x, frame.height - 1 - (c.top + y), k,
                        copy.sample(c.mirrored ? c.n - 1 - x : x, c.n - 1 - y, k));
}

}  // namespace

// The start level follows the largest face: the portrait's face (about 150
// px) is retouched alike alone at 512 x 512, unscaled in an HD frame, and
// there beside copies of it at 0.8 (mirrored) and 0.7 of its size.
TEST_F(BrevaneBundle, AFaceIsRetouchedAlikeAloneAndBesideSmallerFacesInAnHdFrame) {
  Host host;
  const auto cheeks = [](ImageBuffer const& in, ImageBuffer const& out, Copy const& c) {
    double sum = 0;
    for (Region const& r : kCheeks) {
      const Region m = c.at(r);
      sum += texture(out, m.x0, m.y0, m.x1, m.y1) / texture(in, m.x0, m.y0, m.x1, m.y1) / 2;
    }
    return sum;
  };
  const Copy alone{512, 0, 0, false};
  const double kept = cheeks(*photo(), render(host, kBundle, photo()), alone);

  const Copy unscaled{512, 704, 284, false};
  const auto single = hdFrame();
  paste(*single, unscaled);
  const ImageBuffer singleOut = render(host, kBundle, single);
  EXPECT_NEAR(cheeks(*single, singleOut, unscaled), kept, 0.05) << "unscaled in HD";
  // Nor does the wall beside the face darken more.
  for (Region const& r : kBeside) EXPECT_LT(darkening(*single, singleOut, unscaled.at(r)), 16.0) << r.name;

  const Copy copies[] = {{512, 100, 284, false}, {410, 800, 330, true}, {358, 1400, 360, false}};
  const auto three = hdFrame();
  for (Copy const& c : copies) paste(*three, c);
  const ImageBuffer out = render(host, kBundle, three);
  double least = 1, most = 0;
  for (Copy const& c : copies) {
    SCOPED_TRACE(testing::Message() << "the copy of " << c.n << " px");
    least = std::min(least, cheeks(*three, out, c));
    most = std::max(most, cheeks(*three, out, c));
    EXPECT_LT(cheeks(*three, out, c), 0.93);
    for (Region const& r : kEyes) {
      const Region m = c.at(r);
      EXPECT_GT(texture(out, m.x0, m.y0, m.x1, m.y1) / texture(*three, m.x0, m.y0, m.x1, m.y1), 0.9) << r.name;
    }
  }
  EXPECT_LT(most - least, 0.05);
}

// The 0.7 copy (a face of about 80 px) moved down the HD frame in steps of
// 10 px, one period of the face model's finest anchor grid: it is retouched
// at every step, beside the larger copies and alone.
TEST_F(BrevaneBundle, ASmallFaceIsRetouchedAtEveryPositionBesideLargerFacesAndAlone) {
  Host host;
  const Copy others[] = {{512, 100, 284, false}, {410, 800, 330, true}};
  for (int dy = 0; dy < 80; dy += 10) {
    const Copy small{358, 1400, 360 + dy, false};
    for (const bool beside : {true, false}) {
      SCOPED_TRACE(testing::Message() << (beside ? "beside the others" : "alone") << " at " << dy);
      const auto frame = hdFrame();
      if (beside)
        for (Copy const& c : others) paste(*frame, c);
      paste(*frame, small);
      const ImageBuffer out = render(host, kBundle, frame);
      for (Region const& r : kCheeks) {
        const Region m = small.at(r);
        EXPECT_LT(texture(out, m.x0, m.y0, m.x1, m.y1) / texture(*frame, m.x0, m.y0, m.x1, m.y1), 0.93) << r.name;
      }
    }
  }
}

// The skin keeps its colour: the smoothing evens it out, it does not grey
// it (Tone & Color is off by default).
TEST_F(BrevaneBundle, SkinKeepsItsColourAloneAndInAnHdFrame) {
  Host host;
  // Mean chroma (Cb, Cr distance from grey, 8-bit scale) of the cheeks,
  // forehead and chin.
  constexpr Region kSkin[] = {kCheeks[0], kCheeks[1], kForehead, kChin};
  const auto chroma = [&](ImageBuffer const& b, Copy const& c) {
    double sum = 0;
    int count = 0;
    for (Region const& r : kSkin) {
      const Region m = c.at(r);
      for (int y = m.y0; y < m.y1; ++y)
        for (int x = m.x0; x < m.x1; ++x) {
          const int row = b.height - 1 - y;
          const double R = b.sample(x, row, 0), G = b.sample(x, row, 1), B = b.sample(x, row, 2);
          sum += 255.0 * std::hypot(-0.1687 * R - 0.3313 * G + 0.5 * B, 0.5 * R - 0.4187 * G - 0.0813 * B);
          ++count;
        }
    }
    return sum / count;
  };
  const Copy alone{512, 0, 0, false}, unscaled{512, 704, 284, false};
  const auto hd = hdFrame();
  paste(*hd, unscaled);
  for (auto const& [frame, copy] : {std::pair{std::shared_ptr<ImageBuffer const>(photo()), alone}, {hd, unscaled}}) {
    SCOPED_TRACE(testing::Message() << frame->width << " x " << frame->height);
    const double before = chroma(*frame, copy);
    EXPECT_NEAR(chroma(render(host, kBundle, frame), copy) / before, 1.0, 0.05);
  }
}

// Black and white: the face-parsing network takes a grey face's skin from
// its luma inside the face's ellipse, so a grey copy of the portrait is
// retouched as the colour one is, and no more beside it.
TEST_F(BrevaneBundle, AGreyPortraitIsRetouchedAsTheColourOneIs) {
  Host host;
  auto grey = std::make_shared<ImageBuffer>(ImageBuffer::make(512, 512, Depth::Byte));
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const float v = static_cast<float>(luma(*photo(), x, 511 - y) / 255.0);
      for (int c = 0; c < 4; ++c) grey->setSample(x, y, c, c == 3 ? 1.0f : v);
    }
  const ImageBuffer colourOut = render(host, kBundle, photo()), greyOut = render(host, kBundle, grey);
  const auto kept = [](ImageBuffer const& in, ImageBuffer const& out, Region const& r) {
    return texture(out, r.x0, r.y0, r.x1, r.y1) / texture(in, r.x0, r.y0, r.x1, r.y1);
  };
  for (Region const& r : kCheeks) {
    EXPECT_LT(kept(*grey, greyOut, r), 0.9) << r.name;
    EXPECT_NEAR(kept(*grey, greyOut, r), kept(*photo(), colourOut, r), 0.05) << r.name;
  }
  for (Region const& r : kEyes) EXPECT_GT(kept(*grey, greyOut, r), 0.96) << r.name;
  for (Region const& r : kClothes) EXPECT_GT(kept(*grey, greyOut, r), 0.97) << r.name;
  for (Region const& r : kBeside) EXPECT_LT(darkening(*grey, greyOut, r), 16.0) << r.name;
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
  // The split sits at column 211 (Offset -30), in the face, and the row
  // runs through the cheeks (row 140 from the top).
  const ImageBuffer split = render(host, kBundle, frame, {{"CODE_4", "Split View"}, {"CODE_5", "-30"}});
  const int y = 511 - 140;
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
  EXPECT_GT(asSource, 20);
  EXPECT_GT(asRetouched, 40);
}

}  // namespace
