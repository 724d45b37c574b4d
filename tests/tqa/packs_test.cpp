// Correction sets and the correction and calibration packs: the archives we write as
// Python's zipfile and unzip -t see them, archives made by zip and zipfile (stored
// entries, upper-case names, comments, data descriptors) loading, the load rules of the
// three classes, and hostile archives: CRC errors, lying sizes, cut streams, tables of
// different sizes, substitution indexes outside the image, archives past 4 GiB, and
// writes that fall short.

#include <gtest/gtest.h>
#include <ioapi.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "logcapture.h"
#include "memfilesystem.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/nucfile.h"
#include "tqa/nucpack.h"
#include "tqa/rcalfile.h"
#include "tqa/strings.h"

namespace {

using tqa::CCalPack;
using tqa::CMemFile;
using tqa::CNormFile;
using tqa::CNucFile;
using tqa::CNucPack;
using Bytes = std::vector<uint8_t>;

// Tests the zip archives of CNucFile, CNucPack and CCalPack by saving to memory streams, examining
// the bytes with outside tools, and loading them again. MakeSet and TableBytes supply sets and
// single table files, PythonZip wraps such files into foreign archives, Describe reports what
// unzip and Python see, and ExpectSameSet compares a loaded set with its source. Streams are
// rewound between saving and loading, since both work from the current position. The later tests
// alter, cut or enlarge archives and limit the space for writing, and expect the load or save to
// return false.
Bytes Contents(const CMemFile& f) { return Bytes(f.data(), f.data() + f.size()); }

// Returns the stream rewound, ready for reading. An empty block skips the write, since the data
// pointer of an empty vector may be null.
CMemFile FileOf(const Bytes& b) {
  CMemFile f;
  if (!b.empty()) f.Write(b.data(), static_cast<uint32_t>(b.size()));
  f.SeekToBegin();
  return f;
}

// A set with recognisable values in every chosen table.
CNucFile MakeSet(uint16_t w, uint16_t h, uint8_t preset, bool gains, bool offsets, bool bad, int seed) {
  CNucFile s;
  s.Create(w, h, preset, true, gains, offsets, bad);
  for (unsigned i = 0; i < s.numPixels(); ++i) {
    // Gains run from 0.5 to 2.0 in steps of one eighth, which floats hold exactly, so the sets can
    // be compared with plain equality.
    if (s.gains()) s.gains()[i] = 0.5f + static_cast<float>((i * 7 + seed) % 13) / 8.0f;
    if (s.offsets()) s.offsets()[i] = static_cast<int16_t>(static_cast<int>(i * 31 + seed) % 200 - 100);
  }
  // Flags a single pixel, number seed + 4 wrapped to the image; seed 1 in a 5 x 3 set marks pixel
  // 5. The map is computed from the flags, so it has to follow.
  if (s.badPixelFlags() && s.numPixels() > 5) {
    s.badPixelFlags()[(seed + 4) % s.numPixels()] = 1;
    CNormFile::SetupBPSubs(s.badPixelFlags(), s.badPixelMap(), w, h);
  }
  return s;
}

// A null table becomes an empty vector, so a table missing on one side differs from one present on
// the other, and two missing tables are equal.
template <class T>
std::vector<T> Table(const T* p, unsigned n) {
  return p ? std::vector<T>(p, p + n) : std::vector<T>();
}

void ExpectSameSet(const CNucFile& a, const CNucFile& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  EXPECT_EQ(a.preset(), b.preset());
  const unsigned n = a.numPixels();
  EXPECT_EQ(Table(a.gains(), n), Table(b.gains(), n));
  EXPECT_EQ(Table(a.offsets(), n), Table(b.offsets(), n));
  EXPECT_EQ(Table(a.badPixelFlags(), n), Table(b.badPixelFlags(), n));
  EXPECT_EQ(Table(a.badPixelMap(), n), Table(b.badPixelMap(), n));
}

// Runs unzip's integrity test on the archive first, then returns the Python peer's listing. An
// archive of 22 bytes is the end record alone, the one case where status 1 is expected.
std::string Describe(const Bytes& archive) {
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("a.zip"), archive);
  std::string out;
  // unzip warns (status 1) about an archive without entries.
  EXPECT_EQ(tqatest::Run("unzip -tq " + tqatest::ShellQuote(dir.file("a.zip")) + " 2>&1", &out),
            archive.size() == 22 ? 1 : 0)
      << out;
  return tqatest::Peer("zip_packs.py", {"describe", dir.file("a.zip")});
}

// Makes the stand-alone file of one table of the set, with the set's preset stored as the
// subframe. The default branch writes the bad-pixel table, the one type left.
Bytes TableBytes(CNormFile::FILE_TYPE type, const CNucFile& s) {
  CMemFile f;
  bool ok = false;
  switch (type) {
    case CNormFile::GainTable:
      ok = CNormFile::SaveGainTable(&f, s.width(), s.height(), s.preset(), s.gains());
      break;
    case CNormFile::OffsetTable:
      ok = CNormFile::SaveOffsetTable(&f, s.width(), s.height(), s.preset(), s.offsets());
      break;
    default:
      ok = CNormFile::SaveBadPixelTable(&f, s.width(), s.height(), s.preset(), s.badPixelFlags(), s.badPixelMap());
      break;
  }
  EXPECT_TRUE(ok);
  return Contents(f);
}

// An archive made by Python's zipfile from named byte blocks.
Bytes PythonZip(const std::string& variant, const std::vector<std::pair<std::string, Bytes>>& entries) {
  tqatest::TempDir dir;
  std::vector<std::string> args = {"make", dir.path(), variant, dir.file("out.zip")};
  for (size_t i = 0; i < entries.size(); ++i) {
    // The blocks are stored under plain names f0, f1 and so on, and the entry name is passed
    // beside each, so an entry can have a name unrelated to its file.
    tqatest::WriteFile(dir.file("f" + std::to_string(i)), entries[i].second);
    args.push_back(entries[i].first + "=f" + std::to_string(i));
  }
  tqatest::Peer("zip_packs.py", args);
  return tqatest::ReadFile(dir.file("out.zip"));
}

}  // namespace

// ---- the correction set ----------------------------------------------------------------

TEST(NucFile, CreateSizesTheChosenTablesAndDestroyEmptiesThem) {
  CNucFile s;
  s.Create(4, 3, 2, true, true, false, true);
  EXPECT_EQ(s.numPixels(), 12u);
  EXPECT_EQ(s.preset(), 2);
  EXPECT_EQ(Table(s.gains(), 12), std::vector<float>(12, 1.0f));
  EXPECT_EQ(s.offsets(), nullptr);
  EXPECT_EQ(Table(s.badPixelFlags(), 12), std::vector<uint8_t>(12, 0));
  // A fresh map lets each pixel stand for itself, so the expected table is 0, 1, 2 up to 11.
  std::vector<uint32_t> own(12);
  for (uint32_t i = 0; i < 12; ++i) own[i] = i;
  EXPECT_EQ(Table(s.badPixelMap(), 12), own);

  // Without init the kept entries stay and new ones are zero.
  s.gains()[5] = 3.0f;
  // Growing from 12 to 16 pixels with init false keeps values by their index in the table: entry 5
  // survives, and entries 12 to 15 are 0, not the gain of 1 that init would give.
  s.Create(4, 4, 2, false, true, true, false);
  EXPECT_EQ(s.gains()[5], 3.0f);
  EXPECT_EQ(s.gains()[15], 0.0f);
  EXPECT_EQ(Table(s.offsets(), 16), std::vector<int16_t>(16, 0));
  // Tables not asked for in the second Create are dropped, even though the first one made them.
  EXPECT_EQ(s.badPixelFlags(), nullptr);
  EXPECT_EQ(s.badPixelMap(), nullptr);

  const CNucFile copy = s;
  s.Destroy();
  EXPECT_EQ(s.gains(), nullptr);
  EXPECT_EQ(s.width(), 0);
  EXPECT_EQ(s.preset(), 0);
  EXPECT_EQ(copy.gains()[5], 3.0f);  // a copy holds tables of its own
}

TEST(NucFile, ArchivesHoldOneEntryPerTableThatPythonAndUnzipAccept) {
  struct Case {
    CNucFile set;
    std::string listing;
  };
  // Method 8 is deflate. The numbers after table= come from the entry's own header: version, type,
  // width, height and preset, so 2,0,5,3,6 is a version-2 gain table of 5 x 3 for preset 6.
  const std::string stamp = " method=8 date=1980,0,0,0,0,0 flags=0 extra=0 comment=0 table=";
  const Case cases[] = {{MakeSet(5, 3, 6, true, false, false, 1), "gain.kqg" + stamp + "2,0,5,3,6\n"},
                        {MakeSet(7, 4, 3, true, true, true, 2), "gain.kqg" + stamp + "2,0,7,4,3\noffset.kqo" + stamp +
                                                                    "2,1,7,4,3\nbadPixel.kbp" + stamp + "2,2,7,4,3\n"},
                        {MakeSet(2, 9, 0, false, false, true, 3), "badPixel.kbp" + stamp + "2,2,2,9,0\n"}};
  for (const Case& c : cases) {
    CMemFile f;
    ASSERT_TRUE(c.set.Save(&f));
    EXPECT_EQ(Describe(Contents(f)), c.listing + "archive comment=0 test=None\n");
    // Loading replaces what the set held.
    CNucFile back;
    // Starts with all the tables in another size, so that a table the archive lacks would be
    // noticed if Load left the old one in place.
    back.Create(2, 2, 1, true, true, true, true);
    f.SeekToBegin();
    ASSERT_TRUE(back.Load(&f));
    ExpectSameSet(back, c.set);
  }
}

TEST(NucFile, AnEmptySetIsAnEmptyArchive) {
  // The target holds gains before the load, which makes the final null check show that a
  // successful load of an empty archive clears it.
  CNucFile back = MakeSet(3, 3, 0, true, false, false, 0);
  CMemFile empty;
  ASSERT_TRUE(CNucFile().Save(&empty));
  EXPECT_EQ(empty.size(), 22u);  // the end record alone
  empty.SeekToBegin();
  EXPECT_EQ(Describe(Contents(empty)), "archive comment=0 test=None\n");
  EXPECT_TRUE(back.Load(&empty));  // an archive without tables still loads
  EXPECT_EQ(back.gains(), nullptr);
}

TEST(NucFile, PathFormsReadTableTriplesAndArchives) {
  const CNucFile s = MakeSet(4, 2, 1, true, true, true, 3);
  tqatest::MemFileSystem fs;
  fs.Put(L"d/set.kqg", TableBytes(CNormFile::GainTable, s));
  fs.Put(L"d/set.kqo", TableBytes(CNormFile::OffsetTable, s));
  fs.Put(L"d/set.kbp", TableBytes(CNormFile::BadPixelTable, s));
  ASSERT_TRUE(s.Save(&fs, L"d/pack.zip"));
  // A triple is found from the name of one of its files, with the extension in either case, or
  // from the name without an extension. Each form loads the three tables, not just the one named.
  for (const wchar_t* path : {L"d/set.KQO", L"d/set.kqg", L"d/set", L"d/pack.zip"}) {
    CNucFile back;
    EXPECT_TRUE(back.Load(&fs, path)) << tqa::toutf8(path);
    ExpectSameSet(back, s);
  }
  CNucFile none;
  // With no file of the triple present the load fails, unlike an empty archive, which loads.
  EXPECT_FALSE(none.Load(&fs, L"d/other"));
  EXPECT_FALSE(none.Load(&fs, L"d/other.kbp"));
}

TEST(NucFile, TablesOfDifferentSizesAreNoSet) {
  // Each table is sound alone; together they would index one another out of bounds.
  const CNucFile g = MakeSet(4, 3, 0, true, false, false, 1);
  const CNucFile o = MakeSet(4, 4, 0, false, true, false, 1);
  CMemFile gain = FileOf(TableBytes(CNormFile::GainTable, g));
  CMemFile offset = FileOf(TableBytes(CNormFile::OffsetTable, o));
  CNucFile s;
  tqatest::LogCapture log;
  // The first table fixes the size at 4 x 3 and the second brings 4 x 4. The load fails as a
  // whole, and the gains already read are given up too.
  EXPECT_FALSE(s.LoadTables(&gain, &offset, nullptr));
  EXPECT_NE(log.Take().find("does not match"), std::string::npos);
  EXPECT_EQ(s.gains(), nullptr);
  EXPECT_EQ(s.offsets(), nullptr);
}

TEST(NucFile, LoadTablesSkipsWrongTypesAndFailsOnCutTables) {
  const CNucFile s = MakeSet(6, 5, 4, true, true, true, 5);
  // A sound gain file is handed over in the place of the offsets, to tell a table of the wrong
  // type from a damaged one.
  CMemFile gainAsOffset = FileOf(TableBytes(CNormFile::GainTable, s));
  CMemFile offset = FileOf(TableBytes(CNormFile::OffsetTable, s));
  CNucFile back;
  ASSERT_TRUE(back.LoadTables(nullptr, &gainAsOffset, nullptr) == true);  // given, skipped
  EXPECT_EQ(back.offsets(), nullptr);
  // With no stream at all there is nothing to load, which counts as failure; a stream that is
  // given but skipped does not.
  EXPECT_FALSE(back.LoadTables(nullptr, nullptr, nullptr));
  Bytes cut = TableBytes(CNormFile::BadPixelTable, s);
  cut.resize(cut.size() - 1);
  CMemFile bad = FileOf(cut);
  // The offset table is complete, but the cut bad-pixel table fails the load and the offsets are
  // not kept either.
  EXPECT_FALSE(back.LoadTables(nullptr, &offset, &bad));
  EXPECT_EQ(back.offsets(), nullptr);
}

TEST(NucFile, SubstitutionsOutsideTheImageAreRecomputed) {
  CNucFile s = MakeSet(5, 4, 0, false, false, true, 0);
  // Remembers the correct map before one entry is spoiled. Flags are left alone, so recomputing
  // from them has to give this same table again.
  const std::vector<uint32_t> sound = Table(s.badPixelMap(), 20);
  s.badPixelMap()[3] = 0xFFFFFFF0u;  // would send the kernels far outside the frame
  CMemFile f;
  ASSERT_TRUE(s.Save(&f));
  f.SeekToBegin();
  CNucFile back;
  ASSERT_TRUE(back.Load(&f));
  EXPECT_EQ(Table(back.badPixelMap(), 20), sound);
}

TEST(NucFile, AVersionOneBadPixelTableTakesComputedSubstitutions) {
  CNucFile s = MakeSet(4, 4, 0, false, false, true, 2);
  // Version 1: the 26-byte header and the flags, no substitutions.
  Bytes v1 = TableBytes(CNormFile::BadPixelTable, s);
  // Takes the first 26 bytes of the long header, sets the version byte to 1 and adds 16 flags. The
  // loader finds no map in such a file and has to build it from the flags.
  Bytes file(v1.begin(), v1.begin() + CNormFile::kHeaderBytesV1);
  file[0] = 1;
  file.insert(file.end(), s.badPixelFlags(), s.badPixelFlags() + 16);
  CMemFile bp = FileOf(file);
  CNucFile back;
  ASSERT_TRUE(back.LoadTables(nullptr, nullptr, &bp));
  EXPECT_EQ(Table(back.badPixelMap(), 16), Table(s.badPixelMap(), 16));
}

// ---- the packs -------------------------------------------------------------------------

TEST(Packs, ACalibrationPackListsCalFirstThenPresetsInOrder) {
  CCalPack pack;
  tqa::CRCalFile* doc = pack.cal(true);
  doc->SetTag("Maker", "test");
  doc->AddPage();
  *pack.nuc(7, true) = MakeSet(3, 2, 0, false, false, true, 7);
  *pack.nuc(0, true) = MakeSet(3, 2, 5, true, true, false, 1);
  *pack.nuc(3, true) = MakeSet(3, 2, 0, true, false, true, 3);
  CMemFile f;
  ASSERT_TRUE(pack.Save(&f));
  // The presets were filled in the order 7, 0, 3, and the listing still goes upward. The last
  // number of each table is the preset of its entry name, also for ps0, whose set was made with
  // preset 5.
  EXPECT_EQ(Describe(Contents(f)),
            "cal.cal method=8 date=1980,0,0,0,0,0 flags=0 extra=0 comment=0\n"
            "ps0.kqg method=8 date=1980,0,0,0,0,0 flags=0 extra=0 comment=0 table=2,0,3,2,0\n"
            "ps0.kqo method=8 date=1980,0,0,0,0,0 flags=0 extra=0 comment=0 table=2,1,3,2,0\n"
            "ps3.kqg method=8 date=1980,0,0,0,0,0 flags=0 extra=0 comment=0 table=2,0,3,2,3\n"
            "ps3.kbp method=8 date=1980,0,0,0,0,0 flags=0 extra=0 comment=0 table=2,2,3,2,3\n"
            "ps7.kbp method=8 date=1980,0,0,0,0,0 flags=0 extra=0 comment=0 table=2,2,3,2,7\n"
            "archive comment=0 test=None\n");
  EXPECT_EQ(pack.nuc(0, false)->preset(), 0);  // saving gives every set its preset

  CCalPack back;
  f.SeekToBegin();
  ASSERT_TRUE(back.Load(&f));
  ASSERT_NE(back.cal(false), nullptr);
  std::string maker;
  EXPECT_TRUE(back.cal(false)->GetTag("Maker", maker));
  EXPECT_EQ(maker, "test");
  EXPECT_EQ(back.cal(false)->pageCount(), 1u);
  for (uint8_t p = 0; p < 8; ++p) {
    const bool expected = p == 0 || p == 3 || p == 7;
    // The assertion has to come before the comparison, which dereferences the set.
    ASSERT_EQ(back.nuc(p, false) != nullptr, expected) << int(p);
    if (expected) ExpectSameSet(*back.nuc(p, false), *pack.nuc(p, false));
  }

  // The correction pack reads the same archive without its document.
  CNucPack nucs;
  f.SeekToBegin();
  ASSERT_TRUE(nucs.Load(&f));
  EXPECT_NE(nucs.nuc(3, false), nullptr);
  EXPECT_EQ(nucs.nuc(4, false), nullptr);
}

TEST(Packs, AccessorsMarkPresetsAndTheDocument) {
  CNucPack pack;
  // Presets run from 0 to 7. A number beyond them gives null even when creation is asked for.
  EXPECT_EQ(pack.nuc(8, true), nullptr);
  // The order of these calls matters: asking without creating returns null until a call with true
  // has marked the preset, and the set from then on.
  EXPECT_EQ(pack.nuc(3, false), nullptr);
  EXPECT_NE(pack.nuc(3, true), nullptr);
  EXPECT_NE(pack.nuc(3, false), nullptr);
  CCalPack cal;
  EXPECT_EQ(cal.cal(false), nullptr);
  EXPECT_NE(cal.cal(true), nullptr);
  EXPECT_NE(cal.cal(false), nullptr);
  EXPECT_EQ(cal.nuc(255, true), nullptr);
  CMemFile f;
  ASSERT_TRUE(CNucPack().Save(&f));
  EXPECT_EQ(f.size(), 22u);
  // A null stream makes both directions return false instead of being used.
  EXPECT_FALSE(pack.Save(static_cast<tqa::IFile*>(nullptr)));
  EXPECT_FALSE(pack.Load(static_cast<tqa::IFile*>(nullptr)));
}

TEST(Packs, ArchivesOfZipAndZipfileLoad) {
  const CNucFile a = MakeSet(6, 3, 0, true, true, true, 4);
  const CNucFile b = MakeSet(6, 3, 0, false, true, false, 6);
  CCalPack withDoc;
  withDoc.cal(true)->SetTag("Origin", "zip");
  CMemFile docFile;
  ASSERT_TRUE(withDoc.cal(false)->Save(&docFile, 0));
  // The names mix upper and lower case, since archives made elsewhere need not keep the lower-case
  // names that Save writes.
  const std::vector<std::pair<std::string, Bytes>> entries = {{"CAL.CAL", Contents(docFile)},
                                                              {"PS1.KQG", TableBytes(CNormFile::GainTable, a)},
                                                              {"Ps1.Kqo", TableBytes(CNormFile::OffsetTable, a)},
                                                              {"ps1.KBP", TableBytes(CNormFile::BadPixelTable, a)},
                                                              {"PS5.KQO", TableBytes(CNormFile::OffsetTable, b)}};
  std::vector<Bytes> archives;
  for (const char* variant : {"descriptors", "stored", "deflated"}) archives.push_back(PythonZip(variant, entries));
  {
    // Info-ZIP's zip, stored and deflated, with an archive comment.
    tqatest::TempDir dir;
    // The zip tool takes its entry names from files on disk, so the blocks are written out under
    // their final names.
    for (const auto& [name, bytes] : entries) tqatest::WriteFile(dir.file(name), bytes);
    const std::string names = "CAL.CAL PS1.KQG Ps1.Kqo ps1.KBP PS5.KQO";
    for (const char* level : {"-0", "-9"}) {
      const std::string zip = dir.file(std::string("z") + level + ".zip");
      // The -z option reads the archive comment from standard input, which the echo supplies.
      // Storing (-0) and strongest compression (-9) are both tried.
      ASSERT_EQ(tqatest::Run("cd " + tqatest::ShellQuote(dir.path()) + " && echo a comment | zip -q -z " + level + " " +
                             tqatest::ShellQuote(zip) + " " + names),
                0);
      archives.push_back(tqatest::ReadFile(zip));
    }
  }
  // Bit 3 of an entry's flags, value 8, says that sizes and CRC follow the data. This check makes
  // sure the first archive really has that form.
  ASSERT_NE(Describe(archives[0]).find("flags=8"), std::string::npos);  // data descriptors
  for (size_t i = 0; i < archives.size(); ++i) {
    CCalPack pack;
    CMemFile f = FileOf(archives[i]);
    ASSERT_TRUE(pack.Load(&f)) << i;
    std::string origin;
    ASSERT_NE(pack.cal(false), nullptr);
    EXPECT_TRUE(pack.cal(false)->GetTag("Origin", origin));
    ASSERT_NE(pack.nuc(1, false), nullptr);
    // The tables were written with preset 0, but a loaded set takes the number in its entry name,
    // so the expected set needs preset 1.
    CNucFile expected = a;
    expected.setPreset(1);
    ExpectSameSet(*pack.nuc(1, false), expected);
    ASSERT_NE(pack.nuc(5, false), nullptr);
    EXPECT_EQ(Table(pack.nuc(5, false)->offsets(), 18), Table(b.offsets(), 18));
    EXPECT_EQ(pack.nuc(0, false), nullptr);
  }
}

TEST(Packs, APresetWhoseEntriesHoldOtherTypesStaysAbsent) {
  // An entry that holds no table of its name's type is skipped; a preset left with no
  // table is not present, so what a pack loads it saves, and the saved pack loads back
  // to the same presets. Two of the archives were found by fuzzing.
  const CNucFile s = MakeSet(4, 3, 0, true, true, false, 2);
  struct Case {
    const char* what;
    Bytes archive;
    std::vector<uint8_t> presets;  // present after the load
  } cases[] = {
      {"a gain table as ps1.kqo", PythonZip("deflated", {{"ps1.kqo", TableBytes(CNormFile::GainTable, s)}}), {}},
      {"an offset table as ps1.kqg beside a gain table as ps2.kqg",
       PythonZip("deflated",
                 {{"ps1.kqg", TableBytes(CNormFile::OffsetTable, s)}, {"ps2.kqg", TableBytes(CNormFile::GainTable, s)}}),
       {2}},
      {"gain-table-named-kqo.zip", tqatest::ReadFile(tqatest::DataPath("packs/gain-table-named-kqo.zip")), {}},
      {"crash-32a6a42d.zip", tqatest::ReadFile(tqatest::DataPath("packs/crash-32a6a42d.zip")), {}},
  };
  // Lists the presets a pack holds, asking with false so that the question itself creates none.
  const auto present = [](auto& pack) {
    std::vector<uint8_t> presets;
    for (uint8_t p = 0; p < 8; ++p)
      if (pack.nuc(p, false) != nullptr) presets.push_back(p);
    return presets;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::LogCapture log;
    CMemFile in = FileOf(c.archive);
    CNucPack pack;
    ASSERT_TRUE(pack.Load(&in));
    EXPECT_EQ(present(pack), c.presets);
    // Each of the archives has a ps1 entry with a table of another type, so the message is due in
    // all four cases, including the one where preset 2 loads.
    EXPECT_NE(log.Take().find("no entry of preset 1 holds a table of its type"), std::string::npos);
    // Saves what was loaded and loads it again. A preset wrongly marked present would show as a
    // different list here.
    CMemFile out;
    ASSERT_TRUE(pack.Save(&out));
    out.SeekToBegin();
    CNucPack back;
    ASSERT_TRUE(back.Load(&out));
    EXPECT_EQ(present(back), c.presets);
    for (uint8_t p : c.presets) ExpectSameSet(*back.nuc(p, false), *pack.nuc(p, false));
  }
}

TEST(Packs, RecognitionAndABareCalibrationDocument) {
  tqatest::MemFileSystem fs;
  const CNucFile only = MakeSet(3, 3, 0, false, false, true, 1);
  // The table inside is stored with preset 0, so the 7 checked below can come from the entry name
  // alone.
  fs.Put(L"p7.zip", PythonZip("deflated", {{"ps7.kbp", TableBytes(CNormFile::BadPixelTable, only)}}));
  fs.Put(
      L"other.zip",
      PythonZip("deflated", {{"gain.kqg", TableBytes(CNormFile::GainTable, MakeSet(2, 2, 0, true, false, false, 0))}}));
  // Three bytes that are no calibration document. Recognition goes by entry name and accepts the
  // archive, while Load reads the content and fails.
  fs.Put(L"cal.zip", PythonZip("deflated", {{"cal.cal", Bytes{1, 2, 3}}}));
  tqa::CRCalFile doc;
  doc.SetTag("Kind", "bare");
  CMemFile bare;
  ASSERT_TRUE(doc.Save(&bare, 0));
  fs.Put(L"bare.cal", Contents(bare));
  fs.Put(L"text.txt", std::string("not an archive"));

  EXPECT_TRUE(CNucPack::IsNucPack(&fs, L"p7.zip"));
  // A calibration pack need not hold a document; preset entries are enough to be recognised.
  EXPECT_TRUE(CCalPack::IsCalPack(&fs, L"p7.zip"));
  EXPECT_FALSE(CNucPack::IsNucPack(&fs, L"other.zip"));
  EXPECT_FALSE(CCalPack::IsCalPack(&fs, L"other.zip"));
  EXPECT_FALSE(CNucPack::IsNucPack(&fs, L"cal.zip"));
  EXPECT_TRUE(CCalPack::IsCalPack(&fs, L"cal.zip"));
  // The bare document is no archive and so not recognised as a pack, although CCalPack::Load
  // accepts it below.
  EXPECT_FALSE(CCalPack::IsCalPack(&fs, L"bare.cal"));
  EXPECT_FALSE(CNucPack::IsNucPack(&fs, L"text.txt"));
  EXPECT_FALSE(CNucPack::IsNucPack(&fs, L"missing.zip"));

  CNucPack p;
  ASSERT_TRUE(p.Load(&fs, L"p7.zip"));
  for (uint8_t i = 0; i < 7; ++i) EXPECT_EQ(p.nuc(i, false), nullptr);
  ASSERT_NE(p.nuc(7, false), nullptr);
  EXPECT_EQ(p.nuc(7, false)->preset(), 7);

  CCalPack c;
  // Gives the pack a preset beforehand, to show that loading a bare document removes it.
  c.nuc(2, true)->Create(2, 2, 2, true, true, false, false);
  ASSERT_TRUE(c.Load(&fs, L"bare.cal"));
  std::string kind;
  ASSERT_NE(c.cal(false), nullptr);
  EXPECT_TRUE(c.cal(false)->GetTag("Kind", kind));
  EXPECT_EQ(kind, "bare");
  EXPECT_EQ(c.nuc(2, false), nullptr);
  EXPECT_FALSE(c.Load(&fs, L"text.txt"));
  EXPECT_FALSE(c.Load(&fs, L"cal.zip"));  // a document that does not load
  EXPECT_FALSE(c.Load(&fs, L"missing.zip"));
}

TEST(Packs, ADamagedEntryFailsTheLoad) {
  const CNucFile s = MakeSet(8, 8, 0, true, false, false, 2);
  const Bytes gain = TableBytes(CNormFile::GainTable, s);
  // The entries are stored uncompressed, so a table byte can be found by its offset and changed
  // without disturbing a compressed stream.
  const Bytes stored = PythonZip("stored", {{"ps0.kqg", gain}, {"ps1.kqg", gain}});
  // The first entry's data begins after its 30-byte local header and name.
  const size_t data = 30 + 7;
  struct Case {
    const char* what;
    Bytes archive;
    const char* log;
  };
  std::vector<Case> cases;
  Bytes crc = stored;
  // Byte 500 lies 81 bytes past the 419-byte table header, inside gain 20. The table still has a
  // valid form, so the checksum is what catches the change.
  crc[data + 500] ^= 0x40;  // a gain value changes; the CRC no longer holds
  cases.push_back({"crc", crc, "fails its CRC"});
  // The central directory promises more bytes than the entry holds.
  Bytes longer = stored;
  // Finds the first central directory record by its signature. It belongs to ps0.kqg, the first
  // entry.
  const size_t central = std::string(longer.begin(), longer.end()).find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  uint32_t size;
  // In a central record the compressed size is at offset 20 and the uncompressed size at 24. Both
  // are raised by the same 1000, because they agree for a stored entry.
  std::memcpy(&size, &longer[central + 24], 4);
  size += 1000;
  std::memcpy(&longer[central + 24], &size, 4);
  std::memcpy(&longer[central + 20], &size, 4);
  cases.push_back({"declared", longer, "ps0.kqg"});
  for (const Case& c : cases) {
    for (int kind = 0; kind < 2; ++kind) {
      tqatest::LogCapture log;
      CMemFile f = FileOf(c.archive);
      bool loaded;
      if (kind == 0) {
        CNucPack p;
        loaded = p.Load(&f);
        // The second entry is intact, but the load stops at the damaged first one, so preset 1 is
        // absent as well.
        EXPECT_EQ(p.nuc(1, false), nullptr) << c.what;
      } else {
        CCalPack p;
        loaded = p.Load(&f);
      }
      EXPECT_FALSE(loaded) << c.what;
      EXPECT_NE(log.Take().find(c.log), std::string::npos) << c.what;
    }
  }
  // The undamaged archive loads.
  CMemFile f = FileOf(stored);
  CNucPack p;
  EXPECT_TRUE(p.Load(&f));
}

TEST(Packs, ACutTableStopsTheLoadAtItsPreset) {
  const CNucFile s = MakeSet(4, 4, 0, true, false, false, 1);
  Bytes cut = TableBytes(CNormFile::GainTable, s);
  // Drops the last of the 16 gains. The zip entry around it is correct, so the failure comes from
  // reading the table and not from the archive.
  cut.resize(cut.size() - 4);
  CMemFile f = FileOf(PythonZip("deflated", {{"ps0.kqg", TableBytes(CNormFile::GainTable, s)},
                                             {"ps2.kqg", cut},
                                             {"ps5.kqg", TableBytes(CNormFile::GainTable, s)}}));
  CNucPack p;
  EXPECT_FALSE(p.Load(&f));
  // Presets read before the failure stay in the pack although Load returned false, so a caller has
  // to look at the result and not at the presets.
  EXPECT_NE(p.nuc(0, false), nullptr);
  EXPECT_EQ(p.nuc(2, false), nullptr);
  EXPECT_EQ(p.nuc(5, false), nullptr);
}

TEST(Packs, EveryCutOfAnArchiveIsRefusedWithoutHarm) {
  CCalPack pack;
  pack.cal(true)->AddPage();
  *pack.nuc(1, true) = MakeSet(5, 5, 1, true, true, true, 9);
  CMemFile f;
  ASSERT_TRUE(pack.Save(&f));
  const Bytes whole = Contents(f);
  // A zip reader starts from the end record in the last 22 bytes, and no shorter prefix holds it
  // whole. The step of 7 keeps the number of loads small.
  for (size_t n = 0; n < whole.size(); n += 7) {
    CMemFile part = FileOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    CCalPack back;
    EXPECT_FALSE(back.Load(&part)) << n;
  }
}

namespace {

// A memory stream that claims 4 GiB more than it holds, as a stream on a large disk file
// whose archive ends beyond 4 GiB would.
class LargeFile : public CMemFile {
 public:
  // Reported positions are the real ones plus base, and the reported size is the real one plus
  // base and extra. Seek has to follow the same rule for the three to agree.
  explicit LargeFile(int64_t base, int64_t extra) : base_(base), extra_(extra) {}
  int64_t GetSize() override { return CMemFile::GetSize() + base_ + extra_; }
  int64_t GetPosition() override { return CMemFile::GetPosition() + base_; }
  int64_t Seek(int64_t offset, uint32_t origin) override {
    // An absolute offset loses the base before it reaches the memory stream, and one from the end
    // gains the extra bytes. A relative offset needs no change, since both sides move by the same
    // amount.
    if (origin == kBegin) offset -= base_;
    if (origin == kEnd) offset += extra_;
    return CMemFile::Seek(offset, origin) + base_;
  }

 private:
  int64_t base_;
  int64_t extra_;
};

}  // namespace

TEST(Packs, ArchivesPastFourGiBAreRefused) {
  CNucPack pack;
  *pack.nuc(0, true) = MakeSet(64, 64, 0, true, true, true, 1);
  CMemFile good;
  ASSERT_TRUE(pack.Save(&good));
  {
    // The content is a valid archive and the base is 0. What makes the load fail is the reported
    // size, 2^32 above the real one.
    LargeFile big(0, int64_t{1} << 32);
    big.Write(good.data(), static_cast<uint32_t>(good.size()));
    big.SeekToBegin();
    tqatest::LogCapture log;
    CNucPack back;
    EXPECT_FALSE(back.Load(&big));
    EXPECT_NE(log.Take().find("passes 4 GiB"), std::string::npos);
  }
}

TEST(Packs, SeekTableAnswersMinusOneWhereTheStreamCannotGo) {
  CMemFile f = FileOf(Bytes(100, 7));
  zlib_filefunc64_def table;
  tqa::FillZipFileFunctions(&table, &f, false);
  struct Case {
    // The seek function takes an unsigned offset, so a step backwards is passed as its 64-bit
    // wrapped value.
    uint64_t offset;
    int origin;
    long expected;
  };
  // Seeking past the end is allowed, as on a file; before the start the stream clamps.
  const Case cases[] = {{50, ZLIB_FILEFUNC_SEEK_SET, 0},
                        {500, ZLIB_FILEFUNC_SEEK_SET, 0},
                        {static_cast<uint64_t>(-10), ZLIB_FILEFUNC_SEEK_END, 0},
                        {static_cast<uint64_t>(-1000), ZLIB_FILEFUNC_SEEK_END, -1},
                        {10, ZLIB_FILEFUNC_SEEK_CUR, 0},
                        {static_cast<uint64_t>(-21), ZLIB_FILEFUNC_SEEK_CUR, -1}};
  for (const Case& c : cases) {
    // Each case starts from position 20 of the 100 bytes, which decides the relative ones: -21
    // would land at -1 and fails, while -10 from the end gives 90.
    f.SetPosition(20);
    EXPECT_EQ(table.zseek64_file(table.opaque, &f, c.offset, c.origin), c.expected) << c.offset << " " << c.origin;
  }
}

TEST(Packs, WritesThatFallShortAreReported) {
  // A document alone gives the same bytes every time (a table carries the time it was
  // written), so that every budget short of the archive can be tried.
  CCalPack pack;
  pack.cal(true)->AddPage();
  CMemFile whole;
  ASSERT_TRUE(pack.Save(&whole));
  const int64_t size = static_cast<int64_t>(whole.size());
  // Spreads about 97 budgets over the archive, with a step of at least 1 so that the loop ends for
  // a small one too.
  for (int64_t budget = 0; budget < size; budget += std::max<int64_t>(1, size / 97)) {
    tqatest::ShortFile f(budget);
    EXPECT_FALSE(pack.Save(&f)) << budget;
  }
  // Two cuts the even steps may miss: the last byte, and the whole 22-byte end record, which is
  // written last.
  for (int64_t budget : {size - 1, size - 22}) {
    tqatest::ShortFile f(budget);
    EXPECT_FALSE(pack.Save(&f)) << budget;
  }
  tqatest::ShortFile exact(size);
  EXPECT_TRUE(pack.Save(&exact));
  // Compares with the unlimited save, so the stream with an exact budget must have lost or added
  // nothing.
  EXPECT_EQ(Contents(exact), Contents(whole));

  CNucFile set = MakeSet(9, 9, 0, true, false, false, 1);
  *pack.nuc(2, true) = set;
  tqatest::MemFileSystem fs;
  // No file may grow past 100 bytes, less than one table header takes before compression, so the
  // path forms have to pass the failed write on as false.
  fs.sizeLimit = 100;
  EXPECT_FALSE(set.Save(&fs, L"set.zip"));
  EXPECT_FALSE(pack.Save(&fs, L"pack.zip"));
  CNucPack nucs;
  *nucs.nuc(0, true) = set;
  EXPECT_FALSE(nucs.Save(&fs, L"nucs.zip"));
  // With the limit lifted the same pack saves to the same path, so the earlier failure left
  // neither of them unusable.
  fs.sizeLimit = INT64_MAX;
  EXPECT_TRUE(nucs.Save(&fs, L"nucs.zip"));
}
