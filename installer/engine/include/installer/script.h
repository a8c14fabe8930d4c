// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The installer's script fragments and their runner. Every change the
// installer makes to installed files goes through one script built from
// these fragments and run once (platform/applescript.h).
//
// Every text that reaches a shell is one single-quoted shell word ('\''
// for a quote), and the whole shell command is then escaped for the string
// literal around it (\\ and \"). Option texts are split at blanks into
// words, each quoted. Operands follow "--", so a leading "-" never reads
// as an option. Each fragment ends with one line feed; a builder whose
// arguments are missing gives an empty fragment.
//
// Only steps that change system folders carry "with administrator
// privileges": progress lines into the log, the trash move, the user-folder
// removals of the uninstall and the launch of installed applications run
// with the user's own rights.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace installer {

inline constexpr char kPrivileges[] = "with administrator privileges";

// The text for a shell command inside a string literal, quoted as one word.
std::string shell_word(std::string const& text);

std::string script_mkdir(std::filesystem::path const& folder);
// The clause is left out only when `flag` is false and the target lies in
// the user's Application Support folder.
std::string script_rm(std::filesystem::path const& target, bool flag);
std::string script_trash(std::filesystem::path const& target);
std::string script_cp(std::filesystem::path const& source, std::filesystem::path const& destination,
                      std::string const& options);
// Copies `source` into `destination` under a hidden sibling name first and
// renames it into place, the former item set aside until then: a failing
// copy (a full disk) leaves the former item whole and no partial copy.
std::string script_place(std::filesystem::path const& source, std::filesystem::path const& destination,
                         std::string const& options);
std::string script_ln(std::filesystem::path const& first, std::filesystem::path const& second);
// Writes `text` and a line end (printf, so the text is never read as an
// option or an escape); `append` adds to the file.
std::string script_echo(std::string const& text, std::filesystem::path const& file, bool append);
// Gives `target` to `owner` (the program's own user name or uid).
std::string script_chown(std::filesystem::path const& target, std::string const& options, std::string const& owner);
std::string script_tar(std::filesystem::path const& archive, std::filesystem::path const& folder);
// Starts an application as the user; `arguments` are words split at blanks.
std::string script_open(std::filesystem::path const& application, std::string const& arguments);
std::string script_set_logfile(std::filesystem::path const& logFile);
// Appends a line to the file named by the script's logFile, as the user.
std::string script_log_echo(std::string const& text);
std::string script_construct_install(std::string const& body);
// Empty when no path is left to move or remove: nothing done is no success.
std::string script_construct_uninstal(std::set<std::filesystem::path> const& paths);

// Nothing on success ("Ok", or a result without text); otherwise the error
// text: "Error: Empty AppleScript source.", "User manually cancelled the
// operation.", "Internal Error", or what the script returned. Runs on the
// main loop's thread; a caller on another thread waits for it. `log`, when
// 0 or more, is the run's log, which the steps find at kLogPath.
std::optional<std::string> run_script(std::string const& source, int log = -1);

// Where the shell steps append to the run's log: its descriptor, so that no
// step opens the log by its name.
inline constexpr char kLogPath[] = "/dev/fd/4";
// Whether the Finder answers; the error text when not.
std::optional<std::string> check_finder_access();
bool resetfinder_access();

}  // namespace installer
