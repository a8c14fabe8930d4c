// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "lut/cube_lut.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <variant>

namespace {

namespace func = VT_PSDK_NS::func;

// A 1D table of two rows, the smallest valid table, after `header`.
std::string tiny1D(const std::string& header) { return header + "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"; }

// A 3D lattice of size 2 with the given header lines.
std::string tiny3D(const std::string& header) {
  // The header comes before the size line. That is why the "3D range before size" case, built with
  // this helper, expects 4, while the same keyword after LUT_3D_SIZE is accepted.
  std::string text = header + "LUT_3D_SIZE 2\n";
  // A lattice of size 2 needs 2 * 2 * 2 = 8 rows.
  for (int i = 0; i < 8; ++i) text += "0.5 0.25 0.125\n";
  return text;
}

// Folds both outcomes into one number so the table can compare them. This relies on the parser's
// error codes being nonzero; an error of 0 would read as accepted.
int codeOf(const func::CubeLutResult& r) { return std::holds_alternative<int>(r) ? std::get<int>(r) : 0; }

// One input and its expected outcome. In the table, 3 stands for an unknown word before the data,
// 4 mostly for a keyword with the wrong number of values or a range that doesn't fit the size
// line, and 2 for the other rejections, such as bad numbers, sizes and row counts.
struct Case {
  const char* name;
  std::string text;
  int code;  // 0: accepted
};

TEST(CubeLutParse, TableOfCases) {
  // The eight corners of the unit cube, red varying fastest. Each row is six bytes with its line
  // feed, so rows8.substr(6) drops exactly one row for the "3D one row short" case.
  const std::string rows8 = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  // Near neighbours can expect different codes, so take care when editing one. DOMAIN_MIN with
  // four numbers gives 4, but with five it gives 2. "DOMAIN_MIN 1 1 1" alone fails because the
  // maximum defaults to 1. In the denormal case the width 1e-44 would need a scale of about 1e44,
  // far above the float limit of about 3.4e38.
  const Case cases[] = {
      // Size rules.
      {"empty text", "", 2},
      {"comments only", "# one\n#two\n", 2},
      {"blanks only", "  \t\r\n\n", 2},
      {"3D size 1", "LUT_3D_SIZE 1\n0 0 0\n", 2},
      {"1D size 1", "LUT_1D_SIZE 1\n0 0 0\n", 2},
      {"3D size 66", "LUT_3D_SIZE 66\n", 2},
      {"1D size 65537", "LUT_1D_SIZE 65537\n", 2},
      {"size huge", "LUT_1D_SIZE 1e30\n", 2},
      {"size negative", "LUT_3D_SIZE -2\n", 2},
      {"size not a number", "LUT_3D_SIZE two\n", 2},
      {"size with trailing comment", "LUT_3D_SIZE 2 # lattice\n" + rows8, 2},
      {"size alone", "LUT_3D_SIZE\n" + rows8, 4},
      {"size with two values", "LUT_3D_SIZE 2 2\n" + rows8, 4},
      {"3D size 2", "LUT_3D_SIZE 2\n" + rows8, 0},
      {"3D size 2.9 truncates", "LUT_3D_SIZE 2.9\n" + rows8, 0},
      // Unknown words before the table.
      {"title in lower case", tiny1D("title \"x\"\n"), 3},
      {"unknown word", tiny1D("LUT_SIZE 2\n"), 3},
      {"table before size", "0 0 0\nLUT_1D_SIZE 2\n", 2},
      {"sign starts table", "-1 0 0\n", 2},
      {"point starts table", ".5 0 0\n", 2},
      {"commas only line", ",,,\n", 2},
      // TITLE.
      {"title alone", tiny1D("TITLE\n"), 0},
      {"title quoted with blanks", tiny1D("TITLE \"my fine look\"\n"), 0},
      {"title one word", tiny1D("TITLE look\n"), 0},
      {"title two words", tiny1D("TITLE my look\n"), 4},
      {"title unclosed quote", tiny1D("TITLE \"my look\n"), 0},
      {"title six tokens", tiny1D("TITLE a b c d e\n"), 2},
      // DOMAIN_MIN / DOMAIN_MAX.
      {"domain min two numbers", tiny1D("DOMAIN_MIN 0 0\n"), 4},
      {"domain min two numbers and a word", tiny1D("DOMAIN_MIN 0 0 x\n"), 2},
      {"domain min four numbers", tiny1D("DOMAIN_MIN 0 0 0 0\n"), 4},
      {"domain min five numbers", tiny1D("DOMAIN_MIN 0 0 0 0 0\n"), 2},
      {"domain min nan", tiny1D("DOMAIN_MIN nan 0 0\n"), 2},
      {"domain max inf", tiny1D("DOMAIN_MAX 1 inf 1\n"), 2},
      {"domain max overflow", tiny1D("DOMAIN_MAX 1 1e39 1\n"), 2},
      {"domain min equals max", tiny1D("DOMAIN_MIN 1 1 1\n"), 2},
      {"domain min above max", tiny1D("DOMAIN_MIN 0 2 0\n"), 2},
      {"domain valid", tiny1D("DOMAIN_MIN -1 -1 -1\nDOMAIN_MAX 2 2 2\n"), 0},
      {"domain keyword alone", tiny1D("DOMAIN_MAX\n"), 4},
      // Domains whose scale 1 / (max - min) is not finite.
      {"domain width overflows", tiny1D("DOMAIN_MIN -3e38 -3e38 -3e38\nDOMAIN_MAX 3e38 3e38 3e38\n"), 2},
      {"domain width denormal", tiny1D("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1e-44 1\n"), 2},
      // Input ranges.
      {"3D range before size", tiny3D("LUT_3D_INPUT_RANGE 0 1\n"), 4},
      {"3D range after 1D size", "LUT_1D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n0 0 0\n1 1 1\n", 4},
      {"1D range without size", tiny1D("LUT_1D_INPUT_RANGE 0 2\n"), 0},
      {"1D range after 3D size", "LUT_3D_SIZE 2\nLUT_1D_INPUT_RANGE 0 1\n" + rows8, 4},
      {"3D range after 3D size", "LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE -1 1\n" + rows8, 0},
      {"range one value", tiny1D("LUT_1D_INPUT_RANGE 0\n"), 4},
      {"range reversed", tiny1D("LUT_1D_INPUT_RANGE 1 0\n"), 2},
      // Table lines.
      {"commas only", "LUT_1D_SIZE 2\n0,0,0\n1,1,1\n", 0},
      {"blanks and commas", "LUT_1D_SIZE 2\n0 , 0,0\n1,\t1 ,1\n", 0},
      {"tabs", "LUT_1D_SIZE 2\n0\t0\t0\n1\t1\t1\n", 0},
      {"trailing comma", "LUT_1D_SIZE 2\n0 0 0,\n1 1 1,\n", 0},
      {"two numbers", "LUT_1D_SIZE 2\n0 0\n1 1 1\n", 2},
      {"four numbers", "LUT_1D_SIZE 2\n0 0 0 0\n1 1 1\n", 2},
      {"six numbers", "LUT_1D_SIZE 2\n0 0 0 0 0 0\n1 1 1\n", 2},
      {"nan in table", "LUT_1D_SIZE 2\n0 nan 0\n1 1 1\n", 2},
      {"inf in table", "LUT_1D_SIZE 2\n0 0 0\n1 -inf 1\n", 2},
      {"word in table", "LUT_1D_SIZE 2\n0 0 0\n1 one 1\n", 2},
      {"trailing comment on row", "LUT_1D_SIZE 2\n0 0 0 # black\n1 1 1\n", 2},
      {"comments and blanks between rows", "LUT_1D_SIZE 2\n0 0 0\n\n  # mid\n \t\n1 1 1\n", 0},
      {"keyword after first row", "LUT_1D_SIZE 2\n0 0 0\nTITLE x\n1 1 1\n", 2},
      {"one row short", "LUT_1D_SIZE 2\n0 0 0\n", 2},
      {"one row over", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n1 1 1\n", 2},
      {"3D one row short", "LUT_3D_SIZE 2\n" + rows8.substr(6), 2},
      {"size line only, 1D", "LUT_1D_SIZE 2\n", 2},
      {"size line only, 3D", "TITLE \"x\"\nLUT_3D_SIZE 17\n# no rows\n", 2},
      // Line endings and encoding.
      {"CR LF endings", "LUT_1D_SIZE 2\r\n0 0 0\r\n1 1 1\r\n", 0},
      {"no final line feed", "LUT_1D_SIZE 2\n0 0 0\n1 1 1", 0},
      {"byte-order mark", "\xEF\xBB\xBFLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 2},
      {"byte-order mark before comment", "\xEF\xBB\xBF# c\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 2},
      {"high bytes before table", "\xC3\xA9t\xC3\xA9 2\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 2},
      {"hash later in line is ordinary", "LUT_1D_SIZE 2\n0 0 0\n1 1 #\n", 2},
      // Keywords repeat; the later one wins.
      {"size repeated", "LUT_1D_SIZE 3\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 0},
      {"3D then 1D size", "LUT_3D_SIZE 4\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 0},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
  // which one broke.
  for (const auto& c : cases) {
    EXPECT_EQ(codeOf(func::ParseCubeLut(c.text)), c.code) << c.name;
  }
}

// Accepts the largest sizes with full tables; the case table rejects the next ones up, 65537 and
// 66. Together they fix both limits, so a changed limit needs both tests changed.
TEST(CubeLutParse, LimitsOfTheSizes) {
  std::string big1D = "LUT_1D_SIZE 65536\n";
  for (int i = 0; i < 65536; ++i) big1D += "0 0 0\n";
  auto r = func::ParseCubeLut(big1D);
  // std::get throws when the variant holds the error code, so the ASSERT has to come first.
  ASSERT_TRUE(std::holds_alternative<func::CubeLut>(r));
  EXPECT_EQ(std::get<func::CubeLut>(r).rows.size(), 65536u);

  std::string big3D = "LUT_3D_SIZE 65\n";
  // 65 * 65 * 65 = 274625 rows, the count expected below.
  for (int i = 0; i < 65 * 65 * 65; ++i) big3D += "0.1 0.2 0.3\n";
  r = func::ParseCubeLut(big3D);
  ASSERT_TRUE(std::holds_alternative<func::CubeLut>(r));
  EXPECT_EQ(std::get<func::CubeLut>(r).size, 65);
  EXPECT_EQ(std::get<func::CubeLut>(r).rows.size(), 274625u);
}

TEST(CubeLutParse, ReadsFieldsAndRowOrder) {
  // Each axis has its own minimum, so swapped components would show. The size 2.7 truncates to 2,
  // which makes eight rows the right count, and the quoted title holds both a comma and a blank.
  const std::string text =
      "# comment\n"
      "TITLE \"Warm, soft\"\n"
      "DOMAIN_MIN -0.5 0 0.25\n"
      "DOMAIN_MAX 1.5 2 1\n"
      "LUT_3D_SIZE 2.7\n"
      "\n"
      "0 0 0\n0.5 0 0\n0 0.5 0\n0.5 0.5 0\n0 0 0.5\n0.5 0 0.5\n0 0.5 0.5\n1e-1 2.5E0 +3\n";
  const auto r = func::ParseCubeLut(text);
  ASSERT_TRUE(std::holds_alternative<func::CubeLut>(r)) << codeOf(r);
  const auto& lut = std::get<func::CubeLut>(r);
  EXPECT_EQ(lut.is3D, 1);
  EXPECT_EQ(lut.size, 2);
  // Exact comparison works because these values have exact binary forms.
  EXPECT_EQ(lut.domainMin.x, -0.5f);
  EXPECT_EQ(lut.domainMin.y, 0.0f);
  EXPECT_EQ(lut.domainMin.z, 0.25f);
  EXPECT_EQ(lut.domainMax.x, 1.5f);
  EXPECT_EQ(lut.domainMax.y, 2.0f);
  ASSERT_EQ(lut.rows.size(), 8u);
  EXPECT_EQ(lut.rows[1].x, 0.5f);  // r varies fastest
  // With size 2 a row's index is r + 2 * g + 4 * b, so rows 1, 2 and 4 each step a single axis.
  EXPECT_EQ(lut.rows[2].y, 0.5f);
  EXPECT_EQ(lut.rows[4].z, 0.5f);
  // The last row covers number spellings: a negative exponent, a capital E and a leading plus
  // sign. Exact equality with 0.1f also demands correct rounding to the nearest float.
  EXPECT_EQ(lut.rows[7].x, 0.1f);
  EXPECT_EQ(lut.rows[7].y, 2.5f);
  EXPECT_EQ(lut.rows[7].z, 3.0f);

  // One pair of numbers sets the domain of all three channels. The checks read z of the minimum
  // and y of the maximum, which a parser filling only x would get wrong.
  const auto ranged = func::ParseCubeLut(tiny1D("LUT_1D_INPUT_RANGE -1 4\n"));
  ASSERT_TRUE(std::holds_alternative<func::CubeLut>(ranged));
  const auto& oneD = std::get<func::CubeLut>(ranged);
  EXPECT_EQ(oneD.is3D, 0);
  EXPECT_EQ(oneD.domainMin.z, -1.0f);
  EXPECT_EQ(oneD.domainMax.y, 4.0f);
}

// The host may run with a locale whose decimal separator is a comma.
TEST(CubeLutParse, NumbersIgnoreTheProcessLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that old points to.
  const std::string saved = old ? old : "C";
  // The French locale is tried only if the German one can't be set. If both fail, the locale is
  // unchanged and the test still runs.
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  const auto r = func::ParseCubeLut("LUT_1D_SIZE 2\n0.25 0 0\n1 1 1\n");
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // comma locale set for the tests after it.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(std::holds_alternative<func::CubeLut>(r));
  // A locale-aware reader would stop at the point under a comma locale and give 0 here.
  EXPECT_EQ(std::get<func::CubeLut>(r).rows[0].x, 0.25f);
  if (!switched) GTEST_LOG_(INFO) << "no comma-decimal locale installed; checked under the C locale only";
}

// The writer is stricter than the parser: a lattice of size 2 parses, yet can't be written. A
// refusal shows as an empty string, not an error code.
TEST(CubeLutWrite, RefusesUnsupportedSizes) {
  func::CubeLut lut;
  lut.is3D = 1;
  for (int size : {0, 2, 16, 66}) {
    lut.size = size;
    EXPECT_EQ(func::CubeLutToStr(lut), "") << size;
  }
}

TEST(CubeLutWrite, HeaderAndRowLines) {
  func::CubeLut lut;
  lut.is3D = 1;
  lut.size = 17;
  lut.rows.assign(17 * 17 * 17, {0.f, 0.5f, 1.f});
  // One row tests three things: a sign, rounding at the eighth decimal, and a value too small to
  // show. 4e-9 is under half of the last decimal, 5e-9, so it prints as zero.
  lut.rows[0] = {-0.25f, 1.0f / 3.0f, 0.000000004f};
  const std::string text = func::CubeLutToStr(lut);

  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The search must succeed for the last line too, so a text without a final line feed fails
    // here instead of losing a row unnoticed.
    const std::size_t end = text.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // Five header lines, two of them blank, then 17 * 17 * 17 = 4913 rows. The row checks below rely
  // on this offset: lines[5] is rows[0].
  ASSERT_EQ(lines.size(), 5u + 4913u);
  EXPECT_EQ(lines[0], "#Vantrel Mosswick LUT");
  // rfind with position 0 can only match at the start, so this tests the prefix. The date itself
  // changes from day to day, so only the line's length is checked after it.
  EXPECT_EQ(lines[1].rfind("#Created On: ", 0), 0u);
  // "#Created On: YYYY-MM-DD" with a four-digit year in our era.
  EXPECT_EQ(lines[1].size(), std::string("#Created On: 2026-01-01").size());
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "LUT_3D_SIZE 17");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "-0.25000000 0.33333334 0.00000000");
  EXPECT_EQ(lines[6], "0.00000000 0.50000000 1.00000000");
}

// What we write reads back as the same lattice, to the eight written
// decimals.
TEST(CubeLutWrite, WrittenLatticeParsesBack) {
  for (int size : {17, 33}) {
    func::CubeLut lut;
    lut.is3D = 1;
    lut.size = size;
    const int n = size * size * size;
    for (int i = 0; i < n; ++i) {
      // Splits the index with red fastest, the order the parser reads. For size 17, i = 300 gives
      // r = 11, g = 0 and b = 1, since 11 + 0 * 17 + 1 * 289 = 300.
      const int r = i % size, g = (i / size) % size, b = i / (size * size);
      // Values off the grid of eighth decimals, some outside 0 ... 1.
      lut.rows.push_back({r / float(size - 1) * 1.1f - 0.05f, std::sqrt(g / float(size - 1)), b * 0.0123456789f});
    }
    const auto back = func::ParseCubeLut(func::CubeLutToStr(lut));
    ASSERT_TRUE(std::holds_alternative<func::CubeLut>(back)) << codeOf(back);
    const auto& read = std::get<func::CubeLut>(back);
    EXPECT_EQ(read.is3D, 1);
    EXPECT_EQ(read.size, size);
    // The written header has no domain lines, so these are the parser's defaults.
    EXPECT_EQ(read.domainMin.x, 0.f);
    EXPECT_EQ(read.domainMax.z, 1.f);
    // Has to stop the test on a mismatch, since the loop indexes both vectors up to n.
    ASSERT_EQ(read.rows.size(), lut.rows.size());
    for (int i = 0; i < n; ++i) {
      // 5e-9 is half of the last written decimal. The relative part covers rounding back to float:
      // near 1 neighbouring floats lie about 1.2e-7 apart, so the first term alone would be too
      // tight.
      ASSERT_NEAR(read.rows[i].x, lut.rows[i].x, 5e-9 + 1e-7 * std::fabs(lut.rows[i].x)) << i;
      ASSERT_NEAR(read.rows[i].y, lut.rows[i].y, 5e-9 + 1e-7 * std::fabs(lut.rows[i].y)) << i;
      ASSERT_NEAR(read.rows[i].z, lut.rows[i].z, 5e-9 + 1e-7 * std::fabs(lut.rows[i].z)) << i;
    }
  }
}

}  // namespace
