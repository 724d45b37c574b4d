// The file-system interface's base behaviour and the copy operations.

#include <algorithm>
#include <memory>
#include <vector>

#include "filesystems/besidefile.h"
#include "filesystems/nativepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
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

// The stream a copy to a path writes. On the native file system a file beside the
// destination, which takes its place only once the copy is complete: a failed or killed
// copy leaves what the path held (the file it was to replace, or nothing). A device or
// another file that holds no data is written as it is (and never removed); so is a
// destination on any other file system, which is removed again when the copy fails.
class CDestination {
 public:
  bool Open(IFileSystem* fs, const std::wstring& path, bool overwrite) {
    fs_ = fs;
    path_ = path;
    overwrite_ = overwrite;
    if (auto* native = dynamic_cast<CFileSystem*>(fs)) {
      // What is made takes its name as given: a file whose name differs in case alone is another.
      const std::string name = platform::ResolveForCreate(native::ToNative(native->GetFullPath(path)));
      const bool exists = platform::Exists(name);
      if (exists && !overwrite) return false;
      const std::string regular = exists ? platform::RegularFileTarget(name) : name;
      if (!regular.empty()) {
        auto beside = std::make_unique<filesystems::CBesideFile>();
        if (!beside->Open(regular)) return false;
        beside_ = beside.get();
        file_ = std::move(beside);
        return true;
      }
      device_ = true;
    }
    file_ = fs->OpenFile(path, DestinationMode(overwrite));
    return file_ != nullptr;
  }
  IFile* file() { return file_.get(); }
  // The copy's result made final: the new file put in place, or what it wrote removed.
  bool Finish(bool copied) {
    if (beside_ != nullptr) {
      const bool placed = copied && (overwrite_ ? beside_->Replace() : beside_->Create());
      file_.reset();
      return placed;
    }
    // A device is never removed, nor asked to sync.
    const bool ok = copied && (device_ || file_->Sync());
    file_.reset();
    if (!ok && !device_) fs_->RemoveFile(path_);
    return ok;
  }

 private:
  IFileSystem* fs_ = nullptr;
  std::wstring path_;
  bool overwrite_ = false;
  bool device_ = false;
  std::unique_ptr<IFile> file_;
  filesystems::CBesideFile* beside_ = nullptr;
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
  CDestination out;
  if (!out.Open(destinationFs, destination, overwrite)) return false;
  return out.Finish(Copy(in.get(), out.file(), progress, user));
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
  CDestination out;
  if (!out.Open(destinationFs, destination, overwrite)) return false;
  return out.Finish(Copy(source, out.file(), size, progress, user));
}

bool IFileSystem::Copy(IFile* source, IFileSystem* destinationFs, const std::wstring& destination, bool overwrite,
                       ProgressFunction progress, void* user) {
  if (source == nullptr || destinationFs == nullptr) return false;
  if (destinationFs->GetCapabilities() & kCopyAcross)
    return destinationFs->Copy(source, destination, overwrite, progress, user);
  CDestination out;
  if (!out.Open(destinationFs, destination, overwrite)) return false;
  return out.Finish(Copy(source, out.file(), progress, user));
}

}  // namespace tqa
