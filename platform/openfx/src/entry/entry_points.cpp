// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The two symbols an OpenFX host looks up in a bundle. This file is compiled
// into each bundle itself (not taken from the static layer), so that the
// bundle's export list can name these symbols.
#include <mutex>
#include <vector>

#include "platform/openfx/support_effect.h"
#include "../suites.h"

// The once-flag of the layer's start-up: true once the bundle's factories are known.
extern "C" {
__attribute__((visibility("default"))) bool gHasInit = false;
}

namespace {

std::vector<OFX::PluginFactory*> gFactories;
std::vector<OfxPlugin> gPlugins;
std::once_flag gInitOnce;

void setHost(OfxHost* host) { OFX::Private::setHost(host); }

void init() {
  std::call_once(gInitOnce, [] {
    try {
      std::vector<OFX::PluginFactory*> factories;
      OFX::Plugin::getPluginIDs(factories);
      std::vector<OfxPlugin> plugins;
      for (auto* f : factories) {
        if (!f) continue;
        plugins.push_back(OfxPlugin{kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, f->getID().c_str(),
                                    f->getMajorVersion(), f->getMinorVersion(), &setHost, f->getMainEntry()});
        gFactories.push_back(f);
      }
      gPlugins = std::move(plugins);
    } catch (...) {
      // A bundle that cannot list its plug-ins offers none.
      gFactories.clear();
      gPlugins.clear();
    }
    gHasInit = true;
  });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins(void) {
  init();
  return static_cast<int>(gPlugins.size());
}

extern "C" __attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
  init();
  if (nth < 0 || nth >= static_cast<int>(gPlugins.size())) return nullptr;
  return &gPlugins[static_cast<size_t>(nth)];
}
