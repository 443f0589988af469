/*
 * Builds the read-only field of "date", "time" and "datetime" questions and runs their pick
 * sequence. kindOf maps the question type to a label and a display pattern; date shows any stored
 * answer in that pattern, and a tap starts runPick, which chains pickFormDate and the time picker,
 * logging along the way. runPick locks the context only around each picker's start and releases it
 * before awaiting. A finished pick stores ISO-8601 text on the record and puts the
 * pattern-formatted text into the field's controller.
 */
#include "app/common/questionWidgets/date_question.h"

#include "app/common/questionWidgets/question_widget_support.h"
#include "app/developerTools/simple_console_debugging.h"

namespace app {

namespace ui = engine::ui;
namespace ch = std::chrono;
using packages::DateFormat;
using packages::DateTime;

namespace {

struct Kind {
  const char* label;
  const char* pattern;
};

// Any other type, or no type, has no kind, and date then builds nothing.
std::optional<Kind> kindOf(const std::optional<std::string>& type) {
  if (type == "date") return Kind{"Date", "dd-MM-yyyy"};
  if (type == "time") return Kind{"Time", "H:mm a"};
  if (type == "datetime") return Kind{"Date & Time", "dd-MM-yyyy H:mm a"};
  return std::nullopt;
}

ch::year_month_day dayOf(const DateTime& moment) {
  return ch::year{moment.year()} / ch::month{unsigned(moment.month())} / ch::day{unsigned(moment.day())};
}

std::string heldText(const std::optional<DateTime>& held) { return held ? held->toIso8601String() : "null"; }

// The pick sequence of one kind. The context is held weakly: a screen closed while a picker is up stores
// nothing.
Future<void> runPick(std::string type, std::string pattern, std::weak_ptr<ui::BuildContext> weakContext,
                     std::weak_ptr<TextInputQuestionData> weakRecord,
                     std::shared_ptr<ui::TextEditingController> controller) {
  // "date" picks a day, "time" a time of today, "datetime" a day and then a time of that day.
  const bool pickDay = type != "time", pickTime = type != "date";
  std::optional<DateTime> held;
  // A time-only pick starts from midnight today; for "datetime" this start is replaced by the
  // picked day.
  if (pickTime) held = DateTime::now().startOfDay();
  if (type != "datetime") simpleConsoleDebugging("tempDateSelecte", currentTrace(), heldText(held));
  if (pickDay) {
    auto context = weakContext.lock();
    if (!context) co_return;
    auto picked = pickFormDate(*context);
    // The strong reference is dropped before suspending, so an open picker does not keep the
    // screen's context alive.
    context.reset();
    held = co_await picked;
    simpleConsoleDebugging("tempDateSelecte", currentTrace(), heldText(held));
  }
  if (pickTime) {
    auto context = weakContext.lock();
    if (!context) co_return;
    auto pickedTime = ui::showTimePicker(*context, ui::TimeOfDay{0, 0}, pickerTheme);
    context.reset();
    std::optional<ui::TimeOfDay> time = co_await pickedTime;
    simpleConsoleDebugging("tempDateSelected", currentTrace(), heldText(held));
    // A cancelled time picker stores nothing, which for "datetime" also discards the day already
    // picked.
    if (!time || !held) co_return;
    // The picked time is added to midnight of the held day, so 14:30 becomes 14 h 30 min after it.
    held = held->add(ch::hours(time->hour) + ch::minutes(time->minute));
  }
  auto record = weakRecord.lock();
  if (!held || !record) co_return;
  // The answer is changed on the record only; nothing is written back to the form and no update is
  // fired here.
  record->answer = held->toIso8601String();
  controller->setText(DateFormat(pattern).format(*held));
}

}  // namespace

ViewPtr pickerTheme(BuildContext&, ViewPtr child) {
  ui::ThemeData data;
  // Primary and accent are black so the pickers' headers and selections show in black.
  data.primaryColor = data.accentColor = ui::Colors::black;
  data.colorScheme = ui::ColorScheme{.primary = ui::Colors::black,
                                     .primaryVariant = ui::Color(0xFF3700B3),
                                     .secondary = ui::Color(0xFF03DAC6),
                                     .secondaryVariant = ui::Color(0xFF018786),
                                     .surface = ui::Colors::white,
                                     .background = ui::Colors::white,
                                     .error = ui::Color(0xFFB00020),
                                     .onPrimary = ui::Colors::white,
                                     .onSecondary = ui::Colors::black,
                                     .onSurface = ui::Colors::black,
                                     .onBackground = ui::Colors::black,
                                     .onError = ui::Colors::white};
  return ui::make<ui::Theme>({data, std::move(child)});
}

// The context is used only before the first suspension.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
Future<std::optional<DateTime>> pickFormDate(BuildContext& context) {
  DateTime now = DateTime::now();
  DateTime last = now.add(ch::microseconds(31'449'600'000'000));  // 364 days
  // Only the calendar day of now and of the last allowed moment is passed, so the range ends on
  // the day reached by that addition.
  auto picked = ui::showDatePicker(context, {.initialDate = dayOf(now),
                                             .firstDate = ch::year{2010} / ch::January / ch::day{1},
                                             .lastDate = dayOf(last),
                                             .builder = pickerTheme});
  std::optional<ch::year_month_day> day = co_await picked;
  if (!day) co_return std::nullopt;
  // DateTime::local with only a year, month and day gives local midnight of the picked day.
  co_return DateTime::local(int(day->year()), int(unsigned(day->month())), int(unsigned(day->day())));
}

ViewPtr date(int64_t /*position*/, const std::shared_ptr<TextInputQuestionData>& question, BuildContext& context) {
  auto& theme = *appBlocOf(context).themeBloc;
  auto kind = kindOf(question->questionType);
  if (!kind) return ui::empty();
  std::string shown;
  // A non-text answer, or text that does not parse as a date, leaves the field empty.
  if (question->answer.is_string()) {
    if (auto stored = DateTime::tryParse(question->answer.get<std::string>())) {
      shown = DateFormat(kind->pattern).format(*stored);
    }
  }
  // A new controller is made on every build, so a rebuild shows the record's stored answer again.
  auto controller = ui::TextEditingController::create(shown);
  std::weak_ptr<ui::BuildContext> weakContext = context.weak();
  std::weak_ptr<TextInputQuestionData> weakRecord = question;
  std::string type = question->questionType.value_or("");  // set: only the three types have a kind
  std::string pattern = kind->pattern;
  auto field = ui::make<ui::TextField>({.controller = controller,
                                        .decoration = {.labelText = kind->label},
                                        .readOnly = true,
                                        .onTap = [type, pattern, weakContext, weakRecord, controller] {
                                          unawaited(runPick(type, pattern, weakContext, weakRecord, controller));
                                        }});
  return ui::make<ui::Column>({.children = {requiredMarker(question->questionData, theme),
                                            questionText(question->questionDescription, theme), field},
                               .crossAxisAlignment = ui::CrossAxisAlignment::start});
}

}  // namespace app
