// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Highlight masks and host writers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "look_test_support.h"
#include "metal_compare.h"

namespace {

namespace psdk = VT_PSDK_NS;
using lt::Arg;
using lt::Px16;

// Checks two kernel families on small images: host writers, which turn internal 16-bit RGBA pixels
// into a host layout, and highlight masks, which turn host pixels into four floats each. The
// helpers mask and write build a one-row image from a vector, run one kernel and read the output
// back, so a case is plain data in and out. Hand-worked values run on the inline CPU device. The
// last test chains both families, writer first, and compares the results across devices.
struct Layout {
  const char* suffix;
  int bytes;
};
// The worked-store tests pick layouts by index (2 is BGRA8, 5 is RGBA8, 10 is ARGB15), so
// inserting or moving an entry changes which kernel they run.
const Layout kLayouts[] = {{"VUYA8", 4},   {"VUYA32", 16}, {"BGRA8", 4},  {"BGRAHalf", 8},
                           {"BGRA32", 16}, {"RGBA8", 4},   {"RGBA16", 8}, {"RGBA16_alt", 8},
                           {"RGBA32", 16}, {"ARGB8", 4},   {"ARGB15", 8}, {"ARGB32", 16}};

std::shared_ptr<psdk::xCPUDevice> cpu() { return std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline); }

// The mask of a row of host pixels (raw bytes) under a record.
std::vector<float> mask(const psdk::xDevice& d, const std::string& name, std::int32_t bytesPerPixel,
                        const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& record) {
  // The byte count must be a whole number of pixels, since this division drops a remainder.
  const auto w = std::int32_t(pixels.size() / std::size_t(bytesPerPixel));
  const auto in = lt::image(d, lt::dims(w, 1, bytesPerPixel), pixels);
  const auto out = lt::image(d, lt::dims(w, 1, 16));
  EXPECT_TRUE(lt::run(d, name, {Arg::in(in), Arg::out(out), Arg::bytes(record)}, {1, std::uint32_t(w)}));
  return lt::asValues<float>(lt::bytesOf(*out));
}

std::vector<std::uint8_t> write(const psdk::xDevice& d, const Layout& l, const std::vector<Px16>& pixels) {
  const auto w = std::int32_t(pixels.size());
  const auto in = lt::image(d, lt::dims(w, 1, 8), lt::asBytes(pixels));
  const auto out = lt::image(d, lt::dims(w, 1, l.bytes));
  EXPECT_TRUE(
      lt::run(d, std::string("process_writeHost_") + l.suffix, {Arg::in(in), Arg::out(out)}, {1, std::uint32_t(w)}));
  return lt::bytesOf(*out);
}

std::vector<std::uint8_t> threshold(std::int32_t v) { return lt::recordOf(v); }

TEST(HighlightMask, LumaThresholds) {
  const auto d = cpu();
  // RGBA8: white (luma 43812 after s x 256), black, mid grey.
  const std::vector<std::uint8_t> rgba8 = {255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 0};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
    std::vector<float> want;
  };
  // A selected pixel reads 1, 1, 0, 0. Mid grey has alpha 0 and still passes at v = 64, so alpha
  // does not gate the mask; its luma, about 43812 x 128 / 255 = 21992, lies just above half of
  // 43983. Black passing at v = 0 shows that equality counts as reached.
  const Case cases[] = {
      {"v = 128: 8-bit white stays below 43983", threshold(128), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"v = 64: mid grey reaches half", threshold(64), {1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
      {"v = 0: everything", threshold(0), {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}},
      {"a record of another length: threshold 0", {1, 2, 3}, {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mask(*d, "process_highlightMask_RGBA8", 4, rgba8, c.record), c.want);
  }
  {
    SCOPED_TRACE("16-bit white reaches v = 128; ARGB15 samples above 32768 saturate");
    const auto white = lt::asBytes(std::vector<float>{1, 1, 1, 1});
    EXPECT_EQ(mask(*d, "process_highlightMask_RGBA32", 16, white, threshold(128)), (std::vector<float>{1, 1, 0, 0}));
    const auto argb15 = lt::asBytes(std::vector<std::uint16_t>{0, 32768, 32768, 32768, 0, 65535, 65535, 65535});
    EXPECT_EQ(mask(*d, "process_highlightMask_ARGB15", 8, argb15, threshold(128)),
              (std::vector<float>{1, 1, 0, 0, 1, 1, 0, 0}));
  }
  {
    SCOPED_TRACE("the float member compares its first sample strictly");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only the first float of a pixel counts: 0.5 fails against 0.5 despite the 9s after it, and
    // NaN fails because no ordered comparison with it is true.
    const auto px = lt::asBytes(std::vector<float>{0.5f, 9, 9, 9, 0.50001f, 0, 0, 0, nan, 1, 1, 1, 0.1f, 0, 0, 0});
    std::vector<std::uint8_t> rec = lt::recordOf(0.5f);
    rec.resize(16, 0);
    EXPECT_EQ(mask(*d, "process_highlightMaskFloat", 16, px, rec),
              (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Cut to 4 bytes, the record still starts with 0.5, yet the threshold acts as 0: 0.5 and 0.1
    // now pass, while NaN still fails.
    rec.resize(4);
    EXPECT_EQ(mask(*d, "process_highlightMaskFloat", 16, px, rec),
              (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
  }
}

TEST(HostWriter, WorkedStores) {
  const auto d = cpu();
  {
    SCOPED_TRACE("8-bit: the high byte, no rounding, in the layout's order");
    const std::vector<Px16> p = {{0x12FF, 0x3400, 0x56FF, 0xFFFF}};
    EXPECT_EQ(write(*d, kLayouts[2], p), (std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0xFF}));
    EXPECT_EQ(write(*d, kLayouts[5], p), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0xFF}));
    EXPECT_EQ(write(*d, kLayouts[9], p), (std::vector<std::uint8_t>{0xFF, 0x12, 0x34, 0x56}));
  }
  {
    SCOPED_TRACE("half: ties away from zero (65423 is halfway between 0x3BFC and 0x3BFD)");
    // 65423 / 65535 rounds in float to 4089/4096, the exact midpoint; ties to even would give
    // 0x3BFC instead.
    const std::vector<Px16> p = {{65423, 65535, 0, 32768}};
    for (const Layout& l : {kLayouts[6], kLayouts[7]}) {
      EXPECT_EQ(lt::asValues<std::uint16_t>(write(*d, l, p)), (std::vector<std::uint16_t>{0x3BFD, 0x3C00, 0, 0x3800}))
          << l.suffix;
    }
    EXPECT_EQ(lt::asValues<std::uint16_t>(write(*d, kLayouts[3], p)),
              (std::vector<std::uint16_t>{0, 0x3C00, 0x3BFD, 0x3800}));
  }
  {
    SCOPED_TRACE("ARGB15 and float");
    // Scaling to 32768 truncates: blue 1 becomes about 0.500008, which rounding would lift to 1,
    // and is stored as 0.
    const std::vector<Px16> p = {{65535, 32768, 1, 0}};
    EXPECT_EQ(lt::asValues<std::uint16_t>(write(*d, kLayouts[10], p)),
              (std::vector<std::uint16_t>{0, 32768, std::uint16_t(32768.0f / 65535.0f * 32768.0f), 0}));
    EXPECT_EQ(lt::asValues<float>(write(*d, kLayouts[11], p)),
              (std::vector<float>{0, 1, 32768.0f / 65535.0f, 1.0f / 65535.0f}));
    EXPECT_EQ(lt::asValues<float>(write(*d, kLayouts[4], p)),
              (std::vector<float>{1.0f / 65535.0f, 32768.0f / 65535.0f, 1, 0}));
  }
  {
    SCOPED_TRACE("VUYA: white carries Cr = Cb = 7; neutral chroma is the byte 128");
    // A chroma of 7 is less than one 8-bit step, so the byte stays 128 while the float layout
    // shows 7 / 22479.
    const std::vector<Px16> p = {{65535, 65535, 65535, 65535}, {0, 0, 0, 256}};
    EXPECT_EQ(write(*d, kLayouts[0], p), (std::vector<std::uint8_t>{128, 128, 255, 255, 128, 128, 0, 1}));
    const auto f = lt::asValues<float>(write(*d, kLayouts[1], p));
    EXPECT_EQ(f, (std::vector<float>{7.0f / 22479.0f, 7.0f / 22479.0f, 1, 1, 0, 0, 0, 256.0f / 65535.0f}));
  }
}

TEST(HostWriter, MasksAndWritersMakeTheSameBytesOnEveryDevice) {
  const std::int32_t w = 23, h = 7;
  const auto internal = lt::randomBytes(std::size_t(w) * h * 8, 31);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.suffix);
    // The writer's output is the mask's input: both through flipped,
    // offset views.
    metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
      const auto src = lt::image(d, lt::dims(w, h, 8), internal);
      const auto host = lt::image(d, lt::dims(w + 1, h + 2, l.bytes, 4));
      const auto out = lt::image(d, lt::dims(w, h, 16));
      // src is not returned with the other images, so the kernel has to hold it until the queued
      // work has run.
      k.keep(src);
      // At x offset 1, the 23 columns end exactly at the image's width of 24; the 7 rows leave one
      // spare row on either side.
      const auto hostView = lt::view(host->dims(), 1, 1, true, w, h);
      lt::queue(k, std::string("process_writeHost_") + l.suffix, {Arg::in(src), Arg::out(host, hostView)},
                {std::uint32_t(h), std::uint32_t(w)});
      // Has to be queued after the writer, whose pixels it reads through the same view.
      lt::queue(k, std::string("process_highlightMask_") + l.suffix,
                {Arg::in(host, hostView), Arg::out(out), Arg::bytes(threshold(70))},
                {std::uint32_t(h), std::uint32_t(w)});
      return std::vector<std::shared_ptr<psdk::xImage>>{host, out};
    });
  }
}

}  // namespace
