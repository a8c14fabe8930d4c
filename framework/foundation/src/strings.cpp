// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/strings.h"

#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

// Converts between UTF-8 and wide strings that hold one code point per wchar_t, which relies on a
// 32-bit wchar_t. Both directions stop at the first zero character and refuse the whole text,
// answering empty, when a part before it is invalid.
VT_NAMESPACE_BEGIN
namespace util {

std::wstring STR2WSTR(std::string const& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  const size_t n = std::strlen(text.c_str());
  std::wstring out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    uint32_t cp = 0;
    size_t len = 0;
    uint32_t min = 0;
    // The lead byte gives the sequence length, its first payload bits and the smallest value that
    // length may encode. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4, min = 0x10000;
    } else {
      return {};
    }
    // Refuses a sequence cut off by the end of the text.
    if (i + len > n) return {};
    for (size_t k = 1; k < len; ++k) {
      const unsigned char c = p[i + k];
      if ((c & 0xC0) != 0x80) return {};
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    out.push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return out;
}

std::string WSTR2STR(std::wstring const& wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    const auto cp = static_cast<uint32_t>(w);
    if (cp == 0) break;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    vtplatform::unicode::AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace util
VT_NAMESPACE_END
