// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The grain field kernels against references written from their rules.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "grain.h"
#include "metal_compare.h"
#include "mw_test_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
using mwt::Arg;
using Plane = std::vector<std::int32_t>;

// Pins the fixed-point steps with numbers worked by hand. Noise 32767 with amplitude 192 and gain
// 32987 gives (16384 * 192) >> 8 = 12288, then (12288 * 32987) >> 15 = 12370, and weight 20 over
// 40 leaves 6185. Noise 0 passes through -12288 and -12371, because the shifts round down, and
// ends at -6185, because the final division truncates toward zero.
TEST(GrainNoise, WorkedValues) {
  EXPECT_EQ(psdk::mw::grainNoise(0), 0);
  EXPECT_EQ(psdk::mw::grainNoise(1), 24782);
  struct Case {
    std::int32_t n, amp, gain, want;
  };
  // Noise 16383 is the zero point, and 16384 is still silent because a single step times 192,
  // shifted right by 8, is 0.
  const Case cases[] = {{32767, 192, 32987, 6185}, {0, 192, 32987, -6185}, {32767, 128, 16859, 2107},
                        {0, 128, 16859, -2107},    {16383, 192, 32987, 0}, {16384, 192, 32987, 0},
                        {16384, 128, 16859, 0}};
  for (const Case& c : cases) EXPECT_EQ(psdk::mw::octaveGrain(c.n, c.amp, c.gain, 20), c.want) << c.n;
}

// The rules of the fine grain, written out.
std::uint32_t mixWord(std::uint32_t x) {
  // Each xor-shift and each multiplication by an odd constant is reversible modulo 2^32, so two
  // different words never mix to the same one, and 0 stays 0.
  x ^= x >> 15;
  x *= 0xe19b01a5u;
  x ^= x >> 13;
  x *= 0x85ebca6bu;
  x ^= x >> 16;
  return x;
}
TEST(GrainNoise, MixedWordOfOne) { EXPECT_EQ(mixWord(1), 3248325794u); }

// The word is rounded to float before scaling, so the order of these operations is part of the
// expected value. mixWord(1) is about 0.75631 of 2^32, which gives 24782; the result lies in
// 0..32767.
std::int32_t noiseRef(std::uint32_t x) { return std::int32_t((float(mixWord(x)) * 0x1p-32f) * 32767.0f); }
// Centres the noise on 16383, scales it by amp / 256 and gain / 32768, then weights it by f / 40.
// The shifts round down while the division truncates, so merging the steps would change negative
// results.
std::int32_t qRef(std::int32_t n, std::int32_t amp, std::int32_t gain, std::int32_t f) {
  const std::int64_t a = (std::int64_t(n - 16383) * amp) >> 8;
  const std::int64_t b = (a * gain) >> 15;
  return std::int32_t((b * f) / 40);
}

// Builds a record of 40 words: amplitudes from word 4 * group, the chroma switch at 13, the group
// at 20, the octave count at 23 and sixteen seeds from 24 on. The seeds are written last, so for
// group 7 they replace the amplitudes at words 28 to 30.
std::vector<std::int32_t> fineRecord(std::int32_t ampY, std::int32_t ampCr, std::int32_t ampCb, std::int32_t octaves,
                                     std::int32_t chromaOff = 0, std::int32_t group = 0) {
  std::vector<std::int32_t> f(40, 0);
  f[4 * group] = ampY, f[4 * group + 1] = ampCr, f[4 * group + 2] = ampCb;
  f[13] = chromaOff, f[20] = group, f[23] = octaves;
  for (int j = 0; j < 16; ++j) f[24 + j] = 1000 + 37 * j;
  return f;
}

struct Field {
  Plane y, cr, cb;
};
// Works on its own copy of base, so the caller's planes stay usable as the starting content for
// the kernel. Word 20 indexes the amplitudes unchecked and must be 0 to 2 here; the test of
// another group compares with the untouched base instead.
Field fineRef(const std::vector<std::int32_t>& f, int W, int H, Field base) {
  const int t = f[20];
  // Luma amplitude grows by half in integer division, so 128 becomes 192 and 75 becomes 112.
  // Chroma is silenced only by a switch value of exactly 1.
  const std::int32_t ampY = 3 * f[4 * t] / 2, ampCr = f[13] == 1 ? 0 : f[4 * t + 1],
                     ampCb = f[13] == 1 ? 0 : f[4 * t + 2];
  // The cap also keeps the weights 20 - j positive: the twelfth octave still counts with 9.
  const int O = std::min(f[23], 12);
  for (int a = 0; a < H; ++a) {
    for (int i = 0; i < W; ++i) {
      // Noise keys advance by 3 * W per row and by 1 per column, so with W = 37 row 2 starts at
      // 222. The planes read the same key sequence at offsets 0, 100 and 200. Unsigned arithmetic
      // lets large products wrap modulo 2^32.
      const std::uint32_t b = 3u * W * a;
      for (int j = 0; j < O; ++j) {
        const std::uint32_t s = std::uint32_t(f[24 + j]) * 214013u;
        const std::size_t e = std::size_t(a) * W + i;
        base.cr[e] += qRef(noiseRef(s + (b + i) * 668265261u), ampCr, 16859, 20 - j);
        base.cb[e] += qRef(noiseRef(s + (b + 100 + i) * 668265261u), ampCb, 16859, 20 - j);
        base.y[e] += qRef(noiseRef(s + (b + 200 + i) * 668265261u), ampY, 32987, 20 - j);
      }
    }
  }
  return base;
}

// Values cover -range to range inclusive, and a given seed repeats the same plane. Since 2 * range
// + 1 is computed in int, range must not exceed 1073741823.
Plane randomPlane(int W, int H, std::uint32_t seed, int range = 20000) {
  std::mt19937 gen(seed);
  Plane p(std::size_t(W) * H);
  for (auto& v : p) v = int(gen() % (2 * range + 1)) - range;
  return p;
}

// Runs one kernel over planes of W x H: the inputs read-only, then the
// outputs written (initial content given), and returns the outputs.
std::vector<Plane> runPlanes(const psdk::xDevice& dev, const std::string& name, const std::vector<Plane>& inputs,
                             const std::vector<Plane>& outputs, const std::vector<std::uint8_t>& record, int W, int H,
                             std::pair<std::uint32_t, std::uint32_t> work) {
  // Arguments go in by position: inputs, outputs, then the record if the kernel takes one. The
  // images are held in keep and outs until the results have been read back.
  std::vector<Arg> args;
  std::vector<std::shared_ptr<psdk::xImage>> keep, outs;
  for (const Plane& p : inputs) {
    keep.push_back(mwt::image(dev, mwt::dims(W, H, 4), mwt::asBytes(p)));
    args.push_back(Arg::in(keep.back()));
  }
  for (const Plane& p : outputs) {
    outs.push_back(mwt::image(dev, mwt::dims(W, H, 4), mwt::asBytes(p)));
    args.push_back(Arg::out(outs.back()));
  }
  // The plane copy and the seam blends take no record.
  if (name != "process_copyGrainPlane" && !name.starts_with("process_blendGrainSeam")) {
    args.push_back(Arg::bytes(record));
  }
  // A failed run is recorded but does not end the helper, because gtest's fatal assertions cannot
  // be used in a function that returns a value.
  EXPECT_TRUE(mwt::run(dev, name, args, work));
  std::vector<Plane> got;
  for (const auto& o : outs) got.push_back(mwt::asValues<std::int32_t>(mwt::bytesOf(*o)));
  return got;
}

// The kernel adds to what its outputs already hold, so the base planes are passed as outputs and
// no input is given.
TEST(AddFineGrain, AddsTheOctavesToThePlanesOnEveryWorkerCount) {
  const int W = 37, H = 21;
  const Field base{randomPlane(W, H, 1), randomPlane(W, H, 2), randomPlane(W, H, 3)};
  struct Case {
    const char* what;
    std::vector<std::int32_t> record;
  };
  // The last case stays just inside int32: luma amplitude 600 becomes 900, (16384 * 900) >> 8 is
  // 57600, and 57600 * 32987 = 1900051200 is below 2147483647.
  const Case cases[] = {
      {"one octave", fineRecord(128, 128, 128, 1)},
      {"eleven octaves", fineRecord(100, 60, 60, 11)},
      {"twenty count as twelve", fineRecord(100, 60, 60, 20)},
      {"chroma off", fineRecord(128, 128, 128, 6, 1)},
      {"group 2", fineRecord(90, 30, 40, 3, 0, 2)},
      {"no octaves", fineRecord(128, 128, 128, 0)},
      {"no amplitudes", fineRecord(0, 0, 0, 6)},
      {"largest amplitudes within 32 bits", fineRecord(600, 1000, 1000, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Field want = fineRef(c.record, W, H, base);
    mwt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& dev) {
      SCOPED_TRACE(label);
      const auto got =
          runPlanes(dev, "process_addFineGrain", {}, {base.y, base.cr, base.cb}, mwt::asBytes(c.record), W, H, {H, W});
      EXPECT_EQ(got[0], want.y);
      EXPECT_EQ(got[1], want.cr);
      EXPECT_EQ(got[2], want.cb);
    });
  }
  // These lines test the reference itself: twenty octaves must equal twelve, and switching chroma
  // off must leave cr alone while luma still changes. Otherwise the matching cases above would
  // prove little.
  const auto twelve = fineRef(fineRecord(100, 60, 60, 12), W, H, base);
  EXPECT_EQ(fineRef(fineRecord(100, 60, 60, 20), W, H, base).y, twelve.y);
  const auto off = fineRef(fineRecord(128, 128, 128, 6, 1), W, H, base);
  EXPECT_EQ(off.cr, base.cr);
  EXPECT_NE(off.y, base.y);
  // A record of another length, or an octave group outside 0..2, adds nothing.
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // The full record has 160 bytes; dropping one makes the length wrong while the remaining content
  // stays valid.
  auto shortRecord = mwt::asBytes(fineRecord(128, 128, 128, 4));
  shortRecord.pop_back();
  EXPECT_EQ(runPlanes(*dev, "process_addFineGrain", {}, {base.y, base.cr, base.cb}, shortRecord, W, H, {H, W})[0],
            base.y);
  EXPECT_EQ(runPlanes(*dev, "process_addFineGrain", {}, {base.y, base.cr, base.cb},
                      mwt::asBytes(fineRecord(128, 128, 128, 4, 0, 7)), W, H, {H, W})[0],
            base.y);
}

// A 3 x 3 mean with weights 4, 2 and 1 over 16, mixed with the centre sample in the proportion s
// to 256 - s. The sum is plain int, so 16 times the largest sample must fit; wider samples need
// smoothWrapRef.
Plane smoothRef(const Plane& p, int W, int H, int s) {
  Plane out(p.size());
  // Adding the size before taking the remainder keeps index -1 valid: with H = 17, row -1 becomes
  // 16 and row 17 becomes 0. One step past an edge is as far as the window reaches.
  auto at = [&](int r, int c) { return p[std::size_t((r + H) % H) * W + (c + W) % W]; };
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const std::int32_t m = at(i, j);
      const std::int32_t sum = 4 * m + 2 * (at(i - 1, j) + at(i + 1, j) + at(i, j - 1) + at(i, j + 1)) +
                               at(i - 1, j - 1) + at(i - 1, j + 1) + at(i + 1, j - 1) + at(i + 1, j + 1);
      out[std::size_t(i) * W + j] =
          std::int32_t(((float(sum) * 0.0625f) * float(s) + float(m) * (256.0f - float(s))) * 0.00390625f);
    }
  }
  return out;
}

// The smoothing with wrapping integer sums and saturated stores, for samples
// and strengths whose sums overflow and whose results leave the int32 range.
Plane smoothWrapRef(const Plane& p, int W, int H, int s) {
  Plane out(p.size());
  // Samples are read as unsigned because signed overflow is undefined. If all nine samples are
  // 1000000000, the weighted sum 16000000000 wraps and reads back as -1179869184.
  auto at = [&](int r, int c) { return std::uint32_t(p[std::size_t((r + H) % H) * W + (c + W) % W]); };
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const std::uint32_t sum = 4u * at(i, j) + 2u * (at(i - 1, j) + at(i + 1, j) + at(i, j - 1) + at(i, j + 1)) +
                                at(i - 1, j - 1) + at(i - 1, j + 1) + at(i + 1, j - 1) + at(i + 1, j + 1);
      const float v =
          ((float(std::int32_t(sum)) * 0.0625f) * float(s) + float(std::int32_t(at(i, j))) * (256.0f - float(s))) *
          0.00390625f;
      // The limits are tested before the cast, since converting an out-of-range float to int32 is
      // undefined. With s = 4096, a centre of 300000000 and zero neighbours, v is about
      // -3300000000 and INT32_MIN is stored.
      out[std::size_t(i) * W + j] = v <= -2147483648.0f ? INT32_MIN : v >= 2147483648.0f ? INT32_MAX : std::int32_t(v);
    }
  }
  return out;
}

// Strengths below 0 or above 256 extrapolate away from the mean or the centre instead of mixing
// them, which is how results leave the int32 range even where the sum does not wrap.
TEST(SmoothGrain, WideSamplesOnEveryPath) {
  struct Case {
    int W, H, s, range;
  };
  const Case cases[] = {{4, 3, 100, 20000},       {5, 2, 256, 20000},       {6, 4, 37, 1000000},
                        {7, 5, 1000, 100000000},  {9, 3, -500, 1000000000}, {13, 6, 256, 1000000000},
                        {16, 2, 4096, 300000000}, {33, 7, 200, 1000000000}, {64, 5, 0, 1000000000}};
  for (const Case& c : cases) {
    const Plane y = randomPlane(c.W, c.H, 40 + c.W, c.range), cr = randomPlane(c.W, c.H, 41, c.range),
                cb = randomPlane(c.W, c.H, 42, c.range);
    mwt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& dev) {
      SCOPED_TRACE(label + " " + std::to_string(c.W) + "x" + std::to_string(c.H) + " s " + std::to_string(c.s));
      const auto got =
          runPlanes(dev, "process_mwSmoothGrain", {y, cr, cb}, {Plane(y.size()), Plane(y.size()), Plane(y.size())},
                    mwt::int32Record({c.s, 0}), c.W, c.H, {std::uint32_t(c.H), std::uint32_t(c.W)});
      EXPECT_EQ(got[0], smoothWrapRef(y, c.W, c.H, c.s));
      EXPECT_EQ(got[1], smoothWrapRef(cr, c.W, c.H, c.s));
      EXPECT_EQ(got[2], smoothWrapRef(cb, c.W, c.H, c.s));
    });
  }
}

TEST(SmoothGrain, WrapsAroundThePlaneAsATorus) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 6);
  // In a plane one sample wide or high, several window positions fall on the same sample; at 1 x 1
  // all nine do.
  for (auto [W, H] : {std::pair{31, 17}, {1, 1}, {2, 3}, {1, 9}}) {
    const Plane y = randomPlane(W, H, 4), cr = randomPlane(W, H, 5), cb = randomPlane(W, H, 6);
    for (int s : {0, 100, 256}) {
      SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H) + " s " + std::to_string(s));
      const auto got =
          runPlanes(*dev, "process_mwSmoothGrain", {y, cr, cb}, {Plane(y.size()), Plane(y.size()), Plane(y.size())},
                    mwt::int32Record({s, 0}), W, H, {H, W});
      EXPECT_EQ(got[0], smoothRef(y, W, H, s));
      EXPECT_EQ(got[2], smoothRef(cb, W, H, s));
      // Strength 0 must return the input exactly. Samples up to 20000 convert to float without
      // loss, and scaling by 256 and back is exact too.
      if (s == 0) {
        EXPECT_EQ(got[1], cr);
      }
    }
  }
  // The corner sample averages with the far rows and columns.
  const int W = 5, H = 4;
  Plane p(W * H, 0);
  p[(H - 1) * W + (W - 1)] = 1600;  // diagonal neighbour of (0, 0): weight 1
  p[0 * W + 1] = 3200;              // right neighbour: weight 2
  const auto got =
      runPlanes(*dev, "process_mwSmoothGrain", {p, p, p}, {Plane(p.size()), Plane(p.size()), Plane(p.size())},
                mwt::int32Record({256, 0}), W, H, {H, W});
  // (1600 + 6400) / 16 = 500; without wrapping, the far corner would add nothing and the result
  // would be 400.
  EXPECT_EQ(got[0][0], (1600 + 2 * 3200) / 16);
  // Without an 8-byte record the planes are copied.
  EXPECT_EQ(runPlanes(*dev, "process_mwSmoothGrain", {p, p, p}, {Plane(p.size()), Plane(p.size()), Plane(p.size())},
                      mwt::int32Record({256}), W, H, {H, W})[0],
            p);
}

TEST(ScaleGrain, EqualResolutionsCopyAndLargerOnesEnlargeTheTopLeft) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 6);
  const int W = 40, H = 23;
  const Plane y = randomPlane(W, H, 7), cr = randomPlane(W, H, 8), cb = randomPlane(W, H, 9);
  const std::vector<Plane> zero(3, Plane(y.size()));
  struct Case {
    std::int32_t S, T;
  };
  for (const Case c : {Case{1800, 1800}, Case{1800, 3600}, Case{1800, 2500}, Case{1800, 5400}}) {
    SCOPED_TRACE(c.T);
    const auto got =
        runPlanes(*dev, "process_scaleGrain", {y, cr, cb}, zero, mwt::int32Record({c.S, c.T, 0, 0}), W, H, {H, W});
    for (int i = 0; i < H; ++i) {
      for (int j = 0; j < W; ++j) {
        // The source position is the destination position times S / T, rounded down, with no
        // offset, so enlarging keeps the top left corner in place. For 1800 to 3600, row 5 reads
        // source row 2.
        const int si = std::min<int>(std::floor(double(i) * c.S / c.T), H - 1),
                  sj = std::min<int>(std::floor(double(j) * c.S / c.T), W - 1);
        for (int k = 0; k < 3; ++k) {
          const Plane& src = k == 0 ? y : k == 1 ? cr : cb;
          // A difference of 1 is tolerated here; the next test demands identical bytes between the
          // paths.
          ASSERT_LE(std::abs(got[k][i * W + j] - src[si * W + sj]), 1) << i << " " << j;
        }
      }
    }
  }
  // No positive ratio: the field is copied.
  EXPECT_EQ(runPlanes(*dev, "process_scaleGrain", {y, cr, cb}, zero, mwt::int32Record({1800}), W, H, {H, W})[1], cr);
}

// Every vector path and worker count gives the bytes of the one-lane path,
// for enlargements, reductions and planes narrower than a vector.
TEST(ScaleGrain, EveryPathMakesTheSameField) {
  struct Case {
    int W, H;
    std::int32_t S, T;
    int range;
  };
  // By the position rule of the previous test, 1800 to 900 sends column 8 of 9 to source column
  // 16, past the end of the plane, so the reductions exercise the edge handling.
  const Case cases[] = {{40, 23, 1800, 2500, 20000}, {37, 9, 1800, 3600, 1000000000},  {5, 3, 1800, 1799, 20000},
                        {9, 4, 1800, 900, 1000000},  {64, 7, 1800, 5400, 20000},       {4, 1, 7, 3, 100000},
                        {3, 5, 1800, 2500, 20000},   {33, 17, 1800, 1801, 1000000000}, {16, 16, 1, 1000, 20000}};
  for (const Case& c : cases) {
    const Plane y = randomPlane(c.W, c.H, 50 + c.W, c.range), cr = randomPlane(c.W, c.H, 51, c.range),
                cb = randomPlane(c.W, c.H, 52, c.range);
    const std::vector<Plane> zero(3, Plane(y.size()));
    std::vector<Plane> want;
    mwt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& dev) {
      SCOPED_TRACE(label + " " + std::to_string(c.W) + "x" + std::to_string(c.H) + " " + std::to_string(c.S) + "/" +
                   std::to_string(c.T));
      const auto got = runPlanes(dev, "process_scaleGrain", {y, cr, cb}, zero, mwt::int32Record({c.S, c.T, 0, 0}), c.W,
                                 c.H, {std::uint32_t(c.H), std::uint32_t(c.W)});
      if (want.empty())
        want = got;  // the scalar path on one worker comes first
      else
        EXPECT_EQ(got, want);
    });
  }
}

// The expected values fit a mean of the two first and two last samples, with the outer samples
// becoming (v + 3 * mean) / 4 and the inner ones (v + mean) / 2. For 8, 0, 5, 0, 8 that gives 5,
// 2, 5, 2, 5, and the middle sample is untouched.
TEST(GrainPlanes, SeamBlendsAndCopy) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // Column 0 of a 2 x 5 plane: 8, 0, 5, 0, 8 -> mean of 8, 0, 0, 8 is 4.
  const Plane p = {8, 1, 0, 1, 5, 1, 0, 1, 8, 1};
  const auto rows = runPlanes(*dev, "process_blendGrainSeamRows", {}, {p}, {}, 2, 5, {1, 1})[0];
  EXPECT_EQ(rows, (Plane{5, 1, 2, 1, 5, 1, 2, 1, 5, 1}));
  const Plane q = {8, 0, 7, 0, 8, -8, 0, 0, 0, -8};
  // For the seam kernels the first work size counts the lines to blend, here two rows. The second
  // row has mean -4 and checks the signs: -8 becomes -5 and 0 becomes -2.
  const auto cols = runPlanes(*dev, "process_blendGrainSeamColumns", {}, {q}, {}, 5, 2, {2, 1})[0];
  EXPECT_EQ(cols, (Plane{5, 2, 7, 2, 5, -5, -2, 0, -2, -5}));
  // Lines shorter than four samples stay.
  EXPECT_EQ(runPlanes(*dev, "process_blendGrainSeamColumns", {}, {Plane{9, 0, 9}}, {}, 3, 1, {1, 1})[0],
            (Plane{9, 0, 9}));
  const Plane r = randomPlane(9, 4, 10);
  EXPECT_EQ(runPlanes(*dev, "process_copyGrainPlane", {r}, {Plane(r.size())}, {}, 9, 4, {4, 9})[0], r);
}

TEST(GrainField, CpuAndMetalAgree) {
  const int W = 33, H = 19;
  const Plane y = randomPlane(W, H, 11), cr = randomPlane(W, H, 12), cb = randomPlane(W, H, 13);
  auto planes = [&](const psdk::xDevice& d, const std::vector<const Plane*>& ps) {
    std::vector<std::shared_ptr<psdk::xImage>> out;
    for (const Plane* p : ps) out.push_back(mwt::image(d, mwt::dims(W, H, 4), mwt::asBytes(*p)));
    return out;
  };
  const Plane zero(y.size());
  metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
    // The kernels form a chain that alternates between two sets of planes: grain is added in t,
    // smoothed into f and scaled back into t. The order of the queue calls therefore matters, and
    // a difference in an early kernel can show in the later results.
    auto t = planes(d, {&y, &cr, &cb});
    auto f = planes(d, {&zero, &zero, &zero});
    mwt::queue(k, "process_addFineGrain",
               {Arg::out(t[0]), Arg::out(t[1]), Arg::out(t[2]), Arg::bytes(mwt::asBytes(fineRecord(90, 50, 50, 5)))},
               {H, W});
    mwt::queue(k, "process_mwSmoothGrain",
               {Arg::in(t[0]), Arg::in(t[1]), Arg::in(t[2]), Arg::out(f[0]), Arg::out(f[1]), Arg::out(f[2]),
                Arg::bytes(mwt::int32Record({200, 0}))},
               {H, W});
    mwt::queue(k, "process_scaleGrain",
               {Arg::in(f[0]), Arg::in(f[1]), Arg::in(f[2]), Arg::out(t[0]), Arg::out(t[1]), Arg::out(t[2]),
                Arg::bytes(mwt::int32Record({1800, 2900, 0, 0}))},
               {H, W});
    mwt::queue(k, "process_blendGrainSeamRows", {Arg::out(t[0])}, {W, 1});
    mwt::queue(k, "process_blendGrainSeamColumns", {Arg::out(t[1])}, {H, 1});
    // Overwrites f[2], so it has to follow the scaling that reads it.
    mwt::queue(k, "process_copyGrainPlane", {Arg::in(t[2]), Arg::out(f[2])}, {H, W});
    t.insert(t.end(), f.begin(), f.end());
    return t;
  });
}

}  // namespace
