// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/strings.h"

#include <gtest/gtest.h>

namespace util = VT_NS::util;

// Each row is converted both ways, with characters that take one to four UTF-8 bytes. The last row
// stores U+1F39E in a single element, so the table needs a 32-bit wchar_t.
TEST(WideText, RoundTripsEveryEncodingLength) {
  struct Case {
    const char* utf8;
    std::wstring wide;
  } const cases[] = {
      {"", L""},
      {"Plugin Host", L"Plugin Host"},
      {"caf\xC3\xA9", std::wstring{L'c', L'a', L'f', wchar_t(0xE9)}},
      {"\xE2\x82\xAC", std::wstring{wchar_t(0x20AC)}},
      {"\xF0\x9F\x8E\x9E", std::wstring{wchar_t(0x1F39E)}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(util::STR2WSTR(c.utf8), c.wide);
    EXPECT_EQ(util::WSTR2STR(c.wide), c.utf8);
  }
}

// The explicit length 5 keeps the NUL and "cd" inside the argument; built from the bare literal,
// it would already end at "ab".
TEST(WideText, NarrowToWideStopsAtNul) {
  EXPECT_EQ(util::STR2WSTR(std::string("ab\0cd", 5)), L"ab");
}

TEST(WideText, WideToNarrowStopsAtNul) {
  EXPECT_EQ(util::WSTR2STR(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(WideText, InvalidInputGivesEmptyText) {
  // In order: a cut-off sequence, an overlong form, an encoded surrogate, a value past U+10FFFF,
  // and a good letter before a bad byte, which must not survive as a prefix.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(util::STR2WSTR(bad), L"");
  }
  for (uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(util::WSTR2STR(std::wstring{L'a', wchar_t(bad)}), "");
  }
}
