#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/clock.h"

namespace packages {

// A moment with microsecond precision, seen either in the machine's local zone (the default, what every
// screen shows and stores) or in UTC (what a text ending in "Z" or an offset reads as). The calendar fields
// come from the C library (localtime_r / gmtime_r; mktime / timegm the other way), so the zone rules are the
// machine's, TZ included.
class DateTime {
 public:
  // The wall time of the current event loop's clock (the fake clock in tests), else the system's.
  static DateTime now();
  static DateTime fromMicrosecondsSinceEpoch(int64_t microseconds, bool isUtc = false);
  static DateTime fromWallTime(engine::WallTime time);
  // Local calendar fields; out-of-range fields carry over as mktime does (month 13 is January of the next year).
  static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0, int microsecond = 0);
  static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                      int millisecond = 0, int microsecond = 0);

  // ISO-8601 texts: "yyyy-MM-dd", optionally followed by "T" or a blank and "HH", ":mm", ":ss" and a fraction
  // of up to six digits (more are cut), optionally ending in "Z" or an offset ("+HH:mm", "+HHmm", "+HH").
  // Without a zone the text is local time; with one the result is in UTC.
  static std::optional<DateTime> tryParse(std::string_view text);
  // As tryParse; fails with the text "Invalid date format" followed by a new line and the text.
  static DateTime parse(std::string_view text);

  int64_t microsecondsSinceEpoch() const { return micros_; }
  bool isUtc() const { return utc_; }
  DateTime toLocal() const { return fromMicrosecondsSinceEpoch(micros_, false); }
  DateTime toUtc() const { return fromMicrosecondsSinceEpoch(micros_, true); }

  int year() const { return year_; }
  int month() const { return month_; }  // 1-12
  int day() const { return day_; }      // 1-31
  int hour() const { return hour_; }    // 0-23
  int minute() const { return minute_; }
  int second() const { return second_; }
  int millisecond() const { return static_cast<int>(subSecond_ / 1000); }
  int microsecond() const { return static_cast<int>(subSecond_ % 1000); }
  int weekday() const { return weekday_; }  // 0 = Sunday, as in struct tm

  // The same instant moved by a duration (exact microseconds, not calendar days).
  DateTime add(engine::Duration d) const;
  // Midnight (00:00:00.000000) of this moment's calendar day in its own zone.
  DateTime startOfDay() const;

  // "yyyy-MM-ddTHH:mm:ss.mmm", then three more digits of microseconds only when they are not zero, then "Z"
  // for a UTC moment; a local moment has no zone suffix.
  std::string toIso8601String() const;

  bool operator==(const DateTime& other) const { return micros_ == other.micros_ && utc_ == other.utc_; }
  // Orders by instant regardless of zone.
  std::strong_ordering operator<=>(const DateTime& other) const { return micros_ <=> other.micros_; }

 private:
  DateTime(int64_t micros, bool utc);
  int64_t micros_ = 0;
  bool utc_ = false;
  int year_ = 1970, month_ = 1, day_ = 1, hour_ = 0, minute_ = 0, second_ = 0, weekday_ = 4;
  int64_t subSecond_ = 0;
};

// A date pattern in the usual letters: y (yyyy four digits, yy two, y as is), M (M, MM, MMM short and MMMM long
// month name), d / dd, E (EEE short, EEEE long weekday name), H / HH (0-23), h / hh (1-12), m / mm, s / ss,
// S (fraction digits), a (AM / PM); text between single quotes is literal ('' is a quote); any other character
// is copied. Names are the C library's English ones.
class DateFormat {
 public:
  explicit DateFormat(std::string pattern) : pattern_(std::move(pattern)) {}
  std::string format(const DateTime& moment) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
};

}  // namespace packages
