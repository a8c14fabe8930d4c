// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The effect's cache reset, its render statistics callbacks and its words
// on a frame whose working images cannot be had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/bv_effect.h"
#include "pluginroot/context_pool.h"
#include "pluginroot/process_data.h"
#include "starved_device.h"
#include "testsupport/log_lines.h"
#include "testsupport/temp_dir.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace fb = root::filter::bv;
using Log = VT_NS::helper::Logger;
using Dims = VT_PSDK_NS::common::Dimensions;

// The results are reached through a static accessor and outlive the effect, so the test stores a
// marker, checks that resetCache swaps only the caches around it, and clears the slot at the end.
TEST(ResetCache, GivesThreeEmptyCachesOrNoneAndKeepsTheRest) {
  root::bv::bvEffect effect;
  fb::ResultData kept;
  kept.faceRunMilliseconds = 12;
  root::bv::bvEffect::results().Set(kept);
  effect.enableCache = true;
  effect.resetCache();
  auto now = root::bv::bvEffect::results().Get();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->faceRunMilliseconds, 12);
  ASSERT_TRUE(now->personCache && now->faceCache && now->featureCache);
  EXPECT_EQ(now->faceCache->maxCount, 1000u);
  EXPECT_EQ(now->personCache->maxCount, 100000u);
  EXPECT_EQ(now->featureCache->maxBytes, fb::kFeatureCacheBytes);
  EXPECT_EQ(now->personCache->size(), 0u);

  effect.enableCache = false;
  effect.resetCache();
  now = root::bv::bvEffect::results().Get();
  ASSERT_TRUE(now);
  // The three pointers are joined with "or", so one cache left behind is enough to fail this.
  EXPECT_FALSE(now->personCache || now->faceCache || now->featureCache);
  EXPECT_EQ(now->faceRunMilliseconds, 12);
  root::bv::bvEffect::results().Set(std::nullopt);
}

// The statistics work in two stages: the maker turns one frame's result into named lists, the
// lists are joined over many frames, and the handler reduces them to two log pairs, the mean times
// and the face widths.
TEST(RenderStatistics, MeansPerModelAndTheFaceWidths) {
  fb::ResultData r;
  r.personRunMilliseconds = 9;
  r.faceRunMilliseconds = 4;
  r.featureRunMilliseconds = {3, 6};
  r.faces.faces.push_back({model::FaceID{1}, model::FaceInfo{model::Rect{10, 0, 50, 40}, 1.0f}});
  const auto made = root::bv::bvLoggerDataMaker(r);
  ASSERT_EQ(made.size(), 4u);
  // Both feature times go into one list, so their mean is taken over runs and not over frames.
  EXPECT_EQ(made.at("2.feat").size(), 2u);
  EXPECT_TRUE(root::bv::bvLoggerDataMaker(std::nullopt).empty());

  root::Logger::Extras collected = made;
  // Stands for a second face, 20 wide, beside the one of 50 - 10 = 40. The widths then give
  // smallest 20, largest 40 and mean 30; the feature times 3 and 6 average 4.5, which is written
  // as 4.
  collected["4.rects"].emplace_back(std::int32_t{20});
  const auto pairs = root::bv::bvLoggerDataHandler(collected);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(Log::Formatter::toYaml(pairs[0]), "- mt: [4,4,9]");
  EXPECT_EQ(Log::Formatter::toYaml(pairs[1]), "- ms: [20,40,30]");

  // No face ever parsed or found: two means, and an empty text.
  root::Logger::Extras none{{"1.face", {Log::Value(std::int32_t{5})}}, {"3.human", {Log::Value(std::int32_t{7})}}};
  // With no feature list the handler leaves that mean out rather than writing a zero, so the
  // positions in the text shift.
  const auto empty = root::bv::bvLoggerDataHandler(none);
  EXPECT_EQ(Log::Formatter::toYaml(empty[0]), "- mt: [5,7]");
  EXPECT_EQ(Log::Formatter::toYaml(empty[1]), "- ms: ");

  // Frames rendered without faces, as the render statistics collect them.
  fb::ResultData faceless;
  faceless.faceRunMilliseconds = 6;
  faceless.personRunMilliseconds = 10;
  root::Logger::Extras gathered;
  // Appends each frame's lists under their names. Two equal frames must give the same means as
  // one, and a result without faces must not add a width.
  for (int frame = 0; frame < 2; ++frame)
    for (const auto& [name, list] : root::bv::bvLoggerDataMaker(faceless))
      gathered[name].insert(gathered[name].end(), list.begin(), list.end());
  const auto noFaces = root::bv::bvLoggerDataHandler(gathered);
  ASSERT_EQ(noFaces.size(), 2u);
  EXPECT_EQ(Log::Formatter::toYaml(noFaces[0]), "- mt: [6,10]");
  EXPECT_EQ(Log::Formatter::toYaml(noFaces[1]), "- ms: ");
}

// A long run of identical frames (a still held on the timeline) is one
// cache miss a frame, each frame its own key: the caches resetCache makes
// hold at most 256 MiB together however long the run, and keep the frames
// nearest the play head.
TEST(ResetCache, ALongRunOfIdenticalFramesStaysWithinTheCacheBudget) {
  root::bv::bvEffect effect;
  effect.enableCache = true;
  effect.resetCache();
  const auto kept = root::bv::bvEffect::results().Get();
  ASSERT_TRUE(kept && kept->faceCache && kept->personCache && kept->featureCache);
  // `kept` still shares ownership of the three caches, so clearing the static slot does not
  // destroy them, and nothing stays behind if a later check fails.
  root::bv::bvEffect::results().Set(std::nullopt);

  // What one frame's models leave: the detector's 63,000 outputs, a coded
  // 512 x 512 person map and a coded 384 x 384 face-parsing map.
  fb::FaceCacheEntry face;
  // 63,000 floats of 4 bytes are the 252,000 bytes set as the raw length. Copies of the entry
  // share this one buffer, yet each stored entry is counted in full, so the test reaches the
  // limits without using that much memory.
  face.features.values = std::shared_ptr<float[]>(new float[63000]());
  face.features.rawLength = 252000;
  const auto coded = [](std::uint64_t size) {
    model::Features raw;
    raw.rawLength = size;
    raw.bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]());
    for (std::uint64_t i = 0; i < size; ++i) raw.bytes[i] = (i / 24) % 3;  // label edges
    return raw.compress();
  };
  const fb::BodyCacheEntry person{coded(512 * 512)};
  const fb::FeatCacheEntry parsing{coded(384 * 384)};
  // The hash is the same for each frame and only the time differs, as with a held still. Time
  // alone therefore separates the keys and decides what is evicted.
  const auto key = [](std::int64_t t) { return fb::FrameKey{0x5eed, root::filter::FrameSourceIndex{1920, 1080, 1, t}}; };
  const model::Rect box{800, 300, 1100, 650};

  // The first insert starts each cache's warm-up.
  kept->faceCache->insert(key(-1), face);
  kept->personCache->insert(key(-1), person);
  kept->featureCache->insert({0x5eed, std::get<1>(key(-1)), fb::RectOrder{box}}, parsing);
  // These caches were made by resetCache and not with the test's own clock, so the wait is real:
  // the five-second warm-up and a margin of 200 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(5200));
  const std::int64_t frames = 6000;
  // Face entries alone would come to 6000 x 252,636 bytes, about 1.5 GB. Times only rise, so the
  // entry farthest from each new one is the oldest: frame 0 has to be gone at the end and the last
  // frame present.
  for (std::int64_t t = 0; t < frames; ++t) {
    kept->faceCache->insert(key(t), face);
    kept->personCache->insert(key(t), person);
    kept->featureCache->insert({0x5eed, std::get<1>(key(t)), fb::RectOrder{box}}, parsing);
  }
  const std::uint64_t total = kept->faceCache->bytes() + kept->personCache->bytes() + kept->featureCache->bytes();
  EXPECT_LE(total, std::uint64_t{256} << 20);
  EXPECT_LE(kept->faceCache->bytes(), kept->faceCache->maxBytes);
  EXPECT_TRUE(kept->faceCache->at(key(frames - 1)));
  EXPECT_FALSE(kept->faceCache->at(key(0)));
  EXPECT_TRUE(kept->personCache->at(key(frames - 1)));
}

TEST(BrevaneEffect, AFrameWhoseWorkingImagesCannotBeHadSaysSoInWords) {
  testsupport::TempDir home;
  // Set before startup, so that the log lines counted below land in the temporary directory.
  setenv("VT_FOLDERS_ROOT", home.path().c_str(), 1);
  root::bv::bvEffect effect;
  effect.startup({"OFX", "test"});
  const auto params = effect.createParams();
  ASSERT_TRUE(params);

  Dims dims;
  dims.width = 16;
  dims.rows = 8;
  // 16 pixels of 4 bytes give 64 bytes a row, and 8 rows give the 512 bytes of each buffer.
  dims.pixelBytes = 4;
  dims.rowBytes = 64;
  dims.pixelType = VT_PSDK_NS::common::kPixelRGBA;
  // The destination gets its own fill value, so a single byte written by the refused render would
  // show.
  std::vector<std::uint8_t> source(512, 0x40), destination(512, 0xEE);
  const auto pool = std::make_shared<root::ContextPool>(root::kPoolCapacity);
  root::ProcessDataDescriptor starved;
  starved.pool = pool;
  starved.device = std::make_shared<testsupport::StarvedDevice>(4096);
  starved.deviceKey = 77;
  starved.frames = {{0, source.data()}};
  starved.dstData = destination.data();
  starved.src = starved.dst = dims;
  starved.frameStep = 1;

  const std::string said = "Brevane cannot render this 16 x 8 frame: there is not enough memory for its working images.";
  EXPECT_FALSE(effect.process(starved, {8, 8}, params->values));
  EXPECT_EQ(effect.takeHostMessage(), said);
  // Taking the message also clears it; a second call finds nothing, so one failure is not reported
  // twice.
  EXPECT_EQ(effect.takeHostMessage(), std::nullopt) << "taken once";
  EXPECT_EQ(destination, std::vector<std::uint8_t>(512, 0xEE)) << "destination touched";
  EXPECT_EQ(testsupport::logLinesWith(home.path(), said), 1);

  // A frame refused for another reason on the same device says nothing.
  const struct {
    const char* what;
    std::function<void(root::ProcessDataDescriptor&)> change;
  } quiet[] = {
      {"no pool", [](auto& d) { d.pool.reset(); }},
      {"no device", [](auto& d) { d.device.reset(); }},
      {"destination of another size", [](auto& d) { d.dst.rows = 4; }},
      {"row bytes below the width", [](auto& d) { d.src.rowBytes = 40; }},
  };
  for (const auto& q : quiet) {
    SCOPED_TRACE(q.what);
    // A fresh copy for each row keeps the changes from piling up, so a refusal has a single cause.
    auto d = starved;
    q.change(d);
    EXPECT_FALSE(effect.process(d, {8, 8}, params->values));
    EXPECT_EQ(effect.takeHostMessage(), std::nullopt);
  }
  // Still one line: the quiet refusals did not log the message either.
  EXPECT_EQ(testsupport::logLinesWith(home.path(), said), 1);
  effect.shutdown({});
  // The environment belongs to the whole process, so the variable is removed before the directory
  // it names is deleted at the end of the scope.
  unsetenv("VT_FOLDERS_ROOT");
}

}  // namespace
