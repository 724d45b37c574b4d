#pragma once
// The format "SEQ-QRX": a recording of 16-bit frames stored as QRX containers laid end to
// end in one file, one container per frame, each with the frame's basic-data record
// (type 32) and its pixels (type 1: raw, half-size raw, 16-bit PNG or JPEG-LS). The first
// container also carries the calibration and the GPS record; the last one written may
// carry the saved workspace.
//
// The frame table is built by Open from the containers' own lengths; every container is
// then read through a window of the sequence file, read-only, so that reading never
// changes the file. Lengths, geometry and entry sizes are not trusted: a container whose
// length does not even cover its own header and index ends the table, a frame of reversed
// or empty geometry is not a frame, and a pixel entry too short for its frame fails
// GetFrame.
//
// Writing: Create lays out the first container with the recording's records, PutFrame
// appends each frame's container whole or not at all (and after one that failed takes no
// more), Finish adds the saved workspace to the last one and writes the file through to
// the disk. The correction tables, the field of view and the workspace of a finished
// recording are changed through a working copy that replaces the file once complete (a
// caller's stream: a memory copy written back), after which the frame table is read
// again from the file.
//
// SRawQRXHeader is the in-place editor of one container's header and index, used when a
// record is added, resized or removed inside an existing recording.
//
// The object is its own single stream; one thread drives it at a time. Refused input is a
// false result; a write that fails is a false result and one line in the log naming the
// file and the operation.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/rcalfile.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"
#include "tqafile/qrxfile.h"
#include "tqafile/seqsourceinfo.h"
#include "tqareduce/basicdata.h"
#include "tqareduce/gpsdata.h"

namespace tqa {
class CFileUpdate;
}  // namespace tqa

namespace tqa::reduce {
class CSourceInfoReduceObject;
}  // namespace tqa::reduce

namespace tqa::file {

// One container header and its slots as stored, with the fields decoded.
struct TQAFILE_API SRawQRXHeader {
  static constexpr uint32_t kMaxSlots = CQRXFile::kMaxSlots;

  uint8_t header[64] = {};
  uint32_t magic = 0;
  uint32_t version = 0;
  uint32_t indexOffset = 0;
  uint32_t indexSlots = 0;
  uint32_t nextId = 0;
  uint16_t byteOrder = 0;
  uint32_t dataEnd = 0;   // the word at 52
  uint32_t word60 = 0;    // the word at 60
  struct SSlot {
    uint16_t type = 0;
    uint16_t subtype = 0;
    uint32_t version = 0;
    uint32_t id = 0;
    uint32_t dataOffset = 0;
    uint32_t dataSize = 0;
    uint8_t rest[12] = {};
  };
  std::vector<SSlot> slots;
  bool swapped = false;
  int64_t base = 0;
  uint32_t end = 0;

  // False for a wrong magic, a header or index cut short, more than kMaxSlots slots, a
  // slot whose data would end at or beyond 4 GiB, an index, a slot's data or a data end
  // that pass the end of the file, or a slot whose data start inside the header, the
  // index or another slot's data (each refusal but the magic's with a line in the log).
  bool Load(IFile* file, int64_t base);
  bool Store(IFile* file);
  int FindEntry(uint16_t type, uint16_t subtype) const;
  uint32_t CountFreeSlots() const;
  bool GrowIndex(IFile* file, uint32_t count);
  int AddEntry(uint16_t type, uint16_t subtype, uint32_t version, uint32_t size);
  // False for a free slot, which holds no data to remove or resize.
  bool RemoveEntry(IFile* file, int slot);
  bool ResizeEntry(IFile* file, int slot, uint32_t size);
  // Opens a gap of size bytes at the container's end and stores the header; the gap is
  // the place of the next AddEntry.
  bool InsertAtEnd(IFile* file, uint32_t size);
  // An entry of type (subtype 0, version 100) holding the bytes, added at the container's
  // end: a free slot, or the index grown to the next power of two above its slots; the
  // gap, the bytes and the header. False, with the header left consistent, when a step
  // fails.
  bool AppendEntry(IFile* file, uint16_t type, const uint8_t* data, uint32_t size);

 private:
  uint32_t ComputeEnd() const;
  void AdjustEnd(int64_t delta);
};

class TQAFILE_API CSEQQRXImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr uint32_t kMaxWidth = 2048;
  static constexpr uint32_t kMaxHeight = 1536;

  struct SMulti {
    int64_t offset = 0;
    int64_t size = 0;
  };

  // The field-of-view record of entry 3845, the layout SEQ-OSP shares.
  using SSourceInfo = SSeqSourceInfo;
  // A saved workspace larger than this is not read into memory.
  static constexpr int64_t kMaxSavedWorkspace = int64_t{16} << 20;

  CSEQQRXImagerFile();
  CSEQQRXImagerFile(const CSEQQRXImagerFile&) = delete;
  CSEQQRXImagerFile& operator=(const CSEQQRXImagerFile&) = delete;
  ~CSEQQRXImagerFile() override;

  static bool Register();
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  // Leaves the file where it was.
  static bool CanOpenFile(IFile* file, uint32_t flags);
  static std::wstring GetDefaultExtension(reduce::CReduceObjectArray& records, uint32_t flags);
  // Full for a 16-bit counts recording of one stream (or flag 0x800) with a valid Brevix
  // factory calibration, without preset sequencing, superframes or flag 0x8; else None.
  static ECanCreateResult CanCreate(reduce::CReduceObjectArray& records, uint32_t flags);
  static bool IsFendrel(IFileSystem* fs, const std::wstring& path);
  // The record's camera-model text (at 212, up to 32 bytes or its first zero byte),
  // normalised through the table of model names. The table is empty: no model names are
  // known, so the stored text stands.
  static std::string CameraModel(const SBasicData& record);

  // IImagerFile
  const char* GetName() override { return "SEQ-QRX"; }
  std::wstring GetFilename(int) override { return filename; }
  [[nodiscard]] bool Open(std::unique_ptr<IFile>&& file, uint32_t flags) override;
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  uint16_t streamOffset() override { return stream_; }
  void setStreamOffset(uint16_t offset) override { stream_ = offset; }
  IFile* file() override { return file_.get(); }
  void Close() override;
  std::unique_ptr<IFile> ReleaseFile() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  // The records of the recording: source info and the first frame's records, the fusion
  // record, correction tables, field of view and calibration of the first container, and
  // the workspace settings of the last one (saved, or made of its measurement block and
  // the fusion record).
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;
  using IImagerFile::Create;
  bool Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
              uint32_t flags) override;
  bool ChangeName(const std::wstring& name, bool singleImage) override;
  // Lays out the first container with the recording's records from the stream's start;
  // on failure the caller keeps its stream.
  bool Create(std::unique_ptr<IFile>&& file, reduce::CReduceObjectArray& records, uint32_t flags) override;
  // The correction tables and the field of view of the first container, the saved
  // workspace of the last one, rewritten in place; never while the file is being written.
  bool UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) override;
  bool CanUpdateReduceObject(SGuid typeID) override;
  bool RemoveReduceObject(uint16_t stream, SGuid typeID, int preset) override;

  // IImagerFileStream
  EDataType dataType() override { return EDataType::UInt16; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return numFrames_; }
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;
  bool PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) override;
  using IImagerFileStream::PutFrame;

  // Writes the saved workspace into the last container, writes the file through to the
  // disk and makes a pending rename; false (and a line in the log) when one of these
  // fails. Close and ReleaseFile finish too; their failures are in the log, and
  // ReleaseFile then hands back no stream.
  bool Finish() override;

  const std::vector<SMulti>& frames() const { return frames_; }
  const CRCalFile& calibration() const { return calibration_; }
  const SGPSData& gps() const { return gps_; }
  bool hasFileDate() const { return hasFileDate_; }
  const CDateTime& fileDate() const { return fileDate_; }
  bool renamePending() const { return renamePending_; }

 protected:
  // Only recorded frames: a frame number from numFrames on is refused.
  bool QRXOpen(uint32_t frame);
  void QRXClose();
  bool GetHeader(SBasicData& header, uint32_t frame, bool& swapped);
  // The header cache filled with the frame's record (native order), or null; valid
  // until the next frame's header is read.
  const SBasicData* CachedHeader(uint32_t frame);
  // The per-frame fill of the records from a frame's record, already in native order;
  // without a record the records are only made to exist.
  void FillFrameRecords(const SBasicData* record, reduce::CReduceObjectArray& records);
  // FrameInfo and the per-frame fill of a frame, left open.
  bool FillFrame(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records);
  // GetReduceObjects' parts: the source info from the first frame's record; the tables
  // of the open (first) container, the Correction object removed when one fails to load;
  // the saved workspace of the open (last) container, false when there is none to read.
  void FillSourceInfo(const SBasicData& record, reduce::CSourceInfoReduceObject& info) const;
  void ReadCorrectionTables(reduce::CReduceObjectArray& records);
  bool ReadSavedWorkspace(reduce::CReduceObjectArray& records);

  CQRXFile container_;
  CQRXFile::CIndex* pixels_ = nullptr;
  CQRXFile::CIndex* basic_ = nullptr;
  CQRXFile::CIndex* visual_ = nullptr;
  CQRXFile::CIndex* fusion_ = nullptr;
  uint32_t openFrame_ = kNone;
  SBasicData header_{};
  uint32_t headerFrame_ = kNone;
  bool headerSwapped_ = false;
  uint8_t pixelHeader_[32] = {};
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t numFrames_ = 0;
  uint32_t mode_ = 0;
  std::wstring filename = L"No File";
  std::vector<SMulti> frames_;
  std::unique_ptr<IFile> file_;
  bool openedByPath_ = false;
  CRCalFile calibration_;
  IFileSystem* fileSystem_ = nullptr;
  bool renamePending_ = false;
  std::wstring newName_;
  CDateTime fileDate_;
  bool hasFileDate_ = false;
  SGPSData gps_;
  std::vector<uint8_t> jpegLsBuffer_;
  std::vector<uint8_t> headerTemplate_ = std::vector<uint8_t>(576, 0);
  std::vector<uint8_t> frameBytes_;  // a frame's container put together, kept from frame to frame
  int64_t writePosition_ = 0;
  int64_t lastFrameStart_ = 0;
  bool failed_ = false;  // a frame could not be written: the recording takes no more
  bool limitSaid_ = false;  // the frame past the format's count was refused, and said so
  // The last frame's container was cut short behind the frame: the recording is read, and
  // takes no change.
  bool cutShort_ = false;
  std::shared_ptr<reduce::IReduceObject> workspace_;
  uint16_t stream_ = 0;

 private:
  // The container over a window of the sequence file at [offset, offset + size).
  // A container refused logs one line naming named (none when named is null).
  // cut: a container cut short behind the frame's own data is read without what is cut
  // off (for reading frames only, never for a change).
  bool OpenContainer(int64_t offset, int64_t size, bool cut = false);
  static bool OpenWindow(CQRXFile& container, IFile& file, int64_t offset, int64_t size, const std::string* named,
                         bool cut = false);
  // Open's part, the file named named in the log.
  bool OpenStream(std::unique_ptr<IFile>&& file, const std::string& named);
  // What a walk of a recording's containers found: its frames, the first frame's width and
  // height, and whether it ended with a frame whose container the end of the file cuts
  // short (the types of the entries cut off, none where only its stated length passes the
  // end).
  struct SWalk {
    std::vector<SMulti> frames;
    uint32_t width = 0;
    uint32_t height = 0;
    bool cut = false;
    std::vector<uint16_t> cutOff;
  };
  // The frame table of the recording in file, walked with container: every container
  // from the file's start, one damaged container stepped over by the length of the frame
  // before it, frames of another shape than the first left out, a container that is no
  // frame ending it; the first frame's container handed to first while it is open. A
  // container cut short by the end of the file, behind what a frame is read from, ends
  // the walk: a frame, its length held to the file. False (the walk empty) when the first
  // container is no frame. A container refused is logged naming named, or not at all when
  // named is null. At most maxFrames are walked. The one walk of the probe, the open and
  // the check of a change, so that all three take the same frames of every file.
  static bool ScanFrames(IFile& file, CQRXFile& container, SWalk& walk, const std::function<void(CQRXFile&)>& first,
                         const std::string* named, size_t maxFrames = SIZE_MAX);
  // The frame table, the first frame's geometry, calibration and GPS record from the file;
  // false (the table empty) when no frame is found or the first one is not a frame.
  bool ReadFrameTable();
  bool ReadFrameTable(const std::string& named);
  // Whether the recording in changed (a working copy, or the file as a change made in
  // place left it) in which frame k's container changed still has every frame of the
  // frame table and no other, of the same shape, each but the kth of its length and
  // where it was (those behind the kth moved by its change of length): a frame behind a
  // damaged container is found only by the length of the one in front of it, and bytes
  // that follow the last frame move with it.
  // The frames the walk of changed found go into table where given.
  bool KeepsEveryFrame(IFile& changed, size_t k, std::vector<SMulti>* table = nullptr) const;
  // The same of a working copy, whose frame table goes into table: at the cost of the
  // first container where the copy proves the bytes behind it those of the file.
  bool KeepsEveryFrameInCopy(CFileUpdate& copy, size_t k, int64_t formerSize, std::vector<SMulti>& table) const;
  // The same of the file as a change made in place left it, formerly formerSize bytes,
  // touches telling whether the change wrote (or cut off) any of its former bytes in a
  // range: at the cost of the kth container where the walk provably meets the rest as
  // before.
  bool KeepsEveryFrameInPlace(IFile& changed, size_t k, int64_t formerSize,
                              const std::function<bool(int64_t, int64_t)>& touches) const;
  // Whether the open container is a frame of the recording's shape whose length covers
  // its header and index; its length.
  bool IsFrameOfShape(CQRXFile& container, int64_t& length) const;
  // The first container's records the table keeps (calibration, GPS), from the open
  // container.
  void ReadFirstRecords(CQRXFile& container);
  // After a change in place of frame k's container alone (the first or the last): that
  // container read again, its length and records taken; the whole table read again where
  // it is no longer a frame of the recording's shape, or its length moved another.
  bool ReadChangedContainer(size_t k);
  // A change of the recording made by edit(file, inPlace, moves): in place under an undo
  // journal, or, where edit says first that the change moves the frames (writing nothing
  // then) or it outgrows the room of an in-place change, on a working copy of the
  // recording's bytes that then takes its place; the frame table read again after it
  // (only the changed container, the last one or the first, after a change in place).
  // False, with a line in the log naming the operation, what was changed and the file,
  // when the change cannot begin, edit fails (the recording stays as it was) or the
  // change cannot be made.
  bool ChangeRecording(const char* operation, const char* what, bool last,
                       const std::function<bool(IFile&, bool, bool&)>& edit);
  // Finish's part: one more entry in the last container written.
  bool AppendToLastContainer(uint16_t type, const uint8_t* data, uint32_t size);
  // The file for the log: its name in quotes, or "a caller's stream".
  std::string Named() const;
  // A refused record change: one line naming the operation, why, and the file; false.
  bool Refuse(const char* operation, const std::string& why) const;
  // Whether a record of type (named name) may be changed now; false with the reason
  // logged.
  bool Changeable(const char* operation, SGuid type, const char* name);
  bool UpdateCorrection(const std::shared_ptr<reduce::IReduceObject>& record);
  bool UpdateFieldOfView(const std::shared_ptr<reduce::IReduceObject>& record, bool remove);
  bool UpdateWorkspace(const std::shared_ptr<reduce::IReduceObject>& record);
  bool RemoveRecords(SGuid typeID);
};

}  // namespace tqa::file
