#pragma once
// The four text forms of palette files, read only: the space-triple and comma-triple
// forms (one colour a line), the header form and the INI-like section form (a number of
// file colours spread over the table, and special colours).

#include <cstdint>
#include <string_view>

#include "tqa/ifile.h"
#include "tqareduce/palette.h"

namespace tqa::reduce::palettetext {

enum class EForm : int32_t { None = 0, SpaceTriple = 1, CommaTriple = 2, Header = 3, Section = 4 };

// Matches a line against a pattern of formatted input: a blank matches any run of white
// space (none included), "%d" skips white space and reads an optionally signed decimal
// integer (saturated to the int32 range), every other character matches itself. Returns
// how many numbers were read before the first mismatch; values[0 .. result) are written,
// the others left alone. At most capacity numbers are stored; further "%d" end the match.
int Scan(std::string_view line, std::string_view pattern, int32_t* values, int capacity) noexcept;

// The form of the first line from the file's position that is not empty and does not
// begin with '#'; None when that line fits no form or there is no such line.
EForm Probe(IFile& file);

// Reads that form from the file's position into the palette's colours and named entries.
// Never fails: lines that fit nothing are passed over, and the end of the data (or a line
// longer than 1023 characters) ends the reading.
void Read(CPalette& palette, IFile& file, EForm form);

}  // namespace tqa::reduce::palettetext
