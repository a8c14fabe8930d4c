// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The video runner: frame selection, the per-render parameters, the working
// contexts from the pool, and the pass-through of every host layout on the
// CPU and on the simulated Metal device.
#include "quenfold/runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "parallelsdk/metal_device.h"
#include "platform/metal.h"
#include "pluginroot/context_pool.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace fq = root::filter::qf;
namespace psdk = VT_PSDK_NS;
using Dims = psdk::common::Dimensions;
using Outcome = fq::QFFilterRunner::Outcome;

// Mode 0 takes frame t alone, 1 a window of three, 2 a window of five, and the other modes tried,
// 3 and -1, take all sources. A window that cannot be filled falls back: mode 1 with two sources
// gives {0}, and mode 2 with three or four gives {0, 1, 1, 2, 2}, which keeps five positions by
// repeating the two nearest neighbours.
TEST(QuenfoldFrames, SelectionTable) {
  struct Row {
    int mode;
    std::size_t n;
    std::vector<std::size_t> picked;
  } rows[] = {
      {0, 1, {0}},
      {0, 5, {0}},
      {1, 1, {0}},
      {1, 2, {0}},
      {1, 3, {0, 1, 2}},
      {1, 5, {0, 1, 2}},
      {2, 1, {0}},
      {2, 2, {0}},
      {2, 3, {0, 1, 1, 2, 2}},
      {2, 4, {0, 1, 1, 2, 2}},
      {2, 5, {0, 1, 2, 3, 4}},
      {2, 7, {0, 1, 2, 3, 4}},
      {3, 7, {0, 1, 2, 3, 4, 5, 6}},
      {-1, 2, {0, 1}},
      {1, 0, {}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", " << r.n << " sources");
    EXPECT_EQ(fq::pickFrames(r.mode, r.n), r.picked);
  }
}

root::filter::ImageDataDesc frameOf(int width, int rows) {
  root::filter::ImageDataDesc d;
  d.dims.width = width;
  d.dims.rows = rows;
  return d;
}

// The ramp column is 128 up to 480 rows and falls linearly to 0 at 1080: 720 rows give (1080 -
// 720) * 128 / 600 = 76.8, cut to 76. A reduced render gets 128 whatever its size. The maxLevel
// column fits 8 - 480 / the smaller side in whole numbers, held between 1 and 7, less the proxy
// level: 240 gives 6, and 270 at quarter resolution gives 7 - 2 = 5.
TEST(QuenfoldScale, ScaleValuesTable) {
  struct Row {
    int width, rows;
    // Their ratio sets the proxy level: 540 of 1080 is 1, 270 of 1080 is 2, and 1000 of 1080 stays
    // 0. Rows with 1 and 1 stand for a full-resolution render.
    int rendered, full;
    int skipFine, ramp, levels, maxLevel, proxy;
  } rows[] = {
      {1920, 1080, 1080, 1080, 1, 0, 8, 7, 0},
      {1280, 720, 720, 720, 0, 76, 8, 7, 0},
      {640, 480, 480, 480, 0, 128, 8, 7, 0},
      {320, 240, 240, 240, 0, 128, 6, 6, 0},
      {1000, 481, 1, 1, 0, 127, 8, 7, 0},
      {1079, 1079, 1, 1, 0, 0, 8, 7, 0},
      {1000, 1000, 0, 5, 0, 17, 8, 7, 0},         // no rendered extent: full resolution
      {960, 540, 540, 1080, 0, 128, 7, 6, 1},     // half resolution
      {480, 270, 270, 1080, 0, 128, 5, 5, 2},     // quarter resolution
      {1920, 1080, 1000, 1080, 0, 128, 8, 7, 0},  // reduced, but less than half
      {1, 1, 1, 1, 0, 128, 1, 1, 0},              // 8 - 480 is below 2
      {2, 400, 1, 1, 0, 128, 1, 1, 0},
      {100, 100, 1, 1, 0, 128, 4, 4, 0},
  };
  fq::QFFilterRunnerVideo runner;
  for (auto const& r : rows) {
    SCOPED_TRACE(testing::Message() << r.width << " x " << r.rows << " rendered " << r.rendered << " of " << r.full);
    fq::InputData input;
    // Each field gets a value of its own, 1001 to 1023, so a field copied to the wrong index shows
    // up below. Fields 17 and 18 enter as 1017 and 1018, yet 128 and the ramp must come out: those
    // two are overwritten, not passed on.
    for (int i = 1; i < 24; ++i) input.values[i] = 1000 + i;
    // Field 0 enters as 1 in every row, so an expected 0 proves that the size overrules the input.
    input.values[0] = 1;
    input.renderedExtent = r.rendered;
    input.fullExtent = r.full;
    const fq::FilterParams p = runner._scaleValues(input, frameOf(r.width, r.rows));
    EXPECT_EQ(p.fields[0], r.skipFine);
    EXPECT_EQ(p.fields[18], r.ramp);
    EXPECT_EQ(p.fields[17], 128);
    EXPECT_EQ(p.levelCount, r.levels);
    EXPECT_EQ(p.maxLevel, r.maxLevel);
    EXPECT_EQ(p.proxyLevel, r.proxy);
    for (int i : {1, 2, 5, 13, 16, 19, 20, 23}) EXPECT_EQ(p.fields[i], 1000 + i) << "field " << i;
  }
}

// Host images of every layout the runner may be handed.
struct Layout {
  const char* name;
  // The type alone does not name a layout: kPixelRGBA stands for 4, 8 and 16 bytes per pixel, so
  // the pixel size must travel with it.
  psdk::common::ImagePixelType type;
  int pixelBytes;
};
// Entry 0, 8-bit RGBA, is what the other tests take through kLayouts[0]; the strides they write
// out by hand need it to stay first.
constexpr Layout kLayouts[] = {
    {"RGBA8", psdk::common::kPixelRGBA, 4},   {"RGBA16", psdk::common::kPixelRGBA, 8},
    {"RGBA32", psdk::common::kPixelRGBA, 16}, {"BGRA8", psdk::common::kPixelBGRA, 4},
    {"BGRA32", psdk::common::kPixelBGRA, 16}, {"BGRAHalf", psdk::common::kPixelBGRAHalf, 8},
    {"ARGB8", psdk::common::kPixelARGB, 4},   {"ARGB15", psdk::common::kPixelARGB15, 8},
    {"ARGB32", psdk::common::kPixelARGB, 16}, {"VUYA8", psdk::common::kPixelVUYA, 4},
    {"VUYA32", psdk::common::kPixelVUYA, 16},
};

Dims hostDims(const Layout& l, int width, int rows, int padding, bool flip) {
  Dims d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = l.pixelBytes;
  d.rowBytes = width * l.pixelBytes + padding;
  d.flip = flip ? 1 : 0;
  d.totalRows = flip ? rows : 0;
  d.pixelType = l.type;
  return d;
}

// The seed shifts every byte by the same amount, so patterns of one size with seeds 1 and 2 differ
// at each position, by 17 modulo 256. The bytes depend on nothing else, which lets a second Window
// hold the same frames as the first.
std::vector<std::uint8_t> pattern(std::size_t bytes, int seed) {
  std::vector<std::uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::uint8_t>((i * 31 + seed * 17 + i / 7) & 0xff);
  return v;
}

// The picture row by row in logical order: the independent reference of
// what a pass-through must deliver.
std::vector<std::uint8_t> logicalRows(const std::vector<std::uint8_t>& bytes, const Dims& d) {
  std::vector<std::uint8_t> out;
  for (int r = 0; r < d.rows; ++r) {
    // A flipped picture keeps its first logical row last: with totalRows 7, row 0 is read from
    // stored row 6 and row 6 from stored row 0.
    const int stored = d.flip ? d.totalRows - 1 - r : r;
    const auto* row = bytes.data() + static_cast<std::size_t>(stored) * d.rowBytes;
    // Padding is left out, so pictures with different strides or row orders can be compared byte
    // by byte.
    out.insert(out.end(), row, row + static_cast<std::size_t>(d.width) * d.pixelBytes);
  }
  return out;
}

// One render of the runner on a device, its frames in host memory or in
// device buffers.
struct Render {
  explicit Render(std::shared_ptr<const psdk::xDevice> d, bool onDevice = false)
      : device(std::move(d)), onDevice(onDevice) {}

  // Stores the frame bytes in host memory or in a device buffer and returns
  // its address.
  void* place(std::vector<std::uint8_t>& bytes) {
    // The runner then reads or writes the vector itself, so it must not be resized or destroyed
    // while its address is in use.
    if (!onDevice) return bytes.data();
    auto buffer = device->createBuffer(bytes.size(), false);
    if (!buffer) return nullptr;
    buffer->fillFrom(bytes.data(), bytes.size());
    // The descriptions carry the raw Metal handle, not the xBuffer. It is taken before the move
    // below, which leaves buffer null, and the owner kept in buffers holds the memory behind it.
    void* handle = static_cast<psdk::xMetalBuffer&>(*buffer).handle();
    buffers.push_back(std::move(buffer));
    return handle;
  }
  std::vector<std::uint8_t> read(void* data, std::vector<std::uint8_t>& host) {
    // A host render wrote into the vector directly. For a device buffer place() only copied the
    // bytes in, so the result has to be fetched back.
    if (!onDevice) return host;
    std::vector<std::uint8_t> out(host.size());
    EXPECT_TRUE(device->copyBufferToHost(data, out.data(), out.size()));
    return out;
  }

  // Sources ask for a context, destinations do not. The context is acquired for the frame's
  // geometry together with the destination's; if the pool returns an empty list, the description
  // keeps a null context.
  root::filter::ImageDataDesc describe(const Dims& d, void* data, bool withContext, const Dims& dst) {
    root::filter::ImageDataDesc desc;
    desc.dims = d;
    desc.data = data;
    desc.deviceBuffers = onDevice;
    if (withContext) {
      desc.source = root::filter::ImageDataDesc::Source{d.width, d.rows, 1, 0};
      auto made = pool.acquire<fq::QFFilterRunner::Context>(7, device, {d}, dst);
      if (!made.empty()) desc.context = made.front();
    }
    return desc;
  }

  std::shared_ptr<const psdk::xDevice> device;
  bool onDevice;
  root::ContextPool pool{4};
  // Owns the device buffers whose handles place() gave out, so a Render must outlive the use of
  // its descriptions. Declared last, the buffers are released before the pool and the device.
  std::vector<std::unique_ptr<psdk::xBuffer>> buffers;
};

std::vector<std::shared_ptr<const psdk::xDevice>> devices() {
  psdk::xCPUDevice::buildKernelMap();
  return {std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline),
          std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne),
          std::make_shared<psdk::xMetalDevice>(psdk::kMemoryMetal)};
}

// Every host layout renders, and every device (inline CPU, CPU workers,
// simulated Metal) writes the same bytes; the destination's bytes outside its
// rows stay as they were.
TEST(QuenfoldRunner, EveryLayoutRendersAlikeOnEveryDevice) {
  const auto all = devices();
  for (const Layout& l : kLayouts) {
    for (const bool flip : {false, true}) {
      for (const int dstPadding : {0, 12}) {
        SCOPED_TRACE(testing::Message() << l.name << (flip ? " flipped" : "") << " destination padding " << dstPadding);
        const Dims s = hostDims(l, 13, 7, 4, flip);
        // The destination is flipped the opposite way and has its own stride, so copying the
        // memory as one block cannot pass: each row has to be placed by itself.
        const Dims d = hostDims(l, 13, 7, dstPadding, !flip);
        const auto srcBytes = pattern(static_cast<std::size_t>(s.rowBytes) * s.rows, 1);
        const auto dstStart = pattern(static_cast<std::size_t>(d.rowBytes) * d.rows, 2);
        std::vector<std::vector<std::uint8_t>> outputs;
        for (const auto& device : all) {
          SCOPED_TRACE(device->isCPU() ? "CPU" : "Metal");
          Render render(device, !device->isCPU());
          // Each device starts from its own copies; otherwise a host render's output left in
          // dstBytes could hide a missing write by the next device.
          auto srcCopy = srcBytes;
          auto dstBytes = dstStart;
          void* src = render.place(srcCopy);
          void* dst = render.place(dstBytes);
          ASSERT_TRUE(src && dst);
          fq::QFFilterRunnerVideo runner;
          const auto destination = render.describe(d, dst, false, d);
          const std::vector sources{render.describe(s, src, true, d)};
          ASSERT_TRUE(sources[0].context) << "no context";
          const auto result = runner.Filter(device, fq::InputData{}, std::nullopt, sources, destination, nullptr);
          EXPECT_EQ(runner.outcome(), Outcome::kRendered);
          ASSERT_TRUE(result.has_value());
          ASSERT_TRUE(result->params.has_value());
          EXPECT_EQ((*result->params)[17], 128);
          EXPECT_FALSE(result->profile.has_value());
          const auto written = render.read(dst, dstBytes);
          // Only dstPadding 12 gives this loop work: an RGBA8 row has 13 * 4 = 52 pixel bytes, so
          // bytes 52 to 63 must still hold the start pattern.
          for (int r = 0; r < d.rows; ++r)
            for (int b = d.width * d.pixelBytes; b < d.rowBytes; ++b) {
              const std::size_t at = static_cast<std::size_t>(r) * d.rowBytes + b;
              ASSERT_EQ(written[at], dstStart[at]) << "padding of row " << r;
            }
          outputs.push_back(logicalRows(written, d));
        }
        // Without this check the devices would also agree if none of them had written anything.
        EXPECT_NE(outputs[0], logicalRows(dstStart, d));
        for (std::size_t k = 1; k < outputs.size(); ++k) EXPECT_EQ(outputs[k], outputs[0]) << "device " << k;
      }
    }
  }
}

TEST(QuenfoldRunner, ContextsComeFromThePoolAndAreReused) {
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const Dims s = hostDims(kLayouts[0], 20, 9, 0, true);
  root::ContextPool pool(4);
  using Context = fq::QFFilterRunner::Context;
  fq::QFFilterRunner::Context* first = nullptr;
  // Held beyond the loan, so that a pyramid or buffer created later cannot reuse the address:
  // equal pointers at the end mean that the very same objects came back.
  std::shared_ptr<psdk::xPyramid> pyramid;
  std::shared_ptr<psdk::xBuffer> thresholds;
  {
    auto a = pool.acquire<Context>(1, device, {s}, s);
    ASSERT_EQ(a.size(), 1u);
    first = a[0].get();
    pyramid = a[0]->_srcPyramid;
    thresholds = a[0]->_thresholdBuffer;
    // Eight YCC levels of at least one pixel, scratch images of rows + 4.
    ASSERT_EQ(pyramid->levelCount(), 8u);
    EXPECT_EQ(pyramid->level(0)->dims().pixelBytes, 8);
    EXPECT_EQ(pyramid->level(0)->dims().pixelType, psdk::common::kPixelYCC);
    EXPECT_EQ(a[0]->_edgePyramid->level(0)->dims().pixelBytes, 4);
    EXPECT_EQ(a[0]->_edgePyramid->level(0)->dims().pixelType, fq::kPixelEdgeMap);
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_GE(pyramid->level(k)->dims().width, 1);
      EXPECT_GE(pyramid->level(k)->dims().rows, 1);
    }
    for (const char* name : {"temp_0", "temp_1", "temp_2"}) {
      ASSERT_TRUE(a[0]->_images.count(name)) << name;
      EXPECT_EQ(a[0]->_images.at(name)->dims().rows, 13);
      EXPECT_EQ(a[0]->_images.at(name)->dims().pixelBytes, 16);
      EXPECT_EQ(a[0]->_images.at(name)->dims().pixelType, fq::kPixelScratch);
    }
    EXPECT_EQ(thresholds->size(), 3680u);
    EXPECT_EQ(a[0]->_lutBuffer->size(), 262144u);
    // While lent, a second render gets another one.
    auto b = pool.acquire<Context>(1, device, {s}, s);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(b[0].get(), first);
  }
  // Both loans ended at the brace above, b's first and then a's. The pool must now hand out the
  // first context again, with its pyramid and thresholds, instead of building a new one.
  auto again = pool.acquire<Context>(1, device, {s}, s);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].get(), first);
  EXPECT_EQ(again[0]->_srcPyramid, pyramid);
  EXPECT_EQ(again[0]->_thresholdBuffer, thresholds);
  // Another size is another configuration.
  auto other =
      pool.acquire<Context>(1, device, {hostDims(kLayouts[0], 21, 9, 0, true)}, hostDims(kLayouts[0], 21, 9, 0, true));
  ASSERT_EQ(other.size(), 1u);
  EXPECT_NE(other[0].get(), first);
  // Geometry that cannot be addressed makes no context.
  Dims bad = s;
  // A row of 20 RGBA8 pixels needs 80 bytes; 3 do not even hold one pixel.
  bad.rowBytes = 3;
  EXPECT_TRUE(pool.acquire<Context>(1, device, {bad}, bad).empty());
}

TEST(QuenfoldRunner, ScratchImagesInTheQueue) {
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  fq::QFFilterRunnerVideo runner;
  auto kernel = device->createKernel();
  EXPECT_FALSE(runner.doCreateTempImages(frameOf(4, 4), nullptr));
  EXPECT_FALSE(runner.doCreateTempImages(frameOf(0, 4), kernel.get()));
  EXPECT_FALSE(runner.doCreateTempImages(frameOf(4, 0), kernel.get()));
  // The refused calls made nothing: the name is still free.
  const auto probe = kernel->makeTempImage(0, hostDims(kLayouts[0], 1, 1, 0, false));
  ASSERT_NE(probe, nullptr);
  // Asking for a name already taken returns the image behind it, as the lookup of image 2 below
  // does. A leftover scratch image would therefore show 16 bytes per pixel here instead of the
  // probe's 4.
  EXPECT_EQ(probe->dims().pixelBytes, 4);
  auto fresh = device->createKernel();
  ASSERT_TRUE(runner.doCreateTempImages(frameOf(5, 3), fresh.get()));
  const auto image = fresh->makeTempImage(2, {});
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->dims().width, 5);
  EXPECT_EQ(image->dims().rows, 7);
  EXPECT_EQ(image->dims().rowBytes, 80);
  EXPECT_EQ(image->dims().pixelType, fq::kPixelScratch);
}

TEST(QuenfoldRunner, OnePixelFramesGetEightLevels) {
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // One dimension or both start at a single pixel, so the halving has to stop at 1 instead of
  // reaching 0.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 300}, std::pair{300, 1}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    fq::QFFilterRunner::Context context;
    const Dims s = hostDims(kLayouts[0], w, h, 0, false);
    ASSERT_TRUE(context.init(device, s, s));
    ASSERT_EQ(context._srcPyramid->levelCount(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_GE(context._srcPyramid->level(k)->dims().width, 1);
      EXPECT_GE(context._srcPyramid->level(k)->dims().rows, 1);
    }
  }
}

// A render of frame 0 with neighbours on the CPU, everything 8-bit RGBA.
struct Window {
  Window() {
    // Seeds 10 to 14 make the five frames differ at every byte, so the output shows which frame
    // was copied.
    for (int k = 0; k < 5; ++k) frames.push_back(pattern(static_cast<std::size_t>(s.rowBytes) * s.rows, 10 + k));
    out.assign(static_cast<std::size_t>(s.rowBytes) * s.rows, 0xEE);
  }
  // Each description gets a context of its own, all on loan at once. The data pointers lead into
  // frames, so the Window has to outlive them. The order is the runner's source order: frame t,
  // then its neighbours.
  std::vector<root::filter::ImageDataDesc> sources(Render& render) {
    std::vector<root::filter::ImageDataDesc> list;
    for (auto& f : frames) list.push_back(render.describe(s, f.data(), true, s));
    return list;
  }
  root::filter::ImageDataDesc destination(Render& render) { return render.describe(s, out.data(), false, s); }

  // This initialiser runs before the constructor body, which needs the size: 16 * 4 = 64 bytes per
  // row in 6 rows, stored in flipped order.
  Dims s = hostDims(kLayouts[0], 16, 6, 0, true);
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> out;
};

TEST(QuenfoldRunner, FailuresPassTheFrameThrough) {
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  fq::ResultData previousResult;
  // The 42 put into field 3 marks this result, so that what a passed-through render returns can be
  // recognised as the previous result and not a new one.
  previousResult.params = std::array<std::int32_t, 24>{};
  (*previousResult.params)[3] = 42;
  const std::optional<fq::ResultData> previous = previousResult;

  // Where only a context or the conversion is unusable, frame 0 can still be copied and the
  // outcome is kPassedThrough. Where the two frames do not match or cannot be addressed, the
  // outcome is kFailed and the destination stays as it was. A flip with 3 stored rows, for
  // example, would put logical row 3 at stored row 3 - 1 - 3 = -1, and a stride of 60 is short of
  // the 64 bytes that 16 pixels need.
  struct Row {
    const char* what;
    std::function<void(std::vector<root::filter::ImageDataDesc>&, root::filter::ImageDataDesc&)> spoil;
    Outcome outcome;
    bool written;  // the destination holds frame 0
  } rows[] = {
      {"no context", [](auto& s, auto&) { s[0].context.reset(); }, Outcome::kPassedThrough, true},
      {"a foreign context", [](auto& s, auto&) { s[0].context = std::make_shared<root::filter::vContext>(); },
       Outcome::kPassedThrough, true},
      {"a neighbour's foreign context",
       [](auto& s, auto&) { s[1].context = std::make_shared<root::filter::vContext>(); }, Outcome::kPassedThrough,
       true},
      {"a context made for another geometry",
       [](auto& s, auto&) {
         // The context has the right type and initialises correctly, but for a stride of 80 bytes
         // where the frame has 64: the type alone is not enough to accept it.
         Dims wider = s[0].dims;
         wider.rowBytes += 16;
         s[0].context = std::make_shared<fq::QFFilterRunner::Context>();
         ASSERT_TRUE(std::static_pointer_cast<fq::QFFilterRunner::Context>(s[0].context)
                         ->init(std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline), wider, wider));
       },
       Outcome::kPassedThrough, true},
      {"a layout without conversion",
       [](auto& s, auto& d) { s[0].dims.pixelType = d.dims.pixelType = psdk::common::kPixelBGR; },
       Outcome::kPassedThrough, true},
      {"a destination of another layout", [](auto&, auto& d) { d.dims.pixelType = psdk::common::kPixelBGRA; },
       Outcome::kFailed, false},
      {"a destination of another size", [](auto&, auto& d) { d.dims.rows -= 1; }, Outcome::kFailed, false},
      {"no destination", [](auto&, auto& d) { d.data = nullptr; }, Outcome::kFailed, false},
      {"a zero-wide frame", [](auto& s, auto& d) { s[0].dims.width = d.dims.width = 0; }, Outcome::kFailed, false},
      {"rows shorter than the width", [](auto& s, auto& d) { s[0].dims.rowBytes = d.dims.rowBytes = 60; },
       Outcome::kFailed, false},
      {"a flip past the stored rows", [](auto& s, auto&) { s[0].dims.totalRows = 3; }, Outcome::kFailed, false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    Render render(device);
    Window w;
    auto sources = w.sources(render);
    auto destination = w.destination(render);
    r.spoil(sources, destination);
    fq::QFFilterRunnerVideo runner;
    fq::InputData input;
    // With frame 0 alone in the window the neighbour's context would play no part, and the row
    // that replaces it would test nothing.
    input.values[23] = 1;  // three frames
    const auto result = runner.Filter(device, input, previous, sources, destination, nullptr);
    EXPECT_EQ(runner.outcome(), r.outcome);
    if (r.outcome == Outcome::kPassedThrough) {
      ASSERT_TRUE(result.has_value());  // the previous result, handed back
      EXPECT_EQ((*result->params)[3], 42);
    } else {
      EXPECT_FALSE(result.has_value());
    }
    const bool holdsFrame0 = w.out == w.frames[0];
    EXPECT_EQ(holdsFrame0, r.written);
    if (!r.written) {
      EXPECT_EQ(w.out, std::vector<std::uint8_t>(w.out.size(), 0xEE)) << "destination touched";
    }
  }
}

TEST(QuenfoldRunner, ACancelledOrFailedRunIsPassedThroughAndReportedFailed) {
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  {
    Render render(device);
    Window w;
    std::atomic<bool> cancel{true};
    fq::QFFilterRunnerVideo runner;
    const auto result =
        runner.Filter(device, fq::InputData{}, std::nullopt, w.sources(render), w.destination(render), &cancel);
    // The outcome is kFailed although frame 0 has been copied, unlike the kFailed rows of the
    // table above, where the destination stays untouched. kFailed alone does not tell what the
    // destination holds.
    EXPECT_EQ(runner.outcome(), Outcome::kFailed);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(w.out, w.frames[0]);
  }
  {
    // The kernel run fails: the GPU's command buffer ends in error.
    auto gpu = vtplatform::metal::Device::create();
    auto queue = gpu->newCommandQueue();
    // The device is built around the test's own queue, so the failure set on that queue below
    // reaches the runner's command buffer.
    auto metal = std::make_shared<psdk::xMetalDevice>(vtplatform::metal::QueueHandle(*queue), psdk::kMemoryMetal);
    Render render(metal);
    Window w;
    queue->failNextCommandBuffer("GPU hang");
    fq::QFFilterRunnerVideo runner;
    const auto result =
        runner.Filter(metal, fq::InputData{}, std::nullopt, w.sources(render), w.destination(render), nullptr);
    EXPECT_EQ(runner.outcome(), Outcome::kFailed);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(w.out, w.frames[0]);  // host memory, copied after the failed run
  }
}

TEST(QuenfoldRunner, NeighboursOfAnotherGeometryLeaveTheWindow) {
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  struct Row {
    const char* what;
    int mode;
    int spoiled;           // the source position given another size, -1 none
    // Counts distinct contexts, not window positions: with t+2 lost, three frames fill the five
    // positions. Losing a direct neighbour leaves frame t alone.
    std::size_t refilled;  // contexts whose conversion was queued
  } rows[] = {
      {"five frames", 2, -1, 5},     {"t+2 differs: three of five", 2, 4, 3},
      {"t+1 differs: one", 2, 2, 1}, {"t-1 differs: one", 1, 1, 1},
      {"three frames", 1, -1, 3},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    Render render(device);
    Window w;
    auto sources = w.sources(render);
    Dims other = w.s;
    other.width = 8;
    other.rowBytes = 32;
    if (r.spoiled >= 0) {
      sources[r.spoiled].dims = other;
      // A context made for the new geometry keeps the neighbour consistent in itself, so the only
      // thing wrong with it is that it differs from frame t.
      sources[r.spoiled].context = render.pool.acquire<fq::QFFilterRunner::Context>(7, device, {other}, w.s).front();
    }
    fq::QFFilterRunnerVideo runner;
    fq::InputData input;
    input.values[23] = r.mode;
    runner.Filter(device, input, std::nullopt, sources, w.destination(render), nullptr);
    EXPECT_EQ(runner.outcome(), Outcome::kRendered);
    if (r.refilled == 1) {
      // Frame t alone: what a render without the temporal filter writes.
      Render alone(device);
      Window single;
      fq::QFFilterRunnerVideo reference;
      // The reference uses a Render of its own, so its contexts come from another pool and do not
      // disturb the count of bound images below.
      reference.Filter(device, fq::InputData{}, std::nullopt, {single.sources(alone).front()},
                       single.destination(alone), nullptr);
      EXPECT_EQ(w.out, single.out);
    }
    // A refilled context has the frame's memory bound to its source image.
    std::size_t bound = 0;
    for (auto const& s : sources) {
      auto context = std::static_pointer_cast<fq::QFFilterRunner::Context>(s.context);
      if (context->_srcImage->buffer()) ++bound;
    }
    EXPECT_EQ(bound, r.refilled);
  }
}

TEST(QuenfoldRunner, ExposureStateSurvivesWhileLightIsUnchanged) {
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Render render(device);
  Window w;
  auto sources = w.sources(render);
  auto curve = std::make_shared<const std::vector<std::int32_t>>(65536, 5);
  fq::ResultData before;
  before.params = std::array<std::int32_t, 24>{};
  (*before.params)[3] = 64;
  before.colors = fq::CalcColors{2.0f, 64, curve};
  // Light 64 matches the earlier state and must carry its curve over; 65 must replace it, even
  // though the same contexts already took part in the first pass.
  for (const auto& [light, kept] : {std::pair{64, true}, std::pair{65, false}}) {
    SCOPED_TRACE(light);
    fq::QFFilterRunnerVideo runner;
    fq::InputData input;
    input.values[3] = light;
    // Field 21 asks for the split view while previewOff denies it; the 0 expected below shows
    // which of the two wins.
    input.values[21] = 1;
    input.previewOff = true;
    const auto result = runner.Filter(device, input, before, sources, w.destination(render), nullptr);
    ASSERT_TRUE(result && result->params);
    EXPECT_EQ((*result->params)[3], light);
    EXPECT_EQ((*result->params)[21], 0);  // the preview is off: no split view
    ASSERT_TRUE(result->colors.has_value());
    EXPECT_EQ(result->colors->light, light);
    // The carried curve is shared, not copied, while Light is unchanged.
    EXPECT_EQ(result->colors->curve == curve, kept);
  }
}

}  // namespace
