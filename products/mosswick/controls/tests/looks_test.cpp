// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The built-in looks' data, the preset list and the slider mapping.
#include "controls/looks.h"

#include <gtest/gtest.h>

#include <set>

#include "controls/value_mapping.h"

namespace {

using namespace VT_PLUGINROOT_NS;
using mw::priv::constructBVPreset;
using mw::priv::constructEffectParams;
using mw::priv::curveValue;

// Checks the built-in looks: the preset list against a table of expected counts, the order of a
// slot's components, the curve arithmetic, and the callbacks that report a look's values. fourCC
// packs a look's four letters with the first on top, so "colr" is 0x636f6c72, the form in which
// Preset::code is compared. Looks are addressed by position throughout, so reordering the preset
// list affects tests beyond the table.
constexpr std::uint32_t fourCC(const char (&c)[5]) {
  return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
         std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
}

// One expected look, with an array entry per slot: components counts the slot's used entries,
// ranges adds up their curve segments. "Color" has 4 + 3 + 1 components with one segment each,
// hence 8. The middle slot of "Neon Lights" has four lists of eight segments and one single
// segment, hence 33.
struct LookRow {
  const char* name;
  std::uint32_t code;
  int kinds[3];
  int sliderParams[3];
  int components[3];
  int ranges;  // over all three slots
};

// Counted from the looks' definitions.
const LookRow kLooks[22] = {
    {"Color", fourCC("colr"), {2, 3, 8}, {27, 28, 39}, {4, 3, 1}, 8},
    {"Monochrome", fourCC("mono"), {2, 3, 8}, {27, 28, 39}, {4, 3, 1}, 8},
    {"Color Chrome Film", fourCC("chrm"), {2, 7, 8}, {27, 30, 39}, {6, 22, 1}, 29},
    {"Color Portrait Film", fourCC("ptcl"), {2, 7, 8}, {27, 30, 39}, {7, 9, 1}, 17},
    {"Illustration", fourCC("wesa"), {1, 6, 8}, {26, 32, 39}, {18, 4, 1}, 23},
    {"Pop Warm", fourCC("popw"), {1, 6, 8}, {26, 32, 39}, {29, 5, 1}, 35},
    {"Pop Cold", fourCC("popc"), {1, 6, 8}, {26, 32, 39}, {29, 5, 1}, 35},
    {"Neon Lights", fourCC("neon"), {1, 6, 8}, {26, 32, 39}, {11, 5, 1}, 11 + 33 + 1},
    {"Bright Daylight", fourCC("bday"), {1, 7, 8}, {26, 30, 39}, {4, 6, 1}, 11},
    {"Sunny Evening", fourCC("snny"), {1, 7, 8}, {26, 30, 39}, {6, 5, 1}, 12},
    {"Winter Storyland", fourCC("wntr"), {1, 7, 8}, {26, 30, 39}, {7, 5, 1}, 13},
    {"Lavender Fields", fourCC("lvnd"), {1, 7, 8}, {26, 30, 39}, {22, 2, 1}, 25},
    {"Sci Fi Action", fourCC("scif"), {1, 6, 8}, {26, 32, 39}, {23, 5, 1}, 29},
    {"Western Action", fourCC("wstn"), {1, 6, 8}, {26, 32, 39}, {13, 5, 1}, 19},
    {"Classic Action", fourCC("clss"), {1, 6, 8}, {26, 32, 39}, {9, 5, 1}, 15},
    {"Faded Color", fourCC("fdcl"), {1, 6, 8}, {26, 32, 39}, {13, 3, 1}, 17},
    {"Faded Black & White", fourCC("fdbw"), {1, 6, 8}, {26, 32, 39}, {6, 5, 1}, 12},
    {"Split Toning Black & White", fourCC("splt"), {2, 6, 8}, {27, 32, 39}, {4, 7, 1}, 12},
    {"Infrared Black & White", fourCC("infr"), {1, 6, 8}, {26, 32, 39}, {18, 5, 1}, 24},
    {"High Key Black & White", fourCC("hiky"), {11, 12, 8}, {33, 34, 39}, {2, 17, 1}, 20},
    {"Creative Mix", fourCC("mix1"), {2, 7, 5}, {27, 30, 31}, {6, 13, 6}, 25},
    {"Creative Mix 2", fourCC("mix2"), {2, 7, 5}, {27, 30, 31}, {6, 13, 6}, 25},
};

TEST(Looks, PresetListHoldsEveryLookWithItsSlotsComponentsAndRanges) {
  const auto& presets = constructBVPreset();
  ASSERT_EQ(presets.size(), 22u);
  EXPECT_EQ(&presets, &constructBVPreset()) << "built once";
  for (std::size_t i = 0; i < 22; ++i) {
    SCOPED_TRACE(kLooks[i].name);
    const Preset& p = presets[i];
    EXPECT_EQ(p.name, kLooks[i].name);
    EXPECT_EQ(p.code, kLooks[i].code);
    int ranges = 0;
    for (int s = 0; s < 3; ++s) {
      const PresetSlot& slot = p.slots[s];
      EXPECT_EQ(slot.kind, kLooks[i].kinds[s]);
      EXPECT_EQ(slot.paramId, kLooks[i].sliderParams[s]);
      int used = 0;
      // Set at the first entry with paramId 0; a used entry after it means a gap, which fails the
      // test.
      bool freeSeen = false;
      for (const auto& c : slot.components) {
        if (c.paramId == 0) {
          freeSeen = true;
          EXPECT_TRUE(c.ranges.empty());
          continue;
        }
        EXPECT_FALSE(freeSeen) << "components fill from the front";
        ++used;
        ranges += static_cast<int>(c.ranges.size());
      }
      EXPECT_EQ(used, kLooks[i].components[s]) << "slot " << s;
    }
    EXPECT_EQ(ranges, kLooks[i].ranges);
  }
  // Samples of how a slot's kind shows in its label: kinds 1, 6 and 8 read Effect, Tint and Grain,
  // and kind 11 reads Shadows.
  EXPECT_EQ(presets[4].slots[0].label, "Effect");
  EXPECT_EQ(presets[4].slots[1].label, "Tint");
  EXPECT_EQ(presets[4].slots[2].label, "Grain");
  EXPECT_EQ(presets[19].slots[0].label, "Shadows");
}

TEST(Looks, ComponentsFollowTheFixedParameterOrder) {
  // "Color Chrome Film", Color slot: saturation before hue, toning last.
  const auto& slot = constructBVPreset()[2].slots[1];
  // These 22 ids match the component count in this look's table row, so the whole used part is
  // compared. The order is not numeric: 119 to 124 stand before 113 to 117.
  const int expected[] = {87,  109, 110, 119, 120, 121, 122, 123, 124, 113, 114,
                          115, 116, 117, 127, 128, 129, 130, 90,  91,  92,  97};
  for (std::size_t k = 0; k < std::size(expected); ++k) EXPECT_EQ(slot.components[k].paramId, expected[k]) << k;
}

TEST(Looks, TableKeepsSeventeenUnusedSlidersAndOnlyNeonHasSeveralRanges) {
  const auto effects = constructEffectParams();
  std::set<int> driven;
  int multi = 0;
  for (const auto& e : effects) {
    for (std::size_t s = 0; s < e.sliders.size(); ++s) {
      const auto& slider = e.sliders[s];
      if (s >= 3) {
        EXPECT_EQ(slider.kind, 0) << e.name;
        for (const auto& list : slider.ranges) EXPECT_TRUE(list.empty()) << e.name;
        continue;
      }
      EXPECT_NE(slider.kind, 0) << e.name;
      for (std::size_t k = 0; k < slider.ranges.size(); ++k) {
        const auto& list = slider.ranges[k];
        if (list.empty()) continue;
        driven.insert(mw::priv::kDrivableParams[k]);
        if (list.size() > 1) {
          ++multi;
          EXPECT_EQ(e.name, "Neon Lights");
          EXPECT_EQ(list.size(), 8u);
          for (const auto& r : list) EXPECT_EQ(r.mid, INT_MIN);
        }
      }
    }
  }
  EXPECT_EQ(multi, 4);
  // No built-in look drives these ids, although ApplyLookContribution has cases of its own for 57,
  // 58, 59, 68, 76 and 84.
  for (int id : {49, 57, 58, 59, 68, 76, 79, 84}) EXPECT_EQ(driven.count(id), 0u) << id;
}

TEST(Looks, CurveArithmeticTruncatesAndTheLaterSegmentWins) {
  // INT_MIN as the middle value leaves a straight line between the ends. The change is truncated
  // before it is added to the start: at 33, line gives 40 * 33 / 100 = 13, and -20 + 13 = -7, not
  // the -6 that truncating -6.8 would give.
  const std::vector<PresetParamRange> line{{-20, 20, INT_MIN}}, down{{0, -30, INT_MIN}}, grain{{0, 200, 100}},
      constant{{1, 1, INT_MIN}}, three{{0, 100, INT_MIN}, {100, 200, INT_MIN}, {200, 300, INT_MIN}};
  struct Case {
    const std::vector<PresetParamRange>* ranges;
    int g;
    int v;
  } cases[] = {
      {&line, 0, -20},   {&line, 33, -7},    {&line, 50, 0},    {&line, 100, 20},  {&down, 33, -9},
      {&grain, 0, 0},    {&grain, 25, 50},   {&grain, 50, 100}, {&grain, 75, 150}, {&grain, 100, 200},
      {&constant, 0, 1}, {&constant, 73, 1}, {&three, 33, 100}, {&three, 66, 200}, {&three, 67, 202},
  };
  // The curve called three splits the slider at 33 and 66, which leaves its last segment 34 wide:
  // at 67 it has risen by 100 / 34 = 2, to 202.
  for (const auto& c : cases) EXPECT_EQ(curveValue(*c.ranges, c.g), c.v) << "g " << c.g;
  EXPECT_EQ(curveValue(line, 101), std::nullopt);
  EXPECT_EQ(curveValue(line, -1), std::nullopt);

  // "Neon Lights", Tint slider, parameter 90.
  const auto& neon = constructBVPreset()[7].slots[1].components[0];
  ASSERT_EQ(neon.paramId, 90);
  // 100 * 1 / 8 and 100 * 3 / 8 truncate to 12 and 37, where segments of this eight-part curve
  // meet; 13 and 38 test the first step beyond each.
  for (const auto& [g, v] :
       std::vector<std::pair<int, int>>{{12, 0}, {13, 3}, {37, 100}, {38, 97}, {50, 50}, {100, -50}})
    EXPECT_EQ(curveValue(neon.ranges, g), v) << "g " << g;
}

using mw::MWParamBlock;

void sliders(MWParamBlock& b, int all) {
  for (auto& s : b.styleSliders) s = all;
}

TEST(Looks, AdjustPresetUnderlyingsCallsApplyPerDrivenIdWithTheWholeMap) {
  MWParamBlock block{};
  mw::InitParamBlock(block);
  std::vector<std::pair<int, std::map<int, int>>> calls;
  auto apply = [&](const std::map<int, int>& map, int id, ParamValueVariant v) {
    ASSERT_TRUE(std::holds_alternative<int>(v));
    EXPECT_EQ(map.at(id), std::get<int>(v));
    calls.emplace_back(id, map);
  };
  mw::controls::AdjustPresetUnderlyings(&block, apply);
  // A fresh block stands at look 0 with its sliders at 50. The map keeps its ids ascending, which
  // is also the order expected of the calls.
  const std::map<int, int> colorAt50{{54, 100}, {87, 0}, {100, 0}, {101, 0}, {102, 0}, {103, 0}, {104, 0}, {105, 0}};
  ASSERT_EQ(calls.size(), 8u);
  int k = 0;
  for (const auto& [id, v] : colorAt50) {
    EXPECT_EQ(calls[k].first, id);
    EXPECT_EQ(calls[k].second, colorAt50);
    ++k;
  }

  // A slider outside 0 ... 100 drops its slot's parameters only.
  calls.clear();
  // styleSliders starts at id 26, so index 13 is slider 39, whose slot drives one parameter: 8 - 1
  // = 7. Taking slider 27 out of range as well removes its four, leaving 3.
  block.styleSliders[39 - 26] = 101;
  mw::controls::AdjustPresetUnderlyings(&block, apply);
  EXPECT_EQ(calls.size(), 7u);
  block.styleSliders[27 - 26] = -1;
  calls.clear();
  mw::controls::AdjustPresetUnderlyings(&block, apply);
  EXPECT_EQ(calls.size(), 3u);

  // "Western Action": the later Tint slot's constant wins for 97.
  block.lookIndex = 13;
  for (int g : {0, 50, 100}) {
    sliders(block, g);
    EXPECT_EQ(mw::priv::lookValues(13, block.styleSliders).at(97), -100) << g;
  }

  // 22 is one past the last look; an index outside the list gives no values and so no calls.
  for (int bad : {22, -1}) {
    block.lookIndex = bad;
    calls.clear();
    mw::controls::AdjustPresetUnderlyings(&block, apply);
    EXPECT_TRUE(calls.empty()) << bad;
  }
  mw::controls::AdjustPresetUnderlyings(nullptr, apply);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
