// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The finest level's colour-edge strengths taken from the coarser map: one
// marked coarser pixel reaches the finer pixels within three pixels of its
// centre and no further, its strengths mapped to 4 (s - 20) within 0 .. 127,
// the luma byte and byte 3 stay, and random maps match a reference written
// from the rule on every path and worker count.
#include <algorithm>
#include <cstdlib>

#include "qf_test_support.h"

namespace {

using qt::Map;

std::vector<Map> take(const qt::psdk::xDevice& d, const std::vector<Map>& coarser, int cw, int ch,
                      const std::vector<Map>& fine, int w, int h) {
  const auto in = qt::image(d, qt::dims(cw, ch, 4), qt::asBytes(coarser));
  const auto out = qt::image(d, qt::dims(w, h, 4), qt::asBytes(fine));
  EXPECT_TRUE(qt::run(d, "process_qf_coarserChromaEdges", {qt::Arg::in(in), qt::Arg::out(out)},
                      {std::uint32_t(h), std::uint32_t(w)}));
  return qt::asValues<Map>(qt::bytesOf(*out));
}

// Coarser pixel k is centred on finer column 2k, or between 2k and 2k + 1
// when the finer level's width is even; on finer row 2j of a level of odd
// height.
TEST(CoarserChromaEdges, OneMarkedPixelReachesThreePixelsAroundItsCentre) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const struct { int w, firstNear, lastNear; } widths[] = {{11, 1, 7}, {12, 2, 7}};
  for (const auto& c : widths) {
    SCOPED_TRACE(c.w);
    const int cw = 6, ch = 5, w = c.w, h = 9;
    std::vector<Map> coarser(std::size_t(cw * ch), qt::map(200, 0, 0));
    coarser[std::size_t(1 * cw + 2)] = qt::map(9, 100, 30);  // centred on fine (4, 2) or (4.5, 2)
    coarser[std::size_t(4 * cw + 5)] = qt::map(9, 20, 20);   // noise-sized: nothing
    const std::vector<Map> fine(std::size_t(w * h), qt::map(77, 3, 4, 5));
    const auto out = take(*d, coarser, cw, ch, fine, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
        const bool near = x >= c.firstNear && x <= c.lastNear && std::abs(y - 2) <= 3;
        EXPECT_EQ(out[std::size_t(y * w + x)], near ? qt::map(77, 127, 40, 5) : qt::map(77, 0, 0, 5));
      }
  }
}

TEST(CoarserChromaEdges, MatchesTheReferenceOnRandomMapsOnEveryPath) {
  // 601 and 530 columns: chunks of 256 columns and a part.
  const struct {
    int w, h;
  } sizes[] = {{19, 13}, {20, 14}, {1, 1}, {2, 7}, {33, 3}, {7, 2}, {9, 16}, {601, 3}, {530, 4}};
  std::uint32_t seed = 11;
  for (const auto& s : sizes) {
    // The coarser level of the pyramid: width ceil(w / 2), rows floor(h / 2) + 1.
    const int cw = (s.w + 1) / 2, ch = s.h / 2 + 1;
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    // Strengths mostly below full output, so that every coarser pixel counts.
    const auto coarser = qt::randomMaps(std::size_t(cw * ch), ++seed, 40);
    const auto fine = qt::randomMaps(std::size_t(s.w * s.h), ++seed, 255);
    std::vector<Map> want = fine;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        Map& m = want[std::size_t(y * s.w + x)];
        int cr = 0, cb = 0;
        for (int j = 0; j < ch; ++j)
          for (int k = 0; k < cw; ++k) {
            // Centres 2k, or 2k + 1/2 across an even width, rows 2j, or
            // 2j - 1/2 down an even height: twice the distance at most 6.
            if (std::abs(4 * k + (s.w % 2 == 0 ? 1 : 0) - 2 * x) > 6 ||
                std::abs(4 * j - (s.h % 2 == 0 ? 1 : 0) - 2 * y) > 6)
              continue;
            const Map& c = coarser[std::size_t(j * cw + k)];
            cr = std::max(cr, int(c.b[1]));
            cb = std::max(cb, int(c.b[2]));
          }
        m.b[1] = std::uint8_t(std::clamp(4 * (cr - 20), 0, 127));
        m.b[2] = std::uint8_t(std::clamp(4 * (cb - 20), 0, 127));
      }
    qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
      SCOPED_TRACE(label);
      EXPECT_EQ(take(d, coarser, cw, ch, fine, s.w, s.h), want);
    });
  }
}

// One map as both the coarser map and the output (rows one after another):
// a row whose span holds it reads each coarser pixel as the writes before
// it left it.
TEST(CoarserChromaEdges, InPlaceReadsWhatTheWritesBeforeLeft) {
  const int w = 70, h = 5;
  const auto start = qt::randomMaps(std::size_t(w * h), 90, 60);
  std::vector<Map> want = start;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int cr = 0, cb = 0;
      // Rows centred on 2j (odd height), columns between 2k and 2k + 1.
      for (int j = std::clamp((y - 2) >> 1, 0, h - 1); j <= std::clamp((y + 3) >> 1, 0, h - 1); ++j)
        for (int k = std::clamp((x - 2) >> 1, 0, w - 1); k <= std::clamp((2 * x + 5) >> 2, 0, w - 1); ++k) {
          cr = std::max(cr, int(want[std::size_t(j * w + k)].b[1]));
          cb = std::max(cb, int(want[std::size_t(j * w + k)].b[2]));
        }
      want[std::size_t(y * w + x)].b[1] = std::uint8_t(std::clamp(4 * (cr - 20), 0, 127));
      want[std::size_t(y * w + x)].b[2] = std::uint8_t(std::clamp(4 * (cb - 20), 0, 127));
    }
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const auto map = qt::image(*d, qt::dims(w, h, 4), qt::asBytes(start));
  ASSERT_TRUE(qt::run(*d, "process_qf_coarserChromaEdges", {qt::Arg::in(map), qt::Arg::out(map)},
                      {std::uint32_t(h), std::uint32_t(w)}));
  EXPECT_EQ(qt::asValues<Map>(qt::bytesOf(*map)), want);
}

}  // namespace
