#include "app/BLoCs/database_bloc.h"

#include <filesystem>
#include <memory>

#include "app/dataTypes/cached_submission.h"
#include "app/dataTypes/database_tables.h"
#include "app/dataTypes/form_data.h"
#include "app/dataTypes/site_data.h"
#include "app/dataTypes/submitted_form_data.h"
#include "app/developerTools/simple_console_debugging.h"

namespace app {
namespace {

// The failure tags of the creation statements, in their order.
constexpr const char* kCreationFailureTags[] = {
    "Error During Submitted Forms Table Initialisation",
    "Error During Sites Table Initialisation",
    "Error During Forms Table Initialisation",
    "Error During Pending Submissions Table Initialisation",
};
static_assert(std::size(kCreationFailureTags) == kTableCreationStatements.size());

template <class T>
void ignoreOutcome(const Future<T>& f) {
  f.onComplete([](const Future<T>&) {});
}

}  // namespace

Future<void> DatabaseBloc::setDatabasePath() {
  const auto alive = lifetime();
  const std::string dir = co_await packages::getDatabasesPath(messenger_);
  if (!alive) co_return;
  const std::string path = (std::filesystem::path(dir) / kDatabaseFileName).string();
  // The handle this open's callback stored, if it ran. The callbacks are named before the
  // co_await: GCC mishandles lambda temporaries inside it.
  auto stored = std::make_shared<std::optional<packages::Database>>();
  // The callbacks are plain lambdas returning a Future, not coroutines.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  packages::OnDatabaseCreate onCreate = [](const packages::Database&, int64_t) { return Future<void>::value(); };
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  packages::OnDatabaseOpen onOpened = [this, alive, stored](const packages::Database& database) {
    *stored = database;
    return alive ? onOpen(database) : Future<void>::value();
  };
  try {
    co_await packages::openDatabase(messenger_, path, kDatabaseVersion, std::move(onCreate), std::move(onOpened));
  } catch (...) {
    // A failed open closes its connection again: its handle names nothing any more.
    if (!alive) co_return;
    if (*stored && database_ == *stored) database_.reset();
    throw;
  }
}

Future<void> DatabaseBloc::onOpen(packages::Database database) {
  database_ = database;
  simpleConsoleDebugging("onOpen has run", currentTrace(), "");
  const std::string trace = currentTrace();
  const auto alive = lifetime();
  const int64_t version = co_await database.getVersion();
  if (!alive) co_return;
  simpleConsoleDebugging("Database version", trace, std::to_string(version));
  if (!streamController_.isClosed()) streamController_.add(true);
}

Future<bool> DatabaseBloc::initialiseDatabase() {
  simpleConsoleDebugging("Initialise Database ", currentTrace(),
                         "Call to initialise tables in the database about to be made.");
  // Without an open file every statement fails on the empty handle, and is logged like any other.
  const packages::Database database = database_.value_or(packages::Database());
  for (size_t i = 0; i < kTableCreationStatements.size(); ++i) {
    std::string failure;
    try {
      co_await database.execute(kTableCreationStatements[i]);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) simpleConsoleDebugging(kCreationFailureTags[i], currentTrace(), failure);
  }
  co_return true;
}

Future<std::optional<bool>> DatabaseBloc::isDatabaseOpen() const {
  return Future<std::optional<bool>>::value(database_ ? std::optional<bool>(true) : std::nullopt);
}

void DatabaseBloc::clearData() {
  const packages::Database database = database_.value_or(packages::Database());
  ignoreOutcome(SiteData::clearSites(database));
  ignoreOutcome(FormData::clearForms(database));
  ignoreOutcome(SubmittedFormData::clearSubmittedForms(database));
  ignoreOutcome(PendingSubmissionData::clearPendingSubmittions(database));
}

}  // namespace app
