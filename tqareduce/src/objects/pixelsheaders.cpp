// The structures inside the pixel and index blocks of the info file, and the time flags
// of stored frame times.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/infofile.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::reduce {

const SGuid kBasicFrameHeaderBlockType{0x2E19D0EB, 0x80DD, 0x44E9, {0xB3, 0x00, 0x83, 0xF9, 0x2A, 0x7D, 0x5E, 0x46}};
// Write puts these kinds at the front of each structure and ReadStarted compares them, so a
// changed byte would make stored headers unreadable.
const SGuid kVariablePixelsHeaderKind{0xA8CD55F1, 0xE4CD, 0x4BB6, {0xA2, 0xDC, 0x8B, 0xC6, 0x67, 0x25, 0x84, 0x1C}};
const SGuid kVariablePixelsStreamHeaderKind{0x3AEA2E36, 0x971B, 0x4098, {0x8D, 0x5C, 0xB6, 0x6F, 0xCA, 0x8C, 0x2A, 0x21}};
const SGuid kVariablePixelsFrameHeaderKind{0x805FEF22, 0x9177, 0x496B, {0xAB, 0x46, 0x99, 0xE4, 0x01, 0x5E, 0xC0, 0x30}};

namespace {

// Sums of the fields read one by one. The base header takes 16 + 4 + 2 = 22 bytes; the pixels
// header adds 4 + 4 + 2 to reach 32, the stream header adds 4 + 16 + 4 * 2 to reach 50. A block
// entry takes 4 + 4 + 16 + 4 = 28. The skips over longer headers start from these numbers, so they
// must follow any change of the fields.
constexpr uint32_t kVarHeaderSize = 32;
constexpr uint32_t kVarStreamHeaderSize = 50;
constexpr uint32_t kFrameBlockEntryHeader = 28;

// Skips forward by count bytes from the position; false when the seek does not land.
bool SkipForward(IFile* file, uint64_t count) {
  if (count == 0) return true;
  const int64_t from = file->GetPosition();
  // Rules out a failed GetPosition and a target beyond int64_t before the signed addition below,
  // which would otherwise overflow.
  if (from < 0 || count > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - from)) return false;
  return file->Seek(static_cast<int64_t>(count), IFile::kCurrent) == from + static_cast<int64_t>(count);
}

// Bytes the file still holds behind the position, or the largest count when it cannot say.
uint64_t Remaining(IFile* file) {
  const int64_t size = file->GetSize(), position = file->GetPosition();
  // The largest count lets the length checks pass for a file of unknown size; a short read then
  // has to report the end.
  if (size < 0 || position < 0) return std::numeric_limits<uint64_t>::max();
  return size > position ? static_cast<uint64_t>(size - position) : 0;
}

// Starts from a fresh header and fills all but the byte counts: pixelBytes and frameSize are left
// to the caller, which either computes them or was given them.
void BytesPerPixelAndSizes(SPixelsHeader& header, const CSourceInfoReduceObject& info, SGuid pixelType,
                           bool framesUnpacked) {
  header = SPixelsHeader{};
  header.pixelType = pixelType;
  header.bytesPerPixel = static_cast<uint16_t>(PixelWidth(pixelType));
  header.imageWidth = info.imageWidth;
  header.imageHeight = info.imageHeight;
  header.frameWidth = info.frameWidth;
  header.frameHeight = info.frameHeight;
  // Unpacked frames are stored one by one, so the packet takes the frame's dimensions and
  // framesPerPacket is 0.
  if (framesUnpacked) {
    header.packetWidth = info.frameWidth;
    header.packetHeight = info.frameHeight;
    header.framesPerPacket = 0;
  } else {
    header.packetWidth = info.packetWidth;
    header.packetHeight = info.packetHeight;
    header.framesPerPacket = info.numFramesPerPacket;
  }
}

}  // namespace

// ---- fixed pixels header ----

int SPixelsHeader::FindFrameBlock(SGuid type) const {
  for (int i = 0; i < 8; ++i)
    if (frameBlocks[i].type == type) return i;
  return -1;
}

// Returns the slot used, or -1 for a null type, a type already present or eight occupied slots.
// The null check must come first, because FindFrameBlock would match a null type with an empty
// slot.
int SPixelsHeader::AddFrameBlock(const SFrameBlockEntry& entry) {
  if (entry.type.isNull() || FindFrameBlock(entry.type) >= 0) return -1;
  for (int i = 0; i < 8; ++i) {
    // A slot counts as free only when both fields are empty, so one with a null type but a frame
    // size isn't overwritten.
    if (frameBlocks[i].type.isNull() && frameBlocks[i].frameBytes == 0) {
      frameBlocks[i] = entry;
      return i;
    }
  }
  return -1;
}

bool InitPixelsHeader(SPixelsHeader& header, std::shared_ptr<CSourceInfoReduceObject> sourceInfo,
                      bool framesUnpacked) {
  if (!sourceInfo) return false;
  BytesPerPixelAndSizes(header, *sourceInfo, sourceInfo->pixelType, framesUnpacked);
  // A packet of 640 x 512 at 2 bytes per pixel gives 655360. Widening each factor first keeps the
  // product out of signed int.
  header.pixelBytes = header.frameSize =
      uint32_t{header.bytesPerPixel} * uint32_t{header.packetHeight} * uint32_t{header.packetWidth};
  return true;
}

// For callers that know the byte count: pixelBytes goes in as given and isn't checked against the
// dimensions, unlike the overload below, which computes it.
bool WritePixelsHeader(IFile* file, std::shared_ptr<CSourceInfoReduceObject> sourceInfo, SGuid pixelType,
                       uint32_t pixelBytes, bool framesUnpacked) {
  if (!sourceInfo) return false;
  SPixelsHeader header;
  BytesPerPixelAndSizes(header, *sourceInfo, pixelType, framesUnpacked);
  header.pixelBytes = header.frameSize = pixelBytes;
  return WritePixelsHeader(file, header);
}

bool WritePixelsHeader(IFile* file, std::shared_ptr<CSourceInfoReduceObject> sourceInfo, bool framesUnpacked) {
  if (!sourceInfo) return false;
  SPixelsHeader header;
  InitPixelsHeader(header, sourceInfo, framesUnpacked);
  return WritePixelsHeader(file, header);
}

// Fills the current header form from either layout. A block version of exactly 0x10000 still means
// the old one. Both branches read into a local structure first, so a short read leaves the
// caller's header untouched.
bool ReadPixelsHeader(IFile* file, uint32_t blockVersion, SPixelsHeader& header) {
  if (file == nullptr) return false;
  if (blockVersion > 0x10000) {
    SPixelsHeader read;
    if (!file->ReadBytes(&read, sizeof read)) return false;
    header = read;
    return true;
  }
  SPixelsHeaderV0 old;
  if (!file->ReadBytes(&old, sizeof old)) return false;
  header = SPixelsHeader{};
  // The old structure is shorter than the current one, so its own size is entered here, not that
  // of SPixelsHeader.
  header.headerSize = header.dataOffset = sizeof old;
  header.version = 0x10000;
  header.pixelType = old.pixelType;
  header.bytesPerPixel = old.bytesPerPixel;
  header.imageWidth = old.imageWidth;
  header.imageHeight = old.imageHeight;
  header.frameWidth = old.frameWidth;
  header.frameHeight = old.frameHeight;
  header.packetWidth = old.packetWidth;
  header.packetHeight = old.packetHeight;
  header.framesPerPacket = old.framesPerPacket;
  header.pixelBytes = header.frameSize = old.frameBytes;
  return true;
}

// ---- frame index ----

bool SIndexBlockHeader::Read(IFile* file) {
  SIndexBlockHeader read;
  if (file == nullptr || !file->ReadBytes(&read, sizeof read)) return false;
  *this = read;
  // headerSize comes from the file. What a longer header holds beyond the known fields is skipped,
  // which leaves the position at the first byte behind it.
  return headerSize <= sizeof read || SkipForward(file, headerSize - sizeof read);
}

bool SIndexBlockHeader::Write(IFile* file) const {
  // Only the known fields can be written, so a header that was read with a longer headerSize is
  // refused; its size field would promise bytes that don't follow.
  return file != nullptr && headerSize == sizeof *this && file->WriteBytes(this, sizeof *this);
}

bool SIndexBlockEntry::Read(IFile* file, uint32_t entrySize) {
  if (file == nullptr) return false;
  // An entry of no bytes would read as a success that consumes nothing, and a walk over
  // the entries would never reach the end.
  if (entrySize == 0) {
    logger()->WriteLine("SIndexBlockEntry::Read: an entry size of 0");
    return false;
  }
  // Starts from the current values, so the fields that a shorter stored entry lacks keep what the
  // caller put there.
  SIndexBlockEntry read = *this;
  const uint32_t take = std::min<uint32_t>(entrySize, sizeof read);
  if (!file->ReadBytes(&read, take)) return false;
  *this = read;
  // Bytes beyond the known fields are passed over, so the next entry starts entrySize bytes after
  // this one.
  return entrySize <= sizeof read || SkipForward(file, entrySize - sizeof read);
}

bool SIndexBlockEntry::Write(IFile* file) const { return file != nullptr && file->WriteBytes(this, sizeof *this); }

// ---- variable pixels ----

bool SVariablePixelsBaseHeader::Read(IFile* file) {
  SVariablePixelsBaseHeader read;
  if (file == nullptr || !file->GetGUID(read.kind) || !file->GetUInt32(read.totalSize) || !file->GetUInt16(read.stream))
    return false;
  *this = read;
  return true;
}

SVariablePixelsHeader::SVariablePixelsHeader() {
  totalSize = 22;
  stream = 0xFFFF;
}

bool SVariablePixelsHeader::Read(IFile* file) {
  SVariablePixelsBaseHeader base;
  return base.Read(file) && ReadStarted(file, base);
}

// Continues right behind a base header already read; Read is just the two steps in a row. The kind
// is tested after the fixed fields, so a refusal leaves the position behind them.
bool SVariablePixelsHeader::ReadStarted(IFile* file, const SVariablePixelsBaseHeader& base) {
  if (file == nullptr) return false;
  static_cast<SVariablePixelsBaseHeader&>(*this) = base;
  if (!file->GetUInt32(headerSize) || !file->GetUInt32(version) || !file->GetUInt16(count)) return false;
  if (kind != kVariablePixelsHeaderKind) {
    logger()->WriteLine("SVariablePixelsHeader::Read: the header is of another kind");
    return false;
  }
  // A headerSize of 40 means 8 unknown bytes before the positions.
  if (headerSize > kVarHeaderSize && !SkipForward(file, headerSize - kVarHeaderSize)) return false;
  positions.clear();
  // Refuses a count that the rest of the file can't hold before reserving or reading; 1000
  // positions need 8000 bytes.
  if (uint64_t{count} * 8 > Remaining(file)) {
    logger()->WriteLine(fmt::format("SVariablePixelsHeader::Read: {} stream positions run past the end", count));
    return false;
  }
  positions.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    uint64_t position = 0;
    if (!file->GetUInt64(position)) return false;
    positions.push_back(position);
  }
  // totalSize covers the header and its positions. With headerSize 32 and 3 positions, 56 bytes
  // are accounted for, so a totalSize of 64 skips 8 more.
  const uint64_t listed = uint64_t{headerSize} + 8 * uint64_t{count};
  return totalSize <= listed || SkipForward(file, totalSize - listed);
}

// Goes by positions.size(), not by the count member, and writes the fixed header size, version and
// stream 0xFFFF whatever was read before. More than 65535 positions don't fit the 16-bit count.
bool SVariablePixelsHeader::Write(IFile* file) const {
  if (file == nullptr || positions.size() > 0xFFFF) return false;
  const auto n = static_cast<uint16_t>(positions.size());
  if (!file->PutGUID(kVariablePixelsHeaderKind) || !file->PutUInt32(calcSizeWithNumStreams(n)) ||
      !file->PutUInt16(0xFFFF) || !file->PutUInt32(kVarHeaderSize) || !file->PutUInt32(0x10000) || !file->PutUInt16(n))
    return false;
  for (uint64_t position : positions)
    if (!file->PutUInt64(position)) return false;
  return true;
}

SVariablePixelsStreamHeader::SVariablePixelsStreamHeader() = default;

// Adds up in 64 bits so that Write can notice a sum too large for the 32-bit size field.
uint64_t SVariablePixelsStreamHeader::calcSize() const {
  uint64_t size = kVarStreamHeaderSize;
  for (const auto& entry : entries) size += entry.calcSize();
  return size;
}

bool SVariablePixelsStreamHeader::Read(IFile* file) {
  SVariablePixelsBaseHeader base;
  return base.Read(file) && ReadStarted(file, base);
}

// Works like its namesake in the pixels header, but the list holds entries of varying length, so
// each one reads itself and leaves the position at the next.
bool SVariablePixelsStreamHeader::ReadStarted(IFile* file, const SVariablePixelsBaseHeader& base) {
  if (file == nullptr) return false;
  static_cast<SVariablePixelsBaseHeader&>(*this) = base;
  if (!file->GetUInt32(headerSize) || !file->GetGUID(pixelType) || !file->GetUInt16(width) ||
      !file->GetUInt16(height) || !file->GetUInt16(framesPerPacket) || !file->GetUInt16(count))
    return false;
  if (kind != kVariablePixelsStreamHeaderKind) {
    logger()->WriteLine("SVariablePixelsStreamHeader::Read: the header is of another kind");
    return false;
  }
  if (headerSize > kVarStreamHeaderSize && !SkipForward(file, headerSize - kVarStreamHeaderSize)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    SVariableFrameBlockEntry entry;
    if (!entry.Read(file)) return false;
    entries.push_back(std::move(entry));
  }
  return true;
}

bool SVariablePixelsStreamHeader::Write(IFile* file) const {
  // All limits are tested before the first byte goes out, so an oversized header leaves nothing
  // half written.
  if (file == nullptr || entries.size() > 0xFFFF || calcSize() > std::numeric_limits<uint32_t>::max()) return false;
  if (!file->PutGUID(kVariablePixelsStreamHeaderKind) || !file->PutUInt32(static_cast<uint32_t>(calcSize())) ||
      !file->PutUInt16(stream) || !file->PutUInt32(kVarStreamHeaderSize) || !file->PutGUID(pixelType) ||
      !file->PutUInt16(width) || !file->PutUInt16(height) || !file->PutUInt16(framesPerPacket) ||
      !file->PutUInt16(static_cast<uint16_t>(entries.size())))
    return false;
  for (const auto& entry : entries)
    if (!entry.Write(file)) return false;
  return true;
}

// Takes the dimensions and rebuilds the entry list from the occupied block slots. stream isn't
// touched; the overload below sets it and leaves the entries alone.
void SVariablePixelsStreamHeader::Init(const SPixelsHeader& header) {
  pixelType = header.pixelType;
  width = header.imageWidth;
  height = header.imageHeight;
  framesPerPacket = header.framesPerPacket;
  count = 0;
  entries.clear();
  for (const auto& slot : header.frameBlocks) {
    if (slot.type.isNull()) continue;
    SVariableFrameBlockEntry entry;
    entry.entrySize = kFrameBlockEntryHeader;
    entry.headerSize = 24;
    entry.type = slot.type;
    entry.dataLength = slot.configBytes;
    entries.push_back(std::move(entry));
    ++count;
  }
}

void SVariablePixelsStreamHeader::Init(std::shared_ptr<CSourceInfoReduceObject> sourceInfo, bool framesUnpacked) {
  if (!sourceInfo) return;
  stream = sourceInfo->stream;
  pixelType = sourceInfo->pixelType;
  width = sourceInfo->imageWidth;
  height = sourceInfo->imageHeight;
  framesPerPacket = framesUnpacked ? 0 : sourceInfo->numFramesPerPacket;
}

bool SVariableFrameBlockEntry::Read(IFile* file) {
  if (file == nullptr || !file->GetUInt32(entrySize) || !file->GetUInt32(headerSize) || !file->GetGUID(type) ||
      !file->GetUInt32(dataLength))
    return false;
  // The data starts headerSize bytes after the start of the entry, so a longer header is skipped
  // before the length is checked against what remains.
  if (headerSize > kFrameBlockEntryHeader && !SkipForward(file, headerSize - kFrameBlockEntryHeader)) return false;
  // The length is the file's word: never more data than the bytes that are there.
  if (dataLength > Remaining(file)) {
    logger()->WriteLine(
        fmt::format("SVariableFrameBlockEntry::Read: {} bytes of data run past the end of the file", dataLength));
    data.clear();
    return false;
  }
  data.resize(dataLength);
  if (dataLength > 0 && !file->ReadBytes(data.data(), dataLength)) return false;
  const uint64_t read = uint64_t{dataLength} + headerSize;
  // entrySize counts header and data. With a header of 28 and 100 bytes of data, an entrySize of
  // 136 leaves 8 bytes to skip.
  return entrySize <= read || SkipForward(file, entrySize - read);
}

bool SVariableFrameBlockEntry::Write(IFile* file) const {
  // The cap keeps length + 28 within 32 bits. The length comes from the data held, not from
  // dataLength.
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(data.size(), std::numeric_limits<uint32_t>::max() - 28));
  return file != nullptr && file->PutUInt32(length + kFrameBlockEntryHeader) && file->PutUInt32(kFrameBlockEntryHeader) &&
         file->PutGUID(type) && file->PutUInt32(length) && (length == 0 || file->WriteBytes(data.data(), length));
}

// ---- time flags ----

uint32_t EncodeTimeFlags(CDateTime::EClock clock, CDateTime::ETimeZoneType tz, std::optional<int16_t> bias) {
  uint32_t flags = (static_cast<uint32_t>(clock) << 24) | ((static_cast<uint32_t>(tz) & 0xF) << 20);
  // The cast to uint16_t stops a negative bias from spreading its sign bits over the fields above.
  if (bias) flags |= 0x10000 | static_cast<uint16_t>(*bias);
  return flags;
}

void DecodeTimeFlags(uint32_t flags, CDateTime::EClock& clock, CDateTime::ETimeZoneType& tz,
                     std::optional<int16_t>& bias) {
  clock = static_cast<CDateTime::EClock>((flags >> 24) & 0xF);
  tz = static_cast<CDateTime::ETimeZoneType>((flags >> 20) & 0xF);
  // Going through int16_t restores the sign: 0xFFC4 becomes -60 again.
  if (flags & 0x10000) bias = static_cast<int16_t>(flags & 0xFFFF);
}

}  // namespace tqa::reduce
