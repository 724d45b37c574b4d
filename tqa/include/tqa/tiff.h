#pragma once
// TIFF input and output over IFile: pictures as RGB24, typed samples as stored, and files
// of many pages of one size and type.
//
// libtiff's messages go to the kit's handlers, never to the standard streams, and its
// allocations are capped. Sizes read from a file are checked against what it can hold.

#include <cstdint>
#include <memory>
#include <string>

#include "tqa/export.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"
#include "tqa/propertyarray.h"
#include "tqa/typedimage.h"

struct tiff;

namespace tqa {

TQA_API bool IsTIFF(IFile* file);
[[nodiscard]] TQA_API bool GetTIFFInfo(IFile* file, uint32_t& width, uint32_t& height, EDataType& type,
                                       uint32_t& pages);
[[nodiscard]] TQA_API bool GetTIFFInfo(IFile* file, uint32_t& width, uint32_t& height, EDataType& type);
// The first page rendered as RGB24.
[[nodiscard]] TQA_API bool LoadTIFF(IFile* file, TypedImage& image);
// The first page's samples as stored, into a buffer of exactly width x height elements of
// the file's element type; only files whose rows hold exactly that are read.
[[nodiscard]] TQA_API bool LoadTIFFRaw(IFile* file, void* buffer, uint32_t size);
// An RGB24 view as a one-page 8-bit RGB TIFF.
TQA_API bool SaveTIFF(const TypedImageView& image, IFile* file, CPropertyArray options);
// width x height elements of type, row after row without gaps, as a one-page TIFF.
TQA_API bool SaveTIFFRaw(IFile* file, void* data, uint32_t width, uint32_t height,
                         EDataType type);
// The same saved whole at a path (the file it held stays until the new one is complete);
// on the native file system without fs.
TQA_API bool SaveTIFFRaw(IFileSystem* fs, const std::wstring& path, void* data, uint32_t width,
                         uint32_t height, EDataType type);
TQA_API bool SaveTIFFRaw(const std::wstring& path, void* data, uint32_t width, uint32_t height,
                         EDataType type);

class TQA_API CMultiPageTIFFFile {
 public:
  // Classic TIFF addresses its bytes with 32-bit offsets: a classic file holds at most
  // this many. A BigTIFF's offsets are 64 bits.
  static constexpr uint64_t kClassicLimit = 0xFFFFFFFFu;
  // Whether `pages` pages of width x height elements of type, with their directories,
  // fit one classic file (the limit a test may have lowered).
  static bool ClassicHolds(uint64_t width, uint64_t height, EDataType type, uint64_t pages);
  // A seam for tests: the size a classic file is held to, lowered (0 restores
  // kClassicLimit); the previous value. Process-wide.
  static uint64_t SetClassicLimit(uint64_t bytes);

  CMultiPageTIFFFile();
  ~CMultiPageTIFFFile();
  CMultiPageTIFFFile(const CMultiPageTIFFFile&) = delete;
  CMultiPageTIFFFile& operator=(const CMultiPageTIFFFile&) = delete;

  // Closes the handle and the stream, a written file flushed to the disk; false when
  // that fails or a page could not be written (the file then holds the pages before it).
  bool Close();
  // UInt8, UInt16, UInt32, Flt32, Flt64 or RGB24 pages; a BigTIFF when big is set.
  bool Create(std::unique_ptr<IFile>&& file, uint32_t width, uint32_t height, EDataType type,
              bool big);
  bool Create(IFileSystem* fs, std::wstring path, uint32_t width, uint32_t height, EDataType type,
              bool big);
  bool Create(std::wstring path, uint32_t width, uint32_t height, EDataType type, bool big);
  // The pages' element type is the one LoadTIFFRaw or LoadTIFF gives the first page:
  // grey samples as stored, every other page libtiff's picture interface reads as RGB24.
  // False, with a line, for a first page neither reads.
  bool Open(std::unique_ptr<IFile>&& file);
  bool Open(IFileSystem* fs, std::wstring path);
  bool Open(std::wstring path);
  bool IsOpen() const { return m_file != nullptr; }
  // The name the log lines of a file being read give it, when it was opened as a stream
  // (one opened at a path is named by its path).
  void SetName(std::string name);
  // A page of the first one's size and element type; false, with a line naming the page
  // and the file, for another, or one that does not list every strip or tile it needs.
  [[nodiscard]] bool ReadImage(uint32_t index, TypedImageView image);
  // The page, with its directory, in the file before the call returns; false, with a log
  // line, when a write fails, and from then on for every page. A page that a classic file
  // cannot hold within kClassicLimit is refused with a line naming the limit before
  // anything of it is written: the file keeps the pages before it and closes true.
  bool WriteImage(TypedImageView image);

  EDataType dataType() const { return m_dataType; }
  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }
  uint32_t numImages() const { return m_numImages; }

 public:
  struct SClient;  // the stream and the messages of the libtiff handle

 private:
  // " of page <index>", with the file's name when it has one, for a log line.
  std::string PageText(uint32_t index) const;
  // Makes the handle hold page index's directory.
  bool GoToPage(uint32_t index);
  // A page made from the last one written, its offsets moved on, in one write.
  bool WritePageByArithmetic(TypedImageView image);

  std::unique_ptr<IFile> m_file;
  // The path a file was created or opened at (or the name it was given), for the
  // messages of its writes and reads.
  std::string m_name;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  EDataType m_dataType = EDataType::None;
  uint32_t m_numImages = 0;
  // The file's size after the last page written whole: a page that fails is cut off there.
  int64_t m_goodSize = 0;
  // The file system of a file created at a path, which removes a file left without a page.
  IFileSystem* m_fs = nullptr;
  // A BigTIFF is being written.
  bool m_big = false;
  // A page past the classic limit was refused, with its line; later pages are refused
  // without one.
  bool m_limitSaid = false;
  tiff* m_tiff = nullptr;
  uint32_t* m_raster = nullptr;
  uint32_t m_rasterSize = 0;
  uint16_t m_bitsPerSample = 0;
  uint16_t m_samplesPerPixel = 0;
  uint16_t m_photometric = 0;
  uint16_t m_sampleFormat = 0;
  std::unique_ptr<SClient> m_client;
};

}  // namespace tqa
