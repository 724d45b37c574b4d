// minizip's reader and writer over the kit's streams, kept to archives below 4 GiB.

#include "packs/ziparchive.h"

#include <fmt/format.h>
#include <ioapi.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/memfile.h"

namespace tqa::packs {

namespace {

// minizip's "case insensitive" setting; its default (0) compares exactly on this system.
constexpr int kIgnoreCase = 2;
// An entry is unpacked in pieces of at most 65,536 bytes, so the size it declares sets no
// allocation here.
constexpr uint32_t kChunk = 0x10000;

void Log(const char* who, const std::string& text) { logger()->WriteLine(fmt::format("{}: {}", who, text)); }

}  // namespace

ZipReader::ZipReader(IFile* file, bool owned, const char* who) : who_(who) { Open(file, owned); }

ZipReader::ZipReader(IFileSystem* fs, const std::wstring& path, const char* who) : who_(who) {
  if (fs == nullptr) return;
  std::unique_ptr<IFile> file = fs->OpenFile(path, OpenExisting | Read | ShareRead);
  if (file) Open(file.release(), true);
}

void ZipReader::Open(IFile* file, bool owned) {
  if (file == nullptr) return;
  const int64_t size = file->GetSize();
  if (size > static_cast<int64_t>(kZipLimit)) {
    Log(who_, fmt::format("an archive of {} bytes passes 4 GiB", size));
    // No function table holds the stream yet, so an owned one has to be deleted here.
    if (owned) delete file;
    return;
  }
  zlib_filefunc64_def table;
  FillZipFileFunctions(&table, file, owned);
  // A failed open closes the stream through the table, which destroys an owned one.
  const int64_t start = file->GetPosition();
  // This call moves the stream, which is why start was taken before it: the check for an empty
  // archive goes back there.
  handle_ = unzOpen2_64("file", &table);
  if (handle_ != nullptr) return;
  // minizip takes an end record at offset 0 for none at all; what remains of a stream it
  // did not destroy may still be the empty archive our own writer makes.
  if (!owned && start >= 0 && size >= 22 && file->Seek(start, IFile::kBegin) == start) {
    uint8_t end[22];
    const bool whole = file->Read(end, sizeof end) == sizeof end;
    static constexpr uint8_t kEmpty[20] = {'P', 'K', 5, 6};
    // The comment length is little-endian: bytes 5 and 1 give 5 + 256 = 261, and the stream must
    // then end exactly 22 + 261 = 283 bytes after start.
    const uint16_t comment = static_cast<uint16_t>(end[20] | end[21] << 8);
    empty_ = whole && std::equal(end, end + 20, kEmpty) && size - start == 22 + int64_t{comment};
  }
  if (!empty_) Log(who_, "the stream is not a zip archive");
}

ZipReader::~ZipReader() {
  if (handle_ != nullptr) unzClose(handle_);
}

// A match also becomes minizip's current entry, which Extract goes on to read.
bool ZipReader::Exists(const char* name) {
  return handle_ != nullptr && unzLocateFile(handle_, name, kIgnoreCase) == UNZ_OK;
}

// The target is emptied first and again on a fault, so it holds bytes only after kDone, and then
// stands at its start.
Extracted ZipReader::Extract(const char* name, CMemFile& target) {
  target.clear();
  target.SeekToBegin();
  if (!Exists(name)) return Extracted::kMissing;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    Log(who_, fmt::format("the entry {} cannot be read", name));
    return Extracted::kFailed;
  }
  if (info.uncompressed_size >= kZipLimit || info.compressed_size >= kZipLimit) {
    Log(who_, fmt::format("the entry {} passes 4 GiB", name));
    return Extracted::kFailed;
  }
  if (unzOpenCurrentFile(handle_) != UNZ_OK) {
    Log(who_, fmt::format("the entry {} cannot be opened", name));
    return Extracted::kFailed;
  }
  std::vector<uint8_t> chunk(kChunk);
  uint64_t total = 0;
  std::string fault;
  for (;;) {
    const int got = unzReadCurrentFile(handle_, chunk.data(), kChunk);
    if (got < 0) {
      fault = fmt::format("the entry {} is damaged (error {})", name, got);
      break;
    }
    if (got == 0) break;
    // A short write means the memory file can take no more. The loop is left by break, not by
    // return, so that the entry is still closed below.
    if (target.Write(chunk.data(), static_cast<uint32_t>(got)) != static_cast<uint32_t>(got)) {
      fault = fmt::format("the entry {} does not fit in memory", name);
      break;
    }
    total += static_cast<uint32_t>(got);
  }
  // minizip reports a CRC mismatch only on closing. The checks after it each need an empty fault,
  // so the first cause is the one logged.
  const int closed = unzCloseCurrentFile(handle_);
  if (fault.empty() && total != info.uncompressed_size)
    fault = fmt::format("the entry {} holds {} bytes, not the {} it declares", name, total, info.uncompressed_size);
  if (fault.empty() && closed == UNZ_CRCERROR) fault = fmt::format("the entry {} fails its CRC", name);
  if (fault.empty() && closed != UNZ_OK) fault = fmt::format("the entry {} is damaged (error {})", name, closed);
  if (!fault.empty()) {
    Log(who_, fault);
    target.clear();
    target.SeekToBegin();
    return Extracted::kFailed;
  }
  target.SeekToBegin();
  return Extracted::kDone;
}

// The archive grows in buffer_, which minizip must not own because Close still reads it after
// zipClose; file_ receives nothing before that. A null file leaves handle_ null, and Add and Close
// then return false.
ZipWriter::ZipWriter(IFile* file, const char* who) : buffer_(std::make_unique<CMemFile>()), file_(file), who_(who) {
  if (file == nullptr) return;
  zlib_filefunc64_def table;
  FillZipFileFunctions(&table, buffer_.get(), false);
  handle_ = zipOpen2_64("file", APPEND_STATUS_CREATE, nullptr, &table);
  if (handle_ == nullptr) Log(who_, "cannot start a zip archive");
}

ZipWriter::~ZipWriter() {
  // Frees minizip's state when Close was not called; what this writes goes to buffer_ alone.
  if (handle_ != nullptr) zipClose(handle_, nullptr);
}

// ok_ stays false from here on, so later calls of Add and Close refuse and an archive with a
// failed entry is not written to file_.
bool ZipWriter::Fail(const std::string& text) {
  Log(who_, text);
  ok_ = false;
  return false;
}

bool ZipWriter::Add(const char* name, const CMemFile& source) {
  if (handle_ == nullptr || !ok_) return false;
  // The unpacked size stands for the packed one, which is not known yet: with the limit at 1 GiB,
  // 600 MiB in the buffer and a 500 MiB source are refused however well it would compress.
  if (buffer_->size() + source.size() >= CMemFile::kMaxSize)
    return Fail(fmt::format("the entry {} does not fit in the archive", name));
  // No file information: the zero date and time of the format.
  if (zipOpenNewFileInZip(handle_, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) !=
      ZIP_OK)
    return Fail(fmt::format("cannot add the entry {}", name));
  const bool written =
      source.size() == 0 || zipWriteInFileInZip(handle_, source.data(), static_cast<unsigned>(source.size())) == ZIP_OK;
  // Closed even after a failed write, so that minizip is not left inside an open entry.
  const bool closed = zipCloseFileInZip(handle_) == ZIP_OK;
  if (!written || !closed) return Fail(fmt::format("the entry {} does not fit in the archive", name));
  return true;
}

bool ZipWriter::Close() {
  if (handle_ == nullptr) return false;
  void* handle = handle_;
  // Cleared first so that neither the destructor nor a second Close closes the handle again.
  handle_ = nullptr;
  if (zipClose(handle, nullptr) != ZIP_OK && ok_) Fail("the zip directory does not fit in the archive");
  if (!ok_) return false;
  const uint64_t size = buffer_->size();
  if (file_->Write(buffer_->data(), static_cast<uint32_t>(size)) != size)
    return Fail(fmt::format("writing the archive of {} bytes fell short", size));
  return true;
}

}  // namespace tqa::packs
