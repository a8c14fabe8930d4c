// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The edge-directed smoothing's walk, eight pixels at a time: each side's
// five samples are gathered step by step, and a lane stops counting at its
// first sample out of the limit or outside the level (its later samples
// weigh 0). Cr and Cb share their gathers where all eight pixels give them
// one direction.
#include "smooth_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace VT_PSDK_NS::qf::smooth {
namespace {

// Sample offsets (column, row) of the five steps of each side of
// directions 1 to 8: (k x offset) / 2 for steps k = 1 .. 5 of the sides
// (-2, 0) | (2, 0), (-2, -1) | (2, 1), (-2, -2) | (2, 2), (-1, -2) | (1, 2),
// (0, -2) | (0, 2), (1, -2) | (-1, 2), (2, -2) | (-2, 2), (2, -1) | (-2, 1).
constexpr std::int32_t kSides[9][2][2] = {{{0, 0}, {0, 0}},   {{-2, 0}, {2, 0}},  {{-2, -1}, {2, 1}},
                                          {{-2, -2}, {2, 2}}, {{-1, -2}, {1, 2}}, {{0, -2}, {0, 2}},
                                          {{1, -2}, {-1, 2}}, {{2, -2}, {-2, 2}}, {{2, -1}, {-2, 1}}};

// Word, column and row offsets of the ten samples (side 0 steps 1..5,
// then side 1), lane d - 1 holding direction d's.
struct Offsets {
  __m256i step[10], dx[10], dy[10];
};

Offsets offsetsFor(std::int64_t rowWords) noexcept {
  alignas(32) std::int32_t o[3][10][8];
  for (int d = 1; d <= 8; ++d)
    for (int side = 0; side < 2; ++side)
      for (int k = 1; k <= 5; ++k) {
        const std::int32_t dx = (k * kSides[d][side][0]) / 2, dy = (k * kSides[d][side][1]) / 2;
        const int j = side * 5 + k - 1;
        o[0][j][d - 1] = static_cast<std::int32_t>(dy * rowWords + 4 * dx);
        o[1][j][d - 1] = dx;
        o[2][j][d - 1] = dy;
      }
  Offsets r;
  for (int j = 0; j < 10; ++j) {
    r.step[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(o[0][j]));
    r.dx[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(o[1][j]));
    r.dy[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(o[2][j]));
  }
  return r;
}

// Entry `band` (0..23) of a 24-entry table, per lane.
inline __m256i byBand(const std::int32_t* table, __m256i band) noexcept {
  const auto part = [&](int first) {
    return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + first)), band);
  };
  const __m256i low = _mm256_blendv_epi8(part(0), part(8), _mm256_cmpgt_epi32(band, _mm256_set1_epi32(7)));
  return _mm256_blendv_epi8(low, part(16), _mm256_cmpgt_epi32(band, _mm256_set1_epi32(15)));
}

// Channel c of 32-bit pixel words: luma words (y | a << 16) give the
// signed luma, chroma words (cr | cb << 16) Cr or Cb.
template <int Channel>
inline __m256i valueOf(__m256i words) noexcept {
  if constexpr (Channel == 0) {
    const __m256i y = _mm256_and_si256(words, _mm256_set1_epi32(0xffff));
    const __m256i negative = _mm256_srai_epi32(words, 31);  // the sign bit, a's bit 15
    return _mm256_sub_epi32(_mm256_xor_si256(y, negative), negative);
  } else if constexpr (Channel == 1) {
    return _mm256_srai_epi32(_mm256_slli_epi32(words, 16), 16);
  } else {
    return _mm256_srai_epi32(words, 16);
  }
}

// A direction byte's lanes: valid where 1..8, and the offset lane it picks.
struct Direction {
  __m256i valid, index;
};

inline Direction directionOf(__m256i directions, int channel) noexcept {
  const __m256i d = _mm256_and_si256(_mm256_srli_epi32(directions, 8 * channel), _mm256_set1_epi32(0xff));
  return {_mm256_and_si256(_mm256_cmpgt_epi32(d, _mm256_setzero_si256()), _mm256_cmpgt_epi32(_mm256_set1_epi32(9), d)),
          _mm256_sub_epi32(d, _mm256_set1_epi32(1))};
}

// One channel's walk of eight pixels: the centre, the limits, the lanes
// still counting on the current side, the weight and each side's sum of
// weighted differences from the centre.
struct Walk {
  __m256i centre, whole, twoThirds, half, alive, weight, sums[2];

  Walk(__m256i value, const BandLimits& limits, int channel, __m256i band) noexcept
      : centre(value),
        whole(byBand(limits.whole[channel], band)),
        twoThirds(byBand(limits.twoThirds[channel], band)),
        half(byBand(limits.half[channel], band)),
        alive(_mm256_setzero_si256()),
        weight(whole),
        sums{_mm256_setzero_si256(), _mm256_setzero_si256()} {}

  // Step k (0..4) of a side with the samples v.
  void step(int side, int k, __m256i v) noexcept {
    const __m256i limit = k < 2 ? whole : k == 2 ? twoThirds : half;
    const __m256i e = _mm256_sub_epi32(v, centre);
    const __m256i diff = _mm256_abs_epi32(e);
    alive = _mm256_and_si256(alive, _mm256_cmpgt_epi32(limit, diff));
    const __m256i w = _mm256_and_si256(alive, _mm256_sub_epi32(whole, diff));
    sums[side] = _mm256_add_epi32(sums[side], _mm256_mullo_epi32(e, w));
    weight = _mm256_add_epi32(weight, w);
  }

  // (centre x weight + sums) / weight truncated: the sum is an integer
  // below 2^53, so exact in double, and the quotient truncates as the
  // integer one does.
  __m256i mean() const noexcept {
    const auto half4 = [](__m256i v, int upper) {
      return _mm256_cvtepi32_pd(upper ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v));
    };
    __m128i q[2];
    for (int h = 0; h < 2; ++h) {
      const __m256d w = half4(weight, h);
      const __m256d sum =
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(half4(centre, h), w), half4(sums[0], h)), half4(sums[1], h));
      q[h] = _mm256_cvttpd_epi32(_mm256_div_pd(sum, w));
    }
    return _mm256_set_m128i(q[1], q[0]);
  }
};

// The 32-bit words at word offsets `at` from `words`, one load each.
inline __m256i gather(const std::uint16_t* words, __m256i at) noexcept {
  alignas(32) std::int32_t i[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(i), at);
  const auto word = [&](int l) {
    std::int32_t v;
    std::memcpy(&v, words + i[l], 4);
    return v;
  };
  return _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7));
}

// The lanes of a row's eight pixels from column x, and the bounds their
// samples must keep.
struct Lanes {
  __m256i base;         // word offset of each pixel
  __m256i columns;      // column of each pixel
  __m256i left, right;  // first and last column
  __m256i top, bottom;  // first and last row offset
};

// Walks of channels `Channels...` whose samples are the words at `words`
// along the direction `d`; Bounded: a side ends at its first sample
// outside the lanes' bounds (read at the centre instead).
template <bool Bounded, int... Channels, typename... Walks>
inline void walkAlong(const std::uint16_t* words, const Lanes& lanes, const Offsets& o, const Direction& d,
                      const __m256i (&valid)[sizeof...(Channels)], Walks&... walks) noexcept {
#pragma GCC unroll 2
  for (int side = 0; side < 2; ++side) {
    int n = 0;
    ((walks.alive = valid[n++]), ...);
#pragma GCC unroll 5
    for (int k = 0; k < 5; ++k) {
      const int j = side * 5 + k;
      __m256i at = _mm256_add_epi32(lanes.base, _mm256_permutevar8x32_epi32(o.step[j], d.index));
      if constexpr (Bounded) {
        const __m256i column = _mm256_add_epi32(lanes.columns, _mm256_permutevar8x32_epi32(o.dx[j], d.index));
        const __m256i row = _mm256_permutevar8x32_epi32(o.dy[j], d.index);
        const __m256i outside = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(lanes.left, column), _mm256_cmpgt_epi32(column, lanes.right)),
            _mm256_or_si256(_mm256_cmpgt_epi32(lanes.top, row), _mm256_cmpgt_epi32(row, lanes.bottom)));
        at = _mm256_blendv_epi8(at, lanes.base, outside);
        ((walks.alive = _mm256_andnot_si256(outside, walks.alive)), ...);
      }
      const __m256i v = gather(words, at);
      (walks.step(side, k, valueOf<Channels>(v)), ...);
    }
  }
}

template <bool Bounded>
std::int32_t smoothRow(const std::uint16_t* centre, const Offsets& o, const std::uint8_t* directions,
                       const BandLimits& limits, bool chroma, std::uint16_t* out, std::int32_t first, std::int32_t end,
                       const RowBounds& bounds) noexcept {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  Lanes lanes{_mm256_setzero_si256(),           _mm256_setzero_si256(),
              _mm256_setzero_si256(),           _mm256_set1_epi32(bounds.width - 1),
              _mm256_set1_epi32(-bounds.above), _mm256_set1_epi32(bounds.below)};
  std::int32_t x = first;
  for (; x + 8 <= end; x += 8) {
    const __m256 p0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre + 4 * x)));
    const __m256 p1 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre + 4 * x + 16)));
    // Words of pixels 0..7: luma (y | a << 16) and chroma (cr | cb << 16).
    const __m256i lumaWords =
        _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0))), 0xd8);
    const __m256i chromaWords =
        _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1))), 0xd8);
    const __m256i y = valueOf<0>(lumaWords);
    const __m256i band =
        _mm256_min_epi32(_mm256_srai_epi32(_mm256_max_epi32(y, _mm256_setzero_si256()), 11), _mm256_set1_epi32(22));
    const __m256i dirs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(directions + 4 * x));
    lanes.base = _mm256_add_epi32(_mm256_set1_epi32(4 * x), _mm256_slli_epi32(lane, 2));
    lanes.columns = _mm256_add_epi32(_mm256_set1_epi32(x), lane);

    // A pixel without a direction (or with no sample counted) keeps its
    // centre; luma below 1 becomes 0.
    Walk luma(y, limits, 0, band);
    const Direction dy = directionOf(dirs, 0);
    walkAlong<Bounded, 0>(centre, lanes, o, dy, {dy.valid}, luma);
    const __m256i lumaOut = _mm256_or_si256(_mm256_max_epi32(luma.mean(), _mm256_setzero_si256()),
                                            _mm256_and_si256(lumaWords, _mm256_set1_epi32(0x7fff0000)));
    __m256i chromaOut = chromaWords;
    if (chroma) {
      Walk cr(valueOf<1>(chromaWords), limits, 1, band), cb(valueOf<2>(chromaWords), limits, 2, band);
      const Direction dcr = directionOf(dirs, 1), dcb = directionOf(dirs, 2);
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(dcr.index, dcb.index)) == -1) {
        walkAlong<Bounded, 1, 2>(centre + 2, lanes, o, dcr, {dcr.valid, dcb.valid}, cr, cb);
      } else {
        walkAlong<Bounded, 1>(centre + 2, lanes, o, dcr, {dcr.valid}, cr);
        walkAlong<Bounded, 2>(centre + 2, lanes, o, dcb, {dcb.valid}, cb);
      }
      chromaOut =
          _mm256_or_si256(_mm256_and_si256(cr.mean(), _mm256_set1_epi32(0xffff)), _mm256_slli_epi32(cb.mean(), 16));
    }
    const __m256i low = _mm256_unpacklo_epi32(lumaOut, chromaOut), high = _mm256_unpackhi_epi32(lumaOut, chromaOut);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 16), _mm256_permute2x128_si256(low, high, 0x31));
  }
  return x;
}

}  // namespace

std::int32_t smoothRowAvx2(const std::uint16_t* centre, std::int64_t rowWords, const std::uint8_t* directions,
                           const BandLimits& limits, bool chroma, std::uint16_t* out, std::int32_t end,
                           const RowBounds& bounds) noexcept {
  const Offsets o = offsetsFor(rowWords);
  // An inner row's samples are tested only in its first eight pixels and
  // from its last five columns on.
  std::int32_t x = 0;
  const std::int32_t innerEnd = std::min(end, bounds.width - 5);
  if (bounds.above == 5 && bounds.below == 5 && innerEnd > 8) {
    x = smoothRow<true>(centre, o, directions, limits, chroma, out, 0, 8, bounds);
    x = smoothRow<false>(centre, o, directions, limits, chroma, out, x, innerEnd, bounds);
  }
  return smoothRow<true>(centre, o, directions, limits, chroma, out, x, end, bounds);
}

}  // namespace VT_PSDK_NS::qf::smooth
