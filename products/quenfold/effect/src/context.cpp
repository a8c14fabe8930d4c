// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The working context of one source frame.
#include <algorithm>
#include <new>

#include "parallelsdk/kernel.h"
#include "pluginroot/process_data.h"
#include "quenfold/runner.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

namespace {

common::Dimensions levelZero(const common::Dimensions& src, int pixelBytes, common::ImagePixelType type) {
  common::Dimensions d;
  d.width = src.width;
  d.rows = src.rows;
  d.rowBytes = src.width * pixelBytes;
  d.pixelBytes = pixelBytes;
  d.planes = 1;
  d.pixelType = type;
  return d;
}

std::shared_ptr<xPyramid> buildPyramid(const std::shared_ptr<const xDevice>& device, const common::Dimensions& base) {
  std::shared_ptr<xImage> image = device->createImage(base);
  if (!image) return nullptr;
  auto pyramid = std::make_shared<xPyramid>();
  if (!pyramid->build(device, std::move(image), kPyramidLevels, 0)) return nullptr;
  return pyramid;
}

// Zeroes the levels whose rows are padded past their width (a level without
// padding keeps its pages untouched until a kernel writes it).
void clearPaddedLevels(const xPyramid& pyramid) {
  for (std::size_t k = pyramid.levelOffset(); k < pyramid.levelCount(); ++k) {
    const auto level = pyramid.level(k);
    if (!level || !level->buffer()) continue;
    const common::Dimensions& d = level->dims();
    if (std::int64_t{d.rowBytes} > std::int64_t{d.pixelBytes} * d.width) level->buffer()->zero();
  }
}

// The bytes a host image's view spans.
std::size_t boundBytes(const common::Dimensions& d) {
  const std::int64_t bytes = common::imageBytes(d, std::max(d.rows, d.totalRows));
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

bool bind(const xDevice& device, xImage& image, const ImageDataDesc& desc) {
  if (!desc.data || !(desc.dims == image.dims())) return false;
  const std::size_t bytes = boundBytes(desc.dims);
  if (bytes == 0) return false;
  auto buffer = desc.deviceBuffers ? device.useBuffer(desc.data, bytes) : device.wrapBuffer(desc.data, bytes, false);
  return buffer && image.setup(std::move(buffer));
}

}  // namespace

common::Dimensions QFFilterRunner::Context::scratchDims(const common::Dimensions& src) {
  // A scratch image is only ever seen through the views the stages ask
  // for, so it carries no offsets, flip or total rows of its own.
  common::Dimensions d = levelZero(src, 16, kPixelScratch);
  d.rows = src.rows + 4;
  return d;
}

bool QFFilterRunner::Context::init(std::shared_ptr<const xDevice> device, const common::Dimensions& src,
                                   const common::Dimensions& dst) {
  if (!device || !hostGeometryValid(src) || !hostGeometryValid(dst)) return false;
  const common::Dimensions scratch = scratchDims(src);
  for (int n = 0; n < 3; ++n)
    if (!makeTempImage(device, n, scratch)) return false;

  _srcImage = std::make_shared<xImage>(src);
  _dstImage = std::make_shared<xImage>(dst);

  const common::Dimensions ycc = levelZero(src, 8, common::kPixelYCC);
  const common::Dimensions maps = levelZero(src, 4, kPixelEdgeMap);
  if (!(_srcPyramid = buildPyramid(device, ycc))) return false;
  _resultPyramid.reset();
  {
    auto result = buildPyramid(device, ycc);
    if (!result) return false;
    _resultPyramid = std::make_unique<xPyramid>(std::move(*result));
  }
  if (!(_edgePyramid = buildPyramid(device, maps))) return false;
  if (!(_gradPyramid = buildPyramid(device, maps))) return false;
  // The temporal votes combine whole rows up to the row stride; the bytes
  // past a row's width are written by no kernel, so they start as zeros.
  clearPaddedLevels(*_edgePyramid);
  clearPaddedLevels(*_gradPyramid);

  // Value-initialised: no render ever reads a table entry nobody wrote.
  _thresholdTable.reset(new (std::nothrow) ThresholdEntry[kTableEntries]());
  _strengthTable.reset(new (std::nothrow) ThresholdEntry[kTableEntries]());
  if (!_thresholdTable || !_strengthTable) return false;

  if (!(_thresholdBuffer = device->createBuffer(kTableBytes, false))) return false;
  if (!(_strengthBuffer = device->createBuffer(kTableBytes, false))) return false;
  _lutBuffer = device->createBuffer(kExposureCurveBytes, false);
  return _lutBuffer != nullptr;
}

bool QFFilterRunner::Context::refill(xKernel* kernel, const ImageDataDesc& source, const ImageDataDesc& destination,
                                     std::size_t levelCount) {
  if (!kernel || !_srcImage || !_dstImage || !_srcPyramid) return false;
  const auto device = kernel->device().lock();
  if (!device) return false;
  if (!bind(*device, *_srcImage, source) || !bind(*device, *_dstImage, destination)) return false;

  const auto level0 = _srcPyramid->level(0);
  if (_srcPyramid->levelOffset() != 0 || !level0) return false;
  const common::Dimensions& s = _srcImage->dims();
  const std::string name = "process_YCC_from_" + VT_PSDK_NS::func::imagePixelName(s.pixelType, s.pixelBytes);
  // A layout without a conversion cannot be rendered; it is not a
  // programming error.
  if (!xKernel::_names.count(VT_PSDK_NS::func::fnv1a64(name))) return false;
  auto& entry = kernel->add(name);
  entry.param(_srcImage, true).param(level0, false);
  entry.workSize = {static_cast<std::uint32_t>(level0->dims().rows), static_cast<std::uint32_t>(level0->dims().width)};
  // The coarser levels; a level of even width or height takes the step
  // centred between its columns or rows, so that the pyramid of a mirrored
  // or upside-down frame is the mirror image or upside-down copy of the
  // frame's.
  const std::size_t count = _srcPyramid->levelCount();
  const std::size_t last = levelCount > 0 && levelCount < count ? levelCount : count;
  for (std::size_t i = 1; i < last; ++i) {
    const auto finer = _srcPyramid->level(i - 1), coarser = _srcPyramid->level(i);
    if (!finer || !coarser) return false;
    auto& step =
        kernel->add(finer->dims().width % 2 == 0 || finer->dims().rows % 2 == 0 ? "process_qf_scaleDown2Centred"
                                                                                : "process_scaleDown2Average2x_2YCC");
    step.param(finer, true).param(coarser, false);
    step.workSize = {static_cast<std::uint32_t>(coarser->dims().rows),
                     static_cast<std::uint32_t>(coarser->dims().width)};
  }
  return true;
}

bool QFFilterRunner::doCreateTempImages(const ImageDataDesc& desc, xKernel* kernel) const {
  if (!kernel || desc.dims.rows <= 0 || desc.dims.width <= 0) return false;
  const common::Dimensions scratch = Context::scratchDims(desc.dims);
  for (int n = 0; n < 3; ++n)
    if (!kernel->makeTempImage(n, scratch)) return false;
  return true;
}

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
