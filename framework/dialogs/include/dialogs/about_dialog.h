// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The About box of the video plug-ins (product caption, version line,
// "Check for Updates", "License Agreement", "Preferences", the logo and the
// rights notice, "OK" and "System Info") and the licence-text viewer.
// Main thread only.

#include <string>

#include "foundation/namespace.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/static_widgets.h"

VT_NAMESPACE_BEGIN

#if defined(VT_PLUGIN_BUILD)

class CAboutDialog : public CGenericDialog {
 public:
  explicit CAboutDialog(CApplication* application) : CGenericDialog(application) {}
  void DeclareDialog() override;
  void CreateControl(bool update) override;
  // "v<major>.<minor>.<patch> (build <build>.<host letter><code base>)".
  std::wstring GetPluginName();

  // The address "Check for Updates" opens; empty (the default): nothing.
  static void SetUpdateAddress(std::wstring address);
  static std::wstring GetUpdateAddress();
};

class CMainAboutDialog : public CAboutDialog {
 public:
  using CAboutDialog::CAboutDialog;
  bool IsMainDialog() override { return true; }
};

class CVideoMainAboutDialog : public CAboutDialog {
 public:
  using CAboutDialog::CAboutDialog;
  bool IsMainDialog() override { return true; }
};

class CUpdatesPushButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void OnClicked(CDPoint* point) override;
};
class CLicenseAgreementPushButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void OnClicked(CDPoint* point) override;
};
class CPrefPushButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void OnClicked(CDPoint* point) override;
};
class CSysInfoPushButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void OnClicked(CDPoint* point) override;
};

// The logo: drawn like a static box, deaf to clicks.
class CStaticBoxEx : public CStaticBox {
 public:
  using CStaticBox::CStaticBox;
  void OnMouseUp(CDPoint*) override {}
};

// The licence text "BVlicense.rtf" of the bundle's resources, with "OK".
class CLicenseAgreementDialog : public CGenericDialog {
 public:
  explicit CLicenseAgreementDialog(CApplication* application) : CGenericDialog(application) {}
  void DeclareDialog() override;
  void CreateControl(bool update) override;
  bool IsMainDialog() override { return false; }
  CRichEdit* GetTextView() const { return m_text; }

 private:
  CRichEdit* m_text = nullptr;
};

#endif

VT_NAMESPACE_END
