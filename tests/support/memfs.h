#pragma once
// A file system in memory: files by path, the open modes asked for, and a write budget
// that makes writes fall short. A file's bytes are stored when its stream is destroyed.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shortfile.h"
#include "tqa/filesystem.h"

namespace tqatest {

class MemoryFileSystem : public tqa::IFileSystem {
 public:
  std::map<std::wstring, std::vector<uint8_t>> files;
  std::vector<uint32_t> modes;
  // Bytes each stream opened for writing takes before its writes fall short.
  int64_t writeBudget = std::numeric_limits<int64_t>::max();

  class File : public ShortFile {
   public:
    File(MemoryFileSystem& fs, std::wstring path, int64_t budget) : ShortFile(budget), fs_(fs), path_(std::move(path)) {}
    ~File() override { fs_.files[path_].assign(data(), data() + size()); }

   private:
    MemoryFileSystem& fs_;
    std::wstring path_;
  };

  // A stream opened without the write bit reads an existing file and writes nothing.
  std::unique_ptr<tqa::IFile> OpenFile(const std::wstring& path, uint32_t mode) override {
    modes.push_back(mode);
    if (mode & tqa::Write) return std::make_unique<File>(*this, path, writeBudget);
    const auto it = files.find(path);
    if (it == files.end()) return nullptr;
    auto file = std::make_unique<File>(*this, path, std::numeric_limits<int64_t>::max());
    if (!it->second.empty()) file->Write(it->second.data(), static_cast<uint32_t>(it->second.size()));
    file->SeekToBegin();
    file->writeBudget = 0;
    return file;
  }
  CDirectoryListing GetDirectoryListing(const std::wstring&, const std::wstring&) override { return {}; }
  CDirectoryEntry GetInfo(const std::wstring&) override { return {}; }
  bool RemoveFile(const std::wstring& path) override { return files.erase(path) > 0; }
  bool MakeDir(const std::wstring&, bool) override { return false; }
  bool RemoveDir(const std::wstring&, bool) override { return false; }
  bool SetCurrentWorkingDirectory(const std::wstring&) override { return false; }
  std::wstring GetCurrentWorkingDirectory() override { return {}; }
  std::wstring GetFullPath(const std::wstring& p) override { return p; }
};

}  // namespace tqatest
