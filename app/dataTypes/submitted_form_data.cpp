#include "app/dataTypes/submitted_form_data.h"

#include <stdexcept>

#include "app/dataTypes/json_readers.h"
#include "app/dataTypes/record_fields.h"
#include "app/developerTools/compare_injested_json_to_data_class_expected_keys.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/log.h"
#include "engine/runtime/worker.h"

namespace app {

using engine::Future;
using engine::Json;
using packages::ConflictAlgorithm;
using packages::Database;
using readers::orNull;

namespace {

using Field = fields::Field<SubmittedFormData>;
using S = SubmittedFormData;
constexpr unsigned kEverywhere = fields::inRow | fields::inPrinted | fields::readFromRow | fields::fromServer;

// The record's fields in the order of its row and of its printed form. The answers are written to
// the row but neither read nor printed with the list: they can be large, and only the form that is
// opened needs them (getStoredAnswers).
const Field kFields[] = {
    {"submitted_form_id", &S::submittedFormId, kEverywhere},
    {"form_id", &S::formId, kEverywhere},
    {"form_name", &S::formName, kEverywhere},
    {"submitted_by", &S::submittedBy, fields::inRow | fields::inPrinted | fields::fromServer},
    {"form_data", &S::formData, fields::inRow},
    {"submission_time", &S::submissionTime, kEverywhere},
    {"form_type", &S::formType, kEverywhere},
};

constexpr const char* kTable = "submitted_forms";
constexpr const char* kAnswersColumn = "form_data";
// "local_data" of a row with the server's answers, and of one that keeps its own.
constexpr int kServerAnswers = 1;
constexpr int kOwnAnswers = 0;

// The columns the list reads: those the records take from a row.
const std::vector<std::string>& listedColumns() {
  static const std::vector<std::string> columns = fields::names<S>(kFields, fields::readFromRow);
  return columns;
}

SubmittedFormData fromRow(const Json& row) {
  SubmittedFormData form;
  fields::readInto<S>(form, row, kFields, fields::readFromRow);
  form.rowId = readers::integer(row, "rowid");
  return form;
}

// The text form of the records as a list of maps, written straight from the records.
std::string describe(const std::vector<SubmittedFormData>& forms) {
  std::string out;
  out.reserve(2 + forms.size() * 256);
  out += '[';
  for (const auto& f : forms) {
    if (out.size() > 1) out += ", ";
    fields::appendPrinted<S>(out, f, kFields, fields::inPrinted);
  }
  out += ']';
  return out;
}

}  // namespace

SubmittedFormData SubmittedFormData::fromJson(const Json& json) {
  static const std::vector<std::string> kServerKeys = fields::names<SubmittedFormData>(kFields, fields::fromServer);
  compareInjestedJsonToDataClassExpectedKeys(json, kServerKeys);
  SubmittedFormData form;
  fields::readInto<SubmittedFormData>(form, json, kFields, fields::fromServer);
  return form;
}

Json SubmittedFormData::toMap() const {
  Json row = fields::toObject<SubmittedFormData>(*this, kFields, fields::inRow, fields::JsonAs::text);
  row["local_data"] = ownAnswers ? kOwnAnswers : kServerAnswers;
  return row;
}

Future<void> SubmittedFormData::insertSubmittedForm(SubmittedFormData form, Database database) {
  // The answers' text moves into the row rather than being copied: it can be large.
  auto answers = std::move(form.formData);
  form.formData.reset();
  Json row = form.toMap();
  if (answers) row[kAnswersColumn] = std::move(*answers).takeCompactText();
  co_await database.insert(kTable, std::move(row), ConflictAlgorithm::replace);
}

Future<std::vector<SubmittedFormData>> SubmittedFormData::getSubmittedForms(Database database) {
  engine::print("external database call");
  engine::print(database.toString());
  std::vector<std::string> columns{"rowid"};
  columns.insert(columns.end(), listedColumns().begin(), listedColumns().end());
  auto rows = co_await database.query(kTable, std::nullopt, Json::array(), std::move(columns));
  std::vector<SubmittedFormData> forms;
  forms.reserve(rows.size());
  for (const auto& row : rows) forms.push_back(fromRow(row));
  rows.clear();
  engine::print("temp");
  engine::print(describe(forms));
  co_return forms;
}

Future<Json> SubmittedFormData::getStoredAnswers(Database database, SubmittedFormData form) {
  if (form.formData) {
    // Made before it is awaited: GCC mishandles a lambda's captures inside a co_await expression.
    auto decoded = engine::runInWorker([answers = std::move(*form.formData)] { return answers.value(); });
    co_return co_await std::move(decoded);
  }
  // The server's id names one row; a row stored without one is found where the list saw it.
  std::string where;
  Json args = Json::array();
  if (form.submittedFormId) {
    where = "submitted_form_id=?";
    args.push_back(*form.submittedFormId);
  } else if (form.rowId) {
    where = "rowid=? AND submitted_form_id IS NULL";
    args.push_back(*form.rowId);
  } else {
    co_return Json();  // neither answers nor a row to read them from
  }
  std::vector<std::string> columns{kAnswersColumn};
  auto rows = co_await database.query(kTable, std::move(where), std::move(args), std::move(columns));
  if (rows.empty()) throw std::runtime_error("The submitted form is no longer stored");
  auto decoded = engine::runInWorker(
      // The worker job is a plain lambda owning its row, not a coroutine.
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
      [row = std::move(rows.front())] { return readers::jsonObjectColumn(row, kAnswersColumn).value_or(Json()); });
  rows.clear();
  co_return co_await std::move(decoded);
}

Future<bool> SubmittedFormData::checkFormIsStoredLocally(Database database,
                                                         std::optional<std::string> submittedFormId) {
  try {
    Json args = Json::array();
    args.push_back(orNull(submittedFormId));
    std::vector<std::string> columns{"submitted_form_id"};
    auto rows = co_await database.query(kTable, "submitted_form_id=?", std::move(args), std::move(columns));
    co_return !rows.empty();
  } catch (const std::exception&) {
    co_return false;  // the caller then fetches the form again
  }
}

Future<bool> SubmittedFormData::checkServerAnswersStored(Database database,
                                                         std::optional<std::string> submittedFormId) {
  try {
    Json args = Json::array();
    args.push_back(orNull(submittedFormId));
    args.push_back(kOwnAnswers);
    std::vector<std::string> columns{"submitted_form_id"};
    auto rows = co_await database.query(kTable, "submitted_form_id=? AND local_data IS NOT ?", std::move(args),
                                        std::move(columns));
    co_return !rows.empty();
  } catch (const std::exception&) {
    co_return false;  // the caller then fetches the form again
  }
}

Future<std::vector<std::string>> SubmittedFormData::getFormsWithOwnAnswers(Database database) {
  std::vector<std::string> ids;
  try {
    Json args = Json::array();
    args.push_back(kOwnAnswers);
    std::vector<std::string> columns{"submitted_form_id"};
    auto rows = co_await database.query(kTable, "local_data=? AND submitted_form_id IS NOT NULL", std::move(args),
                                        std::move(columns));
    for (const auto& row : rows)
      if (auto id = readers::text(row, "submitted_form_id")) ids.push_back(std::move(*id));
  } catch (const std::exception& e) {
    simpleConsoleDebugging("Submitted forms with their own answers", currentTrace(), e.what());
  }
  co_return ids;
}

Future<int64_t> SubmittedFormData::storeServerAnswers(Database database,
                                                      std::vector<std::pair<std::string, engine::JsonText>> answers) {
  packages::Batch batch;
  for (auto& [id, text] : answers) {
    Json values = Json::object();
    values[kAnswersColumn] = std::move(text).takeCompactText();
    values["local_data"] = kServerAnswers;
    Json args = Json::array();
    args.push_back(std::move(id));
    args.push_back(kOwnAnswers);
    batch.update(kTable, std::move(values), "submitted_form_id=? AND local_data=?", std::move(args));
  }
  answers.clear();
  auto results = co_await database.transaction(std::move(batch));
  int64_t changed = 0;
  for (const auto& result : results) changed += result.is_number_integer() ? result.get<int64_t>() : 0;
  co_return changed;
}

Future<bool> SubmittedFormData::checkTableExists(Database database) {
  try {
    // The rows as the list reads them: their answers can be large.
    auto rows = co_await database.query(kTable, std::nullopt, Json::array(), listedColumns());
    if (!rows.empty()) {
      simpleConsoleDebugging("The submitted_forms table exists.", currentTrace(), engine::textForm(rows));
      co_return true;
    }
  } catch (const std::exception&) {
  }
  simpleConsoleDebugging("Database Table Error", currentTrace(),
                         "The submitted_froms table does not exist in the database.");
  co_return false;
}

Future<void> SubmittedFormData::clearSubmittedForms(Database database) { co_await database.deleteRows(kTable); }

}  // namespace app
