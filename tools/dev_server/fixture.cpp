// The fixture: users, forms, sites and submitted forms (with their files) that
// the server answers from, read once at start.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "server_impl.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;

json readJsonFile(const fs::path& p) {
  std::ifstream in(p);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  try {
    return json::parse(in);
  } catch (const std::exception& e) {
    throw std::runtime_error(p.string() + ": " + e.what());
  }
}

}  // namespace

std::string defaultFixtureDir() { return DEVSERVER_DEFAULT_FIXTURE_DIR; }

void requireKeys(const json& obj, const std::vector<std::string>& keys, const std::string& what) {
  if (!obj.is_object() || obj.size() != keys.size())
    throw std::runtime_error(what + ": expected an object with exactly the keys the app reads");
  for (const auto& k : keys)
    if (!obj.contains(k)) throw std::runtime_error(what + ": missing key " + k);
}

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

}  // namespace devserver
