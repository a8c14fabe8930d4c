// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Every family of the common block run as the same queue on the CPU and on
// the Metal device (both memory sources): the outputs must match byte for
// byte, row padding included. Inputs come through flipped, offset and
// cropped views; intermediates live in GPU-only (private) storage, and the
// host frames of the conversions are uploaded into private storage by a blit,
// as a GPU host hands them over.
#include <array>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kernels/gaussian.h"
#include "metal_compare.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace pk = psdk::kernels;
using kt::Arg;
using psdk::common::Dimensions;
using Images = std::vector<std::shared_ptr<psdk::xImage>>;

// Queues one call with the arguments in order; the queue keeps its images.
void add(psdk::xKernel& k, const std::string& name, const std::vector<Arg>& args, std::uint32_t rows,
         std::uint32_t width) {
  // The parameters are added in the order of args, which must be the order the kernel expects. An
  // Arg with neither image nor record adds nothing.
  auto& entry = k.add(name);
  for (const Arg& a : args) {
    if (a.image) {
      // The parameter below is only a descriptor, so the queue is given the image itself to hold.
      // This lets builders queue intermediates that go out of scope before the queue runs.
      k.keep(a.image);
      auto d = a.image->descr();
      // A view replaces the dimensions in the descriptor alone; the image keeps its own, and
      // outputs are returned as whole images.
      if (a.view) d.dims = *a.view;
      entry.param(d, a.readOnly);
    } else if (a.record) {
      entry.param(*a.record);
    }
  }
  // Rows come first, then columns. Kernels that work on whole rows, column blocks or a flat run of
  // pixels get a width of 1.
  entry.workSize = {rows, width};
}

void* handleOf(const psdk::xBuffer& b) {
  // The pointer form of the cast gives null for other buffer types, which then fall through to
  // their host pointer.
  if (const auto* metal = dynamic_cast<const psdk::xMetalBuffer*>(&b)) return metal->handle();
  return b.data();
}

std::size_t bytesFor(const Dimensions& d) { return static_cast<std::size_t>(psdk::common::imageBytes(d, d.rows)); }

// An image in GPU-only storage (host memory on the CPU device).
std::shared_ptr<psdk::xImage> privateImage(const psdk::xDevice& device, const Dimensions& d) {
  auto buffer = device.createBuffer(bytesFor(d), true);
  EXPECT_NE(buffer, nullptr);
  return std::make_shared<psdk::xImage>(d, std::move(buffer));
}

// A private image filled from the host through a staging buffer and a copy.
std::shared_ptr<psdk::xImage> uploaded(const psdk::xDevice& device, const Dimensions& d,
                                       const std::vector<std::uint8_t>& bytes) {
  const auto staging = kt::image(device, d, bytes);
  auto image = privateImage(device, d);
  // Both images share the same dimensions, so a flat copy of all bytes keeps every pixel in place.
  EXPECT_TRUE(device.copyBuffer(handleOf(*image->buffer()), handleOf(*staging->buffer()), bytesFor(d)));
  return image;
}

// A padded frame seen bottom-up through a window two columns and one row in.
Dimensions flippedWindow(const Dimensions& frame, std::int32_t columns, std::int32_t rows) {
  // Starting from a copy keeps the frame's remaining layout, so the window steps through memory as
  // the whole frame does. The frame must be at least columns + 2 wide and rows + 1 high. The
  // callers here stay below that limit, which leaves pixels outside the window on all four sides.
  Dimensions v = frame;
  v.width = columns;
  v.rows = rows;
  v.xOffset = 2;
  v.yOffset = 1;
  v.flip = 1;
  return v;
}

// The name completes the kernel name process_YCC_from_, so it must match the kernel's suffix
// exactly. pixelBytes sizes the source frame.
struct Layout {
  const char* name;
  std::int32_t pixelBytes;
};

TEST(MetalCommonKernels, HostFormatConversionsMatchTheCPU) {
  const Layout layouts[] = {{"VUYA8", 4},  {"VUYA32", 16}, {"BGRA8", 4},       {"BGRAHalf", 8},
                            {"BGRA32", 16}, {"RGBA8", 4},   {"RGBA16", 8},      {"RGBA16_alt", 8},
                            {"RGBA32", 16}, {"ARGB8", 4},   {"ARGB15", 8},      {"ARGB32", 16}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    // The builder makes its images anew from the device it is given. The seeds are constants, so
    // each device starts from the same input, and the images it returns are the ones to compare.
    metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
      const auto frame = kt::dims(23, 9, layout.pixelBytes, 12);
      const auto in = uploaded(d, frame, kt::randomBytes(bytesFor(frame), 3));
      // 19 by 7 out of 23 by 9: columns 2 to 20 and rows 1 to 7 of the frame.
      const auto view = flippedWindow(frame, 19, 7);
      const auto out = kt::image(d, kt::dims(19, 7, 8, 8, psdk::common::kPixelYCC));
      add(k, std::string("process_YCC_from_") + layout.name, {Arg::in(in, view), Arg::out(out)}, 7, 19);
      return Images{out};
    });
  }
}

TEST(MetalCommonKernels, EveryFamilyMatchesTheCPU) {
  const struct {
    const char* name;
    metaltest::RenderBuilder build;
  } rows[] = {
      {"RGB8 from YCC into a flipped view, BGR8 from float RGBA",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         // Every entry is a separate builder that makes its own images, queues its calls in the
         // order of their dependencies and returns only host-readable results.
         const auto ycc = kt::image(d, kt::dims(29, 4, 8), kt::randomBytes(29 * 4 * 8, 5));
         // NaN, infinities and values far outside 0 to 1 reach the 8-bit conversion here, where
         // devices could easily differ.
         const auto rgba = kt::image(d, kt::dims(29, 4, 16), kt::asBytes(kt::edgeFloats(29 * 4 * 4, 6)));
         // The 29 by 4 result goes into a larger frame, and the whole frame is returned, so a
         // write outside the window shows up too.
         const auto a = kt::image(d, kt::dims(33, 6, 3, 5));
         const auto b = kt::image(d, kt::dims(29, 4, 3));
         add(k, "process_RGB8_from_YCC", {Arg::in(ycc), Arg::out(a, flippedWindow(a->dims(), 29, 4))}, 4, 29);
         add(k, "process_BGR8_from_RGBA32", {Arg::in(rgba), Arg::out(b)}, 4, 29);
         return Images{a, b};
       }},
      {"half-size average through a private intermediate",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         const auto in = kt::image(d, kt::dims(17, 9, 8), kt::randomBytes(17 * 9 * 8, 3));
         // Stage 1 halves the width only and stage 2 the rows. Odd sizes round up: 17 by 9 becomes
         // 9 by 9, then 9 by 5.
         const auto mid = privateImage(d, kt::dims(9, 9, 16));
         const auto out = kt::image(d, kt::dims(9, 5, 8));
         add(k, "process_scaleDown2AverageYCC_stage1", {Arg::in(in), Arg::out(mid)}, 9, 9);
         add(k, "process_scaleDown2AverageYCC_stage2", {Arg::in(mid), Arg::out(out)}, 5, 9);
         return Images{out};
       }},
      {"pyramid step from a flipped view",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         const auto frame = kt::dims(40, 32, 8, 16);
         const auto in = kt::image(d, frame, kt::randomBytes(bytesFor(frame), 11));
         // Half of the 37 by 29 view, rounded up, is 19 by 15; the frame's own size plays no part.
         const auto out = kt::image(d, kt::dims(19, 15, 8));
         add(k, "process_scaleDown2Average2x_2YCC", {Arg::in(in, flippedWindow(frame, 37, 29)), Arg::out(out)}, 15, 19);
         return Images{out};
       }},
      {"bicubic doubling through a private intermediate",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         const auto in = kt::image(d, kt::dims(19, 11, 8), kt::randomBytes(19 * 11 * 8, 21));
         const auto out = kt::image(d, kt::dims(37, 20, 8));
         // The output, 37 by 20, is smaller than the full double of 38 by 22. The intermediate has
         // 24 rows, twice the 12 rows dispatched in both stages, and so one source row more than
         // the 11 of the input.
         const auto mid = privateImage(d, kt::dims(37, 24, 16));
         // Stage 1 is given the final image as well as the intermediate, both as outputs, so its
         // parameter list differs from that of stage 2.
         add(k, "process_scaleUp2Bicubic_stage1", {Arg::in(in), Arg::out(out), Arg::out(mid)}, 12, 19);
         add(k, "process_scaleUp2Bicubic_stage2", {Arg::in(mid), Arg::out(out)}, 12, 37);
         return Images{out};
       }},
      {"hash fill into a buffer",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         const auto in = kt::image(d, kt::dims(6, 5, 4), kt::randomBytes(6 * 5 * 4, 9));
         const auto hash = kt::image(d, kt::dims(8, 1, 1));
         // Queued by hand because add() passes image descriptors, while this kernel takes a plain
         // buffer. The queue gets only a weak reference to it, so the image returned below is what
         // keeps the buffer alive once the builder has ended.
         k.add("process_fillHashBuffer")
             .param(k.keep(in), true)
             .param(std::weak_ptr<psdk::xBuffer>(hash->buffer()), false)
             .param(kt::recordOf(std::int32_t{7}))
             .workSize = {8, 1};
         return Images{hash};
       }},
      {"mono resamplers, cubic up and area down",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         // 13 pixels and 3 bytes of padding make a row of 16 bytes, hence the 16 * 9 random bytes.
         const auto in = kt::image(d, kt::dims(13, 9, 1, 3), kt::randomBytes(16 * 9, 17));
         // Each chain resizes the width first, so the intermediate has the new width and the old
         // number of rows: 29 by 9 on the way up, 12 by 17 on the way down. It holds 4 bytes per
         // pixel instead of 1.
         const auto upTmp = privateImage(d, kt::dims(29, 9, 4));
         const auto up = kt::image(d, kt::dims(29, 20, 1));
         add(k, "process_scaleBicubicMono_stage1", {Arg::in(in), Arg::out(upTmp)}, 9, 29);
         add(k, "process_scaleBicubicMono_stage2", {Arg::in(upTmp), Arg::out(up)}, 20, 29);
         const auto big = kt::image(d, kt::dims(31, 17, 1), kt::randomBytes(31 * 17, 18));
         const auto downTmp = privateImage(d, kt::dims(12, 17, 4));
         const auto down = kt::image(d, kt::dims(12, 7, 1));
         add(k, "process_scaleDownMono_stage1", {Arg::in(big), Arg::out(downTmp)}, 17, 12);
         add(k, "process_scaleDownMono_stage2", {Arg::in(downTmp), Arg::out(down)}, 7, 12);
         return Images{up, down};
       }},
      {"model-mask scalers into an offset view",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         Images outs;
         const auto record = kt::recordOf(std::array<std::int32_t, 4>{524, 326, 282, 350});
         // Three class maps with two scalers each make six chains. The map matters in the first
         // pass only; the second pass has one kernel per scaler, so its name leaves the map out.
         for (const char* map : {"Basic", "Full", "Human"}) {
           for (const bool area : {false, true}) {
             auto codes = kt::randomBytes(20 * 6, 31);
             const auto classMap = kt::image(d, kt::dims(20, 6, 1), codes);
             const auto inter = privateImage(d, kt::dims(7, 6, 16));
             const auto mask = kt::image(d, kt::dims(13, 9, 4));
             auto view = mask->dims();
             // Covers columns 4 to 10 of 13 and rows 3 to 6 of 9, leaving a border on every side.
             // The full mask is returned, so the border is compared as well.
             view.width = 7, view.rows = 4, view.xOffset = 4, view.yOffset = 3;
             const std::string scheme = area ? "process_scaleDownModelMask" : "process_scaleBilinearModelMask";
             add(k, scheme + map + "_stage1", {Arg::in(classMap), Arg::out(inter), Arg::bytes(record)}, 6, 7);
             add(k, scheme + "_stage2", {Arg::in(inter), Arg::out(mask, view)}, 4, 7);
             outs.push_back(mask);
           }
         }
         return outs;
       }},
      {"mask blur in three stages, 8-bit and 16-bit masks",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         // Same field order as the record in the blur tests, since the kernels read it as bytes.
         // The channels have their strengths in a different order here.
         struct Rec4 {
           float b1[4], b2[4], b3[4], B[4];
           std::int32_t amount, columnBlock, zero[2];
         } r{{1.4501f, 2.0510f, 0.1253f, 2.4883f}, {-0.6312f, -1.3988f, -0.0023f, -2.0558f},
             {0.0990f, 0.3180f, 0.0001f, 0.5634f}, {0.0821f, 0.0298f, 0.8769f, 0.0041f}, 300, 8, {0, 0}};
         const auto rec = kt::recordOf(r);
         Images outs;
         for (const bool sixteen : {false, true}) {
           const auto mask8 = kt::image(d, kt::dims(37, 11, 4), kt::randomBytes(37 * 11 * 4, 41));
           const auto mask16 = kt::image(d, kt::dims(37, 11, 8), kt::randomBytes(37 * 11 * 8, 42));
           // The plane cannot be read back from private storage, so only the final output is
           // compared.
           const auto plane = privateImage(d, kt::dims(37, 11, 16));
           const auto out = kt::image(d, kt::dims(37, 11, 8));
           add(k, sixteen ? "process_guassianBlurMaskMask_stage1" : "process_guassianBlurMask8_stage1",
               {Arg::in(sixteen ? mask16 : mask8), Arg::out(plane), Arg::bytes(rec)}, 11, 1);
           // 37 columns in blocks of 8 need 5 groups, the last with 5 columns. This must change
           // together with the block size in the record.
           add(k, "process_guassianBlurMask_stage2", {Arg::out(plane), Arg::bytes(rec)}, 5, 1);
           // The 8-bit mask is the source for both depths; with the amount at 300 it does enter
           // the result.
           add(k, "process_guassianBlurMask_stage3", {Arg::in(mask8), Arg::out(plane), Arg::out(out), Arg::bytes(rec)},
               5, 1);
           outs.push_back(out);
         }
         return outs;
       }},
      {"mask combining",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         std::vector<Arg> faces;
         // 18 pixels are 3 rows of 5 plus one pixel of padding, and the dispatch below covers that
         // spare pixel too. All five masks are bound although the count is 3.
         for (std::uint32_t m = 0; m < 5; ++m) faces.push_back(Arg::in(kt::image(d, kt::dims(5, 3, 8, 8), kt::randomBytes(18 * 8, 60 + m))));
         const auto combined = kt::image(d, kt::dims(5, 3, 8, 8));
         faces.push_back(Arg::out(combined));
         faces.push_back(Arg::bytes(kt::recordOf(std::int32_t{3})));
         add(k, "process_faceMasksCombine", faces, 18, 1);
         Images outs{combined};
         for (const int count : {3, 5}) {
           std::vector<Arg> masks;
           for (int m = 0; m < count; ++m) masks.push_back(Arg::in(kt::image(d, kt::dims(7, 3, 4), kt::randomBytes(84, 80 + m))));
           // The mean is written over the first mask, so that image is also the one returned.
           masks.push_back(Arg::out(masks.front().image));
           masks.push_back(Arg::bytes(kt::recordOf(std::array<float, 4>{1, 1, 1, 1})));
           add(k, count == 3 ? "process_combineMasks3" : "process_combineMasks5", masks, 21, 1);
           outs.push_back(masks.front().image);
         }
         std::vector<Arg> floats;
         for (std::uint32_t m = 0; m < 3; ++m) floats.push_back(Arg::in(kt::image(d, kt::dims(3, 2, 16), kt::asBytes(kt::edgeFloats(24, 90 + m)))));
         const auto mean = kt::image(d, kt::dims(3, 2, 16));
         floats.push_back(Arg::out(mean));
         add(k, "process_meanOfThreeFloat", floats, 6, 1);
         outs.push_back(mean);
         return outs;
       }},
      {"box filters",
       [](const psdk::xDevice& d, psdk::xKernel& k) {
         // The two records differ in layout: one radius and a threshold here, four radii and no
         // threshold in the other. Each kernel must be given the one it reads.
         struct BoxRecord {
           float radius;
           std::int32_t length;
           float threshold;
         };
         struct ChannelRecord {
           float radius[4];
           std::int32_t length;
         };
         // The length, 17, is the width of the inputs below and has to follow it if they change.
         const auto box = kt::recordOf(BoxRecord{2.5f, 17, 0});
         const auto thresholded = kt::recordOf(BoxRecord{3.5f, 17, 30000});
         const auto channels = kt::recordOf(ChannelRecord{{1.5f, 0.75f, 2.75f, 0}, 17});
         const struct {
           const char* name;
           std::int32_t inBytes, outBytes;
           // A reference to one of the vectors above, which must outlive this table.
           const std::vector<std::uint8_t>& record;
         } calls[] = {{"process_boxBlurHorTransposeMask8", 4, 4, box},
                      {"process_boxBlurHorTransposeMask16", 8, 8, thresholded},
                      {"process_boxBlurChannelsHorTransposeMask16", 8, 8, channels},
                      {"process_boxBlurChannelsHorTransposeMask8to16", 4, 8, channels},
                      {"process_boxBlurChannelsHorTransposeMask16to8", 8, 4, channels}};
         Images outs;
         for (const auto& c : calls) {
           // Sized for 8-byte pixels; inputs with 4-byte pixels need only half of these bytes.
           const auto in = kt::image(d, kt::dims(17, 5, c.inBytes), kt::randomBytes(17 * 5 * 8, 5));
           // The filters write transposed, so a 17 by 5 input fills a 5 by 17 output. The dispatch
           // is one item per input row.
           const auto out = kt::image(d, kt::dims(5, 17, c.outBytes));
           add(k, c.name, {Arg::in(in), Arg::out(out), Arg::bytes(c.record)}, 5, 1);
           outs.push_back(out);
         }
         return outs;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    metaltest::expectSameOnEveryDevice(row.build);
  }
}

// A YCC crop through each first pass into each second pass: RGB8, or a
// content view of a zero-filled planar model input.
TEST(MetalCommonKernels, ModelInputResamplersMatchTheCPU) {
  // area picks the first pass that belongs to the second one, and rgb picks the kind of output.
  // The two passes have to be of the same kind, bilinear or area.
  const struct {
    const char* second;
    bool area;
    bool rgb;
  } seconds[] = {{"process_scaleBilinearFloatRGB8_stage2", false, true},
                 {"process_scaleDownFloatRGB8_stage2", true, true},
                 {"process_scaleBilinearFloatFace3_stage2", false, false},
                 {"process_scaleDownFloatFace3_stage2", true, false},
                 {"process_scaleBilinearFloatHuman_stage2", false, false},
                 {"process_scaleBilinearFloatFeat_stage2", false, false},
                 {"process_scaleDownFloatHuman_stage2", true, false},
                 {"process_scaleDownFloatFeat_stage2", true, false}};
  for (const auto& s : seconds) {
    SCOPED_TRACE(s.second);
    metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
      const auto level = kt::image(d, kt::dims(40, 30, 8), kt::randomBytes(40 * 30 * 8, 41));
      auto crop = level->dims();
      // 33 by 25 pixels starting at column 3 and row 2, so neighbours outside the crop exist on
      // all sides. A resampler that reads past the crop instead of stopping at its edge would pick
      // up real pixels.
      crop.xOffset = 3, crop.yOffset = 2, crop.width = 33, crop.rows = 25;
      // The first pass changes only the width, 33 to 18, and keeps the 25 rows of the crop; the
      // second pass takes those down to 14.
      const auto tmp = privateImage(d, kt::dims(18, 25, 16));
      add(k, s.area ? "process_scaleDownYCC_stage1" : "process_scaleBilinearYCC_stage1",
          {Arg::in(level, crop), Arg::out(tmp)}, 25, 18);
      if (s.rgb) {
        const auto out = kt::image(d, kt::dims(18, 14, 3, 2));
        add(k, s.second, {Arg::in(tmp), Arg::out(out)}, 14, 18);
        return Images{out};
      }
      auto input = kt::dims(22, 20, 4);
      // Three planes of 4-byte values, one for each channel, in place of interleaved pixels.
      input.planes = 3;
      const auto model = kt::image(d, input);
      auto content = input;
      // The 18 by 14 content sits in the middle of each 22 by 20 plane, with 2 columns left free
      // at each side and 3 rows above and below. The returned image includes that border.
      content.xOffset = 2, content.yOffset = 3, content.width = 18, content.rows = 14;
      add(k, s.second, {Arg::in(tmp), Arg::out(model, content)}, 14, 18);
      return Images{model};
    });
  }
}

// The blur families: the queuing helper (whose column block differs between
// the CPU and Metal) in place, and the three passes on a flipped window of a
// padded frame with a private plane and an unsharp amount.
TEST(MetalCommonKernels, GaussianBlursMatchTheCPU) {
  // fourLanes selects both the record with one set of coefficients per channel and a plane of 16
  // bytes per pixel; otherwise a single set and 4 bytes are used. Record and plane must agree.
  const struct {
    const char* name;
    pk::GaussianFamily family;
    std::int32_t pixelBytes;
    bool fourLanes;
  } families[] = {{"YccY", pk::GaussianFamily::YccY, 8, false},
                  {"Ycc", pk::GaussianFamily::Ycc, 8, true},
                  {"Rgba8", pk::GaussianFamily::Rgba8, 4, true},
                  {"Rgba8R", pk::GaussianFamily::Rgba8R, 4, false}};
  for (const auto& f : families) {
    SCOPED_TRACE(f.name);
    metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
      const auto whole = kt::image(d, kt::dims(45, 17, f.pixelBytes), kt::randomBytes(45 * 17 * 8, 11));
      EXPECT_TRUE(pk::queueGaussianBlur(k, f.family, whole, 3.0, 64));

      const auto frame = kt::dims(31, 14, f.pixelBytes, 4);
      const auto framed = kt::image(d, frame, kt::randomBytes(bytesFor(frame), 12));
      const auto view = flippedWindow(frame, 27, 11);
      // Asked of the queue, since the block differs by device. The number of column groups then
      // differs as well, but the pixels must not.
      const std::int32_t block = pk::gaussianColumnBlock(k, view.width);
      const auto c = pk::gaussianCoefficients(9.0);
      // Lanes 0 and 2 share a strength while 1 and 3 have their own, so swapped lanes would show
      // in the result.
      const pk::GaussianCoefficients lanes[4] = {c, pk::gaussianCoefficients(2.0), c, pk::gaussianCoefficients(20.0)};
      const auto record = f.fourLanes ? pk::gaussianRecord4(lanes, 100, block) : pk::gaussianRecord(c, 100, block);
      // Sized like the window and not like the frame, as the plane holds only the pixels being
      // filtered.
      const auto plane = privateImage(d, kt::dims(view.width, view.rows, f.fourLanes ? 16 : 4));
      // Rounded up: with a block of 8, for example, 27 columns would give 4 groups, the last with
      // 3 columns.
      const auto blocks = static_cast<std::uint32_t>((view.width + block - 1) / block);
      const std::string base = std::string("process_gaussianPixel") + f.name;
      add(k, base + "_H", {Arg::in(framed, view), Arg::out(plane), Arg::bytes(record)}, 11, 1);
      add(k, base + "_V_down", {Arg::out(plane), Arg::bytes(record)}, blocks, 1);
      // Source and destination are the same flipped view, so the blur is in place. This pass still
      // needs the unblurred pixels for the amount, which is why the earlier passes write only to
      // the plane.
      add(k, base + "_V_up", {Arg::in(framed, view), Arg::out(plane), Arg::out(framed, view), Arg::bytes(record)},
          blocks, 1);
      // The whole frame is returned, so pixels around the window are compared along with the
      // blurred ones.
      return Images{whole, framed};
    });
  }
}

}  // namespace
