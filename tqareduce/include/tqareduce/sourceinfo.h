#pragma once
// The source info record: one stream of a recording as a whole: camera, lens and filters,
// the geometry of its images, frames and packets, pixel and data type, the unit and
// temperature scale of its values, when it was recorded, its spectral band and field of
// view, and up to eight presets. Format readers and converters write its fields directly;
// hosts read them through the flat functions.
//
// Saved as a packed 2048-byte payload whose layout is fixed byte by byte: the streaming
// writer patches frame counts and packet geometry in stored payloads (UpdateNumFrames,
// UpdatePacketing). Two older forms are read: a 1536-byte packed record with four
// presets, and a stream of typed fields. The GPS block lives in memory only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "tqa/datetime.h"
#include "tqa/geometry.h"
#include "tqa/temptype.h"
#include "tqa/typeddata.h"
#include "tqa/unit.h"
#include "tqareduce/export.h"
#include "tqareduce/gpsdata.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CSourceInfoReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x20000;
  static constexpr uint32_t kRecordSize = 2048;
  static constexpr uint32_t kOldRecordSize = 1536;
  static constexpr uint32_t kNumPresets = 8;

  // One preset's description.
  struct TQAREDUCE_API SPresetInfo {
    // The reset values.
    constexpr SPresetInfo() noexcept = default;
    void Default() noexcept { *this = SPresetInfo(); }

    bool available = false;
    double intTime = 0.0;
    bool intTimeValid = false;
    float frameRate = 1.0f;
    bool frameRateValid = false;
    uint32_t numFrames = 0;
    bool calibrated = false;
    double minTemp = 0.0;
    double maxTemp = 0.0;
  };

  // 344ED254-76DC-4B4C-B47B-3548A6837C26, registered as "SourceInfo".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Patches the counts of the first count presets of a 2048-byte record in memory; unless
  // the record is abated, a preset is marked available exactly when its count is not 0.
  // False, changing nothing, for a null record, a size below 2048, more than eight counts
  // or counts missing.
  static bool UpdateNumFrames(void* record, uint32_t size, uint32_t* const numFrames, uint8_t count);
  // Patches the packet geometry of a 2048-byte record in memory; false, changing nothing,
  // for a null record or a size below 2048.
  static bool UpdatePacketing(void* record, uint32_t size, uint16_t packetWidth, uint16_t packetHeight,
                              uint16_t numFramesPerPacket);

  // Valid, not per frame or preset, persisted, version 0x20000; "Unknown Camera", 16 A/D
  // bits, UInt16 data of the 16-bit grayscale pixel type, four presets of which preset 0
  // is available, the GPS block invalid.
  CSourceInfoReduceObject();
  CSourceInfoReduceObject(const CSourceInfoReduceObject&);
  CSourceInfoReduceObject& operator=(const CSourceInfoReduceObject&);
  ~CSourceInfoReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // The copy keeps its own payload version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Back to the constructor's content with the time now; offset, interlaced, pixelType
  // and the base fields but valid stay.
  void Default() override;
  // version 0x20000 and above: the 2048-byte record (its version field below 0x30000);
  // 0x10001 to 0x1FFFF: the 1536-byte record (below 0x20000), presets 4 to 7 then read
  // all zero; 0x10000 and below: the typed fields, where version 0 stores an old pixel
  // format number. A packed record is taken whole or not at all; the typed form stops at
  // the first field missing, with the fields before it taken.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  // The 2048-byte record in one write.
  bool Save(IFile* file, uint32_t flags) const override;

  // Preset p's description, or the reset values for a preset beyond the eight.
  const SPresetInfo& Preset(uint32_t p) const noexcept;

  int32_t adBits = 16;
  std::string camera = "Unknown Camera";
  bool presetSequencing = false;
  bool superframing = false;
  bool abated = false;
  uint8_t numPresets = 4;
  std::array<SPresetInfo, kNumPresets> presets;
  EDataType dataType = EDataType::UInt16;
  uint16_t imageWidth = 0;
  uint16_t imageHeight = 0;
  SRect offset;
  bool interlaced = false;
  SGuid pixelType;
  int32_t adBitShift = 0;
  EUnit baseUnit = EUnit::Counts;
  ETempType baseTempType = ETempType::Celsius;
  uint16_t frameWidth = 0;
  uint16_t frameHeight = 0;
  uint16_t packetWidth = 0;
  uint16_t packetHeight = 0;
  uint16_t numFramesPerPacket = 0;
  CDateTime time;
  bool timeValid = false;
  std::string cameraModel;
  std::string cameraPartNumber;
  std::string cameraSerial;
  std::string lens;
  std::string lensPartNumber;
  std::string lensSerial;
  std::string filter;
  std::string filterPartNumber;
  std::string filterSerial;
  std::string lensFilter;
  std::string lensFilterPartNumber;
  std::string lensFilterSerial;
  std::string classification;
  double bandpassStart = 0.0;
  double bandpassEnd = 0.0;
  bool bandpassValid = false;
  double iHFov = 0.0;
  double iVFov = 0.0;
  bool fovValid = false;
  SGPSData gps;

 private:
  bool LoadFields(IFile* file, uint32_t version);
  void Unpack(const uint8_t* record);
};

}  // namespace tqa::reduce
