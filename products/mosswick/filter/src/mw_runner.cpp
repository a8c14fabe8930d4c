// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <chrono>

#include "filter/mw_filter.h"
#include "foundation/tracer.h"
#include "parallelsdk/cpu_device.h"
#include "parallelsdk/device.h"
#include "pluginroot/process_data.h"

// Renders one frame by calling the filter stages in order on one kernel queue. Filter binds the
// frame to its context, gets the colour tables, and then queues grain, colour, halation and bloom,
// softening and the final output. Some stages run the queue part-way, and a last run finishes the
// rest. When a step reports failure, the source picture is passed through and the previous result
// is returned, so the tables cached there survive.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

namespace {

std::atomic<std::uint64_t> gQueueRuns{0};

// Copies the source's picture into the destination (the plug-in root's
// frame copy); without a render device only host memory is copied.
void passThrough(const std::shared_ptr<const xDevice>& device, const ImageDataDesc& source,
                 const ImageDataDesc& destination) {
  // Source and destination share their memory, so the picture is already in place.
  if (source.data == destination.data) return;
  if (device) {
    copyFrame(*device, source, destination);
    return;
  }
  // Device memory cannot be reached without a device, so the destination is left as it is.
  if (source.deviceBuffers || destination.deviceBuffers) return;
  // Exceptions end here, so a failed copy on this path does not stop Filter from returning its
  // previous result.
  try {
    copyFrame(*std::make_shared<const VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline), source, destination);
  } catch (...) {
  }
}

}  // namespace

bool runQueue(xKernel& kernel) {
  // Counted before the run, so refused and failed runs are included. Relaxed order is enough for a
  // plain counter that guards no other data.
  gQueueRuns.fetch_add(1, std::memory_order_relaxed);
  return kernel.run();
}

std::uint64_t queueRunCount() { return gQueueRuns.load(std::memory_order_relaxed); }

std::optional<ResultData> MWFilterRunner::Filter(std::shared_ptr<const xDevice> device, const InputData& input,
                                                 const std::optional<ResultData>& previous,
                                                 const std::vector<ImageDataDesc>& sourceList,
                                                 const ImageDataDesc& destination, const std::atomic<bool>* cancel) {
  const auto started = std::chrono::steady_clock::now();
  // Set to true only at the very end, so each early return leaves it false.
  _rendered = false;
  const std::vector<ImageDataDesc> sources = sourceList;
  const auto trace = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    VT_NS::helper::Tracer::println("[_L_D_[All Filter]: {} ms", ms.count());
  };
  // Without a source there is nothing to copy to the destination, so this exit bypasses fail.
  if (sources.empty()) return previous;
  const ImageDataDesc& first = sources.front();
  const auto fail = [&] {
    passThrough(device, first, destination);
    trace();
    return previous;
  };
  if (cancel && cancel->load()) return fail();
  // Gives null both for a missing context and for one of another type.
  auto* context = dynamic_cast<MWContext*>(first.context.get());
  if (!context || !device) return fail();
  std::unique_ptr<xKernel> kernel = device->createKernel();
  if (!kernel || !kernel->device().lock()) return fail();
  if (!context->refill(kernel.get(), first, destination)) return fail();

  // p is adjusted below, while r still shows the parameters as they were passed in.
  FilterParams p = input.params;
  const FilterParams& r = input.params;
  _prepareFilterParams(p);
  const MWFILTER key = _create_mw_lut_params(p);

  std::shared_ptr<MWLUT> tables;
  // Tables are rebuilt only when the key differs. The key is taken before the automatic grain
  // values are set, so those do not force a rebuild.
  if (previous && previous->colorLut && previous->colorKey && *previous->colorKey == key) {
    tables = previous->colorLut;
  } else {
    try {
      auto made = std::make_shared<MWLUT>();
      made->CreateLUT(false);
      made->Update(key);
      tables = std::move(made);
    } catch (...) {
      return fail();
    }
  }

  // Has to come before _prepareGrainParams and the softness test below, as both read the values
  // replaced here.
  if (p.autoFormat) {
    const std::uint64_t packed = _calcAutoGrainResolution(destination.dims, p);
    p.grainScale = static_cast<std::int32_t>(packed & 0xffffffffu);
    p.grainSoftness = static_cast<std::int32_t>(packed >> 32);
  }

  // Drops the previous frame's softened picture; otherwise the output step would read stale
  // scratch contents.
  context->_softened = {};
  const GrainSettings g = _prepareGrainParams(p);
  int frameSeed = 0;
  bool ok = true;
  if (p.addGrain && p.grainIntensity > 0) {
    // Without a source object the time is 0, which gives grain index 0.
    const long long time = first.source ? first.source->time : 0;
    ok = doGenerateGrain(*context, kernel.get(), g, time, first.frameStep, frameSeed);
  } else if (!context->_grainPlanesZero) {
    // Without a grain field the output reads the final planes as zeros.
    for (const auto* plane : {&context->_grainY, &context->_grainCr, &context->_grainCb}) (*plane)->zero();
    // Saves clearing the planes again on further frames without grain; doGenerateGrain takes the
    // flag back.
    context->_grainPlanesZero = true;
  }

  VT_PSDK_NS::func::CubeLut inputLut;
  // The index counts from 1, so 1 selects the first entry. An index of 0, one past the end or a
  // list that is gone leaves inputLut default-constructed.
  if (r.inputLutIndex > 0) {
    if (const auto luts = input.luts.lock(); luts && luts->size() >= static_cast<std::size_t>(r.inputLutIndex)) {
      inputLut = (*luts)[static_cast<std::size_t>(r.inputLutIndex) - 1].lut;
    }
  }
  ok = ok && _process_applyMWColor(*context, kernel.get(), p, *tables, inputLut);

  const bool halation = p.addHalation && p.halationStrength > 0;
  const bool bloom = p.addBloom && p.bloomStrength > 0;
  if (ok && (halation || bloom)) {
    // Queued first because both map generators read the reduced image it writes.
    ok = _initHalationBloom(*context, kernel.get(), p);
    if (ok && halation) ok = _generateHalation(*context, kernel.get(), p);
    if (ok && bloom) ok = _generateBloom(*context, kernel.get(), p);
  }
  if (ok) {
    // The mask view writes the destination itself and replaces compositing, softening and grain.
    if ((p.addHalation && p.halationShowMask) || (p.addBloom && p.bloomShowMask)) {
      ok = _showHalationBloomMasks(*context, kernel.get(), p);
    } else {
      if (halation || bloom) ok = _applyHalationBloom(*context, kernel.get(), p);
      // Softening follows the composite so that it covers halation and bloom too, and precedes the
      // grain so that the grain stays sharp.
      if (ok && p.grainSoftness > 0 && p.addGrain) ok = _processBlur(*context, kernel.get(), p);
      // Needed even when grain is off, since this step writes the destination; the grain planes
      // are zero then.
      if (ok) ok = _process_applyGrain(*context, kernel.get(), g, p, frameSeed);
    }
  }
  // A stage that could not queue its work, or a run (part-way or final) that
  // was refused or cancelled, fails the frame.
  if (!ok || !runQueue(*kernel)) return fail();

  // Reached only after a successful run, so a failed frame does not replace the context's tables.
  context->_colorLut = tables;
  context->keepQueuedLattice(tables);
  ResultData result;
  result.colorLut = std::move(tables);
  // Stored beside the tables so that the next call can compare its own key with it.
  result.colorKey = key;
  _rendered = true;
  trace();
  return result;
}

}  // namespace filter::mw
VT_PLUGINROOT_NAMESPACE_END
