#include <chrono>

#include <fmt/format.h>

#include "tqa/log.h"

namespace tqa {

std::string CLog::TimeStamp() {
  using namespace std::chrono;
  const auto now = time_point_cast<microseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd(day);
  const hh_mm_ss tod(now - day);
  const auto us = tod.subseconds().count();
  return fmt::format("[{:02d}-{:02d}-{:04d} {:02d}:{:02d}:{:02d}.{:03d}{:03d}]: ",
                     unsigned(ymd.month()), unsigned(ymd.day()), int(ymd.year()),
                     tod.hours().count(), tod.minutes().count(), tod.seconds().count(),
                     us / 1000, us % 1000);
}

}  // namespace tqa
