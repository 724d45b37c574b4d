/*
 * Implements the fusion record, which carries a fixed-size block of packed values, and registers
 * it with the reduce object factory. ResetData builds the block's starting content, and Default
 * installs it.
 */
#include "tqareduce/fusion.h"

#include "packedpayload.h"
#include "recordcopy.h"
#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {
constexpr const char* kFusionName = "Fusion";
}

const SGuid CFusionReduceObject::typeID{0x4731768C, 0x73A3, 0x4948, {0xA9, 0x21, 0x5E, 0xF3, 0x9F, 0xD1, 0xAB, 0xD8}};

bool CFusionReduceObject::Register() { return reduceObjectFactory()->Register<CFusionReduceObject>(kFusionName); }

// The block is value-initialised, so apart from the two floats written here, 1 at offset 0 and 2
// at offset 68, it starts as zeros.
CFusionReduceObject::Data CFusionReduceObject::ResetData() noexcept {
  Data data{};
  packed::Put(data.data(), 0, 1.0f);
  packed::Put(data.data(), 68, 2.0f);
  return data;
}

CFusionReduceObject::CFusionReduceObject() { persist = false; }

CFusionReduceObject::~CFusionReduceObject() = default;

SGuid CFusionReduceObject::GetTypeID() const { return typeID; }

const char* CFusionReduceObject::GetName() const { return kFusionName; }

std::shared_ptr<IReduceObject> CFusionReduceObject::Duplicate() const { return DuplicateKeepingVersion(*this); }

void CFusionReduceObject::Default() {
  valid = true;
  fusionData = ResetData();
}

}  // namespace tqa::reduce
