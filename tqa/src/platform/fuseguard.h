#pragma once
// The FUSE guard: how NativeFile moves the bytes of a file on a file system in user space
// (FUSE) whose daemon may place a transfer by what its descriptor did before.
//
// Such a daemon is handed each transfer with the descriptor it came through, and may
// place it by what that descriptor did before rather than by its offset. Every FUSE file
// system is taken for one but those over a block device (fuseblk: exfat-fuse), which
// place each transfer at its offset (platform/filesystems.h). FAT32 through FUSE does so:
// a transfer that starts within the block where the descriptor's last one ended starts
// there; a block added at the end follows the one the descriptor last moved, cutting off
// the rest of the file, unless the descriptor's last transfer ended at the end; a
// descriptor that has emptied or cut the file writes into the blocks it let go; one that
// has written writes on from the length it knew, not the one another has given the file
// since; and a file is not lengthened by a truncation.
//
// Guarded (on such a file system, or where NativeFile::SetFreshWrites asks for it),
// writes never go through the descriptor opened (which keeps a writer's mark and makes
// the truncations) but through one of their own, one at a time: a write that does not
// continue that one's last goes on a descriptor opened anew, once the former is closed
// (but for a write inside the file while that one stands at the end, which goes on a
// second of its own, so that the first appends on: Patch); a
// write that begins at or past the end begins at the last byte, given again, and fills
// what lies between with zeros, so that what it adds follows the file's last block. On
// such a file system a read that does not continue the last read goes on a descriptor
// opened anew too (fusefat places those by the last one as well where a cluster holds
// several pages), and a truncation that lengthens the file writes zeros. Sync closes the
// writing descriptor first, so that what it held back is in, and fails where that close
// fails. A write that cannot open its descriptor fails.
//
// On every FUSE file system, guarded or not, a read that goes back is fetched with the
// bytes before it, since the kernel reads ahead only of reads that go on, and the reads
// that follow inside those bytes are handed them from the fetch (Fetch says when).

#include <cstdint>
#include <vector>

#include "platform/filesystems.h"

namespace tqa::platform {

class NativeFile;

class FuseGuard {
 public:
  FuseGuard() = default;
  FuseGuard(const FuseGuard&) = delete;
  FuseGuard& operator=(const FuseGuard&) = delete;

  // A file just opened, placed so, its writes written through (O_DSYNC) or not.
  void Start(EPlacing placing, bool dsync);
  // The guard's descriptors closed and all it knew forgotten, as for a file closed.
  void Stop();
  // Guarded by request (NativeFile::SetFreshWrites).
  void SetFresh(bool on) { fresh_ = on; }
  // Whether the file's writes are guarded; whether its reads and lengthening are too
  // (for its file system's sake); whether it lies on FUSE at all.
  bool Guarded() const { return byDescriptor_ || fresh_; }
  bool byDescriptor() const { return byDescriptor_; }
  bool inUserSpace() const { return placing_ != EPlacing::Local; }
  EPlacing placing() const { return placing_; }
  bool dsync() const { return dsync_; }

  // The writing descriptor ready to write at at (lengthening the file with zeros up to
  // at); the bytes written at at through it; the n bytes read at at.
  bool WriterFor(NativeFile& file, int64_t at);
  uint32_t Write(NativeFile& file, int64_t at, const unsigned char* data, uint32_t count, bool faults);
  uint32_t Read(NativeFile& file, int64_t at, unsigned char* data, uint32_t count);
  // A read of count bytes at at handed out of the bytes fetched last, or made as a fetch
  // (fuseguard.cpp says which); false where it is neither (the caller then reads as it
  // would have).
  bool Fetch(NativeFile& file, int64_t at, unsigned char* data, uint32_t count);
  // The bytes fetched let go: the file's bytes may have changed through this handle, or
  // the next read is to come from the file system.
  void DropFetched() { fetched_.clear(); }
  // The writing and reading descriptors closed; false where a writer's close failed.
  bool Close();
  // The file cut or set to length end through the file's own descriptor (-1: unknown).
  void Cut(int64_t end) {
    end_ = end;
    lastKnown_ = false;
  }

 private:
  bool LastByte(NativeFile& file, int64_t end, unsigned char& out);
  uint32_t Patch(NativeFile& file, int64_t at, const unsigned char* data, uint32_t count, bool faults);
  bool FetchRange(NativeFile& file, int64_t at, unsigned char* data, uint32_t count, bool behind);
  void AskBehind(int fd);

  EPlacing placing_ = EPlacing::Local;
  bool byDescriptor_ = false;  // guarded for its file system's sake (reads and lengthening too)
  bool fresh_ = false;         // guarded by request
  bool dsync_ = false;         // writes are written through (O_DSYNC), on every descriptor
  int writer_ = -1;            // the descriptor guarded writes go through, while open
  int64_t writerAt_ = -1;      // where its last write ended
  int patcher_ = -1;           // the descriptor of writes inside the file, while open
  int64_t patcherAt_ = -1;     // where its last write ended
  int reader_ = -1;            // the descriptor guarded reads go through, while open
  int64_t readerAt_ = -1;      // where its last read ended
  int64_t lastReadAt_ = -1;    // where the last read began
  int64_t lastReadEnd_ = -1;   // and where it ended
  std::vector<unsigned char> fetched_;  // the bytes of the last fetch, from fetchedAt_
  int64_t fetchedAt_ = 0;
  int64_t askedFrom_ = 0;      // the bytes fetched behind or asked for, [from, to)
  int64_t askedTo_ = 0;
  int64_t end_ = -1;           // the file's length as the last guarded write left it; -1 unknown
  bool lastKnown_ = false;     // whether lastByte_ is the byte before end_
  unsigned char lastByte_ = 0;
};

}  // namespace tqa::platform
