// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "testsupport/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {
namespace {

// Runs a scripted loopback HTTP server and holds a port that refuses connections, both on plain
// sockets. The server's constructor binds, listens and starts a thread that takes one client at a
// time: it reads and parses the request, stores it, then plays the reply steps. A pipe carries the
// stop signal. The destructor writes one byte that is never read, so each later poll on the pipe
// still sees it. The stored requests are shared with the calling thread under a mutex.
constexpr size_t kMaxRequest = 1 << 20;
constexpr int kIdleMs = 5000;  // a silent client is dropped after this

// Port 0 lets the kernel pick a free port, so the number has to be read back with getsockname and
// turned into host byte order.
std::uint16_t BindLoopback(int fd) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
  socklen_t size = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) throw std::runtime_error("getsockname failed");
  return ntohs(addr.sin_port);
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for negative char values, which bytes above 127 can
    // be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string HttpServer::Received::header(std::string_view name) const {
  for (auto const& [key, value] : headers) {
    if (SameNoCase(key, name)) return value;
  }
  return {};
}

HttpServer::HttpServer(std::vector<Step> reply) : _reply(std::move(reply)) {
  _listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_listen < 0 || pipe(_wake) != 0) throw std::runtime_error("socket failed");
  _port = BindLoopback(_listen);
  if (listen(_listen, 8) != 0) throw std::runtime_error("listen failed");
  // Started last, because run() uses the listening socket and the pipe at once.
  _thread = std::thread([this] { run(); });
}

HttpServer::~HttpServer() {
  const char byte = 1;
  (void)!write(_wake[1], &byte, 1);
  // Join before closing, so the thread never polls a descriptor that is already closed.
  _thread.join();
  close(_listen);
  close(_wake[0]);
  close(_wake[1]);
}

std::string HttpServer::address() const { return "127.0.0.1:" + std::to_string(_port); }

std::vector<HttpServer::Received> HttpServer::requests() const {
  // The copy is made under the lock, so the caller can walk it while the thread appends further
  // requests.
  std::lock_guard lock(_mutex);
  return _requests;
}

std::string HttpServer::response(int status, std::string_view body) {
  const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// True means "not stopping", not "fd is ready": a timeout also gives true. With fd -1 only the
// pipe is polled, which makes this a sleep that the destructor can cut short.
bool HttpServer::wait(int fd, int timeout_ms) const {
  pollfd fds[2] = {{_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
  const int n = poll(fds, fd >= 0 ? 2 : 1, timeout_ms);
  return n >= 0 && !(fds[0].revents & POLLIN);
}

void HttpServer::run() {
  for (;;) {
    if (!wait(_listen, -1)) return;
    const int fd = accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    close(fd);
    pollfd wake{_wake[0], POLLIN, 0};
    if (poll(&wake, 1, 0) > 0) return;
  }
}

void HttpServer::serve(int fd) {
  Received request;
  std::string& raw = request.raw;
  size_t header_end = std::string::npos;
  // Until the headers are complete the total size is unknown, so the cap stands in for it.
  size_t need = kMaxRequest;
  char buffer[4096];
  while (raw.size() < need && raw.size() < kMaxRequest) {
    pollfd fds[2] = {{_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
    // A client that stays silent too long, or a stop, ends here without the request being
    // recorded; a client that closes early is still recorded below.
    if (poll(fds, 2, kIdleMs) <= 0 || (fds[0].revents & POLLIN)) return;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<size_t>(n));
    // Not a request line (a TLS handshake, say): record it and hang up.
    if (!std::isupper(static_cast<unsigned char>(raw[0]))) break;
    if (header_end == std::string::npos && (header_end = raw.find("\r\n\r\n")) != std::string::npos) {
      size_t length = 0;
      size_t line = raw.find("\r\n");
      const std::string first = raw.substr(0, line);
      const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
      request.method = first.substr(0, sp1);
      request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      // `line` is the CRLF before the next header. For "GET / HTTP/1.1", then "Host: a" and the
      // blank line, it starts at 14, moves to 23, equals header_end and stops; without a body,
      // need is 23 + 4 = 27.
      while (line < header_end) {
        const size_t next = raw.find("\r\n", line + 2);
        const std::string_view text = std::string_view(raw).substr(line + 2, next - line - 2);
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
          request.headers.emplace_back(std::string(text.substr(0, colon)), Trim(text.substr(colon + 1)));
        }
        line = next;
      }
      if (auto value = request.header("Content-Length"); !value.empty()) length = std::strtoul(value.c_str(), nullptr, 10);
      need = header_end + 4 + length;
    }
  }
  if (header_end != std::string::npos) request.body = raw.substr(header_end + 4);
  const bool is_http = !raw.empty() && header_end != std::string::npos;
  {
    // Stored before the reply goes out, so a client that has received reply bytes can already find
    // its request in requests().
    std::lock_guard lock(_mutex);
    _requests.push_back(request);
  }
  if (!is_http) return;
  for (auto const& step : _reply) {
    if (step.pause.count() > 0 && !wait(-1, static_cast<int>(step.pause.count()))) return;
    size_t sent = 0;
    while (sent < step.bytes.size()) {
      const ssize_t n = send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  shutdown(fd, SHUT_WR);
}

ClosedPort::ClosedPort() {
  _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_fd < 0) throw std::runtime_error("socket failed");
  _port = BindLoopback(_fd);
}

ClosedPort::~ClosedPort() { close(_fd); }

std::string ClosedPort::address() const { return "127.0.0.1:" + std::to_string(_port); }

}  // namespace testsupport
