#include "app/BLoCs/submission_reconcile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <stdexcept>

#include "app/BLoCs/app_bloc.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/worker.h"
#include "packages/date_time/date_time.h"
#include "packages/http/http_client.h"

namespace app {
namespace reconcile {

std::optional<std::string> optionalText(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool isSent(const Json& entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("sent");
  return it != entry.end() && it->is_boolean() && it->get<bool>();
}

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

bool namesSessionUser(const Json& submittedBy, const std::optional<SessionData>& session) {
  if (!submittedBy.is_string() || !session) return true;
  const auto words = nameWords(submittedBy.get<std::string>());
  if (words.empty()) return true;
  if (const auto id = session->userId(); id && words == nameWords(*id)) return true;
  const std::string full = session->firstName().value_or("") + " " + session->lastName().value_or("");
  return !nameWords(full).empty() && words == nameWords(full);
}

bool finishedBySessionUser(const std::optional<std::string>& submittedBy, const std::optional<SessionData>& session) {
  if (!submittedBy) return true;
  const auto words = nameWords(*submittedBy);
  if (words.empty()) return true;
  if (!session) return false;
  return words == nameWords(session->firstName().value_or("") + " " + session->lastName().value_or(""));
}

namespace {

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

}  // namespace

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

}  // namespace reconcile

using reconcile::isSent;
using reconcile::namesSessionUser;
using reconcile::optionalText;
using reconcile::sameAnswers;
using reconcile::sameMoment;

Future<std::optional<std::string>> SubmissionBloc::findOnServer(PendingSubmissionData row,
                                                                std::shared_ptr<RowContext> context) {
  const auto alive = lifetime();
  auto response = co_await appBloc_.apiBloc->getSubmittedForms();
  if (!alive) co_return std::nullopt;
  Json list = engine::tryParseJson(response.body);
  if (!list.is_array()) throw std::runtime_error("The submitted forms answer is not a list");
  const auto& session = appBloc_.loginBloc->getSessionDetails();
  const auto db = database();
  std::vector<std::string> candidates;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    const auto id = optionalText(entry, "submitted_form_id");
    if (!id || id->empty() || context->heldIds.count(*id) || optionalText(entry, "form_id") != row.formId) continue;
    const auto time = optionalText(entry, "submission_time");
    if (!time || !row.submissionTime || !sameMoment(*row.submissionTime, *time)) continue;
    if (!namesSessionUser(entry.contains("submitted_by") ? entry["submitted_by"] : Json(nullptr), session)) continue;
    candidates.push_back(*id);
  }
  // A form recorded as submitted holds its id already.
  std::vector<std::string> free;
  for (auto& c : candidates) {
    auto checking = SubmittedFormData::checkFormIsStoredLocally(db, c);
    const bool stored = co_await checking;
    if (!alive) co_return std::nullopt;
    if (!stored) free.push_back(std::move(c));
  }
  // Form, moment and submitter can match a submission that is not this row's (a server that keeps
  // dates only, the same user sending the same form from another device in that second): each
  // candidate is taken only when its answers are the row's. While one's answers cannot be read
  // nothing tells whether the server holds the row: taking another id risks a loss, sending the
  // form again a duplicate, so the row waits, as it is, for a run that can read them.
  std::optional<std::string> found, unread;
  for (const auto& id : free) {
    Json answers;
    try {
      auto asking = appBloc_.apiBloc->getSubmittedFormAnswers(id);
      auto reply = co_await asking;
      answers = engine::tryParseJson(reply.body);
    } catch (const std::exception& e) {
      if (!alive) co_return std::nullopt;
      simpleConsoleDebugging("Answers of a listed submission not read", currentTrace(), id, e.what());
      unread = id;
      continue;
    }
    if (!alive) co_return std::nullopt;
    if (!answers.is_object()) {
      simpleConsoleDebugging("Answers of a listed submission not read", currentTrace(), id, "they are not an object");
      unread = id;
      continue;
    }
    if (row.mappedAnswers && sameAnswers(*row.mappedAnswers, answers)) {
      found = id;
      break;
    }
  }
  if (found) {
    simpleConsoleDebugging("Submission found on the server", currentTrace(), *found);
    context->heldIds.insert(*found);
  } else if (unread) {
    throw std::runtime_error("The answers of submission " + *unread + " cannot be read, so " +
                             row.formName.value_or("a form") + " stays queued until they can");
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
      // An attachment that cannot be fetched may be any of the images: the caller cannot tell.
      auto fetching = appBloc_.apiBloc->http().getBytes(*url);
      auto file = co_await fetching;
      if (!alive) co_return std::set<std::string>{};
      if (file.statusCode < 200 || file.statusCode > 299)
        throw std::runtime_error("An attachment of the submission answers " + std::to_string(file.statusCode));
      bodies.push_back(std::move(file.body));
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

}  // namespace app
