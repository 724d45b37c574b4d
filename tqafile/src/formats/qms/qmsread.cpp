// Reading a QMS stream: loading a frame's stored bytes from either layout, decoding it
// through the stream's filter or copying it as stored, the completion of index entries
// whose preset and time are not known yet, times, the frame nearest to a time, presets
// and abated frames.
//
// The bytes come from a file that may be damaged or cut off: every read is checked and a
// short one fails the load and leaves nothing cached; the lengths a frame record gives
// are bounded by the record and by the buffers opening allowed; a frame is handed out as
// an image only when its bytes cover the image.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "formats/qms/qmslayout.h"
#include "framework/frameio.h"
#include "tqa/pixeltypes.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/filter.h"
#include "tqareduce/frameheader.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::file {

namespace {

using qms::SeekTo;

uint64_t Left(IFile* file) {
  const int64_t size = file->GetSize(), at = file->GetPosition();
  return size >= 0 && at >= 0 && size > at ? static_cast<uint64_t>(size - at) : 0;
}

uint64_t AbsDiff(int64_t a, int64_t b) {
  return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b) : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

// Bytes of an image of the type, wide and high, each row tightly packed; 0 when they do
// not fit 64 bits or the type has no width.
uint64_t ImageBytes(EDataType type, uint64_t width, uint64_t height) {
  const int32_t w = DataTypeWidth(type);
  if (w <= 0 || width == 0 || height == 0) return 0;
  const uint64_t row = width * static_cast<uint64_t>(w);
  if (row / width != static_cast<uint64_t>(w) || height > std::numeric_limits<uint64_t>::max() / row) return 0;
  return row * height;
}

// The view copy: same type, size and plane count; nothing to copy is a success.
bool CopyFrom(const TypedImageView& to, const TypedImageView& from) {
  if (to.type != from.type || to.width != from.width || to.height != from.height || to.planes != from.planes)
    return false;
  if (from.planes == 0 || from.width == 0 || from.height == 0) return true;
  if (!detail::SameShape(from, to)) return false;
  detail::CopyRows(from, to);
  return true;
}

// The 32-byte frame-time record from a frame block, zero-padded when the block is shorter.
reduce::SBasicFrameHeader FrameTimeRecord(const std::vector<uint8_t>& block) {
  reduce::SBasicFrameHeader record;
  if (!block.empty()) std::memcpy(&record, block.data(), std::min(block.size(), sizeof record));
  return record;
}

}  // namespace

uint16_t CQMSImagerFileStream::RecordStream() const {
  return static_cast<uint16_t>(owner->streamOffset_ + streamNumber_);
}

// Fixed layout: record k's frame-block data, then bytes of pixels.
bool CQMSImagerFileStream::ReadFixedRecord(uint64_t record, std::vector<uint8_t>& pixels, uint32_t bytes,
                                           uint8_t* into) {
  // A recording is read once it is finished: its writer alone places the container.
  IFile* file = owner->writing ? nullptr : owner->file_.get();
  if (file == nullptr) return false;
  const uint64_t step = uint64_t{frameStride} * record;
  if (record != 0 && step / record != frameStride) return false;
  if (firstFrameOffset > std::numeric_limits<uint64_t>::max() - step || !SeekTo(file, firstFrameOffset + step))
    return false;
  const size_t blocks = std::min<size_t>(streamHeader.entries.size(), blockBuffers.size());
  for (size_t j = 0; j < blocks; ++j)
    if (!blockBuffers[j].empty() && !detail::ReadFully(*file, blockBuffers[j].data(), blockBuffers[j].size()))
      return false;
  // Checked before the buffer grows, so a hostile size costs no memory.
  if (bytes > Left(file)) return false;
  if (into != nullptr) return detail::ReadFully(*file, into, bytes);
  if (pixels.size() < bytes) pixels.resize(bytes);
  return detail::ReadFully(*file, pixels.data(), bytes);
}

// Variable layout: the frame record that index entry `record` points to. Its lengths are
// the record's word, taken only where the record holds them.
bool CQMSImagerFileStream::ReadVariableRecord(uint32_t record, std::vector<uint8_t>& pixels, uint32_t capacity,
                                              uint32_t& bytes, uint8_t* into, uint32_t room) {
  IFile* file = owner->writing ? nullptr : owner->file_.get();
  reduce::SIndexBlockEntry entry;
  if (file == nullptr || !GetFrameIndexBlockEntryImpl(record, entry)) return false;
  if (entry.frameOffset > std::numeric_limits<uint64_t>::max() - dataOffset) return false;
  const uint64_t start = dataOffset + entry.frameOffset;
  reduce::SVariablePixelsBaseHeader base;
  if (!SeekTo(file, start) || !base.Read(file) || base.kind != reduce::kVariablePixelsFrameHeaderKind) return false;
  if (base.totalSize < qms::kVarBaseHeaderSize + 6 || base.totalSize - qms::kVarBaseHeaderSize > Left(file))
    return false;
  uint64_t inRecord = base.totalSize - qms::kVarBaseHeaderSize;
  uint16_t count = 0;
  if (!file->GetUInt16(count) || count > blockBuffers.size()) return false;
  inRecord -= 2;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (inRecord < 4 || !file->GetUInt32(length)) return false;
    inRecord -= 4;
    if (length > inRecord) return false;
    blockBuffers[i].resize(length);
    if (length > 0 && !detail::ReadFully(*file, blockBuffers[i].data(), length)) return false;
    inRecord -= length;
  }
  uint32_t length = 0;
  if (inRecord < 4 || !file->GetUInt32(length)) return false;
  inRecord -= 4;
  if (length > inRecord || length > capacity) return false;
  if (into != nullptr) {
    if (length != room || !detail::ReadFully(*file, into, length)) return false;
  } else {
    if (pixels.size() < length) pixels.resize(length);
    if (!detail::ReadFully(*file, pixels.data(), length)) return false;
  }
  bytes = length;
  return true;
}

bool CQMSImagerFileStream::GetFrameImpl(uint32_t frame) {
  if (frame >= numFrames_ || owner == nullptr) return false;
  if (frame == cachedFrame) return true;
  cachedFrame = kNoFrame;
  // A record's pixels into the buffer: a fixed record holds `size` bytes, a variable one
  // says how many it holds (at most the capacity) and sets `size`.
  auto load = [&](uint32_t record, std::vector<uint8_t>& pixels, uint32_t capacity, uint32_t& size) {
    if (!owner->variablePixels) return ReadFixedRecord(record, pixels, size);
    uint32_t bytes = 0;
    if (!ReadVariableRecord(record, pixels, capacity, bytes)) return false;
    size = bytes;
    return true;
  };
  if (framesPerPacket == 0) {
    if (!load(frame, frameBuffer, frameCapacity, frameSize)) return false;
  } else {
    const uint32_t packet = frame / framesPerPacket;
    if (static_cast<int64_t>(packet) != cachedPacket) {
      cachedPacket = -1;
      if (!load(packet, packetBuffer, packetCapacity, packetSize)) return false;
      if (packet <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) cachedPacket = static_cast<int32_t>(packet);
    }
    const uint32_t inPacket = frame % framesPerPacket;
    if (filter_) {
      if (frameBuffer.size() < frameSize) frameBuffer.resize(frameSize);
      filter_->StoreFrame(Span<const uint8_t>(packetBuffer.data(), packetSize), pixelType,
                          static_cast<uint16_t>(width_), static_cast<uint16_t>(height_), framesPerPacket,
                          static_cast<uint16_t>(inPacket), Span<uint8_t>(frameBuffer.data(), frameSize));
    } else {
      // Frames of a stored pixel type lie one after the other in their packet; a frame
      // the packet does not hold whole is not there.
      const uint64_t from = uint64_t{inPacket} * frameSize;
      if (from + frameSize > packetSize) return false;
      if (frameBuffer.size() < frameSize) frameBuffer.resize(frameSize);
      if (frameSize > 0) std::memcpy(frameBuffer.data(), packetBuffer.data() + from, frameSize);
    }
  }
  cachedFrame = frame;
  return true;
}

bool CQMSImagerFileStream::GetAndUpdateFrameIndexBlockEntryImpl(uint32_t frame, reduce::SIndexBlockEntry& entry) {
  if (!GetFrameIndexBlockEntryImpl(frame, entry)) return false;
  if (entry.preset < reduce::SIndexBlockEntry::kNoEntry) return true;
  // Loading may move the cache's windows, so the entry is looked up again to store it.
  if (!GetFrameImpl(frame)) return false;
  CDateTime time;
  uint64_t counter = 0;
  uint8_t preset = entry.preset;
  const auto w = static_cast<uint16_t>(width_), h = static_cast<uint16_t>(height_);
  if (filter_)
    filter_->ParseBasicInfo(Span<const uint8_t>(frameBuffer.data(), frameSize), pixelType, w, h, preset, counter, time);
  const auto& entries = streamHeader.entries;
  for (size_t j = 0; j < blockFilters.size() && j < entries.size(); ++j)
    if (blockFilters[j])
      blockFilters[j]->ParseBasicInfo(Span<const uint8_t>(blockBuffers[j]), entries[j].type, w, h, preset, counter, time);
  entry.preset = preset;
  const auto timed = std::find_if(entries.begin(), entries.end(),
                                  [](const auto& e) { return e.type == qms::kFrameTimeBlockType; });
  const size_t timedIndex = static_cast<size_t>(timed - entries.begin());
  if (timed != entries.end() && timedIndex < blockBuffers.size()) {
    const reduce::SBasicFrameHeader record = FrameTimeRecord(blockBuffers[timedIndex]);
    entry.preset = record.preset;
    entry.time = record.time;
    CDateTime::EClock clock = CDateTime::System;
    CDateTime::ETimeZoneType zone = CDateTime::Unknown;
    std::optional<int16_t> bias;
    reduce::DecodeTimeFlags(record.timeFlags, clock, zone, bias);
    indexHeader.clock = static_cast<uint32_t>(clock);
    indexHeader.timeZoneType = static_cast<uint32_t>(zone);
    indexHeader.hasTimeZoneBias = bias ? 1 : 0;
    indexHeader.timeZoneBias = bias.value_or(0);
  } else {
    entry.time = time.asTimestampFiletime();
    indexHeader.clock = static_cast<uint32_t>(time.clock());
    indexHeader.timeZoneType = static_cast<uint32_t>(time.timeZoneType());
    indexHeader.hasTimeZoneBias = time.timeZoneBias() ? 1 : 0;
    indexHeader.timeZoneBias = static_cast<int16_t>(time.timeZoneBias().value_or(0));
  }
  if (abated) entry.preset = 0;
  if (indexFile) return SetFrameIndexBlockEntryImpl(frame, entry);
  return true;
}

bool CQMSImagerFileStream::DecodeLoadedFrame(TypedImageView image, uint32_t frame, uint8_t& presetOut,
                                             reduce::CReduceObjectArray& records, bool recordsOnly) {
  const auto w = static_cast<uint16_t>(width_), h = static_cast<uint16_t>(height_);
  const uint16_t stream = RecordStream();
  const auto& entries = streamHeader.entries;
  const Span<const uint8_t> bytes(frameBuffer.data(), frameSize);
  uint8_t preset = 0;
  std::optional<reduce::SBasicFrameHeader> stamp;
  for (size_t j = 0; j < entries.size() && j < blockBuffers.size(); ++j)
    if (entries[j].type == qms::kFrameTimeBlockType) {
      stamp = FrameTimeRecord(blockBuffers[j]);
      preset = stamp->preset;
      break;
    }

  if (filter_) {
    const bool parsed = recordsOnly ? filter_->ParseReduceObjects(bytes, pixelType, w, h, stream, records, preset)
                                    : detail::DecodeIntoRows(image, [&](const TypedImageView& rows) {
                                        return filter_->ParseFrame(bytes, pixelType, w, h, stream, rows, records, preset);
                                      });
    if (!parsed) return false;
    if (!filter_->HasFrameCounter(pixelType)) {
      if (auto info = records.GetFrameInfoForStream(stream, preset, false)) info->frame = frame;
    }
    if (!filter_->HasHeader(pixelType)) {
      records.RemoveObjectOfTypeForStream(reduce::CFrameHeaderReduceObject::typeID, stream, preset);
    } else if (auto header = records.GetObjectOfTypeForStream<reduce::CFrameHeaderReduceObject>(stream, preset, true)) {
      header->valid = true;
      SGuid type;
      uint32_t size = 0;
      filter_->GetHeaderInfo(pixelType, w, h, frameSize, type, size);
      header->headerType = type;
      // A header is a part of the frame.
      header->headerData.assign(std::min(size, frameSize), 0);
      filter_->ExtractHeader(bytes, pixelType, w, h, Span<uint8_t>(header->headerData));
    }
  } else if (!recordsOnly) {
    // The stored frame as an image, only where its bytes cover one.
    if (width_ != 0 && height_ != 0) {
      const uint64_t need = ImageBytes(dataType_, width_, height_);
      if (need == 0 || need > frameSize) return false;
    }
    if (!CopyFrom(image, TypedImageView(frameBuffer.data(), dataType_, width_, height_))) return false;
  }

  for (size_t j = 0; j < entries.size() && j < blockFilters.size(); ++j) {
    if (!blockFilters[j]) continue;
    blockFilters[j]->ParseReduceObjects(Span<const uint8_t>(blockBuffers[j]), entries[j].type, w, h, stream, records,
                                        preset);
    if (blockFilters[j]->IsHeader(entries[j].type))
      if (auto header = records.GetObjectOfTypeForStream<reduce::CFrameHeaderReduceObject>(stream, preset, true)) {
        header->valid = true;
        header->headerType = entries[j].type;
        header->headerData = blockBuffers[j];
      }
  }
  if (stamp) {
    if (auto info = records.GetFrameInfoForStream(stream, stamp->preset, true)) {
      info->frame = stamp->frameNumber;
      info->preset = stamp->preset;
      info->frameTime = CDateTime::FromTimestampFiletime(stamp->time, CDateTime::Unknown, std::nullopt);
    }
    preset = stamp->preset;
  }
  presetOut = preset;
  return true;
}

bool CQMSImagerFileStream::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                                    reduce::CReduceObjectArray& records) {
  std::lock_guard<std::mutex> lock(owner->mutex);
  uint8_t decoded = 0;
  // Stored pixels that no filter decodes go from the file straight into a view that holds
  // them as stored (one frame a record, the stored image, rows packed), not through the
  // frame buffer, which then holds no frame. A stream whose index is being rebuilt
  // completes the frame's entry from a loaded frame, so it keeps the buffered path, as
  // does a record whose pixels are not exactly the image.
  const uint64_t need = ImageBytes(dataType_, width_, height_);
  const bool direct = !filter_ && framesPerPacket == 0 && !indexFile && frame < numFrames_ && frame != cachedFrame &&
                      need != 0 && need <= std::numeric_limits<uint32_t>::max() && image.data != nullptr &&
                      image.type == dataType_ && image.width == width_ && image.height == height_ &&
                      image.planes == 1 && image.rowStride == need / height_;
  bool inPlace = false;
  if (direct) {
    cachedFrame = kNoFrame;
    auto* into = static_cast<uint8_t*>(image.data);
    uint32_t bytes = 0;
    inPlace = owner->variablePixels
                  ? ReadVariableRecord(frame, frameBuffer, frameCapacity, bytes, into, static_cast<uint32_t>(need))
                  : frameSize == need && ReadFixedRecord(frame, frameBuffer, frameSize, into);
  }
  if (inPlace) {
    if (!DecodeLoadedFrame(image, frame, decoded, records, true)) return false;
  } else if (!GetFrameImpl(frame)) {
    // A frame the recording offers whose bytes the file no longer holds (it was cut after
    // the open) fails with its line.
    if (frame < numFrames_)
      owner->LogError("GetFrame", fmt::format("frame {} of stream {} cannot be read whole from", frame, streamNumber_));
    return false;
  } else if (!DecodeLoadedFrame(image, frame, decoded, records)) {
    return false;
  }
  reduce::SIndexBlockEntry entry;
  if (indexFile) GetAndUpdateFrameIndexBlockEntryImpl(frame, entry);
  preset = decoded;
  return true;
}

bool CQMSImagerFileStream::GetFrame(TypedImageView image, uint32_t frame) {
  std::lock_guard<std::mutex> lock(owner->mutex);
  if (!GetFrameImpl(frame)) return false;
  // The stored bytes go into any view, but only into memory the view has.
  const uint64_t room = image.height != 0 && image.rowStride <= std::numeric_limits<uint64_t>::max() / image.height
                            ? image.rowStride * image.height
                            : 0;
  if (image.data == nullptr || room < frameSize) return false;
  if (frameSize > 0) std::memcpy(image.data, frameBuffer.data(), frameSize);
  return true;
}

bool CQMSImagerFileStream::GetFrame(uint32_t frame) {
  std::lock_guard<std::mutex> lock(owner->mutex);
  return GetFrameImpl(frame);
}

CDateTime CQMSImagerFileStream::GetTimeImpl(uint32_t frame) {
  if (frame >= numFrames_) return {};
  if (frame == 0 && firstTime) return *firstTime;
  if (frame != 0 && frame == numFrames_ - 1 && lastTime) return *lastTime;
  reduce::SIndexBlockEntry entry;
  if (!GetAndUpdateFrameIndexBlockEntryImpl(frame, entry)) return {};
  // The header is packed: its fields are copied, never bound to references.
  const int storedBias = indexHeader.timeZoneBias;
  const std::optional<int> bias = indexHeader.hasTimeZoneBias != 0 ? std::optional<int>(storedBias) : std::nullopt;
  CDateTime time = CDateTime::FromTimestampFiletime(
      entry.time, static_cast<CDateTime::ETimeZoneType>(indexHeader.timeZoneType), bias);
  if (indexHeader.clock == CDateTime::IrigNoYear) time = time.asIrigNoYear();
  if (frame == 0) firstTime = time;
  else if (frame == numFrames_ - 1) lastTime = time;
  return time;
}

CDateTime CQMSImagerFileStream::GetTime(uint32_t frame) {
  std::lock_guard<std::mutex> lock(owner->mutex);
  return GetTimeImpl(frame);
}

uint32_t CQMSImagerFileStream::GetNearestFrameToTimeImpl(const CDateTime& t) {
  const uint32_t frames = numFrames();
  if (frames == 0) return 0;
  const int64_t T = t.asTimestampFiletime();
  int64_t lo = 1, hi = int64_t{frames} - 1;
  // The windows already cached narrow the range without reading the file.
  const uint32_t windows[2] = {indexCacheFirst[0], indexCacheFirst[1]};
  for (uint32_t s : windows) {
    if (s == kEmptySlot || s >= frames) continue;
    const uint32_t e = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{s} + kIndexWindow - 1, frames - 1));
    const CDateTime ts = GetTimeImpl(s), te = GetTimeImpl(e);
    if (ts <= t && t <= te) {
      lo = int64_t{s} + 1;
      hi = e;
      break;
    }
    if (ts <= t) lo = int64_t{s} + 1;
    else if (te >= t) hi = e;
  }
  if (t < GetTimeImpl(0)) return 0;
  if (t > GetTimeImpl(frames - 1)) return frames - 1;
  int64_t mid = (lo + hi) / 2;
  int64_t P = 0, M = 0;
  while (lo <= hi) {
    P = GetTimeImpl(static_cast<uint32_t>(mid - 1)).asTimestampFiletime();
    M = GetTimeImpl(static_cast<uint32_t>(mid)).asTimestampFiletime();
    if (P <= T && T <= M) break;
    if (M <= T) lo = mid + 1;
    else hi = mid - 1;
    mid = (lo + hi) / 2;
  }
  // The nearer of the pair, the later one on a tie.
  return static_cast<uint32_t>(AbsDiff(T, M) <= AbsDiff(T, P) ? mid : mid - 1);
}

uint32_t CQMSImagerFileStream::GetNearestFrameToTime(const CDateTime& time) {
  std::lock_guard<std::mutex> lock(owner->mutex);
  return GetNearestFrameToTimeImpl(time);
}

int CQMSImagerFileStream::GetPresetImpl(uint32_t frame) {
  if (frame >= numFrames_) return -1;
  reduce::SIndexBlockEntry entry;
  return GetAndUpdateFrameIndexBlockEntryImpl(frame, entry) ? entry.preset : -1;
}

int CQMSImagerFileStream::GetPreset(uint32_t frame) {
  std::lock_guard<std::mutex> lock(owner->mutex);
  return GetPresetImpl(frame);
}

bool CQMSImagerFileStream::GetAvailablePresets(Span<bool> presets) {
  if (presets.size() < 4) return false;
  for (uint64_t p = 0; p < presets.size(); ++p)
    presets[p] = abated ? p == 0 : p < availablePresets.size() && availablePresets[p];
  return true;
}

bool CQMSImagerFileStream::GetAbatedPresets(Span<bool> presets) {
  if (presets.size() < 4) return false;
  for (uint64_t p = 0; p < presets.size(); ++p) presets[p] = p < availablePresets.size() && availablePresets[p];
  return abated;
}

bool CQMSImagerFileStream::GetAbatedFrame(TypedImageView image, uint32_t frame, TypedImageView presetMap,
                                          reduce::CReduceObjectArray& records) {
  std::lock_guard<std::mutex> lock(owner->mutex);
  if (presetMap.type != EDataType::UInt8) return false;
  uint8_t preset = 0;
  if (!GetFrameImpl(frame) || !DecodeLoadedFrame(image, frame, preset, records)) return false;
  // Both views are addressed by pixel index from their start: they must be contiguous
  // and hold every pixel of the frame.
  const uint64_t pixels = uint64_t{width_} * height_;
  const bool mapFits = presetMap.data != nullptr && presetMap.width * presetMap.height >= pixels &&
                       (presetMap.height <= 1 || presetMap.rowStride == presetMap.width);
  auto* map = static_cast<uint8_t*>(presetMap.data);
  if (pixelType == kPixelTypeUInt16PS) {
    if (pixels > 0) {
      const bool imageFits = image.data != nullptr && DataTypeWidth(image.type) == 2 &&
                             image.width * image.height >= pixels &&
                             (image.height <= 1 || image.rowStride == image.width * 2);
      if (!imageFits || !mapFits) return false;
      auto* values = static_cast<uint8_t*>(image.data);
      for (uint64_t i = 0; i < pixels; ++i) {
        uint16_t v;
        std::memcpy(&v, values + 2 * i, 2);
        map[i] = static_cast<uint8_t>(v >> 14);
        v &= 0x3FFF;
        std::memcpy(values + 2 * i, &v, 2);
      }
    }
  } else {
    const auto& entries = streamHeader.entries;
    size_t j = 0;
    while (j < entries.size() && j < blockBuffers.size() && entries[j].type != qms::kPresetMapBlockType) ++j;
    if (j == entries.size() || j == blockBuffers.size()) return false;
    // A map shorter than the frame is no map of it.
    if (blockBuffers[j].size() < pixels || (pixels > 0 && !mapFits)) return false;
    if (pixels > 0) std::memcpy(map, blockBuffers[j].data(), pixels);
  }
  reduce::SIndexBlockEntry entry;
  if (indexFile) GetAndUpdateFrameIndexBlockEntryImpl(frame, entry);
  return true;
}

}  // namespace tqa::file
