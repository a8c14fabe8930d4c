// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vtplatform::unicode {

// Appends the UTF-8 form of one code point (the caller has checked that it
// is a valid scalar value).
inline void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-32 text as UTF-8; units that are no Unicode scalar value (above
// U+10FFFF or in the surrogate range) are dropped.
inline std::string Utf8FromWide(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace vtplatform::unicode
