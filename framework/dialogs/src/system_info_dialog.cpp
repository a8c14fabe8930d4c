// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "dialogs/system_info_dialog.h"

#if defined(VT_PLUGIN_BUILD)

#include "app/application.h"
#include "app/translator.h"
#include "app/video_application.h"
#include "foundation/strings.h"
#include "toolkit/dialog_panel.h"
#include "toolkit/services.h"

// Shows a read-only text report on the product, the host and the machine, with a button that
// copies it. GetSystemInfo gathers the data and leaves the wording to BuildSystemReport, which
// works from its arguments alone. DeclareDialog places the result in a text box, and the copy
// button later takes the text from that box instead of building the report again.
VT_NAMESPACE_BEGIN

namespace {
constexpr const wchar_t* kEnd = L"\r\n";
}

std::wstring BuildSystemReport(std::wstring const& product, std::wstring const& build, CHostInfo const& host,
                               util::platform::SystemInfo const& system) {
  std::wstring r;
  // Each line gets its own ending, the last one included; an empty text makes a blank line between
  // sections.
  auto line = [&r](std::wstring const& text) { r += text + kEnd; };
  line(L"Product Info:");
  line(product + L" (build " + build + L")");
  line(L"");
  line(L"Host Info:");
  // Without a version the host's name stands alone, with no empty brackets after it.
  line(host.versionText.empty() ? host.name : host.name + L" (" + host.versionText + L")");
  line(L"");
  line(L"System Info:");
  line(L"OS: " + util::STR2WSTR(system.os));
  if (!system.model.empty()) line(L"Model: " + util::STR2WSTR(system.model));
  line(L"RAM: " + util::STR2WSTR(system.memory));
  line(L"CPU: " + util::STR2WSTR(system.cpuBrand));
  // Physical cores come first, then logical ones: 8 and 16 give "8/16".
  line(L"CPU Cores: " + std::to_wstring(system.physicalCPU) + L"/" + std::to_wstring(system.logicalCPU));
  int n = 0;
  for (auto const& gpu : system.gpus) {
    // Numbering starts at 1. A memory size of 0 leaves the bracketed part out, and with no GPUs
    // the report ends at the cores.
    std::wstring text = L"GPU " + std::to_wstring(++n) + L": " + util::STR2WSTR(gpu.name);
    if (gpu.memory != 0) text += L" (" + std::to_wstring(gpu.memory) + L" MB)";
    line(text);
  }
  return r;
}

std::wstring CSystemInfoDialog::GetSystemInfo() {
  CApplication* app = GetDialogApplication();
  // Without an application the report is still built, from a default host record.
  const CHostInfo host = app ? app->GetHostInfo() : CHostInfo{};
  return BuildSystemReport(CVideoApplication::GetProductNameW(), CVideoApplication::GetBuildNumberW(), host,
                           util::platform::GetSystemInfo());
}

void CSystemInfoDialog::DeclareDialog() {
  auto* panel = AddDialogMainPanel(this);
  if (panel) {
    if (auto* blank = panel->AddElementSafe(new CBlankControl(panel, L""))) {
      blank->SetWidth(5);
      blank->SetHeight(5);
    }
    const std::wstring report = GetSystemInfo();
    m_report = static_cast<CTextBox*>(panel->AddElementSafe(new CTextBox(panel, report.c_str())));
    if (m_report) {
      m_report->SetHeight(350);
      m_report->SetWidth(250);
      m_report->SetReadOnly(true);
    }
  }
  StyleActionButton(AddOKButton());
  if (auto* copy = AddFunctionButton<CCopyToClipboardPushButton>(TRANSLATOR::_Copy_to_Clipboard)) {
    StyleDialogButton(copy);
    copy->SetWidth(140);
  }
  SetDialogDeclared(true);
}

void CSystemInfoDialog::CreateControl(bool update) {
  CGenericDialog::CreateControl(update);
  Size(500, 434, true);
  AlignDialogControls(AlignOverlay, 0, nullptr, false);
}

void CCopyToClipboardPushButton::OnClicked(CDPoint* point) {
  auto* dialog = dynamic_cast<CSystemInfoDialog*>(GetDialog());
  CTextBox* box = dialog ? dialog->GetReportBox() : nullptr;
  // Without a report box the click ends here, and the base handler does not run.
  if (!box) return;
  std::wstring text = box->GetText();
  // The text must be fetched before the box is emptied, because this copy is what goes to the
  // clipboard and back into the box.
  box->GetControlText(text);
  box->SetText(L"");
  box->RedrawControl(true, true);
  box->EnableControl(false);
  SetClipboardText(text);
  box->SetText(text.c_str());
  box->EnableControl(true);
  CPushButton::OnClicked(point);
}

VT_NAMESPACE_END

#endif
