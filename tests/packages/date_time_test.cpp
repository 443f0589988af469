/*
 * Tests the DateTime and DateFormat package: formatting, ISO-8601 output, zone conversion,
 * parsing, the loop clock and arithmetic. The fixture sets TZ before each test and afterwards
 * restores the earlier value, or removes it if there was none. It calls tzset both times so the C
 * library's zone state follows. Cases build moments with DateTime::local or utc and compare the
 * text that format or toIso8601String gives. The last test also moves the LoopTest clock with
 * advance.
 */
#include "packages/date_time/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/loop_fixture.h"

namespace {

using packages::DateFormat;
using packages::DateTime;

// Every case runs in a fixed zone ten hours east of UTC without daylight saving, so local fields are known.
class DateTimeTest : public testing_support::LoopTest {
 protected:
  void SetUp() override {
    // The earlier value is copied into savedTz_ before setenv, because the pointer getenv returns
    // need not stay valid once the variable changes.
    const char* old = std::getenv("TZ");
    if (old != nullptr) savedTz_ = old;
    hadTz_ = old != nullptr;
    // In POSIX notation XYZ-10 is a zone named XYZ whose offset is subtracted from local time to
    // give UTC, i.e. UTC+10, with no daylight rule.
    setenv("TZ", "XYZ-10", 1);
    tzset();
  }
  // Restoring exactly what was there, including an unset TZ, keeps the zone of later tests
  // unchanged.
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

struct FormatCase {
  int hour, minute;
  const char* pattern;
  const char* shown;
};

TEST_F(DateTimeTest, PatternsOfTheScreensAcrossTheDay) {
  // Every case falls on 4 March 2021, a Thursday. h and hh give the 1-12 hour with 0 shown as 12,
  // and EEE and MMM give short names while EEEE and MMMM give full ones. yy gives two digits of
  // the year, quoted text is literal and '' is one quote.
  const FormatCase cases[] = {
      {0, 0, "H:mm a", "0:00 AM"},           // midnight
      {9, 5, "H:mm a", "9:05 AM"},           //
      {12, 0, "H:mm a", "12:00 PM"},         // noon
      {13, 45, "H:mm a", "13:45 PM"},        // the hour runs 0-23 and the marker follows it
      {23, 59, "H:mm a", "23:59 PM"},        //
      {13, 45, "dd-MM-yyyy", "04-03-2021"},  //
      {13, 45, "dd-MM-yyyy H:mm a", "04-03-2021 13:45 PM"},
      {0, 0, "h:mm a", "12:00 AM"},
      {13, 45, "hh:mm a", "01:45 PM"},
      {13, 45, "d MMM yyyy, EEE", "4 Mar 2021, Thu"},
      {13, 45, "EEEE d MMMM yy", "Thursday 4 March 21"},
      {13, 45, "HH:mm:ss 'at' yyyy''", "13:45:00 at 2021'"},
  };
  for (const auto& c : cases) {
    // Seconds and fractions are left at zero, as 13:45:00 in the last case shows.
    DateTime moment = DateTime::local(2021, 3, 4, c.hour, c.minute);
    EXPECT_EQ(DateFormat(c.pattern).format(moment), c.shown) << c.pattern << " at " << c.hour << ":" << c.minute;
  }
}

struct IsoCase {
  DateTime moment;
  const char* text;
};

TEST_F(DateTimeTest, IsoTextsShowMicrosecondsOnlyWhenNotZeroAndZOnlyForUtc) {
  // Milliseconds always appear with three digits, and three more follow only when microseconds are
  // not zero: 0 ms and 500 us give .000500. Year 987 is padded to four digits.
  const IsoCase cases[] = {
      {DateTime::local(2021, 3, 4, 13, 45), "2021-03-04T13:45:00.000"},
      {DateTime::local(2021, 3, 4, 0, 0), "2021-03-04T00:00:00.000"},
      {DateTime::local(2021, 3, 4, 9, 5, 7, 1), "2021-03-04T09:05:07.001"},
      {DateTime::local(2021, 3, 4, 9, 5, 7, 1, 2), "2021-03-04T09:05:07.001002"},
      {DateTime::local(2021, 3, 4, 9, 5, 7, 0, 500), "2021-03-04T09:05:07.000500"},
      {DateTime::utc(2021, 3, 4, 13, 45), "2021-03-04T13:45:00.000Z"},
      {DateTime::local(987, 1, 2), "0987-01-02T00:00:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.moment.toIso8601String(), c.text);
}

TEST_F(DateTimeTest, LocalFieldsFollowTheZone) {
  DateTime utcNoon = DateTime::utc(2021, 3, 4, 12, 0);
  DateTime local = utcNoon.toLocal();
  // Noon UTC plus ten hours is 22:00 on the same day; only the fields shown change, not the
  // instant.
  EXPECT_EQ(local.hour(), 22);
  EXPECT_EQ(local.day(), 4);
  EXPECT_EQ(local.microsecondsSinceEpoch(), utcNoon.microsecondsSinceEpoch());
  // 20:00 UTC is 06:00 on the next local day.
  EXPECT_EQ(DateTime::utc(2021, 3, 4, 20, 0).toLocal().day(), 5);  // past local midnight
  // Local midnight on 4 March is 14:00 UTC on 3 March.
  EXPECT_EQ(DateTime::local(2021, 3, 4).toUtc().toIso8601String(), "2021-03-03T14:00:00.000Z");
}

struct ParseCase {
  const char* text;
  const char* iso;  // nullptr: refused
  bool utc;
};

TEST_F(DateTimeTest, ParsingLocalAndZonedTexts) {
  // Fractions beyond six digits are cut, not rounded: .1234567 gives .123456. A space may stand
  // for T, and the time may be left out. Texts with Z or an offset become UTC: +10:00 subtracts
  // ten hours, -0230 adds two and a half (01:45 gives 04:15), and -02 carries 23:00 to 01:00 the
  // next day. Refused are a day that does not exist, month 13, hour 24, day-first order, empty
  // text and non-dates.
  const ParseCase cases[] = {
      {"2021-03-04T13:45:00.000", "2021-03-04T13:45:00.000", false},
      {"2021-03-04T13:45:00.123456", "2021-03-04T13:45:00.123456", false},
      {"2021-03-04T13:45:00.1234567", "2021-03-04T13:45:00.123456", false},
      {"2021-03-04 13:45", "2021-03-04T13:45:00.000", false},
      {"2021-03-04", "2021-03-04T00:00:00.000", false},
      {"2021-03-04T13:45:00.000Z", "2021-03-04T13:45:00.000Z", true},
      {"2021-03-04T13:45:00+10:00", "2021-03-04T03:45:00.000Z", true},
      {"2021-03-04T01:45:00-0230", "2021-03-04T04:15:00.000Z", true},
      {"2021-03-04T23:00:00-02", "2021-03-05T01:00:00.000Z", true},
      {"2021-02-29", nullptr, false},
      {"2021-13-01", nullptr, false},
      {"2021-03-04T24:00", nullptr, false},
      {"04-03-2021", nullptr, false},
      {"", nullptr, false},
      {"true", nullptr, false},
  };
  for (const auto& c : cases) {
    auto parsed = DateTime::tryParse(c.text);
    if (c.iso == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->toIso8601String(), c.iso) << c.text;
    EXPECT_EQ(parsed->isUtc(), c.utc) << c.text;
  }
  // A zoned text is shown in UTC, a local one as written.
  EXPECT_EQ(DateFormat("dd-MM-yyyy H:mm a").format(DateTime::parse("2021-03-04T23:30:00+10:00")),
            "04-03-2021 13:30 PM");
  // parse throws invalid_argument whose message puts the rejected text on a second line.
  try {
    DateTime::parse("soon");
    FAIL() << "parsed";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid date format\nsoon");
  }
}

TEST_F(DateTimeTest, NowComesFromTheLoopClockAndArithmeticIsExact) {
  DateTime start = DateTime::now();
  // The loop clock is expected to start at 1781000000 seconds after the epoch.
  EXPECT_EQ(start.microsecondsSinceEpoch(), 1781000000LL * 1000000);
  // advance moves the loop clock and now follows it exactly: five hours is 18,000,000,000
  // microseconds.
  advance(std::chrono::hours(5));
  EXPECT_EQ(DateTime::now().microsecondsSinceEpoch() - start.microsecondsSinceEpoch(), 5LL * 3600 * 1000000);

  DateTime late = DateTime::local(2021, 3, 4, 23, 59, 59, 999, 999);
  // startOfDay keeps the date and drops the whole time of day, down to the microsecond.
  DateTime midnight = late.startOfDay();
  EXPECT_EQ(midnight.toIso8601String(), "2021-03-04T00:00:00.000");
  EXPECT_EQ(midnight.add(std::chrono::hours(13) + std::chrono::minutes(45)).toIso8601String(),
            "2021-03-04T13:45:00.000");
  // 31,449,600,000,000 us is 364 days of 86,400 s. The zone has no daylight saving, so the result
  // lands exactly on 3 March 2022, 2021 not being a leap year.
  EXPECT_EQ(DateTime::local(2021, 3, 4).add(std::chrono::microseconds(31'449'600'000'000)).toIso8601String(),
            "2022-03-03T00:00:00.000");  // 364 days ahead
  // Day 32 of December rolls over to 1 January of the next year instead of being refused.
  EXPECT_EQ(DateTime::local(2021, 12, 32).toIso8601String(), "2022-01-01T00:00:00.000");
  // Moments compare by their instant.
  EXPECT_LT(midnight, late);
  // Negative values count back from the epoch: -1 us in UTC is .999999 of the last second of 1969.
  EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).toIso8601String(), "1969-12-31T23:59:59.999999Z");
}

}  // namespace
