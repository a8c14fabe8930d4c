// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The face and person masks: label maps resampled into their rectangles,
// feathered, blurred and doubled to half size; the merge of the person maps
// of the temporal window; and the mask preview.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "parallelsdk/pyramid.h"
#include "pipeline/runner.h"

// Turns label maps into soft masks for the retouching steps and the preview. mergePersonMaps votes
// over the window's frames, refines the result by the faces and stores it as personImages[0], from
// which personMaskStep builds the person masks; faceMaskStep builds one mask per face and merges
// them into _faceMasks[0]. Both mask steps rely on _createMaskImage, which scales, feathers, blurs
// and enlarges. The results pass through RunContext, so mergePersonMaps has to come before
// personMaskStep, and both mask steps before doShowMask or doFilter0. Some steps run the kernel
// themselves, while others leave work queued for a later run.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

namespace {

using Runner = BVFilterRunner;

common::Dimensions view(int width, int rows, int bytes, common::ImagePixelType type) {
  common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.rowBytes = width * bytes;
  d.pixelBytes = bytes;
  d.planes = 1;
  d.pixelType = type;
  return d;
}

// Work sizes are unsigned, so a negative size becomes no work instead of wrapping to a huge count.
std::uint32_t u(int v) { return static_cast<std::uint32_t>(std::max(v, 0)); }

// Two transposing running-box passes over a four-channel 8-bit mask; false
// when the run between them failed (the second pass is then not queued).
bool boxBlurMask(xKernel* kernel, const xImage::Descr& source, const xImage::Descr& scratch,
                 const xImage::Descr& destination, float radius, float threshold) {
  const float r = radius * 0.26666668f;
  auto& a = kernel->add("process_boxBlurHorTransposeMask8");
  a.param(source, true).param(scratch, false).param(Record().f(r).i(source.dims.width).f(0.0f).bytes());
  // One work item per line. As the first pass transposes, the second has source.rows pixels in a
  // line and source.width lines, and it turns the picture upright again. That lets callers pass
  // the same image as source and destination.
  a.workSize = {u(source.dims.rows), 1};
  // Executes what is queued so far, the first pass included. The second pass stays queued when the
  // function returns true.
  if (!kernel->run()) return false;
  auto& b = kernel->add("process_boxBlurHorTransposeMask8");
  b.param(scratch, true).param(destination, false).param(Record().f(r).i(source.dims.rows).f(threshold).bytes());
  b.workSize = {u(source.dims.width), 1};
  return true;
}

// Recursive Gaussian of each channel with its own sigma into a 16-bit mask.
void blurImageMask(Runner::RunContext& run, xKernel* kernel, const xImage::Descr& source,
                   const xImage::Descr& destination, const std::array<float, 4>& sigmas, bool fourByteSource) {
  const common::Dimensions& s = source.dims;
  const xImage::Descr scratch = run.getTempImage(0, view(s.width, s.rows, 16, kPixelScratch));
  const auto device = kernel->device().lock();
  // With no device the strip is one pixel wide, which gives one strip per column and keeps the
  // divisor below valid.
  const int strip = device ? blurStripWidth(*device, s.width) : 1;
  // Indexed by coefficient first and channel second, because the record holds one coefficient for
  // all four channels before the next one.
  std::array<std::array<float, 4>, 4> c{};
  for (int ch = 0; ch < 4; ++ch) {
    const auto k = gaussianCoefficients(sigmas[ch]);
    for (int j = 0; j < 4; ++j) c[j][ch] = k[j];
  }
  Record r;
  for (int j = 0; j < 4; ++j)
    for (int ch = 0; ch < 4; ++ch) r.f(c[j][ch]);
  r.i(0).i(strip).zeros(8);
  const std::uint32_t strips = u((s.width + strip - 1) / strip);
  // The source format changes the first kernel alone; the two later stages are the same for both.
  auto& a = kernel->add(fourByteSource ? "process_guassianBlurMask8_stage1" : "process_guassianBlurMaskMask_stage1");
  a.param(source, true).param(scratch, false).param(r.bytes());
  a.workSize = {u(s.rows), 1};
  auto& b = kernel->add("process_guassianBlurMask_stage2");
  b.param(scratch, false).param(r.bytes());
  b.workSize = {strips, 1};
  auto& c3 = kernel->add("process_guassianBlurMask_stage3");
  // The source is read again here, so it must stay unchanged until this stage has run.
  c3.param(source, true).param(scratch, false).param(destination, false).param(r.bytes());
  c3.workSize = {strips, 1};
}

void upscaleMultiMask(Runner::RunContext& run, xKernel* kernel, const std::shared_ptr<xImage>& source,
                      const xImage::Descr& destination) {
  const common::Dimensions& d = destination.dims;
  const xImage::Descr scratch = run.getTempImage(0, view(d.width, d.rows + 4, 16, kPixelScratch));
  const common::Dimensions& s = source->dims();
  auto& a = kernel->add("process_scaleUp2BilinearMultiMask_stage1");
  a.param(source, true).param(destination, false).param(scratch, false);
  a.workSize = {u(s.rows + 1), u(s.width)};
  auto& b = kernel->add("process_scaleUp2BilinearMultiMask_stage2");
  b.param(scratch, true).param(destination, false);
  b.workSize = {u(s.rows + 1), u(d.width)};
}

}  // namespace

// Builds one mask in the run's images and, if second is set, a softer one as well. A pair of nulls
// means that no mask was made; runFailed is set just when a run between two blur passes failed, so
// a caller can tell the cases apart. The final blurs and the doubling are still queued on return,
// so the caller has to run them.
std::pair<std::shared_ptr<xImage>, std::shared_ptr<xImage>> BVFilterRunner::_createMaskImage(
    int maskIndex, Context&, RunContext& run, xKernel* kernel, const std::vector<xImage::Descr>& images,
    const std::vector<model::Rect>& rects, const common::Dimensions& quarter, const common::Dimensions& half,
    std::array<float, 4> sigmas, float reference, const std::string& label, model::Rect rect, bool second,
    const FilterParams& params, bool* runFailed) const {
  // reference is a divisor further down, hence the test for zero.
  if (!kernel || reference == 0.0f || images.empty() || images.size() > 6 || rects.empty() || !kernel->device().lock())
    return {};
  // The person mask comes in as -1 and takes slot 0; face v takes slot v + 1.
  const int k = maskIndex + 1;
  if (k < 0 || k >= static_cast<int>(run._maskQuarter4.size())) return {};
  const std::shared_ptr<xImage> T = run._maskQuarter4[k];
  if (!T) return {};
  const int Qw = quarter.width;
  const int Qh = quarter.rows;
  // Every present image is drawn into the same target: the target leaves
  // this step as the last present image made it.
  std::vector<std::shared_ptr<xImage>> targets(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const xImage::Descr& labels = images[i];
    if (labels.image.expired()) continue;
    // Uses one rectangle per image when the lists match in length, and otherwise the first
    // rectangle for all images.
    const model::Rect r = rects.size() == images.size() ? rects[i] : rects[0];
    T->zero();
    targets[i] = T;
    // The corner is clamped into the target and the size is cut at the far edge: x from 400 to 520
    // in a width of 480 leaves 80 columns. A rectangle that starts beyond the edge leaves 0, and
    // nothing is drawn.
    const int cx = std::clamp(r.x1, 0, Qw);
    const int cy = std::clamp(r.y1, 0, Qh);
    const int cw = std::max(0, std::min(r.x2 - r.x1, Qw - cx));
    const int ch = std::max(0, std::min(r.y2 - r.y1, Qh - cy));
    const common::Dimensions& ld = labels.dims;
    if (cw > 0 && ch > 0) {
      // The width is resampled first, into a scratch image that keeps the label map's rows, and
      // then the height. Each direction chooses its own kernel, so a map can shrink in one and
      // grow in the other.
      const xImage::Descr scratch = run.getTempImage(0, view(cw, ld.rows, 16, kPixelScratch));
      auto& h =
          kernel->add(std::string(cw < ld.width ? "process_scaleDownModelMask" : "process_scaleBilinearModelMask") +
                      label + "_stage1");
      h.param(labels, true).param(scratch, false).param(Record().i(rect.x1).i(rect.y1).i(rect.x2).i(rect.y2).bytes());
      h.workSize = {u(ld.rows), u(cw)};
      // Starting from the target's own dimensions keeps its rowBytes, so the second stage writes
      // into a window of T while stepping by T's full rows.
      common::Dimensions into = T->dims();
      into.xOffset = cx;
      into.yOffset = cy;
      into.width = cw;
      into.rows = ch;
      auto& v =
          kernel->add(ch < ld.rows ? "process_scaleDownModelMask_stage2" : "process_scaleBilinearModelMask_stage2");
      v.param(scratch, true).param(xImage::Descr{T, into}, false);
      v.workSize = {u(ch), u(cw)};
    }
    // Real-number division: an integer one would give one radius for
    // every feathering value below 25.
    const double radius = static_cast<double>((params.feathering * 80 / 100) + 20) *
                          static_cast<double>(std::min(r.x2 - r.x1, r.y2 - r.y1)) / 2000.0;
    // With feathering 50 and a shorter side of 300, radius is (40 + 20) * 300 / 2000 = 9, and the
    // second blur uses 4.5. The first blur passes a threshold, and the second passes 0 in its
    // place. A rectangle without area gives no positive radius and skips both.
    if (radius > 0) {
      const common::Dimensions& td = T->dims();
      // Width and rows are swapped because the first pass writes its lines as columns.
      const xImage::Descr transposed = run.getTempImage(0, view(td.rows, td.width, 4, kPixelScratch));
      const bool blurred =
          boxBlurMask(kernel, T->descr(), transposed, T->descr(), static_cast<float>(radius), 32767.5f) &&
          (radius / 2 <= 0 ||
           boxBlurMask(kernel, T->descr(), transposed, T->descr(), static_cast<float>(radius * 0.5), 0.0f));
      if (!blurred) {
        if (runFailed) *runFailed = true;
        return {};
      }
    }
    // Halves the sigmas once for each image present; skipped ones do not count. One image turns 80
    // into 40, and three turn it into 10.
    for (float& s : sigmas) s *= 0.5f;
  }
  // The combine kernels take three or five inputs, so two images are filled up to three and four
  // to five by repeating the first target.
  if (images.size() >= 2 && images.size() <= 5) {
    const std::size_t count = images.size() <= 3 ? 3 : 5;
    std::shared_ptr<xImage> first = targets[0] ? targets[0] : T;
    auto& c = kernel->add(count == 3 ? "process_combineMasks3" : "process_combineMasks5");
    for (std::size_t i = 0; i < count; ++i) c.param(i < targets.size() && targets[i] ? targets[i] : first, true);
    c.param(first, false).param(Record().f(1.0f).f(1.0f).f(1.0f).f(1.0f).bytes());
    // One work item per 4-byte pixel, laid out as a single run. Counting by rowBytes takes in
    // whatever padding the rows have.
    c.workSize = {u(first->dims().rowBytes / 4 * first->dims().rows), 1};
  }
  // Each k owns two neighbouring images, the mask at 2k and the softer one at 2k + 1: the person
  // has 0 and 1, the first face 2 and 3. The test keeps the index at 11 or below.
  if (k > 5) return {};
  const auto A0 = run._maskQuarter8[2 * k];
  const auto A1 = run._maskQuarter8[2 * k + 1];
  const auto B0 = run._maskHalf8[2 * k];
  const auto B1 = run._maskHalf8[2 * k + 1];
  if (!A0) return {};
  int M = 0;
  for (const auto& r : rects) M = std::max({M, r.x2 - r.x1, r.y2 - r.y1});
  // The sigmas apply to a side of reference pixels and scale with the longest side of the
  // rectangles: 256 against 512 turns a sigma of 40 into 20. The scale is limited before it is
  // applied, and each sigma after.
  const float s = std::clamp(static_cast<float>(M) / reference, 0.1f, 4.0f);
  for (float& v : sigmas) v = std::clamp(v * s, 2.5f, 212.13209533691406f);
  blurImageMask(run, kernel, T->descr(), A0->descr(), sigmas, true);
  // The softer mask is made from the blurred A0, so the two blurs add up: a sigma of 20 followed
  // by 40 amounts to about 44.7, the root of 400 + 1600. A0's blur must therefore be queued first.
  if (second) {
    if (!A1) return {};
    std::array<float, 4> wide = sigmas;
    for (float& v : wide) v *= 2.0f;
    blurImageMask(run, kernel, A0->descr(), A1->descr(), wide, false);
  }
  // When the quarter dimensions already equal the half ones, the masks are returned without
  // doubling.
  if (half.width == quarter.width && half.rows == quarter.rows) return {A0, second ? A1 : nullptr};
  if (!B0) return {};
  upscaleMultiMask(run, kernel, A0, B0->descr());
  if (second) {
    if (!B1) return {};
    upscaleMultiMask(run, kernel, A1, B1->descr());
  }
  return {B0, second ? B1 : nullptr};
}

bool BVFilterRunner::faceMaskStep(Context& context, RunContext& run, MaskContext& masks, xKernel* kernel,
                                  const FilterParams& params) const {
  if (!kernel) return false;
  const int n = masks.faceCount.empty() ? 0 : std::clamp(masks.faceCount[0], 0, kMaxFaces);
  // Set before the early return, so that the records of doFilter0 and doShowMask carry 0 when
  // there are no faces.
  context._faceCount = n;
  if (n == 0) return true;
  // Feathering 100 gives sigmas of 100, 50, 150 and 200 before _createMaskImage rescales them; the
  // last does not depend on feathering.
  const double L = 1.0 + params.feathering / 400.0;
  const std::array<float, 4> sigmas = {static_cast<float>(80 * L), static_cast<float>(40 * L),
                                       static_cast<float>(100 * (1.0 + params.feathering / 200.0)), 200.0f};
  const common::Dimensions Q = run.maskOutDims(run._sourceDims);
  const common::Dimensions H = xPyramid::nextDims(run._sourceDims);
  for (int v = 0; v < n; ++v) {
    std::vector<xImage::Descr> images;
    std::vector<model::Rect> rects;
    // Images and rectangles are added in pairs, so the lists keep the same length and each image
    // is drawn into its own rectangle.
    for (const auto& array : masks.faces)
      if (array[v].image) {
        images.push_back(array[v].image->descr());
        rects.push_back(array[v].quarterRect);
      }
    // The first entry of the window decides: without an image there the face gets no mask, even if
    // other entries have one, and its earlier mask is dropped.
    if (!masks.faces.empty() && masks.faces[0][v].image) {
      bool failed = false;
      run._faceMasks[v] = _createMaskImage(v, context, run, kernel, images, rects, Q, H, sigmas, 512.0f, "Full",
                                           masks.faces[0][v].rect, false, params, &failed)
                              .first;
      if (failed) return false;
    } else {
      run._faceMasks[v].reset();
    }
    // Finishes the work queued for this face before the next one reuses the scratch image in slot
    // 0.
    if (!kernel->run()) return false;
  }
  if (n > 1 && run._faceMasks[0]) {
    auto& c = kernel->add("process_faceMasksCombine");
    // All slots are passed, with a made image for empty ones, and n tells the kernel the face
    // count. The result replaces the first mask; it is queued here and needs a later run.
    for (const auto& m : run._faceMasks) c.param(m ? m : kernel->makeImage(), true);
    c.param(run._faceMasks[0], false).param(Record().i(n).bytes());
    // The kernel takes one pixel per work row, over the whole image.
    const common::Dimensions& d = run._faceMasks[0]->dims();
    c.workSize = {u(d.rows * (d.rowBytes / 8)), 1};
  }
  return true;
}

// Changes the map in place by two rules: a 0 inside a face box takes the label from that face's
// parsing, and a pixel far from every face becomes 0. Other labels are kept. With overlapping
// boxes, the first face to supply a nonzero label wins. If no face has a box with area, the whole
// map ends up 0.
void refinePersonMap(std::uint8_t* map, int mw, int mh, int padX, int padY, int width, int height,
                     std::span<const PersonMapFace> faces) {
  if (map == nullptr || mw <= 0 || mh <= 0) return;
  const int cw = mw - 2 * padX, ch = mh - 2 * padY;
  // A map that cannot be related to the frame, for instance because the padding uses it up, is
  // cleared rather than left unrefined.
  if (cw <= 0 || ch <= 0 || width <= 0 || height <= 0) {
    std::fill_n(map, static_cast<std::size_t>(mw) * static_cast<std::size_t>(mh), std::uint8_t{0});
    return;
  }
  constexpr int kSide = 384;
  // The parsing classes that are the person's skin (the face with its
  // features, which the face mask protects, as the person model's skin
  // covers them, the ears and the neck) and hair.
  const auto fromParsing = [](std::uint8_t code) -> std::uint8_t {
    return code == 7 ? 2 : code == 0 || code == 9 || code > 10 ? 0 : 1;
  };
  for (int py = 0; py < mh; ++py) {
    // Takes the pixel's centre from the padded map to frame coordinates: with padding 64, content
    // height 384 and frame height 768, row 74 gives (74 - 64 + 0.5) * 768 / 384 = 21. Rows in the
    // padding fall outside the frame.
    const double fy = (py - padY + 0.5) * height / ch;
    for (int px = 0; px < mw; ++px) {
      const double fx = (px - padX + 0.5) * width / cw;
      std::uint8_t& v = map[static_cast<std::size_t>(py) * static_cast<std::size_t>(mw) + static_cast<std::size_t>(px)];
      bool near = false;
      for (const PersonMapFace& f : faces) {
        const model::Rect& b = f.box;
        const int bw = b.x2 - b.x1, bh = b.y2 - b.y1;
        if (bw <= 0 || bh <= 0) continue;
        const double s = std::max(bw, bh);
        // The area reaches furthest downwards: a face of 100 by 100 at (300, 200) covers x from
        // -100 to 800 and y from 50 to 1100.
        near = near || (fx >= b.x1 - 4 * s && fx < b.x2 + 4 * s && fy >= b.y1 - 1.5 * s && fy < b.y2 + 8 * s);
        if (v == 0 && f.parsing != nullptr && fx >= b.x1 && fx < b.x2 && fy >= b.y1 && fy < b.y2) {
          // As fx is below b.x2, the quotient stays under kSide apart from rounding, which the min
          // catches.
          const int u = std::min(kSide - 1, static_cast<int>((fx - b.x1) * kSide / bw));
          const int w = std::min(kSide - 1, static_cast<int>((fy - b.y1) * kSide / bh));
          v = fromParsing(f.parsing[static_cast<std::size_t>(w) * kSide + static_cast<std::size_t>(u)]);
        }
      }
      if (!near) v = 0;
    }
  }
}

// Uses the first map unmerged when there can be no vote: a window of other than 3 or 5 frames, a
// map that is not usable, or a failed allocation. personImages must already have a first element,
// as it is assigned here.
bool BVFilterRunner::mergePersonMaps(RunContext& run, MaskContext& masks, std::size_t frames, int padX,
                                     int padY) const {
  if (masks.personMaps.empty() || !run._personLabels) return false;
  const int mw = masks.personWidth;
  const int mh = masks.personHeight;
  const std::size_t size = static_cast<std::size_t>(mw) * static_cast<std::size_t>(mh);
  // The vote indexes the bytes by pixel, so a map must be held uncoded and cover the full size.
  const auto usable = [&](std::size_t i) {
    return i < masks.personMaps.size() && masks.personMaps[i].bytes && masks.personMaps[i].codedLength == 0 &&
           masks.personMaps[i].rawLength >= size;
  };
  model::Features chosen = masks.personMaps[0];
  if (frames == 3 || frames == 5) {
    bool all = true;
    for (std::size_t i = 0; i < frames; ++i) all = all && usable(i);
    if (all) {
      const auto start = std::chrono::steady_clock::now();
      std::shared_ptr<std::uint8_t[]> merged(new (std::nothrow) std::uint8_t[size]);
      if (merged) {
        for (std::size_t p = 0; p < size; ++p) {
          std::uint8_t v[5];
          for (std::size_t i = 0; i < frames; ++i) v[i] = masks.personMaps[i].bytes[p];
          std::uint8_t pick = v[0];
          if (frames == 3) {
            // The first frame gives way when the other two agree against it: labels 1, 2, 2 give
            // 2, while 1, 2, 3 stay at 1.
            if (v[1] == v[2] && v[0] != v[1]) pick = v[1];
          } else {
            int best = 0;
            for (std::size_t i = 0; i < frames; ++i) {
              int count = 0;
              for (std::size_t j = 0; j < frames; ++j) count += v[j] == v[i];
              // The strict comparison lets the earliest label win a tie: 0, 1, 1, 2, 2 gives 1.
              if (count > best) best = count, pick = v[i];
            }
          }
          merged[p] = pick;
        }
        chosen.bytes = merged;
        chosen.rawLength = size;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("***+++ Average Features Duration: %f ms\n", ms);
      }
    }
  }
  if (!chosen.bytes || chosen.rawLength < size || chosen.codedLength != 0) return false;
  masks.personRunMilliseconds = masks.personMaps[0].runMilliseconds;
  common::Dimensions d = view(mw - 2 * padX, mh - 2 * padY, 1, kPixelByte);
  d.xOffset = padX;
  d.yOffset = padY;
  // The view is a window in a wider map, so rows lie mw bytes apart and not the tight width that
  // view() set.
  d.rowBytes = mw;
  d.totalRows = 0;
  if (d.width <= 0 || d.rows <= 0) return false;
  // The label image is seen through the model picture's content area; it
  // holds the map as the frame's faces refine it (the map itself, which the
  // cache may share, is left as it is).
  std::vector<PersonMapFace> faces;
  const int faceCount = masks.faceCount.empty() || masks.faces.empty() ? 0 : masks.faceCount[0];
  for (int i = 0; i < std::min(faceCount, kMaxFaces); ++i) {
    const auto& slot = masks.faces[0][static_cast<std::size_t>(i)];
    // refinePersonMap indexes a 384 by 384 parsing map without checking its length, so a coded or
    // shorter one is passed as null and the face counts by its box alone. The pointer is borrowed
    // from masks.faces.
    const bool parsed = slot.features.bytes && slot.features.codedLength == 0 &&
                        slot.features.rawLength >= std::uint64_t{384} * 384;
    faces.push_back({slot.box, parsed ? slot.features.bytes.get() : nullptr});
  }
  std::vector<std::uint8_t> refined(chosen.bytes.get(), chosen.bytes.get() + size);
  refinePersonMap(refined.data(), mw, mh, padX, padY, masks.frameWidth, masks.frameHeight, faces);
  run._personLabels->fillFrom(refined.data(), size);
  masks.personImages[0] = run._personLabels;
  masks.personView = d;
  // Keeps the merged map without the refinement, which depends on the current faces.
  masks.personMaps[0] = chosen;
  return true;
}

bool BVFilterRunner::personMaskStep(Context& context, RunContext& run, MaskContext& masks, xKernel* kernel,
                                    const FilterParams& params) const {
  if (!kernel) return false;
  // Stays a pair of nulls when there is no person image, which clears both person masks below.
  std::pair<std::shared_ptr<xImage>, std::shared_ptr<xImage>> made;
  if (!masks.personImages.empty() && masks.personImages[0]) {
    // The sigmas grow with the longer side of the label map against 512 and are halved in preview.
    // Feathering 100 with a side of 512 gives 33, 33, 52.5 and 55 outside preview.
    const double L0 = 1.0 + params.feathering / 2000.0;
    const double L1 = 1.0 + params.feathering / 1000.0;
    const double I = params.preview != 0 ? 0.5 : 1.0;
    const double G = std::max(masks.personWidth, masks.personHeight);
    const std::array<float, 4> sigmas = {
        static_cast<float>(30 * L1 * G / 512 * I), static_cast<float>(30 * L1 * G / 512 * I),
        static_cast<float>(50 * L0 * G / 512 * I), static_cast<float>(50 * L1 * G / 512 * I)};
    const common::Dimensions Q = run.maskOutDims(run._sourceDims);
    const common::Dimensions H = xPyramid::nextDims(run._sourceDims);
    // Just the first entry is filled; _createMaskImage skips the others, though the length of the
    // list still chooses its combine kernel.
    std::vector<xImage::Descr> images(masks.personImages.size());
    images[0] = xImage::Descr{masks.personImages[0], masks.personView};
    bool failed = false;
    // The rectangle covers the whole quarter image. The softer mask is made when fill light or
    // tone is on; otherwise doFilter0 puts the first mask in its place.
    made = _createMaskImage(-1, context, run, kernel, images, {model::Rect{0, 0, Q.width, Q.rows}}, Q, H, sigmas,
                            512.0f, "Human", model::Rect{}, params.fillLight != 0 || params.toneEnable != 0, params,
                            &failed);
    if (failed) {
      // Dropping both masks keeps those of an earlier run from being used after a failure.
      run._personMask.reset();
      run._personMaskAlt.reset();
      return false;
    }
  }
  run._personMask = made.first;
  run._personMaskAlt = made.second;
  return kernel->run();
}

// Queues a mask at half size, its doubling to full size and its merge with level 0 into the
// destination. Each kernel reads what the one before it wrote, so they cannot be reordered, and
// running them is left to the caller.
bool BVFilterRunner::doShowMask(Context& context, RunContext& run, xKernel* kernel, const FilterParams& params) const {
  if (!kernel || !kernel->device().lock() || !context._pyramid || !run._destination) return false;
  const auto person = run._personMask ? run._personMask : kernel->makeImage();
  const auto face = run._faceMasks[0] ? run._faceMasks[0] : kernel->makeImage();
  const auto level1 = context._pyramid->level(1);
  const auto level0 = context._pyramid->level(0);
  if (!run._halfMask || !run._fullMask || !level1 || !level0) return false;
  const common::Dimensions& hd = run._halfMask->dims();
  const common::Dimensions& fd = run._fullMask->dims();
  auto& p = kernel->add("process_bv_createPreviewMask");
  p.param(level1, true).param(person, true).param(face, true).param(run._halfMask, false);
  p.param(Record()
              .i(0)
              .i(0)
              .i(0)
              .i(params.smoothing)
              .i(context._faceCount)
              .i(params.faceMask)
              .i(params.faceFeatures)
              .i(params.skinMask)
              .i(params.hairMask)
              .i(params.peopleMask)
              .bytes());
  p.workSize = {u(hd.rows), u(hd.width)};
  const xImage::Descr scratch = run.getTempImage(0, view(fd.width, fd.rows + 4, 4, kPixelScratch));
  auto& a = kernel->add("process_scaleUp2BilinearMonoMask_stage1");
  a.param(run._halfMask, true).param(run._fullMask, false).param(scratch, false);
  // As in the other upscales, the work has one row more than the source and the scratch image four
  // rows more than the target.
  a.workSize = {u(hd.rows + 1), u(hd.width)};
  auto& b = kernel->add("process_scaleUp2BilinearMonoMask_stage2");
  b.param(scratch, true).param(run._fullMask, false);
  b.workSize = {u(hd.rows + 1), u(fd.width)};
  const common::Dimensions& dd = run._destination->dims();
  auto& w =
      kernel->add("process_bv_combineLevel0Mask_" + VT_PSDK_NS::func::imagePixelName(dd.pixelType, dd.pixelBytes));
  w.param(level0, true).param(run._fullMask, true).param(run._destination, false);
  // With four-byte values this is as long as doFilter0's record of 18 values. The 48 zero bytes
  // cover its first twelve, preview lands where doFilter0 writes a constant 0, and viewMode and
  // viewOffset keep the last two places.
  w.param(Record().zeros(48).i(0).i(params.preview).zeros(8).i(params.viewMode).i(params.viewOffset).bytes());
  w.workSize = {u(level0->dims().rows), u(level0->dims().width)};
  return true;
}

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
