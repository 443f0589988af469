#pragma once
#include <functional>

#include "engine/ui/element.h"

namespace engine::ui {

// The tap of a pressable view: takes the pointer when there is a callback, and calls it on a tap.
inline bool takeTap(PointerHandler& h, const std::function<void()>& onTap) {
  if (!onTap) return false;
  h.onTap = [onTap](Offset) { onTap(); };
  return true;
}

}  // namespace engine::ui
