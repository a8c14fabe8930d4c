// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/segmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "test_models.h"

using namespace model;

namespace {

// A small head for the decoding tests: 3 classes over a 40 x 3 feature map
// (one full group of 32 and a tail of 8).
struct SmallMap {
  // These sizes fix the buffers used below: 16 * 40 * 3 = 1920 input floats and, at four labels
  // per feature pixel, an 80 x 6 map of 480 bytes.
  static constexpr int kFeatures = 16;
  static constexpr int kClasses = 3;
  static constexpr int kWidth = 40;
  static constexpr int kHeight = 3;
};
std::array<float, 3 * 16 * 4> smallWeights() {
  std::array<float, 3 * 16 * 4> w{};
  // The remainder runs from 0 to 22, so weights lie between -1 and 1 and are the same on every
  // run; i = 1 gives 7 / 11 - 1, about -0.36.
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>((i * 7919) % 23) / 11.0f - 1.0f;
  return w;
}
// Kept at namespace scope because decodeRows takes the arrays as template arguments, which need
// static storage.
const std::array<float, 3 * 16 * 4> kSmallWeights = smallWeights();
const std::array<float, 3> kSmallBias = {0.25f, -0.5f, 0.125f};
constexpr auto decodeSmall = &decodeRows<SmallMap, kSmallWeights, kSmallBias>;

// Straightforward reference of the head: per map pixel, best class.
std::vector<uint8_t> reference(std::vector<float> const& planes) {
  const int w = SmallMap::kWidth, h = SmallMap::kHeight;
  std::vector<uint8_t> map(4 * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int s = 0; s < 4; ++s) {
        // Starting at minus infinity with class 0, together with the strict comparison below,
        // makes ties keep the lower class and NaN scores never win.
        float best = -std::numeric_limits<float>::infinity();
        int cls = 0;
        for (int c = 0; c < 3; ++c) {
          float a = 0.0f;
          for (int k = 0; k < 16; ++k) {
            // Planes are indexed by feature, row, column, and weights by class, feature,
            // sub-pixel. Feature 1 at x = 5, y = 2 reads planes[(3 + 2) * 40 + 5] = planes[205].
            const float p = planes[(k * h + y) * w + x] * kSmallWeights[(c * 16 + k) * 4 + s];
            // Float sums depend on their order, so adding features upwards and the bias last can
            // decide a near tie; changing it could change a label.
            a = a + p;
          }
          const float score = a + kSmallBias[c];
          if (score > best) best = score, cls = c;
        }
        // s / 2 picks the row and s % 2 the column inside the 2 x 2 block: x = 5, y = 2, s = 3
        // lands on 5 * 80 + 11 = 411.
        map[(2 * y + s / 2) * 2 * w + 2 * x + s % 2] = static_cast<uint8_t>(cls);
      }
  return map;
}

std::vector<float> randomPlanes(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  std::vector<float> planes(16 * SmallMap::kWidth * SmallMap::kHeight);
  for (float& v : planes) v = d(rng);
  return planes;
}

// Two feature pixels, so a 4 x 2 map of 8 labels; zero weights leave both classes at the same
// bias.
struct Tie {
  static constexpr int kFeatures = 16, kClasses = 2, kWidth = 2, kHeight = 1;
};
const std::array<float, 2 * 16 * 4> kTieWeights{};
const std::array<float, 2> kTieBias{0.5f, 0.5f};

struct One {
  static constexpr int kFeatures = 16, kClasses = 2, kWidth = 1, kHeight = 1;
};
const std::array<float, 2 * 16 * 4> kOneWeights = [] {
  std::array<float, 2 * 16 * 4> a{};
  // Index 65 is the only weight that is not zero, so only sub-pixel 1 can prefer class 1; the
  // other three tie at 0 and fall to class 0.
  a[(1 * 16 + 0) * 4 + 1] = 1.0f;  // class 1, feature 0, sub-pixel 1
  return a;
}();
const std::array<float, 2> kOneBias{};

}  // namespace

TEST(LabelDecoding, MatchesTheReferenceHead) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const auto planes = randomPlanes(seed);
    // 99 is no class of this head, so a pixel the decoder leaves unwritten fails the comparison.
    std::vector<uint8_t> map(4 * 40 * 3, 99);
    decodeSmall(planes.data(), map.data(), 0, 3);
    EXPECT_EQ(map, reference(planes)) << "seed " << seed;
  }
}

TEST(LabelDecoding, TiesNaNAndSubPixels) {
  // All features zero: every class scores its bias; equal biases tie.
  std::vector<float> planes(16 * 2, 0.0f);
  std::vector<uint8_t> map(8, 9);
  decodeRows<Tie, kTieWeights, kTieBias>(planes.data(), map.data(), 0, 1);
  EXPECT_EQ(map, std::vector<uint8_t>(8, 0));

  // Feature planes full of NaN: no score wins, every pixel gets class 0.
  std::vector<uint8_t> small(4 * 40 * 3, 9);
  std::vector<float> nanPlanes(16 * 40 * 3, std::numeric_limits<float>::quiet_NaN());
  decodeSmall(nanPlanes.data(), small.data(), 0, 3);
  EXPECT_EQ(small, std::vector<uint8_t>(small.size(), 0));

  // Sub-pixel 1 of feature pixel (x, y) is map pixel (2x + 1, 2y).
  std::vector<float> p1(16, 0.0f);
  p1[0] = 1.0f;
  std::vector<uint8_t> m1(4, 9);
  decodeRows<One, kOneWeights, kOneBias>(p1.data(), m1.data(), 0, 1);
  EXPECT_EQ(m1, (std::vector<uint8_t>{0, 1, 0, 0}));
}

TEST(LabelDecoding, ThreadedDecodeEqualsSingleThreadDecode) {
  const auto planes = randomPlanes(7);
  std::vector<uint8_t> single(4 * 40 * 3, 99);
  detail::decodeRowsLocal(decodeSmall, planes.data(), single.data(), 3, 1);
  EXPECT_EQ(single, reference(planes));
  // With three rows, only 2 and 3 threads can split the work; larger counts take the inline path,
  // which must give the same map.
  for (unsigned threads : {2u, 3u, 4u, 8u, 64u}) {
    std::vector<uint8_t> map(single.size(), 99);
    detail::decodeRowsLocal(decodeSmall, planes.data(), map.data(), 3, threads);
    EXPECT_EQ(map, single) << threads << " threads";
  }
}

namespace {
// Records which rows each call decoded, and on which thread.
std::mutex g_callsMutex;
std::vector<std::pair<int, int>> g_calls;
// A set, so a thread that decodes several parts counts once.
std::set<std::thread::id> g_threads;
// Has the signature of a row decoder but never touches the two buffers, which lets the test below
// pass null for both.
void recordRows(const float*, uint8_t*, int first, int end) {
  // Parts may run at the same time, and all of them append to the same containers.
  std::lock_guard lock(g_callsMutex);
  g_calls.emplace_back(first, end);
  g_threads.insert(std::this_thread::get_id());
}
}  // namespace

TEST(LabelDecoding, SplitsRowsIntoAtMostFourParts) {
  // Rows that do not divide evenly go to the last part: 256 rows in 3 parts give 85, 85 and 86.
  const struct {
    unsigned threads;
    int rows;
    std::set<std::pair<int, int>> parts;
  } cases[] = {
      {1, 144, {{0, 144}}},
      {2, 144, {{0, 72}, {72, 144}}},
      {8, 144, {{0, 36}, {36, 72}, {72, 108}, {108, 144}}},
      {3, 256, {{0, 85}, {85, 170}, {170, 256}}},
      {4, 3, {{0, 3}}},  // fewer rows than parts: inline
  };
  for (auto const& c : cases) {
    g_calls.clear();
    g_threads.clear();
    detail::decodeRowsLocal(recordRows, nullptr, nullptr, c.rows, c.threads);
    // Comparing as sets ignores the order in which threads finish. Reading without the lock relies
    // on decodeRowsLocal returning only after every part is done.
    EXPECT_EQ((std::set<std::pair<int, int>>(g_calls.begin(), g_calls.end())), c.parts) << c.threads;
    // The set above would hide a part decoded twice; the plain count does not.
    EXPECT_EQ(g_calls.size(), c.parts.size()) << c.threads;
    EXPECT_EQ(g_threads.size(), c.parts.size()) << c.threads;
  }
}

TEST(SegmentationModels, DescriptionsOfTheFourClasses) {
  // Descriptions are read from detectors built with nullptr, so no model has to be loaded.
  const VtModeDescr parsing = VtFaceFeaturesDetector(nullptr).descr();
  EXPECT_EQ(parsing.classes, 11);
  // 3 channels * 384 * 384 * 4 bytes = 1769472; the landscape size 288 * 512 has the same pixel
  // count and so the same bytes.
  EXPECT_EQ(parsing.inputBytes, 1769472u);
  EXPECT_EQ(parsing.inputShape, (std::array<int64_t, 4>{1, 3, 384, 384}));
  EXPECT_EQ(parsing.outputShapes[0], (std::vector<int64_t>{1, 16, 192, 192}));
  EXPECT_EQ(parsing.inputName, "input");
  EXPECT_EQ(parsing.outputNames[0], "output");
  EXPECT_TRUE(parsing.outputNames[1].empty());

  const VtModeDescr land = VtHumanDetector<Orientation::Landscape>(nullptr).descr();
  EXPECT_EQ(land.inputShape, (std::array<int64_t, 4>{1, 3, 288, 512}));
  EXPECT_EQ(land.outputShapes[0], (std::vector<int64_t>{1, 16, 144, 256}));
  EXPECT_EQ(land.inputBytes, 1769472u);
  const VtModeDescr portrait = VtHumanDetector<Orientation::Portrait>(nullptr).descr();
  EXPECT_EQ(portrait.inputShape, (std::array<int64_t, 4>{1, 3, 512, 288}));
  // Shapes are ordered batch, channels, height, width, so the width is the last entry, not the 512
  // before it.
  EXPECT_EQ(portrait.width, 288);
  const VtModeDescr square = VtHumanDetector<Orientation::Square>(nullptr).descr();
  EXPECT_EQ(square.inputBytes, 3145728u);
  EXPECT_EQ(square.classes, 4);
}

TEST(SegmentationModels, ParsingRecordFromTheModel) {
  auto runner = ModelRunner::New();
  ASSERT_TRUE(runner->LoadModel<VtFaceFeaturesDetector>(modeltest::load("parsing"), true));
  const auto* m = runner->Find<VtFaceFeaturesDetector>();
  ASSERT_NE(m, nullptr);
  // Green only in the left half: class 1 there (8 G - 4 > 0), class 0 else.
  std::vector<float> input(3 * 384 * 384, 0.0f);
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 192; ++x) input[384 * 384 + y * 384 + x] = 1.0f;
  // Sizes just below and above 384 must be refused, with a record that has no bytes.
  for (int size : {383, 385}) EXPECT_FALSE(m->process(runner.get(), input.data(), size).bytes);
  const Features f = m->process(runner.get(), input.data(), 384);
  ASSERT_TRUE(f.bytes);
  // One byte per label: 384 * 384 = 147456. The map comes back in bytes, so the coded length and
  // values stay empty.
  EXPECT_EQ(f.rawLength, 147456u);
  EXPECT_EQ(f.codedLength, 0u);
  EXPECT_FALSE(f.values);
  EXPECT_GE(f.runMilliseconds, 0);
  // Columns 191 and 192 are the two sides of the green edge, so a map shifted by one pixel fails
  // here.
  for (int y : {0, 200, 383})
    for (int x : {0, 191, 192, 383}) EXPECT_EQ(f.bytes[y * 384 + x], x < 192 ? 1 : 0) << x << "," << y;
}
