// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The standard folders a desktop system offers, mapped onto Linux:
//
//   user Caches               $XDG_CACHE_HOME, else $HOME/.cache
//   user Application Support  $XDG_DATA_HOME,  else $HOME/.local/share
//   local Applications        /opt
//   temporary folder          $TMPDIR, else /tmp
//   app-group container       <user Application Support>/Group Containers/<id>
//   local Library             /usr
//   local Application Support /usr/share
//   OpenFX plug-ins           /usr/OFX/Plugins (local Library/OFX/Plugins)
//
// Relative XDG and TMPDIR values are ignored (XDG rules). Nothing is
// created; the functions only name locations.
//
// Root: when a root is active, every location lies below it and the
// environment's XDG and HOME values are ignored: root/home/.cache,
// root/home/.local/share, root/opt, root/tmp, root/usr, root/usr/share,
// root/usr/OFX/Plugins. The root
// set with SetRoot wins over the environment variable VT_FOLDERS_ROOT.
//
// Account home: a program that may run with administrator rights (the
// installer) asks for it. While it is on and the process runs as root, the
// home is root's own from the password database and the environment's HOME,
// XDG and TMPDIR values are ignored: they may still name the user who started it,
// whose folders root must not write.

#include <filesystem>
#include <optional>
#include <string_view>

namespace vtplatform::folders {

// Process-wide root override (tests); an empty path clears it.
void SetRoot(std::filesystem::path const& root);
void ClearRoot();
// The active root: the override, else VT_FOLDERS_ROOT when set and not empty.
std::optional<std::filesystem::path> ActiveRoot();

void UseAccountHomeWhenRoot(bool on);

// The user's home: root/home with a root, else root's own home (see
// above), else $HOME; no value without one.
std::optional<std::filesystem::path> HomeFolder();

// No value when the user's home cannot be found (no XDG value, no HOME).
std::optional<std::filesystem::path> UserCachesFolder();
std::optional<std::filesystem::path> UserApplicationSupportFolder();

std::filesystem::path LocalApplicationsFolder();
std::filesystem::path TemporaryFolder();
std::filesystem::path OFXPluginsFolder();
std::filesystem::path LocalLibraryFolder();
std::filesystem::path LocalApplicationSupportFolder();

// The shared container of an app group; no value when the user's folders
// cannot be found or the identifier is not a single path element.
std::optional<std::filesystem::path> AppGroupContainer(std::string_view identifier);

}  // namespace vtplatform::folders
