// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A blocking HTTP/1.1 request on libcurl: one request, one reply, no
// redirects, http and https only (https with peer and host verification).
//
// The call waits on the socket (no polling loop) and the whole exchange,
// from connecting to the last reply byte, is bounded by Request::limit.
// It never throws; every failure is an Outcome.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vtplatform::network {

struct Request {
  std::string method = "POST";
  std::string url;  // absolute, "http://..." or "https://..."
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent as given, for any method
  std::chrono::milliseconds limit{11000};
  std::size_t readBlock = 4096;  // reply bytes handed to the sink at most at once
};

enum class Outcome {
  Completed,  // a reply was received (whatever its status) or the sink stopped it
  TimedOut,   // the limit passed before the reply was complete
  Failed,     // no exchange: bad URL, refused or failed connection, TLS or read error
};

struct Response {
  Outcome outcome = Outcome::Failed;
  long status = 0;  // HTTP status of the reply; 0 when none arrived
};

// Receives the reply body block by block; answers false to stop reading
// (the exchange then counts as Completed). An exception from the sink fails
// the exchange.
using BodySink = std::function<bool(std::string_view block)>;

Response Perform(Request const& request, BodySink const& sink) noexcept;

}  // namespace vtplatform::network
