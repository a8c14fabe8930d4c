// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The application object's cycle as the OpenFX instances drive it.
#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <set>
#include <thread>

#include "app/video_application.h"
#include "pluginroot/ofx/application_cycle.h"
#include "testsupport/temp_dir.h"

namespace root = VT_PLUGINROOT_NS;

namespace {

class OfxApplicationCycle : public testing::Test {
 protected:
  void SetUp() override { setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1); }
  void TearDown() override { unsetenv("VT_FOLDERS_ROOT"); }
  testsupport::TempDir root;
};

TEST_F(OfxApplicationCycle, InstancesOnManyThreadsShareOneApplicationObject) {
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::mutex m;
  std::set<void*> apps;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      root::ofxapp::instanceStarted([&](root::ofxapp::StartInfo const&) {
        std::lock_guard lock(m);
        apps.insert(VT_NS::CApplicationGlobalsInternal::app.get());
      });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps.count(nullptr), 0u);
  EXPECT_EQ(root::ofxapp::liveInstances(), kThreads);

  std::atomic<int> lastGone{0};
  threads.clear();
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      root::ofxapp::instanceEnded([&] {
        EXPECT_EQ(VT_NS::CApplicationGlobalsInternal::app, nullptr);
        ++lastGone;
      });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(lastGone.load(), 1);
  EXPECT_EQ(VT_NS::CApplicationGlobalsInternal::app, nullptr);
}

TEST_F(OfxApplicationCycle, OlderLogsGoToTheUploaderOnlyWithConsent) {
  root::ofxapp::instanceStarted({});
  EXPECT_FALSE(root::ofxapp::collectLogs("VTP").has_value());  // no consent in fresh preferences
  auto* app = VT_NS::CApplicationGlobalsInternal::app.get();
  ASSERT_NE(app, nullptr);
  VT_NS::CPreferences prefs = app->GetPreferences();
  ASSERT_NE(prefs.FindValue(VT_NS::MakePrefId("prDc")), nullptr);
  prefs.FindValue(VT_NS::MakePrefId("prDc"))->SetInt(1);
  app->SetPreferences(prefs);
  EXPECT_TRUE(root::ofxapp::enableDC());
  auto handed = root::ofxapp::collectLogs("VTP");
  ASSERT_TRUE(handed.has_value());
  EXPECT_LE(handed->size(), 3u);
  root::ofxapp::instanceEnded({});
  EXPECT_FALSE(root::ofxapp::enableDC());
}

}  // namespace
