#pragma once
// The format "SEQ-KQE-OST": read-only recordings of the Ostrel cameras. A recording is a
// KQE container whose frames are the elements of one entry (type 1, subtype 3, else
// subtype 0; version 100 or more): each frame is a 568-byte header record
// (tqa::Ostrel::SBasicData) followed by the stored image, rowLength 16-bit pixels per row,
// of which the window (firstColumn, firstRow) to (lastColumn, lastRow), both inclusive,
// is delivered. A header whose first word does not read 2 is big-endian: the header is
// turned around field by field and the pixels byte by byte.
//
// Nothing of a header is trusted: a frame whose window is reversed, reaches past its
// rowLength or past its element, or differs in size from frame 0's is refused, as is a
// header or image the file holds only in part. Frames whose element the file does not
// hold whole are not counted.
//
// The object is its own single stream; one thread drives it at a time. Failures are quiet
// false results.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"
#include "tqafile/kqefile.h"
#include "tqafile/swapbytes.h"

namespace tqa::Ostrel {

#pragma pack(push, 1)

struct SGeometricInfo {
  static constexpr file::SFieldRun kLayout[] = {{2, 10}, {1, 24}};
  void ByteSwap() { file::ReverseFields(this, kLayout, std::size(kLayout)); }

  uint16_t byteOrderWord;  // 2 when the record is little-endian
  uint16_t rowLength;      // pixels per stored row
  uint16_t words4[3];
  uint16_t firstColumn;
  uint16_t lastColumn;
  uint16_t firstRow;
  uint16_t lastRow;
  uint16_t word18;
  uint8_t bytes20[24];
};

struct SObjectParams {
  static constexpr file::SFieldRun kLayout[] = {{4, 6}};
  void ByteSwap() { file::ReverseFields(this, kLayout, std::size(kLayout)); }

  float emissivity;
  float distance;
  float reflectedTemp;  // Kelvin
  uint32_t word12;
  float atmosphereTemp;  // Kelvin
  float relativeHumidity;
};

struct SCalibParams {
  static constexpr file::SFieldRun kLayout[] = {{4, 10}, {2, 1}, {1, 2}, {1, 72}, {4, 1}, {1, 32}, {2, 2}, {1, 44}};
  void ByteSwap() { file::ReverseFields(this, kLayout, std::size(kLayout)); }

  float R;
  float B;
  float F;
  float atmAlpha1;
  float atmAlpha2;
  float atmBeta1;
  float atmBeta2;
  float atmX;
  float maxTemp;  // Kelvin
  float minTemp;  // Kelvin
  uint16_t word40;
  uint8_t bytes42[2];
  char camera[21];
  char cameraPartNumber[10];
  char cameraSerial[10];
  char lens[11];
  char lensPartNumber[10];
  char lensSerial[10];
  uint32_t word116;
  char filter[11];
  char filterPartNumber[10];
  char filterSerial[11];
  uint16_t words152[2];
  uint8_t bytes156[44];
};

struct SAdjustParams {
  static constexpr file::SFieldRun kLayout[] = {{4, 5}, {2, 4}, {4, 3}, {1, 40}};
  void ByteSwap() { file::ReverseFields(this, kLayout, std::size(kLayout)); }

  int32_t countOffset;
  float gain;
  uint32_t words8[2];
  float nonLinearCoef;
  uint16_t lowCount;
  uint16_t highCount;
  uint16_t word24;
  int16_t nonLinearRef;
  uint32_t words28[3];
  uint8_t bytes40[40];
};

struct SPresentParams {
  static constexpr file::SFieldRun kLayout[] = {{4, 2}, {2, 2}, {1, 32}};
  void ByteSwap() { file::ReverseFields(this, kLayout, std::size(kLayout)); }

  uint32_t words0[2];
  uint16_t words8[2];
  uint8_t bytes12[32];
};

struct SImageInfo {
  static constexpr file::SFieldRun kLayout[] = {{4, 2}, {2, 2}, {1, 16}, {4, 1}, {2, 2}};
  void ByteSwap() { file::ReverseFields(this, kLayout, std::size(kLayout)); }

  uint32_t timeSeconds;  // since 1970-01-01
  uint32_t timeMilliseconds;
  uint16_t words8[2];
  uint8_t bytes12[16];
  uint32_t word28;
  uint16_t words32[2];
};

struct SMeasureData {
  static constexpr file::SFieldRun kLayout[] = {{2, 58}};
  void ByteSwap() { file::ReverseFields(this, kLayout, std::size(kLayout)); }

  uint16_t words[58];
};

struct SDistributionInfo {
  static constexpr file::SFieldRun kLayout[] = {{4, 3}, {2, 4}, {4, 1}};
  void ByteSwap() { file::ReverseFields(this, kLayout, std::size(kLayout)); }

  uint32_t frameNumber;  // the camera's
  uint32_t words4[2];
  uint16_t words12[4];
  uint32_t word20;
};

// Kept with the records; no frame carries it.
struct SMeasureFunc {
  static constexpr file::SFieldRun kLayout[] = {{2, 8}};
  void ByteSwap() { file::ReverseFields(this, kLayout, std::size(kLayout)); }

  uint16_t words[8];
};

// The header of one frame.
struct SBasicData {
  void ByteSwap() {
    geometricInfo.ByteSwap();
    objectParams.ByteSwap();
    calibParams.ByteSwap();
    adjustParams.ByteSwap();
    presentParams.ByteSwap();
    imageInfo.ByteSwap();
    measureData.ByteSwap();
    distributionInfo.ByteSwap();
  }

  SGeometricInfo geometricInfo;
  SObjectParams objectParams;
  SCalibParams calibParams;
  SAdjustParams adjustParams;
  SPresentParams presentParams;
  SImageInfo imageInfo;
  SMeasureData measureData;
  SDistributionInfo distributionInfo;
};

#pragma pack(pop)

static_assert(sizeof(SGeometricInfo) == 44 && file::RunBytes(SGeometricInfo::kLayout) == 44);
static_assert(sizeof(SObjectParams) == 24 && file::RunBytes(SObjectParams::kLayout) == 24);
static_assert(sizeof(SCalibParams) == 200 && file::RunBytes(SCalibParams::kLayout) == 200);
static_assert(sizeof(SAdjustParams) == 80 && file::RunBytes(SAdjustParams::kLayout) == 80);
static_assert(sizeof(SPresentParams) == 44 && file::RunBytes(SPresentParams::kLayout) == 44);
static_assert(sizeof(SImageInfo) == 36 && file::RunBytes(SImageInfo::kLayout) == 36);
static_assert(sizeof(SMeasureData) == 116 && file::RunBytes(SMeasureData::kLayout) == 116);
static_assert(sizeof(SDistributionInfo) == 24 && file::RunBytes(SDistributionInfo::kLayout) == 24);
static_assert(sizeof(SMeasureFunc) == 16 && file::RunBytes(SMeasureFunc::kLayout) == 16);
static_assert(sizeof(SBasicData) == 568);

// The time of a frame: seconds since 1970 and milliseconds, as UTC, time-zone kind Unknown.
TQAFILE_API CDateTime FrameTime(const SImageInfo& info);

}  // namespace tqa::Ostrel

namespace tqa::file {

class TQAFILE_API CSEQKQEOSTImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  static constexpr uint32_t kHeaderSize = sizeof(Ostrel::SBasicData);

  CSEQKQEOSTImagerFile();
  CSEQKQEOSTImagerFile(const CSEQKQEOSTImagerFile&) = delete;
  CSEQKQEOSTImagerFile& operator=(const CSEQKQEOSTImagerFile&) = delete;
  ~CSEQKQEOSTImagerFile() override;

  static bool Register();
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static bool GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path, uint32_t flags);

  // IImagerFile
  const char* GetName() override { return "SEQ-KQE-OST"; }
  std::wstring GetFilename(int index) override;
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  using IImagerFile::Open;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override { streamOffset_ = offset; }
  void Close() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;

  // IImagerFileStream
  EDataType dataType() override { return EDataType::UInt16; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return numFrames_; }
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;

  // Whether the header read last was big-endian, and that header in the machine's order.
  bool swapped() const { return swapped_; }
  const Ostrel::SBasicData& header() const { return *header_; }

 protected:
  // Frame n's header in the machine's byte order; out is left as it was when the frame is
  // refused.
  bool GetHeader(Ostrel::SBasicData& out, uint32_t frame);

 private:
  // The header of frame n, read whole and turned around when big-endian, with a window
  // inside its stored rows and its element.
  bool ReadHeader(Ostrel::SBasicData& out, bool& swapped, uint32_t frame);
  bool ReadPixels(const TypedImageView& image, uint32_t frame);
  bool FillFrameRecords(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records);
  void FillCalibrationAndParameters(reduce::CReduceObjectArray& records);

  CKQEFile container_;
  CKQEFile::CIndex* frames_ = nullptr;
  std::unique_ptr<Ostrel::SBasicData> header_;
  bool swapped_ = false;
  std::wstring path_ = L"No File";
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t numFrames_ = 0;
  uint16_t streamOffset_ = 0;
  // Rows of a windowed image are read several at a time through it.
  std::vector<uint8_t> rows_;
};

}  // namespace tqa::file
