// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The parameter buttons, the pop-up identities and the external reload.
#include "controls/param_buttons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "controls/looks.h"
#include "controls_test_support.h"
#include "foundation/file.h"
#include "look_effect.h"

namespace {

using namespace VT_PLUGINROOT_NS;
using ct::fs::path;
using mw::MWParamBlock;
using FloatValue = VT_PLUGINROOT_NS::float_t;
using mw::controls::HandleParam;
using mw::priv::hashFileName;

MWParamBlock defaults() {
  MWParamBlock b{};
  mw::controls::ResetBlock(b);
  return b;
}

// Records what the controls apply.
struct Applied {
  std::vector<ParamValueMap> calls;
  // The function keeps a pointer to this object, so the Applied must stay in place for as long as
  // the function may be called.
  vBase::Apply fn() {
    return [this](const ParamValueMap& m) { calls.push_back(m); };
  }
};

// Spreads a 32-bit value over four consecutive ids, lowest byte first: 0x01020304 from id 10 gives
// 10 = 4, 11 = 3, 12 = 2 and 13 = 1.
ParamValueMap bytes(int first, std::uint32_t v) {
  ParamValueMap m;
  for (int k = 0; k < 4; ++k) m[first + k] = int((v >> (8 * k)) & 0xff);
  return m;
}

class Buttons : public ct::Home {};

TEST_F(Buttons, ButtonIds) {
  EXPECT_EQ(mw::controls::ExportButtonParamID(), 154);
  EXPECT_EQ(mw::controls::ImportButtonParamID(), 8);
  EXPECT_EQ(mw::controls::ActionButtonParamIDs(), std::vector<int>{46});
}

TEST_F(Buttons, InputLutChoiceStoresTheChosenFilesNameHash) {
  // Listed here as b, a; the pop-up sorts by name, so choice 1 is "a" and choice 2 is "b".
  saveFolders({lutFolder("x", {{"b.cube", ct::cube1D(0.5f)}, {"a.cube", ct::cube1D(0.2f)}})});
  MWParamBlock b = defaults();
  Applied applied;
  b.params.inputLutChoice = 2;  // "None", "a", "b"
  // Without a store, choice 2 cannot be resolved to a file. The call still succeeds and applies a
  // hash of 0, the same as for "None".
  EXPECT_TRUE(HandleParam(9, &b, applied.fn())) << "no store yet";
  ASSERT_TRUE(startStore());
  EXPECT_TRUE(HandleParam(9, &b, applied.fn()));
  b.params.inputLutChoice = 3;  // beyond the list
  EXPECT_TRUE(HandleParam(9, &b, applied.fn()));
  ASSERT_EQ(applied.calls.size(), 3u);
  EXPECT_EQ(applied.calls[0], bytes(10, 0));
  EXPECT_EQ(applied.calls[1], bytes(10, hashFileName("b.cube")));
  EXPECT_EQ(applied.calls[2], bytes(10, 0));
  EXPECT_FALSE(HandleParam(9, nullptr, applied.fn()));
  // With a block but nothing to apply to, this id still reports success; a missing block above is
  // a failure.
  EXPECT_TRUE(HandleParam(9, &b, {}));
}

TEST_F(Buttons, StyleChoiceStoresTheLooksCodeAndOtherChangesKeepBothPopups) {
  MWParamBlock b = defaults();
  Applied applied;
  // Look 4 has the code 'wesa', whose lowest byte is 'a', so ids 22 to 25 spell it backwards.
  b.styleChoice = 4;
  EXPECT_TRUE(HandleParam(21, &b, applied.fn()));
  ASSERT_EQ(applied.calls.size(), 1u);
  EXPECT_EQ(applied.calls[0], (ParamValueMap{{22, int('a')}, {23, int('s')}, {24, int('e')}, {25, int('w')}}));
  // The looks have indices 0 to 21, so 22 is the first one past the end.
  b.styleChoice = 22;
  EXPECT_TRUE(HandleParam(21, &b, applied.fn()));
  EXPECT_EQ(applied.calls.size(), 1u) << "an index outside the list applies nothing";
  // Without an apply function there is nothing to do and a missing block does not matter; with
  // one, the block is needed and its absence is a failure.
  EXPECT_TRUE(HandleParam(21, nullptr, {}));
  EXPECT_FALSE(HandleParam(21, nullptr, applied.fn()));

  b.params.inputLutIndex = 3;
  b.lookIndex = 7;
  // Ids without an action of their own. For these the answer restates both pop-ups from the
  // indices in the block: 9 from inputLutIndex and 21 from lookIndex.
  for (int id : {0, 54, 153}) {
    applied.calls.clear();
    EXPECT_TRUE(HandleParam(id, &b, applied.fn())) << id;
    ASSERT_EQ(applied.calls.size(), 1u);
    EXPECT_EQ(applied.calls[0], (ParamValueMap{{9, 3}, {21, 7}})) << id;
  }
  // Unlike 9 and 21, such an id fails when there is no apply function.
  EXPECT_FALSE(HandleParam(54, &b, {}));
  EXPECT_FALSE(HandleParam(54, nullptr, applied.fn()));
}

TEST_F(Buttons, InspireMeWithEverythingOffAppliesNothing) {
  MWParamBlock b = defaults();
  b.params.applyStyles = 0;
  std::mt19937 engine(7);
  Applied applied;
  EXPECT_TRUE(HandleParam(46, &b, applied.fn(), engine));
  ASSERT_EQ(applied.calls.size(), 1u);
  // Nothing is drawn, yet the apply function is still called, with an empty map. The call without
  // a block below ends the same way.
  EXPECT_TRUE(applied.calls[0].empty());
  EXPECT_TRUE(HandleParam(46, nullptr, applied.fn(), engine));
  EXPECT_TRUE(applied.calls[1].empty());
}

TEST_F(Buttons, InspireMePicksALookAndDrawsWithinEachRange) {
  MWParamBlock b = defaults();
  // These sections are switched on so that their controls are drawn as well; the ids are checked
  // further down.
  b.params.tintToning = 1;
  b.params.shadowToning = 1;  // "Sepia": only strength and mid point drawn
  b.params.toneCurve = 1;
  b.params.hslAdjustments = 1;
  b.params.skinTones = 1;
  const auto& presets = mw::priv::constructBVPreset();
  const Params tree = mw::controls::AllParams();
  std::set<int> looksSeen;
  for (std::uint32_t seed = 0; seed < 60; ++seed) {
    // Two engines with the same seed: drawing advances an engine, so one engine used twice would
    // give different results.
    std::mt19937 engine(seed), again(seed);
    const ParamValueMap m = mw::controls::InspireMe(b, engine);
    EXPECT_EQ(m, mw::controls::InspireMe(b, again)) << "a fixed seed repeats";
    // at() throws when id 21 is missing, so a draw that picks no look fails the test here.
    const int k = std::get<int>(m.at(21));
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 22);
    looksSeen.insert(k);
    const Preset& look = presets[k];
    // The four bytes of the look's code have to go with its index, or the stored identity would
    // name another look than the pop-up.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::get<int>(m.at(22 + i)), int((look.code >> (8 * i)) & 0xff));
    bool lookIsMono = false;
    for (const auto& slot : look.slots) {
      if (slot.kind == 8) {
        EXPECT_EQ(m.count(slot.paramId), 0u) << "the grain slider is left";
        continue;
      }
      // Look sliders carry the scale 1 and a value from 0 to 100, while the percent parameters
      // further down carry the scale 100.
      const auto& v = std::get<FloatValue>(m.at(slot.paramId));
      EXPECT_EQ(v.scale, 1.0f);
      // Sliders of kind 1 are drawn from their upper half only, 50 to 100; the others use the
      // whole range.
      EXPECT_GE(v.value, slot.kind == 1 ? 50.0f : 0.0f);
      EXPECT_LE(v.value, 100.0f);
      for (const auto& c : slot.components)
        if (c.paramId == 87) {
          // A look is monochrome when one of its sliders drives parameter 87 and that range starts
          // at 1. The break leaves the loop over components only, and the remaining slots are
          // still checked.
          lookIsMono = c.ranges.front().lo == 1;
          break;
        }
    }
    // The shadow preset chosen above fixes these two, so they are left out and only strength and
    // mid point, such as 92, are drawn.
    EXPECT_EQ(m.count(90) + m.count(91), 0u);
    for (int id : {92, 97, 94, 95, 96, 100, 103, 107}) EXPECT_EQ(m.count(id), 1u) << id;
    // The HSL controls are drawn for colour looks only, even though HSL is switched on in the
    // block.
    EXPECT_EQ(m.count(157), lookIsMono ? 0u : 1u) << look.name;
    EXPECT_EQ(m.count(112), lookIsMono ? 0u : 1u) << look.name;
    for (const auto& [id, value] : m) {
      // The look's own ids end at 45 and were checked above. Whatever lies beyond is held against
      // the range its entry in the parameter tree declares.
      if (id <= 45) continue;
      const auto* p = std::get_if<ParamValue>(tree.find(id));
      ASSERT_TRUE(p) << id;
      if (p->type == kParamPercent) {
        const auto& f = std::get<FloatValue>(value);
        EXPECT_EQ(f.scale, 100.0f) << id;
        EXPECT_GE(f.value, float(p->min)) << id;
        EXPECT_LE(f.value, float(p->max)) << id;
      } else {
        const int v = std::get<int>(value);
        EXPECT_GE(v, p->min) << id;
        EXPECT_LE(v, p->max) << id;
      }
    }
  }
  // Sixty seeds over 22 looks should reach well over ten of them; a pick that is stuck or confined
  // to a few would fail here.
  EXPECT_GT(looksSeen.size(), 10u);
}

TEST_F(Buttons, InspireMeWithAMonochromeLookDrawsTheMixerInsteadOfHsl) {
  MWParamBlock b = defaults();
  // The block itself is in colour, so it can only be the drawn look that brings in the mixer.
  b.params.monochrome = 0;
  b.params.hslAdjustments = 1;
  b.params.bwAdjustments = 1;
  bool found = false;
  // No fixed seed is assumed to give the monochrome look: seeds are tried until one picks index 1,
  // at most 400 of them.
  for (std::uint32_t seed = 0; seed < 400 && !found; ++seed) {
    std::mt19937 engine(seed);
    const ParamValueMap m = mw::controls::InspireMe(b, engine);
    if (std::get<int>(m.at(21)) != 1) continue;  // 'mono'
    found = true;
    for (int id = 134; id <= 146; ++id)
      if (id != 140) {
        EXPECT_EQ(m.count(id), 1u) << id;
      }
    EXPECT_EQ(m.count(109), 0u);
    EXPECT_EQ(m.count(112), 0u);
  }
  // Without this check the test would pass with nothing compared if none of the seeds picked that
  // look.
  EXPECT_TRUE(found);
}

TEST_F(Buttons, SelectLutFolderReplacesTheSavedFoldersAndKeepsTheChosenFile) {
  const path a = lutFolder("a", {{"a.cube", ct::cube1D(0.1f)}, {"keep.cube", ct::cube1D(0.2f)}});
  const path other = lutFolder("other", {{"z.cube", ct::cube1D(0.3f)}});
  saveFolders({a, other});
  auto store = startStore();
  ASSERT_TRUE(store);
  // The files of both folders form one list sorted by name, without their type. With "None" at 0,
  // "keep" is choice 2.
  ASSERT_EQ(store->lutNames(), (std::vector<std::string>{"a", "keep", "z"}));
  // Asking clears the flag, so one reload gives a single true; whoever asks first gets it.
  EXPECT_TRUE(mw::controls::NeedReloadPopup());
  EXPECT_FALSE(mw::controls::NeedReloadPopup());
  MWParamBlock b = defaults();
  b.params.inputLutChoice = 2;  // "keep"
  Applied applied;

  // Cancelled: nothing written, nothing reloaded.
  const std::string listBefore = VT_NS::util::file::ReadText(VT_NS::LUTFolderListPath(), 1 << 20);
  // No answer is queued, so the panel counts as cancelled. It is still recorded, which is why two
  // requests are expected later.
  EXPECT_FALSE(HandleParam(8, &b, applied.fn()));
  EXPECT_EQ(VT_NS::util::file::ReadText(VT_NS::LUTFolderListPath(), 1 << 20), listBefore);
  EXPECT_TRUE(applied.calls.empty());

  // The new folder has a file of the same name, so the selection can be followed although the list
  // around it changes.
  const path c = lutFolder("c", {{"b.cube", ct::cube1D(0.4f)}, {"keep.cube", ct::cube1D(0.5f)}});
  panels->answerFolder(chosen(c));
  EXPECT_TRUE(HandleParam(8, &b, applied.fn()));
  const auto requests = panels->folderRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].title, "Select LUT Folder");
  ASSERT_TRUE(requests[1].directory);
  EXPECT_EQ(*requests[1].directory, a) << "starts at the first saved folder";

  const auto saved = VT_NS::LUTFolderRepresentations();
  ASSERT_EQ(saved.size(), 1u) << "the choice replaces the list";
  EXPECT_EQ(saved[0].path, c.string());
  // The saved entry holds a bookmark made for the folder besides its path.
  EXPECT_EQ(saved[0].bookmark, ct::ui::CreateFolderBookmark(c));
  EXPECT_EQ(store->lutNames(), (std::vector<std::string>{"b", "keep"}));
  ASSERT_EQ(applied.calls.size(), 1u);
  EXPECT_EQ(applied.calls[0], (ParamValueMap{{9, 2}})) << "the pop-up follows the file by name";
  EXPECT_TRUE(mw::controls::NeedReloadPopup());
  EXPECT_FALSE(mw::controls::NeedReloadPopup());

  // The chosen file gone after a reload: "None".
  b.params.inputLutChoice = 1;  // "b"
  // The file is deleted without telling the store, which still lists it; the reload is what has to
  // notice.
  ct::fs::remove(c / "b.cube");
  applied.calls.clear();
  EXPECT_TRUE(mw::controls::ReloadExternals(&b, applied.fn()));
  EXPECT_EQ(applied.calls.at(0), (ParamValueMap{{9, 0}}));
  EXPECT_FALSE(mw::controls::ReloadExternals(nullptr, applied.fn()));
}

// Reads of the host values and the tree on render threads while the
// parameter thread reloads the LUTs: every read sees a whole list.
TEST_F(Buttons, ReadsDuringReloadsSeeAWholeList) {
  saveFolders({lutFolder("x", {{"a.cube", ct::cube1D(0.1f)}, {"b.cube", ct::cube1D(0.2f)}})});
  ASSERT_TRUE(startStore());
  const ct::LookEffect effect;
  const std::uint32_t hashB = hashFileName("b.cube");
  std::map<int, int> raw;
  // The stored identity of b.cube as a host keeps it: its name hash in ids 10 to 13, lowest byte
  // first.
  for (int k = 0; k < 4; ++k) raw[10 + k] = int((hashB >> (8 * k)) & 0xff);
  std::atomic<bool> stop{false};
  // The readers only count what goes wrong, and the main thread makes the single check after they
  // have finished.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        // "b" comes second in the list, so its hash has to resolve to index 2. A list caught half
        // filled would give another index or none.
        if (effect.read(raw)->block().params.inputLutIndex != 2) ++bad;
        const Params tree = effect.allParams();
        const auto* lut = std::get_if<ParamPopup>(tree.find(9));
        // The tree is built separately from the block, so its pop-up text needs a check of its
        // own.
        if (!lut || lut->choiceText != "None|a|b") ++bad;
      }
    });
  MWParamBlock b = defaults();
  b.params.inputLutChoice = 2;
  Applied applied;
  // The apply function runs for the reloads on this thread and the readers never touch applied, so
  // its list needs no lock.
  for (int k = 0; k < 20; ++k) EXPECT_TRUE(mw::controls::ReloadExternals(&b, applied.fn()));
  // Set before the joins, as the readers loop until they see it. They hold references to the
  // locals above and have to end before those go.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, 0);
  // The files never change, so each reload has to keep "b" at choice 2.
  for (const auto& call : applied.calls) EXPECT_EQ(call, (ParamValueMap{{9, 2}}));
}

}  // namespace
