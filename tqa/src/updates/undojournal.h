#pragma once
// The undo journal's form: the former bytes of the ranges a change overwrites, kept so
// that a change cut short can be put back.
//
// Layout (little-endian): an 8-byte magic naming its user, int64 former length of the
// file, int64 tag (the user's: what binds the journal to its file), uint32 CRC-32 of the
// 24 bytes before it; then records: int64 offset, uint32 length (1 to kUndoRecordBytes),
// the bytes, uint32 CRC-32 of the offset, length and bytes. A record cut short by the end
// of the journal was being written when the process stopped: the bytes it was to keep
// had not been overwritten yet, and it ends the journal.

#include <cstdint>
#include <string>

#include "tqa/ifile.h"

namespace tqa::detail {

constexpr uint32_t kUndoHeaderBytes = 28;
constexpr uint32_t kUndoRecordBytes = 1u << 20;

uint32_t UndoCrc(uint32_t crc, const void* data, size_t n);

// The header, appended to out.
void PutUndoHeader(std::string& out, const char (&magic)[8], int64_t former, int64_t tag);
// Records keeping the n bytes given, which stood at offset at, appended to out.
void PutUndoRecords(std::string& out, int64_t at, const uint8_t* bytes, uint64_t n);

struct SUndoJournal {
  int64_t former = -1;  // the file's former length
  int64_t tag = 0;
  int64_t end = 0;      // where the journal's whole records end
  int64_t highest = 0;  // the end of the highest range kept
};

enum class EUndoCheck {
  Nothing,  // no header: nothing was overwritten yet
  Whole,    // a header and whole records (the last may have been cut short)
  Damaged,  // a check failed, a record lies outside the former file, or a record is
            // followed by others though it failed its check
};

// Walks the journal, reading one record at a time; why says what is damaged.
EUndoCheck CheckUndoJournal(IFile& journal, const char (&magic)[8], SUndoJournal& out, std::string& why);
// Writes the kept bytes of a checked journal over file, cuts it to its former length and
// syncs it; false when any of that fails.
bool ApplyUndoJournal(IFile& journal, const SUndoJournal& checked, IFile& file);

}  // namespace tqa::detail
