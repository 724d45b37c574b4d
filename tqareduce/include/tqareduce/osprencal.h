#pragma once
// The factory calibration of an Ospren camera: the atmosphere model, the drift correction,
// the gain and offset adjustment, the Planck constants, the temperature limits, the
// camera's three internal temperatures and its identification texts. The Ospren
// converter configures one measurement object per preset from it.
//
// Stored from version 0x10001 as one packed 512-byte record (little-endian whatever the
// stream's byte-order flag says); older versions stored the fields one by one as typed
// values with the texts as raw bytes of their widths.

#include <cstdint>
#include <memory>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

// The calibration's own fields, apart from the record's base so that they can be reset
// and compared as one value. Temperatures are Kelvin. Texts are NUL-terminated within
// their widths, except one that fills its field.
struct SOsprenFactoryCal {
  float atmAlpha1 = 0.0f;
  float atmAlpha2 = 0.0f;
  float atmBeta1 = 0.0f;
  float atmBeta2 = 0.0f;
  float atmX = 0.0f;
  // The camera's drift block as it lies: its mode, then its twelve constants.
  uint32_t driftMode = 0;
  float driftConst[12] = {};
  // As recorded; the converter always applies the adjustment.
  uint16_t adjustMode = 0;
  float adjustGain = 0.0f;
  float adjustOffset = 0.0f;
  float R = 0.0f;
  float B = 0.0f;
  float F = 0.0f;
  float driftGain0 = 0.0f;
  float driftGain1 = 0.0f;
  float driftGainRate = 0.0f;
  float driftGainRef = 0.0f;
  float clipTempHigh = 0.0f;
  float rangeTempHigh = 0.0f;
  float rangeTempLow = 0.0f;
  float clipTempLow = 0.0f;
  float calTempMax = 0.0f;
  float calTempMin = 0.0f;
  float frontPanelTemp = 0.0f;
  float airGapTemp = 0.0f;
  float dewarTemp = 0.0f;
  // aux1 to aux7, auxWord and aux8 travel with the record; nothing computes with them.
  float aux[7] = {};
  int16_t auxWord = 0;
  char label1[32] = {};  // camera model
  char label2[16] = {};  // camera part number
  char label3[16] = {};  // camera serial number
  char label4[10] = {};  // lens name
  char label5[10] = {};  // lens part number
  char label6[10] = {};  // lens serial number
  char label7[10] = {};  // filter name
  char label8[10] = {};  // filter part number
  char label9[10] = {};  // filter serial number
  char label10[32] = {};
  float aux8 = 0.0f;

  friend bool operator==(const SOsprenFactoryCal&, const SOsprenFactoryCal&) = default;
};

class TQAREDUCE_API COsprenFactoryCalReduceObject : public IReduceObject, public SOsprenFactoryCal {
 public:
  static constexpr uint32_t kVersion = 0x10001;
  static constexpr uint32_t kRecordSize = 512;
  // Record versions from this one on are refused.
  static constexpr uint32_t kRecordVersionLimit = 0x20000;

  // A2E5AE0D-AB11-489B-96C6-2B1C1A62F451, registered as "OsprenFactoryCal".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, persisted, version 0x10001, every field 0.
  COsprenFactoryCalReduceObject();
  // Every base field (the version too) and every field.
  COsprenFactoryCalReduceObject(const COsprenFactoryCalReduceObject&) = default;
  COsprenFactoryCalReduceObject& operator=(const COsprenFactoryCalReduceObject&) = default;
  ~COsprenFactoryCalReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  bool IsCalObj() const override;
  // The copy keeps its own class version; each text is copied up to its terminator and
  // at most its width, zeros behind.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, every field 0.
  void Default() override;
  // Default, then from version 0x10001 on the 512-byte record, taken whole or not at all
  // (refused when cut short, when its size field is not 512 or its version is 0x20000 or
  // later); before it, the typed fields one by one, stopping at the first that is
  // missing (those read stay). The record keeps its own version.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  // The 512-byte record carrying this record's version, in one write.
  bool Save(IFile* file, uint32_t flags) const override;
};

}  // namespace tqa::reduce
