#pragma once
// The clock, the Gregorian calendar over file times and the machine's zone offset.

#include <cstdint>

namespace tqa::platform {

// Broken-down UTC (or local) calendar fields of a file time.
struct SCalendarTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
};

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// File-time count of 1970-01-01 00:00:00 UTC.
constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;

// The current UTC time as 100-ns ticks since 1601 (or the test override).
int64_t NowFileTime();

// Breakdown of a file time; false for counts of 2^63 and above (negative here).
bool FileTimeToCalendar(int64_t fileTime, SCalendarTime& out);

// The inverse; false unless year 1601..30827, month 1..12, a day of that month,
// hour < 24, minute and second < 60, millisecond < 1000.
bool CalendarToFileTime(const SCalendarTime& in, int64_t& fileTime);

// The machine's offset from UTC in force now, in minutes east of UTC; 0 when unknown.
int CurrentBiasMinutes();

// Shift by the offset in force now; false when the result leaves the file-time range.
bool FileTimeToLocalFileTime(int64_t utc, int64_t& local);
bool LocalFileTimeToFileTime(int64_t local, int64_t& utc);

// Installs (or, with active false, removes) the clock override; returns the previous state.
void SetClockOverride(bool active, int64_t fileTime, bool* wasActive, int64_t* previous);

}  // namespace tqa::platform
