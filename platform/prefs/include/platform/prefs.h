// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Preference values by domain, key and scope, kept in one small file per
// domain and scope so that other processes see them.
//
// Scopes and their files (<domain>.prefs; the current-host files are
// <domain>.<host id>.prefs in a ByHost folder):
//
//   current user, any host      <user Application Support>/Preferences/
//   current user, current host  <user Application Support>/Preferences/ByHost/
//   any user, any host          /var/lib/vtplatform/Preferences/
//   any user, current host      /var/lib/vtplatform/Preferences/ByHost/
//
// The folders come from vtplatform::folders, so an active root moves all of
// them (the system folder to <root>/var/lib/vtplatform). The host id is the
// machine id (<root>/etc/machine-id), else the host name.
//
// Writes are kept in the process until Synchronize, which merges them into
// the file under an exclusive lock on its folder and replaces the file
// atomically (new file, then rename): a reader sees the old or the new
// contents, never a mix, and concurrent writers of other keys lose nothing.
// A temporary left by a write killed midway is removed by the next one.
// Reads see this process's pending writes, else the file as it is now.
//
// A domain is one file-name element of letters, digits, '.', '-' and '_'
// (not starting with '.'); any other domain reads as absent and never
// synchronizes. Keys and values are any text. Nothing here throws; all
// functions may be called from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vtplatform::prefs {

enum class User { Current, Any };
enum class Host { Current, Any };

// The value, or nothing when the key has none.
std::optional<std::string> CopyValue(std::string_view key, std::string_view domain, User user,
                                     Host host);
// Sets (or, with no value, removes) the key until the next Synchronize.
void SetValue(std::string_view key, std::string_view domain, std::optional<std::string> value,
              User user, Host host);
// Writes this process's pending changes of the scope's file. True when they
// are stored (or there were none); on failure they are dropped, false.
bool Synchronize(std::string_view domain, User user, Host host);

// The application scope: current user, any host.
std::optional<std::string> CopyAppValue(std::string_view key, std::string_view domain);
void SetAppValue(std::string_view key, std::string_view domain, std::optional<std::string> value);
bool AppSynchronize(std::string_view domain);

// The scope's file; no value for an invalid domain or when the user's
// folders cannot be found.
std::optional<std::filesystem::path> DomainFile(std::string_view domain, User user, Host host);

}  // namespace vtplatform::prefs
