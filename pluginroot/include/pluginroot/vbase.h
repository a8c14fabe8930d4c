// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The abstract effect every product derives from, its host binding base and
// the product's process-wide global data.
//
// A host binding (vHost) owns one effect object. The effect keeps its current
// parameter values in a value record of its own layout (held by an
// InternalData); the bindings never interpret the record. Process-wide data
// lives in one vGlobalManager per product build, reached through global(),
// which holds the shared lock on _globalMutex as long as the caller keeps
// the returned pair: a render holds it for its whole duration, and
// resetGlobal waits for every render to end.

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "pluginroot/params.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

struct ProcessDataDescriptor;
class vBase;

// Holder of one value record; each product derives its own, which allocates
// the record in createParams and releases it in its destructor.
class InternalData {
 public:
  virtual ~InternalData() = default;
  void* values = nullptr;
};

// The host family: a short code and the family's host names.
struct vHostCode {
  std::string code;
  std::string name;
};

// Base of the host bindings; a binding is always made together with its
// effect and owns it.
class vHost {
 public:
  virtual ~vHost() = default;
  virtual vHostCode hostCode() const = 0;

  // The owned effect; a binding without one is a programming error.
  vBase& base() const {
    assert(_base && "Must be created with make()");
    return *_base;
  }

  std::unique_ptr<vBase> _base;
};

// Base of a product's process-wide data.
class vGlobalManager : public std::enable_shared_from_this<vGlobalManager> {
 public:
  virtual ~vGlobalManager() = default;
  virtual void startup(const std::string& name) {}
  virtual void shutdown() {}
};

class vBase {
 public:
  // Receives the values the host must take, by parameter id.
  using Apply = std::function<void(const ParamValueMap&)>;
  using PresetApply = std::function<void(const std::map<int, int>&, int, ParamValueVariant)>;

  virtual ~vBase() = default;

  virtual void startup(const std::vector<std::string>& info) = 0;
  virtual void shutdown(std::function<void()> onReset) = 0;
  virtual std::unique_ptr<InternalData> createParams() const = 0;
  virtual bool destroyParams(void* values) const = 0;
  virtual Params allParams() const = 0;
  virtual bool enableParam(int id, void* values) const = 0;
  virtual std::optional<bool> hiddenParam(int id, void* values) const { return std::nullopt; }
  virtual bool updateParam(int id, void* values) const = 0;
  virtual bool process(const ProcessDataDescriptor& desc, std::pair<int, int> scale, void* values) const = 0;
  virtual void resetCache() const = 0;
  // A message for the host's user that the last render left, taken once;
  // the bindings show it where their host shows messages.
  virtual std::optional<std::string> takeHostMessage() const { return std::nullopt; }
  virtual int temporalSize(const void* values) const = 0;
  virtual std::string appCode() const = 0;
  virtual bool handleParam(int id, const InternalData* data, Apply apply) const;
  virtual std::optional<std::filesystem::path> handleExport(int id, const InternalData* data) const {
    return std::nullopt;
  }
  virtual std::optional<int> exportButtonParamID() const { return std::nullopt; }
  virtual std::optional<int> importButtonParamID() const { return std::nullopt; }
  virtual std::vector<int> actionButtonParamIDs() const { return {}; }
  virtual bool reloadExternals(const InternalData* data, Apply apply) { return false; }
  virtual bool needReloadPopup(int id) const { return false; }
  virtual void adjustPresetUnderlyings(void* values, PresetApply apply) const {}
  // Writes every default of params into the record and returns a copy of the
  // tree with fresh enabled and hidden flags.
  virtual Params _resetValues(void* values, const Params& params) const;
  // Maps every raw value whose id is a key of raw into the record; false when
  // a group's nested reading fails.
  virtual bool _readParams(void* values, const std::map<int, int>& raw, const Params& params) const;
  virtual std::map<int, int> _adjustRawValues(const std::map<int, int>& raw, const Params& params) const {
    return raw;
  }
  // Stores one raw value into the record in the record's own units.
  virtual void _mapParam(int id, void* values, int raw) const = 0;

  // The global data as T under the shared lock; empty when there is none or
  // it is not a T.
  template <typename T>
  static std::pair<std::shared_lock<std::shared_mutex>, std::shared_ptr<T>> global() {
    std::shared_lock lock(_globalMutex);
    return {std::move(lock), std::dynamic_pointer_cast<T>(_globalObserver.lock())};
  }

  // Creates the global data unless it exists, starts it with name and fills
  // the build's kernel registry; true when this call created it. Two first
  // calls on two threads create one manager: creation is serialised.
  template <typename T>
  static bool createGlobal(const std::string& name) {
    std::lock_guard create(_globalCreateMutex);
    {
      std::shared_lock lock(_globalMutex);
      if (_global) return false;
    }
    std::shared_ptr<vGlobalManager> made = std::make_shared<T>();
    made->startup(name);
    {
      std::unique_lock lock(_globalMutex);
      _global = made;
      _globalObserver = made;
    }
    VT_PSDK_NS::xCPUDevice::buildKernelMap();
    return true;
  }

  // Waits until no render holds the global data, runs onReset when set, then
  // shuts the data down and releases it.
  static void resetGlobal(std::function<void()> onReset);

  std::weak_ptr<vHost> _host;
  bool silentMode = false;
  bool previewOff = false;
  bool enableCache = false;
  bool enableDC = false;

  static inline std::shared_ptr<vGlobalManager> _global;
  static inline std::weak_ptr<vGlobalManager> _globalObserver;
  static inline std::shared_mutex _globalMutex;
  // Serialises creation and reset of the global data; always taken before
  // _globalMutex.
  static inline std::mutex _globalCreateMutex;
};

VT_PLUGINROOT_NAMESPACE_END
