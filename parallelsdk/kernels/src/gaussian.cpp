// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Recursive Gaussian blur kernels over YCC and 4-byte pixels: a horizontal
// pass into a float plane, a downward and an upward pass over column blocks
// of the plane, the upward one writing back into the image (optionally as an
// unsharp mask).
#include <cmath>
#include <cstring>

#include "gaussian_passes.h"
#include "kernels/common_lists.h"
#include "parallelsdk/cpu_device.h"
#include "parallelsdk/cpu_kernel.h"

namespace VT_PSDK_NS {
namespace kernels {

namespace detail {

// Blurs an image with a third-order recursion that runs both ways along the rows of a float plane,
// then down and up its columns. queueGaussianBlur creates the plane, packs coefficients, amount
// and column block into a byte record, and queues three stages by name; the table near the end
// ties those names to kernels. The horizontal kernels treat a work row as an image row, while the
// vertical ones treat it as a block of columns. All stages share the one plane and rework it in
// place, so they depend on running in the queued order.
void rowStep1(float* out, const float* p1, const float* p2, const float* p3, std::int32_t n, const Coeffs1& k,
              SimdLevel level) {
  if (level == SimdLevel::avx2) return rowStep1Avx2(out, p1, p2, p3, n, k);
  std::int32_t c = 0;
  if (level == SimdLevel::sse) {
    const Vec4Coeffs v(k);
    // On the first row of a pass p1, p2, p3 and out are the same row. All four loads of a group
    // come before its store, so each column still sees its old value.
    for (; c + 4 <= n; c += 4) {
      _mm_storeu_ps(out + c, step(v, _mm_loadu_ps(p3 + c), _mm_loadu_ps(p2 + c), _mm_loadu_ps(p1 + c),
                                  _mm_loadu_ps(out + c)));
    }
  }
  for (; c < n; ++c) out[c] = step(k, p3[c], p2[c], p1[c], out[c]);
}

void rowStep4(float* out, const float* p1, const float* p2, const float* p3, std::int32_t n, const Coeffs4& k,
              SimdLevel level) {
  if (level == SimdLevel::avx2) return rowStep4Avx2(out, p1, p2, p3, n, k);
  const Vec4Coeffs v(k);
  // The float index is 64-bit because n * 4 can exceed 32 bits. The sse and scalar levels both
  // take this loop, since one pixel already fills a vector.
  for (std::int64_t c = 0, end = std::int64_t{n} * 4; c < end; c += 4) {
    _mm_storeu_ps(out + c,
                  step(v, _mm_loadu_ps(p3 + c), _mm_loadu_ps(p2 + c), _mm_loadu_ps(p1 + c), _mm_loadu_ps(out + c)));
  }
}

void down4Body(Range r, ImageOut plane, Record4 rec) {
  std::int32_t c0 = 0, c1 = 0;
  // r.row is a block number here, not an image row. With width 100 and block 32, row 3 covers
  // columns 96 to 99, and row 4 starts past the width, so it does nothing.
  if (columnBlock(r.row, rec.columnBlock, plane.dims.width, c0, c1)) downPass<4>(plane, c0, c1, rec.k);
}

}  // namespace detail

namespace {

using namespace detail;

// A YCC pixel as stored.
struct Ycc {
  std::uint16_t y;
  std::uint16_t alpha;  // 15-bit alpha, luma sign in bit 15
  std::int16_t cr;
  std::int16_t cb;
};
static_assert(sizeof(Ycc) == 8);

struct Rgba8 {
  std::uint8_t c[4];
};
static_assert(sizeof(Rgba8) == 4);

// Y holds only the magnitude: y = 5 with bit 15 of alpha set gives -5. The range is -65535 to
// 65535.
std::int32_t signedLuma(const Ycc& p) { return (p.alpha & 0x8000) != 0 ? -std::int32_t{p.y} : std::int32_t{p.y}; }

// Widens 15-bit alpha to 16 bits by doubling it and adding its low bit, so 0x7fff becomes 65535
// and 0 stays 0. Halving the result gives back the exact 15-bit value, which yccUp relies on.
std::int32_t alpha16(const Ycc& p) {
  const std::int32_t a15 = p.alpha & 0x7fff;
  return 2 * a15 + (a15 & 1);
}

// Lane order is luma, Cr, Cb, alpha. yccUp unpacks its lanes in the same order, so the two must
// change together.
__m128 yccInput(const Ycc& p) { return _mm_cvtepi32_ps(_mm_setr_epi32(signedLuma(p), p.cr, p.cb, alpha16(p))); }

__m128 rgba8Input(const Rgba8& p) {
  std::int32_t bits;
  // The copy reads the four bytes as one word without needing c to be 4-byte aligned. Byte c[0]
  // ends up in lane 0.
  std::memcpy(&bits, p.c, 4);
  return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits)));
}

// Signed luma v into Y and the sign bit; the alpha bits are kept.
void writeLuma(Ycc& p, std::int32_t v) {
  // The negation is done unsigned because negating INT32_MIN as a signed value would overflow.
  // truncToInt can return that value; it is stored as magnitude 0 with the sign bit set.
  const std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  p.y = static_cast<std::uint16_t>(magnitude);
  p.alpha = static_cast<std::uint16_t>((p.alpha & 0x7fff) | (v < 0 ? 0x8000 : 0));
}

// The unsharp mask ((o - v) * amount) / 192 + o.
float sharpen(float o, float v, float amount) { return ((o - v) * amount) / 192.0f + o; }
// Same order of operations as the scalar form, so vector groups and tail columns agree. With o =
// 100, v = 80 and amount 96 the result is 20 * 96 / 192 + 100 = 110.
__m128 sharpen(__m128 o, __m128 v, __m128 amount) {
  return _mm_add_ps(_mm_div_ps(_mm_mul_ps(_mm_sub_ps(o, v), amount), _mm_set1_ps(192.0f)), o);
}

template <typename Pixel>
std::int32_t usableWidth(const ImageIn& src, const ImageOut& plane) {
  // The narrower width bounds both the source reads and the plane writes.
  return std::min(src.dims.width, plane.dims.width);
}

// Horizontal passes.

void yccYH(Range r, ImageIn src, ImageOut plane, Record1 rec) {
  const Ycc* in = src.row<Ycc>(r.row);
  float* out = floatRow<1>(plane, r.row);
  if (in == nullptr || out == nullptr) return;
  // The source is read only in the forward sweep; the backward sweep works on the plane row alone.
  // Pixel 0 is loaded twice, once to seed the history and once as the first input.
  horizontal1(out, usableWidth<Ycc>(src, plane), rec.k,
              [in](std::int32_t i) { return static_cast<float>(signedLuma(in[i])); });
}

void yccH(Range r, ImageIn src, ImageOut plane, Record4 rec) {
  const Ycc* in = src.row<Ycc>(r.row);
  float* out = floatRow<4>(plane, r.row);
  if (in == nullptr || out == nullptr) return;
  horizontal4(out, usableWidth<Ycc>(src, plane), rec.k, [in](std::int32_t i) { return yccInput(in[i]); });
}

void rgba8H(Range r, ImageIn src, ImageOut plane, Record4 rec) {
  const Rgba8* in = src.row<Rgba8>(r.row);
  float* out = floatRow<4>(plane, r.row);
  if (in == nullptr || out == nullptr) return;
  horizontal4(out, usableWidth<Rgba8>(src, plane), rec.k, [in](std::int32_t i) { return rgba8Input(in[i]); });
}

// Blurs only the first byte of each pixel, so a one-float plane is enough; rgba8RUp leaves the
// other three bytes as they were.
void rgba8RH(Range r, ImageIn src, ImageOut plane, Record1 rec) {
  const Rgba8* in = src.row<Rgba8>(r.row);
  float* out = floatRow<1>(plane, r.row);
  if (in == nullptr || out == nullptr) return;
  horizontal1(out, usableWidth<Rgba8>(src, plane), rec.k,
              [in](std::int32_t i) { return static_cast<float>(in[i].c[0]); });
}

// Downward pass over one-float planes (four-float planes: detail::down4Body).

void down1Body(Range r, ImageOut plane, Record1 rec) {
  std::int32_t c0 = 0, c1 = 0;
  if (columnBlock(r.row, rec.columnBlock, plane.dims.width, c0, c1)) downPass<1>(plane, c0, c1, rec.k);
}

// Upward passes: emit(srcRow, dstRow, plane values, column count) stores one
// row of the block; the source row is null when the amount is below 1.

template <int Lanes, typename Pixel, typename Rec, typename Store>
void upBody(Range r, const ImageIn& src, const ImageOut& plane, const ImageOut& dst, const Rec& rec, Store store) {
  const std::int32_t width = std::min(dst.dims.width, plane.dims.width);
  // The recursion starts at the last row that both the plane and the destination have, so plane
  // rows below it do not feed the result.
  const std::int32_t rows = std::min(dst.dims.rows, plane.dims.rows);
  std::int32_t c0 = 0, c1 = 0;
  if (!columnBlock(r.row, rec.columnBlock, width, c0, c1)) return;
  const bool sharp = rec.amount >= 1;
  // v already points at column c0 of the plane row, so the image pointers are moved by c0 to match
  // it.
  upPass<Lanes>(plane, rows, c0, c1, rec.k, [&](std::int32_t row, const float* v) {
    Pixel* out = dst.row<Pixel>(row);
    const Pixel* in = sharp ? src.row<Pixel>(row) : nullptr;
    // Leaving here skips only the store. The plane row has already been stepped, so the rows above
    // still get the right history.
    if (out == nullptr || (sharp && in == nullptr)) return;
    store(in == nullptr ? nullptr : in + c0, out + c0, v, c1 - c0);
  }, [&](std::int32_t row) {
    prefetchRow<Pixel>(dst, row, c0, c1);
    // With source and destination in the same memory, as queueGaussianBlur sets them up, the line
    // above has already asked for these pixels.
    if (sharp && src.data != dst.data) prefetchRow<Pixel>(src, row, c0, c1);
  });
}

// Four YCC pixels: their first 32-bit words (Y, alpha) and their second
// (Cr, Cb), lane per pixel.
struct YccQuad {
  __m128i lo, hi;
};
YccQuad loadYcc4(const Ycc* p) {
  // The casts to float are only there to use the two-source shuffle; no bits change. Even words go
  // to lo, with Y in the low half of each lane and alpha in the high half, and odd words go to hi.
  const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
  return {_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
          _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))};
}
// signedLuma of the four pixels of a first-word vector.
__m128i signedLuma4(__m128i lo) {
  // The shift spreads the luma sign over the whole lane, giving 0 or -1, and xor then subtract
  // negates where it is -1. For 0x80000005: (5 ^ -1) - (-1) = -6 + 1 = -5.
  const __m128i sign = _mm_srai_epi32(lo, 31);
  return _mm_sub_epi32(_mm_xor_si128(_mm_and_si128(lo, _mm_set1_epi32(0xffff)), sign), sign);
}
// writeLuma of v into four pixels whose words are q.
void storeLuma4(Ycc* p, const YccQuad& q, __m128i v) {
  const __m128i magnitude = _mm_and_si128(_mm_abs_epi32(v), _mm_set1_epi32(0xffff));
  const __m128i alpha = _mm_and_si128(q.lo, _mm_set1_epi32(0x7fff0000));
  // The sign of v lands in bit 31, which is bit 15 of the alpha half. The old sign was masked off
  // above, so it cannot leak into the new luma.
  const __m128i lo = _mm_or_si128(_mm_or_si128(magnitude, alpha), _mm_and_si128(v, _mm_set1_epi32(INT32_MIN)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi32(lo, q.hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2), _mm_unpackhi_epi32(lo, q.hi));
}

void yccYUp(Range r, ImageIn src, ImageOut plane, ImageOut dst, Record1 rec) {
  const float amount = static_cast<float>(rec.amount);
  const bool vector = simdLevel() != SimdLevel::scalar;
  upBody<1, Ycc>(r, src, plane, dst, rec, [amount, vector](const Ycc* in, Ycc* out, const float* v, std::int32_t n) {
    std::int32_t c = 0;
    if (vector) {
      const __m128 a = _mm_set1_ps(amount);
      for (; c + 4 <= n; c += 4) {
        __m128 value = _mm_loadu_ps(v + c);
        // The destination words are needed even without sharpening, because alpha and chroma are
        // written back unchanged around the new luma.
        const YccQuad o = loadYcc4(out + c);
        // in and out may be the same pixels, so the original luma has to be read before storeLuma4
        // overwrites it.
        if (in != nullptr) value = sharpen(_mm_cvtepi32_ps(signedLuma4(loadYcc4(in + c).lo)), value, a);
        storeLuma4(out + c, o, _mm_cvttps_epi32(value));
      }
    }
    // Takes the last n % 4 columns, or the whole block at scalar level.
    for (; c < n; ++c) {
      float value = v[c];
      if (in != nullptr) value = sharpen(static_cast<float>(signedLuma(in[c])), value, amount);
      writeLuma(out[c], truncToInt(value));
    }
  });
}

void yccUp(Range r, ImageIn src, ImageOut plane, ImageOut dst, Record4 rec) {
  const __m128 amount = _mm_set1_ps(static_cast<float>(rec.amount));
  upBody<4, Ycc>(r, src, plane, dst, rec, [amount](const Ycc* in, Ycc* out, const float* v, std::int32_t n) {
    for (std::int32_t c = 0; c < n; ++c) {
      __m128 value = _mm_loadu_ps(v + std::int64_t{c} * 4);
      if (in != nullptr) value = sharpen(yccInput(in[c]), value, amount);
      alignas(16) std::int32_t q[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(q), _mm_cvttps_epi32(value));
      Ycc p;
      // Undoes alpha16: 65535 >> 1 = 32767. This must come before writeLuma, which reads p.alpha
      // to keep its low 15 bits while setting the sign.
      p.alpha = static_cast<std::uint16_t>((q[3] >> 1) & 0x7fff);
      writeLuma(p, q[0]);
      p.cr = static_cast<std::int16_t>(q[1]);
      p.cb = static_cast<std::int16_t>(q[2]);
      out[c] = p;
    }
  });
}

void rgba8Up(Range r, ImageIn src, ImageOut plane, ImageOut dst, Record4 rec) {
  const __m128 amount = _mm_set1_ps(static_cast<float>(rec.amount));
  // Gathers the low byte of each 32-bit lane into the first four bytes; -1 entries give zero.
  const __m128i lowBytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  upBody<4, Rgba8>(r, src, plane, dst, rec,
                   [amount, lowBytes](const Rgba8* in, Rgba8* out, const float* v, std::int32_t n) {
                     for (std::int32_t c = 0; c < n; ++c) {
                       __m128 value = _mm_loadu_ps(v + std::int64_t{c} * 4);
                       if (in != nullptr) value = sharpen(rgba8Input(in[c]), value, amount);
                       // Conversion truncates toward zero, so 200.9 is stored as 200.
                       const std::int32_t bits = _mm_cvtsi128_si32(_mm_shuffle_epi8(_mm_cvttps_epi32(value), lowBytes));
                       std::memcpy(out[c].c, &bits, 4);
                     }
                   });
}

void rgba8RUp(Range r, ImageIn src, ImageOut plane, ImageOut dst, Record1 rec) {
  const float amount = static_cast<float>(rec.amount);
  const bool vector = simdLevel() != SimdLevel::scalar;
  upBody<1, Rgba8>(r, src, plane, dst, rec, [amount, vector](const Rgba8* in, Rgba8* out, const float* v,
                                                             std::int32_t n) {
    std::int32_t c = 0;
    if (vector) {
      const __m128 a = _mm_set1_ps(amount);
      const __m128i low = _mm_set1_epi32(0xff);
      for (; c + 4 <= n; c += 4) {
        __m128 value = _mm_loadu_ps(v + c);
        if (in != nullptr) {
          const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c)), low);
          value = sharpen(_mm_cvtepi32_ps(x), value, a);
        }
        auto* o = reinterpret_cast<__m128i*>(out + c);
        // c[0] is the low byte of each 32-bit lane, so clearing it keeps the other three bytes of
        // the destination pixel.
        const __m128i kept = _mm_andnot_si128(low, _mm_loadu_si128(o));
        _mm_storeu_si128(o, _mm_or_si128(kept, _mm_and_si128(_mm_cvttps_epi32(value), low)));
      }
    }
    for (; c < n; ++c) {
      float value = v[c];
      if (in != nullptr) value = sharpen(static_cast<float>(in[c].c[0]), value, amount);
      out[c].c[0] = static_cast<std::uint8_t>(truncToInt(value));
    }
  });
}

// The names must match, letter for letter, what queueGaussianBlur builds from prefix, family and
// stage suffix, since only their hashes are stored. Families with the same plane layout share a
// downward kernel, because that pass never looks at image pixels.
constexpr KernelRegistration kGaussianKernels[] = {
    {func::fnv1a64("process_gaussianPixelYccY_H"), &installKernel<&yccYH>},
    {func::fnv1a64("process_gaussianPixelYccY_V_down"), &installKernel<&down1Body>},
    {func::fnv1a64("process_gaussianPixelYccY_V_up"), &installKernel<&yccYUp>},
    {func::fnv1a64("process_gaussianPixelYcc_H"), &installKernel<&yccH>},
    {func::fnv1a64("process_gaussianPixelYcc_V_down"), &installKernel<&down4Body>},
    {func::fnv1a64("process_gaussianPixelYcc_V_up"), &installKernel<&yccUp>},
    {func::fnv1a64("process_gaussianPixelRgba8_H"), &installKernel<&rgba8H>},
    {func::fnv1a64("process_gaussianPixelRgba8_V_down"), &installKernel<&down4Body>},
    {func::fnv1a64("process_gaussianPixelRgba8_V_up"), &installKernel<&rgba8Up>},
    {func::fnv1a64("process_gaussianPixelRgba8R_H"), &installKernel<&rgba8RH>},
    {func::fnv1a64("process_gaussianPixelRgba8R_V_down"), &installKernel<&down1Body>},
    {func::fnv1a64("process_gaussianPixelRgba8R_V_up"), &installKernel<&rgba8RUp>},
};

}  // namespace

// Queuing side.

GaussianCoefficients gaussianCoefficients(double sigma) noexcept {
  const double s = sigma * 0.25;
  double q;
  // Below sigma 2 (s under 0.5) q is held constant, so smaller sigmas all give the same blur. The
  // constant nearly equals the middle formula at s = 0.5, about 0.1148, so there is no visible
  // step there. The root stays real in the middle range: at s = 2.5 its argument is still about
  // 0.33.
  if (s < 0.5) q = static_cast<double>(0.1147705f);
  else if (s < 2.5) q = 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * s);
  else q = 0.98711 * s - 0.9633;
  const double q2 = q * q, q3 = q2 * q;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
  const double c1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
  const double c2 = -(1.4281 * q2 + 1.26661 * q3);
  const double c3 = 0.422205 * q3;
  // B is whatever the three history weights leave of 1, so the four weights sum to 1 up to
  // rounding. A row of equal values therefore keeps its value, and brightness does not drift. For
  // q = 1, b0 is about 5.873 and B about 0.269.
  return {static_cast<float>(c1 / b0), static_cast<float>(c2 / b0), static_cast<float>(c3 / b0),
          static_cast<float>(1.0 - (c1 + c2 + c3) / b0)};
}

std::int32_t gaussianColumnBlock(bool cpuDevice, std::int32_t threads, std::int32_t width) noexcept {
  if (!cpuDevice) return 1;
  // Aims at roughly 32 blocks per thread, counting at least two threads, and rounds the block to a
  // power of two of at least 16. Width 4000 on 4 threads gives m = 4000 / 128 = 31, log2 about
  // 4.95, n = 5 and a block of 32 columns.
  const std::int64_t t = threads < 3 ? 2 : threads;
  const std::int64_t m = std::int64_t{width} / (32 * t);
  // Must come before the logarithm, which has no finite value at 0.
  if (m <= 0) return 16;
  const int n = static_cast<int>(std::log2(static_cast<double>(m)) + 0.5);
  return std::max<std::int32_t>(16, std::int32_t{1} << n);
}

std::int32_t gaussianColumnBlock(const xKernel& queue, std::int32_t width) noexcept {
  const auto device = queue.device().lock();
  const auto* cpu = dynamic_cast<const xCPUDevice*>(device.get());
  // An expired device gives a null cpu, so the queue counts as non-CPU and the block becomes one
  // column. The local device pointer keeps cpu valid for the call below.
  const bool cpuQueue = dynamic_cast<const xCPUKernel*>(&queue) != nullptr && cpu != nullptr;
  return gaussianColumnBlock(cpuQueue, cpuQueue ? cpu->threads() : 0, width);
}

std::vector<std::uint8_t> gaussianRecord(const GaussianCoefficients& c, std::int32_t amount,
                                         std::int32_t columnBlock) {
  // Zero initialisation also clears the reserved bytes, so the copied record has no indeterminate
  // content. The layout must stay that of Record1, which the one-float kernels take as their last
  // parameter.
  detail::Record1 rec{};
  rec.k = {c.b1, c.b2, c.b3, c.B};
  rec.amount = amount;
  rec.columnBlock = columnBlock;
  std::vector<std::uint8_t> bytes(sizeof rec);
  std::memcpy(bytes.data(), &rec, sizeof rec);
  return bytes;
}

std::vector<std::uint8_t> gaussianRecord4(const GaussianCoefficients (&lanes)[4], std::int32_t amount,
                                          std::int32_t columnBlock) {
  detail::Record4 rec{};
  // Turns four per-lane sets into arrays grouped by coefficient, so that a kernel can load each
  // array directly as one vector.
  for (int l = 0; l < 4; ++l) {
    rec.k.b1[l] = lanes[l].b1;
    rec.k.b2[l] = lanes[l].b2;
    rec.k.b3[l] = lanes[l].b3;
    rec.k.B[l] = lanes[l].B;
  }
  rec.amount = amount;
  rec.columnBlock = columnBlock;
  std::vector<std::uint8_t> bytes(sizeof rec);
  std::memcpy(bytes.data(), &rec, sizeof rec);
  return bytes;
}

// Returns false when the device is gone, the image is null or the plane cannot be created. An
// empty image counts as success with nothing queued.
bool queueGaussianBlur(xKernel& queue, GaussianFamily family, const std::shared_ptr<xImage>& image, double sigma,
                       std::int32_t amount) {
  const auto device = queue.device().lock();
  if (!device || !image) return false;
  const common::Dimensions& d = image->dims();
  if (d.width <= 0 || d.rows <= 0) return true;  // nothing to blur
  const bool four = family == GaussianFamily::Ycc || family == GaussianFamily::Rgba8;
  common::Dimensions planeDims;
  planeDims.width = d.width;
  planeDims.rows = d.rows;
  // Four floats per pixel for the families that blur all channels, one float for the others. This
  // must agree with the Lanes value of the kernels chosen by name below.
  planeDims.pixelBytes = four ? 16 : 4;
  planeDims.rowBytes = d.width * planeDims.pixelBytes;
  std::shared_ptr<xImage> plane(device->createImage(planeDims));
  if (!plane) return false;
  queue.keep(plane);

  // The same block goes into the record and into the work size; if they differed, some columns
  // would be skipped or some work rows would be empty.
  const std::int32_t block = gaussianColumnBlock(queue, d.width);
  const GaussianCoefficients c = gaussianCoefficients(sigma);
  const GaussianCoefficients lanes[4] = {c, c, c, c};
  const auto record = four ? gaussianRecord4(lanes, amount, block) : gaussianRecord(c, amount, block);
  // Indexed by the enum value, so the order must follow the GaussianFamily enumerators.
  static constexpr const char* kFamilies[] = {"YccY", "Ycc", "Rgba8", "Rgba8R"};
  const std::string base = std::string("process_gaussianPixel") + kFamilies[static_cast<int>(family)];
  const auto rows = static_cast<std::uint32_t>(d.rows);
  // Rounds up so that a partial last block gets its own work row: width 100 with block 16 gives
  // 115 / 16 = 7, the last block having 4 columns.
  const auto blocks = static_cast<std::uint32_t>((std::int64_t{d.width} + block - 1) / block);
  // Parameters follow the order of the kernel signatures. Each stage works on what the previous
  // one left in the plane, so the three calls cannot be reordered.
  queue.add(base + "_H").param(image, true).param(plane, false).param(record).workSize = {rows, 1};
  queue.add(base + "_V_down").param(plane, false).param(record).workSize = {blocks, 1};
  // The image is passed as both source and destination. The earlier stages leave it untouched, so
  // the upward pass still finds the original pixels to sharpen against.
  queue.add(base + "_V_up").param(image, true).param(plane, false).param(image, false).param(record).workSize = {
      blocks, 1};
  return true;
}

}  // namespace kernels

std::span<const KernelRegistration> gaussianKernels() { return kernels::kGaussianKernels; }

}  // namespace VT_PSDK_NS
