// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>

#include "filter/mw_filter.h"
#include "parallelsdk/device.h"
#include "pluginroot/process_data.h"

// Owns the images and buffers that the filter stages share for one picture geometry. init
// allocates them once; refill then binds the memory of each new frame to the source and
// destination images and refuses other dimensions. Working planes keep their contents between
// frames, so stages cannot assume that they are clear. After a successful run, keepQueuedLattice
// keeps the lattice that belongs to the tables in use.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

namespace {

constexpr auto kLayoutWork = static_cast<common::ImagePixelType>(0x20);
constexpr auto kLayoutHalf = static_cast<common::ImagePixelType>(0x100);

// Rows are packed without padding, so the stride is exactly width times pixel size.
common::Dimensions plane(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes,
                         common::ImagePixelType layout) {
  common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes;
  d.pixelType = layout;
  return d;
}

// Takes ownership of the new image; init tests the pointer and gives up if it is null.
std::shared_ptr<xImage> make(const xDevice& device, const common::Dimensions& dims) {
  return std::shared_ptr<xImage>(device.createImage(dims));
}

// The frame's memory as a buffer of the device: adopted when it already is
// device memory, else wrapped.
std::unique_ptr<xBuffer> bind(const xDevice& device, const ImageDataDesc& image) {
  const std::size_t bytes = hostBytes(image.dims);
  // Missing memory or an empty picture yields null, which refill reports as failure.
  if (!image.data || bytes == 0) return nullptr;
  return image.deviceBuffers ? device.useBuffer(image.data, bytes) : device.wrapBuffer(image.data, bytes, false);
}

}  // namespace

// Stops at the first failed allocation and leaves earlier members set, so a context whose init
// returned false must not be used.
bool MWContext::init(std::shared_ptr<const xDevice> device, const common::Dimensions& src,
                     const common::Dimensions& dst) {
  if (!device || src.rows <= 0 || src.width <= 0) return false;
  // These two get only their geometry here; their memory arrives with each refill.
  _sourceImage = std::make_shared<xImage>(src);
  _destinationImage = std::make_shared<xImage>(dst);
  const std::int32_t w = src.width;
  const std::int32_t h = src.rows;
  if (!(_inputImage = make(*device, plane(w, h, 8, kLayoutWork)))) return false;
  if (!(_workImage = make(*device, plane(w, h, 8, kLayoutWork)))) return false;
  // Half size; a picture one pixel wide or high has empty half planes, which
  // take no memory (no rows), whichever side is zero.
  const std::int32_t halfW = w / 2;
  // Odd sizes round down: 1921 x 1081 gives 960 x 540. A picture 1 x 1080 gets zero for both
  // sides.
  const std::int32_t halfH = halfW > 0 ? h / 2 : 0;
  const common::Dimensions grain = plane(halfW, halfH, 4, common::kPixelUnknown);
  for (auto* p : {&_grainY, &_grainCr, &_grainCb, &_grainTempY, &_grainTempCr, &_grainTempCb}) {
    if (!(*p = make(*device, grain))) return false;
  }
  _bankBuffer0 = device->createBuffer(kBankBytes, false);
  _bankBuffer1 = device->createBuffer(kBankBytes, false);
  if (!_bankBuffer0 || !_bankBuffer1) return false;
  if (!(_latticeBuffer = device->createBuffer(kLatticeBytes, false))) return false;
  const common::Dimensions half = plane(halfW, halfH, 8, kLayoutHalf);
  for (auto* p : {&_halationInputImage, &_halationImage, &_halationGlowImage, &_bloomImage}) {
    if (!(*p = make(*device, half))) return false;
  }
  // A square of the longer side holds both the upright and the transposed view of a picture. For
  // 1920 x 1080 it is 1920 x 1920 at 16 bytes, room enough for the 8-byte views the blurs lay over
  // it.
  const std::int32_t side = std::max(w, h);
  common::Dimensions temp = plane(side, side, 16, kLayoutHalf);
  temp.rowBytes = std::max(16 * w, 16 * h);
  if (!makeTempImage(device, 1, temp)) return false;
  return buffersReady();
}

bool MWContext::buffersReady() const {
  for (const auto* p :
       {&_halationImage, &_halationGlowImage, &_bloomImage, &_halationInputImage, &_sourceImage, &_destinationImage,
        &_inputImage, &_workImage, &_grainY, &_grainCr, &_grainCb, &_grainTempY, &_grainTempCr, &_grainTempCb}) {
    if (!*p) return false;
  }
  // Uses find, because operator[] would insert a missing entry and cannot be called on a const
  // map.
  const auto temp = _images.find("temp_1");
  return temp != _images.end() && temp->second && _bankBuffer0 && _bankBuffer1 && _latticeBuffer;
}

bool MWContext::refill(xKernel* kernel, const ImageDataDesc& source, const ImageDataDesc& destination) {
  if (!kernel || !source.data || !destination.data || source.dims.rows <= 0 || source.dims.width <= 0) return false;
  // The kernel does not keep its device alive, so it is locked for the length of this call.
  const auto device = kernel->device().lock();
  if (!device || !_sourceImage || !_destinationImage) return false;
  // The context was made for one geometry; a frame of another cannot be bound.
  if (source.dims != _sourceImage->dims() || destination.dims != _destinationImage->dims()) return false;
  // If the destination fails after this, the source stays bound to the new frame; the caller has
  // to treat the whole refill as failed.
  auto in = bind(*device, source);
  if (!in || !_sourceImage->setup(std::move(in))) return false;
  auto out = bind(*device, destination);
  if (!out || !_destinationImage->setup(std::move(out))) return false;
  for (const auto* p : {&_grainY, &_grainCr, &_grainCb, &_grainTempY, &_grainTempCr, &_grainTempCb}) {
    if (!*p) return false;
  }
  return true;
}

// Filter calls this after its final run has succeeded. The queued lattice is kept only if it was
// built from this very table object, compared by address and not by content.
void MWContext::keepQueuedLattice(const std::shared_ptr<MWLUT>& tables) {
  if (_latticeQueued && tables && _latticeQueued->tables == tables.get()) {
    _lattice = std::move(_latticeQueued);
    _latticeTables = tables;
  }
  // Cleared on both paths, so a lattice made for other tables cannot be taken up by a later frame.
  _latticeQueued.reset();
}

}  // namespace filter::mw
VT_PLUGINROOT_NAMESPACE_END
