// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// process_apply3DLUT_*: the decode of every host layout, the float round trip
// without a lattice, the lattice lookup, vector paths and devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "lattice.h"
#include "metal_compare.h"
#include "mw_test_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace num = psdk::num;
using mwt::Arg;

// Runs the process_apply3DLUT kernels on host pixels and checks both images they write: the
// decoded 16-bit pixels and the same pixels after the lattice. Most tests go through convert,
// which runs one row on an inline CPU device and returns the two images as plain and mapped. Their
// expectations come from hand-worked tables, from arithmetic repeated in the test, or from a first
// run that later vector paths must equal. walkReference recomputes the tetrahedral lookup on its
// own, and one test runs offset and flipped views on several devices.
struct Px16 {
  std::uint16_t r, g, b, a;
  friend bool operator==(const Px16&, const Px16&) = default;
};
std::ostream& operator<<(std::ostream& os, const Px16& p) {
  return os << "{" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << "}";
}

const char* const kLayouts[] = {"VUYA8",  "VUYA32",     "BGRA8",  "BGRAHalf", "BGRA32", "RGBA8",
                                "RGBA16", "RGBA16_alt", "RGBA32", "ARGB8",    "ARGB15", "ARGB32"};
// Reads the size off the end of the name: VUYA8 gives 4, ARGB32 gives 16, and the rest, such as
// BGRAHalf, RGBA16_alt and ARGB15, fall through to 8. A new layout must fit this pattern or be
// given its own case.
int bytesPerPixel(const std::string& layout) {
  if (layout.ends_with("8")) return 4;
  if (layout.ends_with("32")) return 16;
  return 8;
}

struct Converted {
  std::vector<Px16> plain, mapped;
};
// One row of pixels through the member, with an optional lattice.
Converted convert(const std::string& layout, const std::vector<std::uint8_t>& pixels, std::int32_t n = 0,
                  const std::vector<num::numeric3<float>>& lattice = {}) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const int bpp = bytesPerPixel(layout);
  const auto w = static_cast<std::int32_t>(pixels.size() / bpp);
  auto src = mwt::image(*dev, mwt::dims(w, 1, bpp), pixels);
  auto work = mwt::image(*dev, mwt::dims(w, 1, 8));
  auto input = mwt::image(*dev, mwt::dims(w, 1, 8));
  // Without a lattice the buffer argument is still bound, as 12 zero bytes, and n = 0 tells the
  // kernel that there is none.
  const auto latticeBytes = lattice.empty() ? std::vector<std::uint8_t>(12) : mwt::asBytes(lattice);
  EXPECT_TRUE(mwt::run(
      *dev, "process_apply3DLUT_" + layout,
      {Arg::in(src), Arg::out(work), Arg::out(input), Arg::bytes(mwt::int32Record({n})), Arg::bufferIn(latticeBytes)},
      {1, std::uint32_t(w)}));
  // The kernel takes the mapped image (work) before the decoded one (input), the reverse of the
  // order in Converted; swapping them here would exchange plain and mapped in every test.
  return {mwt::asValues<Px16>(mwt::bytesOf(*input)), mwt::asValues<Px16>(mwt::bytesOf(*work))};
}

template <typename S>
std::vector<std::uint8_t> pixelsOf(std::initializer_list<std::array<S, 4>> px) {
  std::vector<S> v;
  for (const auto& p : px) v.insert(v.end(), p.begin(), p.end());
  return mwt::asBytes(v);
}

TEST(Apply3DLUT, DecodesEveryLayout) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* layout;
    std::vector<std::uint8_t> pixels;
    std::vector<Px16> want;
  };
  // Expected pixels are in r, g, b, a order whatever the layout stores. Conversion truncates: 0.5
  // x 65535 = 32767.5 gives 32767. 8-bit RGB is scaled by 256, so 255 gives 65280, while VUYA8
  // luma 255 reaches 65535. A float NaN decodes to 0, but the half pattern 0x7e00 saturates to
  // 65535 like 0x7c00.
  const Case cases[] = {
      // VUYA8 (V, U, Y, A): byte 128 is zero colour difference both ways.
      {"VUYA8",
       pixelsOf<std::uint8_t>({{128, 128, 0, 255}, {128, 128, 255, 1}, {128, 128, 128, 128}}),
       {{0, 0, 0, 65535}, {65535, 65535, 65535, 256}, {32903, 32903, 32903, 32896}}},
      // VUYA32: nominal white; luma and chroma beyond range saturate.
      {"VUYA32",
       pixelsOf<float>({{0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 2.0f, 1.5f}, {3.0f, 0.0f, 0.5f, nan}}),
       {{65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}, {65535, 0, 32773, 0}}},
      {"BGRA8",
       pixelsOf<std::uint8_t>({{255, 255, 255, 255}, {1, 2, 3, 4}}),
       {{65280, 65280, 65280, 65280}, {768, 512, 256, 1024}}},
      {"RGBA8", pixelsOf<std::uint8_t>({{1, 2, 3, 4}}), {{256, 512, 768, 1024}}},
      {"ARGB8", pixelsOf<std::uint8_t>({{4, 1, 2, 3}}), {{256, 512, 768, 1024}}},
      // Halves: 1.0, 0.5, "infinity", negative, a subnormal.
      {"BGRAHalf",
       pixelsOf<std::uint16_t>({{0x3c00, 0x3800, 0x7c00, 0xbc00}, {0x0001, 0x7e00, 0x0000, 0x3c00}}),
       {{65535, 32767, 65535, 0}, {0, 65535, 0, 65535}}},
      {"RGBA16", pixelsOf<std::uint16_t>({{0x3c00, 0x3800, 0x7c00, 0xbc00}}), {{65535, 32767, 65535, 0}}},
      {"RGBA16_alt", pixelsOf<std::uint16_t>({{0x3c00, 0x3800, 0x7c00, 0xbc00}}), {{65535, 32767, 65535, 0}}},
      {"BGRA32", pixelsOf<float>({{1.0f, -0.5f, 1e10f, nan}}), {{65535, 0, 65535, 0}}},
      {"RGBA32", pixelsOf<float>({{1.0f, -0.5f, 1e10f, nan}}), {{65535, 0, 65535, 0}}},
      {"ARGB32", pixelsOf<float>({{nan, 1.0f, -0.5f, 1e10f}}), {{65535, 0, 65535, 0}}},
      // ARGB15 (A, R, G, B): full scale 32768; above it saturates.
      {"ARGB15", pixelsOf<std::uint16_t>({{32768, 16384, 40000, 0}}), {{32767, 65535, 0, 65535}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(convert(c.layout, c.pixels).plain, c.want);
  }
}

TEST(Apply3DLUT, EverySampleValueDecodesAlikeOnEveryPath) {
  // Every byte in each VUYA8 channel, every 16-bit ARGB15 sample (above 32768
  // too) and every half, through a small lattice.
  std::vector<std::uint8_t> vuya;
  for (int k = 0; k < 256; ++k) {
    // 37 and 11 are odd, so multiplying by them modulo 256 only permutes the bytes; each channel
    // therefore meets all 256 values in 256 pixels.
    const std::uint8_t px[4] = {std::uint8_t(k), std::uint8_t(k * 37), std::uint8_t(255 - k), std::uint8_t(k * 11)};
    vuya.insert(vuya.end(), px, px + 4);
  }
  std::vector<std::uint16_t> argb15;
  // Four samples make a pixel, so the value v lands once, in channel v % 4 of pixel v / 4.
  for (int v = 0; v < 65536; ++v) argb15.push_back(std::uint16_t(v));
  std::vector<num::numeric3<float>> lattice(5 * 5 * 5);
  // An identity lattice with red running fastest: entry 37 is red 37 % 5 = 2, green 7 % 5 = 2,
  // blue 37 / 25 = 1, which gives {0.5, 0.5, 0.25}.
  for (std::size_t i = 0; i < lattice.size(); ++i)
    lattice[i] = {float(i % 5) / 4.0f, float(i / 5 % 5) / 4.0f, float(i / 25) / 4.0f};
  const auto every16 = mwt::asBytes(argb15);
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"VUYA8", vuya}, {"ARGB15", every16}, {"RGBA16", every16}, {"BGRAHalf", every16}};
  for (const auto& [layout, pixels] : cases) {
    std::optional<Converted> reference;
    mwt::forEachPath([&](const std::string& label, const psdk::xCPUDevice&) {
      SCOPED_TRACE(std::string(layout) + " " + label);
      // convert makes its own device and the callback's device goes unused, so the comparison
      // relies on the path in force also applying to devices created inside the callback.
      const Converted got = convert(layout, pixels, 5, lattice);
      if (!reference) {
        reference = got;
      } else {
        EXPECT_EQ(got.plain, reference->plain);
        EXPECT_EQ(got.mapped, reference->mapped);
      }
    });
  }
}

TEST(Apply3DLUT, WithoutLatticeTheFloatRoundTripLosesOneOn512Values) {
  // Every 16-bit value v, as the float sample (v + 0.5) / 65535.
  std::vector<float> samples;
  for (int v = 0; v < 65536; ++v) {
    // The added half puts each sample mid-step, so truncation in the decode returns v despite
    // float error. For v = 65535 the sample is slightly above 1 and saturates to 65535.
    const float f = (static_cast<float>(v) + 0.5f) / 65535.0f;
    samples.insert(samples.end(), {f, f, f, 1.0f});
  }
  const Converted out = convert("RGBA32", mwt::asBytes(samples));
  ASSERT_EQ(out.plain.size(), 65536u);
  int lost = 0;
  for (int v = 0; v < 65536; ++v) {
    ASSERT_EQ(out.plain[v].r, v);
    const int m = out.mapped[v].r;
    ASSERT_TRUE(m == v || m == v - 1) << v;
    // The decoded value goes to float and back with truncation, so a product landing just under v
    // comes out as v - 1. Alpha skips that trip and has to stay at 65535.
    lost += m == v - 1;
    ASSERT_EQ(out.mapped[v].a, 65535);
  }
  EXPECT_EQ(lost, 512);
  for (int v : {257, 261, 265}) EXPECT_EQ(out.mapped[v].r, v - 1) << v;
}

// n must be at least 2, because n - 1 is the divisor. Red runs fastest, then green, then blue: for
// n = 17, the entry r = 1, g = 2, b = 3 sits at 1 + 34 + 867 = 902 and holds {1/16, 2/16, 3/16}.
std::vector<num::numeric3<float>> identityLattice(int n) {
  std::vector<num::numeric3<float>> l(std::size_t(n) * n * n);
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r)
        l[r + g * n + b * n * n] = {float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1)};
  return l;
}

TEST(Apply3DLUT, IdentityLatticeKeepsEveryColourWithin200Steps) {
  std::mt19937 gen(7);
  std::vector<std::uint16_t> px;
  for (int i = 0; i < 4096; ++i) {
    for (int c = 0; c < 3; ++c) px.push_back(static_cast<std::uint16_t>(gen() % 65536));
    px.push_back(0x3c00);
  }
  // Halves of 0..1 and above.
  std::vector<std::uint16_t> halves;
  // 0x3c00 is 1.0 as a half, so the remainder stops at 0x3c0f, just above 1, and brings in a few
  // saturating samples. Every fourth sample is alpha, fixed at 1.0.
  for (std::size_t i = 0; i < px.size(); ++i) halves.push_back(i % 4 == 3 ? 0x3c00 : px[i] % 0x3c10);
  for (int n : {2, 17, 65}) {
    SCOPED_TRACE(n);
    const Converted out = convert("RGBA16", mwt::asBytes(halves), n, identityLattice(n));
    for (std::size_t j = 0; j < out.plain.size(); ++j) {
      for (auto [x, y] : {std::pair{out.plain[j].r, out.mapped[j].r},
                          {out.plain[j].g, out.mapped[j].g},
                          {out.plain[j].b, out.mapped[j].b}}) {
        ASSERT_LE(std::abs(int(x) - int(y)), 200) << j;
      }
      ASSERT_EQ(out.mapped[j].a, out.plain[j].a);
    }
  }
}

TEST(Apply3DLUT, LatticeTheBufferCannotHoldIsNotUsed) {
  const auto px = pixelsOf<std::uint8_t>({{10, 20, 30, 40}, {200, 100, 50, 255}});
  const Converted plain = convert("RGBA8", px);
  auto small = identityLattice(17);
  // 17 points per axis need 4913 entries and this leaves 4912. The constant 0.25 written below
  // would turn every colour into the same grey if the lattice were used, so a wrong fallback
  // cannot go unnoticed.
  small.pop_back();
  for (auto& e : small) e = {0.25f, 0.25f, 0.25f};
  EXPECT_EQ(convert("RGBA8", px, 17, small).mapped, plain.mapped);
  // A negative size has to fall back in the same way, giving the result of n = 0.
  EXPECT_EQ(convert("RGBA8", px, -3, small).mapped, plain.mapped);
}

// Tetrahedral lookup by its walk: the axes in order of falling fraction (ties
// R before G before B), one corner step per axis.
num::numeric3<float> walkReference(num::numeric3<float> c, int n, const std::vector<num::numeric3<float>>& l) {
  const float in[3] = {c.x, c.y, c.z};
  int i[3];
  float d[3];
  for (int k = 0; k < 3; ++k) {
    // NaN needs its own test, since clamp would pass it through and the cast to int below would
    // then be undefined.
    float t = std::isnan(in[k]) ? 0.0f : std::clamp(in[k], 0.0f, 1.0f);
    t *= float(n - 1);
    // A colour of exactly 1 lands on the last index, n - 1, with fraction 0.
    i[k] = int(t);
    d[k] = t - float(i[k]);
  }
  int axes[3] = {0, 1, 2};
  // The sort has to be stable: equal fractions then keep the order R, G, B, which decides the
  // corners visited on a tie.
  std::stable_sort(axes, axes + 3, [&](int a, int b) { return d[a] > d[b]; });
  int at[3] = {i[0], i[1], i[2]};
  auto entry = [&] { return l[at[0] + at[1] * n + at[2] * n * n]; };
  num::numeric3<float> q[4];
  q[0] = entry();
  for (int s = 0; s < 3; ++s) {
    // For n = 2 and the colour (0.9, 0.5, 0.1) the walk steps red, green, blue and reads entries
    // 0, 1, 3 and 7. At the upper border the step stays on the same entry, whose difference is
    // then 0; with n = 1 all four corners are entry 0.
    at[axes[s]] = std::min(at[axes[s]] + 1, n - 1);
    q[s + 1] = entry();
  }
  auto mix = [&](float num::numeric3<float>::*m) {
    // The results are compared for exact equality, so the order of these float operations matters;
    // an algebraically equal form, such as four weighted corners, could differ in the last bit.
    return q[0].*m + d[axes[0]] * (q[1].*m - q[0].*m) + d[axes[1]] * (q[2].*m - q[1].*m) +
           d[axes[2]] * (q[3].*m - q[2].*m);
  };
  return {mix(&num::numeric3<float>::x), mix(&num::numeric3<float>::y), mix(&num::numeric3<float>::z)};
}

TEST(Tetrahedral, EveryPathTieAndBorderMatchesTheWalk) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int n : {1, 2, 5}) {
    std::vector<num::numeric3<float>> l(std::size_t(n) * n * n);
    for (auto& e : l) e = {unit(gen), unit(gen), unit(gen)};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With n = 2 the fractions are the colours themselves, so entries two to seven cover the six
    // orders of the axes and the next three cover ties. The last four cover clamping, the upper
    // corner, NaN and zero.
    std::vector<num::numeric3<float>> colours = {
        {0.5f, 0.5f, 0.5f},  {0.9f, 0.5f, 0.1f}, {0.9f, 0.1f, 0.5f}, {0.5f, 0.1f, 0.9f}, {0.5f, 0.9f, 0.1f},
        {0.1f, 0.9f, 0.5f},  {0.1f, 0.5f, 0.9f}, {0.3f, 0.3f, 0.7f}, {0.7f, 0.3f, 0.3f}, {0.3f, 0.7f, 0.7f},
        {-2.0f, 0.5f, 3.0f}, {1.0f, 1.0f, 1.0f}, {nan, 0.5f, nan},   {0.0f, 0.0f, 0.0f}};
    for (int k = 0; k < 200; ++k) colours.push_back({unit(gen), unit(gen), unit(gen)});
    for (const auto& c : colours) {
      const auto got = psdk::mw::calcRGBLUT3DTetrahedral(c, n, {1, 1, 1}, {0, 0, 0}, l.data());
      const auto want = walkReference(c, n, l);
      ASSERT_EQ(got, want) << n << ": " << c.x << " " << c.y << " " << c.z;
    }
    // n = 1 is the single entry; the scale and offset map the colour first.
    if (n == 1) {
      EXPECT_EQ(psdk::mw::calcRGBLUT3DTetrahedral({0.3f, 0.6f, 0.9f}, 1, {1, 1, 1}, {0, 0, 0}, l.data()), l[0]);
    }
    // The offset is subtracted before scaling: (3 - 2) x 0.5 = 0.5, (5 - 3) x 0.25 = 0.5 and (7 -
    // 6) x 0.125 = 0.125, the colour given to the reference.
    const auto mapped =
        psdk::mw::calcRGBLUT3DTetrahedral({3.0f, 5.0f, 7.0f}, n, {0.5f, 0.25f, 0.125f}, {2.0f, 3.0f, 6.0f}, l.data());
    EXPECT_EQ(mapped, walkReference({0.5f, 0.5f, 0.125f}, n, l));
  }
}

TEST(Apply3DLUT, VectorPathsWorkersAndDevicesAgree) {
  std::mt19937 gen(11);
  std::vector<num::numeric3<float>> lattice(17 * 17 * 17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (auto& e : lattice) e = {unit(gen), unit(gen), unit(gen)};
  const auto latticeBytes = mwt::asBytes(lattice);
  // A 37 x 11 frame seen through an offset view and a flipped one.
  const std::int32_t W = 41, H = 13, w = 37, h = 11;
  for (const char* layout : kLayouts) {
    const int bpp = bytesPerPixel(layout);
    const auto bytes = mwt::randomBytes(std::size_t(W) * H * bpp + 64, 5);
    // With n = 0 the 17-point buffer stays bound but must have no effect on the result.
    for (int n : {0, 17}) {
      for (int view = 0; view < 3; ++view) {
        SCOPED_TRACE(std::string(layout) + " n " + std::to_string(n) + " view " + std::to_string(view));
        auto srcView = mwt::dims(W, H, bpp, 12);
        srcView.width = w;
        srcView.rows = h;
        // The offsets have to keep the view inside the 41 x 13 image: 3 + 37 = 40 columns, and 2 +
        // 11 = 13 rows, which uses the last row.
        if (view == 1) srcView.xOffset = 3, srcView.yOffset = 2;
        if (view == 2) srcView.flip = 1, srcView.yOffset = 1;
        auto outView = mwt::dims(W, H, 8, 8);
        outView.width = w;
        outView.rows = h;
        if (view == 1) outView.xOffset = 1, outView.yOffset = 1;
        if (view == 2) outView.flip = 1;
        auto build = [&](const psdk::xDevice& d, psdk::xKernel& k) {
          auto src = mwt::image(d, mwt::dims(W, H, bpp, 12), bytes);
          auto work = mwt::image(d, mwt::dims(W, H, 8, 8));
          auto input = mwt::image(d, mwt::dims(W, H, 8, 8));
          mwt::queue(k, std::string("process_apply3DLUT_") + layout,
                     {Arg::in(src, srcView), Arg::out(work, outView), Arg::out(input, outView),
                      Arg::bytes(mwt::int32Record({n})), Arg::bufferIn(latticeBytes)},
                     {std::uint32_t(h), std::uint32_t(w)});
          return std::vector<std::shared_ptr<psdk::xImage>>{work, input, src};  // src kept alive to the run
        };
        metaltest::expectSameOnEveryDevice(build);
        // Every vector path against the scalar one.
        std::vector<std::vector<std::uint8_t>> reference;
        mwt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
          SCOPED_TRACE(label);
          const auto got = metaltest::renderOn(device, build);
          // Stops this path before its outputs are read; a failed first run would otherwise become
          // the reference for the others.
          ASSERT_TRUE(got.ran);
          if (reference.empty())
            reference = got.outputs;
          else
            EXPECT_TRUE(got.outputs == reference);
        });
      }
    }
  }
}

TEST(Apply3DLUT, EightBitMembersMatchTheirRuleOnEveryPath) {
  // v = 256 s; without a lattice the mapped value is trunc(v k 65535) with k
  // the float nearest 1/65535, alpha as it is.
  const float k = std::bit_cast<float>(0x37800080u);
  // 23 is no multiple of 4, 8 or 16, so a vector loop of such a width is left with a partial group
  // at the end of the row.
  const std::int32_t w = 23;
  const auto bytes = mwt::randomBytes(std::size_t(w) * 4, 9);
  for (const char* layout : {"BGRA8", "RGBA8", "ARGB8"}) {
    const std::string l = layout;
    // Byte positions of r, g, b and a within a stored pixel: 2, 1, 0, 3 for BGRA8, 0, 1, 2, 3 for
    // RGBA8 and 1, 2, 3, 0 for ARGB8.
    const int pos[4] = {l == "BGRA8"   ? 2
                        : l == "RGBA8" ? 0
                                       : 1,
                        l == "ARGB8" ? 2 : 1,
                        l == "BGRA8"   ? 0
                        : l == "RGBA8" ? 2
                                       : 3,
                        l == "ARGB8" ? 0 : 3};
    std::vector<Px16> plain, mapped;
    for (int j = 0; j < w; ++j) {
      std::uint16_t v[4];
      for (int c = 0; c < 4; ++c) v[c] = static_cast<std::uint16_t>(bytes[4 * j + pos[c]] << 8);
      auto m = [&](std::uint16_t x) {
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(float(x) * k * 65535.0f));
      };
      plain.push_back({v[0], v[1], v[2], v[3]});
      mapped.push_back({m(v[0]), m(v[1]), m(v[2]), v[3]});
    }
    mwt::forEachPath([&](const std::string& label, const psdk::xCPUDevice&) {
      SCOPED_TRACE(l + " " + label);
      const Converted out = convert(l, bytes);
      EXPECT_EQ(out.plain, plain);
      EXPECT_EQ(out.mapped, mapped);
    });
  }
}

}  // namespace
