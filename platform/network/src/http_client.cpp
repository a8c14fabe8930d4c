// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/network/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <memory>

namespace vtplatform::network {
namespace {

// libcurl stays loaded for the rest of the process once a module that links
// this layer is loaded (its dependencies stay with it). Its global set-up is
// never undone (see InitOnce), and its TLS and Kerberos libraries (GnuTLS,
// p11-kit, com_err) keep thread-local state: unloading them runs their
// destructors on whichever thread unloads the plug-in, which then holds a
// dynamic TLS block of a library that is gone. Pinned, they are finalised
// only at process exit.
struct Resident {
  Resident() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void const*>(&curl_easy_init), &info) == 0 || !info.dli_fname) return;
    // Raises libcurl to never-unloaded; the extra reference is kept.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
};
const Resident kResident;

bool InitOnce() {
  // Thread-safe static; libcurl counts its own initialisations, and we never
  // clean up because other code in the host process may be using it.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct Transfer {
  BodySink const* sink = nullptr;
  bool stopped = false;  // the sink asked to stop
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    if (!*transfer->sink || (*transfer->sink)(std::string_view(data, n))) return n;
    transfer->stopped = true;
  } catch (...) {
    // No exception may unwind through libcurl; a failing sink fails the exchange.
  }
  return n == 0 ? 1 : 0;  // any count other than n aborts the transfer
}

struct EasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Response Perform(Request const& request, BodySink const& sink) noexcept {
  Response response;
  try {
    if (!InitOnce()) return response;
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) return response;

    std::unique_ptr<curl_slist, ListFree> headers;
    auto add_header = [&headers](std::string const& line) {
      curl_slist* list = curl_slist_append(headers.get(), line.c_str());
      if (!list) return false;
      headers.release();
      headers.reset(list);
      return true;
    };
    for (auto const& [name, value] : request.headers) {
      if (!add_header(name + ": " + value)) return response;
    }
    // Never wait for "100 Continue" before sending the body.
    if (!add_header("Expect:")) return response;

    Transfer transfer;
    transfer.sink = &sink;
    // curl treats 0 as "no limit"; the exchange is always bounded.
    const long limit_ms = static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.limit.count()));
    const long block = static_cast<long>(std::clamp<std::size_t>(request.readBlock, 1024, CURL_MAX_READ_SIZE));

    CURL* h = curl.get();
    bool ok = curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit_ms) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_BUFFERSIZE, block) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size())) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK &&
              (request.method == "POST" ||
               curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK) &&
              curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    if (!ok) return response;

    // Blocks in libcurl's socket wait until the reply is read, the transfer
    // fails or the limit passes.
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) response.status = status;

    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && transfer.stopped)) {
      response.outcome = Outcome::Completed;
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      response.outcome = Outcome::TimedOut;
    } else {
      response.outcome = Outcome::Failed;
    }
  } catch (...) {
    response = Response{};
  }
  return response;
}

}  // namespace vtplatform::network
