// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Edge detection, level-by-level smoothing, the level-1 and level-0
// combines, and the bilateral grid pass of the middle levels.
#include <algorithm>
#include <cmath>

#include "pipeline/runner.h"

// Queues the kernels that turn an image pyramid into a retouched frame; running them is left to
// the caller. doDetectEdges makes edge and gradient maps, doFilters works from the coarsest level
// back to level 1, doFilter1 finishes level 1 and enlarges it, and doFilter0 writes the
// destination. The steps hand images on through RunContext, so their order is fixed: doFilter1
// needs _upSource and _upResult from doFilters, and doFilter0 needs the full-size pair and the
// blurred shine level from doFilter1. Temporary image slot 0 is scratch for upscales and blurs,
// while slots 1 and 2 hold intermediate images and the bilateral grid.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

namespace {

using Buffer = std::weak_ptr<xBuffer>;
using Runner = BVFilterRunner;

// Describes tightly packed rows, so 100 pixels of 16 bytes give a rowBytes of 1600. It describes
// memory and allocates none.
common::Dimensions view(int width, int rows, int bytes, common::ImagePixelType type) {
  common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.rowBytes = width * bytes;
  d.pixelBytes = bytes;
  d.planes = 1;
  d.pixelType = type;
  return d;
}

// Work sizes are given as rows first, then columns. A negative size becomes 0 before the cast, as
// it would otherwise wrap to a huge unsigned count.
std::pair<std::uint32_t, std::uint32_t> work(const common::Dimensions& d) {
  return {static_cast<std::uint32_t>(std::max(d.rows, 0)), static_cast<std::uint32_t>(std::max(d.width, 0))};
}

// Keeps a kernel's argument list complete when an image is absent, by putting an image made by the
// kernel in its place.
std::shared_ptr<xImage> orPlaceholder(xKernel* kernel, std::shared_ptr<xImage> image) {
  return image ? image : kernel->makeImage();
}

// Both handles are weak: they do not keep the buffers alive, and a failed upload shows as an
// expired handle.
struct Tables {
  Buffer edge;
  Buffer combine;
};

// Uploads both tables; empty when a table is missing or an upload fails.
std::optional<Tables> upload(xKernel* kernel, const CalcValues& values) {
  if (!kernel || !kernel->device().lock() || values.count == 0 || !values.edge || !values.combine) return std::nullopt;
  const std::size_t bytes = values.count * sizeof(Entry4);
  Tables t;
  t.edge = kernel->buffer(values.edge.get(), bytes);
  t.combine = kernel->buffer(values.combine.get(), bytes);
  if (t.edge.expired() || t.combine.expired()) return std::nullopt;
  return t;
}

// The level the frame is retouched from (base), the plan there, and the
// number of levels used: level L of the plan is pyramid level base + L.
struct Work {
  int base = 0;
  PyramidInfo info;
  unsigned long n = 0;
};

// The run's own working level and plan, when set, replace the info passed in. The level count is
// the smaller of what the plan asks for and what the pyramid holds from base up: with 7 stored
// levels, base 2 and a plan of 4 levels, n is min(5, 4) = 4.
Work working(const Runner::Context& context, const Runner::RunContext& run, PyramidInfo info) {
  Work w;
  w.info = info;
  if (run._working) {
    w.base = run._working->base;
    w.info = run._working->plan;
  }
  const unsigned long stored = context._pyramid ? context._pyramid->levelCount() : 0;
  // Comparing before subtracting keeps the unsigned difference from wrapping when base lies at or
  // beyond the stored levels; n is then 0.
  w.n = stored > static_cast<unsigned long>(w.base)
            ? std::min<unsigned long>(stored - static_cast<unsigned long>(w.base), w.info.levelCount)
            : 0;
  return w;
}

// 2x bicubic upscale of source into target.
void upscaleImage(Runner::RunContext& run, xKernel* kernel, const xImage::Descr& source,
                  const xImage::Descr& target) {
  const common::Dimensions& T = target.dims;
  const common::Dimensions& s = source.dims;
  // The intermediate is as wide as the target and has four rows more. It takes slot 0, so neither
  // source nor target may be an image in that slot.
  const xImage::Descr V = run.getTempImage(0, view(T.width, T.rows + 4, 16, kPixelMask));
  auto& a = kernel->add("process_scaleUp2Bicubic_stage1");
  a.param(source, true).param(target, false).param(V, false);
  // Stage 1 covers the source's columns and stage 2 the target's, both with one work row more than
  // the source has.
  a.workSize = {static_cast<std::uint32_t>(s.rows + 1), static_cast<std::uint32_t>(s.width)};
  auto& b = kernel->add("process_scaleUp2Bicubic_stage2");
  b.param(V, true).param(target, false);
  b.workSize = {static_cast<std::uint32_t>(s.rows + 1), static_cast<std::uint32_t>(T.width)};
}

void upscaleImage(Runner::RunContext& run, xKernel* kernel, const std::shared_ptr<xImage>& source,
                  const xImage::Descr& target) {
  upscaleImage(run, kernel, source->descr(), target);
}

// In-place recursive Gaussian of the four channels of target.
void blurImage(Runner::RunContext& run, xKernel* kernel, const xDevice& device, const xImage::Descr& target,
               double sigma) {
  const common::Dimensions& T = target.dims;
  const xImage::Descr V = run.getTempImage(0, view(T.width, T.rows, 16, kPixelScratch));
  const int strip = blurStripWidth(device, T.width);
  const auto c = gaussianCoefficients(sigma);
  Record r;
  // Each coefficient is written four times, once per channel, so the four channels share one
  // sigma.
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) r.f(c[k]);
  r.i(0).i(strip).zeros(8);
  // Rounds up so that a narrower last strip is still covered: width 1000 with strips of 64 gives
  // 1063 / 64 = 16 strips, the last one 40 pixels wide.
  const std::uint32_t strips = static_cast<std::uint32_t>((T.width + strip - 1) / strip);
  auto& h = kernel->add("process_gaussianPixelYcc_H");
  h.param(target, true).param(V, false).param(r.bytes());
  h.workSize = {static_cast<std::uint32_t>(T.rows), 1};
  auto& down = kernel->add("process_gaussianPixelYcc_V_down");
  down.param(V, false).param(r.bytes());
  down.workSize = {strips, 1};
  auto& up = kernel->add("process_gaussianPixelYcc_V_up");
  // The last pass takes the target both as input and as output, so the unblurred pixels must
  // survive the two passes before it. Those leave their results in V.
  up.param(target, true).param(V, false).param(target, false).param(r.bytes());
  up.workSize = {strips, 1};
}

// The gradient kernel takes the edge map E as input, so it has to be queued after the edge
// detector that writes it.
bool detectEdgesLevel(const Runner::Context& context, Runner::RunContext& run, xKernel* kernel, Buffer edgeTable,
                      int level, PyramidInfo info, unsigned long n, int base) {
  const auto Y = context._pyramid->level(base + level);
  if (!Y) return false;
  const auto E = run._edges->level(base + level);
  const auto G = run._gradients->level(base + level);
  // Level number as counted from full resolution: with halfResolution 1, level 2 of the plan
  // counts as 3.
  const int scaled = level + info.halfResolution;
  auto& e = kernel->add("process_bv_edgeDetector");
  e.param(Y, true).param(E, false).param(edgeTable, true);
  // The last two values are flags for a scaled level below n and for a level above 0. Level 4 with
  // halfResolution 1 and n = 5 has scaled level 5, so the first flag is 0 and the second 1.
  e.param(Record().i(scaled).i(1).i(scaled < static_cast<int>(n) ? 1 : 0).i(level > 0 ? 1 : 0).bytes());
  e.workSize = work(Y->dims());
  auto& g = kernel->add("process_bv_gradientTempBuffer");
  g.param(Y, true).param(E, true).param(G, false).param(Record().i(scaled).i(scaled > 0 ? 1 : 0).bytes());
  g.workSize = work(Y->dims());
  return true;
}

// S is passed as output alone, so it needs no earlier content; this is what lets the coarsest
// level start the chain.
void smoothEdges(xKernel* kernel, const std::shared_ptr<xImage>& Y, const std::shared_ptr<xImage>& S,
                 const std::shared_ptr<xImage>& E, const std::shared_ptr<xImage>& G, Buffer edgeTable, int scaled) {
  auto& s = kernel->add("process_bv_smoothEdges");
  s.param(Y, true).param(S, false).param(E, true).param(G, true).param(edgeTable, true);
  s.param(Record().i(scaled).bytes());
  s.workSize = work(Y->dims());
}

}  // namespace

// The first three values are laid out as in the record of process_bv_combineLevels. Here smoothing
// takes the fourth place and the zero padding shrinks from 28 to 24, so with four-byte values both
// records are 40 bytes long.
std::vector<std::uint8_t> combineLevel1Record(int scaledLevel, int halfResolution, int smoothing) {
  return Record().i(scaledLevel).i(halfResolution).i(2).i(smoothing).zeros(24).bytes();
}

// Each side gets one cell per three pixels, rounded to the nearest, plus 5: width 100 gives 99 / 3
// + 5 = 38 columns, and width 102 gives 34 + 5 = 39.
BilateralGrid bilateralGrid(int width, int height, int uniformity, unsigned long n, int scaledLevel, int portraitSize) {
  BilateralGrid g;
  g.cols = static_cast<int>(std::floor(static_cast<double>(static_cast<float>(width - 1) / 3.0f) + 0.5)) + 5;
  g.rows = static_cast<int>(std::floor(static_cast<double>(static_cast<float>(height - 1) / 3.0f) + 0.5)) + 5;
  const int U = std::clamp(uniformity, 0, 4095);
  // k is 2 up to U = 2047 and then falls in a straight line to 1 at 4094. So b = U / k goes from
  // half of U to the whole of it: 2000 gives 1000, and 4095 gives 4095.
  float k = 2.0f;
  if (U >= 2047) k = std::max(1.0f, 2.0f - static_cast<float>(U - 2047) / 2047.0f);
  const std::uint32_t b = static_cast<std::uint32_t>(static_cast<float>(U) / k);
  // Finer levels get a larger extra. With U = 2000, n = 8 and scaledLevel 3 it is 2 * 2000 * 5 /
  // 32 = 625, so Z0 is 1625. A level at or beyond n adds nothing.
  const long spread = std::max<long>(static_cast<long>(n) - scaledLevel, 0);
  const std::uint32_t numerator = static_cast<std::uint32_t>(2 * U * spread);
  const std::uint32_t Z0 = b + (n > 0 ? numerator / static_cast<std::uint32_t>(4 * n) : 0);
  std::uint32_t Z = Z0;
  // From scaled level 4 on, portraitSize plays no part and the divisor is 3, falling to 2 as k
  // falls to 1. With U = 2000, n = 8 and level 4, Z0 is 1000 + 500 and the result is 500.
  if (scaledLevel >= 4) {
    Z = static_cast<std::uint32_t>(static_cast<float>(Z0) / (k + 1.0f));
  } else if (portraitSize > 0) {
    // A portraitSize above 96 weakens the filter in proportion: 1625 at size 192 becomes 812. The
    // min keeps smaller sizes from raising the value.
    Z = std::min<std::uint64_t>(Z0, std::uint64_t{Z0} * 96 / static_cast<std::uint64_t>(portraitSize));
  }
  // The cap comes last because Z0 can pass 4095: U = 4095 already gives b = 4095 before the extra
  // is added.
  g.strength = static_cast<int>(std::min<std::uint32_t>(Z, 4095));
  return g;
}

// Filters through a coarse grid: the input is gathered into A, the grid is convolved, and the
// output is interpolated from it with the input as guide. Input and output may be the same image,
// as processLevel passes S for both.
bool BVFilterRunner::_bilateral(Context&, RunContext& run, xKernel* kernel, std::shared_ptr<xImage> input,
                                std::shared_ptr<xImage> output, unsigned long n, int level, PyramidInfo info,
                                const FilterParams& params) const {
  if (!kernel || !input || !output) return false;
  const common::Dimensions& d = input->dims();
  const BilateralGrid g =
      bilateralGrid(d.width, d.rows, params.uniformity, n, level + info.halfResolution, params.portraitSize);
  // Too small a grid counts as success with nothing queued, so output stays as it was. The test
  // also keeps the unsigned inner sizes below from wrapping.
  if (g.cols < 3 || g.rows < 3) return true;
  // A grid column takes 22 cells side by side, so 38 columns make a row of 836 cells.
  common::Dimensions gd = view(22 * g.cols, g.rows, 16, kPixelFloat);
  const xImage::Descr A = run.getTempImage(1, gd);
  const xImage::Descr B = run.getTempImage(2, gd);
  // The 3.0f is the spacing by which bilateralGrid divides the image, so the two must change
  // together.
  const std::vector<std::uint8_t> grid = Record().i(g.cols).i(g.rows).i(22).i(g.strength).f(3.0f).f(240.0f).bytes();
  const std::uint32_t cells = static_cast<std::uint32_t>(22 * g.rows * g.cols);
  const std::pair<std::uint32_t, std::uint32_t> inner{static_cast<std::uint32_t>(g.rows - 2),
                                                      static_cast<std::uint32_t>(g.cols - 2)};

  // The temporary images may hold what an earlier step left, so they are cleared before the input
  // is gathered. B is cleared too, as the convolutions run over two rows and two columns fewer
  // than the grid has.
  auto& zero = kernel->add("process_bv_bilateralStep0_bufferZero");
  zero.param(A, false).param(B, false);
  zero.workSize = {cells, 1};
  auto& splat = kernel->add("process_bv_bilateralStep1_Downsample");
  splat.param(input, true).param(A, false).param(grid);
  splat.workSize = work(d);
  const char* passes[3] = {"process_bv_bilateralStep2_ConvolutionIter0", "process_bv_bilateralStep2_ConvolutionIter1",
                           "process_bv_bilateralStep2_ConvolutionIter2"};
  // Each kernel is queued from A to B and then from B to A, so the result ends in A, where the
  // last two steps expect it.
  for (const char* name : passes) {
    auto& forth = kernel->add(name);
    forth.param(A, true).param(B, false).param(grid);
    forth.workSize = inner;
    auto& back = kernel->add(name);
    back.param(B, true).param(A, false).param(grid);
    back.workSize = inner;
  }
  auto& norm = kernel->add("process_bv_bilateralStep3_Upsample");
  // The normalising step takes the grid alone.
  norm.param(A, false);
  norm.workSize = {cells, 1};
  auto& slice = kernel->add("process_bv_bilateralStep4_Interpolate");
  slice.param(input, true).param(output, false).param(A, true).param(grid);
  slice.workSize = work(d);
  return true;
}

bool BVFilterRunner::doDetectEdges(Context& context, RunContext& run, xKernel* kernel, const FilterParams&,
                                   const CalcValues& values, PyramidInfo info) const {
  const auto tables = upload(kernel, values);
  if (!tables || !context._pyramid || !run._edges || !run._gradients) return false;
  const Work w = working(context, run, info);
  // The loop begins at start + 1, which is scaled level 3 both at halfResolution 0 (start 2, L =
  // 3) and at 1 (start 1, L = 2). That is also where processLevel begins to smooth levels other
  // than the coarsest. With too few levels nothing is queued and the result is still true.
  const int start = std::max(1, 2 - w.info.halfResolution);
  for (int L = start + 1; L < static_cast<int>(w.n); ++L)
    if (!detectEdgesLevel(context, run, kernel, tables->edge, L, w.info, w.n, w.base)) return false;
  return true;
}

namespace {

// Recurses to the coarsest level first and builds the finer ones on the way back, as a level needs
// the finished S of the next coarser one. For n = 5, work is queued for levels 4, 3, 2 and 1:
// level 4 is smoothed, 3 and 2 are combined with the upscaled result, and level 1 stops after its
// two upscales, which doFilter1 combines.
bool processLevel(const Runner& runner, Runner::Context& context, Runner::RunContext& run, xKernel* kernel,
                  const Tables& tables, int L, PyramidInfo info, const FilterParams& params, unsigned long n, int base,
                  const xDevice& device) {
  const auto Y = context._pyramid->level(base + L);
  const auto S = run._smoothed->level(base + L);
  if (!Y || !S) return false;
  const int scaled = L + info.halfResolution;
  // Casting n before subtracting makes n = 0 give -1 instead of wrapping. With n of 2 or less,
  // level 1 is itself the coarsest; it is smoothed here, and _upResult and _upSource are left as
  // they were.
  if (L >= static_cast<int>(n) - 1) {
    smoothEdges(kernel, Y, S, orPlaceholder(kernel, run._edges->level(base + L)),
                orPlaceholder(kernel, run._gradients->level(base + L)), tables.edge, scaled);
    return true;
  }
  if (!processLevel(runner, context, run, kernel, tables, L + 1, info, params, n, base, device)) return false;
  const auto Yn = context._pyramid->level(base + L + 1);
  const auto Sn = run._smoothed->level(base + L + 1);
  if (!Yn || !Sn) return false;
  const auto E = orPlaceholder(kernel, run._edges->level(base + L));
  const auto G = orPlaceholder(kernel, run._gradients->level(base + L));

  xImage::Descr A, B;
  // Level 1's upscales are needed after this call, so they go to images owned by the run. Coarser
  // levels use slots 1 and 2, which the next finer level may reuse once this level's combine is
  // queued.
  if (L == 1 && base == 0) {
    A = run._halfResultUp->descr();
    B = run._halfSourceUp->descr();
  } else if (L == 1) {
    // Views of the half-size images at the size of the plan's level 1.
    A = xImage::Descr{run._halfResultUp, view(Y->dims().width, Y->dims().rows, 8, common::kPixelYCC)};
    B = xImage::Descr{run._halfSourceUp, view(Y->dims().width, Y->dims().rows, 8, common::kPixelYCC)};
  } else {
    A = run.getTempImage(1, view(Y->dims().width, Y->dims().rows, 8, common::kPixelYCC));
    B = run.getTempImage(2, view(Y->dims().width, Y->dims().rows, 8, common::kPixelYCC));
  }
  if (A.image.expired() || B.image.expired()) return false;

  // Comes before the upscales because _bilateral builds its grid in slots 1 and 2, the ones A and
  // B use when L is above 1. The grid pass needs n above scaled + 3: n = 7 allows it at scaled
  // level 3 but not at 4.
  if (scaled >= 3) {
    smoothEdges(kernel, Y, S, E, G, tables.edge, scaled);
    if (n > static_cast<unsigned long>(scaled) + 3 &&
        !runner._bilateral(context, run, kernel, S, S, n, L, info, params))
      return false;
  }
  upscaleImage(run, kernel, Sn, A);
  if (scaled >= 2) {
    // Real-number divisions: an integer one would give every level of fewer
    // than 200 rows the same sigma.
    const float v = static_cast<float>(Y->dims().rows) / 200.0f +
                    static_cast<float>(params.portraitSize * params.uniformity) / static_cast<float>(9600 * scaled);
    // With 500 rows, portraitSize 192, uniformity 100 and scaled level 2, v is 2.5 + 19200 / 19200
    // = 3.5. The lower limit is 2.5, and the upper one falls from 9 at scaled level 2 to 5 from
    // level 6 on.
    const float sigma = v < 2.5f ? 2.5f : std::min(static_cast<float>(std::max(11 - scaled, 5)), v);
    blurImage(run, kernel, device, A, sigma);
  }
  upscaleImage(run, kernel, Yn, B);
  if (L == 1) {
    run._upResult = A.image.lock();
    run._upSource = B.image.lock();
    return true;
  }
  // S is both input and output: its combined content replaces the smoothed one, and the next finer
  // level upscales it as its Sn.
  auto& c = kernel->add("process_bv_combineLevels");
  c.param(Y, true).param(B, true).param(S, true).param(A, true).param(S, false).param(E, true);
  c.param(tables.combine, true).param(Record().i(scaled).i(info.halfResolution).i(2).zeros(28).bytes());
  c.workSize = work(Y->dims());
  return true;
}

}  // namespace

bool BVFilterRunner::doFilters(Context& context, RunContext& run, xKernel* kernel, const FilterParams& params,
                               const CalcValues& values, PyramidInfo info) const {
  const auto tables = upload(kernel, values);
  if (!tables || !context._pyramid || !run._smoothed) return false;
  // The locked pointer is held for the whole recursion, since processLevel passes the device on by
  // reference.
  const auto device = kernel->device().lock();
  if (!device) return false;
  const Work w = working(context, run, info);
  return processLevel(*this, context, run, kernel, *tables, 1, w.info, params, w.n, w.base, *device);
}

bool BVFilterRunner::doFilter1(Context& context, RunContext& run, xKernel* kernel, const FilterParams& params,
                               const CalcValues& values, PyramidInfo info) const {
  const auto tables = upload(kernel, values);
  if (!tables || !context._pyramid || !run._smoothed) return false;
  const auto device = kernel->device().lock();
  if (!device) return false;
  const Work w = working(context, run, info);
  const auto Y = context._pyramid->level(w.base + 1);
  const auto Y0 = context._pyramid->level(0);
  const auto S = run._smoothed->level(w.base + 1);
  if (!Y || !Y0 || !S || !run._upSource || !run._upResult) return false;
  const auto E = orPlaceholder(kernel, run._edges->level(w.base + 1));
  const int scaled = 1 + w.info.halfResolution;
  // The run stores the two upscales without their view, so above base 0 the view processLevel
  // wrote through has to be laid over them again.
  const auto levelView = [&](const std::shared_ptr<xImage>& image) {
    if (w.base == 0) return image->descr();
    return xImage::Descr{image, view(Y->dims().width, Y->dims().rows, 8, common::kPixelYCC)};
  };

  auto& c = kernel->add("process_bv_combineLevel1");
  c.param(Y, true).param(levelView(run._upSource), true).param(S, true).param(levelView(run._upResult), true);
  c.param(S, false);
  c.param(E, true)
      .param(tables->combine, true)
      .param(combineLevel1Record(scaled, w.info.halfResolution, params.smoothing));
  c.workSize = work(Y->dims());

  // Sharpening works in place on the combined S, so it belongs after the combine and before the
  // upscales that carry S to full size.
  if (params.sharpness > 0) {
    const common::Dimensions& s = S->dims();
    // The halving of portraitSize is an integer one, and the shift doubles the divisor at
    // halfResolution 1: size 200 gives 196 / 20 = 9.8, or 196 / 40 = 4.9.
    const float sigma =
        static_cast<float>(params.portraitSize / 2 + 96) / static_cast<float>(20 << w.info.halfResolution);
    const auto k = gaussianCoefficients(sigma);
    const int strip = blurStripWidth(*device, s.width);
    const xImage::Descr T = run.getTempImage(0, view(s.width, s.rows, 4, kPixelScratch));
    const auto record = Record().f(k[0]).f(k[1]).f(k[2]).f(k[3]).i(params.sharpness).i(strip).i(0).i(0).bytes();
    const std::uint32_t strips = static_cast<std::uint32_t>((s.width + strip - 1) / strip);
    auto& h = kernel->add("process_gaussianPixelYccY_H");
    h.param(S, true).param(T, false).param(record);
    h.workSize = {static_cast<std::uint32_t>(s.rows), 1};
    auto& down = kernel->add("process_gaussianPixelYccY_V_down");
    down.param(T, false).param(record);
    down.workSize = {strips, 1};
    auto& up = kernel->add("process_gaussianPixelYccY_V_up");
    up.param(S, true).param(T, false).param(S, false).param(record);
    up.workSize = {strips, 1};
  }
  // Up to full size: from the plan's level 1 in one step at base 0, else
  // through the sizes of the levels between (two temporary images in turn).
  const auto upscaleToFull = [&](const std::shared_ptr<xImage>& from, const std::shared_ptr<xImage>& to) {
    xImage::Descr source = from->descr();
    // With base 2, S has the size of pyramid level 3: the step to level 2 uses slot 1, the step to
    // level 1 slot 2, and the last upscale fills the target. Taking turns keeps a step from
    // writing the slot it reads.
    for (int level = w.base; level >= 1; --level) {
      const auto size = context._pyramid->level(level);
      if (!size) return false;
      const xImage::Descr step =
          run.getTempImage(1 + (w.base - level) % 2, view(size->dims().width, size->dims().rows, 8, common::kPixelYCC));
      if (step.image.expired()) return false;
      upscaleImage(run, kernel, source, step);
      source = step;
    }
    upscaleImage(run, kernel, source, to->descr());
    return true;
  };
  if (!upscaleToFull(S, run._fullResultUp) || !upscaleToFull(Y, run._fullSourceUp)) return false;
  // Picks plan level 3 when there are five or more levels, and level 1 when there are three. In
  // the second case it is S itself, so this in-place blur must wait until S has been upscaled.
  // doFilter0 repeats the formula, and the two must agree.
  const int m = static_cast<int>(std::min<unsigned long>(w.n, 5)) - 2;
  const auto base = run._smoothed->level(w.base + m);
  if (!base) return false;
  blurImage(run, kernel, *device, base->descr(), 5.0);
  return true;
}

bool BVFilterRunner::doFilter0(Context& context, RunContext& run, xKernel* kernel, const FilterParams& params,
                               const CalcValues& values, PyramidInfo info) const {
  const auto tables = upload(kernel, values);
  if (!tables || !context._pyramid || !run._smoothed || !run._destination) return false;
  const Work w = working(context, run, info);
  // The shine level addresses the smoothed pyramid from level 0.
  const int m = w.base + static_cast<int>(std::min<unsigned long>(w.n, 5)) - 2;
  const auto Y0 = context._pyramid->level(0);
  const auto Sm = run._smoothed->level(m);
  if (!Y0 || !Sm) return false;

  run._colors = calcColors(run._colors, params);
  Buffer exposure = run._colors->lut && run._colors->count
                        ? kernel->buffer(run._colors->lut.get(), run._colors->count * sizeof(std::int32_t))
                        : kernel->buffer(4);
  if (exposure.expired()) return false;
  run._enhancements = calcEnhancements(params, run._enhancements);
  // An absent table becomes a 4-byte buffer, so the kernel still gets an argument in its place. An
  // expired handle below therefore means a failed upload, not an unused table.
  const auto table = [&](const LUT& lut) {
    return lut ? kernel->buffer(lut.get(), kEnhancementLUTCount * sizeof(std::int32_t)) : kernel->buffer(4);
  };
  const Buffer tone = table(run._enhancements->toneLUT);
  const Buffer tint = table(run._enhancements->tintLUT);
  const Buffer warmth = table(run._enhancements->warmthLUT);
  if (tone.expired() || tint.expired() || warmth.expired()) return false;

  const auto P = orPlaceholder(kernel, run._personMask);
  // Without a second person mask the first one fills both places.
  const auto P2 = run._personMaskAlt ? run._personMaskAlt : P;
  // The first entry stands for all faces once faceMaskStep has merged the others into it.
  const auto F = orPlaceholder(kernel, run._faceMasks[0]);
  const common::Dimensions& dd = run._destination->dims();
  // The destination's pixel type and size select the kernel by name, so a further format needs a
  // kernel named to match.
  auto& c = kernel->add("process_bv_combineLevel0_" + VT_PSDK_NS::func::imagePixelName(dd.pixelType, dd.pixelBytes));
  c.param(Y0, true).param(run._fullSourceUp, true).param(run._fullResultUp, true).param(Sm, true);
  c.param(run._destination, false).param(P, true).param(P2, true).param(F, true);
  c.param(exposure, true).param(tone, true).param(tint, true).param(warmth, true);
  Record r;
  r.i(params.smoothing).i(context._faceCount).i(params.fillLight).i(params.fillSpread).i(params.fillIntensity);
  r.i(params.fillHarshness).i(params.faceMask).i(params.faceFeatures).i(params.skinMask).i(params.hairMask);
  // m already includes base: n = 6 and base 2 give 2 + 5 - 2 = 5.
  r.i(params.peopleMask).i(m).i(params.reduceShine).i(0).i(params.toneEnable).i(params.toneUseMask);
  r.i(params.viewMode).i(params.viewOffset);
  c.param(r.bytes());
  c.workSize = work(Y0->dims());
  return true;
}

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
