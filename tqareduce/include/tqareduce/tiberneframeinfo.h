#pragma once
// The raw header words of one frame of the Tiberne camera stream, kept beside the frame's
// other records: 96 little-endian 16-bit words, one header byte in the low byte of each,
// of which headerWords are valid (min(frame width, 96)). The Tiberne filter fills it from
// each frame; sequence readers and writers keep a frame's header row in it. It lives in
// memory only: Load and Save are the base's (both false) and it is not persisted.

#include <cstdint>
#include <memory>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CTiberneFrameInfoReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kHeaderBytes = 192;
  static constexpr uint16_t kHeaderWords = kHeaderBytes / 2;

  // CEE1192C-7D8C-4633-A143-F304E294AA57, registered as "TiberneFrameInfo".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, stream 0, version 0x10000, not persisted, the
  // header zero.
  CTiberneFrameInfoReduceObject();
  // Every base field (the version too), all 192 header bytes and headerWords.
  CTiberneFrameInfoReduceObject(const CTiberneFrameInfoReduceObject&) = default;
  CTiberneFrameInfoReduceObject& operator=(const CTiberneFrameInfoReduceObject&) = default;
  ~CTiberneFrameInfoReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // The copy keeps its own class version and takes the first min(headerWords, 96) words;
  // the rest of its header stays zero. Empty when the factory makes no object of this
  // class.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, the header zero, headerWords 0; frame, preset and stream stay.
  void Default() override;

  uint8_t header[kHeaderBytes] = {};
  uint16_t headerWords = 0;
};

}  // namespace tqa::reduce
