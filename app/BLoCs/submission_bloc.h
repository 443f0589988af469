#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/BLoCs/bloc.h"
#include "app/dataTypes/cached_submission.h"
#include "app/prelude.h"
#include "engine/runtime/json_text.h"

namespace app {

class AppBloc;

// Sends the finished forms queued in "pending_submissions". Sending a row submits its answers
// (unless the server already holds them: the row then carries the server's id) and sends all its
// images at once. Each image is recorded as sent (its entry gets "sent": true) as soon as the
// server's answer to it arrives (answers that arrive while that write is under way share the next
// one), and always before the row's next request, so a crash repeats at most the uploads in
// flight. When the last one is taken, the row leaves the queue and becomes a submitted form in one
// transaction: with the row's time and submitter, and the server's answers of the submission (the
// row's own when they cannot be read; the queue's next turn reads them again). A form finished by
// another user than the one signed in by then leaves the queue unrecorded, its answers unread.
//
// Before its submit a row is marked as being submitted (an empty "submitted_form_id"). A row found
// so marked may have reached the server without its answer reaching the row (a crash, a time-out,
// a dropped answer, a 5xx after storing): it is first looked up in the server's submitted-forms
// list (same form, same moment of submission, by the signed-in user, an id no other local row
// holds, and answers, read from the server, that are the row's) and takes the id found there
// instead of being submitted again. A row that resumes with an id first asks the server's answers
// of that submission which of its images it already holds: an image whose bytes equal those of an
// attachment of its question (one that no image recorded as sent accounts for) is not sent again.
// Whenever the server's answers (or an attachment) that would tell cannot be read, the row stays
// queued as it is, neither sent again nor taken out, until a later run can read them.
//
// An image entry that can never be sent (no path, or its file is gone) is dropped from the row
// with a log line. Once the row is done, the copies of its images are deleted when they lie in the
// folder of files of unsent forms and no queued row or the uploads list names them.
//
// Runs are serialised: a run that starts while another is sending waits for it to end and then
// reads the queue afresh, so no row is sent by two runs. Within a run the forms are submitted one
// after another, in the queue's order; the next form is submitted while the images of the one
// before are still on their way. A row that fails never keeps the rows after it from being sent.
class SubmissionBloc : public Bloc {
 public:
  explicit SubmissionBloc(AppBloc& appBloc);

  // Sends the first queued row that can be sent: a row that fails stays queued and the next one
  // is tried; the run then fails with the first failure.
  Future<void> backgroundSubmit();
  // Refreshes the link flags and, with Wi-Fi or mobile data up, sends every queued row in turn.
  // A row that fails stays queued and the next row is tried; the run then fails with the
  // first failure.
  Future<void> clearCache();
  // Deletes the files in the folder of files of unsent forms that neither a queued row nor the
  // form being filled in (the uploads list) names: copies of a form that was left, of rows taken
  // out at sign-out or dropped. A file made while it runs is never touched.
  Future<void> removeUnnamedFiles();
  // Deletes the files among `paths` (copies of a sent row) that lie in the folder of files of
  // unsent forms and that neither a queued row nor the uploads list names; with the queue unread,
  // every file stays.
  Future<void> removeSentCopies(std::vector<std::string> paths, std::string unsentFilesDirectory);

  Stream<bool> statusStream() const { return streamController_.stream(); }
  void dispose() override {}

 private:
  class RunTurn;
  struct RowContext;
  // Completes when every run started before has ended; the turn ends when the RunTurn goes.
  Future<std::shared_ptr<RunTurn>> waitForTurn();
  // Sends the rows (sendRows), then reads the server's answers of the forms recorded with their
  // row's own (`ownAnswers`, as they were when the turn began). Fails with the rows' first failure.
  Future<void> sendTurn(std::vector<PendingSubmissionData> rows, bool firstOnly, std::vector<std::string> ownAnswers);
  // Sends the rows in order, going on after a failed one; stops after the first sent row when
  // firstOnly. Fails with the first failure once it is done.
  Future<void> sendRows(std::vector<PendingSubmissionData> rows, bool firstOnly);
  // Reads the server's answers of the recorded forms `ids`, in order, until one cannot be read,
  // and stores them in place of their row's own; never fails.
  Future<void> readServerAnswers(std::vector<std::string> ids);
  // Stores each form's answers from the server in place of its row's own, in one transaction;
  // never fails.
  Future<void> storeServerAnswers(std::vector<std::pair<std::string, engine::JsonText>> answers);
  // `submitted` completes once the server holds the row's form (its images then go), or when the
  // row ends before that.
  Future<void> sendRow(PendingSubmissionData row, std::shared_ptr<RowContext> context, Promise<void> submitted);
  // The server's id for the row: from its submitted-forms list when an earlier try reached it.
  Future<std::optional<std::string>> findOnServer(PendingSubmissionData row, std::shared_ptr<RowContext> context);
  // The member names of the row's images that the server's answers of submission `id` hold. Fails
  // when the answers, or an attachment of a question with an image to send, cannot be read.
  Future<std::set<std::string>> imagesOnServer(std::string id, Json images);
  Future<std::string> submit(PendingSubmissionData row);
  // The server's answers of submission `id`, with the addresses of its attachments; none when they
  // cannot be read.
  Future<std::optional<engine::JsonText>> answersOnServer(std::string id);
  Future<std::vector<PendingSubmissionData>> readQueue();
  packages::Database database() const;
  // The files that the queued rows and the uploads list name, as normal paths.
  Future<std::set<std::string>> namedFiles();
  // Reloads the submitted-forms list after sent rows: during a run one reload at a time, and the
  // next only after a pause of at least a second and twenty times the last reload's length, so
  // rereading a long table costs a run a few percent whatever its size; always once at the end.
  void reloadSubmittedForms(bool endOfRun);
  Future<void> timedReload();

  AppBloc& appBloc_;
  StreamController<bool> streamController_ = StreamController<bool>::broadcast();
  Future<void> lastRun_ = Future<void>::value();
  bool reloadDue_ = false;
  bool reloading_ = false;
  std::optional<Duration> nextReload_;  // on the loop's clock; none before the first reload
};

}  // namespace app
