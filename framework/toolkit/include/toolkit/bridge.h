// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The bridge between the control model and the window layer: the
// reference-counted UI use, the one proxy that turns window and view events
// into calls on the dialog and its controls, and the dialog's window with
// its child windows. Main thread only.

#include <vector>

#include "foundation/namespace.h"
#include "platform/appkit.h"
#include "toolkit/geometry.h"

VT_NAMESPACE_BEGIN

class CGenericControl;
class CGenericDialog;

// Every window and view event reaches the toolkit through this interface.
class CCommonUIProxy {
 public:
  virtual ~CCommonUIProxy() = default;
  virtual bool Dialog_IsModeless(CGenericDialog* dialog) = 0;
  virtual void Dialog_DoMove(CGenericDialog* dialog) = 0;
  virtual void Dialog_DoResize(CGenericDialog* dialog, int width, int height) = 0;
  virtual void Dialog_DoActivate(CGenericDialog* dialog, bool active) = 0;
  virtual void Dialog_DoKeyModifier(CGenericDialog* dialog, double x, double y) = 0;
  virtual void Dialog_DoMouseMove(CGenericDialog* dialog, double x, double y) = 0;
  virtual void Dialog_DoKeyDown(CGenericDialog* dialog, double x, double y, int code) = 0;
  virtual void Dialog_DoKeyUp(CGenericDialog* dialog, double x, double y, int code) = 0;
  // The application menu's commands as the dialog's window takes them.
  virtual bool Dialog_DoMenuValidateItem(CGenericDialog* dialog) = 0;
  virtual void Dialog_DoMenuAbout(CGenericDialog* dialog) = 0;
  virtual void Dialog_DoMenuPreferences(CGenericDialog* dialog) = 0;
  virtual void Dialog_DoMenuQuit(CGenericDialog* dialog) = 0;
  virtual void Control_DoDraw(CGenericControl* control) = 0;
  virtual void Control_DoMouseDown(CGenericControl* control, double x, double y, int clickCount) = 0;
  virtual void Control_DoMouseUp(CGenericControl* control, double x, double y) = 0;
  virtual void Control_DoMouseTrack(CGenericControl* control, double x, double y) = 0;
  virtual void Control_DoRMouseDown(CGenericControl* control, double x, double y) = 0;
  virtual void Control_DoMouseWheel(CGenericControl* control, double x, double y, double deltaX, double deltaY) = 0;
  // True: the key was one the text field acts on (Escape, Return, Tab).
  virtual bool Control_DoTextKeyUp(CGenericControl* control, int code) = 0;
};

class CMacImplCommonUIProxy final : public CCommonUIProxy {
 public:
  bool Dialog_IsModeless(CGenericDialog* dialog) override;
  void Dialog_DoMove(CGenericDialog* dialog) override;
  void Dialog_DoResize(CGenericDialog* dialog, int width, int height) override;
  void Dialog_DoActivate(CGenericDialog* dialog, bool active) override;
  void Dialog_DoKeyModifier(CGenericDialog* dialog, double x, double y) override;
  void Dialog_DoMouseMove(CGenericDialog* dialog, double x, double y) override;
  void Dialog_DoKeyDown(CGenericDialog* dialog, double x, double y, int code) override;
  void Dialog_DoKeyUp(CGenericDialog* dialog, double x, double y, int code) override;
  bool Dialog_DoMenuValidateItem(CGenericDialog* dialog) override;
  void Dialog_DoMenuAbout(CGenericDialog* dialog) override;
  void Dialog_DoMenuPreferences(CGenericDialog* dialog) override;
  void Dialog_DoMenuQuit(CGenericDialog* dialog) override;
  void Control_DoDraw(CGenericControl* control) override;
  void Control_DoMouseDown(CGenericControl* control, double x, double y, int clickCount) override;
  void Control_DoMouseUp(CGenericControl* control, double x, double y) override;
  void Control_DoMouseTrack(CGenericControl* control, double x, double y) override;
  void Control_DoRMouseDown(CGenericControl* control, double x, double y) override;
  void Control_DoMouseWheel(CGenericControl* control, double x, double y, double deltaX, double deltaY) override;
  bool Control_DoTextKeyUp(CGenericControl* control, int code) override;
};

// The UI use: the first Begin creates the proxy, the End that brings the
// count to 0 deletes it.
struct CCocoaUI {
  static int count;
  static CCommonUIProxy* proxy;
  static int Begin();
  static int End();
  static void Reset();
};

// The window of a dialog: its own delegate, handing window and key events
// to its proxy; it lists its floating child windows, and a child that
// closes or goes away leaves its parent's list.
class MacCocoaWindow final : public vtplatform::appkit::Window,
                             public vtplatform::appkit::WindowDelegate,
                             public vtplatform::appkit::MenuTarget {
 public:
  MacCocoaWindow(vtplatform::appkit::Rect content, unsigned style);
  ~MacCocoaWindow() override;

  void setProxy(CCommonUIProxy* proxy) { m_proxy = proxy; }
  CCommonUIProxy* proxy() const { return m_proxy; }
  void setDialog(CGenericDialog* dialog) { m_dialog = dialog; }
  CGenericDialog* dialog() const { return m_dialog; }
  void addSheet(MacCocoaWindow* child);
  void deactivateSheets();
  std::vector<MacCocoaWindow*> const& sheets() const { return m_sheets; }
  MacCocoaWindow* container() const { return m_container; }
  // The last mouse location in content coordinates.
  vtplatform::appkit::Point mousePoint() const { return m_mouse; }

  bool windowShouldClose(vtplatform::appkit::Window&) override;
  void windowWillClose(vtplatform::appkit::Window&) override;
  void windowDidMove(vtplatform::appkit::Window&) override;
  void windowDidResize(vtplatform::appkit::Window&) override;
  void windowDidBecomeKey(vtplatform::appkit::Window&) override;
  void windowDidResignKey(vtplatform::appkit::Window&) override;
  void windowDidResignMain(vtplatform::appkit::Window&) override;
  // A modifier key going down or up is a modifier change, not a key.
  bool windowKeyEvent(vtplatform::appkit::Window&, vtplatform::appkit::Event const& event) override;
  // About, Preferences and Quit, while the application's main window is key.
  bool respondsToMenuItem(vtplatform::appkit::MenuItem const& item) override;
  bool validateMenuItem(vtplatform::appkit::MenuItem const& item) override;
  void performMenuItem(vtplatform::appkit::MenuItem const& item) override;

 private:
  class ContentEvents;
  void leaveContainer();
  CCommonUIProxy* m_proxy = nullptr;
  CGenericDialog* m_dialog = nullptr;
  std::vector<MacCocoaWindow*> m_sheets;
  MacCocoaWindow* m_container = nullptr;
  vtplatform::appkit::Point m_mouse;
  ContentEvents* m_contentEvents;
};

// The display that holds a point of global top-down screen coordinates;
// the main display when none does.
int GetMonitorAt(CDPoint point);

// Routes one event of a control's own view; true when handled.
bool HandleControlViewEvent(CGenericControl* control, vtplatform::appkit::View& view,
                            vtplatform::appkit::Event const& event, vtplatform::appkit::Point local);

VT_NAMESPACE_END
