#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"

namespace engine::ui {

// The app shell: theme, title and the root navigator with the home screen.
class MaterialApp : public StatelessView {
 public:
  struct Props {
    std::string title{};
    ViewPtr home{};
    std::map<std::string, WidgetBuilder> routes{};
    std::vector<std::shared_ptr<RouteObserver>> navigatorObservers{};
    ThemeData theme{};
    bool debugShowCheckedModeBanner = false;
  };
  explicit MaterialApp(Props p) : props(std::move(p)) {}
  Props props{};
  ViewPtr build(BuildContext& context) const override;
};

}  // namespace engine::ui
