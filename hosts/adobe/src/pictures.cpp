// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "aehost/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace aehost {

namespace {

// Converts pictures to and from the pixel frames a host hands an effect, and maps the tool's
// format names to pixel formats and back. toFrame reads a picture sample by sample and packs each
// pixel with store; toPicture unpacks with load and writes the samples back. Both pass through
// four floats in RGBA order, so store and load have to stay exact inverses in channel order and
// scale. A new format needs a row in kFormats and a case in both functions.
struct Named {
  const char* name;
  PF_PixelFormat format;
};
constexpr Named kFormats[] = {
    {"argb8", PF_PixelFormat_ARGB32},         {"argb16", PF_PixelFormat_ARGB64},
    {"argb32f", PF_PixelFormat_ARGB128},      {"bgra8", PrPixelFormat_BGRA_4444_8u},
    {"bgra32f", PrPixelFormat_BGRA_4444_32f}, {"vuya8", PrPixelFormat_VUYA_4444_8u},
    {"vuya32f", PrPixelFormat_VUYA_4444_32f},
};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Clamping first keeps the rounded result within a byte: 0.5 gives 127.5 and rounds to 128, and
// 1.7 gives 255.
std::uint8_t byteOf(float v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f)); }

// RGBA (0..1) to the frame's four samples in their own order and units.
void store(PF_PixelFormat f, unsigned char* px, const float rgba[4]) {
  const float r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
  switch (f) {
    case PF_PixelFormat_ARGB32: {
      const std::uint8_t s[4] = {byteOf(a), byteOf(r), byteOf(g), byteOf(b)};
      std::memcpy(px, s, 4);
      break;
    }
    case PF_PixelFormat_ARGB64: {
      const float in[4] = {a, r, g, b};
      for (int c = 0; c < 4; ++c) {
        // Full scale is 32768, not 65535: 1.0 is stored as 32768 and 0.5 as 16384. load divides by
        // the same number.
        const auto v = static_cast<std::uint16_t>(std::lround(clamp01(in[c]) * 32768.0f));
        std::memcpy(px + 2 * c, &v, 2);
      }
      break;
    }
    case PF_PixelFormat_ARGB128: {
      // Float samples are copied unclamped, so values below 0 or above 1 survive the trip.
      const float s[4] = {a, r, g, b};
      std::memcpy(px, s, 16);
      break;
    }
    case PrPixelFormat_BGRA_4444_8u: {
      const std::uint8_t s[4] = {byteOf(b), byteOf(g), byteOf(r), byteOf(a)};
      std::memcpy(px, s, 4);
      break;
    }
    case PrPixelFormat_BGRA_4444_32f: {
      const float s[4] = {b, g, r, a};
      std::memcpy(px, s, 16);
      break;
    }
    case PrPixelFormat_VUYA_4444_8u:
    case PrPixelFormat_VUYA_4444_32f: {
      // The three weights add up to 1, so a grey pixel has y equal to its level and u and v at
      // about zero.
      const float y = 0.299f * r + 0.587f * g + 0.114f * b;
      const float u = (b - y) * 0.564f;
      const float v = (r - y) * 0.713f;
      if (f == PrPixelFormat_VUYA_4444_32f) {
        const float s[4] = {v, u, y, a};
        std::memcpy(px, s, 16);
      } else {
        // Rounds a value already in byte units, so unlike byteOf it does not scale. White gives y
        // = 16 + 219 = 235, black 16, and zero colour difference 128; the clamp catches colours
        // outside 0..1.
        auto q = [](float x) { return static_cast<std::uint8_t>(std::clamp<long>(std::lround(x), 0, 255)); };
        const std::uint8_t s[4] = {q(128.0f + 224.0f * v), q(128.0f + 224.0f * u), q(16.0f + 219.0f * y), byteOf(a)};
        std::memcpy(px, s, 4);
      }
      break;
    }
    default:
      break;
  }
}

// Works in two steps: the first switch widens the samples to float in the frame's own order, the
// second reorders and rescales them to RGBA.
void load(PF_PixelFormat f, const unsigned char* px, float rgba[4]) {
  float s[4] = {0, 0, 0, 0};
  switch (f) {
    case PF_PixelFormat_ARGB32:
    case PrPixelFormat_BGRA_4444_8u:
    case PrPixelFormat_VUYA_4444_8u:
      for (int c = 0; c < 4; ++c) s[c] = static_cast<float>(px[c]);
      break;
    case PF_PixelFormat_ARGB64:
      for (int c = 0; c < 4; ++c) {
        std::uint16_t v;
        std::memcpy(&v, px + 2 * c, 2);
        s[c] = static_cast<float>(v) / 32768.0f;
      }
      break;
    default:
      std::memcpy(s, px, 16);
      break;
  }
  switch (f) {
    case PF_PixelFormat_ARGB32:
      // Rotates ARGB to RGBA: c = 0 takes s[1], the red, and c = 3 wraps round to s[0], the alpha.
      for (int c = 0; c < 4; ++c) rgba[c] = s[(c + 1) % 4] / 255.0f;
      break;
    case PF_PixelFormat_ARGB64:
    case PF_PixelFormat_ARGB128:
      for (int c = 0; c < 4; ++c) rgba[c] = s[(c + 1) % 4];
      break;
    case PrPixelFormat_BGRA_4444_8u:
    case PrPixelFormat_BGRA_4444_32f: {
      const float k = f == PrPixelFormat_BGRA_4444_8u ? 1.0f / 255.0f : 1.0f;
      rgba[0] = s[2] * k;
      rgba[1] = s[1] * k;
      rgba[2] = s[0] * k;
      rgba[3] = s[3] * k;
      break;
    }
    case PrPixelFormat_VUYA_4444_8u:
    case PrPixelFormat_VUYA_4444_32f: {
      float v = s[0], u = s[1], y = s[2], a = s[3];
      if (f == PrPixelFormat_VUYA_4444_8u) {
        v = (v - 128.0f) / 224.0f;
        u = (u - 128.0f) / 224.0f;
        y = (y - 16.0f) / 219.0f;
        a /= 255.0f;
      }
      const float r = y + v / 0.713f;
      const float b = y + u / 0.564f;
      // Solves store's luma sum for green, so r and b must be known first. Pure red has y = 0.299,
      // r = 1 and b = 0, which leaves g = 0.
      const float g = (y - 0.299f * r - 0.114f * b) / 0.587f;
      rgba[0] = r;
      rgba[1] = g;
      rgba[2] = b;
      rgba[3] = a;
      break;
    }
    default:
      break;
  }
}

}  // namespace

std::optional<PF_PixelFormat> formatFromName(const std::string& name) {
  for (const auto& n : kFormats)
    if (name == n.name) return n.format;
  return std::nullopt;
}

const char* formatName(PF_PixelFormat format) {
  for (const auto& n : kFormats)
    if (format == n.format) return n.name;
  return "unknown";
}

// Pictures keep the bottom row first, frames the top row: row y of a frame
// is row height - 1 - y of its picture.
Frame toFrame(const ofxhost::ImageBuffer& picture, PF_PixelFormat format, bool upward) {
  // The direction of the rows in memory is settled here; the loop below asks the frame for each
  // row and needs no case for it.
  Frame f = Frame::make(format, picture.width, picture.height, upward);
  const int pb = Frame::pixelBytes(format);
  for (int y = 0; y < picture.height; ++y) {
    unsigned char* row = f.row(y);
    const int py = picture.height - 1 - y;
    for (int x = 0; x < picture.width; ++x) {
      float rgba[4];
      for (int c = 0; c < 4; ++c) rgba[c] = picture.sample(x, py, c);
      store(format, row + x * pb, rgba);
    }
  }
  return f;
}

ofxhost::ImageBuffer toPicture(const Frame& frame) {
  // Four bytes a pixel means 8-bit samples. The 16-bit and float formats go to a float picture,
  // which keeps the precision a byte picture would lose.
  const bool eight = Frame::pixelBytes(frame.format) == 4;
  auto picture =
      ofxhost::ImageBuffer::make(frame.width, frame.height, eight ? ofxhost::Depth::Byte : ofxhost::Depth::Float);
  const int pb = Frame::pixelBytes(frame.format);
  for (int y = 0; y < frame.height; ++y) {
    const unsigned char* row = frame.row(y);
    const int py = frame.height - 1 - y;
    for (int x = 0; x < frame.width; ++x) {
      float rgba[4];
      load(frame.format, row + x * pb, rgba);
      for (int c = 0; c < 4; ++c) picture.setSample(x, py, c, rgba[c]);
    }
  }
  return picture;
}

}  // namespace aehost
