#pragma once
// The QRX container: a 64-byte header, an index table of 32-byte slots and one data
// region per entry, each entry reached as an IFile of its own (CIndexDataFile) that
// grows or shrinks its region in place, moving everything behind it. The container knows
// nothing of what the entries hold.
//
// Numbers from header offset 20 on and in the index are in the file's byte order: a
// byteOrder word (offset 36, read unswapped) of 1 means little-endian, anything else
// big-endian. Save always writes big-endian (byteOrder 0). Offsets and stored sizes are
// 32-bit: no resize or new entry may carry an offset, a size or the data end past
// 0xFFFFFFFF, and the index never grows past the 100 slots a reader accepts, so that what
// is written always opens again. Offsets read from a file are not trusted: a file with an
// entry that starts inside the header, the index table or another entry's data, or whose
// data pass the end of the file, is refused at open (for reading and for writing alike),
// since resizing the entries around such a region would misplace bytes and store an
// index that no open takes; an entry that reaches into the table from in front of it is
// read, and never resized.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tqa/ifile.h"
#include "tqafile/export.h"

namespace tqa {

class IFileSystem;

class TQAFILE_API CQRXFile {
 public:
  // What sets a sibling container apart from this one; the sibling derives privately and
  // passes its own (CKQEFile: always big-endian, element size × count as an entry's
  // size, new data at the file's end).
  struct SFlavour {
    uint8_t magic[4];
    bool fixedBigEndian;     // no byte-order word; header read one field after the other
    bool elementSizes;       // the word at 16 is the element size: size = it × max(count, 1)
    bool keepWord52;         // the word at 52 kept as read and written back, not a data end
    bool appendAtFileEnd;    // new data at the file's end; growing the index saves nothing
    bool exactSubtype;       // 0xFFFF is no wildcard
    bool closeBeforePath;    // a path that cannot be opened leaves the container closed
    bool reopenNeedsPath;    // the re-open operations refuse a container not opened by path
    bool strictRegions;      // an index whose regions pass the file's end or start inside
                             // one another is refused at open
  };

  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr uint16_t kAnySubtype = 0xFFFF;
  static constexpr uint32_t kMaxSlots = 100;
  static constexpr uint32_t kHeaderSize = 64;
  static constexpr uint32_t kSlotSize = 32;

  class CIndex;

  // The data of one entry: positions are relative to the entry's region, whose size is
  // the entry's size. A write past the end grows the region first, and writes nothing
  // when it cannot.
  class TQAFILE_API CIndexDataFile : public IFile {
   public:
    explicit CIndexDataFile(CIndex* index_) : index(index_) {}
    CIndexDataFile(const CIndexDataFile&) = default;
    CIndexDataFile& operator=(const CIndexDataFile&) = default;
    ~CIndexDataFile() override;

    uint32_t Write(const void* data, uint32_t count) override;
    [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
    int64_t GetSize() override;
    int64_t GetPosition() override { return position; }
    // A negative result lands at 0; an unknown origin leaves the position.
    int64_t Seek(int64_t offset, uint32_t origin) override;
    bool SetSize(int64_t size) override;
    void Flush() override {}
    void Close() override {}
    bool canRead() override;
    bool canWrite() override;
    uint32_t GetType() const { return 0xFFFFFFFF; }

    CIndex* index;
    int64_t position = 0;
  };

  class TQAFILE_API CIndex {
   public:
    explicit CIndex(CQRXFile* owner_) : dataFile(this), owner(owner_) {}
    // A copy's data file is bound to the copy.
    CIndex(const CIndex& other);
    CIndex& operator=(const CIndex& other);

    uint16_t type = 0;
    uint16_t subtype = 0;
    uint32_t version = 0;
    uint32_t id = 0;
    uint32_t aux = 0;
    uint32_t elementCount = 0;
    // The word at 16 as stored; Save refreshes it from size. A KQE container keeps the
    // size of one element there, under that name.
    union {
      uint32_t dataSize = 0;
      uint32_t elementSize;
    };
    CIndexDataFile dataFile;
    uint32_t dataOffset = 0;
    int64_t size = 0;
    CQRXFile* owner;

    uint32_t getOffset() const { return dataOffset; }
  };

  CQRXFile();
  ~CQRXFile();
  CQRXFile(const CQRXFile&) = delete;
  CQRXFile& operator=(const CQRXFile&) = delete;

  // On failure the container is closed and the file destroyed.
  [[nodiscard]] bool Open(std::unique_ptr<IFile> file, bool readOnly);
  [[nodiscard]] bool Open(const std::wstring& path, bool readOnly);
  // A path that cannot be opened leaves the container as it was.
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, bool readOnly);
  // Read-only, a container whose file was cut short in what its reader can do without:
  // an entry that passes the end of the file and whose type mayBeCut takes is left out
  // of the entries (its type listed in cutOff) where Open refuses the container; every
  // other rule of Open holds, the entries left out included, and the data end is the one
  // the header states. Never for a container that is to be changed: a save would drop
  // the entries left out.
  [[nodiscard]] bool OpenCut(std::unique_ptr<IFile> file, const std::function<bool(uint16_t type)>& mayBeCut);
  // A new container of four empty slots (192 bytes) over the file; false for no file or
  // when the header cannot be written (the container is then closed).
  bool Create(std::unique_ptr<IFile> file);
  bool Create(const std::wstring& path);
  bool Create(IFileSystem* fs, const std::wstring& path);
  // Reads header and index from the file's position into this object; also used by
  // probes on a file the container does not own. False for a wrong magic, more than 100
  // slots, a table that starts inside the header, a header or index cut short, or an
  // entry that starts inside the header, the table or another entry, runs into the table
  // or ends past the file (the container is then closed; a line in the log says why, but
  // for the magic). No resize or new entry makes a layout this refuses.
  // The file's swap flag is left clear.
  bool ReadHeader(IFile* f);
  // Header and index, big-endian, entries packed to the front of the table; nothing (and
  // true) when closed or read-only. False, with a line in the log, when a write fails.
  bool Save();
  void Close();
  // The list position of a new, empty entry (id kNone: the next free id); kNone when
  // the container is not open for writing, when its data or index would pass
  // 0xFFFFFFFF or when all 100 slots are taken.
  uint32_t CreateIndex(uint16_t type, uint16_t subtype, uint32_t version, uint32_t id);
  uint32_t FindIndex(uint16_t type, uint16_t subtype, uint32_t minVersion, uint32_t maxVersion, uint32_t start) const;
  CIndex* GetIndex(uint16_t type, uint16_t subtype, uint32_t minVersion, uint32_t maxVersion, uint32_t start) const;
  bool IsReadOnly() const { return readOnly; }
  bool ReOpenForRead();
  bool ReOpenForWrite();

  uint8_t creator[16] = {};
  std::vector<std::unique_ptr<CIndex>> entries;
  int64_t dataEnd = 0;
  uint32_t magic;
  uint32_t version = 100;
  uint32_t indexOffset = kHeaderSize;
  uint32_t nextId = 1;
  uint32_t indexSlots = 4;
  std::unique_ptr<IFile> file;
  // The types of the entries OpenCut left out, in index order.
  std::vector<uint16_t> cutOff;
  bool openedByPath = false;
  bool isOpen = false;
  bool readOnly = true;
  IFileSystem* fileSystem = nullptr;
  std::wstring path;

 protected:
  explicit CQRXFile(const SFlavour& flavour);
  // The file, moved out; the entries stay.
  std::unique_ptr<IFile> ReleaseFile() { return std::move(file); }

  const SFlavour& flavour_;
  uint32_t word52_ = 0;
  // While OpenCut reads the header: which entries past the end of the file may be left out.
  const std::function<bool(uint16_t)>* mayBeCut_ = nullptr;

 private:
  friend class CIndexDataFile;

  // Moves the table, the data end and every region at or behind position by delta; the
  // table also when it starts at position and tableAtPosition is set (a region in front
  // of it grows or shrinks), not when the table itself grows there.
  void AdjustOffsets(int64_t position, int64_t delta, bool tableAtPosition);
  bool TableMoves(int64_t position, bool tableAtPosition) const;
  uint32_t ReadIndex(CIndex& entry, int64_t position, void* buffer, uint32_t count);
  uint32_t WriteIndex(CIndex& entry, int64_t position, const void* buffer, uint32_t count);
  int64_t SetIndexSize(CIndex& entry, int64_t newSize);
  // Whether moving everything at or behind position by delta keeps every offset, size
  // and the data end within 32 bits.
  bool CanShift(int64_t position, int64_t delta, const CIndex* growing, int64_t newSize, bool tableAtPosition) const;
  bool Reopen(uint32_t mode);
  // Behind the table and every entry's data.
  int64_t DataEnd() const;
  // Open's part, entries past the end of the file left out where mayBeCut (if given) takes them.
  bool OpenFile(std::unique_ptr<IFile> file, bool readOnly, const std::function<bool(uint16_t)>* mayBeCut);
  // The element size and count of an entry, refreshed from its size.
  static void StoreElements(CIndex& entry);
};

}  // namespace tqa
