// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "effect/mw_base.h"

#include <cstdlib>
#include <cstring>

#include "foundation/host_info.h"
#include "foundation/logger.h"
#include "foundation/strings.h"
#include "foundation/tracer.h"
#include "lut/lut_store.h"
#include "pluginroot/process_data.h"
#include "pluginroot/render_statistics.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw {

namespace {

using filter::mw::FilterParams;
using filter::mw::MWContext;
using filter::mw::MWFilterRunner;
using priv::GlobalManager;
using VT_NS::helper::Logger;

// The "Input LUT" choices: "None", then the store's LUT names ("|" shown as
// a space).
std::string lutChoices(int& count) {
  std::string text = "None";
  count = 1;
  const auto [lock, store] = vBase::global<GlobalManager>();
  if (!store) return text;
  for (std::string name : store->lutNames()) {
    for (char& c : name)
      if (c == '|') c = ' ';
    text += "|" + name;
    ++count;
  }
  return text;
}

}  // namespace

priv::VideoMWInternalData::~VideoMWInternalData() { std::free(values); }

void mwBase::startup(const std::vector<std::string>& info) {
  vHostCode code;
  if (const auto host = _host.lock()) code = host->hostCode();
  if (createGlobal<GlobalManager>(code.name)) {
    Logger::init(appCode() + code.code, info);
    Logger::mark("start", Logger::WithTime);
  }
}

void mwBase::shutdown(std::function<void()> onReset) {
  VT_PLUGINROOT_NS::Logger::end({});
  Logger::mark("down", Logger::WithTime);
  resetGlobal(std::move(onReset));
  Logger::mark("done", Logger::WithTime);
}

std::unique_ptr<InternalData> mwBase::createParams() const {
  auto* block = static_cast<MWParamBlock*>(std::malloc(sizeof(MWParamBlock)));
  if (!block) return nullptr;
  InitParamBlock(*block);
  auto data = std::make_unique<priv::VideoMWInternalData>(block);
  _resetValues(block, allParams());
  return data;
}

bool mwBase::destroyParams(void* block) const {
  if (!block) return false;
  std::free(block);
  return true;
}

Params mwBase::allParams() const {
  int lutCount = 1;
  std::string luts = lutChoices(lutCount);
  Params grain{
      ParamValue{"Add Grain", 0, 1, 1, 49, kParamCheckBox},
      ParamPopup{"Format", "Custom|8mm|16mm|35mm|70mm", 5, 2, 50},
      ParamValue{"Scale", 1, 100, 10, 51, kParamFloat},
      ParamValue{"Softness", 0, 100, 0, 52, kParamFloat},
      ParamPopup{"Type", "Custom|ISO 100|ISO 200|ISO 400|ISO 800|Luma Noise|Color Noise", 7, 3, 53},
      ParamValue{"Intensity", 0, 100, 100, 54, kParamPercent},
      ParamValue{"Velocity", 0, 100, 100, 55, kParamPercent},
      ParamValue{"Flicker", 0, 100, 20, 56, kParamFloat},
      ParamValue{"Luminance", 0, 100, 20, 57, kParamFloat},
      ParamValue{"Chroma", 0, 100, 20, 58, kParamFloat},
      ParamValue{"Density", 1, 10, 2, 59, kParamFloat},
  };
  Params halation{
      ParamValue{"Add Halation", 0, 1, 0, 68, kParamCheckBox}, ParamValue{"Show Mask", 0, 1, 0, 69, kParamCheckBox},
      ParamValue{"Strength", 0, 100, 50, 76, kParamPercent},   ParamValue{"Spread", 0, 100, 50, 71, kParamFloat},
      ParamValue{"Glow", 0, 100, 50, 75, kParamFloat},         ParamValue{"Limiter", 0, 100, 50, 70, kParamFloat},
      ParamValue{"Hue", 0, 100, 50, 73, kParamFloat},          ParamValue{"Saturation", 0, 100, 100, 74, kParamFloat},
  };
  Params bloom{
      ParamValue{"Add Bloom", 0, 1, 0, 79, kParamCheckBox},  ParamValue{"Show Mask", 0, 1, 0, 80, kParamCheckBox},
      ParamValue{"Strength", 0, 100, 50, 84, kParamPercent}, ParamValue{"Spread", 0, 100, 50, 82, kParamFloat},
      ParamValue{"Smoothness", 0, 100, 50, 83, kParamFloat}, ParamValue{"Limiter", 0, 100, 50, 81, kParamFloat},
  };
  return Params{
      ParamPopup{"Input LUT", std::move(luts), lutCount, -1, 9},
      ParamGroup{"Film Grain", 48, 66, false, false, true, std::move(grain)},
      ParamGroup{"Halation", 67, 77, false, false, true, std::move(halation)},
      ParamGroup{"Bloom", 78, 85, false, false, true, std::move(bloom)},
  };
}

void mwBase::_mapParam(int id, void* block, int value) const {
  auto* b = static_cast<MWParamBlock*>(block);
  if (!b) return;
  MapParamValue(*b, id, value);
  // The choice is the list position itself: 0 none, k the k-th LUT.
  if (id == 9) MapParamValue(*b, 10, value);
}

filter::ResultManager<filter::mw::ResultData>& mwBase::results() {
  static filter::ResultManager<filter::mw::ResultData> manager;
  return manager;
}

bool mwBase::process(const ProcessDataDescriptor& desc, std::pair<int, int>, void* block) const {
  const auto [lock, store] = vBase::global<GlobalManager>();
  if (!block || !store) return false;
  const auto start = VT_PLUGINROOT_NS::Logger::beginFrame();

  ProcessData<MWContext, MWContext> data(desc);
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
  // Host copies of a fallback are host memory.
  destination.deviceBuffers = data._fallbackDst ? false : desc.deviceBuffers;
  destination.frameStep = desc.frameStep;
  if (!device || frames.empty() || !frames.front().data || !destination.data) return false;

  auto& kept = results();
  MWFilterRunner runner;
  // The list stays alive for the whole render: a reload meanwhile publishes
  // a new one without touching this.
  const std::optional<filter::mw::GlobalData> luts = store->data();
  if (luts) runner._input.luts = luts->luts;
  std::memcpy(&runner._input.params, block, sizeof(FilterParams));
  for (const auto& f : frames) {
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
  kept.Set(runner.RunFilter(device, kept.Get()));

  const FilterParams& p = runner._input.params;
  const VT_PLUGINROOT_NS::Logger::FrameKey key{desc.dst.width,     desc.dst.rows,           desc.dst.pixelBytes,
                                               desc.dst.pixelType, device->isCPU() ? 0 : 1, desc.mode};
  VT_PLUGINROOT_NS::Logger::endFrame(key, {}, {previewOff ? 1 : 0, p.masterSaturation[1], p.masterHue[1]}, start, {});

  // A pass-through is no rendered frame, though the source is in place.
  bool ok = runner.rendered();
  if (desc.device && data._fallbackDevice && desc.dstData) {
    ok = desc.device->copyBufferToDevice(data._fallbackDst.get(), desc.dstData, hostBytes(desc.dst)) && ok;
  }
  return ok;
}

}  // namespace mw
VT_PLUGINROOT_NAMESPACE_END
