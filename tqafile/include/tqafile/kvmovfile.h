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
// The object is its own single stream; one thread drives it at a time. Only Open logs,
// one line per failure, through the process-wide log.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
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
class CCorrectionReduceObject;
class CFOVReduceObject;
class CRCalReduceObject;
}  // namespace tqa::reduce

namespace tqa::file {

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
  bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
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
  // would share one name), are refused.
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
  bool CanUpdateReduceObject(SGuid typeID) override;
  bool UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) override;
  bool RemoveReduceObject(uint16_t stream, SGuid typeID, int preset) override;
  bool ChangeName(const std::wstring& name, bool singleImage) override;
  bool isCreated() const { return writerState_ == kCreatedState; }

  // Extends the superframe map until it covers frame; false when the point tables end
  // before it in the key-merging mode.
  bool UpdateSFMap(uint32_t frame);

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

 private:
  // Open's steps after the data files are known.
  bool LoadPreset(int p, uint32_t flags, const std::wstring& folder);
  void ReadMask();
  void ReadCalibrationKeys(int p, const std::wstring& folder);
  void BuildColumnList();
  void ChooseBaseUnit();
  bool Fail(const std::string& text);
  // Create's keys from the calibration document, the platform records and the unit.
  void WriteCalibrationKeys(const reduce::CSourceInfoReduceObject& info, bool& writeDocument);
  void WriteBackgroundKeys(int page);
  void WritePlatformKeys(reduce::CReduceObjectArray& records);
  void WriteUnitKeys();
  void WriteCorrectionTables(reduce::CReduceObjectArray& records, const reduce::CSourceInfoReduceObject& info,
                             uint32_t flags);
  bool WriteIncludeFile();
  // The keys of the list that belong in every data file's header.
  void CopyHeaderKeys(CSAFFile& header) const;
  // The data-file name of preset p by the set's naming.
  std::wstring PresetFileName(uint32_t p) const;
  // Close's steps before the set is released: renames, final headers and include file.
  void Finish();
  bool UpdateCorrection(const reduce::CCorrectionReduceObject& record);
  bool UpdateFOV(const reduce::CFOVReduceObject& fov);
  bool UpdateCalibration(const reduce::CRCalReduceObject& record);
  std::wstring* TablePath(uint32_t p, uint8_t bit);
  const std::wstring& IncludeOf(uint32_t p) const;
  bool InsideSet(const std::wstring& file) const;
  // A data file's header loaded by its name; written back over the file (released and
  // reopened for reading around the save).
  bool LoadHeader(uint32_t p, CSAFFile& header);
  bool RewriteHeader(uint32_t p, CSAFFile& header);
  std::optional<std::string> Key(const std::string& key, int preset) const;
  uint32_t TableColumn(uint32_t column, uint32_t preset) const;

  CTagArray keys_;
  std::array<CPODFile, kPresets> pointTables_;
  std::array<std::unique_ptr<IFile>, kPresets> dataFiles_;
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
  uint32_t writerState_ = 0;
  std::array<bool, kPresets> byteSwap_{};
  bool presetSequencing_ = false;
  std::array<bool, kPresets> renamePending_{};
  std::array<std::wstring, kPresets> writerNames_;
  TKVMOVSuperframeMap sfMap_;
  std::array<uint32_t, kPresets> mapCounters_{};
  std::array<int32_t, kPresets> keyColumns_{};
  uint32_t mapPosition_ = 0;
  bool timeKeyed_ = false;
  std::vector<SPODColumn> columns_;
  std::string podHeaderText_;
  std::array<std::unique_ptr<IFile>, kPresets> podWriters_;
  std::array<reduce::CTolvaneFactoryCalReduceObject, kPresets> tolvaneCal_;
  CDateTime firstFrameTime_;
  CDateTime previousFrameTime_;
  std::array<reduce::CFennikFactoryCalReduceObject, kPresets> fennikCal_;
  std::array<reduce::COsprenFactoryCalReduceObject, kPresets> osprenCal_;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
