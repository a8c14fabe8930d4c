// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The noise-profile record, the built-in profile, the merge and the text form.
#include "quenfold/profile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

namespace fq = VT_PLUGINROOT_NS::filter::qf;

// The table of the built-in profile, level by level.
constexpr int kBuiltin[9][11] = {
    {25, 27, 27, 27, 26, 25, 24, 24, 23, 22, 21},
    {20, 21, 21, 21, 21, 20, 19, 19, 18, 17, 17},
    {16, 17, 17, 17, 16, 16, 15, 15, 14, 14, 13},
    {13, 13, 13, 13, 13, 13, 12, 12, 11, 11, 11},
    {10, 11, 11, 11, 10, 10, 10, 9, 9, 9, 8},
    {8, 8, 8, 8, 8, 8, 8, 7, 7, 7, 7},
    {6, 7, 7, 7, 6, 6, 6, 6, 6, 5, 5},
    {5, 5, 5, 5, 5, 5, 5, 5, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3},
};

// Assembling the value from single bytes needs no alignment and does not depend on the host's byte
// order. The unsigned casts keep a high top byte from being shifted into a sign bit. Bytes A8 0A
// 00 00 give 168 + 10 * 256 = 2728.
std::int32_t at(const unsigned char* bytes, std::size_t offset) {
  // Little-endian, as the record is stored.
  return static_cast<std::int32_t>(std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
                                   std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24);
}

// Pins the stored layout by byte offset, so a reordered or resized member fails even if code using
// the names still compiles. The size is 8 + 10 * 272 = 2728, and a level is 8 bytes of header plus
// two tables of 11 * 3 * 4 = 132 bytes.
TEST(QuenfoldProfile, BuiltinRecordBytes) {
  static_assert(sizeof(fq::QFNOISEPROFILE01) == 2728);
  unsigned char bytes[2728];
  std::memcpy(bytes, &fq::builtinProfile(), sizeof bytes);
  EXPECT_EQ(at(bytes, 0), 9);
  EXPECT_EQ(bytes[4], 0);
  EXPECT_EQ(bytes[5], 0);
  EXPECT_EQ(bytes[6], 0);
  EXPECT_EQ(bytes[7], 0);
  for (int l = 0; l < 10; ++l) {
    SCOPED_TRACE(testing::Message() << "level " << l);
    // Level 3, for example, starts at 8 + 3 * 272 = 824.
    const std::size_t block = 8 + 272 * static_cast<std::size_t>(l);
    // The built-in profile has nine levels, so the tenth block must be zero throughout, its bin
    // count and index included.
    if (l == 9) {
      for (std::size_t i = 0; i < 272; ++i) ASSERT_EQ(bytes[block + i], 0) << "byte " << i;
      continue;
    }
    EXPECT_EQ(at(bytes, block), 11);
    EXPECT_EQ(at(bytes, block + 4), l);
    for (int b = 0; b < 11; ++b)
      for (int c = 0; c < 3; ++c) {
        // The three channels share one table value. At level 0, bin 1, channel 2 the offset is 8 +
        // 8 + 12 + 8 = 36 and the value is 27.
        EXPECT_EQ(at(bytes, block + 8 + 12 * b + 4 * c), kBuiltin[l][b]) << "bin " << b << " channel " << c;
        EXPECT_EQ(at(bytes, block + 140 + 12 * b + 4 * c), 1) << "weight of bin " << b << " channel " << c;
      }
  }
}

// Fills all ten levels whatever the level count says, so a test can tell whether a merge reached
// past the count.
fq::QFNOISEPROFILE01 flat(int levels, int value, int weight) {
  fq::QFNOISEPROFILE01 p{};
  p.levelCount = levels;
  for (int l = 0; l < 10; ++l) {
    p.levels[l].bins = 11;
    p.levels[l].index = l;
    for (int b = 0; b < 11; ++b)
      for (int c = 0; c < 3; ++c) {
        p.levels[l].values[b][c] = value;
        p.levels[l].weights[b][c] = weight;
      }
  }
  return p;
}

// The weights are equal, so a value v comes out as v + 0.5 cut down to v. The byte comparison also
// covers the four bytes after the level count and the empty tenth level.
TEST(QuenfoldProfile, MergeWithItselfKeepsTheProfile) {
  const auto& p = fq::builtinProfile();
  const auto merged = fq::CombineProfiles(p, p);
  EXPECT_EQ(std::memcmp(&merged, &p, sizeof p), 0);
}

// The merged value is half the weighted mean plus half the plain mean, plus 0.5, cut to an
// integer. For 10 and 21 with weights 1 and 3, the weighted mean is 73 / 4 and the plain mean 31 /
// 2, which gives the 73 / 8 and 31 / 4 noted in the first row.
TEST(QuenfoldProfile, MergeTable) {
  struct Row {
    const char* what;
    int a, wa, b, wb;
    int levelsA, levelsB;
    int merged;  // at level 0
  } rows[] = {
      // weights count as 1 and 3: 73 / 8 + 31 / 4 + 0.5 = 17.375
      {"weight 0 against 3", 10, 0, 21, 3, 9, 9, 17},
      {"equal weights", 10, 1, 20, 1, 9, 9, 15},  // 7.5 + 7.5 + 0.5
      {"rounds half up", 0, 1, 1, 1, 9, 9, 1},    // 0.25 + 0.25 + 0.5
      {"second without levels", 10, 1, 30, 1, 9, 0, 10},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    const auto first = flat(r.levelsA, r.a, r.wa);
    const auto second = flat(r.levelsB, r.b, r.wb);
    const auto m = fq::CombineProfiles(first, second);
    EXPECT_EQ(m.levels[0].values[4][1], r.merged);
    EXPECT_EQ(m.levels[0].weights[4][1], r.wa);  // weights stay first's
    EXPECT_EQ(m.levelCount, r.levelsA);
  }
}

TEST(QuenfoldProfile, MergeCoversOnlyTheLevelsBothHold) {
  auto first = flat(5, 10, 1);
  auto second = flat(3, 20, 1);
  auto m = fq::CombineProfiles(first, second);
  EXPECT_EQ(m.levelCount, 5);
  EXPECT_EQ(m.levels[2].values[0][0], 15);
  EXPECT_EQ(m.levels[3].values[0][0], 10);  // first's, unchanged
  m = fq::CombineProfiles(second, first);
  // Swapping the arguments swaps which profile supplies the count and the unmerged levels: level 3
  // keeps the 20 stored there even though it lies past that count.
  EXPECT_EQ(m.levelCount, 3);
  EXPECT_EQ(m.levels[2].values[10][2], 15);
  EXPECT_EQ(m.levels[3].values[10][2], 20);
  // A level count out of range counts as 10.
  first.levelCount = 400;
  m = fq::CombineProfiles(first, flat(400, 20, 1));
  EXPECT_EQ(m.levels[9].values[0][0], 15);
}

// There is one text per channel. Each slot is followed by a comma, the last one included, each
// level ends its line, and an empty line closes the text.
TEST(QuenfoldProfile, TextForm) {
  const auto texts = fq::FormatProfile(fq::builtinProfile());
  std::string expected;
  for (const auto& level : kBuiltin) {
    for (int v : level) expected += std::to_string(v) + ",";
    expected += "\n";
  }
  expected += "\n";
  for (const auto& t : texts) EXPECT_EQ(t, expected);
  // Spelled out literally so that the check does not rest on the loop above alone.
  EXPECT_EQ(texts[0].substr(0, texts[0].find('\n')), "25,27,27,27,26,25,24,24,23,22,21,");

  fq::QFNOISEPROFILE01 empty{};
  for (const auto& t : fq::FormatProfile(empty)) EXPECT_EQ(t, "\n");

  // A level of 6 bins still writes all 11 slots; negative values keep their sign.
  fq::QFNOISEPROFILE01 p{};
  p.levelCount = 1;
  p.levels[0].bins = 6;
  // The first index is the bin and the second the channel, so -3 opens the text of channel 1 and
  // 12 lands in the sixth slot of channel 2.
  p.levels[0].values[0][1] = -3;
  p.levels[0].values[5][2] = 12;
  const auto t = fq::FormatProfile(p);
  EXPECT_EQ(t[0], "0,0,0,0,0,0,0,0,0,0,0,\n\n");
  EXPECT_EQ(t[1], "-3,0,0,0,0,0,0,0,0,0,0,\n\n");
  EXPECT_EQ(t[2], "0,0,0,0,0,12,0,0,0,0,0,\n\n");
}

}  // namespace
