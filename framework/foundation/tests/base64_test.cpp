// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace base64 = VT_NS::io::secure::base64;

namespace {

// Checks a Base64 encoder and decoder against fixed vectors, a round trip over the byte values and
// malformed input. Encoding is exercised twice, once as a returned string and once into a caller's
// buffer with guard characters behind the text. Decoding goes through one helper that owns an
// output buffer, calls the raw decoder and hands back the bytes written with the count of
// characters consumed. That count matters as much as the bytes, because it shows where decoding
// stopped.
struct Decoded {
  std::string bytes;
  size_t consumed;
};

Decoded Decode(std::string const& text) {
  // Three bytes for each started group of four characters, plus one so that data() has room even
  // for empty text. Five characters give 3 * 2 + 1 = 7.
  std::vector<char> out(3 * ((text.size() + 3) / 4) + 1, '\x5A');
  auto const [written, consumed] = base64::decode(out.data(), text.data(), text.size());
  return {std::string(out.data(), written), consumed};
}

}  // namespace

// RFC 4648 section 10, and bytes that use "+" and "/".
TEST(Base64, EncodesAndDecodesStandardVectors) {
  struct Case {
    std::string bytes;
    std::string text;
  } const cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
      {"\xFB\xFF\xBF", "+/+/"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    auto const* data = reinterpret_cast<unsigned char const*>(c.bytes.data());
    EXPECT_EQ(base64::base64_encode(data, c.bytes.size()), c.text);

    // Four characters for each started group of three bytes, then four '#' guards. One input byte
    // gives a buffer of 8, of which the text may use 4.
    std::string out(4 * ((c.bytes.size() + 2) / 3) + 4, '#');
    EXPECT_EQ(base64::encode(out.data(), data, c.bytes.size()), c.text.size());
    EXPECT_EQ(out.substr(c.text.size()), std::string(4, '#')) << "wrote past its text";

    const Decoded d = Decode(c.text);
    EXPECT_EQ(d.bytes, c.bytes);
    // Padding is not consumed: "Zg==" stops at 2, while the unpadded "Zm9v" is consumed to its end
    // at 4.
    EXPECT_EQ(d.consumed, c.text.find('=') == std::string::npos ? c.text.size() : c.text.find('='));
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The three sizes cover the three endings: 255 is a multiple of 3 and needs no padding, 256
  // leaves one byte and 254 leaves two.
  for (size_t n : {size_t(255), size_t(256), size_t(254)}) {
    SCOPED_TRACE(n);
    const std::string text = base64::base64_encode(reinterpret_cast<unsigned char const*>(all.data()), n);
    EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
    EXPECT_EQ(Decode(text).bytes, all.substr(0, n));
  }
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet) {
  struct Case {
    const char* name;
    std::string text;
    std::string bytes;
    // Counts accepted characters, even one too many to form a byte: "QUJDR" yields only "ABC" but
    // consumes 5.
    size_t consumed;
  } const cases[] = {
      {"line break", "QUJD\nQUJD", "ABC", 4},
      {"blank", "QUJD QUJD", "ABC", 4},
      {"url-safe alphabet", "Zm9v-_8", "foo", 4},
      {"leading padding", "=QUJD", "", 0},
      {"bad first character", "*QUJD", "", 0},
      {"unpadded pair", "QUJDRA", "ABCD", 6},
      {"unpadded triple", "QUJDREU", "ABCDE", 7},
      {"lone fifth character", "QUJDR", "ABC", 5},
      {"lone character", "Q", "", 1},
      {"text after padding", "Zg==Zm9v", "f", 2},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.text);
    EXPECT_EQ(d.bytes, c.bytes);
    EXPECT_EQ(d.consumed, c.consumed);
  }
}
