// Stand-in for the company's REST server, for tests and demo runs.
//
// Serves HTTPS on 127.0.0.1 only, with a self-signed certificate that it makes
// on start (clients trust it through caFile()). It answers the app's requests
// from JSON fixture files and keeps what the app submits and uploads for the
// rest of the run. Tests can make any path answer late, with another status or
// body, or break the connection, and read back every request it received.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An override for one path, to drive a client's failure handling.
//
// With `body` set the normal handling is skipped (nothing is stored; an
// upload's file is thrown away) and the answer is `status` (default 200) with
// that body. Without `body` the request is handled as usual and `status` and
// `contentType`, when set, replace those of the normal answer.
struct Behaviour {
  std::optional<int> status = std::nullopt;
  std::optional<std::string> body = std::nullopt;
  std::optional<std::string> contentType = std::nullopt;  // default "application/json; charset=utf-8"
  int delayMs = 0;                                        // hold the answer back this long (cut short by stop())
  bool dropConnection = false;                            // promise the full length, send half the body, close
  int times = -1;                                         // requests it applies to; -1 = until cleared; 0 removes it
  // When set, the behaviour applies only to a multipart request carrying a file of this name (other
  // requests on the path are handled as usual and do not count against `times`).
  std::optional<std::string> fileName = std::nullopt;
};

// One part of a multipart request, as received.
struct Part {
  std::string name, filename, contentType;
  std::size_t size = 0;
};

struct LoggedRequest {
  std::string method, path;
  Pairs query;    // decoded, in the order of the request line
  Pairs headers;  // names in lower case; order is not the client's
  std::vector<Part> parts;
  std::string body;  // the text body of a request that is not multipart

  std::optional<std::string> header(std::string_view name) const;  // name in lower case
  std::optional<std::string> queryValue(std::string_view key) const;
};

// A file received on "/upload" during this run.
struct StoredUpload {
  std::string fileId;                                              // generated; the last segment of `url`
  std::string url;                                                 // https://127.0.0.1:PORT/files/<fileId>
  std::string submittedFormId, questionId, defectId, signatureId;  // "" when absent
  std::string clientFileName, contentType;                         // as the client sent them
  std::string path;                                                // where it is stored, inside the data dir
  std::size_t size = 0;
};

// A form received on "/submit" during this run.
struct Submission {
  nlohmann::ordered_json record;   // the entry that "/submitted" lists
  nlohmann::ordered_json payload;  // the request body as sent
  std::string userId;              // whose token sent it
};

struct Options {
  // certificate, sessions, submissions, uploads; "" = a new temporary dir, removed by the destructor.
  // The sessions it issued are kept there, so a server restarted on the same dir still knows them.
  std::string dataDir = {};
  std::string fixtureDir = {};  // "" = the fixture that ships with the server (defaultFixtureDir())
  int port = 0;                 // 0 = any free port
};

std::string defaultFixtureDir();

class DevServer {
 public:
  explicit DevServer(Options options = {});
  ~DevServer();  // stops
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Loads the fixture, makes the certificate if the data dir has none, binds
  // 127.0.0.1 and serves on a background thread. Returns once connections are
  // accepted. Throws std::runtime_error on failure. Call at most once.
  void start();
  void stop();

  int port() const;
  std::string host() const;     // "127.0.0.1:PORT"
  std::string baseUrl() const;  // "https://127.0.0.1:PORT"
  std::string caFile() const;   // the PEM certificate that clients must trust
  std::string dataDir() const;

  void setBehaviour(const std::string& path, Behaviour behaviour);
  void clearBehaviours();

  std::vector<LoggedRequest> requests() const;
  void clearLog();

  std::vector<Submission> submissions() const;
  std::vector<StoredUpload> uploads() const;

  // Forgets every issued token (also in the data dir), as an expired session
  // would: the next authenticated request answers 401 invalid_token.
  void revokeTokens();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devserver
