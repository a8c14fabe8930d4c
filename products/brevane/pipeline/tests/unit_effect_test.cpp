// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The effect's cache reset and its render statistics callbacks.
#include <gtest/gtest.h>

#include "pipeline/bv_effect.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace fb = root::filter::bv;
using Log = VT_NS::helper::Logger;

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
  EXPECT_EQ(now->featureCache->maxBytes, 1073741824u);
  EXPECT_EQ(now->personCache->size(), 0u);

  effect.enableCache = false;
  effect.resetCache();
  now = root::bv::bvEffect::results().Get();
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->personCache || now->faceCache || now->featureCache);
  EXPECT_EQ(now->faceRunMilliseconds, 12);
  root::bv::bvEffect::results().Set(std::nullopt);
}

TEST(RenderStatistics, MeansPerModelAndTheFaceWidths) {
  fb::ResultData r;
  r.personRunMilliseconds = 9;
  r.faceRunMilliseconds = 4;
  r.featureRunMilliseconds = {3, 6};
  r.faces.faces.push_back({model::FaceID{1}, model::FaceInfo{model::Rect{10, 0, 50, 40}, 1.0f}});
  const auto made = root::bv::bvLoggerDataMaker(r);
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made.at("2.feat").size(), 2u);
  EXPECT_TRUE(root::bv::bvLoggerDataMaker(std::nullopt).empty());

  root::Logger::Extras collected = made;
  collected["4.rects"].emplace_back(std::int32_t{20});
  const auto pairs = root::bv::bvLoggerDataHandler(collected);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(Log::Formatter::toYaml(pairs[0]), "- mt: [4,4,9]");
  EXPECT_EQ(Log::Formatter::toYaml(pairs[1]), "- ms: [20,40,30]");

  // No face ever parsed or found: two means, and an empty text.
  root::Logger::Extras none{{"1.face", {Log::Value(std::int32_t{5})}}, {"3.human", {Log::Value(std::int32_t{7})}}};
  const auto empty = root::bv::bvLoggerDataHandler(none);
  EXPECT_EQ(Log::Formatter::toYaml(empty[0]), "- mt: [5,7]");
  EXPECT_EQ(Log::Formatter::toYaml(empty[1]), "- ms: ");

  // Frames rendered without faces, as the render statistics collect them.
  fb::ResultData faceless;
  faceless.faceRunMilliseconds = 6;
  faceless.personRunMilliseconds = 10;
  root::Logger::Extras gathered;
  for (int frame = 0; frame < 2; ++frame)
    for (const auto& [name, list] : root::bv::bvLoggerDataMaker(faceless))
      gathered[name].insert(gathered[name].end(), list.begin(), list.end());
  const auto noFaces = root::bv::bvLoggerDataHandler(gathered);
  ASSERT_EQ(noFaces.size(), 2u);
  EXPECT_EQ(Log::Formatter::toYaml(noFaces[0]), "- mt: [6,10]");
  EXPECT_EQ(Log::Formatter::toYaml(noFaces[1]), "- ms: ");
}

}  // namespace
