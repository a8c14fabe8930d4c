// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The simulated GPU: storage, libraries, encoders and command-buffer status.
#include "platform/metal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>

namespace mtl = vtplatform::metal;

namespace {

// Anchors standing in for two plug-in bundles.
const int kBundleA = 1;
// Only the addresses of these two objects are passed on, as keys for RegisterLibrary and
// newDefaultLibrary. They must stay separate objects so that the keys differ; the stored numbers
// are not read.
const int kBundleB = 2;

// "fill": writes the byte at binding 1 into every thread's byte of the
// buffer at binding 0.
bool fillBody(const mtl::Dispatch& d, std::string& error) {
  const auto buffer = d.bindings.find(0);
  const auto value = d.bindings.find(1);
  // Both bindings are checked before anything is written, so a bad call leaves the buffer
  // untouched. The value must be exactly one byte, which is how encodeFill binds it.
  if (buffer == d.bindings.end() || !buffer->second.buffer || value == d.bindings.end() ||
      value->second.bytes.size() != 1) {
    error = "fill: bad arguments";
    return false;
  }
  const mtl::Buffer& b = *buffer->second.buffer;
  // Two limits apply: the grid width and the end of the buffer. With width 16, offset 4 and a
  // 16-byte buffer, t stops at 12. Grid height and depth are ignored.
  for (std::uint64_t t = 0; t < d.grid.width && buffer->second.offset + t < b.length(); ++t) {
    // Writing through deviceBytes rather than contents lets the same body fill Private buffers,
    // whose contents() is null.
    b.deviceBytes()[buffer->second.offset + t] = value->second.bytes[0];
  }
  return true;
}

// GoogleTest builds a new fixture object for each test, so counters kept by the queue start
// afresh, while the default device setting and the registered libraries are reached through free
// functions and outlive a test.
class Gpu : public testing::Test {
 protected:
  void SetUp() override {
    // Registration comes first because newDefaultLibrary looks the bundle up by this key. It is
    // repeated for each fixture test, so registering a known key again has to be accepted.
    mtl::RegisterLibrary(&kBundleA, {{"fill", fillBody}});
    device = mtl::CreateSystemDefaultDevice();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use these
    // members without checking them for null.
    ASSERT_NE(device, nullptr);
    queue = device->newCommandQueue();
    ASSERT_NE(queue, nullptr);
    const auto library = device->newDefaultLibrary(&kBundleA, nullptr);
    ASSERT_NE(library, nullptr);
    pipeline = device->newComputePipelineState(library->newFunction("fill"), nullptr);
    ASSERT_NE(pipeline, nullptr);
  }

  // Encodes "fill" of n bytes of b with v.
  static void encodeFill(mtl::ComputeCommandEncoder& e, const std::shared_ptr<mtl::ComputePipelineState>& p,
                         const mtl::Buffer& b, std::uint8_t v, std::uint64_t n) {
    // The pipeline and both bindings have to be in place before the dispatch. Encoding is left
    // open: callers end it themselves, and the "commit while encoding" row relies on that.
    e.setComputePipelineState(p);
    e.setBuffer(&b, 0, 0);
    // The address of a parameter is enough here because setBytes copies the byte; the parameter is
    // gone by the time the command buffer is committed.
    e.setBytes(&v, 1, 1);
    e.dispatchThreads({n, 1, 1}, {1, 1, 1});
  }

  std::shared_ptr<mtl::Device> device;
  std::shared_ptr<mtl::CommandQueue> queue;
  std::shared_ptr<mtl::ComputePipelineState> pipeline;
};

TEST_F(Gpu, BuffersKeepDeviceMemoryApartFromTheCallersMemory) {
  std::uint8_t host[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto copied = device->newBuffer(host, sizeof host, mtl::StorageMode::Shared);
  const auto wrapped = device->newBufferNoCopy(host, sizeof host, mtl::StorageMode::Shared);
  const auto gpuOnly = device->newBuffer(host, sizeof host, mtl::StorageMode::Private);
  ASSERT_TRUE(copied && wrapped && gpuOnly);
  // Changing the source after the buffers exist tells a copy from a wrapper: the copied buffer
  // still reads 1, while the wrapper hands back the caller's own pointer.
  host[0] = 99;
  EXPECT_EQ(static_cast<std::uint8_t*>(copied->contents())[0], 1);
  EXPECT_EQ(wrapped->contents(), host);
  EXPECT_EQ(gpuOnly->contents(), nullptr);
  // Private storage gives no host pointer, so the test checks the initial upload through
  // deviceBytes.
  EXPECT_EQ(gpuOnly->deviceBytes()[7], 8);

  // Creation reports bad arguments by returning null: a zero length, a null source, and a no-copy
  // wrapper that is Private or has no memory to wrap.
  EXPECT_EQ(device->newBuffer(0, mtl::StorageMode::Shared), nullptr);
  EXPECT_EQ(device->newBuffer(nullptr, 8, mtl::StorageMode::Shared), nullptr);
  EXPECT_EQ(device->newBufferNoCopy(host, sizeof host, mtl::StorageMode::Private), nullptr);
  EXPECT_EQ(device->newBufferNoCopy(nullptr, 8, mtl::StorageMode::Shared), nullptr);
}

TEST_F(Gpu, BlitsUploadToAndDownloadFromPrivateStorage) {
  std::uint8_t in[6] = {10, 11, 12, 13, 14, 15};
  std::uint8_t out[6] = {};
  const auto up = device->newBuffer(in, sizeof in, mtl::StorageMode::Shared);
  const auto gpuOnly = device->newBuffer(sizeof in, mtl::StorageMode::Private);
  const auto down = device->newBufferNoCopy(out, sizeof out, mtl::StorageMode::Shared);
  const auto cb = queue->commandBuffer();
  auto* blit = cb->blitCommandEncoder();
  ASSERT_NE(blit, nullptr);
  blit->copyFromBuffer(up.get(), 0, gpuOnly.get(), 0, 6);
  // Takes four bytes from offset 2 (12, 13, 14, 15) and puts them at offset 1, so out[0] and
  // out[5] keep their zeros. It depends on the upload above having run first, so commands must
  // execute in encoding order.
  blit->copyFromBuffer(gpuOnly.get(), 2, down.get(), 1, 4);
  blit->endEncoding();
  EXPECT_EQ(out[1], 0);  // nothing runs before commit
  cb->commit();
  cb->waitUntilCompleted();
  EXPECT_EQ(cb->status(), mtl::CommandBufferStatus::Completed);
  const std::uint8_t expected[6] = {0, 12, 13, 14, 15, 0};
  EXPECT_EQ(std::memcmp(out, expected, 6), 0);
}

TEST_F(Gpu, LibrariesBelongToTheirBundle) {
  // The names are registered out of order on purpose: functionNames is expected to return them
  // sorted.
  mtl::RegisterLibrary(&kBundleB, {{"b_two", fillBody}, {"b_one", fillBody}});
  const auto b = device->newDefaultLibrary(&kBundleB, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->functionNames(), (std::vector<std::string>{"b_one", "b_two"}));
  EXPECT_FALSE(b->hasFunction("fill"));
  EXPECT_EQ(b->newFunction("fill"), nullptr);
  ASSERT_NE(b->newFunction("b_one"), nullptr);
  EXPECT_EQ(b->newFunction("b_one")->name(), "b_one");
  // The two successful lookups of "b_one" are counted separately, although the name is the same;
  // the failed lookup of "fill" adds nothing.
  EXPECT_EQ(b->functionsMade(), 2u);

  // A local object supplies an address that was not registered as a bundle, so the lookup must
  // return null and fill in the error text.
  const int unregistered = 0;
  std::string error;
  EXPECT_EQ(device->newDefaultLibrary(&unregistered, &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(device->newComputePipelineState(nullptr, &error), nullptr);
}

TEST_F(Gpu, DispatchRunsTheFunctionOverItsBindings) {
  const auto b = device->newBuffer(16, mtl::StorageMode::Private);
  const auto cb = queue->commandBuffer();
  auto* e = cb->computeCommandEncoder();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(cb->blitCommandEncoder(), nullptr);  // one encoder at a time
  encodeFill(*e, pipeline, *b, 7, 16);
  std::uint8_t v = 9;
  e->setBytes(&v, 1, 1);
  v = 5;  // inline bytes are copied when bound
  // Pipeline and buffer stay bound between dispatches, so only the value was rebound. This run
  // overwrites the first three bytes with 9 and leaves the other thirteen at 7.
  e->dispatchThreads({3, 1, 1}, {1, 1, 1});
  e->endEncoding();
  cb->commit();
  // The status is read without waitUntilCompleted, so the simulated work must be finished when
  // commit returns.
  ASSERT_EQ(cb->status(), mtl::CommandBufferStatus::Completed) << cb->error();
  const std::uint8_t expected[6] = {9, 9, 9, 7, 7, 7};
  EXPECT_EQ(std::memcmp(b->deviceBytes(), expected, 6), 0);
  // Two dispatches give two recorded commands; setting a pipeline, buffer or bytes records none by
  // itself.
  ASSERT_EQ(cb->commands().size(), 2u);
  EXPECT_EQ(std::get<mtl::ComputeCommand>(cb->commands()[0]).grid.width, 16u);
  EXPECT_EQ(queue->commandBuffersCommitted(), 1u);
}

// Each row encodes one mistake; the command buffer must end in Error with
// nothing run.
TEST_F(Gpu, EncodingMistakesEndTheCommandBufferInError) {
  using Encode = std::function<void(mtl::CommandBuffer&, const mtl::Buffer&)>;
  // A local copy lets the row lambdas capture the pipeline by reference; it outlives the loop that
  // calls them.
  const auto p = pipeline;
  const struct {
    const char* name;
    Encode encode;
  } rows[] = {
      {"dispatch without pipeline",
       [](mtl::CommandBuffer& cb, const mtl::Buffer&) {
         auto* e = cb.computeCommandEncoder();
         e->dispatchThreads({1, 1, 1}, {1, 1, 1});
         e->endEncoding();
       }},
      {"empty threadgroup",
       [&](mtl::CommandBuffer& cb, const mtl::Buffer& b) {
         auto* e = cb.computeCommandEncoder();
         e->setComputePipelineState(p);
         e->setBuffer(&b, 0, 0);
         // A group of width 0 holds no threads, so the grid of 4 could not be divided into groups.
         e->dispatchThreads({4, 1, 1}, {0, 1, 1});
         e->endEncoding();
       }},
      {"threadgroup above the pipeline maximum",
       [&](mtl::CommandBuffer& cb, const mtl::Buffer& b) {
         auto* e = cb.computeCommandEncoder();
         e->setComputePipelineState(p);
         e->setBuffer(&b, 0, 0);
         // The limit applies to the product of the three sizes: 32 x 33 x 1 is 1056 threads in one
         // group.
         e->dispatchThreads({4, 1, 1}, {32, 33, 1});
         e->endEncoding();
       }},
      {"blit outside the buffer",
       [](mtl::CommandBuffer& cb, const mtl::Buffer& b) {
         auto* blit = cb.blitCommandEncoder();
         // Copying all 4 bytes from offset 1 would need source bytes 1 to 4, but the last valid
         // index is 3.
         blit->copyFromBuffer(&b, 1, &b, 0, b.length());
         blit->endEncoding();
       }},
      {"commit while encoding",
       [&](mtl::CommandBuffer& cb, const mtl::Buffer& b) { encodeFill(*cb.computeCommandEncoder(), p, b, 1, 4); }},
      {"use after endEncoding",
       [&](mtl::CommandBuffer& cb, const mtl::Buffer& b) {
         auto* e = cb.computeCommandEncoder();
         e->endEncoding();
         encodeFill(*e, p, b, 1, 4);
       }},
      {"function failure",
       [&](mtl::CommandBuffer& cb, const mtl::Buffer& b) {
         auto* e = cb.computeCommandEncoder();
         e->setComputePipelineState(p);
         e->setBuffer(&b, 0, 0);  // no value at binding 1
         // The encoding itself is well formed here; the failure comes from fillBody, which returns
         // false when the dispatch runs.
         e->dispatchThreads({4, 1, 1}, {1, 1, 1});
         e->endEncoding();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh zeroed memory for each row, wrapped without a copy, so a stray write by the row under
    // test shows up directly.
    std::uint8_t bytes[4] = {};
    const auto b = device->newBufferNoCopy(bytes, sizeof bytes, mtl::StorageMode::Shared);
    const auto cb = queue->commandBuffer();
    row.encode(*cb, *b);
    cb->commit();
    EXPECT_EQ(cb->status(), mtl::CommandBufferStatus::Error);
    EXPECT_FALSE(cb->error().empty());
    // The bytes are unsigned, so a sum of 0 proves that all four are still 0. Had the unfinished
    // fill of 1 run, the sum would be 4.
    EXPECT_EQ(std::accumulate(bytes, bytes + 4, 0), 0);
  }
}

TEST_F(Gpu, AnInjectedErrorFailsTheNextCommandBufferOnly) {
  std::uint8_t bytes[4] = {};
  const auto b = device->newBufferNoCopy(bytes, sizeof bytes, mtl::StorageMode::Shared);
  std::vector<std::size_t> observed;
  // The observer holds a reference to the local vector, which must therefore stay alive for every
  // commit made below.
  queue->setCommitObserver([&](const mtl::CommandBuffer& cb) { observed.push_back(cb.commands().size()); });
  queue->failNextCommandBuffer("device lost");
  // The injected error is set once before the loop and used up by the first commit, so the second,
  // identical pass completes.
  for (const auto expected : {mtl::CommandBufferStatus::Error, mtl::CommandBufferStatus::Completed}) {
    const auto cb = queue->commandBuffer();
    auto* e = cb->computeCommandEncoder();
    encodeFill(*e, pipeline, *b, 3, 4);
    e->endEncoding();
    cb->commit();
    cb->commit();  // a second commit changes nothing
    EXPECT_EQ(cb->status(), expected);
    if (expected == mtl::CommandBufferStatus::Error) {
      EXPECT_EQ(cb->error(), "device lost");
      EXPECT_EQ(bytes[0], 0);
    }
  }
  EXPECT_EQ(bytes[3], 3);
  // Four commit calls yield two observations, one per command buffer, and the failed buffer is
  // observed too, with its one command.
  EXPECT_EQ(observed, (std::vector<std::size_t>{1, 1}));
}

// Runs without the fixture because it replaces the default device itself; it therefore registers
// its own library first.
TEST(System, DefaultDeviceAndCoreCountAreConfigurable) {
  mtl::RegisterLibrary(&kBundleA, {{"fill", fillBody}});
  // The two numbers come back below as maxTotalThreadsPerThreadgroup (256) and
  // threadExecutionWidth (16).
  mtl::SetSystemDefaultDevice(mtl::DeviceTraits{"Test GPU", 256, 16});
  const auto device = mtl::CreateSystemDefaultDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->name(), "Test GPU");
  std::string error;
  const auto library = device->newDefaultLibrary(&kBundleA, &error);
  ASSERT_NE(library, nullptr) << error;
  const auto pipeline = device->newComputePipelineState(library->newFunction("fill"), nullptr);
  EXPECT_EQ(pipeline->maxTotalThreadsPerThreadgroup(), 256u);
  EXPECT_EQ(pipeline->threadExecutionWidth(), 16u);
  EXPECT_EQ(device->pipelineStatesMade(), 1u);
  mtl::SetSystemDefaultDevice(std::nullopt);
  EXPECT_EQ(mtl::CreateSystemDefaultDevice(), nullptr);
  // Puts a default device back; without it, SetUp of a fixture test running later in this process
  // would fail.
  mtl::SetSystemDefaultDevice(mtl::DeviceTraits{});

  EXPECT_EQ(mtl::GPUCoreCount(), 16);
  mtl::SetGPUCoreCount(std::nullopt);
  EXPECT_EQ(mtl::GPUCoreCount(), std::nullopt);
  // Restores the count expected at the start of this block, so that the test also passes when
  // repeated in one process.
  mtl::SetGPUCoreCount(16);
}

}  // namespace
