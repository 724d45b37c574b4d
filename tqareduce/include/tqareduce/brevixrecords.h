#pragma once
// The records of the Brevix camera platform: the factory calibration the platform's
// converter measures with, the camera information (one frame's basic-data record with
// where it came from), and the fusion calibration, which is only kept and persisted.
//
// Payloads are typed: numbers follow the stream's byte-order flag, byte blocks are
// written as held, a flag is one byte that reads set only when it is 1. Load reads field
// by field and stops at the first one missing, keeping those before it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "tqareduce/basicdata.h"
#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CBrevixFactoryCalReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x10000;
  static constexpr uint32_t kPayloadSize = 78;

  // 245A5CD5-2F58-4D08-90AC-FB6E78C7EC41, registered as "BrevixFactoryCal".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, persisted, every field zero.
  CBrevixFactoryCalReduceObject();
  CBrevixFactoryCalReduceObject(const CBrevixFactoryCalReduceObject&) = default;
  CBrevixFactoryCalReduceObject& operator=(const CBrevixFactoryCalReduceObject&) = default;
  ~CBrevixFactoryCalReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // The copy keeps its own payload version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, every field zero.
  void Default() override;
  // Version 0x10000 only.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  bool Save(IFile* file, uint32_t flags) const override;

  // Counts adjustment: linear (countOffset + counts) × gain when nonLinear is 0, else
  // (counts − nonLinearRef) × gain ÷ (1 − (counts − nonLinearRef) × nonLinearCoef) +
  // countOffset.
  float nonLinearCoef = 0;
  int32_t nonLinearRef = 0;
  int32_t countOffset = 0;
  float gain = 0;
  uint16_t nonLinear = 0;
  uint16_t lowCount = 0;
  uint16_t highCount = 0;
  // Planck constants (B in Kelvin).
  float R = 0;
  float B = 0;
  float F = 0;
  // Atmospheric transmission model.
  float atmAlpha1 = 0;
  float atmAlpha2 = 0;
  float atmBeta1 = 0;
  float atmBeta2 = 0;
  float atmX = 0;
  // Limits, Kelvin.
  float clipTempHigh = 0;
  float rangeTempHigh = 0;
  float rangeTempLow = 0;
  float clipTempLow = 0;
  // Carried into the calibration parameters; nothing computes with them.
  float additionalTemp1 = 0;
  float additionalTemp2 = 0;
};

class TQAREDUCE_API CBrevixCameraInfoReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x10001;
  static constexpr uint32_t kPayloadSize = 2471;
  static constexpr uint32_t kPayloadSizeV0 = 2462;
  static constexpr size_t kPrefixSize = 32;

  // 6471D16E-323A-4B50-92F9-5A76FAAA64FC, registered as "BrevixCameraInfo".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  CBrevixCameraInfoReduceObject();
  CBrevixCameraInfoReduceObject(const CBrevixCameraInfoReduceObject&) = default;
  CBrevixCameraInfoReduceObject& operator=(const CBrevixCameraInfoReduceObject&) = default;
  ~CBrevixCameraInfoReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, block, flags and prefix zero, no override.
  void Default() override;
  // Versions 0x10000 (no override) and 0x10001.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  // Always the 0x10001 layout.
  bool Save(IFile* file, uint32_t flags) const override;

  // Little-endian, as the writer fixed it.
  SBasicData basicData{};
  // Filled from a frame of the stream the platform's own filter reads.
  bool hasBasicData = false;
  // The stream's per-frame prefix as it came.
  std::array<uint8_t, kPrefixSize> framePrefix{};
  bool hasFramePrefix = false;
  // Written into every refreshed block, as a float at 1116, while set.
  std::optional<double> overrideValue;
};

class TQAREDUCE_API CBrevixFusionCalReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x10000;
  static constexpr uint32_t kPayloadSize = 28;

  // 0BFC712B-E876-4902-A556-7FD4E8CE6E11, registered as "BrevixFusionCal".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  CBrevixFusionCalReduceObject();
  CBrevixFusionCalReduceObject(const CBrevixFusionCalReduceObject&) = default;
  CBrevixFusionCalReduceObject& operator=(const CBrevixFusionCalReduceObject&) = default;
  ~CBrevixFusionCalReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  std::shared_ptr<IReduceObject> Duplicate() const override;
  void Default() override;
  // Version 0x10000 only.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  bool Save(IFile* file, uint32_t flags) const override;

  std::array<float, 7> fusionParams{};
};

}  // namespace tqa::reduce
