// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The noise runner: what one video frame's render takes in (InputData),
// derives from the frame (FilterParams), works on (one Context per source
// frame, from the instance's pool) and leaves for the next frame
// (ResultData).
//
// A runner renders one frame on one device: it picks the source frames the
// temporal mode asks for, refills their contexts on one kernel queue,
// prepares the thresholds and runs the queue once. Whenever it cannot render
// it passes the current source frame through into the destination; a frame
// that cannot even be passed through, or whose kernel run fails, is reported
// as failed (outcome()) and leaves nothing to keep.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "parallelsdk/buffer.h"
#include "parallelsdk/numeric.h"
#include "parallelsdk/pyramid.h"
#include "pluginroot/filter.h"
#include "quenfold/params.h"
#include "quenfold/profile.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

using VT_PSDK_NS::xBuffer;
using VT_PSDK_NS::xKernel;
using VT_PSDK_NS::xPyramid;
using ThresholdEntry = VT_PSDK_NS::num::numeric4<int>;

// Pixel layouts of the runner's own images.
inline constexpr common::ImagePixelType kPixelEdgeMap = static_cast<common::ImagePixelType>(128);
inline constexpr common::ImagePixelType kPixelScratch = static_cast<common::ImagePixelType>(256);

// Threshold and strength tables: 10 levels of 23 luma bands, entry
// level · 23 + (max(Y, 0) >> 11).
inline constexpr int kTableLevels = 10;
inline constexpr int kTableBands = 23;
inline constexpr int kTableEntries = kTableLevels * kTableBands;
inline constexpr std::size_t kTableBytes = kTableEntries * sizeof(ThresholdEntry);
static_assert(kTableBytes == 3680);
using Table = std::unique_ptr<ThresholdEntry[]>;

inline constexpr int kPyramidLevels = 8;
inline constexpr std::size_t kExposureCurveBytes = 65536 * sizeof(std::int32_t);

// The Light state carried from frame to frame: the exposure factor, the
// "Light" value it was made for, the shared 65536-entry exposure curve and
// the red and blue gains measured on the frame (1 when not measured).
struct CalcColors {
  float factor = 1.0f;
  std::int32_t light = 0;
  std::shared_ptr<const std::vector<std::int32_t>> curve;
  float redGain = 1.0f;
  float blueGain = 1.0f;
};

// The exposure curve for a factor and a "Light" value: entry i is the
// larger of i and the sigmoid brightening; the identity for Light 0.
std::shared_ptr<const std::vector<std::int32_t>> CreateExposureLUT(float exposure, float light);

// Exposure factor, red gain and blue gain measured on a host YCC image.
struct ColorMeasurement {
  float exposure = 1.0f;
  float redGain = 1.0f;
  float blueGain = 1.0f;
};

// Starts a thread running the job; may throw (std::system_error) when no
// thread can be made.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// The grey-world measurement of a host-addressable YCC image, one thread per
// 1024 x 1024 tile. Tiles whose thread cannot be started are measured on the
// calling thread; the result does not depend on how many threads ran.
ColorMeasurement calcGrayscaleHistogram(const std::shared_ptr<xImage>& image, bool contrast,
                                        const ThreadStarter& start = {});
// The contrast stretch of a grey histogram with 2.5 % clipped at each end:
// (alpha, beta).
std::pair<float, float> calculateAlphaAndBeta(const std::array<std::uint64_t, 256>& histogram);

struct InputData {
  ::VT_PLUGINROOT_NS::qf::ValueRecord values = [] {
    ::VT_PLUGINROOT_NS::qf::ValueRecord r{};
    r[::VT_PLUGINROOT_NS::qf::kFieldSkipFine] = 1;
    r[::VT_PLUGINROOT_NS::qf::kFieldSizeRamp] = 128;
    return r;
  }();
  std::int32_t renderedExtent = 1;
  std::int32_t fullExtent = 1;
  bool silent = false;
  bool previewOff = false;  // the split and side-by-side views are off
};

// Per-render parameters: the record's fields with field 0 the fine-level
// skip count, field 17 128 and field 18 the size ramp, then the pyramid depth
// that fits the frame, the maximum level and the proxy level.
struct FilterParams {
  std::array<std::int32_t, 24> fields{};
  std::int32_t levelCount = 0;
  std::int32_t maxLevel = 0;
  std::int32_t proxyLevel = 0;
};

struct ResultData {
  std::optional<QFNOISEPROFILE01> profile;  // never filled by the video runner
  std::optional<std::array<std::int32_t, 24>> params;
  std::optional<CalcColors> colors;
};

class QFFilterRunner : public Runner<InputData, ResultData> {
 public:
  // The working set of one source frame on one device, made once per
  // (device, source geometry, destination geometry) by the pool.
  class Context : public vContext {
   public:
    // Builds the images, pyramids, tables and buffers; false at the first
    // that cannot be made.
    bool init(std::shared_ptr<const xDevice> device, const common::Dimensions& src,
              const common::Dimensions& dst) override;
    // Binds the frame's and the destination's memory and queues the frame's
    // conversion into level 0 and levels 1 .. levelCount - 1. False when a
    // description is not of the context's geometry, its memory cannot be
    // bound, the layout has no conversion or the queue's device has gone.
    bool refill(xKernel* kernel, const ImageDataDesc& source, const ImageDataDesc& destination, std::size_t levelCount);

    // The geometry of the scratch images "temp_0" .. "temp_2".
    static common::Dimensions scratchDims(const common::Dimensions& src);

    std::shared_ptr<xImage> _srcImage;
    std::shared_ptr<xPyramid> _srcPyramid;
    std::shared_ptr<xPyramid> _edgePyramid;
    std::shared_ptr<xPyramid> _gradPyramid;
    std::shared_ptr<xImage> _dstImage;
    std::unique_ptr<xPyramid> _resultPyramid;
    std::shared_ptr<xBuffer> _thresholdBuffer;
    std::shared_ptr<xBuffer> _strengthBuffer;
    Table _thresholdTable;
    Table _strengthTable;
    std::shared_ptr<xBuffer> _lutBuffer;
    std::optional<CalcColors> _colors;
    // Set when the queue's early run for the colour measurement failed.
    bool _earlyRunFailed = false;
  };

  // Queuing of one level of one frame for the edge and gradient stages.
  struct Worker {
    static bool _detectEdgesLevel(unsigned long frameIndex, Context& context, xKernel* kernel,
                                  const FilterParams& params, std::shared_ptr<xBuffer> thresholds, int level,
                                  int proxyLevel);
    static bool _calcGradsLevel(unsigned long frameIndex, Context& context, xKernel* kernel, const FilterParams& params,
                                std::shared_ptr<xBuffer> thresholds, int level, int proxyLevel);
  };

  enum class Outcome {
    kNone,           // not run
    kRendered,       // the queue ran
    kPassedThrough,  // the source was copied into the destination
    kFailed,         // nothing usable was written, or the kernel run failed
  };

  Outcome outcome() const { return _outcome; }

  // The per-render parameters for the first picked frame (its shorter side
  // must be at least 1).
  FilterParams _scaleValues(const InputData& input, const ImageDataDesc& frame) const;

  // Thresholds and strengths of the context from the profile; false, writing
  // nothing, for a profile without levels or with a level of 2 > bins > 11.
  bool doCalcThres(Context& context, const QFNOISEPROFILE01& profile, const FilterParams& params) const;

  // The stages, in the order the video runner queues them. Each only
  // queues kernels; false only for a null queue or, for the edge and
  // gradient stages, a frame 0 without its threshold buffer.
  bool doDetectEdges(const std::vector<Context*>& contexts, xKernel* kernel, const FilterParams& params,
                     int proxyLevel) const;
  bool doCombineEdges(const std::vector<Context*>& contexts, xKernel* kernel, const FilterParams& params,
                      int proxyLevel) const;
  bool doCalcGrads(const std::vector<Context*>& contexts, xKernel* kernel, const FilterParams& params,
                   int proxyLevel) const;
  bool doCombineGrads(const std::vector<Context*>& contexts, xKernel* kernel, const FilterParams& params,
                      int proxyLevel) const;
  bool doCombineSources(const std::vector<Context*>& contexts, xKernel* kernel, const FilterParams& params,
                        int proxyLevel) const;
  // The reconstruction from the coarsest level to the host destination;
  // false when the queue, its device, a table buffer or the curve buffer is
  // missing, the destination layout has no writer, or the early run of the
  // colour measurement failed (ctx._earlyRunFailed).
  bool doFilter(Context& ctx, xKernel* kernel, const FilterParams& params, int proxyLevel) const;
  bool _processLevel(Context& ctx, xKernel* kernel, std::shared_ptr<xBuffer> thresholds,
                     std::shared_ptr<xBuffer> strengths, int level, int proxyLevel, const FilterParams& params) const;
  // The Light state of the frame; empty when the early run of the queue
  // that the White Balance measurement needs failed.
  std::optional<CalcColors> _calcColors(Context& ctx, xKernel* kernel, const FilterParams& params,
                                        std::optional<CalcColors> previous, bool fixedExposure) const;

  // The three scratch images, in the queue's own image store, for a frame of
  // desc's geometry; false for a null queue, an empty frame or an image
  // that cannot be made.
  bool doCreateTempImages(const ImageDataDesc& desc, xKernel* kernel) const;

  // Runs the queue and measures a noise profile on a host copy of the
  // context's source pyramid; the empty profile without a queue, a pyramid
  // or a host copy.
  QFNOISEPROFILE01 doBuildProfile(Context& context, xKernel* kernel) const;

  // The merge of two profiles (CombineProfiles).
  QFNOISEPROFILE01 doCombineProfiles(const QFNOISEPROFILE01& first, const QFNOISEPROFILE01& second) const {
    return CombineProfiles(first, second);
  }

  // Copies the frame into the destination: only when their layouts and
  // sizes match, row by row, through the device whenever either side is
  // device memory. False when nothing could be copied.
  static bool passThrough(const xDevice& device, const ImageDataDesc& frame, const ImageDataDesc& destination);

 protected:
  Outcome _outcome = Outcome::kNone;
};

class QFFilterRunnerVideo final : public QFFilterRunner {
 public:
  std::optional<ResultData> Filter(std::shared_ptr<const xDevice> device, const InputData& input,
                                   const std::optional<ResultData>& previous, const std::vector<ImageDataDesc>& sources,
                                   const ImageDataDesc& destination, const std::atomic<bool>* cancel) override;
};

namespace func {
// Queues the recursive Gaussian of the image's luma in place through scratch
// image 0 (intermediate of bytesPerPixel bytes): a plain blur for amount 0,
// an unsharp mask of that amount otherwise. False for a null queue.
bool blurImage(QFFilterRunner::Context& ctx, const char* type, xKernel* kernel, xImage::Descr image,
               unsigned long bytesPerPixel, double blur, int amount);
// Queues the 2x bicubic up-scale of source into destination's geometry
// through scratch image 0. False for a null queue or source.
bool upscaleImage(QFFilterRunner::Context& ctx, xKernel* kernel, std::shared_ptr<xImage> source,
                  xImage::Descr destination);
}  // namespace func

// Positions in the source list (t, t-1, t+1, t-2, ...) of the frames the
// temporal mode uses, given n usable sources.
std::vector<std::size_t> pickFrames(int temporalMode, std::size_t n);

// Whether two frames can share a temporal window: same size and layout.
bool sameFrameGeometry(const common::Dimensions& a, const common::Dimensions& b);

// Fills the levels of both tables that the profile holds and repeats its
// last level in the levels above; false, writing nothing, when a table is
// missing, the profile has no level or a level's bin count is outside 2..11.
bool PrepareThresholds(const Table& thresholds, const Table& strengths, const FilterParams& params,
                       const QFNOISEPROFILE01& profile);

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
