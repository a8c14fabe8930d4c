// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The root of every control tree: the dialog as the controls see it — the
// registry of created controls (the order of focus searches, hit tests and
// cursors), the focused control, the track control, the window and the
// application object it is bound to. Every live dialog is listed.

#include <vector>

#include "foundation/namespace.h"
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

class CGenericDialog : public CGenericContainer {
 public:
  explicit CGenericDialog(CApplication* application);
  ~CGenericDialog() override;

  static bool IsValidDialog(CGenericDialog* dialog);

  int GetPlatformControlType() override { return 0; }
  void Move(int, int) override {}
  void* GetDialogHandle() override { return nullptr; }
  WindowHandle GetWindowHandle() override { return m_window; }
  CGenericDialog* GetDialog() override { return this; }
  void GetLocalRect(CDRect* rect) override;
  CDColor GetBackgroundColor(ControlDraw*) override { return 0; }

  virtual int RegisterControl(CGenericControl* control) { return m_registry.AddControl(control); }
  virtual void UnregisterControl(CGenericControl* control) { m_registry.RemoveControl(control); }
  virtual void DeclareDialog() = 0;
  // The first registered control that has the focus and is visible and
  // enabled; null when none.
  virtual CGenericControl* GetFocusControl();
  virtual CApplication* GetDialogApplication() { return m_application; }
  virtual void SetDialogApplication(CApplication* application) { m_application = application; }

  CDialogControlCollection& GetControlCollection() { return m_registry; }
  // The control that holds the focus, whatever its state.
  CGenericControl* GetFocusedControl() const { return m_focus; }
  void SetFocusedControl(CGenericControl* control) { m_focus = control; }
  void SetWindowHandle(WindowHandle window) { m_window = window; }
  // A control of this dialog is going away.
  void ControlGone(CGenericControl* control);

 private:
  CDialogControlCollection m_registry;
  WindowHandle m_window = nullptr;
  CGenericControl* m_focus = nullptr;
  CApplication* m_application;
};

struct CGenericDialogGlobalsInternal {
  static std::vector<CGenericDialog*> all_dialogs;
};

VT_NAMESPACE_END
