// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What an application of the suite runs on: launch and termination around a
// delegate, the main dispatch queue, the documents it is asked to open, and
// the figures of its screen and system.
//
// ApplicationMain runs on the thread that calls it, which becomes the main
// thread: its run loop is the main run loop, the window layer's modal runs
// pump it, and every block of the main queue runs on it. The window layer's
// backend is the one installed when ApplicationMain is called (the headless
// one unless replaced); with the headless backend nothing but the queue can
// ever wake the application, so the run ends once the main loop has no
// timer left.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace vtplatform::apprunner {

using Duration = std::chrono::nanoseconds;
using Block = std::function<void()>;

class AppDelegate {
 public:
  virtual ~AppDelegate() = default;
  virtual void applicationWillFinishLaunching() {}
  virtual void applicationDidFinishLaunching() {}
  virtual void applicationWillTerminate() {}
};

// The documents of one open-documents event: each a path or a file URL
// ("file://..."), as the sender gave them.
using OpenDocumentsHandler = std::function<void(std::vector<std::string> const& documents)>;

// Registers the handler of open-documents events; an empty one removes it.
// Events that arrive while there is none are dropped.
void SetOpenDocumentsHandler(OpenDocumentsHandler handler);
// Queues an open-documents event on the main queue.
void PostOpenDocuments(std::vector<std::string> documents);

// Launch: the delegate's will-finish-launching; then, when the command line
// names documents (arguments after the program's name that do not begin
// with '-'), one open-documents event with them; then did-finish-launching.
// The main queue then runs until Terminate() is called (or, headless, until
// nothing is left to run); the delegate's will-terminate follows. Returns
// the process's exit status, 0. `argv` is not changed.
int ApplicationMain(int argc, char** argv, AppDelegate& delegate);

// Ends the application's run once the running block returns; the sender is
// not used. Outside a run it does nothing.
void Terminate(void const* sender = nullptr);
bool IsRunning();

// The main dispatch queue: blocks run in order of their due time (blocks
// due together in the order they were queued), on the main thread, while it
// pumps its run loop. Callable from any thread.
void DispatchAsync(Block block);
void DispatchAfter(Duration delay, Block block);

// The backing scale factor of the main screen (1 when there is none).
double MainScreenBackingScale();

struct OperatingSystemVersion {
  std::int64_t major = 0, minor = 0, patch = 0;
};

// The system figures below, from `queries` (this machine's when null).
void SetSystemQueries(std::shared_ptr<system::Queries const> queries);

// The running system's version from its release number ("12" is 12.0.0,
// "13.5.1" is 13.5.1); all 0 when the system does not tell.
OperatingSystemVersion GetOperatingSystemVersion();
// Hardware threads; 0 when unknown.
std::int64_t GetProcessorCount();
// Installed memory in bytes; 0 when unknown.
std::uint64_t GetPhysicalMemoryBytes();

}  // namespace vtplatform::apprunner
