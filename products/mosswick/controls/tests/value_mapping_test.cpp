// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// From raw host values to the parameter block.
#include "controls/value_mapping.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "controls_test_support.h"
#include "look_effect.h"

namespace {

using namespace VT_PLUGINROOT_NS;
using ct::LookEffect;
using mw::MWParamBlock;
using mw::controls::AdjustRawValues;

// Checks how raw host values, keyed by parameter id, become the fields of the parameter block.
// AdjustRawValues first rewrites values that depend on one another, such as switches, curve
// presets, toning colours and stored codes; the mapping then scales each value into its field. The
// tests look at the adjusting step alone, at single ids through MapValue, and at the whole path
// through LookEffect's read. Codes travel as four separate byte values, which fourCC and withCode
// prepare: fourCC puts the first character in the highest byte.
constexpr std::uint32_t fourCC(const char (&c)[5]) {
  return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
         std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
}

// Spreads the code over four consecutive ids, lowest byte first, so the characters land in
// reverse: "wesa" at 22 puts 'a' in 22, 's' in 23, 'e' in 24 and 'w' in 25. The map is taken by
// value, so callers keep their own unchanged.
std::map<int, int> withCode(std::map<int, int> raw, int first, std::uint32_t code) {
  for (int k = 0; k < 4; ++k) raw[first + k] = int((code >> (8 * k)) & 0xff);
  return raw;
}

TEST(ValueMapping, CreateParamsHoldsTheMappedDefaultsWithTheFirstLookAtFifty) {
  const LookEffect effect;
  const auto data = effect.createParams();
  const auto& b = *static_cast<const MWParamBlock*>(data->values);
  const auto& p = b.params;
  // The expected numbers are mapped values, not the defaults shown to the user. "Blend Amount" 100
  // becomes 100 x 128 / 100 = 128, a toning strength of 50 becomes 50 x 1024 / 100 = 512, and
  // "Format" 2, which is 16mm, becomes film format 1.
  struct Field {
    const char* name;
    std::int32_t value, expected;
  } fields[] = {
      {"blendAmount", p.blendAmount, 128},
      {"grainVelocity", p.grainVelocity, 100},
      {"grainScale", p.grainScale, 2460},
      {"addGrain", p.addGrain, 1},
      {"halationLimiter", p.halationLimiter, 500},
      {"halationSpread", p.halationSpread, 43},
      {"bloomLimiter", p.bloomLimiter, 250},
      {"bloomSpread", p.bloomSpread, 37},
      {"bloomSmoothness", p.bloomSmoothness, 35},
      {"lutExportSize", p.lutExportSize, 17},
      {"lutExportApplyInputLut", p.lutExportApplyInputLut, 1},
      {"inputLutChoice", p.inputLutChoice, 0},
      {"lookIndex", b.lookIndex, 0},
      {"styleChoice", b.styleChoice, 0},
      {"applyStyles", p.applyStyles, 1},
      {"grainIntensity (100 x look 100 / 100)", p.grainIntensity, 100},
      {"autoFormat", p.autoFormat, 1},
      {"filmFormat (16mm)", p.filmFormat, 1},
      {"grainType (ISO 400)", p.grainType, 3},
      {"grainDensity", p.grainDensity, 2},
      {"halationGlow", p.halationGlow, 37},
      {"halationSaturation", p.halationSaturation, 128},
      {"skinProtect user", p.skinProtect[1], 100},
      {"shadowStrength user", p.shadowStrength[1], 512},
      {"monochrome (look 'colr')", p.monochrome, 0},
      {"hslHueOn", p.hslHueOn, 1},
  };
  for (const auto& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
  for (int s : b.styleSliders) EXPECT_EQ(s, 50);

  MWParamBlock direct{};
  mw::controls::ResetBlock(direct);
  // Comparing raw bytes works because the block consists of 32-bit integers only and so has no
  // padding.
  EXPECT_EQ(std::memcmp(&direct, &b, sizeof(MWParamBlock)), 0) << "ResetBlock is the plug-in root's reset";
}

TEST(ValueMapping, AdjustRawValuesRewritesCurveToningSwitchesAndIdentities) {
  // Raw maps hold only the ids a case needs; an absent switch counts as off in the cases below.
  // Curve points are first multiplied by 0.7, then shifted by the preset: contrast 10 under the
  // strong preset gives 7 + 40 = 47. Shadows also change sign, so 50 under the medium one gives
  // -35 + 10 = -25. Toning colours grow with strength / 50: custom 50 and 10 at strength 100 give
  // 50 x 2 = 100 and (10 + 5) x 2 = 30.
  struct Case {
    const char* what;
    std::map<int, int> raw;
    std::map<int, int> expected;  // entries that must hold
  } cases[] = {
      {"curve off zeroes its points",
       {{100, 50}, {101, 50}, {103, 50}, {107, -40}},
       {{100, 0}, {101, 0}, {103, 0}, {107, 0}}},
      {"curve on, linear: 0.7 x v, shadows negated",
       {{98, 1}, {100, 50}, {101, -33}, {103, 50}, {106, 99}},
       {{100, 35}, {101, -23}, {103, -35}, {106, 69}}},
      {"medium contrast", {{98, 1}, {99, 1}, {101, 0}, {103, 50}}, {{101, 20}, {103, -25}}},
      {"strong contrast", {{98, 1}, {99, 2}, {101, 10}, {103, 0}}, {{101, 47}, {103, 20}}},
      {"low contrast", {{98, 1}, {99, 3}, {101, 0}, {103, 0}}, {{101, -20}, {103, -10}}},
      {"lift shadows", {{98, 1}, {99, 4}, {103, 0}, {105, 0}}, {{103, -20}, {105, 0}}},
      {"restore highlights", {{98, 1}, {99, 5}, {105, 10}}, {{105, -13}}},
      {"a check box counts only at 1", {{98, 2}, {100, 50}}, {{100, 0}}},
      {"toning off",
       {{90, 50}, {91, 50}, {92, 80}, {94, 10}, {95, 10}, {96, 20}, {97, 30}},
       {{90, 0}, {91, 0}, {92, 50}, {94, 0}, {95, 0}, {96, 50}, {97, 0}}},
      {"sepia at strength 50", {{88, 1}, {89, 1}, {90, 0}, {91, 0}, {92, 50}}, {{90, 40}, {91, 40}, {92, 50}}},
      {"sepia at strength 100", {{88, 1}, {89, 1}, {90, 0}, {91, 0}, {92, 100}}, {{90, 80}, {91, 80}}},
      {"custom: green/red takes a tenth of blue/yellow",
       {{88, 1}, {90, 50}, {91, 10}, {92, 100}},
       {{90, 100}, {91, 30}}},
      {"highlights preset is the pop-up minus one",
       {{88, 1}, {93, 10}, {94, 0}, {95, 0}, {96, 50}},  // 10 = "Cyanotype"
       {{94, -75}, {95, -50}}},
      {"same as shadows copies the adjusted shadows",
       {{88, 1}, {89, 2}, {90, 0}, {91, 0}, {92, 50}, {93, 1}},
       {{90, 20}, {91, 40}, {94, 20}, {95, 40}}},
      {"hsl off",
       {{109, 50}, {110, 20}, {112, 5}, {119, 5}, {126, 5}, {157, 5}},
       {{109, 0}, {110, 0}, {112, 0}, {119, 0}, {126, 0}, {157, 0}}},
      {"hsl on, hue group off",
       {{108, 1}, {111, 0}, {118, 1}, {112, 5}, {119, 6}, {109, 7}},
       {{112, 0}, {119, 6}, {109, 7}}},
      {"b&w needs its group switch", {{132, 1}, {133, 1}, {140, 0}, {134, 5}, {141, 6}}, {{134, 5}, {141, 0}}},
      {"no stored LUT and an unknown look code", withCode({}, 22, fourCC("zzzz")), {{10, 0}, {22, 0}}},
      {"a look by its code", withCode({}, 22, fourCC("wesa")), {{22, 4}, {23, int('s')}}},
  };
  for (const auto& c : cases) {
    const auto adjusted = AdjustRawValues(c.raw);
    for (const auto& [id, v] : c.expected) {
      // The id must be present before at() is called, which would throw otherwise. Some expected
      // ids, such as 10 and 22, may be absent from the raw map and still need an entry in the
      // result.
      ASSERT_TRUE(adjusted.count(id)) << c.what << " id " << id;
      EXPECT_EQ(adjusted.at(id), v) << c.what << " id " << id;
    }
  }
  // The inverse of withCode: each id gives its low byte and a missing id counts as 0. 0x1ff is cut
  // to 0xff, 2 moves up 8 bits, id 12 is absent, and 4 moves up 24 bits.
  EXPECT_EQ(mw::priv::constructTag({{10, 0x1ff}, {11, 2}, {13, 4}}, 10), 0x040002ffu);
}

class StoredLut : public ct::Home {};

// "b.cube" is saved first but sorts second, hence position 2; 0 is kept for no LUT. The hash is
// made from a path in another folder, so only the file name may count. A project thus finds its
// LUT again after the list has changed or the folder has moved.
TEST_F(StoredLut, TheStoredHashResolvesToTheOneBasedPositionWhateverTheOrder) {
  saveFolders({lutFolder("x", {{"b.cube", ct::cube1D(0.5f)}, {"a.cube", ct::cube1D(0.2f)}})});
  auto store = startStore();
  ASSERT_TRUE(store);
  const std::uint32_t hashB = mw::priv::hashFileName("/any/b.cube");
  EXPECT_EQ(AdjustRawValues(withCode({}, 10, hashB)).at(10), 2);
  // A hash that matches no loaded LUT falls back to 0, the same as none.
  EXPECT_EQ(AdjustRawValues(withCode({}, 10, mw::priv::hashFileName("/any/gone.cube"))).at(10), 0);
  const LookEffect effect;
  EXPECT_EQ(effect.read(withCode({{9, 2}}, 10, hashB))->block().params.inputLutIndex, 2);
}

TEST(ValueMapping, ReadMapsAdjustedValuesAndTheLookContributions) {
  const LookEffect effect;
  {
    // The block belongs to a temporary that ends with this statement, so the parameters are copied
    // out; a reference would dangle. Sepia at strength 50 adjusts to 40, and 40 x 128 / 100 is 51
    // after truncation.
    const auto p = effect.read({{88, 1}, {89, 1}, {90, 0}, {91, 0}, {92, 50}})->block().params;
    EXPECT_EQ(p.shadowBlueYellow[1], 51);
    EXPECT_EQ(p.shadowGreenRed[1], 51);
    EXPECT_EQ(p.shadowStrength[1], 512);
  }
  {
    const auto p =
        effect.read({{88, 0}, {90, 80}, {91, 80}, {94, 80}, {95, 80}, {97, 50}, {92, 10}, {96, 90}})->block().params;
    for (auto v : {p.shadowBlueYellow[1], p.shadowGreenRed[1], p.highlightBlueYellow[1], p.highlightGreenRed[1],
                   p.toningMidPoint[1]})
      EXPECT_EQ(v, 0);
    // With toning off the strengths go back to 50 whatever was passed in, here 10 and 90, so both
    // map to 512 and not to 0 like the colours.
    EXPECT_EQ(p.shadowStrength[1], 512);
    EXPECT_EQ(p.highlightStrength[1], 512);
  }
  {
    const auto p = effect.read({{88, 1}, {89, 3}, {90, 0}, {91, 0}, {92, 100}, {93, 1}})->block().params;
    EXPECT_EQ(p.highlightBlueYellow[1], p.shadowBlueYellow[1]);
    EXPECT_EQ(p.highlightGreenRed[1], p.shadowGreenRed[1]);
    EXPECT_EQ(p.shadowBlueYellow[1], 76);  // 60 x 128 / 100
    EXPECT_EQ(p.highlightsSameAsShadows[1], 1);
  }
  {
    const auto p = effect.read({{98, 1}, {99, 1}, {101, 0}, {103, 50}})->block().params;
    // The preset's 20 becomes 20 x 256 / 100 = 51. The shadows were adjusted to -25, which gives
    // exactly -64.
    EXPECT_EQ(p.contrast[1], 51);
    EXPECT_EQ(p.shadows[1], -64);
  }
  {
    const auto p =
        effect.read({{100, 50}, {101, 50}, {102, 50}, {103, 50}, {104, 50}, {105, 50}, {106, 50}, {107, 50}})
            ->block()
            .params;
    // "Tone Curve" is absent from the map and so off, which must clear all eight points before
    // they are scaled.
    for (auto v : {p.brightness[1], p.contrast[1], p.blacks[1], p.shadows[1], p.highlights[1], p.whites[1],
                   p.midPoint[1], p.lumaColorBalance[1]})
      EXPECT_EQ(v, 0);
  }
  {
    const auto p = effect.read({{108, 1}, {125, 1}, {126, 50}, {131, 50}})->block().params;
    // The same input of 50 gives 64 for the reds and 128 for the magentas, because the magentas'
    // luminance is scaled by 256 and the reds' by 128. The six sliders fill slots 0, 2, 4, 5, 6
    // and 7, so id 131 goes to slot 7.
    EXPECT_EQ(p.hslLuminance[1][0], 64);
    EXPECT_EQ(p.hslLuminance[1][7], 128);
  }
  {
    // "Monochrome": the look decides while styles apply; "Color Chrome Film"
    // writes its saturation curve into the look's row.
    EXPECT_EQ(effect.read(withCode({{20, 1}, {87, 0}}, 22, fourCC("mono")))->block().params.monochrome, 1);
    // The user's own check box is 0 in both calls, so the 1 above can come only from the look.
    // With styles off, that look no longer has a say.
    EXPECT_EQ(effect.read(withCode({{20, 0}, {87, 0}}, 22, fourCC("mono")))->block().params.monochrome, 0);
    const auto b = effect.read(withCode({{20, 1}, {30, 100}, {108, 0}, {109, 0}, {121, 40}}, 22, fourCC("chrm")));
    EXPECT_EQ(b->block().lookIndex, 2);
    EXPECT_EQ(b->block().params.hslSaturation[0][4], 12);  // look 10 x 128 / 100 in the greens slot
    EXPECT_EQ(b->block().params.hslSaturation[1][4], 0);   // "HSL Adjustments" off
    EXPECT_EQ(b->block().params.masterSaturation[0], 19);  // look 15
  }
  {
    // The look scales "Intensity" (Grain slider at 25 gives 50).
    const auto b = effect.read({{39, 25}, {54, 80}});
    // 80 x 50 / 100 = 40. The slider's default of 50 gives a look value of 100, which leaves
    // "Intensity" as the user set it.
    EXPECT_EQ(b->block().params.grainIntensity, 40);
  }
}

TEST(ValueMapping, IdsWithoutAFieldChangeNothingAndANullBlockIsRefused) {
  MWParamBlock block{};
  mw::controls::ResetBlock(block);
  const MWParamBlock before = block;
  // An id without a field still returns true from MapValue; only the null block gives false. The
  // block is not reset between ids, so a stray write would also show up in the later comparisons.
  for (int id : {1, 2, 46, 154, 3, 72}) {
    EXPECT_TRUE(mw::controls::MapValue(&block, id, 77)) << id;
    EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0) << id;
  }
  EXPECT_FALSE(mw::controls::MapValue(nullptr, 54, 1));
}

// Any int a host or a project hands over maps like the nearest end of the
// parameter's range, with every switch on so that each product is taken.
TEST(ValueMapping, ExtremeRawValuesMapLikeTheRangeEnds) {
  const LookEffect effect;
  // A group that is switched off has its values reset, so both inputs would give equal blocks
  // without testing the limits.
  const std::map<int, int> on = {{88, 1},  {98, 1},  {99, 2},  {108, 1}, {111, 1}, {118, 1}, {125, 1},
                                 {156, 1}, {132, 1}, {133, 1}, {140, 1}, {49, 1},  {68, 1},  {79, 1}};
  std::vector<ParamValue> values;
  std::function<void(const Params&)> collect = [&](const Params& tree) {
    for (const auto& e : tree) {
      // The values are copied because the tree passed in is a temporary, gone once the collecting
      // call returns.
      if (const auto* v = std::get_if<ParamValue>(&e)) values.push_back(*v);
      if (const auto* g = std::get_if<ParamGroup>(&e)) collect(g->params);
    }
  };
  collect(effect.allParams());
  int checked = 0;
  for (const ParamValue& v : values) {
    // Left out are inputs that are no plain range: check boxes, the bytes of the LUT and look
    // codes, and the style sliders, which act through the look.
    if (v.type == kParamCheckBoxStatic || (v.id >= 10 && v.id <= 13) || (v.id >= 22 && v.id <= 45)) continue;
    // Gamma and Exposure arrive times 100; "Scale" maps every negative value
    // like 0.
    const int factor = v.id == 14 || v.id == 15 ? 100 : 1;
    const int low = v.id == 51 ? 0 : v.min * factor;
    for (const auto& [extreme, end] : {std::pair{INT_MAX, v.max * factor}, std::pair{INT_MIN, low}}) {
      auto raw = on, rawEnd = on;
      raw[v.id] = extreme;
      rawEnd[v.id] = end;
      // Green/red takes a tenth of blue/yellow: push both to the end.
      if (v.id == 91 || v.id == 95) {
        raw[v.id - 1] = extreme;
        rawEnd[v.id - 1] = end;
      }
      const auto a = effect.read(raw), b = effect.read(rawEnd);
      // The whole block is compared, so an extreme value that spills into another field fails too.
      EXPECT_EQ(std::memcmp(&a->block(), &b->block(), sizeof(MWParamBlock)), 0) << "id " << v.id << " " << extreme;
      ++checked;
    }
  }
  // Each parameter adds two checks, so this needs at least 76 of them and keeps the test from
  // passing on an empty or mostly skipped tree.
  EXPECT_GT(checked, 150);
}

}  // namespace
