// Arbitrary bytes as a palette file (probed, taken as binary by the .zpal shortcut, and
// read from inside the stream) and as an XML document whose palette element is read: no
// fault; a palette that loads has its RGBA table in step with its colours, saves in the
// binary form and reads back to itself; one read from XML writes and reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "memfs.h"
#include "tqa/memfile.h"
#include "tqa/xmlfile.h"
#include "tqareduce/palette.h"

namespace {

using tqa::reduce::CPalette;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(const tqa::SRGB& a, const tqa::SRGB& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameColorsAndStops(const CPalette& a, const CPalette& b) {
  if (std::memcmp(a.colors(), b.colors(), 3 * CPalette::kColors) != 0) return false;
  if (a.stops().size() != b.stops().size()) return false;
  for (size_t i = 0; i < a.stops().size(); ++i)
    if (a.stops()[i].position != b.stops()[i].position || !Same(a.stops()[i].color, b.stops()[i].color)) return false;
  return true;
}

bool SameLists(const CPalette& a, const CPalette& b) {
  if (!SameColorsAndStops(a, b)) return false;
  if (a.specialColors().size() != b.specialColors().size() || a.specialPalettes().size() != b.specialPalettes().size() ||
      a.tags().size() != b.tags().size())
    return false;
  for (size_t i = 0; i < a.specialColors().size(); ++i)
    if (a.specialColors()[i].name != b.specialColors()[i].name || !Same(a.specialColors()[i].color, b.specialColors()[i].color))
      return false;
  for (size_t i = 0; i < a.specialPalettes().size(); ++i) {
    const auto& x = a.specialPalettes()[i];
    const auto& y = b.specialPalettes()[i];
    if (x.name != y.name || x.colors.size() != y.colors.size()) return false;
    for (size_t k = 0; k < x.colors.size(); ++k)
      if (!Same(x.colors[k], y.colors[k])) return false;
  }
  for (size_t i = 0; i < a.tags().size(); ++i)
    if (a.tags()[i].name != b.tags()[i].name || a.tags()[i].value != b.tags()[i].value) return false;
  return true;
}

bool RgbaInStep(const CPalette& p) {
  for (int i = 0; i < CPalette::kColors; ++i)
    if (p.rgba()[i] != (static_cast<uint32_t>(p.colors()[i]) | 0xFF000000u)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const struct {
    const wchar_t* path;
    int64_t start;
  } reads[] = {{L"", 0}, {L"x.ZPAL", 0}, {L"dir\\Name.pal", 0}, {L"inside.zpal", 3}};
  for (const auto& read : reads) {
    tqa::CMemFile file;
    file.Attach(const_cast<uint8_t*>(data), size, false);
    file.Seek(read.start, tqa::IFile::kBegin);
    CPalette p;
    if (!p.Load(&file, read.path)) continue;
    Check(RgbaInStep(p));
    // What a reader keeps is within what the writer writes and the reader reads back
    // (Save draws the colours from the stops first), so it returns; only a palette
    // without a title gains the saved file's name.
    tqatest::MemoryFileSystem fs;
    Check(p.Save(&fs, L"saved.zpal"));
    CPalette back;
    Check(back.Load(&fs, L"saved.zpal"));
    // 511 tags read and a title made from the path are 512, which the writer keeps and a
    // reading refuses whole (as it refuses 512 special colours): the named entries are
    // then lost, the colours and stops not.
    if (p.tags().size() >= 512) {
      Check(SameColorsAndStops(p, back));
      continue;
    }
    if (!p.HasTag("title")) {
      Check(back.title() == "saved");
      back.UnsetTag("title");
    }
    Check(SameLists(p, back));
  }

  tqa::CXMLFile doc;
  if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size)) && doc.Root()) {
    CPalette p;
    bool loaded = p.LoadXml(doc);
    if (!loaded && doc.FindFirst("skvPalette")) loaded = p.LoadXml(doc);
    if (!loaded && doc.FindFirstChild("skvPalette")) loaded = p.LoadXml(doc);
    if (loaded) {
      Check(RgbaInStep(p));
      tqa::CXMLFile out;
      Check(p.SaveXml(out));
      CPalette back;
      back.New();
      Check(back.LoadXml(out));
      Check(SameLists(p, back));
    }
  }
  return 0;
}
