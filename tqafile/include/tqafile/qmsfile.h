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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
class CFrameHeaderReduceObject;
class CFrameInfoReduceObject;
}  // namespace tqa::reduce

namespace tqa::file {

class CQMSImagerFile;
class CQMSExtraction;

namespace qms {
class CIndexWriter;
}

namespace qms_detail {
// A plain value that a move hands over and leaves at its empty value, so that a stream
// moved from names no cached frame, packet or window and no index storage.
template <class T, T kEmpty>
struct TResetOnMove {
  T value = kEmpty;
  TResetOnMove() = default;
  TResetOnMove(T v) : value(v) {}
  TResetOnMove(const TResetOnMove&) = default;
  TResetOnMove& operator=(const TResetOnMove&) = default;
  TResetOnMove(TResetOnMove&& other) noexcept : value(other.value) { other.value = kEmpty; }
  TResetOnMove& operator=(TResetOnMove&& other) noexcept {
    value = other.value;
    if (this != &other) other.value = kEmpty;
    return *this;
  }
  TResetOnMove& operator=(T v) {
    value = v;
    return *this;
  }
  operator T() const { return value; }
  T operator->() const { return value; }
};
}  // namespace qms_detail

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
  int GetPreset(uint32_t frame) override;
  CDateTime GetTime(uint32_t frame) override;
  bool GetAvailablePresets(Span<bool> presets) override;
  bool GetAbatedPresets(Span<bool> presets) override;
  // Decoded through the stream's filter, or copied as stored when it has none; the preset
  // of a frame-time record wins over the filter's.
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;
  // The frame decoded into image and its per-pixel presets (uint8) into presetMap.
  [[nodiscard]] bool GetAbatedFrame(TypedImageView image, uint32_t frame, TypedImageView presetMap,
                                    reduce::CReduceObjectArray& records) override;
  // The stored bytes as they are; false when the view's memory cannot hold them.
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame);
  // Loads the frame's stored bytes, nothing more.
  [[nodiscard]] virtual bool GetFrame(uint32_t frame);
  // The frame's per-frame records into records (added or refreshed) and its preset.
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  // 0 for a stream without frames.
  uint32_t GetNearestFrameToTime(const CDateTime& time);

  // Writing (files made by Create). The byte form takes a frame as the camera delivers it,
  // on files created without flag 0x80; the image form a decoded frame with its records
  // (its FrameInfo for the preset is required), on files created with it. A frame is
  // counted and indexed only once its whole record is in the container; a refused or
  // failed frame leaves the container and the index as they were. Presets are 0 to 7.
  bool PutFrame(Span<const uint8_t> bytes, uint8_t preset, CDateTime time) override;
  bool PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) override;
  using IImagerFileStream::PutFrame;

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

  // ---- reading (no lock: callers hold the owner's mutex) ----
  // The frame's stored bytes into frameBuffer (its frame-block data into blockBuffers).
  // A read that falls short fails and leaves nothing cached.
  bool GetFrameImpl(uint32_t frame);
  // The entry, completed from the frame first when its preset is not known yet.
  bool GetAndUpdateFrameIndexBlockEntryImpl(uint32_t frame, reduce::SIndexBlockEntry& entry);
  CDateTime GetTimeImpl(uint32_t frame);
  int GetPresetImpl(uint32_t frame);
  uint32_t GetNearestFrameToTimeImpl(const CDateTime& time);
  // Steps shared by the decoding reads once the frame is loaded; false when the frame
  // cannot be decoded into image.
  // With recordsOnly the filters parse the frame's records and no pixels are decoded.
  bool DecodeLoadedFrame(TypedImageView image, uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records,
                         bool recordsOnly = false);
  uint16_t RecordStream() const;
  // Appends the stream's "Index" block to the container (nothing without an index file);
  // false when it cannot be written whole.
  bool FinishFile();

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
  qms_detail::TResetOnMove<uint64_t, kNoFrame> cachedFrame;
  uint32_t frameSize = 0;
  uint32_t packetSize = 0;
  std::vector<uint8_t> packetBuffer;
  qms_detail::TResetOnMove<int32_t, -1> cachedPacket;
  uint16_t framesPerPacket = 0;
  std::array<std::shared_ptr<reduce::IFilter>, 8> blockFilters;
  std::array<std::vector<uint8_t>, 8> blockBuffers;
  std::array<uint32_t, 8> presetFrameCounts{};
  bool frameHeaderReady = false;
  std::unique_ptr<IFile> indexFile;
  bool indexHeaderPending = false;
  uint32_t frameStride = 0;
  std::array<std::vector<uint8_t>, 2> indexCache;
  std::array<qms_detail::TResetOnMove<uint32_t, kEmptySlot>, 2> indexCacheFirst;
  reduce::SIndexBlockHeader indexHeader;
  uint64_t indexOffset = 0;
  qms_detail::TResetOnMove<IFile*, nullptr> indexReader;
  std::array<bool, 2> indexCacheDirty{};
  uint32_t indexEntriesStored = 0;
  reduce::SVariablePixelsStreamHeader streamHeader;
  bool timeRecord = false;
  uint64_t dataOffset = 0;
  uint64_t firstFrameOffset = 0;
  std::optional<CDateTime> firstTime;
  std::optional<CDateTime> lastTime;
  // What opening allows the frame and packet buffers to hold; the buffers are allocated
  // to it when the first frame or packet is read, so a stream never read costs nothing.
  uint32_t frameCapacity = 0;
  uint32_t packetCapacity = 0;
  // Writer: the index being gathered, the record being put together (a small record, or
  // one of a padded image, goes to the container in one write) with its frame blocks in
  // front (all kept from frame to frame), and whether the stream has said that it holds
  // no more frames.
  std::unique_ptr<qms::CIndexWriter> indexWriter;
  std::vector<uint8_t> recordBuffer;
  std::vector<uint8_t> prefixBuffer;
  std::vector<std::vector<uint8_t>> blockBuffersOut;
  bool fullLogged = false;

  friend class CQMSImagerFile;
  friend class CQMSExtraction;


 private:
  // The pixels go into pixels (grown to hold them), or with into set there: for a
  // variable record only when it holds exactly room bytes, false otherwise with nothing
  // read into it.
  bool ReadFixedRecord(uint64_t record, std::vector<uint8_t>& pixels, uint32_t bytes, uint8_t* into = nullptr);
  bool ReadVariableRecord(uint32_t record, std::vector<uint8_t>& pixels, uint32_t capacity, uint32_t& bytes,
                          uint8_t* into = nullptr, uint32_t room = 0);
  bool WriteBackSlot(unsigned slot);
  bool ReadStoredEntries(unsigned slot, uint32_t start, uint32_t count);
  bool WriteBlankEntries(uint32_t from, uint32_t to);

  // ---- writing ----
  // One frame block of every record this stream writes: its type, and for the fixed
  // layout its size in every record.
  struct SWriteBlock {
    SGuid type;
    uint32_t size = 0;
  };
  // The first frame of a file made with flag 0x80 writes the stream's pixel header.
  bool SetUpFixedImageStream();
  bool SetUpVariableImageStream();
  // The frame blocks of one record, as the stream announced them; false when the frame's
  // records cannot give one of them.
  bool BuildFrameBlocks(uint8_t preset, int64_t fileTime, const CDateTime& time,
                        const std::shared_ptr<reduce::CFrameInfoReduceObject>& frameInfo,
                        const std::shared_ptr<reduce::CFrameHeaderReduceObject>& frameHeader,
                        std::vector<std::vector<uint8_t>>& blocks);
  // Writes prefix and pixels at the container's end, then the index entry, then counts
  // the frame; on any failure both files go back to where they were.
  bool AppendRecord(const std::vector<uint8_t>& prefix, const uint8_t* pixels, uint64_t rowBytes, uint64_t rows,
                    uint64_t rowStride, uint8_t preset, int64_t fileTime, const CDateTime& time);
  // Whether a record of that size fits the layout; a frame that does not is refused with
  // one line naming the limit.
  bool RecordFits(uint64_t bytes);
  // Whether the stream holds as many frames as it can count; the first frame refused so
  // is logged.
  bool Full();
  std::vector<SWriteBlock> writeBlocks;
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
  // Registers "QMS" with the imager-file factory: probes, scoring and creation.
  static bool Register();
  static ECanCreateResult CanCreate(reduce::CReduceObjectArray& records, uint32_t flags);
  static std::wstring GetDefaultExtension(reduce::CReduceObjectArray& records, uint32_t flags);
  // A recording is the one file.
  static bool GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path, uint32_t flags);

  // Writes a new file from deep copies of the records: the fixed layout for one stream of
  // constant frame size, the variable layout otherwise. Flag 0x80 stores decoded frames
  // with their frame records in per-frame headers. A refused file stays with the caller.
  bool Create(std::unique_ptr<IFile>&& file, reduce::CReduceObjectArray& records, uint32_t flags) override;
  // ".qms" appended unless the path ends with it (ASCII case ignored).
  bool Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
              uint32_t flags) override;
  // The file created moves to name + ".qms" when it is closed.
  bool ChangeName(const std::wstring& name, bool singleImage) override;

  // The file's records shared into records, then per stream frame 0's FrameInfo entries
  // as placeholders for every available preset, and its FrameHeader.
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;
  // Workspace, FOV, Correction and RCal records of a file that can be written and is not
  // being written.
  bool CanUpdateReduceObject(SGuid typeID) override;
  // Rewrites the record's block in place when the new form fits, else frees the old block
  // and appends the record. The record's stream includes streamOffset. The change is made
  // whole or not at all: on a file opened by path, file() is a new stream afterwards.
  bool UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) override;
  // Frees every block of that stored stream, type and preset (-1: no preset); false when
  // there is none.
  bool RemoveReduceObject(uint16_t stream, SGuid typeID, int preset) override;

  // Copies the chosen streams, frame range, preset and decimation into a new QMS file
  // (the target empty, readable and writable). The source is only read; a file still
  // being written, and the source as its own target, are refused. decimation 0 and an
  // endFrame of all ones are written back as 1 and stream 0's last frame.
  bool Extract(IFile* target, SExtractOptions& options) override;
  // ".qms" appended unless the path ends with it (ASCII case ignored).
  bool Extract(IFileSystem* fs, std::wstring path, SExtractOptions& options) override;
  // Either form hands the copy to the registry's decoded extraction when the options name
  // another format that the registry's tie rule gives a copy of this recording: one
  // stream, not being written, its records taken by that format at the best score.
  bool CopiedByNamedFormat(const SExtractOptions& options, bool callerStream);
  // Whether the file begins with the QMS file header's name and type.
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static bool CanOpenFile(IFile* file, uint32_t flags);

  // A refused file goes back to the caller's holder. Open flag 0x1000 reads packeted
  // streams without cutting frames out of their packets.
  [[nodiscard]] bool Open(std::unique_ptr<IFile>&& file, uint32_t flags) override;
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  uint16_t streamOffset() override { return streamOffset_; }
  // Renumbers the loaded record objects by the change, in 16-bit arithmetic.
  void setStreamOffset(uint16_t offset) override;
  IFile* file() override { return file_.get(); }
  // Finishes a file being written; a file that cannot be finished is logged, and keeps
  // every frame written whole.
  void Close() override;
  // Finishes a file being written (a pending new name is taken at Close); false, with one
  // log line, when finishing did not reach the file. The frames written whole stay.
  bool Finish() override;
  // Finishes a file being written and hands its stream back; empty when it could not be
  // finished (the stream is then closed, the failure logged).
  std::unique_ptr<IFile> ReleaseFile() override;
  uint16_t numStreams() override { return static_cast<uint16_t>(streams.size()); }
  // Null for an index at or beyond numStreams.
  IImagerFileStream* stream(uint16_t index) override;

  reduce::CReduceObjectArray& reduceObjects() { return reduceObjects_; }

 protected:
  // Completes a file being written; nothing to do for one that is read. False, with one
  // log line, when a step of it fails.
  bool FinishFile();
  bool CreateImpl(std::unique_ptr<IFile>& file, reduce::CReduceObjectArray& records, uint32_t flags);
  // One log line "CQMSImagerFile::<operation>: Error: <what> "<file>"."
  void LogError(const char* operation, std::string_view what) const;
  // Whether a record of type (named name) may be changed now; false with the reason
  // logged.
  bool Changeable(const char* operation, SGuid type, const std::string& name);
  // A write into the file being written failed: logged, and no further frame is taken.
  void WriteFailed(const std::string& what);
  // A frame the layout cannot hold: refused with one line naming the limit; the frames
  // before it stay and the file is finished as usual.
  void LimitReached(const std::string& what);
  bool OpenImpl(std::unique_ptr<IFile>& file, uint32_t flags);
  // Reopens the container read-only or writable; false without a file system.
  bool MakeReadOnly();
  bool MakeWritable();
  // Under the lock: change applied to a working copy of the container, scanned into
  // blocks (an open last block closed), which then takes the file's place; the container
  // is opened again from what the path names. False, with one log line naming the file
  // and the operation, when anything fails; the file and this object are then as before.
  bool RewriteContainer(const char* operation,
                        const std::function<bool(IFile*, std::vector<reduce::SInfoFileBlock>&)>& change);

  friend class CQMSImagerFileStream;
  friend class CQMSExtraction;

  reduce::CReduceObjectArray reduceObjects_;
  std::wstring filename;
  IFileSystem* fileSystem_ = nullptr;
  std::mutex mutex;
  std::unique_ptr<IFile> file_;
  reduce::SVariablePixelsHeader varPixelsHeader;
  bool writing = false;
  bool writeFailed = false;
  bool renamePending = false;
  std::wstring newFilename;
  bool userHeaders = false;
  bool variablePixels = false;
  std::vector<CQMSImagerFileStream> streams;
  uint16_t streamOffset_ = 0;
  // Writer: where the next record goes, as the last one left the container; -1 when the
  // container's end is to be found first.
  int64_t appendAt_ = -1;
};

}  // namespace tqa::file
