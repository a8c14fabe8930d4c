// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/prefs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace prefs = vtplatform::prefs;
namespace fs = std::filesystem;
using prefs::Host;
using prefs::User;

namespace {

// Tests the preference store through real files under a temporary root. The fixture points the
// folder lookup at that root and plants a machine id, so the expected paths are known in advance.
// The tests set values, synchronize them to the file and read them back, in some cases with
// another process or several threads writing the same domain. Others cover awkward key and value
// text, refused domain names and a folder that cannot be made.
constexpr const char* kDomain = "com.example.test";

class PlatformPrefs : public ::testing::Test {
 protected:
  void SetUp() override {
    vtplatform::folders::SetRoot(_root.path());
    // This id reappears as 0123abcd in the ByHost file names of kScopes, without the line end
    // written here.
    _root.write("etc/machine-id", "0123abcd\n");
  }
  // Runs before _root is destroyed, so the lookup stops using the directory while its object still
  // exists.
  void TearDown() override { vtplatform::folders::ClearRoot(); }

  testsupport::TempDir _root;
};

struct Scope {
  const char* name;
  User user;
  Host host;
  const char* file;  // below the root
};

// One row for each pairing of User and Host. The paths are spelled out rather than built, so a
// change in the file layout shows up as a failure.
constexpr Scope kScopes[] = {
    {"current user, any host", User::Current, Host::Any, "home/.local/share/Preferences/com.example.test.prefs"},
    {"current user, current host", User::Current, Host::Current,
     "home/.local/share/Preferences/ByHost/com.example.test.0123abcd.prefs"},
    {"any user, any host", User::Any, Host::Any, "var/lib/vtplatform/Preferences/com.example.test.prefs"},
    {"any user, current host", User::Any, Host::Current,
     "var/lib/vtplatform/Preferences/ByHost/com.example.test.0123abcd.prefs"},
};

}  // namespace

TEST_F(PlatformPrefs, EachScopeKeepsItsOwnFile) {
  for (auto const& scope : kScopes) {
    SCOPED_TRACE(scope.name);
    EXPECT_EQ(prefs::DomainFile(kDomain, scope.user, scope.host), _root / scope.file);
    prefs::SetValue("Key", kDomain, std::string(scope.name), scope.user, scope.host);
    EXPECT_EQ(prefs::CopyValue("Key", kDomain, scope.user, scope.host), scope.name)
        << "pending value visible before synchronizing";
    // A set value stays in memory until Synchronize, so no file may exist yet.
    EXPECT_FALSE(fs::exists(_root / scope.file));
    EXPECT_TRUE(prefs::Synchronize(kDomain, scope.user, scope.host));
    EXPECT_TRUE(fs::is_regular_file(_root / scope.file));
  }
  // The second pass runs once the four files are written. Each scope stored its own name under the
  // same key, so a scope that overwrote another would show the wrong text here.
  for (auto const& scope : kScopes) {
    SCOPED_TRACE(scope.name);
    EXPECT_EQ(prefs::CopyValue("Key", kDomain, scope.user, scope.host), scope.name);
  }
  // With Key present in all four scopes, the app-level read must return the value for the current
  // user on any host.
  EXPECT_EQ(prefs::CopyAppValue("Key", kDomain), "current user, any host");
  EXPECT_EQ(prefs::CopyValue("Other", kDomain, User::Any, Host::Any), std::nullopt);
}

TEST_F(PlatformPrefs, ValuesWrittenByAnotherProcessAreReadAndKept) {
  prefs::SetAppValue("Mine", kDomain, "before");
  ASSERT_TRUE(prefs::AppSynchronize(kDomain));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    prefs::SetAppValue("Theirs", kDomain, "from the child");
    prefs::SetAppValue("Mine", kDomain, "changed by the child");
    // Leaving through _exit skips destructors and exit handlers, so the child neither tears down
    // the fixture it shares with the parent nor goes on running tests. The exit code carries the
    // result of its synchronize.
    _exit(prefs::AppSynchronize(kDomain) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(prefs::CopyAppValue("Theirs", kDomain), "from the child");
  // The parent itself stored "before", so this holds only if its read takes in what the child
  // wrote later.
  EXPECT_EQ(prefs::CopyAppValue("Mine", kDomain), "changed by the child");

  prefs::SetAppValue("Third", kDomain, "3");
  // Setting nullopt removes the key. The synchronize that follows must drop Mine but keep Theirs,
  // which the parent never set.
  prefs::SetAppValue("Mine", kDomain, std::nullopt);
  ASSERT_TRUE(prefs::AppSynchronize(kDomain));
  EXPECT_EQ(prefs::CopyAppValue("Theirs", kDomain), "from the child");
  EXPECT_EQ(prefs::CopyAppValue("Third", kDomain), "3");
  EXPECT_EQ(prefs::CopyAppValue("Mine", kDomain), std::nullopt);
}

// A child killed while it writes the file leaves its temporary beside it;
// the next synchronize of that file removes it and keeps the stored values.
TEST_F(PlatformPrefs, NextSynchronizeRemovesTheTemporaryOfAKilledWrite) {
  prefs::SetAppValue("Kept", kDomain, "stored");
  ASSERT_TRUE(prefs::AppSynchronize(kDomain));
  const fs::path folder = _root / "home/.local/share/Preferences";
  // Has the look of a temporary, but for a different preference file, so the cleanup must leave it
  // alone.
  _root.write("home/.local/share/Preferences/.other.prefs.Ab12Cd", "another file's");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit small {};
    getrlimit(RLIMIT_FSIZE, &small);
    // The 8192-byte value cannot fit in a file limited to 1024 bytes, so the write is cut partway.
    // The limit is set in the child alone and does not touch the parent.
    small.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // The default action of SIGXFSZ ends the process. Were the signal ignored, the write would
    // return an error and the child could tidy up after itself.
    signal(SIGXFSZ, SIG_DFL);
    prefs::SetAppValue("Big", kDomain, std::string(8192, 'x'));
    prefs::AppSynchronize(kDomain);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut";
  auto entries = [&] {
    std::set<std::string> names;
    for (auto const& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  };
  // The three are the stored file, the planted .other.prefs.Ab12Cd and the temporary of the killed
  // child.
  ASSERT_EQ(entries().size(), 3u) << "the killed write left its temporary";

  prefs::SetAppValue("Next", kDomain, "1");
  ASSERT_TRUE(prefs::AppSynchronize(kDomain));
  EXPECT_EQ(entries(), (std::set<std::string>{std::string(kDomain) + ".prefs", ".other.prefs.Ab12Cd"}));
  EXPECT_EQ(prefs::CopyAppValue("Kept", kDomain), "stored");
  EXPECT_EQ(prefs::CopyAppValue("Big", kDomain), std::nullopt);
}

TEST_F(PlatformPrefs, KeysAndValuesOfAnyTextRoundTrip) {
  // The texts hold characters that a line-based key=value format would have to escape. Those with
  // a zero byte give their length, since construction from a plain literal would stop at that
  // byte: "zero\0byte" counts 9.
  const std::pair<std::string, std::string> pairs[] = {
      {"a=b", "c=d"},
      {"back\\slash", "\\n is not a line end"},
      {"lines", "one\ntwo\r\nthree"},
      {std::string("zero\0byte", 9), std::string("\0", 1)},
      {"", "empty key"},
      {"utf-8 \xC3\xA9", "\xE2\x82\xAC"},
      {"empty value", ""},
  };
  // The pairs go into one domain before a single synchronize, so a badly escaped one could also
  // damage its neighbours.
  for (auto const& [key, value] : pairs) prefs::SetAppValue(key, kDomain, value);
  ASSERT_TRUE(prefs::AppSynchronize(kDomain));
  for (auto const& [key, value] : pairs) {
    SCOPED_TRACE(key);
    EXPECT_EQ(prefs::CopyAppValue(key, kDomain), value);
  }
}

TEST_F(PlatformPrefs, InvalidDomainsAreRefused) {
  for (const char* domain : {"", "../escape", "a/b", ".hidden", "white space", "/abs"}) {
    SCOPED_TRACE(domain);
    EXPECT_EQ(prefs::DomainFile(domain, User::Current, Host::Any), std::nullopt);
    prefs::SetAppValue("Key", domain, "value");
    EXPECT_EQ(prefs::CopyAppValue("Key", domain), std::nullopt);
    EXPECT_FALSE(prefs::AppSynchronize(domain));
  }
  // A refused domain must leave no trace on disk, not even the folder.
  EXPECT_FALSE(fs::exists(_root / "home/.local/share/Preferences"));
}

TEST_F(PlatformPrefs, FailedSynchronizeReportsFalseAndDropsTheChange) {
  // A regular file at the folder's path keeps the folder from being made, so the synchronize has
  // to fail.
  _root.write("home/.local/share/Preferences", "a file where the folder should be");
  prefs::SetAppValue("Key", kDomain, "value");
  EXPECT_FALSE(prefs::AppSynchronize(kDomain));
  EXPECT_EQ(prefs::CopyAppValue("Key", kDomain), std::nullopt);
}

TEST_F(PlatformPrefs, ConcurrentWritersLoseNoKey) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // Holds int rather than bool because vector<bool> packs its elements into shared words, and
  // threads writing neighbouring ones would race.
  std::vector<int> results(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &results] {
      const std::string key = "k" + std::to_string(i);
      prefs::SetAppValue(key, kDomain, std::to_string(i * i));
      // Each thread synchronizes the same file, so a write that did not merge the others' keys
      // would lose some of them.
      results[i] = prefs::AppSynchronize(kDomain) ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i], 1);
    EXPECT_EQ(prefs::CopyAppValue("k" + std::to_string(i), kDomain), std::to_string(i * i));
  }
}
