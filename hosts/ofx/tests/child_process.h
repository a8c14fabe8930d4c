// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Runs a case in a child process under resource limits, so that a fault
// (a huge allocation, a bus error, a hang) fails the case instead of the
// test program.
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ofxtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct ChildLimits {
  // Address space, bytes (0: none). Sanitizers reserve terabytes of address
  // space, so under them the allocator's own limit stands in for it.
  rlim_t memory = rlim_t{2} << 30;
  rlim_t fileSize = 0;  // bytes a file may grow to (0: none); writes past it fail with EFBIG
  int seconds = 60;     // killed after this
  // A program run by root may write files their permissions forbid; false
  // takes that power from it, as an ordinary user lacks it.
  bool overridePermissions = true;
};

struct ChildResult {
  int exitCode = -1;  // -1 unless the child exited
  int signal = 0;     // the signal that ended it, if one did
  bool timedOut = false;
  std::string out, err;

  std::string describe() const {
    std::ostringstream s;
    if (timedOut) s << "timed out; ";
    if (signal) s << "killed by signal " << signal << " (" << strsignal(signal) << "); ";
    s << "exit " << exitCode << "\nstdout: " << out << "\nstderr: " << err;
    return s.str();
  }
};

inline std::string slurp(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `body` runs in the child with stdout and stderr captured; its result is
// the exit code.
inline ChildResult runInChild(ChildLimits const& limits, std::function<int()> const& body) {
  char outName[] = "/tmp/vt-child-out-XXXXXX";
  char errName[] = "/tmp/vt-child-err-XXXXXX";
  int outFd = mkstemp(outName), errFd = mkstemp(errName);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (limits.memory && !kSanitized) {
      rlimit r{limits.memory, limits.memory};
      setrlimit(RLIMIT_AS, &r);
    }
    if (limits.fileSize) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit r{limits.fileSize, limits.fileSize};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    int code = 125;  // whatever escapes the body must not run on in the test program
    try {
      code = body();
    } catch (std::exception const& e) {
      std::fprintf(stderr, "uncaught exception: %s\n", e.what());
    } catch (...) {
      std::fputs("uncaught exception\n", stderr);
    }
    std::fflush(nullptr);
    _exit(code);
  }
  ChildResult r;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  close(outFd);
  close(errFd);
  r.out = slurp(outName);
  r.err = slurp(errName);
  unlink(outName);
  unlink(errName);
  return r;
}

// Runs a program; under the sanitizers its allocator refuses (returns null
// for) any single allocation above the memory limit.
inline ChildResult runProgram(ChildLimits const& limits, std::vector<std::string> const& argv) {
  return runInChild(limits, [&] {
    if (kSanitized && limits.memory) {
      std::string opts = "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(limits.memory >> 20);
      for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* old = std::getenv(name);
        setenv(name, (old && *old ? std::string(old) + ":" + opts : opts).c_str(), 1);
      }
    }
    // The program meets a file-size limit as a program does by default: the
    // signal ends it unless it ignores the signal itself.
    signal(SIGXFSZ, SIG_DFL);
    if (!limits.overridePermissions && prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 && geteuid() == 0) {
      std::perror("prctl");
      return 126;
    }
    std::vector<char*> args;
    for (auto const& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror("execv");
    return 127;
  });
}

}  // namespace ofxtest
