#pragma once
// The format "SEQ-ULKA": a read-only recording of equal frames laid end to end, each of
// four header blocks (tqa::ULKA::SAllBlocks) and rows x columns 16-bit pixels. A file that
// starts "AI01" is big-endian, one that starts "DI01" little-endian; every numeric field
// of the blocks is reversed field by field from the blocks' layout tables.
//
// Every frame says again where its blocks and pixels lie; nothing of it is trusted: a
// frame of another image size than frame 0, or whose blocks or pixels would reach beyond
// the frame, is refused. Frame sizes and offsets are reckoned in 64 bits.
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
#include "tqafile/swapbytes.h"

namespace tqa::ULKA {

// The blocks are reversed field by field from their layout tables.
using file::ReverseFields;
using file::RunBytes;
using file::SFieldRun;

#pragma pack(push, 1)

struct SHeader {
  static constexpr SFieldRun kLayout[] = {
      {1, 5}, {1, 1}, {2, 2}, {4, 4}, {2, 2}, {1, 32}, {2, 1}, {1, 32}, {4, 1}, {1, 32}, {1, 32}, {2, 3},
      {4, 3}, {4, 2}, {4, 5}, {4, 2}, {4, 2}, {1, 88}, {2, 2}, {4, 9}, {4, 1}, {2, 1}, {4, 1}, {1, 148},
  };
  void Reverse() { ReverseFields(this, kLayout, std::size(kLayout)); }

  char magic[5];
  uint8_t byte5;
  uint16_t words6[2];
  uint32_t pixelOffset;
  uint32_t parametersOffset;
  uint32_t timingOffset;
  uint32_t trailerOffset;
  uint16_t rows;
  uint16_t columns;
  char camera[22];
  char cameraSerial[10];
  uint16_t word62;
  char lens[22];
  char lensSerial[10];
  uint32_t word96;
  char text100[22];
  char text122[10];
  char filter[22];
  char filterSerial[10];
  uint16_t words164[3];
  float R;
  float B;
  float F;
  uint32_t words182[2];
  float atmAlpha1;
  float atmAlpha2;
  float atmBeta1;
  float atmBeta2;
  float atmX;
  float maxTemp;
  float minTemp;
  uint32_t words218[2];
  uint8_t bytes226[88];
  uint16_t words314[2];
  uint32_t words318[9];
  uint32_t word354;
  uint16_t word358;
  uint32_t word360;
  uint8_t bytes364[148];
};

struct SParameters {
  static constexpr SFieldRun kLayout[] = {
      {2, 4}, {1, 2004}, {4, 1}, {2, 1}, {2, 1}, {2, 2}, {8, 6}, {2, 7}, {1, 30}, {4, 2}, {1, 100}, {4, 2},
      {2, 1}, {1, 1862},
  };
  void Reverse() { ReverseFields(this, kLayout, std::size(kLayout)); }

  uint16_t words0[4];
  uint8_t bytes8[2004];
  uint32_t word2012;
  uint16_t word2016;
  int16_t countOffset;
  uint16_t words2020[2];
  double atmosphereTemp;
  double reflectedTemp;
  double emissivity;
  double distance;
  double transmission;
  double relativeHumidity;
  uint16_t words2072[7];
  uint8_t bytes2086[30];
  uint32_t words2116[2];
  uint8_t bytes2124[100];
  uint32_t words2224[2];
  uint16_t word2232;
  uint8_t bytes2234[1862];
};

struct STiming {
  static constexpr SFieldRun kLayout[] = {{2, 2}, {4, 3}, {2, 2}, {1, 12}, {2, 4}, {4, 1}, {2, 3}, {1, 452}};
  void Reverse() { ReverseFields(this, kLayout, std::size(kLayout)); }

  uint16_t words0[2];
  uint32_t word4;
  uint32_t timeSeconds;
  uint32_t timeMilliseconds;
  uint16_t words16[2];
  uint8_t bytes20[12];
  uint16_t words32[4];
  uint32_t word40;
  uint16_t words44[3];
  uint8_t bytes50[452];
};

struct STrailer {
  static constexpr SFieldRun kLayout[] = {{2, 5}};
  void Reverse() { ReverseFields(this, kLayout, std::size(kLayout)); }

  uint16_t words[5];
};

struct SAllBlocks {
  SHeader header;
  SParameters parameters;
  STiming timing;
  STrailer trailer;
};

#pragma pack(pop)

static_assert(sizeof(SHeader) == 512 && RunBytes(SHeader::kLayout) == 512);
static_assert(sizeof(SParameters) == 4096 && RunBytes(SParameters::kLayout) == 4096);
static_assert(sizeof(STiming) == 502 && RunBytes(STiming::kLayout) == 502);
static_assert(sizeof(STrailer) == 10 && RunBytes(STrailer::kLayout) == 10);
static_assert(sizeof(SAllBlocks) == 5120);

// The frame time of a timing block: the stored seconds less six hours, read as UTC, with
// the low 16 bits of the millisecond word; time-zone kind Unknown.
TQAFILE_API CDateTime FrameTime(const STiming& timing);

}  // namespace tqa::ULKA

namespace tqa::file {

class TQAFILE_API CSEQULKAImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  static constexpr uint64_t kBlocksSize = sizeof(ULKA::SAllBlocks);

  CSEQULKAImagerFile();
  CSEQULKAImagerFile(const CSEQULKAImagerFile&) = delete;
  CSEQULKAImagerFile& operator=(const CSEQULKAImagerFile&) = delete;
  ~CSEQULKAImagerFile() override;

  static bool Register();
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static bool GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path, uint32_t flags);

  // IImagerFile
  const char* GetName() override { return "SEQ-ULKA"; }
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

  // The frame's pixels as stored, in the machine's byte order, into 2 x width x height
  // bytes.
  [[nodiscard]] bool GetFrame(void* pixels, uint32_t frame);

  bool swapped() const { return swapped_; }
  uint64_t frameSize() const { return frameSize_; }
  // The blocks of the frame read last.
  const ULKA::SAllBlocks& blocks() const { return *blocks_; }

 protected:
  // Frame n's blocks in the machine's byte order.
  bool GetHeader(ULKA::SAllBlocks& out, uint32_t frame);

 private:
  bool ReadBlocksAfterHeader(ULKA::SAllBlocks& out, uint64_t start);
  bool ReadPixels(void* pixels, uint32_t frame);
  bool FillFrameRecords(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records);
  void FillCalibrationAndParameters(reduce::CReduceObjectArray& records);

  std::unique_ptr<IFile> file_;
  std::unique_ptr<ULKA::SAllBlocks> blocks_;
  std::wstring path_ = L"No File";
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t numFrames_ = 0;
  bool swapped_ = false;
  uint64_t frameSize_ = 0;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
