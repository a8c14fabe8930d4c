// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The plug-in factory and the effect instance.
#include <algorithm>
#include <cctype>

#include "foundation/logger.h"
#include "pluginroot/ofx/application_cycle.h"
#include "pluginroot/ofx/plugin.h"

namespace OFX::Plugin {

// The function-local static is built on the first call, and every later call hands out the same
// address.
void getPluginIDs(std::vector<PluginFactory*>& ids) {
  static VT_PLUGINROOT_NS::OFXPluginFactory gainPlugin;
  ids.push_back(&gainPlugin);
}

}  // namespace OFX::Plugin

VT_PLUGINROOT_NAMESPACE_BEGIN

namespace {

using Log = VT_NS::helper::Logger;

// Compares the first 7 characters of the upper-cased host name, so DaVinciResolve matches; a
// shorter name or an absent description gives false.
bool hostIsDaVinci() {
  OFX::ImageEffectHostDescription const* host = OFX::getImageEffectHostDescription();
  if (!host) return false;
  std::string name = host->hostName;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name.size() >= 7 && name.compare(0, 7, "DAVINCI") == 0;
}

}  // namespace

OFXPluginFactory::OFXPluginFactory()
    : OFX::PluginFactoryHelper<OFXPluginFactory>(ofxProduct().identity.identifier, ofxProduct().identity.major,
                                                 ofxProduct().identity.minor) {
  ofxapp::installHostDescriptionSource();
}

void OFXPluginFactory::describe(OFX::ImageEffectDescriptor& desc) {
  OFXProductIdentity const& id = ofxProduct().identity;
  desc.setLabels(id.label, id.label, id.label);
  desc.setPluginGrouping("Vantrel");
  desc.setPluginDescription(id.description);
  desc.addSupportedContext(OFX::eContextFilter);
  desc.addSupportedBitDepth(OFX::eBitDepthUByte);
  desc.addSupportedBitDepth(OFX::eBitDepthFloat);
  desc.setSingleInstance(false);
  desc.setHostFrameThreading(false);
  desc.setSupportsMultiResolution(false);
  desc.setSupportsTiles(false);
  desc.setTemporalClipAccess(true);
  desc.setRenderTwiceAlways(false);
  desc.setSupportsMultipleClipPARs(false);
  // GPU rendering is declared just for this host family: Metal on, OpenCL off, matching the image
  // processor, whose OpenCL entry does nothing.
  if (hostIsDaVinci()) {
    desc.setSupportsOpenCLRender(false);
    desc.setSupportsMetalRender(true);
    desc.setNoSpatialAwareness(false);
  }
}

void OFXPluginFactory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::ClipDescriptor* src = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
  src->addSupportedComponent(OFX::ePixelComponentRGBA);
  src->setTemporalClipAccess(false);
  src->setSupportsTiles(false);
  src->setIsMask(false);
  OFX::ClipDescriptor* dst = desc.defineClip(kOfxImageEffectOutputClipName);
  dst->addSupportedComponent(OFX::ePixelComponentRGBA);
  dst->addSupportedComponent(OFX::ePixelComponentAlpha);
  dst->setSupportsTiles(false);
  ofxProduct().makeAdapter()->initParams(desc);
}

OFX::ImageEffect* OFXPluginFactory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) {
  Log::debug("createInstance", Log::NoTime);
  return new VT_NS::QFPlugin(handle);
}

// A new effect starts with all four switches false, so each is copied here. previewOff needs both
// settings: with the preview turned off but silent mode off too, it stays false.
std::unique_ptr<vBase> makeRenderEffect() {
  std::unique_ptr<vBase> effect = ofxProduct().makeEffect();
  effect->silentMode = ofxapp::isSilentMode();
  effect->previewOff = ofxapp::isSilentMode() && ofxapp::turnOffPreview();
  effect->enableCache = ofxapp::enableCache();
  effect->enableDC = ofxapp::enableDC();
  return effect;
}

VT_PLUGINROOT_NAMESPACE_END

VT_NAMESPACE_BEGIN

namespace {

namespace root = VT_PLUGINROOT_NS;
using Log = helper::Logger;

// One instance ends: the last one deletes the application object and shuts
// the product down.
void endInstance() {
  // The callback runs for the last instance alone, after the application object is gone and with
  // the cycle lock still held. Instances keep no effect, so one is made just to reach shutdown.
  root::ofxapp::instanceEnded([] {
    std::unique_ptr<root::vBase> effect = root::ofxProduct().makeEffect();
    effect->shutdown({});
  });
}

}  // namespace

// Clips and parameter handles are fetched while the instance is not yet counted, so a throw there
// leaves no count to undo. Then the instance is counted and the product started, and last come the
// first passes over parameter states and popup lists.
QFPlugin::QFPlugin(OfxImageEffectHandle handle) : OFX::ImageEffect(handle) {
  _contextPool = std::make_shared<root::ContextPool>(root::kPoolCapacity);
  _deviceProvider = std::make_shared<root::DeviceProvider>();
  _instanceKey = this;
  Log::debug("QFPlugin-start", Log::NoTime);
  _outputClip = fetchClip(kOfxImageEffectOutputClipName);
  _sourceClip = fetchClip(kOfxImageEffectSimpleSourceClipName);

  root::ofxProduct().makeAdapter()->fetchParams(
      [this](std::string const& name, root::ParamType type, root::ParamControlType control) -> bool {
        ParamHandle handle;
        // Picks the host type for each entry kind: float and percent share the double parameter,
        // both check box kinds the boolean, and an integer splits by its control. Any other
        // pairing answers false, which ends the walk.
        if (type == root::kParamFloat || type == root::kParamPercent) {
          auto* p = fetchDoubleParam(name);
          if (!p) return false;
          handle = p;
        } else if (type == root::kParamCheckBox || type == root::kParamCheckBoxStatic) {
          auto* p = fetchBooleanParam(name);
          if (!p) return false;
          handle = p;
        } else if (type == root::kParamInteger && control == root::kControlValue) {
          auto* p = fetchIntParam(name);
          if (!p) return false;
          handle = p;
        } else if (type == root::kParamInteger && control == root::kControlPopup) {
          auto* p = fetchChoiceParam(name);
          if (!p) return false;
          handle = p;
        } else if (type == root::kParamInteger && control == root::kControlGroup) {
          auto* p = fetchGroupParam(name);
          if (!p) return false;
          handle = p;
        } else {
          return false;
        }
        _params.insert_or_assign(name, handle);
        return true;
      });

  // instanceStarted counts this instance before anything in it can fail. A
  // construction that fails from there on never gets its destructor, so it
  // is uncounted here: otherwise the application object would outlive every
  // instance and the product would never shut down.
  try {
    std::string appCode;
    root::ofxapp::instanceStarted([&appCode](root::ofxapp::StartInfo const& info) {
      std::shared_ptr<root::vOFX> adapter = root::ofxProduct().makeAdapter();
      // Set before startup, so the product can see the switch while it starts.
      adapter->base().enableCache = info.enableCache;
      adapter->base().startup({info.hostCode, info.build});
      appCode = adapter->base().appCode();
    });
    Log::debug("endstartup", Log::NoTime);
    // Must stay outside the callback above: collectLogs takes the same non-recursive lock that
    // instanceStarted holds while the callback runs.
    root::ofxapp::collectLogs(appCode);
    _handleControlChange(std::nullopt, std::nullopt);
    _ensurePopupItems(std::nullopt);
  } catch (...) {
    endInstance();
    throw;
  }
  Log::debug("QFPlugin-end", Log::NoTime);
}

QFPlugin::~QFPlugin() {
  Log::debug("destroy instance", Log::NoTime);
  // Pooled contexts and this instance's hold on the devices go before endInstance, which may shut
  // the product down. An image filter has only weak pointers to both.
  if (_contextPool) _contextPool->clear();
  _deviceProvider.reset();
  endInstance();
  _contextPool.reset();
  _params.clear();
}

bool QFPlugin::isIdentity(OFX::IsIdentityArguments const&, OFX::Clip*&, double&) { return false; }

void QFPlugin::beginEdit() { _buttonVisibility(); }

// The adapter's effect is new and has enableCache false, so the current setting is copied in
// before resetCache runs.
void QFPlugin::purgeCaches() {
  std::shared_ptr<root::vOFX> adapter = root::ofxProduct().makeAdapter();
  adapter->base().enableCache = root::ofxapp::enableCache();
  adapter->base().resetCache();
}

void QFPlugin::changedClip(OFX::InstanceChangedArgs const&, std::string const&) { purgeCaches(); }

// An unknown name gives the empty value, which stands for no such parameter; a group, or a host
// call that throws, gives int 0. With a time the value is the one at that time, otherwise the
// current one.
root::OFXValue QFPlugin::_readParam(std::string const& name, std::optional<double> time) const {
  auto it = _params.find(name);
  if (it == _params.end()) return std::monostate{};
  try {
    return std::visit(
        [&](auto* p) -> root::OFXValue {
          using P = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<P, OFX::GroupParam>) {
            return 0;
          } else if constexpr (std::is_same_v<P, OFX::DoubleParam>) {
            return static_cast<float>(time ? p->getValueAtTime(*time) : p->getValue());
          } else {
            return static_cast<int>(time ? p->getValueAtTime(*time) : p->getValue());
          }
        },
        it->second);
  } catch (...) {
    return 0;
  }
}

// The map does not tell the host type, so each value is tried as int, double, boolean and choice
// in turn. A fetch or write that throws, or a null handle, moves on to the next type; the first
// write that works ends the search, and a value that fits none is dropped.
void QFPlugin::_updateParam(std::map<int, std::variant<int, root::float_t>> const& values) const {
  auto* self = const_cast<QFPlugin*>(this);
  root::vOFX const* names = nullptr;
  std::shared_ptr<root::vOFX> adapter = root::ofxProduct().makeAdapter();
  names = adapter.get();
  for (auto const& [id, value] : values) {
    std::string name = names->_controlCode(id);
    // Both forms are made up front because the host type is still unknown: a float 2.7 enters an
    // int parameter as 2 and a double parameter as 2.7. A boolean uses the truncated form, so 0.5
    // gives false.
    int asInt = std::holds_alternative<int>(value) ? std::get<int>(value)
                                                   : static_cast<int>(std::get<root::float_t>(value).value);
    float asFloat = std::holds_alternative<int>(value) ? static_cast<float>(std::get<int>(value))
                                                       : std::get<root::float_t>(value).value;
    try {
      if (auto* p = self->fetchIntParam(name)) {
        Log::debug("setting int param {} to {}", name, asInt);
        p->setValue(asInt);
        continue;
      }
    } catch (...) {
    }
    try {
      if (auto* p = self->fetchDoubleParam(name)) {
        Log::debug("setting double param {} to {}", name, asFloat);
        p->setValue(static_cast<double>(asFloat));
        continue;
      }
    } catch (...) {
    }
    try {
      if (auto* p = self->fetchBooleanParam(name)) {
        Log::debug("setting bool param {} to {}", name, asInt != 0);
        p->setValue(asInt != 0);
        continue;
      }
    } catch (...) {
    }
    try {
      if (auto* p = self->fetchChoiceParam(name)) {
        Log::debug("setting choice param {} to {}", name, asInt);
        p->setValue(asInt);
        continue;
      }
    } catch (...) {
    }
  }
}

// The refresh that follows a change: the host's values become a record, the product may answer
// with values that _updateParam writes back, then enabled and hidden states are pushed. Without an
// id the product is asked with 0, as at start and after button or popup updates.
void QFPlugin::_handleControlChange(std::optional<int> id, std::optional<double> time) const {
  auto* self = const_cast<QFPlugin*>(this);
  std::shared_ptr<root::vOFX> adapter = root::ofxProduct().makeAdapter();
  std::unique_ptr<root::InternalData> record =
      adapter->readParams([this, time](std::string const& n) { return _readParam(n, time); });
  adapter->base().handleParam(id.value_or(0), record.get(),
                              [this](root::ParamValueMap const& values) { _updateParam(values); });
  // Values are read again, without a time, so the states follow what _updateParam has just written
  // and not the record above.
  adapter->enableParams(
      [this](std::string const& n) { return _readParam(n, std::nullopt); },
      [this](std::string const& n, bool on) {
        auto it = _params.find(n);
        if (it == _params.end()) return;
        try {
          std::visit([on](auto* p) { p->setEnabled(on); }, it->second);
        } catch (...) {
        }
      },
      [self](std::string const& n, bool hidden) {
        auto trySecret = [&](auto* p) {
          if (!p) return false;
          p->setIsSecret(hidden);
          return true;
        };
        auto attempt = [&](auto fetch) {
          try {
            return trySecret(fetch());
          } catch (...) {
            return false;
          }
        };
        // The name does not tell the type, and the constructor stores no push buttons in _params,
        // so each host type is tried until one accepts the flag.
        if (attempt([&] { return self->fetchPushButtonParam(n); })) return;
        if (attempt([&] { return self->fetchIntParam(n); })) return;
        if (attempt([&] { return self->fetchDoubleParam(n); })) return;
        if (attempt([&] { return self->fetchBooleanParam(n); })) return;
        if (attempt([&] { return self->fetchChoiceParam(n); })) return;
        attempt([&] { return self->fetchGroupParam(n); });
      });
}

namespace {

// False when the host refused a change of the options.
bool ensureItems(QFPlugin* self, root::vOFX const& adapter, root::Params const& params, std::optional<double> time,
                 bool& changed) {
  for (auto const& e : params) {
    if (auto const* g = std::get_if<root::ParamGroup>(&e)) {
      if (!ensureItems(self, adapter, g->params, time, changed)) return false;
      continue;
    }
    auto const* popup = std::get_if<root::ParamPopup>(&e);
    if (!popup) continue;
    try {
      OFX::ChoiceParam* choice = self->fetchChoiceParam(adapter._controlCode(popup->id));
      if (!choice) continue;
      std::vector<std::string> items = popup->choices();
      int def = popup->value < 0 ? 0 : popup->value;
      // The count is compared first, then each text up to the first difference. An equal list is
      // left alone, since a rebuild reports a change and makes changedParam refresh again.
      bool same = choice->getNOptions() == static_cast<int>(items.size());
      for (int i = 0; same && i < static_cast<int>(items.size()); ++i) {
        std::string option;
        choice->getOption(i, option);
        same = option == items[static_cast<std::size_t>(i)];
      }
      if (same) continue;
      choice->resetOptions();
      for (auto const& item : items) choice->appendOption(item);
      // After a rebuild the old index may mean another item. With a time the default is set
      // regardless; without one, as at start, an index that still fits is kept: with 3 items, 2
      // stays and 3 becomes the default.
      if (time || choice->getValue() >= static_cast<int>(items.size())) choice->setValue(def);
      changed = true;
    } catch (...) {
      return false;
    }
  }
  return true;
}

}  // namespace

// True only when a list was rebuilt and the host refused nothing; a refusal gives false even if
// earlier lists were already rebuilt.
bool QFPlugin::_ensurePopupItems(std::optional<double> time) const {
  std::shared_ptr<root::vOFX> adapter = root::ofxProduct().makeAdapter();
  bool changed = false;
  if (!ensureItems(const_cast<QFPlugin*>(this), *adapter, adapter->base().allParams(), time, changed)) return false;
  return changed;
}

void QFPlugin::_buttonVisibility() const {
  std::shared_ptr<root::vOFX> adapter = root::ofxProduct().makeAdapter();
  try {
    if (auto* b = const_cast<QFPlugin*>(this)->fetchPushButtonParam(adapter->_buttonCode(1))) b->setLabel("Settings");
  } catch (...) {
  }
}

void QFPlugin::changedParam(OFX::InstanceChangedArgs const& args, std::string const& name) {
  double t = args.time;
  std::shared_ptr<root::vOFX> adapter = root::ofxProduct().makeAdapter();
  // Values the plug-in sets itself come back from the host as plug-in edits, so reacting to user
  // edits alone keeps the writes of _updateParam from starting another round.
  if (args.reason == OFX::eChangeUserEdit) {
    if (name == adapter->_buttonCode(1) || name == adapter->_buttonCode(2)) root::ofxapp::showAbout();
    if (int id = adapter->_buttonParamID(name); id != 0) {
      std::unique_ptr<root::InternalData> record =
          adapter->readParams([this, t](std::string const& n) { return _readParam(n, t); });
      adapter->base().handleParam(id, record.get(), [this, t](root::ParamValueMap const& values) {
        // An empty map leaves the host as it is. Otherwise the values are written first, and the
        // refresh then reads them back at the same time t.
        if (values.empty()) return;
        _updateParam(values);
        _handleControlChange(std::nullopt, t);
      });
    }
    if (int id = adapter->_controlParamID(name); id != 0) {
      Log::debug("control param changed: {}", id);
      _handleControlChange(id, t);
    }
    // A rebuilt list may have put its choice back to the default, so the states that depend on it
    // are worked out again.
    if (_ensurePopupItems(t)) _handleControlChange(std::nullopt, t);
  }
  // Applies to every change reason, not just user edits: with caching off, the product's cache is
  // reset after each parameter change.
  if (!root::ofxapp::enableCache()) {
    adapter->base().enableCache = false;
    adapter->base().resetCache();
  }
  _buttonVisibility();
}

VT_NAMESPACE_END
