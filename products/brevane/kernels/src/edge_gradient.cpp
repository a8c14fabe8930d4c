// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// "process_bv_edgeDetector", "process_bv_gradientTempBuffer" and the gradient
// correction kernel.
#include "edge_gradient.h"

#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "families.h"
#include "kernels/simd.h"

namespace VT_PSDK_NS::bv::grad {
namespace {

// The direction search for one channel: the code whose two opposite pixels
// differ least from the centre (squared halved differences; an unavailable
// pixel costs 2^27 - 1), the lower code on equal costs.
// RowsInside: rows y - 2 .. y + 2 are known to exist (no row checks either).
template <bool Unchecked, int Channel, bool RowsInside = false>
inline int searchDirection(const pixelYCC* const (&rows)[5], int edge, int x, int y, int centre, int width,
                           int height) noexcept {
  // Strengths 0 and 1 get code 0, no direction, without any search. The codes 1 to 8 come only
  // from the loop below.
  if (edge < 2) return 0;
  constexpr std::int64_t kUnavailable = 134217727;  // 2^27 - 1
  auto cost = [&](int dx, int dy) -> std::int64_t {
    const int px = x + dx, py = y + dy;
    if (!Unchecked && (px < 0 || px >= width)) return kUnavailable;
    // Tested before the row is dereferenced, so null entries in rows are allowed unless RowsInside
    // is set. Unchecked drops the column test alone.
    if (!RowsInside && (py < 0 || py >= height || rows[dy + 2] == nullptr)) return kUnavailable;
    const pixelYCC* row = rows[dy + 2];
    // A difference of 300 costs 150 * 150 = 22500. The square is taken in 64 bits because luma
    // differences can reach 131070, whose halved square exceeds 32 signed bits.
    const std::int64_t h = subw(centre, channelValue(row[px], Channel)) >> 1;
    return h * h;
  };
  // Only a sum below this start value can set a code. If all eight pairs cost at least that much,
  // the result stays 0; a pair with both pixels unavailable costs 268435454 and can still win.
  std::int64_t best = 2147483647;  // 2^31 - 1
  int result = 0;
  for (int k = 1; k <= 8; ++k) {
    const std::int64_t c = cost(kDirectionDx[k], kDirectionDy[k]) + cost(-kDirectionDx[k], -kDirectionDy[k]);
    if (c < best) {
      best = c;
      result = k;
    }
  }
  return result;
}

// Strength of the largest luma difference against the threshold t:
// floor(d x 16384 / (256 t + 1)), limited to 64. The quotient grows with d,
// so the largest difference gives the largest strength. A negative
// threshold counts as 0.
inline std::uint8_t strengthOf(std::int32_t maxDiff, std::int32_t t) noexcept {
  // The added 1 keeps the divisor above zero for t = 0, where any difference from 1 up gives 64.
  // For t = 16 the divisor is 4097: a difference of 10 gives 39, 16 gives 63 and 17 reaches the
  // limit of 64.
  const std::int64_t divisor = std::int64_t{std::max(t, 0)} * 256 + 1;
  const std::int64_t d = std::int64_t{maxDiff} * 16384 / divisor;
  return static_cast<std::uint8_t>(std::min<std::int64_t>(d, 64));
}

// The largest |Yc - Yn| over the 5 x 5 window of column x (columns outside
// [0, width) skipped; the centre contributes 0).
inline std::int32_t maxDiffAt(const pixelYCC* const (&rows)[5], std::int32_t x, std::int32_t width) noexcept {
  // All five row pointers must be valid here, since they are read without a test; edgeDetector
  // ensures this by clamping row numbers.
  const std::int32_t c = signedLuma(rows[2][x]);
  const std::int32_t lo = std::max(x - 2, 0), hi = std::min(x + 2, width - 1);
  std::int32_t m = 0;
  for (const pixelYCC* row : rows) {
    for (std::int32_t i = lo; i <= hi; ++i) m = std::max(m, std::abs(c - signedLuma(row[i])));
  }
  return m;
}

// Signed luma of the four pixels p[0..3].
inline __m128i luma4(const pixelYCC* p) noexcept {
  const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
  // Keeps the low 32 bits of each pixel, luma in the lower half and the alpha word in the upper,
  // and drops the chroma. The luma sign thus already sits in bit 31 for the shift below.
  const __m128i v = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i mag = _mm_and_si128(v, _mm_set1_epi32(0xffff));
  const __m128i sign = _mm_srai_epi32(v, 31);
  return _mm_sub_epi32(_mm_xor_si128(mag, sign), sign);
}

// maxDiffAt for the columns x .. x + 3, all at least 2 inside the image.
inline void maxDiff4(const pixelYCC* const (&rows)[5], std::int32_t x, std::int32_t* out) noexcept {
  // Two loads per row cover all five column offsets: l0 starts at x - 2, l1 at x + 2, and the byte
  // shifts by 4, 8 and 12 produce x - 1, x and x + 1. Columns x - 2 to x + 5 are read.
  const __m128i c = luma4(rows[2] + x);
  __m128i m = _mm_setzero_si128();
  for (const pixelYCC* row : rows) {
    const __m128i l0 = luma4(row + x - 2);
    const __m128i l1 = luma4(row + x + 2);
    m = _mm_max_epi32(m, _mm_abs_epi32(_mm_sub_epi32(c, l0)));
    m = _mm_max_epi32(m, _mm_abs_epi32(_mm_sub_epi32(c, _mm_alignr_epi8(l1, l0, 4))));
    m = _mm_max_epi32(m, _mm_abs_epi32(_mm_sub_epi32(c, _mm_alignr_epi8(l1, l0, 8))));
    m = _mm_max_epi32(m, _mm_abs_epi32(_mm_sub_epi32(c, _mm_alignr_epi8(l1, l0, 12))));
    m = _mm_max_epi32(m, _mm_abs_epi32(_mm_sub_epi32(c, l1)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), m);
}

// Each pixel's largest luma difference in its window is measured against the threshold for the
// level and its own luma. The strength fills all four bytes; gradientTempBuffer reads the first.
void edgeDetector(Range r, ImageIn src, ImageOut edges, BufferIn table, const EdgeDetectorParams& p) {
  const pixelYCC* centre = src.row<pixelYCC>(r.row);
  Px4x8* out = edges.row<Px4x8>(r.row);
  if (centre == nullptr || out == nullptr) return;
  // Rows outside the image take the nearest existing row.
  const std::int32_t last = src.dims.rows - 1;
  const pixelYCC* rows[5];
  // Row 0 gets rows 0, 0, 0, 1 and 2. Repeated rows cannot alter a maximum, so the clamping has
  // the effect of a window cut off at the border.
  for (int k = 0; k < 5; ++k) rows[k] = src.row<pixelYCC>(std::clamp(r.row + k - 2, 0, last));
  // The window is bounded by the source width and not by n, so neighbours to the right of the
  // processed columns still count.
  const std::int32_t width = src.dims.width;
  const std::int32_t n = commonWidth(r.end, src, edges);
  const unsigned char* thresholds = thresholdRow(table, p.level);
  auto put = [&](std::int32_t x, std::int32_t maxDiff) {
    // Without a threshold row t is 0, and any non-zero difference gets the full strength of 64.
    const std::int32_t t = entryOfRow(thresholds, signedLuma(centre[x])).y;
    const std::uint8_t m = strengthOf(maxDiff, t);
    out[x] = Px4x8{{m, m, m, m}};
  };
  std::int32_t x = 0;
  if (kernels::simdLevel() != kernels::SimdLevel::scalar) {
    // The vector step reads from x - 2, so the first two columns take the scalar path.
    for (; x < std::min(n, 2); ++x) put(x, maxDiffAt(rows, x, width));
    std::int32_t diffs[4];
    // x + 3 < width - 2 is the same as x + 5 < width, the last column maxDiff4 loads, while the
    // bound n limits the writes. At width 10 one step handles columns 2 to 5 and the loop after it
    // takes 6 to 9.
    for (; x + 3 < std::min(n, width - 2); x += 4) {
      maxDiff4(rows, x, diffs);
      for (int i = 0; i < 4; ++i) put(x + i, diffs[i]);
    }
  }
  for (; x < n; ++x) put(x, maxDiffAt(rows, x, width));
}

void gradientTempBuffer(Range r, ImageIn src, ImageIn edges, ImageOut dirs, const std::vector<std::uint8_t>&) {
  const Px4x8* strength = edges.row<Px4x8>(r.row);
  Px4x8* out = dirs.row<Px4x8>(r.row);
  const pixelYCC* rowsOf[5];
  // The 64-bit sum cannot overflow for extreme row numbers. Unlike edgeDetector, rows outside the
  // image are not replaced by the nearest one: searchDirection counts them as unavailable.
  for (int k = 0; k < 5; ++k) rowsOf[k] = src.row<pixelYCC>(std::int64_t{r.row} + k - 2);
  if (strength == nullptr || out == nullptr || rowsOf[2] == nullptr) return;
  // Neighbours count only inside both the edge map and the working image.
  const std::int32_t width = std::min(edges.dims.width, src.dims.width);
  const std::int32_t height = std::min(edges.dims.rows, src.dims.rows);
  const std::int32_t n = commonWidth(r.end, src, edges, dirs);
  auto put = [&](std::int32_t x, int g) {
    const auto b = static_cast<std::uint8_t>(g);
    out[x] = Px4x8{{b, b, b, 0}};
  };
  // Columns from 2 up to this bound have two neighbours on either side and need no column test. It
  // can be negative for very narrow images, and the middle loops then do nothing.
  const std::int32_t inner = std::min(n, width - 2);
  std::int32_t x = 0;
  for (; x < std::min(n, 2); ++x) {
    put(x, searchDirection<false, 0>(rowsOf, strength[x].s[0], x, r.row, signedLuma(rowsOf[2][x]), width, height));
  }
  // Settles the existence of all five rows once, so the loop over the inner columns can drop the
  // test for each neighbour.
  const bool rowsInside = r.row >= 2 && r.row + 2 < height && rowsOf[0] && rowsOf[1] && rowsOf[3] && rowsOf[4];
  if (rowsInside) {
    for (; x < inner; ++x) {
      put(x,
          searchDirection<true, 0, true>(rowsOf, strength[x].s[0], x, r.row, signedLuma(rowsOf[2][x]), width, height));
    }
  }
  // Does the inner columns of rows near the top or bottom, where the row test is still needed.
  // After the loop above x is already at inner and nothing is left.
  for (; x < inner; ++x) {
    put(x, searchDirection<true, 0>(rowsOf, strength[x].s[0], x, r.row, signedLuma(rowsOf[2][x]), width, height));
  }
  for (; x < n; ++x) {
    put(x, searchDirection<false, 0>(rowsOf, strength[x].s[0], x, r.row, signedLuma(rowsOf[2][x]), width, height));
  }
}

// Input and output must be different images: the votes for later columns and rows read uncorrected
// neighbours, which writing in place would have replaced.
void gradientCorrection(Range r, ImageIn in, ImageOut out, const GradientCorrectionParams& p) {
  const Px4x8* centre = in.row<Px4x8>(r.row);
  Px4x8* dst = out.row<Px4x8>(r.row);
  if (centre == nullptr || dst == nullptr) return;
  const std::int32_t n = commonWidth(r.end, in, out);
  const Px4x8* rows[5];
  bool whole = true;
  for (int k = 0; k < 5; ++k) {
    rows[k] = in.row<Px4x8>(std::int64_t{r.row} + k - 2);
    whole = whole && rows[k] != nullptr;
  }
  // Copying first means that the early return and the skipped border columns leave valid output
  // behind.
  std::copy(centre, centre + n, dst);
  // The two top and bottom rows, the two outer columns on each side, and
  // images narrower than 5 pixels stay as they are.
  if (r.row < 2 || r.row >= out.dims.rows - 2 || n < 5 || !whole) return;
  auto* rowsArg = &rows;
  for (std::int32_t x = 2; x < n - 2; ++x) {
    const auto c0 = static_cast<std::uint8_t>(_gradientCorrector(0, rowsArg, x, p.level));
    // Without allChannels the inner pixels get zeros in bytes 1 and 2, while border pixels keep
    // the bytes copied above.
    if (p.allChannels != 0) {
      const auto c1 = static_cast<std::uint8_t>(_gradientCorrector(1, rowsArg, x, p.level));
      const auto c2 = static_cast<std::uint8_t>(_gradientCorrector(2, rowsArg, x, p.level));
      dst[x] = Px4x8{{c0, c1, c2, 0}};
    } else {
      dst[x] = Px4x8{{c0, 0, 0, 0}};
    }
  }
}

constexpr std::array<KernelRegistration, 3> kFamily = {
    registration<&edgeDetector>(kEdgeGradientRange.first),
    registration<&gradientTempBuffer>(kEdgeGradientRange.first + 1),
    registration<&gradientCorrection>(kEdgeGradientRange.first + 2),
};

}  // namespace

// Turns the run-time channel into a template argument; values other than 0 to 2 act as 3.
// RowsInside stays false, so rows are tested even when Unchecked is true.
template <bool Unchecked>
int _gradientCalculator(int channel, const pixelYCC* (*rows)[5], int edge, int x, int y, int centre, int width,
                        int height) {
  switch (channel) {
    case 0:
      return searchDirection<Unchecked, 0>(*rows, edge, x, y, centre, width, height);
    case 1:
      return searchDirection<Unchecked, 1>(*rows, edge, x, y, centre, width, height);
    case 2:
      return searchDirection<Unchecked, 2>(*rows, edge, x, y, centre, width, height);
    default:
      return searchDirection<Unchecked, 3>(*rows, edge, x, y, centre, width, height);
  }
}

// The template body lives in this source file, so callers elsewhere can link only against these
// two instantiations.
template int _gradientCalculator<true>(int, const pixelYCC* (*)[5], int, int, int, int, int, int);
template int _gradientCalculator<false>(int, const pixelYCC* (*)[5], int, int, int, int, int, int);

// A weighted vote over the 5 x 5 window: the inner 3 x 3 counts double, centre included, and the
// outer ring single. Channel 0 below level 2 leaves the ring out. A pixel without a direction
// never gains one.
int _gradientCorrector(int channel, const Px4x8* (*rows)[5], int x, int level) {
  const int byte = channel & 3;
  const int centre = (*rows)[2][x].s[byte];
  if (centre == 0) return 0;
  // One counter for each possible byte value, so unexpected codes stay in bounds; only 1 to 8 can
  // win the vote.
  int counts[256] = {};
  const bool ring = !(channel == 0 && level < 2);
  for (int dy = -2; dy <= 2; ++dy) {
    const Px4x8* row = (*rows)[dy + 2];
    for (int dx = -2; dx <= 2; ++dx) {
      const bool inner = dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
      if (inner)
        counts[row[x + dx].s[byte]] += 2;
      else if (ring)
        counts[row[x + dx].s[byte]] += 1;
    }
  }
  int best = std::max(counts[1], 0);
  int code = counts[1] > 0 ? 1 : 0;
  // The strict comparison leaves ties with the lower code. Code 0 is not a candidate, so
  // neighbours without a direction cannot erase one.
  for (int k = 2; k <= 8; ++k) {
    if (counts[k] > best) {
      best = counts[k];
      code = k;
    }
  }
  // The centre changes only if outvoted. With centre 3 and one more inner 3 it holds 4 votes:
  // three inner 5s have 6 and replace it, two have 4 and do not.
  return best > counts[centre] ? code : centre;
}

}  // namespace VT_PSDK_NS::bv::grad

namespace VT_PSDK_NS {
std::span<const KernelRegistration> edgeGradientKernels() { return bv::grad::kFamily; }
}  // namespace VT_PSDK_NS
