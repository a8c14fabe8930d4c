// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <cmath>
#include <cstring>

#include "box_bands.h"
#include "box_transpose.h"
#include "filter/mw_filter.h"
#include "glow.h"

// Blurs pictures and builds the halation, glow and bloom maps from a reduced copy of the work
// image. Blurs go through the scratch image temp_1, either band by band or as pairs of transposing
// passes. _initHalationBloom has to be queued before the map steps, which read its output; then
// either the composite or the mask view combines the maps and runs the queue. Softening for the
// grain comes last, because it may leave its result in the scratch, where a later blur would
// overwrite it.
VT_PLUGINROOT_NAMESPACE_BEGIN

namespace func {

// Blurs along the rows and transposes, twice, so the second pass covers the columns and restores
// the orientation. On return the second pass is still queued and out is not yet complete.
bool boxBlurImage(VT_PSDK_NS::xKernel* kernel, std::shared_ptr<xImage> in, xImage::Descr temp,
                  std::shared_ptr<xImage> out, double radius) {
  if (!kernel || !in || !out) return false;
  const auto& d = in->dims();
  const std::string name = "process_boxBlurHorTranspose_" + VT_PSDK_NS::func::imagePixelName(d.pixelType, d.pixelBytes);
  // The factor is 4/15, so radius 30 becomes a box value of 8.
  const float b = static_cast<float>(radius * 0.26666666666666666);
  const auto record = [](float r, std::int32_t length) {
    const VT_PSDK_NS::mw::BoxRecord rec{r, length};
    std::vector<std::uint8_t> bytes(sizeof rec);
    std::memcpy(bytes.data(), &rec, sizeof rec);
    return bytes;
  };
  auto& h = kernel->add(name);
  h.param(in, true).param(temp, false).param(record(b, d.width));
  h.workSize = {static_cast<std::uint32_t>(d.rows), 1};
  // Runs the first pass together with everything queued before it. A failed run stops here, before
  // the second pass is queued.
  if (!filter::mw::runQueue(*kernel)) return false;
  auto& v = kernel->add(name);
  // In the transposed picture a row holds one column of the source, so the length is now d.rows
  // and there is one work item per source column.
  v.param(temp, true).param(out, false).param(record(b, d.rows));
  v.workSize = {static_cast<std::uint32_t>(d.width), 1};
  return true;
}

}  // namespace func

namespace filter::mw {

namespace {

// T must be trivially copyable, since its memory is handed to the kernel as it stands.
template <typename T>
std::vector<std::uint8_t> bytesOf(const T& record) {
  std::vector<std::uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

std::pair<std::uint32_t, std::uint32_t> workOf(const xImage& image) {
  return {static_cast<std::uint32_t>(image.dims().rows), static_cast<std::uint32_t>(image.dims().width)};
}

// Filter uses the same conditions to decide which maps to generate, so the two must stay in step;
// otherwise the composite could use a map that this frame did not write.
bool halationActive(const FilterParams& p) { return p.addHalation && p.halationStrength > 0; }
bool bloomActive(const FilterParams& p) { return p.addBloom && p.bloomStrength > 0; }

// Fills the part shared by the composite and the mask view; the two flags tell the kernel which
// effects to use.
VT_PSDK_NS::mw::CompositeRecord composite(const FilterParams& p, bool halation, bool bloom) {
  VT_PSDK_NS::mw::CompositeRecord r{};
  r.halation = halation ? 1 : 0;
  r.bloom = bloom ? 1 : 0;
  // Integer settings count in 128ths: 64 becomes 0.5.
  r.hue = static_cast<float>(p.halationHue) * 0.0078125f;
  r.saturation = static_cast<float>(p.halationSaturation) * 0.0078125f;
  r.halationFalloff = 2.0f;
  // The exponent grows with the limiter: 0 gives a falloff of 1, 400 gives 2.
  r.bloomFalloff = std::exp2(static_cast<float>(p.bloomLimiter) / 400.0f);
  return r;
}

// d with `rows` rows packed from the first byte of its image.
common::Dimensions packed(common::Dimensions d, std::int32_t rows) {
  // The row stride loses any padding, and offsets and flip are cleared, so the view does not
  // inherit the placement of the picture it was copied from.
  d.rows = rows;
  d.rowBytes = d.width * d.pixelBytes;
  d.xOffset = 0;
  d.yOffset = 0;
  d.flip = 0;
  return d;
}

// Filled by bandedBlur and consumed by queueBands. The plan is kept beside the record so that a
// caller can still choose another band height; rows is the work size.
struct BandedBlur {
  VT_PSDK_NS::mw::BoxBandsRecord record{};
  VT_PSDK_NS::mw::BandPlan plan;
  common::Dimensions edges;  // the edge rows' view of the scratch
  std::uint32_t rows = 0;
};
// Bands of a picture the processor's cache holds (the half-size maps): up
// to 96 rows, which makes each band's reach a small share of its rows, and
// at least a dozen bands for the workers to share.
constexpr std::int32_t kCachedBandRows = 96, kCachedBands = 12;

// The banded form of a blur of `passes` box blurs of radius r (before the
// box factor) over a picture of d: a 16-bit picture is blurred band by band
// in one read, the same bytes as the transposing passes. For wide windows
// over a picture the processor's cache holds, the transposing passes are
// the faster, and the banded form is not taken.
bool bandedBlur(const common::Dimensions& d, float r, int passes, BandedBlur& out) {
  // The same divisors as in the transposing branch of _process_smartBlur, so both forms use equal
  // windows: radius 18 in two passes becomes 20, a box value of 5.33.
  const double scaled = passes == 1 ? r / 0.8 : passes == 2 ? r / 0.9 : r;
  const float box = static_cast<float>(scaled * 0.26666666666666666);
  out.plan = VT_PSDK_NS::mw::boxBandPlan(box, passes, d.rows);
  // The limit is 32 MiB, computed in 64 bits. At 8 bytes a pixel, 1920 x 1080 takes about 16.6
  // million bytes and counts as cached, while 3840 x 2160 takes about 66.4 million and does not.
  const bool cached = std::int64_t{d.rowBytes} * d.rows <= (std::int64_t{32} << 20);
  // A refusal is no error; callers fall back to the transposing passes. By then out.plan has been
  // overwritten, so out must not be used after false.
  if (VT_PSDK_NS::func::imagePixelName(d.pixelType, d.pixelBytes) != "RGB16" || out.plan.bands == 0 ||
      d.width <= 0 || (cached && VT_PSDK_NS::mw::boxTaps(box) > 8))
    return false;
  // Rounds up to a twelfth of the rows, at most 96: 540 rows give 45, 2000 give 96. The next line
  // only ever raises the planned height.
  const std::int32_t cachedRows = std::min(kCachedBandRows, (d.rows + kCachedBands - 1) / kCachedBands);
  if (cached && out.plan.bandRows < cachedRows) out.plan = VT_PSDK_NS::mw::withBandRows(out.plan, cachedRows, d.rows);
  out.record = {box, passes, out.plan.bandRows, 1};
  // At least one row, so that the view is not empty when the plan needs no edge rows.
  out.edges = packed(d, std::max(1, out.plan.edgeRows));
  out.rows = static_cast<std::uint32_t>(d.rows);
  return true;
}

// A blur radius given for a 1920-column picture, for one of d's width.
float widthScaled(float radius, const common::Dimensions& d) {
  // A picture 3840 wide doubles the radius, which keeps the blur equally wide in relation to the
  // picture.
  return static_cast<float>(radius * (d.width / 1920.0));
}

// Queues the banded blur from in to out; in place, the edge rows as well.
void queueBands(VT_PSDK_NS::xKernel* kernel, const xImage::Descr& in, const xImage::Descr& edges,
                const xImage::Descr& out, BandedBlur b, bool inPlace) {
  // b is passed by value, so the caller's record keeps its own setting.
  b.record.inPlace = inPlace ? 1 : 0;
  auto& k = kernel->add("process_boxBlurBands_RGB16");
  k.param(in, true).param(edges, false).param(out, false).param(bytesOf(b.record));
  k.workSize = {b.rows, 1};
  // Queued after the bands, this kernel takes the edge rows they put in the scratch and writes
  // them to out.
  if (inPlace) {
    auto& e = kernel->add("process_boxBlurBandEdges_RGB16");
    e.param(edges, true).param(out, false).param(bytesOf(b.record));
    e.workSize = {b.rows, 1};
  }
}

}  // namespace

// Chooses between the banded and the transposing blur and hands back work that is at least partly
// still queued. in and out may be the same image, as both forms go through the scratch. Any pass
// count other than 1 or 2 means three passes in the transposing form.
bool MWFilterRunner::_process_smartBlur(MWContext& ctx, xKernel* kernel, std::shared_ptr<xImage> in,
                                        std::shared_ptr<xImage> out, float radius, int passes,
                                        bool scaleToWidth) const {
  if (!kernel || !in || !out) return false;
  const auto& d = in->dims();
  float r = radius;
  if (scaleToWidth) r = widthScaled(radius, d);
  // Describes the transposed picture: its width is the source's row count and the other way round.
  common::Dimensions t;
  t.width = d.rows;
  t.rows = d.width;
  t.rowBytes = d.rows * d.pixelBytes;
  t.pixelBytes = d.pixelBytes;
  t.pixelType = static_cast<common::ImagePixelType>(0x100);
  // Without the scratch image the blur cannot run (and must not ask for it).
  const auto scratch = ctx._images.find("temp_1");
  if (scratch == ctx._images.end() || !scratch->second) return false;
  const xImage::Descr temp = ctx.getTempImage(1, t);
  if (temp.image.expired()) return false;
  BandedBlur banded;
  if (bandedBlur(d, r, passes, banded)) {
    // This view occupies the same scratch slot as temp, which works because only one of the two
    // forms is queued. If the view cannot be had, the transposing passes take over.
    const xImage::Descr edges = ctx.getTempImage(1, banded.edges);
    if (!edges.image.expired()) {
      queueBands(kernel, in->descr(), edges, out->descr(), banded, in == out);
      return true;
    }
  }
  bool ok = true;
  if (passes == 1) {
    ok = func::boxBlurImage(kernel, in, temp, out, r / 0.8);
  } else if (passes == 2) {
    // Later blurs read and write out; each first pass moves the picture to temp before the second
    // one overwrites it.
    ok = func::boxBlurImage(kernel, in, temp, out, r / 0.9) && func::boxBlurImage(kernel, out, temp, out, r / 0.9);
  } else {
    ok = func::boxBlurImage(kernel, in, temp, out, r) && func::boxBlurImage(kernel, out, temp, out, r) &&
         func::boxBlurImage(kernel, out, temp, out, r);
  }
  return ok;
}

// The halation input, the halation, glow and bloom maps are each written
// whole by their first kernel (the input reduction, the first blur), so none
// is cleared first.
bool MWFilterRunner::_initHalationBloom(MWContext& ctx, xKernel* kernel, const FilterParams&) const {
  if (!kernel || !ctx._workImage || !ctx._halationInputImage) return false;
  auto& e = kernel->add("process_createHalationInputImage");
  e.param(ctx._workImage, true).param(ctx._halationInputImage, false);
  e.workSize = workOf(*ctx._halationInputImage);
  return true;
}

// Blurs the reduced input, colours the result and blurs it again, then derives the glow from that
// finished map by a wider blur. The order matters, since each step reads what the one before it
// wrote.
bool MWFilterRunner::_generateHalation(MWContext& ctx, xKernel* kernel, const FilterParams& p) const {
  if (!kernel || !ctx._halationInputImage || !ctx._halationImage || !ctx._halationGlowImage) return false;
  const float s = static_cast<float>(p.halationSpread);
  if (!_process_smartBlur(ctx, kernel, ctx._halationInputImage, ctx._halationImage, s * 0.5f, 2, true)) return false;
  // Strength is scaled by 48/128, so 100 becomes 37.5; hue again counts in 128ths.
  const VT_PSDK_NS::mw::HalationColorRecord color{static_cast<float>(p.halationStrength) * 48 * 0.0078125f,
                                                  static_cast<float>(p.halationLimiter),
                                                  static_cast<float>(p.halationHue) * 0.0078125f};
  auto& c = kernel->add("process_calcHalationColor");
  // The halation image is bound as both input and output, so the colouring replaces the blurred
  // map in place.
  c.param(ctx._halationInputImage, true)
      .param(ctx._halationImage, true)
      .param(ctx._halationImage, false)
      .param(bytesOf(color));
  c.workSize = workOf(*ctx._halationInputImage);
  // The radius grows with the square root of the spread: 25 gives 10 and 100 gives 20.
  const float second = static_cast<float>(std::sqrt(p.halationSpread * 0.01) * 20);
  if (!_process_smartBlur(ctx, kernel, ctx._halationImage, ctx._halationImage, second, 2, true)) return false;
  if (!_process_smartBlur(ctx, kernel, ctx._halationImage, ctx._halationGlowImage, s, 2, true)) return false;
  // A glow setting of 50 gives a factor of 0.75.
  const VT_PSDK_NS::mw::ScaleRecord glow{static_cast<float>(p.halationGlow) * 1.5f / 100};
  auto& g = kernel->add("process_scaleRGB");
  g.param(ctx._halationGlowImage, true).param(ctx._halationGlowImage, false).param(bytesOf(glow));
  g.workSize = workOf(*ctx._halationGlowImage);
  return true;
}

bool MWFilterRunner::_generateBloom(MWContext& ctx, xKernel* kernel, const FilterParams& p) const {
  if (!kernel || !ctx._halationInputImage || !ctx._bloomImage) return false;
  const float spread = static_cast<float>(p.bloomSpread) * 0.5f;
  if (!_process_smartBlur(ctx, kernel, ctx._halationInputImage, ctx._bloomImage, spread, 2, true)) return false;
  // Smoothness raises the gain, as a wider second blur follows: strength 50 with smoothness 20
  // gives 1.5 * 2 = 3. The factor stays at 1 or above even for negative smoothness.
  const VT_PSDK_NS::mw::BloomColorRecord color{
      static_cast<float>(p.bloomStrength) * 3 / 100 * std::max(1.0f, (static_cast<float>(p.bloomSmoothness) + 20) / 20),
      static_cast<float>(p.bloomLimiter) / 400};
  auto& c = kernel->add("process_calcBloomColor");
  c.param(ctx._halationInputImage, true)
      .param(ctx._bloomImage, true)
      .param(ctx._bloomImage, false)
      .param(bytesOf(color));
  c.workSize = workOf(*ctx._halationInputImage);
  // Smoothness 0 skips this blur altogether; 1 already means a radius of 31 before width scaling.
  if (p.bloomSmoothness != 0 && !_process_smartBlur(ctx, kernel, ctx._bloomImage, ctx._bloomImage,
                                                    static_cast<float>(p.bloomSmoothness) + 30, 2, true))
    return false;
  return true;
}

// Merges the maps into the work image in place, then runs the queue. All maps are bound even if
// just one was generated; the record's flags tell the kernel which to use.
bool MWFilterRunner::_applyHalationBloom(MWContext& ctx, xKernel* kernel, const FilterParams& p) {
  if (!kernel || !ctx._workImage || !ctx._halationImage || !ctx._halationGlowImage || !ctx._bloomImage) return false;
  auto& e = kernel->add("process_applyHalationBloomMax");
  e.param(ctx._workImage, true)
      .param(ctx._halationImage, true)
      .param(ctx._halationGlowImage, true)
      .param(ctx._bloomImage, true)
      .param(ctx._workImage, false)
      .param(bytesOf(composite(p, halationActive(p), bloomActive(p))));
  e.workSize = workOf(*ctx._workImage);
  return runQueue(*kernel);
}

bool MWFilterRunner::_showHalationBloomMasks(MWContext& ctx, xKernel* kernel, const FilterParams& p) const {
  if (!kernel || !ctx._inputImage || !ctx._halationImage || !ctx._halationGlowImage || !ctx._bloomImage ||
      !ctx._destinationImage)
    return false;
  // A map shows only if its effect is enabled, its mask is requested and its strength is above
  // zero.
  const auto c = composite(p, p.addHalation && p.halationShowMask && halationActive(p),
                           p.addBloom && p.bloomShowMask && bloomActive(p));
  VT_PSDK_NS::mw::MaskViewRecord r{};
  r.halation = c.halation;
  r.bloom = c.bloom;
  r.hue = c.hue;
  r.saturation = c.saturation;
  r.halationFalloff = c.halationFalloff;
  r.bloomFalloff = c.bloomFalloff;
  r.viewMode = p.beforeAfterMode;
  r.viewOffset = p.beforeAfterOffset;
  const auto& dst = ctx._destinationImage->dims();
  auto& e =
      kernel->add("process_showMaskHalationBloom_" + VT_PSDK_NS::func::imagePixelName(dst.pixelType, dst.pixelBytes));
  // Starts from the input image rather than the work image and writes the destination directly, so
  // no grain step has to follow.
  e.param(ctx._inputImage, true)
      .param(ctx._halationImage, true)
      .param(ctx._halationGlowImage, true)
      .param(ctx._bloomImage, true)
      .param(ctx._destinationImage, false)
      .param(bytesOf(r));
  e.workSize = workOf(*ctx._inputImage);
  return runQueue(*kernel);
}

bool MWFilterRunner::_processBlur(MWContext& ctx, xKernel* kernel, const FilterParams& p) const {
  // Nothing to soften counts as success, and the grain step then reads the work image.
  if (p.grainSoftness <= 0) return true;
  // Banded, the softened picture goes to the scratch, from which the grain
  // stage reads it: blurring in place would keep each band's edge rows.
  if (kernel && ctx._workImage) {
    const auto& d = ctx._workImage->dims();
    BandedBlur banded;
    // Softness 20 means a radius of 1 at 1920 columns, in three passes. The scratch is looked up
    // first, so that none is requested when it does not exist.
    if (bandedBlur(d, widthScaled(static_cast<float>(p.grainSoftness) / 20, d), 3, banded) &&
        ctx._images.count("temp_1") != 0) {
      const xImage::Descr softened = ctx.getTempImage(1, packed(d, d.rows));
      if (!softened.image.expired()) {
        banded.record.bandRows = VT_PSDK_NS::mw::boxBandRowsApart(banded.plan, d.rows, d.width);
        // One view of the scratch serves for both edge rows and output, and with inPlace false no
        // separate edge kernel is queued.
        queueBands(kernel, ctx._workImage->descr(), softened, softened, banded, false);
        // _process_applyGrain reads this instead of the work image, so nothing may use the scratch
        // between the two steps.
        ctx._softened = softened;
        return true;
      }
    }
  }
  // The fallback blurs in place and leaves _softened empty, which sends the grain step to the work
  // image.
  return _process_smartBlur(ctx, kernel, ctx._workImage, ctx._workImage, static_cast<float>(p.grainSoftness) / 20, 3,
                            true);
}

}  // namespace filter::mw
VT_PLUGINROOT_NAMESPACE_END
