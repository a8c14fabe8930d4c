// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The film look's filter runner and working context.
//
// One frame is one kernel queue: the runner binds the host frames to the
// context, queues colour, grain field, halation, bloom, softness blur and
// output in that order, runs the queue and hands back the colour tables with
// their key, which the next frame borrows when its key is equal. A frame
// whose stages cannot be queued or whose run fails is copied from source to
// destination, reported as failed, and hands back the previous result.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "effect/filter_params.h"
#include "lut/color_tables.h"
#include "lut/cube_lut.h"
#include "lut/lut_store.h"
#include "parallelsdk/buffer.h"
#include "parallelsdk/image.h"
#include "parallelsdk/kernel.h"
#include "pluginroot/filter.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

using VT_PSDK_NS::xBuffer;
using VT_PSDK_NS::xKernel;

// Bytes of one bank of colour tables and of the 65-point lattice.
inline constexpr std::size_t kBankBytes = kBankEntries * sizeof(std::int32_t);
inline constexpr std::int32_t kRenderLatticeSize = 65;
inline constexpr std::size_t kLatticeBytes = std::size_t{65} * 65 * 65 * 12;

struct InputData {
  FilterParams params{};
  std::weak_ptr<const CubeLutList> luts;
};

struct ResultData {
  std::shared_ptr<MWLUT> colorLut;
  std::optional<MWFILTER> colorKey;
};

// The grain settings of one frame, all signed 32-bit.
struct GrainSettings {
  struct Octave {
    std::int32_t amplitudeY = 0;
    std::int32_t amplitudeCr = 0;
    std::int32_t amplitudeCb = 0;
    std::int32_t reserved = 0;
  };
  std::int32_t reserved = 0;
  std::int32_t density = 0;
  std::int32_t scale = 0;
  std::int32_t velocity = 0;
  std::int32_t flicker = 0;
  std::int32_t softness = 0;
  std::int32_t lumaAmount = 0;
  std::int32_t chromaAmount = 0;
  std::int32_t monochrome = 0;
  std::int32_t colourBalance[13] = {};
  Octave octaves[3] = {};
  std::int32_t responseCurves[9][11] = {};
};

class MWContext : public vContext {
 public:
  bool init(std::shared_ptr<const xDevice> device, const common::Dimensions& src,
            const common::Dimensions& dst) override;
  // Every image, the scratch image and the three buffers exist.
  bool buffersReady() const;
  // Binds the frame's source and destination memory; false when either
  // cannot be bound. The grain planes are cleared where a frame reads them
  // before writing them (see _grainPlanesZero).
  bool refill(xKernel* kernel, const ImageDataDesc& source, const ImageDataDesc& destination);

  // What a lattice bake is made from: the colour tables, the bake record and
  // the input LUT's rows.
  struct LatticeSource {
    const MWLUT* tables = nullptr;
    std::vector<std::uint8_t> record;
    std::vector<std::uint8_t> rows;
    bool operator==(const LatticeSource&) const = default;
  };
  // The bake _latticeBuffer holds once a run that made it has completed; the
  // tables stay alive with it so that their address names them.
  std::optional<LatticeSource> _lattice;
  std::shared_ptr<const MWLUT> _latticeTables;
  // The bake queued in the current frame, kept once its run completes.
  std::optional<LatticeSource> _latticeQueued;
  // Kept after a frame whose run completed: the queued bake, made from
  // `tables`.
  void keepQueuedLattice(const std::shared_ptr<MWLUT>& tables);

  // Whether the grain planes hold zeros: the final planes (_grainY, _grainCr,
  // _grainCb), which the output reads when no grain field is made, and the
  // scratch planes, to which the fine grain is added.
  bool _grainPlanesZero = false;
  bool _grainTempZero = false;
  // The softened picture of this frame when the softness blur wrote it into
  // the scratch (the grain stage then reads it there); empty otherwise.
  xImage::Descr _softened;

  std::shared_ptr<xImage> _halationImage;
  std::shared_ptr<xImage> _halationGlowImage;
  std::shared_ptr<xImage> _bloomImage;
  std::shared_ptr<xImage> _halationInputImage;
  std::shared_ptr<xImage> _sourceImage;
  std::shared_ptr<xImage> _destinationImage;
  std::shared_ptr<xImage> _inputImage;
  std::shared_ptr<xImage> _workImage;
  std::shared_ptr<xImage> _grainY;
  std::shared_ptr<xImage> _grainCr;
  std::shared_ptr<xImage> _grainCb;
  std::shared_ptr<xImage> _grainTempY;
  std::shared_ptr<xImage> _grainTempCr;
  std::shared_ptr<xImage> _grainTempCb;
  std::shared_ptr<xBuffer> _bankBuffer0;
  std::shared_ptr<xBuffer> _bankBuffer1;
  std::shared_ptr<xBuffer> _latticeBuffer;
  std::shared_ptr<MWLUT> _colorLut;
};

class MWFilterRunner : public Runner<InputData, ResultData> {
 public:
  std::optional<ResultData> Filter(std::shared_ptr<const xDevice> device, const InputData& input,
                                   const std::optional<ResultData>& previous, const std::vector<ImageDataDesc>& sources,
                                   const ImageDataDesc& destination, const std::atomic<bool>* cancel) override;

  // Whether the last Filter rendered the frame (false after a pass-through).
  bool rendered() const { return _rendered; }

  // Colour stage.
  void _prepareFilterParams(FilterParams& p) const;
  MWFILTER _create_mw_lut_params(const FilterParams& p) const;
  bool _process_fillMWColorLUTImage(MWContext* context, xKernel* kernel, const FilterParams& p, const MWLUT& lut,
                                    const VT_PSDK_NS::func::CubeLut& inputLut, VT_PSDK_NS::func::CubeLut* out) const;
  bool _process_applyMWColor(MWContext& context, xKernel* kernel, const FilterParams& p, const MWLUT& lut,
                             const VT_PSDK_NS::func::CubeLut& inputLut) const;
  // The whole colour pipeline as an L^3 lattice (L = lutExportSize), into
  // out's rows; false when the bake cannot be queued or its run fails.
  bool FillMWColorLutImage(std::shared_ptr<const xDevice> device, FilterParams p,
                           const VT_PSDK_NS::func::CubeLut& inputLut, VT_PSDK_NS::func::CubeLut& out) const;

  // Film grain stage. The grain scale is in the low 32 bits, the softness in
  // the high 32 bits.
  std::uint64_t _calcAutoGrainResolution(const common::Dimensions& destination, const FilterParams& p) const;
  GrainSettings _prepareGrainParams(const FilterParams& p) const;
  bool doGenerateGrain(MWContext& ctx, xKernel* kernel, const GrainSettings& g, long long time, long long timeStep,
                       int& frameSeed) const;
  bool _process_applyGrain(MWContext& ctx, xKernel* kernel, const GrainSettings& g, const FilterParams& p,
                           int frameSeed) const;

  // Halation and bloom stage.
  bool _initHalationBloom(MWContext& ctx, xKernel* kernel, const FilterParams& p) const;
  bool _generateHalation(MWContext& ctx, xKernel* kernel, const FilterParams& p) const;
  bool _generateBloom(MWContext& ctx, xKernel* kernel, const FilterParams& p) const;
  bool _applyHalationBloom(MWContext& ctx, xKernel* kernel, const FilterParams& p);
  bool _showHalationBloomMasks(MWContext& ctx, xKernel* kernel, const FilterParams& p) const;
  bool _processBlur(MWContext& ctx, xKernel* kernel, const FilterParams& p) const;
  bool _process_smartBlur(MWContext& ctx, xKernel* kernel, std::shared_ptr<xImage> in, std::shared_ptr<xImage> out,
                          float radius, int passes, bool scaleToWidth) const;

 private:
  bool _rendered = false;
};

// Runs the queue and counts the run.
bool runQueue(xKernel& kernel);
// Kernel queue runs of the film look in this process so far (a statistic).
std::uint64_t queueRunCount();

// The grain frame index: trunc(velocity / (|timeStep| x 100) x time); 0 for
// velocity 0, a time step of 0, or a quotient that is not finite or does not
// fit 64 bits.
std::int64_t grainFrameIndex(std::int32_t velocity, long long time, long long timeStep);

}  // namespace filter::mw

namespace func {
// One two-dimensional box blur of in into out through the transposed view
// temp; the horizontal pass runs at once, the vertical one stays queued.
bool boxBlurImage(VT_PSDK_NS::xKernel* kernel, std::shared_ptr<xImage> in, xImage::Descr temp,
                  std::shared_ptr<xImage> out, double radius);
}  // namespace func

VT_PLUGINROOT_NAMESPACE_END
