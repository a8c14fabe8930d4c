// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/video_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "foundation/file.h"
#include "foundation/strings.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace VT_NS {
// Stands in for the toolkit's dialog base.
class CGenericDialog {
 public:
  // Virtual because the tests' deleter destroys dialogs through a pointer to this class, which
  // also has to be a complete type for the tests to create one.
  virtual ~CGenericDialog() = default;
};
}  // namespace VT_NS

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using VT_NS::CApplicationGlobalsInternal;
using VT_NS::CDialogPresenter;
using VT_NS::CGenericDialog;
using VT_NS::CPreferences;
using VT_NS::CValue;
using VT_NS::CVideoApplication;
using VT_NS::DialogInfo;
using VT_NS::MakePrefId;

// Relative to the folder root that each test sets.
const fs::path kSettings = "home/.local/share/Vantrel/Quillmere/3.0/Settings";

// Scripted dialogs: records what was shown and answers the consent question.
class FakeDialogs : public CDialogPresenter {
 public:
  // Together with askAfter the default answer is "No" with the box left ticked, which leaves the
  // question due again after the next About box.
  bool yes = false;
  int askAfter = 1;  // the check box when the user closes the question
  // Called from inside DoModal, so a test can look at the application, or call back into it, while
  // the box is up.
  std::function<void()> whileAboutOpen;

  int aboutBoxes = 0;
  int questions = 0;
  // Starts outside the range of the preference, so a question that was never shown cannot pass for
  // one shown with 0 or 1.
  int askShown = -99;
  std::vector<std::wstring> titles;
  // Filled by DoModal, AskDataSharing being the second source, in order of the calls: for one
  // About box the box's parent comes first, then the question's.
  std::vector<CGenericDialog*> parents;

  std::shared_ptr<CGenericDialog> CreateAboutDialog(VT_NS::CApplication*, AboutKind kind) override {
    ++aboutBoxes;
    kinds.push_back(kind);
    return std::make_shared<CGenericDialog>();
  }
  bool DoModal(CGenericDialog& dialog, CGenericDialog* parent, std::wstring const& title, bool) override {
    titles.push_back(title);
    parents.push_back(parent);
    if (whileAboutOpen) whileAboutOpen();
    return true;
  }
  bool AskDataSharing(VT_NS::CApplication*, CGenericDialog* parent, int& ask) override {
    ++questions;
    // The argument goes both ways: it arrives as the box's starting state, noted here, and leaves
    // as the user's choice.
    askShown = ask;
    parents.push_back(parent);
    ask = askAfter;
    return yes;
  }
  void ShowPreferences(VT_NS::CApplication*, CGenericDialog* parent) override { titles.push_back(L"Preferences"); }
  std::vector<AboutKind> kinds;
};

// The array type takes exactly four characters and the closing zero. An identifier missing from
// the table gives kNoValue instead of a null access.
int32_t prefInt(CPreferences const& p, const char (&code)[5]) {
  CValue const* v = p.FindValue(MakePrefId(code));
  return v ? v->GetInt() : VT_NS::kNoValue;
}

// Changes a copy and hands the whole record back. This is in memory only, and the code must be in
// the table, as the lookup is not checked.
void setPref(VT_NS::CApplication& app, const char (&code)[5], int32_t value) {
  CPreferences p = app.GetPreferences();
  p.FindValue(MakePrefId(code))->SetInt(value);
  app.SetPreferences(p);
}

std::vector<int32_t> ints(CPreferences const& p) {
  std::vector<int32_t> out;
  for (CValue const& v : p) out.push_back(v.GetInt());
  return out;
}

// InitAllParams builds the preference table; without it there is no value to find, load or save.
std::unique_ptr<CVideoApplication> makeApp(VT_NS::dc::manager::Settings upload = {}) {
  auto app = std::make_unique<CVideoApplication>(std::move(upload));
  app->InitAllParams();
  return app;
}

// Each test has its own folder root, so a Preferences.xml exists only if that test wrote or saved
// one. Most tests build an application with makeApp, change its record with setPref or through the
// file, and compare it with a second object that loads the same file.
class VideoApplication : public testing::Test {
 protected:
  void SetUp() override { vtplatform::folders::SetRoot(root.path()); }
  void TearDown() override {
    // The static switches read this process-wide object, so it must not carry over into the next
    // test.
    CApplicationGlobalsInternal::app.reset();
    vtplatform::folders::ClearRoot();
  }
  fs::path file() const { return root.path() / kSettings / "Preferences.xml"; }
  void writeFile(std::string const& bytes) const { root.write((kSettings / "Preferences.xml").string(), bytes); }

  testsupport::TempDir root;
};

// ---- the preference table ----

TEST_F(VideoApplication, FreshTableWritesTheGoldenFile) {
  auto app = makeApp();
  ASSERT_TRUE(app->SavePreferences());
  const std::string golden = VT_NS::util::file::ReadText(fs::path(VT_APP_TEST_DATA) / "Preferences.golden.xml", 0);
  // ReadText gives an empty string for a file without content, so two empty results would
  // otherwise count as a match.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(VT_NS::util::file::ReadText(file(), 0), golden);
}

TEST_F(VideoApplication, TableRowsAndTheirLimits) {
  // The rows stand in table order, which the test checks by index. After the names come the
  // lowest, highest and default value, then the format.
  struct Row {
    const char code[5];
    const wchar_t* name;
    const wchar_t* text;
    int32_t min, max, def;
    int format;
  } const rows[] = {
      {"prWw", L"Window Width", L"Window Width", 1366, 10000, 1366, 0},
      {"prWh", L"Window Height", L"Window Height", 752, 10000, 752, 0},
      {"prWx", L"Window Pos X", L"Window Pos X", -10000, 10000, -1, 0},
      {"prWy", L"Window Pos Y", L"Window Pos Y", -10000, 10000, -1, 0},
      {"prWz", L"Window Maximized", L"Window Maximized", 0, 1, 0, 0},
      {"prCg", L"Collapsed Groups", L"Collapsed Groups", 0, 2147483647, 0, 0},
      {"prTm", L"Color Theme", L"Color Theme", 0, 1, 0, 4},
      {"prBl", L"Brightness", L"Brightness", 0, 100, 80, 0},
      {"prPb", L"Background Color", L"Main Preview Background Color", 0, 100, 50, 1},
      {"prTb", L"Thumbnail", L"Thumbnail Background Color", 0, 100, 20, 1},
      {"prMm", L"Match Background with Mask Color", L"Match Background with Mask Color", 0, 1, 1, 0},
      {"prXX", L"Open preview at 100%", L"Open preview at 100%", 0, 1, 0, 0},
      {"prAP", L"Use Image Color Profile", L"Use Image Color Profile", 0, 1, 1, 0},
      {"prTc", L"Thread Count", L"Thread Count", 0, 8, 0, 4},
      {"prPm", L"Preview Mode", L"Preview Mode", 0, 1, 1, 0},
      {"prPs", L"Preview Split View", L"Preview Split View", 0, 2, 0, 0},
      {"prMe", L"Auto Expand Preview", L"Auto Expand Mask Preview", 0, 1, 1, 0},
      {"prDc", L"Data Collection Accepted", L"Data Collection Accepted", -1, 1, -1, 0},
      {"prDa", L"Ask about Data Collection", L"Ask about Data Collection", -1, 1, 1, 0},
      {"prGp", L"Use GPU", L"Use GPU", -1, 1, 1, 0},
      {"prTf", L"Turn off preview", L"Turn off preview", -1, 1, -1, 0},
      {"prMc", L"Enable Cache", L"Enable Cache", -1, 1, 1, 0},
      {"prLn", L"Language", L"Language", 0, 3, 0, 4},
  };
  auto app = makeApp();
  CPreferences const prefs = app->GetPreferences();
  ASSERT_EQ(prefs.size(), std::size(rows));

  // Every value one step beyond each limit, in a file.
  auto file = [&](bool high) {
    std::string doc = "<rdf:RDF><rdf:Document>";
    for (Row const& r : rows) {
      const std::string id = std::to_string(MakePrefId(r.code));
      // One step beyond the limit: for 'prTc', with its range of 0 to 8, the files hold 9 and -1,
      // which must load as 8 and 0. 'prCg' already ends at the largest 32-bit number, so its high
      // file holds the limit itself.
      const long long v = high ? (r.max < 2147483647 ? r.max + 1LL : r.max) : r.min - 1LL;
      doc += "<qfs:VM_" + id + "><rdf:Seq><rdf:_1>-1," + std::to_string(v) + "</rdf:_1></rdf:Seq></qfs:VM_" + id + ">";
    }
    return doc + "</rdf:Document></rdf:RDF>";
  };
  // Both files have the same path. That works because each object keeps the values it loaded after
  // the file is replaced.
  writeFile(file(true));
  auto high = makeApp();
  ASSERT_TRUE(high->LoadPreferences());
  writeFile(file(false));
  auto low = makeApp();
  ASSERT_TRUE(low->LoadPreferences());

  for (size_t i = 0; i < std::size(rows); ++i) {
    Row const& r = rows[i];
    SCOPED_TRACE(r.code);
    CValue const& v = prefs[i];
    EXPECT_EQ(v.GetId(), MakePrefId(r.code)) << "table order";
    EXPECT_EQ(v.GetName(), r.name);
    EXPECT_EQ(v.GetText(), r.text);
    EXPECT_EQ(v.GetDescription(), r.text);
    EXPECT_EQ(v.GetInt(), r.def);
    EXPECT_EQ(v.GetFormat(), r.format);
    EXPECT_EQ(prefInt(high->GetPreferences(), r.code), r.max);
    EXPECT_EQ(prefInt(low->GetPreferences(), r.code), r.min);
  }
  using Entries = std::vector<std::wstring>;
  EXPECT_EQ(prefs.FindValue(MakePrefId("prTm"))->GetEnumEntries(), (Entries{L"Black", L"Silver"}));
  // "Auto" stands for 0 and the numbers follow in order, so the nine entries match the range 0 to
  // 8.
  EXPECT_EQ(prefs.FindValue(MakePrefId("prTc"))->GetEnumEntries(),
            (Entries{L"Auto", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8"}));
  // No names are in the table for the languages, though the range is 0 to 3.
  EXPECT_TRUE(prefs.FindValue(MakePrefId("prLn"))->GetEnumEntries().empty());
}

// One element with line breaks between the tags, unlike the compact files of the limits test; both
// layouts have to load.
std::string element(const char (&code)[5], const std::string& item) {
  const std::string id = std::to_string(MakePrefId(code));
  return "<qfs:VM_" + id + ">\r\n<rdf:Seq>\r\n<rdf:_1>" + item + "</rdf:_1>\r\n</rdf:Seq>\r\n</qfs:VM_" + id + ">\r\n";
}

TEST_F(VideoApplication, LoadsEditedAndForeignFilesAndLosesNothingOnSave) {
  const std::string head =
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
      "<rdf:Document rdf:about=\"\" xmlns:qfs=\"http://ns.vantrel.com/BV/2.0/prefs/\">\r\n";
  const std::string tail = "</rdf:Document></rdf:RDF>";
  // Loading reports false for no file and for an empty one. Foreign and binary content counts as
  // loaded but changes nothing. The older V_ element holds a bare value, with nothing before it,
  // and still sets 'prPm' to 0. The binary row gives its length because the text contains a zero
  // byte.
  struct Row {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    bool loaded;
    // Only differences from the defaults are listed. In the out-of-range row a width of 800 is
    // raised to 1366 and -5 to -1, both already the defaults, so just 'prTc' (12 to 8) and 'prBl'
    // (150 to 100) appear.
    std::map<std::string, int32_t> changed;  // from the table defaults
  } const rows[] = {
      {"no file", std::nullopt, false, {}},
      {"empty file", "", false, {}},
      {"out of range",
       head + element("prTc", "-1,12") + element("prWw", "-1,800") + element("prDc", "-1,-5") +
           element("prBl", "-1,150") + tail,
       true,
       {{"prTc", 8}, {"prBl", 100}}},
      {"edited, prGp missing",
       head + element("prBl", "-1,-3") + element("prMc", "-1,0") + element("prDa", "-1,0") + element("prDc", "-1,1") +
           tail,
       true,
       {{"prBl", 0}, {"prMc", 0}, {"prDa", 0}, {"prDc", 1}}},
      {"unknown ids and an old form",
       head + element("prTm", "-1,1") +
           "<qfs:VM_42>\r\n<rdf:Seq>"
           "<rdf:_1>-1,9</rdf:_1></rdf:Seq></qfs:VM_42>\r\n<qfs:V_1886539885>0</qfs:V_1886539885>" +
           tail,
       true,
       {{"prTm", 1}, {"prPm", 0}}},
      {"foreign", "{\"prBl\": 10, \"prGp\": 0}", true, {}},
      {"binary", std::string("\xFF\xFE\0\x01<qfs:VM_", 13), true, {}},
  };
  auto defaults = makeApp()->GetPreferences();
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    // Every row ends with a save, so the file has to go or a row would start from the one before.
    fs::remove(file());
    if (r.bytes) writeFile(*r.bytes);
    auto app = makeApp();
    EXPECT_EQ(app->LoadPreferences(), r.loaded);
    CPreferences expected = defaults;
    for (auto const& [code, v] : r.changed) {
      // MakePrefId takes an array of five characters, so the map's string key is copied into one
      // with its closing zero.
      char c[5] = {code[0], code[1], code[2], code[3], 0};
      expected.FindValue(MakePrefId(c))->SetInt(v);
    }
    CPreferences const got = app->GetPreferences();
    EXPECT_EQ(ints(got), ints(expected));

    ASSERT_TRUE(app->SavePreferences());
    const std::string saved = VT_NS::util::file::ReadText(file(), 0);
    EXPECT_EQ(saved.find("VM_42>"), std::string::npos) << "unknown ids are dropped";
    // A second object reads back what was saved, so a value lost or altered by the save shows up
    // here.
    auto again = makeApp();
    ASSERT_TRUE(again->LoadPreferences());
    EXPECT_EQ(ints(again->GetPreferences()), ints(got));
    EXPECT_EQ(again->GetPreferences().GetPresetLocation(), got.GetPresetLocation());
  }
}

TEST_F(VideoApplication, TwoObjectsOverOneFolderSeeEachOthersSaves) {
  auto a = makeApp(), b = makeApp();
  a->LoadPreferences();
  b->LoadPreferences();
  setPref(*a, "prBl", 33);
  ASSERT_TRUE(a->SavePreferences());
  ASSERT_TRUE(b->LoadPreferences());
  EXPECT_EQ(prefInt(b->GetPreferences(), "prBl"), 33);

  // A save writes b's whole record. It has loaded a's 33 by now, so saving 'prGp' does not put
  // back the old brightness.
  setPref(*b, "prGp", 0);
  ASSERT_TRUE(b->SavePreferences());
  EXPECT_EQ(prefInt(a->GetPreferences(), "prGp"), 1) << "nothing watches the file";
  ASSERT_TRUE(a->LoadPreferences());
  EXPECT_EQ(prefInt(a->GetPreferences(), "prGp"), 0);
  EXPECT_EQ(prefInt(a->GetPreferences(), "prBl"), 33);
}

// ---- the switches ----

TEST_F(VideoApplication, SwitchesAnswerTrueOnlyForOne) {
  struct Switch {
    const char code[5];
    // The switches take no object; they look up the process-wide one at each call, and must answer
    // false when it or its table is missing.
    bool (*read)();
  } const switches[] = {{"prMc", CVideoApplication::EnableCache},
                        {"prTf", CVideoApplication::TurnOffPreview},
                        {"prDc", CVideoApplication::EnableDC},
                        {"prGp", CVideoApplication::UseGPU}};
  for (Switch const& s : switches) {
    SCOPED_TRACE(s.code);
    CApplicationGlobalsInternal::app.reset();
    EXPECT_FALSE(s.read()) << "no application object";
    CApplicationGlobalsInternal::app = std::make_unique<CVideoApplication>();
    EXPECT_FALSE(s.read()) << "no preference table";
    CApplicationGlobalsInternal::app->InitAllParams();
    // Covers the "not decided" value -1 as well, which as a plain truth test would count as on.
    for (int32_t v : {-1, 0, 1}) {
      setPref(*CApplicationGlobalsInternal::app, s.code, v);
      EXPECT_EQ(s.read(), v == 1) << v;
    }
  }
}

// Six threads read while this one stores, saves and loads. The two values always change together,
// so a copy in which they differ was taken in the middle of a write.
TEST_F(VideoApplication, SwitchesReadWhileTheRecordIsWrittenAndSaved) {
  CApplicationGlobalsInternal::app = makeApp();
  auto& app = *CApplicationGlobalsInternal::app;
  app.LoadPreferences();
  // The defaults are 1 and -1. They have to be equal before the first reader starts, or its first
  // copy would count as torn.
  setPref(app, "prTf", 1);  // now equal to 'prMc'
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        // The answers are not used; the calls are there to run against the writes.
        CVideoApplication::EnableCache();
        CVideoApplication::TurnOffPreview();
        CVideoApplication::EnableDC();
        // The writer always stores 'prMc' and 'prTf' together.
        CPreferences copy = app.GetPreferences();
        // Both values come from the same copy. Two separate reads could fall on either side of a
        // write and differ rightly.
        if (prefInt(copy, "prMc") != prefInt(copy, "prTf")) ++torn;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    CPreferences p = app.GetPreferences();
    p.FindValue(MakePrefId("prMc"))->SetInt(i % 2);
    p.FindValue(MakePrefId("prTf"))->SetInt(i % 2);
    app.SetPreferences(p);
    // Every 50th round, six times in all, also saves and loads. The file holds the pair just
    // stored, so loading it keeps the two equal.
    if (i % 50 == 0) {
      app.SavePreferences();
      app.LoadPreferences();
    }
  }
  done = true;
  // The readers hold a reference to the application, so they must end before TearDown destroys it.
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  // The last round has i = 299, and 299 % 2 is 1.
  EXPECT_TRUE(CVideoApplication::EnableCache()) << "the last write stored 1";
}

// ---- the data-sharing question after the About box ----

TEST_F(VideoApplication, ConsentAfterTheAboutBox) {
  // The two halves of an answer are stored apart: yes or no goes to 'prDc', the tick to 'prDa'.
  // "No" with the box cleared gives 0 and 0, "Yes" with it ticked gives 1 and 1.
  enum Answer { YesTicked, YesCleared, NoTicked, NoCleared };
  struct Row {
    int da, dc;
    Answer answer;
    bool asked;
    int newDa, newDc;
  } const rows[] = {
      // Asked: 'prDa' 1 and 'prDc' not 1.
      {1, -1, YesTicked, true, 1, 1},
      {1, -1, YesCleared, true, 0, 1},
      {1, -1, NoTicked, true, 1, 0},
      {1, -1, NoCleared, true, 0, 0},
      {1, 0, YesTicked, true, 1, 1},
      {1, 0, YesCleared, true, 0, 1},
      {1, 0, NoTicked, true, 1, 0},
      {1, 0, NoCleared, true, 0, 0},
      // Not asked, whatever the user would answer.
      {1, 1, NoCleared, false, 1, 1},
      {0, -1, YesTicked, false, 0, -1},
      {0, 0, YesTicked, false, 0, 0},
      {0, 1, NoCleared, false, 0, 1},
      {-1, -1, YesTicked, false, -1, -1},
      {-1, 0, YesTicked, false, -1, 0},
      {-1, 1, NoCleared, false, -1, 1},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(testing::Message() << "prDa " << r.da << ", prDc " << r.dc << ", answer " << r.answer);
    fs::remove(file());
    auto app = makeApp();
    auto dialogs = std::make_shared<FakeDialogs>();
    dialogs->yes = r.answer == YesTicked || r.answer == YesCleared;
    dialogs->askAfter = r.answer == YesTicked || r.answer == NoTicked ? 1 : 0;
    app->SetDialogPresenter(dialogs);
    // Set in memory only, so a file found later can only come from ShowAbout.
    setPref(*app, "prDa", r.da);
    setPref(*app, "prDc", r.dc);

    EXPECT_TRUE(app->ShowAbout(DialogInfo{}));
    EXPECT_EQ(dialogs->aboutBoxes, 1);
    EXPECT_EQ(dialogs->titles, std::vector<std::wstring>{L"About Mosswick"});
    EXPECT_EQ(dialogs->questions, r.asked ? 1 : 0);
    if (r.asked) {
      EXPECT_EQ(dialogs->askShown, 1) << "the check box starts ticked";
    }
    EXPECT_EQ(prefInt(app->GetPreferences(), "prDa"), r.newDa);
    EXPECT_EQ(prefInt(app->GetPreferences(), "prDc"), r.newDc);
    EXPECT_EQ(fs::exists(file()), r.asked) << "saved only after a question";
    if (r.asked) {
      // A fresh object shows that the answer reached the file and not just the running
      // application.
      auto reread = makeApp();
      ASSERT_TRUE(reread->LoadPreferences());
      EXPECT_EQ(prefInt(reread->GetPreferences(), "prDa"), r.newDa);
      EXPECT_EQ(prefInt(reread->GetPreferences(), "prDc"), r.newDc);
    }
    // The box is gone by now, so the application must not keep pointing at it.
    EXPECT_EQ(app->GetMainWindow(), nullptr);
    EXPECT_FALSE(app->IsAboutOpen());
  }
}

TEST_F(VideoApplication, AboutBoxRunsOnceAndIsTheParentOfTheQuestion) {
  auto app = makeApp();
  auto dialogs = std::make_shared<FakeDialogs>();
  app->SetDialogPresenter(dialogs);
  CGenericDialog* box = nullptr;
  // Runs while the box is open. The nested ShowAbout reports success but creates no second box, as
  // the count below shows.
  dialogs->whileAboutOpen = [&] {
    box = app->GetMainWindow();
    EXPECT_TRUE(app->IsAboutOpen());
    EXPECT_TRUE(app->ShowAbout(DialogInfo{})) << "a second request while open";
  };
  app->ShowAbout(DialogInfo{});
  EXPECT_EQ(dialogs->aboutBoxes, 1);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(dialogs->kinds, std::vector{CDialogPresenter::AboutKind::VideoMain});
  ASSERT_EQ(dialogs->parents.size(), 2u);
  // The window the application reported while the box was open is the parent given to the box
  // itself and then to the question.
  EXPECT_EQ(dialogs->parents[0], box);
  EXPECT_EQ(dialogs->parents[1], box) << "the question sits on the About box";

  // "No" with the box ticked: the question comes back after the next box.
  app->ShowAbout(DialogInfo{});
  // That answer left 'prDa' at 1 and 'prDc' at 0, which still meets the condition for asking.
  EXPECT_EQ(dialogs->questions, 2);
}

// ---- the usage-report upload ----

TEST_F(VideoApplication, UploadStartsOnlyWithConsent) {
  const fs::path log = root.write("logs/log_1.yaml", "- started\n");
  // An upload needs both a stored consent of 1 and a server name; three of the rows lack one of
  // the two.
  struct Row {
    int dc;
    std::string server;
    bool started;
  } const rows[] = {{-1, "reports.test", false}, {0, "reports.test", false}, {1, "", false}, {1, "reports.test", true}};
  for (Row const& r : rows) {
    SCOPED_TRACE(testing::Message() << "prDc " << r.dc << ", server '" << r.server << "'");
    // Declared ahead of the application: the sender uses these by reference from the upload's
    // thread, so they must still exist when the application is destroyed.
    std::mutex mutex;
    std::condition_variable sent;
    std::vector<std::string> hosts;
    VT_NS::dc::manager::Settings upload;
    upload.server = r.server;
    upload.send = [&](std::string const& host, std::string const&, std::string const&) {
      std::lock_guard lock(mutex);
      hosts.push_back(host);
      sent.notify_all();
      // A failed reply made up on the spot, so nothing goes over the network and the log has to
      // stay.
      return VT_NS::io::network::sender::Reply{"", VT_NS::io::network::kSendFailed};
    };
    auto app = makeApp(upload);
    setPref(*app, "prDc", r.dc);
    EXPECT_EQ(app->InitDC2({log}, "VMW"), r.started);
    if (r.started) {
      std::unique_lock lock(mutex);
      // Waits for the exchange before stopping, since a stop that came first could end the upload
      // without any send.
      EXPECT_TRUE(sent.wait_for(lock, 60s, [&] { return !hosts.empty(); }));
    }
    // Stopping reports whether there was an upload to stop, so it mirrors the result of InitDC2.
    EXPECT_EQ(app->StopDC2(), r.started);
    std::lock_guard lock(mutex);
    EXPECT_EQ(hosts, r.started ? std::vector<std::string>{r.server} : std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(log)) << "a failed exchange keeps the log";
  }
}

// ---- identity and process-wide state ----

TEST_F(VideoApplication, IdentityAndHostNames) {
  EXPECT_EQ(CVideoApplication::GetBuildNumberA(), "3071.V153");
  EXPECT_EQ(CVideoApplication::GetBuildNumberW(), L"3071.V153");
  EXPECT_EQ(CVideoApplication::GetProductNameW(), L"Mosswick Video Plugin");
  // The numeric part of the build text, without what follows the dot.
  EXPECT_EQ(CVideoApplication().GetProductBuildNumber(), 3071);
  EXPECT_EQ(CVideoApplication::DefaultUploadSettings().startDelay, 0ms) << "OpenFX starts at once";

  // Indexes 0 to 3 have a name; one past either end gives an empty name, not an access outside the
  // table.
  const std::pair<int, const char*> hosts[] = {{0, "AEX"}, {1, "PPR"}, {2, "FPX"}, {3, "DVC"}, {4, ""}, {-1, ""}};
  for (auto const& [index, name] : hosts) {
    SCOPED_TRACE(index);
    CVideoApplication::_host.exchange(index);
    EXPECT_EQ(CVideoApplication::GetHostName(), name);
    EXPECT_EQ(CVideoApplication::GetHostNameW(), std::wstring(name, name + strlen(name)));
  }
  // The host index belongs to the process, so it is put back for the tests that follow.
  CVideoApplication::_host.exchange(0);

  CVideoApplication::SetSilentMode(true);
  EXPECT_TRUE(CVideoApplication::IsSilentMode());
  CVideoApplication::SetSilentMode(false);
  EXPECT_FALSE(CVideoApplication::IsSilentMode());
}

TEST_F(VideoApplication, HostRecordAndOwnedObjects) {
  // Static so that the lambda below can count without capturing anything. It is zeroed by hand
  // because a static keeps its value if the test is run again.
  static int deleted = 0;
  deleted = 0;
  VT_NS::SetDialogDeleter([](CGenericDialog* d) {
    ++deleted;
    delete d;
  });
  {
    CVideoApplication app;
    VT_NS::CHostInfo host;
    host.name = L"DaVinci Resolve";
    host.code = "DVC";
    host.version = {19, 1, 0, 0};
    app.SetHostInfo(host);
    EXPECT_EQ(app.GetHostInfo().name, L"DaVinci Resolve");
    EXPECT_EQ(app.GetHostInfo().code, "DVC");
    // Ownership passes to the application, which must give the window to the installed deleter
    // when it is destroyed.
    app.SetMainWindow(new CGenericDialog);
    EXPECT_EQ(app.GetPreferencesPtr()->GetApplication(), &app);
  }
  EXPECT_EQ(deleted, 1) << "the main window goes with the object";
  // The deleter is process-wide as well, so it is removed once the application is gone.
  VT_NS::SetDialogDeleter(nullptr);
}

TEST_F(VideoApplication, PresetsAndHistoryReachTheApplication) {
  auto app = makeApp();
  CValue v(7, L"A", L"A", L"A", 0, 100, 10, 1, 100, VT_NS::ValueFormatNumber, 0, -1, -1, L"", false);
  app->AddFilterParam(v);
  EXPECT_EQ(app->GetFilterValueCopy(7).GetInt(), 10);

  // The history restores into the application's session.
  VT_NS::CHistory* history = app->GetSession()->GetHistory();
  history->GetInitialSnapshot().push_back(VT_NS::CValueData(10, 7));
  VT_NS::CHistoryEntry entry;
  entry.m_snapshot.push_back(VT_NS::CValueData(55, 7));
  history->AddToHistory(&entry);
  // Moves the live value away from 10, so that the restore from the initial snapshot can be seen.
  app->GetSession()->GetCurrent()->FindValue(7)->SetInt(55);
  ASSERT_TRUE(history->DoHistory(-1));
  EXPECT_EQ(app->GetFilterValueCopy(7).GetInt(), 10);

  // Presets: consecutive members of a group at the end all go, files too.
  const char* groups[] = {"keep", "drop", "keep", "drop", "drop", "drop"};
  // The presets get identifiers 100 to 105, and "drop" covers 101, 103, 104 and 105. The run of
  // three at the end catches a loop that skips the element after an erased one or steps past the
  // end.
  for (int i = 0; i < 6; ++i) {
    VT_NS::CPreset p;
    p.SetId(100 + i);
    p.SetGroupName(groups[i][0] == 'k' ? L"keep" : L"drop");
    const fs::path f = root.write("presets/" + std::to_string(i) + ".qfs", "x");
    p.SetFileName(VT_NS::util::STR2WSTR(f.string()));
    p.push_back(VT_NS::CValueData(70 + i, 7));
    app->GetPresets()->push_back(p);
  }
  app->GetSession()->SetApplication(app.get());
  ASSERT_TRUE(app->GetSession()->SelectPreset(102));
  // Preset 102 has i = 2 and so stores 70 + 2 for value 7.
  EXPECT_EQ(app->GetFilterValueCopy(7).GetInt(), 72);

  EXPECT_TRUE(app->DeletePresets(L"drop"));
  std::vector<long long> left;
  for (auto const& p : *app->GetPresets()) left.push_back(p.GetId());
  EXPECT_EQ(left, (std::vector<long long>{100, 102}));
  // Deleting a preset removes its file too, while the files of the "keep" group stay.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(fs::exists(root / ("presets/" + std::to_string(i) + ".qfs")), groups[i][0] == 'k') << i;
  // The group is empty now, and removing nothing reports false, just as an unknown identifier
  // does.
  EXPECT_FALSE(app->DeletePresets(L"drop"));
  EXPECT_FALSE(app->DeletePreset(999));
  EXPECT_TRUE(app->DeletePreset(100));
  EXPECT_EQ(app->FindPreset(100), nullptr);
}

TEST(ValueIdentifiers, UniqueAcrossThreads) {
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<long long>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&got, t] {
      // Each thread appends only to its own vector, and the outer one was sized before the threads
      // began, so no lock is needed here.
      for (int i = 0; i < kEach; ++i) got[t].push_back(VT_NS::CValueListGlobalsInternal::GenerateUniqueId());
    });
  for (auto& t : threads) t.join();
  std::set<long long> all;
  for (auto const& g : got) all.insert(g.begin(), g.end());
  // A repeated identifier would collapse in the set and leave fewer than 8 x 2000 = 16000.
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
}

}  // namespace
