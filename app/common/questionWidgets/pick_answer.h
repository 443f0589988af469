#pragma once
#include <cstdint>
#include <memory>

#include "app/BLoCs/forms_bloc.h"
#include "app/BLoCs/theme_bloc.h"
#include "app/dataTypes/question_data.h"
#include "engine/ui/element.h"

namespace app {

// What a pick in a question's sheet does: the value goes into the record's answer and its questionData's
// answer, the record back into the selected form, the sheet closes and the form redraws.
void pickAnswer(FormsBloc& forms, int64_t position, const std::shared_ptr<QuestionData>& record, QuestionData& wrapped,
                Json value, engine::ui::BuildContext& sheetContext);

// The "Please Select Answer" box of the pick controls.
engine::ui::ViewPtr pleaseSelectBox(const ThemeBloc& theme, engine::ui::Color textColor);

}  // namespace app
