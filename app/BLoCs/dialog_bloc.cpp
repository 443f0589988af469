#include "app/BLoCs/dialog_bloc.h"

#include <limits>
#include <optional>
#include <stdexcept>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "engine/channels/platform_exception.h"
#include "engine/ui/navigator.h"

namespace app {
namespace {

namespace ui = engine::ui;

// Black at 26 percent, 10 below the box.
ui::BoxShadow softShadow(float blur) { return ui::BoxShadow{ui::Color(0x42000000), ui::Offset{0, 10}, blur, 0}; }

ui::ViewPtr messageDialog(const std::string& message, const ThemeBloc& theme) {
  const ui::Color primary = theme.getColors().primary();
  ui::BoxDecoration box;
  box.color = primary;
  box.borderRadius = ui::BorderRadius::circular(10);
  box.boxShadow = {softShadow(10)};
  return ui::make<ui::Dialog>(
      {.child = ui::make<ui::Container>(
           {.width = 200.f,
            .height = 200.f,
            .decoration = box,
            .child = ui::make<ui::Center>(
                {.child = ui::text(message, theme.getFonts().notificationCardText(), ui::TextAlign::center)})}),
       .backgroundColor = primary,
       .elevation = 0,
       .radius = 10});
}

ui::ViewPtr sourceButton(const std::string& label, ui::Color background, const TextStyle& style,
                         ui::VoidCallback onPressed, const std::string& key) {
  ui::ButtonStyle buttonStyle;
  buttonStyle.backgroundColor = background;
  buttonStyle.radius = 4;
  buttonStyle.minHeight = 48;
  return ui::make<ui::SizedBox>(
      {.width = std::numeric_limits<float>::infinity(),
       .height = 48.f,
       .child = ui::make<ui::ElevatedButton>(
           {.onPressed = std::move(onPressed), .child = ui::text(label, style), .style = buttonStyle},
           ui::ValueKey(key))});
}

}  // namespace

std::shared_ptr<ui::BuildContext> DialogBloc::requireContext() const {
  auto context = context_.lock();
  if (!context || !context->mounted()) throw std::logic_error("No build context is stored for the dialog");
  return context;
}

Future<void> DialogBloc::textNotification(std::string message) {
  auto context = requireContext();
  auto& container = BlocProvider<AppBloc>::of(*context);
  const ThemeBloc* theme = container.themeBloc.get();
  setPendingPop();
  timedDialogExit(*context);
  // Builder and dialog future are named: temporaries inside a co_await expression are not safe
  // with every compiler.
  // The builder is a plain lambda, not a coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  ui::WidgetBuilder builder = [message, theme](ui::BuildContext&) { return messageDialog(message, *theme); };
  auto closed = ui::showDialog(*context, std::move(builder));
  const auto alive = lifetime();
  co_await closed;
  if (alive) setPendingPop();
}

void DialogBloc::timedDialogExit(ui::BuildContext& context) {
  std::weak_ptr<ui::BuildContext> weak = context.weak();
  Timer::run(kMessageTime, [this, alive = lifetime(), weak] {
    // A dialog that the user closed early is not followed by a second close.
    if (!alive || !pendingPop_) return;
    auto context = weak.lock();
    if (!context || !context->mounted()) return;
    ui::Navigator::of(*context).pop();
  });
}

namespace {
// A picker that cannot open (no chooser on the desktop, a camera that fails) is explained to the user; left
// alone the failure would end unseen, as an unhandled exception on the console, and the tap would do nothing.
Future<void> pickOrExplain(Future<void> pick, DialogBloc* dialogs) {
  const auto alive = dialogs->lifetime();
  std::optional<std::string> failure;
  try {
    co_await pick;
  } catch (const engine::PlatformException& e) {
    failure = e.message.empty() ? std::string(e.what()) : e.message;
  }
  if (failure && alive) co_await dialogs->textNotification(*failure);
}
}  // namespace

Future<void> DialogBloc::imageSelector(std::string questionId, std::optional<std::string> defectId) {
  auto context = requireContext();
  auto& container = BlocProvider<AppBloc>::of(*context);
  const ThemeBloc* theme = container.themeBloc.get();
  UploadsBloc* uploads = container.uploadsBloc.get();
  // The builder is a plain lambda, not a coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  ui::WidgetBuilder builder = [this, theme, uploads, questionId, defectId](ui::BuildContext& dialogContext) {
    // The buttons live in views that the dialog's element holds, so they hold it weakly.
    std::weak_ptr<ui::BuildContext> self = dialogContext.weak();
    const auto& fonts = theme->getFonts();
    ui::BoxDecoration box;
    box.color = ui::Colors::white;
    box.borderRadius = ui::BorderRadius::circular(5);
    box.boxShadow = {softShadow(5)};
    ui::Views column = {
        sourceButton(
            "Take Photo", ui::Colors::black, fonts.defaultWhiteTextFont(),
            // A plain callback lambda, not a coroutine.
            // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
            [this, self, uploads, questionId, defectId] {
              auto context = self.lock();
              if (!context) return;
              ui::Navigator::pop(*context);
              unawaited(pickOrExplain(uploads->getImage(questionId, defectId), this));
            },
            "takePhoto"),
        ui::make<ui::SizedBox>({.height = 10.f}),
        sourceButton(
            "Upload From Gallery", ui::Colors::black, fonts.defaultWhiteTextFont(),
            // A plain callback lambda, not a coroutine.
            // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
            [this, self, uploads, questionId, defectId] {
              auto context = self.lock();
              if (!context) return;
              ui::Navigator::pop(*context);
              unawaited(pickOrExplain(uploads->selectDocuments(questionId, *context, defectId), this));
            },
            "uploadFromGallery"),
        ui::make<ui::Divider>({.height = 20, .thickness = 2, .color = ui::Colors::black}),
        sourceButton(
            "Cancel", ui::Colors::grey, fonts.defaultWhiteTextFont(),
            // A plain callback lambda, not a coroutine.
            // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
            [self] {
              if (auto context = self.lock()) ui::Navigator::pop(*context);
            },
            "cancel"),
    };
    return ui::make<ui::Dialog>(
        {.child = ui::make<ui::Container>(
             {.width = 200.f,
              .height = 200.f,
              .padding = ui::EdgeInsets::all(10),
              .decoration = box,
              .child = ui::make<ui::Column>(
                  {.children = std::move(column), .mainAxisAlignment = ui::MainAxisAlignment::center})}),
         .backgroundColor = ui::Colors::white,
         .elevation = 0,
         .radius = 5});
  };
  auto closed = ui::showDialog(*context, std::move(builder));
  co_await closed;
}

}  // namespace app
