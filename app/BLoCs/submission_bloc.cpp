#include "app/BLoCs/submission_bloc.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <stdexcept>
#include <tuple>

#include "app/BLoCs/app_bloc.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/worker.h"
#include "packages/date_time/date_time.h"
#include "packages/http/http_client.h"
#include "packages/path_provider/path_provider.h"

namespace app {
namespace {

std::optional<std::string> optionalText(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string describeRows(const std::vector<PendingSubmissionData>& rows) {
  Json list = Json::array();
  for (const auto& row : rows) {
    Json map = row.toMap();
    map["primary_key"] = row.primaryKey ? Json(*row.primaryKey) : Json(nullptr);
    list.push_back(std::move(map));
  }
  return textForm(list);
}

// The value of "submitted_form_id" while the row's submit is under way and its answer not stored.
constexpr const char* kSubmittingMark = "";
constexpr Duration kReloadInterval = std::chrono::seconds(1);
constexpr int kReloadPauseFactor = 20;

Json submissionPayload(const PendingSubmissionData& row) {
  return Json{{"form_id", row.formId ? Json(*row.formId) : Json(nullptr)},
              {"answers", row.mappedAnswers.value_or(Json(nullptr))},
              {"submit_time", row.submissionTime ? Json(*row.submissionTime) : Json(nullptr)},
              {"latitude", row.latitude ? Json(*row.latitude) : Json(nullptr)},
              {"longitude", row.longitude ? Json(*row.longitude) : Json(nullptr)}};
}

// Only copies in the folder of files of unsent forms are the app's own to delete.
Future<void> removeCopies(std::vector<std::string> paths, std::string unsentFilesDirectory) {
  // clang-tidy 16 takes the closure's implicit copy constructor for a coroutine parameter.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto removing = engine::runInWorker([paths, unsentFilesDirectory] {
    const auto folder = std::filesystem::path(unsentFilesDirectory).lexically_normal();
    for (const auto& p : paths) {
      const auto file = std::filesystem::path(p).lexically_normal();
      if (folder.empty() || file.parent_path() != folder) continue;
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  });
  co_await removing;
}

// The parts of an ISO-8601 text: the moment, the length of its last written unit (a server that
// writes whole seconds truncates or rounds the moment to them) and the same wall time read
// without its zone.
struct WrittenMoment {
  int64_t micros = 0;
  int64_t unit = 1;
  std::optional<int64_t> wallMicros;  // only for a text with a zone
};

std::optional<WrittenMoment> readMoment(const std::string& text) {
  static const std::regex zone(R"(( ?[zZ]| ?[-+]\d\d(:?\d\d)?)$)");
  static const std::regex clock(R"([T ]\d\d:\d\d(:\d\d([.,](\d+))?)?)");
  auto parsed = packages::DateTime::tryParse(text);
  if (!parsed) return std::nullopt;
  WrittenMoment out;
  out.micros = parsed->microsecondsSinceEpoch();
  std::smatch m;
  if (!std::regex_search(text, m, clock))
    out.unit = int64_t{86400} * 1000000;
  else if (!m[1].matched)
    out.unit = int64_t{60} * 1000000;
  else if (!m[3].matched)
    out.unit = 1000000;
  else
    for (size_t digits = std::min<size_t>(m[3].length(), 6); digits < 6; ++digits) out.unit *= 10;
  if (parsed->isUtc()) {
    // A server that read the local time as its own (or as UTC) writes the same wall time back with a zone.
    if (auto wall = packages::DateTime::tryParse(std::regex_replace(text, zone, "")))
      out.wallMicros = wall->microsecondsSinceEpoch();
  }
  return out;
}

// Whether the server's text names the moment the row's text does, at the server's precision.
bool sameMoment(const std::string& rowTime, const std::string& serverTime) {
  if (rowTime == serverTime) return true;
  const auto local = readMoment(rowTime);
  const auto server = readMoment(serverTime);
  if (!local || !server) return false;
  // Truncated or rounded to the server's unit.
  const auto near = [&](int64_t written) {
    return local->micros >= written - server->unit / 2 && local->micros < written + server->unit;
  };
  return near(server->micros) || (server->wallMicros && near(*server->wallMicros));
}

std::vector<std::string> nameWords(const std::string& text) {
  std::vector<std::string> words(1);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || std::isalnum(u))
      words.back() += static_cast<char>(std::tolower(u));
    else if (!words.back().empty())
      words.emplace_back();
  }
  if (words.back().empty()) words.pop_back();
  std::sort(words.begin(), words.end());
  return words;
}

// Whether the server's "submitted_by" can name the signed-in user: their first and last names in
// any order, case and punctuation, or their user id. A server that names nobody names no one else.
bool namesSessionUser(const Json& submittedBy, const std::optional<SessionData>& session) {
  if (!submittedBy.is_string() || !session) return true;
  const auto words = nameWords(submittedBy.get<std::string>());
  if (words.empty()) return true;
  if (session->userId() && words == nameWords(*session->userId())) return true;
  const std::string full = session->firstName().value_or("") + " " + session->lastName().value_or("");
  return !nameWords(full).empty() && words == nameWords(full);
}

// Whether `server` holds what `local` does; members the server adds (an answer's attachments, a
// defect's photos) are no difference.
bool holds(const Json& server, const Json& local) {
  if (local.is_object()) {
    if (!server.is_object()) return false;
    for (const auto& [key, value] : local.items()) {
      auto it = server.find(key);
      if (it == server.end() || !holds(*it, value)) return false;
    }
    return true;
  }
  if (local.is_array()) {
    if (!server.is_array() || server.size() != local.size()) return false;
    for (size_t i = 0; i < local.size(); ++i)
      if (!holds(server[i], local[i])) return false;
    return true;
  }
  if (local.is_number() && server.is_number()) return local.get<double>() == server.get<double>();
  return local == server;
}

// Whether the server's answers of a submission are the row's: the same value for every question.
bool sameAnswers(const Json& mappedAnswers, const Json& answers) {
  if (!mappedAnswers.is_object() || !answers.is_object()) return false;
  for (const auto& [question, entry] : mappedAnswers.items()) {
    auto it = answers.find(question);
    if (it == answers.end() || !it->is_object()) return false;
    const Json value = entry.is_object() && entry.contains("value") ? entry["value"] : entry;
    if (!holds(it->value("value", Json(nullptr)), value)) return false;
  }
  return true;
}

// Completes its promise when told, or at the latest when it goes.
class SubmitSignal {
 public:
  explicit SubmitSignal(Promise<void> promise) : promise_(std::move(promise)) {}
  SubmitSignal(const SubmitSignal&) = delete;
  SubmitSignal& operator=(const SubmitSignal&) = delete;
  // complete() is reached only while the promise is open, so it can throw nothing but the
  // allocation failure of scheduling its callbacks, where ending the process is right.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  ~SubmitSignal() { complete(); }
  void complete() {
    if (!promise_.isCompleted()) promise_.complete();
  }

 private:
  Promise<void> promise_;
};

// An image the server has taken: the row keeps it (its bytes tell it from an equal image still to
// send when the server's answers are asked) until the row is done.
bool isSent(const Json& entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("sent");
  return it != entry.end() && it->is_boolean() && it->get<bool>();
}

// The answers to a row's uploads, in the order they arrive.
struct UploadEvents {
  std::vector<std::pair<size_t, bool>> finished;  // upload, whether the server took it
  std::optional<Promise<void>> waiter;

  void add(size_t index, bool accepted) {
    finished.emplace_back(index, accepted);
    if (waiter) std::exchange(waiter, std::nullopt)->complete();
  }
  // Completes once an answer is there.
  Future<void> next() {
    if (!finished.empty()) return Future<void>::value();
    waiter.emplace();
    return waiter->future();
  }
};

}  // namespace

// What the rows of one run share: where copies live, the ids that local rows hold, and what each
// row of the run was when the run read it.
struct SubmissionBloc::RowContext {
  struct Seen {
    std::optional<int64_t> primaryKey;
    std::optional<std::string> formId, submittedFormId, submissionTime;
  };
  std::string unsentFiles;
  std::set<std::string> heldIds;
  std::vector<Seen> rows;
};

// Ends its run's turn when the last holder lets go, however the run ended.
class SubmissionBloc::RunTurn {
 public:
  explicit RunTurn(Promise<void> done) : done_(std::move(done)) {}
  // As for SubmitSignal: only an allocation failure can throw here.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  ~RunTurn() {
    if (!done_.isCompleted()) done_.complete();
  }

 private:
  Promise<void> done_;
};

SubmissionBloc::SubmissionBloc(AppBloc& appBloc) : appBloc_(appBloc) {}

packages::Database SubmissionBloc::database() const {
  return appBloc_.databaseBloc->getDatabase().value_or(packages::Database());
}

Future<std::shared_ptr<SubmissionBloc::RunTurn>> SubmissionBloc::waitForTurn() {
  Promise<void> done;
  Future<void> previous = std::exchange(lastRun_, done.future());
  auto turn = std::make_shared<RunTurn>(done);
  // Turns only ever complete normally.
  co_await previous;
  co_return turn;
}

Future<std::vector<PendingSubmissionData>> SubmissionBloc::readQueue() {
  return PendingSubmissionData::getPendingSubmissions(database());
}

void SubmissionBloc::reloadSubmittedForms(bool endOfRun) {
  if (!reloadDue_) return;
  const Duration now = engine::EventLoop::current().clock().now();
  if (!endOfRun && (reloading_ || (nextReload_ && now < *nextReload_))) return;
  reloadDue_ = false;
  unawaited(timedReload());
}

Future<void> SubmissionBloc::timedReload() {
  const auto alive = lifetime();
  engine::Clock& clock = engine::EventLoop::current().clock();
  const Duration started = clock.now();
  reloading_ = true;
  std::exception_ptr failure;
  try {
    auto reload = appBloc_.submittedFormsBloc->updateStream();
    co_await reload;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  const Duration finished = clock.now();
  reloading_ = false;
  nextReload_ = finished + std::max(kReloadInterval, kReloadPauseFactor * (finished - started));
  if (failure) std::rethrow_exception(failure);
}

Future<void> SubmissionBloc::backgroundSubmit() {
  const auto alive = lifetime();
  auto turn = co_await waitForTurn();
  if (!alive) co_return;
  auto rows = co_await readQueue();
  if (!alive) co_return;
  print(describeRows(rows));
  auto sending = sendRows(std::move(rows), true);
  co_await sending;
}

Future<void> SubmissionBloc::clearCache() {
  const auto alive = lifetime();
  auto& connectivity = *appBloc_.connectivityBloc;
  co_await connectivity.updateNetworkStatus();
  if (!alive) co_return;
  co_await connectivity.updateConnections();
  if (!alive) co_return;
  if (!connectivity.getWifiStatus() && !connectivity.getDataStatus()) co_return;
  simpleConsoleDebugging("Clearing Cache", currentTrace(), connectivity.getInternetAccessStatus() ? "true" : "false");

  auto turn = co_await waitForTurn();
  if (!alive) co_return;
  auto rows = co_await readQueue();
  if (!alive) co_return;
  auto sending = sendRows(std::move(rows), false);
  co_await sending;
}

Future<void> SubmissionBloc::sendRows(std::vector<PendingSubmissionData> rows, bool firstOnly) {
  if (rows.empty()) co_return;
  const auto alive = lifetime();
  auto context = std::make_shared<RowContext>();
  context->unsentFiles = co_await packages::getTemporaryDirectory(appBloc_.messenger());
  if (!alive) co_return;
  for (const auto& row : rows) {
    if (row.submittedFormId && !row.submittedFormId->empty()) context->heldIds.insert(*row.submittedFormId);
    context->rows.push_back({row.primaryKey, row.formId, row.submittedFormId, row.submissionTime});
  }
  // A row that fails stays queued; it must not keep the rows after it on the device.
  std::exception_ptr firstFailure;
  std::optional<Future<void>> previous;  // the row before, whose images may still be on their way
  for (auto& row : rows) {
    Promise<void> submitted;
    auto sending = sendRow(std::move(row), context, submitted);
    if (!firstOnly) {
      // The next form goes once this one is on the server; its images go on meanwhile.
      auto formSent = submitted.future();
      co_await formSent;
      if (!alive) co_return;
      if (!previous) {
        previous = sending;
        continue;
      }
      std::swap(*previous, sending);
    }
    // Only the first row that can be sent, or the row before: each one is waited for in full.
    bool sent = false;
    try {
      co_await sending;
      sent = true;
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
    if (!alive) co_return;
    if (sent && firstOnly) break;
  }
  if (previous) {
    try {
      co_await *previous;
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  if (!alive) co_return;
  reloadSubmittedForms(true);
  if (firstFailure) std::rethrow_exception(firstFailure);
}

Future<std::optional<std::string>> SubmissionBloc::findOnServer(PendingSubmissionData row,
                                                                std::shared_ptr<RowContext> context) {
  const auto alive = lifetime();
  auto response = co_await appBloc_.apiBloc->getSubmittedForms();
  if (!alive) co_return std::nullopt;
  Json list = engine::tryParseJson(response.body);
  if (!list.is_array()) throw std::runtime_error("The submitted forms answer is not a list");
  const auto& session = appBloc_.loginBloc->getSessionDetails();
  const auto db = database();
  // clang-tidy 16 takes the local type's implicit copy constructor for a coroutine parameter.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  struct Candidate {
    std::string id, time;
  };
  std::vector<Candidate> candidates;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    const auto id = optionalText(entry, "submitted_form_id");
    if (!id || id->empty() || context->heldIds.count(*id) || optionalText(entry, "form_id") != row.formId) continue;
    const auto time = optionalText(entry, "submission_time");
    if (!time || !row.submissionTime || !sameMoment(*row.submissionTime, *time)) continue;
    if (!namesSessionUser(entry.contains("submitted_by") ? entry["submitted_by"] : Json(nullptr), session)) continue;
    candidates.push_back({*id, *time});
  }
  // A form recorded as submitted holds its id already.
  std::vector<Candidate> free;
  for (auto& c : candidates) {
    auto checking = SubmittedFormData::checkFormIsStoredLocally(db, c.id);
    const bool stored = co_await checking;
    if (!alive) co_return std::nullopt;
    if (!stored) free.push_back(std::move(c));
  }
  if (free.empty()) co_return std::nullopt;
  // Another row marked as being submitted, of the same form at the same moment, may own an entry:
  // then only answers equal to the row's own tell them apart.
  bool rivals = free.size() > 1;
  for (const auto& other : context->rows) {
    if (rivals) break;
    if (other.primaryKey == row.primaryKey || other.formId != row.formId || other.submittedFormId != "" ||
        !other.submissionTime)
      continue;
    rivals = sameMoment(*other.submissionTime, free.front().time);
  }
  std::optional<std::string> found;
  if (!rivals) {
    found = free.front().id;
  } else {
    for (const auto& c : free) {
      Json answers;
      try {
        auto asking = appBloc_.apiBloc->getSubmittedFormAnswers(c.id);
        auto reply = co_await asking;
        answers = engine::tryParseJson(reply.body);
      } catch (const std::exception&) {
        if (!alive) co_return std::nullopt;
        continue;
      }
      if (!alive) co_return std::nullopt;
      if (row.mappedAnswers && sameAnswers(*row.mappedAnswers, answers)) {
        found = c.id;
        break;
      }
    }
  }
  if (found) {
    simpleConsoleDebugging("Submission found on the server", currentTrace(), *found);
    context->heldIds.insert(*found);
  }
  co_return found;
}

Future<std::set<std::string>> SubmissionBloc::imagesOnServer(std::string id, Json images) {
  const auto alive = lifetime();
  auto asking = appBloc_.apiBloc->getSubmittedFormAnswers(id);
  auto reply = co_await asking;
  if (!alive) co_return std::set<std::string>{};
  const Json answers = engine::tryParseJson(reply.body);
  if (!answers.is_object()) throw std::runtime_error("The answers of the submission are not an object");
  // The attachments of each question that has an image to send, fetched once each.
  std::map<std::string, std::vector<std::string>> fetched;  // question id -> bodies
  for (const auto& [name, entry] : images.items()) {
    const auto question = optionalText(entry, "question_id");
    if (!question || isSent(entry) || fetched.count(*question)) continue;
    auto& bodies = fetched[*question];
    auto it = answers.find(*question);
    if (it == answers.end() || !it->is_object() || !it->contains("attachments") || !(*it)["attachments"].is_array())
      continue;
    for (const auto& attachment : (*it)["attachments"]) {
      if (!attachment.is_object()) continue;
      const auto url = optionalText(attachment, "url");
      if (!url) continue;
      try {
        auto fetching = appBloc_.apiBloc->http().getBytes(*url);
        auto file = co_await fetching;
        if (file.statusCode >= 200 && file.statusCode <= 299) bodies.push_back(std::move(file.body));
      } catch (const std::exception&) {
        // An attachment that cannot be fetched identifies nothing.
      }
      if (!alive) co_return std::set<std::string>{};
    }
  }
  // clang-tidy 16 takes the local type's implicit copy constructor for a coroutine parameter.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  struct Image {
    std::string name, path, question;
    bool sent;
  };
  std::vector<Image> local;
  for (const auto& [name, entry] : images.items()) {
    auto path = optionalText(entry, "path");
    auto question = optionalText(entry, "question_id");
    if (path && question && fetched.count(*question) && !fetched[*question].empty())
      local.push_back({name, *path, *question, isSent(entry)});
  }
  if (local.empty()) co_return std::set<std::string>{};
  // Each attachment stands for one image: first for each image known as sent, then for one image
  // to send with the same bytes. A question with a sent image that cannot be read any more
  // identifies none, so two photos with equal bytes are never taken for one.
  // clang-tidy 16 takes the closure's implicit copy constructor for a coroutine parameter.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto matching = engine::runInWorker([local, fetched]() mutable {
    // A plain lambda inside the coroutine, not a coroutine: clang-tidy 16 flags its parameters.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
    const auto read = [](const std::string& path) -> std::optional<std::string> {
      std::ifstream in(path, std::ios::binary);
      if (!in) return std::nullopt;
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::set<std::string> unsure;
    for (const auto& image : local) {
      if (!image.sent) continue;
      auto bytes = read(image.path);
      auto& bodies = fetched[image.question];
      auto it = bytes ? std::find(bodies.begin(), bodies.end(), *bytes) : bodies.end();
      if (it == bodies.end())
        unsure.insert(image.question);
      else
        bodies.erase(it);
    }
    std::set<std::string> held;
    for (const auto& image : local) {
      if (image.sent || unsure.count(image.question)) continue;
      auto bytes = read(image.path);
      auto& bodies = fetched[image.question];
      auto it = bytes ? std::find(bodies.begin(), bodies.end(), *bytes) : bodies.end();
      if (it == bodies.end()) continue;
      bodies.erase(it);
      held.insert(image.name);
    }
    return held;
  });
  co_return co_await matching;
}

Future<std::string> SubmissionBloc::submit(PendingSubmissionData row) {
  Json payload = submissionPayload(row);
  auto response = co_await appBloc_.apiBloc->submitFormReturnSubmissionId(std::move(payload));
  const Json body = engine::parseJson(response.body);
  if (!body.is_object()) throw std::runtime_error("The submit answer is not an object: " + textForm(body));
  const Json id = body.value("submitted_form_id", Json(nullptr));
  if (!id.is_null() && !id.is_string())
    throw std::runtime_error("The submitted_form_id is not a text: " + textForm(id));
  // Without an id nothing can be uploaded or recorded: the row stays queued, still marked, so
  // the next try looks for it on the server first.
  if (!id.is_string() || id.get<std::string>().empty()) {
    simpleConsoleDebugging("Submit Form ", currentTrace(), "the answer holds no submitted_form_id");
    throw std::runtime_error("failed_submission");
  }
  co_return id.get<std::string>();
}

Future<void> SubmissionBloc::sendRow(PendingSubmissionData row, std::shared_ptr<RowContext> context,
                                     Promise<void> formSubmitted) {
  SubmitSignal signal(std::move(formSubmitted));
  const auto alive = lifetime();
  const auto db = database();
  auto& api = *appBloc_.apiBloc;
  const std::string& unsentFiles = context->unsentFiles;

  // A row that holds the server's id was accepted by an earlier try: only its images remain, and
  // that try may have sent some of them without learning it.
  bool resumed = row.submittedFormId && !row.submittedFormId->empty();
  // The id goes into the row with the first image the server takes (or the row's last write): a
  // crash before that finds the form on the server by its mark.
  bool rowCurrent = true;
  if (!resumed) {
    std::optional<std::string> id;
    if (row.submittedFormId) {
      auto looking = findOnServer(row, context);
      id = co_await looking;
      if (!alive) co_return;
      resumed = id.has_value();
    } else {
      row.submittedFormId = std::string(kSubmittingMark);
      co_await PendingSubmissionData::updatePendingSubmission(row, db);
    }
    if (!id) {
      auto submitting = submit(row);
      id = co_await submitting;
      if (!alive) co_return;
    }
    row.submittedFormId = id;
    context->heldIds.insert(*id);
    rowCurrent = false;
  }
  signal.complete();

  // A row without an images map has nothing to send.
  Json images = row.imagesToUpload && row.imagesToUpload->is_object() ? *row.imagesToUpload : Json::object();
  for (auto it = images.begin(); it != images.end();) {
    auto path = it->is_object() ? optionalText(*it, "path") : std::nullopt;
    if (path && !path->empty()) {
      ++it;
      continue;
    }
    simpleConsoleDebugging("Image dropped from the queue", currentTrace(), it.key() + " has no file path",
                           row.formName.value_or(""));
    it = images.erase(it);
    rowCurrent = false;
  }
  // A plain lambda inside the coroutine, not a coroutine: clang-tidy 16 flags its parameters.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  if (resumed && std::any_of(images.begin(), images.end(), [](const Json& e) { return !isSent(e); })) {
    std::set<std::string> held;
    try {
      auto asking = imagesOnServer(*row.submittedFormId, images);
      held = co_await asking;
    } catch (const std::exception& e) {
      // Without the server's answers the images are sent again rather than risk losing one.
      simpleConsoleDebugging("Images on the server unknown", currentTrace(), e.what(), row.formName.value_or(""));
    }
    for (const auto& name : held) {
      simpleConsoleDebugging("Image already on the server", currentTrace(), name, row.formName.value_or(""));
      images[name]["sent"] = true;
      rowCurrent = false;
    }
  }

  std::vector<std::pair<std::string, std::string>> entries;  // member name, path of the images to send
  for (const auto& [name, entry] : images.items())
    if (!isSent(entry)) entries.emplace_back(name, entry["path"].get<std::string>());
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const auto& e : entries) paths.push_back(e.second);
  // clang-tidy 16 takes the closure's implicit copy constructor for a coroutine parameter.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto checking = engine::runInWorker([paths] {
    std::vector<bool> out;
    for (const auto& p : paths) {
      std::error_code ec;
      out.push_back(std::filesystem::is_regular_file(p, ec));
    }
    return out;
  });
  const std::vector<bool> present = co_await checking;
  if (!alive) co_return;

  // Every upload of the row at once; each answer is handled as it arrives.
  auto events = std::make_shared<UploadEvents>();
  std::vector<std::string> sending;  // member names
  std::vector<Future<bool>> uploads;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, path] = entries[i];
    if (!present[i]) {
      simpleConsoleDebugging("Image dropped from the queue", currentTrace(),
                             std::string(name).append(": the file is gone: ").append(path), row.formName.value_or(""));
      images.erase(name);
      rowCurrent = false;
      continue;
    }
    const Json& entry = images[name];
    Future<bool> upload =
        api.uploadImageAPI(path, *row.submittedFormId, optionalText(entry, "question_id").value_or(""),
                           optionalText(entry, "defect_id"), optionalText(entry, "signature_id"));
    const size_t index = sending.size();
    upload.onComplete(
        // A plain lambda inside the coroutine, not a coroutine: clang-tidy 16 flags its parameters.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
        [events, index](const Future<bool>& done) { events->add(index, !done.hasError() && done.get()); });
    sending.push_back(name);
    uploads.push_back(std::move(upload));
  }

  size_t remaining = sending.size(), refused = 0;
  while (remaining > 0) {
    auto next = events->next();
    co_await next;
    bool took = false;
    for (const auto& [index, accepted] : std::exchange(events->finished, {})) {
      --remaining;
      if (!accepted) {
        ++refused;
        continue;
      }
      images[sending[index]]["sent"] = true;
      rowCurrent = false;
      took = true;
    }
    // The row's last write takes the images of its last answers with it.
    if (!took || (remaining == 0 && refused == 0)) continue;
    // What the server took is never sent again, also after a crash: the row says so now. Answers
    // that arrive meanwhile wait for the next write.
    row.imagesToUpload = images;
    auto writing = PendingSubmissionData::updatePendingSubmission(row, db);
    co_await writing;
    rowCurrent = true;
  }

  if (refused > 0) {
    // What the server took, and what can never be sent, is never tried again.
    if (!rowCurrent) {
      row.imagesToUpload = images;
      co_await PendingSubmissionData::updatePendingSubmission(row, db);
    }
    throw std::runtime_error("The server did not take " + std::to_string(refused) + " of " +
                             std::to_string(sending.size()) + " images of " + row.formName.value_or("a form") +
                             "; it stays queued");
  }

  // The copies the server holds go once the row that names them has gone.
  std::vector<std::string> taken;
  for (const auto& [name, entry] : images.items()) taken.push_back(entry["path"].get<std::string>());
  SubmittedFormData submitted;
  submitted.submittedFormId = row.submittedFormId;
  submitted.formId = row.formId;
  submitted.formName = row.formName;
  if (row.mappedAnswers) submitted.formData = engine::JsonText(*row.mappedAnswers);
  submitted.formType = row.formType;
  // Out of the queue and into the submitted forms at once: a crash leaves the form in one of them.
  auto completing = PendingSubmissionData::completeAsSubmitted(row, std::move(submitted), db);
  co_await completing;
  auto removal = removeCopies(std::move(taken), unsentFiles);
  co_await removal;
  if (!alive) co_return;
  reloadDue_ = true;
  reloadSubmittedForms(false);
}

Future<void> SubmissionBloc::removeUnnamedFiles() {
  const auto alive = lifetime();
  try {
    const std::string folder = co_await packages::getTemporaryDirectory(appBloc_.messenger());
    if (!alive) co_return;
    // Listed before the names are read, and only files last written before the listing began: a
    // copy that is being made, or was made since, is about to be named and is left alone.
    // clang-tidy 16 takes the closure's implicit copy constructor for a coroutine parameter.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
    auto listing = engine::runInWorker([folder] {
      const auto started = std::filesystem::file_time_type::clock::now();
      std::vector<std::string> files;
      std::error_code ec;
      for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind, time;
        if (!it->is_regular_file(kind)) continue;
        const auto written = it->last_write_time(time);
        if (!time && written < started) files.push_back(it->path().lexically_normal().string());
      }
      return files;
    });
    std::vector<std::string> files = co_await listing;
    if (!alive || files.empty()) co_return;
    auto reading = PendingSubmissionData::getPendingSubmissions(database());
    const auto rows = co_await reading;
    if (!alive) co_return;
    std::set<std::string> named;
    // A plain lambda inside the coroutine, not a coroutine: clang-tidy 16 flags its parameters.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
    const auto name = [&named](const std::string& path) {
      named.insert(std::filesystem::path(path).lexically_normal().string());
    };
    for (const auto& row : rows) {
      if (!row.imagesToUpload || !row.imagesToUpload->is_object()) continue;
      for (const auto& entry : *row.imagesToUpload)
        if (auto path = entry.is_object() ? optionalText(entry, "path") : std::nullopt) name(*path);
    }
    for (const auto& upload : *appBloc_.uploadsBloc->getDocuments()) name(upload.file);
    std::vector<std::string> unnamed;
    for (auto& file : files)
      if (!named.count(file)) unnamed.push_back(std::move(file));
    if (unnamed.empty()) co_return;
    simpleConsoleDebugging("Files of unsent forms removed", currentTrace(), std::to_string(unnamed.size()));
    auto removal = removeCopies(std::move(unnamed), folder);
    co_await removal;
  } catch (const std::exception& e) {
    // Kept for the next chance; nothing is lost by leaving a file.
    simpleConsoleDebugging("Files of unsent forms kept", currentTrace(), e.what());
  }
}

}  // namespace app
