#pragma once
// The KQE container, the QRX container's sibling: the same 64-byte header, 32-byte index
// slots and per-entry data files, with these differences. The file is always big-endian
// and has no byte-order word (bytes 36 to 51 ignored, written zero); the word at 52 is
// kept as read and written back; a slot's word at 16 is the size of one element and an
// entry's size is that × max(elementCount, 1), refused past 4 GiB; new entries take
// their data at the file's end, and growing the index saves nothing until the next Save
// or Close; subtypes always match exactly. Opened over a caller's file it is read-only;
// it is created by path only.

#include <cstdint>
#include <memory>
#include <string>

#include "tqafile/qrxfile.h"

namespace tqa {

class TQAFILE_API CKQEFile : private CQRXFile {
 public:
  using CQRXFile::CIndex;
  using CQRXFile::CIndexDataFile;
  using CQRXFile::kHeaderSize;
  using CQRXFile::kMaxSlots;
  using CQRXFile::kNone;
  using CQRXFile::kSlotSize;

  CKQEFile();
  ~CKQEFile();
  CKQEFile(const CKQEFile&) = delete;
  CKQEFile& operator=(const CKQEFile&) = delete;

  // Read-only. A refused header closes the container, destroying the file.
  [[nodiscard]] bool Open(std::unique_ptr<IFile> file);
  // Writable, over a file that is not the container's own path: the working copy of a
  // container being changed. A refused header closes it, destroying the file.
  bool OpenForChange(std::unique_ptr<IFile> file) { return CQRXFile::Open(std::move(file), false); }
  // These close the container first: a path that cannot be opened leaves it closed.
  [[nodiscard]] bool Open(const std::wstring& path, bool readOnly) { return CQRXFile::Open(path, readOnly); }
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, bool readOnly) {
    return CQRXFile::Open(fs, path, readOnly);
  }
  bool Create(const std::wstring& path) { return CQRXFile::Create(path); }
  bool Create(IFileSystem* fs, const std::wstring& path) { return CQRXFile::Create(fs, path); }
  // The header reader, from the file's position on: the container is open once it
  // accepts the header, closed when it refuses it.
  bool DoOpen(IFile* f);
  std::unique_ptr<IFile> ReleaseFile() { return CQRXFile::ReleaseFile(); }
  // Saving refreshes a resized entry's pair: the element size is kept when it divides the
  // new size, else the entry becomes one element of its size.
  using CQRXFile::Close;
  using CQRXFile::CreateIndex;
  using CQRXFile::FindIndex;
  using CQRXFile::GetIndex;
  using CQRXFile::IsReadOnly;
  using CQRXFile::ReOpenForRead;
  using CQRXFile::ReOpenForWrite;
  using CQRXFile::Save;

  uint32_t word52() const { return word52_; }

  using CQRXFile::creator;
  using CQRXFile::entries;
  using CQRXFile::file;
  using CQRXFile::indexOffset;
  using CQRXFile::indexSlots;
  using CQRXFile::isOpen;
  using CQRXFile::magic;
  using CQRXFile::nextId;
  using CQRXFile::openedByPath;
  using CQRXFile::path;
  using CQRXFile::readOnly;
  using CQRXFile::version;
  using CQRXFile::fileSystem;
};

}  // namespace tqa
