// A test extension that takes the name and type identifier of a built-in record class.

#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/workspace.h"

namespace {

class COverrideWorkspace : public tqa::reduce::IReduceObject {
 public:
  static tqa::SGuid classTypeID() { return tqa::reduce::CWorkspaceReduceObject::typeID; }
  tqa::SGuid GetTypeID() const override { return classTypeID(); }
  const char* GetName() const override { return "Workspace"; }
  bool IsCalObj() const override { return true; }  // tells the host whose object it got
  std::shared_ptr<IReduceObject> Duplicate() const override { return nullptr; }
};

[[maybe_unused]] const bool registered = tqa::reduce::reduceObjectFactory()->Register<COverrideWorkspace>("Workspace");

// Takes only the name of a built-in class, under an identifier of its own: the built-in
// class is then made by neither.
class CNameTaker : public tqa::reduce::IReduceObject {
 public:
  static tqa::SGuid classTypeID() {
    return tqa::SGuid{0x5A5A0001, 0x0002, 0x0003, {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}};
  }
  tqa::SGuid GetTypeID() const override { return classTypeID(); }
  const char* GetName() const override { return "BrevixFactoryCal"; }
  std::shared_ptr<IReduceObject> Duplicate() const override { return nullptr; }
};

[[maybe_unused]] const bool nameTaken =
    tqa::reduce::reduceObjectFactory()->Register<CNameTaker>("BrevixFactoryCal");

}  // namespace
