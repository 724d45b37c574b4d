/*
 * Implements a reduce object holding a small header of 16-bit words, of which headerWords says how
 * many count. Duplicate copies the object and blanks the header beyond those words in the copy,
 * while Default marks it invalid and empties the header.
 */
#include "tqareduce/tiberneframeinfo.h"

#include <algorithm>
#include <cstring>

#include "recordcopy.h"
#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {
constexpr const char* kTiberneFrameInfoName = "TiberneFrameInfo";
}  // namespace

const SGuid CTiberneFrameInfoReduceObject::typeID{
    0xCEE1192C, 0x7D8C, 0x4633, {0xA1, 0x43, 0xF3, 0x04, 0xE2, 0x94, 0xAA, 0x57}};

bool CTiberneFrameInfoReduceObject::Register() {
  return reduceObjectFactory()->Register<CTiberneFrameInfoReduceObject>(kTiberneFrameInfoName);
}

CTiberneFrameInfoReduceObject::CTiberneFrameInfoReduceObject() { persist = false; }

CTiberneFrameInfoReduceObject::~CTiberneFrameInfoReduceObject() = default;

SGuid CTiberneFrameInfoReduceObject::GetTypeID() const { return typeID; }

const char* CTiberneFrameInfoReduceObject::GetName() const { return kTiberneFrameInfoName; }

std::shared_ptr<IReduceObject> CTiberneFrameInfoReduceObject::Duplicate() const {
  auto copy = DuplicateKeepingVersion(*this);
  if (auto* c = static_cast<CTiberneFrameInfoReduceObject*>(copy.get())) {
    // Only the valid words travel.
    const size_t bytes = 2 * std::min<size_t>(headerWords, kHeaderWords);
    // Words take two bytes, so headerWords = 3 keeps bytes 0 to 5 and zeroes the rest. The clamp
    // above stops a larger headerWords from moving the start past kHeaderWords words.
    std::memset(c->header + bytes, 0, sizeof c->header - bytes);
  }
  return copy;
}

void CTiberneFrameInfoReduceObject::Default() {
  valid = false;
  std::memset(header, 0, sizeof header);
  headerWords = 0;
}

}  // namespace tqa::reduce
