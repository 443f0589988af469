/*
 * Stores finished forms waiting to be sent in the pending_submissions table. One field table
 * decides which members go into a row (toMap), which are read back from a row, and which appear in
 * the printed listing. The static methods insert, read, update and delete rows through
 * packages::Database, printing each row and each failure to the log. completeAsSubmitted moves a
 * row to submitted_forms in one transaction.
 */
#include "app/dataTypes/cached_submission.h"

#include <stdexcept>

#include "app/dataTypes/json_readers.h"
#include "app/dataTypes/record_fields.h"
#include "engine/runtime/log.h"

namespace app {

using engine::Future;
using engine::Json;
using packages::ConflictAlgorithm;
using packages::Database;
using readers::orNull;

namespace {

constexpr const char* kMissingSubmission = "Submission Does Not Exist To Update";

using Field = fields::Field<PendingSubmissionData>;
using P = PendingSubmissionData;
// These fields carry all three flags; primary_key is only printed and submitted_by only written,
// and fromRow reads both of them separately.
constexpr unsigned kEverywhere = fields::inRow | fields::inPrinted | fields::readFromRow;

// The record's fields in the order of its row and of its printed form.
const Field kFields[] = {
    {"primary_key", &P::primaryKey, fields::inPrinted},
    {"submitted_form_id", &P::submittedFormId, kEverywhere},
    {"form_id", &P::formId, kEverywhere},
    {"form_name", &P::formName, kEverywhere},
    {"submitted_by", &P::submittedBy, fields::inRow},
    {"mapped_answers", &P::mappedAnswers, kEverywhere},
    {"submission_time", &P::submissionTime, kEverywhere},
    {"form_type", &P::formType, kEverywhere},
    {"latitude", &P::latitude, kEverywhere},
    {"longitude", &P::longitude, kEverywhere},
    {"images_to_upload", &P::imagesToUpload, kEverywhere},
};

PendingSubmissionData fromRow(const Json& row, bool withSubmitter) {
  PendingSubmissionData item;
  item.primaryKey = readers::integer(row, "primary_key");
  // A row without a whole-number key throws, which fails the whole read.
  if (!item.primaryKey) throw readers::JsonTypeError("Expected a whole number for \"primary_key\" but found null");
  fields::readInto<P>(item, row, kFields, fields::readFromRow);
  // submitted_by is read only for getPendingSubmissionsWithSubmitter; otherwise it stays unset.
  if (withSubmitter) item.submittedBy = readers::text(row, "submitted_by");
  return item;
}

// The log form holds the key and the shared fields, written as JSON values rather than text, and
// leaves out submitted_by.
Json describe(const PendingSubmissionData& item) {
  return fields::toObject<P>(item, kFields, fields::inPrinted, fields::JsonAs::value);
}

// A one-element argument list for primary_key=?, holding null when the item has no key.
Json keyArgument(const std::optional<int64_t>& key) {
  Json args = Json::array();
  args.push_back(orNull(key));
  return args;
}

}  // namespace

// The row omits primary_key, so an update never rewrites the key.
Json PendingSubmissionData::toMap() const {
  return fields::toObject<PendingSubmissionData>(*this, kFields, fields::inRow, fields::JsonAs::text);
}

Future<void> PendingSubmissionData::insertPendingSubmission(PendingSubmissionData item, Database database) {
  Json row = item.toMap();
  engine::print(engine::textForm(row));
  try {
    // With replace, a row that clashes on a unique column is overwritten instead of failing.
    co_await database.insert("pending_submissions", std::move(row), ConflictAlgorithm::replace);
  } catch (const std::exception& e) {
    engine::print("error");
    engine::print(e.what());
    // The caller tells the user the form was not stored.
    throw;
  }
}

namespace {

// Shared by both public readers. Any row that cannot be read makes the whole call throw, which
// logoutFromMenu treats as an unreadable queue.
Future<std::vector<PendingSubmissionData>> readPendingSubmissions(Database database, bool withSubmitter) {
  engine::print("external database call");
  engine::print(database.toString());
  try {
    auto rows = co_await database.query("pending_submissions");
    std::vector<PendingSubmissionData> items;
    items.reserve(rows.size());
    for (const auto& row : rows) items.push_back(fromRow(row, withSubmitter));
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

}  // namespace

Future<std::vector<PendingSubmissionData>> PendingSubmissionData::getPendingSubmissions(Database database) {
  return readPendingSubmissions(std::move(database), false);
}

Future<std::vector<PendingSubmissionData>> PendingSubmissionData::getPendingSubmissionsWithSubmitter(
    Database database) {
  return readPendingSubmissions(std::move(database), true);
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
  // Reached only after a failed update: whatever the database threw is logged and replaced by the
  // missing-submission error.
  throw std::runtime_error(kMissingSubmission);
}

Future<int64_t> PendingSubmissionData::completePendingSubmission(PendingSubmissionData item, Database database) {
  engine::print(engine::textForm(item.toMap()));
  Json args = keyArgument(item.primaryKey);
  try {
    // Deletes the item's row and returns what deleteRows returns; failures end in the same
    // missing-submission error.
    co_return co_await database.deleteRows("pending_submissions", "primary_key=?", std::move(args));
  } catch (const std::exception& e) {
    engine::print("error");
    engine::print(e.what());
  }
  throw std::runtime_error(kMissingSubmission);
}

Future<int64_t> PendingSubmissionData::completeAsSubmitted(PendingSubmissionData item, SubmittedFormData form,
                                                           Database database) {
  engine::print(engine::textForm(item.toMap()));
  // The delete and the insert run in one transaction, so the form is not left in both tables or in
  // neither.
  packages::Batch batch;
  batch.deleteRows("pending_submissions", "primary_key=?", keyArgument(item.primaryKey))
      .insert("submitted_forms", form.toMap(), ConflictAlgorithm::replace);
  try {
    auto results = co_await database.transaction(std::move(batch));
    // The first result belongs to the delete, which is the batch's first step.
    co_return results.at(0).get<int64_t>();
  } catch (const std::exception& e) {
    engine::print("error");
    engine::print(e.what());
  }
  throw std::runtime_error(kMissingSubmission);
}

Future<void> PendingSubmissionData::clearPendingSubmittions(Database database) {
  // No condition is given, so every queued row is deleted.
  co_await database.deleteRows("pending_submissions");
}

}  // namespace app
