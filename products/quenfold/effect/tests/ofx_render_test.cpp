// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Noise reduction through the Quenfold6OFX bundle in our OpenFX host: a
// clean photograph with added Gaussian noise comes out closer to the clean
// picture, flat areas lose their noise, edges keep their sharpness, renders
// repeat byte for byte, and the CPU and the simulated GPU agree.
//
// Two pictures: the astronaut portrait, for its strong edges and colours,
// and a clean photograph (made at build time from a fundus photograph)
// for the PSNR table. The portrait is a film scan with a grain of its own
// (about 1.3 to 2.6 steps in its flattest areas) and fine texture that the
// default settings take for noise; the fundus photograph's own noise is
// below one step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "ofxhost/host.h"
#include "ofxhost/image_io.h"
#include "testsupport/temp_dir.h"

using namespace ofxhost;
namespace fs = std::filesystem;

namespace {

const fs::path kBundle = VT_QUENFOLD_BUNDLE;
const fs::path kPortrait = VT_QUENFOLD_PORTRAIT;
const fs::path kCleanPhoto = VT_QUENFOLD_CLEAN_PHOTO;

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

// An 8-bit picture with opaque alpha.
ImageBuffer opaque(const fs::path& path) {
  ImageBuffer b = readImage(path).converted(Depth::Byte);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) b.setSample(x, y, 3, 1.0f);
  return b;
}

const ImageBuffer& portrait() {
  static const ImageBuffer clean = opaque(kPortrait);
  return clean;
}

const ImageBuffer& cleanPhoto() {
  static const ImageBuffer clean = opaque(kCleanPhoto);
  return clean;
}

// The picture with noise of sigma (8-bit steps) on each colour sample.
std::shared_ptr<ImageBuffer const> noisy(const ImageBuffer& clean, double sigma, std::uint64_t seed) {
  auto b = std::make_shared<ImageBuffer>(clean);
  Noise n(seed);
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x)
      for (int c = 0; c < 3; ++c)
        b->setSample(x, y, c, b->sample(x, y, c) + static_cast<float>(sigma * n.next() / 255.0));
  return b;
}

// PSNR of the colour samples of a region in 8-bit steps.
double psnr(const ImageBuffer& a, const ImageBuffer& b, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = a.width;
  if (y1 < 0) y1 = a.height;
  double sum = 0;
  long count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = 255.0 * (a.sample(x, y, c) - b.sample(x, y, c));
        sum += d * d;
        ++count;
      }
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

std::vector<unsigned char> pixels(ImageBuffer const& b) {
  std::vector<unsigned char> out;
  for (int y = 0; y < b.height; ++y)
    out.insert(out.end(), b.row(y), b.row(y) + static_cast<std::size_t>(b.width) * b.pixelBytes());
  return out;
}

RenderRequest at(double t) {
  RenderRequest r;
  r.time = t;
  return r;
}

class QuenfoldRender : public testing::Test {
 protected:
  void SetUp() override { setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1); }
  void TearDown() override { unsetenv("VT_FOLDERS_ROOT"); }

  // Frame `frame` of a sequence of independently noisy copies of `clean`.
  ImageBuffer render(const ImageBuffer& clean, double sigma, int frames, int frame,
                     std::map<std::string, std::string> params = {}, bool metal = false) {
    HostIdentity id;
    if (metal) {
      id.name = "DaVinciResolve";
      id.metal = true;
    }
    Host host(id);
    auto bundle = host.loadBundle(kBundle);
    auto i = bundle->plugins().front()->createInstance();
    i->setSource(Sequence{0, frames - 1, [&clean, sigma](int k) { return noisy(clean, sigma, 17 + k); }});
    for (auto const& [name, value] : params) i->setParam(name, value);
    return i->render(at(frame));
  }

  testsupport::TempDir root;
};

// The PSNR table of the clean photograph: the input, one frame with default
// settings, and the default 3-frame window over frames with independent
// noise.
TEST_F(QuenfoldRender, NoisyPhotographComesOutCloserToTheCleanPicture) {
  const ImageBuffer& clean = cleanPhoto();
  ASSERT_GT(clean.width, 0);
  for (const double sigma : {5.0, 10.0, 20.0}) {
    SCOPED_TRACE(testing::Message() << "sigma " << sigma);
    const auto input = noisy(clean, sigma, 17 + 1);
    const double before = psnr(*input, clean);
    const ImageBuffer single = render(clean, sigma, 3, 1, {{"CODE_24", "0"}});
    const double one = psnr(single, clean);
    const ImageBuffer window = render(clean, sigma, 3, 1);
    const double three = psnr(window, clean);
    std::printf("sigma %4.1f: input %.2f dB, one frame %.2f dB, three frames %.2f dB\n", sigma, before, one, three);
    EXPECT_GT(one, before + 2.0);
    // Heavy noise: the finest level's chroma noise must not pass for colour
    // edges.
    if (sigma == 20.0) {
      EXPECT_GT(one, before + 8.5);
    }
    EXPECT_GT(three, one);
  }
}

// In a flat area the added noise mostly goes; across the strong edges the
// output keeps the clean picture's contrast.
TEST_F(QuenfoldRender, FlatAreasLoseNoiseAndEdgesStaySharp) {
  const ImageBuffer& clean = portrait();
  const double sigma = 10.0;
  const auto input = noisy(clean, sigma, 17);
  const ImageBuffer out = render(clean, sigma, 1, 0);
  // The wall between the head and the model rocket (rows count from the
  // bottom): the spread of the differences between neighbouring samples,
  // which noise dominates there.
  const auto roughness = [&](const ImageBuffer& b) {
    double sum = 0;
    long n = 0;
    for (int y = 312; y < 452; ++y)
      for (int x = 305; x < 355; ++x)
        for (int c = 0; c < 3; ++c) {
          const double d = 255.0 * (b.sample(x + 1, y, c) - b.sample(x, y, c));
          sum += d * d;
          ++n;
        }
    return std::sqrt(sum / static_cast<double>(n));
  };
  const double noiseIn = roughness(*input), noiseOut = roughness(out);
  std::printf("flat area: roughness %.2f clean, %.2f in, %.2f out\n", roughness(clean), noiseIn, noiseOut);
  EXPECT_LT(noiseOut, 0.4 * noiseIn);

  // Horizontal luma steps where the clean picture has a strong edge.
  const auto luma = [](const ImageBuffer& b, int x, int y) {
    return 255.0 * (0.299 * b.sample(x, y, 0) + 0.587 * b.sample(x, y, 1) + 0.114 * b.sample(x, y, 2));
  };
  double cleanSteps = 0, outSteps = 0;
  long edges = 0;
  for (int y = 2; y < clean.height - 2; ++y)
    for (int x = 2; x < clean.width - 3; ++x) {
      const double step = std::abs(luma(clean, x + 1, y) - luma(clean, x - 1, y));
      if (step < 60) continue;
      cleanSteps += step;
      outSteps += std::abs(luma(out, x + 1, y) - luma(out, x - 1, y));
      ++edges;
    }
  ASSERT_GT(edges, 1000);
  std::printf("edges: %ld, mean step %.1f clean, %.1f out\n", edges, cleanSteps / edges, outSteps / edges);
  EXPECT_GT(outSteps, 0.9 * cleanSteps);
}

// The same render twice, or after the instance's contexts worked on another
// picture, gives the same bytes; the simulated GPU gives the CPU's bytes.
TEST_F(QuenfoldRender, RendersRepeatAndTheGpuAgrees) {
  const auto sequence = [](double sigma, std::uint64_t seed) {
    return Sequence{0, 2, [sigma, seed](int k) { return noisy(portrait(), sigma, seed + k); }};
  };
  for (const bool metal : {false, true}) {
    SCOPED_TRACE(metal ? "Metal" : "CPU");
    HostIdentity id;
    if (metal) {
      id.name = "DaVinciResolve";
      id.metal = true;
    }
    Host host(id);
    auto bundle = host.loadBundle(kBundle);
    auto i = bundle->plugins().front()->createInstance();
    i->setSource(sequence(10, 17));
    const auto first = pixels(i->render(at(1)));
    EXPECT_EQ(pixels(i->render(at(1))), first);
    i->setSource(sequence(20, 99));
    i->setParam("CODE_28", "100");
    const auto other = pixels(i->render(at(1)));
    EXPECT_NE(other, first);
    i->setParam("CODE_28", "20");
    i->setSource(sequence(10, 17));
    EXPECT_EQ(pixels(i->render(at(1))), first);
    static std::vector<unsigned char> cpu;
    if (!metal)
      cpu = first;
    else
      EXPECT_EQ(first, cpu);
  }
}

// Mean of each colour channel, in 8-bit steps.
std::array<double, 3> means(const ImageBuffer& b) {
  std::array<double, 3> m{};
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      for (int c = 0; c < 3; ++c) m[static_cast<std::size_t>(c)] += 255.0 * b.sample(x, y, c);
  for (double& v : m) v /= static_cast<double>(b.width) * b.height;
  return m;
}

ImageBuffer renderPicture(std::shared_ptr<ImageBuffer const> picture, std::map<std::string, std::string> params) {
  Host host;
  auto bundle = host.loadBundle(kBundle);
  auto i = bundle->plugins().front()->createInstance();
  i->setSource(Sequence{0, 0, [picture](int) { return picture; }});
  for (auto const& [name, value] : params) i->setParam(name, value);
  return i->render(at(0));
}

// A clean vertical colour step, left | right, and its mirror image.
std::shared_ptr<ImageBuffer> colourStep(int width, int height, std::array<int, 3> left, std::array<int, 3> right,
                                        bool mirrored) {
  auto b = std::make_shared<ImageBuffer>(ImageBuffer::make(width, height, Depth::Byte));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool first = (x < width / 2) != mirrored;
      for (int c = 0; c < 3; ++c)
        b->setSample(x, y, c, static_cast<float>((first ? left : right)[static_cast<std::size_t>(c)]) / 255.0f);
      b->setSample(x, y, 3, 1.0f);
    }
  return b;
}

int level(const ImageBuffer& b, int x, int y, int c) {
  return static_cast<int>(std::lround(255.0 * b.sample(x, y, c)));
}

// Clean colour steps keep their colours on both sides with the defaults
// (colour used to bleed up to 108 levels over four pixels, the black of
// black | orange turning red), and a step and its mirror image come out as
// mirror images, borders included. Away from the step (more than eight
// pixels) the colours stay within a level: the coarse levels' upscale used
// to ring beside the step and leave a tint of the other side in bands up to
// a hundred pixels away, and the default Sharpening a halo three pixels out.
TEST_F(QuenfoldRender, CleanColourStepsKeepTheirColoursAndMirror) {
  const struct {
    const char* what;
    std::array<int, 3> left, right;
  } steps[] = {{"red | green", {255, 0, 0}, {0, 255, 0}}, {"black | orange", {0, 0, 0}, {255, 128, 0}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const auto picture = colourStep(512, 256, step.left, step.right, false);
    const ImageBuffer out = renderPicture(picture, {});
    const ImageBuffer mirrored = renderPicture(colourStep(512, 256, step.left, step.right, true), {});
    int worst = 0, far = 0, asymmetry = 0;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        for (int c = 0; c < 3; ++c) {
          const int error = std::abs(level(out, x, y, c) - level(*picture, x, y, c));
          worst = std::max(worst, error);
          if (std::abs(2 * x + 1 - out.width) > 16) far = std::max(far, error);
          asymmetry = std::max(asymmetry, std::abs(level(out, x, y, c) - level(mirrored, out.width - 1 - x, y, c)));
        }
    std::printf("%s: largest error %d (%d away from the step), largest mirror difference %d\n", step.what, worst, far,
                asymmetry);
    EXPECT_LE(worst, 3);
    EXPECT_LE(far, 1);
    EXPECT_LE(asymmetry, 1);
  }
}

// The picture mirrored left to right, or the part of it from (x0, y0) of w x h.
std::shared_ptr<ImageBuffer> part(const ImageBuffer& b, int x0, int y0, int w, int h, bool mirrored,
                                  bool upsideDown = false) {
  auto out = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, b.depth));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        out->setSample(x, y, c, b.sample(x0 + (mirrored ? w - 1 - x : x), y0 + (upsideDown ? h - 1 - y : y), c));
  return out;
}

// The picture scaled to w x h (bilinear), opaque.
std::shared_ptr<ImageBuffer> scaled(const ImageBuffer& b, int w, int h) {
  auto out = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, b.depth));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double sx = std::clamp((x + 0.5) * b.width / w - 0.5, 0.0, b.width - 1.0);
      const double sy = std::clamp((y + 0.5) * b.height / h - 0.5, 0.0, b.height - 1.0);
      const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
      const int x1 = std::min(x0 + 1, b.width - 1), y1 = std::min(y0 + 1, b.height - 1);
      const double fx = sx - x0, fy = sy - y0;
      for (int c = 0; c < 3; ++c) {
        const double top = b.sample(x0, y0, c) * (1 - fx) + b.sample(x1, y0, c) * fx;
        const double bottom = b.sample(x0, y1, c) * (1 - fx) + b.sample(x1, y1, c) * fx;
        out->setSample(x, y, c, static_cast<float>(top * (1 - fy) + bottom * fy));
      }
      out->setSample(x, y, 3, 1.0f);
    }
  return out;
}

// A photograph and its mirror image come out as mirror images with the
// defaults, and the photograph turned upside down comes out upside down, at
// even and odd sizes (coarser levels of both parities) and at 1920 x 1080,
// where the finest level is left alone. Mirrored they used to differ by up
// to 18 levels: the coarser levels were placed from the left border, ties
// between directions went to the lower number, and the coarse blur started
// its two recursions differently at the two ends of a row; upside down by
// up to 33 at 1920 x 1080, the coarser rows placed from the top and the
// blur's columns run downward first.
TEST_F(QuenfoldRender, MirroredPhotographsComeOutMirrored) {
  const ImageBuffer& p = portrait();
  const auto hd = scaled(p, 1920, 1080);
  const struct {
    const char* what;
    const ImageBuffer& picture;
    int x0, y0, w, h;
  } cases[] = {
      {"portrait 512 x 512", p, 0, 0, 512, 512},
      {"portrait crop 403 x 301", p, 29, 17, 403, 301},
      {"portrait crop 402 x 300", p, 30, 18, 402, 300},
      {"portrait 1920 x 1080", *hd, 0, 0, 1920, 1080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageBuffer out = renderPicture(part(c.picture, c.x0, c.y0, c.w, c.h, false), {});
    const ImageBuffer mirrored = renderPicture(part(c.picture, c.x0, c.y0, c.w, c.h, true), {});
    const ImageBuffer upsideDown = renderPicture(part(c.picture, c.x0, c.y0, c.w, c.h, false, true), {});
    ASSERT_EQ(out.width, c.w);
    ASSERT_EQ(mirrored.width, c.w);
    ASSERT_EQ(upsideDown.height, c.h);
    int asymmetry = 0, flipped = 0;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        for (int k = 0; k < 3; ++k) {
          asymmetry = std::max(asymmetry, std::abs(level(out, x, y, k) - level(mirrored, out.width - 1 - x, y, k)));
          flipped = std::max(flipped, std::abs(level(out, x, y, k) - level(upsideDown, x, out.height - 1 - y, k)));
        }
    std::printf("%s: largest mirror difference %d, upside-down %d\n", c.what, asymmetry, flipped);
    EXPECT_LE(asymmetry, 1);
    EXPECT_LE(flipped, 1);
  }
}

TEST_F(QuenfoldRender, WhiteBalanceNeutralisesACastAndLeavesGreyAlone) {
  // The portrait with a warm cast: red up, blue down.
  auto warm = std::make_shared<ImageBuffer>(portrait());
  for (int y = 0; y < warm->height; ++y)
    for (int x = 0; x < warm->width; ++x) {
      warm->setSample(x, y, 0, warm->sample(x, y, 0) * 1.15f);
      warm->setSample(x, y, 2, warm->sample(x, y, 2) * 0.8f);
    }
  const auto off = means(renderPicture(warm, {{"CODE_30", "0"}}));
  const auto on = means(renderPicture(warm, {{"CODE_30", "100"}}));
  const auto balance = [](const std::array<double, 3>& m) {
    return std::abs(std::log(m[0] / m[1])) + std::abs(std::log(m[2] / m[1]));
  };
  std::printf("cast: r/g %.3f b/g %.3f off, r/g %.3f b/g %.3f on\n", off[0] / off[1], off[2] / off[1], on[0] / on[1],
              on[2] / on[1]);
  EXPECT_LT(balance(on), 0.5 * balance(off));

  // A grey ramp stays grey and as it was without White Balance.
  auto grey = std::make_shared<ImageBuffer>(ImageBuffer::make(96, 64, Depth::Byte));
  for (int y = 0; y < grey->height; ++y)
    for (int x = 0; x < grey->width; ++x) {
      for (int c = 0; c < 3; ++c) grey->setSample(x, y, c, static_cast<float>(40 + x + y) / 255.0f);
      grey->setSample(x, y, 3, 1.0f);
    }
  const ImageBuffer plain = renderPicture(grey, {{"CODE_30", "0"}});
  const ImageBuffer balanced = renderPicture(grey, {{"CODE_30", "100"}});
  int worst = 0, drift = 0;
  for (int y = 0; y < grey->height; ++y)
    for (int x = 0; x < grey->width; ++x) {
      const int g = static_cast<int>(std::lround(255.0 * balanced.sample(x, y, 1)));
      for (int c = 0; c < 3; ++c) {
        const int v = static_cast<int>(std::lround(255.0 * balanced.sample(x, y, c)));
        worst = std::max(worst, std::abs(v - g));
        drift = std::max(drift, std::abs(v - static_cast<int>(std::lround(255.0 * plain.sample(x, y, c)))));
      }
    }
  EXPECT_LE(worst, 1);
  EXPECT_LE(drift, 1);
}

// Light brightens the shadows and mid-tones through the exposure curve and
// never darkens a sample.
TEST_F(QuenfoldRender, LightBrightensTheFrame) {
  const auto picture = std::make_shared<ImageBuffer>(portrait());
  const ImageBuffer plain = renderPicture(picture, {{"CODE_29", "0"}});
  const ImageBuffer lit = renderPicture(picture, {{"CODE_29", "100"}});
  const auto a = means(plain), b = means(lit);
  for (int c = 0; c < 3; ++c) EXPECT_GT(b[static_cast<std::size_t>(c)], a[static_cast<std::size_t>(c)] + 10) << c;
  int darker = 0;
  for (int y = 0; y < plain.height; ++y)
    for (int x = 0; x < plain.width; ++x)
      for (int c = 0; c < 3; ++c) darker += lit.sample(x, y, c) + 1.0f / 255 < plain.sample(x, y, c);
  EXPECT_EQ(darker, 0);
}

}  // namespace
