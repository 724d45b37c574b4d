#pragma once
// Dates and times broken down into calendar fields down to the microsecond, the
// companions they are built from, file-time / Unix / no-year conversions and the text
// forms (percent-code patterns, IRIG day-of-year codes, HTTP dates).

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

#include "tqa/export.h"

namespace tqa {

// The calendar fields handed to hosts (directory entries, frame and source times).
struct SDateTime {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t dayInYear;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t millisecond;
  int32_t microsecond;
};

class TQA_API CSDateTime {
 public:
  CSDateTime() = default;
  CSDateTime(const SDateTime& s);

  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t dayInYear = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
  int32_t microsecond = 0;
};

// A file time (100-ns intervals since 1601-01-01 00:00:00 UTC) in two halves, low first.
struct SFileTime {
  uint32_t lowDateTime;
  uint32_t highDateTime;
};

class TQA_API CDate {
 public:
  CDate() = default;
  CDate(int16_t year, uint8_t month, uint8_t day) : year_(year), month_(month), day_(day) {}
  int16_t year() const { return year_; }
  uint8_t month() const { return month_; }
  uint8_t day() const { return day_; }
  uint16_t dayInYear() const;
  bool ok() const { return year_ != 0 && month_ != 0 && day_ != 0; }

 private:
  int16_t year_ = 0;
  uint8_t month_ = 0;
  uint8_t day_ = 0;
};

class TQA_API CTime {
 public:
  CTime() = default;
  CTime(uint8_t hour, uint8_t minute, uint8_t second, uint16_t millisecond, uint16_t microsecond)
      : hour_(hour), minute_(minute), second_(second), millisecond_(millisecond), microsecond_(microsecond) {}
  uint8_t hour() const { return hour_; }
  uint8_t minute() const { return minute_; }
  uint8_t second() const { return second_; }
  uint16_t millisecond() const { return millisecond_; }
  // Microseconds within the millisecond.
  uint16_t microsecond() const { return microsecond_; }

 private:
  uint8_t hour_ = 0;
  uint8_t minute_ = 0;
  uint8_t second_ = 0;
  uint16_t millisecond_ = 0;
  uint16_t microsecond_ = 0;
};

// Day of the year with an optional year (an IRIG time code carries none).
class TQA_API CIrigDate {
 public:
  CIrigDate() = default;
  CIrigDate(std::optional<int16_t> year, uint16_t dayInYear) : year_(year), dayInYear_(dayInYear) {}
  std::optional<int16_t> year() const { return year_; }
  uint16_t dayInYear() const { return dayInYear_; }

 private:
  std::optional<int16_t> year_;
  uint16_t dayInYear_ = 0;
};

// A signed count of microseconds. Components of a negative duration are zero or negative.
class TQA_API CDuration {
 public:
  CDuration() = default;
  CDuration(std::chrono::microseconds d) : count_(d.count()) {}
  CDuration(uint16_t days, CTime time);

  std::chrono::microseconds duration() const { return std::chrono::microseconds(count_); }
  int16_t days() const;
  int8_t hours() const;
  int8_t minutes() const;
  int8_t seconds() const;
  int16_t milliseconds() const;
  int16_t microseconds() const;

  std::string Format(std::string_view pattern) const;
  std::string ToIrigString(bool withMicroseconds) const;

 private:
  int64_t count_ = 0;
};

class TQA_API CDateTime {
 public:
  enum EClock : int32_t { System = 0, IrigNoYear = 1 };
  enum ETimeZoneType : int32_t { Utc = 0, Local = 1, Unknown = 2 };

  // The invalid value: every calendar field 0, System, Unknown, no bias.
  CDateTime() = default;
  CDateTime(const SDateTime& s);
  // Utc; a count the calendar refuses (negative, 2^63 and above) gives the invalid value.
  CDateTime(const SFileTime& fileTime);
  // A no-year duration: dayInYear is the whole days + 1, month and day stay 1.
  CDateTime(std::chrono::microseconds d, ETimeZoneType zone, std::optional<int> bias);
  // UTC breakdown of a system-clock time point; one outside the file-time range gives the
  // invalid value.
  CDateTime(std::chrono::system_clock::time_point t);
  CDateTime(const CDate& date, const CTime& time, ETimeZoneType zone, std::optional<int> bias);
  CDateTime(const CIrigDate& date, const CTime& time, ETimeZoneType zone, std::optional<int> bias);
  CDateTime(const CTime& time, ETimeZoneType zone, std::optional<int> bias);

  int16_t year() const { return year_; }
  uint8_t month() const { return month_; }
  uint8_t day() const { return day_; }
  uint16_t dayInYear() const { return dayInYear_; }
  uint8_t hour() const { return hour_; }
  uint8_t minute() const { return minute_; }
  uint8_t second() const { return second_; }
  uint16_t millisecond() const { return millisecond_; }
  uint16_t microsecond() const { return microsecond_; }
  EClock clock() const { return clock_; }
  ETimeZoneType timeZoneType() const { return timeZoneType_; }
  std::optional<int> timeZoneBias() const { return timeZoneBias_; }

  CDateTime& setTimeZoneType(ETimeZoneType zone) {
    timeZoneType_ = zone;
    return *this;
  }
  CDateTime& setTimeZoneBias(std::optional<int> bias) {
    timeZoneBias_ = bias;
    return *this;
  }

  bool ok() const { return year_ != 0 && month_ != 0 && day_ != 0; }

  // File-time count of the fields, -1 when the calendar refuses them.
  int64_t asTimestampFiletime() const;
  SFileTime asFiletime() const;
  int64_t asTimestampUnix() const;
  int64_t asTimestampNoYear() const;
  std::chrono::microseconds asStdChronoMicroseconds() const;
  CDateTime asSystem() const;
  CDateTime asIrigNoYear() const;
  SDateTime ToStruct() const;
  // Both use the machine's bias in force now, not the one in force at the value's date.
  CDateTime ToUtc() const;
  CDateTime ToLocalTime() const;

  static CDateTime Now();
  static CDateTime FromTimestampFiletime(int64_t count, ETimeZoneType zone, std::optional<int> bias);
  static CDateTime FromTimestampUnix(int64_t seconds, ETimeZoneType zone, std::optional<int> bias);
  static CDateTime FromTimestampNoYear(int64_t microseconds, ETimeZoneType zone, std::optional<int> bias);
  static std::tuple<CDate, CTime> BreakdownTimestampFiletime(int64_t count);
  static std::tuple<CDate, CTime> BreakdownTimestampUnix(int64_t seconds);

  static bool IsLeapYear(int year);
  static int NumDaysInYear(int year);
  static int GetDayInYear(int year, int month, int day);
  static void GetDayInMonth(int& month, int& day, int year, int dayInYear);
  static int GetDayInWeek(int month, int day, int year);
  // Minutes east of UTC in force now.
  static int systemTimeZoneBias();

  static const char* GetMonthName(int month);
  static const char* GetShortMonthName(int month);
  static const char* GetLongWeekdayName(int day);
  static const char* GetShortWeekdayName(int day);
  static const char* ClockToString(EClock clock);
  static const char* TimeZoneTypeToString(ETimeZoneType zone);

  std::string Format(std::string_view pattern) const;
  std::string ToIrigString(bool withMicroseconds, bool withYear) const;
  static CDateTime ParseIrig(std::string_view text);
  static CDateTime ParseHttpDate(std::string_view text);

 private:
  friend TQA_API CDateTime operator+(const CDateTime& t, std::chrono::microseconds d);
  friend TQA_API CDateTime operator+(std::chrono::microseconds d, const CDateTime& t);
  friend TQA_API CDateTime operator-(const CDateTime& t, std::chrono::microseconds d);
  static CDateTime Shift(const CDateTime& t, int64_t us, bool add);
  void setTime(const CTime& time);

  int16_t year_ = 0;
  uint8_t month_ = 0;
  uint8_t day_ = 0;
  uint16_t dayInYear_ = 0;
  uint8_t hour_ = 0;
  uint8_t minute_ = 0;
  uint8_t second_ = 0;
  uint16_t millisecond_ = 0;
  uint16_t microsecond_ = 0;
  EClock clock_ = System;
  ETimeZoneType timeZoneType_ = Unknown;
  std::optional<int> timeZoneBias_;
};

// Field comparisons over year, dayInYear and the time of day; month, day, clock and zone
// take no part.
TQA_API bool operator==(const CDateTime& a, const CDateTime& b);
TQA_API bool operator!=(const CDateTime& a, const CDateTime& b);
TQA_API bool operator<(const CDateTime& a, const CDateTime& b);
TQA_API bool operator<=(const CDateTime& a, const CDateTime& b);
TQA_API bool operator>(const CDateTime& a, const CDateTime& b);
TQA_API bool operator>=(const CDateTime& a, const CDateTime& b);
TQA_API std::chrono::microseconds operator-(const CDateTime& a, const CDateTime& b);
TQA_API CDateTime operator+(const CDateTime& t, std::chrono::microseconds d);
TQA_API CDateTime operator+(std::chrono::microseconds d, const CDateTime& t);
TQA_API CDateTime operator-(const CDateTime& t, std::chrono::microseconds d);
TQA_API std::ostream& operator<<(std::ostream& out, const CDateTime& t);

// Test hook: while an object lives, the library's clock ("now", and with it the local
// bias in force now) reads the given file-time count instead of the system clock.
// Objects nest; the innermost wins. Meant for tests only, not thread-safe against
// concurrent overrides.
class TQA_API CScopedClockOverride {
 public:
  explicit CScopedClockOverride(int64_t fileTime);
  ~CScopedClockOverride();
  CScopedClockOverride(const CScopedClockOverride&) = delete;
  CScopedClockOverride& operator=(const CScopedClockOverride&) = delete;

 private:
  bool hadPrevious_;
  int64_t previous_;
};

}  // namespace tqa
