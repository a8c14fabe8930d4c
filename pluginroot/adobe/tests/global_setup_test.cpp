// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Global set-up and the usage upload: the older logs reach the application
// object's uploader only when the user agreed to share usage data.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/video_application.h"
#include "foundation/base64.h"
#include "foundation/logger.h"
#include "pluginroot/adobe/effect.h"
#include "test_product.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace root = VT_PLUGINROOT_NS;

// An application object whose uploader reports what it was given.
class RecordingApplication : public VT_NS::CVideoApplication {
 public:
  explicit RecordingApplication(VT_NS::dc::manager::Settings upload) : CVideoApplication(std::move(upload)) {}
  bool InitDC2(std::vector<fs::path> const& files, std::string const& appCode) override {
    {
      // The inner scope ends before the base call, so the mutex is not held while the uploader is
      // set going.
      std::lock_guard lock(mutex);
      handed.push_back(files);
    }
    // The base still does the real work, so the test can also check what arrives at the send
    // callback.
    return CVideoApplication::InitDC2(files, appCode);
  }
  std::mutex mutex;
  std::vector<std::vector<fs::path>> handed;
};

std::string loggedText(std::string const& body) {
  // Looks for the field by its text instead of parsing the JSON. Base64 has no double quote, so
  // the next one ends the value: "log":"bG9nIDAK" gives "log 0" and a newline.
  const std::string key = "\"log\":\"";
  const size_t from = body.find(key);
  if (from == std::string::npos) return {};
  const size_t start = from + key.size();
  const std::string base64 = body.substr(start, body.find('"', start) - start);
  // Decoded text is never longer than its Base64 form, so this buffer is large enough; resize then
  // cuts it to the length decode reports, here 8 characters to 6 bytes.
  std::string text(base64.size(), '\0');
  text.resize(VT_NS::io::secure::base64::decode(text.data(), base64.data(), base64.size()).first);
  return text;
}

// The suites global set-up asks for, as After Effects or Media Encoder
// answers them.
struct SetupHost {
  // The suites are tables of plain functions without a context argument, so their state has to be
  // static. It outlives a test, and whoever changes it must put it back or allow for it.
  static inline A_long appInfo = 0;
  static inline bool lockFails = false;  // the handle suite's lock gives no memory
  static inline int liveHandles = 0;
  static inline std::vector<PF_ParamIndex> uiUpdates;

  static PF_Handle newHandle(std::uint64_t size) {
    // A handle here is really a pointer to a heap vector, and the functions below cast it back.
    // The count rises here and falls in disposeHandle, so an unchanged count means that each new
    // handle was given back.
    ++liveHandles;
    return reinterpret_cast<PF_Handle>(new std::vector<char>(size));
  }
  static void* lockHandle(PF_Handle h) { return lockFails ? nullptr : reinterpret_cast<std::vector<char>*>(h)->data(); }
  static void unlockHandle(PF_Handle) {}
  static void disposeHandle(PF_Handle h) {
    --liveHandles;
    delete reinterpret_cast<std::vector<char>*>(h);
  }
  static PF_Err updateParamUI(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef*) {
    uiUpdates.push_back(index);
    return 0;
  }
  static std::uint64_t handleSize(PF_Handle h) { return reinterpret_cast<std::vector<char>*>(h)->size(); }
  static PF_Err isRenderEngine(A_Boolean* engine) {
    *engine = 0;
    return 0;
  }
  // Selector 0 answers with the settable appInfo, which lets one fake host pass for After Effects
  // or Media Encoder. Selector 1 fills three consecutive 32-bit integers, so the caller must have
  // room for all of them.
  static A_Err getAppInfo(std::int32_t selector, void* value) {
    if (selector == 0) *static_cast<std::int32_t*>(value) = appInfo;
    if (selector == 1) {
      auto* three = static_cast<std::int32_t*>(value);
      three[0] = 24, three[1] = 1, three[2] = 0;
    }
    if (selector == 2) *static_cast<std::int32_t*>(value) = 7;
    return 0;
  }
  static A_Err registerWithAEGP(void*, const A_char*, AEGP_PluginID* id) {
    *id = 5;
    return 0;
  }
  static PF_Err clearFormats(PF_ProgPtr) { return 0; }
  static PF_Err addFormat(PF_ProgPtr, PF_PixelFormat) { return 0; }
  static PF_Err noCacheOnLoad(PF_ProgPtr, A_long) { return 0; }

  static A_Err acquire(const char* name, std::int32_t, const void** suite) {
    // The tables are static because the caller keeps using the pointers after acquire returns.
    static const PF_HandleSuite1 handles{newHandle, lockHandle, unlockHandle, disposeHandle, handleSize};
    static const PF_AppSuite6 app{isRenderEngine};
    static const AppInfoSuite3 info{getAppInfo};
    static const AEGP_UtilitySuite7 utility{registerWithAEGP};
    static const PF_PixelFormatSuite1 formats{clearFormats, addFormat, nullptr};
    static const PF_CacheOnLoadSuite1 cache{noCacheOnLoad};
    static const PF_ParamUtilsSuite3 paramUtils{updateParamUI};
    // Made a std::string so that the comparisons below look at the text and not at the addresses.
    const std::string n = name;
    *suite = n == kPFHandleSuite           ? static_cast<const void*>(&handles)
             : n == kPFAppSuite            ? static_cast<const void*>(&app)
             : n == kMediaCoreAppInfoSuite ? static_cast<const void*>(&info)
             : n == kAEGPUtilitySuite      ? static_cast<const void*>(&utility)
             : n == kPFPixelFormatSuite    ? static_cast<const void*>(&formats)
             : n == kPFCacheOnLoadSuite    ? static_cast<const void*>(&cache)
             : n == kPFParamUtilsSuite     ? static_cast<const void*>(&paramUtils)
                                           : nullptr;
    // An unknown suite gives a null pointer together with an error.
    return *suite ? 0 : 1;
  }
  static A_Err release(const char*, std::int32_t) { return 0; }
};

const root::video::AERegistration& registration() {
  static const root::video::AERegistration reg{
      "Root Product", "VT_ROOT_TEST_V1", "Vantrel", 0x183801, "https://www.vantrel.example", 160, [] {
        return std::unique_ptr<root::vBase>(new root::testproduct::Product);
      }};
  return reg;
}

class AdobeGlobalSetup : public testing::Test {
 protected:
  void SetUp() override { setenv("VT_FOLDERS_ROOT", folders.path().c_str(), 1); }
  void TearDown() override {
    // Clears an application object that a failed test left installed, so that the next test does
    // not start with it.
    VT_NS::CApplicationGlobalsInternal::app.reset();
    unsetenv("VT_FOLDERS_ROOT");
  }
  testsupport::TempDir folders;
};

// What one global set-up and set-down handed to the uploader and sent.
struct Upload {
  std::vector<std::vector<fs::path>> handed;
  std::vector<std::string> sent;
};

// Global set-up with an application object of the given consent, waiting for
// `expected` sends, then global set-down.
Upload setUpAndDown(A_long applId, A_long appInfo, int consent, std::size_t expected) {
  // The send callback captures these by reference, so they are declared before the application
  // object and must live until set-down has joined the uploader.
  std::mutex sendMutex;
  std::condition_variable sentOne;
  Upload result;
  VT_NS::dc::manager::Settings upload;
  upload.server = "reports.test";
  upload.send = [&](std::string const&, std::string const&, std::string const& body) {
    std::lock_guard lock(sendMutex);
    result.sent.push_back(loggedText(body));
    sentOne.notify_all();
    // Reports success without any network, so the server name above is only a label.
    return VT_NS::io::network::sender::Reply{"taken", VT_NS::io::network::kSendOK};
  };
  auto owned = std::make_unique<RecordingApplication>(upload);
  // Kept because ownership moves to the global below. The pointer serves to check that set-up left
  // this object in place and to read what it was handed; after set-down it dangles.
  RecordingApplication* app = owned.get();
  app->InitAllParams();
  app->LoadPreferences();
  VT_NS::CPreferences prefs = app->GetPreferences();
  EXPECT_NE(prefs.FindValue(VT_NS::MakePrefId("prDc")), nullptr);
  // Consent is the prDc preference. It has to be stored before set-up runs, since set-up decides
  // by it whether to hand over the logs.
  if (auto* v = prefs.FindValue(VT_NS::MakePrefId("prDc"))) v->SetInt(consent);
  app->SetPreferences(prefs);
  VT_NS::CApplicationGlobalsInternal::app = std::move(owned);

  // Set before the command, because the effect asks the host for it during set-up.
  SetupHost::appInfo = appInfo;
  const SPBasicSuite basic{SetupHost::acquire, SetupHost::release};
  PF_InData in{};
  in.appl_id = applId;
  in.pica_basicP = &basic;
  PF_OutData out{};
  EXPECT_EQ(root::video::effectMain(registration(), PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr),
            PF_Err_NONE);
  EXPECT_EQ(VT_NS::CApplicationGlobalsInternal::app.get(), app);
  EXPECT_NE(out.global_data, nullptr);
  {
    // Copied now, as set-down destroys the application object.
    std::lock_guard lock(app->mutex);
    result.handed = app->handed;
  }
  if (expected) {
    // The predicate also covers sends that finished before the wait began. With nothing expected
    // there is no wait: the join in set-down makes sure that a stray send would still be in the
    // result.
    std::unique_lock lock(sendMutex);
    EXPECT_TRUE(sentOne.wait_for(lock, std::chrono::seconds(30), [&] { return result.sent.size() >= expected; }));
  }
  // Set-down disposes of the application object and joins its uploader.
  in.global_data = out.global_data;
  EXPECT_EQ(root::video::effectMain(registration(), PF_Cmd_GLOBAL_SETDOWN, &in, &out, nullptr, nullptr, nullptr),
            PF_Err_NONE);
  EXPECT_EQ(VT_NS::CApplicationGlobalsInternal::app, nullptr);
  std::lock_guard lock(sendMutex);
  return result;
}

// Without consent nothing reaches the uploader; with it the three oldest
// older logs are handed over and sent, in After Effects and in Media Encoder.
TEST_F(AdobeGlobalSetup, OlderLogsGoToTheUploaderOnlyWithConsent) {
  struct Case {
    const char* host;
    A_long applId, appInfo;
  };
  const Case cases[] = {
      {"After Effects", kAppInfoAfterEffects, kAppInfoAfterEffects},
      {"Media Encoder", kAppIdPremiere, kAppInfoMediaEncoder},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // Each host gets a root folder of its own, root0 and root1, so the logs of the first case are
    // not older logs to the second.
    setenv("VT_FOLDERS_ROOT", (folders.path() / fmt::format("root{}", n++)).c_str(), 1);
    // A first run makes the product's log folder; older logs go there.
    EXPECT_TRUE(setUpAndDown(c.applId, c.appInfo, 0, 0).handed.empty());
    const fs::path folder = VT_NS::helper::Logger::location();
    ASSERT_TRUE(fs::is_directory(folder));
    std::vector<fs::path> older;
    for (int i = 0; i < 3; ++i) {
      // The names end in 00, 01 and 02 before the extension, so sorting by name gives the order in
      // which the logs are expected.
      older.push_back(folder / fmt::format("log_2501010000{:02}.yaml", i));
      std::ofstream(older.back()) << "log " << i << "\n";
    }
    // Refusal comes first and works on the same three files, so the run with consent also shows
    // that they were left in place.
    for (int consent : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "prDc " << consent);
      const Upload u = setUpAndDown(c.applId, c.appInfo, consent, consent ? older.size() : 0);
      // With consent exactly one call with all three files is expected; without it no call at all,
      // not even one with an empty list.
      const std::vector<std::vector<fs::path>> handed =
          consent ? std::vector<std::vector<fs::path>>{older} : std::vector<std::vector<fs::path>>{};
      const std::vector<std::string> logs{"log 0\n", "log 1\n", "log 2\n"};
      EXPECT_EQ(u.handed, handed);
      EXPECT_EQ(u.sent, consent ? logs : std::vector<std::string>{});
    }
  }
}

// A handle whose lock gives no memory is given back, and the set-up fails
// as out of memory instead of succeeding without global data.
TEST_F(AdobeGlobalSetup, AGlobalHandleThatCannotBeLockedIsGivenBack) {
  const SPBasicSuite basic{SetupHost::acquire, SetupHost::release};
  PF_InData in{};
  in.appl_id = kAppIdPremiere;
  in.pica_basicP = &basic;
  PF_OutData out{};
  SetupHost::lockFails = true;
  // The counter is shared with the other tests, so only the difference counts.
  const int before = SetupHost::liveHandles;
  const PF_Err err = root::video::effectMain(registration(), PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr);
  // Reset before any check, so that set-down and the tests that follow get a working lock again.
  SetupHost::lockFails = false;
  EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(out.global_data, nullptr);
  EXPECT_EQ(SetupHost::liveHandles, before);
  // in.global_data is still null here: set-down has to succeed even when set-up left nothing
  // behind.
  EXPECT_EQ(root::video::effectMain(registration(), PF_Cmd_GLOBAL_SETDOWN, &in, &out, nullptr, nullptr, nullptr),
            PF_Err_NONE);
}

// The About box with no parameter list, or one without the settings button,
// updates nothing; with the button it updates the button alone.
TEST_F(AdobeGlobalSetup, TheAboutBoxTouchesOnlyAParameterListWithTheSettingsButton) {
  const SPBasicSuite basic{SetupHost::acquire, SetupHost::release};
  PF_ParamDef layer{}, button{};
  PF_ParamDef* list[] = {&layer, &button};
  struct Case {
    A_long count;
    PF_ParamList params;
    std::vector<PF_ParamIndex> updates;
  };
  // In turn: a count of 0, the layer alone, a count without a list, and the full list. Only the
  // last has the button, at index 1 behind the layer.
  const Case cases[] = {{0, list, {}}, {1, list, {}}, {2, nullptr, {}}, {2, list, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Both commands are held to the same result.
    for (PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_DO_DIALOG}) {
      PF_InData in{};
      in.pica_basicP = &basic;
      in.num_params = c.count;
      PF_OutData out{};
      SetupHost::uiUpdates.clear();
      EXPECT_EQ(root::video::effectMain(registration(), cmd, &in, &out, c.params, nullptr, nullptr), PF_Err_NONE);
      EXPECT_EQ(SetupHost::uiUpdates, c.updates);
    }
  }
}

}  // namespace
