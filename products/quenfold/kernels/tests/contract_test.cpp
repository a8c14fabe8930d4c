// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// What every edge, direction and smoothing kernel owes the SDK: the argument
// checks, the cancel flag at row 15, and the same bytes on the CPU (one or
// many workers) and on the Metal device for one level's whole chain.
#include <gmock/gmock.h>

#include "metal_compare.h"
#include "qf_test_support.h"

namespace {

using qt::Arg;
using qt::Map;
using qt::Ycc;
namespace psdk = qt::psdk;
using Images = std::vector<std::shared_ptr<psdk::xImage>>;

// Runs the kernels by name with wrong argument lists, a set cancel flag, windowed inputs and one
// level's whole chain, and checks the assertion text or the output bytes. The first three groups
// use an inline CPU device, while the last hands its work to a helper that repeats it on each
// device. flippedWindow gives the view and device cases their offset, bottom-up windows, and
// packed works out separately which stored pixels such a window covers. In queueLevel the order of
// calls matters, because the kernels hand their results on through shared maps.
TEST(NoiseKernelArguments, TheSdkChecksStopAWrongCall) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const auto ycc = qt::image(*d, qt::dims(4, 4, 8));
  const auto edge = qt::image(*d, qt::dims(4, 4, 4));
  const auto scratch = qt::image(*d, qt::dims(4, 4, 4));
  const auto table = Arg::table(qt::flatTable(1, 1, 1));
  const auto rec = Arg::bytes(qt::ints({0, 1, 1, 0}));
  // The detector takes five arguments (image, edge map, scratch map, table, record), so four stop
  // at the count check.
  EXPECT_SDK_ASSERTION(
      (void)qt::run(*d, "process_qf_edgeDetector", {Arg::in(ycc), Arg::out(edge), Arg::out(scratch), table}, {4, 4}),
      "Invalid Parameter Count");
  // The count is right here, so the call gets as far as the types, where a plain byte record sits
  // in the table's place.
  EXPECT_SDK_ASSERTION(
      (void)qt::run(*d, "process_qf_edgeDetector", {Arg::in(ycc), Arg::out(edge), Arg::out(scratch), rec, rec}, {4, 4}),
      "Invalid Parameter Type");
  // Smoothing takes five arguments too; the second record is one too many, which the SDK reports
  // differently from one too few.
  EXPECT_SDK_ASSERTION((void)qt::run(*d, "process_qf_smoothEdges",
                                     {Arg::in(ycc), Arg::out(ycc), Arg::in(edge), table, rec, rec}, {4, 4}),
                       "Ignored Parameters");
  EXPECT_SDK_ASSERTION((void)qt::run(*d, "process_qf_edgeDetectorSlow", {Arg::in(ycc)}, {4, 4}),
                       "Function is not declared");
}

// Rows 0 to 14 are written, row 15 on is not, when the cancel flag is set.
TEST(NoiseKernelCancel, StopsAtRow15) {
  constexpr int kW = 7, kRows = 40;
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const auto img = qt::randomYcc(std::size_t(kW) * kRows, 3, true);
  const auto maps = qt::randomMaps(img.size(), 4, 8);
  const auto ycc = qt::image(*d, qt::dims(kW, kRows, 8), qt::asBytes(img));
  const auto mapIn = qt::image(*d, qt::dims(kW, kRows, 4), qt::asBytes(maps));
  const auto tableBytes = qt::asBytes(qt::flatTable(100, 100, 100));
  const struct {
    const char* name;
    int outputBytes;
    bool yccInput;
    std::vector<std::uint8_t> record;  // empty: the kernel takes none
    bool twoOutputs;
  } kernels[] = {
      {"process_qf_edgeDetector", 4, true, qt::ints({3, 1, 1, 1}), true},
      {"process_qf_edgeDetectorFast", 4, true, qt::ints({0, 1, 1, 0}), true},
      {"process_qf_suppressWeakEdges", 4, false, qt::ints({0, 0, 0}), false},
      {"process_qf_gradientTempBuffer", 4, true, qt::ints({3, 1}), false},
      {"process_qf_gradientCorrection", 4, false, qt::ints({3, 1}), false},
      {"process_qf_smoothEdges", 8, true, qt::ints({0, 3, 1}), false},
      {"process_blurEdges", 4, false, {}, false},
  };
  for (const auto& k : kernels) {
    SCOPED_TRACE(k.name);
    // 0xEE marks bytes that the kernel has not written; the row check below depends on this
    // filler.
    const auto out = qt::image(*d, qt::dims(kW, kRows, k.outputBytes),
                               std::vector<std::uint8_t>(std::size_t(kW) * kRows * k.outputBytes, 0xEE));
    const auto out2 =
        qt::image(*d, qt::dims(kW, kRows, 4), std::vector<std::uint8_t>(std::size_t(kW) * kRows * 4, 0xEE));
    std::vector<psdk::CPUArgument> args;
    const std::string name = k.name;
    // The kernels differ in the order of images, table and record, so each shape of argument list
    // is built by hand. The blur has no record and takes just its two maps.
    if (name == "process_qf_gradientTempBuffer") {
      args = {qt::inView(*ycc), qt::inView(*mapIn), qt::outView(*out), k.record};
    } else if (name == "process_qf_smoothEdges") {
      args = {qt::inView(*ycc), qt::outView(*out), qt::inView(*mapIn), qt::tableView(tableBytes), k.record};
    } else if (k.twoOutputs) {
      args = {qt::inView(*ycc), qt::outView(*out), qt::outView(*out2), qt::tableView(tableBytes), k.record};
    } else {
      args = {qt::inView(*mapIn), qt::outView(*out)};
      if (!k.record.empty()) args.push_back(k.record);
    }
    qt::callCancelled(k.name, args, {kRows, kW});
    const auto bytes = qt::bytesOf(*out);
    const std::size_t rowBytes = std::size_t(kW) * k.outputBytes;
    int touched = 0;
    for (int r = 0; r < kRows; ++r) {
      // One changed byte is enough to count a row as written. The blur needs this, since it leaves
      // the first and last column alone and writes only columns 1 to 5 of the 7.
      const bool untouched = std::all_of(bytes.begin() + r * rowBytes, bytes.begin() + (r + 1) * rowBytes,
                                         [](std::uint8_t b) { return b == 0xEE; });
      EXPECT_EQ(untouched, r >= 15) << "row " << r;
      touched += untouched ? 0 : 1;
    }
    EXPECT_EQ(touched, 15);
  }
}

// A padded frame seen bottom-up through a window two columns and one row in.
psdk::common::Dimensions flippedWindow(const psdk::common::Dimensions& frame, int columns, int rows) {
  // Starting from the frame's own description keeps its row stride, so the window still steps over
  // whole stored rows, padding included.
  auto v = frame;
  v.width = columns;
  v.rows = rows;
  v.xOffset = 2;
  v.yOffset = 1;
  v.flip = 1;
  return v;
}

// One level's chain as the pipeline queues it: edges, blur, directions,
// correction, smoothing; the finest levels take the fast detector. maps:
// edge, scratch, raw directions, directions, suppressed edges.
void queueLevel(const psdk::xDevice& d, psdk::xKernel& k, const std::shared_ptr<psdk::xImage>& frame,
                const psdk::common::Dimensions& view, int level, const Images& maps,
                const std::shared_ptr<psdk::xImage>& smoothed) {
  const auto w = std::uint32_t(view.width), h = std::uint32_t(view.rows);
  // The names are references into maps, which must hold at least five images; the fifth is used
  // below for the suppressed edges.
  const auto& [edge, scratch, raw, dir] = std::tie(maps[0], maps[1], maps[2], maps[3]);
  const auto table = Arg::table(qt::randomTable(77, 500));
  qt::queue(
      k, level < 2 ? "process_qf_edgeDetectorFast" : "process_qf_edgeDetector",
      {Arg::in(frame, view), Arg::out(edge), Arg::out(scratch), table, Arg::bytes(qt::ints({level, 1, 1, level >= 2}))},
      {h, w});
  // Both branches must end with the blurred result in edge, which the later kernels read. The
  // detector writes the same map to edge and scratch, so one blur can go from scratch to edge, and
  // two can go there and back. The blur skips the border columns, and these then still hold the
  // detector's values in either map.
  if (level < 2) {
    qt::queue(k, "process_blurEdges", {Arg::in(scratch), Arg::out(edge)}, {h, w});
  } else {
    qt::queue(k, "process_blurEdges", {Arg::in(edge), Arg::out(scratch)}, {h, w});
    qt::queue(k, "process_blurEdges", {Arg::in(scratch), Arg::out(edge)}, {h, w});
  }
  // No caller queues the weak-edge suppression; it runs here beside the chain.
  qt::queue(k, "process_qf_suppressWeakEdges", {Arg::in(edge), Arg::out(maps[4]), Arg::bytes(qt::ints({level, 0, 1}))},
            {h, w});
  const auto grad = Arg::bytes(qt::ints({level, level >= 3}));
  // Reads the blurred edge map, so it has to come after the last blur; the correction then needs
  // raw, and the smoothing needs dir.
  qt::queue(k, "process_qf_gradientTempBuffer", {Arg::in(frame, view), Arg::in(edge), Arg::out(raw), grad}, {h, w});
  qt::queue(k, "process_qf_gradientCorrection", {Arg::in(raw), Arg::out(dir), grad}, {h, w});
  qt::queue(
      k, "process_qf_smoothEdges",
      {Arg::in(frame, view), Arg::out(smoothed), Arg::in(dir), table, Arg::bytes(qt::ints({0, level, level > 2}))},
      {h, w});
  (void)d;
}

// The pixels a view addresses, packed.
template <typename Pixel>
std::vector<Pixel> packed(const std::vector<Pixel>& stored, const psdk::common::Dimensions& frame,
                          const psdk::common::Dimensions& view) {
  std::vector<Pixel> out;
  for (int r = 0; r < view.rows; ++r) {
    // In a flipped view the offset counts up from the last stored row: with 21 rows and an offset
    // of 1, view row 0 is stored row 21 - 1 - 0 - 1 = 19, and view row 16 is stored row 3.
    const int row = view.flip == 1 ? frame.rows - 1 - std::max(r + view.yOffset, 0) : r + view.yOffset;
    // The stride is counted in pixels and includes the padding at the end of a row, so it can be
    // larger than the frame's width.
    const int stride = frame.rowBytes / int(sizeof(Pixel));
    for (int x = 0; x < view.width; ++x) out.push_back(stored[std::size_t(row) * stride + view.xOffset + x]);
  }
  return out;
}

TEST(NoiseKernelViews, InputsAreReadThroughTheirViewsOffsetsAndFlip) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const auto frame = qt::dims(30, 21, 8);
  const auto view = flippedWindow(frame, 25, 17);
  const auto stored = qt::randomYcc(std::size_t(30) * 21, 12, true);
  const auto window = packed(stored, frame, view);
  const auto dirs = qt::randomMaps(window.size(), 13, 8);
  const auto table = Arg::table(qt::randomTable(14, 400));
  const std::uint32_t h = 17, w = 25;
  // Runs a kernel twice with the same directions, table and record: once on the whole frame
  // through the view, once on the packed copy of the window without one. Equal outputs mean that
  // the offsets and the flip changed nothing but where pixels are read, also at the window's
  // borders, where a read past the window would find other pixels in the frame than in the copy.
  auto runBoth = [&](const std::string& name, int outBytes, auto args) {
    SCOPED_TRACE(name);
    const auto whole = qt::image(*d, frame, qt::asBytes(stored));
    const auto part = qt::image(*d, qt::dims(25, 17, 8), qt::asBytes(window));
    const auto dm = qt::image(*d, qt::dims(25, 17, 4), qt::asBytes(dirs));
    const auto a = qt::image(*d, qt::dims(25, 17, outBytes)), b = qt::image(*d, qt::dims(25, 17, outBytes));
    const auto s1 = qt::image(*d, qt::dims(25, 17, 4)), s2 = qt::image(*d, qt::dims(25, 17, 4));
    ASSERT_TRUE(qt::run(*d, name, args(Arg::in(whole, view), dm, a, s1), {h, w}));
    ASSERT_TRUE(qt::run(*d, name, args(Arg::in(part), dm, b, s2), {h, w}));
    EXPECT_EQ(qt::bytesOf(*a), qt::bytesOf(*b));
  };
  runBoth("process_qf_edgeDetector", 4, [&](Arg in, auto, auto out, auto scratch) {
    return std::vector<Arg>{in, Arg::out(out), Arg::out(scratch), table, Arg::bytes(qt::ints({3, 1, 1, 1}))};
  });
  runBoth("process_qf_gradientTempBuffer", 4, [&](Arg in, auto dm, auto out, auto) {
    return std::vector<Arg>{in, Arg::in(dm), Arg::out(out), Arg::bytes(qt::ints({3, 1}))};
  });
  runBoth("process_qf_smoothEdges", 8, [&](Arg in, auto dm, auto out, auto) {
    return std::vector<Arg>{in, Arg::out(out), Arg::in(dm), table, Arg::bytes(qt::ints({0, 3, 1}))};
  });
}

TEST(NoiseKernelDevices, OneLevelIsTheSameOnEveryDeviceAndWorkerCount) {
  // Level 0 takes the fast detector and a single blur; level 3 takes the full detector, two blurs
  // and the record values that queueLevel sets only from level 2 or 3 on.
  for (const int level : {0, 3}) {
    SCOPED_TRACE(level);
    metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
      const auto frame = qt::dims(45, 37, 8, 16);
      // A row is 45 pixels of 8 bytes plus 16 bytes of padding, so 47 pixels' worth of data fill
      // it. The fixed seed gives each device the same input.
      const auto in = qt::image(d, frame, qt::asBytes(qt::randomYcc(std::size_t(47) * 37, 9, true)));
      const auto view = flippedWindow(frame, 41, 33);
      Images maps;
      for (int i = 0; i < 5; ++i) maps.push_back(qt::image(d, qt::dims(41, 33, 4, 4)));
      const auto smoothed = qt::image(d, qt::dims(41, 33, 8, 8));
      queueLevel(d, k, in, view, level, maps, smoothed);
      // The maps in between are returned along with the smoothed image, so a difference in an
      // early stage shows even where the smoothing would hide it.
      Images all = maps;
      all.push_back(smoothed);
      return all;
    });
  }
}

}  // namespace
