// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/control.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "foundation/resource.h"
#include "platform/appkit.h"
#include "platform/utf8.h"
#include "toolkit/bridge.h"
#include "toolkit/context_menu.h"
#include "toolkit/dialog.h"
#include "toolkit/mac_dc.h"
#include "toolkit/services.h"

// Implements the base control and the container that groups controls into a tree. A control keeps
// its own rectangle, text and flags, and passes them to a platform view once it has one, so it can
// be set up before its window exists. Questions about window, dialog, background colour and
// actions climb the parent chain, while a container hands creation, visibility and redraw requests
// down to its children. Children form a singly linked list that owns its members. The views paint
// and forward events to their control until they are detached from it.
VT_NAMESPACE_BEGIN

namespace ak = vtplatform::appkit;

namespace {

std::string toUtf8(std::wstring const& text) { return vtplatform::unicode::Utf8FromWide(text); }

// The view of a control: paints it through a drawing context and hands its
// mouse events to the bridge. Detached views drop everything.
class ControlView : public ak::View, public ak::EventHandler {
 public:
  ControlView(CGenericControl* control, ak::Rect frame) : ak::View(frame), m_control(control) {
    setDrawHandler([this](vtplatform::graphics::Context&, ak::Rect) { paint(); });
    setEventHandler(this);
  }
  // The view is its own event handler, so it must unregister before it goes away.
  ~ControlView() override { setEventHandler(nullptr); }
  void detach() { m_control = nullptr; }
  bool handleEvent(ak::View& view, ak::Event const& event, ak::Point local) override {
    return HandleControlViewEvent(m_control, view, event, local);
  }

 protected:
  CGenericControl* m_control;

 private:
  void paint() {
    ak::Window* window = this->window();
    // A control without a visible window, or a transparent one, is not painted at all, and the
    // monitor check is skipped with it.
    if (!m_control || !window || !window->isVisible() || m_control->IsTransparent()) return;
    MacControlDC dc(m_control);
    dc.BeginDraw();
    const int monitor = static_cast<int>(window->screen().displayId);
    // A change of monitor is reported before OnDraw, so the control can adapt before this very
    // paint.
    if (monitor != m_control->GetMonitor()) {
      m_control->SetMonitor(monitor);
      m_control->OnMonitorChanged();
    }
    m_control->OnDraw(&dc);
    dc.EndDraw();
  }
};

// The text field of an edit control: the field edits the control's text on
// key-downs and answers Escape, Return and Tab on their release.
class TextFieldView final : public ControlView {
 public:
  using ControlView::ControlView;
  bool handleEvent(ak::View& view, ak::Event const& event, ak::Point local) override {
    if (!m_control) return false;
    if (event.type == ak::EventType::KeyDown) {
      // There is no caret: Delete drops the last character and typed ones are appended, so "ab"
      // and a typed c give "abc".
      std::wstring text = m_control->GetText();
      if (event.keyCode == ak::keys::kDelete) {
        if (!text.empty()) text.pop_back();
      } else if (event.keyCode != ak::keys::kTab && event.keyCode != ak::keys::kReturn &&
                 event.keyCode != ak::keys::kEscape) {
        // Control codes below 0x20 and the delete code 0x7F are left out of the text.
        for (char32_t c : event.characters)
          if (c >= 0x20 && c != 0x7F) text.push_back(static_cast<wchar_t>(c));
      }
      m_control->SetText(text.c_str());
      m_control->RedrawControl(false, false);
      return true;
    }
    if (event.type == ak::EventType::KeyUp) {
      auto* window = dynamic_cast<MacCocoaWindow*>(view.window());
      // Without a MacCocoaWindow and its proxy the key release counts as not handled.
      return window && window->proxy() && window->proxy()->Control_DoTextKeyUp(m_control, event.keyCode);
    }
    return ControlView::handleEvent(view, event, local);
  }
};

ak::Rect viewFrame(CDRect const& r) {
  return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
}

// The custom cursor last loaded, with its id.
struct CustomCursor {
  int id = 0;
  std::optional<ak::Cursor> cursor;
};
// One slot shared by all controls, created on first use. SetCursor fills it and empties it.
CustomCursor& customCursor() {
  static CustomCursor c;
  return c;
}

// Ids with a platform shape; for the others SetCursor looks for an image in the resource folder.
std::optional<ak::Cursor::Kind> systemCursor(int id) {
  switch (id) {
    case 128: return ak::Cursor::Kind::PointingHand;
    case 129: return ak::Cursor::Kind::OpenHand;
    case 130: return ak::Cursor::Kind::ClosedHand;
    case 132: return ak::Cursor::Kind::Crosshair;
    case 137: return ak::Cursor::Kind::ResizeLeftRight;
    case 138: return ak::Cursor::Kind::ResizeUpDown;
    default: return std::nullopt;
  }
}

}  // namespace

// ---- construction and destruction ----

CGenericControl::CGenericControl(CGenericControl* parent, const wchar_t* text)
    : m_text(text ? text : L""), m_parent(parent) {}

// Deletes the first child and also the next sibling, so destroying an element that is still linked
// takes every sibling after it along. Use RemoveElement first to destroy just one. The dialog is
// told at the start, while the control's children and view still exist.
CGenericControl::~CGenericControl() {
  if (CGenericDialog* dialog = GetDialog()) dialog->ControlGone(this);
  delete m_firstElement;
  m_firstElement = nullptr;
  delete m_nextElement;
  m_nextElement = nullptr;
  if (m_contextMenuProvider) m_contextMenuProvider->Release();
  m_contextMenuProvider = nullptr;
  DestroyControl();
}

// Offers the action to this control's handler, then to each parent in turn. The root answers true
// even if no handler took it.
bool CGenericControl::OnAction(CGenericControl* control, CDPoint* point, int actionId) {
  if (m_actionHandler && m_actionHandler->OnAction(control, point, actionId)) return true;
  if (m_parent) return m_parent->OnAction(control, point, actionId);
  return true;
}

// ---- element tree ----

int CGenericControl::GetMaxElementsCount() {
#if defined(VT_INSTALLER_BUILD)
  return 1024;
#else
  return 40;
#endif
}

// Appends to the end of the list. On false the child was not linked and still belongs to the
// caller; on true the list owns it.
bool CGenericControl::AddElement(CGenericControl* child) {
  if (!child) return false;
  if (!m_firstElement) {
    SetFirstElement(child);
    return true;
  }
  const int max = GetMaxElementsCount();
  if (max <= 0) return false;
  CGenericControl* e = m_firstElement;
  for (int links = 0;;) {
    if (!e->m_nextElement) {
      e->m_nextElement = child;
      return true;
    }
    e = e->m_nextElement;
    if (++links >= max) return false;
  }
}

// Unlike AddElement, this takes ownership in both cases: a child that cannot be added is deleted,
// and the caller gets null and must not use its old pointer.
CGenericControl* CGenericControl::AddElementSafe(CGenericControl* child) {
  if (AddElement(child)) return child;
  delete child;
  return nullptr;
}

bool CGenericControl::InsertElement(CGenericControl* before, CGenericControl* child) {
  if (!child) return false;
  const int max = GetMaxElementsCount();
  if (GetElementsCount() >= max) return false;
  // In front of the first child, or with no place given, the child leads.
  if (!before || !m_firstElement || before == m_firstElement) {
    child->m_nextElement = m_firstElement;
    m_firstElement = child;
    return true;
  }
  CGenericControl* e = m_firstElement;
  for (int links = 0;;) {
    // If the given place is not in the list, the walk ends at the last child and the new one is
    // appended there.
    if (e->m_nextElement == before || !e->m_nextElement) {
      child->m_nextElement = e->m_nextElement;
      e->m_nextElement = child;
      return true;
    }
    e = e->m_nextElement;
    if (++links >= max) return false;
  }
}

CGenericControl* CGenericControl::InsertElementSafe(CGenericControl* before, CGenericControl* child) {
  if (InsertElement(before, child)) return child;
  delete child;
  return nullptr;
}

CGenericControl* CGenericControl::RemoveElement(int index) {
  if (index < 0 || !m_firstElement) return nullptr;
  CGenericControl* removed = nullptr;
  if (index == 0) {
    removed = m_firstElement;
    m_firstElement = removed->m_nextElement;
  } else {
    CGenericControl* previous = m_firstElement;
    // Stops at the element in front of the wanted one. For index 2 in A, B, C, D this is B, which
    // is then linked to D. An index past the end returns null and leaves the list as it was.
    for (int k = 1; k < index; ++k) {
      previous = previous->m_nextElement;
      if (!previous) return nullptr;
    }
    removed = previous->m_nextElement;
    if (!removed) return nullptr;
    previous->m_nextElement = removed->m_nextElement;
  }
  // Cutting this link is what lets the caller delete the removed control without deleting the
  // siblings that followed it. The caller owns the result.
  removed->m_nextElement = nullptr;
  return removed;
}

bool CGenericControl::DeleteElement(int index) {
  CGenericControl* removed = RemoveElement(index);
  delete removed;
  return removed != nullptr;
}

CGenericControl* CGenericControl::GetElement(int index) {
  if (index < 0) return nullptr;
  CGenericControl* e = m_firstElement;
  for (int k = 0; e && k < index; ++k) e = e->m_nextElement;
  return e;
}

int CGenericControl::GetElementsCount() {
  int n = 0;
  for (CGenericControl* e = m_firstElement; e; e = e->m_nextElement) ++n;
  return n;
}

// ---- freeze ----

bool CGenericControl::IsFrozen() { return m_frozen || (m_parent && m_parent->IsFrozen()); }

// While frozen, SetRect records a rectangle without moving the view; applying it again here
// catches up. If a parent is still frozen the view stays where it is.
void CGenericControl::UnFreeze(bool apply) {
  m_frozen = false;
  if (apply) SetRect(&m_rect);
}

// ---- platform kind ----

bool CGenericControl::IsPlatformControl() { return GetPlatformControlType() != 0 && m_platformControl; }

// Makes the view once and adds it to the window's content. Without a window it does nothing, so it
// can be called again later. Type 2 gets the text field view, the others the plain one.
void CGenericControl::CreatePlatformControl() {
  if (IsControlCreated()) return;
  WindowHandle window = GetWindowHandle();
  if (!window) return;
  ControlView* view = GetPlatformControlType() == 2 ? new TextFieldView(this, viewFrame(m_rect))
                                                     : new ControlView(this, viewFrame(m_rect));
  window->contentView()->addSubview(view);
  m_handle = view;
  // The tooltip reaches the view only through the handle, so the handle has to be set before this
  // call.
  SetToolTip(m_toolTip.c_str());
  SetText(m_text.c_str());
}

// Takes over a view made elsewhere and gives it this control's rectangle and tooltip. If there is
// no window to hold the view, it is deleted here.
void CGenericControl::AdoptPlatformView(ControlHandle view) {
  if (!view || IsControlCreated()) return;
  WindowHandle window = GetWindowHandle();
  if (!window) {
    delete view;
    return;
  }
  view->setFrame(viewFrame(m_rect));
  window->contentView()->addSubview(view);
  m_handle = view;
  SetToolTip(m_toolTip.c_str());
}

// ---- geometry and text ----

void CGenericControl::SetRect(CDRect* rect) {
  if (!rect) return;
  m_rect = *rect;
  // The rectangle has already been stored, so a frozen control or one without a view picks it up
  // later.
  if (!IsFrozen() && m_handle) m_handle->setFrame(viewFrame(m_rect));
}

void CGenericControl::SetSize(int width, int height) {
  m_rect = CDRect(m_rect.top, m_rect.left, m_rect.top + height, m_rect.left + width);
  SetRect(&m_rect);
}

void CGenericControl::Move(int dx, int dy) {
  m_rect = CDRect(m_rect.top + dy, m_rect.left + dx, m_rect.bottom + dy, m_rect.right + dx);
  SetRect(&m_rect);
}

// Moves the top left corner and keeps the size: a control at left 10 sent to x = 25 is moved by
// 15.
void CGenericControl::SetPosition(int x, int y) { Move(x - m_rect.left, y - m_rect.top); }

void CGenericControl::SetText(const wchar_t* text) {
  const std::wstring copy = text ? text : L"";  // text may point into m_text
  m_text = copy;
}

void CGenericControl::SetToolTip(const wchar_t* text) {
  // Copied first because CreatePlatformControl passes the member's own buffer.
  const std::wstring copy = text ? text : L"";
  m_toolTip = copy;
  if (m_handle) {
    m_handle->setToolTip({});
    m_handle->setToolTip(toUtf8(m_toolTip));
  }
}

void CGenericControl::GetToolTipRect(CDPoint*, CDRect* rect) {
  if (rect) *rect = m_rect;
}

// An estimate of 6 pixels for each character, whatever the font: four characters give 24.
int CGenericControl::GetTextWidth() {
  const wchar_t* text = GetText();
  return text ? 6 * static_cast<int>(std::wcslen(text)) : 0;
}

// ---- relations ----

void* CGenericControl::GetDialogHandle() { return m_parent ? m_parent->GetDialogHandle() : nullptr; }
// A plain control has no window of its own and asks its parent; a chain that ends without an
// answer gives null.
WindowHandle CGenericControl::GetWindowHandle() { return m_parent ? m_parent->GetWindowHandle() : nullptr; }
CGenericDialog* CGenericControl::GetDialog() { return m_parent ? m_parent->GetDialog() : nullptr; }

CApplication* CGenericControl::GetApplication() {
  CGenericDialog* dialog = GetDialog();
  return dialog ? dialog->GetDialogApplication() : nullptr;
}

// Finds the nearest ancestor that has been created, skipping those that only group others, and
// falls back to the dialog at the top of the chain.
CGenericControl* CGenericControl::GetParent() {
  if (!m_parent) return GetDialog();
  if (m_parent->IsControlCreated()) return m_parent;
  return m_parent->GetParent();
}

void CGenericControl::GetLocalRect(CDRect* rect) {
  if (!rect) return;
  CDRect bounds;
  GetBoundsRect(&bounds);
  *rect = CDRect(0, 0, bounds.bottom - bounds.top, bounds.right - bounds.left);
}

// Reads the view's actual frame, which can differ from the stored rectangle while the control is
// frozen. Without a view the result is an empty rectangle, and GetLocalRect then has no size
// either.
void CGenericControl::GetBoundsRect(CDRect* rect) {
  if (!rect) return;
  if (!m_handle) {
    *rect = CDRect();
    return;
  }
  const ak::Rect f = m_handle->frame();
  *rect = CDRect(int(f.y), int(f.x), int(f.y + f.height), int(f.x + f.width));
}

void CGenericControl::GetDrawRect(CDRect* rect) {
  if (!rect) return;
  *rect = m_rect;
  // A control with its own view draws from 0, 0. One without a view has to draw at its stored
  // place, so its rectangle keeps its offset.
  if (m_handle) *rect = CDRect(0, 0, m_rect.bottom - m_rect.top, m_rect.right - m_rect.left);
}

void CGenericControl::GetScreenRect(CDRect* rect) {
  if (!rect) return;
  *rect = m_rect;
  WindowHandle window = GetWindowHandle();
  if (!window) return;
  const ak::Rect frame = window->frame();
  const double firstHeight = ak::Application::shared().mainScreen().frame.height;
  // Window frames count upwards from the bottom of the screen, while control rectangles count
  // downwards. On a screen 900 high, a window at y = 100 with height 600 has its top at 900 - 700
  // = 200. With a title bar of 28, a control at top 10 then lands at 238.
  const int left = int(frame.x), top = int(firstHeight - (frame.y + frame.height));
  const int bar = int(window->titleBarHeight());
  *rect = CDRect(m_rect.top + top + bar, m_rect.left + left, m_rect.bottom + top + bar, m_rect.right + left);
}

// ---- life and state ----

void CGenericControl::CreateControl(bool update) {
  if (IsControlCreated()) return;
  CreatePlatformControl();
  if (update) UpdateControl();
  // Registration comes last, when the view exists and the control has been updated.
  if (CGenericDialog* dialog = GetDialog()) dialog->RegisterControl(this);
}

void CGenericControl::DestroyControl() {
  if (!m_handle) return;
  ak::View* view = m_handle;
  // The handle is cleared and the view detached before the delete, so nothing that runs during
  // destruction can reach a half-destroyed view or call back into the control. An adopted view
  // that is not a ControlView skips the detaching.
  m_handle = nullptr;
  if (auto* drawn = dynamic_cast<ControlView*>(view)) drawn->detach();
  delete view;
}

void CGenericControl::UpdateParamControl() {
  if (IsParamControl()) UpdateControl();
}

void CGenericControl::ShowControl(bool show) {
  m_visible = show;
  if (m_handle) m_handle->setHidden(!show);
}

void CGenericControl::ShowControlIfVisible() {
  if (IsVisible()) ShowControl(true);
}

// The flag is stored even without a view. With one, the control is redrawn only if this call set
// the view's enabled state.
void CGenericControl::EnableControl(bool enable) {
  const bool was = m_enabled;
  m_enabled = enable;
  if (!m_handle) return;
  bool changed = false;
  if (enable && CanEnable()) {
    if (!was) {
      m_handle->setEnabled(true);
      changed = true;
    }
  } else if (was) {
    m_handle->setEnabled(false);
    // A disabled control must not keep its hover state.
    m_mouseOver = false;
    changed = true;
  }
  if (changed) RedrawControl(false, false);
}

// Every ancestor has to agree; one that refuses keeps its whole subtree from being redrawn.
bool CGenericControl::CanShow() {
  if (!m_canShow) return false;
  return m_parent ? m_parent->CanShow() : true;
}

// Marks the view for painting, and with now set also makes the window paint at once. Requests are
// dropped while the control is changing, hidden or not allowed to show. The first argument has no
// effect here.
void CGenericControl::RedrawControl(bool, bool now) {
  if (!m_handle || IsChanging() || !IsVisible() || !CanShow()) return;
  m_handle->setNeedsDisplay();
  if (now)
    if (ak::Window* window = m_handle->window()) window->displayIfNeeded();
}

void CGenericControl::SetCursor(int id) {
  CustomCursor& custom = customCursor();
  ak::Application& app = ak::Application::shared();
  m_cursorId = 0;
  if (auto kind = systemCursor(id)) {
    app.setCursor(ak::Cursor::System(*kind));
  } else {
    // The image is loaded only if the slot does not already hold this id, so repeated calls during
    // mouse moves do not read the file again.
    if (!(custom.cursor && custom.id == id)) {
      const std::string folder = util::resource::GetBundleResPath();
      if (!folder.empty()) {
        // These three ids pass the point 0, 15 with their image, the others 0, 0.
        const bool picker = id == 139 || id == 140 || id == 141;
        auto loaded = ak::Cursor::FromPng(std::filesystem::path(folder) / fmt::format("cursor{}.png", id),
                                          picker ? ak::Point{0, 15} : ak::Point{0, 0});
        if (loaded) {
          custom.cursor = std::move(loaded);
          custom.id = id;
        }
      }
    }
    if (custom.cursor) {
      app.setCursor(*custom.cursor);
      m_cursorId = id;
    }
  }
  // Choosing a system cursor empties the slot, so the next custom cursor is loaded from its file
  // again.
  if (m_cursorId == 0 && custom.cursor) {
    custom.cursor.reset();
    custom.id = 0;
  }
}

void CGenericControl::SetArrowCursor() {
  ak::Application::shared().setCursor(ak::Cursor::System(ak::Cursor::Kind::Arrow));
  m_cursorId = 0;
}

// No separate waiting shape is used; the arrow is shown.
void CGenericControl::SetWaitCursor() { SetArrowCursor(); }

void CGenericControl::SetIBeamCursor() {
  ak::Application::shared().setCursor(ak::Cursor::System(ak::Cursor::Kind::IBeam));
  m_cursorId = 0;
}

bool CGenericControl::OnSetCursor(CDPoint*) {
  SetArrowCursor();
  return true;
}

bool CGenericControl::HasFocus() {
  CGenericDialog* dialog = GetDialog();
  return dialog && dialog->GetFocusedControl() == this;
}

void CGenericControl::SetFocus() {
  CGenericDialog* dialog = GetDialog();
  if (!dialog) return;
  // The former control has to be read before the dialog's record is replaced, or it could not be
  // told that it lost the focus.
  CGenericControl* former = dialog->GetFocusedControl();
  dialog->SetFocusedControl(this);
  // Keys go to a focused text field first, otherwise to the dialog.
  if (ak::Window* window = dialog->GetWindowHandle())
    window->setFirstResponder(GetPlatformControlType() == 2 ? m_handle : nullptr);
  // The new control hears of its focus first and the former one afterwards. The dialog's record is
  // already changed by then, so HasFocus gives the new answer inside both callbacks.
  OnFocus(true);
  if (former && former != this && former != dialog) {
    former->OnFocus(false);
    former->RedrawControl(true, false);
  }
}

bool CGenericControl::IsKeyPressed(int code) { return VT_NS::IsKeyPressed(code); }
bool CGenericControl::IsShiftPressed() { return VT_NS::IsKeyPressed(56); }
bool CGenericControl::IsAltPressed() { return VT_NS::IsKeyPressed(58); }
bool CGenericControl::IsCtrlPressed() { return VT_NS::IsKeyPressed(55); }

bool CGenericControl::HitTest(CDPoint* point) {
  if (!point) return false;
  CDRect const& r = *GetRect();
  // Tests the control's placed rectangle, not its draw rectangle, with all four edges included.
  // Two controls sharing an edge therefore both report a hit on it.
  return r.left <= point->x && point->x <= r.right && r.top <= point->y && point->y <= r.bottom;
}

// ---- tracking ----

bool CGenericControl::IsTracking() {
  CGenericDialog* dialog = GetDialog();
  return dialog && dialog->GetTrackControl() == this;
}

void CGenericControl::StartTracking() {
  if (CGenericDialog* dialog = GetDialog()) dialog->SetTrackControl(this);
}

void CGenericControl::StopTracking() {
  // Clears the dialog's tracking control whichever it is, even if this control was not the one
  // tracking.
  if (CGenericDialog* dialog = GetDialog()) dialog->SetTrackControl(nullptr);
}

// ---- popup menu ----

void CGenericControl::ShowPopupMenu(CDPoint* point) {
  CContextMenu* menu = GetContextMenu();
  if (!menu) return;
  // The menu is kept between calls, so the enabled and checked states are refreshed before each
  // showing. A null text leaves an item's title as it was.
  for (int index = 0; index < menu->GetItemCount(); ++index) {
    const int id = menu->GetItemID(index);
    menu->EnableItem(id, GetPopupMenuItemEnabled(id) != 0);
    menu->CheckItem(id, GetPopupMenuItemChecked(id) != 0);
    if (const wchar_t* text = GetPopupMenuItemText(id)) menu->SetItemText(id, text);
  }
  const int chosen = menu->ShowMenu(this, point);
  // The action is sent even when nothing was chosen, with id 0, so handlers have to accept that
  // value.
  OnAction(this, point, chosen);
  RedrawControl(true, false);
  SetFocus();
}

// Takes over one reference from the caller without adding its own, and gives it back on
// replacement or destruction. Setting the same provider again must return early, since releasing
// it could delete the object being kept.
void CGenericControl::SetContextMenuProvider(CContextMenuProvider* provider) {
  if (provider == m_contextMenuProvider) return;
  if (m_contextMenuProvider) m_contextMenuProvider->Release();
  m_contextMenuProvider = provider;
}

CContextMenu* CGenericControl::GetContextMenu() {
  return m_contextMenuProvider ? m_contextMenuProvider->GetMenu() : nullptr;
}

// Starts a drawing, fills the control's area with its background and hands that area back in rect.
// When the result is not null the caller has to end the drawing; null means the context is of
// another kind and nothing was begun.
MacControlDC* CGenericControl::BeginFilledDraw(ControlDraw* base, CDRect* rect) {
  auto* dc = dynamic_cast<MacControlDC*>(base);
  if (!dc) return nullptr;
  dc->BeginDraw();
  GetDrawRect(rect);
  dc->FillRect(rect, GetBackgroundColor(dc));
  return dc;
}

CDColor CGenericControl::GetBackgroundColor(ControlDraw* dc) {
  // The root of the chain decides the colour, so a control blends in with what it stands on.
  // Without a parent the context supplies it, and without a context it is 0.
  if (m_parent) return m_parent->GetBackgroundColor(dc);
  return dc ? dc->GetBackgroundColor() : CDColor(0);
}

// ---- containers ----

CGenericContainer::CGenericContainer(CGenericControl* parent, const wchar_t* text) : CGenericControl(parent, text) {}
CGenericContainer::~CGenericContainer() = default;

void CGenericContainer::UnFreeze(bool apply) {
  // The container's own flag has to fall first: children count as frozen while their parent is,
  // and their rectangles would not be applied.
  CGenericControl::UnFreeze(apply);
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->UnFreeze(apply);
}

// Creates the children but no view for the container itself. The update step is passed on in a
// second pass, once all children have been created.
void CGenericContainer::CreateControl(bool update) {
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->CreateControl(update);
  if (m_dialogUpdateStep > 0)
    for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->SetDialogUpdateStep(m_dialogUpdateStep);
  if (CGenericDialog* dialog = GetDialog()) {
    // Nothing stops a container from being created twice, so any earlier registration is dropped
    // before the new one.
    dialog->UnregisterControl(this);
    dialog->RegisterControl(this);
  }
}

void CGenericContainer::UpdateControl() {
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->UpdateControl();
}

void CGenericContainer::UpdateParamControl() {
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->UpdateParamControl();
}

// Overwrites the visible flag of every child, while ShowControlIfVisible below respects each
// child's own flag.
void CGenericContainer::ShowControl(bool show) {
  CGenericControl::ShowControl(show);
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->ShowControl(show);
}

void CGenericContainer::ShowControlIfVisible() {
  // A hidden container leaves its whole subtree alone, so children marked visible inside it are
  // not brought up.
  if (!IsVisible()) return;
  CGenericControl::ShowControl(true);
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->ShowControlIfVisible();
}

void CGenericContainer::EnableControl(bool enable) {
  CGenericControl::EnableControl(enable);
  EnableElements(enable);
}

void CGenericContainer::EnableElements(bool enable) {
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->EnableControl(enable);
}

void CGenericContainer::SetCanShow(bool can) {
  CGenericControl::SetCanShow(can);
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->SetCanShow(can);
}

void CGenericContainer::RedrawControl(bool all, bool now) {
  CGenericControl::RedrawControl(all, now);
  // Children are only marked, never painted at once, so a large tree does not force a paint for
  // each child.
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->RedrawControl(all, false);
}

void CGenericContainer::SetChanging(bool changing) {
  // Passes the state to the children only; the container's own is not touched here.
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->SetChanging(changing);
}

namespace {

// Aligns [near, far) of one axis by the control's alignment.
void alignAxis(ControlAlign align, int& nearEdge, int& farEdge, int size, int padding, int nearPadding,
               int farPadding) {
  // Example for a span of 0 to 100 with size 20, padding 5, near padding 3 and far padding 2: Fill
  // gives 5 to 95, Near 8 to 28, Far 73 to 93, Center 40 to 60 and FillSides 8 to 93. Center
  // ignores the paddings, and other values leave the span as it is.
  switch (align) {
    case AlignFill:
      nearEdge += padding;
      farEdge -= padding;
      break;
    case AlignNear:
      nearEdge += nearPadding + padding;
      farEdge = nearEdge + size;
      break;
    case AlignFar:
      farEdge -= farPadding + padding;
      nearEdge = farEdge - size;
      break;
    case AlignCenter:
      nearEdge = nearEdge + (farEdge - size - nearEdge) / 2;
      farEdge = nearEdge + size;
      break;
    case AlignFillSides:
      nearEdge += nearPadding + padding;
      farEdge -= farPadding + padding;
      break;
    default:
      break;
  }
}

}  // namespace

// Stacks the children along one axis and aligns them across the other by their own settings.
// Without bounds the children are moved; with bounds nothing moves and the enclosing rectangle is
// returned, so a caller can measure first. Visibility is not considered, so hidden children take
// up space too.
void CGenericContainer::AlignControls(CDRect* rect, AlignDirection direction, int spacing, CDRect* bounds,
                                      std::vector<CGenericControl*>* only, bool reverse) {
  // Starts inside out, so the first child's rectangle replaces every edge. If no child is placed,
  // the bounds stay that way.
  if (bounds) *bounds = CDRect(32767, 32767, -32767, -32767);
  CDRect working;
  if (rect)
    working = *rect;
  else
    GetLocalRect(&working);
  std::vector<CGenericControl*> children;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) children.push_back(e);
  if (children.empty()) return;
  // Stacking from the far end begins with the last child, which keeps the children in their list
  // order on screen. The reverse argument flips this for each direction.
  const bool backwards = (direction == AlignColumnBottom || direction == AlignRowRight) != reverse;
  if (backwards) std::reverse(children.begin(), children.end());

  int offset = 0;
  for (CGenericControl* child : children) {
    // Children not in the given list, and frozen ones below, are skipped before the offset grows,
    // so they leave no gap.
    if (only && std::find(only->begin(), only->end(), child) == only->end()) continue;
    if (child->IsFrozen()) continue;
    // Overlay counts as both column and row: each child is aligned on both axes in the full area,
    // and no offset builds up.
    const bool column = direction == AlignColumn || direction == AlignOverlay || direction == AlignColumnBottom;
    const bool row = direction == AlignRow || direction == AlignOverlay || direction == AlignRowRight;
    if (child->GetHAlign() == AlignNone && column) continue;
    if (child->GetVAlign() == AlignNone && row) continue;
    const int h = child->CalculateControlHeight();
    const int w = child->CalculateControlWidth();
    const int p = child->GetPadding();
    int top = working.top, left = working.left, bottom = working.bottom, right = working.right;
    if (direction <= AlignRowRight && direction >= AlignColumn) {
      if (column) {
        alignAxis(child->GetHAlign(), left, right, w, p, child->GetLeftPadding(), child->GetRightPadding());
        if (direction == AlignColumn) {
          // With spacing 4, heights of 20, 30 and 10 from top 0 give 0 to 20, 24 to 54 and 58 to
          // 68. Top and bottom padding play no part along this axis.
          top += offset;
          bottom = top + h;
          offset += spacing + h;
        } else if (direction == AlignColumnBottom) {
          // Grows upwards from the bottom edge: in an area 100 high, a first child of 20 takes 80
          // to 100, and with spacing 4 the next one ends at 76.
          bottom -= offset;
          top = bottom - h;
          offset += spacing + h;
        }
      }
      if (row) {
        alignAxis(child->GetVAlign(), top, bottom, h, p, child->GetTopPadding(), child->GetBottomPadding());
        if (direction == AlignRow) {
          left += offset;
          right = left + w;
          offset += spacing + w;
        } else if (direction == AlignRowRight) {
          right -= offset;
          left = right - w;
          offset += spacing + w;
        }
      }
    }
    CDRect r(top, left, bottom, right);
    if (!bounds) {
      child->SetRect(&r);
    } else {
      *bounds = CDRect(std::min<int>(bounds->top, r.top), std::min<int>(bounds->left, r.left),
                       std::max<int>(bounds->bottom, r.bottom), std::max<int>(bounds->right, r.right));
    }
  }
}

VT_NAMESPACE_END
