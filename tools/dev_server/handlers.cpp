// The server's endpoints: how each request is logged, checked and answered,
// and how a behaviour set by a test changes the answer.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "packages/uuid/uuid.h"
#include "server_impl.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;

// Formats the time in UTC to whole seconds with a trailing Z; gmtime_r writes into the local tm
// rather than the shared one that gmtime returns.
std::string isoUtc(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// httplib keeps the query in a sorted map; the log wants the client's order.
Pairs queryInOrder(const std::string& target) {
  // Splits on & and then at the first =, decoding both sides with + read as a space. An item
  // without = gets an empty value, so ?a=1&b gives (a,"1"),(b,"") in that order, and repeated
  // names are all kept.
  Pairs out;
  auto q = target.find('?');
  if (q == std::string::npos) return out;
  httplib::detail::split(target.data() + q + 1, target.data() + target.size(), '&', [&](const char* b, const char* e) {
    std::string item(b, e);
    auto eq = item.find('=');
    out.emplace_back(httplib::detail::decode_url(item.substr(0, eq), true),
                     eq == std::string::npos ? std::string() : httplib::detail::decode_url(item.substr(eq + 1), true));
  });
  return out;
}

// Each error answer has the shape {"error":{"name":…,"message":…}}, with message left out when
// empty.
json errorBody(const std::string& name, const std::string& message = {}) {
  json e = {{"name", name}};
  if (!message.empty()) e["message"] = message;
  return {{"error", e}};
}

// The replace handler turns invalid UTF-8 in strings into the replacement character instead of
// throwing, so an answer that echoes client text can still be sent.
void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJsonType);
}

// One received multipart part, streamed to a temporary file.
struct ReceivedPart {
  Part meta;
  // Cleared once the part has been moved into place, so the cleanup at the end of handleUpload
  // removes only files still left behind.
  std::string tmpPath;
  // At most eight bytes, gathered across data chunks.
  std::string head;  // first bytes, to tell the file type
};

// Re-sends the answer through a provider that stops halfway: the client has
// been promised the full Content-Length and sees the connection close early.
void dropMidway(httplib::Response& res) {
  // A streamed answer keeps its provider, wrapped to stop at half the announced length. With
  // content_length_ 1000, half is 500: a call at offset 400 asking for 300 bytes gets 100, and a
  // call at 500 returns false.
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
  // A plain body becomes a provider that writes its first half and returns false. An empty body
  // becomes one space so there is a length to promise, though half of 1 is 0 and nothing is
  // written.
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

}  // namespace

// Header names are lowercased for the log, while the values are kept as sent.
LoggedRequest DevServer::Impl::entryFor(const httplib::Request& req) const {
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

// Behaviours are keyed by path. With fileName set, one applies only when some part carries that
// filename; otherwise the request is answered normally and the count is untouched. A positive
// times counts down and removes the behaviour at zero, while zero or less keeps it for every
// match.
std::optional<Behaviour> DevServer::Impl::takeBehaviour(const std::string& path, const std::vector<Part>& parts) {
  std::lock_guard lock(mu);
  auto it = behaviours.find(path);
  if (it == behaviours.end()) return std::nullopt;
  if (const auto& name = it->second.fileName;
      name && std::none_of(parts.begin(), parts.end(), [&](const Part& p) { return p.filename == *name; })) {
    return std::nullopt;
  }
  Behaviour b = it->second;
  if (it->second.times > 0 && --it->second.times == 0) behaviours.erase(it);
  return b;
}

void DevServer::Impl::answer(const httplib::Request& req, httplib::Response& res, LoggedRequest entry,
                             const std::function<void(httplib::Response&)>& normal) {
  // Parts are copied out because entry is moved into the log below, before the behaviour lookup
  // needs them.
  const std::vector<Part> parts = entry.parts;
  {
    std::lock_guard lock(mu);
    // The request is logged before anything else, so a test sees it even when the answer is
    // delayed or dropped.
    log.push_back(std::move(entry));
  }
  auto b = takeBehaviour(req.path, parts);
  // A behaviour body replaces the handler entirely, so no authentication or storing happens.
  // Without a body, the handler runs and the behaviour's status and content type then override its
  // answer.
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
  // The delay waits on stopCv under mu and ends early once stopping is true, so a stop that sets
  // it and notifies need not wait out a long delay.
  if (b->delayMs > 0) {
    std::unique_lock lock(mu);
    stopCv.wait_for(lock, std::chrono::milliseconds(b->delayMs), [this] { return stopping; });
  }
  // Dropping comes last and cuts whichever answer was built, the handler's or the behaviour's.
  if (b->dropConnection) dropMidway(res);
}

// The token is looked up by its SHA-256, since tokens holds only digests, and must map to exactly
// the user-id header. The app-version check comes after, so a bad token gives 401 even without
// that header. On failure the error answer is already set, and nullopt tells the caller to stop.
std::optional<std::string> DevServer::Impl::authenticate(const httplib::Request& req, httplib::Response& res) {
  std::string token = req.get_header_value("authorization");
  std::string userId = req.get_header_value("user-id");
  bool ok = false;
  {
    std::lock_guard lock(mu);
    // An empty token is never hashed; it is refused as unknown.
    auto it = token.empty() ? tokens.end() : tokens.find(sha256Hex(token));
    ok = it != tokens.end() && it->second == userId;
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

json DevServer::Impl::answersOf(const Stored& s) const {
  // A copy changed in place: setting each key on a new ordered object would search its keys
  // every time, minutes for a form of half a million answers.
  json out = s.answers.is_object() ? s.answers : json::object();
  // Bare answers are wrapped, and every entry gets an empty attachments list: "q1": 5 becomes
  // {"value":5,"attachments":[]}.
  for (auto& [qid, entry] : out.items()) {
    if (!entry.is_object()) entry = json{{"value", entry}};
    entry["attachments"] = json::array();
  }
  const std::string& id = s.record["submitted_form_id"].get_ref<const std::string&>();
  static const std::vector<std::size_t> kNoFiles;
  const auto attached = filesOfSubmission.find(id);
  // An empty static list is used when the submission has no files, so the loop runs zero times
  // without a lookup result to copy.
  for (const std::size_t index : attached == filesOfSubmission.end() ? kNoFiles : attached->second) {
    const StoredUpload& u = files[index].info;
    json& e = out[u.questionId];
    // A file for a question that has no answer creates an entry with a null value, so the
    // attachment still shows.
    if (!e.is_object()) e = {{"value", nullptr}, {"attachments", json::array()}};
    e["attachments"].push_back({{"url", u.url}});
    // Defect and signature entries show their own photos.
    if (!e["value"].is_array()) continue;
    // Within an array value, a file goes to each item with the same defect_id, appended to its
    // photos list. A matching signature_id instead sets photos to the single url, so the last such
    // file wins.
    for (auto& item : e["value"]) {
      if (!item.is_object()) continue;
      // An empty id on the file never matches, so a plain question photo is added to no item.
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
    // This runs after all files are placed, so it fills in only the defects that no file matched.
    if (!e["value"].is_array()) continue;
    for (auto& item : e["value"])
      if (item.is_object() && item.contains("defect_id") && !item["photos"].is_array()) item["photos"] = json::array();
  }
  return out;
}

void DevServer::Impl::handleLogin(const httplib::Request& req, httplib::Response& res) {
  // With exceptions off, bad JSON parses to a discarded value, which is not an object, so it gets
  // the 400 answer.
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("identifier") || !body["identifier"].is_string() ||
      !body.contains("password") || !body["password"].is_string()) {
    sendJson(res, 400, errorBody("bad_request", "expected identifier and password"));
    return;
  }
  std::string email = lower(body["identifier"].get<std::string>());
  // Users are searched in fixture order, and the first with the same lowercased email and exact
  // password wins.
  for (const auto& u : users) {
    if (u.email != email || u.password != body["password"].get<std::string>()) continue;
    // Each login issues a fresh 32-byte token. Only its digest is stored and saved, under mu, and
    // earlier tokens stay live.
    std::string token = randomHex(32);
    {
      std::lock_guard lock(mu);
      tokens[sha256Hex(token)] = u.session["user_id"].get<std::string>();
      saveSessions();
    }
    json s = json::object();
    s["user_id"] = u.session["user_id"];
    s["token"] = token;
    s["first_name"] = u.session["first_name"];
    s["last_name"] = u.session["last_name"];
    // expires is thirty days from the time of login.
    s["expires"] = isoUtc(std::chrono::system_clock::now() + std::chrono::hours(24 * 30));
    s["organisation"] = u.session["organisation"];
    s["account_name"] = u.session["account_name"];
    s["role"] = u.session["role"];
    sendJson(res, 200, s);
    return;
  }
  // An unknown email and a wrong password get the same answer.
  sendJson(res, 400, errorBody("invalid_credentials", "unknown e-mail address or wrong password"));
}

void DevServer::Impl::handleSubmit(const httplib::Request& req, httplib::Response& res) {
  auto userId = authenticate(req, res);
  if (!userId) return;
  json body = json::parse(req.body, nullptr, false);
  // requireKeys refuses any missing or extra top-level key. A body that is not JSON fails here
  // too, since the discarded value is not an object.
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
  // A user id with no fixture user appears as itself in submitted_by.
  const User* user = userById(*userId);
  Stored s;
  s.payload = body;
  s.userId = *userId;
  s.answers = body["answers"];
  // The random UUID is both submitted_form_id and the name of the copy written under submissions/.
  std::string id = packages::uuidV4();
  s.record = {{"submitted_form_id", id},
              {"form_id", body["form_id"]},
              {"form_name", (*form)["form_name"]},
              {"submitted_by", user ? user->session["first_name"].get<std::string>() + " " +
                                          user->session["last_name"].get<std::string>()
                                    : *userId},
              {"submission_time", body["submit_time"]},
              {"form_type", (*form)["form_type"]}};
  fs::create_directories(dataDir + "/submissions");
  // The record, user and full payload are written out before the submission is added to memory.
  std::ofstream(dataDir + "/submissions/" + id + ".json")
      << json{{"record", s.record}, {"user_id", s.userId}, {"payload", s.payload}}.dump(2);
  {
    std::lock_guard lock(mu);
    addSubmission(std::move(s));
  }
  sendJson(res, 200, {{"submitted_form_id", id}});
}

// Reads the body itself instead of letting httplib buffer it, so each multipart part streams into
// its own temporary file under uploads/. The request is logged and answered only after the whole
// body has been read.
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
          // A new part header closes the previous part's file before opening the next; returning
          // false when the open fails stops the reading.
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
          // With chunks of 3 and then 10 bytes, head takes 3 and then 5.
          if (p.head.size() < 8) p.head.append(data, std::min(len, 8 - p.head.size()));
          p.meta.size += len;
          out.write(data, static_cast<std::streamsize>(len));
          return static_cast<bool>(out);
        });
    out.close();
  } else {
    readOk = reader([&](const char* data, std::size_t len) {
      // A body that is not multipart is kept whole in the log entry.
      entry.body.append(data, len);
      return true;
    });
  }
  for (const auto& p : parts) entry.parts.push_back(p.meta);

  // Checks run inside the normal answer, so a behaviour body skips them, and its temporary files
  // are still removed below.
  answer(req, res, std::move(entry), [&](httplib::Response& r) {
    if (!readOk) return sendJson(r, 400, errorBody("bad_request", "the request body could not be read"));
    auto userId = authenticate(req, r);
    if (!userId) return;
    std::string formId = req.get_param_value("submitted_form_id");
    std::string questionId = req.get_param_value("question_id");
    std::string defectId = req.get_param_value("defect_id");
    std::string signatureId = req.get_param_value("signature_id");
    // image must be exactly "true" and question_id non-empty. defect_id and signature_id may both
    // be empty, but not both set.
    if (req.get_param_value("image") != "true" || questionId.empty() || (!defectId.empty() && !signatureId.empty()))
      return sendJson(r, 400,
                      errorBody("bad_request",
                                "expected image=true, question_id and at most one of "
                                "defect_id and signature_id"));
    if (parts.size() != 1 || parts[0].meta.name != "photo_upload")
      return sendJson(r, 400, errorBody("bad_request", "expected exactly one part named photo_upload"));
    // mu is held from the submission check through addFile.
    std::lock_guard lock(mu);
    if (!submissionById(formId))
      return sendJson(r, 404, errorBody("unknown_submission", "no submission has this submitted_form_id"));
    StoredFile sf;
    StoredUpload& u = sf.info;
    std::string type = sniffContentType(parts[0].head);
    // The stored name's extension comes from the sniffed bytes, not the client's name or type, and
    // any other type gets none; the client's content type is kept only as metadata.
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
    // Renaming and then clearing tmpPath keeps the cleanup loop from deleting the stored file.
    fs::rename(parts[0].tmpPath, u.path);
    parts[0].tmpPath.clear();
    // The answer is sent before addFile moves sf, because u refers into sf.
    sendJson(r, 200, {{"file_id", u.fileId}, {"url", u.url}, {"size", u.size}});
    addFile(std::move(sf));
  });
  std::error_code ec;
  // Removes every temporary file still named: refused uploads, extra parts and requests a
  // behaviour answered. The error_code overload keeps a failed removal from throwing.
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
    // Scans every file, and the last one with the id wins. The info is copied so that mu is not
    // held while streaming.
    for (const auto& f : files)
      if (f.info.fileId == id) found = f.info;
  }
  if (!found) return sendJson(res, 404, errorBody("not_found", "no such file"));
  std::string path = found->path;
  std::ifstream probe(path, std::ios::binary);
  std::string head(8, '\0');
  probe.read(head.data(), 8);
  // head is trimmed to the bytes actually read, so a short file is sniffed without padding.
  head.resize(static_cast<std::size_t>(probe.gcount()));
  res.status = 200;
  // Content-Length is the size recorded when stored. Each call reopens the file and sends at most
  // 64 KiB from offset, so a 150 KiB file is read at 0, 64 and 128 KiB. Returning false at end of
  // file or on a failed write ends the answer.
  res.set_content_provider(found->size, sniffContentType(head),
                           [path](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             std::ifstream in(path, std::ios::binary);
                             in.seekg(static_cast<std::streamoff>(offset));
                             std::vector<char> buf(std::min<std::size_t>(length, std::size_t{64} * 1024));
                             in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                             auto n = static_cast<std::size_t>(in.gcount());
                             return n > 0 && sink.write(buf.data(), n);
                           });
}

void DevServer::Impl::routes() {
  // simple wraps a plain handler so each request is logged, with its body unless multipart, and
  // passes through answer; /upload does without it, as it logs and answers itself after streaming.
  auto simple = [this](auto handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      LoggedRequest e = entryFor(req);
      if (!req.is_multipart_form_data()) e.body = req.body;
      answer(req, res, std::move(e), [&](httplib::Response& r) { handler(req, r); });
    };
  };
  // Sends a whole fixture member to an authenticated caller, read without mu because the fixture
  // no longer changes once started.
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
  // Lists only each stored record, without answers or payload, in the order stored.
  svr->Get("/submitted", simple([this](const auto& req, auto& res) {
             if (!authenticate(req, res)) return;
             json list = json::array();
             std::lock_guard lock(mu);
             for (const auto& s : submitted) list.push_back(s.record);
             sendJson(res, 200, list);
           }));
  svr->Get("/answers", simple([this](const auto& req, auto& res) {
             if (!authenticate(req, res)) return;
             // mu is held across answersOf, which reads both submitted and files.
             std::lock_guard lock(mu);
             Stored* s = submissionById(req.get_param_value("submitted_form_id"));
             if (!s)
               return sendJson(res, 404, errorBody("unknown_submission", "no submission has this submitted_form_id"));
             sendJson(res, 200, answersOf(*s));
           }));
  svr->Post("/submit", simple([this](const auto& req, auto& res) { handleSubmit(req, res); }));
  svr->Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) { handleUpload(req, res, reader); });
  // The pattern allows only letters, digits, dot, underscore and hyphen, so the captured id can
  // never hold a slash.
  svr->Get(R"(/files/([A-Za-z0-9._-]+))", simple([this](const auto& req, auto& res) { handleFile(req, res); }));

  // Everything else is logged too, and answers 404 unless a behaviour says otherwise.
  auto notFound =
      simple([](const auto&, auto& res) { sendJson(res, 404, errorBody("not_found", "no such endpoint")); });
  // These are registered after the real routes, and httplib tries handlers in registration order,
  // so they get only unmatched paths.
  svr->Get(".*", notFound);
  svr->Post(".*", notFound);
  svr->Put(".*", notFound);
  svr->Patch(".*", notFound);
  svr->Delete(".*", notFound);
}

}  // namespace devserver
