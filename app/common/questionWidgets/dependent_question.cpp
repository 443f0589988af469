#include "app/common/questionWidgets/dependent_question.h"

#include "app/common/questionWidgets/question_widget_support.h"
#include "app/developerTools/simple_console_debugging.h"

namespace app {

namespace {

// The text form of the list of the dependencies' maps (DependencyData::toMap: type, value, question_id),
// written directly: the gate logs it on every rebuild, and building the maps only to print them cost more
// than the rest of the gate. The text is written into one buffer of the thread that the log copies from at
// once, so a rebuild makes no text of its own per gate.
std::string_view dependenciesText(const QuestionData& question) {
  if (!question.dependencies) return "null";
  thread_local std::string out;
  out.clear();
  out += '[';
  for (const auto& d : *question.dependencies) {
    if (out.size() > 1) out += ", ";
    out += "{type: ";
    out += d.type ? *d.type : "null";
    out += ", value: ";
    engine::appendTextForm(out, d.value);
    out += ", question_id: ";
    out += d.questionId ? *d.questionId : "null";
    out += '}';
  }
  out += ']';
  return out;
}

// Only these types are compared, by plain value equality: a text never equals a number, and an absent
// answer only equals an absent value.
bool holds(const DependencyData& dependency, const QuestionData& target) {
  if (!dependency.type) return false;
  const std::string& type = *dependency.type;
  if (type != "boolean" && type != "int" && type != "text") return false;
  return target.answer == dependency.value;
}

}  // namespace

bool dependencyHolds(const QuestionData& question, const FormData& form) {
  if (!question.dependencies || question.dependencies->empty()) return true;
  const DependencyData& first = question.dependencies->front();
  for (const auto& candidate : form.questions())
    if (candidate && candidate->questionId == first.questionId) return holds(first, *candidate);
  return false;
}

ViewPtr dependentQuestion(const QuestionData& question, BuildContext& context, ViewPtr child) {
  // The gate logs every time the form is rebuilt, for every gated question; the traces of its call sites never
  // change, so each is made once.
  static const std::string kNull = "null";
  const std::string& kind = question.questionType ? *question.questionType : kNull;
  static const std::string kListed = currentTrace();
  static const std::string kKind = currentTrace();
  simpleConsoleDebugging("QuetionDependenciesDependencies", kListed, dependenciesText(question));
  simpleConsoleDebugging("DependentChemicalDetails", kKind, kind);
  if (!question.dependencies || question.dependencies->empty()) {
    static const std::string kUngated = currentTrace();
    simpleConsoleDebugging("DependentChemicalDetails", kUngated, kind);
    return child;
  }
  static const std::string kLength = currentTrace();
  static const std::string kGated = currentTrace();
  simpleConsoleDebugging("DependencyLength", kLength, std::to_string(question.dependencies->size()));
  simpleConsoleDebugging("DependentChemicalDetails", kGated, kind);
  const DependencyData& first = question.dependencies->front();
  static const std::string kFirst = currentTrace();
  simpleConsoleDebugging("Dependency", kFirst, first.questionId ? *first.questionId : kNull);

  const auto& form = appBlocOf(context).formsBloc->getSelectedForm();
  if (!form) return engine::ui::empty();
  for (const auto& candidate : form->questions()) {
    if (!candidate || candidate->questionId != first.questionId) continue;
    static const std::string kFound = currentTrace();
    simpleConsoleDebugging("DependentChemicalDetails", kFound, kind);
    return holds(first, *candidate) ? child : engine::ui::empty();
  }
  return engine::ui::empty();
}

}  // namespace app
