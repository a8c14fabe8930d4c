// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The banded grain smoothing against the three single smoothings it stands
// for.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "metal_compare.h"
#include "mw_test_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
using mwt::Arg;
using Plane = std::vector<std::int32_t>;
using Planes = std::vector<Plane>;

// Samples run from -range to range inclusive: a range of 2 takes the remainder by 5, 0 to 4, and
// shifts it to -2 to 2. The unsigned arithmetic leaves room for a range of 1000000000. The raw
// generator output is fixed by the C++ standard, so a seed gives the same plane with any library.
Plane randomPlane(int W, int H, std::uint32_t seed, int range) {
  std::mt19937 gen(seed);
  Plane p(std::size_t(W) * H);
  for (auto& v : p) v = int(gen() % (2u * unsigned(range) + 1u)) - range;
  return p;
}

std::vector<std::shared_ptr<psdk::xImage>> images(const psdk::xDevice& d, const Planes& planes, int W, int H) {
  std::vector<std::shared_ptr<psdk::xImage>> out;
  for (const Plane& p : planes) out.push_back(mwt::image(d, mwt::dims(W, H, 4), mwt::asBytes(p)));
  return out;
}
Planes values(const std::vector<std::shared_ptr<psdk::xImage>>& imgs) {
  Planes out;
  for (const auto& i : imgs) out.push_back(mwt::asValues<std::int32_t>(mwt::bytesOf(*i)));
  return out;
}
// The smoothing kernels bind three source planes, three destination planes and then the record, in
// that order. Both the single and the banded kernel are called through here.
std::vector<Arg> planeArgs(const std::vector<std::shared_ptr<psdk::xImage>>& in,
                           const std::vector<std::shared_ptr<psdk::xImage>>& out, std::vector<std::uint8_t> record) {
  return {Arg::in(in[0]),  Arg::in(in[1]),  Arg::in(in[2]),        Arg::out(out[0]),
          Arg::out(out[1]), Arg::out(out[2]), Arg::bytes(std::move(record))};
}

// The grain planes after three single smoothings, temp -> grain -> temp ->
// grain, each over work of H x W.
Planes threeRuns(const psdk::xDevice& d, const Planes& temp, int W, int H, std::int32_t s) {
  const auto t = images(d, temp, W, H);
  // The filler is replaced by the first smoothing below, which writes these planes before the
  // second one reads them.
  const auto g = images(d, Planes(3, Plane(temp[0].size(), 0x5a5a5a5a)), W, H);
  auto k = d.createKernel();
  const std::pair<std::uint32_t, std::uint32_t> work{H, W};
  mwt::queue(*k, "process_mwSmoothGrain", planeArgs(t, g, mwt::int32Record({s, 0})), work);
  // The second smoothing writes back over the temp images, so the source is lost here. The
  // caller's vectors are not touched, and the banded run builds its own images from them.
  mwt::queue(*k, "process_mwSmoothGrain", planeArgs(g, t, mwt::int32Record({s, 0})), work);
  mwt::queue(*k, "process_mwSmoothGrain", planeArgs(t, g, mwt::int32Record({s, 0})), work);
  EXPECT_TRUE(k->run());
  return values(g);
}

// The banded smoothing: the grain planes, then the temp planes after it.
Planes banded(const psdk::xDevice& d, const Planes& temp, const Planes& grain, int W, int H,
              const std::vector<std::uint8_t>& record, std::uint32_t workRows, int grainRows = -1) {
  const auto t = images(d, temp, W, H);
  // A negative grainRows means planes as high as the source. Another value lets a test give the
  // kernel destinations that do not match.
  const auto g = images(d, grain, W, grainRows < 0 ? H : grainRows);
  EXPECT_TRUE(mwt::run(d, "process_mwSmoothGrainBands", planeArgs(t, g, record), {workRows, 1}));
  Planes out = values(g);
  // Appends the source planes, so indices 0 to 2 of the result are grain and 3 to 5 are temp as
  // the kernel left it.
  for (Plane& p : values(t)) out.push_back(std::move(p));
  return out;
}

Planes field(int W, int H, std::uint32_t seed, int range) {
  return {randomPlane(W, H, seed, range), randomPlane(W, H, seed + 1, range), randomPlane(W, H, seed + 2, range)};
}

TEST(SmoothGrainBands, MakeTheBytesOfThreeSmoothingsOnEveryPath) {
  // The field s is the smoothing strength and range bounds the random samples. A plane of 45 rows
  // in bands of 8 makes five full bands and a last one of 5 rows.
  struct Case {
    int W, H;
    std::int32_t s, bandRows;
    int range;
  };
  // One row; one column; one sample; planes lower than the rows a band
  // makes beyond its ends; bands of one row; a short last band; one band
  // taller than the plane; rows wider than any vector run; strengths beyond
  // 256 and below 0 with samples near the int32 limits.
  const Case cases[] = {{17, 1, 200, 8, 20000},         {1, 13, 256, 4, 20000},      {1, 1, 100, 1, 20000},
                        {9, 2, 37, 1, 1000000},         {6, 3, 256, 2, 20000},       {23, 19, 150, 1, 20000},
                        {31, 45, 200, 8, 1000000},      {40, 50, 256, 64, 20000},    {1100, 21, 180, 6, 20000},
                        {13, 29, 1000, 5, 1000000000}, {35, 11, -500, 3, 1000000000}, {64, 16, 0, 8, 20000}};
  const auto inline_ = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  for (const Case& c : cases) {
    const Planes temp = field(c.W, c.H, std::uint32_t(c.W * 31 + c.H), c.range);
    // The expected planes are made once, by the single smoothings on the inline device. Each path
    // of the banded kernel is then held to that one result, not to its own single smoothings.
    const Planes want = threeRuns(*inline_, temp, c.W, c.H, c.s);
    // The filler is 1515870810, larger than any sample the cases generate, so a destination sample
    // the kernel skips stands out.
    const Planes grain(3, Plane(temp[0].size(), 0x5a5a5a5a));
    mwt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
      SCOPED_TRACE(testing::Message() << label << " " << c.W << " x " << c.H << " s " << c.s << " bands of "
                                      << c.bandRows);
      const Planes got = banded(d, temp, grain, c.W, c.H, mwt::int32Record({c.s, c.bandRows}), std::uint32_t(c.H));
      for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(got[p], want[p]) << "plane " << p;
        // Three single smoothings use temp as working space, but the banded kernel must leave it
        // as it found it.
        EXPECT_EQ(got[3 + p], temp[p]) << "source " << p << " changed";
      }
    });
  }
}

TEST(SmoothGrainBands, MakeTheSameBytesOnEveryDevice) {
  const int W = 45, H = 70;
  const Planes temp = field(W, H, 17, 1000000);
  const Planes zero(3, Plane(temp[0].size(), 0));
  metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
    const auto t = images(d, temp, W, H);
    const auto g = images(d, zero, W, H);
    // 70 rows in bands of 7 divide evenly into ten bands, with no short one at the end.
    mwt::queue(k, "process_mwSmoothGrainBands", planeArgs(t, g, mwt::int32Record({210, 7})), {H, 1});
    return g;
  });
}

// The run itself must still succeed, which banded() checks. Refusal shows only in the planes: the
// destinations keep their filler and the sources their samples.
TEST(SmoothGrainBands, RecordsAndGeometriesItCannotServeWriteNothing) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const int W = 12, H = 20;
  const Planes temp = field(W, H, 3, 20000);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
    int grainRows;
  };
  const Case cases[] = {
      {"bands of no rows", mwt::int32Record({200, 0}), H},
      {"bands of negative rows", mwt::int32Record({200, -4}), H},
      {"a record without the band rows", mwt::int32Record({200}), H},
      {"destination planes of another height", mwt::int32Record({200, 4}), H + 1},
  };
  for (const Case& c : cases) {
    // The filler planes are sized by the case's own row count, so the mismatched case really has
    // 21 rows against a source of 20.
    const Planes got = banded(*d, temp, Planes(3, Plane(std::size_t(W) * c.grainRows, 0x5a5a5a5a)), W, H, c.record,
                              std::uint32_t(H), c.grainRows);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(got[p], Plane(std::size_t(W) * c.grainRows, 0x5a5a5a5a)) << c.what;
      EXPECT_EQ(got[3 + p], temp[p]) << c.what;
    }
  }
}

}  // namespace
