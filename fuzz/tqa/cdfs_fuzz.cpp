// Arbitrary bytes opened as a container: the footer search and the table reader must
// refuse or accept without reading out of bounds, and an accepted container must then
// list, read, grow a file and write its table back without fault.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "tqa/cdfilesystem.h"
#include "tqa/memfile.h"

namespace {

// The container "/c" held in memory, and the files made beside it (the container's
// journal); every open of a path hands out a view that shares its file.
class OneFileSystem : public tqa::IFileSystem {
 public:
  explicit OneFileSystem(tqa::CMemFile& file) : file_(file) {}
  std::unique_ptr<tqa::IFile> OpenFile(const std::wstring& path, uint32_t mode) override {
    if (path == L"/c") return std::make_unique<View>(file_);
    auto it = others_.find(path);
    if (it == others_.end()) {
      if (mode & tqa::OpenExisting) return nullptr;
      it = others_.emplace(path, std::make_unique<tqa::CMemFile>()).first;
    } else if (mode & tqa::CreateAlways) {
      it->second->SetSize(0);
    }
    return std::make_unique<View>(*it->second);
  }
  CDirectoryListing GetDirectoryListing(const std::wstring&, const std::wstring&) override { return {}; }
  CDirectoryEntry GetInfo(const std::wstring& path) override {
    CDirectoryEntry e;
    if (path == L"/c" || others_.count(path) != 0) e.attributes = kFile;
    return e;
  }
  bool RemoveFile(const std::wstring& path) override { return others_.erase(path) != 0; }
  bool MakeDir(const std::wstring&, bool) override { return false; }
  bool RemoveDir(const std::wstring&, bool) override { return false; }
  bool SetCurrentWorkingDirectory(const std::wstring&) override { return false; }
  std::wstring GetCurrentWorkingDirectory() override { return L"/"; }
  std::wstring GetFullPath(const std::wstring& p) override { return p; }

 private:
  class View : public tqa::IFile {
   public:
    explicit View(tqa::CMemFile& f) : f_(f) {}
    uint32_t Write(const void* d, uint32_t n) override { return f_.Write(d, n); }
    uint32_t Read(void* d, uint32_t n) override { return f_.Read(d, n); }
    int64_t GetSize() override { return f_.GetSize(); }
    int64_t GetPosition() override { return f_.GetPosition(); }
    int64_t Seek(int64_t o, uint32_t origin) override { return f_.Seek(o, origin); }
    bool SetSize(int64_t s) override { return f_.SetSize(s); }
    void Flush() override {}
    void Close() override {}
    bool canRead() override { return true; }
    bool canWrite() override { return true; }

   private:
    tqa::CMemFile& f_;
  };
  tqa::CMemFile& file_;
  std::map<std::wstring, std::unique_ptr<tqa::CMemFile>> others_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tqa::CMemFile file;
  if (size > 0) file.Write(data, static_cast<uint32_t>(size));
  OneFileSystem fs(file);
  tqa::CCDFileSystem cd;
  if (!cd.Open(&fs, L"/c", false)) return 0;
  char buffer[512];
  const auto listing = cd.GetDirectoryListing(L"/", L"*");
  for (const auto& e : listing.entries) {
    auto f = cd.OpenFile(e.path, tqa::OpenExisting | tqa::Read);
    if (f) (void)f->Read(buffer, sizeof buffer);
  }
  auto grown = cd.OpenFile(L"/fuzz/new", tqa::OpenAlways);
  std::memset(buffer, 'x', sizeof buffer);
  for (int i = 0; i < 10 && grown; ++i) grown->Write(buffer, sizeof buffer);
  grown.reset();
  const bool atStart = cd.base() == 0;
  cd.Close();
  // What we wrote must open again (found by its header; a footer may hide behind
  // foreign bytes beyond the search window).
  if (!cd.Open(&fs, L"/c", true) && atStart) __builtin_trap();
  return 0;
}
