// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The toolkit linked without the application shell: whatever it asks of an
// application object goes through the registered services, with the
// pointer the services handed out or the dialog was bound to.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/value.h"
#include "toolkit/application_services.h"
#include "toolkit/bridge.h"
#include "toolkit/dialog.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_group.h"

namespace {

using namespace VT_NS;

// Stand-ins for application objects: the toolkit only passes them on.
int g_processSlot, g_dialogSlot;
// Only the addresses matter: these pointers are compared and passed along, never dereferenced,
// since no CApplication lies behind them.
CApplication* const kProcess = reinterpret_cast<CApplication*>(&g_processSlot);
CApplication* const kBound = reinterpret_cast<CApplication*>(&g_dialogSlot);

std::string who(CApplication* app) { return app == kProcess ? "process" : app == kBound ? "bound" : "none"; }

// Logs the calls with the application object they received, so a test can tell whether the
// process's or the dialog's was used. ProcessApplication leaves no entry, which keeps the lookup
// itself out of the expected lists.
class RecordingServices final : public CApplicationServices {
 public:
  CApplication* ProcessApplication() override { return kProcess; }
  // With no main window to return, the Quit and validation commands get no further than this
  // lookup.
  CGenericDialog* GetMainWindow(CApplication* app) override {
    calls.push_back("main window " + who(app));
    return nullptr;
  }
  CValue* FindSessionValue(CApplication* app, long long id) override {
    calls.push_back("session value " + who(app) + " " + std::to_string(id));
    return id == value.GetId() ? &value : nullptr;
  }
  CAppearancePrefs GetAppearancePrefs(CApplication* app) override {
    calls.push_back("appearance " + who(app));
    // Four different numbers, so that a mix-up between two preferences shows in the drawing
    // context test.
    return {1, 60, 40, 30};
  }
  uint32_t GetCollapsedGroups(CApplication* app) override {
    calls.push_back("collapsed " + who(app));
    return collapsed;
  }
  void SetCollapsedGroups(CApplication* app, uint32_t bits) override {
    calls.push_back("store collapsed " + who(app) + " " + std::to_string(bits));
    collapsed = bits;
  }
  void About(CApplication* app) override { calls.push_back("about " + who(app)); }
  void ShowAbout(CApplication* app, bool main) override {
    calls.push_back("show about " + who(app) + (main ? " main" : ""));
  }
  void ShowPreferences(CApplication* app) override { calls.push_back("preferences " + who(app)); }

  CValue value{CValue(nullptr)};
  uint32_t collapsed = 0;
  std::vector<std::string> calls;
};

// Carries kBound, so a call that should use the process's application but takes the dialog's is
// logged as "bound".
struct BoundDialog : CGenericDialog {
  BoundDialog() : CGenericDialog(kBound) {}
  void DeclareDialog() override {}
};

class ToolkitAlone : public testing::Test {
 protected:
  void SetUp() override {
    services.value.SetId(7);
    SetApplicationServices(&services);
  }
  // The services are a member of the fixture and die with it, so the registration must not outlive
  // the test.
  void TearDown() override { SetApplicationServices(nullptr); }
  RecordingServices services;
};

}  // namespace

TEST_F(ToolkitAlone, AsksTheRegisteredServicesWithTheRightApplicationObject) {
  CMacImplCommonUIProxy proxy;
  BoundDialog dialog;
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> calls;
  } table[] = {
      // The plug-in builds' menu commands reach the process's application.
      {"About item", [&] { proxy.Dialog_DoMenuAbout(&dialog); }, {"show about process"}},
      {"Preferences item", [&] { proxy.Dialog_DoMenuPreferences(&dialog); }, {"preferences process"}},
      {"Quit item", [&] { proxy.Dialog_DoMenuQuit(&dialog); }, {"main window process"}},
      {"menu validation", [&] { EXPECT_FALSE(proxy.Dialog_DoMenuValidateItem(&dialog)); }, {"main window process"}},
      // The session value is the bound application's.
      {"session value", [&] { EXPECT_EQ(dialog.FGetFilterValueMutable(7), &services.value); },
       {"session value bound 7"}},
      {"missing session value", [&] { EXPECT_EQ(dialog.FGetFilterValue(8).GetId(), 0); }, {"session value bound 8"}},
      // The drawing context takes the process's appearance preferences.
      {"drawing context",
       [&] {
         // Four getters are read but the row expects a single "appearance process", so the context
         // must ask the services once and answer from what it kept.
         MacControlDC dc(&dialog);
         EXPECT_EQ(dc.GetColorTheme(), 1);
         EXPECT_EQ(dc.GetPrefBlackThemeLight(), 60);
         EXPECT_EQ(dc.GetPrefPreviewBgColor(), 40);
         EXPECT_EQ(dc.GetPrefThumbBgColor(), 30);
       },
       {"appearance process"}},
  };
  // Each row starts with an empty log, which also drops what building the proxy and dialog may
  // have logged. The comparison is exact, so an extra, missing or reordered call fails the row.
  for (auto const& c : table) {
    services.calls.clear();
    c.act();
    EXPECT_EQ(services.calls, c.calls) << c.name;
  }
}

TEST_F(ToolkitAlone, AGroupFoldsByTheBoundApplicationsBitsAndStoresThemThere) {
  // With all 31 bits set, the group must start folded whichever bit it is given.
  services.collapsed = 0x7fffffffu;  // every group folded
  BoundDialog dialog;
  CFilterParamGroup* group = dialog.AddGroup(L"Group");
  ASSERT_NE(group, nullptr);
  group->SetExpandable(true);
  group->RestoreExpandedState();
  const int bit = group->GetPreferenceBit();
  // The bit is used as a shift count below, where a negative number would be undefined; hence an
  // assertion that ends the test.
  ASSERT_GE(bit, 0);
  EXPECT_FALSE(group->IsExpanded());
  // The single entry also shows that creating the dialog and adding the group did not ask for the
  // bits.
  EXPECT_EQ(services.calls, std::vector<std::string>{"collapsed bound"});

  services.calls.clear();
  group->Expand(true);
  EXPECT_TRUE(group->IsExpanded());
  // Unfolding clears only the group's own bit; for bit 0 the stored number is 0x7ffffffe, or
  // 2147483646.
  const uint32_t rest = 0x7fffffffu & ~(1u << bit);
  // The bits are read again just before they are stored, so the other groups' current state is
  // carried over instead of an older copy.
  EXPECT_EQ(services.calls, (std::vector<std::string>{"collapsed bound", "store collapsed bound " + std::to_string(rest)}));
}
