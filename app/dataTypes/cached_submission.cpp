#include "app/dataTypes/cached_submission.h"

#include <stdexcept>

#include "app/dataTypes/json_readers.h"
#include "engine/runtime/log.h"

namespace app {

using engine::Future;
using engine::Json;
using packages::ConflictAlgorithm;
using packages::Database;
using readers::orNull;

namespace {

constexpr const char* kMissingSubmission = "Submission Does Not Exist To Update";

PendingSubmissionData fromRow(const Json& row) {
  PendingSubmissionData item;
  item.primaryKey = readers::integer(row, "primary_key");
  if (!item.primaryKey) throw readers::JsonTypeError("Expected a whole number for \"primary_key\" but found null");
  item.submittedFormId = readers::text(row, "submitted_form_id");
  item.formId = readers::text(row, "form_id");
  item.formName = readers::text(row, "form_name");
  item.mappedAnswers = readers::jsonObjectColumn(row, "mapped_answers");
  item.submissionTime = readers::text(row, "submission_time");
  item.formType = readers::text(row, "form_type");
  item.longitude = readers::real(row, "longitude");
  item.latitude = readers::real(row, "latitude");
  item.imagesToUpload = readers::jsonObjectColumn(row, "images_to_upload");
  return item;
}

Json describe(const PendingSubmissionData& item) {
  return Json{{"primary_key", orNull(item.primaryKey)},
              {"submitted_form_id", orNull(item.submittedFormId)},
              {"form_id", orNull(item.formId)},
              {"form_name", orNull(item.formName)},
              {"mapped_answers", item.mappedAnswers ? *item.mappedAnswers : Json(nullptr)},
              {"submission_time", orNull(item.submissionTime)},
              {"form_type", orNull(item.formType)},
              {"latitude", orNull(item.latitude)},
              {"longitude", orNull(item.longitude)},
              {"images_to_upload", item.imagesToUpload ? *item.imagesToUpload : Json(nullptr)}};
}

Json keyArgument(const std::optional<int64_t>& key) {
  Json args = Json::array();
  args.push_back(orNull(key));
  return args;
}

}  // namespace

Json PendingSubmissionData::toMap() const {
  return Json{{"submitted_form_id", orNull(submittedFormId)},
              {"form_id", orNull(formId)},
              {"form_name", orNull(formName)},
              {"submitted_by", orNull(submittedBy)},
              {"mapped_answers", (mappedAnswers ? *mappedAnswers : Json(nullptr)).dump()},
              {"submission_time", orNull(submissionTime)},
              {"form_type", orNull(formType)},
              {"latitude", orNull(latitude)},
              {"longitude", orNull(longitude)},
              {"images_to_upload", (imagesToUpload ? *imagesToUpload : Json(nullptr)).dump()}};
}

Future<void> PendingSubmissionData::insertPendingSubmission(PendingSubmissionData item, Database database) {
  Json row = item.toMap();
  engine::print(engine::textForm(row));
  try {
    co_await database.insert("pending_submissions", std::move(row), ConflictAlgorithm::replace);
  } catch (const std::exception& e) {
    engine::print("error");
    engine::print(e.what());
    // The caller tells the user the form was not stored.
    throw;
  }
}

Future<std::vector<PendingSubmissionData>> PendingSubmissionData::getPendingSubmissions(Database database) {
  engine::print("external database call");
  engine::print(database.toString());
  try {
    auto rows = co_await database.query("pending_submissions");
    std::vector<PendingSubmissionData> items;
    items.reserve(rows.size());
    for (const auto& row : rows) items.push_back(fromRow(row));
    engine::print(std::to_string(rows.size()));
    engine::print("temp");
    Json list = Json::array();
    for (const auto& item : items) list.push_back(describe(item));
    engine::print(engine::textForm(list));
    co_return items;
  } catch (const std::exception& e) {
    engine::print(e.what());
    throw;
  }
}

Future<int64_t> PendingSubmissionData::updatePendingSubmission(PendingSubmissionData item, Database database) {
  Json row = item.toMap();
  engine::print(engine::textForm(row));
  Json args = keyArgument(item.primaryKey);
  try {
    co_return co_await database.update("pending_submissions", std::move(row), "primary_key=?", std::move(args),
                                       ConflictAlgorithm::replace);
  } catch (const std::exception& e) {
    engine::print("error");
    engine::print(e.what());
  }
  throw std::runtime_error(kMissingSubmission);
}

Future<int64_t> PendingSubmissionData::completePendingSubmission(PendingSubmissionData item, Database database) {
  engine::print(engine::textForm(item.toMap()));
  Json args = keyArgument(item.primaryKey);
  try {
    co_return co_await database.deleteRows("pending_submissions", "primary_key=?", std::move(args));
  } catch (const std::exception& e) {
    engine::print("error");
    engine::print(e.what());
  }
  throw std::runtime_error(kMissingSubmission);
}

Future<void> PendingSubmissionData::clearPendingSubmittions(Database database) {
  co_await database.deleteRows("pending_submissions");
}

}  // namespace app
