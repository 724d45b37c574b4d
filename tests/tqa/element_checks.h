#pragma once
// Helpers of the array-conversion tests: the nine numeric element types, their elements
// as little-endian bit patterns, and random arrays of them.

#include <cstdint>
#include <cstring>
#include <random>

#include "tqa/typeddata.h"

namespace elementcheck {

using tqa::EDataType;

// In EDataType order (UInt64 left out).
inline constexpr EDataType kTypes[] = {EDataType::Int8,  EDataType::UInt8, EDataType::Int16,
                                       EDataType::UInt16, EDataType::Int32, EDataType::UInt32,
                                       EDataType::Int64, EDataType::Flt32, EDataType::Flt64};

inline size_t Width(EDataType t) {
  switch (t) {
    case EDataType::Int8:
    case EDataType::UInt8: return 1;
    case EDataType::Int16:
    case EDataType::UInt16: return 2;
    case EDataType::Int32:
    case EDataType::UInt32:
    case EDataType::Flt32: return 4;
    default: return 8;
  }
}

inline uint64_t Bits(const void* p, size_t width) {
  uint64_t v = 0;
  std::memcpy(&v, p, width);
  return v;
}

inline void Put(void* p, size_t width, uint64_t bits) { std::memcpy(p, &bits, width); }

inline uint64_t F32(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
inline uint64_t F64(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// n elements of type t at p. Each array takes one of four kinds: random bits (NaNs and
// values beyond every integer range among them), plausible temperatures, the same
// divided by 7, or integers of random magnitude up to 2^63 (the edges of the types and of
// the conversion intermediates); a few random bit patterns are mixed into all of them.
inline void FillElements(std::mt19937_64& rng, uint8_t* p, EDataType t, size_t n) {
  const size_t w = Width(t);
  const int kind = static_cast<int>(rng() % 4);
  for (size_t i = 0; i < n; ++i) {
    uint64_t bits = rng();
    if (kind > 0 && rng() % 8 != 0) {
      const auto whole = static_cast<int64_t>(rng()) >> (rng() % 64);
      const double v = kind == 3 ? static_cast<double>(whole)
                                 : static_cast<double>(static_cast<int64_t>(rng() % 80000) - 5000) /
                                       (kind == 1 ? 1.0 : 7.0);
      if (t == EDataType::Flt32) {
        bits = F32(static_cast<float>(v));
      } else if (t == EDataType::Flt64) {
        bits = F64(v);
      } else {
        bits = static_cast<uint64_t>(kind == 3 ? whole : static_cast<int64_t>(v));
      }
    }
    Put(p + i * w, w, bits);
  }
}

}  // namespace elementcheck
