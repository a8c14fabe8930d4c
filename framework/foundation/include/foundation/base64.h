// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/"),
// "=" padding and no line breaks.
//
// Decoding takes characters in order and stops, without an error, at the
// first "=" or any character outside the alphabet (white space included);
// it reports how many bytes it wrote and how many characters it consumed.
// A final group of 3 characters gives 2 bytes, of 2 one byte, of 1 nothing.

#include <cstddef>
#include <string>
#include <utility>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace io::secure::base64 {
namespace detail {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace detail

// Writes the text of `len` bytes to `out`, which holds 4 x ((len + 2) / 3)
// characters; no terminating zero. Returns the number of characters written.
template <class = void>
std::size_t encode(void* out, void const* in, std::size_t len) {
  auto* o = static_cast<char*>(out);
  auto const* p = static_cast<unsigned char const*>(in);
  std::size_t w = 0;
  std::size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    const unsigned v = unsigned(p[i]) << 16 | unsigned(p[i + 1]) << 8 | p[i + 2];
    o[w++] = detail::kAlphabet[v >> 18];
    o[w++] = detail::kAlphabet[(v >> 12) & 63];
    o[w++] = detail::kAlphabet[(v >> 6) & 63];
    o[w++] = detail::kAlphabet[v & 63];
  }
  if (const std::size_t rest = len - i; rest > 0) {
    const unsigned v = unsigned(p[i]) << 16 | (rest == 2 ? unsigned(p[i + 1]) << 8 : 0u);
    o[w++] = detail::kAlphabet[v >> 18];
    o[w++] = detail::kAlphabet[(v >> 12) & 63];
    o[w++] = rest == 2 ? detail::kAlphabet[(v >> 6) & 63] : '=';
    o[w++] = '=';
  }
  return w;
}

template <class = void>
std::string base64_encode(unsigned char const* data, std::size_t len) {
  std::string text((len + 2) / 3 * 4, '\0');
  text.resize(encode(text.data(), data, len));
  return text;
}

// Decodes up to `len` characters into `out`, which holds 3 x ((len + 3) / 4)
// bytes. Returns {bytes written, characters consumed}.
template <class = void>
std::pair<std::size_t, std::size_t> decode(void* out, char const* in, std::size_t len) {
  auto* o = static_cast<unsigned char*>(out);
  std::size_t w = 0;
  std::size_t i = 0;
  unsigned group = 0;
  int have = 0;
  for (; i < len; ++i) {
    const int v = detail::Value(in[i]);
    if (v < 0) break;
    group = group << 6 | unsigned(v);
    if (++have == 4) {
      o[w++] = static_cast<unsigned char>(group >> 16);
      o[w++] = static_cast<unsigned char>(group >> 8);
      o[w++] = static_cast<unsigned char>(group);
      group = 0;
      have = 0;
    }
  }
  if (have == 2) {
    o[w++] = static_cast<unsigned char>(group >> 4);
  } else if (have == 3) {
    o[w++] = static_cast<unsigned char>(group >> 10);
    o[w++] = static_cast<unsigned char>(group >> 2);
  }
  return {w, i};
}

}  // namespace io::secure::base64
VT_NAMESPACE_END
