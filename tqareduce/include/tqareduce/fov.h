#pragma once
// The field-of-view record: the instantaneous field of view of a recording in
// microradians, the values in use and the values the camera reported. A frame filter that
// decodes the camera's values sets them with cameraIFovValid and valid, and copies them
// into the values in use when useCameraIFov is set.
//
// Stored as a packed 64-byte payload; payloads of version 0x10000 and below hold only the
// two values in use, as typed doubles.

#include <memory>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CFOVReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x10002;
  static constexpr uint32_t kPayloadSize = 64;
  // The newest record version the packed form is read from.
  static constexpr uint32_t kMaxRecordVersion = 0x20000;

  // 42FD8DA7-B376-45C2-8255-B9267E512077, registered as "FOV".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, persisted, version 0x10002.
  CFOVReduceObject();
  CFOVReduceObject(const CFOVReduceObject&) = default;
  CFOVReduceObject& operator=(const CFOVReduceObject&) = default;
  ~CFOVReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // The copy keeps its own payload version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, the six fields as constructed.
  void Default() override;
  // Above version 0x10000 the 64-byte record, taken whole or not at all; at or below it two
  // typed doubles into iHFov and iVFov (the first stays read when the second is missing).
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  bool Save(IFile* file, uint32_t flags) const override;

  double iHFov = 0.0;
  double iVFov = 0.0;
  bool cameraIFovValid = false;
  bool useCameraIFov = true;
  double cameraIHFov = 0.0;
  double cameraIVFov = 0.0;
};

}  // namespace tqa::reduce
