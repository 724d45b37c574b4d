#pragma once
// The frame-info record as the filter tests compare it: its extra entries as
// "name|value|unit|type" rows in order, and the IRIG-style frame time the camera filters
// build (no year, time-zone kind Unknown, no bias). The frame time a file stores, as the
// datetime peers print it.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqareduce/frameinfo.h"

namespace tqatest {

inline std::vector<std::string> EntryRows(const tqa::reduce::CFrameInfoReduceObject& info) {
  std::vector<std::string> rows;
  for (uint32_t i = tqa::reduce::CFrameInfoReduceObject::BuiltIns; i < info.NumEntries(); ++i) {
    const auto e = info.GetAt(i);
    rows.push_back(e.name + "|" + e.value + "|" + e.unit + "|" + e.type);
  }
  return rows;
}

inline tqa::CDateTime IrigTimeOf(uint16_t day, uint8_t h, uint8_t m, uint8_t s, uint16_t ms, uint16_t us) {
  return tqa::CDateTime(tqa::CIrigDate(std::nullopt, day), tqa::CTime(h, m, s, ms, us), tqa::CDateTime::Unknown,
                        std::nullopt);
}

// "Y M D h m s ms" of a time read from a file, or "not a file time" when it has
// microseconds, a time-zone kind or a bias, which no stored frame time carries.
inline std::string FileTimeText(const tqa::CDateTime& t) {
  if (t.microsecond() != 0 || t.timeZoneType() != tqa::CDateTime::Unknown || t.timeZoneBias().has_value()) {
    return "not a file time";
  }
  std::ostringstream out;
  out << t.year() << ' ' << int{t.month()} << ' ' << int{t.day()} << ' ' << int{t.hour()} << ' ' << int{t.minute()}
      << ' ' << int{t.second()} << ' ' << t.millisecond();
  return out.str();
}

}  // namespace tqatest
