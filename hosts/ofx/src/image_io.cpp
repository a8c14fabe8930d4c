// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/image_io.h"

#include <png.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ofxhost {

namespace {

std::string extensionOf(std::filesystem::path const& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng reports errors by longjmp; the message is kept for the exception.
struct PngError {
  char text[256] = "";
};

void pngError(png_structp png, png_const_charp msg) {
  auto* e = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(e->text, sizeof e->text, "%s", msg);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

ImageBuffer readPng(std::filesystem::path const& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) throw ImageIoError("cannot open '" + path.string() + "': " + std::strerror(errno));
  unsigned char sig[8];
  if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0)
    throw ImageIoError("'" + path.string() + "' is not a PNG file");
  PngError err;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw ImageIoError("out of memory reading '" + path.string() + "'");
  }
  ImageBuffer out;
  std::vector<unsigned char> pixels;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw ImageIoError("cannot read '" + path.string() + "': " + err.text);
  }
  png_init_io(png, f.get());
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  int bitDepth = png_get_bit_depth(png, info), colour = png_get_color_type(png, info);
  if (w == 0 || h == 0 || w > 65536 || h > 65536) png_error(png, "unsupported picture size");
  png_set_expand(png);  // palette, low-bit grey and tRNS become full samples
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  int bits = bitDepth == 16 ? 16 : 8;
  if (!(colour & PNG_COLOR_MASK_ALPHA)) png_set_add_alpha(png, bits == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  if (bits == 16) png_set_swap(png);  // PNG stores 16-bit samples big-endian
  png_read_update_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != static_cast<size_t>(w) * 4 * (bits / 8)) png_error(png, "unexpected row layout");
  pixels.resize(rowBytes * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + y * rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  // Files run top-down; OpenFX rows run bottom-up.
  int iw = static_cast<int>(w), ih = static_cast<int>(h);
  if (bits == 8) {
    out = ImageBuffer::make(iw, ih, Depth::Byte);
    for (int y = 0; y < ih; ++y) std::memcpy(out.row(ih - 1 - y), pixels.data() + y * rowBytes, rowBytes);
  } else {
    out = ImageBuffer::make(iw, ih, Depth::Float);
    for (int y = 0; y < ih; ++y)
      for (int x = 0; x < iw; ++x)
        for (int c = 0; c < 4; ++c) {
          uint16_t v;
          std::memcpy(&v, pixels.data() + y * rowBytes + (static_cast<size_t>(x) * 4 + c) * 2, 2);
          out.setSample(x, ih - 1 - y, c, v / 65535.0f);
        }
  }
  return out;
}

void writePng(std::filesystem::path const& path, ImageBuffer const& image, int bits) {
  if (bits != 8 && bits != 16) throw ImageIoError("PNG files hold 8 or 16 bits, not " + std::to_string(bits));
  int n = componentCount(image.components);
  size_t rowBytes = static_cast<size_t>(image.width) * 4 * (bits / 8);
  std::vector<unsigned char> pixels(rowBytes * static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 4; ++c) {
        // An alpha-only picture shows as grey with that alpha.
        float v = n == 4 ? image.sample(x, y, c) : (c == 3 ? 1.0f : image.sample(x, y, 0));
        float scale = bits == 8 ? 255.0f : 65535.0f;
        float s = std::isnan(v) ? 0.0f : std::clamp(v * scale + 0.5f, 0.0f, scale);
        unsigned q = static_cast<unsigned>(s);
        unsigned char* p = pixels.data() + static_cast<size_t>(image.height - 1 - y) * rowBytes;
        if (bits == 8) {
          p[static_cast<size_t>(x) * 4 + c] = static_cast<unsigned char>(q);
        } else {
          p[(static_cast<size_t>(x) * 4 + c) * 2] = static_cast<unsigned char>(q >> 8);
          p[(static_cast<size_t>(x) * 4 + c) * 2 + 1] = static_cast<unsigned char>(q & 0xFF);
        }
      }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) throw ImageIoError("cannot create '" + path.string() + "': " + std::strerror(errno));
  PngError err;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    throw ImageIoError("out of memory writing '" + path.string() + "'");
  }
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw ImageIoError("cannot write '" + path.string() + "': " + err.text);
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), bits,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * rowBytes;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(f.get()) != 0) throw ImageIoError("cannot write '" + path.string() + "'");
}

constexpr const char* kChannels[4] = {"R", "G", "B", "A"};

ImageBuffer readExr(std::filesystem::path const& path) {
  try {
    Imf::InputFile file(path.c_str());
    Imath::Box2i dw = file.header().dataWindow();
    long w = static_cast<long>(dw.max.x) - dw.min.x + 1, h = static_cast<long>(dw.max.y) - dw.min.y + 1;
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536) throw ImageIoError("'" + path.string() + "': unsupported size");
    std::vector<float> pixels(static_cast<size_t>(w * h * 4));
    Imf::FrameBuffer fb;
    char* base = reinterpret_cast<char*>(pixels.data()) -
                 (static_cast<ptrdiff_t>(dw.min.x) + static_cast<ptrdiff_t>(dw.min.y) * w) * 4 * sizeof(float);
    for (int c = 0; c < 4; ++c)
      fb.insert(kChannels[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), 4 * sizeof(float),
                                         static_cast<size_t>(w) * 4 * sizeof(float), 1, 1, c == 3 ? 1.0 : 0.0));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    ImageBuffer out = ImageBuffer::make(static_cast<int>(w), static_cast<int>(h), Depth::Float);
    for (long y = 0; y < h; ++y)
      std::memcpy(out.row(static_cast<int>(h - 1 - y)), pixels.data() + y * w * 4, static_cast<size_t>(w) * 16);
    return out;
  } catch (ImageIoError const&) {
    throw;
  } catch (std::exception const& e) {
    throw ImageIoError("cannot read '" + path.string() + "': " + e.what());
  }
}

void writeExr(std::filesystem::path const& path, ImageBuffer const& image) {
  int n = componentCount(image.components);
  std::vector<float> pixels(static_cast<size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 4; ++c)
        pixels[(static_cast<size_t>(image.height - 1 - y) * image.width + x) * 4 + c] =
            n == 4 ? image.sample(x, y, c) : (c == 3 ? 1.0f : image.sample(x, y, 0));
  try {
    Imf::Header header(image.width, image.height);
    for (auto const* ch : kChannels) header.channels().insert(ch, Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(path.c_str(), header);
    Imf::FrameBuffer fb;
    for (int c = 0; c < 4; ++c)
      fb.insert(kChannels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data() + c), 4 * sizeof(float),
                                         static_cast<size_t>(image.width) * 4 * sizeof(float)));
    file.setFrameBuffer(fb);
    file.writePixels(image.height);
  } catch (std::exception const& e) {
    throw ImageIoError("cannot write '" + path.string() + "': " + e.what());
  }
}

}  // namespace

ImageBuffer readImage(std::filesystem::path const& path) {
  std::string ext = extensionOf(path);
  if (ext == ".png") return readPng(path);
  if (ext == ".exr") return readExr(path);
  throw ImageIoError("'" + path.string() + "': unknown picture type (use .png or .exr)");
}

void writeImage(std::filesystem::path const& path, ImageBuffer const& image, int pngBits) {
  if (image.width <= 0 || image.height <= 0) throw ImageIoError("'" + path.string() + "': empty picture");
  std::string ext = extensionOf(path);
  if (ext == ".png") return writePng(path, image, pngBits);
  if (ext == ".exr") return writeExr(path, image);
  throw ImageIoError("'" + path.string() + "': unknown picture type (use .png or .exr)");
}

}  // namespace ofxhost
