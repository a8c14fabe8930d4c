// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The skin-retouch runner: one frame's render, from the temporal source
// frames to the retouched frame (or the mask preview) in the host's
// destination.
//
// Filter hashes the frames, looks earlier model results up in the detection
// caches, converts the frames it needs into working pyramids, runs the face
// detector on the centre frame and fuses the faces, runs face parsing and
// person segmentation (on worker threads while the device smooths the
// picture level by level), builds the masks and writes the result in one
// final kernel. Whatever cannot be rendered passes the centre frame through;
// a frame that cannot even be passed through is reported failed (outcome()),
// so the host is never told of a frame nobody wrote.
//
// Stages only queue named kernels on the render's queue; the queue runs them
// in order. Stage functions return false for a null queue, a device that has
// gone or a table that cannot be uploaded.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "faces/temporal.h"
#include "models/face_detector.h"
#include "models/features.h"
#include "models/model_runner.h"
#include "models/segmentation.h"
#include "parallelsdk/buffer.h"
#include "parallelsdk/kernel.h"
#include "parallelsdk/numeric.h"
#include "parallelsdk/pyramid.h"
#include "pipeline/cache.h"
#include "pluginroot/filter.h"
#include "retouch/filter_params.h"
#include "retouch/level_plan.h"
#include "retouch/thresholds.h"
#include "retouch/tone_tables.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

using VT_PSDK_NS::xBuffer;
using VT_PSDK_NS::xKernel;
using VT_PSDK_NS::xPyramid;

using ModelData = std::weak_ptr<model::ModelRunner>;

// Layout codes of the runner's own images.
inline constexpr common::ImagePixelType kPixelByte = static_cast<common::ImagePixelType>(0x10);
inline constexpr common::ImagePixelType kPixelMask = static_cast<common::ImagePixelType>(0x20);
inline constexpr common::ImagePixelType kPixelFloat = static_cast<common::ImagePixelType>(0x40);
inline constexpr common::ImagePixelType kPixelEdge = static_cast<common::ImagePixelType>(0x80);
inline constexpr common::ImagePixelType kPixelScratch = static_cast<common::ImagePixelType>(0x100);

inline constexpr std::size_t kHashBytes = 4096;
inline constexpr int kMaxFaces = 5;

// The start levels chosen for the latest frame of each effect instance
// (the 64 instances rendered last), so that a face near the boundary of two
// levels keeps its level from one frame to the next. Only the choice made
// for the same frame or an adjacent one is taken over: a frame rendered out
// of order, or apart from the frames before it, gets the choice of its own
// face alone, which differs from the kept one only within the band of
// faceHalvings. Safe to share between render threads.
class StartLevelMemory {
 public:
  struct Frame {
    std::int64_t instance = 0;
    std::int32_t width = 0, height = 0;
    std::int64_t time = 0;
    std::int64_t step = 0;  // time between two frames; 0 when unknown
  };
  // The halvings for a frame whose largest face is `extent` full-size
  // pixels (0 without a face, which clears the instance's choice).
  int choose(const std::optional<Frame>& frame, std::int64_t extent);

 private:
  struct Entry {
    Frame frame;
    int halvings = 0;
    std::uint64_t used = 0;
  };
  static constexpr std::size_t kInstances = 64;
  std::mutex _mutex;
  std::vector<Entry> _entries;
  std::uint64_t _clock = 0;
};

struct InputData {
  FilterParams params = creationParams();
  ModelData modelData;
  std::int32_t renderScale = 0;
  std::int32_t fullScale = 0;
  bool silent = false;
  bool previewOff = false;
  // Null: every frame chooses its start level alone.
  std::shared_ptr<StartLevelMemory> startLevels;
};

struct ResultData {
  std::optional<CalcValues> calcValues;
  std::optional<FilterParams> params;
  std::optional<CalcColors> calcColors;
  std::optional<CalcEnhancements> calcEnhancements;
  std::shared_ptr<PersonCache> personCache;
  std::shared_ptr<FeatureCache> featureCache;
  std::shared_ptr<FaceCache> faceCache;
  model::FaceInfos faces;
  std::int32_t faceRunMilliseconds = 0;
  std::int32_t personRunMilliseconds = 0;
  std::vector<std::int32_t> featureRunMilliseconds;
};

// 64-bit hash of a byte span (the wyhash mixing primitive).
std::uint64_t wyhash64(std::span<const std::uint8_t> bytes, std::uint64_t seed);

// Little-endian kernel argument record.
class Record {
 public:
  Record& i(std::int32_t v);
  Record& f(float v);
  Record& zeros(std::size_t bytes);
  const std::vector<std::uint8_t>& bytes() const { return _bytes; }

 private:
  std::vector<std::uint8_t> _bytes;
};

// The record of "process_bv_combineLevel1": L', halfResolution, 2, smoothing,
// six zeros (the fourth int is not read by the kernel).
std::vector<std::uint8_t> combineLevel1Record(int scaledLevel, int halfResolution, int smoothing);

// Young-van Vliet recursive Gaussian coefficients {b1/b0, b2/b0, b3/b0, B}.
std::array<float, 4> gaussianCoefficients(double sigma);

// Vertical strip width of the recursive blurs: 1 off the CPU, else a power
// of two of at least 16 sized from the worker count.
int blurStripWidth(const xDevice& device, int width);

// Bilateral grid geometry and strength.
struct BilateralGrid {
  int cols = 0;
  int rows = 0;
  int strength = 0;
};
BilateralGrid bilateralGrid(int width, int height, int uniformity, unsigned long n, int scaledLevel, int portraitSize);

// The face boxes in source pixels from the fused boxes of the 640 x 480 model
// picture with its letterbox pads; a face whose back-mapping divisor is not
// positive is left out. Tall boxes are widened to squares inside the frame.
model::FaceInfos facesToSource(const model::FaceInfos& fused, int width, int height, int padX, int padY);

// A face as the person map sees it: its box in frame pixels and its
// face-parsing label map (384 x 384 over the box), or none.
struct PersonMapFace {
  model::Rect box;
  const std::uint8_t* parsing = nullptr;
};

// Person-map classes: 0 background, 1 the person's skin, 2 the person's hair.
// The map (mw x mh bytes, its content area inset by padX, padY showing the
// width x height frame) keeps skin and hair only near a face of the frame
// (from 1.5 face sizes above a face to 8 below it, 4 to either side), and
// takes the face's skin and hair from its parsing map inside the face box
// where it says background (a small or turned person the segmentation
// misses). Without a face the whole map is background.
void refinePersonMap(std::uint8_t* map, int mw, int mh, int padX, int padY, int width, int height,
                     std::span<const PersonMapFace> faces);

class BVFilterRunner : public Runner<InputData, ResultData> {
 public:
  class Context : public vContext {
   public:
    bool init(std::shared_ptr<const xDevice> device, const common::Dimensions& source,
              const common::Dimensions& destination) override;
    // levels 0 attaches the host frame; levels > 0 queues its conversion into
    // the pyramid and the pyramid's rebuild. False when the frame cannot be
    // attached, the queue has no live device, or the pyramid is missing.
    bool refill(xKernel* kernel, const ImageDataDesc& source, const ImageDataDesc& destination, unsigned long levels);

    std::shared_ptr<xImage> _source;
    std::shared_ptr<xPyramid> _pyramid;
    std::shared_ptr<xBuffer> _hashBuffer;
    std::int32_t _faceCount = 0;
  };

  class RunContext : public vContext {
   public:
    enum ModelInputIndex : int { kPersonSquare = 0, kPersonLandscape = 1, kPersonPortrait = 2, kFaces = 3, kCrop0 = 4 };

    bool init(std::shared_ptr<const xDevice> device, const common::Dimensions& source,
              const common::Dimensions& destination) override;
    // Attaches the host destination and clears the per-render members; false
    // when the queue has no live device or the destination cannot be
    // attached.
    bool refill(xKernel* kernel, const ImageDataDesc& source, const ImageDataDesc& destination, unsigned long);
    common::Dimensions maskOutDims(const common::Dimensions& d) const;

    std::shared_ptr<xImage> _destination;
    std::shared_ptr<xImage> _upSource;
    std::shared_ptr<xImage> _upResult;
    std::shared_ptr<xImage> _halfSourceUp;
    std::shared_ptr<xImage> _halfResultUp;
    std::shared_ptr<xImage> _fullSourceUp;
    std::shared_ptr<xImage> _fullResultUp;
    std::shared_ptr<xImage> _fullMask;
    std::shared_ptr<xImage> _halfMask;
    std::unique_ptr<xPyramid> _smoothed;
    std::unique_ptr<xPyramid> _edges;
    std::unique_ptr<xPyramid> _gradients;
    std::array<std::shared_ptr<xImage>, kMaxFaces> _faceMasks;
    std::optional<CalcColors> _colors;
    std::optional<CalcEnhancements> _enhancements;
    std::array<std::shared_ptr<xImage>, 12> _maskQuarter8;
    std::array<std::shared_ptr<xImage>, 12> _maskHalf8;
    std::array<std::shared_ptr<xImage>, 6> _maskQuarter4;
    std::array<std::shared_ptr<xImage>, kMaxFaces> _faceLabels;
    std::array<std::shared_ptr<xImage>, 9> _modelInputs;
    std::shared_ptr<xImage> _personLabels;
    std::shared_ptr<xImage> _personMask;
    std::shared_ptr<xImage> _personMaskAlt;
    std::vector<std::optional<model::FaceInfos>> _faces;
    // The level this frame is retouched from, with the plan there; unset,
    // the plan the smoothing steps are given, from level 0.
    std::optional<WorkingLevels> _working;
    common::Dimensions _sourceDims;
  };

  struct MaskContext {
    struct FaceInfo {
      std::shared_ptr<xImage> image;
      std::shared_ptr<xImage> crop;
      model::Features features;
      model::Rect quarterRect;
      model::Rect box;
      model::Rect rect;
      std::int32_t runMilliseconds = 0;
    };
    std::vector<std::int32_t> faceCount;
    std::vector<std::array<FaceInfo, kMaxFaces>> faces;
    std::vector<std::shared_ptr<xImage>> personImages;
    // The content area of the merged person map inside personImages[0].
    common::Dimensions personView;
    std::vector<std::shared_ptr<xImage>> personInputs;
    std::vector<model::Features> personMaps;
    std::int32_t personRunMilliseconds = 0;
    int personWidth = 512;
    int personHeight = 512;
    // The current frame's size, in whose pixels the face boxes are.
    int frameWidth = 0;
    int frameHeight = 0;
  };

  enum class Outcome {
    kNone,
    kRendered,       // the retouched frame or the preview was written
    kPassedThrough,  // the source frame was copied unchanged
    kCancelled,      // nothing written; the previous result is kept
    kFailed,         // nothing usable was written
  };
  Outcome outcome() const { return _outcome; }

  std::optional<ResultData> Filter(std::shared_ptr<const xDevice> device, const InputData& input,
                                   const std::optional<ResultData>& previous, const std::vector<ImageDataDesc>& sources,
                                   const ImageDataDesc& destination, const std::atomic<bool>* cancel) override;

  // Copies the frame into the destination: only when their layouts and
  // sizes match, row by row, through the device for device memory. False
  // when nothing could be copied.
  static bool passThrough(const xDevice& device, const ImageDataDesc& frame, const ImageDataDesc& destination);

  // Model runs through the caches. An empty result is never stored. The
  // face picture comes on -1..1 as the scaling kernel wrote it (its scene
  // signature is taken on that scale), the others on 0..1.
  static FaceCacheEntry _runFaceDetection(const ModelData& modelData, const xImage* image,
                                          const std::optional<FrameKey>& key, const std::shared_ptr<FaceCache>& cache,
                                          model::Rect rect);
  static model::Features _runHumanDetection(const ModelData& modelData, const xImage* image,
                                            const std::optional<FrameKey>& key,
                                            const std::shared_ptr<PersonCache>& cache, model::Orientation orientation);
  static model::Features _runFaceFeatures(const ModelData& modelData, const xImage* image,
                                          const std::optional<FaceRectKey>& key,
                                          const std::shared_ptr<FeatureCache>& cache);

  // Model input image `index` of the run context filled from the best level
  // of the pyramid (queued); empty on failure.
  std::shared_ptr<xImage> _createModelImage(int index, Context& context, RunContext& run,
                                            std::shared_ptr<xPyramid> pyramid, xKernel* kernel,
                                            std::optional<model::Rect> rect, int minWidth, int minHeight, int padX,
                                            int padY, const std::string& typeName) const;

  // Level smoothing.
  bool doDetectEdges(Context&, RunContext&, xKernel*, const FilterParams&, const CalcValues&, PyramidInfo) const;
  bool doFilters(Context&, RunContext&, xKernel*, const FilterParams&, const CalcValues&, PyramidInfo) const;
  bool doFilter1(Context&, RunContext&, xKernel*, const FilterParams&, const CalcValues&, PyramidInfo) const;
  bool doFilter0(Context&, RunContext&, xKernel*, const FilterParams&, const CalcValues&, PyramidInfo) const;
  bool _bilateral(Context&, RunContext&, xKernel*, std::shared_ptr<xImage> input, std::shared_ptr<xImage> output,
                  unsigned long n, int level, PyramidInfo, const FilterParams&) const;

  // Masks. _createMaskImage runs the queue between its box-blur passes; a
  // failed run there gives no masks and sets runFailed.
  bool faceMaskStep(Context&, RunContext&, MaskContext&, xKernel*, const FilterParams&) const;
  bool mergePersonMaps(RunContext&, MaskContext&, std::size_t frames, int padX, int padY) const;
  bool personMaskStep(Context&, RunContext&, MaskContext&, xKernel*, const FilterParams&) const;
  std::pair<std::shared_ptr<xImage>, std::shared_ptr<xImage>> _createMaskImage(
      int maskIndex, Context&, RunContext&, xKernel*, const std::vector<xImage::Descr>& images,
      const std::vector<model::Rect>& rects, const common::Dimensions& quarter, const common::Dimensions& half,
      std::array<float, 4> sigmas, float reference, const std::string& label, model::Rect rect, bool second,
      const FilterParams&, bool* runFailed = nullptr) const;
  bool doShowMask(Context&, RunContext&, xKernel*, const FilterParams&) const;

 private:
  std::optional<ResultData> _filterFrame(std::shared_ptr<const xDevice> device, const InputData& input,
                                         const std::optional<ResultData>& previous,
                                         const std::vector<ImageDataDesc>& sources, const ImageDataDesc& destination,
                                         const std::atomic<bool>* cancel);

  Outcome _outcome = Outcome::kNone;
};

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
