// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/removal.h"

#include <gtest/gtest.h>

#include "installer/manifest.h"
#include "machine.h"

namespace fs = std::filesystem;
using installer::RemovalSet;
using insttest::Layout;
using insttest::Machine;
using product::PluginCode;
using product::PluginHost;
using product::PluginKind;

namespace {

class Removal : public testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override {
    clean();
    product::ProductsList({}, {}, true);
  }
  static void clean() {
    fs::remove_all(Machine().apps() / "Vantrel");
    fs::remove_all(Machine().ofx() / "Vantrel");
  }
  static fs::path v() { return Machine().apps() / "Vantrel"; }
  // Creates the files and returns them as a set.
  static RemovalSet files(std::vector<fs::path> const& paths) {
    for (auto const& p : paths) Layout::touch(p);
    return {paths.begin(), paths.end()};
  }
};

}  // namespace

TEST_F(Removal, CompleteFoldersCollapseOneLevelPerPassUpToTheHostRoot) {
  const fs::path p = v() / "Quillmere/Product", b = p / "Bundle.app";
  RemovalSet set = files({b / "a", b / "b", p / "x", Machine().apps() / "Tool.app"});
  Layout::touch(b / ".DS_Store");  // hidden entries do not hold a folder back

  installer::FileTreeStats stats;
  EXPECT_EQ(installer::build_file_tree(set, &stats), (RemovalSet{v(), Machine().apps() / "Tool.app"}));
  EXPECT_EQ(stats.passes, 5u);
  EXPECT_EQ(stats.listings, 4u);

  // A file that is not being removed keeps its folder, and so every folder
  // above it.
  Layout::touch(p / "user notes.txt");
  EXPECT_EQ(installer::build_file_tree(set), (RemovalSet{b, p / "x", Machine().apps() / "Tool.app"}));
}

TEST_F(Removal, FolderWhoseTextOccursInAnotherWaitsAPass) {
  const fs::path pro = v() / "Pro", pro2 = v() / "Pro2";
  RemovalSet set = files({pro / "a", pro2 / "b"});
  Layout::touch(v() / "keep");
  // Pro is set aside in the first pass, while Pro2 collapses; Pro follows.
  EXPECT_EQ(installer::build_file_tree(set), (RemovalSet{pro, pro2}));

  // With Pro2 incomplete no group survives the first pass, so Pro, set
  // aside by the text test, is never collapsed.
  Layout::touch(pro2 / "user");
  EXPECT_EQ(installer::build_file_tree(set), set);
}

TEST_F(Removal, UnlistableFolderIsNotCollapsed) {
  fs::create_directories(v());
  fs::create_symlink("Loop", v() / "Loop");
  const RemovalSet set{v() / "Loop/a", v() / "Loop/b"};
  EXPECT_EQ(installer::build_file_tree(set), set);
  EXPECT_EQ(installer::build_file_tree({}), RemovalSet{});
}

TEST_F(Removal, SelectedProductsExistingFilesLessThoseOthersStillUse) {
  auto current = [] {
    auto view = product::GetInstallationInfo({});
    return product::ProductList(view.begin(), view.end());
  }();
  auto old = [] {
    auto view = product::GetOldInstallationInfo({});
    return product::ProductList(view.begin(), view.end());
  }();
  for (auto const& a : current[14].second) Layout::touch(a.filePath());  // film look for Resolve
  Layout::touch(old[14].second[0].filePath());                            // and a file of its old layout
  product::ProductsList({}, {}, true);

  const std::vector<PluginKind> video{PluginKind::Video};
  const installer::Selection selection{{{PluginHost::DVC, PluginCode::VMW}, 1}};
  // The common files stay: every other video product counts as present
  // through them.
  EXPECT_EQ(installer::to_uninstall(video, selection),
            (RemovalSet{current[14].second[0].filePath(), old[14].second[0].filePath()}));
  EXPECT_TRUE(installer::to_uninstall(video, {{{PluginHost::DVC, PluginCode::VMW}, 0}}).empty());
  EXPECT_TRUE(installer::to_uninstall({PluginKind::Photo}, selection).empty());
}
