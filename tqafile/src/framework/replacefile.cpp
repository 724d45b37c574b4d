// Whole-file replacement of a side file's bytes.

#include "framework/replacefile.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "tqa/fileupdate.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/path.h"
#include "tqa/sidefile.h"
#include "tqa/strings.h"

namespace tqa::file::detail {

// Puts whole new contents under a side file's name, removes such a file, and tells its callers
// whether the change went in and lasted. A header is first written to memory, then takes the same
// way as plain bytes through ReplaceSideBytes and ReplaceFileBytes, which picks the save by
// whether a recording is given. A change built on bytes read earlier needs an order of calls:
// LookAt when reading, LockSideFolder before the change, StillAsSeen under that lock, and only
// then the replacement.
bool ReplaceFileBytes(IFileSystem* fs, const std::wstring& path, std::string_view bytes, const std::wstring& recording) {
  return recording.empty() ? SaveWholeFile(fs, path, nullptr, bytes.data(), bytes.size())
                           : SaveSideFile(fs, path, recording, nullptr, bytes.data(), bytes.size());
}

ESideChange ReplaceSideBytes(IFileSystem* fs, const std::wstring& path, std::string_view bytes,
                             const std::wstring& recording) {
  if (ReplaceFileBytes(fs, path, bytes, recording)) return ESideChange::Made;
  // Only the folder's sync after the rename fails with the new bytes at the name: every
  // earlier failure leaves the former file there (or none).
  const SeenFile now = LookAt(fs, path, static_cast<int64_t>(bytes.size()));
  // The outer level is empty when the file could not be read or is larger than the new bytes, the
  // inner one when no file is there; both count as Failed. Passing the new length as the limit to
  // LookAt spares reading a longer file that cannot match.
  return now.has_value() && now->has_value() && **now == bytes ? ESideChange::NotLasting : ESideChange::Failed;
}

ESideChange RemoveSideFile(IFileSystem* fs, const std::wstring& path, std::string* why) {
  if (fs == nullptr) return ESideChange::Failed;
  // The system's reason, where the call that failed left one.
  const auto reason = [&](int error) {
    // An errno of 0 gives an empty reason, for which SideChangeWords leaves out the brackets.
    if (why != nullptr) *why = error != 0 ? std::strerror(error) : std::string();
  };
  // Cleared first, so that a value left by some earlier call is not reported as the reason of this
  // one.
  errno = 0;
  if (!fs->RemoveFile(path)) {
    // Kept before FileExists runs, since that call may set errno itself.
    const int error = errno;
    if (!fs->FileExists(path)) return ESideChange::Made;
    reason(error);
    return ESideChange::Failed;
  }
  // Only CFileSystem has a folder to sync; on another file system the removal counts as lasting at
  // once.
  auto* native = dynamic_cast<CFileSystem*>(fs);
  errno = 0;
  if (native == nullptr || native->SyncFolderOf(native->GetFullPath(path))) return ESideChange::Made;
  reason(errno);
  return ESideChange::NotLasting;
}

// Any outcome but NotLasting takes the words in failed, so this is meant for changes that did not
// end as Made. With failed "cannot write" and why "Permission denied" the result is "cannot write
// (permission denied)".
std::string SideChangeWords(ESideChange outcome, const std::string& failed, const std::string& why) {
  const std::string words = outcome == ESideChange::NotLasting ? std::string(kNotLasting) : failed;
  if (why.empty()) return words;
  std::string reason = why;
  // The cast to unsigned char is needed because tolower is undefined for the negative values a
  // plain char may hold.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return fmt::format("{} ({})", words, reason);
}

ESideChange ReplaceHeaderSide(IFileSystem* fs, const std::wstring& path, CSAFFile& header, const std::wstring& recording) {
  CMemFile text;
  unsigned int end = 0;
  // The header is complete in memory before the path is touched, so a header that fails to save
  // leaves the file as it was.
  if (!header.SaveTo(&text, end, false)) return ESideChange::Failed;
  const auto* bytes = reinterpret_cast<const char*>(text.data());
  return ReplaceSideBytes(fs, path, std::string_view(bytes, static_cast<size_t>(text.size())), recording);
}

bool ReplaceHeaderFile(IFileSystem* fs, const std::wstring& path, CSAFFile& header, const std::wstring& recording) {
  // NotLasting gives false too, although the new bytes are then already at the path; a caller that
  // must tell the two apart uses ReplaceHeaderSide.
  return ReplaceHeaderSide(fs, path, header, recording) == ESideChange::Made;
}

SeenFile LookAt(IFileSystem* fs, const std::wstring& path, int64_t maxSize) {
  if (fs == nullptr) return std::nullopt;
  // This fills the outer optional with an empty inner one, "seen, and no file there", which must
  // stay distinct from the nullopt of a failed look.
  if (!fs->IsFile(path)) return std::optional<std::string>();
  std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  const int64_t size = file != nullptr ? file->GetSize() : -1;
  std::string bytes;
  // The order of the tests matters: a file that did not open has size -1 and stops here before
  // file is used, and a negative size never reaches the cast to size_t.
  if (size < 0 || size > maxSize || !file->ReadInto(bytes, static_cast<size_t>(size)) ||
      bytes.size() != static_cast<size_t>(size))
    return std::nullopt;
  return std::optional<std::string>(std::move(bytes));
}

bool StillAsSeen(IFileSystem* fs, const std::wstring& path, const SeenFile& seen, int64_t maxSize, const char* who) {
  // A file that has since grown past maxSize or become unreadable comes back as nullopt, which
  // differs from any filled seen, and so counts as changed.
  if (!seen.has_value() || LookAt(fs, path, maxSize) == seen) return true;
  logger()->WriteLine(
      fmt::format("{}: Error: another process has changed \"{}\" since it was read.", who, toutf8(path)));
  return false;
}

bool LockSideFolder(IFileSystem* fs, const std::wstring& path, CUpdateLock& lock) {
  auto* native = dynamic_cast<CFileSystem*>(fs);
  // True on another file system means only that the caller may go on; lock is then left untouched.
  return native == nullptr || lock.Acquire(fs, path::SideFileFolder(native->GetFullPath(path)));
}

std::wstring RealDataPath(IFileSystem* fs, const std::wstring& path) {
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr || !native->IsFile(path)) return path;
  const std::wstring real = native->GetRealPath(path);
  return real.empty() ? path : real;
}

}  // namespace tqa::file::detail
