#include "app/pages/login.h"

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/common/input_field_validators.h"
#include "app/common/sidebar.h"
#include "engine/ui/async_builders.h"
#include "engine/ui/image.h"
#include "engine/ui/media_query.h"
#include "engine/ui/navigator.h"
#include "engine/ui/scaffold.h"
#include "engine/ui/text_field.h"
#include "packages/permission_handler/permission_handler.h"
#include "packages/yaml/yaml_document.h"

namespace app {

using namespace engine::ui;

namespace {

constexpr const char* kLogoAsset = "images/Ostrev_lockup_white@3x.png";
constexpr const char* kManifestAsset = "build_manifest.yaml";
// Made up front: GCC 12 misreads the clean-up of a field's props when a key is built inline.
const ValueKey kEmailKey("enter-email-address");
const ValueKey kPasswordKey("enter-password");

InputDecoration underlined(const std::string& label, const TextStyle& style) {
  InputDecoration d;
  d.labelText = label;
  d.labelStyle = style;
  BorderSide white{Colors::white, 1};
  d.enabledBorder = white;
  d.focusedBorder = white;
  d.border = white;
  d.borderTopRadius = 4;
  return d;
}

// The outcome of a sign-in replaces "Processing Data" at once instead of queueing behind it: a
// successful sign-in swaps the screen (and its snack bars) away within moments.
void showSnack(const std::weak_ptr<BuildContext>& context, const std::string& message, bool replaceCurrent) {
  auto c = context.lock();
  if (!c || !c->mounted()) return;
  auto& scaffold = Scaffold::of(*c);
  if (replaceCurrent) scaffold.hideCurrentSnackBar();
  unawaited(scaffold.showSnackBar({text(message, TextStyle{Colors::white, 14})}));
}

// Another user's sign-in would delete the unsent forms of the user whose session ended: asked
// first. A screen gone meanwhile counts as Cancel.
Future<bool> askBeforeReplacingUser(std::weak_ptr<BuildContext> where, std::shared_ptr<bool> declined, size_t unsent,
                                    std::string previousUser) {
  auto shown = where.lock();
  if (!shown || !shown->mounted()) {
    *declined = true;
    co_return false;
  }
  auto asked = confirmDeletingUnsent(shown, "Sign in as another user?", anotherUserWarning(unsent, previousUser),
                                     "Sign in anyway");
  shown.reset();
  const bool anyway = co_await asked;
  *declined = !anyway;
  co_return anyway;
}

// The sign-in steps of the button; the screen may be gone by the time the answer comes, and so may
// the whole app with its services: then nothing more is done.
// The snack bars go through the form's context: it lies below the screen's scaffold and, unlike
// the button, stays while the spinner stands in for the button.
Future<void> signInSteps(LoginBloc* loginBloc, GlobalKey<FormState> formKey, std::string email, std::string password) {
  FormState* form = formKey.currentState();
  std::weak_ptr<BuildContext> button;
  if (BuildContext* e = formKey.currentContext()) button = e->weak();
  if (!form || !form->validate()) {
    loginBloc->setStatus(Status::LoggedOut);
    co_return;
  }
  showSnack(button, "Processing Data", false);
  const auto alive = loginBloc->lifetime();
  // Set when the user chose to keep the previous user's unsent forms: nobody is signed in, and
  // that is no failure to report.
  auto declined = std::make_shared<bool>(false);
  // A plain lambda inside the coroutine, not a coroutine: clang-tidy 16 takes the closure's
  // implicit copy constructor for a coroutine parameter.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto askFirst = [button, declined](size_t unsent, std::string previousUser) {
    return askBeforeReplacingUser(button, declined, unsent, std::move(previousUser));
  };
  auto signingIn = loginBloc->signIn(std::move(email), std::move(password), std::move(askFirst));
  const bool signedIn = co_await signingIn;
  if (!alive) co_return;
  if (!signedIn && *declined) {
    if (auto c = button.lock(); c && c->mounted()) Scaffold::of(*c).hideCurrentSnackBar();
    loginBloc->setStatus(Status::LoggedOut);
  } else if (signedIn) {
    showSnack(button, "Successful Login", true);
    loginBloc->setStatus(Status::Authenticated);
  } else {
    showSnack(button, "Failed to login", true);
    loginBloc->setStatus(Status::LoggedOut);
  }
}

class LoginState : public StateOf<Login> {
 public:
  ViewPtr build(BuildContext& context) override {
    auto& appBloc = BlocProvider<AppBloc>::of(context);
    appBloc.navBloc->setContext(&context);
    const auto& fonts = appBloc.themeBloc->getFonts();
    unawaited(checkPerm(appBloc.messenger()));

    const auto& media = MediaQuery::of(context);
    const float w = media.size.width, h = media.size.height;
    LoginBloc* loginBloc = appBloc.loginBloc.get();
    const TextStyle white = fonts.defaultWhiteTextFont();

    auto email = make<TextField>({.controller = emailController_,
                                  .decoration = underlined("Email Address", white),
                                  .keyboardType = TextInputType::emailAddress,
                                  .validator = emailTextFieldValidator,
                                  .style = white},
                                 kEmailKey);
    auto emailController = emailController_;
    auto passwordController = passwordController_;
    auto formKey = formKey_;
    // Return in the password field does what Login does, unless a sign-in is already under way.
    auto submit = [=](const std::string&) {
      if (loginBloc->getStatus() == Status::Authenticating) return;
      unawaited(signInSteps(loginBloc, formKey, emailController->text(), passwordController->text()));
    };
    auto password = make<TextField>({.controller = passwordController_,
                                     .decoration = underlined("Password", white),
                                     .obscureText = true,
                                     .onSubmitted = submit,
                                     .validator = passwordTextFieldValidator,
                                     .style = white},
                                    kPasswordKey);
    auto button = make<Builder>({[=, &fonts](BuildContext& buttonContext) -> ViewPtr {
      auto box = make<Container>(
          {.width = 150,
           .height = 48,
           .padding = EdgeInsets{30, 0, 30, 0},
           .decoration =
               BlocProvider<AppBloc>::of(buttonContext).themeBloc->getDecorations().curverdBorderButtonWhite(),
           .alignment = Alignment::center(),
           .child = text("Login", fonts.blackButtonText())});
      return make<GestureDetector>(
          {box,
           [=] { unawaited(signInSteps(loginBloc, formKey, emailController->text(), passwordController->text())); }});
    }});
    auto action = make<StreamBuilder<Status>>(
        {loginBloc->statusStream(), Status::LoggedOut,
         [loginBloc, button](BuildContext&, const AsyncSnapshot<Status>&) {
           if (loginBloc->getStatus() == Status::Authenticating)
             return ViewPtr(make<Center>({make<CircularProgressIndicator>({.strokeWidth = 4})}));
           return ViewPtr(button);
         }});
    Views fields;
    if (loginBloc->hasEndedSession()) {
      // Why the user is back here: the server ended the session; nothing on the device is lost.
      static const ValueKey kEndedKey("session-ended");
      fields.push_back(make<Padding>({EdgeInsets{0, 0, 0, 16}, text(kSessionEndedNotice, white)}, kEndedKey));
    }
    for (auto& part : {ViewPtr(email), ViewPtr(password), sizedBox(std::nullopt, 50), ViewPtr(action)})
      fields.push_back(part);
    auto form =
        make<Form>({make<Column>({.children = std::move(fields), .mainAxisSize = MainAxisSize::min})}, formKey_);
    auto version = make<FutureBuilder<std::string>>(
        {AssetBundle::load(AssetBundle::of(context), kManifestAsset), std::nullopt,
         [style = fonts.notificationCardText()](BuildContext&, const AsyncSnapshot<std::string>& snapshot) {
           return text(versionLabel(snapshot.hasError() ? std::nullopt : snapshot.data), style);
         }});
    auto logo = make<Padding>({EdgeInsets{w * 0.2f, 0, 0, 0}, Image::asset(kLogoAsset, w * 0.6f)});
    auto column = make<Column>({.children = {empty(), make<Align>({Alignment::centerLeft(), logo}), empty(),
                                             make<Padding>({EdgeInsets{w / 5, 0, w / 5, 0}, form}), version},
                                .mainAxisAlignment = MainAxisAlignment::spaceEvenly});
    auto page = make<SingleChildScrollView>(
        {make<Container>({.height = h, .color = Colors::black, .child = sizedBox(std::nullopt, h, column)})});
    return make<Scaffold>(
        {.body = page, .drawer = std::make_shared<DrawerWidgetState>(), .backgroundColor = Colors::black});
  }

 private:
  GlobalKey<FormState> formKey_{};
  std::shared_ptr<TextEditingController> emailController_ = TextEditingController::create();
  std::shared_ptr<TextEditingController> passwordController_ = TextEditingController::create();
};

}  // namespace

std::string versionLabel(const std::optional<std::string>& manifest) {
  std::string version = "Unknown";
  if (manifest) {
    try {
      Json doc = packages::loadYaml(*manifest);
      if (doc.is_object() && doc.contains("version")) {
        const Json& v = doc["version"];
        version = v.is_string() ? v.get<std::string>() : v.dump();
      }
    } catch (const std::exception&) {
      // A manifest that does not read shows the version as unknown.
    }
  }
  return "Version: " + version;
}

// The messenger is not copyable and lives for the run in the engine.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
Future<void> checkPerm(engine::BinaryMessenger& messenger) {
  using packages::Permission;
  try {
    (void)packages::isGranted(co_await Permission::camera.request(messenger));
    (void)packages::isGranted(co_await Permission::location.status(messenger));
    (void)packages::isGranted(co_await Permission::locationAlways.request(messenger));
    (void)packages::isGranted(co_await Permission::locationWhenInUse.request(messenger));
  } catch (const std::exception&) {
    // A platform that cannot answer ends the steps; the screen works on without the answers.
  }
}

std::unique_ptr<State> Login::createState() const { return std::make_unique<LoginState>(); }

}  // namespace app
