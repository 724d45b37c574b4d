/*
 * Implements a reduce object that carries a visual image and its header. It starts out valid but
 * not persistent; Duplicate assigns the whole object to one created by the factory, and Default
 * empties image and header.
 */
#include "tqareduce/visualpixeldata.h"

#include <cstring>

#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {
constexpr const char* kVisualPixelDataName = "VisualPixelData";
}

const SGuid CVisualPixelDataReduceObject::typeID{0xAD995914, 0x47A1, 0x4DCD, {0x82, 0x9C, 0xCB, 0x1A, 0xAF, 0xC5, 0x95, 0xDA}};

bool CVisualPixelDataReduceObject::Register() {
  return reduceObjectFactory()->Register<CVisualPixelDataReduceObject>(kVisualPixelDataName);
}

CVisualPixelDataReduceObject::CVisualPixelDataReduceObject() {
  valid = true;
  preset = 0;
  persist = false;
}

CVisualPixelDataReduceObject::~CVisualPixelDataReduceObject() = default;

SGuid CVisualPixelDataReduceObject::GetTypeID() const { return typeID; }

const char* CVisualPixelDataReduceObject::GetName() const { return kVisualPixelDataName; }

std::shared_ptr<IReduceObject> CVisualPixelDataReduceObject::Duplicate() const {
  auto copy = reduceObjectFactory()->Create<CVisualPixelDataReduceObject>();
  // Creation can fail, in which case the empty pointer is returned.
  if (copy) *copy = *this;
  return copy;
}

void CVisualPixelDataReduceObject::Default() {
  valid = true;
  // Replacing the image with a fresh TypedImage would also reset its element type, so the type is
  // saved first and put back.
  const EDataType type = visualImage.type;
  visualImage = TypedImage{};
  visualImage.type = type;
  std::memset(visualHeader, 0, sizeof visualHeader);
}

}  // namespace tqa::reduce
