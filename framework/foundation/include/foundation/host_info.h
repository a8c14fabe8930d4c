// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Which host application the plug-in runs in: the host record, version
// tuples, the main-bundle tests and (plug-in builds) OpenFX host detection.
// Nothing here fails loudly: a missing bundle, identifier, key or host
// description gives false or the unknown host.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

class CHostInfoProvider {
 public:
  struct HOST_VERSION {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t bug = 0;
    uint32_t build = 0;
    bool operator==(HOST_VERSION const&) const = default;
  };

  // Each test checks the host's main-bundle identifier and, on a match, fills
  // `version` from the bundle's version key; true when that key held text.
  static bool IsPhotoshop(HOST_VERSION& version);     // == "com.adobe.Photoshop"
  static bool IsAffinity(HOST_VERSION& version);      // == "com.seriflabs.affinityphoto2"
  static bool IsLightroom(HOST_VERSION& version);     // always false
  static bool IsAfterEffects(HOST_VERSION& version);  // contains "com.adobe.AfterEffects"
  static bool IsPremierPro(HOST_VERSION& version);    // contains "com.adobe.PremierePro"
  static bool IsMediaEncoder(HOST_VERSION& version);  // contains "com.adobe.ame.application"

  // "{major}.{minor}.{bug}.{build}".
  static std::wstring HostVersionToWStr(HOST_VERSION const& version);
};

// The host record.
struct CHostInfo {
  std::wstring name;         // display name
  std::wstring versionText;  // "{}.{}.{}.{}" of version, or empty
  std::string code;          // three-letter host code
  CHostInfoProvider::HOST_VERSION version;
};

namespace priv {
// Dotted text to a version: digits accumulate into the current number, '.'
// starts the next one, other bytes are skipped; the first four numbers count.
CHostInfoProvider::HOST_VERSION _str2version(std::string const& text);
}  // namespace priv

VT_NAMESPACE_END

#if defined(VT_PLUGIN_BUILD)
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace priv {

// Host codes and display names. One framework build serves both the OpenFX
// and the Adobe deliverable of a product, so it holds the codes of both.
struct SupportedHostCodes {
  static inline const std::string DaVinciCode{"DVC"};
  static inline const std::wstring DaVinciName{L"DaVinci Resolve"};
  static inline const std::string VegasProCode{"VGP"};
  static inline const std::wstring VegasProName{L"Vegas Pro"};
  static inline const std::string PremiereProCode{"PPR"};
  static inline const std::wstring PremiereProName{L"Premiere Pro"};
  static inline const std::string AfterEffectsCode{"AEX"};
  static inline const std::wstring AfterEffectsName{L"After Effects"};
  static inline const std::string MediaEncoderCode{"AME"};
  static inline const std::wstring MediaEncoderName{L"Media Encoder"};
  static inline const std::string UnknownCode{"UNK"};
  static inline const std::wstring UnknownName{L"Plugin Host"};
};

// What the OpenFX host says about itself (OfxPropName, OfxPropLabel,
// OfxPropVersion). The OpenFX layer installs the source once the host has
// handed over its description; until then there is none.
struct HostDescription {
  std::string name;
  std::string label;
  std::vector<int> version;
};
using HostDescriptionSource = std::function<std::optional<HostDescription>()>;
void SetHostDescriptionSource(HostDescriptionSource source);

// The record of the OpenFX host the plug-in is loaded into.
VT_NS::CHostInfo CollectHostInfo();

}  // namespace priv
VT_PLUGINROOT_NAMESPACE_END
#endif
