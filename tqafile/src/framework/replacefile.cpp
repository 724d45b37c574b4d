// Whole-file replacement of a side file's bytes.

#include "framework/replacefile.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "framework/frameio.h"
#include "tqa/fileupdate.h"
#include "tqa/memfile.h"
#include "tqa/path.h"
#include "tqa/strings.h"

namespace tqa::file::detail {

namespace {

// A file that is not there yet is written complete under a hidden name beside it (the
// name a working copy of a file update has, which the next update of the file clears
// should a kill leave it) and then renamed to its own: it appears whole or not at all.
bool WriteNewFile(CFileSystem& native, const std::wstring& path, std::string_view bytes) {
  static std::atomic<uint32_t> counter{0};
  const std::wstring full = native.GetFullPath(path);
  const std::wstring hidden = path::MakePath(
      path::GetDirectory(full),
      towide(fmt::format(".{}.tqa-{}-{}.tmp", toutf8(path::GetFilename(full)), ::getpid(), counter.fetch_add(1))),
      '/');
  std::unique_ptr<IFile> out = native.OpenFile(hidden, EOpenMode::CreateNew | EOpenMode::Write);
  if (out == nullptr) return false;
  bool ok = WriteFully(*out, bytes.data(), bytes.size()) && out->Sync();
  out->Close();
  out.reset();
  ok = ok && native.Replace(hidden, full);
  if (!ok) native.RemoveFile(hidden);
  return ok;
}

}  // namespace

bool ReplaceFileBytes(IFileSystem* fs, const std::wstring& path, std::string_view bytes) {
  if (fs == nullptr) return false;
  if (!fs->IsFile(path)) {
    if (auto* native = dynamic_cast<CFileSystem*>(fs)) return WriteNewFile(*native, path, bytes);
    // Elsewhere a new file written short is taken away again.
    std::unique_ptr<IFile> out = fs->OpenFile(path, EOpenMode::CreateNew | EOpenMode::Write);
    if (out == nullptr) return false;
    const bool ok = WriteFully(*out, bytes.data(), bytes.size()) && out->Sync();
    out->Close();
    out.reset();
    if (!ok) fs->RemoveFile(path);
    return ok;
  }
  CFileUpdate update;
  if (!update.Begin(fs, path, nullptr, false)) return false;
  IFile& copy = *update.file();
  if (copy.Seek(0, IFile::kBegin) != 0 || !WriteFully(copy, bytes.data(), bytes.size()) ||
      !copy.SetSize(static_cast<int64_t>(bytes.size()))) {
    update.Abort();
    return false;
  }
  return update.Commit();
}

bool ReplaceHeaderFile(IFileSystem* fs, const std::wstring& path, CSAFFile& header) {
  CMemFile text;
  unsigned int end = 0;
  if (!header.SaveTo(&text, end, false)) return false;
  const auto* bytes = reinterpret_cast<const char*>(text.data());
  return ReplaceFileBytes(fs, path, std::string_view(bytes, static_cast<size_t>(text.size())));
}

}  // namespace tqa::file::detail
