// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/bridge.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "toolkit/application_services.h"
#include "toolkit/dialog.h"
#include "toolkit/services.h"

// Carries native window, view and menu events to the toolkit's dialogs and controls.
// MacCocoaWindow's delegate methods and HandleControlViewEvent receive them and call the window's
// proxy, which turns coordinates into whole-number points and calls the dialog's or control's own
// handlers in a fixed order. CCocoaUI counts its users and keeps one proxy and the application's
// menu target while the count is above zero. Windows and their sheets point at each other, so both
// sides are unlinked whenever one of them goes away. The last mouse position is kept per window,
// because key events are passed on with it.
VT_NAMESPACE_BEGIN

namespace ak = vtplatform::appkit;

namespace {

// Toward zero, within the coordinate's range (NaN as 0): a point far outside
// stays outside rather than wrapping round into the window.
int coordinate(double v) {
  // NaN is tested apart because clamp passes it through, and the clamp comes before the cast
  // because converting an out-of-range double is undefined. Within range 3.9 gives 3 and -3.9
  // gives -3.
  constexpr double low = std::numeric_limits<CDCoord>::min(), high = std::numeric_limits<CDCoord>::max();
  return std::isnan(v) ? 0 : static_cast<int>(std::trunc(std::clamp(v, low, high)));
}

CDPoint GetCDPoint(double x, double y) { return CDPoint(coordinate(x), coordinate(y)); }

// The control becomes its dialog's mouse-over control.
void hover(CGenericControl* control) {
  // A control without a dialog still gets its own flag. No enter or leave handler is called here;
  // Dialog_DoMouseMove sends those.
  if (CGenericDialog* dialog = control->GetDialog()) dialog->SetMouseOverControl(control);
  control->SetMouseOver(true, false);
}

// Mouse presses focus an enabled control whether or not it can keep the focus; this gives the
// focus back to the dialog when it cannot.
void focusDialogWhenUnfocusable(CGenericControl* control) {
  if (control->HasFocus() && !control->CanHaveFocus())
    if (CGenericDialog* dialog = control->GetDialog()) dialog->SetFocus();
}

// Command, Shift, Caps Lock, Option, Control (left and right) and Fn.
bool isModifierKey(int code) { return code >= 54 && code <= 63; }

// Shift is bit 1, Alt 2 and Ctrl 4, so Shift with Ctrl gives 5. The keys are asked for at the time
// of the call, not taken from the event.
int modifierFlags() {
  int flags = 0;
  if (CGenericControl::IsShiftPressed()) flags |= 1;
  if (CGenericControl::IsAltPressed()) flags |= 2;
  if (CGenericControl::IsCtrlPressed()) flags |= 4;
  return flags;
}

// The application object the menu commands reach: the process's one in a
// plug-in, the dialog's own in the installer.
CApplication* menuApplication([[maybe_unused]] CGenericDialog* dialog) {
#if defined(VT_INSTALLER_BUILD)
  return dialog ? dialog->GetDialogApplication() : nullptr;
#else
  return ApplicationServices().ProcessApplication();
#endif
}

// The application's own menu targets: About and Help when no dialog window
// takes them; Preferences does nothing here.
class ApplicationMenuTarget final : public ak::MenuTarget {
 public:
  bool respondsToMenuItem(ak::MenuItem const& item) override {
    return item.tag == ak::kMenuAbout || item.tag == ak::kMenuPreferences || item.tag == ak::kMenuHelp;
  }
  void performMenuItem(ak::MenuItem const& item) override {
    // No dialog is at hand here, so in the installer build this is null and the commands do
    // nothing.
    CApplication* app = menuApplication(nullptr);
    if (!app) return;
    if (item.tag == ak::kMenuAbout) ApplicationServices().About(app);
    if (item.tag == ak::kMenuHelp) ApplicationServices().ShowHelp(app);
  }
};

// The application keeps this object's address as its menu target, so it has to outlive every Begin
// and End pair.
ApplicationMenuTarget g_applicationMenu;

}  // namespace

// ---- UI use ----

int CCocoaUI::count = 0;
CCommonUIProxy* CCocoaUI::proxy = nullptr;

int CCocoaUI::Begin() {
  // Only the first user creates the proxy. Begin, Begin, End, End counts 1, 2, 1, 0, and the
  // second End deletes it.
  if (count == 0) {
    proxy = new CMacImplCommonUIProxy();
    ak::Application::shared().setMenuTarget(&g_applicationMenu);
  }
  return ++count;
}

int CCocoaUI::End() {
  if (count == 1) {
    delete proxy;
    proxy = nullptr;
    // A target that somebody else installed since Begin stays in place.
    if (ak::Application::shared().menuTarget() == &g_applicationMenu) ak::Application::shared().setMenuTarget(nullptr);
  }
  // An End without a Begin leaves zero; a negative count would make the next Begin skip creating
  // the proxy.
  if (count > 0) --count;
  return count;
}

void CCocoaUI::Reset() {
  // Unlike End, this forgets the proxy without deleting it and leaves the menu target alone; the
  // next Begin makes a new proxy.
  proxy = nullptr;
  count = 0;
}

// ---- the proxy ----

bool CMacImplCommonUIProxy::Dialog_IsModeless(CGenericDialog* dialog) { return dialog && dialog->IsModeless(); }

void CMacImplCommonUIProxy::Dialog_DoMove(CGenericDialog* dialog) {
  if (dialog) dialog->OnMove();
}

void CMacImplCommonUIProxy::Dialog_DoResize(CGenericDialog* dialog, int width, int height) {
  if (dialog) dialog->OnSize(width, height);
}

void CMacImplCommonUIProxy::Dialog_DoActivate(CGenericDialog* dialog, bool active) {
  if (dialog) dialog->OnActivate(active);
}

void CMacImplCommonUIProxy::Dialog_DoKeyModifier(CGenericDialog* dialog, double x, double y) {
  if (!dialog) return;
  CDPoint p = GetCDPoint(x, y);
  dialog->OnSetCursor(&p);
  // This runs for the press and the release of any modifier, so the mode follows the present state
  // of Alt: releasing Shift while Alt is held keeps the reset mode on.
  if (CGenericControl::IsAltPressed())
    dialog->StartResetMode();
  else
    dialog->StopResetMode();
}

void CMacImplCommonUIProxy::Dialog_DoMouseMove(CGenericDialog* dialog, double x, double y) {
  if (!dialog) return;
  CDPoint p = GetCDPoint(x, y);
  // A tracking control goes on receiving moves after the pointer has left it; the hit test counts
  // only when nothing tracks.
  CGenericControl* target = dialog->GetTrackControl();
  if (!target) target = dialog->GetControlUnderMouse(&p);
  CGenericControl* former = dialog->GetMouseOverControl();
  if (!target) {
    if (former) {
      former->SetMouseOver(false, false);
      former->OnMouseLeave();
      dialog->SetMouseOverControl(nullptr);
    }
    return;
  }
  CDPoint local = p;
  // Handlers expect points relative to their control: (120, 45) over a view that starts at (100,
  // 30) becomes (20, 15). Without a view the dialog's point is passed as it is.
  if (ak::View* view = target->GetControlHandle()) {
    const ak::Rect f = view->frameInContent();
    local = GetCDPoint(p.x - f.x, p.y - f.y);
  }
  if (!target->OnSetCursor(&local)) dialog->OnSetCursor(&local);
  // The former control hears of the leave before the new one hears of the enter, and during both
  // calls the dialog still names the former control.
  if (target != former) {
    if (former) {
      former->SetMouseOver(false, false);
      former->OnMouseLeave();
    }
    target->SetMouseOver(true, false);
    target->OnMouseEnter();
  }
  dialog->SetMouseOverControl(target);
  target->OnMouseMove(&local);
}

void CMacImplCommonUIProxy::Dialog_DoKeyDown(CGenericDialog* dialog, double x, double y, int code) {
  if (!dialog) return;
  CDPoint p = GetCDPoint(x, y);
  dialog->OnSetCursor(&p);
  const int modifiers = modifierFlags();
  CGenericControl* focus = dialog->GetFocusControl();
  // The focused control sees the key first, then the dialog's OnKeyDown, then ProcessKeyDown with
  // the translated character. The first to return true ends the chain, so Return and Escape close
  // the dialog only when nobody wanted them.
  if (focus && focus->OnKeyDown(code, modifiers)) return;
  if (dialog->OnKeyDown(code, modifiers)) return;
  if (dialog->ProcessKeyDown(CGenericControl::IsCtrlPressed(), CGenericControl::IsShiftPressed(),
                             CGenericControl::IsAltPressed(), GetCharByKeyCode(code)))
    return;
  // In a modeless dialog, or while a drop-down is open, Return and Escape must not end the dialog.
  if (dialog->IsModeless() || dialog->GetOpenDropDown()) return;
  if (code == ak::keys::kEscape)
    dialog->DoCancel();
  else if (code == ak::keys::kReturn)
    dialog->DoOK();
}

void CMacImplCommonUIProxy::Dialog_DoKeyUp(CGenericDialog* dialog, double x, double y, int code) {
  if (!dialog) return;
  CDPoint p = GetCDPoint(x, y);
  dialog->OnSetCursor(&p);
  const int modifiers = modifierFlags();
  CGenericControl* focus = dialog->GetFocusControl();
  if (focus && focus->OnKeyUp(code, modifiers)) return;
  dialog->OnKeyUp(code, modifiers);
}

bool CMacImplCommonUIProxy::Dialog_DoMenuValidateItem(CGenericDialog* dialog) {
  CGenericDialog* main = ApplicationServices().GetMainWindow(menuApplication(dialog));
  ak::Window* window = main ? main->GetWindowHandle() : nullptr;
  // The dialog only serves to find the application; the window tested is the main one. The menu
  // items are therefore off while another window has the keyboard.
  return window && window->isKeyWindow();
}

void CMacImplCommonUIProxy::Dialog_DoMenuAbout(CGenericDialog* dialog) {
  ApplicationServices().ShowAbout(menuApplication(dialog), false);
}

void CMacImplCommonUIProxy::Dialog_DoMenuPreferences(CGenericDialog* dialog) {
  ApplicationServices().ShowPreferences(menuApplication(dialog));
}

void CMacImplCommonUIProxy::Dialog_DoMenuQuit(CGenericDialog* dialog) {
  CGenericDialog* main = ApplicationServices().GetMainWindow(menuApplication(dialog));
  // The main window is asked to close, whichever dialog received the command.
  if (ak::Window* window = main ? main->GetWindowHandle() : nullptr) window->performClose();
}

void CMacImplCommonUIProxy::Control_DoDraw(CGenericControl* control) {
  if (control) control->RedrawControl(false, true);
}

void CMacImplCommonUIProxy::Control_DoMouseDown(CGenericControl* control, double x, double y, int clickCount) {
  // A disabled control takes neither hover nor focus from a press.
  if (!control || !control->IsEnabled()) return;
  CDPoint p = GetCDPoint(x, y);
  hover(control);
  control->SetFocus();
  // A double click starts no tracking. Any other count, a third click included, is an ordinary
  // press.
  if (clickCount == 2) {
    control->OnMouseDblClick(&p);
  } else {
    control->OnMouseDown(&p);
    // OnMouseDown may run code that moves the hover, so it is set again. The first OnMouseTrack
    // gets the press point, so a click without a drag is tracked once too.
    hover(control);
    control->StartTracking();
    control->OnMouseTrack(&p);
  }
  control->OnSetCursor(&p);
}

void CMacImplCommonUIProxy::Control_DoMouseUp(CGenericControl* control, double x, double y) {
  if (!control) return;
  CDPoint p = GetCDPoint(x, y);
  hover(control);
  // Tracking stops before the enabled test: a control disabled during the press would otherwise
  // remain the track control and capture later mouse moves.
  control->StopTracking();
  if (control->IsEnabled()) control->OnMouseUp(&p);
  focusDialogWhenUnfocusable(control);
  control->OnSetCursor(&p);
}

void CMacImplCommonUIProxy::Control_DoMouseTrack(CGenericControl* control, double x, double y) {
  if (!control || !control->IsEnabled()) return;
  CDPoint p = GetCDPoint(x, y);
  hover(control);
  // After a double click no tracking is on yet, so a drag has to start it here.
  control->StartTracking();
  control->OnMouseTrack(&p);
}

void CMacImplCommonUIProxy::Control_DoRMouseDown(CGenericControl* control, double x, double y) {
  if (!control || !control->IsEnabled()) return;
  CDPoint p = GetCDPoint(x, y);
  hover(control);
  control->SetFocus();
  control->OnRMouseDown(&p);
  focusDialogWhenUnfocusable(control);
  if (!control->OnSetCursor(&p))
    if (CGenericDialog* dialog = control->GetDialog()) dialog->OnSetCursor(&p);
}

void CMacImplCommonUIProxy::Control_DoMouseWheel(CGenericControl* control, double x, double y, double deltaX,
                                                 double deltaY) {
  if (!control) return;
  // Fractions are dropped toward zero: 0.6 becomes 0 and sends nothing, -1.8 becomes -1.
  const int dx = static_cast<int>(std::trunc(deltaX)), dy = static_cast<int>(std::trunc(deltaY));
  if (!control->IsEnabled()) return;
  CGenericControl* receiver = control;
  // A control with mouse events that is not a parameter row takes the wheel itself. Otherwise the
  // focused parameter row gets it, even when the pointer is over another row; without such a focus
  // it stays with the control under the pointer.
  if (!(control->HasMouseEvents() && !control->IsParamControl())) {
    CGenericDialog* dialog = control->GetDialog();
    CGenericControl* focus = dialog ? dialog->GetFocusControl() : nullptr;
    if (focus && focus->IsParamControl()) receiver = focus;
  }
  CDPoint p = GetCDPoint(x, y);
  if (dx != 0) receiver->OnMouseHWheel(&p, dx);
  if (dy != 0) receiver->OnMouseWheel(&p, dy);
}

bool CMacImplCommonUIProxy::Control_DoTextKeyUp(CGenericControl* control, int code) {
  if (!control) return false;
  CGenericDialog* dialog = control->GetDialog();
  switch (code) {
    case ak::keys::kEscape:
      if (dialog) dialog->DoCancel();
      return true;
    case ak::keys::kReturn:
      if (dialog) dialog->DoOK();
      return true;
    case ak::keys::kTab: {
      CGenericControl* next = CGenericControl::IsShiftPressed() ? GetPrevVisibleEditBox(control)
                                                                : GetNextVisibleEditBox(control);
      // Tab counts as handled even when there is no other edit box and the focus stays.
      if (next) next->SetFocus();
      return true;
    }
    default:
      return false;
  }
}

// ---- the dialog window ----

class MacCocoaWindow::ContentEvents final : public ak::EventHandler {
 public:
  explicit ContentEvents(MacCocoaWindow& window) : m_window(window) {}
  bool handleEvent(ak::View&, ak::Event const& event, ak::Point local) override {
    // A click on no control still tells the floating lists that they lost
    // activation (they close), as a click on a control does.
    if (event.type == ak::EventType::MouseDown) {
      if (m_window.m_proxy && !m_window.m_proxy->Dialog_IsModeless(m_window.m_dialog)) m_window.deactivateSheets();
      return true;
    }
    if (event.type != ak::EventType::MouseMoved) return false;
    // Kept for windowKeyEvent, which passes it along with each key.
    m_window.m_mouse = local;
    if (m_window.m_proxy) m_window.m_proxy->Dialog_DoMouseMove(m_window.m_dialog, local.x, local.y);
    return true;
  }

 private:
  // The window owns this handler and deletes it in its destructor, so the reference stays valid.
  MacCocoaWindow& m_window;
};

MacCocoaWindow::MacCocoaWindow(ak::Rect content, unsigned style)
    : ak::Window(content, style), m_contentEvents(new ContentEvents(*this)) {
  setDelegate(this);
  contentView()->setEventHandler(m_contentEvents);
}

MacCocoaWindow::~MacCocoaWindow() {
  // Both directions are unlinked, so neither the container nor a child keeps a pointer to this
  // window. The children themselves are not deleted.
  leaveContainer();
  for (MacCocoaWindow* child : m_sheets) child->m_container = nullptr;
  m_sheets.clear();
  // The content view must let go of the handler before it is deleted below.
  contentView()->setEventHandler(nullptr);
  setDelegate(nullptr);
  delete m_contentEvents;
}

void MacCocoaWindow::addSheet(MacCocoaWindow* child) {
  if (!child || child == this) return;
  // A child has at most one container. Leaving first also means that adding it again moves it to
  // the end instead of listing it twice.
  child->leaveContainer();
  m_sheets.push_back(child);
  child->m_container = this;
}

void MacCocoaWindow::leaveContainer() {
  if (!m_container) return;
  auto& list = m_container->m_sheets;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  m_container = nullptr;
}

void MacCocoaWindow::deactivateSheets() {
  // The loop walks the copy but looks each child up in the live list before using it, since an
  // earlier child's handler may have removed or destroyed it.
  const std::vector<MacCocoaWindow*> children = m_sheets;  // a child may close itself
  for (MacCocoaWindow* child : children)
    if (m_proxy && std::find(m_sheets.begin(), m_sheets.end(), child) != m_sheets.end())
      m_proxy->Dialog_DoActivate(child->dialog(), false);
}

bool MacCocoaWindow::windowShouldClose(ak::Window&) {
  // The close box ends the modal loop with result 0; returning false keeps the window from closing
  // by itself.
  ak::Application::shared().stopModal(0);
  return false;
}

// Once out of the container's list, a closed window gets no more deactivations from it.
void MacCocoaWindow::windowWillClose(ak::Window&) { leaveContainer(); }

void MacCocoaWindow::windowDidMove(ak::Window&) {
  if (m_proxy) m_proxy->Dialog_DoMove(m_dialog);
}

void MacCocoaWindow::windowDidResize(ak::Window&) {
  if (!m_proxy) return;
  const ak::Rect f = frame();
  m_proxy->Dialog_DoResize(m_dialog, static_cast<int>(f.width), static_cast<int>(f.height));
}

void MacCocoaWindow::windowDidBecomeKey(ak::Window&) {
  if (!m_proxy) return;
  // Sheets are deactivated before the dialog learns that it is active. A modeless dialog leaves
  // its sheets alone.
  if (!m_proxy->Dialog_IsModeless(m_dialog)) deactivateSheets();
  m_proxy->Dialog_DoActivate(m_dialog, true);
}

void MacCocoaWindow::windowDidResignKey(ak::Window&) {
  if (!m_proxy) return;
  if (!m_proxy->Dialog_IsModeless(m_dialog)) deactivateSheets();
  m_proxy->Dialog_DoActivate(m_dialog, false);
}

void MacCocoaWindow::windowDidResignMain(ak::Window&) {
  if (m_proxy) m_proxy->Dialog_DoActivate(m_dialog, false);
}

bool MacCocoaWindow::respondsToMenuItem(ak::MenuItem const& item) {
  // Help is not claimed here, which leaves it to the application's own menu target.
  return item.tag == ak::kMenuAbout || item.tag == ak::kMenuPreferences || item.tag == ak::kMenuQuit;
}

bool MacCocoaWindow::validateMenuItem(ak::MenuItem const&) {
  return m_proxy && m_proxy->Dialog_DoMenuValidateItem(m_dialog);
}

void MacCocoaWindow::performMenuItem(ak::MenuItem const& item) {
  if (!m_proxy) return;
  if (item.tag == ak::kMenuAbout) m_proxy->Dialog_DoMenuAbout(m_dialog);
  if (item.tag == ak::kMenuPreferences) m_proxy->Dialog_DoMenuPreferences(m_dialog);
  if (item.tag == ak::kMenuQuit) m_proxy->Dialog_DoMenuQuit(m_dialog);
}

bool MacCocoaWindow::windowKeyEvent(ak::Window&, ak::Event const& event) {
  if (!m_proxy) return false;
  // Modifiers are sorted out before the event type is looked at, so they never reach the dialog as
  // ordinary key presses or releases.
  if (isModifierKey(event.keyCode)) {
    m_proxy->Dialog_DoKeyModifier(m_dialog, m_mouse.x, m_mouse.y);
    return true;
  }
  if (event.type == ak::EventType::KeyDown)
    m_proxy->Dialog_DoKeyDown(m_dialog, m_mouse.x, m_mouse.y, event.keyCode);
  else if (event.type == ak::EventType::KeyUp)
    m_proxy->Dialog_DoKeyUp(m_dialog, m_mouse.x, m_mouse.y, event.keyCode);
  else
    return false;
  // Ordinary keys count as handled whether or not the dialog used them.
  return true;
}

// ---- screens and view events ----

int GetMonitorAt(CDPoint point) {
  ak::Application& app = ak::Application::shared();
  const auto screens = app.screens();
  if (screens.empty()) return 0;
  const double firstHeight = screens.front().frame.height;
  // Points count downward from the top of the first screen, frames upward: with a height of 900, y
  // 100 becomes 800.
  const double x = point.x, y = firstHeight - point.y;
  for (const ak::Screen& s : screens) {
    const ak::Rect f = s.frame;
    // The flip swaps which vertical edge is included. At that height the top row, y 0, becomes 900
    // and must still belong to the first screen, while y 900 becomes 0 and belongs to a screen
    // below.
    if (x >= f.x && x < f.x + f.width && y > f.y && y <= f.y + f.height) return static_cast<int>(s.displayId);
  }
  // A point outside every screen counts as on the main screen; 0 is returned only when there are
  // no screens.
  return static_cast<int>(app.mainScreen().displayId);
}

bool HandleControlViewEvent(CGenericControl* control, ak::View& view, ak::Event const& event, ak::Point local) {
  if (!control) return false;
  ak::Window* window = view.window();
  auto* dialogWindow = dynamic_cast<MacCocoaWindow*>(window);
  CCommonUIProxy* proxy = dialogWindow ? dialogWindow->proxy() : nullptr;
  // Events from views outside a MacCocoaWindow, or in one without a proxy, are left unhandled.
  if (!proxy) return false;
  switch (event.type) {
    case ak::EventType::MouseDown:
      // Sheets are deactivated before the control sees the press; in the other order, a list
      // opened by this very click would be told at once that it lost activation.
      if (dialogWindow && !proxy->Dialog_IsModeless(dialogWindow->dialog())) dialogWindow->deactivateSheets();
      proxy->Control_DoMouseDown(control, local.x, local.y, event.clickCount);
      return true;
    case ak::EventType::MouseUp:
      proxy->Control_DoMouseUp(control, local.x, local.y);
      return true;
    case ak::EventType::MouseDragged:
      proxy->Control_DoMouseTrack(control, local.x, local.y);
      return true;
    case ak::EventType::RightMouseDown:
      proxy->Control_DoRMouseDown(control, local.x, local.y);
      return true;
    case ak::EventType::ScrollWheel:
      proxy->Control_DoMouseWheel(control, local.x, local.y, event.deltaX, event.deltaY);
      return true;
    default:
      return false;
  }
}

VT_NAMESPACE_END
