// The palette: drawing from stops (against a Python rendering of the same 32-bit float
// arithmetic), spacing and mirroring, the flattened table and the named entries; the text
// and binary file forms, each checked against a Python reader written apart from the
// library; the built-in table (and that the committed data is what its generator makes);
// and the XML element, checked by xmllint and Python's ElementTree both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "memfs.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqa/xmlfile.h"
#include "tqareduce/palette.h"

using tqa::SRGB;
using tqa::reduce::CPalette;
using tqa::reduce::FlatPalette;
using tqatest::Bytes;

namespace {

// The casts keep the low eight bits, so 300 would become 44 and -1 would become 255. Expected
// values are therefore written as 0 to 255, or reduced with % 256 first.
SRGB Rgb(int r, int g, int b) {
  SRGB c;
  c.red = static_cast<uint8_t>(r);
  c.green = static_cast<uint8_t>(g);
  c.blue = static_cast<uint8_t>(b);
  return c;
}

// std::to_string receives each component promoted to an integer, so a failure shows "(15, 30, 45)"
// rather than three raw characters.
std::string Str(const SRGB& c) {
  return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ")";
}

bool Same(const SRGB& a, const SRGB& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Comparing the printed forms makes gtest show both triples on a mismatch. As a macro it reports
// the line of the calling test, and since it expands to EXPECT_EQ a message can still be streamed
// after it.
#define EXPECT_RGB(actual, r, g, b) EXPECT_EQ(Str(actual), Str(Rgb(r, g, b)))

// Copies the table out, so that it can be reversed, or compared after the palette itself has
// changed.
std::vector<SRGB> Colors(const CPalette& p) { return std::vector<SRGB>(p.colors(), p.colors() + CPalette::kColors); }

std::vector<std::string> Strs(const std::vector<SRGB>& colors) {
  std::vector<std::string> out;
  for (const SRGB& c : colors) out.push_back(Str(c));
  return out;
}

// The colours of the special palette "roi", none when there is none.
std::vector<std::string> Roi(const CPalette& p) {
  SRGB colors[16];
  // The count goes in as the room in the buffer and comes back as the number of colours copied; a
  // palette of 20 colours would come back here as its first 16.
  uint32_t count = 16;
  if (!p.GetSpecialPalette("roi", colors, count)) return {};
  return Strs(std::vector<SRGB>(colors, colors + count));
}

// Each RGBA entry must be the packed colour of the same index with 0xFF in bits 24-31. Dump does
// not print the RGBA table, so tests that care about it call this as well.
bool RgbaMirrorsColors(const CPalette& p) {
  for (int i = 0; i < CPalette::kColors; ++i)
    if (p.rgba()[i] != (static_cast<uint32_t>(p.colors()[i]) | 0xFF000000u)) return false;
  return true;
}

// Sets the stops without drawing them: the colour table is still the grey ramp of the default
// constructor until the caller runs Rasterize. Entries that no stop pair reaches therefore stay
// (i, i, i), which several expectations below rely on.
CPalette WithStops(const std::vector<CPalette::SStop>& stops) {
  CPalette p;
  p.stops() = stops;
  return p;
}

CPalette::SStop Stop(int32_t position, SRGB color) {
  CPalette::SStop s;
  s.position = position;
  s.color = color;
  return s;
}

// The palette in the form the Python reader prints it.
std::string Dump(const CPalette* p) {
  // A null pointer stands for a failed load. Whatever such a load left in the palette is not part
  // of the dump; the tests that care check it directly.
  if (p == nullptr) return "result 0\nend\n";
  std::ostringstream out;
  // Reads the 256 entries as 768 raw bytes, which relies on SRGB being three bytes without
  // padding.
  out << "result 1\ncolors " << tqatest::Hex(p->colors(), 768) << "\n";
  // Names and values are printed in hex so that spaces, line breaks or zero bytes in them cannot
  // disturb the line format. An empty one becomes "-", which keeps the number of words in a line
  // constant.
  auto hex = [](const std::string& s) { return s.empty() ? std::string("-") : tqatest::Hex(s); };
  // The unary plus promotes the uint8_t components to int; without it the stream would write them
  // as characters.
  for (const auto& s : p->stops())
    out << "stop " << s.position << " " << +s.color.red << " " << +s.color.green << " " << +s.color.blue << "\n";
  for (const auto& s : p->specialColors())
    out << "special " << hex(s.name) << " " << +s.color.red << " " << +s.color.green << " " << +s.color.blue << "\n";
  for (const auto& s : p->specialPalettes())
    out << "palette " << hex(s.name) << " " << (s.colors.empty() ? "-" : tqatest::Hex(s.colors.data(), 3 * s.colors.size())) << "\n";
  for (const auto& t : p->tags()) out << "tag " << hex(t.name) << " " << hex(t.value) << "\n";
  // The closing "end" is what ExpectLikePeer splits the joined dumps at, so both outputs need it
  // after every palette, failed ones included.
  out << "end\n";
  return out.str();
}

// Loads bytes through a memory stream into a default palette; the dump of the result.
std::string LoadDump(const Bytes& bytes, const std::wstring& path, CPalette* into = nullptr) {
  CPalette local;
  CPalette& p = into ? *into : local;
  tqa::CMemFile file = tqatest::FileOf(bytes);
  // The palette starts out as the default one, so a short file that leaves colours unset shows the
  // grey ramp there. The Python reader has to start from the same table for the dumps to agree.
  const bool ok = p.Load(&file, path);
  if (ok) {
    EXPECT_TRUE(RgbaMirrorsColors(p));
  }
  return Dump(ok ? &p : nullptr);
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Compares our loader with the Python reader over a set of files and the paths given.
void ExpectLikePeer(const std::vector<std::pair<Bytes, std::string>>& files) {
  // Each file is written to disk for the Python reader and also loaded here from memory, so both
  // sides see identical bytes. The paths are merely passed along as text: they supply the title
  // and the extension and need not exist.
  tqatest::TempDir dir;
  std::vector<std::string> args;
  std::string ours;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string file = dir.file("f" + std::to_string(i));
    tqatest::WriteFile(file, files[i].first);
    args.push_back(file);
    // An empty path is handed over as "-", the same mark Dump uses for an empty string.
    args.push_back(files[i].second.empty() ? "-" : files[i].second);
    ours += LoadDump(files[i].first, tqa::towide(files[i].second));
  }
  // One Python run handles the whole set, taking pairs of file and path and printing the dumps in
  // the order of the arguments.
  const std::string theirs = tqatest::Peer("palette_forms.py", args);
  // Compared file by file, so that a difference names its file.
  std::istringstream a(ours), b(theirs);
  std::string la, lb;
  for (size_t i = 0; i < files.size(); ++i) {
    // Both strings start empty for each file, and each loop consumes its own "end" line, so a
    // difference inside one block does not shift the comparison of the next.
    std::string blockA, blockB;
    while (std::getline(a, la) && la != "end") blockA += la + "\n";
    while (std::getline(b, lb) && lb != "end") blockB += lb + "\n";
    EXPECT_EQ(blockA, blockB) << "file " << i << " path '" << files[i].second << "'";
  }
}

// The binary form, field by field, little-endian.
struct Binary {
  // The builder methods return *this, so a test can write a file as one chain in the order of its
  // bytes. Nothing is checked here, which is what lets the tests produce counts and lengths that
  // do not fit.
  Bytes b;
  Binary& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Binary& U32(uint32_t v) {
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The conversion to unsigned is modulo 2^32, so -1 is stored as FF FF FF FF and INT32_MIN as 00
  // 00 00 80.
  Binary& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Binary& Text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Binary& Color(int r, int g, int bl) { return U8(static_cast<uint8_t>(r)).U8(static_cast<uint8_t>(g)).U8(static_cast<uint8_t>(bl)); }
  // Colour i = (i, 255 - i, i / 2): holds bytes from 0x80, so it is never probed as text.
  Binary& Table() {
    // Entry 200 is (200, 55, 100) and entry 1 is (1, 254, 0); the tests look these up to see that
    // the table was read from the right offset.
    for (int i = 0; i < 256; ++i) Color(i, 255 - i, i / 2);
    return *this;
  }
  // Eight characters followed by two version bytes, 1 and 0. Ten bytes in all, which the offsets
  // in SaveAndLoad count on.
  Binary& Marker() { return Text("_QDZPAL_").U8(1).U8(0); }
  Binary& SpecialColor(const std::string& name, int r, int g, int bl, uint32_t extra = 0) {
    // The record length counts itself: 4 bytes of length, 4 of name length, the name and 3 of
    // colour, so "analysis" gives 11 + 8 = 19. The extra bytes are added to the length and
    // appended after the colour, where a reader has to step over them.
    U32(static_cast<uint32_t>(11 + name.size()) + extra).U32(static_cast<uint32_t>(name.size())).Text(name).Color(r, g, bl);
    b.insert(b.end(), extra, 0xEE);
    return *this;
  }
  Binary& Tag(const std::string& name, const std::string& value) {
    // The 12 covers the record length, the name length and the value length, 4 bytes each. "title"
    // with "Zero" gives 12 + 5 + 4 = 21.
    return U32(static_cast<uint32_t>(12 + name.size() + value.size()))
        .U32(static_cast<uint32_t>(name.size()))
        .Text(name)
        .U32(static_cast<uint32_t>(value.size()))
        .Text(value);
  }
};

using MemFs = tqatest::MemoryFileSystem;

// A palette with something in every list, names in mixed case.
CPalette Filled() {
  CPalette p;
  // Assigning the stops does not draw them, so the colour table of the result is still the grey
  // ramp; saving in the binary form or calling Rasterize changes that.
  p.stops() = {Stop(0, Rgb(5, 6, 7)), Stop(100, Rgb(200, 10, 30)), Stop(255, Rgb(250, 250, 40))};
  // In the packed form red is the lowest byte, so 0x123456 is the colour (0x56, 0x34, 0x12).
  p.SetSpecialColor("clipWarning", 0x123456);
  p.SetSpecialColor("imageROI", 0xABCDEF);
  const SRGB roi[] = {Rgb(1, 2, 3), Rgb(4, 5, 6), Rgb(7, 8, 9)};
  p.SetSpecialPalette("roi", roi, 3);
  // An entry without colours must survive saving and loading as an entry, distinct from one that
  // does not exist.
  p.SetSpecialPalette("Empty", nullptr, 0);
  // The value holds the characters that XML has to escape, and the next tag has an empty value;
  // both go through every file form that saves tags.
  p.SetTag("Author", "me & you <\"'>");
  p.SetTag("note", "");
  // The title is the tag "title", which the default constructor has already set. It is replaced in
  // place and so stays in front of "Author" and "note".
  p.setTitle("Filled \xC3\xA9");
  return p;
}

}  // namespace

// ---- the palette ----------------------------------------------------------------------

TEST(Palette, DefaultAndNew) {
  CPalette p;
  ASSERT_EQ(p.stops().size(), 2u);
  EXPECT_EQ(p.stops()[0].position, 0);
  EXPECT_RGB(p.stops()[0].color, 0, 0, 0);
  EXPECT_EQ(p.stops()[1].position, 255);
  EXPECT_RGB(p.stops()[1].color, 255, 255, 255);
  for (int i = 0; i < 256; ++i) {
    EXPECT_RGB(p.colors()[i], i, i, i);
    // Multiplying by 0x010101 puts i into all three colour bytes: entry 7 is 0xFF070707.
    EXPECT_EQ(p.rgba()[i], 0xFF000000u + static_cast<uint32_t>(i) * 0x010101u);
  }
  EXPECT_EQ(p.title(), "Grayscale");
  EXPECT_EQ(p.tags().size(), 1u);
  EXPECT_TRUE(p.specialColors().empty());
  EXPECT_TRUE(p.specialPalettes().empty());
  EXPECT_TRUE(p.IsEditable());

  CPalette filled = Filled();
  // A colour changed by hand, so that the check of entry 7 below shows New restoring the grey ramp
  // and not merely leaving it alone.
  filled.colors()[7] = Rgb(1, 1, 1);
  filled.New();
  EXPECT_EQ(filled.title(), "");
  EXPECT_TRUE(filled.tags().empty() && filled.stops().empty() && filled.specialColors().empty() &&
              filled.specialPalettes().empty());
  EXPECT_FALSE(filled.IsEditable());
  // With no stops Rasterize refuses to draw, so the ramp that New set up is still there for the
  // next check.
  EXPECT_FALSE(filled.Rasterize());
  EXPECT_RGB(filled.colors()[7], 7, 7, 7);
  EXPECT_TRUE(RgbaMirrorsColors(filled));

  filled.Default();
  // Default has to undo New completely: the dump covers the title, the two stops and the colours
  // of a freshly constructed palette.
  EXPECT_EQ(Dump(&filled), Dump(&p));
}

TEST(Palette, RasterizeExamples) {
  CPalette p = WithStops({Stop(0, Rgb(10, 20, 30)), Stop(2, Rgb(20, 40, 61))});
  // Entry 3 lies behind the last stop at 2. It has to keep this hand-set colour, while the RGBA
  // table is still rebuilt for all 256 entries, this one included.
  p.colors()[3] = Rgb(9, 9, 9);
  ASSERT_TRUE(p.Rasterize());
  EXPECT_RGB(p.colors()[0], 10, 20, 30);
  EXPECT_RGB(p.colors()[1], 15, 30, 45);  // 45.5 truncated
  EXPECT_RGB(p.colors()[2], 20, 40, 61);
  EXPECT_RGB(p.colors()[3], 9, 9, 9);
  EXPECT_RGB(p.colors()[255], 255, 255, 255);
  EXPECT_TRUE(RgbaMirrorsColors(p));

  // Falling components are truncated as well: the step is -100/3, so 166.67 becomes 166 and 133.33
  // becomes 133.
  p = WithStops({Stop(0, Rgb(200, 0, 0)), Stop(3, Rgb(100, 0, 0))});
  ASSERT_TRUE(p.Rasterize());
  EXPECT_EQ((std::vector<int>{p.colors()[0].red, p.colors()[1].red, p.colors()[2].red, p.colors()[3].red}),
            (std::vector<int>{200, 166, 133, 100}));

  // Entries no pair reaches keep their colours.
  p = WithStops({Stop(10, Rgb(1, 2, 3)), Stop(20, Rgb(4, 5, 6))});
  ASSERT_TRUE(p.Rasterize());
  for (int i : {0, 9, 21, 255}) EXPECT_RGB(p.colors()[i], i, i, i);
  EXPECT_RGB(p.colors()[10], 1, 2, 3);
  EXPECT_RGB(p.colors()[20], 4, 5, 6);

  // A descending pair draws nothing but writes both its ends.
  const SRGB a = Rgb(0, 0, 0), b = Rgb(0, 255, 0), c = Rgb(255, 0, 0);
  // The first pair fills the whole table and the second runs from 255 back to 100. It rewrites
  // entry 255 with the colour already there and sets entry 100 to red, so entry 100 is the one
  // difference from drawing the first pair alone.
  p = WithStops({Stop(0, a), Stop(255, b), Stop(100, c)});
  ASSERT_TRUE(p.Rasterize());
  CPalette first = WithStops({Stop(0, a), Stop(255, b)});
  first.Rasterize();
  for (int i = 0; i < 256; ++i) {
    if (i == 100) {
      EXPECT_TRUE(Same(p.colors()[i], c));
    } else {
      EXPECT_TRUE(Same(p.colors()[i], first.colors()[i])) << i;
    }
  }

  // Fewer than two stops: nothing changes, not even the RGBA table.
  p = WithStops({Stop(0, Rgb(9, 9, 9))});
  // The colour is changed behind the back of the RGBA table. If the refused calls rebuilt that
  // table, entry 0 would become 0xFF010101 instead of staying black.
  p.colors()[0] = Rgb(1, 1, 1);
  EXPECT_FALSE(p.Rasterize());
  EXPECT_FALSE(p.DistributeStops());
  EXPECT_RGB(p.colors()[0], 1, 1, 1);
  EXPECT_EQ(p.rgba()[0], 0xFF000000u);
}

TEST(Palette, RasterizeMatchesPythonFloat32Rendering) {
  // Random stop lists, ascending or not, positions inside, around and far outside the
  // table, down to the ends of int32 (where the drawing must neither overflow nor run
  // through billions of entries); the reference is the generator's own rendering.
  std::mt19937 rng(8106);
  // The fixed seed gives the same lists on each run, so a mismatch can be reproduced.
  const std::vector<int32_t> far = {INT32_MIN, INT32_MIN + 1, -1000000000, -300, -1, 256, 300, 1000000000,
                                    INT32_MAX - 1, INT32_MAX};
  std::vector<std::vector<CPalette::SStop>> lists;
  for (int n = 0; n < 60; ++n) {
    std::vector<CPalette::SStop> stops;
    // Between 2 and 9 stops: fewer than two would make Rasterize fail, and count - 1 is the
    // divisor in the even spacing below.
    const int count = 2 + static_cast<int>(rng() % 8);
    for (int k = 0; k < count; ++k) {
      int32_t position;
      // About a quarter of the positions come from the far list, a quarter lie in -20 to 279, and
      // the rest are spaced evenly; with 4 stops those are 0, 85, 170 and 255.
      switch (rng() % 4) {
        case 0: position = far[rng() % far.size()]; break;
        case 1: position = static_cast<int32_t>(rng() % 300) - 20; break;
        default: position = static_cast<int32_t>(k * 255 / (count - 1)); break;
      }
      stops.push_back(Stop(position, Rgb(rng() % 256, rng() % 256, rng() % 256)));
    }
    // One list in three is sorted. The others keep their order, so descending pairs and pairs of
    // equal position occur too.
    if (n % 3 == 0) std::sort(stops.begin(), stops.end(), [](auto& x, auto& y) { return x.position < y.position; });
    lists.push_back(stops);
  }
  // The distance between these two stops is 2^32 - 1, which does not fit in int32, and the table
  // covers a tiny part of it near the middle.
  lists.push_back({Stop(INT32_MIN, Rgb(0, 0, 0)), Stop(INT32_MAX, Rgb(255, 255, 255))});
  // Here the table lies at the very end of an enormous span, with the last stop just behind entry
  // 255.
  lists.push_back({Stop(-2147483647, Rgb(255, 0, 9)), Stop(256, Rgb(0, 255, 250))});

  std::string input, ours;
  for (const auto& stops : lists) {
    for (const auto& s : stops)
      input += std::to_string(s.position) + " " + std::to_string(s.color.red) + " " + std::to_string(s.color.green) + " " +
               std::to_string(s.color.blue) + " ";
    input += "\n";
    CPalette p = WithStops(stops);
    ASSERT_TRUE(p.Rasterize());
    // One line of hex for each list, in the order of the input lines, so the two outputs can be
    // compared as whole strings.
    ours += tqatest::Hex(p.colors(), 768) + "\n";
  }
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("stops"), input);
  // The script starts from a grey ramp because WithStops leaves one in the palette; entries that
  // no pair reaches must match as well. Each input line is cut into groups of four numbers, a
  // position and its colour.
  const std::string theirs = tqatest::Python(
      "import sys\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import palettes\n"
      "grey = [(i, i, i) for i in range(256)]\n"
      "for line in open(sys.argv[2]).read().splitlines():\n"
      "    v = list(map(int, line.split()))\n"
      "    stops = [(v[i], tuple(v[i + 1:i + 4])) for i in range(0, len(v), 4)]\n"
      "    print(bytes(x for c in palettes.rasterize(stops, grey) for x in c).hex())\n",
      {std::string(TQA_TEST_SOURCE) + "/../scripts", dir.file("stops")});
  EXPECT_EQ(ours, theirs);
}

TEST(Palette, DistributeStops) {
  // With n stops, inner stop k belongs at k * 255 / (n - 1), rounded to the nearest integer with
  // halves going up: 127.5 gives 128 for three stops, and 42.5 gives 43 for seven.
  const std::map<int, std::vector<int32_t>> inner = {
      {2, {}}, {3, {128}}, {4, {85, 170}}, {5, {64, 128, 191}}, {7, {43, 85, 128, 170, 213}},
      {8, {36, 73, 109, 146, 182, 219}}};
  for (const auto& [n, expected] : inner) {
    std::vector<CPalette::SStop> stops;
    // The last stop is put at 250 rather than 255 to show two things: the end stops keep their
    // positions, and the spacing still uses the full 255. Half of 250 would be 125, but the middle
    // one of three stops goes to 128.
    for (int k = 0; k < n; ++k) stops.push_back(Stop(k == n - 1 ? 250 : k * 10, Rgb(k * 30, 0, 255 - k * 30)));
    CPalette p = WithStops(stops);
    ASSERT_TRUE(p.DistributeStops());
    std::vector<int32_t> got;
    for (int k = 1; k + 1 < n; ++k) got.push_back(p.stops()[k].position);
    EXPECT_EQ(got, expected) << n << " stops";
    EXPECT_EQ(p.stops().front().position, 0);
    EXPECT_EQ(p.stops().back().position, 250);
    // DistributeStops also redraws the table. Both palettes began with the grey ramp, so the
    // entries behind position 250 agree too.
    CPalette drawn = WithStops(p.stops());
    drawn.Rasterize();
    EXPECT_EQ(Strs(Colors(p)), Strs(Colors(drawn)));
  }
}

TEST(Palette, Invert) {
  CPalette p;
  p.Invert();
  ASSERT_EQ(p.stops().size(), 2u);
  // Each position p becomes 255 - p and the order of the list is reversed, so an ascending list is
  // still ascending afterwards.
  EXPECT_EQ(p.stops()[0].position, 0);
  EXPECT_RGB(p.stops()[0].color, 255, 255, 255);
  EXPECT_EQ(p.stops()[1].position, 255);
  EXPECT_RGB(p.stops()[1].color, 0, 0, 0);
  for (int i = 0; i < 256; ++i) EXPECT_RGB(p.colors()[i], 255 - i, 255 - i, 255 - i);
  EXPECT_TRUE(RgbaMirrorsColors(p));
  p.Invert();
  // Inverting twice has to give back the default palette in full, title included.
  EXPECT_EQ(Dump(&p), Dump(std::make_unique<CPalette>().get()));

  // Without stops: the colours reversed exactly, the RGBA table as it was.
  CPalette bare;
  bare.New();
  // The components change in different ways along the table, so a wrong order or a swapped
  // component would show.
  for (int i = 0; i < 256; ++i) bare.colors()[i] = Rgb(i, (i * 7) % 256, 3);
  const std::vector<uint32_t> rgba(bare.rgba(), bare.rgba() + 256);
  const std::vector<SRGB> before = Colors(bare);
  bare.Invert();
  std::vector<SRGB> reversed(before.rbegin(), before.rend());
  EXPECT_EQ(Strs(Colors(bare)), Strs(reversed));
  EXPECT_EQ(std::vector<uint32_t>(bare.rgba(), bare.rgba() + 256), rgba);

  // Positions far outside the table mirror without overflow, and back again.
  CPalette far = WithStops({Stop(INT32_MIN, Rgb(1, 2, 3)), Stop(-1, Rgb(4, 5, 6)), Stop(INT32_MAX, Rgb(7, 8, 9))});
  // The list is reversed as well as mirrored, so the stop that was last, at INT32_MAX, is now
  // checked at index 0.
  far.Invert();
  EXPECT_EQ(far.stops()[0].position, INT32_MIN + 256);  // 255 - INT32_MAX
  EXPECT_EQ(far.stops()[1].position, 256);
  EXPECT_EQ(far.stops()[2].position, -2147483393);      // 255 - INT32_MIN, in 32 bits
  // The wrapped value finds its way back: 255 + 2147483393 is 2147483648, which in 32 bits is
  // INT32_MIN again.
  far.Invert();
  EXPECT_EQ(far.stops()[0].position, INT32_MIN);
  EXPECT_EQ(far.stops()[1].position, -1);
  EXPECT_EQ(far.stops()[2].position, INT32_MAX);
}

// The flat table has 261 entries: the 256 colours, then five special colours at fixed places. A
// special colour that the palette does not set gets a default there.
TEST(Palette, FlattenAndExpand) {
  CPalette p;
  FlatPalette table;
  ASSERT_TRUE(p.Flatten(table));
  for (int i = 0; i < 256; ++i) EXPECT_RGB(table[i], i, i, i);
  EXPECT_RGB(table[256], 0, 0, 255);
  EXPECT_RGB(table[257], 255, 0, 0);
  EXPECT_RGB(table[258], 0, 0, 128);
  EXPECT_RGB(table[259], 128, 0, 0);
  EXPECT_RGB(table[260], 128, 0, 128);

  FlatPalette in, out;
  // The remainders keep every component within a byte; the last five entries are filled in the
  // same way, so Expand has something to store as special colours.
  for (int i = 0; i < 261; ++i) in[i] = Rgb(i % 256, (i * 3) % 256, 255 - i % 256);
  p.SetSpecialColor("CLIPOVERFLOW", 0x010203);  // replaced, keeping its spelling
  ASSERT_TRUE(p.Expand(in));
  ASSERT_TRUE(p.Flatten(out));
  for (int i = 0; i < 261; ++i) EXPECT_TRUE(Same(in[i], out[i])) << i;
  // Expand finds the existing "CLIPOVERFLOW" whatever its case and replaces its colour where it
  // stands, then appends the other four. A comparison by exact spelling would leave six entries.
  EXPECT_EQ(p.specialColors().size(), 5u);
  EXPECT_EQ(p.specialColors()[0].name, "CLIPOVERFLOW");
  EXPECT_EQ(p.specialColors()[1].name, "segmentationBelow");
  EXPECT_EQ(p.rgba()[5], 0xFF050505u);  // Expand leaves the RGBA table to AddAlpha
  p.AddAlpha();
  EXPECT_TRUE(RgbaMirrorsColors(p));
}

TEST(Palette, NamedEntries) {
  CPalette p;
  // The start value shows that a miss writes 0 to the output instead of leaving it as it was.
  uint32_t color = 99;
  EXPECT_FALSE(p.GetSpecialColor("clipWarning", color));
  EXPECT_EQ(color, 0u);
  EXPECT_TRUE(p.SetSpecialColor("clipWarning", 0xFF123456));  // bits 24-31 are ignored
  EXPECT_TRUE(p.SetSpecialColor("analysis", 0x0000FF));
  // Names match in any case, and replacing an entry keeps its place and first spelling. Hence
  // there are two entries, not three, and the first is still "clipWarning" with the new green.
  EXPECT_TRUE(p.SetSpecialColor("ClipWarning", 0x00FF00));
  ASSERT_EQ(p.specialColors().size(), 2u);
  EXPECT_EQ(p.specialColors()[0].name, "clipWarning");
  EXPECT_RGB(p.specialColors()[0].color, 0, 255, 0);
  EXPECT_TRUE(p.HasSpecialColor("CLIPWARNING"));
  // The whole name has to match; a name one letter short does not.
  EXPECT_FALSE(p.HasSpecialColor("clipWarnin"));
  EXPECT_TRUE(p.GetSpecialColor("ANALYSIS", color));
  EXPECT_EQ(color, 0x0000FFu);
  EXPECT_TRUE(p.UnsetSpecialColor("CLIPwarning"));
  EXPECT_FALSE(p.UnsetSpecialColor("clipWarning"));
  ASSERT_EQ(p.specialColors().size(), 1u);
  EXPECT_EQ(p.specialColors()[0].name, "analysis");

  std::vector<SRGB> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(Rgb(i, i + 1, i + 2));
  // Twenty colours against a buffer of 16: the copy stops at the room given, and index 15 is the
  // last one written.
  p.SetSpecialPalette("roi", twenty.data(), 20);
  SRGB buffer[16];
  uint32_t count = 16;
  EXPECT_TRUE(p.GetSpecialPalette("ROI", buffer, count));
  EXPECT_EQ(count, 16u);
  EXPECT_RGB(buffer[15], 15, 16, 17);
  // Replacing shrinks the entry from 20 colours to 2, those at index 5 and 6 of the source.
  // Nothing of the longer list may remain.
  p.SetSpecialPalette("Roi", twenty.data() + 5, 2);
  // The count has to be set again before each call, since the call before has overwritten it with
  // its result.
  count = 16;
  EXPECT_TRUE(p.GetSpecialPalette("roi", buffer, count));
  EXPECT_EQ(count, 2u);
  EXPECT_RGB(buffer[1], 6, 7, 8);
  EXPECT_EQ(p.specialPalettes()[0].name, "roi");
  count = 16;
  // Without a buffer the entry is still reported as present, but the count becomes 0. The number
  // of colours has to be asked for with GetSpecialPaletteSize.
  EXPECT_TRUE(p.GetSpecialPalette("roi", nullptr, count));
  EXPECT_EQ(count, 0u);
  count = 16;
  EXPECT_FALSE(p.GetSpecialPalette("isotherms", buffer, count));
  EXPECT_EQ(count, 0u);
  uint32_t size = 7;
  EXPECT_TRUE(p.GetSpecialPaletteSize("roi", size));
  EXPECT_EQ(size, 2u);
  EXPECT_FALSE(p.GetSpecialPaletteSize("none", size));
  EXPECT_EQ(size, 0u);
  SRGB one = Rgb(1, 1, 1);
  EXPECT_TRUE(p.GetSpecialPaletteColor("roi", 1, one));
  EXPECT_RGB(one, 6, 7, 8);
  one = Rgb(1, 1, 1);
  // Index 2 is one past the end of two colours. Here a miss leaves the output alone, unlike the
  // getters above, which set theirs to zero.
  EXPECT_FALSE(p.GetSpecialPaletteColor("roi", 2, one));
  EXPECT_RGB(one, 1, 1, 1);
  EXPECT_TRUE(p.HasSpecialPalette("rOI"));
  EXPECT_TRUE(p.UnsetSpecialPalette("ROI"));
  EXPECT_FALSE(p.UnsetSpecialPalette("roi"));

  std::string value = "x";
  EXPECT_TRUE(p.SetTag("Author", "a"));
  EXPECT_TRUE(p.SetTag("author", "b"));
  EXPECT_TRUE(p.GetTag("AUTHOR", value));
  EXPECT_EQ(value, "b");
  // Index 0 is the title of the default palette, so the new tag is at 1. It keeps the spelling of
  // the first SetTag and has the value of the second.
  EXPECT_EQ(p.tags()[1].name, "Author");
  EXPECT_TRUE(p.UnsetTag("title"));
  EXPECT_EQ(p.title(), "");
  EXPECT_FALSE(p.UnsetTag("title"));
  EXPECT_FALSE(p.GetTag("title", value));
  // The variable still held "b" from the lookup before; a miss empties it.
  EXPECT_EQ(value, "");
  p.setTitle("Warm");
  // The old title tag was removed above, so setting a title now appends a new tag at the end.
  EXPECT_EQ(p.tags().back().name, "title");
  EXPECT_TRUE(p.HasTag("Title"));
}

TEST(Palette, CopiesRebuildTheRgbaTableAssignmentsKeepTheirs) {
  CPalette source = Filled();
  source.New();
  source.SetTag("k", "v");
  // The colours are written directly, which leaves the source with a stale RGBA table. That is
  // what lets the tests below tell a rebuilt table from a copied one.
  for (int i = 0; i < 256; ++i) source.colors()[i] = Rgb(255 - i, 0, i);  // RGBA not rebuilt
  const std::string dump = Dump(&source);

  const CPalette copy(source);
  EXPECT_EQ(Dump(&copy), dump);
  EXPECT_TRUE(RgbaMirrorsColors(copy));
  CPalette temporary(source);
  CPalette moved(std::move(temporary));
  EXPECT_EQ(Dump(&moved), dump);
  EXPECT_TRUE(RgbaMirrorsColors(moved));

  CPalette assigned;
  assigned = source;
  EXPECT_EQ(Dump(&assigned), dump);
  // The source's entry 0 is (255, 0, 0), so a rebuilt table would not be black here. After an
  // assignment AddAlpha is needed before the RGBA table matches the colours.
  EXPECT_EQ(assigned.rgba()[0], 0xFF000000u);  // still the grey ramp's
  CPalette moveAssigned;
  CPalette other(source);
  moveAssigned = std::move(other);
  EXPECT_EQ(Dump(&moveAssigned), dump);
  EXPECT_EQ(moveAssigned.rgba()[1], 0xFF010101u);
}

// ---- text forms ---------------------------------------------------------------------

TEST(PaletteText, TripleForms) {
  // The ramp mixes a blank and a tab as separators and ends its lines with CR LF.
  std::string ramp, first10;
  for (int i = 0; i < 256; ++i) ramp += std::to_string(i) + " " + std::to_string(i) + "\t " + std::to_string(i) + "\r\n";
  for (int i = 0; i < 10; ++i) first10 += std::to_string(i * 20) + " 1 " + std::to_string(i) + "\n";
  CPalette p;
  p.New();
  // A uniform table, so that the ramp expected below can only have come from the file.
  for (int i = 0; i < 256; ++i) p.colors()[i] = Rgb(7, 7, 7);
  tqa::CMemFile file = tqatest::FileOf(ramp);
  ASSERT_TRUE(p.Load(&file, L""));
  for (int i = 0; i < 256; ++i) EXPECT_RGB(p.colors()[i], i, i, i);
  // New had removed the title, and an empty path supplies none.
  EXPECT_EQ(p.title(), "");
  EXPECT_TRUE(p.stops().empty());

  file = tqatest::FileOf(first10);
  ASSERT_TRUE(p.Load(&file, L"/some/dir/ten.txt"));
  EXPECT_RGB(p.colors()[9], 180, 1, 9);
  // When the file has fewer lines than the table has entries, the last colour read fills the rest.
  // The tenth line holds 9 * 20 = 180.
  for (int i = 10; i < 256; ++i) EXPECT_RGB(p.colors()[i], 180, 1, 9);
  // The title is the file name without its directory and extension.
  EXPECT_EQ(p.title(), "ten");

  // Components are the low eight bits; signs, a trailing remark and numbers beyond int32
  // (saturated) are read by the pattern; a line that yields fewer numbers keeps the others.
  file = tqatest::FileOf(std::string("300, 0, -1 remark\n+5 ,6,7\n1, 2\n99999999999, -99999999999, 256\n"));
  ASSERT_TRUE(p.Load(&file, L""));
  // 300 is 0x12C, whose low byte is 0x2C, that is 44; the low byte of -1 is 255.
  EXPECT_RGB(p.colors()[0], 44, 0, 255);
  EXPECT_RGB(p.colors()[1], 5, 6, 7);
  // The line "1, 2" gives two numbers, so blue stays 7 from the line before.
  EXPECT_RGB(p.colors()[2], 1, 2, 7);
  // The first number saturates at INT32_MAX with low byte 255 and the second at INT32_MIN with low
  // byte 0; 256 also has a low byte of 0.
  EXPECT_RGB(p.colors()[3], 255, 0, 0);
  EXPECT_RGB(p.colors()[255], 255, 0, 0);
}

TEST(PaletteText, HeaderForm) {
  // The first line that is not a remark gives the number of special lines and then the number of
  // colours. The blank line and the one without numbers are passed over and count towards neither.
  std::string text = "# remark\n2, 4\n10 20 30\n\n40, 50, 60\nno numbers here\n";
  for (int k = 0; k < 4; ++k) text += std::to_string(k) + " " + std::to_string(k * 10) + " 200\t# colour " + std::to_string(k) + "\n";
  CPalette p;
  tqa::CMemFile file = tqatest::FileOf(text);
  ASSERT_TRUE(p.Load(&file, L"x.pal"));
  uint32_t color = 0;
  EXPECT_TRUE(p.GetSpecialColor("isotherm1", color));
  // Red is the lowest byte: 10, 20, 30 is 0x0A, 0x14, 0x1E and packs to 0x1E140A.
  EXPECT_EQ(color, 0x1E140Au);
  EXPECT_TRUE(p.GetSpecialColor("isotherm2", color));
  EXPECT_EQ(color, 0x3C3228u);
  EXPECT_EQ(p.specialColors().size(), 2u);
  // The reader builds "roi" from the analysis and isotherm colours, in that order, leaving out
  // those that were not given; here just the two isotherms exist.
  EXPECT_EQ(Roi(p), Strs({Rgb(10, 20, 30), Rgb(40, 50, 60)}));
  // Four colours over 256 entries take 64 entries each, so entry 130 shows colour 2, which is (2,
  // 20, 200).
  for (int e = 0; e < 256; ++e) EXPECT_RGB(p.colors()[e], e / 64, e / 64 * 10, 200) << e;
  EXPECT_TRUE(p.stops().empty());
  EXPECT_EQ(p.title(), "x");

  text = "0, 256\n";
  for (int j = 0; j < 256; ++j) text += std::to_string(j) + " 3 " + std::to_string(255 - j) + "\n";
  file = tqatest::FileOf(text);
  ASSERT_TRUE(p.Load(&file, L""));
  for (int e = 0; e < 256; ++e) EXPECT_RGB(p.colors()[e], e, 3, 255 - e);
  // With zero special lines no special colours are made, and so no "roi" palette either. The
  // entries of the previous load are gone, because each load empties the lists first.
  EXPECT_TRUE(p.specialColors().empty());
  EXPECT_TRUE(p.specialPalettes().empty());

  // Seven special lines: the seventh sets nothing; 120 colours spread over the table.
  text = "7, 120\n";
  for (int k = 0; k < 7; ++k) text += std::to_string(k + 1) + " 0 0\n";
  for (int j = 0; j < 120; ++j) text += std::to_string(j) + " 1 1\n";
  file = tqatest::FileOf(text);
  ASSERT_TRUE(p.Load(&file, L""));
  EXPECT_FALSE(p.HasSpecialColor("overflow"));
  EXPECT_FALSE(p.HasSpecialColor("segmentationAbove"));
  // Lines one to three set one name each and lines four to six set two, which makes nine entries
  // from six lines.
  const std::vector<std::pair<const char*, int>> set = {
      {"isotherm1", 1}, {"isotherm2", 2}, {"analysis", 3}, {"below", 4}, {"clipUnderflow", 4},
      {"above", 5}, {"clipOverflow", 5}, {"underflow", 6}, {"segmentationBelow", 6}};
  EXPECT_EQ(p.specialColors().size(), set.size());
  for (const auto& [name, red] : set) {
    EXPECT_TRUE(p.GetSpecialColor(name, color)) << name;
    // Green and blue are zero in these lines, so the packed value is simply the red component.
    EXPECT_EQ(color, static_cast<uint32_t>(red)) << name;
  }
  EXPECT_EQ(Roi(p), Strs({Rgb(3, 0, 0), Rgb(1, 0, 0), Rgb(2, 0, 0)}));  // analysis, isotherm1, isotherm2
  // Entry e shows colour e * 120 / 256 rounded down: entry 2 gives 0.94 and so colour 0, entry 3
  // gives 1.4 and so colour 1, and entry 255 gives 119.5 and so colour 119.
  for (int e : {0, 1, 2}) EXPECT_EQ(p.colors()[e].red, 0);
  for (int e : {3, 4}) EXPECT_EQ(p.colors()[e].red, 1);
  for (int e : {254, 255}) EXPECT_EQ(p.colors()[e].red, 119);
}

TEST(PaletteText, SectionForm) {
  const std::string head = "[version]\nmajor=1\ndate=2020-01-01\n";
  CPalette p;
  tqa::CMemFile file = tqatest::FileOf(head + "[noOfColors]\n2\n[palette]\n235, 128, 128\n16, 128, 128\n");
  ASSERT_TRUE(p.Load(&file, L"C:\\palettes\\studio.pal"));
  // The lines under [palette] are converted on reading, not taken as red, green and blue: 235,
  // 128, 128 becomes (255, 255, 254) and 16, 128, 128 becomes black. Two colours take 128 entries
  // each.
  for (int e = 0; e < 128; ++e) EXPECT_RGB(p.colors()[e], 255, 255, 254);
  for (int e = 128; e < 256; ++e) EXPECT_RGB(p.colors()[e], 0, 0, 0);
  // Both kinds of slash end the directory part of a path, and a file without a name key falls back
  // on the file name.
  EXPECT_EQ(p.title(), "studio");
  EXPECT_FALSE(p.HasSpecialPalette("roi"));

  // Special lines as given; the sections in any order; keys and names in any case.
  file = tqatest::FileOf("# first\n[VERSION]\n  name =x\nName=  Deep Sea \t\n[NOOFCOLORS]\n0x2\n[stretch]\n1 2 3\n"
                         "[SPECIALCOLORS]\n53, 191, 107\n1 2 3\n4,5,6\n7 8 9\n10 11 12\n13 14 15\n16 17 18\n19 20 21\n"
                         "[Palette]\n235 128 128\n");
  ASSERT_TRUE(p.Load(&file, L"named.pal"));
  // The name is stored without the blanks and the tab around it, and it takes precedence over the
  // file name "named".
  EXPECT_EQ(p.title(), "Deep Sea");
  uint32_t color = 0;
  EXPECT_TRUE(p.GetSpecialColor("overflow", color));
  // Special lines are taken as they stand, without the conversion used for [palette]: 53, 191, 107
  // packs to 0x6BBF35.
  EXPECT_EQ(color, 0x6BBF35u);
  EXPECT_TRUE(p.GetSpecialColor("segmentationAbove", color));
  EXPECT_EQ(color, 0x6BBF35u);
  EXPECT_TRUE(p.GetSpecialColor("analysis", color));
  // In this form the seventh line is the analysis colour, 16, 17, 18, and the fifth and sixth are
  // the isotherms. The header form has the same three on its first three lines, with analysis
  // last.
  EXPECT_EQ(color, 0x121110u);
  EXPECT_EQ(p.specialColors().size(), 11u);  // the eighth line sets nothing
  EXPECT_EQ(Roi(p), Strs({Rgb(16, 17, 18), Rgb(10, 11, 12), Rgb(13, 14, 15)}));
  // The file announces two colours but gives one. Just the half of the table belonging to the
  // first is written.
  for (int e = 0; e < 128; ++e) EXPECT_RGB(p.colors()[e], 255, 255, 254);
  for (int e = 128; e < 256; ++e) EXPECT_RGB(p.colors()[e], 0, 0, 0) << e;  // from the load before

  // No [noOfColors]: only the title.
  file = tqatest::FileOf(head + "name=Only\n[palette]\n235, 128, 128\n");
  ASSERT_TRUE(p.Load(&file, L""));
  EXPECT_EQ(p.title(), "Only");
  EXPECT_RGB(p.colors()[0], 255, 255, 254);  // from before
  // The colours may stay from the load before, but the special colours are emptied even when the
  // file gives none.
  EXPECT_TRUE(p.specialColors().empty());
}

TEST(PaletteText, LinesAndProbing) {
  // A line longer than 1023 characters ends the reading like the end of the file.
  std::string text = "1 2 3\n" + std::string(1023, '7') + "\n4 5 6\n" + std::string(1024, ' ') + "\n8 8 8\n";
  CPalette p;
  tqa::CMemFile file = tqatest::FileOf(text);
  ASSERT_TRUE(p.Load(&file, L""));
  EXPECT_RGB(p.colors()[0], 1, 2, 3);
  EXPECT_RGB(p.colors()[1], 255, 2, 3);  // 777...7 saturates; the others are kept
  EXPECT_RGB(p.colors()[2], 4, 5, 6);
  // Reading ended after three colours, and the last of them, (4, 5, 6), fills the table from entry
  // 3 on.
  EXPECT_RGB(p.colors()[3], 4, 5, 6);
  EXPECT_RGB(p.colors()[255], 4, 5, 6);

  // Text that fits no form is read as binary: short of a colour table, that fails.
  for (const std::string& bad : {std::string("hello\n1 2 3\n"), std::string("# only remarks\n\n"), std::string(""),
                                 std::string(700, 'x'), std::string("[version] \n")}) {
    // Each case starts from a new default palette with one colour changed, so that the checks
    // below can tell emptied lists from kept colours.
    p = CPalette();
    p.colors()[0] = Rgb(9, 9, 9);
    file = tqatest::FileOf(bad);
    EXPECT_FALSE(p.Load(&file, L"x.pal")) << bad.substr(0, 20);
    // A failed load does not leave the palette as it was: the lists are emptied before the form is
    // known, while the colours are kept.
    EXPECT_TRUE(p.tags().empty() && p.stops().empty());
    EXPECT_RGB(p.colors()[0], 9, 9, 9);
  }
  // ... and 768 such bytes are a colour table.
  file = tqatest::FileOf(std::string(768, 'A'));
  // The bytes are all text, but the one long line holds no number. No text form fits, and the
  // bytes are taken as a table of (65, 65, 65).
  ASSERT_TRUE(p.Load(&file, L""));
  EXPECT_RGB(p.colors()[17], 65, 65, 65);
}

TEST(PaletteText, AgreesWithPythonReader) {
  // Hand-made files of every form with the awkward cases, then random lines from the
  // same building blocks: both readers must leave the same palette.
  std::vector<std::pair<Bytes, std::string>> files = {
      {TextBytes("1 2 3\n4 5\n\n6\n"), ""},
      {TextBytes("#c\n1,2,3\n4 ,5 , 6\n7,\n"), "a.txt"},
      {TextBytes("3 , 5\n1 1 1\n2, 2, 2\n3 3\n4 4 4\n5 5 5\n6 6 6\n7 7 7\n8 8 8\n9 9 9\n"), "dir/b.pal"},
      {TextBytes("-3, 300\n1 2 3\n"), ""},
      {TextBytes("2147483647, -5\n1 2 3\n4 5 6\n"), ""},
      {TextBytes("[version]\nname=A\n[noOfColors]\n-1\n[palette]\n100 100 100\n200 200 200\n"), "c.pal"},
      {TextBytes("[version]\n[noOfColors]\n010\n[palette]\n90 240 16\n81 90 240\n41 240 110\n[specialColors]\n1 2 3\n"), ""},
      {TextBytes("[version]\r\n[noOfColors]\r\n0b11\r\n[palette]\r\n16, 16, 16\r\n255, 255, 255\r\n0, 0, 0\r\n"), ""},
      {TextBytes("[version]\n[noOfColors]\n1\n[palette]\n128 128 128\n"), ""},
  };
  // The fixed seed keeps the random files the same from run to run, so a file number in a failure
  // message can be looked up again.
  std::mt19937 rng(8115);
  // The pieces are joined without regard to sense, so digits run together and signs land inside
  // numbers. The interest lies in both readers drawing the same line between number and remark.
  const std::vector<std::string> pieces = {"1", "-2", "255", "256", "+7", "300", " ", "  ", "\t", ",", ", ", " ,",
                                           "#", "x", "\r", "0x10", "010", "99999999999"};
  const std::vector<std::string> openers = {"", "#r\n", "[version]\n[noOfColors]\n120\n[palette]\n",
                                            "[version]\nname= t \n[noOfColors]\n7\n[specialColors]\n",
                                            "4, 100\n", "0, 16\n", "9, 3\n"};
  for (int n = 0; n < 120; ++n) {
    std::string text = openers[rng() % openers.size()];
    const int lines = 1 + static_cast<int>(rng() % 40);
    for (int l = 0; l < lines; ++l) {
      const int parts = static_cast<int>(rng() % 7);
      for (int k = 0; k < parts; ++k) text += pieces[rng() % pieces.size()];
      // The section names are also put behind other text, where they may or may not count as a
      // section line; the two readers have to agree on that too.
      if (rng() % 10 == 0) text += rng() % 2 ? "[palette]" : "[specialColors]";
      text += "\n";
    }
    // Every fifth file comes without a path and so without a title from the file name.
    files.push_back({TextBytes(text), n % 5 == 0 ? "" : "r" + std::to_string(n) + ".pal"});
  }
  ExpectLikePeer(files);
}

// ---- binary form --------------------------------------------------------------------

TEST(PaletteBinary, ColourTableAndBlocks) {
  Binary plain;
  plain.Table();
  // The palette starts with something in every list, so the checks for empty lists show the load
  // clearing them.
  CPalette p = Filled();
  tqa::CMemFile file = tqatest::FileOf(plain.b);
  ASSERT_TRUE(p.Load(&file, L"/home/user/Warm.zpal"));
  EXPECT_RGB(p.colors()[200], 200, 55, 100);
  EXPECT_TRUE(p.stops().empty() && p.specialColors().empty() && p.specialPalettes().empty());
  // The one tag is the title taken from the file name; "Author" and "note" of the earlier content
  // are gone.
  EXPECT_EQ(p.tags().size(), 1u);
  EXPECT_EQ(p.title(), "Warm");
  EXPECT_TRUE(RgbaMirrorsColors(p));

  // One byte short: false, the colours kept and the lists empty.
  p = Filled();
  file = tqatest::FileOf(Bytes(plain.b.begin(), plain.b.end() - 1));
  EXPECT_FALSE(p.Load(&file, L"Warm.zpal"));
  EXPECT_TRUE(p.tags().empty() && p.stops().empty() && p.specialColors().empty() && p.specialPalettes().empty());
  // Filled does not draw its stops, so the colour kept here is that of the grey ramp.
  EXPECT_RGB(p.colors()[1], 1, 1, 1);

  // A stream that cannot tell its size: read as far as it goes.
  Binary sized = plain;
  // The data ends right after the special colours, with no counts for palettes or tags. Running
  // out of data there ends the reading without making the load fail.
  sized.U8(1).I32(0).Marker().U32(1).SpecialColor("analysis", 1, 2, 3);
  for (const Bytes& bytes : {plain.b, sized.b}) {
    tqatest::ShortFile unsized;
    tqatest::Fill(unsized, bytes);
    unsized.hideSize = true;
    ASSERT_TRUE(p.Load(&unsized, L"u.zpal"));
    EXPECT_RGB(p.colors()[200], 200, 55, 100);
    // The plain table has nothing behind its 768 bytes; the longer file must still give up its
    // special colour although the stream hides its size.
    EXPECT_EQ(p.specialColors().size(), bytes.size() > 768 ? 1u : 0u);
  }
  tqatest::ShortFile unsized;
  // With 700 bytes the colour table itself is incomplete, and that is a failure even when the size
  // is not known beforehand.
  tqatest::Fill(unsized, Bytes(plain.b.begin(), plain.b.begin() + 700));
  unsized.hideSize = true;
  EXPECT_FALSE(p.Load(&unsized, L""));

  // A stop-block flag other than 1: only the colour table.
  Binary flag2 = plain;
  flag2.U8(2).I32(2).I32(0).Color(1, 1, 1).I32(255).Color(2, 2, 2).Marker().U32(1).SpecialColor("x", 1, 2, 3);
  file = tqatest::FileOf(flag2.b);
  ASSERT_TRUE(p.Load(&file, L""));
  EXPECT_TRUE(p.stops().empty() && p.specialColors().empty());

  // A stop count of 1, above 256 or negative is not read, nor what follows it.
  for (int32_t count : {1, 257, -1, INT32_MIN}) {
    Binary odd = plain;
    // The count is followed by one stop and a well-formed special colour. Reading either would
    // fill a list, so both lists have to stay empty while the load still succeeds.
    odd.U8(1).I32(count).I32(5).Color(1, 2, 3).Marker().U32(1).SpecialColor("x", 1, 2, 3);
    file = tqatest::FileOf(odd.b);
    ASSERT_TRUE(p.Load(&file, L"")) << count;
    EXPECT_TRUE(p.stops().empty() && p.specialColors().empty()) << count;
  }
  // A count of 0 with the marker block is read on.
  Binary zero = plain;
  // One special colour, no special palettes, one tag. The stored title "Zero" takes precedence
  // over the file name.
  zero.U8(1).I32(0).Marker().U32(1).SpecialColor("isotherm1", 1, 2, 3).U32(0).U32(1).Tag("title", "Zero");
  file = tqatest::FileOf(zero.b);
  ASSERT_TRUE(p.Load(&file, L"file.zpal"));
  EXPECT_TRUE(p.stops().empty());
  ASSERT_EQ(p.specialColors().size(), 1u);
  EXPECT_EQ(p.title(), "Zero");

  // 256 stops are read, with their positions as stored.
  Binary many = plain;
  many.U8(1).I32(256);
  // The last position breaks the ascending order on purpose: positions are neither sorted nor
  // limited to the table.
  for (int k = 0; k < 256; ++k) many.I32(k == 255 ? INT32_MIN : k).Color(k, 0, 0);
  file = tqatest::FileOf(many.b);
  ASSERT_TRUE(p.Load(&file, L""));
  ASSERT_EQ(p.stops().size(), 256u);
  EXPECT_EQ(p.stops()[255].position, INT32_MIN);
  EXPECT_RGB(p.colors()[100], 100, 155, 50);  // the stored colours, not drawn
}

TEST(PaletteBinary, ExtensionRecordsAndTheirBounds) {
  // The declared lengths, not the fields inside a record, decide where the next record starts; the
  // records below are built to tell the two apart.
  Binary b;
  b.Table().U8(1).I32(2).I32(0).Color(0, 0, 0).I32(255).Color(255, 255, 255).Marker();
  // Special colours: one with bytes beyond its fields, one whose name holds a zero byte,
  // and one whose name is too long (skipped by its length).
  b.U32(4).SpecialColor("analysis", 1, 2, 3, 5);
  // The length is given to std::string explicitly, because the constructor from a plain literal
  // would stop at the zero byte. The record carries all six name bytes, and the name that is read
  // ends at the zero.
  b.U32(static_cast<uint32_t>(11 + 6)).U32(6).Text(std::string("iso\0xy", 6)).Color(4, 5, 6);
  b.U32(11 + 512).U32(512).Text(std::string(512, 'n')).Color(7, 7, 7);
  b.SpecialColor("below", 8, 9, 10);
  // Special palettes: an ordinary one and one of 256 colours (skipped).
  b.U32(2).U32(12 + 3 + 6).U32(3).Text("roi").U32(2).Color(1, 1, 1).Color(2, 2, 2);
  b.U32(12 + 3 + 768).U32(3).Text("big").U32(256);
  for (int i = 0; i < 256; ++i) b.Color(i, i, i);
  // Tags: a value of 1024 bytes (skipped) between two that are read.
  b.U32(3).Tag("first", "1").Tag("long", std::string(1024, 'v')).Tag("title", "Stored");
  CPalette p;
  tqa::CMemFile file = tqatest::FileOf(b.b);
  ASSERT_TRUE(p.Load(&file, L"other.zpal"));
  // Four records were announced and one was skipped. "below" behind the skipped record can be
  // found only if the reader moved on by the stored length.
  ASSERT_EQ(p.specialColors().size(), 3u);
  EXPECT_EQ(p.specialColors()[0].name, "analysis");
  EXPECT_RGB(p.specialColors()[0].color, 1, 2, 3);
  EXPECT_EQ(p.specialColors()[1].name, "iso");
  EXPECT_EQ(p.specialColors()[2].name, "below");
  ASSERT_EQ(p.specialPalettes().size(), 1u);
  EXPECT_EQ(p.specialPalettes()[0].colors.size(), 2u);
  ASSERT_EQ(p.tags().size(), 2u);
  EXPECT_EQ(p.tags()[0].name, "first");
  EXPECT_EQ(p.title(), "Stored");

  // Counts at their bounds end the reading there.
  Binary colors512;
  // A count of 512 is already too many. The reading ends there, so the valid tag further on is not
  // reached either.
  colors512.Table().U8(1).I32(0).Marker().U32(512).SpecialColor("a", 1, 1, 1).U32(0).U32(1).Tag("t", "v");
  file = tqatest::FileOf(colors512.b);
  ASSERT_TRUE(p.Load(&file, L""));
  EXPECT_TRUE(p.specialColors().empty() && p.specialPalettes().empty() && p.tags().empty());
  Binary tags0;
  // A tag count of 0 leaves the bytes of the tag behind it unread, and the title comes from the
  // file name instead.
  tags0.Table().U8(1).I32(0).Marker().U32(0).U32(0).U32(0).Tag("t", "v");
  file = tqatest::FileOf(tags0.b);
  ASSERT_TRUE(p.Load(&file, L"name.zpal"));
  EXPECT_EQ(p.tags().size(), 1u);
  EXPECT_EQ(p.title(), "name");
  // A wrong marker or version ends the reading after the stops.
  for (const char* marker : {"_QDZPAL-", "_QDZPA"}) {
    Binary m;
    // With the shorter marker the version bytes slide into the eight bytes compared, so that case
    // fails on the marker as well. The two stops read before it are kept.
    m.Table().U8(1).I32(2).I32(0).Color(0, 0, 0).I32(9).Color(9, 9, 9).Text(marker).U8(1).U8(0).U32(1).SpecialColor("a", 1, 1, 1);
    file = tqatest::FileOf(m.b);
    ASSERT_TRUE(p.Load(&file, L""));
    EXPECT_EQ(p.stops().size(), 2u);
    EXPECT_TRUE(p.specialColors().empty());
  }
  Binary v2;
  v2.Table().U8(1).I32(0).Text("_QDZPAL_").U8(2).U8(0).U32(1).SpecialColor("a", 1, 1, 1);
  file = tqatest::FileOf(v2.b);
  ASSERT_TRUE(p.Load(&file, L""));
  EXPECT_TRUE(p.specialColors().empty());
}

TEST(PaletteBinary, ExtensionAndProbe) {
  // .zpal (any case) and larger than the table: binary, even when every byte is text.
  std::string text = "0 0 0\n";
  while (text.size() < 800) text += "1 2 3\n";
  // 800 bytes are more than the 768 of the table, which is what lets the extension decide without
  // a look at the content.
  text.resize(800);
  CPalette p;
  tqa::CMemFile file = tqatest::FileOf(text);
  ASSERT_TRUE(p.Load(&file, L"D:\\x\\Text.ZPAL"));
  // The entry consists of the first three characters of "0 0 0", a digit, a blank and a digit,
  // each taken as a byte.
  EXPECT_RGB(p.colors()[0], '0', ' ', '0');
  EXPECT_EQ(p.title(), "Text");
  // 768 bytes or fewer: probed as the text it is.
  text.resize(500);
  file = tqatest::FileOf(text);
  ASSERT_TRUE(p.Load(&file, L"D:\\x\\Text.ZPAL"));
  EXPECT_RGB(p.colors()[0], 0, 0, 0);
  EXPECT_RGB(p.colors()[1], 1, 2, 3);

  // The shortcut reads from where the stream stands; the probe rewinds first.
  Binary b;
  b.Text("junk").Table();
  file = tqatest::FileOf(b.b);
  // Moves the stream past the four bytes "junk", to the start of the table.
  file.Seek(4, tqa::IFile::kBegin);
  ASSERT_TRUE(p.Load(&file, L"a.zpal"));
  EXPECT_RGB(p.colors()[1], 1, 254, 0);
  file.Seek(4, tqa::IFile::kBegin);
  ASSERT_TRUE(p.Load(&file, L"a.pal"));
  // Reading from the start, "jun" is entry 0, and entry 1 is "k" with the first two table bytes, 0
  // and 255.
  EXPECT_RGB(p.colors()[1], 'k', 0, 255);

  // A byte from 0x80 beyond the first 2048 bytes does not make text binary.
  std::string late;
  // 256 lines of 6 bytes are 1536; with 1000 blanks the byte 0xFF stands at offset 2536, behind
  // the part that is probed.
  for (int i = 0; i < 256; ++i) late += "9 9 9\n";
  late += std::string(1000, ' ') + "\xFF";
  file = tqatest::FileOf(late);
  ASSERT_TRUE(p.Load(&file, L""));
  EXPECT_RGB(p.colors()[0], 9, 9, 9);
  // The cast picks the overload that takes a stream; a bare nullptr would fit the one for a file
  // system too.
  EXPECT_FALSE(p.Load(static_cast<tqa::IFile*>(nullptr), L""));
}

TEST(PaletteBinary, SaveAndLoad) {
  MemFs fs;
  CPalette p = Filled();
  ASSERT_TRUE(p.Save(&fs, L"dir/out.zpal"));
  // The recorded list has one element, so saving opened the file exactly once and in this mode.
  EXPECT_EQ(fs.modes, (std::vector<uint32_t>{0x28}));
  // Saving drew the colours from the stops.
  CPalette drawn = WithStops(p.stops());
  drawn.Rasterize();
  EXPECT_EQ(Strs(Colors(p)), Strs(Colors(drawn)));

  CPalette back;
  ASSERT_TRUE(back.Load(&fs, L"dir/out.zpal"));
  EXPECT_EQ(fs.modes.back(), 0x12u);
  EXPECT_EQ(Dump(&back), Dump(&p));
  EXPECT_EQ(back.title(), "Filled \xC3\xA9");

  // The bytes, read by Python's struct.
  const Bytes& bytes = fs.files[L"dir/out.zpal"];
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("p"), bytes);
  // The offsets follow from the layout: the stop flag at 768, the count at 769, then 7 bytes a
  // stop from 773, so three stops put the marker at 794. Each record is stepped over by its own
  // length, and the last line printed confirms that the lengths add up to the end of the file.
  EXPECT_EQ(tqatest::Python("import struct, sys\n"
                            "d = open(sys.argv[1], 'rb').read()\n"
                            "n = struct.unpack_from('<i', d, 769)[0]\n"
                            "at = 773 + 7 * n\n"
                            "print(d[768], n, struct.unpack_from('<i', d, 773 + 7)[0], d[at:at + 8].decode(), d[at + 8], d[at + 9])\n"
                            "at += 10\n"
                            "for kind in ('colors', 'palettes', 'tags'):\n"
                            "    count = struct.unpack_from('<I', d, at)[0]; at += 4\n"
                            "    for _ in range(count):\n"
                            "        length, l = struct.unpack_from('<II', d, at)\n"
                            "        print(kind, length, d[at + 8:at + 8 + l].decode())\n"
                            "        at += length\n"
                            "print(at == len(d))\n",
                            {dir.file("p")}),
            "1 3 100 _QDZPAL_ 1 0\ncolors 22 clipWarning\ncolors 19 imageROI\npalettes 24 roi\npalettes 17 Empty\n"
            "tags 26 title\ntags 31 Author\ntags 16 note\nTrue\n");

  // A write that falls short is a failure; so is a file that cannot be opened.
  for (int64_t budget : {int64_t{0}, int64_t{768}, static_cast<int64_t>(bytes.size()) - 1}) {
    fs.writeBudget = budget;
    EXPECT_FALSE(p.Save(&fs, L"short.zpal")) << budget;
  }
  // A budget of exactly the file size succeeds, which shows that Save writes no more than the
  // bytes checked above.
  fs.writeBudget = static_cast<int64_t>(bytes.size());
  EXPECT_TRUE(p.Save(&fs, L"exact.zpal"));
  EXPECT_FALSE(p.Save(static_cast<tqa::IFileSystem*>(nullptr), L"x"));
  EXPECT_FALSE(back.Load(&fs, L"missing.zpal"));

  // On the native file system, with a palette of many special colours: all are saved,
  // reading stops at the count of 512 and so loads no named entries at all.
  tqatest::TempDir native;
  CPalette big;
  // The names are "c0" to "c511", all different, so none replaces another and the count stored is
  // exactly 512.
  for (int i = 0; i < 512; ++i) big.SetSpecialColor("c" + std::to_string(i), static_cast<uint32_t>(i));
  const std::wstring path = tqa::towide(native.file("big.zpal"));
  ASSERT_TRUE(big.Save(tqa::fileSystem(), path));
  CPalette read;
  ASSERT_TRUE(read.Load(tqa::fileSystem(), path));
  EXPECT_TRUE(read.specialColors().empty() && read.specialPalettes().empty());
  // The stored title "Grayscale" lies behind the special colours and is not reached, so the file
  // name gives the title.
  EXPECT_EQ(read.title(), "big");
  // The shortest names have two characters, which makes 11 + 2 = 13 bytes the smallest record. A
  // file above 512 * 13 bytes shows that Save did not cut the list.
  EXPECT_GT(tqatest::ReadFile(native.file("big.zpal")).size(), 512u * 13);
}

TEST(PaletteBinary, AgreesWithPythonReader) {
  // Saved palettes, then the same bytes cut short and with bytes changed at random: both
  // readers must agree, also on what a truncated or mangled block leaves.
  MemFs fs;
  CPalette full = Filled();
  // A zero byte inside the name: it is saved with the name's full length, and both readers have to
  // treat it alike.
  full.SetSpecialColor(std::string("x\0y", 3), 0x010203);
  ASSERT_TRUE(full.Save(&fs, L"a"));
  Binary records;
  // Two of the three stops lie outside the table, at -5 and 300; they belong to the data and are
  // not errors.
  records.Table().U8(1).I32(3).I32(-5).Color(1, 2, 3).I32(40).Color(4, 5, 6).I32(300).Color(7, 8, 9).Marker();
  records.U32(2).SpecialColor("a", 1, 1, 1, 9).U32(3).U32(1).Text("b").Color(2, 2, 2);  // second record too short
  records.U32(1).U32(0).U32(3).Text("p").U32(1).Color(3, 3, 3);  // a zero length re-reads the record
  records.U32(2).Tag("t", "v").Tag("u", "w");
  std::vector<Bytes> seeds = {fs.files[L"a"], records.b};
  std::vector<std::pair<Bytes, std::string>> files;
  std::mt19937 rng(8116);
  for (const Bytes& seed : seeds) {
    files.push_back({seed, "s.zpal"});
    // The cuts fall after the colour table, after the stop flag, inside the stop count, after the
    // first stop, inside the third stop and one byte before the end.
    for (size_t cut : {size_t{768}, size_t{769}, size_t{772}, size_t{780}, size_t{790}, seed.size() - 1})
      files.push_back({Bytes(seed.begin(), seed.begin() + static_cast<long>(std::min(cut, seed.size()))), "cut.zpal"});
    for (int n = 0; n < 60; ++n) {
      Bytes b = seed;
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < changes; ++k) {
        // Changes start at byte 768, behind the colour table. A damaged table would just be other
        // colours; the blocks behind it are where the reader makes decisions.
        const size_t at = 768 + rng() % (b.size() - 768);
        // Two changes in three use a value from 0 to 7, so that counts and lengths often stay
        // small enough to be followed instead of being refused at once.
        b[at] = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % 8);
      }
      if (rng() % 4 == 0) b.resize(768 + rng() % (b.size() - 768));
      // Half the files go in as .zpal; the rest have no path and have to pass the text probe
      // first.
      files.push_back({b, n % 2 ? "m.zpal" : ""});
    }
  }
  ExpectLikePeer(files);
}

TEST(PaletteBinary, LoadPaletteGivesTheFlattenedTable) {
  Binary b;
  // The first name is in capitals, since the places behind the 256 colours are filled by names
  // compared in any case.
  b.Table().U8(1).I32(0).Marker().U32(2).SpecialColor("SEGMENTATIONBELOW", 1, 2, 3).SpecialColor("clipOverflow", 4, 5, 6);
  FlatPalette table;
  // A value that neither the file nor the defaults contain, so an entry left unwritten would show.
  for (SRGB& c : table) c = Rgb(42, 42, 42);
  tqa::CMemFile file = tqatest::FileOf(b.b);
  ASSERT_TRUE(tqa::reduce::LoadPalette(table, &file, L"x.zpal"));
  EXPECT_RGB(table[3], 3, 252, 1);
  EXPECT_RGB(table[256], 1, 2, 3);
  // The file sets entries 256 and 259; 257 and 260 get their defaults and not the 42 from before.
  EXPECT_RGB(table[257], 255, 0, 0);
  EXPECT_RGB(table[259], 4, 5, 6);
  EXPECT_RGB(table[260], 128, 0, 128);

  // A header form: its colours, and the defaults for the special colours it leaves unset.
  file = tqatest::FileOf(std::string("1, 2\n9 9 9\n250 0 0\n0 0 250\n"));
  ASSERT_TRUE(tqa::reduce::LoadPalette(table, &file, L""));
  EXPECT_RGB(table[0], 250, 0, 0);
  EXPECT_RGB(table[128], 0, 0, 250);
  EXPECT_RGB(table[256], 0, 0, 255);

  // Failures leave the table alone.
  for (SRGB& c : table) c = Rgb(42, 42, 42);
  // 100 bytes of 0xFF are not text and are too few for a colour table.
  file = tqatest::FileOf(Bytes(100, 0xFF));
  EXPECT_FALSE(tqa::reduce::LoadPalette(table, &file, L""));
  MemFs fs;
  EXPECT_FALSE(tqa::reduce::LoadPalette(table, &fs, L"missing"));
  EXPECT_EQ(fs.modes, (std::vector<uint32_t>{0x12}));
  EXPECT_FALSE(tqa::reduce::LoadPalette(table, static_cast<tqa::IFileSystem*>(nullptr), L"x"));
  // A caller can load into a table in use: after a failure it still holds what it held before.
  for (const SRGB& c : table) EXPECT_RGB(c, 42, 42, 42);
  fs.files[L"p.zpal"] = b.b;
  ASSERT_TRUE(tqa::reduce::LoadPalette(table, &fs, L"p.zpal"));
  EXPECT_RGB(table[256], 1, 2, 3);
}

// ---- built-in palettes --------------------------------------------------------------

TEST(PaletteBuiltin, TableKindsAndLoading) {
  // The table ends with an entry whose name is null, which is what the loops rely on; there is no
  // separate count.
  const tqa::reduce::SBuiltinPalette* table = tqa::reduce::builtinPalettes();
  std::vector<std::string> names;
  int plain = 0, stops = 0, section = 0, header = 0, titled = 0;
  for (const auto* e = table; e->name != nullptr; ++e) {
    names.push_back(e->name);
    ASSERT_NE(e->data, nullptr);
    const std::string bytes(reinterpret_cast<const char*>(e->data), e->size);
    // Entries are sorted into kinds by their bytes alone: text has no byte from 0x80, and a size
    // of exactly 768 is a bare colour table.
    const bool text = std::all_of(e->data, e->data + e->size, [](uint8_t b) { return b < 0x80; });
    CPalette p;
    ASSERT_TRUE(tqa::reduce::LoadBuiltinPalette(p, e->name)) << e->name;
    // Every entry loads with its own name as the title, whether or not its data stores one.
    EXPECT_EQ(p.title(), e->name);
    EXPECT_TRUE(RgbaMirrorsColors(p));
    if (e->size == 768) {
      ++plain;
      EXPECT_TRUE(p.stops().empty() && p.specialColors().empty() && p.specialPalettes().empty()) << e->name;
    } else if (text && bytes.find("\n[version]") != std::string::npos) {
      ++section;
      EXPECT_EQ(p.specialColors().size(), 11u) << e->name;  // seven lines, four of them set two
      EXPECT_TRUE(p.HasSpecialPalette("roi"));
    } else if (text) {
      ++header;
      EXPECT_EQ(p.specialColors().size(), 9u) << e->name;  // seven lines: two set two, one none
      EXPECT_FALSE(p.HasSpecialColor("overflow"));
    } else {
      ++stops;
      const size_t n = p.stops().size();
      // Some entries have no stops at all. These cannot be redrawn, so the comparison with the
      // drawn colours below is left out for them.
      EXPECT_TRUE(n == 0 || n == 8 || n == 9) << e->name;
      const size_t specials = p.specialColors().size();
      EXPECT_TRUE(specials == 12 || specials == 13) << e->name;
      uint32_t roi = 0;
      EXPECT_TRUE(p.GetSpecialPaletteSize("roi", roi));
      EXPECT_TRUE(roi == 2 || roi == 16) << e->name;
      // The stored colours are those the stops draw.
      if (n >= 2) {
        CPalette drawn = WithStops(p.stops());
        drawn.Rasterize();
        EXPECT_EQ(Strs(Colors(p)), Strs(Colors(drawn))) << e->name;
      }
      CPalette stored;
      tqa::CMemFile file;
      // Attach takes a non-const pointer, hence the const_cast; the stream is used for reading
      // alone here.
      file.Attach(const_cast<uint8_t*>(e->data), e->size, false);
      // Loading the raw bytes with an empty path leaves a title only if the data itself has one.
      // The load by name cannot tell this, as it sets the title in either case.
      ASSERT_TRUE(stored.Load(&file, L""));
      if (stored.HasTag("title")) {
        ++titled;
        EXPECT_EQ(stored.title(), e->name);
        // Saving such an entry writes its bytes again.
        MemFs fs;
        ASSERT_TRUE(p.Save(&fs, L"again"));
        // Saving redraws the colours and writes the lists in their stored order, so equal bytes
        // show that both loading and saving lose nothing for these entries.
        EXPECT_EQ(fs.files[L"again"], Bytes(e->data, e->data + e->size)) << e->name;
      }
    }
  }
  EXPECT_EQ(names.size(), 21u);
  // Index 21 is the closing entry behind the 21 names; its data and size are empty along with its
  // name.
  EXPECT_EQ(table[21].data, nullptr);
  EXPECT_EQ(table[21].size, 0u);
  // The first four counts add up to the 21 entries; the last one counts those of the stops kind
  // that store a title.
  EXPECT_EQ((std::vector<int>{plain, stops, section, header, titled}), (std::vector<int>{10, 8, 2, 1, 7}));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, equal names would stand side by side, so finding no adjacent pair means that
  // all names differ.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());

  CPalette grey = Filled();
  ASSERT_TRUE(tqa::reduce::LoadBuiltinPalette(grey, "Grayscale"));
  for (int i = 0; i < 256; ++i) EXPECT_RGB(grey.colors()[i], i, i, i);
  EXPECT_TRUE(grey.stops().empty());
  EXPECT_EQ(grey.title(), "Grayscale");
  EXPECT_EQ(grey.tags().size(), 1u);

  const CPalette before = Filled();
  CPalette untouched = Filled();
  // Names of built-in palettes are compared exactly, unlike those of special colours and tags. An
  // unknown or null name is refused before anything in the palette is touched, as the dumps below
  // show.
  for (const char* name : {"grayscale", "GRAYSCALE", "Grayscale ", "", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(tqa::reduce::LoadBuiltinPalette(untouched, name));
  EXPECT_EQ(Dump(&untouched), Dump(&before));
}

TEST(PaletteBuiltin, TextEntriesAgreeWithPythonReaderAndCommittedDataIsCurrent) {
  std::vector<std::pair<Bytes, std::string>> files;
  // All entries are compared, the binary ones too; the name serves as the path, from which a
  // missing title is taken.
  for (const auto* e = tqa::reduce::builtinPalettes(); e->name != nullptr; ++e)
    files.push_back({Bytes(e->data, e->data + e->size), e->name});
  ExpectLikePeer(files);

  tqatest::TempDir dir;
  // Runs the generator as if from the command line, writing to a temporary file, and compares that
  // with the header in the source tree. A change to the generator or the header alone therefore
  // fails here until the data is generated again.
  tqatest::Python("import runpy, sys\nsys.argv = [sys.argv[1], '--output', sys.argv[2]]\n"
                  "runpy.run_path(sys.argv[0], run_name='__main__')\n",
                  {std::string(TQA_TEST_SOURCE) + "/../scripts/palettes.py", dir.file("data.h")});
  EXPECT_EQ(tqatest::ReadText(dir.file("data.h")),
            tqatest::ReadText(std::string(TQA_TEST_SOURCE) + "/../tqareduce/src/palette/builtinpalettedata.h"))
      << "run scripts/palettes.py";
}

// ---- XML element --------------------------------------------------------------------

namespace {

std::string SaveToFile(tqa::CXMLFile& doc, const std::string& path) {
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(doc.Save(tqa::towide(path)));
  std::string lint;
  // The messages of xmllint are collected along with its exit code, so a failure shows what it
  // objected to.
  EXPECT_EQ(tqatest::Run("xmllint --noout " + tqatest::ShellQuote(path) + " 2>&1", &lint), 0) << lint;
  return path;
}

// An "skvPalette" document with the given colour elements and extra children.
std::string PaletteXml(const std::string& version, int colors, const std::string& extra = "",
                       const std::string& colorAttributes = "r=\"1\" g=\"2\" b=\"3\"") {
  // The version text and the attributes go in unescaped, so callers have to pass text that is
  // valid inside a quoted attribute.
  std::string xml = "<skvPalette version=\"" + version + "\"><palette>";
  for (int i = 0; i < colors; ++i) xml += "<color " + colorAttributes + "/>";
  return xml + "</palette>" + extra + "</skvPalette>";
}

bool LoadXmlText(CPalette& p, const std::string& text) {
  tqa::CXMLFile doc;
  // The text has to parse in every case; a false result is then a refusal by LoadXml and not a
  // broken document.
  EXPECT_TRUE(doc.LoadFromString(text)) << text.substr(0, 80);
  return p.LoadXml(doc);
}

}  // namespace

TEST(PaletteXml, DefaultPaletteAsPythonReadsIt) {
  CPalette p;
  tqa::CXMLFile doc;
  ASSERT_TRUE(p.SaveXml(doc));
  // SaveXml leaves the cursor on the element it has added, which allows LoadXml to be called on
  // the same document right away.
  ASSERT_NE(doc.GetCurr(), nullptr);
  EXPECT_EQ(doc.GetCurr()->name, "skvPalette");
  tqatest::TempDir dir;
  const std::string file = SaveToFile(doc, dir.file("p.xml"));
  // The attributes are printed as lists of pairs for stops and tags, so their order is checked
  // too. The children show that empty lists of special colours and palettes write no element at
  // all.
  EXPECT_EQ(tqatest::Python("import sys, xml.etree.ElementTree as ET\n"
                            "r = ET.parse(sys.argv[1]).getroot()\n"
                            "print(r.tag, r.attrib, [c.tag for c in r])\n"
                            "cs = r.find('palette').findall('color')\n"
                            "print(len(cs), all(c.attrib == {'r': str(i), 'g': str(i), 'b': str(i)} for i, c in enumerate(cs)))\n"
                            "print([list(s.attrib.items()) for s in r.find('stops')])\n"
                            "print([list(t.attrib.items()) for t in r.find('tags')])\n"
                            "print(any((e.text or '').strip() for e in r.iter()))\n",
                            {file}),
            "skvPalette {'version': '1.0'} ['palette', 'stops', 'tags']\n256 True\n"
            "[[('position', '0'), ('r', '0'), ('g', '0'), ('b', '0')], [('position', '255'), ('r', '255'), "
            "('g', '255'), ('b', '255')]]\n[[('name', 'title'), ('value', 'Grayscale')]]\nFalse\n");
}

TEST(PaletteXml, RoundTrips) {
  CPalette p = Filled();
  p.stops().push_back(Stop(INT32_MIN, Rgb(9, 8, 7)));
  // The name itself holds the characters that need escaping; "<" or a quote written raw would make
  // the document unreadable.
  p.SetSpecialColor("a\"<&>'b", 0x00FFFF);
  for (int i = 0; i < 256; ++i) p.colors()[i] = Rgb(i, 255 - i, (i * 5) % 256);
  tqa::CXMLFile doc;
  ASSERT_TRUE(p.SaveXml(doc));
  CPalette back;
  back.New();
  ASSERT_TRUE(back.LoadXml(doc));  // the cursor is on the new element
  EXPECT_EQ(Dump(&back), Dump(&p));
  EXPECT_TRUE(RgbaMirrorsColors(back));

  // Inside a workspace element, through the saved text and a fresh document.
  tqa::CXMLFile workspace;
  // The outer element is named "palette", like the container inside skvPalette, so a search that
  // is not limited to the right parent would pick the wrong one.
  ASSERT_TRUE(workspace.Insert(new tqa::CXMLFile::CNode("palette", std::vector<tqa::SNameValuePair>{{"name", "x"}}), true));
  ASSERT_TRUE(workspace.Child(true));
  ASSERT_TRUE(p.SaveXml(workspace));
  tqatest::TempDir dir;
  const std::string file = SaveToFile(workspace, dir.file("w.xml"));
  tqa::CXMLFile read;
  ASSERT_TRUE(read.Load(tqa::towide(file)));
  ASSERT_TRUE(read.FindFirstChild("skvPalette"));
  CPalette again;
  ASSERT_TRUE(again.LoadXml(read));
  EXPECT_EQ(Dump(&again), Dump(&p));
  // Loading moves through the children but puts the cursor back on the element, so a caller can go
  // on from there.
  EXPECT_EQ(read.GetCurr()->name, "skvPalette");

  // A palette written by ElementTree.
  tqatest::Python("import sys, xml.etree.ElementTree as ET\n"
                  "r = ET.Element('skvPalette', version='1.7')\n"
                  "p = ET.SubElement(r, 'palette')\n"
                  "for i in range(256): ET.SubElement(p, 'color', r=str(i), g='7', b=str(255 - i))\n"
                  "ET.SubElement(ET.SubElement(r, 'stops'), 'stop', position='-3', r='1', g='2', b='3')\n"
                  "sp = ET.SubElement(ET.SubElement(r, 'specialPalettes'), 'specialPalette', name='roi')\n"
                  "ET.SubElement(sp, 'color', r='300', g='-1', b='x')\n"
                  "ET.SubElement(ET.SubElement(r, 'tags'), 'tag', name='title', value='\\u00e9 & <x>')\n"
                  "ET.ElementTree(r).write(sys.argv[1], encoding='utf-8', xml_declaration=True)\n",
                  {dir.file("py.xml")});
  tqa::CXMLFile py;
  ASSERT_TRUE(py.Load(tqa::towide(dir.file("py.xml"))));
  ASSERT_TRUE(py.Root());
  ASSERT_TRUE(py.FindFirst("skvPalette"));
  ASSERT_TRUE(again.LoadXml(py));
  EXPECT_RGB(again.colors()[10], 10, 7, 245);
  ASSERT_EQ(again.stops().size(), 1u);
  EXPECT_EQ(again.stops()[0].position, -3);
  SRGB c;
  ASSERT_TRUE(again.GetSpecialPaletteColor("roi", 0, c));
  // In a special palette a component keeps its low byte, so 300 gives 44 and -1 gives 255; text
  // without a number gives 0.
  EXPECT_RGB(c, 44, 255, 0);
  EXPECT_EQ(again.title(), "\xC3\xA9 & <x>");
}

TEST(PaletteXml, LenientReadingAndRefusals) {
  CPalette p;
  // The point is required, but the digits on either side of it may be missing. A major number of
  // 256 is refused and does not wrap round to 0.
  const std::vector<std::pair<std::string, bool>> versions = {
      {"1.0", true}, {"1.5", true}, {"1.", true}, {"0.9", true}, {".1", true},
      {"2.0", false}, {"1", false}, {"1.0.0", false}, {"", false}, {"256.0", false}};
  for (const auto& [version, ok] : versions) EXPECT_EQ(LoadXmlText(p, PaletteXml(version, 256)), ok) << version;
  EXPECT_FALSE(LoadXmlText(p, "<skvPalette><palette/></skvPalette>"));
  // Element names are matched exactly, in contrast to the names of colours and tags; the capital S
  // is enough for a refusal.
  EXPECT_FALSE(LoadXmlText(p, "<SkvPalette version=\"1.0\"/>"));
  EXPECT_FALSE(LoadXmlText(p, "<skvPalette version=\"1.0\"><palette/></skvPalette>"));
  EXPECT_FALSE(LoadXmlText(p, "<skvPalette version=\"1.0\"><stops/></skvPalette>"));
  tqa::CXMLFile empty;
  EXPECT_FALSE(p.LoadXml(empty));

  // Colour counts: 255 fails; 257 fails after overwriting all 256; every failure has
  // emptied the lists already.
  p = Filled();
  EXPECT_FALSE(LoadXmlText(p, PaletteXml("1.0", 255)));
  EXPECT_TRUE(p.tags().empty() && p.stops().empty() && p.specialColors().empty() && p.specialPalettes().empty());
  // The 255 elements were written into the table as they were read, before the count turned out
  // too small. A failed load thus leaves changed colours, and a caller who needs the old ones has
  // to load into a second palette.
  EXPECT_RGB(p.colors()[254], 1, 2, 3);
  EXPECT_RGB(p.colors()[255], 255, 255, 255);
  EXPECT_FALSE(LoadXmlText(p, PaletteXml("1.0", 257)));
  EXPECT_RGB(p.colors()[255], 1, 2, 3);

  // Saturated table components, low bytes elsewhere, defaults for what is missing, other
  // elements passed over, and only the first of each container read.
  const std::string extra =
      "<stops><stop position=\"99999999999\" r=\"300\"/><other/><stop/></stops><stops><stop/></stops>"
      "<specialColors><specialColor r=\"-1\"/><specialColor name=\"iso\" g=\"1\"/><specialColor name=\"ISO\" g=\"2\"/>"
      "</specialColors><specialPalettes><specialPalette><color r=\"300\"/><x/><color/></specialPalette></specialPalettes>"
      "<tags><tag/><tag name=\"k\"/></tags>";
  ASSERT_TRUE(LoadXmlText(p, PaletteXml("1.0", 256, extra, "r=\"300\" b=\"7x\"")));
  // In the table 300 saturates to 255, the missing green is 0 and "7x" gives its leading number,
  // 7.
  EXPECT_RGB(p.colors()[0], 255, 0, 7);
  ASSERT_EQ(p.stops().size(), 2u);
  EXPECT_EQ(p.stops()[0].position, INT32_MAX);
  // The same 300 in a stop keeps its low byte, 44, whereas the position saturates at INT32_MAX.
  EXPECT_RGB(p.stops()[0].color, 44, 0, 0);
  EXPECT_EQ(p.stops()[1].position, 0);
  // "iso" and "ISO" are both kept, since reading appends entries without looking for an equal
  // name. SetSpecialColor would have replaced the first.
  ASSERT_EQ(p.specialColors().size(), 3u);
  EXPECT_EQ(p.specialColors()[0].name, "none");
  EXPECT_RGB(p.specialColors()[0].color, 255, 0, 0);
  uint32_t color = 0;
  EXPECT_TRUE(p.GetSpecialColor("iso", color));
  EXPECT_EQ(color, 0x000100u);  // the first of the two
  ASSERT_EQ(p.specialPalettes().size(), 1u);
  EXPECT_EQ(p.specialPalettes()[0].name, "none");
  EXPECT_EQ(Strs(p.specialPalettes()[0].colors), Strs({Rgb(44, 0, 0), Rgb(0, 0, 0)}));
  ASSERT_EQ(p.tags().size(), 2u);
  EXPECT_EQ(p.tags()[0].name, "none");
  EXPECT_EQ(p.tags()[1].value, "");
  EXPECT_TRUE(RgbaMirrorsColors(p));

  // Without stops: not editable, the colours exactly as stored.
  std::string xml = "<skvPalette version=\"1.0\"><palette>";
  for (int i = 0; i < 256; ++i) xml += "<color r=\"" + std::to_string(i) + "\" g=\"3\" b=\"4\"/>";
  ASSERT_TRUE(LoadXmlText(p, xml + "</palette></skvPalette>"));
  // With no stops there is nothing to draw from, so the palette cannot be edited and its colours
  // have to be taken from the file unchanged.
  EXPECT_FALSE(p.IsEditable());
  // The file has no tags, and the ones from the load before were emptied.
  EXPECT_EQ(p.title(), "");
  for (int i = 0; i < 256; ++i) EXPECT_RGB(p.colors()[i], i, 3, 4);
}

TEST(PaletteXml, RefusedInsertionFails) {
  // A document with nodes but no cursor refuses the element (which is not leaked).
  tqa::CXMLFile doc;
  ASSERT_TRUE(doc.LoadFromString("<a/>"));
  // Clearing the cursor by hand leaves a root but no place to insert at, a state that an empty
  // document does not have.
  doc.current = nullptr;
  CPalette p;
  EXPECT_FALSE(p.SaveXml(doc));
  // The refusal must leave the document as it was, without a half-written element under the root.
  EXPECT_EQ(doc.root->firstChild, nullptr);
}
