#pragma once
// Native files over POSIX descriptors, with the open-mode bits of the file-system
// interface. Paths are UTF-8 with '/' separators; callers convert before they come here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tqa::platform {

// A path with a NUL in it names nothing: the system would see it cut short there.
inline bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// What every change of a file's bytes moves: its modification time, as finely as the
// file system keeps it, and its length. The kit's own changes in place leave a time that
// differs from the one at their lock, later where the clock and the process's rights
// allow (see AdvanceChangeTime), so that it serves as a change counter: two equal stamps
// of one file mean no change of the kit lies between them.
struct ChangeStamp {
  int64_t mtimeNs = 0;
  int64_t size = -1;
  bool operator==(const ChangeStamp&) const = default;
};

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
  // Where set, and on a file system in user space (FUSE) whose daemon may place a
  // transfer by what its descriptor did before, whatever is set, transfers are guarded:
  // such a daemon is handed each transfer with the descriptor it came through, and may
  // place it by what that descriptor did before rather than by its offset. Every FUSE
  // file system is taken for one but those over a block device (fuseblk: exfat-fuse),
  // which place each transfer at its offset. FAT32 through FUSE does so: a transfer that
  // starts within the block where the descriptor's last one ended starts there; a block
  // added at the end follows the one the descriptor last moved, cutting off the rest of
  // the file, unless the descriptor's last transfer ended at the end; a descriptor that
  // has emptied or cut the file writes into the blocks it let go; one that has written
  // writes on from the length it knew, not the one another has given the file since; and
  // a file is not lengthened by a truncation. Guarded, writes never go through the descriptor opened
  // (which keeps a writer's mark and makes the truncations) but through one of their own,
  // one at a time: a write that does not continue that one's last goes on a descriptor
  // opened anew, once the former is closed; a write that begins at or past the end begins
  // at the last byte, given again, and fills what lies between with zeros, so that what it
  // adds follows the file's last block. On such a file system a read that does not
  // continue the last read goes on a descriptor opened anew too (fusefat places those by
  // the last one as well where a cluster holds several pages), and a truncation that
  // lengthens the file writes zeros. Sync closes the writing descriptor first, so that
  // what it held back is in, and fails where that close fails. A write that cannot open
  // its descriptor fails.
  void SetFreshWrites(bool on) { freshWrites_ = on; }
  void Close();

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
  // that in a nameless scratch file of the temporary folder; where none could be written,
  // the file cannot be checked (false).
  bool KeptWhole();
  // Whether KeptWhole can check the file: false where what it should hold could not be kept.
  bool Checkable() const { return tempName_.empty() || keeping_; }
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
  bool OpenWithPlan(const std::string& path, const OpenPlan& plan);
  bool Fault(uint32_t call, size_t& count);
  // The file opened again by its descriptor, the access kept; -1 on failure.
  int OpenSelf(int access) const;
  // Guarded transfers (SetFreshWrites): the writing descriptor ready to write at at; the
  // bytes written at at through it; the n bytes read at at; the last byte of a file of
  // length end; the writing and reading descriptors closed, false where the writer's
  // close failed.
  bool Guarded() const { return guarded_ || freshWrites_; }
  bool WriterFor(int64_t at);
  uint32_t WriteGuarded(int64_t at, const unsigned char* data, uint32_t count, bool faults);
  uint32_t ReadGuarded(int64_t at, unsigned char* data, uint32_t count);
  bool LastByte(int64_t end, unsigned char& out);
  bool CloseGuarded();
  // A read of count bytes at at on a file system in user space that goes back, made as
  // one read of the bytes before it up to its end; false where it is not made so.
  bool ReadBehind(int64_t at, unsigned char* data, uint32_t count);
  void AskBehind();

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
  // What a file with a hidden name should hold, for Read and KeptWhole: keptSize_ bytes,
  // in kept_ or, past kKeptInMemory, in spill_. keptLost_ once that could not be kept.
  std::string kept_;
  std::unique_ptr<NativeFile> spill_;
  int64_t keptSize_ = 0;
  bool keeping_ = false;
  bool keptLost_ = false;
  void Keep(int64_t at, const unsigned char* data, size_t n);
  void KeepSize(int64_t size);
  bool KeptRead(int64_t at, void* out, size_t n) const;
  bool Spill();
  void LoseKept();
  void Unkeep();
  bool freshWrites_ = false;    // guarded by request
  bool guarded_ = false;        // guarded for its file system's sake (reads and lengthening too)
  bool dsync_ = false;          // writes are written through (O_DSYNC), on every descriptor
  int writer_ = -1;             // the descriptor guarded writes go through, while open
  int64_t writerAt_ = -1;       // where its last write ended
  int reader_ = -1;             // the descriptor guarded reads go through, while open
  int64_t readerAt_ = -1;       // where its last read ended
  bool inUserSpace_ = false;    // on a file system in user space (FUSE), guarded or not
  int64_t lastReadAt_ = -1;     // where the last read began
  int64_t fetchedFrom_ = 0;     // the bytes ReadBehind read or asked for last, [from, to)
  int64_t fetchedTo_ = 0;
  int64_t end_ = -1;            // the file's length as the last guarded write left it; -1 unknown
  bool lastKnown_ = false;      // whether lastByte_ is the byte before end_
  unsigned char lastByte_ = 0;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  ChangeStamp stamp_;
  bool stamped_ = false;
};

// Flushes a folder's entries (names created, renamed or removed in it) to the disk; the
// second form the folder that holds path. True where the file system cannot do so.
bool SyncFolder(const std::string& folder);
bool SyncFolderOf(const std::string& path);
// Whether the sync of a file just created beside path (in the same folder) also makes
// its name lasting, so that no sync of the folder need follow: true on the file systems
// whose sync of a new file writes the entry that names it, and every change of the folder
// made before it (ext3 and ext4, with or without their journal, XFS), false on every
// other and where the file system cannot be told.
bool SyncKeepsNewNames(const std::string& path);

// Whether the file system of path's folder makes files without a name (O_TMPFILE), so
// that a file being written to take a place has no name until it is complete: ext2, ext3,
// ext4, XFS, Btrfs, F2FS and tmpfs, by the mount table; false on every other (exFAT, FAT)
// and where it cannot be told.
bool HasNamelessFiles(const std::string& path);

// A file that is to take target's place is linked under a hidden name beside it just
// before the rename that puts it there (on file systems without nameless files it has
// that name from the start); one that a killed process left is removed by the next holder
// of target's update lock, which calls this. So are the hidden names of files being made
// to stand beside target (its undo journal's, "..<name>.tqa-undo.tqa-..."). Only the
// kit's own are removed: names of the form HiddenNameBeside gives, regular files, whose
// process is gone (or that nothing has written for an hour).
void RemoveStaleCopies(const std::string& target);
// The same for several targets, with one look at each of their folders; the paths of the
// names removed.
std::vector<std::string> RemoveStaleCopies(const std::vector<std::string>& targets);

// Whether a file this process creates beside the existing file path names (links
// followed) would have its owner and group, so that one may take its place without taking
// it from them: false for a file of another user, or of a group that the folder does not
// give its new files and that is not the process's own.
bool NewFileKeepsOwner(const std::string& path);

// The permission bits a file created now receives: 0666 narrowed by the process's umask.
uint32_t NewFilePermissions();
// The permission bits of the regular file path names (links followed); false when none.
bool FilePermissions(const std::string& path, uint32_t& permissions);
// The names (hard links) the regular file path names has, its links followed, that are
// not the kit's own (the second name a set's journal gives a file beside it to keep its
// former bytes); 0 when none. A file put in another's place by rename takes only the one
// name: the others keep the old file.
uint64_t LinkCount(const std::string& path);
// Whether permission bits make a file read-only: no one may write it (the read-only
// attribute), whatever the process's own rights.
inline bool IsReadOnly(uint32_t permissions) { return (permissions & 0222) == 0; }
// The file an existing path names, its links followed, when it is a regular file (a file
// that holds data, which may be replaced by another); empty otherwise.
std::string RegularFileTarget(const std::string& path);

// The update lock of a file: an exclusive advisory lock (flock) that every updater of
// the kit takes on the file it changes, so that two processes never change one file at
// once. Readers take none.
class UpdateLock {
 public:
  UpdateLock() = default;
  ~UpdateLock() { Release(); }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  // Locks the file path names, waiting up to timeoutMs for another holder; false on
  // timeout or when the file cannot be opened.
  bool Acquire(const std::string& path, int timeoutMs);
  // Whether path still names the file that is locked (an update by rename puts a new
  // file in its place).
  bool Current() const;
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }
  // The locked file's stamp as it was once the lock was taken.
  const ChangeStamp& stamp() const { return stamp_; }
  void Release();

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  ChangeStamp stamp_;
};

}  // namespace tqa::platform
