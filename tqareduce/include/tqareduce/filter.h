#pragma once
// The interface of a frame filter: it knows the frames of one or more stream pixel types
// and decodes their pixels, reads their preset, counter and time, files their metadata
// into the recording's record objects, cuts one frame out of a chunk, counts presets and
// separates an embedded frame header.
//
// The operations are declared in the order of the interface's table of virtual functions
// (the destructor first); extensions built against this header rely on that order. The
// class has a key function in libtqareduce.so, so its type information lives there alone
// and an extension's dynamic casts agree with the library's.
//
// Failure is a false result, never an exception; output parameters may be written before
// false is returned (the base forms write their defaults first). A filter object is used
// by one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/guid.h"
#include "tqa/span.h"
#include "tqa/typedimage.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class CReduceObjectArray;

class TQAREDUCE_API IFilter {
 public:
  // Presets a caller's count array holds (the QMS writer keeps one count per preset).
  static constexpr uint32_t kCountedPresets = 8;

  IFilter() = default;
  IFilter(const IFilter&) = default;
  IFilter& operator=(const IFilter&) = default;
  virtual ~IFilter();

  // A constant name of the filter, which may differ from the name it registers under.
  virtual const char* GetName() = 0;
  // Whether frames of the type hold their pixels uncompressed, so GetPixels can describe
  // them in place.
  virtual bool HasPixels(SGuid pixelType) = 0;
  // Describes the frame's pixels in view without copying them.
  [[nodiscard]] virtual bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                       TypedImageView& view) = 0;
  // Files the frame's metadata into objects (at least the frame-info record of the stream
  // and the frame's preset), writes the pixels into view unless it is empty, and gives the
  // preset. The base sets preset to 0 and fails.
  [[nodiscard]] virtual bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                        uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                        uint8_t& preset);
  // ParseFrame without pixels; the base calls it with the empty view.
  [[nodiscard]] virtual bool ParseReduceObjects(Span<const uint8_t> frame, SGuid pixelType, uint16_t width,
                                                uint16_t height, uint16_t stream, CReduceObjectArray& objects,
                                                uint8_t& preset);
  [[nodiscard]] virtual bool ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                         uint8_t& preset);
  [[nodiscard]] virtual bool ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                       CDateTime& time) = 0;
  virtual bool ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                 uint64_t& counter);
  virtual bool ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                              uint8_t& preset, uint64_t& counter, CDateTime& time) = 0;
  // Writes frame frameIndex of the frameCount frames packed in chunk into destination; the
  // base copies as much of the chunk's start as destination holds.
  virtual bool StoreFrame(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                          uint16_t frameCount, uint16_t frameIndex, Span<uint8_t> destination);
  virtual bool CheckForTrigger(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                               uint16_t frameCount, uint8_t trigger, bool& triggered, uint16_t& frameIndex);
  virtual bool HasTime(SGuid pixelType);
  virtual bool HasFrameCounter(SGuid pixelType);
  virtual uint64_t FrameCounterMaxValue(SGuid pixelType);
  virtual bool GetTriggerFields(SGuid pixelType, std::vector<std::string>& fields);
  // Adds one to presetCounts[preset of the frame] for a lone frame (frameCount 0). The
  // array holds kCountedPresets counts: a frame of a preset beyond them is not counted and
  // gives false.
  virtual bool CountPresets(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                            uint16_t frameCount, uint32_t* const presetCounts);
  virtual bool HasHeader(SGuid pixelType);
  virtual bool IsHeader(SGuid type);
  virtual bool GetHeaderInfo(SGuid pixelType, uint16_t width, uint16_t height, uint32_t frameSize,
                             SGuid& headerType, uint32_t& headerSize);
  virtual bool ExtractHeader(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                             Span<uint8_t> header);
  virtual bool GetConfigSize(SGuid type, uint32_t& size);
  virtual bool SetConfig(SGuid type, Span<const uint8_t> config);
  virtual bool GetConfig(SGuid type, Span<uint8_t> config);
  virtual bool HasVariableFrameSize(SGuid pixelType);
  virtual bool IsCompressed(SGuid pixelType);
};

}  // namespace tqa::reduce
