/*
 * Checks the answer rules of question records, case by case. Each case builds a record for
 * question q7 through the form reader's converter, edits it the way a control would, and compares
 * the DONE check and the answer map with what is expected. The answer map is either empty or q7
 * keyed to the value with an empty attachment list. Further tests cover the debug line that
 * multi-entry kinds log, photo questions answered by queued files, the refusal of a plain base
 * record and resetting a JSON question's entries.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/dataTypes/form_data.h"
#include "app/dataTypes/question_data_types/additional_details_question_data.h"
#include "app/dataTypes/question_data_types/address_question_data.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "engine/runtime/log.h"

using namespace app;
using engine::Json;

namespace {

// A record as the form reader builds it, then edited the way a control would.
std::shared_ptr<QuestionData> record(const std::string& type, Json extra = Json::object()) {
  // The question JSON carries id q7 and the given type, with the extra keys laid over it.
  Json q = {{"question_id", "q7"}, {"question_type", type}};
  for (auto& [k, v] : extra.items()) q[k] = v;
  auto list = convertSectionedQuestionsToObjects(Json::array({q}));
  // One question must yield exactly one record; if the list is empty, at(0) throws instead of
  // reading past it.
  EXPECT_EQ(list.size(), 1u);
  return list.at(0);
}

// sent("x") gives {q7: {value: "x", attachments: []}}, the map of a record that sends its value.
Json sent(Json value) { return Json{{"q7", {{"value", std::move(value)}, {"attachments", Json::array()}}}}; }
const Json kNothing = Json::object();

// One row of a table test: the question JSON, an optional edit, and the expected DONE result and
// answer map.
struct RuleCase {
  const char* name;
  std::string type;
  Json extra;  // question JSON keys
  // Stands in for what a control writes into the record; a null edit leaves the record as the
  // reader built it.
  std::function<void(QuestionData&)> edit;
  bool answered;  // by the DONE check
  Json map;       // the answer map
};

void run(const std::vector<RuleCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = record(c.type, c.extra);
    if (c.edit) c.edit(*q);
    EXPECT_EQ(QuestionData::checkHasBeenAnswered(*q), c.answered);
    EXPECT_EQ(QuestionData::returnAnswerMap(*q), c.map);
  }
}

template <class Kind>
Kind& as(QuestionData& q) {
  // dynamic_cast on a reference throws std::bad_cast when the converter built another kind, so a
  // wrong kind fails the case instead of editing the wrong fields.
  return dynamic_cast<Kind&>(q);
}

const Json kRequired = {{"required", true}};

// For text-like kinds an answer of "" still counts when typed text is present, but a null answer
// never counts. An unanswered question without a required key passes yet sends nothing, even when
// requiredQuestion is set on the record. image_upload sends the text "true".
TEST(AnswerRulesTest, TextQuestions) {
  run({
      {"required, empty answer but typed text", "text", kRequired,
       [](QuestionData& q) {
         // Because the answer is "", the typed text is what makes it count; the map then sends the
         // empty answer, not the typed text.
         q.answer = "";
         as<TextInputQuestionData>(q).textInput = "typed";
       },
       true, sent("")},
      {"required, null answer whatever was typed", "text", kRequired,
       [](QuestionData& q) { as<TextInputQuestionData>(q).textInput = "typed"; }, false, kNothing},
      {"required, empty answer and empty text", "date", kRequired, [](QuestionData& q) { q.answer = ""; }, false,
       kNothing},
      {"required, answered", "site", kRequired, [](QuestionData& q) { q.answer = "site-4"; }, true, sent("site-4")},
      {"not required and unanswered passes but sends nothing", "time", Json::object(), nullptr, true, kNothing},
      {"required flag on the kind alone does not count", "text", Json::object(),
       [](QuestionData& q) { q.requiredQuestion = true; }, true, kNothing},
      {"image upload always sends the text true", "image_upload", kRequired, nullptr, true, sent("true")},
  });
}

TEST(AnswerRulesTest, NumberChoiceAndYesNoQuestions) {
  // 0 is an answer, while the text "None" and null are not. A choice of "" is unanswered. A
  // boolean always passes and sends its answer, null included, and answer_hint true makes a fresh
  // boolean send true.
  run({
      {"int 0 is an answer", "int", kRequired, [](QuestionData& q) { q.answer = 0; }, true, sent(0)},
      {"int None is no answer", "int", kRequired, [](QuestionData& q) { q.answer = "None"; }, false, kNothing},
      {"int null", "int", kRequired, nullptr, false, kNothing},
      {"choice chosen", "multiple_choice", kRequired, [](QuestionData& q) { q.answer = "Yes"; }, true, sent("Yes")},
      {"choice empty", "multiple_choice", kRequired, [](QuestionData& q) { q.answer = ""; }, false, kNothing},
      {"choice without a required key is not required", "multiple_choice", Json::object(), nullptr, true, kNothing},
      {"boolean sends its answer", "boolean", Json{{"answer_hint", true}}, nullptr, true, sent(true)},
      {"boolean sends null too", "boolean", kRequired, [](QuestionData& q) { q.answer = nullptr; }, true,
       sent(nullptr)},
  });
}

TEST(AnswerRulesTest, AddressQuestions) {
  // Every address field set to the empty text.
  const Json allSix = {{"state", ""},    {"suburb", ""},      {"country", ""},
                       {"postcode", ""}, {"address_two", ""}, {"address_one", ""}};
  // The reader starts an address with two empty lines and four nulls. That counts as answered and
  // is sent as it is.
  run({
      {"two empty lines and four nulls count as answered", "owner_address", kRequired, nullptr, true,
       sent(Json{{"state", nullptr},
                 {"suburb", nullptr},
                 {"country", nullptr},
                 {"postcode", nullptr},
                 {"address_two", ""},
                 {"address_one", ""}})},
      {"six empty texts fail the check but are sent", "owner_address", kRequired,
       [](QuestionData& q) {
         // Turning the four nulls into "" gives six empty texts, which fail the DONE check yet are
         // still sent, unlike the six nulls of a fresh AddressData.
         auto& a = as<AddressQuestionData>(q).address;
         a.suburb = a.state = a.postcode = a.country = "";
       },
       false, sent(allSix)},
      {"six nulls send nothing", "owner_address", kRequired,
       [](QuestionData& q) { as<AddressQuestionData>(q).address = AddressData{}; }, false, kNothing},
  });
}

TEST(AnswerRulesTest, DetailsQuestions) {
  // data_type names each detail entry and its kind; the first case shows a fresh record holding
  // null for the text entry and 0 for the int entry.
  const Json dataType = {{"data_type", {{"Full Name", "text"}, {"Staff", "int"}}}};
  Json required = dataType;
  required["required"] = true;
  run({
      {"never edited (nulls) counts as answered", "owner_details", required, nullptr, true,
       sent(Json{{"Full Name", nullptr}, {"Staff", 0}})},
      {"an empty text is unanswered", "additional_details", required,
       [](QuestionData& q) { (*as<AdditionalDetailsQuestionData>(q).additionalData)["Full Name"] = ""; }, false,
       kNothing},
      {"not required and blank passes the check, sends nothing", "owner_details", dataType,
       [](QuestionData& q) { (*as<AdditionalDetailsQuestionData>(q).additionalData)["Full Name"] = ""; }, true,
       kNothing},
  });
}

TEST(AnswerRulesTest, JsonRuleWithItsOtherExceptions) {
  const Json twoTexts = {{"required", true}, {"data_type", {{"Name", "text"}, {"Other", "text"}}}};
  // Replaces the whole entry map through the record's shared pointer, so any entry absent from
  // values is gone.
  auto set = [](Json values) {
    return [values](QuestionData& q) { *as<JsonQuestionData>(q).additionalData = values; };
  };
  // A blank "Other" text alone does not fail a required question, but a null Other does, and so
  // does a blank Other of int kind. The values 0 and false, and empty maps under photos and
  // breach, count as filled. A blank time or date and null photos are missing. Unknown kinds and
  // keys absent from data_type are never checked. Defects sends its defects list, or null without
  // one, and multi_sig sends its signatures list.
  run({
      {"blank text and blank Other", "json", twoTexts, set({{"Name", ""}, {"Other", ""}}), false, kNothing},
      {"only Other blank", "json", twoTexts, set({{"Name", "x"}, {"Other", ""}}), true,
       sent({{"Name", "x"}, {"Other", ""}})},
      {"null Other", "json", twoTexts, set({{"Name", "x"}, {"Other", nullptr}}), false,
       sent({{"Name", "x"}, {"Other", nullptr}})},
      {"blank Other (please specify)", "json",
       Json{{"required", true}, {"data_type", {{"Other (please specify)", "text"}}}},
       set({{"Other (please specify)", ""}}), true, sent({{"Other (please specify)", ""}})},
      {"0, false and empty maps count as filled", "json",
       Json{{"required", true}, {"data_type", {{"n", "int"}, {"b", "boolean"}, {"p", "photos"}, {"r", "breach"}}}},
       nullptr, true, sent({{"n", 0}, {"b", false}, {"p", Json::object()}, {"r", Json::object()}})},
      {"blank time, datetime and null photos are missing", "json",
       Json{{"required", true}, {"data_type", {{"t", "time"}, {"dt", "datetime"}, {"p", "photos"}}}},
       set({{"t", "9:00"}, {"dt", "2024-05-01T10:00"}, {"p", nullptr}}), false,
       sent({{"t", "9:00"}, {"dt", "2024-05-01T10:00"}, {"p", nullptr}})},
      {"a blank time is missing", "json", Json{{"required", true}, {"data_type", {{"t", "time"}}}}, set({{"t", ""}}),
       false, kNothing},
      {"Other under a kind that is not text", "json", Json{{"required", true}, {"data_type", {{"Other", "int"}}}},
       set({{"Other", ""}}), false, kNothing},
      {"blank date", "json", Json{{"required", true}, {"data_type", {{"d", "date"}}}}, nullptr, false, kNothing},
      {"unknown kinds and keys without a kind are never missing", "json",
       Json{{"required", true}, {"data_type", {{"t", "time"}, {"odd", "thing"}}}},
       set({{"t", "9:00"}, {"odd", nullptr}, {"extra", ""}}), true,
       sent({{"t", "9:00"}, {"odd", nullptr}, {"extra", ""}})},
      {"not required json passes but sends nothing when missing", "json", Json{{"data_type", {{"d", "date"}}}}, nullptr,
       true, kNothing},
      {"sign uses the JSON rule for its map only", "sign", Json{{"required", true}, {"data_type", {{"Date", "date"}}}},
       nullptr, true, kNothing},
      {"multiple answer", "multiple_answer", Json{{"data_type", {{"rows", "list"}}}}, nullptr, true,
       sent({{"rows", "list"}})},
      {"defects without entry sends null", "defects", Json{{"data_type", {{"x", "text"}}}}, nullptr, true,
       sent(nullptr)},
      {"defects sends its defect list", "defects", Json{{"data_type", {{"defects", "list"}}}},
       set({{"defects", {{{"id", 1}}}}}), true, sent({{{"id", 1}}})},
      {"multi signature sends its signatures", "multi_sig", Json{{"data_type", {{"signatures", "list"}}}},
       set({{"signatures", {"s1"}}}), true, sent({"s1"})},
  });
}

// What the inspector entered is sent even when the question is not filled in completely: the map is
// empty only while every entry holds what the form began with (or nothing at all), and the DONE check
// of a required question is not changed by it.
TEST(AnswerRulesTest, APartFilledQuestionSendsWhatItHolds) {
  const Json owner = {{"data_type", {{"Full Name", "text"}, {"Trading Name", "text"}, {"Contact Phone", "text"}}}};
  Json requiredOwner = owner;
  requiredOwner["required"] = true;
  // A roof question with one entry of each kind the reader starts at 0, false, "" and "".
  const Json roof = {{"data_type",
                      {{"Gutter depth (mm)", "int"},
                       {"Box gutter present", "boolean"},
                       {"Last cleaned", "date"},
                       {"Comments", "text"}}}};
  Json requiredRoof = roof;
  requiredRoof["required"] = true;
  const Json services = {{"data_type", {{"Lift", "boolean"}, {"Notes", "text"}}}};
  // The details control writes the empty text into every field it shows once one is typed in.
  auto details = [](Json values) {
    // Swaps in a new shared map, as the details control does.
    return [values](QuestionData& q) {
      as<AdditionalDetailsQuestionData>(q).additionalData = std::make_shared<Json>(values);
    };
  };
  auto entries = [](Json values) {
    return [values](QuestionData& q) {
      // Writes only the given keys, so the other entries keep the values the reader began with.
      for (const auto& [k, v] : values.items()) (*as<JsonQuestionData>(q).additionalData)[k] = v;
    };
  };
  // One field typed, and the other two left as the empty text the control writes.
  const Json typedName = {{"Full Name", "Sam Ortiz"}, {"Trading Name", ""}, {"Contact Phone", ""}};
  // The whole roof map after only Comments is typed: the other three entries keep their start
  // values and are sent with it.
  const Json roofComment = {
      {"Gutter depth (mm)", 0}, {"Box gutter present", false}, {"Last cleaned", ""}, {"Comments", "Leaf guard"}};
  // A map is sent once any entry differs from its start, and a required question still fails its
  // check. A box ticked and unticked again plus text erased returns to the start, so nothing is
  // sent. An int entry erased to "" also sends nothing, though it began at 0.
  run({
      {"details: only one field typed", "owner_details", owner, details(typedName), true, sent(typedName)},
      {"details: required, one field typed, still fails the check", "owner_details", requiredOwner, details(typedName),
       false, sent(typedName)},
      {"details: fields shown but nothing typed", "additional_details", owner,
       details({{"Full Name", ""}, {"Trading Name", ""}, {"Contact Phone", ""}}), true, kNothing},
      {"json: a comment typed, the date left unset", "json", roof, entries({{"Comments", "Leaf guard"}}), true,
       sent(roofComment)},
      {"json: required, a comment typed, the date left unset, still fails the check", "json", requiredRoof,
       entries({{"Comments", "Leaf guard"}}), false, sent(roofComment)},
      {"json: only a box ticked", "json", roof, entries({{"Box gutter present", true}}), true,
       sent({{"Gutter depth (mm)", 0}, {"Box gutter present", true}, {"Last cleaned", ""}, {"Comments", ""}})},
      {"json: a box ticked and unticked again, a text typed and erased", "json", roof,
       entries({{"Box gutter present", false}, {"Comments", ""}}), true, kNothing},
      {"json: a number typed and erased", "json", roof, entries({{"Gutter depth (mm)", ""}}), true, kNothing},
      {"multiple answer: one answer ticked, its text left blank", "multiple_answer", services,
       entries({{"Lift", true}}), true, sent({{"Lift", true}, {"Notes", ""}})},
      {"multiple answer: nothing ticked", "multiple_answer", services, nullptr, true, kNothing},
  });
}

TEST(AnswerRulesTest, MultiEntryKindsLogTheirMap) {
  engine::OutputCapture out;
  auto defects = record("defects", {{"data_type", {{"x", "text"}}}});
  QuestionData::returnAnswerMap(*defects);
  // One defects map and one json map are built, but only one debug line is expected, so the json
  // kind logs nothing here.
  QuestionData::returnAnswerMap(*record("json", {{"data_type", {{"x", "text"}}}}));
  auto lines = out.texts(engine::OutputChannel::Debug);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("multiple answers:: ", 0), 0u);
  // The line carries the record's answer map in the logger's own notation, here the null value of
  // a defects record without entries.
  EXPECT_NE(lines[0].find(":: {q7: {value: null, attachments: []}}: "), std::string::npos) << lines[0];
}

TEST(AnswerRulesTest, ARequiredPhotoQuestionIsAnsweredOnlyByAFileQueuedForIt) {
  struct Case {
    const char* name;
    std::string type;
    Json extra;
    // Ids of the questions that have a photo or file queued.
    std::set<std::string> filed;  // the questions with a photo or file queued
    bool answered;
  };
  const Json optional = {{"required", false}};
  // A required image_upload counts only when its own id q7 is queued; a file for q8 does not help.
  // An optional one passes without files, and a file under q7 does not answer a text question.
  const std::vector<Case> cases = {
      {"required photos, none queued", "image_upload", kRequired, {}, false},
      {"required photos, another question's", "image_upload", kRequired, {"q8"}, false},
      {"required photos, its own", "image_upload", kRequired, {"q7"}, true},
      {"optional photos, none queued", "image_upload", optional, {}, true},
      {"required text, unanswered, a file of its id", "text", kRequired, {"q7"}, false},
      {"a yes/no question without files", "boolean", kRequired, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = record(c.type, c.extra);
    EXPECT_EQ(QuestionData::checkHasBeenAnswered(*q, c.filed), c.answered);
  }
}

TEST(AnswerRulesTest, ARecordOfTheWrongKindIsRefusedNotMisread) {
  // Built as a base QuestionData by fromJson, not as a kind through the converter.
  QuestionData plain = QuestionData::fromJson(Json{{"question_id", "q"}, {"question_type", "text"}});
  // Both rules throw logic_error for a base record instead of reading it as some kind.
  EXPECT_THROW(QuestionData::checkHasBeenAnswered(plain), std::logic_error);
  EXPECT_THROW(QuestionData::returnAnswerMap(plain), std::logic_error);
}

TEST(ResetAdditionalDataTest, ClearsTextAndBooleanEntriesOnly) {
  auto q = JsonQuestionData::fromJson(
      Json{{"question_id", "q"},
           {"question_type", "json"},
           {"data_type", {{"t", "text"}, {"b", "boolean"}, {"n", "int"}, {"added", "text"}}}});
  *q.additionalData = Json{{"t", "typed"}, {"b", true}, {"n", 4}, {"own", "kept"}};
  q.resetAdditionalData();
  // Text entries t and added become "" and boolean b becomes false. Int n keeps 4, and own, absent
  // from data_type, keeps "kept". added, missing from the map before, is appended after the
  // existing keys.
  EXPECT_EQ(q.additionalData->dump(), R"({"t":"","b":false,"n":4,"own":"kept","added":""})");
}

}  // namespace
