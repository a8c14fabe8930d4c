// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Banded repeated box blurs against the transposing passes they stand for.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "look_test_support.h"
#include "metal_compare.h"

namespace {

namespace psdk = VT_PSDK_NS;
using lt::Arg;

struct BoxRecord {
  float radius;
  std::int32_t length;
};
struct BandsRecord {
  float radius;
  std::int32_t passes, bandRows, inPlace;
};

std::uint32_t bandsOf(std::int32_t h, std::int32_t bandRows) { return std::uint32_t((h + bandRows - 1) / bandRows); }
std::int32_t reachOf(float radius, std::int32_t passes) { return passes * (std::int32_t(radius) + 1); }

// Each blur as two transposing passes, image -> transposed scratch -> image.
std::vector<std::uint8_t> transposing(const psdk::xDevice& d, std::int32_t w, std::int32_t h,
                                      const std::vector<std::uint8_t>& src, float radius, std::int32_t passes) {
  const auto img = lt::image(d, lt::dims(w, h, 8), src);
  const auto temp = lt::image(d, lt::dims(h, w, 8));
  auto k = d.createKernel();
  for (std::int32_t p = 0; p < passes; ++p) {
    lt::queue(*k, "process_boxBlurHorTranspose_RGB16",
              {Arg::in(img), Arg::out(temp), Arg::bytes(lt::recordOf(BoxRecord{radius, w}))}, {std::uint32_t(h), 1});
    lt::queue(*k, "process_boxBlurHorTranspose_RGB16",
              {Arg::in(temp), Arg::out(img), Arg::bytes(lt::recordOf(BoxRecord{radius, h}))}, {std::uint32_t(w), 1});
  }
  EXPECT_TRUE(k->run());
  return lt::bytesOf(*img);
}

// The banded kernels into the source itself or into a separate image that
// starts out filled with 0x5a (the record saying which).
std::vector<std::uint8_t> banded(const psdk::xDevice& d, std::int32_t w, std::int32_t h,
                                 const std::vector<std::uint8_t>& src, BandsRecord rec, bool inPlace,
                                 std::int32_t edgeRows) {
  rec.inPlace = inPlace ? 1 : 0;
  const auto img = lt::image(d, lt::dims(w, h, 8), src);
  const auto edges = lt::image(d, lt::dims(w, std::max(1, edgeRows), 8));
  const auto out = inPlace ? img : lt::image(d, lt::dims(w, h, 8), std::vector<std::uint8_t>(std::size_t(w) * h * 8, 0x5a));
  auto k = d.createKernel();
  lt::queue(*k, "process_boxBlurBands_RGB16",
            {Arg::in(img), Arg::out(edges), Arg::out(out), Arg::bytes(lt::recordOf(rec))}, {std::uint32_t(h), 1});
  lt::queue(*k, "process_boxBlurBandEdges_RGB16", {Arg::in(edges), Arg::out(out), Arg::bytes(lt::recordOf(rec))},
            {std::uint32_t(h), 1});
  EXPECT_TRUE(k->run());
  return lt::bytesOf(*out);
}

TEST(BoxBands, MakeTheBytesOfTheTransposingPassesOnEveryPath) {
  struct Case {
    std::int32_t w, h;
    float radius;
    std::int32_t passes, bandRows;
  };
  // One band wider than the picture; bands of the least height (the reach);
  // a last band shorter than the reach; a width of one; the most taps;
  // pictures wider than a strip of 1024 columns, the last strip narrower
  // than the columns it reads beyond its own; whole radii, which take the
  // means without fractions; windows of one whole tap; bands lower and
  // higher than their strips (into another image, strips are pieces of
  // their own when the bands have a row for each).
  const Case cases[] = {{37, 5, 1.3f, 3, 64},   {45, 23, 3.7f, 3, 12}, {20, 50, 0.0f, 1, 1},
                        {31, 97, 2.25f, 2, 6},  {64, 130, 7.75f, 3, 30}, {3, 40, 20.0f, 2, 42},
                        {1, 33, 1.5f, 3, 7},    {50, 70, 5.5f, 1, 12},  {8, 260, 120.9f, 1, 121},
                        {96, 300, 1.07f, 3, 64}, {1100, 45, 3.7f, 3, 12}, {1030, 30, 40.5f, 3, 123},
                        {513, 9, 0.0f, 1, 1},    {300, 61, 4.0f, 3, 16},  {300, 61, 0.8f, 3, 16},
                        {1100, 20, 0.4f, 3, 3},  {2, 9, 0.5f, 2, 2},     {2100, 9, 0.4f, 1, 2},
                        {3000, 40, 2.5f, 2, 7}};
  for (const Case& c : cases) {
    const auto src = lt::randomBytes(std::size_t(c.w) * c.h * 8, 5 + c.h);
    const auto want = transposing(*std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline), c.w, c.h, src, c.radius, c.passes);
    const BandsRecord rec{c.radius, c.passes, c.bandRows, 0};
    const std::int32_t edgeRows = 2 * reachOf(c.radius, c.passes) * std::int32_t(bandsOf(c.h, c.bandRows));
    lt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
      SCOPED_TRACE(testing::Message() << label << " " << c.w << " x " << c.h << " radius " << c.radius << " passes "
                                      << c.passes << " bands of " << c.bandRows);
      EXPECT_EQ(banded(d, c.w, c.h, src, rec, true, edgeRows), want) << "in place";
      EXPECT_EQ(banded(d, c.w, c.h, src, rec, false, edgeRows), want) << "into another image";
    });
  }
}

TEST(BoxBands, MakeTheSameBytesOnEveryDevice) {
  const std::int32_t w = 45, h = 150;
  const BandsRecord rec{2.6f, 3, 20, 1};
  const std::uint32_t bands = bandsOf(h, rec.bandRows);
  const auto bytes = lt::randomBytes(std::size_t(w) * h * 8, 9);
  metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
    const auto img = lt::image(d, lt::dims(w, h, 8), bytes);
    const auto edges = lt::image(d, lt::dims(w, 2 * reachOf(rec.radius, rec.passes) * std::int32_t(bands), 8));
    lt::queue(k, "process_boxBlurBands_RGB16",
              {Arg::in(img), Arg::out(edges), Arg::out(img), Arg::bytes(lt::recordOf(rec))}, {std::uint32_t(h), 1});
    lt::queue(k, "process_boxBlurBandEdges_RGB16", {Arg::in(edges), Arg::out(img), Arg::bytes(lt::recordOf(rec))},
              {std::uint32_t(h), 1});
    return std::vector<std::shared_ptr<psdk::xImage>>{img};
  });
}

TEST(BoxBands, RecordsAndGeometriesTheBandsCannotServeWriteNothing) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const std::int32_t w = 16, h = 40;
  const auto src = lt::randomBytes(std::size_t(w) * h * 8, 2);
  const std::vector<std::uint8_t> untouched(std::size_t(w) * h * 8, 0x5a);
  struct Case {
    const char* what;
    BandsRecord rec;
    std::int32_t edgeRows;
  };
  // In place, the edge rows must hold every band's kept rows.
  EXPECT_EQ(banded(*d, w, h, src, {1.0f, 1, 2, 0}, true, 70), src) << "too few edge rows";
  const Case cases[] = {
      {"bands lower than the reach", {2.0f, 2, 5, 0}, 48},
      {"no passes", {2.0f, 0, 64, 0}, 8},
      {"four passes", {2.0f, 4, 64, 0}, 8},
      {"more taps than the sums hold exactly", {121.0f, 1, 200, 0}, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(banded(*d, w, h, src, c.rec, false, c.edgeRows), untouched) << c.what;
    EXPECT_EQ(banded(*d, w, h, src, c.rec, true, c.edgeRows), src) << c.what << ", in place";
  }
}

}  // namespace
