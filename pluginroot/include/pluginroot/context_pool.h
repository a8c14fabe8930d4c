// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Working contexts kept per (device, context type, source geometry,
// destination geometry) and lent to one render at a time. A context is idle
// when the pool's reference is its only one. _mutex serialises acquire and
// clear and is held while new contexts are made and initialised.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

#include "pluginroot/filter.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

class ContextPool {
 public:
  struct ContextConfig {
    std::uint64_t deviceKey = 0;
    std::type_index type = typeid(void);
    common::Dimensions src;
    common::Dimensions dst;
    friend std::strong_ordering operator<=>(const ContextConfig& a, const ContextConfig& b) noexcept;
    friend bool operator==(const ContextConfig& a, const ContextConfig& b) noexcept {
      return (a <=> b) == 0;
    }
  };
  using Map = std::map<ContextConfig, std::vector<std::shared_ptr<filter::vContext>>>;

  explicit ContextPool(std::size_t capacity) : _contexts(std::make_unique<Map>()), _capacity(capacity) {}

  // One context per source geometry, in order, kept in the pool (up to the
  // capacity per configuration); empty when the device is empty, there are
  // no geometries, or a context cannot be made. A key other than the one
  // of the kept contexts empties the pool first.
  template <typename T>
  std::vector<std::shared_ptr<T>> acquire(std::uint64_t key, std::shared_ptr<const xDevice> device,
                                          const std::vector<common::Dimensions>& srcs,
                                          const common::Dimensions& dst) {
    std::lock_guard lock(_mutex);
    std::vector<std::shared_ptr<T>> result;
    if (!device || srcs.empty() || !_contexts) return result;
    try {
      for (const auto& s : srcs) {
        const ContextConfig config{key, std::type_index(typeid(T)), s, dst};
        for (const auto& [kept, list] : *_contexts) {
          if (kept.deviceKey != key) {
            _contexts = std::make_unique<Map>();
            break;
          }
        }
        auto& entry = (*_contexts)[config];
        std::shared_ptr<T> taken;
        for (const auto& context : entry) {
          if (context.use_count() == 1) {
            // Pairs with the release of the render that let the context go.
            std::atomic_thread_fence(std::memory_order_acquire);
            taken = std::static_pointer_cast<T>(context);
            break;
          }
        }
        if (!taken) {
          taken = _createContext<T>(device, s, dst);
          if (!taken) return {};
          if (entry.size() < _capacity) entry.push_back(taken);
        }
        result.push_back(std::move(taken));
      }
    } catch (...) {
      return {};
    }
    return result;
  }

  // The same, every context new and not kept.
  template <typename T>
  std::vector<std::shared_ptr<T>> acquire(std::shared_ptr<const xDevice> device,
                                          const std::vector<common::Dimensions>& srcs,
                                          const common::Dimensions& dst) {
    std::vector<std::shared_ptr<T>> result;
    try {
      for (const auto& s : srcs) {
        if (auto made = _createContext<T>(device, s, dst)) result.push_back(std::move(made));
      }
    } catch (...) {
      return {};
    }
    if (result.size() != srcs.size()) return {};
    return result;
  }

  // A new T after its init, or null when init fails.
  template <typename T>
  static std::shared_ptr<T> _createContext(std::shared_ptr<const xDevice> device, const common::Dimensions& src,
                                           const common::Dimensions& dst) {
    try {
      auto made = std::make_shared<T>();
      if (!made->init(std::move(device), src, dst)) return nullptr;
      return made;
    } catch (...) {
      return nullptr;
    }
  }

  // Drops every kept context; contexts that renders hold live on until
  // those renders let go.
  void clear();

  // Contexts kept for a configuration (for diagnostics and tests).
  std::size_t kept(const ContextConfig& config) const;
  std::size_t configurations() const;

 private:
  mutable std::mutex _mutex;
  std::unique_ptr<Map> _contexts;
  std::size_t _capacity;
};

VT_PLUGINROOT_NAMESPACE_END
