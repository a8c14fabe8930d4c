// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Panels, alerts and menus answered by the scripted user or a script file,
// key state from the delivered events, and releases that reach a disabled
// view.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/appkit.h"
#include "testsupport/temp_dir.h"

namespace ak = vtplatform::appkit;
namespace fs = std::filesystem;

namespace {

class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  }
  void TearDown() override { ::unsetenv("VT_PANEL_SCRIPT"); }
  ak::Application& app() { return ak::Application::shared(); }
  ak::ScriptedUser& user() { return backend->user(); }
  static ak::PanelRequest panel(ak::PanelKind kind, std::string title) {
    ak::PanelRequest r;
    r.kind = kind;
    r.title = std::move(title);
    return r;
  }
  static ak::AlertRequest alert(std::string message, std::vector<std::string> buttons) {
    return {std::move(message), "", std::move(buttons)};
  }
  ak::HeadlessBackend* backend = nullptr;
};

ak::MenuItem item(std::string title, int tag, bool enabled = true) {
  ak::MenuItem i;
  i.title = std::move(title);
  i.tag = tag;
  i.enabled = enabled;
  return i;
}

}  // namespace

TEST_F(Requests, EachKindTakesItsOwnAnswersInOrderAndIsCancelledWithoutOne) {
  user().choosePath(ak::PanelKind::Save, "/tmp/a.cube").cancelPanel(ak::PanelKind::Save);
  user().choosePath(ak::PanelKind::OpenFolder, "/tmp");
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::OpenFolder, "Folder")), fs::path("/tmp"));
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::Save, "Save")), fs::path("/tmp/a.cube"));
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::Save, "Save")), std::nullopt);
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::OpenFile, "Open")), std::nullopt);
  ASSERT_EQ(backend->panels().size(), 4u);
  EXPECT_EQ(backend->panels()[3].title, "Open");

  user().pressAlertButton("Cancel").pressAlertButton("Later");
  EXPECT_EQ(app().runAlert(alert("Sure?", {"OK", "Cancel"})), ak::kAlertFirstButton + 1);
  EXPECT_EQ(app().runAlert(alert("Sure?", {"OK", "Cancel"})), ak::kAlertFirstButton + 1) << "no such button";
  EXPECT_EQ(app().runAlert(alert("Done.", {"OK"})), ak::kAlertFirstButton);
  EXPECT_EQ(backend->alerts().size(), 3u);
}

TEST_F(Requests, AMenuItemIsChosenByItsPathOfTitles) {
  ak::MenuRequest menu;
  ak::MenuItem more = item("More", 0);
  more.submenu = {item("Deep", 31), item("Off", 32, false)};
  ak::MenuItem separator;
  separator.separator = true;
  menu.items = {item("Copy", 1), separator, more, item("Gone", 4, false)};
  struct Case {
    std::vector<std::string> path;
    ak::MenuChoice choice;
  };
  for (const Case& c : {Case{{"Copy"}, {0}}, Case{{"More", "Deep"}, {2, 0}}, Case{{"More", "Off"}, {}},
                        Case{{"More"}, {}}, Case{{"Gone"}, {}}, Case{{"Nothing"}, {}}, Case{{}, {}}}) {
    if (c.path.empty())
      user().dismissMenu();
    else
      user().chooseMenuItem(c.path);
    EXPECT_EQ(app().popUpMenu(menu), c.choice) << (c.path.empty() ? "" : c.path.back());
  }
  EXPECT_EQ(app().popUpMenu(menu), ak::MenuChoice{}) << "no answer left";
  EXPECT_EQ(backend->menus().size(), 8u);
}

TEST_F(Requests, AScriptFileAnswersAndKeepsATranscriptEvenAcrossFiles) {
  testsupport::TempDir dir;
  const fs::path one = dir.path() / "one.txt", two = dir.path() / "two.txt";
  std::ofstream(one) << "folder /luts\ncancel save\r\nsave /out/look.cube\nalert Cancel\nnonsense line\n";
  std::ofstream(two) << "open /in.png\n";
  ::setenv("VT_PANEL_SCRIPT", one.c_str(), 1);
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::OpenFolder, "Select LUT Folder")), fs::path("/luts"));
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::Save, "Save LUT")), std::nullopt);
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::Save, "Save LUT")), fs::path("/out/look.cube"));
  EXPECT_EQ(app().runAlert(alert("Replace?", {"OK", "Cancel"})), ak::kAlertFirstButton + 1);
  ::setenv("VT_PANEL_SCRIPT", two.c_str(), 1);
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::OpenFile, "Open")), fs::path("/in.png"));
  app().runAlert(alert("LUT export successful.", {"OK"}));

  auto read = [](fs::path const& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(one.string() + ".log"),
            "folder Select LUT Folder\nsave Save LUT\nsave Save LUT\nmessage Replace?\n");
  EXPECT_EQ(read(two.string() + ".log"), "open Open\nmessage LUT export successful.\n");
}

TEST_F(Requests, AScriptThatIsNoRegularFileIsNotRead) {
  testsupport::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(user().loadScript(fifo));  // would block on open
  EXPECT_FALSE(user().loadScript(dir.path()));
  EXPECT_FALSE(user().loadScript(dir.path() / "missing"));
}

TEST_F(Requests, KeysAreDownBetweenTheirEventsAndModifiersWithTheLastEvent) {
  ak::Window w({0, 0, 100, 100}, ak::kTitled);
  struct Probe : ak::WindowDelegate {
    std::vector<std::string> seen;
    bool windowKeyEvent(ak::Window&, ak::Event const& e) override {
      auto& app = ak::Application::shared();
      seen.push_back(std::to_string(e.keyCode) + (app.isKeyPressed(e.keyCode) ? " down" : " up") +
                     (app.isKeyPressed(ak::keys::kShift) ? " shift" : "") +
                     (app.isKeyPressed(ak::keys::kCommand) ? " command" : ""));
      return true;
    }
  } probe;
  w.setDelegate(&probe);
  user().keyDown(0, U"a", ak::kShiftKey).keyUp(0, U"a").keyDown(ak::keys::kCommand, {}, ak::kCommandKey);
  app().runModal(w);
  EXPECT_EQ(probe.seen, (std::vector<std::string>{"0 down shift", "0 up", "55 down command"}));
  w.setDelegate(nullptr);
}

TEST_F(Requests, AReleaseReachesTheViewThatTookThePressAfterItWasDisabled) {
  ak::Window w({0, 0, 100, 100}, ak::kTitled);
  ak::View v({10, 10, 50, 50});
  struct Count : ak::EventHandler {
    std::vector<ak::EventType> seen;
    bool handleEvent(ak::View& view, ak::Event const& e, ak::Point) override {
      seen.push_back(e.type);
      view.setEnabled(false);
      return true;
    }
  } count;
  v.setEventHandler(&count);
  w.contentView()->addSubview(&v);
  user().mouseDown({20, 20}).mouseDrag({25, 25}).mouseUp({25, 25}).mouseDown({20, 20});
  app().runModal(w);
  EXPECT_EQ(count.seen, (std::vector<ak::EventType>{ak::EventType::MouseDown, ak::EventType::MouseUp}));
}
