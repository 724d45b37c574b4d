#pragma once
// A typical Ospren calibration and object parameters (values 1 to 16383 span about -20 to
// 150 degrees Celsius), shared by the measurement tests and benchmarks.

#include <memory>

#include "tqareduce/ospmeasconv.h"
#include "tqareduce/osprencal.h"

namespace ospfixture {

inline _cal_param_t TypicalCal() {
  _cal_param_t cal = {};
  cal.R = 500000.0f;
  cal.B = 1400.0f;
  cal.F = 1.0f;
  cal.atmAlpha1 = 0.006569f;
  cal.atmAlpha2 = 0.01262f;
  cal.atmBeta1 = -0.002276f;
  cal.atmBeta2 = -0.00667f;
  cal.atmX = 1.9f;
  cal.calTempMin = 253.15f;
  cal.calTempMax = 423.15f;
  cal.rangeTempLow = 263.15f;
  cal.rangeTempHigh = 393.15f;
  cal.clipTempLow = 243.15f;
  cal.clipTempHigh = 433.15f;
  return cal;
}

inline _object_par_t TypicalObject() { return {0.95f, 293.15f, 288.15f, 10.0f, 0.5f, 0.0f, 293.15f, 1.0f, {}}; }

// A measurement object over them with adjustment (gain 1.1, offset 50), the drift block
// given (mode 1 applies it), clipping on.
inline std::unique_ptr<tqa::reduce::COspMeasConv> TypicalConv(uint32_t driftMode = 0, bool clip = true) {
  _adjust_par_t adjust = {};
  adjust.mode = 2;
  adjust.gain = 1.1f;
  adjust.offset = 50.0f;
  _tdrift_par_t drift = {};
  drift.mode = driftMode;
  const _object_par_t object = TypicalObject();
  const _cal_param_t cal = TypicalCal();
  auto c = std::make_unique<tqa::reduce::COspMeasConv>();
  c->init(&adjust, &drift, &object, &cal, clip);
  return c;
}

// The factory-calibration record of that calibration: its Planck constants, atmosphere
// model and limits; the other fields are left as they are.
inline void CopyToRecord(const _cal_param_t& t, tqa::reduce::COsprenFactoryCalReduceObject& c) {
  c.R = t.R;
  c.B = t.B;
  c.F = t.F;
  c.atmAlpha1 = t.atmAlpha1;
  c.atmAlpha2 = t.atmAlpha2;
  c.atmBeta1 = t.atmBeta1;
  c.atmBeta2 = t.atmBeta2;
  c.atmX = t.atmX;
  c.calTempMin = t.calTempMin;
  c.calTempMax = t.calTempMax;
  c.rangeTempLow = t.rangeTempLow;
  c.rangeTempHigh = t.rangeTempHigh;
  c.clipTempLow = t.clipTempLow;
  c.clipTempHigh = t.clipTempHigh;
}

}  // namespace ospfixture
