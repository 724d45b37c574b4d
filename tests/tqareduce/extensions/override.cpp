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

}  // namespace
