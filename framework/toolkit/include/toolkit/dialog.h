// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The root of every control tree: a window built from controls. It keeps
// the registry of created controls (the order of focus searches, hit tests
// and cursors), the focused control, the control under the mouse, the track
// control, its OK and Cancel buttons and their arrangement, its size limits
// and the application object it is bound to; it runs application-modal
// (DoModal) or as a borderless floating panel (DoModeless) and closes with a
// result. Every live dialog is listed.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/namespace.h"
#include "foundation/timer.h"
#include "toolkit/button.h"
#include "toolkit/control.h"

VT_NAMESPACE_BEGIN

// The created controls of a dialog, in registration order.
class CDialogControlCollection {
 public:
  static constexpr int kCapacity = 512;
  virtual ~CDialogControlCollection() = default;
  // The index stored at; -1 when the collection is full (nothing stored).
  int AddControl(CGenericControl* control);
  // Removes the first occurrence; later entries move down.
  void RemoveControl(CGenericControl* control);
  int GetControlCount() const { return m_count; }
  CGenericControl* GetControl(int index) const;
  void Clear() { m_count = 0; }

 private:
  CGenericControl* m_controls[kCapacity] = {};
  int m_count = 0;
};

class CGenericDialog;
class CFilterParamGroup;
class CHistory;
class CPreset;
class CValue;
class CValueDataList;
class CValueList;

// Fires once, 500 ms after the first move or resize of a burst, and checks
// which screen the dialog's colour-managed controls are on.
class CDialogMoveTimer : public vt::util::CTimer {
 public:
  explicit CDialogMoveTimer(CGenericDialog* dialog) : m_dialog(dialog) {}
  ~CDialogMoveTimer() override = default;
  void OnTimer() override;
  virtual CGenericDialog* GetDialog() { return m_dialog; }
  virtual void SetDialog(CGenericDialog* dialog) { m_dialog = dialog; }

 private:
  CGenericDialog* m_dialog;
};

class CGenericDialog : public CGenericContainer {
 public:
  explicit CGenericDialog(CApplication* application);
  ~CGenericDialog() override;

  static bool IsValidDialog(CGenericDialog* dialog);

  int GetPlatformControlType() override { return 0; }
  void SetRect(CDRect* rect) override;
  void Move(int, int) override {}
  void* GetDialogHandle() override { return nullptr; }
  WindowHandle GetWindowHandle() override { return m_window; }
  CGenericDialog* GetDialog() override { return this; }
  void GetLocalRect(CDRect* rect) override;
  void GetBoundsRect(CDRect* rect) override;
  void DestroyControl() override;
  void ShowControl(bool show) override;
  // The window's own colour, theme colour 0, that its children stand on.
  CDColor GetBackgroundColor(ControlDraw* dc) override;
  bool OnSetCursor(CDPoint* point) override;
  void OnDraw(ControlDraw*) override {}
  void OnEraseBackground(ControlDraw*) override {}
  void EnableElements(bool enable) override;

  virtual void DoUndo() {}
  virtual void DoRedo() {}
  virtual void GoToHistory(int) {}
  virtual int RegisterControl(CGenericControl* control) { return m_registry.AddControl(control); }
  virtual void UnregisterControl(CGenericControl* control) { m_registry.RemoveControl(control); }
  virtual void DeclareDialog() = 0;
  virtual void ProcessControls(bool) {}
  virtual void OnMove();
  virtual void OnSize(int width, int height);
  virtual void EnshureLastChildVisible() {}
  // A group of the dialog folded or unfolded (CFilterParamGroup::Expand).
  virtual void OnGroupExpanded(CFilterParamGroup*) {}
  virtual bool IsDialogZoomed();
  virtual void ZoomDialog();
  virtual void ReAllign() {}
  virtual void Size(int width, int height, bool centre);
  virtual void MoveToLastOpenPos(int x, int y);
  virtual void SetMinMaxInfo(int minWidth, int minHeight, int maxWidth, int maxHeight);
  virtual void CloseDialog(int result);
  virtual void Init();
  virtual void CleanUp() {}
  virtual bool IsReady() { return m_ready; }
  // `title` is copied up to its terminating zero; null: no title.
  virtual bool DoModal(CGenericDialog* parent, const wchar_t* title, bool resizable);
  // The title is the view's characters only (no terminator needed).
  bool DoModal(CGenericDialog* parent, std::wstring_view title, bool resizable);
  virtual bool DoModeless(CGenericDialog* parent, const wchar_t* title, bool resizable, bool flag);
  virtual void Activate();
  virtual void BringToForeground();
  // PostUpdatePreview(0, false, true).
  virtual void FilterPresetChanged();
  virtual void PostUpdatePreview(int, bool, bool) {}
  virtual void UpdatePreview(bool) {}
  // A user step to remember for undo; `tab` is the tab that was chosen.
  virtual void AddToUndo(bool, CTabStrip* tab) {}
  virtual void OnOK() {}
  virtual void OnCancel() {}
  // The preferences have changed (the preferences dialog closed with OK).
  virtual void OnPreferencesChange() {}
  virtual bool IsMainDialog() { return false; }
  virtual bool IsModalDialog() { return false; }
  virtual void OnShowDialog() {}
  virtual bool OnBeforeOK();
  virtual bool OnBeforeCancel(bool closing);
  virtual void OnAbout() {}
  virtual void OnHelp() {}
  virtual void OnPreferences() {}
  virtual void OnResetDefault() {}
  virtual void OnModeChange() {}
  virtual void OnPresetChanged(CPreset*) {}
  virtual void OnPreviewChanged(int) {}
  virtual void OnBusy() {}
  virtual void GetPreferencies() {}
  virtual void SetPreviewFocus() {}
  // A URL text opens only with the http or https scheme; anything else is
  // refused. A file path is revealed in the file viewer.
  virtual void OpenURL(const char* text);
  virtual void OpenURL(const wchar_t* text);
  virtual void OpenURL(const std::filesystem::path& path);
  virtual void OnActivate(bool active) { StopResetMode(); }
  virtual bool CanUndo() { return true; }
  virtual bool CanRedo() { return true; }
  virtual bool ProcessKeyDown(bool command, bool shift, bool option, int character) { return false; }
  virtual bool AddChangesToHistory(CValueDataList&, CValueDataList&, CValueList&, CHistory*) { return false; }
  // The first registered control that has the focus and is visible and
  // enabled; null when none.
  virtual CGenericControl* GetFocusControl();
  virtual CGenericControl* GetControlUnderMouse(CDPoint* point);
  virtual void StartResetMode() {}
  virtual void StopResetMode() {}
  // The container the action buttons go into: the main group; null (no
  // main group): the dialog itself.
  virtual CGenericContainer* GetActionButtonGroup();
  virtual void ArrangeActionButtons(CDRect* rect, bool vertical);
  virtual CPushButton* AddOKButton();
  virtual CPushButton* AddCancelButton();
  virtual void AlignDialogControls(AlignDirection direction, int spacing, CDRect* rect, bool vertical);
  virtual bool AreActionButtonsReverseOrder() { return true; }
  virtual bool HasBackground() { return true; }
  virtual void OnNotify(int) {}
  virtual bool IsDialogDeclared() { return m_declared; }
  virtual void SetDialogDeclared(bool declared) { m_declared = declared; }
  virtual CApplication* GetDialogApplication() { return m_application; }
  // A group in the main group when there is one, else in the dialog; it
  // gets near alignment both ways. Null when refused.
  virtual CFilterParamGroup* AddGroup(const wchar_t* caption);
  // An untitled, frameless overlay group that fills the dialog.
  virtual CFilterParamGroup* AddMainGroup();
  virtual CFilterParamGroup* GetMainGroup() { return m_mainGroup; }
  virtual void SetMainGroup(CFilterParamGroup* group) { m_mainGroup = group; }
  virtual void SetDialogApplication(CApplication* application) { m_application = application; }
  // The value with this identifier among the application's current session
  // values: a copy (empty when there is none), or the value itself (null).
  virtual CValue FGetFilterValue(long long id);
  virtual CValue* FGetFilterValueMutable(long long id);

  void DoOK();
  void DoCancel();
  void AdvanceFocus(bool backward);
  void ProcessMultipleMonitor(bool notify);
  // The visible frame of the window's screen, top-down; zero without one.
  void GetMonitorWorkAreaRect(CDRect* rect);

  // A button of class T with the caption, 90 × 22, in the action-button
  // group (or the dialog); null when the parent refused it.
  template <class T>
  T* AddActionButton(const wchar_t* caption) {
    T* button = addButton<T>(caption);
    if (button) m_actionButtons.push_back(button);
    return button;
  }
  template <class T>
  T* AddFunctionButton(const wchar_t* caption) {
    T* button = addButton<T>(caption);
    if (button) m_functionButtons.push_back(button);
    return button;
  }

  int GetResult() const { return m_result; }
  bool IsModeless() const { return m_modeless; }
  bool IsResizable() const { return m_resizable; }
  CGenericDialog* GetOpenDropDown() const { return m_openDropDown; }
  void SetOpenDropDown(CGenericDialog* dropDown) { m_openDropDown = dropDown; }
  // Set while drop-down code works on the dialog, so that its list does not
  // close itself; the shown flag records that a list of the dialog is open.
  bool GetDropDownLock() const { return m_dropDownLock; }
  void SetDropDownLock(bool lock) { m_dropDownLock = lock; }
  bool GetDropDownShown() const { return m_dropDownShown; }
  void SetDropDownShown(bool shown) { m_dropDownShown = shown; }
  CGenericControl* GetMouseOverControl() const { return m_mouseOver; }
  void SetMouseOverControl(CGenericControl* control) { m_mouseOver = control; }
  CPushButton* GetOKButton() const { return m_okButton; }
  CPushButton* GetCancelButton() const { return m_cancelButton; }
  CDialogMoveTimer* GetMoveTimer() const { return m_moveTimer; }
  void SetOpenZoomed(bool zoomed) { m_openZoomed = zoomed; }

  CDialogControlCollection& GetControlCollection() { return m_registry; }
  // The control that holds the focus, whatever its state.
  CGenericControl* GetFocusedControl() const { return m_focus; }
  void SetFocusedControl(CGenericControl* control) { m_focus = control; }
  void SetWindowHandle(WindowHandle window) { m_window = window; }
  // A control of this dialog is going away.
  void ControlGone(CGenericControl* control);

 private:
  template <class T>
  T* addButton(const wchar_t* caption) {
    CGenericContainer* group = GetActionButtonGroup();
    CGenericControl* parent = group ? static_cast<CGenericControl*>(group) : this;
    auto* button = static_cast<T*>(parent->AddElementSafe(new T(parent, caption)));
    if (!button) return nullptr;
    button->SetWidth(90);
    button->SetHeight(22);
    return button;
  }
  WindowHandle makeWindow(double x, double y, double width, double height, unsigned style);

  CDialogControlCollection m_registry;
  CDialogMoveTimer* m_moveTimer;
  int m_minWidth = 0, m_minHeight = 0, m_maxWidth = 0, m_maxHeight = 0;
  bool m_openZoomed = false;
  bool m_ready = false;
  int m_result = 0;
  WindowHandle m_window = nullptr;
  bool m_ownsWindow = false;
  bool m_modeless = false;
  bool m_resizable = false;
  CGenericDialog* m_openDropDown = nullptr;
  bool m_dropDownLock = false;
  bool m_dropDownShown = false;
  CGenericControl* m_mouseOver = nullptr;
  CGenericControl* m_focus = nullptr;
  bool m_declared = false;
  CApplication* m_application;
  std::vector<CGenericControl*> m_actionButtons;
  std::vector<CGenericControl*> m_functionButtons;
  CPushButton* m_okButton = nullptr;
  CPushButton* m_cancelButton = nullptr;
  CFilterParamGroup* m_mainGroup = nullptr;
};

// The dialog's OK and Cancel buttons.
class COKButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void OnClicked(CDPoint*) override;
};
class CCancelButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void OnClicked(CDPoint*) override;
};

struct CGenericDialogGlobalsInternal {
  static std::vector<CGenericDialog*> all_dialogs;
  static CDRect m_lastScreenRect;
  static bool m_hasLastScreenRect;
};

VT_NAMESPACE_END
