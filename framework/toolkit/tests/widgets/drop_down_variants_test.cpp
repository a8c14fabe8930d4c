// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The edit drop-down filtering its list as the scripted user types, its
// entry operations, and the spin and tab drop-downs: button layout, steps
// that repeat while held, and a tab list that selects tabs.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../dialog_scenario.h"
#include "../recording_dc.h"
#include "toolkit/drop_down_variants.h"
#include "toolkit/param_group.h"
#include "toolkit/tab_bar.h"

using namespace tktest;
using namespace std::chrono_literals;

namespace {

std::string narrow(std::wstring const& w) { return std::string(w.begin(), w.end()); }

std::string entries(CEditDropDown& d) {
  std::string out;
  for (int i = 0; i < d.GetNumberOfEntries(); ++i) out += (i ? "," : "") + narrow(d.GetEntry(i));
  return out;
}

// Logs the drop-down's state ("text|open|entries|selection") every 10 ms
// when it changed.
class Sampler : public vt::util::CTimer {
 public:
  Sampler(CEditDropDown* drop, ScenarioLog* log) : m_drop(drop), m_log(log) {}
  void OnTimer() override {
    CTreeItem* s = m_drop->GetList()->GetSelection();
    const std::string state = narrow(m_drop->GetText()) + "|" + (m_drop->IsDropDownClosed() ? "closed" : "open") +
                              "|" + entries(*m_drop) + "|" + (s ? narrow(s->text) : "-");
    if (state != m_last) m_log->add(state);
    m_last = state;
    m_drop->ReadControl();
  }

 private:
  CEditDropDown* m_drop;
  ScenarioLog* m_log;
  std::string m_last;
};

class EditDialog : public CGenericDialog {
 public:
  EditDialog(ScenarioLog* log, ak::ScriptedUser* user) : CGenericDialog(nullptr), m_log(log), m_user(user) {}
  void DeclareDialog() override {
    drop = static_cast<CEditDropDown*>(AddElementSafe(new CEditDropDown(this, L"")));
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    drop->SetBuffer(buffer, static_cast<int>(sizeof buffer));
    CDRect r(40, 20, 62, 220);
    drop->SetRect(&r);
    Size(300, 200, true);
  }
  void OnShowDialog() override {
    for (const wchar_t* e : {L"apple", L"Apricot", L"banana"}) drop->AddEntry(e);
    sampler = std::make_unique<Sampler>(drop, m_log);
    sampler->StartTimer(10);
    CDRect const& t = *drop->GetTextBox()->GetRect();
    ak::ScriptedUser& u = *m_user;
    auto key = [&](std::uint16_t code, std::u32string chars = {}) {
      u.keyDown(code, chars).keyUp(code, chars).wait(10ms);
    };
    u.click({(t.left + t.right) / 2.0, (t.top + t.bottom) / 2.0}).wait(10ms);
    key(0, U"a");               // apple, Apricot
    key(35, U"p");
    key(15, U"r");              // Apricot alone
    key(ak::keys::kDelete);     // "ap" again
    key(ak::keys::kDown);       // the arrows move the selection, not the text
    key(ak::keys::kDown);
    key(ak::keys::kReturn);     // takes Apricot, closes, every item back
    key(ak::keys::kDown);       // closed: opens with every item
    key(ak::keys::kEscape);
    key(7, U"x");               // typed at the caret; nothing matches: stays closed
    key(ak::keys::kEscape);     // the list is closed: the dialog's own Escape
  }

  CEditDropDown* drop = nullptr;
  std::unique_ptr<Sampler> sampler;
  wchar_t buffer[8];  // read from the field as the user types

 private:
  ScenarioLog* m_log;
  ak::ScriptedUser* m_user;
};

}  // namespace

TEST_F(DialogScenario, TheEditDropDownFiltersByPrefixAsTheUserTypes) {
  EditDialog dialog(&log, &user());
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Stocks", false));
  EXPECT_EQ(dialog.GetResult(), 2);
  dialog.sampler->StopTimer();
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "10 |closed|apple,Apricot,banana|-",
                           "20 a|open|apple,Apricot|-",
                           "30 ap|open|apple,Apricot|-",
                           "40 apr|open|Apricot|-",
                           "50 ap|open|apple,Apricot|-",
                           "60 ap|open|apple,Apricot|apple",
                           "70 ap|open|apple,Apricot|Apricot",
                           "80 Apricot|closed|apple,Apricot,banana|-",
                           "90 Apricot|open|apple,Apricot,banana|-",
                           "100 Apricot|closed|apple,Apricot,banana|-",
                           "110 Apxricot|closed|apple,Apricot,banana|-",
                       }));
  // The buffer's bytes less one: six characters and the end, nothing after.
  EXPECT_STREQ(dialog.buffer, L"Apxric");
  EXPECT_EQ(dialog.buffer[7], L'#');
}

TEST_F(DialogScenario, EditDropDownEntriesSortAndReadIntoTheBuffer) {
  TestDialog dialog;
  auto* drop = static_cast<CEditDropDown*>(dialog.AddElementSafe(new CEditDropDown(&dialog, L"")));
  dialog.CreateControl(true);
  for (const wchar_t* e : {L"banana", L"Apricot", L"apple", L"Zebra"}) drop->AddEntry(e);
  drop->SortAll();
  EXPECT_EQ(entries(*drop), "Apricot,Zebra,apple,banana");  // by character code
  drop->RemoveAll();
  EXPECT_EQ(drop->GetNumberOfEntries(), 0);
  EXPECT_EQ(drop->GetEntry(3), L"");

  drop->ReadControl();  // no buffer: nothing happens
  wchar_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  drop->SetBuffer(buffer, static_cast<int>(sizeof buffer));
  CDRect r(0, 0, 22, 200);
  dialog.SetWindowHandle(nullptr);
  drop->SetText(L"Velvia 50");
  drop->SetRect(&r);
  EXPECT_STREQ(drop->GetText(), L"Velvia 50");
  EXPECT_EQ(rectText(*drop->GetTextBox()->GetRect()), "1,-1,21,177");  // left of the 22-wide face button
}

TEST_F(DialogScenario, EditDropDownShowsOnlyMatchesAndClosesWhenNoneMatch) {
  TestDialog dialog;
  auto* drop = static_cast<CEditDropDown*>(dialog.AddElementSafe(new CEditDropDown(&dialog, L"")));
  ak::Window window{{100, 100, 300, 200}, ak::kTitled};
  dialog.SetWindowHandle(&window);
  dialog.CreateControl(true);
  for (const wchar_t* e : {L"apple", L"Apricot", L"banana"}) drop->AddEntry(e);
  auto field = [&](const wchar_t* text) { drop->SetText(text); };  // the text box's field
  field(L"AP");
  drop->ShowDropDown(true, true);
  EXPECT_FALSE(drop->IsDropDownClosed());
  EXPECT_EQ(entries(*drop), "apple,Apricot");
  field(L"");
  drop->ShowDropDown(true, true);
  EXPECT_EQ(entries(*drop), "apple,Apricot,banana");
  field(L"kiwi");
  drop->ShowDropDown(true, true);
  EXPECT_TRUE(drop->IsDropDownClosed());
  EXPECT_FALSE(drop->IsFiltered());
  EXPECT_EQ(entries(*drop), "apple,Apricot,banana");
  dialog.SetWindowHandle(nullptr);
}

namespace {

class CountingBar : public CTabBar {
 public:
  using CTabBar::CTabBar;
  bool SelectTab(int index) override {
    selects.push_back(index);
    return CTabBar::SelectTab(index);
  }
  std::vector<int> selects;
};

}  // namespace

TEST_F(DialogScenario, TheTabDropDownListsTabsSelectsThemAndScrollsWhileHeld) {
  TestDialog dialog;
  auto* bar = static_cast<CountingBar*>(dialog.AddElementSafe(new CountingBar(&dialog)));
  std::vector<CFilterParamGroup*> pages;
  for (const wchar_t* t : {L"Grain", L"Halation", L"Bloom"}) pages.push_back(bar->AddTab(t, nullptr, nullptr, true)->GetPage());
  auto* spin = static_cast<CTabDropDown*>(dialog.AddElementSafe(new CTabDropDown(&dialog, L"", bar)));
  CDRect wide(0, 0, 35, 600);
  bar->SetRect(&wide);
  RecordingDC dc(bar);
  bar->OnDraw(&dc);  // everything fits: nothing to scroll
  dialog.CreateControl(true);
  CTreeItem* root = spin->GetList()->GetRoot();
  ASSERT_EQ(root->GetSize(), 3);
  EXPECT_EQ(root->GetItem(1)->text, L"Halation");
  EXPECT_EQ(spin->GetList()->GetSelection(), root->GetItem(0));
  EXPECT_FALSE(spin->GetNextButton()->IsEnabled());
  EXPECT_FALSE(spin->GetPreviousButton()->IsEnabled());
  EXPECT_FALSE(spin->GetFaceButton()->IsEnabled());

  bar->selects.clear();
  spin->GetList()->SetSelection(root->GetItem(0), true, true);  // the selected tab's item
  EXPECT_TRUE(bar->selects.empty());
  spin->GetList()->SetSelection(root->GetItem(2), true, true);
  EXPECT_EQ(bar->selects, (std::vector<int>{2}));
  EXPECT_FALSE(pages[0]->IsVisible());
  EXPECT_TRUE(pages[2]->IsVisible());

  CDRect narrow(0, 0, 35, 120);
  bar->SetRect(&narrow);
  bar->OnDraw(&dc);  // the last tab ends right of the bar
  spin->Refresh();
  EXPECT_TRUE(spin->GetNextButton()->IsEnabled());
  EXPECT_FALSE(spin->GetPreviousButton()->IsEnabled());
  EXPECT_TRUE(spin->GetFaceButton()->IsEnabled());
  CDPoint p(1, 1);
  spin->GetNextButton()->OnMouseDown(&p);  // a step at the press,
  EXPECT_EQ(bar->GetScrollOffset(), 50);
  rl::RunLoop::current()->run_for(499ms);
  EXPECT_EQ(bar->GetScrollOffset(), 50);
  rl::RunLoop::current()->run_for(1ms);  // again 500 ms later,
  EXPECT_EQ(bar->GetScrollOffset(), 100);
  rl::RunLoop::current()->run_for(100ms);  // then every 100 ms
  EXPECT_EQ(bar->GetScrollOffset(), 150);
  spin->GetNextButton()->OnMouseUp(&p);
  spin->GetNextButton()->OnClicked(&p);  // a repeating button steps on its press only
  rl::RunLoop::current()->run_for(1000ms);
  EXPECT_EQ(bar->GetScrollOffset(), 150);
  spin->GetPreviousButton()->OnPress();  // cannot scroll left until drawn again
  EXPECT_EQ(bar->GetScrollOffset(), 150);
}

TEST(ToolkitSpinDropDown, ButtonsShareTheAreaLeftOfTheFaceButton) {
  TestDialog dialog;
  CTabBar bar(&dialog);
  auto* spin = static_cast<CTabDropDown*>(dialog.AddElementSafe(new CTabDropDown(&dialog, L"", &bar)));
  spin->SetHeight(22);
  CDRect r(0, 0, 22, 200);
  spin->SetRect(&r);
  EXPECT_EQ(spin->GetNextButton()->GetHeight(), 22);
  EXPECT_EQ(spin->GetNextButton()->GetHAlign(), AlignNone);
  EXPECT_EQ(rectText(*spin->GetFaceButton()->GetRect()), "0,178,22,200");
  // mid = (0 + 178) / 2; the styled buttons are one pixel wider on the right
  EXPECT_EQ(rectText(*spin->GetPreviousButton()->GetRect()), "0,0,22,90");
  EXPECT_EQ(rectText(*spin->GetNextButton()->GetRect()), "0,90,22,178");
  spin->SetStyle(0);
  spin->SetMargin(2);
  spin->SetRect(&r);
  EXPECT_EQ(spin->GetFaceButton()->GetStyle(), 0);
  EXPECT_EQ(rectText(*spin->GetPreviousButton()->GetRect()), "0,0,22,91");  // mid = (0 + 4 + 178) / 2
  EXPECT_EQ(rectText(*spin->GetNextButton()->GetRect()), "0,92,22,177");
}
