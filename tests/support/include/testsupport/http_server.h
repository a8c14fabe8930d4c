// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A loopback HTTP server for one test. It listens on 127.0.0.1 at an
// ephemeral port, serves connections one after another on its own thread,
// reads each request (at most 1 MiB), records it and plays the scripted
// reply, then closes the connection. Destroying it wakes and joins the
// thread at once, also in the middle of a scripted pause.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class HttpServer {
public:
  // One step of the reply: wait `pause`, then write `bytes`.
  struct Step {
    std::chrono::milliseconds pause{0};
    std::string bytes;
  };

  struct Received {
    std::string raw;  // the bytes as read (for a request that is not HTTP)
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of the first header of that name (any case); empty if none.
    std::string header(std::string_view name) const;
  };

  explicit HttpServer(std::vector<Step> reply);
  ~HttpServer();
  HttpServer(HttpServer const&) = delete;
  HttpServer& operator=(HttpServer const&) = delete;

  std::uint16_t port() const { return _port; }
  std::string address() const;  // "127.0.0.1:<port>"
  std::vector<Received> requests() const;

  // "HTTP/1.1 <status> <reason>" with Content-Length and Connection: close.
  static std::string response(int status, std::string_view body);

private:
  void run();
  bool wait(int fd, int timeout_ms) const;  // false once stopping
  void serve(int fd);

  std::vector<Step> _reply;
  int _listen = -1;
  int _wake[2] = {-1, -1};
  std::uint16_t _port = 0;
  mutable std::mutex _mutex;
  std::vector<Received> _requests;
  std::thread _thread;
};

// A loopback port that refuses connections: bound, never listening, held
// for the object's lifetime so nobody else takes it.
class ClosedPort {
public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(ClosedPort const&) = delete;
  ClosedPort& operator=(ClosedPort const&) = delete;
  std::string address() const;

private:
  int _fd = -1;
  std::uint16_t _port = 0;
};

}  // namespace testsupport
