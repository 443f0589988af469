#pragma once
#include "engine/ui/element.h"

namespace app {

// A placeholder screen for the Home page, which nothing publishes; its button leads to the forms.
class HomePage : public engine::ui::StatefulView {
 public:
  HomePage() = default;
  std::unique_ptr<engine::ui::State> createState() const override;
};

}  // namespace app
