// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The video runner: frame selection, the per-render parameters, the
// pass-through and one frame's render.
#include "quenfold/runner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/tracer.h"
#include "parallelsdk/kernel.h"
#include "pluginroot/process_data.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

namespace {

namespace p = ::VT_PLUGINROOT_NS::qf;

}  // namespace

std::vector<std::size_t> pickFrames(int temporalMode, std::size_t n) {
  if (n == 0) return {};
  switch (temporalMode) {
    case 0:
      return {0};
    case 1:
      return n >= 3 ? std::vector<std::size_t>{0, 1, 2} : std::vector<std::size_t>{0};
    case 2:
      if (n >= 5) return {0, 1, 2, 3, 4};
      if (n >= 3) return {0, 1, 1, 2, 2};
      return {0};
    default: {
      std::vector<std::size_t> all(n);
      for (std::size_t i = 0; i < n; ++i) all[i] = i;
      return all;
    }
  }
}

bool sameFrameGeometry(const common::Dimensions& a, const common::Dimensions& b) {
  return a.width == b.width && a.rows == b.rows && a.pixelBytes == b.pixelBytes && a.pixelType == b.pixelType;
}

FilterParams QFFilterRunner::_scaleValues(const InputData& input, const ImageDataDesc& frame) const {
  const std::int64_t d = std::max(1, std::min(frame.dims.width, frame.dims.rows));
  const std::int64_t R = input.renderedExtent;
  const std::int64_t F = input.fullExtent;
  const bool reduced = R > 0 && F > R;
  const int proxy = reduced ? (F >= 4 * R ? 2 : (F >= 2 * R ? 1 : 0)) : 0;

  FilterParams out;
  int skipFine = 0;
  int ramp = 128;
  if (!reduced && d >= 481) {
    out.levelCount = 8;
    out.maxLevel = 7;
    if (d > 1079) {
      skipFine = input.values[p::kFieldSkipFine];
      ramp = 0;
    } else {
      ramp = static_cast<int>((138240 - 128 * d) / 600);
    }
  } else {
    std::int64_t c = 8 - proxy;
    if (d <= 479) c -= 480 / d;
    out.levelCount = c >= 2 ? static_cast<int>(c) : 1;
    out.maxLevel = std::min(7 - proxy, out.levelCount);
  }
  for (int i = 1; i <= 16; ++i) out.fields[i] = input.values[i];
  for (int i = 19; i <= 23; ++i) out.fields[i] = input.values[i];
  out.fields[p::kFieldSkipFine] = skipFine;
  out.fields[p::kFieldReserved17] = 128;
  out.fields[p::kFieldSizeRamp] = ramp;
  out.proxyLevel = proxy;
  return out;
}

bool QFFilterRunner::passThrough(const xDevice& device, const ImageDataDesc& frame, const ImageDataDesc& destination) {
  return copyFrame(device, frame, destination);
}

std::optional<ResultData> QFFilterRunnerVideo::Filter(std::shared_ptr<const xDevice> device, const InputData& input,
                                                      const std::optional<ResultData>& previous,
                                                      const std::vector<ImageDataDesc>& sources,
                                                      const ImageDataDesc& destination,
                                                      const std::atomic<bool>* cancel) {
  _outcome = Outcome::kFailed;
  if (!device || sources.empty()) return std::nullopt;
  const ImageDataDesc& current = sources.front();
  // Bad geometry is refused before anything reads it; a frame of another
  // size than the destination could not even be passed through.
  if (!hostGeometryValid(current.dims) || !hostGeometryValid(destination.dims) ||
      current.dims.width != destination.dims.width || current.dims.rows != destination.dims.rows)
    return std::nullopt;

  // Neighbours join the window only while they are of frame 0's geometry;
  // the first that is not ends the usable list.
  std::size_t usable = 1;
  while (usable < sources.size() && sources[usable].data && sameFrameGeometry(sources[usable].dims, current.dims) &&
         hostGeometryValid(sources[usable].dims))
    ++usable;
  const std::vector<std::size_t> picked = pickFrames(input.values[p::kFieldTemporalMode], usable);

  FilterParams params = _scaleValues(input, current);
  if (input.previewOff) params.fields[p::kFieldViewMode] = 0;

  VT_NS::helper::Profiler profiler("[_L_D_[All Filter]: ");

  // Every way out below that cannot render passes the frame through and
  // reports `report`, or a failure when not even that copy works; only a
  // frame reported passed through hands the previous result back.
  const auto fallBack = [&](Outcome report) -> std::optional<ResultData> {
    _outcome = passThrough(*device, current, destination) ? report : Outcome::kFailed;
    if (_outcome == Outcome::kFailed) return std::nullopt;
    return previous;
  };

  if (cancel && cancel->load()) return fallBack(Outcome::kFailed);

  std::unique_ptr<xKernel> kernel = device->createKernel();
  if (!kernel) return fallBack(Outcome::kPassedThrough);

  // Every picked position is refilled, a frame taken twice as well (the
  // second refill queues the same conversion again).
  std::vector<std::shared_ptr<Context>> held;
  std::vector<Context*> contexts;
  held.reserve(picked.size());
  contexts.reserve(picked.size());
  for (std::size_t i = 0; i < picked.size(); ++i) {
    const ImageDataDesc& frame = sources[picked[i]];
    auto context = std::dynamic_pointer_cast<Context>(frame.context);
    if (!context) return fallBack(Outcome::kPassedThrough);
    if (!context->refill(kernel.get(), frame, destination, i == 0 ? kPyramidLevels : kPyramidLevels - 1))
      return fallBack(Outcome::kPassedThrough);
    contexts.push_back(context.get());
    held.push_back(std::move(context));
  }
  if (contexts.empty()) return fallBack(Outcome::kPassedThrough);
  Context& first = *contexts.front();

  // The exposure state survives while "Light" is unchanged.
  if (previous && previous->params && previous->colors &&
      (*previous->params)[p::kFieldExposure] == params.fields[p::kFieldExposure]) {
    first._colors = previous->colors;
  } else {
    first._colors.reset();
  }

  const QFNOISEPROFILE01 profile = builtinProfile();
  if (!doCalcThres(first, profile, params)) return fallBack(Outcome::kPassedThrough);
  if (!first._thresholdBuffer || !first._strengthBuffer) return fallBack(Outcome::kPassedThrough);
  first._thresholdBuffer->fillFrom(first._thresholdTable.get(), kTableBytes);
  first._strengthBuffer->fillFrom(first._strengthTable.get(), kTableBytes);

  const int proxy = params.proxyLevel;
  if (!doDetectEdges(contexts, kernel.get(), params, proxy) || !doCombineEdges(contexts, kernel.get(), params, proxy) ||
      !doCalcGrads(contexts, kernel.get(), params, proxy) || !doCombineGrads(contexts, kernel.get(), params, proxy) ||
      !doCombineSources(contexts, kernel.get(), params, proxy))
    return fallBack(Outcome::kPassedThrough);
  if (!doFilter(first, kernel.get(), params, proxy))
    return fallBack(first._earlyRunFailed ? Outcome::kFailed : Outcome::kPassedThrough);

  // A cancelled or failed run leaves nothing to keep.
  if (!kernel->run()) return fallBack(Outcome::kFailed);

  ResultData result;
  result.params = params.fields;
  result.colors = first._colors;
  _outcome = Outcome::kRendered;
  return result;
}

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
