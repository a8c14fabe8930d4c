// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The system information dialog: its report line by line, the modal run
// with "Copy to Clipboard" and "OK" through the scripted user, and its
// snapshot.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../dialog_scenario.h"
#include "../dialog_snapshot.h"
#include "app/translator.h"
#include "platform/graphics.h"
#include "toolkit/mac_dc.h"
#include "toolkit/services.h"
#include "dialogs/system_info_dialog.h"

using namespace tktest;
namespace gfx = vtplatform::graphics;
namespace fs = std::filesystem;

namespace {



// Checks the system information report at two levels. BuildSystemReport is called directly with
// fixed records and its text compared, and CSystemInfoDialog is run modally by a scripted user
// whose clicks must be queued before DoModal, because that call returns once the dialog has
// closed. machine() supplies a fixed record that names no GPU, so a table case edits just the
// fields it is about. The snapshot test swaps in a report built from the same record, which keeps
// the image independent of the computer.
util::platform::SystemInfo machine() {
  util::platform::SystemInfo info;
  info.physicalCPU = 8;
  info.logicalCPU = 16;
  info.memory = "32 GB";
  info.model = "Vt Workstation";
  info.cpuBrand = "Vt CPU 3.2 GHz";
  info.os = "Debian GNU/Linux 12";
  return info;
}

}  // namespace

TEST(SystemInfoReport, LinesFollowTheRecordAndTheMachine) {
  struct Case {
    const char* name;
    CHostInfo host;
    void (*edit)(util::platform::SystemInfo&);
    std::wstring expected;
  };
  // The cases compare complete reports, so line order, blank lines and the \r\n endings count as
  // much as the values.
  const std::wstring head = L"Product Info:\r\nMosswick Video Plugin (build 3071.V153)\r\n\r\nHost Info:\r\n";
  const std::wstring sys = L"\r\n\r\nSystem Info:\r\nOS: Debian GNU/Linux 12\r\n";
  const Case cases[] = {
      {"host with version, one GPU with memory", {L"Vt Host", L"2.1.0.4", "VTH", {}},
       [](util::platform::SystemInfo& s) { s.gpus = {{4096, "Vt GPU"}}; },
       head + L"Vt Host (2.1.0.4)" + sys +
           L"Model: Vt Workstation\r\nRAM: 32 GB\r\nCPU: Vt CPU 3.2 GHz\r\nCPU Cores: 8/16\r\nGPU 1: Vt GPU (4096 MB)\r\n"},
      {"host without version, no GPU", {L"Vt Host", L"", "VTH", {}}, [](util::platform::SystemInfo&) {},
       head + L"Vt Host" + sys + L"Model: Vt Workstation\r\nRAM: 32 GB\r\nCPU: Vt CPU 3.2 GHz\r\nCPU Cores: 8/16\r\n"},
      {"empty model left out, empty memory and brand kept, GPUs numbered", {L"Vt Host", L"", "VTH", {}},
       [](util::platform::SystemInfo& s) {
         // An empty model removes its whole line, while empty memory and brand leave "RAM: " and
         // "CPU: " with nothing after the space.
         s.model.clear();
         s.memory.clear();
         s.cpuBrand.clear();
         // A GPU with 0 MB loses its bracketed size but still uses up a number, so "Third" is GPU
         // 3.
         s.gpus = {{0, "First"}, {512, "Second"}, {0, "Third"}};
       },
       head + L"Vt Host" + sys +
           L"RAM: \r\nCPU: \r\nCPU Cores: 8/16\r\nGPU 1: First\r\nGPU 2: Second (512 MB)\r\nGPU 3: Third\r\n"},
  };
  for (Case const& c : cases) {
    // A fresh record per case keeps one edit from leaking into the next.
    util::platform::SystemInfo info = machine();
    c.edit(info);
    EXPECT_EQ(BuildSystemReport(L"Mosswick Video Plugin", L"3071.V153", c.host, info), c.expected) << c.name;
  }
}

TEST(SystemInfoReport, MemoryAndProcessorLinesComeFromTheSystemLayer) {
  const util::platform::SystemInfo system = util::platform::GetSystemInfo();
  const std::wstring report = BuildSystemReport(L"P", L"B", {L"H", L"", "", {}}, system);
  // The strings are widened char by char below, which equals a real conversion for ASCII text.
  const std::string memory = system.memory, brand = system.cpuBrand;
  EXPECT_NE(report.find(L"RAM: " + std::wstring(memory.begin(), memory.end()) + L"\r\n"), std::wstring::npos);
  EXPECT_NE(report.find(L"CPU: " + std::wstring(brand.begin(), brand.end()) + L"\r\n"), std::wstring::npos);
  EXPECT_NE(report.find(L"CPU Cores: " + std::to_wstring(system.physicalCPU) + L"/" +
                        std::to_wstring(system.logicalCPU) + L"\r\n"),
            std::wstring::npos);
  EXPECT_FALSE(system.memory.empty());  // this machine answers the memory query
  EXPECT_GT(system.logicalCPU, 0);
}

TEST_F(DialogScenario, SystemInfoCopiesItsReportAndClosesWithOK) {
  CApplicationGlobalsInternal::app->SetHostInfo({L"Vt Host", L"2.1.0.4", "VTH", {}});
  CSystemInfoDialog dialog(CApplicationGlobalsInternal::app.get());
  // A known text on the clipboard makes a copy that never happened show up as "before".
  SetClipboardText(L"before");
  clickAt({90, 412});   // "Copy to Clipboard", at the left of the button band
  clickAt({435, 412});  // "OK", at the right
  EXPECT_TRUE(dialog.DoModal(nullptr, TRANSLATOR::_SystemInfo, false));
  const std::wstring report = dialog.GetSystemInfo();
  // rfind with position 0 can match only at the start, so this is a prefix test. The lines after
  // "System Info:" vary with the machine and are left out.
  EXPECT_EQ(report.rfind(L"Product Info:\r\nMosswick Video Plugin (build 3071.V153)\r\n\r\nHost Info:\r\n"
                         L"Vt Host (2.1.0.4)\r\n\r\nSystem Info:\r\n",
                         0),
            0u);
  auto clip = GetClipboardText();
  // Stops the test here on null, since the next line builds a string from the pointer.
  ASSERT_TRUE(clip);
  EXPECT_EQ(std::wstring(clip.get()), report);
  ASSERT_NE(dialog.GetReportBox(), nullptr);
  EXPECT_EQ(std::wstring(dialog.GetReportBox()->GetText()), report);
  EXPECT_TRUE(dialog.GetReportBox()->IsReadOnly());
  EXPECT_TRUE(dialog.GetReportBox()->IsEnabled());
}

TEST_F(DialogScenario, SystemInfoCloseBoxEndsAsCancelAndCopiesNothing) {
  CSystemInfoDialog dialog(CApplicationGlobalsInternal::app.get());
  SetClipboardText(L"before");
  user().closeBox();
  // The close box makes DoModal return false, where "OK" gave true.
  EXPECT_FALSE(dialog.DoModal(nullptr, TRANSLATOR::_SystemInfo, false));
  EXPECT_EQ(std::wstring(GetClipboardText().get()), L"before");
}

// The report depends on the machine, so the snapshot's dialog shows a fixed
// one in the same box.
TEST_F(DialogScenario, SystemInfoSnapshot) {
  // The host record lives in the shared application object, so it is set here rather than relying
  // on what an earlier test left there.
  CApplicationGlobalsInternal::app->SetHostInfo({L"Vt Host", L"2.1.0.4", "VTH", {}});
  // Declared before the dialog, the window is destroyed after it.
  ak::Window window{{100, 100, 500, 434}, ak::kTitled};
  CSystemInfoDialog dialog(CApplicationGlobalsInternal::app.get());
  attachWithThemeBackground(dialog, window);
  // No DoModal runs here, so the declaration is made by hand; it has to come before the report box
  // is used.
  dialog.DeclareDialog();
  util::platform::SystemInfo info = machine();
  info.gpus = {{0, "Vt GPU"}};
  const std::wstring report =
      BuildSystemReport(CVideoApplication::GetProductNameW(), CVideoApplication::GetBuildNumberW(),
                        CApplicationGlobalsInternal::app->GetHostInfo(), info);
  ASSERT_NE(dialog.GetReportBox(), nullptr);
  dialog.GetReportBox()->SetText(report.c_str());
  dialog.CreateControl(true);
  window.orderFront();
  window.displayIfNeeded();
  auto image = gfx::Snapshot(window);
  ASSERT_TRUE(image);
  compareWithGolden(*image, "system_info_dialog.png");
  dialog.DestroyControl();
}
