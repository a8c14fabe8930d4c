// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "quenfold/qf_base.h"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "foundation/logger.h"
#include "foundation/tracer.h"
#include "pluginroot/render_statistics.h"

// Connects the host-facing effect object to the noise runner, and handles logging, parameter
// records and usage statistics around it. startup opens the global manager before the logger, and
// process refuses to work without that manager. For a frame, process checks the geometry, prepares
// the images, copies the record into a runner and runs it with the last stored result. That result
// store is one static object shared by the effect instances, while a message for the host waits in
// the instance until it is taken.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace qf {

namespace {

using Log = VT_NS::helper::Logger;
using VT_NS::helper::Tracer;
using Statistics = ::VT_PLUGINROOT_NS::Logger;
namespace fq = filter::qf;

// Packs four characters with the first in the top byte, so "offp" becomes 0x6f666670. The array
// size of 5 counts the terminator, which makes a key of another length fail to compile. Going
// through uint8_t stops a negative char from spreading its sign bits.
constexpr std::uint32_t code(const char (&text)[5]) {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// Keys and values are matched by position: the first key belongs to the preview flag and the other
// sixteen to kUsageFields in order. An entry added or moved in one list needs the same change in
// the other.
constexpr UsageKeys kUsageKeys = {code("offp"), code("lmlv"), code("chlv"), code("lmfi"), code("chfi"), code("tmpr"),
                                  code("hilv"), code("milv"), code("shlv"), code("hflv"), code("mflv"), code("lflv"),
                                  code("shrp"), code("exps"), code("whbl"), code("splt"), code("spof")};

// Record fields of usage values 1 to 16.
constexpr int kUsageFields[16] = {kFieldLumaAmount,       kFieldChromaAmount, kFieldLumaFilter,  kFieldChromaFilter,
                                  kFieldTemporalStrength, kFieldHighlights,   kFieldMidtones,    kFieldShadows,
                                  kFieldSmallDetail,      kFieldMediumDetail, kFieldLargeDetail, kFieldSharpening,
                                  kFieldExposure,         kFieldWhiteBalance, kFieldViewMode,    kFieldSplitOffset};

// The frame's image description as the runner sees it.
filter::ImageDataDesc frameDesc(const FrameSource& f) {
  filter::ImageDataDesc s;
  s.source = filter::ImageDataDesc::Source{f.width, f.height, f.instanceKey, f.time};
  s.dims = f.dims;
  s.data = f.data;
  s.deviceBuffers = f.deviceBuffers;
  s.context = f.context;
  s.frameStep = f.frameStep;
  return s;
}

}  // namespace

VideoQFInternalData::~VideoQFInternalData() {
  // The record comes from malloc in createParams, so it must go back through free and not delete.
  std::free(values);
  values = nullptr;
}

const UsageKeys& usageKeys() { return kUsageKeys; }

std::vector<int> usageValues(const fq::InputData& input) {
  std::vector<int> v;
  v.reserve(kUsageKeys.size());
  v.push_back(input.previewOff ? 1 : 0);
  for (const int field : kUsageFields) v.push_back(input.values[field]);
  return v;
}

void writeUsageKeys(const UsageKeys& codes) {
  try {
    std::vector<Log::Value> texts;
    for (const std::uint32_t c : codes) {
      std::string text;
      // Takes the characters back out from the top byte down, leaving out zero bytes.
      for (int shift = 24; shift >= 0; shift -= 8)
        if (const char ch = static_cast<char>((c >> shift) & 0xff); ch != 0) text.push_back(ch);
      texts.emplace_back(std::move(text));
    }
    // The lock covers both calls, so code that takes the same mutex cannot log between the
    // collected keys and their dump.
    std::lock_guard lock(Statistics::_logMutex);
    Log::collect(Log::KeyValue{"pkey", Log::Value(std::move(texts))});
    Log::dump();
  } catch (...) {
  }
}

qfBase::~qfBase() { _host.reset(); }

void qfBase::startup(const std::vector<std::string>& info) {
  vHostCode host;
  // If the host object is already gone, the default-constructed vHostCode is used.
  if (const auto h = _host.lock()) host = h->hostCode();
  // A false return leaves the logger uninitialised and the usage keys unwritten.
  if (!createGlobal<vGlobalManager>(host.name)) return;
  Log::init(appCode() + host.code, info);
  Log::mark("start", Log::WithTime);
  writeUsageKeys(kUsageKeys);
}

void qfBase::shutdown(std::function<void()> onReset) {
  // Statistics are ended while the global manager still exists; the reset comes between the two
  // log marks.
  Statistics::end({});
  Log::mark("down", Log::WithTime);
  resetGlobal(std::move(onReset));
  Log::mark("done", Log::WithTime);
}

std::unique_ptr<InternalData> qfBase::createParams() const {
  auto* record = static_cast<ValueRecord*>(std::malloc(sizeof(ValueRecord)));
  if (!record) return nullptr;
  // The block from malloc is uninitialised, so all fields are zeroed before the two non-zero ones
  // are set and the defaults applied.
  record->fill(0);
  (*record)[kFieldSkipFine] = 1;
  (*record)[kFieldSizeRamp] = 128;
  std::unique_ptr<VideoQFInternalData> data(new (std::nothrow) VideoQFInternalData(record));
  if (!data) {
    // No owner exists yet at this point, so the record is freed by hand. Once data holds it, a
    // throw from _resetValues is covered by the destructor.
    std::free(record);
    return nullptr;
  }
  try {
    _resetValues(record, allParams());
  } catch (...) {
    return nullptr;
  }
  return data;
}

// Takes a raw malloc block. A record still held by a VideoQFInternalData must not be passed, since
// its destructor would free it a second time.
bool qfBase::destroyParams(void* values) const {
  if (values == nullptr) return false;
  std::free(values);
  return true;
}

Params qfBase::allParams() const { return noiseParams(); }

bool qfBase::enableParam(int id, void* values) const {
  return paramEnabled(id, static_cast<const ValueRecord*>(values));
}

int qfBase::temporalSize(const void* values) const { return temporalFrames(static_cast<const ValueRecord*>(values)); }

void qfBase::_mapParam(int id, void* values, int raw) const { mapValue(id, static_cast<ValueRecord*>(values), raw); }

filter::ResultManager<fq::ResultData>& qfBase::results() {
  static filter::ResultManager<fq::ResultData> store;
  return store;
}

// Reading also clears the message, so the host gets it once.
std::optional<std::string> qfBase::takeHostMessage() const { return std::exchange(_hostMessage, std::nullopt); }

bool qfBase::process(const ProcessDataDescriptor& desc, std::pair<int, int> scale, void* values) const {
  try {
    // Both names live until the end of the try block, so the lock object is kept for the whole
    // render.
    const auto [lock, global] = vBase::global<vGlobalManager>();
    if (!global) {
      Log::debug("Failed to acquire global manager", Log::NoTime);
      return false;
    }
    if (!values) {
      Log::debug("No parameters", Log::NoTime);
      return false;
    }
    // Host geometry is checked before anything addresses host memory.
    if (!hostGeometryValid(desc.src) || !hostGeometryValid(desc.dst)) {
      Log::debug("Invalid input to process function", Log::NoTime);
      return false;
    }
    const auto start = Statistics::beginFrame();

    ProcessData<fq::QFFilterRunner::Context, fq::QFFilterRunner::Context> data(desc);
    if (!data.preProcess(desc.usePool)) {
      Tracer::println("*********** ProcessData : Failed preProcess() **********");
      // A frame the render could take whose working images could not be
      // had: the memory ran out.
      if (desc.device && !desc.pool.expired() && renderGeometryValid(desc.src, desc.dst)) {
        _hostMessage = "Quenfold cannot render this " + std::to_string(desc.src.width) + " x " +
                       std::to_string(desc.src.rows) +
                       " frame: there is not enough memory for its working images.";
        Log::mark(*_hostMessage, Log::WithTime);
      }
      return false;
    }
    // The fallback device and destination, when preProcess has set them, take precedence over the
    // host's own.
    const std::shared_ptr<const xDevice> device =
        data._fallbackDevice ? std::shared_ptr<const xDevice>(data._fallbackDevice) : desc.device;
    const std::vector<FrameSource> frames = data.getSrcFrames(desc.deviceBuffers);
    void* dstData = data._fallbackDst ? data._fallbackDst.get() : desc.dstData;
    if (!device || frames.empty() || !frames.front().data || !dstData) {
      Log::debug("Invalid input to process function", Log::NoTime);
      return false;
    }

    fq::QFFilterRunnerVideo runner;
    runner._input.values = *static_cast<const ValueRecord*>(values);
    // These two fields are set again here, so the values in the caller's record have no influence
    // on the render.
    runner._input.values[kFieldSkipFine] = 1;
    runner._input.values[kFieldSizeRamp] = 128;
    // The pair becomes the proxy level in _scaleValues: {480, 1920} is a quarter of the full
    // extent and gives level 2.
    runner._input.renderedExtent = scale.first;
    runner._input.fullExtent = scale.second;
    runner._input.silent = silentMode;
    runner._input.previewOff = previewOff;
    for (const auto& f : frames) {
      // The list ends at the first frame without data, which keeps the neighbours contiguous.
      // Frame 0 was checked above, so at least one source is added.
      if (!f.data) break;
      runner._sources.push_back(frameDesc(f));
    }
    filter::ImageDataDesc destination;
    destination.dims = desc.dst;
    destination.data = dstData;
    destination.deviceBuffers = desc.deviceBuffers;
    runner.SetDstImage(destination);

    const auto result = runner.RunFilter(device, results().Get());
    const bool failed = runner.outcome() == fq::QFFilterRunner::Outcome::kFailed;
    // A passed-through frame counts as success and stores what the runner handed back. After a
    // failure the earlier result stays for the next frame.
    if (!failed) results().Set(result);

    const Statistics::FrameKey key{desc.dst.width,     desc.dst.rows,           desc.dst.pixelBytes,
                                   desc.dst.pixelType, device->isCPU() ? 0 : 1, desc.mode};
    // Failed frames are recorded as well, because this comes before the failure return.
    Statistics::endFrame(key, {}, enableDC ? usageValues(runner._input) : std::vector<int>{}, start, {});

    if (failed) return false;
    // A render into the fallback buffer still has to reach the host's device memory, and that copy
    // decides the return value.
    if (data._fallbackDst && desc.device && desc.dstData)
      return desc.device->copyBufferToDevice(data._fallbackDst.get(), desc.dstData, hostBytes(desc.dst));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qf
VT_PLUGINROOT_NAMESPACE_END
