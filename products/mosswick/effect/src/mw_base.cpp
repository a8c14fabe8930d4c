// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "effect/mw_base.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "controls/lut_export.h"
#include "controls/param_buttons.h"
#include "controls/param_rules.h"
#include "controls/param_tree.h"
#include "controls/value_mapping.h"
#include "foundation/host_info.h"
#include "foundation/logger.h"
#include "foundation/strings.h"
#include "foundation/tracer.h"
#include "lut/lut_store.h"
#include "pluginroot/process_data.h"
#include "pluginroot/render_statistics.h"

// Connects the plugin interface to the controls and to the film filter. The parameter methods cast
// the untyped block to MWParamBlock and hand the work to the controls functions. Startup has to
// create the global store before process can render, since process gives up without it. For each
// frame, process gathers the sources, the destination, the LUT list and the parameters into a
// fresh runner, runs it with the previous result and keeps the new one for the next call.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw {

namespace {

using filter::mw::FilterParams;
using filter::mw::MWContext;
using filter::mw::MWFilterRunner;
using priv::GlobalManager;
using VT_NS::helper::Logger;

// Gives null for missing data, so the controls functions called through it have to accept a null
// block.
const MWParamBlock* blockOf(const InternalData* data) {
  return data ? static_cast<const MWParamBlock*>(data->values) : nullptr;
}

}  // namespace

// Must stay std::free, because createParams gets the block from std::malloc.
priv::VideoMWInternalData::~VideoMWInternalData() { std::free(values); }

void mwBase::startup(const std::vector<std::string>& info) {
  vHostCode code;
  if (const auto host = _host.lock()) code = host->hostCode();
  // The log is set up only when createGlobal reports true. If the host object is already gone,
  // code keeps its default values and startup goes on with them.
  if (createGlobal<GlobalManager>(code.name)) {
    Logger::init(appCode() + code.code, info);
    Logger::mark("start", Logger::WithTime);
  }
}

void mwBase::shutdown(std::function<void()> onReset) {
  VT_PLUGINROOT_NS::Logger::end({});
  Logger::mark("down", Logger::WithTime);
  // The two marks stand on either side of the reset, so a log with the first but not the second
  // points at resetGlobal or the callback.
  resetGlobal(std::move(onReset));
  Logger::mark("done", Logger::WithTime);
}

std::unique_ptr<InternalData> mwBase::createParams() const {
  auto* block = static_cast<MWParamBlock*>(std::malloc(sizeof(MWParamBlock)));
  if (!block) return nullptr;
  // The memory from malloc is raw, so it is filled before anything reads it.
  InitParamBlock(*block);
  // Ownership passes to data before the values are reset; should that step throw, the block is
  // freed with it.
  auto data = std::make_unique<priv::VideoMWInternalData>(block);
  _resetValues(block, allParams());
  return data;
}

// Frees a bare block. One still held by an InternalData must not be passed in, since the
// destructor there frees it as well.
bool mwBase::destroyParams(void* block) const {
  if (!block) return false;
  std::free(block);
  return true;
}

Params mwBase::allParams() const { return controls::AllParams(); }

bool mwBase::enableParam(int id, void* block) const {
  return controls::EnableParam(id, static_cast<const MWParamBlock*>(block));
}

std::optional<bool> mwBase::hiddenParam(int id, void* block) const {
  return controls::HiddenParam(id, static_cast<const MWParamBlock*>(block));
}

bool mwBase::handleParam(int id, const InternalData* data, Apply apply) const {
  return controls::HandleParam(id, blockOf(data), apply);
}

std::optional<std::filesystem::path> mwBase::handleExport(int id, const InternalData* data) const {
  return controls::HandleExport(id, blockOf(data));
}

std::optional<int> mwBase::exportButtonParamID() const { return controls::ExportButtonParamID(); }
std::optional<int> mwBase::importButtonParamID() const { return controls::ImportButtonParamID(); }
std::vector<int> mwBase::actionButtonParamIDs() const { return controls::ActionButtonParamIDs(); }

bool mwBase::reloadExternals(const InternalData* data, Apply apply) {
  return controls::ReloadExternals(blockOf(data), apply);
}

bool mwBase::needReloadPopup(int) const { return controls::NeedReloadPopup(); }

void mwBase::adjustPresetUnderlyings(void* block, PresetApply apply) const {
  controls::AdjustPresetUnderlyings(static_cast<const MWParamBlock*>(block), apply);
}

std::map<int, int> mwBase::_adjustRawValues(const std::map<int, int>& raw, const Params&) const {
  return controls::AdjustRawValues(raw);
}

void mwBase::_mapParam(int id, void* block, int value) const {
  controls::MapValue(static_cast<MWParamBlock*>(block), id, value);
}

std::optional<std::filesystem::path> mwBase::exportMWLUT(const filter::mw::FilterParams& params) {
  return controls::ExportMWLUT(params);
}

filter::ResultManager<filter::mw::ResultData>& mwBase::results() {
  // Built on the first call and kept until the process ends, so the result of one effect object is
  // there for the next.
  static filter::ResultManager<filter::mw::ResultData> manager;
  return manager;
}

// The exchange empties the member, so a second call returns nothing until another render stores a
// text. The member is mutable because process, which writes it, is const.
std::optional<std::string> mwBase::takeHostMessage() const { return std::exchange(_hostMessage, std::nullopt); }

bool mwBase::process(const ProcessDataDescriptor& desc, std::pair<int, int>, void* block) const {
  const auto [lock, store] = vBase::global<GlobalManager>();
  // Leaves before any frame is logged or any buffer touched.
  if (!block || !store) return false;
  const auto start = VT_PLUGINROOT_NS::Logger::beginFrame();

  ProcessData<MWContext, MWContext> data(desc);
  if (!data.preProcess(desc.usePool)) {
    VT_NS::helper::Tracer::println("*********** ProcessData : Failed preProcess() **********");
    // A frame the render could take but whose working images could not be
    // had: the memory ran out.
    if (desc.device && renderGeometryValid(desc.src, desc.dst)) {
      const std::string text = fmt::format(
          "Mosswick cannot render this {} x {} frame: there is not enough memory for its working images.",
          desc.src.width, desc.src.rows);
      VT_NS::helper::Logger::mark(text, VT_NS::helper::Logger::WithTime);
      _hostMessage = text;
    }
    return false;
  }
  // When preProcess has set up a fallback device, the render runs there and not on the host's
  // device; the destination below switches to the fallback buffer in the same way.
  const std::shared_ptr<const xDevice> device =
      data._fallbackDevice ? std::shared_ptr<const xDevice>(data._fallbackDevice) : desc.device;
  const auto frames = data.getSrcFrames(desc.deviceBuffers);

  filter::ImageDataDesc destination;
  destination.dims = desc.dst;
  destination.data = data._fallbackDst ? data._fallbackDst.get() : desc.dstData;
  // Host copies of a fallback are host memory.
  destination.deviceBuffers = data._fallbackDst ? false : desc.deviceBuffers;
  destination.frameStep = desc.frameStep;
  // Checks the first frame's data here, which means the loop below adds at least one source.
  if (!device || frames.empty() || !frames.front().data || !destination.data) return false;

  auto& kept = results();
  MWFilterRunner runner;
  // The list stays alive for the whole render: a reload meanwhile publishes
  // a new one without touching this.
  const std::optional<filter::mw::GlobalData> luts = store->data();
  if (luts) runner._input.luts = luts->luts;
  // Copies just the front of the block, so params has to remain the first member of MWParamBlock.
  // The runner works on its own copy and leaves the host's block unchanged.
  std::memcpy(&runner._input.params, block, sizeof(FilterParams));
  for (const auto& f : frames) {
    // Stops at the first frame without data instead of skipping it, so the sources stay an
    // unbroken run from the front.
    if (!f.data) break;
    filter::ImageDataDesc s;
    s.source = filter::ImageDataDesc::Source{f.width, f.height, f.instanceKey, f.time};
    s.dims = f.dims;
    s.data = f.data;
    s.deviceBuffers = data._fallbackDst ? false : f.deviceBuffers;
    s.context = f.context;
    s.frameStep = f.frameStep;
    runner._sources.push_back(std::move(s));
  }
  runner.SetDstImage(destination);
  // The previous result goes into the run and the returned one takes its place, which is how state
  // passes from frame to frame although the runner is new each time.
  kept.Set(runner.RunFilter(device, kept.Get()));

  const FilterParams& p = runner._input.params;
  const VT_PLUGINROOT_NS::Logger::FrameKey key{desc.dst.width,     desc.dst.rows,           desc.dst.pixelBytes,
                                               desc.dst.pixelType, device->isCPU() ? 0 : 1, desc.mode};
  VT_PLUGINROOT_NS::Logger::endFrame(key, {}, {previewOff ? 1 : 0, p.masterSaturation[1], p.masterHue[1]}, start, {});

  // A pass-through is no rendered frame, though the source is in place.
  bool ok = runner.rendered();
  if (desc.device && data._fallbackDevice && desc.dstData) {
    // The copy stands before ok on purpose: with the order reversed, a passed-through frame would
    // skip it and never reach the host's buffer. The call succeeds only if both the render and the
    // copy did.
    ok = desc.device->copyBufferToDevice(data._fallbackDst.get(), desc.dstData, hostBytes(desc.dst)) && ok;
  }
  return ok;
}

}  // namespace mw
VT_PLUGINROOT_NAMESPACE_END
