// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Light and White Balance: the exposure curve, the contrast stretch and the
// tile-parallel grey-world measurement, including tiles whose thread cannot
// be started.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "quenfold/runner.h"

namespace {

namespace fq = VT_PLUGINROOT_NS::filter::qf;
namespace psdk = VT_PSDK_NS;

TEST(QuenfoldExposureCurve, WorkedValues) {
  struct Row {
    int light;
    std::vector<std::pair<int, int>> entries;  // (index, value)
  } rows[] = {
      {64, {{1000, 1499}, {16384, 23485}, {32768, 41624}, {49152, 53037}, {65535, 65535}}},
      {128, {{1000, 2498}, {16384, 36346}, {32768, 55592}, {49152, 62523}, {65535, 65535}}},
      {33, {{1000, 1015}, {8000, 8083}}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.light);
    const auto curve = fq::CreateExposureLUT(2.0f, static_cast<float>(r.light));
    ASSERT_EQ(curve->size(), 65536u);
    for (auto const& [i, v] : r.entries) EXPECT_EQ((*curve)[static_cast<std::size_t>(i)], v) << "entry " << i;
  }
  // Light 0 and Light 32: the identity; Light 33 differs in 13895 entries.
  for (const auto& [light, differing] : {std::pair{0, 0}, std::pair{32, 0}, std::pair{33, 13895}}) {
    const auto curve = fq::CreateExposureLUT(2.0f, static_cast<float>(light));
    int count = 0;
    for (int i = 0; i < 65536; ++i) count += (*curve)[static_cast<std::size_t>(i)] != i;
    EXPECT_EQ(count, differing) << "light " << light;
  }
}

TEST(QuenfoldExposureCurve, ContrastStretch) {
  std::array<std::uint64_t, 256> one{};
  one[77] = 1000;
  EXPECT_EQ(fq::calculateAlphaAndBeta(one), (std::pair<float, float>{1.0f, -77.0f}));
  // 100 samples in each of the levels 10 .. 209: 2.5 % clipped at each end.
  std::array<std::uint64_t, 256> spread{};
  for (int k = 10; k < 210; ++k) spread[static_cast<std::size_t>(k)] = 100;
  const auto [alpha, beta] = fq::calculateAlphaAndBeta(spread);
  // lo: the first level whose count reaches 500 (14); hi: the last whose
  // count stays below 19500 (203).
  EXPECT_FLOAT_EQ(alpha, 255.0f / (203 - 14));
  EXPECT_FLOAT_EQ(beta, alpha * -14.0f);
}

// A host YCC image (4 x 16-bit words per pixel) of one pixel value.
std::shared_ptr<psdk::xImage> yccImage(int width, int rows, std::uint16_t y, std::int16_t cr, std::int16_t cb) {
  static const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  psdk::common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 8;
  d.rowBytes = 8 * width;
  d.planes = 1;
  d.pixelType = psdk::common::kPixelYCC;
  std::shared_ptr<psdk::xImage> image(device->createImage(d));
  const std::uint16_t px[4] = {y, 0x7fff, static_cast<std::uint16_t>(cr), static_cast<std::uint16_t>(cb)};
  std::uint8_t* data = image->buffer()->data();
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * rows; ++i) std::memcpy(data + 8 * i, px, 8);
  return image;
}

TEST(QuenfoldWhiteBalance, GreyIsLeftAloneAndACastIsMeasured) {
  const auto grey = fq::calcGrayscaleHistogram(yccImage(40, 30, 20000, 0, 0), false);
  EXPECT_EQ(grey.redGain, 1.0f);
  EXPECT_EQ(grey.blueGain, 1.0f);
  EXPECT_FLOAT_EQ(grey.exposure, 257.0f / 256.0f);

  // A reddish, slightly yellow pixel: R = 1526 Y + 2092 Cr, G = 1526 Y - 1066
  // Cr - 516 Cb, B = 1526 Y + 2644 Cb (in 1/1024, rounded as the conversion
  // does). The gains bring red and blue to green.
  const int Y = 20000, Cr = 2000, Cb = -1000;
  const auto conv = [](long t) { return (t >> 10) + ((t & 0x400) ? 2 : 0); };
  const double R = conv(1526L * Y + 2092L * Cr), G = conv(1526L * Y - 1066L * Cr - 516L * Cb),
               B = conv(1526L * Y + 2644L * Cb);
  const auto cast = fq::calcGrayscaleHistogram(yccImage(40, 30, Y, Cr, Cb), false);
  EXPECT_FLOAT_EQ(cast.redGain, static_cast<float>(G / R));
  EXPECT_FLOAT_EQ(cast.blueGain, static_cast<float>(G / B));
  EXPECT_LT(cast.redGain, 1.0f);
  EXPECT_GT(cast.blueGain, 1.0f);

  // All black: nothing to measure.
  const auto black = fq::calcGrayscaleHistogram(yccImage(8, 8, 0, 0, 0), false);
  EXPECT_EQ(black.redGain, 1.0f);
  EXPECT_EQ(black.blueGain, 1.0f);
  EXPECT_EQ(fq::calcGrayscaleHistogram(nullptr, true).redGain, 1.0f);
}

// Worked by hand on a 4 x 3 picture: every second pixel of every second row
// is measured, (0, 0), (2, 0), (0, 2) and (2, 2); the other pixels are a
// saturated colour that would move every sum. Per sample (Y, Cr, Cb) ->
// (R, G, B), grey level g = (R + G + B) / 768:
//   (20000, 2000, -1000) -> (33890, 28226, 27222), g 116
//   (8000, -500, 1500)   -> (10900, 11686, 15794), g 49
//   (30000, 0, -2000)    -> (44709, 45714, 39542), g 169
//   (40000, 1000, 500)   -> (61652, 58316, 60900), g 235
// Sums of channel x g^2: red 5163860189, green 4934005796, blue 4896782188.
// Contrast: of the 4 samples 2.5 % (0.1) is clipped at each end, lo 49 and
// hi 234 (the last level whose count stays below 3.9).
TEST(QuenfoldWhiteBalance, GainsOfANonUniformPictureWorkedByHand) {
  auto image = yccImage(4, 3, 43983, 20000, -20000);
  const struct {
    int x, y;
    std::uint16_t luma;
    std::int16_t cr, cb;
  } samples[] = {
      {0, 0, 20000, 2000, -1000}, {2, 0, 8000, -500, 1500}, {0, 2, 30000, 0, -2000}, {2, 2, 40000, 1000, 500}};
  for (const auto& p : samples) {
    const std::uint16_t px[4] = {p.luma, 0x7fff, static_cast<std::uint16_t>(p.cr), static_cast<std::uint16_t>(p.cb)};
    std::memcpy(image->buffer()->data() + 8 * (4 * p.y + p.x), px, 8);
  }
  const auto plain = fq::calcGrayscaleHistogram(image, false);
  EXPECT_FLOAT_EQ(plain.redGain, static_cast<float>(4934005796.0 / 5163860189.0));
  EXPECT_FLOAT_EQ(plain.blueGain, static_cast<float>(4934005796.0 / 4896782188.0));
  EXPECT_FLOAT_EQ(plain.exposure, 257.0f / 256.0f);
  const auto stretched = fq::calcGrayscaleHistogram(image, true);
  const float alpha = 255.0f / (234 - 49);
  EXPECT_FLOAT_EQ(stretched.exposure, alpha * (alpha * -49.0f + 256.0f) / 256.0f);
  EXPECT_EQ(stretched.redGain, plain.redGain);
}

// A picture whose tiles differ, so that a tile measured twice or never would
// change the sums.
std::shared_ptr<psdk::xImage> tiledPicture(int width, int rows) {
  auto image = yccImage(width, rows, 0, 0, 0);
  std::uint8_t* data = image->buffer()->data();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < width; ++c) {
      const std::uint16_t px[4] = {static_cast<std::uint16_t>(8000 + 9 * c + 5 * r), 0x7fff,
                                   static_cast<std::int16_t>((c / 1024) * 700 - 300),
                                   static_cast<std::int16_t>((r / 1024) * 900 - 200)};
      std::memcpy(data + 8 * (static_cast<std::size_t>(r) * width + c), px, 8);
    }
  return image;
}

TEST(QuenfoldWhiteBalance, OneThreadPerTileAndTheInlineFallback) {
  // Tiles across and down: one below 1024, one more when the rest exceeds 512.
  struct Grid {
    int width, rows;
    int tiles;
  } grids[] = {{1000, 600, 1}, {1536, 700, 1}, {1537, 700, 2}, {2100, 1600, 4}};
  for (auto const& g : grids) {
    SCOPED_TRACE(testing::Message() << g.width << " x " << g.rows);
    const auto image = tiledPicture(g.width, g.rows);
    int calls = 0;
    const auto counting = [&](std::function<void()> job) {
      ++calls;
      return std::thread(std::move(job));
    };
    const auto all = fq::calcGrayscaleHistogram(image, true, counting);
    EXPECT_EQ(calls, g.tiles);

    // No thread at all, or none after the first: the rest is measured on
    // the calling thread with the same result.
    for (const int allowed : {0, 1}) {
      int started = 0;
      const auto failing = [&](std::function<void()> job) {
        if (started >= allowed)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        ++started;
        return std::thread(std::move(job));
      };
      const auto fallback = fq::calcGrayscaleHistogram(image, true, failing);
      EXPECT_EQ(fallback.redGain, all.redGain) << allowed;
      EXPECT_EQ(fallback.blueGain, all.blueGain) << allowed;
      EXPECT_EQ(fallback.exposure, all.exposure) << allowed;
    }
    EXPECT_NE(all.redGain, 1.0f);
  }
}

}  // namespace
