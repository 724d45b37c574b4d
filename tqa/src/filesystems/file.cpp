// The byte stream over a native file.

#include "tqa/file.h"

#include <cerrno>

#include "filesystems/nativepath.h"
#include "platform/files.h"
#include "tqa/filesystem.h"

namespace tqa {

CFile::CFile() : handle_(std::make_unique<platform::NativeFile>()) {}

CFile::~CFile() { Close(); }

bool CFile::Open(const std::wstring& path, uint32_t mode) { return OpenNative(path, mode, false); }

bool CFile::OpenNative(const std::wstring& path, uint32_t mode, bool streams) {
  // Refused before the handle is closed, so a file that is already open stays open.
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  handle_->Close();
  path_ = fileSystem()->GetFullPath(path);
  const std::string at = native::ToNative(path);
  const bool ok = streams ? handle_->OpenStream(at, mode) : handle_->Open(at, mode);
  canRead_ = (mode & EOpenMode::Read) != 0;
  canWrite_ = (mode & EOpenMode::Write) != 0;
  return ok;
}

std::unique_ptr<IFile> CFile::Create(const std::wstring& path, uint32_t mode) {
  auto file = std::make_unique<CFile>();
  if (!file->Open(path, mode)) return nullptr;
  return file;
}

uint32_t CFile::Write(const void* data, uint32_t count) { return handle_->Write(data, count); }

uint32_t CFile::Read(void* data, uint32_t count) { return handle_->Read(data, count); }

int64_t CFile::GetSize() { return handle_->Size(); }

int64_t CFile::GetPosition() { return Seek(0, kCurrent); }

int64_t CFile::Seek(int64_t offset, uint32_t origin) {
  // An unknown origin answers 0 without reaching the handle, so the position does not change.
  if (origin != kBegin && origin != kCurrent && origin != kEnd) return 0;
  return handle_->Seek(offset, origin);
}

bool CFile::SetSize(int64_t size) {
  // The position is noted first and set again after the size change, whether or not that worked.
  // At position 500, cutting the file to 100 bytes still leaves the stream at 500.
  const int64_t position = GetPosition();
  const bool ok = handle_->Truncate(size);
  if (position >= 0) Seek(position, kBegin);
  return ok;
}

// Drops the result of the sync; a caller that must know whether it worked uses Sync instead.
void CFile::Flush() { handle_->Sync(); }

bool CFile::Sync() { return handle_->Sync(); }

bool CFile::SyncData() { return handle_->SyncData(); }

void CFile::Close() { handle_->Close(); }

bool CFile::canRead() { return canRead_; }

bool CFile::canWrite() { return canWrite_; }

// The flags change only after the handle was reopened, so after a failure canRead and canWrite
// still answer for the earlier mode.
bool CFile::Reopen(uint32_t mode) {
  if (!handle_->Reopen(mode)) return false;
  canRead_ = (mode & EOpenMode::Read) != 0;
  canWrite_ = (mode & EOpenMode::Write) != 0;
  return true;
}

}  // namespace tqa
