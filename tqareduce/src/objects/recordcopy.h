#pragma once
// The Duplicate of the record classes whose copy keeps the payload version its class
// gives it: a new record of the class from the factory (so that the library that
// registered the class destroys it), every field copied but the version.

#include <cstdint>
#include <memory>

#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

template <class T>
std::shared_ptr<IReduceObject> DuplicateKeepingVersion(const T& record) {
  auto copy = reduceObjectFactory()->Create<T>();
  if (!copy) return {};
  const uint32_t ownVersion = copy->version;
  *copy = record;
  copy->version = ownVersion;
  return copy;
}

}  // namespace tqa::reduce
