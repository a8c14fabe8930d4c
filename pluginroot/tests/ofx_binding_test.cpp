// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The OpenFX binding's pieces that need no host: script names, the reading
// of host values into the record, render geometry, the window and the
// Metal devices of an instance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/metal.h"
#include "pluginroot/ofx/plugin.h"
#include "test_product.h"

namespace root = VT_PLUGINROOT_NS;
using root::testproduct::Product;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

TEST(OfxScriptNames, MapBackToIds) {
  auto adapter = root::vOFX::make<Product>();
  // Names are a prefix and the signed decimal id, so negative ids have to survive the way back as
  // well.
  EXPECT_EQ(adapter->_controlCode(12), "CODE_12");
  EXPECT_EQ(adapter->_buttonCode(-3), "BTN_-3");
  EXPECT_EQ(adapter->_groupCode(7), "GRP_7");
  // 0 means that no id was read. The whole prefix has to match, so CODEX12 gives 0, and neither
  // reader accepts the other's prefix. Digits are read up to the first other character: CODE_7x
  // gives 7.
  struct Row {
    const char* name;
    int control;
    int button;
  } rows[] = {{"CODE_12", 12, 0}, {"CODE_", 0, 0}, {"CODEX12", 0, 0}, {"BTN_3", 0, 3}, {"BTN_", 0, 0},
              {"GRP_4", 0, 0},    {"CODE_-5", -5, 0}, {"CODE_7x", 7, 0}, {"BTN_1", 0, 1}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(adapter->_controlParamID(r.name), r.control);
    EXPECT_EQ(adapter->_buttonParamID(r.name), r.button);
  }
  EXPECT_EQ(adapter->hostCode().code, "OFX");
  EXPECT_EQ(adapter->hostCode().name, "DaVinci Resolve VEGAS Pro");
}

TEST(OfxReading, FloatsBecomeRawIntegersWithoutLosingAStep) {
  // Fractions are cut toward zero: 37.4 becomes 37 and -12.9 becomes -12. But 0.53f is stored
  // slightly below 0.53, so its product with 100 is just under 53, and cutting it plainly would
  // lose a step. 0.999f must still give 99, and 1e12f stops at the largest 32-bit integer.
  struct Row {
    float value;
    float factor;
    int raw;
  } rows[] = {
      {0.374f, 100, 37}, {-12.9f, 1, -12}, {0.53f, 100, 53}, {0.29f, 100, 29}, {-0.53f, 100, -53},
      {0.999f, 100, 99}, {2.5f, 1, 2},     {0.0f, 100, 0},   {1e12f, 1, 2147483647},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(testing::Message() << r.value << " x " << r.factor);
    EXPECT_EQ(root::priv::rawFromFloat(r.value, r.factor), r.raw);
  }
}

TEST(OfxReading, ReadParamsFollowsTheRangeRule) {
  auto adapter = root::vOFX::make<Product>();
  // Gain (0..4) reads times 100, Mix (0..100) times its scale; the pop-up
  // takes ints only; a missing value keeps the default.
  auto data = adapter->readParams([](std::string const& name) -> root::OFXValue {
    // Read times 100, this has to arrive as 53 and not as 52.
    if (name == "CODE_2") return 0.53f;
    if (name == "CODE_3") return 42.9f;
    // A float for the pop-up, which is not taken, so view stays at 0.
    if (name == "CODE_11") return 1.0f;
    if (name == "CODE_13") return 3;
    return std::monostate{};
  });
  // Fatal on failure, because the next line dereferences data.
  ASSERT_NE(data, nullptr);
  auto const& v = *static_cast<root::testproduct::Values const*>(data->values);
  EXPECT_EQ(v.gain, 53);
  EXPECT_EQ(v.mix, 42);
  EXPECT_EQ(v.view, 0);
  EXPECT_EQ(v.temporal, 3);
  // No name above supplies this value, so 50 is the default.
  EXPECT_EQ(v.amount, 50);
  // An empty callback is reported as a failure: null when reading, -1 when fetching.
  EXPECT_EQ(adapter->readParams({}), nullptr);
  EXPECT_EQ(adapter->fetchParams({}), -1);
}

TEST(OfxReading, FetchWalksValuesPopupsAndGroupsInOrder) {
  auto adapter = root::vOFX::make<Product>();
  std::vector<std::string> seen;
  EXPECT_EQ(adapter->fetchParams([&](std::string const& n, root::ParamType, root::ParamControlType) {
    seen.push_back(n);
    return true;
  }), 0);
  // A group is reported before its own members, and nested groups follow the same order.
  EXPECT_THAT(seen, ElementsAre("CODE_1", "CODE_2", "CODE_3", "CODE_4", "CODE_5", "GRP_10", "CODE_11", "GRP_12",
                                "CODE_13"));
  seen.clear();
  EXPECT_EQ(adapter->fetchParams([&](std::string const& n, root::ParamType, root::ParamControlType) {
    seen.push_back(n);
    // Returning false stops the walk: CODE_1, CODE_2 and CODE_3 are seen, and the result is -1.
    return n != "CODE_3";
  }), -1);
  EXPECT_EQ(seen.size(), 3u);
}

// The rectangle starts at the origin and its upper bounds are exclusive, so w and h are the
// image's size.
root::HostImageGeometry rgba(int w, int h, int rowBytes, OFX::BitDepthEnum d = OFX::eBitDepthFloat) {
  return root::HostImageGeometry{OfxRectI{0, 0, w, h}, rowBytes, d, OFX::ePixelComponentRGBA};
}

TEST(OfxRenderGeometry, ImagesAreDescribedOnlyWhenTheirRowsHoldThem) {
  // Rows stored bottom up are addressed flipped; rows stored top down
  // (negative row bytes) unflipped, by the row bytes' magnitude.
  struct Row {
    const char* what;
    root::HostImageGeometry image;
    // Eight RGBA pixels take 128 bytes as floats and 32 as 8-bit samples, so 127 is one byte short
    // in either direction. INT32_MIN has no positive counterpart in 32 bits, so its magnitude
    // cannot be used as a row length. Padding beyond the pixels is accepted.
    bool described;
    int rowBytes = 0;
    int flip = 0;
  } rows[] = {
      {"float", rgba(8, 4, 128), true, 128, 1},
      {"8-bit", rgba(8, 4, 32, OFX::eBitDepthUByte), true, 32, 1},
      {"padded rows", rgba(8, 4, 160), true, 160, 1},
      {"rows too short", rgba(8, 4, 127), false},
      {"top-down rows", rgba(8, 4, -128), true, 128, 0},
      {"top-down 8-bit padded rows", rgba(8, 4, -40, OFX::eBitDepthUByte), true, 40, 0},
      {"top-down rows too short", rgba(8, 4, -127), false},
      {"the most negative row bytes", rgba(8, 4, INT32_MIN), false},
      {"empty", rgba(0, 4, 128), false},
      {"16-bit", rgba(8, 4, 64, OFX::eBitDepthUShort), false},
      {"alpha", root::HostImageGeometry{OfxRectI{0, 0, 8, 4}, 32, OFX::eBitDepthFloat, OFX::ePixelComponentAlpha},
       false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    auto d = root::priv::hostImageDimensions(r.image);
    ASSERT_EQ(d.has_value(), r.described);
    // A refused image has no dimensions to compare.
    if (!d) continue;
    EXPECT_EQ(d->width, 8);
    EXPECT_EQ(d->rows, 4);
    EXPECT_EQ(d->rowBytes, r.rowBytes);
    EXPECT_EQ(d->flip, r.flip);
    EXPECT_EQ(d->xOffset, 0);
    EXPECT_EQ(d->yOffset, 0);
    EXPECT_EQ(d->totalRows, 4);
    EXPECT_EQ(d->pixelType, root::common::kPixelRGBA);
  }
  // A destination of another size than frame t is no render the kernels can do.
  auto src = root::priv::hostImageDimensions(rgba(8, 4, 128));
  // Nine pixels need 144 bytes and the row has 160, so this image is valid by itself and only the
  // unequal width makes the pair fail.
  auto wider = root::priv::hostImageDimensions(rgba(9, 4, 160));
  ASSERT_TRUE(src && wider);
  EXPECT_FALSE(root::renderGeometryValid(*src, *wider));
  // Equal size is not enough: row bytes of 128 and 160 are different geometries.
  EXPECT_FALSE(root::priv::sameGeometry(rgba(8, 4, 128), rgba(8, 4, 160)));
  // From 10 to 18 and from 10 to 14 is again 8 x 4, so the position of the bounds does not count.
  EXPECT_TRUE(root::priv::sameGeometry(rgba(8, 4, 128),
                                       root::HostImageGeometry{OfxRectI{10, 10, 18, 14}, 128, OFX::eBitDepthFloat,
                                                               OFX::ePixelComponentRGBA}));
}

TEST(OfxRenderGeometry, TopDownRowsStartAtTheLastRowFromTheDataPointer) {
  // The data pointer names the bottom row; with 4 rows of -128 bytes the
  // top row, the lowest address, lies 3 x 128 bytes before it.
  std::vector<unsigned char> bytes(4 * 128);
  // 384 bytes in, the start of the last of four rows.
  void* bottom = bytes.data() + 3 * 128;
  // Three steps of -128 bytes lead from there back to the start of the vector.
  EXPECT_EQ(root::priv::firstStoredRow(bottom, rgba(8, 4, -128), false), static_cast<void*>(bytes.data()));
  // With positive row bytes the pointer already names the lowest row and is returned unchanged.
  EXPECT_EQ(root::priv::firstStoredRow(bytes.data(), rgba(8, 4, 128), false), static_cast<void*>(bytes.data()));
  // A buffer object names its whole buffer.
  EXPECT_EQ(root::priv::firstStoredRow(bottom, rgba(8, 4, -128), true), bottom);
  // Null has to stay null; an offset added to it would look like a valid address.
  EXPECT_EQ(root::priv::firstStoredRow(nullptr, rgba(8, 4, -128), false), nullptr);
}

TEST(OfxWindow, TimesAndFrameList) {
  // The current time comes first, then times alternately before and after it at growing distance.
  // An even count ends on an earlier time: 4 gives 10, 9, 11, 8. A count of 0 still gives the
  // current time, and 9 gives only seven, three on each side.
  EXPECT_THAT(root::priv::windowTimes(10, 0), ElementsAre(10));
  EXPECT_THAT(root::priv::windowTimes(10, 3), ElementsAre(10, 9, 11));
  EXPECT_THAT(root::priv::windowTimes(10, 4), ElementsAre(10, 9, 11, 8));
  EXPECT_THAT(root::priv::windowTimes(10, 9), ElementsAre(10, 9, 11, 8, 12, 7, 13));
  int a, b, c;
  // The time of each frame is cut toward zero: -1.5 becomes -1, while -0.5 and 0.5 both become 0.
  // Equal numbers are not merged, and the input order is kept.
  auto frames = root::priv::frameList(-0.5, {{-0.5, &a}, {-1.5, &b}, {0.5, &c}});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], std::make_pair(int64_t{0}, static_cast<void*>(&a)));
  EXPECT_EQ(frames[1], std::make_pair(int64_t{-1}, static_cast<void*>(&b)));
  EXPECT_EQ(frames[2], std::make_pair(int64_t{0}, static_cast<void*>(&c)));
}

TEST(OfxDevices, OneMetalDevicePerHostQueue) {
  auto device = vtplatform::metal::CreateSystemDefaultDevice();
  ASSERT_NE(device, nullptr);
  auto q1 = device->newCommandQueue();
  auto q2 = device->newCommandQueue();
  root::DeviceProvider provider;
  // The provider is asked with the host's queue, and that queue is what tells its devices apart.
  auto d1 = provider.getDevice(vtplatform::metal::QueueHandle(*q1));
  ASSERT_NE(d1, nullptr);
  EXPECT_TRUE(d1->isValid());
  EXPECT_FALSE(d1->isCPU());
  // The same queue has to return the same object, not merely an equal one.
  EXPECT_EQ(provider.getDevice(vtplatform::metal::QueueHandle(*q1)), d1);
  auto d2 = provider.getDevice(vtplatform::metal::QueueHandle(*q2));
  EXPECT_NE(d2, d1);
  // A device that cannot work is handed out but not kept.
  auto bad = provider.getDevice(nullptr);
  if (bad) {
    EXPECT_FALSE(bad->isValid());
  }
  // bad is still held here, so a newly made device cannot have the same address by chance.
  EXPECT_NE(provider.getDevice(nullptr), bad);
}

}  // namespace
