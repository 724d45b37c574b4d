/*
 * Stores and restores three kinds of reduce object: factory calibration, camera information and
 * fusion calibration. Each has one field template that is run with a clearer in Default, a loader
 * in Load and a saver in Save, so the stored order cannot differ between reading and writing. Load
 * clears the object first, then checks the payload version, and only then reads. The Register
 * functions enter each type in the object factory under its name.
 */
#include "tqareduce/brevixrecords.h"

#include "base/startupsteps.h"
#include "objects/recordcopy.h"
#include "objects/typedfields.h"
#include "tqa/ifile.h"
#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {

constexpr const char* kFactoryCalName = "BrevixFactoryCal";
constexpr const char* kCameraInfoName = "BrevixCameraInfo";
constexpr const char* kFusionCalName = "BrevixFusionCal";

// Payloads of this version end after the shared fields and carry no override value.
constexpr uint32_t kCameraInfoVersionV0 = 0x10000;

// One list of fields per payload, in stored order, for Load and Save alike.
template <class Self, class Io>
bool FactoryCalFields(Self& r, Io& io) {
  // This order is the stored format: moving, adding or removing a field makes existing payloads of
  // the same version read wrongly. The chain stops at the first field that fails, so the later
  // ones are not touched.
  return io(r.nonLinearCoef) && io(r.nonLinearRef) && io(r.countOffset) && io(r.gain) && io(r.nonLinear) &&
         io(r.lowCount) && io(r.highCount) && io(r.R) && io(r.B) && io(r.F) && io(r.atmAlpha1) &&
         io(r.atmAlpha2) && io(r.atmBeta1) && io(r.atmBeta2) && io(r.atmX) && io(r.clipTempHigh) &&
         io(r.rangeTempHigh) && io(r.rangeTempLow) && io(r.clipTempLow) && io(r.additionalTemp1) &&
         io(r.additionalTemp2);
}

// The fields both camera-information versions hold.
template <class Self, class Io>
bool CameraInfoFields(Self& r, Io& io) {
  // Each block is followed by the flag telling whether it is present. Both blocks are stored at
  // full size even when their flag is false, which keeps the later fields at the same distance
  // from the start.
  return io.Block(r.basicData.bytes, SBasicData::kSize) && io(r.hasBasicData) &&
         io.Block(r.framePrefix.data(), static_cast<uint32_t>(r.framePrefix.size())) && io(r.hasFramePrefix);
}

template <class Self, class Io>
bool FusionCalFields(Self& r, Io& io) {
  // No element count is stored, so the size of fusionParams is itself part of the format.
  for (auto& p : r.fusionParams)
    if (!io(p)) return false;
  return true;
}

}  // namespace

bool RegisterBrevixCameraInfo() { return CBrevixCameraInfoReduceObject::Register(); }
bool RegisterBrevixFactoryCal() { return CBrevixFactoryCalReduceObject::Register(); }
bool RegisterBrevixFusionCal() { return CBrevixFusionCalReduceObject::Register(); }

// --- factory calibration ---------------------------------------------------------------

const SGuid CBrevixFactoryCalReduceObject::typeID{
    0x245A5CD5, 0x2F58, 0x4D08, {0x90, 0xAC, 0xFB, 0x6E, 0x78, 0xC7, 0xEC, 0x41}};

bool CBrevixFactoryCalReduceObject::Register() {
  return reduceObjectFactory()->Register<CBrevixFactoryCalReduceObject>(kFactoryCalName);
}

CBrevixFactoryCalReduceObject::CBrevixFactoryCalReduceObject() { version = kVersion; }

CBrevixFactoryCalReduceObject::~CBrevixFactoryCalReduceObject() = default;

SGuid CBrevixFactoryCalReduceObject::GetTypeID() const { return typeID; }

const char* CBrevixFactoryCalReduceObject::GetName() const { return kFactoryCalName; }

std::shared_ptr<IReduceObject> CBrevixFactoryCalReduceObject::Duplicate() const {
  return DuplicateKeepingVersion(*this);
}

void CBrevixFactoryCalReduceObject::Default() {
  IReduceObject::Default();
  typed::Clearer io;
  FactoryCalFields(*this, io);
}

// Clearing comes before the version check, so a refused payload leaves a cleared object and not
// the values of an earlier load. A read that fails midway returns false but keeps the fields
// already read, so the caller must heed the result.
bool CBrevixFactoryCalReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  Default();
  if (payloadVersion != kVersion) return false;
  typed::Loader io(file);
  return FactoryCalFields(*this, io);
}

// A false result can leave part of the payload in the file, since fields written before the
// failure are not taken back.
bool CBrevixFactoryCalReduceObject::Save(IFile* file, uint32_t) const {
  typed::Saver io(file);
  return FactoryCalFields(*this, io);
}

// --- camera information ----------------------------------------------------------------

const SGuid CBrevixCameraInfoReduceObject::typeID{
    0x6471D16E, 0x323A, 0x4B50, {0x92, 0xF9, 0x5A, 0x76, 0xFA, 0xAA, 0x64, 0xFC}};

bool CBrevixCameraInfoReduceObject::Register() {
  return reduceObjectFactory()->Register<CBrevixCameraInfoReduceObject>(kCameraInfoName);
}

CBrevixCameraInfoReduceObject::CBrevixCameraInfoReduceObject() { version = kVersion; }

CBrevixCameraInfoReduceObject::~CBrevixCameraInfoReduceObject() = default;

SGuid CBrevixCameraInfoReduceObject::GetTypeID() const { return typeID; }

const char* CBrevixCameraInfoReduceObject::GetName() const { return kCameraInfoName; }

std::shared_ptr<IReduceObject> CBrevixCameraInfoReduceObject::Duplicate() const {
  return DuplicateKeepingVersion(*this);
}

void CBrevixCameraInfoReduceObject::Default() {
  IReduceObject::Default();
  typed::Clearer io;
  CameraInfoFields(*this, io);
  // The override is not in the shared field list, so it needs its own reset. Without it, loading
  // an older payload into a used object would keep the previous override.
  overrideValue.reset();
}

bool CBrevixCameraInfoReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  Default();
  if (payloadVersion != kCameraInfoVersionV0 && payloadVersion != kVersion) return false;
  typed::Loader io(file);
  if (!CameraInfoFields(*this, io)) return false;
  // Reading on here would take bytes that do not belong to this payload.
  if (payloadVersion == kCameraInfoVersionV0) return true;
  bool present = false;
  double value = 0;
  // Both parts are read even when no override is present, because Save writes both. The flag alone
  // decides: a stored true with 0.0 gives an override of 0.0, while false with 0.0 gives none.
  if (!io(present) || !io(value)) return false;
  if (present) overrideValue = value;
  return true;
}

// The newer layout is written whatever version the object was loaded from, so the override pair is
// read back only if the payload is labelled kVersion.
bool CBrevixCameraInfoReduceObject::Save(IFile* file, uint32_t) const {
  typed::Saver io(file);
  return CameraInfoFields(*this, io) && io(overrideValue.has_value()) && io(overrideValue.value_or(0.0));
}

// --- fusion calibration ----------------------------------------------------------------

const SGuid CBrevixFusionCalReduceObject::typeID{
    0x0BFC712B, 0xE876, 0x4902, {0xA5, 0x56, 0x7F, 0xD4, 0xE8, 0xCE, 0x6E, 0x11}};

bool CBrevixFusionCalReduceObject::Register() {
  return reduceObjectFactory()->Register<CBrevixFusionCalReduceObject>(kFusionCalName);
}

CBrevixFusionCalReduceObject::CBrevixFusionCalReduceObject() { version = kVersion; }

CBrevixFusionCalReduceObject::~CBrevixFusionCalReduceObject() = default;

SGuid CBrevixFusionCalReduceObject::GetTypeID() const { return typeID; }

const char* CBrevixFusionCalReduceObject::GetName() const { return kFusionCalName; }

std::shared_ptr<IReduceObject> CBrevixFusionCalReduceObject::Duplicate() const {
  return DuplicateKeepingVersion(*this);
}

void CBrevixFusionCalReduceObject::Default() {
  IReduceObject::Default();
  typed::Clearer io;
  FusionCalFields(*this, io);
}

// Only the current version is accepted; there is no older layout to fall back on as with the
// camera information.
bool CBrevixFusionCalReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  Default();
  if (payloadVersion != kVersion) return false;
  typed::Loader io(file);
  return FusionCalFields(*this, io);
}

// Self is deduced as const here, so the same field list serves saving without a second copy.
bool CBrevixFusionCalReduceObject::Save(IFile* file, uint32_t) const {
  typed::Saver io(file);
  return FusionCalFields(*this, io);
}

}  // namespace tqa::reduce
