// Talks to the dev server over verified HTTPS, as the app's client does.
#include "dev_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

// Declared for posix_spawn, which hands the test's own environment to the spawned server.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using devserver::Behaviour;
using devserver::DevServer;

const char* kEmail = "inspector@example.com";
const char* kPassword = "FireDoor#2024";

// json is ordered_json, which keeps keys in the order they were parsed. Comparing against a vector
// therefore checks both which keys are present and their order.
std::vector<std::string> keysOf(const json& obj) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : obj.items()) keys.push_back(k);
  return keys;
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The client trusts only the server's CA file and verifies the certificate against the host name
// given, so passing "localhost" tests the certificate's second name.
std::unique_ptr<httplib::SSLClient> clientFor(const DevServer& server, const std::string& host = "127.0.0.1") {
  auto c = std::make_unique<httplib::SSLClient>(host, server.port());
  c->set_ca_cert_path(server.caFile().c_str());
  c->enable_server_certificate_verification(true);
  return c;
}

class DevServerTest : public ::testing::Test {
 protected:
  // A fatal ASSERT here makes gtest skip the test body. Every test therefore starts signed in,
  // with the three headers the endpoints check.
  void SetUp() override {
    server.start();
    client = clientFor(server);
    auto res = client->Post("/users/login", loginBody(kEmail, kPassword), "text/plain; charset=utf-8");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    ASSERT_EQ(res->status, 200);
    session = json::parse(res->body);
    // These three headers are exactly the ones EveryEndpointButLoginChecksTheThreeHeaders removes
    // or corrupts case by case.
    auth = {{"user-id", session["user_id"]}, {"authorization", session["token"]}, {"app-version", "1.4.2"}};
  }

  static std::string loginBody(const std::string& id, const std::string& pw) {
    return json{{"identifier", id}, {"password", pw}, {"firebase_token", ""}, {"app_version", "1.4.2"}}.dump();
  }

  // Returns a null json when the request itself fails, so callers that index the result see null
  // rather than a parse error.
  json getJson(const std::string& path, int wantStatus = 200) {
    auto res = client->Get(path.c_str(), auth);
    EXPECT_TRUE(res) << path;
    if (!res) return nullptr;
    EXPECT_EQ(res->status, wantStatus) << path << ": " << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    return json::parse(res->body);
  }

  // Returns an empty string when the request fails, which callers check with
  // ASSERT_FALSE(id.empty()).
  std::string submit(const std::string& formId, json answers) {
    json payload = {{"form_id", formId},
                    {"answers", std::move(answers)},
                    {"submit_time", "2024-12-05T10:15:00.000"},
                    {"latitude", -33.8688},
                    {"longitude", 151.2093}};
    auto res = client->Post("/submit", auth, payload.dump(), "text/plain; charset=utf-8");
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << res->body;
    json body = json::parse(res->body);
    EXPECT_EQ(keysOf(body), std::vector<std::string>{"submitted_form_id"});
    return body["submitted_form_id"].get<std::string>();
  }

  httplib::Result upload(const std::string& query, const std::string& content, const std::string& part = "photo_upload",
                         const std::string& filename = "image.png") {
    // A single multipart part named by `part`. Tests pass other part names, such as "file", to see
    // the upload refused.
    httplib::MultipartFormDataItems items = {{part, content, filename, "application/octet-stream"}};
    return client->Post(("/upload?" + query).c_str(), auth, items);
  }

  DevServer server;
  std::unique_ptr<httplib::SSLClient> client;
  json session;
  httplib::Headers auth;
};

// The session's keys are compared as an ordered list, so any reordering of the login answer fails
// this test.
TEST_F(DevServerTest, LoginAnswersTheEightSessionKeysWithAFreshToken) {
  EXPECT_EQ(keysOf(session), (std::vector<std::string>{"user_id", "token", "first_name", "last_name", "expires",
                                                       "organisation", "account_name", "role"}));
  EXPECT_EQ(session["user_id"], "usr-1001");
  EXPECT_EQ(session["first_name"], "Jordan");
  EXPECT_TRUE(session["organisation"].is_object());
  for (const char* k : {"user_id", "token", "first_name", "last_name", "expires", "account_name", "role"})
    EXPECT_TRUE(session[k].is_string()) << k;
  // E-mail addresses match whatever their case; each sign-in gets its own token.
  auto again = client->Post("/users/login", loginBody("INSPECTOR@Example.com", kPassword), "text/plain");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->status, 200);
  EXPECT_NE(json::parse(again->body)["token"], session["token"]);
}

TEST_F(DevServerTest, LoginRefusesBadCredentialsWithAnErrorObject) {
  struct Case {
    std::string body, errorName;
  } cases[] = {
      {loginBody(kEmail, "wrong"), "invalid_credentials"},
      {loginBody("nobody@example.com", kPassword), "invalid_credentials"},
      {loginBody("supervisor@example.com", kPassword), "invalid_credentials"},  // another user's password
      {"not json", "bad_request"},
      {R"({"identifier": "inspector@example.com"})", "bad_request"},
  };
  for (const auto& c : cases) {
    // Each case expects status 400 and a body whose only key is "error".
    auto res = client->Post("/users/login", c.body, "text/plain");
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, 400) << c.body;
    json body = json::parse(res->body);
    EXPECT_EQ(keysOf(body), std::vector<std::string>{"error"});
    EXPECT_EQ(body["error"]["name"], c.errorName) << c.body;
  }
}

TEST_F(DevServerTest, ClientsThatDoNotTrustTheCertificateAreRefused) {
  // Without a CA path, verification fails during the handshake, so no HTTP status ever arrives.
  httplib::SSLClient untrusting("127.0.0.1", server.port());
  untrusting.enable_server_certificate_verification(true);
  auto res = untrusting.Get("/forms");
  EXPECT_FALSE(res);
  EXPECT_EQ(res.error(), httplib::Error::SSLServerVerification);
  // The certificate names both addresses a client may use.
  auto viaName = clientFor(server, "localhost")->Get("/forms", auth);
  ASSERT_TRUE(viaName) << httplib::to_string(viaName.error());
  EXPECT_EQ(viaName->status, 200);
}

// Each case is sent to all six authenticated endpoints, and every answer must carry that case's
// status and error name.
TEST_F(DevServerTest, EveryEndpointButLoginChecksTheThreeHeaders) {
  std::string token = session["token"];
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
    const char* errorName;
  } cases[] = {
      {"no headers", {}, 401, "invalid_token"},
      {"unknown token",
       {{"user-id", "usr-1001"}, {"authorization", "0123"}, {"app-version", "1"}},
       401,
       "invalid_token"},
      {"Bearer prefix",
       {{"user-id", "usr-1001"}, {"authorization", "Bearer " + token}, {"app-version", "1"}},
       401,
       "invalid_token"},
      {"another user's id",
       {{"user-id", "usr-1002"}, {"authorization", token}, {"app-version", "1"}},
       401,
       "invalid_token"},
      {"no app version", {{"user-id", "usr-1001"}, {"authorization", token}}, 400, "missing_app_version"},
  };
  // Submitted with valid headers, so the /answers and /upload requests below name a real form.
  // Their refusals can then come only from the headers.
  std::string id = submit("fire_door_inspection", json::object());
  for (const auto& c : cases) {
    std::vector<httplib::Result> results;
    for (const char* path : {"/forms", "/sites", "/submitted"}) results.push_back(client->Get(path, c.headers));
    results.push_back(client->Get(("/answers?submitted_form_id=" + id).c_str(), c.headers));
    results.push_back(client->Post("/submit", c.headers, R"({"form_id": "fire_door_inspection"})", "text/plain"));
    results.push_back(client->Post(("/upload?image=true&question_id=fd_photos&submitted_form_id=" + id).c_str(),
                                   c.headers,
                                   httplib::MultipartFormDataItems{{"photo_upload", "x", "x.png", "image/png"}}));
    for (const auto& res : results) {
      ASSERT_TRUE(res) << c.what;
      EXPECT_EQ(res->status, c.status) << c.what;
      EXPECT_EQ(json::parse(res->body)["error"]["name"], c.errorName) << c.what;
    }
  }
  // Only the setup submission was stored and no upload was accepted, which shows refused requests
  // leave no trace.
  EXPECT_EQ(server.submissions().size(), 1u);
  EXPECT_TRUE(server.uploads().empty());
  // revokeTokens invalidates the session made in SetUp, so the next request with the same headers
  // gets 401.
  server.revokeTokens();
  EXPECT_EQ(getJson("/forms", 401)["error"]["name"], "invalid_token");
}

TEST_F(DevServerTest, FormsUseEveryQuestionKindWithTheKeysTheAppReads) {
  json forms = getJson("/forms");
  ASSERT_TRUE(forms.is_array());
  ASSERT_GE(forms.size(), 2u);
  std::set<std::string> kinds;
  bool dependent = false, required = false, optional = false;
  for (const auto& form : forms) {
    EXPECT_EQ(keysOf(form), (std::vector<std::string>{"form_id", "form_name", "form_type", "sections", "questions"}));
    EXPECT_TRUE(form["sections"].is_array());
    // Collects only the ids of questions seen so far, so each dependency has to point at an
    // earlier question in the same form.
    std::set<std::string> earlierIds;
    for (const auto& q : form["questions"]) {
      std::string kind = q["question_type"];
      kinds.insert(kind);
      EXPECT_TRUE(q["question_id"].is_string());
      EXPECT_TRUE(q["required"].is_boolean() || q["required"].is_null());
      required |= q["required"] == true;
      optional |= q["required"] == false;
      // Question kinds whose data_type has to be an object. A multiple_choice question needs an
      // array instead.
      static const std::set<std::string> objectTyped = {
          "owner_details", "additional_details", "json", "multiple_answer", "defects", "multi_sig", "sign"};
      if (objectTyped.count(kind)) {
        EXPECT_TRUE(q["data_type"].is_object()) << q["question_id"];
      }
      if (kind == "multiple_choice") {
        EXPECT_TRUE(q["data_type"].is_array()) << q["question_id"];
      }
      if (q["dependencies"].is_array()) {
        for (const auto& d : q["dependencies"]) {
          EXPECT_EQ(keysOf(d), (std::vector<std::string>{"question_id", "type", "value", "operation"}));
          EXPECT_TRUE(earlierIds.count(d["question_id"])) << "dependency on an unknown question";
          EXPECT_TRUE(d["type"] == "boolean" || d["type"] == "int" || d["type"] == "text");
          dependent = true;
        }
      }
      earlierIds.insert(q["question_id"].get<std::string>());
    }
    EXPECT_EQ(form["questions"].back()["question_type"], "sign") << "the sign row is the form's DONE button";
  }
  // The set of question kinds across all forms has to match this list exactly, with none missing
  // and none extra.
  EXPECT_EQ(kinds, (std::set<std::string>{"site", "text", "date", "time", "datetime", "image_upload", "int", "boolean",
                                          "multiple_choice", "owner_address", "owner_details", "additional_details",
                                          "json", "multiple_answer", "defects", "multi_sig", "sign"}));
  EXPECT_TRUE(dependent);
  EXPECT_TRUE(required);
  EXPECT_TRUE(optional);
}

TEST_F(DevServerTest, SitesAndSubmittedFormsHaveExactlyTheirKeys) {
  json sites = getJson("/sites");
  ASSERT_TRUE(sites.is_array());
  ASSERT_FALSE(sites.empty());
  for (const auto& s : sites) {
    EXPECT_EQ(keysOf(s), (std::vector<std::string>{"site_id", "site_name", "address"}));
    EXPECT_EQ(keysOf(s["address"]),
              (std::vector<std::string>{"address_one", "address_two", "suburb", "state", "postcode", "country"}));
  }
  json submitted = getJson("/submitted");
  ASSERT_TRUE(submitted.is_array());
  ASSERT_FALSE(submitted.empty());
  for (const auto& s : submitted)
    EXPECT_EQ(keysOf(s), (std::vector<std::string>{"submitted_form_id", "form_id", "form_name", "submitted_by",
                                                   "submission_time", "form_type"}));
}

TEST_F(DevServerTest, FixtureAnswersLinkToImagesTheServerServesWithoutHeaders) {
  // A submission from the server's fixture whose answers link to the fixture's image files.
  json answers = getJson("/answers?submitted_form_id=c41f07b2-8e3d-4a96-b1d4-5e2a9c7f8b03");
  for (const auto& [qid, entry] : answers.items()) {
    EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"value", "attachments"})) << qid;
    EXPECT_TRUE(entry["attachments"].is_array()) << qid;
  }
  json attendee = answers["bd_attendees"]["value"][0];
  json defect = answers["bd_defects"]["value"][0];
  // An attendee's photos field is a single URL string, while a defect's photos field is an array.
  ASSERT_TRUE(attendee["photos"].is_string());
  ASSERT_EQ(defect["photos"].size(), 1u);
  EXPECT_EQ(answers["bd_sign"]["attachments"].size(), 1u);
  struct Case {
    std::string url, fixtureFile;
  } cases[] = {
      {answers["bd_water_photos"]["attachments"][0]["url"], "balcony_ponding.png"},
      {defect["photos"][0], "balcony_ponding.png"},
      {attendee["photos"], "attendee_signature.png"},
      {answers["bd_sign"]["attachments"][0]["url"], "inspector_signature.png"},
  };
  // A bare client sends none of the app's headers, so a 200 here shows /files needs no
  // authentication.
  httplib::SSLClient bare("127.0.0.1", server.port());  // an image widget sends none of the app's headers
  bare.set_ca_cert_path(server.caFile().c_str());
  bare.enable_server_certificate_verification(true);
  for (const auto& c : cases) {
    // rfind with position 0 tests for a prefix. For example, baseUrl() + "/files/abc.png" passes,
    // and the suffix "/files/abc.png" becomes the request path.
    ASSERT_EQ(c.url.rfind(server.baseUrl() + "/files/", 0), 0u) << c.url;
    auto res = bare.Get(c.url.substr(server.baseUrl().size()).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(res->body, readFile(fs::path(DEV_SERVER_FIXTURE_FILES) / c.fixtureFile)) << c.url;
  }
}

TEST_F(DevServerTest, SubmittedFormIsListedWithItsUploadsAttached) {
  std::string defectId = "d-1", signatureId = "s-1";
  json answers = {
      {"fd_door_location", {{"value", "Level 2, FD-2.01"}, {"attachments", json::array()}}},
      {"fd_photos", {{"value", "true"}, {"attachments", json::array()}}},
      {"fd_defects",
       {{"value",
         {{{"defect_id", defectId}, {"Location", "FD-2.01"}, {"photos", "image_upload"}},
          {{"defect_id", "d-2"}, {"Location", "FD-2.04"}, {"photos", "image_upload"}}}},
        {"attachments", json::array()}}},
      {"fd_sign", {{"value", {{"Date", "2024-12-05T10:14:00.000"}}}, {"attachments", json::array()}}},
  };
  std::string id = submit("fire_door_inspection", answers);
  ASSERT_FALSE(id.empty());
  // 3008 bytes in total, so the size and content checks below compare a binary body, not a short
  // text.
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(3000, 'p');
  struct Up {
    std::string query, content;
  } ups[] = {
      {"image=true&submitted_form_id=" + id + "&question_id=fd_photos", png},
      {"image=true&submitted_form_id=" + id + "&question_id=fd_defects&defect_id=" + defectId, "\xFF\xD8\xFFjpeg"},
      {"image=true&submitted_form_id=" + id + "&question_id=bd_attendees&signature_id=" + signatureId, "sig"},
  };
  for (const auto& u : ups) {
    auto res = upload(u.query, u.content);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_TRUE(json::parse(res->body).is_object());
  }

  json listed = getJson("/submitted");
  ASSERT_TRUE(listed.is_array());
  json mine;
  for (const auto& s : listed)
    if (s["submitted_form_id"] == id) mine = s;
  EXPECT_EQ(mine["form_name"], "Fire Door Inspection");
  EXPECT_EQ(mine["form_type"], "single_page");
  EXPECT_EQ(mine["submitted_by"], "Jordan Lee");
  EXPECT_EQ(mine["submission_time"], "2024-12-05T10:15:00.000");

  auto stored = server.uploads();
  // Uploads are listed in arrival order, so the indices 0, 1 and 2 match the order of the upload
  // cases above.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].defectId, defectId);
  EXPECT_EQ(stored[2].signatureId, signatureId);
  EXPECT_EQ(stored[0].clientFileName, "image.png");
  EXPECT_EQ(stored[0].size, png.size());
  EXPECT_EQ(readFile(stored[0].path), png);
  // The stored file lies two levels below the server's data directory, which shows uploads are
  // kept there.
  EXPECT_EQ(fs::path(stored[0].path).parent_path().parent_path(), fs::path(server.dataDir()));

  json got = getJson("/answers?submitted_form_id=" + id);
  EXPECT_EQ(got["fd_door_location"], answers["fd_door_location"]);
  EXPECT_EQ(got["fd_photos"]["attachments"], json::array({{{"url", stored[0].url}}}));
  EXPECT_EQ(got["fd_defects"]["attachments"], json::array({{{"url", stored[1].url}}}));
  // Only the defect whose defect_id was uploaded gets its URL. The other defect's photos become an
  // empty array.
  EXPECT_EQ(got["fd_defects"]["value"][0]["photos"], json::array({stored[1].url}));
  EXPECT_EQ(got["fd_defects"]["value"][1]["photos"], json::array());
  // An upload for a question without an answer still shows up.
  EXPECT_EQ(got["bd_attendees"], (json{{"value", nullptr}, {"attachments", {{{"url", stored[2].url}}}}}));

  auto file = client->Get(stored[0].url.substr(server.baseUrl().size()).c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, png);
  EXPECT_EQ(file->get_header_value("Content-Type"), "image/png");

  auto subs = server.submissions();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].payload["answers"], answers);
  EXPECT_EQ(subs[0].userId, "usr-1001");
  EXPECT_EQ(subs[0].record, mine);
}

// Each case has exactly one fault: a body that is not JSON, a missing longitude, an extra key,
// answers given as an array, or an unknown form.
TEST_F(DevServerTest, MalformedSubmissionsAndUploadsAreRefused) {
  std::string id = submit("fire_door_inspection", json::object());
  struct SubmitCase {
    std::string body, errorName;
  } submits[] = {
      {"<html>", "bad_request"},
      {R"({"form_id": "fire_door_inspection", "answers": {}, "submit_time": "t", "latitude": null})", "bad_request"},
      {R"({"form_id": "fire_door_inspection", "answers": {}, "submit_time": "t", "latitude": 1, "longitude": 2,
           "extra": 1})",
       "bad_request"},
      {R"({"form_id": "fire_door_inspection", "answers": [], "submit_time": "t", "latitude": 1, "longitude": 2})",
       "bad_request"},
      {R"({"form_id": "no_such_form", "answers": {}, "submit_time": "t", "latitude": 1, "longitude": 2})",
       "unknown_form"},
  };
  for (const auto& c : submits) {
    auto res = client->Post("/submit", auth, c.body, "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << c.body;
    EXPECT_EQ(json::parse(res->body)["error"]["name"], c.errorName) << c.body;
  }
  struct UploadCase {
    std::string query, part;
    int status;
  } uploads[] = {
      {"image=true&submitted_form_id=nope&question_id=q", "photo_upload", 404},
      {"image=true&submitted_form_id=" + id + "&question_id=q", "file", 400},
      {"image=true&submitted_form_id=" + id, "photo_upload", 400},
      {"image=true&submitted_form_id=" + id + "&question_id=q&defect_id=d&signature_id=s", "photo_upload", 400},
  };
  for (const auto& c : uploads) {
    auto res = upload(c.query, "bytes", c.part);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.query;
    EXPECT_TRUE(json::parse(res->body)["error"].is_object()) << c.query;
  }
  EXPECT_EQ(server.submissions().size(), 1u);
  EXPECT_TRUE(server.uploads().empty());
  // The uploads directory has to stay empty, so refused uploads leave no files behind.
  EXPECT_EQ(fs::directory_iterator(server.dataDir() + "/uploads"), fs::directory_iterator());
}

TEST_F(DevServerTest, BehavioursOverrideStatusAndBodyForAsManyRequestsAsAsked) {
  // A status alone keeps the normal answer: the forms still come, as 201.
  server.setBehaviour("/forms", Behaviour{.status = 201, .times = 1});
  auto first = client->Get("/forms", auth);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 201);
  EXPECT_TRUE(json::parse(first->body).is_array());
  EXPECT_EQ(getJson("/forms").size(), json::parse(first->body).size());  // used up after one request

  // A body replaces the handling: nothing is stored.
  server.setBehaviour("/submit", Behaviour{.status = 500, .body = "<html>oops</html>", .contentType = "text/html"});
  for (int i = 0; i < 2; ++i) {
    auto res = client->Post("/submit", auth, R"({"form_id": "x"})", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "<html>oops</html>");
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
  }
  EXPECT_TRUE(server.submissions().empty());

  // Works on any path, also one the server does not know.
  server.setBehaviour("/health", Behaviour{.body = R"({"ok": true})"});
  auto health = client->Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(json::parse(health->body)["ok"], true);

  // After clearing, the unknown path falls back to 404 and /submit stores normally again.
  server.clearBehaviours();
  EXPECT_EQ(getJson("/health", 404)["error"]["name"], "not_found");
  EXPECT_FALSE(submit("fire_door_inspection", json::object()).empty());
}

TEST_F(DevServerTest, ABehaviourNamingAFileAppliesOnlyToThatFilesUpload) {
  std::string id = submit("fire_door_inspection", json::object());
  const std::string query = "image=true&question_id=q&submitted_form_id=" + id;
  // The behaviour matches only an upload whose part has this file name. Other files pass without
  // using up its one time.
  server.setBehaviour("/upload", Behaviour{.status = 503, .body = "{}", .times = 1, .fileName = "b.png"});
  EXPECT_EQ(upload(query, "a", "photo_upload", "a.png")->status, 200) << "another file passes and leaves it armed";
  EXPECT_EQ(upload(query, "b", "photo_upload", "b.png")->status, 503);
  EXPECT_EQ(upload(query, "b", "photo_upload", "b.png")->status, 200) << "used up by its own file";
  EXPECT_EQ(server.uploads().size(), 2u);
}

TEST_F(DevServerTest, DroppedConnectionCutsTheAnswerShortAfterTheHandlerRan) {
  std::string id = submit("fire_door_inspection", json::object());
  // With no body, the handler still runs and stores the submission, and only the answer is cut
  // off.
  server.setBehaviour("/submit", Behaviour{.dropConnection = true, .times = 1});
  // Both coordinates are present and null. The count of 2 below shows the server accepts that,
  // unlike a payload with longitude missing.
  auto cut = client->Post("/submit", auth,
                          json{{"form_id", "fire_door_inspection"},
                               {"answers", json::object()},
                               {"submit_time", "t"},
                               {"latitude", nullptr},
                               {"longitude", nullptr}}
                              .dump(),
                          "text/plain");
  EXPECT_FALSE(cut);
  EXPECT_EQ(cut.error(), httplib::Error::Read);
  EXPECT_EQ(server.submissions().size(), 2u) << "the server stored it; only the answer was lost";

  // A served file is cut halfway as well.
  ASSERT_EQ(upload("image=true&question_id=q&submitted_form_id=" + id, std::string(100000, 'x'))->status, 200);
  std::string path = server.uploads().at(0).url.substr(server.baseUrl().size());
  // A behaviour keyed on the served file's own path. It applies until cleared, so the request
  // after clearBehaviours gets all 100000 bytes.
  server.setBehaviour(path, Behaviour{.dropConnection = true});
  auto file = client->Get(path.c_str());
  EXPECT_FALSE(file);
  server.clearBehaviours();
  auto whole = client->Get(path.c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), 100000u);
}

TEST_F(DevServerTest, DelayedAnswerOutlastsAShortClientTimeout) {
  server.setBehaviour("/sites", Behaviour{.delayMs = 400, .times = 1});
  // Seconds plus microseconds, so the read times out after 50 ms, well before the 400 ms delay
  // ends.
  client->set_read_timeout(0, 50 * 1000);
  auto late = client->Get("/sites", auth);
  EXPECT_FALSE(late);
  EXPECT_EQ(late.error(), httplib::Error::Read);
  // The next request is answered normally (a new connection, the behaviour used up).
  client->set_read_timeout(120, 0);
  EXPECT_TRUE(getJson("/sites").is_array());
}

TEST_F(DevServerTest, StopCutsAPendingDelayShort) {
  server.setBehaviour("/forms", Behaviour{.delayMs = 60 * 1000});
  std::optional<httplib::Result> late;
  std::thread waiter([&] { late.emplace(client->Get("/forms", auth)); });
  while (server.requests().size() < 2) std::this_thread::yield();  // login, then the delayed request
  server.stop();  // would hang for a minute if the delay were not interruptible
  waiter.join();
  // The stop ends the delay early, and the request is still answered normally with the forms.
  ASSERT_TRUE(late && *late) << httplib::to_string(late->error());
  EXPECT_EQ((*late)->status, 200);
  EXPECT_TRUE(json::parse((*late)->body).is_array());
}

TEST_F(DevServerTest, RequestLogKeepsQueryOrderHeadersPartsAndTextBodies) {
  std::string id = submit("fire_door_inspection", json::object());
  server.clearLog();
  // The defect_id is percent-encoded on the wire. The log has to hold it decoded, "a b&c", with
  // the query pairs in their sent order.
  ASSERT_TRUE(upload("image=true&submitted_form_id=" + id + "&question_id=fd_defects&defect_id=a%20b%26c",
                     std::string(1234, 'z'), "photo_upload", "image1f2e.png"));
  std::string body = R"({"form_id": "no_such_form"})";
  ASSERT_TRUE(client->Post("/submit", auth, body, "text/plain; charset=utf-8"));
  ASSERT_TRUE(client->Get("/nowhere"));

  auto log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  const auto& up = log[0];
  EXPECT_EQ(up.method, "POST");
  EXPECT_EQ(up.path, "/upload");
  EXPECT_EQ(up.query,
            (devserver::Pairs{
                {"image", "true"}, {"submitted_form_id", id}, {"question_id", "fd_defects"}, {"defect_id", "a b&c"}}));
  EXPECT_EQ(up.header("user-id"), "usr-1001");
  EXPECT_EQ(up.header("authorization"), session["token"].get<std::string>());
  EXPECT_EQ(up.header("app-version"), "1.4.2");
  EXPECT_EQ(up.header("remote_addr"), std::nullopt);
  ASSERT_EQ(up.parts.size(), 1u);
  EXPECT_EQ(up.parts[0].name, "photo_upload");
  EXPECT_EQ(up.parts[0].filename, "image1f2e.png");
  EXPECT_EQ(up.parts[0].contentType, "application/octet-stream");
  EXPECT_EQ(up.parts[0].size, 1234u);
  // For a multipart request the log keeps the parts' metadata and leaves the body empty. A text
  // body, as in log[1], is kept whole.
  EXPECT_TRUE(up.body.empty());

  EXPECT_EQ(log[1].body, body);
  EXPECT_EQ(log[1].header("content-type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(log[1].parts.empty());
  EXPECT_EQ(log[2].method, "GET");
  EXPECT_EQ(log[2].path, "/nowhere");
  EXPECT_EQ(log[2].queryValue("x"), std::nullopt);

  server.clearLog();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DevServerTest, FilesAreServedOnlyByTheNamesTheServerGave) {
  // Files the server holds but never handed out, a traversal both encoded and literal, and the
  // bare folder. All must give 404 and never return key material.
  for (const char* path :
       {"/files/cert.pem", "/files/..%2Fcert.pem", "/files/../cert.pem", "/files/key.pem", "/files/"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body.find("PRIVATE"), std::string::npos);
  }
}

TEST(DevServerData, RestartOnTheSameDataDirKeepsTheCertificate) {
  // The process id in the name keeps test processes running at the same time from sharing a
  // directory.
  fs::path dir = fs::path(::testing::TempDir()) / ("dev_server_data_" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string cert;
  {
    DevServer first({.dataDir = dir.string()});
    first.start();
    cert = readFile(first.caFile());
    EXPECT_NE(cert.find("BEGIN CERTIFICATE"), std::string::npos);
    // The private key file must have no group or other permission bits.
    EXPECT_EQ(fs::status(dir / "key.pem").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
  }
  DevServer second({.dataDir = dir.string()});
  second.start();
  EXPECT_EQ(readFile(second.caFile()), cert);
  // A login with an empty object is refused with 400. Getting that answer at all shows the
  // restarted server speaks verified TLS with the certificate the client loaded.
  auto res = clientFor(second)->Post("/users/login", "{}", "text/plain");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 400);
  second.stop();
  fs::remove_all(dir);
}

TEST(DevServerData, BrokenFixtureFailsTheStart) {
  fs::path dir = fs::path(::testing::TempDir()) / ("dev_server_fixture_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::copy(devserver::defaultFixtureDir(), dir, fs::copy_options::recursive);
  json sites = json::parse(readFile(dir / "sites.json"));
  // Adds a key beyond the three a site is allowed, so the server's fixture check must make start()
  // throw.
  sites[0]["region"] = "Sydney";  // a fourth key the app would refuse
  std::ofstream(dir / "sites.json") << sites.dump();
  DevServer server({.fixtureDir = dir.string()});
  EXPECT_THROW(server.start(), std::runtime_error);
  fs::remove_all(dir);
}

// The executable announces where it listens, serves, and ends on SIGTERM.
TEST(DevServerExecutable, PrintsItsAddressAndStopsOnSigterm) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to the pipe's write end. The child also closes the read end it
  // inherits.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {DEV_SERVER_EXE, "--port", "0"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read sees end-of-file if the child exits before it
  // prints a newline.
  close(out[1]);

  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const std::string prefix = "dev_server listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  auto ca = line.find(" ca=");
  ASSERT_NE(ca, std::string::npos) << line;
  int port = std::stoi(line.substr(prefix.size(), ca - prefix.size()));
  std::string caFile = line.substr(ca + 4);

  httplib::SSLClient client("127.0.0.1", port);
  client.set_ca_cert_path(caFile.c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Post("/users/login", R"({"identifier": "inspector@example.com", "password": "FireDoor#2024",
                                           "firebase_token": "", "app_version": "1"})",
                         "text/plain");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  // SIGTERM has to make the server exit normally with status 0, not die from the signal.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(caFile)) << "its own temporary data dir is removed on exit";
}

}  // namespace

namespace {

// A restarted server on the same data directory still knows the sessions it issued, and keeps
// only their digests there; revoked sessions stay revoked across the restart.
TEST(DevServerSessionsTest, ARestartOnTheSameDataDirKeepsTheSessionsAndStoresNoToken) {
  const fs::path dir = fs::temp_directory_path() / ("dev_server_sessions_" + std::to_string(getpid()));
  fs::remove_all(dir);
  json session;
  httplib::Headers auth;
  // Returns -1 when the request fails without an HTTP answer, which keeps a transport failure
  // apart from 401.
  auto formsStatus = [&](DevServer& s) {
    auto res = clientFor(s)->Get("/forms", auth);
    return res ? res->status : -1;
  };
  {
    // Options are given by position here, with the data directory first, so all three servers
    // share dir.
    DevServer first(devserver::Options{dir.string(), "", 0});
    first.start();
    auto res = clientFor(first)->Post(
        "/users/login",
        json{{"identifier", kEmail}, {"password", kPassword}, {"firebase_token", ""}, {"app_version", "1.4.2"}}.dump(),
        "text/plain; charset=utf-8");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    session = json::parse(res->body);
    auth = {{"user-id", session["user_id"]}, {"authorization", session["token"]}, {"app-version", "1.4.2"}};
    EXPECT_EQ(formsStatus(first), 200);
  }
  const std::string stored = readFile(dir / "sessions.json");
  EXPECT_FALSE(stored.empty());
  // The raw token must not appear anywhere in the stored file.
  EXPECT_EQ(stored.find(session["token"].get<std::string>()), std::string::npos) << "only digests are kept";
  // Like the key file, the sessions file must have no group or other permission bits.
  EXPECT_EQ(fs::status(dir / "sessions.json").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  {
    DevServer second(devserver::Options{dir.string(), "", 0});
    second.start();
    EXPECT_EQ(formsStatus(second), 200) << "the session outlives the restart";
    // Revoking on the second server must be written to the data directory, as the third server
    // shows by refusing the same headers.
    second.revokeTokens();
    EXPECT_EQ(formsStatus(second), 401);
  }
  {
    DevServer third(devserver::Options{dir.string(), "", 0});
    third.start();
    EXPECT_EQ(formsStatus(third), 401) << "a revoked session stays revoked";
  }
  fs::remove_all(dir);
}

}  // namespace
