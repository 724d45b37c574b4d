/*
 * Converts date-times between calendar fields, 100-nanosecond file-time counts, Unix seconds and
 * microsecond durations, and does arithmetic and comparison on them. Counts become fields through
 * Breakdown, and fields become counts again through asTimestampFiletime; the calendar rules for
 * both sit in the platform layer, which may refuse a value. A refusal or an overflow on the way in
 * gives a default-constructed value, and on the way out a count of -1. Values without a year carry
 * a placeholder year and the IrigNoYear clock, and have a separate count built from the day
 * number. Comparison works on the stored fields, while shifting by a duration goes through the
 * file-time count.
 */
#include "tqa/datetime.h"

#include "platform/clock.h"
#include "tqa_datetime.h"

namespace tqa {
namespace {

using platform::kTicksPerSecond;
using platform::kUnixEpochTicks;
using platform::SCalendarTime;

constexpr int64_t kUsPerDay = 86'400'000'000;
constexpr int64_t kUsPerHour = 3'600'000'000;
constexpr int64_t kUsPerMinute = 60'000'000;
constexpr int64_t kUsPerSecond = 1'000'000;
// The placeholder is a leap year, so day numbers up to 366 map to a real month and day when the
// year is unknown.
constexpr int16_t kNoYear = 1976;

constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// C++ division truncates toward zero. For a = -1 and b = kUsPerDay, q is 0 with a nonzero
// remainder and differing signs, so it is lowered to -1, and a - q * b becomes a non-negative
// remainder.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// The calendar struct stops at milliseconds, so the caller supplies the 0 to 999 microseconds
// below them.
CTime TimeOf(const SCalendarTime& c, int microsecond) {
  return CTime(static_cast<uint8_t>(c.hour), static_cast<uint8_t>(c.minute), static_cast<uint8_t>(c.second),
               static_cast<uint16_t>(c.millisecond), static_cast<uint16_t>(microsecond));
}

CDate DateOf(const SCalendarTime& c) {
  return CDate(static_cast<int16_t>(c.year), static_cast<uint8_t>(c.month), static_cast<uint8_t>(c.day));
}

// Splits a non-negative remainder of a day (microseconds) into the time fields.
CTime SplitDayRemainder(int64_t r) {
  // Each modulo strips the larger units before the division picks the next one. For example
  // 3,723,004,005 gives 1 h, 2 min, 3 s, 4 ms and 5 us. A negative remainder would wrap in the
  // unsigned casts, which is why callers floor the day first.
  return CTime(static_cast<uint8_t>(r / kUsPerHour), static_cast<uint8_t>(r % kUsPerHour / kUsPerMinute),
               static_cast<uint8_t>(r % kUsPerMinute / kUsPerSecond), static_cast<uint16_t>(r % kUsPerSecond / 1000),
               static_cast<uint16_t>(r % 1000));
}

// Microseconds have no place in the struct; callers that need them add them back after the
// conversion.
SCalendarTime FieldsOf(const CDateTime& t) {
  return {t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second(), t.millisecond()};
}

// A breakdown of a count the calendar refuses: the invalid value's fields.
bool Breakdown(int64_t count, CDate& date, CTime& time) {
  SCalendarTime c{};
  if (!platform::FileTimeToCalendar(count, c)) {
    // Both outputs are set on failure too, so a caller may ignore the result and still hand on
    // defined values.
    date = CDate();
    time = CTime();
    return false;
  }
  date = DateOf(c);
  // The count is in 100 ns units: dividing by 10 gives microseconds, and the modulo keeps the part
  // below a millisecond. A count ending in 12345678 gives 567.
  time = TimeOf(c, static_cast<int>(count / 10 % 1000));
  return true;
}

}  // namespace

CSDateTime::CSDateTime(const SDateTime& s)
    : year(s.year),
      month(s.month),
      day(s.day),
      dayInYear(s.dayInYear),
      hour(s.hour),
      minute(s.minute),
      second(s.second),
      millisecond(s.millisecond),
      microsecond(s.microsecond) {}

uint16_t CDate::dayInYear() const {
  return static_cast<uint16_t>(CDateTime::GetDayInYear(year_, month_, day_));
}

// The 64-bit day term comes first and widens the sum, so the later multiplications are 64-bit as
// well. One day and one second give 86,401,000,000.
CDuration::CDuration(uint16_t days, CTime time)
    : count_(((int64_t{days} * 86'400 + time.hour() * 3'600 + time.minute() * 60 + time.second()) * 1'000 +
              time.millisecond()) *
                 1'000 +
             time.microsecond()) {}

// Division and modulo both truncate toward zero, so the parts of a negative duration each carry
// the sign: -90 seconds reads as minutes -1 and seconds -30.
int16_t CDuration::days() const { return static_cast<int16_t>(count_ / kUsPerDay); }
int8_t CDuration::hours() const { return static_cast<int8_t>(count_ / kUsPerHour % 24); }
int8_t CDuration::minutes() const { return static_cast<int8_t>(count_ / kUsPerMinute % 60); }
int8_t CDuration::seconds() const { return static_cast<int8_t>(count_ / kUsPerSecond % 60); }
int16_t CDuration::milliseconds() const { return static_cast<int16_t>(count_ / 1000 % 1000); }
int16_t CDuration::microseconds() const { return static_cast<int16_t>(count_ % 1000); }

// The fields are narrowed and copied without a calendar check, and dayInYear is taken as given
// rather than derived from month and day. Clock and zone keep their defaults.
CDateTime::CDateTime(const SDateTime& s)
    : year_(static_cast<int16_t>(s.year)),
      month_(static_cast<uint8_t>(s.month)),
      day_(static_cast<uint8_t>(s.day)),
      dayInYear_(static_cast<uint16_t>(s.dayInYear)),
      hour_(static_cast<uint8_t>(s.hour)),
      minute_(static_cast<uint8_t>(s.minute)),
      second_(static_cast<uint8_t>(s.second)),
      millisecond_(static_cast<uint16_t>(s.millisecond)),
      microsecond_(static_cast<uint16_t>(s.microsecond)) {}

CDateTime::CDateTime(const SFileTime& fileTime) {
  const uint64_t count = uint64_t{fileTime.highDateTime} << 32 | fileTime.lowDateTime;
  // A count with the top bit set would turn negative as int64_t, so the object keeps its default
  // members. asFiletime writes such a count for a refused value, which therefore stays invalid on
  // a round trip.
  if (count >> 63) return;
  *this = FromTimestampFiletime(static_cast<int64_t>(count), Utc, std::nullopt);
}

// Negative durations are taken modulo a day (floor), so the time fields stay in range.
CDateTime::CDateTime(std::chrono::microseconds d, ETimeZoneType zone, std::optional<int> bias)
    : year_(kNoYear), month_(1), day_(1), clock_(IrigNoYear), timeZoneType_(zone), timeZoneBias_(bias) {
  const int64_t n = d.count();
  const int64_t days = n >= 0 ? n / kUsPerDay : FloorDiv(n, kUsPerDay);
  // Day numbers start at 1, so a zero duration is day 1 at midnight. FromTimestampNoYear differs:
  // there the count already contains the day number.
  dayInYear_ = static_cast<uint16_t>(days + 1);
  setTime(SplitDayRemainder(n - days * kUsPerDay));
}

CDateTime::CDateTime(std::chrono::system_clock::time_point t) {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  // Flooring instead of truncating keeps moments before 1970 in order when the clock is finer than
  // 100 ns: -1 ns becomes tick -1, not 0.
  const int64_t ticks = std::chrono::floor<Ticks>(t.time_since_epoch()).count();
  int64_t count = 0;
  // The epoch offset is added with an overflow check, since signed overflow would be undefined; on
  // overflow the object keeps its default members.
  if (__builtin_add_overflow(ticks, kUnixEpochTicks, &count)) return;
  *this = FromTimestampFiletime(count, Utc, std::nullopt);
}

CDateTime::CDateTime(const CDate& date, const CTime& time, ETimeZoneType zone, std::optional<int> bias)
    : year_(date.year()),
      month_(date.month()),
      day_(date.day()),
      dayInYear_(date.dayInYear()),
      clock_(System),
      timeZoneType_(zone),
      timeZoneBias_(bias) {
  setTime(time);
}

CDateTime::CDateTime(const CIrigDate& date, const CTime& time, ETimeZoneType zone, std::optional<int> bias)
    : year_(date.year().value_or(kNoYear)),
      dayInYear_(date.dayInYear()),
      clock_(date.year() ? System : IrigNoYear),
      timeZoneType_(zone),
      timeZoneBias_(bias) {
  // year_ and dayInYear_ are already set by the initializers, and the month and day are derived
  // from them. Without a year the leap placeholder applies, so day 60 becomes 29 February.
  int month = 0, day = 0;
  GetDayInMonth(month, day, year_, dayInYear_);
  month_ = static_cast<uint8_t>(month);
  day_ = static_cast<uint8_t>(day);
  setTime(time);
}

CDateTime::CDateTime(const CTime& time, ETimeZoneType zone, std::optional<int> bias)
    : year_(kNoYear), month_(1), day_(1), dayInYear_(1), clock_(IrigNoYear), timeZoneType_(zone), timeZoneBias_(bias) {
  setTime(time);
}

void CDateTime::setTime(const CTime& time) {
  hour_ = time.hour();
  minute_ = time.minute();
  second_ = time.second();
  millisecond_ = time.millisecond();
  microsecond_ = time.microsecond();
}

// Gives -1 when the calendar refuses the fields, so callers must test for a negative count before
// using it. The microseconds are added here, ten ticks each, because the platform call does not
// see them.
int64_t CDateTime::asTimestampFiletime() const {
  int64_t count = 0;
  if (!platform::CalendarToFileTime(FieldsOf(*this), count)) return -1;
  return count + int64_t{microsecond_} * 10;
}

SFileTime CDateTime::asFiletime() const {
  const auto count = static_cast<uint64_t>(asTimestampFiletime());
  return {static_cast<uint32_t>(count), static_cast<uint32_t>(count >> 32)};
}

int64_t CDateTime::asTimestampUnix() const {
  // The file-time count already holds the microseconds.
  const int64_t count = asTimestampFiletime();
  if (count < 0) return -1;
  // The subtraction is done in ticks and the division then drops the fraction of a second,
  // truncating toward zero.
  return (count - kUnixEpochTicks) / kTicksPerSecond;
}

// The day number is counted as it stands, without subtracting 1: day 1 at midnight gives
// 86,400,000,000. This matches FromTimestampNoYear, which takes the quotient as the day number.
int64_t CDateTime::asTimestampNoYear() const {
  return ((int64_t{dayInYear_} * 86'400 + hour_ * 3'600 + minute_ * 60 + second_) * 1'000 + millisecond_) * 1'000 +
         microsecond_;
}

// The zero point depends on the clock: year-less values count from day number 0, others from the
// file-time epoch and not the Unix one. A refused value gives 0.
std::chrono::microseconds CDateTime::asStdChronoMicroseconds() const {
  if (clock_ == IrigNoYear) return std::chrono::microseconds(asTimestampNoYear());
  const int64_t count = asTimestampFiletime();
  return std::chrono::microseconds(count < 0 ? 0 : count / 10);
}

// Relabels the clock without touching a field; a year-less value keeps its placeholder year.
CDateTime CDateTime::asSystem() const {
  CDateTime r = *this;
  r.clock_ = System;
  return r;
}

// Month, day and dayInYear_ are carried over as they were, not recomputed for the placeholder
// year.
CDateTime CDateTime::asIrigNoYear() const {
  CDateTime r = *this;
  r.year_ = kNoYear;
  r.clock_ = IrigNoYear;
  return r;
}

SDateTime CDateTime::ToStruct() const {
  return {year_, month_, day_, dayInYear_, hour_, minute_, second_, millisecond_, microsecond_};
}

namespace {
// Takes the fields as local time (toUtc) or as UTC and shifts them by the bias in force
// now; false when a calendar step refuses them.
bool ShiftZone(const CDateTime& t, bool toUtc, SCalendarTime& out) {
  int64_t from = 0, to = 0;
  // Each step feeds the next, and && stops at the first refusal, so out is meaningful when the
  // result is true. Microseconds do not pass through; both callers put them back from the original
  // value.
  return platform::CalendarToFileTime(FieldsOf(t), from) &&
         (toUtc ? platform::LocalFileTimeToFileTime(from, to) : platform::FileTimeToLocalFileTime(from, to)) &&
         platform::FileTimeToCalendar(to, out);
}
}  // namespace

// A value of Unknown zone is read as local time here, whereas ToLocalTime reads it as UTC. The
// result carries the System clock, because the date-and-time constructor sets it.
CDateTime CDateTime::ToUtc() const {
  if (timeZoneType_ == Utc) return *this;
  SCalendarTime c{};
  if (!ShiftZone(*this, true, c)) return CDateTime();
  return CDateTime(DateOf(c), TimeOf(c, microsecond_), Utc, timeZoneBias_);
}

CDateTime CDateTime::ToLocalTime() const {
  if (timeZoneType_ == Local) return *this;
  SCalendarTime c{};
  if (!ShiftZone(*this, false, c)) return CDateTime();
  // The bias stored is the one in force at the call, while ToUtc passes on the bias the value
  // already had.
  return CDateTime(DateOf(c), TimeOf(c, microsecond_), Local, systemTimeZoneBias());
}

CDateTime CDateTime::Now() {
  const int64_t count = platform::NowFileTime();
  CDate date;
  CTime time;
  if (!Breakdown(count, date, time)) return CDateTime();
  return CDateTime(date, time, Utc, std::nullopt);
}

CDateTime CDateTime::FromTimestampFiletime(int64_t count, ETimeZoneType zone, std::optional<int> bias) {
  CDate date;
  CTime time;
  if (!Breakdown(count, date, time)) return CDateTime();
  return CDateTime(date, time, zone, bias);
}

CDateTime CDateTime::FromTimestampUnix(int64_t seconds, ETimeZoneType zone, std::optional<int> bias) {
  int64_t count = 0;
  // The epoch offset is added in seconds before scaling to ticks. The short circuit matters: the
  // multiplication reads the sum the first check stored, and either overflow ends in the invalid
  // value.
  if (__builtin_add_overflow(seconds, kUnixEpochTicks / kTicksPerSecond, &count) ||
      __builtin_mul_overflow(count, kTicksPerSecond, &count))
    return CDateTime();
  return FromTimestampFiletime(count, zone, bias);
}

// Negative counts are taken modulo a day (floor), as the chrono constructor does.
CDateTime CDateTime::FromTimestampNoYear(int64_t n, ETimeZoneType zone, std::optional<int> bias) {
  const int64_t days = n >= 0 ? n / kUsPerDay : FloorDiv(n, kUsPerDay);
  // Folds the day number into 0 to 365. The remainder of a negative number is negative, so -1
  // becomes 365, while an exact multiple such as -366 stays 0 thanks to the second test. A count
  // of -1 thus gives day 365 at 23:59:59.999999.
  const int64_t dayInYear = days % 366 + (days < 0 && days % 366 != 0 ? 366 : 0);
  return CDateTime(CIrigDate(std::nullopt, static_cast<uint16_t>(dayInYear)), SplitDayRemainder(n - days * kUsPerDay),
                   zone, bias);
}

std::tuple<CDate, CTime> CDateTime::BreakdownTimestampFiletime(int64_t count) {
  CDate date;
  CTime time;
  // The result can be ignored because Breakdown fills in default values on failure.
  Breakdown(count, date, time);
  return {date, time};
}

std::tuple<CDate, CTime> CDateTime::BreakdownTimestampUnix(int64_t seconds) {
  int64_t count = 0;
  if (__builtin_add_overflow(seconds, kUnixEpochTicks / kTicksPerSecond, &count) ||
      __builtin_mul_overflow(count, kTicksPerSecond, &count))
    return {CDate(), CTime()};
  return BreakdownTimestampFiletime(count);
}

bool CDateTime::IsLeapYear(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int CDateTime::NumDaysInYear(int year) { return IsLeapYear(year) ? 366 : 365; }

// An out-of-range month is folded instead of refused: 13 counts as January, and 0 as February,
// through the absolute value. The 64-bit arithmetic keeps month - 1 from overflowing, and the day
// is added unchecked. For 2024, 3, 1 the result is 31 + 29 + 1 = 61.
int CDateTime::GetDayInYear(int year, int month, int day) {
  const int64_t k = (int64_t{month} - 1 < 0 ? 1 - int64_t{month} : int64_t{month} - 1) % 12;
  const int* row = kMonthDays[IsLeapYear(year)];
  int64_t result = day;
  for (int64_t i = 0; i < k; ++i) result += row[i];
  return static_cast<int>(result);
}

// A day number above 366 is signalled by month 0, with the day handed back unchanged. Zero and
// negative numbers skip the loop and come back as month 1 with that day.
void CDateTime::GetDayInMonth(int& month, int& day, int year, int dayInYear) {
  month = 0;
  day = dayInYear;
  if (dayInYear > 366) return;
  const int* row = kMonthDays[IsLeapYear(year)];
  int i = 0;
  // The bound comes first: day 366 of a common year runs past December.
  while (i < 12 && day > row[i]) day -= row[i++];
  // Day 366 of a common year leaves the loop with i at 12 and day 1, and month 13 is wrapped to
  // January.
  month = i + 1 > 12 ? 1 : i + 1;
}

// Gregorian weekday formula with Sunday as 0, the order of the weekday name tables. January and
// February count as months 11 and 12 of the year before, which puts the leap day at the end. For 1
// January 2024, a is 1, y 2023 and m 11; the sum is 2542, and modulo 7 that is 1, a Monday. Mind
// the argument order: month, day, year.
int CDateTime::GetDayInWeek(int month, int day, int year) {
  const int64_t a = (14 - int64_t{month}) / 12;
  const int64_t y = year - a;
  const int64_t m = month + 12 * a - 2;
  return static_cast<int>((day + y + y / 4 - y / 100 + y / 400 + (31 * m) / 12) % 7);
}

int CDateTime::systemTimeZoneBias() { return platform::CurrentBiasMinutes(); }

// Clock, zone and bias take no part, nor do month and day: 12:00 UTC equals 12:00 local time on
// the same day.
bool operator==(const CDateTime& a, const CDateTime& b) {
  return a.year() == b.year() && a.dayInYear() == b.dayInYear() && a.hour() == b.hour() && a.minute() == b.minute() &&
         a.second() == b.second() && a.millisecond() == b.millisecond() && a.microsecond() == b.microsecond();
}

bool operator!=(const CDateTime& a, const CDateTime& b) { return !(a == b); }

namespace {
// The tuple runs from the largest unit to the smallest, so its lexicographic order is the order in
// time. It must hold the same fields as operator==, or <= and == would disagree.
auto Key(const CDateTime& t) {
  return std::make_tuple(t.year(), t.dayInYear(), t.hour(), t.minute(), t.second(), t.millisecond(), t.microsecond());
}
}  // namespace

bool operator<(const CDateTime& a, const CDateTime& b) { return Key(a) < Key(b); }
bool operator<=(const CDateTime& a, const CDateTime& b) { return Key(a) <= Key(b); }
bool operator>(const CDateTime& a, const CDateTime& b) { return Key(a) > Key(b); }
bool operator>=(const CDateTime& a, const CDateTime& b) { return Key(a) >= Key(b); }

std::chrono::microseconds operator-(const CDateTime& a, const CDateTime& b) {
  if (a.clock() == CDateTime::IrigNoYear && b.clock() == CDateTime::IrigNoYear) {
    // Differences are carried from the largest unit down, so negative parts settle themselves: day
    // 2 at 00:00 minus day 1 at 23:00 is 1 day, then 24 + 0 - 23 = 1 hour. The placeholder year
    // does not enter.
    const int64_t days = int64_t{a.dayInYear()} - b.dayInYear();
    const int64_t hours = days * 24 + a.hour() - b.hour();
    const int64_t minutes = hours * 60 + a.minute() - b.minute();
    const int64_t seconds = minutes * 60 + a.second() - b.second();
    const int64_t ms = seconds * 1000 + a.millisecond() - b.millisecond();
    return std::chrono::microseconds(ms * 1000 + a.microsecond() - b.microsecond());
  }
  return std::chrono::microseconds((a.asTimestampFiletime() - b.asTimestampFiletime()) / 10);
}

// A value the calendar refuses stays invalid (its -1 count plus a duration would land on
// a real date), and a duration that would overflow the count gives the invalid value.
CDateTime CDateTime::Shift(const CDateTime& t, int64_t us, bool add) {
  const int64_t from = t.asTimestampFiletime();
  int64_t ticks = 0, count = 0;
  // The order matters: the sum uses the ticks the multiplication has just stored, and from is
  // tested before either.
  if (from < 0 || __builtin_mul_overflow(us, 10, &ticks) ||
      (add ? __builtin_add_overflow(from, ticks, &count) : __builtin_sub_overflow(from, ticks, &count)))
    return CDateTime();
  CDateTime r = CDateTime::FromTimestampFiletime(count, t.timeZoneType(), t.timeZoneBias());
  // FromTimestampFiletime builds a System value, so the clock of the original is put back.
  r.clock_ = t.clock_;
  return r;
}

CDateTime operator+(const CDateTime& t, std::chrono::microseconds d) { return CDateTime::Shift(t, d.count(), true); }
CDateTime operator+(std::chrono::microseconds d, const CDateTime& t) { return CDateTime::Shift(t, d.count(), true); }
CDateTime operator-(const CDateTime& t, std::chrono::microseconds d) { return CDateTime::Shift(t, d.count(), false); }

// The earlier override state is kept in the object and put back by the destructor, so nested
// scopes must end in reverse order of their creation.
CScopedClockOverride::CScopedClockOverride(int64_t fileTime) {
  platform::SetClockOverride(true, fileTime, &hadPrevious_, &previous_);
}

CScopedClockOverride::~CScopedClockOverride() { platform::SetClockOverride(hadPrevious_, previous_, nullptr, nullptr); }

}  // namespace tqa

extern "C" {

// Either output pointer may be null when the caller does not want that value; the locals give the
// C++ function something to write to.
TQA_API void tqaDateTime_GetDayInMonth(int* month, int* day, int year, int dayInYear) {
  int m = 0, d = 0;
  tqa::CDateTime::GetDayInMonth(m, d, year, dayInYear);
  if (month) *month = m;
  if (day) *day = d;
}

TQA_API int tqaDateTime_GetDayInYear(int year, int month, int day) {
  return tqa::CDateTime::GetDayInYear(year, month, day);
}

TQA_API bool tqaDateTime_IsLeapYear(int year) { return tqa::CDateTime::IsLeapYear(year); }
}
