// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/preferences.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "foundation/file.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using VT_NS::CPreferences;
using VT_NS::CPreferencesFile;
using VT_NS::CValue;
using VT_NS::MakePrefId;

// Each constant is a four-character identifier read as one number, the first character highest:
// 'prGp' is 0x70724770, or 1886537584.
constexpr long long kWw = 1886541687, kBl = 1886536300, kGp = 1886537584, kDc = 1886536803;

CValue row(long long id, int32_t min, int32_t max, int32_t def) {
  return CValue(id, L"N", L"T", L"D", min, max, def, 1, 100, VT_NS::ValueFormatNumber, 0, -1, -1,
                L"", false);
}

// A few rows shaped like the plug-ins' preference table.
CPreferences table() {
  CPreferences p;
  p.push_back(row(kWw, 1366, 10000, 1366));
  p.push_back(row(kBl, 0, 100, 80));
  p.push_back(row(kGp, -1, 1, 1));
  p.push_back(row(kDc, -1, 1, -1));
  return p;
}

// Lists the integers in table order, so in the expectations below position 0 is the width, 1 the
// brightness, 2 the GPU switch and 3 the consent.
std::vector<int32_t> ints(CPreferences const& p) {
  std::vector<int32_t> out;
  for (auto const& v : p) out.push_back(v.GetInt());
  return out;
}

const std::string kHead =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
    "<rdf:Document rdf:about=\"\" xmlns:qfs=\"http://ns.vantrel.com/BV/2.0/prefs/\">\r\n";

// Builds the expected text of one value. The main number stands under key -1, so 80 appears as
// "-1,80".
std::string item(long long id, int v) {
  const std::string n = std::to_string(id);
  return "<qfs:VM_" + n + ">\r\n<rdf:Seq>\r\n<rdf:_1>-1," + std::to_string(v) +
         "</rdf:_1>\r\n</rdf:Seq>\r\n</qfs:VM_" + n + ">\r\n";
}

class PreferencesFile : public testing::Test {
protected:
  void SetUp() override { vtplatform::folders::SetRoot(root.path()); }
  void TearDown() override { vtplatform::folders::ClearRoot(); }

  // Spelled out by hand instead of asked from the code under test, so a change of the folder
  // layout fails the tests.
  fs::path settings() const {
    return root.path() / "home/.local/share/Vantrel/Quillmere/3.0/Settings";
  }
  fs::path file() const { return settings() / "Preferences.xml"; }
  // Widens byte by byte, which is correct only while the temporary path is plain ASCII.
  std::wstring folderText() const {
    const std::string s = settings().string();
    return std::wstring(s.begin(), s.end());
  }

  testsupport::TempDir root;
};

TEST_F(PreferencesFile, SavesTheDocument) {
  CPreferences p = table();
  p.Default();
  EXPECT_EQ(CPreferencesFile().GetPreferencesPath(), settings());
  ASSERT_TRUE(CPreferencesFile().Save(&p));
  // Compares the whole document, so the order of the values, the line ends and the empty element
  // for the default location are all fixed here.
  EXPECT_EQ(VT_NS::util::file::ReadText(file(), 0),
            kHead + "<qfs:PresetLocation><![CDATA[]]></qfs:PresetLocation>\r\n" +
                item(kWw, 1366) + item(kBl, 80) + item(kGp, 1) + item(kDc, -1) +
                "</rdf:Document></rdf:RDF>");

  // The accented letter takes two bytes in UTF-8, C3 A9, which the search below looks for.
  p.SetPresetLocation(L"/Users/é/Presets");
  ASSERT_TRUE(CPreferencesFile().Save(&p));
  const std::string bytes = VT_NS::util::file::ReadText(file(), 0);
  EXPECT_NE(bytes.find("<qfs:PresetLocation><![CDATA[/Users/\xC3\xA9/Presets]]></qfs:PresetLocation>"),
            std::string::npos)
      << "UTF-8, no byte-order mark";
  // A fresh table has no such location, so it must come from the file.
  CPreferences back = table();
  ASSERT_TRUE(CPreferencesFile().Load(&back));
  EXPECT_EQ(back.GetPresetLocation(), L"/Users/é/Presets");
}

// Each row puts raw bytes in the file's place, loads them into a default table, then saves and
// loads again to show that the result is stable.
TEST_F(PreferencesFile, LoadsEditedForeignAndBrokenFiles) {
  // Two numbers are out of range on purpose: 800 is raised to the minimum 1366 and 150 is lowered
  // to the maximum 100.
  const std::string full = kHead + "<qfs:PresetLocation><![CDATA[/p]]></qfs:PresetLocation>\r\n" +
                           item(kWw, 800) + item(kBl, 150) + item(kGp, 0) + item(kDc, 1) +
                           "</rdf:Document></rdf:RDF>";
  // The row cut short ends right after the opening list tag of prGp, before its number. The values
  // ahead of the cut are kept, and prGp and prDc stay at their defaults.
  struct Row {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    // Tells whether there was content to read, not whether a value was found: foreign XML counts
    // as loaded and changes nothing, while an empty file doesn't count.
    bool loaded;
    std::vector<int32_t> values;  // prWw, prBl, prGp, prDc
    // True where the file gives no location, so that the load fills in the settings folder.
    bool defaultLocation;
  } rows[] = {
      {"no file", std::nullopt, false, {1366, 80, 1, -1}, true},
      {"empty file", "", false, {1366, 80, 1, -1}, true},
      {"edited, out of range", full, true, {1366, 100, 0, 1}, false},
      {"below the minimum", kHead + item(kBl, -3) + item(kDc, -5), true, {1366, 0, 1, -1}, true},
      {"lacks prGp, unknown ids", kHead + item(kBl, 30) + item(123456, 9), true,
       {1366, 30, 1, -1}, true},
      {"foreign XML", "<?xml version=\"1.0\"?><plist><dict><key>prBl</key></dict></plist>", true,
       {1366, 80, 1, -1}, true},
      {"cut short mid-file", full.substr(0, full.find("<qfs:VM_1886537584>") + 30), true,
       {1366, 100, 1, -1}, false},
      {"damaged UTF-8 and a NUL", kHead + "<qfs:PresetLocation>\xFF\xC3</qfs:PresetLocation>" +
       std::string(1, '\0') + item(kBl, 42), true, {1366, 42, 1, -1}, false},
      {"UTF-32 bytes", std::string("<\0\0\0q\0\0\0", 8), true, {1366, 80, 1, -1}, true},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    // Clears what the row before saved; without this the row with no file would find one.
    fs::remove(file());
    if (r.bytes) {
      root.write("home/.local/share/Vantrel/Quillmere/3.0/Settings/Preferences.xml", *r.bytes);
    }
    // A value missing from the file keeps what the table holds, so every row has to start from a
    // new table.
    CPreferences p = table();
    EXPECT_EQ(CPreferencesFile().Load(&p), r.loaded);
    EXPECT_EQ(ints(p), r.values);
    if (r.defaultLocation) EXPECT_EQ(p.GetPresetLocation(), folderText());
    else EXPECT_NE(p.GetPresetLocation(), folderText());

    // The next save keeps everything read and every default, drops unknown ids.
    ASSERT_TRUE(CPreferencesFile().Save(&p));
    EXPECT_EQ(VT_NS::util::file::ReadText(file(), 0).find("123456"), std::string::npos);
    CPreferences again = table();
    ASSERT_TRUE(CPreferencesFile().Load(&again));
    EXPECT_EQ(ints(again), r.values);
    EXPECT_EQ(again.GetPresetLocation(), p.GetPresetLocation());
  }
}

// A pipe in place of the file: the load finds no preferences at once and
// keeps the defaults, instead of waiting for a writer.
TEST_F(PreferencesFile, APipeInPlaceOfTheFileLoadsNothingWithoutWaiting) {
  fs::create_directories(settings());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  CPreferences p = table();
  // Runs on its own thread because a plain open of a pipe for reading blocks until a writer comes,
  // which would hang the test.
  auto load = std::async(std::launch::async, [&] { return CPreferencesFile().Load(&p); });
  const bool returned = load.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  if (!returned) {
    // Frees a load that is stuck, since get() below would otherwise wait forever. O_NONBLOCK makes
    // this open fail instead of block when no reader is there.
    const int writer = ::open(file().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Closing the only writer gives the stuck reader an end of file.
    if (writer >= 0) ::close(writer);
  }
  EXPECT_TRUE(returned) << "the load waited for a writer";
  EXPECT_FALSE(load.get());
  EXPECT_EQ(ints(p), (std::vector<int32_t>{1366, 80, 1, -1}));
}

TEST_F(PreferencesFile, TwoRecordsSeeEachOthersSaves) {
  CPreferences a = table(), b = table();
  // There is no file yet, so both loads leave the default numbers in place.
  CPreferencesFile().Load(&a);
  CPreferencesFile().Load(&b);
  a.SetCurrentValueByKey(kBl, 10);
  ASSERT_TRUE(CPreferencesFile().Save(&a));
  ASSERT_TRUE(CPreferencesFile().Load(&b));
  EXPECT_EQ(b.GetBlackThemeLight(), 10);
  b.SetCurrentValueByKey(kBl, 20);
  b.SetCurrentValueByKey(kGp, 0);
  ASSERT_TRUE(CPreferencesFile().Save(&b));
  // a still holds brightness 10 and GPU 1, so a whole save wipes out the 20 and the 0 that b has
  // just stored.
  ASSERT_TRUE(CPreferencesFile().Save(&a));  // the last writer wins, whole
  ASSERT_TRUE(CPreferencesFile().Load(&b));
  EXPECT_EQ(ints(b), (std::vector<int32_t>{1366, 10, 1, -1}));
}

// Each record stores only what it changed since its copy was taken, and
// keeps what the other saved meanwhile; a record without changes writes
// back the file as another left it.
TEST_F(PreferencesFile, SavedChangesKeepWhatAnotherRecordSavedMeanwhile) {
  CPreferences a = table(), b = table();
  CPreferencesFile().Load(&a);
  CPreferencesFile().Load(&b);
  // The bases are taken before the edits: a change is what differs between base and edited copy.
  const CPreferences baseA = a, baseB = b;
  CPreferences editedA = a, editedB = b;
  editedA.SetCurrentValueByKey(kBl, 10);
  editedB.SetCurrentValueByKey(kGp, 0);
  editedB.SetCurrentValueByKey(kDc, 1);
  // b goes first, so the file holds GPU 0 and consent 1 before a, which knows of neither, saves
  // its own change.
  ASSERT_TRUE(CPreferencesFile().SaveChanges(&b, baseB, editedB));
  std::mutex guard;
  // The one difference between baseA and editedA is the brightness, 80 to 10. It is laid over what
  // b saved, which gives 1366, 10, 0, 1.
  ASSERT_TRUE(CPreferencesFile().SaveChanges(&a, baseA, editedA, &guard));
  EXPECT_EQ(ints(a), (std::vector<int32_t>{1366, 10, 0, 1})) << "the record has both";
  CPreferences read = table();
  ASSERT_TRUE(CPreferencesFile().Load(&read));
  EXPECT_EQ(ints(read), (std::vector<int32_t>{1366, 10, 0, 1})) << "the file has both";
  // Equal base and edited copies mean no change, so b picks up the 10 that a stored. The same
  // object serves as all three arguments.
  ASSERT_TRUE(CPreferencesFile().SaveChanges(&b, b, b));
  EXPECT_EQ(ints(b), (std::vector<int32_t>{1366, 10, 0, 1}));
}

// A pipe in the file's place is neither replaced nor waited for; the record
// keeps the change.
TEST_F(PreferencesFile, APipeInPlaceOfTheFileIsNotReplacedBySaves) {
  fs::create_directories(settings());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  CPreferences p = table(), edited = table();
  edited.SetCurrentValueByKey(kBl, 5);
  EXPECT_FALSE(CPreferencesFile().Save(&p));
  // The result tells about the file alone: it is false here, yet p has taken over the 5.
  EXPECT_FALSE(CPreferencesFile().SaveChanges(&p, table(), edited));
  EXPECT_EQ(p.GetBlackThemeLight(), 5);
  // Still a pipe, so no save moved a finished file over it.
  EXPECT_EQ(fs::status(file()).type(), fs::file_type::fifo);
}

TEST_F(PreferencesFile, AFailedSaveLeavesTheFormerFile) {
  CPreferences p = table();
  p.Default();
  ASSERT_TRUE(CPreferencesFile().Save(&p));
  const std::string before = VT_NS::util::file::ReadText(file(), 0);

  // Neither text can be stored: the first has half of a surrogate pair, the second a NUL, which
  // the explicit length 3 keeps in the string. The first literal is split because the b would
  // otherwise be read as another hex digit.
  for (std::wstring bad : {std::wstring(L"a\xD800" L"b"), std::wstring(L"a\0b", 3)}) {
    SCOPED_TRACE(bad.size());
    CPreferences q = table();
    q.SetCurrentValueByKey(kBl, 5);
    q.SetPresetLocation(bad);
    EXPECT_FALSE(CPreferencesFile().Save(&q));
    // The content must match byte for byte, so a failed save may not even shorten the file.
    EXPECT_EQ(VT_NS::util::file::ReadText(file(), 0), before);
  }
  size_t entries = 0;
  for ([[maybe_unused]] auto const& e : fs::directory_iterator(settings())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

TEST_F(PreferencesFile, NoSupportFolder) {
  fs::create_directories(root.path() / "home/.local");
  // A plain file where a folder is needed keeps the settings folder from being created, so both
  // loading and saving must fail.
  VT_NS::util::file::WriteText(root.path() / "home/.local/share", "not a folder");
  CPreferences p = table();
  p.SetPresetLocation(L"kept");
  EXPECT_FALSE(CPreferencesFile().Load(&p));
  EXPECT_FALSE(CPreferencesFile().Save(&p));
  // With no settings folder there is no default location to fill in, and the record stays as it
  // was.
  EXPECT_EQ(p.GetPresetLocation(), L"kept");
  EXPECT_EQ(ints(p), (std::vector<int32_t>{1366, 80, 1, -1}));
}

// Other threads copy the live record under the guard while it is loaded and
// saved: a copy shows either the old state or the loaded one, never a mix.
TEST_F(PreferencesFile, LoadAndSaveTakeTheGuard) {
  // The file differs from the default table in two values, 10 and 0 against 80 and 1, so a
  // half-finished load would show up as a mixed pair.
  CPreferences source = table();
  source.SetCurrentValueByKey(kBl, 10);
  source.SetCurrentValueByKey(kGp, 0);
  ASSERT_TRUE(CPreferencesFile().Save(&source));

  CPreferences live = table();
  std::mutex guard;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      CPreferences copy;
      {
        // The lock covers just the copy. The check works on the private copy and doesn't hold up
        // the loading thread.
        std::lock_guard<std::mutex> lock(guard);
        copy = live;
      }
      const auto v = ints(copy);
      // The two allowed pairs are 80 with 1 and 10 with 0; a pair such as 10 with 1 counts as
      // torn.
      if (!((v[1] == 80 && v[2] == 1) || (v[1] == 10 && v[2] == 0))) ++torn;
    }
  });
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> lock(guard);
      // Goes back to the defaults so that every round's load has something to change. The guard is
      // needed because the reader may be copying.
      live = table();
    }
    EXPECT_TRUE(CPreferencesFile().Load(&live, &guard));
    EXPECT_TRUE(CPreferencesFile().Save(&live, &guard));
  }
  // Must come before the join, since the reader loops until it sees this flag.
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(ints(live), (std::vector<int32_t>{1366, 10, 0, -1}));
}

// The folder is made before the guard is taken, so threads that copy the
// record under the guard never wait for the file system: here the folder
// must appear while the test holds the guard.
TEST_F(PreferencesFile, TheFolderIsMadeOutsideTheGuard) {
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "Save" : "Load");
    // Removes the folder left by the first pass, so that the second has to make it again.
    fs::remove_all(root.path() / "home");
    CPreferences live = table();
    std::mutex guard;
    // Taken before the thread starts, so the folder can appear only if it is made without the
    // guard.
    std::unique_lock held(guard);
    std::thread io([&] { save ? CPreferencesFile().Save(&live, &guard) : CPreferencesFile().Load(&live, &guard); });
    bool made = false;
    // Polls for at most 1000 times 10 ms, about ten seconds, and stops as soon as the folder is
    // there.
    for (int i = 0; i < 1000 && !made; ++i) {
      made = fs::is_directory(settings());
      if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Released before the join: the thread needs the guard to finish, so joining first would
    // deadlock.
    held.unlock();
    io.join();
    EXPECT_TRUE(made) << "the folder was not made while the guard was held";
    // Only a load fills in the default location, so there is nothing to compare after a save.
    if (!save) EXPECT_EQ(live.GetPresetLocation(), folderText());
  }
}

// A save killed while it writes leaves its temporary; the next save removes
// it, so the folder holds the preferences file alone.
TEST_F(PreferencesFile, TheNextSaveRemovesAKilledSavesTemporary) {
  CPreferences p = table();
  p.Default();
  // The save is cut in a child process, so the size limit and the deadly signal don't touch the
  // test itself.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit small {};
    getrlimit(RLIMIT_FSIZE, &small);
    // The document is longer than 100 bytes, so writing it runs into the limit partway and raises
    // SIGXFSZ.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    // The default action ends the process. With the signal ignored, the write would return an
    // error and the save could clean up after itself.
    signal(SIGXFSZ, SIG_DFL);
    CPreferencesFile().Save(&p);
    // Reached only if the save survived; the parent then sees a normal exit and fails the check.
    // _exit skips the exit handlers the child inherited.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not cut";
  auto entries = [&] {
    size_t n = 0;
    for ([[maybe_unused]] auto const& e : fs::directory_iterator(settings())) ++n;
    return n;
  };
  ASSERT_EQ(entries(), 1u) << "the killed save left its temporary";
  // The one entry is the temporary: the preferences file gets its name only after the writing is
  // complete.
  EXPECT_FALSE(fs::exists(file()));
  p.SetCurrentValueByKey(kBl, 12);
  ASSERT_TRUE(CPreferencesFile().Save(&p));
  EXPECT_EQ(entries(), 1u);
  CPreferences back = table();
  ASSERT_TRUE(CPreferencesFile().Load(&back));
  EXPECT_EQ(ints(back), (std::vector<int32_t>{1366, 12, 1, -1}));
}

// An empty record still answers: the getters return fixed fallbacks, 0 for three of them and 1 for
// the TIFF mode.
TEST(Preferences, TypedAccessors) {
  CPreferences p;
  EXPECT_EQ(p.GetColorTheme(), 0);
  EXPECT_EQ(p.GetCollapsedGroups(), 0u);
  EXPECT_EQ(p.GetJpegQuality(), 0.0f);
  EXPECT_EQ(p.GetTiffCoompMode(), 1);
  EXPECT_EQ(MakePrefId("prGp"), 0x70724770);

  // Bit 30 is set along with two low bits, which shows that a large bit pattern comes back
  // unchanged as unsigned.
  p.push_back(row(MakePrefId("prCg"), 0, 2147483647, 0x40000005));
  p.push_back(row(MakePrefId("prPb"), 0, 100, 50));
  // The quality is returned as a fraction: 50 on the scale up to 200 gives 0.25.
  p.push_back(row(MakePrefId("prJp"), 0, 200, 50));
  // Added last because the loop below changes it through back(). Case counts: 'prTC' is another
  // identifier than 'prTc'.
  p.push_back(row(MakePrefId("prTC"), 0, 9, 0));
  EXPECT_EQ(p.GetCollapsedGroups(), 0x40000005u);
  EXPECT_EQ(p.GetPreviewBgColor(), 50);
  EXPECT_EQ(p.GetJpegQuality(), 0.25f);
  // Pairs of stored number and returned mode: 0 gives 0, 2 gives 8, and both 1 and the unlisted 5
  // give 1.
  const std::pair<int32_t, uint16_t> modes[] = {{0, 0}, {2, 8}, {1, 1}, {5, 1}};
  for (auto [stored, mode] : modes) {
    SCOPED_TRACE(stored);
    p.back().SetInt(stored);
    EXPECT_EQ(p.GetTiffCoompMode(), mode);
  }
}

}  // namespace
