// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/http_sender.h"

#include <cctype>
#include <string_view>

#include "foundation/strings.h"
#include "platform/network/http_client.h"

// Sends one HTTP request with JSON headers and reports the outcome as an error code, not as an
// exception. send widens its strings for SendData and narrows the reply again; SendData builds the
// request, runs it through net::Perform and sorts the result into timed out, failed, empty reply
// or OK. Reply text is handed over only together with kSendOK.
VT_NAMESPACE_BEGIN
namespace io::network {
namespace {

// Only text is lowered, so prefix must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Host and path are joined as they are, so a slash between them must come from the caller.
std::string MakeUrl(std::string const& host, std::string const& path) {
  if (StartsWithNoCase(host, "http://") || StartsWithNoCase(host, "https://")) return host + path;
  return "https://" + host + path;
}

}  // namespace

namespace priv {

void SendData(std::wstring const& host, std::wstring const& path, std::wstring const& body,
              std::wstring& reply, int& errorCode, bool post, std::chrono::nanoseconds limit) {
  errorCode = kSendOK;
  // Cleared before host, path and body are read, so reply must not be the same object as one of
  // them.
  reply.clear();
  try {
    namespace net = vtplatform::network;
    net::Request request;
    request.method = post ? "POST" : "GET";
    request.url = MakeUrl(util::WSTR2STR(host), util::WSTR2STR(path));
    request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    request.body = util::WSTR2STR(body);
    // Rounded up, so a positive limit below a millisecond becomes 1 ms, not zero.
    request.limit = std::chrono::ceil<std::chrono::milliseconds>(limit);
    request.readBlock = 4096;

    std::string text;
    const net::Response response = net::Perform(request, [&text](std::string_view block) {
      // Text counts only up to a NUL; without one, nul is npos and substr takes the whole block.
      const size_t nul = block.find('\0');
      text.append(block.substr(0, nul));
      return nul == std::string_view::npos;
    });

    switch (response.outcome) {
      case net::Outcome::TimedOut:
        errorCode = kSendTimedOut;
        return;
      case net::Outcome::Failed:
        errorCode = kSendFailed;
        return;
      case net::Outcome::Completed:
        break;
    }
    if (response.status < 200 || response.status > 299) {
      errorCode = kSendFailed;
      return;
    }
    std::wstring wide = util::STR2WSTR(text);
    if (wide.empty()) {
      errorCode = kSendEmptyReply;
      return;
    }
    reply = std::move(wide);
  } catch (...) {
    reply.clear();
    errorCode = kSendFailed;
  }
}

}  // namespace priv

namespace sender {

Reply send(std::string const& host, std::string const& path, std::string const& body,
           std::chrono::nanoseconds limit) {
  Reply result;
  try {
    std::wstring reply;
    priv::SendData(util::STR2WSTR(host), util::STR2WSTR(path), util::STR2WSTR(body), reply,
                   result.errorCode, true, limit);
    if (result.errorCode == kSendOK) result.reply = util::WSTR2STR(reply);
  } catch (...) {
    // Also covers the string conversions, which run outside SendData's own handler.
    result = Reply{{}, kSendFailed};
  }
  return result;
}

}  // namespace sender
}  // namespace io::network
VT_NAMESPACE_END
