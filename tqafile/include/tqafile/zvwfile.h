#pragma once
// The format "ZVW": a camera maker's public single-image file, a fixed 892-byte header
// (identity of camera, lens and filter, object parameters, temperature range, recording
// time) followed by one uncompressed little-endian frame of temperatures or object
// signal. Read only; the whole file is read by Open and not kept open.
//
// The file must hold the header and the whole frame before anything is allocated.
// Failures are quiet false results. Switched off (setEnabled(false)), the probes and Open
// refuse every file, as for the other formats with a switch.

#include <cstdint>
#include <string>

#include "tqa/typedimage.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"

namespace tqa::file {

class TQAFILE_API CZVWImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  static constexpr uint32_t kHeaderBytes = 892;

  CZVWImagerFile() = default;
  CZVWImagerFile(const CZVWImagerFile& other);
  CZVWImagerFile& operator=(const CZVWImagerFile& other);
  ~CZVWImagerFile() override;

  static bool Register();
  static bool enabled();
  static void setEnabled(bool enabled);
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static bool CanOpenFile(IFile* file, uint32_t flags);

  const char* GetName() override { return "ZVW"; }
  std::wstring GetFilename(int) override { return name_; }
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  // A caller's stream, read from its start; the frame is read whole, and the stream is
  // closed once it is. A stream refused stays the caller's.
  [[nodiscard]] bool Open(std::unique_ptr<IFile>&& file, uint32_t flags) override;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override { streamOffset_ = offset; }
  // Frees the frame; name, header and geometry stay.
  void Close() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;

  EDataType dataType() override { return type_; }
  EUnit baseUnit() override { return unit_; }
  ETempType baseTempType() override { return ETempType::Kelvin; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return 1; }
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;

  // The header's date and time, time-zone type Unknown, no bias.
  CDateTime headerTime() const;

 private:
  bool Take(IFile& file, const std::wstring& name);

  std::wstring name_ = L"No File";
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  EDataType type_ = EDataType::None;
  EUnit unit_ = EUnit::Counts;
  uint8_t header_[kHeaderBytes] = {};
  TypedImage frame_;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
