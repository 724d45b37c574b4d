#pragma once
// The fusion record: the 73 bytes of fusion settings of a recording that mixes infrared
// and visible images, as the sequence reader finds them. The record holds, copies and
// resets the bytes; the reader interprets them. It has no stored form and is not
// persisted.

#include <array>
#include <cstdint>
#include <memory>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CFusionReduceObject : public IReduceObject {
 public:
  static constexpr size_t kDataSize = 73;
  using Data = std::array<uint8_t, kDataSize>;

  // 4731768C-73A3-4948-A921-5EF39FD1ABD8, registered as "Fusion".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // The reset settings: all zero but a float 1.0 in bytes 0 to 3 and a float 2.0 in bytes
  // 68 to 71, little-endian.
  static Data ResetData() noexcept;

  // Not valid, not per frame or preset, not persisted, the reset settings.
  CFusionReduceObject();
  CFusionReduceObject(const CFusionReduceObject&) = default;
  CFusionReduceObject& operator=(const CFusionReduceObject&) = default;
  ~CFusionReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // The copy keeps its own payload version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Valid, the reset settings.
  void Default() override;

  Data fusionData = ResetData();
};

}  // namespace tqa::reduce
