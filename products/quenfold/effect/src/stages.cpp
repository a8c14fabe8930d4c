// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The queued stages of a frame: edge and gradient maps per level and frame,
// their temporal combination, the blend of the source levels over time and
// the per-level reconstruction into the host destination.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kernels/gaussian.h"
#include "parallelsdk/kernel.h"
#include "quenfold/runner.h"

// Fills one kernel with the work for a frame, in the order detect edges, combine edges, calculate
// gradients, combine gradients, combine sources, filter. The first stages work on every picked
// frame; the combining stages then write into frame 0's own pyramids, which are all that doFilter
// reads. Entries hand data to one another through the pyramids and through numbered scratch images
// that are reused from level to level. Results therefore depend on entries running in the order
// they were added, and moving one can make a later one read the wrong contents.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

namespace {

namespace p = ::VT_PLUGINROOT_NS::qf;
using Record = std::vector<std::uint8_t>;

// Little-endian byte record of 32-bit fields.
template <typename... T>
Record record(T... fields) {
  // Exactly four bytes are copied from each argument, so a bool or 64-bit value would be misread.
  // That is why callers wrap their constants in std::int32_t.
  static_assert(((sizeof(T) == 4) && ...));
  Record bytes(sizeof...(T) * 4);
  std::size_t at = 0;
  ((std::memcpy(bytes.data() + at, &fields, 4), at += 4), ...);
  return bytes;
}

// Rows come first and width second, and negative sizes become 0.
std::pair<std::uint32_t, std::uint32_t> workOf(const xImage& image) {
  return {static_cast<std::uint32_t>(std::max(image.dims().rows, 0)),
          static_cast<std::uint32_t>(std::max(image.dims().width, 0))};
}

// Scratch image n seen with another image's geometry.
xImage::Descr scratchAs(const vContext& ctx, int n, const common::Dimensions& geometry) {
  return ctx.getTempImage(n, geometry);
}

// A YCC level geometry without offsets, flip or total rows.
common::Dimensions yccLevel(const common::Dimensions& level) {
  common::Dimensions d;
  d.width = level.width;
  d.rows = level.rows;
  d.rowBytes = 8 * level.width;
  d.pixelBytes = 8;
  d.planes = 1;
  d.pixelType = common::kPixelYCC;
  return d;
}

// Levels n - 1 down to max(skipFine - proxy, 0) of every frame, the
// coarsest first, frames in order. A neighbour's coarsest level is left
// out: its refill does not rebuild that source level, and no stage reads a
// neighbour's maps there.
template <typename PerLevel>
bool forEachFrameLevel(const std::vector<QFFilterRunner::Context*>& contexts, const FilterParams& params,
                       int proxyLevel, PerLevel perLevel) {
  // Frame 0's level count serves for the neighbours too, so they are walked over the same levels
  // apart from the coarsest.
  const int n = static_cast<int>(contexts.front()->_srcPyramid ? contexts.front()->_srcPyramid->levelCount() : 0);
  // With skipFine 1 and proxy level 0 the walk stops at level 1, so level 0 gets neither an edge
  // nor a gradient map.
  const int lowest = std::max(params.fields[p::kFieldSkipFine] - proxyLevel, 0);
  for (std::size_t f = 0; f < contexts.size(); ++f) {
    const int top = f == 0 ? n - 1 : std::min(n, kPyramidLevels - 1) - 1;
    // Going from coarse to fine matters to _detectEdgesLevel, whose finest level reads the map of
    // the level above it.
    for (int level = top; level >= lowest; --level)
      if (!perLevel(f, *contexts[f], level)) return false;
  }
  return true;
}

bool stageReady(const std::vector<QFFilterRunner::Context*>& contexts, xKernel* kernel) {
  if (!kernel || contexts.empty()) return false;
  for (const auto* c : contexts)
    if (!c || !c->_srcPyramid || !c->_edgePyramid || !c->_gradPyramid) return false;
  // Only frame 0 needs a threshold buffer, because its thresholds are applied to all the frames.
  return contexts.front()->_thresholdBuffer != nullptr;
}

// The map combination of edges or gradients: N maps of level i into frame
// 0's, levels from max(skipFine - p, 0) to min(n, 7) - 1.
bool combineMaps(const std::vector<QFFilterRunner::Context*>& contexts, xKernel* kernel, const FilterParams& params,
                 int proxyLevel, bool gradients) {
  // Combining is optional: with nothing to combine the function reports success and frame 0 keeps
  // its own maps.
  if (proxyLevel >= 3 || !kernel || contexts.empty()) return true;
  const std::size_t count = contexts.size();
  // The frame count becomes part of the kernel name, so only these window sizes go on. A window of
  // one frame ends here.
  if (count != 3 && count != 5 && count != 7) return true;
  for (const auto* c : contexts)
    if (!c || !c->_srcPyramid || !c->_edgePyramid || !c->_gradPyramid) return true;
  const auto pyramidOf = [&](const QFFilterRunner::Context& c) -> const xPyramid& {
    return gradients ? *c._gradPyramid : *c._edgePyramid;
  };
  const int n = static_cast<int>(contexts.front()->_srcPyramid->levelCount());
  const int lowest = std::max(params.fields[p::kFieldSkipFine] - proxyLevel, 0);
  for (int i = lowest; i < std::min(n, 7); ++i) {
    // Neighbours can have fewer levels than frame 0, so the loop ends where the first neighbour's
    // pyramid does.
    if (i >= static_cast<int>(pyramidOf(*contexts[1]).levelCount())) break;
    // Both kernel families have "Edges" in their names, yet gradients go to the median one and
    // edges to the mean one. Three frames of edges give process_combineEdgesMean3.
    std::string name =
        std::string(gradients ? "process_combineEdgesMedian" : "process_combineEdgesMean") + std::to_string(count);
    // This is the same boundary as the fast detector's: from effective level 2 on, the "Color"
    // variant is used. At proxy level 0 that begins with level 2, at proxy level 1 with level 1.
    if (!gradients && i > 1 - proxyLevel) name += "Color";
    auto& entry = kernel->add(name);
    // Frame 0's map is the first input and also the output, so its uncombined contents are gone
    // afterwards.
    for (const auto* c : contexts) entry.param(pyramidOf(*c).level(i), true);
    const auto out = pyramidOf(*contexts.front()).level(i);
    entry.param(out, false);
    const common::Dimensions d = out ? out->dims() : common::Dimensions{};
    // The map is treated as a flat run of 4-byte units, not as rows and columns: 7680 bytes a row
    // and 540 rows give 1920 * 540 = 1036800 items. A missing output gives no work.
    entry.workSize = {static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{d.rowBytes / 4} * d.rows, 0)), 1u};
  }
  return true;
}

}  // namespace

// Edge and gradient stages.

bool QFFilterRunner::Worker::_detectEdgesLevel(unsigned long, Context& context, xKernel* kernel, const FilterParams&,
                                               std::shared_ptr<xBuffer> thresholds, int level, int proxyLevel) {
  if (!kernel || !thresholds) return false;
  const auto source = context._srcPyramid->level(level);
  const auto edges = context._edgePyramid->level(level);
  if (!source || !edges) return false;
  // Scratch image 1 takes the edge map's geometry here and only carries data between the entries
  // of this level.
  const xImage::Descr scratch = scratchAs(context, 1, edges->dims());
  const auto work = workOf(*source);
  const int effective = level + proxyLevel;
  // The proxy level is added so that a reduced render picks its detector by the level's place in
  // the full-size pyramid. Level 1 at proxy level 1 counts as 2 and gets the full detector.
  const bool fast = effective < 2;

  auto& detect = kernel->add(fast ? "process_qf_edgeDetectorFast" : "process_qf_edgeDetector");
  detect.param(source, true).param(edges, false).param(scratch, false).param(thresholds, true);
  detect.param(
      record(std::int32_t{effective}, std::int32_t{1}, std::int32_t{level < 7 ? 1 : 0}, std::int32_t{fast ? 0 : 1}));
  detect.workSize = work;

  // The fast path blurs once, from scratch into the edge map. The other path blurs twice, out to
  // scratch and back, so in both cases the final map ends up in the edge pyramid.
  if (fast) {
    auto& blur = kernel->add("process_blurEdges");
    blur.param(scratch, true).param(edges, false);
    blur.workSize = work;
    // The finest level takes its colour-edge strengths from the next coarser
    // level's map, which is detected first.
    const auto coarser = context._edgePyramid->level(static_cast<std::size_t>(level) + 1);
    // If there is no coarser level, this step is left out and the map keeps its own chroma edges.
    if (effective == 0 && coarser) {
      auto& take = kernel->add("process_qf_coarserChromaEdges");
      take.param(coarser, true).param(edges, false);
      take.workSize = work;
    }
  } else {
    auto& first = kernel->add("process_blurEdges");
    first.param(edges, true).param(scratch, false);
    first.workSize = work;
    auto& second = kernel->add("process_blurEdges");
    second.param(scratch, true).param(edges, false);
    second.workSize = work;
  }
  return true;
}

bool QFFilterRunner::Worker::_calcGradsLevel(unsigned long frameIndex, Context& context, xKernel* kernel,
                                             const FilterParams&, std::shared_ptr<xBuffer> thresholds, int level,
                                             int proxyLevel) {
  if (!kernel || !thresholds) return false;
  const int effective = level + proxyLevel;
  // Such levels succeed without queuing anything, so their gradient maps stay unwritten.
  // _processLevel allows for this by setting the copy flag from effective level 8 on.
  if (effective > 7) return true;
  const auto source = context._srcPyramid->level(level);
  const auto edges = context._edgePyramid->level(level);
  const auto gradients = context._gradPyramid->level(level);
  if (!source || !edges || !gradients) return false;
  const xImage::Descr scratch = scratchAs(context, 1, edges->dims());
  const auto work = workOf(*source);
  // The second value is 1 only for frame 0 from effective level 3 up. Both passes get the same
  // record and must agree on it.
  const Record rec = record(std::int32_t{effective}, std::int32_t{frameIndex == 0 && effective >= 3 ? 1 : 0});

  auto& raw = kernel->add("process_qf_gradientTempBuffer");
  raw.param(source, true).param(edges, true).param(scratch, false).param(rec);
  raw.workSize = work;
  // The first pass leaves its raw gradients in scratch image 1, so this one has to follow
  // directly, before another level reuses that image.
  auto& correct = kernel->add("process_qf_gradientCorrection");
  correct.param(scratch, true).param(gradients, false).param(rec);
  correct.workSize = work;
  return true;
}

bool QFFilterRunner::doDetectEdges(const std::vector<Context*>& contexts, xKernel* kernel, const FilterParams& params,
                                   int proxyLevel) const {
  if (!stageReady(contexts, kernel)) return false;
  const auto thresholds = contexts.front()->_thresholdBuffer;
  return forEachFrameLevel(contexts, params, proxyLevel, [&](std::size_t f, Context& c, int level) {
    return Worker::_detectEdgesLevel(f, c, kernel, params, thresholds, level, proxyLevel);
  });
}

bool QFFilterRunner::doCalcGrads(const std::vector<Context*>& contexts, xKernel* kernel, const FilterParams& params,
                                 int proxyLevel) const {
  if (!stageReady(contexts, kernel)) return false;
  const auto thresholds = contexts.front()->_thresholdBuffer;
  return forEachFrameLevel(contexts, params, proxyLevel, [&](std::size_t f, Context& c, int level) {
    return Worker::_calcGradsLevel(f, c, kernel, params, thresholds, level, proxyLevel);
  });
}

// Temporal stages.

bool QFFilterRunner::doCombineEdges(const std::vector<Context*>& contexts, xKernel* kernel, const FilterParams& params,
                                    int proxyLevel) const {
  return combineMaps(contexts, kernel, params, proxyLevel, false);
}

bool QFFilterRunner::doCombineGrads(const std::vector<Context*>& contexts, xKernel* kernel, const FilterParams& params,
                                    int proxyLevel) const {
  return combineMaps(contexts, kernel, params, proxyLevel, true);
}

// Blends the source levels of the window into frame 0's source pyramid in place. It has to come
// after the edge and gradient stages, which read the unblended levels, and before doFilter, which
// rebuilds the image from the blended ones.
bool QFFilterRunner::doCombineSources(const std::vector<Context*>& contexts, xKernel* kernel,
                                      const FilterParams& params, int proxyLevel) const {
  if (proxyLevel >= 3 || contexts.size() < 2 || !kernel) return true;
  for (const auto* c : contexts)
    if (!c || !c->_srcPyramid || !c->_edgePyramid) return true;
  const Context& first = *contexts.front();
  const int n = static_cast<int>(first._srcPyramid->levelCount());
  const int skip = params.fields[p::kFieldSkipFine] - proxyLevel;
  // Levels 0 and 1 are left unblended. A skip of 1 still starts at level 2, and only a skip of 3
  // or more moves the start further up.
  const int lowest = skip >= 3 ? skip : std::min(n, 2);

  const std::int32_t strength = params.fields[p::kFieldTemporalStrength];
  // Integer numerators scaled by 1/128 in single precision.
  const float w0 = strength == 0 ? 0.0f : static_cast<float>(std::min(strength, 32) * 4) * 0.0078125f;
  const float w1 =
      strength <= 32 ? 0.0f : (strength >= 64 ? 1.0f : static_cast<float>(4 * strength - 128) * 0.0078125f);

  for (int i = lowest; i < std::min(n, 7); ++i) {
    if (i >= static_cast<int>(contexts[1]->_srcPyramid->levelCount())) break;
    auto& entry = kernel->add("process_combineSources7");
    // The kernel takes seven inputs whatever the window size, so a short window repeats its last
    // frame. Three frames fill the slots as 0, 1, 2, 2, 2, 2, 2.
    for (std::size_t slot = 0; slot < 7; ++slot)
      entry.param(contexts[std::min(slot, contexts.size() - 1)]->_srcPyramid->level(i), true);
    const auto out = first._srcPyramid->level(i);
    entry.param(first._edgePyramid->level(i), true).param(out, false);
    entry.param(record(std::int32_t{i}, std::int32_t{proxyLevel}, std::int32_t{32},
                       std::int32_t{params.fields[p::kFieldTolerance]}, w0, w1, 0.0f, std::int32_t{0}));
    if (out) entry.workSize = workOf(*out);
  }
  return true;
}

// Reconstruction.

namespace func {

// Blurs an image in place by a horizontal pass into scratch image 0 and a vertical pass back. The
// caller must hold nothing it still needs in that scratch image. Only the entries are queued here,
// so the image is unchanged when the function returns.
bool blurImage(QFFilterRunner::Context& ctx, const char* type, xKernel* kernel, xImage::Descr image,
               unsigned long bytesPerPixel, double blur, int amount) {
  if (!kernel) return false;
  const common::Dimensions& d = image.dims;
  common::Dimensions plane;
  plane.width = d.width;
  plane.rows = d.rows;
  plane.rowBytes = static_cast<std::int32_t>(bytesPerPixel) * d.width;
  plane.pixelBytes = static_cast<std::int32_t>(bytesPerPixel);
  plane.planes = 1;
  plane.pixelType = kPixelScratch;
  const xImage::Descr scratch = ctx.getTempImage(0, plane);

  const std::int32_t strip = VT_PSDK_NS::kernels::gaussianColumnBlock(*kernel, d.width);
  const Record rec =
      VT_PSDK_NS::kernels::gaussianRecord(VT_PSDK_NS::kernels::gaussianCoefficients(blur), amount, strip);
  const std::string base = std::string("process_gaussianPixel") + type;
  // Rounds up so that a narrower last strip is still covered: with strips of 64, a width of 1920
  // gives 30 and 1921 gives 31.
  const auto strips = static_cast<std::uint32_t>((std::int64_t{std::max(d.width, 0)} + strip - 1) / strip);

  // The luma blur's passes are ours, each the same both ways along its rows
  // or columns, so that a mirrored or upside-down level blurs into the
  // mirrored or upside-down result.
  if (std::string(type) == "YccY") {
    // The horizontal pass blurs eight rows per work row.
    auto& h = kernel->add("process_qf_gaussianPixelYccY_HSymmetric");
    h.param(image, true).param(scratch, false).param(rec);
    // Rounds up to whole groups of eight, so 1080 rows give 135 work rows and 1081 give 136.
    h.workSize = {static_cast<std::uint32_t>((std::int64_t{std::max(d.rows, 0)} + 7) / 8), 1u};
    auto& v = kernel->add("process_qf_gaussianPixelYccY_VSymmetric");
    // The image is bound as input and again as output, so this pass sees the unblurred pixels next
    // to the horizontal result in scratch.
    v.param(image, true).param(scratch, true).param(image, false).param(rec);
    v.workSize = {strips, 1u};
    return true;
  }
  auto& h = kernel->add(base + "_H");
  h.param(image, true).param(scratch, false).param(rec);
  h.workSize = {static_cast<std::uint32_t>(std::max(d.rows, 0)), 1u};
  // The two vertical passes share the scratch image: the downward one updates it, and the upward
  // one then reads it and writes the image. Their order cannot be swapped.
  auto& down = kernel->add(base + "_V_down");
  down.param(scratch, false).param(rec);
  down.workSize = {strips, 1u};
  auto& up = kernel->add(base + "_V_up");
  up.param(image, true).param(scratch, false).param(image, false).param(rec);
  up.workSize = {strips, 1u};
  return true;
}

// Enlarges a coarser level to the destination's size in two queued passes through scratch image 0.
// The parity of the width picks the first kernel and the parity of the height picks the second, so
// a 1921 x 1080 destination uses Held across and CentredRows down.
bool upscaleImage(QFFilterRunner::Context& ctx, xKernel* kernel, std::shared_ptr<xImage> source,
                  xImage::Descr destination) {
  if (!kernel || !source) return false;
  const common::Dimensions& t = destination.dims;
  common::Dimensions mid;
  mid.width = t.width;
  mid.rows = t.rows + 4;
  mid.rowBytes = 16 * t.width;
  mid.pixelBytes = 16;
  mid.planes = 1;
  mid.pixelType = static_cast<common::ImagePixelType>(0x20);
  const xImage::Descr scratch = ctx.getTempImage(0, mid);
  const auto rows = static_cast<std::uint32_t>(std::max(source->dims().rows, 0) + 1);

  // A destination of even width has its coarser pixels between its columns
  // (the pyramid's centred step).
  // The vertical pass into an even height writes every destination row, so
  // the horizontal pass then writes only the intermediate (a view of no
  // rows).
  xImage::Descr across = destination;
  // Only the row count of this copy is cleared; the destination itself keeps its size for the
  // second pass. For an odd height the copy stays whole and both passes write to the destination.
  if (t.rows % 2 == 0) across.dims.rows = 0;
  auto& first = kernel->add(t.width % 2 == 0 ? "process_qf_scaleUp2Centred_stage1" : "process_qf_scaleUp2Held_stage1");
  first.param(source, true).param(across, false).param(scratch, false);
  first.workSize = {rows, static_cast<std::uint32_t>(std::max(source->dims().width, 0))};
  // A destination of even height has its coarser rows between its rows.
  if (t.rows % 2 == 0) {
    auto& second = kernel->add("process_qf_scaleUp2CentredRows_stage2");
    second.param(source, true).param(scratch, true).param(destination, false);
    second.workSize = {rows, static_cast<std::uint32_t>(std::max(t.width, 0))};
    return true;
  }
  auto& second = kernel->add("process_qf_scaleUp2Held_stage2");
  second.param(scratch, true).param(destination, false);
  second.workSize = {rows, static_cast<std::uint32_t>(std::max(t.width, 0))};
  return true;
}

}  // namespace func

bool QFFilterRunner::doFilter(Context& ctx, xKernel* kernel, const FilterParams& params, int proxyLevel) const {
  // Cleared before the first return, because Filter reads the flag after a false result: set means
  // a failed frame, clear means the frame may be passed through.
  ctx._earlyRunFailed = false;
  if (!kernel) return false;
  const auto device = kernel->device().lock();
  if (!device) return false;
  if (!ctx._thresholdBuffer || !ctx._strengthBuffer) return false;
  if (!ctx._srcPyramid || !ctx._resultPyramid || !ctx._edgePyramid || !ctx._gradPyramid || !ctx._dstImage) return false;
  // _processLevel reads level 1 when it works on level 0, so a single level is not enough.
  if (ctx._srcPyramid->levelCount() < 2) return false;
  // A destination layout without a writer cannot be rendered.
  const common::Dimensions& out = ctx._dstImage->dims();
  const std::string writer =
      "process_qf_combineLevels_" + VT_PSDK_NS::func::imagePixelName(out.pixelType, out.pixelBytes);
  // The name is looked up before the recursion starts, so an unsupported pixel layout is turned
  // down before this stage queues anything.
  if (!xKernel::_names.count(VT_PSDK_NS::func::fnv1a64(writer))) return false;
  return _processLevel(ctx, kernel, ctx._thresholdBuffer, ctx._strengthBuffer, 0, proxyLevel, params);
}

// Rebuilds the image from the coarsest level to the finest by recursion. With four levels the
// calls go down 0, 1, 2, 3, level 3 is smoothed into its result, and levels 2, 1 and 0 are then
// queued on the way back. Each of these enlarges the coarser result and source and combines them
// with its own source; level 0 writes to the destination image in place of the result pyramid.
bool QFFilterRunner::_processLevel(Context& ctx, xKernel* kernel, std::shared_ptr<xBuffer> thresholds,
                                   std::shared_ptr<xBuffer> strengths, int level, int proxyLevel,
                                   const FilterParams& params) const {
  if (!kernel || !thresholds || !strengths) return false;
  const int n = static_cast<int>(ctx._srcPyramid->levelCount());
  const int effective = level + proxyLevel;
  const auto source = ctx._srcPyramid->level(level);
  const auto result = ctx._resultPyramid->level(level);
  const auto gradients = ctx._gradPyramid->level(level);
  if (!source || !result || !gradients) return false;

  const auto smooth = [&](std::int32_t copy, std::int32_t coarse) {
    auto& entry = kernel->add("process_qf_smoothEdges");
    entry.param(source, true).param(result, false).param(gradients, true).param(thresholds, true);
    entry.param(record(copy, std::int32_t{effective}, coarse));
    entry.workSize = workOf(*source);
  };

  // Level 0 is excluded so that it always goes through the combine step, which is what writes the
  // destination.
  if (level != 0 && level >= n - 1) {
    smooth(1, 0);
    return true;
  }
  // The coarser level must be queued first, since everything below reads its result.
  if (!_processLevel(ctx, kernel, thresholds, strengths, level + 1, proxyLevel, params)) return false;
  const auto coarserResult = ctx._resultPyramid->level(level + 1);
  const auto coarserSource = ctx._srcPyramid->level(level + 1);
  const auto edges = ctx._edgePyramid->level(level);
  if (!coarserResult || !coarserSource || !edges) return false;

  CalcColors colors;  // neutral above level 0
  if (level == 0) {
    // The colour state is worked out once per frame, at level 0, starting from the state Filter
    // left in the context. The new state is stored back, and Filter keeps it for the next frame.
    std::optional<CalcColors> state = _calcColors(ctx, kernel, params, ctx._colors, true);
    if (!state) {
      // Tells Filter to report a failure here and not a passed-through frame.
      ctx._earlyRunFailed = true;
      return false;
    }
    ctx._colors = state;
    colors = *state;
  }
  if (!ctx._lutBuffer) return false;
  if (level == 0 && colors.curve) {
    // fillFrom is told to take kExposureCurveBytes, so a curve of another size is refused before
    // the copy.
    if (colors.curve->size() * sizeof(std::int32_t) != kExposureCurveBytes) return false;
    ctx._lutBuffer->fillFrom(colors.curve->data(), kExposureCurveBytes);
  }

  const float light = static_cast<float>(params.fields[p::kFieldExposure]);
  const float balance = static_cast<float>(params.fields[p::kFieldWhiteBalance]);
  // Each slider field runs from 0 to 128 and moves its factor from 1 towards the gain; white
  // balance then counts three times as much as light. Gain 1.5 with light 128 and balance 64 gives
  // a = 1.5 and b = 1.25, so (3.75 + 1.5) / 4 = 1.3125. With both at 0 the factor is 1.
  const auto factor = [&](float gain) {
    const float a = (light * gain + (128.0f - light)) * 0.0078125f;
    const float b = (balance * gain + (128.0f - balance)) * 0.0078125f;
    return (b * 3.0f + a) * 0.25f;
  };
  const float red = level == 0 ? factor(colors.redGain) : 1.0f;
  const float blue = level == 0 ? factor(colors.blueGain) : 1.0f;

  const common::Dimensions geometry = yccLevel(source->dims());
  // Images 1 and 2 are used because upscaleImage and blurImage overwrite image 0. The coarser
  // levels' entries are already queued, so the same two can serve again here.
  const xImage::Descr upResult = ctx.getTempImage(1, geometry);
  const xImage::Descr upSource = ctx.getTempImage(2, geometry);

  // A non-zero value at level 0 also means that no gradient map was made there, so the smoothing
  // that would read it is left out below.
  const int skipFine = params.fields[p::kFieldSkipFine];
  // Chroma is smoothed along the edges on every level: the finest levels
  // keep their own chroma where a colour edge is marked, and would keep its
  // noise there otherwise.
  if (!(level == 0 && skipFine != 0)) smooth(effective >= 8 ? 1 : 0, 1);
  if (!func::upscaleImage(ctx, kernel, coarserResult, upResult)) return false;
  // Only the enlarged result is blurred, not the enlarged source, and it must be done before the
  // combine step reads it.
  if (level >= 2 && effective < 8 && !func::blurImage(ctx, "YccY", kernel, upResult, 4, 3.0, 0)) return false;
  if (!func::upscaleImage(ctx, kernel, coarserSource, upSource)) return false;

  const bool final = level == 0;
  // The kernel is chosen by the layout it writes: the host's pixel format at level 0, the result
  // pyramid's own on the others.
  const common::Dimensions& od = final ? ctx._dstImage->dims() : result->dims();
  auto& combine =
      kernel->add("process_qf_combineLevels_" + VT_PSDK_NS::func::imagePixelName(od.pixelType, od.pixelBytes));
  combine.param(source, true).param(upSource, true).param(result, true).param(upResult, true);
  if (final)
    combine.param(ctx._dstImage, false);
  else
    combine.param(result, false);
  combine.param(edges, true).param(strengths, true).param(ctx._lutBuffer, true);
  // The kernel receives these values by position alone, so their order and four-byte width are
  // fixed by what it expects.
  combine.param(record(std::int32_t{effective}, std::int32_t{proxyLevel}, params.fields[p::kFieldLumaFilter],
                       params.fields[p::kFieldChromaFilter], params.fields[15], params.fields[16], params.fields[2],
                       params.fields[p::kFieldExposure], params.fields[p::kFieldWhiteBalance], colors.factor,
                       std::int32_t{skipFine}, red, blue, params.fields[p::kFieldViewMode],
                       params.fields[p::kFieldSplitOffset]));
  combine.workSize = workOf(*source);

  const int sharpening = params.fields[p::kFieldSharpening];
  // Sharpening is applied to level 1 after its combine step and before level 0 enlarges it, so the
  // finest level inherits it. If level 1 is the coarsest level, the function has returned before
  // this point.
  if (level == 1 && sharpening > 0) {
    // The shorter side counts as at least 1080, so the blur is never below 5.4 at proxy level 0. A
    // side of 2160 gives 10.8, and each proxy level halves the figure.
    const double side = std::max(1080, std::min(source->dims().width, source->dims().rows));
    const double blur = side / (200.0 * static_cast<double>(1 << proxyLevel));
    if (!func::blurImage(ctx, "YccY", kernel, result->descr(), 4, blur, sharpening)) return false;
    // No halo: the sharpened luma stays within the source's neighbourhood.
    auto& limit = kernel->add("process_qf_limitSharpening");
    limit.param(source, true).param(result, false);
    limit.workSize = workOf(*source);
  }
  return true;
}

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
