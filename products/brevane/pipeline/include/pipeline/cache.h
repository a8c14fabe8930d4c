// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Bounded in-memory caches of model results, keyed by a frame's content hash
// and its source identity.
//
// A cache stores nothing during the first five seconds after its first
// insert attempt (hosts render the first frames of a session many times with
// changing settings), keeps the first result stored for a key, and when full
// evicts the entry farthest in time from the frame being stored, so that it
// follows the play head. Every operation holds the cache's mutex for its
// whole duration; model runs happen outside it.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "faces/temporal.h"
#include "foundation/namespace.h"
#include "models/face_detector.h"
#include "models/features.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter {

using FrameTime = std::int64_t;

struct FrameSourceIndex {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t instance = 0;
  FrameTime time = 0;
  friend auto operator<=>(const FrameSourceIndex&, const FrameSourceIndex&) = default;
};

// The clock a cache measures its warm-up with.
using CacheClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::chrono::nanoseconds kCacheWarmUp{5'000'000'000};

template <typename Key>
FrameTime keyTime(const Key& key) {
  return std::get<1>(key).time;
}

// Entry types provide countedSize().
template <typename Key, typename Entry>
class CacheData {
 public:
  CacheData(std::uint64_t count, std::uint64_t bytes, CacheClock clock = {})
      : maxCount(count), maxBytes(bytes), _clock(std::move(clock)) {}

  std::optional<Entry> at(const Key& key) const {
    std::lock_guard lock(mutex);
    const auto found = entries.find(key);
    if (found == entries.end()) return std::nullopt;
    return found->second.entry;
  }

  void insert(const Key& key, const Entry& entry) {
    std::lock_guard lock(mutex);
    if (entries.count(key)) return;
    const auto now = _clock ? _clock() : std::chrono::steady_clock::now();
    if (!firstUse) {
      firstUse = now;
      return;
    }
    if (now - *firstUse < kCacheWarmUp) return;
    const std::uint64_t size = entry.countedSize();
    const std::uint64_t limit = maxBytes == 0 ? std::numeric_limits<std::uint64_t>::max() : maxBytes;
    if (maxCount == 0 || limit < size) return;
    const FrameTime t = keyTime(key);
    while (!timeIndex.empty() && (entries.size() >= maxCount || usedBytes > limit - size)) _evictFarthest(t);
    const auto [it, inserted] = entries.emplace(key, StoredEntry{entry, size});
    if (!inserted) return;
    timeIndex.emplace(t, it);
    usedBytes += size;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex);
    return entries.size();
  }
  std::uint64_t bytes() const {
    std::lock_guard lock(mutex);
    return usedBytes;
  }

  const std::uint64_t maxCount;
  const std::uint64_t maxBytes;

 private:
  struct StoredEntry {
    Entry entry;
    std::uint64_t size = 0;
  };
  using Entries = std::map<Key, StoredEntry>;

  static std::uint64_t distance(FrameTime a, FrameTime b) {
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  }

  // Removes the entry farthest in time from t; a tie removes the earliest.
  void _evictFarthest(FrameTime t) {
    if (timeIndex.empty()) return;
    auto first = timeIndex.begin();
    auto last = std::prev(timeIndex.end());
    const auto victim = distance(t, first->first) < distance(t, last->first) ? last : first;
    usedBytes -= victim->second->second.size;
    entries.erase(victim->second);
    timeIndex.erase(victim);
  }

  std::uint64_t usedBytes = 0;
  mutable std::mutex mutex;
  Entries entries;
  std::multimap<FrameTime, typename Entries::iterator> timeIndex;
  std::optional<std::chrono::steady_clock::time_point> firstUse;
  CacheClock _clock;
};

namespace bv {

inline std::uint64_t featuresSize(const model::Features& f) { return f.codedLength ? f.codedLength : f.rawLength; }

struct FaceCacheEntry {
  model::Features features;
  model::temporal::SceneSignature signature;
  bool hasValues() const { return static_cast<bool>(features.values) && features.rawLength > 0; }
  std::uint64_t countedSize() const { return featuresSize(features) + 636; }
};

struct BodyCacheEntry {
  model::Features features;
  std::uint64_t countedSize() const { return featuresSize(features) + 56; }
};

struct FeatCacheEntry {
  model::Features features;
  std::uint64_t countedSize() const { return featuresSize(features) + 56; }
};

using FrameKey = std::tuple<std::uint64_t, FrameSourceIndex>;
struct RectOrder {
  model::Rect r;
  friend bool operator<(const RectOrder& a, const RectOrder& b) {
    return std::tie(a.r.x1, a.r.y1, a.r.x2, a.r.y2) < std::tie(b.r.x1, b.r.y1, b.r.x2, b.r.y2);
  }
  friend bool operator==(const RectOrder& a, const RectOrder& b) { return a.r == b.r; }
};
using FaceRectKey = std::tuple<std::uint64_t, FrameSourceIndex, RectOrder>;

using PersonCache = CacheData<FrameKey, BodyCacheEntry>;
using FaceCache = CacheData<FrameKey, FaceCacheEntry>;
using FeatureCache = CacheData<FaceRectKey, FeatCacheEntry>;

inline constexpr std::uint64_t kPersonCacheCount = 100000;
inline constexpr std::uint64_t kFaceCacheCount = 1000;
inline constexpr std::uint64_t kFeatureCacheCount = 100000;

// Byte budgets. Entries are keyed by frame time as well as content, so a
// long run of identical frames (a still, a held frame) stores one entry per
// frame like any footage: only the budgets bound what the caches hold in the
// host's process, 256 MiB for the three together. A face entry is the
// detector's raw outputs (about 253 KB: some 500 frames); person and
// face-parsing maps are run-length coded (at least 9 to 16 KB a frame: a few
// thousand frames).
inline constexpr std::uint64_t kFaceCacheBytes = std::uint64_t{128} << 20;
inline constexpr std::uint64_t kPersonCacheBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kFeatureCacheBytes = std::uint64_t{64} << 20;

}  // namespace bv
}  // namespace filter
VT_PLUGINROOT_NAMESPACE_END
