// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/http_sender.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/http_server.h"

namespace net = VT_NS::io::network;
using testsupport::HttpServer;
using std::chrono::milliseconds;

namespace {

// SendsJsonPost compares the target recorded by the server with this same constant, so the path
// must arrive unchanged.
constexpr const char* kPath = "/agreementinfoapinew/api/v2/sr";
// Passed as the limit in the rows that expect 4016. It is far below kLongPause (200 ms against 30
// s), so the limit is reached before the server goes on.
constexpr milliseconds kShortLimit{200};
constexpr milliseconds kLongPause{30000};  // cut short when the server goes

// The scheme has to be spelled out: a bare host is contacted over TLS, as
// HostWithoutSchemeUsesHttps shows, and this server speaks plain HTTP.
std::string Http(HttpServer const& server) { return "http://" + server.address(); }

class HttpSender : public ::testing::Test {
protected:
  // Runs once, before the first test of the suite, so both variables are in place before a request
  // is sent. The final 1 makes setenv replace a value that is already there.
  static void SetUpTestSuite() {
    // Loopback requests never go through a proxy of the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
  }
};

}  // namespace

TEST_F(HttpSender, SendsJsonPost) {
  struct Case {
    const char* name;
    std::string body;
  } const cases[] = {
      {"report", R"({"ds":"0A1B","name":"VMW","version":"2"})"},
      {"empty body", ""},
      {"body past one block", "{\"log\":\"" + std::string(20000, 'Q') + "\"}"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row, so requests() holds the request of this row alone.
    HttpServer server({{milliseconds(0), HttpServer::response(200, "taken")}});
    auto const [reply, code] = net::sender::send(Http(server), kPath, c.body);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reply, "taken");
    auto const got = server.requests();
    // Must be an ASSERT, because the lines below index got[0].
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, kPath);
    EXPECT_EQ(got[0].header("Accept"), "application/json");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    // The length counts the whole body: 8 bytes of opening text, 20000 letters and 2 closing bytes
    // give "20010" for the long row. An empty body still has to announce "0".
    EXPECT_EQ(got[0].header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(got[0].body, c.body);
  }
}

TEST_F(HttpSender, GetCarriesTheBodyToo) {
  HttpServer server({{milliseconds(0), HttpServer::response(200, "{}")}});
  std::wstring reply;
  // Starts at a value other than success, so the 0 expected below can only come from SendData.
  int code = -1;
  const std::string address = server.address();
  // The false at the end is what makes this a GET; the JSON text is still sent as its body.
  // Widening the address char by char is right only for ASCII text.
  net::priv::SendData(L"http://" + std::wstring(address.begin(), address.end()), L"/q", L"{\"a\":1}", reply, code,
                      false);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(reply, L"{}");
  auto const got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].body, "{\"a\":1}");
}

// Code 0 needs a 200 or 201 reply with text, and 4100 means such a status without usable text.
// Other statuses and broken connections give 4000, a passed limit 4016. Reply text ends at its
// first zero byte, so a reply that starts with one counts as having no text.
TEST_F(HttpSender, MapsRepliesToResultCodes) {
  // Announces 100 bytes. The stalling row sends 10 of them at once and the other 90 after
  // kLongPause, so the body is still incomplete when the limit ends the wait.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<HttpServer::Step> script;
    int code;
    std::string reply;
    // Rows that leave this out use the sender's own default limit.
    std::chrono::nanoseconds limit = net::kSendLimit;
  } const cases[] = {
      {"200 with text", {{milliseconds(0), HttpServer::response(200, "{\"ok\":1}")}}, 0, "{\"ok\":1}"},
      {"text over several blocks", {{milliseconds(0), HttpServer::response(200, std::string(10000, 'r'))}}, 0,
       std::string(10000, 'r')},
      {"201 counts as success", {{milliseconds(0), HttpServer::response(201, "made")}}, 0, "made"},
      {"404 with an error page", {{milliseconds(0), HttpServer::response(404, "<h1>Not Found</h1>")}}, 4000, ""},
      {"500 without text", {{milliseconds(0), HttpServer::response(500, "")}}, 4000, ""},
      {"302 is not followed", {{milliseconds(0), "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"}},
       4000, ""},
      {"200 without text", {{milliseconds(0), HttpServer::response(200, "")}}, 4100, ""},
      {"200 starting with a zero byte", {{milliseconds(0), HttpServer::response(200, std::string("\0abc", 4))}},
       4100, ""},
      {"zero byte in a later block",
       {{milliseconds(0), HttpServer::response(200, std::string(5000, 'a') + std::string("\0tail", 5))}}, 0,
       std::string(5000, 'a')},
      {"later blocks after a zero byte are not spliced",
       {{milliseconds(0), HttpServer::response(200, std::string("head\0", 5) + std::string(6000, 'x'))}}, 0,
       "head"},
      {"closed without a reply", {}, 4000, ""},
      {"reply later than the limit", {{kLongPause, HttpServer::response(200, "late")}}, 4016, "", kShortLimit},
      {"reply stalls part way", {{milliseconds(0), head + "0123456789"}, {kLongPause, std::string(90, 'z')}}, 4016,
       "", kShortLimit},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server(c.script);
    auto const [reply, code] = net::sender::send(Http(server), kPath, "{}", c.limit);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(reply, c.reply);
  }
}

TEST_F(HttpSender, RefusedConnectionFailsWithoutWaitingForTheLimit) {
  // With the default 11 s limit: a wait for the limit would give 4016.
  testsupport::ClosedPort closed;
  auto const [reply, code] = net::sender::send("http://" + closed.address(), kPath, "{}");
  EXPECT_EQ(code, 4000);
  EXPECT_EQ(reply, "");
}

TEST_F(HttpSender, HostWithoutSchemeUsesHttps) {
  // The plain server cannot answer a TLS handshake: it records the first
  // bytes (a TLS handshake record starts with 0x16) and hangs up.
  for (std::string prefix : {"", "https://", "HTTPS://"}) {
    SCOPED_TRACE(prefix);
    HttpServer server({{milliseconds(0), HttpServer::response(200, "plain")}});
    auto const [reply, code] = net::sender::send(prefix + server.address(), kPath, "{}");
    EXPECT_EQ(code, 4000);
    EXPECT_EQ(reply, "");
    auto const got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    // Guards the access to raw[0] in the next check.
    ASSERT_FALSE(got[0].raw.empty());
    // A request sent without TLS would begin with the 'P' of POST instead.
    EXPECT_EQ(got[0].raw[0], '\x16');
  }
}

TEST_F(HttpSender, ExplicitHttpSchemeInAnyCase) {
  HttpServer server({{milliseconds(0), HttpServer::response(200, "plain")}});
  auto const [reply, code] = net::sender::send("HTTP://" + server.address(), kPath, "{}");
  // Success shows that the upper-case scheme was neither taken for part of the host name nor
  // replaced by https.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(reply, "plain");
}
