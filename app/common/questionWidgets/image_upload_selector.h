#pragma once
#include <memory>

#include "app/dataTypes/question_data.h"
#include "engine/ui/element.h"

namespace app {

// The photo control of an "image_upload" question (a text-input record) and of the photo entries of the JSON
// editor (a JSON record): the queued uploads by file name and "Add Photo", which opens the photo-source
// dialog for the question (and, in a "defects" record, the defect being recorded). A "defects" record lists
// only the uploads of its current defect id; one whose "defect_id" is not a text lists none and opens the
// dialog without a defect id.
engine::ui::ViewPtr imageUploadSelector(const std::shared_ptr<QuestionData>& question,
                                        engine::ui::BuildContext& context);

}  // namespace app
