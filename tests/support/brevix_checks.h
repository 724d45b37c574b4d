#pragma once
// The Brevix records' numeric fields as integers (floats by their bits), in the order the
// Python layout peers print them, so that a filter's filing compares exactly.
#include <cstdint>
#include <vector>

#include "tqa/numcast.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/objectparameters.h"

namespace brevixcheck {

inline int64_t Bits(float f) { return tqa::num::bits(f); }

inline std::vector<int64_t> CalFields(const tqa::reduce::CBrevixFactoryCalReduceObject& c) {
  return {Bits(c.nonLinearCoef), c.nonLinearRef, c.countOffset, Bits(c.gain), c.nonLinear, c.lowCount, c.highCount,
          Bits(c.R), Bits(c.B), Bits(c.F), Bits(c.atmAlpha1), Bits(c.atmAlpha2), Bits(c.atmBeta1), Bits(c.atmBeta2),
          Bits(c.atmX), Bits(c.clipTempHigh), Bits(c.rangeTempHigh), Bits(c.rangeTempLow), Bits(c.clipTempLow),
          Bits(c.additionalTemp1), Bits(c.additionalTemp2)};
}

inline std::vector<int64_t> ParamFields(const tqa::reduce::CObjectParametersReduceObject& p) {
  return {Bits(p.emissivity),    Bits(p.distance),      Bits(p.reflectedTemp),
          Bits(p.atmosphereTemp), Bits(p.extOpticsTemp), Bits(p.extOpticsTransmission),
          Bits(p.estAtmosphericTransmission), Bits(p.relativeHumidity)};
}

}  // namespace brevixcheck
