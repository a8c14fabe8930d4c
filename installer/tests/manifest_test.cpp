// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/manifest.h"

#include <gtest/gtest.h>

#include "machine.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using product::File_Action;
using product::PluginKind;
using product::ProductList;
using product::priv::build_product_list;
using product::priv::Vars;
using insttest::Machine;

namespace {

// Checks how manifest JSON turns into products with their target files, for the two embedded
// manifests and for small ones written in the tests. Variables and groups are expanded, and an
// item then either gets an absolute target path or is recorded as a failure. Tests of the embedded
// lists ask for them on the shared machine. Tests that need other folders activate a root of their
// own, parse the text directly and give the root back before checking anything.
ProductList listOf(product::InstallationView view) { return ProductList(view.begin(), view.end()); }

// A one-plugin manifest around the given "files" and extra "v1" members.
std::string manifest(std::string const& files, std::string const& extra = "") {
  // The extra members are pasted straight in front of "plugins", so a caller's text must end with
  // a comma, as in "vars":[...], or the JSON does not parse.
  return R"({"v1":{)" + extra + R"("plugins":[{"name":"VMW","host":"DVC","licver":3,"files":)" + files + "}]}}";
}

}  // namespace

TEST(EmbeddedManifest, CurrentManifestHasEighteenProductsWithTheirItems) {
  struct Row {
    const char *code, *host;
    int licver;
    size_t items;
  } const rows[] = {
      {"BV", "PS", 4, 4},   {"HX", "PS", 2, 4},   {"MW", "PS", 2, 4},   {"BV", "LR", 4, 8},   {"HX", "LR", 2, 8},
      {"MW", "LR", 2, 8},   {"BV", "AF", 4, 3},   {"HX", "AF", 2, 3},   {"MW", "AF", 2, 3},   {"VBV", "PPR", 3, 4},
      {"VQF", "PPR", 3, 4}, {"VMW", "PPR", 3, 4}, {"VBV", "DVC", 3, 4}, {"VQF", "DVC", 3, 4}, {"VMW", "DVC", 3, 4},
      {"VBV", "FPX", 3, 5}, {"VQF", "FPX", 3, 5}, {"VMW", "FPX", 3, 5},
  };
  // An empty set of kinds selects all products. Their order is checked too, since the tests below
  // pick products by position.
  const ProductList all = listOf(product::GetInstallationInfo({}));
  ASSERT_EQ(all.size(), std::size(rows));
  EXPECT_TRUE(product::GetInstallationFailures().empty());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(all[i].first, (product::PluginName{rows[i].code, rows[i].host, rows[i].licver}));
    EXPECT_EQ(all[i].second.size(), rows[i].items);
    // The first item of each product carries the main mark.
    EXPECT_TRUE(all[i].second.front().main);
    for (auto const& a : all[i].second) EXPECT_TRUE(a.filePath().is_absolute()) << a.filePath();
  }
  const ProductList video = listOf(product::GetInstallationInfo({PluginKind::Video}));
  const ProductList photo = listOf(product::GetInstallationInfo({PluginKind::Photo}));
  // The kinds split the list in half without reordering it: the nine PS, LR and AF products are
  // photo, the nine PPR, DVC and FPX products are video.
  EXPECT_EQ(video, ProductList(all.begin() + 9, all.end()));
  EXPECT_EQ(photo, ProductList(all.begin(), all.begin() + 9));
}

TEST(EmbeddedManifest, LightroomEntryResolvesItsVariables) {
  const ProductList all = listOf(product::GetInstallationInfo({}));
  const std::string apps = Machine().apps().string();
  const std::string lr = Machine().lr().string();
  auto const& bv = all[3].second;  // BV for LR
  const std::string folder = apps + "/Vantrel/Ardenmoor/Brevane 5 Plug-in for Lightroom";
  EXPECT_EQ(bv[0].filePath().native(), folder + "/Brevane5.app");
  EXPECT_EQ(bv[1].filePath().native(),
            lr + "/Export Presets/Vantrel Brevane 5/Export to Brevane Export subfolder.lrtemplate");
  EXPECT_EQ(bv[2].src, "BVLR");
  EXPECT_EQ(bv[2].filePath().native(), lr + "/Modules/brevane5.lrdevplugin/ExportFilterProvider.lua");
  EXPECT_EQ(bv[4].name, "Path.txt");
  // References are expanded in the lines to be written as well as in paths: this line is the
  // product's own folder, the one that holds Brevane5.app above.
  EXPECT_EQ(bv[4].write, std::vector<std::string>{folder});
  EXPECT_EQ(bv[5].filePath().native(), lr + "/External Editor Presets/Vantrel/Vantrel Brevane 5.lrtemplate");
  // Asserted, not just expected, because the lines up to index 8 are read next and a shorter list
  // would be read past its end.
  ASSERT_EQ(bv[5].write.size(), 12u);
  EXPECT_EQ(bv[5].write[1], "id = \"7E2D9B41-0A6C-4F3E-9B72-5C18E4A0D3F6\",");
  EXPECT_EQ(bv[5].write[2], "internalName = \"Vantrel Brevane 5\",");
  EXPECT_EQ(bv[5].write[8], "externalEditorFullPath = \"" + folder + "/Brevane5.app\",");
  EXPECT_EQ(all[4].second[2].src, "HXLR");
  EXPECT_EQ(all[5].second[3].src, "MWLR");
  // The common files of each kind resolve to the same paths for every product.
  for (size_t i = 1; i < 9; ++i) EXPECT_EQ(all[i].second.back().filePath(), all[0].second.back().filePath());
  for (size_t i = 10; i < 18; ++i) EXPECT_EQ(all[i].second.back().filePath(), all[9].second.back().filePath());
  EXPECT_EQ(all[9].second.back().filePath().native(), apps + "/Vantrel/Quillmere/Common/v3/Harvelle.app");
  // Index 17 is the last row of the table above, VMW for FPX. Its first item carries all three
  // marks at once, and its second lies in the Final Cut Pro folder.
  auto const& fcp = all[17].second[0];
  EXPECT_TRUE(fcp.run && fcp.zip && fcp.main);
  EXPECT_EQ(all[17].second[1].filePath().native(), Machine().fpx().string() + "/Vantrel/Mosswick3");
}

TEST(EmbeddedManifest, OldManifestListsEarlierReleases) {
  struct Row {
    const char *code, *host;
    size_t items;
  } const rows[] = {
      {"BV", "PS", 11},  {"HX", "PS", 9},   {"MW", "PS", 9},   {"BV", "AF", 8},   {"HX", "AF", 6},
      {"MW", "AF", 6},   {"BV", "LR", 13},  {"HX", "LR", 11},  {"MW", "LR", 11},  {"VBV", "PPR", 8},
      {"VQF", "PPR", 8}, {"VMW", "PPR", 7}, {"VBV", "DVC", 8}, {"VQF", "DVC", 8}, {"VMW", "DVC", 7},
      {"VBV", "FPX", 12}, {"VQF", "FPX", 12}, {"VMW", "FPX", 12},
  };
  // AF comes before LR in this list, the reverse of the current one, so positions 3 to 8 mean
  // other products here. From position 9 on the two lists agree.
  const ProductList old = listOf(product::GetOldInstallationInfo({}));
  ASSERT_EQ(old.size(), std::size(rows));
  EXPECT_TRUE(product::GetOldInstallationFailures().empty());
  for (size_t i = 0; i < old.size(); ++i) {
    SCOPED_TRACE(i + 1);
    // Each product of the old list is expected with licence version 0.
    EXPECT_EQ(old[i].first, (product::PluginName{rows[i].code, rows[i].host, 0}));
    EXPECT_EQ(old[i].second.size(), rows[i].items);
  }
  // The template folders of earlier releases are found under the Final Cut
  // Pro folder like the current ones.
  EXPECT_EQ(old[15].second[6].filePath(), Machine().fpx() / "Vantrel" / "Brevane5" / "large.png");
  EXPECT_EQ(old[9].second.back().filePath(), Machine().apps() / "Vantrel/Quillmere/Common/v3/Harvelle.app");
}

TEST(ManifestParser, MembersOfTheWrongTypeReadAsEmpty) {
  // A member of an unexpected type falls back to an empty value and does not make the product
  // fail. "plugins" and "files" may each be a single object in place of an array. In "write" the
  // number 7 is taken as the text 7, whereas a plain string in place of the array gives no lines.
  struct Case {
    const char* label;
    std::string text;
    size_t products;
    // Read as an integer only, so 2.0 and "3" both give 0. A larger number keeps its low 32 bits:
    // 4294967299 is 2^32 + 3 and gives 3.
    int licver;
    std::vector<std::string> write;
    bool main, run, zip;
  } const cases[] = {
      {"plain", manifest(R"([{"name":"a","dst":"/x","main":true,"run":true,"zip":true}])"), 1, 3, {}, true, true, true},
      {"marks must be the literal true",
       manifest(R"([{"name":"a","dst":"/x","main":"true","run":1,"zip":null}])"), 1, 3, {}, false, false, false},
      {"write as text", manifest(R"([{"name":"a","dst":"/x","write":"line"}])"), 1, 3, {}, false, false, false},
      {"empty write lines dropped", manifest(R"([{"name":"a","dst":"/x","write":["","a",7]}])"), 1, 3, {"a", "7"},
       false, false, false},
      {"single file object", manifest(R"({"name":"a","dst":"/x"})"), 1, 3, {}, false, false, false},
      {"licver as double", R"({"v1":{"plugins":{"name":"MW","host":"PS","licver":2.0,"files":[{"name":"a","dst":"/x"}]}}})",
       1, 0, {}, false, false, false},
      {"licver as text", R"({"v1":{"plugins":[{"name":"MW","host":"PS","licver":"3","files":[{"name":"a","dst":"/x"}]}]}})",
       1, 0, {}, false, false, false},
      {"licver low 32 bits", R"({"v1":{"plugins":[{"name":"MW","host":"PS","licver":4294967299,"files":[]}]}})", 1, 3,
       {}, false, false, false},
      {"plugins as text", R"({"v1":{"plugins":"all"}})", 0, 0, {}, false, false, false},
      {"no v1", R"({"v2":{"plugins":[{"name":"MW","host":"PS","files":[]}]}})", 0, 0, {}, false, false, false},
      {"v1 not an object", R"({"v1":[1]})", 0, 0, {}, false, false, false},
      {"bad syntax", R"({"v1":{"plugins":[}})", 0, 0, {}, false, false, false},
      {"nested too deep", R"({"v1":{"x":)" + std::string(22, '[') + "1" + std::string(22, ']') + R"(,"plugins":[]}})",
       0, 0, {}, false, false, false},
      {"nested within the limit", R"({"v1":{"x":)" + std::string(17, '[') + "1" + std::string(17, ']') +
       R"(,"plugins":[{"name":"MW","host":"PS","files":[]}]}})", 1, 0, {}, false, false, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    // The row within the limit nests 17 arrays inside two objects, 19 levels in all, and its
    // product must still be read.
    auto m = build_product_list(c.text);
    ASSERT_EQ(m.products.size(), c.products);
    if (c.products == 0) continue;
    EXPECT_EQ(m.products[0].first.licver, c.licver);
    // An empty "files" list leaves a product without items; the product itself stays in the list.
    if (m.products[0].second.empty()) continue;
    auto const& a = m.products[0].second[0];
    EXPECT_EQ(a.write, c.write);
    EXPECT_EQ(a.main, c.main);
    EXPECT_EQ(a.run, c.run);
    EXPECT_EQ(a.zip, c.zip);
  }
}

TEST(ManifestParser, VariablesAndGroups) {
  const std::string apps = Machine().apps().string();
  // Values are expanded when used, not when defined: $DEEP becomes $ROOT/Deep, then
  // $APPS/Vantrel/Deep, and takes whichever APPS is in force for that product. $PLUGININDEX is the
  // product's name followed by its host, so VMW for DVC gives VMWDVC.
  const std::string text = R"({"v1":{
    "vars":[{"name":"APPS","value":"/elsewhere"},{"name":"ROOT","value":"$APPS/Vantrel"},{"name":"DEEP","value":"$ROOT/Deep"}],
    "groups":[{"g":[{"name":"one","dst":"$ROOT"}]},{"other":[]},{"g":[{"group":"h"}],"h":[{"name":"two","dst":"$DEEP"}]}],
    "plugins":[
      {"name":"VMW","host":"DVC","files":[{"name":"$PLUGININDEX.txt","dst":"$DEEP"},{"group":"g"},{"group":"nothing"}]},
      {"name":"VBV","host":"PPR","vars":[{"name":"APPS","value":"/entry"}],"files":[{"name":"a","dst":"$ROOT"}]},
      {"name":"VQF","host":"FPX","files":[{"name":"$PLUGININDEX","dst":"$APPS"}]}
    ]}})";
  auto m = build_product_list(text);
  ASSERT_EQ(m.products.size(), 3u);
  // Collected in order, because the list must show where the items of a group are inserted: at the
  // place of the reference, with the nested group h expanded inside g.
  std::vector<std::string> first;
  for (auto const& a : m.products[0].second) first.push_back(a.filePath().string());
  // A manifest definition of a machine folder is ignored; groups defined in
  // several objects expand in object order; an undefined group adds nothing.
  EXPECT_EQ(first, (std::vector<std::string>{apps + "/Vantrel/Deep/VMWDVC.txt", apps + "/Vantrel/one",
                                             apps + "/Vantrel/Deep/two"}));
  // An entry's own definition wins, for that entry and those after it.
  EXPECT_EQ(m.products[1].second[0].filePath(), "/entry/Vantrel/a");
  // This entry defines nothing itself and still gets /entry, so the order of the products matters.
  EXPECT_EQ(m.products[2].second[0].filePath(), "/entry/VQFFPX");
}

TEST(ManifestParser, SubstitutionReplacesEachReferenceOnce) {
  Vars vars({{"APPS", "/Applications"},
             {"ARDENMOOR", "$APPS/Vantrel/Ardenmoor"},
             {"PLUGIN_NAME", "Vantrel Mosswick 3"},
             {"FOLDER", "/Users/a$PLUGIN_NAME"}});
  // Values of the names listed here are inserted unexpanded. FOLDER therefore keeps the
  // $PLUGIN_NAME inside it, although that name is defined.
  vars.literal = {"APPS", "FOLDER"};
  // A name runs as far as its characters allow: the dot ends $PLUGIN_NAME, but the X in
  // $PLUGIN_NAMEX belongs to the name, which is then undefined and stays as written. A dollar with
  // no name after it stays too, so $$APPS keeps its first dollar.
  struct Case {
    const char *text, *result;
  } const cases[] = {
      {"$ARDENMOOR/x", "/Applications/Vantrel/Ardenmoor/x"},
      {"$PLUGIN_NAME.lrtemplate", "Vantrel Mosswick 3.lrtemplate"},
      {"$PLUGIN_NAMEX", "$PLUGIN_NAMEX"},
      {"cost$", "cost$"},
      {"$$APPS", "$/Applications"},
      {"$9x", "$9x"},
      {"$FOLDER/y", "/Users/a$PLUGIN_NAME/y"},  // a machine folder is taken as it is
      {"", ""},
  };
  for (auto const& c : cases) EXPECT_EQ(product::priv::parse_string_value(vars, c.text), c.result) << c.text;

  // The replaced text is not scanned again: a value that spells a reference
  // by pieces stays as it is.
  Vars pieces({{"D", "$"}, {"N", "NAME"}, {"NAME", "bad"}});
  // $D gives a dollar and $N gives NAME; a second pass over the joined text would find $NAME and
  // return bad.
  EXPECT_EQ(product::priv::parse_string_value(pieces, "$D$N"), "$NAME");
}

TEST(ManifestParser, CyclesGiveAnEmptyList) {
  // A cycle costs the whole list, not only the item that meets it. It counts wherever an expansion
  // runs: in a target folder, in a group or in a written line, and also when the group holds a
  // good item before it refers to itself.
  struct Case {
    const char* label;
    std::string text;
  } const cases[] = {
      {"self-referring variable", manifest(R"([{"name":"a","dst":"$A"}])", R"("vars":[{"name":"A","value":"/x$A"}],)")},
      {"variables referring to each other",
       manifest(R"([{"name":"a","dst":"$A"}])", R"("vars":[{"name":"A","value":"$B"},{"name":"B","value":"/$A"}],)")},
      {"self-referring group", manifest(R"([{"group":"g"}])", R"("groups":[{"g":[{"name":"a","dst":"/x"},{"group":"g"}]}],)")},
      {"groups referring to each other",
       manifest(R"([{"group":"g"}])", R"("groups":[{"g":[{"group":"h"}]},{"h":[{"group":"g"}]}],)")},
      {"cycle in a written line",
       manifest(R"([{"name":"a","dst":"/x","write":["$A"]}])", R"("vars":[{"name":"A","value":"$A"}],)")},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    auto m = build_product_list(c.text);
    EXPECT_TRUE(m.products.empty());
  }
  // A cycle that no item uses fails nothing.
  EXPECT_EQ(build_product_list(manifest(R"([{"name":"a","dst":"/x"}])",
                                        R"("vars":[{"name":"A","value":"$B"},{"name":"B","value":"/$A"}],)"))
                .products.size(),
            1u);
  // A long chain without a cycle resolves up to the depth limit.
  std::string vars = R"("vars":[{"name":"V0","value":"/end"})";
  // Each variable refers to the one before it: V2 gives $V1, then $V0, then /end. With kMaxDepth
  // variables, starting from the last one uses the full depth allowed.
  for (int i = 1; i < product::priv::kMaxDepth; ++i)
    vars += R"(,{"name":"V)" + std::to_string(i) + R"(","value":"$V)" + std::to_string(i - 1) + "\"}";
  vars += "],";
  const std::string top = "$V" + std::to_string(product::priv::kMaxDepth - 1);
  auto chain = build_product_list(manifest(R"([{"name":"a","dst":")" + top + "\"}]", vars));
  ASSERT_EQ(chain.products.size(), 1u);
  EXPECT_EQ(chain.products[0].second[0].filePath(), "/end/a");
}

TEST(ManifestParser, UnresolvedOrRelativeTargetsLeaveOutTheirItems) {
  // An undefined name in "dst" or "src" drops the item, as does a target that is not absolute. In
  // a "write" line the undefined name is kept as plain text and the item stays.
  const std::string text = R"({"v1":{"plugins":[
      {"name":"VMW","host":"DVC","files":[{"name":"ok","dst":"/x"}]},
      {"name":"VBV","host":"DVC","files":[{"name":"a","dst":"/x"},{"name":"b","dst":"$NOPE/Vantrel"}]},
      {"name":"VQF","host":"DVC","files":[{"name":"c","dst":"relative"}]},
      {"name":"VQF","host":"PPR","files":[{"name":"d","src":"$MISSING","dst":"/x"}]},
      {"name":"VMW","host":"FPX","files":[{"name":"e","dst":"/x","write":["$NOT_A_PATH"]}]},
      {"name":"VBV","host":"FPX","files":[7]}
    ]}})";
  auto m = build_product_list(text);
  // Three of the six products remain. One that loses its only item to a failure is left out
  // altogether, unlike one whose "files" list was empty from the start.
  ASSERT_EQ(m.products.size(), 3u);
  EXPECT_EQ(m.products[0].first.code, "VMW");
  // The product keeps the item that resolves.
  EXPECT_EQ(m.products[1].first, (product::PluginName{"VBV", "DVC", 0}));
  ASSERT_EQ(m.products[1].second.size(), 1u);
  EXPECT_EQ(m.products[1].second[0].filePath(), "/x/a");
  EXPECT_EQ(m.products[2].first.host, "FPX");
  EXPECT_EQ(m.products[2].second[0].write, std::vector<std::string>{"$NOT_A_PATH"});
  // Failures follow manifest order: items b, c and d, then the entry 7.
  ASSERT_EQ(m.failures.size(), 4u);
  EXPECT_EQ(m.failures[0].name, (product::PluginName{"VBV", "DVC", 0}));
  // The reason quotes the target before expansion, with the item's name joined on, so the
  // undefined variable can be seen in it.
  EXPECT_EQ(m.failures[0].reason, "$NOPE is not defined: $NOPE/Vantrel/b");
  EXPECT_EQ(m.failures[1].reason, "not an absolute path: relative/c");
  EXPECT_EQ(m.failures[2].name.host, "PPR");
  // A file entry that is not an object reads as an item without name or
  // folder: no target path.
  EXPECT_EQ(m.failures[3].reason, "not an absolute path: ");
}

TEST(ManifestParser, MissingHostFolderLeavesOutOnlyTheItemsInIt) {
  testsupport::TempDir dir;
  const insttest::Layout machine{dir.path()};
  machine.make({"PS", "LR", "AF2", "AF3", "OFX", "FPX"});  // no Premiere Pro / After Effects folder
  vtplatform::folders::SetRoot(machine.root);
  // Parsed directly, since the lists the installer caches for the process were built on the shared
  // machine and would not show this one.
  auto m = build_product_list(product::gInstallerJSON);
  auto old = build_product_list(product::gOldInstallerJSON);
  // Given back before the first assertion: a failing ASSERT leaves the test at once, and the root
  // would then stay on this test's folder.
  insttest::UseMachine();

  // The host's products keep their items elsewhere (licences, shared
  // folders), so the uninstaller still finds and removes them.
  ASSERT_EQ(m.products.size(), 18u);
  int ppr = 0;
  for (auto const& [name, actions] : m.products) {
    // The comparison adds 1 for each PPR product, which makes sure below that all three are still
    // in the list.
    ppr += name.host == "PPR";
    EXPECT_FALSE(actions.empty());
    for (auto const& a : actions) {
      EXPECT_TRUE(a.filePath().is_absolute()) << a.filePath();
      EXPECT_FALSE(a.filePath().string().starts_with(machine.aepp().string())) << a.filePath();
    }
  }
  EXPECT_EQ(ppr, 3);
  // One failure for each of the three PPR products: only the item that goes into the AEPP folder
  // is dropped.
  ASSERT_EQ(m.failures.size(), 3u);
  for (auto const& f : m.failures) {
    EXPECT_EQ(f.name.host, "PPR");
    EXPECT_TRUE(f.reason.starts_with("$AEPP is not defined: $AEPP/Vantrel/")) << f.reason;
  }
  EXPECT_EQ(old.products.size(), 18u);
  EXPECT_EQ(old.failures.size(), 3u);
}

TEST(ManifestParser, MachineFolderHoldingADollarIsTakenAsItIs) {
  testsupport::TempDir dir;
  // The folder name holds one defined and one undefined reference. If machine folders were
  // expanded, APPS would contain $APPS and refer to itself, a cycle that empties the list, and
  // $NOPE would be an undefined name.
  const insttest::Layout machine{dir.path() / "m$APPS$NOPE"};
  machine.make({"PS", "LR", "AF2", "AF3", "AEPP", "OFX", "FPX"});
  vtplatform::folders::SetRoot(machine.root);
  auto m = build_product_list(product::gInstallerJSON);
  insttest::UseMachine();

  ASSERT_EQ(m.products.size(), 18u);
  EXPECT_TRUE(m.failures.empty());
  // Index 14 is VMW for DVC and index 0 is BV for PS, so a plug-in folder and the applications
  // folder are both checked with dollars in their paths.
  EXPECT_EQ(m.products[14].second[0].filePath(), machine.ofx() / "Vantrel/Mosswick3.ofx.bundle");
  EXPECT_EQ(m.products[0].second[2].filePath(), machine.apps() / "Vantrel/Ardenmoor/VantrelEULA.html");
}

TEST(ManifestParser, QuotesAndReplacement) {
  // Backslashes are doubled only between quotes. A backslash does not escape the quote after it:
  // in "in\" the second quote still closes the text, and what follows is left alone. A quote that
  // is not closed reaches to the end of the line.
  struct Case {
    const char *line, *result;
  } const cases[] = {
      {R"(path = "C:\dir",)", R"(path = "C:\\dir",)"},
      {R"(no quotes \ here)", R"(no quotes \ here)"},
      {R"(out\ "in\" out\)", R"(out\ "in\\" out\)"},
      {R"(open "a\b)", R"(open "a\\b")"},
      {R"(two "x\" and "y\\")", R"(two "x\\" and "y\\\\")"},
      {"", ""},
  };
  for (auto const& c : cases) EXPECT_EQ(product::priv::parse_quotes(c.line), c.result) << c.line;

  // The search goes on behind each inserted text; looking at it again would find the new a every
  // time and never finish.
  EXPECT_EQ(util::replaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(util::replaceAll("a.b.c", ".", "/"), "a/b/c");
  // Nothing to search for means nothing to replace, so the text comes back unchanged.
  EXPECT_EQ(util::replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(util::replaceAll("abc", "b", ""), "abc");
}

TEST(ManifestParser, GlobalVariablesFollowTheMachine) {
  auto vars = product::GetGlobalVars();
  const std::string lr = Machine().lr().string();
  // The whole map is compared, so an extra or a missing name fails as well as a wrong folder. The
  // three LR_ names are subfolders of the one Lightroom folder.
  EXPECT_EQ(vars, (std::map<std::string, std::string>{
                      {"AEPP", Machine().aepp().string()},
                      {"AF2", Machine().af2().string()},
                      {"AF3", Machine().af3().string()},
                      {"APPS", Machine().apps().string()},
                      {"CC", Machine().ps().string()},
                      {"FPX", Machine().fpx().string()},
                      {"LR_EXPORTPRESETS", lr + "/Export Presets"},
                      {"LR_EXTERNAL_EDITOR_PRESETS", lr + "/External Editor Presets"},
                      {"LR_MODULES", lr + "/Modules"},
                      {"OFX", Machine().ofx().string()},
                  }));
  testsupport::TempDir dir;
  const insttest::Layout bare{dir.path()};
  bare.make({});
  vtplatform::folders::SetRoot(bare.root);
  // The same call now answers for the bare machine, so the variables must be worked out anew each
  // time and not kept from the first call.
  vars = product::GetGlobalVars();
  insttest::UseMachine();
  // Only the Applications folder and Lightroom's (named whether or not it
  // exists) are left.
  EXPECT_EQ(vars.size(), 4u);
  // The four names left are APPS and the three LR_ ones; those that stand for other hosts' folders
  // are absent from the map, not present with an empty value.
  EXPECT_EQ(vars.count("APPS"), 1u);
  EXPECT_EQ(vars.count("LR_MODULES"), 1u);
}
