// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Parameter groups: caption heights and layout, folding by click and double
// click after 200 ms, the collapsed-groups preference bits (handed out
// without sharing, saved and reloaded with the preferences file) and
// folding the last child group.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "../recording_dc.h"
#include "app/video_application.h"
#include "platform/folders.h"
#include "platform/runloop.h"
#include "testsupport/temp_dir.h"
#include "toolkit/param_group.h"

using namespace tktest;
namespace rl = vtplatform::runloop;
using namespace std::chrono_literals;

namespace {

// A dialog with a main group and `count` expandable titled groups.
class GroupsDialog : public CGenericDialog {
 public:
  // `create` false: a derived dialog creates the controls, as itself.
  GroupsDialog(CApplication* app, int count, bool create = true) : CGenericDialog(app) {
    AddMainGroup();
    for (int i = 0; i < count; ++i) {
      CFilterParamGroup* g = AddGroup(L"Section");
      g->SetExpandable(true);
      groups.push_back(g);
    }
    if (create) CreateControl(true);
  }
  void DeclareDialog() override {}
  // The state is read during the call and stored with the group, so a test can tell whether the
  // dialog was told before or after the fold took effect.
  void OnGroupExpanded(CFilterParamGroup* group) override { expanded.push_back({group, group->IsExpanded()}); }
  std::vector<CFilterParamGroup*> groups;
  std::vector<std::pair<CFilterParamGroup*, bool>> expanded;  // what OnGroupExpanded heard
};

class ParamGroups : public testing::Test {
 protected:
  void SetUp() override {
    // The root must point at the temporary folder before the application exists, so that
    // preferences saved by a test stay inside it.
    vtplatform::folders::SetRoot(root.path());
    app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
    app->InitAllParams();
    clock = std::make_shared<rl::ManualClock>();
    // With a manual clock, time moves by what run_for is given, which lets a test stop 1 ms short
    // of the fold delay. The loop outlives the fixture, so TearDown takes the clock out again.
    rl::RunLoop::current()->set_clock(clock);
  }
  void TearDown() override {
    rl::RunLoop::current()->set_clock(nullptr);
    vtplatform::folders::ClearRoot();
  }
  // Bit n set means that the group whose preference bit is n is folded: with bit 3 folded and
  // nothing else, this returns 8.
  uint32_t collapsed() const { return app->GetPreferences().GetCollapsedGroups(); }
  void setCollapsed(int32_t bits) {
    CPreferences p = app->GetPreferences();
    p.FindValue(MakePrefId("prCg"))->SetInt(bits);
    app->SetPreferences(p);
  }

  // Declared ahead of the application, and therefore destroyed after it: members go in reverse
  // order.
  testsupport::TempDir root;
  std::unique_ptr<CVideoApplication> app;
  std::shared_ptr<rl::ManualClock> clock;
};

// Lists the bits in the order the groups were created, with -1 for a group that got none.
std::vector<int> bits(GroupsDialog const& d) {
  std::vector<int> out;
  for (CFilterParamGroup* g : d.groups) out.push_back(g->GetPreferenceBit());
  return out;
}

}  // namespace

TEST_F(ParamGroups, CaptionHeightsByStyleAndUntitledGroups) {
  TestDialog dialog(app.get());
  CFilterParamGroup group(&dialog, L"Grain");
  const struct {
    int style, height;
  } table[] = {{0, 26}, {1, 22}, {2, 26}, {3, 0}, {4, 56}, {5, 48}, {6, 56}};
  for (auto c : table) {
    // One group is restyled in place, so the caption height has to follow the current style and
    // not the one the group started with.
    group.SetBorderStyle(c.style);
    EXPECT_EQ(group.GetCaptionHeight(), c.height) << c.style;
  }
  // Style 2 alone gives 26, so the 32 below comes from the button. Dropping the border then brings
  // the height to 0 even though the button is still there.
  group.SetBorderStyle(2);
  ASSERT_NE(group.AddButton(7, 100, 101, nullptr), nullptr);
  EXPECT_EQ(group.GetCaptionHeight(), 32);  // a caption control makes it taller
  group.SetBorder(false);
  EXPECT_EQ(group.GetCaptionHeight(), 0);

  CFilterParamGroup untitled(&dialog, L"");
  EXPECT_EQ(untitled.GetCaptionGroup(), nullptr);
  EXPECT_EQ(untitled.GetCaptionHeight(), 0);
  EXPECT_EQ(untitled.AddButton(7, 100, 101, nullptr), nullptr);
  int destroyed = 0;
  // The group takes ownership even when it refuses the control: with no caption to put it in, it
  // deletes the probe and returns null. The caller must neither delete the probe nor use it
  // afterwards.
  EXPECT_EQ(untitled.AddCaptionControl(new Probe(&untitled, &destroyed)), nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(untitled.GetElementsCount(), 0);
}

TEST_F(ParamGroups, VerticalLayoutNaturalSizeAndRepeatedRects) {
  TestDialog dialog(app.get());
  auto* group = new CFilterParamGroup(&dialog, L"Halation");
  ASSERT_EQ(dialog.AddElementSafe(group), group);
  std::vector<Probe*> probes;
  for (int h : {20, 30}) {
    auto* p = static_cast<Probe*>(group->AddElementSafe(new Probe(group)));
    p->SetHeight(h);
    p->SetWidth(100);
    probes.push_back(p);
  }
  // caption 26 + 20 + 2 + 30 + bottom padding 5
  EXPECT_EQ(group->CalculateControlHeight(), 83);
  EXPECT_EQ(group->CalculateControlWidth(), 110);  // the children's 100 and the border padding each side
  {
    // CDRect takes top, left, bottom, right, so this is 83 high and 110 wide. Less the padding of
    // 5 on each side, the children are left with exactly their 100.
    CDRect natural(0, 0, 83, group->CalculateControlWidth());
    group->SetRect(&natural);  // at its natural width every child keeps its own
    for (Probe* p : probes) EXPECT_EQ(p->GetRect()->right - p->GetRect()->left, 100);
  }
  CDRect r(10, 10, 200, 210);
  // The first child starts at 10 + 26 for the caption and is inset by 5 on both sides, which
  // stretches it from 100 to 190 wide. The second starts 2 below the first one's bottom, at 58.
  // The caption group is inset by 1 at the top and bottom of its 26 and by 2 on the right.
  group->SetRect(&r);
  EXPECT_EQ(rectText(*probes[0]->GetRect()), "36,15,56,205");
  EXPECT_EQ(rectText(*probes[1]->GetRect()), "58,15,88,205");
  EXPECT_EQ(rectText(*group->GetCaptionGroup()->GetRect()), "11,10,35,208");

  // Moving the child without telling the group shows whether a layout ran: if it did, the child is
  // put back in its place.
  CDRect moved(0, 0, 10, 10);
  probes[0]->SetRect(&moved);
  group->SetRect(&r);  // same rectangle: nothing laid out
  EXPECT_EQ(rectText(*probes[0]->GetRect()), "0,0,10,10");
  // Forcing matters when a child has changed but the group's rectangle has not, since an equal
  // rectangle is otherwise skipped.
  group->SetForceRealign(true);
  group->SetRect(&r);
  EXPECT_EQ(rectText(*probes[0]->GetRect()), "36,15,56,205");
  group->SetForceRealign(false);

  // A direct call folds at once, with no delay to run through. The bottom padding goes along with
  // the children, leaving 26 of the 83.
  group->Expand(false);
  EXPECT_EQ(group->CalculateControlHeight(), 26);  // folded: the caption only
  EXPECT_FALSE(probes[0]->IsVisible());
  EXPECT_TRUE(group->GetCaptionGroup()->IsVisible());
}

TEST_F(ParamGroups, ArrowClickFoldsAfterTwoHundredMsAndASecondClickCancels) {
  GroupsDialog dialog(app.get(), 1);
  CFilterParamGroup* g = dialog.groups[0];
  CDRect r(0, 0, 100, 200);
  g->SetRect(&r);
  RecordingDC dc(g);
  g->OnEraseBackground(&dc);  // records where the arrow is
  const CDRect arrow = g->GetExpanderRect();
  ASSERT_LT(arrow.left, arrow.right);
  // The right edge is exclusive: a point whose x equals arrow.right already misses the arrow.
  CDPoint in(arrow.left, arrow.top), out(arrow.right, arrow.top);

  g->OnMouseUp(&out);
  EXPECT_FALSE(g->IsExpandPending());
  g->OnMouseUp(&in);
  EXPECT_TRUE(g->IsExpandPending());
  // The two runs pin the delay from both sides: still open at 199 ms, folded at 200.
  rl::RunLoop::current()->run_for(199ms);
  EXPECT_TRUE(g->IsExpanded());
  rl::RunLoop::current()->run_for(1ms);
  EXPECT_FALSE(g->IsExpanded());
  EXPECT_FALSE(g->IsExpandPending());
  EXPECT_EQ(collapsed(), 1u << g->GetPreferenceBit());
  ASSERT_EQ(dialog.expanded.size(), 1u);  // the dialog hears of the fold, after it
  EXPECT_EQ(dialog.expanded[0], std::make_pair(g, false));

  g->OnMouseUp(&in);
  rl::RunLoop::current()->run_for(100ms);
  // This click lands 100 ms into the wait. The 300 ms that follow outlast the first click's delay
  // and also a delay restarted by the second, so the group staying folded proves a real cancel.
  g->OnMouseUp(&in);  // cancels
  rl::RunLoop::current()->run_for(300ms);
  EXPECT_FALSE(g->IsExpanded());

  // Points are x, y: 10 falls within the caption's height and 60 lies beneath it. A double click
  // on the caption goes through the same 200 ms wait as the arrow, and unfolding clears the stored
  // bit.
  CDPoint caption(50, 10), below(50, 60);
  g->OnMouseDblClick(&below);
  EXPECT_FALSE(g->IsExpandPending());
  g->OnMouseDblClick(&caption);
  rl::RunLoop::current()->run_for(200ms);
  EXPECT_TRUE(g->IsExpanded());
  EXPECT_EQ(collapsed(), 0u);
}

TEST_F(ParamGroups, BitsAreHandedOutInOrderUpToThirtyOne) {
  GroupsDialog dialog(app.get(), 32);
  const std::vector<int> got = bits(dialog);
  for (int i = 0; i < 31; ++i) EXPECT_EQ(got[i], i);
  EXPECT_EQ(got[31], -1);  // the 32nd is not remembered
  // Shifting by -1 would be undefined, so folding a group without a bit has to leave the stored
  // value alone.
  dialog.groups[31]->Expand(false);
  EXPECT_EQ(collapsed(), 0u);
}

TEST_F(ParamGroups, LiveDialogsNeverShareABitWhateverTheOrder) {
  auto a = std::make_unique<GroupsDialog>(app.get(), 3);
  auto b = std::make_unique<GroupsDialog>(app.get(), 3);
  EXPECT_EQ(bits(*a), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(bits(*b), (std::vector<int>{3, 4, 5}));
  a.reset();  // the first closes while the second is open
  // Four groups need more than the three bits that the closed dialog gave back, so at least one
  // must come from past those still held by the second dialog.
  auto c = std::make_unique<GroupsDialog>(app.get(), 4);
  for (int bc : bits(*c))
    for (int bb : bits(*b)) EXPECT_NE(bc, bb);
  b.reset();
  c.reset();
  GroupsDialog fresh(app.get(), 2);  // nothing held: bit 0 again
  EXPECT_EQ(bits(fresh), (std::vector<int>{0, 1}));
}

// Another kind of dialog, with groups of its own.
struct OtherGroupsDialog : GroupsDialog {
  // Called from this body, CreateControl sees an OtherGroupsDialog. Called from the base
  // constructor it would see a plain GroupsDialog, and the kinds could not be told apart.
  OtherGroupsDialog(CApplication* app, int count) : GroupsDialog(app, count, false) { CreateControl(true); }
};
// Same titles and same code as OtherGroupsDialog, so the type is what sets its groups apart from
// those of the other dialogs.
struct ThirdGroupsDialog : GroupsDialog {
  ThirdGroupsDialog(CApplication* app, int count) : GroupsDialog(app, count, false) { CreateControl(true); }
};

TEST_F(ParamGroups, AReopenedDialogGetsItsBitsBackAndNoOtherGroupFoldsByThem) {
  // The parent keeps two bits in use, so the child has to be given others, and be given the same
  // ones again when it reopens.
  auto parent = std::make_unique<GroupsDialog>(app.get(), 2);
  std::vector<int> first;
  {
    OtherGroupsDialog child(app.get(), 3);
    first = bits(child);
    // The child is destroyed at the end of this block, but its fold stays in the application's
    // preferences for the next dialog of the same kind.
    child.groups[1]->Expand(false);
  }
  {
    OtherGroupsDialog again(app.get(), 3);  // reopened while its parent stays open
    EXPECT_EQ(bits(again), first);
    EXPECT_EQ(std::vector<bool>({again.groups[0]->IsExpanded(), again.groups[1]->IsExpanded(),
                                 again.groups[2]->IsExpanded()}),
              std::vector<bool>({true, false, true}));
  }
  parent.reset();  // nothing is held now
  // With no dialog open, the folded bit is free to the eye, yet it still belongs to the child's
  // second group. Handing it to a stranger would open that dialog with a folded group nobody had
  // folded.
  ThirdGroupsDialog stranger(app.get(), 6);
  for (CFilterParamGroup* g : stranger.groups) {
    EXPECT_TRUE(g->IsExpanded()) << "bit " << g->GetPreferenceBit();
    EXPECT_NE(g->GetPreferenceBit(), first[1]);
  }
  // Opened while the stranger still holds six bits, so the old bits must have been kept back from
  // it.
  OtherGroupsDialog third(app.get(), 3);
  EXPECT_EQ(bits(third), first);
  EXPECT_FALSE(third.groups[1]->IsExpanded());
}

TEST_F(ParamGroups, FoldedStateRoundTripsThroughTheSavedPreferencesFile) {
  int bit = -1;  // 3 in a fresh process; bits keep their groups while it lives
  {
    GroupsDialog dialog(app.get(), 5);
    bit = dialog.groups[3]->GetPreferenceBit();
    ASSERT_GE(bit, 0);
    dialog.groups[3]->Expand(false);
    EXPECT_EQ(collapsed(), 1u << bit);
  }
  ASSERT_TRUE(app->SavePreferences());
  // A second application under the same root has to get the folded bit from the file, since its
  // own parameters are freshly initialised.
  auto reloaded = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
  reloaded->InitAllParams();
  ASSERT_TRUE(reloaded->LoadPreferences());
  EXPECT_EQ(reloaded->GetPreferences().GetCollapsedGroups(), 1u << bit);
  GroupsDialog again(reloaded.get(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(again.groups[i]->IsExpanded(), i != 3) << i;
  // The change goes to the application the dialog was made with, here the reloaded one, and its
  // last set bit is cleared.
  again.groups[3]->Expand(true);
  EXPECT_EQ(reloaded->GetPreferences().GetCollapsedGroups(), 0u);
}

TEST_F(ParamGroups, CollapsingTheLastChildSkipsCurrentAndCaption) {
  TestDialog dialog(app.get());
  auto* parent = new CFilterParamGroup(&dialog, L"Parent");
  dialog.AddElementSafe(parent);
  CFilterParamGroup* first = parent->AddGroup(L"First");
  CFilterParamGroup* last = parent->AddGroup(L"Last");
  first->SetExpandable(true);
  last->SetExpandable(true);
  // The last child is the natural candidate, but being current protects it, so the call moves on
  // to the first and returns true for having folded something.
  last->SetCurrent(true);
  EXPECT_TRUE(parent->CollapsLastChildGroup(false));
  EXPECT_FALSE(first->IsExpanded());
  EXPECT_TRUE(last->IsExpanded());
  EXPECT_FALSE(parent->CollapsLastChildGroup(false));  // only the current one is left

  CFilterParamGroup lone(&dialog, L"Lone");  // the caption alone: fewer than two children
  EXPECT_FALSE(lone.CollapsLastChildGroup(true));
}
