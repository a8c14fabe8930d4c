// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The three cached model runs: hits return the stored result, misses run the
// model, and an empty result is never stored.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

#include "parallelsdk/cpu_device.h"
#include "pipeline/runner.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

namespace fb = VT_PLUGINROOT_NS::filter::bv;
using VT_PLUGINROOT_NS::filter::FrameSourceIndex;
using VT_PSDK_NS::xImage;
namespace common = VT_PSDK_NS::common;
using Runner = fb::BVFilterRunner;

struct RunsTest : testing::Test {
  std::chrono::steady_clock::time_point now{};
  VT_PLUGINROOT_NS::filter::CacheClock clock() {
    return [this] { return now; };
  }
  // A cache past its warm-up.
  template <typename Cache, typename Key, typename Entry>
  std::shared_ptr<Cache> warm(std::uint64_t count, const Key& probe, const Entry& e) {
    auto c = std::make_shared<Cache>(count, std::uint64_t{1} << 30, clock());
    c->insert(probe, e);
    now += std::chrono::seconds(6);
    return c;
  }
  std::shared_ptr<xImage> picture(int w, int h) {
    common::Dimensions d;
    d.width = w;
    d.rows = h;
    d.rowBytes = w * 4;
    d.pixelBytes = 4;
    d.planes = 3;
    d.totalRows = h;
    d.pixelType = fb::kPixelFloat;
    auto image = std::make_shared<xImage>(d);
    image->setup(VT_PSDK_NS::xDataBuffer::allocate(static_cast<std::size_t>(w) * h * 12));
    image->zero();
    return image;
  }
  // A runner that holds no model: every miss gives an empty result.
  std::shared_ptr<model::ModelRunner> empty = model::ModelRunner::NewWithApi(nullptr);
};

model::Features codedMap(std::uint8_t label) {
  model::Features raw;
  raw.rawLength = 147456;
  raw.bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[raw.rawLength]);
  std::fill(raw.bytes.get(), raw.bytes.get() + raw.rawLength, label);
  return raw.compress();
}

TEST_F(RunsTest, HitsReturnTheStoredResultAndMissesStoreNothingEmpty) {
  const fb::FrameKey frame{42, FrameSourceIndex{640, 480, 1, 3}};
  const fb::FaceRectKey face{42, FrameSourceIndex{640, 480, 1, 3}, fb::RectOrder{model::Rect{1, 2, 30, 40}}};
  const auto input = picture(384, 384);

  // Face parsing: a stored coded map comes back decoded.
  auto features = warm<fb::FeatureCache>(10, face, fb::FeatCacheEntry{});
  features->insert(face, fb::FeatCacheEntry{codedMap(3)});
  model::Features hit = Runner::_runFaceFeatures(empty, input.get(), face, features);
  ASSERT_TRUE(hit.bytes);
  EXPECT_EQ(hit.rawLength, 147456u);
  EXPECT_EQ(hit.codedLength, 0u);
  EXPECT_EQ(hit.bytes[1000], 3);
  // A miss without a model: empty, and not stored.
  const fb::FaceRectKey other{43, std::get<1>(face), std::get<2>(face)};
  EXPECT_FALSE(Runner::_runFaceFeatures(empty, input.get(), other, features).bytes);
  EXPECT_EQ(features->size(), 1u);

  // Persons: the same with an entry stored without coded bytes, which is a miss.
  auto persons = warm<fb::PersonCache>(10, frame, fb::BodyCacheEntry{});
  fb::BodyCacheEntry uncoded;
  uncoded.features.rawLength = 10;
  uncoded.features.bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[10]{});
  persons->insert(frame, uncoded);
  EXPECT_FALSE(Runner::_runHumanDetection(empty, input.get(), frame, persons, model::Orientation::Square).bytes);

  // Faces: a stored detector output is returned as it is.
  auto faces = warm<fb::FaceCache>(10, frame, fb::FaceCacheEntry{});
  fb::FaceCacheEntry stored;
  stored.features.values = std::shared_ptr<float[]>(new float[4]{0.5f});
  stored.features.rawLength = 16;
  faces->insert(frame, stored);
  const fb::FaceCacheEntry found =
      Runner::_runFaceDetection(empty, input.get(), frame, faces, model::Rect{0, 0, 640, 480});
  EXPECT_EQ(found.features.values, stored.features.values);
  const fb::FrameKey missing{7, std::get<1>(frame)};
  EXPECT_FALSE(Runner::_runFaceDetection(empty, input.get(), missing, faces, model::Rect{0, 0, 640, 480}).hasValues());
  EXPECT_EQ(faces->size(), 1u);
}

TEST_F(RunsTest, NoRunnerOrNoPictureGivesNothingEvenOnAHit) {
  const fb::FrameKey frame{42, FrameSourceIndex{640, 480, 1, 3}};
  auto faces = warm<fb::FaceCache>(10, frame, fb::FaceCacheEntry{});
  fb::FaceCacheEntry stored;
  stored.features.values = std::shared_ptr<float[]>(new float[1]{});
  stored.features.rawLength = 4;
  faces->insert(frame, stored);
  const auto input = picture(640, 480);
  fb::ModelData gone;
  EXPECT_FALSE(Runner::_runFaceDetection(gone, input.get(), frame, faces, {}).hasValues());
  EXPECT_FALSE(Runner::_runFaceDetection(empty, nullptr, frame, faces, {}).hasValues());
}

TEST(BoxBackMapping, MapsLetterboxedBoxesAndSkipsImpossibleDivisors) {
  model::FaceInfos fused;
  fused.faces.push_back({model::FaceID{1}, model::FaceInfo{model::Rect{100, 120, 140, 200}, 0.9f}});
  // 1920 x 1080 in 640 x 480: padY 60, no padX; the tall box is widened.
  const auto mapped = fb::facesToSource(fused, 1920, 1080, 0, 60);
  ASSERT_EQ(mapped.faces.size(), 1u);
  const model::Rect& b = mapped.faces[0].second.box;
  // x: 100 * 1920 / 640 = 300, 140 -> 420; y: (120 - 60) * 1080 / 360 = 180, 200 -> 420.
  // d = (240 - 120) / 2 = 60: x widened to 240 .. 480.
  EXPECT_EQ(b, (model::Rect{240, 180, 480, 420}));
  // Pads leaving no content (a divisor of zero or below) map no face.
  EXPECT_TRUE(fb::facesToSource(fused, 100000, 10, 0, 240).faces.empty());
  EXPECT_TRUE(fb::facesToSource(fused, 10, 100000, 320, 0).faces.empty());
}

TEST(FrameHash, FollowsTheWyhashSteps) {
  // An empty span: mum(seed ^ 0 ^ P0, 0 ^ P1) for seed 0.
  const auto mum = [](std::uint64_t a, std::uint64_t b) {
    const Wide p = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
  };
  constexpr std::uint64_t P0 = 0xa0761d6478bd642full, P1 = 0xe7037ed1a0b428dbull;
  EXPECT_EQ(fb::wyhash64({}, 0), mum(P0, P1));
  // Three bytes: one tail word.
  const std::uint8_t three[3] = {1, 2, 3};
  const std::uint64_t h = 3 * P0;
  EXPECT_EQ(fb::wyhash64(three, 0), mum(mum(0x030201ull ^ P1, h) ^ P0, 3 ^ P1));
  // Different content, different hash; the same content, the same hash.
  const std::uint8_t other[3] = {1, 2, 4};
  EXPECT_NE(fb::wyhash64(three, 0), fb::wyhash64(other, 0));
}

}  // namespace

namespace {

TEST(FilterMends, ACancelledFrameWritesNothingAndKeepsThePreviousResultAndCaches) {
  VT_PSDK_NS::xCPUDevice::buildKernelMap();
  auto device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline);
  fb::ResultData previous;
  previous.personCache = std::make_shared<fb::PersonCache>(1, 0);
  previous.faceRunMilliseconds = 17;
  std::vector<std::uint8_t> src(64 * 4, 9), dst(64 * 4, 0);
  VT_PLUGINROOT_NS::filter::ImageDataDesc source, destination;
  source.dims.width = destination.dims.width = 64;
  source.dims.rows = destination.dims.rows = 1;
  source.dims.rowBytes = destination.dims.rowBytes = 256;
  source.dims.pixelBytes = destination.dims.pixelBytes = 4;
  source.dims.pixelType = destination.dims.pixelType = common::kPixelRGBA;
  source.data = src.data();
  destination.data = dst.data();
  const std::atomic<bool> cancel{true};
  Runner runner;
  const auto result = runner.Filter(device, fb::InputData{}, previous, {source}, destination, &cancel);
  EXPECT_EQ(runner.outcome(), Runner::Outcome::kCancelled);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->personCache, previous.personCache);
  EXPECT_EQ(result->faceRunMilliseconds, 17);
  EXPECT_EQ(dst, std::vector<std::uint8_t>(64 * 4, 0));

  // Without cancelling, a frame too small to retouch is copied and reported
  // passed through, the previous result kept.
  Runner again;
  const auto kept = again.Filter(device, fb::InputData{}, previous, {source}, destination, nullptr);
  EXPECT_EQ(again.outcome(), Runner::Outcome::kPassedThrough);
  EXPECT_EQ(dst, src);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->personCache, previous.personCache);
  // A destination of another layout cannot take the copy: the frame fails.
  destination.dims.pixelType = common::kPixelBGRA;
  Runner failing;
  failing.Filter(device, fb::InputData{}, previous, {source}, destination, nullptr);
  EXPECT_EQ(failing.outcome(), Runner::Outcome::kFailed);
}

TEST(FilterMends, RefillWithoutALiveDeviceFails) {
  auto device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline);
  common::Dimensions d;
  d.width = 320;
  d.rows = 240;
  d.rowBytes = 1280;
  d.pixelBytes = 4;
  d.pixelType = common::kPixelRGBA;
  Runner::Context context;
  Runner::RunContext run;
  ASSERT_TRUE(context.init(device, d, d));
  ASSERT_TRUE(run.init(device, d, d));
  std::vector<std::uint8_t> bytes(1280 * 240);
  VT_PLUGINROOT_NS::filter::ImageDataDesc frame;
  frame.dims = d;
  frame.data = bytes.data();
  auto kernel = device->createKernel();
  EXPECT_TRUE(context.refill(kernel.get(), frame, frame, 0));
  EXPECT_TRUE(run.refill(kernel.get(), frame, frame, 0));
  device.reset();
  EXPECT_FALSE(context.refill(kernel.get(), frame, frame, 0));
  EXPECT_FALSE(run.refill(kernel.get(), frame, frame, 0));
}

// A 320 x 240 frame with its working contexts, rendered without models.
struct FrameFixture {
  explicit FrameFixture(int width = 320, int height = 240) {
    VT_PSDK_NS::xCPUDevice::buildKernelMap();
    dims.width = width;
    dims.rows = height;
    dims.rowBytes = width * 4;
    dims.pixelBytes = 4;
    dims.pixelType = common::kPixelRGBA;
    src.resize(std::size_t(dims.rowBytes) * height);
    dst.resize(src.size());
    // A soft gradient with a little grain, as skin gives the smoothing.
    for (std::size_t i = 0; i < src.size(); ++i)
      src[i] = static_cast<std::uint8_t>(60 + (i % dims.rowBytes) / 16 + (i / dims.rowBytes) / 4 +
                                         (i * 2654435761u >> 28) % 9);
    context->init(device, dims, dims);
    run->init(device, dims, dims);
  }
  std::optional<fb::ResultData> render(const std::optional<fb::ResultData>& previous, fb::InputData input = {}) {
    VT_PLUGINROOT_NS::filter::ImageDataDesc source, destination;
    source.source = VT_PLUGINROOT_NS::filter::ImageDataDesc::Source{dims.width, dims.rows, 1, time++};
    source.dims = destination.dims = dims;
    source.data = src.data();
    source.context = context;
    source.runContext = run;
    destination.data = dst.data();
    Runner runner;
    auto result = runner.Filter(device, input, previous, {source}, destination, nullptr);
    outcome = runner.outcome();
    return result;
  }
  std::shared_ptr<VT_PSDK_NS::xCPUDevice> device =
      std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline);
  common::Dimensions dims;
  std::vector<std::uint8_t> src, dst;
  std::shared_ptr<Runner::Context> context = std::make_shared<Runner::Context>();
  std::shared_ptr<Runner::RunContext> run = std::make_shared<Runner::RunContext>();
  std::int64_t time = 0;
  Runner::Outcome outcome = Runner::Outcome::kNone;
};

std::vector<int> tableValues(const fb::CalcValues& v) {
  std::vector<int> out;
  for (std::uint64_t i = 0; i < v.count; ++i)
    for (const auto& e : {v.edge[i], v.combine[i]}) out.insert(out.end(), {e.x, e.y, e.z, e.w});
  return out;
}

// The smoothing tables depend on the portrait size and the detail base of
// the frame too: a previous frame's tables made for others are not reused,
// and the frame renders as it does on its own.
TEST(FilterMends, SmoothingTablesFollowEveryValueTheyAreMadeFrom) {
  FrameFixture f;
  const auto alone = f.render(std::nullopt);
  ASSERT_EQ(f.outcome, Runner::Outcome::kRendered);
  ASSERT_TRUE(alone && alone->params && alone->calcValues);
  const std::vector<std::uint8_t> expected = f.dst;
  ASSERT_NE(expected, f.src);
  struct Row {
    const char* name;
    int detailBase, portraitSize;
  } rows[] = {{"portrait size", 0, 150}, {"detail base", 40, 0}, {"both", -30, -60}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fb::ResultData previous = *alone;
    previous.params->detailBase += r.detailBase;
    previous.params->portraitSize += r.portraitSize;
    previous.calcValues = fb::prepareFilterParams(*previous.params);
    ASSERT_NE(tableValues(*previous.calcValues), tableValues(*alone->calcValues));
    const auto next = f.render(previous);
    ASSERT_EQ(f.outcome, Runner::Outcome::kRendered);
    ASSERT_TRUE(next && next->calcValues);
    EXPECT_EQ(tableValues(*next->calcValues), tableValues(*alone->calcValues));
    EXPECT_TRUE(f.dst == expected);
  }
}

// The frame key the runner stores a frame's detections under: the wyhash of
// the 4096 bytes sampled at the stride below P / 4095 that is prime to P.
fb::FrameKey frameKey(const std::vector<std::uint8_t>& frame, const FrameSourceIndex& index) {
  const std::uint64_t P = frame.size(), N = 4096;
  std::uint64_t stride = (P - 1) / (N - 1);
  while (stride > 1 && std::gcd(P, stride) != 1) --stride;
  std::vector<std::uint8_t> sampled(N);
  for (std::uint64_t i = 0; i < N; ++i) sampled[i] = frame[i * stride];
  return {fb::wyhash64(sampled, 0), index};
}

std::vector<std::uint8_t> photoFrame(const std::string& name) {
  std::ifstream in(std::string(VT_TEST_PHOTOS_DIR) + "/" + name + "_frame.rgba", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The scene signatures of the detections are taken on the face picture's
// -1..1 scale, which the scene-cut thresholds are set for: from the portrait
// to the cat is a cut. The detector still finds the portrait's face.
TEST(FilterMends, ASceneCutFromThePortraitToTheCatIsSeen) {
  auto runner = model::ModelRunner::New();
  std::ifstream file(std::string(VT_BV_MODELS_DIR) + "/face_boxes.onnx", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_TRUE(runner->LoadModel<model::VtFaceDetector>(bytes, false));
  auto now = std::chrono::steady_clock::time_point{};
  fb::ResultData previous;
  previous.faceCache = std::make_shared<fb::FaceCache>(10, fb::kFaceCacheBytes, [&] { return now; });
  previous.faceCache->insert({0, FrameSourceIndex{}}, fb::FaceCacheEntry{});
  now += std::chrono::seconds(6);
  fb::InputData input;
  input.modelData = runner;

  FrameFixture f(512, 512);
  std::array<float, 144> signatures[2];
  const char* names[2] = {"astronaut", "cat"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(names[k]);
    f.src = photoFrame(names[k]);
    ASSERT_EQ(f.src.size(), 512u * 512u * 4u);
    const FrameSourceIndex index{512, 512, 1, f.time};
    const auto result = f.render(previous, input);
    ASSERT_EQ(f.outcome, Runner::Outcome::kRendered);
    ASSERT_TRUE(result);
    if (k == 0) EXPECT_EQ(result->faces.faces.size(), 1u);
    const auto stored = previous.faceCache->at(frameKey(f.src, index));
    ASSERT_TRUE(stored && stored->signature);
    signatures[k] = *stored->signature;
  }
  double mean = 0;
  int changed = 0;
  for (int c = 0; c < 144; ++c) {
    const double d = std::abs(signatures[0][c] - signatures[1][c]) * 0.5;
    mean += d / 144;
    changed += d > 0.15;
  }
  EXPECT_GT(mean, 0.18);
  EXPECT_GE(changed, 73);
}

// The runtime's table with a Run that throws for one session: a fault deep
// in a model run, on the render thread or inside a model worker.
struct ThrowingApi {
  static inline const OrtApi* real = nullptr;
  static inline std::atomic<OrtSession*> throwing{nullptr};
  static OrtStatusPtr run(OrtSession* session, const OrtRunOptions* options, const char* const* inputNames,
                          const OrtValue* const* inputs, size_t inputCount, const char* const* outputNames,
                          size_t outputCount, OrtValue** outputs) {
    if (session == throwing.load()) throw std::runtime_error("model run failed");
    return real->Run(session, options, inputNames, inputs, inputCount, outputNames, outputCount, outputs);
  }
  ThrowingApi() {
    real = OrtGetApiBase()->GetApi(model::kOrtApiVersion);
    table = *real;
    table.Run = &run;
  }
  OrtApi table{};
};

std::vector<std::uint8_t> modelFile(const std::string& name) {
  std::ifstream in(std::string(VT_BV_MODELS_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Nothing a model run throws leaves the frame: on the render thread or in a
// face-parsing worker, with the workers beside the smoothing or one after
// the other, the frame fails cleanly and its source passes through.
TEST(FilterMends, AModelRunThatThrowsFailsOnlyItsFrame) {
  ThrowingApi api;
  auto runner = model::ModelRunner::NewWithApi(&api.table);
  ASSERT_TRUE(runner->LoadModel<model::VtFaceDetector>(modelFile("face_boxes.onnx"), false));
  ASSERT_TRUE(runner->LoadModel<model::VtFaceFeaturesDetector>(modelFile("face_parsing.onnx"), false));
  OrtSession* const detector = runner->Find<model::VtFaceDetector>()->session->session;
  OrtSession* const parsing = runner->Find<model::VtFaceFeaturesDetector>()->session->session;
  fb::InputData input;
  input.modelData = runner;
  fb::ResultData previous;
  previous.faceRunMilliseconds = 23;
  for (const auto mode : {VT_PSDK_NS::kExecutionInline, VT_PSDK_NS::kExecutionAllButOne}) {
    FrameFixture f(512, 512);
    f.device = std::make_shared<VT_PSDK_NS::xCPUDevice>(mode, 4);
    f.context->init(f.device, f.dims, f.dims);
    f.run->init(f.device, f.dims, f.dims);
    f.src = photoFrame("astronaut");
    ASSERT_EQ(f.src.size(), 512u * 512u * 4u);
    ThrowingApi::throwing = nullptr;
    ASSERT_TRUE(f.render(previous, input));
    ASSERT_EQ(f.outcome, Runner::Outcome::kRendered);
    ASSERT_NE(f.dst, f.src);
    for (OrtSession* const session : {detector, parsing}) {
      SCOPED_TRACE(testing::Message() << "parallel " << (mode != VT_PSDK_NS::kExecutionInline) << ", "
                                      << (session == detector ? "face boxes" : "face parsing"));
      ThrowingApi::throwing = session;
      std::fill(f.dst.begin(), f.dst.end(), 0);
      std::optional<fb::ResultData> result;
      EXPECT_NO_THROW(result = f.render(previous, input));
      EXPECT_EQ(f.outcome, Runner::Outcome::kPassedThrough);
      EXPECT_TRUE(f.dst == f.src);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->faceRunMilliseconds, 23);
    }
  }
  ThrowingApi::throwing = nullptr;
}

}  // namespace
