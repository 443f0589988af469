#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "engine/runtime/json_text.h"
#include "packages/database/database.h"

namespace app {

// A form the organisation has already submitted; rows of the table "submitted_forms".
class SubmittedFormData {
 public:
  std::optional<std::string> submittedFormId;
  std::optional<std::string> formId;
  std::optional<std::string> formName;
  std::optional<std::string> submittedBy;
  // The answers keyed by question id, kept as their JSON text: they can be large. A record read from
  // the table leaves them there (absent here): only the one form the user opens reads them, with
  // getStoredAnswers.
  std::optional<engine::JsonText> formData;
  std::optional<std::string> submissionTime;
  std::optional<std::string> formType;
  // Where the record's row is in the table, for a record read from it (not part of the row).
  std::optional<int64_t> rowId;
  // The answers are the ones the device sent, kept because the server's (which hold the addresses
  // of the photos) could not be read after the send; the row's local_data is then 0 instead of 1
  // until the server's answers replace them. Not read back with the list.
  bool ownAnswers = false;

  // One entry of the server's list (without answers); its keys must be exactly the six expected.
  static SubmittedFormData fromJson(const engine::Json& json);
  // The row; form_data as JSON text ("null" when absent), local_data 1 (0 for a record that keeps
  // its own answers).
  engine::Json toMap() const;

  static engine::Future<void> insertSubmittedForm(SubmittedFormData form, packages::Database database);
  // Every row, without its answers: what the list shows (names, ids, times).
  static engine::Future<std::vector<SubmittedFormData>> getSubmittedForms(packages::Database database);
  // The answers of `form` (an object keyed by question id, or null when none are stored): the ones it
  // holds, else those of its row, found by its submitted_form_id or, without one, by its rowId. The
  // text is decoded on a worker thread. Fails with "The submitted form is no longer stored" when the
  // row is gone, and with the reader's error when its form_data is not a JSON object or null.
  static engine::Future<engine::Json> getStoredAnswers(packages::Database database, SubmittedFormData form);
  // Whether a row with that id is stored; a failed read answers false.
  static engine::Future<bool> checkFormIsStoredLocally(packages::Database database,
                                                       std::optional<std::string> submittedFormId);
  // Whether a row with that id is stored with the server's answers (not with its own); a failed
  // read answers false.
  static engine::Future<bool> checkServerAnswersStored(packages::Database database,
                                                       std::optional<std::string> submittedFormId);
  // The ids of the rows that keep their own answers; none when the table cannot be read.
  static engine::Future<std::vector<std::string>> getFormsWithOwnAnswers(packages::Database database);
  // Puts the server's answers of each submission (id, answers) in place of the own answers its row
  // keeps, in one transaction; completes with the rows changed (a row that keeps none, or is gone,
  // is left as it is).
  static engine::Future<int64_t> storeServerAnswers(packages::Database database,
                                                    std::vector<std::pair<std::string, engine::JsonText>> answers);
  // Whether the table has at least one row; never fails.
  static engine::Future<bool> checkTableExists(packages::Database database);
  static engine::Future<void> clearSubmittedForms(packages::Database database);
};

}  // namespace app
