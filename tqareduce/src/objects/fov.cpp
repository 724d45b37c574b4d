/*
 * Holds two pairs of field-of-view values, a general one and one for the camera, with two flags,
 * and moves them to and from a stream. Load chooses between two layouts by payload version: two
 * bare doubles for old payloads, a fixed-size record for later ones. Save writes the record form
 * only, using the same offsets as Load, so a change to one has to be made in the other.
 */
#include "tqareduce/fov.h"

#include <array>

#include "packedpayload.h"
#include "recordcopy.h"
#include "tqa/ifile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "typedfields.h"

namespace tqa::reduce {

namespace {

constexpr const char* kFOVName = "FOV";

// Offsets in the 64-byte record; bytes 42 to 63 stay zero.
enum : size_t { kIHFov = 8, kIVFov = 16, kCameraIHFov = 24, kCameraIVFov = 32, kCameraValid = 40, kUseCamera = 41 };

}  // namespace

const SGuid CFOVReduceObject::typeID{0x42FD8DA7, 0xB376, 0x45C2, {0x82, 0x55, 0xB9, 0x26, 0x7E, 0x51, 0x20, 0x77}};

bool CFOVReduceObject::Register() { return reduceObjectFactory()->Register<CFOVReduceObject>(kFOVName); }

CFOVReduceObject::CFOVReduceObject() { version = kVersion; }

CFOVReduceObject::~CFOVReduceObject() = default;

SGuid CFOVReduceObject::GetTypeID() const { return typeID; }

const char* CFOVReduceObject::GetName() const { return kFOVName; }

std::shared_ptr<IReduceObject> CFOVReduceObject::Duplicate() const { return DuplicateKeepingVersion(*this); }

// useCameraIFov starts out true while cameraIFovValid is false, so the camera pair is preferred
// but not yet marked as present.
void CFOVReduceObject::Default() {
  valid = false;
  iHFov = iVFov = 0.0;
  cameraIFovValid = false;
  useCameraIFov = true;
  cameraIHFov = cameraIVFov = 0.0;
}

bool CFOVReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  if (file == nullptr) return false;
  // Old payloads carry the first pair only. The camera pair and both flags keep what they held
  // before, so a caller that wants defaults there calls Default first.
  if (payloadVersion <= kBaseVersion) return typed::ReadAll(file, iHFov, iVFov);
  std::array<uint8_t, kPayloadSize> record{};
  // Fields are assigned only after the whole record has been read, so a failure here leaves the
  // object unchanged.
  if (!packed::ReadRecord(file, record.data(), kPayloadSize, kMaxRecordVersion, "CFOVReduceObject::Load")) return false;
  iHFov = packed::Get<double>(record.data(), kIHFov);
  iVFov = packed::Get<double>(record.data(), kIVFov);
  cameraIHFov = packed::Get<double>(record.data(), kCameraIHFov);
  cameraIVFov = packed::Get<double>(record.data(), kCameraIVFov);
  cameraIFovValid = packed::GetFlag(record.data(), kCameraValid);
  useCameraIFov = packed::GetFlag(record.data(), kUseCamera);
  return true;
}

bool CFOVReduceObject::Save(IFile* file, uint32_t) const {
  // Zero-filled so that bytes no field covers do not carry stray memory into the stream.
  std::array<uint8_t, kPayloadSize> record{};
  packed::Put(record.data(), kIHFov, iHFov);
  packed::Put(record.data(), kIVFov, iVFov);
  packed::Put(record.data(), kCameraIHFov, cameraIHFov);
  packed::Put(record.data(), kCameraIVFov, cameraIVFov);
  packed::PutFlag(record.data(), kCameraValid, cameraIFovValid);
  packed::PutFlag(record.data(), kUseCamera, useCameraIFov);
  return packed::WriteRecord(file, record.data(), kPayloadSize, version);
}

// ---- the array's typed getters ----

std::shared_ptr<CFOVReduceObject> CReduceObjectArray::GetFOV(bool create) {
  return GetObjectOfType<CFOVReduceObject>(-1, create);
}

std::shared_ptr<CFOVReduceObject> CReduceObjectArray::GetFOVForStream(uint16_t stream, bool create) {
  return GetObjectOfTypeForStream<CFOVReduceObject>(stream, -1, create);
}

}  // namespace tqa::reduce
