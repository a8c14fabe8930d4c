// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/apprunner.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/appkit.h"
#include "platform/runloop.h"

namespace vtplatform::apprunner {
namespace {

namespace rl = runloop;

// A queued block; owned by the queue until it runs or is dropped.
struct Entry {
  Block block;
  // The id of the timer that runs the block; 0 until DispatchAfter() has stored it, and
  // dropPending() removes no timer for 0.
  rl::TimerId timer = 0;
};

// The set owns the entries: whoever takes one out of it under the mutex must delete it. It is
// sorted by address and says nothing of the running order, which comes from the timers.
struct Queue {
  std::mutex mutex;
  std::set<Entry*> pending;
};

Queue& queue() {
  static Queue q;
  return q;
}

// Timer callback on the main loop. Erasing the entry decides whether this call owns it; the lock
// is released before the block runs, since a block may queue another one and the mutex is not
// recursive.
void runEntry(rl::TimerId, void* data) {
  auto* entry = static_cast<Entry*>(data);
  {
    std::lock_guard lock(queue().mutex);
    if (queue().pending.erase(entry) == 0) return;  // dropped meanwhile
  }
  std::unique_ptr<Entry> owned(entry);
  if (owned->block) owned->block();
}

// Drops every block still queued (the run that queued them is over).
void dropPending() {
  std::set<Entry*> dropped;
  {
    std::lock_guard lock(queue().mutex);
    // Takes the whole set in one step, so the timers are removed and the blocks destroyed without
    // the lock held.
    dropped.swap(queue().pending);
  }
  for (Entry* entry : dropped) {
    if (entry->timer) rl::remove_timer(entry->timer);
    delete entry;
  }
}

std::mutex gHandlerMutex;
OpenDocumentsHandler gOpenDocuments;

void deliverDocuments(std::vector<std::string> const& documents) {
  OpenDocumentsHandler handler;
  {
    std::lock_guard lock(gHandlerMutex);
    // The copy lets the handler replace or remove itself through SetOpenDocumentsHandler() while
    // it runs, without a deadlock.
    handler = gOpenDocuments;
  }
  if (handler) handler(documents);
}

std::atomic<bool> gRunning{false};
std::atomic<bool> gTerminate{false};

std::mutex gQueriesMutex;
std::shared_ptr<system::Queries const> gQueries;

std::shared_ptr<system::Queries const> queries() {
  std::lock_guard lock(gQueriesMutex);
  // Built on first use, and again after SetSystemQueries(nullptr). The caller's shared pointer
  // keeps the object alive if it is replaced meanwhile.
  if (!gQueries) gQueries = std::make_shared<system::LinuxQueries>();
  return gQueries;
}

// Leading decimal digits of `text` from `pos`; advances past them.
std::optional<std::int64_t> number(std::string_view text, std::size_t& pos) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  // from_chars accepts a minus sign, hence the test for negative values; no digits or an overflow
  // come back as an error.
  if (ec != std::errc() || value < 0) return std::nullopt;
  pos = std::size_t(end - text.data());
  return value;
}

}  // namespace

void SetOpenDocumentsHandler(OpenDocumentsHandler handler) {
  std::lock_guard lock(gHandlerMutex);
  gOpenDocuments = std::move(handler);
}

void PostOpenDocuments(std::vector<std::string> documents) {
  DispatchAsync([documents = std::move(documents)] { deliverDocuments(documents); });
}

void DispatchAsync(Block block) { DispatchAfter(Duration::zero(), std::move(block)); }

void DispatchAfter(Duration delay, Block block) {
  auto* entry = new Entry{std::move(block)};
  std::lock_guard lock(queue().mutex);
  queue().pending.insert(entry);
  // The block can run only on the main thread; when that is this thread it
  // cannot run before the lock is released, and elsewhere runEntry waits
  // for the lock, so the timer id is always stored first.
  entry->timer = rl::RunLoop::main()->add_timer(delay, Duration::zero(), &runEntry, entry);
}

int ApplicationMain(int argc, char** argv, AppDelegate& delegate) {
  auto loop = rl::RunLoop::current();
  // Must precede the delegate's calls, because DispatchAfter() puts its timers on RunLoop::main().
  rl::RunLoop::set_main(loop);
  // Cleared before gRunning is set, so a Terminate() made during launch is kept and ends the run.
  gTerminate = false;
  gRunning = true;

  delegate.applicationWillFinishLaunching();
  std::vector<std::string> documents;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && argv[i][0] != '\0' && argv[i][0] != '-') documents.emplace_back(argv[i]);
  // Called directly, not queued, to fall between the two launch calls; a handler must be set by
  // the end of applicationWillFinishLaunching().
  if (!documents.empty()) deliverDocuments(documents);
  delegate.applicationDidFinishLaunching();

  const bool headless = appkit::Application::shared().headless() != nullptr;
  loop->run_until([&] { return gTerminate.load() || (headless && loop->timer_count() == 0); });

  // From here Terminate() does nothing, and blocks queued by applicationWillTerminate() are
  // dropped just after it.
  gRunning = false;
  delegate.applicationWillTerminate();
  dropPending();
  return 0;
}

void Terminate(void const*) {
  if (!gRunning) return;
  gTerminate = true;
  // The flag is set first, so that the woken loop finds it when it tests its condition.
  rl::RunLoop::main()->wake();
}

bool IsRunning() { return gRunning; }

double MainScreenBackingScale() {
  auto screens = appkit::Application::shared().screens();
  return screens.empty() ? 1.0 : screens.front().backingScale;
}

void SetSystemQueries(std::shared_ptr<system::Queries const> q) {
  std::lock_guard lock(gQueriesMutex);
  gQueries = std::move(q);
}

OperatingSystemVersion GetOperatingSystemVersion() {
  auto release = queries()->osRelease();
  if (!release) return {};
  std::string_view text = release->version;
  std::int64_t parts[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    auto value = number(text, pos);
    if (!value) {
      if (i == 0) return {};
      break;
    }
    parts[i] = *value;
    if (pos >= text.size() || text[pos] != '.') break;
    ++pos;
  }
  return {parts[0], parts[1], parts[2]};
}

std::int64_t GetProcessorCount() { return queries()->logicalCpuCount().value_or(0); }

std::uint64_t GetPhysicalMemoryBytes() { return queries()->memoryBytes().value_or(0); }

}  // namespace vtplatform::apprunner
