#pragma once
// What the temperature kernels, the table fill and the lookups read of an Ospren
// measurement object besides the chain's settings: the calibration's Planck constants, the
// radiance quadratic and the five 16,384-entry tables, which lead the object.

#include <cstdint>

#include "platforms/ospren/math/ospsteps.h"
#include "tqareduce/ospmeasconv.h"

namespace tqa::reduce {

struct OspTables {
  static osp::SKelvinConstants Kelvin(const COspMeasConv& c) noexcept {
    return osp::KelvinConstants(c.cal_.R, c.cal_.B, c.cal_.F);
  }
  static const double (&RadianceCoefficients(const COspMeasConv& c) noexcept)[3] { return c.c_; }

  // Temperature (Celsius), radiance and object signal of every image value, its status
  // byte and the image value itself (entry k holds k, the fill's input).
  static const float* Temperatures(const COspMeasConv& c) noexcept { return c.tempTable_; }
  static const float* Radiances(const COspMeasConv& c) noexcept { return c.radTable_; }
  static const float* ObjectSignals(const COspMeasConv& c) noexcept { return c.objSigTable_; }
  static const uint8_t* Status(const COspMeasConv& c) noexcept { return c.statusTable_; }
  static const uint16_t* Counts(const COspMeasConv& c) noexcept { return c.index_; }

  // The same for the fill, which writes all but the counts.
  static float* Temperatures(COspMeasConv& c) noexcept { return c.tempTable_; }
  static float* Radiances(COspMeasConv& c) noexcept { return c.radTable_; }
  static float* ObjectSignals(COspMeasConv& c) noexcept { return c.objSigTable_; }
  static uint8_t* Status(COspMeasConv& c) noexcept { return c.statusTable_; }
};

}  // namespace tqa::reduce
