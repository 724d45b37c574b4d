#pragma once
// The format "KVMOV": one class for the four members of the family (tqafile/kvmovfamily.h),
// a single data file or a whole preset set, with include, calibration, correction-table,
// mask and point-table side files. Opening reads headers, include files, point tables and
// the calibration document only; frame counts come from file lengths.
//
// Beyond the interfaces the class gives hosts the merged header keys and the point
// tables of the set, whose columns are addressed through one union list over every
// preset's table and whose rows either within a preset or by frame number of the set
// (through the superframe map).
//
// The object is its own single stream; one thread drives it at a time. Open, and the
// writing and updating operations, log one line per failure through the process-wide log.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/podfile.h"
#include "tqa/rcalfile.h"
#include "tqa/saffile.h"
#include "tqa/tagfile.h"
#include "tqafile/export.h"
#include "tqafile/framemaps.h"
#include "tqafile/imagerfile.h"
#include "tqafile/kvmovfamily.h"
#include "tqareduce/fennikcal.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"

namespace tqa::reduce {
class CFrameInfoReduceObject;
class CCorrectionReduceObject;
class CFOVReduceObject;
class CRCalReduceObject;
}  // namespace tqa::reduce

namespace tqa::file {

namespace detail {
class CStagedFiles;
class CRecordingJournal;
class CPresetSequence;
}  // namespace detail

class TQAFILE_API CKVMOVImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  static constexpr uint32_t kPresets = kvmov::kPresets;
  static constexpr uint32_t kNoColumn = 0xFFFFFFFF;
  static constexpr uint32_t kMaxColumnName = 255;
  // The writer state of a set that Create made.
  static constexpr uint32_t kCreatedState = 0x10000;

  using SF_INFO = SKVMOVSuperframeInfo;

  // One column of every preset's point table: its name and its index in each table.
  struct SPODColumn {
    char name[kMaxColumnName + 1] = {};
    uint32_t index[kPresets] = {};
  };

  CKVMOVImagerFile();
  CKVMOVImagerFile(const CKVMOVImagerFile&) = delete;
  CKVMOVImagerFile& operator=(const CKVMOVImagerFile&) = delete;
  ~CKVMOVImagerFile() override;

  static bool Register();
  static bool enabled();
  static void setEnabled(bool enabled);
  // When off, only recordings that carry "qdzCameraName" open.
  static bool nonTarviskFileSupport();
  static void setNonTarviskFileSupport(bool enabled);
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static std::wstring GetDefaultExtension(reduce::CReduceObjectArray& records, uint32_t flags);

  // IImagerFile
  const char* GetName() override { return "KVMOV"; }
  std::wstring GetFilename(int index) override;
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override { streamOffset_ = offset; }
  void Close() override;
  IImagerFileStream* stream(uint16_t) override { return this; }

  // IImagerFileStream
  int GetInitialPreset() override { return initialPreset_; }
  EDataType dataType() override { return dataType_; }
  EUnit baseUnit() override { return baseUnit_; }
  ETempType baseTempType() override { return baseTempType_; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override;
  bool IsSuperframing() override { return presetSequencing_; }
  bool IsPresetSequencing() override { return presetSequencing_; }
  bool IsAbated() override { return abated_; }

  // Reading frames. Frame numbers run across the set in the order of the superframe map;
  // a frame is read with one seek and one read straight into the caller's view, which
  // must be contiguous and of the stream's size and type. A frame or mask plane cut
  // short by the end of its file is no frame.
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetAbatedFrame(TypedImageView image, uint32_t frame, TypedImageView abated,
                                    reduce::CReduceObjectArray& records) override;
  bool GetAvailablePresets(Span<bool> presets) override;
  bool GetAbatedPresets(Span<bool> presets) override;
  int GetPreset(uint32_t frame) override;
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;

  // Record objects of the set: source info, object parameters, per preset the correction
  // tables, the platform calibrations and the frame-info placeholders, the calibration
  // document, the abatement, the field of view and the workspace settings. Always true.
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;

  // The background of preset (-2: the initial one) as width x height doubles: none, one
  // fixed value, or a background image file of the recording's size. Zeros wherever no
  // background results; false when a background file was named but gave none. A file is
  // read at its first lookup and kept until Close.
  bool intGetBackground(double* values, int preset);

  // Every file of the recording at path, each named once, for hosts that copy, move or
  // delete a set as a unit: the members (the whole movie set with flag 2), each followed
  // by those of its files not named before (its include file, shared by the members; the
  // side files its keys name that exist, correction tables, point table, calibration
  // document and mask; the point table kept beside it, named or not), then the workspace
  // settings under each name they may have. A name that leaves the recording's folder
  // (absolute, or with a ".." segment) is not the recording's and is not listed. False
  // when a member's or an included header does not load; what was listed until then
  // stays.
  static bool GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path,
                         uint32_t flags);

  // Header keys of the set.
  uint32_t nTags() const;
  std::string GetTagName(uint32_t index) const;
  std::string GetTagValue(uint32_t index) const;
  // Preset -1: the plain key; -2: for the initial preset; else the key suffixed with
  // "_" and the preset before the plain one.
  std::string GetTagValue(const std::string& name, int32_t preset) const;
  void SetTagValue(const std::string& name, const std::string& value);

  // Point tables. Preset -1 addresses rows by frame number of the set; columns at or
  // beyond nPODCols() give false, null or kNoColumn and change nothing.
  uint32_t nPODCols(int32_t preset = -1) const;
  uint32_t GetPODColumn(uint32_t index, int32_t preset) const;
  uint32_t GetPODColumn(const char* name, int32_t preset) const;
  bool GetPODColumnInfo(uint32_t column, char** name, char** classification, char** unit, char** type,
                        int32_t preset);
  char* GetPODValue(uint32_t column, uint32_t row, int32_t preset);
  void SetPODValue(uint32_t column, uint32_t row, const char* value, int32_t preset);
  uint32_t AddPODColumn(const char* name, const char* classification, const char* unit, const char* type,
                        int32_t preset);
  uint32_t AddPODRow(int32_t preset);

  // Writing. The preset's data file (-1 as 0) with its header, and its point table when a
  // point-table header text is set; true once the preset has its data file. Presets
  // outside -1 to 7, and a second preset of a set without preset sequencing (its files
  // would share one name), are refused. A frame whose pixels or point-table line cannot
  // be written leaves neither behind and fails, and so does every frame after it; frames
  // without a frame-info record are numbered by the set's count and timed by the
  // recording's clock (the source info's time and the preset's frame rate), or zero.
  static ECanCreateResult CanCreate(reduce::CReduceObjectArray& records, uint32_t flags);
  using IImagerFile::Create;
  bool Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
              uint32_t flags) override;
  bool CreatePreset(int preset);
  // The text that starts every new point-table file.
  void SetPODHeader(const char* text);
  // A line of the host's own to the preset's point table, as it stands.
  bool WritePODLine(int32_t preset, const char* line);
  using IImagerFileStream::PutFrame;
  bool PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) override;
  // The frame as preset 0 and its plane of the subframe mask.
  bool PutFrame(TypedImageView image, TypedImageView abated, reduce::CReduceObjectArray& records) override;

  // Correction tables, field of view, calibration and workspace settings change the
  // set's files at once; side files named by an opened set's headers are written, moved
  // and removed only inside the recording's folder. A new name takes effect at Close.
  // Every file an update changes is replaced whole (a complete new file renamed over it,
  // under the file's update lock), side files before the headers that name them: a
  // failure leaves each file as it was or complete, the object as it was, and false.
  // Close finishes a created set; Finish does the same and says whether every final
  // write (headers, include file, mask header, moves, the flush to the disk) succeeded.
  bool CanUpdateReduceObject(SGuid typeID) override;
  bool UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) override;
  bool RemoveReduceObject(uint16_t stream, SGuid typeID, int preset) override;
  bool ChangeName(const std::wstring& name, bool singleImage) override;
  bool isCreated() const { return writerState_ == kCreatedState; }
  // Close, saying whether every final write succeeded.
  bool Finish() override;

  // Extends the superframe map until it covers frame, and no further; false when the
  // point tables end before it in the key-merging mode. There the tables are merged whole
  // at the first extension (their key cells read a block of rows at a time) and the
  // merge handed out as far as asked, made again only when a table or a frame count has
  // changed since: every frame then costs what the first did.
  bool UpdateSFMap(uint32_t frame);
  // Where frame lies: its preset and its place among the preset's frames. The frames of a
  // set with one preset of frames are that preset's, by arithmetic; others go through the
  // superframe map.
  bool MappedFrame(uint32_t frame, SF_INFO& entry);

  // For tests and tools.
  uint32_t frameCount(uint32_t preset) const { return preset < kPresets ? frameCounts_[preset] : 0; }
  uint32_t headerSize(uint32_t preset) const { return preset < kPresets ? headerSizes_[preset] : 0; }
  bool byteSwapped(uint32_t preset) const { return preset < kPresets && byteSwap_[preset]; }
  bool presetAbated(uint32_t preset) const { return preset < kPresets && presetAbated_[preset]; }
  bool hasPreset(uint32_t preset) const { return preset < kPresets && dataFiles_[preset] != nullptr; }
  int32_t polyOrder(uint32_t preset) const { return preset < kPresets ? polyOrder_[preset] : 0; }
  int32_t tempPolyOrder(uint32_t preset) const { return preset < kPresets ? tempPolyOrder_[preset] : 0; }
  const double* coefficients(uint32_t preset) const { return coeffs_[preset & 7].data(); }
  const double* tempCoefficients(uint32_t preset) const { return tempCoeffs_[preset & 7].data(); }
  int32_t maskVersion() const { return maskVersion_; }
  int32_t maskBase() const { return maskBase_; }
  int32_t firstSubframe() const { return firstSubframe_; }
  int32_t lastSubframe() const { return lastSubframe_; }
  const std::wstring& maskFile() const { return maskFile_; }
  const std::wstring& calFile() const { return calFile_; }
  const std::wstring& includeFile(uint32_t preset) const { return includeFiles_[preset & 7]; }
  const std::wstring& badPixelPath(uint32_t preset) const { return badPixelPaths_[preset & 7]; }
  const std::wstring& offsetPath(uint32_t preset) const { return offsetPaths_[preset & 7]; }
  const std::wstring& gainPath(uint32_t preset) const { return gainPaths_[preset & 7]; }
  const std::wstring& dataFileName(uint32_t preset) const { return dataFileNames_[preset & 7]; }
  CRCalFile& calibration() { return calibration_; }
  CPODFile& pointTable(uint32_t preset) { return pointTables_[preset & 7]; }
  bool timeKeyed() const { return timeKeyed_; }
  int32_t keyColumn(uint32_t preset) const { return keyColumns_[preset & 7]; }
  TKVMOVSuperframeMap& superframeMap() { return sfMap_; }

  // The platform factory-calibration blocks of a preset, as Open read them from the keys;
  // valid only when every required key of the block had a value.
  const reduce::CTolvaneFactoryCalReduceObject& tolvaneBlock(uint32_t preset) const { return tolvaneCal_[preset & 7]; }
  const reduce::CFennikFactoryCalReduceObject& fennikBlock(uint32_t preset) const { return fennikCal_[preset & 7]; }
  const reduce::COsprenFactoryCalReduceObject& osprenBlock(uint32_t preset) const { return osprenCal_[preset & 7]; }

 private:
  // Open's steps after the data files are known.
  bool LoadPreset(int p, uint32_t flags, const std::wstring& folder);
  void ReadMask();
  void ReadCalibrationKeys(int p, const std::wstring& folder);
  void BuildColumnList();
  void ChooseBaseUnit();
  bool Fail(const std::string& text);
  // A side file the set names that cannot be read whole: its one line (once a set, however
  // many presets name it) says why and what the set is read without.
  void SideFileLost(const std::wstring& file, const std::string& why, const char* lost);
  // Create's keys from the calibration document, the platform records and the unit.
  // The side files they make go to out (false when one cannot be made there).
  bool WriteCalibrationKeys(const reduce::CSourceInfoReduceObject& info, bool& writeDocument, IFileSystem* out);
  bool WriteBackgroundKeys(int page, IFileSystem* out);
  void WritePlatformKeys(reduce::CReduceObjectArray& records);
  void WriteUnitKeys();
  // The object parameters a set keeps: emissivity and distance as keys, the estimated
  // transmission as every frame's point-table factor. One line names those it has no
  // place for where they differ from what the reader gives in their stead.
  void WriteObjectParameterKeys(reduce::CReduceObjectArray& records);
  bool WriteCorrectionTables(reduce::CReduceObjectArray& records, const reduce::CSourceInfoReduceObject& info,
                             uint32_t flags, IFileSystem* out);
  // Into out, or without it replaced whole on the set's file system.
  bool WriteIncludeFile(IFileSystem* out = nullptr);
  // The keys of the list that belong in every data file's header.
  void CopyHeaderKeys(CSAFFile& header) const;
  // The data-file name of preset p by the set's naming; the second by the naming of a set
  // with presets, whatever this one's.
  std::wstring PresetFileName(uint32_t p) const;
  std::wstring SequencedName(uint32_t p) const;
  // Create's hold of the set a new one replaces, under the set's folder lock: every data
  // file at the set's names (of either naming) taken as a writer takes a recording, its
  // updates waited for or refused, and emptied once the new side files are in place;
  // false (logged) when one cannot be. The data file of a preset is then the one held.
  bool TakeFormerSet();
  bool EmptyFormerSet();
  std::unique_ptr<IFile> TakeFormerFile(const std::wstring& name);
  // The stream this object writes preset p's data file through, or holds it by.
  IFile* OwnFile(uint32_t p) const;
  // Whether another writer writes any of the set's data files; and, asked under the set's
  // folder lock, that or a data file no longer the one this object read (a writer has
  // made a new set at the path since). Said in one line beginning with who.
  bool SetBeingWritten(const char* who) const;
  bool NotAsRead(const char* who) const;
  // Close's steps before the set is released: renames, final headers and include file.
  bool FinishFiles();
  // The data-file header of preset p from the keys, with the frame count given.
  void DataHeader(uint32_t p, CSAFFile& header, const std::string& count) const;
  // A header over the start of a file being written: in place where only the count and
  // the reserve after it change, else through a file update.
  bool WriteFinalHeader(std::unique_ptr<IFile>& file, const std::wstring& name, CSAFFile& header,
                        uint32_t& dataPosition);
  // The header of an opened (or created) set's data file replaced through a file update;
  // the data file reopened once the new one is in place.
  bool ReplaceHeader(uint32_t p, CSAFFile& header, const char* method = "UpdateReduceObject");
  // The data file of preset p opened again by its name, where its frames begin read from
  // its own header: after the file at the name was replaced or put back.
  void ReopenDataFile(uint32_t p);
  // An update's staged side files, then the data-file headers given (null: unchanged),
  // put in place as one change, under the set's journal where it spans several files;
  // false with a log line (what, at the file that failed).
  using HeaderSet = std::array<std::unique_ptr<CSAFFile>, kPresets>;
  bool CommitChange(detail::CStagedFiles& staged, HeaderSet& headers, const char* method, const char* what);
  // The same under the journal given, whose lock the update took before it read the
  // files it changes, so that what another process changed meanwhile is what it reads.
  bool CommitChange(detail::CRecordingJournal& journal, detail::CStagedFiles& staged, HeaderSet& headers,
                    const char* method, const char* what);
  // The set's folder lock taken for an update, the set found as this object read it
  // (false, logged in one line, when either fails).
  bool LockSet(detail::CRecordingJournal& journal, const char* method);
  bool UpdateWorkspace(const std::string& text);
  bool RemoveWorkspace();
  // The set's workspace name that holds the settings (the first of them that is there),
  // else the writer's.
  std::wstring WorkspaceFile();
  bool RemoveWorkspaceFiles(size_t count, const char* method);
  bool WriteError(const char* method, const std::string& what, const std::wstring& file);
  // A refused record change: one line naming the method, why, and the set; false.
  bool Refuse(const char* method, const std::string& why);
  // A frame info for frames that come without one.
  std::shared_ptr<reduce::CFrameInfoReduceObject> ClockFrameInfo(uint8_t preset, uint64_t number) const;
  // What an update may change in memory, put back when it fails.
  struct SUpdateState;
  void SaveState(SUpdateState& state) const;
  void RestoreState(SUpdateState& state);
  // After a change that said false: the object's state put back, unless the change stood
  // (its last sync failed), whose files the object then names as they are.
  void RestoreUnlessStood(SUpdateState& state);
  bool UpdateCorrection(const reduce::CCorrectionReduceObject& record);
  bool UpdateFOV(const reduce::CFOVReduceObject& fov);
  bool UpdateCalibration(const reduce::CRCalReduceObject& record);
  std::wstring* TablePath(uint32_t p, uint8_t bit);
  const std::wstring& IncludeOf(uint32_t p) const;
  bool InsideSet(const std::wstring& file) const;
  // The file whose journal keeps a change of the set's files together: the set's first
  // preset file that is there, whichever member names the set (empty: none).
  static std::wstring JournalFile(IFileSystem* fs, const std::wstring& member);
  std::wstring JournalFile() const;
  // The files of the opened set its updates save (made or still to be made): its data
  // files and the side files they name or would name, for the open's clean-up of what a
  // killed save of any of them left.
  std::vector<std::wstring> SavedFiles();
  // A data file's header loaded by its name.
  bool LoadHeader(uint32_t p, CSAFFile& header);
  std::optional<std::string> Key(const std::string& key, int preset) const;
  uint32_t TableColumn(uint32_t column, uint32_t preset) const;

  // Frame reading's steps: the map entry of a frame, the per-frame records from the
  // point-table row, and the platform records' per-frame fields. A row fills the frame
  // info (its extra entries with or without the columns' class, unit and type) and the
  // field of view and object parameters, or only those two.
  enum class ERowUse : uint32_t { kFrame, kDescribedFrame, kParametersOnly };
  bool MapFrame(uint32_t frame, uint8_t& preset, uint32_t& index);
  void UpdateFrameRecords(uint32_t preset, uint32_t index, reduce::CReduceObjectArray& records, ERowUse use);
  void UpdatePlatformRecords(uint32_t preset, uint32_t index, reduce::CReduceObjectArray& records);
  bool MatchesStream(const TypedImageView& image);
  void ClearMap();
  // The merge of the point tables by their key cells (Key: a number or a time) from the
  // superframe map's end on, into the presets ahead of the map; whether what it was made
  // from (the tables, the frame counts, the map's end) is still as it was.
  template <typename Key>
  void MergeAhead();
  bool AheadCurrent() const;

 protected:
  // The correction record of preset (stream offset) from the preset's gain, offset and
  // bad-pixel tables: none when no table exists, removed again when one fails to load.
  std::shared_ptr<reduce::CCorrectionReduceObject> LoadCorrection(uint32_t preset, reduce::CReduceObjectArray& records);

 private:

  CTagArray keys_;
  std::array<CPODFile, kPresets> pointTables_;
  std::array<std::unique_ptr<IFile>, kPresets> dataFiles_;
  // The data files of the set a created one replaces, held from Create on (TakeFormerSet):
  // each becomes a preset's data file, or is removed at the finish.
  std::vector<std::pair<std::wstring, std::unique_ptr<IFile>>> formerFiles_;
  IFileSystem* fs_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::array<uint32_t, kPresets> frameCounts_{};
  EDataType dataType_ = EDataType::None;
  EUnit baseUnit_ = EUnit::Counts;
  ETempType baseTempType_ = ETempType::Celsius;
  CRCalFile calibration_;
  std::array<std::wstring, kPresets> badPixelPaths_;
  std::array<std::wstring, kPresets> offsetPaths_;
  std::array<std::wstring, kPresets> gainPaths_;
  int32_t initialPreset_ = -1;
  std::wstring path_;
  std::array<std::wstring, kPresets> dataFileNames_;
  std::array<std::wstring, kPresets> podFileNames_;
  std::array<std::wstring, kPresets> includeFiles_;
  std::array<std::array<double, kvmov::kMaxCoefficients>, kPresets> coeffs_{};
  std::array<std::array<double, kvmov::kMaxCoefficients>, kPresets> tempCoeffs_{};
  std::array<int32_t, kPresets> polyOrder_{};
  std::array<int32_t, kPresets> tempPolyOrder_{};
  std::array<uint32_t, kPresets> headerSizes_{};
  std::wstring calFile_;
  // The workspace file as this object last read or wrote it: a workspace update is
  // refused when another process has changed it since (nothing outside: not looked at;
  // nothing inside: no file).
  std::optional<std::optional<std::string>> workspaceSeen_;
  // The workspace text is read whole; settings files are small.
  static constexpr int64_t kMaxWorkspaceSize = int64_t{16} << 20;
  std::wstring includeFileName_;
  std::wstring maskFile_;
  int32_t maskVersion_ = 0;
  int32_t firstSubframe_ = 0;
  int32_t lastSubframe_ = 3;
  int32_t maskBase_ = 3;
  uint32_t maskHeaderSize_ = 0;
  uint32_t maskPlanes_ = 0;
  std::array<bool, kPresets> subframesUsed_{};
  std::unique_ptr<IFile> maskData_;
  CSAFFile maskHeader_;
  bool abated_ = false;
  std::array<bool, kPresets> presetAbated_{};
  // What the open left out: a side file the conversions depend on (the include file, a
  // point table) not whole, so that no calibration is offered; the calibration document
  // not whole, so that neither it nor the polynomials that override it are.
  bool calibrationLost_ = false;
  bool documentLost_ = false;
  // A preset's correction table named but not read whole: the preset has no correction.
  std::array<bool, kPresets> correctionLost_{};
  std::vector<std::wstring> sideFilesLost_;
  uint32_t writerState_ = 0;
  bool writeFailed_ = false;
  // The frame past the format's count was refused, and said so.
  bool limitSaid_ = false;
  // The recording's clock for frames without a frame info: its start and frame periods.
  CDateTime clockStart_;
  bool clockValid_ = false;
  std::array<double, kPresets> framePeriods_{};
  std::array<bool, kPresets> byteSwap_{};
  bool presetSequencing_ = false;
  // The last CommitChange said false, but its files stand changed (a folder sync failed
  // after the last of them went in).
  bool changeStood_ = false;
  std::array<bool, kPresets> renamePending_{};
  std::array<std::wstring, kPresets> writerNames_;
  TKVMOVSuperframeMap sfMap_;
  // In the key-merging mode, the presets of the frames after the map's end, merged once
  // for all (made at the map's first extension), from frame aheadFirst_ on; with the
  // tables' change counts and the frame counts they were merged from.
  std::unique_ptr<detail::CPresetSequence> sfAhead_;
  uint32_t aheadFirst_ = 0;
  std::array<uint64_t, kPresets> aheadTables_{};
  std::array<uint32_t, kPresets> aheadCounts_{};
  // The map's file could not take more entries: the map ends where it is.
  bool mapEnded_ = false;
  std::array<uint32_t, kPresets> mapCounters_{};
  std::array<int32_t, kPresets> keyColumns_{};
  uint32_t mapPosition_ = 0;
  bool timeKeyed_ = false;
  std::vector<SPODColumn> columns_;
  std::string podHeaderText_;
  // The estimated transmission a created set's frames carry in their "tpfact" column,
  // where one was given; a frame's own object parameters replace it for that frame.
  std::optional<float> transmission_;
  std::array<std::unique_ptr<IFile>, kPresets> podWriters_;
  std::array<reduce::CTolvaneFactoryCalReduceObject, kPresets> tolvaneCal_;
  CDateTime firstFrameTime_;
  CDateTime previousFrameTime_;
  std::array<reduce::CFennikFactoryCalReduceObject, kPresets> fennikCal_;
  std::array<reduce::COsprenFactoryCalReduceObject, kPresets> osprenCal_;
  // Background files read so far, by path: each is opened once per opened set.
  struct SBackground {
    std::wstring path;
    bool ok = false;
    std::vector<double> values;
  };
  std::vector<SBackground> backgrounds_;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
