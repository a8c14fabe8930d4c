// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Repeated 16-bit box blurs, band by band. Each pass is the transposing
// blur's running mean: window sums of whole 16-bit values, which float holds
// exactly below 2^24, so a sum started afresh at a band's first row, or
// taken as a difference of integer prefix sums along a row, is the very
// float the running sum reaches; the mean and its rounding are then the
// same float operations per channel. The passes stream through rings of
// rows: a row of each pass is made once, when the next pass first needs it.
#include "box_bands.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "box_bands_wide.h"
#include "families.h"
#include "kernels/simd.h"
#include "look_pixels.h"

namespace VT_PSDK_NS::mw {
namespace {

using look::Px16;

__m128 toFloat(const Px16& p) {
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.s))));
}
__m128i toInt(const Px16& p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.s))); }

struct Mean {
  __m128 f, w, half, zero, top;
  Mean(float fraction, float weight)
      : f(_mm_set1_ps(fraction)),
        w(_mm_set1_ps(weight)),
        half(_mm_set1_ps(0.5f)),
        zero(_mm_setzero_ps()),
        top(_mm_set1_ps(65535.0f)) {}
  // (f x ahead + (sum + f x behind)) x w, rounded and limited to 16 bits.
  void store(Px16& out, __m128i sum, const Px16& ahead, const Px16& behind) const {
    const __m128 avg = _mm_mul_ps(
        _mm_add_ps(_mm_mul_ps(f, toFloat(ahead)), _mm_add_ps(_mm_cvtepi32_ps(sum), _mm_mul_ps(f, toFloat(behind)))),
        w);
    const __m128i q = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(avg, half), zero), top));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.s), _mm_packus_epi32(q, q));
  }
};

// The runs of box_bands_wide.h one pixel per vector.
void meanRunSse(Px16* out, const std::uint32_t* plus, const std::uint32_t* minus, const Px16* ahead,
                const Px16* behind, std::int64_t count, const Mean& m) {
  for (std::int64_t i = 0; i < count; ++i) {
    const __m128i sum = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plus + 4 * i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(minus + 4 * i)));
    m.store(out[i], sum, ahead[i], behind[i]);
  }
}
void tapRunSse(Px16* out, const Px16* mid, const Px16* ahead, const Px16* behind, std::int64_t count, const Mean& m) {
  for (std::int64_t i = 0; i < count; ++i) m.store(out[i], toInt(mid[i]), ahead[i], behind[i]);
}
void columnRunSse(Px16* out, std::uint32_t* sums, const Px16* ahead, const Px16* behind, const Px16* gone,
                  std::int64_t count, const Mean& m) {
  for (std::int64_t i = 0; i < count; ++i) {
    auto* s = reinterpret_cast<__m128i*>(sums + 4 * i);
    const __m128i sum = _mm_loadu_si128(s);
    m.store(out[i], sum, ahead[i], behind[i]);
    _mm_storeu_si128(s, _mm_add_epi32(_mm_sub_epi32(sum, toInt(gone[i])), toInt(ahead[i])));
  }
}

// Per-thread rows of the passes, kept between calls.
struct Lanes4 {
  __m128i v;
};
struct Scratch {
  std::vector<Lanes4> ints;
  std::vector<Px16> pixels;
  std::vector<Px16> held[2];  // the last columns of a strip's rows
  std::vector<Px16*> outs;    // where each row of the band goes
};
thread_local Scratch scratch;

// One strip of columns [x0, x1) of a band's rows. Pass p makes the columns
// the passes after it read: (passes - 1 - p) x (n + 1) more on each side,
// within the image; a column's horizontal window is clamped to the image as
// the whole row's is.
class Band {
 public:
  Band(const ImageIn& src, std::int64_t width, std::int64_t rows, std::int64_t n, float f, int passes)
      : _src(src),
        _width(width),
        _rows(rows),
        _n(n),
        _ring(2 * n + 3),
        _f(f),
        _w(1.0f / (2.0f * f + static_cast<float>(2 * n + 1))),
        _mean(_f, _w),
        _passes(passes),
        _wide(kernels::simdLevel() >= kernels::SimdLevel::avx2),
        _wide512(kernels::avx512Paths()) {}

  // Scratch for the passes over the rows from `first` and the columns
  // [x0, x1) (a failed allocation throws: the run fails).
  void start(std::int64_t first, std::int64_t x0, std::int64_t x1) {
    const std::int64_t halo = _passes * (_n + 1);
    _c0 = std::max<std::int64_t>(0, x0 - halo);
    const auto w = static_cast<std::size_t>(std::min(_width, x1 + halo) - _c0);
    _stride = w;
    scratch.ints.resize(w * static_cast<std::size_t>(_passes) + w + static_cast<std::size_t>(2 * _n + 3));
    scratch.pixels.resize(w * static_cast<std::size_t>(_passes) * static_cast<std::size_t>(_ring + 1));
    std::int64_t lo = first;
    for (int p = _passes - 1; p >= 0; --p) {
      Pass& s = _pass[p];
      const std::int64_t grow = (_passes - 1 - p) * (_n + 1);
      s.x0 = std::max<std::int64_t>(0, x0 - grow);
      s.x1 = std::min(_width, x1 + grow);
      s.sums = &scratch.ints[static_cast<std::size_t>(p) * w].v;
      s.ring = scratch.pixels.data() + static_cast<std::size_t>(p) * w * static_cast<std::size_t>(_ring + 1);
      s.line = s.ring + static_cast<std::size_t>(_ring) * w;
      s.next = lo;
      s.first = lo;
      lo = std::max<std::int64_t>(0, lo - (_n + 1));
      s.made = lo;  // the first row of the pass below it needs
    }
    _prefix = &scratch.ints[static_cast<std::size_t>(_passes) * w].v;
  }

  // The next row of the last pass: columns x0 .. split - 1 into out, the
  // rest into rest (both addressed by image column).
  void produce(Px16* out, std::int64_t split, Px16* rest) { make(_passes - 1, out, split, rest); }

 private:
  struct Pass {
    __m128i* sums;
    Px16* ring;  // horizontal results of the pass's input rows, by row mod ring
    Px16* line;  // the pass's output row when another pass reads it
    std::int64_t x0, x1, first, next, made;
  };

  std::int64_t clampRow(std::int64_t k) const { return std::clamp<std::int64_t>(k, 0, _rows - 1); }
  // Rows of the strip's buffers are addressed by image column.
  Px16* ringRow(const Pass& s, std::int64_t k) const {
    return s.ring + static_cast<std::size_t>(clampRow(k) % _ring) * _stride - _c0;
  }

  // The horizontal mean over columns [x0, x1) of one row (in and out
  // addressed by image column): sum(j) = S(j + n + 1) - S(j - n) over the
  // prefix sums S of the clamped row, S(k) holding the columns before k.
  void horizontal(const Px16* in, Px16* out, std::int64_t x0, std::int64_t x1) const {
    const std::int64_t n = _n, L = _width;
    auto at = [&](std::int64_t k) -> const Px16& { return in[std::clamp<std::int64_t>(k, 0, L - 1)]; };
    if (n == 0) {
      // One whole tap: the window sum is the pixel.
      const std::int64_t lead = std::clamp<std::int64_t>(1, x0, x1), last = std::clamp<std::int64_t>(L - 1, lead, x1);
      std::int64_t j = x0;
      for (; j < lead; ++j) _mean.store(out[j], toInt(at(j)), at(j + 1), at(j - 1));
      if (j < last) {
        if (_wide512)
          bandTapRunAvx512(out + j, in + j, in + j + 1, in + j - 1, last - j, _f, _w);
        else if (_wide)
          bandTapRunAvx2(out + j, in + j, in + j + 1, in + j - 1, last - j, _f, _w);
        else
          tapRunSse(out + j, in + j, in + j + 1, in + j - 1, last - j, _mean);
        j = last;
      }
      for (; j < x1; ++j) _mean.store(out[j], toInt(at(j)), at(j + 1), at(j - 1));
      return;
    }
    // S over k = x0 - n .. x1 + n, stored from index 0.
    __m128i* S = _prefix;
    __m128i s = _mm_setzero_si128();
    const std::int64_t k0 = x0 - n, k1 = x1 + n;
    S[0] = s;
    std::int64_t k = k0;
    for (; k < std::min<std::int64_t>(k1, 0); ++k) S[k - k0 + 1] = s = _mm_add_epi32(s, toInt(in[0]));
    {
      __m128i* to = S + (k - k0 + 1);
      const Px16* from = in + k;
      const Px16* const end = in + std::min(k1, L);
      // Four pixels' own partial sums first, so that the running sum takes
      // one addition per four pixels (integer sums: the same values).
      for (; from + 4 <= end; from += 4, to += 4) {
        const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2));
        const __m128i a = _mm_cvtepu16_epi32(two), b = _mm_unpackhi_epi16(two, _mm_setzero_si128());
        const __m128i c = _mm_cvtepu16_epi32(next), d = _mm_unpackhi_epi16(next, _mm_setzero_si128());
        const __m128i ab = _mm_add_epi32(a, b), abc = _mm_add_epi32(ab, c);
        to[0] = _mm_add_epi32(s, a);
        to[1] = _mm_add_epi32(s, ab);
        to[2] = _mm_add_epi32(s, abc);
        to[3] = s = _mm_add_epi32(s, _mm_add_epi32(ab, _mm_add_epi32(c, d)));
      }
      for (; from + 2 <= end; from += 2, to += 2) {
        const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        to[0] = s = _mm_add_epi32(s, _mm_cvtepu16_epi32(two));
        to[1] = s = _mm_add_epi32(s, _mm_unpackhi_epi16(two, _mm_setzero_si128()));
      }
      if (from < end) to[0] = s = _mm_add_epi32(s, toInt(*from)), ++from;
      k = from - in;
    }
    for (; k < k1; ++k) S[k - k0 + 1] = s = _mm_add_epi32(s, toInt(in[L - 1]));
    const std::int64_t lead = std::clamp<std::int64_t>(n + 1, x0, x1);
    const std::int64_t last = std::clamp<std::int64_t>(L - n - 1, lead, x1);
    std::int64_t j = x0;
    auto sum = [&](std::int64_t j) { return _mm_sub_epi32(S[j + n + 1 - k0], S[j - n - k0]); };
    for (; j < lead; ++j) _mean.store(out[j], sum(j), at(j + n + 1), at(j - n - 1));
    if (j < last) {
      const auto* plus = reinterpret_cast<const std::uint32_t*>(S + (j + n + 1 - k0));
      const auto* minus = reinterpret_cast<const std::uint32_t*>(S + (j - n - k0));
      if (_wide512)
        bandMeanRunAvx512(out + j, plus, minus, in + j + n + 1, in + j - n - 1, last - j, _f, _w);
      else if (_wide)
        bandMeanRunAvx2(out + j, plus, minus, in + j + n + 1, in + j - n - 1, last - j, _f, _w);
      else
        meanRunSse(out + j, plus, minus, in + j + n + 1, in + j - n - 1, last - j, _mean);
      j = last;
    }
    for (; j < x1; ++j) _mean.store(out[j], sum(j), at(j + n + 1), at(j - n - 1));
  }

  // The next output row of pass p into out (addressed by image column), its
  // columns from split on into rest.
  void make(int p, Px16* out, std::int64_t split = INT64_MAX, Px16* rest = nullptr) {
    Pass& s = _pass[p];
    const std::int64_t j = s.next++;
    const std::int64_t need = clampRow(j + _n + 1);
    for (; s.made <= need; ++s.made) {
      const Px16* in;
      if (p == 0) {
        in = _src.row<Px16>(s.made);
        // The strip's part of a source row is a few pages: fetch the part
        // two rows on ahead of the running sums.
        if (s.made + 2 < _rows) {
          if (const auto* next = reinterpret_cast<const char*>(_src.row<Px16>(s.made + 2))) {
            const char* from = next + (s.x0 - std::min(s.x0, _n + 1)) * std::int64_t{sizeof(Px16)};
            const char* to = next + std::min(_width, s.x1 + _n + 1) * std::int64_t{sizeof(Px16)};
            for (; from < to; from += 64) _mm_prefetch(from, _MM_HINT_T0);
          }
        }
      } else {
        Px16* line = _pass[p - 1].line - _c0;
        make(p - 1, line);
        in = line;
      }
      horizontal(in, ringRow(s, s.made), s.x0, s.x1);
    }
    if (_n == 0) {
      // One whole tap: the column sums are the row's own pixels.
      const Px16* mid = ringRow(s, j);
      const Px16* ahead = ringRow(s, j + 1);
      const Px16* behind = ringRow(s, j - 1);
      const std::int64_t cut = std::clamp(split, s.x0, s.x1);
      taps(out, mid, ahead, behind, s.x0, cut);
      if (cut < s.x1) taps(rest, mid, ahead, behind, cut, s.x1);
      return;
    }
    __m128i* sums = s.sums - _c0;
    if (j == s.first) {
      for (std::int64_t x = s.x0; x < s.x1; ++x) sums[x] = _mm_setzero_si128();
      for (std::int64_t k = j - _n; k <= j + _n; ++k) {
        const Px16* row = ringRow(s, k);
        for (std::int64_t x = s.x0; x < s.x1; ++x) sums[x] = _mm_add_epi32(sums[x], toInt(row[x]));
      }
    }
    const Px16* ahead = ringRow(s, j + _n + 1);
    const Px16* behind = ringRow(s, j - _n - 1);
    const Px16* gone = ringRow(s, j - _n);
    const std::int64_t mid = std::clamp(split, s.x0, s.x1);
    columns(out, sums, ahead, behind, gone, s.x0, mid);
    if (mid < s.x1) columns(rest, sums, ahead, behind, gone, mid, s.x1);
  }

  void taps(Px16* out, const Px16* mid, const Px16* ahead, const Px16* behind, std::int64_t x0, std::int64_t x1) const {
    if (_wide512)
      bandTapRunAvx512(out + x0, mid + x0, ahead + x0, behind + x0, x1 - x0, _f, _w);
    else if (_wide)
      bandTapRunAvx2(out + x0, mid + x0, ahead + x0, behind + x0, x1 - x0, _f, _w);
    else
      tapRunSse(out + x0, mid + x0, ahead + x0, behind + x0, x1 - x0, _mean);
  }

  void columns(Px16* out, __m128i* sums, const Px16* ahead, const Px16* behind, const Px16* gone, std::int64_t x0,
               std::int64_t x1) const {
    auto* run = reinterpret_cast<std::uint32_t*>(sums + x0);
    if (_wide512)
      bandColumnRunAvx512(out + x0, run, ahead + x0, behind + x0, gone + x0, x1 - x0, _f, _w);
    else if (_wide)
      bandColumnRunAvx2(out + x0, run, ahead + x0, behind + x0, gone + x0, x1 - x0, _f, _w);
    else
      columnRunSse(out + x0, run, ahead + x0, behind + x0, gone + x0, x1 - x0, _mean);
  }

  const ImageIn& _src;
  std::int64_t _width, _rows, _n, _ring;
  float _f, _w;
  Mean _mean;
  int _passes;
  bool _wide, _wide512;
  Pass _pass[3]{};
  std::int64_t _c0 = 0;
  std::size_t _stride = 0;
  __m128i* _prefix = nullptr;
};

// Whether two views' memory lies apart.
bool apart(const ImageIn& a, const ImageOut& b) {
  auto span = [](const auto& v, std::uintptr_t& lo, std::uintptr_t& hi) {
    const std::int64_t bytes = std::int64_t{v.allocatedRows} * v.dims.rowBytes;
    if (v.data == nullptr || bytes <= 0) return false;
    lo = reinterpret_cast<std::uintptr_t>(v.data);
    hi = lo + static_cast<std::uintptr_t>(bytes);
    return true;
  };
  std::uintptr_t a0, a1, b0, b1;
  return span(a, a0, a1) && span(b, b0, b1) && (a1 <= b0 || b1 <= a0);
}

// The band's rows and where its kept rows go; false for a record or
// geometry the plan refuses.
struct BandRows {
  std::int64_t first, end, top, bottom, slot, reach;
};
bool bandRows(const Range& r, std::int32_t width, std::int32_t rows, const ImageIn* edgesIn, const ImageOut* edgesOut,
              const BoxBandsRecord& rec, BandRows& out) {
  const BandPlan plan = boxBandPlan(rec.radius, rec.passes, rows);
  // Work row y stands for band y / bandRows when it is that band's first
  // row, and for nothing otherwise.
  if (plan.bands == 0 || width < 1 || rec.bandRows < plan.reach || r.row < 0 || r.row >= rows ||
      r.row % rec.bandRows != 0)
    return false;
  const std::int64_t bands = (std::int64_t{rows} + rec.bandRows - 1) / rec.bandRows, band = r.row / rec.bandRows;
  const std::int64_t edgeRows = 2 * std::int64_t{plan.reach} * bands;
  const common::Dimensions& e = edgesIn ? edgesIn->dims : edgesOut->dims;
  if (bands > 1 && rec.inPlace != 0 && (e.width < width || e.rows < edgeRows)) return false;
  out.first = r.row;
  out.end = std::min<std::int64_t>(rows, out.first + rec.bandRows);
  out.reach = plan.reach;
  out.top = band > 0 && rec.inPlace != 0 ? std::min(out.reach, out.end - out.first) : 0;
  out.bottom = band + 1 < bands && rec.inPlace != 0 ? std::min(out.reach, out.end - out.first - out.top) : 0;
  out.slot = 2 * out.reach * band;
  return true;
}

void bandsBody(Range r, ImageIn src, ImageOut edges, ImageOut dst, BoxBandsRecord rec) {
  const std::int32_t width = src.dims.width, rows = src.dims.rows;
  if (dst.dims.width != width || dst.dims.rows != rows) return;
  // Into another image, a band's strips may be pieces of their own (work
  // rows first + s for strip s).
  if (rec.bandRows < 1) return;
  const std::int64_t strips = (std::int64_t{width} + kBandStripColumns - 1) / kBandStripColumns;
  const std::int64_t part = r.row % rec.bandRows;
  const bool split = rec.inPlace == 0 && strips > 1 && rec.bandRows >= strips && apart(src, dst);
  if (part != 0 && (!split || part >= strips)) return;
  Range first = r;
  first.row = static_cast<std::int32_t>(r.row - part);
  BandRows b;
  if (!bandRows(first, width, rows, nullptr, &edges, rec, b)) return;
  for (std::int64_t y = b.first - b.reach; y < b.end + b.reach; ++y)
    if (y >= 0 && y < rows && src.row<Px16>(y) == nullptr) return;
  const std::int64_t n = boxTaps(rec.radius);
  const float f = rec.radius - static_cast<float>(n);
  // A strip's last `halo` columns are sources of the next strip's first
  // columns: they are held until that strip has been made.
  const std::int64_t halo = rec.passes * (n + 1), count = b.end - b.first;
  scratch.outs.resize(static_cast<std::size_t>(count));
  for (std::int64_t y = b.first; y < b.end; ++y) {
    Px16* out;
    if (y < b.first + b.top)
      out = edges.row<Px16>(b.slot + (y - b.first));
    else if (y >= b.end - b.bottom)
      out = edges.row<Px16>(b.slot + b.reach + (y - (b.end - b.bottom)));
    else
      out = dst.row<Px16>(y);
    if (out == nullptr) return;
    scratch.outs[static_cast<std::size_t>(y - b.first)] = out;
  }
  const std::int64_t held = std::min(halo, kBandStripColumns);
  for (auto& h : scratch.held) h.resize(static_cast<std::size_t>(count * held));
  Band band(src, width, rows, n, f, rec.passes);
  std::int64_t heldFrom = -1;  // first column the other buffer holds, or none
  // A strip of its own writes its columns straight: the source is apart.
  const std::int64_t k0 = split ? part : 0, k1 = split ? part + 1 : strips;
  for (std::int64_t k = k0; k < k1; ++k) {
    const std::int64_t x0 = k * kBandStripColumns, x1 = std::min<std::int64_t>(width, x0 + kBandStripColumns);
    const std::int64_t keep = !split && x1 < width ? std::min(held, x1 - x0) : 0;
    std::vector<Px16>& mine = scratch.held[k & 1];
    band.start(b.first, x0, x1);
    for (std::int64_t i = 0; i < count; ++i)
      band.produce(scratch.outs[static_cast<std::size_t>(i)], x1 - keep, mine.data() + i * held - (x1 - keep));
    if (heldFrom >= 0) {
      const std::vector<Px16>& theirs = scratch.held[(k + 1) & 1];
      const auto columns = static_cast<std::size_t>(std::min(held, x0 - heldFrom));
      for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(scratch.outs[static_cast<std::size_t>(i)] + heldFrom, theirs.data() + i * held,
                    columns * sizeof(Px16));
    }
    heldFrom = keep > 0 ? x1 - keep : -1;
  }
}

void bandEdgesBody(Range r, ImageIn edges, ImageOut dst, BoxBandsRecord rec) {
  const std::int32_t width = dst.dims.width, rows = dst.dims.rows;
  BandRows b;
  if (!bandRows(r, width, rows, &edges, nullptr, rec, b)) return;
  const auto bytes = static_cast<std::size_t>(width) * sizeof(Px16);
  auto put = [&](std::int64_t y, std::int64_t from) {
    const Px16* in = edges.row<Px16>(from);
    Px16* out = dst.row<Px16>(y);
    if (in != nullptr && out != nullptr) std::memcpy(out, in, bytes);
  };
  for (std::int64_t k = 0; k < b.top; ++k) put(b.first + k, b.slot + k);
  for (std::int64_t k = 0; k < b.bottom; ++k) put(b.end - b.bottom + k, b.slot + b.reach + k);
}

}  // namespace

std::span<const KernelRegistration> boxBandKernels() {
  static constexpr KernelRegistration list[] = {
      {func::fnv1a64(kTailKernelNames[0]), &installKernel<&bandsBody>},
      {func::fnv1a64(kTailKernelNames[1]), &installKernel<&bandEdgesBody>},
  };
  return list;
}

}  // namespace VT_PSDK_NS::mw
