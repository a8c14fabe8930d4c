// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Every grouped vector path of the conversions and resamplers forced against
// the per-pixel path: the same call at each vector level must write exactly
// the bytes the scalar level writes, on odd widths and tails, offset and
// flipped views of padded images, and edge sample values.
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "kernel_test_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
using psdk::kernels::SimdLevel;

// How the destination's size follows from the source view's (w x rows) and
// the geometry's target size (tw x tr), and the work size.
enum class Shape {
  same,        // tw = w, tr = rows; work (rows, w)
  firstPass,   // tw x rows; work (rows, tw)
  secondPass,  // w x tr; work (tr, w)
  halfWidth,   // (w + 1) / 2 x rows; work (rows, (w + 1) / 2)
  halfRows,    // w x (rows + 1) / 2; work ((rows + 1) / 2, w)
  level,       // next pyramid level (w + 1) / 2 x rows / 2 + 1; work as its size
};

// What fills the source.
enum class Fill {
  bytes,    // any bit pattern (8-bit samples, YCC pixels, 32-bit sums)
  halves,   // edge and in-range half floats
  unit,     // edge and in-range floats around 0 .. 1
  samples,  // floats around 0 .. 255 with edges (one-byte intermediates)
  wide,     // floats around +-70000 with edges (YCC intermediates)
};

struct Kernel {
  const char* name;
  int srcBytes, dstBytes;
  Shape shape;
  Fill fill;
  int planes = 1;  // of the destination
};

const Kernel kKernels[] = {
    {"process_YCC_from_VUYA8", 4, 8, Shape::same, Fill::bytes},
    {"process_YCC_from_VUYA32", 16, 8, Shape::same, Fill::unit},
    {"process_YCC_from_BGRA8", 4, 8, Shape::same, Fill::bytes},
    {"process_YCC_from_BGRAHalf", 8, 8, Shape::same, Fill::halves},
    {"process_YCC_from_BGRA32", 16, 8, Shape::same, Fill::unit},
    {"process_YCC_from_RGBA8", 4, 8, Shape::same, Fill::bytes},
    {"process_YCC_from_RGBA16", 8, 8, Shape::same, Fill::halves},
    {"process_YCC_from_RGBA32", 16, 8, Shape::same, Fill::unit},
    {"process_YCC_from_ARGB8", 4, 8, Shape::same, Fill::bytes},
    {"process_YCC_from_ARGB15", 8, 8, Shape::same, Fill::bytes},
    {"process_YCC_from_ARGB32", 16, 8, Shape::same, Fill::unit},
    {"process_BGR8_from_RGBA32", 16, 3, Shape::same, Fill::unit},
    {"process_RGB8_from_YCC", 8, 3, Shape::same, Fill::bytes},
    {"process_scaleDown2AverageYCC_stage1", 8, 16, Shape::halfWidth, Fill::bytes},
    {"process_scaleDown2AverageYCC_stage2", 16, 8, Shape::halfRows, Fill::bytes},
    {"process_scaleDown2Average2x_2YCC", 8, 8, Shape::level, Fill::bytes},
    {"process_scaleDownMono_stage1", 1, 4, Shape::firstPass, Fill::bytes},
    {"process_scaleBicubicMono_stage1", 1, 4, Shape::firstPass, Fill::bytes},
    {"process_scaleDownMono_stage2", 4, 1, Shape::secondPass, Fill::samples},
    {"process_scaleBicubicMono_stage2", 4, 1, Shape::secondPass, Fill::samples},
    {"process_scaleBilinearYCC_stage1", 8, 16, Shape::firstPass, Fill::bytes},
    {"process_scaleDownYCC_stage1", 8, 16, Shape::firstPass, Fill::bytes},
    {"process_scaleBilinearFloatRGB8_stage2", 16, 3, Shape::secondPass, Fill::wide},
    {"process_scaleDownFloatRGB8_stage2", 16, 3, Shape::secondPass, Fill::wide},
    {"process_scaleBilinearFloatFace3_stage2", 16, 4, Shape::secondPass, Fill::wide, 3},
    {"process_scaleDownFloatFace3_stage2", 16, 4, Shape::secondPass, Fill::wide, 3},
    {"process_scaleBilinearFloatHuman_stage2", 16, 4, Shape::secondPass, Fill::wide, 3},
    {"process_scaleDownFloatHuman_stage2", 16, 4, Shape::secondPass, Fill::wide, 3},
    {"process_scaleBilinearFloatFeat_stage2", 16, 4, Shape::secondPass, Fill::wide, 3},
    {"process_scaleDownFloatFeat_stage2", 16, 4, Shape::secondPass, Fill::wide, 3},
};

// Source view size, resampling target, and whether both views are offset
// and flipped inside larger padded images.
struct Geometry {
  int w, rows, tw, tr;
  bool offsetFlipped;
};
const Geometry kGeometries[] = {
    {1, 3, 3, 5, false},      // one column, enlarged
    {5, 2, 2, 1, false},      // a group and a tail of one
    {7, 4, 5, 3, true},       // a group and a tail of three
    {16, 16, 16, 16, false},  // whole groups, scale 1
    {37, 9, 13, 4, true},     // shrunk by about 3 (the area scheme's third candidate)
    {33, 6, 70, 11, true},    // enlarged about 2, tails everywhere
    {64, 5, 21, 2, false},    // shrunk by about 3, exactly 2.5 down
    {5, 3, 16, 8, true},      // enlarged in whole groups: the last columns sit past N - 1
};

std::vector<std::uint8_t> fill(Fill f, std::size_t bytes, std::uint32_t seed) {
  const std::size_t n = bytes / 4;
  auto scaled = [&](float k) {
    auto v = kt::edgeFloats(n, seed);
    for (auto& x : v) x *= k;
    return kt::asBytes(v);
  };
  switch (f) {
    case Fill::bytes: {
      auto b = kt::randomBytes(bytes, seed);
      // Extremes first: all ones, all zeros, sign bits alone.
      const std::uint8_t edges[] = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0x80, 0, 0x80, 0xff, 0x7f, 0xff, 0x7f};
      std::memcpy(b.data(), edges, std::min(bytes, sizeof edges));
      return b;
    }
    case Fill::halves:
      return kt::asBytes(kt::edgeHalves(bytes / 2, seed));
    case Fill::unit:
      return scaled(1.0f);
    case Fill::samples:
      return scaled(255.0f);
    case Fill::wide:
      return scaled(70000.0f);
  }
  return {};
}

struct Views {
  psdk::common::Dimensions srcImage, srcView, dstImage, dstView;
  std::pair<std::uint32_t, std::uint32_t> work;
};

Views views(const Kernel& k, const Geometry& g) {
  int tw = g.w, tr = g.rows;
  std::pair<int, int> work{g.rows, g.w};
  switch (k.shape) {
    case Shape::same:
      break;
    case Shape::firstPass:
      tw = g.tw, work = {g.rows, g.tw};
      break;
    case Shape::secondPass:
      tr = g.tr, work = {g.tr, g.w};
      break;
    case Shape::halfWidth:
      tw = (g.w + 1) / 2, work = {g.rows, tw};
      break;
    case Shape::halfRows:
      tr = (g.rows + 1) / 2, work = {tr, g.w};
      break;
    case Shape::level:
      tw = (g.w + 1) / 2, tr = g.rows / 2 + 1, work = {tr, tw};
      break;
  }
  // Offset views sit 3 columns and 2 rows inside images 5 columns and 3 rows
  // larger, with padded rows.
  const int extraW = g.offsetFlipped ? 5 : 0, extraR = g.offsetFlipped ? 3 : 0, pad = g.offsetFlipped ? 12 : 0;
  auto view = [&](psdk::common::Dimensions image, int w, int rows) {
    if (g.offsetFlipped) image.xOffset = 3, image.yOffset = 2, image.flip = 1;
    image.width = w, image.rows = rows;
    return image;
  };
  Views s;
  s.srcImage = kt::dims(g.w + extraW, g.rows + extraR, k.srcBytes, pad);
  s.dstImage = kt::dims(tw + extraW, tr + extraR, k.dstBytes, pad);
  s.dstImage.planes = k.planes;
  s.srcView = view(s.srcImage, g.w, g.rows);
  s.dstView = view(s.dstImage, tw, tr);
  s.work = {std::uint32_t(work.first), std::uint32_t(work.second)};
  return s;
}

// Lifts the vector-level cap again when a test ends, failed or not.
struct LevelCap {
  ~LevelCap() { psdk::kernels::limitSimdLevel(SimdLevel::avx2); }
};

// The destination's bytes after one call at the current vector level; the
// bytes outside the destination view keep their marks unless a path writes
// past it.
std::vector<std::uint8_t> call(const psdk::xCPUDevice& device, const Kernel& k, const Views& s,
                               const std::vector<std::uint8_t>& src) {
  const auto in = kt::image(device, s.srcImage, src);
  const auto out = kt::image(device, s.dstImage);
  std::vector<std::uint8_t> marks(out->buffer()->size(), 0xa5);
  out->fillFrom(marks.data(), marks.size());
  EXPECT_TRUE(kt::run(device, k.name, {kt::Arg::in(in, s.srcView), kt::Arg::out(out, s.dstView)}, s.work));
  return kt::bytesOf(*out);
}

TEST(VectorPaths, EveryGroupedPathWritesTheScalarPathsBytes) {
  const auto one = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const auto many = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 8);
  const int top = static_cast<int>(psdk::kernels::supportedSimdLevel());
  ASSERT_GE(top, static_cast<int>(SimdLevel::sse));
  const LevelCap cap;
  std::uint32_t seed = 1;
  for (const Kernel& k : kKernels) {
    for (const Geometry& g : kGeometries) {
      if (k.shape == Shape::halfRows && g.rows < 2) continue;  // the intermediate needs two rows
      SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(g.w) + " x " + std::to_string(g.rows) +
                   (g.offsetFlipped ? ", offset flipped views" : ""));
      const Views s = views(k, g);
      const auto src = fill(k.fill, psdk::common::imageBytes(s.srcImage, s.srcImage.totalRows), seed++);
      psdk::kernels::limitSimdLevel(SimdLevel::scalar);
      const auto scalar = call(*one, k, s, src);
      ASSERT_NE(scalar, std::vector<std::uint8_t>(scalar.size(), 0xa5));
      for (int level = static_cast<int>(SimdLevel::sse); level <= top; ++level) {
        psdk::kernels::limitSimdLevel(static_cast<SimdLevel>(level));
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_EQ(call(*one, k, s, src), scalar) << "1 worker";
        EXPECT_EQ(call(*many, k, s, src), scalar) << "7 workers";
      }
    }
  }
}

TEST(VectorPaths, TheTwoUpscaleStagesWriteTheScalarPathsBytes) {
  // Both stages in turn, source, destination and intermediate seen through
  // the geometries' views; the destination is about twice the source, one
  // column and row short when the source width and rows are odd.
  const auto one = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const auto many = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 8);
  const int top = static_cast<int>(psdk::kernels::supportedSimdLevel());
  const LevelCap cap;
  std::uint32_t seed = 500;
  for (const Geometry& g : kGeometries) {
    SCOPED_TRACE(std::to_string(g.w) + " x " + std::to_string(g.rows) +
                 (g.offsetFlipped ? ", offset flipped views" : ""));
    const int dw = 2 * g.w - (g.w & 1), dr = 2 * g.rows - (g.rows & 1);
    const int extraW = g.offsetFlipped ? 5 : 0, extraR = g.offsetFlipped ? 3 : 0, pad = g.offsetFlipped ? 12 : 0;
    auto view = [&](psdk::common::Dimensions image, int w, int rows) {
      if (g.offsetFlipped) image.xOffset = 3, image.yOffset = 2, image.flip = 1;
      image.width = w, image.rows = rows;
      return image;
    };
    const auto srcImage = kt::dims(g.w + extraW, g.rows + extraR, 8, pad);
    const auto dstImage = kt::dims(dw + extraW, dr + extraR, 8, pad);
    const auto midImage = kt::dims(dw + extraW, dr + 4 + extraR, 16, pad);
    const auto src = fill(Fill::bytes, psdk::common::imageBytes(srcImage, srcImage.totalRows), seed++);
    const std::pair<std::uint32_t, std::uint32_t> work{std::uint32_t(g.rows + 1), std::uint32_t(g.w)};
    const std::pair<std::uint32_t, std::uint32_t> work2{std::uint32_t(g.rows + 1), std::uint32_t(dw)};
    auto call = [&](const psdk::xCPUDevice& device) {
      const auto in = kt::image(device, srcImage, src);
      const auto out = kt::image(device, dstImage);
      const auto mid = kt::image(device, midImage);
      std::vector<std::uint8_t> marks(out->buffer()->size(), 0xa5), midMarks(mid->buffer()->size(), 0x5a);
      out->fillFrom(marks.data(), marks.size());
      mid->fillFrom(midMarks.data(), midMarks.size());
      EXPECT_TRUE(kt::run(device, "process_scaleUp2Bicubic_stage1",
                          {kt::Arg::in(in, view(srcImage, g.w, g.rows)), kt::Arg::out(out, view(dstImage, dw, dr)),
                           kt::Arg::out(mid, view(midImage, dw, dr + 4))},
                          work));
      const auto afterFirst = kt::bytesOf(*mid);
      EXPECT_TRUE(kt::run(device, "process_scaleUp2Bicubic_stage2",
                          {kt::Arg::in(mid, view(midImage, dw, dr + 4)), kt::Arg::out(out, view(dstImage, dw, dr))},
                          work2));
      return std::make_pair(afterFirst, kt::bytesOf(*out));
    };
    psdk::kernels::limitSimdLevel(SimdLevel::scalar);
    const auto scalar = call(*one);
    for (int level = static_cast<int>(SimdLevel::sse); level <= top; ++level) {
      psdk::kernels::limitSimdLevel(static_cast<SimdLevel>(level));
      SCOPED_TRACE("level " + std::to_string(level));
      EXPECT_EQ(call(*one), scalar) << "1 worker";
      EXPECT_EQ(call(*many), scalar) << "7 workers";
    }
  }
}

TEST(VectorPaths, RowsSharingMemoryTakeThePerPixelPath) {
  // Source and destination views of one image: the per-pixel path reads each
  // source pixel after the writes before it; a grouped path would read four
  // ahead. Every level must give the per-pixel bytes.
  struct Case {
    const char* name;
    int srcBytes, dstBytes, width;
  };
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const int top = static_cast<int>(psdk::kernels::supportedSimdLevel());
  const LevelCap cap;
  for (const Case c : {Case{"process_YCC_from_RGBA8", 4, 8, 13}, Case{"process_scaleBilinearYCC_stage1", 8, 16, 13},
                       Case{"process_scaleDown2AverageYCC_stage1", 8, 16, 7}}) {
    SCOPED_TRACE(c.name);
    const int w = 13, rows = 3;
    const auto bytes = kt::randomBytes(std::size_t(w) * rows * 16, 77);
    auto src = kt::dims(w, rows, c.srcBytes), dst = kt::dims(c.width, rows, c.dstBytes);
    src.rowBytes = dst.rowBytes = w * 16;
    std::vector<std::uint8_t> scalar;
    for (int level = 0; level <= top; ++level) {
      psdk::kernels::limitSimdLevel(static_cast<SimdLevel>(level));
      const auto image = kt::image(*device, kt::dims(w, rows, 16), bytes);
      ASSERT_TRUE(kt::run(*device, c.name, {kt::Arg::in(image, src), kt::Arg::out(image, dst)},
                          {std::uint32_t(rows), std::uint32_t(c.width)}));
      if (level == 0) {
        scalar = kt::bytesOf(*image);
        continue;
      }
      EXPECT_EQ(kt::bytesOf(*image), scalar) << "level " << level;
    }
  }
}

}  // namespace
