// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "parallelsdk/kernel.h"
#include "test_product.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace tp = root::testproduct;
namespace psdk = VT_PSDK_NS;
using Dims = psdk::common::Dimensions;

// Describes tightly packed RGBA float pixels: four floats make 16 bytes, so a width of 4 gives
// rows of 64 bytes. totalRows equals rows, which leaves no spare rows for an offset.
Dims rgbaDims(int width, int rows) {
  Dims d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 16;
  d.rowBytes = width * 16;
  d.flip = 1;
  d.totalRows = rows;
  d.pixelType = psdk::common::kPixelRGBA;
  return d;
}

// A device that is not a CPU device, over host memory; counts host copies.
class FakeGPU final : public psdk::xDevice {
 public:
  // This answer is what Context::init looks at when refuseGPU is set; the actual work is passed on
  // to the inner CPU device.
  bool isCPU() const override { return false; }
  bool isValid() const override { return true; }
  std::unique_ptr<psdk::xKernel> createKernel() const override { return _cpu->createKernel(); }
  std::unique_ptr<psdk::xBuffer> useBuffer(void* h, std::size_t n) const override { return _cpu->useBuffer(h, n); }
  std::unique_ptr<psdk::xBuffer> wrapBuffer(void* d, std::size_t n, bool p) const override {
    return _cpu->wrapBuffer(d, n, p);
  }
  std::unique_ptr<psdk::xBuffer> createBuffer(const void* d, std::size_t n, bool p) const override {
    return _cpu->createBuffer(d, n, p);
  }
  std::unique_ptr<psdk::xBuffer> createBuffer(std::size_t n, bool p) const override {
    return _cpu->createBuffer(n, p);
  }
  bool copyBuffer(void* d, void* s, std::size_t n) const override { return _cpu->copyBuffer(d, s, n); }
  bool copyBufferToHost(void* b, std::uint8_t* h, std::size_t n) const override {
    // The attempt is counted before failCopies is looked at, so a copy that is made to fail counts
    // as well.
    ++toHost;
    return !failCopies && _cpu->copyBufferToHost(b, h, n);
  }
  bool copyBufferToDevice(std::uint8_t* h, void* b, std::size_t n) const override {
    ++toDevice;
    return !failCopies && _cpu->copyBufferToDevice(h, b, n);
  }
  // The counters are mutable because the device interface declares its copy methods const.
  mutable int toHost = 0;
  mutable int toDevice = 0;
  bool failCopies = false;

 private:
  std::shared_ptr<psdk::xCPUDevice> _cpu = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
};

class PoolTest : public testing::Test {
 protected:
  // refuseGPU is static, so a test that sets it would otherwise change the tests that run after
  // it.
  void TearDown() override { tp::Context::refuseGPU = false; }
  std::shared_ptr<const psdk::xDevice> cpu = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // The capacity applies to each configuration: with three geometries in use, the pool may still
  // keep two contexts for every one of them.
  root::ContextPool pool{2};
  const Dims a = rgbaDims(4, 2), b = rgbaDims(8, 2), c = rgbaDims(2, 2);
};

TEST_F(PoolTest, ReusesIdleContextsAndKeepsUpToCapacity) {
  auto first = pool.acquire<tp::Context>(13, cpu, {a, b, c}, a);
  ASSERT_EQ(first.size(), 3u);
  auto second = pool.acquire<tp::Context>(13, cpu, {a, b, c}, a);
  ASSERT_EQ(second.size(), 3u);
  // Both earlier sets are still held, so nothing is idle and three more contexts must be made,
  // although the pool already has its two per configuration.
  auto third = pool.acquire<tp::Context>(13, cpu, {a, b, c}, a);
  ASSERT_EQ(third.size(), 3u);
  // A configuration is the device key, the context type, the source geometry and the destination
  // geometry.
  const root::ContextPool::ContextConfig configA{13, typeid(tp::Context), a, a};
  EXPECT_EQ(pool.kept(configA), 2u) << "the third busy context serves its render only";
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(first[i], second[i]);
    EXPECT_NE(third[i], first[i]);
    EXPECT_NE(third[i], second[i]);
  }
  // Raw pointers are kept for the comparison because a shared_ptr would count as a holder and make
  // the context look busy.
  std::vector<const tp::Context*> firstRaw;
  for (const auto& f : first) firstRaw.push_back(f.get());
  first.clear();
  second.clear();
  third.clear();
  const auto again = pool.acquire<tp::Context>(13, cpu, {a, b, c}, a);
  ASSERT_EQ(again.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again[i].get(), firstRaw[i]) << "idle contexts are reused in pool order";
  }
}

TEST_F(PoolTest, IdleContextsAreHandedOutAgainAndOneGeometryTwiceGetsTwo) {
  std::shared_ptr<tp::Context> seen;
  {
    // Both frames have the same configuration. The first context is already in the result when the
    // second is looked for, so it can't be given out twice.
    auto got = pool.acquire<tp::Context>(13, cpu, {a, a}, a);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0], got[1]) << "a context taken in this call counts as held";
    seen = got[0];
  }
  // Only `seen` and the pool hold the first one now; drop ours.
  const auto* raw = seen.get();
  // Once this reference is gone the pool is the only owner, which is what makes the context idle.
  // The address stays valid because the pool keeps the object alive.
  seen.reset();
  const auto reused = pool.acquire<tp::Context>(13, cpu, {a}, a);
  ASSERT_EQ(reused.size(), 1u);
  EXPECT_EQ(reused[0].get(), raw);
}

TEST_F(PoolTest, DeviceChangeEmptiesThePoolAndFailuresGiveNothing) {
  auto held = pool.acquire<tp::Context>(13, cpu, {a}, a);
  ASSERT_EQ(pool.configurations(), 1u);
  auto gpu = std::make_shared<FakeGPU>();
  // Another device with another key drops everything pooled for the former one. The configuration
  // for key 13 is therefore gone, while the context in `held` survives through its own reference.
  EXPECT_EQ(pool.acquire<tp::Context>(77, gpu, {b}, b).size(), 1u);
  EXPECT_EQ(pool.kept({13, typeid(tp::Context), a, a}), 0u);
  EXPECT_EQ(held.size(), 1u) << "a held context lives on";

  tp::Context::refuseGPU = true;
  // Geometry c has not been requested from this pool before, so a context must be built and
  // Context::init gets its chance to refuse. Asking for b again could be served by the idle
  // context from above.
  EXPECT_TRUE(pool.acquire<tp::Context>(77, gpu, {c}, c).empty());
  // The overload without a key bypasses the pool and must report the same refusal as an empty
  // list.
  EXPECT_TRUE(pool.acquire<tp::Context>(gpu, {c}, c).empty());
  EXPECT_TRUE(pool.acquire<tp::Context>(13, nullptr, {a}, a).empty());
  EXPECT_TRUE(pool.acquire<tp::Context>(13, cpu, {}, a).empty());

  const auto fresh = pool.acquire<tp::Context>(cpu, {a, a}, a);
  EXPECT_EQ(fresh.size(), 2u);
  EXPECT_EQ(pool.kept({13, typeid(tp::Context), a, a}), 0u) << "unpooled contexts are not kept";
  pool.clear();
  EXPECT_EQ(pool.configurations(), 0u);
}

TEST_F(PoolTest, ConcurrentRendersNeverShareAContext) {
  // The capacity is far above the number of threads, so it never forces a context to be made for
  // one render only.
  root::ContextPool shared(40);
  std::atomic<int> overlaps{0};
  std::mutex inUseMutex;
  std::set<const void*> inUse;
  std::vector<std::thread> renders;
  for (int t = 0; t < 4; ++t) {
    renders.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto got = shared.acquire<tp::Context>(13, cpu, {a}, a);
        if (got.size() != 1) continue;
        {
          std::lock_guard lock(inUseMutex);
          // insert reports false when the address is already in the set, which means that another
          // thread is holding the same context right now.
          if (!inUse.insert(got[0].get()).second) ++overlaps;
        }
        // The render's own writes; a shared context would race here.
        got[0]->_images.at("temp_0")->buffer()->data()[0] = static_cast<std::uint8_t>(i);
        // The address leaves the set before the context becomes idle: the lock is declared after
        // `got`, so it is released first and `got` is destroyed last. The other way round, a
        // thread could get the context while its address was still listed and count a false
        // overlap.
        std::lock_guard lock(inUseMutex);
        inUse.erase(got[0].get());
      }
    });
  }
  for (auto& r : renders) r.join();
  EXPECT_EQ(overlaps, 0);
  // Each of the four threads holds at most one context at a time, so a fifth is never needed.
  EXPECT_LE(shared.kept({13, typeid(tp::Context), a, a}), 4u);
}

// One render request over host frames of 4 x 2 RGBA float pixels.
class ProcessDataTest : public testing::Test {
 protected:
  void SetUp() override {
    // 4 columns by 2 rows by 4 channels give 32 floats, matching the geometry that rgbaDims(4, 2)
    // describes.
    src.assign(4 * 2 * 4, 0.5f);
    dst.assign(4 * 2 * 4, 0.0f);
    desc.pool = pool;
    desc.device = cpu;
    desc.frames = {{10, src.data()}, {9, other.data()}};
    desc.dstData = dst.data();
    desc.src = desc.dst = rgbaDims(4, 2);
    other.assign(src.size(), 0.25f);
  }
  void TearDown() override { tp::Context::refuseGPU = false; }
  std::shared_ptr<const psdk::xDevice> cpu = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  std::shared_ptr<root::ContextPool> pool = std::make_shared<root::ContextPool>(root::kPoolCapacity);
  std::vector<float> src, other, dst;
  root::ProcessDataDescriptor desc;
};

TEST_F(ProcessDataTest, ContextsPerFrameOnTheDescriptorsDevice) {
  root::ProcessData<tp::Context> data(desc);
  ASSERT_TRUE(data.preProcess(true));
  EXPECT_FALSE(data._fallbackDevice);
  const auto frames = data.getSrcFrames(false);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].data, src.data());
  EXPECT_EQ(frames[1].time, 9);
  // Both frames have the same geometry, yet each needs working images of its own.
  EXPECT_NE(frames[0].context, frames[1].context);
  EXPECT_EQ(static_cast<tp::Context&>(*frames[0].context).device, cpu);
}

TEST_F(ProcessDataTest, RefusesGeometryThatWouldLeaveTheHostBuffers) {
  struct Row {
    const char* name;
    Dims src, dst;
  };
  Dims narrowRows = rgbaDims(4, 2);
  // Four pixels of 16 bytes need 64 bytes, so a row of 32 is too short.
  narrowRows.rowBytes = 32;
  Dims offset = rgbaDims(4, 2);
  // One skipped column plus four columns makes five, or 80 bytes, in a row of 64.
  offset.xOffset = 1;
  Dims flipped = rgbaDims(4, 2);
  // One skipped row plus two rows makes three, but only two are stored.
  flipped.yOffset = 1;
  const std::vector<Row> rows = {
      {"destination wider than the source", rgbaDims(4, 2), rgbaDims(8, 2)},
      {"destination taller than the source", rgbaDims(4, 2), rgbaDims(4, 3)},
      {"rows shorter than the pixels", narrowRows, narrowRows},
      {"column offset past the row", offset, offset},
      {"flipped view past the stored rows", flipped, flipped},
      {"empty source", Dims{}, rgbaDims(4, 2)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    desc.src = row.src;
    desc.dst = row.dst;
    root::ProcessData<tp::Context> data(desc);
    EXPECT_FALSE(data.preProcess(true));
    EXPECT_TRUE(data.getSrcFrames(false).empty());
  }
}

TEST_F(ProcessDataTest, GonePoolFailsThePreparation) {
  // The descriptor doesn't keep the pool alive. Dropping the fixture's pointer is enough to make
  // the pool unavailable to preProcess.
  pool.reset();
  root::ProcessData<tp::Context> data(desc);
  EXPECT_FALSE(data.preProcess(true));
  EXPECT_TRUE(data.getSrcFrames(false).empty());
}

TEST_F(ProcessDataTest, FallbackCopiesFramesAndSharesTheDestinationCopy) {
  auto gpu = std::make_shared<FakeGPU>();
  desc.device = gpu;
  desc.deviceKey = 77;
  // The first frame reads from the destination buffer itself, and the second from separate memory.
  // This sets up the shared copy and the separate copy checked below.
  desc.frames = {{10, dst.data()}, {9, other.data()}};
  struct Row {
    int mode;
    bool refuse;
  };
  // There are two ways into the fallback: mode 3 takes it although the context would accept the
  // device, and mode 2 takes it because the context refuses.
  for (const Row row : {Row{3, false}, Row{2, true}}) {
    SCOPED_TRACE(row.mode);
    desc.mode = row.mode;
    tp::Context::refuseGPU = row.refuse;
    root::ProcessData<tp::Context> data(desc);
    ASSERT_TRUE(data.preProcess(true));
    ASSERT_TRUE(data._fallbackDevice);
    ASSERT_TRUE(data._fallbackDst);
    const auto frames = data.getSrcFrames(false);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].data, data._fallbackDst.get()) << "a source that is the destination shares its copy";
    EXPECT_NE(frames[1].data, other.data());
    EXPECT_EQ(std::memcmp(frames[1].data, other.data(), other.size() * sizeof(float)), 0);
    EXPECT_EQ(static_cast<tp::Context&>(*frames[0].context).device,
              std::shared_ptr<const psdk::xDevice>(data._fallbackDevice));
  }
  // Both runs used the CPU key and the same geometry. The first run's contexts were idle again
  // when its `data` went out of scope, so the second run reused them and the count stays at two.
  EXPECT_EQ(pool->kept({root::kCPUDeviceKey, typeid(tp::Context), desc.src, desc.dst}), 2u);
  // Mode 2 and the refusal are still in force from the last row, so this attempt takes the
  // fallback too and fails when it copies the frames to the host.
  gpu->failCopies = true;
  root::ProcessData<tp::Context> failing(desc);
  EXPECT_FALSE(failing.preProcess(true));
}

}  // namespace
