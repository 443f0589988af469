/*
 * Builds the fixture that runs the app's real services against a dev server, inside a temporary
 * data directory. SetUp creates that directory and starts the server on the per-process server
 * home. It then builds a transport that trusts the server's CA file, loads the bundle's assets,
 * and registers either the host's plugins or the real storage plugins alongside recorded analytics
 * and faked link and picker plugins. TearDown undoes this in a fixed order: it settles the loop,
 * closes idle connections, stops the server, settles again, and drops the registry while the data
 * directory still exists. The remaining helpers load fixture users, build server behaviours, and
 * wait for what a sign-in loads.
 */
#include "tests/support/service_fixture.h"

#include <cstdlib>
#include <fstream>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/dataTypes/cached_submission.h"
#include "host/app_delegate.h"
#include "packages/http/http_client.h"
#include "plugins/firebase_core/firebase_core_plugin.h"
#include "plugins/firebase_messaging/firebase_messaging_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "plugins/sqlite/sqlite_plugin.h"

namespace testing_support {
namespace fs = std::filesystem;

fs::path bundleAssets() {
  // /proc/self/exe names the running test program, so this lookup works only on Linux. For a
  // program at build/tests/x it yields build/bundle/assets.
  auto exe = fs::read_symlink("/proc/self/exe");
  return exe.parent_path().parent_path() / "bundle" / "assets";
}

namespace {

// One server data directory per test process, so the certificate is made once per process;
// removed when the process ends (ctest runs each test case in a process of its own).
const std::string& serverHome() {
  // Function-local statics are created on the first call and destroyed at process exit, when the
  // TempDir destructor removes the directory.
  static TempDir home;
  static std::string path = home.path().string();
  return path;
}

}  // namespace

FixtureUser fixtureUser(int index) {
  std::ifstream in(fs::path(devserver::defaultFixtureDir()) / "users.json");
  auto users = engine::Json::parse(in);
  // at() throws when the index is past the end of the fixture's user list.
  const auto& u = users.at(index);
  return {u.at("email").get<std::string>(), u.at("password").get<std::string>(), u.at("user_id").get<std::string>()};
}

devserver::Behaviour answerWith(int status, std::string body, std::optional<std::string> contentType) {
  devserver::Behaviour b;
  b.status = status;
  b.body = std::move(body);
  b.contentType = std::move(contentType);
  return b;
}

devserver::Behaviour statusOnly(int status) {
  devserver::Behaviour b;
  b.status = status;
  return b;
}

devserver::Behaviour answerLate(int delayMs) {
  devserver::Behaviour b;
  b.delayMs = delayMs;
  return b;
}

devserver::Behaviour dropConnection() {
  devserver::Behaviour b;
  // With a body set, the request is answered from this behaviour instead of being handled, and the
  // connection is dropped partway through that answer.
  b.body = std::string(4096, 'x');
  b.dropConnection = true;
  return b;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vintrel-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in the buffer it is given, which is why it gets a mutable copy. A
  // failure throws, so no test runs without its directory.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing, even when the directory is already
  // gone.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void ServiceTest::SetUp() {
  dataDir_ = std::make_unique<TempDir>();
  settings.dataDir = dataDir_->path();
  // Every test in the process shares serverHome(), so the server's certificate is made once and
  // reused.
  server = std::make_unique<devserver::DevServer>(devserver::Options{serverHome(), "", 0});
  server->start();
  // The CA file must be in the options before the transport is built from them on the next line.
  httpOptions.caFile = server->caFile();
  transport = std::make_shared<packages::http::Transport>(httpOptions);
  assets = std::make_shared<engine::ui::AssetBundle>(bundleAssets().string());

  // The locator is also reset in TearDown, so each test starts and ends without registrations left
  // over from another test.
  app::locator.reset();
  registry = std::make_unique<engine::PluginRegistry>(messenger);
  // The early return skips the recorded analytics and the fakes, so analytics, connectivity and
  // pickers stay null in tests that set hostPlugins.
  if (hostPlugins) {
    host::registerPlugins(*registry, settings);
    return;
  }
  plugins::registerFirebaseCorePlugin(registry->registrarForPlugin("firebase_core"),
                                      bundleAssets() / "firebase_app.json");
  plugins::registerFirebaseMessagingPlugin(registry->registrarForPlugin("firebase_messaging"), settings.dataDir);
  analytics = std::make_unique<RecordingAnalytics>(registry->registrarForPlugin("firebase_analytics"));
  plugins::registerSharedPreferencesPlugin(registry->registrarForPlugin("shared_preferences"), settings.dataDir);
  plugins::registerSecureStoragePlugin(registry->registrarForPlugin("secure_storage"), settings.dataDir);
  plugins::registerSqlitePlugin(registry->registrarForPlugin("sqflite"), settings.dataDir);
  plugins::registerPathProviderPlugin(registry->registrarForPlugin("path_provider"), settings.dataDir);
  // The fakes sit on the messenger directly, not on a registrar, which is why TearDown releases
  // them separately after the registry.
  connectivity = std::make_unique<FakeConnectivityPlugin>(messenger);
  pickers = std::make_unique<FakePickerPlugins>(messenger);
}

void ServiceTest::TearDown() {
  // Let answers still on their way arrive before the services go.
  settle();
  // Idle kept-alive connections would hold the server's threads until their time-out.
  if (transport) transport->closeConnections();
  if (server) server->stop();
  // Answers that the stop cut short are delivered too, so no request is left waiting.
  settle();
  registry.reset();  // drains the database worker before the data directory goes
  connectivity.reset();
  pickers.reset();
  app::locator.reset();
}

bool ServiceTest::pumpUntil(const std::function<bool()>& done) { return pumpLoopUntil(*loop, done); }

void ServiceTest::settle() {
  // Four rounds of running to idle, each followed by a wait of up to 25 ms, allow about 100 ms for
  // late I/O. The final run handles anything posted during the last wait.
  for (int i = 0; i < 4; ++i) {
    loop->runUntilIdle();
    loop->waitForPost(std::chrono::milliseconds(25));
  }
  loop->runUntilIdle();
}

app::AppBloc& ServiceTest::startApp() {
  // Calling this a second time destroys the earlier container when the unique_ptr is reassigned.
  appBloc = std::make_unique<app::AppBloc>(messenger, app::Environment("Dev", server->host()), services());
  return *appBloc;
}

bool ServiceTest::signIn(app::AppBloc& container, const FixtureUser& user) {
  // The loads are awaited only after a successful sign-in. A refused sign-in returns false right
  // away.
  const bool signedIn = await(container.loginBloc->signIn(user.email, user.password));
  if (signedIn) waitForSignInLoads(container);
  return signedIn;
}

void ServiceTest::waitForSignInLoads(app::AppBloc& container) {
  // The fixture's user has forms, sites and submitted forms on the server.
  pumpUntil([&] {
    const auto& submitted = container.submittedFormsBloc->getSubmittedForms();
    // The submitted list has to be present and non-empty, because the fixture user has submitted
    // forms on the server.
    return container.formsBloc->getForms() && submitted && !submitted->empty() &&
           !container.sitesBloc->getSites().empty();
  });
  settle();
}

void ServiceTest::queueFireDoorForm(app::AppBloc& container, const std::string& doorLocation,
                                    const std::string& submitTime) {
  app::PendingSubmissionData row;
  row.formId = "fire_door_inspection";
  row.formName = "Fire Door Inspection";
  row.mappedAnswers =
      engine::Json{{"fd_door_location", {{"value", doorLocation}, {"attachments", engine::Json::array()}}}};
  row.submissionTime = submitTime;
  row.imagesToUpload = engine::Json::object();
  // The database pointer is dereferenced without a check, so the container must have opened its
  // database first, which happens after signIn.
  await(app::PendingSubmissionData::insertPendingSubmission(row, *container.databaseBloc->getDatabase()));
}

}  // namespace testing_support
