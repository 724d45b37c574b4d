#pragma once
// A reversible converter for tests and benchmarks of the imager-file object: counts of
// 16-bit or float frames to temperature by a linear law, t = (gain x counts + offset) /
// emissivity in Celsius (then the requested scale), where the emissivity is that of the
// object parameters pushed last (1 when none), and preset p adds p degrees. It offers
// "Temperature (Factory)" and "Radiance (Factory)" (the same law) for counts recordings; Register() adds it to the registry once.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tqareduce/converter.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/objectparameters.h"

namespace tqatest {

class CLinearConverter : public tqa::reduce::IConverter {
 public:
  static constexpr tqa::SGuid ID{0x11EA7C0D, 0x0F1E, 0x4A5B, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
  static constexpr float kGain = 0.01f;
  static constexpr float kOffset = 10.0f;
  static inline bool failInit = false;
  // When above 0, counts Inits down and fails the one that brings it to 0.
  static inline int failInitIn = 0;
  // Calls of Init and of the single-value back-conversion, process-wide.
  static inline int initCalls = 0;
  static inline int backCalls = 0;
  // Conversions that refuse (false, nothing written): of whole frames (with or without
  // per-pixel presets), of listed pixels, of single values.
  static inline bool refuseFrames = false;
  static inline bool refuseIndices = false;
  static inline bool refuseValues = false;

  static bool SupportedUnits(std::vector<tqa::EUnit>& units, tqa::EUnit baseUnit, tqa::reduce::CReduceObjectArray&) {
    if (baseUnit != tqa::EUnit::Counts) return false;
    units.push_back(tqa::EUnit::TemperatureFactory);
    units.push_back(tqa::EUnit::RadianceFactory);
    return true;
  }
  static bool Register() {
    static const bool done = tqa::reduce::converterFactory()->Register<CLinearConverter>("TestLinear");
    return done;
  }

  std::string name() const override { return "TestLinear"; }
  tqa::SGuid id() const override { return ID; }
  bool Init(tqa::EUnit bu, tqa::ETempType bt, tqa::reduce::CReduceObjectArray& objects, tqa::EUnit u, tqa::ETempType t,
            uint32_t reserved) override {
    ++initCalls;
    if (failInit) return false;
    if (failInitIn > 0 && --failInitIn == 0) return false;
    return IConverter::Init(bu, bt, objects, u, t, reserved);
  }
  bool canChangeObjectParameters() const override { return true; }
  bool isReversable() const override { return true; }
  bool PushObjectParameters(tqa::reduce::CObjectParametersReduceObject* p) override {
    emissivities_.push_back(p != nullptr ? p->emissivity : 1.0f);
    return true;
  }
  bool PopObjectParameters() override {
    if (emissivities_.empty()) return false;
    emissivities_.pop_back();
    return true;
  }

  float Out(double counts, uint8_t preset) const {
    const float e = emissivities_.empty() ? 1.0f : emissivities_.back();
    const float c = (kGain * float(counts) + kOffset + float(preset)) / e;
    switch (tempType) {
      case tqa::ETempType::Kelvin: return c + 273.15f;
      case tqa::ETempType::Fahrenheit: return c * 1.8f + 32.0f;
      case tqa::ETempType::Rankine: return (c + 273.15f) * 1.8f;
      default: return c;
    }
  }
  float Back(float out, uint8_t preset) const {
    float c = out;
    switch (tempType) {
      case tqa::ETempType::Kelvin: c = out - 273.15f; break;
      case tqa::ETempType::Fahrenheit: c = (out - 32.0f) / 1.8f; break;
      case tqa::ETempType::Rankine: c = out / 1.8f - 273.15f; break;
      default: break;
    }
    const float e = emissivities_.empty() ? 1.0f : emissivities_.back();
    return (c * e - kOffset - float(preset)) / kGain;
  }

  using IConverter::BaseToOutput;
  bool BaseToOutput(tqa::STypedData in, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                    tqa::STypedData out, uint8_t* status) override {
    return Run(in, presets, indices, count, out, status);
  }
  bool BaseToOutput(tqa::STypedData in, const uint32_t* indices, uint32_t count, tqa::STypedData out,
                    uint8_t* status) override {
    return Run(in, nullptr, indices, count, out, status);
  }
  bool BaseToOutput(tqa::STypedData in, const uint8_t* presets, tqa::STypedData out, uint8_t* status,
                    uint32_t count) override {
    return Run(in, presets, nullptr, count, out, status);
  }
  bool BaseToOutput(tqa::STypedData in, tqa::STypedData out, uint8_t* status, uint32_t count) override {
    return Run(in, nullptr, nullptr, count, out, status);
  }
  bool BaseToOutput(float in, float& out, uint8_t& status, uint8_t preset) override {
    if (refuseValues) return false;
    out = Out(in, preset == kFirstPreset ? 0 : preset);
    status = 0;
    return true;
  }
  bool OutputToBase(float out, float& base, uint8_t& status, uint8_t preset) override {
    ++backCalls;
    if (refuseValues) return false;
    base = Back(out, preset == kFirstPreset ? 0 : preset);
    status = 0;
    return true;
  }
  uint8_t GuessPresetFromOutput(float) override { return 0; }

 private:
  bool Run(tqa::STypedData in, const uint8_t* presets, const uint32_t* indices, uint32_t count, tqa::STypedData out,
           uint8_t* status) const {
    if (indices == nullptr ? refuseFrames : refuseIndices) return false;
    if (out.type != tqa::EDataType::Flt32) return false;
    if (in.type != tqa::EDataType::UInt16 && in.type != tqa::EDataType::Flt32) return false;
    auto* o = static_cast<float*>(out.data);
    if (in.type == tqa::EDataType::UInt16 && presets == nullptr && emissivities_.empty()) {
      // Whole 16-bit frames go through a table of the current scale and preset.
      if (table_.empty() || tableType_ != tempType || tablePreset_ != firstPreset) {
        table_.resize(65536);
        for (uint32_t c = 0; c < 65536; ++c) table_[c] = Out(c, firstPreset);
        tableType_ = tempType;
        tablePreset_ = firstPreset;
      }
      const auto* c = static_cast<const uint16_t*>(in.data);
      for (uint32_t k = 0; k < count; ++k) o[k] = table_[c[indices != nullptr ? indices[k] : k]];
      if (status != nullptr) std::memset(status, 0, count);
      return true;
    }
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t i = indices != nullptr ? indices[k] : k;
      const double v = in.type == tqa::EDataType::UInt16 ? double(static_cast<const uint16_t*>(in.data)[i])
                                                         : double(static_cast<const float*>(in.data)[i]);
      o[k] = Out(v, presets != nullptr ? presets[i] : firstPreset);
      if (status != nullptr) status[k] = 0;
    }
    return true;
  }
  std::vector<float> emissivities_;
  mutable std::vector<float> table_;
  mutable tqa::ETempType tableType_ = tqa::ETempType::Error;
  mutable uint8_t tablePreset_ = 0;
};

}  // namespace tqatest
