/*
 * Builds each request to the REST server from the configured host, the session headers and the app
 * version read from the build manifest. It sends the request through the shared client and checks
 * the answer. authenticatedGet carries the GET endpoints, while postSubmission and uploadImageAPI
 * carry the posts. Each checks the status with checkServerResponse and looks for an invalid-token
 * error, which adds false to authStream. A lifetime token taken before the first await makes a
 * request whose bloc has gone hand its answer back unchecked. The public wrappers print the
 * failure and rethrow, except submitFormReturnSubmissionId and uploadImageAPI, which turn every
 * failure into a fixed error or into false.
 */
#include "app/BLoCs/vintrel-apibloc/api_bloc.h"

#include <filesystem>
#include <stdexcept>

#include "app/BLoCs/app_bloc.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/worker.h"
#include "packages/http/multipart_request.h"
#include "packages/yaml/yaml_document.h"

namespace app {
namespace {

using packages::http::Headers;
using packages::http::QueryParameters;

const char* const kInvalidResponse = "Failed to get valid response from server";

std::string describe(const std::exception_ptr& e) { return engine::describeException(e); }

// Built outside the coroutines: the compiler mishandles braced lists inside them.
std::string signInBody(const std::string& identifier, const std::string& password, const std::string& pushToken,
                       const std::string& version) {
  Json body = {
      {"identifier", identifier}, {"password", password}, {"firebase_token", pushToken}, {"app_version", version}};
  return body.dump();
}

QueryParameters uploadQuery(const std::string& submittedFormId, const std::string& questionId,
                            const std::optional<std::string>& defectId, const std::optional<std::string>& signatureId) {
  // A non-empty defect id wins over the signature id, and an empty one counts as absent. For
  // example, defectId "" with signatureId "s1" adds signature_id=s1, while defectId "d1" with "s1"
  // adds only defect_id=d1.
  QueryParameters query = {{"image", "true"}, {"submitted_form_id", submittedFormId}, {"question_id", questionId}};
  if (defectId && !defectId->empty())
    query.emplace_back("defect_id", *defectId);
  else if (signatureId && !signatureId->empty())
    query.emplace_back("signature_id", *signatureId);
  return query;
}

Future<uint64_t> fileLength(const std::string& file) {
  // A missing file makes std::filesystem::file_size throw on the worker; the error surfaces where
  // the future is awaited.
  return engine::runInWorker([file] { return static_cast<uint64_t>(std::filesystem::file_size(file)); });
}

QueryParameters answersQuery(const std::string& submittedFormId) { return {{"submitted_form_id", submittedFormId}}; }

packages::http::MultipartFile photoPart(const std::string& file) {
  // The part's file name is the last path component, so "/tmp/imageA.png" is sent as "imageA.png";
  // the content type is the same generic one for every file.
  return {"photo_upload", file, std::filesystem::path(file).filename().string(), "application/octet-stream"};
}

}  // namespace

APIBloc::APIBloc(AppBloc& appBloc, Environment environment, packages::http::Client http,
                 const std::shared_ptr<const engine::ui::AssetBundle>& assets)
    : appBloc_(appBloc),
      environment_(std::move(environment)),
      http_(std::move(http)),
      manifest_(engine::ui::AssetBundle::load(assets, kManifestAsset)) {
  // Read once per run; a failure shows when the version is first needed.
  manifest_.onComplete([](const Future<std::string>&) {});
}

void APIBloc::dispose() {
  authStream_.close();
  http_.transport().cancelTransfers();
}

Future<std::string> APIBloc::getAppVersion() {
  // Every call awaits the same manifest future, and the YAML is parsed anew each time.
  const std::string text = co_await manifest_;
  Json manifest = packages::loadYaml(text);
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string())
    throw std::runtime_error("The build manifest has no version text");
  std::string version = manifest["version"].get<std::string>();
  print(version);
  co_return version;
}

std::string APIBloc::address(const std::string& path, const QueryParameters& query) const {
  if (!environment_.baseApiURL || environment_.baseApiURL->empty())
    throw std::runtime_error("No API host is configured");
  return packages::http::httpsUrl(*environment_.baseApiURL, path, query);
}

Headers APIBloc::sessionHeaders() const {
  if (!sessionHeaderSource_) throw std::runtime_error("No signed-in session");
  return sessionHeaderSource_->sessionHeaders();
}

// Either returns true or throws. For example, 404 prints "404 Unexpected Error" and then throws;
// only the exact codes 300, 400 and 500 get their own log text.
bool APIBloc::checkServerResponse(const HttpResponse& response) {
  const int code = response.statusCode;
  const std::string status = std::to_string(code);
  if (code >= 200 && code <= 299) {
    print(status + " Valid Server Response");
    return true;
  }
  if (code == 300)
    print(status + " Server Redirection");
  else if (code == 400)
    print(status + " Client Errors - App Error");
  else if (code == 500)
    print(status + " Server Error");
  else
    print(status + " Unexpected Error");
  throw std::runtime_error(kInvalidResponse);
}

// Unlike noteInvalidToken, this looks at every status and throws on a body that is not a JSON
// object. Callers run it before checkServerResponse, so a 500 with a non-JSON body fails with the
// FormatException text rather than kInvalidResponse.
void APIBloc::checkForInvalidAuthToken(const HttpResponse& response) {
  Json body = engine::tryParseJson(response.body);
  if (body.is_discarded() || !body.is_object())
    throw std::runtime_error("FormatException: the answer is not a JSON object");
  auto error = body.find("error");
  if (error == body.end() || error->is_null()) return;
  if (!error->is_object()) throw std::runtime_error("The answer's error is not an object");
  auto name = error->find("name");
  if (name != error->end() && name->is_string() && name->get<std::string>() == "invalid_token" &&
      !authStream_.isClosed())
    authStream_.add(false);
}

// The lenient form of the check: it acts only on a 401, and a body that is not JSON, or lacks an
// error object, is silently ignored.
void APIBloc::noteInvalidToken(int statusCode, const std::string& body) {
  if (statusCode != 401 || authStream_.isClosed()) return;
  Json parsed = engine::tryParseJson(body);
  if (!parsed.is_object()) return;
  auto error = parsed.find("error");
  if (error == parsed.end() || !error->is_object()) return;
  auto name = error->find("name");
  if (name != error->end() && name->is_string() && name->get<std::string>() == "invalid_token") authStream_.add(false);
}

Future<HttpResponse> APIBloc::signInAPI(std::string identifier, std::string password) {
  try {
    // Without a push-notification bloc, an empty token is sent.
    const std::string pushToken = appBloc_.firebaseBloc ? appBloc_.firebaseBloc->getToken() : std::string();
    // Once the client has gone, an answer is handed back unread: its caller has gone with it.
    const auto alive = lifetime();
    const std::string version = co_await getAppVersion();
    // A gone client gets an empty response, and the request is never sent.
    if (!alive) co_return HttpResponse{};
    auto response =
        co_await http_.post(address("/users/login"), {}, signInBody(identifier, password, pushToken, version));
    if (!alive) co_return response;
    // The invalid-token check runs before the status check, so a rejected session reaches
    // authStream before the status check throws.
    checkForInvalidAuthToken(response);
    checkServerResponse(response);
    co_return response;
  } catch (...) {
    print(describe(std::current_exception()));
    throw;
  }
}

Future<HttpResponse> APIBloc::authenticatedGet(std::string path, QueryParameters query) {
  // The address and headers are built before any await, so a missing host or session fails before
  // anything goes on the network.
  const std::string url = address(path, query);
  Headers headers = sessionHeaders();
  const auto alive = lifetime();
  headers.emplace_back("app-version", co_await getAppVersion());
  auto response = co_await http_.get(url, std::move(headers));
  // Once the bloc has gone, the answer comes back with neither the token nor the status checked.
  if (!alive) co_return response;
  // Called before checkServerResponse, so a 401 naming an invalid token notifies authStream even
  // though the status check then throws.
  noteInvalidToken(response.statusCode, response.body);
  checkServerResponse(response);
  co_return response;
}

Future<HttpResponse> APIBloc::getForms() {
  try {
    co_return co_await authenticatedGet("/forms", {});
  } catch (...) {
    print(describe(std::current_exception()));
    throw;
  }
}

Future<HttpResponse> APIBloc::getSites() {
  try {
    auto response = co_await authenticatedGet("/sites", {});
    simpleConsoleDebugging("GetSites - API CALL", currentTrace(), response.body);
    // The response body goes both to the debug console and to the developer log.
    engine::developerLog(response.body);
    co_return response;
  } catch (...) {
    print(describe(std::current_exception()));
    throw;
  }
}

Future<HttpResponse> APIBloc::getSubmittedForms() {
  try {
    co_return co_await authenticatedGet("/submitted", {});
  } catch (...) {
    print(describe(std::current_exception()));
    throw;
  }
}

Future<HttpResponse> APIBloc::getSubmittedFormAnswers(std::string submittedFormId) {
  simpleConsoleDebugging("Get Submitted Form Answers called", currentTrace(), "api call start");
  try {
    auto response = co_await authenticatedGet("/answers", answersQuery(submittedFormId));
    simpleConsoleDebugging("Get Submitted Form Answers called", currentTrace(), "api call stop");
    co_return response;
  } catch (...) {
    // The failure is logged with the extra tag "getAllForms", and the exception is then rethrown
    // unchanged.
    simpleConsoleDebugging("Get Submitted Form Answers called", currentTrace(), "getAllForms",
                           describe(std::current_exception()));
    throw;
  }
}

Future<HttpResponse> APIBloc::postSubmission(Json payload) {
  const std::string url = address("/submit");
  Headers headers = sessionHeaders();
  const auto alive = lifetime();
  headers.emplace_back("app-version", co_await getAppVersion());
  // The wait ends after the limit; the request itself goes on and the server may still store it.
  auto response = co_await engine::withTimeout(http_.post(url, std::move(headers), payload.dump()), kSubmitTimeout);
  if (!alive) co_return response;
  checkForInvalidAuthToken(response);
  checkServerResponse(response);
  simpleConsoleDebugging("Submit Form Api", currentTrace(), "submit form api returned ", response.body);
  // Even a 2xx answer fails unless its body is a JSON object whose "error" is absent or null.
  Json body = engine::tryParseJson(response.body);
  if (!body.is_object()) throw std::runtime_error("FormatException: the answer is not a JSON object");
  if (auto it = body.find("error"); it != body.end() && !it->is_null()) throw std::runtime_error("failed_submission");
  co_return response;
}

Future<HttpResponse> APIBloc::submitFormReturnSubmissionId(Json payload) {
  simpleConsoleDebugging("Submit Form Api", currentTrace(), "Submit api call start", textForm(payload));
  try {
    // Any exception from the post is only logged here; control then falls through to the fixed
    // error below.
    co_return co_await postSubmission(std::move(payload));
  } catch (...) {
    simpleConsoleDebugging("Submit Form ", currentTrace(), describe(std::current_exception()));
  }
  // Reached only from the catch, because a successful post returns from inside the try.
  throw std::runtime_error("failed_submission");
}

Future<bool> APIBloc::uploadImageAPI(std::string file, std::string submittedFormId, std::string questionId,
                                     std::optional<std::string> defectId, std::optional<std::string> signatureId) {
  simpleConsoleDebugging("UPLOAD IMAGE API CALL", currentTrace(), "Starting Image Upload");
  const auto alive = lifetime();
  try {
    // The file's length is read before anything is sent; a missing file fails here.
    co_await fileLength(file);
    if (!alive) co_return false;
    packages::http::MultipartRequest request(
        "POST", address("/upload", uploadQuery(submittedFormId, questionId, defectId, signatureId)));
    // With no session header source this throws, and the catch below turns that into false.
    request.headers() = sessionHeaders();
    request.headers().emplace_back("app-version", co_await getAppVersion());
    if (!alive) co_return false;
    request.files().push_back(photoPart(file));
    auto response = co_await request.send(http_);
    print(std::to_string(response.statusCode));
    // Only a 401 has its body awaited, so that noteInvalidToken can read it; for other statuses
    // the result does not wait on the body.
    if (response.statusCode == 401) {
      // The answer says whether the session has ended.
      const std::string body = co_await response.body;
      print(body);
      if (!alive) co_return false;
      noteInvalidToken(response.statusCode, body);
      co_return false;
    }
    // The body of any other status is printed whenever it arrives, or its error text if reading it
    // fails.
    response.body.onComplete(
        // A plain completion callback, not a coroutine.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
        [](const Future<std::string>& body) { print(body.hasError() ? body.errorText() : body.get()); });
    co_return response.statusCode >= 200 && response.statusCode <= 299;
  } catch (...) {
    print(describe(std::current_exception()));
  }
  // Reached only after an exception, because every path through the try returns first.
  simpleConsoleDebugging("image upload error", currentTrace(), "");
  co_return false;
}

}  // namespace app
