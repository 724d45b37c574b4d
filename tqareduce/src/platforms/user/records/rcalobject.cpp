// The calibration record: a calibration document in its binary form.

#include "tqareduce/rcalobject.h"

#include "objects/recordcopy.h"
#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {

// One constant serves both Register and GetName, so the name an object reports is the one it is
// registered under.
constexpr const char* kRCalName = "RCal";

}  // namespace

const SGuid CRCalReduceObject::typeID{0xE5D7371A, 0xBD64, 0x448F, {0x82, 0x40, 0x6F, 0xDF, 0xA6, 0xFC, 0x01, 0x10}};

bool CRCalReduceObject::Register() { return reduceObjectFactory()->Register<CRCalReduceObject>(kRCalName); }

CRCalReduceObject::CRCalReduceObject() = default;

CRCalReduceObject::~CRCalReduceObject() = default;

SGuid CRCalReduceObject::GetTypeID() const { return typeID; }

const char* CRCalReduceObject::GetName() const { return kRCalName; }

std::shared_ptr<IReduceObject> CRCalReduceObject::Duplicate() const { return DuplicateKeepingVersion(*this); }

void CRCalReduceObject::Default() {
  valid = false;
  calFile.DefaultCal();
}

// Both integer arguments are ignored and the document is read with a fixed 0. The valid flag keeps
// its earlier value whether or not the read succeeds.
bool CRCalReduceObject::Load(IFile* file, uint32_t, uint32_t) { return calFile.Load(file, 0); }

// Passes the same 0 as Load. The valid flag is not consulted.
bool CRCalReduceObject::Save(IFile* file, uint32_t) const { return calFile.Save(file, 0); }

}  // namespace tqa::reduce
