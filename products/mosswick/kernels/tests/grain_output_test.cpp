// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// process_applyMWGrain_* (members 1 to 9): encodings, the gain curve, views
// and geometry, against a per-pixel reference written from the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "grain_apply.h"
#include "kernels/simd.h"
#include "metal_compare.h"
#include "mw_test_support.h"
#include "pixel_codec.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace mw = psdk::mw;
using mwt::Arg;

// One internal pixel in the order red, green, blue, alpha, 8 bytes without padding, so a vector of
// them can be uploaded directly as picture data.
struct Px16 {
  std::uint16_t c[4];
};

const char* const kMembers[] = {"VUYA8", "VUYA32", "BGRA8",      "BGRAHalf", "BGRA32",
                                "RGBA8", "RGBA16", "RGBA16_alt", "RGBA32"};
// Goes by the end of the name: four bytes, four floats, or else four 16-bit samples. The last
// group includes BGRAHalf, RGBA16_alt and ARGB15.
int bytesPerPixel(const std::string& layout) {
  if (layout.ends_with("8")) return 4;
  if (layout.ends_with("32")) return 16;
  return 8;
}

// The kernel receives these bytes as they are, so the order and size of the fields are part of the
// interface. By default the curve is all zero, which removes the grain, while blend 128 still
// takes the result entirely from the work picture.
struct Record {
  std::int32_t seed = 0, ampY = 0, ampCr = 0, ampCb = 0, mono = 0;
  std::int32_t curve[11] = {};
  std::int32_t blend = 128, viewMode = 0, splitOffset = 0;
};
static_assert(sizeof(Record) == 76);

// Pictures are row-major with W pixels per row, and the grain planes have gw x gh samples. A zero
// gw or gh means no grain. W * H may exceed the pictures' size when a test uses a taller
// destination.
struct Frame {
  std::int32_t W = 0, H = 0, gw = 0, gh = 0;
  std::vector<Px16> source, work;
  std::vector<std::int32_t> gy, gcr, gcb;
};

// Halving rounds down, so a picture one pixel wide or high gets empty grain planes. The seed fixes
// all content, which lets each path and layout be compared on the same frame.
Frame randomFrame(std::int32_t W, std::int32_t H, std::uint32_t seed) {
  Frame f;
  f.W = W, f.H = H, f.gw = W / 2, f.gh = H / 2;
  std::mt19937 gen(seed);
  auto sample = [&] {
    // About a quarter of the samples are exactly 0 or 65535, so the clamps and the highlight guard
    // are reached often.
    const auto r = gen() % 8;
    return static_cast<std::uint16_t>(r == 0 ? 65535 : r == 1 ? 0 : gen() % 65536);
  };
  for (int i = 0; i < W * H; ++i) {
    f.source.push_back({{sample(), sample(), sample(), sample()}});
    f.work.push_back({{sample(), sample(), sample(), sample()}});
  }
  for (auto* p : {&f.gy, &f.gcr, &f.gcb}) {
    for (int i = 0; i < f.gw * f.gh; ++i) p->push_back(int(gen() % 16001) - 8000);
  }
  return f;
}

// ---- the reference ----

std::int32_t D(std::int64_t v) {
  std::int64_t k = v >> 10;
  // Odd values move up by 2 before the clamp: 5 becomes 7, 4 stays 4, and 65535 becomes 65537 and
  // is cut back. A value just below zero shifts to -1 and so ends at 1, not 0.
  if (k & 1) k += 2;
  return std::int32_t(std::clamp<std::int64_t>(k, 0, 65535));
}

// The 16-bit pixel each destination column of row a receives (alpha in c[3]),
// or none.
std::vector<std::optional<Px16>> referenceRow(const Frame& f, const Record& rec, std::int32_t a, std::int32_t width) {
  const std::int32_t W = f.W, H = f.H;
  std::vector<std::optional<Px16>> out(W);
  const std::int32_t u = W / 2, q = u / 4;
  // The split line stays at least q columns from either side. For W = 1920, u is 960 and q is 240,
  // so offsets -128, 0 and 128 put it at 240, 960 and 1680.
  const std::int32_t xs = std::clamp(u + ((u - q) * rec.splitOffset) / 128, q, W - q);
  // Half the thickness of the split band follows the height: 1080 rows give 2, 1620 give 3 and
  // 2160 give 4, with 2 as the minimum.
  std::int32_t t = H / 540;
  if (t < 3) t = 2;
  // Side by side, o is the shift from a destination column in the right half to its picture
  // column. With W = 1920 it runs from 0 at offset -128 through 480 to 960 at offset 128.
  const std::int32_t o = u / 2 + (rec.splitOffset * (u / 2)) / 128;
  auto px = [](std::int64_t r, std::int64_t g, std::int64_t b, std::int32_t al) {
    return Px16{{std::uint16_t(r), std::uint16_t(g), std::uint16_t(b), std::uint16_t(al)}};
  };
  std::optional<std::int32_t> divider;
  for (std::int32_t i = 0; i < width; ++i) {
    std::int32_t x = i;
    if (rec.viewMode == 2) {
      if (i < u) continue;
      x = i - o;
      if (x < 0 || x >= W) continue;
    }
    // Without grain planes the grain stays 0, but the pixel still takes the whole colour
    // conversion below.
    std::int64_t g[3] = {0, 0, 0};
    if (f.gw > 0 && f.gh > 0) {
      // One grain sample serves a 2 x 2 block of pixels, and the field repeats every 2 * gh rows
      // and 2 * gw columns. With gw = 5, column 13 uses sample 1. The neighbour to average with is
      // clamped at the last sample and does not wrap.
      const std::int32_t gr = (a % (2 * f.gh)) / 2, gr1 = std::min(gr + 1, f.gh - 1);
      const std::int32_t gc = (x % (2 * f.gw)) / 2, gc1 = std::min(gc + 1, f.gw - 1);
      const std::vector<std::int32_t>* planes[3] = {&f.gy, &f.gcr, &f.gcb};
      for (int k = 0; k < 3; ++k) {
        const auto& P = *planes[k];
        auto at = [&](int r, int c) { return std::int64_t(P[std::size_t(r) * f.gw + c]); };
        // Three truncating halvings, not one division of the sum by 4; the two can differ by a
        // unit, so the order must be kept.
        g[k] = ((at(gr, gc1) + at(gr, gc)) / 2 + (at(gr1, gc1) + at(gr1, gc)) / 2) / 2;
      }
    }
    const Px16& p = f.work[std::size_t(a) * W + x];
    const Px16& s = f.source[std::size_t(a) * W + x];
    const std::int64_t R = p.c[0], G = p.c[1], B = p.c[2];
    // The weights sum to 5498, so white gives (5498 * 65535) >> 13 = 43983, the upper luma limit
    // used below.
    const std::int64_t Y = (1645 * R + 3226 * G + 627 * B) >> 13;
    // The curve has a knot every 4096 luma steps and is linear between them; from 40960 on, the
    // last knot holds. Luma 6144 lies halfway between knots 1 and 2. A gain of 128 stands for 1,
    // as the shift by 7 below shows.
    const std::int64_t w =
        Y < 40960 ? ((Y & 4095) * rec.curve[(Y >> 12) + 1] + (4096 - (Y & 4095)) * rec.curve[Y >> 12]) >> 12
                  : rec.curve[10];
    const std::int64_t gY = (w * g[0]) >> 7, gCr = (w * g[1]) >> 7, gCb = (w * g[2]) >> 7;
    // Guard: m >> s when the grain's magnitude m exceeds the headroom.
    const std::int64_t m = std::abs(gY), headroom = 43983 - Y;
    const int shift = (rec.ampY / 8 + 1) & 31;
    // The guard is subtracted whatever the sign of the grain, so it lowers luma even when the
    // grain is already negative. With ampY = 40 the shift is 6.
    const std::int64_t guard = m > headroom ? (m >> shift) : 0;
    const std::int64_t y2 = std::clamp<std::int64_t>(Y + gY - guard, 0, 43983);
    // The limits are the extremes of the conversion itself: pure blue gives (2810 * 65535) >> 13 =
    // 22479, and the lowest sum, -2809 * 65535, shifts down to -22472. Without grain the clamp
    // therefore changes nothing.
    const std::int64_t cb2 = std::clamp<std::int64_t>(gCb + ((-947 * R - 1862 * G + 2810 * B) >> 13), -22472, 22479);
    const std::int64_t cr2 = std::clamp<std::int64_t>(gCr + ((2810 * R - 2355 * G - 454 * B) >> 13), -22472, 22479);
    const std::int64_t r1 = D(1526 * y2 + 2092 * cr2), g1 = D(1526 * y2 - 516 * cb2 - 1066 * cr2),
                       b1 = D(1526 * y2 + 2644 * cb2);
    // Mixes with the source picture, not with the work picture the grain was added to. Blend 0
    // returns the source sample exactly.
    auto mix = [&](std::int64_t v, std::int64_t plain) { return (rec.blend * v + (128 - rec.blend) * plain) >> 7; };
    std::int64_t ro = mix(r1, s.c[0]), go = mix(g1, s.c[1]), bo = mix(b1, s.c[2]);
    if (rec.viewMode == 2) {
      // Each step in the right half fills two columns from the same picture column: the result
      // here and the plain source u columns to the left.
      out[i] = px(ro, go, bo, s.c[3]);
      out[i - u] = px(s.c[0], s.c[1], s.c[2], s.c[3]);
      if (i == u) divider = s.c[3];
      continue;
    }
    if (rec.viewMode == 1) {
      // The source is put in left of the line first and the band is drawn over it: 2 * t + 1
      // columns, black inside with a white column at each edge. Alpha remains that of the source.
      if (x < xs) ro = s.c[0], go = s.c[1], bo = s.c[2];
      if (x >= xs - t && x <= xs + t) ro = go = bo = (std::abs(x - xs) == t ? 65535 : 0);
    }
    out[x] = px(ro, go, bo, s.c[3]);
  }
  // Drawn after the loop because an odd width writes column u twice: with W = 37, column 36 also
  // stores its source pixel at 36 - 18 = 18.
  if (divider) out[u] = px(0, 0, 0, *divider);
  return out;
}

// A 16-bit pixel in a layout, by the encodings of the member table.
std::vector<std::uint8_t> encodeRef(const std::string& layout, const Px16& p) {
  const std::int32_t r = p.c[0], g = p.c[1], b = p.c[2], a = p.c[3];
  std::vector<std::uint8_t> out;
  // Appends the raw bytes of each argument in turn, so the type passed decides the sample size: a
  // byte, a 16-bit value or a float.
  auto put = [&](auto... v) {
    (out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&v),
                reinterpret_cast<const std::uint8_t*>(&v) + sizeof(v)),
     ...);
  };
  auto f = [](std::int32_t v) { return float(v) / 65535.0f; };
  // The half conversion is borrowed from the library under test, so it is WorkedEncodings, with
  // its literal bit patterns, that checks the rounding independently.
  auto h = [&](std::int32_t v) { return mw::halfFromFloat(f(v)); };
  auto b8 = [](std::int32_t v) { return std::uint8_t(v >> 8); };
  const std::int32_t yl = (1645 * r + 3226 * g + 627 * b) >> 13, cb = (-947 * r - 1862 * g + 2810 * b) >> 13,
                     cr = (2810 * r - 2355 * g - 454 * b) >> 13;
  if (layout == "VUYA8") {
    // Nearest byte around 128 for the colour differences, nearest for luma.
    auto chroma = [](std::int32_t c) {
      // 44951 is the full chroma span, 22472 + 22479. The clamp matters at the top: 22479 scales
      // to 127.52, rounds to 128 and would give 256.
      return std::uint8_t(std::clamp<long>(128 + std::lround(255.0 * c / 44951.0), 0, 255));
    };
    put(chroma(cr), chroma(cb), std::uint8_t(std::min<long>(255, std::lround(255.0 * yl / 43983.0))), b8(a));
  } else if (layout == "VUYA32") {
    auto chroma = [](std::int32_t c) {
      // Each sign has its own divisor, so both uneven limits map exactly to -1 and 1 and zero
      // stays zero.
      return c < 0 ? std::max(-1.0f, float(c) / 22472.0f) : std::min(1.0f, float(c) / 22479.0f);
    };
    put(chroma(cr), chroma(cb), std::clamp(float(yl) / 43983.0f, 0.0f, 1.0f), std::min(1.0f, f(a)));
  } else if (layout == "BGRA8") {
    put(b8(b), b8(g), b8(r), b8(a));
  } else if (layout == "RGBA8") {
    put(b8(r), b8(g), b8(b), b8(a));
  } else if (layout == "BGRAHalf") {
    put(h(b), h(g), h(r), h(a));
  } else if (layout.starts_with("RGBA16")) {
    put(h(r), h(g), h(b), h(a));
  } else if (layout == "ARGB8") {
    put(b8(a), b8(r), b8(g), b8(b));
  } else if (layout == "ARGB15") {
    // Full scale is 32768, not 32767, so 65535 encodes to 32768 and needs the unsigned type;
    // fractions are cut off.
    auto q = [&](std::int32_t v) { return std::uint16_t(std::int32_t(f(v) * 32768.0f)); };
    put(q(a), q(r), q(g), q(b));
  } else if (layout == "ARGB32") {
    put(f(a), f(r), f(g), f(b));
  } else if (layout == "BGRA32") {
    put(f(b), f(g), f(r), f(a));
  } else {
    put(f(r), f(g), f(b), f(a));
  }
  return out;
}

// Runs a member over the frame (destination pre-filled with 0xEE) and
// returns the destination bytes; rows x width of the work.
// destRows: rows of the destination when the pictures hold fewer.
std::vector<std::uint8_t> applyOn(const psdk::xDevice& dev, const std::string& layout, const Frame& f,
                                  const std::vector<std::uint8_t>& record, std::int32_t rows, std::int32_t width,
                                  std::int32_t destRows = 0) {
  const int bpp = bytesPerPixel(layout);
  // Taken from the pixel count and not from f.H, because the geometry test supplies a single
  // picture row for a destination of 1080 or 2160 rows.
  const std::int32_t pictureRows = std::int32_t(f.source.size() / std::max(1, f.W));
  const std::int32_t dr = destRows > 0 ? destRows : f.H;
  auto src = mwt::image(dev, mwt::dims(f.W, pictureRows, 8), mwt::asBytes(f.source));
  auto work = mwt::image(dev, mwt::dims(f.W, pictureRows, 8), mwt::asBytes(f.work));
  // A taller destination holds all its rows; the work covers the first ones.
  auto dst = mwt::image(dev, mwt::dims(f.W, dr, bpp), std::vector<std::uint8_t>(std::size_t(f.W) * dr * bpp, 0xEE));
  auto dstView = mwt::dims(f.W, dr, bpp);
  // Planes of a frame one pixel high or wide are empty views of a 1 x 1 image.
  const bool empty = f.gw == 0 || f.gh == 0;
  const auto planeDims = empty ? mwt::dims(1, 1, 4) : mwt::dims(f.gw, f.gh, 4);
  const auto planeView = mwt::dims(f.gw, f.gh, 4);
  // The one real sample behind an empty view is 77777, far above the grain the frames use, so a
  // kernel that read it would show a visible difference.
  auto gy = mwt::image(dev, planeDims, mwt::asBytes(empty ? std::vector<std::int32_t>{77777} : f.gy));
  auto gcr = mwt::image(dev, planeDims, mwt::asBytes(empty ? std::vector<std::int32_t>{77777} : f.gcr));
  auto gcb = mwt::image(dev, planeDims, mwt::asBytes(empty ? std::vector<std::int32_t>{77777} : f.gcb));
  EXPECT_TRUE(mwt::run(dev, "process_applyMWGrain_" + layout,
                       {Arg::in(src), Arg::in(work), Arg::out(dst, dstView), Arg::in(gy, planeView),
                        Arg::in(gcr, planeView), Arg::in(gcb, planeView), Arg::bytes(record)},
                       {std::uint32_t(rows), std::uint32_t(width)}));
  return mwt::bytesOf(*dst);
}

// Starts from the same 0xEE fill as applyOn, so pixels for which the reference has no value must
// be left untouched by the kernel.
std::vector<std::uint8_t> expected(const std::string& layout, const Frame& f, const Record& rec, std::int32_t rows,
                                   std::int32_t width) {
  const int bpp = bytesPerPixel(layout);
  std::vector<std::uint8_t> out(std::size_t(f.W) * f.H * bpp, 0xEE);
  for (std::int32_t a = 0; a < rows; ++a) {
    const auto row = referenceRow(f, rec, a, width);
    for (std::int32_t x = 0; x < f.W; ++x) {
      if (!row[x]) continue;
      const auto px = encodeRef(layout, *row[x]);
      std::memcpy(out.data() + (std::size_t(a) * f.W + x) * bpp, px.data(), bpp);
    }
  }
  return out;
}

// The default curve is uneven, so a wrong knot changes the result, and it stays within 0..128.
// ampY = 40 sets the guard shift to 6; the chroma amplitudes stay 0 because the reference does not
// use them.
Record grainRecord(std::int32_t viewMode, std::int32_t splitOffset, std::int32_t blend = 128) {
  Record r;
  r.ampY = 40;
  const std::int32_t curve[11] = {128, 120, 110, 100, 128, 64, 90, 128, 30, 77, 128};
  std::copy(curve, curve + 11, r.curve);
  r.blend = blend, r.viewMode = viewMode, r.splitOffset = splitOffset;
  return r;
}

// Gains beyond the grain stage's range, and a negative one.
Record bigGains() {
  Record r = grainRecord(0, 0);
  // A knot affects both segments beside it: knot 3 raises the gain for luma from 8192 to 16384,
  // and knot 6 can turn the grain around between 20480 and 28672.
  r.curve[3] = 300, r.curve[6] = -40;
  return r;
}

TEST(ApplyMWGrain, EveryMemberMatchesTheReferenceInEveryViewOnEveryPath) {
  struct Case {
    std::int32_t W, H;
    Record rec;
    std::int32_t gw = 0, gh = 0;  // grain planes narrower than half the picture
  };
  // The sizes aim at the edges: odd widths, where the side-by-side divider is written twice,
  // pictures one pixel wide or high, which have no grain planes, and offsets of 128 and -128,
  // which push the split line to its limits.
  const Case cases[] = {
      {37, 9, grainRecord(0, 0)},
      {37, 9, grainRecord(0, 0, 77)},
      {37, 9, grainRecord(1, 0)},
      {40, 6, grainRecord(1, 128)},
      {40, 6, grainRecord(1, -128)},
      {37, 9, grainRecord(2, 0)},
      {38, 5, grainRecord(2, 128)},
      {38, 5, grainRecord(2, -128)},
      {5, 4, grainRecord(2, 0)},
      {1, 7, grainRecord(0, 0)},
      {9, 1, grainRecord(1, 0)},
      {1, 1, grainRecord(2, 0)},
      {37, 9, bigGains()},
      // The field repeats within a group of columns the vector writers take.
      {75, 6, grainRecord(0, 0), 5, 2},
      {75, 6, grainRecord(0, 0, 77), 9, 3},
  };
  mwt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
    for (const char* layout : kMembers) {
      for (const Case& c : cases) {
        SCOPED_TRACE(label + " " + layout + " " + std::to_string(c.W) + "x" + std::to_string(c.H) + " mode " +
                     std::to_string(c.rec.viewMode) + " offset " + std::to_string(c.rec.splitOffset));
        Frame f = randomFrame(c.W, c.H, 17 + c.W);
        if (c.gw > 0) {
          f.gw = c.gw, f.gh = c.gh;
          // Shrinking keeps the first gw * gh random samples, which are then read with the new row
          // length. With gw = 5 the field repeats every 10 columns.
          for (auto* p : {&f.gy, &f.gcr, &f.gcb}) p->resize(std::size_t(c.gw) * c.gh);
        }
        EXPECT_EQ(applyOn(device, layout, f, mwt::recordOf(c.rec), c.H, c.W), expected(layout, f, c.rec, c.H, c.W));
      }
    }
  });
}

TEST(ApplyMWGrain, BlendZeroOrAnotherRecordLengthWritesTheSource) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const Frame f = randomFrame(21, 6, 3);
  for (const char* layout : kMembers) {
    SCOPED_TRACE(layout);
    Record plain;
    plain.blend = 0;
    std::vector<std::uint8_t> want(std::size_t(f.W) * f.H * bytesPerPixel(layout));
    for (std::size_t i = 0; i < f.source.size(); ++i) {
      const auto px = encodeRef(layout, f.source[i]);
      std::memcpy(want.data() + i * px.size(), px.data(), px.size());
    }
    EXPECT_EQ(applyOn(*dev, layout, f, mwt::recordOf(grainRecord(0, 0, 0)), f.H, f.W), want);
    // The record is one byte shorter than the 76 the kernel expects, so the source must come out
    // without any grain stage.
    EXPECT_EQ(applyOn(*dev, layout, f, std::vector<std::uint8_t>(75), f.H, f.W), want);
  }
}

TEST(ApplyMWGrain, WorkedEncodings) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // blend 0 writes the source pixels: one pixel per value.
  auto frameOf = [](std::vector<Px16> px) {
    Frame f;
    f.W = std::int32_t(px.size()), f.H = 1;
    f.source = px;
    f.work = px;
    return f;
  };
  const auto zero = mwt::recordOf(grainRecord(0, 0, 0));
  // 65423 and 65487 divided by 65535 land, as floats, exactly halfway between two halves. The
  // expected 0x3bfd and 0x3bff show that ties round up; rounding to even would give 0x3bfc and
  // 0x3bfe. The value 1 checks the subnormal range: 1 / 65535 is about 256 steps of 2^-24.
  const Frame halves = frameOf({{{65535, 32768, 1, 65423}}, {{65487, 0, 0, 65535}}});
  EXPECT_EQ(mwt::asValues<std::uint16_t>(applyOn(*dev, "RGBA16", halves, zero, 1, 2)),
            (std::vector<std::uint16_t>{0x3c00, 0x3800, 0x0100, 0x3bfd, 0x3bff, 0, 0, 0x3c00}));
  // Byte layouts keep the high byte without rounding: 65279 gives 254, 65280 gives 255, 255 gives
  // 0 and 256 gives 1.
  const Frame bytes = frameOf({{{65279, 65280, 255, 256}}});
  EXPECT_EQ(applyOn(*dev, "BGRA8", bytes, zero, 1, 1), (std::vector<std::uint8_t>{0, 255, 254, 1}));
  // 8-bit VUYA: grey keeps 128 colour differences, white gives Y = 255.
  const Frame greys = frameOf({{{65535, 65535, 65535, 65535}}, {{32903, 32903, 32903, 0}}, {{0, 0, 0, 256}}});
  // Grey 32903 has luma 22082, which scales to 128.02 and is stored as 128; its colour differences
  // are 4 and vanish in the rounding.
  EXPECT_EQ(applyOn(*dev, "VUYA8", greys, zero, 1, 3),
            (std::vector<std::uint8_t>{128, 128, 255, 255, 128, 128, 128, 0, 128, 128, 0, 1}));
  // A saturated blue pixel sits at the upper blue-difference limit: positive
  // blue-difference grain does not move it.
  Frame blue = frameOf({{{0, 0, 65535, 65535}}, {{0, 0, 65535, 65535}}});
  blue.gw = blue.gh = 1;
  blue.gy = {0}, blue.gcr = {0}, blue.gcb = {5000};
  Record full = grainRecord(0, 0);
  std::fill(std::begin(full.curve), std::end(full.curve), 128);
  const auto grained = applyOn(*dev, "RGBA32", blue, mwt::recordOf(full), 1, 2);
  // The second run has no grain at all. Equality holds because 22479 + 5000 is clamped back to
  // 22479.
  blue.gcb = {0};
  EXPECT_EQ(grained, applyOn(*dev, "RGBA32", blue, mwt::recordOf(full), 1, 2));
}

TEST(ApplyMWGrain, EncodesEvery16BitValueOnEveryPath) {
  // Source pixel v = (v, v ^ 0x5a5a, 65535 - v, v) for every v, written with
  // blend 0.
  Frame f;
  f.W = 256, f.H = 256;
  // Exclusive-or with a constant and subtraction from 65535 are both one-to-one, so each colour
  // channel takes every 16-bit value exactly once, in a different combination with the others.
  for (std::int32_t v = 0; v < 65536; ++v) {
    f.source.push_back({{std::uint16_t(v), std::uint16_t(v ^ 0x5a5a), std::uint16_t(65535 - v), std::uint16_t(v)}});
  }
  f.work = f.source;
  for (const char* layout : kMembers) {
    std::vector<std::uint8_t> want;
    for (const Px16& p : f.source) {
      const auto px = encodeRef(layout, p);
      want.insert(want.end(), px.begin(), px.end());
    }
    mwt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
      SCOPED_TRACE(std::string(layout) + " " + label);
      // The comparison is wrapped in a plain truth check, so a failure reports the layout and path
      // from the trace rather than the differing bytes.
      EXPECT_TRUE(applyOn(device, layout, f, mwt::recordOf(grainRecord(0, 0, 0)), f.H, f.W) == want);
    });
  }
}

TEST(ApplyMWGrain, GainsZeroIgnoreTheGrainAndTheCurveInterpolates) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Frame f = randomFrame(16, 4, 5);
  Record rec = grainRecord(0, 0);
  std::fill(std::begin(rec.curve), std::end(rec.curve), 0);
  const auto a = applyOn(*dev, "RGBA16", f, mwt::recordOf(rec), 4, 16);
  // With every gain at 0 the grain is multiplied away, so flipping the luma grain and tripling the
  // blue-difference grain must leave the output bytes as they were.
  for (auto& v : f.gy) v = -v;
  for (auto& v : f.gcb) v = 3 * v;
  EXPECT_EQ(applyOn(*dev, "RGBA16", f, mwt::recordOf(rec), 4, 16), a);
  // Grey pixels at luma 4095, 8192 and 40960 with only luma grain: the
  // written grey moves by the interpolated gain.
  Frame g;
  g.W = 3, g.H = 2, g.gw = 1, g.gh = 1;
  g.gy = {1280}, g.gcr = {0}, g.gcb = {0};
  auto greyOfLuma = [](std::int32_t y) {  // a grey whose luma sum >> 13 is y
    // Rounding the quotient down and adding 1 puts 5498 * v above y * 8192 by at most 5498, less
    // than one luma step, so the shift returns exactly y. For 4095 this gives v = 6102.
    const auto v = std::uint16_t((std::int64_t(y) << 13) / 5498 + 1);
    return Px16{{v, v, v, 65535}};
  };
  for (int row = 0; row < 2; ++row)
    for (std::int32_t y : {4095, 8192, 40960}) g.work.push_back(greyOfLuma(y)), g.source.push_back(greyOfLuma(y));
  Record c = grainRecord(0, 0);
  const std::int32_t curve[11] = {10, 20, 40, 0, 0, 0, 0, 0, 0, 0, 64};
  std::copy(curve, curve + 11, c.curve);
  // The single grain sample is 1280 everywhere, so gains 19, 40 and 64 move the luma by 190, 400
  // and 640.
  EXPECT_EQ(applyOn(*dev, "RGBA16", g, mwt::recordOf(c), 2, 3), expected("RGBA16", g, c, 2, 3));
  // Checks the interpolation formula by hand, apart from the kernel: luma 4095 gives 81910 >> 12 =
  // 19, still short of knot 1, while 8192 falls on knot 2 and 40960 uses the last knot.
  for (int k = 0; k < 3; ++k) {
    const std::int32_t luma = (5498 * g.work[k].c[0]) >> 13;
    const std::int32_t want = k == 0 ? ((4095 * 20 + 1 * 10) >> 12) : k == 1 ? 40 : 64;
    const std::int32_t gain =
        luma < 40960 ? (((luma & 4095) * curve[(luma >> 12) + 1] + (4096 - (luma & 4095)) * curve[luma >> 12]) >> 12)
                     : curve[10];
    EXPECT_EQ(gain, want) << k;
  }
}

TEST(ApplyMWGrain, SplitAndSideBySideGeometryAt1920x1080) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 6);
  // Only one row is processed, yet the band must follow the height of the destination:
  // half-thickness 2 for 1080 rows and 4 for 2160.
  for (std::int32_t rows : {1080, 2160}) {
    Frame f;  // one picture row, a destination of the full height
    f.W = 1920, f.H = 1;
    f.source.assign(std::size_t(f.W), Px16{{1000, 2000, 3000, 65535}});
    f.work.assign(f.source.size(), Px16{{30000, 30000, 30000, 65535}});
    auto rowOf = [&](const std::vector<std::uint8_t>& b) { return mwt::asValues<float>(b); };
    for (std::int32_t offset : {0, 128, -128}) {
      const auto out = rowOf(applyOn(*dev, "RGBA32", f, mwt::recordOf(grainRecord(1, offset)), 1, 1920, rows));
      const std::int32_t xs = offset == 0 ? 960 : offset == 128 ? 2 * 960 - 240 : 240;
      const std::int32_t t = rows == 1080 ? 2 : 4;
      auto red = [&](int x) { return out[std::size_t(x) * 4]; };
      EXPECT_EQ(red(xs - t - 1), 1000.0f / 65535.0f) << offset;  // source left of the band
      EXPECT_EQ(red(xs - t), 1.0f);
      for (int x = xs - t + 1; x < xs + t; ++x) EXPECT_EQ(red(x), 0.0f) << x;
      EXPECT_EQ(red(xs + t), 1.0f);
      EXPECT_NE(red(xs + t + 1), 1000.0f / 65535.0f);  // the result right of it
    }
  }
  // Side by side: the left half shows source columns 480.., column 960 is the
  // divider.
  Frame f;
  f.W = 1920, f.H = 1;
  // Red encodes the column number, so each output value tells which source column it came from.
  // Blend 0 makes both halves show source values.
  for (int x = 0; x < 1920; ++x) f.source.push_back({{std::uint16_t(x * 20), 0, 0, 65535}});
  f.work = f.source;
  const auto out = mwt::asValues<float>(applyOn(*dev, "RGBA32", f, mwt::recordOf(grainRecord(2, 0, 0)), 1, 1920, 1080));
  EXPECT_EQ(out[0], float(480 * 20) / 65535.0f);
  EXPECT_EQ(out[959 * 4], float((959 + 480) * 20) / 65535.0f);
  EXPECT_EQ(out[960 * 4], 0.0f);
  EXPECT_EQ(out[960 * 4 + 3], 1.0f);
  EXPECT_EQ(out[961 * 4], float((961 - 480) * 20) / 65535.0f);
}

// The whole frame is one colour under constant grain, so each row must equal row 0. Luma 43624
// plus 3000 is clamped to white even after the guard, which is why the negative grain further down
// is needed to make the guard visible.
TEST(ApplyMWGrain, HighlightGuardDependsOnThePixelNotItsRow) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Frame f;
  f.W = 8, f.H = 64, f.gw = 4, f.gh = 32;
  f.source.assign(std::size_t(f.W) * f.H, Px16{{65000, 65000, 65000, 65535}});
  f.work = f.source;
  f.gy.assign(std::size_t(f.gw) * f.gh, 3000);
  f.gcr.assign(f.gy.size(), 0);
  f.gcb.assign(f.gy.size(), 0);
  Record rec = grainRecord(0, 0);
  std::fill(std::begin(rec.curve), std::end(rec.curve), 128);
  const auto out = mwt::asValues<std::uint16_t>(applyOn(*dev, "RGBA16", f, mwt::recordOf(rec), f.H, f.W));
  for (std::int32_t a = 1; a < f.H; ++a) {
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + 4 * f.W, out.begin() + 4 * f.W * a)) << a;
  }
  EXPECT_EQ(out, mwt::asValues<std::uint16_t>(expected("RGBA16", f, rec, f.H, f.W)));
  // Grey 65000 (luma 43624, headroom 359, Cr = Cb = 7) with grain -3000 and
  // amplitude 40 (shift 6): lowered by 3000 >> 6 = 46 more; far from white
  // the same grain is not guarded.
  for (auto& v : f.gy) v = -3000;
  f.source[1] = f.work[1] = Px16{{20000, 20000, 20000, 65535}};
  // Only the first two pixels are processed: a guarded bright one and an unguarded dark one.
  const auto dark = mwt::asValues<float>(applyOn(*dev, "RGBA32", f, mwt::recordOf(rec), 1, 2));
  EXPECT_EQ(dark[0], float(D(1526 * (43624 - 3000 - 46) + 2092 * 7)) / 65535.0f);
  const std::int32_t y20000 = (5498 * 20000) >> 13;
  // Grey 20000 has luma 13422 and a headroom of 30561, well above 3000, so nothing is subtracted
  // beyond the grain. The chroma weights sum to 1, which leaves 20000 >> 13 = 2.
  EXPECT_EQ(dark[4], float(D(1526 * (y20000 - 3000) + 2092 * ((20000 * 1) >> 13))) / 65535.0f);
}

TEST(ApplyMWGrain, NeutralVuya8FramePassesUnchanged) {
  // Host frame -> internal pictures -> output with every effect off.
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  std::vector<std::uint8_t> host;
  // Covers each luma byte once with neutral chroma and an alpha that runs the opposite way, so a
  // swap of luma and alpha would be noticed.
  for (int y = 0; y < 256; ++y) host.insert(host.end(), {128, 128, std::uint8_t(y), std::uint8_t(255 - y)});
  const std::int32_t W = 256;
  auto src = mwt::image(*dev, mwt::dims(W, 1, 4), host);
  auto work = mwt::image(*dev, mwt::dims(W, 1, 8));
  auto input = mwt::image(*dev, mwt::dims(W, 1, 8));
  auto dst = mwt::image(*dev, mwt::dims(W, 1, 4));
  auto empty = mwt::image(*dev, mwt::dims(1, 1, 4));
  auto kernel = dev->createKernel();
  // Both steps are queued on one kernel object, and the second reads what the first wrote. The
  // picture order differs: this call writes work before input, while the grain call takes input
  // first.
  mwt::queue(*kernel, "process_apply3DLUT_VUYA8",
             {Arg::in(src), Arg::out(work), Arg::out(input), Arg::bytes(mwt::int32Record({0})),
              Arg::bufferIn(std::vector<std::uint8_t>(12))},
             {1, W});
  // Blend 128 takes the output from the work picture through the full colour conversion, so the
  // test covers the round trip and not just a copy of the source.
  Record off;  // gains 0, blend 128, no view
  mwt::queue(*kernel, "process_applyMWGrain_VUYA8",
             {Arg::in(input), Arg::in(work), Arg::out(dst), Arg::in(empty, mwt::dims(0, 0, 4)),
              Arg::in(empty, mwt::dims(0, 0, 4)), Arg::in(empty, mwt::dims(0, 0, 4)), Arg::bytes(mwt::recordOf(off))},
             {1, W});
  ASSERT_TRUE(kernel->run());
  EXPECT_EQ(mwt::bytesOf(*dst), host);
}

TEST(ApplyMWGrain, ArgbBodiesMatchTheReferenceOnEveryPath) {
  // The bodies the ARGB members register, called directly.
  using Kinds = std::vector<psdk::CPUArgument>;
  const std::pair<const char*, mw::Host> layouts[] = {
      {"ARGB8", mw::Host::ARGB8}, {"ARGB15", mw::Host::ARGB15}, {"ARGB32", mw::Host::ARGB32}};
  const Frame f = randomFrame(45, 6, 29);
  // The registry is filled first: a later fill would find the map in use.
  psdk::xCPUDevice::buildKernelMap();
  for (const auto& [layout, host] : layouts) {
    ASSERT_NE(mw::argbGrainInstaller(host), nullptr);
    // Registers the body under a temporary name, which is reused for each layout and removed at
    // the end of the test.
    mw::argbGrainInstaller(host)("test_argb_body");
    const int bpp = bytesPerPixel(layout);
    for (std::int32_t mode : {0, 1, 2}) {
      const Record rec = grainRecord(mode, 20);
      for (int level = 0; level <= int(psdk::kernels::supportedSimdLevel()); ++level) {
        SCOPED_TRACE(std::string(layout) + " mode " + std::to_string(mode) + " level " + std::to_string(level));
        // The limit is set before each direct call and remains at the last level tried when the
        // loop ends, so it is raised to avx2 again afterwards.
        psdk::kernels::limitSimdLevel(static_cast<psdk::kernels::SimdLevel>(level));
        auto in = [&](const std::vector<std::uint8_t>& bytes, const mwt::Dimensions& d) {
          // The view only points at the bytes, so the vectors it is given must live until the
          // kernel body returns; that is why src, work and the grain planes are named locals.
          return psdk::common::TImageInfo<1, const unsigned char*>{bytes.data(), d.rows, d};
        };
        const auto src = mwt::asBytes(f.source), work = mwt::asBytes(f.work), gy = mwt::asBytes(f.gy),
                   gcr = mwt::asBytes(f.gcr), gcb = mwt::asBytes(f.gcb);
        std::vector<std::uint8_t> dst(std::size_t(f.W) * f.H * bpp, 0xEE);
        const auto pic = mwt::dims(f.W, f.H, 8), plane = mwt::dims(f.gw, f.gh, 4), out = mwt::dims(f.W, f.H, bpp);
        const Kinds args = {
            in(src, pic),      in(work, pic),  psdk::common::TImageInfo<1, unsigned char*>{dst.data(), f.H, out},
            in(gy, plane),     in(gcr, plane), in(gcb, plane),
            mwt::recordOf(rec)};
        // Runs all rows, 0 to f.H, in one direct call, without a device or a queue in between.
        psdk::xCPUDevice::_kernels.at("test_argb_body")(args, 0, f.H, {std::uint32_t(f.H), std::uint32_t(f.W)}, {});
        EXPECT_EQ(dst, expected(layout, f, rec, f.H, f.W));
      }
      psdk::kernels::limitSimdLevel(psdk::kernels::SimdLevel::avx2);
    }
  }
  // Both maps are cleaned, so neither the body nor a signature stays registered under the test
  // name.
  psdk::xCPUDevice::_kernels.erase("test_argb_body");
  psdk::xCPUDevice::_kernelSignatures.erase("test_argb_body");
  EXPECT_EQ(mw::argbGrainInstaller(mw::Host::RGBA8), nullptr);
}

TEST(ApplyMWGrain, CpuWorkersAndMetalAgreeThroughViews) {
  const std::int32_t W = 45, H = 14, w = 39, h = 11;
  const Frame f = randomFrame(W, H, 23);
  for (const char* layout : kMembers) {
    const int bpp = bytesPerPixel(layout);
    for (int view = 0; view < 3; ++view) {
      for (std::int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(std::string(layout) + " view " + std::to_string(view) + " mode " + std::to_string(mode));
        // Each view fits the 45 x 14 image: columns 5 to 43 and rows 2 to 12 when shifted, and a
        // row offset of 3 with 11 rows, which just reaches the height, when flipped.
        auto viewOf = [&](std::int32_t pixelBytes) {
          auto d = mwt::dims(W, H, pixelBytes, 16);
          d.width = w, d.rows = h;
          if (view == 1) d.xOffset = 5, d.yOffset = 2;
          if (view == 2) d.flip = 1, d.yOffset = 3;
          return d;
        };
        auto build = [&](const psdk::xDevice& d, psdk::xKernel& k) {
          auto src = mwt::image(d, mwt::dims(W, H, 8, 16), mwt::asBytes(f.source));
          auto work = mwt::image(d, mwt::dims(W, H, 8, 16), mwt::asBytes(f.work));
          auto dst = mwt::image(d, mwt::dims(W, H, bpp, 16));
          auto gy = mwt::image(d, mwt::dims(f.gw, f.gh, 4), mwt::asBytes(f.gy));
          auto gcr = mwt::image(d, mwt::dims(f.gw, f.gh, 4), mwt::asBytes(f.gcr));
          auto gcb = mwt::image(d, mwt::dims(f.gw, f.gh, 4), mwt::asBytes(f.gcb));
          mwt::queue(k, std::string("process_applyMWGrain_") + layout,
                     {Arg::in(src, viewOf(8)), Arg::in(work, viewOf(8)), Arg::out(dst, viewOf(bpp)), Arg::in(gy),
                      Arg::in(gcr), Arg::in(gcb), Arg::bytes(mwt::recordOf(grainRecord(mode, 37)))},
                     {std::uint32_t(h), std::uint32_t(w)});
          // The inputs are returned along with the destination, so a device that altered one of
          // them would also fail the comparison.
          return std::vector<std::shared_ptr<psdk::xImage>>{dst, src, work, gy, gcr, gcb};
        };
        metaltest::expectSameOnEveryDevice(build);
      }
    }
  }
}

}  // namespace
