// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/host_info.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

#include "foundation/strings.h"
#include "platform/bundle.h"

// Identifies the application the code runs in, and its version. One half compares the main
// bundle's identifier with known hosts and splits the bundle's version text into four numbers. The
// other half, built only with VT_PLUGIN_BUILD, asks a registered callback for the host's name,
// label and version and recognises two host families by the name. The callback sits in a
// mutex-guarded slot; until one is set, the result stays the unknown host.
VT_NAMESPACE_BEGIN

namespace {

enum class Match { Equal, Contains };

// The version value as the host's 8-bit C string: it must fit a 256-byte
// buffer with its NUL; text that does not convert (beyond ASCII here, as
// version texts are) gives the empty string.
std::string versionCString(std::string const& value) {
  if (value.size() > 255) return {};
  for (unsigned char c : value) {
    if (c == 0 || c >= 0x80) return {};
  }
  return value;
}

// Gives up at the first thing that is missing or does not match. version is written only once a
// version value is found, and then even if versionCString refuses the text: it holds zeros and the
// result is false.
bool mainBundleIs(CHostInfoProvider::HOST_VERSION& version, std::string_view identifier, Match match,
                  const char* versionKey) {
  namespace bundle = vtplatform::bundle;
  bundle::BundleRef main = bundle::MainBundle();
  if (!main) return false;
  const std::string id = bundle::Identifier(main);
  if (id.empty()) return false;
  if (match == Match::Equal ? id != identifier : id.find(identifier) == std::string::npos) return false;
  bundle::InfoDictionary const* info = bundle::Info(main);
  if (!info) return false;
  auto value = info->get(versionKey);
  if (!value) return false;
  const std::string text = versionCString(*value);
  version = priv::_str2version(text);
  return !text.empty();
}

}  // namespace

bool CHostInfoProvider::IsPhotoshop(HOST_VERSION& v) {
  return mainBundleIs(v, "com.adobe.Photoshop", Match::Equal, "CFBundleVersion");
}
bool CHostInfoProvider::IsAffinity(HOST_VERSION& v) {
  return mainBundleIs(v, "com.seriflabs.affinityphoto2", Match::Equal, "CFBundleShortVersionString");
}
bool CHostInfoProvider::IsLightroom(HOST_VERSION&) { return false; }
bool CHostInfoProvider::IsAfterEffects(HOST_VERSION& v) {
  return mainBundleIs(v, "com.adobe.AfterEffects", Match::Contains, "CFBundleVersion");
}
bool CHostInfoProvider::IsPremierPro(HOST_VERSION& v) {
  return mainBundleIs(v, "com.adobe.PremierePro", Match::Contains, "CFBundleVersion");
}
bool CHostInfoProvider::IsMediaEncoder(HOST_VERSION& v) {
  return mainBundleIs(v, "com.adobe.ame.application", Match::Contains, "CFBundleVersion");
}

std::wstring CHostInfoProvider::HostVersionToWStr(HOST_VERSION const& v) {
  return fmt::format(L"{}.{}.{}.{}", v.major, v.minor, v.bug, v.build);
}

namespace priv {

// Digits build the current number, a dot starts the next, and other characters are skipped without
// ending a number: "24.7.1" gives 24, 7, 1, 0 and "25.1b3" gives 25, 13, 0, 0. A number beyond 32
// bits wraps around.
CHostInfoProvider::HOST_VERSION _str2version(std::string const& text) {
  std::vector<uint32_t> numbers{0};
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10u + static_cast<uint32_t>(c - '0');
    } else if (c == '.') {
      numbers.push_back(0);
    }
  }
  // Padding to four keeps the indexing below in range for short texts; a fifth number and later
  // ones are ignored.
  numbers.resize(std::max<size_t>(numbers.size(), 4), 0);
  return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace priv

VT_NAMESPACE_END

#if defined(VT_PLUGIN_BUILD)
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace priv {

namespace {

struct SourceSlot {
  std::mutex mutex;
  HostDescriptionSource source;
};

// A function-local static is built on first use, so a source can be registered even while other
// static objects are still being initialised.
SourceSlot& slot() {
  static SourceSlot s;
  return s;
}

uint32_t versionAt(std::vector<int> const& v, size_t i) { return i < v.size() ? static_cast<uint32_t>(v[i]) : 0u; }

}  // namespace

void SetHostDescriptionSource(HostDescriptionSource source) {
  std::lock_guard lock(slot().mutex);
  slot().source = std::move(source);
}

VT_NS::CHostInfo CollectHostInfo() {
  VT_NS::CHostInfo info{SupportedHostCodes::UnknownName, L"", SupportedHostCodes::UnknownCode, {}};
  HostDescriptionSource source;
  {
    // The source is copied under the lock and called after its release, so a source that itself
    // calls SetHostDescriptionSource does not deadlock on the non-recursive mutex.
    std::lock_guard lock(slot().mutex);
    source = slot().source;
  }
  std::optional<HostDescription> host;
  try {
    if (source) host = source();
  } catch (...) {  // never into the host
    host.reset();
  }
  if (!host) return info;

  std::string upper = host->name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const bool davinci = upper.size() >= 7 && upper.starts_with("DAVINCI");
  const bool vegas = !davinci && upper.size() >= 5 && upper.find("VEGAS") != std::string::npos;
  if (!davinci && !vegas) return info;

  // The fourth number is a flag: 1 for a DaVinci name ending in LITE. The name
  // "DaVinciResolveLite" with version 18, 6, 4 gives 18.6.4.1.
  const uint32_t lite = davinci && upper.ends_with("LITE") ? 1u : 0u;
  info.name = VT_NS::util::STR2WSTR(host->label);
  info.version = {versionAt(host->version, 0), versionAt(host->version, 1), versionAt(host->version, 2), lite};
  info.versionText = VT_NS::CHostInfoProvider::HostVersionToWStr(info.version);
  info.code = davinci ? SupportedHostCodes::DaVinciCode : SupportedHostCodes::VegasProCode;
  return info;
}

}  // namespace priv
VT_PLUGINROOT_NAMESPACE_END
#endif
