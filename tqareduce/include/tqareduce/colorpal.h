#pragma once
// A camera's display palette kept as the camera stores it (luminance and colour-difference
// bytes) and turned on request into 256 RGB colours with the colours for values above and
// below the span. It has no stored form and is not persisted.

#include <cstdint>
#include <memory>

#include "tqa/typeddata.h"
#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa {
// The camera's palette block: plain bytes, read by offset.
struct SColorPal;
}  // namespace tqa

namespace tqa::reduce {

class TQAREDUCE_API CColorPalReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kNumColors = 256;

  // 1D63A136-450C-466B-BC14-7492DBD6C7B4, registered as "ColorPal".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  CColorPalReduceObject();
  CColorPalReduceObject(const CColorPalReduceObject& other);
  CColorPalReduceObject& operator=(const CColorPalReduceObject& other);
  ~CColorPalReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // Stream, block, table and the colour slots; the other base fields stay the new
  // record's.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  void Default() override;

  // Keeps a copy of size bytes of block (none when block is null) and param, and drops a
  // table built from the previous block.
  void Init(const tqa::SColorPal* block, uint32_t size, uint32_t param);
  // 256 colours into out, building the table first; false, out untouched, without a block.
  bool GetRGBPalette(tqa::SRGB* out);

  tqa::SColorPal* colorPal = nullptr;
  uint32_t colorPalSize = 0;
  uint32_t palParam = 0;
  uint8_t* mPalette = nullptr;
  tqa::SRGB AboveSpanColor;
  tqa::SRGB BelowSpanColor;
  tqa::SRGB spareColors[4];

 private:
  // Bytes of the block the block does not hold read as absent: no entry count, no span
  // colour, no entry.
  void Build256ColorPalette();
};

}  // namespace tqa::reduce
