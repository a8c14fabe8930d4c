// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/features.h"

#include <gtest/gtest.h>

#include <vector>

using model::Features;

namespace {

// Builds a record with values and a run time set on purpose, so the tests can see that coding and
// decoding do not carry them over. A coded length of 0 marks an uncoded map.
Features record(std::vector<uint8_t> const& bytes, uint64_t raw, uint64_t coded) {
  Features f;
  f.bytes = std::make_shared<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), f.bytes.get());
  f.rawLength = raw;
  f.codedLength = coded;
  f.runMilliseconds = 17;
  f.values = std::make_shared<float[]>(3);
  return f;
}

std::vector<uint8_t> contents(Features const& f, uint64_t n) {
  // A record without bytes gives an empty vector, so a failed operation shows up as a mismatch
  // instead of a null read.
  return f.bytes ? std::vector<uint8_t>(f.bytes.get(), f.bytes.get() + n) : std::vector<uint8_t>();
}

bool isEmpty(Features const& f) {
  return !f.values && !f.bytes && f.rawLength == 0 && f.codedLength == 0 && f.runMilliseconds == 0;
}

}  // namespace

TEST(RunLengthCoding, CodesTheWorkedExamples) {
  struct Case {
    const char* name;
    std::vector<uint8_t> map;
    std::vector<uint8_t> coded;
    std::vector<uint8_t> decoded;  // the low four bits of the map
  };
  // A coded byte holds the run length minus one in its high four bits and the label in its low
  // four. 0x20 is therefore three zeros, and 0xF3 is sixteen threes, the longest run; a
  // seventeenth cell needs another byte. Runs compare whole bytes, so 0x13 and 0x03 stay separate
  // although both decode to 3.
  const std::vector<Case> cases = {
      {"short run", {0, 0, 0, 5}, {0x20, 0x05}, {0, 0, 0, 5}},
      {"sixteen", std::vector<uint8_t>(16, 3), {0xF3}, std::vector<uint8_t>(16, 3)},
      {"seventeen", std::vector<uint8_t>(17, 3), {0xF3, 0x03}, std::vector<uint8_t>(17, 3)},
      {"whole bytes differ", {0x13, 0x03}, {0x03, 0x03}, {3, 3}},
      {"single", {9}, {0x09}, {9}},
  };
  for (auto const& c : cases) {
    const Features raw = record(c.map, c.map.size(), 0);
    const Features coded = raw.compress();
    EXPECT_EQ(coded.codedLength, c.coded.size()) << c.name;
    EXPECT_EQ(coded.rawLength, c.map.size()) << c.name;
    EXPECT_EQ(contents(coded, coded.codedLength), c.coded) << c.name;
    EXPECT_FALSE(coded.values) << c.name;
    EXPECT_EQ(coded.runMilliseconds, 0) << c.name;
    const Features back = coded.decompress();
    EXPECT_EQ(back.codedLength, 0u) << c.name;
    EXPECT_EQ(back.rawLength, c.map.size()) << c.name;
    EXPECT_EQ(contents(back, back.rawLength), c.decoded) << c.name;
    EXPECT_FALSE(back.values) << c.name;
    EXPECT_EQ(back.runMilliseconds, 0) << c.name;
  }
}

TEST(RunLengthCoding, RoundTripsALabelMap) {
  std::vector<uint8_t> map(384 * 384);
  // Labels stay within 0 to 10 and so survive the four-bit coding. Runs are up to 37 cells long,
  // so they have to be split, for example into 16 + 16 + 5.
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>((i / 37 + i / 1000) % 11);
  const Features back = record(map, map.size(), 0).compress().decompress();
  EXPECT_EQ(contents(back, back.rawLength), map);
}

TEST(RunLengthCoding, EmptyMapCodesToAnEmptyStream) {
  const Features coded = record({}, 0, 0).compress();
  // An empty map still has a buffer, which tells success apart from a refusal. With a coded length
  // of 0, decompressing it gives the empty record.
  EXPECT_TRUE(coded.bytes);
  EXPECT_EQ(coded.codedLength, 0u);
  EXPECT_EQ(coded.rawLength, 0u);
  EXPECT_TRUE(isEmpty(coded.decompress()));
}

TEST(RunLengthCoding, BadStreamsGiveAnEmptyRecord) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    uint64_t raw;
  };
  // The runs must add up to the raw length exactly: 0xF1 yields 16 cells where 10 are declared,
  // and 0x21 yields 3 of 4. In the last case the second run already passes the end, with a further
  // byte still to come.
  const std::vector<Case> cases = {
      {"too long", {0xF1}, 10},
      {"too short", {0x21}, 4},
      {"overruns in the middle", {0x21, 0xF1, 0x01}, 5},
  };
  for (auto const& c : cases) EXPECT_TRUE(isEmpty(record(c.stream, c.raw, c.stream.size()).decompress())) << c.name;
  // Records used the wrong way round.
  EXPECT_TRUE(isEmpty(record({0x20, 0x05}, 4, 0).decompress()));
  // A record with a coded length is already compressed, so compressing it again is refused.
  EXPECT_TRUE(isEmpty(record({0x20, 0x05}, 4, 2).compress()));
}
