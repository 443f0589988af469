// The fixture: users, forms, sites and submitted forms (with their files) that
// the server answers from, read once at start.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "server_impl.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;

// Builds a value from the library's parse events, appending each member to its object. The
// library's own parser looks every key up in the ordered object first, which takes minutes for
// an object of half a million answers; a fixture names each key once.
class AppendingBuilder {
 public:
  // root_ is filled in place: the first value parsed, when no container is open, replaces it, and
  // every later value goes below it, so the caller keeps root alive until sax_parse returns.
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
  // The member name waits in the slot of the innermost open container until insert moves it out
  // with the member's value; keys_ has one slot for each entry of open_.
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
  // The returned address lets open push a new container onto open_. That pointer into its parent's
  // storage stays valid because, while a container is open, values go only into it and never into
  // its parent.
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
    // Appends straight to the ordered object's underlying vector of key and value pairs without
    // looking for an existing key, so a key given twice in one fixture object is kept twice.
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
  // end_object and end_array both just pop, relying on the parser to pair each end with its start.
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

// An unreadable file throws with its path; a parse error throws with the path and the message that
// parse_error recorded.
json readJsonFile(const fs::path& p) {
  std::ifstream in(p);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  json root;
  AppendingBuilder builder(root);
  if (!json::sax_parse(in, &builder)) throw std::runtime_error(p.string() + ": " + builder.error());
  return root;
}

}  // namespace

std::string defaultFixtureDir() { return DEVSERVER_DEFAULT_FIXTURE_DIR; }

// Equal size plus every key present means exactly these keys: for keys {a,b}, the object {a,c}
// passes the size check but fails on missing key b.
void requireKeys(const json& obj, const std::vector<std::string>& keys, const std::string& what) {
  if (!obj.is_object() || obj.size() != keys.size())
    throw std::runtime_error(what + ": expected an object with exactly the keys the app reads");
  for (const auto& k : keys)
    if (!obj.contains(k)) throw std::runtime_error((what + ": missing key ").append(k));
}

void DevServer::Impl::loadFixture() {
  fs::path dir(fixtureDir);
  // The email is lowercased here, as login lowercases the identifier, so case never matters. The
  // six other keys become the session fields that login copies into its answer.
  for (const auto& u : readJsonFile(dir / "users.json")) {
    requireKeys(u, {"email", "password", "user_id", "first_name", "last_name", "organisation", "account_name", "role"},
                "users.json entry");
    User user{lower(u["email"].get<std::string>()), u["password"].get<std::string>(), json::object()};
    for (const char* k : {"user_id", "first_name", "last_name", "organisation", "account_name", "role"})
      user.session[k] = u[k];
    users.push_back(std::move(user));
  }
  // Forms and sites are kept whole, as read, for the listing endpoints; each entry is only checked
  // for its exact key set.
  forms = readJsonFile(dir / "forms.json");
  for (const auto& f : forms) requireKeys(f, {"form_id", "form_name", "form_type", "sections", "questions"}, "form");
  sites = readJsonFile(dir / "sites.json");
  for (const auto& s : sites) requireKeys(s, {"site_id", "site_name", "address"}, "site");

  // A submitted form in the fixture: the listed record's keys plus its
  // "answers" and the "files" (in fixture/files/) attached to it.
  for (const auto& entry : readJsonFile(dir / "submitted.json")) {
    Stored s;
    s.fromFixture = true;
    // answers and files are split off first, so the rest must be exactly the six record keys; an
    // entry with any other key stops the load.
    s.answers = entry.value("answers", json::object());
    s.record = entry;
    s.record.erase("answers");
    s.record.erase("files");
    requireKeys(s.record, {"submitted_form_id", "form_id", "form_name", "submitted_by", "submission_time", "form_type"},
                "submitted form");
    for (const auto& f : entry.value("files", json::array())) {
      std::string name = f.at("file").get<std::string>();
      fs::path p = dir / "files" / name;
      // A name with a slash is refused, so a file comes only from directly inside files/, and a
      // missing file stops the load.
      if (name.find('/') != std::string::npos || !fs::is_regular_file(p))
        throw std::runtime_error("fixture file missing: " + p.string());
      StoredFile sf;
      sf.fromFixture = true;
      StoredUpload& u = sf.info;
      // Each load gives fixture files new random ids that keep the file's extension.
      u.fileId = randomHex(16) + p.extension().string();
      u.submittedFormId = s.record["submitted_form_id"].get<std::string>();
      u.questionId = f.at("question_id").get<std::string>();
      u.defectId = f.value("defect_id", "");
      u.signatureId = f.value("signature_id", "");
      u.clientFileName = name;
      u.path = p.string();
      u.size = fs::file_size(p);
      std::ifstream in(p, std::ios::binary);
      // The first eight bytes decide the content type, as they do for uploads.
      std::string head(8, '\0');
      in.read(head.data(), 8);
      u.contentType = sniffContentType(head);
      addFile(std::move(sf));
    }
    addSubmission(std::move(s));
  }
}

}  // namespace devserver
