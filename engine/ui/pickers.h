#pragma once
#include <chrono>
#include <functional>
#include <optional>

#include "engine/runtime/future.h"
#include "engine/ui/navigator.h"

namespace engine::ui {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  bool operator==(const TimeOfDay&) const = default;
};

// Wraps the picker (for a theme of its own).
using TransitionBuilder = std::function<ViewPtr(BuildContext&, ViewPtr child)>;

struct DatePickerOptions {
  std::chrono::year_month_day initialDate{};
  std::chrono::year_month_day firstDate{};
  std::chrono::year_month_day lastDate{};
  TransitionBuilder builder{};
};

// A calendar dialog; the future holds the chosen day, or nothing when cancelled.
Future<std::optional<std::chrono::year_month_day>> showDatePicker(BuildContext& context, DatePickerOptions options);

// An hour and minute dialog; the future holds the chosen time, or nothing when cancelled.
Future<std::optional<TimeOfDay>> showTimePicker(BuildContext& context, TimeOfDay initialTime,
                                                TransitionBuilder builder = {});

}  // namespace engine::ui
