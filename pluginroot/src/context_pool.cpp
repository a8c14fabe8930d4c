// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/context_pool.h"

#include <array>

// Orders pool configurations and counts or clears the contexts kept in a map. clear(), kept() and
// configurations() reach the map under _mutex, so one thread can swap it while others count. The
// ordering compares device key, type, source and then destination.
VT_PLUGINROOT_NAMESPACE_BEGIN

namespace {

// The array lets <=> compare field by field in this order, so two geometries that differ in
// rowBytes alone are distinct keys.
std::array<std::int32_t, 10> fields(const common::Dimensions& d) {
  return {d.xOffset, d.yOffset, d.flip, d.width, d.rows, d.rowBytes, d.pixelBytes, d.planes, d.totalRows,
          static_cast<std::int32_t>(d.pixelType)};
}

}  // namespace

std::strong_ordering operator<=>(const ContextPool::ContextConfig& a, const ContextPool::ContextConfig& b) noexcept {
  if (const auto c = a.deviceKey <=> b.deviceKey; c != 0) return c;
  if (a.type != b.type) return a.type < b.type ? std::strong_ordering::less : std::strong_ordering::greater;
  if (const auto c = fields(a.src) <=> fields(b.src); c != 0) return c;
  return fields(a.dst) <=> fields(b.dst);
}

void ContextPool::clear() {
  // Allocated before the lock, so a throw here leaves the pool unchanged.
  auto fresh = std::make_unique<Map>();
  std::unique_ptr<Map> old;
  {
    std::lock_guard lock(_mutex);
    old = std::exchange(_contexts, std::move(fresh));
  }
  // Idle contexts are destroyed here, outside the lock.
}

std::size_t ContextPool::kept(const ContextConfig& config) const {
  std::lock_guard lock(_mutex);
  if (!_contexts) return 0;
  const auto found = _contexts->find(config);
  return found == _contexts->end() ? 0 : found->second.size();
}

std::size_t ContextPool::configurations() const {
  std::lock_guard lock(_mutex);
  return _contexts ? _contexts->size() : 0;
}

VT_PLUGINROOT_NAMESPACE_END
