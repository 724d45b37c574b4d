/*
 * Reads and writes info files, which are a fixed file header block followed by blocks of a 77-byte
 * header and a payload. Saving runs each record's Save twice, first into a checksum sink for the
 * header's size and CRC and then into the file. Loading and scanning share WalkBlocks, which steps
 * from block to block by the sizes in the headers. A streaming file begins with the records and
 * ends in a pixels block of open size; once the frames are written, the finishing functions patch
 * the source info payloads in place and give the open block its real size. The file's swapBytes
 * setting governs the byte order of the header fields throughout.
 */
#include "tqareduce/infofile.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "tqa/boundedfile.h"
#include "tqa/crc.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::reduce {

const SGuid kInfoFileHeaderType{0x9C3C13F6, 0x1A10, 0x49C5, {0x86, 0xC9, 0xAC, 0xF8, 0xA9, 0x28, 0xDC, 0xC6}};
const SGuid kPixelsBlockType{0x48A16EF9, 0x457E, 0x47E8, {0x9F, 0x70, 0x54, 0x95, 0x78, 0x1A, 0x1B, 0x64}};
const SGuid kVarPixelsBlockType{0xB57B6FB2, 0x36DE, 0x45DC, {0xB2, 0xD9, 0x00, 0x9E, 0x59, 0xA1, 0x8F, 0xBA}};
const SGuid kIndexBlockType{0x2A42ECFA, 0xACAA, 0x4AEC, {0x81, 0xA2, 0xCF, 0x7C, 0x9D, 0x19, 0x19, 0x67}};

namespace {

// IsFileHeader compares this text exactly, so changing it makes files written before unreadable.
constexpr const char* kFileName = "VOLQ QMS-US File";
// Loading looks at bit 0 alone: 3 gives a valid record and 2 an invalid one.
constexpr uint16_t kValidRecordFlags = 3;
constexpr uint16_t kInvalidRecordFlags = 2;
constexpr uint16_t kDataBlockFlags = 1;
constexpr uint32_t kPixelsBlockVersion = 0x10001;
constexpr uint32_t kVarPixelsBlockVersion = 0x10000;
constexpr uint32_t kWriteCreate = EOpenMode::Write | EOpenMode::CreateAlways;  // 0x28
constexpr uint32_t kReadExisting = EOpenMode::Read | EOpenMode::OpenExisting;  // 0x12

// The correction (4AD3EFCE-...) and calibration (E5D7371A-...) records, which
// SkipCorrectionAndCalibration leaves out.
const SGuid kCorrectionType{0x4AD3EFCE, 0xD157, 0x4203, {0xBF, 0xC2, 0x39, 0x79, 0xEE, 0x04, 0x7F, 0xE4}};
const SGuid kCalibrationType{0xE5D7371A, 0xBD64, 0x448F, {0x82, 0x40, 0x6F, 0xDF, 0xA6, 0xFC, 0x01, 0x10}};

// Used on saving and on loading alike, so with the flag set these records are neither written nor
// read back.
bool Skipped(uint32_t flags, const SGuid& type) {
  return (flags & SkipCorrectionAndCalibration) != 0 && (type == kCorrectionType || type == kCalibrationType);
}

// ---- the 77-byte header as bytes: one transfer each way, typed fields in the file's order ----

template <class T>
void PutField(uint8_t*& at, T value, bool swap) {
  // The value goes through a byte array because header fields are not aligned: the one-byte preset
  // sits at offset 52, so the eight-byte frame starts at 53.
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if (swap) std::reverse(bytes, bytes + sizeof(T));
  std::memcpy(at, bytes, sizeof(T));
  at += sizeof(T);
}
template <class T>
T GetField(const uint8_t*& at, bool swap) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, at, sizeof(T));
  if (swap) std::reverse(bytes, bytes + sizeof(T));
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  at += sizeof(T);
  return value;
}

// The order of these calls is the file format: name at 0, type at 32, version at 48, preset at 52,
// frame at 53, flags at 61, stream at 63, size at 65 and CRC at 73, ending at 77. DecodeHeader
// must read in the same order.
void EncodeHeader(uint8_t* out, const SInfoFileBlock& block, bool swap) {
  std::memset(out, 0, kInfoFileBlockHeaderSize);
  // A name of 32 characters fills its field and has no terminator in the file; a shorter one is
  // padded by the zeros set above.
  std::memcpy(out, block.name, strnlen(block.name, 32));
  uint8_t* at = out + 32;
  PutField(at, block.type.Data1, swap);
  PutField(at, block.type.Data2, swap);
  PutField(at, block.type.Data3, swap);
  // Data4 is an array of single bytes, so it has no byte order to swap.
  std::memcpy(at, block.type.Data4, 8);
  at += 8;
  PutField(at, block.version, swap);
  PutField(at, block.preset, swap);
  PutField(at, block.frame, swap);
  PutField(at, block.flags, swap);
  PutField(at, block.stream, swap);
  PutField(at, block.size, swap);
  PutField(at, block.crc, swap);
}

void DecodeHeader(const uint8_t* in, SInfoFileBlock& block, bool swap) {
  std::memcpy(block.name, in, 32);
  // Ends the name after its 32 bytes, since a full field brings no terminator and the name is
  // later used as a C string.
  block.name[32] = '\0';
  const uint8_t* at = in + 32;
  block.type.Data1 = GetField<uint32_t>(at, swap);
  block.type.Data2 = GetField<uint16_t>(at, swap);
  block.type.Data3 = GetField<uint16_t>(at, swap);
  std::memcpy(block.type.Data4, at, 8);
  at += 8;
  block.version = GetField<uint32_t>(at, swap);
  block.preset = GetField<int8_t>(at, swap);
  block.frame = GetField<uint64_t>(at, swap);
  block.flags = GetField<uint16_t>(at, swap);
  block.stream = GetField<uint16_t>(at, swap);
  block.size = GetField<uint64_t>(at, swap);
  block.crc = GetField<uint32_t>(at, swap);
}

// Clears the whole field first, so no remains of a longer name get into the file. Names are cut at
// 32 characters, and null gives an empty name.
void SetName(SInfoFileBlock& block, const char* name) {
  std::memset(block.name, 0, sizeof block.name);
  if (name != nullptr) std::memcpy(block.name, name, strnlen(name, 32));
}

// The members not set here keep their defaults, which must be the values that IsFileHeader asks
// for, among them preset -1, no frame and a zero size.
SInfoFileBlock FileHeaderBlock() {
  SInfoFileBlock block;
  SetName(block, kFileName);
  block.type = kInfoFileHeaderType;
  block.version = kInfoFileHeaderVersion;
  return block;
}

// Sets no CRC, because the payload is written later by the caller and is not known here.
SInfoFileBlock DataBlock(const char* name, const SGuid& type, uint32_t version, uint16_t stream, uint64_t size) {
  SInfoFileBlock block;
  SetName(block, name);
  block.type = type;
  block.version = version;
  block.flags = kDataBlockFlags;
  block.stream = stream;
  block.size = size;
  return block;
}

// The payload's size and CRC as Save writes it into this file: the sink takes the file's
// byte order, or typed payloads would be checksummed in the other one.
bool PayloadCRC(const IReduceObject& object, IFile* target, uint32_t flags, uint32_t& crc, uint64_t& size) {
  CCalcCRC32File sink;
  sink.swapBytes = target != nullptr && target->swapBytes;
  // A trial run of Save. The later real Save must produce the same bytes with the same flags, or
  // the header's size would send the walk to the wrong place.
  if (!object.Save(&sink, flags)) return false;
  crc = sink.GetCRC();
  size = static_cast<uint64_t>(sink.GetSize());
  return true;
}

bool InitRecordBlock(SInfoFileBlock& block, const IReduceObject& object, IFile* target, uint32_t flags) {
  block = SInfoFileBlock{};
  // Set before the payload is measured, so a record that cannot be saved leaves a block with
  // preset 0 and frame 0.
  block.preset = 0;
  block.frame = 0;
  uint32_t crc = 0;
  uint64_t size = 0;
  if (!PayloadCRC(object, target, flags, crc, size)) return false;
  SetName(block, object.GetName());
  block.type = object.GetTypeID();
  block.version = object.version;
  // The header holds a signed preset: 255 in the record becomes -1 here, and LoadInfoFile casts it
  // back to 255.
  block.preset = static_cast<int8_t>(object.preset);
  block.frame = object.frame;
  block.flags = object.valid ? kValidRecordFlags : kInvalidRecordFlags;
  block.stream = object.stream;
  block.size = size;
  block.crc = crc;
  return true;
}

bool IsFileHeader(const SInfoFileBlock& b) {
  return std::strcmp(b.name, kFileName) == 0 && b.type == kInfoFileHeaderType &&
         b.version == kInfoFileHeaderVersion && b.preset == -1 && b.frame == kInfoNoFrame && b.flags == 0 &&
         b.size == 0 && b.crc == 0;
}

// Reads from the current position, so the file must stand at its beginning. On success it is left
// at the first block.
bool ReadFileHeader(IFile* file, const char* where) {
  SInfoFileBlock header;
  if (!ReadInfoFileBlock(file, header)) {
    logger()->WriteLine(fmt::format("{}: the file is shorter than its header block", where));
    return false;
  }
  if (!IsFileHeader(header)) {
    logger()->WriteLine(fmt::format("{}: the file does not begin with an info file header block", where));
    return false;
  }
  return true;
}

// The walk of the blocks behind the file header. visit(block, file) is called with the
// file at the payload; the walk then moves to the next block by the block's size alone,
// in unsigned 64 bits, and stops where a block would pass the end of the file (its bytes
// are not there to skip) or at an open block. A header that the end of the file cuts off
// ends the walk as a cut payload does: a writer stopped while it wrote that header left
// every block before it whole, and those are what the file holds.
template <class Visit>
bool WalkBlocks(IFile* file, const char* where, Visit visit) {
  // A negative size means that the length is unknown; the end-of-file checks are then skipped and
  // a failed header read ends the walk with false.
  const int64_t knownSize = file->GetSize();
  for (;;) {
    const int64_t position = file->GetPosition();
    // Ending exactly behind a block is the normal end.
    if (position < 0 || (knownSize >= 0 && position >= knownSize)) return true;
    SInfoFileBlock block;
    if (knownSize >= 0 && static_cast<uint64_t>(knownSize - position) < kInfoFileBlockHeaderSize) {
      logger()->WriteLine(fmt::format("{}: a block header at {} is cut off by the end of the file", where, position));
      return true;
    }
    if (!ReadInfoFileBlock(file, block)) {
      logger()->WriteLine(fmt::format("{}: the block header at {} cannot be read", where, position));
      return false;
    }
    // Noted after the header is read, when the file stands at the payload; the header lies 77
    // bytes before it.
    block.payloadPosition = static_cast<uint64_t>(file->GetPosition());
    block.headerPosition = block.payloadPosition - kInfoFileBlockHeaderSize;
    const bool open = block.size == kOpenBlockSize;
    // The visit comes before the size check, so a block whose payload is cut off is still
    // reported, and visitors must check the bounds themselves.
    visit(block, file, open);
    // An open block has no stated end, so nothing behind it could be found.
    if (open) return true;
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(file->GetSize(), 0));
    const uint64_t limit = knownSize >= 0 ? size : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // Compared by subtraction, because payloadPosition + size could wrap around for a huge size.
    // With a limit of 1000 and a payload at 900, a size of 200 exceeds the 100 left and ends the
    // walk.
    if (block.payloadPosition > limit || block.size > limit - block.payloadPosition) {
      logger()->WriteLine(fmt::format("{}: the block \"{}\" at {} says it holds {} bytes, more than the file has left",
                                      where, block.name, block.headerPosition, block.size));
      return true;
    }
    const uint64_t next = block.payloadPosition + block.size;
    // An absolute seek, so it does not matter how much of the payload the visitor read.
    if (file->Seek(static_cast<int64_t>(next), IFile::kBegin) != static_cast<int64_t>(next)) return false;
  }
}

std::unique_ptr<IFile> Open(IFileSystem* fileSystem, const std::wstring& path, uint32_t mode) {
  if (fileSystem == nullptr) return {};
  return fileSystem->OpenFile(path, mode);
}

}  // namespace

// ---- single blocks ----

bool ReadInfoFileBlock(IFile* file, SInfoFileBlock& block) {
  // The caller's block stays untouched if the read fails. The two position members are not part of
  // the stored header, so they keep their values here and WalkBlocks fills them in.
  std::array<uint8_t, kInfoFileBlockHeaderSize> bytes{};
  if (file == nullptr || !file->ReadBytes(bytes.data(), kInfoFileBlockHeaderSize)) return false;
  const uint64_t headerPosition = block.headerPosition, payloadPosition = block.payloadPosition;
  DecodeHeader(bytes.data(), block, file->swapBytes);
  block.headerPosition = headerPosition;
  block.payloadPosition = payloadPosition;
  return true;
}

bool WriteInfoFileBlock(IFile* file, const SInfoFileBlock& block) {
  std::array<uint8_t, kInfoFileBlockHeaderSize> bytes{};
  if (file == nullptr) return false;
  EncodeHeader(bytes.data(), block, file->swapBytes);
  return file->WriteBytes(bytes.data(), kInfoFileBlockHeaderSize);
}

// The buffer must have room for 77 bytes. With no file to ask, the fields are stored without
// swapping.
bool WriteInfoFileBlock(void* buffer, const SInfoFileBlock& block) {
  if (buffer == nullptr) return false;
  EncodeHeader(static_cast<uint8_t*>(buffer), block, false);
  return true;
}

// Writes at the current position. The header goes out before the payload, so a failing Save can
// leave a header without its full payload behind.
bool WriteInfoFileBlock(IFile* file, std::shared_ptr<IReduceObject> object) {
  if (file == nullptr || !object) return false;
  SInfoFileBlock block;
  return InitRecordBlock(block, *object, file, 0) && WriteInfoFileBlock(file, block) && object->Save(file, 0);
}

// Without a target file the CRC is taken over unswapped bytes, so it does not fit a file written
// with swapBytes set. A null object gives an empty block and false.
bool InitInfoFileBlock(SInfoFileBlock& block, std::shared_ptr<IReduceObject> object) {
  if (!object) {
    block = SInfoFileBlock{};
    block.preset = 0;
    block.frame = 0;
    return false;
  }
  return InitRecordBlock(block, *object, nullptr, 0);
}

// Writes a default header that carries just the size, followed by that many zeros, so a walk steps
// over the space like over another block.
bool WriteFreeInfoFileBlock(IFile* file, uint64_t size) {
  SInfoFileBlock block;
  block.size = size;
  return WriteInfoFileBlock(file, block) && file->WriteZeros(size);
}

// Writes the header alone; the caller must follow it with exactly size bytes of payload, or pass
// kOpenBlockSize when the length is not known yet.
bool WritePixelsInfoFileBlock(IFile* file, uint16_t stream, uint64_t size) {
  return WriteInfoFileBlock(file, DataBlock("Pixels", kPixelsBlockType, kPixelsBlockVersion, stream, size));
}

bool WriteVarPixelsInfoFileBlock(IFile* file, uint64_t size) {
  return WriteInfoFileBlock(file, DataBlock("VarPixels", kVarPixelsBlockType, kVarPixelsBlockVersion, 0xFFFF, size));
}

// The block stays open until FinishStreamingFile sets its size, so it must be the last one in the
// file. The structure goes out as it lies in memory, with no field swapped here.
bool WritePixelsHeader(IFile* file, const SPixelsHeader& header) {
  return WritePixelsInfoFileBlock(file, 0, kOpenBlockSize) && file->WriteBytes(&header, sizeof header);
}

// ---- whole files ----

bool CreateInfoFile(IFile* file) { return WriteInfoFileBlock(file, FileHeaderBlock()); }

// Stops at the first failure and leaves what was written so far in the file. Empty slots, skipped
// types and records that decline to persist under these flags are passed over without an error.
bool SaveInfoFile(IFile* file, CReduceObjectArray& array, uint32_t flags) {
  if (!CreateInfoFile(file)) return false;
  for (const auto& object : array) {
    if (!object || Skipped(flags, object->GetTypeID()) || !object->ShouldPersist(flags)) continue;
    SInfoFileBlock block;
    if (!InitRecordBlock(block, *object, file, flags)) {
      logger()->WriteLine(fmt::format("SaveInfoFile: the {} record cannot be saved", object->GetName()));
      return false;
    }
    if (!WriteInfoFileBlock(file, block) || !object->Save(file, flags)) return false;
  }
  return true;
}

bool SaveInfoFile(IFileSystem* fileSystem, std::wstring path, CReduceObjectArray& array, uint32_t flags) {
  auto file = Open(fileSystem, path, kWriteCreate);
  return file && SaveInfoFile(file.get(), array, flags);
}

bool SaveInfoFile(std::wstring path, CReduceObjectArray& array, uint32_t flags) {
  return SaveInfoFile(fileSystem(), std::move(path), array, flags);
}

// The array and the list are emptied after the file header has been accepted, so a file of another
// kind leaves both as they were. A false from the walk later on can leave them partly filled.
bool LoadInfoFile(IFile* file, CReduceObjectArray& array, std::vector<SInfoFileBlock>& blocks, uint32_t flags) {
  if (file == nullptr || !ReadFileHeader(file, "LoadInfoFile")) return false;
  array.Reset();
  blocks.clear();
  // Each record reads its payload through a window of the block, so a payload cannot run
  // into the next block however its Load counts.
  std::shared_ptr<IFile> inner(file, [](IFile*) {});
  return WalkBlocks(file, "LoadInfoFile", [&](SInfoFileBlock& block, IFile* f, bool open) {
    // A skipped block is left out of the block list as well, unlike one whose type the factory
    // does not know, which is listed without a record.
    if (Skipped(flags, block.type)) return;
    if (auto object = reduceObjectFactory()->CreateByTypeID(block.type)) {
      auto apply = [&] {
        object->stream = block.stream;
        object->preset = static_cast<uint8_t>(block.preset);
        object->frame = block.frame;
        object->valid = (block.flags & 1) != 0;
      };
      // Set before Load so that it can rely on these members, and again afterwards so that the
      // block header wins over whatever Load stored in them.
      apply();
      const uint64_t available = static_cast<uint64_t>(std::max<int64_t>(f->GetSize(), 0));
      // The window ends at the end of the file at the latest: a block of 200 bytes at 900 in a
      // file of 1000 gets 100. An open block gets everything that is left.
      const uint64_t rest = available > block.payloadPosition ? available - block.payloadPosition : 0;
      CBoundedFile window(inner, static_cast<int64_t>(block.payloadPosition),
                          static_cast<int64_t>(open ? rest : std::min(block.size, rest)));
      // The window needs the file's byte order, or typed reads through it would come out reversed.
      window.swapBytes = f->swapBytes;
      // A record that does not load is left out of the array, but its block is still listed and
      // the walk goes on.
      if (object->Load(&window, block.version, flags)) array.push_back(object);
      apply();
    }
    blocks.push_back(block);
  });
}

bool LoadInfoFile(IFile* file, CReduceObjectArray& array, uint32_t flags) {
  std::vector<SInfoFileBlock> blocks;
  return LoadInfoFile(file, array, blocks, flags);
}

bool LoadInfoFile(IFileSystem* fileSystem, std::wstring path, CReduceObjectArray& array,
                  std::vector<SInfoFileBlock>& blocks, uint32_t flags) {
  auto file = Open(fileSystem, path, kReadExisting);
  return file && LoadInfoFile(file.get(), array, blocks, flags);
}

bool LoadInfoFile(IFileSystem* fileSystem, std::wstring path, CReduceObjectArray& array, uint32_t flags) {
  std::vector<SInfoFileBlock> blocks;
  return LoadInfoFile(fileSystem, std::move(path), array, blocks, flags);
}

bool LoadInfoFile(std::wstring path, CReduceObjectArray& array, std::vector<SInfoFileBlock>& blocks, uint32_t flags) {
  return LoadInfoFile(fileSystem(), std::move(path), array, blocks, flags);
}

bool LoadInfoFile(std::wstring path, CReduceObjectArray& array, uint32_t flags) {
  return LoadInfoFile(fileSystem(), std::move(path), array, flags);
}

// The flags are ignored, so correction and calibration blocks are listed too. Payloads are not
// read.
bool ScanInfoFile(IFile* file, std::vector<SInfoFileBlock>& blocks, uint32_t) {
  if (file == nullptr || !ReadFileHeader(file, "ScanInfoFile")) return false;
  blocks.clear();
  return WalkBlocks(file, "ScanInfoFile", [&](SInfoFileBlock& block, IFile*, bool) { blocks.push_back(block); });
}

bool ScanInfoFile(IFileSystem* fileSystem, std::wstring path, std::vector<SInfoFileBlock>& blocks, uint32_t flags) {
  auto file = Open(fileSystem, path, kReadExisting);
  return file && ScanInfoFile(file.get(), blocks, flags);
}

bool ScanInfoFile(std::wstring path, std::vector<SInfoFileBlock>& blocks, uint32_t flags) {
  return ScanInfoFile(fileSystem(), std::move(path), blocks, flags);
}

// ---- streaming files ----

bool StartQMSFile(IFile* file, CReduceObjectArray& array, bool framesUnpacked) {
  // The pixels header is built from the source info record, so without one for stream 0 the start
  // fails before anything is written.
  auto sourceInfo = array.GetSourceInfo(false);
  if (!sourceInfo || sourceInfo->stream != 0) {
    logger()->WriteLine("StartQMSFile: the array holds no source info record of stream 0");
    return false;
  }
  return SaveInfoFile(file, array, ForceSourceFlag) && WritePixelsHeader(file, sourceInfo, framesUnpacked);
}

// The caller brings a finished pixels header, so no source info record is asked for. The records
// must come first, because the open pixels block ends the walk.
bool StartQMSFile(IFile* file, CReduceObjectArray& array, const SPixelsHeader& header) {
  return SaveInfoFile(file, array, ForceSourceFlag) && WritePixelsHeader(file, header);
}

namespace {

// The counts of presets 0 to 3 for a stream: a pointer and how many of them there are.
struct SStreamCounts {
  // A null pointer means that no counts were given for the stream.
  uint32_t* counts = nullptr;
  uint64_t size = 0;
};

template <class CountsOf>
bool FinishStreamingFile(IFile* file, bool framesUnpacked, CountsOf countsOf) {
  constexpr const char* where = "FinishQMSFile";
  std::vector<SInfoFileBlock> blocks;
  // The scan reads from the current position, and after streaming that is the end of the file, so
  // it has to be rewound first.
  if (file == nullptr || file->SeekToBegin() != 0 || !ScanInfoFile(file, blocks, 0)) return false;
  bool ok = true;
  const uint64_t fileSize = static_cast<uint64_t>(std::max<int64_t>(file->GetSize(), 0));
  for (auto& block : blocks) {
    if (block.type != CSourceInfoReduceObject::typeID) continue;
    const SStreamCounts counts = countsOf(block.stream);
    if (counts.counts == nullptr) {
      logger()->WriteLine(fmt::format("{}: no frame counts are given for stream {}", where, block.stream));
      // A problem with one block is noted and the loop goes on, so the other blocks and the open
      // size at the end are still put right.
      ok = false;
      continue;
    }
    // The scan also lists a block that is cut off by the end of the file, so the bounds are
    // checked before memory is allocated from its size. The upper limit is there because the size
    // is cast to 32 bits below.
    if (block.size == kOpenBlockSize || block.payloadPosition > fileSize ||
        block.size > fileSize - block.payloadPosition || block.size > std::numeric_limits<uint32_t>::max()) {
      logger()->WriteLine(fmt::format("{}: the source info block at {} says it holds {} bytes, more than the file has",
                                      where, block.headerPosition, block.size));
      ok = false;
      continue;
    }
    CMemFile buffer;
    const auto size = static_cast<uint32_t>(block.size);
    std::vector<uint8_t> bytes(size);
    if (file->Seek(static_cast<int64_t>(block.payloadPosition), IFile::kBegin) < 0 ||
        (size > 0 && !file->ReadBytes(bytes.data(), size))) {
      ok = false;
      continue;
    }
    buffer.Attach(bytes.data(), size, false);
    // The payload was read as raw bytes, so Load needs the file's byte order to decode it.
    buffer.swapBytes = file->swapBytes;
    CSourceInfoReduceObject record;
    // The record is loaded for its frame width and height, which UpdatePacketing needs; the
    // patches go into the raw bytes and not through Save, which keeps the payload's length.
    if (!record.Load(&buffer, block.version, 0)) {
      logger()->WriteLine(fmt::format("{}: the source info block at {} does not load", where, block.headerPosition));
      ok = false;
      continue;
    }
    // A payload too short for the patches (an older form) is written back unchanged.
    CSourceInfoReduceObject::UpdateNumFrames(bytes.data(), size, counts.counts,
                                             static_cast<uint8_t>(std::min<uint64_t>(counts.size, 4)));
    if (framesUnpacked)
      CSourceInfoReduceObject::UpdatePacketing(bytes.data(), size, record.frameWidth, record.frameHeight, 0);
    // Taken after the patches, as the header must describe the changed bytes.
    block.crc = CalcBlockCRC32(bytes.data(), size);
    // Header and payload adjoin, so after one seek both are written in a row. The size is
    // unchanged, so the blocks behind stay where they are.
    if (file->Seek(static_cast<int64_t>(block.headerPosition), IFile::kBegin) < 0 ||
        !WriteInfoFileBlock(file, block) || (size > 0 && !file->WriteBytes(bytes.data(), size)))
      ok = false;
  }
  // The walk ends at an open block, so it can only be the last one listed.
  if (!blocks.empty() && blocks.back().size == kOpenBlockSize) {
    auto& last = blocks.back();
    const int64_t end = file->GetSize();
    if (end < 0 || static_cast<uint64_t>(end) < last.payloadPosition) return false;
    // Everything up to the end of the file becomes its payload: a payload at 1077 in a file of
    // 5077 bytes gets the size 4000. Its CRC stays as read.
    last.size = static_cast<uint64_t>(end) - last.payloadPosition;
    if (file->Seek(static_cast<int64_t>(last.headerPosition), IFile::kBegin) < 0 || !WriteInfoFileBlock(file, last))
      ok = false;
  }
  return ok;
}

}  // namespace

// The outer span is indexed by stream. A source info block whose stream lies beyond it gets no
// counts, which makes the result false.
bool FinishQMSFile(IFile* file, Span<Span<uint32_t>> numFrames, bool framesUnpacked) {
  return FinishStreamingFile(file, framesUnpacked, [&](uint16_t stream) {
    if (stream >= numFrames.size()) return SStreamCounts{};
    return SStreamCounts{numFrames[stream].data(), numFrames[stream].size()};
  });
}

bool FinishQMSFile(IFile* file, uint32_t* const numFrames, bool framesUnpacked) {
  return UpdateInfoFile(file, numFrames, framesUnpacked);
}

// Applies the same counts to each source info block, whatever its stream. The pointer must lead to
// four values, one for each of the presets 0 to 3.
bool UpdateInfoFile(IFile* file, uint32_t* const numFrames, bool framesUnpacked) {
  return FinishStreamingFile(file, framesUnpacked, [&](uint16_t) { return SStreamCounts{numFrames, 4}; });
}

}  // namespace tqa::reduce
