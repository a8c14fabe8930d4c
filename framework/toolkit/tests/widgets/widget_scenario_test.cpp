// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// A tree and a numeric field in a modal dialog, driven by the scripted
// user through the bridge: clicks, keys, the wheel and typed digits.

#include <gtest/gtest.h>

#include "../dialog_scenario.h"
#include "toolkit/mac_dc.h"
#include "toolkit/tree.h"
#include "toolkit/value_edit_box.h"

using namespace tktest;

namespace {

// A scripted user drives a tree and a number box through a modal run, and the test then compares
// the logged tree callbacks and the final widget state with what the script should leave behind.
// LoggedTree turns its callbacks into log lines, while EditHost passes focus, keys, mouse and
// painting on to the edit box it owns. The script is written before DoModal, and WidgetDialog's
// control pointers stay null until DeclareDialog has run.
class LoggedTree : public CTreeControl {
 public:
  LoggedTree(CGenericControl* parent, ScenarioLog* log) : CTreeControl(parent, L"", true, false), m_log(log) {}
  void OnSelectionChange(bool final) override {
    CTreeItem* s = GetSelection();
    // Copying wide characters one by one into a narrow string keeps ASCII names such as Beta
    // intact, but would alter others. No selection logs as "none".
    m_log->add("select " + (s ? std::string(s->text.begin(), s->text.end()) : std::string("none")) +
               (final ? " final" : ""));
  }
  void OnExpand() override { m_log->add("expand"); }

 private:
  ScenarioLog* m_log;
};

class EditHost : public CGenericControl {
 public:
  EditHost(CGenericControl* parent, CValueHolder* holder) : CGenericControl(parent, L""), box(this, holder) {}
  bool CanHaveFocus() override { return true; }
  bool HasMouseEvents() override { return true; }
  bool OnKeyDown(int key, int) override {
    const bool handled = box.OnKeyDown(key);
    RedrawControl(true, false);
    return handled;
  }
  void OnMouseDown(CDPoint* p) override { box.OnMouseDown(p); }
  void OnDraw(ControlDraw* dc) override { box.OnDraw(dynamic_cast<MacControlDC*>(dc)); }
  CValueEditBox box;
};

class WidgetDialog : public CGenericDialog {
 public:
  explicit WidgetDialog(ScenarioLog* log) : CGenericDialog(nullptr), m_log(log) {}
  void DeclareDialog() override {
    tree = static_cast<LoggedTree*>(AddElementSafe(new LoggedTree(this, m_log)));
    CDRect tr(10, 10, 70, 210);  // three lines of 20 show
    tree->SetRect(&tr);
    alpha = tree->GetRoot()->Add(L"Alpha", nullptr);
    alpha->Add(L"One", nullptr);
    alpha->Add(L"Two", nullptr);
    for (const wchar_t* name : {L"Beta", L"Gamma", L"Delta"}) tree->GetRoot()->Add(name, nullptr);
    edit = static_cast<EditHost*>(AddElementSafe(new EditHost(this, &holder)));
    CDRect er(100, 10, 122, 100), inside(0, 0, 22, 90);
    edit->SetRect(&er);
    edit->box.SetRect(&inside);
    Size(300, 200, true);
  }
  // Runs from 0 to 500 and starts at 4. It stands before holder because holder is built from its
  // address, and the edit box in turn from holder's.
  CValue value{1, L"v", L"v", L"v", 0, 500, 4, 1, 100, ValueFormat(0), 0, -1, -1, L"", false};
  CValueHolder holder{&value, ValueFormat(-1)};
  LoggedTree* tree = nullptr;
  CTreeItem* alpha = nullptr;
  EditHost* edit = nullptr;

 private:
  ScenarioLog* m_log;
};

}  // namespace

TEST_F(DialogScenario, TreeAndNumericFieldThroughTheScriptedUser) {
  WidgetDialog dialog(&log);
  // Alpha is still collapsed, so y 35, 25 below the tree's top, falls in the second line.
  clickAt({110, 35});            // Beta's line
  key(ak::keys::kDown);          // Gamma
  clickAt({15, 15});             // Alpha's expander
  key(ak::keys::kHome);
  key(ak::keys::kRight);         // already expanded: expands again
  user().scrollWheel({110, 40}, 0, -1);  // 16 down
  clickAt({50, 111});            // the field takes the focus and the keys
  key(ak::keys::kEnd);
  key(26, U"7");                 // 47
  key(26, U"7");                 // 477
  key(26, U"7");                 // 4777 is above 500: refused
  user().wait(std::chrono::milliseconds(500));
  user().closeBox();
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Widgets", false));
  // The click's selection is final, those made by keys are not. The wheel and the digits leave no
  // line.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 select Beta final", "0 select Gamma", "0 expand",
                                                 "0 select Alpha", "0 expand"}));
  EXPECT_TRUE(dialog.alpha->IsExpanded());
  EXPECT_EQ(dialog.tree->GetPos().y, 16);
  EXPECT_EQ(dialog.value.GetInt(), 477);
  EXPECT_EQ(dialog.edit->box.GetCaret(), 3);
}
