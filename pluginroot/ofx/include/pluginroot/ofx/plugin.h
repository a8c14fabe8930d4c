// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The top of the OpenFX binding: the plug-in factory, the effect instance
// and the render path.
//
// A bundle binds one product with VT_OFX_PRODUCT(Type, identity) in one of
// its own sources; the factory, the instances and every render make their
// short-lived adapters and effect objects through that binding.
//
// Instance lifetime: the first instance creates the application object and
// the last one deletes it and shuts the product down; both happen under one
// process-wide lock, so instances created and destroyed on several host
// threads at once make exactly one application object per cycle.
//
// Render: the Output clip must be RGBA at 8-bit or float (else status 5);
// the Source image at t must match the destination's depth and components
// (else status 11). The temporal window of the product (1..7 frames, t, t-1,
// t+1, t-2, ...) is fetched clamped to the Source clip's frame range. A
// neighbour that the host cannot give, or whose geometry differs from frame
// t, is replaced by frame t. A destination whose size differs from frame t,
// or whose rows cannot hold its width, is refused with status 11. Images
// with negative row bytes (rows stored top down) are taken as they come. An
// empty render window renders nothing and succeeds. A render
// that produced nothing (no value record, no destination or frame t, a
// destination the CPU path cannot write, the product answering false) fails
// with kOfxStatFailed.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "foundation/namespace.h"
#include "parallelsdk/device.h"
#include "platform/openfx/support.h"
#include "pluginroot/process_data.h"
#include "pluginroot/ofx/vofx.h"
#include "pluginroot/vbase.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

using VT_PSDK_NS::xDevice;

// What a bundle tells the host about its one plug-in.
struct OFXProductIdentity {
  std::string identifier;
  unsigned int major = 1;
  unsigned int minor = 0;
  std::string label;
  std::string description;
};

// The build's product: its identity and how to make its objects.
struct OFXProduct {
  OFXProductIdentity identity;
  std::shared_ptr<vOFX> (*makeAdapter)();
  std::unique_ptr<vBase> (*makeEffect)();
};

// Defined once per bundle by VT_OFX_PRODUCT.
OFXProduct const& ofxProduct();

#define VT_OFX_PRODUCT(Type, ...)                                                                             \
  VT_PLUGINROOT_NS::OFXProduct const& VT_PLUGINROOT_NS::ofxProduct() {                                        \
    static const VT_PLUGINROOT_NS::OFXProduct product{                                                         \
        VT_PLUGINROOT_NS::OFXProductIdentity __VA_ARGS__,                                                      \
        []() -> std::shared_ptr<VT_PLUGINROOT_NS::vOFX> { return VT_PLUGINROOT_NS::vOFX::make<Type>(); },    \
        []() -> std::unique_ptr<VT_PLUGINROOT_NS::vBase> { return std::make_unique<Type>(); }};              \
    return product;                                                                                            \
  }

class OFXPluginFactory : public OFX::PluginFactoryHelper<OFXPluginFactory> {
 public:
  OFXPluginFactory();
  void load() override {}
  void unload() override {}
  void describe(OFX::ImageEffectDescriptor& desc) override;
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;
};

// Metal devices of one effect instance, one per host command queue.
class DeviceProvider {
 public:
  // The device made on `queue` (stored when valid; an invalid one is
  // returned unstored, so the next render tries again).
  std::shared_ptr<xDevice> getDevice(void* queue);

 private:
  std::mutex _mutex;
  std::map<void*, std::shared_ptr<xDevice>> _devices;
};

// The geometry of a host image as a render checks it.
struct HostImageGeometry {
  OfxRectI bounds{};
  int rowBytes = 0;
  OFX::BitDepthEnum depth = OFX::eBitDepthNone;
  OFX::PixelComponentEnum components = OFX::ePixelComponentNone;
};

namespace priv {
// The ten-field description of an RGBA host image (8-bit or float): rows
// stored bottom up (positive row bytes) are addressed flipped, rows stored
// top down (negative row bytes) unflipped from the lowest address, with the
// row bytes' magnitude; empty for any other format, empty bounds, or rows
// too short for the width.
std::optional<common::Dimensions> hostImageDimensions(HostImageGeometry const& image);
// The lowest address of a host image's rows: its data pointer names the
// bottom row, which is the last one in memory when the row bytes are
// negative. A buffer object (`bufferObject`) names its whole buffer and is
// returned as it is.
void* firstStoredRow(void* data, HostImageGeometry const& image, bool bufferObject);
// Whether `neighbour` can stand in a window whose frame t is `current`:
// the same format, size and row bytes.
bool sameGeometry(HostImageGeometry const& current, HostImageGeometry const& neighbour);
// The window times of a product window of n frames (clamped to 1..7), in
// their order t, t-1, t+1, t-2, t+2, t-3, t+3.
std::vector<double> windowTimes(double t, int n);
// Frame list of a render: the window times in their order for which
// `fetched` holds exactly that time, as (truncated time, data).
std::vector<std::pair<int64_t, void*>> frameList(double t, std::map<double, void*> const& fetched);
}  // namespace priv

class xImageFilter : public OFX::ImageProcessor {
 public:
  explicit xImageFilter(OFX::ImageEffect& effect);
  ~xImageFilter() override;

  void setSrcImgs(std::map<double, OFX::Image*> images) { _srcImgs = std::move(images); }
  void processImagesOpenCL() override {}
  void processImagesCUDA() override {}
  void processImagesMetal() override;
  void multiThreadProcessImages(OfxRectI window) override;

  // Whether the product rendered the frame.
  bool rendered() const { return _rendered; }

  double _time = 0;
  void* _instanceKey = nullptr;
  std::map<double, OFX::Image*> _srcImgs;
  std::unique_ptr<InternalData> _paramData;
  std::weak_ptr<ContextPool> _contextPool;
  std::weak_ptr<DeviceProvider> _deviceProvider;

 private:
  // Renders on `device`; false when nothing was rendered.
  bool _render(std::shared_ptr<xDevice const> device, uint64_t deviceKey, bool usePool, int32_t mode);
  bool _rendered = false;
};

// The product effect object of one render, its switches from the
// application object.
std::unique_ptr<vBase> makeRenderEffect();

VT_PLUGINROOT_NAMESPACE_END

VT_NAMESPACE_BEGIN

class QFPlugin : public OFX::ImageEffect {
 public:
  using ParamHandle = std::variant<OFX::IntParam*, OFX::DoubleParam*, OFX::BooleanParam*, OFX::ChoiceParam*,
                                   OFX::GroupParam*>;

  explicit QFPlugin(OfxImageEffectHandle handle);
  ~QFPlugin() override;

  void purgeCaches() override;
  void render(OFX::RenderArguments const& args) override;
  bool isIdentity(OFX::IsIdentityArguments const& args, OFX::Clip*& identityClip, double& identityTime) override;
  void beginEdit() override;
  void changedParam(OFX::InstanceChangedArgs const& args, std::string const& name) override;
  void changedClip(OFX::InstanceChangedArgs const& args, std::string const& name) override;

  void setupAndProcess(VT_PLUGINROOT_NS::xImageFilter& filter, OFX::RenderArguments const& args);
  void setEnabledness() {}

  VT_PLUGINROOT_NS::OFXValue _readParam(std::string const& name, std::optional<double> time) const;
  void _updateParam(std::map<int, std::variant<int, VT_PLUGINROOT_NS::float_t>> const& values) const;
  void _handleControlChange(std::optional<int> id, std::optional<double> time) const;
  bool _ensurePopupItems(std::optional<double> time) const;
  void _buttonVisibility() const;

 private:
  OFX::Clip* _outputClip = nullptr;
  OFX::Clip* _sourceClip = nullptr;
  QFPlugin* _instanceKey = nullptr;
  std::map<std::string, ParamHandle> _params;
  std::shared_ptr<VT_PLUGINROOT_NS::ContextPool> _contextPool;
  std::shared_ptr<VT_PLUGINROOT_NS::DeviceProvider> _deviceProvider;
};

VT_NAMESPACE_END
