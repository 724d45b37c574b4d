#pragma once
// The filter of user frame headers in their variable form, for streams of frames of
// varying size: as the fixed form's filter (tqareduce/userframeheaderfilter.h), except
// that text fields carry their own length, so every header has its own length.
// Registered as "VarUser" for its stream type.
//
// Configuration: u32 total length, u32 version 0x10000 (the only one read), u32 count (at
// most 4096), then per field u32 descriptor length (28 plus the four texts), u32 type
// code, u32 time flags (0x1200000 for IRIG times) and the length-prefixed name, unit,
// class and type text. The lengths are written and never trusted when read. Type codes:
// 0 boolean, 1 to 4 signed and 5 to 8 unsigned integers of 8 to 64 bits, 9 and 10 single
// and double floats, 11 text (a length-prefixed string), 12 IRIG time (an unsigned file
// time); any other takes no bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/guid.h"
#include "tqareduce/export.h"
#include "tqareduce/filter.h"

namespace tqa {
class IFile;
}

namespace tqa::reduce {

class CFrameInfoReduceObject;

// {A66E7F07-13B3-449E-AFB6-1DC85F8E1CD3}
inline constexpr SGuid kStreamTypeVariableUserFrameHeader{
    0xA66E7F07, 0x13B3, 0x449E, {0xAF, 0xB6, 0x1D, 0xC8, 0x5F, 0x8E, 0x1C, 0xD3}};

struct TQAREDUCE_API SVariableUserFrameHeaderFieldDesc {
  SVariableUserFrameHeaderFieldDesc();
  SVariableUserFrameHeaderFieldDesc(const SVariableUserFrameHeaderFieldDesc& other);
  SVariableUserFrameHeaderFieldDesc(SVariableUserFrameHeaderFieldDesc&& other) noexcept;
  SVariableUserFrameHeaderFieldDesc& operator=(const SVariableUserFrameHeaderFieldDesc& other);
  SVariableUserFrameHeaderFieldDesc& operator=(SVariableUserFrameHeaderFieldDesc&& other) noexcept;
  ~SVariableUserFrameHeaderFieldDesc();

  uint32_t length = 0;
  uint32_t type = 0;
  uint32_t timeFlags = 0;
  std::string name;
  std::string unit;
  std::string className;
  std::string typeName;
};

class TQAREDUCE_API CVariableUserFrameHeaderFilter : public IFilter {
 public:
  CVariableUserFrameHeaderFilter();
  CVariableUserFrameHeaderFilter(const CVariableUserFrameHeaderFilter& other);
  CVariableUserFrameHeaderFilter(CVariableUserFrameHeaderFilter&& other) noexcept;
  CVariableUserFrameHeaderFilter& operator=(const CVariableUserFrameHeaderFilter& other);
  CVariableUserFrameHeaderFilter& operator=(CVariableUserFrameHeaderFilter&& other) noexcept;
  ~CVariableUserFrameHeaderFilter() override;

  static bool Register();

  // As the fixed form's, without a header size (headers differ in length); the value of
  // an entry plays no part.
  bool CreateConfig(uint16_t stream, CReduceObjectArray& objects, IFile* file, uint32_t& configSize);
  bool LoadConfig(IFile* file);
  bool WriteFrameHeader(std::shared_ptr<CFrameInfoReduceObject> frameInfo, IFile* file);

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  [[nodiscard]] bool ParseReduceObjects(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                        uint16_t stream, CReduceObjectArray& objects, uint8_t& preset) override;
  [[nodiscard]] bool ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               CDateTime& time) override;
  bool ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height, uint8_t& preset,
                      uint64_t& counter, CDateTime& time) override;
  bool HasHeader(SGuid pixelType) override;
  bool IsHeader(SGuid type) override;
  bool GetHeaderInfo(SGuid pixelType, uint16_t width, uint16_t height, uint32_t frameSize, SGuid& headerType,
                     uint32_t& headerSize) override;
  bool ExtractHeader(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                     Span<uint8_t> header) override;
  bool GetConfigSize(SGuid type, uint32_t& size) override;
  bool SetConfig(SGuid type, Span<const uint8_t> config) override;
  bool GetConfig(SGuid type, Span<uint8_t> config) override;

  std::vector<SVariableUserFrameHeaderFieldDesc> fields;
};

}  // namespace tqa::reduce
