// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The detection caches: warm-up on an injected clock, count and byte
// limits, eviction of the entry farthest in time, the first key stays.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "pipeline/cache.h"

namespace {

namespace fb = VT_PLUGINROOT_NS::filter::bv;
using VT_PLUGINROOT_NS::filter::FrameSourceIndex;
using Clock = std::chrono::steady_clock;

// The cache reads the time through a callable, so a test moves this clock by hand and the
// five-second warm-up costs no real waiting.
struct FakeClock {
  Clock::time_point now{};
  void advance(std::chrono::milliseconds d) { now += d; }
};

fb::FrameKey key(std::uint64_t hash, std::int64_t time) { return {hash, FrameSourceIndex{640, 480, 7, time}}; }

// A person entry whose counted size is coded + 56 bytes.
fb::BodyCacheEntry entry(std::uint64_t coded, std::uint8_t tag = 1) {
  // The buffer holds a single byte whatever `coded` says, since the length is only a number to the
  // cache's accounting. Nothing may read past that byte or try to decode it; the tag in it tells
  // two entries apart.
  fb::BodyCacheEntry e;
  e.features.bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[1]{tag});
  e.features.rawLength = 1000;
  e.features.codedLength = coded;
  return e;
}

struct CacheTest : testing::Test {
  FakeClock clock;
  // Returns an empty cache that is ready to store, because the insert below is refused. The clock
  // callable captures the fixture, so the cache must not outlive it. A byte limit of 0 sets no
  // limit while the count is above 0.
  std::shared_ptr<fb::PersonCache> make(std::uint64_t count, std::uint64_t bytes) {
    auto c = std::make_shared<fb::PersonCache>(count, bytes, [this] { return clock.now; });
    // The first attempt starts the warm-up; five seconds later stores work.
    c->insert(key(999, 0), entry(1));
    clock.advance(std::chrono::milliseconds(5000));
    return c;
  }
};

TEST_F(CacheTest, NothingIsStoredDuringTheFirstFiveSeconds) {
  fb::PersonCache cache(10, 0, [this] { return clock.now; });
  cache.insert(key(1, 1), entry(10));
  EXPECT_EQ(cache.size(), 0u);
  // 4999 ms is still refused and 5000 ms is accepted. The refused attempt in between must not
  // restart the warm-up, or the third insert would fail too.
  clock.advance(std::chrono::milliseconds(4999));
  cache.insert(key(1, 1), entry(10));
  EXPECT_EQ(cache.size(), 0u);
  clock.advance(std::chrono::milliseconds(1));
  cache.insert(key(1, 1), entry(10));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), 66u);
  EXPECT_TRUE(cache.at(key(1, 1)).has_value());
  EXPECT_FALSE(cache.at(key(2, 1)).has_value());
}

TEST_F(CacheTest, TheFirstResultForAKeyStays) {
  auto cache = make(10, 0);
  cache->insert(key(1, 1), entry(10, 1));
  // The second entry differs in both tag and length. A replacement would count 76 bytes and a
  // second copy 142, so 66 shows the first one untouched.
  cache->insert(key(1, 1), entry(20, 2));
  ASSERT_TRUE(cache->at(key(1, 1)));
  EXPECT_EQ(cache->at(key(1, 1))->features.bytes[0], 1);
  EXPECT_EQ(cache->at(key(1, 1))->features.codedLength, 10u);
  EXPECT_EQ(cache->bytes(), 66u);
}

TEST_F(CacheTest, TheEntryFarthestInTimeIsEvicted) {
  struct Row {
    std::int64_t newTime;
    std::int64_t kept;
    std::int64_t evicted;
  } rows[] = {{15, 20, 10}, {16, 20, 10}, {14, 10, 20}, {100, 20, 10}, {-5, 10, 20}};
  // A new time of 16 is 6 from 10 and 4 from 20, so 10 goes; -5 is 15 and 25 away, so 20 goes. At
  // 15 both are 5 away, and the tie falls on 10.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.newTime);
    auto cache = make(2, 0);
    cache->insert(key(10, 10), entry(1));
    cache->insert(key(20, 20), entry(1));
    cache->insert(key(30, r.newTime), entry(1));
    EXPECT_EQ(cache->size(), 2u);
    EXPECT_TRUE(cache->at(key(30, r.newTime)));
    EXPECT_TRUE(cache->at(key(static_cast<std::uint64_t>(r.kept), r.kept)));
    EXPECT_FALSE(cache->at(key(static_cast<std::uint64_t>(r.evicted), r.evicted)));
  }
}

TEST_F(CacheTest, TheByteBudgetEvictsUntilTheNewEntryFits) {
  // Three entries of 100 + 56 bytes in a 400-byte budget: the third evicts
  // the entry farthest from its time.
  auto cache = make(100, 400);
  cache->insert(key(1, 1), entry(100));
  cache->insert(key(2, 2), entry(100));
  // Two entries make 2 x 156 = 312. A third would make 468, over 400, so one eviction is enough,
  // and time 1 is farther from 3 than time 2 is.
  EXPECT_EQ(cache->bytes(), 312u);
  cache->insert(key(3, 3), entry(100));
  EXPECT_EQ(cache->size(), 2u);
  EXPECT_EQ(cache->bytes(), 312u);
  EXPECT_FALSE(cache->at(key(1, 1)));
  EXPECT_TRUE(cache->at(key(3, 3)));
}

TEST_F(CacheTest, RefusedEntriesEvictNothing) {
  // 45 + 56 = 101 is one byte over the budget of 100, while the seed entry's 57 bytes fit.
  struct Row {
    const char* name;
    std::uint64_t count, budget, coded;
  } rows[] = {{"larger than the budget", 10, 100, 45}, {"storing disabled", 0, 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto cache = make(r.count, r.budget);
    if (r.count) cache->insert(key(1, 1), entry(1));
    const std::size_t before = cache->size();
    cache->insert(key(2, 2), entry(r.coded));
    EXPECT_EQ(cache->size(), before);
    EXPECT_FALSE(cache->at(key(2, 2)));
  }
}

TEST_F(CacheTest, EntriesCountTheirFixedCharge) {
  fb::FaceCacheEntry face;
  face.features.rawLength = 252000;
  // A face entry counts its raw length plus 636, whereas a feature entry counts its coded length
  // plus 56 and ignores the raw one.
  EXPECT_EQ(face.countedSize(), 252636u);
  fb::FeatCacheEntry feat;
  feat.features.rawLength = 147456;
  feat.features.codedLength = 900;
  EXPECT_EQ(feat.countedSize(), 956u);
}

}  // namespace
