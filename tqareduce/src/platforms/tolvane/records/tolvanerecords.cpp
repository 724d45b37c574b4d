/*
 * Gives three record types their factory registration, identity, copying and resetting, and gives
 * the calibration and camera records their file form. Save writes bare values, so Load must read
 * them in the same order. Load begins with Default, so values from an earlier load cannot survive
 * a failed one. Copies go through DuplicateKeepingVersion, after which the camera record copies
 * its texts again.
 */
#include "tqareduce/tolvanerecords.h"

#include <array>
#include <cstring>

#include "objects/recordcopy.h"
#include "tqa/ifile.h"
#include "tqareduce/reduceobjectfactory.h"
#include "objects/typedfields.h"

namespace tqa::reduce {

namespace {

// These names serve both as factory keys and as GetName results, so the two cannot drift apart.
constexpr const char* kFactoryCalName = "TolvaneFactoryCal";
constexpr const char* kCameraInfoName = "TolvaneCameraInfo";
constexpr const char* kFrameInfoName = "TolvaneFrameInfo";

// Every field of the class back to a new object's, the base fields kept but valid.
template <class T>
void ResetFields(T& record) {
  T fresh;
  // The base part goes into the fresh object first, so that the whole assignment below puts it
  // back instead of replacing it with constructor values.
  static_cast<IReduceObject&>(fresh) = static_cast<const IReduceObject&>(record);
  record = fresh;
  // The base copy carried the old flag along, so it is cleared after the assignment.
  record.valid = false;
}


template <size_t N>
void ForceTerminator(char (&text)[N]) {
  // A text that fills the array loses its last character: with N = 4, ABCD becomes ABC.
  text[N - 1] = '\0';
}

// The copy of a text: up to its first NUL and at most N - 1 characters, zeros behind.
template <size_t N>
void CopyTolvaneText(char (&to)[N], const char (&from)[N]) {
  // The limit keeps the scan inside an unterminated source and leaves room for a zero: with N = 4,
  // ABCD gives n = 3.
  const size_t n = strnlen(from, N - 1);
  std::memset(to, 0, N);
  std::memcpy(to, from, n);
}

}  // namespace

// ---- factory calibration ----

const SGuid CTolvaneFactoryCalReduceObject::typeID{
    0x82ECA642, 0xC98D, 0x4083, {0x89, 0x65, 0xE9, 0x2E, 0x38, 0x6B, 0xA0, 0x05}};

bool CTolvaneFactoryCalReduceObject::Register() {
  return reduceObjectFactory()->Register<CTolvaneFactoryCalReduceObject>(kFactoryCalName);
}

CTolvaneFactoryCalReduceObject::CTolvaneFactoryCalReduceObject() { version = kVersion; }

CTolvaneFactoryCalReduceObject::~CTolvaneFactoryCalReduceObject() = default;

SGuid CTolvaneFactoryCalReduceObject::GetTypeID() const { return typeID; }

const char* CTolvaneFactoryCalReduceObject::GetName() const { return kFactoryCalName; }

std::shared_ptr<IReduceObject> CTolvaneFactoryCalReduceObject::Duplicate() const {
  return DuplicateKeepingVersion(*this);
}

void CTolvaneFactoryCalReduceObject::Default() { ResetFields(*this); }

bool CTolvaneFactoryCalReduceObject::Load(IFile* file, uint32_t, uint32_t) {
  Default();
  if (file == nullptr) return false;
  // StreamP2 follows F and CameraTemp precedes IntTime, as in Save. Success does not set valid,
  // which Default has cleared.
  return typed::ReadAll(file, TypeID, A, B, C, D, E, F, StreamP2, Underflow, Overflow, TMin, TMax, CameraTemp,
                        IntTime);
}

bool CTolvaneFactoryCalReduceObject::Save(IFile* file, uint32_t) const {
  if (file == nullptr) return false;
  // Stops at the first failed write without taking back the earlier ones. Underflow and Overflow
  // are stored as 32-bit values, although the converter narrows them to 16 bits.
  return file->PutUInt32(TypeID) && file->PutFlt32(A) && file->PutFlt32(B) && file->PutFlt32(C) &&
         file->PutFlt32(D) && file->PutFlt32(E) && file->PutFlt32(F) && file->PutFlt32(StreamP2) &&
         file->PutUInt32(Underflow) && file->PutUInt32(Overflow) && file->PutFlt32(TMin) && file->PutFlt32(TMax) &&
         file->PutFlt32(CameraTemp) && file->PutFlt32(IntTime);
}

// ---- camera information ----

const SGuid CTolvaneCameraInfoReduceObject::typeID{
    0xB5C2E5E6, 0x34B3, 0x4171, {0x90, 0x39, 0x22, 0x70, 0xCE, 0xFE, 0xDB, 0x14}};

bool CTolvaneCameraInfoReduceObject::Register() {
  return reduceObjectFactory()->Register<CTolvaneCameraInfoReduceObject>(kCameraInfoName);
}

CTolvaneCameraInfoReduceObject::CTolvaneCameraInfoReduceObject() { version = kVersion; }

CTolvaneCameraInfoReduceObject::~CTolvaneCameraInfoReduceObject() = default;

SGuid CTolvaneCameraInfoReduceObject::GetTypeID() const { return typeID; }

const char* CTolvaneCameraInfoReduceObject::GetName() const { return kCameraInfoName; }

std::shared_ptr<IReduceObject> CTolvaneCameraInfoReduceObject::Duplicate() const {
  auto copy = DuplicateKeepingVersion(*this);
  // A null copy fails the cast too and is returned as it is. Copying the texts again turns the
  // bytes behind the first NUL into zeros.
  if (auto* info = dynamic_cast<CTolvaneCameraInfoReduceObject*>(copy.get())) {
    CopyTolvaneText(info->camera, camera);
    CopyTolvaneText(info->lens, lens);
    CopyTolvaneText(info->filter, filter);
    CopyTolvaneText(info->auxText, auxText);
    CopyTolvaneText(info->cameraSerial, cameraSerial);
  }
  return copy;
}

void CTolvaneCameraInfoReduceObject::Default() { ResetFields(*this); }

bool CTolvaneCameraInfoReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  Default();
  if (file == nullptr) return false;
  bool ok = typed::ReadText(file, camera) && typed::ReadText(file, lens) && typed::ReadText(file, filter) &&
            typed::ReadText(file, auxText) && typed::ReadText(file, cameraSerial) && typed::ReadEach(file, auxFloat) &&
            typed::Read(file, auxByte) && typed::Read(file, auxInt) && typed::ReadEach(file, auxBytes);
  // The flag is read only from payloads of kVersion or later; for an older one it keeps its
  // default.
  if (ok && payloadVersion >= kVersion) ok = typed::Read(file, hasIrigTime);
  // Runs after a failed read as well, since an array may then hold text without a NUL.
  ForceTerminator(camera);
  ForceTerminator(lens);
  ForceTerminator(filter);
  ForceTerminator(auxText);
  ForceTerminator(cameraSerial);
  return ok;
}

bool CTolvaneCameraInfoReduceObject::Save(IFile* file, uint32_t) const {
  if (file == nullptr) return false;
  if (!(file->WriteBytes(camera, sizeof camera) && file->WriteBytes(lens, sizeof lens) &&
        file->WriteBytes(filter, sizeof filter) && file->WriteBytes(auxText, sizeof auxText) &&
        file->WriteBytes(cameraSerial, sizeof cameraSerial)))
    return false;
  for (float v : auxFloat)
    if (!file->PutFlt32(v)) return false;
  if (!file->PutUInt8(auxByte) || !file->PutInt32(auxInt)) return false;
  // The flag goes last, where Load expects it, so that a payload without it can end just before.
  return file->WriteBytes(auxBytes, sizeof auxBytes) && file->PutUInt8(hasIrigTime ? 1 : 0);
}

// ---- frame information ----

const SGuid CTolvaneFrameInfoReduceObject::typeID{
    0x03873FE5, 0x59D8, 0x4BFC, {0xA7, 0x59, 0x85, 0xBB, 0xB1, 0xB7, 0x8A, 0x48}};

bool CTolvaneFrameInfoReduceObject::Register() {
  return reduceObjectFactory()->Register<CTolvaneFrameInfoReduceObject>(kFrameInfoName);
}

CTolvaneFrameInfoReduceObject::CTolvaneFrameInfoReduceObject() {
  version = kVersion;
  persist = false;
}

CTolvaneFrameInfoReduceObject::~CTolvaneFrameInfoReduceObject() = default;

SGuid CTolvaneFrameInfoReduceObject::GetTypeID() const { return typeID; }

const char* CTolvaneFrameInfoReduceObject::GetName() const { return kFrameInfoName; }

std::shared_ptr<IReduceObject> CTolvaneFrameInfoReduceObject::Duplicate() const {
  return DuplicateKeepingVersion(*this);
}

void CTolvaneFrameInfoReduceObject::Default() { ResetFields(*this); }

}  // namespace tqa::reduce
