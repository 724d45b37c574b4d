#pragma once
// A Zorvath calibration whose counts cover the calibrated range and reach beyond it at
// both ends, for the counts models 0 (offset), 1 (gain and offset) and 2 (quadratic).
#include <cstdint>

#include "tqareduce/zorvathcal.h"

namespace zorvathcheck {

inline void FillCalibration(tqa::reduce::SZorvathFactoryCal& c, uint32_t model = 1) {
  c.countsModel = model;
  c.O = model == 0 ? -2000.0 : -500.0;
  c.G = model == 2 ? 0.3 : 0.4;
  c.Q = model == 2 ? 1e-6 : 0.0;
  c.R = 500000.0;
  c.B = 1400.0;
  c.F = 1.0;
  c.X = 1.9;
  c.alpha1 = 0.006569;
  c.alpha2 = 0.01262;
  c.beta1 = -0.002276;
  c.beta2 = -0.00667;
  c.minTemperature = 253.15f;
  c.maxTemperature = 423.15f;
}

}  // namespace zorvathcheck
