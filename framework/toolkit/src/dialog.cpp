// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "foundation/value.h"
#include "platform/appkit.h"
#include "platform/graphics.h"
#include "platform/utf8.h"
#include "toolkit/application_services.h"
#include "toolkit/bridge.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_group.h"
#include "toolkit/services.h"

// Puts toolkit dialogs on native windows and runs them from declaration to closing. DoModal and
// DoModeless build a window, store it in m_window and call Init, which declares the controls and
// then creates them; DoModal then blocks until CloseDialog ends the modal loop and passes the
// result to OnOK or OnCancel. Focus, hit tests, cursor and colour updates walk one registry of
// controls in the order they were added. Rectangles are top-down in top, left, bottom, right
// order, while window frames are bottom-up, so the geometry methods convert between them.
VT_NAMESPACE_BEGIN

namespace ak = vtplatform::appkit;

// Holds a pointer from constructor to destructor, which lets IsValidDialog answer for a pointer
// whose dialog may already be gone.
std::vector<CGenericDialog*> CGenericDialogGlobalsInternal::all_dialogs;
// Work area noted when a dialog is about to close. Size falls back on it when there is no other
// main window to go by, and the flag below tells whether it was ever filled.
CDRect CGenericDialogGlobalsInternal::m_lastScreenRect;
bool CGenericDialogGlobalsInternal::m_hasLastScreenRect = false;

namespace {

// While VT_WINDOW_SNAPSHOTS names a folder, every dialog shown modally is
// written there as "<n>-<title>.png", numbered in showing order.
void snapshotShownWindow(ak::Window& window, std::wstring const& title) {
  const char* folder = std::getenv("VT_WINDOW_SNAPSHOTS");
  if (!folder || !*folder) return;
  static int shown = 0;
  std::string name;
  // Anything but an ASCII letter or digit becomes an underscore, so "Save As" gives "Save_As".
  for (wchar_t c : title) name += (std::iswalnum(c) && c < 128) ? char(c) : '_';
  char number[16];
  std::snprintf(number, sizeof number, "%02d-", ++shown);
  window.displayIfNeeded();
  const auto image = vtplatform::graphics::Snapshot(window);
  // A failed snapshot still writes an empty file, which keeps the numbers in step with the dialogs
  // shown.
  WriteSnapshotFile(number + name + ".png", image ? image->pngData() : std::string());
}

std::string narrow(std::wstring_view text) { return vtplatform::unicode::Utf8FromWide(text); }

// Difference between a frame height and a content height. Callers add it when they have a content
// height and must set a frame; it is 0 without a window and never negative.
double titleBar(WindowHandle window) {
  if (!window) return 0;
  const double t = window->frame().height - window->contentSize().height;
  return t < 0 ? 0 : t;
}

// Base for flipping between bottom-up and top-down y; 0 when no screen is attached.
double firstScreenHeight() {
  const auto screens = ak::Application::shared().screens();
  return screens.empty() ? 0 : screens.front().frame.height;
}

// Only these schemes are opened as URLs; case does not matter.
bool isWebURL(std::string const& text) {
  // Only the text is lowercased, so the scheme passed in must be lower case already. A text that
  // is just the scheme fails, because something must follow it.
  auto starts = [&](const char* scheme) {
    const std::size_t n = std::strlen(scheme);
    if (text.size() <= n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
    return true;
  };
  if (!starts("http://") && !starts("https://")) return false;
  // Refuses spaces and control characters. The unsigned cast matters: UTF-8 bytes above 0x7F would
  // be negative as plain signed char and be refused too.
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x21; });
}

}  // namespace

// ---- the registry ----

int CDialogControlCollection::AddControl(CGenericControl* control) {
  // The array has a fixed size; a full registry answers -1 and leaves the control out, otherwise
  // the result is the new index.
  if (m_count >= kCapacity) return -1;
  m_controls[m_count] = control;
  return m_count++;
}

void CDialogControlCollection::RemoveControl(CGenericControl* control) {
  for (int i = 0; i < m_count; ++i) {
    if (m_controls[i] != control) continue;
    // Closes the gap without changing the order, which AdvanceFocus relies on. Removing index 1 of
    // 4 moves 2 and 3 down to 1 and 2, so indexes held elsewhere go stale.
    std::copy(m_controls + i + 1, m_controls + m_count, m_controls + i);
    --m_count;
    return;
  }
}

CGenericControl* CDialogControlCollection::GetControl(int index) const {
  return (index >= 0 && index < m_count) ? m_controls[index] : nullptr;
}

// ---- the move timer ----

void CDialogMoveTimer::OnTimer() {
  // One shot: the timer stops itself after the check, and the next move or resize starts it again.
  if (m_dialog) m_dialog->ProcessMultipleMonitor(true);
  StopTimer();
}

// ---- life ----

CGenericDialog::CGenericDialog(CApplication* application)
    : CGenericContainer(nullptr, nullptr), m_moveTimer(new CDialogMoveTimer(this)), m_application(application) {
  CGenericDialogGlobalsInternal::all_dialogs.push_back(this);
}

CGenericDialog::~CGenericDialog() {
  // The timer points back at this dialog, so it has to go before the rest is torn down.
  m_moveTimer->StopTimer();
  delete m_moveTimer;
  m_moveTimer = nullptr;
  auto& all = CGenericDialogGlobalsInternal::all_dialogs;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  // These lists and pointers only refer to controls. They are emptied before the controls are
  // deleted, so nothing here points at a dead one meanwhile.
  m_actionButtons.clear();
  m_functionButtons.clear();
  m_okButton = m_cancelButton = nullptr;
  m_registry.Clear();
  m_focus = nullptr;
  m_mouseOver = nullptr;
  SetTrackControl(nullptr);
  // The controls' views go before the window that holds them.
  CGenericControl* first = GetFirstElement();
  // Detached before the delete, so the dialog no longer leads to elements that are being
  // destroyed.
  SetFirstElement(nullptr);
  delete first;
  m_registry.Clear();
  DestroyControl();
}

bool CGenericDialog::IsValidDialog(CGenericDialog* dialog) {
  auto const& all = CGenericDialogGlobalsInternal::all_dialogs;
  // Compares addresses only and never reads through the pointer, so a stale one can be asked
  // about.
  return dialog && std::find(all.begin(), all.end(), dialog) != all.end();
}

// Forgets a control that is going away: its registry slot, focus, mouse and tracking pointers,
// button lists and named buttons. A new member that refers to a control needs a line here as well.
void CGenericDialog::ControlGone(CGenericControl* control) {
  m_registry.RemoveControl(control);
  if (m_focus == control) m_focus = nullptr;
  if (m_mouseOver == control) m_mouseOver = nullptr;
  if (GetTrackControl() == control) SetTrackControl(nullptr);
  m_actionButtons.erase(std::remove(m_actionButtons.begin(), m_actionButtons.end(), control), m_actionButtons.end());
  m_functionButtons.erase(std::remove(m_functionButtons.begin(), m_functionButtons.end(), control),
                          m_functionButtons.end());
  if (m_okButton == control) m_okButton = nullptr;
  if (m_mainGroup == control) m_mainGroup = nullptr;
  if (m_cancelButton == control) m_cancelButton = nullptr;
}

void CGenericDialog::DestroyControl() {
  if (!m_window) return;
  WindowHandle window = m_window;
  // Cleared before the window is hidden and deleted, so a call that comes back into the dialog
  // meanwhile finds no window and returns early.
  m_window = nullptr;
  if (m_ownsWindow) {
    window->orderOut();
    delete window;
  }
  m_ownsWindow = false;
}

void CGenericDialog::ShowControl(bool show) {
  CGenericControl::ShowControl(show);
  if (!m_window) return;
  if (show)
    m_window->makeKeyAndOrderFront();
  else
    m_window->orderOut();
}

void CGenericDialog::EnableElements(bool enable) {
  CGenericContainer::EnableElements(enable);
  if (enable) ProcessControls(true);
  RedrawControl(true, false);
}

// ---- geometry ----

void CGenericDialog::GetLocalRect(CDRect* rect) {
  if (!rect) return;
  if (!m_window) {
    *rect = CDRect();
    return;
  }
  // Content size only, without the title bar: 450 wide and 200 high gives bottom 200 and right
  // 450.
  const auto size = m_window->contentSize();
  *rect = CDRect(0, 0, int(size.height), int(size.width));
}

void CGenericDialog::GetBoundsRect(CDRect* rect) {
  if (!rect) return;
  if (!m_window) {
    *rect = CDRect();
    return;
  }
  const ak::Rect f = m_window->frame();
  // Flips the frame's top edge. On a 900 high screen, a frame at y 100 with height 300 gets top
  // 500 and bottom 800.
  const int top = int(firstScreenHeight() - (f.y + f.height));
  *rect = CDRect(top, int(f.x), top + int(f.height), int(f.x + f.width));
}

void CGenericDialog::SetRect(CDRect* rect) {
  if (!rect) return;
  CGenericControl::SetRect(rect);
  if (!m_window) return;
  // The rectangle describes the content, so the title bar is added above it and the bottom edge
  // stays put. With screen height 900, top 400, bottom 600 and a 28 high bar, the frame gets y 300
  // and height 228.
  const double t = titleBar(m_window);
  m_window->setFrame({double(rect->left), firstScreenHeight() - rect->bottom, double(rect->right - rect->left),
                      double(rect->bottom - rect->top) + t});
}

void CGenericDialog::GetMonitorWorkAreaRect(CDRect* rect) {
  if (!rect) return;
  *rect = CDRect();
  if (!m_window || ak::Application::shared().screens().empty()) return;
  const ak::Screen s = m_window->screen();
  const ak::Rect v = s.visibleFrame;
  const int left = int(v.x);
  // Top is the gap between the screen's upper edge and its visible frame. For a 900 high screen at
  // y 0 whose visible frame starts at 50 and is 825 high, it is 25. Without a window or a screen
  // the caller gets the empty rectangle set above.
  const int top = int(s.frame.height - (v.y - s.frame.y) - v.height);
  *rect = CDRect(top, left, top + int(v.height), left + int(v.width));
}

void CGenericDialog::SetMinMaxInfo(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  // Kept even without a window, because Size reads the minimums and DoModal applies all four once
  // the window exists.
  m_minWidth = minWidth;
  m_minHeight = minHeight;
  m_maxWidth = maxWidth;
  m_maxHeight = maxHeight;
  if (!m_window) return;
  const double t = titleBar(m_window);
  m_window->setMinSize({double(minWidth), minHeight + t});
  // The maximum counts only when both values are positive; otherwise the window's own maximum is
  // left alone.
  if (maxWidth > 0 && maxHeight > 0) m_window->setMaxSize({double(maxWidth), maxHeight + t});
}

void CGenericDialog::Size(int width, int height, bool centre) {
  if (!m_window) return;
  const double t = titleBar(m_window);
  // Width and height are those of the content; only the height grows by the title bar.
  const int H = height + int(t);
  CDRect W;
  CGenericDialog* main = ApplicationServices().GetMainWindow(GetDialogApplication());
  // A secondary dialog is fitted to the monitor of the main window. Failing that, the area
  // remembered from the last closing is used, then this window's own monitor.
  if (!IsMainDialog() && main && main != this && main->GetWindowHandle()) {
    main->GetMonitorWorkAreaRect(&W);
  } else if (CGenericDialogGlobalsInternal::m_hasLastScreenRect) {
    W = CGenericDialogGlobalsInternal::m_lastScreenRect;
  } else {
    GetMonitorWorkAreaRect(&W);
  }
  // W is the visible frame already (below the menu bar, beside the dock),
  // top-down; the frame origin is bottom-up.
  const int w = std::max(std::min(W.right - W.left, width), m_minWidth);
  // The minimum is applied last and so beats the available area: on a screen lower than the
  // minimum, the window sticks out rather than shrinks.
  const int h = std::max(std::min(W.bottom - W.top, H), m_minHeight + int(t));
  // Without centring the origin is kept. It is the lower left corner, so a change of height moves
  // the top edge.
  double x = m_window->frame().x, y = m_window->frame().y;
  if (centre) {
    const int visibleBottom = int(firstScreenHeight()) - W.bottom;
    x = W.left + (W.right - W.left - w) / 2;
    // With a 900 high screen, W from 25 to 850 and h 228, the visible bottom is 50 and y becomes
    // 50 + 597 / 2 = 348.
    y = visibleBottom + (W.bottom - W.top - h) / 2;
  }
  m_window->setFrame({x, y, double(w), double(h)});
  RedrawControl(true, false);
}

void CGenericDialog::MoveToLastOpenPos(int x, int y) {
  if (!m_window) return;
  const int m = int(m_window->screen().menuBarHeight);
  for (const ak::Screen& s : ak::Application::shared().screens()) {
    const ak::Rect v = s.visibleFrame;
    // Only x picks the screen; y is not checked. If no screen spans x, the window is centred
    // instead.
    if (v.x <= x && x <= v.x + v.width) {
      // Takes y as measured from above the menu bar. With the visible top at 875, menu bar 25, y
      // 125 and frame height 300, the origin is 475 and the window's top lies 100 below the
      // visible top.
      m_window->setFrameOrigin({double(x), v.y + v.height - (y - m + m_window->frame().height)});
      return;
    }
  }
  m_window->center();
}

bool CGenericDialog::IsDialogZoomed() { return m_window && m_window->isZoomed(); }

void CGenericDialog::ZoomDialog() {
  if (m_window) m_window->zoom();
}

// Moves only start the timer; the monitor check waits until it fires.
void CGenericDialog::OnMove() { m_moveTimer->StartTimer(500); }

void CGenericDialog::OnSize(int, int) {
  ReAllign();
  m_moveTimer->StartTimer(500);
  // A resize can arrive before the controls are declared, when there is no last child to bring
  // into view.
  if (IsDialogDeclared()) EnshureLastChildVisible();
}

void CGenericDialog::ProcessMultipleMonitor(bool notify) {
  for (int i = 0; i < m_registry.GetControlCount(); ++i) {
    CGenericControl* c = m_registry.GetControl(i);
    if (!c->IsColorManaged() || !c->IsControlCreated()) continue;
    CDRect r;
    c->GetScreenRect(&r);
    const int left = GetMonitorAt(CDPoint(r.left, r.top)), right = GetMonitorAt(CDPoint(r.right, r.top));
    // Compares the monitors under the two top corners. A control that straddles two monitors keeps
    // its current one until both corners agree.
    if (left != right || left == c->GetMonitor()) continue;
    const int former = c->GetMonitor();
    c->SetMonitor(left);
    MacControlDC::PrepareICCTransform(c);
    if (notify) {
      c->OnMonitorChanged();
      c->RedrawControl(false, false);
    } else {
      // Without notification the former monitor is put back, so a later notifying pass still sees
      // the change and redraws the control.
      c->SetMonitor(former);
    }
  }
}

// ---- building ----

void CGenericDialog::Init() {
  // Declaring comes first because it adds the elements that CreateControl then creates.
  DeclareDialog();
  CreateControl(true);
}

CPushButton* CGenericDialog::AddOKButton() {
  COKButton* button = AddActionButton<COKButton>(L"OK");
  if (!button) return nullptr;
  button->SetDefault(true);
  m_okButton = button;
  button->SetPadding(1);
  return button;
}

CPushButton* CGenericDialog::AddCancelButton() {
  CCancelButton* button = AddActionButton<CCancelButton>(L"Cancel");
  if (!button) return nullptr;
  m_cancelButton = button;
  button->SetPadding(1);
  return button;
}

void CGenericDialog::ArrangeActionButtons(CDRect* rect, bool vertical) {
  CDRect band;
  if (rect) {
    band = *rect;
  } else {
    GetLocalRect(&band);
    // Default band: the lowest 43 of the content, inset by 20 at each side for a row. A 450 by 200
    // dialog gives top 157, left 20, bottom 200, right 430.
    band.top = band.bottom - 43;
    if (!vertical) {
      band.left += 20;
      band.right -= 20;
    }
  }
  CGenericContainer* group = GetActionButtonGroup();
  CGenericContainer* host = group ? group : this;
  if (!vertical) {
    // Both lists share the band but run in different directions. Only the row of action buttons
    // can be reversed, by AreActionButtonsReverseOrder.
    host->AlignControls(&band, AlignRowRight, 5, nullptr, &m_actionButtons, AreActionButtonsReverseOrder());
    host->AlignControls(&band, AlignRow, 5, nullptr, &m_functionButtons, false);
  } else {
    host->AlignControls(&band, AlignColumn, 5, nullptr, &m_actionButtons, false);
    host->AlignControls(&band, AlignColumnBottom, 5, nullptr, &m_functionButtons, false);
  }
}

void CGenericDialog::AlignDialogControls(AlignDirection direction, int spacing, CDRect* rect, bool vertical) {
  // Frozen during the general pass, because ArrangeActionButtons places these buttons afterwards.
  for (CGenericControl* b : m_actionButtons) b->SetFreeze(true);
  AlignControls(nullptr, direction, spacing, nullptr, nullptr, false);
  for (CGenericControl* b : m_actionButtons) b->UnFreeze(false);
  if (rect) {
    CGenericContainer* group = GetActionButtonGroup();
    if (!group) return;
    CDRect band = *group->GetRect();
    auto* caption = dynamic_cast<CFilterParamGroup*>(group);
    // Here rect holds offsets, not a position: each side is added to the group's own, so a bottom
    // of -10 lifts a group bottom of 200 to 190. A captioned group also loses its caption height
    // at the top.
    band.top += rect->top + (caption ? caption->GetCaptionHeight() : 0);
    band.left += rect->left;
    band.bottom += rect->bottom;
    band.right += rect->right;
    ArrangeActionButtons(&band, vertical);
    return;
  }
  ArrangeActionButtons(nullptr, vertical);
}

CDColor CGenericDialog::GetBackgroundColor(ControlDraw* dc) { return dc ? dc->GetThemeColor(0) : CDColor(0); }

CGenericContainer* CGenericDialog::GetActionButtonGroup() { return GetMainGroup(); }

void CGenericDialog::FilterPresetChanged() { PostUpdatePreview(0, false, true); }

CValue* CGenericDialog::FGetFilterValueMutable(long long id) {
  return ApplicationServices().FindSessionValue(GetApplication(), id);
}

CValue CGenericDialog::FGetFilterValue(long long id) {
  // Yields a copy, or a default CValue when the id is not found; changes to the copy do not reach
  // the session.
  CValue* value = FGetFilterValueMutable(id);
  return value ? *value : CValue();
}

// ---- groups ----

CFilterParamGroup* CGenericDialog::AddGroup(const wchar_t* caption) {
  CFilterParamGroup* group =
      m_mainGroup ? m_mainGroup->AddGroup(caption)
                  : static_cast<CFilterParamGroup*>(AddElementSafe(new CFilterParamGroup(this, caption)));
  if (!group) return nullptr;
  group->SetHAlign(AlignNear);
  group->SetVAlign(AlignNear);
  return group;
}

CFilterParamGroup* CGenericDialog::AddMainGroup() {
  CFilterParamGroup* group = AddGroup(L"");
  if (!group) return nullptr;
  SetMainGroup(group);
  group->SetDirection(AlignOverlay);
  group->SetHAlign(AlignFillSides);
  group->SetVAlign(AlignFillSides);
  group->SetBorderStyle(3);
  group->SetFrame(false);
  group->SetPadding(0);
  group->SetTopPadding(0);
  group->SetLeftPadding(0);
  group->SetRightPadding(0);
  group->SetBottomPadding(0);
  return group;
}

// ---- running and closing ----

WindowHandle CGenericDialog::makeWindow(double x, double y, double width, double height, unsigned style) {
  auto* window = new MacCocoaWindow({x, y, width, height}, style);
  window->setProxy(CCocoaUI::proxy);
  window->setDialog(this);
  return window;
}

bool CGenericDialog::DoModal(CGenericDialog* parent, const wchar_t* title, bool resizable) {
  return DoModal(parent, title ? std::wstring_view(title) : std::wstring_view(), resizable);
}

bool CGenericDialog::DoModal(CGenericDialog* parent, std::wstring_view title, bool resizable) {
  const std::wstring ownTitle(title);  // terminated copy
  CCocoaUI::Begin();
  m_resizable = resizable;
  if (parent) parent->OnActivate(false);
  // Drops a window left from an earlier run, so the same dialog object can be run again.
  DestroyControl();
  const unsigned style = resizable ? (ak::kTitled | ak::kClosable | ak::kMiniaturizable | ak::kResizable)
                                   : (ak::kTitled | ak::kClosable);
  WindowHandle window = makeWindow(0, 0, 500, 500, style);
  window->setTitle(narrow(ownTitle));
  {
    MacControlDC dc(this);
    const CDColor c = dc.GetThemeColor(0);
    // Scales components to the 0 to 1 range the window expects; 255 becomes 65280 / 65535, about
    // 0.996.
    window->setBackgroundColor({c.Red() * 256 / 65535.0, c.Green() * 256 / 65535.0, c.Blue() * 256 / 65535.0, 1});
  }
  m_modeless = false;
  // Must be set before Init: Size, SetMinMaxInfo and the rectangle methods do nothing useful while
  // m_window is null.
  m_window = window;
  m_ownsWindow = true;
  Init();
  // Repeated after Init so that limits set while declaring or creating the controls are applied to
  // the window.
  if (resizable) SetMinMaxInfo(m_minWidth, m_minHeight, m_maxWidth, m_maxHeight);
  if (m_openZoomed) ZoomDialog();
  OnShowDialog();
  ak::Application& app = ak::Application::shared();
  window->makeKeyAndOrderFront();
  snapshotShownWindow(*window, ownTitle);
  // Blocks here until CloseDialog calls abortModal; m_result is read only after that.
  app.runModal(*window);
  // A list still open from this dialog closes with it, while the window
  // layer it talks to is still there.
  if (CGenericDialog* list = m_openDropDown) list->OnActivate(false);
  window->close();
  // The hooks run after the window has closed but before the parent is enabled again. Any result
  // other than 1 counts as cancelled.
  if (m_result == 1)
    OnOK();
  else
    OnCancel();
  if (parent) {
    parent->EnableElements(true);
    parent->OnActivate(true);
  }
  // With nested modal dialogs, the one still running underneath gets the keyboard back.
  if (ak::Window* outer = app.modalWindow()) outer->makeKeyAndOrderFront();
  // Pairs with Begin at the top; an early return added in between would skip it.
  CCocoaUI::End();
  return m_result == 1;
}

bool CGenericDialog::DoModeless(CGenericDialog* parent, const wchar_t* title, bool resizable, bool) {
  m_resizable = resizable;
  DestroyControl();
  auto* window = static_cast<MacCocoaWindow*>(makeWindow(100, 100, 1000, 800, ak::kBorderless));
  if (title) window->setTitle(narrow(title));
  // Lets this window take input while a modal dialog is running, as a list opened from one must.
  window->setWorksWhenModal(true);
  // Null without a parent, or when the parent has no window of this type; the window then stands
  // alone with its own shadow.
  auto* parentWindow = parent ? dynamic_cast<MacCocoaWindow*>(parent->GetWindowHandle()) : nullptr;
  if (parentWindow)
    parentWindow->addSheet(window);
  else
    window->setHasShadow(true);
  window->setLevel(ak::kPopUpMenuLevel);
  m_modeless = true;
  m_window = window;
  m_ownsWindow = true;
  Init();
  EnableElements(true);
  // Returns straight after building, without waiting for an answer.
  return true;
}

void CGenericDialog::CloseDialog(int result) {
  // Accepts 1 for OK and 2 for cancel, and ignores the rest. Result 2 asks OnBeforeCancel(true),
  // so a cancel that comes through DoCancel asks twice, first with false and then with true; an
  // override must cope with both.
  if (result != 1 && !(result == 2 && OnBeforeCancel(true))) return;
  // Stored before the loop is aborted, because DoModal reads it as soon as runModal returns.
  m_result = result;
  ak::Application::shared().abortModal();
  if (m_window) m_window->orderOut();
}

void CGenericDialog::DoOK() {
  if (OnBeforeOK()) CloseDialog(1);
}

void CGenericDialog::DoCancel() {
  if (OnBeforeCancel(false)) CloseDialog(2);
}

bool CGenericDialog::OnBeforeOK() {
  // Taken while the window still exists, since the work area comes from its screen. An override
  // that skips this base method leaves the remembered area as it was.
  GetMonitorWorkAreaRect(&CGenericDialogGlobalsInternal::m_lastScreenRect);
  CGenericDialogGlobalsInternal::m_hasLastScreenRect = true;
  return true;
}

bool CGenericDialog::OnBeforeCancel(bool) {
  GetMonitorWorkAreaRect(&CGenericDialogGlobalsInternal::m_lastScreenRect);
  CGenericDialogGlobalsInternal::m_hasLastScreenRect = true;
  return true;
}

void CGenericDialog::Activate() {
  if (m_window) m_window->makeKeyAndOrderFront();
}

void CGenericDialog::BringToForeground() {
  if (m_window) m_window->makeKeyAndOrderFront();
}

void CGenericDialog::OpenURL(const char* text) {
  if (!text) return;
  const std::string url(text);
  if (isWebURL(url)) ak::Application::shared().openURL(url);
}

void CGenericDialog::OpenURL(const wchar_t* text) {
  if (!text) return;
  const std::string url = narrow(text);
  if (isWebURL(url)) ak::Application::shared().openURL(url);
}

void CGenericDialog::OpenURL(const std::filesystem::path& path) {
  // A path is shown in the file viewer, not opened.
  if (!path.empty()) ak::Application::shared().revealInFileViewer(path);
}

// ---- focus, hit tests and cursor ----

CGenericControl* CGenericDialog::GetFocusControl() {
  for (int i = 0; i < m_registry.GetControlCount(); ++i) {
    CGenericControl* c = m_registry.GetControl(i);
    // Asks the controls themselves and does not use m_focus; a hidden or disabled control does not
    // count as focused.
    if (c->HasFocus() && c->IsVisible() && c->IsEnabled()) return c;
  }
  return nullptr;
}

void CGenericDialog::AdvanceFocus(bool backward) {
  const int n = m_registry.GetControlCount();
  auto qualifies = [](CGenericControl* c) { return c->CanHaveFocus() && c->IsVisible() && c->IsEnabled(); };
  CGenericControl* current = GetFocusControl();
  int at = -1;
  for (int i = 0; current && i < n; ++i)
    if (m_registry.GetControl(i) == current) at = i;
  CGenericControl* chosen = nullptr;
  // With nothing focused, the first control that qualifies is taken, whichever direction was asked
  // for.
  if (at < 0) {
    for (int i = 0; i < n && !chosen; ++i)
      if (qualifies(m_registry.GetControl(i))) chosen = m_registry.GetControl(i);
  } else {
    for (int step = 1; step < n && !chosen; ++step) {
      // Wraps at both ends; adding n keeps the index from going negative, so from 0 of 4 one step
      // back is 3. Steps stop at n - 1, before coming round to the current control.
      CGenericControl* c = m_registry.GetControl(backward ? (at - step + n) % n : (at + step) % n);
      if (qualifies(c)) chosen = c;
    }
  }
  if (!chosen) return;
  chosen->SetFocus();
  chosen->RedrawControl(true, false);
}

CGenericControl* CGenericDialog::GetControlUnderMouse(CDPoint* point) {
  if (!point) return nullptr;
  for (int i = 0; i < m_registry.GetControlCount(); ++i) {
    CGenericControl* c = m_registry.GetControl(i);
    if (!c->HasMouseEvents() || !c->IsVisible() || !c->IsEnabled()) continue;
    CDRect r;
    c->GetBoundsRect(&r);
    // Edges count as inside on all four sides, so on a shared edge the control registered first
    // wins.
    if (r.left <= point->x && point->x <= r.right && r.top <= point->y && point->y <= r.bottom) return c;
  }
  return nullptr;
}

bool CGenericDialog::OnSetCursor(CDPoint* point) {
  for (int i = 0; point && i < m_registry.GetControlCount(); ++i) {
    CGenericControl* c = m_registry.GetControl(i);
    // Skipping the dialog itself prevents endless recursion through the call below.
    if (c == this || !c->IsControlCreated() || !c->HasMouseEvents() || !c->IsEnabled()) continue;
    CDRect const& r = *c->GetRect();
    if (r.left <= point->x && point->x <= r.right && r.top <= point->y && point->y <= r.bottom)
      return c->OnSetCursor(point);
  }
  // Reached when no control is hit or the point is null.
  SetArrowCursor();
  return false;
}

// ---- the dialog's buttons ----

void COKButton::OnClicked(CDPoint*) {
  // Goes through DoOK rather than CloseDialog, so OnBeforeOK can refuse.
  if (CGenericDialog* dialog = GetDialog()) dialog->DoOK();
}

void CCancelButton::OnClicked(CDPoint*) {
  if (CGenericDialog* dialog = GetDialog()) dialog->DoCancel();
}

VT_NAMESPACE_END
