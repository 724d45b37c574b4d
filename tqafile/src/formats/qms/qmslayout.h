#pragma once
// What the QMS format reads from and writes to its container beyond the info file's own
// structures (tqareduce/infofile.h, which holds the block header, the pixels headers, the
// index header and entry and the variable-pixels records): the block names, versions and
// flags of a QMS file, the frame-block types the format names, and the arithmetic that
// turns a payload into a count of frames or index entries. Every count is 64-bit and a
// header that would divide by zero, or point beyond its payload, gives no frames.

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/guid.h"
#include "tqa/ifile.h"
#include "tqareduce/infofile.h"
#include "tqareduce/userframeheaderfilter.h"
#include "tqareduce/variableuserframeheaderfilter.h"

namespace tqa::file::qms {

// The system's reason for a write that failed, " (No space left on device)", from the
// errno zeroed before it: the native file system sets it, a caller's stream may not.
inline std::string ReasonOf(int error) {
  return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

inline constexpr const char* kFileHeaderName = "VOLQ QMS-US File";
inline constexpr const char* kPixelsName = "Pixels";
inline constexpr const char* kVarPixelsName = "VarPixels";
inline constexpr const char* kIndexName = "Index";

inline constexpr uint32_t kFileHeaderVersion = reduce::kInfoFileHeaderVersion;  // 4096
inline constexpr uint32_t kPixelsVersion = 0x10001;
// Below this a "Pixels" block carries the 44-byte header.
inline constexpr uint32_t kPixelsVersionFull = 0x10001;
inline constexpr uint32_t kVarPixelsVersion = 0x10000;
inline constexpr uint32_t kIndexVersion = 0x10000;

inline constexpr uint16_t kDataBlockFlags = 1;
inline constexpr uint16_t kRecordBlockFlags = 2;
inline constexpr uint16_t kValidRecordBlockFlags = 3;
inline constexpr uint16_t kVarPixelsStream = 0xFFFF;

inline constexpr uint32_t kIndexHeaderSize = sizeof(reduce::SIndexBlockHeader);  // 19
inline constexpr uint32_t kIndexEntrySize = sizeof(reduce::SIndexBlockEntry);    // 17
inline constexpr uint32_t kVarBaseHeaderSize = reduce::SVariablePixelsBaseHeader::kSize;  // 22
inline constexpr uint32_t kFrameBlockSlots = 8;
// A variable stream header lists at most as many frame blocks as the fixed header has slots.
inline constexpr uint32_t kMaxFrameBlocks = kFrameBlockSlots;

// The 32-byte frame-time record (an SBasicFrameHeader).
inline const SGuid& kFrameTimeBlockType = reduce::kBasicFrameHeaderBlockType;
inline constexpr SGuid kUserFrameHeaderBlockType = reduce::kStreamTypeUserFrameHeader;
inline constexpr SGuid kVarUserFrameHeaderBlockType = reduce::kStreamTypeVariableUserFrameHeader;
// {7B091D70-82BB-49B1-BC56-9DC7815EE9CA}: one preset byte per pixel of an abated frame.
inline constexpr SGuid kPresetMapBlockType{0x7B091D70, 0x82BB, 0x49B1, {0xBC, 0x56, 0x9D, 0xC7, 0x81, 0x5E, 0xE9, 0xCA}};

// Whole frame records of a fixed-layout "Pixels" payload: a partial last record is no
// frame, and a header whose records have no size or start beyond the payload holds none.
inline uint64_t FixedRecordCount(uint64_t payloadSize, const reduce::SPixelsHeader& header) {
  if (header.frameSize == 0 || header.dataOffset > payloadSize) return 0;
  return (payloadSize - header.dataOffset) / header.frameSize;
}

// An index header the frame-index cache can place entries with: entries of at least 17
// bytes behind a header of at least 19.
inline bool IndexHeaderUsable(const reduce::SIndexBlockHeader& header) {
  return header.headerSize >= kIndexHeaderSize && header.entrySize >= kIndexEntrySize;
}

// Entries of an "Index" payload; 0 for an unusable header or one beyond the payload.
inline uint64_t IndexEntryCount(uint64_t payloadSize, const reduce::SIndexBlockHeader& header) {
  if (!IndexHeaderUsable(header) || header.headerSize > payloadSize) return 0;
  return (payloadSize - header.headerSize) / header.entrySize;
}

// A position beyond what the file's signed offsets hold is refused rather than wrapped.
inline bool SeekTo(IFile* file, uint64_t position) {
  if (file == nullptr || position > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  return file->Seek(static_cast<int64_t>(position), IFile::kBegin) == static_cast<int64_t>(position);
}

// Where index entry n lies in the index storage whose entry 0 is at indexOffset.
inline uint64_t IndexEntryPosition(uint64_t indexOffset, uint64_t n, uint32_t entrySize) {
  return indexOffset + n * uint64_t{entrySize};
}

// The 19-byte index header that describes times like this one.
reduce::SIndexBlockHeader IndexHeaderFor(const CDateTime& time);

// The frame index of a stream being written, for its "Index" block: the header and the
// entries gathered in memory and passed to a nameless scratch file in pieces, so that a
// frame costs the recording one write of its own record and nothing else. Only what the
// scratch file was given whole counts, so an entry cut short there never reaches the
// recording.
class CIndexWriter {
 public:
  static constexpr size_t kPiece = size_t{64} << 10;

  CIndexWriter();
  ~CIndexWriter();
  CIndexWriter(const CIndexWriter&) = delete;
  CIndexWriter& operator=(const CIndexWriter&) = delete;

  // The scratch file; false when none can be made.
  [[nodiscard]] bool Open();
  // The 19-byte header goes in front of the first entry: the sizes 19 and 17 with the
  // clock, time-zone type and bias of this one.
  bool started() const { return started_; }
  void Start(const reduce::SIndexBlockHeader& header);
  void Add(const reduce::SIndexBlockEntry& entry);
  // What is gathered to the scratch file once it fills a piece (made before the next
  // record is written, so that a failure refuses that record and nothing else); false
  // when it cannot be written whole, the entries then kept in memory.
  bool Pass();
  // The "Index" block of that stream at the target's end: the header (one made from the
  // present moment when no entry came) and every entry. A block that cannot be written
  // whole is cut off again, so that the file never ends in half an index.
  bool AppendTo(IFile* target, uint16_t stream);

 private:
  std::unique_ptr<IFile> file_;
  uint64_t passed_ = 0;
  std::vector<uint8_t> pending_;
  bool started_ = false;
};

// The start of a variable-layout frame record up to its pixel bytes: kind, size, stream,
// the length-prefixed frame blocks and the pixel count. False, nothing written, for a
// record of more than limit bytes (at most what its 32-bit size field holds).
bool PutVarRecordPrefix(IFile* out, uint16_t stream, const std::vector<uint8_t>* blocks, size_t count,
                        uint64_t pixelBytes, uint64_t limit);
// The bytes of such a record, its header included.
uint64_t VarRecordBytes(const std::vector<uint8_t>* blocks, size_t count, uint64_t pixelBytes);

// Every listed block's size bounded by the bytes the file holds behind its payload: an
// open block, and one whose size passes the end (a recording cut off mid-write, or a size
// that is simply wrong), runs to the end of the file. The file is not touched. The flags
// tell which blocks were cut so; only what the file holds is ever read for a block.
std::vector<bool> BoundBlocksByFile(std::vector<reduce::SInfoFileBlock>& blocks, uint64_t fileSize);

// A scanned file about to be changed whose last block was never given its size, or claims
// more than the file holds: that block is made to run to the end of the file, in the list
// and in the file, so that nothing appended lands inside it. False when the header cannot
// be rewritten.
bool PatchOpenLastBlock(IFile* file, std::vector<reduce::SInfoFileBlock>& blocks);

// The frames of each stream that the QMS file starting at start of file gives when it is
// opened anew (file stays the caller's, at another position); false when it does not
// open, with why (" (" the first line the open logged ")", or empty). What the open logs
// stays out of the log: the file is one being made, not one a user opened.
bool FramesOnOpen(IFile* file, int64_t start, std::vector<uint32_t>& frames, std::string& why);

// Whether a change of records made over file leaves it with the frames it had, told from
// what the change touched, without walking a frame: former are the blocks the file held
// before the change (as scanned, before any open last block was patched), formerSize its
// length, touches(from, to) whether the change wrote or cut a byte in that range, and
// streamsHaveFrames whether every stream had frames. False where it cannot be told so
// (the caller then opens the changed file to count its frames).
bool KeepsFramesOf(IFile* file, std::vector<reduce::SInfoFileBlock> former, int64_t formerSize,
                   const std::function<bool(int64_t, int64_t)>& touches, bool streamsHaveFrames);

}  // namespace tqa::file::qms
