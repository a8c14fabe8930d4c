// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <cmath>
#include <cstring>

#include "color_lut.h"
#include "filter/mw_filter.h"
#include "parallelsdk/device.h"

// Turns the film look's settings into colour work on the device. The settings are first normalised
// in place, then the part that shapes the colour tables is copied into a key, and the tables,
// white balance, exposure and input LUT are baked into one lattice. Rendering leaves the bake
// queued, followed by the kernel that applies it to the source, and reuses a lattice the context
// already holds. Export builds its own tables, runs the bake at once and copies the lattice to the
// host. Both routes need the normalised settings, not the raw ones.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

namespace {

// luma and chroma are the strengths at a grainIntensity of 100. Type 3 has 30 and 20, which an
// intensity of 50 turns into 15 and 10.
struct GrainType {
  std::int32_t density, luma, chroma;
};
// ISO 100, ISO 200, ISO 400, ISO 800, Luma Noise, Color Noise.
constexpr GrainType kGrainTypes[6] = {{2, 15, 10}, {2, 20, 15}, {2, 30, 20}, {2, 40, 30}, {5, 50, 0}, {9, 10, 100}};

// Copies the object's raw bytes, so T has to be trivially copyable. The bytes serve both as kernel
// parameter and as part of the comparison that decides whether a lattice can be reused.
template <typename T>
std::vector<std::uint8_t> bytesOf(const T& record) {
  std::vector<std::uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// Slots 0, 2 and 4 are given; 1 and 3 become the mean of their neighbours. The shift rounds down,
// also below zero: -3 and 0 give -2, where a division would give -1.
void deriveBandSlots(BandRows& rows) {
  for (auto& row : rows) {
    row[1] = (row[0] + row[2]) >> 1;
    row[3] = (row[2] + row[4]) >> 1;
  }
}

}  // namespace

// Rewrites the record in place and may run only once on it: a second pass would add 256 to
// lumaColorBalance again and scale custom grain strengths twice. Grain types 1 to 6 take their
// values from the table; any other value uses the custom controls.
void MWFilterRunner::_prepareFilterParams(FilterParams& p) const {
  const std::int32_t t = p.grainType;
  std::int32_t lumaBase, chromaBase, e = 0, d = 0, c = 0;
  if (t >= 1 && t <= 6) {
    const GrainType& type = kGrainTypes[t - 1];
    p.grainDensity = type.density;
    lumaBase = type.luma;
    chromaBase = type.chroma;
    // The same value that a custom tone control at 0 yields: (0 + 128) / 2 = 64.
    for (auto& tone : p.grainTone) tone = 64;
  } else {
    lumaBase = p.grainLuminance;
    chromaBase = p.grainChroma;
    // Kept aside because the slot is overwritten before its second use. Without the copy a midtone
    // of 0 would give 64 in slot 1 but 96 in slot 2.
    const std::int32_t midtone = p.grainTone[1];
    p.grainTone[0] = (p.grainTone[0] + 128) / 2;
    p.grainTone[1] = (midtone + 128) / 2;
    p.grainTone[2] = (midtone + 128) / 2;
    p.grainTone[3] = (p.grainTone[3] + 128) / 2;
    // These three have to be read before the derivation below overwrites their slots. For the
    // table's types they stay 0, which makes every derived balance 128.
    e = p.grainColourBalance[0];
    d = p.grainColourBalance[6];
    c = p.grainColourBalance[9];
  }
  // 64-bit products: the record's fields are limited by their mappings, but a
  // hand-made record must not overflow here either.
  const auto amount = [&](std::int32_t base) {
    // The division truncates and the result is limited to 0 to 128: 15 at intensity 50 gives 7,
    // and 100 at intensity 200 gives 128.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{base} * p.grainIntensity / 100, 0, 128));
  };
  p.grainLuminance = amount(lumaBase);
  p.grainChroma = amount(chromaBase);
  p.octaveWeights[0] = 128;
  p.octaveWeights[1] = 32;
  p.octaveWeights[2] = 8;
  p.octaveWeights[3] = 0;
  std::int32_t* b = p.grainColourBalance;
  b[0] = 128 + e;
  // The halved entries lie midway between their neighbours. With e = 20 and d = -10, slots 0 to 2
  // are 148, 133 and 118, and slots 4 to 7 are 108, 123, 138 and 143. Slot 8 is left as it came.
  b[1] = (256 + e + d) / 2;
  b[2] = 128 + d;
  b[3] = 128 - e;
  b[4] = 128 - e;
  b[5] = (256 - e - d) / 2;
  b[6] = 128 - d;
  b[7] = (256 + e - d) / 2;
  b[9] = 128 + c;
  b[10] = 128 - c;
  b[11] = 128 - c;
  for (auto& row : p.hslHue) row[1] = row[3] = 0;
  deriveBandSlots(p.hslSaturation);
  deriveBandSlots(p.hslLuminance);
  deriveBandSlots(p.bwColorResponse);
  // In monochrome the balance is 0 whatever the control says, so moving it does not change the
  // table key.
  for (auto& v : p.lumaColorBalance) v = p.monochrome == 1 ? 0 : v + 256;
}

// Expects a record that _prepareFilterParams has normalised. A new setting that shapes the tables
// has to be added here, or a frame with an equal key would borrow outdated tables. Gamma,
// exposure, temperature, tint and blendAmount are absent because they enter the bake record or
// later work, not the key.
MWFILTER MWFilterRunner::_create_mw_lut_params(const FilterParams& p) const {
  MWFILTER f;
  f.contrast = p.contrast;
  f.brightness = p.brightness;
  f.blacks = p.blacks;
  f.shadows = p.shadows;
  f.whites = p.whites;
  f.highlights = p.highlights;
  f.lumaColorBalance = p.lumaColorBalance;
  f.midPoint = p.midPoint;
  f.shadowPoint = 0;
  f.highlightPoint = 0;
  f.hslHue = p.hslHue;
  f.hslSaturation = p.hslSaturation;
  f.hslLuminance = p.hslLuminance;
  f.masterHue = p.masterHue;
  f.masterSaturation = p.masterSaturation;
  f.skinProtect = p.skinProtect;
  f.skinWarmth = p.skinWarmth;
  f.skinTint = p.skinTint;
  f.bwColorBalance = p.bwColorBalance;
  f.bwColorResponse = p.bwColorResponse;
  f.shadowBlueYellow = p.shadowBlueYellow;
  f.shadowGreenRed = p.shadowGreenRed;
  f.shadowStrength = p.shadowStrength;
  f.highlightBlueYellow = p.highlightBlueYellow;
  f.highlightGreenRed = p.highlightGreenRed;
  f.highlightStrength = p.highlightStrength;
  f.toningMidPoint = p.toningMidPoint;
  f.highlightsSameAsShadows = p.highlightsSameAsShadows;
  f.monochrome = p.monochrome;
  return f;
}

// With a context the lattice has the fixed render size and goes into the context's buffer; without
// one it has lutExportSize and goes into a buffer of the kernel. A non-null out makes the queue
// run here. True can also mean that nothing was queued, because the context's lattice still fits.
bool MWFilterRunner::_process_fillMWColorLUTImage(MWContext* context, xKernel* kernel, const FilterParams& p,
                                                  const MWLUT& lut, const VT_PSDK_NS::func::CubeLut& inputLut,
                                                  VT_PSDK_NS::func::CubeLut* out) const {
  if (!kernel || (!context && !out)) return false;
  VT_PSDK_NS::mw::CreateMWColorLUTParams record{};
  record.auxColor[0] = record.auxColor[1] = record.auxColor[2] = 40958;
  record.monochrome = p.monochrome;
  record.toneSplit1 = p.lumaColorBalance[0];
  record.toneSplit2 = p.lumaColorBalance[1];
  record.auxHue = -1;
  record.desaturation = 0.0f;
  const std::int32_t L = context ? kRenderLatticeSize : p.lutExportSize;
  if (L < 2 || L > kRenderLatticeSize) return false;
  record.latticeSize = L;
  // An export carries the blend amount in its lattice. The render lattice uses a fixed 128, so
  // changing blendAmount causes no new bake.
  record.blend = context ? 128 : p.blendAmount;
  record.lut1DSize = inputLut.is3D ? 0 : inputLut.size;
  record.lut3DSize = inputLut.is3D ? inputLut.size : 0;
  record.gamma = p.gamma;
  record.exposure = p.exposure;
  record.whiteBalance = (p.temperature != 0 || p.tint != 0) ? 1 : 0;
  // Dividing by the mean makes the gains sum to 3. A temperature of 20000 with no tint gives 2, 1
  // and 0.5, hence gains of about 1.71, 0.86 and 0.43; with both at 0 each gain is 1.
  const double a = std::exp2(p.temperature / 20000.0);
  const double bb = std::exp2(p.tint / -20000.0);
  const double c = std::exp2(p.temperature / -20000.0);
  const double mean = (a + bb + c) / 3;
  record.gains[0] = static_cast<float>(a / mean);
  record.gains[1] = static_cast<float>(bb / mean);
  record.gains[2] = static_cast<float>(c / mean);
  const float lo[3] = {inputLut.domainMin.x, inputLut.domainMin.y, inputLut.domainMin.z};
  const float hi[3] = {inputLut.domainMax.x, inputLut.domainMax.y, inputLut.domainMax.z};
  for (int k = 0; k < 3; ++k) {
    // The reciprocal of the domain's width, 0.5 for a domain of 0 to 2; the two limits have to
    // differ.
    record.domainScale[k] = 1.0f / (hi[k] - lo[k]);
    record.domainMin[k] = lo[k];
  }
  record.domainScale[3] = 1.0f;
  record.domainMin[3] = 0.0f;

  const std::int32_t* bank0 = lut.bank(0);
  const std::int32_t* bank1 = lut.bank(1);
  if (!bank0 || !bank1) return false;
  std::weak_ptr<xBuffer> b0, b1, lattice;
  if (context) {
    if (!context->_bankBuffer0 || !context->_bankBuffer1 || !context->_latticeBuffer) return false;
    // A lattice baked from the same tables, record and input LUT is in the
    // buffer already: the bake would write the same bytes.
    MWContext::LatticeSource source{&lut, bytesOf(record), {}};
    // The rows are copied, so the comparison goes by content and does not depend on how long the
    // caller keeps its LUT.
    if (!inputLut.rows.empty()) {
      const auto* first = reinterpret_cast<const std::uint8_t*>(inputLut.rows.data());
      source.rows.assign(first, first + inputLut.rows.size() * sizeof(inputLut.rows[0]));
    }
    // Cleared before the comparison, so that after a reuse no earlier bake is left to be recorded
    // as this frame's.
    context->_latticeQueued.reset();
    if (context->_lattice && *context->_lattice == source) return true;
    // The buffer is about to be overwritten, so its old description goes first. Should the run
    // fail, _lattice stays empty and the next frame bakes again.
    context->_lattice.reset();
    context->_latticeTables.reset();
    context->_latticeQueued = std::move(source);
    context->_bankBuffer0->fillFrom(bank0, kBankBytes);
    context->_bankBuffer1->fillFrom(bank1, kBankBytes);
    b0 = context->_bankBuffer0;
    b1 = context->_bankBuffer1;
    lattice = context->_latticeBuffer;
  } else {
    b0 = kernel->buffer(bank0, kBankBytes);
    b1 = kernel->buffer(bank1, kBankBytes);
    lattice = kernel->buffer(static_cast<std::size_t>(L) * L * L * 12);
  }
  if (b0.expired() || b1.expired() || lattice.expired()) return false;
  // Gives the kernel a buffer argument even without LUT rows. Being static, it outlives this call,
  // after which a queued bake may still run.
  static const float kNoRows[1] = {0.0f};
  const auto rows = inputLut.rows.empty() ? kernel->buffer(kNoRows, sizeof kNoRows)
                                          : kernel->buffer(reinterpret_cast<const float*>(inputLut.rows.data()),
                                                           inputLut.rows.size() * 12);
  if (rows.expired()) return false;

  auto& entry = kernel->add("process_calcMWColorLUT");
  entry.param(bytesOf(record)).param(b0, true).param(b1, true).param(rows, true).param(lattice, false);
  // One work item per lattice entry: 65 x 4225 = 274625 at the render size.
  entry.workSize = {static_cast<std::uint32_t>(L), static_cast<std::uint32_t>(L * L)};
  if (!out) return true;

  if (!runQueue(*kernel)) return false;
  const auto buffer = lattice.lock();
  if (!buffer) return false;
  const auto host = buffer->toHost();
  const std::size_t bytes = static_cast<std::size_t>(L) * L * L * 12;
  // Checked before out is touched, so a failed export leaves the caller's rows as they were. On
  // success only the rows change; size and domain of out are not set here.
  if (!host || !host->data() || host->size() < bytes) return false;
  out->rows.resize(static_cast<std::size_t>(L) * L * L);
  std::memcpy(out->rows.data(), host->data(), bytes);
  return true;
}

// The bake is queued ahead of the apply kernel, which reads the lattice in the same run. On reuse
// only the apply kernel is queued.
bool MWFilterRunner::_process_applyMWColor(MWContext& context, xKernel* kernel, const FilterParams& p, const MWLUT& lut,
                                           const VT_PSDK_NS::func::CubeLut& inputLut) const {
  if (!_process_fillMWColorLUTImage(&context, kernel, p, lut, inputLut, nullptr)) return false;
  if (!context._latticeBuffer || !context._sourceImage || !context._workImage || !context._inputImage) return false;
  const auto& src = context._sourceImage->dims();
  std::vector<std::uint8_t> size(4);
  // Has to be the size the bake used with a context, since the kernel gets the lattice as a bare
  // buffer.
  const std::int32_t L = kRenderLatticeSize;
  std::memcpy(size.data(), &L, 4);
  auto& entry = kernel->add("process_apply3DLUT_" + VT_PSDK_NS::func::imagePixelName(src.pixelType, src.pixelBytes));
  entry.param(context._sourceImage, true)
      .param(context._workImage, false)
      .param(context._inputImage, false)
      .param(size)
      .param(std::weak_ptr<xBuffer>(context._latticeBuffer), true);
  entry.workSize = {static_cast<std::uint32_t>(src.rows), static_cast<std::uint32_t>(src.width)};
  return true;
}

// Takes p by value because the normalisation rewrites it; the caller's settings stay raw and can
// be exported again.
bool MWFilterRunner::FillMWColorLutImage(std::shared_ptr<const xDevice> device, FilterParams p,
                                         const VT_PSDK_NS::func::CubeLut& inputLut,
                                         VT_PSDK_NS::func::CubeLut& out) const {
  if (!device) return false;
  try {
    auto kernel = device->createKernel();
    if (!kernel) return false;
    _prepareFilterParams(p);
    const MWFILTER record = _create_mw_lut_params(p);
    auto lut = std::make_shared<MWLUT>();
    lut->CreateLUT(false);
    lut->Update(record);
    // The queue runs inside this call, so the local tables and kernel live long enough for the
    // bake and the copy to the host.
    return _process_fillMWColorLUTImage(nullptr, kernel.get(), p, *lut, inputLut, &out);
  } catch (...) {
    // An exception, such as a failed allocation, reaches the caller as a plain failure.
    return false;
  }
}

}  // namespace filter::mw
VT_PLUGINROOT_NAMESPACE_END
