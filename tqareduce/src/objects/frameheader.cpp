/*
 * Implements a record that ties a header type and its raw header bytes to a frame, and registers
 * it with the reduce object factory, from which Duplicate also obtains its copy.
 */
#include "tqareduce/frameheader.h"

#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {
constexpr const char* kFrameHeaderName = "FrameHeader";
}

const SGuid CFrameHeaderReduceObject::typeID{
    0xABB88590, 0x614E, 0x41F8, {0x9C, 0xE0, 0x6A, 0xCA, 0x00, 0xBB, 0xA5, 0x14}};

bool CFrameHeaderReduceObject::Register() { return reduceObjectFactory()->Register<CFrameHeaderReduceObject>(kFrameHeaderName); }

CFrameHeaderReduceObject::CFrameHeaderReduceObject() { persist = false; }

CFrameHeaderReduceObject::~CFrameHeaderReduceObject() = default;

SGuid CFrameHeaderReduceObject::GetTypeID() const { return typeID; }

const char* CFrameHeaderReduceObject::GetName() const { return kFrameHeaderName; }

std::shared_ptr<IReduceObject> CFrameHeaderReduceObject::Duplicate() const {
  auto copy = reduceObjectFactory()->Create<CFrameHeaderReduceObject>();
  // Unlike in the frame info record's Duplicate, nothing here restores the copy's own version
  // after the assignment.
  if (copy) *copy = *this;
  return copy;
}

// Leaves the record invalid and bound to no preset or frame.
void CFrameHeaderReduceObject::Default() {
  valid = false;
  preset = kNoPreset;
  frame = kNoFrame;
  persist = false;
  version = kBaseVersion;
  headerType = SGuid{};
  headerData.clear();
}

}  // namespace tqa::reduce
