#pragma once
// POD tables: a SAF header with "KeyWrd" "POD", optional lines of column attributes, then
// one delimited text line per data point. CPODFile never holds a table whole: loading
// records where each row starts (in a persisted array), a row is parsed when a cell of it
// is first touched, a bounded row cache keeps parsed rows, and changed cells leave it for
// a bounded diff cache and from there a temporary diff file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tqa/export.h"
#include "tqa/file.h"
#include "tqa/ifile.h"
#include "tqa/persistedarray.h"
#include "tqa/saffile.h"

namespace tqa {

class CTagFile;
class IFileSystem;

class TQA_API IPODFile {
 public:
  class TQA_API CColumn {
   public:
    class TQA_API CProperty {
     public:
      CProperty(IPODFile* table, unsigned int column, int attribute)
          : table_(table), column_(column), attribute_(attribute) {}
      // The attribute's text, or null for a column out of range or removed.
      operator char*() const;
      CProperty& operator=(const char* text);

     private:
      IPODFile* table_;
      unsigned int column_;
      int attribute_;
    };

    class TQA_API CValue {
     public:
      CValue(IPODFile* table, unsigned int column, unsigned int row) : table_(table), column_(column), row_(row) {}
      CValue(const CValue&) = default;
      // GetValue: null for a cell out of range. Valid until another row enters the cache.
      operator char*() const;
      // The text in base 0 (prefixes choose it); 0 for a cell out of range.
      operator int() const;
      CValue& operator=(const char* text);
      CValue& operator=(int value);
      CValue& operator=(const CValue& other);

     private:
      IPODFile* table_;
      unsigned int column_;
      unsigned int row_;
    };

    CColumn(IPODFile* table, unsigned int column);
    CValue operator[](unsigned int row) { return CValue(table_, column_, row); }
    unsigned int index() const { return column_; }

   private:
    IPODFile* table_;
    unsigned int column_;

   public:
    CProperty name;
    CProperty classification;
    CProperty units;
    CProperty pt;
  };

  IPODFile();
  IPODFile(const IPODFile& other);
  IPODFile& operator=(const IPODFile& other);
  virtual ~IPODFile();

  virtual CSAFFile& GetHeader() = 0;
  virtual CTagFile& GetTagFile() = 0;
  virtual bool New() = 0;
  [[nodiscard]] virtual bool Load(IFileSystem* fs, const std::wstring& path, bool requireHeader) = 0;
  virtual bool Save(IFileSystem* fs, const std::wstring& path, bool reloadHeader, bool reserve) = 0;
  virtual void Destroy() = 0;
  virtual void RemoveRow(unsigned int row) = 0;
  virtual void RemoveCol(unsigned int column) = 0;
  virtual bool FindColumn(const char* name, unsigned int& column) = 0;
  virtual unsigned int AddColumn(const char* name, const char* classification, const char* units, const char* pt) = 0;
  virtual unsigned int AddRow() = 0;
  virtual void AllocRows(unsigned int count) = 0;
  virtual unsigned int nDPs() = 0;
  virtual unsigned int nParams() = 0;
  virtual unsigned int GetColumnID(unsigned int column);
  virtual bool IsValid() = 0;
  virtual char* GetValue(unsigned int column, unsigned int row) = 0;
  virtual bool PutValue(unsigned int column, unsigned int row, const char* text) = 0;
  virtual bool UpdateColumn(unsigned int column, const char* name, const char* classification, const char* units,
                            const char* pt) = 0;
  virtual bool GetColumnInfo(unsigned int column, char** name, char** classification, char** units, char** pt) = 0;

  CColumn operator[](unsigned int column) { return CColumn(this, column); }
  CColumn operator[](int column) { return CColumn(this, static_cast<unsigned int>(column)); }
  // The column of that name; added (classification "Unclassified", units "None") when
  // no column in use has it.
  CColumn operator[](const char* name);
  unsigned int nCols() { return nParams(); }
  unsigned int nRows() { return nDPs(); }
  void SetError(const char* text);
  char* GetError() { return error_; }
  // The unit-table index of a dictionary tag's units; -1 when unknown or not convertible.
  int GetUnitConversionIndex(const char* tagName);
  // Whether units names the dictionary tag's units (any units for an unknown tag).
  bool IsCorrectUnit(const char* tagName, const char* units);

 private:
  char error_[512];
};

class TQA_API CPODFile : public IPODFile {
 public:
  // The hard bound on columns: a row index entry and a cached row stay modest however
  // a file's "NParam" reads.
  static constexpr unsigned int kMaxColumns = 4096;
  // Rows are located by 32-bit offsets: larger files are refused.
  static constexpr int64_t kMaxFileSize = 0xFFFFFFFE;
  // A row is read as far as this many bytes of it.
  static constexpr uint32_t kMaxRowText = 8191;

#pragma pack(push, 1)
  struct TQA_API COL_ENTRY {
    uint32_t state;
    uint8_t rowSlot;
    uint8_t diffSlot;
    int32_t record;
    void Init() {
      state = 0;
      rowSlot = 0xFF;
      diffSlot = 0xFF;
      record = -1;
    }
  };
  // The row index element: its bytes run on past this struct, one COL_ENTRY per column.
  struct TQA_API ROW_ENTRY {
    uint32_t offset;
    uint16_t length;
    COL_ENTRY first;
    COL_ENTRY& Col(unsigned int c) { return reinterpret_cast<COL_ENTRY*>(reinterpret_cast<uint8_t*>(this) + 6)[c]; }
  };
#pragma pack(pop)
  static_assert(sizeof(COL_ENTRY) == 10 && sizeof(ROW_ENTRY) == 16);

  struct COLUMN {
    char name[128];
    char classification[128];
    char units[64];
    char pt[64];
    int32_t valid;
  };
  static constexpr size_t kCellText = 256;
  struct CACHE_COL_ENTRY {
    uint32_t flags;
    char text[kCellText];
  };
  struct CACHE_ROW_ENTRY {
    std::vector<CACHE_COL_ENTRY> cells;
    uint32_t row;
  };
  struct DIFF_ENTRY {
    uint32_t row;
    uint32_t column;
    char text[256];
  };
  static_assert(sizeof(CACHE_COL_ENTRY) == 260 && sizeof(DIFF_ENTRY) == 264);

  CPODFile();
  ~CPODFile() override;
  CPODFile(const CPODFile&) = delete;
  CPODFile& operator=(const CPODFile&) = delete;

  CSAFFile& GetHeader() override { return header_; }
  CTagFile& GetTagFile() override { return *tagFile_; }
  bool New() override;
  [[nodiscard]] bool Load(IFileSystem* fs, const std::wstring& path, bool requireHeader) override;
  // Writes a new file and puts it in place of path only once it is complete: on the
  // native file system by renaming a sibling over it, elsewhere (no rename there) by
  // copying it over path, with a copy of the original put back when that falls short.
  bool Save(IFileSystem* fs, const std::wstring& path, bool reloadHeader, bool reserve) override;
  void Destroy() override;
  void RemoveRow(unsigned int row) override;
  void RemoveCol(unsigned int column) override;
  bool FindColumn(const char* name, unsigned int& column) override;
  // 0xFFFFFFFF when the table already has kMaxColumns columns.
  unsigned int AddColumn(const char* name, const char* classification, const char* units, const char* pt) override;
  unsigned int AddRow() override;
  void AllocRows(unsigned int count) override;
  unsigned int nDPs() override { return rowCount_; }
  unsigned int nParams() override { return params_; }
  bool IsValid() override { return params_ != 0; }
  char* GetValue(unsigned int column, unsigned int row) override;
  // The cells of column in rows first, first + 1, ... up to count of them, each handed to
  // cell(row, text) with the text GetValue gives for it; stops at the first row without
  // the cell (as GetValue's null) and returns how many rows it gave. Rows still as in the
  // file are taken straight from it and leave the row cache as it was, so that a column
  // of a long table is read at about the speed of its bytes. cell must not change the
  // table; its text lasts until it returns.
  template <typename Cell>
  unsigned int ScanColumn(unsigned int column, unsigned int first, unsigned int count, Cell&& cell) {
    using Visitor = std::remove_reference_t<Cell>;
    return ScanColumn(
        column, first, count,
        [](void* context, unsigned int row, std::string_view text) { (*static_cast<Visitor*>(context))(row, text); },
        const_cast<void*>(static_cast<const void*>(&cell)));
  }
  using CellVisitor = void (*)(void* context, unsigned int row, std::string_view text);
  unsigned int ScanColumn(unsigned int column, unsigned int first, unsigned int count, CellVisitor visit,
                          void* context);
  // False also for text a save could not read back: over 255 bytes, holding CR or LF,
  // beginning with a double quote, or holding one where it would need quotes.
  bool PutValue(unsigned int column, unsigned int row, const char* text) override;
  bool UpdateColumn(unsigned int column, const char* name, const char* classification, const char* units,
                    const char* pt) override;
  bool GetColumnInfo(unsigned int column, char** name, char** classification, char** units, char** pt) override;

  bool IsOpen() const { return open_; }
  bool IsModified() const { return modified_; }
  // Empty for a table read whole; else what the file lacks (its last row runs to the end
  // of the file without its line end): the rows before it are whole, and a reader that
  // needs every row refuses the table.
  const std::string& cutShort() const { return cutShort_; }
  // Counts every change of the table's contents or shape (loading, a cell, a row, a
  // column): what was made from its cells is still right while the count stays.
  uint64_t changeCount() const { return changes_; }
  static unsigned int GetRowEntrySize(unsigned int columns) { return 10 * columns + 6; }
  void InitRowEntry(ROW_ENTRY& entry, int columns);
  unsigned int MoveRowToCache(unsigned int row);
  void MoveRowToDiffCache(unsigned int slot);
  void MoveItemToDiffFile(unsigned int diffSlot);

 private:
  // The row's index entry, written out first for it and every untouched row before it.
  ROW_ENTRY& Row(unsigned int row) {
    if (row >= materialised_) Materialise(row + 1);
    return rows_[row];
  }
  void Materialise(uint32_t rows);
  bool IsPristine(unsigned int row) const { return row >= materialised_; }
  unsigned int FindCachedRow(unsigned int row) const;
  bool OpenDiffFile();
  [[nodiscard]] bool ReadRowText(uint32_t offset, uint32_t length);
  // The bytes of the row at offset (at most length, and at most a row's bound, of them) as
  // far as the file holds them, in the read-ahead, which is filled from offset where it
  // does not hold them all: their count, and at bytes where they are.
  uint32_t RowBytes(uint32_t offset, uint32_t length, const char*& bytes) {
    length = length < kMaxRowText ? length : kMaxRowText;
    const int64_t from = offset;
    if (from < readAheadOffset_ || from + length > readAheadOffset_ + readAheadLength_) FillReadAhead(from, length);
    const int64_t available = readAheadOffset_ + readAheadLength_ - from;
    const uint32_t n = available <= 0 ? 0 : available < length ? static_cast<uint32_t>(available) : length;
    bytes = n > 0 ? reinterpret_cast<const char*>(readAhead_.data() + (from - readAheadOffset_)) : line_;
    return n;
  }
  void FillReadAhead(int64_t from, uint32_t length);
  // Load, whose clean-up beside the file (CSAFFile::Load) is who's; none where null.
  bool LoadTable(IFileSystem* fs, const std::wstring& path, bool requireHeader, const char* who);
  bool WriteTable(IFile& out);
  bool CellUsable(unsigned int column, unsigned int row) const;
  bool ScratchIntact();

  uint32_t diffCapacity_ = 32;
  uint32_t rowCapacity_ = 64;
  std::vector<COLUMN> columns_;
  std::vector<DIFF_ENTRY> diffCache_;
  std::vector<CACHE_ROW_ENTRY> rowCache_;
  TPersistedArray<ROW_ENTRY> rows_;
  // Loading records only where each line starts (one entry more than rows, the last one
  // the end of the data). Rows from materialised_ on have no entry in rows_ yet: every
  // cell of theirs is still as in the file (columns below pristineColumns_, empty beyond)
  // and a cached one is found by searching the row cache. A row gets its entry, and so
  // do all before it, only when something other than reading touches it; a scan of the
  // table writes no index entries at all.
  TPersistedArray<uint32_t> lineStarts_;
  uint32_t rowCount_ = 0;
  uint32_t materialised_ = 0;
  uint32_t pristineColumns_ = 0;
  uint32_t lastSlot_ = 0;
  std::vector<char*> fields_;
  uint32_t nextRowVictim_ = 0;
  char line_[8192];
  uint32_t nextDiffVictim_ = 0;
  uint32_t params_ = 0;
  CSAFFile header_;
  CTagFile* tagFile_;
  IFileSystem* dataFs_ = nullptr;
  std::wstring dataPath_;  // the file the rows are read from
  std::unique_ptr<IFile> data_;
  CFile diff_;
  // A write or read of the diff file, or a change of the row index, has failed since the
  // table was loaded: a change may be lost, so the table is not saved (logged once).
  bool scratchFailed_ = false;
  // A row of the table file read short: the rows in memory are not the file's.
  bool rowReadFailed_ = false;
  std::string cutShort_;
  bool open_ = false;
  bool modified_ = false;
  uint64_t changes_ = 0;
  // Read-ahead over the data file, so that a scan of consecutive rows costs one read per
  // block rather than one per row.
  std::vector<uint8_t> readAhead_;
  int64_t readAheadOffset_ = 0;
  uint32_t readAheadLength_ = 0;
};

// The index of a unit text in the long names, else in the short names (ASCII case
// ignored); 0xFFFFFFFF when neither has it.
TQA_API unsigned int FindUnitIndex(const char* text);

}  // namespace tqa
