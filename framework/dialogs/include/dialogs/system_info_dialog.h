// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The system information dialog of the video plug-ins: a read-only report
// of the product, the host and the machine, "OK" and "Copy to Clipboard".
// Main thread only.

#include <string>

#include "foundation/host_info.h"
#include "foundation/namespace.h"
#include "foundation/platform.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/static_widgets.h"

VT_NAMESPACE_BEGIN

#if defined(VT_PLUGIN_BUILD)

// The report, CR LF after every line, the last one included.
std::wstring BuildSystemReport(std::wstring const& product, std::wstring const& build, CHostInfo const& host,
                               util::platform::SystemInfo const& system);

class CSystemInfoDialog : public CGenericDialog {
 public:
  explicit CSystemInfoDialog(CApplication* application) : CGenericDialog(application) {}
  void DeclareDialog() override;
  void CreateControl(bool update) override;
  bool IsMainDialog() override { return false; }
  // The report of the application's host record (copied under its mutex),
  // the product of this build and the machine's figures.
  std::wstring GetSystemInfo();
  CTextBox* GetReportBox() const { return m_report; }

 private:
  CTextBox* m_report = nullptr;
};

class CCopyToClipboardPushButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void OnClicked(CDPoint* point) override;
};

#endif

VT_NAMESPACE_END
