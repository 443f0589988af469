#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/question_data_types/address_question_data.h"
#include "engine/ui/element.h"

namespace app {

// The owner's postal address: the six address fields, each keystroke written into the record's address and
// the record written back without a redraw, and a "Select Address" button whose sheet offers nothing yet.
engine::ui::ViewPtr ownerAddress(int64_t position, const std::shared_ptr<AddressQuestionData>& question,
                                 engine::ui::BuildContext& context);

}  // namespace app
