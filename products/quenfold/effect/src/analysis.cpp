// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Automatic noise analysis: one thread per 1024 x 1024 section measures the
// flat 8 x 8 blocks of every pyramid level, and the merge turns the section
// statistics into a noise profile; and the still-image runner.
#include "quenfold/analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/tracer.h"
#include "parallelsdk/kernel.h"

// Reduces a host pyramid to a noise profile in two stages that meet in the flat section record.
// measureSection fills one record per tile from the host levels, and MergeSections sums the
// records and shapes the sums into one value per level, bin and channel. BuildProfile drives both:
// its threads read the pyramid's memory through raw pointers and write separate records, so the
// merge has to wait until they are joined. doBuildProfile supplies the pyramid from a device
// context, and the still-image runner hands the resulting profile to the threshold calculation
// before it queues its stages.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

namespace {

constexpr int kBins = kProfileBins;  // 11
constexpr int kLevelBlock = 99;
constexpr int kSectionLevels = 10;
// Upper limits of the evidence count for luma and the two chroma channels. They apply to one
// section's level, so the sum over several sections can exceed them.
constexpr std::int32_t kEvidenceCap[3] = {16383, 32767, 32767};

using SectionRecord = calculator::SECTIONPROFILE;
static_assert(sizeof(SectionRecord) == kSectionLevels * kLevelBlock * sizeof(std::int32_t));

// A remainder of more than half a tile gets a tile of its own; a smaller one is left to the last
// tile. With 1024: length 1920 leaves 896 and gives 2 tiles, 1500 leaves 476 and gives 1. Lengths
// below one tile, 0 included, give 1.
std::int64_t tilesAlong(std::int64_t length, std::int64_t tile) {
  return length / tile + ((length < tile || length % tile > tile / 2) ? 1 : 0);
}

// A borrowed view of one level: data points into the image's own memory, so the pyramid has to
// outlive it. A null data pointer marks a level that cannot be read.
struct HostLevel {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  common::Dimensions dims;
};

// Halved luma and chroma of a working pixel; false outside the memory.
bool halved(const HostLevel& level, std::int64_t x, std::int64_t y, std::int32_t out[3]) {
  const std::int64_t row = common::rowOffset(level.dims, y, 8);
  if (row < 0) return false;
  const std::int64_t at = row + 8 * x;
  if (at < 0 || static_cast<std::size_t>(at) + 8 > level.size) return false;
  std::uint16_t w[4];
  std::memcpy(w, level.data + at, sizeof w);
  // Luma is a magnitude word with its sign in the top bit of the second word, while the chroma
  // words are plain signed values. Halving truncates toward zero: -3 becomes -1, and the largest
  // magnitude 65535 becomes 32767.
  const std::int32_t luma = (w[1] & 0x8000) ? -std::int32_t{w[0]} : std::int32_t{w[0]};
  out[0] = luma / 2;
  out[1] = static_cast<std::int16_t>(w[2]) / 2;
  out[2] = static_cast<std::int16_t>(w[3]) / 2;
  return true;
}

// Truncated mean and the mean absolute deviation around it.
std::int64_t meanOf(const std::vector<std::int64_t>& v) {
  if (v.empty()) return 0;
  std::int64_t s = 0;
  for (auto x : v) s += x;
  return s / static_cast<std::int64_t>(v.size());
}
std::int64_t deviationOf(const std::vector<std::int64_t>& v) {
  if (v.empty()) return 0;
  const std::int64_t m = meanOf(v);
  std::int64_t s = 0;
  for (auto x : v) s += x > m ? x - m : m - x;
  return s / static_cast<std::int64_t>(v.size());
}

// Measures of one sample point against its neighbours. The deviations decide whether a block is
// flat enough to count; the largest differences supply its noise value.
struct PointStats {
  std::int64_t meanNeighbour;
  std::int64_t lumaDeviation;
  std::int64_t lumaLargest;
  std::int64_t chromaDeviation[2];
  std::int64_t chromaLargest[2];
};

constexpr int kShiftY[8] = {0, 2, 3, 3, 4, 5, 6, 7};
constexpr int kShiftC[8] = {0, 0, 1, 2, 3, 4, 5, 6};

// Measures one tile of one level, with x0t and y0t as its origin in the level. Right and bottom
// remainders narrower than 8 pixels belong to no block. Results are added to out, so its 99 values
// have to be zero on entry.
void measureLevel(const HostLevel& level, int l, std::int64_t x0t, std::int64_t y0t, std::int64_t tw, std::int64_t th,
                  int blockStep, std::int32_t* out) {
  const std::int64_t bw = tw / 8, bh = th / 8;
  const std::int64_t nBlocks = bw * bh;
  if (nBlocks <= 0) return;
  // A block that never gets as far as its flatness test keeps bin -1, which matches no bin in the
  // median search below.
  std::vector<int> bin(static_cast<std::size_t>(nBlocks), -1);
  std::vector<int> value[3], weight[3];
  for (int c = 0; c < 3; ++c) {
    value[c].assign(static_cast<std::size_t>(nBlocks), 0);
    weight[c].assign(static_cast<std::size_t>(nBlocks), 0);
  }
  std::array<std::int64_t, kBins> histogram[3]{};
  bool accepted[3] = {false, false, false};
  std::vector<char> blockAccepted[3];
  for (auto& b : blockAccepted) b.assign(static_cast<std::size_t>(nBlocks), 0);

  // Coordinates are relative to the tile, and neighbours across its border count as absent. A
  // section's result therefore depends on its own pixels alone.
  const auto pixel = [&](std::int64_t x, std::int64_t y, std::int32_t v[3]) {
    return x >= 0 && y >= 0 && x < tw && y < th && halved(level, x0t + x, y0t + y, v);
  };
  const int s = l == 0 ? 4 : 3;

  // Up to three passes with rising limits. The first tests every visited block for every channel;
  // the later ones serve only channels that have found nothing yet, and the loop ends once all
  // three have a block.
  for (int e = 1; e <= 3; ++e) {
    const int d = l == 0 ? 2 : (e == 1 ? 1 : 2);
    // The limit on the luma deviation shrinks with the level: at level 2 the shift is 3, so the
    // passes use 24, 27 and 32.
    const std::int64_t tL = std::int64_t{e == 1 ? 192 : (e == 2 ? 220 : 256)} >> kShiftY[std::min(l, 7)];
    const std::int64_t tC = std::int64_t{e == 1 ? 256 : (e == 2 ? 384 : 512)} >> kShiftC[std::min(l, 7)];
    // The flatness limits move in opposite directions with the level. In the first pass both are
    // 512 at level 0; at level 3 luma allows 64 and chroma 4096.
    const int flatY = 8 + e - l;
    const std::int64_t flatLuma = flatY >= 0 ? (std::int64_t{1} << flatY) : 0;
    const std::int64_t flatChroma = std::int64_t{1} << (8 + e + l);

    for (std::int64_t by = 0; by < bh; by += blockStep) {
      for (std::int64_t bx = 0; bx < bw; bx += blockStep) {
        const std::size_t b = static_cast<std::size_t>(by * bw + bx);
        bool test[3];
        // After the first pass a single accepted block closes its channel at once, so passes two
        // and three add at most one block per channel.
        for (int c = 0; c < 3; ++c) test[c] = !blockAccepted[c][b] && !(e > 1 && accepted[c]);
        if (!test[0] && !test[1] && !test[2]) continue;
        const std::int64_t x0 = 8 * bx, y0 = 8 * by;
        const std::int64_t x1 = 8 * bx + 8 >= tw ? tw - 1 : 8 * bx + 8;
        const std::int64_t y1 = 8 * by + 8 >= th ? th - 1 : 8 * by + 8;

        // The block's bin from the 3 x 3 neighbourhoods of its sample points.
        std::int64_t lumaSum = 0, lumaCount = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> points;
        // The offsets are 0 and 4 at level 0 and 0, 3 and 6 above it, which makes 4 or 9 points
        // per block. The end pulled in by one at the tile border loses none of them.
        for (std::int64_t y = y0; y < y1; y += s)
          for (std::int64_t x = x0; x < x1; x += s) {
            points.emplace_back(x, y);
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                std::int32_t v[3];
                if (pixel(x + dx, y + dy, v)) {
                  lumaSum += v[0];
                  ++lumaCount;
                }
              }
          }
        if (lumaCount == 0) continue;
        // Each bin spans 2048 halved luma steps: a mean of 9000 falls into bin 4. Means from 22528
        // up, and negative ones, have no bin and the block is skipped.
        const std::int64_t blockBin = (lumaSum / lumaCount) >> 11;
        if (blockBin < 0 || blockBin >= kBins) continue;  // no bin for it

        std::vector<PointStats> stats;
        for (auto [x, y] : points) {
          std::int32_t centre[3];
          if (!pixel(x, y, centre)) continue;
          std::vector<std::int64_t> n, D;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              if (dx == 0 && dy == 0) continue;
              std::int32_t v[3];
              if (pixel(x + dx * d, y + dy * d, v)) {
                n.push_back(v[0]);
                D.push_back(std::abs(std::int64_t{centre[0]} - v[0]));
              }
            }
          if (n.empty()) continue;
          PointStats p{};
          p.meanNeighbour = meanOf(n);
          p.lumaDeviation = deviationOf(D);
          p.lumaLargest = *std::max_element(D.begin(), D.end());
          std::vector<std::int64_t> cd[2];
          // Chroma is compared 3 columns to the side and d rows up or down, whereas the luma
          // neighbours above lie d away in both directions.
          for (int ry = -1; ry <= 1; ++ry) {
            if (ry < 0 && y < 3) continue;
            if (ry > 0 && y + 3 >= th) continue;
            for (int rx = -1; rx <= 1; ++rx) {
              if (rx == 0 && ry == 0) continue;
              if (rx < 0 && x < 3) continue;
              if (rx > 0 && x + 3 >= tw) continue;
              std::int32_t v[3];
              if (!pixel(x + 3 * rx, y + d * ry, v)) continue;
              for (int k = 0; k < 2; ++k)
                cd[k].push_back(static_cast<std::uint16_t>(std::abs(std::int64_t{centre[1 + k]} - v[1 + k])));
            }
          }
          for (int k = 0; k < 2; ++k) {
            p.chromaDeviation[k] = deviationOf(cd[k]);
            p.chromaLargest[k] = cd[k].empty() ? 0 : *std::max_element(cd[k].begin(), cd[k].end());
          }
          stats.push_back(p);
        }
        if (stats.empty()) continue;

        std::vector<std::int64_t> means, lumaDev, chromaDev[2], lumaLargest, chromaLargest[2];
        for (const auto& p : stats) {
          means.push_back(p.meanNeighbour);
          lumaDev.push_back(p.lumaDeviation);
          lumaLargest.push_back(p.lumaLargest);
          for (int k = 0; k < 2; ++k) {
            chromaDev[k].push_back(p.chromaDeviation[k]);
            chromaLargest[k].push_back(p.chromaLargest[k]);
          }
        }
        // E is small when the neighbourhood means agree across the block, so an edge or gradient
        // raises it. FY and F tell how evenly the differences themselves are spread; a block has
        // to pass both kinds of limit.
        const std::int64_t E = deviationOf(means);
        const std::int64_t FY = deviationOf(lumaDev);
        const std::int64_t F[2] = {deviationOf(chromaDev[0]), deviationOf(chromaDev[1])};
        bin[b] = static_cast<int>(blockBin);

        for (int k = 0; k < 2; ++k) {
          const int c = 1 + k;
          if (!test[c] || !(E < flatChroma && F[k] < tC)) continue;
          std::int64_t v = meanOf(chromaLargest[k]);
          const std::int64_t room = tC - F[k];
          // The further the deviation stays below its limit, the more the block counts. In the
          // first pass at level 0, F of 100 leaves 156 of 256 and gives weight 9.
          const std::int64_t w = (room < 17 ? 1 : room >> 4) >> (e - 1);
          // In the two darkest bins above level 0 the second chroma leans on a high-ranked
          // difference: the largest of up to 3 points, the second of 4 to 8, the third of 9. Bin 0
          // takes that value alone, bin 1 its mean with the ordinary one.
          if (k == 1 && l > 0 && blockBin < 2) {
            std::vector<std::int64_t> sorted = chromaLargest[1];
            std::sort(sorted.rbegin(), sorted.rend());
            const std::size_t count = sorted.size();
            const std::size_t rank = count < 4 ? 0 : (count <= 8 ? 1 : 2);
            const std::int64_t G = sorted[std::min(rank, count - 1)];
            v = ((2 - blockBin) * G + blockBin * v) >> 1;
          }
          value[c][b] = static_cast<int>(v);
          weight[c][b] = static_cast<int>(w);
          blockAccepted[c][b] = 1;
          accepted[c] = true;
          histogram[c][static_cast<std::size_t>(blockBin)] += w;
        }
        if (test[0] && E < flatLuma && FY < tL) {
          std::vector<std::int64_t> sorted = lumaLargest;
          std::sort(sorted.begin(), sorted.end());
          // The lower middle of the sorted differences: index 1 for 4 points, index 4 for 9.
          const std::int64_t v = sorted[(sorted.size() - 1) / 2];
          // Four times the margin under the limit, halved with each later pass and never below 1.
          // At level 0 in the first pass FY of 92 gives 4 * 100 = 400.
          const std::int64_t w = std::min<std::int64_t>(2048, std::max<std::int64_t>(1, (4 * (tL - FY)) >> (e - 1)));
          value[0][b] = static_cast<int>(v);
          weight[0][b] = static_cast<int>(w);
          blockAccepted[0][b] = 1;
          accepted[0] = true;
          histogram[0][static_cast<std::size_t>(blockBin)] += w;
        }
      }
    }
    if (accepted[0] && accepted[1] && accepted[2]) break;
  }

  // The noise value of a bin is the weighted median of its blocks, walked from the largest value
  // down. Values 90, 60 and 30 with weights 10, 30 and 20 total 60; the running sum reaches 30 at
  // the second, so the median is 60. The bins are sorted along with the values to keep each
  // block's bin known.
  for (int c = 0; c < 3; ++c) {
    std::vector<int> keys = value[c], weights = weight[c], bins = bin;
    MathEx::QuicksortW(keys.data(), weights.data(), bins.data(), 0, static_cast<int>(nBlocks) - 1);
    for (int k = 0; k < kBins; ++k) {
      const std::int64_t H = histogram[c][static_cast<std::size_t>(k)];
      if (H <= 0) continue;
      // The section weight is the bin's block weight in units of 256, at least 1: a sum of 1500
      // gives 5.
      const std::int64_t sw = H <= 256 ? 1 : H >> 8;
      std::int64_t total = 0;
      for (std::int64_t i = 0; i < nBlocks; ++i)
        if (bins[static_cast<std::size_t>(i)] == k) total += weights[static_cast<std::size_t>(i)];
      std::int64_t running = 0, median = 0;
      for (std::int64_t i = 0; i < nBlocks; ++i) {
        if (bins[static_cast<std::size_t>(i)] != k) continue;
        running += weights[static_cast<std::size_t>(i)];
        if (running >= total / 2) {
          median = keys[static_cast<std::size_t>(i)];
          break;
        }
      }
      // Offset within the level's 99 values. Bin 4 of the first chroma is 13, so its value, weight
      // and evidence sit at 13, 46 and 79.
      const int at = 3 * k + c;
      out[66 + at] = static_cast<std::int32_t>(std::min<std::int64_t>(out[66 + at] + sw, kEvidenceCap[c]));
      out[at] = static_cast<std::int32_t>(out[at] + median * sw);
      out[33 + at] = static_cast<std::int32_t>(out[33 + at] + sw);
    }
  }
}

SectionRecord measureSection(const std::vector<HostLevel>& levels, std::int64_t tile, std::int64_t j, std::int64_t i,
                             int level0Tiles) {
  SectionRecord record{};
  for (std::size_t l = 0; l < levels.size() && l < static_cast<std::size_t>(kSectionLevels); ++l) {
    // The tile halves with each level so that it covers the same part of the picture. From 1024 it
    // is 8 at level 7; levels 8 and 9 fall below one block and stay zero in the record.
    const std::int64_t t = tile >> l;
    if (t < 8) continue;
    const HostLevel& level = levels[l];
    if (!level.data) continue;
    const std::int64_t W = level.dims.width, R = level.dims.rows;
    // The grid is worked out again for each level, because rounding can give a small level fewer
    // tiles than level 0. A section without a tile there contributes nothing.
    const std::int64_t across = tilesAlong(W, t), down = tilesAlong(R, t);
    if (j >= across || i >= down) continue;
    const std::int64_t x0 = t * j, y0 = t * i;
    // The last tile runs to the image border, so it can be shorter or up to half a tile longer
    // than t.
    const std::int64_t tw = j == across - 1 ? W - x0 : std::min(t, W - x0);
    const std::int64_t th = i == down - 1 ? R - y0 : std::min(t, R - y0);
    if (tw < 8 || th < 8) continue;
    // Level 0 visits every second block in both directions, or every third from 20 tiles on; the
    // smaller levels visit all of them.
    const int step = l == 0 ? (level0Tiles < 20 ? 2 : 3) : 1;
    measureLevel(level, static_cast<int>(l), x0, y0, tw, th, step, record.data() + l * kLevelBlock);
  }
  return record;
}

// An unreadable level still gets an empty entry. Dropping it would shift the later levels against
// their level numbers.
std::vector<HostLevel> hostLevels(const xPyramid& pyramid) {
  std::vector<HostLevel> levels;
  for (const auto& image : pyramid.levels()) {
    HostLevel h;
    if (image && image->buffer() && image->buffer()->data() && image->dims().pixelBytes == 8) {
      h.data = image->buffer()->data();
      h.size = image->buffer()->size();
      h.dims = image->dims();
    }
    levels.push_back(h);
  }
  return levels;
}

using Values = std::array<std::array<std::int64_t, 3>, kBins>;

// Smooths one channel over the bins, reading from a copy so that no bin sees a neighbour already
// smoothed in this pass.
void smoothPass(Values& y, int c) {
  Values before = y;
  y[0][c] = static_cast<std::int64_t>(std::floor((before[0][c] + before[1][c]) / 2.0));
  y[10][c] = static_cast<std::int64_t>(std::floor((before[9][c] + before[10][c]) / 2.0));
  for (int k = 1; k < 10; ++k) {
    const std::int64_t a = before[k - 1][c], b = before[k][c], cc = before[k + 1][c];
    // Each neighbour is weighted by the sum on the opposite side, which holds back a large
    // outlier. For 10, 20, 60: p is 30, q and r are 80, and the result is 4200 / 190, about 22.
    // When r is 0 the divisor would be 0 too, so the bin is left alone.
    const std::int64_t p = std::abs(a + b), q = std::abs(b + cc), r = std::max(p, q);
    if (r <= 0) continue;
    const std::int64_t z = (16 * (a * q + cc * p + b * r)) / (p + q + r);
    // z counts sixteenths, and the value is rounded up only from 9/16 on.
    y[k][c] = z / 16 + (z % 16 >= 9 ? 1 : 0);
  }
  for (auto& v : y)
    if (v[c] >= 21907) v[c] = 21906;
}

}  // namespace

void MathEx::QuicksortW(int* keys, int* first, int* second, int lo, int hi) {
  // Hoare partition around the range's first key, descending; the smaller
  // part recursively, the larger in the loop.
  while (lo < hi) {
    // The pivot is kept by value because exchanges can move its element. Starting from the first
    // key also makes j end below hi, so both parts are shorter than the range and the loop
    // terminates.
    const int pivot = keys[lo];
    int i = lo - 1, j = hi + 1;
    for (;;) {
      do ++i;
      while (keys[i] > pivot);
      do --j;
      while (keys[j] < pivot);
      if (i >= j) break;
      std::swap(keys[i], keys[j]);
      std::swap(first[i], first[j]);
      std::swap(second[i], second[j]);
    }
    // Recursing into the smaller part limits the depth to about the base-2 logarithm of the range,
    // even for sorted or equal keys.
    if (j - lo < hi - j) {
      QuicksortW(keys, first, second, lo, j);
      lo = j + 1;
    } else {
      QuicksortW(keys, first, second, j + 1, hi);
      hi = j;
    }
  }
}

// Builds a trend through the bins and blends each value with it by evidence. Bin 0 is left
// unchanged.
void MergeTrend(std::int32_t y[kProfileBins], const std::int32_t w[kProfileBins]) {
  std::int64_t d[kBins] = {};
  for (int k = 1; k < kBins; ++k) d[k] = std::int64_t{y[k]} - y[k - 1];
  // A negative s means the steps fall off from the dark end to the bright one; the trend then
  // bends, its step changing by s per bin. Otherwise it is a straight line from the first value to
  // the last.
  const std::int64_t s = (d[1] + d[9]) / 10;
  double slope[kBins] = {};
  if (s < 0) {
    for (int k = 1; k < kBins; ++k) slope[k] = static_cast<double>(k >= 2 && k <= 9 ? d[1] + (k - 1) * s : d[k]);
  } else {
    for (int k = 1; k < kBins; ++k) slope[k] = static_cast<double>(std::int64_t{y[10]} - y[0]) / 10.0;
  }
  std::int64_t t[kBins];
  t[0] = y[0];
  for (int k = 1; k < kBins; ++k) t[k] = static_cast<std::int64_t>(static_cast<double>(t[k - 1]) + slope[k]);
  // The trend's miss at bin 9 is spread linearly over the bins, so the corrected trend meets y[9]
  // exactly. A miss of 18 takes 6 off at bin 3.
  const std::int64_t e = t[9] - y[9];
  double mean = 0, weights = 0;
  for (int k = 0; k < kBins; ++k) {
    mean += y[k];
    weights += w[k];
  }
  mean /= kBins;
  const double h = weights / kBins == 0 ? 1.0 : weights / kBins;
  std::int32_t out[kBins];
  out[0] = y[0];
  for (int k = 1; k < kBins; ++k) {
    const std::int64_t u = t[k] - (e * k) / 9;
    if (u == y[k]) {
      out[k] = static_cast<std::int32_t>(u);
      continue;
    }
    const double spread = std::abs(static_cast<double>(u) - mean);
    std::int64_t v;
    if (spread == 0) {
      // The value's own weight grows without bound as the trend meets the
      // mean: the blend is the value itself.
      v = y[k];
    } else {
      // A value counts more the nearer its trend lies to the mean. With y 800, trend 600, mean 700
      // and both w and h 50, g is 350 and the blend is (800 * 350 + 600 * 50) / 400 = 775.
      const double g = mean / spread * w[k];
      const double sum = g + h;
      v = sum > 0 ? static_cast<std::int64_t>((y[k] * g + static_cast<double>(u) * h) / sum) : u;
    }
    if (v < 2) v = 1;
    // A bin with evidence can be lowered by the blend but not raised, apart from the floor of 1 on
    // v; a bin without evidence takes the blend as it is.
    out[k] = static_cast<std::int32_t>(y[k] < v && w[k] != 0 ? y[k] : v);
  }
  std::copy(out, out + kBins, y);
}

QFNOISEPROFILE01 BuildProfile(std::unique_ptr<xPyramid>& pyramid, const ThreadStarter& start) {
  QFNOISEPROFILE01 profile{};
  if (!pyramid || pyramid->levelOffset() != 0 || pyramid->levels().empty() || !pyramid->level(0)) return profile;
  VT_NS::helper::Profiler profiler("_L_D_PROFILE[New]: ");

  const std::vector<HostLevel> levels = hostLevels(*pyramid);
  const auto& base = pyramid->level(0)->dims();
  const std::int64_t columns = tilesAlong(base.width, 1024), rows = tilesAlong(base.rows, 1024);
  const int level0Tiles = static_cast<int>(columns * rows);
  std::vector<SectionRecord> sections(static_cast<std::size_t>(columns * rows), SectionRecord{});

  // One thread per section; a section whose thread cannot be started is
  // measured here once the started threads are joined.
  std::vector<std::thread> threads;
  std::int64_t started = 0;
  const std::int64_t n = columns * rows;
  const auto job = [&](std::int64_t k) {
    sections[static_cast<std::size_t>(k)] = measureSection(levels, 1024, k % columns, k / columns, level0Tiles);
  };
  try {
    // Reserving first keeps push_back from reallocating, and so from throwing while it holds a
    // running thread. The jobs refer to locals of this function, so every started thread has to be
    // joined before it returns.
    threads.reserve(static_cast<std::size_t>(n));
    for (; started < n; ++started) {
      const std::int64_t k = started;
      std::function<void()> work = [&job, k] { job(k); };
      threads.push_back(start ? start(std::move(work)) : std::thread(std::move(work)));
    }
  } catch (...) {
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
  // started advances only after a thread is stored, so this resumes at the section whose start
  // failed. If the reservation failed, it measures them all.
  for (std::int64_t k = started; k < n; ++k) job(k);

  return MergeSections(sections, static_cast<int>(std::min<std::size_t>(pyramid->levelCount(), kProfileLevels)));
}

// Works from level 0 upwards, since each level is limited by the already limited one below it.
// Smoothing waits until all levels have been through this.
QFNOISEPROFILE01 MergeSections(const std::vector<calculator::SECTIONPROFILE>& sections, int levelCount) {
  QFNOISEPROFILE01 profile{};
  levelCount = std::clamp(levelCount, 0, kProfileLevels);
  for (int l = 0; l < kProfileLevels; ++l) {
    profile.levels[l].bins = kBins;
    profile.levels[l].index = l;
  }
  profile.levelCount = levelCount;
  profile.flag1 = 0;

  std::vector<Values> value(static_cast<std::size_t>(levelCount)), weight(static_cast<std::size_t>(levelCount));
  for (int l = 0; l < levelCount; ++l) {
    Values& y = value[static_cast<std::size_t>(l)];
    Values& w = weight[static_cast<std::size_t>(l)];
    // 1. Sums over the sections.
    for (int k = 0; k < kBins; ++k)
      for (int c = 0; c < 3; ++c) {
        std::int64_t S = 0, W = 0, C = 0;
        const int at = 3 * k + c;
        if (l < kSectionLevels)
          for (const auto& s : sections) {
            S += s[static_cast<std::size_t>(l * kLevelBlock + at)];
            W += s[static_cast<std::size_t>(l * kLevelBlock + 33 + at)];
            C += s[static_cast<std::size_t>(l * kLevelBlock + 66 + at)];
          }
        // The mean of the section medians by section weight, divided by 16. Medians 1600 with
        // weight 3 and 800 with weight 1 give 5600 / 4 = 1400, then 87.
        y[k][c] = W > 0 ? (S / W) >> 4 : 0;
        w[k][c] = C;
      }
    // 2. Gaps filled from the nearest bins with data.
    const Values before = y;
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < kBins; ++k) {
        if (w[k][c] >= 1) {
          if (y[k][c] == 0) y[k][c] = 1;
          continue;
        }
        // p and q are the distances to the nearest bins with evidence; without one they reach to
        // just outside the range. Between 40 in bin 2 and 80 in bin 6, bin 3 gets (3 * 40 + 1 *
        // 80) / 4 = 50.
        std::int64_t ay = 0, az = 0, p = k + 1, q = 11 - k;
        for (int b = k - 1; b >= 0; --b)
          if (w[b][c] > 0) {
            ay = before[b][c];
            p = k - b;
            break;
          }
        for (int b = k + 1; b < kBins; ++b)
          if (w[b][c] > 0) {
            az = before[b][c];
            q = b - k;
            break;
          }
        // A missing side is replaced by a reduced copy of the other, so the values fall off
        // towards the open end: with 60 in bin 8 as the last data, bin 10 gets (60 + 2 * 30) / 3 =
        // 40. A channel without evidence ends up at 1 throughout.
        if (az == 0) az = ay / (q + 1);
        if (ay == 0) ay = az / (p + 1);
        const std::int64_t v = (q * ay + p * az) / (q + p);
        y[k][c] = v == 0 ? 1 : v;
      }
    // 3. Limits against the level below.
    if (l > 0) {
      const Values& below = value[static_cast<std::size_t>(l - 1)];
      // The luma limit uses this level's chroma before it is limited itself. With 100 below and
      // own values 90, 40 and 60, the limit is the larger of 70 and 80, so luma becomes 80.
      const Values own = y;
      for (int k = 0; k < kBins; ++k) {
        if (own[k][0] != 0 && below[k][0] != 0) {
          const std::int64_t limit = std::max((below[k][0] + own[k][1]) / 2, (below[k][0] + own[k][2]) / 2);
          y[k][0] = std::min(y[k][0], limit);
        }
        for (int c = 1; c < 3; ++c)
          if (own[k][c] != 0 && below[k][c] != 0) y[k][c] = std::min(y[k][c], below[k][c]);
      }
    }
    // 4. The level-0 luma drawn towards its trend.
    if (l == 0) {
      std::int32_t yy[kBins], ww[kBins];
      for (int k = 0; k < kBins; ++k) {
        yy[k] = static_cast<std::int32_t>(y[k][0]);
        ww[k] = static_cast<std::int32_t>(std::min<std::int64_t>(w[k][0], INT32_MAX));
      }
      // This has to come before the weights are raised to 1: MergeTrend takes a weight of 0 as a
      // bin without evidence.
      MergeTrend(yy, ww);
      for (int k = 0; k < kBins; ++k) y[k][0] = yy[k];
    }
    // 5. Every weight at least 1.
    for (auto& b : w)
      for (auto& v : b) v = std::max<std::int64_t>(v, 1);
  }
  // 6. Smoothing, two passes per channel on every level.
  for (auto& y : value)
    for (int c = 0; c < 3; ++c) {
      smoothPass(y, c);
      smoothPass(y, c);
    }
  // 7. Evidence adjustment.
  if (levelCount >= 2) {
    std::int64_t sumY = 0, sumC = 0;
    for (int k = 0; k < 8; ++k) {
      sumY += weight[0][k][0];
      sumC += weight[1][k][1] + weight[1][k][2];
    }
    // With every weight at least 1 the sums are at least 8 and 16, so the averages A and B used as
    // divisors are never 0.
    if (sumY >= 8 && sumC >= 8) {
      const std::int64_t A = sumY / 8, B = sumC / 8;
      for (int P = 0; P < levelCount; ++P) {
        Values& y = value[static_cast<std::size_t>(P)];
        for (int k = 0; k < kBins; ++k) {
          // The adjustment is strongest in the dark bins and on the low levels: n / F is 1 for bin
          // 0 of level 0 and 2 / 22 for bin 10.
          const std::int64_t n = 22 - 2 * k, F = 11 * P + 22;
          const std::int64_t R = y[k][0];
          const std::int64_t wY = weight[0][k][0], wC = weight[1][k][1] + weight[1][k][2];
          const std::int64_t f1 = ((R * wY / A) - R) * n / F;
          const std::int64_t f2 = ((R * wC / B) - R) * n / F;
          // Evidence above average raises the luma value, at most to double; evidence below
          // average cannot lower it. At bin 0 of level 0, R of 100 with wY at 1.5 A and wC equal
          // to B gives f1 50, f2 0 and the result 125.
          y[k][0] = std::clamp(R + (f1 + f2) / 2, std::min(R, 2 * R), std::max(R, 2 * R));
          for (int c = 1; c < 3; ++c) {
            const std::int64_t U = y[k][c];
            y[k][c] = std::min(std::max(U, U * wC / B), std::max(U, 2 * U));
          }
        }
        // Above level 0 the chroma of the two darkest bins is then cut to a half and three
        // quarters.
        if (P > 0)
          for (int c = 1; c < 3; ++c) {
            y[0][c] /= 2;
            y[1][c] = y[1][c] * 3 / 4;
          }
      }
    }
  }
  // Levels from levelCount on keep zero values and weights, with just their bin count and index
  // set.
  for (int l = 0; l < levelCount; ++l)
    for (int k = 0; k < kBins; ++k)
      for (int c = 0; c < 3; ++c) {
        profile.levels[l].values[k][c] = static_cast<std::int32_t>(value[static_cast<std::size_t>(l)][k][c]);
        profile.levels[l].weights[k][c] =
            static_cast<std::int32_t>(std::min<std::int64_t>(weight[static_cast<std::size_t>(l)][k][c], INT32_MAX));
      }
  return profile;
}

calculator::SECTIONPROFILE MeasureSection(const xPyramid& pyramid, std::int64_t column, std::int64_t row) {
  if (pyramid.levelOffset() != 0 || !pyramid.level(0)) return {};
  const auto& base = pyramid.level(0)->dims();
  // The tile count of the whole pyramid is needed even for one section, because it sets the block
  // step at level 0. This gives the same record as BuildProfile's job.
  const int level0Tiles = static_cast<int>(tilesAlong(base.width, 1024) * tilesAlong(base.rows, 1024));
  return measureSection(hostLevels(pyramid), 1024, column, row, level0Tiles);
}

QFNOISEPROFILE01 QFFilterRunner::doBuildProfile(Context& context, xKernel* kernel) const {
  if (!kernel || !context._srcPyramid) return QFNOISEPROFILE01{};
  // refill only queues the frame's conversion, so the queue has to run before the pyramid is
  // copied to the host.
  if (!kernel->run()) return QFNOISEPROFILE01{};
  std::unique_ptr<xPyramid> copy = context._srcPyramid->toHost();
  if (!copy) return QFNOISEPROFILE01{};
  return BuildProfile(copy);
}

std::optional<ResultData> QFFilterRunnerPhoto::Filter(std::shared_ptr<const xDevice> device, const InputData& input,
                                                      const std::optional<ResultData>& previous,
                                                      const std::vector<ImageDataDesc>& sources,
                                                      const ImageDataDesc& destination,
                                                      const std::atomic<bool>* cancel) {
  // Failure is the preset that the early returns leave in place; only fallBack and the completed
  // run replace it.
  _outcome = Outcome::kFailed;
  VT_NS::helper::Profiler profiler("[_L_D_[All Filter]: ");
  // A cancelled render leaves the destination untouched and returns an empty result instead of the
  // previous one.
  if (cancel && cancel->load()) return ResultData{};
  if (!device || sources.empty()) return std::nullopt;
  const ImageDataDesc& current = sources.front();
  // After a successful copy the previous result is returned, so what earlier frames established is
  // carried on. If the copy fails there is nothing to keep.
  const auto fallBack = [&]() -> std::optional<ResultData> {
    _outcome = passThrough(*device, current, destination) ? Outcome::kPassedThrough : Outcome::kFailed;
    if (_outcome == Outcome::kFailed) return std::nullopt;
    return previous;
  };

  FilterParams params;
  for (int i = 0; i < 24; ++i) params.fields[static_cast<std::size_t>(i)] = input.values[static_cast<std::size_t>(i)];
  // Halfway between 128 and the size ramp in field 18: a ramp of 128 gives 128, a ramp of 64 gives
  // 96.
  params.fields[17] = 128 - (128 - params.fields[18]) / 2;

  // Its own context, without the pool's initialisation: no pyramids, tables
  // or device buffers.
  Context context;
  std::unique_ptr<xKernel> kernel = device->createKernel();
  if (!kernel || !doCreateTempImages(current, kernel.get())) return fallBack();
  const QFNOISEPROFILE01 profile =
      previous && previous->profile ? *previous->profile : doBuildProfile(context, kernel.get());
  // The empty profile that doBuildProfile returns when it cannot measure has no levels and is
  // refused here, which leads to the pass-through.
  if (!doCalcThres(context, profile, params)) return fallBack();
  const std::vector<Context*> single{&context};
  if (!doDetectEdges(single, kernel.get(), params, 0) || !doCalcGrads(single, kernel.get(), params, 0) ||
      !doFilter(context, kernel.get(), params, 0))
    return fallBack();
  if (!kernel->run()) return fallBack();
  ResultData result;
  result.profile = profile;
  result.params = params.fields;
  _outcome = Outcome::kRendered;
  return result;
}

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
