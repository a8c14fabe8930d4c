// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_product.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace tp = root::testproduct;

TEST(ParamsTest, FindSearchesDepthFirstAndGroupsMatchFirst) {
  // One tree serves all the rows, so the lookups run against the same nested structure: Temporal
  // lies inside Inner, which lies inside Options, and Reset follows the whole Options group.
  const auto tree = tp::Product().allParams();
  struct Row {
    int id;
    std::size_t kind;  // variant index, or npos for "not found"
  };
  // Finding Reset proves that the search leaves a group's children again and goes on with the
  // group's later siblings. Id 99 belongs to no parameter.
  for (const Row& row : {Row{tp::kAmount, 0}, Row{tp::kGroup, 1}, Row{tp::kInner, 1}, Row{tp::kTemporal, 0},
                         Row{tp::kView, 3}, Row{tp::kReset, 2}, Row{99, std::string::npos}}) {
    SCOPED_TRACE(row.id);
    const auto* found = tree.find(row.id);
    if (row.kind == std::string::npos) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    // The assertion ends the test on null, because the next lines dereference the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->index(), row.kind);
    EXPECT_EQ(root::paramId(*found), row.id);
  }
}

TEST(ParamsTest, ChoicesSplitAtEveryBar) {
  struct Row {
    const char* text;
    std::vector<std::string> choices;
  };
  // A text with n bars gives n + 1 choices, empty ones included: "a||b" has two bars and gives
  // "a", "" and "b". The empty text is the exception and gives no choice at all.
  for (const Row& row : {Row{"", {}}, Row{"|", {"", ""}}, Row{"a|", {"a", ""}}, Row{"a||b", {"a", "", "b"}},
                         Row{"None|Split View|Side-by-Side", {"None", "Split View", "Side-by-Side"}}}) {
    SCOPED_TRACE(row.text);
    root::ParamPopup popup;
    popup.choiceText = row.text;
    EXPECT_EQ(popup.choices(), row.choices);
  }
}

TEST(ParamsTest, ResetWritesDefaultsAndRefreshesFlags) {
  tp::Product product;
  tp::Values values;
  values.invert = true;  // Mix is disabled while Invert is on, until Invert is reset
  // Defaults are written through the pointer, while the refreshed flags exist only in the returned
  // tree. The lookups below therefore use that tree and not a new allParams().
  const auto tree = product._resetValues(&values, product.allParams());
  EXPECT_EQ(values.amount, 50);
  EXPECT_EQ(values.gain, 1);
  EXPECT_EQ(values.mix, 100);
  EXPECT_FALSE(values.invert);
  EXPECT_EQ(values.temporal, 0);
  // Mix's flag is computed right after its own default, while Invert still
  // holds its previous value.
  EXPECT_FALSE(std::get<root::ParamValue>(*tree.find(tp::kMix)).enabled);
  EXPECT_TRUE(std::get<root::ParamValue>(*tree.find(tp::kTemporal)).enabled);
  EXPECT_FALSE(std::get<root::ParamGroup>(*tree.find(tp::kInner)).hidden);
}

TEST(ParamsTest, ReadMapsOnlyGivenIdsAtEveryDepth) {
  tp::Product product;
  auto data = product.createParams();
  auto& values = *static_cast<tp::Values*>(data->values);
  // An empty map is a successful read that changes nothing, so Amount still has the default that
  // createParams wrote.
  ASSERT_TRUE(product._readParams(&values, {}, product.allParams()));
  EXPECT_EQ(values.amount, 50);
  // Amount is at the top level, View one group deep and Temporal two. Reset is a button with no
  // field behind it, so _mapParam ignores its entry.
  const std::map<int, int> raw{{tp::kAmount, 7}, {tp::kTemporal, 3}, {tp::kView, 2}, {tp::kReset, 1}};
  const auto adjusted = product._adjustRawValues(raw, product.allParams());
  EXPECT_EQ(adjusted, raw);
  ASSERT_TRUE(product._readParams(&values, adjusted, product.allParams()));
  EXPECT_EQ(values.amount, 7);
  EXPECT_EQ(values.temporal, 3);
  EXPECT_EQ(values.view, 2);
  // Mix was not in the map and keeps its default.
  EXPECT_EQ(values.mix, 100);
  EXPECT_EQ(product.temporalSize(&values), 3);
}

TEST(ParamsTest, DefaultHandleParamCallsApplyOnceWithAnEmptyMap) {
  tp::Product product;
  // An empty callback is reported as false and not called.
  EXPECT_FALSE(product.handleParam(0, nullptr, {}));
  int calls = 0;
  EXPECT_TRUE(product.handleParam(0, nullptr, [&](const root::ParamValueMap& m) {
    ++calls;
    EXPECT_TRUE(m.empty());
  }));
  EXPECT_EQ(calls, 1);
  root::ParamValueMap set;
  // Reset is the one id that Product answers itself; other ids go to the base class, which passes
  // the empty map checked above.
  EXPECT_TRUE(product.handleParam(tp::kReset, nullptr, [&](const root::ParamValueMap& m) { set = m; }));
  EXPECT_EQ(set, (root::ParamValueMap{{tp::kAmount, 50}, {tp::kGain, root::float_t{1.0f, 1.0f}}}));
}

// The global data is process-wide; each test leaves none behind.
class GlobalTest : public testing::Test {
 protected:
  void SetUp() override { root::vBase::resetGlobal({}); }
  void TearDown() override { root::vBase::resetGlobal({}); }
};

TEST_F(GlobalTest, CreatedOnceAndAnewAfterReset) {
  // The counters are static and keep growing from test to test, so only differences are compared.
  const int starts = tp::Global::startups;
  EXPECT_TRUE(root::vBase::createGlobal<tp::Global>("first"));
  EXPECT_FALSE(root::vBase::createGlobal<tp::Global>("second"));
  EXPECT_EQ(tp::Global::startups - starts, 1);
  {
    // The inner scope releases the lock before resetGlobal is called below. Reset waits for
    // holders of the global data, so holding the lock on this same thread would block it forever.
    auto [lock, global] = root::vBase::global<tp::Global>();
    ASSERT_TRUE(global);
    EXPECT_EQ(global->name, "first");
    EXPECT_FALSE((root::vBase::global<root::testproduct::Context>().second)) << "not a manager of that type";
  }
  const int downs = tp::Global::shutdowns;
  bool reset = false;
  root::vBase::resetGlobal([&] { reset = true; });
  EXPECT_TRUE(reset);
  EXPECT_EQ(tp::Global::shutdowns - downs, 1);
  EXPECT_FALSE(root::vBase::global<tp::Global>().second);
  EXPECT_TRUE(root::vBase::createGlobal<tp::Global>("again"));
}

TEST_F(GlobalTest, ConcurrentFirstCreationsMakeOneManager) {
  const int starts = tp::Global::startups;
  std::atomic<int> created{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The threads spin until the flag is set, so that all eight reach createGlobal at nearly the
    // same moment rather than one after the other as they are started.
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (root::vBase::createGlobal<tp::Global>("racer")) ++created;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(tp::Global::startups - starts, 1);
}

TEST_F(GlobalTest, ResetWaitsForTheRenderHoldingTheGlobalData) {
  ASSERT_TRUE(root::vBase::createGlobal<tp::Global>("render"));
  std::atomic<bool> reset{false};
  std::thread resetter;
  {
    auto held = root::vBase::global<tp::Global>();
    // This is checked before the thread starts, because leaving the test with a joinable
    // std::thread would terminate the process.
    ASSERT_TRUE(held.second);
    resetter = std::thread([&] { root::vBase::resetGlobal([&] { reset = true; }); });
    // The pause gives the other thread time to reach the reset. A slow start can't make the check
    // below fail, since the lock is still held then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(reset) << "reset ran while a render held the global data";
    EXPECT_TRUE(held.second->name == "render");
  }
  // Joining has to come after the scope that holds the lock; inside it, both threads would wait
  // for each other.
  resetter.join();
  EXPECT_TRUE(reset);
  EXPECT_FALSE(root::vBase::global<tp::Global>().second);
}

}  // namespace
