// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/ofx/application_cycle.h"

#include <atomic>
#include <mutex>

#include "app/video_application.h"
#include "foundation/host_info.h"
#include "foundation/logger.h"
#include "platform/openfx/support_base.h"
#include "dialogs/dialog_presenter.h"

// Counts live effect instances and ties the one global application object to that count. A new
// instance raises the count, takes the cycle mutex, builds the object if the global pointer is
// empty, and runs the product start. An ending instance lowers the count under the same mutex, and
// the one that reaches 0 deletes the object and runs the shutdown. The mutex is not recursive, so
// neither callback may call a function here that locks it.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace ofxapp {

namespace {

using VT_NS::CApplicationGlobalsInternal;
using VT_NS::CVideoApplication;

std::mutex& cycleMutex() {
  static std::mutex m;
  return m;
}

std::atomic<int32_t> gLive{0};

CVideoApplication* videoApp() { return dynamic_cast<CVideoApplication*>(CApplicationGlobalsInternal::app.get()); }

}  // namespace

void installHostDescriptionSource() {
  priv::SetHostDescriptionSource([]() -> std::optional<priv::HostDescription> {
    OFX::ImageEffectHostDescription const* d = OFX::getImageEffectHostDescription();
    if (!d) return std::nullopt;
    return priv::HostDescription{d->hostName, d->hostLabel, {d->versionMajor, d->versionMinor, d->versionMicro}};
  });
}

void instanceStarted(std::function<void(StartInfo const&)> const& start) {
  // Counted before the lock: with one live instance a newcomer makes 2, so an instance ending
  // meanwhile goes from 2 to 1 and leaves the object in place.
  gLive.fetch_add(1);
  VT_NS::CHostInfo host = priv::CollectHostInfo();
  CVideoApplication::SetSilentMode(false);
  CVideoApplication::_host = 3;
  std::lock_guard lock(cycleMutex());
  VT_NS::helper::Logger::debug("beginapp", VT_NS::helper::Logger::NoTime);
  if (!CApplicationGlobalsInternal::app) {
    // Built in a local pointer and published last, so a throw in any step leaves the global empty
    // and the next instance tries again.
    auto app = std::make_unique<CVideoApplication>();
    app->SetHostInfo(host);
    VT_NS::InstallToolkitDialogs(*app);
    app->InitAllParams();
    app->LoadPreferences();
    CApplicationGlobalsInternal::app = std::move(app);
  }
  VT_NS::helper::Logger::debug("endapp", VT_NS::helper::Logger::NoTime);
  if (start) start(StartInfo{host.code, CVideoApplication::GetBuildNumberA(), CVideoApplication::EnableCache()});
}

std::optional<std::vector<std::filesystem::path>> collectLogs(std::string const& appCode) {
  VT_NS::helper::Logger::clean_log_folder(false);
  if (!CVideoApplication::EnableDC()) return std::nullopt;
  std::vector<std::filesystem::path> files = VT_NS::helper::Logger::collect_files();
  std::lock_guard lock(cycleMutex());
  if (!CApplicationGlobalsInternal::app) return std::nullopt;
  CApplicationGlobalsInternal::app->InitDC2(files, appCode);
  return files;
}

void instanceEnded(std::function<void()> const& lastGone) {
  std::lock_guard lock(cycleMutex());
  if (gLive.fetch_sub(1) != 1) return;
  // Moved out first, so the global pointer is already empty while the destructor runs.
  std::unique_ptr<VT_NS::CApplication> old = std::move(CApplicationGlobalsInternal::app);
  old.reset();
  if (lastGone) lastGone();
}

bool enableCache() { return CVideoApplication::EnableCache(); }
bool enableDC() { return CVideoApplication::EnableDC(); }
bool isSilentMode() { return CVideoApplication::IsSilentMode(); }
bool turnOffPreview() { return CVideoApplication::TurnOffPreview(); }
int liveInstances() { return gLive.load(); }

void showAbout() {
  if (CVideoApplication* app = videoApp()) app->ShowAbout(VT_NS::DialogInfo{});
}

}  // namespace ofxapp
VT_PLUGINROOT_NAMESPACE_END
