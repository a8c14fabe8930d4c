// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The application object's cycle as the OpenFX instances drive it.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "app/video_application.h"
#include "foundation/base64.h"
#include "foundation/logger.h"
#include "pluginroot/ofx/application_cycle.h"
#include "testsupport/temp_dir.h"

namespace root = VT_PLUGINROOT_NS;

namespace {

class OfxApplicationCycle : public testing::Test {
 protected:
  // Set before a test starts its threads, because setenv must not run while another thread reads
  // the environment.
  void SetUp() override { setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1); }
  void TearDown() override { unsetenv("VT_FOLDERS_ROOT"); }
  // Bears the same name as the namespace alias. Lookup in front of :: ignores variables, so
  // root::ofxapp still names the namespace in the tests.
  testsupport::TempDir root;
};

TEST_F(OfxApplicationCycle, InstancesOnManyThreadsShareOneApplicationObject) {
  constexpr int kThreads = 8;
  // Releases the threads together so that their calls overlap. A std::barrier resets itself, so
  // the second round of eight uses it again.
  std::barrier start(kThreads);
  std::mutex m;
  std::set<void*> apps;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      root::ofxapp::instanceStarted([&](root::ofxapp::StartInfo const&) {
        // The callbacks may run on several threads, and std::set needs the lock for its inserts.
        std::lock_guard lock(m);
        apps.insert(VT_NS::CApplicationGlobalsInternal::app.get());
      });
    });
  for (auto& t : threads) t.join();
  // One address, and not null: in each callback the application object already existed and was the
  // same.
  EXPECT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps.count(nullptr), 0u);
  EXPECT_EQ(root::ofxapp::liveInstances(), kThreads);

  std::atomic<int> lastGone{0};
  // Allowed only after the joins, since destroying a joinable std::thread ends the program.
  threads.clear();
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      // The callback is expected once for the eight calls, from the last instance to end, and by
      // then the application object must be gone.
      root::ofxapp::instanceEnded([&] {
        EXPECT_EQ(VT_NS::CApplicationGlobalsInternal::app, nullptr);
        ++lastGone;
      });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(lastGone.load(), 1);
  EXPECT_EQ(VT_NS::CApplicationGlobalsInternal::app, nullptr);
}

// An application object whose uploader reports what it was given and what
// it sent; the server takes every log.
class RecordingApplication : public VT_NS::CVideoApplication {
 public:
  explicit RecordingApplication(VT_NS::dc::manager::Settings upload) : CVideoApplication(std::move(upload)) {}
  bool InitDC2(std::vector<std::filesystem::path> const& files, std::string const& appCode) override {
    {
      // Recorded before the base class acts, and the lock is released before the base call, so the
      // mutex is not held while the upload is set up.
      std::lock_guard lock(mutex);
      handed.push_back(files);
    }
    return CVideoApplication::InitDC2(files, appCode);
  }
  std::mutex mutex;
  std::vector<std::vector<std::filesystem::path>> handed;
};

// Takes the value of "log" out of a request body and decodes it: "bG9nIDEK" becomes "log 1" and a
// line feed. A body without that key gives an empty string.
std::string loggedText(std::string const& body) {
  const std::string key = "\"log\":\"";
  const size_t from = body.find(key);
  if (from == std::string::npos) return {};
  const size_t start = from + key.size();
  // Base64 contains no quotation mark, so the next one ends the value.
  const std::string base64 = body.substr(start, body.find('"', start) - start);
  // Decoded text is shorter than its base64 form, so this buffer is large enough; it is then cut
  // to the decoded length.
  std::string text(base64.size(), '\0');
  text.resize(VT_NS::io::secure::base64::decode(text.data(), base64.data(), base64.size()).first);
  return text;
}

// Without consent no log reaches the uploader; with it the three oldest
// older logs are handed over and sent (and, taken by the server, deleted),
// while this process's log and one another process still writes are not.
TEST_F(OfxApplicationCycle, OlderLogsGoToTheUploaderOnlyWithConsent) {
  namespace fs = std::filesystem;
  using Logger = VT_NS::helper::Logger;
  Logger::init((root.path() / "logs").string(), {});
  const fs::path folder = Logger::location();
  const fs::path current = folder / Logger::filename();
  std::vector<fs::path> older;
  for (int i = 0; i < 5; ++i) {
    // The two-digit number makes name order equal age order, with older[0] the oldest.
    older.push_back(folder / fmt::format("log_2501010000{:02}.yaml", i));
    std::ofstream(older.back()) << "log " << i << "\n";
  }
  // flock belongs to the open file description, so this lock also blocks a separate open of the
  // file within the same process. That lets the test play the other process.
  const int held = ::open(older[0].c_str(), O_RDONLY);  // another process's log
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  std::mutex sendMutex;
  std::condition_variable sentOne;
  std::vector<std::string> sent;
  VT_NS::dc::manager::Settings upload;
  upload.server = "reports.test";
  // Captures locals by reference and may run on the uploader's thread, so the uploader has to stop
  // before they go out of scope, and sent is filled under a lock.
  upload.send = [&](std::string const&, std::string const&, std::string const& body) {
    std::lock_guard lock(sendMutex);
    sent.push_back(loggedText(body));
    sentOne.notify_all();
    return VT_NS::io::network::sender::Reply{"taken", VT_NS::io::network::kSendOK};
  };
  auto owned = std::make_unique<RecordingApplication>(upload);
  // Kept because ownership moves to the global pointer below; valid only until the last instance
  // ends.
  RecordingApplication* app = owned.get();
  app->InitAllParams();
  app->LoadPreferences();
  // Installed before the first instance starts, which then has to keep this object instead of
  // making its own.
  VT_NS::CApplicationGlobalsInternal::app = std::move(owned);
  root::ofxapp::instanceStarted({});
  ASSERT_EQ(VT_NS::CApplicationGlobalsInternal::app.get(), app);

  EXPECT_FALSE(root::ofxapp::collectLogs("VTP").has_value());  // no consent in fresh preferences
  EXPECT_TRUE(app->handed.empty());

  VT_NS::CPreferences prefs = app->GetPreferences();
  ASSERT_NE(prefs.FindValue(VT_NS::MakePrefId("prDc")), nullptr);
  // prefs is a copy, so consent takes effect only with SetPreferences.
  prefs.FindValue(VT_NS::MakePrefId("prDc"))->SetInt(1);
  app->SetPreferences(prefs);
  EXPECT_TRUE(root::ofxapp::enableDC());
  const auto handed = root::ofxapp::collectLogs("VTP");
  // older[0] is locked, so the three oldest that can go are numbers 1 to 3; number 4 shows that
  // the count stops at three.
  const std::vector<fs::path> oldest(older.begin() + 1, older.begin() + 4);
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(*handed, oldest);
  {
    std::unique_lock lock(sendMutex);
    // The predicate is checked before waiting, so sends that finished earlier are not missed.
    EXPECT_TRUE(sentOne.wait_for(lock, std::chrono::seconds(60), [&] { return sent.size() >= 3; }));
  }
  root::ofxapp::instanceEnded({});  // the uploader is joined
  EXPECT_FALSE(root::ofxapp::enableDC());
  ::close(held);

  // Read without the lock, since no uploader thread is left to write to it.
  EXPECT_EQ(sent, (std::vector<std::string>{"log 1\n", "log 2\n", "log 3\n"}));
  std::vector<std::string> left;
  for (auto const& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  // directory_iterator promises no order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  // The locked log, the one beyond the limit of three and this process's own log remain.
  EXPECT_EQ(left,
            (std::vector<std::string>{"log_250101000000.yaml", "log_250101000004.yaml", current.filename().string()}));
}

}  // namespace
