#pragma once
// The object parameters of the radiometric conversion: emissivity and distance of the
// object, the reflected, atmosphere and external-optics temperatures (kelvin), the
// external-optics transmission, the relative humidity (a fraction) and two atmospheric
// transmissions. Converters read it from the record-object array; the conversion context
// overrides and restores it for the host.
//
// source is 1 when the values are those stored with the recording. Saved as a packed
// 96-byte payload; payloads of version 0x10000 and below are 41 bytes of typed fields.

#include <cstdint>
#include <memory>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CObjectParametersReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x10001;
  static constexpr uint32_t kPayloadSize = 96;

  // 616033EC-ED49-485A-B1FE-4F563DC20F52, registered as "ObjectParameters".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Valid, not per frame or preset, persisted, version 0x10001, the default parameters.
  CObjectParametersReduceObject();
  CObjectParametersReduceObject(const CObjectParametersReduceObject&) = default;
  CObjectParametersReduceObject& operator=(const CObjectParametersReduceObject&) = default;
  ~CObjectParametersReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // The copy keeps its own payload version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Valid, the default parameters; the other base fields stay.
  void Default() override;
  // Above version 0x10000 the 96-byte record (its version field below 0x20000), taken
  // whole or not at all; at or below it the typed fields, stopping at the first missing
  // one with the fields before it taken.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  // The 96-byte record in one write; with ForceSourceFlag the source byte is 1.
  bool Save(IFile* file, uint32_t flags) const override;

  // valid, frame, preset, persist and every parameter; target keeps its stream and
  // version. Nothing for a null target.
  void CopyTo(CObjectParametersReduceObject* target) const;
  // Whether the parameters the conversion depends on agree within 1e-8: all but the
  // atmospheric transmission, source and flags. False against null.
  bool Equals(const CObjectParametersReduceObject* other) const;

  uint8_t source = 0;
  float emissivity = 1.0f;
  float distance = 2.0f;
  float reflectedTemp = 293.15f;
  float atmosphereTemp = 293.15f;
  float extOpticsTemp = 293.15f;
  float extOpticsTransmission = 1.0f;
  // 0: none given, the measurement computes one from distance, temperature and humidity.
  float estAtmosphericTransmission = 0.0f;
  float atmosphericTransmission = 1.0f;
  float relativeHumidity = 0.3f;
  // Bit 0x100 is read by the conversion context when it restores the recording's values.
  uint32_t parameterFlags = 0xFF;
};

}  // namespace tqa::reduce
