/*
 * Converts between a microsecond count since the epoch and calendar fields through the C library,
 * parses ISO-8601 text and formats moments by letter patterns. Every factory first works out the
 * microsecond count and hands it to the private constructor. The constructor splits that count
 * into whole seconds and a sub-second remainder, then asks gmtime_r or localtime_r for the fields.
 * Formatting reads only those stored fields, so a moment's zone flag decides both its fields and
 * its text.
 */
#include "packages/date_time/date_time.h"

#include <cstdio>
#include <ctime>
#include <regex>
#include <stdexcept>

#include "engine/runtime/event_loop.h"

namespace packages {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;

// Division that rounds toward negative infinity instead of toward zero: floorDiv(-1, 1000000) is
// -1 where plain division gives 0, so a moment before the epoch still gets a sub-second part
// between 0 and 999999.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::tm fieldsToTm(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // let the zone rules decide
  return tm;
}

// The magnitude is zero-padded to at least `width` digits and the sign goes in front, outside the
// width: pad(-5, 4) gives "-0005", and pad(12345, 4) gives "12345" uncut.
std::string pad(int64_t value, int width) {
  char buffer[32];
  if (value < 0) {
    std::snprintf(buffer, sizeof buffer, "-%0*lld", width, static_cast<long long>(-value));
  } else {
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
  }
  return buffer;
}

// Names (months, weekdays, the AM/PM marker) come from strftime.
std::string strftimeField(const DateTime& moment, const char* conversion) {
  // Only the fields that the name conversions read are filled; the weekday comes from the stored
  // value because nothing here normalises the tm.
  std::tm tm{};
  tm.tm_year = moment.year() - 1900;
  tm.tm_mon = moment.month() - 1;
  tm.tm_mday = moment.day();
  tm.tm_hour = moment.hour();
  tm.tm_min = moment.minute();
  tm.tm_sec = moment.second();
  tm.tm_wday = moment.weekday();
  char buffer[64];
  // strftime returns 0 when the text does not fit the buffer, which yields an empty field.
  size_t n = std::strftime(buffer, sizeof buffer, conversion, &tm);
  return std::string(buffer, n);
}

}  // namespace

// Example: micros -1 gives seconds -1 and subSecond_ 999999, that is 23:59:59.999999 on the last
// day of 1969 in UTC; seconds the C library cannot turn into fields throw out_of_range.
DateTime::DateTime(int64_t micros, bool utc) : micros_(micros), utc_(utc) {
  int64_t seconds = floorDiv(micros, kMicrosPerSecond);
  subSecond_ = micros - seconds * kMicrosPerSecond;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (utc ? gmtime_r(&t, &tm) == nullptr : localtime_r(&t, &tm) == nullptr) {
    throw std::out_of_range("DateTime out of range: " + std::to_string(micros));
  }
  year_ = tm.tm_year + 1900;
  month_ = tm.tm_mon + 1;
  day_ = tm.tm_mday;
  hour_ = tm.tm_hour;
  minute_ = tm.tm_min;
  second_ = tm.tm_sec;
  weekday_ = tm.tm_wday;
}

DateTime DateTime::now() {
  // Inside an event loop its clock is read, so a fake clock in tests decides the time; either way
  // the moment is local.
  if (auto* loop = engine::EventLoop::currentOrNull()) return fromWallTime(loop->clock().wallNow());
  return fromWallTime(std::chrono::system_clock::now());
}

DateTime DateTime::fromMicrosecondsSinceEpoch(int64_t microseconds, bool isUtc) {
  return DateTime(microseconds, isUtc);
}

DateTime DateTime::fromWallTime(engine::WallTime time) {
  // The cast truncates anything finer than a microsecond.
  return DateTime(std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count(), false);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond) {
  std::tm tm = fieldsToTm(year, month, day, hour, minute, second);
  // mktime carries over out-of-range fields and applies the local offset; the sub-second parts are
  // added to the instant without carrying, so millisecond 1500 moves the moment 1.5 seconds.
  std::time_t t = std::mktime(&tm);
  return DateTime(static_cast<int64_t>(t) * kMicrosPerSecond + int64_t{millisecond} * 1000 + microsecond, false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       int microsecond) {
  std::tm tm = fieldsToTm(year, month, day, hour, minute, second);
  // timegm is mktime's UTC counterpart: the same carrying, no zone offset.
  std::time_t t = timegm(&tm);
  return DateTime(static_cast<int64_t>(t) * kMicrosPerSecond + int64_t{millisecond} * 1000 + microsecond, true);
}

std::optional<DateTime> DateTime::tryParse(std::string_view text) {
  // Groups: 1 signed year of four to six digits, 2 and 3 month and day, 4 to 6 hour, minute and
  // second, 7 fraction digits, 8 the whole zone part, 9 the offset sign, 10 and 11 offset hours
  // and minutes.
  static const std::regex pattern(
      R"(^([+-]?\d{4,6})-(\d\d)-(\d\d)(?:[T ](\d\d)(?::(\d\d)(?::(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)");
  std::cmatch m;
  // Texts longer than 64 characters are refused before the regex runs.
  if (text.size() > 64 || !std::regex_match(text.data(), text.data() + text.size(), m, pattern)) return std::nullopt;
  // An absent group reads as 0, so "2024-05-01" is midnight.
  auto number = [&](int group) { return m[group].matched ? std::stoi(m[group].str()) : 0; };
  int year = number(1), month = number(2), day = number(3), hour = number(4), minute = number(5), second = number(6);
  int64_t fraction = 0;
  if (m[7].matched) {
    // The fraction becomes microseconds: ".5" pads to "500000", and ".1234567" is cut to "123456".
    std::string digits = m[7].str().substr(0, 6);
    digits.append(6 - digits.size(), '0');
    fraction = std::stoll(digits);
  }
  // The regex bounds only digit counts, so ranges are checked here: "2024-13-01" gives nothing.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The day must exist in its month: 31 April comes back from timegm as 1 May.
  std::tm check = fieldsToTm(year, month, day, 0, 0, 0);
  timegm(&check);
  if (check.tm_mday != day) return std::nullopt;

  // Group 8 covers both "Z" and an offset, so "Z" alone leaves offsetMinutes at 0.
  bool zoned = m[8].matched;
  if (!zoned) {
    // local() takes no fraction, so it is added to the instant afterwards.
    DateTime local = DateTime::local(year, month, day, hour, minute, second);
    return DateTime(local.micros_ + fraction, false);
  }
  int offsetMinutes = 0;
  if (m[9].matched) {
    int hours = number(10), minutes = number(11);
    if (hours > 23 || minutes > 59) return std::nullopt;
    // "+05:30" gives 330 minutes and "-0100" gives -60.
    offsetMinutes = (hours * 60 + minutes) * (m[9].str() == "-" ? -1 : 1);
  }
  DateTime fields = DateTime::utc(year, month, day, hour, minute, second);
  // The offset is subtracted to reach UTC: "10:00+05:30" becomes 04:30Z.
  return DateTime(fields.micros_ + fraction - int64_t{offsetMinutes} * 60 * kMicrosPerSecond, true);
}

DateTime DateTime::parse(std::string_view text) {
  if (auto parsed = tryParse(text)) return *parsed;
  throw std::invalid_argument("Invalid date format\n" + std::string(text));
}

// The zone flag is kept and the fields are derived again from the new count.
DateTime DateTime::add(engine::Duration d) const { return DateTime(micros_ + d.count(), utc_); }

// Rebuilt from the date fields with a zero time, through mktime for a local moment.
DateTime DateTime::startOfDay() const { return utc_ ? utc(year_, month_, day_) : local(year_, month_, day_); }

std::string DateTime::toIso8601String() const {
  // Years 0 to 9999 take four digits; others take six plus a sign: -1 gives "-000001" and 10000
  // gives "+010000".
  std::string text = (year_ >= 0 && year_ <= 9999) ? pad(year_, 4) : (year_ < 0 ? pad(year_, 6) : "+" + pad(year_, 6));
  text += "-" + pad(month_, 2) + "-" + pad(day_, 2) + "T" + pad(hour_, 2) + ":" + pad(minute_, 2) + ":" +
          pad(second_, 2) + "." + pad(millisecond(), 3);
  // 12:00:00.000500 prints ".000500", while .123000 prints only ".123".
  if (microsecond() != 0) text += pad(microsecond(), 3);
  if (utc_) text += "Z";
  return text;
}

// The pattern is scanned once: a quote starts literal text, and any other character is taken with
// its run of repeats, whose length picks the form.
std::string DateFormat::format(const DateTime& moment) const {
  std::string out;
  const std::string& p = pattern_;
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    // "'o''clock'" yields o'clock: a doubled quote inside or at the start of a literal is one
    // quote.
    if (c == '\'') {
      size_t j = i + 1;
      if (j < p.size() && p[j] == '\'') {  // '' is one quote
        out += '\'';
        i = j + 1;
        continue;
      }
      while (j < p.size()) {
        if (p[j] == '\'') {
          if (j + 1 < p.size() && p[j + 1] == '\'') {
            out += '\'';
            j += 2;
            continue;
          }
          break;
        }
        out += p[j++];
      }
      // Skips the closing quote; an unclosed literal copies to the end, and i then passes the
      // size, which ends the loop.
      i = j + 1;
      continue;
    }
    size_t run = 1;
    while (i + run < p.size() && p[i + run] == c) ++run;
    int n = static_cast<int>(run);
    switch (c) {
      case 'y':
        // "yy" keeps year % 100 (2024 gives "24"); any other count pads, so "yyyyy" gives "02024".
        out += n == 2 ? pad(moment.year() % 100, 2) : pad(moment.year(), n);
        break;
      case 'M':
        out += n >= 4 ? strftimeField(moment, "%B") : n == 3 ? strftimeField(moment, "%b") : pad(moment.month(), n);
        break;
      case 'd':
        out += pad(moment.day(), n);
        break;
      case 'E':
        out += n >= 4 ? strftimeField(moment, "%A") : strftimeField(moment, "%a");
        break;
      case 'H':
        out += pad(moment.hour(), n);
        break;
      case 'h':
        // Hours 0 and 12 both print as 12.
        out += pad(moment.hour() % 12 == 0 ? 12 : moment.hour() % 12, n);
        break;
      case 'm':
        out += pad(moment.minute(), n);
        break;
      case 's':
        out += pad(moment.second(), n);
        break;
      case 'S':
        // The six-digit fraction is cut to n digits: 123456 microseconds with "SS" gives "12";
        // more than six S still give six.
        out += pad(moment.millisecond() * 1000 + moment.microsecond(), 6).substr(0, std::min(n, 6));
        break;
      case 'a':
        out += strftimeField(moment, "%p");
        break;
      default:
        // Unknown characters are copied with their whole run.
        out.append(run, c);
    }
    i += run;
  }
  return out;
}

}  // namespace packages
