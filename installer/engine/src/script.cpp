// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/script.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include "installer/folders.h"
#include "platform/applescript.h"
#include "platform/runloop.h"

namespace fs = std::filesystem;
namespace as = vtplatform::applescript;

namespace installer {
namespace {

// A text for a string literal of the script: \ and " escaped.
std::string literal_body(std::string const& text) {
  // One pass over the characters, so an added backslash is not escaped again: a"b becomes a\"b.
  // This comes after shell_word, because the script's reader takes this layer off before the shell
  // sees the quotes.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// "-X -Rf" becomes '-X' '-Rf' with a blank at the end, so callers can put "--" straight after it.
// Empty options give an empty text and leave no stray blank. A word cannot contain a blank itself.
std::string words(std::string const& options) {
  std::string out;
  std::istringstream in(options);
  std::string word;
  while (in >> word) out += shell_word(word) + " ";
  return out;
}

// do shell script "<command>"[ with administrator privileges]
std::string shell_step(std::string const& command, bool privileged) {
  return fmt::format("do shell script \"{}\"{}\n", literal_body(command),
                     privileged ? std::string(" ") + kPrivileges : std::string());
}

}  // namespace

std::string shell_word(std::string const& text) { return as::QuotedForm(text); }

std::string script_mkdir(fs::path const& folder) {
  if (folder.empty()) return {};
  // -p makes missing parents and accepts a folder that is already there, so the step can be
  // repeated for items that share a folder.
  return shell_step("mkdir -p -- " + shell_word(folder.string()), true);
}

std::string script_rm(fs::path const& target, bool flag) {
  if (target.empty()) return {};
  // Passing true forces the privileges. With false the target's place decides, as
  // script_construct_uninstal needs it for links in the user's folder.
  bool privileged = flag || !util::folder::IsUserFolder(target).has_value();
  return fmt::format("do shell script \"{}\" {} \n", literal_body("rm -r -f -- " + shell_word(target.string())),
                     privileged ? kPrivileges : "");
}

std::string script_trash(fs::path const& target) {
  if (target.empty()) return {};
  auto trash = as::TrashFolder();
  if (!trash) return {};
  // Here the shell quoting is done by "quoted form of" while the script runs, so the paths get
  // only the literal's escaping. Adding shell_word would quote them twice.
  return fmt::format("set cmd to \"mv -- \" & quoted form of \"{}\" & \" \" & quoted form of \"{}\"\n"
                     " do shell script cmd\n",
                     literal_body(target.string()), literal_body((*trash / "files/").string()));
}

std::string script_cp(fs::path const& source, fs::path const& destination, std::string const& options) {
  if (source.empty() || destination.empty()) return {};
  return shell_step("cp " + words(options) + "-- " + shell_word(source.string()) + " " +
                        shell_word(destination.string()),
                    true);
}

std::string script_place(fs::path const& source, fs::path const& destination, std::string const& options) {
  // A source ending in "/" has an empty filename. The final path would then be the destination
  // folder itself, so nothing is built.
  if (source.empty() || destination.empty() || source.filename().empty()) return {};
  const std::string item = source.filename().string();
  const std::string fresh = shell_word((destination / ("." + item + ".vt-new")).string());
  const std::string former = shell_word((destination / ("." + item + ".vt-old")).string());
  const std::string final = shell_word((destination / item).string());
  // For Foo.vst the copy goes to .Foo.vst.vt-new, the former item moves to .Foo.vst.vt-old, and
  // then the copy takes the name. All three share one folder, so the moves are renames and not
  // copies. Remains of a broken run are removed first. set -e ends the step when cp fails, and the
  // trap then deletes the partial copy. If the last rename fails, the former item is moved back.
  // -L stands beside -e because -e is false for a link without a target.
  return shell_step("set -e; n=" + fresh + "; o=" + former + "; f=" + final +
                        "; rm -r -f -- \"$n\" \"$o\"; trap 'rm -r -f -- \"$n\"' EXIT; cp " + words(options) + "-- " +
                        shell_word(source.string()) +
                        " \"$n\"; if [ -e \"$f\" ] || [ -L \"$f\" ]; then mv -T -- \"$f\" \"$o\"; fi; "
                        "if ! mv -T -- \"$n\" \"$f\"; then if [ -e \"$o\" ] || [ -L \"$o\" ]; then mv -T -- \"$o\" "
                        "\"$f\"; fi; exit 1; fi; rm -r -f -- \"$o\"",
                    true);
}

std::string script_ln(fs::path const& first, fs::path const& second) {
  if (first.empty() || second.empty()) return {};
  // -h treats a link already standing at `second` as the item to replace. Without it, a link to a
  // folder would be followed and the new link made inside that folder.
  return shell_step("ln -f -h -s -- " + shell_word(first.string()) + " " + shell_word(second.string()), true);
}

std::string script_echo(std::string const& text, fs::path const& file, bool append) {
  if (text.empty() || file.empty()) return {};
  // The redirection is part of the privileged command, so the file is opened with those rights
  // too. The \n for printf is doubled by literal_body and is a single \n again when the shell
  // reads it.
  return shell_step("printf '%s\\n' " + shell_word(text) + (append ? " >> " : " > ") + shell_word(file.string()),
                    true);
}

std::string script_chown(fs::path const& target, std::string const& options, std::string const& owner) {
  if (target.empty() || owner.empty()) return {};
  return shell_step("chown " + words(options) + "-- " + shell_word(owner) + " " + shell_word(target.string()), true);
}

std::string script_tar(fs::path const& archive, fs::path const& folder) {
  if (archive.empty() || folder.empty()) return {};
  return shell_step("tar -xf " + shell_word(archive.string()) + " -C " + shell_word(folder.string()), true);
}

std::string script_open(fs::path const& application, std::string const& arguments) {
  if (application.empty()) return {};
  std::string args = words(arguments);
  // words() ends with a blank, which is not wanted at the end of the command.
  if (!args.empty()) args.pop_back();
  // Not privileged, so the application does not start as root. open hands what follows --args to
  // the application.
  return shell_step("open -a " + shell_word(application.string()) + (args.empty() ? "" : " " + args), false);
}

std::string script_set_logfile(fs::path const& logFile) {
  if (logFile.empty()) return {};
  return fmt::format("set logFile to \"{}\"\n", literal_body(logFile.string()));
}

std::string script_log_echo(std::string const& text) {
  if (text.empty()) return {};
  // The literal ends after ">> " and the file name is joined when the script runs.
  // script_set_logfile must therefore come earlier in the same script; otherwise logFile is
  // undefined and the step fails.
  return fmt::format("do shell script \"{} >> \" & quoted form of logFile\n",
                     literal_body("printf '%s\\n' " + shell_word(text)));
}

std::string script_construct_install(std::string const& body) {
  if (body.empty()) return {};
  // The first failing step jumps to the handler, which returns its message as an ordinary result.
  // run_here tells success from failure by comparing that text with "Ok".
  return fmt::format("try\n {}\non error errMsg\nreturn errMsg\nend try\nreturn \"Ok\"\n", body);
}

std::string script_construct_uninstal(std::set<fs::path> const& paths) {
  if (paths.empty()) return {};
  std::string declarations, names, removals;
  int n = 0;
  try {
    for (auto const& p : paths) {
      auto followed = fs::status(p);
      // status() follows links, so paths that are gone and links without a target are both
      // skipped.
      if (followed.type() == fs::file_type::none || followed.type() == fs::file_type::not_found) continue;
      // Links are never given to the Finder. Those in the user's folder are deleted as links, and
      // their targets stay.
      if (fs::is_symlink(fs::symlink_status(p))) {
        if (util::folder::IsUserFolder(p)) removals += script_rm(p, false);
        continue;
      }
      // Two bundles and one link in the user's folder give file_0, file_1 and one rm step. The
      // counter moves only for items that the Finder gets.
      std::string name = "file_" + std::to_string(n++);
      if (!declarations.empty()) declarations += "\n";
      declarations += fmt::format("set {} to POSIX file \"{}\"", name, literal_body(p.string()));
      if (!names.empty()) names += ", ";
      names += name;
    }
  } catch (...) {
    // A status that cannot be read throws. The whole script is given up rather than built without
    // that item, and the caller sees an empty text as failure.
    return {};
  }
  if (names.empty() && removals.empty()) return {};
  // The link removals stand inside the try and before the Finder's move, so a failing removal is
  // reported and nothing is moved. All items go to the trash in a single move.
  return fmt::format(
      "{}\nset all_paths to {{ {} }}\ntry\n{}\ntell application \"Finder\"\nmove all_paths to trash\n"
      "return \"Ok\"\nend tell\non error errMsg\nreturn errMsg\nend try\n",
      declarations, names, removals);
}

namespace {

std::optional<std::string> run_here(std::string const& source, int log) {
  auto outcome = as::Run(source, nullptr, log);
  switch (outcome.kind) {
    case as::Outcome::Kind::Failed:
      if (outcome.error.number == as::kUserCancelled) return std::string(as::kUserCancelledMessage);
      return std::string("Internal Error");
    case as::Outcome::Kind::Nothing: return std::string("Internal Error");
    // A result without text counts as success, while Nothing above counts as an error.
    case as::Outcome::Kind::Value: return std::nullopt;
    case as::Outcome::Kind::Text:
      if (outcome.text == "Ok") return std::nullopt;
      return outcome.text;
  }
  return std::string("Internal Error");
}

// Lives on the stack of the waiting caller, which returns only once `finished` is set, so the
// pointer to the source stays valid. `result` and `finished` are guarded by `mutex`.
struct MainJob {
  std::string const* source;
  int log = -1;
  std::optional<std::string> result;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

void run_job(vtplatform::runloop::TimerId, void* data) {
  auto* job = static_cast<MainJob*>(data);
  auto result = run_here(*job->source, job->log);
  // The script has already run without the lock. Notifying while it is held keeps the waiting
  // thread from returning and destroying the condition variable during the call.
  std::lock_guard lock(job->mutex);
  job->result = std::move(result);
  job->finished = true;
  job->done.notify_all();
}

}  // namespace

std::optional<std::string> run_script(std::string const& source, int log) {
  if (source.empty()) return std::string("Error: Empty AppleScript source.");
  auto main = vtplatform::runloop::RunLoop::main();
  // The main thread runs the script directly: waiting for its own loop's timer would block for
  // good.
  if (main->is_current()) return run_here(source, log);
  MainJob job;
  job.source = &source;
  job.log = log;
  main->add_timer(vtplatform::runloop::Duration::zero(), vtplatform::runloop::Duration::zero(), &run_job, &job);
  // Wakes a sleeping loop so that it sees the new timer. The wait below has no time limit, so the
  // main loop must be running.
  main->wake();
  std::unique_lock lock(job.mutex);
  // The condition also covers a job that finished before the wait began.
  job.done.wait(lock, [&] { return job.finished; });
  return job.result;
}

std::optional<std::string> check_finder_access() {
  // Asks the Finder for a folder path and changes nothing. The handler returns a refusal as text,
  // so run_script gives it back as the error.
  static const std::string probe =
      "try\ntell application \"Finder\"\nset pathAppSupp to path to application support\nreturn \"Ok\"\nend tell\n"
      "on error errMsg\nreturn errMsg\nend try";
  return run_script(probe);
}

bool resetfinder_access() {
  return !run_script("do shell script \"tccutil reset AppleEvents com.vantrel.VtPluginInstallerQM\"").has_value();
}

}  // namespace installer
