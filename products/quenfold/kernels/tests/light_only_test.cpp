// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Light-only output: every destination layout, the curve step and its
// switches, the record size, narrow images, cancellation, and the same bytes
// on every path and device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "output_test_support.h"
#include "records.h"

namespace {

using qo::Arg;
using qo::Call;
using qo::Ycc;
using Params = VT_PSDK_NS::qf::CombineLevelsParams;

// 16-bit RGB of a working pixel, written out from the conversion's formula.
struct Rgb {
  // Already limited to 0..65535 by q, but 64 bits wide so that products and a red factor of 100
  // stay exact.
  std::int64_t r, g, b;
};
// Division by 1024 that rounds down also below zero, then 2 added to an odd quotient, then the
// limit. 1024 gives 1 and so 3, 2048 stays 2. The rounding shows just under zero: -1 gives -1, is
// odd and ends as 1, where truncation would give 0; -1025 gives -2 and ends as 0.
std::int64_t q(std::int64_t s) {
  const std::int64_t f = s >= 0 ? s / 1024 : -((-s + 1023) / 1024);  // floor
  return std::clamp<std::int64_t>(f + ((f & 1) ? 2 : 0), 0, 65535);
}
// White needs no chroma to saturate: luma 43983 gives 67118058 / 1024 = 65544, limited to 65535.
// Luma 1 gives 1, which is odd, so 3 in each channel.
Rgb refRgb(std::int64_t y, std::int64_t cr, std::int64_t cb) {
  return {q(1526 * y + 2092 * cr), q(1526 * y - 1066 * cr - 516 * cb), q(1526 * y + 2644 * cb)};
}

// The argument order here is source, destination, curve, record, and CancelStopsBeforeRow15 has to
// repeat it by hand. Work is rows first, then columns. The destination gets no starting bytes; the
// offset view test relies on an untouched pixel reading 0.
Call lightCall(const std::string& layout, const std::vector<Ycc>& pixels, std::int32_t width, std::int32_t rows,
               std::int32_t outBytes, const std::vector<std::int32_t>& curve, std::vector<std::uint8_t> record) {
  Call c;
  c.name = "process_qf_applyLightOnly_" + layout;
  c.images = {{qo::dims(width, rows, 8), qo::asBytes(pixels)}, {qo::dims(width, rows, outBytes), {}}};
  c.args = {Arg::In(0), Arg::Out(1), Arg::Buffer(qo::asBytes(curve)), Arg::Record(std::move(record))};
  c.work = {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(width)};
  return c;
}

// Maps v to 65535 - v, so a result shows whether the curve was applied, and the expected value
// needs no table.
std::vector<std::int32_t> reversedCurve() {
  std::vector<std::int32_t> c(65536);
  for (int i = 0; i < 65536; ++i) c[i] = 65535 - i;
  return c;
}

TEST(LightOnly, EveryLayoutStoresBlackAndWhiteAsItsWriterDoes) {
  // Black opaque, and white (luma 43983) with alpha 16384.
  const std::vector<Ycc> px = {qo::ycc(0, 32767, 0, 0), qo::ycc(43983, 16384, 0, 0)};
  // Alpha 16384 is expected as 32768 of 65535, slightly above one half: 128 in a byte, 0x3800
  // (0.5) as a half float, 16384 on the 32768 scale of ARGB15.
  const float halfAlpha = 32768.0f / 65535.0f;
  auto f = [](std::vector<float> v) { return qo::asBytes(v); };
  auto h = [](std::vector<std::uint16_t> v) { return qo::asBytes(v); };
  const struct {
    std::string layout;
    std::int32_t bytes;
    // Both pixels in the layout's own component order, black first. White carries a chroma offset
    // in the YCC and VUYA32 rows even though its source chroma is 0.
    std::vector<std::uint8_t> expected;
  } rows[] = {
      {"VUYA8", 4, {127, 127, 0, 255, 127, 127, 255, 128}},
      {"VUYA32", 16, f({0, 0, 0, 1, 7.0f / 22479.0f, 7.0f / 22479.0f, 1, halfAlpha})},
      {"BGRA8", 4, {0, 0, 0, 255, 255, 255, 255, 128}},
      {"BGRAHalf", 8, h({0, 0, 0, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3800})},
      {"BGRA32", 16, f({0, 0, 0, 1, 1, 1, 1, halfAlpha})},
      {"RGBA8", 4, {0, 0, 0, 255, 255, 255, 255, 128}},
      {"RGBA16", 8, h({0, 0, 0, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3800})},
      {"RGBA16_alt", 8, h({0, 0, 0, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3800})},
      {"RGBA32", 16, f({0, 0, 0, 1, 1, 1, 1, halfAlpha})},
      {"ARGB8", 4, {255, 0, 0, 0, 128, 255, 255, 255}},
      {"ARGB15", 8, h({32768, 0, 0, 0, 16384, 32768, 32768, 32768})},
      {"ARGB32", 16, f({1, 0, 0, 0, halfAlpha, 1, 1, 1})},
      {"YCC", 8, h({0, 32767, 0, 0, 43983, 16384, 7, 7})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.layout);
    // A curve that would turn everything black: neither strength is set.
    const auto got = qo::runInline(
        lightCall(row.layout, px, 2, 1, row.bytes, std::vector<std::int32_t>(65536, 0), qo::recordOf(Params{})));
    ASSERT_TRUE(got.ran);
    EXPECT_EQ(got.images[1], row.expected);
  }
}

// R, G, B back from the float RGBA output.
std::vector<Rgb> rgbOf(const std::vector<std::uint8_t>& bytes) {
  // Alpha is dropped, so this fits only four-float layouts with red first.
  const auto f = qo::asValues<float>(bytes);
  std::vector<Rgb> out;
  for (std::size_t i = 0; i + 3 < f.size(); i += 4) {
    // A float holds v / 65535 to far less than half a step, so rounding restores the exact integer
    // and the tests can compare without a tolerance.
    out.push_back({std::lround(f[i] * 65535.0), std::lround(f[i + 1] * 65535.0), std::lround(f[i + 2] * 65535.0)});
  }
  return out;
}

TEST(LightOnly, CurveStepRunsOnlyWithLightOrWhiteBalance) {
  // The pixels cover a mid tone with chroma, a near black whose channels are all 3, and a bright
  // one whose red and blue saturate while green is 60910.
  const std::vector<Ycc> px = {qo::ycc(20000, 32767, 1000, -500), qo::ycc(1, 32767, 0, 0),
                               qo::ycc(43983, 32767, 3000, 3000)};
  const auto curve = reversedCurve();
  auto params = [](std::int32_t light, std::int32_t wb, float red, float blue) {
    // Fields not set below stay 0, so each row of the table differs only in the two switches and
    // two factors.
    Params p{};
    p.light = light;
    p.whiteBalance = wb;
    p.redFactor = red;
    p.blueFactor = blue;
    return p;
  };
  // Same result as looking up reversedCurve with the index limited first: 3 x 100 gives 65235,
  // while 65535 x 100 stops at the last entry and gives 0.
  auto inv = [](std::int64_t v) { return 65535 - std::clamp<std::int64_t>(v, 0, 65535); };
  const struct {
    const char* name;
    std::vector<std::uint8_t> record;
    // Whether the step is expected to run. Any nonzero switch counts, -1 included. With both at 0
    // the factors of 3 must have no effect, and the 56 and 64 byte records must leave the step off
    // although their bytes are all nonzero.
    bool curve;
    double red, blue;
  } rows[] = {
      {"both off", qo::recordOf(params(0, 0, 3.0f, 3.0f)), false, 1, 1},
      {"white balance only", qo::recordOf(params(0, 64, 2.0f, 0.5f)), true, 2.0, 0.5},
      {"light, factors 0", qo::recordOf(params(10, 0, 0.0f, 0.0f)), true, 0.0, 0.0},
      {"light, saturating factor", qo::recordOf(params(128, 0, 100.0f, 1.0f)), true, 100.0, 1.0},
      {"negative white balance", qo::recordOf(params(0, -1, 1.0f, 1.0f)), true, 1.0, 1.0},
      {"56-byte record", std::vector<std::uint8_t>(56, 0x40), false, 1, 1},
      {"64-byte record", std::vector<std::uint8_t>(64, 0x40), false, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = qo::runInline(lightCall("RGBA32", px, 3, 1, 16, curve, row.record));
    ASSERT_TRUE(got.ran);
    const auto rgb = rgbOf(got.images[1]);
    for (std::size_t i = 0; i < px.size(); ++i) {
      const Rgb c = refRgb(qo::lumaOf(px[i]), px[i].cr, px[i].cb);
      // The factors act on the converted 16-bit red and blue, are truncated, and only then go
      // through the curve; green takes the curve alone. For luma 1 with factors 2.0 and 0.5, red
      // is 6 and gives 65529, blue is 1.5, cut to 1, and gives 65534.
      const Rgb want = row.curve ? Rgb{inv(static_cast<std::int64_t>(std::trunc(c.r * row.red))), inv(c.g),
                                       inv(static_cast<std::int64_t>(std::trunc(c.b * row.blue)))}
                                 : c;
      EXPECT_EQ(rgb[i].r, want.r) << i;
      EXPECT_EQ(rgb[i].g, want.g) << i;
      EXPECT_EQ(rgb[i].b, want.b) << i;
    }
  }
}

TEST(LightOnly, CurveValuesAreLimitedAndAlphaPassesUnchanged) {
  // Every entry lies outside 0..65535, so the output shows both limits. White reads the last entry
  // and is cut to 65535, stored as 32768; luma 100 converts to 151, reads -7 and becomes 0.
  std::vector<std::int32_t> curve(65536, -7);
  curve[65535] = 1 << 20;
  Params p{};
  p.light = 128;
  // The factors must be 1 here: left at 0 they would send red and blue to entry 0, and white would
  // lose both.
  p.redFactor = 1.0f;
  p.blueFactor = 1.0f;
  const std::vector<Ycc> px = {qo::ycc(43983, 123, 0, 0), qo::ycc(100, 32767, 0, 0)};
  const auto got = qo::runInline(lightCall("ARGB15", px, 2, 1, 8, curve, qo::recordOf(p)));
  ASSERT_TRUE(got.ran);
  const auto s = qo::asValues<std::uint16_t>(got.images[1]);
  // 247 / 65535 x 32768 is about 123.5, so truncation gives 123 where rounding would give 124.
  const auto a123 = static_cast<std::uint16_t>(std::trunc((247.0f / 65535.0f) * 32768.0f));  // 2 x 123 + 1
  EXPECT_EQ(s, (std::vector<std::uint16_t>{a123, 32768, 32768, 32768, 32768, 0, 0, 0}));
}

TEST(LightOnly, NarrowImagesAndOffsetViews) {
  Params p{};
  p.whiteBalance = 5;
  p.redFactor = 1.5f;
  p.blueFactor = 0.25f;
  // Widths below four, with one row and with several.
  for (const auto& [w, h] : {std::pair{1, 1}, {2, 1}, {3, 1}, {2, 5}, {3, 17}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const auto px = qo::asValues<Ycc>(qo::randomBytes(std::size_t(w) * h * 8, 7u * w + h));
    const auto curve = reversedCurve();
    const auto got = qo::runInline(lightCall("RGBA32", px, w, h, 16, curve, qo::recordOf(p)));
    ASSERT_TRUE(got.ran);
    const auto rgb = rgbOf(got.images[1]);
    for (int i = 0; i < w * h; ++i) {
      const Rgb c = refRgb(qo::lumaOf(px[i]), px[i].cr, px[i].cb);
      // Only green is compared because the factors 1.5 and 0.25 do not touch it; white balance 5
      // switches the curve on, hence the inversion.
      ASSERT_EQ(rgb[i].g, 65535 - c.g) << i;
    }
  }
  // A flipped destination view with a column offset: source row r lands on
  // stored row rows - 1 - r, one pixel in.
  const auto px = qo::asValues<Ycc>(qo::randomBytes(3 * 2 * 8, 3));
  // The empty record leaves the curve step off, so the expected values below are not inverted.
  Call c = lightCall("RGBA8", px, 3, 2, 4, reversedCurve(), {});
  // Storage is four pixels wide, 16 bytes a row, and the view covers three of them, which leaves
  // column 0 outside.
  c.images[1].dims = qo::dims(4, 2, 4);
  auto view = qo::dims(3, 2, 4, 4);
  view.xOffset = 1;
  view.flip = 1;
  c.args[1] = Arg::Out(1, view);
  const auto got = qo::runInline(c);
  ASSERT_TRUE(got.ran);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(got.images[1][std::size_t((1 - r) * 16 + 0)], 0) << "column 0 untouched";
    for (int x = 0; x < 3; ++x) {
      const Ycc& s = px[std::size_t(r * 3 + x)];
      const Rgb want = refRgb(qo::lumaOf(s), s.cr, s.cb);
      // Green is byte 1 of RGBA8 and holds the high byte of the 16-bit value. Source pixel (0, 0)
      // has its green at 16 + 4 + 1 = byte 21.
      EXPECT_EQ(got.images[1][std::size_t((1 - r) * 16 + (x + 1) * 4 + 1)], want.g >> 8) << r << "," << x;
    }
  }
}

TEST(LightOnly, CancelStopsBeforeRow15) {
  const int rows = 40;
  const auto px = qo::asValues<Ycc>(std::vector<std::uint8_t>(std::size_t(rows) * 2 * 8, 0x11));
  // Only the name of this call is used, to find the kernel; the arguments are built again below.
  Call c = lightCall("BGRA8", px, 2, rows, 4, reversedCurve(), {});
  std::atomic<bool> abort{false};
  // Called directly, as one chunk of every row, with the flag already set.
  VT_PSDK_NS::xCPUDevice::buildKernelMap();
  const auto& names = VT_PSDK_NS::xKernel::_names;
  // Two steps: the hash of the name gives the registered name, which gives the kernel. The map has
  // to be built before this lookup.
  const auto& kernel = VT_PSDK_NS::xCPUDevice::_kernels.at(names.at(VT_PSDK_NS::func::fnv1a64(c.name)));
  // Starts at zero so that a row never written can be told from a written one.
  std::vector<std::uint8_t> out(std::size_t(rows) * 2 * 4, 0);
  const auto srcBytes = qo::asBytes(px);
  using In = VT_PSDK_NS::common::TImageInfo<1, const unsigned char*>;
  using Out = VT_PSDK_NS::common::TImageInfo<1, unsigned char*>;
  // Named, like srcBytes and out, because the arguments hold bare pointers into these vectors,
  // which must outlive the kernel call.
  const std::vector<std::int32_t> curve = reversedCurve();
  const std::vector<VT_PSDK_NS::CPUArgument> args = {
      In{srcBytes.data(), rows, qo::dims(2, rows, 8)}, Out{out.data(), rows, qo::dims(2, rows, 4)},
      VT_PSDK_NS::common::TBufferInfo<const unsigned char*>{reinterpret_cast<const unsigned char*>(curve.data()),
                                                            curve.size() * 4},
      std::vector<std::uint8_t>{}};
  abort = true;
  std::atomic<bool> failed{false};
  kernel(args, 0, rows, {rows, 2}, VT_PSDK_NS::CPUKernelInfo{&abort, &failed});
  for (int r = 0; r < rows; ++r) {
    const bool written = out[std::size_t(r) * 8 + 3] != 0;  // alpha of a 0x1111 word is not 0
    // Rows 0 to 14 are written even though the flag was set before the call; rows 15 to 39 must
    // stay zero.
    EXPECT_EQ(written, r < 15) << "row " << r;
  }
}

TEST(LightOnly, SameBytesOnEveryPathAndDevice) {
  // Light and white balance are both on, so the comparison includes the factors and the curve.
  Params p{};
  p.light = 40;
  p.whiteBalance = 20;
  p.redFactor = 1.3f;
  p.blueFactor = 0.7f;
  const auto curve = reversedCurve();
  for (const char* layout : {"VUYA8", "VUYA32", "BGRA8", "BGRAHalf", "BGRA32", "RGBA8", "RGBA16", "RGBA32", "ARGB8",
                             "ARGB15", "ARGB32", "YCC"}) {
    SCOPED_TRACE(layout);
    // Pixel size from the layout's name: 16 bytes for four 32-bit floats, 4 for the 8-bit layouts,
    // 8 for the rest, such as BGRAHalf, ARGB15 and YCC.
    const std::int32_t bytes = std::string(layout).find("32") != std::string::npos  ? 16
                               : std::string(layout).find('8') != std::string::npos ? 4
                                                                                    : 8;
    // 61 columns is no multiple of 4, 8 or 16, so a row handled in blocks of such a size has
    // pixels left over at its end.
    const auto px = qo::asValues<Ycc>(qo::randomBytes(61 * 37 * 8, 11));
    const Call c = lightCall(layout, px, 61, 37, bytes, curve, qo::recordOf(p));
    // These calls compare runs with each other, not with refRgb; the tests above check the values
    // themselves.
    qo::expectSameOnEveryPath(c);
    qo::expectSameEverywhere(c);
  }
}

}  // namespace
