// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// What each stage queues: kernel names in order, the images and buffers each
// argument refers to, work sizes and record bytes, across proxy levels 0 to
// 2, the finest level skipped or not, and one, three or five frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "parallelsdk/metal_device.h"
#include "platform/metal.h"
#include "quenfold/runner.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace fq = root::filter::qf;
namespace psdk = VT_PSDK_NS;
using Dims = psdk::common::Dimensions;
using Entry = psdk::xKernel::Entry;
using Bytes = std::vector<std::uint8_t>;

Dims rgba8(int width, int rows) {
  Dims d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 4;
  d.rowBytes = width * 4;
  d.pixelType = psdk::common::kPixelRGBA;
  return d;
}

// Independent little-endian packing of 32-bit fields.
template <typename... T>
Bytes bytesOf(T... v) {
  Bytes out;
  (
      [&] {
        // Exactly four bytes are taken whatever the type, so arguments must be int or float and
        // match the record's field: 1 and 1.0f give different bytes, and a double would lose half
        // of its own.
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
      }(),
      ...);
  return out;
}

// Null if the argument is no image or the image is gone: an entry refers to it only weakly, so the
// contexts must outlive the checks. A position past the last argument throws.
std::shared_ptr<psdk::xImage> imageArg(const Entry& e, std::size_t i) {
  const auto* d = std::get_if<psdk::xImage::Descr>(&e.arguments.at(i).second);
  return d ? d->image.lock() : nullptr;
}
// The dimensions recorded with the argument, which can differ from the image's own: scratch images
// are queued as views cut to the current level's size.
psdk::common::Dimensions viewArg(const Entry& e, std::size_t i) {
  return std::get<psdk::xImage::Descr>(e.arguments.at(i).second).dims;
}
std::shared_ptr<psdk::xBuffer> bufferArg(const Entry& e, std::size_t i) {
  const auto* b = std::get_if<std::weak_ptr<psdk::xBuffer>>(&e.arguments.at(i).second);
  return b ? b->lock() : nullptr;
}
// The parameter record is the last argument of the kernels that have one; std::get throws if
// something else stands there.
Bytes recordArg(const Entry& e) { return std::get<Bytes>(e.arguments.back().second); }
bool readOnly(const Entry& e, std::size_t i) { return e.arguments.at(i).first; }
std::pair<std::uint32_t, std::uint32_t> sizeOf(const std::shared_ptr<psdk::xImage>& image) {
  return {static_cast<std::uint32_t>(image->dims().rows), static_cast<std::uint32_t>(image->dims().width)};
}

class QuenfoldStages : public testing::Test {
 protected:
  void SetUp() override {
    psdk::xCPUDevice::buildKernelMap();
    for (int k = 0; k < 5; ++k) {
      auto c = std::make_shared<fq::QFFilterRunner::Context>();
      // Five contexts of one size, each with its own pyramids and scratch images, cover the
      // largest window, so contexts(n) takes n up to 5.
      ASSERT_TRUE(c->init(device, dims, dims));
      held.push_back(c);
    }
  }
  std::vector<fq::QFFilterRunner::Context*> contexts(std::size_t n) {
    std::vector<fq::QFFilterRunner::Context*> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(held[k].get());
    return out;
  }
  // Fields not set here keep the defaults of FilterParams. The reconstruction test relies on
  // fields 3 and 4, Light and White Balance, being 0 there.
  static fq::FilterParams params(int skipFine, int proxy) {
    fq::FilterParams p;
    p.fields[0] = skipFine;
    p.fields[17] = 128;
    p.fields[19] = 128;
    p.fields[20] = 32;
    p.proxyLevel = proxy;
    return p;
  }
  // The pointers refer into the current kernel's entries. Assigning a new kernel invalidates them,
  // so each configuration creates its kernel, queues the stage, and only then calls this.
  std::vector<const Entry*> queued() const {
    std::vector<const Entry*> out;
    for (auto const& [index, e] : kernel->entries()) out.push_back(&e);
    return out;
  }
  std::shared_ptr<psdk::xImage> temp(int n) const { return held[0]->_images.at("temp_" + std::to_string(n)); }

  std::shared_ptr<const psdk::xDevice> device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Dims dims = rgba8(64, 40);
  std::vector<std::shared_ptr<fq::QFFilterRunner::Context>> held;
  std::unique_ptr<psdk::xKernel> kernel = device->createKernel();
  fq::QFFilterRunnerVideo runner;
};

// The source pyramid's refill: the conversion into level 0, then each level
// from the one above it, by the centred step where that one's width or
// height is even (37 x 17: 37 x 17, 19 x 9, 10 x 5, 5 x 3, 3 x 2, 2 x 2,
// 1 x 2, 1 x 2); 7 levels leave level 7 out.
TEST(QuenfoldContext, RefillStepsFromEachLevelByItsWidthAndHeight) {
  psdk::xCPUDevice::buildKernelMap();
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const Dims d = rgba8(37, 17);
  fq::QFFilterRunner::Context ctx;
  ASSERT_TRUE(ctx.init(device, d, d));
  std::vector<std::uint8_t> src(static_cast<std::size_t>(d.rowBytes) * d.rows), dst(src.size());
  root::filter::ImageDataDesc in, out;
  in.dims = out.dims = d;
  in.data = src.data();
  out.data = dst.data();
  const char* const centred = "process_qf_scaleDown2Centred";
  const char* const common = "process_scaleDown2Average2x_2YCC";
  // steps[i - 1] leads into level i. 37 x 17 and 19 x 9 are odd both ways and take the common
  // average; 10 x 5 has an even width and takes the centred kernel; 5 x 3 is odd again; 3 x 2, 2 x
  // 2 and 1 x 2 have even heights.
  const char* const steps[] = {common, common, centred, common, centred, centred, centred};
  for (const std::size_t levels : {8u, 7u}) {
    SCOPED_TRACE(levels);
    const auto kernel = device->createKernel();
    ASSERT_TRUE(ctx.refill(kernel.get(), in, out, levels));
    std::vector<const Entry*> q;
    for (auto const& [index, e] : kernel->entries()) q.push_back(&e);
    // One conversion and levels - 1 steps make exactly this many entries.
    ASSERT_EQ(q.size(), levels);
    EXPECT_EQ(q[0]->kernelName, "process_YCC_from_RGBA8");
    for (std::size_t i = 1; i < levels; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(q[i]->kernelName, steps[i - 1]);
      EXPECT_EQ(imageArg(*q[i], 0), ctx._srcPyramid->level(i - 1));
      EXPECT_TRUE(readOnly(*q[i], 0));
      EXPECT_EQ(imageArg(*q[i], 1), ctx._srcPyramid->level(i));
      EXPECT_FALSE(readOnly(*q[i], 1));
      EXPECT_EQ(q[i]->workSize, sizeOf(ctx._srcPyramid->level(i)));
    }
  }
}

struct Config {
  int proxy, skip;
  std::size_t frames;
};
std::vector<Config> configs() {
  std::vector<Config> out;
  for (int proxy : {0, 1, 2})
    for (int skip : {0, 1})
      for (std::size_t frames : {1u, 3u, 5u}) out.push_back({proxy, skip, frames});
  return out;
}

TEST_F(QuenfoldStages, EdgeDetectionPerFrameAndLevel) {
  for (const Config& c : configs()) {
    SCOPED_TRACE(testing::Message() << "proxy " << c.proxy << " skip " << c.skip << " frames " << c.frames);
    kernel = device->createKernel();
    const auto list = contexts(c.frames);
    ASSERT_TRUE(runner.doDetectEdges(list, kernel.get(), params(c.skip, c.proxy), c.proxy));
    const auto q = queued();
    // Only proxy 0 has the full-resolution level that the skip removes: there skip 1 raises the
    // lowest level to 1, while at proxy 1 or 2 the difference is 0 or -1 and level 0 stays in.
    const int lowest = std::max(c.skip - c.proxy, 0);
    std::size_t at = 0;
    for (std::size_t f = 0; f < c.frames; ++f) {
      // A neighbour's level 7, whose source its refill leaves as it was, is
      // not detected.
      for (int L = f == 0 ? 7 : 6; L >= lowest; --L) {
        SCOPED_TRACE(testing::Message() << "frame " << f << " level " << L);
        const auto src = list[f]->_srcPyramid->level(L);
        const auto edges = list[f]->_edgePyramid->level(L);
        // The effective level, L plus proxy, picks the kernel, not the position in the pyramid:
        // proxy 0 uses the fast one on levels 1 and 0, proxy 1 on level 0 only, proxy 2 nowhere.
        const bool fast = L + c.proxy < 2;
        ASSERT_LT(at, q.size());
        const Entry& d = *q[at++];
        EXPECT_EQ(d.kernelName, fast ? "process_qf_edgeDetectorFast" : "process_qf_edgeDetector");
        EXPECT_EQ(imageArg(d, 0), src);
        EXPECT_TRUE(readOnly(d, 0));
        EXPECT_EQ(imageArg(d, 1), edges);
        EXPECT_FALSE(readOnly(d, 1));
        EXPECT_EQ(imageArg(d, 2), list[f]->_images.at("temp_1"));
        EXPECT_EQ(viewArg(d, 2), edges->dims());
        EXPECT_EQ(bufferArg(d, 3), list[0]->_thresholdBuffer);  // frame 0's, for every frame
        // In order: the effective level, a constant 1, whether L is below 7, and whether the
        // slower detector runs. The third value goes by the pyramid position, not by the effective
        // level.
        EXPECT_EQ(recordArg(d), bytesOf(L + c.proxy, 1, L < 7 ? 1 : 0, fast ? 0 : 1));
        EXPECT_EQ(d.workSize, sizeOf(src));
        // One blur from the scratch copy, or two through it.
        const std::vector<std::pair<std::shared_ptr<psdk::xImage>, std::shared_ptr<psdk::xImage>>> blurs =
            fast ? decltype(blurs){{list[f]->_images.at("temp_1"), edges}}
                 : decltype(blurs){{edges, list[f]->_images.at("temp_1")}, {list[f]->_images.at("temp_1"), edges}};
        // Both paths must end in the edge map: the fast one with a single blur out of temp_1, the
        // other by going from the map to temp_1 and back.
        for (auto const& [from, to] : blurs) {
          ASSERT_LT(at, q.size());
          const Entry& b = *q[at++];
          EXPECT_EQ(b.kernelName, "process_blurEdges");
          EXPECT_EQ(imageArg(b, 0), from);
          EXPECT_EQ(imageArg(b, 1), to);
          EXPECT_TRUE(readOnly(b, 0));
          EXPECT_FALSE(readOnly(b, 1));
          EXPECT_EQ(b.workSize, sizeOf(src));
        }
        // The finest level's colour-edge strengths from the coarser map.
        if (L + c.proxy == 0) {
          // It reads the finished map of level 1, so the levels have to run from coarse to fine.
          // The entry arises only at proxy 0 without skip and is then the last one of its frame.
          ASSERT_LT(at, q.size());
          const Entry& t = *q[at++];
          EXPECT_EQ(t.kernelName, "process_qf_coarserChromaEdges");
          EXPECT_EQ(imageArg(t, 0), list[f]->_edgePyramid->level(1));
          EXPECT_TRUE(readOnly(t, 0));
          EXPECT_EQ(imageArg(t, 1), edges);
          EXPECT_FALSE(readOnly(t, 1));
          EXPECT_EQ(t.workSize, sizeOf(src));
        }
      }
    }
    // No entry may be left over. One frame at proxy 0 without skip has 6 levels of 3 entries, 2
    // for level 1 and 3 for level 0, which makes 23.
    EXPECT_EQ(at, q.size());
  }
}

TEST_F(QuenfoldStages, GradientsPerFrameAndLevel) {
  for (const Config& c : configs()) {
    SCOPED_TRACE(testing::Message() << "proxy " << c.proxy << " skip " << c.skip << " frames " << c.frames);
    kernel = device->createKernel();
    const auto list = contexts(c.frames);
    ASSERT_TRUE(runner.doCalcGrads(list, kernel.get(), params(c.skip, c.proxy), c.proxy));
    const auto q = queued();
    std::size_t at = 0;
    for (std::size_t f = 0; f < c.frames; ++f) {
      for (int L = f == 0 ? 7 : 6; L >= std::max(c.skip - c.proxy, 0); --L) {
        const int e = L + c.proxy;
        // Proxy 1 thus drops level 7 and proxy 2 drops levels 7 and 6; at proxy 2 frame 0 is left
        // with 12 entries for its levels 5 to 0.
        if (e > 7) continue;  // nothing for effective levels above 7
        SCOPED_TRACE(testing::Message() << "frame " << f << " level " << L);
        // The flag is set only for frame 0 from effective level 3 up; neighbours carry 0 on each
        // level.
        const auto rec = bytesOf(e, f == 0 && e >= 3 ? 1 : 0);
        ASSERT_LT(at + 1, q.size());
        const Entry& raw = *q[at++];
        // temp_1 carries the raw gradients from the first kernel to this one and is used again by
        // the next level, so no other level may come between the two.
        const Entry& fix = *q[at++];
        EXPECT_EQ(raw.kernelName, "process_qf_gradientTempBuffer");
        EXPECT_EQ(imageArg(raw, 0), list[f]->_srcPyramid->level(L));
        EXPECT_EQ(imageArg(raw, 1), list[f]->_edgePyramid->level(L));
        EXPECT_EQ(imageArg(raw, 2), list[f]->_images.at("temp_1"));
        EXPECT_FALSE(readOnly(raw, 2));
        EXPECT_EQ(recordArg(raw), rec);
        EXPECT_EQ(fix.kernelName, "process_qf_gradientCorrection");
        EXPECT_EQ(imageArg(fix, 0), list[f]->_images.at("temp_1"));
        EXPECT_EQ(imageArg(fix, 1), list[f]->_gradPyramid->level(L));
        EXPECT_FALSE(readOnly(fix, 1));
        EXPECT_EQ(recordArg(fix), rec);
        EXPECT_EQ(raw.workSize, sizeOf(list[f]->_srcPyramid->level(L)));
        EXPECT_EQ(fix.workSize, raw.workSize);
      }
    }
    EXPECT_EQ(at, q.size());
  }
}

TEST_F(QuenfoldStages, MissingThresholdsStopTheMapStagesBeforeAnythingIsQueued) {
  // Only frame 0 loses its buffer; contexts 1 and 2 keep theirs. They are no substitute, since
  // detection binds frame 0's thresholds for every frame.
  held[0]->_thresholdBuffer.reset();
  EXPECT_FALSE(runner.doDetectEdges(contexts(3), kernel.get(), params(0, 0), 0));
  EXPECT_FALSE(runner.doCalcGrads(contexts(3), kernel.get(), params(0, 0), 0));
  EXPECT_FALSE(runner.doFilter(*held[0], kernel.get(), params(0, 0), 0));
  EXPECT_TRUE(kernel->entries().empty());
}

TEST_F(QuenfoldStages, TemporalMapCombination) {
  for (const Config& c : configs()) {
    for (const bool gradients : {false, true}) {
      SCOPED_TRACE(testing::Message() << "proxy " << c.proxy << " skip " << c.skip << " frames " << c.frames
                                      << (gradients ? " gradients" : " edges"));
      kernel = device->createKernel();
      const auto list = contexts(c.frames);
      const auto p = params(c.skip, c.proxy);
      ASSERT_TRUE(gradients ? runner.doCombineGrads(list, kernel.get(), p, c.proxy)
                            : runner.doCombineEdges(list, kernel.get(), p, c.proxy));
      const auto q = queued();
      if (c.frames == 1) {
        EXPECT_TRUE(q.empty());
        continue;
      }
      const int lowest = std::max(c.skip - c.proxy, 0);
      // Level 7 is not combined: levels 0 to 6 make 7 entries, or 6 when skip 1 at proxy 0 removes
      // level 0.
      ASSERT_EQ(q.size(), static_cast<std::size_t>(7 - lowest));
      for (int i = lowest; i < 7; ++i) {
        const Entry& e = *q[static_cast<std::size_t>(i - lowest)];
        // Gradients take the Median kernels and edge maps the Mean ones, with the number of
        // positions in the name. Edge maps switch to the Color variant from effective level 2, so
        // proxy 2 uses it on each level.
        std::string name = std::string(gradients ? "process_combineEdgesMedian" : "process_combineEdgesMean") +
                           std::to_string(c.frames);
        if (!gradients && i + c.proxy >= 2) name += "Color";
        EXPECT_EQ(e.kernelName, name) << "level " << i;
        ASSERT_EQ(e.arguments.size(), c.frames + 1);
        for (std::size_t f = 0; f < c.frames; ++f) {
          const auto& pyramid = gradients ? list[f]->_gradPyramid : list[f]->_edgePyramid;
          EXPECT_EQ(imageArg(e, f), pyramid->level(i));
          EXPECT_TRUE(readOnly(e, f));
        }
        // Frame 0's own map is both input 0 and the output, so the combination happens in place
        // and the result stands where a single frame would have its map.
        const auto out = (gradients ? list[0]->_gradPyramid : list[0]->_edgePyramid)->level(i);
        EXPECT_EQ(imageArg(e, c.frames), out);
        EXPECT_FALSE(readOnly(e, c.frames));
        // The map is treated as one run of 4-byte pixels, padding included: a stride of 80 bytes
        // over 10 rows would give 20 * 10 = 200 items, with 1 as the second dimension.
        const auto flat = static_cast<std::uint32_t>(out->dims().rowBytes / 4 * out->dims().rows);
        EXPECT_EQ(e.workSize, (std::pair<std::uint32_t, std::uint32_t>{flat, 1u}));
      }
    }
  }
}

// The temporal votes combine whole rows up to the row stride: the bytes past
// each map row's width, which no kernel writes, start as zeros, so they are
// defined when a vote reads them.
TEST_F(QuenfoldStages, MapPaddingStartsAsZeros) {
  const auto& c = *held[0];
  int padded = 0;
  for (const auto* pyramid : {c._edgePyramid.get(), c._gradPyramid.get()}) {
    for (std::size_t i = 0; i < pyramid->levelCount(); ++i) {
      const auto level = pyramid->level(i);
      ASSERT_TRUE(level && level->buffer());
      const auto& d = level->dims();
      const std::uint8_t* bytes = level->buffer()->data();
      for (int r = 0; r < d.rows; ++r) {
        const std::uint8_t* row = bytes + static_cast<std::size_t>(r) * d.rowBytes;
        for (int b = 4 * d.width; b < d.rowBytes; ++b, ++padded)
          ASSERT_EQ(row[b], 0) << "level " << i << " row " << r << " byte " << b;
      }
    }
  }
  // Without at least one padded row the loops would compare nothing and still pass.
  EXPECT_GT(padded, 0);
}

TEST_F(QuenfoldStages, SourceBlendSlotsAndWeights) {
  struct Row {
    // The strength fills two weights in turn, each over a span of 32: w0 is strength / 32 up to 1,
    // then w1 is (strength - 32) / 32. So 48 gives 1.0 and 16 / 32 = 0.5.
    int strength;
    float w0, w1;
  } weights[] = {{0, 0.0f, 0.0f}, {16, 0.5f, 0.0f}, {32, 1.0f, 0.0f}, {48, 1.0f, 0.5f}, {64, 1.0f, 1.0f}};
  for (const Config& c : configs()) {
    for (const Row& w : weights) {
      SCOPED_TRACE(testing::Message() << "proxy " << c.proxy << " skip " << c.skip << " frames " << c.frames
                                      << " strength " << w.strength);
      kernel = device->createKernel();
      const auto list = contexts(c.frames);
      auto p = params(c.skip, c.proxy);
      p.fields[20] = w.strength;
      ASSERT_TRUE(runner.doCombineSources(list, kernel.get(), p, c.proxy));
      const auto q = queued();
      if (c.frames == 1) {
        EXPECT_TRUE(q.empty());
        continue;
      }
      // Levels 2 to 6: the two finest and the coarsest are never blended.
      ASSERT_EQ(q.size(), 5u);
      for (int i = 2; i <= 6; ++i) {
        const Entry& e = *q[static_cast<std::size_t>(i - 2)];
        EXPECT_EQ(e.kernelName, "process_combineSources7");
        ASSERT_EQ(e.arguments.size(), 10u);
        for (std::size_t slot = 0; slot < 7; ++slot) {
          // Seven slots are filled whatever the window: three frames give 0, 1, 2, 2, 2, 2, 2 and
          // five give 0, 1, 2, 3, 4, 4, 4.
          const std::size_t frame = std::min(slot, c.frames - 1);  // the last frame fills the rest
          EXPECT_EQ(imageArg(e, slot), list[frame]->_srcPyramid->level(i)) << "slot " << slot;
          EXPECT_TRUE(readOnly(e, slot));
        }
        EXPECT_EQ(imageArg(e, 7), list[0]->_edgePyramid->level(i));
        EXPECT_EQ(imageArg(e, 8), list[0]->_srcPyramid->level(i));
        EXPECT_FALSE(readOnly(e, 8));
        // The pyramid level and the proxy are stored side by side, not as a sum as in the map
        // stages. The strength shows up only in the weights; the 32 is the same for each strength.
        EXPECT_EQ(recordArg(e), bytesOf(i, c.proxy, 32, 128, w.w0, w.w1, 0.0f, 0));
        EXPECT_EQ(e.workSize, sizeOf(list[0]->_srcPyramid->level(i)));
      }
    }
  }
}

TEST_F(QuenfoldStages, ARepeatedContextFillsEachOfItsPositions) {
  // The video runner's three-frame window in five positions: t, t-1, t-1, t+1, t+1.
  auto* a = held[0].get();
  auto* b = held[1].get();
  auto* c = held[2].get();
  const std::vector<fq::QFFilterRunner::Context*> list{a, b, b, c, c};
  ASSERT_TRUE(runner.doCombineSources(list, kernel.get(), params(0, 0), 0));
  ASSERT_TRUE(runner.doCombineEdges(list, kernel.get(), params(0, 0), 0));
  const auto q = queued();
  const Entry& blend = *q.front();
  const fq::QFFilterRunner::Context* slots[] = {a, b, b, c, c, c, c};
  for (std::size_t s = 0; s < 7; ++s) EXPECT_EQ(imageArg(blend, s), slots[s]->_srcPyramid->level(2));
  // Entries 0 to 4 are the blends of levels 2 to 6, so entry 5 is the first edge combination, that
  // of level 0.
  const Entry& edges = *q.at(5);
  // Positions count, not distinct contexts: three contexts in five positions select the five-frame
  // kernel.
  EXPECT_EQ(edges.kernelName, "process_combineEdgesMean5");
  for (std::size_t s = 0; s < 5; ++s) EXPECT_EQ(imageArg(edges, s), list[s]->_edgePyramid->level(0));
}

// The Young-van Vliet coefficients, straight from their definition.
Bytes gaussian(double blur, int amount, int strip) {
  const double d = blur * 0.25;
  // Three ranges of d choose q. Below 0.5 it is held at about the value the middle formula reaches
  // at d = 0.5. A blur of 3.0 gives d = 0.75 and a q of about 0.268; the sharpening blur of 1.35
  // at proxy 2 gives d = 0.3375 and takes the constant.
  const double q = d < 0.5   ? 0.11477050185203552
                   : d < 2.5 ? 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * d)
                             : 0.98711 * d - 0.9633;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
  const double b1 = 2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q;
  const double b2 = -(1.4281 * q * q + 1.26661 * q * q * q);
  const double b3 = 0.422205 * q * q * q;
  // The fourth coefficient is 1 minus the three feedback terms, so a flat area keeps its value.
  // Everything is computed in double and rounded to float only here; records are compared bit for
  // bit, so rounding earlier could break the match.
  return bytesOf(static_cast<float>(b1 / b0), static_cast<float>(b2 / b0), static_cast<float>(b3 / b0),
                 static_cast<float>(1 - (b1 + b2 + b3) / b0), amount, strip, 0, 0);
}

TEST_F(QuenfoldStages, ReconstructionFromTheCoarsestLevelToTheHost) {
  for (int proxy : {0, 1, 2}) {
    for (int skip : {0, 1}) {
      for (int sharpening : {0, 51}) {
        SCOPED_TRACE(testing::Message() << "proxy " << proxy << " skip " << skip << " sharpening " << sharpening);
        kernel = device->createKernel();
        fq::QFFilterRunner::Context& ctx = *held[0];
        auto p = params(skip, proxy);
        p.fields[1] = sharpening;
        p.fields[13] = 70;   // Luma Filter
        p.fields[14] = 60;   // Color Filter
        p.fields[21] = 1;    // split view
        p.fields[22] = -20;  // offset
        ASSERT_TRUE(runner.doFilter(ctx, kernel.get(), p, proxy));
        const auto q = queued();
        std::size_t at = 0;
        // Takes the entries strictly in order. When the queue runs out, its last entry is
        // repeated, so a missing kernel is reported as a failed expectation instead of a read past
        // the end.
        const auto next = [&](const char* name) -> const Entry& {
          EXPECT_LT(at, q.size());
          const Entry& e = *q[std::min(at++, q.size() - 1)];
          EXPECT_EQ(e.kernelName, name);
          return e;
        };
        // copy is 1 for level 7 and for effective levels from 8 up, for which doCalcGrads queues
        // nothing; coarse is 0 only for level 7, which has no coarser result above it.
        const auto smoothing = [&](int L, int copy, int coarse) {
          const Entry& s = next("process_qf_smoothEdges");
          EXPECT_EQ(imageArg(s, 0), ctx._srcPyramid->level(L));
          EXPECT_EQ(imageArg(s, 1), ctx._resultPyramid->level(L));
          EXPECT_FALSE(readOnly(s, 1));
          EXPECT_EQ(imageArg(s, 2), ctx._gradPyramid->level(L));
          EXPECT_EQ(bufferArg(s, 3), ctx._thresholdBuffer);
          EXPECT_EQ(recordArg(s), bytesOf(copy, L + proxy, coarse));
          EXPECT_EQ(s.workSize, sizeOf(ctx._srcPyramid->level(L)));
        };
        // The first stage works across the columns into temp(0), the second down the rows into the
        // chosen scratch image. Width and height pick their kernels separately: level 3 of the 64
        // x 40 frame is 8 x 5, so it takes the centred first stage and the held second one.
        const auto upscale = [&](const std::shared_ptr<psdk::xImage>& from, int scratch, int L) {
          // A level of even width has its coarser pixels between its
          // columns, one of even height between its rows.
          const bool even = ctx._srcPyramid->level(L)->dims().width % 2 == 0;
          const bool evenRows = ctx._srcPyramid->level(L)->dims().rows % 2 == 0;
          const Entry& a = next(even ? "process_qf_scaleUp2Centred_stage1" : "process_qf_scaleUp2Held_stage1");
          const Entry& b = next(evenRows ? "process_qf_scaleUp2CentredRows_stage2" : "process_qf_scaleUp2Held_stage2");
          EXPECT_EQ(imageArg(a, 0), from);
          EXPECT_EQ(imageArg(a, 1), temp(scratch));
          EXPECT_EQ(viewArg(a, 1).width, ctx._srcPyramid->level(L)->dims().width);
          EXPECT_EQ(viewArg(a, 1).rowBytes, 8 * ctx._srcPyramid->level(L)->dims().width);
          // Into an even height the vertical pass writes every row.
          EXPECT_EQ(viewArg(a, 1).rows, evenRows ? 0 : ctx._srcPyramid->level(L)->dims().rows);
          EXPECT_EQ(imageArg(a, 2), temp(0));
          const std::size_t mid = evenRows ? 1 : 0;  // the source first, for its rows
          if (evenRows) EXPECT_EQ(imageArg(b, 0), from);
          EXPECT_EQ(imageArg(b, mid), temp(0));
          EXPECT_TRUE(readOnly(b, mid));
          EXPECT_EQ(imageArg(b, mid + 1), temp(scratch));
          EXPECT_FALSE(readOnly(b, mid + 1));
          EXPECT_EQ(a.workSize.first, static_cast<std::uint32_t>(from->dims().rows + 1));
          EXPECT_EQ(a.workSize.second, static_cast<std::uint32_t>(from->dims().width));
          EXPECT_EQ(b.workSize.second, static_cast<std::uint32_t>(ctx._srcPyramid->level(L)->dims().width));
        };
        // The blur works in place: the horizontal pass leaves 4 bytes per pixel in temp(0), and
        // the vertical pass reads them together with the image and writes the image. The upscales
        // use temp(0) too, so neither may start before the other is done with it.
        const auto blur = [&](const std::shared_ptr<psdk::xImage>& image, int width, double sigma, int amount) {
          const Entry& h = next("process_qf_gaussianPixelYccY_HSymmetric");
          const Entry& v = next("process_qf_gaussianPixelYccY_VSymmetric");
          EXPECT_EQ(imageArg(h, 0), image);
          EXPECT_EQ(imageArg(h, 1), temp(0));
          EXPECT_EQ(viewArg(h, 1).pixelBytes, 4);
          EXPECT_EQ(imageArg(v, 0), image);
          EXPECT_EQ(imageArg(v, 1), temp(0));
          EXPECT_TRUE(readOnly(v, 1));
          EXPECT_EQ(imageArg(v, 2), image);
          EXPECT_FALSE(readOnly(v, 2));
          // An inline CPU device: two threads at least, strips of 16 columns.
          const Bytes expected = gaussian(sigma, amount, 16);
          for (const Entry* e : {&h, &v}) EXPECT_EQ(recordArg(*e), expected);
          // The strips are rounded up: 32 columns make 2, and a level of one or two columns still
          // makes 1.
          EXPECT_EQ(v.workSize.first, static_cast<std::uint32_t>((width + 15) / 16));
        };

        smoothing(7, 1, 0);
        for (int L = 6; L >= 0; --L) {
          SCOPED_TRACE(testing::Message() << "level " << L);
          // Each pass smooths level L into the result pyramid, brings the coarser result to
          // temp(1) and the coarser source to temp(2), then merges. Unlike in the map stages, the
          // skip counts here at each proxy level: with skip 1, level 0 gets no smoothing.
          const int e = L + proxy;
          // Chroma smoothed on every level.
          if (!(L == 0 && skip)) smoothing(L, e >= 8 ? 1 : 0, 1);
          upscale(ctx._resultPyramid->level(L + 1), 1, L);
          // Only the enlarged result is blurred, not the enlarged source; the two finest levels
          // and effective levels from 8 up go without.
          if (L >= 2 && e < 8) blur(temp(1), ctx._srcPyramid->level(L)->dims().width, 3.0, 0);
          upscale(ctx._srcPyramid->level(L + 1), 2, L);
          const std::string writer = L == 0 ? "process_qf_combineLevels_RGBA8" : "process_qf_combineLevels_YCC";
          const Entry& m = next(writer.c_str());
          EXPECT_EQ(imageArg(m, 0), ctx._srcPyramid->level(L));
          EXPECT_EQ(imageArg(m, 1), temp(2));
          EXPECT_EQ(imageArg(m, 2), ctx._resultPyramid->level(L));
          EXPECT_EQ(imageArg(m, 3), temp(1));
          // Level 0 goes straight to the host's image. On the others the result level is both
          // input 2 and output, so the merge replaces the smoothed level by the finished one,
          // which the next pass enlarges.
          EXPECT_EQ(imageArg(m, 4), L == 0 ? ctx._dstImage : ctx._resultPyramid->level(L));
          EXPECT_FALSE(readOnly(m, 4));
          EXPECT_EQ(imageArg(m, 5), ctx._edgePyramid->level(L));
          EXPECT_EQ(bufferArg(m, 6), ctx._strengthBuffer);
          EXPECT_EQ(bufferArg(m, 7), ctx._lutBuffer);
          // Light and White Balance 0: neutral factors, the fixed exposure
          // factor 2 only at level 0.
          EXPECT_EQ(recordArg(m),
                    bytesOf(e, proxy, 70, 60, 0, 0, 0, 0, 0, L == 0 ? 2.0f : 1.0f, skip, 1.0f, 1.0f, 1, -20));
          EXPECT_EQ(m.workSize, sizeOf(ctx._srcPyramid->level(L)));
          // Sharpening has to come after level 1 is merged and before level 0 enlarges it; only so
          // does it reach the host's image.
          if (L == 1 && sharpening > 0) {
            const auto level1 = ctx._srcPyramid->level(1)->dims();
            // The blur width halves with each proxy level: 1080 / 200 = 5.4, then 2.7, then 1.35.
            blur(ctx._resultPyramid->level(1), level1.width, 1080.0 / (200.0 * (1 << proxy)), sharpening);
            // Then the overshoot control against the source level.
            const Entry& l = next("process_qf_limitSharpening");
            EXPECT_EQ(imageArg(l, 0), ctx._srcPyramid->level(1));
            EXPECT_TRUE(readOnly(l, 0));
            EXPECT_EQ(imageArg(l, 1), ctx._resultPyramid->level(1));
            EXPECT_FALSE(readOnly(l, 1));
            EXPECT_EQ(l.workSize, sizeOf(ctx._srcPyramid->level(1)));
          }
        }
        EXPECT_EQ(at, q.size());
      }
    }
  }
}

TEST_F(QuenfoldStages, WhiteBalanceFactorsAtTheOutputLevel) {
  // Light state gains reach the output as the mix of the two controls.
  struct Row {
    int light, balance;
  } rows[] = {{0, 0}, {128, 0}, {0, 128}, {128, 128}, {64, 32}};
  for (auto const& r : rows) {
    SCOPED_TRACE(testing::Message() << "light " << r.light << " balance " << r.balance);
    kernel = device->createKernel();
    auto p = params(0, 0);
    p.fields[3] = r.light;
    p.fields[4] = r.balance;
    ASSERT_TRUE(runner.doFilter(*held[0], kernel.get(), p, 0));
    const auto q = queued();
    const Entry& out = *q.back();
    ASSERT_EQ(out.kernelName, "process_qf_combineLevels_RGBA8");
    const Bytes rec = recordArg(out);
    float red = 0, blue = 0;
    // Bytes 44 and 48 are fields 11 and 12 of the record, where the reconstruction test expects
    // its two neutral factors.
    std::memcpy(&red, rec.data() + 44, 4);
    std::memcpy(&blue, rec.data() + 48, 4);
    ASSERT_TRUE(held[0]->_colors.has_value());
    const fq::CalcColors& state = *held[0]->_colors;
    if (r.balance == 0) {
      EXPECT_EQ(state.redGain, 1.0f);
      EXPECT_EQ(state.blueGain, 1.0f);
    }
    // Each control mixes the gain with 1 by its share of 128, and the balance mix counts three
    // times as much as the light mix. Light 64, balance 32 and a gain of 2 give a = 1.5, b = 1.25
    // and (3 * 1.25 + 1.5) / 4 = 1.3125. Inside, p and q are the two controls and hide the outer
    // names.
    const auto factor = [&](float g) {
      const float p = static_cast<float>(r.light), q = static_cast<float>(r.balance);
      const float a = (p * g + (128 - p)) / 128, b = (q * g + (128 - q)) / 128;
      return (3 * b + a) / 4;
    };
    EXPECT_FLOAT_EQ(red, factor(state.redGain));
    EXPECT_FLOAT_EQ(blue, factor(state.blueGain));
    // With White Balance the coarser levels ran early: only level 0 is left.
    const bool early = r.balance != 0;
    // Both cases begin with a smoothing entry, so the length decides: level 0 alone takes 6
    // entries, one smoothing, two upscales of two stages each and the merge.
    EXPECT_EQ(q.front()->kernelName == "process_qf_smoothEdges" && q.size() < 8, early);
    ASSERT_TRUE(held[0]->_colors.has_value());
    // The state records the Light it was made for, so that a later render can tell whether it
    // still fits.
    EXPECT_EQ(held[0]->_colors->light, r.light);
    EXPECT_EQ(held[0]->_colors->factor, 2.0f);
  }
}

// An early run that fails fails the frame, even when the final run would
// succeed.
TEST(QuenfoldColorRun, AFailedEarlyRunFailsTheFrame) {
  auto gpu = vtplatform::metal::Device::create();
  auto queue = gpu->newCommandQueue();
  auto device = std::make_shared<psdk::xMetalDevice>(vtplatform::metal::QueueHandle(*queue), psdk::kMemoryMetal);
  const Dims d = rgba8(16, 8);
  std::vector<std::uint8_t> src(static_cast<std::size_t>(d.rowBytes) * d.rows, 100), dst(src.size(), 0xEE);
  for (const int balance : {0, 64}) {
    SCOPED_TRACE(balance);
    // A new context for each pass keeps colour state of the first from reaching the second.
    auto context = std::make_shared<fq::QFFilterRunner::Context>();
    ASSERT_TRUE(context->init(device, d, d));
    root::filter::ImageDataDesc source, destination;
    source.dims = destination.dims = d;
    source.data = src.data();
    destination.data = dst.data();
    source.context = context;
    fq::InputData input;
    input.values[4] = balance;
    // Just one command buffer fails. With balance 64 the early run takes the failure, so a runner
    // that looked only at its final run would report kRendered.
    queue->failNextCommandBuffer("GPU hang");
    fq::QFFilterRunnerVideo runner;
    const auto result = runner.Filter(device, input, std::nullopt, {source}, destination, nullptr);
    // Without White Balance the failing command buffer is the final run.
    EXPECT_EQ(runner.outcome(), fq::QFFilterRunner::Outcome::kFailed);
    EXPECT_FALSE(result.has_value());
  }
}

}  // namespace
