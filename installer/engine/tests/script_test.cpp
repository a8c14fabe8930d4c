// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Script fragments against their templates, and run through the
// interpreter with hostile names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "installer/engine.h"
#include "installer/script.h"
#include "platform/applescript.h"
#include "platform/runloop.h"

namespace fs = std::filesystem;
namespace as = vtplatform::applescript;
using namespace installer;

namespace {

// Ends most expected fragments: one blank before the clause and the newline right after it. The
// script_rm cases spell out their own ending, because that fragment has a blank between clause and
// newline, and two blanks when the clause is absent.
constexpr char P[] = " with administrator privileges\n";

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// fails when the file is missing.
std::string read(fs::path const& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A shell word and a string-literal body, written out here independently
// of the builder.
std::string q(std::string const& text) {
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
  // added and the word opened again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
// Applied after q, since the shell word lies inside the interpreter's string: 'it'\''s' becomes
// 'it'\\''s', and the interpreter takes the added backslash off before the shell sees the command.
std::string lit(std::string const& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Runs fragments as an install script would; nothing on success.
std::optional<std::string> run(std::string const& body) { return run_script(script_construct_install(body)); }

class Fragments : public enginetest::FakeRootTest {};

}  // namespace

// Compares the exact text, blanks and newlines included, so a change of spacing in a builder fails
// here. An empty required argument must give an empty fragment, which adds nothing when fragments
// are joined.
TEST_F(Fragments, FollowTheirTemplates) {
  // Lies below the user's Application Support, where script_rm leaves out the administrator clause
  // when its flag is false. The same flag for "/x" still gives the clause.
  const fs::path user = machine().userSupport() / "Adobe/x";
  const std::string u = lit(q(user.string()));
  struct Case {
    std::string got, want;
  } cases[] = {
      {script_mkdir("/a b/it's"), std::string(R"(do shell script "mkdir -p -- '/a b/it'\\''s'")") + P},
      {script_mkdir(""), ""},
      {script_rm("/x/\"q\"", true), R"(do shell script "rm -r -f -- '/x/\"q\"'" with administrator privileges )" "\n"},
      {script_rm("/x", false), R"(do shell script "rm -r -f -- '/x'" with administrator privileges )" "\n"},
      {script_rm(user, false), "do shell script \"rm -r -f -- " + u + "\"  \n"},
      {script_rm(user, true), "do shell script \"rm -r -f -- " + u + "\" with administrator privileges \n"},
      {script_rm("", true), ""},
      {script_cp("/s/A.app", "/d", "-X -Rf"), std::string(R"(do shell script "cp '-X' '-Rf' -- '/s/A.app' '/d'")") + P},
      {script_cp("/s/a\\b", "/d", "-Rf"), std::string(R"(do shell script "cp '-Rf' -- '/s/a\\b' '/d'")") + P},
      {script_cp("", "/d", "-Rf"), ""},
      {script_cp("/s", "", "-Rf"), ""},
      {script_ln("/a", "/b"), std::string(R"(do shell script "ln -f -h -s -- '/a' '/b'")") + P},
      {script_ln("/a", ""), ""},
      {script_echo("say \"hi\" it's", "/f", false),
       std::string(R"(do shell script "printf '%s\\n' 'say \"hi\" it'\\''s' > '/f'")") + P},
      {script_echo("x", "/f", true), std::string(R"(do shell script "printf '%s\\n' 'x' >> '/f'")") + P},
      {script_echo("", "/f", true), ""},
      {script_echo("x", "", true), ""},
      {script_chown("/t", "", "ann"), std::string(R"(do shell script "chown -- 'ann' '/t'")") + P},
      {script_chown("/t", "-R", "o'neil"), std::string(R"(do shell script "chown '-R' -- 'o'\\''neil' '/t'")") + P},
      {script_chown("", "-R", "ann"), ""},
      {script_tar("/c/T.zip", "/c/u"), std::string(R"(do shell script "tar -xf '/c/T.zip' -C '/c/u'")") + P},
      {script_tar("/c/T.zip", ""), ""},
      {script_open("/A/T.app", "--args -silent"), R"(do shell script "open -a '/A/T.app' '--args' '-silent'")" "\n"},
      {script_open("/A/T.app", ""), R"(do shell script "open -a '/A/T.app'")" "\n"},
      {script_open("", "--args"), ""},
      {script_set_logfile("/l/\"x\".yaml"), R"(set logFile to "/l/\"x\".yaml")" "\n"},
      {script_set_logfile(""), ""},
      {script_log_echo("Copy File: ~/it's"),
       R"(do shell script "printf '%s\\n' 'Copy File: ~/it'\\''s' >> " & quoted form of logFile)" "\n"},
      {script_log_echo(""), ""},
      {script_construct_install("B\n"), "try\n B\n\non error errMsg\nreturn errMsg\nend try\nreturn \"Ok\"\n"},
      {script_construct_install(""), ""},
      {script_trash("/x"), "set cmd to \"mv -- \" & quoted form of \"/x\" & \" \" & quoted form of \"" +
                               lit((machine().userSupport() / "Trash/files/").string()) + "\"\n do shell script cmd\n"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.got, c.want);
    // Each fragment is in the interpreter's language.
    if (!c.want.empty() && !c.got.starts_with("try")) {
      // The line put in front sets logFile, which the script_log_echo fragment uses without
      // setting it. The wrapped case is skipped, as its body B is only a placeholder.
      EXPECT_FALSE(as::Check("set logFile to \"/l\"\n" + c.got).has_value()) << c.got;
    }
  }
}

TEST_F(Fragments, UninstallScriptDeclaresWhatExistsAndRemovesUserLinks) {
  const fs::path a = machine().ofx() / "Vantrel/A.ofx.bundle";
  // The double quote in the name must come out escaped in the POSIX file line.
  const fs::path b = machine().root / "opt/Vantrel/b\"q";
  const fs::path gone = machine().ofx() / "Vantrel/Gone.ofx.bundle";
  const fs::path userLink = machine().userSupport() / "Vantrel/link";
  const fs::path otherLink = machine().root / "opt/Vantrel/link";
  const fs::path dangling = machine().userSupport() / "Vantrel/dangling";
  fs::create_directories(a);
  fs::create_directories(b.parent_path());
  std::ofstream(b) << "b";
  fs::create_directories(userLink.parent_path());
  // The link points at the folder that holds it, so removing it must take the link alone and leave
  // that folder's content.
  fs::create_symlink(machine().userSupport() / "Vantrel", userLink);
  fs::create_symlink(a, otherLink);
  fs::create_symlink(gone, dangling);

  // The numbers do not follow the argument order: b, passed second, is file_0 and a, passed first,
  // is file_1. The rm stands inside the try and before the Finder block, so if it fails the error
  // text is returned and nothing is moved.
  const std::string want = "set file_0 to POSIX file \"" + lit(b.string()) + "\"\nset file_1 to POSIX file \"" +
                           lit(a.string()) + "\"\nset all_paths to { file_0, file_1 }\ntry\ndo shell script \"rm -r -f -- " +
                           lit(q(userLink.string())) + "\"  \n\ntell application \"Finder\"\nmove all_paths to trash\nreturn \"Ok\"\nend tell\n"
                           "on error errMsg\nreturn errMsg\nend try\n";
  // Of the six paths two are declared and one is removed by rm. The missing item, the link outside
  // the user's folder and the dangling link leave no trace in the script.
  EXPECT_EQ(script_construct_uninstal({a, b, gone, userLink, otherLink, dangling}), want);
  EXPECT_EQ(script_construct_uninstal({}), "");
  // Nothing to move or remove is no script: it could only report success.
  EXPECT_EQ(script_construct_uninstal({otherLink, gone}), "");

  // Run: the items go to the trash under the root, the user's link is
  // removed without the clause, the other link stays.
  as::Record record;
  // Empties the list of records, so that the count below is of this run alone.
  as::TakeRecords();
  EXPECT_EQ(run_script(want), std::nullopt);
  auto records = as::TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  record = records[0];
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  // Asks about the link itself; a plain exists would follow it to its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(userLink)));
  EXPECT_TRUE(fs::is_symlink(otherLink));
  // The rm is the script's one shell command. The Finder move is not a step; its items are counted
  // in trashed.
  ASSERT_EQ(record.steps.size(), 1u);
  EXPECT_FALSE(record.steps[0].privileged);
  EXPECT_EQ(record.trashed.size(), 2u);
  // The item keeps its own name in the trash, quote included, and its content.
  EXPECT_EQ(read(machine().userSupport() / "Trash/files/b\"q"), "b");
}

// Success is a result of exactly "Ok", or a list; other returned text is handed back as the
// message, so "ok" in lower case counts as an error. A failing command gives "Internal Error" when
// bare, but its own error output inside the install wrapper, whose handler returns errMsg.
TEST_F(Fragments, RunnerReportsOutcomes) {
  struct Case {
    std::string source;
    std::optional<std::string> want;
  } cases[] = {
      {"", "Error: Empty AppleScript source."},
      {"return \"Ok\"", std::nullopt},
      {"return \"ok\"", "ok"},
      {"return \"Disk full\"", "Disk full"},
      {"set l to { \"a\" }\nreturn l", std::nullopt},
      {"set x to \"a\"", "Internal Error"},
      {"do shell script \"exit 4\"", "Internal Error"},
      {"display dialog \"x\"", "Internal Error"},
      {script_construct_install(script_mkdir(machine().root / "made")), std::nullopt},
      {script_construct_install("do shell script \"echo 'it failed' >&2; exit 2\"\n"), "it failed"},
  };
  for (auto const& c : cases) EXPECT_EQ(run_script(c.source), c.want) << c.source;
  // Shows that the mkdir case really ran, which its empty result alone would not.
  EXPECT_TRUE(fs::is_directory(machine().root / "made"));

  // From here the administrator question is answered with no. The bare command and the wrapped one
  // must report the same text, though one fails outright and the other returns it from its
  // handler.
  responder().grant = false;
  EXPECT_EQ(run_script("do shell script \"true\" with administrator privileges"),
            "User manually cancelled the operation.");
  EXPECT_EQ(run_script(script_construct_install(script_mkdir(machine().root / "cancelled"))),
            "User manually cancelled the operation.");
  EXPECT_FALSE(fs::exists(machine().root / "cancelled"));

  // From another thread the script runs on the main loop's thread, once the
  // main thread pumps it.
  std::optional<std::string> result = "not run";
  std::atomic<bool> done = false;
  std::thread worker([&] {
    result = run_script("return \"from worker\"");
    // Set before the wake, so that the loop finds the condition true when it looks again. In the
    // other order it could look too early and go back to waiting.
    done = true;
    vtplatform::runloop::RunLoop::main()->wake();
  });
  // The worker's script needs this thread's loop, so joining first would leave each waiting for
  // the other. Ten seconds bound the pumping.
  vtplatform::runloop::RunLoop::main()->run_until([&] { return done.load(); },
                                                   vtplatform::runloop::RunLoop::main()->now() + std::chrono::seconds(10));
  // The result is a plain variable written by the worker; the join puts that write before the read
  // below.
  worker.join();
  EXPECT_EQ(result, "from worker");

  // The administrator answer is still no here, so Finder access does not depend on it.
  EXPECT_EQ(check_finder_access(), std::nullopt);
  responder().finder = false;
  EXPECT_EQ(check_finder_access(), "Not authorized to send Apple events to Finder.");
}

TEST_F(Fragments, HostileNamesReachTheShellAsOneArgumentEach) {
  const fs::path base = machine().root / "h";
  for (auto const& name : enginetest::kHostileNames) {
    SCOPED_TRACE(name);
    // Starts each name from nothing, so what an earlier name left cannot satisfy the checks.
    fs::remove_all(base);
    fs::create_directories(base / "src");
    const fs::path src = base / "src" / name;
    fs::create_directories(src);
    std::ofstream(src / "f") << "payload";
    // The words in front keep the copy, the written file, the link and the log apart, while each
    // path still holds the whole hostile name.
    const fs::path dst = base / ("to " + name);
    const fs::path file = base / ("written " + name);
    const fs::path app = base / (name + ".app");
    fs::create_directories(app / "Contents/Linux-x86-64");
    // The program inside the bundle bears the bundle's name without its .app ending.
    const fs::path program = app / "Contents/Linux-x86-64" / name;
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    fs::permissions(program, fs::perms::owner_all);

    const fs::path logFile = base / ("log " + name);
    // The order matters: logFile is set before the line that logs to it, the target folder is made
    // before cp so that the source lands inside it under its own name, and the source is removed
    // last. The first echo overwrites and the second appends.
    std::string body = script_set_logfile(logFile) + script_log_echo("Copy File: " + name) + script_mkdir(dst) +
                       script_cp(src, dst, "-Rf") + script_echo(name, file, false) + script_echo(name, file, true) +
                       script_ln(dst, base / ("link " + name)) + script_chown(dst, "-R", current_user()) +
                       script_open(app, "--args " + std::string("-silent")) + script_rm(src, true);
    as::TakeRecords();
    ASSERT_EQ(run(body), std::nullopt);
    EXPECT_EQ(read(dst / name / "f"), "payload");
    // Two lines, one from each echo. A newline within the name is kept as it is, and printf adds
    // just the one at the end.
    EXPECT_EQ(read(file), name + "\n" + name + "\n");
    EXPECT_EQ(read(logFile), "Copy File: " + name + "\n");
    EXPECT_EQ(fs::read_symlink(base / ("link " + name)), dst);
    EXPECT_FALSE(fs::exists(src));
    auto records = as::TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].launches.size(), 1u);
    EXPECT_EQ(records[0].launches[0].application, app);
    // The word --args only separates: the application gets what follows it.
    EXPECT_EQ(records[0].launches[0].arguments, std::vector<std::string>{"-silent"});
    EXPECT_FALSE(records[0].launches[0].privileged);

    // A user name that no account has still arrives as one word: chown
    // refuses it, and nothing it holds runs.
    auto refused = run(script_chown(dst, "-R", name + ";touch pwned"));
    ASSERT_TRUE(refused.has_value());
    // Looks for part of the message only, because the rest depends on the name being tried.
    EXPECT_NE(refused->find("chown: invalid user"), std::string::npos) << *refused;
  }
  enginetest::ExpectNoMarker(machine().root);
}

TEST_F(Fragments, ArchivesAreUnpackedPrivatelyAndChecked) {
  const fs::path payload = machine().root / "payload";
  const fs::path dest = machine().root / "opt/Vantrel/Tool";
  auto made = make_unpack_folder();
  ASSERT_TRUE(made.has_value()) << made.error();
  const fs::path temp = *made;
  EXPECT_EQ(temp.parent_path(), machine().caches() / "com.vantrel.installer");
  EXPECT_EQ(fs::status(temp.parent_path()).permissions(), fs::perms::owner_all);
  // Builds payload/Tool.zip from what the commands leave in payload/z. The archive is written one
  // level up, so it does not take itself in, and the folder is cleared first so that no earlier
  // content is packed.
  auto zip = [&](std::string const& content) {
    fs::remove_all(payload);
    fs::create_directories(payload / "z");
    // The root's own name is hostile to the shell, so the path has to be quoted here too.
    ASSERT_EQ(std::system(("cd " + as::QuotedForm((payload / "z").string()) + " && " + content +
                           " && bsdtar --format zip -cf ../Tool.zip * >/dev/null")
                              .c_str()),
              0);
  };
  fs::create_directories(dest);
  int n = 0;
  // Each run unpacks into a new folder, temp/1, then temp/2 and so on, because the script's first
  // step makes it with a plain mkdir, which fails on a folder that exists.
  auto unzip = [&] { return run(script_unzip(payload, "Tool.app", dest, temp / std::to_string(++n))); };

  zip("mkdir -p Tool.app/Contents && echo one > Tool.app/Contents/x");
  ASSERT_EQ(unzip(), std::nullopt);
  EXPECT_EQ(read(dest / "Tool.app/Contents/x"), "one\n");

  // A second run replaces the earlier application, leaving nothing beside it.
  zip("mkdir -p Tool.app/Contents && echo two > Tool.app/Contents/y");
  ASSERT_EQ(unzip(), std::nullopt);
  // The earlier file must be gone: copying over the old application would merge the two and leave
  // x beside y.
  EXPECT_FALSE(fs::exists(dest / "Tool.app/Contents/x"));
  EXPECT_EQ(read(dest / "Tool.app/Contents/y"), "two\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 1);

  // Archives that hold more than the application, or a link in its place,
  // are refused before anything is copied.
  for (std::string bad : {"mkdir -p Tool.app Other.app", "ln -s /etc Tool.app", "mkdir Else.app"}) {
    SCOPED_TRACE(bad);
    zip(bad);
    auto error = unzip();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "The archive " + (payload / "Tool.zip").string() + " does not hold Tool.app alone.");
    // The application from the last good run is still in place, so a refusal does not cost the
    // user the installed one.
    EXPECT_EQ(read(dest / "Tool.app/Contents/y"), "two\n");
  }
  // Unpacking ran with the user's rights only.
  for (auto const& record : as::TakeRecords()) {
    // No records were taken earlier in this test, so the accepted and the refused runs are both
    // looked at.
    ASSERT_FALSE(record.steps.empty());
    EXPECT_FALSE(record.steps[0].privileged) << record.steps[0].command;
    const std::string folder = q(temp.string());
    // The closing quote is cut off because the command quotes temp and the run's number as one
    // word: for '/c/t' the text sought is '/c/t/ which also matches '/c/t/1'.
    EXPECT_TRUE(record.steps[0].command.starts_with("set -e; mkdir -- " + folder.substr(0, folder.size() - 1) + "/"))
        << record.steps[0].command;
  }
  fs::remove_all(temp);
}

// The private folder is the user's own: made where none is, refused as a
// link or as another's folder; folders of runs that are gone are cleared.
TEST_F(Fragments, UnpackFolderIsTheUsersOwnAndClearedOfDeadRuns) {
  const fs::path base = machine().caches() / "com.vantrel.installer";
  fs::remove_all(base);
  fs::create_directories(machine().caches());
  const fs::path elsewhere = machine().root / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, base);
  auto linked = make_unpack_folder();
  ASSERT_FALSE(linked.has_value());
  EXPECT_NE(linked.error().find("is not a folder of this user's own"), std::string::npos) << linked.error();
  // Nothing may be made through the link, even though the call fails.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Removes the link and not the folder it points to.
  fs::remove(base);
  fs::create_directory(base);
  // The folder now belongs to the right user, but others may write to it, which is enough for a
  // refusal.
  fs::permissions(base, fs::perms::owner_all | fs::perms::others_write);
  EXPECT_FALSE(make_unpack_folder().has_value());
  fs::permissions(base, fs::perms::owner_all);

  // A killed run's folder (its process gone) goes; a live one's stays.
  pid_t dead = fork();
  // _exit leaves the child at once, without running the test program's exit handlers or flushing
  // its copied output buffers.
  if (dead == 0) _exit(0);
  // Until it is waited for, an ended child still holds its process number and would pass for a
  // live one.
  waitpid(dead, nullptr, 0);
  const fs::path stale = base / (std::to_string(dead) + ".abcdef");
  // Folder names begin with the process number of their run. The parent's number serves as a live
  // process other than this one.
  const fs::path live = base / (std::to_string(getppid()) + ".abcdef");
  const fs::path other = base / "notes";
  // The stale folder is given content, so clearing it has to be recursive. The one named notes
  // carries no process number and must be left alone.
  for (auto const& p : {stale / "Tool.app", live, other}) fs::create_directories(p);
  auto made = make_unpack_folder();
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::is_empty(*made));
  fs::remove_all(base);
}

// The shell steps append progress through the log's descriptor: a link put
// in place of the log file is never written through.
TEST_F(Fragments, ProgressLinesGoThroughTheLogsDescriptor) {
  const fs::path log = machine().root / "run log.yaml";
  const fs::path moved = machine().root / "run log moved.yaml";
  const fs::path victim = machine().root / "victim";
  std::ofstream(victim) << "keep\n";
  // O_CLOEXEC keeps the descriptor from reaching a started shell by itself, so the runner has to
  // hand it over.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  fs::rename(log, moved);
  // From here the path leads to victim while the open descriptor still leads to the moved file, so
  // the two ways of writing can be told apart.
  fs::create_symlink(victim, log);
  // The script names kLogPath as its log file and not the log's path; the real file is given by
  // the descriptor passed to run_script.
  const std::string body = script_set_logfile(kLogPath) + script_log_echo("Copy File: it's") + script_log_echo("two");
  EXPECT_EQ(run_script(script_construct_install(body), fd), std::nullopt);
  std::string want = "Copy File: it's\ntwo\n";
  // Whatever number the log's descriptor has, even one the shell's own
  // descriptors take.
  const std::string again = script_construct_install(script_set_logfile(kLogPath) + script_log_echo("again"));
  for (int at = 3; at <= 6; ++at) {
    // Skips numbers already in use, fd's own included, since dup2 would close whatever is open
    // there.
    if (::fcntl(at, F_GETFD) != -1) continue;
    ASSERT_EQ(::dup2(fd, at), at);
    EXPECT_EQ(run_script(again, at), std::nullopt) << at;
    ::close(at);
    // One more line is expected for each number tried: if fd is 3 and 4 to 6 are free, three are
    // added.
    want += "again\n";
  }
  ::close(fd);
  // The lines of all runs follow one another, as the duplicates share the file and the append mode
  // of fd.
  EXPECT_EQ(read(moved), want);
  EXPECT_EQ(read(victim), "keep\n");
  fs::remove(log);
  fs::remove(moved);
  fs::remove(victim);
}
