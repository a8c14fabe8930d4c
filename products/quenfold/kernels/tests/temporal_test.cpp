// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Temporal map combination: median, mean and direction vote over 3, 5 and 7
// maps against a plain reference, the worked cases, in-place use, padded
// rows, cancellation, and the refusal of maps that do not share one flat
// geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "output_test_support.h"

namespace {

using qo::Arg;
using qo::Call;
using Px = std::array<std::uint8_t, 4>;

// Runs the twelve kernels that combine 3, 5 or 7 maps into one and compares their bytes with
// refCombine, which applies one rule to byte 0 and another to bytes 1 and 2. mapsCall describes a
// call as data, with map 0 as both first input and output, and the runners of the support header
// execute it on images of their own, so the test's maps keep the original input for the reference.
// The refusal tests alter such a call, and the cancel test bypasses it to call the CPU function on
// the test's own memory.
enum class Rule { copy, median, mean, vote };

// n counts map 0 as well. lead is the rule for byte 0 and chroma the one for bytes 1 and 2; byte 3
// comes from map 0 under every rule.
struct Kernel {
  std::string name;
  int n;
  Rule lead, chroma;
};
// The rule columns count here, not the names: the Mean kernels take the median of byte 0 and the
// Median kernels take the vote. Tests below pick rows by index (0, 1, 3, 4 and 6), so the order
// must stay.
const Kernel kKernels[] = {
    {"process_combineEdgesMean3", 3, Rule::median, Rule::copy},
    {"process_combineEdgesMedian3", 3, Rule::vote, Rule::copy},
    {"process_combineEdgesMean5", 5, Rule::median, Rule::copy},
    {"process_combineEdgesMedian5", 5, Rule::vote, Rule::copy},
    {"process_combineEdgesMean7", 7, Rule::median, Rule::copy},
    {"process_combineEdgesMedian7", 7, Rule::vote, Rule::copy},
    {"process_combineEdgesMean3Color", 3, Rule::median, Rule::mean},
    {"process_combineEdgesMedian3Color", 3, Rule::vote, Rule::vote},
    {"process_combineEdgesMean5Color", 5, Rule::median, Rule::mean},
    {"process_combineEdgesMedian5Color", 5, Rule::vote, Rule::vote},
    {"process_combineEdgesMean7Color", 7, Rule::median, Rule::mean},
    {"process_combineEdgesMedian7Color", 7, Rule::vote, Rule::vote},
};

// Reference rules, written from their definitions.
int refVote(const std::vector<int>& v) {
  // With no votes at all no score rises above 0, and the result is 0, no direction.
  int best = 0, bestScore = 0;
  for (int d = 1; d <= 8; ++d) {
    int score = 0;
    for (int b : v) {
      if (b == 0) continue;
      const int diff = std::abs(b - d);
      // Directions lie on a circle of eight, so 1 and 8 are one step apart: the difference 7
      // becomes min(7, 1) = 1. A byte of 9 scores exactly like 1.
      const int dist = std::min(diff, 8 - diff);
      // A vote gives 64 to its own direction and 49, 36, 25 and 16 at distances 1 to 4, so
      // neighbouring directions support one another.
      score += (8 - dist) * (8 - dist);
    }
    // The strict comparison leaves a tie with the lowest direction: votes 1 and 3 give both of
    // them 64 + 36 = 100, and 1 wins.
    if (score > bestScore) best = d, bestScore = score;
  }
  return best;
}
int refRule(Rule rule, std::vector<int> v) {
  switch (rule) {
    case Rule::median:
      std::sort(v.begin(), v.end());
      // The map counts are odd, so this is the true middle: 10, 200 and 30 give 30.
      return v[v.size() / 2];
    case Rule::mean: {
      int sum = 0;
      for (int b : v) sum += b;
      return sum / static_cast<int>(v.size());
    }
    case Rule::vote:
      return refVote(v);
    case Rule::copy:
      break;
  }
  return v[0];
}
Px refCombine(const Kernel& k, const std::vector<Px>& in) {
  auto channel = [&](int c) {
    std::vector<int> v;
    for (const Px& p : in) v.push_back(p[c]);
    return v;
  };
  // Starting from map 0 supplies byte 3, and bytes 1 and 2 where the chroma rule is copy.
  Px o = in[0];
  o[0] = static_cast<std::uint8_t>(refRule(k.lead, channel(0)));
  if (k.chroma != Rule::copy) {
    o[1] = static_cast<std::uint8_t>(refRule(k.chroma, channel(1)));
    o[2] = static_cast<std::uint8_t>(refRule(k.chroma, channel(2)));
  }
  return o;
}

// The pipeline's call: n maps, the output being map 0 itself; work (stride /
// 4 x rows, 1).
Call mapsCall(const Kernel& k, const std::vector<std::vector<Px>>& maps, std::int32_t width, std::int32_t rows,
              std::int32_t pad = 0) {
  Call c;
  c.name = k.name;
  for (const auto& m : maps) c.images.push_back({qo::dims(width, rows, 4, pad, 128), qo::asBytes(m)});
  for (int i = 0; i < k.n; ++i) c.args.push_back(Arg::In(i));
  c.args.push_back(Arg::Out(0));
  // The rows are treated as one flat run that includes their padding: 17 x 5 with 12 bytes of
  // padding is 80 / 4 x 5 = 100 elements. The pixel vectors passed in must hold that many as well.
  c.work = {static_cast<std::uint32_t>((width * 4 + pad) / 4 * rows), 1};
  return c;
}

// Map i uses seed + i, so the maps of one call differ. With directions set, the remainder by 9
// brings the bytes into 0..8.
std::vector<std::vector<Px>> randomMaps(int n, std::size_t elements, std::uint32_t seed, bool directions) {
  std::vector<std::vector<Px>> maps;
  for (int i = 0; i < n; ++i) {
    auto bytes = qo::randomBytes(elements * 4, seed + static_cast<std::uint32_t>(i));
    if (directions) {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(b % 9);
    }
    maps.push_back(qo::asValues<Px>(bytes));
  }
  return maps;
}

TEST(TemporalMaps, EveryKernelMatchesItsRuleInPlaceWithPaddedRows) {
  for (const Kernel& k : kKernels) {
    SCOPED_TRACE(k.name);
    // Directions 0..8, and for the votes also with a byte above 8 planted
    // among them (bytes above 8 take the same formula).
    for (const auto& [w, h, pad, planted] : {std::tuple{1, 1, 0, false}, {2, 1, 0, false}, {3, 1, 4, false},
                                             {3, 7, 8, false}, {17, 5, 12, false}, {17, 5, 12, true}}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " pad " << pad << (planted ? " planted" : ""));
      const std::size_t elements = std::size_t(w * 4 + pad) / 4 * h;
      auto maps = randomMaps(k.n, elements, 100u + w + h, k.lead == Rule::vote);
      if (planted) {
        // In the planted case there are 100 elements, so these are elements 50 and 70 of the last
        // map; a smaller size would put the second one out of range. Byte 1 matters to the colour
        // votes.
        maps.back()[elements / 2][0] = 200;
        maps.back()[elements / 2 + 20][1] = 9;
      }
      const auto got = qo::runInline(mapsCall(k, maps, w, h, pad));
      ASSERT_TRUE(got.ran);
      const auto out = qo::asValues<Px>(got.images[0]);
      for (std::size_t i = 0; i < elements; ++i) {
        std::vector<Px> in;
        for (const auto& m : maps) in.push_back(m[i]);
        // The padding elements are compared too, since the work size covers them.
        ASSERT_EQ(out[i], refCombine(k, in)) << "element " << i;
      }
      // The neighbours' maps are only read.
      for (int j = 1; j < k.n; ++j) EXPECT_EQ(got.images[std::size_t(j)], qo::asBytes(maps[std::size_t(j)]));
    }
  }
}

TEST(TemporalMaps, WorkedCases) {
  auto one = [](const Kernel& k, std::vector<Px> in) {
    std::vector<std::vector<Px>> maps;
    // A second pixel makes each map two elements wide; its result is dropped.
    for (const Px& p : in) maps.push_back({p, Px{9, 9, 9, 9}});
    const auto got = qo::runInline(mapsCall(k, maps, 2, 1));
    EXPECT_TRUE(got.ran);
    return qo::asValues<Px>(got.images[0])[0];
  };
  const Kernel& mean3 = kKernels[0];
  const Kernel& vote3 = kKernels[1];
  const Kernel& vote5 = kKernels[3];
  const Kernel& mean3Color = kKernels[6];
  EXPECT_EQ(one(mean3, {Px{10, 1, 2, 3}, Px{200, 50, 60, 70}, Px{30, 90, 90, 90}}), (Px{30, 1, 2, 3}));
  // (255 + 255 + 254) / 3 is 254.67 and truncates to 254; a sum kept in a byte would wrap.
  EXPECT_EQ(one(mean3Color, {Px{0, 255, 0, 5}, Px{0, 255, 0, 6}, Px{0, 254, 0, 7}}), (Px{0, 254, 0, 5}));
  EXPECT_EQ(one(vote3, {Px{1, 7, 7, 7}, Px{1, 0, 0, 0}, Px{5, 0, 0, 0}}), (Px{1, 7, 7, 7}));
  EXPECT_EQ(one(vote3, {Px{1, 0, 0, 0}, Px{3, 0, 0, 0}, Px{0, 0, 0, 0}}), (Px{1, 0, 0, 0}));
  EXPECT_EQ(one(vote3, {Px{0, 4, 0, 0}, Px{0, 0, 0, 0}, Px{0, 0, 0, 0}}), (Px{0, 4, 0, 0}));
  // Direction 1 wins with a single vote of its own: two 4s give it 2 x 25, two 8s give 2 x 49 and
  // the 1 gives 64, 212 in all, against 209 for direction 8 and 185 for direction 4.
  EXPECT_EQ(one(vote5, {Px{4, 0, 0, 0}, Px{4, 0, 0, 0}, Px{8, 0, 0, 0}, Px{8, 0, 0, 0}, Px{1, 0, 0, 0}}),
            (Px{1, 0, 0, 0}));
  // Identical maps come back unchanged from every kernel.
  for (const Kernel& k : kKernels) {
    SCOPED_TRACE(k.name);
    const Px p{6, 3, 8, 0};
    EXPECT_EQ(one(k, std::vector<Px>(std::size_t(k.n), p)), p);
  }
}

// The call is refused through the SDK's report: debug builds stop there,
// release builds fail the run and write nothing.
void expectRefused(const Call& c, const std::vector<std::uint8_t>& original) {
#ifdef NDEBUG
  // Reports left by earlier calls are dropped, so the count of one below belongs to this run.
  VT_PSDK_NS::diag::clearReportedFailures();
  const auto got = qo::runInline(c);
  EXPECT_FALSE(got.ran);
  EXPECT_EQ(got.images[0], original) << "nothing written";
  const auto failures = VT_PSDK_NS::diag::reportedFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Maps differ in geometry or carry offsets"), std::string::npos) << failures[0];
#else
  (void)original;
  // In this style the child process starts the test binary anew instead of continuing from a fork,
  // which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)qo::runInline(c), "Maps differ in geometry or carry offsets");
#endif
}

// A view that reaches past its map's memory is refused when it is queued, in
// every build: nothing runs.
void expectRefusedWhenQueued(const Call& c, const std::vector<std::uint8_t>& original) {
  VT_PSDK_NS::diag::clearReportedFailures();
  const auto got = qo::runInline(c);
  EXPECT_FALSE(got.ran);
  EXPECT_EQ(got.images[0], original) << "nothing written";
  const auto failures = VT_PSDK_NS::diag::reportedFailures();
  ASSERT_FALSE(failures.empty());
  EXPECT_NE(failures[0].find("View reaches past the image's memory"), std::string::npos) << failures[0];
}

TEST(TemporalMaps, RefusesMapsOfAnotherGeometryOrWithOffsets) {
  const Kernel& k = kKernels[6];  // 3 maps
  const auto maps = randomMaps(3, 4 * 3, 5, false);
  const auto original = qo::asBytes(maps[0]);
  // pastMemory tells which refusal to expect. A map holds 4 x 3 x 4 = 48 bytes: a stride of 20
  // bytes over 3 rows needs 60, while the 3 x 3 view stays inside and has to be caught by the
  // comparison of geometries.
  const struct {
    const char* name;
    int map;
    qo::Dimensions view;
    bool pastMemory;  // the view reaches past its map's memory
  } rows[] = {
      {"narrower neighbour", 1, qo::dims(3, 3, 4), false},
      {"fewer rows", 2, qo::dims(4, 2, 4), false},
      {"other stride", 1, qo::dims(4, 3, 4, 4), true},
      {"column offset", 0,
       [] {
         auto d = qo::dims(4, 3, 4);
         d.xOffset = 1;
         return d;
       }(),
       true},
      {"row offset", 2,
       [] {
         auto d = qo::dims(4, 3, 4);
         d.yOffset = 1;
         return d;
       }(),
       true},
      {"flipped", 1,
       [] {
         auto d = qo::dims(4, 3, 4);
         d.flip = 1;
         return d;
       }(),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Call c = mapsCall(k, maps, 4, 3);
    c.args[std::size_t(row.map)].view = row.view;
    // Map 0 is argument 0 and also the output, argument 3, so both get the view.
    if (row.map == 0) c.args[3].view = row.view;
    if (row.pastMemory) {
      expectRefusedWhenQueued(c, original);
    } else {
      expectRefused(c, original);
    }
  }
  // A work size past the maps' elements.
  Call c = mapsCall(k, maps, 4, 3);
  // 13 elements are asked of maps that hold 12, and the same report is expected as for a differing
  // geometry.
  c.work.first += 1;
  expectRefused(c, original);
}

TEST(TemporalMaps, CancelStopsBeforeElement15) {
  const Kernel& k = kKernels[4];
  const int n = 40;
  std::vector<std::vector<Px>> maps(7, std::vector<Px>(n, Px{50, 0, 0, 0}));
  // Map 0 is zero and the other six hold 50, so the median is 50 and a zero left in map 0 marks an
  // element that was not written.
  maps[0].assign(n, Px{0, 0, 0, 0});
  VT_PSDK_NS::xCPUDevice::buildKernelMap();
  const auto& kernel =
      VT_PSDK_NS::xCPUDevice::_kernels.at(VT_PSDK_NS::xKernel::_names.at(VT_PSDK_NS::func::fnv1a64(k.name)));
  using In = VT_PSDK_NS::common::TImageInfo<1, const unsigned char*>;
  using Out = VT_PSDK_NS::common::TImageInfo<1, unsigned char*>;
  std::vector<VT_PSDK_NS::CPUArgument> args;
  // The arguments point straight into the vectors, which must not be resized before the call; map
  // 0 is passed again below as the output.
  for (auto& m : maps) args.push_back(In{reinterpret_cast<const unsigned char*>(m.data()), 1, qo::dims(n, 1, 4)});
  args.push_back(Out{reinterpret_cast<unsigned char*>(maps[0].data()), 1, qo::dims(n, 1, 4)});
  std::atomic<bool> abort{true};
  std::atomic<bool> failed{false};
  kernel(args, 0, n, {n, 1}, VT_PSDK_NS::CPUKernelInfo{&abort, &failed});
  // The flag is up from the start, yet elements 0 to 14 are expected to be combined and the other
  // 25 left alone. Cancelling must not count as a failure either.
  for (int i = 0; i < n; ++i) EXPECT_EQ(maps[0][std::size_t(i)][0], i < 15 ? 50 : 0) << "element " << i;
  EXPECT_FALSE(failed.load());
}

TEST(TemporalMaps, SameBytesOnEveryPathAndDevice) {
  for (const Kernel& k : kKernels) {
    SCOPED_TRACE(k.name);
    // 31 pixels and 8 bytes of padding make rows of 33 elements, hence the 33 * 21 in the random
    // maps.
    const Call c = mapsCall(k, randomMaps(k.n, 33 * 21, 9, k.lead == Rule::vote), 31, 21, 8);
    qo::expectSameOnEveryPath(c);
    qo::expectSameEverywhere(c);
  }
}

}  // namespace
