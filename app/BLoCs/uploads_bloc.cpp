/*
 * Takes a photo from the camera or files from the file picker, copies each into the temporary
 * directory on a worker, and adds the copies to the shared upload list, publishing a status on the
 * broadcast stream. Each coroutine takes a lifetime token first and checks it after every await,
 * so a bloc that has gone during the picker, the directory lookup or a copy changes neither the
 * list nor the stream. clearFiles swaps in a new list rather than emptying the old one, so a
 * holder of the earlier pointer keeps its entries.
 */
#include "app/BLoCs/uploads_bloc.h"

#include "app/common/private_files.h"
#include "engine/runtime/worker.h"
#include "packages/file_picker/file_picker.h"
#include "packages/path_provider/path_provider.h"
#include "packages/uuid/uuid.h"

namespace app {
namespace {

// Copies the file byte for byte under a fresh name, readable by its owner only; only the name says ".png".
Future<std::string> copyIntoTemporary(std::string source, std::string temporaryDirectory) {
  // The uuid makes each target name distinct, so two picks of the same source, or two sources with
  // the same file name, never overwrite each other's copy.
  std::string target = temporaryDirectory + "/image" + packages::uuidV4() + ".png";
  auto copied = engine::runInWorker(
      // The worker job is a plain lambda holding copies, not a coroutine.
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
      [source, target] { copyToPrivateFile(source, target); });
  co_await copied;
  co_return target;
}

}  // namespace

Future<void> UploadsBloc::getImage(std::string questionId, std::optional<std::string> defectId) {
  const auto alive = lifetime();
  auto photo = co_await picker_.pickImage(packages::ImageSource::camera, packages::CameraDevice::rear);
  if (!photo || !alive) co_return;
  // currentPhoto_ keeps the picker's own path, while the list below gets the path of the copy.
  currentPhoto_ = photo;
  const std::string directory = co_await packages::getTemporaryDirectory(messenger_);
  if (!alive) co_return;
  std::string copy = co_await copyIntoTemporary(*currentPhoto_, directory);
  if (!alive) co_return;
  uploads_->push_back(UploadObject{std::move(copy), std::move(questionId), std::move(defectId), std::nullopt});
  // setImageSelected publishes AwaitingUpload again, so listeners see that status twice for one
  // photo.
  statusController_.add(ImageUploadStatus::AwaitingUpload);
  setImageSelected(true);
}

Future<void> UploadsBloc::selectDocuments(std::string questionId, engine::ui::BuildContext&,
                                          std::optional<std::string> defectId) {
  // The context is dropped here and never reaches the picker.
  return pickDocuments(std::move(questionId), std::move(defectId));
}

Future<void> UploadsBloc::pickDocuments(std::string questionId, std::optional<std::string> defectId) {
  const auto alive = lifetime();
  auto picked = co_await packages::FilePicker(messenger_).pickFiles(packages::FileType::any, true, true);
  if (!alive) co_return;
  const std::string directory = co_await packages::getTemporaryDirectory(messenger_);
  // A cancelled pick is only seen after the directory lookup has finished.
  if (!picked || !alive) co_return;
  // One copy after the other; the list only takes them once every copy is made.
  UploadList copies;
  for (const auto& file : picked->files) {
    std::string copy = co_await copyIntoTemporary(file.path, directory);
    if (!alive) co_return;
    copies.push_back(UploadObject{std::move(copy), questionId, defectId, std::nullopt});
  }
  // If the bloc goes mid-loop, the copies already made stay on disk but are in no list, so only
  // the sweep of unnamed files removes them.
  uploads_->insert(uploads_->end(), copies.begin(), copies.end());
  statusController_.add(ImageUploadStatus::AwaitingUpload);
}

void UploadsBloc::clearFiles() {
  uploads_ = std::make_shared<UploadList>();
  statusController_.add(ImageUploadStatus::UploadComplete);
}

void UploadsBloc::setImageSelected(bool) { statusController_.add(ImageUploadStatus::AwaitingUpload); }

}  // namespace app
