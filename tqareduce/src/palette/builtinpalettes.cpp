// The built-in palettes: constant data (scripts/palettes.py writes it), so the table and
// its sizes are complete before any code of the library runs.

#include "builtinpalettedata.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqareduce/palette.h"

namespace tqa::reduce {

static_assert(sizeof builtin::kTable / sizeof builtin::kTable[0] == 22, "21 palettes and the end entry");

const SBuiltinPalette* builtinPalettes() { return builtin::kTable; }

bool LoadBuiltinPalette(CPalette& palette, const char* name) {
  if (name == nullptr) return false;
  const std::string_view wanted(name);
  for (const SBuiltinPalette* entry = builtinPalettes(); entry->name != nullptr; ++entry) {
    if (wanted != entry->name) continue;
    // Read in place: the memory file neither owns nor writes the table's bytes.
    CMemFile file;
    file.Attach(const_cast<uint8_t*>(entry->data), entry->size, false);
    // The name stands in for a path: it takes part in the extension shortcut and titles
    // the palette when the data names none.
    if (!palette.Load(&file, towide(entry->name))) return false;
    palette.setTitle(entry->name);
    return true;
  }
  return false;
}

}  // namespace tqa::reduce
