#pragma once
// The non-uniformity correction of a recording: one correction record per preset with the
// per-pixel gain, offset and bad-pixel tables of one detector size, and one configuration
// record saying which parts are applied and to which range corrected counts are limited.
//
// The correction record is stored with a 32-byte header and its tables (older payloads:
// typed width, height and table flags, then the tables); the configuration record is not
// stored. Sizes read from a payload are checked against the bytes it holds before any
// table is allocated, and a table that cannot be allocated is absent.

#include <cstdint>
#include <memory>
#include <string>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa {
class CNucFile;
class IFileSystem;
}  // namespace tqa

namespace tqa::reduce {

class TQAREDUCE_API CCorrectionReduceObject : public IReduceObject {
 public:
  // Bits of tableFlags.
  static constexpr uint8_t kGains = 1;
  static constexpr uint8_t kOffsets = 2;
  static constexpr uint8_t kBadPixels = 4;  // flags and map together
  static constexpr uint32_t kVersion = 0x10001;
  static constexpr uint32_t kHeaderSize = 32;
  // Payload versions from this one on are a later layout and refused.
  static constexpr uint32_t kRefusedVersion = 0x20000;

  // 4AD3EFCE-D157-4203-BFC2-3979EE047FE4, registered as "Correction".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, persisted, version 0x10001, no tables.
  CCorrectionReduceObject();
  CCorrectionReduceObject(const CCorrectionReduceObject& other);
  CCorrectionReduceObject& operator=(const CCorrectionReduceObject& other);
  ~CCorrectionReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // Tables deep-copied; the copy keeps its own version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, no tables, size 0; the base fields but valid stay.
  void Default() override;
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  bool Save(IFile* file, uint32_t flags) const override;

  // Nothing for a size of no pixels or of more than 2^32 - 1. Another size or preset
  // (the record's taken as int8) resets the record first. The flags accumulate; tables
  // named that do not exist yet are allocated and initialised (gain 1, offset 0, flag 0,
  // map i = i), existing ones are kept as they are. A table that cannot be allocated
  // stays absent and its bit clear.
  void Create(uint32_t width, uint32_t height, int32_t preset, uint8_t tables);
  // Re-initialises the named tables that exist.
  void Init(uint8_t tables);
  void CreateFromNucFile(const CNucFile& set);
  // False without size or tables.
  bool WriteToNucFile(CNucFile& set) const;
  // The three correction table files of the path: a path ending in ".kqg", ".kqo" or
  // ".kbp" (any case) with that extension changed, any other with each appended. Files of
  // the wrong table type or of differing sizes are refused, the record unchanged.
  [[nodiscard]] bool Load(IFileSystem* fileSystem, const std::wstring& path);
  // Each present table as a table file (the preset, as int8 widened, as its subframe);
  // false when a save fails or the size does not fit the files' 16-bit fields.
  bool Save(IFileSystem* fileSystem, const std::wstring& path) const;

  // The companion names of a path, gain, offset and bad pixel.
  static void CompanionNames(const std::wstring& path, std::wstring names[3]);

  uint64_t numPixels() const noexcept { return uint64_t{width} * height; }

  float* gains = nullptr;
  int16_t* offsets = nullptr;
  uint8_t* badPixelFlags = nullptr;
  uint32_t* badPixelMap = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t tableFlags = 0;

 private:
  void Release() noexcept;
  [[nodiscard]] bool AllocateBadPixels(uint64_t n);
  void CopyTablesFrom(const CCorrectionReduceObject& other);
};

class TQAREDUCE_API CCorrectionCfgReduceObject : public IReduceObject {
 public:
  // 191F2684-72A2-407C-8DEC-39DD57B9ABE0, registered as "CorrectionCfg".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Valid, not per frame or preset, not persisted.
  CCorrectionCfgReduceObject();
  CCorrectionCfgReduceObject(const CCorrectionCfgReduceObject&) = default;
  CCorrectionCfgReduceObject& operator=(const CCorrectionCfgReduceObject&) = default;
  ~CCorrectionCfgReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Valid, the five fields at their defaults.
  void Default() override;

  bool applyGainOffset = true;
  bool applyBadPixels = true;
  // Limit corrected values to [clampMin, clampMax]; else they are only rounded.
  bool clampOutput = true;
  double clampMin = 0.0;
  double clampMax = 16383.0;  // a 14-bit detector
};

}  // namespace tqa::reduce
