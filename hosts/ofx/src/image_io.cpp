// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/image_io.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

std::string quoted(std::filesystem::path const& p) { return "'" + p.string() + "'"; }

// The largest picture read: 2^28 pixels (16384 x 16384), 4 GB as float RGBA.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
constexpr uint64_t kMaxSide = 65536;

// Compressed picture data expands at most about 1032 times (deflate's limit);
// a header claiming more pixels than its file could hold that way is a lie,
// refused before anything is allocated for it.
constexpr uint64_t kMaxExpansion = 1100;

// A picture file opened for reading: never blocking on a FIFO or a device,
// and refused unless it is a regular file.
File openPicture(std::filesystem::path const& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw ImageIoError("cannot open " + quoted(path) + ": " + std::strerror(errno));
  struct stat st {};
  std::string refusal;
  if (::fstat(fd, &st) != 0)
    refusal = "cannot open " + quoted(path) + ": " + std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    refusal = quoted(path) + " is a folder, not a picture";
  else if (!S_ISREG(st.st_mode))
    refusal = quoted(path) + " is not a regular file";
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = "cannot open " + quoted(path) + ": " + std::strerror(errno);
  FILE* f = refusal.empty() ? ::fdopen(fd, "rb") : nullptr;
  if (!f) {
    if (refusal.empty()) refusal = "cannot open " + quoted(path) + ": " + std::strerror(errno);
    ::close(fd);
    throw ImageIoError(refusal);
  }
  return File(f);
}

uint64_t fileSizeOf(FILE* f, std::filesystem::path const& path) {
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0) throw ImageIoError("cannot read " + quoted(path) + ": " + std::strerror(errno));
  return static_cast<uint64_t>(st.st_size);
}

void checkClaimedSize(std::filesystem::path const& path, uint64_t w, uint64_t h, uint64_t minDataBytes,
                      uint64_t fileSize, uint64_t expansion) {
  std::string claim = std::to_string(w) + "x" + std::to_string(h);
  if (minDataBytes / expansion > fileSize)
    throw ImageIoError(quoted(path) + ": the header claims " + claim + " pixels, more than its " +
                       std::to_string(fileSize) + " bytes can hold");
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels)
    throw ImageIoError(quoted(path) + ": unsupported picture size " + claim);
}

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

// The reading steps that call into libpng, which reports an error by a
// longjmp to the step's own jump point: a step holds nothing with a
// destructor, and tells of the error by returning false (the reason is in
// the PngError).
struct PngHeader {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colour = 0, channels = 0;
};

bool pngReadHeader(png_structp png, png_infop info, FILE* f, PngHeader& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  h.width = png_get_image_width(png, info);
  h.height = png_get_image_height(png, info);
  h.bitDepth = png_get_bit_depth(png, info);
  h.colour = png_get_color_type(png, info);
  h.channels = png_get_channels(png, info);
  return true;
}

// Every picture is read as RGBA of 8 or 16 bits (samples in the machine's
// order); the row size comes back in `rowBytes`.
bool pngSetRgba(png_structp png, png_infop info, PngHeader const& h, int bits, size_t& rowBytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette, low-bit grey and tRNS become full samples
  if (h.colour == PNG_COLOR_TYPE_GRAY || h.colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(h.colour & PNG_COLOR_MASK_ALPHA)) png_set_add_alpha(png, bits == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  if (bits == 16) png_set_swap(png);  // PNG stores 16-bit samples big-endian
  png_read_update_info(png, info);
  rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != static_cast<size_t>(h.width) * 4 * (bits / 8)) png_error(png, "unexpected row layout");
  return true;
}

bool pngReadRows(png_structp png, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

struct PngReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

ImageBuffer readPng(std::filesystem::path const& path) {
  File f = openPicture(path);
  const uint64_t fileSize = fileSizeOf(f.get(), path);
  unsigned char sig[8];
  if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0)
    throw ImageIoError("'" + path.string() + "' is not a PNG file");
  PngError err;
  PngReadStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  if (!s.png || !s.info) throw ImageIoError("out of memory reading '" + path.string() + "'");
  auto failed = [&] { return ImageIoError("cannot read '" + path.string() + "': " + err.text); };
  PngHeader header;
  if (!pngReadHeader(s.png, s.info, f.get(), header)) throw failed();
  const png_uint_32 w = header.width, h = header.height;
  // Every row is stored with its filter byte, compressed by deflate.
  const uint64_t rawRow =
      (uint64_t{w} * static_cast<uint64_t>(header.channels) * static_cast<uint64_t>(header.bitDepth) + 7) / 8 + 1;
  checkClaimedSize(path, w, h, rawRow * h, fileSize, kMaxExpansion);
  const int bits = header.bitDepth == 16 ? 16 : 8;
  size_t rowBytes = 0;
  if (!pngSetRgba(s.png, s.info, header, bits, rowBytes)) throw failed();
  const std::string noMemory = "not enough memory to read '" + path.string() + "', a " + std::to_string(w) + "x" +
                               std::to_string(h) + " picture";
  // Allocated without throwing: a picture larger than the memory is a
  // failure to report, under every allocator.
  std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[rowBytes * h]);  // top down
  std::vector<png_bytep> rows;
  try {
    if (!pixels) throw std::bad_alloc();
    rows.resize(h);
  } catch (std::bad_alloc const&) {
    throw ImageIoError(noMemory);
  }
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.get() + y * rowBytes;
  if (!pngReadRows(s.png, rows.data())) throw failed();

  // Files run top-down; OpenFX rows run bottom-up.
  int iw = static_cast<int>(w), ih = static_cast<int>(h);
  ImageBuffer out;
  try {
    out = ImageBuffer::make(iw, ih, bits == 8 ? Depth::Byte : Depth::Float);
  } catch (std::bad_alloc const&) {
    throw ImageIoError(noMemory);
  }
  if (bits == 8) {
    for (int y = 0; y < ih; ++y) std::memcpy(out.row(ih - 1 - y), pixels.get() + y * rowBytes, rowBytes);
  } else {
    for (int y = 0; y < ih; ++y)
      for (int x = 0; x < iw; ++x)
        for (int c = 0; c < 4; ++c) {
          uint16_t v;
          std::memcpy(&v, pixels.get() + y * rowBytes + (static_cast<size_t>(x) * 4 + c) * 2, 2);
          out.setSample(x, ih - 1 - y, c, v / 65535.0f);
        }
  }
  return out;
}

// The PNG stream of a picture into `f`; errors name `path`, the file the
// caller is writing.
struct PngSink {
  FILE* file;
  int error = 0;
};

void pngWrite(png_structp png, png_bytep data, size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, size, sink->file) != size) {
    sink->error = errno ? errno : EIO;
    png_error(png, std::strerror(sink->error));
  }
}

void pngFlush(png_structp png) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fflush(sink->file) != 0) {
    sink->error = errno ? errno : EIO;
    png_error(png, std::strerror(sink->error));
  }
}

void writePng(FILE* f, std::filesystem::path const& path, ImageBuffer const& image, int bits) {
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
  PngError err;
  PngSink sink{f};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    throw ImageIoError("out of memory writing " + quoted(path));
  }
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw ImageIoError("cannot write " + quoted(path) + ": " + err.text);
  }
  png_set_write_fn(png, &sink, pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), bits,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * rowBytes;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

constexpr const char* kChannels[4] = {"R", "G", "B", "A"};

// What the EXR reader needs of a header, scanned by us before the library
// sees the file: the library believes every size a header states.
struct ExrLayout {
  Imath::Box2i dataWindow, displayWindow;
  std::vector<std::string> channels;
  uint64_t dataBytes = 0;  // the data window's samples at their stored sizes
};

class HeaderReader {
 public:
  HeaderReader(FILE* f, std::filesystem::path const& path, uint64_t size) : _f(f), _path(path), _size(size) {}

  [[noreturn]] void fail(std::string const& why) const {
    throw ImageIoError("cannot read " + quoted(_path) + ": " + why);
  }

  uint64_t remaining() const { return _size - _pos; }
  uint64_t size() const { return _size; }

  void bytes(void* into, uint64_t n) {
    if (n > remaining() || std::fread(into, 1, n, _f) != n) fail("the file ends inside its header");
    _pos += n;
  }

  void skip(uint64_t n) {
    if (n > remaining() || std::fseek(_f, static_cast<long>(n), SEEK_CUR) != 0) fail("the file ends inside its header");
    _pos += n;
  }

  int32_t int32() {
    unsigned char b[4];
    bytes(b, 4);
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  }

  // A NUL-terminated name of at most `max` characters.
  std::string name(size_t max) {
    std::string s;
    for (;;) {
      char c;
      bytes(&c, 1);
      if (c == 0) return s;
      if (s.size() == max) fail("a header name is longer than " + std::to_string(max) + " characters");
      s += c;
    }
  }

 private:
  FILE* _f;
  std::filesystem::path const& _path;
  uint64_t _size;
  uint64_t _pos = 0;
};

Imath::Box2i box2i(std::vector<unsigned char> const& v) {
  auto at = [&](size_t i) {
    return static_cast<int32_t>(uint32_t{v[i]} | uint32_t{v[i + 1]} << 8 | uint32_t{v[i + 2]} << 16 |
                                uint32_t{v[i + 3]} << 24);
  };
  return Imath::Box2i(Imath::V2i(at(0), at(4)), Imath::V2i(at(8), at(12)));
}

ExrLayout scanExrHeader(FILE* f, std::filesystem::path const& path) {
  HeaderReader in(f, path, fileSizeOf(f, path));
  constexpr int32_t kMagic = 20000630;
  if (in.remaining() < 8 || in.int32() != kMagic) in.fail("not an OpenEXR file");
  const auto version = static_cast<uint32_t>(in.int32());
  if ((version & 0xFF) != 2) in.fail("OpenEXR version " + std::to_string(version & 0xFF) + " is not supported");
  constexpr uint32_t kLongNames = 0x400, kDeep = 0x800, kMultiPart = 0x1000;
  if (version & kMultiPart) in.fail("multi-part OpenEXR files are not supported");
  if (version & kDeep) in.fail("deep OpenEXR files are not supported");
  if (version & ~uint32_t{0x1EFF}) in.fail("unknown OpenEXR format flags");
  const size_t maxName = version & kLongNames ? 255 : 31;

  ExrLayout layout;
  bool haveData = false, haveDisplay = false, haveChannels = false;
  std::vector<std::pair<std::string, int>> channelTypes;
  for (;;) {
    std::string name = in.name(maxName);
    if (name.empty()) break;
    std::string type = in.name(maxName);
    int32_t size = in.int32();
    if (size < 0 || static_cast<uint64_t>(size) > in.remaining())
      in.fail("the header attribute '" + name + "' claims " + std::to_string(static_cast<uint32_t>(size)) +
              " bytes, more than the file holds");
    const bool box = type == "box2i" && (name == "dataWindow" || name == "displayWindow");
    if (box || (type == "chlist" && name == "channels")) {
      std::vector<unsigned char> value(static_cast<size_t>(size));
      in.bytes(value.data(), value.size());
      if (box) {
        if (value.size() != 16) in.fail("the header attribute '" + name + "' is malformed");
        (name == "dataWindow" ? layout.dataWindow : layout.displayWindow) = box2i(value);
        (name == "dataWindow" ? haveData : haveDisplay) = true;
      } else {
        haveChannels = true;
        size_t i = 0;
        while (i < value.size() && value[i] != 0) {
          size_t end = i;
          while (end < value.size() && value[end] != 0) ++end;
          if (end + 1 + 16 > value.size()) in.fail("the header attribute 'channels' is malformed");
          std::string channel(reinterpret_cast<char const*>(value.data() + i), end - i);
          int pixelType = value[end + 1];
          channelTypes.emplace_back(channel, pixelType);
          layout.channels.push_back(channel);
          i = end + 1 + 16;
        }
      }
    } else {
      in.skip(static_cast<uint64_t>(size));
    }
  }
  if (!haveData || !haveDisplay || !haveChannels)
    in.fail("the header lacks its data window, display window or channels");

  auto extent = [&](Imath::Box2i const& b, const char* what) {
    int64_t w = int64_t{b.max.x} - b.min.x + 1, h = int64_t{b.max.y} - b.min.y + 1;
    if (w <= 0 || h <= 0) in.fail(std::string("the ") + what + " is empty");
    return std::make_pair(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  };
  auto [dw, dh] = extent(layout.dataWindow, "data window");
  auto [vw, vh] = extent(layout.displayWindow, "display window");
  if (vw > kMaxSide || vh > kMaxSide || vw * vh > kMaxPixels)
    in.fail("unsupported picture size " + std::to_string(vw) + "x" + std::to_string(vh));
  uint64_t sampleBytes = 0;
  for (auto const& [channel, type] : channelTypes) sampleBytes += type == 1 ? 2 : 4;  // HALF, else UINT or FLOAT
  layout.dataBytes = dw <= kMaxSide && dh <= kMaxSide ? dw * dh * std::max<uint64_t>(sampleBytes, 1) : UINT64_MAX;
  // The data window's samples are in the file, compressed; chunk tables and
  // headers aside, no OpenEXR compression packs more than a few thousand
  // samples in a byte.
  constexpr uint64_t kExrExpansion = 4096;
  checkClaimedSize(path, dw, dh, layout.dataBytes, in.size(), kExrExpansion);
  // The picture is the display window, held in memory whole; beyond the data
  // window it is transparent black. It may hold as many pixels as the data
  // window holds samples, or a frame of up to 4096x4096 around a smaller
  // data window (an empty or cropped frame of a sequence); a display window
  // beyond both is refused as a lie.
  constexpr uint64_t kDisplayPixelsAroundData = uint64_t{1} << 24;
  const uint64_t dataSamples = dw * dh * layout.channels.size();
  if (vw * vh > std::max(kDisplayPixelsAroundData, dataSamples))
    in.fail("the header claims " + std::to_string(vw) + "x" + std::to_string(vh) + " pixels, more than its " +
            std::to_string(dw) + "x" + std::to_string(dh) + " data window of " +
            std::to_string(layout.channels.size()) + " channels can fill");

  for (const char* c : {"R", "G", "B"})
    if (std::find(layout.channels.begin(), layout.channels.end(), c) == layout.channels.end()) {
      std::string held;
      for (auto const& ch : layout.channels) held += (held.empty() ? "" : ", ") + ch;
      in.fail("no R, G and B channels (the file holds " + (held.empty() ? std::string("none") : held) + ")");
    }
  return layout;
}

// The file the header was scanned from, handed to the library as a stream,
// so that it reads what was checked.
class FileStream : public Imf::IStream {
 public:
  FileStream(FILE* f, std::filesystem::path const& path, uint64_t size)
      : Imf::IStream(path.c_str()), _fd(::fileno(f)), _size(size) {}

  bool read(char c[], int n) override {
    if (n < 0 || static_cast<uint64_t>(n) > _size - std::min(_pos, _size))
      throw std::runtime_error("the file ends early");
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      ssize_t got = ::pread(_fd, c + done, static_cast<size_t>(n) - done, static_cast<off_t>(_pos + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::runtime_error(std::strerror(errno));
      if (got == 0) throw std::runtime_error("the file ends early");
      done += static_cast<size_t>(got);
    }
    _pos += done;
    return _pos < _size;
  }
  uint64_t tellg() override { return _pos; }
  void seekg(uint64_t pos) override { _pos = pos; }

 private:
  int _fd;
  uint64_t _size;
  uint64_t _pos = 0;
};

// The picture is the display window; the data window's pixels land at their
// place in it (cropped to it), and what the data window does not cover is
// transparent black.
ImageBuffer readExr(std::filesystem::path const& path) {
  File f = openPicture(path);
  ExrLayout layout = scanExrHeader(f.get(), path);
  try {
    FileStream stream(f.get(), path, fileSizeOf(f.get(), path));
    Imf::InputFile file(stream);
    Imath::Box2i const dw = file.header().dataWindow();
    Imath::Box2i const vw = file.header().displayWindow();
    if (dw != layout.dataWindow || vw != layout.displayWindow) throw ImageIoError(quoted(path) + ": unreadable header");
    const long w = static_cast<long>(dw.max.x) - dw.min.x + 1;
    const int ow = vw.max.x - vw.min.x + 1, oh = vw.max.y - vw.min.y + 1;
    ImageBuffer out;
    try {
      out = ImageBuffer::make(ow, oh, Depth::Float);
    } catch (std::bad_alloc const&) {
      throw ImageIoError("not enough memory to read " + quoted(path) + ", a " + std::to_string(ow) + "x" +
                         std::to_string(oh) + " picture");
    }
    // One data-window row at a time, so that a data window far larger than
    // the display window costs one row of memory.
    std::vector<float> row(static_cast<size_t>(w) * 4);
    Imf::FrameBuffer fb;
    for (int c = 0; c < 4; ++c) {
      // The library addresses pixel x at base + x * 16: the base is where x = 0
      // would be, outside the row unless the data window starts at 0, so it is
      // computed as an address rather than by pointer arithmetic.
      const uintptr_t start = reinterpret_cast<uintptr_t>(row.data() + c);
      char* base = reinterpret_cast<char*>(start - static_cast<uintptr_t>(static_cast<intptr_t>(dw.min.x)) * 16u);
      // A zero y stride reads every line into the same row.
      fb.insert(kChannels[c], Imf::Slice(Imf::FLOAT, base, 4 * sizeof(float), 0, 1, 1, c == 3 ? 1.0 : 0.0));
    }
    file.setFrameBuffer(fb);
    const int x0 = std::max(dw.min.x, vw.min.x), x1 = std::min(dw.max.x, vw.max.x);
    const int y0 = std::max(dw.min.y, vw.min.y), y1 = std::min(dw.max.y, vw.max.y);
    for (int y = y0; y <= y1 && x0 <= x1; ++y) {
      file.readPixels(y, y);
      // Files run top-down; OpenFX rows run bottom-up.
      unsigned char* dst = out.row(oh - 1 - (y - vw.min.y)) + static_cast<size_t>(x0 - vw.min.x) * 16;
      std::memcpy(dst, row.data() + static_cast<size_t>(x0 - dw.min.x) * 4, static_cast<size_t>(x1 - x0 + 1) * 16);
    }
    return out;
  } catch (ImageIoError const&) {
    throw;
  } catch (std::bad_alloc const&) {
    throw;
  } catch (std::exception const& e) {
    throw ImageIoError("cannot read " + quoted(path) + ": " + e.what());
  }
}

void writeExr(std::filesystem::path const& file, std::filesystem::path const& path, ImageBuffer const& image) {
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
    Imf::OutputFile out(file.c_str(), header);
    Imf::FrameBuffer fb;
    for (int c = 0; c < 4; ++c)
      fb.insert(kChannels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data() + c), 4 * sizeof(float),
                                         static_cast<size_t>(image.width) * 4 * sizeof(float)));
    out.setFrameBuffer(fb);
    out.writePixels(image.height);
  } catch (std::exception const& e) {
    throw ImageIoError("cannot write " + quoted(path) + ": " + e.what());
  }
}

// The temporaries of a target: ".<name>.XXXXXX" beside it, a long name
// shortened and told apart by its hash so that the temporary's name stays
// within the file system's limit.
std::string tempPrefix(std::string const& name) {
  constexpr size_t kMaxName = 255, kRandom = 6, kKept = 200;
  std::string prefix = "." + name + ".";
  if (prefix.size() + kRandom <= kMaxName) return prefix;
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
  size_t kept = kKept;
  while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;  // whole UTF-8 characters
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return "." + name.substr(0, kept) + "~" + digits + ".";
}

// Whether the open file `fd` is what `path` names now.
bool namesFile(std::filesystem::path const& path, int fd) {
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool locksUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

// Removes the temporaries of earlier writes that nobody holds (a writer
// killed midway): a write holds its temporary locked until it is renamed or
// removed.
void removeStaleTemporaries(std::filesystem::path const& dir, std::string const& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; }))
      continue;
    const std::filesystem::path temp = dir / name;
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesFile(temp, fd)) ::unlink(temp.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// A temporary file beside the target, renamed over it once complete: a
// failed write leaves the previous file as it was and no partial one. The
// new file keeps the permissions of the one it replaces.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path const& target) : _target(target) {
    struct stat old {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &old) == 0) {
      if (S_ISDIR(old.st_mode)) fail(EISDIR);
      if (!S_ISREG(old.st_mode)) throw ImageIoError("cannot write " + quoted(target) + ": it is not a regular file");
      if (::access(target.c_str(), W_OK) != 0) fail(errno);
      mode = old.st_mode & 07777;
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const std::string prefix = tempPrefix(target.filename().string());
    removeStaleTemporaries(dir, prefix);
    for (int attempt = 0; attempt < 8 && _fd < 0; ++attempt) {
      std::string pattern = (dir / (prefix + "XXXXXX")).string();
      std::vector<char> name(pattern.begin(), pattern.end());
      name.push_back('\0');
      int fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd < 0) throw ImageIoError("cannot create " + quoted(target) + ": " + std::strerror(errno));
      // Held until the temporary is renamed or removed; one another write
      // took for stale meanwhile is given up.
      if ((::flock(fd, LOCK_EX | LOCK_NB) == 0 || locksUnsupported(errno)) && namesFile(name.data(), fd)) {
        _fd = fd;
        _path = name.data();
      } else {
        ::close(fd);
      }
    }
    if (_fd < 0) throw ImageIoError("cannot create " + quoted(target) + ": its temporary file was taken");
    _lock = ::dup(_fd);
    if (_lock < 0 || ::fchmod(_fd, mode) != 0) {
      const int error = errno;
      ::unlink(_path.c_str());
      ::close(_fd);
      if (_lock >= 0) ::close(_lock);
      fail(error);
    }
  }
  ~TempFile() {
    if (_fd >= 0) ::close(_fd);
    if (!_committed) ::unlink(_path.c_str());
    if (_lock >= 0) ::close(_lock);
  }
  TempFile(TempFile const&) = delete;
  TempFile& operator=(TempFile const&) = delete;

  std::filesystem::path const& path() const { return _path; }
  int fd() const { return _fd; }
  // Hands the descriptor over (to a FILE that closes it).
  int release() { return std::exchange(_fd, -1); }

  // Makes the contents durable and puts them in place of the target.
  void commit() {
    if (::fsync(_lock) != 0) fail(errno);
    if (::rename(_path.c_str(), _target.c_str()) != 0) fail(errno);
    _committed = true;
  }

 private:
  [[noreturn]] void fail(int error) {
    throw ImageIoError("cannot write " + quoted(_target) + ": " + std::strerror(error));
  }

  std::filesystem::path _target;
  std::filesystem::path _path;
  int _fd = -1;
  int _lock = -1;
  bool _committed = false;
};

}  // namespace

ImageBuffer readImage(std::filesystem::path const& path) {
  std::string ext = extensionOf(path);
  try {
    if (ext == ".png") return readPng(path);
    if (ext == ".exr") return readExr(path);
  } catch (std::bad_alloc const&) {
    throw ImageIoError("not enough memory to read " + quoted(path));
  }
  throw ImageIoError("'" + path.string() + "': unknown picture type (use .png or .exr)");
}

void writeImage(std::filesystem::path const& path, ImageBuffer const& image, int pngBits) {
  if (image.width <= 0 || image.height <= 0) throw ImageIoError("'" + path.string() + "': empty picture");
  std::string ext = extensionOf(path);
  if (ext != ".png" && ext != ".exr")
    throw ImageIoError("'" + path.string() + "': unknown picture type (use .png or .exr)");
  if (ext == ".png" && pngBits != 8 && pngBits != 16)
    throw ImageIoError("PNG files hold 8 or 16 bits, not " + std::to_string(pngBits));
  // Through a link, the file it points at is replaced, as a plain write
  // through the link would have done.
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  TempFile temp(target);
  if (ext == ".png") {
    File f(::fdopen(temp.fd(), "wb"));
    if (!f) throw ImageIoError("cannot create " + quoted(path) + ": " + std::strerror(errno));
    temp.release();
    writePng(f.get(), path, image, pngBits);
    FILE* raw = f.release();
    if (std::fclose(raw) != 0) throw ImageIoError("cannot write " + quoted(path) + ": " + std::strerror(errno));
  } else {
    ::close(temp.release());
    writeExr(temp.path(), path, image);
  }
  temp.commit();
}

}  // namespace ofxhost
