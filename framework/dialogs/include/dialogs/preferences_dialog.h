// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The preferences dialog of the video plug-ins: GPU processing, the memory
// cache, (Adobe hosts) the preview during exports, the diagnostics log
// location, the data-sharing consent and its question, and the colour
// theme. Every control edits a working copy of the application's
// preferences; OK stores the copy and saves the preferences file, Cancel and
// the close box drop it, Reset reverts it to the stored values. When the
// file cannot be written the dialog still closes (the record in memory has
// the changes) but logs the failure and tells the user. Main thread only.

#include "foundation/namespace.h"
#include "foundation/value.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/param_buttons.h"
#include "toolkit/param_sliders.h"

VT_NAMESPACE_BEGIN

#if defined(VT_PLUGIN_BUILD)

class CFilterDropDown;
class CFilterParamGroup;
class CTabBar;

// A check box bound to one preference value: checked while it holds 1; a
// click sets 0 when checked and 1 otherwise (so an undecided -1 becomes 1),
// then refreshes the dialog. Drawn as a round button with the check-mark
// image while checked.
class CDCCheckBox : public CImageCheckbox {
 public:
  CDCCheckBox(CGenericControl* parent, CValue* value);
  void OnClicked(CDPoint* point) override;
  bool IsChecked() override;
  long long GetImageID() override;
  long long GetDisabledImageID() override;
};

// Shows the diagnostics log folder in the file viewer.
class COpenLocationPushButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void OnClicked(CDPoint* point) override;
};

// Reverts the working values to the stored preferences.
class CResetDefaultPushButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void OnClicked(CDPoint* point) override;
};

class CPreferencesDialog : public CGenericDialog {
 public:
  explicit CPreferencesDialog(CApplication* application);
  ~CPreferencesDialog() override;

  void CreateControl(bool update) override;
  void DeclareDialog() override;
  // Enables the brightness slider while the theme is Black and the ask box
  // while consent is not given, then redraws.
  void PostUpdatePreview(int id, bool redraw, bool flag) override;
  void OnOK() override;
  // Stores and saves the working values; always true.
  bool OnBeforeOK() override;
  bool OnBeforeCancel(bool closing) override;
  virtual void CreateChildren(CFilterParamGroup* group, CFilterParamGroup* parent, CGenericControl* control);

  // The working values take the stored preferences again.
  void ResetWorkingValues();
  CValueList& GetWorkingValues() { return m_values; }
  CValue* GetWorkingValue(const char (&id)[5]);
  CTabBar* GetTabBar() const { return m_tabBar; }
  CFilterDropDown* GetThemeDropDown() const { return m_theme; }
  CFilterSlider* GetBrightnessSlider() const { return m_brightness; }
  CDCCheckBox* GetAskCheckBox() const { return m_ask; }
  // The check box bound to a preference; null when the dialog has none.
  CDCCheckBox* GetCheckBox(const char (&id)[5]) const;

 private:
  CDCCheckBox* checkRow(CGenericControl* parent, const char (&id)[5], const wchar_t* text, int height,
                        bool multiline, int spacer);
  CTabBar* m_tabBar = nullptr;
  CValueList m_values;
  CValueList m_base;  // the record when m_values was copied from it
  CFilterDropDown* m_theme = nullptr;
  CFilterSlider* m_brightness = nullptr;
  CDCCheckBox* m_ask = nullptr;
  std::vector<CDCCheckBox*> m_boxes;
};

#endif

VT_NAMESPACE_END
