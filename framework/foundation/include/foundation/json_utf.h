// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Character conversions of the JSON dialect (foundation/json.h).
//
// Single characters travel as one unsigned integer holding their UTF-8 bytes,
// the first byte in the highest used byte: U+00E9 is 0xC3A9, U+1F600 is
// 0xF09F9880.

#include <string>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace vt::json::detail::utf {

// UTF-8 bytes of a code point (U+0000 gives 0, one zero byte). Values up to
// 0x1FFFFF are encoded; surrogate values are encoded like any other.
unsigned codepoint_to_utf8(unsigned codepoint);

// UTF-8 bytes of the code point a UTF-16 surrogate pair stands for.
unsigned surrogates_to_utf8(unsigned short high, unsigned short low);

// Code point of packed UTF-8 bytes; 0 when the lead byte does not announce
// the packed length or a continuation byte is not of the form 10xxxxxx.
unsigned utf8_to_codepoint(unsigned utf8);

template <bool Strict>
struct escaper;

template <>
struct escaper<false> {
  // Stored text to the text between the quotes of a JSON string: pure ASCII,
  // every '/' escaped, non-ASCII as \uXXXX (upper-case digits, surrogate
  // pairs above U+FFFF). A malformed UTF-8 sequence gives \uFFFD; a sequence
  // cut off by the end of the text, a stray continuation byte and the bytes
  // 0xF8 to 0xFF give nothing.
  static std::string escape(std::string const& text);

  // Escape sequences of a JSON string to the bytes they stand for (\u
  // escapes and surrogate pairs to UTF-8). Decoding stops at the first
  // escape it cannot read and returns what was decoded up to there.
  static std::string unescape(std::string const& text);
};

}  // namespace vt::json::detail::utf
VT_NAMESPACE_END
