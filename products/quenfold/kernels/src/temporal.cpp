// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Temporal combination of edge and direction maps over 3, 5 or 7 frames: a
// median or mean of edge strengths, a circular vote of directions, written
// in place into the rendered frame's map (source 1).
//
// The maps are flat arrays of 4-byte elements: work row i is element i of
// every map, counted from the first byte of its memory. A call whose maps
// differ in geometry, carry offsets or a flip, or are shorter than the work
// is refused before any element is touched (see mapsFit below).
#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "families.h"
#include "kernels/simd.h"
#include "records.h"

namespace VT_PSDK_NS::qf::temporal {
namespace {

using Bytes4 = std::array<std::uint8_t, 4>;

// Middle value of n values through fixed sorting networks of minimum and
// maximum operations: one byte at a time, or bytewise on whole vectors.
struct ByteOps {
  static std::uint8_t lo(std::uint8_t a, std::uint8_t b) noexcept { return std::min(a, b); }
  static std::uint8_t hi(std::uint8_t a, std::uint8_t b) noexcept { return std::max(a, b); }
};
struct VectorOps {
  static __m128i lo(__m128i a, __m128i b) noexcept { return _mm_min_epu8(a, b); }
  static __m128i hi(__m128i a, __m128i b) noexcept { return _mm_max_epu8(a, b); }
};

template <class Ops, int N, typename T>
T medianOf(const T (&in)[N]) noexcept {
  T v[N];
  for (int k = 0; k < N; ++k) v[k] = in[k];
  auto sort2 = [&](int i, int j) {
    const T a = v[i], b = v[j];
    v[i] = Ops::lo(a, b);
    v[j] = Ops::hi(a, b);
  };
  if constexpr (N == 3) {
    return Ops::hi(Ops::lo(v[0], v[1]), Ops::lo(Ops::hi(v[0], v[1]), v[2]));
  } else if constexpr (N == 5) {
    sort2(0, 3), sort2(1, 4);
    sort2(0, 2), sort2(1, 3);
    sort2(0, 1), sort2(2, 4);
    sort2(1, 2), sort2(3, 4);
    sort2(2, 3);
    return v[2];
  } else {
    static_assert(N == 7);
    sort2(0, 6), sort2(2, 3), sort2(4, 5);
    sort2(0, 2), sort2(1, 4), sort2(3, 6);
    sort2(0, 1), sort2(2, 5), sort2(3, 4);
    sort2(1, 2), sort2(4, 6);
    sort2(2, 3), sort2(4, 5);
    sort2(1, 2), sort2(3, 4), sort2(5, 6);
    return v[3];
  }
}

template <int N>
std::uint8_t median(const std::array<std::uint8_t, N>& v) noexcept {
  std::uint8_t b[N];
  for (int k = 0; k < N; ++k) b[k] = v[std::size_t(k)];
  return medianOf<ByteOps, N>(b);
}

template <int N>
std::uint8_t mean(const std::array<std::uint8_t, N>& v) noexcept {
  int sum = 0;
  for (const std::uint8_t b : v) sum += b;
  return static_cast<std::uint8_t>(sum / N);
}

// Score of a direction byte b for the candidate d (1..8): (8 - circular
// distance)^2, 0 for b = 0; bytes above 8 take the same formula.
constexpr auto kVoteScores = [] {
  std::array<std::array<std::int32_t, 8>, 256> t{};
  for (int b = 1; b < 256; ++b) {
    for (int d = 1; d <= 8; ++d) {
      const int diff = b > d ? b - d : d - b;
      const int dist = std::min(diff, 8 - diff);
      t[std::size_t(b)][std::size_t(d - 1)] = (8 - dist) * (8 - dist);
    }
  }
  return t;
}();

// The direction 1..8 that agrees best with the non-zero directions; the
// smallest on equal scores; 0 when all are 0.
template <int N>
std::uint8_t vote(const std::array<std::uint8_t, N>& v) noexcept {
  std::int32_t score[8] = {};
  for (const std::uint8_t b : v) {
    for (int d = 0; d < 8; ++d) score[d] += kVoteScores[b][std::size_t(d)];
  }
  int best = 0;
  std::int32_t bestScore = 0;
  for (int d = 0; d < 8; ++d) {
    const bool better = score[d] > bestScore;
    best = better ? d + 1 : best;
    bestScore = better ? score[d] : bestScore;
  }
  return static_cast<std::uint8_t>(best);
}

enum class Rule { copy, median, mean, vote };

template <int N, Rule R>
std::uint8_t combine(const std::array<std::uint8_t, N>& v, std::uint8_t own) noexcept {
  if constexpr (R == Rule::median)
    return median<N>(v);
  else if constexpr (R == Rule::mean)
    return mean<N>(v);
  else if constexpr (R == Rule::vote)
    return vote<N>(v);
  else
    return own;
}

// Element `element` of the N maps into the output; byte 0 by Lead, bytes 1
// and 2 by Chroma, byte 3 from source 1.
template <int N, Rule Lead, Rule Chroma>
void combineElement(std::int32_t element, const std::array<const unsigned char*, N>& maps, unsigned char* out) {
  const std::size_t at = static_cast<std::size_t>(element) * 4;
  std::array<Bytes4, N> px;
  for (int k = 0; k < N; ++k) std::memcpy(px[k].data(), maps[k] + at, 4);
  auto channel = [&](int c) {
    std::array<std::uint8_t, N> v;
    for (int k = 0; k < N; ++k) v[k] = px[k][c];
    return v;
  };
  Bytes4 o = px[0];
  if (kernels::simdLevel() >= kernels::SimdLevel::sse && (Lead == Rule::median || Chroma == Rule::mean)) {
    // Whole elements in vector lanes: the bytewise median network, and the
    // bytewise sums as 32-bit lanes divided by n (exact: sums stay below
    // 2^11, far from any rounding to the next integer).
    __m128i v[N];
    __m128i sum = _mm_setzero_si128();
    for (int k = 0; k < N; ++k) {
      std::int32_t word;
      std::memcpy(&word, px[k].data(), 4);
      v[k] = _mm_cvtsi32_si128(word);
      sum = _mm_add_epi32(sum, _mm_cvtepu8_epi32(v[k]));
    }
    if constexpr (Lead == Rule::median) {
      o[0] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(medianOf<VectorOps, N>(v)) & 0xff);
    } else {
      o[0] = combine<N, Lead>(channel(0), px[0][0]);
    }
    if constexpr (Chroma == Rule::mean) {
      const __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(float(N))));
      o[1] = static_cast<std::uint8_t>(_mm_extract_epi32(q, 1));
      o[2] = static_cast<std::uint8_t>(_mm_extract_epi32(q, 2));
    } else if constexpr (Chroma != Rule::copy) {
      o[1] = combine<N, Chroma>(channel(1), px[0][1]);
      o[2] = combine<N, Chroma>(channel(2), px[0][2]);
    }
  } else {
    o[0] = combine<N, Lead>(channel(0), px[0][0]);
    if constexpr (Chroma != Rule::copy) {
      o[1] = combine<N, Chroma>(channel(1), px[0][1]);
      o[2] = combine<N, Chroma>(channel(2), px[0][2]);
    }
  }
  std::memcpy(out + at, o.data(), 4);
}

template <Rule Lead, Rule Chroma>
void combine3(Range r, ImageIn a, ImageIn b, ImageIn c, ImageOut out) {
  combineElement<3, Lead, Chroma>(r.row, {a.data, b.data, c.data}, out.data);
}
template <Rule Lead, Rule Chroma>
void combine5(Range r, ImageIn a, ImageIn b, ImageIn c, ImageIn d, ImageIn e, ImageOut out) {
  combineElement<5, Lead, Chroma>(r.row, {a.data, b.data, c.data, d.data, e.data}, out.data);
}
template <Rule Lead, Rule Chroma>
void combine7(Range r, ImageIn a, ImageIn b, ImageIn c, ImageIn d, ImageIn e, ImageIn f, ImageIn g, ImageOut out) {
  combineElement<7, Lead, Chroma>(r.row, {a.data, b.data, c.data, d.data, e.data, f.data, g.data}, out.data);
}

// The flat addressing needs maps of one geometry, without offsets or flip,
// that hold every element of the work: stride / 4 elements per row, rows
// rows, all in memory. A call that breaks this is refused as a whole,
// through the SDK's report (it stops debug builds); the run then fails and
// no map is written. Argument lists of other kinds are left to the argument
// checks of the kernel itself.
bool mapsFit(const std::vector<CPUArgument>& args, std::uint32_t workRows) noexcept {
  const common::Dimensions* first = nullptr;
  for (const auto& a : args) {
    const common::Dimensions* d = nullptr;
    const void* data = nullptr;
    std::int32_t allocated = 0;
    if (const auto* in = std::get_if<ImageIn>(&a))
      d = &in->dims, data = in->data, allocated = in->allocatedRows;
    else if (const auto* out = std::get_if<ImageOut>(&a))
      d = &out->dims, data = out->data, allocated = out->allocatedRows;
    else
      return true;
    if (first == nullptr) first = d;
    if (d->xOffset != 0 || d->yOffset != 0 || d->flip != 0 || d->rows != first->rows ||
        d->rowBytes != first->rowBytes || d->width != first->width) {
      return false;
    }
    const std::int64_t elements = std::int64_t{d->rowBytes / 4} * d->rows;
    if (workRows > 0 && (data == nullptr || d->rowBytes < 0 || allocated < d->rows || workRows > elements)) {
      return false;
    }
  }
  return true;
}

// The vector paths: four elements per 16 bytes of each map.

// floor(s / N) of 16-bit lane sums s <= 7 x 255 as mulhi(s, M) >> S, checked
// here for every sum a lane can hold.
template <int N>
struct Divide {
  static constexpr std::uint32_t kMultiplier = N == 3 ? 43691u : N == 5 ? 52429u : 37450u;
  static constexpr int kShift = N == 3 ? 1 : 2;
  static constexpr bool exact() {
    for (std::uint32_t s = 0; s <= 255u * N; ++s) {
      if (((s * kMultiplier) >> 16 >> kShift) != s / N) return false;
    }
    return true;
  }
  static_assert(N == 3 || N == 5 || N == 7);
};
static_assert(Divide<3>::exact() && Divide<5>::exact() && Divide<7>::exact());

template <int N>
inline __m128i meanBytes(const __m128i (&v)[N]) noexcept {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = zero, hi = zero;
  for (int k = 0; k < N; ++k) {
    lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v[k], zero));
    hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v[k], zero));
  }
  const __m128i m = _mm_set1_epi16(static_cast<short>(Divide<N>::kMultiplier));
  lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, m), Divide<N>::kShift);
  hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, m), Divide<N>::kShift);
  return _mm_packus_epi16(lo, hi);
}

// vote() of byte c of one element of each map, from the highest score: the
// lowest direction holding it, 0 when no score is above 0.
template <int N>
inline std::uint8_t voteLanes(const std::uint8_t (&b)[N]) noexcept {
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  for (int k = 0; k < N; ++k) {
    const std::int32_t* row = kVoteScores[b[k]].data();
    lo = _mm_add_epi32(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
    hi = _mm_add_epi32(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4)));
  }
  __m128i m = _mm_max_epi32(lo, hi);
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  if (_mm_cvtsi128_si32(m) <= 0) return 0;
  const int top = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, m))) |
                  (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(hi, m))) << 4);
  return static_cast<std::uint8_t>(__builtin_ctz(static_cast<unsigned>(top)) + 1);
}

// The vote of 16 elements at once, while every direction byte it votes is
// 0..8: byte c of the 16 elements in one register, each candidate's
// scores looked up per byte and summed in 16-bit lanes (at most 7 x 64),
// the lowest candidate of the highest score kept as vote() keeps it.

// Scores of directions 0..8 for candidate d + 1 (bytes 9..15 unused).
constexpr auto kVoteBytes = [] {
  std::array<std::array<std::uint8_t, 16>, 8> t{};
  for (int d = 0; d < 8; ++d) {
    for (int b = 1; b <= 8; ++b) t[std::size_t(d)][std::size_t(b)] = std::uint8_t(kVoteScores[std::size_t(b)][std::size_t(d)]);
  }
  return t;
}();

// Shuffles taking byte c of the four elements of register q to bytes 4q ..
// 4q + 3 (gather), and back (scatter); 0x80 clears a byte.
constexpr auto kGather = [] {
  std::array<std::array<std::array<std::uint8_t, 16>, 4>, 3> t{};
  for (int c = 0; c < 3; ++c)
    for (int q = 0; q < 4; ++q)
      for (int p = 0; p < 16; ++p) t[std::size_t(c)][std::size_t(q)][std::size_t(p)] = std::uint8_t(p / 4 == q ? 4 * (p % 4) + c : 0x80);
  return t;
}();
constexpr auto kScatter = [] {
  std::array<std::array<std::array<std::uint8_t, 16>, 4>, 3> t{};
  for (int c = 0; c < 3; ++c)
    for (int q = 0; q < 4; ++q)
      for (int e = 0; e < 16; ++e) t[std::size_t(c)][std::size_t(q)][std::size_t(e)] = std::uint8_t(e % 4 == c ? 4 * q + e / 4 : 0x80);
  return t;
}();

inline __m128i bytesAt(const std::uint8_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <int N>
inline __m128i vote16(const __m128i (&x)[N]) noexcept {
  const __m128i zero = _mm_setzero_si128();
  __m128i bestLo = zero, bestHi = zero, scoreLo = zero, scoreHi = zero;
  for (int d = 0; d < 8; ++d) {
    const __m128i table = bytesAt(kVoteBytes[std::size_t(d)].data());
    __m128i lo = zero, hi = zero;
    for (int k = 0; k < N; ++k) {
      const __m128i t = _mm_shuffle_epi8(table, x[k]);
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(t, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(t, zero));
    }
    const __m128i candidate = _mm_set1_epi16(static_cast<short>(d + 1));
    bestLo = _mm_blendv_epi8(bestLo, candidate, _mm_cmpgt_epi16(lo, scoreLo));
    bestHi = _mm_blendv_epi8(bestHi, candidate, _mm_cmpgt_epi16(hi, scoreHi));
    scoreLo = _mm_max_epi16(scoreLo, lo);
    scoreHi = _mm_max_epi16(scoreHi, hi);
  }
  return _mm_packus_epi16(bestLo, bestHi);
}

// Elements at .. at + 15 by the vote; false (nothing written) when a byte
// it votes is above 8.
template <int N, Rule Chroma>
bool voteSixteen(const std::array<const unsigned char*, N>& maps, std::size_t at, unsigned char* out) noexcept {
  constexpr int kChannels = Chroma == Rule::vote ? 3 : 1;
  __m128i v[N][4];
  for (int k = 0; k < N; ++k)
    for (int q = 0; q < 4; ++q) v[k][q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(maps[std::size_t(k)] + at + 16 * q));
  __m128i result[kChannels];
  const __m128i eight = _mm_set1_epi8(8);
  for (int c = 0; c < kChannels; ++c) {
    __m128i x[N];
    __m128i high = _mm_setzero_si128();
    for (int k = 0; k < N; ++k) {
      x[k] = _mm_setzero_si128();
      for (int q = 0; q < 4; ++q)
        x[k] = _mm_or_si128(x[k], _mm_shuffle_epi8(v[k][q], bytesAt(kGather[std::size_t(c)][std::size_t(q)].data())));
      high = _mm_max_epu8(high, x[k]);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(high, eight), eight)) != 0xffff) return false;
    result[c] = vote16<N>(x);
  }
  for (int q = 0; q < 4; ++q) {
    __m128i o = v[0][q];
    for (int c = 0; c < kChannels; ++c) {
      const __m128i byte = _mm_set1_epi32(0xff << (8 * c));
      o = _mm_or_si128(_mm_andnot_si128(byte, o),
                       _mm_shuffle_epi8(result[c], bytesAt(kScatter[std::size_t(c)][std::size_t(q)].data())));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 16 * q), o);
  }
  return true;
}

// Elements [first, end) of the maps into out (four at a time, the rest one
// by one), the same bytes as combineElement.
template <int N, Rule Lead, Rule Chroma>
void combineElements(std::int32_t first, std::int32_t end, const std::array<const unsigned char*, N>& maps,
                     unsigned char* out) noexcept {
  std::int32_t i = first;
  if constexpr (Lead == Rule::vote) {
    while (i + 16 <= end && voteSixteen<N, Chroma>(maps, static_cast<std::size_t>(i) * 4, out)) i += 16;
  }
  for (; i + 4 <= end; i += 4) {
    const std::size_t at = static_cast<std::size_t>(i) * 4;
    __m128i v[N];
    for (int k = 0; k < N; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(maps[k] + at));
    __m128i o = v[0];
    if constexpr (Lead == Rule::median) {
      const __m128i byte0 = _mm_set1_epi32(0xff);
      o = _mm_or_si128(_mm_andnot_si128(byte0, o), _mm_and_si128(byte0, medianOf<VectorOps, N>(v)));
      if constexpr (Chroma == Rule::mean) {
        const __m128i chroma = _mm_set1_epi32(0xffff00);
        o = _mm_or_si128(_mm_andnot_si128(chroma, o), _mm_and_si128(chroma, meanBytes<N>(v)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), o);
    } else {
      alignas(16) std::uint8_t in[N][16];
      for (int k = 0; k < N; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(in[k]), v[k]);
      alignas(16) std::uint8_t result[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(result), o);
      for (int e = 0; e < 4; ++e) {
        for (int c = 0; c < (Chroma == Rule::vote ? 3 : 1); ++c) {
          std::uint8_t b[N];
          for (int k = 0; k < N; ++k) b[k] = in[k][4 * e + c];
          result[4 * e + c] = voteLanes<N>(b);
        }
      }
      std::memcpy(out + at, result, 16);
    }
  }
  for (; i < end; ++i) combineElement<N, Lead, Chroma>(i, maps, out);
}

// The registered body with its calls per element replaced by whole runs of
// elements on the vector paths: the arguments are taken once, and the
// cancel flag is polled before elements 15, 31, 47, ... as before. Maps the
// output shares only in part take the per-element calls, as do argument
// lists of other kinds (whose checks the row caller reports).
template <int N, Rule Lead, Rule Chroma>
bool combineRun(const std::vector<CPUArgument>& args, int first, int end, const CPUKernelInfo& info) {
  if (kernels::simdLevel() < kernels::SimdLevel::sse || args.size() != N + 1 || first >= end) return false;
  std::array<const unsigned char*, N> maps{};
  for (int k = 0; k < N; ++k) {
    const auto* in = std::get_if<ImageIn>(&args[std::size_t(k)]);
    if (in == nullptr || in->data == nullptr) return false;
    maps[std::size_t(k)] = in->data;
  }
  const auto* o = std::get_if<ImageOut>(&args[N]);
  if (o == nullptr || o->data == nullptr) return false;
  unsigned char* out = o->data;
  const std::size_t from = static_cast<std::size_t>(first) * 4, bytes = static_cast<std::size_t>(end - first) * 4;
  for (const unsigned char* m : maps) {
    const auto a = reinterpret_cast<std::uintptr_t>(m + from), b = reinterpret_cast<std::uintptr_t>(out + from);
    if (a != b && a < b + bytes && b < a + bytes) return false;
  }
  for (std::int32_t i = first; i < end;) {
    if ((i & 15) == 15 && info.abort != nullptr && info.abort->load(std::memory_order_relaxed)) return true;
    const std::int32_t stop = std::min<std::int32_t>(end, (i & 15) == 15 ? i + 16 : (i | 15));
    combineElements<N, Lead, Chroma>(i, stop, maps, out);
    i = stop;
  }
  return true;
}

template <int N, Rule Lead, Rule Chroma>
struct Run {
  static bool call(const std::vector<CPUArgument>& args, int first, int end, const CPUKernelInfo& info) {
    return combineRun<N, Lead, Chroma>(args, first, end, info);
  }
};

template <auto Body, typename Batch>
void installMapKernel(const std::string& registeredName) {
  xCPUDevice::_addKernel(registeredName, Body);
  CPUKernelFunction inner = std::move(xCPUDevice::_kernels[registeredName]);
  xCPUDevice::_kernels[registeredName] = [inner = std::move(inner)](
                                             const std::vector<CPUArgument>& args, int first, int end,
                                             std::pair<std::uint32_t, std::uint32_t> work, const CPUKernelInfo& info) {
    if (first < end &&
        !diag::check(mapsFit(args, work.first), {"quenfold", "combineEdges", "maps of one geometry without offsets",
                                                 "Maps differ in geometry or carry offsets"})) {
      if (info.failed != nullptr) info.failed->store(true, std::memory_order_relaxed);
      return;
    }
    if (!Batch::call(args, first, end, info)) inner(args, first, end, work, info);
  };
}

template <auto Body, typename Batch>
constexpr KernelRegistration mapRegistration(std::size_t k) {
  return {func::fnv1a64(kKernelNames[k]), &installMapKernel<Body, Batch>};
}

}  // namespace
}  // namespace VT_PSDK_NS::qf::temporal

namespace VT_PSDK_NS {
namespace {

using qf::temporal::Rule;
using namespace qf::temporal;
constexpr std::size_t k0 = qf::kTemporalRange.first;

constexpr KernelRegistration kTemporal[] = {
    mapRegistration<&combine3<Rule::median, Rule::copy>, Run<3, Rule::median, Rule::copy>>(k0 + 0),
    mapRegistration<&combine3<Rule::vote, Rule::copy>, Run<3, Rule::vote, Rule::copy>>(k0 + 1),
    mapRegistration<&combine5<Rule::median, Rule::copy>, Run<5, Rule::median, Rule::copy>>(k0 + 2),
    mapRegistration<&combine5<Rule::vote, Rule::copy>, Run<5, Rule::vote, Rule::copy>>(k0 + 3),
    mapRegistration<&combine7<Rule::median, Rule::copy>, Run<7, Rule::median, Rule::copy>>(k0 + 4),
    mapRegistration<&combine7<Rule::vote, Rule::copy>, Run<7, Rule::vote, Rule::copy>>(k0 + 5),
    mapRegistration<&combine3<Rule::median, Rule::mean>, Run<3, Rule::median, Rule::mean>>(k0 + 6),
    mapRegistration<&combine3<Rule::vote, Rule::vote>, Run<3, Rule::vote, Rule::vote>>(k0 + 7),
    mapRegistration<&combine5<Rule::median, Rule::mean>, Run<5, Rule::median, Rule::mean>>(k0 + 8),
    mapRegistration<&combine5<Rule::vote, Rule::vote>, Run<5, Rule::vote, Rule::vote>>(k0 + 9),
    mapRegistration<&combine7<Rule::median, Rule::mean>, Run<7, Rule::median, Rule::mean>>(k0 + 10),
    mapRegistration<&combine7<Rule::vote, Rule::vote>, Run<7, Rule::vote, Rule::vote>>(k0 + 11),
};
static_assert(std::size(kTemporal) == qf::kTemporalRange.count);

}  // namespace

std::span<const KernelRegistration> temporalKernels() { return kTemporal; }

}  // namespace VT_PSDK_NS
