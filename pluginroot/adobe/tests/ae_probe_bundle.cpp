// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The test product bound as an Adobe bundle, with a probe that records every
// render request and the product's life.
#include <cstring>
#include <stdexcept>
#include <utility>

#include "ae_probe.h"
#include "app/video_application.h"
#include "pluginroot/adobe/effect.h"
#include "test_product.h"

namespace {

namespace root = VT_PLUGINROOT_NS;

// Puts a recording layer around the test product and binds it as the bundle's effect. Calls go on
// to the inner product, while start-up, shutdown, cache resets and renders also leave an entry in
// one process-wide probe, which a test finds through the exported vtAeProbe. The probe's mutex
// guards its lists and its host message. The host pointer and the silent and preview switches live
// on the wrapper, so they are copied to the inner product just before the calls that may read
// them.
aeprobe::Geometry geometry(const root::common::Dimensions& d) {
  return {d.flip, d.width, d.rows, d.rowBytes, d.pixelBytes, d.totalRows, static_cast<int>(d.pixelType)};
}

class ProbeProduct final : public root::vBase {
 public:
  void startup(const std::vector<std::string>& info) override {
    vtAeProbe()->note("startup " + (info.empty() ? std::string() : info.front()));
    // The inner product has a _host of its own, so it must be given this one before its startup
    // runs.
    _inner._host = _host;
    _inner.startup(info);
  }
  void shutdown(std::function<void()> onReset) override {
    vtAeProbe()->note("shutdown");
    _inner.shutdown(std::move(onReset));
  }
  std::unique_ptr<root::InternalData> createParams() const override { return _inner.createParams(); }
  bool destroyParams(void* values) const override { return _inner.destroyParams(values); }
  root::Params allParams() const override { return _inner.allParams(); }
  bool enableParam(int id, void* values) const override { return _inner.enableParam(id, values); }
  std::optional<bool> hiddenParam(int id, void* values) const override {
    const auto* v = static_cast<const root::testproduct::Values*>(values);
    // Both ids are hidden exactly when view is 1. Other ids, or null values, give no answer at
    // all, which differs from an explicit false.
    if (v && (id == root::testproduct::kGain || id == root::testproduct::kInner)) return v->view == 1;
    return std::nullopt;
  }
  bool updateParam(int id, void* values) const override { return _inner.updateParam(id, values); }
  void resetCache() const override {
    vtAeProbe()->note(enableCache ? "reset cache on" : "reset cache off");
    _inner.resetCache();
  }
  int temporalSize(const void* values) const override { return _inner.temporalSize(values); }
  std::string appCode() const override { return _inner.appCode(); }
  bool handleParam(int id, const root::InternalData* data, Apply apply) const override {
    return _inner.handleParam(id, data, std::move(apply));
  }
  void _mapParam(int id, void* values, int raw) const override { _inner._mapParam(id, values, raw); }

  std::optional<std::string> takeHostMessage() const override {
    std::lock_guard lock(vtAeProbe()->mutex);
    std::string& m = vtAeProbe()->hostMessage;
    if (m.empty()) return std::nullopt;
    // The exchange empties the stored text under the lock, so a message is handed out once and the
    // next call returns nullopt.
    return std::exchange(m, std::string());
  }

  bool process(const root::ProcessDataDescriptor& desc, std::pair<int, int> scale, void* values) const override {
    // Thrown before anything is recorded, so a throwing render leaves no entry in renders.
    if (vtAeProbe()->throwInProcess) throw std::runtime_error("the probe's render throws");
    aeprobe::Render r;
    for (const auto& [time, data] : desc.frames) r.frames.push_back({time, data});
    r.dstData = desc.dstData;
    r.src = geometry(desc.src);
    r.dst = geometry(desc.dst);
    r.instanceKey = desc.instanceKey;
    r.frameStep = desc.frameStep;
    r.deviceKey = desc.deviceKey;
    r.usePool = desc.usePool;
    r.deviceCPU = desc.device && desc.device->isCPU();
    r.silentMode = silentMode;
    r.previewOff = previewOff;
    r.enableCache = enableCache;
    r.enableDC = enableDC;
    r.scale = scale;
    // With null values hasValues stays false, which tells missing settings from settings that are
    // all 0.
    if (const auto* v = static_cast<const root::testproduct::Values*>(values)) {
      r.hasValues = true;
      r.amount = v->amount;
      r.gain = v->gain;
      r.mix = v->mix;
      r.invert = v->invert;
      r.view = v->view;
      r.temporal = v->temporal;
    }
    _inner.silentMode = silentMode;
    _inner.previewOff = previewOff;
    r.result = _inner.process(desc, scale, values);
    // Locked only after the inner render, so entries stand in order of completion and already
    // carry their result.
    std::lock_guard lock(vtAeProbe()->mutex);
    vtAeProbe()->renders.push_back(r);
    return r.result;
  }

 private:
  mutable root::testproduct::Product _inner;
};

void setPreference(const char* code, int value) {
  auto& app = VT_NS::CApplicationGlobalsInternal::app;
  if (!app || !code || std::strlen(code) != 4) return;
  char id[5];
  // Copying five bytes brings the terminator along; the length check above guarantees it is there.
  std::memcpy(id, code, sizeof id);
  VT_NS::CPreferences prefs = app->GetPreferences();
  // prefs is a local object, so the new value reaches the application only through SetPreferences;
  // an unknown code changes nothing.
  if (auto* v = prefs.FindValue(VT_NS::MakePrefId(id))) v->SetInt(value);
  app->SetPreferences(prefs);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) aeprobe::Probe* vtAeProbe() {
  static aeprobe::Probe probe;
  static const bool hooked = [] {
    probe.setPreference = &setPreference;
    return true;
  }();
  (void)hooked;
  return &probe;
}

VT_AE_PRODUCT(ProbeProduct, "Root Product", "VT_ROOT_TEST_V1", "Vantrel", 0x183801, "https://www.vantrel.example", 160)
