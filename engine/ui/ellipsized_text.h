#pragma once
#include <string>
#include <utility>

#include "engine/ui/basic_views.h"

namespace engine::ui {

// A text of one line: when it does not fit its width, the line is cut at a character and ends in an ellipsis
// inside the width, so it never runs into what is beside or below it.
class EllipsizedText : public Text {
 public:
  explicit EllipsizedText(Props p) : Text(oneLine(std::move(p))) {}
  Size performLayout(Element& self, const BoxConstraints& c) const override;

 private:
  static Props oneLine(Props p) {
    p.maxLines = 1;
    return p;
  }
};

inline ViewPtr ellipsizedText(std::string data, TextStyle style = {}, TextAlign align = TextAlign::start) {
  return make<EllipsizedText>({std::move(data), std::move(style), align, 1});
}

}  // namespace engine::ui
