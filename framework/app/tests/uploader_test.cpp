// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "app/dc_manager.h"
#include "foundation/base64.h"
#include "foundation/file.h"
#include "foundation/json.h"
#include "foundation/logger.h"
#include "foundation/text_cipher.h"
#include "platform/folders.h"
#include "platform/prefs.h"
#include "platform/uuid.h"
#include "testsupport/http_server.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
namespace prefs = vtplatform::prefs;
using namespace VT_NS::dc::manager;
using testsupport::HttpServer;
using namespace std::chrono_literals;

namespace {

// Well-formed identifier, with the version digit 4 at position 14. A malformed one would be
// replaced by the uploader, and the expected body would no longer match.
constexpr const char* kKnownId = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
constexpr auto kHangGuard = 60s;  // only ends a test whose upload never comes

HttpServer::Step Reply(int status, std::string_view body) { return {0ms, HttpServer::response(status, body)}; }

// Wraps the real sender: counts exchanges, can hold one until released.
class Exchanges {
 public:
  // The returned function keeps a pointer to this object, which must therefore outlive the manager
  // using it. The tests declare the Exchanges first, so it is destroyed last.
  SendFunction function(std::chrono::nanoseconds limit = VT_NS::io::network::kSendLimit) {
    return [this, limit](std::string const& host, std::string const& path, std::string const& body) {
      int number;
      {
        std::unique_lock lock(_mutex);
        // Numbered under the lock, so exchanges begun by two uploads at once still get different
        // numbers, starting at 1.
        number = ++_started;
        _changed.notify_all();
        // Waiting gives up the mutex, so other exchanges pass while the held one stands still.
        // With _held at 0 no number matches and nothing is held.
        _changed.wait(lock, [&] { return number != _held || _released; });
      }
      // Sent without the lock; otherwise one slow exchange would block the others as well as the
      // test's own waits.
      auto reply = VT_NS::io::network::sender::send(host, path, body, limit);
      std::lock_guard lock(_mutex);
      // Counts failed exchanges too, and counts before the uploader has seen the reply. The tests
      // therefore call Cancel before they look at what became of the log.
      ++_done;
      _changed.notify_all();
      return reply;
    };
  }
  // Writes without the mutex, so call it before an upload can start an exchange.
  void hold(int number) { _held = number; }
  void release() {
    std::lock_guard lock(_mutex);
    _released = true;
    _changed.notify_all();
  }
  bool waitStarted(int n) { return waitFor(_started, n); }
  bool waitDone(int n) { return waitFor(_done, n); }

 private:
  // The counter comes by reference so that each wake-up reads its current value under the mutex.
  // The result is false if the count is not reached within kHangGuard.
  bool waitFor(int const& counter, int n) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, kHangGuard, [&] { return counter >= n; });
  }
  std::mutex _mutex;
  std::condition_variable _changed;
  int _started = 0, _done = 0, _held = 0;
  bool _released = false;
};

// Each test gets a temporary folder that holds its logs and, through SetRoot, its preferences. A
// test writes logs, starts a Manager whose sender is wrapped by Exchanges, waits for the exchanges
// it expects, cancels, and then compares the requests the local server received with the files and
// the identifier left behind.
class Uploader : public ::testing::Test {
 protected:
  void SetUp() override { vtplatform::folders::SetRoot(_dir / "root"); }
  void TearDown() override { vtplatform::folders::ClearRoot(); }

  static Settings settings(std::string const& address, Exchanges& exchanges,
                           std::chrono::nanoseconds limit = VT_NS::io::network::kSendLimit) {
    Settings s;
    s.server = "http://" + address;
    s.send = exchanges.function(limit);
    return s;
  }
  fs::path log(std::string const& name, std::string const& bytes) { return _dir.write("logs/" + name, bytes); }
  static void storeId(std::string const& id) {
    prefs::SetAppValue(kPrefsKey, kPrefsDomain, id);
    // Flushed so that the uploader finds the identifier in the stored preferences. A failed ASSERT
    // leaves only this helper, not the calling test.
    ASSERT_TRUE(prefs::AppSynchronize(kPrefsDomain));
  }
  static std::optional<std::string> storedId() { return prefs::CopyAppValue(kPrefsKey, kPrefsDomain); }

  static VT_NS::util::json::basic_json<char>::element_t parse(std::string const& text) {
    VT_NS::util::json::basic_json<char> reader;
    char const* cursor = text.data();
    auto result = reader._parse_top(cursor, text.data() + text.size());
    // EXPECT rather than ASSERT, because ASSERT cannot leave a function that returns a value.
    // After a parse error the caller still gets whatever value there is.
    EXPECT_EQ(result.error, 0) << text;
    return result.value;
  }
  // Reads the member through the JSON parser, so escapes are undone and the text compares with the
  // original.
  static std::string member(HttpServer::Received const& request, std::string const& key) {
    return parse(request.body)[key].to_string();
  }

  testsupport::TempDir _dir;
};

}  // namespace

TEST_F(Uploader, PostsTheReportAndDeletesTheTakenLog) {
  // base64 of "hello world\n" and the FNV-1a 64 of that text, computed apart.
  struct Case {
    const char* name;
    std::string appCode;
    std::string nameMember;  // as written in the body
  } const cases[] = {
      {"plain code", "VMW", R"("VMW")"},
      {"code needing escapes", "V\"M\\W\n", R"("V\"M\\W\n")"},
  };
  // Stored beforehand so that the iid member is known; with none stored the uploader makes up its
  // own.
  storeId(kKnownId);
  // The body is compared as a whole, which relies on equal input giving equal output from Encrypt.
  const std::string ds = VT_NS::io::secure::crypto::Encrypt("EB5E4A51D0F7E5F7");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server({Reply(200, "{\"ok\":1}")});
    Exchanges exchanges;
    Manager manager(settings(server.address(), exchanges));
    const fs::path file = log("log_1.yaml", "hello world\n");
    ASSERT_TRUE(manager.Init({file}, c.appCode, Consent::Given));
    ASSERT_TRUE(exchanges.waitDone(1));
    EXPECT_TRUE(manager.Cancel());

    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/agreementinfoapinew/api/v2/sr");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    // Comparing the raw text fixes the order of the members and the exact escapes, which a parsed
    // comparison would let pass.
    EXPECT_EQ(requests[0].body, "{\"ds\":\"" + ds + "\",\"name\":" + c.nameMember + ",\"iid\":\"" + kKnownId +
                                    "\",\"log\":\"aGVsbG8gd29ybGQK\",\"version\":\"2\"}");
    EXPECT_EQ(member(requests[0], "name"), c.appCode);
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST_F(Uploader, SendsOnlyTheFirst10240BytesAndRemovesTheWholeLog) {
  std::string bytes(25000, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values before it repeats: 3, 10, 17 and so
  // on. Zero bytes and bytes above 127 are thus part of the upload.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  const fs::path file = log("log_big.yaml", bytes);
  HttpServer server({Reply(200, "taken")});
  Exchanges exchanges;
  Manager manager(settings(server.address(), exchanges));
  ASSERT_TRUE(manager.Init({file}, "VQF", Consent::Given));
  ASSERT_TRUE(exchanges.waitDone(1));
  manager.Cancel();

  auto const requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string text = member(requests[0], "log");
  ASSERT_EQ(text.size(), 13656u);  // 4 x ceil(10240 / 3)
  // Room for 3414 groups of 3 bytes. 10240 is 3 x 3413 + 1, so the last group carries one byte and
  // two padding signs, and decoding yields 10240.
  std::string decoded(10242, '\0');
  const auto [written, consumed] = VT_NS::io::secure::base64::decode(decoded.data(), text.data(), text.size());
  EXPECT_EQ(written, 10240u);
  decoded.resize(written);
  EXPECT_EQ(decoded, bytes.substr(0, 10240));
  // The 14760 bytes that were never sent go with the file.
  EXPECT_FALSE(fs::exists(file));
}

// A log counts as taken only on a 2xx status together with a non-empty body. Each row misses one
// of these or gets no reply in time, and the file must stay as it was.
TEST_F(Uploader, KeepsTheLogWhenTheServerDidNotTakeIt) {
  testsupport::ClosedPort closed;
  struct Case {
    const char* name;
    std::vector<HttpServer::Step> reply;  // empty: nobody listens
    // One row sets its own limit: the reply is due after 30 s, but the sender gives up after 200
    // ms.
    std::chrono::nanoseconds limit;
  } const cases[] = {
      {"2xx with an empty body", {Reply(200, "")}, VT_NS::io::network::kSendLimit},
      {"server error with a body", {Reply(500, "{\"ok\":1}")}, VT_NS::io::network::kSendLimit},
      {"not found", {Reply(404, "gone")}, VT_NS::io::network::kSendLimit},
      {"reply after the limit", {{30s, HttpServer::response(200, "late")}}, 200ms},
      {"connection refused", {}, VT_NS::io::network::kSendLimit},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = log("log_kept.yaml", "keep me");
    std::optional<HttpServer> server;
    if (!c.reply.empty()) server.emplace(c.reply);
    Exchanges exchanges;
    Manager manager(settings(server ? server->address() : closed.address(), exchanges, c.limit));
    ASSERT_TRUE(manager.Init({file}, "VBV", Consent::Given));
    // Holds for the refused connection as well, because the wrapper counts an exchange whatever
    // the sender returns.
    ASSERT_TRUE(exchanges.waitDone(1));
    manager.Cancel();
    if (server) {
      // Exactly one request: a refused log is not tried again within the same upload.
      EXPECT_EQ(server->requests().size(), 1u);
    }
    EXPECT_EQ(VT_NS::util::file::ReadText(file, 0), "keep me");
  }
}

TEST_F(Uploader, SkipsLogsWithNothingToRead) {
  const fs::path missing = _dir / "logs/log_missing.yaml";
  const fs::path empty = log("log_empty.yaml", "");
  const fs::path good = log("log_good.yaml", "good");
  HttpServer server({Reply(200, "ok")});
  Exchanges exchanges;
  Manager manager(settings(server.address(), exchanges));
  // The good log stands last, so its arrival shows that the missing and the empty one were passed
  // over without ending the upload. Neither makes an exchange, hence the wait for just one.
  ASSERT_TRUE(manager.Init({missing, empty, good}, "VMW", Consent::Given));
  ASSERT_TRUE(exchanges.waitDone(1));
  manager.Cancel();
  auto const requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(member(requests[0], "log"), "Z29vZA==");  // "good"
  EXPECT_TRUE(fs::exists(empty));
  EXPECT_FALSE(fs::exists(good));
}

// A pipe in a log's place is no log: the upload goes on past it at once.
TEST_F(Uploader, APipeInPlaceOfALogIsNotWaitedFor) {
  const fs::path pipe = _dir / "logs/log_pipe.yaml";
  // The folder has to be made here, since no log has been written yet and mkfifo does not create
  // parents.
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path good = log("log_good.yaml", "good");
  HttpServer server({Reply(200, "ok")});
  Exchanges exchanges;
  Manager manager(settings(server.address(), exchanges));
  ASSERT_TRUE(manager.Init({pipe, good}, "VMW", Consent::Given));
  // Kept in a variable instead of asserted at once: leaving the test here would skip the release
  // below and then wait on a stuck upload in the manager's destructor.
  const bool done = exchanges.waitDone(1);
  if (!done) {
    // Release an upload stuck opening the pipe, so that the test can end.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Without a reader on the pipe the non-blocking open fails at once, and there is nothing to
    // close.
    if (writer >= 0) ::close(writer);
  }
  EXPECT_TRUE(done) << "the upload waited for a writer of the pipe";
  manager.Cancel();
  EXPECT_TRUE(fs::exists(pipe));
}

// The log a process is writing is locked by its writer: an uploader given it
// (another process's, or a stale list) neither sends nor deletes it.
TEST_F(Uploader, LeavesALogThatIsStillBeingWritten) {
  using Logger = VT_NS::helper::Logger;
  Logger::init((_dir / "logs").string(), {});
  const fs::path writing = Logger::location() / Logger::filename();
  const std::string before = VT_NS::util::file::ReadText(writing, 0);
  // An empty file would be skipped for being empty, and the test would then say nothing about the
  // lock.
  ASSERT_FALSE(before.empty());
  // Listed after the locked log, so its arrival proves that the uploader moved on.
  const fs::path older = log("log_1.yaml", "older");
  HttpServer server({Reply(200, "ok")});
  Exchanges exchanges;
  Manager manager(settings(server.address(), exchanges));
  ASSERT_TRUE(manager.Init({writing, older}, "VMW", Consent::Given));
  ASSERT_TRUE(exchanges.waitDone(1));
  manager.Cancel();
  auto const requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(member(requests[0], "log"), "b2xkZXI=");  // "older"
  EXPECT_FALSE(fs::exists(older));
  EXPECT_EQ(VT_NS::util::file::ReadText(writing, 0), before);
}

TEST_F(Uploader, StopDuringTheSecondOfThreeLogsEndsAfterIt) {
  const std::vector<fs::path> files = {log("log_1.yaml", "one"), log("log_2.yaml", "two"), log("log_3.yaml", "three")};
  // The one scripted step answers both requests of this test.
  HttpServer server({Reply(200, "ok")});
  Exchanges exchanges;
  exchanges.hold(2);
  Manager manager(settings(server.address(), exchanges));
  ASSERT_TRUE(manager.Init(files, "VMW", Consent::Given));
  // Logs go out one after another, so a second start means that the first exchange is over.
  ASSERT_TRUE(exchanges.waitStarted(2));
  // The next instance's Init asks the running upload to stop and returns
  // while the second request is still held.
  EXPECT_TRUE(manager.Init({}, "VMW", Consent::Given));
  // Must come before Cancel: the second exchange is still held, and it has to finish for log_2 to
  // be gone afterwards.
  exchanges.release();
  EXPECT_TRUE(manager.Cancel());

  auto const requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(member(requests[0], "log"), "b25l");  // "one"
  EXPECT_EQ(member(requests[1], "log"), "dHdv");  // "two"
  EXPECT_FALSE(fs::exists(files[0]));
  EXPECT_FALSE(fs::exists(files[1]));
  // The stop takes effect between logs: the one in progress is completed and deleted, the next is
  // never opened to the server.
  EXPECT_TRUE(fs::exists(files[2]));
}

TEST_F(Uploader, StopEndsTheStartDelayWithoutSending) {
  const fs::path file = log("log_1.yaml", "one");
  HttpServer server({Reply(200, "ok")});
  Exchanges exchanges;
  Settings s = settings(server.address(), exchanges);
  // Far longer than any test run, so reaching the end at all shows that a stop cuts the delay
  // short.
  s.startDelay = 24h;
  {
    Manager manager(s);
    ASSERT_TRUE(manager.Init({file}, "VQF", Consent::Given));
    ASSERT_TRUE(manager.Init({file}, "VQF", Consent::Given));  // a second instance
    EXPECT_TRUE(manager.Cancel());
    // Started again after the Cancel and left waiting, so that this time the manager's destructor
    // has to end the delay.
    ASSERT_TRUE(manager.Init({file}, "VQF", Consent::Given));
  }  // unloading
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fs::exists(file));
}

// While the first upload is held inside log_1, a second one is given the same list. It has to pass
// over log_1 and take log_2 and log_3, and after the release no log may have been sent twice.
TEST_F(Uploader, EachLogIsSentOnceWhenSeveralUploadsAreGivenIt) {
  struct Case {
    const char* name;
    bool secondManager;
  } const cases[] = {{"next instance, same uploader", false}, {"another uploader", true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<fs::path> files = {log("log_1.yaml", "one"), log("log_2.yaml", "two"),
                                         log("log_3.yaml", "three")};
    HttpServer server({Reply(200, "ok")});
    Exchanges first, second;
    first.hold(1);  // the first upload stays inside log_1's request
    Manager manager(settings(server.address(), first));
    Manager other(settings(server.address(), second));
    ASSERT_TRUE(manager.Init(files, "VMW", Consent::Given));
    ASSERT_TRUE(first.waitStarted(1));
    if (c.secondManager) {
      ASSERT_TRUE(other.Init(files, "VMW", Consent::Given));
      // The second uploader finishes its two logs while log_1 is still held by the first.
      ASSERT_TRUE(second.waitDone(2));
    } else {
      ASSERT_TRUE(manager.Init(files, "VMW", Consent::Given));
      // Both uploads share this counter. Exchange 1 is held, so the two finished ones are log_2
      // and log_3, sent by the newer upload.
      ASSERT_TRUE(first.waitDone(2));
    }
    first.release();
    manager.Cancel();
    other.Cancel();

    // A multiset keeps duplicates, so a log sent twice fails the comparison, while the order of
    // arrival does not matter.
    std::multiset<std::string> sent;
    for (auto const& request : server.requests()) sent.insert(member(request, "log"));
    EXPECT_EQ(sent, (std::multiset<std::string>{"b25l", "dHdv", "dGhyZWU="}));
    for (auto const& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  }
}

TEST_F(Uploader, CreatesTheInstallationIdentifierOnceAndReusesIt) {
  ASSERT_EQ(storedId(), std::nullopt);
  HttpServer server({Reply(200, "ok")});
  std::string firstId;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Exchanges exchanges;
    // With no state carried over in memory, the same identifier in the second run can only come
    // from the stored preference.
    Manager manager(settings(server.address(), exchanges));  // a fresh uploader each run
    ASSERT_TRUE(manager.Init({log("log_1.yaml", "one")}, "VMW", Consent::Given));
    ASSERT_TRUE(exchanges.waitDone(1));
    manager.Cancel();
    const auto stored = storedId();
    ASSERT_TRUE(stored);
    if (run == 0) firstId = *stored;
    EXPECT_EQ(*stored, firstId);
  }
  // Upper-case version-4 form, read back from the preference file.
  EXPECT_TRUE(prefs::IsUuidText(firstId));
  // Position 14 is the first digit of the third group, where a UUID holds its version.
  EXPECT_EQ(firstId[14], '4');
  EXPECT_EQ(firstId.find_first_of("abcdef"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(*prefs::DomainFile(kPrefsDomain, prefs::User::Current, prefs::Host::Any)));
  auto const requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (auto const& request : requests) EXPECT_EQ(member(request, "iid"), firstId);
}

TEST_F(Uploader, ReplacesAStoredIdentifierThatIsNoUuid) {
  int row = 0;
  // The rows are no UUID at all, the 32 digits without hyphens, the right length with a quote as
  // its last character, and a blank. The quote would also end the JSON string early if it were
  // sent.
  for (const char* bad :
       {"garbage", "6F9619FF8B864011B42D00C04FC964FF", "6F9619FF-8B86-4011-B42D-00C04FC964F\"", " "}) {
    SCOPED_TRACE(bad);
    // A root of its own for each row (root-1 to root-4) keeps the identifier made for one row out
    // of the next.
    vtplatform::folders::SetRoot(_dir / ("root-" + std::to_string(++row)));
    storeId(bad);
    HttpServer server({Reply(200, "ok")});
    Exchanges exchanges;
    Manager manager(settings(server.address(), exchanges));
    ASSERT_TRUE(manager.Init({log("log_1.yaml", "one")}, "VMW", Consent::Given));
    ASSERT_TRUE(exchanges.waitDone(1));
    manager.Cancel();
    const auto stored = storedId();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(prefs::IsUuidText(*stored)) << *stored;
    // The replacement must also be found under any user on the current host, not just by the
    // application lookup.
    EXPECT_EQ(prefs::CopyValue(kPrefsKey, kPrefsDomain, prefs::User::Any, prefs::Host::Current), *stored);
    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(member(requests[0], "iid"), *stored);
  }
}

TEST_F(Uploader, WithoutConsentNothingIsReadStoredOrSent) {
  const fs::path file = log("log_1.yaml", "private");
  HttpServer server({Reply(200, "ok")});
  Exchanges exchanges;
  Settings s = settings(server.address(), exchanges);
  // Keeps the later, accepted upload waiting, so consent can be withdrawn before it could send.
  s.startDelay = 24h;
  Manager manager(s);
  EXPECT_FALSE(manager.Init({file}, "VMW", Consent::Refused));
  EXPECT_FALSE(manager.Cancel()) << "no upload was set up";
  EXPECT_EQ(storedId(), std::nullopt);

  // Consent withdrawn while an upload waits to start: it never sends.
  ASSERT_TRUE(manager.Init({file}, "VMW", ConsentFromPreference(1)));
  // Refusing does two things: this call sets up nothing, and it ends the upload already waiting.
  // That is why the Cancel below finds none.
  EXPECT_FALSE(manager.Init({file}, "VMW", ConsentFromPreference(-1)));
  EXPECT_FALSE(manager.Cancel());

  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(VT_NS::util::file::ReadText(file, 0), "private");
}

TEST_F(Uploader, WithoutAServerNothingIsStoredOrSent) {
  const fs::path file = log("log_1.yaml", "private");
  Exchanges exchanges;
  Settings s = settings("unused", exchanges);
  // Init must refuse on the empty server even with consent given, and before it creates an
  // identifier.
  s.server.clear();
  Manager manager(s);
  EXPECT_FALSE(manager.Init({file}, "VMW", Consent::Given));
  EXPECT_FALSE(manager.Cancel()) << "no upload was set up";
  EXPECT_EQ(storedId(), std::nullopt);
  EXPECT_EQ(VT_NS::util::file::ReadText(file, 0), "private");
}
