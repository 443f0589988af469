// Feeds arbitrary bytes to the JSON readers of every record, as a server answer, a cached text or
// a table row would reach them. A reader may refuse a value; it must never crash, hang or leak.
// A form read with its questions kept as text must build the same questions as the whole read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "app/BLoCs/vintrel-loginbloc/session_data.h"
#include "app/dataTypes/address_data.h"
#include "app/dataTypes/dependency_data.h"
#include "app/dataTypes/form_data.h"
#include "app/dataTypes/json_readers.h"
#include "app/dataTypes/question_data.h"
#include "app/dataTypes/question_data_types/additional_details_question_data.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/dataTypes/site_data.h"
#include "app/dataTypes/skin.h"
#include "app/dataTypes/style_data.h"
#include "app/dataTypes/submitted_form_data.h"
#include "engine/runtime/json.h"
#include "engine/runtime/log.h"

namespace {

using engine::Json;

template <class F>
void attempt(F&& read) {
  try {
    read();
  } catch (const std::exception&) {
    // A refusal is a correct answer to a bad value.
  }
}

// The records' own printers run on whatever was read, as the debug log does.
void show(const Json& value) { (void)engine::textForm(value); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The key check and the readers write log lines; they are kept in memory and dropped.
  static engine::OutputCapture capture;
  capture.clear();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json value = engine::tryParseJson(text);
  if (value.is_discarded()) return 0;

  // A form that keeps its questions as text builds, when they are asked for, what the whole read built.
  attempt([&] {
    const auto whole = app::FormData::fromJson(value);
    const auto kept = app::FormData::fromJsonKeepingQuestionsAsText(value);
    if (kept.questions().size() != whole.questions().size()) std::abort();
    for (size_t i = 0; i < whole.questions().size(); ++i)
      if (kept.questions()[i]->toMap() != whole.questions()[i]->toMap()) std::abort();
  });
  attempt([&] {
    auto question = app::QuestionData::fromJson(value);
    show(question.toMap());
    (void)app::QuestionData::checkHasBeenAnswered(question);
    show(app::QuestionData::returnAnswerMap(question));
  });
  attempt([&] { show(app::DependencyData::fromJson(value).toMap()); });
  attempt([&] { show(app::AddressData::fromJson(value).toMap()); });
  attempt([&] { show(app::SiteData::fromJson(value).toMap()); });
  attempt([&] { show(app::SubmittedFormData::fromJson(value).toMap()); });
  attempt([&] { (void)app::Skin::fromJson(value); });
  attempt([&] { (void)app::StyleData::fromJson(value); });
  attempt([&] { (void)app::JsonQuestionData::fromJson(value); });
  attempt([&] { (void)app::AdditionalDetailsQuestionData::fromJson(value); });
  attempt([&] { show(app::SessionData::fromJson(value).toMap()); });
  // Table rows carry their maps as JSON text in a column.
  for (const char* column : {"form_data", "address", "mapped_answers", "images_to_upload"})
    attempt([&] { (void)app::readers::jsonObjectColumn(value, column); });
  if (value.is_string())
    attempt([&] { (void)app::readers::jsonObjectColumn(Json{{"form_data", value}}, "form_data"); });
  return 0;
}
