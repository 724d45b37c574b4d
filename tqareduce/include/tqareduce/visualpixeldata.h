#pragma once
// The visible-light image some sequence formats store beside the infrared frames, with
// the 32-byte block those formats keep in front of it. It lives in memory only: format
// readers fill it and format writers take the image from it.

#include <cstdint>
#include <memory>

#include "tqa/typedimage.h"
#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CVisualPixelDataReduceObject : public IReduceObject {
 public:
  // AD995914-47A1-4DCD-829C-CB1AAFC595DA, registered as "VisualPixelData".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  CVisualPixelDataReduceObject();
  // Copies own their pixel block; a move takes it over and leaves the source's image empty.
  CVisualPixelDataReduceObject(const CVisualPixelDataReduceObject&) = default;
  CVisualPixelDataReduceObject(CVisualPixelDataReduceObject&&) noexcept = default;
  CVisualPixelDataReduceObject& operator=(const CVisualPixelDataReduceObject&) = default;
  CVisualPixelDataReduceObject& operator=(CVisualPixelDataReduceObject&&) noexcept = default;
  ~CVisualPixelDataReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // valid set, no pixels (the element type kept), the header zeroed.
  void Default() override;

  uint8_t visualHeader[32] = {};
  tqa::TypedImage visualImage;
};

}  // namespace tqa::reduce
