#pragma once
// A value the conversion did not compute carries the invalid bit: one that is not finite,
// and every one that an object parameter outside what the formula allows gave (an
// emissivity or a transmission of 0 or below divides or scales the signal into numbers
// that measure nothing, finite or not).

#include <cstdint>
#include <limits>

#include "tqa/typeddata.h"

namespace tqa::reduce::convert {

inline constexpr uint8_t kInvalidBit = 0x20;

// Whether a factor an object parameter gives (an emissivity, a transmission, or their
// product or quotient) lets the formula compute: positive and finite, NaN not.
inline bool FactorAllowed(double factor) noexcept {
  return factor > 0.0 && factor <= std::numeric_limits<double>::max();
}

// Whether the object parameters a factory calibration's compensation reads lie where its
// formula allows: the emissivity, the atmospheric transmission used and the external
// optics' transmission (whose product the signal is divided by) positive and finite, the
// reflected, atmosphere and external-optics temperatures finite.
inline bool CompensationAllowed(double emissivity, double transmission, double extOptics, double reflected,
                                double atmosphere, double extOpticsTemp) noexcept {
  const auto finite = [](double t) { return t - t == 0.0; };
  return FactorAllowed(emissivity) && FactorAllowed(transmission) && FactorAllowed(extOptics) && finite(reflected) &&
         finite(atmosphere) && finite(extOpticsTemp);
}

// Adds the invalid bit to status[i] for every value i that is not finite (Flt32 and Flt64
// values; other types hold only finite ones), or to all count of them where outside is
// set. Nothing without a status array.
void MarkUncomputed(STypedData values, uint32_t count, uint8_t* status, bool outside) noexcept;
void MarkUncomputed(const float* values, uint32_t count, uint8_t* status, bool outside) noexcept;

// A conversion that passes stored values on (a scale change, an element cast): adds the
// invalid bit to status[i] where stored element i (indices[i] where indices is given) or
// output element i is not finite, whatever the scales and types; the cast of a NaN to an
// integer gives a number that no one measured. Nothing without a status array.
void MarkStoredUncomputed(STypedData stored, const uint32_t* indices, STypedData output, uint32_t count,
                          uint8_t* status) noexcept;

// Whether a single value is finite (a NaN and the infinities give NaN less themselves).
inline bool Finite(float value) noexcept { return value - value == 0.0f; }

// Whether a single stored value and what it converted to are both finite.
inline bool BothFinite(float stored, float output) noexcept { return Finite(stored) && Finite(output); }

}  // namespace tqa::reduce::convert
