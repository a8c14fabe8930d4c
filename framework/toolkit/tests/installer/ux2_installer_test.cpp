// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The installer build's additions to the declarative layer: stacks that
// lay out chosen children, hiding panels, labels that click their check
// box, handles taken in chains, the dialog's minimum size and main flag,
// the three-button question and the folder chooser.

#include <gtest/gtest.h>

#include <memory>

#include "../recording_dc.h"
#include "platform/appkit.h"
#include "testsupport/temp_dir.h"
#include "toolkit/drop_down.h"
#include "toolkit/param_group.h"
#include "toolkit/ux2_installer.h"

using namespace tktest;
namespace ak = vtplatform::appkit;
namespace fs = std::filesystem;

namespace {

// A declarative group placed over a classic one inside a dialog. The dialog is declared first and
// so destroyed last, after the root that refers to its control.
struct Tree {
  TestDialog dialog;
  CFilterParamGroup* classic;
  std::shared_ptr<ux2::Group> root;
  Tree() {
    classic = static_cast<CFilterParamGroup*>(dialog.AddElementSafe(new CFilterParamGroup(&dialog, L"")));
    root = std::make_shared<ux2::Group>(classic);
  }
  ux2::Stack& stack() { return *root->stack(); }
};

// Installs a new backend at each call, so a test starts with no recorded alerts or panels and can
// check their exact numbers.
ak::HeadlessBackend& headless() {
  return static_cast<ak::HeadlessBackend&>(
      ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
}

}  // namespace

TEST(Ux2Installer, AStackWithShownIdsArrangesOnlyThoseChildren) {
  Tree t;
  ux2::Stack& pages = t.stack().add<ux2::Stack>(ux2::Vertical);
  for (uint64_t id : {100, 103, 104}) {
    ux2::Label& l = pages.add<ux2::Label>(L"page");
    l._id = id;
    l._minHeight = 50;
  }
  auto ids = [&](ux2::Size size) {
    std::vector<uint64_t> out;
    // The arrangement is kept in a variable because the loop runs over what it refers to; a
    // temporary could be gone before the first pass.
    const ux2::Arrangement arranged = pages.arrange(size);
    for (auto const& [index, layout] : *arranged) out.push_back(layout.element->_id);
    return out;
  };
  EXPECT_EQ(ids({300, 300}), (std::vector<uint64_t>{100, 103, 104}));
  // With the list empty, as above, all three children were arranged. One id in it leaves out the
  // others.
  pages._shownIds = {103};
  EXPECT_EQ(ids({300, 300}), std::vector<uint64_t>{103});
  const ux2::Arrangement arranged = pages.arrange({300, 300});
  ux2::Layouts const& layouts = *arranged;
  EXPECT_EQ(layouts[0].second.position.y, 0);  // takes the room of the others
  // The label asks for at least 50 but gets the full 300, as nothing else shares the height.
  EXPECT_EQ(layouts[0].second.size.height, 300);
}

TEST(Ux2Installer, HidingAPanelHidesEverythingInItOnceApplied) {
  Tree t;
  ux2::Stack& page = t.stack().add<ux2::Stack>(ux2::Vertical);
  page.makeGroup();
  ux2::Label& a = page.add<ux2::Label>(L"a");
  ux2::Stack& row = page.add<ux2::Stack>(ux2::Horizontal);
  ux2::Button& b = row.add<ux2::Button>(L"b");
  ASSERT_NE(page.control(), nullptr);  // its own group
  // The flag reaches down through the nested row to the button. The controls change only when
  // ensureHidden is called.
  page.hide(true);
  EXPECT_TRUE(a.hidden() && b.hidden() && row.hidden());
  EXPECT_TRUE(a.control()->IsVisible());  // flags only, until applied
  page.ensureHidden();
  EXPECT_FALSE(a.control()->IsVisible());
  EXPECT_FALSE(b.control()->IsVisible());
  EXPECT_FALSE(page.control()->IsVisible());
  // Shown again with one child kept hidden: the group's showing does not
  // bring that child back.
  page.hide(false);
  // The order matters: hiding the page or showing it sets the flag of everything inside, so the
  // button must be hidden after the page is shown.
  b.hide(true);
  page.ensureHidden();
  EXPECT_TRUE(page.control()->IsVisible());
  EXPECT_TRUE(a.control()->IsVisible());
  EXPECT_FALSE(b.control()->IsVisible());
}

TEST(Ux2Installer, ALabelClicksItsBuddyOnlyFromInsideAndOnlyWhileItLives) {
  Tree t;
  int value = 0;
  ux2::Stack& row = t.stack().add<ux2::Stack>(ux2::Horizontal);
  ux2::Checkbox& box = row.add<ux2::Checkbox>(value);
  ux2::Label& l = row.add<ux2::Label>(L"Mosswick");
  // The label holds only a weak handle to the check box, so it does not keep the box alive.
  l.backer()->_buddy = box._self;
  // The order is top, left, bottom, right: x runs from 100 to 200 and y from 10 to 36.
  CDRect r(10, 100, 36, 200);
  l.backer()->SetRect(&r);
  EXPECT_TRUE(l.backer()->HasMouseEvents());
  // The rows build on each other, since each hit toggles the same value: 1, then 0 at the top left
  // corner, then 1 at the bottom right. The last three releases lie one point outside and leave it
  // at 1.
  const struct {
    int x, y;
    int after;
  } releases[] = {{150, 20, 1}, {100, 10, 0}, {200, 36, 1}, {201, 20, 1}, {150, 37, 1}, {99, 20, 1}};
  for (auto const& c : releases) {
    CDPoint p(c.x, c.y);
    l.backer()->OnMouseUp(&p);
    EXPECT_EQ(value, c.after) << c.x << "," << c.y;  // edges count, one point beyond does not
  }
  // The buddy gone, the label is a plain one.
  std::weak_ptr<ux2::Element> gone;
  {
    // The element dies at the end of this block, which leaves a handle that was once valid but has
    // expired.
    auto other = std::make_shared<ux2::Label>(L"x");
    gone = other;
  }
  l.backer()->_buddy = gone;
  CDPoint inside(150, 20);
  l.backer()->OnMouseUp(&inside);
  EXPECT_EQ(value, 1);
}

TEST(Ux2Installer, ChainsKeepHandlesOfTheRightKind) {
  Tree t;
  std::weak_ptr<ux2::Button> button;
  std::weak_ptr<ux2::Label> label;
  ux2::Button& b = t.stack().add<ux2::Button>(L"Next");
  // Each call returns the element, so handles can be taken in a row. A handle of the wrong kind is
  // left empty without an error.
  b.me(button).me(label);
  EXPECT_EQ(button.lock().get(), &b);
  EXPECT_TRUE(label.expired());  // a button is no label
  // No shared pointer owns this label, so no handle to it can be made and me() throws. It is
  // deleted by hand for the same reason.
  ux2::Label& loose = *new ux2::Label(L"not in a panel");
  EXPECT_THROW(loose.me(label), std::bad_weak_ptr);
  delete &loose;
  // A picture box shows its picture only with one set.
  ux2::StaticBox& picture = t.stack().add<ux2::StaticBox>(L"");
  CDRect r(0, 0, 96, 96);
  picture.backer()->SetRect(&r);
  RecordingDC dc;
  picture.backer()->OnDraw(&dc);
  EXPECT_EQ(std::count_if(dc.calls.begin(), dc.calls.end(), [](auto const& c) { return c.starts_with("DrawImage"); }),
            0);
  // Both paints are recorded in the same DC. The count of 0 above covers the first one, so the
  // image call found below comes from this second paint.
  picture.backer()->SetPicture(902);
  picture.backer()->OnDraw(&dc);
  EXPECT_NE(std::find(dc.calls.begin(), dc.calls.end(), "DrawImage 0,0,96,96 902 0"), dc.calls.end());
  // Read-only text, multi-line for style 1.
  ux2::TextControl& text = t.stack().add<ux2::TextControl>(L"list", ux2::TextControl::MultiLine);
  EXPECT_TRUE(text.backer()->IsReadOnly());
  EXPECT_TRUE(text.backer()->IsMultiline());
  // Code 4 is the larger regular font of the installer, 16 points.
  EXPECT_EQ(text.backer()->GetFont(), 4);
  EXPECT_FALSE(t.stack().add<ux2::TextControl>(L"line", 0).backer()->IsMultiline());
}

namespace {

// A dialog that notes the state of its window while it is on screen. The test reads the notes
// after doModal has returned.
class Sized : public ux2::Dialog {
 public:
  Sized() : ux2::Dialog(ux2::Size{770, 550}) {
    _backer->_minimumWidth = 720;
    _backer->_minimumHeight = 500;
    _backer->_hasMinimumSize = true;
  }
  bool construct() override { return true; }
  void onShowDialog() override {
    shownMain = _backer->IsMainDialog();
    minimum = _backer->GetWindowHandle()->minSize();
    bar = _backer->GetWindowHandle()->titleBarHeight();
    // Starts out as true, so the false the test expects also proves that this hook ran.
    resizable = _backer->GetWindowHandle()->styleMask() & ak::kResizable;
  }
  bool shownMain = false;
  ak::Size minimum;
  double bar = 0;
  bool resizable = true;
};

}  // namespace

TEST(Ux2Installer, DialogsTakeTheirMinimumSizeTimesTheScaleAndTheirMainFlag) {
  auto& backend = headless();
  for (float scale : {1.0f, 2.0f}) {
    // The scale is global and is set before the dialog is created, as the minimum size is
    // multiplied by it.
    gXScale = gYScale = scale;
    for (bool isMain : {true, false}) {
      auto d = std::make_shared<Sized>();
      // The closing click is queued first because doModal runs until the dialog is closed. Closing
      // it this way gives false.
      backend.user().closeBox();
      EXPECT_FALSE(d->doModal(nullptr, L"Welcome", isMain));
      EXPECT_EQ(d->shownMain, isMain);
      EXPECT_EQ(d->minimum.width, 720 * scale);
      // The title bar is added after scaling: at scale 2 the minimum is 1440 wide and 1000 plus
      // the bar high.
      EXPECT_EQ(d->minimum.height, 500 * scale + d->bar);
      EXPECT_FALSE(d->resizable);
    }
  }
  // Put back to 1 so that later tests do not run with a doubled scale.
  gXScale = gYScale = 1.0f;
  auto d = std::make_shared<Sized>();
  EXPECT_EQ(d->dismissDialog(), 1);
}

TEST(Ux2Installer, TheThreeButtonQuestionAnswersByPosition) {
  auto& backend = headless();
  const struct {
    const char* press;
    int answer;
  } cases[] = {{"Agree", 0}, {"Disagree", 1}, {"Read License", 2}, {nullptr, 2}};
  for (auto const& c : cases) {
    if (c.press) backend.user().pressAlertButton(c.press);
    EXPECT_EQ(MessageBoxYesNoCancel(L"Installer", L"Agree?", L"Details here", L"Agree", L"Disagree", L"Read License"),
              c.answer);
  }
  ASSERT_EQ(backend.alerts().size(), 4u);
  auto const& shown = backend.alerts()[0];
  EXPECT_EQ(shown.message, "Agree?");
  EXPECT_EQ(shown.informativeText, "Details here");
  EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Agree", "Disagree", "Read License"}));
}

TEST(Ux2Installer, TheFolderChooserGivesUtf8OrNothing) {
  auto& backend = headless();
  testsupport::TempDir dir;
  // The name holds two characters outside ASCII, written as escapes so that the encoding of the
  // source file does not matter.
  const fs::path chosen = dir.path() / u8"Pl\u00fcgins \u6771";
  fs::create_directories(chosen);
  backend.user().cancelPanel(ak::PanelKind::OpenFolder);
  EXPECT_FALSE(BrowseForFolder(dir.path(), nullptr, L"Choose"));
  backend.user().choosePath(ak::PanelKind::OpenFolder, chosen);
  EXPECT_EQ(BrowseForFolder(dir.path(), nullptr, L"Choose"), chosen);
  // The cancelled panel is recorded too, so the one that gave a folder is at index 1.
  ASSERT_EQ(backend.panels().size(), 2u);
  EXPECT_EQ(backend.panels()[1].directory, dir.path());
  EXPECT_TRUE(backend.panels()[1].canCreateFolders);

  FileAndFolderBrowser browser;
  browser.path = "/start";
  // The first argument of Browse picks the kind of panel: false opens one for files, true one for
  // folders. A cancelled panel leaves the path as it was.
  backend.user().cancelPanel(ak::PanelKind::OpenFile);
  EXPECT_FALSE(browser.Browse(false, L"File"));
  EXPECT_EQ(browser.path, "/start");
  backend.user().choosePath(ak::PanelKind::OpenFolder, chosen);
  EXPECT_TRUE(browser.Browse(true, L"Folder"));
  // The path is compared byte by byte in UTF-8: the first special character takes two bytes, C3
  // BC, and the second takes three, E6 9D B1.
  EXPECT_EQ(browser.path, (dir.path().string() + "/Pl\xc3\xbcgins \xe6\x9d\xb1"));
}
