// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The render path: the temporal window, the CPU and Metal paths and the
// instance's Metal devices.
#include <algorithm>
#include <cmath>

#include "foundation/logger.h"
#include "parallelsdk/cpu_device.h"
#include "parallelsdk/metal_device.h"
#include "pluginroot/ofx/plugin.h"

// Renders one output frame for the host, on the CPU or on the host's Metal queue. render checks
// the format and window, then setupAndProcess reads the parameters, fetches the source frames
// around the time and fills the filter. The filter's process call, inherited from the OFX image
// processor, picks the CPU or Metal method; both end in _render, which builds one request for the
// product's effect. The outcome travels back through the filter's _rendered flag. The filter's
// fields must be set before process is called, and the fetched images must outlive it.
VT_PLUGINROOT_NAMESPACE_BEGIN

namespace {

using Log = VT_NS::helper::Logger;

HostImageGeometry geometryOf(OFX::Image const& image) {
  return HostImageGeometry{image.getBounds(), image.getRowBytes(), image.getPixelDepth(), image.getPixelComponents()};
}

bool formatRenderable(OFX::BitDepthEnum depth, OFX::PixelComponentEnum components) {
  return components == OFX::ePixelComponentRGBA && (depth == OFX::eBitDepthUByte || depth == OFX::eBitDepthFloat);
}

}  // namespace

namespace priv {

// Bounds supply only a size: x1 = 10 and x2 = 26 give width 16. An unsupported format, an empty or
// oversized area or a stride too short for its pixels gives nullopt, not a partial result.
std::optional<common::Dimensions> hostImageDimensions(HostImageGeometry const& image) {
  if (!formatRenderable(image.depth, image.components)) return std::nullopt;
  int64_t width = int64_t{image.bounds.x2} - image.bounds.x1;
  int64_t rows = int64_t{image.bounds.y2} - image.bounds.y1;
  int pixelBytes = image.depth == OFX::eBitDepthUByte ? 4 : 16;
  if (width <= 0 || rows <= 0 || width > INT32_MAX || rows > INT32_MAX) return std::nullopt;
  // Negative row bytes: the rows are stored top down, so the lowest address
  // holds the top row and the view needs no flip.
  const bool topDown = image.rowBytes < 0;
  // Negated in 64 bits because the smallest int has no positive int counterpart; the limit check
  // below then refuses it.
  const int64_t rowBytes = topDown ? -int64_t{image.rowBytes} : int64_t{image.rowBytes};
  if (rowBytes < width * pixelBytes || rowBytes > INT32_MAX) return std::nullopt;
  common::Dimensions d;
  d.xOffset = 0;
  d.yOffset = 0;
  d.flip = topDown ? 0 : 1;
  d.width = static_cast<int32_t>(width);
  d.rows = static_cast<int32_t>(rows);
  d.rowBytes = static_cast<int32_t>(rowBytes);
  d.pixelBytes = pixelBytes;
  d.planes = 1;
  d.totalRows = d.rows;
  d.pixelType = common::kPixelRGBA;
  if (!hostGeometryValid(d)) return std::nullopt;
  return d;
}

// With a negative stride the data pointer names the bottom row, at the highest address. Four rows
// of -256 bytes step it back 768 to the lowest one. A buffer object is a handle, so no offset may
// be added to it.
void* firstStoredRow(void* data, HostImageGeometry const& image, bool bufferObject) {
  if (!data || bufferObject || image.rowBytes >= 0) return data;
  const int64_t rows = int64_t{image.bounds.y2} - image.bounds.y1;
  if (rows <= 0) return data;
  return static_cast<unsigned char*>(data) + (rows - 1) * int64_t{image.rowBytes};
}

// Compares sizes, not positions, and includes the sign of the stride, because _render describes
// all source frames with the current frame's dimensions.
bool sameGeometry(HostImageGeometry const& a, HostImageGeometry const& b) {
  return a.depth == b.depth && a.components == b.components && a.rowBytes == b.rowBytes &&
         a.bounds.x2 - a.bounds.x1 == b.bounds.x2 - b.bounds.x1 && a.bounds.y2 - a.bounds.y1 == b.bounds.y2 - b.bounds.y1;
}

// Nearest times come first, past before future: n = 3 at 10 gives 10, 9, 11, and n = 4 adds 8. The
// inner size check is what lets an even n stop after the past side.
std::vector<double> windowTimes(double t, int n) {
  n = std::clamp(n, 1, 7);
  std::vector<double> times;
  times.push_back(t);
  for (int k = 1; static_cast<int>(times.size()) < n; ++k) {
    times.push_back(t - k);
    if (static_cast<int>(times.size()) < n) times.push_back(t + k);
  }
  return times;
}

// Walks the widest window and skips times that were not fetched, so the order holds for a smaller
// n. The exact lookup of doubles works because the keys came from windowTimes with the same t.
std::vector<std::pair<int64_t, void*>> frameList(double t, std::map<double, void*> const& fetched) {
  std::vector<std::pair<int64_t, void*>> frames;
  for (double tau : windowTimes(t, 7)) {
    auto it = fetched.find(tau);
    if (it != fetched.end()) frames.emplace_back(static_cast<int64_t>(std::trunc(tau)), it->second);
  }
  return frames;
}

}  // namespace priv

// The device is built under the lock, so two threads cannot make two for one queue. Null means
// construction threw; an invalid device is returned but not cached, so a later call tries again.
std::shared_ptr<xDevice> DeviceProvider::getDevice(void* queue) {
  std::lock_guard lock(_mutex);
  if (auto it = _devices.find(queue); it != _devices.end()) return it->second;
  std::shared_ptr<xDevice> device;
  try {
    device = std::make_shared<VT_PSDK_NS::xMetalDevice>(queue, VT_PSDK_NS::kMemoryMetal);
  } catch (...) {
    return nullptr;
  }
  if (device && device->isValid()) _devices.emplace(queue, device);
  return device;
}

xImageFilter::xImageFilter(OFX::ImageEffect& effect) : OFX::ImageProcessor(effect) {}
xImageFilter::~xImageFilter() = default;

bool xImageFilter::_render(std::shared_ptr<xDevice const> device, uint64_t deviceKey, bool usePool, int32_t mode) {
  if (!_paramData || !_dstImg || !device) return false;
  auto current = _srcImgs.find(_time);
  if (current == _srcImgs.end() || !current->second) return false;
  std::optional<common::Dimensions> src = priv::hostImageDimensions(geometryOf(*current->second));
  std::optional<common::Dimensions> dst = priv::hostImageDimensions(geometryOf(*_dstImg));
  if (!src || !dst || !renderGeometryValid(*src, *dst)) return false;

  // On the Metal path the data are buffer objects, which name the whole
  // buffer whatever order its rows are in.
  const bool bufferObjects = mode == kModeMetal;
  std::map<double, void*> fetched;
  for (auto const& [tau, image] : _srcImgs)
    if (image) fetched.emplace(tau, priv::firstStoredRow(image->getPixelData(), geometryOf(*image), bufferObjects));

  ProcessDataDescriptor request;
  request.usePool = usePool;
  request.pool = _contextPool;
  request.deviceKey = deviceKey;
  // The parameter is moved from here, so nothing after this may read it.
  request.device = std::move(device);
  request.frames = priv::frameList(_time, fetched);
  request.dstData = priv::firstStoredRow(_dstImg->getPixelData(), geometryOf(*_dstImg), bufferObjects);
  request.src = *src;
  request.dst = *dst;
  request.instanceKey = static_cast<int64_t>(reinterpret_cast<intptr_t>(_instanceKey));
  request.frameStep = 1;
  request.mode = mode;
  request.deviceBuffers = true;
  if (!request.dstData || request.frames.empty() || !request.frames.front().second) return false;

  std::unique_ptr<vBase> effect = makeRenderEffect();
  std::pair<int, int> scale{_renderWindow.y2 - _renderWindow.y1, src->rows};
  const bool done = effect->process(request, scale, _paramData->values);
  // Asked for after success and failure alike, so the product can explain a failed render to the
  // user.
  if (const auto message = effect->takeHostMessage()) _effect.sendMessage(OFX::eMessageError, "", *message);
  return done;
}

void xImageFilter::multiThreadProcessImages(OfxRectI) {
  if (!_dstImg || !formatRenderable(_dstImg->getPixelDepth(), _dstImg->getPixelComponents()) ||
      _dstImg->getPixelComponentCount() != 4)
    return;
  auto device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionHalf);
  _rendered = _render(device, kCPUDeviceKey, true, kModeCPU);
}

void xImageFilter::processImagesMetal() {
  VT_PSDK_NS::xCPUDevice::buildKernelMap();
  void* queue = _pMetalCmdQ;
  std::shared_ptr<xDevice> device;
  bool usePool = false;
  if (auto provider = _deviceProvider.lock()) {
    device = provider->getDevice(queue);
    usePool = device != nullptr;
  }
  // A device made here belongs to this render alone and runs without the pool.
  if (!device) {
    try {
      device = std::make_shared<VT_PSDK_NS::xMetalDevice>(queue, VT_PSDK_NS::kMemoryMetal);
    } catch (...) {
      return;
    }
    usePool = false;
  }
  _rendered = _render(device, reinterpret_cast<uint64_t>(queue), usePool, kModeMetal);
  if (!_rendered) Log::debug("process failed", Log::NoTime);
}

VT_PLUGINROOT_NAMESPACE_END

VT_NAMESPACE_BEGIN

namespace {
namespace root = VT_PLUGINROOT_NS;
}  // namespace

// Uses a fresh filter per call, so no frame or result carries over from one render to the next.
void QFPlugin::render(OFX::RenderArguments const& args) {
  if (!_outputClip || !root::formatRenderable(_outputClip->getPixelDepth(), _outputClip->getPixelComponents()))
    OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  // An empty render window asks for no pixels: nothing to render.
  OfxRectI const& window = args.renderWindow;
  if (window.x2 <= window.x1 || window.y2 <= window.y1) return;
  root::xImageFilter filter(*this);
  setupAndProcess(filter, args);
  if (!filter.rendered()) OFX::throwSuiteStatusException(kOfxStatFailed);
}

void QFPlugin::setupAndProcess(root::xImageFilter& filter, OFX::RenderArguments const& args) {
  double t = args.time;
  std::unique_ptr<OFX::Image> dst(_outputClip->fetchImage(t));
  std::shared_ptr<root::vOFX> adapter = root::ofxProduct().makeAdapter();
  std::unique_ptr<root::InternalData> record =
      adapter->readParams([this, t](std::string const& n) { return _readParam(n, t); });
  if (!dst || !record) return;
  // Decided from the parameter values at t, so the record must be read before the source frames
  // are fetched, and used here before it is moved away below.
  int n = std::clamp(adapter->base().temporalSize(record->values), 1, 7);
  filter._paramData = std::move(record);
  filter._contextPool = _contextPool;
  filter._deviceProvider = _deviceProvider;

  std::vector<double> window = root::priv::windowTimes(t, n);
  // Fetch order is ascending; frameList restores the nearest-first order for the product.
  std::sort(window.begin(), window.end());
  OfxRangeD range = _sourceClip->getFrameRange();
  std::vector<std::unique_ptr<OFX::Image>> owned;
  std::map<double, OFX::Image*> images;
  for (double tau : window) {
    // The inner max keeps the upper limit from falling below the lower, which std::clamp forbids.
    // At -1 in a clip starting at 0, frame 0 is fetched but stored under -1.
    double at = std::clamp(tau, range.min, std::max(range.min, range.max));
    // The map holds bare pointers, so this vector must live until process returns.
    owned.emplace_back(_sourceClip->fetchImage(at));
    images[tau] = owned.back().get();
  }
  OFX::Image* current = images[t];
  if (!current) return;
  if (current->getPixelDepth() != dst->getPixelDepth() || current->getPixelComponents() != dst->getPixelComponents())
    OFX::throwSuiteStatusException(kOfxStatErrValue);
  auto currentGeometry = root::geometryOf(*current);
  auto dstGeometry = root::geometryOf(*dst);
  auto srcDims = root::priv::hostImageDimensions(currentGeometry);
  auto dstDims = root::priv::hostImageDimensions(dstGeometry);
  if (srcDims && dstDims && !root::renderGeometryValid(*srcDims, *dstDims)) OFX::throwSuiteStatusException(kOfxStatErrValue);
  // A neighbour the host could not give, or of another geometry, is frame t.
  for (auto& [tau, image] : images)
    if (!image || !root::priv::sameGeometry(currentGeometry, root::geometryOf(*image))) image = current;

  filter.setDstImg(dst.get());
  filter.setSrcImgs(std::move(images));
  filter._time = t;
  filter._instanceKey = _instanceKey;
  filter.setGPURenderArgs(args);
  filter.setRenderWindow(args.renderWindow);
  filter.process();
}

VT_NAMESPACE_END
