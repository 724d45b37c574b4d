#pragma once
// Text forms of single values: one class per scalar type with static Parse, ParseHex and
// ToString, and the GUID text of CGUID. Configuration stores, variants, record objects
// and file headers write numbers with ToString and read them back with Parse.
//
// ToString is fmt's "{}": integers in plain decimal (8-bit values as numbers, never
// characters), bool as true/false, float and double as the shortest text that reads back
// to the same value. Parse follows the parsers of tqa/ascii.h: no white space, no '+',
// 0 for unreadable text, the clamped value out of range. Texts must not be null.

#include <cstdint>
#include <string>

#include "tqa/export.h"
#include "tqa/guid.h"

namespace tqa {

class TQA_API CBool {
 public:
  static bool Parse(const char* text) noexcept;
  static std::string ToString(bool value);
};

// CInt8 ... CUInt64: Parse reads base 10, ParseHex base 16 (an optional 0x or 0X prefix).
template <class T>
class TQA_API CInteger {
 public:
  using value_type = T;
  static T Parse(const char* text) noexcept;
  static T ParseHex(const char* text) noexcept;
  static std::string ToString(T value);
};
extern template class CInteger<int8_t>;
extern template class CInteger<int16_t>;
extern template class CInteger<int32_t>;
extern template class CInteger<int64_t>;
extern template class CInteger<uint8_t>;
extern template class CInteger<uint16_t>;
extern template class CInteger<uint32_t>;
extern template class CInteger<uint64_t>;

using CInt8 = CInteger<int8_t>;
using CInt16 = CInteger<int16_t>;
using CInt32 = CInteger<int32_t>;
using CInt64 = CInteger<int64_t>;
using CUInt8 = CInteger<uint8_t>;
using CUInt16 = CInteger<uint16_t>;
using CUInt32 = CInteger<uint32_t>;
using CUInt64 = CInteger<uint64_t>;
// Pointer-sized integers: 64 bits on the kit's platforms.
static_assert(sizeof(void*) == sizeof(int64_t));
using CIntPtr = CInteger<int64_t>;
using CUIntPtr = CInteger<uint64_t>;

// CFlt32, CFlt64: Parse reads fixed or scientific notation, inf and nan.
template <class T>
class TQA_API CFloat {
 public:
  using value_type = T;
  static T Parse(const char* text) noexcept;
  static std::string ToString(T value);
};
extern template class CFloat<float>;
extern template class CFloat<double>;

using CFlt32 = CFloat<float>;
using CFlt64 = CFloat<double>;

// GUID text: "{6B29FC40-CA47-1067-B31D-00DD010662DA}", upper-case, the first three
// groups the integers (most significant digit first), the last two the bytes of Data4.
class TQA_API CGUID {
 public:
  static SGuid Create(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t b0, uint8_t b1, uint8_t b2,
                      uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) noexcept;
  // The 16-byte in-memory layout: Data1, Data2, Data3 little-endian, then Data4.
  static SGuid FromBytes(const void* bytes) noexcept;
  static SGuid empty() noexcept { return SGuid{}; }
  static std::string ToString(SGuid guid);
  // Tolerant: optional braces (the closing one is not examined), each hyphen optional,
  // either case; 32 hexadecimal digits, anything after them ignored. Anything else gives
  // the empty GUID.
  static SGuid Parse(const char* text) noexcept;
};

}  // namespace tqa
