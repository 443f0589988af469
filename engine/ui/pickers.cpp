/*
 * Builds the date and time picker dialogs and the two functions that open them. showDatePicker and
 * showTimePicker open a dialog route through showDialog whose content is a stateful dialog view,
 * optionally wrapped by the caller's transition builder. Each dialog state holds the value being
 * picked, adds a key handler on the view root in initState and removes it in dispose, and closes
 * its route with Navigator::pop carrying that value on OK or Return. unwrapResult turns the
 * route's popped future of std::any into an optional of the expected type, empty when the dialog
 * closed without such a value.
 */
#include "engine/ui/pickers.h"

#include <algorithm>
#include <cstdio>

#include "engine/ui/scaffold.h"
#include "engine/ui/theme.h"
#include "engine/ui/view_root.h"

namespace engine::ui {

namespace ch = std::chrono;

namespace {
// Indexed by month number minus one; the date headline prints only the first three letters of each
// name through %.3s.
const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
// Ordered from Sunday so that weekday::c_encoding(), where Sunday is 0, indexes it directly; the
// grid header shows only the first letter of each.
const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The key is "picker-" followed by the label, so the buttons built here are told apart only by
// their labels (CANCEL, OK, -1, +1).
ViewPtr textButton(const std::string& label, Color color, VoidCallback onTap) {
  return make<GestureDetector>(
      {make<Padding>({EdgeInsets::symmetric(16, 10), text(label, TextStyle{color, 14, FontWeight::bold, {}})}),
       std::move(onTap)},
      ValueKey("picker-" + label));
}

// The CANCEL / OK row of a picker: OK closes the dialog with what is picked, CANCEL with nothing.
ViewPtr footer(Color color, const State& state, const std::function<std::any()>& picked) {
  // The buttons keep a pointer to the state and ask it for its context when tapped, and OK calls
  // picked at tap time, so the result is whatever is selected at that moment.
  const State* s = &state;
  return make<Padding>(
      {EdgeInsets::all(8),
       make<Row>({.children = {textButton("CANCEL", color, [s] { Navigator::pop(s->context()); }),
                               textButton("OK", color, [s, picked] { Navigator::pop(s->context(), picked()); })},
                  .mainAxisAlignment = MainAxisAlignment::end})});
}

// Year padded to four digits, month and day to two, giving ten characters that fit the buffer;
// used in the keys of the day cells as "day-" plus this string.
std::string isoDay(ch::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return buf;
}

// May yield null, so every caller checks the root before adding or removing a key handler.
ViewRoot* rootOf(const State& s) { return detail::elementOf(s.context()).root(); }

// Without a builder the child is returned as it is.
ViewPtr withBuilder(BuildContext& context, const TransitionBuilder& b, ViewPtr child) {
  return b ? b(context, std::move(child)) : child;
}

class DatePickerDialog : public StatefulView {
 public:
  struct Props {
    DatePickerOptions options{};
  };
  explicit DatePickerDialog(Props p) : props(std::move(p)) {}
  Props props{};

  class DateState : public StateOf<DatePickerDialog> {
   public:
    // The shown month starts as the month of the initial date; the handler is added with this
    // state as owner so that dispose can remove it by the same owner.
    void initState() override {
      selected_ = widget().props.options.initialDate;
      shown_ = selected_.year() / selected_.month();
      // The arrows move the chosen day (a day, a week), Return takes it; Escape cancels as the back action.
      if (auto* root = rootOf(*this)) root->addKeyHandler(this, [this](const KeyPress& k) { return key(k); });
    }
    void dispose() override {
      if (auto* root = rootOf(*this)) root->removeKeyHandler(this);
    }
    // Arrows turn into a day offset that is applied below; Return pops with the selected date; any
    // other key returns false, leaving it unhandled here.
    bool key(const KeyPress& k) {
      int days = 0;
      switch (k.code) {
        case KeyCode::left:
          days = -1;
          break;
        case KeyCode::right:
          days = 1;
          break;
        case KeyCode::up:
          days = -7;
          break;
        case KeyCode::down:
          days = 7;
          break;
        case KeyCode::enter:
          Navigator::pop(context(), std::any(selected_));
          return true;
        default:
          return false;
      }
      const auto& opt = widget().props.options;
      // The move is clamped to the allowed range, so Right on the last date keeps it; std::clamp
      // needs firstDate not after lastDate.
      ch::sys_days next =
          std::clamp(ch::sys_days(selected_) + ch::days(days), ch::sys_days(opt.firstDate), ch::sys_days(opt.lastDate));
      // The shown month follows the selection, so an arrow that crosses a month edge switches the
      // grid to the new month.
      setState([&] {
        selected_ = ch::year_month_day(next);
        shown_ = selected_.year() / selected_.month();
      });
      return true;
    }
    ViewPtr build(BuildContext& context) override {
      const auto& opt = widget().props.options;
      const auto& scheme = Theme::of(context).colorScheme;
      // Weekday of the selected date, used to index kWeekdays for the headline "weekday, month
      // abbreviation, day".
      ch::weekday wd{ch::sys_days(selected_)};
      char headline[48];
      std::snprintf(headline, sizeof headline, "%s, %.3s %u", kWeekdays[wd.c_encoding()],
                    kMonths[unsigned(selected_.month()) - 1], unsigned(selected_.day()));
      Views rows{};
      rows.push_back(make<Container>(
          {.padding = EdgeInsets::all(20),
           .color = scheme.primary,
           .child =
               make<Column>({.children = {text("SELECT DATE", TextStyle{scheme.onPrimary, 12, {}, {}}), sizedBox({}, 8),
                                          text(headline, TextStyle{scheme.onPrimary, 28, FontWeight::bold, {}})},
                             .crossAxisAlignment = CrossAxisAlignment::start,
                             .mainAxisSize = MainAxisSize::min})}));
      char month[40];
      std::snprintf(month, sizeof month, "%s %d", kMonths[unsigned(shown_.month()) - 1], int(shown_.year()));
      // The month arrows get a callback only while the shown month is after the first allowed
      // month or before the last one; otherwise they get an empty VoidCallback.
      auto firstMonth = opt.firstDate.year() / opt.firstDate.month();
      auto lastMonth = opt.lastDate.year() / opt.lastDate.month();
      rows.push_back(make<Padding>(
          {EdgeInsets::only(20, 4, 4, 0),
           make<Row>({.children = {make<Expanded>({text(month, TextStyle{scheme.onSurface, 14, FontWeight::bold, {}})}),
                                   make<IconButton>({IconData::chevronLeft, scheme.onSurface,
                                                     shown_ > firstMonth ? VoidCallback([this] {
                                                       // Changing the month moves only the shown grid; the
                                                       // selected date stays as it was.
                                                       setState([&] { shown_ -= ch::months(1); });
                                                     })
                                                                         : VoidCallback()},
                                                    ValueKey("picker-previous-month")),
                                   make<IconButton>({IconData::chevronRight, scheme.onSurface,
                                                     shown_ < lastMonth ? VoidCallback([this] {
                                                       setState([&] { shown_ += ch::months(1); });
                                                     })
                                                                        : VoidCallback()},
                                                    ValueKey("picker-next-month"))}})}));
      Views head{};
      for (const char* w : kWeekdays)
        head.push_back(
            sizedBox(40, 28, make<Center>({text(std::string(1, w[0]), TextStyle{Color(0x99000000), 12, {}, {}})})));
      rows.push_back(make<Row>({.children = head, .mainAxisAlignment = MainAxisAlignment::center}));

      // lead is the weekday of the first of the month, the number of blank cells before day 1. A
      // cell's day is week*7+col-lead+1; with lead 3, cells 0 to 2 are blank and cell 3 is day 1.
      // Six rows of seven cells cover the worst case, lead 6 plus 31 days, that is 37 cells.
      ch::sys_days first{shown_ / ch::day(1)};
      unsigned lead = ch::weekday(first).c_encoding();
      unsigned days = unsigned((shown_ / ch::last).day());
      ch::sys_days lo{opt.firstDate}, hi{opt.lastDate};
      for (unsigned week = 0; week < 6; ++week) {
        Views cells{};
        for (unsigned col = 0; col < 7; ++col) {
          int index = int(week * 7 + col) - int(lead) + 1;
          if (index < 1 || unsigned(index) > days) {
            cells.push_back(sizedBox(40, 40));
            continue;
          }
          ch::year_month_day day = shown_ / ch::day(unsigned(index));
          ch::sys_days sd{day};
          // Days outside the allowed range are drawn grey and get no gesture detector, so they
          // cannot be tapped.
          bool enabled = sd >= lo && sd <= hi;
          bool isSelected = day == selected_;
          Color fg = isSelected ? scheme.onPrimary : enabled ? scheme.onSurface : Color(0x61000000);
          ViewPtr label = make<Center>({text(std::to_string(index), TextStyle{fg, 13, {}, {}})});
          ViewPtr cell = make<Container>(
              {.width = 36.f,
               .height = 36.f,
               .margin = EdgeInsets::all(2),
               .decoration =
                   isSelected ? std::optional(BoxDecoration{.color = scheme.primary, .circle = true}) : std::nullopt,
               .child = label});
          // A tap only sets the selection; the day already lies in the shown month, so shown_
          // needs no update.
          if (enabled)
            cell = make<GestureDetector>({cell, [this, day] { setState([&] { selected_ = day; }); }},
                                         ValueKey("day-" + isoDay(day)));
          cells.push_back(cell);
        }
        // The days are reached by the arrow keys, not one Tab each.
        rows.push_back(
            make<ExcludeFocus>({make<Row>({.children = cells, .mainAxisAlignment = MainAxisAlignment::center})}));
      }
      // OK pops with a std::any holding a year_month_day, the type unwrapResult looks for in
      // showDatePicker.
      rows.push_back(footer(scheme.primary, *this, [this] { return std::any(selected_); }));
      return make<Dialog>({make<Column>({.children = rows,
                                         .crossAxisAlignment = CrossAxisAlignment::stretch,
                                         .mainAxisSize = MainAxisSize::min}),
                           scheme.surface, 24, 4});
    }

   private:
    ch::year_month_day selected_{};
    // This starting month is replaced in initState before the first build.
    ch::year_month shown_{ch::year(2000) / 1};
  };
  std::unique_ptr<State> createState() const override { return std::make_unique<DateState>(); }
};

class TimePickerDialog : public StatefulView {
 public:
  struct Props {
    TimeOfDay initial{};
  };
  explicit TimePickerDialog(Props p) : props(p) {}
  Props props{};

  class TimeState : public StateOf<TimePickerDialog> {
   public:
    void initState() override {
      time_ = widget().props.initial;
      // Left and Right choose the hour or the minute, Up and Down change it, Return takes the time.
      if (auto* root = rootOf(*this)) root->addKeyHandler(this, [this](const KeyPress& k) { return key(k); });
    }
    void dispose() override {
      if (auto* root = rootOf(*this)) root->removeKeyHandler(this);
    }
    // Left selects the hour and Right the minute. Up and Down step the chosen part with
    // wrap-around: hour 0 with Down gives (0-1+24)%24 = 23, minute 59 with Up gives (59+1+60)%60 =
    // 0.
    bool key(const KeyPress& k) {
      switch (k.code) {
        case KeyCode::left:
        case KeyCode::right:
          setState([&] { hours_ = k.code == KeyCode::left; });
          return true;
        case KeyCode::up:
        case KeyCode::down: {
          const int step = k.code == KeyCode::up ? 1 : -1;
          setState([&] {
            if (hours_)
              time_.hour = (time_.hour + step + 24) % 24;
            else
              time_.minute = (time_.minute + step + 60) % 60;
          });
          return true;
        }
        case KeyCode::enter:
          Navigator::pop(context(), std::any(time_));
          return true;
        default:
          return false;
      }
    }
    ViewPtr build(BuildContext& context) override {
      const auto& scheme = Theme::of(context).colorScheme;
      char hh[16], mm[16];
      std::snprintf(hh, sizeof hh, "%02d", time_.hour);
      std::snprintf(mm, sizeof mm, "%02d", time_.minute);
      auto part = [&](const char* t, bool active, VoidCallback tap, const char* key) {
        return make<GestureDetector>(
            {make<Container>(
                 {.padding = EdgeInsets::symmetric(10, 4),
                  .decoration = BoxDecoration{.color = active ? scheme.onPrimary.withAlpha(0x33) : Colors::transparent,
                                              .borderRadius = BorderRadius::circular(4)},
                  .child = text(t, TextStyle{scheme.onPrimary, 44, FontWeight::bold, {}})}),
             std::move(tap)},
            ValueKey(key));
      };
      Views rows{};
      rows.push_back(make<Container>(
          {.padding = EdgeInsets::all(20),
           .color = scheme.primary,
           .child = make<Column>(
               {.children = {text("SELECT TIME", TextStyle{scheme.onPrimary, 12, {}, {}}), sizedBox({}, 8),
                             make<Row>({.children = {part(
                                                         hh, hours_, [this] { setState([&] { hours_ = true; }); },
                                                         "picker-hours"),
                                                     text(":", TextStyle{scheme.onPrimary, 44, FontWeight::bold, {}}),
                                                     part(
                                                         mm, !hours_, [this] { setState([&] { hours_ = false; }); },
                                                         "picker-minutes")},
                                        .mainAxisAlignment = MainAxisAlignment::center})},
                .crossAxisAlignment = CrossAxisAlignment::start,
                .mainAxisSize = MainAxisSize::min})}));
      // The hour grid shows all 24 hours in four rows of six; the minute grid shows 12 values in
      // two rows, every fifth minute, e.g. row 1, column 2 gives (6+2)*5 = 40.
      int count = hours_ ? 24 : 12;
      for (int r = 0; r < count / 6; ++r) {
        Views cells{};
        for (int c = 0; c < 6; ++c) {
          int v = hours_ ? r * 6 + c : (r * 6 + c) * 5;
          bool sel = hours_ ? time_.hour == v : time_.minute == v;
          char label[16];
          std::snprintf(label, sizeof label, "%02d", v);
          cells.push_back(make<GestureDetector>(
              {make<Container>(
                   {.width = 40.f,
                    .height = 36.f,
                    .margin = EdgeInsets::all(2),
                    .decoration =
                        sel ? std::optional(BoxDecoration{.color = scheme.primary, .circle = true}) : std::nullopt,
                    .child =
                        make<Center>({text(label, TextStyle{sel ? scheme.onPrimary : scheme.onSurface, 13, {}, {}})})}),
               [this, v] {
                 // Picking an hour switches to the minute grid; picking a minute leaves the minute
                 // grid shown.
                 setState([&] {
                   if (hours_) {
                     time_.hour = v;
                     hours_ = false;
                   } else {
                     time_.minute = v;
                   }
                 });
               }},
              ValueKey(std::string(hours_ ? "hour-" : "minute-") + std::to_string(v))));
        }
        rows.push_back(
            make<ExcludeFocus>({make<Row>({.children = cells, .mainAxisAlignment = MainAxisAlignment::center})}));
      }
      // Only in minute mode, for minutes between the five-minute steps; -1 adds 59 modulo 60 so
      // that 0 wraps to 59 without going negative.
      if (!hours_)
        rows.push_back(
            make<Row>({.children = {textButton("-1", scheme.primary,
                                               [this] { setState([&] { time_.minute = (time_.minute + 59) % 60; }); }),
                                    textButton("+1", scheme.primary,
                                               [this] { setState([&] { time_.minute = (time_.minute + 1) % 60; }); })},
                       .mainAxisAlignment = MainAxisAlignment::center}));
      // OK pops with a std::any holding a TimeOfDay, which showTimePicker unwraps.
      rows.push_back(footer(scheme.primary, *this, [this] { return std::any(time_); }));
      return make<Dialog>({make<Column>({.children = rows,
                                         .crossAxisAlignment = CrossAxisAlignment::stretch,
                                         .mainAxisSize = MainAxisSize::min}),
                           scheme.surface, 24, 4});
    }

   private:
    TimeOfDay time_{};
    bool hours_ = true;
  };
  std::unique_ptr<State> createState() const override { return std::make_unique<TimeState>(); }
};

// Errors of the popped future are passed on as errors. A value of another type, or the empty
// std::any that CANCEL and other result-less pops give, completes with nullopt.
template <class T>
Future<std::optional<T>> unwrapResult(const Future<std::any>& popped) {
  Promise<std::optional<T>> out{};
  popped.onComplete([out](const Future<std::any>& f) mutable {
    if (f.hasError()) {
      out.completeError(f.errorPtr());
      return;
    }
    const std::any& v = f.get();
    if (auto* t = std::any_cast<T>(&v))
      out.complete(*t);
    else
      out.complete(std::nullopt);
  });
  return out.future();
}
}  // namespace

// The options are moved into the route's builder, and each build of the route makes a new dialog
// view from a copy of them.
Future<std::optional<ch::year_month_day>> showDatePicker(BuildContext& context, DatePickerOptions options) {
  return unwrapResult<ch::year_month_day>(showDialog(context, [options = std::move(options)](BuildContext& c) {
    return withBuilder(c, options.builder, make<DatePickerDialog>({options}));
  }));
}

// The initial time and the builder are held by the route's builder, so every build starts a dialog
// from the same initial time.
Future<std::optional<TimeOfDay>> showTimePicker(BuildContext& context, TimeOfDay initialTime,
                                                TransitionBuilder builder) {
  return unwrapResult<TimeOfDay>(showDialog(context, [initialTime, builder = std::move(builder)](BuildContext& c) {
    return withBuilder(c, builder, make<TimePickerDialog>({initialTime}));
  }));
}

}  // namespace engine::ui
