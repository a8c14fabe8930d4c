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

// Sections along an axis: length / 1024, one more below 1024 or when the
// rest exceeds 512; one thread each.
TEST(QuenfoldAnalysis, SectionGrid) {
  const struct {
    int width, rows, sections;
  } grids[] = {{1000, 16, 1}, {1536, 16, 1}, {1537, 16, 2}, {2560, 16, 2}, {2561, 16, 3}, {1537, 1537, 4}};
  for (auto const& g : grids) {
    SCOPED_TRACE(testing::Message() << g.width << " x " << g.rows);
    auto px = noisyGrey(g.width, g.rows, 3.0, 2);
    int calls = 0;
    const auto counting = [&](std::function<void()> job) {
      ++calls;
      return std::thread(std::move(job));
    };
    profileOf(px, g.width, g.rows, counting);
    EXPECT_EQ(calls, g.sections);
  }
}

// A host pyramid of one 16 x 16 level whose halved values are luma 9000 +
// 20 x, first chroma 300 + 10 y and second chroma -200 + 30 x.
std::unique_ptr<psdk::xPyramid> rampPyramid() {
  static const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Dims d;
  d.width = 16;
  d.rows = 16;
  d.pixelBytes = 8;
  d.rowBytes = 8 * 16;
  d.planes = 1;
  d.pixelType = psdk::common::kPixelYCC;
  std::shared_ptr<psdk::xImage> image(device->createImage(d));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint16_t px[4] = {static_cast<std::uint16_t>(2 * (9000 + 20 * x)), 0x7fff,
                                   static_cast<std::uint16_t>(2 * (300 + 10 * y)),
                                   static_cast<std::uint16_t>(2 * (-200 + 30 * x))};
      std::memcpy(image->buffer()->data() + 8 * (16 * y + x), px, 8);
    }
  auto pyramid = std::make_unique<psdk::xPyramid>();
  EXPECT_TRUE(pyramid->build(device, std::move(image), 1, 0));
  return pyramid;
}

// Worked by hand. One section tile of 16 x 16: 2 x 2 blocks of which, with
// the level-0 block step 2, only block (0, 0) is measured, at its sample
// points (0, 0), (4, 0), (0, 4) and (4, 4). Luma (neighbours at distance
// 2): mean neighbour luma 9026, 9080, 9024, 9080, deviation E = 27;
// deviations of the differences 18, 12, 19, 15, their deviation FY = 2;
// largest differences all 40. Pass 1 accepts: value 40, weight 4 (192 - 2)
// = 760. First chroma (differences 20 across rows): deviations 9, 9, 6, 7,
// FA = 1, value 20, weight (256 - 1) >> 4 = 15. Second chroma (differences
// 90 across columns): deviations 40, 28, 43, 34, FB = 5, value 90, weight
// 15. Bin (9052 >> 11) 4. Section weights: luma 760 >> 8 = 2, chroma 1.
TEST(QuenfoldAnalysis, OneSectionWorkedByHand) {
  const auto pyramid = rampPyramid();
  const auto record = fq::MeasureSection(*pyramid, 0, 0);
  fq::calculator::SECTIONPROFILE want{};
  const int bin = 4;
  const int value[3] = {40 * 2, 20, 90}, weight[3] = {2, 1, 1};
  for (int c = 0; c < 3; ++c) {
    want[3 * bin + c] = value[c];
    want[33 + 3 * bin + c] = weight[c];
    want[66 + 3 * bin + c] = weight[c];
  }
  EXPECT_EQ(record, want);
  // A section outside the grid measures nothing.
  EXPECT_EQ(fq::MeasureSection(*pyramid, 1, 0), fq::calculator::SECTIONPROFILE{});
}

// Section statistics from (level, bin, channel, weighted value, section
// weight, evidence count) entries.
fq::calculator::SECTIONPROFILE section(const std::vector<std::array<int, 6>>& entries) {
  fq::calculator::SECTIONPROFILE s{};
  for (const auto& [level, bin, channel, weighted, weight, evidence] : entries) {
    const int at = 99 * level + 3 * bin + channel;
    s[static_cast<std::size_t>(at)] = weighted;
    s[static_cast<std::size_t>(at + 33)] = weight;
    s[static_cast<std::size_t>(at + 66)] = evidence;
  }
  return s;
}

std::vector<std::int32_t> channelOf(const fq::QFNOISEPROFILE01& p, int level, int c, bool weights = false) {
  std::vector<std::int32_t> out;
  for (int k = 0; k < 11; ++k) out.push_back(weights ? p.levels[level].weights[k][c] : p.levels[level].values[k][c]);
  return out;
}

// The worked example: a single-bin spike of 90 among values of 50, evidence
// 1 everywhere, becomes 87 in the trend step and 61 after the smoothing, its
// neighbours 57 and 53.
TEST(QuenfoldAnalysis, MergeOfASpike) {
  std::vector<std::array<int, 6>> entries;
  for (int k = 0; k < 11; ++k) entries.push_back({0, k, 0, (k == 5 ? 90 : 50) * 16, 1, 1});
  const auto s = section(entries);
  const auto p = fq::MergeSections({s}, 1);
  EXPECT_EQ(p.levelCount, 1);
  EXPECT_EQ(channelOf(p, 0, 0), (std::vector<std::int32_t>{50, 50, 50, 53, 57, 61, 57, 53, 50, 50, 50}));
  // Chroma without data: gap-filled to 1, weights raised to 1.
  EXPECT_EQ(channelOf(p, 0, 1), std::vector<std::int32_t>(11, 1));
  EXPECT_EQ(channelOf(p, 0, 2, true), std::vector<std::int32_t>(11, 1));
  for (int l = 0; l < 10; ++l) {
    EXPECT_EQ(p.levels[l].bins, 11);
    EXPECT_EQ(p.levels[l].index, l);
  }
}

// Two sections over two levels: weighted sums over sections, gaps filled
// from the nearest bins with data, level-1 values limited by level 0, the
// level-0 trend, the smoothing and the evidence adjustment (A = 56 / 8,
// B = 39 / 8). Values from an independent step-by-step evaluation.
TEST(QuenfoldAnalysis, MergeOfTwoSectionsAndTwoLevels) {
  const auto a = section({{0, 2, 0, 1600, 1, 5},
                          {0, 8, 0, 320, 1, 3},
                          {0, 3, 1, 640, 1, 2},
                          {1, 2, 0, 1440, 1, 1},
                          {1, 2, 1, 800, 1, 20}});
  const auto b = section({{0, 2, 0, 2240, 2, 44}, {0, 6, 2, 480, 1, 4}, {1, 4, 2, 400, 1, 5}});
  const auto p = fq::MergeSections({a, b}, 2);
  EXPECT_EQ(p.levelCount, 2);
  using V = std::vector<std::int32_t>;
  EXPECT_EQ(channelOf(p, 0, 0), (V{55, 55, 108, 46, 38, 32, 28, 23, 19, 15, 14}));
  EXPECT_EQ(channelOf(p, 0, 1), (V{26, 28, 62, 34, 51, 31, 27, 24, 22, 21, 20}));
  EXPECT_EQ(channelOf(p, 0, 2), (V{16, 16, 34, 19, 33, 25, 26, 24, 21, 19, 18}));
  EXPECT_EQ(channelOf(p, 1, 0), (V{46, 47, 98, 45, 39, 33, 29, 25, 22, 20, 19}));
  EXPECT_EQ(channelOf(p, 1, 1), (V{13, 21, 62, 34, 51, 31, 27, 24, 22, 21, 20}));
  EXPECT_EQ(channelOf(p, 1, 2), (V{7, 11, 34, 19, 30, 20, 19, 16, 14, 13, 12}));
  EXPECT_EQ(channelOf(p, 0, 0, true), (V{1, 1, 49, 1, 1, 1, 1, 1, 3, 1, 1}));
  EXPECT_EQ(channelOf(p, 1, 1, true), (V{1, 1, 20, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(channelOf(p, 1, 2, true), (V{1, 1, 1, 1, 5, 1, 1, 1, 1, 1, 1}));
  // Levels beyond the count stay empty.
  EXPECT_EQ(channelOf(p, 2, 0), V(11, 0));
}

// The evidence adjustment where it stays within its limits: bins 0 to 7
// carry evidence 8 in level-0 luma (A = 64 / 8) and 8 in the level-1 chroma
// (B = 66 / 8); bin 3 carries more of both and is raised, luma and chroma,
// at both levels. Values from an independent step-by-step evaluation.
TEST(QuenfoldAnalysis, MergeRaisesTheBinsWithMoreEvidence) {
  std::vector<std::array<int, 6>> entries;
  for (int k = 0; k < 11; ++k) {
    entries.push_back({0, k, 0, 16 * (60 - 3 * k), 1, k == 3 ? 12 : 8});
    entries.push_back({0, k, 1, 16 * 30, 1, 1});
    entries.push_back({0, k, 2, 16 * 20, 1, 1});
    entries.push_back({1, k, 0, 16 * 50, 1, 1});
    entries.push_back({1, k, 1, 16 * 30, 1, k == 3 ? 6 : 4});
    entries.push_back({1, k, 2, 16 * 20, 1, 4});
  }
  const auto p = fq::MergeSections({section(entries)}, 2);
  using V = std::vector<std::int32_t>;
  EXPECT_EQ(channelOf(p, 0, 0), (V{57, 56, 54, 64, 48, 45, 42, 39, 36, 33, 32}));
  EXPECT_EQ(channelOf(p, 0, 1), (V{30, 30, 30, 37, 30, 30, 30, 30, 30, 30, 30}));
  EXPECT_EQ(channelOf(p, 0, 2), (V{20, 20, 20, 25, 20, 20, 20, 20, 20, 20, 20}));
  EXPECT_EQ(channelOf(p, 1, 0), (V{43, 43, 42, 46, 39, 37, 36, 34, 33, 31, 30}));
  // Level 1: bin 0 halved, bin 1 three quarters.
  EXPECT_EQ(channelOf(p, 1, 1), (V{15, 22, 30, 37, 30, 30, 30, 30, 30, 30, 30}));
  EXPECT_EQ(channelOf(p, 1, 2), (V{10, 15, 20, 25, 20, 20, 20, 20, 20, 20, 20}));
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
