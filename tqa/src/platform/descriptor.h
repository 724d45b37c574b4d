#pragma once
// Native files over POSIX descriptors, with the open-mode bits of the file-system
// interface: the descriptor's own calls. Paths are UTF-8 with '/' separators; callers
// convert before they come here. Its other rooms: change stamps (platform/stamps.h), the
// FUSE guard (platform/fuseguard.h), the bytes kept for a change's check
// (platform/keptbytes.h), and names and copies beside a file (platform/beside.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fuseguard.h"
#include "platform/keptbytes.h"
#include "platform/stamps.h"

namespace tqa::platform {

// A path with a NUL in it names nothing: the system would see it cut short there.
inline bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// What an open-mode bit set asks of open(2) and of this layer.
struct OpenPlan {
  bool read = false;            // data may be read
  bool write = false;           // data may be written
  bool mayOpen = true;          // an existing file is opened
  bool mayCreate = false;       // a missing file is created
  bool truncate = false;        // an existing file is emptied
  bool atEnd = false;           // the position starts at the end
  bool readOnlyAttribute = false;  // a created file gets no write permission
  bool deleteOnClose = false;
  bool writeThrough = false;
  bool streams = false;         // a FIFO or a pipe is taken too (see OpenStream)
  int accessFlags = 0;          // O_RDONLY, O_WRONLY, O_RDWR or O_PATH (no data access)
};

// The open-mode table: dispositions (first of OpenAlways, OpenExisting, CreateAlways,
// CreateNew wins; none means existing only), access, attributes and flags. Sharing bits
// have no effect across processes here.
OpenPlan MapOpenMode(uint32_t mode) noexcept;

// What identifies a file and who may write it.
struct FileStatus {
  enum class EKind : uint32_t { Regular, Link, Folder, Fifo, Other };
  EKind kind = EKind::Other;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t permissions = 0;  // the mode's 07777 bits
  int64_t size = 0;
  ChangeStamp stamp;         // as an open of the file takes it (NativeFile::stamp)
};

// stat(2) of path (lstat where links are not followed); false when nothing is there.
bool StatusOf(const std::string& path, bool followLinks, FileStatus& out);

// Whether permission bits make a file read-only: no one may write it (the read-only
// attribute), whatever the process's own rights.
inline bool IsReadOnly(uint32_t permissions) { return (permissions & 0222) == 0; }

class NativeFile;

// What another room keeps on an open file: told before the file closes (release), and
// given back the value it was held with when the file is opened again for writing
// (renew).
struct FileHold {
  void (*release)(NativeFile& file);
  void (*renew)(NativeFile& file, int64_t value);
};

class NativeFile {
 public:
  NativeFile() = default;
  ~NativeFile() { Close(); }
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  // Opens path with the mode's plan; false (and nothing open) on failure. Directories,
  // FIFOs and sockets are refused; an existing file without write permission is refused
  // for writing or emptying even to root. On failure errno says why.
  bool Open(const std::string& path, uint32_t mode);
  // As Open, but a FIFO or a pipe (/dev/stderr of a process whose standard error is one)
  // is taken as well, for a stream that is only ever appended to: the log. A FIFO that no
  // process reads fails (ENXIO) rather than waiting for a reader. Writes into a pipe whose
  // reader has gone fail (EPIPE) and raise no SIGPIPE, which would end the process.
  bool OpenStream(const std::string& path, uint32_t mode);
  // Opens the same file again with other access and flags, keeping this one on failure.
  bool Reopen(uint32_t mode);
  bool valid() const { return fd_ >= 0; }
  // The descriptor, for the locks of platform/writerlock.h; -1 when nothing is open.
  int descriptor() const { return fd_; }
  // The full path as opened (links not followed).
  const std::string& fullPath() const { return absolute_; }

  // Whole transfers, looping over EINTR and short counts; the bytes moved. A regular
  // file's position is kept here and each transfer names its offset (pread, pwrite), so
  // that a seek costs no call of the system: a writer that puts a frame in one place and
  // its count in another makes one call for each. Other files move the descriptor's own.
  // A file KeptWhole checks is read (and its size told) from what was written to it.
  [[nodiscard]] uint32_t Read(void* data, uint32_t count);
  uint32_t Write(const void* data, uint32_t count);
  // origin 1, 2, 3: from the beginning, the position, the end; -1 on failure (a position
  // before the start), the position then unchanged.
  int64_t Seek(int64_t offset, uint32_t origin);
  int64_t Size();
  bool Truncate(int64_t size);
  bool Sync();
  // As Sync, but the file's times may follow later (fdatasync).
  bool SyncData();
  // Drops the cached pages of n bytes from at (what is synced), so that the next read of
  // them comes from the file system and not from what this process wrote (posix_fadvise).
  bool DropCached(int64_t at, int64_t n);
  // The n bytes at at as a reader that opens the file now is given them: their pages
  // dropped, read on a descriptor of the same file opened anew for this read alone, which
  // has moved nothing before. False when fewer can be read.
  bool ReadBack(int64_t at, void* data, size_t n);
  // Guards every write, as a file system in user space whose daemon places a transfer by
  // what its descriptor did before has them guarded (platform/fuseguard.h says how).
  void SetFreshWrites(bool on) { guard_.SetFresh(on); }
  void Close();
  // Another room's hold on this open file (the writer's mark, platform/writerlock.h), told
  // of its close; a reopen for writing takes it again with the value it was held with.
  // Null: none.
  void SetHold(const FileHold* hold, int64_t value) {
    hold_ = hold;
    holdValue_ = value;
  }

  // The file's device and inode (0, 0 when nothing is open).
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }
  // The file's stamp as this handle last knew it: taken at the open and given anew by
  // Restamp. A write or a truncation through this handle moves the file's time itself,
  // so the handle then knows no stamp (stamped() false) until the next Restamp.
  bool stamped() const { return stamped_; }
  const ChangeStamp& stamp() const { return stamp_; }
  void Restamp(const ChangeStamp& stamp) {
    stamp_ = stamp;
    stamped_ = true;
  }
  // Sets the file's modification time (which needs this handle open for writing) to a
  // moment strictly later than floorNs and, where the process may choose the time (the
  // owner, or a process with the right to), than its time now: the present where that is
  // later, else the least step past that the file system keeps (1 ns, 10 ms, 1 s, 2 s),
  // without waiting, but for no more than a couple of seconds past the clock. A process
  // that may set only the present (any other writer) waits for the clock to leave
  // floorNs's tick; a floor far ahead of the clock it cannot pass, and takes the present,
  // which differs from it. now is the file's stamp as stat(2) then tells it, also on
  // failure (false: no time that differs from floorNs could be set).
  bool AdvanceChangeTime(int64_t floorNs, ChangeStamp& now);

  // A new file for reading and writing in the folder of target, with the permission
  // bits given, that no name leads to until LinkOver: a process killed before then
  // leaves nothing behind. Where the folder's file system has no anonymous files (exFAT,
  // FAT), a hidden name beside target is used and removed again by Discard, or by
  // RemoveStaleCopies after a kill; where it keeps no modes, the file has the mode the
  // file system gives every file.
  bool OpenAnonymousBeside(const std::string& target, uint32_t permissions);
  // Copies every byte of source (from its start) to the position of this file.
  bool CopyFrom(NativeFile& source);
  // Syncs this file, puts it in the place of target in one rename (readers see the old
  // file or the new one) and syncs the folder. On failure target is left as it was.
  bool LinkOver(const std::string& target);
  // Whether a file of OpenAnonymousBeside that has a hidden name holds, as read from the
  // file system once this handle is closed and the file opened again by that name, every
  // byte written through this handle and its length: some file systems keep a write only
  // at the close, and put one elsewhere than asked after another transfer on the same
  // descriptor. Such a file is never read back from the file system while it is written
  // (Read gives what was written), so that what it holds is what its writer meant, not
  // what the file system handed back. What differs is written once more, whole, on a
  // descriptor opened anew and read back again. The file stays open (by its new
  // descriptor) either way, for LinkOver or Discard. A nameless file is not checked
  // (true). What the file should hold is kept in memory up to kKeptInMemory bytes, past
  // that by the CRC of each block (see KeptBytes), and then what differs fails the check
  // without a second round; where what was written could not be kept, the file cannot be
  // checked (false).
  bool KeptWhole();
  // Whether KeptWhole can check the file: false where what it should hold could not be kept.
  bool Checkable() const { return tempName_.empty() || kept_.keeping(); }
  static constexpr int64_t kKeptInMemory = int64_t{64} << 20;
  // As LinkOver, but only where no file has the name yet: one that has is left alone and
  // the answer is false. Where the file system has no hard links, the hidden name is
  // renamed to target, without replacing where the file system can refuse to, else once
  // no file has the name (a file appearing at that very moment would be replaced).
  bool LinkNew(const std::string& target);
  // The name alone, without the syncs of LinkNew: the caller makes it lasting.
  bool LinkNewName(const std::string& target);
  // Closes a file of OpenAnonymousBeside that was not linked, removing its name if any
  // (Close does the same).
  void Discard();
  // What fstat says of the open file; false when nothing is open.
  bool Status(struct FileStatus& out) const;
  // Gives the open file to group (fchown), where the process may.
  bool SetGroup(uint32_t group);
  // Gives the open file to owner and group (fchown, which only the superuser may for
  // another owner) and then the permission bits (which a change of owner may clear);
  // false where any is refused.
  bool SetOwner(uint32_t owner, uint32_t group, uint32_t permissions);

 private:
  friend class FuseGuard;
  friend class KeptBytes;
  bool OpenWithPlan(const std::string& path, const OpenPlan& plan);
  bool Fault(uint32_t call, size_t& count);
  // The file opened again by its descriptor, the access kept; -1 on failure.
  int OpenSelf(int access) const;

  int fd_ = -1;
  bool read_ = false;
  bool write_ = false;
  bool positional_ = false;     // a regular file: transfers at position_, never the descriptor's
  int64_t position_ = 0;
  std::string path_;            // as opened, for Reopen
  std::string deleteOnClose_;   // unlinked at close when not empty and still this file
  std::string absolute_;        // the full path, which planned faults match
  std::string tempName_;        // the hidden name of a file beside its target, if any
  bool anonymous_ = false;      // opened by OpenAnonymousBeside without a name
  // What a file with a hidden name should hold, for Read and KeptWhole.
  KeptBytes kept_{*this};
  FuseGuard guard_;
  const FileHold* hold_ = nullptr;
  int64_t holdValue_ = 0;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  ChangeStamp stamp_;
  bool stamped_ = false;
};

}  // namespace tqa::platform
