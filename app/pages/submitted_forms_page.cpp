/*
 * Builds the submitted forms list: a card for each submitted form record the submitted forms
 * service holds, redrawn whenever that service's status stream emits. The floating button asks the
 * service to pull the records again and update the stream. A tap on a card stores its record as
 * the selected form, reports the review, and then pushes the answers page. That page's route
 * builder reads the selection back to get its title, so the selection must be set before the push.
 */
#include "app/pages/submitted_forms_page.h"

#include <exception>
#include <string>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/common/sidebar.h"
#include "app/pages/answer_texts.h"
#include "app/pages/submitted_form_answers_page.h"
#include "app/prelude.h"
#include "engine/ui/ui.h"

namespace app {

namespace ui = engine::ui;

namespace {

constexpr ui::Color kDarkGrey{0xFF616161};
constexpr ui::Color kDarkBlue{0xFF0D47A1};

// Only family, size, weight and colour are set; every other field of the style keeps its default.
ui::TextStyle poppins(float size, ui::FontWeight weight, ui::Color color) {
  ui::TextStyle style;
  style.fontFamily = "Poppins";
  style.fontSize = size;
  style.fontWeight = weight;
  style.color = color;
  return style;
}

// Selects the record, reports the review and opens its answers. A failed report is printed and
// does not keep the answers closed.
Future<void> openSubmittedForm(AppBloc* container, SubmittedFormData record, std::weak_ptr<ui::BuildContext> card) {
  // Set before anything is awaited, so the route builder below finds this record when it reads the
  // selection.
  container->submittedFormsBloc->setSelectedForm(std::make_shared<SubmittedFormData>(record));
  const auto& session = container->loginBloc->getSessionDetails();
  // Without a session all three stay empty; the name joins first and last with a space, so a
  // session with neither gives " ".
  std::string userId, account, userName;
  if (session) {
    userId = session->userId().value_or("");
    account = session->accountName().value_or("");
    userName = session->firstName().value_or("") + " " + session->lastName().value_or("");
  }
  try {
    auto analytics = locator.get<AnalyticsService>();
    auto reported = analytics->logSubmittedFormReviewed(userId, account, userName, record.formName.value_or(""),
                                                        record.formId.value_or(""));
    co_await reported;
  } catch (const std::exception& e) {
    print(std::string("Submitted form review not reported: ") + e.what());
  }
  // The card may be disposed while the report is awaited. A gone or unmounted context ends the
  // coroutine without navigating, since the push needs a live context.
  auto context = card.lock();
  if (!context || !context->mounted()) co_return;
  // The route builder is a plain lambda, not a coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto route = std::make_shared<ui::MaterialPageRoute>([container](ui::BuildContext&) -> ui::ViewPtr {
    // Read when the route is built: an empty title when nothing is selected or the record has no
    // name.
    const auto& selected = container->submittedFormsBloc->getSelectedForm();
    std::string title = selected ? selected->formName.value_or("") : std::string();
    return ui::make<SubmittedFormAnswersPage>({.title = title});
  });
  // The push result is not awaited, so the coroutine ends once the route is pushed.
  unawaited(ui::Navigator::of(*context).push(route));
}

// A fixed 76-point-high white rounded box: the name and submission time stacked on the left, a
// "Submitted" label on the right.
ui::ViewPtr card(AppBloc* container, const SubmittedFormData& record, size_t index) {
  auto details = ui::make<ui::Column>({
      .children = {ui::text(record.formName.value_or(""), poppins(15, ui::FontWeight::bold, kDarkGrey)),
                   ui::text(submissionTimeText(record.submissionTime),
                            poppins(12, ui::FontWeight::normal, ui::Colors::grey))},
      .mainAxisAlignment = ui::MainAxisAlignment::center,
      .crossAxisAlignment = ui::CrossAxisAlignment::start,
  });
  auto content = ui::make<ui::Row>({
      .children = {ui::make<ui::Expanded>({.child = details}),
                   ui::text("Submitted", poppins(12, ui::FontWeight::bold, kDarkBlue))},
  });
  // The forms list's card: the same box, margins and shadow.
  ui::BoxDecoration decoration;
  decoration.color = ui::Colors::white;
  decoration.borderRadius = ui::BorderRadius::circular(10);
  decoration.boxShadow = {ui::BoxShadow{ui::Color(0x33000000), {0, 2}, 8, 0}};
  auto box = ui::make<ui::Container>({
      .height = 76,
      .padding = ui::EdgeInsets::symmetric(20, 0),
      .margin = ui::EdgeInsets::symmetric(16, 8),
      .decoration = decoration,
      .alignment = ui::Alignment::centerLeft(),
      .child = content,
  });
  // Keyed by list position, not by record: index 3 gives "form_3_text".
  auto cardKey = ui::ValueKey("form_" + std::to_string(index) + "_text");
  // The Builder gives the gesture its own context. The tap hands a weak reference to it to the
  // open coroutine, which checks it is still alive after awaiting.
  return ui::make<ui::Builder>(
      {[container, record, box](ui::BuildContext& context) -> ui::ViewPtr {
        auto weak = context.weak();
        return ui::make<ui::GestureDetector>({.child = box, .onTap = [container, record, weak] {
                                                unawaited(openSubmittedForm(container, record, weak));
                                              }});
      }},
      cardKey);
}

ui::ViewPtr formList(AppBloc* container) {
  const auto& forms = container->submittedFormsBloc->getSubmittedForms();
  // No list loaded yet gives an empty view, not an empty list.
  if (!forms) return ui::empty();
  const auto& fonts = container->themeBloc->getFonts();
  ui::Views entries;
  for (size_t i = 0; i < forms->size(); ++i) {
    ui::Views parts;
    // Only the first entry carries the page heading, so it scrolls with the cards. With zero forms
    // there is no heading at all.
    if (i == 0)
      parts.push_back(
          ui::make<ui::Align>({.alignment = ui::Alignment::topLeft(),
                               .child = ui::make<ui::Padding>({ui::EdgeInsets{16, 16, 16, 8},
                                                               ui::text("Submitted Forms", fonts.basePageTitle())})}));
    parts.push_back(card(container, (*forms)[i], i));
    entries.push_back(ui::make<ui::Column>({.children = std::move(parts),
                                            .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                            .mainAxisSize = ui::MainAxisSize::min}));
  }
  // Room below the last card to scroll it clear of the refresh button that floats over the list's end.
  return ui::make<ui::ListView>({.children = std::move(entries),
                                 .shrinkWrap = true,
                                 .padding = ui::EdgeInsets::only(0, 0, 0, ui::Scaffold::kFloatingButtonRoom)},
                                ui::ValueKey("select_form_list"));
}

class SubmittedFormsPageState : public ui::StateOf<SubmittedFormsPage> {
 public:
  ui::ViewPtr build(ui::BuildContext& context) override {
    auto& container = BlocProvider<AppBloc>::of(context);
    // The nav service is handed this page's context again on every build.
    container.navBloc->setContext(&context);
    AppBloc* bloc = &container;
    const auto& decorations = container.themeBloc->getDecorations();
    auto body = ui::make<ui::SizedBox>(
        {.height = ui::MediaQuery::of(context).size.height,
         .child = ui::make<ui::StreamBuilder<bool>>(
             {.stream = container.submittedFormsBloc->statusStream(),
              .builder = [bloc](ui::BuildContext&, const ui::AsyncSnapshot<bool>&) { return formList(bloc); }})});
    auto refresh = ui::make<ui::FloatingActionButton>({
        .onPressed =
            [bloc] {
              // Neither call is awaited, so the stream update starts without waiting for the pull
              // to finish.
              unawaited(bloc->submittedFormsBloc->forcePullSubmittedForms());
              unawaited(bloc->submittedFormsBloc->updateStream());
            },
        .child = ui::icon(ui::IconData::refresh, ui::Colors::white),
        .backgroundColor = ui::Colors::black,
        .foregroundColor = ui::Colors::white,
    });
    // The forms list's bar, with the menu button of the side menu.
    auto scaffold =
        ui::make<ui::Scaffold>({.appBar = ui::make<ui::AppBar>({.iconColor = decorations.appBarIconColor().color}),
                                .body = body,
                                .drawer = std::make_shared<DrawerWidgetState>(),
                                .floatingActionButton = refresh},
                               scaffoldKey_);
    return ui::make<ui::MediaQuery>({.data = ui::MediaQuery::of(context).copyWith(1.0f), .child = scaffold});
  }

 private:
  // Held by the state, so the same key reaches the Scaffold on every rebuild and its state is
  // kept.
  ui::GlobalKey<ui::ScaffoldState> scaffoldKey_;
};

}  // namespace

std::unique_ptr<ui::State> SubmittedFormsPage::createState() const {
  return std::make_unique<SubmittedFormsPageState>();
}

std::string submissionTimeText(const std::optional<std::string>& submissionTime) {
  // An absent time gives an empty string; a present one goes to formatStoredTime with the cards'
  // pattern.
  return submissionTime ? formatStoredTime(*submissionTime, "dd-MM-yyyy H:mm a") : std::string();
}

}  // namespace app
