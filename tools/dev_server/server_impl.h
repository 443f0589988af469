// The dev server's inside, shared by its parts: the fixture loader
// (fixture.cpp), the certificate maker (certificate.cpp), the request
// handlers (handlers.cpp) and the life cycle and public interface
// (dev_server.cpp). Not part of the server's interface.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dev_server.h"

namespace devserver {

using json = nlohmann::ordered_json;

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

std::string lower(std::string s);
std::string randomHex(std::size_t bytes);
std::string sha256Hex(const std::string& text);
std::string sniffContentType(const std::string& head);
// Throws std::runtime_error naming `what` unless `obj` is an object with exactly `keys`.
void requireKeys(const json& obj, const std::vector<std::string>& keys, const std::string& what);

struct User {
  std::string email, password;
  json session;  // the session keys except "token" and "expires"
};

struct DevServer::Impl {
  Options opt;
  std::string dataDir, fixtureDir;
  bool ownsDataDir = false;
  std::unique_ptr<httplib::SSLServer> svr;
  std::thread thread;
  int port = 0;
  bool started = false;
  std::atomic<bool> listenEnded = false;

  // Fixture, read-only once started.
  std::vector<User> users;
  json forms = json::array();
  json sites = json::array();

  struct Stored {  // NOLINT(bugprone-exception-escape): its implicit destructor ends nlohmann::json members, whose
                   // noexcept destructor could throw only bad_alloc from inside the library
    json record;
    json answers;  // question id -> {"value": ...}; attachments are added on reading
    json payload;
    std::string userId;
    bool fromFixture = false;
  };
  struct StoredFile {
    StoredUpload info;
    bool fromFixture = false;
  };

  mutable std::mutex mu;
  std::condition_variable stopCv;
  bool stopping = false;
  // SHA-256 of each live token (hex) -> user id. Kept in the data dir as well (sessionsFile), so a
  // restarted server still knows the sessions it issued; only their digests are ever written.
  std::map<std::string, std::string> tokens;
  std::vector<Stored> submitted;
  std::vector<StoredFile> files;
  // Where each submission and the files of each submission are, by submitted_form_id, so that a
  // request costs the same however much the run has stored.
  std::unordered_map<std::string, std::size_t> submissionIndex;
  std::unordered_map<std::string, std::vector<std::size_t>> filesOfSubmission;
  std::map<std::string, Behaviour> behaviours;
  std::vector<LoggedRequest> log;

  std::string certFile() const { return dataDir + "/cert.pem"; }
  std::string keyFile() const { return dataDir + "/key.pem"; }
  std::string sessionsFile() const { return dataDir + "/sessions.json"; }
  void loadSessions();  // at start; a file that does not read is ignored
  void saveSessions();  // caller holds mu; written atomically, owner-only
  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }

  void loadFixture();      // fixture.cpp
  void makeCertificate();  // certificate.cpp
  void routes();           // handlers.cpp

  const User* userById(const std::string& id) const;
  const json* formById(const std::string& id) const;
  Stored* submissionById(const std::string& id);  // caller holds mu
  void addSubmission(Stored s);                   // caller holds mu
  void addFile(StoredFile f);                     // caller holds mu

  LoggedRequest entryFor(const httplib::Request& req) const;
  std::optional<Behaviour> takeBehaviour(const std::string& path, const std::vector<Part>& parts);
  // Logs the request, then answers it: the normal way, or as a behaviour says.
  void answer(const httplib::Request& req, httplib::Response& res, LoggedRequest entry,
              const std::function<void(httplib::Response&)>& normal);
  // The user id when the three identifying headers carry a live session.
  std::optional<std::string> authenticate(const httplib::Request& req, httplib::Response& res);
  json answersOf(const Stored& s) const;  // caller holds mu

  void handleLogin(const httplib::Request& req, httplib::Response& res);
  void handleSubmit(const httplib::Request& req, httplib::Response& res);
  void handleUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void handleFile(const httplib::Request& req, httplib::Response& res);
};

}  // namespace devserver
