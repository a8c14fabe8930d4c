// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The control tree. Every widget and dialog is a CGenericControl: geometry
// and layout properties, text, flags, its children (a singly linked list it
// owns: a control owns its first child, every control owns its next
// sibling), the routing of actions up the tree, cursor, focus and tracking
// requests and the context-menu hook. CGenericContainer stacks its
// children (AlignControls); CBlankControl is an empty spacer.
//
// Main thread only.

#include <string>
#include <vector>

#include "foundation/namespace.h"
#include "toolkit/draw_types.h"
#include "toolkit/geometry.h"

namespace vtplatform::appkit {
class View;
class Window;
}  // namespace vtplatform::appkit

VT_NAMESPACE_BEGIN

class CApplication;
class CGenericDialog;
class CGenericControl;
class ControlDraw;
class MacControlDC;

using ControlHandle = vtplatform::appkit::View*;
using WindowHandle = vtplatform::appkit::Window*;

class CControlActionHandler {
 public:
  // True: handled.
  virtual bool OnAction(CGenericControl* control, CDPoint* point, int actionId) = 0;

 protected:
  // Protected and not virtual, so a handler cannot be deleted through a pointer to this interface.
  // Whoever creates a handler stays responsible for its life.
  ~CControlActionHandler() = default;
};

class CContextMenu;          // toolkit/context_menu.h
class CContextMenuProvider;  // toolkit/context_menu.h

// Base of the widget hierarchy, made to be usable without overriding anything: the event handlers
// and capability queries have neutral defaults that a widget replaces as needed. Three kinds of
// data sit side by side and are not synchronised by the simple setters: the actual rectangle, the
// layout wishes (size, alignment, paddings) and the platform view, which is null until it is
// created. State fields are private, so derived classes go through the virtual accessors.
class CGenericControl : public CControlActionHandler {
 public:
  CGenericControl(CGenericControl* parent, const wchar_t* text);
  bool OnAction(CGenericControl* control, CDPoint* point, int actionId) override;
  // Virtual because children and siblings are held as CGenericControl pointers, and deleting
  // through such a pointer has to run the derived destructor.
  virtual ~CGenericControl();
  // A copy would share the first child and the next sibling with the original, giving each of them
  // two owners.
  CGenericControl(CGenericControl const&) = delete;
  CGenericControl& operator=(CGenericControl const&) = delete;

  // Element tree.
  virtual int GetMaxElementsCount();
  virtual bool AddElement(CGenericControl* child);
  virtual CGenericControl* AddElementSafe(CGenericControl* child);
  virtual bool InsertElement(CGenericControl* before, CGenericControl* child);
  virtual CGenericControl* InsertElementSafe(CGenericControl* before, CGenericControl* child);
  virtual CGenericControl* RemoveElement(int index);
  virtual bool DeleteElement(int index);
  virtual CGenericControl* GetElement(int index);
  virtual int GetElementsCount();
  virtual CGenericControl* GetFirstElement() { return m_firstElement; }
  // Stores the pointer and nothing more: the former first child is not deleted, and neither the
  // parent nor the sibling link of the new one is set. Replacing the head of a filled list loses
  // the old children unless the caller keeps them or links them behind the new head.
  virtual void SetFirstElement(CGenericControl* element) { m_firstElement = element; }

  // Freeze.
  virtual void SetFreeze(bool frozen) { m_frozen = frozen; }
  virtual bool IsFrozen();
  virtual void UnFreeze(bool apply);

  // Platform kind.
  virtual int GetPlatformControlType() { return 0; }
  virtual void CreatePlatformControl();
  virtual void* GetPlatformExtra() { return m_platformExtra; }
  virtual bool IsPlatformControl();
  virtual void SetPlatformControl(bool platform) { m_platformControl = platform; }
  virtual bool IsCustomDrawControl() { return true; }

  // Geometry and text.
  virtual void SetRect(CDRect* rect);
  virtual void SetSize(int width, int height);
  virtual void SetPosition(int x, int y);
  virtual void Move(int dx, int dy);
  // Points at the live rectangle, not at a copy. Writing through it skips SetRect and any override
  // of it, so callers should treat it as read-only and change the geometry with SetRect, SetSize
  // or Move.
  virtual CDRect* GetRect() { return &m_rect; }
  virtual void SetText(const wchar_t* text);
  // The pointer refers to the control's own string and is valid only until the text changes or the
  // control is destroyed; copy the text to keep it longer.
  virtual const wchar_t* GetText() { return m_text.c_str(); }
  virtual void SetToolTip(const wchar_t* text);
  // The point is ignored here; a widget with several areas can override this to answer a different
  // text for each. The returned pointer lives no longer than the stored string.
  virtual const wchar_t* GetToolTip(CDPoint* point) { return m_toolTip.c_str(); }
  virtual void GetToolTipRect(CDPoint* point, CDRect* rect);
  virtual int GetTextWidth();
  virtual int GetControlID() { return m_controlId; }
  virtual void SetActionID(int id) { m_actionId = id; }
  virtual int GetActionID() { return m_actionId; }
  virtual ControlHandle GetControlHandle() { return m_handle; }
  // Creation is judged by the view handle alone, so a control that never gets a view reports false
  // for its whole life, even though it is a full member of the tree.
  virtual bool IsControlCreated() { return m_handle != nullptr; }
  // Stores the font without repainting; a visible control needs a redraw afterwards.
  virtual void SetFont(CDFont font) { m_font = font; }
  virtual CDFont GetFont() { return m_font; }
  virtual void SetTextAlign(CDTextAlign align) { m_textAlign = align; }
  virtual CDTextAlign GetTextAlign() { return m_textAlign; }

  // Relations and rectangles.
  virtual void* GetDialogHandle();
  virtual WindowHandle GetWindowHandle();
  virtual CGenericDialog* GetDialog();
  virtual CApplication* GetApplication();
  virtual CGenericControl* GetParent();
  virtual void GetLocalRect(CDRect* rect);
  virtual void GetBoundsRect(CDRect* rect);
  virtual void GetDrawRect(CDRect* rect);
  virtual void GetScreenRect(CDRect* rect);

  // Life and state.
  virtual void CreateControl(bool update);
  virtual void DestroyControl();
  // Empty on purpose: a hook for widgets that have something to refresh. CGenericButton, for
  // example, turns it into a redraw.
  virtual void UpdateControl() {}
  virtual void UpdateParamControl();
  virtual void ShowControl(bool show);
  // Goes through the virtual ShowControl, so a widget that overrides ShowControl gets its own
  // version here too.
  virtual void EnsureVisible(bool show) { ShowControl(show); }
  virtual void ShowControlIfVisible();
  virtual void EnableControl(bool enable);
  // Records a permission and leaves the current enabled state as it is: on an enabled control,
  // SetCanEnable(false) makes CanEnable answer false while IsEnabled still answers true. Call
  // EnableControl to change the state itself.
  virtual void SetCanEnable(bool can) { m_canEnable = can; }
  virtual bool CanEnable() { return m_canEnable; }
  virtual void SetCanShow(bool can) { m_canShow = can; }
  virtual bool CanShow();
  virtual void RedrawControl(bool all, bool now);
  virtual void SetCursor(int id);
  // Reports this control's own flag. It does not look at the parents, so a control inside a hidden
  // container can still answer true.
  virtual bool IsVisible() { return m_visible; }
  // Also the control's own flag only; a disabled parent is not considered.
  virtual bool IsEnabled() { return m_enabled; }
  // Reads the same flag as IsMouseOver but is a separate virtual, so a widget can change its hot
  // look without changing what hover means. CTabCloseButton does this.
  virtual bool IsHot() { return m_mouseOver; }
  virtual bool HasFocus();
  virtual void SetFocus();
  virtual bool HitTest(CDPoint* point);

  // Capabilities.
  virtual bool IsParamControl() { return false; }
  virtual bool CanHaveFocus() { return false; }
  // By default the natural size is simply the layout size that was set, 0 if none was. A widget
  // whose size depends on its content overrides this and the width counterpart.
  virtual int CalculateControlHeight() { return m_height; }
  virtual int CalculateControlWidth() { return m_width; }
  // Off by default; a widget that wants the mouse has to answer true, as CGenericButton does,
  // besides overriding the handlers.
  virtual bool HasMouseEvents() { return false; }
  virtual bool HasCustomToolTip() { return false; }

  // Tracking and hover.
  virtual bool IsTracking();
  virtual void StartTracking();
  virtual void StopTracking();
  virtual bool IsMouseOver() { return m_mouseOver; }
  // Ignores `extra` and does not repaint, so a widget with a hover look must trigger its own
  // redraw.
  virtual void SetMouseOver(bool over, bool extra) { m_mouseOver = over; }

  // Popup menu.
  virtual int GetPopupMenuResourceID() { return m_popupMenuId; }
  virtual void SetPopupMenuResourceID(int id) { m_popupMenuId = id; }
  virtual void ShowPopupMenu(CDPoint* point);
  // These three defaults describe a menu with each item enabled, unchecked and without a text from
  // the control; a widget overrides them to let its items follow its state.
  virtual bool GetPopupMenuItemEnabled(int id) { return true; }
  virtual bool GetPopupMenuItemChecked(int id) { return false; }
  virtual const wchar_t* GetPopupMenuItemText(int id) { return nullptr; }

  virtual CDColor GetBackgroundColor(ControlDraw* dc);
  virtual void SetDialogUpdateStep(int step) { m_dialogUpdateStep = step; }

  // Events; points in the control's own coordinates.
  virtual void OnMouseMove(CDPoint* point) {}
  virtual void OnMouseTrack(CDPoint* point) {}
  virtual void OnMouseDown(CDPoint* point) {}
  virtual void OnMouseUp(CDPoint* point) {}
  // The one mouse handler here that is not empty. An override that still wants the pop-up menu has
  // to call ShowPopupMenu or this version.
  virtual void OnRMouseDown(CDPoint* point) { ShowPopupMenu(point); }
  virtual void OnRMouseUp(CDPoint* point) {}
  virtual void OnMouseLeave() {}
  virtual void OnMouseEnter() {}
  virtual void OnMouseDblClick(CDPoint* point) {}
  virtual void OnMouseWheel(CDPoint* point, int delta) {}
  virtual void OnMouseHWheel(CDPoint* point, int delta) {}
  virtual void OnClicked(CDPoint* point) {}
  virtual bool OnKeyDown(int key, int modifiers) { return false; }
  virtual bool OnKeyUp(int key, int modifiers) { return false; }
  virtual bool OnSetCursor(CDPoint* point);
  virtual void OnDraw(ControlDraw* dc) {}
  virtual void OnEraseBackground(ControlDraw* dc) {}
  virtual void OnMonitorChanged() {}
  virtual bool IsColorManaged() { return false; }
  virtual int GetMonitor() { return m_monitor; }

  // Cursors.
  virtual void SetPanCursor() { SetCursor(129); }
  virtual void SetDragCursor() { SetCursor(130); }
  virtual void SetFingerCursor() { SetCursor(128); }
  virtual void SetSelectCursor() { SetCursor(132); }
  virtual void SetZoomInCursor() { SetCursor(133); }
  virtual void SetZoomOutCursor() { SetCursor(134); }
  virtual void SetZoomNoCursor() { SetCursor(136); }
  virtual void SetArrowCursor();
  virtual void SetWaitCursor();
  virtual void SetIBeamCursor();
  virtual void SetSizeEWCursor() { SetCursor(137); }
  virtual void SetSizeNSCursor() { SetCursor(138); }
  // Passes 129, the same id as SetPanCursor, so moving and panning ask for the same cursor.
  virtual void SetMoveCursor() { SetCursor(129); }
  virtual void SetPickerCursor() { SetCursor(139); }
  virtual void SetPickerPlusCursor() { SetCursor(140); }
  virtual void SetPickerNoneCursor() { SetCursor(141); }

  // Live key state (virtual key codes; "Ctrl" is the Command key).
  static bool IsShiftPressed();
  static bool IsAltPressed();
  static bool IsCtrlPressed();
  static bool IsKeyPressed(int code);

  // Pairs with IsChanging, but the base keeps no state: after SetChanging(true), IsChanging still
  // answers false. A widget that needs the flag has to override both.
  virtual void SetChanging(bool changing) {}
  virtual bool IsChanging() { return false; }
  virtual void OnFocus(bool focus) {}
  virtual void OnDialogClick(CDPoint* point) {}

  // Layout properties.
  virtual ControlAlign GetHAlign() { return m_hAlign; }
  virtual ControlAlign* GetHAlignPtr() { return &m_hAlign; }
  virtual void SetHAlign(ControlAlign a) { m_hAlign = a; }
  virtual ControlAlign GetVAlign() { return m_vAlign; }
  virtual ControlAlign* GetVAlignPtr() { return &m_vAlign; }
  virtual void SetVAlign(ControlAlign a) { m_vAlign = a; }
  virtual int GetWidth() { return m_width; }
  virtual int* GetWidthPtr() { return &m_width; }
  // Sets the layout width, not the width of the rectangle. For a control whose rectangle is 200
  // wide, SetWidth(80) makes GetWidth answer 80 while GetRect still shows 200 until a new
  // rectangle is set.
  virtual void SetWidth(int v) { m_width = v; }
  virtual int GetHeight() { return m_height; }
  virtual int* GetHeightPtr() { return &m_height; }
  virtual void SetHeight(int v) { m_height = v; }
  virtual int GetPadding() { return m_padding; }
  virtual int* GetPaddingPtr() { return &m_padding; }
  virtual void SetPadding(int v) { m_padding = v; }
  virtual int GetMargin() { return m_margin; }
  virtual int* GetMarginPtr() { return &m_margin; }
  virtual void SetMargin(int v) { m_margin = v; }
  virtual int GetLeftPadding() { return m_leftPadding; }
  virtual int* GetLeftPaddingPtr() { return &m_leftPadding; }
  virtual void SetLeftPadding(int v) { m_leftPadding = v; }
  virtual int GetTopPadding() { return m_topPadding; }
  virtual int* GetTopPaddingPtr() { return &m_topPadding; }
  virtual void SetTopPadding(int v) { m_topPadding = v; }
  virtual int GetRightPadding() { return m_rightPadding; }
  virtual int* GetRightPaddingPtr() { return &m_rightPadding; }
  virtual void SetRightPadding(int v) { m_rightPadding = v; }
  virtual int GetBottomPadding() { return m_bottomPadding; }
  virtual int* GetBottomPaddingPtr() { return &m_bottomPadding; }
  virtual void SetBottomPadding(int v) { m_bottomPadding = v; }
  virtual CDPoint GetDrawRectOffset() { return m_drawRectOffset; }
  virtual CDPoint* GetDrawRectOffsetPtr() { return &m_drawRectOffset; }
  virtual void SetDrawRectOffset(CDPoint p) { m_drawRectOffset = p; }
  virtual bool IsGroupBegin() { return m_groupBegin; }
  virtual void SetGroupBegin(bool v) { m_groupBegin = v; }
  virtual bool IsShadowedText() { return m_shadowedText; }
  virtual void SetShadowedText(bool v) { m_shadowedText = v; }
  virtual bool IsTransparent() { return m_transparent; }
  virtual void SetTransparent(bool v) { m_transparent = v; }
  virtual CControlActionHandler* GetActionHandler() { return m_actionHandler; }
  // The control keeps a plain pointer and cannot delete the handler, whose destructor is
  // protected. The handler must therefore stay alive while it is set here; pass null to detach it.
  virtual void SetActionHandler(CControlActionHandler* handler) { m_actionHandler = handler; }

  // Context menu: the provider's reference passes to the control; setting
  // the provider it already has changes nothing.
  void SetContextMenuProvider(CContextMenuProvider* provider);
  CContextMenu* GetContextMenu();
  int GetCursorID() const { return m_cursorId; }
  // Stores the number without calling OnMonitorChanged, so a caller that wants the control to
  // react has to make that call too.
  void SetMonitor(int monitor) { m_monitor = monitor; }
  // Reads the stored parent directly, without the virtual GetParent, so an override cannot change
  // the answer.
  CGenericControl* GetParentControl() const { return m_parent; }
  CGenericControl* GetNextElement() const { return m_nextElement; }
  // Changes the link only. Since a control owns its next sibling, unlinking needs two steps: to
  // take B out of A, B, C, point A at C and then set B's next to null. Otherwise B would still own
  // C, and C would have two owners.
  void SetNextElement(CGenericControl* next) { m_nextElement = next; }

 protected:
  int m_dialogUpdateStep = 0;
  // Begins drawing on `base` when it is a MacControlDC: `rect` becomes the
  // draw rectangle, filled with the background colour. Null otherwise.
  MacControlDC* BeginFilledDraw(ControlDraw* base, CDRect* rect);
  // Makes `view` (owned from now on) the control's platform view, placed in
  // the window's content view; for widgets with a view of their own.
  void AdoptPlatformView(ControlHandle view);

 private:
  // Null until a platform view exists; IsControlCreated is nothing but a test of this pointer.
  ControlHandle m_handle = nullptr;
  int m_cursorId = 0;
  int m_actionId = 0;
  int m_controlId = 0;
  CDRect m_rect;
  std::wstring m_text;
  std::wstring m_toolTip;
  CDTextAlign m_textAlign = 0;
  CDFont m_font = 0;
  bool m_visible = true;
  bool m_enabled = true;
  // Kept apart from m_enabled, as m_canShow is from m_visible, so that a permission can be
  // withdrawn and given back without losing the current state.
  bool m_canEnable = true;
  bool m_canShow = true;
  int m_monitor = 0;
  bool m_frozen = false;
  int m_popupMenuId = 0;
  bool m_mouseOver = false;
  // Head of the owned child list; the rest is reached through each child's m_nextElement. Null
  // means no children.
  CGenericControl* m_firstElement = nullptr;
  // A link back up the tree that owns nothing. Ownership runs only downwards and sideways, through
  // m_firstElement and m_nextElement.
  CGenericControl* m_parent = nullptr;
  CGenericControl* m_nextElement = nullptr;
  bool m_platformControl = true;
  CContextMenuProvider* m_contextMenuProvider = nullptr;
  void* m_platformExtra = nullptr;
  ControlAlign m_hAlign = AlignFill;
  ControlAlign m_vAlign = AlignFill;
  // Layout size, independent of m_rect. It stays 0 until set, and then CalculateControlWidth
  // answers 0 as well.
  int m_width = 0;
  int m_height = 0;
  int m_padding = 0;
  int m_margin = 0;
  int m_leftPadding = 0;
  int m_topPadding = 0;
  int m_rightPadding = 0;
  int m_bottomPadding = 0;
  CDPoint m_drawRectOffset;
  bool m_groupBegin = false;
  bool m_shadowedText = false;
  bool m_transparent = false;
  CControlActionHandler* m_actionHandler = nullptr;
};

// Replaces the calls for creating, updating, showing, enabling and redrawing, because for a
// container they concern a group of children and not just one widget. Children are kept in the
// list inherited from the base; the only field added is the track control.
class CGenericContainer : public CGenericControl {
 public:
  CGenericContainer(CGenericControl* parent, const wchar_t* text);
  ~CGenericContainer() override;

  void UnFreeze(bool apply) override;
  void CreateControl(bool update) override;
  void UpdateControl() override;
  void UpdateParamControl() override;
  void ShowControl(bool show) override;
  void ShowControlIfVisible() override;
  void EnableControl(bool enable) override;
  void SetCanShow(bool can) override;
  void RedrawControl(bool all, bool now) override;
  // Does nothing, so a monitor change reported to a container is not passed on to its children by
  // this call.
  void OnMonitorChanged() override {}
  // IsChanging is not overridden along with it, so the container itself keeps answering false,
  // whatever is set here.
  void SetChanging(bool changing) override;

  virtual CGenericControl* GetTrackControl() { return m_trackControl; }
  // Only notes the pointer; it neither adds the control to the child list nor starts tracking on
  // it.
  virtual void SetTrackControl(CGenericControl* control) { m_trackControl = control; }
  // Places the children along `direction` in `rect` (the local rect when
  // null), or only measures them into `bounds` when it is given. `only`
  // limits the children laid out; `reverse` turns the visiting order round.
  virtual void AlignControls(CDRect* rect, AlignDirection direction, int spacing, CDRect* bounds,
                             std::vector<CGenericControl*>* only, bool reverse);
  virtual void EnableElements(bool enable);

 private:
  CGenericControl* m_trackControl = nullptr;
};

// Inherits the base constructors and takes part in layout through its size and alignment like any
// other child, but draws nothing and reacts to no mouse event.
class CBlankControl : public CGenericControl {
 public:
  using CGenericControl::CGenericControl;
  // Skips the base creation, so asking a spacer to create itself makes no platform view and leaves
  // IsControlCreated false. Code that walks the children must not take a null handle for an error.
  void CreateControl(bool update) override {}
  int GetPlatformControlType() override { return 0; }
};

VT_NAMESPACE_END
