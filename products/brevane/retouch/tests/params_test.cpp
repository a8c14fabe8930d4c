// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <variant>

#include "pluginroot/process_data.h"
#include "retouch/bv_base.h"

namespace bvv_pluginroot::bv {
namespace {

using filter::bv::FilterParams;

// The render side belongs to the effect's lifecycle; these tests need only
// the parameter side.
class Effect final : public bvBase {
 public:
  // Stubs for the pure virtual render side, present so that the class can be instantiated; no test
  // here calls them.
  void startup(const std::vector<std::string>&) override {}
  void shutdown(std::function<void()>) override {}
  bool process(const ProcessDataDescriptor&, std::pair<int, int>, void*) const override { return false; }
  void resetCache() const override {}
};

// The defaults in stored units, not in the units of the controls. Smoothing 75 is stored as 110,
// Specify 50 as 104 and Face Mask 25 as 32. Fields that are not assigned stay 0 through the value
// initialization, among them viewMode, fillLight and toneEnable, which the enabling test relies
// on.
FilterParams defaults() {
  FilterParams p{};
  p.fineDetails = 25;
  p.detailBase = 20;
  p.autoSize = 1;
  p.specifiedSize = 104;
  p.portraitSize = 192;
  p.strength = 75;
  p.smoothing = 110;
  p.faceMask = 32;
  p.faceFeatures = 128;
  p.skinMask = 64;
  p.hairMask = 64;
  p.peopleMask = 64;
  p.uniformity = 2047;
  p.reduceShine = 32;
  p.sharpness = 63;
  p.feathering = 25;
  p.sensitivity = 50;
  p.faceSize = 50;
  p.fillIntensity = 64;
  p.fillHarshness = 32;
  p.fillSpread = 64;
  p.toneUseMask = 128;
  return p;
}

// Compares the whole block, so a new field with a nonzero default must also be added to
// defaults().
TEST(SkinRetouchParams, CreationHoldsEveryDefault) {
  const Effect effect;
  const auto data = effect.createParams();
  // Stops the test here on a null result, because the next line dereferences the block.
  ASSERT_TRUE(data && data->values);
  EXPECT_EQ(*static_cast<const FilterParams*>(data->values), defaults());
  // Before the defaults: 20, 20, 1, 192, 192 and zeros.
  const FilterParams c = filter::bv::creationParams();
  // These fields tell the two stages apart: fineDetails is 20 here but 25 in the finished
  // defaults, and specifiedSize is 192 instead of 104.
  EXPECT_EQ(c.fineDetails, 20);
  EXPECT_EQ(c.specifiedSize, 192);
  EXPECT_EQ(c.strength, 0);
  EXPECT_EQ(c.uniformity, 0);
}

// Inputs outside a control's range are expected to be clamped, and fractions to be cut towards
// zero. Percent controls scale by 128 / 100, so 99 gives 126; offset -1 gives -1 and not -2.
// Specify spans 16 to 192, so 50 gives 16 + 88 = 104. The smoothing rows fit the square root of
// 128 times the scaled percentage: 50 scales to 64, and the root of 8192 is cut to 90.
TEST(SkinRetouchParams, ValueMapping) {
  const struct {
    int id;
    std::int32_t raw;
    // A pointer to member lets one table address a different field in each row.
    std::int32_t FilterParams::*field;
    std::int32_t expected;
  } cases[] = {
      {kFaceMask, 25, &FilterParams::faceMask, 32},
      {kFaceFeatures, 50, &FilterParams::faceFeatures, 64},
      {kSkinMask, 75, &FilterParams::skinMask, 96},
      {kHairMask, 99, &FilterParams::hairMask, 126},
      {kPeopleMask, 100, &FilterParams::peopleMask, 128},
      {kPeopleMask, 250, &FilterParams::peopleMask, 128},
      {kReduceShine, -1, &FilterParams::reduceShine, 0},
      {kFillIntensity, 50, &FilterParams::fillIntensity, 64},
      {kFillHarshness, 2147483647, &FilterParams::fillHarshness, 128},
      {kFillSpread, 1, &FilterParams::fillSpread, 1},
      {kToneUseMask, 100, &FilterParams::toneUseMask, 128},
      {kSmoothing, 1, &FilterParams::smoothing, 11},
      {kSmoothing, 25, &FilterParams::smoothing, 64},
      {kSmoothing, 50, &FilterParams::smoothing, 90},
      {kSmoothing, 75, &FilterParams::smoothing, 110},
      {kSmoothing, 100, &FilterParams::smoothing, 128},
      {kSmoothing, 101, &FilterParams::smoothing, 128},
      {kSmoothing, -5, &FilterParams::smoothing, 0},
      {kSpecify, 0, &FilterParams::specifiedSize, 16},
      {kSpecify, 50, &FilterParams::specifiedSize, 104},
      {kSpecify, 100, &FilterParams::specifiedSize, 192},
      {kSpecify, -5, &FilterParams::specifiedSize, 16},
      {kSpecify, 2000000000, &FilterParams::specifiedSize, 192},
      {kViewOffset, -100, &FilterParams::viewOffset, -128},
      {kViewOffset, -101, &FilterParams::viewOffset, -128},
      {kViewOffset, -50, &FilterParams::viewOffset, -64},
      {kViewOffset, -1, &FilterParams::viewOffset, -1},
      {kViewOffset, 100, &FilterParams::viewOffset, 128},
      {kViewOffset, 101, &FilterParams::viewOffset, 128},
      {kFineDetails, -1, &FilterParams::fineDetails, 0},
      {kFineDetails, -2, &FilterParams::fineDetails, 0},
      {kFineDetails, 1, &FilterParams::fineDetails, 0},
      {kFineDetails, 50, &FilterParams::fineDetails, 25},
      {kFineDetails, 100, &FilterParams::fineDetails, 50},
      {kFineDetails, 140, &FilterParams::fineDetails, 50},
      {kUniformity, 50, &FilterParams::uniformity, 2047},
      {kUniformity, 100, &FilterParams::uniformity, 4095},
      {kUniformity, -3, &FilterParams::uniformity, 0},
      {kSharpness, 25, &FilterParams::sharpness, 63},
      {kSharpness, 50, &FilterParams::sharpness, 127},
      {kSharpness, 120, &FilterParams::sharpness, 255},
      {kViewMode, 3, &FilterParams::viewMode, 2},
      {kPreview, -1, &FilterParams::preview, 0},
      {kStability, 5, &FilterParams::stability, 2},
      {kStability, -3, &FilterParams::stability, 0},
      {kSensitivity, 101, &FilterParams::sensitivity, 100},
      {kFaceSize, -4, &FilterParams::faceSize, 0},
      {kFeathering, 30, &FilterParams::feathering, 30},
      {kStrength, 200, &FilterParams::strength, 100},
      {kAutomatic, 0, &FilterParams::autoSize, 0},
      {kAutomatic, 7, &FilterParams::autoSize, 1},
      {kFillTurnOn, 1, &FilterParams::fillLight, 1},
      {kToneEnable, -1, &FilterParams::toneEnable, 0},
      {kWarmth, -150, &FilterParams::warmth, -100},
      {kTint, 37, &FilterParams::tint, 37},
      {kBrightness, 101, &FilterParams::brightness, 100},
      {kContrast, -100, &FilterParams::contrast, -100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " raw " << c.raw);
    // Each row starts from fresh defaults, so no row depends on the ones before it.
    FilterParams p = defaults();
    EXPECT_TRUE(mapParam(c.id, p, c.raw));
    EXPECT_EQ(p.*c.field, c.expected);
    // Nothing else moves.
    FilterParams rest = p;
    // With the tested field put back, a single equality covers the remaining fields, including any
    // added later that take part in the comparison.
    rest.*c.field = defaults().*c.field;
    EXPECT_EQ(rest, defaults());
  }
}

// The result tells whether an id is known, not whether it stored something. The first list holds
// the two hidden values 1 and 2, the opening and closing ids of the groups, and the settings
// button 47; all are accepted without effect. Ids beyond 47 or below 0 are refused, and they too
// must leave the block untouched.
TEST(SkinRetouchParams, IdsThatStoreNothing) {
  for (int id : {1, 2, 3, 6, 7, 18, 19, 22, 23, 28, 29, 32, 33, 38, 39, 46, 47}) {
    FilterParams p = defaults();
    EXPECT_TRUE(mapParam(id, p, 77)) << id;
    EXPECT_EQ(p, defaults()) << id;
  }
  for (int id : {48, -1, 1000}) {
    FilterParams p = defaults();
    EXPECT_FALSE(mapParam(id, p, 77)) << id;
    EXPECT_EQ(p, defaults()) << id;
  }
}

// A stability of n above 0 means a window of 2n + 1 frames, and 0 means no window. Raw 5 is first
// clamped to 2 and so gives 5 frames, while -3 becomes 0. A null block also counts as no window.
TEST(SkinRetouchParams, TemporalWindowFromStability) {
  const Effect effect;
  EXPECT_EQ(effect.temporalSize(nullptr), 0);
  const struct {
    std::int32_t raw;
    int frames;
  } cases[] = {{0, 0}, {1, 3}, {2, 5}, {5, 5}, {-3, 0}};
  for (const auto& c : cases) {
    FilterParams p = defaults();
    // Goes through the effect's own entry point, so the clamping is tested together with the
    // window size.
    effect._mapParam(kStability, &p, c.raw);
    EXPECT_EQ(effect.temporalSize(&p), c.frames) << c.raw;
  }
}

TEST(SkinRetouchParams, EnablingRules) {
  const Effect effect;
  FilterParams p = defaults();
  // The block is captured by reference, so the same helper sees the changes made halfway through
  // the test.
  auto enabled = [&](int id) { return effect.enableParam(id, &p); };
  EXPECT_FALSE(enabled(kViewOffset));
  EXPECT_FALSE(enabled(kSpecify));
  // The loops over id ranges rely on consecutive ids: 35 to 37 for the fill light and 41 to 45 for
  // tone and color.
  for (int id = kFillIntensity; id <= kFillSpread; ++id) EXPECT_FALSE(enabled(id)) << id;
  for (int id = kToneUseMask; id <= kContrast; ++id) EXPECT_FALSE(enabled(id)) << id;
  // The switches themselves stay enabled while they are off; otherwise their groups could not be
  // turned on.
  EXPECT_TRUE(enabled(kToneEnable));
  EXPECT_TRUE(enabled(kFillTurnOn));
  EXPECT_TRUE(enabled(kSmoothing));

  // Each of these four controls unlocks its own dependents. Specify works the other way round from
  // the rest: it becomes available when Automatic is switched off.
  effect._mapParam(kViewMode, &p, 1);
  effect._mapParam(kAutomatic, &p, 0);
  effect._mapParam(kFillTurnOn, &p, 1);
  effect._mapParam(kToneEnable, &p, 1);
  EXPECT_TRUE(enabled(kViewOffset));
  EXPECT_TRUE(enabled(kSpecify));
  for (int id = kFillIntensity; id <= kFillSpread; ++id) EXPECT_TRUE(enabled(id)) << id;
  for (int id = kToneUseMask; id <= kContrast; ++id) EXPECT_TRUE(enabled(id)) << id;
  // Without a block there is no state to disable a control, so even Specify, which is off by
  // default, reports enabled.
  EXPECT_TRUE(effect.enableParam(kSpecify, nullptr));
  for (int id = 0; id < kParamIdLimit; ++id) {
    // This answer is separate from the hidden flag that the tree entries carry, which the golden
    // test checks; Sensitivity, for one, is declared hidden there.
    EXPECT_FALSE(effect.hiddenParam(id, &p)) << id;
    EXPECT_FALSE(effect.updateParam(id, &p)) << id;
  }
}

// The settings button has an id but no entry in the tree, so a lookup of 47 finds nothing.
// Destroying a null block reports false, and destroying a real one reports true.
TEST(SkinRetouchParams, IdentityAndBlocks) {
  const Effect effect;
  EXPECT_EQ(effect.appCode(), "VBV");
  EXPECT_EQ(effect.settingsButtonParamID(), 47);
  EXPECT_EQ(effect.allParams().find(47), nullptr);
  EXPECT_FALSE(effect.destroyParams(nullptr));
  auto data = effect.createParams();
  // Kept before the field is cleared, because destroyParams takes the block itself and not the
  // object that carried it.
  void* block = data->values;
  data->values = nullptr;  // handed over
  EXPECT_TRUE(effect.destroyParams(block));
}

// The whole tree: every entry's id, label, kind, range, default and flags,
// in display order.
TEST(SkinRetouchParams, ParameterTreeGolden) {
  // One row type serves three kinds of entry, so the meaning of kind and flag depends on what. For
  // the group Masking, kind 18 is its closing id; for the pop-up Mode, kind 3 is its number of
  // choices.
  struct Row {
    int depth;
    char what;  // v value, p pop-up, g group
    int id;
    std::string label;
    int kind;  // value kind; group: closing id; pop-up: item count
    int min, max, def;
    bool flag;  // value: hidden; group: open
    // The default lets rows without choices leave this column out.
    std::string items = {};
  };
  const std::vector<Row> golden = {
      {0, 'v', 1, "", kParamFloat, 0, 1000000, 0, true},
      {0, 'v', 2, "", kParamFloat, 0, 1000000, 0, true},
      {0, 'g', 3, "Before/After View", 6, 0, 0, 0, false},
      {1, 'p', 4, "Mode", 3, 0, 0, 0, false, "None|Split View|Side-by-Side"},
      {1, 'v', 5, "Offset", kParamInteger, -100, 100, 0, false},
      {0, 'g', 7, "Masking", 18, 0, 0, 0, false},
      {1, 'p', 8, "Preview", 3, 0, 0, 0, false, "None|White|Black"},
      {1, 'p', 9, "Stability", 3, 0, 0, 0, false, "Fast|Normal|Enhanced"},
      {1, 'v', 10, "Sensitivity", kParamInteger, 0, 100, 50, true},
      {1, 'v', 11, "Face Size", kParamInteger, 0, 100, 50, true},
      {1, 'v', 12, "Feathering", kParamInteger, 0, 100, 25, false},
      {1, 'v', 13, "Face Mask", kParamPercent, 0, 100, 25, false},
      {1, 'v', 14, "Face Features", kParamPercent, 0, 100, 100, false},
      {1, 'v', 15, "Skin Mask", kParamPercent, 0, 100, 50, false},
      {1, 'v', 16, "Hair Mask", kParamPercent, 0, 100, 50, false},
      {1, 'v', 17, "People Mask", kParamPercent, 0, 100, 50, false},
      {0, 'g', 19, "Portrait Size", 22, 0, 0, 0, false},
      {1, 'v', 20, "Automatic", kParamCheckBox, 0, 1, 1, false},
      {1, 'v', 21, "Specify", kParamInteger, 0, 100, 50, false},
      {0, 'g', 23, "Skin Smoothing", 28, 0, 0, 0, true},
      {1, 'v', 24, "Smoothing", kParamPercent, 0, 100, 75, false},
      {1, 'v', 25, "Strength", kParamInteger, 0, 100, 75, false},
      {1, 'v', 26, "Fine Details", kParamInteger, 0, 100, 50, false},
      {1, 'v', 27, "Uniformity", kParamInteger, 0, 100, 50, false},
      {0, 'g', 29, "Enhancements", 32, 0, 0, 0, true},
      {1, 'v', 30, "Reduce Shine", kParamInteger, 0, 100, 25, false},
      {1, 'v', 31, "Sharpness", kParamInteger, 0, 100, 25, false},
      {0, 'g', 33, "Fill Light", 38, 0, 0, 0, false},
      {1, 'v', 34, "Turn On", kParamCheckBox, 0, 1, 0, false},
      {1, 'v', 35, "Intensity", kParamInteger, 0, 100, 50, false},
      {1, 'v', 36, "Harshness", kParamInteger, 0, 100, 25, false},
      {1, 'v', 37, "Spread", kParamInteger, 0, 100, 50, false},
      {0, 'g', 39, "Tone & Color", 46, 0, 0, 0, false},
      {1, 'v', 40, "Enable", kParamCheckBox, 0, 1, 0, false},
      {1, 'v', 41, "Use Mask", kParamPercent, 0, 100, 100, false},
      {1, 'v', 42, "Warmth", kParamInteger, -100, 100, 0, false},
      {1, 'v', 43, "Tint", kParamInteger, -100, 100, 0, false},
      {1, 'v', 44, "Brightness", kParamInteger, -100, 100, 0, false},
      {1, 'v', 45, "Contrast", kParamInteger, -100, 100, 0, false},
  };
  std::vector<Row> seen;
  // A std::function rather than a plain lambda, because the walk has to call itself by name for
  // nested groups.
  std::function<void(const Params&, int)> walk = [&](const Params& params, int depth) {
    for (const auto& entry : params) {
      if (const auto* v = std::get_if<ParamValue>(&entry)) {
        // Scale and enabled have no column in Row, so they are checked during the walk.
        EXPECT_FLOAT_EQ(v->scale, 1.0f) << v->id;
        EXPECT_TRUE(v->enabled) << v->id;
        seen.push_back({depth, 'v', v->id, std::string(v->label), v->type, v->min, v->max, v->value, v->hidden});
      } else if (const auto* p = std::get_if<ParamPopup>(&entry)) {
        seen.push_back({depth, 'p', p->id, std::string(p->label), p->count, 0, 0, p->value, p->hidden, p->choiceText});
      } else if (const auto* g = std::get_if<ParamGroup>(&entry)) {
        // The group's row is added before its children are visited, which gives the same
        // parent-first order as the golden list.
        seen.push_back({depth, 'g', g->id, std::string(g->label), g->endId, 0, 0, 0, g->open});
        walk(g->params, depth + 1);
      } else {
        // Reached by any alternative other than a value, pop-up or group, so a new kind of entry
        // fails here instead of being skipped.
        ADD_FAILURE() << "the tree declares no buttons";
      }
    }
  };
  // The temporary effect lives until the end of this statement, so its parameters stay valid
  // during the walk.
  walk(Effect().allParams(), 0);
  // Must stop the test on a mismatch, since the loop below indexes both lists up to the golden
  // size.
  ASSERT_EQ(seen.size(), golden.size());
  for (std::size_t i = 0; i < golden.size(); ++i) {
    const Row &a = seen[i], &b = golden[i];
    SCOPED_TRACE(b.id);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.what, b.what);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.min, b.min);
    EXPECT_EQ(a.max, b.max);
    EXPECT_EQ(a.def, b.def);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.items, b.items);
  }
}

}  // namespace
}  // namespace bvv_pluginroot::bv
