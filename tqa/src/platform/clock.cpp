/*
 * Converts between 100-ns tick counts from 1601, calendar fields and local time, in integer
 * arithmetic throughout. The calendar conversions pass through a day count from 1970, while the
 * time of day comes from the ticks left over within the day. Local shifts use the zone offset in
 * force at the moment NowFileTime reports, so an active override also decides which offset
 * applies.
 */
#include "platform/clock.h"

#include <time.h>

#include <atomic>

namespace tqa::platform {
namespace {

std::atomic<bool> g_overrideActive{false};
std::atomic<int64_t> g_overrideTime{0};

// 1601-01-01 as a day count from 1970-01-01.
constexpr int64_t kDaysFrom1601To1970 = 134'774;

// Rounds toward minus infinity where plain division truncates toward zero: FloorDiv(-1, 400) is
// -1, so dates before an era's start fall in the era before. b must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (any 64-bit-safe year).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years run from March here, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // The days before a month counted from March: April is 1, giving (153 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing: day 1460 gives 1459 / 365 = 3, still the
  // fourth year, where 1460 / 365 would start a fifth.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

int64_t NowFileTime() {
  if (g_overrideActive.load(std::memory_order_acquire)) return g_overrideTime.load(std::memory_order_relaxed);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const int64_t ns = static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  return FloorDiv(ns, 100) + kUnixEpochTicks;
}

bool FileTimeToCalendar(int64_t fileTime, SCalendarTime& out) {
  if (fileTime < 0) return false;
  const int64_t days = fileTime / kTicksPerDay;
  const int64_t rest = fileTime % kTicksPerDay;
  int64_t y = 0;
  CivilFromDays(days - kDaysFrom1601To1970, y, out.month, out.day);
  out.year = static_cast<int>(y);
  const int64_t secs = rest / kTicksPerSecond;
  out.hour = static_cast<int>(secs / 3600);
  out.minute = static_cast<int>(secs / 60 % 60);
  out.second = static_cast<int>(secs % 60);
  // Ticks below a millisecond are dropped, so converting back can give an earlier file time.
  out.millisecond = static_cast<int>(rest % kTicksPerSecond / 10'000);
  return true;
}

bool CalendarToFileTime(const SCalendarTime& in, int64_t& fileTime) {
  // The month is checked before DaysInMonth uses it as a table index.
  if (in.year < 1601 || in.year > 30827 || in.month < 1 || in.month > 12 || in.day < 1 ||
      in.day > DaysInMonth(in.year, in.month) || in.hour < 0 || in.hour >= 24 || in.minute < 0 ||
      in.minute >= 60 || in.second < 0 || in.second >= 60 || in.millisecond < 0 || in.millisecond >= 1000)
    return false;
  const int64_t days = DaysFromCivil(in.year, in.month, in.day) + kDaysFrom1601To1970;
  fileTime = days * kTicksPerDay + ((in.hour * 60 + in.minute) * 60 + in.second) * kTicksPerSecond +
             int64_t{in.millisecond} * 10'000;
  return true;
}

int CurrentBiasMinutes() {
  const time_t now = static_cast<time_t>(FloorDiv(NowFileTime() - kUnixEpochTicks, kTicksPerSecond));
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

bool FileTimeToLocalFileTime(int64_t utc, int64_t& local) {
  const int64_t shift = int64_t{CurrentBiasMinutes()} * 60 * kTicksPerSecond;
  return !__builtin_add_overflow(utc, shift, &local) && local >= 0;
}

bool LocalFileTimeToFileTime(int64_t local, int64_t& utc) {
  const int64_t shift = int64_t{CurrentBiasMinutes()} * 60 * kTicksPerSecond;
  return !__builtin_sub_overflow(local, shift, &utc) && utc >= 0;
}

void SetClockOverride(bool active, int64_t fileTime, bool* wasActive, int64_t* previous) {
  if (wasActive) *wasActive = g_overrideActive.load(std::memory_order_acquire);
  if (previous) *previous = g_overrideTime.load(std::memory_order_relaxed);
  // The time is stored before the flag's release, so a reader that sees the flag set by this call
  // does not get an older time.
  g_overrideTime.store(fileTime, std::memory_order_relaxed);
  g_overrideActive.store(active, std::memory_order_release);
}

}  // namespace tqa::platform
