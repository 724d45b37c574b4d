// Dates, times and their text forms, checked against Python's datetime and email.utils.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/datetime.h"
#include "tqa_datetime.h"

namespace {

using tqa::CDate;
using tqa::CDateTime;
using tqa::CDuration;
using tqa::CIrigDate;
using tqa::CTime;
using std::chrono::microseconds;

// The count of 100-nanosecond steps from 1601-01-01 to 1970-01-01, that is 11,644,473,600 seconds
// times 10,000,000. Subtracting it from a file time and dividing by 10,000,000 gives Unix seconds.
constexpr int64_t kEpoch = 116'444'736'000'000'000;

// Turns a peer script's output into one row of integers per line. Blank lines leave no row, and a
// line is read only up to the first thing that is not an integer, so a caller that indexes columns
// relies on the script's layout.
std::vector<std::vector<int64_t>> Rows(const std::string& text) {
  std::vector<std::vector<int64_t>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<int64_t> row;
    int64_t v = 0;
    while (fields >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// Puts the calendar date and the day of the year into one string, so one comparison also shows
// when the two disagree. %T and %U are three digits each: 42 ms and 7 us print as .042007.
std::string Fields(const CDateTime& t) {
  return t.Format("%Y-%m-%D %H:%M:%S.%T%U doy %j");
}

// File times over the whole range, broken down by Python's proleptic Gregorian calendar.
// Beyond year 9999 the 400-year cycle (146097 days) brings the date into datetime's range.
TEST(DateTime, FileTimesMatchPythonOverTheWholeRange) {
  const auto rows = Rows(tqatest::Peer("datetime_filetimes.py"));
  // Without a minimum row count, a script that printed nothing would let the loop below pass
  // without checking a single date.
  ASSERT_GT(rows.size(), 4000u);
  for (const auto& r : rows) {
    // Columns: 0 is the file time, 1 to 3 year, month and day, 4 the day of the year, 5 to 9 hour
    // down to microsecond, 10 Unix seconds, 11 the weekday, 12 the leap-year flag.
    const int64_t count = r[0];
    const int year = static_cast<int>(r[1]), month = static_cast<int>(r[2]), day = static_cast<int>(r[3]);
    const CDateTime t = CDateTime::FromTimestampFiletime(count, CDateTime::Utc, std::nullopt);
    SCOPED_TRACE(count);
    ASSERT_EQ(t.year(), static_cast<int16_t>(year));
    ASSERT_EQ(t.month(), month);
    ASSERT_EQ(t.day(), day);
    ASSERT_EQ(t.dayInYear(), r[4]);
    ASSERT_EQ(t.hour(), r[5]);
    ASSERT_EQ(t.minute(), r[6]);
    ASSERT_EQ(t.second(), r[7]);
    ASSERT_EQ(t.millisecond(), r[8]);
    ASSERT_EQ(t.microsecond(), r[9]);
    ASSERT_EQ(t.clock(), CDateTime::System);
    // The argument order differs between the helpers: month, day, year here, but year, month, day
    // for GetDayInYear below. All are plain integers, so the compiler does not catch a swap.
    ASSERT_EQ(CDateTime::GetDayInWeek(month, day, year), r[11]);
    ASSERT_EQ(CDateTime::IsLeapYear(year), r[12] != 0);
    ASSERT_EQ(CDateTime::GetDayInYear(year, month, day), r[4]);
    int m = 0, d = 0;
    CDateTime::GetDayInMonth(m, d, year, static_cast<int>(r[4]));
    ASSERT_EQ(m, month);
    ASSERT_EQ(d, day);
    if (year <= 30827) {
      // The count back, less the 100-ns digit the fields do not hold.
      ASSERT_EQ(t.asTimestampFiletime(), count - count % 10);
      // Integer division truncates toward zero, so half a second before 1970 gives -5,000,000 /
      // 10,000,000 = 0, not -1.
      ASSERT_EQ(t.asTimestampUnix(), (count - count % 10 - kEpoch) / 10'000'000);
      const tqa::SFileTime ft = t.asFiletime();
      ASSERT_EQ((uint64_t{ft.highDateTime} << 32 | ft.lowDateTime), static_cast<uint64_t>(count - count % 10));
      // The type and the bias are only stored beside the fields: with Local and 60 the same
      // seconds come back, not shifted by an hour.
      const CDateTime u = CDateTime::FromTimestampUnix(r[10], CDateTime::Local, 60);
      ASSERT_EQ(u.asTimestampUnix(), r[10]);
      ASSERT_EQ(u.timeZoneBias(), 60);
    } else {
      // Years the calendar cannot turn back into a count.
      ASSERT_EQ(t.asTimestampFiletime(), -1);
      ASSERT_EQ(t.asTimestampUnix(), -1);
      ASSERT_EQ(t.asStdChronoMicroseconds().count(), 0);
    }
  }
}

// Refusals are reported by value: a refused count gives zeroed fields and an Unknown zone even
// though Utc and a bias were passed in, and fields that form no date give -1 when turned back into
// a count.
TEST(DateTime, RefusedCountsAndFieldsGiveTheFailureValues) {
  for (int64_t count : {int64_t{-1}, INT64_MIN}) {
    const CDateTime t = CDateTime::FromTimestampFiletime(count, CDateTime::Utc, 60);
    EXPECT_FALSE(t.ok());
    EXPECT_EQ(Fields(t), "0000-00-00 00:00:00.000000 doy 000");
    EXPECT_EQ(t.timeZoneType(), CDateTime::Unknown);
  }
  // A high word of 0x80000000 makes the count 2^63, one more than int64_t holds, so it is refused
  // like a negative count.
  EXPECT_FALSE(CDateTime(tqa::SFileTime{0, 0x80000000u}).ok());
  EXPECT_FALSE(CDateTime::FromTimestampUnix(INT64_MAX, CDateTime::Utc, {}).ok());
  // One second before 1601 would be the count -10,000,000 and is refused; the next second, checked
  // below, is exactly count 0 and is accepted.
  EXPECT_FALSE(CDateTime::FromTimestampUnix(-11'644'473'601, CDateTime::Utc, {}).ok());
  EXPECT_EQ(Fields(CDateTime::FromTimestampUnix(-11'644'473'600, CDateTime::Utc, {})),
            "1601-01-01 00:00:00.000000 doy 001");

  const CDateTime def;
  EXPECT_FALSE(def.ok());
  EXPECT_EQ(def.asTimestampFiletime(), -1);
  EXPECT_EQ(def.asTimestampUnix(), -1);
  // The failure count -1 split into two 32-bit words has all bits set in both.
  EXPECT_EQ(def.asFiletime().lowDateTime, 0xFFFFFFFFu);
  EXPECT_EQ(def.asFiletime().highDateTime, 0xFFFFFFFFu);
  EXPECT_EQ(def.clock(), CDateTime::System);
  EXPECT_EQ(def.timeZoneType(), CDateTime::Unknown);
  EXPECT_FALSE(def.timeZoneBias());

  struct Case {
    int y, mo, d, h, mi, s, ms;
  };
  // Each row has one value just outside its range: years 1600 and 30828, months 0 and 13, 29
  // February in a common year, 31 April, day 0, hour 24, minute 60, second 60 and millisecond
  // 1000.
  for (const Case& c : std::vector<Case>{{1600, 12, 31, 0, 0, 0, 0}, {30828, 1, 1, 0, 0, 0, 0}, {2023, 0, 1, 0, 0, 0, 0},
                                         {2023, 13, 1, 0, 0, 0, 0}, {2023, 2, 29, 0, 0, 0, 0}, {2023, 4, 31, 0, 0, 0, 0},
                                         {2023, 1, 0, 0, 0, 0, 0}, {2023, 1, 1, 24, 0, 0, 0}, {2023, 1, 1, 0, 60, 0, 0},
                                         {2023, 1, 1, 0, 0, 60, 0}, {2023, 1, 1, 0, 0, 0, 1000}}) {
    const CDateTime t(tqa::SDateTime{c.y, c.mo, c.d, 1, c.h, c.mi, c.s, c.ms, 0});
    EXPECT_EQ(t.asTimestampFiletime(), -1) << c.y << "-" << c.mo << "-" << c.d << " " << c.h;
  }
  // The accepted counterpart: 29 February in a leap year at the last millisecond of the day. 999
  // ms is 999 * 10,000 = 9,990,000 steps past the full second.
  EXPECT_EQ(CDateTime(tqa::SDateTime{2024, 2, 29, 60, 23, 59, 59, 999, 0}).asTimestampFiletime() % 10'000'000,
            9'990'000);
}

TEST(DateTime, UnixTimeCountsTheMicrosecondsOnce) {
  // 00:00:00.999999 is still second 0; counting the microseconds twice made it second 1.
  const CDateTime t(CDate(1970, 1, 1), CTime(0, 0, 0, 999, 999), CDateTime::Utc, {});
  EXPECT_EQ(t.asTimestampUnix(), 0);
  // 999,999 us are 9,999,990 steps of 100 ns, ten short of the next second.
  EXPECT_EQ(t.asTimestampFiletime(), kEpoch + 9'999'990);
  EXPECT_EQ(CDateTime::FromTimestampUnix(0, CDateTime::Utc, {}).asTimestampUnix(), 0);
  EXPECT_EQ(Fields(CDateTime::FromTimestampFiletime(0, CDateTime::Utc, {})), "1601-01-01 00:00:00.000000 doy 001");
}

// Pins what the helpers return for arguments outside the calendar as well as inside it. Month 13
// counts like January (5 stays 5) and month 0 like February (31 + 5 = 36).
TEST(DateTime, CalendarHelpers) {
  EXPECT_EQ(CDateTime::GetDayInYear(2024, 3, 1), 61);
  EXPECT_EQ(CDateTime::GetDayInYear(2023, 3, 1), 60);
  EXPECT_EQ(CDateTime::GetDayInYear(2023, 13, 5), 5);
  EXPECT_EQ(CDateTime::GetDayInYear(2023, 0, 5), 36);
  struct Case {
    int year, dayInYear, month, day;
  };
  // Day 366 of a common year used to read past the month table.
  for (const Case& c : std::vector<Case>{{2024, 60, 2, 29}, {2023, 366, 1, 1}, {2023, 400, 0, 400}, {2023, 0, 1, 0},
                                         {2024, 366, 12, 31}, {2023, 365, 12, 31}, {2023, -5, 1, -5}}) {
    // Starting at -1, which no row expects for either output, shows a call that leaves one of them
    // unwritten.
    int m = -1, d = -1;
    CDateTime::GetDayInMonth(m, d, c.year, c.dayInYear);
    EXPECT_EQ(m, c.month) << c.year << " " << c.dayInYear;
    EXPECT_EQ(d, c.day) << c.year << " " << c.dayInYear;
    tqaDateTime_GetDayInMonth(&m, &d, c.year, c.dayInYear);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
  // Null outputs must be accepted by the C function; the check is that the call returns.
  tqaDateTime_GetDayInMonth(nullptr, nullptr, 2023, 5);
  EXPECT_EQ(tqaDateTime_GetDayInYear(2024, 12, 31), 366);
  EXPECT_TRUE(tqaDateTime_IsLeapYear(2000));
  EXPECT_FALSE(tqaDateTime_IsLeapYear(1900));
  EXPECT_TRUE(CDateTime::IsLeapYear(-4));
  EXPECT_EQ(CDateTime::NumDaysInYear(2023), 365);
  // Weekdays count from Sunday as 0: 1 January 2000 was a Saturday, 6, and 4 July 2023 a Tuesday,
  // 2.
  EXPECT_EQ(CDateTime::GetDayInWeek(1, 1, 2000), 6);
  EXPECT_EQ(CDateTime::GetDayInWeek(7, 4, 2023), 2);
  // Extreme arguments do not overflow.
  (void)CDateTime::GetDayInYear(INT32_MIN, INT32_MIN, INT32_MAX);
  (void)CDateTime::GetDayInWeek(INT32_MIN, INT32_MAX, INT32_MIN);
  // Comparing the name with itself fixes no particular month for INT32_MIN; it asks only that the
  // call returns a readable string and gives the same one again.
  EXPECT_STREQ(CDateTime::GetMonthName(INT32_MIN), CDateTime::GetMonthName(INT32_MIN));
}

// Values built without a year take 1976, a leap year, so that day 366 has a date, and carry the
// IrigNoYear clock. The same day number can therefore mean another date: day 60 is 29 February
// here but 1 March in 2023.
TEST(DateTime, ConstructorsAndNoYearValues) {
  const CDateTime t(CTime(9, 5, 1, 42, 7), CDateTime::Unknown, {});
  EXPECT_EQ(Fields(t), "1976-01-01 09:05:01.042007 doy 001");
  EXPECT_EQ(t.clock(), CDateTime::IrigNoYear);
  EXPECT_EQ(Fields(CDateTime(CIrigDate(std::nullopt, 60), CTime(), CDateTime::Utc, {})),
            "1976-02-29 00:00:00.000000 doy 060");
  const CDateTime y(CIrigDate(int16_t{2023}, 60), CTime(), CDateTime::Utc, {});
  EXPECT_EQ(Fields(y), "2023-03-01 00:00:00.000000 doy 060");
  EXPECT_EQ(y.clock(), CDateTime::System);

  // The constructor and FromTimestampNoYear number days differently. Zero microseconds is day 1
  // for the constructor, which reads back as one whole day (86,400,000,000 us), but day 0 for
  // FromTimestampNoYear, which reads back as 0.
  const CDateTime c(microseconds(0), CDateTime::Unknown, {});
  EXPECT_EQ(Fields(c), "1976-01-01 00:00:00.000000 doy 001");
  EXPECT_EQ(c.asStdChronoMicroseconds().count(), 86'400'000'000);
  const CDateTime n = CDateTime::FromTimestampNoYear(0, CDateTime::Unknown, {});
  EXPECT_EQ(n.dayInYear(), 0);
  EXPECT_EQ(n.asTimestampNoYear(), 0);
  // The last value is 184 days plus 32,701.042007 seconds, so day 184 at 09:05:01.042007; the
  // middle one is day 365 at 01:02:03.004005.
  for (int64_t v : {int64_t{1}, int64_t{86'400'000'000} * 365 + 3'723'004'005, int64_t{15'930'301'042'007}}) {
    EXPECT_EQ(CDateTime::FromTimestampNoYear(v, CDateTime::Unknown, {}).asTimestampNoYear(), v);
  }
  // Negative counts wrap within the day and the 366-day year instead of underflowing.
  EXPECT_EQ(Fields(CDateTime::FromTimestampNoYear(-1, CDateTime::Unknown, {})), "1976-12-30 23:59:59.999999 doy 365");
  // Through the constructor the same -1 lands one day number higher in the sequence, on day 0
  // instead of wrapping to 365, and the date stays at 1 January.
  EXPECT_EQ(Fields(CDateTime(microseconds(-1), CDateTime::Unknown, {})), "1976-01-01 23:59:59.999999 doy 000");

  const auto tp = std::chrono::system_clock::time_point(std::chrono::microseconds(1'688'461'501'123'456));
  EXPECT_EQ(Fields(CDateTime(tp)), "2023-07-04 09:05:01.123456 doy 185");
  EXPECT_EQ(CDateTime(tp).timeZoneType(), CDateTime::Utc);
  // One microsecond before 1970 has to round down to the previous second; truncating toward zero
  // would give second 0 with a negative fraction.
  const auto before = std::chrono::system_clock::time_point(std::chrono::microseconds(-1));
  EXPECT_EQ(Fields(CDateTime(before)), "1969-12-31 23:59:59.999999 doy 365");

  // The struct's fields are narrowed without a range check: month keeps 8 bits, so 300 becomes 44,
  // and the day of the year keeps 16, so 70000 becomes 4464. A negative year survives.
  const tqa::SDateTime s = CDateTime(tqa::SDateTime{-2, 300, 7, 70000, 1, 2, 3, 4, 5}).ToStruct();
  EXPECT_EQ(s.year, -2);
  EXPECT_EQ(s.month, 300 & 0xFF);
  EXPECT_EQ(s.dayInYear, 70000 & 0xFFFF);
  EXPECT_EQ(tqa::CSDateTime(s).microsecond, 5);

  // A negative duration is split toward zero: the sign stays on the microseconds and no day is
  // borrowed, unlike the wrapping of negative counts above.
  const CDuration neg(microseconds(-1));
  EXPECT_EQ(neg.days() + neg.hours() + neg.minutes() + neg.seconds() + neg.milliseconds(), 0);
  EXPECT_EQ(neg.microseconds(), -1);
  const CDuration d(1, CTime(2, 0, 3, 500, 0));
  EXPECT_EQ(d.ToIrigString(false), "001:02:00:03.500");
  EXPECT_EQ(d.ToIrigString(true), "001:02:00:03.500000");
  // 90,000,250 us is 1 minute 30.000250 seconds. A duration has no year, so %Y leaves just its
  // letter, while %j gives the day count.
  EXPECT_EQ(CDuration(microseconds(90'000'250)).Format("%(timestamp) %(irig) %j %Y%%"), "90.000250 00:01:30.000250 000 Y%");
}

// Ordering goes by year, day of the year and time of day. b says August but has day 185 like a,
// and the two are equal; zone type and bias do not count either, so values in different zones are
// not brought to a common time first.
TEST(DateTime, ComparisonAndArithmetic) {
  const CDateTime a(CDate(2023, 7, 4), CTime(9, 5, 1, 42, 7), CDateTime::Utc, {});
  CDateTime b(tqa::SDateTime{2023, 8, 4, 185, 9, 5, 1, 42, 7});
  b.setTimeZoneType(CDateTime::Local).setTimeZoneBias(60);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b || a > b);
  const CDateTime later(CDate(2023, 7, 4), CTime(9, 5, 1, 42, 8), CDateTime::Utc, {});
  EXPECT_TRUE(a < later && a <= later && later > a && later >= a && a != later);
  EXPECT_TRUE(CDateTime(tqa::SDateTime{-1, 1, 1, 1, 0, 0, 0, 0, 0}) < a);

  // 400 days and 12.345678 seconds carry a from July 2023 into August 2024, so adding and
  // subtracting must both cross a year's end.
  const microseconds d(86'400'000'000LL * 400 + 12'345'678);
  EXPECT_EQ(Fields((a + d) - d), Fields(a));
  EXPECT_EQ(((a + d) - a).count(), d.count());
  EXPECT_EQ(Fields(d + a), Fields(a + d));
  EXPECT_EQ((a + d).timeZoneType(), CDateTime::Utc);

  const CDateTime i10(CIrigDate(std::nullopt, 10), CTime(1, 0, 0, 0, 0), CDateTime::Unknown, {});
  const CDateTime i9 = CDateTime(CIrigDate(std::nullopt, 9), CTime(1, 0, 0, 0, 0), CDateTime::Unknown, {});
  EXPECT_EQ((i10 - i9).count(), 86'400'000'000);
  // Day 366 of 1976 is 31 December, so one more hour moves the year on to 1977 instead of wrapping
  // to day 1 of 1976. The clock still says that the year means nothing.
  const CDateTime crossed = CDateTime(CIrigDate(std::nullopt, 366), CTime(23, 0, 0, 0, 0), CDateTime::Unknown, {}) +
                            microseconds(3'600'000'000);
  EXPECT_EQ(Fields(crossed), "1977-01-01 00:00:00.000000 doy 001");
  EXPECT_EQ(crossed.clock(), CDateTime::IrigNoYear);
  // Durations beyond the count's range give the invalid value instead of overflowing.
  EXPECT_FALSE((a + microseconds(INT64_MAX)).ok());
  // INT64_MIN has no positive counterpart, so a subtraction that negated the duration and added it
  // would overflow.
  EXPECT_FALSE((a - microseconds(INT64_MIN)).ok());
  // An invalid value stays invalid instead of landing in 1601.
  EXPECT_FALSE((CDateTime() + microseconds(1)).ok());
  EXPECT_EQ((CDateTime() - CDateTime()).count(), 0);
}

// The machine's zone, set inside this process.
class ZoneScope {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // returned. tzset then makes the C library take up the new zone. TZ belongs to the whole
  // process, so no other thread may use local time during a scope.
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts the old zone back, also when a failed ASSERT leaves the test early. Nested scopes unwind
  // in reverse order, so each restores what it found.
  ~ZoneScope() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ from one set to an empty string, which the C library treats differently.
  bool had_ = false;
  std::string old_;
};

// The file time of a full hour in UTC. The arguments are narrowed unchecked, so they must be real
// calendar values.
int64_t FileTimeOf(int y, int mo, int d, int h) {
  return CDateTime(CDate(static_cast<int16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d)),
                   CTime(static_cast<uint8_t>(h), 0, 0, 0, 0), CDateTime::Utc, {})
      .asTimestampFiletime();
}

// The bias is in minutes to add to UTC. POSIX zone strings count the other way, so IST-5:30 is
// +330: 22:15 on 31 December becomes 03:45 on 1 January, in the next year. EST5 is -300 and stays
// on the same day.
TEST(DateTime, LocalTimeUnderFixedZones) {
  struct Case {
    const char* zone;
    int bias;
    const char* local;
    const char* z;
  };
  // The bias of 999 is deliberately wrong: ToLocalTime must take the system's bias and replace
  // this one, as the checks below show.
  const CDateTime utc(CDate(2023, 12, 31), CTime(22, 15, 0, 1, 2), CDateTime::Utc, 999);
  for (const Case& c : {Case{"IST-5:30", 330, "2024-01-01 03:45:00.001002 doy 001", "+0530 +05:30"},
                        Case{"EST5", -300, "2023-12-31 17:15:00.001002 doy 365", "-0500 -05:00"}}) {
    ZoneScope zone(c.zone);
    SCOPED_TRACE(c.zone);
    EXPECT_EQ(CDateTime::systemTimeZoneBias(), c.bias);
    const CDateTime local = utc.ToLocalTime();
    EXPECT_EQ(Fields(local), c.local);
    EXPECT_EQ(local.timeZoneType(), CDateTime::Local);
    EXPECT_EQ(local.timeZoneBias(), c.bias);
    EXPECT_EQ(local.Format("%z %(z:)"), c.z);
    const CDateTime back = local.ToUtc();
    EXPECT_EQ(Fields(back), Fields(utc));
    EXPECT_EQ(back.timeZoneType(), CDateTime::Utc);
    EXPECT_EQ(back.timeZoneBias(), c.bias);  // the stored bias is passed on, not used
    // Unknown is taken as local by ToUtc and as UTC by ToLocalTime.
    CDateTime unknown = utc;
    unknown.setTimeZoneType(CDateTime::Unknown);
    EXPECT_EQ(Fields(unknown.ToLocalTime()), c.local);
    // One minute is 600,000,000 steps of 100 ns. Under +330, 22:15 taken as local time is 16:45
    // UTC.
    EXPECT_EQ(Fields(unknown.ToUtc()), Fields(CDateTime::FromTimestampFiletime(
                                           utc.asTimestampFiletime() - int64_t{c.bias} * 600'000'000,
                                           CDateTime::Utc, {})));
  }
  // Copies, field for field.
  const CDateTime irig(CTime(1, 2, 3, 4, 5), CDateTime::Utc, 77);
  EXPECT_EQ(irig.ToUtc().clock(), CDateTime::IrigNoYear);
  EXPECT_EQ(irig.ToUtc().timeZoneBias(), 77);
  const CDateTime loc(CTime(1, 2, 3, 4, 5), CDateTime::Local, 77);
  EXPECT_EQ(loc.ToLocalTime().clock(), CDateTime::IrigNoYear);
  EXPECT_EQ(loc.ToLocalTime().timeZoneBias(), 77);
  // Failures give the invalid value.
  EXPECT_FALSE(CDateTime().ToUtc().ok());
  EXPECT_FALSE(CDateTime().ToLocalTime().ok());
  ZoneScope zone("EST5");
  // Five hours before the start of 1601 is a negative count, so the local time cannot be
  // represented.
  EXPECT_FALSE(CDateTime(CDate(1601, 1, 1), CTime(), CDateTime::Utc, {}).ToLocalTime().ok());
}

// The conversion looks up the bias for the current clock, not for the date being converted, so the
// result depends on when it runs. The clock override makes that repeatable; the named zone needs
// the system's time zone data.
TEST(DateTime, DaylightSavingUsesTheBiasInForceNow) {
  ZoneScope zone("Europe/Berlin");
  const CDateTime january(CDate(2023, 1, 15), CTime(12, 0, 0, 0, 0), CDateTime::Utc, {});
  const CDateTime july(CDate(2023, 7, 15), CTime(12, 0, 0, 0, 0), CDateTime::Utc, {});
  {
    tqa::CScopedClockOverride now(FileTimeOf(2023, 7, 4, 9));
    EXPECT_EQ(CDateTime::systemTimeZoneBias(), 120);
    EXPECT_EQ(Fields(CDateTime::Now()), "2023-07-04 09:00:00.000000 doy 185");
    // A January date shifts by the summer bias in force now.
    EXPECT_EQ(Fields(january.ToLocalTime()), "2023-01-15 14:00:00.000000 doy 015");
    EXPECT_EQ(january.ToLocalTime().timeZoneBias(), 120);
    {
      // The overrides nest: in winter the bias is 60, so noon in July becomes 13:00. When the
      // inner one ends, the summer clock is back, as the 120 after the block shows.
      tqa::CScopedClockOverride winter(FileTimeOf(2023, 1, 10, 9));
      EXPECT_EQ(CDateTime::systemTimeZoneBias(), 60);
      EXPECT_EQ(Fields(july.ToLocalTime()), "2023-07-15 13:00:00.000000 doy 196");
      EXPECT_EQ(july.ToLocalTime().Format("%(z:)"), "+01:00");
    }
    EXPECT_EQ(CDateTime::systemTimeZoneBias(), 120);
  }
  // Both overrides have ended, so this reads the real clock; only bounds can be checked.
  const CDateTime now = CDateTime::Now();
  EXPECT_GE(now.year(), 2024);
  EXPECT_EQ(now.timeZoneType(), CDateTime::Utc);
  EXPECT_FALSE(now.timeZoneBias());
  // The microsecond field holds only the part below a millisecond, 0 to 999.
  EXPECT_LT(now.microsecond(), 1000);
}

TEST(DateTimeText, FormatCodes) {
  const CDateTime t(CDate(2023, 7, 4), CTime(9, 5, 1, 42, 7), CDateTime::Unknown, {});
  struct Case {
    const char* pattern;
    const char* text;
  };
  // Rows for odd patterns: an unknown code or bracket name loses its percent sign and keeps its
  // text, a lone percent at the end vanishes, and the zone codes give nothing because t has no
  // bias. The timestamp counts day 185 as 185 full days: 185 * 86,400 + 32,701 = 16,016,701
  // seconds.
  for (const Case& c : std::vector<Case>{
           {"%Y-%m-%D %H:%M:%S.%T%U", "2023-07-04 09:05:01.042007"},
           {"%d/%n/%y", "4/7/23"},
           {"%A %a %B %b", "Tuesday Tue July Jul"},
           {"%I:%M %p %i", "09:05 am 9"},
           {"%j:%(irig)", "185:09:05:01.042007"},
           {"%(timestamp)", "16016701.042007"},
           {"100%% %Q %(irig %(IRIG) %(date) %z%(z:)|", "100% Q (irig (IRIG) (date) |"},
           {"end%", "end"},
           {"%(", "("},
           {"%(z:", "(z:"},
           {"", ""},
       })
    EXPECT_EQ(t.Format(c.pattern), c.text) << c.pattern;

  struct Hour {
    int hour;
    const char* text;
  };
  // Hours 0 and 12 both show as 12, told apart by am and pm; hour 24, which the constructor
  // accepts, wraps round to 12 am.
  for (const Hour& h : std::vector<Hour>{{0, "12 am"}, {11, "11 am"}, {12, "12 pm"}, {13, "01 pm"}, {23, "11 pm"},
                                         {24, "12 am"}}) {
    const CDateTime v(CTime(static_cast<uint8_t>(h.hour), 0, 0, 0, 0), CDateTime::Unknown, {});
    EXPECT_EQ(v.Format("%I %p"), h.text) << h.hour;
  }
  struct Bias {
    int bias;
    const char* text;
  };
  // The sign is handled apart from the hours and minutes: -90 is -01:30, not -02:30, and -30 keeps
  // its minus although its hour part is 0.
  for (const Bias& b : std::vector<Bias>{{60, "+0100 +01:00"}, {330, "+0530 +05:30"}, {-90, "-0130 -01:30"},
                                         {0, "+0000 +00:00"}, {-30, "-0030 -00:30"}}) {
    CDateTime v = t;
    v.setTimeZoneBias(b.bias);
    EXPECT_EQ(v.Format("%z %(z:)"), b.text);
  }
  CDateTime extreme = t;
  // Taking the absolute value of INT32_MIN overflows an int. The text itself is left open; it only
  // must not be empty.
  extreme.setTimeZoneBias(INT32_MIN);
  EXPECT_FALSE(extreme.Format("%z%(z:)").empty());
  // The padding to four characters includes the minus sign.
  EXPECT_EQ(CDateTime(tqa::SDateTime{-5, 1, 1, 1, 0, 0, 0, 0, 0}).Format("%Y %y"), "-005 -5");

  std::ostringstream s;
  CDateTime utc = t;
  utc.setTimeZoneType(CDateTime::Utc);
  CDateTime west = t;
  west.setTimeZoneType(CDateTime::Local).setTimeZoneBias(-300);
  // The stream form shows the zone type: Z for UTC, the offset for local time, nothing for
  // Unknown. A value without a year is written in the IRIG form instead of as a date.
  s << utc << "|" << west << "|" << t << "|" << t.asIrigNoYear();
  EXPECT_EQ(s.str(), "2023-07-04T09:05:01.042007Z|2023-07-04T09:05:01.042007-0500|2023-07-04T09:05:01.042007|"
                     "185:09:05:01.042007");

  EXPECT_STREQ(CDateTime::GetMonthName(1), "January");
  // Numbers outside the range still give a name: 0 gives February, as in GetDayInYear, 13 gives
  // January and weekday -8 gives Monday.
  EXPECT_STREQ(CDateTime::GetMonthName(0), "February");
  EXPECT_STREQ(CDateTime::GetShortMonthName(13), "Jan");
  EXPECT_STREQ(CDateTime::GetLongWeekdayName(-8), "Monday");
  EXPECT_STREQ(CDateTime::GetShortWeekdayName(6), "Sat");
  EXPECT_STREQ(CDateTime::ClockToString(CDateTime::IrigNoYear), "IrigNoYear");
  EXPECT_STREQ(CDateTime::ClockToString(static_cast<CDateTime::EClock>(7)), "I AM ERROR");
  EXPECT_STREQ(CDateTime::TimeZoneTypeToString(CDateTime::Unknown), "Unknown");
  EXPECT_STREQ(CDateTime::TimeZoneTypeToString(static_cast<CDateTime::ETimeZoneType>(-1)), "I AM ERROR");
}

TEST(DateTimeText, ParseIrigAndRoundTrip) {
  struct Case {
    const char* text;
    const char* fields;  // nullptr: not IRIG text
    CDateTime::EClock clock;
  };
  const auto N = CDateTime::IrigNoYear;
  // Three parts are a time, four add the day of the year and five the year as well; text behind
  // them is ignored. An empty part counts as 0. Parts are not checked against the clock, so 25:61
  // is kept, and the huge second stops at 255. Day 185 is 3 July in 1976 but 4 July in 2023.
  for (const Case& c : std::vector<Case>{
           {"12:34:56", "1976-01-01 12:34:56.000000 doy 001", N},
           {"12:34:56.5", "1976-01-01 12:34:56.500000 doy 001", N},
           {"12:34:56.000123", "1976-01-01 12:34:56.000123 doy 001", N},
           // Only the first six fraction digits count: milliseconds stay below 1000.
           {"12:34:56.1234567", "1976-01-01 12:34:56.123456 doy 001", N},
           {"12:34:56Z", "1976-01-01 12:34:56.000000 doy 001", N},
           {"12::56", "1976-01-01 12:00:56.000000 doy 001", N},
           {"185:09:05:01.042007", "1976-07-03 09:05:01.042007 doy 185", N},
           {"185 09:05:01.042007", "1976-07-03 09:05:01.042007 doy 185", N},
           {"2023:185:09:05:01.042007", "2023-07-04 09:05:01.042007 doy 185", CDateTime::System},
           {"2023:185:09:05:01.042007:extra", "2023-07-04 09:05:01.042007 doy 185", CDateTime::System},
           {"25:61:99999999999", "1976-01-01 25:61:255.000000 doy 001", N},
           {"12-34-56", nullptr, N},
           {"12:34", nullptr, N},
           {"", nullptr, N},
           {"185 09-05-01", nullptr, N},
           {"x12:34:56", nullptr, N},
       }) {
    const CDateTime t = CDateTime::ParseIrig(c.text);
    SCOPED_TRACE(c.text);
    if (!c.fields) {
      EXPECT_FALSE(t.ok());
      EXPECT_EQ(Fields(t), Fields(CDateTime()));
      continue;
    }
    EXPECT_EQ(Fields(t), c.fields);
    EXPECT_EQ(t.clock(), c.clock);
    EXPECT_EQ(t.timeZoneType(), CDateTime::Unknown);
    EXPECT_FALSE(t.timeZoneBias());
  }
  // The first flag asks for microseconds instead of milliseconds, the second for the year in
  // front.
  EXPECT_EQ(CDateTime::ParseIrig("185:09:05:01.042007").ToIrigString(true, false), "185:09:05:01.042007");
  EXPECT_EQ(CDateTime(CTime(), CDateTime::Unknown, {}).ToIrigString(false, true), "1976:001:00:00:00.000");

  // Every writer form reads back, the blank-separated one too.
  for (int64_t v = 0; v < 366 * 86'400'000'000LL; v += 7'777'777'777'777) {
    const CDateTime t = CDateTime::FromTimestampNoYear(v, CDateTime::Unknown, {});
    const std::string irig = t.ToIrigString(true, false);
    EXPECT_EQ(CDateTime::ParseIrig(irig).asTimestampNoYear(), v) << irig;
    std::string blank = irig;
    // The day is always written with three digits, so index 3 is the separator behind it.
    blank[3] = ' ';
    EXPECT_EQ(CDateTime::ParseIrig(blank).asTimestampNoYear(), v) << blank;
    EXPECT_EQ(CDateTime::ParseIrig(t.Format("%j:%(irig)")).asTimestampNoYear(), v);
    // With the year written, the text reads back as a System clock value of 1976, and
    // asTimestampNoYear leaves that year out of the count.
    const CDateTime y = CDateTime::ParseIrig(t.ToIrigString(true, true));
    EXPECT_EQ(y.asTimestampNoYear(), v);
    EXPECT_EQ(y.clock(), CDateTime::System);
    // The millisecond form drops the last three digits, so 7,777,777,777,777 reads back as
    // 7,777,777,777,000.
    EXPECT_EQ(CDateTime::ParseIrig(t.ToIrigString(false, false)).asTimestampNoYear(), v - v % 1000);
  }
}

// RFC 1123 dates written and read back by Python's email.utils.
TEST(DateTimeText, ParseHttpDateAgreesWithPython) {
  std::istringstream in(tqatest::Peer("datetime_httpdates.py"));
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Each line holds the date text, a bar, and seven numbers: year, month, day, day of the year,
    // hour, minute and second.
    const size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos);
    const CDateTime t = CDateTime::ParseHttpDate(line.substr(0, bar));
    const std::string got = t.Format("%Y %n %d ") + std::to_string(t.dayInYear()) +
                            t.Format(" %H %M %S").c_str();
    // Python writes the time fields unpadded.
    std::istringstream want(line.substr(bar + 1));
    // Both sides are compared as numbers, so a padded 09 equals Python's 9.
    std::istringstream have(got);
    int64_t w = 0, h = 0;
    for (int i = 0; i < 7; ++i) {
      want >> w;
      have >> h;
      ASSERT_EQ(h, w) << line;
    }
    EXPECT_EQ(t.clock(), CDateTime::System);
    EXPECT_EQ(t.timeZoneType(), CDateTime::Unknown);
    ++n;
  }
  EXPECT_GT(n, 300);

  EXPECT_EQ(Fields(CDateTime::ParseHttpDate("Tue, 04 Jul 2023 09:05:01 GMT")), "2023-07-04 09:05:01.000000 doy 185");
  // The word in front, the zone and the ranges of the time are not checked: PST shifts nothing and
  // 25:61:61 is kept as written.
  EXPECT_EQ(Fields(CDateTime::ParseHttpDate("x 04 Jul 2023 25:61:61 PST")), "2023-07-04 25:61:61.000000 doy 185");
  // The layout, by contrast, is strict: month names are case-sensitive, parts are split at single
  // blanks, the time needs exactly three numbers, and a missing zone or a blank at the end is
  // refused.
  for (const char* bad : {"Tue, 04 jul 2023 09:05:01 GMT", "Tue,  04 Jul 2023 09:05:01 GMT",
                          "Tue, 04 Jul 2023 09:05 GMT", "Tue, 04 Jul 2023 09:05:01:00 GMT", "Tue, 04 Jul 2023 09:05:01",
                          "Tue, 04 Jul 2023 09:05:01 GMT ", "", "     "}) {
    EXPECT_FALSE(CDateTime::ParseHttpDate(bad).ok()) << bad;
  }
}

}  // namespace
