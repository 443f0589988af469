#pragma once
#include <memory>

#include "app/BLoCs/bloc.h"
#include "app/dataTypes/cached_submission.h"
#include "app/prelude.h"

namespace app {

class AppBloc;

// Sends the finished forms queued in "pending_submissions". Sending a row submits its answers
// (unless the server already holds them: the row then carries the server's id), sends all its
// images together and waits for them, writes back the images the server did not take, and only
// when every image was taken removes the row and records it as a submitted form.
//
// Runs are serialised: a run that starts while another is sending waits for it to end and then
// reads the queue afresh, so no row is sent by two runs.
class SubmissionBloc : public Bloc {
 public:
  explicit SubmissionBloc(AppBloc& appBloc);

  // Sends the first queued row only.
  Future<void> backgroundSubmit();
  // Refreshes the link flags and, with Wi-Fi or mobile data up, sends every queued row in turn.
  // A row that fails stays queued and the next row is tried; the run then fails with the
  // first failure.
  Future<void> clearCache();

  Stream<bool> statusStream() const { return streamController_.stream(); }
  void dispose() override {}

 private:
  class RunTurn;
  // Completes when every run started before has ended; the turn ends when the RunTurn goes.
  Future<std::shared_ptr<RunTurn>> waitForTurn();
  Future<void> sendRow(PendingSubmissionData row);
  Future<std::vector<PendingSubmissionData>> readQueue();
  packages::Database database() const;

  AppBloc& appBloc_;
  StreamController<bool> streamController_ = StreamController<bool>::broadcast();
  Future<void> lastRun_ = Future<void>::value();
};

}  // namespace app
