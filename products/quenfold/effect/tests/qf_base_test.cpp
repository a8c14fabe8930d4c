// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The plug-in object's process: its failure table, the result store and the
// usage values of the render statistics.
#include "quenfold/qf_base.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "parallelsdk/metal_device.h"
#include "platform/metal.h"
#include "pluginroot/context_pool.h"
#include "pluginroot/render_statistics.h"
#include "starved_device.h"
#include "testsupport/log_lines.h"
#include "testsupport/temp_dir.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace qf = root::qf;
namespace fq = root::filter::qf;
namespace psdk = VT_PSDK_NS;
using Dims = psdk::common::Dimensions;

// Describes tightly packed rows: 12 x 5 gives 48 bytes per row and 240 bytes in all. totalRows
// equals rows, so the flipped image just fits its storage.
Dims rgba8(int width, int rows) {
  Dims d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 4;
  d.rowBytes = width * 4;
  d.flip = 1;
  d.totalRows = rows;
  d.pixelType = psdk::common::kPixelRGBA;
  return d;
}

// Gives each test a started process, a default value record, three source frames and a
// recognisable entry in the result store. The start-up state and the result store are shared by
// all effect objects, which is why other instances can render and shut down here.
class QuenfoldProcess : public testing::Test {
 protected:
  void SetUp() override {
    // Set before startup so that what the process writes, such as the log searched by one of the
    // tests, goes to the temporary folder.
    setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1);
    effect.startup({"OFX", "test"});
    record = effect.createParams();
    ASSERT_NE(record, nullptr);
    for (int k = 0; k < 3; ++k) {
      frames.emplace_back(static_cast<std::size_t>(dims.rowBytes) * dims.rows);
      // The pattern wraps at 8 bits, and k shifts each frame by one, so the three frames differ in
      // every byte.
      for (std::size_t i = 0; i < frames.back().size(); ++i) frames.back()[i] = static_cast<std::uint8_t>(i * 7 + k);
    }
    // A fill value that lets a refused call be recognised by a destination that still holds it
    // everywhere.
    out.assign(frames[0].size(), 0xEE);
    // Slot 2 holds 0 in a default record, so 99 there shows that no render has replaced the stored
    // result.
    fq::ResultData marker;
    marker.params = std::array<std::int32_t, 24>{};
    (*marker.params)[2] = 99;
    qf::qfBase::results().Set(marker);
  }
  // Undoes the process-wide start-up, so a later test that expects an unstarted process does not
  // inherit it.
  void TearDown() override {
    qf::qfBase().shutdown({});
    unsetenv("VT_FOLDERS_ROOT");
  }

  // The frame to render comes first, followed by its neighbours 9 and 11. The descriptor borrows
  // the pixel buffers of the fixture, so those must outlive the call; pool and device are shared
  // owners.
  root::ProcessDataDescriptor request() {
    root::ProcessDataDescriptor d;
    d.pool = pool;
    d.device = cpu;
    d.frames = {{10, frames[0].data()}, {9, frames[1].data()}, {11, frames[2].data()}};
    d.dstData = out.data();
    d.src = d.dst = dims;
    d.frameStep = 1;
    return d;
  }
  bool resultIsMarker() {
    const auto held = qf::qfBase::results().Get();
    return held && held->params && (*held->params)[2] == 99;
  }

  // Shares its name with the namespace alias. root::InternalData below still resolves, because
  // lookup of a name before :: ignores objects.
  testsupport::TempDir root;
  qf::qfBase effect;
  std::unique_ptr<root::InternalData> record;
  Dims dims = rgba8(12, 5);
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> out;
  std::shared_ptr<root::ContextPool> pool = std::make_shared<root::ContextPool>(40);
  std::shared_ptr<const psdk::xDevice> cpu = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
};

// Spoils one part of a good request per row and checks both the return value and the destination.
// Refused requests return false and write nothing: 40 row bytes are fewer than 12 * 4 = 48, and 4
// total rows cannot hold 5. A missing neighbour is not a refusal; it also drops the frames after
// it, so the output equals that of frame t alone.
TEST_F(QuenfoldProcess, FailureTable) {
  // What a good render of the three frames, and of frame t alone, writes.
  const auto reference = [&](std::size_t frameCount) {
    out.assign(frames[0].size(), 0xEE);
    auto d = request();
    // Cutting the list from the end keeps frame t, which stands first.
    d.frames.resize(frameCount);
    EXPECT_TRUE(effect.process(d, {5, 5}, record->values));
    return out;
  };
  const std::vector<std::uint8_t> three = reference(3);
  const std::vector<std::uint8_t> one = reference(1);
  // If rendering left the frame unchanged, a rendered output could not be told from a
  // passed-through one in the table below.
  ASSERT_NE(three, frames[0]);
  ASSERT_NE(one, frames[0]);
  // What the destination must hold afterwards: the untouched fill, the render from three frames,
  // the render from frame t alone, or a plain copy of frame t.
  enum class Out { kUntouched, kThree, kOne, kFrame };
  struct Row {
    const char* what;
    std::function<void(root::ProcessDataDescriptor&, void*&)> spoil;
    bool result;
    Out written;
  } rows[] = {
      {"a good frame", [](auto&, auto&) {}, true, Out::kThree},
      // Host copies on a CPU device of its own, the output copied back.
      {"the CPU fallback", [](auto& d, auto&) { d.mode = root::kModeOpenCL; }, true, Out::kThree},
      {"no value record", [](auto&, void*& v) { v = nullptr; }, false, Out::kUntouched},
      {"no pool", [](auto& d, auto&) { d.pool.reset(); }, false, Out::kUntouched},
      {"no device", [](auto& d, auto&) { d.device.reset(); }, false, Out::kUntouched},
      {"no frames", [](auto& d, auto&) { d.frames.clear(); }, false, Out::kUntouched},
      {"frame t without data", [](auto& d, auto&) { d.frames[0].second = nullptr; }, false, Out::kUntouched},
      {"a neighbour without data ends the list", [](auto& d, auto&) { d.frames[1].second = nullptr; }, true, Out::kOne},
      {"no destination", [](auto& d, auto&) { d.dstData = nullptr; }, false, Out::kUntouched},
      {"zero width", [](auto& d, auto&) { d.src.width = d.dst.width = 0; }, false, Out::kUntouched},
      {"zero rows", [](auto& d, auto&) { d.src.rows = d.dst.rows = 0; }, false, Out::kUntouched},
      {"row bytes below the width", [](auto& d, auto&) { d.src.rowBytes = 40; }, false, Out::kUntouched},
      {"flipped past the stored rows", [](auto& d, auto&) { d.dst.totalRows = 4; }, false, Out::kUntouched},
      {"destination of another size", [](auto& d, auto&) { d.dst.rows = 4; }, false, Out::kUntouched},
      // No conversion for the layout: the runner passes the frame through.
      {"a layout the runner cannot convert",
       [](auto& d, auto&) { d.src.pixelType = d.dst.pixelType = psdk::common::kPixelBGR; }, true, Out::kFrame},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    out.assign(frames[0].size(), 0xEE);
    auto d = request();
    // A local copy of the pointer lets a row null it without losing the record for the rows that
    // follow.
    void* values = record->values;
    r.spoil(d, values);
    EXPECT_EQ(effect.process(d, {5, 5}, values), r.result);
    switch (r.written) {
      case Out::kUntouched:
        EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xEE)) << "destination touched";
        break;
      case Out::kThree:
        EXPECT_EQ(out, three);
        break;
      case Out::kOne:
        EXPECT_EQ(out, one);
        break;
      case Out::kFrame:
        EXPECT_EQ(out, frames[0]);
        break;
    }
  }
}

// Running out of memory for the working images is reported to the host and logged once, and the
// destination stays as it was.
TEST_F(QuenfoldProcess, AFrameWhoseWorkingImagesCannotBeHadSaysSoInWords) {
  const std::string said = "Quenfold cannot render this 12 x 5 frame: there is not enough memory for its working images.";
  auto starved = request();
  starved.device = std::make_shared<testsupport::StarvedDevice>(1024);
  starved.deviceKey = 77;
  EXPECT_FALSE(effect.process(starved, {5, 5}, record->values));
  EXPECT_EQ(effect.takeHostMessage(), said);
  // Taking the message also clears it, so the host cannot show the same one again for a later
  // frame.
  EXPECT_EQ(effect.takeHostMessage(), std::nullopt) << "taken once";
  EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xEE)) << "destination touched";
  EXPECT_EQ(testsupport::logLinesWith(root.path(), said), 1);

  // A frame that renders says nothing, nor does one refused for another
  // reason on the same device.
  const struct {
    const char* what;
    std::function<void(root::ProcessDataDescriptor&)> change;
    bool result;
  } quiet[] = {
      {"a good frame", [&](auto& d) { d = request(); }, true},
      {"no pool", [](auto& d) { d.pool.reset(); }, false},
      {"no device", [](auto& d) { d.device.reset(); }, false},
      {"destination of another size", [](auto& d) { d.dst.rows = 4; }, false},
      {"row bytes below the width", [](auto& d) { d.src.rowBytes = 40; }, false},
  };
  for (const auto& q : quiet) {
    SCOPED_TRACE(q.what);
    // Each row starts from the starved request, so a refusal for another reason has to stay silent
    // on that very device. The first row replaces the request with a good one.
    auto d = starved;
    q.change(d);
    EXPECT_EQ(effect.process(d, {5, 5}, record->values), q.result);
    EXPECT_EQ(effect.takeHostMessage(), std::nullopt);
  }
  // Still one line after all the quiet calls, so none of them logged the sentence again.
  EXPECT_EQ(testsupport::logLinesWith(root.path(), said), 1);
}

// Follows the result store through a pass-through, a failed device run and two good renders. The
// first two must leave the marker in place.
TEST_F(QuenfoldProcess, OnlyRenderedFramesLeaveTheirResult) {
  // A pass-through hands the previous result back.
  auto d = request();
  d.src.pixelType = d.dst.pixelType = psdk::common::kPixelBGR;
  ASSERT_TRUE(effect.process(d, {5, 5}, record->values));
  EXPECT_TRUE(resultIsMarker());

  // A failed kernel run is passed through, reported and not kept.
  auto gpu = vtplatform::metal::Device::create();
  auto queue = gpu->newCommandQueue();
  d = request();
  d.device = std::make_shared<psdk::xMetalDevice>(vtplatform::metal::QueueHandle(*queue), psdk::kMemoryMetal);
  d.deviceKey = 77;
  d.mode = root::kModeMetal;
  // Makes the device run itself fail, after the request has been accepted.
  queue->failNextCommandBuffer("GPU hang");
  EXPECT_FALSE(effect.process(d, {5, 5}, record->values));
  EXPECT_TRUE(resultIsMarker());
  // Unlike a refused request, a failed run does write to the destination: it receives the source
  // frame, although the call returns false.
  EXPECT_EQ(out, frames[0]);
  pool->clear();  // the GPU contexts go before their device
  // d was declared before gpu and queue and would be destroyed after them. Emptying it here
  // releases its share of the device while the queue still exists.
  d = {};

  // A rendered frame is kept for the next one.
  EXPECT_TRUE(effect.process(request(), {5, 5}, record->values));
  const auto held = qf::qfBase::results().Get();
  ASSERT_TRUE(held && held->params);
  // Slot 2 is 0 instead of the marker's 99, and slot 13 holds the mapped default of the luma
  // filter, so the entry comes from this render.
  EXPECT_EQ((*held->params)[2], 0);
  EXPECT_EQ((*held->params)[13], 114);

  // The next frame of that size takes the same three contexts from the pool.
  EXPECT_TRUE(effect.process(request(), {5, 5}, record->values));
  const root::ContextPool::ContextConfig config{root::kCPUDeviceKey, typeid(fq::QFFilterRunner::Context), dims, dims};
  // The clear above also removed contexts of the earlier layouts and devices, so just the
  // configuration of these two renders is counted. Had the second render built its own contexts,
  // more than three would be kept.
  EXPECT_EQ(pool->configurations(), 1u);
  EXPECT_EQ(pool->kept(config), 3u);
}

// The same record is rendered once without and once with consent. The mapped settings are chosen
// to be recognisable in the list: Luma 60 gives 20, Light 99 gives 126, mode 2 stays 2 and Offset
// 50 gives 64.
TEST_F(QuenfoldProcess, UsageValuesOnlyWithConsent) {
  root::Logger::end({});  // a fresh statistics period
  auto* v = static_cast<qf::ValueRecord*>(record->values);
  qf::mapValue(qf::kLuma, v, 60);
  qf::mapValue(qf::kMode, v, 2);
  qf::mapValue(qf::kOffset, v, 50);
  qf::mapValue(qf::kLight, v, 99);
  for (const bool consent : {false, true}) {
    SCOPED_TRACE(consent);
    qf::qfBase renderEffect;
    // Without consent the use is still recorded, but with an empty value list. With it, previewOff
    // supplies the leading 1.
    renderEffect.enableDC = consent;
    renderEffect.previewOff = consent;
    ASSERT_TRUE(renderEffect.process(request(), {5, 5}, record->values));
  }
  std::vector<std::vector<int>> lists;
  {
    // The statistics are shared between threads, so they are copied under their lock and compared
    // after it is released.
    std::lock_guard lock(root::Logger::_logMutex);
    for (auto const& [values, uses] : root::Logger::_params) lists.push_back(values);
  }
  // offp, lmlv, chlv, lmfi, chfi, tmpr, hilv, milv, shlv, hflv, mflv, lflv, shrp, exps, whbl, splt, spof
  const std::vector<int> withConsent = {1, 20, 0, 114, 114, 32, 0, 0, 0, 0, 0, 0, 51, 126, 0, 2, 64};
  EXPECT_EQ(lists, (std::vector<std::vector<int>>{{}, withConsent}));
}

TEST_F(QuenfoldProcess, RenderThreadsShareThePoolAndTheResultStore) {
  // Host render threads enter at once, each with its own frames, on one
  // instance's pool and a CPU device with worker threads.
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne);
  constexpr int kThreads = 4;
  // Each frame rendered alone on the calling thread, without worker threads.
  std::vector<std::vector<std::uint8_t>> expected;
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<std::uint8_t> single(frames[0].size());
    auto d = request();
    // A frame number of 0 is used here while the threads count from 0 to 7, so the comparison also
    // shows that the number does not affect the pixels.
    d.frames = {{0, frames[k].data()}};
    d.dstData = single.data();
    ASSERT_TRUE(effect.process(d, {5, 5}, record->values));
    expected.push_back(std::move(single));
  }
  // Each thread writes its own element of outs and failures, so neither needs a lock; both are
  // read after the threads have been joined.
  std::vector<std::vector<std::uint8_t>> outs(kThreads, std::vector<std::uint8_t>(frames[0].size()));
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. Everything else is
    // captured by reference and stays alive until the joins.
    threads.emplace_back([&, t] {
      qf::qfBase renderEffect;
      for (int k = 0; k < 8; ++k) {
        auto d = request();
        d.device = device;
        // Threads 0 and 3 render the same frame and the others different ones, so a context shared
        // by mistake would show up in the pixels.
        d.frames = {{k, frames[static_cast<std::size_t>(t % 3)].data()}};
        d.dstData = outs[static_cast<std::size_t>(t)].data();
        if (!renderEffect.process(d, {5, 5}, record->values)) ++failures[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
    EXPECT_EQ(outs[static_cast<std::size_t>(t)], expected[static_cast<std::size_t>(t % 3)]) << "thread " << t;
  }
  // Any thread may have stored last. All used the same record, so slot 13 is the same whichever it
  // was.
  const auto held = qf::qfBase::results().Get();
  ASSERT_TRUE(held && held->params);
  EXPECT_EQ((*held->params)[13], 114);
}

// Each key packs four characters with the first in the top byte, so "offp" is 0x6F666670. The
// closing 0 turns the unpacked characters into a string that can be compared.
TEST(QuenfoldUsageKeys, CodesInTableOrder) {
  const char* texts[] = {"offp", "lmlv", "chlv", "lmfi", "chfi", "tmpr", "hilv", "milv", "shlv",
                         "hflv", "mflv", "lflv", "shrp", "exps", "whbl", "splt", "spof"};
  const auto& keys = qf::usageKeys();
  ASSERT_EQ(keys.size(), 17u);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint32_t c = keys[i];
    const char text[5] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
    EXPECT_STREQ(text, texts[i]) << i;
  }
}

// Sends one unchanged descriptor before start-up, after it and after shutdown, so the differing
// answers come from the process state alone.
TEST(QuenfoldGlobal, NoRenderWithoutTheGlobalManager) {
  testsupport::TempDir root;
  setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1);
  qf::qfBase effect;
  auto record = effect.createParams();
  // 4 x 3 pixels of 4 bytes make 48 bytes.
  std::vector<std::uint8_t> frame(48), out(48);
  root::ProcessDataDescriptor d;
  auto pool = std::make_shared<root::ContextPool>(4);
  d.pool = pool;
  d.device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  d.frames = {{0, frame.data()}};
  d.dstData = out.data();
  d.src = d.dst = rgba8(4, 3);
  EXPECT_FALSE(effect.process(d, {3, 3}, record->values));  // before any start-up
  effect.startup({});
  EXPECT_TRUE(effect.process(d, {3, 3}, record->values));
  effect.shutdown({});
  EXPECT_FALSE(effect.process(d, {3, 3}, record->values));  // after the shutdown
  unsetenv("VT_FOLDERS_ROOT");
}

}  // namespace
