// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "lut/lut_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/video_application.h"
#include "foundation/file.h"
#include "lut/lut_folders.h"
#include "lut/xxhash.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"
#include "toolkit/folder_access.h"

namespace {

namespace fs = std::filesystem;
namespace ui = VT_NS::ui;
using VT_NS::CVideoApplication;
using VT_NS::LUTManager;
using VT_PLUGINROOT_NS::mw::priv::GlobalManager;
using VT_PLUGINROOT_NS::mw::priv::hashFileName;

// A 1D .cube text whose every row is (v, v, v).
std::string cube1D(float v, int size = 2) {
  // std::to_string prints six decimals, so 0.2f becomes "0.200000". Every value used here has few
  // enough digits that the text reads back as the same float, which is why the tests compare rows
  // with plain equality.
  std::string text = "LUT_1D_SIZE " + std::to_string(size) + "\n";
  for (int i = 0; i < size; ++i) text += std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v) + "\n";
  return text;
}

// A temporary home: every user folder lies under it, the host is an OpenFX
// host, and the saved LUT folders are written on request.
class LutHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root must be in place before a test asks for a folder path, otherwise the list would be
    // looked up outside the temporary home.
    vtplatform::folders::SetRoot(home.path());
    // Kind 3 is the one whose list is DVCluts.json. The exchange hands back the previous kind for
    // TearDown to restore.
    oldHost = CVideoApplication::_host.exchange(3);
  }
  void TearDown() override {
    // _host is static and outlives the fixture, so a test that switches it, as the per-host test
    // does, must not leave its value to the next one.
    CVideoApplication::_host = oldHost;
    vtplatform::folders::ClearRoot();
  }

  // A new folder of LUTs (name -> content) below the home.
  fs::path lutFolder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    const fs::path folder = home / "luts" / name;
    fs::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete on disk when the folder is returned. Binary mode keeps bytes such as a byte order
    // mark unchanged.
    for (const auto& [file, text] : files) std::ofstream(folder / file, std::ios::binary) << text;
    return folder;
  }

  // Saves the folder list with these folders, bookmarked.
  void saveFolders(const std::vector<fs::path>& folders) {
    std::string json = "{\"files\":[";
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (i) json += ",";
      // The path goes into the JSON without escaping, so folder names given to this helper must
      // hold no quotes or backslashes.
      json += "{\"path\":\"" + folders[i].string() + "\",\"base\":\"" + ui::CreateFolderBookmark(folders[i]) + "\"}";
    }
    json += "]}";
    writeList(json);
  }

  void writeList(const std::string& text) {
    // The path follows the current host kind, so a test that changes _host before calling this
    // writes a different list. The assertion ends only this helper, not the calling test.
    const fs::path list = VT_NS::LUTFolderListPath();
    ASSERT_FALSE(list.empty());
    std::ofstream(list, std::ios::binary) << text;
  }

  static std::vector<std::string> offeredNames() {
    std::vector<std::string> names;
    // Names are collected in the order of the walk, with duplicates kept, so callers can check
    // both order and count.
    LUTManager::IterateLUTFiles([&](const fs::path& p, const std::string&) {
      names.push_back(p.filename().string());
      return true;
    });
    return names;
  }

  std::shared_ptr<GlobalManager> startedStore() {
    auto store = std::make_shared<GlobalManager>();
    // The folders are read during start-up, so a test must save its list and files before calling
    // this.
    store->startup("OFX");
    return store;
  }

  testsupport::TempDir home;
  int oldHost = 0;
};

// Published XXH32 values (seed 0), below and above the 16-byte stripe.
TEST(LutHash, MatchesThePublishedXXH32) {
  // The lengths are 0, 1, 3, 19 and 39 bytes. 19 is one full stripe plus 3 tail bytes; 39 is two
  // stripes plus 7, which covers both a four-byte word and single bytes in the tail.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"", 0x02CC5D05u},
      {"a", 0x550D7456u},
      {"abc", 0x32D153FFu},
      {"0123456789abcdefXYZ", 0x855ED232u},
      {"Nobody inspects the spammish repetition", 0xE2293B2Fu},
  };
  for (const auto& [text, hash] : cases) {
    EXPECT_EQ(VT_PSDK_NS::func::xxHash32(std::span<const char>(text.data(), text.size()), 0), hash) << text;
  }
  // Directory and extension drop out before hashing, leaving "abc" and so the same value as in the
  // table above.
  EXPECT_EQ(hashFileName("/luts/abc.cube"), 0x32D153FFu);
}

TEST(LutFolderList, FileNamePerHostKind) {
  // Kinds 0 to 3 have a file each; a kind outside that range, above or below, falls back to the
  // plain name.
  const std::pair<int, const char*> cases[] = {
      {0, "AEXluts.json"}, {1, "PPRluts.json"}, {2, "FPXluts.json"},
      {3, "DVCluts.json"}, {4, "luts.json"},    {-1, "luts.json"},
  };
  for (const auto& [kind, name] : cases) EXPECT_EQ(VT_NS::LUTFolderListFileName(kind), name) << kind;
}

TEST_F(LutHome, FolderListLivesInThePrefsFolderPerHost) {
  const fs::path dvc = VT_NS::LUTFolderListPath();
  EXPECT_EQ(dvc, home / "home/.local/share/Vantrel/Quillmere/Mosswick3/Prefs/DVCluts.json");
  // Nothing in this test made the folder, so it exists as a result of asking for the path.
  // writeList depends on this, because an ofstream creates a file but not its parent directories.
  EXPECT_TRUE(fs::is_directory(dvc.parent_path()));

  // After Effects keeps a list of its own.
  saveFolders({lutFolder("dvc")});
  CVideoApplication::_host = 0;
  EXPECT_EQ(VT_NS::LUTFolderListPath().filename(), "AEXluts.json");
  EXPECT_TRUE(VT_NS::LUTFolderRepresentations().empty());
  CVideoApplication::_host = 3;
  EXPECT_EQ(VT_NS::LUTFolderRepresentations().size(), 1u);
}

TEST_F(LutHome, FolderListReadsAsNoFoldersWhenBroken) {
  EXPECT_TRUE(VT_NS::LUTFolderRepresentations().empty()) << "no list file";
  // In turn: empty text, text that is no JSON, "files" as an object, "files" as a number, an array
  // at the top level, and an object without "files".
  const char* broken[] = {"", "not json", "{\"files\":{\"path\":\"/x\"}}", "{\"files\":3}", "[1,2]", "{\"other\":[]}"};
  for (const char* text : broken) {
    writeList(text);
    EXPECT_TRUE(VT_NS::LUTFolderRepresentations().empty()) << text;
  }
  // A list that is a pipe is refused at once, not waited on.
  fs::remove(VT_NS::LUTFolderListPath());
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(mkfifo(VT_NS::LUTFolderListPath().c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [] { return VT_NS::LUTFolderRepresentations().size(); });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(read.get(), 0u);
}

TEST_F(LutHome, FolderListKeepsOrderAndValues) {
  writeList(
      "{\"files\":[{\"path\":\"/a\",\"base\":\"QUJD\"},{\"path\":\"/b\",\"base\":\"\"},{\"path\":7,\"base\":\"x\"}]}");
  const auto folders = VT_NS::LUTFolderRepresentations();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].path, "/a");
  EXPECT_EQ(folders[0].bookmark, "QUJD");
  EXPECT_EQ(folders[1].bookmark, "");
  // A path that is not a string is kept as its text instead of dropping the entry, so the number 7
  // reads as "7".
  EXPECT_EQ(folders[2].path, "7");
}

TEST_F(LutHome, WalkOffersCubeFilesOfEveryFolder) {
  // Only the last extension counts and its case is ignored: two.CUBE is offered, while
  // notes.cube.txt and the name without an extension are not.
  const fs::path a = lutFolder(
      "a", {{"one.cube", "1"}, {"two.CUBE", "2"}, {"three.Cube", "3"}, {"notes.cube.txt", "x"}, {"plain", "x"}});
  // A matching name is not enough: this directory and the pipe below end in .cube but must be left
  // out, as they are not regular files.
  fs::create_directories(a / "folder.cube");
  ASSERT_EQ(mkfifo((a / "pipe.cube").c_str(), 0600), 0);
  const fs::path b = lutFolder("b", {{"four.cube", "4"}});
  const fs::path unbookmarked = lutFolder("c", {{"five.cube", "5"}});
  saveFolders({a, b});
  // A third element without a bookmark yields nothing.
  const std::string list = VT_NS::util::file::ReadText(VT_NS::LUTFolderListPath(), 0);
  // The saved text ends in "]}", so cutting two characters reopens the array for one more element
  // before it is closed again.
  writeList(list.substr(0, list.size() - 2) + ",{\"path\":\"" + unbookmarked.string() + "\",\"base\":\"\"}]}");

  auto offered = std::async(std::launch::async, [] { return offeredNames(); });
  ASSERT_EQ(offered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a pipe blocked the walk";
  const auto names = offered.get();
  // The order inside a folder is up to the file system, so names are compared as a multiset, which
  // still catches a file offered twice.
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
            (std::multiset<std::string>{"one.cube", "two.CUBE", "three.Cube", "four.cube"}));
  // Folders are walked in list order.
  EXPECT_EQ(names.back(), "four.cube");

  // The texts handed over are the files' contents.
  LUTManager::IterateLUTFiles([](const fs::path& p, const std::string& text) {
    if (p.filename() == "one.cube") {
      EXPECT_EQ(text, "1");
    }
    return true;
  });
}

TEST_F(LutHome, WalkHandsOverAtMost51FilesAcrossFolders) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 40; ++i) many.push_back({"lut" + std::to_string(i) + ".cube", "x"});
  saveFolders({lutFolder("a", many), lutFolder("b", many)});
  const auto names = offeredNames();
  // The limit counts over the whole walk: of the 80 files, all 40 of the first folder and 11 of
  // the second are handed over.
  EXPECT_EQ(names.size(), 51u);
}

TEST_F(LutHome, OversizedFilesReadAsEmptyText) {
  const fs::path folder = lutFolder("big", {{"small.cube", cube1D(0.5f)}});
  // A sparse file just over the cap: refused without being read.
  { std::ofstream(folder / "huge.cube"); }
  fs::resize_file(folder / "huge.cube", static_cast<std::uintmax_t>(VT_NS::kMaxCubeFileBytes) + 1);
  saveFolders({folder});
  std::map<std::string, std::size_t> sizes;
  LUTManager::IterateLUTFiles([&](const fs::path& p, const std::string& text) {
    sizes[p.filename().string()] = text.size();
    return true;
  });
  EXPECT_EQ(sizes["huge.cube"], 0u);
  EXPECT_EQ(sizes["small.cube"], cube1D(0.5f).size());
  EXPECT_EQ(VT_NS::ReadRegularFileText(folder, 100), "") << "a folder is not a regular file";
  // A file above the cap gives no text at all, not its first 4 bytes.
  EXPECT_EQ(VT_NS::ReadRegularFileText(folder / "small.cube", 4), "") << "over the cap";
}

TEST_F(LutHome, StoreLoadsGoodFilesSortedAndSkipsBadOnes) {
  // The green domain spans only 1e-44, whose reciprocal of about 1e44 is beyond the float range,
  // so scaling by it cannot give finite values.
  std::string nonFinite = "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1e-44 1\n" + cube1D(0.5f);
  // Besides the non-finite one, two more of these must be skipped: gamma.cube, which has one row
  // where a 3D size of 2 needs 8, and delta.cube, whose text starts with a byte order mark.
  const fs::path a = lutFolder("a", {{"beta.cube", cube1D(0.2f)},
                                     {"Alpha.cube", cube1D(0.1f)},
                                     {"gamma.cube", "LUT_3D_SIZE 2\n0 0 0\n"},
                                     {"nonfinite.cube", nonFinite},
                                     {"delta.cube", "\xEF\xBB\xBF" + cube1D(0.4f)}});
  ASSERT_EQ(mkfifo((a / "fifo.cube").c_str(), 0600), 0);
  { std::ofstream(a / "huge.cube"); }
  fs::resize_file(a / "huge.cube", static_cast<std::uintmax_t>(VT_NS::kMaxCubeFileBytes) + 10);
  const fs::path b = lutFolder("b", {{"beta.cube", cube1D(0.9f)}, {"alphabet.cube", cube1D(0.3f)}});
  saveFolders({a, b});

  auto store = startedStore();
  const auto data = store->data();
  ASSERT_TRUE(data && data->luts);
  EXPECT_EQ(store->lutNames(), (std::vector<std::string>{"Alpha", "alphabet", "beta"}));
  // The first folder's beta wins.
  const auto& beta = (*data->luts)[2];
  EXPECT_EQ(beta.path, a / "beta.cube");
  EXPECT_EQ(beta.lut.rows[0].x, 0.2f);
  EXPECT_TRUE(store->resetLUTUpdatedState()) << "a first load that finds LUTs sets the flag";
  EXPECT_FALSE(store->resetLUTUpdatedState()) << "reading clears it";
  store->shutdown();
}

TEST_F(LutHome, HashesIdentifyLutsAcrossReloads) {
  const fs::path folder = lutFolder("a", {{"b.cube", cube1D(0.2f)}, {"c.cube", cube1D(0.3f)}});
  saveFolders({folder});
  auto store = startedStore();
  // The list is sorted by name, so index 1 is c.
  const std::uint32_t hashC = store->lutHashByIndex(1);
  EXPECT_EQ(hashC, hashFileName("/elsewhere/c.CUBE")) << "the hash is of the stem only";
  EXPECT_EQ(store->lutIndexByHash(hashC), 1);
  // An index out of range gives hash 0, and hash 0 gives index -1, so a failed lookup fed into the
  // other one fails again instead of picking a LUT.
  EXPECT_EQ(store->lutHashByIndex(-1), 0u);
  EXPECT_EQ(store->lutHashByIndex(2), 0u);
  EXPECT_EQ(store->lutIndexByHash(0), -1);
  EXPECT_EQ(store->lutIndexByHash(hashC ^ 1), -1);

  // Same names: the flag stays clear even though a content changed.
  store->resetLUTUpdatedState();
  std::ofstream(folder / "b.cube") << cube1D(0.7f);
  ASSERT_TRUE(store->reloadLUTs());
  EXPECT_FALSE(store->resetLUTUpdatedState());
  EXPECT_EQ((*store->data()->luts)[0].lut.rows[0].x, 0.7f);

  // A new file ahead of c moves it; its hash still finds it.
  std::ofstream(folder / "a.cube") << cube1D(0.1f);
  ASSERT_TRUE(store->reloadLUTs());
  EXPECT_TRUE(store->resetLUTUpdatedState());
  EXPECT_EQ(store->lutIndexByHash(hashC), 2);

  // A deleted file is no longer found.
  fs::remove(folder / "c.cube");
  ASSERT_TRUE(store->reloadLUTs());
  EXPECT_EQ(store->lutIndexByHash(hashC), -1);
  store->shutdown();
}

TEST_F(LutHome, StoreBeforeStartupAndAfterShutdown) {
  saveFolders({lutFolder("a", {{"b.cube", cube1D(0.2f)}})});
  // This store is never started, so each query must answer with its neutral value: no data, false,
  // no names, 0 or -1.
  GlobalManager idle;
  EXPECT_FALSE(idle.data());
  EXPECT_FALSE(idle.reloadLUTs());
  EXPECT_TRUE(idle.lutNames().empty());
  EXPECT_EQ(idle.lutHashByIndex(0), 0u);
  EXPECT_EQ(idle.lutIndexByHash(hashFileName("b.cube")), -1);

  auto store = startedStore();
  const auto held = store->data();
  store->shutdown();
  EXPECT_FALSE(store->data());
  EXPECT_FALSE(store->reloadLUTs());
  // A holder of the earlier list keeps it.
  ASSERT_TRUE(held && held->luts);
  EXPECT_EQ(held->luts->size(), 1u);

  // A second start-up loads again.
  store->startup("OFX");
  EXPECT_EQ(store->lutNames(), std::vector<std::string>{"b"});
  store->shutdown();
}

// The effect reaches the store through the plug-in root's global slot;
// resetting it shuts the store down.
TEST_F(LutHome, StoreLivesInThePluginRootGlobal) {
  using VT_PLUGINROOT_NS::vBase;
  // The list has to exist before createGlobal, since creating the store also starts it: the names
  // are there below without a separate start-up call.
  saveFolders({lutFolder("a", {{"b.cube", cube1D(0.2f)}})});
  ASSERT_TRUE(vBase::createGlobal<GlobalManager>("OFX"));
  EXPECT_FALSE(vBase::createGlobal<GlobalManager>("OFX")) << "one store per process";
  std::optional<VT_PLUGINROOT_NS::filter::mw::GlobalData> held;
  {
    // The inner scope ends the lock before resetGlobal is called, while the copied data lives on
    // outside it.
    auto [lock, store] = vBase::global<GlobalManager>();
    ASSERT_TRUE(store);
    held = store->data();
    EXPECT_EQ(store->lutNames(), std::vector<std::string>{"b"});
  }
  vBase::resetGlobal({});
  EXPECT_FALSE(vBase::global<GlobalManager>().second);
  ASSERT_TRUE(held && held->luts);
  EXPECT_EQ(held->luts->front().name, "b");
}

TEST_F(LutHome, NoSavedFolderGivesAnEmptyList) {
  auto store = startedStore();
  EXPECT_TRUE(store->lutNames().empty());
  // Finding nothing to load is a success, unlike a reload on a store that is not running. The
  // names stay the same empty set, so the flag stays clear.
  EXPECT_TRUE(store->reloadLUTs());
  EXPECT_FALSE(store->resetLUTUpdatedState());
  store->shutdown();
}

// Renders read the list while reloads on two other threads replace it: every
// list a reader holds stays whole and consistent (run under the thread
// sanitizer).
TEST_F(LutHome, ReadersNeverSeeATornList) {
  const fs::path folder = lutFolder("a");
  auto write = [&](int generation) {
    // Generation g holds files n0 ... n(g % 4 + 1), each a 1D table of
    // size 2 + i whose rows all hold (i + 1) / 10.
    for (int i = 0; i < 5; ++i) {
      const fs::path file = folder / ("n" + std::to_string(i) + ".cube");
      // Generation 0 has n0 and n1, generation 3 has n0 to n4, and generation 4 is back to two
      // files. n0 and n1 are thus present throughout.
      if (i <= generation % 4 + 1) {
        const std::string text = cube1D((i + 1) / 10.0f, 2 + i);
        // The text is written under a name without .cube, which the walk passes over, and then
        // renamed within the folder. The rename replaces the file in one step, so a concurrent
        // reload never reads a half-written table.
        std::ofstream(folder / "tmp", std::ios::binary) << text;
        fs::rename(folder / "tmp", file);
      } else {
        // Removing a file that is already absent is no error, so this works whether or not the
        // last generation had it.
        fs::remove(file);
      }
    }
  };
  write(0);
  saveFolders({folder});
  auto store = startedStore();

  std::atomic<bool> stop{false};
  std::atomic<int> checked{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // All checks of one round use this one snapshot; asking the store again midway could
        // return a newer list.
        const auto data = store->data();
        if (!data || !data->luts) {
          ADD_FAILURE() << "the store lost its list";
          return;
        }
        const auto& luts = *data->luts;
        for (std::size_t i = 0; i < luts.size(); ++i) {
          const auto& e = luts[i];
          ASSERT_EQ(e.name.size(), 2u);
          // The digit in the name gives the expected content: n3 must have size 5 and 5 rows of
          // 0.4. A reload may catch a mix of two generations, so the checks are per entry and make
          // no claim about the count.
          const int k = e.name[1] - '0';
          if (i > 0) {
            // Strictly less means sorted and also free of duplicates.
            EXPECT_LT(luts[i - 1].name, e.name);
          }
          EXPECT_EQ(e.path.stem().string(), e.name);
          EXPECT_EQ(e.lut.size, 2 + k);
          EXPECT_EQ(e.lut.rows.size(), static_cast<std::size_t>(2 + k));
          for (const auto& row : e.lut.rows) EXPECT_EQ(row.x, (k + 1) / 10.0f);
        }
        // The result is not checked, as the store may have moved to another list by now; the call
        // puts lookups in the race with the reloads.
        store->lutIndexByHash(hashFileName("n1"));
        ++checked;
      }
    });
  }
  std::thread other([&] {
    // These reloads overlap those of the main loop, so two loads compete to replace the list while
    // the files change.
    for (int i = 0; i < 20; ++i) store->reloadLUTs();
  });
  for (int g = 1; g < 30; ++g) {
    write(g);
    ASSERT_TRUE(store->reloadLUTs());
  }
  // Readers keep checking until both sources of reloads are done, and are joined before shutdown,
  // which takes the list away and would make them report it as lost.
  other.join();
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_GT(checked.load(), 0);
  store->shutdown();
}

}  // namespace
