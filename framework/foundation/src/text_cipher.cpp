// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/text_cipher.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifndef VT_TEXT_CIPHER_KEY_HEX
#error "VT_TEXT_CIPHER_KEY_HEX comes from the build setting VT_TEXT_CIPHER_KEY"
#endif

// Enciphers text with the XTEA block cipher into upper-case hex, and turns such hex back into
// text. Encrypt fills the bytes with zeros to whole 8-byte blocks, enciphers each block on its own
// and writes it as hex; Decrypt runs the same steps backwards and cuts at the first zero byte. The
// functions returning unsigned char* hand over arrays made with new[], which the caller must
// delete[], as the std::string wrappers do.
VT_NAMESPACE_BEGIN
namespace io::secure::crypto {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

// Accepts upper-case digits only, so dehumanize refuses lower-case hex. DecodeKey raises its
// digits to upper case before asking.
constexpr int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kKeyHex = VT_TEXT_CIPHER_KEY_HEX;
static_assert(kKeyHex.size() == 56, "VT_TEXT_CIPHER_KEY holds 28 bytes as hex");

constexpr std::array<unsigned char, 28> DecodeKey() {
  std::array<unsigned char, 28> key{};
  for (size_t i = 0; i < key.size(); ++i) {
    const auto up = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c); };
    key[i] = static_cast<unsigned char>(HexValue(up(kKeyHex[2 * i])) << 4 | HexValue(up(kKeyHex[2 * i + 1])));
  }
  return key;
}
constexpr std::array<unsigned char, 28> kKey = DecodeKey();

// Little-endian whatever the host's byte order: 01 02 00 00 loads as 0x0201. Store must mirror
// this.
uint32_t Load(unsigned char const* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct Key {
  uint32_t k[4];
  // Reads 16 bytes, so a key passed in must have at least that many. Of the 28 bytes in kKey the
  // first 16 are used.
  explicit Key(unsigned char const* bytes) {
    for (int i = 0; i < 4; ++i) k[i] = Load(bytes + 4 * i);
  }
};

void Encipher(unsigned char* block, Key const& key) {
  uint32_t y = Load(block), z = Load(block + 4), sum = 0;
  for (int i = 0; i < kCycles; ++i) {
    // y is updated with the old sum and z with the new one; Decipher depends on exactly this
    // order.
    y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key.k[sum & 3]);
    sum += kDelta;
    z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key.k[(sum >> 11) & 3]);
  }
  Store(block, y);
  Store(block + 4, z);
}

void Decipher(unsigned char* block, Key const& key) {
  // Starts from the sum Encipher ended with, 0xC6EF3720 after wrapping to 32 bits, and undoes the
  // steps in reverse order.
  uint32_t y = Load(block), z = Load(block + 4), sum = kDelta * kCycles;
  for (int i = 0; i < kCycles; ++i) {
    z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + key.k[(sum >> 11) & 3]);
    sum -= kDelta;
    y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + key.k[sum & 3]);
  }
  Store(block, y);
  Store(block + 4, z);
}

// Rounds up to a multiple of 8: 0 stays 0, 1 gives 8, 8 stays 8, 9 gives 16.
size_t Padded(size_t n) { return (n + 7) / 8 * 8; }

// Largest byte count whose padded hex text and its zero byte still fit an int.
constexpr size_t kMaxBytes = (INT_MAX - 1) / 2 - 8;

std::string UpToZero(unsigned char const* bytes, size_t n) {
  const auto* p = reinterpret_cast<char const*>(bytes);
  return std::string(p, strnlen(p, n));
}

}  // namespace

unsigned char* humanize(unsigned char const* data, int len) {
  const size_t n = (data && len > 0) ? static_cast<size_t>(len) : 0;
  // Too much input gives an empty zero-terminated text rather than null, so callers need no null
  // check.
  if (n > kMaxBytes) return new unsigned char[1]{};
  auto* out = new unsigned char[2 * n + 1];
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = static_cast<unsigned char>(kDigits[data[i] >> 4]);
    out[2 * i + 1] = static_cast<unsigned char>(kDigits[data[i] & 15]);
  }
  out[2 * n] = 0;
  return out;
}

unsigned char* dehumanize(unsigned char const* hex, int& len) {
  len = 0;
  const size_t chars = hex ? std::strlen(reinterpret_cast<char const*>(hex)) : 0;
  const size_t n = (chars + 1) / 2;
  if (n > kMaxBytes) return nullptr;
  auto* out = new unsigned char[n + 20]{};
  for (size_t i = 0; i < chars; i += 2) {
    const int high = HexValue(hex[i]);
    const int low = i + 1 < chars ? HexValue(hex[i + 1]) : 0;
    if (high < 0 || low < 0) {
      delete[] out;
      return nullptr;
    }
    // An unpaired last digit is checked but not stored; its byte stays 0 and still counts in len.
    // "41F" gives the bytes 41 00 and a len of 2.
    if (i + 1 < chars) out[i / 2] = static_cast<unsigned char>(high << 4 | low);
  }
  len = static_cast<int>(n);
  return out;
}

// On entry len is the data size; on return it is the hex size with its zero byte, or 0 on failure.
// Five bytes fill one block of 8 and give a len of 17. The last parameter is ignored.
unsigned char* encryptdata(unsigned char const* data, unsigned char const* key, int& len, int) {
  const size_t n = (data && len > 0) ? static_cast<size_t>(len) : 0;
  len = 0;
  if (!key || n > kMaxBytes) return nullptr;
  const size_t padded = Padded(n);
  auto* blocks = new unsigned char[padded + 1]{};
  if (n > 0) std::memcpy(blocks, data, n);
  const Key k(key);
  for (size_t i = 0; i < padded; i += 8) Encipher(blocks + i, k);
  unsigned char* hex = humanize(blocks, static_cast<int>(padded));
  delete[] blocks;
  len = static_cast<int>(2 * padded + 1);
  return hex;
}

unsigned char* decryptdata(unsigned char const* hex, unsigned char const* key, int& len, int) {
  len = 0;
  if (!key) return nullptr;
  int n = 0;
  unsigned char* bytes = dehumanize(hex, n);
  if (!bytes || n == 0) {
    delete[] bytes;
    return nullptr;
  }
  // A byte count that is not a multiple of 8 is filled up with zeros, so that Decipher gets whole
  // blocks. len still reports the count before filling.
  const size_t padded = Padded(static_cast<size_t>(n));
  auto* out = new unsigned char[padded + 16]{};
  std::memcpy(out, bytes, static_cast<size_t>(n));
  delete[] bytes;
  const Key k(key);
  for (size_t i = 0; i < padded; i += 8) Decipher(out + i, k);
  len = n;
  return out;
}

std::string Encrypt(std::string const& text) {
  if (text.size() > kMaxBytes) return {};
  int len = static_cast<int>(text.size());
  unsigned char* hex = encryptdata(reinterpret_cast<unsigned char const*>(text.data()), kKey.data(), len, 0);
  if (!hex) return {};
  // len counts the closing zero byte, which the string leaves out.
  std::string out(reinterpret_cast<char const*>(hex), static_cast<size_t>(len - 1));
  delete[] hex;
  return out;
}

std::string Decrypt(std::string const& hex) {
  int len = 0;
  unsigned char* bytes = decryptdata(reinterpret_cast<unsigned char const*>(hex.c_str()), kKey.data(), len, 0);
  if (!bytes) return {};
  // Cutting at the first zero removes the padding, since no length is stored: "hello" comes back
  // as 5 letters and 3 zeros. Text holding a zero byte of its own therefore ends there.
  std::string out = UpToZero(bytes, Padded(static_cast<size_t>(len)));
  delete[] bytes;
  return out;
}

std::string Humanize(std::string const& bytes) {
  if (bytes.size() > kMaxBytes) return {};
  unsigned char* hex = humanize(reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<int>(bytes.size()));
  std::string out(reinterpret_cast<char const*>(hex));
  delete[] hex;
  return out;
}

std::string DeHumanize(std::string const& hex) {
  int len = 0;
  unsigned char* bytes = dehumanize(reinterpret_cast<unsigned char const*>(hex.c_str()), len);
  if (!bytes) return {};
  // Stops at the first zero byte, so "410042" gives just "A", while Humanize writes zero bytes out
  // as "00".
  std::string out = UpToZero(bytes, static_cast<size_t>(len));
  delete[] bytes;
  return out;
}

}  // namespace io::secure::crypto
VT_NAMESPACE_END
