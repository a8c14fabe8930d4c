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

// Checks how requests for panels, alerts and menus get their answers without a display, and how
// delivered events set the key state and reach views. Answers are queued on the scripted user, or
// read from the file that VT_PANEL_SCRIPT names, and the application call then consumes them. The
// headless backend also records the requests, so a test can compare both the answer returned and
// the question asked. Panel answers are kept apart by kind; a request with no answer left falls
// back to cancel, to the last button or to no menu choice. SetUp installs a new backend for each
// test.
class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  }
  // The environment outlives the fixture, so a script left set would answer the requests of the
  // next test.
  void TearDown() override { ::unsetenv("VT_PANEL_SCRIPT"); }
  ak::Application& app() { return ak::Application::shared(); }
  ak::ScriptedUser& user() { return backend->user(); }
  // Leaves the folder, file name and allowed types at their defaults; a test that needs them sets
  // them on the result.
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

// The tag plays no part in the answers compared here, which are paths of indices.
ak::MenuItem item(std::string title, int tag, bool enabled = true) {
  ak::MenuItem i;
  i.title = std::move(title);
  i.tag = tag;
  i.enabled = enabled;
  return i;
}

}  // namespace

TEST_F(Requests, EachKindTakesItsOwnAnswersInOrderAndIsCancelledWithoutOne) {
  // The save answers are queued first, but the folder panel runs first and still gets its own, as
  // no kind takes another's answer. Within one kind the order holds: a path, then a cancel.
  user().choosePath(ak::PanelKind::Save, "/tmp/a.cube").cancelPanel(ak::PanelKind::Save);
  user().choosePath(ak::PanelKind::OpenFolder, "/tmp");
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::OpenFolder, "Folder")), fs::path("/tmp"));
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::Save, "Save")), fs::path("/tmp/a.cube"));
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::Save, "Save")), std::nullopt);
  // Nothing was ever queued for this kind, which counts as a cancel.
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::OpenFile, "Open")), std::nullopt);
  // Panels that were cancelled or had no answer are recorded as well, so four runs make four
  // entries.
  ASSERT_EQ(backend->panels().size(), 4u);
  EXPECT_EQ(backend->panels()[3].title, "Open");

  // Cancel is at index 1 and gives the first button's value plus 1. Later matches no title, so the
  // last button answers, which is Cancel again. The third alert has no answer meant for it and
  // also gets its last button, here the only one.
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
  // The separator takes up index 1, so More is 2 and Deep is {2, 0}.
  menu.items = {item("Copy", 1), separator, more, item("Gone", 4, false)};
  struct Case {
    std::vector<std::string> path;
    ak::MenuChoice choice;
  };
  // Of these paths only the two that end at an enabled item without a sub-menu choose something. A
  // disabled item, a row that opens a sub-menu and an unknown title each give the empty choice.
  for (const Case& c : {Case{{"Copy"}, {0}}, Case{{"More", "Deep"}, {2, 0}}, Case{{"More", "Off"}, {}},
                        Case{{"More"}, {}}, Case{{"Gone"}, {}}, Case{{"Nothing"}, {}}, Case{{}, {}}}) {
    // An empty path stands for closing the menu, which has its own call.
    if (c.path.empty())
      user().dismissMenu();
    else
      user().chooseMenuItem(c.path);
    EXPECT_EQ(app().popUpMenu(menu), c.choice) << (c.path.empty() ? "" : c.path.back());
  }
  EXPECT_EQ(app().popUpMenu(menu), ak::MenuChoice{}) << "no answer left";
  // Seven cases and the run without an answer.
  EXPECT_EQ(backend->menus().size(), 8u);
}

TEST_F(Requests, AScriptFileAnswersAndKeepsATranscriptEvenAcrossFiles) {
  testsupport::TempDir dir;
  const fs::path one = dir.path() / "one.txt", two = dir.path() / "two.txt";
  // Mixes the two kinds of line end and closes with a blank line; the carriage return must not
  // become part of the word save.
  std::ofstream(one) << "folder /luts\ncancel save\r\nsave /out/look.cube\nalert Cancel\n\n";
  std::ofstream(two) << "open /in.png\n";
  ::setenv("VT_PANEL_SCRIPT", one.c_str(), 1);
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::OpenFolder, "Select LUT Folder")), fs::path("/luts"));
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::Save, "Save LUT")), std::nullopt);
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::Save, "Save LUT")), fs::path("/out/look.cube"));
  EXPECT_EQ(app().runAlert(alert("Replace?", {"OK", "Cancel"})), ak::kAlertFirstButton + 1);
  ::setenv("VT_PANEL_SCRIPT", two.c_str(), 1);
  // The variable now names another file, which is read for this request, and the transcript goes
  // on beside the new file.
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::OpenFile, "Open")), fs::path("/in.png"));
  // The answer is not checked; the call is there for its line in the second transcript, which is
  // written even without a scripted answer.
  app().runAlert(alert("LUT export successful.", {"OK"}));

  auto read = [](fs::path const& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Requests are logged by kind and title in the order made, the cancelled panel included. An
  // alert appears as message with its text.
  EXPECT_EQ(read(one.string() + ".log"),
            "folder Select LUT Folder\nsave Save LUT\nsave Save LUT\nmessage Replace?\n");
  EXPECT_EQ(read(two.string() + ".log"), "open Open\nmessage LUT export successful.\n");
}

TEST_F(Requests, AScriptThatIsNoRegularFileIsNotRead) {
  testsupport::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  // An ordinary open for reading waits until somebody opens the pipe for writing, which nobody
  // does here, so a loader that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(user().loadScript(fifo));  // would block on open
  // A folder exists and the missing file does not, yet both are refused in the same way as the
  // pipe.
  EXPECT_FALSE(user().loadScript(dir.path()));
  EXPECT_FALSE(user().loadScript(dir.path() / "missing"));
}

// A save panel answers the file with an allowed type, and a file that exists
// only when the question before replacing it is answered "Replace".
TEST_F(Requests, ASavePanelAddsTheAllowedTypeAndAsksBeforeReplacing) {
  testsupport::TempDir dir;
  // Its content is compared at the end, as no case may write to the file, not even the one
  // answered Replace.
  std::ofstream(dir.path() / "mine.cube") << "old";
  // A link whose target does not exist. A check that follows links would report no file, but the
  // name is taken all the same and the question must come.
  fs::create_symlink(dir.path() / "gone", dir.path() / "link.cube");
  // The type is compared without regard to case and either allowed one will do, so look.CUBE and
  // look.3dl stay. The type of look.txt is not allowed, so cube is added: look.txt.cube. The name
  // is completed before the check for an existing file, which is why mine asks about mine.cube.
  struct Case {
    const char* chosen;
    std::vector<std::string> types;
    // Empty means that the script gives no answer; a question then gets its last button, Cancel.
    std::optional<std::string> press;  // the answer to a question
    // The file name expected, empty when the panel must answer nothing.
    std::optional<std::string> answer;
    const char* asked;  // the file the question names
  } const cases[] = {
      {"Mosswick", {"cube"}, {}, "Mosswick.cube", nullptr},
      {"look.CUBE", {"cube", "3dl"}, {}, "look.CUBE", nullptr},
      {"look.3dl", {"cube", "3dl"}, {}, "look.3dl", nullptr},
      {"look.txt", {"cube"}, {}, "look.txt.cube", nullptr},
      {"notes", {}, {}, "notes", nullptr},
      {"mine", {"cube"}, "Replace", "mine.cube", "mine.cube"},
      {"mine.cube", {"cube"}, "Cancel", std::nullopt, "mine.cube"},
      {"mine.cube", {"cube"}, std::nullopt, std::nullopt, "mine.cube"},
      {"link.cube", {"cube"}, std::nullopt, std::nullopt, "link.cube"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.chosen);
    user().clear();
    user().choosePath(ak::PanelKind::Save, dir.path() / c.chosen);
    if (c.press) user().pressAlertButton(*c.press);
    ak::PanelRequest request = panel(ak::PanelKind::Save, "Save LUT");
    request.allowedExtensions = c.types;
    // The backend's record is compared by its growth, so what earlier cases asked does not matter.
    const std::size_t alerts = backend->alerts().size();
    const auto answer = app().runPanel(request);
    EXPECT_EQ(answer, c.answer ? std::optional<fs::path>(dir.path() / *c.answer) : std::nullopt);
    // Exactly one question or none: asking twice would be as wrong as not asking.
    ASSERT_EQ(backend->alerts().size(), alerts + (c.asked ? 1u : 0u));
    if (c.asked) {
      auto const& question = backend->alerts().back();
      EXPECT_EQ(question.message, "\u201c" + std::string(c.asked) + "\u201d already exists. Do you want to replace it?");
      EXPECT_EQ(question.buttons, (std::vector<std::string>{"Replace", "Cancel"}));
    }
  }
  std::ifstream in(dir.path() / "mine.cube");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old") << "a panel writes nothing";
}

// A script that cannot be read, or has a malformed line, queues nothing and
// says why, a line by its number.
TEST_F(Requests, AScriptIsTakenWholeOrRefusedWithItsReason) {
  testsupport::TempDir dir;
  const fs::path fifo = dir.path() / "fifo", script = dir.path() / "script.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reason is searched for inside the message, so a case may give only its beginning.
  struct Case {
    std::string text;
    std::string reason;
  } const cases[] = {
      {"click 77,61\n", "line 1: click takes two numbers from -100000 to 100000, a space between them: \"click 77,61\""},
      {"folder /luts\n\nclick 1e308 1e308\n", "line 3: click takes two numbers"},
      {"click nan nan\n", "line 1: click takes two numbers"},
      {"click inf 3\n", "line 1: click takes two numbers"},
      {"click 100000.5 3\n", "line 1: click takes two numbers"},
      {"click 3\n", "line 1: click takes two numbers"},
      {"click 3 4 5\n", "line 1: click takes two numbers"},
      {"wait 5000000000\n", "line 1: wait takes a whole number of milliseconds from 0 to 3600000"},
      {"wait 1000000000000\n", "line 1: wait takes a whole number"},
      {"wait 1e3\n", "line 1: wait takes a whole number"},
      {"wait 2.5\n", "line 1: wait takes a whole number"},
      {"wait -1\n", "line 1: wait takes a whole number"},
      {"wait\n", "line 1: wait takes a whole number"},
      {"close\ncancel print\n", "line 2: cancel takes folder, open or save"},
      {"alert \n", "line 1: alert takes a button's title"},
      {"save \n", "line 1: save takes a path"},
      {"Click 1 2\n", "line 1: not a script line"},
      {"click 1 2\nclose\x01\n", "line 2: not a script line: \"close?\""},
      {std::string((1 << 20) + 1, '\n'), "larger than 1048576 bytes"},
  };
  // The limits are probed from outside: 100000.5 is just past the largest coordinate, and 2^20 + 1
  // line ends are one byte past the size limit of 1048576, although each of those lines is blank.
  for (auto const& c : cases) {
    // Cut to 40 characters, as one case is over a megabyte long.
    SCOPED_TRACE(c.text.substr(0, 40));
    // Binary mode keeps the bytes as written; truncation removes the text of a former case.
    std::ofstream(script, std::ios::binary | std::ios::trunc) << c.text;
    std::string error;
    user().clear();
    EXPECT_FALSE(user().loadScript(script, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // Good lines before the bad one must not count either: close stands before the faulty cancel
    // line, and folder /luts two lines above a faulty click. The folder answer is therefore looked
    // for by its kind as well.
    EXPECT_EQ(user().pending(), 0u);
    EXPECT_EQ(user().takePanelAnswer(ak::PanelKind::OpenFolder), std::nullopt);
  }
  // These fail before a line is parsed, so the reasons concern the file as a whole.
  const std::pair<fs::path, std::string> files[] = {
      {dir.path() / "missing", "No such file or directory"}, {dir.path(), "it is not a regular file"},
      {fifo, "it is not a regular file"}};
  for (auto const& [file, reason] : files) {
    std::string error;
    EXPECT_FALSE(user().loadScript(file, &error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }

  // All of it is valid: a fraction and a negative coordinate, a carriage return, a line of spaces,
  // and both ends of the wait's range, 0 and 3600000.
  std::ofstream(script, std::ios::binary | std::ios::trunc) << "click 77.5 -61\r\n  \nwait 3600000\nwait 0\nclose\n";
  // A preset text shows that success leaves the string alone.
  std::string error = "untouched";
  EXPECT_TRUE(user().loadScript(script, &error));
  EXPECT_EQ(error, "untouched");
  // The same input built by hand gives the expected count, so the test need not know how many
  // events a click is made of.
  ak::ScriptedUser expected;
  expected.click({77.5, -61}).wait(std::chrono::milliseconds(3600000)).wait(std::chrono::milliseconds(0)).closeBox();
  EXPECT_EQ(user().pending(), expected.pending());
  // The first event must carry the position of the click, with fraction and sign intact.
  const auto first = user().take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->location.x, 77.5);
  EXPECT_EQ(first->location.y, -61);
}

// The transcript goes to a regular file only: a pipe in its place neither
// blocks the panel nor is written to.
TEST_F(Requests, ThePanelTranscriptIsWrittenToARegularFileOnly) {
  testsupport::TempDir dir;
  const fs::path script = dir.path() / "script.txt";
  std::ofstream(script) << "open /in.png\n";
  // Nobody reads this pipe, so an ordinary open for writing would wait for ever, and the panel
  // with it.
  ASSERT_EQ(::mkfifo((script.string() + ".log").c_str(), 0600), 0);
  ::setenv("VT_PANEL_SCRIPT", script.c_str(), 1);
  EXPECT_EQ(app().runPanel(panel(ak::PanelKind::OpenFile, "Open")), fs::path("/in.png"));
  // The script holds no alert answer, so the only button is taken; the call shows that a second
  // request gets past the pipe as well.
  EXPECT_EQ(app().runAlert(alert("Done.", {"OK"})), ak::kAlertFirstButton);
  // Still a pipe: the transcript has not replaced it with a file of its own.
  EXPECT_EQ(fs::status(script.string() + ".log").type(), fs::file_type::fifo);
}

TEST_F(Requests, KeysAreDownBetweenTheirEventsAndModifiersWithTheLastEvent) {
  ak::Window w({0, 0, 100, 100}, ak::kTitled);
  // Notes the key state at the moment an event is delivered, since after the run only the last
  // state could be seen.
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
  // The release of a comes without the shift bit, so shift must read as up from then on although
  // no shift release was sent. The modal run ends when these three events are used up.
  user().keyDown(0, U"a", ak::kShiftKey).keyUp(0, U"a").keyDown(ak::keys::kCommand, {}, ak::kCommandKey);
  app().runModal(w);
  // 55 is the code of kCommand: its own press carries the command bit, so the key and the modifier
  // both read as down.
  EXPECT_EQ(probe.seen, (std::vector<std::string>{"0 down shift", "0 up", "55 down command"}));
  // The probe is declared after the window and destroyed before it, so the window must let go of
  // it first.
  w.setDelegate(nullptr);
}

TEST_F(Requests, AReleaseReachesTheViewThatTookThePressAfterItWasDisabled) {
  ak::Window w({0, 0, 100, 100}, ak::kTitled);
  ak::View v({10, 10, 50, 50});
  struct Count : ak::EventHandler {
    std::vector<ak::EventType> seen;
    bool handleEvent(ak::View& view, ak::Event const& e, ak::Point) override {
      seen.push_back(e.type);
      // Disables the view within the very first press, before the drag, the release and the second
      // press are handled.
      view.setEnabled(false);
      return true;
    }
  } count;
  v.setEventHandler(&count);
  w.contentView()->addSubview(&v);
  user().mouseDown({20, 20}).mouseDrag({25, 25}).mouseUp({25, 25}).mouseDown({20, 20});
  app().runModal(w);
  // The view that took the press is owed the release, so that arrives although the view is
  // disabled. The drag in between and the new press do not reach it.
  EXPECT_EQ(count.seen, (std::vector<ak::EventType>{ak::EventType::MouseDown, ak::EventType::MouseUp}));
}
