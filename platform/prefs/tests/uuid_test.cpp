// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace prefs = vtplatform::prefs;

// Checks the form of generated UUIDs, their uniqueness across threads and the texts that
// IsUuidText accepts or rejects. Offset 14 is the first digit of byte 6, the version, and offset
// 19 the first digit of byte 8, whose top bits 10 allow only 8, 9, A or B.
TEST(PlatformUuid, NewUuidHasVersion4FormInUpperCase) {
  for (int i = 0; i < 64; ++i) {
    const std::string text = prefs::NewUuidText();
    SCOPED_TRACE(text);
    ASSERT_TRUE(prefs::IsUuidText(text));
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    for (char c : text) EXPECT_FALSE(c >= 'a' && c <= 'f');
  }
}

TEST(PlatformUuid, ThreadsGetDistinctIdentifiers) {
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The outer vector is sized beforehand and each thread appends only to its own list, so no
    // lock is needed.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(prefs::NewUuidText());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto const& list : made) all.insert(list.begin(), list.end());
  // The set drops duplicates, so one repeat among the 4000 texts makes it smaller.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
}

TEST(PlatformUuid, RecognisesTheCanonicalForm) {
  // The invalid texts are mostly near misses. The one ending in a quote has the right length of 36
  // and fails only at its last character.
  struct Case {
    const char* text;
    bool valid;
  } const cases[] = {
      {"6F9619FF-8B86-4011-B42D-00C04FC964FF", true},
      {"6f9619ff-8b86-4011-b42d-00c04fc964ff", true},
      {"", false},
      {"6F9619FF8B864011B42D00C04FC964FF", false},
      {"6F9619FF-8B86-4011-B42D-00C04FC964F", false},
      {"6F9619FF-8B86-4011-B42D-00C04FC964FFF", false},
      {"6F9619FF-8B86-4011-B42D_00C04FC964FF", false},
      {"6F9619FG-8B86-4011-B42D-00C04FC964FF", false},
      {"{6F9619FF-8B86-4011-B42D-00C04FC964F}", false},
      {"6F9619FF-8B86-4011-B42D-00C04FC964F\"", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(prefs::IsUuidText(c.text), c.valid);
  }
}
