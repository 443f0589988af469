#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BLoCs/bloc.h"
#include "app/prelude.h"
#include "engine/ui/element.h"
#include "packages/image_picker/image_picker.h"

namespace app {

enum class ImageUploadStatus { AwaitingUpload, UploadComplete, Uploading };

// One queued photo, file or signature image: a copy in the temporary directory.
struct UploadObject {
  std::string file;  // the copy's path
  std::string questionId;
  std::optional<std::string> defectId;     // "" for multi-signature images
  std::optional<std::string> signatureId;  // multi-signature images only
};

using UploadList = std::vector<UploadObject>;

// The photos and files attached to the form being filled in, until the finished form is queued.
// Each is copied byte for byte into the temporary directory as "image<uuid>.png".
class UploadsBloc : public Bloc {
 public:
  explicit UploadsBloc(engine::BinaryMessenger& messenger) : messenger_(messenger), picker_(messenger) {}

  // A photo from the camera; nothing happens when the user cancels.
  Future<void> getImage(std::string questionId, std::optional<std::string> defectId);
  // Any number of files from the file picker; nothing happens when the user cancels. The
  // context is the calling view's and is not kept.
  Future<void> selectDocuments(std::string questionId, engine::ui::BuildContext& context,
                               std::optional<std::string> defectId);
  // Replaces the list with a new empty one and publishes UploadComplete.
  void clearFiles();
  // Publishes AwaitingUpload, whatever the value.
  void setImageSelected(bool selected);

  // The list itself: callers may append to it (multi-signature images); a list fetched before
  // clearFiles keeps its entries.
  const std::shared_ptr<UploadList>& getDocuments() const { return uploads_; }
  Stream<ImageUploadStatus> imageUploadStatusStream() const { return statusController_.stream(); }
  const std::optional<std::string>& currentPhoto() const { return currentPhoto_; }

  void dispose() override {}

 private:
  Future<void> pickDocuments(std::string questionId, std::optional<std::string> defectId);

  engine::BinaryMessenger& messenger_;
  std::shared_ptr<UploadList> uploads_ = std::make_shared<UploadList>();
  std::optional<std::string> currentPhoto_;
  packages::ImagePicker picker_;
  StreamController<Json> cameraStream_ = StreamController<Json>::broadcast();
  StreamController<ImageUploadStatus> statusController_ = StreamController<ImageUploadStatus>::broadcast();
};

}  // namespace app
