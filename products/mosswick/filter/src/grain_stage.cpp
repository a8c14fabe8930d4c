// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filter/mw_filter.h"
#include "grain_apply.h"
#include "grain_bands.h"

// Derives grain settings from the film parameters, queues the kernels that build three half-size
// grain planes, and queues the last kernel, which merges them with the picture into the
// destination. Kernels are only queued here and do their work when the caller runs the queue. The
// seed that doGenerateGrain derives from the frame time has to be handed on to
// _process_applyGrain. Grain passes back and forth between the grain planes and the scratch planes
// of the context, whose two zero flags tell whether those planes still hold zeros.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

namespace {

// Film gauge widths in millimetres: 8mm, 16mm, 35mm, 70mm.
constexpr double kGaugeWidth[4] = {5.8, 12.5, 24.0, 52.0};

// Copies the raw memory of a record, so T must be trivially copyable and laid out as the receiving
// kernel reads it.
template <typename T>
std::vector<std::uint8_t> bytesOf(const T& record) {
  std::vector<std::uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

std::vector<std::uint8_t> ints(std::initializer_list<std::int32_t> values) {
  std::vector<std::uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// Rows come first, then columns; swapping them would transpose the work area.
std::pair<std::uint32_t, std::uint32_t> workOf(const xImage& image) {
  return {static_cast<std::uint32_t>(image.dims().rows), static_cast<std::uint32_t>(image.dims().width)};
}

}  // namespace

// Velocity is a percentage of the frame rate: velocity 50 at time 3000 with step 1000 gives 1.5,
// hence index 1. A zero velocity or step returns 0 before the division.
std::int64_t grainFrameIndex(std::int32_t velocity, long long time, long long timeStep) {
  if (velocity == 0 || timeStep == 0) return 0;
  // The sign of the step is dropped, so only velocity and time decide the sign of the index.
  const double step = std::fabs(static_cast<double>(timeStep));
  const double f = (velocity / (step * 100.0)) * static_cast<double>(time);
  // Beyond +-2^63 (or not a number) there is no frame index: still grain.
  if (!std::isfinite(f) || f >= 9223372036854775808.0 || f < -9223372036854775808.0) return 0;
  // Truncates toward zero, so fractions on both sides of time 0 share index 0. The range test
  // above keeps the cast defined.
  return static_cast<std::int64_t>(f);
}

// Returns two values in one word, scale in the low 32 bits and softness in the high 32, which
// Filter unpacks the same way.
std::uint64_t MWFilterRunner::_calcAutoGrainResolution(const common::Dimensions&, const FilterParams& p) const {
  const int g = std::clamp(p.filmFormat, 0, 3);
  // The gauge width is turned into inches: format 1 gives 1920 / (12.5 / 25.4) = 3901. Format 0
  // gives 8408, the upper limit, and format 3 gives 937, which is raised to 1800.
  const double quotient = std::trunc(1920.0 / (kGaugeWidth[g] / 25.4));
  const std::int32_t scale = static_cast<std::int32_t>(std::clamp(quotient, 1800.0, 8408.0));
  // With luminance 64, density 5 and scale 3901 this is 64 * 5 * 21.67 / 128, truncated to 54.
  const double soft = std::trunc(p.grainLuminance * (p.grainDensity * (scale / 180.0)) * 0.0078125);
  const std::int32_t softness = static_cast<std::int32_t>(std::clamp(soft, 0.0, 400.0));
  return static_cast<std::uint32_t>(scale) | (std::uint64_t{static_cast<std::uint32_t>(softness)} << 32);
}

GrainSettings MWFilterRunner::_prepareGrainParams(const FilterParams& p) const {
  GrainSettings g;
  g.density = p.grainDensity;
  g.scale = p.grainScale;
  g.velocity = p.grainVelocity;
  g.flicker = p.grainFlicker;
  g.softness = p.grainSoftness;
  g.lumaAmount = p.grainLuminance;
  g.chromaAmount = p.grainChroma;
  g.monochrome = 0;
  std::copy(std::begin(p.grainColourBalance), std::end(p.grainColourBalance), g.colourBalance);
  for (int k = 0; k < 3; ++k) {
    // The 64-bit weight makes the products below 64-bit, so they do not overflow before the shift.
    // A weight of 128 is unity: amount 50 with weight 64 gives 25.
    const std::int64_t w = p.octaveWeights[k];
    g.octaves[k].amplitudeY = static_cast<std::int32_t>((g.lumaAmount * w) >> 7);
    g.octaves[k].amplitudeCr = static_cast<std::int32_t>((g.chromaAmount * w) >> 7);
    g.octaves[k].amplitudeCb = static_cast<std::int32_t>((g.chromaAmount * w) >> 7);
    g.octaves[k].reserved = 0;
  }
  const std::int32_t S = p.grainTone[0], M = p.grainTone[1], M2 = p.grainTone[2], H = p.grainTone[3];
  // The four tones sit at points 0, 4, 6 and 9, with integer interpolation between them and the
  // last tone repeated at point 10. S = 0 and M = 100 give 0, 25, 50, 75, 100.
  const std::int32_t curve[11] = {S,
                                  (3 * S + M) / 4,
                                  (2 * S + 2 * M) / 4,
                                  (S + 3 * M) / 4,
                                  M,
                                  (M + M2) / 2,
                                  M2,
                                  (2 * M2 + H) / 3,
                                  (M2 + 2 * H) / 3,
                                  H,
                                  H};
  // All rows receive the same curve, capped at 128 from above only.
  for (auto& row : g.responseCurves)
    for (int i = 0; i < 11; ++i) row[i] = std::min(curve[i], 128);
  return g;
}

bool MWFilterRunner::doGenerateGrain(MWContext& ctx, xKernel* kernel, const GrainSettings& g, long long time,
                                     long long timeStep, int& frameSeed) const {
  // Checked before anything is queued or any plane is touched, so a refusal leaves the context as
  // it was.
  if (!kernel || !ctx._grainY || !ctx._grainCr || !ctx._grainCb || !ctx._grainTempY || !ctx._grainTempCr ||
      !ctx._grainTempCb || !ctx._inputImage)
    return false;
  const std::int64_t F = grainFrameIndex(g.velocity, time, timeStep);
  // A local copy, because flicker changes the amplitudes while g stays as it is for the later
  // apply step.
  std::int32_t amp[3][4];
  for (int k = 0; k < 3; ++k) {
    amp[k][0] = g.octaves[k].amplitudeY;
    amp[k][1] = g.octaves[k].amplitudeCr;
    amp[k][2] = g.octaves[k].amplitudeCb;
    amp[k][3] = g.octaves[k].reserved;
  }
  std::int32_t d = g.density;
  // Flicker weakens odd frames only, by half its percentage: flicker 40 scales by 0.8, so
  // amplitude 50 becomes 40. The low bit also tells odd from even for negative indices.
  if (g.velocity != 0 && g.flicker != 0 && (F & 1) != 0) {
    for (auto& octave : amp)
      for (auto& a : octave)
        a = static_cast<std::int32_t>(static_cast<float>(a) * (100.0f - 0.5f * g.flicker) / 100.0f);
    d = static_cast<std::int32_t>((100.0 - 0.5 * g.flicker) * d / 100.0);
  }
  // Maps density to 1 through 11: a negative or zero density gives 1, and 10 or more gives 11.
  const std::int32_t level = d < 0 ? 1 : std::min(d, 10) + 1;

  // Seeds: the unsigned 64-bit sum, so that a negative index wraps as the
  // records' consumers expect.
  const std::uint64_t base = static_cast<std::uint64_t>(F) * 1000u + static_cast<std::uint64_t>(std::int64_t{g.scale});
  // The remainder is at most 2147483646 and so fits a signed 32-bit value. Index 2 with scale 1800
  // has base 3800, so seed(18) is 3818.
  const auto seed = [&](std::uint64_t k) { return static_cast<std::int32_t>((base + k) % 2147483647u); };

  // Forty words whose positions are fixed by the kernel: doubled amplitudes in 0 to 11, settings
  // up to 23, seeds from 24 on.
  std::int32_t fine[40] = {};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4; ++i) fine[4 * k + i] = amp[k][i] * 2;
  fine[12] = 0;
  fine[13] = 0;
  // The balance entries are picked out of order, so the indices matter as much as the positions.
  fine[14] = g.colourBalance[4];
  fine[15] = g.colourBalance[0];
  fine[16] = g.colourBalance[2];
  fine[17] = g.colourBalance[6];
  fine[18] = g.colourBalance[9];
  fine[19] = g.colourBalance[10];
  fine[20] = 0;
  fine[21] = ctx._grainY->dims().width;
  fine[22] = g.monochrome;
  fine[23] = level;
  for (int k = 0; k < 16; ++k) fine[24 + k] = seed(static_cast<std::uint64_t>(k));
  // Offset 18 lies outside the 0 to 15 used above, which gives the apply step a seed of its own.
  frameSeed = seed(18);

  const auto& input = ctx._inputImage->dims();
  const double shorter = std::min(input.width, input.rows) / 1920.0;
  // The scale follows the shorter picture side and never drops below 1800. For 3840 x 2160 and
  // scale 2400 it is 2400 * 1.125 = 2700.
  float X = static_cast<float>(static_cast<float>(std::max(1800, g.scale)) * shorter);
  X = std::max(X, 1800.0f);
  // Only half of the excess over 1800 is kept: 2700 gives 2250.
  const float R = (X - 1800.0f) * 0.5f + 1800.0f;
  const float truncR = std::trunc(R);
  // Grows with that excess: amplitude 100 at 2250 gives 100 * 2 * 450 / 1800 = 50. At 1800 it is
  // 0. The amplitude used already includes flicker.
  const float strength = std::min(256.0f, static_cast<float>(amp[0][0]) * 2.0f * (truncR - 1800.0f) / 1800.0f);
  const std::int32_t s = static_cast<std::int32_t>(std::trunc(strength));

  const auto work = workOf(*ctx._grainY);
  const auto smooth = ints({s, 0});
  // Binds inputs, outputs and then the record, in that order; a null input list suits a kernel
  // that starts from its outputs alone.
  const auto add3 = [&](const char* name, const std::shared_ptr<xImage>* in, const std::shared_ptr<xImage>* out,
                        const std::vector<std::uint8_t>& record) {
    auto& e = kernel->add(name);
    if (in)
      for (int k = 0; k < 3; ++k) e.param(in[k], true);
    for (int k = 0; k < 3; ++k) e.param(out[k], false);
    e.param(record);
    e.workSize = work;
  };
  const std::shared_ptr<xImage> grain[3] = {ctx._grainY, ctx._grainCr, ctx._grainCb};
  const std::shared_ptr<xImage> temp[3] = {ctx._grainTempY, ctx._grainTempCr, ctx._grainTempCb};
  std::vector<std::uint8_t> fineBytes(sizeof fine);
  std::memcpy(fineBytes.data(), fine, sizeof fine);
  // The fine grain is added to the scratch planes, which must hold zeros;
  // every later step writes its planes whole.
  if (!ctx._grainTempZero) {
    for (const auto& plane : temp) plane->zero();
  }
  // Both flags drop as soon as the writes are queued, so even a frame that fails later has its
  // planes cleared again when zeros are needed.
  ctx._grainTempZero = false;
  ctx._grainPlanesZero = false;
  add3("process_addFineGrain", nullptr, temp, fineBytes);
  add3("process_mwSmoothGrain", temp, grain, smooth);
  add3("process_scaleGrain", grain, temp,
       ints({1800, static_cast<std::int32_t>(truncR), g.monochrome, static_cast<std::int32_t>(F & 0xffffffff)}));
  // Three more smoothings temp -> grain -> temp -> grain in one banded run,
  // which reads the scratch planes once and leaves them as they are.
  const std::int32_t bandRows = VT_PSDK_NS::mw::smoothGrainBandRows(static_cast<std::int32_t>(work.first));
  auto& bands = kernel->add("process_mwSmoothGrainBands");
  for (const auto& plane : temp) bands.param(plane, true);
  for (const auto& plane : grain) bands.param(plane, false);
  bands.param(ints({s, bandRows}));
  // One work item per row, unlike the steps above, with the band height passed in the record.
  bands.workSize = {work.first, 1};
  return true;
}

bool MWFilterRunner::_process_applyGrain(MWContext& ctx, xKernel* kernel, const GrainSettings& g, const FilterParams& p,
                                         int frameSeed) const {
  if (!kernel || !ctx._inputImage || !ctx._workImage || !ctx._destinationImage || !ctx._grainY || !ctx._grainCr ||
      !ctx._grainCb)
    return false;
  VT_PSDK_NS::mw::GrainApplyArgs args{};
  args.frameSeed = frameSeed;
  // These come from g and so lack the flicker reduction, which doGenerateGrain applies to its own
  // copy.
  args.amplitudeY = g.octaves[0].amplitudeY;
  args.amplitudeCr = g.octaves[0].amplitudeCr;
  args.amplitudeCb = g.octaves[0].amplitudeCb;
  args.monochrome = g.monochrome;
  std::copy(std::begin(g.responseCurves[0]), std::end(g.responseCurves[0]), args.responseCurve);
  args.blend = p.blendAmount;
  args.viewMode = p.beforeAfterMode;
  args.splitOffset = p.beforeAfterOffset;
  const auto& dst = ctx._destinationImage->dims();
  auto& e = kernel->add("process_applyMWGrain_" + VT_PSDK_NS::func::imagePixelName(dst.pixelType, dst.pixelBytes));
  e.param(ctx._inputImage, true);
  // Holds a picture only when _processBlur left its result in the scratch; otherwise the work
  // image is current, softened in place or not at all.
  if (!ctx._softened.image.expired())
    e.param(ctx._softened, true);
  else
    e.param(ctx._workImage, true);
  e.param(ctx._destinationImage, false)
      .param(ctx._grainY, true)
      .param(ctx._grainCr, true)
      .param(ctx._grainCb, true)
      .param(bytesOf(args));
  e.workSize = workOf(*ctx._workImage);
  return true;
}

}  // namespace filter::mw
VT_PLUGINROOT_NAMESPACE_END
