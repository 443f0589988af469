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

Json describe(const std::vector<SubmittedFormData>& forms) {
  Json list = Json::array();
  for (const auto& f : forms)
    list.push_back(Json{{"submitted_form_id", orNull(f.submittedFormId)},
                        {"form_id", orNull(f.formId)},
                        {"form_name", orNull(f.formName)},
                        {"submitted_by", orNull(f.submittedBy)},
                        {"form_data", f.formData ? *f.formData : Json(nullptr)},
                        {"submission_time", orNull(f.submissionTime)},
                        {"form_type", orNull(f.formType)}});
  return list;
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
  co_await database.insert("submitted_forms", std::move(row), ConflictAlgorithm::replace);
}

Future<std::vector<SubmittedFormData>> SubmittedFormData::getSubmittedForms(Database database) {
  engine::print("external database call");
  engine::print(database.toString());
  auto rows = co_await database.query("submitted_forms");
  std::vector<SubmittedFormData> forms;
  forms.reserve(rows.size());
  for (const auto& row : rows) forms.push_back(fromRow(row));
  engine::print("temp");
  engine::print(engine::textForm(describe(forms)));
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
      simpleConsoleDebugging("The submitted_forms table exists.", currentTrace(), engine::textForm(Json(rows)));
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
