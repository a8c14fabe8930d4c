// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The test product bound as an OpenFX bundle, with a probe that records
// every render request, the product's start, shutdown and cache resets, and
// lets the tests reach the application object. Beyond the test product, the
// probe's product hides Gain and the Inner group while View is "Gray", and
// lists the probe's View items when the test gives some.
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "app/video_application.h"
#include "parallelsdk/device.h"
#include "parallelsdk/metal_device.h"
#include "pluginroot/ofx/plugin.h"
#include "probe.h"
#include "test_product.h"

namespace {

namespace root = VT_PLUGINROOT_NS;

// The frame's first sample. A GPU-only buffer of the host is copied on the
// GPU into a shared one first.
float firstSample(void* data, bool eight, root::common::Dimensions const& d, root::xDevice const* device) {
  // -1 means that no sample could be read: the frame is null or, further down, no Metal buffer
  // came back or the copy failed.
  if (!data) return -1;
  auto const* p = static_cast<unsigned char const*>(data) + root::common::rowOffset(d, 0, d.pixelBytes);
  if (device && !device->isCPU()) {
    const std::size_t bytes = root::hostBytes(d);
    // On this path data is handed to copyBuffer as the source and not read by the CPU. p is
    // therefore set again to point into the shared copy, which has to outlive the read.
    auto shared = device->createBuffer(bytes, false);
    auto* metal = dynamic_cast<VT_PSDK_NS::xMetalBuffer*>(shared.get());
    if (!metal || !metal->handle() || !device->copyBuffer(metal->handle(), data, bytes))
      return -1;
    p = shared->data() + root::common::rowOffset(d, 0, d.pixelBytes);
    if (eight) return static_cast<float>(p[0]) / 255.0f;
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
  }
  if (eight) return static_cast<float>(p[0]) / 255.0f;
  float f;
  // memcpy reads the float without needing p to be aligned for one.
  std::memcpy(&f, p, sizeof f);
  return f;
}

// The test product, every operation forwarded, with process recorded.
class ProbeProduct final : public root::vBase {
 public:
  // The event is noted before the inner product starts, so it is recorded even when that start
  // throws. The failStartup throw comes after the inner start has returned, so the inner product
  // is already running when the caller sees the failure.
  void startup(std::vector<std::string> const& info) override {
    vtProbe()->note(applicationExists() ? "startup app" : "startup no app");
    _inner._host = _host;
    _inner.startup(info);
    if (vtProbe()->failStartup) throw std::runtime_error("the probe's start fails");
  }
  void shutdown(std::function<void()> onReset) override {
    vtProbe()->note(applicationExists() ? "shutdown app" : "shutdown no app");
    _inner.shutdown(std::move(onReset));
  }
  std::unique_ptr<root::InternalData> createParams() const override { return _inner.createParams(); }
  bool destroyParams(void* values) const override { return _inner.destroyParams(values); }
  root::Params allParams() const override {
    root::Params tree = _inner.allParams();
    std::string items;
    {
      // Copied under the lock, so that the tree is edited without holding it.
      std::lock_guard lock(vtProbe()->mutex);
      items = vtProbe()->viewItems;
    }
    if (auto* view = tree.find(root::testproduct::kView); view && !items.empty()) {
      auto& popup = std::get<root::ParamPopup>(*view);
      popup.choiceText = items;
      // The count has to follow the new text: items of "A|B|C" make it 3.
      popup.count = static_cast<int>(popup.choices().size());
    }
    return tree;
  }
  bool enableParam(int id, void* values) const override { return _inner.enableParam(id, values); }
  std::optional<bool> hiddenParam(int id, void* values) const override {
    // With values present the answer for these two ids is final: view 1 gives true, any other view
    // false. Null values or another id fall through to the inner product.
    auto const* v = static_cast<root::testproduct::Values const*>(values);
    if (v && (id == root::testproduct::kGain || id == root::testproduct::kInner)) return v->view == 1;
    return _inner.hiddenParam(id, values);
  }
  bool updateParam(int id, void* values) const override { return _inner.updateParam(id, values); }
  void resetCache() const override {
    vtProbe()->note(enableCache ? "reset cache on" : "reset cache off");
    // The inner product is a separate object with its own switch, so the outer value is copied
    // over before the call; _inner is mutable to allow this in a const method.
    _inner.enableCache = enableCache;
    _inner.resetCache();
  }
  int temporalSize(void const* values) const override { return _inner.temporalSize(values); }
  std::string appCode() const override { return _inner.appCode(); }
  bool handleParam(int id, root::InternalData const* data, Apply apply) const override {
    return _inner.handleParam(id, data, std::move(apply));
  }
  void _mapParam(int id, void* values, int raw) const override { _inner._mapParam(id, values, raw); }

  // Fills a local record from the request, copies the switches to the inner product, then times
  // its process call alone. The frames are sampled after the clock is read, so GPU copies made for
  // the probe do not count in processSeconds. If the inner call throws, nothing is recorded.
  bool process(root::ProcessDataDescriptor const& desc, std::pair<int, int> scale, void* values) const override {
    ofxprobe::Render r;
    // Four bytes a pixel means 8-bit samples; any other size is read as float. The test uses dst
    // but also governs how the source frames are sampled, so both must share one depth.
    bool eight = desc.dst.pixelBytes == 4;
    r.srcWidth = desc.src.width;
    r.srcRows = desc.src.rows;
    r.srcRowBytes = desc.src.rowBytes;
    r.srcPixelBytes = desc.src.pixelBytes;
    r.dstWidth = desc.dst.width;
    r.dstRows = desc.dst.rows;
    r.dstRowBytes = desc.dst.rowBytes;
    r.dstPixelBytes = desc.dst.pixelBytes;
    r.deviceKey = desc.deviceKey;
    r.device = reinterpret_cast<std::uintptr_t>(desc.device.get());
    r.mode = desc.mode;
    r.usePool = desc.usePool;
    r.deviceCPU = desc.device && desc.device->isCPU();
    r.silentMode = silentMode;
    r.previewOff = previewOff;
    r.enableCache = enableCache;
    r.enableDC = enableDC;
    r.scale = scale;
    if (auto const* v = static_cast<root::testproduct::Values const*>(values)) {
      r.amount = v->amount;
      r.gain = v->gain;
      r.mix = v->mix;
      r.invert = v->invert;
      r.view = v->view;
      r.temporal = v->temporal;
    }
    _inner.silentMode = silentMode;
    _inner.previewOff = previewOff;
    _inner.enableCache = enableCache;
    _inner.enableDC = enableDC;
    auto start = std::chrono::steady_clock::now();
    r.result = _inner.process(desc, scale, values);
    r.processSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read after the render, so that a GPU failure the test injects meets the product.
    for (auto const& [time, data] : desc.frames) r.frames.push_back({time, firstSample(data, eight, desc.src, desc.device.get())});
    // The lock is taken only to append the finished record, so it is not held during the render
    // and readers under the lock never see a half-filled one.
    std::lock_guard lock(vtProbe()->mutex);
    vtProbe()->renders.push_back(r);
    return r.result;
  }

 private:
  static bool applicationExists() { return VT_NS::CApplicationGlobalsInternal::app != nullptr; }
  mutable root::testproduct::Product _inner;
};

void setPreference(const char* code, int value) {
  auto& app = VT_NS::CApplicationGlobalsInternal::app;
  if (!app || !code || std::strlen(code) != 4) return;
  char id[5];
  // The length check above makes these 5 bytes the four characters plus the terminating zero.
  std::memcpy(id, code, sizeof id);
  VT_NS::CPreferences prefs = app->GetPreferences();
  // The change is made in the local prefs and takes effect through SetPreferences; a code that is
  // not found changes no value.
  if (auto* v = prefs.FindValue(VT_NS::MakePrefId(id))) v->SetInt(value);
  app->SetPreferences(prefs);
}

}  // namespace

// C linkage and default visibility let dlsym find this by its plain name. Both statics are
// initialised once, on the first call, so the two hooks are in place before any caller gets the
// pointer.
extern "C" __attribute__((visibility("default"))) ofxprobe::Probe* vtProbe() {
  static ofxprobe::Probe probe;
  static const bool hooked = [] {
    probe.setSilentMode = [](bool on) { VT_NS::CVideoApplication::SetSilentMode(on); };
    probe.setPreference = setPreference;
    return true;
  }();
  (void)hooked;
  return &probe;
}

// Binding ProbeProduct instead of the inner product sends the host's calls through the recording
// overrides.
VT_OFX_PRODUCT(ProbeProduct, {"com.vantrel.test.RootProduct", 2, 1, "Root Product", "Root product for tests"})
