#pragma once
// The Ulvane model's counts-to-temperature formula (model 2, Celsius, object parameters
// applied) as a plain loop over every 16-bit counts value, without the model's checks and
// status bits: the limit a table build is measured beside.
#include <cmath>
#include <cstdint>

#include "tqareduce/ulvaneconv.h"

namespace tqabench {

inline tqa::reduce::CUlvaneConv UlvaneModel() {
  tqa::reduce::CUlvaneConv u;
  u.SetUlvane(2, 0.0078605f, -0.00035168f, 10, 0.01f, -100, 1, 1000, 15000, 250, 350, 0, 100, 31.5f);
  u.SetObjectParameters(0.92f, 300, 0.85f, 285);
  return u;
}

inline void UlvanePlainLoop(const tqa::reduce::CUlvaneConv& u, float* t) {
  const float den = u.intTime + u.D;
  for (int k = 0; k < 65536; ++k) {
    const float x = (float(k) / u.transmission - (1.0f - u.transmission) * u.atmosphereSignal / u.transmission -
                     (1.0f - u.emissivity) * u.reflectedSignal) /
                    u.emissivity;
    const double f = (double{x} + u.C) / den / u.F + u.E;
    t[k] = f > 0 ? float(1.0 / (u.B * std::log(f) + u.A) - 273.15) : 0.0f;
  }
}

}  // namespace tqabench
