#pragma once
// Display texts of the units of pixel values, their calibration kind, and the in-band
// Planck radiance that the camera-platform classes build their radiance tables from.

#include "tqa/unit.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

// "Counts", "Radiance (User)", ... "RGB Average" for 0 to 11; "Error" for every other
// value. The texts are static.
TQAREDUCE_API const char* UnitToString(EUnit unit) noexcept;
// The unit whose text is the whole of text, ignoring ASCII case; nothing is trimmed.
// EUnit::None for any other text and for null.
TQAREDUCE_API EUnit ParseUnit(const char* text) noexcept;
// Object signal, factory radiance and factory temperature.
TQAREDUCE_API bool IsFactoryCalUnit(EUnit unit) noexcept;
// User radiance and user temperature.
TQAREDUCE_API bool IsUserCalUnit(EUnit unit) noexcept;

// Radiance in W/(sr cm^2) of a blackbody at temperature (degrees Celsius) between the two
// wavelengths (micrometres), times factor: both limits truncated onto a grid of 0.01 um,
// Planck's law at every grid point, summed by the trapezoid rule. A band whose snapped
// upper limit lies below its lower one gives 0, and so does a limit that is not finite or
// lies beyond the grid's 32-bit index range.
TQAREDUCE_API double Radiance(double temperature, double lowWavelength, double highWavelength,
                              double factor) noexcept;

}  // namespace tqa::reduce
