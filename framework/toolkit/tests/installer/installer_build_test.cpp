// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// What the installer build of the toolkit does differently.

#include <gtest/gtest.h>

#include "../recording_dc.h"
#include "app/application.h"
#include "app/preferences.h"
#include "platform/graphics.h"
#include "testsupport/temp_dir.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_buttons.h"
#include "platform/appkit.h"
#include "toolkit/drop_down.h"
#include "toolkit/buffer_pool.h"
#include "toolkit/draw.h"
#include "toolkit/filter_mob.h"
#include "toolkit/text_format.h"
#include "toolkit/param_group.h"
#include "toolkit/bridge.h"

#include <ctime>

using namespace tktest;

namespace {

// Both menu handlers are stubbed so a test can create an application of its own. The menu test at
// the end derives from this class and overrides them again to record the calls.
class InstallerApp : public CApplication {
 public:
  void ShowAbout(bool) override {}
  void ShowPreferences() override {}
};

// Registers one preference under the given id. The range is set before the value and is wide
// enough for the values the tests pass, 0 to 250.
void setPref(CApplication& app, long long id, int value) {
  CValue v;
  v.SetId(id);
  v.SetMinValue(-1000);
  v.SetMaxValue(1000);
  v.SetInt(value);
  app.AddPrefParam(v);
}

}  // namespace

TEST(ToolkitInstallerBuild, SixteenBitGeometryWithTheVerticalCoordinateFirst) {
  // Checked at compile time: a rectangle is four 16-bit fields and a point is two, so a wider
  // coordinate type stops the build here.
  static_assert(sizeof(CDRect) == 8);
  static_assert(sizeof(CDPoint) == 4);
  const CDPoint p(3, 9);  // x, y
  short raw[2];
  // The bytes are copied out because the order in memory matters, not the accessors. The point
  // built as x 3, y 9 must hold 9 first and 3 second.
  std::memcpy(raw, &p, sizeof raw);
  EXPECT_EQ(raw[0], 9);
  EXPECT_EQ(raw[1], 3);
  // Layout arithmetic in 16 bits: the measuring bounds still start at the
  // 16-bit extremes.
  CGenericContainer box(nullptr, nullptr);
  CDRect bounds, area(0, 0, 10, 10);
  // The box has no children, so nothing narrows or widens the bounds and they come back with the
  // values the measuring started from.
  box.AlignControls(&area, AlignColumn, 0, &bounds, nullptr, false);
  EXPECT_EQ(rectText(bounds), "32767,32767,-32767,-32767");
}

TEST(ToolkitInstallerBuild, AParentTakesTenTwentyFiveChildrenThroughAddAndTenTwentyFourThroughInsert) {
  CGenericContainer parent(nullptr, nullptr);
  EXPECT_EQ(parent.GetMaxElementsCount(), 1024);
  // Adding still succeeds with 1024 children present, one more than GetMaxElementsCount reports.
  // Only the 1026th call, with 1025 present, gives null.
  for (int i = 0; i < 1025; ++i) ASSERT_NE(parent.AddElementSafe(new CGenericControl(&parent, nullptr)), nullptr) << i;
  EXPECT_EQ(parent.AddElementSafe(new CGenericControl(&parent, nullptr)), nullptr);
  CGenericContainer other(nullptr, nullptr);
  // Insertion stops one child earlier: it succeeds with 1023 present and is refused with 1024.
  // Code that fills a container must not assume both routes have the same limit.
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(other.InsertElement(nullptr, new CGenericControl(&other, nullptr))) << i;
  EXPECT_EQ(other.InsertElementSafe(nullptr, new CGenericControl(&other, nullptr)), nullptr);
  EXPECT_EQ(other.GetElementsCount(), 1024);
}

TEST(ToolkitInstallerBuild, ThemeIsFixedAndOnlyTheBackgroundGreysAreRead) {
  InstallerApp app;
  // The theme and black-theme values stored here differ from what the DC must report, 0 and 200,
  // so a build that read them would fail below. The two background greys must come through as
  // stored.
  setPref(app, MakePrefId("prTm"), 1);
  setPref(app, MakePrefId("prBl"), 10);
  setPref(app, MakePrefId("prPb"), 40);
  setPref(app, MakePrefId("prTb"), 250);
  TestDialog dialog(&app);
  auto* control = dialog.AddElementSafe(new CGenericControl(&dialog, nullptr));
  MacControlDC dc(control);
  EXPECT_EQ(dc.GetColorTheme(), 0);
  EXPECT_EQ(dc.GetPrefBlackThemeLight(), 200);
  EXPECT_EQ(dc.GetPrefPreviewBgColor(), 40);
  EXPECT_EQ(dc.GetPrefThumbBgColor(), 250);
  EXPECT_EQ(dc.GetWhiteColor().rgb, 0xFFFFFFu);  // 1.25 × full scale, clamped
  EXPECT_EQ(dc.GetTextColor().rgb, 0xFFFFFFu);
  // The stored grey acts as a percentage of full scale: 40 % of 255 is 102, or 0x66 in each
  // channel. The thumbnail value of 250 goes past full scale and ends at 0xFF.
  EXPECT_EQ(dc.GetPreviewBgColor().rgb, 0x666666u);
  EXPECT_EQ(dc.GetThumbBgColor().rgb, 0xFFFFFFu);
  EXPECT_EQ(dc.GetDialogColor().rgb, 0u);
  MacControlDC none(nullptr);  // without a control nothing is set
  EXPECT_EQ(none.GetPrefBlackThemeLight(), 0);
}

TEST(ToolkitInstallerBuild, ComponentsAreClampedBeforeTheirHighByteIsKept) {
  MacControlDC dc(nullptr);
  // Red 70000 is limited to 65535 and gives FF, green -5 becomes 0, and blue 256 is 0x0100, whose
  // high byte is 01. Red sits in the lowest byte of the result, blue in the third.
  EXPECT_EQ(dc.GetRGBColor(70000, -5, 256).rgb, 0x000100FFu);
  // The low byte is dropped, not rounded: blue 0x9ABC gives 9A, although 9B would be nearer.
  EXPECT_EQ(dc.GetRGBColor(0x1234, 0x5678, 0x9ABC).rgb, 0x9A5612u);
}

TEST(ToolkitInstallerBuild, FontsAreTheInstallersWithLargerCodesFourAndSix) {
  // One row for each font code tested, with the size and weight it must give. Codes 4 and 6 are
  // the 16-point pair, regular and bold; the other rows stay at 11 or 12 points.
  struct Case {
    CDFont code;
    float points;
    bool bold;
  };
  for (Case c : {Case{3, 12, true}, Case{4, 16, false}, Case{6, 16, true}, Case{7, 11, false}, Case{9, 11, true},
                 Case{0, 12, false}}) {
    const CDFontSpec spec = GetFontSpec(c.code);
    EXPECT_STREQ(spec.family, "LucidaGrande") << c.code;
    EXPECT_EQ(spec.points, c.points) << c.code;
    EXPECT_EQ(spec.bold, c.bold) << c.code;
  }
}

TEST(ToolkitInstallerBuild, PicturesLoadByResourceNameOrAbsolutePath) {
  EXPECT_EQ(GetBundleImage(nullptr), nullptr);
  EXPECT_NE(GetBundleImage("image901.png"), nullptr);
  testsupport::TempDir dir;
  // A picture 3 wide and 2 high is written to disk, so that the width read back below shows that
  // this very file was loaded.
  vtplatform::graphics::Surface s(3, 2);
  ASSERT_TRUE(s.image()->writePng(dir / "loose.png"));
  auto loose = GetBundleImage((dir / "loose.png").c_str());
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->width(), 3);
  EXPECT_EQ(GetBundleImage((dir / "missing.png").c_str()), nullptr);
  // The extension is not enough: a file named .png that holds only the six characters of a GIF
  // header gives null, just as a missing file does.
  EXPECT_EQ(GetBundleImage(dir.write("fake.png", "GIF89a").c_str()), nullptr);
}

TEST(ToolkitInstallerBuild, DisabledDropDownEntriesAreListedButCannotBeChosen) {
  // The backend is handed over to the shared application, and the reference that comes back is
  // cast to the headless type to reach its simulated user and its record of menus.
  auto& backend = static_cast<vtplatform::appkit::HeadlessBackend&>(vtplatform::appkit::Application::shared().setBackend(
      std::make_unique<vtplatform::appkit::HeadlessBackend>()));
  TestDialog dialog;
  int v = 0;
  CFilterDropDown drop(&dialog, L"", &v);
  for (const wchar_t* e : {L"Zero", L"One", L"Two"}) drop.AddEntry(e);
  CDRect r(0, 0, 23, 200);
  drop.SetRect(&r);
  CDPoint p(150, 10);
  // The choice must be queued before the click, because the menu is answered while OnClicked runs.
  // The entries returned are those of the menu shown last, including their enabled state.
  auto choose = [&](const char* title) {
    backend.user().chooseMenuItem({title});
    drop.OnClicked(&p);
    return backend.menus().back().items;
  };
  // Entries are disabled by index, counted from 0, so this is "Two". The menu still lists three
  // entries, but choosing this one leaves v at 0.
  drop.EnableEntry(2, false);
  auto items = choose("Two");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(items[2].enabled);
  EXPECT_TRUE(items[1].enabled);
  EXPECT_EQ(v, 0);
  drop.RemoveAll();  // the disabled set stays
  for (const wchar_t* e : {L"Zero", L"One", L"Two"}) drop.AddEntry(e);
  // The disabled state belongs to the index and not to the entry: the newly added third entry is
  // disabled from the start, until EnableEntry(2, true) below.
  EXPECT_FALSE(choose("Two")[2].enabled);
  EXPECT_EQ(v, 0);
  drop.EnableEntry(2, true);
  choose("Two");
  EXPECT_EQ(v, 2);
}

namespace {

// Counts the blocks it hands out, and can refuse them.
template <class Base>
struct Counting : Base {
  // Blocks handed out and not yet freed. A refused or failed allocation is not counted, so 0 means
  // that each counted block was given back.
  int live = 0;
  bool refuse = false;
  void* AllocateData(int size) override {
    if (refuse) return nullptr;
    void* block = Base::AllocateData(size);
    if (block) ++live;
    return block;
  }
  // The count drops without a look at the pointer, so it balances only if this is called once for
  // each block that was counted.
  void FreeData(void* data) override {
    --live;
    Base::FreeData(data);
  }
};
using CountingAllocator = Counting<CBufferAllocatorGeneral>;
using Collection = Counting<CBufferCollection>;

}  // namespace

TEST(ToolkitInstallerBuild, BufferRecordsRememberTheirAllocatorAndCollectionsReleaseOnlyTheirOwn) {
  CountingAllocator allocator;
  CBufferData* one = allocator.Allocate(16);
  ASSERT_NE(one, nullptr);
  // The record names the allocator that made it, which lets a holder of the record alone find the
  // right one to free it.
  EXPECT_EQ(one->allocator, &allocator);
  EXPECT_EQ(one->size, 16);
  EXPECT_NE(one->data, nullptr);
  allocator.Free(one);
  EXPECT_EQ(allocator.live, 0);
  allocator.refuse = true;
  // When the block is refused, no record comes back either, so a caller never gets a record
  // without data from this path. A negative size ends the same way, even with the plain allocator.
  EXPECT_EQ(allocator.Allocate(16), nullptr);
  EXPECT_EQ(CBufferAllocatorGeneral().Allocate(-1), nullptr);

  Collection mine, other;
  CBufferData* a = mine.CreateBuffer(8);
  CBufferData* b = mine.CreateBuffer(4);
  CBufferData* foreign = other.CreateBuffer(2);
  ASSERT_TRUE(a && b && foreign);
  EXPECT_EQ(mine.Count(), 2u);
  // Releasing a record of another collection must change neither side: the two blocks of this one
  // stay live, and the other still holds its record.
  mine.ReleaseBuffer(foreign);  // not its own: nothing
  mine.ReleaseBuffer(nullptr);
  EXPECT_EQ(mine.live, 2);
  EXPECT_TRUE(other.Holds(foreign));
  CBufferCollection::ReleaseGlobalBuffer(foreign);  // not the global list's either
  EXPECT_TRUE(other.Holds(foreign));
  mine.ReleaseBuffer(a);
  EXPECT_EQ(mine.live, 1);
  EXPECT_FALSE(mine.Holds(a));
  mine.ReleaseAll();
  // The foreign record outlived both mistaken releases, so its own collection frees it here and
  // the two live counts come to 0.
  other.ReleaseAll();
  EXPECT_EQ(mine.live + other.live, 0);
  EXPECT_EQ(mine.Count(), 0u);
}

TEST(ToolkitInstallerBuild, BufferHandlerReportsEmptyOrMissingBuffers) {
  // OnException decides what a failure leaves behind: with false the handler stays failed until
  // ClearException, with true the failure counts as dealt with.
  struct Handler : CBufferHandler {
    bool handles = false;
    int asked = 0;
    bool OnException() override {
      ++asked;
      return handles;
    }
  } handler;
  // The global collection is shared by the whole process, so the checks compare with its count at
  // the start instead of with a fixed number.
  const size_t before = CBufferCollection::globalCollection.Count();
  CBufferData* ok = handler.CreateBuffer(32);
  ASSERT_NE(ok, nullptr);
  EXPECT_FALSE(handler.IsFailed());
  // Size 0 gives a record that must be released like any other, and still marks the handler as
  // failed. A non-null result alone is therefore no proof of success.
  CBufferData* empty = handler.CreateBuffer(0);  // registered, but a failure
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(handler.IsFailed());
  EXPECT_EQ(handler.asked, 1);
  handler.ClearException();
  EXPECT_FALSE(handler.IsFailed());
  handler.handles = true;
  EXPECT_EQ(handler.CreateBuffer(-4), nullptr);
  EXPECT_FALSE(handler.IsFailed()) << "handled by OnException";
  // Only the 32-byte and the empty buffer were registered; the request for -4 bytes added nothing.
  EXPECT_EQ(CBufferCollection::globalCollection.Count(), before + 2);
  CBufferCollection::ReleaseGlobalBuffer(ok);
  CBufferCollection::ReleaseGlobalBuffer(empty);
  EXPECT_EQ(CBufferCollection::globalCollection.Count(), before);
}

TEST(ToolkitInstallerBuild, ScratchBufferIsARecordOfTheGlobalCollection) {
  // An earlier test may have left a scratch buffer behind. Dropping it first makes the starting
  // count one without it.
  ControlDraw::DeleteICCTransformBuffer();
  const size_t before = CBufferCollection::globalCollection.Count();
  unsigned char* a = ControlDraw::GetICCTransformBuffer(10, 10);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(CBufferCollection::globalCollection.Holds(ControlDraw::_iccTransformBuffer));
  EXPECT_EQ(ControlDraw::GetICCTransformBuffer(5, 5), a) << "a smaller request keeps it";
  // 20 by 10 needs 200, more than the 100 held, so the buffer is replaced. The pointer from the
  // first call must not be used after this.
  ControlDraw::GetICCTransformBuffer(20, 10);
  EXPECT_EQ(ControlDraw::ICCTransformBufferSize(), 200);
  EXPECT_EQ(CBufferCollection::globalCollection.Count(), before + 1) << "the smaller one was released";
  // The product is 2 to the power of 32, which a 32-bit int would wrap to 0. The request must be
  // refused, not served with a tiny buffer.
  EXPECT_EQ(ControlDraw::GetICCTransformBuffer(1 << 16, 1 << 16), nullptr) << "beyond what a record holds";
  ControlDraw::DeleteICCTransformBuffer();
  EXPECT_EQ(ControlDraw::_iccTransformBuffer, nullptr);
  EXPECT_EQ(CBufferCollection::globalCollection.Count(), before);
}

TEST(ToolkitInstallerBuild, TextHelpersAndTheAbsoluteTime) {
  // The helpers change a string in place, so each row builds its result in a lambda that is called
  // at once. Width 5 centres the 7 between two spaces on each side. For AppendFloat, 0 does not
  // mean no decimals: 2.5 stays "2.5".
  struct Case {
    std::wstring got, want;
  } const cases[] = {
      {[] { std::wstring t = L"n="; AppendInt(t, 7, 5); return t; }(), L"n=  7  "},
      {[] { std::wstring t; AppendInt(t, -12, 0); return t; }(), L"-12"},
      {[] { std::wstring t; AppendFloat(t, 2.5, 2); return t; }(), L"2.50"},
      {[] { std::wstring t; AppendFloat(t, 2.5, 0); return t; }(), L"2.5"},
      {[] { std::wstring t = L"Grain size 3"; ChangeCase(t, true); return t; }(), L"GRAIN SIZE 3"},
      {[] { std::wstring t = L"MIXED Case"; ChangeCase(t, false); return t; }(), L"mixed case"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.got, c.want);
  // 1 January 2001 was 978307200 s after 1970.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr)) - 978307200;
  // The time is taken between two readings of the system clock, so the check holds even if a
  // second passes in the middle.
  const std::uint64_t now = GetCurTime();
  const auto after = static_cast<std::uint64_t>(std::time(nullptr)) - 978307200;
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

TEST(ToolkitInstallerBuild, FilterMobProcessesItsControlsOnceWhenEnabled) {
  // Counts the calls of ProcessControls: disabling must cause none and enabling exactly one.
  struct Mob : CGenericFilterMob {
    using CGenericFilterMob::CGenericFilterMob;
    int processed = 0;
    void DeclareDialog() override {}
    void ProcessControls(bool) override { ++processed; }
  };
  InstallerApp app;
  Mob mob(&app);
  mob.EnableElements(false);
  EXPECT_EQ(mob.processed, 0);
  mob.EnableElements(true);
  EXPECT_EQ(mob.processed, 1);
}

TEST(ToolkitInstallerBuild, AGroupWithoutAutoAlignLaysOutItsCaptionOnlyAndFoldsIntoThePreferences) {
  InstallerApp app;
  // No group starts out collapsed, because the mask checked at the end must hold the bit of this
  // group and no other.
  setPref(app, MakePrefId("prCg"), 0);
  struct Heard : TestDialog {
    using TestDialog::TestDialog;
    void OnGroupExpanded(CFilterParamGroup* group) override { heard.push_back(group); }
    std::vector<CFilterParamGroup*> heard;
  } dialog(&app);
  auto* group = static_cast<CFilterParamGroup*>(dialog.AddElementSafe(new CFilterParamGroup(&dialog, L"Hosts")));
  ASSERT_NE(group, nullptr);
  auto* child = static_cast<Probe*>(group->AddElementSafe(new Probe(group)));
  child->SetHeight(20);
  // The rectangle is copied, not kept as a pointer, so that it still shows the old place after the
  // layouts below.
  const CDRect before = *child->GetRect();
  EXPECT_FALSE(group->IsNoAutoAlign());
  group->SetNoAutoAlign(true);
  EXPECT_TRUE(group->IsNoAutoAlign());
  CDRect r(0, 0, 100, 200);
  group->SetRect(&r);
  EXPECT_EQ(rectText(*child->GetRect()), rectText(before));         // the children stay
  EXPECT_EQ(rectText(*group->GetCaptionGroup()->GetRect()), "1,0,25,198");  // the caption is laid out
  group->SetNoAutoAlign(false);
  // The same rectangle is set a second time, so the realign is forced instead of relying on a
  // change of size.
  group->SetForceRealign(true);
  group->SetRect(&r);
  EXPECT_NE(rectText(*child->GetRect()), rectText(before));

  group->SetExpandable(true);
  group->CreateControl(false);
  // The bit is checked before it is used as a shift count below, since shifting by a negative
  // number is undefined.
  ASSERT_GE(group->GetPreferenceBit(), 0);
  group->Expand(false);
  EXPECT_EQ(app.GetPreferences()->GetCollapsedGroups(), 1u << group->GetPreferenceBit());
  EXPECT_EQ(dialog.heard, std::vector<CFilterParamGroup*>{group});
}

TEST(ToolkitInstallerBuild, MenuAboutAndPreferencesReachTheDialogsOwnApplication) {
  struct Counting : InstallerApp {
    void ShowAbout(bool main) override { seen.push_back(main ? "about main" : "about"); }
    void ShowPreferences() override { seen.push_back("preferences"); }
    std::vector<std::string> seen;
  } app;
  TestDialog bound(&app), unbound;
  CMacImplCommonUIProxy proxy;
  // The dialog without an application and the null one go first and must add nothing. The casts
  // give the list a single pointer type.
  for (CGenericDialog* d : {static_cast<CGenericDialog*>(&unbound), static_cast<CGenericDialog*>(nullptr),
                            static_cast<CGenericDialog*>(&bound)}) {
    proxy.Dialog_DoMenuAbout(d);
    proxy.Dialog_DoMenuPreferences(d);
  }
  // One entry for each command, both from the bound dialog. The plain "about" shows that the menu
  // passes false to ShowAbout.
  EXPECT_EQ(app.seen, (std::vector<std::string>{"about", "preferences"}));
}
