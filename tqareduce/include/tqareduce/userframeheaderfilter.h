#pragma once
// The filter of user frame headers in their fixed form: a configuration lists typed
// fields, one per named frame-info entry of a stream, and every frame then carries a
// header of the values of those entries in that order, every field of a fixed width.
// The filter derives the configuration from a stream's entries and writes each frame's
// header from its entries (CreateConfig, WriteFrameHeader), and reads a stored
// configuration and turns each header back into entries (SetConfig, ParseReduceObjects).
// It decodes no pixels. Registered as "User" for its stream type, which has no entry in
// the pixel-type registry.
//
// Configuration: u32 version 0x10001 (0x10000, without the type texts, is read too), u32
// count (at most 4096), then per field u32 type code, u32 size and the length-prefixed
// name, unit, class and (0x10001) type text. Type codes: 0 boolean (one byte whatever the
// size), 1 and 2 signed and unsigned integers and 3 floats (sizes 1, 2, 4, 8 and 4, 8;
// other sizes take no bytes), 4 text of exactly size bytes, 5 IRIG time (eight bytes, an
// unsigned file time); any other code takes no bytes.
//
// Header bytes are never trusted: a field whose bytes the header lacks decodes as the
// empty text, and so does every field after it.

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

// {C69F67A9-4197-48B8-AA6F-F4D584C02118}
inline constexpr SGuid kStreamTypeUserFrameHeader{
    0xC69F67A9, 0x4197, 0x48B8, {0xAA, 0x6F, 0xF4, 0xD5, 0x84, 0xC0, 0x21, 0x18}};

class TQAREDUCE_API CUserFrameHeaderFilter : public IFilter {
 public:
  struct TQAREDUCE_API SField {
    uint32_t type = 0;
    uint32_t size = 0;
    std::string name;
    std::string unit;
    std::string className;
    std::string typeName;
  };

  CUserFrameHeaderFilter();
  CUserFrameHeaderFilter(const CUserFrameHeaderFilter& other);
  CUserFrameHeaderFilter(CUserFrameHeaderFilter&& other) noexcept;
  CUserFrameHeaderFilter& operator=(const CUserFrameHeaderFilter& other);
  CUserFrameHeaderFilter& operator=(CUserFrameHeaderFilter&& other) noexcept;
  ~CUserFrameHeaderFilter() override;

  // Registers the filter; true whatever the registry says.
  static bool Register();

  // Appends a field per extra entry of the first frame-info record of the stream among
  // presets 0 to 7 and writes the whole list as a configuration at the file's position.
  // headerSize is the bytes every frame header then takes, configSize the bytes written.
  // False, with nothing written and the list as it was, when there is no such record or
  // it has no entries, when the list would pass 4096 fields, when a size passes 32 bits,
  // or when a write fails.
  bool CreateConfig(uint16_t stream, CReduceObjectArray& objects, IFile* file, uint32_t& headerSize,
                    uint32_t& configSize);
  // Replaces the list with the configuration at the file's position; a bad version or a
  // count above 4096 leaves it as it was, a configuration cut inside a field keeps the
  // fields read before it.
  bool LoadConfig(IFile* file);
  // Writes the frame's header: each field from the value of the entry of its name (the
  // empty text when there is none). False for no record or a failed write.
  bool WriteFrameHeader(std::shared_ptr<CFrameInfoReduceObject> frameInfo, IFile* file);

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Sets class, unit, type and value of the entry of every field on the frame-info record
  // of (stream, preset), created when missing; frame is the header.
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
  // LoadConfig over the bytes.
  bool SetConfig(SGuid type, Span<const uint8_t> config) override;
  bool GetConfig(SGuid type, Span<uint8_t> config) override;

  std::vector<SField> fields;
};

}  // namespace tqa::reduce
