#pragma once
// The format "Norm": one correction table (tqa::CNormFile, ".kqg" gains, ".kqo" offsets,
// ".kbp" bad pixels) shown as a single frame, so that it can be viewed and exported like
// a recording: Flt32 gains, Int16 offsets or UInt8 bad-pixel flags. Read only; the table
// is loaded by Open and the file not kept open. Failures are quiet false results.

#include <cstdint>
#include <string>

#include "tqa/normfile.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"

namespace tqa::file {

class TQAFILE_API CNormImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  CNormImagerFile() = default;
  CNormImagerFile(const CNormImagerFile& other);
  CNormImagerFile& operator=(const CNormImagerFile& other);
  ~CNormImagerFile() override;

  static bool Register();
  // By the extension (".kqo", ".kqg", ".kbp", any case), then a load of the table.
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);

  const char* GetName() override { return "Norm"; }
  std::wstring GetFilename(int) override { return name_; }
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  using IImagerFile::Open;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override { streamOffset_ = offset; }
  void Close() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;

  EDataType dataType() override { return type_; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return 1; }
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;
  using IImagerFileStream::GetFrame;
  // The table's width x height elements of the stream's data type into buffer.
  [[nodiscard]] bool GetFrame(void* buffer, uint32_t frame);

  const CNormFile& table() const { return table_; }

 private:
  // The table's elements, or null when none of the three kinds is held.
  const void* Elements() const;

  std::wstring name_ = L"No File";
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  EDataType type_ = EDataType::None;
  CNormFile table_;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
