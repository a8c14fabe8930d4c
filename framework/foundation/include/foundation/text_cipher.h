// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Text cipher: XTEA (32 cycles, 128-bit key from the key's first 16 bytes,
// little-endian words) on 8-byte blocks, each block on its own, the data
// zero-padded to a multiple of 8; the cipher text travels as upper-case hex
// ("0123456789ABCDEF", high nibble first, no separators).
//
// This is obfuscation, not protection. The built-in key is in every binary
// and blocks are not chained (equal blocks give equal cipher text); it lets
// the report server recognise our reports and must never be used to keep
// anything secret. The built-in key is the build setting VT_TEXT_CIPHER_KEY
// and has to match the report server's.
//
// The buffer functions return arrays made with new[] that the caller frees
// with delete[]; the last int argument of encryptdata and decryptdata is
// unused. Hex input is read up to its first zero byte. Everything here is
// pure and re-entrant.

#include <string>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace io::secure::crypto {

// The hex cipher text of `len` bytes, zero-terminated; `len` becomes its
// length + 1. Null (len 0) when `key` is null.
unsigned char* encryptdata(unsigned char const* data, unsigned char const* key, int& len, int);

// The deciphered bytes of a hex cipher text, followed by at least 16 zero
// bytes; `len` becomes the number of bytes the text encodes. Null (len 0)
// when the text is empty or not valid hex.
unsigned char* decryptdata(unsigned char const* hex, unsigned char const* key, int& len, int);

// 2 x len hex characters and a zero byte (just the zero byte for len <= 0).
unsigned char* humanize(unsigned char const* data, int len);

// The bytes of a hex text followed by 20 zero bytes; `len` becomes half the
// text length, rounded up (a lone last digit is checked, then dropped: its
// byte stays zero). Null (len 0) when any character is not a hex digit.
unsigned char* dehumanize(unsigned char const* hex, int& len);

// With the built-in key. Decrypt and DeHumanize answer the bytes up to the
// first zero byte, and an empty text for invalid input.
std::string Encrypt(std::string const& text);
std::string Decrypt(std::string const& hex);
std::string Humanize(std::string const& bytes);
std::string DeHumanize(std::string const& hex);

}  // namespace io::secure::crypto
VT_NAMESPACE_END
