/*
 * Holds two record types and moves them to and from files in two different layouts. The factory
 * calibration is one fixed 256-byte block with each field at a set offset, while the camera
 * information is a plain run of floats with no offsets. Both Load methods reset the object through
 * Default before reading, which clears valid, and neither sets it again.
 */
#include "tqareduce/zorvathcal.h"

#include <array>

#include "objects/packedpayload.h"
#include "objects/recordcopy.h"
#include "tqa/ifile.h"
#include "tqareduce/reduceobjectfactory.h"
#include "objects/typedfields.h"

namespace tqa::reduce {

namespace {

constexpr const char* kFactoryName = "ZorvathFactoryCal";
constexpr const char* kCameraName = "ZorvathCameraInfo";

// Offsets in the 256-byte record; bytes 108 to 255 are reserved and stay zero.
enum : size_t {
  // The fields start at byte 8; Load and Save leave the bytes before it to the packed helpers.
  // Eleven doubles follow from byte 12, ending at 12 + 88 = 100, where the two floats begin. The
  // doubles are not on 8-byte boundaries, so they are copied by offset and not through an overlaid
  // struct.
  kCountsModel = 8,
  kO = 12,
  kG = 20,
  kQ = 28,
  kR = 36,
  kB = 44,
  kF = 52,
  kX = 60,
  kAlpha1 = 68,
  kAlpha2 = 76,
  kBeta1 = 84,
  kBeta2 = 92,
  kMinTemperature = 100,
  kMaxTemperature = 104,
};

}  // namespace

// ---- factory calibration ----

const SGuid CZorvathFactoryCalReduceObject::typeID{
    0x5FF6A48C, 0x5EE5, 0x4895, {0x85, 0xF6, 0x0A, 0xEE, 0x20, 0xFE, 0x84, 0x98}};

bool CZorvathFactoryCalReduceObject::Register() {
  return reduceObjectFactory()->Register<CZorvathFactoryCalReduceObject>(kFactoryName);
}

CZorvathFactoryCalReduceObject::CZorvathFactoryCalReduceObject() = default;

CZorvathFactoryCalReduceObject::~CZorvathFactoryCalReduceObject() = default;

SGuid CZorvathFactoryCalReduceObject::GetTypeID() const { return typeID; }

const char* CZorvathFactoryCalReduceObject::GetName() const { return kFactoryName; }

bool CZorvathFactoryCalReduceObject::IsCalObj() const { return true; }

std::shared_ptr<IReduceObject> CZorvathFactoryCalReduceObject::Duplicate() const {
  return DuplicateKeepingVersion(*this);
}

void CZorvathFactoryCalReduceObject::Default() {
  valid = false;
  // Assigning through the base reference resets the calibration fields only; the rest of the
  // object, such as its version, is kept.
  static_cast<SZorvathFactoryCal&>(*this) = SZorvathFactoryCal{};
}

bool CZorvathFactoryCalReduceObject::Load(IFile* file, uint32_t, uint32_t) {
  Default();
  std::array<uint8_t, kRecordSize> record{};
  // Fields are taken only once the whole record has been read, so a failed read leaves the
  // defaults set above.
  if (!packed::ReadRecord(file, record.data(), kRecordSize, kRecordVersionLimit - 1,
                          "CZorvathFactoryCalReduceObject::Load"))
    return false;
  const uint8_t* p = record.data();
  // The number is not checked here. It selects the formula CZorvathConv applies: with O = 10, G =
  // 2 and Q = 0.001, a count of 100 becomes 110 by model 0, 210 by model 1 and 220 by model 2.
  countsModel = packed::Get<uint32_t>(p, kCountsModel);
  O = packed::Get<double>(p, kO);
  G = packed::Get<double>(p, kG);
  Q = packed::Get<double>(p, kQ);
  R = packed::Get<double>(p, kR);
  B = packed::Get<double>(p, kB);
  F = packed::Get<double>(p, kF);
  X = packed::Get<double>(p, kX);
  alpha1 = packed::Get<double>(p, kAlpha1);
  alpha2 = packed::Get<double>(p, kAlpha2);
  beta1 = packed::Get<double>(p, kBeta1);
  beta2 = packed::Get<double>(p, kBeta2);
  minTemperature = packed::Get<float>(p, kMinTemperature);
  maxTemperature = packed::Get<float>(p, kMaxTemperature);
  return true;
}

bool CZorvathFactoryCalReduceObject::Save(IFile* file, uint32_t) const {
  // Starts zeroed so that the reserved bytes are written as zero. Each Put below must use the same
  // offset and type as its Get in Load.
  std::array<uint8_t, kRecordSize> record{};
  uint8_t* p = record.data();
  packed::Put(p, kCountsModel, countsModel);
  packed::Put(p, kO, O);
  packed::Put(p, kG, G);
  packed::Put(p, kQ, Q);
  packed::Put(p, kR, R);
  packed::Put(p, kB, B);
  packed::Put(p, kF, F);
  packed::Put(p, kX, X);
  packed::Put(p, kAlpha1, alpha1);
  packed::Put(p, kAlpha2, alpha2);
  packed::Put(p, kBeta1, beta1);
  packed::Put(p, kBeta2, beta2);
  packed::Put(p, kMinTemperature, minTemperature);
  packed::Put(p, kMaxTemperature, maxTemperature);
  return packed::WriteRecord(file, p, kRecordSize, version);
}

// ---- camera information ----

const SGuid CZorvathCameraInfoReduceObject::typeID{
    0x84E9B7D2, 0x502D, 0x4473, {0x17, 0xAF, 0xE8, 0x21, 0x44, 0x31, 0x2F, 0x01}};

bool CZorvathCameraInfoReduceObject::Register() {
  return reduceObjectFactory()->Register<CZorvathCameraInfoReduceObject>(kCameraName);
}

CZorvathCameraInfoReduceObject::CZorvathCameraInfoReduceObject() = default;

// Both bases are copied by hand here and in the assignment operator, so a member added to this
// class itself has to be added to both.
CZorvathCameraInfoReduceObject::CZorvathCameraInfoReduceObject(const CZorvathCameraInfoReduceObject& other)
    : IReduceObject(other), SZorvathCameraTemperatures(other) {}

CZorvathCameraInfoReduceObject& CZorvathCameraInfoReduceObject::operator=(
    const CZorvathCameraInfoReduceObject& other) {
  IReduceObject::operator=(other);
  SZorvathCameraTemperatures::operator=(other);
  return *this;
}

CZorvathCameraInfoReduceObject::~CZorvathCameraInfoReduceObject() = default;

SGuid CZorvathCameraInfoReduceObject::GetTypeID() const { return typeID; }

const char* CZorvathCameraInfoReduceObject::GetName() const { return kCameraName; }

std::shared_ptr<IReduceObject> CZorvathCameraInfoReduceObject::Duplicate() const {
  return DuplicateKeepingVersion(*this);
}

void CZorvathCameraInfoReduceObject::Default() {
  valid = false;
  static_cast<SZorvathCameraTemperatures&>(*this) = SZorvathCameraTemperatures{};
}

bool CZorvathCameraInfoReduceObject::Load(IFile* file, uint32_t, uint32_t) {
  Default();
  // The null test comes first so that no read is tried without a file. Nothing in the data names
  // the fields, so their order must match Save exactly.
  return file != nullptr && typed::ReadAll(file, calibrationTemperature, lensTemperature, fpaTemperature,
                                           coreTemperature, carrierTemperature, cpuTemperature);
}

bool CZorvathCameraInfoReduceObject::Save(IFile* file, uint32_t) const {
  // The chain stops at the first failed write, and the values before it have already gone to the
  // file.
  return file != nullptr && file->PutFlt32(calibrationTemperature) && file->PutFlt32(lensTemperature) &&
         file->PutFlt32(fpaTemperature) && file->PutFlt32(coreTemperature) && file->PutFlt32(carrierTemperature) &&
         file->PutFlt32(cpuTemperature);
}

}  // namespace tqa::reduce
