// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The published 32-bit xxHash (XXH32) over the bytes of a span of
// characters as they lie in memory; the hash's 32-bit words are read
// little-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::func {
namespace detail {

inline constexpr std::uint32_t kXXPrime1 = 0x9E3779B1u;
inline constexpr std::uint32_t kXXPrime2 = 0x85EBCA77u;
inline constexpr std::uint32_t kXXPrime3 = 0xC2B2AE3Du;
inline constexpr std::uint32_t kXXPrime4 = 0x27D4EB2Fu;
inline constexpr std::uint32_t kXXPrime5 = 0x165667B1u;

// r must lie in 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
constexpr std::uint32_t rotl32(std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Building the word from single bytes gives the same value on any host byte order and needs no
// alignment of p.
inline std::uint32_t read32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint32_t xxRound(std::uint32_t acc, std::uint32_t input) {
  return rotl32(acc + input * kXXPrime2, 13) * kXXPrime1;
}

// Walks the input in three strides: 16 bytes across four lanes, then 4, then 1. For 23 bytes that
// is one block, one word and three single bytes. All sums and products rely on unsigned
// wrap-around modulo 2^32.
inline std::uint32_t xxHash32Bytes(const unsigned char* p, std::size_t len, std::uint32_t seed) {
  const unsigned char* const end = p + len;
  std::uint32_t h;
  if (len >= 16) {
    std::uint32_t v1 = seed + kXXPrime1 + kXXPrime2;
    std::uint32_t v2 = seed + kXXPrime2;
    std::uint32_t v3 = seed;
    std::uint32_t v4 = seed - kXXPrime1;
    for (; end - p >= 16; p += 16) {
      v1 = xxRound(v1, read32(p));
      v2 = xxRound(v2, read32(p + 4));
      v3 = xxRound(v3, read32(p + 8));
      v4 = xxRound(v4, read32(p + 12));
    }
    h = rotl32(v1, 1) + rotl32(v2, 7) + rotl32(v3, 12) + rotl32(v4, 18);
  } else {
    h = seed + kXXPrime5;
  }
  // Only the low 32 bits of the length enter the hash.
  h += static_cast<std::uint32_t>(len);
  for (; end - p >= 4; p += 4) h = rotl32(h + read32(p) * kXXPrime3, 17) * kXXPrime4;
  for (; p < end; ++p) h = rotl32(h + *p * kXXPrime5, 11) * kXXPrime1;
  h ^= h >> 15;
  h *= kXXPrime2;
  h ^= h >> 13;
  h *= kXXPrime3;
  h ^= h >> 16;
  return h;
}

}  // namespace detail

template <typename CharT>
std::uint32_t xxHash32(std::span<const CharT> text, std::uint32_t seed) {
  // size_bytes counts bytes, not characters, so two-byte characters contribute both bytes and
  // their byte order changes the hash.
  return detail::xxHash32Bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size_bytes(), seed);
}

}  // namespace VT_PSDK_NS::func
