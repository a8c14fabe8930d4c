// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The colour-look lattice bake.
#include "color_lut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "look_test_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace mw = psdk::mw;
using lt::Arg;

// Bakes colour-look lattices through the process_calcMWColorLUT kernel and checks the stored
// triples. Each test sets up a Bake, which holds the parameter record, two banks of tables and the
// input LUT rows; bake() uploads it, runs the kernel over a lattice prefilled with a sentinel, and
// returns the floats. Expected values come from the lattice coordinates, from a second bake with
// other settings, or from the sentinel where the kernel must refuse the call.
constexpr std::size_t kTable = 65536;
// The values are block numbers within a bank: table t occupies entries t * kTable up to (t + 1) *
// kTable.
enum Table { tone = 0, toneCr = 1, toneCb = 2, hue = 3, sat = 4, light = 5 };

// Starts as a neutral look, so a test sets just what it examines. The sizes can be made to
// disagree with the record on purpose, to provoke a refusal.
struct Bake {
  mw::CreateMWColorLUTParams p{};
  std::vector<std::int32_t> bank1 = std::vector<std::int32_t>(6 * kTable, 0);
  std::vector<std::int32_t> bank2 = std::vector<std::int32_t>(6 * kTable, 0);
  std::vector<float> rows;  // input LUT triples
  std::size_t recordBytes = sizeof(mw::CreateMWColorLUTParams);
  std::size_t latticeEntries = 0;  // 0: n^3

  Bake(int n) {
    p.latticeSize = n;
    // Blend weights add up to 128, so 128 stores the graded colour alone and 0 the point's own
    // colour.
    p.blend = 128;
    p.domainScale[0] = p.domainScale[1] = p.domainScale[2] = p.domainScale[3] = 1.0f;
  }
  // The bank must still have its full six tables; fill does not check the range.
  void fill(std::vector<std::int32_t>& bank, Table t, std::int32_t v) {
    std::fill(bank.begin() + t * kTable, bank.begin() + (t + 1) * kTable, v);
  }
  std::size_t n() const { return static_cast<std::size_t>(p.latticeSize); }
};

// Sentinel of lattice entries the bake leaves alone.
const float kUntouched = -7.0f;

// Success of the run is expected here even for calls the kernel refuses, so a refusal shows only
// as sentinels left in the returned lattice.
std::vector<float> bake(const psdk::xDevice& device, const Bake& b) {
  auto record = lt::recordOf(b.p);
  // Cuts the record short or pads it, which is how the tests of a wrong record size are made.
  record.resize(b.recordBytes);
  const std::int64_t n = b.p.latticeSize;
  // A lattice size of 0 would give no entries at all, so that case passes its own count to have
  // something to inspect.
  const std::size_t entries =
      b.latticeEntries != 0 ? b.latticeEntries : std::size_t(std::max<std::int64_t>(n, 1) * n * n);
  const auto bank1 = lt::buffer(device, lt::asBytes(b.bank1));
  const auto bank2 = lt::buffer(device, lt::asBytes(b.bank2));
  // Without an input LUT, four zero bytes stand in so that the bound buffer is not empty.
  const auto rows = lt::buffer(device, b.rows.empty() ? std::vector<std::uint8_t>(4, 0) : lt::asBytes(b.rows));
  // The sentinel lies outside 0..1, the range of baked colours, so it cannot be mistaken for a
  // result.
  const auto lattice = lt::buffer(device, lt::asBytes(std::vector<float>(entries * 3, kUntouched)));
  // n columns by n * n rows, one work item for each lattice entry.
  const auto work = std::pair<std::uint32_t, std::uint32_t>(std::uint32_t(std::max<std::int64_t>(n, 0)),
                                                            std::uint32_t(std::max<std::int64_t>(n * n, 0)));
  // Clears earlier failures so that those printed below belong to this run.
  psdk::diag::clearReportedFailures();
  EXPECT_TRUE(lt::run(
      device, "process_calcMWColorLUT",
      {Arg::bytes(record), Arg::bufferIn(bank1), Arg::bufferIn(bank2), Arg::bufferIn(rows), Arg::bufferOut(lattice)},
      work))
      << testing::PrintToString(psdk::diag::reportedFailures());
  return lt::asValues<float>(lt::bytesOf(*lattice));
}

std::vector<float> bake(const Bake& b) { return bake(*std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline), b); }

// Lattice coordinate k of n as the bake computes it.
float coord(std::size_t k, std::size_t n) { return float(k) / float(n - 1); }

// Undoes a division by 65535: rounding to nearest recovers the integer step in spite of float
// error.
std::int32_t steps(float v) { return std::int32_t(std::lround(double(v) * 65535.0)); }

TEST(ColorLut, ZeroBanksGiveTheIdentityWithinTwoHundredSteps) {
  for (int n : {17, 33, 65}) {
    SCOPED_TRACE(n);
    const Bake b(n);
    const auto lattice = bake(b);
    ASSERT_EQ(lattice.size(), std::size_t(n) * n * n * 3);
    // Black must be exact; the other points may drift by 200 steps, about 0.003.
    EXPECT_EQ(lattice[0], 0.0f);
    EXPECT_EQ(lattice[1], 0.0f);
    EXPECT_EQ(lattice[2], 0.0f);
    std::int32_t worst = 0;
    for (std::size_t z = 0; z < b.n(); ++z)
      for (std::size_t j = 0; j < b.n(); ++j)
        for (std::size_t i = 0; i < b.n(); ++i) {
          // Red (i) varies fastest and blue (z) slowest, with three floats to an entry.
          const float* e = &lattice[((z * b.n() + j) * b.n() + i) * 3];
          const float c[3] = {coord(i, b.n()), coord(j, b.n()), coord(z, b.n())};
          for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(steps(e[k]) - steps(c[k])));
        }
    EXPECT_LE(worst, 200);
  }
}

// A look whose tables all do something.
Bake busyLook(int n) {
  Bake b(n);
  for (std::size_t k = 0; k < kTable; ++k) {
    // The remainders make neighbouring table entries differ, here from -400 to 576, so reading a
    // wrong index tends to change the result.
    b.bank1[tone * kTable + k] = std::int32_t(k % 977) - 400;
    b.bank1[hue * kTable + k] = std::int32_t(k % 3001) - 1500;
    b.bank1[sat * kTable + k] = 2000;
    b.bank1[light * kTable + k] = std::int32_t(k % 5000) - 2500;
    b.bank1[toneCr * kTable + k] = 300;
    b.bank2[toneCb * kTable + k] = -200;
    b.bank2[tone * kTable + k] = 150;
    b.bank2[sat * kTable + k] = -1000;
  }
  // Both splits lie between 0 and 512, the two settings the tone table test uses.
  b.p.toneSplit1 = 300;
  b.p.toneSplit2 = 100;
  b.p.gamma = 50;
  b.p.exposure = 100;
  b.p.whiteBalance = 1;
  b.p.gains[0] = 1.1f;
  b.p.gains[1] = 0.9f;
  b.p.gains[2] = 1.0f;
  return b;
}

// The blend partner is the lattice point's own colour, untouched by the
// pre-grade (gamma, white balance, exposure): the render blends with the
// frame as it came in.
TEST(ColorLut, BlendZeroStoresThePointsOwnColourAndBlendSixtyFourTheMean) {
  Bake b = busyLook(9);
  // Truncates to whole steps: for k = 1 of n = 9, 0.125 * 65535 = 8191.875 becomes 8191.
  auto own = [&](std::size_t k) { return std::int64_t(std::trunc(coord(k, b.n()) * 65535.0f)); };
  b.p.blend = 128;
  const auto graded = bake(b);
  b.p.blend = 0;
  const auto plain = bake(b);
  b.p.blend = 64;
  const auto mean = bake(b);
  for (std::size_t z = 0; z < b.n(); ++z)
    for (std::size_t j = 0; j < b.n(); ++j)
      for (std::size_t i = 0; i < b.n(); ++i) {
        const std::size_t at = ((z * b.n() + j) * b.n() + i) * 3;
        // Channel 0 follows i, channel 1 follows j and channel 2 follows z, so each channel's own
        // value depends on one index only.
        const std::size_t idx[3] = {i, j, z};
        for (int ch = 0; ch < 3; ++ch) {
          SCOPED_TRACE(testing::Message() << i << "," << j << "," << z << " channel " << ch);
          const std::int64_t r0 = own(idx[ch]);
          EXPECT_EQ(plain[at + ch], float(r0) / 65535.0f);
          const std::int64_t r = steps(graded[at + ch]);
          // The shift by 7 divides by 128 and rounds down: r = 9000 and r0 = 8191 sum to 17191
          // when halved weights are applied, giving 8595.
          EXPECT_EQ(mean[at + ch], std::clamp(float((r * 64 + r0 * 64) >> 7) / 65535.0f, 0.0f, 1.0f));
        }
      }
  // The look does move colours.
  EXPECT_NE(graded, plain);
}

TEST(ColorLut, TablesActOnTheirStages) {
  const std::size_t mid = 8;  // 0.5 of a 17-point lattice
  // Works for 17-point lattices only and returns a pointer into the vector, which must outlive it.
  auto entry = [](const std::vector<float>& l, std::size_t i, std::size_t j, std::size_t z) {
    return &l[((z * 17 + j) * 17 + i) * 3];
  };
  {
    SCOPED_TRACE("tone table, per channel and on the luma");
    // On a grey point the luma equals each channel, so both settings must lift 0.5 to about 0.6.
    for (int split : {512, 0}) {
      Bake b(17);
      b.fill(b.bank1, tone, 4398);
      b.p.toneSplit1 = split;
      const auto l = bake(b);
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(entry(l, mid, mid, mid)[ch], 0.6f, 0.006f) << split;
    }
  }
  {
    SCOPED_TRACE("a half-turn hue shift makes red cyan");
    Bake b(17);
    b.fill(b.bank1, hue, 23040);
    const auto l = bake(b);
    // Entry (16, 0, 0) is the pure red corner.
    const float* red = entry(l, 16, 0, 0);
    EXPECT_LT(red[0], 0.01f);
    EXPECT_GT(red[1], 0.97f);
    EXPECT_GT(red[2], 0.97f);
  }
  {
    SCOPED_TRACE("hue, saturation and lightness tables leave grey points in place");
    Bake b(17);
    b.fill(b.bank1, hue, 23040);
    b.fill(b.bank1, light, 20000);
    b.fill(b.bank2, sat, 4000);
    const auto l = bake(b);
    // The lightness push lifts the saturated red towards white.
    EXPECT_GT(entry(l, 16, 0, 0)[0], 0.5f);
    // Walks the grey diagonal. The red check above shows that the tables do act, so still greys
    // are not merely the result of an idle bake.
    for (std::size_t k = 0; k < 17; ++k)
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(entry(l, k, k, k)[ch], coord(k, 17), 200.0f / 65535.0f) << k;
  }
  {
    SCOPED_TRACE("monochrome: the first pass keeps no chroma of its own");
    Bake b(17);
    b.p.monochrome = 1;
    const auto l = bake(b);
    // Steps over whole triples, so every lattice point is checked, not just the grey ones.
    for (std::size_t p = 0; p < l.size(); p += 3) {
      EXPECT_NEAR(l[p], l[p + 1], 100.0f / 65535.0f) << p / 3;
      EXPECT_NEAR(l[p + 1], l[p + 2], 100.0f / 65535.0f) << p / 3;
    }
  }
}

TEST(ColorLut, InputLutsAreApplied) {
  {
    SCOPED_TRACE("1D LUT of two rows: the top row is reached exactly");
    Bake b = busyLook(5);
    // The pre-grade is switched off, and blend stays at 128 so that the point's own colour, white
    // here but not at the point compared with, carries no weight.
    b.p.gamma = b.p.exposure = b.p.whiteBalance = 0;
    const auto plain = bake(b);
    b.p.lut1DSize = 2;
    b.rows = {0.0f, 0.0f, 0.0f, 0.25f, 0.5f, 0.75f};
    const auto l = bake(b);
    // White becomes (0.25, 0.5, 0.75), which is lattice point (1, 2, 3).
    const float* top = &l[(5 * 5 * 5 - 1) * 3];
    // With five points the coordinates are quarters, which floats hold exactly, so the two bakes
    // can be compared for equality.
    const float* same = &plain[((3 * 5 + 2) * 5 + 1) * 3];
    EXPECT_EQ(std::vector<float>(top, top + 3), std::vector<float>(same, same + 3));
  }
  for (int n : {17, 33, 65}) {
    SCOPED_TRACE(testing::Message() << "identity 3D LUT of size 2, lattice " << n);
    Bake plain(n);
    Bake withLut(n);
    withLut.p.lut3DSize = 2;
    // Rows go in with red fastest, as in the lattice; each corner maps to itself, so interpolation
    // should change colours by no more than rounding.
    for (int z = 0; z < 2; ++z)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) withLut.rows.insert(withLut.rows.end(), {float(i), float(j), float(z)});
    const auto a = bake(plain), b = bake(withLut);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(a[k], b[k], 3.0f / 65535.0f) << k;
  }
}

TEST(ColorLut, NonFiniteColoursNeverIndexOutsideATable) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Bake b(9);
  // The 1D LUT turns colours into NaN and infinities, the 3D LUT then looks
  // them up; gamma makes the negative ones NaN again.
  b.p.lut1DSize = 4;
  b.p.lut3DSize = 2;
  b.p.gamma = 33;
  b.p.domainScale[0] = b.p.domainScale[1] = b.p.domainScale[2] = 1.0f;
  // Four rows for the 1D LUT come first; the eight rows of the 3D LUT are appended behind them.
  b.rows = {nan, -inf, inf, -0.5f, nan, 2.0f, inf, 0.5f, nan, 1.0f, 1.0f, -inf};
  for (int z = 0; z < 2; ++z)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) b.rows.insert(b.rows.end(), {float(i) * 0.5f, float(j), nan});
  b.fill(b.bank1, light, 30000);
  const auto l = bake(b);
  ASSERT_EQ(l.size(), 9u * 9 * 9 * 3);
  for (std::size_t k = 0; k < l.size(); ++k) {
    // Both comparisons are false for NaN, so a NaN fails here, as does a sentinel left in an
    // unwritten entry.
    ASSERT_TRUE(l[k] >= 0.0f && l[k] <= 1.0f) << k << ": " << l[k];
  }
}

TEST(ColorLut, CallsItCannotServeWriteNothing) {
  struct Case {
    const char* what;
    int n;
    std::size_t recordBytes;
    std::size_t bankEntries;
    std::size_t latticeEntries;
  };
  // Records one byte short and one byte long are both refused, so the size must match exactly. A
  // lattice size of 1 has no interval: its coordinates would divide by n - 1 = 0.
  const Case cases[] = {
      {"lattice size 1", 1, 128, 6 * kTable, 1},        {"lattice size 0", 0, 128, 6 * kTable, 1},
      {"record of 127 bytes", 9, 127, 6 * kTable, 0},   {"record of 129 bytes", 9, 129, 6 * kTable, 0},
      {"banks one table short", 9, 128, 5 * kTable, 0}, {"lattice one entry short", 9, 128, 6 * kTable, 9 * 9 * 9 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bake b(c.n);
    b.recordBytes = c.recordBytes;
    // Only bank1 is resized; bank2 keeps its six tables.
    b.bank1.resize(c.bankEntries);
    b.latticeEntries = c.latticeEntries;
    // Looks at the whole buffer, so a call that stops after a partial write fails too.
    for (const float v : bake(b)) ASSERT_EQ(v, kUntouched);
  }
}

TEST(ColorLut, EveryDeviceBakesTheSameBytes) {
  Bake b = busyLook(17);
  b.p.lut3DSize = 3;
  // The top corner maps to (0.8, 1.0, 0.9), so this LUT really changes colours, unlike the
  // identity used above.
  for (int z = 0; z < 3; ++z)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) b.rows.insert(b.rows.end(), {float(i) * 0.4f, float(j) * 0.5f, float(z) * 0.45f});
  // The first device's lattice becomes the reference for the later ones; with a single device
  // nothing is compared.
  std::vector<float> reference;
  for (const auto& device : lt::everyDevice()) {
    const auto l = bake(*device, b);
    if (reference.empty())
      reference = l;
    else
      EXPECT_EQ(std::memcmp(l.data(), reference.data(), l.size() * 4), 0);
  }
}

}  // namespace
