/*
 * Tests the JSON readers of the app's record types for forms, sites, addresses and submitted
 * forms. Each reader runs a key check that throws on an extra or a missing key, and the test
 * compares the exact exception text and the debug lines that go with it. A small helper turns a
 * read into its refusal text, and `with` and `without` build variants of three base entries by
 * adding, replacing or removing one key. The other tests cover how fields are read, how null
 * values are handled, the form whose questions are built on first use, and that the address text
 * form matches the text form of its map.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <utility>

#include "app/dataTypes/address_data.h"
#include "app/dataTypes/form_data.h"
#include "app/dataTypes/site_data.h"
#include "app/dataTypes/submitted_form_data.h"
#include "engine/runtime/log.h"

using namespace app;
using engine::Json;

namespace {

// The two message prefixes the key check is expected to produce; each case appends the name of the
// offending key.
const std::string kUnexpected = "The Data Json contain the unexpected key ";
const std::string kMissing = "Missing Json Key - The Data Json does not contain the key ";

// Runs a read and returns the text of the exception it threw, or "accepted" when it returned
// normally, so one string comparison covers both outcomes.
std::string refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "accepted";
}

// Takes the entry by value, so the shared base entries never change between cases.
Json without(Json j, const std::string& key) {
  j.erase(key);
  return j;
}
// Adds the key, or replaces its value, in a copy; used both to add an unexpected key and to put a
// badly typed value under an expected one.
Json with(Json j, const std::string& key, Json v) {
  j[key] = std::move(v);
  return j;
}

// The base form entry, which the reader accepts as it stands; its sections list holds a null entry
// beside a named one.
const Json kForm = {{"questions", Json::array()},
                    {"form_type", "single_page"},
                    {"form_id", "f1"},
                    {"sections", {{{"name", "A"}}, nullptr}},
                    {"form_name", "Fire doors"}};
// The address holds only a suburb; the other lines take their defaults, as the map checked in the
// site test shows.
const Json kSite = {{"site_id", "s1"}, {"site_name", "Depot"}, {"address", {{"suburb", "Carlton"}}}};
// Every value is a string, so the null test can null each one while keeping every key.
const Json kSubmitted = {{"submitted_form_id", "x1"}, {"form_id", "f1"},        {"form_name", "Fire doors"},
                         {"submitted_by", "ada"},     {"submission_time", "t"}, {"form_type", "single_page"}};

TEST(KeyCheckTest, EachReaderRefusesExtraAndMissingKeysWithTheCheckText) {
  struct Case {
    const char* name;
    std::function<void()> read;
    std::string expected;
  };
  // The accepted cases prove that each base entry carries the full key set, so every refusal below
  // comes from the single key added or removed.
  const std::vector<Case> cases = {
      {"form, keys in another order", [] { FormData::fromJson(kForm); }, "accepted"},
      {"form with a description", [] { FormData::fromJson(with(kForm, "description", "d")); },
       kUnexpected + "description"},
      {"form without sections", [] { FormData::fromJson(without(kForm, "sections")); }, kMissing + "sections"},
      {"site", [] { SiteData::fromJson(kSite); }, "accepted"},
      {"site with a fourth key", [] { SiteData::fromJson(with(kSite, "zone", 1)); }, kUnexpected + "zone"},
      {"site without its name", [] { SiteData::fromJson(without(kSite, "site_name")); }, kMissing + "site_name"},
      {"submitted form", [] { SubmittedFormData::fromJson(kSubmitted); }, "accepted"},
      {"submitted form carrying form_data",
       [] { SubmittedFormData::fromJson(with(kSubmitted, "form_data", Json::object())); }, kUnexpected + "form_data"},
      {"submitted form without submitter", [] { SubmittedFormData::fromJson(without(kSubmitted, "submitted_by")); },
       kMissing + "submitted_by"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case keeps debug lines of earlier cases out of the count.
    engine::OutputCapture out;
    EXPECT_EQ(refusal(c.read), c.expected);
    const bool refused = c.expected != "accepted";
    auto debug = out.texts(engine::OutputChannel::Debug);
    // A refusal writes exactly two debug lines and an accepted read writes none; asserting the
    // count first keeps debug[1] in range.
    ASSERT_EQ(debug.size(), refused ? 2u : 0u);
    if (refused) {
      // The second debug line repeats the exception text behind the "DataClassHelper: " prefix.
      EXPECT_EQ(debug[1], "DataClassHelper: " + c.expected);
    }
  }
}

TEST(FormDataTest, ReadsItsFieldsAndRefusesBadValues) {
  // Three questions go in but only two come out: the chemical_details question is not kept, so
  // index 1 is question "c".
  auto form = FormData::fromJson(with(kForm, "questions",
                                      {{{"question_id", "a"}, {"question_type", "text"}},
                                       {{"question_id", "b"}, {"question_type", "chemical_details"}},
                                       {{"question_id", "c"}, {"question_type", "int"}}}));
  EXPECT_EQ(form.formId(), "f1");
  EXPECT_EQ(form.formName(), "Fire doors");
  EXPECT_EQ(form.formType(), "single_page");
  ASSERT_EQ(form.questions().size(), 2u);
  EXPECT_EQ(form.questions()[1]->questionId, "c");
  // A null form_name is read as an absent name rather than refused.
  EXPECT_TRUE(FormData::fromJson(with(kForm, "form_name", nullptr)).formName() == std::nullopt);
  // Each bad entry differs from the base in one place: a null or non-object sections entry, null
  // questions, a question that is not an object, a numeric form_id, and an array where the whole
  // entry must be an object.
  for (const Json& bad :
       {with(kForm, "sections", nullptr), with(kForm, "sections", {1}), with(kForm, "questions", nullptr),
        with(kForm, "questions", {"q"}), with(kForm, "form_id", 3), Json::array()}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(FormData::fromJson(bad), std::runtime_error);
  }
}

TEST(FormDataTest, QuestionsKeptAsTextAreBuiltOnFirstUseAsTheWholeReadBuildsThem) {
  // One question for each kind of record, each with a different mix of optional keys, so that a
  // difference in any field between the two reads shows up; the chemical_details question checks
  // that both reads drop it alike.
  const Json questions = {
      {{"question_id", "a"}, {"question_type", "text"}, {"description", "Door location"}, {"answer", 12}},
      {{"question_id", "b"}, {"question_type", "boolean"}, {"answer_hint", true}, {"required", true}},
      {{"question_id", "c"}, {"question_type", "multiple_choice"}, {"data_type", {"Pass", "Fail"}}},
      {{"question_id", "d"}, {"question_type", "chemical_details"}},
      {{"question_id", "e"},
       {"question_type", "defects"},
       {"data_type", {{"Location", "text"}, {"Photos", "photos"}}},
       {"dependencies", {{{"question_type", "boolean"}, {"answer", false}, {"question_id", "b"}}}}},
      {{"question_id", "f"}, {"question_type", "owner_address"}, {"state", "VIC"}}};
  const Json entry = with(kForm, "questions", questions);
  const FormData whole = FormData::fromJson(entry);
  const FormData kept = FormData::fromJsonKeepingQuestionsAsText(entry);
  EXPECT_EQ(kept.formId(), "f1");
  EXPECT_EQ(kept.formName(), "Fire doors");
  ASSERT_EQ(kept.questions().size(), whole.questions().size());
  for (size_t i = 0; i < whole.questions().size(); ++i) {
    const QuestionData& a = *whole.questions()[i];
    const QuestionData& b = *kept.questions()[i];
    SCOPED_TRACE(a.questionId.value_or("?"));
    // typeid compares dynamic types, so each question must be built as the same subclass by both
    // reads.
    EXPECT_EQ(typeid(a), typeid(b));
    EXPECT_EQ(b.toMap(), a.toMap());
    EXPECT_EQ(b.answer, a.answer);
    EXPECT_EQ(b.requiredQuestion, a.requiredQuestion);
    EXPECT_EQ(b.rawDependencies, a.rawDependencies);
    EXPECT_EQ(b.dependencies.has_value(), a.dependencies.has_value());
    // dataType is compared first by presence and dereferenced only when both sides hold one.
    EXPECT_EQ(static_cast<bool>(b.dataType), static_cast<bool>(a.dataType));
    if (a.dataType && b.dataType) {
      EXPECT_EQ(*b.dataType, *a.dataType);
    }
  }
  // Built once: the controls edit the same records every time the form is shown.
  FormData opened = FormData::fromJsonKeepingQuestionsAsText(entry);
  // The answer is written through the non-const questions() and read back through the const
  // overload; equal pointers show that both calls return the same built records, so the edit
  // persists.
  opened.questions()[0]->answer = "FD-3.02";
  EXPECT_EQ(opened.questions()[0], std::as_const(opened).questions()[0]);
  EXPECT_EQ(opened.questions()[0]->answer, Json("FD-3.02"));
  // A form the whole read refuses is refused the same way.
  EXPECT_THROW(FormData::fromJsonKeepingQuestionsAsText(with(kForm, "questions", {"q"})), std::runtime_error);
  EXPECT_THROW(FormData::fromJsonKeepingQuestionsAsText(with(kForm, "sections", nullptr)), std::runtime_error);
}

TEST(SiteDataTest, NullIdAndNameBecomeNAAndTheAddressIsRead) {
  // A null id and a null name become "N/A", and a null address leaves the optional empty.
  auto site = SiteData::fromJson(Json{{"site_id", nullptr}, {"site_name", nullptr}, {"address", nullptr}});
  EXPECT_EQ(site.siteId, "N/A");
  EXPECT_EQ(site.siteName, "N/A");
  EXPECT_FALSE(site.address);
  // toMap needs the address to build the row, so a site without one throws.
  EXPECT_THROW(site.toMap(), std::runtime_error) << "a site without an address has no row";
  auto full = SiteData::fromJson(kSite);
  EXPECT_EQ(full.address->suburb, "Carlton");
  // The address is stored in the site row as one JSON text string, with every line it lacks
  // written as empty text, in a fixed order.
  EXPECT_EQ(full.toMap().dump(),
            R"({"site_id":"s1","site_name":"Depot","address":"{\"address_one\":\"\",\"address_two\":\"\",)"
            R"(\"suburb\":\"Carlton\",\"state\":\"\",\"postcode\":\"\",\"country\":\"\"}"})");
  // A string address, a numeric site_id and a numeric postcode inside the address all throw; the
  // last shows that the address reader's own checks run inside the site read.
  for (const Json& bad :
       {with(kSite, "address", "Main St"), with(kSite, "site_id", 4), with(kSite, "address", {{"postcode", 3053}})}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(SiteData::fromJson(bad), std::runtime_error);
  }
}

TEST(AddressDataTest, LinesDefaultToEmptyTextAndTheMapNeverHoldsNull) {
  // The address reader ignores an unknown key; the two address lines default to empty text while
  // the other four fields stay absent.
  auto a = AddressData::fromJson(Json{{"unrelated", 1}});
  EXPECT_EQ(a.addressOne, "");
  EXPECT_EQ(a.addressTwo, "");
  EXPECT_FALSE(a.suburb || a.state || a.postcode || a.country);
  // toMap writes every absent field as empty text, so the map never holds null.
  EXPECT_EQ(a.toMap().dump(),
            R"({"address_one":"","address_two":"","suburb":"","state":"","postcode":"","country":""})");
  EXPECT_THROW(AddressData::fromJson(Json{{"postcode", 3000}}), std::runtime_error);
}

TEST(AddressDataTest, TheTextFormIsWrittenAsTheMapsTextFormWouldBe) {
  // The cases cover an empty object, every field set, a null postcode, and text that needs JSON
  // escaping (quote, backslash, newline, braces, colon and characters outside ASCII), since
  // appendTextForm must yield the same bytes as engine::textForm of the map.
  const Json cases[] = {
      Json::object(),
      Json{{"address_one", "12 Bay Street"},
           {"address_two", "Building A"},
           {"suburb", "Pyrmont"},
           {"state", "NSW"},
           {"postcode", "2009"},
           {"country", "Australia"}},
      Json{{"suburb", "St Ives"}, {"postcode", nullptr}},
      Json{{"address_one", "Quote \" back\\slash\nnew line, {braces}: colon"},
           {"country", "\u00c9ire \u4e2d \U0001F600"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump());
    const auto a = AddressData::fromJson(c);
    // Starting with existing text checks that appendTextForm appends to the string instead of
    // replacing it.
    std::string out = "before ";
    a.appendTextForm(out);
    EXPECT_EQ(out, "before " + engine::textForm(a.toMap()));
  }
}

TEST(SubmittedFormDataTest, NullValuesGiveAbsentFieldsAndTheRowHasLocalData) {
  // Nulls every value but keeps every key, so the key check passes and only null handling is
  // exercised.
  Json nulls = kSubmitted;
  for (auto& [k, v] : nulls.items()) v = nullptr;
  auto empty = SubmittedFormData::fromJson(nulls);
  // formData stays absent as well, since form_data is not among the accepted keys.
  EXPECT_FALSE(empty.submittedFormId || empty.formId || empty.formName || empty.submittedBy || empty.submissionTime ||
               empty.formType || empty.formData);
  // In the row, each null field stays null except form_data, which is written as the text "null",
  // and local_data is set to 1.
  EXPECT_EQ(empty.toMap().dump(),
            R"({"submitted_form_id":null,"form_id":null,"form_name":null,"submitted_by":null,"form_data":"null",)"
            R"("submission_time":null,"form_type":null,"local_data":1})");
  EXPECT_THROW(SubmittedFormData::fromJson(with(kSubmitted, "form_id", 9)), std::runtime_error);
}

}  // namespace
