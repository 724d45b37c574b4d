#pragma once
// The base of every record object (reduce object): what a recording knows beyond its
// pixels travels in these records, keyed by a GUID type identifier and a name.
//
// A record class derives directly from IReduceObject and offers a static typeID (with
// classTypeID()), GetName() returning the name it registers under, and a static
// Register() that calls reduceObjectFactory()->Register<Class>(name); its Duplicate makes
// the copy through the factory, so that the copy is destroyed by the library that
// registered the class.

#include <cstdint>
#include <memory>

#include "tqa/guid.h"
#include "tqareduce/export.h"

namespace tqa {
class IFile;
}

namespace tqa::reduce {

// Bits of the flags handed to Load, Save, ShouldPersist and CalcCRC; all others are
// ignored.
enum EReduceObjectFlags : uint32_t {
  // The info file leaves out the correction and calibration records.
  SkipCorrectionAndCalibration = 0x08,
  // The records that carry a source flag save it as 1.
  ForceSourceFlag = 0x10,
};

class TQAREDUCE_API IReduceObject {
 public:
  static constexpr uint64_t kNoFrame = ~uint64_t{0};
  static constexpr uint8_t kNoPreset = 0xFF;
  static constexpr uint32_t kBaseVersion = 0x10000;

  IReduceObject() = default;
  IReduceObject(const IReduceObject&) = default;
  IReduceObject& operator=(const IReduceObject&) = default;
  virtual ~IReduceObject();

  virtual SGuid GetTypeID() const = 0;
  // The registered name: a static string.
  virtual const char* GetName() const = 0;
  // Whether the record is a camera's factory calibration.
  virtual bool IsCalObj() const;
  // A new record of the same class from the factory, carrying the same content; empty
  // when the factory makes no object of this class (an extension took its name or
  // identifier).
  virtual std::shared_ptr<IReduceObject> Duplicate() const = 0;
  // Back to the class's initial content; the base only clears valid.
  virtual void Default();
  // version is the payload version stored with the record, not this object's; the base
  // reads nothing and fails.
  [[nodiscard]] virtual bool Load(IFile* file, uint32_t version, uint32_t flags);
  // The base writes nothing and fails: a class without a stored form.
  virtual bool Save(IFile* file, uint32_t flags) const;
  virtual bool ShouldPersist(uint32_t flags) const;
  // CRC-32 (as zlib computes it) and count of exactly the bytes Save writes; when Save
  // fails, false and both outputs untouched.
  virtual bool CalcCRC(uint32_t& crc, uint64_t& size, uint32_t flags) const;

  bool IsPerFrame() const noexcept { return frame != kNoFrame; }
  bool IsPerPreset() const noexcept { return preset != kNoPreset; }

  bool valid = false;
  uint64_t frame = kNoFrame;
  uint8_t preset = kNoPreset;
  uint16_t stream = 0;
  // Layout version of the payload Save writes.
  uint32_t version = kBaseVersion;
  bool persist = true;
};

}  // namespace tqa::reduce
