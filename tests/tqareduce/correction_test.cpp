// The correction record (Create, Init, the correction-set and table-file exchanges with
// their companion names, the payload in both forms against Python's struct, hostile
// sizes), the correction configuration record, and the calibration record through an info
// file.

#include "tqareduce/correction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "record_checks.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/nucfile.h"
#include "tqa/strings.h"
#include "tqareduce/infofile.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"

using tqa::reduce::CCorrectionCfgReduceObject;
using tqa::reduce::CCorrectionReduceObject;
using tqa::reduce::CRCalReduceObject;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::IReduceObject;
using tqatest::BaseFields;
using tqatest::Bytes;

namespace {

// Copies n elements out of a raw table so that they can be iterated by value. A null pointer gives
// an empty vector, whatever n is.
template <class T>
std::vector<T> Table(const T* p, uint64_t n) {
  return p ? std::vector<T>(p, p + n) : std::vector<T>();
}

// Every table of a record, as text, for comparisons.
std::string Describe(const CCorrectionReduceObject& r) {
  // Both dimensions, the flags and the preset go into the text, so two records compare equal only
  // if these match as well as the table contents. Validity, stream and version are left out; the
  // tests check those through BaseFields.
  const uint64_t n = r.numPixels();
  std::string out = std::to_string(r.width) + "x" + std::to_string(r.height) + " flags " +
                    std::to_string(r.tableFlags) + " preset " + std::to_string(r.preset);
  // The generic parameter lets one lambda take float, 16-bit, 8-bit and 32-bit tables.
  // std::to_string promotes the 8-bit flags to int, so they print as digits rather than
  // characters.
  const auto add = [&](const char* name, auto table) {
    out += std::string(" ") + name + ":";
    for (auto v : table) out += " " + std::to_string(v);
  };
  // Presence is judged by the pointer, not by tableFlags, which is printed separately. A record
  // whose flags and tables disagree therefore gives a text that shows it. The order g, o, f, m
  // must stay the one the Python script prints.
  if (r.gains) add("g", Table(r.gains, n));
  if (r.offsets) add("o", Table(r.offsets, n));
  if (r.badPixelFlags) add("f", Table(r.badPixelFlags, n));
  if (r.badPixelMap) add("m", Table(r.badPixelMap, n));
  return out;
}

// A record with recognisable values in the tables named.
CCorrectionReduceObject Filled(uint32_t w, uint32_t h, int preset, uint8_t tables) {
  // Tables that were not asked for stay null after Create, hence the test on each pointer in the
  // loop below.
  CCorrectionReduceObject r;
  r.Create(w, h, preset, tables);
  for (uint64_t i = 0; i < r.numPixels(); ++i) {
    // Gains run from 0.5 to 2.0 in steps of 0.25, which a float holds exactly, so their printed
    // form is the same in C++ and Python.
    if (r.gains) r.gains[i] = 0.5f + static_cast<float>(i % 7) / 4;
    // The remainder is cast to int before 150 is taken off; in unsigned arithmetic the negative
    // values would wrap. Pixel 0 gives -150, pixel 1 gives -113 and pixel 5 gives 35, so both
    // signs occur.
    if (r.offsets) r.offsets[i] = static_cast<int16_t>(static_cast<int>(i * 37 % 300) - 150);
    if (r.badPixelFlags) r.badPixelFlags[i] = i % 5 == 0;
    // Each pixel points to the next and the last one back to 0, so a 3x2 map is 1 2 3 4 5 0. It
    // differs from the identity map that Create writes, so a map left at its defaults is noticed.
    if (r.badPixelMap) r.badPixelMap[i] = static_cast<uint32_t>((i + 1) % r.numPixels());
  }
  return r;
}

}  // namespace

// Create adds tables to a record while size and preset stay the same, and starts afresh when
// either changes. New tables begin neutral: gain 1, offset 0, no bad pixels, and a map in which
// each pixel stands for itself.
TEST(CorrectionRecord, CreateAccumulatesResetsAndIgnoresEmptySizes) {
  CCorrectionReduceObject r;
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, IReduceObject::kNoFrame, 0xFF, 0, 0x10001, true}));
  // Bit 1 asks for gains, bit 2 for offsets, and bit 4 for the bad pixel flags and map together,
  // so 7 means all four tables. 640 x 512 is 327680 pixels, which makes 327679 the last index.
  r.Create(640, 512, 0, 7);
  ASSERT_NE(r.gains, nullptr);
  EXPECT_EQ(r.tableFlags, 7);
  EXPECT_EQ(r.preset, 0);
  EXPECT_EQ(r.gains[327679], 1.0f);
  EXPECT_EQ(r.offsets[100], 0);
  EXPECT_EQ(r.badPixelFlags[5], 0);
  EXPECT_EQ(r.badPixelMap[327679], 327679u);
  r.gains[5] = 3.0f;
  r.badPixelMap[2] = 9;
  r.Create(640, 512, 0, 1);  // nothing is re-initialised
  EXPECT_EQ(r.gains[5], 3.0f);
  EXPECT_EQ(r.badPixelMap[2], 9u);
  // Init rewrites just the tables named by its bits: 4 restores the bad pixel map to identity
  // while the changed gain of 3.0 stays.
  r.Init(4);
  EXPECT_EQ(r.badPixelMap[2], 2u);
  EXPECT_EQ(r.gains[5], 3.0f);

  // Each case starts from a 2x2 record that has gains only, and expected is the full text after a
  // second Create. A refused size has to leave that first state as it was: 65536 x 65536 is 2^32
  // pixels, one more than 32 bits can count.
  struct Case {
    const char* what;
    uint32_t w, h;
    int preset;
    uint8_t tables;
    std::string expected;
  };
  const Case cases[] = {
      {"the flags accumulate", 2, 2, 0, 2, "2x2 flags 3 preset 0 g: 1.000000 1.000000 1.000000 1.000000 o: 0 0 0 0"},
      {"another preset resets", 2, 2, 1, 4, "2x2 flags 4 preset 1 f: 0 0 0 0 m: 0 1 2 3"},
      {"another size resets", 1, 3, 0, 1, "1x3 flags 1 preset 0 g: 1.000000 1.000000 1.000000"},
      {"no pixels: no change", 0, 512, 0, 7, "2x2 flags 1 preset 0 g: 1.000000 1.000000 1.000000 1.000000"},
      {"too many pixels to number: no change", 65536, 65536, 0, 7,
       "2x2 flags 1 preset 0 g: 1.000000 1.000000 1.000000 1.000000"},
      {"preset -1 matches the unset preset", 2, 2, -1, 2,
       "2x2 flags 3 preset 255 g: 1.000000 1.000000 1.000000 1.000000 o: 0 0 0 0"},
  };
  for (const Case& c : cases) {
    CCorrectionReduceObject s;
    // For the -1 case the first call must use -1 too, because the point is that the stored 255
    // counts as the same preset. The flags then accumulate to 1 | 2 = 3 instead of being reset to
    // 2.
    s.Create(2, 2, c.preset == -1 ? -1 : 0, 1);
    s.Create(c.w, c.h, c.preset, c.tables);
    EXPECT_EQ(Describe(s), c.expected) << c.what;
  }
}

TEST(CorrectionRecord, PayloadsRoundTripForEveryTableCombination) {
  // Zero is included: a record without tables is saved as the 32-byte header alone. With all
  // tables, 3x2 pixels take 32 + 24 + 12 + 6 + 24 = 98 bytes. The tables follow each other without
  // padding, so the map then starts at 74, which is not a multiple of 4.
  for (uint8_t tables = 0; tables < 8; ++tables) {
    const CCorrectionReduceObject r = Filled(3, 2, 0, tables);
    const Bytes payload = tqatest::Saved(r);
    // Python reads the header and the tables at the offsets of the layout.
    const std::string seen = tqatest::Python(
        "import struct, sys\n"
        "b = bytes.fromhex(sys.argv[1])\n"
        "size, version, w, h, flags = struct.unpack_from('<IIIIB', b)\n"
        "assert b[17:32] == bytes(15)\n"
        "n, at, out = w * h, 32, '%dx%d flags %d' % (w, h, flags)\n"
        "for bit, code, name in ((1, 'f', 'g'), (2, 'h', 'o'), (4, 'B', 'f'), (4, 'I', 'm')):\n"
        "    if flags & bit:\n"
        "        v = struct.unpack_from('<%d%s' % (n, code), b, at)\n"
        "        at += struct.calcsize('<%d%s' % (n, code))\n"
        "        out += ' %s: %s' % (name, ' '.join(('%f' % x) if code == 'f' else str(x) for x in v))\n"
        "assert at == len(b) and size == 32 and version == 0x10001\n"
        "print(out)\n",
        {tqatest::Hex(payload.data(), payload.size())});
    std::string ours = Describe(r);
    // The payload carries no preset, so Python cannot print one. Nine characters are the length of
    // " preset 0"; a preset of more than one digit would need a longer cut.
    ours.erase(ours.find(" preset"), 9);
    EXPECT_EQ(seen, ours + "\n") << int(tables);
    CCorrectionReduceObject back;
    // A new record has preset 0xFF and the payload does not change it, so it is set here to let
    // the two descriptions match.
    back.preset = 0;
    ASSERT_TRUE(tqatest::LoadFrom(back, payload, 0x10001)) << int(tables);
    EXPECT_EQ(Describe(back), Describe(r)) << int(tables);
  }
}

TEST(CorrectionRecord, TheOlderPayloadFromPython) {
  // Typed width, height and flags in the stream's byte order, then the raw tables.
  for (bool swap : {false, true}) {
    // Only the 9-byte header follows the swap; the tables are little-endian in both runs. Flags 6
    // mean offsets plus the bad pixel pair, with no gains. The two flagged pixels, 1 and 4, are
    // the ones whose map entries point elsewhere, to 0 and 3.
    const Bytes payload = tqatest::FromHex(
        tqatest::Python("import struct, sys\n"
                        "e = '>' if sys.argv[1] == '1' else '<'\n"
                        "b = struct.pack(e + 'IIB', 2, 3, 6) + struct.pack('<6h', -3, -2, -1, 0, 1, 2)\n"
                        "b += bytes([0, 1, 0, 0, 1, 0]) + struct.pack('<6I', 0, 0, 2, 3, 3, 5)\n"
                        "print(b.hex())\n",
                        {swap ? "1" : "0"}));
    CCorrectionReduceObject r;
    // An arbitrary preset that has to survive the load, as this form does not carry one either.
    r.preset = 4;
    ASSERT_TRUE(tqatest::LoadFrom(r, payload, 0x10000, swap));
    EXPECT_EQ(Describe(r), "2x3 flags 6 preset 4 o: -3 -2 -1 0 1 2 f: 0 1 0 0 1 0 m: 0 0 2 3 3 5");
  }
}

TEST(CorrectionRecord, HostilePayloadsAreRefusedBeforeAnythingIsAllocated) {
  const Bytes good = tqatest::Saved(Filled(4, 4, 0, 7));
  // Overwrites one 32-bit header field in a copy of the good payload: the header size is at 0, the
  // version at 4, the width at 8 and the height at 12.
  const auto patched = [&](size_t at, uint32_t value) {
    Bytes b = good;
    std::memcpy(&b[at], &value, 4);
    return b;
  };
  struct Case {
    const char* what;
    Bytes payload;
    uint32_t version;
    const char* log;
  };
  // Guards the slices and patches below, which would run past the end of a shorter payload.
  ASSERT_GT(good.size(), 32u);
  const Bytes cut(good.begin(), good.end() - 1);
  Bytes shortHeader(good.begin(), good.begin() + 20);
  // A bare 9-byte header of the older form with no tables behind it. 65535 x 65535 is 4294836225,
  // which still fits 32 bits, so the refusal has to come from comparing the table sizes with the
  // payload's length.
  const Bytes huge =
      tqatest::FromHex(tqatest::Python("import struct\nprint(struct.pack('<IIB', 0xFFFF, 0xFFFF, 7).hex())\n"));
  const std::vector<Case> cases = {
      {"a header size other than 32", patched(0, 31), 0x10001, "payload header"},
      {"a later layout", patched(4, 0x20000), 0x10001, "not known"},
      {"a size the payload cannot hold", patched(8, 0x10000), 0x10001, "larger than the payload"},
      {"a pixel count beyond 32 bits", patched(12, 0x10000), 0x10001, "larger than the payload"},
      {"a cut table", cut, 0x10001, "larger than the payload"},
      {"a cut header", shortHeader, 0x10001, "cut short"},
      {"an older payload promising 4 GiB of tables", huge, 0x10000, "larger than the payload"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a message logged by one case cannot satisfy the next. The
    // text is checked as well as the result, to show that the load failed for the intended reason.
    tqatest::LogCapture log;
    CCorrectionReduceObject r;
    EXPECT_FALSE(tqatest::LoadFrom(r, c.payload, c.version)) << c.what;
    EXPECT_NE(log.Take().find(c.log), std::string::npos) << c.what;
  }
}

TEST(CorrectionRecord, CompanionNamesAndTableFiles) {
  struct Case {
    std::wstring path;
    std::wstring names[3];
  };
  // A known extension is replaced whatever its case, while an unknown one such as .raw is kept and
  // the new one appended. A dot in a folder name does not count as the start of an extension.
  const Case cases[] = {
      {L"d/set.KQO", {L"d/set.kqg", L"d/set.kqo", L"d/set.kbp"}},
      {L"d/set.kbp", {L"d/set.kqg", L"d/set.kqo", L"d/set.kbp"}},
      {L"d/set", {L"d/set.kqg", L"d/set.kqo", L"d/set.kbp"}},
      {L"d/set.raw", {L"d/set.raw.kqg", L"d/set.raw.kqo", L"d/set.raw.kbp"}},
      {L"d.x/set", {L"d.x/set.kqg", L"d.x/set.kqo", L"d.x/set.kbp"}},
  };
  for (const Case& c : cases) {
    std::wstring names[3];
    CCorrectionReduceObject::CompanionNames(c.path, names);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(names[k], c.names[k]) << tqa::toutf8(c.path);
  }

  // Saving under one companion's name writes the whole set, and loading by the bare name finds it
  // again. The preset travels in the files' subframe field, as the gain file shows.
  CCorrectionReduceObject r = Filled(5, 4, 2, 7);
  tqatest::MemFileSystem fs;
  ASSERT_TRUE(r.Save(&fs, L"d/set.KQO"));
  tqa::CNormFile gain;
  ASSERT_TRUE(gain.Load(&fs, L"d/set.kqg"));
  EXPECT_EQ(gain.subframe(), 2);
  CCorrectionReduceObject back;
  back.preset = 2;
  ASSERT_TRUE(back.Load(&fs, L"d/set"));
  EXPECT_TRUE(back.valid);
  const std::string loaded = Describe(back);
  EXPECT_EQ(loaded, Describe(r));

  // The unset preset must arrive in the 16-bit field as 0xFFFF, not as 0x00FF, which would read as
  // preset 255.
  r.preset = 0xFF;  // taken as -1, widened
  ASSERT_TRUE(r.Save(&fs, L"d/unset"));
  ASSERT_TRUE(gain.Load(&fs, L"d/unset.kqg"));
  EXPECT_EQ(gain.subframe(), 0xFFFF);

  // Tables of different sizes, or a file of another kind, are refused untouched.
  const CCorrectionReduceObject small = Filled(2, 2, 0, 2);
  // Replaces just the offset file, so the set now has 2x2 offsets beside 5x4 gains and bad pixels.
  // The failed load must leave the earlier contents of the record in place.
  ASSERT_TRUE(small.Save(&fs, L"d/set.kqo"));
  EXPECT_FALSE(back.Load(&fs, L"d/set"));
  EXPECT_EQ(Describe(back), loaded);
  // Puts gain data under an offset name. This relies on the gain file of the first save still
  // being there.
  fs.Put(L"d/mixed.kqo", *fs.Get(L"d/set.kqg"));
  EXPECT_FALSE(back.Load(&fs, L"d/mixed"));
  EXPECT_FALSE(back.Load(&fs, L"d/none"));
  EXPECT_EQ(Describe(back), loaded);

  // Sizes beyond the files' 16-bit fields are not cut.
  CCorrectionReduceObject wide;
  // 70000 is above 65535; cut to 16 bits it would become 4464. The save has to fail without
  // leaving a gain file behind.
  wide.Create(70000, 1, 0, 1);
  ASSERT_NE(wide.gains, nullptr);
  tqatest::LogCapture log;
  EXPECT_FALSE(wide.Save(&fs, L"d/wide"));
  EXPECT_NE(log.Take().find("16-bit"), std::string::npos);
  EXPECT_EQ(fs.Get(L"d/wide.kqg"), nullptr);
  EXPECT_TRUE(CCorrectionReduceObject().Save(&fs, L"d/empty"));  // nothing to save
}

TEST(CorrectionRecord, CorrectionSetsBothWays) {
  // Tables 5 are gains and the bad pixel pair, so the set must report null offsets.
  const CCorrectionReduceObject r = Filled(4, 3, 5, 5);
  tqa::CNucFile set;
  ASSERT_TRUE(r.WriteToNucFile(set));
  EXPECT_EQ(set.preset(), 5);
  EXPECT_EQ(set.offsets(), nullptr);
  CCorrectionReduceObject back;
  // Size and preset equal those of the set, so a plain Create would merely add tables and keep
  // these offsets. The import has to drop them for the flags to end at 5.
  back.Create(4, 3, 5, 2);  // the offsets go: the set has none
  back.CreateFromNucFile(set);
  EXPECT_EQ(Describe(back), Describe(r));
  // A record without tables cannot become a correction set, although saving one to table files
  // succeeds as a no-op.
  EXPECT_FALSE(CCorrectionReduceObject().WriteToNucFile(set));
  CCorrectionReduceObject wide;
  wide.Create(70000, 1, 0, 1);
  EXPECT_FALSE(wide.WriteToNucFile(set));
}

TEST(CorrectionRecord, CopiesAndDuplicatesOwnTheirTables) {
  CCorrectionReduceObject r = Filled(3, 3, 1, 7);
  r.valid = true;
  r.stream = 2;
  // Set to the older version on purpose: the duplicate keeps validity, preset and stream but comes
  // out with the current version, 0x10001.
  r.version = 0x10000;
  auto dup = std::dynamic_pointer_cast<CCorrectionReduceObject>(r.Duplicate());
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(BaseFields::Of(*dup), (BaseFields{true, IReduceObject::kNoFrame, 1, 2, 0x10001, true}));
  EXPECT_EQ(Describe(*dup), Describe(r));
  EXPECT_NE(dup->gains, r.gains);
  CCorrectionReduceObject copy(r);
  CCorrectionReduceObject assigned;
  // Gives the target tables of another size first, so the assignment has to replace existing ones.
  // Changing the source afterwards must show in neither copy; both keep 0.5, the value Filled
  // gives pixel 0.
  assigned.Create(2, 2, 0, 1);
  assigned = r;
  r.gains[0] = 42;
  EXPECT_EQ(copy.gains[0], 0.5f);
  EXPECT_EQ(assigned.gains[0], 0.5f);
  // Default drops the tables and their flags but leaves the preset, which here stays 1.
  r.Default();
  EXPECT_EQ(r.gains, nullptr);
  EXPECT_EQ(r.tableFlags, 0);
  EXPECT_EQ(r.preset, 1);

  CReduceObjectArray array;
  // With true a missing record is created and given the preset asked for; with false the call only
  // looks up, returning the same object for 3 and null for 4.
  auto made = array.GetCorrection(3, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->preset, 3);
  EXPECT_EQ(array.GetCorrection(3, false), made);
  EXPECT_EQ(array.GetCorrection(4, false), nullptr);
  auto cfg = array.GetCorrectionCfg(true);
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(array.GetCorrectionCfgForStream(0, false), cfg);
}

TEST(CorrectionCfg, DefaultsAndDuplicate) {
  CCorrectionCfgReduceObject c;
  EXPECT_EQ(BaseFields::Of(c), (BaseFields{true, IReduceObject::kNoFrame, 0xFF, 0, 0x10000, false}));
  EXPECT_TRUE(c.applyGainOffset && c.applyBadPixels && c.clampOutput);
  EXPECT_EQ(c.clampMin, 0.0);
  EXPECT_EQ(c.clampMax, 16383.0);
  c.clampMax = 4095;
  c.applyBadPixels = false;
  auto dup = std::dynamic_pointer_cast<CCorrectionCfgReduceObject>(c.Duplicate());
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->clampMax, 4095);
  EXPECT_FALSE(dup->applyBadPixels);
  // Default turns valid back on, since a configuration starts out valid, unlike the correction and
  // calibration records.
  c.valid = false;
  c.Default();
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.clampMax, 16383.0);
  EXPECT_FALSE(c.Save(nullptr, 0));  // not stored
}

TEST(CalibrationRecord, RoundTripsThroughAnInfoFileAndDuplicatesDeeply) {
  auto record = tqa::reduce::reduceObjectFactory()->Create<CRCalReduceObject>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(BaseFields::Of(*record), (BaseFields{false, IReduceObject::kNoFrame, 0xFF, 0, 0x10000, true}));
  EXPECT_STREQ(record->GetName(), "RCal");
  record->valid = true;
  record->stream = 1;
  record->calFile.SetTag("Maker", "bench");
  auto page = record->calFile.AddPage();
  page->AddPoint(20, 0.98, 1000, true);
  page->AddPoint(60, 0.98, 3000, true);
  page->tags.push_back({"Lens", "L1"});
  // Preset 1 with tables 3, that is gains and offsets. The record is copied into shared ownership
  // because the array holds shared pointers.
  auto correction = std::make_shared<CCorrectionReduceObject>(Filled(3, 2, 1, 3));
  correction->valid = true;
  CReduceObjectArray array;
  array.push_back(record);
  array.push_back(correction);

  tqa::CMemFile file;
  ASSERT_TRUE(tqa::reduce::SaveInfoFile(&file, array, 0));
  // Saving leaves the position at the end, so the file is rewound before each load.
  file.SeekToBegin();
  CReduceObjectArray loaded;
  ASSERT_TRUE(tqa::reduce::LoadInfoFile(&file, loaded, 0));
  auto back = loaded.GetObjectOfTypeForStream<CRCalReduceObject>(1, -1, false);
  ASSERT_NE(back, nullptr);
  // The same document as one loaded straight from the record's payload.
  CRCalReduceObject direct;
  // Both sides of the comparison have been through one load, so it shows that the info file adds
  // or loses nothing compared with the bare payload.
  ASSERT_TRUE(tqatest::LoadFrom(direct, tqatest::Saved(*record), 0x10000));
  EXPECT_EQ(tqatest::Saved(*back), tqatest::Saved(direct));
  EXPECT_EQ(BaseFields::Of(*back), BaseFields::Of(*record));
  ASSERT_EQ(back->calFile.page(0)->pointCount(), 2u);
  EXPECT_EQ(back->calFile.page(0)->points[1]->measurement, 3000);
  EXPECT_EQ(back->calFile.page(0)->tags[0].value, "L1");
  EXPECT_EQ(back->calFile.pageCount(), 1u);
  std::string maker;
  EXPECT_TRUE(back->calFile.GetTag("Maker", maker));
  // The correction payload has no preset, so the info file itself must restore it; otherwise this
  // lookup by preset would find nothing.
  auto correctionBack = loaded.GetCorrection(1, false);
  ASSERT_NE(correctionBack, nullptr);
  EXPECT_EQ(Describe(*correctionBack), Describe(*correction));

  // The flag leaves both out, saving and loading.
  tqa::CMemFile skipped;
  ASSERT_TRUE(tqa::reduce::SaveInfoFile(&skipped, array, tqa::reduce::SkipCorrectionAndCalibration));
  EXPECT_LT(skipped.size(), file.size() / 4);
  // The full file is read again, so both records are present in it and it is the loading side that
  // leaves them out.
  file.SeekToBegin();
  CReduceObjectArray without;
  ASSERT_TRUE(tqa::reduce::LoadInfoFile(&file, without, tqa::reduce::SkipCorrectionAndCalibration));
  EXPECT_EQ(without.GetObjectOfTypeForStream<CRCalReduceObject>(1, -1, false), nullptr);
  EXPECT_EQ(without.GetCorrection(1, false), nullptr);

  auto dup = std::dynamic_pointer_cast<CRCalReduceObject>(record->Duplicate());
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->stream, 1);
  // Pages are reached through pointers, so a shallow copy would let this change show up in the
  // original.
  dup->calFile.page(0)->tags[0].value = "changed";
  EXPECT_EQ(record->calFile.page(0)->tags[0].value, "L1");

  record->Default();
  EXPECT_FALSE(record->valid);
  // Comparing payloads with a new record's shows that Default clears the tags and pages as well as
  // the valid flag.
  EXPECT_EQ(tqatest::Saved(*record), tqatest::Saved(CRCalReduceObject()));
  EXPECT_EQ(record->calFile.pageCount(), 0u);
}
