#pragma once
// The undo journal's form: what a change written in place overwrites, kept so that a
// change cut short can be put back, and what proves which file and which moment the
// journal belongs to.
//
// Layout (little-endian):
// - header, 64 bytes: magic "TQAUNDO4"; uint64 the journal's whole length; uint64 device
//   and uint64 inode of the file; int64 its former length; int64 its length as changed;
//   int64 the lowest length the change cuts it to on the way (the former length where it
//   cuts nothing); uint32 the piece size (512); uint32 CRC-32 of the 60 bytes before.
// - pieces, in order of offset, none overlapping: the ranges the change overwrites or cuts
//   off, and the bytes it appends, split at every multiple of 512 of the file's offsets
//   and wherever one written range of the change ends and another begins. Each: int64
//   offset, uint32 length (1 to 512), uint32 flags (1: the piece lies within the former
//   length, 2: within the new length), the former bytes (flag 1), the bytes the change
//   puts there (flag 2); uint32 CRC-32 of the piece's 16 leading bytes and what follows
//   them.
// A change writes in two passes, the file synced between them: first every byte it puts
// at or past the former length (and the new length), then those within it. So no file
// holds a byte of the second pass while one of the first is missing, also after a crash:
// a file whose bytes within its former length are the change's but whose appended ones
// are not all there was changed by another change (one that frees the record this one
// moves to the end, say), and the journal is not applied to it.
// - trailer: uint32 CRC-32 of every byte before it.
// A change that said false and could not put its former bytes back at once marks its
// journal so, in one write of the magic alone: "TQAUNDR4", the checks computed as under
// "TQAUNDO4". The next open then puts the former bytes back whatever the file holds of
// the change (the whole of it, which an unmarked journal keeps, included), the file
// proven the journal's by its identity and by bytes each of which is the former one or
// the change's. A reader of the form before refuses such a journal, with its line, and
// leaves it and the file as they are.
// The form before it, "TQAUNDO3", differs in one point: of the bytes a change appends
// (flag 2 alone) it keeps a uint32 CRC-32, not the bytes. Such a journal is still read,
// and applied only where its checks prove the file's bytes: a piece of appended bytes
// inside which the file ends cannot be proven by a check of the whole piece. Its change
// wrote what it appended to a range that starts within the former length together with
// that range, after the rest, with no sync in between: a file that holds bytes of such a
// range but not all the appended ones may be that change cut short, or another change's
// (one that frees the record this one moves to the end). Neither is applied: the file
// the journal names is refused, with the journal, until a user has looked at them.
//
// Why pieces of 512: a disk writes a sector (512 bytes or a multiple) whole, and a process
// killed in a write stops at a page's edge (4096), so a file written over under this
// journal holds, piece by piece, its former bytes or the new ones (putting back writes a
// piece in one write); only a write of the change that stopped part-way (a full disk)
// leaves one piece torn: the new bytes up to where it stopped and the former ones after
// it, or the file's end. A piece that is none of these, a second torn one, or a length
// the change does not pass through, tells a file that has changed since the journal was
// written (another file, a journal brought back from a backup, a forged one): one whose
// leading bytes are the former ones and the rest the change's, for one, is what another
// change that writes less of the same record leaves. Every byte the change puts in the
// file is kept, not a check of it, so that a torn piece is told byte for byte from one
// that another change wrote: a later change that appends a record of its own ends the
// file inside the bytes this one appends, and only their comparison tells the two apart.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tqa/ifile.h"

namespace tqa::detail {

constexpr uint32_t kUndoHeaderBytes = 64;
constexpr uint32_t kUndoPieceBytes = 512;
constexpr uint32_t kUndoPieceLead = 16;

uint32_t UndoCrc(uint32_t crc, const void* data, size_t n);

struct SUndoHeader {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t former = -1;  // the file's length before the change
  int64_t length = -1;  // and after it
  int64_t cut = -1;     // the lowest length the change cuts it to on the way
};

// Reads n bytes at the offset given; false when they cannot be read.
using UndoReader = std::function<bool(int64_t at, uint8_t* out, uint32_t n)>;

// The journal of a change (header.former to header.length) that writes the ranges given
// (ascending, apart; within the former length, and from it to the new length), split also
// at the edges given; former reads the file's former bytes, changed the bytes as changed.
bool BuildUndoJournal(const SUndoHeader& header, const std::vector<std::pair<int64_t, int64_t>>& ranges,
                      const std::vector<int64_t>& edges, const UndoReader& former, const UndoReader& changed,
                      std::string& out);

struct SUndoPiece {
  int64_t at = 0;
  int64_t kept = 0;   // where its former bytes lie in the journal
  int64_t fresh = 0;  // and its new bytes
  uint32_t freshCrc = 0;  // the form before: the check of the new bytes it appends
  uint16_t length = 0;
  bool hasFormer = false;
  bool hasNew = false;
  bool newChecked = false;  // the form before: of its new bytes only freshCrc is kept
};

struct SUndoJournal {
  bool header = false;  // a header whose check holds
  bool whole = false;   // every byte of the journal there and its checks holding
  bool oldForm = false;  // in the form before the present one ("TQAUNDO3")
  bool refused = false;  // marked as the journal of a change that said false ("TQAUNDR4")
  SUndoHeader head;
  std::vector<SUndoPiece> pieces;  // the pieces whose own check holds
  std::vector<int64_t> edges;      // the offsets pieces start and end at
};

// Reads the journal through; why says what is missing or damaged where it is not whole.
// False only when it cannot be read.
bool ReadUndoJournal(IFile& journal, SUndoJournal& out, std::string& why);

enum class EUndoFit {
  Former,   // the file holds its former bytes and length
  Changed,  // the file holds the whole change
  Part,     // piece by piece former or changed, one piece torn between them: a change cut short
  Neither,  // a piece or the length that is neither: the file has changed since, or is another
  Unproven, // a journal of the form before that the file fits piece by piece where its checks
            // can tell, but not by the rules of the present form: its end inside bytes the
            // change appends, of which it keeps only a check, or bytes of the second pass
            // with appended ones missing, which its change left too (it wrote in another
            // order) as may another change: neither proven its change cut short nor not
};

// How file fits the journal's pieces (the intact ones, where it is not whole), byte for
// byte; why says where it does not. Neither too when either cannot be read.
EUndoFit FitOfFile(IFile& journal, const SUndoJournal& checked, IFile& file, std::string& why);

// Whether file's length lies within the change's (from the length it cuts to up to the
// longer of the former and the new) and every byte of every piece is the former one or
// the change's: a file that a refused change (one that said false) and its put-back cut
// short, in whatever order, left; why says where it is not.
bool HoldsOnlyEither(IFile& journal, const SUndoJournal& checked, IFile& file, std::string& why);

// Marks the journal as a refused change's (its magic rewritten, synced); false
// when that cannot be done.
bool MarkRefused(IFile& journal);

// Writes the former bytes of every piece back over file, cuts it to its former length and
// syncs it (before the cut too, where the change appended); false when any of that fails.
bool PutBackFormer(IFile& journal, const SUndoJournal& checked, IFile& file);

}  // namespace tqa::detail
