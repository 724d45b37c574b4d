#pragma once
// The frame-header record: the raw header bytes of one frame and the identifier of their
// layout. The streaming writer stores the bytes with every frame, inside the pixel data,
// and takes the identifier as the type of that per-frame block; the record itself has no
// stored form and is not persisted.

#include <cstdint>
#include <memory>
#include <vector>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CFrameHeaderReduceObject : public IReduceObject {
 public:
  // ABB88590-614E-41F8-9CE0-6ACA00BBA514, registered as "FrameHeader".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, not persisted, no bytes.
  CFrameHeaderReduceObject();
  CFrameHeaderReduceObject(const CFrameHeaderReduceObject&) = default;
  CFrameHeaderReduceObject& operator=(const CFrameHeaderReduceObject&) = default;
  ~CFrameHeaderReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // Everything, the payload version included.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Back to the constructor's state, the base fields but stream included.
  void Default() override;

  SGuid headerType{};
  std::vector<uint8_t> headerData;
};

}  // namespace tqa::reduce
