#pragma once
// A tree of files kept inside one container file (the CDFS container), which may be a
// file of its own or appended to any other file: a 16-byte footer at the end (int64
// base, "CDFSFOOT") tells where it begins. Each stored file owns one contiguous region
// that grows in steps of 4096 bytes, moving the later regions up; the file table lives
// in the root area at the start. Table operations hold one recursive lock.
//
// Every change of the container (a stored file written, grown, created, removed or
// renamed) completes at the next Flush (or Close, or the Close of a stored file) or not
// at all: the bytes the change overwrites are first kept in an undo journal beside the
// container file (".<name>.cdfs-journal"), synced before the container is written, and
// the journal is emptied once the container is synced. A failed write or Flush puts the
// kept bytes back at once (the table is read again and every open stored file detached);
// after a killed process the next Open puts them back. While a container is open for
// writing its file holds the update lock, so that a second process waits for it (up to
// ten seconds) and then fails to open it for writing. A successful change leaves the
// same bytes in the container as it always did.
//
// Layout (little-endian; a string is a uint32 byte count and UTF-8 bytes):
//   "CDFS", 0, 0, root record, uint32 count, count records, ..., regions, footer.
//   record: name, path, uint32 attributes, int64 size, int64 modified (file time),
//           uint32 property count, (key, value) strings; "Offset" and "Capacity" give
//           the region of the record.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/flatfilesystem.h"

namespace tqa {

class TQA_API CCDFileSystem : public CFlatFileSystem {
 public:
  // One stored file. It outlives neither its record nor the container: removal of the
  // file, its own Close, and the file system's Close or destruction detach it, after
  // which it reads and writes nothing.
  class TQA_API CCDFile : public IFile {
   public:
    CCDFile(CCDFileSystem* owner, int32_t index);
    CCDFile(const CCDFile&) = delete;
    CCDFile& operator=(const CCDFile&) = delete;
    ~CCDFile() override;

    uint32_t Write(const void* data, uint32_t count) override;
    [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
    int64_t GetSize() override;
    int64_t GetPosition() override { return position_; }
    int64_t Seek(int64_t offset, uint32_t origin) override;
    bool SetSize(int64_t size) override;
    void Flush() override;
    // The owner's Flush, saying whether the container took every change.
    bool Sync() override;
    void Close() override;
    bool canRead() override;
    bool canWrite() override;
    uint32_t GetType() const { return 0xFFFFFFFFu; }

    int32_t index() const { return index_; }
    bool detached() const { return index_ == kDetached; }

   private:
    friend class CCDFileSystem;
    static constexpr int32_t kDetached = -2;
    int32_t index_;
    CCDFileSystem* owner_;
    int64_t position_ = 0;
  };

  static constexpr uint32_t kRootCapacity = 4096;

  CCDFileSystem();
  CCDFileSystem(const CCDFileSystem&) = delete;
  CCDFileSystem& operator=(const CCDFileSystem&) = delete;
  ~CCDFileSystem() override;

  // Makes a new container at path; with append, at the end of an existing file that
  // holds none. The footer is written by the next Flush or Close.
  bool Create(IFileSystem* fs, const std::wstring& path, bool append);
  bool Create(const std::wstring& path, bool append);
  // Opens an existing container (found by its header or its footer); a missing file is
  // created unless readOnly. A damaged table is refused. A read-only container is never
  // written.
  bool Open(IFileSystem* fs, const std::wstring& path, bool readOnly);
  bool Open(const std::wstring& path, bool readOnly);
  // Writes the table and the footer, detaches every open CCDFile and closes; false when
  // the last changes could not be made (the container then holds the state of the last
  // Flush that succeeded).
  bool Close();
  bool IsOpen() const { return container_ != nullptr; }
  bool IsReadOnly() const { return readOnly_; }
  static bool IsCDFile(const std::wstring& path);
  // Makes every change since the last Flush part of the container, all of them or none;
  // false when that fails (nothing is logged), the container then as it was, and also
  // when a change was undone since the last Flush that said so (one that failed when a
  // stored file was closed, or at a write).
  bool Flush();
  // Reads the table; false (table left empty) when it is damaged.
  bool LoadFileTable();
  // Writes the table, growing the root area until the table fits; false when it could not.
  bool SaveFileTable();
  int64_t NextFileOffset();
  int64_t base() const { return base_; }
  // One record at the file's position.
  bool GetDirectoryEntry(IFile* file, CDirectoryEntry* entry);
  bool PutDirectoryEntry(IFile* file, CDirectoryEntry* entry);
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  uint32_t GetType() const { return 0xFFFFFFFFu; }

  uint32_t GetCapabilities() override { return 0; }
  std::unique_ptr<IFile> OpenFile(const std::wstring& path, uint32_t mode) override;
  bool RemoveFile(const std::wstring& path) override;
  bool MakeDir(const std::wstring&, bool) override { return false; }
  bool RemoveDir(const std::wstring&, bool) override { return false; }

 private:
  CDirectoryEntry* GetEntry(int index);
  uint32_t ReadEntry(int index, int64_t position, void* buffer, uint32_t n);
  uint32_t WriteEntry(int index, int64_t position, const void* data, uint32_t n);
  int64_t SetEntrySize(int index, int64_t newSize);
  void AdjustOffsets(int grower, int64_t from, int64_t delta);
  bool FindContainer();
  void DetachAll();
  void Forget(CCDFile* file);
  bool OpenContainer(IFileSystem* fs, const std::wstring& path, bool readOnly);
  bool CloseContainer(bool flush);
  bool FlushChanges();
  bool MakeContainerFile(IFileSystem* fs, const std::wstring& path);
  bool WriteInitial();
  // The journalled writes to the container file (absolute offsets); a failure puts the
  // container back as the last Flush left it.
  uint32_t PutAt(int64_t at, const void* data, uint32_t n);
  bool ShiftAt(int64_t at, uint64_t count);
  bool Protect(int64_t at, int64_t n);
  bool Commit();
  void Rollback();

  struct SJournal;
  std::unique_ptr<SJournal> journal_;
  std::unique_ptr<IFile> container_;
  CDirectoryEntry root_;
  std::recursive_mutex lock_;
  std::vector<CCDFile*> openFiles_;
  int64_t base_ = 0;
  bool readOnly_ = false;
  CDateTime created_;
};

}  // namespace tqa
