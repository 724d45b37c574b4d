// The raw reader: opening (side files, shape, preset map), frame loading through the
// packet buffer, decoding through the pixel type's filter, and the preset map.

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/frameio.h"
#include "framework/framesheld.h"
#include "framework/rawopeners.h"
#include "tqa/decodelimits.h"
#include "tqa/filesystem.h"
#include "tqa/path.h"
#include "tqa/pixeltypes.h"
#include "tqafile/rawfile.h"
#include "tqareduce/filter.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/infofile.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

// The largest frame or packet the reader takes from a data file of fileSize bytes: one
// read of IFile, and no more than a decoder may make of the file.
uint64_t MaxChunk(int64_t fileSize) {
  // The 32-bit cap is what makes the later narrowing of frame and packet sizes to uint32_t
  // lossless.
  return std::min<uint64_t>(std::numeric_limits<uint32_t>::max(), DecodedSizeLimit(fileSize));
}

// An empty pointer tells the caller that the open failed. Flags of 0 leave the packet layout of
// the info file in force.
std::shared_ptr<IImagerFile> OpenFiles(std::unique_ptr<IFile>&& data, std::unique_ptr<IFile>&& info) {
  auto raw = std::make_shared<CRawImagerFile>();
  if (raw->Open(std::move(data), std::move(info), 0)) return raw;
  return {};
}

std::shared_ptr<IImagerFile> OpenPaths(IFileSystem* fs, const std::wstring& dataPath, const std::wstring& infoPath) {
  auto raw = std::make_shared<CRawImagerFile>();
  if (raw->Open(fs, dataPath, infoPath, 0)) return raw;
  return {};
}

}  // namespace

bool CRawImagerFile::Install() { return InstallRawOpeners({&OpenFiles, &OpenPaths}); }

CRawImagerFile::CRawImagerFile() = default;

CRawImagerFile::~CRawImagerFile() { Close(); }

// Looks for the info file under two names: for "a.raw" first "a.raw.info", then "a.info", so the
// appended form wins when both exist. With neither present it returns before Close runs, and a
// recording that was already open stays open.
bool CRawImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  if (fs == nullptr) return false;
  const std::wstring appended = path + L".info";
  if (fs->IsFile(appended)) return Open(fs, path, appended, flags);
  const std::wstring replaced = path::ChangeExtension(path, L".info");
  if (fs->IsFile(replaced)) return Open(fs, path, replaced, flags);
  return false;
}

bool CRawImagerFile::Open(IFileSystem* fs, const std::wstring& dataPath, const std::wstring& infoPath,
                          uint32_t flags) {
  // Has to come before the assignments below, since Close clears the paths, fs_ and data_. From
  // here on each failure closes again, so a failed open leaves no half-described recording.
  Close();
  if (fs == nullptr) return false;
  dataPath_ = dataPath;
  infoPath_ = infoPath;
  fs_ = fs;
  data_ = fs->OpenFile(dataPath, kDataOpenMode);
  if (!data_) {
    Close();
    return false;
  }
  if (!reduce::LoadInfoFile(fs, infoPath, records_, 0)) {
    Close();
    return false;
  }
  const std::wstring psmap = dataPath + L".psmap";
  // Describe reads data_, records_ and fs_, so it runs after all three are set. An empty name
  // means there is no side file and the preset map stays temporary.
  if (!Describe(flags, fs->IsFile(psmap) ? psmap : std::wstring())) {
    Close();
    return false;
  }
  return true;
}

// Takes over the data file, while info is only read and remains the caller's. No path or file
// system is recorded here, so IsOwnFile answers false for such a recording and no side file is
// used for the preset map.
bool CRawImagerFile::Open(std::unique_ptr<IFile>&& data, std::unique_ptr<IFile>&& info, uint32_t flags) {
  Close();
  if (!data || !info) return false;
  data_ = std::move(data);
  if (!reduce::LoadInfoFile(info.get(), records_, 0) || !Describe(flags, {})) {
    Close();
    return false;
  }
  return true;
}

// Turns the source info into filter, frame layout, frame count, buffers and preset map. It returns
// false midway with members partly set and relies on both Open overloads to call Close then.
bool CRawImagerFile::Describe(uint32_t flags, const std::wstring& psmap) {
  const auto info = records_.GetSourceInfo(false);
  if (!info) return false;
  filter_ = reduce::filterFactory()->CreateByPixelType(info->pixelType);
  if (!filter_) return false;
  for (uint32_t p = 0; p < kPresets; ++p) available_[p] = info->presets[p].available;
  dataType_ = info->dataType;
  pixelType_ = info->pixelType;
  baseUnit_ = info->baseUnit;
  baseTempType_ = info->baseTempType;
  width_ = info->imageWidth;
  height_ = info->imageHeight;

  const int pixelWidth = PixelWidth(pixelType_);
  // Checked before the casts to unsigned below, where a negative width would become a huge one.
  if (pixelWidth <= 0) return false;
  // 64-bit products of 16-bit fields: they cannot overflow, and anything past what the
  // data file can hold is refused before a buffer exists.
  const int64_t fileSize = data_->GetSize();
  if (fileSize < 0) return false;
  const uint64_t maxChunk = MaxChunk(fileSize);
  // The stored frame may have other dimensions than the image, so its size comes from the frame
  // fields: 640 wide, 2 bytes a pixel and 512 high give 655360 bytes.
  const uint64_t frameSize = uint64_t{info->frameWidth} * static_cast<uint64_t>(pixelWidth) * info->frameHeight;
  const uint64_t packetSize = uint64_t{info->packetWidth} * static_cast<uint64_t>(pixelWidth) * info->packetHeight;
  if (frameSize == 0 || frameSize > maxChunk) return false;
  // From here on 0 means that frames lie back to back in the file. The flag forces that layout
  // even if the info file declares packets.
  framesPerPacket_ = (flags & kFlagPlainFrames) != 0 ? 0 : info->numFramesPerPacket;
  uint64_t frames = 0;
  if (framesPerPacket_ != 0) {
    if (packetSize == 0 || packetSize > maxChunk) return false;
    // Dividing first drops an incomplete packet at the end: 2,500,000 bytes in packets of
    // 1,000,000 with 4 frames each give 2 * 4 = 8 frames, not 10.
    frames = static_cast<uint64_t>(fileSize) / packetSize * framesPerPacket_;
  } else {
    frames = static_cast<uint64_t>(fileSize) / frameSize;
  }
  // A small packet that claims many large frames would yield gigabytes from a few bytes.
  if (!detail::FramesHeld(frames, frameSize, static_cast<uint64_t>(fileSize), packetSize, framesPerPacket_))
    return false;
  // All bits set means no frame: the last frame number stays below it.
  frameCount_ = static_cast<uint32_t>(std::min<uint64_t>(frames, kNoFrame - 1));
  frameSize_ = static_cast<uint32_t>(frameSize);
  packetSize_ = framesPerPacket_ != 0 ? static_cast<uint32_t>(packetSize) : 0;
  superframing_ = info->superframing;
  presetSequencing_ = info->presetSequencing;

  // Buffers only for frames that exist: a plain frame then fits in the file, a packet too.
  if (frameCount_ != 0) {
    // A recording without frames still opens. Its null frame buffer is one of the things LoadFrame
    // checks.
    frameBuffer_ = std::make_unique<uint8_t[]>(frameSize_);
    if (packetSize_ != 0) packetBuffer_ = std::make_unique<uint8_t[]>(packetSize_);
  }
  currentFrame_ = kNoFrame;
  currentPacket_ = -1;

  // A side file that cannot be opened for writing leaves the map on its temporary file,
  // filled below like a missing one.
  if (psmap.empty() || !presetMap_.Open(fs_, psmap)) presetMap_.Clear();
  // A map whose length differs from the frame count cannot be matched to the frames, so it is
  // rebuilt with every preset unknown. Presets are then found one by one on demand.
  if (presetMap_.GetCount() != frameCount_ && frameCount_ != 0) {
    presetMap_.Clear();
    std::vector<uint8_t> unknown(std::min<uint32_t>(frameCount_, TRawPresetMap::kWindowCount), kUnknownPreset);
    // Appends in blocks to keep the temporary vector small: 10 frames with a window of 4 would go
    // in as 4, 4 and 2.
    for (uint32_t done = 0; done < frameCount_;) {
      const uint32_t n = std::min<uint32_t>(frameCount_ - done, static_cast<uint32_t>(unknown.size()));
      if (!presetMap_.Append(unknown.data(), n)) return false;
      done += n;
    }
  }
  // Must stay last: it may load frame 0, which needs the filter, buffers and map. GetPreset locks
  // mutex_, which is not recursive, so Describe must not be called with it held.
  initialPreset_ = GetPreset(0);
  return true;
}

// Runs before each open, after a failed one and from the destructor, so it has to work on an
// object that is already closed.
void CRawImagerFile::Close() {
  filter_.reset();
  records_.Reset();
  dataType_ = EDataType::None;
  baseUnit_ = EUnit::None;
  baseTempType_ = ETempType::Error;
  pixelType_ = SGuid{};
  width_ = height_ = 0;
  initialPreset_ = 0;
  frameCount_ = 0;
  superframing_ = presetSequencing_ = false;
  dataPath_.clear();
  infoPath_.clear();
  fs_ = nullptr;
  // Back to a temporary file: a side file first receives every preset found.
  presetMap_.Open(nullptr, {});
  presetMap_.Clear();
  frameBuffer_.reset();
  currentFrame_ = kNoFrame;
  if (data_) data_->Close();
  data_.reset();
  frameSize_ = packetSize_ = 0;
  framesPerPacket_ = 0;
  packetBuffer_.reset();
  currentPacket_ = -1;
}

void CRawImagerFile::setStreamOffset(uint16_t offset) {
  if (offset == streamOffset_) return;
  // The difference wraps modulo 65536, so moving down works too: from 5 to 2 it is 65533, and
  // stream 5 becomes 65538, which is 2 in 16 bits.
  const auto delta = static_cast<uint16_t>(offset - streamOffset_);
  for (const auto& record : records_) record->stream = static_cast<uint16_t>(record->stream + delta);
  streamOffset_ = offset;
}

bool CRawImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  for (const auto& record : records_) {
    // Makes room first, so that the recording's record replaces one of the same type and preset
    // that the caller already holds for stream 0.
    records.RemoveObjectOfTypeForStream(record->GetTypeID(), 0, static_cast<int8_t>(record->preset));
    records.push_back(record);
  }
  return true;
}

bool CRawImagerFile::GetAvailablePresets(Span<bool> presets) {
  // The span may be longer than kPresets; the entries beyond it are set to false.
  for (size_t p = 0; p < presets.size(); ++p) presets[p] = p < kPresets && available_[p];
  return true;
}

// Brings the undecoded bytes of one frame into frameBuffer_. The caller must hold mutex_, because
// the buffers and the numbers saying what they contain are shared by all readers. Asking again for
// the current frame costs no file access.
bool CRawImagerFile::LoadFrame(uint32_t frame) {
  if (frame >= frameCount_ || !frameBuffer_) return false;
  if (frame == currentFrame_) return true;
  if (framesPerPacket_ == 0) {
    // Widened before multiplying: frame 5000 of 1,000,000 bytes starts at 5,000,000,000, which
    // does not fit in 32 bits.
    if (data_->Seek(int64_t{frame} * frameSize_, IFile::kBegin) < 0) return false;
    if (!data_->ReadBytes(frameBuffer_.get(), frameSize_)) return false;
    currentFrame_ = frame;
    return true;
  }
  // With 4 frames per packet, frame 10 is in packet 2 at position 2. Frames 8 to 11 share that
  // packet, so reading them in turn reads the file once.
  const auto packet = static_cast<int32_t>(frame / framesPerPacket_);
  if (packet != currentPacket_) {
    // The packet buffer no longer holds a whole packet once a read has started.
    currentPacket_ = -1;
    currentFrame_ = kNoFrame;
    if (data_->Seek(int64_t{packet} * packetSize_, IFile::kBegin) < 0) return false;
    if (!data_->ReadBytes(packetBuffer_.get(), packetSize_)) return false;
    currentPacket_ = packet;
  }
  if (!filter_->StoreFrame(Span<const uint8_t>(packetBuffer_.get(), packetSize_), pixelType_,
                           static_cast<uint16_t>(width_), static_cast<uint16_t>(height_), framesPerPacket_,
                           static_cast<uint16_t>(frame % framesPerPacket_),
                           Span<uint8_t>(frameBuffer_.get(), frameSize_))) {
    // The filter may have written part of the frame before failing, so the buffer must not count
    // as any frame.
    currentFrame_ = kNoFrame;
    return false;
  }
  currentFrame_ = frame;
  return true;
}

bool CRawImagerFile::GetFrame(uint32_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  return LoadFrame(frame);
}

// Shared by the image and the records-only calls; a null image selects the latter. The lock is
// held through parsing because the filter reads frameBuffer_, which another thread's load would
// overwrite. The preset is set only on success.
bool CRawImagerFile::Decode(uint32_t frame, TypedImageView* image, uint8_t& preset,
                            reduce::CReduceObjectArray& records) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!LoadFrame(frame)) return false;
  const Span<const uint8_t> bytes(frameBuffer_.get(), frameSize_);
  const auto w = static_cast<uint16_t>(width_);
  const auto h = static_cast<uint16_t>(height_);
  uint8_t p = 0;
  const auto parse = [&](const TypedImageView& rows) {
    return filter_->ParseFrame(bytes, pixelType_, w, h, streamOffset_, rows, records, p);
  };
  const bool parsed = image != nullptr ? detail::DecodeIntoRows(*image, parse)
                                       : filter_->ParseReduceObjects(bytes, pixelType_, w, h, streamOffset_, records, p);
  if (!parsed) return false;
  // Parsing yields the preset anyway, so noting it can spare GetPreset a later load of this frame.
  presetMap_[frame] = p;
  preset = p;
  return true;
}

bool CRawImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) {
  return Decode(frame, &image, preset, records);
}

bool CRawImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  return Decode(frame, nullptr, preset, records);
}

// Expects mutex_ to be held. Values below kUnknownPreset count as found and are not looked up
// again.
bool CRawImagerFile::UpdatePresetMapLocked(uint32_t frame) {
  if (frame >= frameCount_) return false;
  if (presetMap_[frame] < kUnknownPreset) return true;
  if (!LoadFrame(frame)) return false;
  uint8_t p = 0;
  // A filter without a preset parser says false and leaves 0: such recordings are all preset 0.
  (void)filter_->ParsePreset(Span<const uint8_t>(frameBuffer_.get(), frameSize_), pixelType_,
                             static_cast<uint16_t>(width_), static_cast<uint16_t>(height_), p);
  presetMap_[frame] = p;
  return true;
}

bool CRawImagerFile::UpdatePresetMap(uint32_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  return UpdatePresetMapLocked(frame);
}

// A frame number out of range gives 0. If the frame cannot be loaded, its map entry is unchanged
// and the unknown marker is returned, so callers must be ready for a value that is no preset.
int CRawImagerFile::GetPreset(uint32_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (frame >= frameCount_) return 0;
  UpdatePresetMapLocked(frame);
  return presetMap_[frame];
}

}  // namespace tqa::file
