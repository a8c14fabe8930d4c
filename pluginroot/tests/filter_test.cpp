// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "parallelsdk/kernel.h"
#include "test_product.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace tp = root::testproduct;
namespace psdk = VT_PSDK_NS;
using Dims = psdk::common::Dimensions;

// Tightly packed rows: plane(8, 8) has 32-byte rows and takes 256 bytes.
Dims plane(int width, int rows, int pixelBytes = 4) {
  Dims d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes;
  return d;
}

TEST(TempImageTest, NeverHandsOutAViewLargerThanTheImage) {
  const auto cpu = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  root::filter::vContext context;
  const auto first = context.makeTempImage(cpu, 3, plane(8, 8));
  ASSERT_TRUE(first);
  // 4 rows of 16 bytes need 64 of the 256 bytes kept under number 3.
  EXPECT_EQ(context.makeTempImage(cpu, 3, plane(4, 4)), first) << "a smaller request gets the kept image";
  EXPECT_EQ(context.makeTempImage(cpu, 3, plane(8, 8)), first);

  Dims offset = plane(4, 4);
  offset.xOffset = 4;
  // The row length of the 8 x 8 image, so the view covers part of its right half: (4 + 4) x 4 is
  // exactly 32.
  offset.rowBytes = 32;
  Dims tooFarRight = offset;
  // One pixel further, (5 + 4) x 4 makes 36 bytes, past the end of the row.
  tooFarRight.xOffset = 5;
  struct Row {
    const char* name;
    Dims view;
    bool handed;
  };
  // Nine rows need 288 bytes and 8-byte pixels need 512, both more than the 256 there are.
  for (const Row& row : {Row{"same", plane(8, 8), true}, Row{"smaller", plane(2, 3), true},
                         Row{"offset inside", offset, true}, Row{"offset past the row", tooFarRight, false},
                         Row{"more rows", plane(8, 9), false}, Row{"wider pixels", plane(8, 8, 8), false}}) {
    SCOPED_TRACE(row.name);
    const auto view = context.getTempImage(3, row.view);
    // A refused view carries no image, so lock() gives null, which differs from first.
    EXPECT_EQ(view.image.lock() == first, row.handed);
    EXPECT_EQ(view.dims, row.view);
  }

  const auto larger = context.makeTempImage(cpu, 3, plane(16, 16));
  ASSERT_TRUE(larger);
  // first is still owned here, so the new image cannot have reused its address.
  EXPECT_NE(larger, first) << "a kept image too small for the request is replaced";
  EXPECT_EQ(larger->dims(), plane(16, 16));
  EXPECT_EQ(context.getTempImage(3, plane(16, 16)).image.lock(), larger);
  EXPECT_FALSE(context.makeTempImage(nullptr, 4, plane(2, 2)));
  // The null stored by the call above is found under number 4, so the valid device is not asked.
  EXPECT_FALSE(context.makeTempImage(cpu, 4, plane(2, 2))) << "a failed creation stays empty under its name";
}

struct Input {
  int value = 0;
};
struct Result {
  int value = 0;
};

// Records what RunFilter hands to Filter.
class RecordingRunner final : public root::filter::Runner<Input, Result> {
 public:
  // Adds the previous result to the input, which makes it visible in the sum whether RunFilter
  // passed that result on.
  std::optional<Result> Filter(std::shared_ptr<const root::xDevice>, const Input& input,
                               const std::optional<Result>& previous,
                               const std::vector<root::filter::ImageDataDesc>& sources,
                               const root::filter::ImageDataDesc& dst, const std::atomic<bool>* cancel) override {
    sawCancel = cancel != nullptr;
    sawSources = sources.size();
    sawDst = dst.data;
    return Result{input.value + (previous ? previous->value : 0)};
  }
  // Starts as true so that the test's EXPECT_FALSE also proves that Filter ran and overwrote it.
  bool sawCancel = true;
  std::size_t sawSources = 0;
  void* sawDst = nullptr;
};

TEST(ResultManagerTest, HandsTheResultToTheNextRender) {
  root::filter::ResultManager<Result> results;
  int dst = 0;
  RecordingRunner runner;
  runner._input.value = 5;
  runner._sources.resize(2);
  root::filter::ImageDataDesc d;
  d.data = &dst;
  runner.SetDstImage(d);
  // 5 without a previous result, then 5 + 5 and 5 + 10; a result lost between renders would give 5
  // again.
  for (const int expected : {5, 10, 15}) {
    SCOPED_TRACE(expected);
    // The null device is fine here because RecordingRunner does not use it.
    const auto out = runner.RunFilter(nullptr, results.Get());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->value, expected);
    results.Set(out);
  }
  EXPECT_FALSE(runner.sawCancel);
  EXPECT_EQ(runner.sawSources, 2u);
  EXPECT_EQ(runner.sawDst, &dst);
  results.Set(std::nullopt);
  EXPECT_FALSE(results.Get());
}

// The test product rendering 3 x 2 RGBA float frames on the CPU.
class ProductRenderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The global object is shared between tests, so one left by an earlier test has to go before a
    // new one is created.
    root::vBase::resetGlobal({});
    ASSERT_TRUE(root::vBase::createGlobal<tp::Global>("render"));
    for (int i = 0; i < 6; ++i) {
      // 24 different samples from 0 to 23/24, so a swapped pixel or channel shows up.
      for (int c = 0; c < 4; ++c) src.push_back(static_cast<float>(i * 4 + c) / 24.0f);
    }
    // No expected sample is negative, so one that was not written stands out.
    dst.assign(src.size(), -1.0f);
    // 16 bytes per pixel are four floats, which makes rows of 48 bytes.
    Dims d = plane(3, 2, 16);
    d.flip = 1;
    // A flipped view is measured by totalRows, so it has to match the two rows in src.
    d.totalRows = 2;
    d.pixelType = psdk::common::kPixelRGBA;
    desc.pool = pool;
    desc.device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
    desc.frames = {{0, src.data()}};
    desc.dstData = dst.data();
    desc.src = desc.dst = d;
    data = product.createParams();
  }
  void TearDown() override { root::vBase::resetGlobal({}); }
  tp::Values& values() { return *static_cast<tp::Values*>(data->values); }

  tp::Product product;
  std::shared_ptr<root::ContextPool> pool = std::make_shared<root::ContextPool>(root::kPoolCapacity);
  std::vector<float> src, dst;
  root::ProcessDataDescriptor desc;
  std::unique_ptr<root::InternalData> data;
};

TEST_F(ProductRenderTest, ConvertsTheFrameIntoTheDestination) {
  for (const bool invert : {false, true}) {
    SCOPED_TRACE(invert);
    values().invert = invert;
    ASSERT_TRUE(product.process(desc, {2, 2}, data->values));
    for (std::size_t i = 0; i < src.size(); ++i) {
      // 8-bit quantisation of the source's colour, alpha 1.
      const float v = std::floor(src[i] * 255.0f) / 255.0f;
      // Samples 3, 7, 11 and so on are alpha, expected to be 1 with or without inversion.
      const float expected = i % 4 == 3 ? 1.0f : (invert ? 1.0f - v : v);
      // Allows one 8-bit step plus a little for float rounding.
      EXPECT_NEAR(dst[i], expected, 1.0f / 255.0f + 1e-6f) << "sample " << i;
    }
  }
  const auto kept = tp::Product::results().Get();
  ASSERT_TRUE(kept);
  // The loop has rendered twice, and the kept result has to carry its count from one render to the
  // next.
  EXPECT_GE(kept->frames, 2);
}

TEST_F(ProductRenderTest, FailuresReturnFalse) {
  values().fail = true;
  EXPECT_FALSE(product.process(desc, {2, 2}, data->values)) << "a render that produced nothing";
  // The failed render must not leave a result for the next one to build on.
  EXPECT_FALSE(tp::Product::results().Get());
  // Turned off again so that the calls below can fail only for the reason each one sets up.
  values().fail = false;
  EXPECT_FALSE(product.process(desc, {2, 2}, nullptr));
  root::vBase::resetGlobal({});
  EXPECT_FALSE(product.process(desc, {2, 2}, data->values)) << "no global data";
  // Brought back so that the missing pool is the only cause left for the last failure.
  ASSERT_TRUE(root::vBase::createGlobal<tp::Global>("render"));
  // The descriptor does not keep the pool alive, so dropping the fixture's pointer ends it.
  pool.reset();
  EXPECT_FALSE(product.process(desc, {2, 2}, data->values)) << "the pool has gone";
}

}  // namespace
