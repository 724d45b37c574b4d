#pragma once
// What the record-object tests share: the base fields as one value, and the names the
// library registers at load in its table's order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "tqa/memfile.h"
#include "tqareduce/reduceobject.h"

namespace tqatest {

struct BaseFields {
  bool valid;
  uint64_t frame;
  uint8_t preset;
  uint16_t stream;
  uint32_t version;
  bool persist;

  static BaseFields Of(const tqa::reduce::IReduceObject& r) {
    return {r.valid, r.frame, r.preset, r.stream, r.version, r.persist};
  }
  void ApplyTo(tqa::reduce::IReduceObject& r) const {
    r.valid = valid;
    r.frame = frame;
    r.preset = preset;
    r.stream = stream;
    r.version = version;
    r.persist = persist;
  }
  friend bool operator==(const BaseFields&, const BaseFields&) = default;
  friend std::ostream& operator<<(std::ostream& out, const BaseFields& b) {
    return out << "{valid " << b.valid << ", frame " << b.frame << ", preset " << int(b.preset) << ", stream "
               << b.stream << ", version " << std::hex << b.version << std::dec << ", persist " << b.persist << "}";
  }
};

// The payload a record saves; empty when Save fails.
inline Bytes Saved(const tqa::reduce::IReduceObject& r, uint32_t flags = 0) {
  tqa::CMemFile f;
  if (!r.Save(&f, flags)) return {};
  return Contents(f);
}

// Loads a payload of the given version from a stream over the bytes, read in the other
// byte order when swap is set; the bytes the record left unread come back in rest.
inline bool LoadFrom(tqa::reduce::IReduceObject& r, const Bytes& payload, uint32_t version, bool swap = false,
                     int64_t* rest = nullptr) {
  tqa::CMemFile f = FileOf(payload);
  f.swapBytes = swap;
  const bool ok = r.Load(&f, version, 0);
  if (rest) *rest = f.GetRemaining();
  return ok;
}

// The record classes of the library's start-up table, in its order.
inline const std::vector<std::string>& TableNames() {
  static const std::vector<std::string> names = {
      "AbateCfg",         "ColorPal",         "CorrectionCfg",     "Correction",        "TiberneFrameInfo",
      "FOV",              "FrameHeader",      "FrameInfo",         "TolvaneCameraInfo", "TolvaneFactoryCal",
      "TolvaneFrameInfo", "Fusion",           "OsprenFactoryCal",  "FennikFactoryCal",  "ObjectParameters",
      "RCal",             "SourceInfo",       "BrevixCameraInfo",  "BrevixFactoryCal",  "BrevixFusionCal",
      "VisualPixelData",  "Workspace",        "ZorvathCameraInfo", "ZorvathFactoryCal"};
  return names;
}

// Every name from first on is a table name, each at most once, in the table's order.
inline void ExpectTableOrder(const std::vector<std::string>& names, size_t first = 0) {
  const auto& table = TableNames();
  auto next = table.begin();
  for (size_t i = first; i < names.size(); ++i) {
    const auto at = std::find(next, table.end(), names[i]);
    ASSERT_NE(at, table.end()) << names[i] << " is out of the table's order or not in the table";
    next = at + 1;
  }
}

}  // namespace tqatest
