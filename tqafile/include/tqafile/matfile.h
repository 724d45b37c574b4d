#pragma once
// The format "MAT": image sequences in Level 4 MAT-files, a flat series of matrices, each
// a 20-byte header, a name and its doubles column after column. Every matrix of the
// first matrix's size is a frame, delivered as Flt64 in rows; a 1 x 7 matrix whose name
// ends in "_DateTime" gives the recording time (the first one), a 1 x 9 matrix ending in
// "_ObjectParam" the object parameters (the last one). Read only; the file stays open
// and frames are read on demand.
//
// Counts from the file are bounded before use: rows and columns 0 to 4096 (a first
// matrix of no pixels is refused), names up to 512 bytes, and a matrix counts only when
// its values lie inside the file; anything else ends the series. Failures are quiet false
// results. Switched off (setEnabled(false)), CanOpen and Open refuse every file.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/ifile.h"
#include "tqa/typedimage.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"

namespace tqa::file {

class TQAFILE_API CMATImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  static constexpr int32_t kMaxSide = 4096;
  static constexpr int32_t kMaxName = 512;

  CMATImagerFile() = default;
  CMATImagerFile(const CMATImagerFile&) = delete;
  CMATImagerFile& operator=(const CMATImagerFile&) = delete;
  ~CMATImagerFile() override;

  static bool Register();
  static bool enabled();
  static void setEnabled(bool enabled);
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);

  const char* GetName() override { return "MAT"; }
  std::wstring GetFilename(int) override { return name_; }
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  using IImagerFile::Open;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override { streamOffset_ = offset; }
  void Close() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;

  EDataType dataType() override { return EDataType::Flt64; }
  EUnit baseUnit() override { return EUnit::Counts; }
  ETempType baseTempType() override { return ETempType::Kelvin; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return frames_; }
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;

  // Year, month, day, hour, minute, second, millisecond of the "_DateTime" matrix,
  // each truncated toward zero; time-zone type Unknown, no bias.
  CDateTime recordingTime() const;

 private:
  std::wstring name_ = L"No File";
  std::unique_ptr<IFile> file_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t frames_ = 0;
  std::vector<uint64_t> offsets_;
  std::array<double, 7> dateTime_{};
  std::array<double, 9> objectParameters_{};
  TypedImage buffer_;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
