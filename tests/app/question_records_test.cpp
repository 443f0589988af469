/*
 * Tests for reading question records from JSON and turning them into per-kind records.
 * QuestionData::fromJson reads the shared fields and refuses wrongly typed values with
 * std::runtime_error. Each kind record is built from a QuestionData, and
 * convertSectionedQuestionsToObjects picks the kind from question_type. The JSON and details kinds
 * build an entry map from data_type, and the details kind shares one map across its records. Each
 * toMap is checked for the entries it writes back, and engine::OutputCapture collects printed text
 * so the tests can check which unknown kinds get printed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/dataTypes/form_data.h"
#include "app/dataTypes/question_data.h"
#include "app/dataTypes/question_data_types/additional_details_question_data.h"
#include "app/dataTypes/question_data_types/address_question_data.h"
#include "app/dataTypes/question_data_types/boolean_input_question_data.h"
#include "app/dataTypes/question_data_types/integer_input_question_data.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/dataTypes/question_data_types/multiple_choice_question_data.h"
#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "engine/runtime/log.h"

using namespace app;
using engine::Json;

namespace {

// Builds a question object with id "q1", description "Describe", the given type and position 3.
// Keys in extra are assigned afterwards, so they override the defaults: question("text",
// {{"position", 9}}) yields position 9.
Json question(const std::string& type, Json extra = Json::object()) {
  Json q = {{"question_id", "q1"}, {"description", "Describe"}, {"question_type", type}, {"position", 3}};
  for (auto& [k, v] : extra.items()) q[k] = v;
  return q;
}

// One table row: a label for SCOPED_TRACE, the input JSON, and a check run on the record parsed
// from it.
struct ReadCase {
  const char* name;
  Json json;
  std::function<void(const QuestionData&)> check;
};

// The first four rows pin down the boolean answer rule. The answer becomes true only when the type
// is "boolean", answer_hint is the JSON value true (the string "true" does not count) and no
// answer key is given. Without such a hint it is false. When an answer is present, the answer
// starts null, and answers of other types are never taken over.
TEST(QuestionDataTest, ReadsEveryFieldByTheRules) {
  const std::vector<ReadCase> cases = {
      {"boolean with hint true and no answer starts true", question("boolean", {{"answer_hint", true}}),
       [](const QuestionData& q) { EXPECT_EQ(q.answer, Json(true)); }},
      {"boolean with the text true as hint starts false", question("boolean", {{"answer_hint", "true"}}),
       [](const QuestionData& q) { EXPECT_EQ(q.answer, Json(false)); }},
      {"boolean without hint starts false", question("boolean"),
       [](const QuestionData& q) { EXPECT_EQ(q.answer, Json(false)); }},
      {"boolean with an answer starts null", question("boolean", {{"answer_hint", true}, {"answer", true}}),
       [](const QuestionData& q) { EXPECT_TRUE(q.answer.is_null()); }},
      {"non-boolean answers are not taken over", question("text", {{"answer", "typed"}}),
       [](const QuestionData& q) { EXPECT_TRUE(q.answer.is_null()); }},
      {"absent dependencies are null", question("text"),
       [](const QuestionData& q) {
         // A missing key leaves the parsed list unset and the raw copy null, which differs from an
         // empty list.
         EXPECT_FALSE(q.dependencies);
         EXPECT_TRUE(q.rawDependencies.is_null());
       }},
      {"null dependencies are null", question("text", {{"dependencies", nullptr}}),
       [](const QuestionData& q) { EXPECT_FALSE(q.dependencies); }},
      {"an empty dependency list is an empty list", question("text", {{"dependencies", Json::array()}}),
       [](const QuestionData& q) {
         // An empty array gives a set but empty list, unlike an absent or null key.
         ASSERT_TRUE(q.dependencies);
         EXPECT_TRUE(q.dependencies->empty());
       }},
      {"dependencies are read in order",
       question("text", {{"dependencies",
                          {{{"type", "boolean"}, {"value", true}, {"operation", "=="}, {"question_id", "a"}},
                           {{"type", "text"}, {"value", "x"}, {"question_id", "b"}}}}}),
       [](const QuestionData& q) {
         // The second entry has no operation and is still read. rawDependencies keeps the original
         // array with the same length.
         ASSERT_TRUE(q.dependencies);
         ASSERT_EQ(q.dependencies->size(), 2u);
         EXPECT_EQ((*q.dependencies)[0].type, "boolean");
         EXPECT_EQ((*q.dependencies)[0].value, Json(true));
         EXPECT_EQ((*q.dependencies)[1].questionId, "b");
         EXPECT_EQ(q.rawDependencies.size(), 2u);
       }},
      {"an object data type is kept", question("json", {{"data_type", {{"A", "text"}}}}),
       [](const QuestionData& q) {
         EXPECT_EQ(*q.dataType, (Json{{"A", "text"}}));
       }},
      {"a text data type becomes a one-entry map", question("multiple_choice", {{"data_type", "T"}}),
       [](const QuestionData& q) {
         // A text or list data type is wrapped under the key "data_type", so the field always
         // holds an object.
         EXPECT_EQ(*q.dataType, (Json{{"data_type", "T"}}));
       }},
      {"a list data type becomes a one-entry map", question("multiple_choice", {{"data_type", {"a", "b"}}}),
       [](const QuestionData& q) {
         EXPECT_EQ(*q.dataType, (Json{{"data_type", {"a", "b"}}}));
       }},
      {"the plain fields", question("int", {{"required", true}, {"answer_hint", 4}}),
       [](const QuestionData& q) {
         EXPECT_EQ(q.questionId, "q1");
         EXPECT_EQ(q.questionDescription, "Describe");
         EXPECT_EQ(q.questionType, "int");
         EXPECT_EQ(q.position, 3);
         EXPECT_EQ(q.answerHint, Json(4));
         EXPECT_EQ(q.requiredQuestion, true);
         // Without a data_type key the field stays unset.
         EXPECT_FALSE(q.dataType);
       }},
      {"null fields stay absent", Json{{"question_id", nullptr}, {"position", nullptr}, {"required", nullptr}},
       [](const QuestionData& q) {
         // This input has no description or type keys at all. Explicit nulls leave the optionals
         // unset instead of throwing.
         EXPECT_FALSE(q.questionId);
         EXPECT_FALSE(q.position);
         EXPECT_FALSE(q.requiredQuestion);
       }},
  };
  // SCOPED_TRACE tags any failure inside check with the row's label.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(QuestionData::fromJson(c.json));
  }
}

// Each row has one wrongly typed value. The id, description and operation must be text, the
// position a whole number (1.5 is refused), the required flag a boolean, dependencies an array of
// objects, the data type an object, text or list, and the top level an object.
TEST(QuestionDataTest, RefusesValuesOfTheWrongType) {
  const std::vector<std::pair<const char*, Json>> cases = {
      {"number id", question("text", {{"question_id", 7}})},
      {"text position", question("text", {{"position", "3"}})},
      {"fractional position", question("text", {{"position", 1.5}})},
      {"text required", question("text", {{"required", "yes"}})},
      {"number description", question("text", {{"description", 1}})},
      {"object dependencies", question("text", {{"dependencies", Json::object()}})},
      {"dependency that is no object", question("text", {{"dependencies", {1}}})},
      {"number operation", question("text", {{"dependencies", {{{"operation", 5}}}}})},
      {"number data type", question("text", {{"data_type", 5}})},
      {"boolean data type", question("text", {{"data_type", true}})},
      {"a list, not an object", Json::array({1})},
  };
  for (const auto& [name, json] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(QuestionData::fromJson(json), std::runtime_error);
  }
}

// Kind records copy the id, position and dependencies but start with requiredQuestion false. The
// flag survives only in the embedded questionData.
TEST(QuestionKindsTest, CopyTheSharedFieldsButNotTheRequiredFlag) {
  auto data = QuestionData::fromJson(
      question("text", {{"data_type", {{"A", "text"}}}, {"required", true}, {"dependencies", Json::array()}}));
  // A numeric answer is set so the text kind can be seen turning it into the text "12".
  data.answer = 12;
  TextInputQuestionData text(data);
  EXPECT_EQ(text.questionId, "q1");
  EXPECT_EQ(text.position, 3);
  EXPECT_TRUE(text.dependencies && text.dependencies->empty());
  EXPECT_FALSE(text.dataType) << "only choice, JSON and details kinds keep the data type";
  EXPECT_EQ(text.answer, Json("12")) << "the text kind keeps its answer as text";
  EXPECT_EQ(text.textInput, "");
  EXPECT_FALSE(text.requiredQuestion);
  EXPECT_EQ(text.questionData.requiredQuestion, true);

  MultipleChoiceQuestionData choice(std::vector<std::string>{"a"}, data);
  // This compares the pointers themselves, so both records refer to one data type map.
  EXPECT_EQ(choice.dataType, data.dataType) << "the same map, not a copy";
  EXPECT_FALSE(choice.requiredQuestion);
  IntegerInputQuestionData number(data);
  EXPECT_EQ(number.integerInput, 0);
  EXPECT_FALSE(number.dataType);
  // Passing nullopt leaves booleanInput unset.
  BooleanInputQuestionData yesNo(std::nullopt, data);
  EXPECT_FALSE(yesNo.booleanInput);
  // requiresAddress starts false whatever the source record's flag.
  AddressQuestionData address(AddressData{}, data);
  EXPECT_FALSE(address.requiresAddress);
  EXPECT_FALSE(address.dataType);
}

// Each data_type entry gets a starting value by its kind: text "", int 0, photos {}, boolean
// false. An unknown kind such as "time" keeps its own name as the value and is printed once.
TEST(JsonQuestionDataTest, StartsEachEntryByItsKindAndPrintsUnknownKinds) {
  // Captures printed output for the rest of this test so the Print channel can be checked.
  engine::OutputCapture out;
  auto q = JsonQuestionData::fromJson(question(
      "json", {{"data_type", {{"A", "text"}, {"B", "int"}, {"C", "photos"}, {"D", "time"}, {"E", "boolean"}}}}));
  EXPECT_EQ(q.additionalData->dump(), R"({"A":"","B":0,"C":{},"D":"time","E":false})");
  EXPECT_EQ(out.texts(engine::OutputChannel::Print), std::vector<std::string>{"time"});
  EXPECT_EQ(q.dataType->dump(), R"({"A":"text","B":"int","C":"photos","D":"time","E":"boolean"})");
  // Unlike the details kind, the JSON kind keeps its entries in a map separate from its data type.
  EXPECT_NE(q.dataType, q.additionalData) << "the JSON kind's entries are separate from its data type";
  // toJson returns the full question map, while toMap gives only the id plus additional_data.
  EXPECT_EQ(q.toJson(), q.questionData.toMap());
  EXPECT_EQ(q.toMap().dump(), R"({"question_id":"q1","additional_data":{"A":"","B":0,"C":{},"D":"time","E":false}})");
}

// Each row compares the starting value one kind name gets from the JSON kind and from the details
// kind, and says whether the JSON kind prints it.
TEST(QuestionKindsTest, InitialEntryValueOfEveryKind) {
  struct Case {
    const char* kind;
    Json json;     // JsonQuestionData
    Json details;  // AdditionalDetailsQuestionData
    bool printed;  // by the JSON kind only
  };
  // The details kind differs: text, date and chemical_and_date become null, and photos, breach and
  // signature keep their name. It never prints.
  const std::vector<Case> cases = {
      {"photos", Json::object(), "photos", false},
      {"breach", Json::object(), "breach", false},
      {"text", "", nullptr, false},
      {"int", 0, 0, false},
      {"boolean", false, false, false},
      {"date", "", nullptr, false},
      {"chemical_and_date", "chemical_and_date", nullptr, true},
      {"signature", "signature", "signature", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    engine::OutputCapture out;
    auto json = JsonQuestionData::fromJson(question("json", {{"data_type", {{"E", c.kind}}}}));
    EXPECT_EQ((*json.additionalData)["E"], c.json);
    EXPECT_EQ(out.texts(engine::OutputChannel::Print),
              c.printed ? std::vector<std::string>{c.kind} : std::vector<std::string>{});
    // Cleared so the details kind's output is judged on its own.
    out.clear();
    auto details = AdditionalDetailsQuestionData::fromJson(question("owner_details", {{"data_type", {{"E", c.kind}}}}));
    EXPECT_EQ((*details.additionalData)["E"], c.details);
    EXPECT_TRUE(out.texts(engine::OutputChannel::Print).empty());
  }
}

// The JSON kind needs an object data type whose values are text. Null, plain text, an empty list,
// a numeric value or a missing key all throw.
TEST(JsonQuestionDataTest, RefusesAMissingOrBadDataType) {
  for (const Json& dataType : {Json(nullptr), Json("text"), Json::array(), Json{{"A", 3}}}) {
    SCOPED_TRACE(dataType.dump());
    EXPECT_THROW(JsonQuestionData::fromJson(question("json", {{"data_type", dataType}})), std::runtime_error);
  }
  EXPECT_THROW(JsonQuestionData::fromJson(question("json")), std::runtime_error);
}

// With an object data type, additionalData, dataType and questionData.dataType are one map, so a
// write through any of them shows in all three.
TEST(AdditionalDetailsQuestionDataTest, ObjectDataTypeIsOneMapForAllThreeRecords) {
  auto q = AdditionalDetailsQuestionData::fromJson(question(
      "owner_details",
      {{"data_type", {{"Full Name", "text"}, {"Trading Name", "text"}, {"Staff", "int"}, {"Logo", "photos"}}}}));
  EXPECT_EQ(q.additionalData->dump(), R"({"Full Name":null,"Trading Name":null,"Staff":0,"Logo":"photos"})");
  (*q.additionalData)["Full Name"] = "Ada";
  // The entry written through additionalData is read back through dataType, showing the two are
  // one map.
  EXPECT_EQ((*q.dataType)["Full Name"], "Ada");
  EXPECT_EQ((*q.questionData.dataType)["Full Name"], "Ada");
  // Shared also through the record held in a form's list.
  auto held = std::make_shared<AdditionalDetailsQuestionData>(q);
  (*held->additionalData)["Staff"] = 5;
  // make_shared copies the record, yet the copy still points at the same map, so writing through
  // held changes q as well.
  EXPECT_EQ((*q.questionData.dataType)["Staff"], 5);
}

// A text data type "text" is wrapped and then read as a kind, so its entry starts null. A list is
// kept as the value. dataType keeps the raw wrapped form, and a missing or numeric data_type
// throws.
TEST(AdditionalDetailsQuestionDataTest, TextOrListDataTypeAndFailures) {
  auto fromText = AdditionalDetailsQuestionData::fromJson(question("additional_details", {{"data_type", "text"}}));
  EXPECT_EQ(fromText.additionalData->dump(), R"({"data_type":null})");
  EXPECT_EQ(fromText.dataType->dump(), R"({"data_type":"text"})") << "a text or list data type is read twice";
  auto fromList = AdditionalDetailsQuestionData::fromJson(question("additional_details", {{"data_type", {"x"}}}));
  EXPECT_EQ(fromList.additionalData->dump(), R"({"data_type":["x"]})");
  EXPECT_THROW(AdditionalDetailsQuestionData::fromJson(question("owner_details")), std::runtime_error);
  EXPECT_THROW(AdditionalDetailsQuestionData::fromJson(question("owner_details", {{"data_type", 1}})),
               std::runtime_error);
}

// Maps each question_type to the record kind expected. nullptr marks types that are dropped.
// Matching is case-sensitive, so "Text" is dropped.
TEST(ConvertSectionedQuestionsTest, BuildsTheRecordKindOfEachTypeAndSkipsTheRest) {
  const std::vector<std::pair<std::string, const std::type_info*>> kinds = {
      {"site", &typeid(TextInputQuestionData)},
      {"text", &typeid(TextInputQuestionData)},
      {"date", &typeid(TextInputQuestionData)},
      {"time", &typeid(TextInputQuestionData)},
      {"datetime", &typeid(TextInputQuestionData)},
      {"image_upload", &typeid(TextInputQuestionData)},
      {"int", &typeid(IntegerInputQuestionData)},
      {"boolean", &typeid(BooleanInputQuestionData)},
      {"multiple_choice", &typeid(MultipleChoiceQuestionData)},
      {"owner_address", &typeid(AddressQuestionData)},
      {"owner_details", &typeid(AdditionalDetailsQuestionData)},
      {"additional_details", &typeid(AdditionalDetailsQuestionData)},
      {"json", &typeid(JsonQuestionData)},
      {"multiple_answer", &typeid(JsonQuestionData)},
      {"defects", &typeid(JsonQuestionData)},
      {"multi_sig", &typeid(JsonQuestionData)},
      {"sign", &typeid(JsonQuestionData)},
      {"optional_address", nullptr},
      {"chemical_details", nullptr},
      {"Text", nullptr},
  };
  for (const auto& [type, kind] : kinds) {
    SCOPED_TRACE(type);
    // Each question gets an object data type so the JSON and details kinds can be built too.
    auto records = convertSectionedQuestionsToObjects(Json::array({question(type, {{"data_type", {{"A", "text"}}}})}));
    if (!kind) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    // The records are polymorphic, so typeid on the dereferenced pointer gives the built kind, not
    // the base.
    EXPECT_EQ(typeid(*records[0]), *kind);
    EXPECT_EQ(records[0]->questionType, type);
  }
}

// Records keep input order, not position: the text question at position 9 stays first. The dropped
// chemical_details shifts later ones down, so int lands at index 1.
TEST(ConvertSectionedQuestionsTest, KeptQuestionsKeepTheirOrderAndKindInputs) {
  auto records = convertSectionedQuestionsToObjects(Json::array(
      {question("text", {{"position", 9}}), question("chemical_details"), question("int", {{"position", 1}}),
       question("boolean", {{"answer_hint", true}}), question("multiple_choice"),
       question("multiple_choice", {{"integer_input", {"Yes", "No"}}}), question("owner_address")}));
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[1]->questionType, "int");
  // The boolean kind's input is taken from answer_hint true.
  EXPECT_EQ(std::dynamic_pointer_cast<BooleanInputQuestionData>(records[2])->booleanInput, true);
  // Without integer_input the choices stay unset. A list of text is read as given.
  EXPECT_FALSE(std::dynamic_pointer_cast<MultipleChoiceQuestionData>(records[3])->integerInput);
  EXPECT_EQ(std::dynamic_pointer_cast<MultipleChoiceQuestionData>(records[4])->integerInput,
            (std::vector<std::string>{"Yes", "No"}));
  // An address read from a question without address keys has empty first and second lines, and the
  // other four fields unset.
  auto address = std::dynamic_pointer_cast<AddressQuestionData>(records[5])->address;
  EXPECT_EQ(address.addressOne, "");
  EXPECT_EQ(address.addressTwo, "");
  EXPECT_FALSE(address.suburb || address.state || address.postcode || address.country);
}

// Each list has one bad element: a non-object, a numeric question_type, a number among the
// choices, or a numeric postcode. A top-level object instead of an array also throws.
TEST(ConvertSectionedQuestionsTest, RefusesBadElements) {
  for (const Json& list : {Json::array({1}), Json::array({question(std::string(), {{"question_type", 4}})}),
                           Json::array({question("multiple_choice", {{"integer_input", {1}}})}),
                           Json::array({question("owner_address", {{"postcode", 2000}})}), Json::object()}) {
    SCOPED_TRACE(list.dump());
    EXPECT_THROW(convertSectionedQuestionsToObjects(list), std::runtime_error);
  }
}

// The base map writes every shared field, with null answer_hint and answer written out explicitly.
// Each kind writes only question_id plus its own input entry.
TEST(QuestionToMapTest, EachKindGivesItsEntries) {
  auto data = QuestionData::fromJson(
      question("text", {{"dependencies", {{{"type", "text"}, {"value", "x"}, {"question_id", "a"}}}}}));
  // The expected string fixes the key order as well as the values.
  EXPECT_EQ(data.toMap().dump(),
            R"({"question_id":"q1","description":"Describe","question_type":"text","position":3,)"
            R"("dependencies":[{"type":"text","value":"x","question_id":"a"}],"answer_hint":null,"answer":null})");
  EXPECT_EQ(TextInputQuestionData(data).toMap().dump(), R"({"question_id":"q1","text_input":""})");
  EXPECT_EQ(IntegerInputQuestionData(data).toMap().dump(), R"({"question_id":"q1","integer_input":0})");
  EXPECT_EQ(MultipleChoiceQuestionData(std::nullopt, data).toMap().dump(),
            R"({"question_id":"q1","integer_input":null})");
  EXPECT_EQ(BooleanInputQuestionData(true, data).toMap().dump(), R"({"question_id":"q1","boolean_input":true})");
  // An address read from an empty object writes all six fields as empty text.
  EXPECT_EQ(
      AddressQuestionData(AddressData::fromJson(Json::object()), data).toMap().dump(),
      R"({"question_id":"q1","address":{"address_one":"","address_two":"","suburb":"","state":"","postcode":"","country":""}})");
  // With no entry map, the details kind's toMap equals the shared question map.
  AdditionalDetailsQuestionData details(nullptr, data);
  EXPECT_EQ(details.toMap(), data.toMap());
}

}  // namespace
