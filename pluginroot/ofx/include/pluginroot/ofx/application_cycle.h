// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The application object as the OpenFX effect instances see it. The first
// live instance creates it (host record, preference table, preferences);
// the instance that brings the count of live instances to 0 deletes it.
// Creation, the product start that follows it and the deletion with the
// product shutdown run under one process-wide lock, so instances made and
// destroyed on several host threads at once never make two objects, and a
// shutdown never overlaps a start.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/namespace.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace ofxapp {

// Installs the OpenFX host description as the source of host detection.
void installHostDescriptionSource();

// The host record's code and the build text the product's start receives.
struct StartInfo {
  std::string hostCode;
  std::string build;
  bool enableCache = false;
};

// One instance begins: it is counted first, then silent mode off, host kind
// 3, the host record collected; with no application object one is made.
// `start` then runs with the start texts, still under the lock. The instance
// stays counted when anything here throws: the caller ends it.
void instanceStarted(std::function<void(StartInfo const&)> const& start);
// Log housekeeping of every new instance: prunes the log folder and, while
// the user's consent holds, hands up to three older logs to the uploader;
// answers the logs handed over, nothing without consent.
std::optional<std::vector<std::filesystem::path>> collectLogs(std::string const& appCode);
// One instance ends; when it was the last one, the application object is
// deleted and `lastGone` runs, both under the lock.
void instanceEnded(std::function<void()> const& lastGone);

// The switches of the application object (false without one).
bool enableCache();
bool enableDC();
bool isSilentMode();
bool turnOffPreview();
// The About box (and the consent question after it); nothing without an
// application object.
void showAbout();
// Live instances.
int liveInstances();

}  // namespace ofxapp
VT_PLUGINROOT_NAMESPACE_END
