// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The mask preview chain: the preview mask at half size, its doubling (and
// the four-channel doubling), and the masked level-0 combination with its
// mattes and before/after views; each on its worked cases, then the chain
// on a synthetic mask, and the same output on every path and device.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "metal_compare.h"
#include "records.h"
#include "retouch_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
using Level0Params = psdk::bv::combine::CombineLevel0Params;
using LevelsParams = psdk::bv::combine::CombineLevelsParams;
using rt::Arg;
using rt::Mask4;
using rt::Rgb16;
using rt::Ycc;

const psdk::xCPUDevice& cpu() {
  static const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  return *device;
}

LevelsParams weights(std::int32_t faceCount, std::int32_t face, std::int32_t features, std::int32_t skin,
                     std::int32_t hair, std::int32_t people) {
  LevelsParams p{};
  p.spare = 100;  // the smoothing value the pipeline passes; not read
  p.faceCount = faceCount, p.faceMask = face, p.faceFeatures = features, p.skinMask = skin, p.hairMask = hair;
  p.peopleMask = people;
  return p;
}

// The preview of a w x h working image of one luma, with uniform masks
// (null: an empty image).
std::vector<std::uint8_t> preview(std::int32_t w, std::int32_t h, std::int32_t luma, const Mask4* person,
                                  const Mask4* face, const rt::Bytes& record) {
  const auto& d = cpu();
  const rt::Image out = rt::image(d, rt::dims(w, h, 1));
  auto maskArg = [&](const Mask4* m) {
    return m ? Arg::in(rt::imageOf(d, w, h, std::vector<Mask4>(std::size_t(w) * h, *m))) : Arg::none();
  };
  EXPECT_TRUE(rt::run(d, "process_bv_createPreviewMask",
                      {Arg::in(rt::imageOf(d, w, h, std::vector<Ycc>(std::size_t(w) * h, rt::ycc(luma, 0, 0, 0)))),
                       maskArg(person), maskArg(face), Arg::out(out), Arg::record(record)},
                      h, w));
  return rt::pixelsOf<std::uint8_t>(*out);
}

TEST(PreviewMask, WorkedCases) {
  const Mask4 hair{{0, 32768, 0, 0}}, faceFull{{0, 0, 32768, 0}};
  const struct {
    const char* name;
    LevelsParams p;
    std::int32_t luma;
    const Mask4 *person, *face;
    std::uint8_t expected;
  } cases[] = {
      {"no masks, weights 0", weights(0, 0, 0, 0, 0, 0), 20000, nullptr, nullptr, 255},
      {"no masks, face 32 skin 64", weights(0, 32, 0, 64, 0, 0), 20000, nullptr, nullptr, 63},
      {"no masks, face 128", weights(0, 128, 0, 0, 0, 0), 20000, nullptr, nullptr, 0},
      {"hair pixel, hair 128", weights(0, 0, 0, 0, 128, 0), 20000, &hair, nullptr, 0},
      {"hair pixel, face and skin vanish", weights(0, 128, 0, 128, 0, 128), 20000, &hair, nullptr, 255},
      // Step 4 adds trunc(43875 x 12288 / 43983) = 12257 at luma 0.
      {"face pixel at luma 0", weights(1, 0, 0, 0, 0, 0), 0, nullptr, &faceFull, ((32768 - 12257) * 255) >> 15},
      {"face pixel at luma 43983", weights(1, 0, 0, 0, 0, 0), 43983, nullptr, &faceFull, 255},
      {"face mask ignored without faces", weights(0, 0, 0, 0, 0, 0), 0, nullptr, &faceFull, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto v : preview(5, 3, c.luma, c.person, c.face, rt::recordOf(c.p))) ASSERT_EQ(v, c.expected);
  }
  // A record of the wrong length reads as zeros.
  rt::Bytes shortRecord = rt::recordOf(weights(0, 128, 0, 128, 0, 0));
  shortRecord.pop_back();
  for (const auto v : preview(5, 3, 20000, nullptr, nullptr, shortRecord)) ASSERT_EQ(v, 255);
}

TEST(PreviewMask, ImagesOfOtherSizesAreNotReadOutside) {
  // The working image, the masks and the output of different sizes: only
  // the pixels the working image and the output share are written; mask
  // pixels beyond a mask read as zero.
  const auto& d = cpu();
  const rt::Image out = rt::image(d, rt::dims(8, 6, 1));
  const rt::Image work = rt::imageOf(d, 5, 4, std::vector<Ycc>(20, rt::ycc(30000, 0, 0, 0)));
  const rt::Image person = rt::imageOf(d, 3, 2, std::vector<Mask4>(6, Mask4{{0, 32768, 0, 0}}));
  ASSERT_TRUE(rt::run(d, "process_bv_createPreviewMask",
                      {Arg::in(work), Arg::in(person), Arg::none(), Arg::out(out),
                       Arg::record(rt::recordOf(weights(0, 0, 0, 0, 128, 0)))},
                      6, 8));
  const auto v = rt::pixelsOf<std::uint8_t>(*out);
  for (std::int32_t y = 0; y < 6; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      const std::uint8_t expected = (y >= 4 || x >= 5) ? 0 : (y < 2 && x < 3) ? 0 : 255;
      ASSERT_EQ(v[y * 8 + x], expected) << x << ", " << y;
    }
  }
}

// ---------------------------------------------------------------------------
// Doubling.

std::vector<std::uint8_t> doubleMono(const std::vector<std::uint8_t>& src, std::int32_t sw, std::int32_t sh,
                                     std::int32_t dw, std::int32_t dh, const psdk::xCPUDevice& d = cpu()) {
  const rt::Image in = rt::imageOf(d, sw, sh, src);
  const rt::Image out = rt::image(d, rt::dims(dw, dh, 1));
  const rt::Image temp = rt::image(d, rt::dims(dw, dh + 4, 4));
  auto k = d.createKernel();
  rt::queue(*k, "process_scaleUp2BilinearMonoMask_stage1", {Arg::in(in), Arg::out(out), Arg::out(temp)}, sh + 1, sw);
  rt::queue(*k, "process_scaleUp2BilinearMonoMask_stage2", {Arg::in(temp), Arg::out(out)}, sh + 1, dw);
  EXPECT_TRUE(k->run());
  return rt::pixelsOf<std::uint8_t>(*out);
}

TEST(MaskDoubling, MonoWorkedCases) {
  EXPECT_EQ(doubleMono({77}, 1, 1, 2, 2), (std::vector<std::uint8_t>{77, 77, 77, 77}));
  // Two columns: s0, floor of the mean, s1, s1.
  EXPECT_EQ(doubleMono({10, 21}, 2, 1, 4, 1), (std::vector<std::uint8_t>{10, 15, 21, 21}));
  // Four columns: the inner gap takes the four taps, the first and the
  // last-but-one the mean, the last copies.
  const std::vector<std::uint8_t> row = {0, 0, 255, 255};
  const std::int32_t inner = ((0 + 255) * 36 - (0 + 255) * 4) / 64;
  EXPECT_EQ(doubleMono(row, 4, 1, 8, 1), (std::vector<std::uint8_t>{0, 0, 0, std::uint8_t(inner), 255, 255, 255, 255}));
  // A step overshoots and is clamped: (0 + 0) x 36 - (0 + 255) x 4 < 0.
  const auto step = doubleMono({0, 0, 0, 255, 255}, 5, 1, 10, 1);
  EXPECT_EQ(step[3], 0);
  EXPECT_EQ(step[5], 127);  // (0 + 255) x 36 - (0 + 255) x 4, over 64
  EXPECT_EQ(step[7], 255);  // the last-but-one gap: the mean
}

TEST(MaskDoubling, MonoRowsInterpolateAndTheLastRowCopies) {
  // One column of four rows: 0, 64, 128, 192 (each row uniform, 2 wide).
  std::vector<std::uint8_t> src;
  for (const int v : {0, 64, 128, 192}) src.insert(src.end(), {std::uint8_t(v), std::uint8_t(v)});
  const auto out = doubleMono(src, 2, 4, 4, 8);
  auto at = [&](int x, int y) { return int(out[y * 4 + x]); };
  for (int y = 0; y < 8; y += 2) EXPECT_EQ(at(0, y), y * 32);
  // Row 1: t(0) stands in for the missing row above: (0 + 64) x 72 - (0 + 128) x 8.
  EXPECT_EQ(at(0, 1), ((0 + 64) * 64 * 72 - (0 + 128) * 64 * 8) / 8192);
  // Row 3: the four taps.
  EXPECT_EQ(at(0, 3), ((64 + 128) * 64 * 72 - (0 + 192) * 64 * 8) / 8192);
  // Row 5: t(k + 2) stands in for the row below the last even one.
  EXPECT_EQ(at(0, 5), ((128 + 192) * 64 * 72 - (64 + 192) * 64 * 8) / 8192);
  // Row 7, the last: a copy of row 6.
  EXPECT_EQ(at(0, 7), 192);
}

TEST(MaskDoubling, OddDestinationsKeepWhatFits) {
  const std::vector<std::uint8_t> src = {10, 20, 30, 40, 50, 60};
  const auto full = doubleMono(src, 3, 2, 6, 4);
  const auto odd = doubleMono(src, 3, 2, 5, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      if (y < 2) {
        EXPECT_EQ(odd[y * 5 + x], full[y * 6 + x]) << x << ", " << y;
      }
    }
  }
  // Destination row 2 of 3 is even, written by stage 1 from source row 1.
  EXPECT_EQ(odd[2 * 5 + 0], 40);
}

TEST(MaskDoubling, MultiChannelTakesTheFloorOfTheMean) {
  const auto& d = cpu();
  const std::vector<Mask4> src = {{{0, 100, 65535, 7}}, {{3, 201, 65535, 8}}, {{1000, 0, 1, 9}}, {{2000, 0, 3, 10}}};
  const rt::Image in = rt::imageOf(d, 2, 2, src);
  const rt::Image out = rt::image(d, rt::dims(4, 4, 8));
  const rt::Image temp = rt::image(d, rt::dims(4, 8, 16));
  auto k = d.createKernel();
  rt::queue(*k, "process_scaleUp2BilinearMultiMask_stage1", {Arg::in(in), Arg::out(out), Arg::out(temp)}, 3, 2);
  rt::queue(*k, "process_scaleUp2BilinearMultiMask_stage2", {Arg::in(temp), Arg::out(out)}, 3, 4);
  ASSERT_TRUE(k->run());
  const auto o = rt::pixelsOf<Mask4>(*out);
  auto at = [&](int x, int y, int c) { return int(o[y * 4 + x].w[c]); };
  EXPECT_EQ(at(1, 0, 0), 1);      // (0 + 3) / 2
  EXPECT_EQ(at(1, 0, 1), 150);    // (100 + 201) / 2
  EXPECT_EQ(at(1, 0, 2), 65535);  // no overflow in the sum
  EXPECT_EQ(at(3, 0, 3), 8);      // the last column copies
  EXPECT_EQ(at(0, 1, 0), 500);    // (0 + 1000) / 2 down the rows
  EXPECT_EQ(at(1, 1, 1), (150 + 0) / 2);
  EXPECT_EQ(at(0, 3, 0), 1000);  // the last row copies
}

// ---------------------------------------------------------------------------
// Masked level-0 combination.

Level0Params previewRecord(std::int32_t kind, std::int32_t mode, std::int32_t offset) {
  Level0Params p{};
  p.previewKind = kind, p.compareMode = mode, p.compareOffset = offset;
  return p;
}

// One row of w source columns of distinct grey and a mask, into RGBA float
// of a destination with the given rows.
std::vector<rt::Rgba16> maskedRow(std::int32_t w, std::int32_t rows, const std::vector<std::uint8_t>& mask,
                                  const rt::Bytes& record, std::vector<Ycc>* sourceOut = nullptr) {
  const auto& d = cpu();
  std::vector<Ycc> src;
  for (std::int32_t x = 0; x < w; ++x)
    src.push_back(rt::ycc(22000 + 10 * x, 0x5555, 0, 0));  // halves never equal another column
  if (sourceOut) *sourceOut = src;
  const rt::Image dst = rt::image(d, rt::dims(w, rows, 16));
  EXPECT_TRUE(rt::run(
      d, "process_bv_combineLevel0Mask_RGBA32",
      {Arg::in(rt::imageOf(d, w, 1, src)), Arg::in(rt::imageOf(d, w, 1, mask)), Arg::out(dst), Arg::record(record)}, 1,
      w));
  const auto f = rt::pixelsOf<float>(*dst);
  std::vector<rt::Rgba16> out;
  for (std::int32_t x = 0; x < w; ++x) out.push_back(rt::fromFloat(&f[4 * x]));
  return out;
}

TEST(MaskedLevel0, MattesByTheMask) {
  // Luma 43983 is white (65535 in every channel), luma 0 black.
  const struct {
    std::int32_t kind, m, luma, expected;
  } cases[] = {{1, 0, 20000, 65535},   {2, 0, 20000, 0},       {1, 255, 43983, 65534}, {1, 255, 0, 255},
               {1, 128, 43983, 65534}, {2, 128, 43983, 32767}, {2, 255, 43983, 65279}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " m " + std::to_string(c.m) + " luma " + std::to_string(c.luma));
    const auto& d = cpu();
    const rt::Image dst = rt::image(d, rt::dims(3, 1, 16));
    ASSERT_TRUE(rt::run(d, "process_bv_combineLevel0Mask_RGBA32",
                        {Arg::in(rt::imageOf(d, 3, 1, std::vector<Ycc>(3, rt::ycc(c.luma, 0x1234, 0, 0)))),
                         Arg::in(rt::imageOf(d, 3, 1, std::vector<std::uint8_t>(3, std::uint8_t(c.m)))), Arg::out(dst),
                         Arg::record(rt::recordOf(previewRecord(c.kind, 0, 0)))},
                        1, 3));
    const auto f = rt::pixelsOf<float>(*dst);
    for (int x = 0; x < 3; ++x) {
      const auto o = rt::fromFloat(&f[4 * x]);
      EXPECT_EQ(o.c, (Rgb16{c.expected, c.expected, c.expected}));
      EXPECT_EQ(o.a, 2 * 0x1234);
    }
  }
}

TEST(MaskedLevel0, WrongRecordGivesTheUnmattedFrameInEveryLayout) {
  const auto& d = cpu();
  std::mt19937 gen(5);
  std::vector<Ycc> src(40);
  for (auto& p : src) p = rt::ycc(std::int32_t(gen() % 43984), gen() & 0x7fff, std::int32_t(gen() % 40000) - 20000, 0);
  rt::Bytes record = rt::recordOf(previewRecord(1, 1, 0));
  record.pop_back();
  std::vector<rt::Bytes> outputs;
  for (const auto& layout : rt::kLayouts) {
    const rt::Image dst = rt::image(d, rt::dims(8, 5, layout.pixelBytes));
    ASSERT_TRUE(
        rt::run(d, std::string("process_bv_combineLevel0Mask_") + layout.suffix,
                {Arg::in(rt::imageOf(d, 8, 5, src)), Arg::in(rt::imageOf(d, 8, 5, std::vector<std::uint8_t>(40))),
                 Arg::out(dst), Arg::record(record)},
                5, 8));
    outputs.push_back(rt::hostBytes(*dst));
    if (std::string(layout.suffix) == "RGBA32") {
      const auto f = rt::pixelsOf<float>(*dst);
      for (std::size_t i = 0; i < src.size(); ++i) {
        const auto o = rt::fromFloat(&f[4 * i]);
        EXPECT_EQ(o.c, rt::rgbOf(src[i])) << i;
        EXPECT_EQ(o.a, 2 * (src[i].a & 0x7fff) + (src[i].a & 1)) << i;
      }
    }
  }
  EXPECT_EQ(outputs[6], outputs[7]);
}

TEST(MaskedLevel0, ViewColumnMapsAt1920) {
  const std::int32_t w = 1920;
  std::vector<Ycc> src;
  const std::vector<std::uint8_t> mask(w, 128);  // black matte: half of each channel
  auto kindOf = [&](const rt::Rgba16& o, std::int32_t& source) -> char {
    source = -1;
    if (o.c == Rgb16{65535, 65535, 65535}) return 'W';
    if (o.c == Rgb16{0, 0, 0}) return 'K';
    for (std::int32_t s = 0; s < w; ++s) {
      const Rgb16 c = rt::rgbOf(src[s]);
      if (o.c == c) return source = s, 'b';
      if (o.c == Rgb16{c.r >> 1, c.g >> 1, c.b >> 1}) return source = s, 'm';
    }
    return '?';
  };
  {
    SCOPED_TRACE("split, offset 0");
    const auto row = maskedRow(w, 1080, mask, rt::recordOf(previewRecord(2, 1, 0)), &src);
    for (std::int32_t x = 0; x < w; x += (x > 940 && x < 980) ? 1 : 37) {
      std::int32_t s;
      const char k = kindOf(row[x], s);
      const char expected = x < 958 ? 'b' : x == 958 || x == 962 ? 'W' : x < 962 ? 'K' : 'm';
      ASSERT_EQ(k, expected) << x;
      if (k == 'b' || k == 'm') {
        ASSERT_EQ(s, x) << x;
      }
      EXPECT_EQ(row[x].a, 2 * 0x5555 + 1);
    }
  }
  for (const auto& [offset, first] : {std::pair{0, 480}, std::pair{128, 0}, std::pair{-128, 960}}) {
    SCOPED_TRACE("side by side, offset " + std::to_string(offset));
    const auto row = maskedRow(w, 1080, mask, rt::recordOf(previewRecord(2, 2, offset)), &src);
    std::vector<std::int32_t> columns = {0, 1, 479, 480, 481, 959, 960, 961, 1439, 1440, 1441, 1918, 1919};
    for (std::int32_t x = 0; x < w; x += 97) columns.push_back(x);
    for (const std::int32_t x : columns) {
      std::int32_t s;
      const char k = kindOf(row[x], s);
      if (x == 960) {
        ASSERT_EQ(k, 'K');
      } else if (x < 960) {
        ASSERT_EQ(k, 'b') << x;
        ASSERT_EQ(s, first + x) << x;
      } else if (first + x - 960 < w) {
        ASSERT_EQ(k, 'm') << x;
        ASSERT_EQ(s, first + x - 960) << x;
      }
    }
  }
  {
    SCOPED_TRACE("side by side, odd width: the separator stays");
    const auto row = maskedRow(1921, 1080, std::vector<std::uint8_t>(1921, 128), rt::recordOf(previewRecord(2, 2, 0)));
    EXPECT_EQ(row[960].c, (Rgb16{0, 0, 0}));
  }
  {
    SCOPED_TRACE("line widths by rows");
    for (const auto& [rows, D] : {std::pair{1080, 2}, std::pair{1620, 3}, std::pair{2160, 4}}) {
      const auto row = maskedRow(w, rows, mask, rt::recordOf(previewRecord(0, 1, -128)));
      EXPECT_EQ(row[240 - D].c, (Rgb16{65535, 65535, 65535})) << rows;
      EXPECT_EQ(row[240 + D].c, (Rgb16{65535, 65535, 65535})) << rows;
      for (std::int32_t x = 240 - D + 1; x < 240 + D; ++x) EXPECT_EQ(row[x].c, (Rgb16{0, 0, 0})) << rows;
    }
  }
}

TEST(MaskedLevel0, MismatchedSizesAreNotReadOrWrittenOutside) {
  // The mask and the destination narrower than the working image, the
  // destination with row padding: nothing lands outside the destination's
  // width and nothing is read beyond the mask (sanitizer build).
  const auto& d = cpu();
  for (const std::int32_t mode : {0, 1, 2}) {
    const rt::Image dst = rt::image(d, rt::dims(10, 3, 16, 32));
    ASSERT_TRUE(rt::run(d, "process_bv_combineLevel0Mask_RGBA32",
                        {Arg::in(rt::imageOf(d, 12, 3, std::vector<Ycc>(36, rt::ycc(20000, 100, 0, 0)))),
                         Arg::in(rt::imageOf(d, 7, 2, std::vector<std::uint8_t>(14, 200))), Arg::out(dst),
                         Arg::record(rt::recordOf(previewRecord(1, mode, 0)))},
                        3, 12));
    const auto bytes = rt::hostBytes(*dst);
    for (int y = 0; y < 3; ++y) {
      for (int b = 160; b < 192; ++b) ASSERT_EQ(bytes[y * 192 + b], 0) << mode;
    }
    // Row 2 lies beyond the mask: not drawn.
    for (int b = 0; b < 160; ++b) ASSERT_EQ(bytes[2 * 192 + b], 0) << mode;
  }
}

// ---------------------------------------------------------------------------
// The chain, as the mask preview queues it.

TEST(PreviewChain, SyntheticMaskThroughToTheHostFrame) {
  // A 16 x 8 frame, half size 8 x 4; the person mask marks hair in the left
  // half of the half-size frame. Hair weight 128: the preview is 0 on hair
  // and 255 elsewhere; doubled, it keeps 0 and 255 away from the edge and
  // is clamped across it; the black matte shows the frame where it is 255.
  const std::int32_t W = 16, H = 8, w = 8, h = 4;
  auto run = [&](const psdk::xDevice& d, psdk::xKernel& k) {
    std::vector<Ycc> full(W * H), half(w * h, rt::ycc(25000, 0, 0, 0));
    for (std::int32_t i = 0; i < W * H; ++i) full[i] = rt::ycc(10000 + 200 * i, 0x7fff, 300, -300);
    std::vector<Mask4> person(w * h);
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w / 2; ++x) person[y * w + x].w[1] = 32768;
    }
    const rt::Image previewHalf = rt::image(d, rt::dims(w, h, 1));
    const rt::Image previewFull = rt::image(d, rt::dims(W, H, 1));
    const rt::Image temp = rt::image(d, rt::dims(W, H + 4, 4));
    const rt::Image dst = rt::image(d, rt::dims(W, H, 16));
    rt::queue(k, "process_bv_createPreviewMask",
              {Arg::in(rt::imageOf(d, w, h, half)), Arg::in(rt::imageOf(d, w, h, person)), Arg::none(),
               Arg::out(previewHalf), Arg::record(rt::recordOf(weights(0, 0, 0, 0, 128, 0)))},
              h, w);
    rt::queue(k, "process_scaleUp2BilinearMonoMask_stage1",
              {Arg::in(previewHalf), Arg::out(previewFull), Arg::out(temp)}, h + 1, w);
    rt::queue(k, "process_scaleUp2BilinearMonoMask_stage2", {Arg::in(temp), Arg::out(previewFull)}, h + 1, W);
    rt::queue(k, "process_bv_combineLevel0Mask_RGBA32",
              {Arg::in(rt::imageOf(d, W, H, full)), Arg::in(previewFull), Arg::out(dst),
               Arg::record(rt::recordOf(previewRecord(2, 0, 0)))},
              H, W);
    return std::vector<rt::Image>{previewHalf, previewFull, dst};
  };
  auto k = cpu().createKernel();
  const auto images = run(cpu(), *k);
  ASSERT_TRUE(k->run());
  const auto half = rt::pixelsOf<std::uint8_t>(*images[0]);
  const auto full = rt::pixelsOf<std::uint8_t>(*images[1]);
  const auto f = rt::pixelsOf<float>(*images[2]);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) ASSERT_EQ(half[y * w + x], x < w / 2 ? 0 : 255);
  }
  // Columns 0..6 stay 0 (column 5 undershoots and is clamped), columns
  // 8..15 stay 255 (column 9 overshoots and is clamped), and the edge gap,
  // column 7, takes the taps (0 + 255) x 36 - (0 + 255) x 4, over 64.
  for (std::int32_t y = 0; y < H; ++y) {
    for (std::int32_t x = 0; x < W; ++x) {
      const int expected = x <= 6 ? 0 : x == 7 ? (255 * 36 - 255 * 4) / 64 : 255;
      ASSERT_EQ(full[y * W + x], expected) << x << ", " << y;
    }
  }
  for (std::int32_t i = 0; i < W * H; ++i) {
    const Rgb16 c = rt::rgbOf(10000 + 200 * i, 300, -300);
    const int m = full[i];
    const auto o = rt::fromFloat(&f[4 * i]);
    ASSERT_EQ(o.c, (Rgb16{(c.r * m) >> 8, (c.g * m) >> 8, (c.b * m) >> 8})) << i;
  }
  // The same on every path and device.
  rt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
    SCOPED_TRACE(label);
    auto q = device.createKernel();
    const auto got = run(device, *q);
    ASSERT_TRUE(q->run());
    EXPECT_EQ(rt::hostBytes(*got[2]), rt::hostBytes(*images[2]));
  });
  metaltest::expectSameOnEveryDevice(run);
}

TEST(PreviewChain, EveryKernelSameOnEveryPathAndDevice) {
  std::mt19937 gen(9);
  const std::int32_t W = 45, H = 23, w = 23, h = 12;
  std::vector<Ycc> full(W * H), half(w * h);
  for (auto& p : full)
    p = rt::ycc(std::int32_t(gen() % 60000) - 5000, gen() & 0x7fff, std::int32_t(gen() % 40000) - 20000, 0);
  for (auto& p : half) p = rt::ycc(std::int32_t(gen() % 60000) - 5000, 0, 0, 0);
  std::vector<Mask4> person(w * h), face(w * h);
  for (auto* v : {&person, &face}) {
    for (auto& m : *v) {
      for (auto& c : m.w) c = static_cast<std::uint16_t>(gen() % 2 ? gen() % 33000 : 0);
    }
  }
  for (const std::int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    const auto build = [&](const psdk::xDevice& d, psdk::xKernel& k) {
      const rt::Image ph = rt::image(d, rt::dims(w, h, 1)), pf = rt::image(d, rt::dims(W, H, 1));
      const rt::Image t1 = rt::image(d, rt::dims(W, H + 4, 4)), t4 = rt::image(d, rt::dims(W, H + 4, 16));
      const rt::Image m4 = rt::image(d, rt::dims(W, H, 8)), dst = rt::image(d, rt::dims(W, H, 8));
      const rt::Image personImage = rt::imageOf(d, w, h, person);
      rt::queue(k, "process_bv_createPreviewMask",
                {Arg::in(rt::imageOf(d, w, h, half)), Arg::in(personImage), Arg::in(rt::imageOf(d, w, h, face)),
                 Arg::out(ph), Arg::record(rt::recordOf(weights(2, 40, 70, 30, 20, 10)))},
                h, w);
      rt::queue(k, "process_scaleUp2BilinearMonoMask_stage1", {Arg::in(ph), Arg::out(pf), Arg::out(t1)}, h + 1, w);
      rt::queue(k, "process_scaleUp2BilinearMonoMask_stage2", {Arg::in(t1), Arg::out(pf)}, h + 1, W);
      rt::queue(k, "process_scaleUp2BilinearMultiMask_stage1", {Arg::in(personImage), Arg::out(m4), Arg::out(t4)},
                h + 1, w);
      rt::queue(k, "process_scaleUp2BilinearMultiMask_stage2", {Arg::in(t4), Arg::out(m4)}, h + 1, W);
      rt::queue(k, "process_bv_combineLevel0Mask_BGRAHalf",
                {Arg::in(rt::imageOf(d, W, H, full)), Arg::in(pf), Arg::out(dst),
                 Arg::record(rt::recordOf(previewRecord(1, mode, -50)))},
                H, W);
      return std::vector<rt::Image>{ph, pf, m4, dst};
    };
    std::vector<rt::Bytes> expected;
    rt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
      SCOPED_TRACE(label);
      auto k = device.createKernel();
      const auto images = build(device, *k);
      ASSERT_TRUE(k->run());
      std::vector<rt::Bytes> got;
      for (const auto& i : images) got.push_back(rt::hostBytes(*i));
      if (expected.empty()) expected = got;
      EXPECT_TRUE(got == expected);
    });
    metaltest::expectSameOnEveryDevice(build);
  }
}

}  // namespace
