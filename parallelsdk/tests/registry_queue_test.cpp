// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Kernel registry and kernel queue.
#include <fmt/format.h>

#include <barrier>

#include "test_kernels.h"

using namespace psdk;
using common::Dimensions;

TEST(NameHash, IsFnv1a64) {
  // Published FNV-1a 64 test vectors, and one byte above 0x7f entering as a
  // signed value.
  EXPECT_EQ(func::fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(func::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(func::fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(func::fnv1a64("\xff"), 0x509c41b379fe466eull);
  // Compiles only while the hash is usable in a constant expression.
  static_assert(func::fnv1a64("a") == 0xaf63dc4c8601ec8cull);
}

// Races the two ways into the shared map, the explicit call and the constructor of a device.
// Whichever thread comes first, the kernels must be installed once.
TEST(Registry, FillsOnceUnderConcurrentCallers) {
  constexpr int kThreads = 8;
  // Holds the threads back until all eight have arrived, so that their calls overlap.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      if (t % 2 == 0) xCPUDevice::buildKernelMap();
      else (void)xCPUDevice(kExecutionInline);
    });
  }
  for (auto& t : threads) t.join();
  xCPUDevice::buildKernelMap();

  const auto list = productKernelList();
  // Nine requests to fill the map, eight raced and one afterwards, must leave the counter at one
  // install per product kernel. The common block is in the map but not in this count.
  EXPECT_EQ(testkernels::installs.load(), static_cast<int>(list.size()));
  EXPECT_EQ(xCPUDevice::_kernels.size(), list.size() + commonKernelBlock().size());
  for (std::size_t k = 0; k < testkernels::kNames.size(); ++k) {
    SCOPED_TRACE(testkernels::kNames[k]);
    // The number in a registered name is the index in kNames. Lookup goes from the name's hash to
    // the registered name and from there to the function, and both steps are checked.
    const std::string registered = fmt::format("func_{}", k);
    EXPECT_EQ(xKernel::_names.at(func::fnv1a64(testkernels::kNames[k])), registered);
    EXPECT_TRUE(xCPUDevice::containsFunction(registered));
  }
}

TEST(Registry, RegisterNameAcceptsTheSamePairAndRefusesAnother) {
  xCPUDevice::buildKernelMap();
  // A key of this test's own, because in release builds the conflict below takes it out of the
  // static map that other tests use too.
  const std::uint64_t h = func::fnv1a64("registry_test_pair");
  EXPECT_EQ(xKernel::registerName(h, "func_900"), "func_900");
  EXPECT_EQ(xKernel::registerName(h, "func_900"), "func_900");
  EXPECT_EQ(xKernel::_names.at(h), "func_900");
  EXPECT_SDK_ASSERTION((void)xKernel::registerName(h, "func_901"),
                       "parallelsdk2.base: registerName: .*Another function was declared");
#ifdef NDEBUG
  // Neither name may reach the other's kernel.
  EXPECT_EQ(xKernel::_names.count(h), 0u);
#endif
}

// Fixture with a device and one kernel queue made from it. The test holds the device through its
// shared pointer, and device.reset() is how the tests below leave the kernel without a device.
class Queue : public testing::Test {
 protected:
  void SetUp() override {
    device = cpuDevice(kExecutionInline);
    kernel = device->createKernel();
    ASSERT_NE(kernel, nullptr);
  }
  // Declared before the kernel, so that the kernel is destroyed first.
  std::shared_ptr<xCPUDevice> device;
  std::unique_ptr<xKernel> kernel;
};

TEST_F(Queue, EntriesKeepQueueOrderAndRestartAfterARun) {
  auto image = std::shared_ptr<xImage>(device->createImage(uint32Image(3, 4)));
  // Both entries write the whole image, with 0 and then 1 as their record, so the pixels tell
  // which one ran last.
  for (int i = 0; i < 2; ++i) {
    auto& entry = kernel->add("test_pattern").param(image, false).param(int32Record(i));
    entry.workSize = {4, 3};
  }
  ASSERT_EQ(kernel->entries().size(), 2u);
  EXPECT_EQ(kernel->entries().begin()->first, 0u);
  EXPECT_EQ(kernel->entries().rbegin()->first, 1u);
  EXPECT_EQ(kernel->entries().at(1).registeredName, "func_1");
  EXPECT_EQ(kernel->entries().at(1).kernelName, "test_pattern");
  EXPECT_EQ(kernel->entries().at(1).owner, kernel.get());
  EXPECT_TRUE(kernel->run());
  EXPECT_TRUE(kernel->entries().empty());
  const auto* px = reinterpret_cast<const std::uint32_t*>(image->buffer()->data());
  // Index 11 is row 3, column 2 of rows three pixels wide, the last pixel of the image.
  EXPECT_EQ(px[3 * 3 + 2], testkernels::pattern(1, 3, 2));  // the second call ran last
  // Keys count from 0 again because the run emptied the queue.
  kernel->add("test_pattern");
  EXPECT_EQ(kernel->entries().begin()->first, 0u);
}

TEST_F(Queue, ArgumentsAreCapturedWhenQueued) {
  auto image = std::shared_ptr<xImage>(device->createImage(uint32Image(3, 4)));
  std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
  auto& entry = kernel->add("test_args")
                    .param(image, true)
                    .param(std::shared_ptr<xImage>{}, false)
                    .param(bytes);
  // The entry has its own copy of the bytes, so the caller may reuse the vector before the run.
  bytes[0] = 99;
  ASSERT_EQ(entry.arguments.size(), 3u);
  EXPECT_TRUE(entry.arguments[0].first);
  const auto& descr = std::get<xImage::Descr>(entry.arguments[0].second);
  // The entry refers to the image weakly, with the dimensions beside it. Queuing does not keep an
  // image alive, so the caller has to hold it until the run.
  EXPECT_EQ(descr.image.lock(), image);
  EXPECT_EQ(descr.dims, image->dims());
  // A null image is accepted at this point as an expired reference with default dimensions, whose
  // plane count is 1 and not 0. The refusal shows at the run, as the assertion table below
  // expects.
  const auto& none = std::get<xImage::Descr>(entry.arguments[1].second);
  EXPECT_TRUE(none.image.expired());
  EXPECT_EQ(none.dims, Dimensions{});
  EXPECT_EQ(none.dims.planes, 1);
  EXPECT_FALSE(entry.arguments[2].first);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(entry.arguments[2].second)[0], 1);
}

TEST_F(Queue, KeptBuffersAndNamedImages) {
  // buffer hands out a weak reference while the kernel holds the memory. A request that cannot be
  // met therefore shows as an expired reference and not as a null pointer.
  const auto kept = kernel->buffer(64);
  ASSERT_FALSE(kept.expired());
  EXPECT_EQ(kept.lock()->size(), 64u);
  const int table[4] = {1, 2, 3, 4};
  const auto fromData = kernel->buffer(table, sizeof table, false);
  ASSERT_FALSE(fromData.expired());
  EXPECT_EQ(std::memcmp(fromData.lock()->data(), table, sizeof table), 0);

  const auto temp = kernel->makeTempImage(3, uint32Image(8, 8));
  ASSERT_NE(temp, nullptr);
  // makeTempImage(3, ...) files its image under the name temp_3. The lookup goes by name, so the 2
  // x 2 geometry asked for here has no effect.
  EXPECT_EQ(kernel->_image(false, "temp_3", uint32Image(2, 2)), temp);  // first geometry wins
  EXPECT_EQ(temp->dims(), uint32Image(8, 8));
  // Without arguments makeImage gives a placeholder with default dimensions, and the second call
  // returns the same object.
  const auto placeholder = kernel->makeImage();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->dims(), Dimensions{});
  EXPECT_EQ(kernel->makeImage(), placeholder);
  auto outside = std::make_shared<xImage>(uint32Image(1, 1));
  EXPECT_EQ(kernel->keep(outside), outside);

  std::weak_ptr<xImage> weakTemp = temp;
  device.reset();
  // Without the device nothing new can be allocated: buffer gives an expired reference and an
  // unknown name gives null. Images filed earlier are still found.
  EXPECT_TRUE(kernel->buffer(64).expired());
  EXPECT_EQ(kernel->_image(false, "other", uint32Image(2, 2)), nullptr);
  EXPECT_EQ(kernel->makeTempImage(3, uint32Image(8, 8)), temp);  // kept with the queue
  kernel.reset();
  EXPECT_FALSE(weakTemp.expired());  // still held here
}

// A missing device is not treated as a failure. The run reports success and leaves the entry
// queued, whereas a completed or a failed run empties the queue.
TEST_F(Queue, RunOnAGoneDeviceKeepsTheEntries) {
  kernel->add("test_record").workSize = {4, 1};
  device.reset();
  EXPECT_TRUE(kernel->run());
  EXPECT_EQ(kernel->entries().size(), 1u);
}

// Every programming-error text of the queue, the scheduler and the kernel
// call interface. In release builds the run that follows fails.
TEST(Assertions, StopOrFailTheRunWithTheirTexts) {
  const auto device = cpuDevice(kExecutionInline);
  // Gives the name a registered target with no function behind it. add then gets past the check
  // for undeclared names and fails on the function itself.
  xKernel::registerName(func::fnv1a64("test_unbacked"), "func_unbacked");
  const auto image = std::shared_ptr<xImage>(device->createImage(uint32Image(4, 4)));

  using Queueing = std::function<void(xKernel&)>;
  const struct {
    const char* text;
    Queueing queue;
  } rows[] = {
      {"parallelsdk2.base: add: .*Function is not declared", [](xKernel& k) { k.add("no_such_kernel"); }},
      {"parallelsdk2.base: add: .*Function is not declared", [](xKernel& k) { k.add("TEST_PATTERN"); }},
      {"parallelsdk2.base: add: .*Invalid function name", [](xKernel& k) { k.add("test_unbacked"); }},
      {"cpu: operator\\(\\): .*image",
       [&](xKernel& k) {
         // Dropped after queuing, so the entry's weak reference has expired by the time of the
         // run, which must notice it.
         auto gone = std::shared_ptr<xImage>(device->createImage(uint32Image(4, 4)));
         k.add("test_pattern").param(gone, false).param(int32Record(0)).workSize = {4, 4};
         gone.reset();
       }},
      {"cpu: operator\\(\\): .*image",
       [](xKernel& k) {
         k.add("test_pattern").param(std::shared_ptr<xImage>{}, false).param(int32Record(0)).workSize = {4, 4};
       }},
      {"cpu: operator\\(\\): .*buffer",
       [](xKernel& k) { k.add("test_mark").param(std::weak_ptr<xBuffer>{}, false).workSize = {4, 1}; }},
      {"parallelsdk2.cpu: operator T: .*Invalid Parameter Count",
       [](xKernel& k) { k.add("test_pattern").workSize = {4, 4}; }},
      {"parallelsdk2.cpu: Argument: .*Invalid Parameter Type",
       [&](xKernel& k) { k.add("test_pattern").param(image, true).param(int32Record(0)).workSize = {4, 4}; }},
      {"parallelsdk2.cpu: assureEnd: .*Ignored Parameters",
       [&](xKernel& k) {
         // One record more than the kernel takes. Leftover arguments are an error just as missing
         // ones are.
         k.add("test_pattern").param(image, false).param(int32Record(0)).param(int32Record(0)).workSize = {4, 4};
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The attempt is one callable so that the assertion can stop it part way in debug builds. In
    // release builds it goes on to the end, where the failed run must still have emptied the
    // queue. A new kernel for each row keeps the failures apart.
    const auto attempt = [&] {
      auto kernel = device->createKernel();
      row.queue(*kernel);
      EXPECT_FALSE(kernel->run());
      EXPECT_TRUE(kernel->entries().empty());
    };
    EXPECT_SDK_ASSERTION(attempt(), row.text);
  }
}

TEST(Assertions, ARefusedCallRunsNothingOfTheQueue) {
  // In release builds a bad call anywhere in the queue fails the whole run
  // before any kernel executes.
  const auto device = cpuDevice(kExecutionInline);
  const std::shared_ptr<xBuffer> marks(xDataBuffer::allocate(8));
  marks->zero();
  const auto attempt = [&] {
    auto kernel = device->createKernel();
    // A good call ahead of the bad one. Had it run, byte 0 would no longer be 0 in the check
    // below.
    kernel->add("test_mark").param(std::weak_ptr<xBuffer>(marks), false).workSize = {8, 1};
    kernel->add("test_mark").param(std::weak_ptr<xBuffer>{}, false).workSize = {8, 1};
    EXPECT_FALSE(kernel->run());
    EXPECT_EQ(marks->data()[0], 0);
  };
  EXPECT_SDK_ASSERTION(attempt(), "buffer");
}

TEST(FlippedViews, AViewThatCannotHoldItsRowsIsRefusedWhenQueued) {
  // The outcomes follow totalRows - yOffset >= rows. An offset of -5 with 5 total rows gives 10,
  // enough for 10 rows. An offset of 2 with 11 gives 9, one too few, and a total of 0 cannot hold
  // even one row.
  const struct {
    const char* name;
    std::int32_t rows, yOffset, totalRows;
    bool runs;
  } rows[] = {
      {"host frame", 10, 0, 10, true},
      {"negative offset", 10, -5, 5, true},
      {"one row short", 10, 0, 9, false},
      {"offset past the end", 10, 2, 11, false},
      {"no total rows", 1, 0, 0, false},
  };
  const auto device = cpuDevice(kExecutionInline);
  const auto image = std::shared_ptr<xImage>(device->createImage(uint32Image(4, 10)));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The table rows share one image, so it is cleared to tell this run's writes from those of the
    // row before.
    image->zero();
    Dimensions view = image->dims();
    view.flip = 1;
    view.rows = row.rows;
    view.yOffset = row.yOffset;
    view.totalRows = row.totalRows;
    // Reports pile up until they are cleared, and one left from an earlier row would spoil the
    // check at the end of this one.
    psdk::diag::clearReportedFailures();
    auto kernel = device->createKernel();
    kernel->add("test_pattern").param(xImage::Descr{image, view}, false).param(int32Record(1)).workSize = {
        static_cast<std::uint32_t>(row.rows), 4};
    EXPECT_EQ(kernel->run(), row.runs);
    const auto* px = reinterpret_cast<const std::uint32_t*>(image->buffer()->data());
    // The image has 4 x 10 pixels, so fewer than 40 zeros means that something was written.
    EXPECT_EQ(std::count(px, px + 40, 0u) < 40, row.runs);  // a refused run writes nothing
    EXPECT_EQ(psdk::diag::reportedFailures().empty(), row.runs);
  }
}

// Views over a 4 x 4 image of 32-bit pixels (64 bytes, rows of 16 bytes),
// queued for a kernel that writes every pixel of its view.
TEST(ViewBounds, AViewReachingPastItsImageIsRefusedWhenQueued) {
  // A view may end exactly at the border but not past it: in a row of 4 pixels 1 + 3 fits, and 1 +
  // 4 or a width of 5 does not. Unflipped rows follow the same rule with yOffset. Two planes of
  // the whole image would need 128 bytes where there are 64.
  const struct {
    const char* name;
    std::int32_t xOffset, yOffset, flip, width, rows, planes, totalRows;
    bool fits;
  } rows[] = {
      {"whole image", 0, 0, 0, 4, 4, 1, 0, true},
      {"inner window", 1, 1, 0, 3, 3, 1, 0, true},
      {"flipped frame", 0, 0, 1, 4, 4, 1, 4, true},
      {"flipped window with a negative row offset", 0, -2, 1, 4, 2, 1, 4, true},
      {"column offset past the row end", 1, 0, 0, 4, 4, 1, 0, false},
      {"negative column offset", -1, 0, 0, 4, 4, 1, 0, false},
      {"wider than the rows", 0, 0, 0, 5, 4, 1, 0, false},
      {"one row too many", 0, 0, 0, 4, 5, 1, 0, false},
      {"row offset past the last row", 0, 1, 0, 4, 4, 1, 0, false},
      {"total rows past the memory", 0, 0, 1, 4, 4, 1, 5, false},
      {"a second plane", 0, 0, 0, 4, 4, 2, 0, false},
  };
  // Both devices must refuse the same views with the same text, because the check is made when a
  // parameter is queued, before either device schedules work.
  const auto metal = std::make_shared<xMetalDevice>(kMemoryMetal);
  const std::pair<const char*, std::shared_ptr<xDevice>> devices[] = {{"cpu", cpuDevice(kExecutionInline)},
                                                                      {"metal", metal}};
  for (const auto& [label, device] : devices) {
    const auto image = std::shared_ptr<xImage>(device->createImage(uint32Image(4, 4)));
    ASSERT_NE(image, nullptr);
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << label << ": " << row.name);
      image->zero();
      Dimensions view = image->dims();
      view.xOffset = row.xOffset;
      view.yOffset = row.yOffset;
      view.flip = row.flip;
      view.width = row.width;
      view.rows = row.rows;
      view.planes = row.planes;
      view.totalRows = row.totalRows;
      psdk::diag::clearReportedFailures();
      auto kernel = device->createKernel();
      kernel->add("test_pattern").param(xImage::Descr{image, view}, false).param(int32Record(1)).workSize = {
          static_cast<std::uint32_t>(row.rows), static_cast<std::uint32_t>(row.width)};
      // Taken before the run, so that a report found here can only have come from queuing.
      const auto reported = psdk::diag::reportedFailures();
      // param returns the entry and not a result, so the caller learns of a refused view through
      // the failed run.
      EXPECT_EQ(kernel->run(), row.fits);
      const auto* px = reinterpret_cast<const std::uint32_t*>(image->buffer()->data());
      EXPECT_EQ(std::count(px, px + 16, 0u) < 16, row.fits);  // a refused queue writes nothing
      if (row.fits) {
        EXPECT_TRUE(reported.empty());
      } else {
        ASSERT_EQ(reported.size(), 1u);  // found while queuing, not at the run
        EXPECT_EQ(reported[0],
                  "parallelsdk2.base: param: Assertion `viewInside(dims, allocation)' failed: "
                  "View reaches past the image's memory");
      }
    }
  }
}

TEST(ViewBounds, MemoryChangedBetweenQueuingAndTheRunIsCheckedAgain) {
  // Two rows of image over four rows of memory: a four-row view fits when
  // queued, and no longer once the image holds only its own two rows.
  const auto device = cpuDevice(kExecutionInline);
  // 4 x 2 pixels of 4 bytes need 32 bytes and are given 64, so a view of four rows of 16 bytes
  // just fits.
  const auto image = std::make_shared<xImage>(uint32Image(4, 2), xDataBuffer::allocate(64));
  Dimensions view = image->dims();
  view.rows = 4;
  psdk::diag::clearReportedFailures();
  auto kernel = device->createKernel();
  kernel->add("test_pattern").param(xImage::Descr{image, view}, false).param(int32Record(1)).workSize = {4, 4};
  EXPECT_TRUE(psdk::diag::reportedFailures().empty());
  // The entry refers to the image and not to its memory, so the run finds the new 32-byte buffer
  // under a view that needs 64.
  ASSERT_TRUE(image->setup(xDataBuffer::allocate(32)));
  EXPECT_FALSE(kernel->run());
  const auto reported = psdk::diag::reportedFailures();
  // There is one report, and its prefix is the scheduler's and not that of param: the view passed
  // the first check and was caught by the second.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0],
            "cpu: _schedule: Assertion `viewInside(dims, allocation)' failed: View reaches past the image's memory");
}
