// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Working contexts kept per (device, context type, source geometry,
// destination geometry) and lent to one render at a time. A context is idle
// when the pool's reference is its only one. _mutex serialises acquire and
// clear and is held while new contexts are made and initialised. A lent
// context carries a busy mark that the render's last reference clears, so
// the next render that takes it sees everything the previous one wrote.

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
  struct Slot {
    std::shared_ptr<filter::vContext> context;
    std::shared_ptr<std::atomic<bool>> busy;
  };
  using Map = std::map<ContextConfig, std::vector<Slot>>;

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
        for (const auto& slot : entry) {
          if (!slot.busy->load(std::memory_order_acquire)) {
            taken = _lend<T>(slot);
            break;
          }
        }
        if (!taken) {
          auto made = _createContext<T>(device, s, dst);
          if (!made) return {};
          if (entry.size() < _capacity) {
            entry.push_back(Slot{made, std::make_shared<std::atomic<bool>>(false)});
            taken = _lend<T>(entry.back());
          } else {
            taken = std::move(made);
          }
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
  // The slot's context for one render; its last reference marks it idle.
  template <typename T>
  static std::shared_ptr<T> _lend(const Slot& slot) {
    auto owner = std::static_pointer_cast<T>(slot.context);
    T* context = owner.get();
    std::shared_ptr<T> lent(context, [owner = std::move(owner), busy = slot.busy](T*) mutable {
      owner.reset();
      busy->store(false, std::memory_order_release);
    });
    slot.busy->store(true, std::memory_order_relaxed);
    return lent;
  }

  mutable std::mutex _mutex;
  std::unique_ptr<Map> _contexts;
  std::size_t _capacity;
};

VT_PLUGINROOT_NAMESPACE_END
