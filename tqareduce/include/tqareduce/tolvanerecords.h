#pragma once
// The Tolvane platform's records: the factory calibration of one preset (the input of the
// Ulvane measurement model), the camera's descriptive texts and values, and the decoded
// header of the current frame. The first two are stored in info files as fixed payloads
// written field by field in the stream's byte order; the frame record is never stored.
//
// The frame record keeps the field types the measurement side defines (int16 counts, an
// unsigned integration time); the frame filters, which compute some of them as other
// integer types, store the bits of their truncations.

#include <cstdint>
#include <memory>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CTolvaneFactoryCalReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x10000;
  static constexpr uint32_t kPayloadSize = 56;

  // 82ECA642-C98D-4083-8965-E92E386BA005, registered as "TolvaneFactoryCal".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, no frame or preset, persisted, version 0x10000, every field 0.
  CTolvaneFactoryCalReduceObject();
  CTolvaneFactoryCalReduceObject(const CTolvaneFactoryCalReduceObject&) = default;
  CTolvaneFactoryCalReduceObject& operator=(const CTolvaneFactoryCalReduceObject&) = default;
  ~CTolvaneFactoryCalReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  std::shared_ptr<IReduceObject> Duplicate() const override;
  void Default() override;
  // The 56-byte payload whatever the version; a short read keeps what arrived before it.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  bool Save(IFile* file, uint32_t flags) const override;

  uint32_t TypeID = 0;
  float A = 0.0f;
  float B = 0.0f;
  float C = 0.0f;
  float D = 0.0f;
  float E = 0.0f;
  float F = 0.0f;
  float StreamP2 = 0.0f;
  uint32_t Underflow = 0;
  uint32_t Overflow = 0;
  float TMin = 0.0f;
  float TMax = 0.0f;
  float CameraTemp = 0.0f;
  // Microseconds.
  float IntTime = 0.0f;
};

class TQAREDUCE_API CTolvaneCameraInfoReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x10001;
  static constexpr uint32_t kPayloadSize = 117;
  // Payloads below version 0x10001 end before the IRIG flag.
  static constexpr uint32_t kOldPayloadSize = 116;

  // B5C2E5E6-34B3-4171-9039-2270CEFEDB14, registered as "TolvaneCameraInfo".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, no frame or preset, persisted, version 0x10001, texts empty, numbers 0.
  CTolvaneCameraInfoReduceObject();
  CTolvaneCameraInfoReduceObject(const CTolvaneCameraInfoReduceObject&) = default;
  CTolvaneCameraInfoReduceObject& operator=(const CTolvaneCameraInfoReduceObject&) = default;
  ~CTolvaneCameraInfoReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // Texts are copied up to their first NUL, at most width - 1 characters.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  void Default() override;
  // The flag is read only from version 0x10001 on; every text ends in a NUL afterwards,
  // also when the read stops short.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  // Always the 117-byte form.
  bool Save(IFile* file, uint32_t flags) const override;

  char camera[20] = {};
  char lens[20] = {};
  char filter[20] = {};
  char auxText[20] = {};
  char cameraSerial[11] = {};
  float auxFloat[4] = {};
  uint8_t auxByte = 0;
  int32_t auxInt = 0;
  uint8_t auxBytes[4] = {};
  bool hasIrigTime = false;
};

class TQAREDUCE_API CTolvaneFrameInfoReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x10000;

  // 03873FE5-59D8-4BFC-A759-85BBB1B78A48, registered as "TolvaneFrameInfo".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, no frame or preset, not persisted, version 0x10000, every field 0.
  CTolvaneFrameInfoReduceObject();
  CTolvaneFrameInfoReduceObject(const CTolvaneFrameInfoReduceObject&) = default;
  CTolvaneFrameInfoReduceObject& operator=(const CTolvaneFrameInfoReduceObject&) = default;
  ~CTolvaneFrameInfoReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  std::shared_ptr<IReduceObject> Duplicate() const override;
  void Default() override;
  // No stored form: Load and Save are the base's, both false.

  uint32_t flags = 0;
  uint64_t timestamp = 0;
  uint64_t frameCounter = 0;
  int16_t numPresets = 0;
  int16_t videoPreset = 0;
  int16_t videoPresetHigh = 0;
  int16_t presetNumber = 0;
  float detectorTemp = 0.0f;
  float sensorTemp[4] = {};
  float masterClock = 0.0f;
  uint32_t integrationTime = 0;
  float frameRate = 0.0f;
  uint8_t filterPosition = 0;
  uint8_t externalTrigger = 0;
  uint8_t dataDisable = 0;
  uint8_t pageIndex = 0;
  uint8_t lensChange = 0;
  uint8_t inputSignalGrab = 0;
  uint8_t triggerInput = 0;
  int16_t auxWord = 0;
  uint32_t lockinPeriod = 0;
  uint32_t lockinPhase = 0;
  uint8_t lockinMin = 0;
  uint8_t lockinMax = 0;
  uint8_t signalNumber = 0;
  uint16_t lockinMeanValue[4] = {};
  uint8_t irigFlags = 0;
  int16_t irigDay = 0;
  uint8_t irigHour = 0;
  uint8_t irigMinute = 0;
  uint8_t irigSecond = 0;
  uint32_t irigSubsecond = 0;
  uint8_t irigYear = 0;
};

}  // namespace tqa::reduce
