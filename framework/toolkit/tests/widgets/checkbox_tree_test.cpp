// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The check-box tree: propagation of a check through the whole subtree and
// up through the ancestors, the boxes' places, and the mouse routing
// between the boxes and the tree.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../recording_dc.h"
#include "platform/appkit.h"
#include "toolkit/checkbox_tree.h"
#include "toolkit/mac_dc.h"

using namespace tktest;
namespace ak = vtplatform::appkit;

namespace {

class Tree : public CCheckboxTreeControl {
 public:
  explicit Tree(CGenericControl* parent) : CCheckboxTreeControl(parent, L"") {}
  void OnCheckChange() override { ++checkChanges; }
  void OnSelectionChange(bool) override { ++selectionChanges; }
  int checkChanges = 0, selectionChanges = 0;
};

// Video
//   Premiere Pro: Mosswick, Brevane
//   Resolve: Quenfold
// Photo
struct Fixture {
  ak::Window window{{100, 100, 300, 300}, ak::kTitled};
  TestDialog dialog;
  Tree* tree;
  CTreeItem *video, *premiere, *mosswick, *brevane, *resolve, *quenfold, *photo;
  Fixture() {
    ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
    dialog.SetWindowHandle(&window);
    tree = static_cast<Tree*>(dialog.AddElementSafe(new Tree(&dialog)));
    CDRect r(0, 0, 200, 250);  // ten lines of 20
    tree->SetRect(&r);
    video = tree->GetRoot()->Add(L"Video", nullptr);
    premiere = video->Add(L"Premiere Pro", nullptr);
    mosswick = premiere->Add(L"Mosswick", nullptr);
    brevane = premiere->Add(L"Brevane", nullptr);
    resolve = video->Add(L"Resolve", nullptr);
    quenfold = resolve->Add(L"Quenfold", nullptr);
    photo = tree->GetRoot()->Add(L"Photo", nullptr);
  }
  void expandAll() {
    for (CTreeItem* i : {video, premiere, resolve}) i->SetExpanded(true);
  }
  CTreeFilterCheckbox* boxOf(CTreeItem* item) {
    tree->GetExpanded();
    for (CTreeFilterCheckbox* b : tree->GetCheckboxes())
      if (b->GetItem() == item) return b;
    return nullptr;
  }
  // A press and release in the middle of the item's box.
  void clickBox(CTreeItem* item) {
    CTreeFilterCheckbox* box = boxOf(item);
    ASSERT_NE(box, nullptr);
    CDRect r = *box->GetRect();
    CDPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    tree->OnMouseDown(&p);
    tree->OnMouseUp(&p);
  }
  std::vector<CTreeItem*> checked(bool leavesOnly) {
    std::vector<CTreeItem*> out;
    tree->GetRoot()->FindChecked(out, leavesOnly);
    return out;
  }
  std::vector<int> states() {
    std::vector<int> out;
    for (CTreeItem* i : {video, premiere, mosswick, brevane, resolve, quenfold, photo}) out.push_back(i->checkState);
    return out;
  }
};

}  // namespace

TEST(ToolkitCheckboxTree, CheckingAnItemChecksItsWholeSubtreeAndTheCheckedLeavesAreTheChosenProducts) {
  Fixture f;
  f.expandAll();
  f.clickBox(f.video);
  EXPECT_EQ(f.states(), (std::vector<int>{1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(f.checked(true), (std::vector<CTreeItem*>{f.mosswick, f.brevane, f.quenfold}));
  f.clickBox(f.video);  // and unchecking clears it all again
  EXPECT_EQ(f.states(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(f.checked(false).empty());
  EXPECT_EQ(f.tree->checkChanges, 2);
}

TEST(ToolkitCheckboxTree, AncestorsFollowTheirChildren) {
  const struct {
    const char* name;
    std::vector<int> before;  // video, premiere, mosswick, brevane, resolve, quenfold, photo
    int click;                // index of the item clicked
    std::vector<int> after;
  } table[] = {
      {"one leaf makes its parents mixed", {0, 0, 0, 0, 0, 0, 0}, 2, {-1, -1, 1, 0, 0, 0, 0}},
      {"the last leaf completes its parents", {-1, -1, 1, 0, 1, 1, 0}, 3, {1, 1, 1, 1, 1, 1, 0}},
      {"unchecking the only checked child clears the group", {-1, -1, 1, 0, 0, 0, 0}, 2, {0, 0, 0, 0, 0, 0, 0}},
      {"a mixed group clicked becomes checked with all below", {-1, -1, 1, 0, 0, 0, 0}, 1, {-1, 1, 1, 1, 0, 0, 0}},
      {"a top-level item changes nothing above it", {0, 0, 0, 0, 0, 0, 0}, 6, {0, 0, 0, 0, 0, 0, 1}},
  };
  for (auto const& c : table) {
    Fixture f;
    f.expandAll();
    CTreeItem* items[] = {f.video, f.premiere, f.mosswick, f.brevane, f.resolve, f.quenfold, f.photo};
    for (int i = 0; i < 7; ++i) items[i]->checkState = c.before[i];
    f.clickBox(items[c.click]);
    EXPECT_EQ(f.states(), c.after) << c.name;
  }
  // A mixed child makes its parent mixed whatever its siblings are.
  Fixture f;
  f.premiere->checkState = -1;
  f.resolve->checkState = -1;
  EXPECT_EQ(CCheckboxTreeControl::CombinedState(f.video), -1);
  f.resolve->checkState = 1;
  f.premiere->checkState = 1;
  EXPECT_EQ(CCheckboxTreeControl::CombinedState(f.video), 1);
}

TEST(ToolkitCheckboxTree, BoxesSitAfterTheExpanderAndFollowTheVisibleLines) {
  Fixture f;
  EXPECT_EQ(f.tree->GetCheckboxes().size(), 0u);
  f.tree->GetExpanded();
  ASSERT_EQ(f.tree->GetCheckboxes().size(), 2u);  // Video, Photo
  f.expandAll();
  f.tree->GetExpanded();
  ASSERT_EQ(f.tree->GetCheckboxes().size(), 7u);
  // Depth × 20 + 20 from the left, centred in the 20-high line (16 high).
  EXPECT_EQ(rectText(*f.boxOf(f.video)->GetRect()), "2,20,18,36");
  EXPECT_EQ(rectText(*f.boxOf(f.brevane)->GetRect()), "62,60,78,76");
  EXPECT_EQ(f.tree->GetExpanded()[0].xOffset, 20);

  f.clickBox(f.mosswick);
  f.premiere->SetExpanded(false);  // collapsing drops its lines' boxes
  EXPECT_EQ(f.boxOf(f.mosswick), nullptr);
  EXPECT_EQ(f.tree->GetCheckboxes().size(), 5u);
  f.premiere->SetExpanded(true);  // new boxes on the same items, same states
  ASSERT_NE(f.boxOf(f.mosswick), nullptr);
  EXPECT_TRUE(f.boxOf(f.mosswick)->IsChecked());
  EXPECT_FALSE(f.boxOf(f.premiere)->IsChecked());  // mixed shows unchecked
  EXPECT_EQ(f.boxOf(f.premiere)->GetInt(), -1);
}

TEST(ToolkitCheckboxTree, APressOnABoxNeverSelectsAReleaseElsewhereSelects) {
  Fixture f;
  f.expandAll();
  f.clickBox(f.resolve);
  EXPECT_EQ(f.resolve->checkState, 1);
  EXPECT_EQ(f.tree->GetSelection(), nullptr);
  EXPECT_EQ(f.tree->selectionChanges, 0);
  CDPoint onText(150, 4 * 20 + 10);  // Resolve's text
  f.tree->OnMouseUp(&onText);
  EXPECT_EQ(f.tree->GetSelection(), f.resolve);
  EXPECT_EQ(f.resolve->checkState, 1);  // the text does not toggle
}

TEST(ToolkitCheckboxTree, ScrolledBoxesAreHitWhereTheyAreDrawn) {
  Fixture f;
  CDRect small(0, 0, 40, 250);  // two lines show
  f.tree->SetRect(&small);
  f.expandAll();
  f.tree->CalcFullSize();
  f.tree->SetPos(0, 60);  // Brevane is the first line shown
  CDPoint p(68, 10);
  f.tree->OnMouseDown(&p);
  f.tree->OnMouseUp(&p);
  EXPECT_EQ(f.brevane->checkState, 1);
  EXPECT_EQ(f.premiere->checkState, -1);
  EXPECT_EQ(rectText(*f.boxOf(f.brevane)->GetRect()), "2,60,18,76");
  EXPECT_EQ(f.mosswick->checkState, 0);  // the line above, scrolled away
}
