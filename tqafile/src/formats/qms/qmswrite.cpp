// Writing a QMS file: the factory hooks, both Create forms, both PutFrame forms, finishing
// and renaming.
//
// Crash safety: a frame is appended as a whole record first; only when every byte of it is
// in the container are its index entry and counters written. A failed write truncates the
// container (and the index file) back to where the record began, so a refused or failed
// frame leaves nothing behind and the next frame starts clean. A writer stopped at any
// moment leaves an unfinished file that opens with every complete record.

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "formats/qms/qmslayout.h"
#include "framework/formatlimits.h"
#include "formats/qms/vectorfile.h"
#include "tqa/ascii.h"
#include "tqa/beingwritten.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/path.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/typeddata.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/filter.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameheader.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"

namespace tqa::file {

namespace {

constexpr uint32_t kCreateFlagUserHeaders = 0x80;
constexpr uint32_t kCreateFlagManyStreams = 0x800;
constexpr uint32_t kCreateMode = EOpenMode::CreateAlways | EOpenMode::Read | EOpenMode::Write;  // 0x38
constexpr uint8_t kPresets = 8;
// {7525DAE9-627A-4550-85DC-23B7541AE7CC}, "BayerGRBG".
constexpr SGuid kBayerGRBG{0x7525DAE9, 0x627A, 0x4550, {0x85, 0xDC, 0x23, 0xB7, 0x54, 0x1A, 0xE7, 0xCC}};

std::optional<int16_t> Bias16(const CDateTime& time) {
  const std::optional<int> bias = time.timeZoneBias();
  if (!bias) return std::nullopt;
  return static_cast<int16_t>(*bias);
}

// The 32-byte frame-time record into bytes (which keeps its room from frame to frame);
// fileTime is the time's file-time count.
void PutFrameTimeRecord(std::vector<uint8_t>& bytes, uint8_t preset, int64_t fileTime, const CDateTime& time,
                        uint64_t counter) {
  reduce::SBasicFrameHeader record;
  record.preset = preset;
  record.time = fileTime;
  record.frameNumber = counter;
  record.timeFlags = reduce::EncodeTimeFlags(time.clock(), time.timeZoneType(), Bias16(time));
  bytes.resize(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
}

// Back to a length written earlier; false when the file cannot be cut.
bool TruncateTo(IFile* file, int64_t size) { return file->SetSize(size) && file->Seek(size, IFile::kBegin) == size; }

// The frame-header record of the stream: the one for no preset, else the first of presets
// 0 to 7.
std::shared_ptr<reduce::CFrameHeaderReduceObject> StreamFrameHeader(reduce::CReduceObjectArray& records,
                                                                    uint16_t stream) {
  if (!records.HasObjectOfTypeForStream(reduce::CFrameHeaderReduceObject::typeID, stream, true)) return nullptr;
  auto header = records.GetObjectOfTypeForStream<reduce::CFrameHeaderReduceObject>(stream, -1, false);
  for (int p = 0; !header && p < kPresets; ++p)
    header = records.GetObjectOfTypeForStream<reduce::CFrameHeaderReduceObject>(stream, p, false);
  return header;
}

template <class T>
bool Holds(reduce::CReduceObjectArray& records) {
  return records.HasObjectOfType(T::classTypeID(), true);
}

}  // namespace

namespace qms {

reduce::SIndexBlockHeader IndexHeaderFor(const CDateTime& time) {
  reduce::SIndexBlockHeader header;
  header.clock = static_cast<uint32_t>(time.clock());
  header.timeZoneType = static_cast<uint32_t>(time.timeZoneType());
  const std::optional<int16_t> bias = Bias16(time);
  header.hasTimeZoneBias = bias ? 1 : 0;
  header.timeZoneBias = bias.value_or(0);
  return header;
}

CIndexWriter::CIndexWriter() = default;
CIndexWriter::~CIndexWriter() = default;

bool CIndexWriter::Open() {
  file_ = tqa::fileSystem()->CreateTempFile();
  return file_ != nullptr;
}

void CIndexWriter::Start(const reduce::SIndexBlockHeader& described) {
  reduce::SIndexBlockHeader header;
  header.clock = described.clock;
  header.timeZoneType = described.timeZoneType;
  header.hasTimeZoneBias = described.hasTimeZoneBias;
  header.timeZoneBias = described.timeZoneBias;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  pending_.insert(pending_.begin(), bytes, bytes + sizeof header);
  started_ = true;
}

void CIndexWriter::Add(const reduce::SIndexBlockEntry& entry) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
  pending_.insert(pending_.end(), bytes, bytes + sizeof entry);
}

bool CIndexWriter::Pass() {
  if (pending_.size() < kPiece) return true;
  if (!file_) return false;
  // Behind what it holds whole; a piece cut short is no part of the index.
  if (file_->Seek(static_cast<int64_t>(passed_), IFile::kBegin) != static_cast<int64_t>(passed_) ||
      !file_->WriteBytes(pending_.data(), static_cast<uint32_t>(pending_.size())))
    return false;
  passed_ += pending_.size();
  pending_.clear();
  return true;
}

bool CIndexWriter::AppendTo(IFile* target, uint16_t stream) {
  if (!started_) Start(IndexHeaderFor(CDateTime::Now()));
  const int64_t start = target->SeekToEnd();
  if (start < 0) return false;
  reduce::SInfoFileBlock block;
  std::strncpy(block.name, kIndexName, sizeof block.name - 1);
  block.type = reduce::kIndexBlockType;
  block.version = kIndexVersion;
  block.preset = -1;
  block.frame = reduce::kInfoNoFrame;
  block.flags = kDataBlockFlags;
  block.stream = stream;
  block.size = passed_ + pending_.size();
  block.crc = 0;
  bool ok = reduce::WriteInfoFileBlock(target, block);
  if (ok && passed_ > 0)
    ok = file_ && file_->SeekToBegin() == 0 &&
         IFileSystem::Copy(file_.get(), target, static_cast<int64_t>(passed_), nullptr, nullptr);
  if (ok && !pending_.empty()) ok = target->WriteBytes(pending_.data(), static_cast<uint32_t>(pending_.size()));
  if (ok) return true;
  TruncateTo(target, start);
  return false;
}

uint64_t VarRecordBytes(const std::vector<uint8_t>* blocks, size_t count, uint64_t pixelBytes) {
  uint64_t size = 28 + pixelBytes;
  for (size_t k = 0; k < count; ++k) size += 4 + uint64_t{blocks[k].size()};
  return size;
}

bool PutVarRecordPrefix(IFile* out, uint16_t stream, const std::vector<uint8_t>* blocks, size_t count,
                        uint64_t pixelBytes, uint64_t limit) {
  const uint64_t size = VarRecordBytes(blocks, count, pixelBytes);
  if (size > std::min<uint64_t>(limit, std::numeric_limits<uint32_t>::max()) || count > 0xFFFF) return false;
  bool ok = out->PutGUID(reduce::kVariablePixelsFrameHeaderKind) && out->PutUInt32(static_cast<uint32_t>(size)) &&
            out->PutUInt16(stream) && out->PutUInt16(static_cast<uint16_t>(count));
  for (size_t k = 0; ok && k < count; ++k)
    ok = out->PutUInt32(static_cast<uint32_t>(blocks[k].size())) &&
         (blocks[k].empty() || out->WriteBytes(blocks[k].data(), static_cast<uint32_t>(blocks[k].size())));
  return ok && out->PutUInt32(static_cast<uint32_t>(pixelBytes));
}

}  // namespace qms

// ---- failures ----

void CQMSImagerFile::LogError(const char* operation, std::string_view what) const {
  const std::string name = filename.empty() ? std::string("a stream without a name") : toutf8(filename);
  logger()->WriteLine(fmt::format("CQMSImagerFile::{}: Error: {} \"{}\".", operation, what, name));
}

void CQMSImagerFile::WriteFailed(const std::string& what) {
  writeFailed = true;
  LogError("PutFrame", fmt::format("{}; no further frames are taken for", what));
}

void CQMSImagerFile::LimitReached(const std::string& what) { LogError("PutFrame", fmt::format("{}; refused for", what)); }

// ---- factory hooks ----

bool CQMSImagerFile::Register() {
  return imagerFileFactory()->Register("QMS", &CImagerFileFactory::CreateInstance<CQMSImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CQMSImagerFile>, &CanOpen, &CanOpenFile,
                                       &CanCreate, &GetDefaultExtension, &GetFileSet);
}

IImagerFile::ECanCreateResult CQMSImagerFile::CanCreate(reduce::CReduceObjectArray& records, uint32_t flags) {
  using R = ECanCreateResult;
  const auto source = records.GetSourceInfo(false);
  if (!source) return R::None;
  // Decoded frames are stored in the plain type of the pixel type's data type: frames that
  // arrive as another type would be cut or padded, so such a recording is left to the
  // formats that store it as it is.
  if ((flags & kCreateFlagUserHeaders) != 0) {
    for (uint16_t s = 0; s < std::max<uint16_t>(records.numStreams(), 1); ++s) {
      const auto info = records.GetSourceInfoForStream(s, false);
      if (info && info->dataType != PixelTypeToDataType(info->pixelType)) return R::None;
    }
  }
  if (source->pixelType == kBayerGRBG) return R::Full;
  const bool brevix = Holds<reduce::CBrevixFactoryCalReduceObject>(records);
  if (records.numStreams() > 1) return (flags & kCreateFlagManyStreams) != 0 && brevix ? R::Partial : R::Full;
  if (brevix) return R::Partial;
  if ((Holds<reduce::CCorrectionReduceObject>(records) || Holds<reduce::CRCalReduceObject>(records)) &&
      Holds<reduce::CTolvaneCameraInfoReduceObject>(records))
    return R::Full;
  if (Holds<reduce::CTolvaneFactoryCalReduceObject>(records)) return R::Partial;
  return R::Full;
}

std::wstring CQMSImagerFile::GetDefaultExtension(reduce::CReduceObjectArray&, uint32_t) { return L".qms"; }

bool CQMSImagerFile::GetFileSet(std::vector<std::wstring>& files, IFileSystem*, const std::wstring& path, uint32_t) {
  files.push_back(path);
  return true;
}

// ---- creating ----

bool CQMSImagerFile::Create(std::unique_ptr<IFile>&& target, reduce::CReduceObjectArray& records, uint32_t flags) {
  Close();
  return CreateImpl(target, records, flags);
}

bool CQMSImagerFile::CreateImpl(std::unique_ptr<IFile>& target, reduce::CReduceObjectArray& records, uint32_t flags) {
  if (!target) return false;
  records.Duplicate(reduceObjects_);
  const uint16_t n = reduceObjects_.numStreams();
  writing = true;
  variablePixels = n > 1;
  userHeaders = (flags & kCreateFlagUserHeaders) != 0;
  streams.reserve(n);
  for (uint16_t s = 0; s < n; ++s) {
    CQMSImagerFileStream& stream = streams.emplace_back(this, s);
    const auto source = reduceObjects_.GetSourceInfoForStream(s, false);
    if (!source) return false;
    // The file claims the frames it holds: none until finishing counts them.
    for (auto& preset : source->presets) preset.numFrames = 0;
    stream.streamHeader.Init(source, true);
    stream.filter_ = reduce::filterFactory()->CreateByPixelType(source->pixelType);
    if (!stream.filter_) {
      logger()->WriteLine(fmt::format("CQMSImagerFile::Create: Can't create filter for pixel type: {}",
                                      PixelTypeToString(source->pixelType)));
      return false;
    }
    stream.timeRecord = !stream.filter_->HasTime(source->pixelType);
    stream.width_ = source->imageWidth;
    stream.height_ = source->imageHeight;
    // A frame is one record: one whose size the layout cannot state is no recording.
    auto fits = [&](uint64_t bytes) {
      const uint64_t limit = detail::FormatLimits().qmsRecordBytes;
      if (bytes + (stream.timeRecord ? sizeof(reduce::SBasicFrameHeader) : 0) <= limit) return true;
      LogError("Create", fmt::format("frames of {} bytes are more than a record holds: QMS holds records of at most "
                                     "{}; nothing is written to",
                                     bytes, detail::LimitText(limit)));
      return false;
    };
    if (userHeaders) {
      stream.frameHeaderReady = false;
      stream.pixelType = DataTypeToPixelType(PixelTypeToDataType(source->pixelType));
      const uint64_t bytes = uint64_t{source->imageHeight} *
                             static_cast<uint64_t>(std::max(PixelWidth(stream.pixelType), 0)) * source->imageWidth;
      if (!fits(bytes)) return false;
      stream.frameSize = static_cast<uint32_t>(bytes);
      source->pixelType = stream.pixelType;
      source->frameWidth = source->packetWidth = source->imageWidth;
      source->frameHeight = source->packetHeight = source->imageHeight;
      source->numFramesPerPacket = 0;
    } else {
      if (stream.filter_->HasVariableFrameSize(source->pixelType)) variablePixels = true;
      stream.frameHeaderReady = true;
      stream.pixelType = source->pixelType;
      const uint64_t bytes = uint64_t{source->frameHeight} *
                             static_cast<uint64_t>(std::max(PixelWidth(source->pixelType), 0)) * source->frameWidth;
      // A variable record states its own size, frame by frame.
      if (!variablePixels && n <= 1 && !fits(bytes)) return false;
      stream.frameSize = static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
    }
    stream.dataType_ = PixelTypeToDataType(stream.pixelType);
    stream.indexHeaderPending = true;
    // Without its index file a stream could not be finished: refused here, not at the end.
    stream.indexWriter = std::make_unique<qms::CIndexWriter>();
    if (!stream.indexWriter->Open()) return false;
  }
  IFile* file = target.get();
  auto unwritten = [&] {
    LogError("Create", "the start of the recording cannot be written to");
    return false;
  };
  if (!variablePixels) {
    if (!reduce::SaveInfoFile(file, reduceObjects_, 16)) return unwritten();
    if (!userHeaders) {
      reduce::SPixelsHeader header;
      if (streams.empty() || !reduce::InitPixelsHeader(header, reduceObjects_.GetSourceInfo(false), true)) return false;
      CQMSImagerFileStream& stream = streams[0];
      if (stream.timeRecord) {
        reduce::SFrameBlockEntry slot;
        slot.type = qms::kFrameTimeBlockType;
        slot.frameBytes = sizeof(reduce::SBasicFrameHeader);
        header.frameBlocks[0] = slot;
        header.frameHeaderBytes += slot.frameBytes;
        header.frameSize += slot.frameBytes;
        stream.writeBlocks.push_back({slot.type, slot.frameBytes});
      }
      stream.dataOffset = static_cast<uint64_t>(file->GetPosition()) + reduce::kInfoFileBlockHeaderSize;
      if (!reduce::WritePixelsHeader(file, header)) return unwritten();
      stream.firstFrameOffset = static_cast<uint64_t>(file->GetPosition());
      stream.frameStride = header.frameSize;
    }
  } else {
    if (!reduce::SaveInfoFile(file, reduceObjects_, 16) || !reduce::WriteVarPixelsInfoFileBlock(file, reduce::kOpenBlockSize))
      return unwritten();
    const auto payload = static_cast<uint64_t>(file->GetPosition());
    varPixelsHeader.positions.clear();
    if (!userHeaders) {
      uint64_t offset = reduce::SVariablePixelsHeader::calcSizeWithNumStreams(n);
      for (CQMSImagerFileStream& stream : streams) {
        varPixelsHeader.positions.push_back(offset);
        if (stream.timeRecord) {
          reduce::SVariableFrameBlockEntry entry;
          entry.type = qms::kFrameTimeBlockType;
          stream.streamHeader.entries.push_back(entry);
          stream.writeBlocks.push_back({entry.type, 0});
        }
        offset += stream.streamHeader.calcSize();
        stream.dataOffset = payload;
      }
      if (!varPixelsHeader.Write(file)) return unwritten();
      for (const CQMSImagerFileStream& stream : streams)
        if (!stream.streamHeader.Write(file)) return unwritten();
    } else {
      for (CQMSImagerFileStream& stream : streams) {
        varPixelsHeader.positions.push_back(~uint64_t{0});
        stream.dataOffset = payload;
      }
      if (!varPixelsHeader.Write(file)) return unwritten();
    }
  }
  // Marked last: a start refused above leaves the caller's stream as it came.
  if (!MarkBeingWritten(target.get(), "CQMSImagerFile::Create")) return false;
  file_ = std::move(target);
  appendAt_ = -1;
  return true;
}

bool CQMSImagerFile::Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                            uint32_t flags) {
  Close();
  if (fs == nullptr) return false;
  std::wstring name = path;
  if (!ascii_case_ends_with(name, std::wstring_view(L".qms"))) name += L".qms";
  // An existing file of the name is emptied only once no update or other writer holds it.
  std::unique_ptr<IFile> opened = CreateBeingWritten(fs, name, kCreateMode, "CQMSImagerFile::Create");
  if (!opened) return false;
  filename = name;
  if (CreateImpl(opened, records, flags)) {
    fileSystem_ = fs;
    return true;
  }
  // A start that could not be written is no recording: the file made for it goes.
  opened.reset();
  fs->RemoveFile(name);
  Close();
  return false;
}

bool CQMSImagerFile::ChangeName(const std::wstring& name, bool) {
  const std::wstring newName = name + L".qms";
  if (!path::IsSamePath(filename, newName)) {
    renamePending = true;
    newFilename = newName;
  }
  return true;
}

// ---- finishing ----

// Finishing keeps what the frames made readable: the open pixel block is closed first (a
// header rewrite that changes its size alone), so that nothing appended behind it is taken
// for pixels; the per-preset counts name only frames written whole; each index is appended
// whole or cut off again. A step that fails leaves the file opening with every frame
// written, and the failure is reported.
bool CQMSImagerFile::FinishFile() {
  if (!writing || !file_) return true;
  writing = false;
  IFile* file = file_.get();
  const char* failedStep = nullptr;
  auto step = [&](bool ok, const char* what) {
    if (!ok && failedStep == nullptr) failedStep = what;
    return ok;
  };
  // A stream of frames given as images has its pixel header from its first frame on: one
  // that got none has it now, so that the recording opens with no frames.
  for (CQMSImagerFileStream& stream : streams) {
    if (stream.frameHeaderReady || writeFailed) continue;
    const bool ready = variablePixels ? stream.SetUpVariableImageStream() : stream.SetUpFixedImageStream();
    if (step(ready, "the header of a stream without frames cannot be written")) stream.frameHeaderReady = true;
  }
  std::vector<reduce::SInfoFileBlock> blocks;
  const bool closed = step(file->SeekToBegin() == 0 && reduce::ScanInfoFile(file, blocks, 0) &&
                               qms::PatchOpenLastBlock(file, blocks),
                           "its pixel block cannot be closed");
  std::vector<Span<uint32_t>> counts;
  counts.reserve(streams.size());
  // A stream that got no frame keeps the presets it was described with: counting would
  // leave it none, and a recording without an available preset cannot be shown.
  for (CQMSImagerFileStream& stream : streams)
    counts.emplace_back(stream.presetFrameCounts.data(), stream.numFrames_ > 0 ? kPresets : 0);
  if (closed) {
    step(reduce::FinishQMSFile(file, Span<Span<uint32_t>>(counts.data(), counts.size()), true),
         "its frame counts cannot be written");
    for (CQMSImagerFileStream& stream : streams) step(stream.FinishFile(), "a frame index cannot be written");
    if (userHeaders && variablePixels && !streams.empty()) {
      step(file->Seek(static_cast<int64_t>(streams[0].dataOffset), IFile::kBegin) ==
                   static_cast<int64_t>(streams[0].dataOffset) &&
               varPixelsHeader.Write(file),
           "its stream header places cannot be written");
    }
  }
  step(file->Sync(), "it cannot be written to the disk");
  for (CQMSImagerFileStream& stream : streams) stream.indexWriter.reset();
  EndBeingWritten(file);
  if (failedStep == nullptr) return true;
  LogError("FinishFile", fmt::format("{}; the recording is left unfinished:", failedStep));
  return false;
}

bool CQMSImagerFileStream::FinishFile() {
  if (!indexWriter) return true;
  return indexWriter->AppendTo(owner->file_.get(), streamNumber_);
}

// ---- frames ----

bool CQMSImagerFileStream::AppendRecord(const std::vector<uint8_t>& prefix, const uint8_t* pixels, uint64_t rowBytes,
                                        uint64_t rows, uint64_t rowStride, uint8_t preset, int64_t fileTime,
                                        const CDateTime& time) {
  IFile* container = owner->file_.get();
  if (container == nullptr || !indexWriter || owner->writeFailed) return false;
  const uint64_t pixelBytes = rowBytes * rows;
  const uint64_t recordBytes = prefix.size() + pixelBytes;
  if (!RecordFits(recordBytes)) return false;
  // The index gathered so far goes to its scratch file before the record, so that the
  // record's write is the frame's last: a frame reported as failed is never in the file.
  if (!indexWriter->Pass()) {
    owner->WriteFailed(fmt::format("the frame index of stream {} cannot be kept in its scratch file beside",
                                   streamNumber_));
    return false;
  }
  // The writer alone places the container while it writes (its frames are read once it
  // is finished), so the end the last record left is where the next one goes.
  const int64_t start = owner->appendAt_ >= 0 ? owner->appendAt_ : container->SeekToEnd();
  owner->appendAt_ = -1;
  if (start < 0 || static_cast<uint64_t>(start) < dataOffset) return false;
  // One write for the record: a small one, or one whose rows are not packed, is put
  // together first; a large packed image goes from where it is, behind its frame blocks.
  constexpr uint64_t kGather = 16 << 10;
  const bool packed = rows <= 1 || rowStride == rowBytes;
  bool ok = true;
  errno = 0;
  if (recordBytes <= kGather || !packed) {
    recordBuffer.resize(recordBytes);
    if (!prefix.empty()) std::memcpy(recordBuffer.data(), prefix.data(), prefix.size());
    uint8_t* to = recordBuffer.data() + prefix.size();
    if (packed) {
      if (pixelBytes > 0) std::memcpy(to, pixels, pixelBytes);
    } else if (rowBytes > 0) {
      for (uint64_t r = 0; r < rows; ++r) std::memcpy(to + r * rowBytes, pixels + r * rowStride, rowBytes);
    }
    ok = recordBytes == 0 || container->WriteBytes(recordBuffer.data(), static_cast<uint32_t>(recordBytes));
  } else {
    ok = (prefix.empty() || container->WriteBytes(prefix.data(), static_cast<uint32_t>(prefix.size()))) &&
         container->WriteBytes(pixels, static_cast<uint32_t>(pixelBytes));
  }
  if (!ok) {
    const std::string reason = qms::ReasonOf(errno);
    // A record that cannot be cut off again is shorter than a record: no frame counts it.
    TruncateTo(container, start);
    owner->WriteFailed(fmt::format("frame {} of stream {} cannot be written{} to", numFrames_, streamNumber_, reason));
    return false;
  }
  if (indexHeaderPending) {
    indexHeader = qms::IndexHeaderFor(time);
    indexWriter->Start(indexHeader);
    indexHeaderPending = false;
  }
  reduce::SIndexBlockEntry entry;
  entry.preset = preset;
  entry.time = fileTime;
  entry.frameOffset = static_cast<uint64_t>(start) - dataOffset;
  indexWriter->Add(entry);
  ++presetFrameCounts[preset];
  ++numFrames_;
  owner->appendAt_ = start + static_cast<int64_t>(recordBytes);
  return true;
}

bool CQMSImagerFileStream::RecordFits(uint64_t bytes) {
  const uint64_t limit = detail::FormatLimits().qmsRecordBytes;
  if (bytes <= limit) return true;
  owner->LimitReached(fmt::format("frame {} of stream {} would make a record of {} bytes: QMS holds records of at most "
                                  "{}",
                                  numFrames_, streamNumber_, bytes, detail::LimitText(limit)));
  return false;
}

// The stream holds no more frames than its frame numbers count; said once.
bool CQMSImagerFileStream::Full() {
  const uint64_t limit = detail::FormatLimits().qmsFrames;
  if (numFrames_ < limit) return false;
  if (!fullLogged)
    owner->LimitReached(fmt::format("frame {} of stream {} is one too many: QMS holds at most {} in a stream",
                                    numFrames_, streamNumber_, detail::FramesText(limit)));
  fullLogged = true;
  return true;
}

bool CQMSImagerFileStream::PutFrame(Span<const uint8_t> data, uint8_t preset, CDateTime time) {
  std::unique_lock<std::mutex> lock(owner->mutex, std::defer_lock);
  if (owner->streams.size() > 1) lock.lock();
  // Counters exist for presets 0 to 7 only; the image form belongs to files made with 0x80.
  if (!owner->writing || owner->userHeaders || preset >= kPresets || Full()) return false;
  const int64_t fileTime = time.asTimestampFiletime();
  std::vector<uint8_t>& prefix = prefixBuffer;
  prefix.clear();
  if (!owner->variablePixels) {
    if (data.size() != frameSize) return false;
    // Counted into a copy: the frame is counted only once it is written.
    std::array<uint32_t, 8> counts{};
    if (!filter_ || !filter_->CountPresets(data, pixelType, static_cast<uint16_t>(width_),
                                           static_cast<uint16_t>(height_), 0, counts.data()))
      return false;
    if (timeRecord) PutFrameTimeRecord(prefix, preset, fileTime, time, numFrames_);
  } else {
    const size_t blocks = timeRecord ? 1 : 0;
    blockBuffersOut.resize(blocks);
    if (timeRecord) PutFrameTimeRecord(blockBuffersOut[0], preset, fileTime, time, numFrames_);
    if (!RecordFits(qms::VarRecordBytes(blockBuffersOut.data(), blocks, data.size()))) return false;
    CVectorFile out(prefix);
    if (!qms::PutVarRecordPrefix(&out, streamNumber_, blockBuffersOut.data(), blocks, data.size(),
                                 detail::FormatLimits().qmsRecordBytes))
      return false;
  }
  return AppendRecord(prefix, data.data(), data.size(), data.empty() ? 0 : 1, data.size(), preset, fileTime, time);
}

bool CQMSImagerFileStream::BuildFrameBlocks(uint8_t preset, int64_t fileTime, const CDateTime& time,
                                            const std::shared_ptr<reduce::CFrameInfoReduceObject>& frameInfo,
                                            const std::shared_ptr<reduce::CFrameHeaderReduceObject>& frameHeader,
                                            std::vector<std::vector<uint8_t>>& blocks) {
  // The vectors keep their room from frame to frame.
  blocks.resize(writeBlocks.size());
  for (size_t k = 0; k < writeBlocks.size(); ++k) {
    const SWriteBlock& announced = writeBlocks[k];
    std::vector<uint8_t>& bytes = blocks[k];
    bytes.clear();
    if (announced.type == qms::kFrameTimeBlockType) {
      PutFrameTimeRecord(bytes, preset, fileTime, time, numFrames_);
    } else if (announced.type == qms::kUserFrameHeaderBlockType && userHeaderFilter) {
      CVectorFile out(bytes);
      if (!userHeaderFilter->WriteFrameHeader(frameInfo, &out)) return false;
    } else if (announced.type == qms::kVarUserFrameHeaderBlockType && varUserHeaderFilter) {
      CVectorFile out(bytes);
      if (!varUserHeaderFilter->WriteFrameHeader(frameInfo, &out)) return false;
    } else {
      // A camera or frame header: the frame's own bytes, which every record must carry.
      if (!frameHeader) return false;
      bytes = frameHeader->headerData;
    }
    // A fixed record has no room for a block of another length.
    if (!owner->variablePixels && bytes.size() != announced.size) return false;
  }
  return true;
}

bool CQMSImagerFileStream::SetUpFixedImageStream() {
  IFile* container = owner->file_.get();
  reduce::SPixelsHeader header;
  if (!reduce::InitPixelsHeader(header, owner->reduceObjects_.GetSourceInfoForStream(streamNumber_, false), true))
    return false;
  CMemFile config;
  std::vector<SWriteBlock> blocks;
  uint64_t blockBytes = 0;
  auto add = [&](SGuid type, uint32_t size, uint32_t configSize) {
    reduce::SFrameBlockEntry slot;
    slot.type = type;
    slot.frameBytes = size;
    slot.configBytes = configSize;
    if (header.AddFrameBlock(slot) < 0) return;
    blockBytes += size;
    header.frameHeaderBytes += size;
    header.configBytes += configSize;
    blocks.push_back({type, size});
  };
  header.frameHeaderBytes = 0;
  header.configBytes = 0;
  add(qms::kFrameTimeBlockType, sizeof(reduce::SBasicFrameHeader), 0);
  SGuid type;
  uint32_t size = 0;
  const auto streamHeaderRecord = StreamFrameHeader(owner->reduceObjects_, streamNumber_);
  if (filter_ && filter_->HasHeader(header.pixelType) &&
      filter_->GetHeaderInfo(header.pixelType, header.imageWidth, header.imageHeight, header.pixelBytes, type, size)) {
    add(type, size, 0);
  } else if (streamHeaderRecord) {
    add(streamHeaderRecord->headerType, static_cast<uint32_t>(streamHeaderRecord->headerData.size()), 0);
  } else {
    auto userFilter = std::make_shared<reduce::CUserFrameHeaderFilter>();
    uint32_t configSize = 0;
    if (userFilter->CreateConfig(streamNumber_, owner->reduceObjects_, &config, size, configSize)) {
      userHeaderFilter = userFilter;
      add(qms::kUserFrameHeaderBlockType, size, configSize);
    }
  }
  header.frameWidth = header.imageWidth;
  header.frameHeight = header.imageHeight;
  header.packetWidth = header.frameWidth;
  header.packetHeight = header.frameHeight;
  header.framesPerPacket = 0;
  header.pixelType = DataTypeToPixelType(PixelTypeToDataType(header.pixelType));
  header.bytesPerPixel = static_cast<uint16_t>(std::max(PixelWidth(header.pixelType), 0));
  const uint64_t pixelBytes = uint64_t{header.bytesPerPixel} * header.frameHeight * header.frameWidth;
  if (!RecordFits(blockBytes + pixelBytes)) {
    userHeaderFilter.reset();
    return false;
  }
  header.pixelBytes = static_cast<uint32_t>(pixelBytes);
  header.frameSize = header.frameHeaderBytes + header.pixelBytes;
  header.dataOffset = header.headerSize + header.configBytes;
  owner->appendAt_ = -1;
  const int64_t start = container->SeekToEnd();
  dataOffset = static_cast<uint64_t>(start) + reduce::kInfoFileBlockHeaderSize;
  bool ok = reduce::WritePixelsHeader(container, header);
  if (ok && userHeaderFilter && config.size() > 0)
    ok = container->WriteBytes(config.data(), static_cast<uint32_t>(config.size()));
  if (!ok) {
    TruncateTo(container, start);
    userHeaderFilter.reset();
    owner->WriteFailed(fmt::format("the pixel header of stream {} cannot be written to", streamNumber_));
    return false;
  }
  firstFrameOffset = static_cast<uint64_t>(container->GetPosition());
  frameStride = header.frameSize;
  writeBlocks = std::move(blocks);
  owner->appendAt_ = -1;
  return true;
}

bool CQMSImagerFileStream::SetUpVariableImageStream() {
  IFile* container = owner->file_.get();
  reduce::SVariablePixelsStreamHeader header = streamHeader;
  std::vector<SWriteBlock> blocks;
  auto add = [&](SGuid type, std::vector<uint8_t> data) {
    reduce::SVariableFrameBlockEntry entry;
    entry.type = type;
    entry.dataLength = static_cast<uint32_t>(data.size());
    entry.entrySize = 28 + entry.dataLength;
    entry.data = std::move(data);
    header.entries.push_back(std::move(entry));
    blocks.push_back({type, 0});
  };
  if (timeRecord) add(qms::kFrameTimeBlockType, {});
  SGuid type;
  uint32_t size = 0;
  const uint64_t imageBytes = uint64_t{width_} * height_ * static_cast<uint64_t>(std::max(PixelWidth(pixelType), 0));
  const auto streamHeaderRecord = StreamFrameHeader(owner->reduceObjects_, streamNumber_);
  if (filter_ && filter_->HasHeader(header.pixelType) &&
      filter_->GetHeaderInfo(header.pixelType, header.width, header.height, static_cast<uint32_t>(imageBytes), type,
                             size)) {
    add(type, {});
  } else if (streamHeaderRecord) {
    add(streamHeaderRecord->headerType, {});
  } else {
    auto userFilter = std::make_shared<reduce::CVariableUserFrameHeaderFilter>();
    std::vector<uint8_t> config;
    CVectorFile out(config);
    uint32_t configSize = 0;
    if (userFilter->CreateConfig(streamNumber_, owner->reduceObjects_, &out, configSize)) {
      varUserHeaderFilter = userFilter;
      add(qms::kVarUserFrameHeaderBlockType, std::move(config));
    }
  }
  header.pixelType = DataTypeToPixelType(PixelTypeToDataType(header.pixelType));
  header.framesPerPacket = 0;
  owner->appendAt_ = -1;
  const int64_t start = container->SeekToEnd();
  if (start < 0 || static_cast<uint64_t>(start) < dataOffset || !header.Write(container)) {
    TruncateTo(container, start);
    varUserHeaderFilter.reset();
    owner->WriteFailed(fmt::format("the header of stream {} cannot be written to", streamNumber_));
    return false;
  }
  owner->varPixelsHeader.positions[streamNumber_] = static_cast<uint64_t>(start) - dataOffset;
  streamHeader = std::move(header);
  writeBlocks = std::move(blocks);
  return true;
}

bool CQMSImagerFileStream::PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) {
  auto frameInfo = records.GetFrameInfo(preset, false);
  // A source that keeps no frame information (plain pictures, raw frames) is recorded all
  // the same: its frames carry no time and an empty user header.
  if (!frameInfo) {
    frameInfo = std::make_shared<reduce::CFrameInfoReduceObject>();
    frameInfo->Default();
    frameInfo->preset = preset;
  }
  const auto frameHeader = std::dynamic_pointer_cast<reduce::CFrameHeaderReduceObject>(
      records.GetObjectOfType(reduce::CFrameHeaderReduceObject::typeID, preset, false));
  std::unique_lock<std::mutex> lock(owner->mutex, std::defer_lock);
  if (owner->streams.size() > 1) lock.lock();
  if (!owner->writing || !owner->userHeaders || preset >= kPresets || image.data == nullptr || Full()) return false;
  const int elementSize = DataTypeWidth(image.type);
  const uint64_t rowBytes = image.width * static_cast<uint64_t>(std::max(elementSize, 0));
  const uint64_t planes = image.planes == 0 ? 1 : image.planes;
  if (elementSize <= 0 || planes != 1 || image.rowStride < rowBytes || rowBytes * image.height != frameSize ||
      frameSize == 0)
    return false;
  if (owner->writeFailed) return false;
  if (!frameHeaderReady) {
    const bool ready = owner->variablePixels ? SetUpVariableImageStream() : SetUpFixedImageStream();
    if (!ready) return false;
    frameHeaderReady = true;
  }
  const CDateTime& time = frameInfo->frameTime;
  const int64_t fileTime = time.asTimestampFiletime();
  std::vector<std::vector<uint8_t>>& blocks = blockBuffersOut;
  if (!BuildFrameBlocks(preset, fileTime, time, frameInfo, frameHeader, blocks)) return false;
  std::vector<uint8_t>& prefix = prefixBuffer;
  prefix.clear();
  CVectorFile out(prefix);
  if (owner->variablePixels) {
    if (!RecordFits(qms::VarRecordBytes(blocks.data(), blocks.size(), frameSize))) return false;
    if (!qms::PutVarRecordPrefix(&out, streamNumber_, blocks.data(), blocks.size(), frameSize,
                                 detail::FormatLimits().qmsRecordBytes))
      return false;
  } else {
    for (const auto& b : blocks)
      if (!b.empty()) out.WriteBytes(b.data(), static_cast<uint32_t>(b.size()));
    if (prefix.size() + uint64_t{frameSize} != frameStride) return false;
  }
  return AppendRecord(prefix, static_cast<const uint8_t*>(image.data), rowBytes, image.height, image.rowStride, preset,
                      fileTime, time);
}

}  // namespace tqa::file
