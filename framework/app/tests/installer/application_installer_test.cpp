// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include "app/application.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

// Stands in for the toolkit's dialog base.
class CGenericDialog {
 public:
  virtual ~CGenericDialog() = default;
};

namespace {

namespace fs = std::filesystem;

// The identifiers are four characters packed into an integer, the first one highest: 'prDc' is
// 0x70724463, which is 1886536803.
constexpr long long kDc = 1886536803, kBl = 1886536300;

// Records the flag of each ShowAbout call, so a test can see how often and with what argument
// About() reached it.
class App : public CApplication {
 public:
  void ShowAbout(bool main) override { abouts.push_back(main); }
  void ShowPreferences() override {}
  std::vector<bool> abouts;
};

CValue row(long long id, int32_t min, int32_t max, int32_t def) {
  return CValue(id, L"N", L"T", L"D", min, max, def, 1, 100, ValueFormatNumber, 0, -1, -1, L"", false);
}

class InstallerApplication : public testing::Test {
 protected:
  // Folder lookups go to a temporary directory, which keeps the tests away from the user's real
  // preferences.
  void SetUp() override { vtplatform::folders::SetRoot(root.path()); }
  void TearDown() override { vtplatform::folders::ClearRoot(); }
  testsupport::TempDir root;
};

TEST_F(InstallerApplication, IdentityAndConsent) {
  App app;
  EXPECT_EQ(app.GetBuildNumberA(), "1001.a132");
  EXPECT_EQ(app.GetBuildNumberW(), L"1001.a132");
  EXPECT_EQ(app.GetProductNameW(), L"11111111111");
  EXPECT_EQ(app.GetPreferences()->GetApplication(), &app);

  EXPECT_FALSE(app.EnableDC()) << "no 'prDc' value";
  CValue dc = row(kDc, -1, 1, -1);
  app.AddPrefParam(dc);
  for (int32_t v : {-1, 0, 1}) {
    SCOPED_TRACE(v);
    // Changes the value inside the record; dc was just the source for adding it.
    app.GetPreferences()->FindValue(kDc)->SetInt(v);
    EXPECT_EQ(app.EnableDC(), v == 1);
  }
}

TEST_F(InstallerApplication, PreferencesRoundTripThroughTheInstallerFolder) {
  const fs::path settings = root.path() / "home/.local/share/Vantrel/aa/bb/Settings";
  App a;
  CValue bl = row(kBl, 0, 100, 80);
  a.AddPrefParam(bl);
  fs::path path = "unchanged?";
  a.GetPreferencesPath(path);
  EXPECT_EQ(path, settings);

  EXPECT_FALSE(a.LoadPreferences()) << "no file yet";
  a.GetPreferences()->FindValue(kBl)->SetInt(42);
  ASSERT_TRUE(a.SavePreferences());
  EXPECT_TRUE(fs::exists(settings / "Preferences.xml"));

  App b;
  b.AddPrefParam(bl);
  // b starts from the default 80, so the 42 expected next can come only from the file that a
  // saved.
  b.About();
  EXPECT_EQ(b.GetPreferences()->FindValue(kBl)->GetInt(), 42) << "About loads first";
  EXPECT_EQ(b.abouts, std::vector<bool>{true});

  // Copies replace values and location; the record itself keeps its values.
  CPreferences copy = *a.GetPreferences();
  copy.FindValue(kBl)->SetInt(7);
  copy.SetApplication(&b);
  b.SetPreferences(copy);
  EXPECT_EQ(b.GetPreferences()->FindValue(kBl)->GetInt(), 7);
  EXPECT_EQ(b.GetPreferences()->GetApplication(), &b);
  // Passing the record to itself must not lose its values.
  b.SetPreferences(*b.GetPreferences());
  EXPECT_EQ(b.GetPreferences()->FindValue(kBl)->GetInt(), 7);
}

TEST_F(InstallerApplication, MainWindowGoesWithTheObject) {
  // Static, so the lambda can count without a capture.
  static int deleted = 0;
  // The static outlives the test, so a repeated run has to start from 0 again.
  deleted = 0;
  SetDialogDeleter([](CGenericDialog* d) {
    ++deleted;
    delete d;
  });
  { App app; }
  EXPECT_EQ(deleted, 0);
  {
    App app;
    // The application takes ownership: leaving the scope must run the deleter once.
    app.SetMainWindow(new CGenericDialog);
  }
  EXPECT_EQ(deleted, 1);
  // The deleter is shared beyond this test, so it is taken out again.
  SetDialogDeleter(nullptr);
}

}  // namespace
