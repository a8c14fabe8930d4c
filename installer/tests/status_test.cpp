// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/status.h"

#include <gtest/gtest.h>

#include "installer/manifest.h"
#include "machine.h"

namespace fs = std::filesystem;
using insttest::Machine;
using product::PluginCode;
using product::PluginHost;
using product::PluginKind;

namespace {

// Statuses are worked out from files on disk, so each test begins and ends with the product
// folders removed. The lists that ProductsList caches are not reset here: a test has to pass
// refresh as true before it relies on a status.
class Status : public testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }

  static void clean() {
    auto const& m = Machine();
    // A destination root that the manifest gains has to be added here too, or files touched by one
    // test would count as installed in the next. Under lr() three separate folders are removed
    // instead of one Vantrel folder.
    for (auto const& p : {m.apps() / "Vantrel", m.ps() / "Vantrel", m.af2() / "Vantrel", m.af3() / "Vantrel",
                          m.aepp() / "Vantrel", m.ofx() / "Vantrel", m.fpx() / "Vantrel", m.lr() / "Export Presets",
                          m.lr() / "External Editor Presets", m.lr() / "Modules"})
      fs::remove_all(p);
  }
  static product::ProductList current() {
    auto view = product::GetInstallationInfo({});
    return {view.begin(), view.end()};
  }
  static product::ProductList old() {
    auto view = product::GetOldInstallationInfo({});
    return {view.begin(), view.end()};
  }
  // Creates the targets of one product (manifest position from 1), all or
  // the first `count`.
  static void install(product::ProductList const& list, size_t position, size_t count = SIZE_MAX) {
    // Position 0 wraps to the largest size_t, so at() throws for it just as it does for a position
    // past the end.
    auto const& actions = list.at(position - 1).second;
    for (size_t i = 0; i < actions.size() && i < count; ++i) insttest::Layout::touch(actions[i].filePath());
  }
  // Refreshes from disk and returns the statuses in manifest order. With a kind given, indexes
  // count within that kind: the video products are manifest positions 10 to 18, so index 5 is
  // position 15, the film look for Resolve.
  static std::vector<int> statuses(std::vector<PluginKind> const& kinds) {
    std::vector<int> out;
    for (auto const& d : product::ProductsList(kinds, {}, true)) out.push_back(d.status);
    return out;
  }
};

}  // namespace

// Three statuses matter here: 1 when none of a product's targets exist, 2 when all of them do, and
// 4 when only some do. Because products share files, installing one can move others from 1 to 4.
TEST_F(Status, InstalledAbsentAndPartlyInstalled) {
  EXPECT_EQ(statuses({}), std::vector<int>(18, 1));

  for (size_t p = 1; p <= 18; ++p) install(current(), p);
  EXPECT_EQ(statuses({}), std::vector<int>(18, 2));

  clean();
  install(current(), 1);      // Brevane for Photoshop, with the shared console and common files
  install(current(), 15, 1);  // only the film look's OpenFX bundle
  auto s = statuses({PluginKind::Photo});
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 4) << "the shared files of another product are present";
  EXPECT_EQ(s[2], 4);
  EXPECT_EQ(s[3], 4) << "Lightroom lists the photo common files too";
  EXPECT_EQ(s[6], 4);
  s = statuses({PluginKind::Video});
  // The bundle belongs to the film look for Resolve alone, so no other video product moves away
  // from 1.
  EXPECT_EQ(s, (std::vector<int>{1, 1, 1, 1, 1, 4, 1, 1, 1}));
}

TEST_F(Status, EarlierReleasesCountWhenNothingCurrentIsThere) {
  const auto oldList = old();
  install(oldList, 1);      // Brevane for Photoshop as an earlier release laid it out
  // Stopping after four items leaves the shared ones out, which is why Brevane for Resolve, video
  // index 3, still reads 1 below.
  install(oldList, 15, 4);  // the film look for Resolve: its own old items, not the common ones
  auto photo = statuses({PluginKind::Photo});
  auto video = statuses({PluginKind::Video});
  EXPECT_EQ(photo[0], 2);
  EXPECT_EQ(photo[1], 4) << "earlier Photoshop releases shared the Common folders";
  EXPECT_EQ(photo[7], 1);
  EXPECT_EQ(video[5], 4);
  EXPECT_EQ(video[3], 1);
  // A current file decides over the old layout.
  install(current(), 1, 1);
  // The old layout is still complete on disk, but one current file is enough for the current list
  // to be judged instead, and that list is only partly there: 2 becomes 4.
  EXPECT_EQ(statuses({PluginKind::Photo})[0], 4);
}

TEST_F(Status, UnreadableTargetsCountAsAbsent) {
  // A link that loops makes every path below it unreadable; the query must
  // not end the program.
  fs::create_directories(Machine().apps() / "Vantrel");
  // The link's relative target is its own name, so resolving it never ends and the system reports
  // an error instead of "not found".
  fs::create_symlink("Quillmere", Machine().apps() / "Vantrel/Quillmere");
  install(current(), 15, 1);
  EXPECT_EQ(statuses({PluginKind::Video})[5], 4);
  const auto list = current();
  // Dropping the first target, the one file that was created, leaves none that can be found, hence
  // 1. An empty list gives 0, which keeps "nothing to check" apart from "absent".
  EXPECT_EQ(product::check_is_product_exists(list[14].first, {list[14].second.begin() + 1, list[14].second.end()}), 1);
  EXPECT_EQ(product::check_is_product_exists(list[14].first, {}), 0);
  EXPECT_EQ(product::GetProductStatus(list[14].first, list[14].second, {}).status, 4);
}

TEST_F(Status, CachedListsByKind) {
  product::ProductsList({}, {}, true);
  // Held by reference so that addresses can be compared: no kinds, or both kinds in either order,
  // must return the very same cached list.
  auto const& all = product::ProductsList({}, {}, false);
  EXPECT_EQ(&product::ProductsList({PluginKind::Photo, PluginKind::Video}, {}, false), &all);
  EXPECT_EQ(&product::ProductsList({PluginKind::Video, PluginKind::Photo}, {}, false), &all);
  auto const& video = product::ProductsList({PluginKind::Video}, {}, false);
  auto const& photo = product::ProductsList({PluginKind::Photo}, {}, false);
  ASSERT_EQ(video.size(), 9u);
  ASSERT_EQ(photo.size(), 9u);
  EXPECT_EQ(video.front().name, (product::PluginName{"VBV", "PPR", 3}));
  EXPECT_EQ(video.back().name, (product::PluginName{"VMW", "FPX", 3}));
  EXPECT_EQ(photo.front().name, (product::PluginName{"BV", "PS", 4}));

  // Without refresh the statuses of the first computation stay.
  install(current(), 15);
  EXPECT_EQ(product::ProductsList({PluginKind::Video}, {}, false)[5].status, 1);
  product::UpdatesInfo updates;
  updates.plugins[{PluginHost::DVC, PluginCode::VMW}] = {};
  // An updates entry makes the list be computed again even though refresh is false, so the files
  // installed above now show as 2.
  EXPECT_EQ(product::ProductsList({PluginKind::Video}, updates, false)[5].status, 2);
  clean();
  // The cache outlives this test, so it is rebuilt after the files are gone.
  product::ProductsList({}, {}, true);
}

TEST_F(Status, UniqueFilesAreThoseNoOtherProductLists) {
  auto const& unique = product::GetUniqueFilesMap();
  EXPECT_EQ(unique.size(), 18u);
  auto names = [&](product::PluginName const& n) {
    std::vector<std::string> out;
    for (auto const& a : unique.at(n)) out.push_back(a.name);
    return out;
  };
  EXPECT_EQ(names({"BV", "PS", 4}), std::vector<std::string>{"Brevane5.plugin"});
  EXPECT_EQ(names({"VMW", "DVC", 3}), std::vector<std::string>{"Mosswick3.ofx.bundle"});
  EXPECT_EQ(names({"VMW", "FPX", 3}), (std::vector<std::string>{"Mosswick3 FCPX Plugin.app", "Mosswick3"}));
  // The map is keyed by the whole PluginName, so at() throws if the licver here no longer matches
  // the manifest.
  EXPECT_EQ(unique.at({"HX", "LR", 2}).size(), 6u);
}

TEST_F(Status, SelectionsBecomePlans) {
  const std::vector<PluginKind> video{PluginKind::Video};
  const auto list = current();
  install(list, 15);  // film look for Resolve
  install(list, 13);  // Brevane for Resolve
  // The calls below pass false and would otherwise work from statuses computed before the two
  // installs.
  product::ProductsList({}, {}, true);

  // Every video product is present in some degree: the common files are there.
  auto paths = installer::installed_product_ex_list(video, {}, false);
  // A set, because the common files appear under several products but are expected once.
  std::set<fs::path> expected;
  for (size_t p = 10; p <= 18; ++p)
    for (auto const& a : list[p - 1].second) expected.insert(a.filePath());
  EXPECT_EQ(paths, expected);
  EXPECT_TRUE(installer::installed_product_ex_list({PluginKind::Photo}, {}, false).empty());

  // Ticking the film look leaves out its own files but keeps the common ones
  // that Brevane, staying, lists too.
  paths = installer::installed_product_ex_list(video, {{{PluginHost::DVC, PluginCode::VMW}, 1}}, false);
  // Entry 0 is the film look's own bundle and goes. Entry 1 is a common file that Brevane for
  // Resolve also lists, so it stays.
  EXPECT_EQ(paths.count(list[14].second[0].filePath()), 0u);
  EXPECT_EQ(paths.count(list[14].second[1].filePath()), 1u);
  EXPECT_EQ(paths.count(list[12].second[0].filePath()), 1u);

  // Only the first entry passes the video filter and becomes a plan. The second is not ticked, the
  // third yields no product although it is ticked, and the fourth is a photo product.
  const installer::Selection selection{{{PluginHost::DVC, PluginCode::VMW}, 1},
                                       {{PluginHost::PPR, PluginCode::VQF}, 0},
                                       {{PluginHost::DVC, PluginCode::VTD}, 1},
                                       {{PluginHost::PS, PluginCode::MW}, 1}};
  auto plan = installer::products_to_install(video, selection);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan.begin()->first, (product::PluginName{"VMW", "DVC", 3}));
  EXPECT_EQ(plan.begin()->second.size(), 4u);
  // No kinds means no filter, so the Photoshop entry joins the film look and the plan has two
  // products.
  EXPECT_EQ(installer::products_to_install({}, selection).size(), 2u);

  EXPECT_EQ(installer::suites_to_kinds({}), video);
  EXPECT_EQ(installer::suites_to_kinds({{0, 1}, {1, 0}}), video);
}

TEST_F(Status, UninstallListTextDefaultsAMissingSuiteToNotTicked) {
  const installer::Selection selection{{{PluginHost::PS, PluginCode::MW}, 1},
                                       {{PluginHost::PPR, PluginCode::VBV}, 1},
                                       {{PluginHost::PPR, PluginCode::VQF}, 0},
                                       {{PluginHost::DVC, PluginCode::VBV}, 1},
                                       {{PluginHost::DVC, PluginCode::VMW}, 1},
                                       {{PluginHost::FPX, PluginCode::VTD}, 1}};
  const std::vector<PluginKind> all{PluginKind::Photo, PluginKind::Video};
  EXPECT_EQ(installer::selected_plugins_displaytext(all, selection, {}), L"");
  EXPECT_EQ(installer::selected_plugins_displaytext(all, selection, {{0, 1}}), L"Mosswick plugin for Photoshop");
  // Names are grouped by host with a blank line between groups, and the text opens with a line
  // break. The unticked PPR entry is left out, and the ticked FPX entry adds no line either.
  EXPECT_EQ(installer::selected_plugins_displaytext(all, selection, {{1, 1}}),
            L"\r\nBrevane plugin for Premiere Pro / After Effects\r\n\r\n"
            L"Brevane plugin for DaVinci Resolve\r\nMosswick plugin for DaVinci Resolve");
}
