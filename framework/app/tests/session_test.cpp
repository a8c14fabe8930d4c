// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/session.h"

#include <gtest/gtest.h>

#include "app/application_links.h"
#include "app/presets.h"

namespace {

using VT_NS::CHistory;
using VT_NS::CHistoryEntry;
using VT_NS::CHistoryValueData;
using VT_NS::CPreset;
using VT_NS::CSession;
using VT_NS::CValue;
using VT_NS::CValueData;
using VT_NS::CValueDataList;

// Milliseconds that the history's clock reports. The tests move it by hand, so the merge window is
// met to the millisecond without sleeping.
int64_t gNow = 0;

// Stands in for the application object: a session, presets, maybe a
// function object that takes presets.
struct FakeApp {
  CSession session;
  std::vector<CPreset> presets;
  bool hasFunction = false;
  CPreset* applied = nullptr;
};

// Undoes the cast made by appPtr(). The pointer is really a FakeApp, so code under test may reach
// it only through the links installed in SetUp.
FakeApp* fake(VT_NS::CApplication* app) { return reinterpret_cast<FakeApp*>(app); }

// SetUp points the process-wide links and clock at this fixture, then gives the session values 1
// and 2, both at 10. Tests add entries with step(), move through them with the history calls and
// read the effect back with current().
class Session : public testing::Test {
protected:
  void SetUp() override {
    CHistory::SetClock([] { return gNow; });
    gNow = 1'700'000'000'000;
    auto& links = VT_NS::ApplicationLinks();
    links.getSession = [](VT_NS::CApplication* a) { return &fake(a)->session; };
    links.findPreset = [](VT_NS::CApplication* a, long long id) -> CPreset* {
      for (auto& p : fake(a)->presets)
        if (p.GetId() == id) return &p;
      return nullptr;
    };
    links.applyPreset = [](VT_NS::CApplication* a, CPreset* p) {
      if (!fake(a)->hasFunction) return false;
      fake(a)->applied = p;
      return true;
    };
    for (long long id : {1, 2})
      app.session.GetCurrent()->push_back(CValue(id, L"N", L"T", L"D", 0, 100, 10, 1, 100,
                                                 VT_NS::ValueFormatNumber, 0, -1, -1, L"", false));
    app.session.SetApplication(appPtr());
    history().SetApplication(appPtr());
    // Index -1 restores this snapshot, so it has to hold the same 10s as the session's values.
    history().GetInitialSnapshot().push_back(CValueData(10, 1));
    history().GetInitialSnapshot().push_back(CValueData(10, 2));
  }
  void TearDown() override {
    // Clock and links outlive the fixture. Left in place, they would go on treating the next
    // caller's application as a FakeApp.
    CHistory::SetClock(nullptr);
    VT_NS::ApplicationLinks() = {};
  }

  VT_NS::CApplication* appPtr() { return reinterpret_cast<VT_NS::CApplication*>(&app); }
  CHistory& history() { return *app.session.GetHistory(); }
  int32_t current(long long id) { return app.session.GetCurrent()->GetCurrentValueByKey(id); }

  // A step setting value 1 to v1 and value 2 to v2, after `gap` ms.
  void step(int64_t gap, int32_t v1, int32_t v2) {
    gNow += gap;
    CHistoryEntry e;
    // Only value 1 is listed as changed, while the snapshot carries both. What a restore does to
    // value 2 therefore comes from the snapshot.
    e.m_changes.push_back(CHistoryValueData(CValueData(v1, 1)));
    e.m_snapshot.push_back(CValueData(v1, 1));
    e.m_snapshot.push_back(CValueData(v2, 2));
    history().AddToHistory(&e);
  }

  FakeApp app;
};

TEST_F(Session, EntriesWithinTheWindowMerge) {
  // The window includes its limit: a gap of 500 ms still merges into one entry, 501 ms starts a
  // second.
  struct Row {
    int64_t gap;
    size_t entries;
  } rows[] = {{500, 1}, {501, 2}, {0, 1}};
  for (auto const& row : rows) {
    SCOPED_TRACE(row.gap);
    history().ClearHistory(-1);
    step(0, 20, 10);
    step(row.gap, 30, 40);
    EXPECT_EQ(history().GetEntries().size(), row.entries);
    auto const& last = history().GetEntries().back();
    EXPECT_EQ(last.m_snapshot.GetCurrentValueByKey(2), 40);
    ASSERT_EQ(last.m_changes.size(), 1u) << "a merged change updates the held one";
    EXPECT_EQ(last.m_changes[0].GetInt(), 30);
    // A merged entry takes the time of the later step, so the window is counted afresh from there.
    EXPECT_EQ(last.m_time, gNow);
  }
}

TEST_F(Session, UndoRedoAndTheRedoTail) {
  // Gaps of 1000 ms keep the steps apart: entries 0, 1 and 2 hold 20, 30 and 40 for value 1, and
  // index 2 is current.
  step(0, 20, 10);
  step(1000, 30, 10);
  step(1000, 40, 50);
  EXPECT_TRUE(history().CanUndo());
  EXPECT_FALSE(history().CanRedo());

  // Two back from index 2 is entry 0, which holds 20; one forward is entry 1, which holds 30.
  EXPECT_TRUE(history().UndoHistory(2));
  EXPECT_EQ(current(1), 20);
  EXPECT_TRUE(history().CanRedo());
  EXPECT_TRUE(history().RedoHistory(1));
  EXPECT_EQ(current(1), 30);

  // With three entries the valid targets are -1 to 2, less the current one. A refused move must
  // leave both index and values as they were.
  struct Row {
    const char* name;
    int index;
  } refused[] = {{"current index", 1}, {"past the end", 3}, {"below -1", -2}};
  for (auto const& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(history().DoHistory(row.index));
    EXPECT_EQ(history().GetCurrentIndex(), 1);
    EXPECT_EQ(current(1), 30);
  }

  EXPECT_TRUE(history().DoHistory(-1));
  EXPECT_EQ(current(1), 10);
  EXPECT_EQ(current(2), 10);
  EXPECT_FALSE(history().CanUndo());

  // With entry 0 current, the next step discards entries 1 and 2 and becomes the new entry 1.
  EXPECT_TRUE(history().DoHistory(0));
  step(1000, 60, 60);  // after undos, the newer entries go first
  ASSERT_EQ(history().GetEntries().size(), 2u);
  EXPECT_EQ(history().GetCurrentIndex(), 1);
  EXPECT_EQ(history().GetEntries()[1].m_snapshot.GetCurrentValueByKey(1), 60);

  EXPECT_EQ(history().ClearHistory(1), 0) << "the current index moved";
  EXPECT_EQ(history().GetCurrentIndex(), 0);
  history().ClearHistory(-1);
  EXPECT_TRUE(history().GetEntries().empty());
  EXPECT_EQ(history().GetCurrentIndex(), -1);
  EXPECT_FALSE(history().CanUndo());
  EXPECT_FALSE(history().CanRedo());
}

TEST_F(Session, AppliedValueSurvivesUndo) {
  step(0, 20, 20);
  step(1000, 30, 30);
  // Once value 2 is applied, the initial snapshot holds 77 for it too, so going back to -1 resets
  // value 1 alone.
  app.session.GetCurrent()->SetCurrentValueByKey(2, 77);
  history().ApplyValueToHistory(2);
  history().ApplyValueToHistory(99);  // no such value: nothing
  EXPECT_TRUE(history().DoHistory(-1));
  EXPECT_EQ(current(1), 10);
  EXPECT_EQ(current(2), 77);
  EXPECT_EQ(history().GetInitialSnapshot().size(), 2u);
}

TEST_F(Session, NoApplicationNoRestore) {
  step(0, 20, 20);
  step(1000, 30, 30);
  // Works on a copy, so that taking away the application leaves the session's own history bound.
  CHistory detached = history();
  detached.SetApplication(nullptr);
  EXPECT_FALSE(detached.DoHistory(-1));
  EXPECT_EQ(detached.GetCurrentIndex(), 1);
}

TEST_F(Session, SettersCopy) {
  CSession other;
  CValueDataList initial;
  initial.SetId(9);
  initial.push_back(CValueData(3, 1));
  other.SetInitial(initial);
  EXPECT_EQ(other.GetInitial()->GetId(), 9);
  EXPECT_EQ(other.GetInitial()->size(), 1u);

  CValueData def(4, 8);
  def.SetCurrentMapKey(2);
  other.SetDefault(def);
  EXPECT_EQ(other.GetDefault()->GetId(), 8);
  EXPECT_EQ(other.GetDefault()->GetCurrentMapKey(), 2);

  step(0, 20, 20);
  other.SetHistory(history());
  EXPECT_EQ(other.GetHistory()->GetEntries().size(), 1u);
  EXPECT_EQ(other.GetHistory()->GetApplication(), appPtr());
  other = app.session;
  EXPECT_EQ(other.GetCurrent()->size(), 2u);

  VT_NS::CPreview preview;
  EXPECT_GE(preview.GetId(), 0);
  EXPECT_LE(preview.GetId(), 32767);
}

TEST_F(Session, SelectPreset) {
  CPreset preset;
  preset.SetId(5);
  preset.push_back(CValueData(44, 2));
  app.presets.push_back(preset);

  EXPECT_FALSE(app.session.SelectPreset(6));
  EXPECT_TRUE(app.session.SelectPreset(5));
  EXPECT_EQ(current(1), 10) << "a value the preset lacks keeps its own";
  EXPECT_EQ(current(2), 44);

  // A value other than the preset's 44 shows whether the session wrote the preset itself.
  app.session.GetCurrent()->SetCurrentValueByKey(2, 1);
  app.hasFunction = true;
  EXPECT_TRUE(app.session.SelectPreset(5));
  // Comparing addresses works because the vector does not grow after the preset is added.
  EXPECT_EQ(app.applied, &app.presets[0]);
  EXPECT_EQ(current(2), 1) << "the function object applies it instead";
}

}  // namespace
