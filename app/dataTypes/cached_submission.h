#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dataTypes/submitted_form_data.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "packages/database/database.h"

namespace app {

// A finished form waiting in the local queue ("pending_submissions") until the server accepts it.
class PendingSubmissionData {
 public:
  std::optional<std::string> submittedFormId;
  std::optional<int64_t> primaryKey;  // set only on records read from the table
  std::optional<std::string> formId;
  std::optional<std::string> formName;
  std::optional<std::string> submittedBy;
  std::optional<engine::Json> mappedAnswers;  // answers keyed by question id
  std::optional<std::string> submissionTime;
  std::optional<std::string> formType;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<engine::Json> imagesToUpload;  // one member per image: path, question_id[, defect_id, signature_id]

  // The row without primary_key; the two maps as JSON text ("null" when absent). Fails only when
  // a value cannot be encoded.
  engine::Json toMap() const;

  // Adds a row with a new key; a failed insert is printed ("error", then the error) and fails
  // with the database's error, so the caller can tell the user the form was not stored.
  static engine::Future<void> insertPendingSubmission(PendingSubmissionData item, packages::Database database);
  // Every queued row; its submitter is not read back.
  static engine::Future<std::vector<PendingSubmissionData>> getPendingSubmissions(packages::Database database);
  // The same, each row with its submitter: the queue records a sent form under the user who
  // finished it.
  static engine::Future<std::vector<PendingSubmissionData>> getPendingSubmissionsWithSubmitter(
      packages::Database database);
  // Rewrites the row of item.primaryKey; completes with the rows changed (0 when it is gone).
  // A failed statement fails with "Submission Does Not Exist To Update".
  static engine::Future<int64_t> updatePendingSubmission(PendingSubmissionData item, packages::Database database);
  // Deletes the row of item.primaryKey; completes with the rows deleted (0 when it is gone).
  // A failed statement fails with "Submission Does Not Exist To Update".
  static engine::Future<int64_t> completePendingSubmission(PendingSubmissionData item, packages::Database database);
  // Deletes the row of item.primaryKey and inserts `form` into "submitted_forms" (replacing a row
  // with its id) in one transaction: a crash leaves the form in the queue or among the submitted
  // forms, never in neither. Completes with the queued rows deleted (0 when it was gone). A failed
  // statement changes neither table and fails with "Submission Does Not Exist To Update".
  static engine::Future<int64_t> completeAsSubmitted(PendingSubmissionData item, SubmittedFormData form,
                                                     packages::Database database);
  static engine::Future<void> clearPendingSubmittions(packages::Database database);
};

}  // namespace app
