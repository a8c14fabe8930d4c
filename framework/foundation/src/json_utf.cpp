// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/json_utf.h"

#include <cstddef>

VT_NAMESPACE_BEGIN
namespace vt::json::detail::utf {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_u_escape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Bytes of a packed UTF-8 value, first byte first; at least one byte, so
// that U+0000 gives a zero byte.
void append_packed(std::string& out, unsigned packed) {
  // The length can be read off the value because the lead byte of a longer sequence is never zero:
  // 0xC3A9 gives the two bytes C3 and A9.
  int bytes = packed > 0xFFFFFF ? 4 : packed > 0xFFFF ? 3 : packed > 0xFF ? 2 : 1;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((packed >> (8 * i)) & 0xFF);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The plain (one-byte) part of the writer's escaping.
void append_escaped_ascii(std::string& out, unsigned char c) {
  switch (c) {
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    case '"':
      out += "\\\"";
      return;
    case '/':
      out += "\\/";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (c < 0x20) {
    append_u_escape(out, c);
  } else {
    out += static_cast<char>(c);
  }
}

}  // namespace

// For 0xE9 the upper bits are 3, giving the lead byte 0xC3, and the lower six are 0x29, giving
// 0xA9; the result is 0xC3A9.
unsigned codepoint_to_utf8(unsigned cp) {
  if (cp < 0x80) return cp;
  if (cp < 0x800) return ((0xC0 | (cp >> 6)) << 8) | (0x80 | (cp & 0x3F));
  if (cp < 0x10000) {
    return ((0xE0 | (cp >> 12)) << 16) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) | (0x80 | (cp & 0x3F));
  }
  return ((0xF0 | ((cp >> 18) & 0x07)) << 24) | ((0x80 | ((cp >> 12) & 0x3F)) << 16) |
         ((0x80 | ((cp >> 6) & 0x3F)) << 8) | (0x80 | (cp & 0x3F));
}

// Each half carries ten bits of the code point less 0x10000: D83D and DE00 give 0x10000 + 0xF400 +
// 0x200 = 0x1F600. The caller must have checked both ranges, as unescape does, or the subtractions
// wrap.
unsigned surrogates_to_utf8(unsigned short high, unsigned short low) {
  unsigned const cp =
      0x10000u + ((static_cast<unsigned>(high) - 0xD800u) << 10) + (static_cast<unsigned>(low) - 0xDC00u);
  return codepoint_to_utf8(cp);
}

// Zero stands for a malformed value as well as for U+0000. For 0xE282AC the lead leaves 2, the
// next byte makes it 0x82 and the last 0x20AC.
unsigned utf8_to_codepoint(unsigned utf8) {
  int const bytes = utf8 > 0xFFFFFF ? 4 : utf8 > 0xFFFF ? 3 : utf8 > 0xFF ? 2 : 1;
  unsigned const lead = utf8 >> (8 * (bytes - 1));
  unsigned cp = 0;
  switch (bytes) {
    case 1:
      return lead < 0x80 ? lead : 0;
    case 2:
      if ((lead & 0xE0) != 0xC0) return 0;
      cp = lead & 0x1F;
      break;
    case 3:
      if ((lead & 0xF0) != 0xE0) return 0;
      cp = lead & 0x0F;
      break;
    default:
      if ((lead & 0xF8) != 0xF0) return 0;
      cp = lead & 0x07;
      break;
  }
  for (int i = bytes - 2; i >= 0; --i) {
    unsigned const b = (utf8 >> (8 * i)) & 0xFF;
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

std::string escaper<false>::escape(std::string const& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  std::size_t const n = text.size();
  for (std::size_t i = 0; i < n;) {
    auto const lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      append_escaped_ascii(out, lead);
      ++i;
      continue;
    }
    std::size_t const bytes = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (bytes == 0) {  // stray continuation byte or impossible lead byte
      ++i;
      continue;
    }
    if (i + bytes > n) break;  // cut short by the end of the text
    unsigned packed = 0;
    for (std::size_t k = 0; k < bytes; ++k) packed = (packed << 8) | static_cast<unsigned char>(text[i + k]);
    i += bytes;
    unsigned const cp = utf8_to_codepoint(packed);
    if (cp == 0) {
      // A sequence that does not decode is replaced by U+FFFD.
      append_u_escape(out, 0xFFFD);
    } else if (bytes == 2 && cp >= 0x20 && cp < 0x80) {
      // An overlong two-byte form of a printable character is written as that
      // character, escaped like the plain byte so that a quote or backslash
      // cannot end the string early.
      append_escaped_ascii(out, static_cast<unsigned char>(cp));
    } else if (cp < 0x10000) {
      append_u_escape(out, cp);
    } else {
      unsigned const v = cp - 0x10000;
      append_u_escape(out, 0xD800 + ((v >> 10) & 0x3FF));
      append_u_escape(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::string escaper<false>::unescape(std::string const& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t const n = text.size();
  unsigned held = 0;  // a high surrogate waiting for its low half
  for (std::size_t i = 0; i < n; ++i) {
    char const c = text[i];
    if (c != '\\') {
      if (held != 0) break;
      out += c;
      continue;
    }
    if (i + 1 == n) break;
    char const e = text[++i];
    char simple = 0;
    switch (e) {
      case '"':
        simple = '"';
        break;
      case '/':
        simple = '/';
        break;
      case '\\':
        simple = '\\';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u':
        break;
      default:
        return out;
    }
    if (simple != 0) {
      if (held != 0) break;
      out += simple;
      continue;
    }
    // i is on the u, so i + 1 is at most n and the unsigned subtraction cannot wrap.
    if (n - (i + 1) < 4) break;
    unsigned unit = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
      int const h = hex_value(text[i + k]);
      if (h < 0) return out;
      unit = (unit << 4) | static_cast<unsigned>(h);
    }
    i += 4;
    bool const high = unit >= 0xD800 && unit <= 0xDBFF;
    bool const low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (held != 0) {
      if (!low) break;
      append_packed(out, surrogates_to_utf8(static_cast<unsigned short>(held), static_cast<unsigned short>(unit)));
      held = 0;
    } else if (high) {
      // Nothing is written yet, because the bytes depend on both halves.
      held = unit;
    } else {
      append_packed(out, codepoint_to_utf8(unit));
    }
  }
  return out;
}

}  // namespace vt::json::detail::utf
VT_NAMESPACE_END
