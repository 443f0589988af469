/*
 * Collects the signature that ends a form, or one entry of a multi-signature question, and acts on
 * it. The DONE button from signaturePopUpQuestion runs checkAndSign, which stops while a shown
 * question is unanswered and otherwise opens SignaturePage in a bottom sheet. On confirm, the
 * state captures the pad, encodes it as PNG and writes it to the temporary directory. It then
 * either records an entry in multi_sign mode, or builds a pending submission row and stores it in
 * the local database. The confirming_ flag blocks both buttons and popping while this runs, and
 * lifetime tokens stop every step after a wait once the page or the app container has gone.
 */
#include "app/pages/signature_page.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/common/private_files.h"
#include "app/dataTypes/cached_submission.h"
#include "app/developerTools/simple_console_debugging.h"
#include "app/pages/current_position.h"
#include "app/pages/form_page.h"
#include "app/prelude.h"
#include "engine/runtime/lifetime.h"
#include "engine/runtime/worker.h"
#include "engine/ui/ui.h"
#include "packages/date_time/date_time.h"
#include "packages/path_provider/path_provider.h"
#include "packages/uuid/uuid.h"

namespace app {

namespace ui = engine::ui;

namespace {

constexpr const char* kNotSavedPrefix = "The form could not be saved: ";

// Writes the bytes to the file, readable by its owner only, on a worker thread.
Future<void> writeBytes(std::string path, std::shared_ptr<const std::vector<uint8_t>> bytes) {
  // The path and the shared bytes are moved into the task, so the worker relies on nothing from
  // the caller's frame.
  return engine::runInWorker([path = std::move(path), bytes = std::move(bytes)] { writePrivateFile(path, *bytes); });
}

std::string userNameOf(const std::optional<SessionData>& session) {
  // Without a session the name is a single space; a missing part leaves the other, e.g. first name
  // "Ann" and no last name gives "Ann ".
  if (!session) return " ";
  return session->firstName().value_or("") + " " + session->lastName().value_or("");
}

ui::ViewPtr wideButton(std::string label, const ui::TextStyle& style, ui::Color color, ui::VoidCallback onPressed) {
  return ui::make<ui::SizedBox>(
      {.width = ui::kInfinity,
       .height = 48,
       .child = ui::make<ui::ElevatedButton>({.onPressed = std::move(onPressed),
                                              .child = ui::text(std::move(label), style),
                                              .style = {.backgroundColor = color, .radius = 4}})});
}

// signed_ tells whether strokes were drawn since the last clear, confirming_ whether confirm is
// running, and lifetime_ issues tokens that go dead in dispose.
class SignaturePageState : public ui::StateOf<SignaturePage> {
 public:
  ui::ViewPtr build(ui::BuildContext& context) override {
    auto& container = BlocProvider<AppBloc>::of(context);
    container.dialogBloc->setContext(context);
    // Looked up again on every build, so submit uses the sign question of the form selected at the
    // latest build.
    signQuestionId_ = findSignQuestionId(context);
    const auto& fonts = container.themeBloc->getFonts();
    const auto& decorations = container.themeBloc->getDecorations();
    const bool multi = widget().multiSign();

    // The buttons and confirm reach the pad's state through padKey_; every stroke sets signed_.
    auto pad = ui::make<ui::Signature>({.color = ui::Colors::black,
                                        .strokeWidth = 5,
                                        .backgroundPainter = std::make_shared<WatermarkPaint>("2.0", "2.0"),
                                        .onSign = [this] { signed_ = true; }},
                                       padKey_);
    // While "Done" or "Add Signature" works, both buttons do nothing and the sheet stays.
    auto first = wideButton(multi ? "Clear Signature" : "Cancel", fonts.defaultTextFont(), ui::Colors::grey, [this] {
      // In both modes the pad is cleared; inside the form screen closeOwnSheet closes nothing, so
      // there the button only clears.
      if (confirming_ || !mounted()) return;
      if (auto* stillPad = padKey_.currentState()) stillPad->clear();
      signed_ = false;
      closeOwnSheet();
    });
    auto second = wideButton(multi ? "Add Signature" : "Done", fonts.defaultWhiteTextFont(), ui::Colors::black, [this] {
      if (confirming_) return;
      // confirming_ is set at the start of confirm, so a second tap cannot start another run.
      unawaited(confirm());
    });
    auto sheet = ui::make<ui::Column>({
        .children = {ui::text("Please Sign"), ui::sizedBox(std::nullopt, 10),
                     ui::make<ui::Container>({.height = 200,
                                              .padding = ui::EdgeInsets::all(8),
                                              .decoration = decorations.signatureCurverdBorder(),
                                              .child = pad}),
                     ui::sizedBox(std::nullopt, 10), first, ui::sizedBox(std::nullopt, 10), second,
                     ui::sizedBox(std::nullopt, 10)},
        .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
        .mainAxisSize = ui::MainAxisSize::min,
    });
    // A tap above the sheet, a drag and Escape wait for the confirmation as the buttons do.
    return ui::make<ui::PopScope>({.child = sheet, .mayPop = [this] { return !confirming_; }});
  }

  // Ending the lifetime makes every token from it dead, so a confirm or submit still waiting stops
  // at its next check instead of touching this state.
  void dispose() override { lifetime_.end(); }

  // For tests: the last confirmed signature.
  const std::vector<uint8_t>& signatureData() const { return signatureData_; }

 private:
  // Whether the page is still there after a wait.
  using Alive = engine::LifetimeToken;
  static bool there(const Alive& alive) { return alive.alive(); }

  // Closes the sheet or dialog the page sits in. Shown inside the form screen (an entry of a
  // JSON question), it has nothing of its own to close and must never close the form.
  void closeOwnSheet() {
    // A page route is the form screen itself, so only a sheet or dialog route is popped, and only
    // when it has a navigator.
    ui::Route* holder = ui::Route::of(context());
    if (holder && !holder->isPageRoute() && holder->navigator()) holder->navigator()->popRoute(*holder);
  }

  // Where the steps after the row is stored go on: the page while it is there, else the screen it
  // was opened from; none when both have gone. Static, and handed the page only while it is there:
  // no member of a page that has gone may be called.
  static ui::BuildContext* screenContext(ui::BuildContext* page, const std::weak_ptr<ui::BuildContext>& opener) {
    if (page) return page;
    auto screen = opener.lock();
    // Example: the sheet closed during the database insert, the page is null and the opener is
    // still mounted, so the opener is returned; with both gone, nullptr skips the message and the
    // pop.
    return screen && screen->mounted() ? screen.get() : nullptr;
  }

  // Checks that something was drawn, captures and writes the image, then records an entry or
  // submits the form.
  Future<void> confirm() {
    confirming_ = true;
    Alive alive = lifetime_.token();
    // Release clears confirming_ on every exit from the coroutine, whether by return or by
    // exception, and only while the page lives, because after dispose the flag belongs to a state
    // that has gone.
    struct Release {
      Alive alive;
      bool* flag;
      ~Release() {
        if (there(alive)) *flag = false;
      }
    } release{alive, &confirming_};

    // Taken as a pointer now, while the context is valid; submit keeps using it after the page may
    // have gone.
    AppBloc* container = &BlocProvider<AppBloc>::of(context());
    auto* pad = padKey_.currentState();
    // A pad emptied by an earlier capture holds no signature, whatever was drawn before.
    signed_ = signed_ && pad && pad->hasPoints();
    // With nothing drawn, only a notice is shown; nothing is captured or stored.
    if (!signed_) {
      container->dialogBloc->setContext(context());
      auto shown = container->dialogBloc->textNotification("Report Requires Signature \n In Order To Submit");
      co_await shown;
      co_return;
    }

    std::string path;
    std::exception_ptr failure;
    // Failures of capture, encoding, directory lookup or write are kept and reported after the
    // try, because co_await cannot appear inside a catch handler.
    try {
      auto captured = pad->getData();
      auto image = co_await captured;
      auto encoding = ui::encodePng(context(), image);
      auto png = std::make_shared<const std::vector<uint8_t>>(co_await encoding);
      // The page may have closed during encoding, so the steps stop before touching the pad or the
      // state.
      if (!there(alive)) co_return;
      // Clearing the pad after capture means a second confirm finds no points and asks for a
      // signature instead of reusing this image.
      if (auto* stillPad = padKey_.currentState()) stillPad->clear();
      signed_ = false;
      setState([&] { signatureData_ = *png; });
      auto directory = packages::getTemporaryDirectory(container->messenger());
      const std::string dir = co_await directory;
      if (!there(alive)) co_return;
      // A single-sign image gets a new UUID name each time; a multi-sign image takes
      // entryFileName, so signing that entry again overwrites its image.
      path = dir + "/signature" + (widget().multiSign() ? entryFileName() : packages::uuidV4()) + ".png";
      auto written = writeBytes(path, png);
      co_await written;
    } catch (...) {
      failure = std::current_exception();
    }
    // A failure after the page has gone is dropped, since there is nowhere to show it.
    if (!there(alive)) co_return;
    if (failure) {
      co_await showFailure(container, engine::describeException(failure));
      co_return;
    }
    // recordEntry is synchronous; only the form-finishing path is awaited.
    if (widget().multiSign())
      recordEntry(container, path);
    else
      co_await submit(container, path, alive);
  }

  // Tells the user nothing was stored; the page stays open.
  Future<void> showFailure(AppBloc* container, std::string reason) {
    // The reason is printed first, so it stays on the console even if the notice itself throws.
    print(kNotSavedPrefix + reason);
    container->dialogBloc->setContext(context());
    try {
      auto shown = container->dialogBloc->textNotification(kNotSavedPrefix + reason);
      co_await shown;
    } catch (const std::exception& e) {
      print(std::string("The message could not be shown: ") + e.what());
    }
  }

  // Once the form is queued the steps go on without the page, but not without the app: `held` tells
  // whether the container is still there.
  Future<void> submit(AppBloc* container, std::string signaturePath, Alive alive) {
    // held follows the app container and alive follows the page; after the row is stored, only
    // held has to stay alive.
    const Alive held = container->lifetime();
    // Read now, while widget() can still be reached, because later steps may run after the page
    // has gone.
    const std::weak_ptr<ui::BuildContext> opener = widget().props.opener;
    auto form = container->formsBloc->getSelectedForm();
    PendingSubmissionData row;
    std::exception_ptr failure;
    // A failure while building the row (no open form, or an answer map that throws) ends submit
    // with a notice before anything is stored.
    try {
      if (!form) throw std::runtime_error("no form is open");
      Json answers = compileAnswers(context());
      row.formId = form->formId();
      row.formName = form->formName();
      row.formType = form->formType();
      row.submittedBy = userNameOf(container->loginBloc->getSessionDetails());
      row.mappedAnswers = std::move(answers);
      row.submissionTime = packages::DateTime::now().toIso8601String();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      co_await showFailure(container, engine::describeException(failure));
      co_return;
    }

    // The position is optional; without one, the row has no latitude or longitude.
    auto asked = currentPosition(container->messenger());
    auto position = co_await asked;
    // Until the row is stored, a page that has gone cancels the whole submission.
    if (!there(alive)) co_return;
    if (position) {
      row.latitude = position->latitude;
      row.longitude = position->longitude;
    }

    // The signature goes under the sign question id; each queued upload goes under its question id
    // plus its 1-based index, e.g. the second upload, for question "q7", gets the key "q72".
    Json images = Json::object();
    images[signQuestionId_] = Json{{"path", signaturePath}, {"question_id", signQuestionId_}};
    const auto uploads = container->uploadsBloc->getDocuments();
    for (size_t n = 0; n < uploads->size(); ++n) {
      const auto& u = (*uploads)[n];
      images[u.questionId + std::to_string(n + 1)] =
          Json{{"path", u.file},
               {"question_id", u.questionId},
               {"defect_id", u.defectId ? Json(*u.defectId) : Json()},
               {"signature_id", u.signatureId ? Json(*u.signatureId) : Json()}};
    }
    row.imagesToUpload = std::move(images);

    try {
      simpleConsoleDebugging("Pending Submission", currentTrace(), textForm(row.toMap()));
      const auto& database = container->databaseBloc->getDatabase();
      // A missing database is turned into an error, so it is reported the same way as a failed
      // insert.
      if (!database) throw std::runtime_error("the local database is not open");
      auto inserted = PendingSubmissionData::insertPendingSubmission(row, *database);
      co_await inserted;
    } catch (...) {
      failure = std::current_exception();
    }
    // From here the page's absence no longer stops the steps; only the loss of the container does.
    if (!there(held)) co_return;
    if (failure) {
      // A failed store is shown only while the page lives; otherwise it is dropped.
      if (there(alive)) co_await showFailure(container, engine::describeException(failure));
      co_return;
    }
    simpleConsoleDebugging("Pending Submission DB Read", currentTrace(), textForm(row.toMap()));

    // The form is safe in the queue from here: whatever fails below, the user goes back to the
    // forms list, so a second "Done" cannot queue it twice.
    try {
      // Network status and connections are refreshed before they are read; with Wi-Fi or mobile
      // data, the queue is sent in the background without waiting.
      auto status = container->connectivityBloc->updateNetworkStatus();
      co_await status;
      if (!there(held)) co_return;
      auto connections = container->connectivityBloc->updateConnections();
      co_await connections;
      if (!there(held)) co_return;
      if (container->connectivityBloc->getWifiStatus() || container->connectivityBloc->getDataStatus())
        unawaited(container->submissionBloc->backgroundSubmit());
      // The message goes to the page while it is there, else to the opener screen; with neither,
      // it is skipped.
      if (auto* where = screenContext(there(alive) ? &context() : nullptr, opener)) {
        container->dialogBloc->setContext(*where);
        auto shown = container->dialogBloc->textNotification(row.formName.value_or("") +
                                                             "\nSet to submit in the background.\n ");
        co_await shown;
        if (!there(held)) co_return;
      }
      const auto& session = container->loginBloc->getSessionDetails();
      // Missing session fields are sent as empty strings.
      auto reported = locator.get<AnalyticsService>()->logFormSubmitted(
          session ? session->userId().value_or("") : "", session ? session->accountName().value_or("") : "",
          userNameOf(session), row.formName.value_or(""), row.formId.value_or(""));
      co_await reported;
      print("success");
    } catch (const std::exception& e) {
      print(std::string("After queuing the form: ") + e.what());
    }
    if (!there(held)) co_return;
    // Pops to the first route of whichever navigator was found; the navigation service is set to
    // Forms even when no screen was found.
    if (auto* where = screenContext(there(alive) ? &context() : nullptr, opener))
      ui::Navigator::of(*where).popUntil(ui::isFirstRoute);
    container->navBloc->setPage(Pages::Forms);
  }

  // Keeps the entry's signature for upload and, for a multi-signature question, adds the entry.
  void recordEntry(AppBloc* container, const std::string& path) {
    const auto& page = widget().props;
    // The upload is queued with an empty defect id before the question is checked.
    container->uploadsBloc->getDocuments()->push_back(
        UploadObject{path, page.questionId.value_or(""), std::string(), page.signatureId});
    auto question = page.question;
    // Without a question, only the upload is kept: nothing is reset and the sheet stays open.
    if (!question) return;
    Json& data = *question->additionalData;
    // For multi_sig, the question's current fields become one entry of its "signatures" list, with
    // signature_id copied first and the list itself left out.
    if (question->questionType == "multi_sig") {
      if (!data.contains("signatures") || data["signatures"].is_null()) data["signatures"] = Json::array();
      Json entry = Json::object();
      entry["signature_id"] = data.contains("signature_id") ? data["signature_id"] : Json();
      for (const auto& [key, value] : data.items()) {
        if (key == "signature_id" || key == "signatures") continue;
        // A null or empty field stops the entry: the user is told "<key> is missing", nothing is
        // added, the fields are not reset and the sheet stays open.
        if (value.is_null() || value == Json("")) {
          container->dialogBloc->setContext(context());
          unawaited(container->dialogBloc->textNotification(key + " is missing"));
          return;
        }
        entry[key] = value;
      }
      data["signatures"].push_back(std::move(entry));
      container->formsBloc->updateStream();
    }
    // The fields are cleared for the next entry, for multi_sig and any other type alike, before
    // the sheet closes.
    question->resetAdditionalData();
    closeOwnSheet();
  }

  // The name of an entry's signature file: the entry's signature id, so that signing it again
  // replaces its image. An entry without one (the signature entry of a JSON question) gets a name of
  // its own when it is first signed: a second such question, or the same question of the next form
  // (whose row may still be queued), never writes over it.
  std::string entryFileName() {
    const auto& id = widget().props.signatureId;
    if (id && !id->empty()) return *id;
    // The generated name is kept in entryFile_, so later signings by this same state reuse it.
    if (entryFile_.empty()) entryFile_ = packages::uuidV4();
    return entryFile_;
  }

  std::vector<uint8_t> signatureData_;
  std::string entryFile_;
  ui::GlobalKey<ui::SignatureState> padKey_;
  bool signed_ = false;
  bool confirming_ = false;
  std::string signQuestionId_;
  engine::Lifetime lifetime_;
};

void openSignatureSheet(ui::BuildContext& context) {
  // The sheet is two thirds of the screen height, e.g. 600 on a screen 900 high.
  const float height = ui::MediaQuery::of(context).size.height * 2 / 3;
  // Only a weak reference to the opener is kept; screenContext checks that it is still mounted
  // before using it.
  std::weak_ptr<ui::BuildContext> opener = context.weak();
  unawaited(ui::showModalBottomSheet(context,
                                     [height, opener](ui::BuildContext&) -> ui::ViewPtr {
                                       return ui::make<ui::Container>(
                                           {.height = height,
                                            .padding = ui::EdgeInsets::only(33, 10, 33, 0),
                                            .child = ui::make<SignaturePage>({.opener = opener})});
                                     },
                                     {.isScrollControlled = true, .topRadius = 25}));
}

void checkAndSign(ui::BuildContext& context) {
  auto& container = BlocProvider<AppBloc>::of(context);
  const auto& form = container.formsBloc->getSelectedForm();
  if (!form) return;
  // The questions a photo or file is queued for.
  std::set<std::string> filed;
  // Question ids of queued uploads are gathered once, so a question answered by a queued photo or
  // file counts as answered.
  for (const auto& upload : *container.uploadsBloc->getDocuments()) filed.insert(upload.questionId);
  // The first shown question left unanswered stops the check with a notice; the sheet opens only
  // when there is none.
  for (const auto& question : form->questions()) {
    // A question hidden by its dependency cannot be answered, so it is not asked for; a shown one is.
    if (!question || !questionIsShown(*form, *question)) continue;
    const bool answered = QuestionData::checkHasBeenAnswered(*question, filed);
    if (answered) continue;
    container.dialogBloc->setContext(context);
    unawaited(container.dialogBloc->textNotification("Required questions have not been answered"));
    print(answered ? "true" : "false");
    print(question->questionType.value_or("null"));
    print(question->questionId.value_or("null"));
    return;
  }
  openSignatureSheet(context);
}

}  // namespace

// Neither parameter is used; the Builder supplies its own context, which the tap handler holds
// weakly.
ui::ViewPtr signaturePopUpQuestion(int64_t /*position*/, ui::BuildContext& /*context*/) {
  return ui::make<ui::Builder>({[](ui::BuildContext& own) -> ui::ViewPtr {
    auto& container = BlocProvider<AppBloc>::of(own);
    const float keyboard = ui::MediaQuery::of(own).viewInsets.bottom;
    auto weak = own.weak();
    ui::Views children{ui::sizedBox(std::nullopt, 10)};
    children.push_back(ui::make<ui::GestureDetector>(
        {.child = ui::make<ui::Container>(
             {.height = 48,
              .decoration = container.themeBloc->getDecorations().saveButtonDecorations(),
              .alignment = ui::Alignment::center(),
              .child = ui::text("DONE", container.themeBloc->getFonts().defaultWhiteTextFont())}),
         .onTap = [weak] {
           // The tap is ignored once the button's context has gone.
           if (auto c = weak.lock(); c && c->mounted()) checkAndSign(*c);
         }}));
    children.push_back(ui::sizedBox(std::nullopt, 10));
    // While the keyboard is up, a box of its height keeps the button above it.
    if (keyboard > 0) children.push_back(ui::sizedBox(std::nullopt, keyboard));
    return ui::make<ui::Column>({.children = std::move(children),
                                 .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                 .mainAxisSize = ui::MainAxisSize::min});
  }});
}

std::unique_ptr<ui::State> SignaturePage::createState() const { return std::make_unique<SignaturePageState>(); }

std::string findSignQuestionId(ui::BuildContext& context) {
  auto& container = BlocProvider<AppBloc>::of(context);
  std::string id;
  if (const auto& form = container.formsBloc->getSelectedForm())
    for (const auto& question : form->questions())
      if (question && question->questionType == "sign") id = question->questionId.value_or("");
  return id;
}

Json compileAnswers(ui::BuildContext& context) {
  auto& container = BlocProvider<AppBloc>::of(context);
  container.dialogBloc->setContext(context);
  Json answers = Json::object();
  const auto& form = container.formsBloc->getSelectedForm();
  if (!form) return answers;
  const auto& questions = form->questions();
  for (size_t i = 0; i < questions.size(); ++i) {
    const auto& question = questions[i];
    if (!question) continue;
    simpleConsoleDebugging("Answer Compiler Question", currentTrace(), std::to_string(i));
    // Only a sign question held as JsonQuestionData is stamped; "Date" is written before its
    // answer map is read, so the stamp is part of the answer.
    if (question->questionType == "sign")
      if (auto* sign = dynamic_cast<JsonQuestionData*>(question.get()))
        (*sign->additionalData)["Date"] = packages::DateTime::now().toIso8601String();
    Json map;
    try {
      map = QuestionData::returnAnswerMap(*question);
    } catch (...) {
      print("ERROR");
      // Rethrown after the print, so submit reports the error and stores nothing.
      throw;
    }
    // A map that is not an object, or is empty, means no answer; otherwise only its first value is
    // kept under the question id, and a later question with the same id replaces an earlier one.
    if (!map.is_object() || map.empty()) continue;
    answers[question->questionId.value_or("")] = map.begin().value();
  }
  return answers;
}

bool WatermarkPaint::operator==(const ui::CustomPainter& other) const {
  // Equal only to a painter of exactly this type (not a subclass) with both strings the same;
  // shouldRepaint is then false.
  if (this == &other) return true;
  auto* o = dynamic_cast<const WatermarkPaint*>(&other);
  return o && typeid(*o) == typeid(*this) && o->first_ == first_ && o->second_ == second_;
}

// The two string hashes are combined with XOR, so swapping first and second gives the same hash,
// and equal painters always hash alike.
size_t WatermarkPaint::hashCode() const { return std::hash<std::string>()(first_) ^ std::hash<std::string>()(second_); }

}  // namespace app
