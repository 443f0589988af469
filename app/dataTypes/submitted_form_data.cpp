#include "app/dataTypes/submitted_form_data.h"

#include "app/dataTypes/json_readers.h"
#include "app/developerTools/compare_injested_json_to_data_class_expected_keys.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/log.h"

namespace app {

using engine::Future;
using engine::Json;
using packages::ConflictAlgorithm;
using packages::Database;
using readers::orNull;

namespace {

SubmittedFormData fromRow(const Json& row) {
  const Json& text = readers::valueAt(row, "form_data");
  engine::print(text.is_string() ? text.get<std::string>() : engine::textForm(text));
  SubmittedFormData form;
  form.submittedFormId = readers::text(row, "submitted_form_id");
  form.formId = readers::text(row, "form_id");
  form.formName = readers::text(row, "form_name");
  form.formData = readers::jsonObjectColumn(row, "form_data");
  form.submissionTime = readers::text(row, "submission_time");
  form.formType = readers::text(row, "form_type");
  return form;
}

// The text form of the records as a list of maps, written straight from the records: a copy of
// every answers map first would double what a long table costs.
std::string describe(const std::vector<SubmittedFormData>& forms) {
  std::string out = "[";
  for (const auto& f : forms) {
    if (out.size() > 1) out += ", ";
    out += "{submitted_form_id: " + engine::textForm(orNull(f.submittedFormId));
    out += ", form_id: " + engine::textForm(orNull(f.formId));
    out += ", form_name: " + engine::textForm(orNull(f.formName));
    out += ", submitted_by: " + engine::textForm(orNull(f.submittedBy));
    out += ", form_data: ";
    out += f.formData ? engine::textForm(*f.formData) : std::string("null");
    out += ", submission_time: " + engine::textForm(orNull(f.submissionTime));
    out += ", form_type: " + engine::textForm(orNull(f.formType));
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace

SubmittedFormData SubmittedFormData::fromJson(const Json& json) {
  compareInjestedJsonToDataClassExpectedKeys(
      json, {"submitted_form_id", "form_id", "form_name", "submitted_by", "submission_time", "form_type"});
  SubmittedFormData form;
  form.submittedFormId = readers::text(json, "submitted_form_id");
  form.formId = readers::text(json, "form_id");
  form.formName = readers::text(json, "form_name");
  form.submittedBy = readers::text(json, "submitted_by");
  form.submissionTime = readers::text(json, "submission_time");
  form.formType = readers::text(json, "form_type");
  return form;
}

Json SubmittedFormData::toMap() const {
  return Json{{"submitted_form_id", orNull(submittedFormId)},
              {"form_id", orNull(formId)},
              {"form_name", orNull(formName)},
              {"submitted_by", orNull(submittedBy)},
              {"form_data", (formData ? *formData : Json(nullptr)).dump()},
              {"submission_time", orNull(submissionTime)},
              {"form_type", orNull(formType)},
              {"local_data", 1}};
}

Future<void> SubmittedFormData::insertSubmittedForm(SubmittedFormData form, Database database) {
  Json row = form.toMap();
  form.formData.reset();  // its text is in the row
  co_await database.insert("submitted_forms", std::move(row), ConflictAlgorithm::replace);
}

Future<std::vector<SubmittedFormData>> SubmittedFormData::getSubmittedForms(Database database) {
  engine::print("external database call");
  engine::print(database.toString());
  auto rows = co_await database.query("submitted_forms");
  std::vector<SubmittedFormData> forms;
  forms.reserve(rows.size());
  for (auto& row : rows) {
    forms.push_back(fromRow(row));
    row = nullptr;  // read: its text is not needed beside the record
  }
  rows.clear();
  engine::print("temp");
  engine::print(describe(forms));
  co_return forms;
}

Future<bool> SubmittedFormData::checkFormIsStoredLocally(Database database,
                                                         std::optional<std::string> submittedFormId) {
  try {
    Json args = Json::array();
    args.push_back(orNull(submittedFormId));
    auto rows = co_await database.query("submitted_forms", "submitted_form_id=?", std::move(args));
    co_return !rows.empty();
  } catch (const std::exception&) {
    co_return false;  // the caller then fetches the form again
  }
}

Future<bool> SubmittedFormData::checkTableExists(Database database) {
  try {
    auto rows = co_await database.query("submitted_forms");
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

Future<void> SubmittedFormData::clearSubmittedForms(Database database) {
  co_await database.deleteRows("submitted_forms");
}

}  // namespace app
