// Extraction of a QMS file into a new one: chosen streams, a frame range, one preset or
// all, every n-th frame per preset. Frame bytes are copied as stored (packets come out as
// single frames), record objects go along renumbered, indexes are rebuilt.
//
// The source is only read: an open last block (a recording still being written) is
// repaired in the block list, never on disk, and the file being written is refused.
//
// The output is complete or it is gone: every write is checked, the first that fails
// ends the copy with one log line, and the partial output is removed (a path) or cut
// back to what the stream held (a caller's stream) unless the options keep it.

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "formats/qms/qmslayout.h"
#include "framework/extracttarget.h"
#include "framework/formatlimits.h"
#include "formats/qms/vectorfile.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/path.h"
#include "tqa/pixeltypes.h"
#include "tqa/samefile.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

constexpr uint32_t kCreateMode = EOpenMode::CreateAlways | EOpenMode::Read | EOpenMode::Write;  // 0x38
constexpr uint32_t kCountedPresets = 8;

struct SExtractStream {
  bool present = false;  // the stream has pixel data in the source
  bool selected = false;
  uint16_t outputStream = 0;
  reduce::SPixelsHeader pixelsHeader;
  reduce::SVariablePixelsStreamHeader streamHeader;
  std::shared_ptr<reduce::CSourceInfoReduceObject> sourceInfo;
  uint32_t firstFrame = 0;
  uint32_t lastFrame = 0;
  // A stream without frames copied to its end: an empty range (its last frame would be
  // all ones).
  bool noFrames = false;
  std::array<uint32_t, kCountedPresets> presetFrameCounts{};
  std::unique_ptr<qms::CIndexWriter> index;
};

using qms::SeekTo;

// Gives the pixel-data block that starts at blockStart the size that runs to the end.
bool CloseBlock(IFile* target, int64_t blockStart) {
  reduce::SInfoFileBlock block;
  if (!SeekTo(target, static_cast<uint64_t>(blockStart)) || !reduce::ReadInfoFileBlock(target, block)) return false;
  const int64_t end = target->GetSize();
  const uint64_t payload = static_cast<uint64_t>(blockStart) + reduce::kInfoFileBlockHeaderSize;
  if (end < 0 || static_cast<uint64_t>(end) < payload) return false;
  block.size = static_cast<uint64_t>(end) - payload;
  if (!SeekTo(target, static_cast<uint64_t>(blockStart)) || !reduce::WriteInfoFileBlock(target, block)) return false;
  target->SeekToEnd();
  return true;
}

}  // namespace

class CQMSExtraction {
 public:
  CQMSExtraction(CQMSImagerFile& source, IFile* target, IImagerFile::SExtractOptions& options, std::string targetName)
      : source_(source), target_(target), options_(options), targetName_(std::move(targetName)) {}

  // Both forms of CQMSImagerFile::Extract, up to what becomes of a failed output.
  static bool Extract(CQMSImagerFile& source, IFile* target, IImagerFile::SExtractOptions& options,
                      const std::string& targetName);

  bool Run();

 private:
  // One log line for the failure that ends the copy; false.
  bool Failed(const std::string& what, bool ofSource = false);
  bool WriteFailed(const std::string& what);
  bool ReadStreams();
  bool SelectAndRange();
  bool WriteRecords();
  bool CopyFixed(uint16_t s);
  bool CopyVariable();
  // false fails the extraction; a stopped loop is no failure.
  bool FrameLoop(uint16_t s, uint64_t payloadStart);
  bool WriteFixedRecord(CQMSImagerFileStream& stream);
  bool WriteVariableRecord(CQMSImagerFileStream& stream, const SExtractStream& r);

  CQMSImagerFile& source_;
  IFile* target_;
  IImagerFile::SExtractOptions& options_;
  std::string targetName_;
  IFile* file_ = nullptr;
  reduce::CReduceObjectArray records_;
  std::vector<reduce::SInfoFileBlock> blocks_;
  std::vector<SExtractStream> streams_;
  reduce::SVariablePixelsHeader varHeader_;
  bool variable_ = false;
  uint32_t done_ = 0;
  uint32_t total_ = 0;
  bool toTheEnd_ = false;
  int64_t start_ = 0;  // where the copy begins in the target
};

bool CQMSExtraction::Extract(CQMSImagerFile& source, IFile* target, IImagerFile::SExtractOptions& options,
                             const std::string& targetName) {
  const bool toTheEnd = options.endFrame == 0xFFFFFFFF;
  if (toTheEnd && !source.streams.empty()) options.endFrame = source.streams[0].numFrames() - 1;
  std::lock_guard<std::mutex> lock(source.mutex);
  // A file still being written has no settled blocks; the source itself as the target
  // would be overwritten while it is read.
  if (target == nullptr || !source.file_ || source.writing || target == source.file_.get()) return false;
  CQMSExtraction extraction(source, target, options, targetName);
  extraction.toTheEnd_ = toTheEnd;
  return extraction.Run();
}

// A copy the options name another format for goes to that format where the registry's
// rule gives it the copy: a recording of one stream whose records the named format takes
// as well as any (the tie its name breaks), decoded frame by frame as from every other
// source. Everything else stays QMS, copied as stored, which keeps every stream and each
// frame's own bytes: a file being written (refused), and a recording without frames, whose
// empty copy opens as QMS where some formats keep no file without frames.
bool CQMSImagerFile::CopiedByNamedFormat(const SExtractOptions& options, bool callerStream) {
  if (options.preferredFormat.empty() || writing || !file_ || streams.size() != 1 || options.stream > 0 ||
      streams[0].numFrames() == 0)
    return false;
  reduce::CReduceObjectArray records;
  return GetReduceObjects(records) && detail::NamedFormatTakesCopy(*this, records, options, callerStream);
}

bool CQMSImagerFile::Extract(IFile* target, SExtractOptions& options) {
  if (CopiedByNamedFormat(options, true)) return detail::ExtractDecoded(this, target, options);
  if (!detail::SelectsFrames(*this, options, "CQMSImagerFile::Extract")) return false;
  const int64_t before = target != nullptr ? target->GetSize() : -1;
  if (CQMSExtraction::Extract(*this, target, options, "a stream without a name")) return true;
  // What the copy added goes again, unless the caller keeps it.
  if (target != nullptr && !options.keepPartial && before >= 0 && target->GetSize() != before &&
      !target->SetSize(before))
    logger()->WriteLine("CQMSImagerFile::Extract: Error: the partial copy cannot be cut off its stream.");
  return false;
}

bool CQMSImagerFile::Extract(IFileSystem* fs, std::wstring path, SExtractOptions& options) {
  if (fs == nullptr) return false;
  if (CopiedByNamedFormat(options, false)) return detail::ExtractDecoded(this, fs, std::move(path), options);
  if (!detail::SelectsFrames(*this, options, "CQMSImagerFile::Extract")) return false;
  if (!ascii_case_ends_with(path, std::wstring_view(L".qms"))) path += L".qms";
  if (!detail::TargetCanBeMade(fs, path, "CQMSImagerFile::Extract")) return false;
  // Opening the target would empty the source (its own name, another spelling, a hard or
  // symbolic link to it): refused before anything is opened.
  if (fileSystem_ != nullptr && !filename.empty() &&
      (path::IsSamePath(fs->GetFullPath(path), fileSystem_->GetFullPath(filename)) ||
       filesystems::SameFile(fs, path, fileSystem_, filename))) {
    logger()->WriteLine(fmt::format("CQMSImagerFile::Extract: Error: the copy \"{}\" would overwrite \"{}\", the file "
                                    "it is copied from.",
                                    toutf8(path), toutf8(filename)));
    return false;
  }
  errno = 0;
  std::unique_ptr<IFile> target = fs->OpenFile(path, kCreateMode);
  if (!target) {
    // The native file system leaves errno saying why; another one may leave it as it was.
    const int error = errno;
    logger()->WriteLine(fmt::format("CQMSImagerFile::Extract: Error: the copy \"{}\" cannot be created{}.", toutf8(path),
                                    error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return false;
  }
  if (CQMSExtraction::Extract(*this, target.get(), options, toutf8(path))) return true;
  target.reset();
  if (!options.keepPartial && !fs->RemoveFile(path))
    logger()->WriteLine(fmt::format("CQMSImagerFile::Extract: Error: the partial copy \"{}\" cannot be removed.", toutf8(path)));
  return false;
}

bool CQMSExtraction::Failed(const std::string& what, bool ofSource) {
  const std::string source = source_.filename.empty() ? std::string("a stream without a name") : toutf8(source_.filename);
  logger()->WriteLine(fmt::format("CQMSImagerFile::Extract: Error: {} \"{}\".", what, ofSource ? source : targetName_));
  return false;
}

// A write that failed, with errno zeroed before it: the native file system leaves it
// saying why (a full disk, say); a caller's stream may leave it as it was.
bool CQMSExtraction::WriteFailed(const std::string& what) {
  return Failed(fmt::format("{} cannot be written{} to", what, qms::ReasonOf(errno)));
}

bool CQMSExtraction::Run() {
  start_ = target_->GetPosition();
  if (start_ < 0) return false;
  file_ = source_.file_.get();
  file_->SeekToBegin();
  if (!reduce::LoadInfoFile(file_, records_, blocks_, 0)) return false;
  const int64_t sourceSize = file_->GetSize();
  if (sourceSize < 0) return false;
  qms::BoundBlocksByFile(blocks_, static_cast<uint64_t>(sourceSize));
  if (!ReadStreams() || !SelectAndRange() || !WriteRecords()) return false;
  // Fixed streams are numbered by their blocks' order, as opening numbers them.
  uint16_t ordinal = 0;
  for (const reduce::SInfoFileBlock& block : blocks_) {
    if (block.type == reduce::kPixelsBlockType) {
      const uint16_t s = ordinal++;
      if (streams_[s].selected && !CopyFixed(s)) return false;
    } else if (block.type == reduce::kVarPixelsBlockType) {
      if (!CopyVariable()) return false;
    }
  }
  std::vector<Span<uint32_t>> counts;
  for (SExtractStream& r : streams_) {
    if (!r.selected) continue;
    // A stream that got no frame keeps the presets it was described with.
    uint64_t frames = 0;
    for (uint32_t n : r.presetFrameCounts) frames += n;
    counts.emplace_back(r.presetFrameCounts.data(), frames > 0 ? kCountedPresets : 0);
    errno = 0;
    if (!r.index->AppendTo(target_, r.outputStream))
      return WriteFailed(fmt::format("the frame index of stream {}", r.outputStream));
  }
  errno = 0;
  if (!reduce::FinishQMSFile(target_, Span<Span<uint32_t>>(counts.data(), counts.size()), true))
    return WriteFailed("the frame counts");
  if (!target_->Sync()) return Failed("the copy cannot be written to the disk:");
  // Whatever the source's damage, the copy is finished only when it opens with the frames
  // written into it (a stream that cannot be read back is taken as it is written).
  if (target_->canRead()) {
    std::vector<uint32_t> written, opened;
    for (const SExtractStream& r : streams_) {
      if (!r.selected) continue;
      uint64_t frames = 0;
      for (uint32_t n : r.presetFrameCounts) frames += n;
      written.push_back(static_cast<uint32_t>(frames));
    }
    std::string why;
    if (!qms::FramesOnOpen(target_, start_, opened, why))
      return Failed(fmt::format("the copy does not open again{}; it is not finished in", why));
    if (opened != written) return Failed("the copy opens with other frames than it was given; it is not finished in");
  }
  options_.endTime = CDateTime::Now();
  options_.done = true;
  return true;
}

bool CQMSExtraction::ReadStreams() {
  bool sawPixels = false;
  for (const reduce::SInfoFileBlock& block : blocks_) {
    if (block.type == reduce::kPixelsBlockType) {
      if (variable_) return false;
      const auto s = static_cast<uint16_t>(streams_.size());
      SExtractStream& r = streams_.emplace_back();
      if (!SeekTo(file_, block.payloadPosition) || !reduce::ReadPixelsHeader(file_, block.version, r.pixelsHeader))
        return false;
      r.streamHeader.Init(r.pixelsHeader);
      // Never more configuration than the block holds behind the header, as far as the
      // file holds the block.
      const int64_t at = file_->GetPosition();
      const uint64_t end = block.payloadPosition + block.size;
      uint64_t left = at >= 0 && end > static_cast<uint64_t>(at) ? end - static_cast<uint64_t>(at) : 0;
      for (size_t k = 0; k < r.streamHeader.entries.size(); ++k) {
        auto& entry = r.streamHeader.entries[k];
        const uint32_t configSize = k < qms::kFrameBlockSlots ? r.pixelsHeader.frameBlocks[k].configBytes : 0;
        if (configSize == 0) continue;
        if (configSize > left) return false;
        left -= configSize;
        entry.data.resize(configSize);
        if (file_->Read(entry.data.data(), configSize) != configSize) return false;
        entry.dataLength = configSize;
        entry.entrySize = 28 + configSize;
      }
      r.present = true;
      r.sourceInfo = records_.GetSourceInfoForStream(s, false);
      if (!r.sourceInfo) return false;
      sawPixels = true;
    } else if (block.type == reduce::kVarPixelsBlockType) {
      if (variable_ || sawPixels) return false;
      variable_ = true;
      if (!SeekTo(file_, block.payloadPosition) || !varHeader_.Read(file_)) return false;
      // A header cannot announce more streams than its block has room for.
      if (varHeader_.positions.size() > block.size / reduce::SVariablePixelsBaseHeader::kSize) return false;
      streams_.resize(varHeader_.positions.size());
      for (uint16_t s = 0; s < varHeader_.positions.size(); ++s) {
        SExtractStream& r = streams_[s];
        const uint64_t at = varHeader_.positions[s];
        if (at >= block.size || !SeekTo(file_, block.payloadPosition + at) || !r.streamHeader.Read(file_)) return false;
        r.present = true;
        r.sourceInfo = records_.GetSourceInfoForStream(s, false);
        if (!r.sourceInfo) return false;
      }
    }
  }
  for (const reduce::SInfoFileBlock& block : blocks_)
    if (block.type == reduce::kIndexBlockType && block.stream >= streams_.size()) return false;
  return !streams_.empty();
}

bool CQMSExtraction::SelectAndRange() {
  auto& streams = source_.streams;
  if (streams.empty() || streams_.size() > streams.size()) return false;
  for (uint16_t s = 0; s < streams_.size(); ++s)
    streams_[s].selected = options_.stream == -1 || options_.stream == s;
  const uint32_t last0 = streams[0].numFrames() - 1;
  streams_[0].firstFrame = options_.startFrame;
  streams_[0].lastFrame = options_.endFrame;
  streams_[0].noFrames = toTheEnd_ && streams[0].numFrames() == 0;
  if (streams_.size() > 1) {
    const bool whole = options_.endFrame == last0;
    CDateTime from, to;
    if (!whole) {
      from = streams[0].GetTimeImpl(options_.startFrame);
      to = streams[0].GetTimeImpl(options_.endFrame);
    }
    for (uint16_t s = 1; s < streams_.size(); ++s) {
      SExtractStream& r = streams_[s];
      r.noFrames = streams[s].numFrames() == 0;
      if (whole) {
        r.firstFrame = 0;
        r.lastFrame = streams[s].numFrames() - 1;
      } else if (r.selected) {
        r.firstFrame = streams[s].GetNearestFrameToTimeImpl(from);
        r.lastFrame = streams[s].GetNearestFrameToTimeImpl(to);
      }
    }
  }
  return true;
}

bool CQMSExtraction::WriteRecords() {
  uint16_t next = 0;
  for (uint16_t s = 0; s < streams_.size(); ++s) {
    SExtractStream& r = streams_[s];
    if (!r.selected) continue;
    r.outputStream = next++;
    if (!r.noFrames) total_ += r.lastFrame - r.firstFrame + 1;
    // Without its index file the stream's index could not be written.
    r.index = std::make_unique<qms::CIndexWriter>();
    if (!r.index->Open()) return false;
  }
  if (next == 0) return Failed(fmt::format("the copy asks for stream {}, which is not in", options_.stream), true);
  // Records of dropped streams, and of streams without pixel data, stay behind.
  reduce::CReduceObjectArray kept;
  for (const auto& record : records_) {
    if (!record || record->stream >= streams_.size() || !streams_[record->stream].selected) continue;
    record->stream = streams_[record->stream].outputStream;
    // The copy claims the frames it holds: none until finishing counts them.
    if (auto source = std::dynamic_pointer_cast<reduce::CSourceInfoReduceObject>(record))
      for (auto& preset : source->presets) preset.numFrames = 0;
    kept.push_back(record);
  }
  varHeader_.positions.assign(next, ~uint64_t{0});
  errno = 0;
  if (!reduce::SaveInfoFile(target_, kept, 16)) return WriteFailed("the records");
  options_.startTime = CDateTime::Now();
  return true;
}

bool CQMSExtraction::FrameLoop(uint16_t s, uint64_t payloadStart) {
  SExtractStream& r = streams_[s];
  CQMSImagerFileStream& stream = source_.streams[s];
  std::array<uint32_t, kCountedPresets> decimation{};
  const auto progress = reinterpret_cast<bool (*)(void*, uint32_t, uint32_t)>(options_.progress.invoke);
  for (uint64_t f = r.firstFrame; !r.noFrames && f <= r.lastFrame && !options_.abort.load(); ++f) {
    const auto frame = static_cast<uint32_t>(f);
    reduce::SIndexBlockEntry entry;
    if (!stream.GetFrameImpl(frame) || !stream.GetAndUpdateFrameIndexBlockEntryImpl(frame, entry))
      return Failed(fmt::format("frame {} of stream {} cannot be read from", frame, s), true);
    const uint8_t p = entry.preset;
    // Eight counters: frames of other presets are not copied.
    if (p < kCountedPresets && (options_.preset == -1 || options_.preset == p) && ++decimation[p] == options_.decimation) {
      decimation[p] = 0;
      if (!r.index->Pass())
        return Failed(fmt::format("the frame index of stream {} cannot be kept in its scratch file for", r.outputStream));
      const int64_t at = target_->SeekToEnd();
      bool ok = at >= 0 && static_cast<uint64_t>(at) >= payloadStart;
      entry.frameOffset = static_cast<uint64_t>(at) - payloadStart;
      errno = 0;
      ok = ok && (variable_ ? WriteVariableRecord(stream, r) : WriteFixedRecord(stream));
      if (!ok) return WriteFailed(fmt::format("frame {} of stream {}", frame, r.outputStream));
      if (!r.index->started()) r.index->Start(stream.indexHeader);
      r.index->Add(entry);
      ++r.presetFrameCounts[p];
    }
    ++done_;
    if (progress != nullptr && progress(options_.progress.context, done_, total_)) break;
  }
  return true;
}

bool CQMSExtraction::WriteFixedRecord(CQMSImagerFileStream& stream) {
  for (const auto& block : stream.blockBuffers)
    if (!block.empty() && !target_->WriteBytes(block.data(), static_cast<uint32_t>(block.size()))) return false;
  return stream.frameSize == 0 || target_->WriteBytes(stream.frameBuffer.data(), stream.frameSize);
}

bool CQMSExtraction::WriteVariableRecord(CQMSImagerFileStream& stream, const SExtractStream& r) {
  const size_t n = std::min<size_t>(r.streamHeader.entries.size(), stream.blockBuffers.size());
  std::vector<uint8_t> prefix;
  CVectorFile out(prefix);
  if (!qms::PutVarRecordPrefix(&out, r.outputStream, stream.blockBuffers.data(), n, stream.frameSize,
                               detail::FormatLimits().qmsRecordBytes) ||
      !target_->WriteBytes(prefix.data(), static_cast<uint32_t>(prefix.size())))
    return false;
  return stream.frameSize == 0 || target_->WriteBytes(stream.frameBuffer.data(), stream.frameSize);
}

bool CQMSExtraction::CopyFixed(uint16_t s) {
  SExtractStream& r = streams_[s];
  reduce::SPixelsHeader header = r.pixelsHeader;
  if (header.headerSize < sizeof header) {
    // The short header of older files comes out in the full form.
    header.headerSize = sizeof header;
    header.version = qms::kPixelsVersion;
    header.dataOffset = header.headerSize + header.configBytes;
  }
  header.packetWidth = header.frameWidth;
  header.packetHeight = header.frameHeight;
  header.framesPerPacket = 0;
  header.pixelBytes = uint32_t{header.bytesPerPixel} * header.frameHeight * header.frameWidth;
  header.frameSize = header.frameHeaderBytes + header.pixelBytes;
  errno = 0;
  const int64_t blockStart = target_->SeekToEnd();
  bool ok = blockStart >= 0 && reduce::WritePixelsInfoFileBlock(target_, r.outputStream, reduce::kOpenBlockSize) &&
            target_->WriteBytes(&header, sizeof header);
  const uint64_t payloadStart = static_cast<uint64_t>(blockStart) + reduce::kInfoFileBlockHeaderSize;
  for (const auto& entry : r.streamHeader.entries)
    ok = ok && (entry.data.empty() || target_->WriteBytes(entry.data.data(), static_cast<uint32_t>(entry.data.size())));
  if (!ok) return WriteFailed(fmt::format("the pixel header of stream {}", r.outputStream));
  if (!FrameLoop(s, payloadStart)) return false;
  return CloseBlock(target_, blockStart) ||
         Failed(fmt::format("the pixel block of stream {} cannot be closed in", r.outputStream));
}

bool CQMSExtraction::CopyVariable() {
  const int64_t blockStart = target_->SeekToEnd();
  if (blockStart < 0 || !reduce::WriteVarPixelsInfoFileBlock(target_, reduce::kOpenBlockSize))
    return Failed("the pixel block cannot be written to");
  const auto payloadStart = static_cast<uint64_t>(blockStart) + reduce::kInfoFileBlockHeaderSize;
  if (!varHeader_.Write(target_)) return Failed("the pixel block cannot be written to");
  for (uint16_t s = 0; s < streams_.size(); ++s) {
    SExtractStream& r = streams_[s];
    if (!r.selected) continue;
    const int64_t at = target_->SeekToEnd();
    if (at < 0 || static_cast<uint64_t>(at) < payloadStart) return Failed("the pixel block cannot be written to");
    varHeader_.positions[r.outputStream] = static_cast<uint64_t>(at) - payloadStart;
    r.streamHeader.stream = r.outputStream;
    // Every record written holds one frame.
    r.streamHeader.framesPerPacket = 0;
    if (!r.streamHeader.Write(target_))
      return Failed(fmt::format("the header of stream {} cannot be written to", r.outputStream));
    if (!FrameLoop(s, payloadStart)) return false;
  }
  if (!SeekTo(target_, payloadStart) || !varHeader_.Write(target_) || !CloseBlock(target_, blockStart))
    return Failed("the pixel block cannot be closed in");
  return true;
}

}  // namespace tqa::file
