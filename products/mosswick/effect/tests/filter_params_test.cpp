// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "effect/filter_params.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using VT_PLUGINROOT_NS::filter::mw::FilterParams;
using VT_PLUGINROOT_NS::mw::InitParamBlock;
using VT_PLUGINROOT_NS::mw::MapParamValue;
using VT_PLUGINROOT_NS::mw::MWParamBlock;

using Field = std::function<std::int32_t(const MWParamBlock&)>;

// One control id, the field it should change and the values to try. The check loop maps each value
// into a new block and reads the field back, so a control that sets several fields needs an entry
// for each of them.
struct Mapping {
  int id;
  Field field;
  // (value, mapped) rows; extreme values must saturate, never overflow.
  std::vector<std::pair<std::int32_t, std::int32_t>> rows;
};

// Makes a reader for one member of the record. The argument is pasted in as written, so an array
// element such as grainTone[0] works as well as a plain name.
#define F(expr) [](const MWParamBlock& b) { return b.params.expr; }

// The record is copied as raw bytes when a frame is rendered, so its layout is pinned here.
// Positions are written as a count of 32-bit fields times 4: masterSaturation comes after eight of
// them, at byte 32. A field added, removed or resized ahead of one of these anchors makes the
// check fail, and the failing anchors show roughly where the shift began.
TEST(FilterParams, RecordLayout) {
  EXPECT_EQ(offsetof(FilterParams, masterSaturation), 8u * 4);
  EXPECT_EQ(offsetof(FilterParams, addGrain), 77u * 4);
  EXPECT_EQ(offsetof(FilterParams, grainColourBalance), 100u * 4);
  EXPECT_EQ(offsetof(FilterParams, bwColorBalance), 140u * 4);
  EXPECT_EQ(offsetof(FilterParams, addHalation), 195u * 4);
  EXPECT_EQ(offsetof(FilterParams, halationHue), 199u * 4);
  EXPECT_EQ(offsetof(FilterParams, blendAmount), 220u * 4);
  // This one is in plain bytes and concerns the block around the record, not the record itself.
  EXPECT_EQ(offsetof(MWParamBlock, styleSliders), 892u);
}

TEST(FilterParams, InitialValues) {
  MWParamBlock block;
  // Fills the block with a non-zero pattern first, so a field that InitParamBlock forgets keeps
  // the pattern and shows up below. Without it, memory that happened to be zero could hide the
  // gap.
  std::memset(&block, 0x5A, sizeof block);
  InitParamBlock(block);
  const auto& p = block.params;
  EXPECT_EQ(block.lookIndex, 0);
  EXPECT_EQ(block.styleChoice, 0);
  for (int s : block.styleSliders) EXPECT_EQ(s, 50);

  // The initial column; every other int32 of the record is 0.
  FilterParams expected{};
  // The expected record is spelled out by hand and not taken from InitialFilterParams, so a
  // changed default has to be changed here too.
  expected.applyStyles = expected.hslHueOn = expected.hslSaturationOn = expected.hslLuminanceOn = 1;
  expected.bwColorBalanceOn = expected.bwColorResponseOn = expected.lutExportApplyInputLut = 1;
  expected.grainIntensity = expected.grainVelocity = 100;
  expected.lutExportSize = 17;
  expected.blendAmount = 128;
  // Compares the bytes of the whole record, which also covers the fields that have no line of
  // their own above. A failure does not say which field differs.
  EXPECT_EQ(std::memcmp(&expected, &p, sizeof p), 0);
}

// Values from the mapping column and its telling values; INT_MIN and INT_MAX
// saturate at the ends of each range.
TEST(FilterParams, MappingsSaturateWithoutOverflow) {
  const std::int32_t lo = INT_MIN, hi = INT_MAX;
  // Each row pairs a control value with the stored number, and the inner rows show how fractions
  // are cut. For id 71, 25 gives (7500 + 625) / 400 = 20.3, stored as 20; for id 110, 90 gives
  // 512, while 180 and 181 both give 1024. Ids 50 and 93 appear more than once because they set
  // more than one field. Ids 9, 26 and 45 expect an extreme value back unchanged, as those
  // controls have no limit at that end.
  const Mapping mappings[] = {
      {4, F(beforeAfterMode), {{lo, 0}, {1, 1}, {hi, 2}}},
      {5, F(beforeAfterOffset), {{lo, -128}, {-101, -128}, {50, 64}, {hi, 128}}},
      {9, F(inputLutChoice), {{lo, 0}, {3, 3}, {hi, hi}}},
      {10, F(inputLutIndex), {{lo, 0}, {2, 2}}},
      {14, F(gamma), {{lo, -100}, {-37, -37}, {hi, 100}}},
      {15, F(exposure), {{lo, -300}, {250, 250}, {hi, 300}}},
      {16, F(temperature), {{lo, -10000}, {-3, -300}, {hi, 10000}}},
      {17, F(tint), {{lo, -10000}, {42, 4200}, {hi, 10000}}},
      {20, F(applyStyles), {{lo, 0}, {0, 0}, {1, 1}, {hi, 1}}},
      {49, F(addGrain), {{-1, 0}, {2, 1}}},
      {50, F(filmFormat), {{lo, 0}, {0, 0}, {1, 0}, {3, 2}, {4, 3}, {hi, 3}}},
      {50, F(autoFormat), {{lo, 1}, {0, 0}, {2, 1}}},
      {51, F(grainScale), {{lo, 1800}, {1, 1866}, {10, 2460}, {50, 5104}, {100, 8408}, {hi, 8408}}},
      {52, F(grainSoftness), {{lo, 0}, {25, 100}, {hi, 400}}},
      {53, F(grainType), {{lo, 0}, {3, 3}, {hi, 6}}},
      {54, F(grainIntensity), {{lo, 0}, {150, 150}, {hi, 200}}},
      {55, F(grainVelocity), {{lo, 0}, {hi, 100}}},
      {56, F(grainFlicker), {{lo, 0}, {20, 20}, {hi, 100}}},
      {57, F(grainLuminance), {{lo, 0}, {20, 25}, {hi, 128}}},
      {58, F(grainChroma), {{lo, 0}, {hi, 128}}},
      {59, F(grainDensity), {{lo, 1}, {2, 2}, {hi, 10}}},
      {60, F(grainTone[0]), {{lo, -128}, {-50, -64}, {hi, 128}}},
      {61, F(grainTone[1]), {{lo, -128}, {hi, 128}}},
      {62, F(grainTone[3]), {{lo, -128}, {hi, 128}}},
      {63, F(grainColourBalance[9]), {{lo, 0}, {50, 0}, {hi, 0}}},
      {64, F(grainColourBalance[6]), {{77, 0}}},
      {65, F(grainColourBalance[0]), {{-77, 0}}},
      {68, F(addHalation), {{lo, 1}, {0, 0}, {hi, 1}}},
      {69, F(halationShowMask), {{-1, 0}, {1, 1}}},
      {70, F(halationLimiter), {{lo, 1}, {0, 1}, {50, 500}, {hi, 1000}}},
      {71, F(halationSpread), {{lo, 0}, {0, 0}, {10, 7}, {25, 20}, {50, 43}, {75, 70}, {100, 100}, {hi, 100}}},
      {73, F(halationHue), {{lo, 0}, {50, 64}, {hi, 128}}},
      {74, F(halationSaturation), {{100, 128}, {hi, 128}}},
      {75, F(halationGlow), {{lo, 0}, {-150, 0}, {0, 0}, {10, 5}, {25, 15}, {50, 37}, {75, 65}, {100, 100}, {hi, 100}}},
      {76, F(halationStrength), {{lo, 0}, {hi, 128}}},
      {79, F(addBloom), {{-5, 1}, {0, 0}}},
      {80, F(bloomShowMask), {{1, 1}, {0, 0}}},
      {81,
       F(bloomLimiter),
       {{lo, 1}, {-50, 1}, {0, 1}, {10, 10}, {25, 62}, {50, 250}, {70, 489}, {90, 809}, {100, 1000}, {hi, 1000}}},
      {82, F(bloomSpread), {{lo, 0}, {50, 37}, {hi, 100}}},
      {83, F(bloomSmoothness), {{lo, 1}, {0, 1}, {1, 5}, {4, 10}, {10, 15}, {25, 25}, {50, 35}, {100, 50}, {hi, 50}}},
      {84, F(bloomStrength), {{lo, 0}, {hi, 100}}},
      {87, F(monochrome), {{1, 1}, {lo, 0}}},
      {88, F(tintToning), {{1, 1}}},
      {89, F(shadowToning), {{lo, 0}, {hi, 16}}},
      {90, F(shadowBlueYellow[1]), {{lo, -256}, {-201, -256}, {40, 51}, {80, 102}, {200, 256}, {hi, 256}}},
      {91, F(shadowGreenRed[1]), {{lo, -256}, {hi, 256}}},
      {92, F(shadowStrength[1]), {{lo, 0}, {50, 512}, {hi, 1024}}},
      {93, F(highlightToning), {{lo, 0}, {1, 1}, {hi, 17}}},
      {93, F(highlightsSameAsShadows[1]), {{1, 1}, {2, 0}, {hi, 0}}},
      {93, F(highlightsSameAsShadows[0]), {{1, 0}}},
      {94, F(highlightBlueYellow[1]), {{lo, -256}, {hi, 256}}},
      {95, F(highlightGreenRed[1]), {{-40, -51}}},
      {96, F(highlightStrength[1]), {{lo, 0}, {hi, 1024}}},
      {97, F(toningMidPoint[1]), {{lo, -128}, {hi, 128}}},
      {98, F(toneCurve), {{1, 1}}},
      {99, F(curveBase), {{lo, 0}, {hi, 5}}},
      {100, F(brightness[1]), {{lo, -256}, {hi, 256}}},
      {101, F(contrast[1]), {{20, 51}, {hi, 256}}},
      {102, F(blacks[1]), {{-101, -256}, {hi, 256}}},
      {103, F(shadows[1]), {{-25, -64}, {lo, -256}}},
      {104, F(highlights[1]), {{hi, 256}}},
      {105, F(whites[1]), {{lo, -256}}},
      {106, F(midPoint[1]), {{lo, -128}, {hi, 128}}},
      {107, F(lumaColorBalance[1]), {{lo, -256}, {hi, 256}}},
      {108, F(hslAdjustments), {{1, 1}}},
      {109, F(masterSaturation[1]), {{lo, -128}, {hi, 128}}},
      {110, F(masterHue[1]), {{lo, -1024}, {-180, -1024}, {90, 512}, {180, 1024}, {181, 1024}, {hi, 1024}}},
      {111, F(hslHueOn), {{0, 0}}},
      {112, F(hslHue[1][0]), {{lo, -324}, {90, 162}, {hi, 324}}},
      {113, F(hslHue[1][2]), {{hi, 324}}},
      {117, F(hslHue[1][7]), {{lo, -324}}},
      {119, F(hslSaturation[1][0]), {{lo, -128}, {hi, 128}}},
      {124, F(hslSaturation[1][7]), {{50, 64}}},
      {126, F(hslLuminance[1][0]), {{50, 64}, {hi, 128}}},
      {130, F(hslLuminance[1][6]), {{lo, -128}}},
      {131, F(hslLuminance[1][7]), {{lo, -256}, {50, 128}, {hi, 256}}},
      {134, F(bwColorBalance[0][0]), {{lo, -128}, {hi, 128}}},
      {139, F(bwColorBalance[0][7]), {{50, 64}}},
      {141, F(bwColorResponse[0][0]), {{hi, 128}}},
      {146, F(bwColorResponse[0][7]), {{lo, -128}}},
      {149, F(blendAmount), {{lo, 0}, {100, 128}, {hi, 128}}},
      {152, F(lutExportApplyInputLut), {{0, 0}}},
      {153, F(lutExportSize), {{lo, 17}, {0, 17}, {1, 33}, {2, 65}, {hi, 65}}},
      {156, F(skinTones), {{1, 1}}},
      {157, F(skinProtect[1]), {{lo, 0}, {hi, 100}}},
      {158, F(skinWarmth[1]), {{lo, -100}, {hi, 100}}},
      {159, F(skinTint[1]), {{lo, -100}, {hi, 100}}},
      {21, [](const MWParamBlock& b) { return b.styleChoice; }, {{lo, 0}, {5, 5}, {hi, 21}}},
      {22, [](const MWParamBlock& b) { return b.lookIndex; }, {{lo, 0}, {hi, 21}}},
      {26, [](const MWParamBlock& b) { return b.styleSliders[0]; }, {{lo, lo}, {73, 73}}},
      {45, [](const MWParamBlock& b) { return b.styleSliders[19]; }, {{hi, hi}}},
  };
  for (const auto& m : mappings) {
    for (const auto& [value, mapped] : m.rows) {
      // A new block for each row keeps an earlier value from standing in for one that was not
      // written.
      MWParamBlock block;
      InitParamBlock(block);
      // An expectation and not an assertion, so the field is still compared and the remaining rows
      // still run after a failure.
      EXPECT_TRUE(MapParamValue(block, m.id, value));
      // The rows share this one line, so the id and value are printed to tell which of them
      // failed.
      EXPECT_EQ(m.field(block), mapped) << "id " << m.id << " value " << value;
    }
  }
}

// Guards the split between the two rows of a field: controls write row 1, and what stands in row 0
// has to survive. A mapping that used the wrong row would still return true, so only reading both
// rows can catch it.
TEST(FilterParams, UserValuesLeaveTheLookElementAlone) {
  MWParamBlock block;
  InitParamBlock(block);
  // Row 0 starts at zero, so it is given marks of its own, 7 and 9, that neither of the two mapped
  // values equals.
  block.params.contrast[0] = 7;
  block.params.hslHue[0][2] = 9;
  ASSERT_TRUE(MapParamValue(block, 101, 100));
  // Id 113 is the second hue band and lands in column 2, the same column as the mark in row 0.
  ASSERT_TRUE(MapParamValue(block, 113, 100));
  EXPECT_EQ(block.params.contrast[0], 7);
  EXPECT_EQ(block.params.hslHue[0][2], 9);
  // The B&W mixers keep the user's values in row 0; row 1 is never written.
  ASSERT_TRUE(MapParamValue(block, 136, 100));
  EXPECT_EQ(block.params.bwColorBalance[0][4], 128);
  EXPECT_EQ(block.params.bwColorBalance[1][4], 0);
}

// An id with no field must be refused and must leave the block as it was.
TEST(FilterParams, IdsWithoutAFieldChangeNothing) {
  MWParamBlock block;
  InitParamBlock(block);
  const MWParamBlock before = block;
  // These are the ids from 0 to 160 that the mapping does not handle, plus -1 for the negative
  // side. Giving one of them a field means taking it out of this list and adding rows to the table
  // above.
  for (int id : {0,  1,  2,  3,  6,  7,  8,  11, 12,  13,  18,  19,  23,  24,  25,  46, 47,
                 48, 66, 67, 72, 77, 78, 85, 86, 147, 148, 150, 151, 154, 155, 160, -1}) {
    EXPECT_FALSE(MapParamValue(block, id, 99)) << id;
  }
  // Compared once after the whole list, so it tells that some id wrote to the block but not which
  // one.
  EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0);
}

}  // namespace
