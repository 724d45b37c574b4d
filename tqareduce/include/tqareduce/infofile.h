#pragma once
// The block-structured info file: a flat run of self-describing blocks, each a 77-byte
// header and a payload of the size the header gives. The first block names the file; the
// others hold record objects (one payload per record, written by its own Save), the
// pixels of a streaming recording and its per-stream frame indexes. The same run of
// blocks is the whole of a QMS sequence file.
//
// Block headers and the variable-pixels headers are typed fields (byte-reversed when the
// file's flag says so); the pixels header, the index header and its entries and the
// basic frame header are raw little-endian bytes whatever the flag says.
//
// Sizes, counts and offsets read from a file are never trusted: a walk stops where a block
// would pass the end of the file, and nothing is allocated beyond what the file holds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/guid.h"
#include "tqa/span.h"
#include "tqareduce/export.h"

namespace tqa {
class IFile;
class IFileSystem;
}  // namespace tqa

namespace tqa::reduce {

class CReduceObjectArray;
class CSourceInfoReduceObject;
class IReduceObject;

inline constexpr uint32_t kInfoFileBlockHeaderSize = 77;
// A block size of all ones: the payload runs to the end of the file (an open block).
inline constexpr uint64_t kOpenBlockSize = ~uint64_t{0};
inline constexpr uint64_t kInfoNoFrame = ~uint64_t{0};

// The file header block: "VOLQ QMS-US File", version 4096.
TQAREDUCE_API extern const SGuid kInfoFileHeaderType;
inline constexpr uint32_t kInfoFileHeaderVersion = 4096;
TQAREDUCE_API extern const SGuid kPixelsBlockType;
TQAREDUCE_API extern const SGuid kVarPixelsBlockType;
TQAREDUCE_API extern const SGuid kIndexBlockType;
// The per-frame block the QMS writer keeps an SBasicFrameHeader in.
TQAREDUCE_API extern const SGuid kBasicFrameHeaderBlockType;
TQAREDUCE_API extern const SGuid kVariablePixelsHeaderKind;
TQAREDUCE_API extern const SGuid kVariablePixelsStreamHeaderKind;
TQAREDUCE_API extern const SGuid kVariablePixelsFrameHeaderKind;

struct TQAREDUCE_API SInfoFileBlock {
  char name[33] = {};
  SGuid type;
  uint32_t version = 0;
  int8_t preset = -1;
  uint64_t frame = kInfoNoFrame;
  uint16_t flags = 0;
  uint16_t stream = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  uint64_t headerPosition = 0;
  uint64_t payloadPosition = 0;
};

#pragma pack(push, 1)
struct TQAREDUCE_API SFrameBlockEntry {
  SGuid type;
  uint32_t frameBytes = 0;
  uint32_t configBytes = 0;
  uint8_t reserved[8] = {};
};

struct TQAREDUCE_API SPixelsHeader {
  uint32_t headerSize = 512;
  uint32_t version = 0x10001;
  uint32_t dataOffset = 512;
  SGuid pixelType;
  uint16_t bytesPerPixel = 0;
  uint16_t imageWidth = 0;
  uint16_t imageHeight = 0;
  uint16_t frameWidth = 0;
  uint16_t frameHeight = 0;
  uint16_t packetWidth = 0;
  uint16_t packetHeight = 0;
  uint16_t framesPerPacket = 0;
  uint32_t pixelBytes = 0;
  uint32_t frameSize = 0;
  uint32_t frameHeaderBytes = 0;
  uint32_t configBytes = 0;
  uint8_t reserved1[68] = {};
  SFrameBlockEntry frameBlocks[8];
  uint8_t reserved2[128] = {};

  // The first slot of that type, else -1.
  int FindFrameBlock(SGuid type) const;
  // -1 when the type is nil or already present, or when no slot is free; else the slot.
  int AddFrameBlock(const SFrameBlockEntry& entry);
};

struct TQAREDUCE_API SPixelsHeaderV0 {
  SGuid pixelType;
  uint16_t bytesPerPixel = 0;
  uint16_t unused[4] = {};
  uint16_t imageWidth = 0;
  uint16_t imageHeight = 0;
  uint16_t frameWidth = 0;
  uint16_t frameHeight = 0;
  uint16_t packetWidth = 0;
  uint16_t packetHeight = 0;
  uint16_t framesPerPacket = 0;
  uint32_t frameBytes = 0;
};

struct TQAREDUCE_API SBasicFrameHeader {
  uint8_t preset = 0;
  int64_t time = 0;
  uint64_t frameNumber = 0;
  uint32_t timeFlags = 0;
  uint8_t reserved[11] = {};
};

struct TQAREDUCE_API SIndexBlockHeader {
  uint32_t headerSize = 19;
  uint32_t entrySize = 17;
  uint32_t clock = 0;
  uint32_t timeZoneType = 2;
  uint8_t hasTimeZoneBias = 0;
  int16_t timeZoneBias = 0;

  // 19 bytes; a longer header has the rest skipped.
  bool Read(IFile* file);
  // Nothing written, false, unless headerSize is 19.
  bool Write(IFile* file) const;
};

struct TQAREDUCE_API SIndexBlockEntry {
  static constexpr uint8_t kNoEntry = 0xFF;
  uint8_t preset = kNoEntry;
  int64_t time = 0;
  uint64_t frameOffset = 0;

  // min(entrySize, 17) bytes, then the rest of a longer entry skipped; an entry size of 0
  // is refused.
  bool Read(IFile* file, uint32_t entrySize);
  bool Write(IFile* file) const;
};
#pragma pack(pop)
static_assert(sizeof(SFrameBlockEntry) == 32 && sizeof(SPixelsHeader) == 512 && sizeof(SPixelsHeaderV0) == 44);
static_assert(sizeof(SBasicFrameHeader) == 32 && sizeof(SIndexBlockHeader) == 19 && sizeof(SIndexBlockEntry) == 17);

// ---- variable-pixels headers (typed fields) ----

struct TQAREDUCE_API SVariablePixelsBaseHeader {
  SGuid kind;
  uint32_t totalSize = 0;
  uint16_t stream = 0;

  static constexpr uint32_t kSize = 22;
  bool Read(IFile* file);
};

struct TQAREDUCE_API SVariableFrameBlockEntry {
  uint32_t entrySize = 28;
  uint32_t headerSize = 28;
  SGuid type;
  uint32_t dataLength = 0;
  std::vector<uint8_t> data;

  uint64_t calcSize() const { return uint64_t{dataLength} + 28; }
  // The data is never longer than what the file still holds.
  bool Read(IFile* file);
  bool Write(IFile* file) const;
};

struct TQAREDUCE_API SVariablePixelsHeader : SVariablePixelsBaseHeader {
  uint32_t headerSize = 22;
  uint32_t version = 0x10000;
  uint16_t count = 0;
  std::vector<uint64_t> positions;

  SVariablePixelsHeader();
  uint32_t calcSize() const { return calcSizeWithNumStreams(static_cast<uint16_t>(positions.size())); }
  static uint32_t calcSizeWithNumStreams(uint16_t n) { return 32 + 8 * uint32_t{n}; }
  bool Read(IFile* file);
  bool ReadStarted(IFile* file, const SVariablePixelsBaseHeader& base);
  bool Write(IFile* file) const;
};

struct TQAREDUCE_API SVariablePixelsStreamHeader : SVariablePixelsBaseHeader {
  uint32_t headerSize = 50;
  SGuid pixelType;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t framesPerPacket = 0;
  uint16_t count = 0;
  std::vector<SVariableFrameBlockEntry> entries;

  SVariablePixelsStreamHeader();
  uint64_t calcSize() const;
  bool Read(IFile* file);
  bool ReadStarted(IFile* file, const SVariablePixelsBaseHeader& base);
  bool Write(IFile* file) const;
  void Init(const SPixelsHeader& header);
  void Init(std::shared_ptr<CSourceInfoReduceObject> sourceInfo, bool framesUnpacked);
};

struct TQAREDUCE_API SVariablePixelsFrameHeader : SVariablePixelsBaseHeader {
  uint16_t count = 0;
};

struct TQAREDUCE_API SVariableFrameBlockDataEntry {
  uint32_t value = 0;
  std::vector<uint8_t> data;
};

// ---- whole files ----

TQAREDUCE_API bool SaveInfoFile(IFile* file, CReduceObjectArray& array, uint32_t flags);
TQAREDUCE_API bool SaveInfoFile(IFileSystem* fileSystem, std::wstring path, CReduceObjectArray& array, uint32_t flags);
TQAREDUCE_API bool SaveInfoFile(std::wstring path, CReduceObjectArray& array, uint32_t flags);

[[nodiscard]] TQAREDUCE_API bool LoadInfoFile(IFile* file, CReduceObjectArray& array,
                                              std::vector<SInfoFileBlock>& blocks, uint32_t flags);
[[nodiscard]] TQAREDUCE_API bool LoadInfoFile(IFile* file, CReduceObjectArray& array, uint32_t flags);
[[nodiscard]] TQAREDUCE_API bool LoadInfoFile(IFileSystem* fileSystem, std::wstring path, CReduceObjectArray& array,
                                              std::vector<SInfoFileBlock>& blocks, uint32_t flags);
[[nodiscard]] TQAREDUCE_API bool LoadInfoFile(IFileSystem* fileSystem, std::wstring path, CReduceObjectArray& array,
                                              uint32_t flags);
[[nodiscard]] TQAREDUCE_API bool LoadInfoFile(std::wstring path, CReduceObjectArray& array,
                                              std::vector<SInfoFileBlock>& blocks, uint32_t flags);
[[nodiscard]] TQAREDUCE_API bool LoadInfoFile(std::wstring path, CReduceObjectArray& array, uint32_t flags);

TQAREDUCE_API bool ScanInfoFile(IFile* file, std::vector<SInfoFileBlock>& blocks, uint32_t flags);
TQAREDUCE_API bool ScanInfoFile(IFileSystem* fileSystem, std::wstring path, std::vector<SInfoFileBlock>& blocks,
                                uint32_t flags);
TQAREDUCE_API bool ScanInfoFile(std::wstring path, std::vector<SInfoFileBlock>& blocks, uint32_t flags);

TQAREDUCE_API bool CreateInfoFile(IFile* file);

// The record blocks (with ForceSourceFlag), then an open pixels block and its header.
// False when the array has no source info record for stream 0.
TQAREDUCE_API bool StartQMSFile(IFile* file, CReduceObjectArray& array, bool framesUnpacked);
TQAREDUCE_API bool StartQMSFile(IFile* file, CReduceObjectArray& array, const SPixelsHeader& header);
// Patches every source info block with the frame counts of its stream and closes the open
// last block. Every step is attempted; false when any of them failed.
TQAREDUCE_API bool FinishQMSFile(IFile* file, Span<Span<uint32_t>> numFrames, bool framesUnpacked);
TQAREDUCE_API bool FinishQMSFile(IFile* file, uint32_t* const numFrames, bool framesUnpacked);
// numFrames holds the counts of presets 0 to 3, the same for every stream.
TQAREDUCE_API bool UpdateInfoFile(IFile* file, uint32_t* const numFrames, bool framesUnpacked);

// ---- single blocks ----

TQAREDUCE_API bool ReadInfoFileBlock(IFile* file, SInfoFileBlock& block);
TQAREDUCE_API bool WriteInfoFileBlock(IFile* file, const SInfoFileBlock& block);
TQAREDUCE_API bool WriteInfoFileBlock(void* buffer, const SInfoFileBlock& block);
TQAREDUCE_API bool WriteInfoFileBlock(IFile* file, std::shared_ptr<IReduceObject> object);
TQAREDUCE_API bool InitInfoFileBlock(SInfoFileBlock& block, std::shared_ptr<IReduceObject> object);
TQAREDUCE_API bool WriteFreeInfoFileBlock(IFile* file, uint64_t size);
TQAREDUCE_API bool WritePixelsHeader(IFile* file, const SPixelsHeader& header);
TQAREDUCE_API bool WritePixelsHeader(IFile* file, std::shared_ptr<CSourceInfoReduceObject> sourceInfo, SGuid pixelType,
                                     uint32_t pixelBytes, bool framesUnpacked);
TQAREDUCE_API bool WritePixelsHeader(IFile* file, std::shared_ptr<CSourceInfoReduceObject> sourceInfo,
                                     bool framesUnpacked);
TQAREDUCE_API bool WritePixelsInfoFileBlock(IFile* file, uint16_t stream, uint64_t size);
TQAREDUCE_API bool WriteVarPixelsInfoFileBlock(IFile* file, uint64_t size);
TQAREDUCE_API bool ReadPixelsHeader(IFile* file, uint32_t blockVersion, SPixelsHeader& header);
TQAREDUCE_API bool InitPixelsHeader(SPixelsHeader& header, std::shared_ptr<CSourceInfoReduceObject> sourceInfo,
                                    bool framesUnpacked);

// ---- time flags of stored frame times ----

TQAREDUCE_API uint32_t EncodeTimeFlags(CDateTime::EClock clock, CDateTime::ETimeZoneType tz, std::optional<int16_t> bias);
// bias is left as it was when the word carries none.
TQAREDUCE_API void DecodeTimeFlags(uint32_t flags, CDateTime::EClock& clock, CDateTime::ETimeZoneType& tz,
                                   std::optional<int16_t>& bias);

}  // namespace tqa::reduce
