// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// One blocking HTTP request with a JSON body, for background threads.
//
// Server address. `host` is the whole server setting: scheme, host name and
// port in one text, e.g. "https://reports.example.org" or
// "http://127.0.0.1:8080". A host that starts with "http://" or "https://"
// (any case) is used as given; a host without a scheme is reached over HTTPS,
// so plain HTTP is used only when the setting says "http://". The URL is the
// host followed by `path` as given (the path brings its own leading "/").
// HTTPS peers are verified; redirects are not followed.
//
// Request: headers "Accept" and "Content-Type" both "application/json", the
// body as UTF-8 (sent for GET too).
//
// Result codes (Reply::errorCode):
//   0     a 2xx reply whose text is not empty
//   4000  the exchange failed: no connection (refused, unknown host, TLS
//         failure), a read error, or a reply whose status is not 2xx
//   4016  the limit (11 s by default) passed before the whole reply was read;
//         it bounds the exchange from connecting to the last byte
//   4100  a 2xx reply whose text is empty
// The reply text ends at its first zero byte (reading stops there) and is
// read in blocks of 4096 bytes. `reply` is empty unless the code is 0.
// Nothing is thrown; several calls may run at once on different threads.

#include <chrono>
#include <string>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace io::network {

inline constexpr int kSendOK = 0;
inline constexpr int kSendFailed = 4000;
inline constexpr int kSendTimedOut = 4016;
inline constexpr int kSendEmptyReply = 4100;

inline constexpr std::chrono::nanoseconds kSendLimit{11'000'000'000};

namespace sender {

struct Reply {
  std::string reply;  // UTF-8
  int errorCode = kSendOK;
};

// POST `body` to host + path. `limit` is for tests; callers keep the default.
Reply send(std::string const& host, std::string const& path, std::string const& body,
           std::chrono::nanoseconds limit = kSendLimit);

}  // namespace sender

namespace priv {

// The request itself: POST when `post` is true, else GET. Sets `errorCode`
// and, when it is 0, `reply`.
void SendData(std::wstring const& host, std::wstring const& path, std::wstring const& body,
              std::wstring& reply, int& errorCode, bool post,
              std::chrono::nanoseconds limit = kSendLimit);

}  // namespace priv
}  // namespace io::network
VT_NAMESPACE_END
