#pragma once
// A file system held in memory: named byte blocks, no folders of their own. Readers that
// open side files through an IFileSystem are tested and fuzzed on it without touching the
// disk. Paths compare exactly, backslashes taken as slashes. A stream works on a copy of
// its file and writes the copy back when it is closed or destroyed, if opened for writing.
// Streams can be told to hide their size and to stop writing at a size limit, for the
// readers of streams that cannot tell their size and the writers whose writes fail.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/memfile.h"

namespace tqatest {

class MemFileSystem : public tqa::IFileSystem {
 public:
  using Bytes = std::vector<uint8_t>;

  void Put(const std::wstring& path, const Bytes& bytes) { files_[Key(path)] = bytes; }
  void Put(const std::wstring& path, const std::string& text) { files_[Key(path)] = Bytes(text.begin(), text.end()); }
  const Bytes* Get(const std::wstring& path) const {
    const auto it = files_.find(Key(path));
    return it == files_.end() ? nullptr : &it->second;
  }
  // Paths opened, in order, whatever the result.
  std::vector<std::wstring> opened;
  // For the streams opened from now on: GetSize gives -1; no byte is written at or
  // beyond the limit.
  bool hideSizes = false;
  int64_t sizeLimit = INT64_MAX;

  std::unique_ptr<tqa::IFile> OpenFile(const std::wstring& path, uint32_t mode) override {
    opened.push_back(path);
    const std::wstring key = Key(path);
    auto it = files_.find(key);
    const bool create = (mode & (tqa::CreateAlways | tqa::CreateNew | tqa::OpenAlways)) != 0;
    if (it == files_.end() && !create) return nullptr;
    if (key.empty()) return nullptr;
    if (it == files_.end() || (mode & tqa::CreateAlways)) it = files_.insert_or_assign(key, Bytes()).first;
    auto stream = std::make_unique<Stream>(this, key, it->second, (mode & tqa::Write) != 0);
    stream->hideSize = hideSizes;
    stream->sizeLimit = sizeLimit;
    return stream;
  }
  CDirectoryListing GetDirectoryListing(const std::wstring&, const std::wstring&) override { return {}; }
  CDirectoryEntry GetInfo(const std::wstring& path) override {
    CDirectoryEntry e;
    e.path = path;
    const auto it = files_.find(Key(path));
    if (it == files_.end()) return e;
    e.attributes = kFile;
    e.size = static_cast<int64_t>(it->second.size());
    return e;
  }
  bool RemoveFile(const std::wstring& path) override { return files_.erase(Key(path)) > 0; }
  bool MakeDir(const std::wstring&, bool) override { return true; }
  bool RemoveDir(const std::wstring&, bool) override { return true; }
  bool SetCurrentWorkingDirectory(const std::wstring&) override { return false; }
  std::wstring GetCurrentWorkingDirectory() override { return L""; }
  std::wstring GetFullPath(const std::wstring& path) override { return Key(path); }

 private:
  class Stream : public tqa::CMemFile {
   public:
    Stream(MemFileSystem* owner, std::wstring key, const Bytes& bytes, bool writable)
        : owner_(owner), key_(std::move(key)), writable_(writable) {
      // Attached rather than written: a stream opened for reading refuses writes.
      if (!bytes.empty()) {
        auto* copy = new uint8_t[bytes.size()];
        std::memcpy(copy, bytes.data(), bytes.size());
        Attach(copy, bytes.size(), true);
      }
    }
    ~Stream() override { Close(); }
    bool hideSize = false;
    int64_t sizeLimit = INT64_MAX;

    uint32_t Write(const void* data, uint32_t count) override {
      if (!writable_) return 0;
      const int64_t room = std::max<int64_t>(0, sizeLimit - GetPosition());
      return CMemFile::Write(data, static_cast<uint32_t>(std::min<int64_t>(count, room)));
    }
    int64_t GetSize() override { return hideSize ? -1 : CMemFile::GetSize(); }
    bool SetSize(int64_t size) override { return writable_ && CMemFile::SetSize(size); }
    bool canWrite() override { return writable_; }
    void Close() override {
      if (!writable_ || owner_ == nullptr) return;
      owner_->files_[key_] = Bytes(data(), data() + size());
      owner_ = nullptr;
    }

   private:
    MemFileSystem* owner_;
    std::wstring key_;
    bool writable_;
  };

  static std::wstring Key(std::wstring path) {
    for (wchar_t& c : path)
      if (c == L'\\') c = L'/';
    return path;
  }

  std::map<std::wstring, Bytes> files_;
};

}  // namespace tqatest
