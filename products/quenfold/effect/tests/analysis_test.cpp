// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Automatic noise analysis: the descending sort, the level-0 trend blend,
// profiles measured on noisy pictures, the inline fallback of section
// threads, and the still-image runner's pass-through.
#include "quenfold/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

#include "parallelsdk/cpu_device.h"

namespace {

namespace fq = VT_PLUGINROOT_NS::filter::qf;
namespace root = VT_PLUGINROOT_NS;
namespace psdk = VT_PSDK_NS;
using Dims = psdk::common::Dimensions;

TEST(QuenfoldAnalysis, QuicksortWCarriesBothArrays) {
  int keys[] = {1, 3, 2};
  int a[] = {10, 30, 20};
  int b[] = {-1, -3, -2};
  fq::MathEx::QuicksortW(keys, a, b, 0, 2);
  EXPECT_EQ(std::vector<int>(keys, keys + 3), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(std::vector<int>(a, a + 3), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(std::vector<int>(b, b + 3), (std::vector<int>{-3, -2, -1}));
  // A long run with many equal keys ends descending, pairs kept together.
  std::vector<int> k(5000), x(5000), y(5000);
  for (int i = 0; i < 5000; ++i) k[i] = x[i] = y[i] = (i * 7919) % 37;
  fq::MathEx::QuicksortW(k.data(), x.data(), y.data(), 0, 4999);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(x[i], k[i]);
    ASSERT_EQ(y[i], k[i]);
    if (i) ASSERT_GE(k[i - 1], k[i]);
  }
}

TEST(QuenfoldAnalysis, TrendBlend) {
  const std::int32_t ones[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  struct Row {
    const char* what;
    std::vector<std::int32_t> in, out;
  } rows[] = {
      {"a straight line", {10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}, {10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}},
      {"a spike of 90 among 50",
       {50, 50, 50, 50, 50, 90, 50, 50, 50, 50, 50},
       {50, 50, 50, 50, 50, 87, 50, 50, 50, 50, 50}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::int32_t> y = r.in;
    fq::MergeTrend(y.data(), ones);
    EXPECT_EQ(y, r.out);
  }
  // Bin 6's tilted trend equals the mean (56) exactly: its own weight has no
  // finite value, and the blend takes the limit, the value itself.
  std::vector<std::int32_t> y = {46, 41, 55, 59, 78, 66, 78, 61, 37, 61, 34};
  fq::MergeTrend(y.data(), ones);
  EXPECT_EQ(y[6], 78);
  for (auto v : y) EXPECT_GE(v, 1);
}

// A flat grey RGBA8 picture with Gaussian noise of sigma (8-bit steps).
std::vector<std::uint8_t> noisyGrey(int width, int rows, double sigma, std::uint64_t seed) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * rows * 4);
  std::uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  const auto uniform = [&] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(s >> 11) + 0.5) / 9007199254740992.0;
  };
  for (std::size_t i = 0; i < px.size(); ++i) {
    if (i % 4 == 3) {
      px[i] = 255;
      continue;
    }
    const double n = std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    px[i] = static_cast<std::uint8_t>(std::clamp(std::lround(110 + sigma * n), 0l, 255l));
  }
  return px;
}

// The profile of a picture, measured on its working pyramid.
fq::QFNOISEPROFILE01 profileOf(std::vector<std::uint8_t>& px, int width, int rows,
                               const fq::ThreadStarter& start = {}) {
  psdk::xCPUDevice::buildKernelMap();
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Dims d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 4;
  d.rowBytes = 4 * width;
  d.pixelType = psdk::common::kPixelRGBA;
  fq::QFFilterRunner::Context context;
  EXPECT_TRUE(context.init(device, d, d));
  std::vector<std::uint8_t> out(px.size());
  root::filter::ImageDataDesc src, dst;
  src.dims = dst.dims = d;
  src.data = px.data();
  dst.data = out.data();
  auto kernel = device->createKernel();
  EXPECT_TRUE(context.refill(kernel.get(), src, dst, 8));
  EXPECT_TRUE(kernel->run());
  std::unique_ptr<psdk::xPyramid> copy = context._srcPyramid->toHost();
  return fq::BuildProfile(copy, start);
}

TEST(QuenfoldAnalysis, MeasuredNoiseGrowsWithTheInjectedSigma) {
  std::array<std::int32_t, 3> previous{0, 0, 0};
  for (const double sigma : {2.0, 4.0, 8.0}) {
    SCOPED_TRACE(sigma);
    auto px = noisyGrey(256, 192, sigma, 5);
    const auto profile = profileOf(px, 256, 192);
    EXPECT_EQ(profile.levelCount, 8);
    // Grey 110 lies in one luma bin; every value there rises with sigma.
    int dataBin = -1, heaviest = 0;
    for (int k = 0; k < 11; ++k)
      if (profile.levels[0].weights[k][0] > heaviest) heaviest = profile.levels[0].weights[k][0], dataBin = k;
    ASSERT_GE(dataBin, 0);
    EXPECT_GT(heaviest, 1);
    for (int k = 0; k < 11; ++k) {
      if (k != dataBin) {
        EXPECT_EQ(profile.levels[0].weights[k][0], 1) << "bin " << k;  // filled, no evidence
      }
      for (int c = 0; c < 3; ++c) EXPECT_GE(profile.levels[0].values[k][c], 1);
    }
    for (int c = 0; c < 3; ++c) {
      const std::int32_t v = profile.levels[0].values[dataBin][c];
      EXPECT_GT(v, previous[static_cast<std::size_t>(c)]) << "channel " << c;
      previous[static_cast<std::size_t>(c)] = v;
    }
  }
}

TEST(QuenfoldAnalysis, SectionsWithoutAThreadAreMeasuredInline) {
  // 1600 wide: two sections (the rest, 576, exceeds 512).
  auto px = noisyGrey(1600, 64, 6.0, 9);
  int calls = 0;
  const auto counting = [&](std::function<void()> job) {
    ++calls;
    return std::thread(std::move(job));
  };
  const auto all = profileOf(px, 1600, 64, counting);
  EXPECT_EQ(calls, 2);
  for (const int allowed : {0, 1}) {
    int started = 0;
    const auto failing = [&](std::function<void()> job) {
      if (started >= allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::thread(std::move(job));
    };
    const auto fallback = profileOf(px, 1600, 64, failing);
    EXPECT_EQ(std::memcmp(&fallback, &all, sizeof all), 0) << allowed;
  }
}

TEST(QuenfoldAnalysis, TheStillImageRunnerPassesThrough) {
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Dims d;
  d.width = 16;
  d.rows = 8;
  d.pixelBytes = 4;
  d.rowBytes = 64;
  d.pixelType = psdk::common::kPixelRGBA;
  auto px = noisyGrey(16, 8, 5, 1);
  std::vector<std::uint8_t> out(px.size(), 0xEE);
  root::filter::ImageDataDesc src, dst;
  src.dims = dst.dims = d;
  src.data = px.data();
  dst.data = out.data();
  fq::ResultData previous;
  previous.params = std::array<std::int32_t, 24>{};
  (*previous.params)[2] = 7;
  fq::QFFilterRunnerPhoto runner;
  const auto result = runner.Filter(device, fq::InputData{}, previous, {src}, dst, nullptr);
  EXPECT_EQ(runner.outcome(), fq::QFFilterRunner::Outcome::kPassedThrough);
  ASSERT_TRUE(result && result->params);
  EXPECT_EQ((*result->params)[2], 7);
  EXPECT_EQ(out, px);
}

}  // namespace
