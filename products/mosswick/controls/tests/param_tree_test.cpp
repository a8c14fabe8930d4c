// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The film look's parameter tree against its golden table.
#include "controls/param_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls_test_support.h"

namespace {

using namespace VT_PLUGINROOT_NS;

// Turns the film look's parameter tree into text, one line per entry, and compares it line by line
// with a table written out by hand. AllParams builds the tree, describe flattens it and spells
// value types through kindName, golden builds the expected lines, and expectGolden compares the
// two lists by position, so a reordered entry fails just as a changed one does. The LUT pop-up
// depends on which LUTs are loaded, so golden takes its choices and count as arguments. A type
// that kindName doesn't list becomes "?", which matches no line in the table.
const char* kindName(ParamType t) {
  switch (t) {
    case kParamInteger:
      return "int";
    case kParamFloat:
      return "float";
    case kParamPercent:
      return "pct";
    case kParamCheckBox:
      return "check-animated";
    case kParamCheckBoxStatic:
      return "check";
  }
  return "?";
}

// One line per entry, depth first, with the enclosing group's id.
void describe(const Params& tree, int parent, std::vector<std::string>& out) {
  for (const auto& entry : tree) {
    std::string line;
    // An entry holds one of four alternatives, and the test that succeeds decides the line's
    // shape. A float with id 5 inside group 3 becomes: 5 float "Offset" -100..100 =0 in 3. An
    // alternative that none of the branches knows would leave the line empty but for its "in"
    // suffix, and so fail the comparison.
    if (const auto* v = std::get_if<ParamValue>(&entry)) {
      line = std::to_string(v->id) + " " + kindName(v->type) + " \"" + std::string(v->label) + "\"";
      // Both check box kinds leave out their range, so a change to a check box's min or max goes
      // unnoticed here. The word from kindName still tells the kinds apart: the table holds plain
      // "check" lines, so one that turned animated would fail.
      if (v->type != kParamCheckBoxStatic && v->type != kParamCheckBox)
        line += " " + std::to_string(v->min) + ".." + std::to_string(v->max);
      line += " =" + std::to_string(v->value);
      if (v->hidden) line += " hidden";
      // Enabled and scale are the same for the whole tree, so they are checked here and kept out
      // of the text. A parameter that is meant to start disabled or scaled would need a new place
      // in the line format.
      EXPECT_TRUE(v->enabled) << v->id;
      EXPECT_EQ(v->scale, 1.0f) << v->id;
    } else if (const auto* p = std::get_if<ParamPopup>(&entry)) {
      line = std::to_string(p->id) + " popup \"" + std::string(p->label) + "\" [" + std::to_string(p->count) +
             "] =" + std::to_string(p->value) + " " + p->choiceText;
      // Marks a pop-up that carries an item list besides its choice text. In the table only
      // "Style" has this mark.
      if (p->items) line += " items";
      if (p->hidden) line += " hidden";
      // The count is stored apart from the bar-separated text, so the two can drift when a choice
      // is added. This compares the count with the number of choices the entry itself reports,
      // which the golden text alone would not do.
      EXPECT_EQ(static_cast<std::size_t>(p->count), p->choices().size()) << p->id;
      EXPECT_TRUE(p->enabled) << p->id;
    } else if (const auto* b = std::get_if<ParamButton>(&entry)) {
      line = std::to_string(b->id) + " button \"" + std::string(b->label) + "\" \"" + std::string(b->text) + "\"";
      if (b->hidden) line += " hidden";
      EXPECT_TRUE(b->enabled) << b->id;
      // An empty predicate must not be called on the next line, hence the assertion. Its failure
      // returns from this level of describe only: the rest of the group is skipped while the
      // caller carries on, and expectGolden then sees too few lines.
      ASSERT_TRUE(b->predicate) << b->id;
      EXPECT_FALSE(b->predicate(nullptr)) << b->id;
    } else if (const auto* g = std::get_if<ParamGroup>(&entry)) {
      line = std::to_string(g->id) + " group \"" + std::string(g->label) + "\" end " + std::to_string(g->endId) +
             (g->open ? " open" : " closed");
      if (g->hidden) line += " hidden";
      EXPECT_TRUE(g->enabled) << g->id;
    }
    out.push_back(line + " in " + std::to_string(parent));
    // The group's own line is already in the list at this point, so a parent comes before its
    // children, as the table expects. The children get the group's id as their "in" number;
    // top-level entries have 0.
    if (const auto* g = std::get_if<ParamGroup>(&entry)) describe(g->params, g->id, out);
  }
}

// Fifteen names shared by both toning pop-ups. "Shadows" puts Custom in front, giving 16 choices;
// "Highlights" puts Custom and Same As Shadows in front, giving 17. The same preset therefore sits
// one position later in "Highlights": Sepia is 1 in one and 2 in the other.
const std::string kToning =
    "Sepia|Copper|Kallitype|Selenium|Silver Gelatin|Palladium|Platinum|Silver|Cyanotype|Red|Magenta|Blue|Green|"
    "Olive|Yellow";
// The order matters, since a look's position here is the number its item carries: "Color" is 0 and
// "Creative Mix 2" is 21. A new look also changes the [22] in the table and the sizes checked
// below.
const std::string kLooks =
    "Color|Monochrome|Color Chrome Film|Color Portrait Film|Illustration|Pop Warm|Pop Cold|Neon Lights|"
    "Bright Daylight|Sunny Evening|Winter Storyland|Lavender Fields|Sci Fi Action|Western Action|Classic Action|"
    "Faded Color|Faded Black & White|Split Toning Black & White|Infrared Black & White|High Key Black & White|"
    "Creative Mix|Creative Mix 2";

// The lines follow the order of the tree, not of the ids: "Strength" with id 76 comes before 71,
// and "Skin Tones" with id 156 stands between 110 and 111. A group's end id appears only on the
// group's line and has no entry of its own, so 6, 18 and 47 start no line. lutCount includes the
// "None" choice.
std::vector<std::string> golden(const std::string& lutChoices, int lutCount) {
  std::vector<std::string> g = {
      "1 int \"\" 0..1000000 =0 hidden in 0",
      "2 int \"\" 0..1000000 =0 hidden in 0",
      "3 group \"Before/After View\" end 6 closed in 0",
      "4 popup \"Mode\" [3] =0 None|Split View|Side-by-Side in 3",
      "5 float \"Offset\" -100..100 =0 in 3",
      "7 group \"Input\" end 18 open in 0",
      "8 button \"Select LUT Folder\" \"Select LUT Folder\" in 7",
      "9 popup \"Input LUT\" [" + std::to_string(lutCount) + "] =-1 " + lutChoices + " in 7",
      "10 int \"Input LUT\" 0..255 =0 hidden in 7",
      "11 int \"Input LUT\" 0..255 =0 hidden in 7",
      "12 int \"Input LUT\" 0..255 =0 hidden in 7",
      "13 int \"Input LUT\" 0..255 =0 hidden in 7",
      "14 float \"Gamma\" -1..1 =0 in 7",
      "15 float \"Exposure\" -3..3 =0 in 7",
      "16 float \"Temperature\" -100..100 =0 in 7",
      "17 float \"Tint\" -100..100 =0 in 7",
      "19 group \"Styles\" end 47 open in 0",
      "20 check \"Apply Styles\" =1 in 19",
      "21 popup \"Style\" [22] =-1 " + kLooks + " items in 19",
      "22 int \"Style\" 0..255 =0 hidden in 19",
      "23 int \"Style\" 0..255 =0 hidden in 19",
      "24 int \"Style\" 0..255 =0 hidden in 19",
      "25 int \"Style\" 0..255 =0 hidden in 19",
      "26 float \"Effect\" 0..100 =50 hidden in 19",
      "27 float \"Contrast\" 0..100 =50 in 19",
      "28 float \"Brightness\" 0..100 =50 in 19",
      "29 float \"Vibrance\" 0..100 =50 hidden in 19",
      "30 float \"Color\" 0..100 =50 hidden in 19",
      "31 float \"Variation\" 0..100 =50 hidden in 19",
      "32 float \"Tint\" 0..100 =50 hidden in 19",
      "33 float \"Shadows\" 0..100 =50 hidden in 19",
      "34 float \"Midtones\" 0..100 =50 hidden in 19",
      "35 float \"Highlights\" 0..100 =50 hidden in 19",
      "36 float \"Skin Tones\" 0..100 =50 hidden in 19",
      "37 float \"Halation\" 0..100 =50 hidden in 19",
      "38 float \"Bloom\" 0..100 =50 hidden in 19",
      "39 float \"Grain\" 0..100 =50 in 19",
      "40 float \"Random 1\" 0..100 =50 hidden in 19",
      "41 float \"Random 2\" 0..100 =50 hidden in 19",
      "42 float \"\" 0..100 =50 hidden in 19",
      "43 float \"\" 0..100 =50 hidden in 19",
      "44 float \"\" 0..100 =50 hidden in 19",
      "45 float \"\" 0..100 =50 hidden in 19",
      "46 button \"Inspire Me\" \"Inspire Me\" in 19",
      "48 group \"Film Grain\" end 66 closed in 0",
      "49 check \"Add Grain\" =1 in 48",
      "50 popup \"Format\" [5] =2 Custom|8mm|16mm|35mm|70mm in 48",
      "51 float \"Scale\" 1..100 =10 in 48",
      "52 float \"Softness\" 0..100 =0 in 48",
      "53 popup \"Type\" [7] =3 Custom|ISO 100|ISO 200|ISO 400|ISO 800|Luma Noise|Color Noise in 48",
      "54 pct \"Intensity\" 0..100 =100 in 48",
      "55 pct \"Velocity\" 0..100 =100 in 48",
      "56 float \"Flicker\" 0..100 =20 in 48",
      "57 float \"Luminance\" 0..100 =20 in 48",
      "58 float \"Chroma\" 0..100 =20 in 48",
      "59 float \"Density\" 1..10 =2 in 48",
      "60 float \"Shadows\" -100..100 =0 in 48",
      "61 float \"Midtones\" -100..100 =0 in 48",
      "62 float \"Highlights\" -100..100 =0 in 48",
      "63 int \"Dark/Light\" -100..100 =0 hidden in 48",
      "64 int \"Blue/Yellow\" -100..100 =0 hidden in 48",
      "65 int \"Green/Red\" -100..100 =0 hidden in 48",
      "67 group \"Halation\" end 77 closed in 0",
      "68 check \"Add Halation\" =0 in 67",
      "69 check \"Show Mask\" =0 in 67",
      "76 pct \"Strength\" 0..100 =50 in 67",
      "71 float \"Spread\" 0..100 =50 in 67",
      "75 float \"Glow\" 0..100 =50 in 67",
      "70 float \"Limiter\" 0..100 =50 in 67",
      "73 float \"Hue\" 0..100 =50 in 67",
      "74 float \"Saturation\" 0..100 =100 in 67",
      "78 group \"Bloom\" end 85 closed in 0",
      "79 check \"Add Bloom\" =0 in 78",
      "80 check \"Show Mask\" =0 in 78",
      "84 pct \"Strength\" 0..100 =50 in 78",
      "82 float \"Spread\" 0..100 =50 in 78",
      "83 float \"Smoothness\" 0..100 =50 in 78",
      "81 float \"Limiter\" 0..100 =50 in 78",
      "86 group \"Color Grading\" end 147 closed in 0",
      "88 check \"Tint/Toning\" =0 in 86",
      "89 popup \"Shadows\" [16] =0 Custom|" + kToning + " in 86",
      "90 float \"Blue/Yellow\" -100..100 =0 in 86",
      "91 float \"Green/Red\" -100..100 =0 in 86",
      "92 pct \"Strength\" 0..100 =50 in 86",
      "93 popup \"Highlights\" [17] =0 Custom|Same As Shadows|" + kToning + " in 86",
      "94 float \"Blue/Yellow\" -100..100 =0 in 86",
      "95 float \"Green/Red\" -100..100 =0 in 86",
      "96 pct \"Strength\" 0..100 =50 in 86",
      "97 float \"Mid Point\" -100..100 =0 in 86",
      "98 check \"Tone Curve\" =0 in 86",
      "99 popup \"Curve Base\" [6] =0 Linear|Medium Contrast|Strong Contrast|Low Contrast|Lift Shadows|Restore "
      "Highlights in 86",
      "100 float \"Brightness\" -100..100 =0 in 86",
      "101 float \"Contrast\" -100..100 =0 in 86",
      "102 float \"Blacks\" -100..100 =0 in 86",
      "103 float \"Shadows\" -100..100 =0 in 86",
      "104 float \"Highlights\" -100..100 =0 in 86",
      "105 float \"Whites\" -100..100 =0 in 86",
      "106 float \"Mid Point\" -100..100 =0 in 86",
      "107 float \"Luma/Color Balance\" -100..100 =0 in 86",
      "108 check \"HSL Adjustments\" =0 in 86",
      "87 check \"Monochrome\" =0 hidden in 86",
      "109 float \"Master Saturation\" -100..100 =0 in 86",
      "110 float \"Master Hue\" -180..180 =0 in 86",
      "156 check \"Skin Tones\" =0 in 86",
      "157 pct \"Protect\" 0..100 =100 in 86",
      "158 float \"Warmth\" -100..100 =0 in 86",
      "159 float \"Tint\" -100..100 =0 in 86",
      "111 check \"Hue\" =1 in 86",
  };
  const char* colours[] = {"Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};
  // Appends one slider per colour with consecutive ids, so six(112, ...) covers 112 to 117 and
  // leaves 118 free for the next check box. The hidden text is glued straight after "=0" and must
  // bring its own leading space.
  auto six = [&](int first, const char* range, const char* hidden) {
    for (int k = 0; k < 6; ++k)
      g.push_back(std::to_string(first + k) + " float \"" + colours[k] + "\" " + range + " =0" + hidden + " in 86");
  };
  six(112, "-180..180", "");
  g.push_back("118 check \"Saturation\" =1 in 86");
  six(119, "-100..100", "");
  g.push_back("125 check \"Luminance\" =1 in 86");
  six(126, "-100..100", "");
  // The black-and-white rows from here to id 146 are expected in the tree although hidden, because
  // describe lists hidden entries too.
  g.push_back("132 check \"B&W Adjustments\" =0 hidden in 86");
  g.push_back("133 check \"Color Balance\" =1 hidden in 86");
  six(134, "-100..100", " hidden");
  g.push_back("140 check \"Color Response\" =1 hidden in 86");
  six(141, "-100..100", " hidden");
  // These groups come after "Color Grading" at the top level, so they can be added only once its
  // last slider, 146, is in the list.
  for (const char* line : {"148 group \"Output\" end 150 open in 0", "149 pct \"Blend Amount\" 0..100 =100 in 148",
                           "151 group \"LUT Export\" end 155 closed in 0", "152 check \"Apply Input LUT\" =1 in 151",
                           "153 popup \"LUT Format\" [3] =0 17x17x17|33x33x33|65x65x65 in 151",
                           "154 button \"Save LUT File\" \"Save LUT File\" in 151"})
    g.push_back(line);
  return g;
}

void expectGolden(const Params& tree, const std::vector<std::string>& expected) {
  std::vector<std::string> lines;
  describe(tree, 0, lines);
  // The sizes must agree before the loop, which indexes both lists with one counter. After that,
  // EXPECT lets a run report each differing line and not just the first.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k], expected[k]) << "entry " << k;
}

class ParamTree : public ct::Home {};

TEST_F(ParamTree, WithoutALutStoreMatchesTheGoldenTableWithOnlyNone) {
  expectGolden(mw::controls::AllParams(), golden("None", 1));
}

// Of the four files two become choices: the unparsable cube and the text file are left out. The
// names lose their extension and come sorted, although "warm" was saved first. The bar in
// "Cool|Blue" turns into a space, as it would otherwise split one name into two choices. With
// "None" that makes 3.
TEST_F(ParamTree, WithLoadedLutsListsTheirNamesInOrderWithBarsReplaced) {
  saveFolders({lutFolder("a", {{"warm.cube", ct::cube1D(0.5f)},
                               {"Cool|Blue.cube", ct::cube1D(0.25f)},
                               {"broken.cube", "nonsense"},
                               {"notes.txt", "x"}})});
  ASSERT_TRUE(startStore());
  expectGolden(mw::controls::AllParams(), golden("None|Cool Blue|warm", 3));
}

TEST_F(ParamTree, StyleItemsIndexTheLooksAndStayEqualAcrossCalls) {
  // The tree needs a name here because find returns a pointer into it, which is still used further
  // down.
  const Params a = mw::controls::AllParams();
  const auto* style = std::get_if<ParamPopup>(a.find(21));
  // Guards both dereferences below: the entry must exist and be a pop-up, and it must have an item
  // list.
  ASSERT_TRUE(style && style->items);
  ASSERT_EQ(style->items->size(), 22u);
  EXPECT_EQ((*style->items)[0], (std::pair<std::string, unsigned>("Color", 0)));
  EXPECT_EQ((*style->items)[21], (std::pair<std::string, unsigned>("Creative Mix 2", 21)));
  // Comparing the descriptions of two separate calls shows that building the tree again gives the
  // same ids, order, texts and defaults.
  std::vector<std::string> first, second;
  describe(a, 0, first);
  describe(mw::controls::AllParams(), 0, second);
  EXPECT_EQ(first, second);
  // 72 lies inside the run of "Halation" ids, 68 to 76, but is a gap, so code that walks the ids
  // by counting must cope with a null result.
  EXPECT_EQ(a.find(72), nullptr) << "72 names no parameter";
  EXPECT_EQ(mw::controls::InputLutChoices({"a|b|c"}), "None|a b c");
}

}  // namespace
