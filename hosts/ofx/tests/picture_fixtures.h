// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Damaged and lying picture files, built byte by byte from the PNG and
// OpenEXR file layouts.
#include <cstdint>
#include <string>

namespace ofxtest {

inline uint32_t crc32(std::string const& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void bigEndian32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

inline void littleEndian32(std::string& s, uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) s += static_cast<char>((v >> shift) & 0xFF);
}

inline std::string pngChunk(std::string const& type, std::string const& data) {
  std::string s;
  bigEndian32(s, static_cast<uint32_t>(data.size()));
  s += type + data;
  bigEndian32(s, crc32(type + data));
  return s;
}

// A valid signature and header (8-bit RGBA of w x h) and one tiny data
// chunk: 54 bytes.
inline std::string pngClaiming(uint32_t w, uint32_t h) {
  std::string header;
  bigEndian32(header, w);
  bigEndian32(header, h);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
         pngChunk("IDAT", std::string("\x78\x9c\x63\x60\x00\x00\x00\x02\x00", 9));
}

// A 16-bit RGBA header of w x h followed by `dataBytes` of (unreadable)
// data: enough, by its size, to back its claim.
inline std::string png16Claiming(uint32_t w, uint32_t h, size_t dataBytes) {
  std::string header;
  bigEndian32(header, w);
  bigEndian32(header, h);
  header += std::string("\x10\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
         pngChunk("IDAT", std::string(dataBytes, '\0'));
}

inline std::string exrStart(uint32_t flags) {
  std::string s;
  littleEndian32(s, 20000630);
  littleEndian32(s, 2 | flags);
  return s;
}

inline void exrAttribute(std::string& s, std::string const& name, std::string const& type, std::string const& value) {
  s += name + '\0' + type + '\0';
  littleEndian32(s, static_cast<uint32_t>(value.size()));
  s += value;
}

// One attribute whose size field claims `size` bytes the file lacks.
inline std::string exrAttributeClaiming(uint32_t size) {
  std::string s = exrStart(0);
  s += std::string("comments") + '\0' + "string" + '\0';
  littleEndian32(s, size);
  return s + "a comment";
}

inline std::string exrBox(int x0, int y0, int x1, int y1) {
  std::string v;
  for (int n : {x0, y0, x1, y1}) littleEndian32(v, static_cast<uint32_t>(n));
  return v;
}

// A complete header of a half-float RGB file (no compression) whose data
// window is w x h (and display window displayW x displayH), followed by a
// few bytes where its pixels should be.
inline std::string exrDataWindowClaiming(int w, int h, int displayW = 100, int displayH = 100) {
  std::string s = exrStart(0), channels;
  for (const char* c : {"B", "G", "R"}) {
    channels += std::string(c) + '\0';
    littleEndian32(channels, 1);  // HALF
    channels += std::string(4, '\0');
    littleEndian32(channels, 1);
    littleEndian32(channels, 1);
  }
  channels += '\0';
  std::string one, zero;
  littleEndian32(one, 0x3F800000);  // 1.0f
  littleEndian32(zero, 0);
  exrAttribute(s, "channels", "chlist", channels);
  exrAttribute(s, "compression", "compression", std::string(1, '\0'));
  exrAttribute(s, "dataWindow", "box2i", exrBox(0, 0, w - 1, h - 1));
  exrAttribute(s, "displayWindow", "box2i", exrBox(0, 0, displayW - 1, displayH - 1));
  exrAttribute(s, "lineOrder", "lineOrder", std::string(1, '\0'));
  exrAttribute(s, "pixelAspectRatio", "float", one);
  exrAttribute(s, "screenWindowCenter", "v2f", zero + zero);
  exrAttribute(s, "screenWindowWidth", "float", one);
  s += '\0';
  return s + std::string(64, '\0');
}

}  // namespace ofxtest
