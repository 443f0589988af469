// Reading the form list, compiling answer maps, and reading submitted forms back from SQLite.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dataTypes/database_tables.h"
#include "app/dataTypes/form_data.h"
#include "app/dataTypes/submitted_form_data.h"
#include "engine/channels/binary_messenger.h"
#include "engine/channels/plugin_registry.h"
#include "engine/runtime/event_loop.h"
#include "engine/runtime/log.h"
#include "packages/database/database.h"
#include "plugins/sqlite/sqlite_plugin.h"

using engine::Json;

namespace {

// One question of every kind the reader builds, in turn.
Json questionOfKind(int i) {
  // Seventeen question kinds; the index passed in cycles through them in this order.
  static const char* const types[] = {"site",
                                      "text",
                                      "date",
                                      "time",
                                      "datetime",
                                      "image_upload",
                                      "int",
                                      "boolean",
                                      "multiple_choice",
                                      "owner_address",
                                      "owner_details",
                                      "additional_details",
                                      "json",
                                      "multiple_answer",
                                      "defects",
                                      "multi_sig",
                                      "sign"};
  // The kind is chosen by index modulo the array length, so i = 20 gives 20 % 17 = 3, which is
  // "time".
  const std::string type = types[i % (sizeof(types) / sizeof(types[0]))];
  // Even indices are required, every third has an answer hint, and every fourth depends on a
  // boolean question whose id is one below its own.
  Json q = {{"question_id", std::to_string(1000 + i)},
            {"description", "Question number " + std::to_string(i) + " of the inspection"},
            {"question_type", type},
            {"position", i},
            {"required", i % 2 == 0},
            {"answer_hint", i % 3 == 0},
            {"dependencies", i % 4 == 0 ? Json::array({{{"type", "boolean"},
                                                        {"value", true},
                                                        {"operation", "=="},
                                                        {"question_id", std::to_string(999 + i)}}})
                                        : Json::array()}};
  // Only these kinds get a data_type; every other kind leaves the key absent.
  if (type == "multiple_choice") {
    q["data_type"] = Json::array({"Pass", "Fail", "N/A"});
    q["integer_input"] = Json::array({"Pass", "Fail", "N/A"});
  } else if (type == "owner_details" || type == "additional_details") {
    q["data_type"] = {{"Full Name", "text"}, {"Trading Name", "text"}, {"Staff", "int"}, {"Member", "boolean"}};
  } else if (type == "json" || type == "sign") {
    q["data_type"] = {{"Name", "text"}, {"Other", "text"}, {"Count", "int"}, {"Photos", "photos"}, {"Date", "date"}};
  } else if (type == "multiple_answer" || type == "defects" || type == "multi_sig") {
    q["data_type"] = {{"defects", "breach"}, {"signatures", "photos"}, {"Notes", "text"}};
  }
  return q;
}

// Questions are numbered from 0, so their ids run from "1000" to 1000 + questions - 1, with kinds
// repeating every 17.
Json formOf(int f, int questions) {
  Json list = Json::array();
  for (int i = 0; i < questions; ++i) list.push_back(questionOfKind(i));
  return Json{{"form_id", "form-" + std::to_string(f)},
              {"form_name", "Inspection " + std::to_string(f)},
              {"form_type", "single_page"},
              {"sections", Json::array({{{"name", "Main"}}})},
              {"questions", std::move(list)}};
}

// Built on the first call and shared by both form-list benchmarks, so building 50 forms of 200
// questions each stays outside the timed loops.
const std::string& formListText() {
  static const std::string text = [] {
    Json forms = Json::array();
    for (int f = 0; f < 50; ++f) forms.push_back(formOf(f, 200));
    return forms.dump();
  }();
  return text;
}

// Parsing alone, as the baseline for BM_ReadFormList; the gap between the two is the cost of
// building FormData.
void BM_ParseFormListOnly(benchmark::State& state) {
  const auto& text = formListText();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFormListOnly)->Unit(benchmark::kMillisecond);

void BM_ReadFormList(benchmark::State& state) {
  const auto& text = formListText();
  for (auto _ : state) {
    Json list = Json::parse(text);
    std::vector<app::FormData> forms;
    // Reserving up front keeps vector growth out of the measured conversion.
    forms.reserve(list.size());
    for (const auto& form : list) forms.push_back(app::FormData::fromJson(form));
    benchmark::DoNotOptimize(forms.data());
  }
  // The 50 and 200 must match the counts in formListText.
  state.SetItemsProcessed(state.iterations() * 50 * 200);  // questions
}
BENCHMARK(BM_ReadFormList)->Unit(benchmark::kMillisecond);

void BM_CompileAnswerMaps500(benchmark::State& state) {
  // Answers are set before timing: "int" questions get 4, "boolean" ones stay unanswered, and all
  // other kinds get a string.
  auto form = app::FormData::fromJson(formOf(0, 500));
  for (auto& q : form.questions()) {
    if (q->questionType == "int")
      q->answer = 4;
    else if (q->questionType != "boolean")
      q->answer = "answered";
  }
  engine::OutputCapture quiet;  // the multi-entry kinds write a debug line each
  for (auto _ : state) {
    Json answers = Json::object();
    for (const auto& q : form.questions()) {
      // Each question's map is merged into one object by id, and a later entry with the same id
      // replaces an earlier one.
      Json map = app::QuestionData::returnAnswerMap(*q);
      for (auto& [id, entry] : map.items()) answers[id] = std::move(entry);
    }
    benchmark::DoNotOptimize(answers);
    // Clearing the captured output each iteration keeps it from building up across iterations.
    quiet.clear();
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_CompileAnswerMaps500)->Unit(benchmark::kMicrosecond);

// A real database file with 10,000 submitted forms, served by the SQLite plugin.
struct SubmittedRows {
  // Used both to insert the rows and to check how many are read back.
  static constexpr int kRows = 10000;
  std::filesystem::path dir;
  std::unique_ptr<engine::EventLoop> loop = std::make_unique<engine::EventLoop>();
  engine::BinaryMessenger messenger;
  std::unique_ptr<engine::PluginRegistry> registry;
  packages::Database db;
  std::vector<std::string> formDataTexts;

  // Drives the event loop until the future completes: it runs queued work, then blocks up to 20 ms
  // for a post from another thread if the future is still pending, and runs once more afterwards
  // so follow-up work is done before the result is taken.
  template <class T>
  T await(const engine::Future<T>& f) {
    while (!f.isCompleted()) {
      loop->runUntilIdle();
      if (!f.isCompleted()) loop->waitForPost(std::chrono::milliseconds(20));
    }
    loop->runUntilIdle();
    if constexpr (std::is_void_v<T>)
      f.get();
    else
      return f.get();
  }

  SubmittedRows() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vintrel-bench-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the writable buffer of the
    // string is passed.
    dir = mkdtemp(pattern.data());
    registry = std::make_unique<engine::PluginRegistry>(messenger);
    plugins::registerSqlitePlugin(registry->registrarForPlugin("sqflite"), dir);
    // The database file goes under the directory the plugin reports, joined with the app's file
    // name, and is opened at the app's version.
    db = await(packages::openDatabase(
        messenger, await(packages::getDatabasesPath(messenger)) + "/" + app::kDatabaseFileName, app::kDatabaseVersion));
    for (const char* sql : app::kTableCreationStatements) await(db.execute(sql));
    // All rows share one answers object of 40 entries, keyed "1000" to "1039".
    Json answers = Json::object();
    for (int i = 0; i < 40; ++i)
      answers[std::to_string(1000 + i)] = {{"value", "answer " + std::to_string(i)}, {"attachments", Json::array()}};
    // The event loop runs only inside await, so BEGIN and all inserts are issued before any is
    // served, and only the last insert is awaited before COMMIT.
    unawaited(db.execute("BEGIN"));
    engine::Future<void> last;
    for (int i = 0; i < kRows; ++i) {
      app::SubmittedFormData form;
      form.submittedFormId = "sub-" + std::to_string(i);
      form.formId = "form-" + std::to_string(i % 50);
      form.formName = "Inspection";
      form.submittedBy = "inspector";
      form.formData = engine::JsonText(answers);
      form.submissionTime = "2024-05-01T10:00:00";
      form.formType = "single_page";
      // Holds the same text each row stores, for the parse-only baseline.
      formDataTexts.push_back(answers.dump());
      last = app::SubmittedFormData::insertSubmittedForm(form, db);
      unawaited(last);
    }
    await(last);
    await(db.execute("COMMIT"));
  }
  // The registry is torn down first and the loop is run to idle so its closing work finishes
  // before the directory is deleted.
  ~SubmittedRows() {
    registry.reset();
    loop->runUntilIdle();
    std::filesystem::remove_all(dir);
  }
};

SubmittedRows& submittedRows() {
  // Built on first use, before either benchmark's timed loop, so inserting the 10,000 rows is
  // never measured.
  static SubmittedRows rows;
  return rows;
}

void BM_ReadSubmittedRows10000(benchmark::State& state) {
  auto& rows = submittedRows();
  engine::OutputCapture quiet;  // the list is printed
  for (auto _ : state) {
    auto forms = rows.await(app::SubmittedFormData::getSubmittedForms(rows.db));
    // A short read marks the run as failed instead of reporting a misleading rate.
    if (forms.size() != SubmittedRows::kRows) state.SkipWithError("wrong row count");
    quiet.clear();
  }
  state.SetItemsProcessed(state.iterations() * SubmittedRows::kRows);
}
BENCHMARK(BM_ReadSubmittedRows10000)->Unit(benchmark::kMillisecond);

// Parses the stored answer texts directly, the baseline for how much of BM_ReadSubmittedRows10000
// is JSON parsing.
void BM_ParseSubmittedFormDataOnly(benchmark::State& state) {
  auto& rows = submittedRows();
  for (auto _ : state)
    for (const auto& text : rows.formDataTexts) benchmark::DoNotOptimize(Json::parse(text));
  state.SetItemsProcessed(state.iterations() * SubmittedRows::kRows);
}
BENCHMARK(BM_ParseSubmittedFormDataOnly)->Unit(benchmark::kMillisecond);

}  // namespace
