// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One skin-retouch frame: hashing, cache look-ups, pyramids, model inputs,
// face detection and fusion, face parsing and person segmentation beside the
// level smoothing, masks and the final write.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <set>
#include <thread>

#include "foundation/tracer.h"
#include "models/segmentation.h"
#include "parallelsdk/cpu_device.h"
#include "pipeline/runner.h"
#include "pluginroot/process_data.h"

// Renders one frame on a kernel queue and reports how it went through both the returned result and
// _outcome. Filter wraps _filterFrame and turns exceptions into a copied source frame. Inside,
// data goes from contexts to hashes, from hashes to cache keys, and only frames or faces that miss
// a cache go through the models. MaskContext carries model inputs and outputs between the steps,
// while RunContext holds the images the kernels write. Steps queue work that takes effect at the
// next run(), so reading an image on the host must come after one. The caches and computed values
// travel from frame to frame in ResultData.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

namespace {

using VT_NS::helper::Profiler;
using VT_NS::helper::Tracer;
using Runner = BVFilterRunner;

// A frame without a source gets no index. It then has no cache key, cannot pair with a neighbour
// in time and leaves no trace in the start level memory.
std::optional<FrameSourceIndex> sourceIndex(const ImageDataDesc& d) {
  if (!d.source) return std::nullopt;
  return FrameSourceIndex{d.source->width, d.source->height, d.source->instanceKey, d.source->time};
}

enum class InputScale { kAsWritten, kMeanDeviation };

// A host copy of a model input image that later queue work cannot change.
// The scaling kernels write the face picture on -1..1, kept so (its scene
// signature is taken on that scale; the detector run rescales a copy), and
// the person and parsing pictures normalised by the channel means and
// deviations, brought back to the models' 0..1.
std::shared_ptr<xImage> hostCopy(const std::shared_ptr<xImage>& image, InputScale scale) {
  static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  static constexpr float kDeviation[3] = {0.229f, 0.224f, 0.225f};
  if (!image) return nullptr;
  std::unique_ptr<xImage> copy = image->copy();
  if (!copy) return nullptr;
  std::unique_ptr<xImage> host = copy->toHost();
  if (!host || !host->buffer() || !host->buffer()->data()) return nullptr;
  const common::Dimensions& d = host->dims();
  // Floats in one channel plane, row padding included: 288 rows of 2048 bytes give 147456. The
  // three planes lie one after another, so the size check below must cover three of them before
  // any pointer is formed.
  const std::size_t plane = static_cast<std::size_t>(d.rows) * static_cast<std::size_t>(d.rowBytes) / sizeof(float);
  if (host->buffer()->size() < plane * 3 * sizeof(float)) return nullptr;
  float* data = reinterpret_cast<float*>(host->buffer()->data());
  if (scale == InputScale::kMeanDeviation)
    for (std::size_t k = 0; k < 3; ++k) {
      // Undoes (v - mean) / deviation for one channel. A stored 1.0 in the first plane becomes
      // 0.229 + 0.485 = 0.714. Padding floats are rescaled too, which does no harm to the picture.
      float* p = data + k * plane;
      for (std::size_t j = 0; j < plane; ++j) p[j] = p[j] * kDeviation[k] + kMean[k];
    }
  return std::shared_ptr<xImage>(std::move(host));
}

std::uint64_t gcd(std::uint64_t a, std::uint64_t b) { return std::gcd(a, b); }

// Runs the queue unless it holds nothing: such a run would only start and
// join the workers. A pending failure or cancellation is then reported by
// the frame's next run, which is never skipped.
bool runUnlessEmpty(xKernel& kernel) { return kernel.entries().empty() || kernel.run(); }

// The face-parsing model's classes (0 background, 1 face skin, 2 brows,
// 3 eyes, 4 nose, 5 lips, 6 inner mouth, 7 hair, 8 neck, 9 clothes, 10 ears)
// as the codes of the face-mask kernels' channel sets: 4 is face area only
// (skin), 2 dark protected features, 8 protected features inside the face
// area, 6 protected features, 0 nothing.
constexpr std::array<std::uint8_t, 16> kFaceMaskCodes = {0, 4, 2, 2, 4, 8, 6, 0, 4, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

// Maps boxes from the 640x480 letterboxed detector picture back to source pixels. For a 1920x1080
// frame padY is 60 and padX 0, so the content is 640x360 and the point (320, 240) becomes (960,
// 540). Ids and the order of the faces are kept.
model::FaceInfos facesToSource(const model::FaceInfos& fused, int W, int H, int padX, int padY) {
  model::FaceInfos out;
  out.runMilliseconds = fused.runMilliseconds;
  const std::int64_t dx = 640 - 2 * padX;
  const std::int64_t dy = 480 - 2 * padY;
  // A frame so wide or tall that the letterbox leaves no content has no
  // face boxes to map back.
  if (dx <= 0 || dy <= 0 || W <= 0 || H <= 0) return out;
  for (const auto& [id, face] : fused.faces) {
    const auto mapX = [&](std::int32_t x) {
      // The product is formed in 64 bits so that large frames cannot overflow it. A coordinate
      // inside the letterbox bar falls outside the frame and is clamped to its edge, and W - 1
      // keeps the result a valid pixel index.
      const std::int64_t v = (std::int64_t{x} - padX) * W / dx;
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, W - 1));
    };
    const auto mapY = [&](std::int32_t y) {
      const std::int64_t v = (std::int64_t{y} - padY) * H / dy;
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, H - 1));
    };
    model::FaceInfo f = face;
    f.box = {mapX(face.box.x1), mapY(face.box.y1), mapX(face.box.x2), mapY(face.box.y2)};
    // Half of what the height exceeds the width by. A box 100 wide and 160 high gives 30 and grows
    // to 160 wide, unless a frame edge stops it. Boxes at least as wide as high stay as they are.
    const std::int32_t d = ((f.box.y2 - f.box.y1) - (f.box.x2 - f.box.x1)) / 2;
    if (d >= 1) {
      f.box.x1 = std::max(0, f.box.x1 - d);
      f.box.x2 = std::min(W - 1, f.box.x2 + d);
    }
    out.faces.emplace_back(id, f);
  }
  return out;
}

// Picks the number of halvings for a frame and remembers it per instance. An earlier choice is
// handed to faceHalvings only when it comes from the same frame or one at most a step away, at the
// same size. Without a frame nothing is read or stored.
int StartLevelMemory::choose(const std::optional<Frame>& frame, std::int64_t extent) {
  if (!frame) return faceHalvings(extent);
  std::lock_guard lock(_mutex);
  auto it = std::find_if(_entries.begin(), _entries.end(),
                         [&](const Entry& e) { return e.frame.instance == frame->instance; });
  // A frame without a face drops the instance's entry, so the next face is judged without an
  // earlier choice.
  if (extent <= 0) {
    if (it != _entries.end()) _entries.erase(it);
    return faceHalvings(extent);
  }
  std::optional<int> previous;
  if (it != _entries.end()) {
    const Frame& f = it->frame;
    // The distance ignores direction, so stepping backwards counts as adjacent too. With a step of
    // 1000, a remembered time of 5000 serves frames from 4000 to 6000. A step of zero or less
    // leaves only the identical time.
    const std::int64_t apart = f.time > frame->time ? f.time - frame->time : frame->time - f.time;
    if (f.width == frame->width && f.height == frame->height && (apart == 0 || (frame->step > 0 && apart <= frame->step)))
      previous = it->halvings;
  } else {
    // A new instance at the limit pushes out the entry with the lowest clock value, the one used
    // longest ago. The iterator is set again by the insert, as it held only the end position until
    // then.
    if (_entries.size() >= kInstances)
      _entries.erase(std::min_element(_entries.begin(), _entries.end(),
                                      [](const Entry& a, const Entry& b) { return a.used < b.used; }));
    it = _entries.insert(_entries.end(), Entry{});
  }
  const int halvings = faceHalvings(extent, previous);
  *it = Entry{*frame, halvings, ++_clock};
  return halvings;
}

bool BVFilterRunner::passThrough(const xDevice& device, const ImageDataDesc& frame, const ImageDataDesc& destination) {
  return copyFrame(device, frame, destination);
}

// No exception leaves this method. Each unsuccessful path hands back the previous result, so a
// caller has to read _outcome to know whether the returned values belong to this frame.
std::optional<ResultData> BVFilterRunner::Filter(std::shared_ptr<const xDevice> device, const InputData& input,
                                                 const std::optional<ResultData>& previous,
                                                 const std::vector<ImageDataDesc>& sources,
                                                 const ImageDataDesc& destination, const std::atomic<bool>* cancel) {
  try {
    return _filterFrame(device, input, previous, sources, destination, cancel);
  } catch (...) {
    // A frame that threw fails like any other: the source passes through
    // when it can, the previous result stays.
    _outcome = Outcome::kFailed;
    // The copy can throw as well. _outcome was set to kFailed beforehand and keeps that value
    // then.
    try {
      if (device && !sources.empty() && passThrough(*device, sources.front(), destination))
        _outcome = Outcome::kPassedThrough;
    } catch (...) {
    }
    return previous;
  }
}

std::optional<ResultData> BVFilterRunner::_filterFrame(std::shared_ptr<const xDevice> device, const InputData& input,
                                                       const std::optional<ResultData>& previous,
                                                       const std::vector<ImageDataDesc>& sources,
                                                       const ImageDataDesc& destination,
                                                       const std::atomic<bool>* cancel) {
  Profiler whole("[_L_D_[Step Filter]: ");
  // Set first, so that a plain early return or an exception counts as a failure. Only the explicit
  // assignments further on change it.
  _outcome = Outcome::kFailed;
  // A cancelled frame writes nothing and keeps what the previous frames left
  // (their result and the caches).
  if (cancel && cancel->load()) {
    _outcome = Outcome::kCancelled;
    return previous;
  }
  if (!device || sources.empty()) return previous;
  const ImageDataDesc& current = sources.front();

  const auto passThroughFrame = [&]() -> std::optional<ResultData> {
    _outcome = passThrough(*device, current, destination) ? Outcome::kPassedThrough : Outcome::kFailed;
    return previous;
  };

  std::shared_ptr<xKernel> kernel(device->createKernel());
  if (!kernel) return passThroughFrame();
  const FilterParams& params = input.params;
  // Number of frames looked at: 1 for stability 0, 3 for 1 and 5 for anything else. The current
  // frame is sources.front(), so a shorter source list merely drops neighbours.
  const std::size_t window = params.stability == 0 ? 1 : (params.stability == 1 ? 3 : 5);
  const std::size_t n = std::min(window, sources.size());
  std::vector<ImageDataDesc> frames(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(n));

  const int W = current.dims.width;
  const int H = current.dims.rows;
  const PyramidInfo plan = calcPyramidInfo(input.renderScale, input.fullScale, W, H);
  // Frames too small for the pyramid are copied unchanged. The check for a zero side must also
  // stay ahead of the padding formulas below, which divide by W and H.
  if (std::min(W, H) < 1 || H < 240 || plan.levelCount < 4) return passThroughFrame();

  MaskContext masks;
  std::vector<std::shared_ptr<Context>> contexts(n);
  for (std::size_t i = 0; i < n; ++i) {
    contexts[i] = std::dynamic_pointer_cast<Context>(frames[i].context);
    // Each frame of the window needs its own context, filled here, because the hashing reads
    // _source and _hashBuffer from it. One missing context gives up the whole frame.
    if (!contexts[i] || !contexts[i]->refill(kernel.get(), frames[i], destination, 0)) return passThroughFrame();
  }

  // Window pairs (source index, offset) for face detection and fusion.
  std::vector<std::pair<std::size_t, int>> pairs{{0, 0}};
  // Only the window of 5 adds neighbours for the faces, and only those exactly one step away. With
  // a step of 1001 and a current time of 5005, time 6006 is paired at offset 1 and 4004 at -1,
  // while 7007 is left out. Person maps are still made for the whole window.
  if (window == 5) {
    const auto first = sourceIndex(frames[0]);
    for (std::size_t i = 1; i < n; ++i) {
      const auto other = sourceIndex(frames[i]);
      if (!first || !other || first->width != other->width || first->height != other->height ||
          first->instance != other->instance || frames[i].frameStep <= 0)
        continue;
      const std::int64_t d = other->time - first->time;
      if (d == 0 || d % frames[i].frameStep != 0) continue;
      const std::int64_t q = std::abs(d / frames[i].frameStep);
      if (q == 1) pairs.emplace_back(i, d > 0 ? 1 : -1);
    }
  }
  masks.personImages.assign(n, nullptr);
  masks.personInputs.assign(n, nullptr);
  masks.personMaps.assign(n, {});
  masks.faceCount.assign(1, 0);
  masks.faces.resize(1);

  // Frame hashes from at most 4096 sampled bytes.
  std::vector<std::optional<std::uint64_t>> hashes(n);
  {
    Profiler step("[_L_D_[Step Hash calculation]: ");
    std::vector<std::size_t> sampled(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      Context& c = *contexts[i];
      const common::Dimensions& s = c._source->dims();
      // Negative dimensions are raised to 0 first, since converting them to unsigned would give a
      // huge size.
      const std::uint64_t P =
          static_cast<std::uint64_t>(std::max(s.rows, 0)) * static_cast<std::uint64_t>(std::max(s.rowBytes, 0));
      const std::uint64_t N = std::min<std::uint64_t>({P, c._hashBuffer ? c._hashBuffer->size() : 0, kHashBytes});
      // A frame with nothing to sample keeps an empty hash, so it has no key and goes through the
      // models.
      if (N == 0) continue;
      std::uint64_t stride = 0;
      if (P > 1 && N > 1) {
        // The rounding down keeps (N - 1) * stride within P - 1. The stride then drops until it
        // shares no factor with P, so the samples do not line up with the rows; at the latest it
        // stops at 1. With P = 8294400 and N = 4096 it starts at 2025, which divides P, and ends
        // at 2023.
        stride = (P - 1) / (N - 1);
        while (stride > 1 && gcd(P, stride) != 1) --stride;
      }
      auto& e = kernel->add("process_fillHashBuffer");
      e.param(c._source, true).param(std::weak_ptr<xBuffer>(c._hashBuffer), false);
      e.param(Record().i(static_cast<std::int32_t>(stride)).bytes());
      e.workSize = {static_cast<std::uint32_t>(N), 1};
      sampled[i] = static_cast<std::size_t>(N);
    }
    if (!kernel->run()) return passThroughFrame();
    for (std::size_t i = 0; i < n; ++i) {
      if (sampled[i] == 0) continue;
      std::unique_ptr<xBuffer> host = contexts[i]->_hashBuffer->toHost();
      if (!host || !host->data()) continue;
      // Only the bytes sampled for this frame are hashed, as the rest of the buffer could hold
      // other data and change the key. The seed must stay the same for as long as cached entries
      // are to be found again.
      hashes[i] = wyhash64({host->data(), std::min(sampled[i], host->size())}, 0);
    }
  }
  // Joins the sampled content with the place in the source, so equal pictures at different times
  // get different keys. It only reads, and the model threads call it too.
  const auto frameKey = [&](std::size_t i) -> std::optional<FrameKey> {
    const auto index = sourceIndex(frames[i]);
    if (!hashes[i] || !index) return std::nullopt;
    return FrameKey{*hashes[i], *index};
  };

  const std::shared_ptr<FaceCache> faceCache = previous ? previous->faceCache : nullptr;
  const std::shared_ptr<PersonCache> personCache = previous ? previous->personCache : nullptr;
  const std::shared_ptr<FeatureCache> featureCache = previous ? previous->featureCache : nullptr;

  std::vector<FaceCacheEntry> faceEntries(n);
  std::set<std::size_t> toDetect, toSegment;
  // Faces are looked up for the paired frames only. A miss, an entry without values or a missing
  // key sends the frame to detection.
  for (const auto& [i, offset] : pairs) {
    const auto key = frameKey(i);
    if (faceCache && key)
      if (auto hit = faceCache->at(*key); hit && hit->hasValues()) {
        faceEntries[i] = *hit;
        continue;
      }
    toDetect.insert(i);
  }
  // Persons are looked up for the whole window. A cached map counts only once it decompresses to
  // something; otherwise the frame is segmented again.
  for (std::size_t i = 0; i < n; ++i) {
    const auto key = frameKey(i);
    if (personCache && key)
      if (auto hit = personCache->at(*key); hit && hit->features.bytes && hit->features.codedLength) {
        model::Features map = hit->features.decompress();
        if (map.bytes && map.rawLength) {
          std::puts("***+++ Cache Hit Human");
          masks.personMaps[i] = map;
          continue;
        }
      }
    toSegment.insert(i);
  }

  {
    Profiler step("[_L_D_[Step Refill Context]: ");
    std::set<std::size_t> convert = toDetect;
    convert.insert(toSegment.begin(), toSegment.end());
    // Frames with both results cached skip this conversion. The current frame never does, because
    // the face crops and the smoothing work from its context.
    convert.insert(0);
    for (const std::size_t i : convert)
      if (!contexts[i]->refill(kernel.get(), ImageDataDesc{}, ImageDataDesc{}, 8)) return passThroughFrame();
    if (!kernel->run()) return passThroughFrame();
  }

  Context& first = *contexts[0];
  auto run = std::dynamic_pointer_cast<RunContext>(current.runContext);
  if (!run || !run->refill(kernel.get(), current, destination, 0)) return passThroughFrame();
  run->_faces.resize(1);

  // Person model input.
  int mw = 512, mh = 512, personIndex = RunContext::kPersonSquare;
  model::Orientation orientation = model::Orientation::Square;
  // Picks the input shape nearest the frame's. 1920x1080 gives 5760 > 4320 and so landscape, while
  // exactly 4:3 fails the strict test and takes the square one. Exactly 3:4 passes the second test
  // and is portrait.
  if (3 * W > 4 * H) {
    mw = 512, mh = 288, personIndex = RunContext::kPersonLandscape, orientation = model::Orientation::Landscape;
  } else if (4 * W <= 3 * H) {
    mw = 288, mh = 512, personIndex = RunContext::kPersonPortrait, orientation = model::Orientation::Portrait;
  }
  masks.personWidth = mw;
  masks.personHeight = mh;
  masks.frameWidth = W;
  masks.frameHeight = H;
  // Bars that centre the scaled frame in the model input. A 1440x1080 frame in 512x512 is 384
  // high, so padY is 64; the other axis comes out negative and is raised to 0.
  const int personPadY = std::max(0, (mh - H * mw / W) / 2);
  const int personPadX = std::max(0, (mw - W * mh / H) / 2);
  // Each pass names the same image index, so the queue is run and the picture copied to the host
  // before the next pass is added.
  for (const std::size_t i : toSegment) {
    const auto M = _createModelImage(personIndex, first, *run, contexts[i]->_pyramid, kernel.get(), std::nullopt, mw,
                                     mh, personPadX, personPadY, "Human");
    if (!M || !kernel->run()) return passThroughFrame();
    masks.personInputs[i] = hostCopy(M, InputScale::kMeanDeviation);
    if (!masks.personInputs[i]) return passThroughFrame();
  }

  // Face detection.
  const int padY = std::max(0, (480 - H * 640 / W) / 2);
  const int padX = std::max(0, (640 - W * 480 / H) / 2);
  const ModelData& modelData = input.modelData;
  for (const std::size_t i : toDetect) {
    const auto M = _createModelImage(RunContext::kFaces, first, *run, contexts[i]->_pyramid, kernel.get(), std::nullopt,
                                     640, 480, padX, padY, "Face3");
    // A picture that could not be made only leaves this entry without values, which the fusion
    // below is told through detected.
    if (!M) continue;
    if (!kernel->run()) return passThroughFrame();
    const auto host = hostCopy(M, InputScale::kAsWritten);
    // The rectangle is the part of the 640x480 picture that holds the frame, without the letterbox
    // bars.
    faceEntries[i] = _runFaceDetection(modelData, host.get(), frameKey(i), faceCache,
                                       model::Rect{padX, padY, 640 - padX, 480 - padY});
  }

  // Fusion over the window pairs.
  std::vector<model::temporal::Frame> fusion;
  // One entry per pair, the current frame first at offset 0. Cached and fresh detections are
  // treated alike from here on.
  for (const auto& [i, offset] : pairs) {
    model::temporal::Frame f;
    f.detections = model::VtFaceDetector::retrieveFaceCandidates(faceEntries[i].features, 0.2f, window == 5 ? 20 : 5);
    f.sourceHash = hashes[i];
    f.signature = faceEntries[i].signature;
    f.offset = offset;
    f.detected = faceEntries[i].hasValues();
    fusion.push_back(std::move(f));
  }
  model::temporal::FusionOptions options;
  const model::FaceInfos fused = model::temporal::fuse(fusion, 0.4f, 5, 640, 480, options);
  // The run context keeps the faces in detector coordinates. Everything below uses faces, which is
  // in source pixels.
  run->_faces[0] = fused;
  const model::FaceInfos faces = facesToSource(fused, W, H, padX, padY);
  for (std::size_t i = 0; i < faces.faces.size(); ++i) {
    const model::Rect& b = faces.faces[i].second.box;
    Tracer::println(fmt::format("+++ Mask Rect[{}]=({},{},{},{})", i, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1));
  }
  // Limits the per-face slots and images. result.faces still gets the full list, so it can hold
  // more faces than are masked.
  const int faceCount = static_cast<int>(std::min<std::size_t>(faces.faces.size(), kMaxFaces));
  masks.faceCount[0] = faceCount;

  // Face crops for parsing.
  int toParse = 0;
  for (int i = 0; i < faceCount; ++i) {
    const auto& [id, face] = faces.faces[static_cast<std::size_t>(i)];
    const model::Rect& b = face.box;
    // A skipped face keeps its index and an empty slot. With neither crop nor features, the later
    // loops pass over it.
    if (id.value <= 0 || b.width() <= 0 || b.height() <= 0) continue;
    auto& slot = masks.faces[0][static_cast<std::size_t>(i)];
    slot.box = b;
    // Position and size are divided separately, so the right edge can differ from x2 / 4: x1 = 3
    // with a width of 5 gives 0 and 1, not 2.
    slot.quarterRect = {b.x1 / 4, b.y1 / 4, b.x1 / 4 + b.width() / 4, b.y1 / 4 + b.height() / 4};
    std::optional<FaceRectKey> key;
    // The box is part of the key, because a parsing map fits only the crop it was made from. A box
    // that moved by one pixel misses the cache.
    if (const auto k = frameKey(0)) key = FaceRectKey{std::get<0>(*k), std::get<1>(*k), RectOrder{b}};
    if (featureCache && key)
      if (auto hit = featureCache->at(*key); hit && hit->features.bytes && hit->features.codedLength) {
        model::Features map = hit->features.decompress();
        if (map.bytes && map.rawLength) {
          std::puts("***+++ Cache Hit Features");
          slot.features = map;
          continue;
        }
      }
    ++toParse;
    const auto M =
        _createModelImage(RunContext::kCrop0 + i, first, *run, first._pyramid, kernel.get(), b, 384, 384, 0, 0, "Feat");
    if (!M || !kernel->run()) return passThroughFrame();
    slot.crop = hostCopy(M, InputScale::kMeanDeviation);
    if (!slot.crop) return passThroughFrame();
  }

  // The level the frame is retouched from follows its largest face; the
  // portrait size of a frame retouched from a smaller level is that of its
  // faces at that level's size.
  std::optional<StartLevelMemory::Frame> levelFrame;
  if (const auto index = sourceIndex(current))
    levelFrame = StartLevelMemory::Frame{index->instance, index->width, index->height, index->time, current.frameStep};
  // The extent is doubled when halfResolution is 1, so 300 counts as 600 when the level is chosen.
  const std::int64_t extent = largestFaceExtent(faces) << plan.halfResolution;
  const int halvings = input.startLevels ? input.startLevels->choose(levelFrame, extent) : faceHalvings(extent);
  const WorkingLevels levels = workingLevels(plan, W, H, halvings);
  run->_working = levels;
  FilterParams fp;
  if (levels.plan == plan && levels.base == 0) {
    fp = scaleValues(params, input.renderScale, input.fullScale, W, H, faces);
  } else {
    // Boxes and frame size are shifted down together to the chosen level. With base 1 a box from
    // 200 to 520 becomes 100 to 260 and a width of 1920 becomes 960. The copy leaves faces in
    // source pixels for the result.
    model::FaceInfos scaled = faces;
    for (auto& [id, face] : scaled.faces)
      face.box = {face.box.x1 >> levels.base, face.box.y1 >> levels.base, face.box.x2 >> levels.base,
                  face.box.y2 >> levels.base};
    const bool half = plan.halfResolution != 0;
    fp = scaleValues(params, half ? 1 : input.renderScale, half ? 1 : input.fullScale, W >> levels.base,
                     H >> levels.base, scaled);
  }
  // Clears the preview after the scaling, which sends the frame down the normal rendering path
  // below.
  if (input.previewOff) {
    fp.preview = 0;
    fp.viewMode = 0;
  }
  // The earlier colours and enhancements go in through the run context, and whatever it holds
  // after the steps goes out in the result.
  run->_colors = previous ? previous->calcColors : std::nullopt;
  run->_enhancements = previous ? previous->calcEnhancements : std::nullopt;
  CalcValues values;
  // Reused only while every value the tables are made from is unchanged:
  // the detail base and the portrait size follow the faces of each frame.
  if (previous && previous->calcValues && previous->params && previous->params->fineDetails == fp.fineDetails &&
      previous->params->strength == fp.strength && previous->params->smoothing == fp.smoothing &&
      previous->params->detailBase == fp.detailBase && previous->params->portraitSize == fp.portraitSize)
    values = *previous->calcValues;
  else
    values = prepareFilterParams(fp);

  // Model jobs.
  const auto parseFaces = [&] {
    for (int i = 0; i < faceCount; ++i) {
      auto& slot = masks.faces[0][static_cast<std::size_t>(i)];
      if (!slot.crop) continue;
      std::optional<FaceRectKey> key;
      if (const auto k = frameKey(0)) key = FaceRectKey{std::get<0>(*k), std::get<1>(*k), RectOrder{slot.box}};
      slot.features = _runFaceFeatures(modelData, slot.crop.get(), key, featureCache);
    }
  };
  const auto segmentPersons = [&] {
    // Inputs exist only for frames that missed the cache, so maps already taken from it are not
    // overwritten.
    for (std::size_t i = 0; i < n; ++i)
      if (masks.personInputs[i])
        masks.personMaps[i] =
            _runHumanDetection(modelData, masks.personInputs[i].get(), frameKey(i), personCache, orientation);
  };
  const auto uploadFaceMaps = [&] {
    for (int i = 0; i < faceCount; ++i) {
      auto& slot = masks.faces[0][static_cast<std::size_t>(i)];
      if (!slot.features.bytes || slot.features.rawLength == 0) continue;
      slot.runMilliseconds = slot.features.runMilliseconds;
      slot.image = run->_faceLabels[static_cast<std::size_t>(i)];
      if (!slot.image) break;
      // Never more than the 147456 bytes of a 384x384 map. The classes are recoded in a copy, so
      // slot.features keeps what the model returned.
      const std::size_t bytes = std::min<std::size_t>(slot.features.rawLength, 384 * 384);
      std::vector<std::uint8_t> codes(slot.features.bytes.get(), slot.features.bytes.get() + bytes);
      // The mask keeps the index within the 16 table entries. Class 5, the lips, becomes 8 and
      // class 1, the skin, becomes 4.
      for (std::uint8_t& c : codes) c = kFaceMaskCodes[c & 15];
      slot.image->fillFrom(codes.data(), codes.size());
    }
  };
  const auto personMasks = [&]() -> bool {
    if (mergePersonMaps(*run, masks, n, personPadX, personPadY))
      return personMaskStep(first, *run, masks, kernel.get(), fp);
    // With no merged person map, images still held by the run context are dropped so that later
    // steps cannot use them. That is a normal case and not an error.
    run->_personMask.reset();
    run->_personMaskAlt.reset();
    for (auto& p : masks.personImages) p.reset();
    return true;
  };
  const auto smooth = [&]() -> bool {
    return doDetectEdges(first, *run, kernel.get(), fp, values, plan) &&
           doFilters(first, *run, kernel.get(), fp, values, plan) &&
           doFilter1(first, *run, kernel.get(), fp, values, plan);
  };

  const bool models = toParse + static_cast<int>(toSegment.size()) > 0;
  // A model job that throws fails the frame; nothing leaves its thread.
  std::atomic<bool> jobFailed{false};
  const auto guarded = [&jobFailed](const auto& job) {
    try {
      job();
    } catch (...) {
      jobFailed = true;
    }
  };
  // Runs both model jobs on their own threads while this one smooths and is the only one to touch
  // the queue. Bit 1 of done and handled stands for face parsing, bit 2 for the persons. With
  // previewOnly the smoothing is left out.
  const auto concurrent = [&](bool previewOnly) -> bool {
    std::atomic<int> done{0};
    std::mutex m;
    std::condition_variable cv;
    const auto signal = [&](int bit) {
      {
        // The bit changes under the mutex. Otherwise it could be set between the waiter's check
        // and its sleep, and the notification would be lost.
        std::lock_guard lock(m);
        done.fetch_or(bit);
      }
      cv.notify_one();
    };
    // Joins both jobs on every way out, an exception of this thread included.
    struct Jobs {
      // The object is declared after done, m and cv and is therefore destroyed before them, so no
      // job can signal through variables that are gone.
      std::thread parsing, persons;
      ~Jobs() { join(); }
      void join() {
        if (parsing.joinable()) parsing.join();
        if (persons.joinable()) persons.join();
      }
    } jobs;
    try {
      jobs.parsing = std::thread([&] {
        // guarded also returns after a throw, so the signal is still sent and the loop below ends.
        guarded(parseFaces);
        signal(1);
      });
      jobs.persons = std::thread([&] {
        guarded(segmentPersons);
        signal(2);
      });
    } catch (...) {
      // If the second thread cannot start, the destructor of jobs joins the first.
      return false;
    }
    const auto joinAll = [&] { jobs.join(); };
    if (!previewOnly && (!smooth() || !kernel->run())) {
      joinAll();
      return false;
    }
    int handled = 0;
    bool ok = true;
    // Goes on after a failure until both jobs are handled; ok then skips the mask work. If the
    // persons finish first, done is 2 and the wait continues. Once it is 3, one pass handles the
    // faces and then the persons.
    while (handled != 3) {
      int now;
      {
        std::unique_lock lock(m);
        // The person map waits for the faces' parsing maps, which refine it.
        cv.wait(lock, [&] {
          const int d = done.load();
          return ((d & 1) && !(handled & 1)) || (d == 3 && !(handled & 2));
        });
        now = done.load();
      }
      if ((now & 1) && !(handled & 1)) {
        handled |= 1;
        uploadFaceMaps();
        ok = ok && faceMaskStep(first, *run, masks, kernel.get(), fp) && runUnlessEmpty(*kernel);
      }
      if ((now & 2) && (handled & 1) && !(handled & 2)) {
        handled |= 2;
        ok = ok && personMasks();
      }
    }
    joinAll();
    // jobFailed is read after the join, when neither job can set it any more.
    return ok && !jobFailed;
  };
  const auto sequential = [&]() -> bool {
    if (models) {
      try {
        std::thread job([&] {
          guarded([&] {
            if (toParse > 0) parseFaces();
            if (!toSegment.empty()) segmentPersons();
          });
        });
        // Joined at once: the model results have to be in masks before any mask is built.
        job.join();
      } catch (...) {
        return false;
      }
      if (jobFailed) return false;
    }
    if (!smooth()) return false;
    if (!personMasks()) return false;
    uploadFaceMaps();
    if (!faceMaskStep(first, *run, masks, kernel.get(), fp)) return false;
    return runUnlessEmpty(*kernel);
  };

  bool ok;
  if (fp.preview == 0) {
    // Overlapping pays only when there is model work and the device is parallel. doFilter0 comes
    // last because it needs the smoothing and the masks queued before it.
    ok = (device->isParallel() && models) ? concurrent(false) : sequential();
    ok = ok && doFilter0(first, *run, kernel.get(), fp, values, plan);
  } else {
    // The preview shows masks, so it skips the smoothing. With everything cached both jobs find
    // nothing to do and end quickly.
    ok = concurrent(true) && doShowMask(first, *run, kernel.get(), fp);
  }
  // Runs what is still queued. A failure here copies the source over the destination, and the
  // previous result stays in force.
  if (!ok || !kernel->run()) return passThroughFrame();

  ResultData result;
  result.faces = faces;
  result.faceRunMilliseconds = faces.runMilliseconds;
  result.personRunMilliseconds = masks.personRunMilliseconds;
  for (int i = 0; i < faceCount; ++i)
    result.featureRunMilliseconds.push_back(masks.faces[0][static_cast<std::size_t>(i)].runMilliseconds);
  result.calcValues = values;
  // Stores the scaled parameters, as the next frame compares its own scaled ones with these before
  // it reuses calcValues.
  result.params = fp;
  result.calcColors = run->_colors;
  result.calcEnhancements = run->_enhancements;
  // The caches are handed on by pointer, so entries added while rendering stay available to the
  // next frame.
  if (previous) {
    result.personCache = previous->personCache;
    result.featureCache = previous->featureCache;
    result.faceCache = previous->faceCache;
  }
  _outcome = Outcome::kRendered;
  return result;
}

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
