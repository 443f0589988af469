// The dev server's life cycle and its interface to tests: start and stop, the
// behaviours, the request log and what the app stored during the run.
#include "dev_server.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "server_impl.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;

// Returns the value of the first pair whose key matches exactly, so a repeated key answers with
// its earliest value; the match is case-sensitive, which is why header names must be asked for in
// lower case.
std::optional<std::string> lookup(const Pairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return v;
  return std::nullopt;
}

}  // namespace

std::string lower(std::string s) {
  // The cast to unsigned char keeps bytes above 0x7F a valid argument to std::tolower.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Hashes the text with SHA-256 and spells the digest in lower-case hex, high nibble first, two
// digits per byte: 32 bytes give 64 characters, and a byte 0xA7 gives "a7".
std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0xf];
  }
  return out;
}

// Merges the stored map into `tokens`, overwriting equal keys; a missing file, unparsable text or
// a non-object leaves `tokens` as it was, and non-string values are skipped.
void DevServer::Impl::loadSessions() {
  std::ifstream in(sessionsFile());
  if (!in) return;
  json stored = json::parse(in, nullptr, false);
  if (!stored.is_object()) return;
  std::lock_guard lock(mu);
  for (const auto& [digest, userId] : stored.items())
    if (userId.is_string()) tokens[digest] = userId.get<std::string>();
}

// Reads `tokens` without taking `mu`, so callers hold it. Writing a temporary file, restricting it
// to the owner and then renaming it replaces the sessions file whole.
void DevServer::Impl::saveSessions() {
  json stored = json::object();
  for (const auto& [digest, userId] : tokens) stored[digest] = userId;
  const std::string temp = sessionsFile() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << stored.dump();
    if (!out) throw std::runtime_error("cannot write " + temp);
  }
  ::chmod(temp.c_str(), 0600);
  fs::rename(temp, sessionsFile());
}

// Gives two hex digits per random byte: 16 bytes give a 32-character string.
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

// Tests whether `head` starts with the PNG or JPEG signature (rfind at 0 is a starts-with test);
// anything else is octet-stream.
std::string sniffContentType(const std::string& head) {
  if (head.rfind("\x89PNG", 0) == 0) return "image/png";
  if (head.rfind("\xFF\xD8\xFF", 0) == 0) return "image/jpeg";
  return "application/octet-stream";
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const { return lookup(headers, name); }
std::optional<std::string> LoggedRequest::queryValue(std::string_view key) const { return lookup(query, key); }

// The returned pointer points into `users` and is only good while that vector is unchanged.
const User* DevServer::Impl::userById(const std::string& id) const {
  for (const auto& u : users)
    if (u.session["user_id"] == id) return &u;
  return nullptr;
}

const json* DevServer::Impl::formById(const std::string& id) const {
  for (const auto& f : forms)
    if (f["form_id"] == id) return &f;
  return nullptr;
}

// `submissionIndex` holds positions in `submitted`; the pointer is invalidated by the next
// addSubmission.
DevServer::Impl::Stored* DevServer::Impl::submissionById(const std::string& id) {
  auto it = submissionIndex.find(id);
  return it == submissionIndex.end() ? nullptr : &submitted[it->second];
}

void DevServer::Impl::addSubmission(Stored s) {
  // The size before push_back is the new entry's position: with three stored it maps the id to 3.
  // A repeated id is remapped to the newest entry. The get throws when the record's id is not a
  // string.
  submissionIndex[s.record["submitted_form_id"].get<std::string>()] = submitted.size();
  submitted.push_back(std::move(s));
}

void DevServer::Impl::addFile(StoredFile f) {
  // Files are grouped by submission as positions in `files`, taken before the push.
  filesOfSubmission[f.info.submittedFormId].push_back(files.size());
  files.push_back(std::move(f));
}

DevServer::DevServer(Options options) : impl_(std::make_unique<Impl>()) { impl_->opt = std::move(options); }

// Only a temporary dir made by start() is removed; removal errors are ignored.
DevServer::~DevServer() {
  stop();
  if (impl_->ownsDataDir) {
    std::error_code ec;
    fs::remove_all(impl_->dataDir, ec);
  }
}

void DevServer::start() {
  Impl& d = *impl_;
  // `started` is set before anything can throw, so a failed start cannot be retried.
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
  d.loadSessions();
  // The certificate goes into the data dir, so it must come after that dir exists.
  d.makeCertificate();

  d.svr = std::make_unique<httplib::SSLServer>(d.certFile().c_str(), d.keyFile().c_str());
  if (!d.svr->is_valid()) throw std::runtime_error("cannot load the certificate from " + d.dataDir);
  d.svr->new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Four gibibytes: 4 << 30.
  d.svr->set_payload_max_length(std::size_t{4} << 30);  // uploads of a few hundred MB
  d.svr->set_read_timeout(30, 0);
  d.routes();

  // Port 0 lets the system choose; a failed bind leaves `port` unset, and the check below turns
  // that into an error.
  if (d.opt.port == 0) {
    d.port = d.svr->bind_to_any_port("127.0.0.1");
  } else if (d.svr->bind_to_port("127.0.0.1", d.opt.port)) {
    d.port = d.opt.port;
  }
  if (d.port <= 0) throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(d.opt.port));
  // Fixture attachments get their addresses once the port is known.
  for (auto& f : d.files) f.info.url = d.baseUrl() + "/files/" + f.info.fileId;
  // `listenEnded` lets the wait below end when listening fails instead of spinning forever.
  d.thread = std::thread([&d] {
    d.svr->listen_after_bind();
    d.listenEnded = true;
  });
  // httplib's stop() does nothing until its accept loop runs, so wait for it.
  while (!d.svr->is_running() && !d.listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A server that never ran is joined before throwing so the thread is not left joinable.
  if (!d.svr->is_running()) {
    d.thread.join();
    throw std::runtime_error("the server stopped at once");
  }
}

// Raising `stopping` under `mu` and waking `stopCv` cuts short answers held back by delayMs before
// the listener stops. Before start(), only the flag changes.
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
  // A `times` of 0 removes the path's behaviour; any other value replaces it.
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
  // Returns a copy taken under the lock, so callers can read it while requests keep arriving.
  return impl_->log;
}

void DevServer::clearLog() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

std::vector<Submission> DevServer::submissions() const {
  std::lock_guard lock(impl_->mu);
  std::vector<Submission> out;
  // Submissions loaded from the fixture are left out; only this run's are returned.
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
  // Called with `mu` held, as saveSessions requires, so the empty map is persisted at once.
  impl_->saveSessions();
}

}  // namespace devserver
