#pragma once
// The format "SEQ-OSP": recordings of the Ospren camera platform, one KQE container per
// preset ("run-PS0.seq" to "run-PS3.seq", or a single file). Each container holds the
// preset's 64-byte settings record (entry 3845), optionally its calibration document
// (3843) and correction tables (3840 to 3842), and its frames (entry 5, subtype 3): per
// frame the 1100-byte header record, an optional Tiberne header row of width words, then
// width x height 14-bit pixels.
//
// The presets' frames are merged into one sequence by the headers' frame numbers; the
// map from global frame to (preset, frame of the preset) is built once, as frames are
// asked for, one frame number read per frame, into a persisted array so that long
// recordings cost a fixed amount of memory. A recording of one preset needs no map: its
// frame k is the file's frame k.
//
// Nothing read is trusted: the geometry must fit the frame entry's element size, frame
// positions are 64-bit, a frame count is bounded by the frames the file holds, and short
// reads fail. The object is its own single stream; one thread drives it at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tqa/persistedarray.h"
#include "tqa/rcalfile.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"
#include "tqafile/kqefile.h"
#include "tqafile/seqsourceinfo.h"
#include "tqareduce/ospmeasconv.h"
#include "tqareduce/osprencal.h"

// The per-frame header record, byte-packed and little-endian; the camera's parameter
// blocks lie in it as they do in the camera. Fields without a name in the layout are
// reached by offset (Get/Set).
#pragma pack(push, 1)
struct _ospren_image_data_t {
  char formatId[4];
  uint8_t reserved0[42];
  uint16_t firstColumn;  // 46
  uint16_t lastColumn;
  uint16_t firstRow;  // not 0: a Tiberne header row precedes the image
  uint16_t lastRow;
  uint8_t reserved1[2];
  uint16_t bitDepth;  // 56
  uint8_t reserved2[26];
  _object_par_t objectPar;  // 84
  _cal_param_t calParam;    // 132
  _adjust_par_t adjustPar;  // 618
  _tdrift_par_t driftPar;   // 698
  uint8_t reserved3[128];
  _imageinfo_t imageInfo;  // 878: frame time, frame number, frame rate, internal temperatures
  uint8_t reserved4[88];

  static constexpr size_t kFrameTime = 878;
  static constexpr size_t kFrameNumber = 886;
  static constexpr size_t kFrameRate = 892;
  static constexpr size_t kCameraModel = 332;

  template <class T>
  T Get(size_t offset) const {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(this) + offset, sizeof(T));
    return v;
  }
  template <class T>
  void Set(size_t offset, T v) {
    std::memcpy(reinterpret_cast<uint8_t*>(this) + offset, &v, sizeof(T));
  }
  uint64_t frameTime() const { return Get<uint64_t>(kFrameTime); }
  uint32_t frameNumber() const { return Get<uint32_t>(kFrameNumber); }
  uint16_t frameRate() const { return Get<uint16_t>(kFrameRate); }
  // The text of width bytes at offset, up to its first zero byte.
  std::string Text(size_t offset, size_t width) const;
  // Zero in the last byte of each of the 17 texts.
  void TerminateTexts();
};
#pragma pack(pop)

static_assert(sizeof(_ospren_image_data_t) == 1100);
static_assert(offsetof(_ospren_image_data_t, firstColumn) == 46 && offsetof(_ospren_image_data_t, bitDepth) == 56);
static_assert(offsetof(_ospren_image_data_t, objectPar) == 84 && offsetof(_ospren_image_data_t, calParam) == 132);
static_assert(offsetof(_ospren_image_data_t, adjustPar) == 618 && offsetof(_ospren_image_data_t, driftPar) == 698);
static_assert(offsetof(_ospren_image_data_t, imageInfo) == 878);

namespace tqa::file {

class TQAFILE_API CSEQImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  using SSourceInfo = SSeqSourceInfo;

  // One element of the preset map: where global frame i lies.
  struct SPresetInfo {
    uint8_t preset = 0;
    uint32_t presetFrame = 0;
  };
  static_assert(sizeof(SPresetInfo) == 8);

  static constexpr int kPresets = 4;
  static constexpr uint32_t kHeaderSize = sizeof(_ospren_image_data_t);
  static constexpr uint16_t kFrameEntry = 5, kFrameSubtype = 3, kPresetEntry = 3845, kCalibrationEntry = 3843,
                            kGainEntry = 3840, kOffsetEntry = 3841, kBadPixelEntry = 3842;
  // The header counts of the abatement limits: R / (exp(B / T) - F) / gain + offset in
  // single precision, truncated to uint16 through the kit's conversion.
  static uint16_t Counts(const _ospren_image_data_t& header, float kelvin);
  // The length of one frame of that geometry.
  static uint64_t FrameBytes(uint32_t width, uint32_t height) {
    return kHeaderSize + (uint64_t{height} + 1) * width * 2;
  }

  CSEQImagerFile();
  CSEQImagerFile(const CSEQImagerFile&) = delete;
  CSEQImagerFile& operator=(const CSEQImagerFile&) = delete;
  ~CSEQImagerFile() override;

  static bool Register();
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static bool CanOpenFile(IFile* file, uint32_t flags);
  static bool GetFileSet(std::vector<std::wstring>& names, IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static std::wstring GetDefaultExtension(reduce::CReduceObjectArray& records, uint32_t flags);
  static ECanCreateResult CanCreate(reduce::CReduceObjectArray& records, uint32_t flags);
  // The stored camera-model text, normalised through the table of model names. No model
  // names are known: the table is empty and the stored text stands.
  static std::string CameraModel(const _ospren_image_data_t& header);

  // IImagerFile
  const char* GetName() override { return "SEQ-OSP"; }
  std::wstring GetFilename(int index) override;
  // Reads the caller's stream without taking it; it is taken only when the open succeeds.
  [[nodiscard]] bool Open(std::unique_ptr<IFile>&& file, uint32_t flags) override;
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  uint16_t streamOffset() override { return streamNumber; }
  void setStreamOffset(uint16_t offset) override { streamNumber = offset; }
  // The file a Create writes into: the first available preset's.
  IFile* file() override { return writeFiles[createdPreset & 3].get(); }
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

  // IImagerFileStream
  int GetInitialPreset() override { return initialPreset; }
  int GetPreset(uint32_t frame) override;
  EDataType dataType() override { return EDataType::UInt16; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override;
  bool IsSuperframing() override;
  bool IsPresetSequencing() override { return presetFiles; }
  bool GetAvailablePresets(Span<bool> presets) override;
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;
  using IImagerFileStream::PutFrame;
  bool PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) override;

  uint32_t GetPresetFrame(uint32_t frame);
  // Maps global frames until frame is mapped; false when the presets' frames run out.
  bool UpdatePresetMap(uint32_t frame);
  // Frame counts not yet in the files being written, the files written through to the
  // disk, then the pending renames; false, with a line in the log, when one of these
  // fails (a file whose count or flush failed keeps its name). Close finishes too; its
  // failures are in the log.
  bool Finish() override;

  // Read access for hosts and tests.
  uint32_t frameCount(int preset) const { return preset >= 0 && preset < kPresets ? frameCount_[preset] : 0; }
  const SSourceInfo& presetRecord(int preset) const { return presetRecords[preset & 3]; }
  const CRCalFile& calibration() const { return calibration_; }
  // Elements in the preset map, and whether its backing array exists (it is made by the
  // first mapping and dropped with its temporary file by Close).
  uint32_t mappedFrames() const { return presetMap ? presetMap->GetCount() : 0; }
  bool hasPresetMap() const { return presetMap != nullptr; }
  bool renamePending(int preset) const { return renamePending_[preset & 3]; }

 protected:
  bool GetHeader(_ospren_image_data_t& out, uint32_t presetFrame, int preset);
  bool SetHeader(_ospren_image_data_t& in, uint32_t presetFrame, int preset);

  CKQEFile containers[kPresets];
  CKQEFile::CIndex* frameEntry[kPresets] = {};
  CKQEFile::CIndex* presetEntry[kPresets] = {};
  _ospren_image_data_t headers[kPresets] = {};
  std::wstring openedPath = L"No File";
  std::wstring presetPaths[kPresets] = {L"No File", L"No File", L"No File", L"No File"};
  std::wstring targetPaths[kPresets];
  bool renamePending_[kPresets] = {};
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t frameCount_[kPresets] = {};
  int initialPreset = -3;
  std::unique_ptr<IFile> writeFiles[kPresets];
  uint32_t frameCountOffset[kPresets] = {};
  SSourceInfo presetRecords[kPresets];
  std::unique_ptr<TPersistedArray<SPresetInfo>> presetMap;
  CRCalFile calibration_;
  CRCalFile presetCalibrations[kPresets];
  bool presetFiles = false;
  uint16_t streamNumber = 0;
  // The caller's stream of an open over a stream, owned once the open succeeded.
  std::unique_ptr<IFile> callerStream;
  // The preset whose file a stream-based Create took.
  int createdPreset = 0;
  // The file system the recording's files were made on at a path (none for a caller's
  // stream).
  IFileSystem* createdOn_ = nullptr;

 private:
  bool OpenPreset(int p);
  // The one preset that has frames (-1 with none, -2 with several): its frames are the
  // recording's, each frame k the preset's frame k, placed by arithmetic.
  int SolePreset() const;
  // Preset p's next frame number for the map.
  bool BuildPresetMap();
  bool CheckGeometry(int p);
  // Steps 1 to 3 of a frame: the header and the records it feeds.
  bool FrameRecords(uint32_t frame, int& p, uint32_t& presetFrame, reduce::CReduceObjectArray& records);
  void ResetPresets();
  // Writing.
  bool CreateChecks(reduce::CReduceObjectArray& records);
  void FillPresetRecord(int p, reduce::CReduceObjectArray& records);
  void FillHeader(int p, reduce::CReduceObjectArray& records);
  bool StartContainer(int p, IFile& f);
  bool AppendEntry(int p, IFile& f, uint16_t type, const void* data, uint32_t size);
  bool WriteCorrection(int p, IFile& f, reduce::CReduceObjectArray& records);
  bool CloseContainer(int p, IFile& f);
  bool UpdateCorrection(const reduce::IReduceObject& record);
  bool UpdateFOV(const reduce::IReduceObject& record);
  // A refused update: one line saying why, naming the recording; false.
  bool RefuseUpdate(const std::string& why) const;
  // The change edit makes to each preset's container, made on working copies that then
  // take the files' places; false, with a line in the log, when one cannot be made or
  // cannot take its place.
  bool ChangePresets(const char* what, const std::vector<int>& presets,
                     const std::function<bool(int, CKQEFile&)>& edit);
  // The preset's container and what is read from it, opened again from its file (or the
  // caller's stream); false, the preset then without frames, when that fails.
  // former: the file's former bytes, read instead of the file (whose change could not be
  // put back yet; its next open does).
  bool ReopenPreset(int p, IFileSystem* fs, const std::wstring& path, std::unique_ptr<IFile> former = nullptr);
  // The preset's frame count into its file being written.
  bool WriteCount(int p, uint32_t count);

  // The container start of a file being written: header and up to 8 slots, then the data.
  struct SPending {
    struct SSlot {
      uint16_t type = 0, subtype = 0;
      uint32_t version = 0, id = 0, offset = 0, elementSize = 0, aux = 0, count = 0;
    };
    std::vector<SSlot> slots;
    uint32_t nextId = 1;
    int64_t next = 320;
  };
  SPending pending[kPresets];
  // The count each file being written holds (kCountUnknown after a count that failed),
  // the count last written through to the disk (none: 0xFFFFFFFF), and whether a frame
  // failed or was refused (the recording then takes no more).
  static constexpr uint32_t kCountUnknown = 0xFFFFFFFF;
  // Frames the count of a file being written runs ahead of its frames.
  static constexpr uint32_t kCountAhead = 256;
  uint32_t countWritten_[kPresets] = {};
  uint32_t countSynced_[kPresets] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  bool failed_ = false;
  // Where the frames of each file being written start, and one frame as it is written.
  int64_t framesAt_[kPresets] = {};
  std::vector<uint8_t> frameBytes_;
};

}  // namespace tqa::file
