// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The script interpreter: its language and nothing else, shell steps, the
// administrator prompt, the BSD spellings and the Finder's trash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/applescript.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
namespace as = vtplatform::applescript;
using Kind = as::Outcome::Kind;
using namespace std::string_literals;

namespace {

// Answers both permission questions from plain fields, so a test can switch an answer between
// runs, and counts how often the administrator prompt is raised.
struct Scripted : as::Responder {
  bool grant = true;
  bool finder = true;
  int asked = 0;
  bool grantAdministrator() override {
    ++asked;
    return grant;
  }
  bool allowFinder() override { return finder; }
};

// Escapes a text for a string literal of the language.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Quotes and backslashes are the only characters escaped. Newlines and tabs go in raw, which
    // the language accepts inside a literal. The two characters \' come out as "\\'".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Builds the very deep nestings that the refusal test feeds to the parser.
std::string repeated(std::string const& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison and not as an exception.
std::string read(fs::path const& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Texts that a shell would split, expand or run if quoting failed. "a;touch pwned" leaves a file
// behind in that case, which the test looks for.
const std::vector<std::string> kHostile = {
    "it's",      "say \"hi\"", "$HOME",  "`id`",     "a;touch pwned", "a&b", "a|b", "back\\slash",
    "new\nline", "with space", "-leading", "$(id)",  "'",             "\"",  "\\'", "tab\there"};

// Gives each test a fresh folder as the active root, with a home inside it, and a responder that
// grants everything until told otherwise. Root, responder and records are global to the process,
// so they are set before each test and the first two are put back after it.
class Interpreter : public testing::Test {
 protected:
  void SetUp() override {
    vtplatform::folders::SetRoot(_root.path());
    fs::create_directories(_root.path() / "home/.local/share");
    _responder = std::make_shared<Scripted>();
    as::SetResponder(_responder);
    // Taking the records empties the list, so a test that counts them does not see those of an
    // earlier one.
    as::TakeRecords();
  }
  void TearDown() override {
    as::SetResponder(nullptr);
    vtplatform::folders::ClearRoot();
  }
  fs::path root() const { return _root.path(); }

  testsupport::TempDir _root;
  std::shared_ptr<Scripted> _responder;
};

}  // namespace

TEST_F(Interpreter, RunsEveryConstructOfTheLanguage) {
  // Among the cases, a return inside a try ends the whole script, so "after" is never reached. In
  // the nested try, the inner handler's own command fails with status 2 and no error output, so
  // the outer handler receives the general message about a non-zero status.
  struct Case {
    std::string source;
    Kind kind;
    std::string text;
  } cases[] = {
      {"return \"Ok\"", Kind::Text, "Ok"},
      {"return \"ok\"\n", Kind::Text, "ok"},
      {"\n\n   return \"a\" & \"b\" & \"c\"   \n\n", Kind::Text, "abc"},
      {"return \"q\\\"b\\\\n\\nt\\tr\\r\"", Kind::Text, "q\"b\\n\nt\tr\r"},
      {"return \"across\nlines\"", Kind::Text, "across\nlines"},
      {"set x to \"it's\"\nreturn \"mv \" & quoted form of x & \" end\"", Kind::Text, "mv 'it'\\''s' end"},
      {"set x to \"a\"\nset y to x & \"b\"\nreturn y", Kind::Text, "ab"},
      {"set f to POSIX file \"/a\"\nreturn f", Kind::Value, ""},
      {"set a to POSIX file \"/a\"\nset l to { a, a }\nreturn l", Kind::Value, ""},
      {"set l to {  }\nreturn l", Kind::Value, ""},
      {"set x to \"a\"", Kind::Nothing, ""},
      {"try\n return \"inside\"\non error e\nreturn e\nend try\nreturn \"after\"", Kind::Text, "inside"},
      {"try\ndo shell script \"echo boom >&2; exit 3\"\nreturn \"no\"\non error errMsg\nreturn errMsg\nend try",
       Kind::Text, "boom"},
      {"try\nreturn y\non error e\nreturn e\nend try", Kind::Text, "The variable y is not defined."},
      {"try\ntry\ndo shell script \"exit 1\"\non error a\ndo shell script \"exit 2\"\nend try\non error b\nreturn b\n"
       "end try",
       Kind::Text, "The command exited with a non-zero status."},
      {"set cmd to \"printf %s \" & quoted form of \"x\"\n do shell script cmd\nreturn \"Ok\"", Kind::Text, "Ok"},
      {"try\ntell application \"Finder\"\nset p to path to application support\nreturn \"Ok\"\nend tell\n"
       "on error errMsg\nreturn errMsg\nend try",
       Kind::Text, "Ok"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.source);
    // Checking looks at the language alone: the case that returns the undefined y passes here and
    // fails only when it runs.
    EXPECT_FALSE(as::Check(c.source).has_value());
    auto out = as::Run(c.source);
    // The kind is compared before the text, and the error message is printed on a mismatch because
    // a failed run carries its reason there.
    EXPECT_EQ(out.kind, c.kind) << out.error.message;
    EXPECT_EQ(out.text, c.text);
  }
}

TEST_F(Interpreter, ErrorsThatEscapeCarryNumberAndMessage) {
  // The number is the command's exit status. The message is its whole error output, with inner
  // line breaks kept and the final one removed.
  auto out = as::Run("do shell script \"echo first >&2; echo 'last line' >&2; exit 7\"\nreturn \"Ok\"");
  ASSERT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error.number, 7);
  EXPECT_EQ(out.error.message, "first\nlast line");

  out = as::Run("return y");
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error.number, -2753);

  // A list does not turn into text, so joining it with & fails at run time, although the script is
  // well formed.
  out = as::Run("set l to { \"a\" }\nreturn \"x\" & l");
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error.number, -1700);
}

TEST_F(Interpreter, RefusesEverythingOutsideTheLanguageBeforeRunningAnything) {
  struct Case {
    std::string source;
    int line;
    std::string says;
  } cases[] = {
      {"display dialog \"x\"", 1, "\"display\" is not a statement"},
      {"tell application \"System Events\"\nend tell", 1, "only the application \"Finder\""},
      {"tell application \"Finder\"\ntell application \"Finder\"\nend tell\nend tell", 2, "tell block inside"},
      {"move x to trash", 1, "only inside tell application \"Finder\""},
      {"set p to path to application support", 1, "only inside tell application \"Finder\""},
      {"tell application \"Finder\"\ndelete x\nend tell", 2, "\"delete\" is not a statement"},
      {"tell application \"Finder\"\nmove x to desktop\nend tell", 2, "expected \"trash\""},
      {"do shell script \"x\" with administrator privileges password \"p\"", 1, "expected the end of the line"},
      {"do shell script \"x\" with prompt \"p\"", 1, "expected \"administrator\""},
      {"do shell script \"x\" user name \"u\"", 1, "expected the end of the line"},
      {"do shell \"x\"", 1, "expected \"script\""},
      {"set x to 1", 1, "\"1\" is not part of the language"},
      {"-- a comment\nreturn \"Ok\"", 1, "\"-\" is not part of the language"},
      {"(* a comment *)", 1, "\"(\" is not part of the language"},
      {"return x's y", 1, "\"'\" is not part of the language"},
      {"return \"Ok\" ¬\n", 1, "not part of the language"},
      {"return \"open", 1, "not closed"},
      {"return \"bad \\q escape\"", 1, "unknown escape \\q"},
      {"return \"a\\", 1, "ends in a backslash"},
      {"try\nreturn \"a\"", 2, "expected \"on error\""},
      {"try\nreturn \"a\"\non error\nend try", 3, "expected a variable name"},
      {"try\nreturn \"a\"\non error e\nreturn e", 4, "expected \"end try\""},
      {"try return \"a\"\non error e\nend try", 1, "expected the end of the line"},
      {"set try to \"x\"", 1, "expected a variable name"},
      {"set x \"a\"", 1, "expected \"to\""},
      {"return", 1, "expected an expression"},
      {"return { \"a\" \"b\" }", 1, "expected \",\" or \"}\""},
      {"return \"a\" &", 1, "expected an expression"},
      {"if x then", 1, "\"if\" is not a statement"},
      {"Return \"Ok\"", 1, "\"Return\" is not a statement"},
      {"end try", 1, "\"end\" is not a statement"},
      {"return \"a\"\r\n", 1, "a control character"},
      {"return POSIX \"a\"", 1, "expected \"file\""},
      {"return quoted of \"a\"", 1, "expected \"form\""},
      {"do shell script \"echo a\0; touch ran\""s, 1, "a text holds a NUL character"},
      {"tell application \"Finder\"\nmove POSIX file \"/tmp/a\0b\" to trash\nend tell"s, 2,
       "a text holds a NUL character"},
      {"return " + std::string(20000, '{'), 1, "nests more than 100 levels deep"},
      {"return " + repeated("POSIX file ", 20000) + "\"a\"", 1, "nests more than 100 levels deep"},
      {"return " + repeated("quoted form of ", 20000) + "\"a\"", 1, "nests more than 100 levels deep"},
      {repeated("try\n", 20000), 101, "nests more than 100 levels deep"},
      {"return " + std::string(100, '{') + std::string(100, '}'), 1, "nests more than 100 levels deep"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.source);
    auto error = as::Check(c.source);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number, -2741);
    EXPECT_NE(error->message.find("line " + std::to_string(c.line) + ":"), std::string::npos) << error->message;
    EXPECT_NE(error->message.find(c.says), std::string::npos) << error->message;
  }

  // Nesting up to the limit is understood: a statement holding 99 levels.
  EXPECT_FALSE(as::Check("return " + std::string(99, '{') + std::string(99, '}')).has_value());

  // A refused script runs none of its statements, not even those before the fault.
  fs::path marker = root() / "ran";
  // The first statement is valid and would leave the marker. Its absence shows that the whole
  // script is checked before any of it runs.
  auto out = as::Run("do shell script \"touch ran\"\ndisplay dialog \"x\"");
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error.number, -2741);
  EXPECT_FALSE(fs::exists(marker));
  // None of the refused scripts got as far as the administrator prompt.
  EXPECT_EQ(_responder->asked, 0);
}

TEST_F(Interpreter, ShellBodiesReachTheShellUnchanged) {
  // Every hostile text, unescaped from its literal and quoted for the shell,
  // arrives as one argument: printf writes it back byte for byte.
  for (auto const& text : kHostile) {
    SCOPED_TRACE(text);
    fs::path out = root() / "out";
    // Removes the previous text's output, so that a step which writes nothing cannot pass on old
    // contents.
    fs::remove(out);
    // The plain step creates the file and the privileged one appends to it, so one comparison with
    // the doubled text covers both ways of running a command.
    std::string source = "do shell script \"printf '%s' \" & quoted form of " + literal(text) + " & \" > out\"\n" +
                         "do shell script \"printf '%s' \" & quoted form of " + literal(text) +
                         " & \" >> out\" with administrator privileges";
    auto result = as::Run(source);
    // A script that ends without a return yields Nothing, even though its commands ran.
    ASSERT_EQ(result.kind, Kind::Nothing) << result.error.message;
    EXPECT_EQ(read(out), text + text);
    EXPECT_FALSE(fs::exists(root() / "pwned"));
  }
  // The working folder is the active root, the PATH the fixed system one.
  auto out = as::Run("do shell script \"pwd > wd; printf '%s' \\\"$PATH\\\" > path\"");
  ASSERT_EQ(out.kind, Kind::Nothing) << out.error.message;
  // pwd ends its output with a newline, which is cut off before the paths are compared.
  EXPECT_EQ(fs::path(read(root() / "wd").substr(0, read(root() / "wd").size() - 1)), root());
  // The same value that RunShell puts in the environment, whatever PATH the test itself was
  // started with.
  EXPECT_EQ(read(root() / "path"), "/usr/bin:/bin:/usr/sbin:/sbin");
}

TEST_F(Interpreter, AdministratorPromptIsAskedOnceAndItsRefusalCancels) {
  as::Record record;
  // One unprivileged step followed by two privileged ones: the first of these raises the prompt
  // and the second reuses the answer.
  auto out = as::Run(
      "do shell script \"touch a\"\n"
      "do shell script \"touch b\" with administrator privileges\n"
      "do shell script \"touch c\" with administrator privileges\n"
      "return \"Ok\"",
      &record);
  ASSERT_EQ(out.kind, Kind::Text) << out.error.message;
  // The responder's own count and the one in the record are checked separately, and both must be
  // 1.
  EXPECT_EQ(_responder->asked, 1);
  EXPECT_EQ(record.administratorPrompts, 1);
  ASSERT_EQ(record.steps.size(), 3u);
  EXPECT_FALSE(record.steps[0].privileged);
  EXPECT_TRUE(record.steps[1].privileged);
  EXPECT_TRUE(record.steps[2].privileged);
  EXPECT_EQ(record.steps[1].command, "touch b");
  // The commands used bare names, so the files land in the active root, the shell's working
  // folder.
  for (auto n : {"a", "b", "c"}) EXPECT_TRUE(fs::exists(root() / n));

  // Cancelled: the privileged step does not run, nor anything after it;
  // the try block hands the cancel's message on.
  _responder->grant = false;
  _responder->asked = 0;
  // The same record is passed again; a run fills it anew, so the steps counted below are those of
  // this script alone.
  out = as::Run(
      "try\n"
      "do shell script \"touch d\"\n"
      "do shell script \"touch e\" with administrator privileges\n"
      "do shell script \"touch f\"\n"
      "on error errMsg\nreturn errMsg\nend try\nreturn \"Ok\"",
      &record);
  EXPECT_EQ(out.kind, Kind::Text);
  EXPECT_EQ(out.text, "User manually cancelled the operation.");
  EXPECT_TRUE(fs::exists(root() / "d"));
  EXPECT_FALSE(fs::exists(root() / "e"));
  EXPECT_FALSE(fs::exists(root() / "f"));
  // The refused step is recorded along with "touch d", but "touch f" is not, because control had
  // already passed to the handler.
  ASSERT_EQ(record.steps.size(), 2u);
  // A status of -1 marks a step that never ran, a value no exit status can take.
  EXPECT_EQ(record.steps[1].status, -1);

  // Escaping the script it is error -128.
  out = as::Run("do shell script \"touch g\" with administrator privileges");
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error.number, -128);
  EXPECT_EQ(out.error.message, "User manually cancelled the operation.");
  EXPECT_FALSE(fs::exists(root() / "g"));
  // Three scripts were run since SetUp, and each left a record, the cancelled ones included.
  // Handing Run a record of its own does not keep it off this list.
  EXPECT_EQ(as::TakeRecords().size(), 3u);
}

// With nobody to ask, the effective user decides: root runs the privileged step directly, anyone
// else gets an error. Which branch is tested depends on who runs the tests.
TEST_F(Interpreter, WithoutResponderOnlyRootRunsPrivilegedSteps) {
  as::SetResponder(nullptr);
  auto out = as::Run("do shell script \"touch p\" with administrator privileges");
  if (geteuid() == 0) {
    EXPECT_EQ(out.kind, Kind::Nothing) << out.error.message;
    EXPECT_TRUE(fs::exists(root() / "p"));
  } else {
    EXPECT_EQ(out.kind, Kind::Failed);
    EXPECT_EQ(out.error.number, -60007);
    EXPECT_FALSE(fs::exists(root() / "p"));
  }
  // A plain step asks for no permission, so it works without a responder for every user.
  out = as::Run("do shell script \"touch u\"");
  EXPECT_EQ(out.kind, Kind::Nothing);
  EXPECT_TRUE(fs::exists(root() / "u"));
}

TEST_F(Interpreter, BsdSpellingsRunOnThisSystem) {
  fs::create_directories(root() / "src/App.app/Contents");
  std::ofstream(root() / "src/App.app/Contents/Info.plist") << "plist";
  fs::create_directories(root() / "dst");
  // Both link targets must be folders, since ln treats an existing link specially only when it
  // points to one.
  fs::create_directories(root() / "one");
  fs::create_directories(root() / "two");
  // Traces the shell functions: "-X" loses its X, becomes a bare "-" and is dropped, while "-Rf"
  // passes unchanged. For ln, "-h" turns into "-n". After "--" words are left alone. The archive
  // is a zip, which tar can unpack here because the function hands it to bsdtar.
  auto out = as::Run(
      "do shell script \"cp -X -Rf -- 'src/App.app' 'dst'\"\n"
      "do shell script \"ln -f -h -s -- one link\"\n"
      "do shell script \"ln -f -h -s -- two link\"\n"
      "do shell script \"mkdir z && cd z && mkdir -p Tool.app/Contents && echo hi > Tool.app/Contents/x && "
      "bsdtar --format zip -cf ../Tool.zip Tool.app\"\n"
      "do shell script \"mkdir -p un && tar -xf 'Tool.zip' -C 'un'\"");
  ASSERT_EQ(out.kind, Kind::Nothing) << out.error.message;
  EXPECT_EQ(read(root() / "dst/App.app/Contents/Info.plist"), "plist");
  // -h: the second link replaces the first instead of landing inside "one".
  EXPECT_EQ(fs::read_symlink(root() / "link"), "two");
  // Looks at the entry itself without following it. A link "two" inside "one" would point at
  // itself, and a check that follows links could miss it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "one/two")));
  EXPECT_EQ(read(root() / "un/Tool.app/Contents/x"), "hi\n");
}

TEST_F(Interpreter, OpenStartsTheApplicationAndRecordsTheLaunch) {
  fs::path app = root() / "Apps/My App.app";
  fs::create_directories(app / "Contents/Linux-x86-64");
  // `open` derives this path from the bundle: the folder's name without ".app", under
  // Contents/Linux-x86-64.
  fs::path program = app / "Contents/Linux-x86-64/My App";
  // The program writes its arguments to a temporary name and then renames it, so once "args"
  // exists it is complete. Three levels up from the program's folder is "Apps".
  std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/../../../args.tmp\"\n"
                            "mv \"$(dirname \"$0\")/../../../args.tmp\" \"$(dirname \"$0\")/../../../args\"\n";
  fs::permissions(program, fs::perms::owner_all);
  as::Record record;
  // The path passes through two layers of quoting, one for the language and one for the shell, and
  // its space must survive both.
  auto out = as::Run("do shell script \"open -a \" & quoted form of " + literal(app.string()) +
                         " & \" --args -silent 'two words'\"",
                     &record);
  ASSERT_EQ(out.kind, Kind::Nothing) << out.error.message;
  ASSERT_EQ(record.launches.size(), 1u);
  EXPECT_EQ(record.launches[0].application, app);
  EXPECT_EQ(record.launches[0].arguments, (std::vector<std::string>{"-silent", "two words"}));
  EXPECT_FALSE(record.launches[0].privileged);
  fs::path args = root() / "Apps/args";
  // `open` leaves the program running in the background, so Run can return before it has written
  // anything. Waits at most 200 times 10 ms, about two seconds.
  for (int i = 0; i < 200 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // printf repeats its format for each argument, so the bars show that "two words" arrived as a
  // single one.
  EXPECT_EQ(read(args), "-silent|two words|");

  // The folder does not exist, so `open` prints its message and returns 1, which the interpreter
  // reports as the failed command's error. No launch is written in that case.
  out = as::Run("do shell script \"open -a 'Apps/Missing.app' --args -silent\"", &record);
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_NE(out.error.message.find("Unable to find application"), std::string::npos);
  EXPECT_TRUE(record.launches.empty());
}

TEST_F(Interpreter, FinderMovesItemsIntoTheTrashUnderTheRoot) {
  fs::path a = root() / "usr/OFX/Plugins/A.ofx.bundle";
  // The apostrophe and the space are there for the info file, whose path must hold them as %27 and
  // %20.
  fs::path b = root() / "home/.local/share/b's file";
  fs::create_directories(a / "Contents");
  std::ofstream(a / "Contents/x") << "x";
  std::ofstream(b) << "b";
  auto trash = as::TrashFolder();
  ASSERT_TRUE(trash.has_value());
  EXPECT_EQ(*trash, root() / "home/.local/share/Trash");
  // With the name taken, the new item has to become "A.ofx.bundle 2" and must not merge into the
  // folder already there.
  fs::create_directories(*trash / "files/A.ofx.bundle");  // an earlier item of that name

  std::string script = "set file_0 to POSIX file " + literal(a.string()) + "\nset file_1 to POSIX file " +
                       literal(b.string()) +
                       "\nset all_paths to { file_0, file_1 }\ntry\ntell application \"Finder\"\n"
                       "move all_paths to trash\nreturn \"Ok\"\nend tell\non error errMsg\nreturn errMsg\nend try\n";
  as::Record record;
  auto out = as::Run(script, &record);
  ASSERT_EQ(out.kind, Kind::Text);
  ASSERT_EQ(out.text, "Ok");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(read(*trash / "files/A.ofx.bundle 2/Contents/x"), "x");
  EXPECT_EQ(read(*trash / "files/b's file"), "b");
  std::string info = read(*trash / "info/b's file.trashinfo");
  EXPECT_NE(info.find("Path=" + (root() / "home/.local/share/b%27s%20file").string()), std::string::npos) << info;
  // The record lists the items in the order of the script's list, so the bundle comes first.
  ASSERT_EQ(record.trashed.size(), 2u);
  EXPECT_EQ(record.trashed[0].inTrash, *trash / "files/A.ofx.bundle 2");
  // The Finder's move does not go through the shell, so no step is recorded.
  EXPECT_TRUE(record.steps.empty());

  // A missing item moves nothing.
  std::ofstream(b) << "b";
  // The existing file comes first in the list and the missing one second. That the first stays put
  // shows that one missing item holds back the whole move.
  out = as::Run("set file_0 to POSIX file " + literal(b.string()) + "\nset file_1 to POSIX file " +
                literal((root() / "gone").string()) +
                "\ntell application \"Finder\"\nmove { file_0, file_1 } to trash\nend tell");
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error.number, -1728);
  EXPECT_TRUE(fs::exists(b));

  // The Finder refused: nothing moves, and the probe sees the error.
  _responder->finder = false;
  // The bundle is already gone by now, yet the text is the refusal and not a missing item, so
  // permission is settled before the items are looked at. The script's own try block turns the
  // error into returned text.
  out = as::Run(script, &record);
  EXPECT_EQ(out.text, "Not authorized to send Apple events to Finder.");
  EXPECT_TRUE(fs::exists(b));
  // The request is counted although it was refused.
  EXPECT_EQ(record.finderRequests, 1);
}

TEST_F(Interpreter, KeepsOnlyTheNewestRecords) {
  // 70 runs against a limit of 64 push out the oldest six, 0 to 5, so the list must start at "echo
  // 6".
  for (int i = 0; i < 70; ++i) as::Run("do shell script \"echo " + std::to_string(i) + "\"");
  auto records = as::TakeRecords();
  ASSERT_EQ(records.size(), 64u);
  EXPECT_EQ(records.front().steps.at(0).command, "echo 6");
  EXPECT_EQ(records.back().steps.at(0).command, "echo 69");
  // The first call handed the records over, so a second finds none.
  EXPECT_TRUE(as::TakeRecords().empty());
}

// A trash on another file system that cannot take an item: the message
// names the cause and no half entry (a copy without its .trashinfo, or a
// .trashinfo without its item) stays. A linked trash is refused.
TEST_F(Interpreter, TrashThatCannotTakeAnItemSaysWhyAndKeepsNoHalfEntry) {
  // A scratch folder in shared memory, normally a file system of its own. The path stays empty if
  // it cannot be made, and the destructor then removes nothing.
  struct Shm {
    fs::path path;
    Shm() {
      std::string pattern = "/dev/shm/vt-trash-XXXXXX";
      // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
      if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Shm() {
      // The overload with an error code keeps a failed cleanup from throwing out of a destructor.
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } other;
  struct stat here {}, there {};
  ASSERT_EQ(::stat(root().c_str(), &here), 0);
  // The device numbers must differ. Within one file system a rename would move the item whole,
  // pipe included, and the copy this test is about would not take place.
  if (other.path.empty() || ::stat(other.path.c_str(), &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system";
  const fs::path item = other.path / "A.ofx.bundle";
  fs::create_directories(item / "Contents");
  std::ofstream(item / "Contents/a") << "a";
  ASSERT_EQ(::mkfifo((item / "Contents/pipe").c_str(), 0600), 0);  // no file system copy takes it
  const std::string script = "tell application \"Finder\"\nmove POSIX file " + literal(item.string()) +
                             " to trash\nend tell";
  auto out = as::Run(script);
  ASSERT_EQ(out.kind, Kind::Failed);
  const std::string start = "Finder got an error: \"" + item.string() + "\" could not be moved to the trash: ";
  EXPECT_TRUE(out.error.message.starts_with(start)) << out.error.message;
  // "Success" is the system's text for error number 0, so finding it would mean that the real
  // cause was lost.
  EXPECT_EQ(out.error.message.find("Success"), std::string::npos) << out.error.message;
  // More than one character has to follow the prefix, so a lone full stop does not pass as a
  // reason.
  EXPECT_GT(out.error.message.size(), start.size() + 1) << out.error.message;
  auto trash = as::TrashFolder();
  // Neither half of an entry may be left after the failed copy: no partial item in "files" and no
  // description in "info".
  EXPECT_TRUE(fs::is_empty(*trash / "files"));
  EXPECT_TRUE(fs::is_empty(*trash / "info"));
  // The source must also be untouched, since it may be removed only after a complete copy.
  EXPECT_TRUE(fs::exists(item / "Contents/a"));

  // Without the pipe it crosses over whole, its .trashinfo beside it.
  fs::remove(item / "Contents/pipe");
  out = as::Run(script);
  EXPECT_EQ(out.kind, Kind::Nothing) << out.error.message;
  EXPECT_EQ(read(*trash / "files/A.ofx.bundle/Contents/a"), "a");
  EXPECT_TRUE(fs::exists(*trash / "info/A.ofx.bundle.trashinfo"));
  EXPECT_FALSE(fs::exists(item));

  // A trash folder put in place as a link is not written through.
  fs::remove_all(*trash);
  // The link leads to a real and empty folder, so a move that followed it would succeed and leave
  // something to find there.
  const fs::path elsewhere = root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, *trash);
  const fs::path b = root() / "home/.local/share/b";
  std::ofstream(b) << "b";
  // This item lies under the root, next to the trash folder, so the refusal comes from the link
  // and not from crossing file systems.
  out = as::Run("tell application \"Finder\"\nmove POSIX file " + literal(b.string()) + " to trash\nend tell");
  ASSERT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error.message, "Finder got an error: the trash folder \"" + trash->string() + "\" is not a folder.");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::exists(b));
}
