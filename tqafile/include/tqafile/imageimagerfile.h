#pragma once
// The format "Image": one ordinary picture file as a stream. Multi-page and one-page
// TIFFs keep their samples' type, 16-bit grey PNGs and 16-bit JPEG-LS images read as
// UInt16 in native order, and any other BMP, PNG, JPEG or TIFF as RGB24. A radiometric
// JPEG is the recording it embeds: that file is opened through the registry and this
// object forwards to it, and records it updates are written back into the JPEG.
//
// Sizes from headers are checked as 64-bit products against the decode-size limit before
// anything is allocated. Embedded recordings are followed at most kMaxNesting levels
// deep. A write-back checks every write and replaces the JPEG whole through a file update
// (a complete new file renamed over one opened by path; the caller's stream written back,
// its former bytes restored should that fall short), so a failure leaves the original as
// it was and the object reads the recording again from it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/tiff.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"

namespace tqa::file {

class TQAFILE_API CImageImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  // JPEG-LS is probed only on files up to this size.
  static constexpr int64_t kMaxJpegLsProbe = 0x400000;
  // Radiometric JPEGs inside radiometric JPEGs, counted from the outermost.
  static constexpr int kMaxNesting = 4;

  CImageImagerFile();
  ~CImageImagerFile() override;

  static bool Register();
  // Disabled, the format opens radiometric JPEGs and nothing else.
  static bool enabled();
  static void setEnabled(bool enabled);
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static bool CanOpenFile(IFile* file, uint32_t flags);

  const char* GetName() override { return "Image"; }
  std::wstring GetFilename(int index) override;
  uint32_t GetFlags() override;
  // On failure the stream is back in the caller's pointer.
  [[nodiscard]] bool Open(std::unique_ptr<IFile>&& file, uint32_t flags) override;
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override;
  void Close() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;
  bool UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) override;
  bool CanUpdateReduceObject(SGuid typeID) override;
  bool Extract(IFile* target, SExtractOptions& options) override;
  bool Extract(IFileSystem* fs, std::wstring path, SExtractOptions& options) override;

  int GetInitialPreset() override;
  int GetPreset(uint32_t frame) override;
  EDataType dataType() override;
  EUnit baseUnit() override;
  ETempType baseTempType() override;
  uint32_t width() override;
  uint32_t height() override;
  uint32_t numFrames() override;
  bool IsSuperframing() override;
  bool IsPresetSequencing() override;
  bool IsAbated() override;
  bool GetAvailablePresets(Span<bool> presets) override;
  int GetNumAvailablePresets() override;
  bool GetAbatedPresets(Span<bool> presets) override;
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetAbatedFrame(TypedImageView image, uint32_t frame, TypedImageView abated,
                                    reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetSuperframe(Span<TypedImageView> images, uint32_t frame, Span<bool> filled,
                                   reduce::CReduceObjectArray& records) override;
  bool GetSubframeNumbers(uint32_t frame, Span<uint32_t> frames, uint8_t& count, bool backwards) override;

  bool isRadiometric() const { return radiometric_; }
  // The embedded recording of a radiometric JPEG, else null.
  IImagerFile* embedded() const { return embedded_.get(); }

 private:
  // The embedded file's stream 0 while the flag is set, else null.
  IImagerFileStream* Inner();
  bool OpenPlain(std::unique_ptr<IFile>& file);
  bool TakeTIFF(std::unique_ptr<IFile>& file, bool& handled);
  bool TakePNG16(IFile* file, bool& handled);
  bool TakeJpegLs(IFile* file, bool& handled);
  bool TakeJPEG(IFile* file, bool& handled);
  bool TakeBitmap(IFile* file);
  // pixels_ for a picture of `bytes` bytes, its contents undefined; false when out of
  // memory. ReleasePixels gives the block back.
  bool AllocatePixels(uint64_t bytes);
  void ReleasePixels();
  void UpdateFrameInfo(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records);
  bool WriteBack(IFile* embeddedStream);

  std::wstring name_ = L"No File";
  IFileSystem* fs_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t frames_ = 0;
  EDataType type_ = EDataType::None;
  std::unique_ptr<uint8_t[]> pixels_;
  uint64_t pixelBytes_ = 0;
  bool radiometric_ = false;
  std::shared_ptr<IImagerFile> embedded_;
  uint32_t openFlags_ = 0;
  std::unique_ptr<IFile> file_;
  std::unique_ptr<CMultiPageTIFFFile> tiff_;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
