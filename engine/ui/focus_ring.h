#pragma once
#include "engine/ui/element.h"
#include "engine/ui/geometry.h"

namespace engine::ui {

// The ring that shows which control has the keyboard: a blue band with a white line inside it, so that it shows
// on a light background (the blue), on a black button or a blue bar (the white), and on anything between.
struct FocusRing {
  static constexpr Color kBlue{0xFF1565C0};
  static constexpr Color kWhite{0xFFFFFFFF};
  static constexpr float kBlueWidth = 3;
  static constexpr float kWhiteWidth = 2;
  // The white line lies against what the control draws, and a little off its text.
  static constexpr float kOutset = kBlueWidth + kWhiteWidth;
  static constexpr float kTextGap = 3;

  // The outer edge of the band, in screen points.
  Rect outer{};

  // Where the ring of `focused` goes: around what the control itself draws (its fills, borders, images, marks,
  // and its texts kTextGap wider; not its margins, its shadows or the empty part of its box), kOutset outside it,
  // inside the window, at the edge of a list where the list cuts the control off, and clear of every text that
  // other views draw around it (a side that would cover one is drawn closer, at the text's edge). A control that
  // draws nothing gets a ring around its box.
  static FocusRing around(Element& focused, Size screen);
};

}  // namespace engine::ui
