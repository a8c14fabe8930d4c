// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Metal device and its buffers: storage kinds, uploads and downloads,
// host-made queues and buffers, validity and core count.
#include <cstring>
#include <numeric>

#include "metal_impl.h"
#include "test_kernels.h"

using namespace psdk;
using common::Dimensions;

namespace {

// The static_cast is unchecked, so b must really be an xMetalBuffer. The callers below pass
// buffers made by a kMemoryMetal device.
void* handleOf(const xBuffer& b) { return static_cast<const xMetalBuffer&>(b).handle(); }

// Values count up from first and would wrap from 255 to 0. iota(16, 10) gives 10 to 25, so a
// byte's value tells its index.
std::vector<std::uint8_t> iota(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(MetalDevice, IdentityValidityAndCoreCount) {
  const auto device = std::make_shared<xMetalDevice>(kMemoryMetal);
  EXPECT_TRUE(device->isValid());
  EXPECT_FALSE(device->isCPU());
  EXPECT_TRUE(device->isParallel());
  EXPECT_EQ(device->impl()->name(), mtl::DeviceTraits{}.name);

  // No system device, or no queue handle: a platform object but no device.
  mtl::SetSystemDefaultDevice(std::nullopt);
  EXPECT_FALSE(xMetalDevice(kMemoryMetal).isValid());
  // The default device is process-wide state. It is put back before the null-handle checks, so
  // that they fail for the missing handle and later tests still find a GPU.
  mtl::SetSystemDefaultDevice(mtl::DeviceTraits{});
  EXPECT_FALSE(xMetalDevice(nullptr, kMemoryMetal).isValid());
  EXPECT_FALSE(xMetalDevice(nullptr, nullptr, kMemoryMetal).isValid());
  auto gpu = mtl::Device::create();
  // A real GPU is passed here, so the missing queue handle alone makes the device invalid.
  EXPECT_FALSE(xMetalDevice(mtl::DeviceHandle(*gpu), nullptr, kMemoryMetal).isValid());

  // An absent, zero or negative report counts as 0 cores; positive values such as 1 and 38 pass
  // through unchanged.
  const struct {
    std::optional<std::int64_t> reported;
    std::int32_t expected;
  } rows[] = {{std::nullopt, 0}, {0, 0}, {-2, 0}, {1, 1}, {38, 38}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    mtl::SetGPUCoreCount(row.reported);
    EXPECT_EQ(getAppleSiliconGPUCoreCount(), row.expected);
    EXPECT_EQ(xMetalDevice(kMemoryMetal).coreCount(), row.expected);
  }
  // The reported count outlives the test, so the 38 of the last row is replaced before other tests
  // run.
  mtl::SetGPUCoreCount(16);
}

// The inner scope ends both devices before the last checks, which then show whether destroying
// them touched the host's queue.
TEST(MetalDevice, ADeviceOverAHostQueueBorrowsItsDeviceAndQueue) {
  auto gpu = mtl::Device::create(mtl::DeviceTraits{"host gpu", 512, 32});
  auto queue = gpu->newCommandQueue();
  {
    const auto device = std::make_shared<xMetalDevice>(mtl::QueueHandle(*queue), kMemoryMetal);
    ASSERT_TRUE(device->isValid());
    // Only a queue handle was given, so the device must have reached its GPU through the queue.
    EXPECT_EQ(device->impl()->get(), gpu.get());
    EXPECT_EQ(device->impl()->deviceQueue(), queue.get());
    EXPECT_EQ(device->impl()->name(), "host gpu");
    const auto other = std::make_shared<xMetalDevice>(mtl::DeviceHandle(*gpu), mtl::QueueHandle(*queue), kMemoryHost);
    EXPECT_EQ(other->impl()->deviceQueue(), queue.get());
  }
  // Neither was released: the host's queue still works.
  EXPECT_EQ(queue.use_count(), 1);
  // The status is read straight after commit() with no wait, so this relies on the work being
  // finished when commit() returns.
  const auto cb = queue->commandBuffer();
  cb->commit();
  EXPECT_EQ(cb->status(), mtl::CommandBufferStatus::Completed);
}

// Host memory and GPU memory under memory source 0.
TEST(MetalDevice, MetalMemoryKeepsCopiesApart) {
  const auto device = std::make_shared<xMetalDevice>(kMemoryMetal);
  std::vector<std::uint8_t> host = iota(32, 1);
  const auto made = device->createBuffer(host.data(), host.size(), false);
  ASSERT_NE(made, nullptr);
  host[0] = 99;
  EXPECT_EQ(made->data()[0], 1);  // a copy, not the caller's memory
  EXPECT_NE(made->data(), host.data());
  const auto down = made->toHost();
  ASSERT_EQ(down->size(), 32u);
  down->data()[1] = 77;
  EXPECT_EQ(made->data()[1], 2);  // toHost copied
  EXPECT_EQ(made->copy()->data()[2], 3);
  const auto view = made->wrap();
  EXPECT_EQ(view->data(), made->data());

  // The wrapped buffer points into the vector, so host must stay alive and must not reallocate
  // while the buffer is in use. Asking for GPU-only storage over the same memory is refused,
  // because such storage has no host contents.
  const auto wrapped = device->wrapBuffer(host.data(), host.size(), false);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->data(), host.data());
  EXPECT_EQ(device->wrapBuffer(host.data(), host.size(), true), nullptr);
  // Null memory with a nonzero size and a size of zero both give a null result, not an empty
  // buffer.
  EXPECT_EQ(device->wrapBuffer(nullptr, 8, false), nullptr);
  EXPECT_EQ(device->createBuffer(nullptr, 8, false), nullptr);
  EXPECT_EQ(device->createBuffer(0, false), nullptr);
}

TEST(MetalDevice, PrivateStorageHasNoHostContents) {
  const auto device = std::make_shared<xMetalDevice>(kMemoryMetal);
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The CPU cannot write GPU-only storage, so creating it from host bytes is refused instead of
  // returning a buffer without them.
  EXPECT_EQ(device->createBuffer(bytes, sizeof bytes, true), nullptr);

  // Held by shared_ptr because param() below takes a weak_ptr, which a unique_ptr cannot supply.
  const std::shared_ptr<xBuffer> gpuOnly(device->createBuffer(8, true));
  ASSERT_NE(gpuOnly, nullptr);
  EXPECT_EQ(gpuOnly->data(), nullptr);
  EXPECT_EQ(gpuOnly->size(), 8u);
  // Both calls return an object of size 0, not null, so a caller has to look at the size to learn
  // that no bytes came across.
  EXPECT_EQ(gpuOnly->toHost()->size(), 0u);
  EXPECT_EQ(gpuOnly->copy()->size(), 0u);
  // With data() null there is nowhere for the CPU to write. No result is checked: the two calls
  // just have to return.
  gpuOnly->zero();
  gpuOnly->fillFrom(bytes, sizeof bytes);
  std::uint8_t out[8] = {};
  EXPECT_FALSE(device->copyBufferToHost(handleOf(*gpuOnly), out, 8));

  // The GPU itself reaches it: a kernel writes it, a blit brings it out.
  auto kernel = device->createKernel();
  // The shared buffer is the staging area in both directions: it carries 1 to 8 in, and later
  // receives the result over its own contents.
  const auto shared = device->createBuffer(bytes, sizeof bytes, false);
  ASSERT_TRUE(device->copyBuffer(handleOf(*gpuOnly), handleOf(*shared), 8));
  // Three rows mark bytes 0 to 2 with 1. The uploaded 2 and 3 turning into 1 show that the kernel
  // ran, and 4 to 8 surviving show that the first blit arrived.
  kernel->add("test_mark").param(std::weak_ptr<xBuffer>(gpuOnly), false).workSize = {3, 1};
  ASSERT_TRUE(kernel->run());
  ASSERT_TRUE(device->copyBuffer(handleOf(*shared), handleOf(*gpuOnly), 8));
  const std::uint8_t expected[8] = {1, 1, 1, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(shared->data(), expected, 8), 0);
}

TEST(MetalDevice, HostMemoryIsSharedWithTheGPU) {
  const auto device = std::make_shared<xMetalDevice>(kMemoryHost);
  const auto dims = uint32Image(4, 3);
  auto in = std::shared_ptr<xImage>(device->createImage(dims));
  auto out = std::shared_ptr<xImage>(device->createImage<true>(dims));
  ASSERT_TRUE(in && out);
  // Under kMemoryHost toHost() shares the image's bytes, where the Metal memory source copied
  // them. That is why the writes through px below need no upload before the kernel runs.
  const auto view = in->toHost();
  EXPECT_EQ(view->buffer()->data(), in->buffer()->data());
  auto* px = reinterpret_cast<std::uint32_t*>(view->buffer()->data());
  for (std::uint32_t i = 0; i < 12; ++i) px[i] = i;  // written through the host view
  auto kernel = device->createKernel();
  // workSize is rows then width, the reverse of uint32Image(4, 3), which takes width first.
  kernel->add("test_vsum").param(in, true).param(out, false).workSize = {3, 4};
  ASSERT_TRUE(kernel->run());
  const auto* sums = reinterpret_cast<const std::uint32_t*>(out->buffer()->data());
  // Column 1: rows hold 1, 5, 9; edges repeat their own row.
  EXPECT_EQ(sums[0 * 4 + 1], 1u + 1u + 5u);
  // The three sums are 7, 15 and 23. Indexing by row * 4 + column works because twelve 4-byte
  // pixels fill the 48 bytes with no row padding.
  EXPECT_EQ(sums[1 * 4 + 1], 1u + 5u + 9u);
  EXPECT_EQ(sums[2 * 4 + 1], 5u + 9u + 9u);

  const std::uint8_t bytes[4] = {9, 8, 7, 6};
  const auto copied = device->createBuffer(bytes, 4, true);  // private ignored: host memory
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->data()[3], 6);
}

TEST(MetalDevice, UploadsDownloadsAndCopiesThroughHandles) {
  auto gpu = mtl::Device::create();
  auto queue = gpu->newCommandQueue();
  const auto device = std::make_shared<xMetalDevice>(mtl::QueueHandle(*queue), kMemoryMetal);
  // Host frames as a GPU host hands them over: its own Metal buffers.
  std::vector<std::uint8_t> pixels = iota(16, 10);
  const auto frame = gpu->newBuffer(pixels.data(), pixels.size(), mtl::StorageMode::Shared);
  const auto target = gpu->newBuffer(16, mtl::StorageMode::Shared);
  const auto gpuOnly = gpu->newBuffer(16, mtl::StorageMode::Private);
  void* frameHandle = mtl::BufferHandle(*frame);
  void* targetHandle = mtl::BufferHandle(*target);

  // useBuffer puts a device buffer over the host's own Metal buffer, so equal data pointers are
  // expected.
  const auto adopted = device->useBuffer(frameHandle, 16);
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(adopted->data(), frame->contents());  // not copied
  EXPECT_EQ(device->useBuffer(nullptr, 16), nullptr);

  std::uint8_t host[16] = {};
  // Argument order differs between the calls: copyBufferToHost and copyBufferToDevice take the
  // source first, copyBuffer takes the target first.
  EXPECT_TRUE(device->copyBufferToHost(frameHandle, host, 16));
  EXPECT_EQ(host[15], 25);
  host[0] = 200;
  EXPECT_TRUE(device->copyBufferToDevice(host, targetHandle, 16));
  EXPECT_EQ(static_cast<std::uint8_t*>(target->contents())[0], 200);
  EXPECT_TRUE(device->copyBuffer(targetHandle, frameHandle, 8));
  EXPECT_EQ(static_cast<std::uint8_t*>(target->contents())[7], 17);
  EXPECT_EQ(static_cast<std::uint8_t*>(target->contents())[8], 18);  // beyond the copy: from the upload

  // The calls run while the table is being built, so the loop below only checks stored results.
  // The 17-byte transfers have to be refused before any byte moves, since host and both Metal
  // buffers hold 16.
  const struct {
    const char* name;
    bool ok;
  } rows[] = {
      {"download of GPU-only storage", device->copyBufferToHost(mtl::BufferHandle(*gpuOnly), host, 16)},
      {"upload into GPU-only storage", device->copyBufferToDevice(host, mtl::BufferHandle(*gpuOnly), 16)},
      {"download past the end", device->copyBufferToHost(frameHandle, host, 17)},
      {"upload past the end", device->copyBufferToDevice(host, targetHandle, 17)},
      {"download of nothing", device->copyBufferToHost(frameHandle, host, 0)},
      {"upload from null", device->copyBufferToDevice(nullptr, targetHandle, 4)},
      {"copy past the end", device->copyBuffer(targetHandle, frameHandle, 17)},
      {"copy from null", device->copyBuffer(targetHandle, nullptr, 4)},
      {"copy of nothing", device->copyBuffer(targetHandle, frameHandle, 0)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.ok);
  }
  // Source and target may be the same buffer.
  EXPECT_TRUE(device->copyBuffer(frameHandle, frameHandle, 16));
  // The injected error hits the next commit, so copyBuffer has to report how the command buffer
  // ended, not merely that it was committed.
  queue->failNextCommandBuffer("GPU reset");
  EXPECT_FALSE(device->copyBuffer(targetHandle, frameHandle, 4));
}

// A Metal buffer of the host, 48 bytes: a 4 x 3 frame of 32-bit pixels.
TEST(MetalDevice, DeclaredSizesNeverExceedTheMetalBufferBehindThem) {
  auto gpu = mtl::Device::create();
  auto queue = gpu->newCommandQueue();
  const auto device = std::make_shared<xMetalDevice>(mtl::QueueHandle(*queue), kMemoryMetal);
  const auto frame = gpu->newBuffer(48, mtl::StorageMode::Shared);
  void* handle = mtl::BufferHandle(*frame);
  const std::vector<std::uint8_t> bytes(64, 7);
  // Reports accumulate across calls, so they are cleared for the counts below to cover this test
  // alone.
  diag::clearReportedFailures();

  EXPECT_NE(device->useBuffer(handle, 48), nullptr);
  EXPECT_NE(device->useBuffer(handle, 16), nullptr);  // the start of the buffer
  EXPECT_TRUE(diag::reportedFailures().empty());
  EXPECT_EQ(device->useBuffer(handle, 49), nullptr);
  ASSERT_EQ(diag::reportedFailures().size(), 1u);
  EXPECT_EQ(diag::reportedFailures()[0],
            "metal: useBuffer: Assertion `size <= length' failed: Declared size exceeds the Metal buffer");

  // The buffer made directly over the handle with too large a size holds
  // nothing, so nothing reaches past the 48 bytes.
  xMetalBuffer made(device, MetalBufferImpl::initWithBuffer(frame.get()), 64, nullptr);
  EXPECT_EQ(made.size(), 0u);
  EXPECT_EQ(made.handle(), nullptr);
  EXPECT_EQ(made.data(), nullptr);
  // With a size of 0 both calls must return without writing, although 64 bytes are offered.
  made.zero();
  made.fillFrom(bytes.data(), bytes.size());
  EXPECT_EQ(made.wrap()->size(), 0u);
  EXPECT_EQ(made.copy()->size(), 0u);

  // An image over the frame takes it only when it holds the whole geometry.
  xImage fourRows(uint32Image(4, 4), device->useBuffer(handle, 48));
  // Four rows of four 4-byte pixels need 64 bytes, more than the 48 available, so the image drops
  // the buffer. Three rows need exactly 48 and keep it.
  EXPECT_EQ(fourRows.buffer(), nullptr);
  xImage threeRows(uint32Image(4, 3), device->useBuffer(handle, 48));
  EXPECT_NE(threeRows.buffer(), nullptr);
}

TEST(MetalDevice, GPUOnlyMemoryNeverPassesForHostMemory) {
  const auto device = std::make_shared<xMetalDevice>(kMemoryMetal);
  // 48 bytes match the 4 x 3 geometry, so the image accepts the buffer even though its data() is
  // null.
  const auto gpuOnly = std::make_shared<xImage>(uint32Image(4, 3), device->createBuffer(48, true));
  ASSERT_NE(gpuOnly->buffer(), nullptr);
  // Its bytes cannot reach the host: no image of 3 rows over no memory.
  EXPECT_EQ(gpuOnly->copy(), nullptr);
  // The image calls give null here, while the same calls on a GPU-only buffer give an empty one.
  EXPECT_EQ(gpuOnly->toHost(), nullptr);

  // On the CPU a buffer without host bytes holds none for a kernel.
  const auto cpu = cpuDevice(kExecutionInline);
  const std::shared_ptr<xBuffer> marks(device->createBuffer(8, true));
  auto kernel = cpu->createKernel();
  kernel->add("test_mark").param(std::weak_ptr<xBuffer>(marks), false).workSize = {8, 1};
  // Missing host bytes do not fail a CPU run: the kernel function still runs, with no memory to
  // mark.
  EXPECT_TRUE(kernel->run());
}

// The buffer refers to its device weakly and asserts in its destructor that the device still
// exists. Declaring it outside the inner scope lets it survive the device, and reset() then runs
// that destructor.
TEST(MetalDevice, ABufferMustNotOutliveItsDevice) {
  const auto orphan = [] {
    std::unique_ptr<xBuffer> buffer;
    {
      const auto device = std::make_shared<xMetalDevice>(kMemoryMetal);
      buffer = device->createBuffer(16, false);
    }
    buffer.reset();
  };
  EXPECT_SDK_ASSERTION(orphan(), "metal: ~xMetalBuffer: .*_device.expired\\(\\) == false");
}

}  // namespace
