// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The skin-retouch effect's lifecycle and render entry.
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/logger.h"
#include "foundation/tracer.h"
#include "models/model_loading.h"
#include "pipeline/bv_effect.h"
#include "pluginroot/process_data.h"

// Takes the retouch effect from startup to shutdown and renders one frame per process call.
// Startup creates a manager that loads the models on a background thread, and whoever asks the
// manager for them first waits for that thread. process prepares the frame's images, runs the
// filter with the previous result, stores the new one for the next frame and copies the output
// back if it was rendered into fallback memory. The result store and start-level memory are shared
// by all effect instances in the process. Startup, shutdown, cache reset and rendering catch their
// exceptions, so none reaches the host.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace bv {

namespace {

using Log = VT_NS::helper::Logger;
using VT_NS::helper::Tracer;
namespace fb = filter::bv;

// Packs four letters with the first in the highest byte: "mask" becomes 0x6D61736B. The array type
// of 5 admits only literals of four characters plus the terminator, and the uint8_t casts stop a
// negative char from spreading its sign bits.
constexpr std::uint32_t code(const char (&text)[5]) {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// Position links a key to its value, so a key added or moved here needs the same change in
// usageValues.
constexpr UsageKeys kUsageKeys = {
    code("offp"), code("fcnm"), code("smth"), code("levl"), code("fine"), code("unif"), code("shin"), code("shar"),
    code("bvau"), code("bvsz"), code("mask"), code("temp"), code("sens"), code("fthr"), code("face"), code("feat"),
    code("skin"), code("hair"), code("back"), code("fllt"), code("flin"), code("flhs"), code("flsp"), code("enha"),
    code("enmk"), code("wrmt"), code("tint"), code("brgt"), code("cntr"), code("splt"), code("spof")};

// Passes the frame's data pointer on without copying pixels, so the description is usable only
// while the frame's memory lives.
filter::ImageDataDesc frameDesc(const FrameSource& f) {
  filter::ImageDataDesc s;
  s.source = filter::ImageDataDesc::Source{f.width, f.height, f.instanceKey, f.time};
  s.dims = f.dims;
  s.data = f.data;
  s.deviceBuffers = f.deviceBuffers;
  s.context = f.context;
  s.runContext = f.runContext;
  s.frameStep = f.frameStep;
  return s;
}

}  // namespace

namespace priv {

// Does nothing when called; startup uses its address to find out which library this code was
// loaded from.
void GlobalManager::pinnedModules() {}

// Destroying a std::thread that is still joinable ends the process, and the loader writes into
// this object, so it has to finish first.
GlobalManager::~GlobalManager() {
  if (_thread.joinable()) _thread.join();
}

// Starts loading and returns without waiting. The loader does not take _mutex, which is why data,
// takeProblem and shutdown can join it while they hold the lock.
void GlobalManager::startup(const std::string& name) {
  std::lock_guard lock(_mutex);
  // ONNX Runtime keeps process-wide state that it never releases and that
  // does not survive being unloaded, and the bundle's statics refer into it:
  // once loaded, both stay, even when the host unloads the bundle.
  static const bool pinned = [] {
    // RTLD_NOLOAD touches a library only if it is already loaded, and RTLD_NODELETE then marks it
    // to stay. If it is not loaded, the call has no effect.
    dlopen("libonnxruntime.so.1", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&GlobalManager::pinnedModules), &self) && self.dli_fname)
      dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return true;
  }();
  (void)pinned;
  // A second startup waits for the first loader, because assigning over a joinable thread would
  // terminate the process.
  if (_thread.joinable()) _thread.join();
  try {
    // The thread holds no reference of its own: the manager joins it before
    // it goes, so the thread never ends the manager's life.
    _thread = std::thread([this] {
      fb::GlobalData data;
      try {
        data.runner = ::filter::bv::BVFilterRunner::InitGlobal(&data.problem);
      } catch (...) {
        data.runner.reset();
      }
      if (!data.runner && data.problem.empty()) data.problem = "The models could not be loaded.";
      // Written without the lock; readers join the thread before they look at _data, and that join
      // makes the write visible to them.
      _data = std::move(data);
    });
  } catch (...) {
    // Reached when the thread itself cannot be started, so that later calls find a recorded
    // failure rather than nothing.
    _data = fb::GlobalData{nullptr, "The models could not be loaded."};
  }
}

// Blocks until loading has finished, and gives nullopt if startup never ran. The returned copy
// shares the runner, so the models stay alive for a caller even if shutdown happens meanwhile.
std::optional<fb::GlobalData> GlobalManager::data() {
  std::lock_guard lock(_mutex);
  if (_thread.joinable()) _thread.join();
  return _data;
}

// Gives the load failure to one caller; later calls get nullopt, as they do when the models
// loaded.
std::optional<std::string> GlobalManager::takeProblem() {
  std::lock_guard lock(_mutex);
  if (_thread.joinable()) _thread.join();
  if (_problemTaken || !_data || _data->runner) return std::nullopt;
  _problemTaken = true;
  return _data->problem;
}

// Joins first, so that the loader cannot store a runner after the reset. _data itself stays, and a
// later data call returns it with a null runner.
void GlobalManager::shutdown() {
  std::lock_guard lock(_mutex);
  if (_thread.joinable()) _thread.join();
  if (_data) _data->runner.reset();
}

}  // namespace priv

const UsageKeys& usageKeys() { return kUsageKeys; }

// Holds 31 values in the order of kUsageKeys; the eleventh, preview, belongs to "mask", for
// instance.
std::vector<int> usageValues(const fb::FilterParams& p, bool previewOff, int faces) {
  return {previewOff ? 1 : 0, faces,        p.smoothing,     p.strength,      p.fineDetails, p.uniformity,
          p.reduceShine,      p.sharpness,  p.autoSize,      p.specifiedSize, p.preview,     p.stability,
          p.sensitivity,      p.feathering, p.faceMask,      p.faceFeatures,  p.skinMask,    p.hairMask,
          p.peopleMask,       p.fillLight,  p.fillIntensity, p.fillHarshness, p.fillSpread,  p.toneEnable,
          p.toneUseMask,      p.warmth,     p.tint,          p.brightness,    p.contrast,    p.viewMode,
          p.viewOffset};
}

// Turns one frame's timings and face widths into named lists for bvLoggerDataHandler to condense.
// No result gives no keys, so such a frame does not affect the means.
Logger::Extras bvLoggerDataMaker(const std::optional<fb::ResultData>& result) {
  Logger::Extras extras;
  if (!result) return extras;
  extras["3.human"].emplace_back(result->personRunMilliseconds);
  extras["1.face"].emplace_back(result->faceRunMilliseconds);
  // A key is collected only with values: an empty "2.feat" would count as a
  // third mean for frames without faces.
  for (const std::int32_t ms : result->featureRunMilliseconds) extras["2.feat"].emplace_back(ms);
  for (const auto& [id, face] : result->faces.faces) extras["4.rects"].emplace_back(face.box.x2 - face.box.x1);
  return extras;
}

// Condenses the collected lists into two entries. "mt" gets one mean per key in the iteration
// order of Extras, and "ms" gets the smallest, largest and mean face width. Division truncates:
// widths of 80, 120 and 101 give 80, 120 and 100.
std::vector<Logger::KeyValue> bvLoggerDataHandler(const Logger::Extras& collected) {
  std::vector<Log::Value> means;
  std::vector<std::int32_t> rects;
  bool anyRects = false;
  for (const auto& [key, values] : collected) {
    std::vector<std::int32_t> ints;
    for (const auto& v : values)
      if (const auto* i = std::get_if<std::int32_t>(&v)) ints.push_back(*i);
    if (key == "4.rects") {
      anyRects = !values.empty() || anyRects;
      rects = ints;
      continue;
    }
    // Summed in 64 bits because many 32-bit values together could overflow.
    std::int64_t sum = 0;
    for (const std::int32_t i : ints) sum += i;
    means.emplace_back(static_cast<std::int32_t>(ints.empty() ? 0 : sum / static_cast<std::int64_t>(ints.size())));
  }
  std::vector<Logger::KeyValue> out;
  out.emplace_back("mt", Log::Value(std::move(means)));
  // Without any widths "ms" is still written, but as a string instead of a list of three, so a
  // reader has to accept both forms.
  if (!anyRects) {
    out.emplace_back("ms", Log::Value(std::string()));
  } else {
    std::int32_t lo = 0, hi = 0, mean = 0;
    if (!rects.empty()) {
      lo = *std::min_element(rects.begin(), rects.end());
      hi = *std::max_element(rects.begin(), rects.end());
      std::int64_t sum = 0;
      for (const std::int32_t r : rects) sum += r;
      mean = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(rects.size()));
    }
    out.emplace_back("ms", Log::Value(std::vector<Log::Value>{Log::Value(lo), Log::Value(hi), Log::Value(mean)}));
  }
  return out;
}

bvEffect::~bvEffect() { _host.reset(); }

// Created on first use and shared by all instances, so a result stored by one is the previous
// result for the next.
filter::ResultManager<fb::ResultData>& bvEffect::results() {
  static filter::ResultManager<fb::ResultData> store;
  return store;
}

const std::shared_ptr<fb::StartLevelMemory>& bvEffect::startLevels() {
  static const auto memory = std::make_shared<fb::StartLevelMemory>();
  return memory;
}

// resetCache holds this across its Get and Set, so two resets cannot interleave and lose a change.
std::mutex& bvEffect::resultsOuterMutex() {
  static std::mutex outer;
  return outer;
}

// If createGlobal returns false, the caches and the log are left as they are. The log is
// initialised before the first mark and before the usage keys are written.
void bvEffect::startup(const std::vector<std::string>& info) {
  try {
    vHostCode host;
    if (const auto h = _host.lock()) host = h->hostCode();
    if (!createGlobal<priv::GlobalManager>(host.name)) return;
    resetCache();
    Log::init(appCode() + host.code, info);
    Log::mark("start", Log::WithTime);
    Logger::writeKeys(kUsageKeys);
  } catch (...) {
  }
}

// Ends the logger with the handler before the global manager is released; the two marks bracket
// that release in the log.
void bvEffect::shutdown(std::function<void()> onReset) {
  try {
    Logger::end(bvLoggerDataHandler);
    Log::mark("down", Log::WithTime);
    resetGlobal(std::move(onReset));
    Log::mark("done", Log::WithTime);
  } catch (...) {
  }
}

// Swaps the three caches for empty ones, or removes them when caching is off, and keeps the rest
// of the last result. With no earlier result it starts from a default one.
void bvEffect::resetCache() const {
  try {
    std::lock_guard outer(resultsOuterMutex());
    fb::ResultData kept = results().Get().value_or(fb::ResultData{});
    if (enableCache) {
      kept.personCache = std::make_shared<fb::PersonCache>(fb::kPersonCacheCount, fb::kPersonCacheBytes);
      kept.faceCache = std::make_shared<fb::FaceCache>(fb::kFaceCacheCount, fb::kFaceCacheBytes);
      kept.featureCache = std::make_shared<fb::FeatureCache>(fb::kFeatureCacheCount, fb::kFeatureCacheBytes);
    } else {
      kept.personCache.reset();
      kept.faceCache.reset();
      kept.featureCache.reset();
    }
    results().Set(kept);
  } catch (...) {
  }
}

// Hands the message over and clears it, so each message is returned once.
std::optional<std::string> bvEffect::takeHostMessage() const { return std::exchange(_hostMessage, std::nullopt); }

// Returns true for a rendered frame and also for one passed through unchanged, provided the copy
// back to the host succeeds. values must point to a FilterParams, since the cast further down
// cannot check it.
bool bvEffect::process(const ProcessDataDescriptor& desc, std::pair<int, int> scale, void* values) const {
  try {
    // Although it is not mentioned again, lock lives until the end of the try block and so spans
    // the whole render.
    const auto [lock, global] = vBase::global<priv::GlobalManager>();
    if (!values || !global) return false;
    if (!hostGeometryValid(desc.src) || !hostGeometryValid(desc.dst)) return false;
    const auto start = Logger::beginFrame();

    ProcessData<fb::BVFilterRunner::Context, fb::BVFilterRunner::RunContext> data(desc);
    if (!data.preProcess(desc.usePool)) {
      Tracer::println("*********** ProcessData : Failed preProcess() **********");
      // A frame the render could take whose working images could not be
      // had: the memory ran out.
      if (desc.device && !desc.pool.expired() && renderGeometryValid(desc.src, desc.dst)) {
        _hostMessage = "Brevane cannot render this " + std::to_string(desc.src.width) + " x " +
                       std::to_string(desc.src.rows) +
                       " frame: there is not enough memory for its working images.";
        Log::mark(*_hostMessage, Log::WithTime);
      }
      return false;
    }
    // A fallback device takes precedence over the host's. Source and destination then count as
    // plain memory, which is why deviceBuffers is switched off for both below.
    const std::shared_ptr<const xDevice> device =
        data._fallbackDevice ? std::shared_ptr<const xDevice>(data._fallbackDevice) : desc.device;
    const std::vector<FrameSource> frames = data.getSrcFrames(desc.deviceBuffers && !data._fallbackDevice);
    void* dstData = data._fallbackDst ? data._fallbackDst.get() : desc.dstData;
    if (!device || frames.empty() || !frames.front().data || !dstData) return false;

    filter::ImageDataDesc destination;
    destination.dims = desc.dst;
    destination.data = dstData;
    destination.deviceBuffers = desc.deviceBuffers && !data._fallbackDevice;

    // Needed on every successful path: with a fallback destination the pixels are not yet in the
    // host's buffer. Without one there is nothing to copy and it reports success.
    const auto upload = [&]() -> bool {
      if (data._fallbackDst && desc.device && desc.dstData)
        return desc.device->copyBufferToDevice(data._fallbackDst.get(), desc.dstData, hostBytes(desc.dst));
      return true;
    };

    fb::BVFilterRunner runner;
    // Waits for the model loader, so the first frame after startup can take much longer than the
    // rest.
    const std::optional<fb::GlobalData> models = global->data();
    if (!models || !models->runner) {
      // Said once per process, in the log and to the host's user.
      if (const auto problem = global->takeProblem()) {
        _hostMessage = "Brevane cannot retouch. " + *problem +
                       " Frames pass through unchanged; reinstall Brevane to repair it.";
        Log::collect({"error", Log::Value(*_hostMessage)});
        Log::dump();
        Tracer::println(*_hostMessage);
      }
      // No models: the frame passes through, or the render fails.
      if (!fb::BVFilterRunner::passThrough(*device, frameDesc(frames.front()), destination)) return false;
      return upload();
    }

    runner._input.params = *static_cast<const fb::FilterParams*>(values);
    runner._input.modelData = models->runner;
    runner._input.renderScale = scale.first;
    runner._input.fullScale = scale.second;
    runner._input.silent = silentMode;
    runner._input.previewOff = previewOff;
    runner._input.startLevels = startLevels();
    for (const auto& f : frames) {
      // Stops at the first gap instead of skipping it, so that later frames do not move into the
      // wrong position. The first frame was already checked, so at least one source remains.
      if (!f.data) break;
      runner._sources.push_back(frameDesc(f));
    }
    runner.SetDstImage(destination);

    const auto result = runner.RunFilter(device, results().Get());
    const auto outcome = runner.outcome();
    // A failed or abandoned run leaves the stored result alone, and the next frame continues from
    // the last good one.
    if (outcome == fb::BVFilterRunner::Outcome::kRendered || outcome == fb::BVFilterRunner::Outcome::kPassedThrough)
      results().Set(result);

    const Logger::FrameKey key{desc.dst.width,     desc.dst.rows,           desc.dst.pixelBytes,
                               desc.dst.pixelType, device->isCPU() ? 0 : 1, desc.mode};
    const bool rendered = outcome == fb::BVFilterRunner::Outcome::kRendered;
    const int faceCount = rendered && result ? static_cast<int>(result->faces.faces.size()) : 0;
    // Runs before the outcome is tested, so failed frames are logged too, but with no timings and
    // a face count of 0. The parameter values go in only when enableDC is set.
    Logger::endFrame(key, bvLoggerDataMaker(rendered ? result : std::nullopt),
                     enableDC ? usageValues(runner._input.params, previewOff, faceCount) : std::vector<int>{}, start,
                     bvLoggerDataHandler);

    if (outcome != fb::BVFilterRunner::Outcome::kRendered && outcome != fb::BVFilterRunner::Outcome::kPassedThrough)
      return false;
    return upload();
  } catch (...) {
    return false;
  }
}

}  // namespace bv
VT_PLUGINROOT_NAMESPACE_END
