// Opening a QMS file for reading: the probes, both Open forms and the walk that builds one
// stream per pixel stream, in either layout, with its index, filters and buffer sizes.
//
// The container is outside bytes. Every size, count and offset it gives is checked before
// use: a header that would divide by zero or point past its payload gives a stream of no
// frames, a stored index that cannot be placed is rebuilt, and nothing is allocated
// beyond what the file can hold (frame buffers within the decode-size limit). A recording
// cut off while it was written opens with every frame that was written completely.

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "formats/qms/qmslayout.h"
#include "framework/framesheld.h"
#include "tqa/boundedfile.h"
#include "tqa/decodelimits.h"
#include "tqa/filesystem.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/filter.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

constexpr uint32_t kProbeMode = EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::ShareRead | EOpenMode::ShareWrite;  // 0x312
constexpr uint32_t kReadOnlyMode = EOpenMode::Read | EOpenMode::ShareRead | EOpenMode::ShareWrite;  // 0x310
constexpr uint32_t kWritableMode = EOpenMode::Read | EOpenMode::Write | EOpenMode::ShareRead | EOpenMode::ShareWrite;  // 0x330
// The open flag that leaves packets whole.
constexpr uint32_t kOpenPacketsWhole = 0x1000;

using qms::SeekTo;

bool IsFileHeaderStart(IFile* file) {
  if (file == nullptr) return false;
  char name[33] = {};
  SGuid type;
  return file->GetFixedLengthString(name, 32) && file->GetGUID(type) && std::strcmp(name, qms::kFileHeaderName) == 0 &&
         type == reduce::kInfoFileHeaderType;
}

bool IsIndexFor(const reduce::SInfoFileBlock& block, uint16_t stream) {
  return block.type == reduce::kIndexBlockType && block.stream == stream;
}

}  // namespace

namespace qms {

std::vector<bool> BoundBlocksByFile(std::vector<reduce::SInfoFileBlock>& blocks, uint64_t fileSize) {
  std::vector<bool> cut(blocks.size(), false);
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto& b = blocks[i];
    const uint64_t room = fileSize > b.payloadPosition ? fileSize - b.payloadPosition : 0;
    if (b.size > room) {
      cut[i] = true;
      b.size = room;
    }
  }
  return cut;
}

bool FramesOnOpen(IFile* file, int64_t start, std::vector<uint32_t>& frames, std::string& why) {
  frames.clear();
  why.clear();
  const int64_t size = file != nullptr ? file->GetSize() : -1;
  if (size < start || start < 0) return false;
  CLogCapture lines;
  CQMSImagerFile again;
  // A window that does not own the file: closing the copy leaves it open.
  if (!again.Open(std::make_unique<CBoundedFile>(std::shared_ptr<IFile>(std::shared_ptr<IFile>(), file), start,
                                                 size - start),
                  0)) {
    const std::vector<std::string> said = lines.Take();
    if (!said.empty()) why = " (" + said.front() + ")";
    return false;
  }
  for (uint16_t s = 0; s < again.numStreams(); ++s) frames.push_back(again.stream(s)->numFrames());
  return true;
}

}  // namespace qms

bool CQMSImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  if (!enabled() || fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, kProbeMode);
  const bool ok = file != nullptr && CanOpenFile(file.get(), flags);
  if (file) file->Close();
  return ok;
}

// The open's own walk, quietly, over a window of the stream from where it stands: a file
// whose header starts right but that holds no frame the open would offer (cut before
// its pixels, a block it refuses) is refused here as there.
bool CQMSImagerFile::CanOpenFile(IFile* file, uint32_t) {
  if (!enabled() || file == nullptr) return false;
  const int64_t start = file->GetPosition();
  bool ok = IsFileHeaderStart(file);
  if (ok) {
    std::vector<uint32_t> frames;
    std::string why;
    ok = qms::FramesOnOpen(file, start, frames, why);
  }
  file->Seek(start, IFile::kBegin);
  return ok;
}

bool CQMSImagerFile::Open(std::unique_ptr<IFile>&& file, uint32_t flags) {
  Close();
  if (!enabled() || !file) return false;
  // OpenImpl hands a refused file back through the same holder.
  return OpenImpl(file, flags);
}

bool CQMSImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  Close();
  if (!enabled() || fs == nullptr) return false;
  filename = path;
  fileSystem_ = fs;
  // A record change a killed process left part-way is put back first (logged if refused;
  // the recording still opens as it is), and a recording that still waits for it (this
  // process may not write it) is not read: the next process that may would undo what
  // this one read.
  if (!RecoverInPlaceUpdate(fs, path)) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, kProbeMode);
  if (!file) return false;
  if (OpenImpl(file, flags)) return true;
  file.reset();
  return false;
}

bool CQMSImagerFile::MakeReadOnly() { return fileSystem_ != nullptr && file_ && file_->Reopen(kReadOnlyMode); }
bool CQMSImagerFile::MakeWritable() { return fileSystem_ != nullptr && file_ && file_->Reopen(kWritableMode); }

bool CQMSImagerFile::OpenImpl(std::unique_ptr<IFile>& holder, uint32_t flags) {
  file_ = std::move(holder);
  IFile* file = file_.get();
  // Every failure below closes the object and hands the container back.
  auto fail = [&] {
    holder = std::move(file_);
    Close();
    return false;
  };

  std::vector<reduce::SInfoFileBlock> blocks;
  if (!reduce::LoadInfoFile(file, reduceObjects_, blocks, 0)) return fail();
  const int64_t knownSize = file->GetSize();
  if (knownSize < 0) return fail();
  const uint64_t fileSize = static_cast<uint64_t>(knownSize);
  // Nothing of the file is changed. A block cut by the end is pixel data still being
  // written, or an index that may lack entries.
  const std::vector<bool> cut = qms::BoundBlocksByFile(blocks, fileSize);

  // The pixel data: every "Pixels" block in file order, or the one "VarPixels" block.
  std::vector<const reduce::SInfoFileBlock*> taken;
  // Streams whose description was found; a variable stream that got none opens empty.
  std::vector<bool> described;
  // Per fixed stream, the whole records its block holds and the frame-block bytes of each.
  struct SRecords {
    uint64_t count = 0;
    uint64_t blockBytes = 0;
  };
  std::vector<SRecords> fixedRecords;
  bool variable = false;
  for (const auto& b : blocks) {
    if (b.type == reduce::kVarPixelsBlockType) {
      if (variable) return fail();
      variable = true;
      taken.push_back(&b);
    } else if (b.type == reduce::kPixelsBlockType) {
      taken.push_back(&b);
    }
  }
  variablePixels = variable;
  if (taken.empty()) return fail();

  // The stream's stored index when it can be used: one of usable sizes whose payload the
  // file holds whole. Otherwise the index is rebuilt in a temporary file.
  auto setUpIndex = [&](CQMSImagerFileStream& s) -> bool {
    const uint16_t number = s.streamNumber_;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (!IsIndexFor(blocks[i], number)) continue;
      if (cut[i]) break;
      reduce::SIndexBlockHeader header;
      if (!SeekTo(file, blocks[i].payloadPosition) || !header.Read(file) || !qms::IndexHeaderUsable(header) ||
          header.headerSize > blocks[i].size)
        break;
      const uint64_t entries = qms::IndexEntryCount(blocks[i].size, header);
      s.indexHeader = header;
      s.indexOffset = blocks[i].payloadPosition + header.headerSize;
      s.indexReader = file;
      s.indexEntriesStored = static_cast<uint32_t>(std::min<uint64_t>(entries, std::numeric_limits<uint32_t>::max()));
      return true;
    }
    s.indexHeader = reduce::SIndexBlockHeader{};
    s.indexFile = tqa::fileSystem()->CreateTempFile();
    if (!s.indexFile) return false;
    s.indexReader = s.indexFile.get();
    s.indexOffset = qms::kIndexHeaderSize;
    s.indexEntriesStored = 0;
    return true;
  };

  if (!variable) {
    for (size_t k = 0; k < taken.size(); ++k) {
      const auto& block = *taken[k];
      if (k > 0xFFFF) return fail();
      reduce::SPixelsHeader header;
      if (!SeekTo(file, block.payloadPosition) || !reduce::ReadPixelsHeader(file, block.version, header)) return fail();
      streams.emplace_back(this, static_cast<uint16_t>(k));
      CQMSImagerFileStream& s = streams.back();
      s.streamHeader.Init(header);
      s.dataOffset = block.payloadPosition;
      s.firstFrameOffset = s.dataOffset + header.dataOffset;
      s.frameStride = header.frameSize;
      // Configuration data, read where the file holds it; never more than it has left.
      for (auto& entry : s.streamHeader.entries) {
        if (entry.dataLength == 0) continue;
        const int64_t at = file->GetPosition();
        const uint64_t left = at >= 0 && static_cast<uint64_t>(at) < fileSize ? fileSize - static_cast<uint64_t>(at) : 0;
        entry.data.assign(std::min<uint64_t>(entry.dataLength, left), 0);
        // A read that falls short is the file failing, not zeros to be taken as its data.
        if (!entry.data.empty() && !file->ReadBytes(entry.data.data(), static_cast<uint32_t>(entry.data.size())))
          return fail();
      }
      // One buffer per used slot; a record holds the slots' bytes, so a block too small
      // for them (a recording of no frames, as a copy of one is) holds no record, and no
      // buffer is sized by what the slots claim.
      uint64_t slotBytes = 0;
      for (const auto& slot : header.frameBlocks)
        if (!slot.type.isNull()) slotBytes += slot.frameBytes;
      const bool slotsFit = slotBytes <= block.size;
      size_t j = 0;
      for (const auto& slot : header.frameBlocks)
        if (slotsFit && !slot.type.isNull()) s.blockBuffers[j++].assign(slot.frameBytes, 0);
      uint64_t records = slotsFit ? qms::FixedRecordCount(block.size, header) : 0;
      if (slotBytes > header.frameSize) records = 0;
      s.numFrames_ = header.framesPerPacket != 0 ? records * header.framesPerPacket : records;
      fixedRecords.push_back({records, slotBytes});
      if (!setUpIndex(s)) return fail();
    }
  } else {
    const auto& block = *taken.back();
    if (!SeekTo(file, block.payloadPosition) || !varPixelsHeader.Read(file)) return fail();
    const uint16_t count = varPixelsHeader.count;
    bool scan = false;
    std::vector<bool>& headerFound = described;
    headerFound.assign(count, false);
    streams.reserve(count);
    for (uint16_t n = 0; n < count; ++n) {
      streams.emplace_back(this, n);
      CQMSImagerFileStream& s = streams.back();
      s.dataOffset = block.payloadPosition;
      if (!setUpIndex(s)) return fail();
      if (s.indexFile) scan = true;
      else s.numFrames_ = s.indexEntriesStored;
      const uint64_t at = varPixelsHeader.positions[n];
      if (at == ~uint64_t{0}) {
        scan = true;
        continue;
      }
      // A place that holds no stream header (one torn while a writer finished the file)
      // is searched for like one not yet known.
      if (at > block.size || !SeekTo(file, s.dataOffset + at) || !s.streamHeader.Read(file)) {
        s.streamHeader = reduce::SVariablePixelsStreamHeader{};
        scan = true;
        continue;
      }
      headerFound[n] = true;
    }
    if (scan) {
      const uint64_t end = block.payloadPosition + block.size;
      uint64_t p = block.payloadPosition;
      // A record cut short, of no size or running past the payload ends the scan: it is
      // the tail a writer that stopped left behind.
      while (p < end && end - p >= qms::kVarBaseHeaderSize) {
        reduce::SVariablePixelsBaseHeader base;
        if (!SeekTo(file, p) || !base.Read(file)) break;
        if (base.totalSize < qms::kVarBaseHeaderSize || base.totalSize > end - p) break;
        if (base.kind == reduce::kVariablePixelsStreamHeaderKind) {
          if (base.stream >= count) return fail();
          CQMSImagerFileStream& s = streams[base.stream];
          varPixelsHeader.positions[base.stream] = p - s.dataOffset;
          s.streamHeader = reduce::SVariablePixelsStreamHeader{};
          if (!s.streamHeader.ReadStarted(file, base)) return fail();
          headerFound[base.stream] = true;
        } else if (base.kind == reduce::kVariablePixelsFrameHeaderKind) {
          if (base.stream >= count) return fail();
          CQMSImagerFileStream& s = streams[base.stream];
          if (s.indexFile) {
            if (s.numFrames_ >= std::numeric_limits<uint32_t>::max()) return fail();
            // Counted first: the cache hands out only entries below the count.
            ++s.numFrames_;
            reduce::SIndexBlockEntry entry;
            entry.preset = reduce::SIndexBlockEntry::kNoEntry;
            entry.time = 0;
            entry.frameOffset = p - s.dataOffset;
            if (!s.SetFrameIndexBlockEntryImpl(static_cast<uint32_t>(s.numFrames_ - 1), entry)) return fail();
          }
        }
        p += base.totalSize;
      }
    }
    for (uint16_t n = 0; n < count; ++n) {
      CQMSImagerFileStream& s = streams[n];
      // A stream that never got its header has nothing that could be read.
      if (!headerFound[n]) s.numFrames_ = 0;
      else if (s.streamHeader.framesPerPacket != 0) s.numFrames_ *= s.streamHeader.framesPerPacket;
    }
  }

  const uint64_t decodeLimit = DecodedSizeLimit(knownSize);
  for (size_t i = 0; i < streams.size(); ++i) {
    CQMSImagerFileStream& s = streams[i];
    const auto& header = s.streamHeader;
    // Eight buffers and filters per stream: a longer list cannot be served.
    if (header.entries.size() > qms::kMaxFrameBlocks) return fail();
    for (size_t j = 0; j < header.entries.size(); ++j) {
      const auto& entry = header.entries[j];
      s.blockFilters[j] = reduce::filterFactory()->CreateByPixelType(entry.type);
      if (s.blockFilters[j] && !entry.data.empty())
        s.blockFilters[j]->SetConfig(entry.type, Span<const uint8_t>(entry.data.data(), entry.data.size()));
    }
    auto info = reduceObjects_.GetSourceInfoForStream(s.streamNumber_, false);
    if (!info) return fail();
    if ((!variable || described[i]) && !IsBasicPixelType(header.pixelType) && header.pixelType != kPixelTypeUInt16PS) {
      s.filter_ = reduce::filterFactory()->CreateByPixelType(header.pixelType);
      if (!s.filter_) return fail();
    }
    for (uint32_t p = 0; p < 8; ++p) s.availablePresets[p] = info->Preset(p).available;
    s.dataType_ = info->dataType;
    s.baseUnit_ = info->baseUnit;
    s.baseTempType_ = info->baseTempType;
    s.pixelType = header.pixelType;
    s.width_ = header.width;
    s.height_ = header.height;
    const int pixelWidth = PixelWidth(header.pixelType);
    const uint64_t bytesPerPixel = pixelWidth > 0 ? static_cast<uint64_t>(pixelWidth) : 0;
    const uint64_t frameBytes = bytesPerPixel * info->frameWidth * info->frameHeight;
    const uint64_t packetBytes = bytesPerPixel * info->packetWidth * info->packetHeight;
    s.framesPerPacket = (flags & kOpenPacketsWhole) != 0 ? 0 : info->numFramesPerPacket;
    // Stored packets are never larger than the file; frames cut out of them stay within
    // what a decoder may make of it.
    const bool sane = frameBytes <= decodeLimit && frameBytes <= std::numeric_limits<uint32_t>::max() &&
                      (s.framesPerPacket == 0 || packetBytes <= fileSize);
    if (!sane) s.numFrames_ = 0;
    // A frame of no bytes at all is no frame: nothing could be read for it, however many
    // records a block claims.
    if (variable) {
      if (frameBytes == 0 && header.entries.empty()) s.numFrames_ = 0;
    } else {
      // A fixed record holds its frame blocks and the pixels it is read for, and frames
      // are counted only where records hold them, by the packeting they are read with.
      const SRecords& r = fixedRecords[i];
      const uint64_t pixelBytes = s.framesPerPacket != 0 ? packetBytes : frameBytes;
      if ((r.blockBytes == 0 && frameBytes == 0) || r.blockBytes + pixelBytes > s.frameStride) s.numFrames_ = 0;
      if ((flags & kOpenPacketsWhole) == 0)
        s.numFrames_ = std::min<uint64_t>(s.numFrames_, r.count * std::max<uint64_t>(s.framesPerPacket, 1));
    }
    // Frames the file's bytes cannot hold (a small packet claiming many large frames) are none.
    if (!detail::FramesHeld(s.numFrames_, frameBytes, fileSize, packetBytes, s.framesPerPacket)) s.numFrames_ = 0;
    s.frameSize = sane ? static_cast<uint32_t>(frameBytes) : 0;
    s.packetSize = sane && s.framesPerPacket != 0 ? static_cast<uint32_t>(packetBytes) : 0;
    s.frameCapacity = s.frameSize;
    s.packetCapacity = s.packetSize;
    s.cachedPacket = -1;
    s.superframing = info->superframing;
    s.presetSequencing = info->presetSequencing;
    s.abated = info->abated;
    s.cachedFrame = CQMSImagerFileStream::kNoFrame;
    s.initialPreset = s.GetPreset(0);
  }
  return true;
}

}  // namespace tqa::file
