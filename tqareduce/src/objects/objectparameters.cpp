/*
 * Keeps nine measurement floats, a source byte and a flags word as one reduce object that can be
 * loaded, saved, compared and reset. A single table of member pointers drives Load, Save and
 * Equals, so they agree on the floats and their order. Load takes either the old field-by-field
 * layout or the packed record, while Save writes only the record. The array getters at the end
 * reach these objects through the typed lookup of CReduceObjectArray.
 */
#include "tqareduce/objectparameters.h"

#include <array>
#include <cmath>

#include "packedpayload.h"
#include "recordcopy.h"
#include "tqa/ifile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "typedfields.h"

namespace tqa::reduce {

namespace {

constexpr const char* kObjectParametersName = "ObjectParameters";
// ReadRecord still accepts this version and refuses 0x20000 and above.
constexpr uint32_t kMaxRecordVersion = 0x1FFFF;

// The nine floats in their stored order, from kFloats on in the record.
using FloatMember = float CObjectParametersReduceObject::*;
// Index i fixes the record offset kFloatsAt + 4 * i and also the read order of the old layout, so
// swapping two lines would exchange their values in payloads already stored.
constexpr std::array<FloatMember, 9> kFloats = {
    &CObjectParametersReduceObject::emissivity,
    &CObjectParametersReduceObject::distance,
    &CObjectParametersReduceObject::reflectedTemp,
    &CObjectParametersReduceObject::atmosphereTemp,
    &CObjectParametersReduceObject::extOpticsTemp,
    &CObjectParametersReduceObject::extOpticsTransmission,
    &CObjectParametersReduceObject::estAtmosphericTransmission,
    &CObjectParametersReduceObject::atmosphericTransmission,
    &CObjectParametersReduceObject::relativeHumidity,
};

// Offsets in the 96-byte record; bytes 49 to 95 stay zero.
enum : size_t { kSource = 8, kFloatsAt = 9, kFlags = 45 };
// Nine floats of 4 bytes starting at 9 end at 45, where the flags begin; a table of another length
// stops the build until kFlags moves.
static_assert(kFloatsAt + 4 * kFloats.size() == kFlags);

}  // namespace

const SGuid CObjectParametersReduceObject::typeID{
    0x616033EC, 0xED49, 0x485A, {0xB1, 0xFE, 0x4F, 0x56, 0x3D, 0xC2, 0x0F, 0x52}};

bool CObjectParametersReduceObject::Register() {
  return reduceObjectFactory()->Register<CObjectParametersReduceObject>(kObjectParametersName);
}

CObjectParametersReduceObject::CObjectParametersReduceObject() {
  valid = true;
  version = kVersion;
}

CObjectParametersReduceObject::~CObjectParametersReduceObject() = default;

SGuid CObjectParametersReduceObject::GetTypeID() const { return typeID; }

const char* CObjectParametersReduceObject::GetName() const { return kObjectParametersName; }

std::shared_ptr<IReduceObject> CObjectParametersReduceObject::Duplicate() const {
  return DuplicateKeepingVersion(*this);
}

// Lays this object's base part over a newly built object and copies the whole back, so a member
// added to this class is reset without being named here.
void CObjectParametersReduceObject::Default() {
  CObjectParametersReduceObject fresh;
  static_cast<IReduceObject&>(fresh) = *this;  // the base fields stay, but valid
  // The base copy has just brought over the old valid, which may be false.
  fresh.valid = true;
  *this = fresh;
}

// Copies everything but the target's stream and version, which are saved first because the
// assignment overwrites them. A null target or the object itself is left alone.
void CObjectParametersReduceObject::CopyTo(CObjectParametersReduceObject* target) const {
  if (target == nullptr || target == this) return;
  const uint16_t keptStream = target->stream;
  const uint32_t keptVersion = target->version;
  *target = *this;
  target->stream = keptStream;
  target->version = keptVersion;
}

// Compares eight of the nine floats; source, parameterFlags and the base fields play no part.
bool CObjectParametersReduceObject::Equals(const CObjectParametersReduceObject* other) const {
  if (other == nullptr) return false;
  for (FloatMember m : kFloats) {
    if (m == &CObjectParametersReduceObject::atmosphericTransmission) continue;
    // From 0.125 upward neighbouring floats lie more than 1e-8 apart, so there only identical
    // values pass. The negated test makes a NaN unequal to everything, itself included.
    if (!(std::fabs(static_cast<double>(this->*m) - static_cast<double>(other->*m)) < 1e-8)) return false;
  }
  return true;
}

bool CObjectParametersReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  if (file == nullptr) return false;
  // The caller's payloadVersion picks the layout, not the version inside the record.
  if (payloadVersion <= kBaseVersion) {
    bool stored = false;
    if (!typed::Read(file, stored)) return false;
    source = stored ? 1 : 0;
    for (FloatMember m : kFloats) {
      if (!typed::Read(file, this->*m)) return false;
    }
    return typed::Read(file, parameterFlags);
  }
  // The record lands in a local buffer first, so a refused one leaves the members as they were.
  std::array<uint8_t, kPayloadSize> record{};
  if (!packed::ReadRecord(file, record.data(), kPayloadSize, kMaxRecordVersion, "CObjectParametersReduceObject::Load"))
    return false;
  source = record[kSource];
  // For example, i = 2 reads reflectedTemp from offset 9 + 8 = 17.
  for (size_t i = 0; i < kFloats.size(); ++i) this->*kFloats[i] = packed::Get<float>(record.data(), kFloatsAt + 4 * i);
  parameterFlags = packed::Get<uint32_t>(record.data(), kFlags);
  return true;
}

bool CObjectParametersReduceObject::Save(IFile* file, uint32_t flags) const {
  std::array<uint8_t, kPayloadSize> record{};
  // ForceSourceFlag changes only the stored byte; the object keeps its own source.
  record[kSource] = (flags & ForceSourceFlag) != 0 ? 1 : source;
  for (size_t i = 0; i < kFloats.size(); ++i) packed::Put(record.data(), kFloatsAt + 4 * i, this->*kFloats[i]);
  packed::Put(record.data(), kFlags, parameterFlags);
  return packed::WriteRecord(file, record.data(), kPayloadSize, version);
}

// ---- the array's typed getters ----

std::shared_ptr<CObjectParametersReduceObject> CReduceObjectArray::GetObjectParameters(bool create) {
  return GetObjectOfType<CObjectParametersReduceObject>(-1, create);
}

std::shared_ptr<CObjectParametersReduceObject> CReduceObjectArray::GetObjectParametersForStream(uint16_t stream,
                                                                                                bool create) {
  return GetObjectOfTypeForStream<CObjectParametersReduceObject>(stream, -1, create);
}

}  // namespace tqa::reduce
