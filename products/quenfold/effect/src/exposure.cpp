// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Light and White Balance: the exposure curve and the grey-world red and blue
// gains measured on a reduced level of the reconstructed frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "parallelsdk/kernel.h"
#include "quenfold/runner.h"

// Derives a frame's brightening curve and its red and blue gains. _calcColors decides whether a
// measurement is needed; if so, it runs the queued kernel work first, because the pyramid level it
// copies to the host is filled by that work. The copy is cut into tiles measured in parallel, each
// into its own slot, and the slots are summed after the threads are joined. The summed histogram
// yields an exposure factor, which together with the light setting shapes a 65536-entry curve,
// reused from the previous result when both still match.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

namespace {

namespace p = ::VT_PLUGINROOT_NS::qf;

// Even, so sampling every second pixel from each tile's origin lands on the same grid as sampling
// the whole image.
constexpr std::int64_t kTile = 1024;

struct TileStats {
  double red = 0;
  double green = 0;
  double blue = 0;
  std::array<std::uint64_t, 256> histogram{};
};

// A remainder of up to half a tile joins the last tile instead of getting its own: 2500 gives 2
// tiles, the last 1476 long, while 2600 gives 3, the last 552 long. A length under 1024 still gets
// one tile.
std::int64_t tilesAlong(std::int64_t length) {
  return length / kTile + ((length < kTile || length % kTile > kTile / 2) ? 1 : 0);
}

std::int32_t toChannel(std::int32_t t) {
  const std::int32_t v = (t >> 10) + ((t & 0x400) ? 2 : 0);
  return std::clamp(v, 0, 65535);
}

// Every second pixel of every second row of one tile.
void measureTile(const std::uint8_t* data, std::size_t size, const common::Dimensions& d, std::int64_t x0,
                 std::int64_t y0, std::int64_t width, std::int64_t height, TileStats& out) {
  for (std::int64_t r = 0; r < height; r += 2) {
    const std::int64_t row = common::rowOffset(d, y0 + r, 8);
    if (row < 0) continue;
    for (std::int64_t c = 0; c < width; c += 2) {
      const std::int64_t at = row + (x0 + c) * 8;
      if (at < 0 || static_cast<std::size_t>(at) + 8 > size) continue;
      std::uint16_t w[4];
      std::memcpy(w, data + at, sizeof w);
      // Luma is stored as a 16-bit magnitude with its sign in the top bit of the next word, unlike
      // the two chroma words, which are plain signed 16-bit values.
      const std::int32_t y = (w[1] & 0x8000) ? -std::int32_t{w[0]} : std::int32_t{w[0]};
      const std::int32_t cr = static_cast<std::int16_t>(w[2]);
      const std::int32_t cb = static_cast<std::int16_t>(w[3]);
      const std::uint32_t R = static_cast<std::uint32_t>(toChannel(1526 * y + 2092 * cr));
      const std::uint32_t G = static_cast<std::uint32_t>(toChannel(1526 * y - 1066 * cr - 516 * cb));
      const std::uint32_t B = static_cast<std::uint32_t>(toChannel(1526 * y + 2644 * cb));
      // Multiplying by about 2^32 / 3 and shifting by 40 divides by 768, giving the channel mean
      // on a 0 to 255 scale; the largest sum, 196605, gives 255.
      const std::uint32_t g = static_cast<std::uint32_t>((std::uint64_t{R + G + B} * 1431655766ull) >> 40);
      // Weighting by the squared grey level lets bright pixels dominate the gains. The products
      // below still fit 32 bits: 65535 * 255 * 255 is 4261413375.
      const std::uint32_t g2 = g * g;
      out.red += static_cast<double>(R * g2) * 0.00390625;
      out.green += static_cast<double>(G * g2) * 0.00390625;
      out.blue += static_cast<double>(B * g2) * 0.00390625;
      ++out.histogram[std::min<std::uint32_t>(g, 255)];
    }
  }
}

std::thread startThread(std::function<void()> job) { return std::thread(std::move(job)); }

}  // namespace

std::shared_ptr<const std::vector<std::int32_t>> CreateExposureLUT(float exposure, float light) {
  auto curve = std::make_shared<std::vector<std::int32_t>>(65536);
  std::vector<std::int32_t>& v = *curve;
  if (light == 0.0f) {
    for (std::int32_t i = 0; i < 65536; ++i) v[i] = i;
    return curve;
  }
  // c is negative or zero for a light from 0 to 128 and a non-negative exposure, so the sigmoid
  // below rises from 0. Exposure 2 and light 128 give c = -5, and entry 13107 (x = -1) becomes
  // 30284.
  const float c = (std::min(exposure * 2.5f, 10.0f) * light + (128.0f - light)) * -0.0078125f;
  for (std::int32_t i = 0; i < 65536; ++i) {
    const double x = (static_cast<double>(i) / 65535.0) * static_cast<double>(c);
    const double s = (2.0 / (std::exp(x) + 1.0) - 1.0) * 65535.0;
    // Taking the larger value means the curve never darkens an input.
    v[i] = std::max(i, static_cast<std::int32_t>(s));
  }
  return curve;
}

std::pair<float, float> calculateAlphaAndBeta(const std::array<std::uint64_t, 256>& histogram) {
  std::array<std::uint64_t, 256> C{};
  std::uint64_t sum = 0;
  for (int k = 0; k < 256; ++k) C[k] = sum += histogram[k];
  const float T = static_cast<float>(C[255]);
  // 2.5 percent of the samples, cut off at each end of the histogram.
  const float c = T / 100.0f * 5.0f * 0.5f;
  int lo = 256;
  for (int k = 0; k < 256; ++k)
    if (static_cast<float>(C[k]) >= c) {
      lo = k;
      break;
    }
  int hi = -1;
  for (int k = 255; k >= 0; --k)
    if (static_cast<float>(C[k]) < T - c) {
      hi = k;
      break;
    }
  // An empty histogram gives lo 0 and hi -1, and a single filled bin gives hi just below lo; both
  // fall back to alpha 1.
  const int w = hi - lo;
  const float alpha = w > 0 ? 255.0f / static_cast<float>(w) : 1.0f;
  return {alpha, alpha * static_cast<float>(-lo)};
}

ColorMeasurement calcGrayscaleHistogram(const std::shared_ptr<xImage>& image, bool contrast,
                                        const ThreadStarter& start) {
  ColorMeasurement out;
  if (!image || !image->buffer() || !image->buffer()->data()) return out;
  const common::Dimensions& d = image->dims();
  if (d.width <= 0 || d.rows <= 0 || d.pixelBytes != 8) return out;
  const std::int64_t across = tilesAlong(d.width);
  const std::int64_t down = tilesAlong(d.rows);
  const std::int64_t n = across * down;
  if (n <= 0) return out;

  std::vector<TileStats> stats(static_cast<std::size_t>(n));
  const std::uint8_t* data = image->buffer()->data();
  const std::size_t size = image->buffer()->size();
  const auto job = [&, data, size](std::int64_t k) {
    const std::int64_t col = k % across, row = k / across;
    const std::int64_t x0 = kTile * col, y0 = kTile * row;
    const std::int64_t w = col == across - 1 ? d.width - x0 : std::min<std::int64_t>(kTile, d.width - x0);
    const std::int64_t h = row == down - 1 ? d.rows - y0 : std::min<std::int64_t>(kTile, d.rows - y0);
    measureTile(data, size, d, x0, y0, w, h, stats[static_cast<std::size_t>(k)]);
  };

  // One thread per tile; when one cannot be started, the tiles from there on
  // are measured here, and the threads already running are joined.
  std::vector<std::thread> threads;
  std::int64_t started = 0;
  try {
    // Reserving first keeps push_back from reallocating, and so from throwing while it holds a
    // running thread.
    threads.reserve(static_cast<std::size_t>(n));
    for (; started < n; ++started) {
      const std::int64_t k = started;
      std::function<void()> work = [&job, k] { job(k); };
      threads.push_back(start ? start(std::move(work)) : startThread(std::move(work)));
    }
  } catch (...) {
  }
  // started advances after a thread is stored, so the tile whose start threw is included here.
  for (std::int64_t k = started; k < n; ++k) job(k);
  for (auto& t : threads)
    if (t.joinable()) t.join();

  double sr = 0, sg = 0, sb = 0;
  std::array<std::uint64_t, 256> histogram{};
  for (const TileStats& s : stats) {
    sr += s.red;
    sg += s.green;
    sb += s.blue;
    for (int g = 0; g < 256; ++g) histogram[g] += s.histogram[g];
  }
  // Without both sums positive the gains keep their defaults, which also avoids dividing by zero.
  if (sr > 0 && sb > 0) {
    out.redGain = static_cast<float>(sg / sr);
    out.blueGain = static_cast<float>(sg / sb);
  }
  const auto [alpha, beta] = contrast ? calculateAlphaAndBeta(histogram) : std::pair<float, float>{1.0f, 1.0f};
  // With lo 10 and hi 112, alpha is 2.5 and beta -25, so the exposure is 2.5 * 231 / 256, about
  // 2.256.
  out.exposure = alpha * (beta + 256.0f) * 0.00390625f;
  return out;
}

std::optional<CalcColors> QFFilterRunner::_calcColors(Context& ctx, xKernel* kernel, const FilterParams& params,
                                                      std::optional<CalcColors> previous, bool fixedExposure) const {
  CalcColors result;
  const std::int32_t light = params.fields[p::kFieldExposure];
  ColorMeasurement measured;
  if (params.fields[p::kFieldWhiteBalance] != 0 || (!fixedExposure && light >= 1)) {
    // The measurement reads the reconstructed coarser levels: everything
    // queued so far runs now. A run that fails leaves nothing to measure.
    if (!kernel || !kernel->run()) return std::nullopt;
    const std::size_t levels = ctx._resultPyramid ? ctx._resultPyramid->levelCount() : 0;
    // Picks the third level, or the last one when there are fewer.
    const std::size_t i = levels == 0 ? 0 : std::min<std::size_t>(levels, 3) - 1;
    const auto level = ctx._resultPyramid ? ctx._resultPyramid->level(i) : nullptr;
    std::shared_ptr<xImage> copy;
    if (level) copy = std::shared_ptr<xImage>(level->toHost());
    measured = calcGrayscaleHistogram(copy, !fixedExposure);
  }
  float f = 2.0f;
  if (!fixedExposure) {
    // Limits the factor to 1.04 through 2.5 and cuts it to two decimals: 2.256 becomes 2.25, and
    // anything below 1.05 becomes 1.04.
    const float x = measured.exposure < 1.05f ? 104.99999f : std::min(measured.exposure, 2.5f) * 100.0f;
    f = static_cast<float>(static_cast<std::int32_t>(x)) / 100.0f;
  }
  result.factor = f;
  result.light = light;
  result.redGain = measured.redGain;
  result.blueGain = measured.blueGain;
  // Factors are compared in whole thousandths; a match shares the constant curve and spares
  // recomputing 65536 exponentials.
  if (previous && previous->light == light &&
      static_cast<std::int64_t>(previous->factor * 1000.0f) == static_cast<std::int64_t>(f * 1000.0f) &&
      previous->curve && !previous->curve->empty()) {
    result.curve = previous->curve;
  } else {
    result.curve = CreateExposureLUT(f, static_cast<float>(light));
  }
  return result;
}

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
