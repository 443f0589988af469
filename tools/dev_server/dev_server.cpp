#include "dev_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace devserver {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr const char* kJsonType = "application/json; charset=utf-8";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) throw std::runtime_error("RAND_bytes failed");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : buf) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string uuid4() {
  std::string h = randomHex(16);
  h[12] = '4';
  h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string isoUtc(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// httplib keeps the query in a sorted map; the log wants the client's order.
Pairs queryInOrder(const std::string& target) {
  Pairs out;
  auto q = target.find('?');
  if (q == std::string::npos) return out;
  std::string_view rest(target);
  rest.remove_prefix(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    if (!item.empty()) {
      auto eq = item.find('=');
      out.emplace_back(percentDecode(item.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> lookup(const Pairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return v;
  return std::nullopt;
}

// Builds a value from the library's parse events, appending each member to its object. The
// library's own parser looks every key up in the ordered object first, which takes minutes for
// an object of half a million answers; a fixture names each key once.
class AppendingBuilder {
 public:
  explicit AppendingBuilder(json& root) : root_(root) {}
  bool null() { return place(json(nullptr)); }
  bool boolean(bool v) { return place(json(v)); }
  bool number_integer(json::number_integer_t v) { return place(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return place(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return place(json(v)); }
  bool string(std::string& v) { return place(json(std::move(v))); }
  bool binary(json::binary_t& v) { return place(json::binary(v)); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    keys_.back() = std::move(k);
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    error_ = ex.what();
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  json* insert(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& top = *open_.back();
    if (top.is_array()) {
      auto& list = top.get_ref<json::array_t&>();
      list.push_back(std::move(value));
      return &list.back();
    }
    auto& members = static_cast<json::object_t::Container&>(top.get_ref<json::object_t&>());
    members.emplace_back(std::move(keys_.back()), std::move(value));
    return &members.back().second;
  }
  bool place(json value) {
    insert(std::move(value));
    return true;
  }
  bool open(json container) {
    open_.push_back(insert(std::move(container)));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    open_.pop_back();
    keys_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;
  std::vector<std::string> keys_;
  std::string error_;
};

json readJsonFile(const fs::path& p) {
  std::ifstream in(p);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  json root;
  AppendingBuilder builder(root);
  if (!json::sax_parse(in, &builder)) throw std::runtime_error(p.string() + ": " + builder.error());
  return root;
}

void requireKeys(const json& obj, const std::vector<std::string>& keys, const std::string& what) {
  if (!obj.is_object() || obj.size() != keys.size())
    throw std::runtime_error(what + ": expected an object with exactly the keys the app reads");
  for (const auto& k : keys)
    if (!obj.contains(k)) throw std::runtime_error(what + ": missing key " + k);
}

std::string sniffContentType(const std::string& head) {
  if (head.rfind("\x89PNG", 0) == 0) return "image/png";
  if (head.rfind("\xFF\xD8\xFF", 0) == 0) return "image/jpeg";
  return "application/octet-stream";
}

// Runs openssl with a fixed argument vector (no shell); its diagnostics go to
// `logFile` and, on failure, into the exception.
void runOpenssl(const std::vector<std::string>& args, const std::string& logFile) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot run openssl: " + std::string(std::strerror(rc)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(logFile);
    std::string diag((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    throw std::runtime_error("openssl failed: " + diag);
  }
}

json errorBody(const std::string& name, const std::string& message = {}) {
  json e = {{"name", name}};
  if (!message.empty()) e["message"] = message;
  return {{"error", e}};
}

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJsonType);
}

struct User {
  std::string email, password;
  json session;  // the session keys except "token" and "expires"
};

// One received multipart part, streamed to a temporary file.
struct ReceivedPart {
  Part meta;
  std::string tmpPath;
  std::string head;  // first bytes, to tell the file type
};

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string_view name) const { return lookup(headers, name); }
std::optional<std::string> LoggedRequest::queryValue(std::string_view key) const { return lookup(query, key); }

std::string defaultFixtureDir() { return DEVSERVER_DEFAULT_FIXTURE_DIR; }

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

  struct Stored {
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
  std::map<std::string, std::string> tokens;  // token -> user id
  std::vector<Stored> submitted;
  std::vector<StoredFile> files;
  std::map<std::string, Behaviour> behaviours;
  std::vector<LoggedRequest> log;

  std::string certFile() const { return dataDir + "/cert.pem"; }
  std::string keyFile() const { return dataDir + "/key.pem"; }
  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }

  void loadFixture();
  void makeCertificate();
  void routes();

  const User* userById(const std::string& id) const {
    for (const auto& u : users)
      if (u.session["user_id"] == id) return &u;
    return nullptr;
  }
  const json* formById(const std::string& id) const {
    for (const auto& f : forms)
      if (f["form_id"] == id) return &f;
    return nullptr;
  }
  Stored* submissionById(const std::string& id) {
    for (auto& s : submitted)
      if (s.record["submitted_form_id"] == id) return &s;
    return nullptr;
  }

  LoggedRequest entryFor(const httplib::Request& req) const {
    LoggedRequest e;
    e.method = req.method;
    e.path = req.path;
    e.query = queryInOrder(req.target);
    for (const auto& [k, v] : req.headers) {
      // httplib files the peer's address among the headers.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      e.headers.emplace_back(lower(k), v);
    }
    return e;
  }

  std::optional<Behaviour> takeBehaviour(const std::string& path) {
    std::lock_guard lock(mu);
    auto it = behaviours.find(path);
    if (it == behaviours.end()) return std::nullopt;
    Behaviour b = it->second;
    if (it->second.times > 0 && --it->second.times == 0) behaviours.erase(it);
    return b;
  }

  // Logs the request, then answers it: the normal way, or as a behaviour says.
  template <typename Normal>
  void answer(const httplib::Request& req, httplib::Response& res, LoggedRequest entry, Normal&& normal) {
    {
      std::lock_guard lock(mu);
      log.push_back(std::move(entry));
    }
    auto b = takeBehaviour(req.path);
    if (b && b->body) {
      res.status = b->status.value_or(200);
      res.set_content(*b->body, b->contentType.value_or(kJsonType));
    } else {
      normal(res);
      if (b && b->status) res.status = *b->status;
      if (b && b->contentType) {
        res.headers.erase("Content-Type");
        res.set_header("Content-Type", *b->contentType);
      }
    }
    if (!b) return;
    if (b->delayMs > 0) {
      std::unique_lock lock(mu);
      stopCv.wait_for(lock, std::chrono::milliseconds(b->delayMs), [this] { return stopping; });
    }
    if (b->dropConnection) dropMidway(res);
  }

  // Re-sends the answer through a provider that stops halfway: the client has
  // been promised the full Content-Length and sees the connection close early.
  static void dropMidway(httplib::Response& res) {
    auto type = res.get_header_value("Content-Type");
    if (res.content_provider_) {
      auto inner = res.content_provider_;
      std::size_t half = res.content_length_ / 2;
      res.content_provider_ = [inner, half](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset >= half) return false;
        return inner(offset, std::min(length, half - offset), sink);
      };
      return;
    }
    std::string body = std::move(res.body);
    if (body.empty()) body = " ";
    res.body.clear();
    std::size_t total = body.size();
    res.set_content_provider(total, type.empty() ? kJsonType : type,
                             [body = std::move(body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               std::size_t half = body.size() / 2;
                               if (offset < half) sink.write(body.data() + offset, half - offset);
                               return false;
                             });
  }

  // The user id when the three identifying headers carry a live session.
  std::optional<std::string> authenticate(const httplib::Request& req, httplib::Response& res) {
    std::string token = req.get_header_value("authorization");
    std::string userId = req.get_header_value("user-id");
    bool ok = false;
    {
      std::lock_guard lock(mu);
      auto it = tokens.find(token);
      ok = !token.empty() && it != tokens.end() && it->second == userId;
    }
    if (!ok) {
      sendJson(res, 401, errorBody("invalid_token", "the session token is missing, unknown or not this user's"));
      return std::nullopt;
    }
    if (req.get_header_value("app-version").empty()) {
      sendJson(res, 400, errorBody("missing_app_version", "the app-version header is required"));
      return std::nullopt;
    }
    return userId;
  }

  json answersOf(const Stored& s) const {  // caller holds mu
    json out = json::object();
    for (const auto& [qid, entry] : s.answers.items()) {
      json e = entry.is_object() ? entry : json{{"value", entry}};
      e["attachments"] = json::array();
      out[qid] = e;
    }
    const std::string& id = s.record["submitted_form_id"].get_ref<const std::string&>();
    for (const auto& f : files) {
      const StoredUpload& u = f.info;
      if (u.submittedFormId != id) continue;
      json& e = out[u.questionId];
      if (!e.is_object()) e = {{"value", nullptr}, {"attachments", json::array()}};
      e["attachments"].push_back({{"url", u.url}});
      // Defect and signature entries show their own photos.
      if (!e["value"].is_array()) continue;
      for (auto& item : e["value"]) {
        if (!item.is_object()) continue;
        auto matches = [&](const char* key, const std::string& want) {
          return !want.empty() && item.contains(key) && item[key].is_string() && item[key] == want;
        };
        if (matches("defect_id", u.defectId)) {
          if (!item["photos"].is_array()) item["photos"] = json::array();
          item["photos"].push_back(u.url);
        }
        if (matches("signature_id", u.signatureId)) item["photos"] = u.url;
      }
    }
    // A defect without photos still lists them, as an empty list.
    for (auto& [qid, e] : out.items()) {
      if (!e["value"].is_array()) continue;
      for (auto& item : e["value"])
        if (item.is_object() && item.contains("defect_id") && !item["photos"].is_array())
          item["photos"] = json::array();
    }
    return out;
  }

  void handleLogin(const httplib::Request& req, httplib::Response& res);
  void handleSubmit(const httplib::Request& req, httplib::Response& res);
  void handleUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void handleFile(const httplib::Request& req, httplib::Response& res);
};

void DevServer::Impl::loadFixture() {
  fs::path dir(fixtureDir);
  for (const auto& u : readJsonFile(dir / "users.json")) {
    requireKeys(u, {"email", "password", "user_id", "first_name", "last_name", "organisation", "account_name", "role"},
                "users.json entry");
    User user{lower(u["email"].get<std::string>()), u["password"].get<std::string>(), json::object()};
    for (const char* k : {"user_id", "first_name", "last_name", "organisation", "account_name", "role"})
      user.session[k] = u[k];
    users.push_back(std::move(user));
  }
  forms = readJsonFile(dir / "forms.json");
  for (const auto& f : forms) requireKeys(f, {"form_id", "form_name", "form_type", "sections", "questions"}, "form");
  sites = readJsonFile(dir / "sites.json");
  for (const auto& s : sites) requireKeys(s, {"site_id", "site_name", "address"}, "site");

  // A submitted form in the fixture: the listed record's keys plus its
  // "answers" and the "files" (in fixture/files/) attached to it.
  for (const auto& entry : readJsonFile(dir / "submitted.json")) {
    Stored s;
    s.fromFixture = true;
    s.answers = entry.value("answers", json::object());
    s.record = entry;
    s.record.erase("answers");
    s.record.erase("files");
    requireKeys(s.record, {"submitted_form_id", "form_id", "form_name", "submitted_by", "submission_time", "form_type"},
                "submitted form");
    for (const auto& f : entry.value("files", json::array())) {
      std::string name = f.at("file").get<std::string>();
      fs::path p = dir / "files" / name;
      if (name.find('/') != std::string::npos || !fs::is_regular_file(p))
        throw std::runtime_error("fixture file missing: " + p.string());
      StoredFile sf;
      sf.fromFixture = true;
      StoredUpload& u = sf.info;
      u.fileId = randomHex(16) + p.extension().string();
      u.submittedFormId = s.record["submitted_form_id"].get<std::string>();
      u.questionId = f.at("question_id").get<std::string>();
      u.defectId = f.value("defect_id", "");
      u.signatureId = f.value("signature_id", "");
      u.clientFileName = name;
      u.path = p.string();
      u.size = fs::file_size(p);
      std::ifstream in(p, std::ios::binary);
      std::string head(8, '\0');
      in.read(head.data(), 8);
      u.contentType = sniffContentType(head);
      files.push_back(std::move(sf));
    }
    submitted.push_back(std::move(s));
  }
}

void DevServer::Impl::makeCertificate() {
  if (fs::exists(certFile()) && fs::exists(keyFile())) return;
  runOpenssl({"openssl",
              "req",
              "-x509",
              "-newkey",
              "ec",
              "-pkeyopt",
              "ec_paramgen_curve:prime256v1",
              "-nodes",
              "-keyout",
              keyFile(),
              "-out",
              certFile(),
              "-days",
              "3650",
              "-subj",
              "/CN=127.0.0.1",
              "-addext",
              "subjectAltName=IP:127.0.0.1,DNS:localhost",
              "-addext",
              "extendedKeyUsage=serverAuth"},
             dataDir + "/openssl.log");
  fs::permissions(keyFile(), fs::perms::owner_read | fs::perms::owner_write);
}

void DevServer::Impl::handleLogin(const httplib::Request& req, httplib::Response& res) {
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("identifier") || !body["identifier"].is_string() ||
      !body.contains("password") || !body["password"].is_string()) {
    sendJson(res, 400, errorBody("bad_request", "expected identifier and password"));
    return;
  }
  std::string email = lower(body["identifier"].get<std::string>());
  for (const auto& u : users) {
    if (u.email != email || u.password != body["password"].get<std::string>()) continue;
    std::string token = randomHex(32);
    {
      std::lock_guard lock(mu);
      tokens[token] = u.session["user_id"].get<std::string>();
    }
    json s = json::object();
    s["user_id"] = u.session["user_id"];
    s["token"] = token;
    s["first_name"] = u.session["first_name"];
    s["last_name"] = u.session["last_name"];
    s["expires"] = isoUtc(std::chrono::system_clock::now() + std::chrono::hours(24 * 30));
    s["organisation"] = u.session["organisation"];
    s["account_name"] = u.session["account_name"];
    s["role"] = u.session["role"];
    sendJson(res, 200, s);
    return;
  }
  sendJson(res, 400, errorBody("invalid_credentials", "unknown e-mail address or wrong password"));
}

void DevServer::Impl::handleSubmit(const httplib::Request& req, httplib::Response& res) {
  auto userId = authenticate(req, res);
  if (!userId) return;
  json body = json::parse(req.body, nullptr, false);
  try {
    requireKeys(body, {"form_id", "answers", "submit_time", "latitude", "longitude"}, "submission");
  } catch (const std::exception& e) {
    sendJson(res, 400, errorBody("bad_request", e.what()));
    return;
  }
  auto isNumberOrNull = [](const json& v) { return v.is_number() || v.is_null(); };
  if (!body["form_id"].is_string() || !body["answers"].is_object() || !body["submit_time"].is_string() ||
      !isNumberOrNull(body["latitude"]) || !isNumberOrNull(body["longitude"])) {
    sendJson(res, 400, errorBody("bad_request", "a submission value has the wrong type"));
    return;
  }
  const json* form = formById(body["form_id"].get<std::string>());
  if (!form) {
    sendJson(res, 400, errorBody("unknown_form", "no form has this form_id"));
    return;
  }
  const User* user = userById(*userId);
  Stored s;
  s.payload = body;
  s.userId = *userId;
  s.answers = body["answers"];
  std::string id = uuid4();
  s.record = {{"submitted_form_id", id},
              {"form_id", body["form_id"]},
              {"form_name", (*form)["form_name"]},
              {"submitted_by", user ? user->session["first_name"].get<std::string>() + " " +
                                          user->session["last_name"].get<std::string>()
                                    : *userId},
              {"submission_time", body["submit_time"]},
              {"form_type", (*form)["form_type"]}};
  fs::create_directories(dataDir + "/submissions");
  std::ofstream(dataDir + "/submissions/" + id + ".json")
      << json{{"record", s.record}, {"user_id", s.userId}, {"payload", s.payload}}.dump(2);
  {
    std::lock_guard lock(mu);
    submitted.push_back(std::move(s));
  }
  sendJson(res, 200, {{"submitted_form_id", id}});
}

void DevServer::Impl::handleUpload(const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
  LoggedRequest entry = entryFor(req);
  std::vector<ReceivedPart> parts;
  fs::create_directories(dataDir + "/uploads");
  std::ofstream out;
  bool readOk = true;
  if (req.is_multipart_form_data()) {
    readOk = reader(
        [&](const httplib::MultipartFormData& header) {
          out.close();
          ReceivedPart p;
          p.meta = Part{header.name, header.filename, header.content_type, 0};
          p.tmpPath = dataDir + "/uploads/incoming-" + randomHex(8);
          out.open(p.tmpPath, std::ios::binary | std::ios::trunc);
          parts.push_back(std::move(p));
          return static_cast<bool>(out);
        },
        [&](const char* data, std::size_t len) {
          ReceivedPart& p = parts.back();
          if (p.head.size() < 8) p.head.append(data, std::min(len, 8 - p.head.size()));
          p.meta.size += len;
          out.write(data, static_cast<std::streamsize>(len));
          return static_cast<bool>(out);
        });
    out.close();
  } else {
    readOk = reader([&](const char* data, std::size_t len) {
      entry.body.append(data, len);
      return true;
    });
  }
  for (const auto& p : parts) entry.parts.push_back(p.meta);

  answer(req, res, std::move(entry), [&](httplib::Response& r) {
    if (!readOk) return sendJson(r, 400, errorBody("bad_request", "the request body could not be read"));
    auto userId = authenticate(req, r);
    if (!userId) return;
    std::string formId = req.get_param_value("submitted_form_id");
    std::string questionId = req.get_param_value("question_id");
    std::string defectId = req.get_param_value("defect_id");
    std::string signatureId = req.get_param_value("signature_id");
    if (req.get_param_value("image") != "true" || questionId.empty() || (!defectId.empty() && !signatureId.empty()))
      return sendJson(r, 400,
                      errorBody("bad_request",
                                "expected image=true, question_id and at most one of "
                                "defect_id and signature_id"));
    if (parts.size() != 1 || parts[0].meta.name != "photo_upload")
      return sendJson(r, 400, errorBody("bad_request", "expected exactly one part named photo_upload"));
    std::lock_guard lock(mu);
    if (!submissionById(formId))
      return sendJson(r, 404, errorBody("unknown_submission", "no submission has this submitted_form_id"));
    StoredFile sf;
    StoredUpload& u = sf.info;
    std::string type = sniffContentType(parts[0].head);
    u.fileId = randomHex(16) + (type == "image/png" ? ".png" : type == "image/jpeg" ? ".jpg" : "");
    u.url = baseUrl() + "/files/" + u.fileId;
    u.submittedFormId = formId;
    u.questionId = questionId;
    u.defectId = defectId;
    u.signatureId = signatureId;
    u.clientFileName = parts[0].meta.filename;
    u.contentType = parts[0].meta.contentType;
    u.path = dataDir + "/uploads/" + u.fileId;
    u.size = parts[0].meta.size;
    fs::rename(parts[0].tmpPath, u.path);
    parts[0].tmpPath.clear();
    sendJson(r, 200, {{"file_id", u.fileId}, {"url", u.url}, {"size", u.size}});
    files.push_back(std::move(sf));
  });
  std::error_code ec;
  for (const auto& p : parts)
    if (!p.tmpPath.empty()) fs::remove(p.tmpPath, ec);
}

void DevServer::Impl::handleFile(const httplib::Request& req, httplib::Response& res) {
  // Only names this server handed out are served; the name is a map key,
  // never a path.
  std::string id = req.matches[1];
  std::optional<StoredUpload> found;
  {
    std::lock_guard lock(mu);
    for (const auto& f : files)
      if (f.info.fileId == id) found = f.info;
  }
  if (!found) return sendJson(res, 404, errorBody("not_found", "no such file"));
  std::string path = found->path;
  std::ifstream probe(path, std::ios::binary);
  std::string head(8, '\0');
  probe.read(head.data(), 8);
  head.resize(static_cast<std::size_t>(probe.gcount()));
  res.status = 200;
  res.set_content_provider(found->size, sniffContentType(head),
                           [path](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             std::ifstream in(path, std::ios::binary);
                             in.seekg(static_cast<std::streamoff>(offset));
                             std::vector<char> buf(std::min<std::size_t>(length, 64 * 1024));
                             in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                             auto n = static_cast<std::size_t>(in.gcount());
                             return n > 0 && sink.write(buf.data(), n);
                           });
}

void DevServer::Impl::routes() {
  auto simple = [this](auto handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      LoggedRequest e = entryFor(req);
      if (!req.is_multipart_form_data()) e.body = req.body;
      answer(req, res, std::move(e), [&](httplib::Response& r) { handler(req, r); });
    };
  };
  auto listing = [this](json Impl::*member) {
    return [this, member](const httplib::Request& req, httplib::Response& res) {
      if (authenticate(req, res)) sendJson(res, 200, this->*member);
    };
  };

  // Answers go out at once, as a real server's do, instead of waiting for a delayed ACK.
  svr->set_tcp_nodelay(true);
  svr->Post("/users/login", simple([this](const auto& req, auto& res) { handleLogin(req, res); }));
  svr->Get("/forms", simple(listing(&Impl::forms)));
  svr->Get("/sites", simple(listing(&Impl::sites)));
  svr->Get("/submitted", simple([this](const auto& req, auto& res) {
             if (!authenticate(req, res)) return;
             json list = json::array();
             std::lock_guard lock(mu);
             for (const auto& s : submitted) list.push_back(s.record);
             sendJson(res, 200, list);
           }));
  svr->Get("/answers", simple([this](const auto& req, auto& res) {
             if (!authenticate(req, res)) return;
             std::lock_guard lock(mu);
             Stored* s = submissionById(req.get_param_value("submitted_form_id"));
             if (!s)
               return sendJson(res, 404, errorBody("unknown_submission", "no submission has this submitted_form_id"));
             sendJson(res, 200, answersOf(*s));
           }));
  svr->Post("/submit", simple([this](const auto& req, auto& res) { handleSubmit(req, res); }));
  svr->Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) { handleUpload(req, res, reader); });
  svr->Get(R"(/files/([A-Za-z0-9._-]+))", simple([this](const auto& req, auto& res) { handleFile(req, res); }));

  // Everything else is logged too, and answers 404 unless a behaviour says otherwise.
  auto notFound =
      simple([](const auto&, auto& res) { sendJson(res, 404, errorBody("not_found", "no such endpoint")); });
  svr->Get(".*", notFound);
  svr->Post(".*", notFound);
  svr->Put(".*", notFound);
  svr->Patch(".*", notFound);
  svr->Delete(".*", notFound);
}

DevServer::DevServer(Options options) : impl_(std::make_unique<Impl>()) { impl_->opt = std::move(options); }

DevServer::~DevServer() {
  stop();
  if (impl_->ownsDataDir) {
    std::error_code ec;
    fs::remove_all(impl_->dataDir, ec);
  }
}

void DevServer::start() {
  Impl& d = *impl_;
  if (d.started) throw std::runtime_error("dev server already started");
  d.started = true;
  // A client that hangs up mid-answer must not end the whole process.
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) throw std::runtime_error("cannot ignore SIGPIPE");

  d.fixtureDir = d.opt.fixtureDir.empty() ? defaultFixtureDir() : d.opt.fixtureDir;
  if (d.opt.dataDir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "dev_server.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary data dir");
    d.dataDir = tmpl;
    d.ownsDataDir = true;
  } else {
    d.dataDir = fs::absolute(d.opt.dataDir).string();
    fs::create_directories(d.dataDir);
  }
  d.loadFixture();
  d.makeCertificate();

  d.svr = std::make_unique<httplib::SSLServer>(d.certFile().c_str(), d.keyFile().c_str());
  if (!d.svr->is_valid()) throw std::runtime_error("cannot load the certificate from " + d.dataDir);
  d.svr->new_task_queue = [] { return new httplib::ThreadPool(16); };
  d.svr->set_payload_max_length(std::size_t{4} << 30);  // uploads of a few hundred MB
  d.svr->set_read_timeout(30, 0);
  d.routes();

  if (d.opt.port == 0) {
    d.port = d.svr->bind_to_any_port("127.0.0.1");
  } else if (d.svr->bind_to_port("127.0.0.1", d.opt.port)) {
    d.port = d.opt.port;
  }
  if (d.port <= 0) throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(d.opt.port));
  // Fixture attachments get their addresses once the port is known.
  for (auto& f : d.files) f.info.url = d.baseUrl() + "/files/" + f.info.fileId;
  d.thread = std::thread([&d] {
    d.svr->listen_after_bind();
    d.listenEnded = true;
  });
  // httplib's stop() does nothing until its accept loop runs, so wait for it.
  while (!d.svr->is_running() && !d.listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!d.svr->is_running()) {
    d.thread.join();
    throw std::runtime_error("the server stopped at once");
  }
}

void DevServer::stop() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mu);
    d.stopping = true;
  }
  d.stopCv.notify_all();
  if (d.svr) d.svr->stop();
  if (d.thread.joinable()) d.thread.join();
}

int DevServer::port() const { return impl_->port; }
std::string DevServer::host() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::string DevServer::baseUrl() const { return impl_->baseUrl(); }
std::string DevServer::caFile() const { return impl_->certFile(); }
std::string DevServer::dataDir() const { return impl_->dataDir; }

void DevServer::setBehaviour(const std::string& path, Behaviour behaviour) {
  std::lock_guard lock(impl_->mu);
  if (behaviour.times == 0) {
    impl_->behaviours.erase(path);
  } else {
    impl_->behaviours[path] = std::move(behaviour);
  }
}

void DevServer::clearBehaviours() {
  std::lock_guard lock(impl_->mu);
  impl_->behaviours.clear();
}

std::vector<LoggedRequest> DevServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

void DevServer::clearLog() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

std::vector<Submission> DevServer::submissions() const {
  std::lock_guard lock(impl_->mu);
  std::vector<Submission> out;
  for (const auto& s : impl_->submitted)
    if (!s.fromFixture) out.push_back({s.record, s.payload, s.userId});
  return out;
}

std::vector<StoredUpload> DevServer::uploads() const {
  std::lock_guard lock(impl_->mu);
  std::vector<StoredUpload> out;
  for (const auto& f : impl_->files)
    if (!f.fromFixture) out.push_back(f.info);
  return out;
}

void DevServer::revokeTokens() {
  std::lock_guard lock(impl_->mu);
  impl_->tokens.clear();
}

}  // namespace devserver
