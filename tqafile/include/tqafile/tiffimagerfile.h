#pragma once
// The format "TIFF": writes a stream of plain frames as one multi-page TIFF file
// (tqa::CMultiPageTIFFFile), a page per frame. Write only; reading TIFF files is the
// single-image format's job. It offers itself (score 100) for one stream of 8-bit,
// 16-bit or RGB24 frames of the basic UInt16 pixel type or an 8-bit Bayer type, without
// preset sequencing, superframes or radiometric calibration records; every type it
// scores is one the page writer takes, so a Create after a score of 100 can succeed.

#include <cstdint>
#include <string>

#include "tqa/guid.h"
#include "tqa/tiff.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"

namespace tqa::file {

class TQAFILE_API CTiffImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  // The 8-bit Bayer pixel types the format accepts besides the basic UInt16 type, as
  // the Bayer frame filter registers them.
  static const SGuid kBayerBG8;
  static const SGuid kBayerGB8;
  static const SGuid kBayerGR8;
  static const SGuid kBayerRG8;

  CTiffImagerFile() = default;
  CTiffImagerFile(const CTiffImagerFile&) = delete;
  CTiffImagerFile& operator=(const CTiffImagerFile&) = delete;
  ~CTiffImagerFile() override;

  static bool Register();
  static ECanCreateResult CanCreate(reduce::CReduceObjectArray& records, uint32_t flags);
  static std::wstring GetDefaultExtension(reduce::CReduceObjectArray& records, uint32_t flags);
  static bool IsAcceptedPixelType(SGuid pixelType);

  const char* GetName() override { return "TIFF"; }
  std::wstring GetFilename(int) override { return name_; }
  [[nodiscard]] bool Open(IFileSystem*, const std::wstring&, uint32_t) override { return false; }
  using IImagerFile::Open;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override { streamOffset_ = offset; }
  // Finishes the file.
  void Close() override;
  bool Finish() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  // A classic TIFF of the source-info record's size and data type, a BigTIFF with
  // kFlagLargeFile. A classic file refuses the page that would take it past 4 GiB (the
  // pages before it stay, Finish true); a BigTIFF takes pages up to the page count.
  bool Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
              uint32_t flags) override;
  using IImagerFile::Create;

  EDataType dataType() override { return type_; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  // The pages written since Create.
  uint32_t numFrames() override { return frames_; }
  bool PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) override;
  using IImagerFileStream::PutFrame;

 private:
  std::wstring name_ = L"No File";
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t frames_ = 0;
  EDataType type_ = EDataType::None;
  CMultiPageTIFFFile tiff_;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
