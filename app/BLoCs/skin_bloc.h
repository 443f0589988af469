#pragma once
#include <memory>

#include "app/BLoCs/bloc.h"
#include "app/dataTypes/skin.h"
#include "app/dataTypes/style_data.h"
#include "app/prelude.h"

namespace app {

// The built-in look settings, built at their first use.
const Json& skin();
const Json& style();

// Holds the Skin and the StyleData read from the built-in maps.
class SkinBloc : public Bloc {
 public:
  SkinBloc();
  std::shared_ptr<const Skin> getSkin() const { return skin_; }
  const StyleData& getStyle() const { return style_; }
  void dispose() override;

 private:
  std::shared_ptr<const Skin> skin_;
  StreamController<std::shared_ptr<const Skin>> skinStream_ =
      StreamController<std::shared_ptr<const Skin>>::broadcast();
  StyleData style_;
  StreamController<StyleData> styleStream_ = StreamController<StyleData>::broadcast();
};

}  // namespace app
