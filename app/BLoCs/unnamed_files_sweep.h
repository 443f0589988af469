#pragma once
#include <string>
#include <vector>

#include "app/prelude.h"

namespace app {

// The sweep of the folder of files of unsent forms (SubmissionBloc::removeUnnamedFiles) lives beside
// this.

// Deletes the files among `paths` that lie in the folder of files of unsent forms, off the UI
// thread; a file elsewhere is never the app's to delete.
Future<void> removeCopies(std::vector<std::string> paths, std::string unsentFilesDirectory);

}  // namespace app
