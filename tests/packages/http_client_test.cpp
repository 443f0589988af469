#include "packages/http/http_client.h"

#include <gtest/gtest.h>

#include <memory>

#include "packages/http/charset.h"
#include "tests/support/service_fixture.h"

namespace {

using namespace packages::http;
using testing_support::ServiceTest;

class HttpClientTest : public ServiceTest {};

TEST_F(HttpClientTest, GetSendsHeadersAndAQueryValueThatArrivesUnchanged) {
  const std::string id = "id with blank & ampersand=and+plus/ü";
  auto response =
      await(http().get(httpsUrl(server->host(), "/answers", {{"submitted_form_id", id}}), {{"user-id", "u-1"}}));
  EXPECT_EQ(response.statusCode, 401);  // no session token: the server refuses
  EXPECT_NE(response.body.find("invalid_token"), std::string::npos);
  EXPECT_EQ(response.header("content-type"), "application/json; charset=utf-8");
  auto log = server->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/answers");
  EXPECT_EQ(log[0].queryValue("submitted_form_id"), id);
  EXPECT_EQ(log[0].header("user-id"), "u-1");
}

TEST_F(HttpClientTest, TextPostGoesOutAsUtf8PlainTextByDefault) {
  const std::string body = R"({"identifier":"nobody@example.com","password":"x"})";
  auto response = await(http().post(httpsUrl(server->host(), "/users/login"), {}, body));
  EXPECT_EQ(response.statusCode, 400);
  auto log = server->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(log[0].body, body);
}

struct CharsetCase {
  const char* contentType;
  std::string bytes;
  std::string text;
};

TEST_F(HttpClientTest, BodyIsDecodedByTheCharsetItsContentTypeNames) {
  const std::string utf8 = "{\"name\":\"Caf\xC3\xA9\"}";
  const std::string latin1 = "{\"name\":\"Caf\xE9\"}";
  const std::string dash = "{\"site_name\":\"Depot \xE2\x80\x93 North\"}";
  const CharsetCase cases[] = {
      {"application/json; charset=utf-8", utf8, utf8},
      {"application/json; charset=\"UTF-8\"", utf8, utf8},
      {"application/json; charset=us-ascii", "{\"name\":\"Cafe\"}", "{\"name\":\"Cafe\"}"},
      {"application/json; charset=iso-8859-1", latin1, utf8},
      // JSON is UTF-8: without a charset the bytes are read as UTF-8, "–" included.
      {"application/json", dash, dash},
      {"Application/JSON ", utf8, utf8},
      // Every JSON type is UTF-8 without a charset; a charset it names is still followed.
      {"application/problem+json", utf8, utf8},
      {"application/problem+json; charset=utf-8", utf8, utf8},
      {"application/problem+json; charset=iso-8859-1", latin1, utf8},
      {"text/json", dash, dash},
      {"text/json; charset=UTF-8", dash, dash},
      {"application/vnd.x+json", dash, dash},
      {"Application/VND.X+JSON; version=2", utf8, utf8},
      {"application/vnd.x+json; charset=utf-8", utf8, utf8},
      // No Content-Type at all (""): JSON bytes are UTF-8; bytes that are not JSON, or not UTF-8, Latin-1.
      {"", dash, dash},
      {"", latin1, utf8},
      {"", "Caf\xC3\xA9", "Caf\xC3\x83\xC2\xA9"},
      // Other types without a charset, and other charsets, are read as Latin-1.
      {"text/plain", latin1, utf8},
      {"application/jsonl", utf8, "{\"name\":\"Caf\xC3\x83\xC2\xA9\"}"},
      {"application/+json", utf8, "{\"name\":\"Caf\xC3\x83\xC2\xA9\"}"},
      {"text/plain", utf8, "{\"name\":\"Caf\xC3\x83\xC2\xA9\"}"},  // UTF-8 bytes read as Latin-1
      {"text/html; charset=windows-1252", latin1, utf8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeBody(c.bytes, c.contentType), c.text) << c.contentType;
    // The dev server always names a type, so an answer without one is decoded as above only.
    if (!*c.contentType) continue;
    server->setBehaviour("/forms", testing_support::answerWith(200, c.bytes, c.contentType));
    auto response = await(http().get(httpsUrl(server->host(), "/forms")));
    EXPECT_EQ(response.body, c.text) << c.contentType;
  }
  EXPECT_EQ(charsetOf("text/plain;Charset = \"ISO-8859-1\" ; q=1"), "iso-8859-1");

  // A body labelled US-ASCII is checked: a byte above 127 fails the request.
  server->setBehaviour("/forms", testing_support::answerWith(200, utf8, "application/json; charset=us-ascii"));
  auto f = http().get(httpsUrl(server->host(), "/forms"));
  ASSERT_TRUE(pumpUntilDone(f));
  EXPECT_NE(f.errorText().find("FormatException"), std::string::npos) << f.errorText();
}

TEST_F(HttpClientTest, AServerThatIsNotTrustedIsRefused) {
  // A transport of its own that names no extra CA file: the system store does not know the server.
  Client untrusting(std::make_shared<Transport>());
  auto f = untrusting.get(httpsUrl(server->host(), "/forms"));
  ASSERT_TRUE(pumpUntilDone(f));
  ASSERT_TRUE(f.hasError());
  EXPECT_NE(f.errorText().find("certificate"), std::string::npos) << f.errorText();
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpClientTest, ADroppedConnectionFailsTheRequest) {
  server->setBehaviour("/forms", testing_support::dropConnection());
  auto f = http().get(httpsUrl(server->host(), "/forms"));
  ASSERT_TRUE(pumpUntilDone(f));
  EXPECT_TRUE(f.hasError());
  EXPECT_NE(f.errorText().find("ClientException"), std::string::npos) << f.errorText();
}

TEST_F(HttpClientTest, OnlyHttpsAddressesAreBuilt) {
  EXPECT_EQ(httpsUrl("127.0.0.1:8443", "/upload", {{"image", "true"}, {"question_id", "q 1"}}),
            "https://127.0.0.1:8443/upload?image=true&question_id=q%201");
  auto f = http().get("http://" + server->host() + "/forms");
  ASSERT_TRUE(pumpUntilDone(f));
  EXPECT_TRUE(f.hasError());
}

}  // namespace

namespace {

// A transport of the test's own that trusts the dev server and reads bodies up to `bytes`.
std::shared_ptr<Transport> limitedTransport(const std::string& caFile, size_t bytes) {
  TransportOptions options;
  options.caFile = caFile;
  options.maxBodyBytes = bytes;
  return std::make_shared<Transport>(options);
}

TEST_F(HttpClientTest, ABodyLongerThanTheLimitFailsTheRequestAndOneAtTheLimitIsRead) {
  EXPECT_EQ(transport->maxBodyBytes(), kDefaultMaxBodyBytes);
  Client limited(limitedTransport(server->caFile(), 1000));
  const std::string url = httpsUrl(server->host(), "/forms");
  server->setBehaviour("/forms", testing_support::answerWith(200, std::string(1000, 'a')));
  auto atLimit = limited.get(url);
  ASSERT_TRUE(pumpUntilDone(atLimit));
  ASSERT_FALSE(atLimit.hasError()) << atLimit.errorText();
  EXPECT_EQ(atLimit.get().body.size(), 1000u);

  server->setBehaviour("/forms", testing_support::answerWith(200, std::string(1001, 'a')));
  auto over = limited.get(url);
  ASSERT_TRUE(pumpUntilDone(over));
  ASSERT_TRUE(over.hasError());
  EXPECT_EQ(over.errorText(), "ClientException: The response body is longer than 1000 bytes, uri=" + url);
}

// Two transports in one process keep their own trust and limits: requests that run together on
// each get the answer their own transport's settings give.
TEST_F(HttpClientTest, TwoTransportsKeepTheirOwnTrustAndBodyLimit) {
  const std::string url = httpsUrl(server->host(), "/forms");
  server->setBehaviour("/forms", testing_support::answerWith(200, std::string(1001, 'a')));
  Client limited(limitedTransport(server->caFile(), 1000));
  Client untrusting(std::make_shared<Transport>());
  auto overLimit = limited.get(url);
  auto refused = untrusting.get(url);
  auto read = http().get(url);
  ASSERT_TRUE(pumpUntil([&] { return overLimit.isCompleted() && refused.isCompleted() && read.isCompleted(); }));
  ASSERT_TRUE(overLimit.hasError());
  EXPECT_EQ(overLimit.errorText(), "ClientException: The response body is longer than 1000 bytes, uri=" + url);
  ASSERT_TRUE(refused.hasError());
  EXPECT_NE(refused.errorText().find("certificate"), std::string::npos) << refused.errorText();
  ASSERT_FALSE(read.hasError()) << read.errorText();
  EXPECT_EQ(read.get().body.size(), 1001u);
  // Closing one transport's connections leaves the other's requests alone.
  limited.transport().closeConnections();
  auto after = http().get(url);
  ASSERT_TRUE(pumpUntilDone(after));
  ASSERT_FALSE(after.hasError()) << after.errorText();
  EXPECT_EQ(after.get().body.size(), 1001u);
}

// The transport's owner going ends what it carries: a request in flight fails as cancelled, and
// its completion still arrives on the loop that started it.
TEST_F(HttpClientTest, ATransportThatGoesFailsItsRequestsInFlight) {
  server->setBehaviour("/forms", testing_support::answerLate(5000));
  const std::string url = httpsUrl(server->host(), "/forms");
  engine::Future<Response> f;
  {
    Client own(limitedTransport(server->caFile(), kDefaultMaxBodyBytes));
    f = own.get(url);
    settle();  // the request is on its way
  }
  ASSERT_TRUE(pumpUntilDone(f));
  ASSERT_TRUE(f.hasError());
  EXPECT_EQ(f.errorText(), "ClientException: the transfer was cancelled, uri=" + url);
}

}  // namespace
