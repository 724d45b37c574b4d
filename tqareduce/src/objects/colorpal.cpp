/*
 * Keeps its own copy of a camera's palette block and converts it on demand into a table of packed
 * 8-bit RGB triples. Init replaces the block and drops the table; the next GetRGBPalette has
 * Build256ColorPalette convert the entries and the two span colors, and later calls copy out the
 * cached table. Block and table are malloc memory owned by the record, so copying is deep and the
 * destructor frees both. After Init the span colors keep their earlier values until the table is
 * built.
 */
#include "tqareduce/colorpal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tqa/numcast.h"
#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {

constexpr const char* kColorPalName = "ColorPal";
constexpr uint32_t kTableBytes = CColorPalReduceObject::kNumColors * 3;
// Offsets in the camera's block.
constexpr uint32_t kEntryCount = 0, kAboveSpan = 6, kBelowSpan = 9, kFirstEntry = 112;

// The float conversion does not round to a whole number: after clamping, the cast drops the
// fraction. 127.9 gives 127, -3.2 gives 0 and 300 gives 255.
uint8_t Channel(double value) {
  const float rounded = static_cast<float>(value);
  return static_cast<uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
}

// Chroma is centered on 128. For y 100, cb 128, cr 228 the sums are 240.22, 28.59 and 100, stored
// as 240, 28 and 100.
SRGB FromYCbCr(uint8_t y, uint8_t cb, uint8_t cr) {
  const double Y = y, Cb = cb - 128.0, Cr = cr - 128.0;
  SRGB c;
  c.red = Channel(Y + 1.4022 * Cr);
  c.green = Channel(Y - 0.344136 * Cb - 0.714136 * Cr);
  c.blue = Channel(Y + 1.772 * Cb);
  return c;
}

template <class T>
T* CopyBlock(const void* from, size_t bytes) {
  if (from == nullptr || bytes == 0) return nullptr;
  void* to = std::malloc(bytes);
  if (to != nullptr) std::memcpy(to, from, bytes);
  return static_cast<T*>(to);
}

}  // namespace

const SGuid CColorPalReduceObject::typeID{0x1D63A136, 0x450C, 0x466B, {0xBC, 0x14, 0x74, 0x92, 0xDB, 0xD6, 0xC7, 0xB4}};

bool CColorPalReduceObject::Register() { return reduceObjectFactory()->Register<CColorPalReduceObject>(kColorPalName); }

// Without a stored form it cannot be saved, and an info file holding it would stop part
// way: it is not persisted.
CColorPalReduceObject::CColorPalReduceObject() { persist = false; }

// colorPalSize reads colorPal, so colorPal has to be declared first in the class. A failed copy
// gives size 0.
CColorPalReduceObject::CColorPalReduceObject(const CColorPalReduceObject& other)
    : IReduceObject(other),
      colorPal(CopyBlock<SColorPal>(other.colorPal, other.colorPalSize)),
      colorPalSize(colorPal ? other.colorPalSize : 0),
      palParam(other.palParam),
      mPalette(CopyBlock<uint8_t>(other.mPalette, kTableBytes)),
      AboveSpanColor(other.AboveSpanColor),
      BelowSpanColor(other.BelowSpanColor) {
  std::copy(std::begin(other.spareColors), std::end(other.spareColors), spareColors);
}

CColorPalReduceObject& CColorPalReduceObject::operator=(const CColorPalReduceObject& other) {
  if (this == &other) return *this;
  CColorPalReduceObject copy(other);
  IReduceObject::operator=(copy);
  // The old buffers move into the local copy, whose destructor frees them on return.
  std::swap(colorPal, copy.colorPal);
  std::swap(mPalette, copy.mPalette);
  colorPalSize = copy.colorPalSize;
  palParam = copy.palParam;
  AboveSpanColor = copy.AboveSpanColor;
  BelowSpanColor = copy.BelowSpanColor;
  std::copy(std::begin(copy.spareColors), std::end(copy.spareColors), spareColors);
  return *this;
}

CColorPalReduceObject::~CColorPalReduceObject() {
  std::free(colorPal);
  std::free(mPalette);
}

SGuid CColorPalReduceObject::GetTypeID() const { return typeID; }

const char* CColorPalReduceObject::GetName() const { return kColorPalName; }

std::shared_ptr<IReduceObject> CColorPalReduceObject::Duplicate() const {
  auto copy = reduceObjectFactory()->Create<CColorPalReduceObject>();
  if (!copy) return {};
  // The assignment below also copies the base fields, so the values the factory gave are saved
  // here and put back.
  const bool keepValid = copy->valid, keepPersist = copy->persist;
  const uint64_t keepFrame = copy->frame;
  const uint8_t keepPreset = copy->preset;
  const uint32_t keepVersion = copy->version;
  *copy = *this;
  copy->valid = keepValid;
  copy->persist = keepPersist;
  copy->frame = keepFrame;
  copy->preset = keepPreset;
  copy->version = keepVersion;
  return copy;
}

void CColorPalReduceObject::Default() { valid = true; }

// The old block is freed before the new one is copied, so block must not point into this record's
// own block.
void CColorPalReduceObject::Init(const SColorPal* block, uint32_t size, uint32_t param) {
  std::free(colorPal);
  std::free(mPalette);
  mPalette = nullptr;
  colorPal = CopyBlock<SColorPal>(block, size);
  colorPalSize = colorPal ? size : 0;
  palParam = param;
}

bool CColorPalReduceObject::GetRGBPalette(SRGB* out) {
  if (out == nullptr) return false;
  if (mPalette == nullptr) Build256ColorPalette();
  if (mPalette == nullptr) return false;
  std::memcpy(out, mPalette, kTableBytes);
  return true;
}

void CColorPalReduceObject::Build256ColorPalette() {
  if (colorPal == nullptr || mPalette != nullptr) return;
  mPalette = static_cast<uint8_t*>(std::calloc(kNumColors, 3));
  if (mPalette == nullptr) return;
  const auto* block = reinterpret_cast<const uint8_t*>(colorPal);
  const uint32_t size = colorPalSize;
  // The third byte is passed as cb and the second as cr; the entries in the loop pass theirs in
  // stored order.
  if (size >= kAboveSpan + 3) AboveSpanColor = FromYCbCr(block[kAboveSpan], block[kAboveSpan + 2], block[kAboveSpan + 1]);
  if (size >= kBelowSpan + 3) BelowSpanColor = FromYCbCr(block[kBelowSpan], block[kBelowSpan + 2], block[kBelowSpan + 1]);
  const uint32_t count = size >= kEntryCount + 2 ? num::load<uint16_t>(block + kEntryCount) : 0;
  for (uint32_t i = 0; i < count && i < kNumColors; ++i) {
    const uint32_t at = kFirstEntry + 3 * i;
    // A count larger than the block is cut here: 118 bytes hold entries 0 and 1, and the rest stay
    // black from calloc.
    if (size < at + 3) break;
    const SRGB c = FromYCbCr(block[at], block[at + 1], block[at + 2]);
    std::memcpy(mPalette + 3 * i, &c, 3);
  }
}

}  // namespace tqa::reduce
