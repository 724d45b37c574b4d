#pragma once
// Gain and offset correction of legacy images, in place: every element becomes
// element x gain + offset, integers rounded half away from zero, limited to two bounds.
//
// The arithmetic is the one legacy files were corrected with, and the results must match
// it bit for bit: for the integer types the element, the gain and the offset meet in
// single precision and the sum is widened to double (so large 32- and 64-bit elements
// lose low digits even with gain 1); 32-bit floats stay in single precision; 64-bit
// floats widen gain and offset to double. A value at or below lower gives lower, at or
// above upper gives upper. An integer element whose result is NaN (a NaN gain) gives
// lower; a float element keeps the NaN.

#include <cstdint>
#include <type_traits>

namespace tqa {

// count elements of one of the ten numeric element types (int8 to 64-bit float); gains
// and offsets may each be null, else they hold count entries. Instantiated for those ten
// types in gainoffset.cpp.
template <class T>
void ApplyGainOffset(T* data, uint32_t count, const float* gains, const int16_t* offsets, std::type_identity_t<T> lower,
                     std::type_identity_t<T> upper);

}  // namespace tqa
