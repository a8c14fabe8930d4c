// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The working contexts of the skin-retouch runner, the model input images and
// the small helpers every stage shares.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "parallelsdk/cpu_device.h"
#include "pipeline/runner.h"
#include "pluginroot/process_data.h"

// Allocates the images a render works in and queues the kernel passes that fill them. Each context
// works in two steps: init allocates from the frame's dimensions, then refill points an empty
// shell image at the current frame's memory. On the source side a further refill queues the colour
// conversion and the pyramid passes. _createModelImage takes a pyramid and queues a two-stage
// resize of one region into an input image owned by the run context. Failures come back as false
// or null, and callers have to test for them.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

namespace {

// Holds the full 64 by 64 bit product the hash needs; __extension__ keeps pedantic builds from
// warning about the non-standard type.
__extension__ typedef unsigned __int128 Wide;

// Describes one tightly packed plane: rowBytes carries no padding, so 512 pixels of 4 bytes give
// 2048. totalRows is not set here; callers that need it set it afterwards.
common::Dimensions plain(int width, int rows, int bytes, common::ImagePixelType type) {
  common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.rowBytes = width * bytes;
  d.pixelBytes = bytes;
  d.planes = 1;
  d.pixelType = type;
  return d;
}

common::Dimensions half(const common::Dimensions& d) { return xPyramid::nextDims(d); }

std::shared_ptr<xImage> make(const std::shared_ptr<const xDevice>& device, const common::Dimensions& d) {
  std::unique_ptr<xImage> image = device->createImage(d);
  return image ? std::shared_ptr<xImage>(std::move(image)) : nullptr;
}

// A failed base image and a failed build both give null, so no half-built pyramid reaches the
// caller.
std::unique_ptr<xPyramid> pyramid(const std::shared_ptr<const xDevice>& device, const common::Dimensions& base,
                                  std::size_t levels, std::size_t offset) {
  std::shared_ptr<xImage> image = make(device, base);
  if (!image) return nullptr;
  auto p = std::make_unique<xPyramid>();
  if (!p->build(device, std::move(image), levels, offset)) return nullptr;
  return p;
}

// Takes the larger of rows and totalRows so that the buffer covers extra rows below the picture. A
// zero or negative size becomes 0, which attach refuses, instead of turning into a huge size_t.
std::size_t boundBytes(const common::Dimensions& d) {
  const std::int64_t bytes = common::imageBytes(d, std::max(d.rows, d.totalRows));
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

// Points the shell at the description's memory.
bool attach(const xDevice& device, xImage& shell, const ImageDataDesc& desc) {
  // The shell got its dimensions at init, so a frame of any other layout is refused before a
  // buffer is made.
  if (!desc.data || !(desc.dims == shell.dims())) return false;
  const std::size_t bytes = boundBytes(desc.dims);
  if (bytes == 0) return false;
  auto buffer = desc.deviceBuffers ? device.useBuffer(desc.data, bytes) : device.wrapBuffer(desc.data, bytes, false);
  return buffer && shell.setup(std::move(buffer));
}

// Each pair is width, then rows. Indices 0 to 3 have their own size and everything from 4 up
// shares 384 x 384. The index must not be negative, since only the upper end is limited.
common::Dimensions modelInputDims(int index) {
  static constexpr int kSizes[5][2] = {{512, 512}, {512, 288}, {288, 512}, {640, 480}, {384, 384}};
  const int* s = kSizes[std::min(index, 4)];
  common::Dimensions d = plain(s[0], s[1], 4, kPixelFloat);
  d.planes = 3;
  d.totalRows = s[1];
  return d;
}

}  // namespace

// Appends the value's raw bytes in the machine's byte order, with no tag or padding. The order of
// the chained calls therefore defines the record, and changing it changes any hash taken over the
// bytes.
Record& Record::i(std::int32_t v) {
  std::uint8_t b[4];
  std::memcpy(b, &v, 4);
  _bytes.insert(_bytes.end(), b, b + 4);
  return *this;
}

// Keeps the exact bit pattern, so 0.0 and -0.0 give different records although they compare equal.
Record& Record::f(float v) {
  std::uint8_t b[4];
  std::memcpy(b, &v, 4);
  _bytes.insert(_bytes.end(), b, b + 4);
  return *this;
}

Record& Record::zeros(std::size_t bytes) {
  _bytes.insert(_bytes.end(), bytes, 0);
  return *this;
}

// Consumes 16-byte blocks, then at most one 8-byte word, then a tail of 1 to 7 bytes. For 29 bytes
// that is one block, one word and a tail of 5. Empty input skips all three and still gets the
// final mix.
std::uint64_t wyhash64(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
  constexpr std::uint64_t P0 = 0xa0761d6478bd642full;
  constexpr std::uint64_t P1 = 0xe7037ed1a0b428dbull;
  // Folds the high half of the product onto the low half, so that bits carried past 64 still
  // affect the result.
  const auto mum = [](std::uint64_t a, std::uint64_t b) {
    const Wide p = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
  };
  const auto word = [](const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  const std::uint64_t length = bytes.size();
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  // The length goes into the start value because the tail is padded with zeros: the inputs {1} and
  // {1, 0} both load v as 1 on a little-endian machine and differ by length alone.
  std::uint64_t h = seed ^ (length * P0);
  for (; left >= 16; left -= 16, p += 16) h = mum(word(p) ^ P0, h ^ word(p + 8));
  if (left >= 8) {
    h = mum(word(p) ^ P0, h);
    left -= 8;
    p += 8;
  }
  if (left > 0) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, left);
    h = mum(v ^ P1, h);
  }
  return mum(h ^ P0, (length % 8) ^ P1);
}

// Returns three feedback weights and the input gain of a recursive Gaussian. The gain is one minus
// the sum of the weights, so a flat area keeps its value apart from float rounding. A sigma of 12
// gives d = 3 and q = 0.98711 * 3 - 0.9633, about 1.998. Every sigma below 2 has d under 0.5 and
// gets the same weights, with q held where the middle curve begins.
std::array<float, 4> gaussianCoefficients(double sigma) {
  const double d = 0.25 * sigma;
  double q;
  if (d < 0.5)
    q = 0.1147705;
  else if (d < 2.5)
    q = 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * d);
  else
    q = 0.98711 * d - 0.9633;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
  const double b1 = 2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q;
  const double b2 = -(1.4281 * q * q + 1.26661 * q * q * q);
  const double b3 = 0.422205 * q * q * q;
  const double B = 1.0 - (b1 + b2 + b3) / b0;
  return {static_cast<float>(b1 / b0), static_cast<float>(b2 / b0), static_cast<float>(b3 / b0), static_cast<float>(B)};
}

// Gives 1 for any device that is not the CPU one. On the CPU the width per thread, in units of 32,
// is rounded to the nearest power of two on a log scale: 6000 pixels on 2 threads give 6000 / 64 =
// 93, which becomes 128.
int blurStripWidth(const xDevice& device, int width) {
  const auto* cpu = dynamic_cast<const VT_PSDK_NS::xCPUDevice*>(&device);
  if (!cpu) return 1;
  const int t = std::max(2, static_cast<int>(cpu->threads()));
  const int quotient = width / (32 * t);
  // A quotient of 0 has no finite logarithm, so narrow images leave here with the minimum strip.
  if (quotient <= 0) return 16;
  const int strip = 1 << static_cast<int>(std::floor(std::log2(static_cast<double>(quotient)) + 0.5));
  return std::max(16, strip);
}

// _source is built from dimensions alone and has no frame memory until refill attaches it.
bool BVFilterRunner::Context::init(std::shared_ptr<const xDevice> device, const common::Dimensions& source,
                                   const common::Dimensions&) {
  if (!device) return false;
  _source = std::make_shared<xImage>(source);
  std::shared_ptr<xImage> level0 = make(device, plain(source.width, source.rows, 8, common::kPixelYCC));
  if (!level0) return false;
  _pyramid = std::make_shared<xPyramid>();
  if (!_pyramid->build(device, std::move(level0), 8, 0)) return false;
  std::unique_ptr<xBuffer> hash = device->createBuffer(kHashBytes, false);
  _hashBuffer = std::move(hash);
  return _hashBuffer != nullptr;
}

// Works in two modes. With levels 0 it binds the frame's memory, clears the face count and queues
// nothing; with more it queues the conversion and the pyramid. The zero call has to come first,
// because the other mode reads _source without attaching anything.
bool BVFilterRunner::Context::refill(xKernel* kernel, const ImageDataDesc& source, const ImageDataDesc&,
                                     unsigned long levels) {
  if (!kernel) return false;
  const auto device = kernel->device().lock();
  // No live device attaches nothing: that is a failure, not a success.
  if (!device) return false;
  if (levels == 0) {
    if (!_source || !attach(*device, *_source, source)) return false;
    _faceCount = 0;
    return true;
  }
  // The conversion writes to level 0, so a pyramid with another offset or without levels is
  // refused.
  if (!_pyramid || _pyramid->levelOffset() != 0 || _pyramid->levels().empty() || !_source) return false;
  const auto level0 = _pyramid->level(0);
  const common::Dimensions& s = _source->dims();
  const std::string name = "process_YCC_from_" + VT_PSDK_NS::func::imagePixelName(s.pixelType, s.pixelBytes);
  // A host layout without a conversion cannot be rendered; not a programming error.
  if (!xKernel::_names.count(VT_PSDK_NS::func::fnv1a64(name))) return false;
  auto& entry = kernel->add(name);
  entry.param(_source, true).param(level0, false);
  // Work sizes are given as rows first, then width, the reverse of the usual order.
  entry.workSize = {static_cast<std::uint32_t>(level0->dims().rows), static_cast<std::uint32_t>(level0->dims().width)};
  return _pyramid->refill(kernel, levels);
}

// Allocates everything that depends on the frame size once, so refill only has to rebind and
// clear. A false return can leave some images set and others not, so the context must not be used
// after it.
bool BVFilterRunner::RunContext::init(std::shared_ptr<const xDevice> device, const common::Dimensions& S,
                                      const common::Dimensions& D) {
  if (!device) return false;
  _sourceDims = S;
  const common::Dimensions d1 = half(S);
  const common::Dimensions d2 = half(d1);
  {
    // The lower bounds make room for model inputs when the frame is small: _createModelImage needs
    // a scratch row as wide as the input, up to 640. A 400 x 300 frame therefore still gets 640 x
    // 644.
    common::Dimensions t0 = plain(std::max(S.width, 640), std::max(S.rows, 640) + 4, 16, kPixelScratch);
    if (!makeTempImage(device, 0, t0)) return false;
    common::Dimensions t1 = plain(std::max(d1.width, 320), std::max(d1.rows, 320) + 4, 16, kPixelScratch);
    if (!makeTempImage(device, 1, t1)) return false;
    if (!makeTempImage(device, 2, t1)) return false;
  }
  _destination = std::make_shared<xImage>(D);
  if (!(_halfMask = make(device, plain(d1.width, d1.rows, 1, kPixelByte)))) return false;
  if (!(_fullMask = make(device, plain(S.width, S.rows, 1, kPixelByte)))) return false;
  const common::Dimensions yccHalf = plain(d1.width, d1.rows, 8, common::kPixelYCC);
  const common::Dimensions yccFull = plain(S.width, S.rows, 8, common::kPixelYCC);
  if (!(_halfSourceUp = make(device, yccHalf))) return false;
  if (!(_halfResultUp = make(device, yccHalf))) return false;
  if (!(_fullSourceUp = make(device, yccFull))) return false;
  if (!(_fullResultUp = make(device, yccFull))) return false;
  // The offset counts the halvings already in the base image: 1 for a half-size base, 2 for the
  // quarter-size ones below.
  if (!(_smoothed = pyramid(device, yccHalf, 7, 1))) return false;
  if (!(_edges = pyramid(device, plain(d2.width, d2.rows, 4, kPixelEdge), 8, 2))) return false;
  if (!(_gradients = pyramid(device, plain(d2.width, d2.rows, 4, kPixelEdge), 8, 2))) return false;
  const common::Dimensions q = maskOutDims(S);
  for (auto& image : _maskQuarter4) {
    common::Dimensions d = plain(q.width, q.rows, 4, kPixelMask);
    d.totalRows = q.rows;
    if (!(image = make(device, d))) return false;
  }
  for (int i = 0; i < 12; ++i) {
    // Slots 3, 5, 7, 9 and 11 get no image here, nor in the half-size loop below, so code that
    // walks these arrays must expect gaps.
    if (i == 3 || i == 5 || i == 7 || i == 9 || i == 11) continue;
    common::Dimensions dq = plain(q.width, q.rows, 8, kPixelMask);
    dq.totalRows = q.rows;
    if (!(_maskQuarter8[i] = make(device, dq))) return false;
  }
  for (int i = 0; i < 12; ++i) {
    if (i == 3 || i == 5 || i == 7 || i == 9 || i == 11) continue;
    common::Dimensions dh = plain(d1.width, d1.rows, 8, kPixelMask);
    dh.totalRows = d1.rows;
    if (!(_maskHalf8[i] = make(device, dh))) return false;
  }
  for (int i = 0; i < 9; ++i)
    if (!(_modelInputs[i] = make(device, modelInputDims(i)))) return false;
  for (auto& labels : _faceLabels)
    if (!(labels = make(device, plain(384, 384, 1, kPixelByte)))) return false;
  _personLabels = make(device, plain(512, 512, 1, kPixelByte));
  return _personLabels != nullptr;
}

// Binds the destination, then drops the masks, faces and colour data of the previous frame so that
// none of it leaks into this one. The kernel serves just to find the device; no pass is queued.
bool BVFilterRunner::RunContext::refill(xKernel* kernel, const ImageDataDesc&, const ImageDataDesc& destination,
                                        unsigned long) {
  if (!kernel) return false;
  const auto device = kernel->device().lock();
  if (!device || !destination.data) return false;
  if (!_destination || !attach(*device, *_destination, destination)) return false;
  _colors.reset();
  _enhancements.reset();
  _upSource.reset();
  _upResult.reset();
  for (auto& m : _faceMasks) m.reset();
  _personMask.reset();
  _personMaskAlt.reset();
  _faces.clear();
  return true;
}

common::Dimensions BVFilterRunner::RunContext::maskOutDims(const common::Dimensions& d) const { return half(half(d)); }

// Picks the coarsest pyramid level on which the region still meets the minimum size, then queues a
// horizontal and a vertical resize into the input image. The image holds valid pixels only after
// the kernel has run.
std::shared_ptr<xImage> BVFilterRunner::_createModelImage(int index, Context&, RunContext& run,
                                                          std::shared_ptr<xPyramid> pyramid, xKernel* kernel,
                                                          std::optional<model::Rect> rect, int minWidth, int minHeight,
                                                          int padX, int padY, const std::string& typeName) const {
  if (!kernel || !pyramid || pyramid->levelCount() == 0 || pyramid->levels().empty()) return nullptr;
  const auto base = pyramid->levels().front();
  if (!base) return nullptr;
  const int bw = base->dims().width;
  const int bh = base->dims().rows;
  model::Rect r = rect.value_or(model::Rect{0, 0, bw, bh});
  // A region wholly outside the image collapses to zero width or height here and is turned away by
  // the size test further down.
  r.x1 = std::clamp(r.x1, 0, bw);
  r.x2 = std::clamp(r.x2, 0, bw);
  r.y1 = std::clamp(r.y1, 0, bh);
  r.y2 = std::clamp(r.y2, 0, bh);
  if (!kernel->device().lock()) return nullptr;

  const int N = static_cast<int>(pyramid->levelCount());
  // A full 1920 x 1080 region with a minimum of 512 x 288 fails at k = 2, where the width is 480,
  // so i is 2 and level 1 at 960 x 540 is used. Starting from N covers regions that are large
  // enough on every level.
  int i = N;
  for (int k = 0; k < N; ++k)
    if ((r.x2 >> k) - (r.x1 >> k) < minWidth || (r.y2 >> k) - (r.y1 >> k) < minHeight) {
      i = k;
      break;
    }
  // The last level is left out when there are at least two. A region too small even at level 0
  // stays there and is enlarged.
  const int L = std::max(0, std::min(N - 2, std::max(i - 1, 0)));
  const std::shared_ptr<xImage> source = pyramid->level(static_cast<std::size_t>(L));
  if (!source) return nullptr;
  r.x1 >>= L;
  r.y1 >>= L;
  r.x2 >>= L;
  r.y2 >>= L;

  if (index < 0 || index >= static_cast<int>(run._modelInputs.size())) return nullptr;
  const std::shared_ptr<xImage> M = run._modelInputs[index];
  if (!M) return nullptr;
  // The resize writes just the area inside the padding, so without this the border would keep
  // pixels from earlier use.
  M->zero();
  const int tw = M->dims().width - 2 * padX;
  const int th = M->dims().rows - 2 * padY;
  const int sw = r.x2 - r.x1;
  const int sh = r.y2 - r.y1;
  if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0) return nullptr;

  // The intermediate has the target's width but still the source's height, since the first stage
  // resizes horizontally only.
  const xImage::Descr V = run.getTempImage(0, plain(tw, sh, 16, kPixelFloat));
  if (V.image.expired()) return nullptr;
  common::Dimensions from = source->dims();
  from.xOffset = r.x1;
  from.yOffset = r.y1;
  from.width = sw;
  from.rows = sh;
  // Each axis chooses its own filter: shrinking uses the scale-down kernel, equal or larger sizes
  // the bilinear one. A region can thus shrink in width and grow in height.
  auto& h = kernel->add(tw < sw ? "process_scaleDownYCC_stage1" : "process_scaleBilinearYCC_stage1");
  h.param(xImage::Descr{source, from}, true).param(V, false);
  h.workSize = {static_cast<std::uint32_t>(sh), static_cast<std::uint32_t>(tw)};

  common::Dimensions into = M->dims();
  into.xOffset = padX;
  into.yOffset = padY;
  into.width = tw;
  into.rows = th;
  // typeName becomes part of the kernel name, so the caller must pass a suffix for which both
  // stage 2 variants exist.
  const std::string stage2 = (th < sh ? "process_scaleDownFloat" : "process_scaleBilinearFloat") + typeName + "_stage2";
  auto& v = kernel->add(stage2);
  v.param(V, true).param(xImage::Descr{M, into}, false);
  v.workSize = {static_cast<std::uint32_t>(th), static_cast<std::uint32_t>(tw)};
  return M;
}

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
