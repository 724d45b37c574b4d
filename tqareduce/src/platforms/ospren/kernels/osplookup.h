#pragma once
// The table forms of the Ospren measurement class: the fill of the object's tables from
// its settings (object signal, temperature and status of every image value, then the
// radiance of each stored signal), and the lookups that convert an image through them,
// one table read per pixel, for every pair of element types: object signal, radiance and
// temperature in a scale.
//
// The index is the intake of the chain kernels (imgToLUTIndex): every source value, NaN
// included, names an entry 0 to 16,383, and an invalid one entry 0, which holds the
// invalid value's results. The status byte is the entry's, replacing what the buffer
// held. The tables show the settings of the last fill; before the first they hold zeros.
//
// Caller duties, tested nowhere: dst and src hold count elements and status count bytes;
// dst may be src itself when its elements are no wider, status overlaps neither; no fill
// runs on the object while a lookup reads it.

#include <cstdint>

#include "ospelements.h"
#include "platforms/ospren/math/ospsteps.h"
#include "osptables.h"

namespace tqa::reduce::osp {

// Object signal (rounded to single precision), Celsius (T - 273.15 from the unrounded
// signal, rounded) and status of counts[i], a count above 16,383 taken as 16,383; no
// status when the pointer is null.
void FillTables(const COspMeasConv& object, float* signals, float* celsius, const uint16_t* counts, uint8_t* status,
                uint32_t n) noexcept;

// ---- The lookup loop: groups of four, then the remainder, each element's source read
// before its destination is written (all four of a group before any of its writes).

// The status of entry k: the table's byte, and for temperatures the bits of an entry
// whose stored signal has no temperature (one status table serves the three lookups).
struct TableStatus {
  const uint8_t* table;
  uint8_t operator()(uint16_t k) const noexcept { return table[k]; }
};
struct TemperatureStatus {
  const uint8_t* table;
  const float* signals;
  uint8_t operator()(uint16_t k) const noexcept {
    return static_cast<uint8_t>(table[k] | TemperatureFlags(static_cast<double>(signals[k])));
  }
};

template <class D, class S, bool kStatus, class Value, class Status>
[[gnu::always_inline]] inline void LookupLoop(void* dst, const void* src, uint8_t* status, uint32_t count,
                                              const float* table, const Status& statusOf,
                                              const Value& value) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  const std::size_t groups = count / 4 * std::size_t{4};
  std::size_t i = 0;
  for (; i < groups; i += 4) {
    uint16_t k[4];
    for (int j = 0; j < 4; ++j) k[j] = imgToLUTIndex(num::load<S>(s + (i + j) * sizeof(S)));
    for (int j = 0; j < 4; ++j) num::store<D>(d + (i + j) * sizeof(D), value(table[k[j]]));
    if constexpr (kStatus) {
      for (int j = 0; j < 4; ++j) status[i + j] = statusOf(k[j]);
    }
  }
  for (; i < count; ++i) {
    const uint16_t k = imgToLUTIndex(num::load<S>(s + i * sizeof(S)));
    num::store<D>(d + i * sizeof(D), value(table[k]));
    if constexpr (kStatus) status[i] = statusOf(k);
  }
}

template <class D, class S, class Value, class Status>
[[gnu::always_inline]] inline void Lookup(void* dst, const void* src, uint8_t* status, uint32_t count,
                                          const float* table, const Status& statusOf, const Value& value) noexcept {
  if (count == 0) return;
  if (status != nullptr) {
    LookupLoop<D, S, true>(dst, src, status, count, table, statusOf, value);
  } else {
    LookupLoop<D, S, false>(dst, src, status, count, table, statusOf, value);
  }
}

// The table's float in the destination type, as the chain kernels store (integers
// truncate the float, whose widening is exact; float copies, double widens).
template <class D>
struct TableValue {
  D operator()(float f) const noexcept { return StoreElement<D>(f); }
};

// A Celsius table value in a scale: Celsius stores the float itself; the others compute
// in double (Fahrenheit t x 1.8 + 32, Kelvin t + 273.15, Rankine (t + 273.15) x 1.8), which
// the 8 and 16-bit destinations truncate, and every wider one first rounds to single.
template <class D, int kScale>
struct ScaledTableValue {
  D operator()(float t) const noexcept {
    if constexpr (kScale == 0) {
      return StoreElement<D>(t);
    } else {
      const double w = static_cast<double>(t);
      double d;
      if constexpr (kScale == 1) {
        d = w * 1.8 + 32.0;
      } else if constexpr (kScale == 2) {
        d = w + 273.15;
      } else {
        d = (w + 273.15) * 1.8;
      }
      if constexpr (std::is_integral_v<D> && sizeof(D) <= 2) {
        return StoreElement<D>(d);
      } else {
        return StoreElement<D>(static_cast<float>(d));
      }
    }
  }
};

// ---- The kernels, 100 instances of each.

template <class D, class S>
void imgToObjectSignalLUTImpl(const COspMeasConv& object, void* dst, const void* src, unsigned char* status,
                              unsigned int count) noexcept {
  Lookup<D, S>(dst, src, status, count, OspTables::ObjectSignals(object), TableStatus{OspTables::Status(object)},
               TableValue<D>{});
}
template <class D, class S>
void imgToRadLUTKernel(const COspMeasConv& object, void* dst, const void* src, unsigned char* status,
                       unsigned int count) noexcept {
  Lookup<D, S>(dst, src, status, count, OspTables::Radiances(object), TableStatus{OspTables::Status(object)},
               TableValue<D>{});
}
// A scale outside 0 to 3 writes nothing, status included.
template <class D, class S>
void imgToTempLUTKernel(const COspMeasConv& object, void* dst, const void* src, unsigned char* status,
                        unsigned int count, ETempType scale) noexcept {
  const float* table = OspTables::Temperatures(object);
  const TemperatureStatus flags{OspTables::Status(object), OspTables::ObjectSignals(object)};
  switch (static_cast<int32_t>(scale)) {
    case 0: Lookup<D, S>(dst, src, status, count, table, flags, ScaledTableValue<D, 0>{}); break;
    case 1: Lookup<D, S>(dst, src, status, count, table, flags, ScaledTableValue<D, 1>{}); break;
    case 2: Lookup<D, S>(dst, src, status, count, table, flags, ScaledTableValue<D, 2>{}); break;
    case 3: Lookup<D, S>(dst, src, status, count, table, flags, ScaledTableValue<D, 3>{}); break;
    default: break;
  }
}

using LookupFn = void (*)(const COspMeasConv&, void*, const void*, unsigned char*, unsigned int) noexcept;
using TempLookupFn = void (*)(const COspMeasConv&, void*, const void*, unsigned char*, unsigned int,
                              ETempType) noexcept;

extern const std::array<LookupFn, lut::kPairEntries> ObjSigLookupKernels;
extern const std::array<LookupFn, lut::kPairEntries> RadLookupKernels;
extern const std::array<TempLookupFn, lut::kPairEntries> TempLookupKernels;

}  // namespace tqa::reduce::osp
