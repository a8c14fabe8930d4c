// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One window of every value widget kind, painted through the views and
// compared with its golden picture. VT_UPDATE_GOLDEN=1 writes it instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../dialog_snapshot.h"
#include "app/video_application.h"
#include "platform/appkit.h"
#include "platform/graphics.h"
#include "toolkit/bridge.h"
#include "toolkit/components.h"
#include "toolkit/dialog.h"
#include "toolkit/drop_down.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_buttons.h"
#include "toolkit/param_group.h"
#include "toolkit/tab_bar.h"
#include "toolkit/static_widgets.h"
#include "toolkit/tree.h"
#include "toolkit/value_edit_box.h"
#include "toolkit/value_holder.h"
#include "toolkit/ux2_dialogs.h"
#include "foundation/timer.h"
#include "platform/runloop.h"

namespace ak = vtplatform::appkit;
namespace gfx = vtplatform::graphics;
namespace fs = std::filesystem;
using namespace VT_NS;
namespace ux2 = VT_NS::ux2;
using tktest::compareWithGolden;

namespace {

// Builds toolkit controls in a headless window, paints them and compares the picture with a golden
// file. Each test installs a headless backend and an application object, lets an inner block
// destroy its dialog and window, and then resets the application, so the controls never outlive
// it. Most set rectangles by hand, call CreateControl, order the window front and take a snapshot;
// the consent dialog instead runs modally and is pictured by a timer. Rectangles are given as top,
// left, bottom, right. Host and EditHost paint parts that are members rather than elements of the
// dialog.
class Dialog : public CGenericDialog {
 public:
  Dialog() : CGenericDialog(nullptr) {}
  void DeclareDialog() override {}
};

// Draws its components over its background.
class Host : public CGenericControl {
 public:
  // Members are built in the order of their declaration, so holder must stay declared above the
  // bars and sliders that receive its address. The flag of the two scroll bars picks the
  // direction: true for the wide one, false for the tall one.
  Host(CGenericControl* parent, CValue* value)
      : CGenericControl(parent, L"Host"), holder(value, ValueFormat(-1)), scroll(this, &holder, true),
        vscroll(this, &holder, false), classic(this, &holder), touch(this, &holder), label(this) {}
  // The parts are plain members that the dialog does not know of, so nothing shows unless it is
  // drawn here. The background has to be filled first, or it would paint over them.
  void OnDraw(ControlDraw* dc) override {
    auto* mac = dynamic_cast<MacControlDC*>(dc);
    CDRect r;
    GetDrawRect(&r);
    dc->FillRect(&r, GetBackgroundColor(dc));
    scroll.OnDraw(mac);
    vscroll.OnDraw(mac);
    classic.OnDraw(mac);
    touch.OnDraw(mac);
    label.OnDraw(mac);
  }
  CValueHolder holder;
  CScrollBar scroll, vscroll;
  CSliderBar classic;
  CSliderBarTouch touch;
  CLabel label;
};



// Gives the edit box a control to live in. Keys and mouse are not passed on, because the test sets
// caret and anchor directly; CanHaveFocus is needed for SetFocus to have an effect.
class EditHost : public CGenericControl {
 public:
  EditHost(CGenericControl* parent, CValueHolder* holder) : CGenericControl(parent, L""), box(this, holder) {}
  bool CanHaveFocus() override { return true; }
  void OnDraw(ControlDraw* dc) override { box.OnDraw(dynamic_cast<MacControlDC*>(dc)); }
  CValueEditBox box;
};

// Takes a picture of a window during the modal run.
class SnapshotTimer : public vt::util::CTimer {
 public:
  explicit SnapshotTimer(ux2::MessageDialog* dialog) : m_dialog(dialog) {}
  // Stopping first makes this a single shot: a later tick during the same modal run cannot replace
  // the picture. Without a window handle image stays null, which the test's ASSERT_TRUE reports.
  void OnTimer() override {
    StopTimer();
    if (WindowHandle w = m_dialog->backer()->GetWindowHandle()) {
      w->displayIfNeeded();
      image = gfx::Snapshot(*w);
    }
  }
  std::shared_ptr<gfx::Image> image;

 private:
  ux2::MessageDialog* m_dialog;
};

}  // namespace

TEST(ToolkitWidgetSnapshot, TreeScrolledViewAndEditBoxes) {
  ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
  auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
  app->InitAllParams();
  CApplicationGlobalsInternal::app = std::move(app);
  {
    ak::Window window{{100, 100, 320, 200}, ak::kTitled};
    window.setBackgroundColor({0, 0, 0, 1});
    Dialog dialog;
    dialog.SetWindowHandle(&window);
    auto* tree = static_cast<CTreeControl*>(dialog.AddElementSafe(new CTreeControl(&dialog, L"", true, false)));
    CDRect tr(10, 10, 190, 190);
    tree->SetRect(&tr);
    CTreeItem* looks = tree->GetRoot()->Add(L"Looks", nullptr);
    looks->Add(L"Warm", nullptr)->description = L"Golden highlights and soft shadows";
    CTreeItem* cool = looks->Add(L"Cool", nullptr);
    looks->Add(L"Faded", nullptr);
    looks->SetExpanded(true);
    CTreeItem* header = tree->GetRoot()->Add(L"Stocks", nullptr);
    header->header = true;
    header->Add(L"Portra", nullptr);
    for (const wchar_t* name : {L"Ektar", L"Velvia", L"Tri-X", L"HP5", L"Gold"}) tree->GetRoot()->Add(name, nullptr);
    tree->SetSelection(cool, false, false);
    // Both edit boxes share this value through one holder, so the picture differs between them
    // only by focus, caret and selection.
    CValue value(1, L"v", L"v", L"v", 0, 10000, 1234, 1, 100, ValueFormat(0), 0, -1, -1, L"", false);
    CValueHolder holder(&value, ValueFormat(-1));
    auto* editing = static_cast<EditHost*>(dialog.AddElementSafe(new EditHost(&dialog, &holder)));
    auto* resting = static_cast<EditHost*>(dialog.AddElementSafe(new EditHost(&dialog, &holder)));
    CDRect er(20, 210, 42, 300), rr(60, 210, 82, 300), inside(0, 0, 22, 90);
    editing->SetRect(&er);
    resting->SetRect(&rr);
    editing->box.SetRect(&inside);
    resting->box.SetRect(&inside);
    dialog.CreateControl(false);
    editing->SetFocus();
    // Caret 4 is behind the last digit of 1234 and anchor 2 is between 2 and 3, so the selection
    // covers "34".
    editing->box.SetCaret(4);
    editing->box.SetAnchor(2);
    window.orderFront();
    window.displayIfNeeded();  // fills the caret table, then the selection draws
    tree->GetExpanded();
    // With tree lines of 20 pixels, 30 skips the line of Looks and 10 pixels of Warm, so the
    // picture begins in the middle of a line and shows how the tree clips it.
    tree->SetPos(0, 30);
    auto image = gfx::Snapshot(window);
    ASSERT_TRUE(image);
    compareWithGolden(*image, "tree_and_edit_boxes.png");
  }
  CApplicationGlobalsInternal::app.reset();
}

TEST(ToolkitWidgetSnapshot, EveryValueWidgetKind) {
  ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
  auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
  app->InitAllParams();
  CApplicationGlobalsInternal::app = std::move(app);
  {
    ak::Window window{{100, 100, 420, 300}, ak::kTitled};
    window.setBackgroundColor({0, 0, 0, 1});
    Dialog dialog;
    dialog.SetWindowHandle(&window);
    CValue value(1, L"Amount", L"Amount", L"Amount", 0, 100, 60, 30, 100, ValueFormat(0), 0, -1, -1, L"", false);
    // Adds the control to the dialog before placing it and hands it back, so that callers can cast
    // it to its own type. The rectangle is taken by value because SetRect wants an address, which
    // a temporary at the call could not give.
    auto add = [&](CGenericControl* c, CDRect r) {
      dialog.AddElementSafe(c);
      c->SetRect(&r);
      return c;
    };
    auto* label = static_cast<CFilterLabel*>(add(new CFilterLabel(&dialog, L"A label that wraps over two lines"),
                                                 CDRect(10, 10, 46, 130)));
    label->SetTextAlign(0);
    add(new CStaticBox(&dialog, 0, 0, 901), CDRect(10, 140, 70, 200));
    auto* host = static_cast<Host*>(add(new Host(&dialog, &value), CDRect(80, 10, 200, 230)));
    // These are relative to the host, which is 120 high and 220 wide. The horizontal bar fills
    // rows 100 to 117 and the vertical one columns 203 to 220, both 17 thick, with the two sliders
    // and the label in the space they leave.
    CDRect hs(100, 0, 117, 200), vs(0, 203, 117, 220), cl(0, 10, 24, 190), to(24, 10, 48, 190), lb(50, 10, 70, 190);
    host->scroll.SetRect(&hs);
    host->vscroll.SetRect(&vs);
    host->classic.SetRect(&cl);
    host->touch.SetRect(&to);
    host->label.SetText(L"Component label");
    host->label.SetRect(&lb);
    auto* slider = new CGenericSlider(&dialog, L"Generic slider", 0, true);
    add(slider, CDRect(10, 210, 60, 410));
    // Value 7 in a range of 0 to 10 puts the slider at 70 percent. The progress bar below works
    // the same way, with 3 of 4 for three quarters.
    slider->SetLimits(0, 10);
    slider->SetValue(7);
    add(new CTextBox(&dialog, L"Plain text"), CDRect(210, 10, 232, 200));
    auto* secret = static_cast<CTextBox*>(add(new CTextBox(&dialog, L"hidden"), CDRect(240, 10, 262, 200)));
    secret->SetPasswdStyle(true);
    auto* progress = static_cast<CGenericProgress*>(add(new CGenericProgress(&dialog, nullptr), CDRect(270, 10, 300, 200)));
    progress->SetRange(0, 4);
    progress->SetValue(3);
    auto* rich = static_cast<CRichEdit*>(add(new CRichEdit(&dialog, L""), CDRect(80, 240, 290, 410)));
    rich->ShowResource("licence.rtf");
    dialog.CreateControl(false);
    window.orderFront();
    auto image = gfx::Snapshot(window);
    ASSERT_TRUE(image);
    compareWithGolden(*image, "value_widgets.png");
  }
  CApplicationGlobalsInternal::app.reset();
}

TEST(ToolkitWidgetSnapshot, ConsentDialog) {
  // The reference is kept because the scripted user belongs to this backend and is needed further
  // down.
  auto& backend = static_cast<ak::HeadlessBackend&>(
      ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  auto clock = std::make_shared<vtplatform::runloop::ManualClock>();
  // Set before the timer starts and the dialog runs, so that the 10 and 50 milliseconds below are
  // counted on the manual clock and do not depend on the speed of the machine.
  vtplatform::runloop::RunLoop::current()->set_clock(clock);
  auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
  app->InitAllParams();
  CApplicationGlobalsInternal::app = std::move(app);
  {
    ux2::MessageDialog dialog({450, 200});
    dialog._values[std::string("A")] = int32_t{1};
    SnapshotTimer timer(&dialog);
    timer.StartTimer(10);
    // Has to be scripted before doModal, which returns only once the dialog is closed. The timer
    // is due at 10 ms and the close box at 50, so the picture is taken while the window is still
    // open.
    backend.user().wait(std::chrono::milliseconds(50)).closeBox();
    EXPECT_FALSE(dialog.doModal(nullptr, L"Data Collection"));
    ASSERT_TRUE(timer.image);
    compareWithGolden(*timer.image, "consent_dialog.png");
  }
  CApplicationGlobalsInternal::app.reset();
  // The run loop outlives this test, so the manual clock is taken off it again before another test
  // uses the same loop.
  vtplatform::runloop::RunLoop::current()->set_clock(nullptr);
}

TEST(ToolkitWidgetSnapshot, TabBarWithPages) {
  ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
  auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
  app->InitAllParams();
  CApplicationGlobalsInternal::app = std::move(app);
  {
    ak::Window window{{100, 100, 360, 200}, ak::kTitled};
    Dialog dialog;
    {
      // This device context serves only to ask for the dialog colour, and its block ends before
      // the dialog gets its window.
      MacControlDC dc(&dialog);
      const CDColor c = dc.GetDialogColor();
      // The window takes fractions of 1. A component of 64 becomes 64 * 256 / 65535.0, about 0.25;
      // the divisor has to be a double, since whole numbers would round it down to 0.
      window.setBackgroundColor({c.Red() * 256 / 65535.0, c.Green() * 256 / 65535.0, c.Blue() * 256 / 65535.0, 1});
    }
    dialog.SetWindowHandle(&window);
    CFilterParamGroup* main = dialog.AddMainGroup();
    CTabBar* bar = main->AddTabBar();
    int share = 1, verbose = 0;
    for (const wchar_t* title : {L"General", L"Logging", L"Updates"}) {
      CFilterParamGroup* page = bar->AddTab(title, nullptr, title, true)->GetPage();
      auto* label = static_cast<CFilterLabel*>(page->AddElementSafe(new CFilterLabel(page, title)));
      label->SetHeight(24);
      label->SetTextAlign(0);
    }
    CFilterParamGroup* logging = bar->GetTab(1)->GetPage();
    // The two checkboxes are bound to share, which is 1, and verbose, which is 0, so the picture
    // holds one ticked box and one empty box.
    auto* box = static_cast<CFilterCheckbox*>(
        logging->AddElementSafe(new CFilterCheckbox(logging, L"Share anonymous usage data", &share)));
    auto* detail = static_cast<CFilterCheckbox*>(
        logging->AddElementSafe(new CFilterCheckbox(logging, L"Write detailed logs", &verbose)));
    // The pages lay their controls out in a column.
    CDRect all(0, 0, 200, 360), br(0, 0, 35, 360), gr(43, 10, 200, 350);
    main->SetRect(&all);
    bar->SetRect(&br);
    bar->GetTabGroup()->SetRect(&gr);
    // The page's controls get no rectangles of their own here: placing the tab group must already
    // have stacked them. The check stands before SelectTab, so it does not rely on the page being
    // brought forward.
    EXPECT_LT(box->GetRect()->bottom, detail->GetRect()->top);
    bar->SelectTab(1);
    dialog.CreateControl(false);
    window.orderFront();
    auto image = gfx::Snapshot(window);
    ASSERT_TRUE(image);
    compareWithGolden(*image, "tab_bar_dialog.png");
  }
  CApplicationGlobalsInternal::app.reset();
}

TEST(ToolkitWidgetSnapshot, OpenDropDownList) {
  ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
  auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
  app->InitAllParams();
  CApplicationGlobalsInternal::app = std::move(app);
  {
    ak::Window window{{100, 300, 320, 120}, ak::kTitled};
    window.setBackgroundColor({0.2, 0.2, 0.2, 1});
    Dialog dialog;
    dialog.SetWindowHandle(&window);
    // An enum value over three entries: the range 0 to 2 matches the entries added below, and the
    // current value 1 stands for Ektar.
    CValue stock(1, L"Stock", L"Stock", L"Stock", 0, 2, 1, 1, 1, ValueFormatEnum, 0, -1, -1, L"", false);
    for (const wchar_t* e : {L"Portra", L"Ektar", L"Velvia"}) stock.AddEnumEntry(e);
    auto* drop = static_cast<CFilterDropDown*>(dialog.AddElementSafe(new CFilterDropDown(&dialog, L"Stock", &stock)));
    auto* combo = static_cast<CComboDropDown*>(dialog.AddElementSafe(new CComboDropDown(&dialog, L"Look")));
    CDRect dr(20, 20, 43, 260), cr(60, 20, 82, 260);
    drop->SetRect(&dr);
    combo->SetRect(&cr);
    dialog.CreateControl(false);
    CTreeItem* root = combo->GetList()->GetRoot();
    for (const wchar_t* name : {L"Warm", L"Cool", L"Faded", L"Bleach bypass"}) root->Add(name, nullptr);
    root->GetItem(1)->description = L"Blue shadows, clean highlights";
    combo->GetList()->SetSelection(root->GetItem(1), true, false);
    window.orderFront();
    // The open list has a window of its own, so the snapshot further down is taken from that
    // window and not from the one holding the combo box.
    combo->ShowDropDown(true);
    WindowHandle list = combo->GetDropDownDialog()->GetWindowHandle();
    ASSERT_NE(list, nullptr);
    // The list must hang directly under the combo box, without gap or overlap. Both sides are in
    // screen coordinates; the lambda is there because GetScreenRect returns its result through a
    // pointer.
    EXPECT_EQ(combo->GetDropDownDialog()->GetRect()->top, [&] {
      CDRect s;
      combo->GetScreenRect(&s);
      return s.bottom;
    }());
    auto image = gfx::Snapshot(*list);
    ASSERT_TRUE(image);
    compareWithGolden(*image, "drop_down_list.png");
    // Closes the list while the combo box and its parent window still exist.
    combo->ShowDropDown(false);
  }
  CApplicationGlobalsInternal::app.reset();
}

namespace {

struct GroupCase {
  int style;
  const wchar_t* title;
  bool expandable;
  CDRect rect;
};

// Brighter than the caption band by far: text strokes.
int brightPixels(gfx::Image const& image, CDRect const& r) {
  // Only the lowest byte, one colour channel, is tested, which is enough for grey or white text.
  // The caption grey of 64 stays well below 160 and is not counted. Right and bottom are
  // exclusive.
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if ((image.pixel(x, y) & 0xFF) > 160) ++n;
  return n;
}

}  // namespace

// Groups of the border styles the toolkit uses, each over a child label,
// drawn by their own views beneath the children's; a click on a fold arrow
// in the window folds its group after 200 ms.
TEST(ToolkitWidgetSnapshot, ParameterGroupsOfEachBorderStyle) {
  ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
  auto clock = std::make_shared<vtplatform::runloop::ManualClock>();
  vtplatform::runloop::RunLoop::current()->set_clock(clock);
  auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
  app->InitAllParams();
  CApplicationGlobalsInternal::app = std::move(app);
  {
    // Locals are destroyed in reverse, so the dialog goes first, then the window that points to
    // it, and the proxy last. Moving the proxy below the window would leave the window with a
    // dangling pointer during its own destruction.
    CMacImplCommonUIProxy proxy;
    MacCocoaWindow window({100, 100, 420, 340}, ak::kTitled);
    window.setBackgroundColor({0, 0, 0, 1});
    Dialog dialog;
    dialog.SetWindowHandle(&window);
    window.setProxy(&proxy);
    window.setDialog(&dialog);
    // The checks below pick groups by position: 0 for the caption colour, 1 for the fold click and
    // the last for the outline without a title. New cases belong between these.
    const GroupCase cases[] = {
        {0, L"Grain", false, CDRect(10, 10, 100, 200)},      {0, L"Halation", true, CDRect(10, 210, 100, 410)},
        {1, L"Bloom", true, CDRect(110, 10, 190, 200)},      {2, L"Gate weave", false, CDRect(110, 210, 190, 410)},
        {4, L"Print stock", false, CDRect(200, 10, 290, 200)}, {5, L"Vignette", false, CDRect(200, 210, 290, 410)},
        {4, L"", false, CDRect(300, 10, 330, 410)},
    };
    std::vector<CFilterParamGroup*> groups;
    for (GroupCase const& c : cases) {
      auto* g = static_cast<CFilterParamGroup*>(dialog.AddElementSafe(new CFilterParamGroup(&dialog, c.title)));
      g->SetBorderStyle(c.style);
      g->SetExpandable(c.expandable);
      if (c.style == 5) g->SetBorderRadius(6);
      auto* label = static_cast<CFilterLabel*>(g->AddElementSafe(new CFilterLabel(g, L"Amount")));
      label->SetHeight(18);
      label->SetTextAlign(0);
      CDRect r = c.rect;
      g->SetRect(&r);
      groups.push_back(g);
    }
    dialog.CreateControl(false);
    window.orderFront();
    window.displayIfNeeded();
    auto image = gfx::Snapshot(window);
    ASSERT_TRUE(image);
    compareWithGolden(*image, "param_groups.png");

    // The style-0 caption band is the title colour (grey 64 in the black
    // theme) with the title's strokes on it, 10 pixels in.
    CDRect const& grain = *groups[0]->GetRect();
    // The sample is near the right end of the caption, at x 194 and y 23, where the short title
    // does not reach. The mask drops the top byte, leaving just the colour.
    EXPECT_EQ(image->pixel(grain.right - 6, grain.top + 13) & 0xFFFFFF, 0x404040u);
    EXPECT_GT(brightPixels(*image, CDRect(grain.top + 2, grain.left + 10, grain.top + 25, grain.left + 60)), 20);
    // Every other titled caption shows its title too.
    for (size_t i = 1; i + 1 < groups.size(); ++i) {
      CDRect const& g = *groups[i]->GetRect();
      const int ch = groups[i]->GetCaptionHeight();
      EXPECT_GT(brightPixels(*image, CDRect(g.top + 1, g.left + 8, g.top + ch, g.right - 8)), 20) << i;
    }
    // Style 4 keeps its outline without a title: the edges beside and below
    // the label are not the fill.
    CDRect const& plain = *groups.back()->GetRect();
    EXPECT_EQ(groups.back()->GetCaptionGroup(), nullptr);
    // The fill is sampled at x 110 and y 325, inside the group and 4 rows above its bottom edge.
    // The far edges are read at right - 1 and bottom - 1, because a rectangle's right and bottom
    // lie just outside it.
    const auto fill = image->pixel(plain.left + 100, plain.bottom - 5) & 0xFFFFFF;
    for (auto edge : {image->pixel(plain.left, plain.top + 15), image->pixel(plain.right - 1, plain.top + 15),
                      image->pixel(plain.left + 100, plain.bottom - 1)})
      EXPECT_NE(edge & 0xFFFFFF, fill);
    // The child label stays visible above its group's view.
    CDRect const& label = *groups[0]->GetCaptionGroup()->GetNextElement()->GetRect();
    EXPECT_GT(brightPixels(*image, label), 10);

    CFilterParamGroup* halation = groups[1];
    // Relative to the group, unlike GetRect, so the click below adds the group's left and top. An
    // arrow spanning 4 to 16, for example, would be hit at x 210 + 10 = 220.
    const CDRect arrow = halation->GetExpanderRect();
    // An empty rectangle would mean that there is no arrow to hit, so the test stops here instead
    // of clicking at a meaningless point.
    ASSERT_LT(arrow.left, arrow.right);
    ak::Event down, up;
    down.type = ak::EventType::MouseDown;
    up.type = ak::EventType::MouseUp;
    down.window = up.window = &window;
    down.location = up.location = {double(halation->GetRect()->left + (arrow.left + arrow.right) / 2),
                                   double(halation->GetRect()->top + (arrow.top + arrow.bottom) / 2)};
    ak::Application::shared().deliver(down);
    ak::Application::shared().deliver(up);
    // The click only starts the fold. IsExpanded turns false once the run loop has gone through
    // the 200 ms delay, so both states are checked, one on each side of run_for.
    EXPECT_TRUE(halation->IsExpandPending());
    vtplatform::runloop::RunLoop::current()->run_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(halation->IsExpanded());
  }
  CApplicationGlobalsInternal::app.reset();
  vtplatform::runloop::RunLoop::current()->set_clock(nullptr);
}
