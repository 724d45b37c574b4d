/*
 * Defaults for record classes: loading and saving fail until overridden, and CalcCRC runs the
 * virtual Save into a CCalcCRC32File, so checksum and size describe whatever the class's own Save
 * writes.
 */
#include "tqareduce/reduceobject.h"

#include "tqa/crc.h"

namespace tqa::reduce {

IReduceObject::~IReduceObject() = default;

bool IReduceObject::IsCalObj() const { return false; }

void IReduceObject::Default() { valid = false; }

bool IReduceObject::Load(IFile*, uint32_t, uint32_t) { return false; }

bool IReduceObject::Save(IFile*, uint32_t) const { return false; }

bool IReduceObject::ShouldPersist(uint32_t) const { return persist; }

bool IReduceObject::CalcCRC(uint32_t& crc, uint64_t& size, uint32_t flags) const {
  CCalcCRC32File sink;
  // A failed Save leaves crc and size untouched.
  if (!Save(&sink, flags)) return false;
  crc = sink.GetCRC();
  size = static_cast<uint64_t>(sink.GetSize());
  return true;
}

}  // namespace tqa::reduce
