// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "shell.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/folders.h"

namespace fs = std::filesystem;

namespace vtplatform::applescript::detail {
namespace {

// Each function rotates its arguments once (shift one off the front, push
// it back, transformed while it is still an option word), then calls the
// system's tool. A word that is "--" or does not begin with "-" ends the
// options. `open` writes its launch to descriptor 3 as NUL-separated
// fields: the application, the number of arguments, the arguments.
constexpr char kPrelude[] = R"sh(
cp() {
  _vt_n=$#; _vt_o=1
  while [ "$_vt_n" -gt 0 ]; do
    _vt_a=$1; shift; _vt_n=$((_vt_n - 1))
    if [ "$_vt_o" = 1 ]; then
      case $_vt_a in
        --) _vt_o=0 ;;
        --*) ;;
        -?*) while case $_vt_a in *X*) true ;; *) false ;; esac; do _vt_a=${_vt_a%%X*}${_vt_a#*X}; done
             [ "$_vt_a" = - ] && continue ;;
        *) _vt_o=0 ;;
      esac
    fi
    set -- "$@" "$_vt_a"
  done
  command cp "$@"
}
ln() {
  _vt_n=$#; _vt_o=1
  while [ "$_vt_n" -gt 0 ]; do
    _vt_a=$1; shift; _vt_n=$((_vt_n - 1))
    if [ "$_vt_o" = 1 ]; then
      case $_vt_a in
        --) _vt_o=0 ;;
        --*) ;;
        -?*) while case $_vt_a in *h*) true ;; *) false ;; esac; do _vt_a=${_vt_a%%h*}n${_vt_a#*h}; done ;;
        *) _vt_o=0 ;;
      esac
    fi
    set -- "$@" "$_vt_a"
  done
  command ln "$@"
}
tar() { command bsdtar "$@"; }
open() {
  if [ "$#" -lt 2 ] || [ "$1" != -a ]; then
    echo "open: only 'open -a <application> [--args <arguments>]' is understood" >&2; return 1
  fi
  _vt_app=$2; shift 2
  if [ "$#" -gt 0 ]; then
    if [ "$1" != --args ]; then echo "open: unexpected argument: $1" >&2; return 1; fi
    shift
  fi
  if [ ! -d "$_vt_app" ]; then
    printf 'Unable to find application named %s\n' "'$_vt_app'" >&2; return 1
  fi
  _vt_name=${_vt_app%/}; _vt_name=${_vt_name##*/}; _vt_name=${_vt_name%.app}
  _vt_exe=${_vt_app%/}/Contents/Linux-x86-64/$_vt_name
  if [ ! -x "$_vt_exe" ]; then
    printf 'The application %s cannot be opened: it has no program\n' "'$_vt_app'" >&2; return 1
  fi
  printf '%s\0%d\0' "$_vt_app" "$#" >&3
  if [ "$#" -gt 0 ]; then printf '%s\0' "$@" >&3; fi
  "$_vt_exe" "$@" </dev/null >/dev/null 2>&1 3>&- &
}
)sh";

// Turns the bytes that `open` wrote to descriptor 3 back into launches, in the order they were
// written. For "/A.app", "2", "-silent", "two words", each ended by a NUL, there are four fields:
// the first two give the application and a count of 2, the next two become its arguments, and the
// walk ends at field 4.
std::vector<Launch> parseLaunches(std::string const& bytes) {
  std::vector<std::string> fields;
  size_t start = 0;
  // A field counts only once its NUL is seen, so bytes after the last NUL are dropped.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') {
      fields.emplace_back(bytes, start, i - start);
      start = i + 1;
    }
  }
  std::vector<Launch> out;
  // A record needs at least an application and a count, hence the test on i + 1. The body moves i
  // past the whole record.
  for (size_t i = 0; i + 1 < fields.size();) {
    Launch launch;
    launch.application = fields[i];
    size_t count = std::strtoul(fields[i + 1].c_str(), nullptr, 10);
    i += 2;
    // The second bound keeps a count larger than the fields left from reading past the end.
    for (size_t k = 0; k < count && i < fields.size(); ++k) launch.arguments.push_back(fields[i++]);
    out.push_back(std::move(launch));
  }
  return out;
}

// Falls back to "/" so that the shell gets a HOME even when no home folder is known.
std::string homeFolder() { return vtplatform::folders::HomeFolder().value_or("/").string(); }

}  // namespace

ShellResult RunShell(std::string const& body, fs::path const& cwd, int log) {
  ShellResult result;
  // The log's descriptor moved above the numbers the child's standard and
  // record descriptors take, so that placing those never overwrites it.
  struct Moved {
    int fd = -1;
    ~Moved() {
      if (fd >= 0) close(fd);
    }
  } logCopy;
  if (log >= 0) {
    // Takes the lowest free descriptor from 10 up. Being close-on-exec, this copy does not reach
    // the shell; only the one placed at kLogDescriptor does.
    logCopy.fd = fcntl(log, F_DUPFD_CLOEXEC, 10);
    if (logCopy.fd < 0) {
      result.spawnError = std::strerror(errno);
      return result;
    }
  }
  // All three pipes are close-on-exec: the shell keeps just the duplicates made at 1, 2 and 3,
  // since dup2 leaves that flag off the new descriptor.
  int out[2], err[2], rec[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.spawnError = std::strerror(errno);
    return result;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    result.spawnError = std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (pipe2(rec, O_CLOEXEC) != 0) {
    result.spawnError = std::strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A command that reads its standard input meets end of file at once instead of waiting on the
  // caller's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_adddup2(&actions, rec[1], 3);
  if (logCopy.fd >= 0) posix_spawn_file_actions_adddup2(&actions, logCopy.fd, kLogDescriptor);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // The functions and the body form one script, so the body's plain `cp`, `ln`, `tar` and `open`
  // find the functions before the tools on the PATH.
  std::string script = std::string(kPrelude) + body;
  std::string home = "HOME=" + homeFolder();
  char const* argv[] = {"sh", "-c", script.c_str(), nullptr};
  // This is the whole environment of the shell; nothing of the caller's own is inherited.
  char const* envp[] = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C.UTF-8", home.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv),
                       const_cast<char* const*>(envp));
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the reads below would never meet end of file.
  close(out[1]);
  close(err[1]);
  close(rec[1]);
  // posix_spawn returns the error number itself, so the message comes from rc and not from errno.
  if (rc != 0) {
    result.spawnError = std::strerror(rc);
    close(out[0]);
    close(err[0]);
    close(rec[0]);
    return result;
  }

  std::string records;
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {rec[0], POLLIN, 0}};
  std::string* sinks[3] = {&result.out, &result.err, &records};
  int open = 3;
  char buffer[4096];
  // Drains all three pipes together. Reading one to its end first could block the shell on another
  // that has filled up. The loop runs until every writer has closed, background children included,
  // which is why `open` starts its program with output discarded and descriptor 3 closed.
  while (open > 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 3; ++i) {
      // A hang-up is also answered with a read: it fetches what is still buffered, then returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe keeps its slot and the indexes still
        // match sinks.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Finds something to close only when poll failed and left the loop early.
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Follows the shell's own convention for a death by signal: SIGKILL, number 9, gives 137.
    result.status = 128 + WTERMSIG(status);
  } else {
    result.status = 1;
  }
  result.launches = parseLaunches(records);
  return result;
}

}  // namespace vtplatform::applescript::detail
