#pragma once
// Zip archives over the kit's streams, read and written with minizip through the 64-bit
// stream table (FillZipFileFunctions) but kept to the plain format: archives and entries
// of 4 GiB or more are refused rather than written with zip64 records or read through
// truncated offsets. Entry names are looked up ignoring ASCII case, as the packs were
// always read on case-insensitive systems.

#include <cstdint>
#include <memory>
#include <string>

namespace tqa {

class IFile;
class IFileSystem;
class CMemFile;

namespace packs {

// Where an archive's offsets stop fitting the plain format.
constexpr uint64_t kZipLimit = 0xFFFFFFFFu;

enum class Extracted : uint32_t { kMissing = 0, kDone = 1, kFailed = 2 };

class ZipReader {
 public:
  // Over a stream (destroyed with the reader when owned, also when the open fails);
  // refused with a log line when the stream is not a zip archive or passes 4 GiB.
  ZipReader(IFile* file, bool owned, const char* who);
  // Over a path opened for reading.
  ZipReader(IFileSystem* fs, const std::wstring& path, const char* who);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  bool isOpen() const { return handle_ != nullptr || empty_; }
  bool Exists(const char* name);
  // The entry's bytes appended to target as they inflate, so that a declared size never
  // sizes memory; target is emptied and the entry refused (with a log line) when it is
  // zip64, damaged, fails its CRC or does not fit the target.
  Extracted Extract(const char* name, CMemFile& target);

 private:
  void Open(IFile* file, bool owned);

  void* handle_ = nullptr;
  // An archive of nothing but its end record, which minizip does not open.
  bool empty_ = false;
  const char* who_;
};

// The archive is built in memory (at most CMemFile::kMaxSize, so its offsets never need
// zip64) and written to the stream when it is complete: a stream whose writes fail
// leaves minizip nothing half-done to clean up, and every write is checked.
class ZipWriter {
 public:
  // A new archive for the stream's position; the stream is not owned.
  ZipWriter(IFile* file, const char* who);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool isOpen() const { return handle_ != nullptr; }
  // Deflated at the default level, no time stamp, extra field or comment. False, with a
  // log line, when the entry does not fit.
  bool Add(const char* name, const CMemFile& source);
  // The central directory, then the whole archive to the stream; false when that falls
  // short or an Add failed before.
  bool Close();

 private:
  bool Fail(const std::string& text);

  std::unique_ptr<CMemFile> buffer_;
  void* handle_ = nullptr;
  IFile* file_;
  const char* who_;
  bool ok_ = true;
};

}  // namespace packs
}  // namespace tqa
