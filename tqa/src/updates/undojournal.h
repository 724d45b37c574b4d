#pragma once
// The undo journal's form: the former bytes of the ranges a change overwrites, kept so
// that a change cut short can be put back.
//
// Layout (little-endian): an 8-byte magic naming its user, int64 former length of the
// file, int64 tag (the user's: what binds the journal to its file), int64 length of the
// file as changed, uint32 CRC-32 of the changed file's bytes over the ranges kept (cut to
// its new length, in order) and then from the former length to the new one, uint32 CRC-32
// of the 36 bytes before it; then records: int64 offset, uint32 length (1 to kUndoRecordBytes),
// the bytes, uint32 CRC-32 of the offset, length and bytes. A record cut short by the end
// of the journal was being written when the process stopped: the bytes it was to keep
// had not been overwritten yet, and it ends the journal.
//
// The check of the changed bytes tells a change that went in whole (the file holds the
// new bytes wherever the change wrote: it is kept) from one cut short (its former bytes
// are put back).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tqa/ifile.h"

namespace tqa::detail {

constexpr uint32_t kUndoHeaderBytes = 40;
constexpr uint32_t kUndoRecordBytes = 1u << 20;

uint32_t UndoCrc(uint32_t crc, const void* data, size_t n);

// The header, appended to out.
void PutUndoHeader(std::string& out, const char (&magic)[8], int64_t former, int64_t tag, int64_t length,
                   uint32_t changed);
// The check of the changed bytes of file (the header's): its bytes over the ranges kept,
// cut to length, then from former to length. False when file cannot be read there.
bool ChangedBytesCrc(IFile& file, const std::vector<std::pair<int64_t, int64_t>>& kept, int64_t former, int64_t length,
                     uint32_t& crc);
// Records keeping the n bytes given, which stood at offset at, appended to out.
void PutUndoRecords(std::string& out, int64_t at, const uint8_t* bytes, uint64_t n);

struct SUndoJournal {
  int64_t former = -1;  // the file's former length
  int64_t tag = 0;
  int64_t end = 0;      // where the journal's whole records end
  int64_t highest = 0;  // the end of the highest range kept
  int64_t length = -1;  // the file's length as changed
  uint32_t changed = 0;  // the check of the changed bytes
  bool complete = false;  // every record whole: the journal was written to its end
  std::vector<std::pair<int64_t, int64_t>> kept;  // the ranges of the whole records
};

enum class EUndoCheck {
  Nothing,  // no header: nothing was overwritten yet
  Whole,    // a header and whole records (the last may have been cut short)
  Damaged,  // a check failed, a record lies outside the former file, or a record is
            // followed by others though it failed its check
};

// Walks the journal, reading one record at a time; why says what is damaged.
EUndoCheck CheckUndoJournal(IFile& journal, const char (&magic)[8], SUndoJournal& out, std::string& why);
// Whether file holds the change a complete journal was written for: its new length, and
// the changed bytes that check.
bool HoldsChange(IFile& file, const SUndoJournal& checked);
// Writes the kept bytes of a checked journal over file, cuts it to its former length and
// syncs it; false when any of that fails.
bool ApplyUndoJournal(IFile& journal, const SUndoJournal& checked, IFile& file);

}  // namespace tqa::detail
