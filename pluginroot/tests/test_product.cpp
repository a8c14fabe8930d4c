// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "test_product.h"

#include <algorithm>
#include <cstring>

#include "foundation/host_info.h"
#include "foundation/logger.h"
#include "foundation/strings.h"
#include "foundation/tracer.h"
#include "parallelsdk/kernel.h"

// Implements a small product that takes the plugin framework's tests through a complete render.
// Startup creates the process-wide global data and the log, and the parameter methods build a
// nested tree and map it to Values. process() holds the global data, lets ProcessData supply
// contexts and any fallback buffers, and hands the frames to Runner, whose Filter converts the
// first one to an 8-bit BGR working image and back. The outcome goes into a result manager shared
// by all Product instances and serves the next render as its previous result. Shutdown must wait
// for renders that still hold the global data.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace testproduct {

namespace {

using VT_NS::helper::Logger;

// The bytes of a host image, adopted or wrapped by the device.
std::shared_ptr<xImage> hostImage(const xDevice& device, void* data, const common::Dimensions& dims,
                                  bool deviceBuffers) {
  const std::size_t bytes = hostBytes(dims);
  // With deviceBuffers set, `data` is a buffer handle of the device; otherwise it is plain memory
  // to be wrapped. A null from either call becomes a null image, which Filter checks.
  auto buffer = deviceBuffers ? device.useBuffer(data, bytes) : device.wrapBuffer(data, bytes, false);
  if (!buffer) return nullptr;
  return std::make_shared<xImage>(dims, std::move(buffer));
}

}  // namespace

void Global::startup(const std::string& text) {
  name = text;
  ++startups;
}

void Global::shutdown() { ++shutdowns; }

// The working image has three bytes per pixel and no row padding, so a width of 4 gives 12 bytes
// per row. Context::init and Runner::Filter both call this, and their results must agree for the
// temporary image to be found again.
common::Dimensions Context::workingDims(const common::Dimensions& src) {
  common::Dimensions d;
  d.width = src.width;
  d.rows = src.rows;
  d.pixelBytes = 3;
  d.rowBytes = src.width * 3;
  d.pixelType = common::kPixelBGR;
  return d;
}

bool Context::init(std::shared_ptr<const xDevice> dev, const common::Dimensions& src, const common::Dimensions& dst) {
  // Refused attempts count too, because the counter moves before any check.
  ++inits;
  if (!dev || src.width <= 0 || src.rows <= 0) return false;
  if (refuseGPU && !dev->isCPU()) return false;
  device = dev;
  // Slot 0 is stored under the name "temp_0", which Filter looks up.
  return makeTempImage(dev, 0, workingDims(src)) != nullptr;
}

std::optional<Result> Runner::Filter(std::shared_ptr<const xDevice> device, const Input& input,
                                     const std::optional<Result>& previous,
                                     const std::vector<filter::ImageDataDesc>& sources,
                                     const filter::ImageDataDesc& dst, const std::atomic<bool>* cancel) {
  if (input.values.fail || !device || sources.empty()) return std::nullopt;
  const auto& frame = sources.front();
  const int pixelBytes = frame.dims.pixelBytes;
  // The kernels exist for 4-byte and 16-byte pixels only, and source and destination must use the
  // same size, since one flag picks both kernels below.
  if ((pixelBytes != 4 && pixelBytes != 16) || dst.dims.pixelBytes != pixelBytes || !frame.context || !frame.data ||
      !dst.data)
    return std::nullopt;
  // The cast is unchecked, so callers must supply a context of this type; process() does so
  // through ProcessData<Context>.
  const auto& context = static_cast<const Context&>(*frame.context);
  const common::Dimensions wd = Context::workingDims(frame.dims);
  auto source = hostImage(*device, frame.data, frame.dims, frame.deviceBuffers);
  auto output = hostImage(*device, dst.data, dst.dims, dst.deviceBuffers);
  // count() comes before at(), which would throw for a missing entry.
  if (!context._images.count("temp_0") || !context._images.at("temp_0") || !source || !output) return std::nullopt;

  auto kernel = device->createKernel();
  if (!kernel) return std::nullopt;
  const bool eight = pixelBytes == 4;
  auto& in = kernel->add(eight ? "testproduct_BGR8_from_RGBA8" : "process_BGR8_from_RGBA32");
  // The parameters must follow the order of the kernel's own arguments, input first. The flag is
  // true for an image that is read and false for one that is written.
  in.param(source, true).param(context.getTempImage(0, wd), false);
  in.workSize = {static_cast<std::uint32_t>(wd.rows), static_cast<std::uint32_t>(wd.width)};
  WriteRecord record;
  record.invert = input.values.invert ? 1 : 0;
  // The record travels as raw bytes, so its layout has to match the WriteRecord that the kernel
  // receives.
  std::vector<std::uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  auto& out = kernel->add(eight ? "testproduct_RGBA8_from_BGR8" : "testproduct_RGBA32_from_BGR8");
  out.param(context.getTempImage(0, wd), true).param(output, false).param(bytes);
  // The smaller extent wins in each direction, so neither image is overrun: a 4 x 2 source and an
  // 8 x 3 destination give 2 rows of 4 pixels.
  out.workSize = {static_cast<std::uint32_t>(std::min(dst.dims.rows, wd.rows)),
                  static_cast<std::uint32_t>(std::min(dst.dims.width, wd.width))};
  // The second kernel reads the working image that the first one writes, so they must be added in
  // this order.
  if (!kernel->run()) return std::nullopt;

  Result result;
  // The count goes on from the previous result. After a failed render there is none, so it starts
  // again at 1.
  result.frames = (previous ? previous->frames : 0) + 1;
  result.time = frame.source ? frame.source->time : 0;
  return result;
}

void Product::startup(const std::vector<std::string>& info) {
  // This value stays in use when the host object no longer exists and the weak pointer can't be
  // locked.
  vHostCode code{priv::SupportedHostCodes::UnknownCode, VT_NS::util::WSTR2STR(priv::SupportedHostCodes::UnknownName)};
  if (const auto host = _host.lock()) code = host->hostCode();
  // Only the call that really creates the global data sets up the log; a later startup leaves both
  // alone.
  if (createGlobal<Global>(code.name)) {
    Logger::init(appCode() + code.code, info);
    Logger::mark("start", Logger::WithTime);
  }
}

void Product::shutdown(std::function<void()> onReset) {
  // The statistics are ended first, so their last lines come before the "down" mark. resetGlobal
  // then blocks until running renders release the global data, and "done" is written after that.
  VT_PLUGINROOT_NS::Logger::end({});
  Logger::mark("down", Logger::WithTime);
  resetGlobal(std::move(onReset));
  Logger::mark("done", Logger::WithTime);
}

std::unique_ptr<InternalData> Product::createParams() const {
  auto data = std::make_unique<Data>();
  _resetValues(data->values, allParams());
  return data;
}

// Only tells whether there was something to destroy; nothing is freed here.
bool Product::destroyParams(void* values) const { return values != nullptr; }

Params Product::allParams() const {
  // The tree is built from the inside out, because each group takes its children by move.
  Params inner{ParamValue{"Temporal", 0, 7, 0, kTemporal, kParamInteger, false, true, 1.0f}};
  Params group{
      ParamPopup{"View", "Normal|Gray|Split", 3, 0, kView, false, true, std::nullopt},
      ParamGroup{"Inner", kInner, 18, false, false, true, std::move(inner)},
  };
  // The order matters to _resetValues, which works through the list from the top. Mix stands
  // before Invert, so its enabled flag is computed from the value Invert had before the reset.
  return Params{
      ParamValue{"Amount", 0, 100, 50, kAmount, kParamInteger, false, true, 1.0f},
      ParamValue{"Gain", 0, 4, 1, kGain, kParamFloat, false, true, 1.0f},
      ParamValue{"Mix", 0, 100, 100, kMix, kParamPercent, false, true, 1.0f},
      ParamValue{"Invert", 0, 1, 0, kInvert, kParamCheckBox, false, true, 1.0f},
      ParamValue{"Fail", 0, 1, 0, kFail, kParamCheckBoxStatic, false, true, 1.0f},
      ParamGroup{"Options", kGroup, 19, true, false, true, std::move(group)},
      ParamButton{"Reset", "Reset", kReset, false, true, {}},
  };
}

bool Product::enableParam(int id, void* values) const {
  const auto* v = static_cast<const Values*>(values);
  // Without values there is nothing to decide on, and the parameter counts as enabled.
  if (id == kMix && v) return !v->invert;
  return true;
}

void Product::_mapParam(int id, void* values, int raw) const {
  auto* v = static_cast<Values*>(values);
  if (!v) return;
  // Checkboxes turn any nonzero number into true. Ids without a field, such as the Reset button
  // and the groups, fall through to the default and are ignored.
  switch (id) {
    case kAmount: v->amount = raw; break;
    case kGain: v->gain = raw; break;
    case kMix: v->mix = raw; break;
    case kInvert: v->invert = raw != 0; break;
    case kFail: v->fail = raw != 0; break;
    case kView: v->view = raw; break;
    case kTemporal: v->temporal = raw; break;
    default: break;
  }
}

int Product::temporalSize(const void* values) const {
  const auto* v = static_cast<const Values*>(values);
  return v ? v->temporal : 0;
}

void Product::resetCache() const { results().Set(std::nullopt); }

bool Product::handleParam(int id, const InternalData* data, Apply apply) const {
  if (id != kReset) return vBase::handleParam(id, data, std::move(apply));
  // Calling an empty std::function would throw, so a missing callback is reported as a failure.
  if (!apply) return false;
  // These numbers repeat the defaults of Amount and Gain in allParams() and have to change
  // together with them.
  apply({{kAmount, 50}, {kGain, float_t{1.0f, 1.0f}}});
  return true;
}

filter::ResultManager<Result>& Product::results() {
  // The local static is created on first use, which C++ guarantees to happen once even with
  // several threads.
  static filter::ResultManager<Result> manager;
  return manager;
}

bool Product::process(const ProcessDataDescriptor& desc, std::pair<int, int> scale, void* values) const {
  // The lock lives until process() returns, which is what makes a concurrent resetGlobal wait for
  // this render.
  const auto [lock, global] = vBase::global<Global>();
  if (!values || !global) return false;
  // Taken before the preparation, so the logged time includes getting contexts and copying frames.
  const auto start = VT_PLUGINROOT_NS::Logger::beginFrame();

  // This object must outlive the filter run and the copy at the end, since it holds the fallback
  // buffers used there.
  ProcessData<Context> data(desc);
  if (!data.preProcess(desc.usePool)) {
    VT_NS::helper::Tracer::println("*********** ProcessData : Failed preProcess() **********");
    return false;
  }
  const std::shared_ptr<const xDevice> device =
      data._fallbackDevice ? std::shared_ptr<const xDevice>(data._fallbackDevice) : desc.device;
  const auto frames = data.getSrcFrames(desc.deviceBuffers);

  filter::ImageDataDesc destination;
  destination.dims = desc.dst;
  destination.data = data._fallbackDst ? data._fallbackDst.get() : desc.dstData;
  destination.deviceBuffers = desc.deviceBuffers;
  destination.frameStep = desc.frameStep;

  if (!device || frames.empty() || !frames.front().data || !destination.data) return false;

  Runner runner;
  runner._input.values = *static_cast<const Values*>(values);
  runner._input.scale = scale;
  runner._input.silent = silentMode;
  runner._input.previewOff = previewOff;
  for (const auto& f : frames) {
    // The list stops at the first frame without data, and later frames are left out even if they
    // have some. The check above ensures that at least one source remains.
    if (!f.data) break;
    filter::ImageDataDesc s;
    s.source = filter::ImageDataDesc::Source{f.width, f.height, f.instanceKey, f.time};
    s.dims = f.dims;
    s.data = f.data;
    s.deviceBuffers = f.deviceBuffers;
    s.context = f.context;
    s.frameStep = f.frameStep;
    runner._sources.push_back(std::move(s));
  }
  runner.SetDstImage(destination);
  const auto result = runner.RunFilter(device, results().Get());
  // A failed render is stored as well and replaces the earlier result with an empty one.
  results().Set(result);

  // The key records the device that did the work, so a render that fell back is logged as CPU
  // although the descriptor names another device.
  const VT_PLUGINROOT_NS::Logger::FrameKey key{desc.dst.width,  desc.dst.rows,           desc.dst.pixelBytes,
                                               desc.dst.pixelType, device->isCPU() ? 0 : 1, desc.mode};
  const auto* v = static_cast<const Values*>(values);
  VT_PLUGINROOT_NS::Logger::endFrame(key, {}, {v->amount, v->invert ? 1 : 0}, start, {});

  // A render that produced nothing is a failure.
  if (!result) return false;
  // The fallback copy is written back only after a successful filter run, so a failed render
  // doesn't send it to the device. If the copy itself fails, the whole render is reported as
  // failed.
  if (data._fallbackDst) {
    return desc.device->copyBufferToDevice(data._fallbackDst.get(), desc.dstData, hostBytes(desc.dst));
  }
  return true;
}

}  // namespace testproduct
VT_PLUGINROOT_NAMESPACE_END
