/*
 * Widget tests for the question controls of a survey form, run on a 390 by 6000 screen so that
 * every row is laid out at once. Each SurveyTest opens the annual_site_survey form. It then types,
 * taps pickers and sheets, and checks three things: what the control shows, what it writes into
 * the question's record, and how many redraws, counted from countRedraws, it requested through the
 * forms stream. Some tests edit a record directly and call redraw to see how the control rebuilds
 * from it. The fire door tests check which owner details compileAnswers sends, and a pixel test
 * screenshots the breach reference sheet to check that long labels stay on their rows.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "app/common/questionWidgets/add_complex_question.h"
#include "app/common/questionWidgets/bottom_sheet.h"
#include "app/common/questionWidgets/json_question.h"
#include "app/dataTypes/question_data_types/additional_details_question_data.h"
#include "app/dataTypes/question_data_types/address_question_data.h"
#include "app/dataTypes/question_data_types/boolean_input_question_data.h"
#include "app/dataTypes/question_data_types/integer_input_question_data.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/dataTypes/question_data_types/multiple_choice_question_data.h"
#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "app/pages/signature_page.h"
#include "packages/date_time/date_time.h"
#include "packages/shared_preferences/shared_preferences.h"
#include "tests/support/form_fixture.h"

namespace {

namespace ui = engine::ui;
using app::Json;
using packages::DateTime;

using namespace testing_support::survey;

// A tall screen, so that every row of the survey is on it without scrolling.
class SurveyTest : public testing_support::FormScreenTest {
 protected:
  // The 6000 height keeps every row on screen, and the sheet heights of two thirds below are
  // worked out from it: 6000 × 2/3 = 4000.
  SurveyTest() { screen = {390, 6000}; }
  void SetUp() override {
    FormScreenTest::SetUp();
    openForm("annual_site_survey");
  }
  // Finds the text fields inside the given row; rows with several fields are narrowed with at(n).
  ui::Finder field(size_t row) { return inRow(row, ui::find::byType<ui::TextField>()); }
  std::string fieldText(const ui::Finder& f) { return tester->state<ui::TextFieldState>(f).controller().text(); }
  // Pushes the forms stream, as a control does when it asks for a rebuild, and settles. Tests use
  // this both to rebuild from edited records and as a redraw that the counter sees.
  void redraw() {
    forms().updateStream();
    tester->pumpAndSettle();
  }
  void tapKey(const std::string& key) {
    tester->tap(ui::find::byKey(ui::ValueKey(key)));
    tester->pumpAndSettle();
  }
  // A sheet is open when the navigator holds more than two routes, the count while only the form
  // is showing.
  bool sheetOpen() { return ui::Navigator::of(tester->element(row(0))).routes().size() > 2; }
};

// Text, number and yes/no ------------------------------------------------------------------------------

TEST_F(SurveyTest, TextWritesBackOnEveryKeystrokeWithoutARedraw) {
  // Counting starts here, so a zero at the end shows that typing writes the answer without pushing
  // the forms stream.
  countRedraws();
  auto before = question(kNotes);
  tester->enterText(field(kNotes), "Lift motor room locked");
  tester->pumpAndSettle();
  EXPECT_EQ(question(kNotes)->answer, Json("Lift motor room locked"));
  // The record pointer is unchanged, so the answer was written into the existing record rather
  // than into a replacement.
  EXPECT_EQ(question(kNotes), before);
  EXPECT_EQ(*redraws, 0);
  redraw();
  EXPECT_EQ(fieldText(field(kNotes)), "Lift motor room locked");
}

TEST_F(SurveyTest, TextThatIsNotUtf8BecomesAnAnswerThatCanBeStored) {
  // Latin-1 bytes and a character cut short, as a paste from outside may hold.
  tester->enterText(field(kNotes), "Caf\xE9 door \xE6\x9D");
  tester->pumpAndSettle();
  const Json answer = question(kNotes)->answer;
  // Each invalid byte run becomes U+FFFD, which is EF BF BD in UTF-8; the cut-short two-byte
  // sequence gives a single replacement.
  EXPECT_EQ(answer, Json("Caf\xEF\xBF\xBD door \xEF\xBF\xBD"));
  const Json stored{{"answers", answer}};
  // The stored answer must serialise without throwing.
  EXPECT_NO_THROW((void)stored.dump());
}

TEST_F(SurveyTest, NumberStoresANumberInBothPlacesAndRefusesWhatTheRecordCannotHold) {
  auto levels = record<app::IntegerInputQuestionData>(kLevels);
  EXPECT_EQ(fieldText(field(kLevels)), "");  // 0 shows empty
  struct Case {
    const char* typed;
    const char* shown;
    int64_t stored;
  };
  // Each case gives the typed text, what the field keeps once it is filtered to digits, and the
  // integer stored. "-5" keeps "5", so the sign is filtered out, not parsed. INT64_MAX is the
  // largest value accepted.
  const Case cases[] = {
      {"007", "007", 7},
      {"007a", "007", 7},  // a letter is dropped
      {"-5", "5", 5},      // so are a sign
      {"1.5", "15", 15},   // and a decimal point
      {"", "", 0},         // clearing stores 0
      {"9223372036854775807", "9223372036854775807", INT64_MAX},
  };
  countRedraws();
  for (const auto& c : cases) {
    tester->enterText(field(kLevels), c.typed);
    tester->pumpAndSettle();
    EXPECT_EQ(fieldText(field(kLevels)), c.shown) << c.typed;
    EXPECT_EQ(levels->integerInput, c.stored) << c.typed;
    EXPECT_EQ(levels->answer, Json(c.stored)) << c.typed;
    EXPECT_TRUE(levels->answer.is_number_integer()) << c.typed;
  }
  // One more digit would leave the signed 64-bit range: refused like a letter.
  tester->enterText(field(kLevels), "92233720368547758070");
  tester->pumpAndSettle();
  // The field keeps the previous text, so the twenty-digit value is refused as a whole.
  EXPECT_EQ(fieldText(field(kLevels)), "9223372036854775807");
  EXPECT_EQ(levels->integerInput, INT64_MAX);
  // No case asked for a redraw: number entry also writes in place.
  EXPECT_EQ(*redraws, 0);
}

TEST_F(SurveyTest, YesNoHighlightsYesOnlyForTrueAndRedrawsAfterEveryTap) {
  auto basement = record<app::BooleanInputQuestionData>(kBasement);
  auto boxColor = [&](const char* label) {
    auto& box = tester->widget<ui::Container>(
        ui::find::descendant(inRow(kBasement, ui::find::byKey(ui::ValueKey(std::string("boolean-") + label))),
                             ui::find::byType<ui::Container>()));
    return box.props.decoration->color;
  };
  EXPECT_EQ(basement->answer, Json(false));  // no hint true: the reader starts it at false
  // The selected box is black and the other white; with the answer false, No is the selected one.
  EXPECT_EQ(boxColor("No"), ui::Colors::black);
  EXPECT_EQ(boxColor("Yes"), ui::Colors::white);
  countRedraws();
  engine::OutputCapture out;
  // Tapping Yes sets the answer to true and prints a line that contains "set as true".
  tester->tap(inRow(kBasement, ui::find::byText("Yes")));
  tester->pumpAndSettle();
  EXPECT_EQ(basement->answer, Json(true));
  EXPECT_EQ(boxColor("Yes"), ui::Colors::black);
  EXPECT_TRUE(out.contains("set as true"));
  tester->tap(inRow(kBasement, ui::find::byText("Yes")));  // the highlighted box again
  tester->pumpAndSettle();
  // Two taps give two redraws, so even the tap that changes nothing asks for one.
  EXPECT_EQ(*redraws, 2);
  basement->answer = "yes";  // any other value highlights No
  redraw();
  EXPECT_EQ(boxColor("No"), ui::Colors::black);
}

// Dates and times ----------------------------------------------------------------------------------------

TEST_F(SurveyTest, DatePickerOffersTwentyTenToAYearAheadAndACancelChangesNothing) {
  // Redraws are counted from here; the date written by OK at the end is stored without one.
  countRedraws();
  tester->tap(field(kDate));
  tester->pumpAndSettle();
  // Today is the fake clock's day; its picker page holds it.
  DateTime today = DateTime::now();
  char key[32];
  // Day keys have the form day-YYYY-MM-DD, and the picker opens on the page that holds today.
  std::snprintf(key, sizeof key, "day-%04d-%02d-%02d", today.year(), today.month(), today.day());
  EXPECT_TRUE(tester->exists(ui::find::byKey(ui::ValueKey(key))));
  // Cancel leaves the answer null and the field empty.
  tapKey("picker-CANCEL");
  EXPECT_TRUE(question(kDate)->answer.is_null());
  EXPECT_EQ(fieldText(field(kDate)), "");

  tester->tap(field(kDate));
  tester->pumpAndSettle();
  tapKey("picker-OK");
  // OK with no day tapped picks today, stored as the ISO string of local midnight and shown as
  // dd-MM-yyyy.
  DateTime midnight = today.startOfDay();
  EXPECT_EQ(question(kDate)->answer, Json(midnight.toIso8601String()));
  EXPECT_EQ(fieldText(field(kDate)), packages::DateFormat("dd-MM-yyyy").format(midnight));
  EXPECT_EQ(*redraws, 0);  // stored in place
  redraw();
  EXPECT_EQ(fieldText(field(kDate)), packages::DateFormat("dd-MM-yyyy").format(midnight));
}

TEST_F(SurveyTest, DatePickerEndsAtTheDay364DaysAhead) {
  // 31,449,600,000,000 microseconds is 364 days (364 × 86,400 s), the last selectable day; after
  // is the day past it.
  DateTime last = DateTime::now().add(std::chrono::microseconds(31'449'600'000'000));
  DateTime after = last.add(std::chrono::hours(24));
  auto dayKey = [](const DateTime& d) {
    char key[32];
    std::snprintf(key, sizeof key, "day-%04d-%02d-%02d", d.year(), d.month(), d.day());
    return ui::ValueKey(key);
  };
  tester->tap(field(kDate));
  tester->pumpAndSettle();
  // Pages forward at most 14 months until the last day's key appears, so that a missing day cannot
  // loop forever.
  for (int i = 0; i < 14 && !tester->exists(ui::find::byKey(dayKey(last))); ++i) tapKey("picker-next-month");
  EXPECT_TRUE(tester->exists(ui::find::byKey(dayKey(last))));
  // When the day after falls in the next month, the picker pages once more so that its absence is
  // checked on the page where it would be.
  if (after.month() != last.month()) tapKey("picker-next-month");
  EXPECT_FALSE(tester->exists(ui::find::byKey(dayKey(after))));
  tapKey("picker-CANCEL");
  EXPECT_TRUE(question(kDate)->answer.is_null());
}

TEST_F(SurveyTest, TimeIsTodayAtThePickedHourAndDateTimeAsksForATimeEvenAfterACancelledDate) {
  tester->tap(field(kTime));
  tester->pumpAndSettle();
  // Picks hour 9 and minute 5. The answer is today at 09:05 in ISO form, and the field shows "9:05
  // AM".
  tapKey("hour-9");
  tapKey("minute-5");
  tapKey("picker-OK");
  DateTime expected = DateTime::now().startOfDay().add(std::chrono::hours(9) + std::chrono::minutes(5));
  EXPECT_EQ(question(kTime)->answer, Json(expected.toIso8601String()));
  EXPECT_EQ(fieldText(field(kTime)), "9:05 AM");

  // The date-time control opens a date picker first. Cancelling it still leads on to the time
  // picker, but with no date the answer stays null and the field stays empty.
  tester->tap(field(kDateTime));
  tester->pumpAndSettle();
  tapKey("picker-CANCEL");  // the date
  EXPECT_TRUE(tester->exists(ui::find::byKey(ui::ValueKey("hour-13"))));
  tapKey("hour-13");
  tapKey("picker-OK");
  EXPECT_TRUE(question(kDateTime)->answer.is_null());
  EXPECT_EQ(fieldText(field(kDateTime)), "");

  tester->tap(field(kDateTime));
  tester->pumpAndSettle();
  // OK takes today's date, then 13:45, and the field joins the dd-MM-yyyy date with the time text.
  tapKey("picker-OK");
  tapKey("hour-13");
  tapKey("minute-45");
  tapKey("picker-OK");
  DateTime picked = DateTime::now().startOfDay().add(std::chrono::hours(13) + std::chrono::minutes(45));
  EXPECT_EQ(question(kDateTime)->answer, Json(picked.toIso8601String()));
  EXPECT_EQ(fieldText(field(kDateTime)), packages::DateFormat("dd-MM-yyyy").format(picked) + " 13:45 PM");
}

// Pick lists ------------------------------------------------------------------------------------------

TEST_F(SurveyTest, SingleChoiceStoresTheOptionInBothRecordsAndRedraws) {
  auto choice = record<app::MultipleChoiceQuestionData>(kConstruction);
  EXPECT_TRUE(tester->exists(inRow(kConstruction, ui::find::byText("Please Select Answer"))));
  EXPECT_FALSE(tester->exists(inRow(kConstruction, ui::find::byText("*"))));  // required, yet no marker
  tester->tap(inRow(kConstruction, ui::find::byText("Please Select Answer")));
  tester->pumpAndSettle();
  // The newest ListView belongs to the sheet just opened, and this question's option sheet is 150
  // high.
  EXPECT_FLOAT_EQ(
      tester->getRect(ui::find::byType<ui::ListView>().at(tester->count(ui::find::byType<ui::ListView>()) - 1)).height,
      150.f);
  // A tap on the check box itself does nothing.
  tester->tap(ui::find::descendant(ui::find::byKey(ui::ValueKey("sheet-row-1")), ui::find::byType<ui::Checkbox>()));
  tester->pumpAndSettle();
  EXPECT_TRUE(choice->answer.is_null());
  countRedraws();
  // Picking an option writes it to both the record and its questionData, closes the sheet and asks
  // for exactly one redraw.
  tester->tap(ui::find::byText("Type B"));
  tester->pumpAndSettle();
  EXPECT_EQ(choice->answer, Json("Type B"));
  EXPECT_EQ(choice->questionData.answer, Json("Type B"));
  EXPECT_EQ(*redraws, 1);
  EXPECT_FALSE(sheetOpen());
  EXPECT_TRUE(tester->exists(inRow(kConstruction, ui::find::byText("Type B"))));
}

TEST_F(SurveyTest, SingleChoiceOfNumbersOrWithoutAListAndDismissedSheets) {
  auto choice = record<app::MultipleChoiceQuestionData>(kConstruction);
  (*choice->dataType)["data_type"] = Json::array({5, 6.5});
  redraw();
  tester->tap(inRow(kConstruction, ui::find::byText("Please Select Answer")));
  tester->pumpAndSettle();
  tester->tap(ui::find::byText("5"));
  tester->pumpAndSettle();
  EXPECT_EQ(choice->answer, Json("5"));

  (*choice->dataType)["data_type"] = "not a list";
  countRedraws();
  engine::OutputCapture out;
  redraw();
  EXPECT_TRUE(out.contains("no option list under data_type"));
  tester->tap(inRow(kConstruction, ui::find::byKey(ui::ValueKey("answer-box"))));
  tester->pumpAndSettle();
  EXPECT_TRUE(sheetOpen());
  EXPECT_FALSE(tester->exists(ui::find::byKey(ui::ValueKey("sheet-row-0"))));
  tester->tapAt({5, 5});  // outside the sheet
  tester->pumpAndSettle();
  EXPECT_FALSE(sheetOpen());
  // Dismissing the sheet keeps the earlier answer and asks for no redraw.
  EXPECT_EQ(choice->answer, Json("5"));
  EXPECT_EQ(*redraws, 1);  // only the redraw this test asked for
}

TEST_F(SurveyTest, SitePickListHeightFollowsTheNumberOfSites) {
  // The site question shows the required asterisk.
  EXPECT_TRUE(tester->exists(inRow(kSite, ui::find::byText("*"))));
  auto& sites = *container->sitesBloc;
  const auto all = sites.getSites();
  ASSERT_EQ(all.size(), 4u);
  struct Case {
    size_t sites;
    float height;
  };
  // Four sites give 6000 × 2/3 = 4000, while three or fewer give a fixed 165. Each pass narrows
  // the bloc's list, redraws, opens the sheet, measures the newest ListView and closes the sheet
  // by tapping outside it.
  for (const Case& c : {Case{4, 6000.f * 2 / 3}, Case{3, 165.f}, Case{1, 165.f}, Case{0, 165.f}}) {
    sites.setSites(std::vector<app::SiteData>(all.begin(), all.begin() + c.sites));
    redraw();
    tester->tap(inRow(kSite, ui::find::byKey(ui::ValueKey("answer-box"))));
    tester->pumpAndSettle();
    auto lists = tester->elements(ui::find::byType<ui::ListView>());
    EXPECT_FLOAT_EQ(lists.back()->size.height, c.height) << c.sites;
    tester->tapAt({5, 5});
    tester->pumpAndSettle();
  }
  sites.setSites(all);
  redraw();
  countRedraws();
  tester->tap(inRow(kSite, ui::find::byKey(ui::ValueKey("answer-box"))));
  tester->pumpAndSettle();
  // Picking by the shown site name stores that site's id in both the record and its questionData.
  tester->tap(ui::find::byText(*all[1].siteName));
  tester->pumpAndSettle();
  auto site = record<app::TextInputQuestionData>(kSite);
  EXPECT_EQ(site->answer, Json(*all[1].siteId));
  EXPECT_EQ(site->questionData.answer, Json(*all[1].siteId));
  EXPECT_EQ(*redraws, 1);
  EXPECT_TRUE(tester->exists(inRow(kSite, ui::find::byText(*all[1].siteName))));
  // An id that matches no site shows the text no_matching_site.
  site->answer = "site-999";
  redraw();
  EXPECT_TRUE(tester->exists(inRow(kSite, ui::find::byText("no_matching_site"))));
}

TEST(PickListShape, HeightIs165UpToThreeRowsAndTwoThirdsBeyond) {
  // pickListHeight is 165 for up to three rows and two thirds of the screen height after that; for
  // 844 this is about 562.67.
  EXPECT_FLOAT_EQ(app::pickListHeight(0, 844), 165);
  EXPECT_FLOAT_EQ(app::pickListHeight(3, 844), 165);
  EXPECT_FLOAT_EQ(app::pickListHeight(4, 844), 844.f * 2 / 3);
}

// Details and address ---------------------------------------------------------------------------------

TEST_F(SurveyTest, OwnerDetailsFillNamesFromTheProfileWithOneRedrawAndEditsBecomeTexts) {
  auto owner = record<app::AdditionalDetailsQuestionData>(kOwner);
  // Without a restored profile the names stay empty.
  EXPECT_TRUE((*owner->additionalData)["Full Name"].is_null());
  EXPECT_EQ((*owner->additionalData)["Contact Phone"], Json(""));
  // The saved login list holds a first and last name at positions 3 and 4 and a trading name at 8,
  // which later become Full Name and Trading Name.
  auto prefs = await(packages::SharedPreferences::getInstance(messenger));
  await(prefs->setStringList("@LOGINDATA", {"0", "1", "2", "Ada", "Lovelace", "5", "6", "7", "Analytical Pty Ltd"}));
  // It publishes "authenticated" for the session and again for the profile, and each pulls the forms,
  // which puts a list of new records in place (the stream also carries the controls' own redraws): both
  // lists are in before the redraws are counted.
  int pulls = 0;
  const app::FormData* listed = forms().getForms()->front().get();
  // Each pull is counted when the first form's pointer changes: a pull puts new records in place,
  // while the controls' own stream events leave the pointer as it was.
  auto pulled = forms().statusStream().listen([&](const bool&) {
    const app::FormData* first = forms().getForms()->front().get();
    if (first != listed) ++pulls;
    listed = first;
  });
  await(container->loginBloc->setPrevSession());
  ASSERT_TRUE(pumpUntil([&] { return pulls >= 2; }));
  pulled.cancel();
  settle();
  tester->pumpAndSettle();
  (*owner->additionalData)["Full Name"] = nullptr;
  (*owner->additionalData)["Trading Name"] = nullptr;
  countRedraws();
  redraw();
  EXPECT_EQ((*owner->additionalData)["Full Name"], Json("Ada Lovelace"));
  EXPECT_EQ((*owner->additionalData)["Trading Name"], Json("Analytical Pty Ltd"));
  EXPECT_EQ(*redraws, 3);  // this test's own, and one request per filled name
  *redraws = 0;
  (*owner->additionalData)["Full Name"] = "";  // present: never replaced again
  redraw();
  EXPECT_EQ((*owner->additionalData)["Full Name"], Json(""));
  EXPECT_EQ(*redraws, 1);

  (*owner->additionalData)["Contact Phone"] = 0;
  redraw();
  EXPECT_EQ(fieldText(field(kOwner).at(2)), "0");
  tester->enterText(field(kOwner).at(1), "Ada Pty");
  EXPECT_EQ(*owner->additionalData, Json::parse(R"({"Full Name":"","Trading Name":"Ada Pty","Contact Phone":"0"})"));
  // The entry list for this question's three entries is 240 high.
  EXPECT_FLOAT_EQ(tester->getRect(inRow(kOwner, ui::find::byType<ui::ListView>())).height, 240.f);
}

TEST_F(SurveyTest, AddressFieldsWriteTheirOwnPartWithoutARedraw) {
  auto address = record<app::AddressQuestionData>(kAddress);
  address->address.suburb = "Pyrmont";
  redraw();
  countRedraws();
  // The fifth field is the postcode. It writes only its own part, leaving the suburb and the first
  // line alone.
  tester->enterText(field(kAddress).at(4), "2009");
  tester->pumpAndSettle();
  EXPECT_EQ(address->address.postcode, "2009");
  EXPECT_EQ(address->address.suburb, "Pyrmont");
  EXPECT_FALSE(address->address.addressOne.has_value() && !address->address.addressOne->empty());
  EXPECT_EQ(*redraws, 0);
  // Opening the address lookup sheet and dismissing it changes nothing and asks for no redraw.
  tester->tap(inRow(kAddress, ui::find::byText("Select Address")));
  tester->pumpAndSettle();
  EXPECT_TRUE(sheetOpen());
  tester->tapAt({5, 5});
  tester->pumpAndSettle();
  EXPECT_EQ(address->address.postcode, "2009");
  EXPECT_EQ(*redraws, 0);
}

// JSON editor ----------------------------------------------------------------------------------------

TEST_F(SurveyTest, JsonEditorRowsByKind) {
  auto roof = record<app::JsonQuestionData>(kRoof);
  // The editor draws each entry by its kind: a number field, a date setter with its placeholder, a
  // check box tile and a Done button.
  EXPECT_TRUE(tester->exists(inRow(kRoof, ui::find::byText("Gutter depth (mm)"))));
  EXPECT_TRUE(tester->exists(inRow(kRoof, ui::find::byText("Set Date Applied"))));
  EXPECT_TRUE(tester->exists(inRow(kRoof, ui::find::byText("Please Select Date Applied"))));
  EXPECT_TRUE(tester->exists(inRow(kRoof, ui::find::byType<ui::CheckboxListTile>())));
  EXPECT_TRUE(tester->exists(inRow(kRoof, ui::find::byText("Done"))));
  // The whole number is kept as typed, without a redraw; a text redraws.
  countRedraws();
  tester->enterText(inRow(kRoof, ui::find::byType<ui::TextField>()).at(0), "150");
  tester->pumpAndSettle();
  EXPECT_EQ((*roof->additionalData)["Gutter depth (mm)"], Json("150"));
  EXPECT_EQ(*redraws, 0);
  tester->enterText(inRow(kRoof, ui::find::byType<ui::TextField>()).at(1), "Leaf guard");
  tester->pumpAndSettle();
  EXPECT_EQ(*redraws, 1);
  EXPECT_EQ((*roof->additionalData)["Box gutter present"], Json(false));  // other entries keep their types
  tester->hideKeyboard();
  tester->pumpAndSettle();
  // The check box toggles the value the build saw.
  tester->tap(inRow(kRoof, ui::find::byType<ui::Checkbox>()));
  tester->pumpAndSettle();
  EXPECT_EQ((*roof->additionalData)["Box gutter present"], Json(true));
  // The date entry.
  tester->tap(inRow(kRoof, ui::find::byText("Set Date Applied")));
  tester->pumpAndSettle();
  // OK picks today, so the entry stores local midnight in ISO form and the row shows it as
  // dd-MM-yyyy.
  tapKey("picker-OK");
  DateTime today = DateTime::now().startOfDay();
  EXPECT_EQ((*roof->additionalData)["Last cleaned"], Json(today.toIso8601String()));
  EXPECT_TRUE(tester->exists(inRow(kRoof, ui::find::byText(packages::DateFormat("dd-MM-yyyy").format(today)))));
  // While the keyboard is up the yes/no rows go.
  tester->showKeyboard(inRow(kRoof, ui::find::byType<ui::TextField>()).at(0));
  tester->pumpAndSettle();
  EXPECT_FALSE(tester->exists(inRow(kRoof, ui::find::byType<ui::CheckboxListTile>())));
  tester->hideKeyboard();
  tester->pumpAndSettle();
  EXPECT_TRUE(tester->exists(inRow(kRoof, ui::find::byType<ui::CheckboxListTile>())));
}

// What a question of several entries holds when the form is finished: the answers as the signature
// page compiles them for the queued row.
TEST_F(SurveyTest, WhatIsTypedIntoPartOfAQuestionIsInTheFinishedFormsAnswers) {
  // Answering Yes reveals the contact question with its two fields.
  tester->tap(inRow(kBasement, ui::find::byText("Yes")));  // shows "Contact on the day"
  tester->pumpAndSettle();
  ASSERT_EQ(tester->count(field(kContact)), 2u);
  tester->enterText(field(kContact).at(0), "Sam Ortiz");
  tester->enterText(inRow(kRoof, ui::find::byType<ui::TextField>()).at(1), "Leaf guard");
  tester->pumpAndSettle();

  // compileAnswers, called from an element of the form, returns the answers keyed by question id,
  // each holding a value.
  const Json answers = app::compileAnswers(tester->element(row(kRoof)));
  ASSERT_TRUE(answers.contains("ss_contact")) << answers.dump();
  // The entry nobody typed into is sent as empty text.
  EXPECT_EQ(answers["ss_contact"]["value"], (Json{{"Contact name", "Sam Ortiz"}, {"Mobile", ""}}));
  ASSERT_TRUE(answers.contains("ss_roof")) << answers.dump();
  EXPECT_EQ(answers["ss_roof"]["value"]["Comments"], Json("Leaf guard"));
  EXPECT_EQ(answers["ss_roof"]["value"]["Last cleaned"], Json("")) << "the date is left unset";
  // What nobody touched still sends nothing.
  EXPECT_FALSE(answers.contains("ss_owner")) << answers.dump();
}

// The fire door inspection's "Building owner or agent": the names the control fills in from the
// profile are where the question begins, not something the inspector entered.
class FireDoorFormTest : public testing_support::FormScreenTest {
 protected:
  // The owner details question sits in the third row of this form.
  static constexpr size_t kOwnerRow = 2;
  void SetUp() override {
    FormScreenTest::SetUp();
    openForm("fire_door_inspection");
  }
  Json answers() { return app::compileAnswers(tester->element(row(kOwnerRow))); }
  ui::Finder ownerField(size_t n) { return inRow(kOwnerRow, ui::find::byType<ui::TextField>()).at(n); }
};

TEST_F(FireDoorFormTest, OnlyTheFullNameTypedSendsTheOwnerDetails) {
  ASSERT_EQ(question(kOwnerRow)->questionId, "fd_owner_details");
  // Before anything is typed the question is absent from the answers.
  EXPECT_FALSE(answers().contains("fd_owner_details"));
  tester->enterText(ownerField(0), "Zoe Orsted");
  tester->pumpAndSettle();
  const Json sent = answers();
  ASSERT_TRUE(sent.contains("fd_owner_details")) << sent.dump();
  // The typed full name is sent with the other entries empty and an empty attachments list.
  EXPECT_EQ(sent["fd_owner_details"],
            (Json{{"value", {{"Full Name", "Zoe Orsted"}, {"Trading Name", ""}, {"Contact Phone", ""}}},
                  {"attachments", Json::array()}}));
}

TEST_F(FireDoorFormTest, NamesFilledInFromTheProfileAreSentOnlyWithSomethingTyped) {
  auto prefs = await(packages::SharedPreferences::getInstance(messenger));
  await(prefs->setStringList("@LOGINDATA", {"0", "1", "2", "Ada", "Lovelace", "5", "6", "7", "Analytical Pty Ltd"}));
  // Restoring the session from the saved list makes the profile available to the control.
  await(container->loginBloc->setPrevSession());
  ASSERT_TRUE(pumpUntil([&] { return container->loginBloc->userDetails().has_value(); }));
  settle();
  // Pushing the stream makes the control rebuild and fill in the names from the profile.
  forms().updateStream();
  tester->pumpAndSettle();
  auto owner = record<app::AdditionalDetailsQuestionData>(kOwnerRow);
  ASSERT_EQ((*owner->additionalData)["Full Name"], Json("Ada Lovelace"));
  // Names filled in this way do not count as an answer.
  EXPECT_FALSE(answers().contains("fd_owner_details")) << "nothing was entered";

  // Typing the phone number sends all three entries, including the names that were filled in.
  tester->enterText(ownerField(2), "0400 000 111");
  tester->pumpAndSettle();
  const Json sent = answers();
  ASSERT_TRUE(sent.contains("fd_owner_details")) << sent.dump();
  EXPECT_EQ(
      sent["fd_owner_details"]["value"],
      (Json{{"Full Name", "Ada Lovelace"}, {"Trading Name", "Analytical Pty Ltd"}, {"Contact Phone", "0400 000 111"}}));
}

// Defects, multi-signature and multiple answers --------------------------------------------------------

TEST_F(SurveyTest, AddDefectNamesTheFirstMissingEntryThenAppendsInMapOrder) {
  auto defects = record<app::JsonQuestionData>(kDefects);
  // Add Defect stores a fresh version-4 UUID in defect_id and opens the editor sheet.
  tapKey("action-Add Defect");
  const std::string firstId = (*defects->additionalData)["defect_id"];
  EXPECT_TRUE(
      std::regex_match(firstId, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  ASSERT_TRUE(sheetOpen());
  // The last editor-button is the sheet's own save button.
  tester->tap(ui::find::byKey(ui::ValueKey("editor-button"))
                  .at(tester->count(ui::find::byKey(ui::ValueKey("editor-button"))) - 1));
  tester->pumpAndSettle();
  // Saving with Location empty shows a message that names it, and nothing is appended.
  EXPECT_TRUE(tester->exists(ui::find::byText("Location is missing")));
  EXPECT_EQ((*defects->additionalData)["defects"], Json::array());
  tester->tapAt({5, 5});  // closes the message
  tester->pumpAndSettle();
  ASSERT_TRUE(sheetOpen());

  (*defects->additionalData)["Location"] = "Roof";
  (*defects->additionalData)["Description"] = "Rusted gutter";
  (*defects->additionalData)["Rectification"] = "Replace";
  (*defects->additionalData)["Breach"] = app::breachReferences()[3];
  redraw();
  auto buttons = ui::find::byKey(ui::ValueKey("editor-button"));
  tester->tap(buttons.at(tester->count(buttons) - 1));
  tester->pumpAndSettle();
  EXPECT_FALSE(sheetOpen());
  const Json& list = (*defects->additionalData)["defects"];
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> keys;
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  // The saved defect keeps its keys in insertion order, starting with defect_id.
  EXPECT_EQ(keys, (std::vector<std::string>{"defect_id", "Location", "Description", "Breach", "Rectification",
                                            "Rectified on site", "photos"}));
  EXPECT_EQ(list[0]["defect_id"], Json(firstId));
  // Location is cleared for the next defect while Breach is kept; the row lists the description,
  // not the id.
  EXPECT_EQ((*defects->additionalData)["Location"], Json(""));  // reset for the next defect
  EXPECT_EQ((*defects->additionalData)["Breach"], Json(app::breachReferences()[3]));
  EXPECT_TRUE(tester->exists(inRow(kDefects, ui::find::byText("Rusted gutter"))));
  EXPECT_FALSE(tester->exists(inRow(kDefects, ui::find::byText(firstId))));

  // A second defect after reopening: the list keeps both, and the id is new.
  tapKey("action-Add Defect");
  // Reopening the editor gives the next defect a new id.
  EXPECT_NE((*defects->additionalData)["defect_id"], Json(firstId));
  for (const char* name : {"Location", "Description", "Rectification"}) (*defects->additionalData)[name] = "x";
  redraw();
  tester->tap(buttons.at(tester->count(buttons) - 1));
  tester->pumpAndSettle();
  EXPECT_EQ((*defects->additionalData)["defects"].size(), 2u);
}

TEST_F(SurveyTest, BreachIsPickedFromTheReferenceListAndCannotBeTyped) {
  auto defects = record<app::JsonQuestionData>(kDefects);
  tapKey("action-Add Defect");
  ui::Element* breachField = nullptr;
  // The Breach field is found by its label text.
  for (auto* e : tester->elements(ui::find::byType<ui::TextField>())) {
    auto& f = static_cast<const ui::TextField&>(e->view());
    if (f.props.decoration.labelText == "Breach") breachField = e;
  }
  ASSERT_NE(breachField, nullptr);
  // The field is read-only and shows "{}" before any pick.
  EXPECT_TRUE(static_cast<const ui::TextField&>(breachField->view()).props.readOnly);
  EXPECT_EQ(static_cast<const ui::TextField&>(breachField->view()).props.controller->text(), "{}");
  tester->tapAt(breachField->globalRect().center());
  tester->pumpAndSettle();
  auto lists = tester->elements(ui::find::byType<ui::ListView>());
  EXPECT_FLOAT_EQ(lists.back()->size.height, 6000.f * 2 / 3);  // four rows ask for 200
  // Picking a reference from the sheet stores its text as the Breach.
  tester->tap(ui::find::byText(app::breachReferences()[1]));
  tester->pumpAndSettle();
  EXPECT_EQ((*defects->additionalData)["Breach"], Json(app::breachReferences()[1]));
}

TEST_F(SurveyTest, EachLongBreachReferenceStaysOnItsOwnRowInsideTheScreen) {
  tapKey("action-Add Defect");
  ui::Element* breachField = nullptr;
  for (auto* e : tester->elements(ui::find::byType<ui::TextField>()))
    if (static_cast<const ui::TextField&>(e->view()).props.decoration.labelText == "Breach") breachField = e;
  ASSERT_NE(breachField, nullptr);
  tester->tapAt(breachField->globalRect().center());
  tester->pumpAndSettle();
  const auto& references = app::breachReferences();
  // What is drawn, not only where the labels are laid out: a label of three lines in a box one line high
  // runs over the rows below it.
  const auto path = dataDir() / "breach-list.png";
  ASSERT_TRUE(tester->screenshot(path.string(), 1));
  SDL_Surface* png = IMG_Load(path.c_str());
  ASSERT_NE(png, nullptr);
  // The frame is converted to a fixed four-byte pixel format so that the ink check can read each
  // pixel as four bytes.
  SDL_Surface* frame = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(png);
  // Counts the pixels inside r, clipped to the frame, whose first three bytes sum below 3 × 128 =
  // 384, meaning dark pixels.
  auto ink = [frame](const ui::Rect& r) {
    int n = 0;
    for (int y = std::max(0, int(r.top())); y < std::min(frame->h, int(r.bottom())); ++y)
      for (int x = std::max(0, int(r.left())); x < std::min(frame->w, int(r.right())); ++x) {
        const auto* p = static_cast<const uint8_t*>(frame->pixels) + y * frame->pitch + x * 4;
        n += p[0] + p[1] + p[2] < 3 * 128;
      }
    return n;
  };
  std::vector<ui::Rect> labels;
  for (size_t i = 0; i < references.size(); ++i) {
    SCOPED_TRACE(references[i]);
    const ui::Rect row = tester->getRect(ui::find::byKey(ui::ValueKey("sheet-row-" + std::to_string(i))));
    const ui::Rect label = tester->getRect(ui::find::byText(references[i]));
    // Each row is 50 high, its label lies inside it and within the 390-wide screen, and no two
    // labels overlap.
    EXPECT_FLOAT_EQ(row.height, 50);
    EXPECT_GE(label.top(), row.top());
    EXPECT_LE(label.bottom(), row.bottom());
    EXPECT_LE(label.right(), 390);
    for (const auto& other : labels) EXPECT_FALSE(label.overlaps(other));
    labels.push_back(label);
    // The label is drawn on its row, and nothing of it below the row's label box, down to the next label.
    EXPECT_GT(ink(label), 50);
    // The strip from just below the label to 20 past the row's bottom must hold no dark pixel;
    // text wrapped onto further lines would show there.
    EXPECT_EQ(ink(ui::Rect{row.left(), label.bottom() + 1, 390 - row.left(), row.bottom() + 20 - label.bottom() - 1}),
              0);
  }
  SDL_FreeSurface(frame);
}

TEST_F(SurveyTest, MultiSignatureShowsNoBottomButtonAndListsItsSignatures) {
  auto attendees = record<app::JsonQuestionData>(kAttendees);
  (*attendees->additionalData)["signatures"] =
      Json::parse(R"([{"signature_id":"s-1","Name":"Tom","Role":"Manager","Signature":"sign"}])");
  redraw();
  // Signatures are listed by Name and never by signature_id.
  EXPECT_TRUE(tester->exists(inRow(kAttendees, ui::find::byText("Tom"))));
  EXPECT_FALSE(tester->exists(inRow(kAttendees, ui::find::byText("s-1"))));
  (*attendees->additionalData)["defects"] = Json::array();  // a defects list wins, even empty
  redraw();
  EXPECT_FALSE(tester->exists(inRow(kAttendees, ui::find::byText("Tom"))));
  // Add Signature sets a text signature_id and adds no editor button.
  size_t buttonsBefore = tester->count(ui::find::byKey(ui::ValueKey("editor-button")));
  tapKey("action-Add Signature");
  EXPECT_TRUE((*attendees->additionalData)["signature_id"].is_string());
  EXPECT_EQ(tester->count(ui::find::byKey(ui::ValueKey("editor-button"))), buttonsBefore);
}

TEST_F(SurveyTest, MultipleAnswerSummaryAndSheet) {
  auto services = record<app::JsonQuestionData>(kServices);
  *services->additionalData = Json::parse(
      R"json({"Sprinklers":true,"Fire hydrants":false,"Lift":"","Other (please specify)":"Hose [reel]"})json");
  redraw();
  // The summary lists true booleans by key and non-empty texts as key: value. It leaves out false
  // and empty entries and strips the square brackets.
  EXPECT_TRUE(tester->exists(inRow(kServices, ui::find::byText("Sprinklers, Other (please specify): Hose reel"))));
  // A nested map is shown in braces, false is dropped, and an empty map gives an empty text.
  EXPECT_EQ(app::multipleAnswerSummary(Json::parse(R"({"a":5,"b":{"c":1},"d":false})")), "a: 5, b: {c: 1}");
  EXPECT_EQ(app::multipleAnswerSummary(Json::object()), "");
  tapKey("action-Select Answers");
  ASSERT_TRUE(sheetOpen());
  // The last Done closes the sheet, and the summary stays the same.
  tester->tap(ui::find::byText("Done").at(tester->count(ui::find::byText("Done")) - 1));
  tester->pumpAndSettle();
  EXPECT_FALSE(sheetOpen());
  EXPECT_TRUE(tester->exists(inRow(kServices, ui::find::byText("Sprinklers, Other (please specify): Hose reel"))));
}

// Photos ---------------------------------------------------------------------------------------------

TEST_F(SurveyTest, PhotoListsFilterByDefectId) {
  auto& uploads = *container->uploadsBloc;
  auto defects = record<app::JsonQuestionData>(kDefects);
  (*defects->additionalData)["defect_id"] = "d-1";
  // Three uploads: one tied to defect d-1, one with no defect id and one with an empty defect id.
  uploads.getDocuments()->push_back({"/tmp/x/image-a.png", "ss_defects", std::string("d-1"), std::nullopt});
  uploads.getDocuments()->push_back({"/tmp/x/image-b.png", "ss_photos", std::nullopt, std::nullopt});
  uploads.getDocuments()->push_back({"/tmp/x/image-c.png", "ss_defects", std::string(""), std::nullopt});
  // Marking images as selected makes the photo rows rebuild with the queued uploads.
  uploads.setImageSelected(true);
  tester->pumpAndSettle();
  // The question's own control lists every queued upload.
  for (const char* name : {"image-a.png", "image-b.png", "image-c.png"})
    EXPECT_TRUE(tester->exists(inRow(kPhotos, ui::find::byText(name)))) << name;
  EXPECT_TRUE(tester->exists(inRow(kPhotos, ui::find::byText("*"))));
  EXPECT_TRUE(tester->exists(inRow(kPhotos, ui::find::byText("Add Photo"))));
  // In the defects editor only the current defect's uploads.
  tapKey("action-Add Defect");
  (*defects->additionalData)["defect_id"] = "d-1";
  redraw();
  // Inside the editor only image-a appears a second time; the other two stay single, so only
  // uploads whose defect id equals the current one are listed.
  EXPECT_TRUE(tester->exists(ui::find::byText("image-a.png").at(tester->count(ui::find::byText("image-a.png")) - 1)));
  EXPECT_EQ(tester->count(ui::find::byText("image-b.png")), 1u);
  EXPECT_EQ(tester->count(ui::find::byText("image-c.png")), 1u);
  // A defect id that is not a text lists nothing.
  (*defects->additionalData)["defect_id"] = 42;
  redraw();
  EXPECT_EQ(tester->count(ui::find::byText("image-a.png")), 1u);
}

TEST_F(SurveyTest, AHiddenPhotoQuestionLeavesNoGapAndTheSignRowIsStampedAtEveryRedraw) {
  auto sign = record<app::JsonQuestionData>(kSign);
  // The sign row's Date is stamped when the row is built; three seconds later a redraw stamps a
  // different value.
  const Json first = (*sign->additionalData)["Date"];
  EXPECT_TRUE(DateTime::tryParse(first.get<std::string>()).has_value());
  tester->pump(std::chrono::seconds(3));
  redraw();
  EXPECT_NE((*sign->additionalData)["Date"], first);
  EXPECT_TRUE(tester->exists(inRow(kSign, ui::find::byText("DONE"))));
  // The photo question behind a gate that fails takes no height.
  question(kPhotos)->dependencies = std::vector<app::DependencyData>{{"boolean", true, std::string("ss_basement")}};
  redraw();
  EXPECT_FLOAT_EQ(tester->getRect(row(kPhotos)).height, 0.f);
  // The following row keeps its 30 height, so the hidden row leaves no gap.
  EXPECT_FLOAT_EQ(tester->getRect(row(kBasementAccess)).height, 30.f);
}

}  // namespace
