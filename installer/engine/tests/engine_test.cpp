// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The install and uninstall engines end to end: the payload in the test
// bundle's Resources folder, installed into the fake root through the
// script interpreter, loaded from there by our OpenFX host, and removed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "foundation/logger.h"
#include "foundation/resource.h"
#include "foundation/strings.h"
#include "installer/engine.h"
#include "installer/manifest.h"
#include "installer/script.h"
#include "ofxhost/render_tool.h"
#include "platform/applescript.h"
#include "platform/bundle.h"

extern char** environ;

namespace fs = std::filesystem;
namespace as = vtplatform::applescript;
using namespace installer;
using product::PluginCode;
using product::PluginHost;

namespace {

std::string read(fs::path const& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One single-quoted shell word, written out here independently of the
// builder.
std::string q(std::string const& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool contains(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

const Suites kVideo = {{1, 1}};

struct Product {
  product::PluginName name;
  std::vector<product::File_Action> files;
};

std::vector<Product> videoProducts() {
  std::vector<Product> out;
  for (auto const& [name, files] : product::GetInstallationInfo({product::PluginKind::Video})) {
    out.push_back({name, files});
  }
  return out;
}

Product find(std::string const& code, std::string const& host) {
  for (auto const& p : videoProducts()) {
    if (p.name.code == code && p.name.host == host) return p;
  }
  ADD_FAILURE() << "no product " << code << " for " << host;
  return {};
}

Selection only(Product const& p) { return {{{p.name.pluginHost(), p.name.pluginCode()}, 1}}; }

fs::path logFile() { return helper::Logger::location() / helper::Logger::filename(); }

std::string display(Product const& p) { return util::WSTR2STR(p.name.displayName(false)); }

class Engines : public enginetest::FakeRootTest {
 protected:
  void TearDown() override {
    fs::remove_all(machine().userSupport() / "Trash");
    enginetest::FakeRootTest::TearDown();
  }
  fs::path payload() const { return fs::path(util::resource::GetBundleResPath()) / "ProductsQM"; }
};

}  // namespace

TEST_F(Engines, InstallThenUninstallEachVideoProduct) {
  const auto outsideBefore = enginetest::OutsideTree();
  const auto products = videoProducts();
  ASSERT_EQ(products.size(), 9u);
  for (auto const& p : products) {
    SCOPED_TRACE(p.name.code + " for " + p.name.host);
    as::TakeRecords();
    auto [code, texts] = install_plugins(kVideo, only(p));
    ASSERT_EQ(code, 1u) << read(logFile());
    EXPECT_TRUE(texts.empty());
    for (auto const& f : p.files) EXPECT_TRUE(fs::exists(f.filePath())) << f.filePath();

    // One run, one prompt; progress lines and launches as the user, every
    // other step with the clause.
    auto records = as::TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    auto const& record = records[0];
    EXPECT_EQ(record.administratorPrompts, 1);
    const std::string logTail = std::string(" >> ") + q(kLogPath);
    int privileged = 0;
    for (auto const& step : record.steps) {
      const bool progress = step.command.starts_with("printf '%s\\n' ") && step.command.ends_with(logTail) &&
                            step.command.find(logTail) == step.command.size() - logTail.size();
      const bool launch = step.command.starts_with("open -a ");
      const bool unpack = step.command.starts_with("set -e; mkdir -- ");
      EXPECT_EQ(step.privileged, !(progress || launch || unpack)) << step.command;
      EXPECT_EQ(step.status, 0) << step.command;
      privileged += step.privileged;
    }
    EXPECT_GT(privileged, 0);

    const std::string log = read(logFile());
    for (std::string line : {"Begin installing - " + display(p), std::string(64, '-'), "Finish installing - " + display(p),
                             std::string("Start script"), std::string("End script")}) {
      EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
    }
    for (auto const& f : p.files) {
      EXPECT_TRUE(contains(log, "Make Dir : " + f.dst)) << f.dst;
      if (!f.zip) {
        EXPECT_TRUE(contains(log, "Copy File: " + f.filePath().string())) << f.name;
      }
    }

    if (p.name.host == "DVC") {
      const fs::path bundle = p.files.front().filePath();
      EXPECT_EQ(bundle.parent_path().parent_path(), machine().ofx());
      const fs::path picture = machine().root / "rendered.png";
      std::ostringstream out, err;
      EXPECT_EQ(ofxhost::runRenderTool({"--bundle", bundle.string(), "--input", VT_TEST_PICTURE, "--output",
                                        picture.string()},
                                       out, err),
                0)
          << err.str();
      EXPECT_TRUE(fs::exists(picture));
      fs::remove(picture);
    }
    if (p.name.host == "FPX") {
      ASSERT_EQ(record.launches.size(), 1u);
      EXPECT_EQ(record.launches[0].application, p.files.front().filePath());
      EXPECT_EQ(record.launches[0].arguments, std::vector<std::string>{"-silent"});
      EXPECT_FALSE(record.launches[0].privileged);
    } else {
      EXPECT_TRUE(record.launches.empty());
    }

    // Uninstall: everything to the trash below the root, then nothing left.
    ASSERT_EQ(uninstall_plugins(kVideo, only(p)), 1u) << read(logFile());
    for (auto const& f : p.files) EXPECT_FALSE(fs::exists(fs::symlink_status(f.filePath()))) << f.filePath();
    records = as::TakeRecords();
    ASSERT_EQ(records.size(), 2u);  // the Finder probe, then the move
    EXPECT_TRUE(records[1].steps.empty());
    ASSERT_FALSE(records[1].trashed.empty());
    for (auto const& t : records[1].trashed) EXPECT_EQ(t.inTrash.parent_path(), machine().trash());
    EXPECT_TRUE(contains(read(logFile()), "Finish uninstalling"));
    EXPECT_EQ(uninstall_plugins(kVideo, only(p)), 3u);
    EXPECT_TRUE(contains(read(logFile()), "No any products to uninstall."));
    fs::remove_all(machine().userSupport() / "Trash");
  }
  enginetest::ExpectNoMarker(machine().root);
  enginetest::ExpectSameOutsideTree(outsideBefore);
}

// Whether a process runs `program` (a zombie does not count).
bool running(fs::path const& program) {
  std::error_code ec;
  for (auto const& entry : fs::directory_iterator("/proc", ec)) {
    std::error_code linkError;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
    if (!linkError && exe == program) return true;
  }
  return false;
}

// Runs `program` with its arguments, the alerts it shows logged through
// VT_PANEL_SCRIPT to `script`.log; its exit status.
int runLogged(fs::path const& program, std::vector<std::string> args, fs::path const& script) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("VT_PANEL_SCRIPT=")) env.emplace_back(*e);
  env.push_back("VT_PANEL_SCRIPT=" + script.string());
  args.insert(args.begin(), program.string());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Engines, InstalledContainerAppsStartSilentlyAndQuit) {
  struct App {
    const char *code, *identifier, *notice;
  };
  const App apps[] = {
      {"VMW", "com.vantrel.Mosswick3FCPXApp", "Mosswick 3 Plugin installed"},
      {"VBV", "com.vantrel.Brevane5FCPXApp", "Brevane 5 Plugin installed"},
      {"VQF", "com.vantrel.Quenfold6FCPXApp", "Quenfold 6 Plugin installed"},
  };
  for (auto const& [code, identifier, notice] : apps) {
    SCOPED_TRACE(code);
    const Product p = find(code, "FPX");
    as::TakeRecords();
    ASSERT_EQ(install_plugins(kVideo, only(p)).first, 1u) << read(logFile());
    auto records = as::TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].launches.size(), 1u);
    const auto& launch = records[0].launches[0];
    const fs::path app = launch.application;
    const std::string name = app.stem().string();
    const fs::path program = app / "Contents/Linux-x86-64" / name;
    const auto info = vtplatform::bundle::ParseInfoPlist(read(app / "Contents/Info.plist"));
    EXPECT_EQ(info.get("CFBundleIdentifier"), identifier);

    // The engine's launch quits on its own, shortly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running(program) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running(program));

    // Started as the engine starts it, it shows nothing; by a user, its notice.
    const fs::path script = machine().root / "answers";
    std::ofstream(script) << "alert OK\n";
    const fs::path alerts = script.string() + ".log";
    EXPECT_EQ(runLogged(program, launch.arguments, script), 0);
    EXPECT_FALSE(fs::exists(alerts));
    EXPECT_EQ(runLogged(program, {}, script), 0);
    EXPECT_EQ(read(alerts), "message " + std::string(notice) + "\n");
    fs::remove(script);
    fs::remove(alerts);

    ASSERT_EQ(uninstall_plugins(kVideo, only(p)), 1u) << read(logFile());
  }
}

TEST_F(Engines, InstallScriptFollowsItsTemplates) {
  // The film look for Final Cut Pro: a zipped application that runs, a
  // template folder and the common items; one leftover file of an earlier
  // version in the plug-in folder is removed first.
  const Product p = find("VMW", "FPX");
  ASSERT_EQ(p.files.size(), 5u);
  const fs::path leftover = machine().apps() / "Vantrel/Quillmere/Mosswick 3 Plug-in for Final Cut Pro/OpenCV license.txt";
  fs::create_directories(leftover.parent_path());
  std::ofstream(leftover) << "old";
  std::ofstream(leftover.parent_path() / "notes.txt") << "the user's";  // keeps the folder from collapsing
  ASSERT_EQ(install_plugins(kVideo, only(p)).first, 1u) << read(logFile());
  const fs::path res = payload();
  const fs::path app = p.files[0].filePath();
  const std::string L = q(kLogPath);
  auto progress = [&](std::string const& text) { return "U printf '%s\\n' " + q(text) + " >> " + L; };
  auto priv = [](std::string const& command) { return "P " + command; };
  // Copied beside its place, then renamed into it.
  auto place = [&](std::string const& options, fs::path const& from, std::string const& dst) {
    const std::string item = from.filename().string();
    const fs::path folder(dst);
    return priv("set -e; n=" + q((folder / ("." + item + ".vt-new")).string()) + "; o=" +
                q((folder / ("." + item + ".vt-old")).string()) + "; f=" + q((folder / item).string()) + "; rm -r -f -- \"$n\" \"$o\"; trap 'rm -r -f -- \"$n\"' EXIT; cp " +
                options + " -- " + q(from.string()) +
                " \"$n\"; if [ -e \"$f\" ] || [ -L \"$f\" ]; then mv -T -- \"$f\" \"$o\"; fi; if ! mv -T -- \"$n\" "
                "\"$f\"; then if [ -e \"$o\" ] || [ -L \"$o\" ]; then mv -T -- \"$o\" \"$f\"; fi; exit 1; fi; "
                "rm -r -f -- \"$o\"");
  };
  const std::string appDst = p.files[0].dst;
  const std::string tmpl = machine().fpx().string() + "/Vantrel/";
  const std::string quill = machine().apps().string() + "/Vantrel/Quillmere/";
  auto records = as::TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  // The unpacking folder is the run's own, below the user's Caches folder.
  const fs::path unpackBase = machine().caches() / "com.vantrel.installer";
  std::string unpackFolder;
  for (auto const& step : records[0].steps) {
    const size_t at = step.command.find("/com.vantrel.installer/");
    if (step.command.starts_with("set -e; mkdir -- ") && at != std::string::npos) {
      const std::string run = step.command.substr(at + 23, step.command.find('/', at + 23) - at - 23);
      unpackFolder = (unpackBase / run / "1").string();
    }
  }
  ASSERT_FALSE(unpackFolder.empty());
  const fs::path unpacked = fs::path(unpackFolder) / "Mosswick3 FCPX Plugin.app";
  const std::string zip = (res / "Mosswick3 FCPX Plugin.zip").string();
  const std::string unzip = "U set -e; mkdir -- " + q(unpackFolder) + "; tar -xf " + q(zip) + " -C " + q(unpackFolder) +
                            "; if [ \"$(ls -A -- " + q(unpackFolder) + ")\" != 'Mosswick3 FCPX Plugin.app' ] || [ -L " +
                            q(unpacked.string()) + " ] || [ ! -e " + q(unpacked.string()) + " ]; then printf '%s\\n' " +
                            q("The archive " + zip + " does not hold Mosswick3 FCPX Plugin.app alone.") +
                            " >&2; exit 1; fi";
  const std::vector<std::string> want = {
      progress("Del File : " + leftover.string()),
      priv("rm -r -f -- " + q(leftover.string())),
      progress("Begin installing - " + display(p)),
      progress(std::string(64, '-')),
      progress("Make Dir : " + appDst),
      priv("mkdir -p -- " + q(appDst)),
      unzip,
      place("'-X' '-Rf'", unpacked, appDst),
      "U open -a " + q(app.string()) + " '--args' '-silent'",
      progress("Make Dir : " + tmpl),
      priv("mkdir -p -- " + q(tmpl)),
      progress("Copy File: " + tmpl + "Mosswick3"),
      place("'-Rf'", res / "Mosswick3", tmpl),
      progress("Make Dir : " + quill),
      priv("mkdir -p -- " + q(quill)),
      progress("Copy File: " + quill + "VantrelEULA.html"),
      place("'-Rf'", res / "VantrelEULA.html", quill),
      progress("Make Dir : " + quill),
      priv("mkdir -p -- " + q(quill)),
      progress("Copy File: " + quill + "Other Licenses.txt"),
      place("'-Rf'", res / "Other Licenses.txt", quill),
      progress("Make Dir : " + quill + "Common/v3/"),
      priv("mkdir -p -- " + q(quill + "Common/v3/")),
      progress("Copy File: " + quill + "Common/v3/Harvelle.app"),
      place("'-X' '-Rf'", res / "Harvelle.app", quill + "Common/v3/"),
      progress(std::string(64, '-')),
      progress("Finish installing - " + display(p)),
  };
  std::vector<std::string> got;
  for (auto const& s : records[0].steps) got.push_back((s.privileged ? "P " : "U ") + s.command);
  EXPECT_EQ(got, want);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::is_directory(app / "Contents"));
  EXPECT_FALSE(fs::exists(fs::path(unpackFolder).parent_path())) << "the run's unpacking folder is removed";
  EXPECT_FALSE(fs::exists(machine().root / "tmp"));

  // The log holds the progress lines as plain lines, quotes and all.
  const std::string log = read(logFile());
  EXPECT_TRUE(contains(log, "\nDel File : " + leftover.string() + "\n")) << log;
  ASSERT_EQ(uninstall_plugins(kVideo, only(p)), 1u);
}

TEST_F(Engines, FailingStepReportsItsErrorAndRetryInstallsFully) {
  const Product p = find("VQF", "DVC");
  // The plug-in folder's Vantrel folder is in the way as a file.
  const fs::path blocker = machine().ofx() / "Vantrel";
  std::ofstream(blocker) << "in the way";
  ASSERT_EQ(install_plugins(kVideo, only(p)).first, 0u);
  const std::string log = read(logFile());
  EXPECT_TRUE(contains(log, "Start script"));
  EXPECT_TRUE(contains(log, "Script failed: mkdir: cannot create directory")) << log;
  EXPECT_TRUE(contains(log, "File exists")) << log;
  EXPECT_FALSE(contains(log, "End script"));
  auto records = as::TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].steps.back().status, 0);
  EXPECT_TRUE(records[0].steps.back().command.starts_with("mkdir -p -- "));

  fs::remove(blocker);
  ASSERT_EQ(install_plugins(kVideo, only(p)).first, 1u) << read(logFile());
  for (auto const& f : p.files) EXPECT_TRUE(fs::exists(f.filePath())) << f.filePath();
  EXPECT_TRUE(contains(read(logFile()), "End script"));
  ASSERT_EQ(uninstall_plugins(kVideo, only(p)), 1u);
}

TEST_F(Engines, MissingPayloadItemFailsTheScriptAndRetryInstallsFully) {
  // A copy of this program in a bundle of its own, under a hostile folder
  // name, whose payload lacks the noise reduction's OpenFX bundle.
  const auto outsideBefore = enginetest::OutsideTree();
  const fs::path bundle = machine().root / "work/it's \"my\" $HOME `id`;&| installer/Installer.app";
  const fs::path programs = bundle / "Contents/Linux-x86-64";
  fs::create_directories(programs);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path program = programs / "engine_child";
  std::error_code ec;
  fs::create_hard_link(self, program, ec);
  if (ec) fs::copy_file(self, program);
  const fs::path resources = bundle / "Contents/Resources/ProductsQM";
  fs::create_directories(resources);
  const auto linked = fs::copy_options::recursive | fs::copy_options::create_hard_links;
  for (auto const& e : fs::directory_iterator(payload())) {
    if (e.path().filename() == "Quenfold6.ofx.bundle") continue;
    fs::copy(e.path(), resources / e.path().filename(), linked);
  }
  const fs::path result = machine().root / "work/child result";
  auto child = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("VT_ENGINE_CHILD_RESULT", result.c_str(), 1);
      setenv("VT_FOLDERS_ROOT", machine().root.c_str(), 1);
      execl(program.c_str(), program.c_str(), "--gtest_filter=EngineChild.*",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return read(result);
  };
  std::string first = child();
  EXPECT_TRUE(first.starts_with("0\n")) << first;
  EXPECT_TRUE(contains(first, "Script failed: cp: cannot stat")) << first;
  EXPECT_TRUE(contains(first, "Quenfold6.ofx.bundle")) << first;

  fs::copy(payload() / "Quenfold6.ofx.bundle", resources / "Quenfold6.ofx.bundle", linked);
  std::string second = child();
  EXPECT_TRUE(second.starts_with("1\n")) << second;
  const Product p = find("VQF", "DVC");
  for (auto const& f : p.files) EXPECT_TRUE(fs::exists(f.filePath())) << f.filePath();
  fs::remove_all(bundle.parent_path());
  enginetest::ExpectNoMarker(machine().root);
  enginetest::ExpectSameOutsideTree(outsideBefore);
}

// Run only as the child of the test above: installs the noise reduction for
// Resolve on the parent's machine and writes the result code and the log.
TEST(EngineChild, InstallNoiseReductionForResolve) {
  const char* out = std::getenv("VT_ENGINE_CHILD_RESULT");
  if (!out) GTEST_SKIP() << "run by MissingPayloadItemFailsTheScriptAndRetryInstallsFully";
  as::SetResponder(std::make_shared<enginetest::Scripted>());
  const Product p = find("VQF", "DVC");
  auto code = install_plugins(kVideo, only(p)).first;
  std::ofstream(out) << code << "\n" << read(logFile());
  as::SetResponder(nullptr);
}

TEST_F(Engines, CancelAtThePromptChangesNothing) {
  const Product p = find("VMW", "DVC");
  fs::create_directories(machine().caches());  // where the run's log goes
  auto tree = [&] {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(machine().root); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().string().starts_with((machine().caches() / "Vantrel").string())) continue;
      out[it->path().string()] = it->is_directory() ? "dir" : std::to_string(it->file_size());
    }
    return out;
  };
  const auto before = tree();
  responder().grant = false;
  ASSERT_EQ(install_plugins(kVideo, only(p)).first, 0u);
  EXPECT_EQ(responder().prompts, 1);
  EXPECT_TRUE(contains(read(logFile()), "Script failed: User manually cancelled the operation.")) << read(logFile());
  EXPECT_EQ(tree(), before);

  // Granted now, it installs; a refused Finder then keeps everything.
  responder().grant = true;
  ASSERT_EQ(install_plugins(kVideo, only(p)).first, 1u);
  responder().finder = false;
  EXPECT_EQ(uninstall_plugins(kVideo, only(p)), 0u);
  const std::string log = read(logFile());
  EXPECT_TRUE(contains(log, "Not authorized to send Apple events to Finder.")) << log;
  EXPECT_TRUE(contains(log, "Uninstalling failed.")) << log;
  for (auto const& f : p.files) EXPECT_TRUE(fs::exists(f.filePath())) << f.filePath();
  responder().finder = true;
  ASSERT_EQ(uninstall_plugins(kVideo, only(p)), 1u);
}

TEST_F(Engines, NothingToDo) {
  const Product p = find("VBV", "PPR");
  struct Case {
    Suites suites;
    Selection selection;
    unsigned code;
    std::string mark;
  } cases[] = {
      {{}, only(p), 0, "internal error (1)."},
      {kVideo, {}, 0, "internal error (1)."},
      {kVideo, {{{p.name.pluginHost(), p.name.pluginCode()}, 0}}, 0, ""},
  };
  for (auto const& c : cases) {
    as::TakeRecords();
    EXPECT_EQ(install_plugins(c.suites, c.selection).first, c.code);
    const std::string log = read(logFile());
    if (!c.mark.empty()) {
      EXPECT_TRUE(contains(log, c.mark)) << log;
    }
    EXPECT_FALSE(contains(log, "Start script"));
    EXPECT_TRUE(as::TakeRecords().empty()) << "no script ran";
  }
  EXPECT_EQ(uninstall_plugins({}, only(p)), 0u);
  EXPECT_TRUE(contains(read(logFile()), "internal error."));
  responder().finder = false;
  EXPECT_EQ(uninstall_plugins(kVideo, only(p)), 3u);
  EXPECT_TRUE(contains(read(logFile()), "No any products to uninstall."));
  EXPECT_TRUE(as::TakeRecords().empty()) << "the Finder was not asked";
}

// Links a user could plant in the folders the scripts write: the install
// and the uninstall refuse to run, say why in the log and their texts, and
// what the link names stays untouched.
TEST_F(Engines, LinksOnTheWayAreRefused) {
  const Product p = find("VMW", "DVC");
  const fs::path victim = machine().root / "victim";
  const fs::path vendor = machine().ofx() / "Vantrel";
  const fs::path ofxReal = machine().root / "ofx real";
  auto victimTree = [&] {
    std::vector<std::string> out;
    for (auto const& e : fs::recursive_directory_iterator(victim)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* name;
    fs::path looksInstalled;  // below the victim
    std::function<void()> plant, unplant;
  } cases[] = {
      {"vendor folder", "Mosswick3.ofx.bundle",
       [&] { fs::create_directory_symlink(victim, vendor); },
       [&] { fs::remove(vendor); }},
      {"plug-in folder", "Vantrel/Mosswick3.ofx.bundle",
       [&] {
         fs::rename(machine().ofx(), ofxReal);
         fs::create_directory_symlink(victim, machine().ofx());
       },
       [&] {
         fs::remove(machine().ofx());
         fs::rename(ofxReal, machine().ofx());
       }},
  };
  const fs::path earlier = machine().root / "vendor before";  // what earlier tests installed
  if (fs::exists(fs::symlink_status(vendor))) fs::rename(vendor, earlier);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(victim / c.looksInstalled / "Contents");
    std::ofstream(victim / c.looksInstalled / "Contents/keep") << "keep";
    const auto before = victimTree();
    c.plant();
    as::TakeRecords();
    auto [code, texts] = install_plugins(kVideo, only(p));
    EXPECT_EQ(code, 0u);
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(texts.front().starts_with(L"Refused: ")) << util::WSTR2STR(texts.front());
    EXPECT_NE(texts.front().find(L"lies behind the link"), std::wstring::npos);
    EXPECT_TRUE(contains(read(logFile()), "Refused: ")) << read(logFile());
    EXPECT_FALSE(contains(read(logFile()), "Start script"));
    EXPECT_TRUE(as::TakeRecords().empty()) << "no script ran";

    // The uninstall of what the link makes look installed: nothing moves.
    std::vector<std::wstring> refusals;
    EXPECT_EQ(uninstall_plugins(kVideo, only(p), &refusals), 0u);
    ASSERT_FALSE(refusals.empty());
    EXPECT_NE(refusals.front().find(L"lies behind the link"), std::wstring::npos);
    EXPECT_TRUE(refusals.front().starts_with(L"Refused: ")) << util::WSTR2STR(refusals.front());
    EXPECT_TRUE(contains(read(logFile()), "Refused: ")) << read(logFile());
    EXPECT_TRUE(contains(read(logFile()), "Uninstalling failed.")) << read(logFile());
    EXPECT_EQ(victimTree(), before);
    EXPECT_FALSE(fs::exists(machine().trash()));
    c.unplant();
    fs::remove_all(victim);
  }
  // Refusals name the link; paths outside every host folder are refused too.
  const std::vector<fs::path> roots = {machine().ofx()};
  EXPECT_EQ(refused_path(machine().ofx() / "Vantrel/New/A.bundle", roots), std::nullopt);
  EXPECT_EQ(refused_path(machine().ofx() / "../x", roots), (machine().ofx().parent_path() / "x").string() +
                                                               " lies outside the plug-in folders.");
  fs::create_directories(victim);
  fs::create_directory_symlink(victim, vendor);
  EXPECT_EQ(refused_path(vendor, roots), std::nullopt) << "an item that is a link goes as the link";
  EXPECT_EQ(refused_path(vendor / "A.bundle/x", roots),
            (vendor / "A.bundle/x").string() + " lies behind the link " + vendor.string() + ".");
  fs::remove(vendor);
  fs::remove_all(victim);
  if (fs::exists(fs::symlink_status(earlier))) fs::rename(earlier, vendor);
}

// A copy that fails midway (a full disk; here the file size limit) leaves
// the installed bundle whole and no partial copy beside it.
TEST_F(Engines, FailedUpgradeKeepsTheInstalledBundle) {
  const Product p = find("VQF", "DVC");
  ASSERT_EQ(install_plugins(kVideo, only(p)).first, 1u) << read(logFile());
  const fs::path bundle = p.files.front().filePath();
  auto tree = [](fs::path const& folder) {
    std::map<std::string, uintmax_t> out;
    for (auto const& e : fs::recursive_directory_iterator(folder))
      out[e.path().lexically_relative(folder).string()] = e.is_regular_file() ? e.file_size() : 0;
    return out;
  };
  const auto installed = tree(bundle);
  const auto siblings = tree(bundle.parent_path());

  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  const auto code = install_plugins(kVideo, only(p)).first;
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(contains(read(logFile()), "File too large")) << read(logFile());
  EXPECT_EQ(tree(bundle), installed);
  EXPECT_EQ(tree(bundle.parent_path()), siblings);
  ASSERT_EQ(uninstall_plugins(kVideo, only(p)), 1u);
}
