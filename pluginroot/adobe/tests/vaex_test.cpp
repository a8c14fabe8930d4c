// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The parameter binding against a bare host: numbering, names, and the raw
// values of every read form.
#include "pluginroot/adobe/vaex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace root = VT_PLUGINROOT_NS;
using root::video::ParamIndexMap;
using root::video::vAEX;

// Checks the adapter between a product's parameter tree and the host's parameter definitions, with
// no real host. A test sets the static tree, and initParams adds its definitions to a list that
// BareHost keeps. The test then edits that list as a user would, or lets the adapter write to it,
// and reads the values back through the parameter array, the checkout or a getter. The product
// stores each raw value by its id, so the test sees exactly what it was given. Tree and BareHost
// must be ready before initParams, because the BareHost constructor clears the shared list.
constexpr std::string_view kLong = "A label much longer than the host's thirty-one";

// An id missing from the map means that the product was given no value for it, which is not the
// same as a raw 0.
struct Record {
  std::map<int, int> raw;
};
class RecordData final : public root::InternalData {
 public:
  // values points into this very object, so it is valid only as long as the object lives, and a
  // copy would still point at the first one's record.
  RecordData() { values = &record; }
  Record record;
};

// A product whose tree the test sets.
class TreeProduct final : public root::vBase {
 public:
  static inline root::Params tree;
  void startup(const std::vector<std::string>&) override {}
  void shutdown(std::function<void()>) override {}
  std::unique_ptr<root::InternalData> createParams() const override { return std::make_unique<RecordData>(); }
  bool destroyParams(void* v) const override { return v != nullptr; }
  root::Params allParams() const override { return tree; }
  bool enableParam(int, void*) const override { return true; }
  bool updateParam(int, void*) const override { return false; }
  bool process(const root::ProcessDataDescriptor&, std::pair<int, int>, void*) const override { return false; }
  void resetCache() const override {}
  int temporalSize(const void*) const override { return 0; }
  std::string appCode() const override { return "VTT"; }
  void _mapParam(int id, void* values, int raw) const override { static_cast<Record*>(values)->raw[id] = raw; }
};

// A host holding the added definitions, answering checkouts from them and
// applying UI updates to them.
struct BareHost {
  static inline std::vector<PF_ParamDef> defs;
  static inline std::vector<std::string> texts;
  static inline int updates = 0;

  // The index argument is ignored: a definition's place is the order in which it was added, after
  // the one the constructor puts at 0.
  static PF_Err add(PF_ProgPtr, PF_ParamIndex, PF_ParamDef* d) {
    defs.push_back(*d);
    return 0;
  }
  // at throws for an index outside the list, so a wrong number fails the test instead of reading
  // stray memory.
  static PF_Err checkout(PF_ProgPtr, PF_ParamIndex i, A_long, A_long, A_u_long, PF_ParamDef* d) {
    *d = defs.at(i);
    return 0;
  }
  static PF_Err checkin(PF_ProgPtr, PF_ParamDef*) { return 0; }
  static PF_Err update(PF_ProgPtr, PF_ParamIndex i, const PF_ParamDef* d) {
    ++updates;
    defs.at(i) = *d;
    // A button shows u_name and not name, so its label is recorded separately.
    if (d->param_type == PF_Param_BUTTON) texts.emplace_back(d->u.button_d.u_name);
    return 0;
  }
  static A_Err acquire(const char* name, std::int32_t, const void** suite) {
    static const PF_ParamUtilsSuite3 utils{&update};
    *suite = std::string(name) == kPFParamUtilsSuite ? &utils : nullptr;
    return *suite ? 0 : PF_Err_MISSING_SUITE;
  }
  static A_Err release(const char*, std::int32_t) { return 0; }

  BareHost() {
    // Index 0 belongs to the input layer, so the first parameter added gets index 1.
    defs.assign(1, PF_ParamDef{});
    texts.clear();
    updates = 0;
    in.inter = PF_InteractCallbacks{&checkout, &checkin, &add};
    // in points at a member of this object, so a BareHost must stay where it was made.
    in.pica_basicP = &basic;
  }
  // The pointers lead into the defs vector and would dangle if it grew, so call this after
  // initParams. It also sets in.num_params to match the list.
  std::vector<PF_ParamDef*> list() {
    std::vector<PF_ParamDef*> l;
    for (auto& d : defs) l.push_back(&d);
    in.num_params = static_cast<A_long>(defs.size());
    return l;
  }
  SPBasicSuite basic{&acquire, &release};
  PF_InData in{};
  PF_OutData out{};
};

std::shared_ptr<vAEX> adapter() {
  return vAEX::make([] { return std::unique_ptr<root::vBase>(new TreeProduct); }, 160);
}

// The length is bounded because a name that fills its array may lack a terminator.
std::string nameOf(const PF_ParamDef& d) { return std::string(d.name, strnlen(d.name, sizeof d.name)); }

TEST(AdobeBinding, NumbersTheTreeInDeclarationOrder) {
  TreeProduct::tree = root::Params{
      root::ParamGroup{"Group", 10, 19, true, false, true,
                       root::Params{root::ParamValue{"A", 0, 10, 0, 11}, root::ParamValue{"B", 0, 10, 0, 12}}},
      root::ParamValue{"C", 0, 10, 0, 13}};
  auto a = adapter();
  const ParamIndexMap map = ParamIndexMap::create(a->fullParams());
  // The adapter's own button, id 160, comes first at 1. The group's start takes 2, its members 3
  // and 4, its end 5 under the separate id 19, and C takes 6. With the layer at 0 that makes the 7
  // parameters expected below.
  EXPECT_EQ(map, (std::map<int, int>{{160, 1}, {10, 2}, {11, 3}, {12, 4}, {19, 5}, {13, 6}}));

  BareHost host;
  ASSERT_EQ(a->initParams(&host.in, &host.out), PF_Err_NONE);
  EXPECT_EQ(host.out.num_params, 7);
  ASSERT_EQ(BareHost::defs.size(), 7u);
  const PF_ParamType types[] = {PF_Param_BUTTON, PF_Param_GROUP_START, PF_Param_SLIDER,
                                PF_Param_SLIDER, PF_Param_GROUP_END,   PF_Param_SLIDER};
  // types leaves out the layer, so definition i is compared with entry i - 1.
  for (int i = 1; i < 7; ++i) EXPECT_EQ(BareHost::defs[i].param_type, types[i - 1]) << i;
  EXPECT_EQ(BareHost::defs[5].uu_id, 19);
}

TEST(AdobeBinding, EveryNameIsCutToThirtyOneCharacters) {
  TreeProduct::tree = root::Params{root::ParamValue{kLong, 0, 10, 0, 1}, root::ParamPopup{kLong, "One|Two", 2, 0, 2},
                                   root::ParamButton{kLong, kLong, 3}};
  auto a = adapter();
  BareHost host;
  ASSERT_EQ(a->initParams(&host.in, &host.out), PF_Err_NONE);
  // 31 characters and the terminator fill the 32 bytes of a name.
  const std::string cut(kLong.substr(0, 31));
  // The layer and the adapter's button come first, so id 1 sits at index 2, and in general an id
  // here sits at id + 1.
  EXPECT_EQ(nameOf(BareHost::defs[2]), cut);
  EXPECT_EQ(nameOf(BareHost::defs[3]), cut);
  EXPECT_EQ(std::string(BareHost::defs[4].u.button_d.u_name), cut);

  const std::string longer = std::string(kLong) + " and then some more";
  auto list = host.list();
  // Renames through the UI and straight into the parameter array, buttons too.
  for (bool throughUI : {true, false}) {
    for (int id : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "UI " << throughUI << " id " << id);
      // Fills the whole array with letters, so that a missing terminator shows instead of being
      // hidden by old zeros.
      std::memset(BareHost::defs[id + 1].name, 'x', sizeof BareHost::defs[id + 1].name);
      EXPECT_TRUE(a->updateParamText(throughUI, &host.in, list.data(), id, longer));
      const PF_ParamDef& d = BareHost::defs[id + 1];
      if (id == 3 && throughUI) {
        EXPECT_EQ(BareHost::texts.back(), longer.substr(0, 31));
      } else {
        EXPECT_EQ(d.name[31], '\0');
        EXPECT_EQ(nameOf(d), longer.substr(0, 31));
      }
    }
  }
}

TEST(AdobeBinding, FixedPointValuesReadTheSameInEveryForm) {
  struct Case {
    std::int32_t min, max;
    float scale;
    PF_Fixed host;
    int raw;
  };
  // PF_Fixed counts in 1/65536. The last value is -203162 / 65536, about -3.1000061; times 10 it
  // is about -31.00006, which truncates to -31, where rounding down would give -32.
  const Case cases[] = {
      {-1, 1, 1.0f, 32768, 50},                        // 0.5 in a range inside -9..9: percent
      {0, 200, 1.0f, 12 * 65536 + 32768, 12},          // 12.5 with scale 1
      {0, 30000, 1.0f, 20000 * 65536 + 65535, 20000},  // just below 20001: single precision would round up
      {-100, 100, 10.0f, -(3 * 65536 + 6554), -31},    // -3.1 with scale 10, truncated towards zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    TreeProduct::tree =
        root::Params{root::ParamValue{"F", c.min, c.max, 0, 7, root::kParamFloat, false, true, c.scale}};
    auto a = adapter();
    BareHost host;
    ASSERT_EQ(a->initParams(&host.in, &host.out), PF_Err_NONE);
    // Set after initParams, which adds the definition with its default.
    BareHost::defs[2].u.fd.value = c.host;
    auto list = host.list();
    auto fromArray = a->readParams(&host.in, list.data());
    auto fromCheckout = a->readParams(&host.in);
    ASSERT_TRUE(fromArray && fromCheckout);
    EXPECT_EQ(static_cast<Record*>(fromArray->values)->raw.at(7), c.raw);
    EXPECT_EQ(static_cast<Record*>(fromCheckout->values)->raw.at(7), c.raw);
  }
}

TEST(AdobeBinding, PopupsAndSlidersWriteHostUnits) {
  TreeProduct::tree =
      root::Params{root::ParamPopup{"P", "A|B|C", 3, 0, 1}, root::ParamValue{"F", 0, 100, 0, 2, root::kParamFloat}};
  auto a = adapter();
  BareHost host;
  ASSERT_EQ(a->initParams(&host.in, &host.out), PF_Err_NONE);
  auto list = host.list();
  // Item 2, counted from 0, becomes 3 for the host, and 5.0 becomes 5 * 65536 = 327680. With false
  // the values go straight into the array and are marked as changed, so the host's update callback
  // is not called.
  EXPECT_TRUE(a->updateParamValues(false, &host.in, list.data(), {{1, 2}, {2, root::float_t{5.0f, 1.0f}}}));
  EXPECT_EQ(BareHost::defs[2].u.pd.value, 3);
  EXPECT_EQ(BareHost::defs[3].u.fd.value, 5 * 65536);
  EXPECT_EQ(BareHost::defs[2].change_flags, PF_ChangeFlag_CHANGED_VALUE);
  EXPECT_EQ(BareHost::updates, 0);
  auto values = a->readParams(&host.in, list.data());
  ASSERT_TRUE(values);
  EXPECT_EQ(static_cast<Record*>(values->values)->raw.at(1), 2);
}

// Pop-ups come 1-based from the parameter array and the checkout, and
// 0-based from Premiere's GPU getter, which is taken unchanged: the product
// gets the same 0-based item from every form.
TEST(AdobeBinding, PopupsReadTheSameInEveryFormTheGetterIncluded) {
  struct Case {
    A_long host;
    std::optional<int> raw;
  };
  // The host counts items from 1, so 0 and -4 name no item, and the product must be given no value
  // for the pop-up.
  const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {0, std::nullopt}, {-4, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    TreeProduct::tree = root::Params{root::ParamPopup{"P", "A|B|C", 3, 0, 1}, root::ParamValue{"S", 0, 100, 0, 2}};
    auto a = adapter();
    BareHost host;
    ASSERT_EQ(a->initParams(&host.in, &host.out), PF_Err_NONE);
    BareHost::defs[2].u.pd.value = c.host;
    BareHost::defs[3].u.sd.value = 40;
    auto list = host.list();
    // Reads through the array and through the checkout. The slider must still arrive as 40 when
    // the pop-up is refused.
    for (const auto& values : {a->readParams(&host.in, list.data()), a->readParams(&host.in)}) {
      ASSERT_TRUE(values);
      const auto& raw = static_cast<Record*>(values->values)->raw;
      EXPECT_EQ(raw.count(1) ? std::optional<int>(raw.at(1)) : std::nullopt, c.raw);
      EXPECT_EQ(raw.at(2), 40);
    }
  }
  // Uses the tree left by the loop above. The getter already counts from 0, so nothing is
  // subtracted, and even -1 is passed on as it is.
  for (const std::int32_t item : {0, 1, 2, -1}) {
    SCOPED_TRACE(item);
    auto a = adapter();
    const vAEX::Getter getter = [item](int index) {
      PrParam p{};
      // Index 2 is the pop-up, behind the layer and the adapter's button; any other index answers
      // 40.
      p.mInt32 = index == 2 ? item : 40;
      return p;
    };
    const auto values = a->readParams(getter);
    ASSERT_TRUE(values);
    const auto& raw = static_cast<Record*>(values->values)->raw;
    EXPECT_EQ(raw.at(1), item);
    EXPECT_EQ(raw.at(2), 40);
  }
}

}  // namespace
