// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Metal kernel queues: same results as the CPU, argument binding, dispatch
// geometry, function and pipeline caches, failures.
#include <algorithm>
#include <barrier>
#include <cstring>
#include <set>

#include "metal_compare.h"
#include "metal_impl.h"
#include "test_kernels.h"

using namespace psdk;
using common::Dimensions;

namespace {

using Images = std::vector<std::shared_ptr<xImage>>;

// The caller has to keep the returned image until run(): a queue does not keep its images alive,
// and a released one makes the run fail.
std::shared_ptr<xImage> image(const xDevice& d, const Dimensions& dims) {
  return std::shared_ptr<xImage>(d.createImage<true>(dims));
}

// Deterministic input bytes.
void fillNoise(const xImage& img, std::uint32_t seed) {
  // The size is that of the whole buffer, so row padding gets noise too. The same seed gives the
  // same bytes on whichever device the image lives, which the comparison depends on.
  std::vector<std::uint8_t> bytes(img.buffer()->size());
  for (auto& b : bytes) {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is used because the low bits of such a
    // generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  img.fillFrom(bytes.data(), bytes.size());
}

// Row length is rounded up to a multiple of 16 bytes. 33 pixels of 8 bytes take 264, which becomes
// 272 with 8 bytes of padding; 20 pixels of 4 bytes take 80 and get none.
Dimensions padded(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes) {
  Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = (width * pixelBytes + 15) & ~15;
  d.totalRows = rows;
  return d;
}

// A builder fills the queue it is given and returns the images to compare, without calling run()
// itself. Returning them also keeps them alive after the builder ends.
TEST(MetalCompare, QueuesGiveTheSameBytesOnCPUAndMetal) {
  const struct {
    const char* name;
    metaltest::RenderBuilder build;
  } rows[] = {
      {"three stages on odd geometry",
       [](const xDevice& d, xKernel& k) {
         // The three stages feed one another, a into b into c, so the bytes come out right only if
         // entries take effect in the order they were added.
         const auto dims = uint32Image(37, 23);
         auto a = image(d, dims), b = image(d, dims), c = image(d, dims);
         k.add("test_pattern").param(a, false).param(int32Record(5)).workSize = {23, 37};
         k.add("test_vsum").param(a, true).param(b, false).workSize = {23, 37};
         k.add("test_mirror").param(b, true).param(c, false).workSize = {23, 37};
         return Images{a, b, c};
       }},
      {"flipped and offset views",
       [](const xDevice& d, xKernel& k) {
         auto whole = image(d, padded(20, 16, 4));
         // The view stays inside the image: rows 3 to 12 of 16 and columns 5 to 16 of 20. The
         // whole image is returned, so a write outside the view would show up as well.
         Dimensions view = whole->dims();
         view.rows = 10;
         view.width = 12;
         view.flip = 1;
         view.yOffset = 3;
         view.xOffset = 5;
         k.add("test_pattern").param(xImage::Descr{whole, view}, false).param(int32Record(9)).workSize = {10, 12};
         return Images{whole};
       }},
      {"filled input through a pyramid",
       [](const xDevice& d, xKernel& k) {
         // 33 x 21 halves unevenly, and the 8 padding bytes per row make rowBytes differ from
         // width times pixelBytes.
         auto base = image(d, padded(33, 21, 8));
         fillNoise(*base, 7);
         auto pyramid = std::make_shared<xPyramid>();
         EXPECT_TRUE(pyramid->build(d.weak_from_this(), std::shared_ptr<xImage>(base), 4, 0));
         for (const auto& level : pyramid->levels()) {
           // The base level is skipped because it holds the noise the other levels are computed
           // from.
           if (level != base) level->zero();  // row padding is compared too
         }
         pyramid->refill(&k);
         return pyramid->levels();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    metaltest::expectSameOnEveryDevice(row.build);
  }
}

// A Metal device over a queue made the way a GPU host makes it, with a
// record of every committed command buffer.
class MetalQueue : public testing::Test {
 protected:
  void SetUp() override { make(mtl::DeviceTraits{}); }

  // Builds the GPU, queue and device anew for the given traits. Recorded dispatches are kept, so a
  // test that calls this in a loop has to clear them itself.
  void make(const mtl::DeviceTraits& traits) {
    // The device borrows the queue and GPU, so it goes before they are replaced.
    device.reset();
    gpu = mtl::Device::create(traits);
    queue = gpu->newCommandQueue();
    // The observer sees each buffer as it is committed and keeps its compute commands; blits are
    // skipped.
    queue->setCommitObserver([this](const mtl::CommandBuffer& cb) {
      for (const auto& c : cb.commands()) {
        if (const auto* compute = std::get_if<mtl::ComputeCommand>(&c)) dispatches.push_back(*compute);
      }
    });
    device = std::make_shared<xMetalDevice>(mtl::QueueHandle(*queue), kMemoryMetal);
    // A failed ASSERT_TRUE returns from make() but does not stop a test that called it.
    ASSERT_TRUE(device->isValid());
  }

  // Members are destroyed in reverse order, so the device goes before the queue and GPU it
  // borrows. Keep them declared in this order.
  std::shared_ptr<mtl::Device> gpu;
  std::shared_ptr<mtl::CommandQueue> queue;
  std::shared_ptr<xMetalDevice> device;
  std::vector<mtl::ComputeCommand> dispatches;
};

// n must not exceed the size of the object at p. The braces select the iterator-range constructor,
// since pointers do not convert to bytes.
std::vector<std::uint8_t> bytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// An image takes two slots, its buffer and then 40 bytes of geometry. A buffer, number or record
// takes one, and the row width follows the last argument.
TEST_F(MetalQueue, ArgumentsAreBoundInOrderWithTheWidthLast) {
  // Expected slot contents: a buffer handle, or inline bytes.
  using Slot = std::variant<const mtl::Buffer*, std::vector<std::uint8_t>>;
  auto metalImage = image(*device, uint32Image(4, 3));
  const std::shared_ptr<xBuffer> metalBuffer(device->createBuffer(16, false));
  auto hostImage = std::make_shared<xImage>(uint32Image(4, 3), xDataBuffer::allocate(48));
  const mtl::Buffer* imageHandle =
      mtl::BufferFromHandle(static_cast<const xMetalBuffer*>(metalImage->buffer().get())->handle());
  const mtl::Buffer* bufferHandle =
      mtl::BufferFromHandle(static_cast<const xMetalBuffer*>(metalBuffer.get())->handle());
  const Dimensions dims = uint32Image(4, 3);
  const std::uint32_t width = 4;
  const std::int32_t seven = 7;
  const float half = 0.5f;

  // In the first row the image fills slots 0 and 1, the buffer 2, the number 3 and the width 4. An
  // empty record keeps its index but binds nothing, so slot 1 stays vacant and the next record
  // lands in 2. An empty argument uses no index, so the float moves to 0. An image on host memory
  // gets 8 zero bytes where its buffer would go.
  const struct {
    const char* name;
    std::vector<xKernel::Argument> arguments;
    std::map<std::uint32_t, Slot> slots;
  } rows[] = {
      {"image, buffer, int",
       {{true, xImage::Descr{metalImage, dims}}, {false, std::weak_ptr<xBuffer>(metalBuffer)}, {false, seven}},
       {{0, imageHandle},
        {1, bytesOf(&dims, 40)},
        {2, bufferHandle},
        {3, bytesOf(&seven, 4)},
        {4, bytesOf(&width, 4)}}},
      {"empty record between two records",
       {{false, std::vector<std::uint8_t>{1, 2}},
        {false, std::vector<std::uint8_t>{}},
        {false, std::vector<std::uint8_t>{3}}},
       {{0, std::vector<std::uint8_t>{1, 2}}, {2, std::vector<std::uint8_t>{3}}, {3, bytesOf(&width, 4)}}},
      {"empty argument takes no index",
       {{false, std::monostate{}}, {false, half}},
       {{0, bytesOf(&half, 4)}, {1, bytesOf(&width, 4)}}},
      {"image on host memory",
       {{false, xImage::Descr{hostImage, dims}}},
       {{0, std::vector<std::uint8_t>(8, 0)}, {1, bytesOf(&dims, 40)}, {2, bytesOf(&width, 4)}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dispatches.clear();
    auto kernel = device->createKernel();
    auto& entry = kernel->add("test_args");
    entry.arguments = row.arguments;
    entry.workSize = {3, width};
    (void)kernel->run();  // test_args takes other arguments: only the binding matters here
    // The commit observer recorded the dispatch, whatever run() returned.
    ASSERT_EQ(dispatches.size(), 1u);
    const auto& bindings = dispatches[0].bindings;
    // Equal counts plus a lookup of each expected slot make the match exact, so an extra binding,
    // such as one for the empty record, would fail here.
    ASSERT_EQ(bindings.size(), row.slots.size());
    for (const auto& [index, slot] : row.slots) {
      SCOPED_TRACE(index);
      ASSERT_EQ(bindings.count(index), 1u);
      const mtl::Binding& b = bindings.at(index);
      // A slot holds either a buffer or inline bytes, so the inline case also checks that no
      // buffer is bound.
      if (const auto* handle = std::get_if<const mtl::Buffer*>(&slot)) {
        EXPECT_EQ(b.buffer.get(), *handle);
        EXPECT_EQ(b.offset, 0u);
      } else {
        EXPECT_EQ(b.buffer, nullptr);
        EXPECT_EQ(b.bytes, std::get<std::vector<std::uint8_t>>(slot));
      }
    }
  }
}

// The grid is one-dimensional, rows times width. The group is the smaller of the execution width
// and the pipeline's thread maximum: 32 against 1024 gives 32, 32 against 16 gives 16. It is not
// cut down to the grid, so 9 threads still get a group of 32. 70000 x 70000 is 4900000000, above
// the 32-bit limit of 4294967295, so the product has to be taken in 64 bits.
TEST_F(MetalQueue, DispatchesRowsTimesWidthThreadsInGroupsOfTheExecutionWidth) {
  const struct {
    const char* name;
    std::uint64_t maxThreads, executionWidth;
    std::uint32_t rows, width;
    std::uint64_t threads, group;
  } rows[] = {
      {"1080p", 1024, 32, 1080, 1920, 2073600, 32},
      {"small pipeline maximum", 16, 32, 5, 3, 15, 16},
      {"grid beyond 32 bits", 1024, 64, 70000, 70000, 4900000000ull, 64},
      {"strip of one column", 1024, 32, 9, 1, 9, 32},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    make(mtl::DeviceTraits{"gpu", row.maxThreads, row.executionWidth});
    // Sixteen bytes cover the first 16 rows. A grid of 5 rows leaves five ones and eleven zeros,
    // while 1080 rows set all sixteen.
    const std::shared_ptr<xBuffer> marks(device->createBuffer(16, false));
    marks->zero();
    auto kernel = device->createKernel();
    kernel->add("test_mark").param(std::weak_ptr<xBuffer>(marks), false).workSize = {row.rows, row.width};
    EXPECT_TRUE(kernel->run());
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0].grid.width, row.threads);
    EXPECT_EQ(dispatches[0].grid.height, 1u);
    EXPECT_EQ(dispatches[0].threadsPerThreadgroup.width, row.group);
    // test_mark marks one byte per row: the function ran over every row.
    for (std::uint32_t r = 0; r < 16; ++r) EXPECT_EQ(marks->data()[r], r < row.rows ? 1 : 0) << r;
    // make() keeps old records, so without this the next row would count two dispatches.
    dispatches.clear();
  }
}

TEST_F(MetalQueue, ARunIsOneCommandBufferAndEmptyQueuesComplete) {
  const auto before = queue->commandBuffersCommitted();
  auto kernel = device->createKernel();
  // A run with no entries still commits a command buffer and succeeds.
  EXPECT_TRUE(kernel->run());
  EXPECT_EQ(queue->commandBuffersCommitted(), before + 1);
  auto a = image(*device, uint32Image(8, 8));
  auto b = image(*device, uint32Image(8, 8));
  // Three fills overwrite the same image with records 0, 1 and 2, so the sum that follows should
  // see the last one.
  for (int i = 0; i < 3; ++i) {
    kernel->add("test_pattern").param(a, false).param(int32Record(i)).workSize = {8, 8};
  }
  kernel->add("test_vsum").param(a, true).param(b, false).workSize = {8, 8};
  EXPECT_TRUE(kernel->run());
  // Four entries raise the count by one, from before + 1 to before + 2.
  EXPECT_EQ(queue->commandBuffersCommitted(), before + 2);
  EXPECT_EQ(dispatches.size(), 4u);
  EXPECT_TRUE(kernel->entries().empty());
  const auto* px = reinterpret_cast<const std::uint32_t*>(b->buffer()->data());
  // The pixel is column 2 of row 4, so the sum covers rows 3, 4 and 5 of the fill with record 2. A
  // different value would mean the sum read an earlier fill.
  EXPECT_EQ(px[8 * 4 + 2],
            testkernels::pattern(2, 3, 2) + testkernels::pattern(2, 4, 2) + testkernels::pattern(2, 5, 2));
}

TEST_F(MetalQueue, FunctionsAndPipelinesAreMadeOncePerName) {
  // The fixture's observer appends to dispatches without a lock, so it has to be removed before
  // the threads start.
  queue->setCommitObserver({});  // runs commit on eight threads at once
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  // Elements of a vector<int> are separate objects, so threads may write their own ones without a
  // lock. The packed bits of vector<bool> would not allow that.
  std::vector<int> ran(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto a = image(*device, uint32Image(16, 16));
      auto b = image(*device, uint32Image(16, 16));
      auto kernel = device->createKernel();
      kernel->add("test_pattern").param(a, false).param(int32Record(t)).workSize = {16, 16};
      kernel->add("test_vsum").param(a, true).param(b, false).workSize = {16, 16};
      // The threads wait here until all eight queues are filled, so that their runs overlap and
      // compete for the same pipelines.
      start.arrive_and_wait();
      ran[static_cast<std::size_t>(t)] = kernel->run() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(ran.begin(), ran.end(), 1), kThreads);
  // Sixteen entries from eight threads use two names, so two pipelines and two functions are
  // expected.
  EXPECT_EQ(gpu->pipelineStatesMade(), 2u);
  ASSERT_NE(device->impl()->library(), nullptr);
  EXPECT_EQ(device->impl()->library()->functionsMade(), 2u);
  // _names is keyed by the hash of the kernel name, and at() throws if that kernel was not
  // registered.
  const std::string name = xKernel::_names.at(func::fnv1a64("test_pattern"));
  const auto f = device->impl()->newFunction(&name);
  EXPECT_EQ(device->impl()->newFunction(&name), f);
  EXPECT_EQ(device->impl()->newPipeline(f), device->impl()->newPipeline(f));
  // Null in gives null out for both calls, so the two can be chained and checked once at the end.
  EXPECT_EQ(device->impl()->newFunction(nullptr), nullptr);
  EXPECT_EQ(device->impl()->newPipeline(nullptr), nullptr);
}

TEST_F(MetalQueue, AnErrorStatusFailsTheRun) {
  auto a = image(*device, uint32Image(4, 4));
  // Set once, outside the loop, so the first pass fails and the second succeeds.
  queue->failNextCommandBuffer("GPU hang");
  for (const bool expected : {false, true}) {
    SCOPED_TRACE(expected);
    diag::clearReportedFailures();
    auto kernel = device->createKernel();
    kernel->add("test_pattern").param(a, false).param(int32Record(1)).workSize = {4, 4};
    EXPECT_EQ(kernel->run(), expected);
    EXPECT_TRUE(kernel->entries().empty());
    const auto* px = reinterpret_cast<const std::uint32_t*>(a->buffer()->data());
    // Pixel 5 of a 4-wide image is column 1, row 1. The failing pass has to come first: after a
    // successful one the image would already hold the pattern, and this check could not show that
    // nothing was written.
    EXPECT_EQ(px[5] == testkernels::pattern(1, 1, 1), expected);
    EXPECT_EQ(diag::reportedFailures().empty(), expected);
  }
}

TEST_F(MetalQueue, AnImageWithRowsButNoGPUMemoryFailsTheRun) {
  // Bound as 8 zero bytes, which the GPU cannot address.
  auto host = std::make_shared<xImage>(uint32Image(4, 4), xDataBuffer::allocate(64));
  // Zeroed first, so that the byte read at the end shows whether the run wrote to host memory.
  host->zero();
  auto kernel = device->createKernel();
  kernel->add("test_pattern").param(host, false).param(int32Record(1)).workSize = {4, 4};
  EXPECT_FALSE(kernel->run());
  EXPECT_EQ(host->buffer()->data()[0], 0);
}

TEST_F(MetalQueue, AComputeFunctionRefusesAViewPastItsBuffer) {
  // Bound by hand, past the queue's checks: 16 bytes under a 4 x 4 view.
  const std::string name = xKernel::_names.at(func::fnv1a64("test_pattern"));
  MetalDeviceImpl& impl = *device->impl();
  const auto pipeline = impl.newPipeline(impl.newFunction(&name));
  ASSERT_NE(pipeline, nullptr);
  // 16 bytes hold one row of the view, while the geometry bound below claims four rows, 64 bytes.
  const auto small = gpu->newBuffer(16, mtl::StorageMode::Shared);
  std::memset(small->contents(), 0, 16);
  const Dimensions dims = uint32Image(4, 4);
  const auto record = int32Record(1);
  const std::uint32_t width = 4;
  const auto commands = queue->commandBuffer();
  mtl::ComputeCommandEncoder* encoder = commands->computeCommandEncoder();
  ASSERT_NE(encoder, nullptr);
  encoder->setComputePipelineState(pipeline);
  // The slots follow the queue's own layout: buffer 0, geometry 1, record 2 and width 3.
  encoder->setBuffer(small.get(), 0, 0);
  encoder->setBytes(&dims, sizeof dims, 1);
  encoder->setBytes(record.data(), record.size(), 2);
  encoder->setBytes(&width, sizeof width, 3);
  // 4 rows of 4 pixels are 16 threads, here in a single group.
  encoder->dispatchThreads({16, 1, 1}, {16, 1, 1});
  // Metal requires encoding to end before the command buffer is committed.
  encoder->endEncoding();
  commands->commit();
  EXPECT_EQ(commands->status(), mtl::CommandBufferStatus::Error);
  EXPECT_THAT(commands->error(), testing::HasSubstr("view reaches past its buffer"));
  const auto* px = static_cast<const std::uint32_t*>(small->contents());
  // Even the row that fits stays zero, so the view is refused before the first pixel is written.
  EXPECT_EQ(std::count(px, px + 4, 0u), 4);
}

// Failures found while queuing or binding: nothing reaches the GPU.
TEST(MetalFailures, RefusedQueuesCommitNothing) {
  auto gpu = mtl::Device::create();
  auto queue = gpu->newCommandQueue();
  const auto device = std::make_shared<xMetalDevice>(mtl::QueueHandle(*queue), kMemoryMetal);
  const std::shared_ptr<xBuffer> marks(device->createBuffer(8, false));
  const std::shared_ptr<xBuffer> hostBuffer(xDataBuffer::allocate(8));
  using Queueing = std::function<void(xKernel&)>;
  // The rows pair the expected assertion text with the entry that triggers it. The first is
  // refused by add(), the others while run() binds their arguments.
  const struct {
    const char* text;
    Queueing queue;
  } rows[] = {
      // test_record is stored as a plain CPU function: the library has no GPU function for it.
      {"parallelsdk2.base: add: .*Invalid function name",
       [](xKernel& k) {
         k.add("test_record").workSize = {4, 1};
       }},
      {"metal: _schedule: .*buffer",
       [](xKernel& k) {
         k.add("test_mark").param(std::weak_ptr<xBuffer>{}, false).workSize = {4, 1};
       }},
      {"metal: _schedule: .*buffer",
       [&](xKernel& k) {
         // A plain buffer on host memory is refused before commit, unlike an image on host memory,
         // which is bound as zero bytes and fails on the GPU.
         k.add("test_mark").param(std::weak_ptr<xBuffer>(hostBuffer), false).workSize = {4, 1};
       }},
      {"metal: _schedule: .*image",
       [&](xKernel& k) {
         auto gone = std::shared_ptr<xImage>(device->createImage(uint32Image(4, 4)));
         k.add("test_pattern").param(gone, false).param(int32Record(0)).workSize = {4, 4};
         // Releasing the image after queuing leaves the entry with an expired reference, which is
         // found when the queue is scheduled.
         gone.reset();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    marks->zero();
    const auto committed = queue->commandBuffersCommitted();
    const auto attempt = [&] {
      auto kernel = device->createKernel();
      // A valid entry goes in ahead of the refused one. Byte 0 of marks staying 0 then shows that
      // one bad entry holds back the whole queue.
      kernel->add("test_mark").param(std::weak_ptr<xBuffer>(marks), false).workSize = {8, 1};
      row.queue(*kernel);
      EXPECT_FALSE(kernel->run());
      EXPECT_TRUE(kernel->entries().empty());
    };
    EXPECT_SDK_ASSERTION(attempt(), row.text);
    EXPECT_EQ(queue->commandBuffersCommitted(), committed);
    EXPECT_EQ(marks->data()[0], 0);
  }
}

TEST(MetalFailures, AQueueWhoseDeviceHasGoneDoesNothing) {
  auto device = std::make_shared<xMetalDevice>(kMemoryMetal);
  auto kernel = device->createKernel();
  const std::string pattern = xKernel::_names.at(func::fnv1a64("test_pattern"));
  // The name is accepted while the device lives, so the refusal after the reset is due to the
  // missing device.
  EXPECT_TRUE(kernel->verify(pattern));
  // This drops the last owner: the kernel does not keep its device alive, and later calls return
  // false.
  device.reset();
  EXPECT_FALSE(kernel->verify(pattern));
  EXPECT_FALSE(kernel->run());
  // A queue made over a CPU device has no Metal impl.
  const auto cpu = cpuDevice(kExecutionInline);
  xMetalKernel onCpu(cpu);
  EXPECT_FALSE(onCpu.verify(pattern));
  EXPECT_FALSE(onCpu.run());
}

}  // namespace
