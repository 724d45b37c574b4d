// Directories and file metadata over POSIX.

#include "platform/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"

namespace tqa::platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;

// Only ASCII letters fold, whatever the locale. The bytes of other UTF-8 characters pass
// unchanged, so names that differ in the case of an accented letter stay different names here.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // Folding works byte for byte and keeps the length, so names of different sizes can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Orders by folded bytes, then by length, then by exact bytes. The last step gives names that
// differ in case alone a fixed order ("README" before "readme"), so a sorted listing does not
// depend on the order the folder was read in.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    auto x = static_cast<unsigned char>(Lower(a[i])), y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool LstatOk(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

// Fills what comes from the stat data alone; the name and the symlink flag are left to the caller,
// which knows whether st describes the entry itself or what a link leads to.
void FillInfo(const struct stat& st, EntryInfo& info) {
  // Bit 1 marks a folder, bit 2 anything else, and bit 4 is added when nobody has write
  // permission: a read-only file gets 6, a read-only folder 5.
  info.attributes = S_ISDIR(st.st_mode) ? 1u : 2u;
  if ((st.st_mode & 0222) == 0) info.attributes |= 4u;
  info.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  // Ticks of 100 ns counted from 1601. One second and 500 ns after the start of 1970 gives (1 +
  // 11644473600) * 10000000 + 5 = 116444736010000005. A remainder below 100 ns is dropped.
  info.modifiedTicks = (static_cast<int64_t>(st.st_mtim.tv_sec) + kEpochDifference) * 10000000LL +
                       static_cast<int64_t>(st.st_mtim.tv_nsec) / 100;
}

// The names of a folder except "." and "..".
bool ReadNames(const std::string& directory, std::vector<std::string>& names) {
  // An empty directory stands for the current one: ResolveExisting's walk over a relative path
  // starts with nothing resolved yet.
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  return true;
}

// An empty directory leaves the name bare, so that a relative path stays relative instead of
// turning into one from the root.
std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace

// Gives the spelling under which path exists, or an empty string when nothing matches or the match
// is ambiguous. With "logs/app.TXT" on disk, "Logs/App.txt" becomes "logs" after the first
// component and "logs/app.TXT" after the second.
std::string ResolveExisting(const std::string& path) {
  struct stat st {};
  if (path.empty() || HasNul(path)) return {};
  // The exact spelling wins at once, even beside other names that differ only in case. The lookup
  // does not follow a final link, so a link to nothing counts as existing.
  if (LstatOk(path, st)) return path;
  // Walk the components, keeping each one that exists as spelled and replacing each
  // missing one by its folder's single case-insensitive match.
  std::string resolved;
  size_t i = 0;
  if (path[0] == '/') {
    resolved = "/";
    while (i < path.size() && path[i] == '/') ++i;
  }
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(i, end - i);
    std::string candidate = Join(resolved, component);
    // "." and ".." must skip the search, since ReadNames leaves them out and they would find no
    // match.
    if (component != "." && component != ".." && !LstatOk(candidate, st)) {
      std::vector<std::string> names;
      if (!ReadNames(resolved, names)) return {};
      std::string match;
      int matches = 0;
      for (const auto& name : names)
        if (EqualIgnoringCase(name, component)) ++matches, match = name;
      // With both "Data" and "DATA" in the folder, "data" fits two names; the walk gives up rather
      // than pick one.
      if (matches != 1) return {};
      candidate = Join(resolved, match);
    }
    resolved = std::move(candidate);
    i = end;
    while (i < path.size() && path[i] == '/') ++i;
  }
  // The trailing slash is put back so that the last lookup still demands a folder: "name/" does
  // not resolve to a regular file called "name".
  if (path.size() > 1 && path.back() == '/') resolved += '/';
  return LstatOk(resolved, st) ? resolved : std::string();
}

// Resolves the folder ignoring case but keeps the last component as given. Where the folder cannot
// be resolved, path comes back unchanged, so the caller's own system call fails and sets errno.
std::string ResolveForCreate(const std::string& path) {
  if (path.empty() || HasNul(path)) return path;
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  // Searching from end - 1 skips trailing slashes: for "a/b/" end is 3, the slash found is at 1
  // and the name is "b". For "/" the name comes out empty and path is returned as it is.
  const size_t slash = path.find_last_of('/', end - 1);
  if (slash == std::string::npos) return path;
  const std::string name = path.substr(slash + 1, end - slash - 1);
  if (name.empty() || name == "." || name == "..") return path;
  const std::string folder = ResolveExisting(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (folder.empty()) return path;
  // Taken to the end of path, not just the name, so trailing slashes survive.
  return Join(folder, path.substr(slash + 1));
}

namespace {

std::string DirsErrorText(int error) {
  char buffer[256];
  // The returned pointer is used, not buffer: the GNU strerror_r may return a fixed string and
  // leave buffer untouched.
  return std::string(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace

// Returns an empty string when the file can be opened for reading, otherwise the reason as text
// for a message.
std::string WhyNotReadable(const std::string& path) {
  if (path.empty()) return "the path is empty";
  if (HasNul(path)) return "the path holds a NUL character";
  const auto text = DirsErrorText;
  struct stat st {};
  std::string found = path;
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENAMETOOLONG) return "the path is too long";
    if (error == ENOTDIR) return "a component of the path is not a folder";
    if (error == ELOOP) return "too many symbolic links on the way";
    // Only a missing name is worth a second search ignoring case; other errors would not go away
    // with another spelling.
    if (error != ENOENT) return "cannot be looked up: " + text(error);
    found = ResolveExisting(path);
    if (found.empty()) return "no such file or folder";
    if (::stat(found.c_str(), &st) != 0) {
      const int again = errno;
      // ResolveExisting found the entry without following a final link, so ENOENT from stat here
      // means that a link's target is missing.
      return again == ENOENT ? std::string("a symbolic link to nothing") : "cannot be looked up: " + text(again);
    }
  }
  // The kind is settled before the open below, because opening a FIFO for reading would wait for a
  // writer.
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "not a regular file but a FIFO";
  if (S_ISSOCK(st.st_mode)) return "not a regular file but a socket";
  if (S_ISCHR(st.st_mode)) return "not a regular file but a character device";
  if (S_ISBLK(st.st_mode)) return "not a regular file but a block device";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int fd = ::open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "cannot be read: " + text(errno);
  ::close(fd);
  return {};
}

std::string WhyNoNewFile(const std::string& path) {
  if (path.empty()) return "the path is empty";
  if (HasNul(path)) return "the path holds a NUL character";
  const size_t slash = path.find_last_of('/');
  // The folder part as the caller wrote it, kept for the messages: "b.txt" gives ".", "/b.txt"
  // gives "/" and "a/b.txt" gives "a".
  const std::string given = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                        : path.substr(0, slash);
  const std::string folder = ResolveExisting(given);
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0) {
    // An empty result from ResolveExisting carries no dependable errno, so it is reported as a
    // missing folder; errno counts only when stat itself failed.
    const int error = folder.empty() ? ENOENT : errno;
    if (error == ENOENT) return "no such folder \"" + given + "\"";
    if (error == ENOTDIR) return "a component of \"" + given + "\" is no folder";
    return "\"" + given + "\" cannot be looked up: " + DirsErrorText(error);
  }
  if (!S_ISDIR(st.st_mode)) return "\"" + given + "\" is no folder";
  // access() asks with the real user's rights where open() uses the effective ones; the
  // kit's programs run as one user, and root passes both alike.
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
  const int error = errno;
  if (error == EROFS) return "\"" + given + "\" is on a read-only file system";
  if (error == EACCES || error == EPERM) return "no permission to add files to \"" + given + "\"";
  return "\"" + given + "\" takes no new file: " + DirsErrorText(error);
}

bool Stat(const std::string& path, EntryInfo& info) {
  std::string found = ResolveExisting(path);
  if (found.empty()) return false;
  struct stat st {};
  struct stat lst {};
  if (!LstatOk(found, lst)) return false;
  info.symlink = S_ISLNK(lst.st_mode);
  // Size, time and attributes describe what a link leads to; a link to nothing is described by its
  // own data.
  FillInfo(::stat(found.c_str(), &st) == 0 ? st : lst, info);
  std::string trimmed = found;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.find_last_of('/');
  // The name is the spelling on disk, not the caller's. The root has no last component and keeps
  // "/" as its name.
  info.name = slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
  return true;
}

bool List(const std::string& directory, std::vector<EntryInfo>& entries) {
  entries.clear();
  // Entries were cleared first, so a failure from here on leaves the list empty, not holding an
  // earlier folder's entries.
  std::string found = directory.empty() ? std::string(".") : ResolveExisting(directory);
  if (found.empty()) return false;
  std::vector<std::string> names;
  if (!ReadNames(found, names)) return false;
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  entries.reserve(names.size());
  for (auto& name : names) {
    EntryInfo info;
    std::string child = Join(found, name);
    struct stat st {};
    struct stat lst {};
    if (!LstatOk(child, lst)) continue;  // gone since the folder was read
    info.symlink = S_ISLNK(lst.st_mode);
    FillInfo(::stat(child.c_str(), &st) == 0 ? st : lst, info);
    info.name = std::move(name);
    entries.push_back(std::move(info));
  }
  return true;
}

// The order is that of List, but no entry is looked up, so a name removed since the folder was
// read may still appear.
bool ListNames(const std::string& directory, std::vector<std::string>& names) {
  names.clear();
  const std::string found = directory.empty() ? std::string(".") : ResolveExisting(directory);
  if (found.empty() || !ReadNames(found, names)) return false;
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  return true;
}

// Matches the exact spelling only, unlike the functions that go through ResolveExisting; a link to
// nothing exists too.
bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && !HasNul(path) && LstatOk(path, st);
}

// A link to a folder is not a real directory, which lets RemoveFile remove the link and keeps
// RemoveDirectory off it.
bool IsRealDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && !HasNul(path) && LstatOk(path, st) && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& path) {
  std::string found = ResolveExisting(path);
  if (found.empty()) return false;
  if (IsRealDirectory(found)) return false;
  while (!found.empty() && found.size() > 1 && found.back() == '/') found.pop_back();
  return ::unlink(found.c_str()) == 0;
}

bool MakeDirectory(const std::string& path) {
  // False also when the name is already taken, since mkdir fails then.
  return !path.empty() && !HasNul(path) && ::mkdir(ResolveForCreate(path).c_str(), 0777) == 0;
}

bool RemoveDirectory(const std::string& path) {
  std::string found = ResolveExisting(path);
  return !found.empty() && IsRealDirectory(found) && ::rmdir(found.c_str()) == 0;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer that is too small is worth another try. Sizes double from 4096, and the last
    // one tried is 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool ChangeDirectory(const std::string& path) {
  std::string found = ResolveExisting(path);
  return !found.empty() && ::chdir(found.c_str()) == 0;
}

// Works on the text alone, apart from asking for the current directory: the file need not exist
// and links are not followed. "/a/./b/../c/" becomes "/a/c".
std::string FullPath(const std::string& path) {
  if (path.empty() || HasNul(path)) return {};
  std::string input = path;
  if (input[0] != '/') {
    std::string cwd = CurrentDirectory();
    if (cwd.empty()) return {};
    input = cwd + "/" + input;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < input.size()) {
    while (i < input.size() && input[i] == '/') ++i;
    size_t end = input.find('/', i);
    if (end == std::string::npos) end = input.size();
    std::string part = input.substr(i, end - i);
    i = end;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and is ignored, so the result never climbs above
      // "/".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? std::string("/") : out;
}

// Unlike FullPath, only puts the current directory in front; "." and ".." stay for the system to
// resolve. The result keeps its meaning after a later ChangeDirectory.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || HasNul(path)) return {};
  if (path[0] == '/') return path;
  std::string cwd = CurrentDirectory();
  return cwd.empty() ? std::string() : Join(cwd, path);
}

std::string TempFolder() {
  const char* dir = ::getenv("TMPDIR");
  // A TMPDIR set to nothing counts as unset.
  return (dir != nullptr && *dir != '\0') ? dir : "/tmp";
}

std::string MakeTempFile(const std::string& prefix) {
  const std::string folder = TempFolder();
  // A slash in the prefix would place the file outside the temporary folder.
  if (HasNul(prefix) || prefix.find('/') != std::string::npos) return {};
  std::string pattern = Join(folder, prefix + "XXXXXX.tmp");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // The 4 is the length of ".tmp", which follows the six X's that mkstemps replaces in the buffer.
  // The file is created empty and stays on disk; removing it is up to the caller.
  int fd = ::mkstemps(buffer.data(), 4);
  if (fd < 0) return {};
  ::close(fd);
  return AbsolutePath(buffer.data());
}

bool CopyToNew(const std::string& from, const std::string& to) {
  // O_NONBLOCK keeps the open from waiting when from is a FIFO; the check below then refuses
  // anything but a regular file.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const std::string target = AbsolutePath(to);
  const size_t slash = target.rfind('/');
  const std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
  // A nameless file in the target's folder is preferred, so that a half-written copy is never seen
  // under its name. It must be in that folder's file system, as a hard link cannot cross to
  // another.
  int out = slash == std::string::npos ? -1 : ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 07777);
  const bool nameless = out >= 0;
  // Where there are no nameless files, the copy is written under its name. O_EXCL makes an
  // existing file an error, so it is neither overwritten nor removed later.
  if (!nameless) out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ssize_t done = 0;
    // A write may take less than asked: if 1048576 bytes were read and 600000 written, the next
    // round writes the remaining 448576 from there.
    while (done < n) {
      size_t count = static_cast<size_t>(n - done);
      if (CheckFault(kFaultWrite, FullPath(to), count) != 0) {
        ok = false;
        break;
      }
      ssize_t w = ::write(out, buffer.data() + done, count);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // The data is synced before the name is linked, so that the name does not lead to contents still
  // missing from the disk after a crash.
  if (ok) ok = CheckFault(kFaultSync, FullPath(to)) == 0 && ::fsync(out) == 0;
  // Records that the name is this copy's own. If linkat fails because another file has the name,
  // the cleanup at the end must not remove that file.
  bool linked = false;
  if (ok && nameless) {
    const std::string self = "/proc/self/fd/" + std::to_string(out);
    linked = CheckFault(kFaultRename, FullPath(to)) == 0 &&
             ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ok = linked && SyncFolder(folder);
  }
  ::close(in);
  // Some file systems report a failed write only at the close.
  if (::close(out) != 0) ok = false;
  // What failed leaves the source alone where it was, and no copy beside it.
  if (!ok && (!nameless || linked)) ::unlink(to.c_str());
  return ok;
}

bool Replace(const std::string& from, const std::string& to) {
  std::string source = ResolveExisting(from);
  if (source.empty() || to.empty() || HasNul(to) || IsRealDirectory(source)) return false;
  std::string target = ResolveForCreate(to);
  if (Exists(target)) {
    // Where the target is a link, the file it leads to is replaced and the link stays. A link to
    // nothing has no real path and is itself replaced.
    if (std::string real = RealPath(target); !real.empty()) target = real;
    if (IsRealDirectory(target)) return false;
  }
  if (int error = CheckFault(kFaultRename, FullPath(target)); error != 0) {
    errno = error;
    return false;
  }
  // One rename, with no fallback to copying: a source on another file system fails here, where
  // Move would copy it.
  return ::rename(source.c_str(), target.c_str()) == 0;
}

bool LinkOrCopy(const std::string& from, const std::string& given) {
  const std::string source = ResolveExisting(from);
  if (source.empty() || given.empty() || HasNul(given) || IsRealDirectory(source)) return false;
  const std::string to = ResolveForCreate(given);
  if (int error = CheckFault(kFaultRename, FullPath(to)); error != 0) {
    errno = error;
    return false;
  }
  // AT_SYMLINK_FOLLOW links the file a symbolic link leads to, not the link itself.
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // These errors mean that no hard link can be made here, so a copy may still work. EEXIST is not
  // among them: a taken name is a failure, and the file there stays.
  if (errno != EXDEV && errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return false;
  return CopyToNew(source, to);
}

std::string RealPath(const std::string& path) {
  if (path.empty() || HasNul(path)) return {};
  // Given a null buffer, realpath allocates the result, which is freed below once copied.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out(real);
  ::free(real);
  return out;
}

bool Move(const std::string& from, const std::string& given) {
  std::string source = ResolveExisting(from);
  if (source.empty() || given.empty() || HasNul(given)) return false;
  const std::string to = ResolveForCreate(given);
  if (int error = CheckFault(kFaultRename, FullPath(to)); error != 0) {
    errno = error;
    return false;
  }
  // The check for an existing target and the rename are one step, so a file that appears in
  // between is not replaced.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without RENAME_NOREPLACE: link() never replaces either.
    if (!IsRealDirectory(source) && ::link(source.c_str(), to.c_str()) == 0) return ::unlink(source.c_str()) == 0;
    if (errno != EXDEV && errno != EPERM) return false;
    if (IsRealDirectory(source)) {
      struct stat st {};
      if (LstatOk(to, st)) return false;
      return ::rename(source.c_str(), to.c_str()) == 0;
    }
  } else if (errno != EXDEV) {
    return false;
  }
  // Across file systems only files are moved, by copy and removal; a folder is refused.
  if (IsRealDirectory(source)) return false;
  if (!CopyToNew(source, to)) return false;
  // If the source cannot be removed, the copy is taken back, so that a failed move does not leave
  // the file in both places.
  if (::unlink(source.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

}  // namespace tqa::platform
