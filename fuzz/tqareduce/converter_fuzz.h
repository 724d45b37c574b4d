#pragma once
// What the converter targets share: a frame of (preset byte, counts little-endian) pixels
// from the rest of an input, and the frame forms over it with the checks that hold for
// every converter: statuses hold only the bits the converter sets, the indexed form gives
// the plain form's bits, and object parameters pushed and popped give the bits of before.
#include <cstdint>
#include <cstring>
#include <vector>

#include "takefields.h"
#include "tqareduce/converter.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"

namespace converterfuzz {

struct SFrame {
  explicit SFrame(const uint8_t* data, size_t size)
      : n(static_cast<uint32_t>(size / 3)), presets(n), counts(n), indices(n) {
    for (uint32_t i = 0; i < n; ++i) {
      presets[i] = data[3 * i];
      counts[i] = static_cast<uint16_t>(data[3 * i + 1] | data[3 * i + 2] << 8);
      indices[i] = counts[i] % n;
    }
  }
  uint32_t n;
  std::vector<uint8_t> presets;
  std::vector<uint16_t> counts;
  std::vector<uint32_t> indices;
};

// The next four floats (when there are) as the recording's emissivity, reflected
// temperature, atmospheric transmission and atmosphere temperature, into params too.
inline void TakeObjectParameters(const uint8_t*& data, size_t& size, tqa::reduce::CReduceObjectArray& objects,
                                 float (&params)[4]) {
  for (float& v : params) fuzzfields::Take(data, size, v);
  auto op = objects.GetObjectParameters(true);
  op->emissivity = params[0];
  op->reflectedTemp = params[1];
  op->estAtmosphericTransmission = params[2];
  op->atmosphereTemp = params[3];
}

inline bool KnownStatuses(const std::vector<uint8_t>& s, uint8_t bits) {
  for (uint8_t v : s)
    if ((v & ~bits) != 0) return false;
  return true;
}

// The frame through every frame form; params[0] and params[2] make the pushed parameters,
// which a converter that changes object parameters must take.
inline void FrameForms(tqa::reduce::IConverter& conv, const SFrame& f, const float* params, uint8_t statusBits) {
  using fuzzfields::Check;
  const uint32_t n = f.n;
  const tqa::STypedData in{const_cast<uint16_t*>(f.counts.data()), tqa::EDataType::UInt16};
  std::vector<float> out(n), again(n);
  std::vector<uint8_t> status(n), againStatus(n);
  const tqa::STypedData outData{out.data(), tqa::EDataType::Flt32}, againData{again.data(), tqa::EDataType::Flt32};
  const bool mixed = conv.BaseToOutput(in, f.presets.data(), outData, status.data(), n);
  if (mixed) Check(KnownStatuses(status, statusBits));
  if (conv.BaseToOutput(in, f.presets.data(), f.indices.data(), n, againData, againStatus.data()))
    for (uint32_t i = 0; i < n; ++i) Check(!mixed || std::memcmp(&again[i], &out[f.indices[i]], 4) == 0);
  if (conv.BaseToOutput(in, againData, againStatus.data(), n)) Check(KnownStatuses(againStatus, statusBits));
  (void)conv.BaseToOutput(in, f.indices.data(), n, againData, againStatus.data());

  tqa::reduce::CObjectParametersReduceObject other;
  other.emissivity = params[2];
  other.estAtmosphericTransmission = params[0];
  if (!conv.PushObjectParameters(&other)) {
    Check(!conv.canChangeObjectParameters());
    return;
  }
  (void)conv.BaseToOutput(in, f.presets.data(), againData, againStatus.data(), n);
  Check(conv.PopObjectParameters());
  if (mixed) {
    Check(conv.BaseToOutput(in, f.presets.data(), againData, againStatus.data(), n));
    Check(n == 0 || std::memcmp(again.data(), out.data(), n * sizeof(float)) == 0);
    Check(againStatus == status);
  }
}

}  // namespace converterfuzz
