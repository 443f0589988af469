/*
 * Widget tests of the submitted forms list and of the answers page, run on an app container
 * started against the fixture's server on a 390 by 844 screen. ReviewPagesTest starts the app in
 * SetUp, shows pages through a WidgetTester, and finds list cards by the keys "form_N_text".
 * AnswersPageTest sets the form definitions and a selected submitted form, then opens the answers
 * page and waits for its progress indicator to go. WriteLock holds a database write lock from a
 * second connection, so a test can keep the app's queued database work waiting while it checks the
 * page. A table test covers how submission times are written for display.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/dataTypes/database_tables.h"
#include "app/pages/answer_texts.h"
#include "app/pages/submitted_form_answers_page.h"
#include "app/pages/submitted_forms_page.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ellipsized_text.h"
#include "engine/ui/ui.h"
#include "tests/support/app_screen.h"
#include "tests/support/service_fixture.h"

namespace {

namespace ui = engine::ui;
using engine::Json;

// The write lock of a database file, taken by a connection of the test's own: writes through the
// app's connection wait for it (given a busy timeout) until it is released.
class WriteLock {
 public:
  // Opens its own read-write connection and takes the write lock at once with BEGIN IMMEDIATE;
  // held() stays false when either the open or the BEGIN fails, so callers assert it before
  // relying on the lock.
  explicit WriteLock(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
      held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Rolls back any open transaction before closing, so a test that fails midway still frees the
  // lock for the app's connection.
  ~WriteLock() {
    release();
    sqlite3_close(db_);
  }
  // Copies are deleted because two objects would then roll back and close the same connection.
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  bool held() const { return held_; }
  // ROLLBACK gives up the lock without writing anything; clearing held_ keeps the destructor from
  // rolling back a second time.
  void release() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

// The signed-in container on the dev server, and the submitted forms list under its provider.
class ReviewPagesTest : public testing_support::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    container = &startApp();
    // The 390-point screen width is what the margin checks rely on: 32 on each side leaves 326 for
    // content.
    tester = std::make_unique<ui::WidgetTester>(ui::Size{390, 844}, ui::Backends{.assets = assets});
  }
  void TearDown() override {
    // The tester is released first, while the container it shows is still up.
    tester.reset();
    ServiceTest::TearDown();
  }
  void show(ui::ViewPtr home) {
    testing_support::showApp(*tester, *container, std::move(home));
    // Settling after the page is shown lets the first frames and any animation finish before the
    // checks run.
    tester->pumpAndSettle();
  }
  bool until(const std::function<bool()>& condition) { return tester->pumpUntil(condition); }
  bool shown(const std::string& text) { return tester->exists(ui::find::byText(text)); }
  // Counts upward from form_0_text and stops at the first missing key, so it relies on the cards
  // being numbered without gaps.
  size_t cards() {
    size_t n = 0;
    while (tester->exists(ui::find::byKey(ui::ValueKey("form_" + std::to_string(n) + "_text")))) ++n;
    return n;
  }
  // Dereferences the bloc's database without a check, so it needs the app to have opened its
  // database first.
  packages::Database database() { return *container->databaseBloc->getDatabase(); }

  app::AppBloc* container = nullptr;
  std::unique_ptr<ui::WidgetTester> tester;
};

TEST_F(ReviewPagesTest, TheListIsEmptyBeforeTheFirstReloadAndAnEmptyListHasNoTitle) {
  // Before sign-in the page shows neither its list nor its title.
  show(ui::make<app::SubmittedFormsPage>({}));
  EXPECT_FALSE(tester->exists(ui::find::byKey(ui::ValueKey("select_form_list"))));
  EXPECT_FALSE(shown("Submitted Forms"));

  ASSERT_TRUE(signIn(*container));
  tester->pumpAndSettle();
  EXPECT_TRUE(shown("Submitted Forms"));
  // Clearing the table and reloading the bloc gives an empty list: the list widget exists, but the
  // title is hidden and no card is shown.
  await(app::SubmittedFormData::clearSubmittedForms(database()));
  await(container->submittedFormsBloc->updateStream());
  tester->pumpAndSettle();
  EXPECT_TRUE(tester->exists(ui::find::byKey(ui::ValueKey("select_form_list"))));
  EXPECT_FALSE(shown("Submitted Forms"));
  EXPECT_EQ(cards(), 0u);
}

TEST_F(ReviewPagesTest, EachSubmittedFormHasACardWithItsNameTimeAndMark) {
  ASSERT_TRUE(signIn(*container));
  show(ui::make<app::SubmittedFormsPage>({}));
  // Card i must show the name and time text of form i inside its own card, so the cards follow the
  // bloc's order.
  const auto& forms = *container->submittedFormsBloc->getSubmittedForms();
  ASSERT_GE(forms.size(), 2u);
  EXPECT_EQ(cards(), forms.size());
  EXPECT_EQ(tester->count(ui::find::byText("Submitted Forms")), 1u);
  // Exactly one title, and one "Submitted" mark per card.
  EXPECT_EQ(tester->count(ui::find::byText("Submitted")), forms.size());
  for (size_t i = 0; i < forms.size(); ++i) {
    auto card = ui::find::byKey(ui::ValueKey("form_" + std::to_string(i) + "_text"));
    EXPECT_TRUE(tester->exists(ui::find::descendant(card, ui::find::byText(*forms[i].formName))));
    EXPECT_TRUE(
        tester->exists(ui::find::descendant(card, ui::find::byText(app::submissionTimeText(forms[i].submissionTime)))));
  }
}

TEST_F(ReviewPagesTest, ATapOpensTheAnswersAndReportsTheReviewAndAFailedReportDoesNotStopIt) {
  ASSERT_TRUE(signIn(*container));
  show(ui::make<app::SubmittedFormsPage>({}));
  const auto forms = *container->submittedFormsBloc->getSubmittedForms();
  // The same tap runs twice, first with analytics working and then failing; the second run opens
  // card 1, so the selected-form check sees a different form.
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "analytics failing" : "analytics working");
    // The failure is never reset, so it lasts for the rest of the test.
    if (failing) analytics->failWith("unavailable");
    const size_t index = failing ? 1 : 0;
    tester->tap(ui::find::byKey(ui::ValueKey("form_" + std::to_string(index) + "_text")));
    ASSERT_TRUE(until([&] { return tester->exists(ui::find::byType<app::SubmittedFormAnswersPage>()); }));
    EXPECT_EQ(container->submittedFormsBloc->getSelectedForm()->submittedFormId, forms[index].submittedFormId);
    EXPECT_EQ(tester->widget<app::SubmittedFormAnswersPage>(ui::find::byType<app::SubmittedFormAnswersPage>()).title,
              *forms[index].formName);
    // The event is checked only in the working run; in the failing run the page only has to open
    // and close as usual.
    if (!failing) {
      auto events = analytics->events();
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back()["name"], "submitted_form_reviewed_event");
    }
    tester->tap(ui::find::byIcon(ui::IconData::arrowBack));
    tester->pumpAndSettle();
    EXPECT_FALSE(tester->exists(ui::find::byType<app::SubmittedFormAnswersPage>()));
    EXPECT_TRUE(shown("Submitted Forms"));
  }
}

TEST_F(ReviewPagesTest, RefreshRedrawsFromTheTableAndTheNextRefreshDrawsWhatTheForcedPullStored) {
  ASSERT_TRUE(signIn(*container));
  show(ui::make<app::SubmittedFormsPage>({}));
  // The number of forms the server gave at sign-in; the table is cleared next, so reaching this
  // count again shows that the forced pull stored them.
  const size_t onServer = container->submittedFormsBloc->getSubmittedForms()->size();
  await(app::SubmittedFormData::clearSubmittedForms(database()));
  server->clearLog();
  const size_t events = analytics->events().size();

  tester->tap(ui::find::byIcon(ui::IconData::refresh));
  // The forced pull fetches every form's answers again and stores them, unseen until a redraw.
  bool stored = false;
  // Pumps up to 200 frames and settles pending work after each one, stopping as soon as the table
  // holds as many forms as the server gave.
  for (int i = 0; i < 200 && !stored; ++i) {
    tester->pump();
    settle();
    stored = await(app::SubmittedFormData::getSubmittedForms(database())).size() == onServer;
  }
  ASSERT_TRUE(stored);
  tester->pumpAndSettle();
  // The redraw read the table while it was still empty, so no card is shown although the table is
  // full again.
  EXPECT_EQ(cards(), 0u);
  // A refresh records no analytics event.
  EXPECT_EQ(analytics->events().size(), events);

  tester->tap(ui::find::byIcon(ui::IconData::refresh));
  // The second refresh redraws from the table and so shows every form the pull stored.
  ASSERT_TRUE(until([&] { return cards() == onServer; }));
}

TEST_F(ReviewPagesTest, ScrolledToTheEndTheLastCardsMarkIsClearOfTheRefreshButton) {
  ASSERT_TRUE(signIn(*container));
  // More cards than the screen holds.
  for (int i = 0; i < 14; ++i) {
    app::SubmittedFormData form;
    form.submittedFormId = "many-" + std::to_string(i);
    form.formId = "f1";
    form.formName = "Stored form " + std::to_string(i);
    form.submissionTime = "2021-07-03T14:05:00";
    await(app::SubmittedFormData::insertSubmittedForm(form, database()));
  }
  await(container->submittedFormsBloc->updateStream());
  show(ui::make<app::SubmittedFormsPage>({}));
  const size_t n = cards();
  ASSERT_GE(n, 14u);
  // The key of the last card comes from the counted number of cards, so it is the bottom card
  // however many the server added.
  const auto last = ui::find::byKey(ui::ValueKey("form_" + std::to_string(n - 1) + "_text"));
  // Dragged up well past the end.
  for (int i = 0; i < 8; ++i) tester->dragFrom({100, 600}, {0, -400});
  tester->pumpAndSettle();
  const ui::Rect mark = tester->getRect(ui::find::descendant(last, ui::find::byText("Submitted")));
  const ui::Rect button = tester->getRect(ui::find::byType<ui::FloatingActionButton>());
  // The mark stays inside the window, clear of the floating button, and the whole card ends above
  // the button's top edge, so the list leaves room beneath its last card.
  EXPECT_LE(mark.bottom(), 844.f) << "the last card is below the window";
  EXPECT_FALSE(mark.overlaps(button)) << "the refresh button covers the last card's mark";
  EXPECT_LE(tester->getRect(last).bottom(), button.y) << "the last card does not scroll clear of the button";
}

TEST(SubmissionTimeText, FormatsTheHourOfTheDayWithTheMarkerAndKeepsWhatDoesNotParse) {
  struct Case {
    std::optional<std::string> stored;
    std::string shown;
  };
  // The date is shown day-month-year; the hour keeps its 24-hour value with no leading zero and
  // gets AM before 12 and PM from 12 on, so 14:05 shows "14:05 PM" and 00:30 shows "0:30 AM".
  // Fraction digits are dropped, "Z" is accepted, and 16:05+02:00 shows as 14:05. Text that does
  // not parse is shown as it is, and empty or absent input gives empty text.
  const Case cases[] = {
      {"2021-07-03T00:30:00.000", "03-07-2021 0:30 AM"},
      {"2021-07-03T12:00:00.000", "03-07-2021 12:00 PM"},
      {"2021-07-03T14:05:09.123456", "03-07-2021 14:05 PM"},
      {"2021-07-03T14:05:00Z", "03-07-2021 14:05 PM"},
      {"2021-07-03T16:05:00+02:00", "03-07-2021 14:05 PM"},
      {"yesterday", "yesterday"},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::submissionTimeText(c.stored), c.shown) << c.stored.value_or("(none)");
}

// A question of the definition: the kinds that need a data type get a small one.
Json question(const std::string& id, const std::string& kind) {
  // Only the listed kinds get the one-field data type; every other kind carries null.
  Json dataType = nullptr;
  if (kind == "owner_details" || kind == "additional_details" || kind == "json" || kind == "multiple_answer" ||
      kind == "defects" || kind == "multi_sig" || kind == "sign")
    dataType = Json{{"Name", "text"}};
  // Every question carries all eight keys and position 0, so its place on the page follows its
  // place in the array.
  return Json{{"question_id", id},       {"description", "About " + id}, {"question_type", kind}, {"position", 0},
              {"dependencies", nullptr}, {"answer_hint", nullptr},       {"data_type", dataType}, {"required", false}};
}

// Wraps the questions in a minimal single-page form with no sections; fromJson throws on a bad
// entry, which fails the test.
std::shared_ptr<app::FormData> definition(const std::string& formId, const Json& questions) {
  return std::make_shared<app::FormData>(app::FormData::fromJson(Json{{"form_id", formId},
                                                                      {"form_name", "Review"},
                                                                      {"form_type", "single_page"},
                                                                      {"sections", Json::array()},
                                                                      {"questions", questions}}));
}

// The answers page of one stored answer set, over the given definitions.
class AnswersPageTest : public ReviewPagesTest {
 protected:
  void open(std::vector<std::shared_ptr<app::FormData>> definitions, Json answers, std::string formId = "review") {
    // The given definitions replace the forms bloc's list, and the answers travel as JSON text in
    // the selected form.
    container->formsBloc->setForms(std::move(definitions));
    auto submitted = std::make_shared<app::SubmittedFormData>();
    submitted->formId = formId;
    submitted->formName = "Review";
    submitted->formData = engine::JsonText(answers);
    container->submittedFormsBloc->setSelectedForm(submitted);
    // The page takes its title from its props, "Review title", and not from the stored form name.
    show(ui::make<app::SubmittedFormAnswersPage>({.title = "Review title"}));
    // The answers are decoded off the UI thread.
    ASSERT_TRUE(until([&] { return !reading(); }));
    tester->pumpAndSettle();
  }
  // The progress indicator is how the page shows that it is still reading.
  bool reading() { return tester->exists(ui::find::byType<ui::CircularProgressIndicator>()); }
  std::string url(const std::string& name) { return server->baseUrl() + "/files/" + name; }
  // Image locations in element order, which is the order the page laid them out.
  std::vector<std::string> images() {
    std::vector<std::string> out;
    for (auto* e : tester->elements(ui::find::byType<ui::Image>()))
      out.push_back(static_cast<const ui::Image&>(e->view()).props.location);
    return out;
  }
  float top(const std::string& text) { return tester->getRect(ui::find::byText(text)).top(); }
};

TEST_F(AnswersPageTest, EveryKindShowsItsAnswer) {
  Json questions = Json::array();
  for (auto [id, kind] : std::vector<std::pair<std::string, std::string>>{{"owner", "owner_details"},
                                                                          {"yes", "boolean"},
                                                                          {"unset", "boolean"},
                                                                          {"words", "text"},
                                                                          {"day", "date"},
                                                                          {"moment", "datetime"},
                                                                          {"clock", "time"},
                                                                          {"place", "site"},
                                                                          {"shape", "json"},
                                                                          {"choices", "multiple_answer"},
                                                                          {"count", "int"},
                                                                          {"extra", "additional_details"},
                                                                          {"pick", "multiple_choice"},
                                                                          {"photo", "image_upload"},
                                                                          {"signed", "sign"}})
    questions.push_back(question(id, kind));
  // The site answer holds only an id; the page shows that site's name from the sites bloc.
  container->sitesBloc->setSites({app::SiteData{"site-7", "Harbour Tower", std::nullopt}});
  // "unset" answers with an empty object and shows "Null"; the attachment of the multiple_choice
  // "pick" is not shown, so images come only from image_upload and sign; "odd" has no question in
  // the definition JSON.
  Json answers = {
      {"owner", {{"value", {{"Full Name", "Margaret Chen"}, {"Phone", "0255"}}}, {"attachments", Json::array()}}},
      {"yes", {{"value", true}}},
      {"unset", Json::object()},
      {"words", {{"value", "Closer fails to latch"}}},
      {"day", {{"value", "2021-07-03T00:00:00.000"}}},
      {"moment", {{"value", "2021-07-03T14:05:00.000"}}},
      {"clock", {{"value", "2021-07-03T09:07:00.000"}}},
      {"place", {{"value", "site-7"}}},
      {"shape", {{"value", {{"Height", 900}, {"Notes", "dry"}}}}},
      {"choices", {{"value", {{"Colour", "Red"}, {"Size", "L"}}}}},
      {"count", {{"value", 12}}},
      {"extra", {{"value", {{"Key safe", "1234"}}}}},
      {"pick", {{"value", "Pass"}, {"attachments", {{{"url", url("ignored.png")}}}}}},
      {"photo", {{"value", "true"}, {"attachments", {{{"url", url("a.png")}}, {{"url", url("b.png")}}}}}},
      {"signed", {{"value", {{"Date", "2021-07-03"}}}, {"attachments", {{{"url", url("sig.png")}}}}}},
      {"odd", {{"value", "hidden"}}},
  };
  // A kind this app has no record for.
  auto form = definition("review", questions);
  // A question of an unknown type is pushed straight into the built form, bypassing the reader;
  // its heading shows but its value does not.
  auto odd = std::make_shared<app::QuestionData>();
  odd->questionId = "odd";
  odd->questionDescription = "About odd";
  odd->questionType = "mystery";
  form->questions().push_back(odd);
  open({form}, answers);

  // The json and multiple_answer values each show as one text of "key value" lines, each line
  // ending in a newline.
  for (const char* text :
       {"Review title", "Full Name", "Margaret Chen", "Phone", "0255", "True", "Null", "Closer fails to latch",
        "Harbour Tower", "Height 900\nNotes dry\n", "Colour Red\nSize L\n", "12", "Key safe", "1234", "Pass"})
    EXPECT_TRUE(shown(text)) << text;
  EXPECT_TRUE(shown("About odd"));
  EXPECT_FALSE(shown("hidden"));
  EXPECT_EQ(images(), (std::vector<std::string>{url("a.png"), url("b.png"), url("sig.png")}));
  // In the definition's order.
  EXPECT_LT(top("About owner"), top("About yes"));
  EXPECT_LT(top("About pick"), top("About odd"));
}

TEST_F(AnswersPageTest, ADetailValueThatDoesNotFitStaysOnItsLineAndNoTextsOverlap) {
  // A value and a key far wider than the 326 points between the margins.
  const std::string longName = "Harbourview Strata Management Services Pty Ltd of North Sydney";
  const std::string longKey = "Registered business name of the owners corporation";
  Json answers = {{"owner",
                   {{"value",
                     {{"Full Name", "Margaret Chen"},
                      {"Trading Name", longName},
                      {longKey, longName},
                      {"Contact Phone", "02 9555 0142"}}}}},
                  {"words", {{"value", "Closer fails to latch"}}}};
  open({definition("review", Json::array({question("owner", "owner_details"), question("words", "text")}))}, answers);

  std::vector<std::pair<std::string, ui::Rect>> texts;
  for (const auto& kind : {ui::find::byType<ui::Text>(), ui::find::byType<ui::EllipsizedText>()})
    for (auto* e : tester->elements(kind))
      texts.emplace_back(static_cast<const ui::Text&>(e->view()).props.data, e->globalRect());
  // At least ten texts, so the overlap check covers both the headings and the detail lines.
  ASSERT_GE(texts.size(), 10u);
  for (size_t i = 0; i < texts.size(); ++i) {
    // Inside the page's margins of 32.
    EXPECT_GE(texts[i].second.left(), 32 - 0.01f) << texts[i].first;
    EXPECT_LE(texts[i].second.right(), 390 - 32 + 0.01f) << texts[i].first;
    // Each pair is compared once, the later text against each earlier one.
    for (size_t j = 0; j < i; ++j)
      EXPECT_FALSE(texts[i].second.overlaps(texts[j].second)) << texts[i].first << " / " << texts[j].first;
  }
  // Each detail line keeps its height, its key at the left and the value at the right.
  const ui::Rect key = tester->getRect(ui::find::byText("Trading Name"));
  // first() is needed because the long name shows twice, as the value of Trading Name and as the
  // value of the long key.
  const ui::Rect value = tester->getRect(ui::find::byText(longName).first());
  EXPECT_NEAR(value.center().y, key.center().y, 0.5f);
  EXPECT_NEAR(value.right(), 390 - 32, 0.5f);
  // The long-key line lies between Trading Name and Contact Phone, so a gap of 60 means each
  // detail line stays 30 high even when its text is cut short.
  EXPECT_NEAR(top("Contact Phone") - top("Trading Name"), 60, 0.5f);
  // A short value beside a short key is shown whole.
  EXPECT_GT(tester->getRect(ui::find::byText("Margaret Chen")).width, 50);
}

TEST_F(AnswersPageTest, DefectsShowEveryPhotoOnEachPhotosLineAndSignaturesTheirOwn) {
  // Each defect holds a list of photo URLs under "photos"; each signature holds a single URL
  // there.
  Json answers = {
      {"faults",
       {{"value",
         {{{"defect_id", "d1"}, {"Location", "East stair"}, {"photos", {url("1.png"), url("2.png")}}},
          {{"defect_id", "d2"}, {"Location", "Roof"}, {"photos", {url("3.png"), url("4.png")}}}}}}},
      {"people",
       {{"value",
         {{{"signature_id", "s1"}, {"Name", "Ana"}, {"photos", url("s1.png")}},
          {{"signature_id", "s2"}, {"Name", "Ben"}, {"photos", url("s2.png")}}}}}},
  };
  open({definition("review", {question("faults", "defects"), question("people", "multi_sig")})}, answers);
  for (const char* text : {"Location", "East stair", "Roof", "Name", "Ana", "Ben"}) EXPECT_TRUE(shown(text)) << text;
  EXPECT_FALSE(shown("d1"));
  EXPECT_FALSE(shown("s1"));
  // Each defect's photos line shows the photos of all defects, so two defects give the four URLs
  // twice; each signature then shows only its own image.
  const std::vector<std::string> all{url("1.png"), url("2.png"), url("3.png"), url("4.png")};
  std::vector<std::string> expected = all;
  expected.insert(expected.end(), all.begin(), all.end());
  expected.push_back(url("s1.png"));
  expected.push_back(url("s2.png"));
  EXPECT_EQ(images(), expected);
}

TEST_F(AnswersPageTest, TheOwnersAddressShowsItsLines) {
  // The address keys come in an order other than the display order, and address_two is empty.
  Json answers = {{"where",
                   {{"value",
                     {{"state", "NSW"},
                      {"suburb", "Pyrmont"},
                      {"country", "Australia"},
                      {"postcode", "2009"},
                      {"address_two", ""},
                      {"address_one", "12 Harbour Street"}}},
                    {"attachments", Json::array()}}}};
  open({definition("review", Json::array({question("where", "owner_address")}))}, answers);
  // Each line must sit below the one before it, starting below the heading.
  float previous = top("About where");
  for (const char* line : {"12 Harbour Street", "Pyrmont NSW 2009", "Australia"}) {
    ASSERT_TRUE(shown(line)) << line;
    EXPECT_GT(top(line), previous) << line;
    previous = top(line);
  }
}

TEST_F(AnswersPageTest, ImagesAreCroppedToTheirOwnSizeWithAGapBetweenTwo) {
  Json answers = {
      {"photo", {{"value", "true"}, {"attachments", {{{"url", url("a.png")}}, {{"url", url("b.png")}}}}}},
      {"faults", {{"value", {{{"defect_id", "d1"}, {"Location", "Roof"}, {"photos", {url("1.png"), url("2.png")}}}}}}},
      {"signed", {{"value", {{"Date", "2021-07-03"}}}, {"attachments", {{{"url", url("sig.png")}}}}}},
  };
  open({definition("review",
                   {question("photo", "image_upload"), question("faults", "defects"), question("signed", "sign")})},
       answers);
  // Five images are expected: two photo attachments, two defect photos and one signature.
  std::vector<ui::Rect> boxes;
  for (auto* e : tester->elements(ui::find::byType<ui::Image>())) {
    const auto& image = static_cast<const ui::Image&>(e->view());
    // Every image fills a 300 by 200 box with cover fit, starting at the left margin of 32.
    EXPECT_EQ(image.props.fit, ui::BoxFit::cover) << image.props.location;
    boxes.push_back(e->globalRect());
    EXPECT_NEAR(boxes.back().width, 300, 0.01f) << image.props.location;
    EXPECT_NEAR(boxes.back().height, 200, 0.01f) << image.props.location;
    EXPECT_NEAR(boxes.back().left(), 32, 0.01f) << image.props.location;
  }
  ASSERT_EQ(boxes.size(), 5u);
  // The two photos of the question, and the two of the defect, one under the other with room between.
  for (size_t second : {1u, 3u}) EXPECT_GE(boxes[second].top() - boxes[second - 1].bottom(), 8) << second;
}

TEST_F(AnswersPageTest, NoValueShowsNoPlaceholderAndDatesInEntriesShowAsDates) {
  Json checks = question("checks", "json");
  // A date field inside a json answer must show as a date, without its time part.
  checks["data_type"] = {{"Last waterproofing", "date"}, {"Notes", "text"}};
  Json faults = question("faults", "defects");
  faults["data_type"] = {{"Location", "text"}, {"Breach", "breach"}, {"Found on", "date"}};
  Json questions = Json::array({checks, faults, question("nofaults", "defects"), question("nobody", "multi_sig"),
                                question("emptyfaults", "defects"), question("emptysigs", "multi_sig")});
  // nofaults and nobody hold null values, emptyfaults an empty object and emptysigs an empty
  // array; each of them shows only its heading.
  Json answers = {
      {"checks", {{"value", {{"Last waterproofing", "2026-12-01T00:00:00.000"}, {"Notes", nullptr}}}}},
      {"faults",
       {{"value",
         {{{"defect_id", "d1"},
           {"Location", "Roof"},
           {"Breach", Json::object()},
           {"Found on", "2026-11-30T00:00:00.000"}}}}}},
      {"nofaults", {{"value", nullptr}, {"attachments", Json::array()}}},
      {"nobody", {{"value", nullptr}, {"attachments", Json::array()}}},
      {"emptyfaults", {{"value", Json::object()}}},
      {"emptysigs", {{"value", Json::array()}}},
  };
  open({definition("review", questions)}, answers);
  // A null Notes value shows as an empty value, not as "null".
  EXPECT_TRUE(shown("Last waterproofing 01-12-2026\nNotes \n"));
  EXPECT_TRUE(shown("30-11-2026"));
  for (const char* heading : {"About nofaults", "About nobody", "About emptyfaults", "About emptysigs", "Breach"})
    EXPECT_TRUE(shown(heading)) << heading;
  // Scans every Text for the printed form of an empty value and for a raw time suffix.
  for (auto* e : tester->elements(ui::find::byType<ui::Text>())) {
    const std::string& text = static_cast<const ui::Text&>(e->view()).props.data;
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    EXPECT_EQ(text.find("{}"), std::string::npos) << text;
    EXPECT_EQ(text.find("[]"), std::string::npos) << text;
    EXPECT_EQ(text.find("T00:00"), std::string::npos) << text;
  }
}

TEST_F(AnswersPageTest, AnswersOfAnUnexpectedShapeShowTheirText) {
  Json questions = Json::array();
  for (auto [id, kind] : std::vector<std::pair<std::string, std::string>>{{"day", "date"},
                                                                          {"faults", "defects"},
                                                                          {"choices", "multiple_answer"},
                                                                          {"place", "site"},
                                                                          {"people", "multi_sig"},
                                                                          {"yes", "boolean"}})
    questions.push_back(question(id, kind));
  // Each value has a shape its kind does not expect; each one is shown as its own text, so the
  // array shows as "[1, 2]", while the empty string for the boolean leaves only its heading.
  Json answers = {{"day", {{"value", "last week"}}}, {"faults", {{"value", "none found"}}}, {"choices", {{"value", 5}}},
                  {"place", {{"value", 7}}},         {"people", {{"value", {1, 2}}}},       {"yes", {{"value", ""}}}};
  open({definition("review", questions)}, answers);
  for (const char* text : {"last week", "none found", "5", "7", "[1, 2]"}) EXPECT_TRUE(shown(text)) << text;
  EXPECT_TRUE(shown("About yes"));
}

TEST_F(AnswersPageTest, AnswersAreMatchedByQuestionIdAndNothingSubmittedIsHidden) {
  Json questions = Json::array();
  // Ten text questions, so a match by position and a match by id would give different pages.
  for (int i = 0; i < 10; ++i) questions.push_back(question("q" + std::to_string(i), "text"));
  struct Case {
    std::string name;
    std::vector<std::shared_ptr<app::FormData>> definitions;
    Json answers;
    std::vector<std::string> shownInOrder, hidden;
  };
  Json renamed = question("q9", "text");
  renamed["description"] = "Renamed q9";
  Json older = Json::array({renamed});
  // A later definition with the same form id replaces the earlier one's headings; an answer with
  // no question shows under its id as heading; a null answer shows nothing; a form with no
  // definition falls back to question ids as headings.
  std::vector<Case> cases{
      {"q0 and q9",
       {definition("review", questions)},
       {{"q0", {{"value", "first"}}}, {"q9", {{"value", "last"}}}},
       {"Review title", "About q0", "first", "About q9", "last"},
       {"About q1"}},
      {"q0 unanswered keeps the title",
       {definition("review", questions)},
       {{"q9", {{"value", "last"}}}},
       {"Review title", "About q9", "last"},
       {"About q0"}},
      {"the last matching definition wins",
       {definition("review", questions), definition("review", older)},
       {{"q9", {{"value", "last"}}}},
       {"Review title", "Renamed q9", "last"},
       {"About q9"}},
      {"a question the definition lost",
       {definition("review", questions)},
       {{"q0", {{"value", "first"}}}, {"gone", {{"value", "still here"}}}, {"q3", nullptr}},
       {"Review title", "About q0", "first", "gone", "still here"},
       {"About q3"}},
      {"no definition of the form",
       {definition("other", questions)},
       {{"q0", {{"value", "first"}}}},
       {"Review title", "q0", "first"},
       {"About q0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens the page anew with its own definitions and answers.
    open(c.definitions, c.answers);
    // Starting at -1 lets the first text sit at the very top.
    float previous = -1;
    for (const auto& text : c.shownInOrder) {
      ASSERT_TRUE(shown(text)) << text;
      EXPECT_GT(top(text), previous) << text;
      previous = top(text);
    }
    for (const auto& text : c.hidden) EXPECT_FALSE(shown(text)) << text;
  }
}

// The list reads no answers; opening a form reads its own, from the table, while the page shows that
// it is reading.
TEST_F(AnswersPageTest, TheListReadsNoAnswersAndTheOpenedFormReadsItsOwnFromTheTable) {
  ASSERT_TRUE(signIn(*container));
  show(ui::make<app::SubmittedFormsPage>({}));
  Json questions = Json::array({question("words", "text"), question("bulk", "sign")});
  container->formsBloc->setForms({definition("review", questions)});
  // Megabytes of answers, as the value of a signature without an image: the page shows none of it.
  const std::string bulk(8u << 20, 'b');
  app::SubmittedFormData large;
  large.submittedFormId = "large-1";
  large.formId = "review";
  large.formName = "Large review";
  large.formData = engine::JsonText(Json{{"words", {{"value", "Roof reached by the east stair."}}},
                                         {"bulk", {{"value", bulk}, {"attachments", Json::array()}}}});
  await(app::SubmittedFormData::insertSubmittedForm(large, database()));

  // The output of the reload is captured: printing under one hundredth of the bulk, about 83,886
  // characters, shows that the answers were not printed.
  engine::OutputCapture out;
  await(container->submittedFormsBloc->updateStream());
  tester->pumpAndSettle();
  size_t printed = 0;
  for (const auto& line : out.texts(engine::OutputChannel::Print)) printed += line.size();
  EXPECT_LT(printed, bulk.size() / 100) << "the reload printed the answers";
  const auto& forms = *container->submittedFormsBloc->getSubmittedForms();
  // Starts at the end index, meaning "not found", until the large form's row turns up.
  size_t index = forms.size();
  for (size_t i = 0; i < forms.size(); ++i) {
    // No list entry holds answers, so the opened page has to read them from the table.
    EXPECT_FALSE(forms[i].formData) << "the list holds no answers";
    if (forms[i].submittedFormId == "large-1") index = i;
  }
  ASSERT_LT(index, forms.size());

  // A write queued ahead of the read waits for the lock that a connection of the test's own holds, so
  // the page stays reading until the test lets the write go.
  await(database().execute("PRAGMA busy_timeout = 600000"));
  WriteLock lock(dataDir() / "databases" / app::kDatabaseFileName);
  ASSERT_TRUE(lock.held());
  // Queued on the app's connection before the tap; its future is kept to show that it finishes
  // only after the lock is released.
  auto held = database().execute("CREATE TABLE held_back(x)");
  tester->tap(ui::find::byKey(ui::ValueKey("form_" + std::to_string(index) + "_text")));
  ASSERT_TRUE(until([&] { return tester->exists(ui::find::byType<app::SubmittedFormAnswersPage>()); }));
  EXPECT_TRUE(reading());
  EXPECT_FALSE(shown("Roof reached by the east stair."));
  EXPECT_FALSE(held.isCompleted());
  // Releasing the lock lets the queued write, and then the page's read, run.
  lock.release();
  ASSERT_TRUE(until([&] { return shown("Roof reached by the east stair."); }));
  EXPECT_FALSE(reading());
  // The heading of the bulk question shows, although its value is never shown.
  EXPECT_TRUE(shown("About bulk"));
  EXPECT_TRUE(held.isCompleted());
}

// A form whose stored answers are gone or unreadable says so instead of showing nothing.
TEST_F(AnswersPageTest, AnswersThatCannotBeReadAreReported) {
  ASSERT_TRUE(signIn(*container));
  // Writes a row directly whose form_data is the text "[]", an array where the reader expects an
  // object.
  await(database().execute(
      "INSERT INTO submitted_forms(submitted_form_id, form_id, form_data) VALUES ('x9', 'review', '[]')"));
  container->formsBloc->setForms({definition("review", Json::array({question("words", "text")}))});
  // Reads the row back through the app's reader, so the selected form looks the way the app would
  // load it.
  auto forms = await(app::SubmittedFormData::getSubmittedForms(database()));
  auto it = std::find_if(forms.begin(), forms.end(), [](const auto& f) { return f.submittedFormId == "x9"; });
  ASSERT_NE(it, forms.end());
  container->submittedFormsBloc->setSelectedForm(std::make_shared<app::SubmittedFormData>(*it));
  show(ui::make<app::SubmittedFormAnswersPage>({.title = "Review title"}));
  ASSERT_TRUE(until([&] { return !reading(); }));
  // The page shows the reader's error text after a fixed prefix, and keeps its title.
  EXPECT_TRUE(shown("The answers could not be read: Expected a JSON object for \"form_data\" but found array"));
  EXPECT_TRUE(shown("Review title"));
}

}  // namespace
