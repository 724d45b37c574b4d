#pragma once
// The QMS streaming sequence format: one block-structured info file (tqareduce/infofile.h)
// holding the record objects of a recording and one or more pixel streams, each a run of
// frames with its own frame index. CQMSImagerFile is the format "QMS"; it owns the
// container, its record objects and its streams, which it holds by value.
//
// Threads: one plain, non-recursive mutex per file object, shared by its streams. The
// frame, time, preset and record reads of a stream and the record updates and extraction
// of the file hold it for their whole run; opening, creating, closing and the accessors do
// not, so those must not overlap with any other use of the object. A locked operation
// calls only the unlocked ...Impl forms and the index-cache members, never another
// locked operation.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/guid.h"
#include "tqa/ifile.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::reduce {
class IFilter;
class CUserFrameHeaderFilter;
class CVariableUserFrameHeaderFilter;
}  // namespace tqa::reduce

namespace tqa::file {

class CQMSImagerFile;

class TQAFILE_API CQMSImagerFileStream : public IImagerFileStream {
 public:
  // Entries per window of the frame-index cache.
  static constexpr uint32_t kIndexWindow = 512;
  static constexpr uint64_t kNoFrame = 0xFFFFFFFF;
  static constexpr uint32_t kEmptySlot = 0xFFFFFFFF;
  // What EnsureFrameIndexBlockEntryInCache answers when the entry cannot be had.
  static constexpr uint64_t kNoSlot = ~uint64_t{0};

  CQMSImagerFileStream(CQMSImagerFile* owner, uint16_t streamNumber);
  CQMSImagerFileStream(CQMSImagerFileStream&& other) noexcept;
  CQMSImagerFileStream& operator=(CQMSImagerFileStream&& other) noexcept;
  CQMSImagerFileStream(const CQMSImagerFileStream&) = delete;
  CQMSImagerFileStream& operator=(const CQMSImagerFileStream&) = delete;
  ~CQMSImagerFileStream() override;

  int GetInitialPreset() override { return initialPreset; }
  EDataType dataType() override { return dataType_; }
  EUnit baseUnit() override { return baseUnit_; }
  ETempType baseTempType() override { return baseTempType_; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  // The low 32 bits of the 64-bit count.
  uint32_t numFrames() override { return static_cast<uint32_t>(numFrames_); }
  bool IsSuperframing() override { return superframing && !abated; }
  bool IsPresetSequencing() override { return presetSequencing && !abated; }
  bool IsAbated() override { return abated; }

  // A new reference to the stream's frame filter; empty when there is none.
  std::shared_ptr<reduce::IFilter> filter() const { return filter_; }
  uint16_t streamNumber() const { return streamNumber_; }

 protected:
  // ---- the frame-index cache (no lock: callers hold the owner's mutex) ----
  // The slot (0 or 1) whose window holds the frame's entry, loading or creating the
  // window; kNoSlot when the frame is beyond the stream, cannot be located, or its window
  // cannot be read or a changed window cannot be written back.
  uint64_t EnsureFrameIndexBlockEntryInCache(uint32_t frame);
  bool GetFrameIndexBlockEntryImpl(uint32_t frame, reduce::SIndexBlockEntry& entry);
  bool SetFrameIndexBlockEntryImpl(uint32_t frame, const reduce::SIndexBlockEntry& entry);

  // Fields, in the order the format's other operations rely on.
  CQMSImagerFile* owner;
  uint16_t streamNumber_;
  std::shared_ptr<reduce::IFilter> filter_;
  std::shared_ptr<reduce::CUserFrameHeaderFilter> userHeaderFilter;
  std::shared_ptr<reduce::CVariableUserFrameHeaderFilter> varUserHeaderFilter;
  std::array<bool, 8> availablePresets{};
  EDataType dataType_ = EDataType::None;
  EUnit baseUnit_ = EUnit::None;
  ETempType baseTempType_ = ETempType::Error;
  SGuid pixelType;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int32_t initialPreset = 0;
  uint64_t numFrames_ = 0;
  bool superframing = false;
  bool presetSequencing = false;
  bool abated = false;
  std::vector<uint8_t> frameBuffer;
  uint64_t cachedFrame = kNoFrame;
  uint32_t frameSize = 0;
  uint32_t packetSize = 0;
  std::vector<uint8_t> packetBuffer;
  int32_t cachedPacket = -1;
  uint16_t framesPerPacket = 0;
  std::array<std::shared_ptr<reduce::IFilter>, 8> blockFilters;
  std::array<std::vector<uint8_t>, 8> blockBuffers;
  std::array<uint32_t, 8> presetFrameCounts{};
  bool frameHeaderReady = false;
  std::unique_ptr<IFile> indexFile;
  bool indexHeaderPending = false;
  uint32_t frameStride = 0;
  std::array<std::vector<uint8_t>, 2> indexCache;
  std::array<uint32_t, 2> indexCacheFirst{kEmptySlot, kEmptySlot};
  reduce::SIndexBlockHeader indexHeader;
  uint64_t indexOffset = 0;
  IFile* indexReader = nullptr;
  std::array<bool, 2> indexCacheDirty{};
  uint32_t indexEntriesStored = 0;
  reduce::SVariablePixelsStreamHeader streamHeader;
  bool timeRecord = false;
  uint64_t dataOffset = 0;
  uint64_t firstFrameOffset = 0;
  std::optional<CDateTime> firstTime;
  std::optional<CDateTime> lastTime;

 private:
  bool WriteBackSlot(unsigned slot);
  bool ReadStoredEntries(unsigned slot, uint32_t start, uint32_t count);
  bool WriteBlankEntries(uint32_t from, uint32_t to);
};

class TQAFILE_API CQMSImagerFile : public IImagerFile {
 public:
  CQMSImagerFile();
  ~CQMSImagerFile() override;
  CQMSImagerFile(const CQMSImagerFile&) = delete;
  CQMSImagerFile& operator=(const CQMSImagerFile&) = delete;

  // The class-wide switch; while it is off nothing opens as QMS.
  static bool enabled();
  static void setEnabled(bool enabled);

  const char* GetName() override { return "QMS"; }
  std::wstring GetFilename(int index) override;
  uint32_t GetFlags() override { return kFormatExtractsItself | kFormatTakesCameraFrames; }
  // Opening comes with the reader; until then both forms refuse after closing.
  bool Open(std::unique_ptr<IFile>&& file, uint32_t flags) override;
  bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  uint16_t streamOffset() override { return streamOffset_; }
  // Renumbers the loaded record objects by the change, in 16-bit arithmetic.
  void setStreamOffset(uint16_t offset) override;
  IFile* file() override { return file_.get(); }
  void Close() override;
  std::unique_ptr<IFile> ReleaseFile() override;
  uint16_t numStreams() override { return static_cast<uint16_t>(streams.size()); }
  // Null for an index at or beyond numStreams.
  IImagerFileStream* stream(uint16_t index) override;

  reduce::CReduceObjectArray& reduceObjects() { return reduceObjects_; }

 protected:
  // Completes a file being written; nothing to do for one that is read.
  bool FinishFile();

  friend class CQMSImagerFileStream;

  reduce::CReduceObjectArray reduceObjects_;
  std::wstring filename;
  IFileSystem* fileSystem_ = nullptr;
  std::mutex mutex;
  std::unique_ptr<IFile> file_;
  reduce::SVariablePixelsHeader varPixelsHeader;
  bool writing = false;
  bool renamePending = false;
  std::wstring newFilename;
  bool userHeaders = false;
  bool variablePixels = false;
  std::vector<CQMSImagerFileStream> streams;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
