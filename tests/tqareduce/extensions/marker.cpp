// A test extension that registers one record class under its own file name, so that a
// host can tell which copies of it were loaded, and in which order.

#include <string>

#include "ownfilename.h"
#include "tqareduce/reduceobjectfactory.h"

namespace {

class CMarkerRecord : public tqa::reduce::IReduceObject {
 public:
  static tqa::SGuid classTypeID() { return {0x5EA1ED00, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}}; }
  tqa::SGuid GetTypeID() const override { return classTypeID(); }
  const char* GetName() const override { return "Marker"; }
  std::shared_ptr<IReduceObject> Duplicate() const override { return nullptr; }
};

const char anchor = 0;

[[maybe_unused]] const bool registered =
    tqa::reduce::reduceObjectFactory()->Register<CMarkerRecord>("Loaded:" + tqatest::OwnFileName(&anchor));

}  // namespace
