// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Model-mask resamplers: class maps into four-float intermediates (linear and
// area schemes, three mappings) and intermediates into 8-bit masks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel_test_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
using kt::Arg;
using Px = std::array<float, 4>;

// Each entry of sets is a bit mask over class codes for one output lane: bit c set means that code
// c puts 65535 in that lane. The name is spliced into the kernel name by stage1Name, so it has to
// follow the kernel's spelling.
struct Mapping {
  const char* name;
  std::uint32_t sets[4];
};
// Basic's third set, 330 = 256 + 64 + 8 + 2, holds codes 1, 3, 6 and 8; its fourth set is empty,
// so that lane stays 0. Tests pick mappings by index, so the order here matters.
const Mapping kMappings[] = {{"Basic", {8, 4, 330, 0}}, {"Full", {524, 326, 282, 350}}, {"Human", {1, 4, 2, 1}}};

// The range check has to come before the shift, since shifting a 32-bit value by 32 or more is
// undefined.
float channelRef(std::uint32_t set, std::uint8_t code) { return code < 32 && (set >> code) & 1u ? 65535.0f : 0.0f; }

// Resampling of N samples onto M by the linear or area scheme.
template <typename Sample>
Px resampleRef(bool area, std::int32_t k, std::int32_t n, std::int32_t m, Sample sample) {
  const float s = static_cast<float>(n) / static_cast<float>(m);
  Px out{};
  if (!area) {
    const float x = static_cast<float>(k) * s;
    // Both indices are clamped, so beyond the last sample p and q coincide and the blend gives
    // that sample back. With n = 2, m = 4, k = 3: x = 1.5, p = q = 1.
    const std::int32_t p = std::min(static_cast<std::int32_t>(x), n - 1), q = std::min(p + 1, n - 1);
    const float f = x - static_cast<float>(p);
    const Px a = sample(p), b = sample(q);
    for (int l = 0; l < 4; ++l) out[l] = a[l] * (1.0f - f) + b[l] * f;
    return out;
  }
  const float a = static_cast<float>(k) * s, b = static_cast<float>(k + 1) * s;
  std::int32_t d = static_cast<std::int32_t>(a);
  // The window starts at d - 1, so d is held at 1 or more to keep the index from going negative.
  // It spans at most three samples, even where the interval from a to b is longer: for 9 samples
  // onto 3, k = 2 covers 6 to 9, yet only samples 6 and 7 count.
  if (d < 1) d = 1;
  for (int l = 0; l < 4; ++l) {
    float sum = 0, weights = 0;
    bool first = true;
    for (std::int32_t i = d - 1; i <= std::min(d + 1, n - 1); ++i) {
      const float w = std::min(b, static_cast<float>(i + 1)) - std::max(static_cast<float>(i), a);
      // Window samples that do not overlap the interval give a zero or negative width and must
      // stay out of both sums.
      if (w <= 0) continue;
      sum = first ? w * sample(i)[l] : sum + w * sample(i)[l];
      weights = first ? w : weights + w;
      first = false;
    }
    out[l] = sum / weights;
  }
  return out;
}

std::vector<Px> stage1Ref(const Mapping& map, bool area, const std::vector<std::uint8_t>& codes, std::int32_t n,
                          std::int32_t rows, std::int32_t m) {
  std::vector<Px> out;
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t j = 0; j < m; ++j) {
      out.push_back(resampleRef(area, j, n, m, [&](std::int32_t i) {
        // Codes become lane values before the blend, because they are labels: a mean of two codes
        // would name an unrelated class.
        const std::uint8_t c = codes[std::size_t(r) * n + i];
        return Px{channelRef(map.sets[0], c), channelRef(map.sets[1], c), channelRef(map.sets[2], c),
                  channelRef(map.sets[3], c)};
      }));
    }
  }
  return out;
}

// Only the area scheme adds a half before truncating. The final mask keeps the low eight bits of
// the shifted value; nothing saturates here.
std::uint8_t byteRef(float v, bool area) { return static_cast<std::uint8_t>((kt::truncRef(area ? v + 0.5f : v) >> 8) & 255); }

std::vector<std::uint8_t> stage2Ref(bool area, const std::vector<Px>& inter, std::int32_t width, std::int32_t n,
                                    std::int32_t m) {
  std::vector<std::uint8_t> out;
  for (std::int32_t i = 0; i < m; ++i) {
    for (std::int32_t j = 0; j < width; ++j) {
      const Px v = resampleRef(area, i, n, m, [&](std::int32_t r) { return inter[std::size_t(r) * width + j]; });
      for (int l = 0; l < 4; ++l) out.push_back(byteRef(v[l], area));
    }
  }
  return out;
}

std::string stage1Name(const Mapping& map, bool area) {
  return std::string(area ? "process_scaleDownModelMask" : "process_scaleBilinearModelMask") + map.name + "_stage1";
}

std::vector<Px> runStage1(const psdk::xDevice& device, const Mapping& map, bool area, const std::vector<std::uint8_t>& codes,
                          std::int32_t n, std::int32_t rows, std::int32_t m) {
  const auto classMap = kt::image(device, kt::dims(n, rows, 1), codes);
  const auto inter = kt::image(device, kt::dims(m, rows, 16));
  // EXPECT is used because ASSERT needs a function returning void; after a failed run the image is
  // still read back. The grid is given as rows, then columns.
  EXPECT_TRUE(kt::run(device, stage1Name(map, area),
                      {Arg::in(classMap), Arg::out(inter), Arg::bytes(std::vector<std::uint8_t>(16))},
                      {std::uint32_t(rows), std::uint32_t(m)}));
  return kt::asValues<Px>(kt::bytesOf(*inter));
}

TEST(ModelMaskKernels, WorkedExamplesOfTheMappings) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  const float F = 65535.0f;
  const std::vector<Px> full = runStage1(device, kMappings[1], false, {0, 1, 2, 3, 9}, 5, 1, 5);
  EXPECT_EQ(full, (std::vector<Px>{{0, 0, 0, 0}, {0, F, F, F}, {F, F, 0, F}, {F, 0, F, F}, {F, 0, 0, 0}}));
  const std::vector<Px> human = runStage1(device, kMappings[2], true, {0, 1, 2, 3}, 4, 1, 4);
  EXPECT_EQ(human, (std::vector<Px>{{F, 0, 0, F}, {0, 0, F, 0}, {0, F, 0, 0}, {0, 0, 0, 0}}));
  // Midway between a code 2 and a code 0 at scale 0.5.
  const std::vector<Px> mid = runStage1(device, kMappings[2], false, {2, 0}, 2, 1, 4);
  // Code 2 sets lane 1 alone and code 0 sets lanes 0 and 3, so the halfway blend has half of 65535
  // in those three lanes and 0 in lane 2.
  EXPECT_EQ(mid[1], (Px{32767.5f, 32767.5f, 0, 32767.5f}));
}

// Codes of 32 and above belong to no class set, whatever their low bits.
TEST(ModelMaskKernels, CodesFromThirtyTwoMapToZero) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  for (const bool area : {false, true}) {
    // 34 and 65 share their low five bits with codes 2 and 1, which Full does map, so a lookup
    // modulo 32 would light them. The plain 2 in the last column shows that the mapping is at work
    // in the same run.
    const std::vector<Px> got = runStage1(device, kMappings[1], area, {32 + 2, 64 + 1, 255, 2}, 4, 1, 4);
    EXPECT_EQ(got[0], (Px{0, 0, 0, 0}));
    EXPECT_EQ(got[1], (Px{0, 0, 0, 0}));
    EXPECT_EQ(got[2], (Px{0, 0, 0, 0}));
    EXPECT_EQ(got[3], (Px{65535, 65535, 0, 65535}));
  }
}

TEST(ModelMaskKernels, FirstPassesMatchReference) {
  struct Size {
    std::int32_t n, rows, m;
  };
  const Size sizes[] = {{384, 3, 97}, {384, 2, 130}, {31, 2, 77}, {9, 2, 3}, {10, 1, 10}, {1, 1, 5}};
  std::vector<std::uint8_t> codes = kt::randomBytes(384 * 3, 21);
  // The set bits of all mappings lie below code 12, so four codes in five are brought into 0..11
  // to hit them; every fifth keeps its full byte range and can reach 32 and above.
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = i % 5 == 0 ? codes[i] : codes[i] % 12;
  kt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
    for (const Mapping& map : kMappings) {
      for (const bool area : {false, true}) {
        for (const Size& s : sizes) {
          SCOPED_TRACE(label + " " + stage1Name(map, area) + " " + std::to_string(s.n) + " to " + std::to_string(s.m));
          const std::vector<std::uint8_t> rows(codes.begin(), codes.begin() + std::ptrdiff_t(s.n) * s.rows);
          // The floats are compared exactly, so reordering the reference's arithmetic, even in a
          // mathematically equal way, can break the match.
          EXPECT_EQ(runStage1(device, map, area, rows, s.n, s.rows, s.m), stage1Ref(map, area, rows, s.n, s.rows, s.m));
        }
      }
    }
  });
}

TEST(ModelMaskKernels, SecondPassWorkedExamples) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  struct Case {
    float value;
    std::uint8_t linear, area;
  };
  // 32767.5 separates the schemes: linear truncates to 32767, whose upper byte is 127, while area
  // adds a half first and reaches 32768, giving 128.
  const Case cases[] = {{32767.5f, 127, 128}, {65535.0f, 255, 255}, {0.0f, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto inter = kt::image(device, kt::dims(5, 6, 16), kt::asBytes(std::vector<float>(5 * 6 * 4, c.value)));
    for (const bool area : {false, true}) {
      const auto mask = kt::image(device, kt::dims(5, 3, 4));
      ASSERT_TRUE(kt::run(device, area ? "process_scaleDownModelMask_stage2" : "process_scaleBilinearModelMask_stage2",
                          {Arg::in(inter), Arg::out(mask)}, {3, 5}));
      EXPECT_EQ(kt::bytesOf(*mask), std::vector<std::uint8_t>(5 * 3 * 4, area ? c.area : c.linear));
    }
  }
}

// Second passes over edge values, shrinking and growing, into a view of a
// zero-filled mask: the view gets the reference bytes, the rest stays 0.
TEST(ModelMaskKernels, SecondPassesMatchReferenceInView) {
  struct Size {
    std::int32_t width, n, m;
  };
  const Size sizes[] = {{13, 20, 7}, {13, 9, 25}, {5, 12, 4}, {8, 1, 3}};
  kt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
    for (const bool area : {false, true}) {
      for (const Size& s : sizes) {
        SCOPED_TRACE(label + (area ? " area " : " linear ") + std::to_string(s.n) + " to " + std::to_string(s.m));
        std::vector<float> values = kt::edgeFloats(std::size_t(s.width) * s.n * 4, 3);
        // Small finite values are scaled up to the range of the intermediates; larger ones,
        // infinities and NaN go in as they are.
        for (float& v : values) v = std::isfinite(v) && std::fabs(v) < 2.0f ? v * 65535.0f : v;
        const auto inter = kt::image(device, kt::dims(s.width, s.n, 16), kt::asBytes(values));
        // The margins are 4 columns left and 2 right, 3 rows above and 2 below, so a write just
        // past a side of the view still lands in the mask, where the comparison sees it.
        const std::int32_t W = s.width + 6, R = s.m + 5, x0 = 4, y0 = 3;
        const auto mask = kt::image(device, kt::dims(W, R, 4));
        auto view = mask->dims();
        view.width = s.width;
        view.rows = s.m;
        view.xOffset = x0;
        view.yOffset = y0;
        ASSERT_TRUE(kt::run(device, area ? "process_scaleDownModelMask_stage2" : "process_scaleBilinearModelMask_stage2",
                            {Arg::in(inter), Arg::out(mask, view)}, {std::uint32_t(s.m), std::uint32_t(s.width)}));
        const auto ref = stage2Ref(area, kt::asValues<Px>(kt::asBytes(values)), s.width, s.n, s.m);
        std::vector<std::uint8_t> expected(std::size_t(W) * R * 4, 0);
        for (std::int32_t r = 0; r < s.m; ++r)
          std::memcpy(&expected[(std::size_t(r + y0) * W + x0) * 4], &ref[std::size_t(r) * s.width * 4], std::size_t(s.width) * 4);
        const auto got = kt::bytesOf(*mask);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(int(got[i]), int(expected[i])) << "byte " << i;
      }
    }
  });
}

}  // namespace
