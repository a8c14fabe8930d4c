// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Box blurs with transpose and the recursive blur passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "look_test_support.h"
#include "metal_compare.h"

namespace {

namespace psdk = VT_PSDK_NS;
using lt::Arg;
using lt::Px16;

// Record of the one-radius box members: 8 bytes, with length the number of pixels in a row. A
// buffer of another size or a length below 1 must leave the output untouched, as the last part of
// WorkedCases checks.
struct BoxRecord {
  float radius;
  std::int32_t length;
};
// Record of the members with one radius per channel. The unused tail brings it to 32 bytes and has
// to stay, since the kernel is handed the whole struct as its record.
struct ChannelRecord {
  float radius[4];
  std::int32_t length;
  std::uint8_t unused[12];
};
// An 8-byte pixel with luma as a magnitude: bit 15 of a is the luma's sign and the low 15 bits are
// alpha. A luma of -1000 with alpha 12345 is y = 1000 and a = 0x8000 | 12345.
struct Ycc {
  std::uint16_t y, a;
  std::int16_t cr, cb;
  friend bool operator==(const Ycc&, const Ycc&) = default;
};

// The running box of one channel of a row by its definition: the initial
// sum of the clamped window added tap by tap, the fraction on the two taps
// beyond it, the weights in the stated order.
std::vector<float> boxRef(const std::vector<float>& p, float r) {
  // The radius splits into n whole taps on each side and a fraction f; 1.3 gives n = 1 and f =
  // 0.3. Indices are clamped to the row, so the end pixels repeat outwards, and p must not be
  // empty.
  const std::int64_t n = std::int64_t(r), L = std::int64_t(p.size());
  const float f = r - float(n);
  auto c = [&](std::int64_t k) { return p[std::size_t(std::clamp<std::int64_t>(k, 0, L - 1))]; };
  // The window for j = 0 covers -n..n. The indices -n..0 clamp to pixel 0, which is why it counts
  // n + 1 times before the taps on the right are added.
  float s = float(n + 1) * p[0];
  for (std::int64_t k = 1; k <= n; ++k) s = s + c(k);
  const float w = 1.0f / (2.0f * f + float(2 * n + 1));
  std::vector<float> out;
  for (std::int64_t j = 0; j < L; ++j) {
    // The order of the additions is part of the expected result, because float sums round
    // differently when regrouped and the tests compare for equality. For 0, 65535, 0 at r = 0.5
    // the middle is (0 + (65535 + 0)) * 0.5 = 32767.5.
    out.push_back((f * c(j + n + 1) + (s + f * c(j - n - 1))) * w);
    // Slides the whole-tap window from j to j + 1, after the output has used it: the leftmost tap
    // leaves and the one just past the right edge enters. The fraction taps are not in s, so they
    // need no update.
    s = s - c(j - n) + c(j + n + 1);
  }
  return out;
}
// Rounds halves up, so 32767.5 becomes 32768. The clamp comes after the conversion to int32, so v
// must already lie in that range.
std::uint16_t round16(float v) { return std::uint16_t(std::clamp(std::int32_t(v + 0.5f), 0, 65535)); }

// Runs a box member over rows x width pixels of pixelBytes into the
// transposed output, returning the output bytes.
std::vector<std::uint8_t> runBox(const psdk::xDevice& d, const std::string& name, std::int32_t width, std::int32_t rows,
                                 std::int32_t pixelBytes, const std::vector<std::uint8_t>& src,
                                 const std::vector<std::uint8_t>& record, std::vector<std::uint8_t> initial = {}) {
  // Input pixel x of row i lands at column i of output row x, hence the swapped dimensions. There
  // is one work row per input row. A record the kernel ignores still counts as a successful run,
  // so such cases are recognised by the initial bytes surviving.
  const auto in = lt::image(d, lt::dims(width, rows, pixelBytes), src);
  const auto out = lt::image(d, lt::dims(rows, width, pixelBytes), initial);
  EXPECT_TRUE(lt::run(d, name, {Arg::in(in), Arg::out(out), Arg::bytes(record)}, {std::uint32_t(rows), 1}));
  return lt::bytesOf(*out);
}

TEST(BoxBlur, SixteenBitMatchesTheRunningBoxOnEveryPath) {
  const std::int32_t w = 37, rows = 5;
  const auto src = lt::asValues<Px16>(lt::randomBytes(std::size_t(w) * rows * 8, 3));
  // The radii cover a plain copy, a pure fraction, mixed and whole values, and 60, where the
  // window is wider than the 37-pixel row and both ends are clamped at once.
  for (const float r : {0.0f, 0.5f, 1.3f, 2.0f, 7.75f, 60.0f}) {
    std::vector<Px16> want(std::size_t(w) * rows);
    for (int i = 0; i < rows; ++i)
      for (int c = 0; c < 4; ++c) {
        std::vector<float> line;
        for (int x = 0; x < w; ++x) {
          const Px16& p = src[std::size_t(i) * w + x];
          line.push_back(float(c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : p.a));
        }
        const auto v = boxRef(line, r);
        for (int j = 0; j < w; ++j) {
          Px16& o = want[std::size_t(j) * rows + i];
          (c == 0 ? o.r : c == 1 ? o.g : c == 2 ? o.b : o.a) = round16(v[std::size_t(j)]);
        }
      }
    lt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
      SCOPED_TRACE(testing::Message() << label << " radius " << r);
      const auto got =
          runBox(d, "process_boxBlurHorTranspose_RGB16", w, rows, 8, lt::asBytes(src), lt::recordOf(BoxRecord{r, w}));
      EXPECT_EQ(lt::asValues<Px16>(got), want);
    });
  }
}

TEST(BoxBlur, WorkedCases) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  lt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& dev) {
    SCOPED_TRACE(label);
    {
      SCOPED_TRACE("r = 0.5 on 0, 65535, 0");
      const std::vector<Px16> row = {{0, 0, 0, 0}, {65535, 65535, 65535, 65535}, {0, 0, 0, 0}};
      const auto got = lt::asValues<Px16>(runBox(dev, "process_boxBlurHorTranspose_RGB16", 3, 1, 8, lt::asBytes(row),
                                                 lt::recordOf(BoxRecord{0.5f, 3})));
      // The weight is 1 / (2 * 0.5 + 1) = 0.5 and the neighbours are 0, so 65535 * 0.5 = 32767.5,
      // which rounds up to 32768.
      EXPECT_EQ(got[1], (Px16{32768, 32768, 32768, 32768}));
    }
    {
      SCOPED_TRACE("r = 0 copies every pixel into its transposed place");
      const auto src = lt::randomBytes(9 * 4 * 8, 9);
      const auto got = lt::asValues<Px16>(
          runBox(dev, "process_boxBlurHorTranspose_RGB16", 9, 4, 8, src, lt::recordOf(BoxRecord{0.0f, 9})));
      const auto in = lt::asValues<Px16>(src);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 9; ++j) ASSERT_EQ(got[std::size_t(j) * 4 + i], in[std::size_t(i) * 9 + j]);
    }
    {
      SCOPED_TRACE("the transposed writes go through a flipped, offset destination view");
      const std::int32_t w = 9, rows = 4;
      const auto src = lt::randomBytes(std::size_t(w) * rows * 8, 19);
      const auto in = lt::image(dev, lt::dims(w, rows, 8), src);
      // Stored: rows + 2 columns, w + 3 rows; the view starts one row and two
      // columns in and counts rows from the bottom.
      const auto out = lt::image(dev, lt::dims(rows + 2, w + 3, 8, 8));
      for (const std::int32_t dy : {1, -1}) {
        SCOPED_TRACE(dy);
        const auto v = lt::view(out->dims(), 2, dy, true, rows, w);
        ASSERT_TRUE(lt::run(dev, "process_boxBlurHorTranspose_RGB16",
                            {Arg::in(in), Arg::out(out, v), Arg::bytes(lt::recordOf(BoxRecord{0.0f, w}))},
                            {std::uint32_t(rows), 1}));
        const auto stored = lt::bytesOf(*out);
        const auto pixels = lt::asValues<Px16>(src);
        for (int i = 0; i < rows; ++i)
          for (int j = 0; j < w; ++j) {
            const std::int64_t q = std::max(0, j + dy);
            // The view counts rows from the bottom of 12 stored rows. With dy = 1, view row 0 has
            // q = 1 and is stored row 10; the max holds rows above the view's start at q = 0.
            const std::int64_t storedRow = (w + 3) - 1 - q;
            Px16 got;
            std::memcpy(&got, stored.data() + storedRow * ((rows + 2) * 8 + 8) + (2 + i) * 8, 8);
            // With a negative offset rows 0 and 1 share stored row q = 0: the
            // later write (row 1) is what stays.
            const int from = dy < 0 && j == 0 ? 1 : j;
            ASSERT_EQ(got, pixels[std::size_t(i) * w + from]) << i << "," << j;
          }
      }
    }
    // The sum and the weight must cancel to the same 16-bit value, even at full scale and with a
    // radius far beyond the six pixels. At 1e6 most of the window is repeated end pixels.
    for (const float r : {3.0f, 2.5f, 40.0f, 1e6f}) {
      SCOPED_TRACE(testing::Message() << "a constant row stays constant, radius " << r);
      const std::vector<Px16> row(6, Px16{1234, 65535, 0, 777});
      for (const Px16& p : lt::asValues<Px16>(runBox(dev, "process_boxBlurHorTranspose_RGB16", 6, 1, 8,
                                                     lt::asBytes(row), lt::recordOf(BoxRecord{r, 6})))) {
        ASSERT_EQ(p, row[0]);
      }
    }
    {
      SCOPED_TRACE("L = 1");
      // With a single pixel, clamping makes each tap read it, so a radius of 4.5 must return it
      // unchanged.
      const std::vector<Px16> row = {{9, 8, 7, 6}};
      EXPECT_EQ(lt::asValues<Px16>(runBox(dev, "process_boxBlurHorTranspose_RGB16", 1, 1, 8, lt::asBytes(row),
                                          lt::recordOf(BoxRecord{4.5f, 1}))),
                row);
    }
  });
  {
    SCOPED_TRACE("a record of another length, or L < 1, writes nothing; an unusable radius copies");
    // The output starts as 0xab bytes, so a kernel that rejects its record is recognised by the
    // marker being intact. The first record is cut to 7 bytes; the second has the right size but a
    // length of 0.
    const std::vector<std::uint8_t> marker(5 * 2 * 8, 0xab);
    const auto src = lt::randomBytes(5 * 2 * 8, 4);
    auto shortRecord = lt::recordOf(BoxRecord{1.0f, 5});
    shortRecord.pop_back();
    EXPECT_EQ(runBox(*d, "process_boxBlurHorTranspose_RGB16", 5, 2, 8, src, shortRecord, marker), marker);
    EXPECT_EQ(runBox(*d, "process_boxBlurHorTranspose_RGB16", 5, 2, 8, src, lt::recordOf(BoxRecord{1.0f, 0}), marker),
              marker);
    const auto copy = runBox(*d, "process_boxBlurHorTranspose_RGB16", 5, 2, 8, src, lt::recordOf(BoxRecord{0, 5}));
    // Negative, not-a-number and infinite radii must act like radius 0, whose output was taken
    // just above as the reference. They are not rejected like a bad length.
    for (const float r : {-2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
      EXPECT_EQ(runBox(*d, "process_boxBlurHorTranspose_RGB16", 5, 2, 8, src, lt::recordOf(BoxRecord{r, 5})), copy)
          << r;
    }
  }
}

TEST(BoxBlur, FloatAndYccMembers) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    SCOPED_TRACE("float: white stays 1, samples are clamped before summing, no rounding step");
    // Three RGBA pixels with the out-of-range samples in the middle one: 2.0 becomes 1, -1.0 and
    // not-a-number become 0, and 0.25 becomes 16383 / 65535 after truncating 16383.75.
    const std::vector<float> row = {1, 1, 1, 1, 2.0f, -1.0f, nan, 0.25f, 1, 1, 1, 1};
    const auto got = lt::asValues<float>(
        runBox(*d, "process_boxBlurHorTranspose_RGBA32", 3, 1, 16, lt::asBytes(row), lt::recordOf(BoxRecord{0.0f, 3})));
    EXPECT_EQ(got,
              (std::vector<float>{1, 1, 1, 1, 1, 0, 0, float(std::int32_t(0.25f * 65535.0f)) / 65535.0f, 1, 1, 1, 1}));
    const auto blurred = lt::asValues<float>(
        runBox(*d, "process_boxBlurHorTranspose_RGBA32", 3, 1, 16, lt::asBytes(row), lt::recordOf(BoxRecord{1.0f, 3})));
    // The middle pixel: channel 0 (65535 + 65535 + 65535) / 3, channel 1
    // (65535 + 0 + 65535) / 3, unrounded.
    EXPECT_EQ(blurred[4], 1.0f);
    // The expected value multiplies by the float reciprocal instead of dividing by 3, to repeat
    // the kernel's rounding. The samples summed are 65535, 0 and 65535, since -1.0 was clamped
    // before the blur.
    EXPECT_EQ(blurred[5], 131070.0f * (1.0f / 3.0f) / 65535.0f);
  }
  {
    SCOPED_TRACE("YCC: a negative luma keeps its sign, the alpha its 15 bits, flat stays flat");
    const Ycc p{1000, std::uint16_t(0x8000 | 12345), -300, 200};
    const std::vector<Ycc> row(4, p);
    // The two members take different records, so the record is chosen by name: 32 bytes with four
    // radii, or 8 bytes with a fractional radius. Both must return the flat row bit for bit, sign
    // and alpha included.
    for (const char* name : {"process_boxBlurHorTranspose_YCC", "process_boxBlurChannelsHorTranspose_YCC"}) {
      const auto record = std::string(name).find("Channels") != std::string::npos
                              ? lt::recordOf(ChannelRecord{{2, 2, 2, 2}, 4, {}})
                              : lt::recordOf(BoxRecord{1.5f, 4});
      for (const Ycc& q : lt::asValues<Ycc>(runBox(*d, name, 4, 1, 8, lt::asBytes(row), record))) {
        EXPECT_EQ(q, p) << name;
      }
    }
    // trunc, not rounding, in the one-radius member: (-1000 - 1000 - 999) / 3.
    const std::vector<Ycc> ramp = {{1000, 0x8000, 0, 0}, {1000, 0x8000, 0, 0}, {999, 0x8000, 0, 0}};
    const auto got = lt::asValues<Ycc>(
        runBox(*d, "process_boxBlurHorTranspose_YCC", 3, 1, 8, lt::asBytes(ramp), lt::recordOf(BoxRecord{1.0f, 3})));
    // The mean is -2999 / 3 = -999.67. Truncation gives magnitude 999, where rounding would give
    // 1000, and the sign stays in bit 15 with an alpha of 0.
    EXPECT_EQ(got[1].y, 999);
    EXPECT_EQ(got[1].a, 0x8000);
  }
  {
    SCOPED_TRACE("one integer radius per channel");
    const std::int32_t w = 11;
    const auto src = lt::asValues<Px16>(lt::randomBytes(std::size_t(w) * 8, 21));
    // This member drops the fraction, so the radii act as 0, 1, 2 and 30. The reference therefore
    // gets the truncated radius, which makes its two fraction taps weigh nothing.
    const float radius[4] = {0.9f, 1.0f, 2.7f, 30.0f};
    const auto got =
        lt::asValues<Px16>(runBox(*d, "process_boxBlurChannelsHorTranspose_RGB16", w, 1, 8, lt::asBytes(src),
                                  lt::recordOf(ChannelRecord{{0.9f, 1.0f, 2.7f, 30.0f}, w, {}})));
    for (int c = 0; c < 4; ++c) {
      std::vector<float> line;
      for (const Px16& p : src) line.push_back(float(c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : p.a));
      const auto v = boxRef(line, std::trunc(radius[c]));
      for (int j = 0; j < w; ++j) {
        const Px16& o = got[std::size_t(j)];
        EXPECT_EQ(c == 0 ? o.r : c == 1 ? o.g : c == 2 ? o.b : o.a, round16(v[std::size_t(j)])) << c << " " << j;
      }
    }
    const std::vector<float> white(w * 4, 1.0f);
    const auto f = lt::asValues<float>(runBox(*d, "process_boxBlurChannelsHorTranspose_RGBA32", w, 1, 16,
                                              lt::asBytes(white), lt::recordOf(ChannelRecord{{1, 2, 3, 4}, w, {}})));
    for (const float v : f) ASSERT_EQ(v, 1.0f);
  }
}

// Row counts around the blocks of 16 rows the 16-bit member blurs together
// (and their halves), on 1 and 7 workers whose chunks start inside a block.
TEST(BoxBlur, SixteenBitRowBlocksMatchTheRunningBox) {
  struct Case {
    std::int32_t w, rows;
    float r;
  };
  // Row counts sit on both sides of 8 and 16 and leave partial blocks: 100 rows are six blocks of
  // 16 and 4 over. Some radii exceed the width, such as 20 on 3 pixels, so the clamped ends are
  // covered in blocks too.
  const Case cases[] = {{9, 2, 1.5f},   {21, 3, 0.5f},  {8, 7, 2.25f},  {30, 8, 4.0f},
                        {5, 9, 6.5f},   {17, 15, 0.0f}, {40, 16, 3.3f}, {12, 17, 1.0f},
                        {26, 31, 9.9f}, {33, 47, 2.6f}, {3, 61, 20.0f}, {64, 100, 7.1f}};
  for (const Case& c : cases) {
    const auto src = lt::asValues<Px16>(lt::randomBytes(std::size_t(c.w) * c.rows * 8, 11 + c.rows));
    std::vector<Px16> want(std::size_t(c.w) * c.rows);
    for (int i = 0; i < c.rows; ++i)
      for (int k = 0; k < 4; ++k) {
        std::vector<float> line;
        for (int x = 0; x < c.w; ++x) {
          const Px16& p = src[std::size_t(i) * c.w + x];
          line.push_back(float(k == 0 ? p.r : k == 1 ? p.g : k == 2 ? p.b : p.a));
        }
        const auto v = boxRef(line, c.r);
        for (int j = 0; j < c.w; ++j) {
          Px16& o = want[std::size_t(j) * c.rows + i];
          (k == 0 ? o.r : k == 1 ? o.g : k == 2 ? o.b : o.a) = round16(v[std::size_t(j)]);
        }
      }
    lt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
      SCOPED_TRACE(testing::Message() << label << " " << c.w << " x " << c.rows << " radius " << c.r);
      const auto got = runBox(d, "process_boxBlurHorTranspose_RGB16", c.w, c.rows, 8, lt::asBytes(src),
                              lt::recordOf(BoxRecord{c.r, c.w}));
      EXPECT_EQ(lt::asValues<Px16>(got), want);
    });
  }
}

TEST(BoxBlur, TwoPassesMakeTheSameBytesOnEveryDevice) {
  // Odd sizes; the source read through a flipped, offset view.
  const std::int32_t w = 45, h = 23;
  const auto bytes = lt::randomBytes(std::size_t(w + 2) * (h + 3) * 8, 8);
  metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
    const auto store = lt::image(d, lt::dims(w + 2, h + 3, 8), bytes);
    const auto srcView = lt::view(store->dims(), 1, 2, true, w, h);
    // The first pass turns the w x h view into an h x w picture, padded by 24 bytes a row, and the
    // second turns it back.
    const auto temp = lt::image(d, lt::dims(h, w, 8, 24));
    const auto out = lt::image(d, lt::dims(w, h, 8));
    lt::queue(k, "process_boxBlurHorTranspose_RGB16",
              {Arg::in(store, srcView), Arg::out(temp), Arg::bytes(lt::recordOf(BoxRecord{3.7f, w}))},
              {std::uint32_t(h), 1});
    // This pass reads what the first one wrote, so it must be queued after it. The record length
    // and the work size swap roles: rows are now h pixels long and there are w of them.
    lt::queue(k, "process_boxBlurHorTranspose_RGB16",
              {Arg::in(temp), Arg::out(out), Arg::bytes(lt::recordOf(BoxRecord{3.7f, h}))}, {std::uint32_t(w), 1});
    return std::vector<std::shared_ptr<psdk::xImage>>{store, temp, out};
  });
}

// ---- recursive passes ----

struct RecursiveRecord {
  // Mirrors the kernels' 80-byte record: four recursion factors per channel, the sharpening amount
  // and the columns per vertical work row. A buffer of another size is rejected, so the field
  // order and the unused tail must stay.
  float a1[4], a2[4], a3[4], B[4];
  std::int32_t amount;
  std::int32_t chunk;
  std::uint8_t unused[8];
};
static_assert(sizeof(RecursiveRecord) == 80);

RecursiveRecord coefficients(std::int32_t amount, std::int32_t chunk) {
  RecursiveRecord r{};
  for (int k = 0; k < 4; ++k) {
    // The factors are binary fractions: 0.75 - 0.25 + 0.125 + 0.375 = 1. A unit sum makes a
    // constant picture a fixed point of the recursion, and exact values keep rounding out of it.
    r.a1[k] = 0.75f, r.a2[k] = -0.25f, r.a3[k] = 0.125f, r.B[k] = 0.375f;  // sum 1, exact
  }
  r.amount = amount;
  r.chunk = chunk;
  return r;
}

// Horizontal, downward and upward passes of one blur; the output picture.
std::vector<std::uint8_t> recursiveBlur(const psdk::xDevice& d, bool floats, std::int32_t w, std::int32_t h,
                                        const std::vector<std::uint8_t>& src, const std::vector<std::uint8_t>& record,
                                        std::int32_t chunk, std::vector<std::uint8_t>* plane = nullptr) {
  const std::int32_t bytes = floats ? 16 : 8;
  const auto in = lt::image(d, lt::dims(w, h, bytes), src);
  // The plane starts as 0x11 bytes and the output as 0x22, so a test can tell bytes a pass wrote
  // from bytes it left alone.
  const auto work = lt::image(d, lt::dims(w, h, 16), std::vector<std::uint8_t>(std::size_t(w) * h * 16, 0x11));
  const auto out = lt::image(d, lt::dims(w, h, bytes), std::vector<std::uint8_t>(std::size_t(w) * h * bytes, 0x22));
  const std::string family = floats ? "Float" : "RGB16";
  auto k = d.createKernel();
  lt::queue(*k, "process_mwRecursiveBlur" + family + "_H", {Arg::in(in), Arg::out(work), Arg::bytes(record)},
            {std::uint32_t(h), 1});
  // Vertical passes work on blocks of columns, so the count is the width over the chunk, rounded
  // up: 13 columns in chunks of 4 need 4 work rows. The chunk has to match the one in the record,
  // or columns would be missed.
  const auto chunks = std::uint32_t(chunk <= 0 ? 1 : (w + chunk - 1) / chunk);
  lt::queue(*k, "process_mwRecursiveBlur_V_down", {Arg::out(work), Arg::bytes(record)}, {chunks, 1});
  // Must come last: it finishes the recursion in the plane left by the downward pass and writes
  // the result. It also takes the original picture, which the sharpening compares with the blurred
  // value.
  lt::queue(*k, "process_mwRecursiveBlur" + family + "_V_up",
            {Arg::in(in), Arg::out(work), Arg::out(out), Arg::bytes(record)}, {chunks, 1});
  EXPECT_TRUE(k->run());
  if (plane != nullptr) *plane = lt::bytesOf(*work);
  return lt::bytesOf(*out);
}

TEST(RecursiveBlur, KeepsAConstantPictureConstant) {
  const std::int32_t w = 13, h = 9;
  // Sharpening adds (original - blurred) * amount / 192, half the difference at 96. On a flat
  // picture the difference is 0, so both amounts must return the input unchanged.
  for (const std::int32_t amount : {0, 96}) {
    SCOPED_TRACE(amount);
    const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 3);
    const std::vector<Px16> flat(std::size_t(w) * h, Px16{40000, 123, 65535, 0});
    const auto got = recursiveBlur(*d, false, w, h, lt::asBytes(flat), lt::recordOf(coefficients(amount, 4)), 4);
    EXPECT_EQ(lt::asValues<Px16>(got), flat);
    const std::vector<float> flatF(std::size_t(w) * h * 4, 0.5f);
    const auto gotF = recursiveBlur(*d, true, w, h, lt::asBytes(flatF), lt::recordOf(coefficients(amount, 4)), 4);
    // The float picture is quantised to the 16-bit scale first.
    for (const float v : lt::asValues<float>(gotF)) ASSERT_EQ(v, float(std::int32_t(0.5f * 65535.0f)) / 65535.0f);
  }
}

TEST(RecursiveBlur, EdgeCases) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  {
    SCOPED_TRACE("a record of another length: a zero plane, no output written");
    const std::int32_t w = 5, h = 3;
    std::vector<std::uint8_t> plane;
    auto rec = lt::recordOf(coefficients(0, 2));
    // One byte short of 80. The zeros expected in the plane show that the earlier passes overwrite
    // its 0x11 fill, while the intact 0x22 bytes show that the upward pass wrote nothing.
    rec.resize(79);
    const auto got = recursiveBlur(*d, false, w, h, lt::randomBytes(std::size_t(w) * h * 8, 1), rec, 2, &plane);
    EXPECT_EQ(got, std::vector<std::uint8_t>(std::size_t(w) * h * 8, 0x22));
    EXPECT_EQ(plane, std::vector<std::uint8_t>(std::size_t(w) * h * 16, 0));
  }
  {
    SCOPED_TRACE("one row: the vertical passes scale it by B + a1 + a2 + a3");
    RecursiveRecord r = coefficients(0, 8);
    // Sum 0.75: each of the four recursions (two horizontal, two vertical)
    // scales the single pixel by it, exactly.
    for (int k = 0; k < 4; ++k) r.a1[k] = 0.5f;
    const std::vector<Px16> one = {{1000, 2000, 3000, 4000}};
    const auto got = lt::asValues<Px16>(recursiveBlur(*d, false, 1, 1, lt::asBytes(one), lt::recordOf(r), 8));
    // Four scalings by 0.75 make 0.31640625, so 1000 gives 316.4, 2000 gives 632.8, 3000 gives
    // 949.2 and 4000 gives 1265.6, each rounded to nearest on output.
    EXPECT_EQ(got[0], (Px16{316, 633, 949, 1266}));
  }
}

TEST(RecursiveBlur, EveryDeviceMakesTheSameBytes) {
  for (const bool floats : {false, true}) {
    SCOPED_TRACE(floats ? "float" : "16-bit");
    const std::int32_t w = 29, h = 17;
    const auto src = floats ? lt::asBytes(std::vector<float>(std::size_t(w) * h * 4, 0.3f))
                            : lt::randomBytes(std::size_t(w) * h * 8, 2);
    std::vector<std::uint8_t> reference;
    for (const auto& d : lt::everyDevice()) {
      // The GPU path takes one column per work row, the CPU path blocks.
      const bool gpu = dynamic_cast<const psdk::xMetalDevice*>(d.get()) != nullptr;
      // The chunk changes how columns are grouped, 29 work rows against 4 for this width, and must
      // not change a byte of the result. The first device's output becomes the reference for the
      // others.
      const std::int32_t chunk = gpu ? 1 : 8;
      const auto got = recursiveBlur(*d, floats, w, h, src, lt::recordOf(coefficients(64, chunk)), chunk);
      if (reference.empty())
        reference = got;
      else
        EXPECT_EQ(got, reference);
    }
  }
}

}  // namespace
