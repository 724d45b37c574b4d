// The file-system interface's base behaviour and the copy operations.

#include <algorithm>
#include <vector>

#include "tqa/filesystem.h"

namespace tqa {
namespace {

constexpr int64_t kChunk = 0x80000;
constexpr uint32_t kOpenSource = OpenExisting | Read;

uint32_t DestinationMode(bool overwrite) { return overwrite ? (CreateAlways | Write) : (CreateNew | Write); }

// Spreads the two halves of a staged copy over one run of twice the size.
struct StagedProgress {
  IFileSystem::ProgressFunction progress;
  void* user;
  int64_t size;
  int64_t offset;
  static void Relay(int64_t total, int64_t done, void* self) {
    auto* s = static_cast<StagedProgress*>(self);
    if (s->progress != nullptr) s->progress(total + s->size, done + s->offset, s->user);
  }
};

}  // namespace

IFileSystem::~IFileSystem() = default;

uint32_t IFileSystem::GetCapabilities() { return 0; }

bool IFileSystem::Copy(IFileSystem*, const std::wstring&, const std::wstring&, bool, ProgressFunction, void*) {
  return false;
}
bool IFileSystem::Copy(const std::wstring&, IFileSystem*, const std::wstring&, bool, ProgressFunction, void*) {
  return false;
}
bool IFileSystem::Copy(IFile*, const std::wstring&, int64_t, bool, ProgressFunction, void*) { return false; }
bool IFileSystem::Copy(IFile*, const std::wstring&, bool, ProgressFunction, void*) { return false; }
bool IFileSystem::Copy(const std::wstring&, IFile*, ProgressFunction, void*) { return false; }
bool IFileSystem::Copy(const std::wstring&, const std::wstring&, bool, ProgressFunction, void*) { return false; }

bool IFileSystem::FileExists(const std::wstring& path) { return IsFile(path); }
bool IFileSystem::IsFile(const std::wstring& path) { return (GetInfo(path).attributes & kFile) != 0; }
bool IFileSystem::IsDirectory(const std::wstring& path) { return (GetInfo(path).attributes & kDirectory) != 0; }

bool IFileSystem::Copy(IFileSystem* sourceFs, const std::wstring& source, IFileSystem* destinationFs,
                       const std::wstring& destination, bool overwrite, ProgressFunction progress, void* user) {
  if (sourceFs == nullptr || destinationFs == nullptr) return false;
  if (sourceFs == destinationFs) {
    const uint32_t caps = sourceFs->GetCapabilities();
    if (caps & kCopyWithin) return sourceFs->Copy(source, destination, overwrite, progress, user);
    if (caps & kCopyAcross) {
      std::wstring temp = fileSystem()->GetTempFilename();
      if (temp.empty()) return false;
      const int64_t size = sourceFs->GetInfo(source).size;
      StagedProgress first{progress, user, size, 0};
      if (!sourceFs->Copy(source, fileSystem(), temp, true, &StagedProgress::Relay, &first)) {
        fileSystem()->RemoveFile(temp);
        return false;
      }
      StagedProgress second{progress, user, size, size};
      const bool ok = sourceFs->Copy(fileSystem(), temp, destination, overwrite, &StagedProgress::Relay, &second);
      // The staging file is ours alone; leaving it would litter the temporary folder.
      fileSystem()->RemoveFile(temp);
      return ok;
    }
  }
  if (sourceFs->GetCapabilities() & kCopyAcross)
    return sourceFs->Copy(source, destinationFs, destination, overwrite, progress, user);
  if (destinationFs->GetCapabilities() & kCopyAcross)
    return destinationFs->Copy(sourceFs, source, destination, overwrite, progress, user);

  std::unique_ptr<IFile> in = sourceFs->OpenFile(source, kOpenSource);
  if (!in) return false;
  std::unique_ptr<IFile> out = destinationFs->OpenFile(destination, DestinationMode(overwrite));
  if (!out) return false;
  const bool ok = Copy(in.get(), out.get(), progress, user);
  if (!ok) destinationFs->RemoveFile(destination);
  return ok;
}

bool IFileSystem::Copy(IFileSystem* sourceFs, const std::wstring& source, IFile* destination,
                       ProgressFunction progress, void* user) {
  if (sourceFs == nullptr || destination == nullptr) return false;
  if (sourceFs->GetCapabilities() & kCopyAcross) return sourceFs->Copy(source, destination, progress, user);
  std::unique_ptr<IFile> in = sourceFs->OpenFile(source, kOpenSource);
  if (!in) return false;
  return Copy(in.get(), destination, progress, user);
}

bool IFileSystem::Copy(IFile* source, IFile* destination, ProgressFunction progress, void* user) {
  if (source == nullptr || destination == nullptr) return false;
  source->Seek(0, IFile::kBegin);
  return Copy(source, destination, source->GetSize(), progress, user);
}

bool IFileSystem::Copy(IFile* source, IFile* destination, int64_t size, ProgressFunction progress, void* user) {
  // A negative size (a stream that cannot tell its size) cannot be copied whole.
  if (source == nullptr || destination == nullptr || size < 0) return false;
  std::vector<unsigned char> buffer(static_cast<size_t>(std::min(size, kChunk)));
  if (progress != nullptr) progress(size, 0, user);
  int64_t done = 0;
  while (done != size) {
    const auto want = static_cast<uint32_t>(std::min(size - done, kChunk));
    const uint32_t got = source->Read(buffer.data(), want);
    if (got == 0 || got > want) break;
    if (destination->Write(buffer.data(), got) < got) break;
    done += got;
    if (progress != nullptr) progress(size, done, user);
  }
  return done == size;
}

bool IFileSystem::Copy(IFile* source, IFileSystem* destinationFs, const std::wstring& destination, int64_t size,
                       bool overwrite, ProgressFunction progress, void* user) {
  if (source == nullptr || destinationFs == nullptr) return false;
  if (destinationFs->GetCapabilities() & kCopyAcross)
    return destinationFs->Copy(source, destination, size, overwrite, progress, user);
  std::unique_ptr<IFile> out = destinationFs->OpenFile(destination, DestinationMode(overwrite));
  if (!out) return false;
  const bool ok = Copy(source, out.get(), size, progress, user);
  out.reset();
  if (!ok) destinationFs->RemoveFile(destination);
  return ok;
}

bool IFileSystem::Copy(IFile* source, IFileSystem* destinationFs, const std::wstring& destination, bool overwrite,
                       ProgressFunction progress, void* user) {
  if (source == nullptr || destinationFs == nullptr) return false;
  if (destinationFs->GetCapabilities() & kCopyAcross)
    return destinationFs->Copy(source, destination, overwrite, progress, user);
  std::unique_ptr<IFile> out = destinationFs->OpenFile(destination, DestinationMode(overwrite));
  if (!out) return false;
  const bool ok = Copy(source, out.get(), progress, user);
  out.reset();
  if (!ok) destinationFs->RemoveFile(destination);
  return ok;
}

}  // namespace tqa
