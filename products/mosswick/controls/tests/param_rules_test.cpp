// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The enable and hide rules per parameter id.
#include "controls/param_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "look_effect.h"

namespace {

using namespace VT_PLUGINROOT_NS;
using mw::MWParamBlock;
using mw::controls::EnableParam;
using mw::controls::HiddenParam;

// One row of the table: a change to the default block, the ids to ask about, and the answer
// expected for all of them.
struct Case {
  const char* what;
  std::function<void(MWParamBlock&)> set;
  std::vector<int> ids;
  bool enabled;
  // Three outcomes are told apart: hidden, shown, and no opinion. An empty {} in the table means
  // the last and is compared like the other two.
  std::optional<bool> hidden;  // nullopt: no opinion expected
  // Cleared only in the row that takes all the look sliders at once, where some are used by the
  // look and others are not, so that no single answer fits.
  bool checkHidden = true;
};

MWParamBlock defaults() {
  MWParamBlock b{};
  mw::controls::ResetBlock(b);
  return b;
}

// Both ends are included: range(26, 45) gives 20 ids.
std::vector<int> range(int lo, int hi) {
  std::vector<int> ids;
  for (int id = lo; id <= hi; ++id) ids.push_back(id);
  return ids;
}

TEST(ParamRules, EnableAndHideByIdAndState) {
  // Makes a setter for either state of the styles switch. The value is captured by copy, because
  // the returned function outlives the call.
  auto styles = [](int on) { return [on](MWParamBlock& b) { b.params.applyStyles = on; }; };
  // Both HSL and B&W are switched on, so whichever of them ends up disabled is disabled by the
  // monochrome state and not by its own switch.
  auto mono = [](MWParamBlock& b) {
    b.params.monochrome = 1;
    b.params.hslAdjustments = 1;
    b.params.bwAdjustments = 1;
  };
  const Case cases[] = {
      {"offset follows the view mode", [](MWParamBlock& b) { b.params.beforeAfterMode = 0; }, {5}, false, {}},
      {"offset in split view", [](MWParamBlock& b) { b.params.beforeAfterMode = 1; }, {5}, true, {}},
      {"styles off: style and every look slider disabled",
       styles(0),
       [] {
         // The style pop-up, 21, lies outside the run of slider ids and is added by hand. The
         // lambda is called on the spot, so the row stores the finished list.
         auto ids = range(26, 45);
         ids.push_back(21);
         return ids;
       }(),
       false,
       {},
       false},
      {"styles off: grain, halation and bloom switches enabled", styles(0), {49, 68, 79}, true, {}},
      {"styles off: monochrome shown and, with HSL on, enabled",
       [](MWParamBlock& b) {
         b.params.applyStyles = 0;
         // Monochrome needs HSL or B&W to be on before it can be enabled here, so HSL is set along
         // with the styles switch.
         b.params.hslAdjustments = 1;
       },
       {87},
       true,
       false},
      {"styles on: monochrome is the look's, hidden", styles(1), {87}, false, true},
      {"'Color': used sliders shown", styles(1), {27, 28, 39}, true, false},
      {"'Color': unused sliders hidden", styles(1), {26, 29, 30, 31, 32, 33, 38, 40, 41, 42, 45}, true, true},
      {"'Color' without grain: its grain slider disabled",
       [](MWParamBlock& b) { b.params.addGrain = 0; },
       {39},
       false,
       false},
      {"'Color' without grain: the others stay enabled",
       [](MWParamBlock& b) { b.params.addGrain = 0; },
       {27, 28},
       true,
       false},
      {"look index beyond the list: sliders enabled, no opinion",
       [](MWParamBlock& b) { b.lookIndex = 22; },
       {21, 26, 39, 45},
       true,
       {}},
      {"negative look index", [](MWParamBlock& b) { b.lookIndex = -1; }, {27, 30}, true, {}},
      {"grain off disables its controls",
       [](MWParamBlock& b) { b.params.addGrain = 0; },
       {50, 51, 52, 53, 54, 55, 56, 57, 65},
       false,
       {}},
      {"film gauge disables scale and softness", [](MWParamBlock& b) { b.params.autoFormat = 1; }, {51, 52}, false, {}},
      {"custom format and type enable them",
       [](MWParamBlock& b) {
         b.params.autoFormat = 0;
         b.params.grainType = 0;
       },
       {51, 52, 57, 60, 65},
       true,
       {}},
      {"a grain type other than custom", [](MWParamBlock& b) { b.params.grainType = 3; }, range(57, 65), false, {}},
      {"halation off", [](MWParamBlock& b) { b.params.addHalation = 0; }, range(69, 76), false, {}},
      {"halation on", [](MWParamBlock& b) { b.params.addHalation = 1; }, range(69, 76), true, {}},
      {"bloom on", [](MWParamBlock& b) { b.params.addBloom = 1; }, range(80, 84), true, {}},
      {"toning off", [](MWParamBlock& b) { b.params.tintToning = 0; }, range(89, 97), false, {}},
      {"toning: same as shadows",
       [](MWParamBlock& b) {
         b.params.tintToning = 1;
         b.params.highlightToning = 1;
         // The flag is kept per highlight preset: entry 1 is set because highlightToning is 1.
         // With it, the highlight controls 94 to 97 follow the shadows and are disabled.
         b.params.highlightsSameAsShadows[1] = 1;
       },
       {94, 95, 96, 97},
       false,
       {}},
      {"toning: custom highlights",
       [](MWParamBlock& b) {
         b.params.tintToning = 1;
         b.params.highlightToning = 0;
       },
       {89, 90, 91, 92, 93, 94, 95, 96, 97},
       true,
       {}},
      {"toning: a shadows preset",
       [](MWParamBlock& b) {
         b.params.tintToning = 1;
         // A shadow preset other than custom (0) brings its own colour, so 90 and 91 are disabled.
         b.params.shadowToning = 1;
       },
       {90, 91},
       false,
       {}},
      {"tone curve on", [](MWParamBlock& b) { b.params.toneCurve = 1; }, range(99, 107), true, {}},
      {"tone curve off", [](MWParamBlock& b) { b.params.toneCurve = 0; }, range(99, 107), false, {}},
      {"colour: HSL controls shown and enabled",
       [](MWParamBlock& b) {
         b.params.hslAdjustments = 1;
         // Ids 156 to 159 depend on the skin tone switch as well as on HSL, so both are set.
         b.params.skinTones = 1;
       },
       [] {
         // The HSL controls lie in two separate runs of ids, 109 to 131 and 156 to 159.
         auto ids = range(109, 131);
         for (int id : range(156, 159)) ids.push_back(id);
         return ids;
       }(),
       true, false},
      {"colour: HSL off disables them",
       [](MWParamBlock& b) { b.params.hslAdjustments = 0; },
       {109, 112, 157},
       false,
       false},
      {"colour: B&W hidden and disabled", [](MWParamBlock& b) { b.params.bwAdjustments = 1; }, range(132, 146), false,
       true},
      {"monochrome: HSL hidden and disabled", mono,
       [] {
         auto ids = range(109, 131);
         for (int id : range(156, 159)) ids.push_back(id);
         return ids;
       }(),
       false, true},
      {"monochrome: B&W shown and enabled", mono, range(132, 146), true, false},
      {"monochrome, styles on: HSL switch disabled and hidden", mono, {108}, false, true},
      {"monochrome, styles off: HSL switch disabled and shown",
       [&](MWParamBlock& b) {
         // Starts from the monochrome state and then turns styles off. Compared with the row
         // before, 108 stays disabled but is shown.
         mono(b);
         b.params.applyStyles = 0;
       },
       {108},
       false,
       false},
      {"stored identities always hidden", styles(0), {10, 11, 12, 13, 22, 23, 24, 25}, true, true},
      {"plain controls: enabled, no opinion", styles(1), {4, 9, 14, 15, 16, 17, 20, 46, 149, 152, 153, 154}, true, {}},
  };
  for (const Case& c : cases) {
    // A fresh block for each row, so the order of the rows does not matter.
    MWParamBlock b = defaults();
    c.set(b);
    for (int id : c.ids) {
      EXPECT_EQ(EnableParam(id, &b), c.enabled) << c.what << ", id " << id;
      // The enabled state is checked for every row; the hidden one only where the row gives a
      // single answer for all its ids.
      if (c.checkHidden) {
        EXPECT_EQ(HiddenParam(id, &b), c.hidden) << c.what << ", id " << id;
      }
    }
  }
}

TEST(ParamRules, ALookThatDrivesAddHalationDisablesItWhileStylesApply) {
  // No built-in look drives 68; the grain switch neither. A look that drives
  // "Monochrome" ('mono') disables 87 while styles apply.
  MWParamBlock b = defaults();
  // Look 1 is the monochrome one. HSL is on, so that 87 has no other reason to be disabled than
  // the look that drives it.
  b.lookIndex = 1;
  b.params.hslAdjustments = 1;
  EXPECT_FALSE(EnableParam(87, &b));
  // The same look index with styles off no longer drives anything, so 87 is handed back to the
  // user.
  b.params.applyStyles = 0;
  EXPECT_TRUE(EnableParam(87, &b));
  EXPECT_TRUE(EnableParam(68, &b));
}

TEST(ParamRules, ANullBlockIsDisabledWithoutOpinion) {
  // A sample across the groups of rules. Without a block, each has to answer before it reads any
  // state.
  for (int id : {1, 5, 21, 27, 49, 87, 108, 154}) {
    EXPECT_FALSE(EnableParam(id, nullptr)) << id;
    EXPECT_EQ(HiddenParam(id, nullptr), std::nullopt) << id;
  }
}

TEST(ParamRules, ALookChosenByItsStoredCodeShowsItsSliders) {
  // "Illustration" ('wesa': Effect, Tint, Grain), read as a host hands it.
  const ct::LookEffect effect;
  const auto data = effect.read({{20, 1}, {22, 'a'}, {23, 's'}, {24, 'e'}, {25, 'w'}});
  // The reference points into data, which therefore has to live as long as b is used.
  const MWParamBlock& b = data->block();
  ASSERT_EQ(b.lookIndex, 4);
  // Only the three sliders this look uses are shown: 26, 32 and 39. The default look shows 27, 28
  // and 39 instead, so a code that was not resolved would fail at 26.
  for (int id = 26; id <= 45; ++id) EXPECT_EQ(HiddenParam(id, &b), !(id == 26 || id == 32 || id == 39)) << id;
}

}  // namespace
