#include "app/common/questionWidgets/dependent_question.h"

#include "app/common/questionWidgets/question_widget_support.h"
#include "app/developerTools/simple_console_debugging.h"

namespace app {

namespace {

std::string dependenciesText(const QuestionData& question) {
  if (!question.dependencies) return "null";
  Json list = Json::array();
  for (const auto& d : *question.dependencies) list.push_back(d.toMap());
  return textForm(list);
}

// Only these types are compared, by plain value equality: a text never equals a number, and an absent
// answer only equals an absent value.
bool holds(const DependencyData& dependency, const QuestionData& target) {
  const std::string type = dependency.type.value_or("");
  if (type != "boolean" && type != "int" && type != "text") return false;
  return target.answer == dependency.value;
}

}  // namespace

ViewPtr dependentQuestion(const QuestionData& question, BuildContext& context, ViewPtr child) {
  const std::string kind = question.questionType.value_or("null");
  simpleConsoleDebugging("QuetionDependenciesDependencies", currentTrace(), dependenciesText(question));
  simpleConsoleDebugging("DependentChemicalDetails", currentTrace(), kind);
  if (!question.dependencies || question.dependencies->empty()) {
    simpleConsoleDebugging("DependentChemicalDetails", currentTrace(), kind);
    return child;
  }
  simpleConsoleDebugging("DependencyLength", currentTrace(), std::to_string(question.dependencies->size()));
  simpleConsoleDebugging("DependentChemicalDetails", currentTrace(), kind);
  const DependencyData& first = question.dependencies->front();
  simpleConsoleDebugging("Dependency", currentTrace(), first.questionId.value_or("null"));

  const auto& form = appBlocOf(context).formsBloc->getSelectedForm();
  if (!form) return engine::ui::empty();
  for (const auto& candidate : form->questions()) {
    if (!candidate || candidate->questionId != first.questionId) continue;
    simpleConsoleDebugging("DependentChemicalDetails", currentTrace(), kind);
    return holds(first, *candidate) ? child : engine::ui::empty();
  }
  return engine::ui::empty();
}

}  // namespace app
