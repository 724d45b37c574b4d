#pragma once
// What the filters of streams without a frame header share: preset 0, the computer's
// time, and a 16-bit frame counter of the filter's own, which ParseFrame advances and
// the other operations report without advancing. The Generic, Bayer and Zorvath filters
// build on it.

#include <cstdint>

#include "tqareduce/export.h"
#include "tqareduce/filter.h"

namespace tqa::reduce {

class TQAREDUCE_API CHeaderlessFilter : public IFilter {
 public:
  ~CHeaderlessFilter() override;

  [[nodiscard]] bool ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                 uint8_t& preset) override;
  [[nodiscard]] bool ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               CDateTime& time) override;
  bool ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                         uint64_t& counter) override;
  bool ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height, uint8_t& preset,
                      uint64_t& counter, CDateTime& time) override;

  // The number the next parsed frame gets; 0 to 65535 and round again.
  uint16_t frameCounter = 0;
};

}  // namespace tqa::reduce
