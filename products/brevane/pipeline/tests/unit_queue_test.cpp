// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// What the level smoothing, the bilateral grid and the masks queue: kernel
// names, argument kinds, work sizes and record bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "pipeline/runner.h"

namespace {

namespace fb = VT_PLUGINROOT_NS::filter::bv;
namespace common = VT_PSDK_NS::common;
using VT_PSDK_NS::xKernel;
using Runner = fb::BVFilterRunner;

// Young-van Vliet coefficients written out from the published recipe.
std::array<float, 4> reference(double sigma) {
  // Works the coefficients out apart from the runner, so the tests do not compare its code with
  // itself. A sigma below 2 uses the constant q, below 10 the square root and from 10 the straight
  // line; sigma 5 gives d = 1.25 and q of about 0.594.
  const double d = sigma / 4;
  const double q = d < 0.5   ? 0.1147705
                   : d < 2.5 ? 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * d)
                             : 0.98711 * d - 0.9633;
  const double q2 = q * q, q3 = q2 * q;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
  const double b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
  const double b2 = -(1.4281 * q2 + 1.26661 * q3);
  const double b3 = 0.422205 * q3;
  // The first three values are the feedback weights and the fourth is the input's weight. Together
  // they add up to 1, so a flat area keeps its value through the blur. The work is done in double
  // and narrowed only here.
  return {float(b1 / b0), float(b2 / b0), float(b3 / b0), float(1 - (b1 + b2 + b3) / b0)};
}

std::vector<std::uint8_t> ints(std::initializer_list<std::int32_t> v) {
  // Gives the raw bytes of 32-bit integers in the machine's own byte order, since the kernels'
  // records are compared byte for byte.
  std::vector<std::uint8_t> out(v.size() * 4);
  std::memcpy(out.data(), std::data(v), out.size());
  return out;
}

float floatAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  // The index counts floats, not bytes. Copying avoids reading a float through a byte pointer that
  // may not be aligned for it.
  float f;
  std::memcpy(&f, bytes.data() + 4 * index, 4);
  return f;
}

struct Queued {
  std::string name;
  std::vector<int> kinds;  // variant index of each argument
  std::pair<std::uint32_t, std::uint32_t> work;
  std::vector<std::uint8_t> record;
};

// Reads the queue without running it, so the tests can check what would run. If an entry had
// several byte-vector arguments, `record` would hold the last one.
std::vector<Queued> queued(const xKernel& kernel) {
  std::vector<Queued> out;
  for (const auto& [k, e] : kernel.entries()) {
    Queued q{e.kernelName, {}, e.workSize, {}};
    for (const auto& [readOnly, value] : e.arguments) {
      q.kinds.push_back(static_cast<int>(value.index()));
      if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&value)) q.record = *b;
    }
    out.push_back(std::move(q));
  }
  return out;
}

// Keeps the queue's order, which lets the tests match the i-th entry with the i-th expected level.
std::vector<Queued> named(const std::vector<Queued>& all, const std::string& name) {
  std::vector<Queued> out;
  for (const auto& q : all)
    if (q.name == name) out.push_back(q);
  return out;
}

// Positions of the alternatives in the argument variant, as `queued` stores them in `kinds`; they
// must follow the order of that variant.
constexpr int kImage = 2, kBuffer = 1, kBytes = 3;

struct QueueTest : testing::Test {
  // Builds the kernel map once for the whole suite, ahead of the first device that SetUp creates.
  static void SetUpTestSuite() { VT_PSDK_NS::xCPUDevice::buildKernelMap(); }

  void SetUp() override {
    device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline);
    common::Dimensions s;
    s.width = 320;
    s.rows = 240;
    s.rowBytes = 320 * 4;
    s.pixelBytes = 4;
    s.pixelType = common::kPixelRGBA;
    ASSERT_TRUE(context.init(device, s, s));
    ASSERT_TRUE(run.init(device, s, s));
    kernel = device->createKernel();
    values = fb::prepareFilterParams(params);
    params.portraitSize = 192;
    params.uniformity = 4095;
    params.sharpness = 10;
    params.smoothing = 77;
  }

  // Level rows of the 240-row pyramid: 240, 121, 61, 31, 16, 9, 5, 3.
  std::uint32_t levelRows(int level) const {
    // Asks the real pyramid instead of repeating its sizes. Each level has half the rows of the
    // one before, rounded down, plus one: 240 gives 121, and 121 gives 61.
    return static_cast<std::uint32_t>(context._pyramid->level(level)->dims().rows);
  }

  // Queues the three stages in order and returns the whole queue unrun. Entries pile up in the
  // fixture's kernel, so a test that calls this again needs a new kernel first. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  std::vector<Queued> smoothing(fb::PyramidInfo info) {
    EXPECT_TRUE(runner.doDetectEdges(context, run, kernel.get(), params, values, info));
    EXPECT_TRUE(runner.doFilters(context, run, kernel.get(), params, values, info));
    EXPECT_TRUE(runner.doFilter1(context, run, kernel.get(), params, values, info));
    return queued(*kernel);
  }

  std::shared_ptr<VT_PSDK_NS::xCPUDevice> device;
  Runner::Context context;
  Runner::RunContext run;
  std::unique_ptr<xKernel> kernel;
  Runner runner;
  fb::FilterParams params = fb::creationParams();
  fb::CalcValues values;
};

TEST_F(QueueTest, LevelPlansQueueEdgesSmoothingBilateralAndBlursOnTheirLevels) {
  // Levels here are those of the pyramid in use. Edges are queued from the finest level up and
  // smoothing from the coarsest down, so the two lists run in opposite directions.
  struct Row {
    const char* name;
    fb::PyramidInfo info;
    std::vector<int> edgeLevels, smoothLevels, bilateralLevels;
    std::vector<float> sigmas;  // level blurs from the coarsest, then the base
    int baseLevel;
  } rows[] = {
      {"n = 4", {4, 0}, {3}, {3}, {}, {2.5f, 5.0f}, 2},
      {"n = 8", {8, 0}, {3, 4, 5, 6, 7}, {7, 6, 5, 4, 3}, {4, 3}, {5, 6, 7, 8, 9, 5}, 3},
      {"half resolution, n = 7", {7, 1}, {2, 3, 4, 5, 6}, {6, 5, 4, 3, 2}, {2}, {5, 6, 7, 8, 9, 5}, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kernel = device->createKernel();
    if (r.info.levelCount == 4) params.uniformity = 0;  // v = rows / 200 < 2.5
    const auto all = smoothing(r.info);
    // Puts back the value the other rows expect; the four-level row needs 0 to get its short plan
    // without bilateral levels.
    params.uniformity = 4095;

    const auto edges = named(all, "process_bv_edgeDetector");
    ASSERT_EQ(edges.size(), r.edgeLevels.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const int L = r.edgeLevels[i];
      // Records carry the full-resolution level number, while the work size follows the actual
      // level. At half resolution level 2 is recorded as 3. The third field turns 0 once that
      // number reaches the level count: with n = 7, level 6 is recorded as 7, and 7 < 7 is false.
      const int scaled = L + r.info.halfResolution;
      EXPECT_EQ(edges[i].kinds, (std::vector<int>{kImage, kImage, kBuffer, kBytes}));
      EXPECT_EQ(edges[i].work.first, levelRows(L));
      EXPECT_EQ(edges[i].record, ints({scaled, 1, scaled < int(r.info.levelCount) ? 1 : 0, 1}));
    }
    const auto smooth = named(all, "process_bv_smoothEdges");
    ASSERT_EQ(smooth.size(), r.smoothLevels.size());
    for (std::size_t i = 0; i < smooth.size(); ++i) {
      EXPECT_EQ(smooth[i].work.first, levelRows(r.smoothLevels[i]));
      EXPECT_EQ(smooth[i].record, ints({r.smoothLevels[i] + r.info.halfResolution}));
    }
    const auto splats = named(all, "process_bv_bilateralStep1_Downsample");
    ASSERT_EQ(splats.size(), r.bilateralLevels.size());
    for (std::size_t i = 0; i < splats.size(); ++i) EXPECT_EQ(splats[i].work.first, levelRows(r.bilateralLevels[i]));
    EXPECT_EQ(named(all, "process_bv_bilateralStep2_ConvolutionIter1").size(), 2 * r.bilateralLevels.size());

    const auto blurs = named(all, "process_gaussianPixelYcc_H");
    ASSERT_EQ(blurs.size(), r.sigmas.size());
    for (std::size_t i = 0; i < blurs.size(); ++i) {
      SCOPED_TRACE(i);
      // 80 bytes are 20 floats in groups of four, one per channel. Coefficient k of the first
      // channel is therefore float 4 * k.
      ASSERT_EQ(blurs[i].record.size(), 80u);
      const auto c = reference(r.sigmas[i]);
      for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(floatAt(blurs[i].record, 4 * k), c[k]);
    }
    // The base blur is queued after the level blurs, so it is the last entry and must run at the
    // base level's size.
    EXPECT_EQ(blurs.back().work.first, levelRows(r.baseLevel));

    // The level-1 record: L', halfResolution, 2, smoothing, six zeros.
    const auto level1 = named(all, "process_bv_combineLevel1");
    ASSERT_EQ(level1.size(), 1u);
    EXPECT_EQ(level1[0].record, ints({1 + r.info.halfResolution, r.info.halfResolution, 2, 77, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(level1[0].kinds, (std::vector<int>{kImage, kImage, kImage, kImage, kImage, kImage, kBuffer, kBytes}));
    const auto combines = named(all, "process_bv_combineLevels");
    // Level 1 has its own kernel, checked above, and the general one runs n - 3 times: once for n
    // = 4 and five times for n = 8.
    EXPECT_EQ(combines.size(), r.info.levelCount - 3);
    for (const auto& c : combines) EXPECT_EQ(c.record.size(), 40u);
  }
}

TEST_F(QueueTest, SharpnessZeroQueuesNoLumaBlur) {
  // With the fixture's sharpness of 10 the blur is there once. This proves the kernel name right,
  // without which the empty results below would mean nothing.
  EXPECT_EQ(named(smoothing({8, 0}), "process_gaussianPixelYccY_H").size(), 1u);
  kernel = device->createKernel();
  params.sharpness = 0;
  const auto all = smoothing({8, 0});
  EXPECT_TRUE(named(all, "process_gaussianPixelYccY_H").empty());
  EXPECT_TRUE(named(all, "process_gaussianPixelYccY_V_up").empty());
}

TEST_F(QueueTest, BilateralStrengthAndGridFollowTheWorkedExamples) {
  const auto a = fb::bilateralGrid(240, 135, 2047, 8, 3, 192);
  EXPECT_EQ(a.cols, 85);
  EXPECT_EQ(a.rows, 50);
  EXPECT_EQ(a.strength, 831);
  // Changing only the fifth argument from 3 to 4 lowers the strength from 831 to 511, and a
  // uniformity of 0 gives no strength at all.
  EXPECT_EQ(fb::bilateralGrid(240, 135, 2047, 8, 4, 192).strength, 511);
  EXPECT_EQ(fb::bilateralGrid(240, 135, 0, 8, 3, 192).strength, 0);
  // The grid record as the kernels receive it.
  params.uniformity = 2047;
  // The same level serves as source and destination, so the filter has to work in place.
  auto S = run._smoothed->level(3);
  ASSERT_TRUE(runner._bilateral(context, run, kernel.get(), S, S, 8, 3, {8, 0}, params));
  const auto all = queued(*kernel);
  // The checks below go by position: clearing comes first, upsampling and interpolation last, and
  // six entries lie between entry 1 and the upsampling.
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[0].name, "process_bv_bilateralStep0_bufferZero");
  EXPECT_EQ(all[8].name, "process_bv_bilateralStep3_Upsample");
  EXPECT_EQ(all[9].name, "process_bv_bilateralStep4_Interpolate");
  const auto g = fb::bilateralGrid(S->dims().width, S->dims().rows, 2047, 8, 3, 192);
  // The record is four integers followed by two floats, 24 bytes in all. 22 is the grid's depth,
  // which is why the clearing step covers 22 x rows x columns cells.
  auto record = ints({g.cols, g.rows, 22, 831});
  const float cell = 3.0f, bin = 240.0f;
  record.insert(record.end(), reinterpret_cast<const std::uint8_t*>(&cell),
                reinterpret_cast<const std::uint8_t*>(&cell) + 4);
  record.insert(record.end(), reinterpret_cast<const std::uint8_t*>(&bin),
                reinterpret_cast<const std::uint8_t*>(&bin) + 4);
  EXPECT_EQ(all[1].record, record);
  EXPECT_EQ(all[0].work,
            (std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(22 * g.rows * g.cols), 1}));
  // The work is two rows and two columns smaller than the grid.
  EXPECT_EQ(all[2].work, (std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(g.rows - 2),
                                                                  static_cast<std::uint32_t>(g.cols - 2)}));
}

TEST_F(QueueTest, MaskSigmasScaleWithTheFaceAndStayClamped) {
  // With side 128 the factor is 128 / 512 = 0.25, so 80 / 2 x 0.25 = 10. Side 8 would give 0.016
  // but counts as 0.1: 40 becomes 4, and 20 becomes 2, raised to 2.5. Side 4096 counts as 4 and
  // not 8: 80 x 1.25 / 2 x 4 = 200, while the third channel's 300 is cut to 212.13.
  struct Row {
    const char* name;
    int feathering;
    int side;  // face rectangle at quarter size
    std::array<float, 4> sigmas;
  } rows[] = {
      // {80, 40, 100, 200} halved, times side / 512, clamped to 2.5 .. 212.13.
      {"feathering 0", 0, 128, {10.0f, 5.0f, 12.5f, 25.0f}},
      {"tiny face: size factor 0.1 and the lower clamp", 0, 8, {4.0f, 2.5f, 5.0f, 10.0f}},
      // 1 + 100 / 400 = 1.25 and 1 + 100 / 200 = 1.5 as real numbers.
      {"feathering 100, large face: the upper clamp",
       100,
       4096,
       {200.0f, 100.0f, 212.13209533691406f, 212.13209533691406f}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kernel = device->createKernel();
    params.feathering = r.feathering;
    Runner::MaskContext masks;
    masks.faceCount = {1};
    masks.faces.resize(1);
    masks.faces[0][0].image = run._faceLabels[0];
    masks.faces[0][0].quarterRect = {0, 0, r.side, r.side};
    ASSERT_TRUE(runner.faceMaskStep(context, run, masks, kernel.get(), params));
    EXPECT_EQ(context._faceCount, 1);
    ASSERT_TRUE(run._faceMasks[0]);
    // The step runs the queue per face; a fresh look at what one face queues.
    kernel = device->createKernel();
    const auto q = run.maskOutDims(run._sourceDims);
    const auto h = VT_PSDK_NS::xPyramid::nextDims(run._sourceDims);
    // Radius 0 keeps the box blurs (and their queue runs) out of the way.
    params.feathering = -25;
    // Taken from the row and not from `params`, whose feathering was just changed to silence the
    // box blurs. The blur sigmas thus still belong to the row's feathering.
    const double L = 1.0 + r.feathering / 400.0;
    std::array<float, 4> base = {float(80 * L), float(40 * L), float(100 * (1.0 + r.feathering / 200.0)), 200.0f};
    runner._createMaskImage(0, context, run, kernel.get(), {run._faceLabels[0]->descr()}, {{0, 0, r.side, r.side}}, q,
                            h, base, 512.0f, "Full", {}, false, params);
    const auto stage1 = named(queued(*kernel), "process_guassianBlurMask8_stage1");
    ASSERT_EQ(stage1.size(), 1u);
    ASSERT_EQ(stage1[0].record.size(), 80u);
    // The first four floats are the first coefficient for each of the four channels. It changes
    // with sigma, so comparing it alone checks each channel's sigma.
    for (int ch = 0; ch < 4; ++ch) EXPECT_FLOAT_EQ(floatAt(stage1[0].record, ch), reference(r.sigmas[ch])[0]) << ch;
    EXPECT_TRUE(named(queued(*kernel), "process_combineMasks3").empty());
    EXPECT_EQ(named(queued(*kernel), "process_scaleUp2BilinearMultiMask_stage1").size(), 1u);
  }
}

// The face masks' rows as they hold them (four 16-bit channels a pixel).
std::vector<std::uint16_t> maskValues(const VT_PSDK_NS::xImage& image) {
  // Copies the image to host memory and takes only width x 4 values from each row, stepping by the
  // row's byte length. Any padding stays out, so two results can be compared value by value.
  const auto host = image.copy()->toHost();
  const common::Dimensions& d = host->dims();
  std::vector<std::uint16_t> out;
  for (int y = 0; y < d.rows; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(host->buffer()->data() + std::size_t(y) * d.rowBytes);
    out.insert(out.end(), row, row + std::size_t(d.width) * 4);
  }
  return out;
}

// Two faces of different sizes: the combined mask is, pixel by pixel and
// channel by channel, the larger of the two faces' own masks.
TEST_F(QueueTest, EveryFaceJoinsTheCombinedFaceMask) {
  // The same label fills each face's image, so the masks differ only through the rectangles' place
  // and size.
  const std::vector<std::uint8_t> skin(384 * 384, 4);
  for (const auto& labels : run._faceLabels) labels->fillFrom(skin.data(), skin.size());
  const model::Rect rects[2] = {{2, 2, 30, 30}, {44, 24, 64, 44}};
  // Each face's mask made alone, in the first slot.
  std::vector<std::uint16_t> alone[2];
  for (int f = 0; f < 2; ++f) {
    Runner::MaskContext masks;
    masks.faceCount = {1};
    masks.faces.resize(1);
    masks.faces[0][0].image = run._faceLabels[0];
    masks.faces[0][0].quarterRect = rects[f];
    ASSERT_TRUE(runner.faceMaskStep(context, run, masks, kernel.get(), params));
    // The step returns with work still queued; the mask holds its final values only after this
    // run. They are read at once because the next pass writes the same slot again.
    ASSERT_TRUE(kernel->run());
    alone[f] = maskValues(*run._faceMasks[0]);
  }
  Runner::MaskContext masks;
  masks.faceCount = {2};
  masks.faces.resize(1);
  for (int f = 0; f < 2; ++f) {
    masks.faces[0][f].image = run._faceLabels[f];
    masks.faces[0][f].quarterRect = rects[f];
  }
  ASSERT_TRUE(runner.faceMaskStep(context, run, masks, kernel.get(), params));
  ASSERT_TRUE(kernel->run());
  const std::vector<std::uint16_t> combined = maskValues(*run._faceMasks[0]);
  ASSERT_EQ(combined.size(), alone[0].size());
  std::size_t wrong = 0, second = 0;
  for (std::size_t i = 0; i < combined.size(); ++i) {
    wrong += combined[i] != std::max(alone[0][i], alone[1][i]);
    // Counts the values where the second face's mask is the larger. Unless there are enough of
    // them, a combined mask that ignored the second face could still equal the maximum.
    second += alone[1][i] > alone[0][i];
  }
  EXPECT_GT(second, combined.size() / 20);
  EXPECT_EQ(wrong, 0u);
}

// A queue that runs nothing and reports its run number `failing` failed.
class FailingQueue final : public xKernel {
 public:
  FailingQueue(std::weak_ptr<const VT_PSDK_NS::xDevice> device, int failing)
      : xKernel(std::move(device)), _failing(failing) {}
  // Accepts any kernel name, so the steps can queue their work without the kernels being looked
  // up.
  bool verify(const std::string&) const override { return true; }
  bool run() override {
    // Empties the queue as a real run would, whether or not this run is reported as failed.
    _clearEntries();
    // The count rises before the comparison, so the first run is number 1, and a `failing` of 0
    // never matches.
    return ++runs != _failing;
  }
  int runs = 0;

 private:
  int _failing;
};

// The masks run the queue between their box-blur passes: a failure of any
// of those runs fails the mask step, as a failure of its last run does.
TEST_F(QueueTest, AFailedRunBetweenTheBoxBlurPassesFailsTheMaskSteps) {
  // Gives the box blurs a radius above 0; without them the step would have no runs in between to
  // fail.
  params.feathering = 50;
  const std::vector<std::uint8_t> skin(384 * 384, 4);
  run._faceLabels[0]->fillFrom(skin.data(), skin.size());
  // One face, and the person: two runs inside the blurs, then the step's own.
  for (const int failing : {1, 2, 3}) {
    SCOPED_TRACE(failing);
    Runner::MaskContext masks;
    masks.faceCount = {1};
    masks.faces.resize(1);
    masks.faces[0][0].image = run._faceLabels[0];
    masks.faces[0][0].quarterRect = {4, 4, 60, 50};
    FailingQueue faces(device, failing);
    EXPECT_FALSE(runner.faceMaskStep(context, run, masks, &faces, params));
    // The count equals the failing number only if the step stops at that run and does not go on
    // with the rest.
    EXPECT_EQ(faces.runs, failing);

    // The person step takes its labels and their size from these fields, here borrowed from the
    // face's label image.
    masks.personImages = {run._faceLabels[0]};
    masks.personView = run._faceLabels[0]->dims();
    FailingQueue persons(device, failing);
    EXPECT_FALSE(runner.personMaskStep(context, run, masks, &persons, params));
    EXPECT_EQ(persons.runs, failing);
  }
  // The same step without a failure ends after exactly 3 runs, so failing 1, 2 and 3 above covers
  // each run of the face step.
  FailingQueue none(device, 0);
  Runner::MaskContext masks;
  masks.faceCount = {1};
  masks.faces.resize(1);
  masks.faces[0][0].image = run._faceLabels[0];
  masks.faces[0][0].quarterRect = {4, 4, 60, 50};
  EXPECT_TRUE(runner.faceMaskStep(context, run, masks, &none, params));
  EXPECT_EQ(none.runs, 3);
}

}  // namespace
