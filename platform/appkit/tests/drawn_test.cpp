// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Alerts and panels drawn by us, driven by the headless scripted user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/appkit.h"
#include "platform/appkit_drawn.h"
#include "platform/runloop.h"

namespace ak = vtplatform::appkit;
namespace rl = vtplatform::runloop;
namespace fs = std::filesystem;
using ak::Point;

namespace {

class Drawn : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  }
  ak::ScriptedUser& user() { return backend->user(); }
  ak::HeadlessBackend* backend = nullptr;
};

// Runs `f` as soon as the next modal run starts.
class AtStart {
 public:
  explicit AtStart(std::function<void()> f) : _f(std::move(f)) {
    _id = rl::RunLoop::current()->add_timer(rl::Duration(0), rl::Duration(0),
                                            [](rl::TimerId, void* me) { static_cast<AtStart*>(me)->_f(); }, this);
  }
  ~AtStart() { rl::remove_timer(_id); }

 private:
  std::function<void()> _f;
  rl::TimerId _id;
};

Point centreOf(ak::View const* v) {
  const auto r = v->frameInContent();
  return {r.x + r.width / 2, r.y + r.height / 2};
}

ak::AlertRequest alert(std::vector<std::string> buttons) {
  return {"The LUT folder cannot be read.", "Choose another folder in the preferences.", std::move(buttons)};
}

}  // namespace

TEST_F(Drawn, AlertsAnswerTheButtonPressedOrTheirKeys) {
  const std::vector<std::string> three = {"Save", "Cancel", "Don't Save"};
  struct Case {
    char const* name;
    std::vector<std::string> buttons;
    std::function<void(ak::ScriptedUser&)> act;
    int answer;
  } const cases[] = {
      {"return", three, [](ak::ScriptedUser& u) { u.keyDown(ak::keys::kReturn, U"\r"); }, 1000},
      {"escape", three, [](ak::ScriptedUser& u) { u.keyDown(ak::keys::kEscape, U"\x1b"); }, 1001},
      {"escape, one button", {"OK"}, [](ak::ScriptedUser& u) { u.keyDown(ak::keys::kEscape, U"\x1b"); }, 1000},
      {"other keys, then nothing", three, [](ak::ScriptedUser& u) { u.keyDown(0, U"a"); }, 1002},
      {"no buttons: OK", {}, [](ak::ScriptedUser& u) { u.keyDown(ak::keys::kReturn, U"\r"); }, 1000},
  };
  for (auto const& c : cases) {
    user().clear();
    c.act(user());
    EXPECT_EQ(ak::RunDrawnAlert(alert(c.buttons)), c.answer) << c.name;
    EXPECT_EQ(ak::Application::shared().modalWindow(), nullptr);
    EXPECT_TRUE(ak::Application::shared().orderedWindows().empty()) << c.name;
  }
}

TEST_F(Drawn, AClickOnAButtonAnswersItsIndexAndItsWindowIsLaidOut) {
  std::vector<ak::Rect> frames;
  AtStart look([&] {
    ak::Window* w = ak::Application::shared().modalWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->level(), ak::kModalPanelLevel);
    auto const& views = w->contentView()->subviews();
    ASSERT_EQ(views.size(), 3u);
    for (auto* v : views) frames.push_back(v->frameInContent());
    // Pressed on the third, released outside: nothing; then a click on the second.
    user().mouseDown(centreOf(views[2])).mouseUp({1, 1}).click(centreOf(views[1]));
  });
  EXPECT_EQ(ak::RunDrawnAlert(alert({"Save", "Cancel", "Don't Save"})), 1001);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_GT(frames[0].x, frames[1].x);  // the default on the right
  EXPECT_GT(frames[1].x, frames[2].x);
  EXPECT_EQ(frames[0].y, frames[2].y);
  EXPECT_LE(frames[0].right(), 420 - 20);
}

namespace {

// A folder with two sub-folders, files of two kinds and a hidden file.
struct Folder {
  fs::path root;
  Folder() {
    root = fs::path(std::getenv("VT_TEST_TMP") ? std::getenv("VT_TEST_TMP") : "/tmp") / "drawn_panel";
    fs::remove_all(root);
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(root / "zed");
    for (auto name : {"a.cube", "B.CUBE", "b.txt", ".hidden.cube", "sub/inner.cube"}) std::ofstream(root / name) << "x";
  }
  ~Folder() { fs::remove_all(root); }
};

ak::PanelRequest panel(ak::PanelKind kind, fs::path const& dir, std::vector<std::string> ext = {}) {
  ak::PanelRequest p;
  p.kind = kind;
  p.directory = dir;
  p.allowedExtensions = std::move(ext);
  return p;
}

Point row(int n) { return {40, 36 + 20.0 * n + 10}; }  // the list's rows, in content coordinates

}  // namespace

TEST_F(Drawn, PanelsChooseFilesFoldersAndNames) {
  Folder f;
  auto down = [](ak::ScriptedUser& u, int n) {
    for (int i = 0; i < n; ++i) u.keyDown(ak::keys::kDown, U"\uF701");
  };
  const auto ret = U"\r";
  // Rows: "..", "sub", "zed", then allowed files: "B.CUBE", "a.cube".
  struct Case {
    char const* name;
    ak::PanelRequest request;
    std::function<void(ak::ScriptedUser&)> act;
    std::optional<fs::path> answer;
  } const cases[] = {
      {"a file by keys", panel(ak::PanelKind::OpenFile, f.root, {"cube"}),
       [&](ak::ScriptedUser& u) { down(u, 5), u.keyDown(ak::keys::kReturn, ret); }, f.root / "a.cube"},
      {"extensions ignore case", panel(ak::PanelKind::OpenFile, f.root, {"cube"}),
       [&](ak::ScriptedUser& u) { u.click(row(3)).click(row(3), 2); }, f.root / "B.CUBE"},
      {"into a folder by a double click", panel(ak::PanelKind::OpenFile, f.root, {"cube"}),
       [&](ak::ScriptedUser& u) { u.click(row(1)).click(row(1), 2).click(row(2)).click(row(2), 2); },
       f.root / "sub" / "inner.cube"},
      {"up and back", panel(ak::PanelKind::OpenFile, f.root / "sub"),
       [&](ak::ScriptedUser& u) { down(u, 1), u.keyDown(ak::keys::kReturn, ret), down(u, 6), u.keyDown(36, ret); },
       f.root / "b.txt"},  // "..", sub, zed, B.CUBE, a.cube, b.txt
      {"a folder selected", panel(ak::PanelKind::OpenFolder, f.root),
       [&](ak::ScriptedUser& u) { u.click(row(2)).keyDown(ak::keys::kReturn, ret); }, f.root / "zed"},
      {"the folder shown", panel(ak::PanelKind::OpenFolder, f.root),
       [&](ak::ScriptedUser& u) { u.click(row(1)).click(row(1), 2).keyDown(ak::keys::kReturn, ret); }, f.root / "sub"},
      {"a name typed", panel(ak::PanelKind::Save, f.root),
       [&](ak::ScriptedUser& u) {
         u.keyDown(0, U"\u00e4").keyDown(1, U"s").keyDown(7, U"x").keyDown(ak::keys::kDelete, U"\x7f");
         u.keyDown(ak::keys::kReturn, ret);
       },
       f.root / "lut\u00e4s"},
      {"escape", panel(ak::PanelKind::OpenFile, f.root),
       [&](ak::ScriptedUser& u) { down(u, 4), u.keyDown(ak::keys::kEscape, U"\x1b"); }, std::nullopt},
      {"no answer", panel(ak::PanelKind::Save, f.root), [&](ak::ScriptedUser&) {}, std::nullopt},
      {"a close box", panel(ak::PanelKind::OpenFolder, f.root), [&](ak::ScriptedUser& u) { u.closeBox(); },
       std::nullopt},
  };
  for (auto c : cases) {
    user().clear();
    c.act(user());
    if (c.request.kind == ak::PanelKind::Save) c.request.fileName = "lut";
    EXPECT_EQ(ak::RunDrawnPanel(c.request), c.answer) << c.name;
    EXPECT_TRUE(ak::Application::shared().orderedWindows().empty()) << c.name;
  }
}
