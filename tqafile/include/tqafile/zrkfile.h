#pragma once
// The format "ZRK": sequences of 16-bit camera counts, one file of up to eight interleaved
// presets (pages, from version 6) or a set of up to four files, one per preset
// (x_1.zrk to x_4.zrk). The layout is tqafile/zrklayout.h; the ".inc" side file holds the
// field of view as SAF tags, the ".skvset" one the workspace settings.
//
// A frame of one file is placed by arithmetic, its preset read from its own header (a
// paged file); the frames of a set map to their preset and their place in their member
// file through a persisted map built once, as frames are asked for, so that recordings of
// any length cost fixed memory.
// The frame counts of the headers are trusted only as far as the files reach: a frame
// whose header would start beyond the end of its file does not exist.
//
// The object is its own single stream; one thread drives it at a time. Reading fails with
// quiet false, -1 or 0xFFFFFFFF results; writing and updating log one line per failure.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tqafile/export.h"
#include "tqafile/framemaps.h"
#include "tqafile/imagerfile.h"
#include "tqafile/zrklayout.h"

namespace tqa::file {

class TQAFILE_API CZRKImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  static constexpr uint32_t kMembers = 4;
  static constexpr uint32_t kPresets = 8;
  static constexpr uint32_t kNoFrame = 0xFFFFFFFF;
  // Settings files larger than this are not read.
  static constexpr int64_t kMaxWorkspaceSize = int64_t{16} << 20;

  using SPresetInfo = SZRKPresetInfo;

  CZRKImagerFile();
  CZRKImagerFile(const CZRKImagerFile&) = delete;
  CZRKImagerFile& operator=(const CZRKImagerFile&) = delete;
  ~CZRKImagerFile() override;

  static bool Register();
  static bool enabled();
  static void setEnabled(bool enabled);
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  // Leaves the file where it was.
  static bool CanOpenFile(IFile* file, uint32_t flags);
  static bool GetFileSet(std::vector<std::wstring>& names, IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static std::wstring GetDefaultExtension(reduce::CReduceObjectArray& records, uint32_t flags);
  static ECanCreateResult CanCreate(reduce::CReduceObjectArray& records, uint32_t flags);

  // IImagerFile
  const char* GetName() override { return "ZRK"; }
  std::wstring GetFilename(int index) override;
  [[nodiscard]] bool Open(std::unique_ptr<IFile>&& file, uint32_t flags) override;
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override { streamOffset_ = offset; }
  IFile* file() override { return files_[0].get(); }
  void Close() override;
  std::unique_ptr<IFile> ReleaseFile() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;
  bool Create(std::unique_ptr<IFile>&& file, reduce::CReduceObjectArray& records, uint32_t flags) override;
  bool Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
              uint32_t flags) override;
  bool ChangeName(const std::wstring& name, bool singleImage) override;
  bool UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) override;
  bool CanUpdateReduceObject(SGuid typeID) override;
  bool RemoveReduceObject(uint16_t stream, SGuid typeID, int preset) override;

  // IImagerFileStream
  int GetInitialPreset() override { return static_cast<int>(initialPreset_); }
  int GetPreset(uint32_t frame) override;
  EDataType dataType() override { return EDataType::UInt16; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return totalFrames_; }
  bool IsSuperframing() override { return multiPreset_; }
  bool IsPresetSequencing() override { return multiPreset_; }
  bool GetAvailablePresets(Span<bool> presets) override;
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;
  bool PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) override;
  using IImagerFileStream::PutFrame;

  // Extends the preset map up to and including frame.
  bool UpdatePresetMap(uint32_t frame);
  // The frame's index within its member file; kNoFrame for a frame the map cannot reach.
  uint32_t GetPresetFrame(uint32_t frame);
  // kNoFrame when the preset has no frame.
  uint32_t GetFirstPresetFrame(uint8_t preset);
  // Completes a written file: the header's count should its last write have failed, the
  // flush to the disk, the pending renames. False, with a log line, when one of them or
  // an earlier write of the file failed (the file then holds the frames written before).
  bool Finish() override;

  // The main header of a member as read (corrected sizes included); for tests and tools.
  const SZRKFileHeader& fileHeader(uint32_t member) const { return fileHeaders_[member & 3]; }
  bool isPaged() const { return paged_; }
  bool hasPages() const { return hasPages_; }
  uint8_t pageCount() const { return pageCount_; }
  const std::wstring& incPath() const { return incPath_; }

 private:
  bool ReadMainHeader(uint32_t member, bool singleFile);
  bool LoadFrameHeader(uint32_t member, uint32_t frame);
  // The one member file that has frames (-1 with none, -2 with several) of a recording
  // that is not paged: its frames are the recording's in order.
  int SoleMember() const;
  // The frame's member and index in it, through the preset map; false when unreachable.
  bool Locate(uint32_t frame, int& preset, uint32_t& member, uint32_t& index);
  bool FillFrameRecords(uint32_t frame, bool forFrame, uint8_t& preset, reduce::CReduceObjectArray& records,
                        uint32_t& member, uint32_t& index);
  void ResetReading();
  // Create's checks of the records, then Close and the stream's shape.
  bool BeginCreate(reduce::CReduceObjectArray& records, const std::wstring& name);
  // Fills the main header, the page records and the frame-header template, and writes the
  // header and the stored page records into member 0's file.
  bool StartFile(reduce::CReduceObjectArray& records);
  // The frame count (with the whole main header: the fields the first frame of preset 0
  // patches) into the file being written.
  bool WriteCount(bool wholeHeader);
  // The count and the sync of the file being written, which stays open; false (logged)
  // when a write failed before or here.
  bool FinishStream();
  // The pending renames of a finished recording; false (logged) when one fails.
  bool FinishNames();
  bool WriteFailed(const char* method, const std::string& what);
  // A refused record change: one line naming the method, why, and the recording; false.
  bool Refuse(const char* method, const std::string& why) const;
  // Asked under the side files' folder lock: whether a writer writes the recording, or
  // its files are no longer the ones this object read (a writer has made a new recording
  // at the path since), said in one line beginning with who.
  bool NotAsRead(const char* who);

  std::wstring incPath_;
  // The workspace file as this object last read or wrote it: an update is refused when
  // another process has changed it since (nothing outside: not looked at; nothing
  // inside: no file).
  std::optional<std::optional<std::string>> workspaceSeen_;
  std::wstring path_;
  std::array<std::wstring, kMembers> memberNames_;
  std::array<SZRKFileHeader, kMembers> fileHeaders_{};
  std::array<std::unique_ptr<IFile>, kMembers> files_;
  IFileSystem* fs_ = nullptr;
  std::array<SZRKImageHeader, kMembers> imageHeaders_{};
  std::array<uint32_t, kMembers> cachedFrame_{kNoFrame, kNoFrame, kNoFrame, kNoFrame};
  std::array<bool, kMembers> renamePending_{};
  std::array<std::wstring, kMembers> newNames_;
  bool incRenamePending_ = false;
  std::wstring newIncPath_;
  bool multiPreset_ = false;
  uint32_t initialPreset_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::array<uint32_t, kPresets> frameCounts_{};
  uint32_t totalFrames_ = 0;
  TZRKPresetMap presetMap_;
  std::array<uint32_t, kMembers> nextFrame_{};
  bool writing_ = false;
  bool writeFailed_ = false;
  // The frame past the format's count was refused, and said so.
  bool limitSaid_ = false;
  uint32_t countOnDisk_ = 0;
  std::vector<uint8_t> frameBytes_;  // a frame's header and pixels put together, kept from frame to frame
  bool paged_ = false;
  uint8_t pageCount_ = 0;
  std::array<SZRKPageHeader, kPresets> pages_{};
  bool hasPages_ = false;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
