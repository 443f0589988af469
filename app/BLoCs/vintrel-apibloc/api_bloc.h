#pragma once
#include <optional>
#include <string>

#include "app/BLoCs/bloc.h"
#include "app/BLoCs/vintrel-loginbloc/session_header_source.h"
#include "app/dataTypes/environment.h"
#include "app/prelude.h"
#include "engine/ui/image.h"
#include "packages/http/http_client.h"

namespace app {

class AppBloc;
using HttpResponse = packages::http::Response;

// The client of the company's REST server: addresses, identifying headers, HTTPS requests and
// the checks of the server's answers. Neither the password, the session token nor the push
// token is ever printed or logged.
class APIBloc : public Bloc {
 public:
  // The build manifest asset that carries the app's version.
  static constexpr const char* kManifestAsset = "build_manifest.yaml";
  static constexpr engine::Duration kSubmitTimeout = std::chrono::seconds(30);

  // Requests go through `http` (the run's transport); the build manifest is read from `assets`.
  APIBloc(AppBloc& appBloc, Environment environment, packages::http::Client http,
          const std::shared_ptr<const engine::ui::AssetBundle>& assets);

  Future<std::string> getAppVersion();

  Future<HttpResponse> signInAPI(std::string identifier, std::string password);
  Future<HttpResponse> getForms();
  Future<HttpResponse> getSites();
  Future<HttpResponse> getSubmittedForms();
  Future<HttpResponse> getSubmittedFormAnswers(std::string submittedFormId);

  // Fails with "failed_submission" whatever went wrong; the underlying error is only logged.
  Future<HttpResponse> submitFormReturnSubmissionId(Json payload);
  // Never fails: completes with whether the server accepted the image (a 2xx status).
  Future<bool> uploadImageAPI(std::string file, std::string submittedFormId, std::string questionId,
                              std::optional<std::string> defectId, std::optional<std::string> signatureId);

  // 200-299 pass; every other status fails with "Failed to get valid response from server".
  bool checkServerResponse(const HttpResponse& response);
  // Adds false to authStream when the answer is {"error": {"name": "invalid_token"}}.
  void checkForInvalidAuthToken(const HttpResponse& response);
  // The same for any authenticated request's answer: a 401 whose body names an invalid token adds
  // false to authStream (the container hands it to the sign-in service); anything else nothing.
  void noteInvalidToken(int statusCode, const std::string& body);

  // Where the identifying headers of authenticated requests come from (the sign-in service, which
  // the container creates after this client and clears before it goes). Without one every such
  // request fails with "No signed-in session".
  void setSessionHeaderSource(const SessionHeaderSource* source) { sessionHeaderSource_ = source; }

  Stream<bool> authStream() const { return authStream_.stream(); }
  const Environment& environment() const { return environment_; }
  // The REST client of the run, for the services that fetch beside the API (attachments).
  const packages::http::Client& http() const { return http_; }
  // At shutdown: closes authStream and ends the transfers in flight (each fails at once), so
  // quitting never waits for a stalled server.
  void dispose() override;

 private:
  std::string address(const std::string& path, const packages::http::QueryParameters& query = {}) const;
  // user-id and authorization from the session header source; fails when there is none.
  packages::http::Headers sessionHeaders() const;
  Future<HttpResponse> authenticatedGet(std::string path, packages::http::QueryParameters query);
  Future<HttpResponse> postSubmission(Json payload);

  AppBloc& appBloc_;
  const SessionHeaderSource* sessionHeaderSource_ = nullptr;
  Environment environment_;
  packages::http::Client http_;
  Future<std::string> manifest_;
  StreamController<bool> authStream_ = StreamController<bool>::broadcast();
};

}  // namespace app
