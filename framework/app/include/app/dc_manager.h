// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The usage-report uploader. With the user's consent (preference 'prDc' is
// 1) it posts each given log file to the usage-report server, one request
// per file, on a thread of its own, and deletes every log the server took.
//
// Each request body is one JSON object, members in this order:
//   ds       check text: the text cipher of the 16 upper-case hex digits of
//            the FNV-1a 64 hash of `log`
//   name     the application code ("VMW", "VBV", "VQF")
//   iid      the installation identifier, an upper-case UUID kept in the
//            shared preferences (domain kPrefsDomain, key kPrefsKey, also
//            read and written by the other deliverables of the suite)
//   log      base64 of the first kExcerptSize bytes of the log file
//   version  "2"
//
// Rules the uploader keeps:
// - Without consent nothing is read, stored or sent.
// - A log is deleted only after a 2xx reply with a non-empty body; a log that
//   cannot be read, a failed exchange or an empty reply leaves it in place.
// - A log is claimed (an exclusive lock on the file) while it is read, sent
//   and deleted, so uploaders of other instances or processes that were
//   given the same file skip it instead of sending it again.
// - Init never waits for the network: a running upload is asked to stop and
//   finishes its current file on its own thread. Cancel and destruction ask
//   every upload to stop and wait; the start delay ends at once on a stop,
//   so the wait is at most the request in flight (the sender's limit).
// - Nothing is thrown and nothing is reported to the user or the log.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/http_sender.h"
#include "foundation/namespace.h"

// The usage-report server: scheme, host and optional port in one text, set
// by the build (-DVT_USAGE_REPORT_SERVER=...); HTTPS unless the text says
// "http://". Without a server nothing is uploaded.
#ifndef VT_USAGE_REPORT_SERVER
#define VT_USAGE_REPORT_SERVER ""
#endif

VT_NAMESPACE_BEGIN
namespace io::secure::base64 {

// Standard base64 text of the bytes; empty for no bytes.
std::string vec_base64_encode(std::vector<unsigned char> const& bytes);

}  // namespace io::secure::base64

namespace dc::manager {

inline constexpr char kPrefsDomain[] = "com.vantrel.special.products.dc";
inline constexpr char kPrefsKey[] = "Special1";
inline constexpr char kReportPath[] = "/agreementinfoapinew/api/v2/sr";
inline constexpr char kReportVersion[] = "2";
inline constexpr int kExcerptSize = 10240;
inline constexpr char kDefaultServer[] = VT_USAGE_REPORT_SERVER;

// Start delays of the deliverables that have one; the others start at once.
inline constexpr std::chrono::milliseconds kStartDelayFilmLookAdobe{5000};
inline constexpr std::chrono::milliseconds kStartDelayNoiseReductionAdobe{10000};

// The user's answer to sharing usage data.
enum class Consent { Refused, Given };

// Given exactly when the preference 'prDc' holds 1 (-1 is "never asked").
constexpr Consent ConsentFromPreference(int prDc) {
  return prDc == 1 ? Consent::Given : Consent::Refused;
}

struct DCInfo {
  std::string ds;
  std::string name;
  std::string iid;
  std::string log;
  std::string version;
};

// One exchange with the server: host (the server setting), path and body.
using SendFunction = std::function<io::network::sender::Reply(
    std::string const& host, std::string const& path, std::string const& body)>;

struct Settings {
  std::string server = kDefaultServer;
  std::chrono::milliseconds startDelay{0};
  SendFunction send;  // empty: io::network::sender::send with its default limit
};

class Manager {
 public:
  class Helper;

  Manager();
  explicit Manager(Settings settings);
  ~Manager();  // Cancel()
  Manager(Manager const&) = delete;
  Manager& operator=(Manager const&) = delete;

  // Asks a running upload to stop (it ends after its current file) and,
  // with consent, starts a new one for `files` once the installation
  // identifier is available (a stored one that is missing or not a UUID is
  // replaced by a new one). True when the upload was started; false without
  // consent (no upload is set up then), when the identifier could not be
  // stored, or when no thread could be started.
  bool Init(std::vector<std::filesystem::path> const& files, std::string const& appCode,
            Consent consent);

  // Stops every upload and waits for it. True when an upload was set up by
  // the last Init.
  bool Cancel() const;

 private:
  Settings _settings;
  mutable std::mutex _mutex;
  std::unique_ptr<Helper> _helper;
  // Uploads asked to stop by a later Init that may still finish a file.
  mutable std::vector<std::unique_ptr<Helper>> _retired;
};

// One upload: its own copies of the file list and application code.
class Manager::Helper {
 public:
  Helper(std::vector<std::filesystem::path> files, std::string appCode, Settings settings);
  ~Helper();  // stop, join
  Helper(Helper const&) = delete;
  Helper& operator=(Helper const&) = delete;

  // Stops and joins a running thread, then starts the upload thread. False
  // when the thread cannot be started.
  bool start_ping_thread();
  // Stops and joins; false when a thread was joined, else the stop flag's
  // previous value.
  bool stop_ping_thread();
  // Sets the stop flag and wakes a start delay; does not wait.
  void request_stop();
  // True once the upload thread has ended (or was never started).
  bool finished() const { return _finished.load(); }

  // The upload loop: each file in order until the stop flag is set.
  void send_ping_requaest();
  std::pair<std::string, std::string> construct_ping_url() const;
  // No value when the file has no bytes to read.
  std::optional<DCInfo> construct_DCInfo(std::filesystem::path const& file) const;
  std::string construct_ping_request(DCInfo const& info);

  bool init_uuid_string();
  // The stored identifier when it has the UUID form; empty otherwise.
  std::string load_uuid_string() const;
  bool store_uuid_string(std::string const& value);
  // A new upper-case UUID; empty when no random source is available.
  std::string generate_uuid_string() const;

 private:
  void run();
  bool wait_start_delay();  // false when stopped during the delay
  void send_file(std::filesystem::path const& file, std::string const& host,
                 std::string const& path);

  std::thread _thread;
  std::atomic<bool> _stop{false};
  std::vector<std::filesystem::path> _files;
  std::string _appCode;
  Settings _settings;
  std::mutex _delayMutex;
  std::condition_variable _delayWake;
  std::atomic<bool> _finished{true};
};

namespace priv {

// The value for any user on the current host, else the application value
// (current user); the first that is not empty and passes `accept` when one
// is given. Empty when there is none.
std::string _read_special(std::string const& domain, std::string const& key,
                          std::function<bool(std::string const&)> const& accept = {});
// Stores the value for any user on the current host and for the current
// user, and synchronizes both. True when at least one of them was stored
// (the any-user scope needs administrator rights).
bool _write_special(std::string const& domain, std::string const& key, std::string const& value);
// A new random UUID as canonical text; every "-" removed when `strip`.
// Empty when no random source is available.
std::string generate_uuid(bool strip);

}  // namespace priv
}  // namespace dc::manager
VT_NAMESPACE_END
