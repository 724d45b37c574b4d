#pragma once
// The records of the Zorvath platform: the factory calibration with which its
// measurement class turns counts into object signal and temperature, and the six
// internal camera temperatures its frame filter publishes as frame-info entries.
//
// The calibration travels as one packed 256-byte record, little-endian whatever the
// stream's byte-order flag says; the camera temperatures as six typed floats, which do
// follow the flag.

#include <cstdint>
#include <memory>
#include <mutex>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

// The calibration's own fields, apart from the record's base so that they can be reset
// and compared as one value.
struct SZorvathFactoryCal {
  // 0 offset only, 1 gain and offset, 2 gain, offset and quadratic term.
  uint32_t countsModel = 0;
  double O = 0.0;
  double G = 0.0;
  double Q = 0.0;
  // Planck constants of the signal R / (exp(B / T) - F), B in Kelvin.
  double R = 0.0;
  double B = 0.0;
  double F = 0.0;
  // The two-term atmosphere model: weight of the first term, constant and humidity parts.
  double X = 0.0;
  double alpha1 = 0.0;
  double alpha2 = 0.0;
  double beta1 = 0.0;
  double beta2 = 0.0;
  // Calibrated range, Kelvin.
  float minTemperature = 0.0f;
  float maxTemperature = 0.0f;

  friend bool operator==(const SZorvathFactoryCal&, const SZorvathFactoryCal&) = default;
};

class TQAREDUCE_API CZorvathFactoryCalReduceObject : public IReduceObject, public SZorvathFactoryCal {
 public:
  static constexpr uint32_t kRecordSize = 256;
  // Record versions from this one on are refused.
  static constexpr uint32_t kRecordVersionLimit = 0x20000;

  // 5FF6A48C-5EE5-4895-85F6-0AEE20FE8498, registered as "ZorvathFactoryCal".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, persisted, version 0x10000, every field 0.
  CZorvathFactoryCalReduceObject();
  // Every base field (the version too) and every field.
  CZorvathFactoryCalReduceObject(const CZorvathFactoryCalReduceObject&) = default;
  CZorvathFactoryCalReduceObject& operator=(const CZorvathFactoryCalReduceObject&) = default;
  ~CZorvathFactoryCalReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  bool IsCalObj() const override;
  // The copy keeps its own class version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, every field 0.
  void Default() override;
  // Default, then the 256-byte record, taken whole or not at all: refused when it is cut
  // short, its size field is not 256 or its version is 0x20000 or later. The version
  // argument and the stored version only decide acceptance; the record keeps its own.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  // The 256-byte record carrying this record's version, reserved bytes zero, in one write.
  bool Save(IFile* file, uint32_t flags) const override;
};

// The six temperatures as one value.
struct SZorvathCameraTemperatures {
  float calibrationTemperature = 0.0f;  // Celsius
  float lensTemperature = 0.0f;         // Celsius
  float fpaTemperature = 0.0f;          // focal-plane array, Kelvin
  float coreTemperature = 0.0f;         // Celsius
  float carrierTemperature = 0.0f;      // Celsius
  float cpuTemperature = 0.0f;          // Celsius

  friend bool operator==(const SZorvathCameraTemperatures&, const SZorvathCameraTemperatures&) = default;
};

// The lock guards the temperatures against the frame filter, which takes it while it
// reads them and never writes the record. Load, Save, Default, Duplicate and the copies
// do not take it: whoever writes the record (or copies it while a filter may read it)
// holds the lock around the call.
class TQAREDUCE_API CZorvathCameraInfoReduceObject : public IReduceObject, public SZorvathCameraTemperatures {
 public:
  static constexpr uint32_t kPayloadSize = 24;

  // 84E9B7D2-502D-4473-17AF-E82144312F01, registered as "ZorvathCameraInfo".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, persisted, version 0x10000, the temperatures 0.
  CZorvathCameraInfoReduceObject();
  // Base fields and temperatures; each object keeps a lock of its own.
  CZorvathCameraInfoReduceObject(const CZorvathCameraInfoReduceObject& other);
  CZorvathCameraInfoReduceObject& operator=(const CZorvathCameraInfoReduceObject& other);
  ~CZorvathCameraInfoReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // The copy keeps its own class version and has its own lock.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, the temperatures 0.
  void Default() override;
  // Default, then the six temperatures in order as typed floats; a stream that ends
  // part-way leaves those read and zeros for the rest.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  bool Save(IFile* file, uint32_t flags) const override;

  mutable std::mutex lock;
};

}  // namespace tqa::reduce
