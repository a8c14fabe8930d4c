// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/text_cipher.h"

#include <gtest/gtest.h>

#include <memory>

namespace crypto = VT_NS::io::secure::crypto;

namespace {

using Buffer = std::unique_ptr<unsigned char[]>;

// Borrows the string's own storage, so the pointer is good while that string lives unchanged. A
// temporary passed here lasts to the end of the full expression, which is long enough for a nested
// call.
auto Bytes(std::string const& s) { return reinterpret_cast<unsigned char const*>(s.c_str()); }

// Reads up to the first zero byte, so the buffer must be terminated. A null buffer turns into
// readable text, so a mismatch is reported instead of crashing the test.
std::string Text(Buffer const& p) { return p ? reinterpret_cast<char const*>(p.get()) : "<null>"; }

}  // namespace

// Published XTEA vectors for little-endian words (key and block bytes read as
// four and two little-endian 32-bit words), and a block-by-block extension.
TEST(TextCipher, EnciphersKnownVectors) {
  const std::string zero_key(16, '\0');
  struct Case {
    const char* name;
    std::string key;
    std::string plain;
    std::string hex;
  } const cases[] = {
      {"zero key", zero_key, "AAAAAAAA", "5A3723ED2D8C1A82"},
      {"text key", "0123456789012345", "ABCDEFGH", "EA0C3D7C1C22557F"},
      {"only 16 key bytes count", "0123456789012345\r\nabcdef0123", "ABCDEFGH", "EA0C3D7C1C22557F"},
      {"blocks are independent", "0123456789012345", "ABCDEFGHABCDEFGH", "EA0C3D7C1C22557FEA0C3D7C1C22557F"},
      {"last block zero-padded", "0123456789012345", "ABCDEFGHI", "EA0C3D7C1C22557FD73BF42330DCD415"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    int len = static_cast<int>(c.plain.size());
    // The length is passed by reference and changes meaning: it goes in as the count of plain
    // bytes and comes back as the hex digits plus a terminator. Nine plain bytes fill two 8-byte
    // blocks, giving 32 digits and a length of 33. Buffer takes ownership of the returned array.
    Buffer hex(crypto::encryptdata(Bytes(c.plain), Bytes(c.key), len, 0));
    EXPECT_EQ(Text(hex), c.hex);
    EXPECT_EQ(len, static_cast<int>(c.hex.size()) + 1);

    int plain_len = 0;
    Buffer plain(crypto::decryptdata(Bytes(c.hex), Bytes(c.key), plain_len, 0));
    ASSERT_TRUE(plain);
    // The length coming back counts padded bytes: "ABCDEFGHI" returns 16, not 9.
    EXPECT_EQ(plain_len, static_cast<int>(c.hex.size() / 2));
    std::string expected = c.plain;
    expected.resize(c.hex.size() / 2 + 16, '\0');  // zero padding, then at least 16 zero bytes
    // The explicit size makes the comparison run across zero bytes. For the 9-byte row it covers
    // 32 bytes: 9 of text, 7 of padding and 16 after them.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(plain.get()), expected.size()), expected);
  }
}

TEST(TextCipher, EncryptGivesWholeBlocksOfUpperCaseHex) {
  struct Case {
    std::string plain;
    size_t hex_length;
  } const cases[] = {
      {"", 0}, {"a", 16}, {"12345678", 16}, {"123456789", 32}, {std::string(16, 'x'), 32}, {std::string(17, 'x'), 48},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.plain);
    const std::string hex = crypto::Encrypt(c.plain);
    EXPECT_EQ(hex.size(), c.hex_length);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
  // Blocks are enciphered on their own with one key.
  const std::string twice = crypto::Encrypt("ABCDEFGHABCDEFGH");
  EXPECT_EQ(twice.substr(0, 16), crypto::Encrypt("ABCDEFGH"));
  EXPECT_EQ(twice.substr(16), twice.substr(0, 16));
}

TEST(TextCipher, DecryptUndoesEncrypt) {
  // The lengths fall below, on and between multiples of 8. "x" is padded to a whole block for
  // enciphering and must still come back as one character.
  for (std::string text : {"x", "8 bytes!", "sixteen bytes ok", "9 bytes..", "0123456789ABCDEF0123",
                           "{\"ds\":\"caf\xC3\xA9\"}"}) {
    SCOPED_TRACE(text);
    const std::string hex = crypto::Encrypt(text);
    // A plain hex dump would also survive a round trip, so this check shows that the text was
    // really enciphered.
    EXPECT_NE(hex, crypto::Humanize(text));
    EXPECT_EQ(crypto::Decrypt(hex), text);
  }
}

TEST(TextCipher, RejectsInvalidHex) {
  std::string lower = crypto::Encrypt("lower case");
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Apart from the empty string, these inputs have the length of whole blocks, so it is the
  // characters that cause the rejection: lower-case digits, a bad first or second digit of a pair,
  // a space, and an "0x" prefix.
  for (std::string bad : {std::string(""), lower, std::string("G000000000000000"), std::string("0G00000000000000"),
                          std::string("00000000000000 0"), std::string("0x00000000000000")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(crypto::Decrypt(bad), "");
    // Starting from 99 shows that a rejected call writes 0 itself.
    int len = 99;
    EXPECT_EQ(Buffer(crypto::decryptdata(Bytes(bad), Bytes(std::string(16, 'k')), len, 0)), nullptr);
    EXPECT_EQ(len, 0);
  }
}

TEST(TextCipher, HexForm) {
  EXPECT_EQ(crypto::Humanize(std::string("\x00\x01\x7F\x80\xAB\xFF", 6)), "00017F80ABFF");
  EXPECT_EQ(crypto::Humanize(""), "");

  struct Case {
    const char* hex;
    const char* bytes;  // up to the first zero byte; nullptr: rejected
    // An odd digit count rounds up: "4142F" gives the bytes A and B, then a zero byte, with length
    // 3. The unpaired digit is dropped but still checked, so "41-" is rejected. Empty input is
    // accepted here and gives a non-null buffer of length 0.
    int len;
  } const cases[] = {
      {"414243", "ABC", 3},     {"", "", 0},         {"41004243", "A", 4}, {"4142F", "AB", 3},
      {"4G", nullptr, 0},       {"G4", nullptr, 0},  {"4a", nullptr, 0},   {"41 2", nullptr, 0},
      {"414Z", nullptr, 0},     {"414", "A", 2},     {"41-", nullptr, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.hex);
    int len = 99;
    Buffer bytes(crypto::dehumanize(Bytes(c.hex), len));
    EXPECT_EQ(len, c.len);
    if (!c.bytes) {
      EXPECT_EQ(bytes, nullptr);
      EXPECT_EQ(crypto::DeHumanize(c.hex), "");
      continue;
    }
    ASSERT_TRUE(bytes);
    EXPECT_EQ(Text(bytes), c.bytes);
    EXPECT_EQ(crypto::DeHumanize(c.hex), c.bytes);
    // Callers may read past the reported length, so at least 20 zero bytes have to follow it.
    for (int i = len; i < len + 20; ++i) EXPECT_EQ(bytes[i], 0) << i;
  }
}
