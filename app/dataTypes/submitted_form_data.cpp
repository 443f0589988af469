#include "app/dataTypes/submitted_form_data.h"

#include "app/dataTypes/json_readers.h"
#include "app/dataTypes/record_fields.h"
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

using Field = fields::Field<SubmittedFormData>;
using S = SubmittedFormData;
constexpr unsigned kEverywhere = fields::inRow | fields::inPrinted | fields::readFromRow | fields::fromServer;

// The record's fields in the order of its row and of its printed form.
const Field kFields[] = {
    {"submitted_form_id", &S::submittedFormId, kEverywhere},
    {"form_id", &S::formId, kEverywhere},
    {"form_name", &S::formName, kEverywhere},
    {"submitted_by", &S::submittedBy, fields::inRow | fields::inPrinted | fields::fromServer},
    {"form_data", &S::formData, fields::inRow | fields::inPrinted | fields::readFromRow},
    {"submission_time", &S::submissionTime, kEverywhere},
    {"form_type", &S::formType, kEverywhere},
};

// The row's answers as they are stored, printed as the row is read. A text moves to the writer
// rather than being copied: a form's answers can be large.
void printFormData(Json& row) {
  auto it = row.find("form_data");
  if (it != row.end() && it->is_string())
    engine::print(std::move(it->get_ref<std::string&>()));
  else
    engine::print(engine::textForm(readers::valueAt(row, "form_data")));
}

// Reading prints nothing, so the answers' line may follow it: the text is read before it is handed
// over, and printed all the same when the row cannot be read.
SubmittedFormData fromRow(Json& row) {
  SubmittedFormData form;
  try {
    fields::readInto<S>(form, row, kFields, fields::readFromRow);
  } catch (...) {
    printFormData(row);
    throw;
  }
  printFormData(row);
  return form;
}

// The text form of the records as a list of maps, written straight from the records and their
// answers' texts. The answers' text form is about as long as their text, a little longer with many
// short values; the line gets that room at once rather than growing by copies of itself (room it
// does not use is never touched, so it costs no memory).
std::string describe(const std::vector<SubmittedFormData>& forms) {
  std::size_t room = 2;
  for (const auto& f : forms) room += (f.formData ? f.formData->text().size() / 2 * 3 : 0) + 256;
  std::string out;
  out.reserve(room);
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
  row["local_data"] = 1;
  return row;
}

Future<void> SubmittedFormData::insertSubmittedForm(SubmittedFormData form, Database database) {
  // The answers' text moves into the row rather than being copied: it can be large.
  auto answers = std::move(form.formData);
  form.formData.reset();
  Json row = form.toMap();
  if (answers) row["form_data"] = std::move(*answers).takeCompactText();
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
