#pragma once
#include <cstdint>
#include <memory>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/dataTypes/question_data.h"
#include "engine/ui/ui.h"

namespace app {

using engine::ui::BuildContext;
using engine::ui::ViewPtr;

// What every control starts from: the container and the two services each of them reads at every build.
inline AppBloc& appBlocOf(BuildContext& context) { return BlocProvider<AppBloc>::of(context); }

// The first line of a control: "*" alone on a right-aligned line when the wrapped question is required
// (exactly true), otherwise nothing there.
ViewPtr requiredMarker(const QuestionData& wrapped, const ThemeBloc& theme);
// The question text in the controls' heading style.
ViewPtr questionText(const std::optional<std::string>& description, const ThemeBloc& theme);

// Stores the edited record at its row of the selected form, replacing what the list holds there. Nothing
// happens without a selected form or when the row is outside the list.
void writeBack(FormsBloc& forms, int64_t position, std::shared_ptr<QuestionData> record);

// The record the selected form holds at `position`, when it is of the control's kind.
template <class Kind>
std::shared_ptr<Kind> recordAt(FormsBloc& forms, int64_t position) {
  const auto& form = forms.getSelectedForm();
  if (!form || position < 0 || position >= static_cast<int64_t>(form->questions().size())) return nullptr;
  return std::dynamic_pointer_cast<Kind>(form->questions()[static_cast<size_t>(position)]);
}

}  // namespace app
