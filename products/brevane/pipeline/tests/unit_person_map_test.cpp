// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The person map as the frame's faces refine it: skin and hair only near a
// face, and a face's parsing map where the segmentation saw no person.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pipeline/runner.h"

namespace {

namespace fb = VT_PLUGINROOT_NS::filter::bv;

constexpr std::uint8_t kBackground = 0, kSkin = 1, kHair = 2;

// A 384 x 384 parsing map: hair in the top quarter; below it skin on the
// left half, eyes on the right down to row 240, then clothes.
std::vector<std::uint8_t> parsingMap() {
  std::vector<std::uint8_t> m(384 * 384);
  for (int v = 0; v < 384; ++v)
    for (int u = 0; u < 384; ++u) m[v * 384 + u] = v < 96 ? 7 : u < 192 ? 1 : v < 240 ? 3 : 9;
  return m;
}

TEST(PersonMap, AFacesParsingFillsWhatTheSegmentationMissedAndSkinFarFromFacesIsDropped) {
  // A 1280 x 512 frame in the 512 x 288 landscape map: 204 content rows from
  // row 42; map pixel (px, py) covers frame ((px + 0.5) 2.5, (py - 41.5) 2.5).
  constexpr int mw = 512, mh = 288, padY = 42;
  std::vector<std::uint8_t> map(mw * mh, kSkin);
  const auto at = [&](int px, int py) -> std::uint8_t& { return map[py * mw + px]; };
  // The face box (500, 100)-(600, 200) is map columns 200..239, rows 82..121;
  // the segmentation saw no person there but its hair at one pixel.
  for (int py = 82; py < 122; ++py)
    for (int px = 200; px < 240; ++px) at(px, py) = kBackground;
  at(206, 101) = kHair;
  const auto parsing = parsingMap();
  const fb::PersonMapFace face{{500, 100, 600, 200}, parsing.data()};
  fb::refinePersonMap(map.data(), mw, mh, 0, padY, 1280, 512, {&face, 1});
  const struct {
    const char* what;
    int px, py;
    std::uint8_t expected;
  } cases[] = {
      {"parsed hair (frame 551, 104)", 220, 83, kHair},
      {"parsed skin (514, 146)", 205, 100, kSkin},
      {"parsed eyes are the person's skin (576, 146)", 230, 100, kSkin},
      {"parsed clothes (576, 184)", 230, 115, kBackground},
      {"the person's own hair where parsing says skin", 206, 101, kHair},
      {"skin 3 face sizes left of the face (251, 146)", 100, 100, kSkin},
      {"skin more than 4 face sizes left (51, 146)", 20, 100, kBackground},
      {"skin more than 4 face sizes right (1126, 146)", 450, 100, kBackground},
  };
  for (auto const& c : cases) EXPECT_EQ(at(c.px, c.py), c.expected) << c.what;
}

TEST(PersonMap, SkinCountsFromOneAndAHalfFaceSizesAboveAFaceToEightBelowIt) {
  // A 512 x 512 frame and map; a face (200, 300)-(250, 350), 50 px: near
  // from row 225 down, columns below 450; no parsing map.
  std::vector<std::uint8_t> map(512 * 512, kSkin);
  const fb::PersonMapFace face{{200, 300, 250, 350}, nullptr};
  fb::refinePersonMap(map.data(), 512, 512, 0, 0, 512, 512, {&face, 1});
  EXPECT_EQ(map[100 * 512 + 225], kBackground);  // 4 face sizes above
  EXPECT_EQ(map[230 * 512 + 225], kSkin);        // 1.4 above
  EXPECT_EQ(map[500 * 512 + 225], kSkin);        // 3 below
  EXPECT_EQ(map[320 * 512 + 470], kBackground);  // 4.4 to the right
  EXPECT_EQ(map[325 * 512 + 225], kSkin);        // in the box, kept without a parsing map
}

TEST(PersonMap, WithoutAFaceTheWholeMapIsBackground) {
  std::vector<std::uint8_t> map(512 * 288);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i % 3);
  fb::refinePersonMap(map.data(), 512, 288, 0, 42, 1280, 512, {});
  EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](std::uint8_t v) { return v == kBackground; }));
}

}  // namespace
