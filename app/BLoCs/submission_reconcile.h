#pragma once
// The queue's reconciliation with the server: what tells that a row marked as being submitted
// reached the server before its answer reached the row, and which of a resumed row's images the
// server already holds. Shared by the queue's sources only.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/BLoCs/submission_bloc.h"
#include "app/BLoCs/vintrel-loginbloc/session_data.h"
#include "app/prelude.h"

namespace app {

// What the rows of one run share: where copies live and the ids that local rows hold.
struct SubmissionBloc::RowContext {
  std::string unsentFiles;
  std::set<std::string> heldIds;
};

namespace reconcile {

// The text under `key` of a queued entry or a server's entry; none when it is absent or not a text.
std::optional<std::string> optionalText(const Json& entry, const char* key);
// An image the server has taken: the row keeps it (its bytes tell it from an equal image still to
// send when the server's answers are asked) until the row is done.
bool isSent(const Json& entry);
// Whether the server's text names the moment the row's text does, at the server's precision.
bool sameMoment(const std::string& rowTime, const std::string& serverTime);
// Whether the server's "submitted_by" can name the signed-in user: their first and last names in
// any order, case and punctuation, or their user id. A server that names nobody names no one else.
bool namesSessionUser(const Json& submittedBy, const std::optional<SessionData>& session);
// Whether the user signed in now finished a row with this submitter: the row names their first and
// last names, in any order, case and punctuation. A row that names nobody is taken for theirs.
bool finishedBySessionUser(const std::optional<std::string>& submittedBy, const std::optional<SessionData>& session);
// Whether the server's answers of a submission are the row's: the same value for every question.
bool sameAnswers(const Json& mappedAnswers, const Json& answers);

}  // namespace reconcile
}  // namespace app
