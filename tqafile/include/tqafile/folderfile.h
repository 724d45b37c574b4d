#pragma once
// The format "Folder": a directory of image files shown as one sequence. Every regular
// file that some registered format opens is one frame (the first frame of that file), in
// natural name order; all of them must share the first file's data type, width and
// height. Each file is opened through the registry when its frame is asked for, so a
// folder may mix formats. "folder.settings" in the directory is read into the workspace
// record; a workspace record is written back into "folder.skvset".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"

namespace tqa::file {

// The natural order of file names: runs of ASCII digits compare by their value (of any
// length, leading zeros not counting), the other runs as text ignoring ASCII case, a run
// that is a prefix of the other first. Names equal in that order are ordered by their
// code units, so the result is a strict weak order that calls only identical names
// equal. Negative, zero or positive like strcmp.
TQAFILE_API int CompareNatural(const std::wstring& a, const std::wstring& b) noexcept;
inline bool NaturalLess(const std::wstring& a, const std::wstring& b) noexcept { return CompareNatural(a, b) < 0; }

class TQAFILE_API CFolderImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  // The workspace file ("folder.skvset", or where there is none "folder.settings")
  // larger than this is not read.
  static constexpr int64_t kMaxSettingsSize = int64_t{16} << 20;

  CFolderImagerFile() = default;
  ~CFolderImagerFile() override;

  static bool Register();
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);

  const char* GetName() override { return "Folder"; }
  std::wstring GetFilename(int index) override;
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  using IImagerFile::Open;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override { streamOffset_ = offset; }
  void Close() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;
  bool UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) override;
  bool CanUpdateReduceObject(SGuid typeID) override;

  EDataType dataType() override { return type_; }
  // The current file's; Counts while there is none.
  EUnit baseUnit() override;
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return static_cast<uint32_t>(files_.size()); }
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  // The inner file's result; the frame file becomes the current one once it has opened
  // with the folder's geometry, whatever its read gives.
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;

  // The frame files, full paths in frame order.
  const std::vector<std::wstring>& files() const { return files_; }

 private:
  std::wstring SidePath(const wchar_t* name) const;

  std::wstring name_ = L"No File";
  IFileSystem* fs_ = nullptr;
  std::vector<std::wstring> files_;
  std::shared_ptr<IImagerFile> current_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  EDataType type_ = EDataType::None;
  uint16_t streamOffset_ = 0;
  // "folder.skvset" as this object last read or wrote it: an update is refused when
  // another process has changed it since (nothing outside: not looked at; nothing
  // inside: no file).
  std::optional<std::optional<std::string>> workspaceSeen_;
};

}  // namespace tqa::file
