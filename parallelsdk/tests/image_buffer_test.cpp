// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Geometry, pixel-layout names, buffers, CPU devices and images.
#include <cstring>
#include <limits>
#include <numeric>

#include "test_kernels.h"

using namespace psdk;
using common::Dimensions;

// Checks the geometry and memory rules that kernels and devices build on: where a row of a view
// lies, how many bytes a geometry needs, and who owns the memory behind a buffer or image. Most
// cases sit in tables whose expected values are written out, with a trace naming the row that
// failed. The memory tests compare pointers to tell a shared view from a copy, and compare bytes
// to check the contents.
TEST(ImagePixelName, NamesEachLayoutAndSize) {
  const struct {
    std::int32_t type;
    int bytes;
    const char* name;
  } rows[] = {
      {0x3002, 4, "BGRA8"},    {0x20000, 8, "BGRAHalf"}, {0x20000, 16, "BGRAHalf"}, {0x10000, 8, "ARGB15"},
      {4, 8, "YCC"},           {0x3200, 16, "VUYA32"},   {0x3200, 4, "VUYA8"},       {7, 4, "RGB8"},
      {0x3001, 2, "RGBA32"},   {0x3001, 8, "RGBA16"},    {1, 3, "RGB8"},             {2, 6, "BGR16"},
      {0x1001, 16, "ARGB32"},  {0x20, 8, "RGB16"},       {0x100, 16, "RGB32"},
  };
  // Type and pixel size are looked up together: 0x3200 is VUYA32 at 16 bytes but VUYA8 at 4, while
  // 0x20000 keeps one name at both 8 and 16.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(func::imagePixelName(static_cast<common::ImagePixelType>(row.type), row.bytes), row.name);
  }
}

// Without flip, the row offset is added and the result is clamped at 0, so row 1 with offset -4
// reads stored row 0. With flip, the stored row is totalRows - 1 minus that result, so row 6 with
// offset -5 is row 1 and lands on 1078. A column offset adds whole pixels: 2 * 100 + 3 * 4 = 212.
TEST(RowAddressing, FollowsOffsetsAndFlip) {
  // Expected stored rows worked out from the row rule by hand.
  const struct {
    const char* name;
    std::int32_t xOffset, yOffset, flip, rows, totalRows;
    std::int64_t r;
    std::int64_t offset;  // with rowBytes 100 and a 4-byte pixel; -1: no row
  } rows[] = {
      {"plain", 0, 0, 0, 10, 0, 3, 300},
      {"below first row", 0, 0, 0, 10, 0, -1, -1},
      {"at row count", 0, 0, 0, 10, 0, 10, -1},
      {"flipped first row", 0, 0, 1, 1080, 1080, 0, 1079 * 100},
      {"flipped last row", 0, 0, 1, 1080, 1080, 1079, 0},
      {"flipped negative offset", 0, -5, 1, 1080, 1080, 5, 1079 * 100},
      {"flipped past negative offset", 0, -5, 1, 1080, 1080, 6, 1078 * 100},
      {"column offset", 3, 0, 0, 10, 0, 2, 212},
      {"row offset", 0, 2, 0, 10, 0, 2, 400},
      {"negative row offset clamps", 0, -4, 0, 10, 0, 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Dimensions d;
    d.xOffset = row.xOffset;
    d.yOffset = row.yOffset;
    d.flip = row.flip;
    d.rows = row.rows;
    d.totalRows = row.totalRows;
    d.rowBytes = 100;
    EXPECT_EQ(common::rowOffset(d, row.r, 4), row.offset);

    // Large enough for the furthest row in the table, which starts at 107900, so the pointers
    // compared below stay inside real memory.
    std::vector<unsigned char> memory(1080 * 100 + 64);
    const common::TImageInfo<1, const unsigned char*> view{memory.data(), row.rows, d};
    // The 4-byte element matches the pixel size given to rowOffset, so both must agree; a row
    // outside the view gives null where rowOffset gives -1.
    const auto* p = view.row<std::uint32_t>(row.r);
    if (row.offset < 0) {
      EXPECT_EQ(p, nullptr);
    } else {
      EXPECT_EQ(reinterpret_cast<const unsigned char*>(p), memory.data() + row.offset);
    }
  }
}

TEST(RowAddressing, OffsetsOfLargeImagesDoNotWrap) {
  Dimensions d;
  d.rows = 70000;
  d.rowBytes = 65536;  // row 69999 lies beyond 4 GiB
  // The product is 4,587,454,464, above the 4,294,967,296 that 32 bits can count.
  EXPECT_EQ(common::rowOffset(d, 69999, 16), std::int64_t{69999} * 65536);
  d.flip = 1;
  d.totalRows = 70000;
  // Flipped, row 0 is the last stored row, so the same large offset is reached from the other end.
  EXPECT_EQ(common::rowOffset(d, 0, 16), std::int64_t{69999} * 65536);
}

// An extent is the end of the last row: rows - 1 strides plus the pixels of one row, here (kMax -
// 1) * kMax + 1, which still fits 64 bits. Geometries whose extent cannot be formed give -1. So
// does a flipped view of 2 rows over 1 stored row, whose second row would be row -1. No rows means
// 0 bytes, even with a negative column offset.
TEST(RowAddressing, ViewExtentsOfHugeGeometriesAreRefusedNotWrapped) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    const char* name;
    Dimensions d;
    std::int64_t extent;
  } rows[] = {
      {"largest rows", {0, 0, 0, 1, kMax, kMax, 1, 1, 0}, std::int64_t{kMax - 1} * kMax + 1},
      {"largest rows and column offset", {kMax, kMax, 0, kMax, kMax, kMax, kMax, 1, 0}, -1},
      {"largest planes", {0, 0, 0, 1, kMax, kMax, 1, kMax, 0}, -1},
      {"flipped below the first row", {0, 0, 1, 1, 2, 16, 4, 1, 1}, -1},
      {"no rows", {-5, 0, 0, 4, 0, 16, 4, 1, 0}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(common::viewExtent(row.d), row.extent);
  }
}

// Of 10 hardware threads, mode 0 takes all but one and mode 2 takes half. Modes 1 and 7 get one
// worker, yet only mode 1 is not parallel. The count never drops below 1, even for a hardware
// count of 0, which the standard library may return when it cannot tell.
TEST(CPUDevice, WorkerCountsByMode) {
  const struct {
    int mode;
    unsigned hw;
    std::int32_t workers;
    bool parallel;
  } rows[] = {
      {0, 10, 9, true}, {2, 10, 5, true}, {1, 10, 1, false}, {7, 10, 1, true},
      {0, 1, 1, true},  {2, 1, 1, true},  {0, 0, 1, true},   {2, 0, 1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << " hw " << row.hw);
    // A hardware count of 0 is only tried on the static function; the device is made with 1
    // instead, so its thread count is not compared for those rows.
    const auto device = cpuDevice(static_cast<ExecutionMode>(row.mode), row.hw == 0 ? 1 : row.hw);
    EXPECT_EQ(xCPUDevice::workerCount(static_cast<ExecutionMode>(row.mode), row.hw), row.workers);
    if (row.hw != 0) {
      EXPECT_EQ(device->threads(), row.workers);
    }
    EXPECT_EQ(device->isParallel(), row.parallel);
    EXPECT_TRUE(device->isCPU());
    EXPECT_TRUE(device->isValid());
  }
}

TEST(CPUDevice, CreatesAndAdoptsBuffers) {
  const auto device = cpuDevice(kExecutionInline);
  std::uint8_t bytes[64] = {1, 2, 3};
  EXPECT_EQ(device->createBuffer(0, false), nullptr);
  EXPECT_EQ(device->createBuffer(bytes, 0, false), nullptr);
  EXPECT_EQ(device->createBuffer(nullptr, 16, false), nullptr);
  EXPECT_EQ(device->useBuffer(nullptr, 64), nullptr);
  EXPECT_EQ(device->wrapBuffer(nullptr, 64, false), nullptr);

  // Adopting memory needs a pointer but accepts a size of 0, unlike createBuffer, which refuses an
  // empty size.
  const auto empty = device->useBuffer(bytes, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size(), 0u);
  const auto wrapped = device->wrapBuffer(bytes, 64, true);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->data(), bytes);  // not copied

  const auto copied = device->createBuffer(bytes, 64, false);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied->data(), bytes);
  EXPECT_EQ(std::memcmp(copied->data(), bytes, 64), 0);
}

TEST(CPUDevice, RawCopies) {
  const auto device = cpuDevice(kExecutionInline);
  std::uint8_t a[100];
  std::uint8_t b[100] = {};
  std::iota(a, a + 100, 0);
  // Copying a block onto itself succeeds, while a null pointer or a length of 0 is refused.
  EXPECT_TRUE(device->copyBuffer(a, a, 100));
  EXPECT_FALSE(device->copyBuffer(nullptr, a, 100));
  EXPECT_FALSE(device->copyBuffer(b, a, 0));
  EXPECT_TRUE(device->copyBufferToHost(a, b, 100));
  EXPECT_EQ(std::memcmp(a, b, 100), 0);
  std::uint8_t c[100] = {};
  EXPECT_TRUE(device->copyBufferToDevice(b, c, 100));
  EXPECT_EQ(std::memcmp(c, a, 100), 0);
}

TEST(Buffers, ViewsCopiesAndFills) {
  const auto device = cpuDevice(kExecutionInline);
  auto data = device->createBuffer(16, false);
  ASSERT_NE(data, nullptr);
  data->zero();
  const std::uint8_t src[32] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 7, 7};
  data->fillFrom(src, 32);  // only the buffer's 16 bytes
  EXPECT_EQ(std::memcmp(data->data(), src, 16), 0);
  data->fillFrom(nullptr, 8);
  // The source starts with a 7 here, so a byte copied by mistake would replace the 9 checked
  // below.
  data->fillFrom(src + 16, 0);
  EXPECT_EQ(data->data()[0], 9);

  const auto view = data->wrap();
  EXPECT_EQ(view->data(), data->data());
  EXPECT_EQ(view->size(), 16u);
  const auto copy = data->copy();
  EXPECT_NE(copy->data(), data->data());
  EXPECT_EQ(std::memcmp(copy->data(), src, 16), 0);

  // toHost shares the array: the bytes outlive the buffer they came from.
  auto host = data->toHost();
  data.reset();
  ASSERT_EQ(host->size(), 16u);
  EXPECT_EQ(host->data()[15], 9);
  EXPECT_EQ(host->wrap()->data(), host->data());

  // Claims 8 bytes over a null pointer: its copy is a valid buffer of size 0, not a null result.
  xWrapperBuffer overNull(nullptr, 8);
  const auto fromNull = overNull.copy();
  ASSERT_NE(fromNull, nullptr);
  EXPECT_EQ(fromNull->size(), 0u);
  EXPECT_EQ(fromNull->data(), nullptr);
}

TEST(Buffers, ToDeviceCopiesOrFailsWhenTheDeviceHasGone) {
  auto device = cpuDevice(kExecutionInline);
  std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  xWrapperBuffer wrapper(bytes, 8);
  const auto moved = wrapper.toDevice(device);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved->data(), bytes);
  EXPECT_EQ(std::memcmp(moved->data(), bytes, 8), 0);
  // A weak pointer does not keep the device alive, so the reset below leaves it expired and
  // toDevice has nowhere to allocate.
  std::weak_ptr<const xDevice> gone = device;
  device.reset();
  EXPECT_EQ(wrapper.toDevice(gone), nullptr);
}

TEST(Images, CreateOnDevice) {
  const auto device = cpuDevice(kExecutionInline);
  Dimensions hd;
  hd.width = 1920;
  hd.rows = 1080;
  hd.rowBytes = 15360;
  hd.pixelBytes = 8;
  const auto image = device->createImage(hd);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->buffer(), nullptr);
  // 1080 rows of 15360 bytes, with the stride being 1920 pixels of 8 bytes.
  EXPECT_EQ(image->buffer()->size(), 16'588'800u);
  EXPECT_EQ(image->allocatedRows(), 1080);

  // An image without rows is still created, but it has no buffer.
  Dimensions none = hd;
  none.rows = 0;
  const auto empty = device->createImage(none);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->buffer(), nullptr);

  // A device no shared pointer owns cannot give memory.
  xCPUDevice unowned(kExecutionInline);
  EXPECT_EQ(unowned.createImage(hd), nullptr);
  // Without rows no memory is needed, so even the unowned device can make the image.
  EXPECT_NE(unowned.createImage(none), nullptr);

  const auto zeroed = device->createImage<true>(uint32Image(3, 2));
  ASSERT_NE(zeroed, nullptr);
  // 3 by 2 pixels of 4 bytes are 24 bytes, and each must be 0.
  EXPECT_EQ(std::count(zeroed->buffer()->data(), zeroed->buffer()->data() + 24, 0), 24);
}

// Rows, stride and planes are multiplied in 64 bits: 65536 * 65536 would be 0 in 32 bits, and 3
// rows of 1 GiB in 3 planes ask for 9 GiB. A product of 2 to the power 90, or a negative stride or
// plane count, is refused before the factory is called.
TEST(Images, SizesAreFormedIn64BitsAndRefusedWhenUnaddressable) {
  const struct {
    const char* name;
    std::int32_t rows, rowBytes, planes;
    std::int64_t requested;  // bytes the factory is asked for; -1: refused before asking
  } rows[] = {
      {"4 GiB would wrap to 0 in 32 bits", 65536, 65536, 1, std::int64_t{65536} * 65536},
      {"planes beyond 2 GiB", 3, 1 << 30, 3, std::int64_t{9} << 30},
      {"beyond any address", 1 << 30, 1 << 30, 1 << 30, -1},
      {"negative row stride", 4, -16, 1, -1},
      {"negative planes", 4, 16, -1, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Dimensions d;
    d.rows = row.rows;
    d.rowBytes = row.rowBytes;
    d.planes = row.planes;
    // Stays at -1 unless the factory runs, which is how a refusal before asking is told from a
    // request that got nothing.
    std::int64_t asked = -1;
    xImage image(d);
    // The factory records the request and gives nothing, so no memory is taken.
    EXPECT_FALSE(image.setup(xImage::Source(xImage::Factory([&](std::size_t n) -> std::unique_ptr<xBuffer> {
      asked = static_cast<std::int64_t>(n);
      return nullptr;
    }))));
    EXPECT_EQ(asked, row.requested);
    EXPECT_EQ(image.allocatedRows(), 0);
  }
}

TEST(Images, FillWrapCopyAndMove) {
  const auto device = cpuDevice(kExecutionInline);
  auto image = device->createImage(uint32Image(4, 2));  // 32 bytes
  ASSERT_NE(image, nullptr);
  image->zero();
  std::uint8_t src[40];
  std::iota(src, src + 40, 1);
  // The source has 40 bytes and the image 32, so the fill must stop at the image's size.
  image->fillFrom(src, 40);
  EXPECT_EQ(std::memcmp(image->buffer()->data(), src, 32), 0);
  image->fillFrom(nullptr, 0);
  EXPECT_EQ(image->buffer()->data()[0], 1);

  const auto view = image->wrap();
  EXPECT_EQ(view->buffer()->data(), image->buffer()->data());
  const auto copy = image->copy();
  EXPECT_NE(copy->buffer()->data(), image->buffer()->data());
  EXPECT_EQ(std::memcmp(copy->buffer()->data(), src, 32), 0);
  EXPECT_EQ(copy->dims(), image->dims());
  const auto onDevice = image->toDevice(device);
  ASSERT_NE(onDevice, nullptr);
  EXPECT_EQ(std::memcmp(onDevice->buffer()->data(), src, 32), 0);

  // An image without memory can still be wrapped, giving the same geometry and no buffer, but copy
  // and toHost have no bytes to work from and return null.
  xImage unallocated(uint32Image(4, 2));
  const auto unallocatedView = unallocated.wrap();
  ASSERT_NE(unallocatedView, nullptr);
  EXPECT_EQ(unallocatedView->buffer(), nullptr);
  EXPECT_EQ(unallocatedView->dims(), unallocated.dims());
  EXPECT_EQ(unallocated.copy(), nullptr);
  EXPECT_EQ(unallocated.toHost(), nullptr);
  // Zeroing or filling an image without memory must do nothing rather than write through a missing
  // buffer.
  unallocated.zero();
  unallocated.fillFrom(src, 8);

  xImage moved(std::move(*image));
  EXPECT_NE(moved.buffer(), nullptr);
  EXPECT_EQ(moved.allocatedRows(), 2);
  // The moved-from image is read on purpose: the move takes its buffer and row count but leaves
  // its geometry.
  EXPECT_EQ(image->buffer(), nullptr);
  EXPECT_EQ(image->allocatedRows(), 0);
  EXPECT_EQ(image->dims(), uint32Image(4, 2));
}

TEST(Images, SetupWithBuffers) {
  const auto device = cpuDevice(kExecutionInline);
  xImage image(uint32Image(4, 2), device->createBuffer(32, false));
  EXPECT_EQ(image.allocatedRows(), 2);
  // A failed setup also drops the buffer held before, so the image ends up empty instead of
  // keeping its old memory.
  EXPECT_FALSE(image.setup(std::unique_ptr<xBuffer>{}));
  EXPECT_EQ(image.buffer(), nullptr);
  EXPECT_EQ(image.allocatedRows(), 0);
  std::uint8_t host[32];
  EXPECT_TRUE(image.setup(device->wrapBuffer(host, sizeof host, false)));
  EXPECT_EQ(image.buffer()->data(), host);
  // Given a device instead of a buffer, setup allocates new memory, so the image no longer points
  // at the host array.
  EXPECT_TRUE(image.setup(xImage::Source(std::weak_ptr<const xDevice>(device))));
  EXPECT_NE(image.buffer()->data(), host);
}

TEST(Images, BuffersSmallerThanTheGeometryAreRefused) {
  const auto device = cpuDevice(kExecutionInline);
  std::uint8_t host[64] = {};
  const Dimensions dims = uint32Image(4, 2);  // 32 bytes
  Dimensions twoPlanes = dims;
  twoPlanes.planes = 2;
  // The list is shared by the whole process, so messages left by earlier tests would spoil the
  // count below.
  psdk::diag::clearReportedFailures();

  // One byte short of the 32 needed. The constructor cannot return false, so the refusal shows as
  // a missing buffer.
  EXPECT_EQ(xImage(dims, device->wrapBuffer(host, 31, false)).buffer(), nullptr);
  xImage image(dims, device->wrapBuffer(host, 32, false));
  EXPECT_EQ(image.allocatedRows(), 2);
  EXPECT_FALSE(image.setup(device->wrapBuffer(host, 31, false)));
  EXPECT_EQ(image.buffer(), nullptr);
  EXPECT_EQ(image.allocatedRows(), 0);
  // Two planes double the need to 64 bytes, so the 32 that were enough for one plane are refused.
  EXPECT_FALSE(xImage(twoPlanes).setup(device->wrapBuffer(host, 32, false)));
  EXPECT_TRUE(xImage(twoPlanes).setup(device->wrapBuffer(host, 64, false)));
  // A factory that gives less than asked for allocates nothing.
  EXPECT_FALSE(
      image.setup(xImage::Source(xImage::Factory([](std::size_t n) { return xDataBuffer::allocate(n - 1); }))));
  EXPECT_EQ(image.buffer(), nullptr);
  // One message for each refusal: the constructor, the 31-byte setup, the two-plane setup and the
  // short factory.
  EXPECT_EQ(psdk::diag::reportedFailures().size(), 4u);
  for (const auto& text : psdk::diag::reportedFailures())
    EXPECT_THAT(text, testing::EndsWith("Buffer is smaller than the image"));
}

// A descriptor refers to its image through a weak pointer, which can only be made when a shared
// pointer owns the image; the local one below has no such owner.
TEST(Images, DescriptorNeedsSharedOwnership) {
  const auto shared = std::make_shared<xImage>(uint32Image(2, 2));
  const auto descr = shared->descr();
  EXPECT_EQ(descr.image.lock(), shared);
  EXPECT_EQ(descr.dims, shared->dims());
  xImage local(uint32Image(2, 2));
  EXPECT_SDK_ASSERTION((void)local.descr(), "parallelsdk2.base: descr: .*Must be managed by std::shared_ptr");
}
