#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "app/BLoCs/bloc.h"
#include "engine/ui/element.h"

namespace app {

// Hands a service (the container, for the app's one provider) to every view below it. It adds
// nothing to the view tree, and disposes the service when it leaves the tree.
template <class T = Bloc>
requires std::is_base_of_v<Bloc, T>
class BlocProvider : public engine::ui::StatefulView {
 public:
  struct Props {
    engine::ui::ViewPtr child{};
    std::shared_ptr<T> bloc{};
  };
  explicit BlocProvider(Props p) : props(std::move(p)) {}
  const Props props;

  std::unique_ptr<engine::ui::State> createState() const override { return std::make_unique<BlocProviderState>(); }

  // The service of the nearest enclosing provider of exactly this type. Registers no
  // dependency; fails when no such provider is above the context.
  static T& of(engine::ui::BuildContext& context) {
    const auto* provider = context.findAncestorViewOfExactType<BlocProvider<T>>();
    if (!provider || !provider->props.bloc) throw std::logic_error("No BlocProvider above this build context");
    return *provider->props.bloc;
  }

 private:
  class BlocProviderState : public engine::ui::StateOf<BlocProvider<T>> {
   public:
    engine::ui::ViewPtr build(engine::ui::BuildContext&) override { return this->widget().props.child; }
    void dispose() override {
      if (this->widget().props.bloc) this->widget().props.bloc->dispose();
    }
  };
};

}  // namespace app
