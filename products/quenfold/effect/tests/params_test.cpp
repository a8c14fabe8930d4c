// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The parameter tree, the value mapping, the enable rules and the temporal
// window.
#include "quenfold/params.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "quenfold/qf_base.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace qf = root::qf;

// Value-initialisation sets each slot to 0, so a test can compare the whole record afterwards and
// catch a write to a slot it did not expect.
qf::ValueRecord zeroRecord() { return qf::ValueRecord{}; }

TEST(QuenfoldMapping, WorkedValuesAndClamps) {
  struct Row {
    int id;
    int raw;
    // Index of the slot in the record that this id writes.
    int field;
    int stored;
  } rows[] = {
      {qf::kLumaFilter, 0, 13, 0},
      {qf::kLumaFilter, 1, 13, 11},
      {qf::kLumaFilter, 50, 13, 90},
      {qf::kLumaFilter, 80, 13, 114},
      {qf::kLumaFilter, 100, 13, 128},
      {qf::kLumaFilter, 200, 13, 128},
      {qf::kLumaFilter, -4, 13, 0},
      {qf::kColorFilter, 80, 14, 114},
      {qf::kOffset, -1, 22, -1},
      {qf::kOffset, 1, 22, 1},
      {qf::kOffset, 50, 22, 64},
      {qf::kOffset, 99, 22, 126},
      {qf::kOffset, 100, 22, 128},
      {qf::kOffset, -100, 22, -128},
      {qf::kOffset, -101, 22, -128},
      {qf::kSharpening, 1, 1, 2},
      {qf::kSharpening, 20, 1, 51},
      {qf::kSharpening, 100, 1, 256},
      {qf::kSharpening, -1, 1, 0},
      {qf::kLight, 1, 3, 1},
      {qf::kLight, 99, 3, 126},
      {qf::kLight, 100, 3, 128},
      {qf::kWhiteBalance, 99, 4, 126},
      {qf::kMode, -5, 21, 0},
      {qf::kMode, 7, 21, 2},
      {qf::kMode, 1, 21, 1},
      {qf::kLuma, 150, 5, 100},
      {qf::kLuma, 50, 5, 0},
      {qf::kLuma, -1, 5, -100},
      {qf::kColor, 0, 6, -100},
      {qf::kHighlights, -300, 7, -100},
      {qf::kMidtones, 40, 8, 40},
      {qf::kShadows, 101, 9, 100},
      {qf::kSmall, -7, 10, -7},
      {qf::kMedium, 300, 11, 100},
      {qf::kLarge, -100, 12, -100},
      // A host value far outside the range still clamps instead of overflowing.
      {qf::kSharpening, 2147483647, 1, 256},
      {qf::kOffset, 2147483647, 22, 128},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(testing::Message() << "id " << r.id << " raw " << r.raw);
    qf::ValueRecord record = zeroRecord();
    EXPECT_TRUE(qf::mapValue(r.id, &record, r.raw));
    qf::ValueRecord expected{};
    expected[r.field] = r.stored;
    // Mapping any of these ids also sets slot 19 to 128, so the comparison has to expect it beside
    // the id's own slot.
    expected[19] = 128;
    EXPECT_EQ(record, expected);
  }
}

// One raw value fills two slots here. Strength fits raw * 64 / 100 cut toward zero, and the mode
// steps up once strength passes 32: raw 51 gives 32.64, stored as 32 with mode 1, while raw 52
// gives 33.28, stored as 33 with mode 2.
TEST(QuenfoldMapping, TemporalGivesStrengthAndMode) {
  struct Row {
    int raw, strength, mode, frames;
  } rows[] = {{1, 0, 0, 0},   {2, 1, 1, 3},    {50, 32, 1, 3}, {51, 32, 1, 3},
              {52, 33, 2, 5}, {100, 64, 2, 5}, {-3, 0, 0, 0},  {500, 64, 2, 5}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.raw);
    qf::ValueRecord record{};
    ASSERT_TRUE(qf::mapValue(qf::kTemporal, &record, r.raw));
    EXPECT_EQ(record[20], r.strength);
    EXPECT_EQ(record[23], r.mode);
    EXPECT_EQ(qf::temporalFrames(&record), r.frames);
    // Tolerance follows the stored strength, not the raw value: raw 1 gives 0.64, is stored as 0
    // and so leaves Tolerance disabled.
    EXPECT_EQ(qf::paramEnabled(qf::kTolerance, &record), r.strength != 0);
  }
  // Mode 3 is written straight into the slot because even raw 500 clamps to mode 2 in the rows
  // above. Modes 1 to 3 give 2 * mode + 1 frames; mode 4 is out of range and gives 0, the same
  // answer as a null record.
  qf::ValueRecord seven{};
  seven[23] = 3;
  EXPECT_EQ(qf::temporalFrames(&seven), 7);
  seven[23] = 4;
  EXPECT_EQ(qf::temporalFrames(&seven), 0);
  EXPECT_EQ(qf::temporalFrames(nullptr), 0);
}

// The return value tells whether the id is accepted, not whether something was stored: the group
// ids 3 and 7 return true and leave the record alone, while 33 and -1 return false.
TEST(QuenfoldMapping, IdsWithoutRowsWriteNothing) {
  qf::ValueRecord record{};
  // Distinct non-zero contents make any stray write visible, including one that stores 0.
  for (int i = 0; i < 24; ++i) record[i] = 1000 + i;
  const qf::ValueRecord before = record;
  struct Row {
    int id;
    bool result;
  } rows[] = {{0, true},  {1, true},  {2, true},   {3, true},   {6, true},    {7, true},  {10, true},
              {14, true}, {15, true}, {19, true},  {20, true},  {21, true},   {26, true}, {27, true},
              {31, true}, {32, true}, {33, false}, {-1, false}, {1000, false}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(qf::mapValue(r.id, &record, 77), r.result);
    EXPECT_EQ(record, before);
  }
  // Tolerance stores nothing but the fixed tolerance field.
  EXPECT_TRUE(qf::mapValue(qf::kTolerance, &record, 3));
  qf::ValueRecord expected = before;
  expected[19] = 128;
  EXPECT_EQ(record, expected);
  EXPECT_FALSE(qf::mapValue(qf::kLuma, nullptr, 3));
}

// The Offset rule reads the mode back from the record, so the mode has to be mapped first. Luma is
// checked beside it to show that the mode does not switch off an unrelated parameter.
TEST(QuenfoldMapping, OffsetIsEnabledOnlyWithAView) {
  qf::ValueRecord record{};
  for (int mode : {0, 1, 2}) {
    qf::mapValue(qf::kMode, &record, mode);
    EXPECT_EQ(qf::paramEnabled(qf::kOffset, &record), mode != 0) << mode;
    EXPECT_TRUE(qf::paramEnabled(qf::kLuma, &record));
  }
}

// The expected slots are the tree's defaults after mapping: Sharpening 20 becomes 51 in slot 1,
// both filters at 80 become 114 in slots 13 and 14, and Temporal 50 becomes strength 32 in slot 20
// with mode 1 in slot 23. Slots 0 and 18 hold 1 and 128, which no mapping row above writes.
TEST(QuenfoldRecord, NewRecordHoldsTheMappedDefaults) {
  qf::qfBase effect;
  auto data = effect.createParams();
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->values, nullptr);
  const auto& record = *static_cast<const qf::ValueRecord*>(data->values);
  const qf::ValueRecord expected = {1, 51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 114, 114, 0, 0, 0, 128, 128, 32, 0, 0, 1};
  EXPECT_EQ(record, expected);
  // Mode 1 from the default Temporal value means three frames, and its non-zero strength is also
  // what enables Tolerance below.
  EXPECT_EQ(effect.temporalSize(data->values), 3);
  EXPECT_FALSE(effect.enableParam(qf::kOffset, data->values));
  EXPECT_TRUE(effect.enableParam(qf::kTolerance, data->values));
  EXPECT_FALSE(effect.destroyParams(nullptr));
  EXPECT_FALSE(effect.updateParam(qf::kLuma, data->values));
  EXPECT_EQ(effect.appCode(), "VQF");
}

// A record handed over by its owner is freed by destroyParams (the leak
// checker of the sanitizer builds sees it otherwise).
TEST(QuenfoldRecord, DestroyParamsFreesAHandedOverRecord) {
  qf::qfBase effect;
  auto data = effect.createParams();
  ASSERT_NE(data, nullptr);
  void* record = data->values;
  // Clearing the field leaves the local pointer as the one owner; otherwise data would still point
  // at the block after destroyParams has released it.
  data->values = nullptr;
  EXPECT_TRUE(effect.destroyParams(record));
  // A plain malloc block is accepted too, so the release inside destroyParams has to be the one
  // that pairs with malloc.
  EXPECT_TRUE(effect.destroyParams(std::malloc(sizeof(qf::ValueRecord))));
}

// The golden tree: every entry in order with its group, kind and flags.
struct Entry {
  std::string label;
  int id;
  std::string kind;  // "group", "popup", or the value kind "int", "float", "float2"
  int min, max, def;
  int endId;  // groups
  bool open, hidden;
  // Id of the enclosing group, or 0 for an entry at the top level.
  int parent;
};

// Walks the tree depth first and appends each group before its children, which is the order the
// golden table is written in. Properties that are the same for all entries of a kind are checked
// here instead of taking a column in the table.
void flatten(const root::Params& params, int parent, std::vector<Entry>& out) {
  for (const auto& e : params) {
    if (const auto* v = std::get_if<root::ParamValue>(&e)) {
      // Any type other than integer and float is labelled "float2", so a further value type would
      // turn up under that name.
      const char* kind = v->type == root::kParamInteger ? "int" : v->type == root::kParamFloat ? "float" : "float2";
      EXPECT_TRUE(v->enabled);
      EXPECT_EQ(v->scale, 1.0f);
      out.push_back({std::string(v->label), v->id, kind, v->min, v->max, v->value, 0, false, v->hidden, parent});
    } else if (const auto* p = std::get_if<root::ParamPopup>(&e)) {
      EXPECT_EQ(p->choiceText, "None|Split View|Side-by-Side");
      EXPECT_EQ(p->count, 3);
      EXPECT_FALSE(p->items.has_value());
      // The range 0 to 2 is filled in by hand and matches the count of 3 checked above.
      out.push_back({std::string(p->label), p->id, "popup", 0, 2, p->value, 0, false, p->hidden, parent});
    } else if (const auto* g = std::get_if<root::ParamGroup>(&e)) {
      // The group's own id becomes the parent of its children. Its endId is an id of its own that
      // follows the last child: Tonal Range holds 11 to 13 and ends with 14.
      out.push_back({std::string(g->label), g->id, "group", 0, 0, 0, g->endId, g->open, g->hidden, parent});
      flatten(g->params, g->id, out);
    } else {
      ADD_FAILURE() << "the tree holds no buttons";
    }
  }
}

TEST(QuenfoldTree, GoldenTable) {
  const Entry golden[] = {
      {"", 1, "float", 0, 1000000, 0, 0, false, true, 0},
      {"", 2, "float", 0, 1000000, 0, 0, false, true, 0},
      {"Before/After View", 3, "group", 0, 0, 0, 6, false, false, 0},
      {"Mode", 4, "popup", 0, 2, 0, 0, false, false, 3},
      {"Offset", 5, "int", -100, 100, 0, 0, false, false, 3},
      {"Noise Level", 7, "group", 0, 0, 0, 20, true, false, 0},
      {"Luma", 8, "int", 0, 100, 50, 0, false, false, 7},
      {"Color", 9, "int", 0, 100, 50, 0, false, false, 7},
      {"Tonal Range", 10, "group", 0, 0, 0, 14, false, false, 7},
      {"Highlights", 11, "int", -100, 100, 0, 0, false, false, 10},
      {"Midtones", 12, "int", -100, 100, 0, 0, false, false, 10},
      {"Shadows", 13, "int", -100, 100, 0, 0, false, false, 10},
      {"Detail Size", 15, "group", 0, 0, 0, 19, false, false, 7},
      {"Small", 16, "int", -100, 100, 0, 0, false, false, 15},
      {"Medium", 17, "int", -100, 100, 0, 0, false, false, 15},
      {"Large", 18, "int", -100, 100, 0, 0, false, false, 15},
      {"Noise Filter", 21, "group", 0, 0, 0, 26, true, false, 0},
      {"Luma Filter", 22, "float2", 0, 100, 80, 0, false, false, 21},
      {"Color Filter", 23, "float2", 0, 100, 80, 0, false, false, 21},
      {"Temporal", 24, "float2", 0, 100, 50, 0, false, false, 21},
      {"Tolerance", 25, "float2", 0, 100, 50, 0, false, true, 21},
      {"Enhancements", 27, "group", 0, 0, 0, 31, true, false, 0},
      {"Sharpening", 28, "int", 0, 100, 20, 0, false, false, 27},
      {"Light", 29, "int", 0, 100, 0, 0, false, false, 27},
      {"White Balance", 30, "int", 0, 100, 0, 0, false, false, 27},
  };
  std::vector<Entry> got;
  // The temporary effect lives until this whole statement ends, so the tree stays valid during the
  // walk; the entries keep their own copies of the labels.
  flatten(qf::qfBase().allParams(), 0, got);
  // A size mismatch has to stop the test, because the loop below indexes the golden table with the
  // size of got.
  ASSERT_EQ(got.size(), std::size(golden));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i << " (" << golden[i].label << ")");
    const Entry& g = golden[i];
    const Entry& e = got[i];
    EXPECT_EQ(e.label, g.label);
    EXPECT_EQ(e.id, g.id);
    EXPECT_EQ(e.kind, g.kind);
    EXPECT_EQ(e.min, g.min);
    EXPECT_EQ(e.max, g.max);
    EXPECT_EQ(e.def, g.def);
    EXPECT_EQ(e.endId, g.endId);
    EXPECT_EQ(e.open, g.open);
    EXPECT_EQ(e.hidden, g.hidden);
    EXPECT_EQ(e.parent, g.parent);
  }
}

}  // namespace
