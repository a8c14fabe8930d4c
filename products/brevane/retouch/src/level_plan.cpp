// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "retouch/level_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Decides from the frame size, the render scale and the face boxes how deep the pyramid goes,
// which level retouching starts from and how the parameters are adapted. largestFaceExtent yields
// the extent that faceHalvings takes, and workingLevels turns the halvings and a plan from
// calcPyramidInfo into a base level. scaleValues works separately: it enlarges the boxes, has
// DetectBVSize classify them and derives the detail and uniformity values from that size. The
// functions keep no state, so the caller has to pass in the previous halving choice.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

namespace {

// Truncation toward zero that saturates instead of overflowing.
std::int32_t truncInt(float v) {
  // Only NaN differs from itself; converting it, or a value outside the int range, to an integer
  // is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t DetectBVSize(const model::FaceInfos& faces) {
  std::int64_t maxW = 0, maxH = 0;
  for (const auto& [id, face] : faces.faces) {
    maxW = std::max<std::int64_t>(maxW, static_cast<std::int64_t>(face.box.x2) - face.box.x1);
    maxH = std::max<std::int64_t>(maxH, static_cast<std::int64_t>(face.box.y2) - face.box.y1);
  }
  const auto m = static_cast<float>(std::max(maxW, maxH));
  // Extents up to 1000 give 10, 2000 gives 42 after truncation, and from about 3770 on the class
  // stays at 100.
  float size = (m - 1000.0f) * 65.0f / 2000.0f + 10.0f;
  size = std::min(size, 100.0f);
  if (size < 10.0f) size = 10.0f;
  return static_cast<std::int32_t>(size);
}

PyramidInfo calcPyramidInfo(std::int32_t renderScale, std::int32_t fullScale, std::int32_t width, std::int32_t height) {
  const std::int32_t m = std::min(width, height);
  // An empty frame is the one case with a level count of 0; otherwise it is at least 1.
  if (m <= 0) return {};
  PyramidInfo info;
  info.halfResolution = renderScale > 0 && renderScale < fullScale &&
                                static_cast<std::int64_t>(fullScale) >= 2 * static_cast<std::int64_t>(renderScale)
                            ? 1
                            : 0;
  // The shorter side sets the depth: 1080 gives q = 0 and 8 levels, 480 gives q = 2 and 6 levels,
  // and below 138 a single level is left.
  const unsigned q = 960u / static_cast<unsigned>(m);
  const std::uint64_t levels = q < 7 ? 8 - q : 1;
  info.levelCount = levels - static_cast<std::uint64_t>(info.halfResolution);
  if (info.levelCount == 0) info.levelCount = 1;
  return info;
}

WorkingLevels workingLevels(PyramidInfo plan, std::int32_t width, std::int32_t height, int halvings) {
  WorkingLevels w;
  w.plan = plan;
  const std::int64_t m = std::min(width, height);
  if (m <= 0 || halvings <= 0 || plan.halfResolution < 0 || plan.halfResolution > 1) return w;
  // A half-resolution frame has already been halved once, so it needs one level less.
  int base = std::max(0, halvings - plan.halfResolution);
  while (base > 0 && (m >> base) < 240) --base;
  w.base = base;
  // Equal scales give halfResolution 0. With a shorter side of 2160 and 4 halvings, base drops to
  // 3, because 2160 >> 4 is 135, and the plan for 270 pixels has 5 levels.
  w.plan = calcPyramidInfo(1, 1, static_cast<std::int32_t>(m >> base), static_cast<std::int32_t>(m >> base));
  return w;
}

int faceHalvings(std::int64_t extent, std::optional<int> previous) {
  int h = 0;
  while (h < 62 && (extent >> h) > kFaceExtentMax) ++h;
  // The upper bound on the previous choice also keeps the shifts below small enough for 64 bits.
  if (!previous || *previous == h || *previous < 0 || *previous > 30) return h;
  // The previous range widened by a tenth on either side: 97..234 pixels
  // once halved (no lower end at 0 halvings).
  const std::int64_t p = *previous;
  const bool aboveLow = p == 0 || extent * 11 >= (kFaceExtentMin << p) * 10;
  const bool belowHigh = extent * 10 < ((kFaceExtentMax + 1) << p) * 11;
  // Keeps the level from flickering as a face changes size: with a previous choice of 1, an extent
  // of 440 stays at 1 although h is 2, while 480 moves on to 2.
  return aboveLow && belowHigh ? *previous : h;
}

std::int64_t largestFaceExtent(const model::FaceInfos& faces) {
  std::int64_t most = 0;
  for (const auto& [id, face] : faces.faces)
    most = std::max({most, std::int64_t{face.box.x2} - face.box.x1, std::int64_t{face.box.y2} - face.box.y1});
  return most;
}

FilterParams scaleValues(const FilterParams& params, std::int32_t renderScale, std::int32_t fullScale,
                         std::int32_t width, std::int32_t height, const model::FaceInfos& faces) {
  // Pass the unadapted parameters for each frame; feeding a result back in would reduce
  // fineDetails a second time.
  FilterParams fp = params;

  model::FaceInfos copy = faces;
  if (copy.faces.empty()) {
    const std::int32_t half = std::min(width, height) / 2;
    copy.faces.push_back({model::FaceID(-1), model::FaceInfo{{0, 0, half, half}, 0.0f}});
  }
  float s = 1.0f;
  if (renderScale > 0) s = std::max(static_cast<float>(fullScale) / static_cast<float>(renderScale), 1.0f);
  const float k = 3.0f * s;
  for (auto& [id, face] : copy.faces) {
    face.box.x1 = truncInt(static_cast<float>(face.box.x1) * k);
    face.box.y1 = truncInt(static_cast<float>(face.box.y1) * k);
    face.box.x2 = truncInt(static_cast<float>(face.box.x2) * k);
    face.box.y2 = truncInt(static_cast<float>(face.box.y2) * k);
  }

  // Without faces, a 1080-pixel shorter side at full scale gives a 540 box, enlarged to 1620,
  // class 30 and size 57.
  std::int32_t v = std::min(192, DetectBVSize(copy) * 192 / 100);
  fp.portraitSize = v;
  if (fp.autoSize == 0) {
    fp.portraitSize = fp.specifiedSize;
    v = fp.specifiedSize;
  }

  const float vs = static_cast<float>(v) / s;
  // f is the part of the size above 96, measured at render scale: 0..96 for sizes up to 192.
  std::int32_t f = truncInt(vs - 96.0f);
  if (f <= 0) f = 0;

  const std::int32_t fine = fp.fineDetails - static_cast<std::int32_t>(10u * static_cast<unsigned>(f) / 96u);
  fp.fineDetails = fine > 0 ? fine : 0;

  const std::int64_t e = fp.detailBase, g = fp.fineDetails;
  // Uses the fineDetails just reduced. At f = 0 a base of 20 stays 5 + 15 = 20; at f = 96 with
  // fineDetails 15 it becomes 5 + 11 = 16.
  fp.detailBase = static_cast<std::int32_t>(e / 4 + ((96 - f) * e + g * f) / 128);

  const std::int32_t h = fp.uniformity;
  // A quarter of the value is kept at any size and the rest grows with it: 2047 gives 2046 at size
  // 192 but 1278 at 96.
  fp.uniformity = truncInt(static_cast<float>(h) * vs * 3.0f / 768.0f + static_cast<float>(h / 4));
  return fp;
}

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
