// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/dc_manager.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <system_error>

#include "foundation/base64.h"
#include "foundation/file.h"
#include "foundation/text_cipher.h"
#include "platform/prefs.h"
#include "platform/uuid.h"

namespace fs = std::filesystem;

// Uploads log files to a report server from a background thread once consent is given, and deletes
// those the server answered. Manager::Init retires the former Helper and makes a new one, which
// makes sure a UUID is stored and then starts its thread. That thread waits out the start delay,
// then claims, reads, packs and sends one file after another. A stop flag and a condition variable
// carry the wish to stop into the thread, while the Manager's mutex guards the current and retired
// helpers.
VT_NAMESPACE_BEGIN
namespace io::secure::base64 {

std::string vec_base64_encode(std::vector<unsigned char> const& bytes) {
  return base64_encode(bytes.data(), bytes.size());
}

}  // namespace io::secure::base64

namespace dc::manager {
namespace {

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. Reading
// bytes as unsigned keeps values from 0x80 up from being sign-extended into the high bits. Empty
// text gives the starting constant.
std::uint64_t Fnv1a64(std::string const& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// A JSON string literal. Text of the expected kinds (hex, base64, UUID,
// codes) comes out unchanged between the quotes.
void AppendJsonString(std::string& out, std::string const& text) {
  out += '"';
  for (char c : text) {
    // With a signed char, UTF-8 bytes from 0x80 up would be negative and fall under the 0x20 test
    // below.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (u < 0x20) {
          out += fmt::format("\\u{:04X}", unsigned{u});
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// An exclusive claim on a log file for one upload. Taken without waiting (a
// pipe in the log's place is not waited for, and is no log), and only while
// the path still names the locked file, so a file that another uploader has
// just sent and deleted is not sent again.
class FileClaim {
 public:
  explicit FileClaim(fs::path const& path) : _fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (_fd < 0) return;
    struct stat locked {}, named {};
    // The path is looked up only once the lock is held. An uploader deletes a log while still
    // holding its lock, so a missing name or another device and inode shows that the locked file
    // has left this path.
    if (::fstat(_fd, &locked) != 0 || !S_ISREG(locked.st_mode) || ::flock(_fd, LOCK_EX | LOCK_NB) != 0 ||
        ::stat(path.c_str(), &named) != 0 || locked.st_dev != named.st_dev ||
        locked.st_ino != named.st_ino) {
      ::close(_fd);
      // Makes the claim test false and keeps the destructor from closing the descriptor twice.
      _fd = -1;
    }
  }
  ~FileClaim() {
    if (_fd >= 0) ::close(_fd);  // releases the lock
  }
  FileClaim(FileClaim const&) = delete;
  FileClaim& operator=(FileClaim const&) = delete;
  explicit operator bool() const { return _fd >= 0; }

 private:
  int _fd;
};

bool IsUuid(std::string const& text) { return vtplatform::prefs::IsUuidText(text); }

}  // namespace

// ------------------------------------------------------------------ priv

namespace priv {

// Tries the any-user, current-host value first and the application value second. An empty or
// rejected value counts as missing, so a damaged first copy does not hide a good second one.
// Without an accept function any non-empty text will do; "" means neither place had one.
std::string _read_special(std::string const& domain, std::string const& key,
                          std::function<bool(std::string const&)> const& accept) {
  namespace prefs = vtplatform::prefs;
  auto usable = [&accept](std::optional<std::string> const& value) {
    return value && !value->empty() && (!accept || accept(*value));
  };
  if (auto value = prefs::CopyValue(key, domain, prefs::User::Any, prefs::Host::Current);
      usable(value)) {
    return *value;
  }
  if (auto value = prefs::CopyAppValue(key, domain); usable(value)) return *value;
  return {};
}

// Writes to both places that _read_special looks in. Both synchronisations run before the results
// are combined, so success of the first does not skip the second, and one success is enough.
bool _write_special(std::string const& domain, std::string const& key, std::string const& value) {
  namespace prefs = vtplatform::prefs;
  prefs::SetValue(key, domain, value, prefs::User::Any, prefs::Host::Current);
  prefs::SetAppValue(key, domain, value);
  const bool app = prefs::AppSynchronize(domain);
  const bool anyUser = prefs::Synchronize(domain, prefs::User::Any, prefs::Host::Current);
  return app || anyUser;
}

std::string generate_uuid(bool strip) {
  std::string text = vtplatform::prefs::NewUuidText();
  if (strip) text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}

}  // namespace priv

// ---------------------------------------------------------------- Helper

Manager::Helper::Helper(std::vector<fs::path> files, std::string appCode, Settings settings)
    : _files(std::move(files)), _appCode(std::move(appCode)), _settings(std::move(settings)) {}

// The thread uses this object, so it has to be joined before the members go.
Manager::Helper::~Helper() { stop_ping_thread(); }

// Only signals, without joining, so that several helpers can be told to stop before one is waited
// for. The flag is set under the mutex; otherwise the waiting thread could test it, miss the
// wake-up and sleep out the whole delay.
void Manager::Helper::request_stop() {
  {
    std::lock_guard lock(_delayMutex);
    _stop = true;
  }
  _delayWake.notify_all();
}

// Signals and then joins. Since _stop is looked at between files, the join waits out a send in
// progress. Returns false if there was a thread to join, otherwise the flag's former value, so a
// repeated call gives true.
bool Manager::Helper::stop_ping_thread() {
  bool previous;
  {
    std::lock_guard lock(_delayMutex);
    previous = _stop.exchange(true);
  }
  _delayWake.notify_all();
  if (_thread.joinable()) {
    _thread.join();
    return false;
  }
  return previous;
}

bool Manager::Helper::start_ping_thread() {
  // The old thread must be gone before the flags are reset, or it would see _stop cleared and
  // carry on. Assigning to a std::thread that is still joinable would also end the process.
  stop_ping_thread();
  _stop = false;
  _finished = false;
  try {
    _thread = std::thread([this] { run(); });
  } catch (...) {
    // No thread will run to set this, and Init drops only retired helpers that are finished.
    _finished = true;
    return false;
  }
  return true;
}

void Manager::Helper::run() {
  try {
    if (wait_start_delay()) send_ping_requaest();
  } catch (...) {
    // Nothing leaves the upload thread.
  }
  _finished = true;
}

bool Manager::Helper::wait_start_delay() {
  if (_settings.startDelay <= std::chrono::milliseconds::zero()) return !_stop;
  std::unique_lock lock(_delayMutex);
  // The predicate's value comes back from wait_for: true means stop was requested, so the negated
  // result is true when the delay ran out. Spurious wake-ups just resume the wait.
  return !_delayWake.wait_for(lock, _settings.startDelay, [this] { return _stop.load(); });
}

void Manager::Helper::send_ping_requaest() {
  const auto [host, path] = construct_ping_url();
  for (auto const& file : _files) {
    if (_stop) break;
    send_file(file, host, path);
  }
}

// The claim lives to the end of the method, so the lock covers reading, sending and removal. A
// file that cannot be claimed or yields no bytes is skipped and left in place.
void Manager::Helper::send_file(fs::path const& file, std::string const& host,
                                std::string const& path) {
  const FileClaim claim(file);
  if (!claim) return;
  const auto info = construct_DCInfo(file);
  if (!info) return;
  const std::string body = construct_ping_request(*info);
  const io::network::sender::Reply reply =
      _settings.send ? _settings.send(host, path, body) : io::network::sender::send(host, path, body);
  // An empty reply counts as not delivered, and the log is kept.
  if (reply.errorCode == io::network::kSendOK && !reply.reply.empty()) {
    std::error_code ec;
    fs::remove(file, ec);  // a log that cannot be removed stays and is offered again
  }
}

std::pair<std::string, std::string> Manager::Helper::construct_ping_url() const {
  return {_settings.server, kReportPath};
}

std::optional<DCInfo> Manager::Helper::construct_DCInfo(fs::path const& file) const {
  const std::vector<unsigned char> bytes = util::file::ReadData(file, kExcerptSize);
  if (bytes.empty()) return std::nullopt;
  std::string log = io::secure::base64::vec_base64_encode(bytes);
  // The hash covers the base64 text, not the raw bytes, and is padded to 16 hex digits before
  // encryption. It must be taken before log is moved into the result.
  std::string ds = io::secure::crypto::Encrypt(fmt::format("{:016X}", Fnv1a64(log)));
  return DCInfo{std::move(ds), _appCode, load_uuid_string(), std::move(log),
                std::string(kReportVersion)};
}

std::string Manager::Helper::construct_ping_request(DCInfo const& info) {
  const std::pair<const char*, std::string const*> members[] = {
      {"ds", &info.ds}, {"name", &info.name}, {"iid", &info.iid},
      {"log", &info.log}, {"version", &info.version},
  };
  std::string body = "{";
  for (auto const& [key, value] : members) {
    // The body holds more than the opening brace once a member is written, so the first member
    // gets no comma.
    if (body.size() > 1) body += ',';
    AppendJsonString(body, key);
    body += ':';
    AppendJsonString(body, *value);
  }
  body += '}';
  return body;
}

// A stored UUID that passes the check is kept; a new one is made only when none is usable, and it
// counts only if storing it succeeds.
bool Manager::Helper::init_uuid_string() {
  if (!load_uuid_string().empty()) return true;
  const std::string id = generate_uuid_string();
  return !id.empty() && store_uuid_string(id);
}

std::string Manager::Helper::load_uuid_string() const {
  return priv::_read_special(kPrefsDomain, kPrefsKey, IsUuid);
}

bool Manager::Helper::store_uuid_string(std::string const& value) {
  return priv::_write_special(kPrefsDomain, kPrefsKey, value);
}

std::string Manager::Helper::generate_uuid_string() const {
  std::string id = priv::generate_uuid(false);
  // The unsigned char parameter matters because toupper is undefined for negative values other
  // than EOF.
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return id;
}

// --------------------------------------------------------------- Manager

Manager::Manager() = default;

Manager::Manager(Settings settings) : _settings(std::move(settings)) {}

Manager::~Manager() { Cancel(); }

// The former helper is stopped before consent is checked, so a call without consent also ends a
// running upload. It is moved to _retired instead of being destroyed, because its destructor would
// make the caller wait for a send in progress.
bool Manager::Init(std::vector<fs::path> const& files, std::string const& appCode,
                   Consent consent) {
  try {
    std::lock_guard lock(_mutex);
    std::erase_if(_retired, [](auto const& helper) { return helper->finished(); });
    if (_helper) {
      _helper->request_stop();
      _retired.push_back(std::move(_helper));
    }
    if (consent != Consent::Given || _settings.server.empty()) return false;
    _helper = std::make_unique<Helper>(files, appCode, _settings);
    // The UUID comes first because each request carries it; if it cannot be stored, no thread
    // starts.
    return _helper->init_uuid_string() && _helper->start_ping_thread();
  } catch (...) {
    return false;
  }
}

// Signals all helpers before joining one, so their last sends finish side by side instead of in
// turn. The result tells whether there was a current helper, which stays in place, stopped.
bool Manager::Cancel() const {
  std::lock_guard lock(_mutex);
  for (auto const& helper : _retired) helper->request_stop();
  if (_helper) _helper->request_stop();
  _retired.clear();  // each joins its thread
  if (!_helper) return false;
  _helper->stop_ping_thread();
  return true;
}

}  // namespace dc::manager
VT_NAMESPACE_END
