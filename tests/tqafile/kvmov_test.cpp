// The format "KVMOV", opening: recordings written by an independent writer of the
// family's layout (tests/peers/kvmov_files.py) probe and open as their headers say, with
// the exact log line of each refusal; the header keys and point tables of an open set
// read as the files hold them (the cells as Python's csv module reads them).

#include "tqafile/kvmovfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "logcapture.h"
#include "memfilesystem.h"
#include "peer_frames.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/reduceobjectarray.h"

using tqa::EDataType;
using tqa::file::CKVMOVImagerFile;
namespace kvmov = tqa::file::kvmov;

namespace {

// The fixtures, written once per program by the independent writer.
struct SFixtures {
  // Held by reference: the struct keeps nothing alive, so the directory must outlive every use of
  // a path built from it. It belongs to what Get returns.
  const tqatest::TempDir& dir;
  // Gives the wide form that Open takes; the narrow form from dir.file is what the expected log
  // lines are built with.
  std::wstring path(const std::string& name) const { return tqa::towide(dir.file(name)); }
};

// Builds a new view on each call, so callers can ask for a path or the directory without keeping
// anything between tests.
SFixtures Fixtures() { return {tqatest::PeerFrames::Get("kvmov_files.py").dir()}; }

// Fixtures are real files written by a separate program, so they are opened through the platform's
// file system; only the test of mask data that does not open puts a memory file system in its
// place.
tqa::IFileSystem* Native() { return tqa::fileSystem(); }

// Opens the fixture; log receives the Open lines' texts after the time stamp, one per line.
bool OpenCase(CKVMOVImagerFile& file, const std::string& name, uint32_t flags, std::string& log) {
  // Has to exist before Open runs, since the lines are collected from it right after the call.
  tqatest::LogCapture capture;
  const bool ok = file.Open(Native(), Fixtures().path(name), flags);
  const std::string text = capture.Take();
  log.clear();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Searching for the function name does two things: it drops lines logged by other functions,
    // and it gives the place where the time stamp ends. An empty log therefore means no line from
    // Open, not that nothing at all was logged.
    const size_t at = line.find("CKVMOVImagerFile::Open(");
    if (at == std::string::npos) continue;
    // getline cuts at the newline only, so a line ending in CR LF would keep its CR and fail the
    // exact comparison with Line. The CR stands behind the match, so the position found above
    // stays valid.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    log += line.substr(at) + "\n";
  }
  return ok;
}

// Builds the whole expected log of a refusal, path and final newline included. Comparing it for
// equality with the log of OpenCase checks the text and also that exactly one line was written.
std::string Line(const std::string& name, const std::string& text) {
  return "CKVMOVImagerFile::Open(" + Fixtures().dir.file(name) + "): " + text + "\n";
}

// Both switches are static and so shared by every test of the program. The destructor puts them
// back even when an ASSERT leaves the test early; it sets them to true whatever they were before.
struct SSwitches {
  ~SSwitches() {
    CKVMOVImagerFile::setEnabled(true);
    CKVMOVImagerFile::setNonTarviskFileSupport(true);
  }
};

TEST(KVMOVFamily, ExtensionsNamesAndNumbers) {
  // Two flag bits pick the extension independently: 16 turns "mov" into "img" and 8 turns the
  // leading "kv" into "qv", so 24, which is 16 + 8, gives ".qvimg".
  EXPECT_EQ(kvmov::DefaultExtension(0), L".kvmov");
  EXPECT_EQ(kvmov::DefaultExtension(16), L".kvimg");
  EXPECT_EQ(kvmov::DefaultExtension(8), L".qvmov");
  EXPECT_EQ(kvmov::DefaultExtension(24), L".qvimg");
  tqa::reduce::CReduceObjectArray records;
  // Bit 2 has no say in the extension: 8 | 2 gives the same result as 8 alone.
  EXPECT_EQ(CKVMOVImagerFile::GetDefaultExtension(records, 8 | 2), L".qvmov");

  // The tag's kind is kept and only the character behind it replaced: "-SF1" with preset 6 becomes
  // "-SF6", and an "x" in the digit's place is replaced as well. An empty result means the name
  // has no set members: "-P3" is no tag, ".qvmov" is not taken, and preset 8 lies beyond 0 to 7.
  const struct {
    const wchar_t* path;
    uint32_t preset;
    const wchar_t* member;
  } members[] = {
      {L"/d/run-PS3.kvmov", 0, L"/d/run-PS0.kvmov"}, {L"/d/run-SF1.kvimg", 6, L"/d/run-SF6.kvimg"},
      {L"/d/run-P3.kvmov", 0, L""},                 {L"/d/run-PS3.qvmov", 1, L""},
      {L"/d/run-PS3.kvmov", 8, L""},                {L"run-SFx.kvmov", 7, L"run-SF7.kvmov"},
  };
  for (const auto& c : members) EXPECT_EQ(kvmov::SetMemberName(c.path, c.preset), c.member) << tqa::toutf8(c.path);

  // Blanks around the number and a leading plus sign are accepted.
  EXPECT_EQ(kvmov::ReadInteger(" 12 "), 12);
  EXPECT_EQ(kvmov::ReadInteger("+3"), 3);
  EXPECT_EQ(kvmov::ReadInteger("-1"), -1);
  // The whole text must be a number, so "12abc" gives no value rather than 12. The last text has
  // twenty nines, more than 64 bits can hold, and gives no value instead of a wrapped or clamped
  // one.
  for (const char* bad : {"", "12abc", "abc", "1.5", "99999999999999999999"}) {
    EXPECT_FALSE(kvmov::ReadInteger(bad)) << bad;
  }
  EXPECT_EQ(kvmov::ReadDecimal("1e-3"), 1e-3);
  // The decimal sign is a point whatever the user's locale would write.
  EXPECT_FALSE(kvmov::ReadDecimal("1,5"));
  // "nan" gives no value, although the C library's own number parsing would accept it.
  EXPECT_FALSE(kvmov::ReadDecimal("nan"));

  // Orders 1 to 31 need order + 1 coefficients, so 31 fills the limit of 32 and 32 already exceeds
  // it. Orders -1 and -2 are forms of their own with two coefficients each. Any other order gives
  // 0, which stands for no usable polynomial.
  const struct {
    int64_t order;
    uint32_t count;
  } orders[] = {{0, 0}, {1, 2}, {2, 3}, {31, 32}, {32, 0}, {-1, 2}, {-2, 2}, {-3, 0}, {int64_t{1} << 40, 0}};
  for (const auto& c : orders) EXPECT_EQ(kvmov::CoefficientCount(c.order), c.count) << c.order;
  // The base is a run of one bits that must cover the preset number. Base 3 covers 0 to 3, so
  // preset 5 widens it to 7 and preset 2 leaves it alone. It does not fall below 3, even for
  // preset 1, and preset 16 needs five bits, hence 31.
  EXPECT_EQ(kvmov::WidenMaskBase(3, 5), 7);
  EXPECT_EQ(kvmov::WidenMaskBase(3, 2), 3);
  EXPECT_EQ(kvmov::WidenMaskBase(0, 1), 3);
  EXPECT_EQ(kvmov::WidenMaskBase(1, 16), 31);
}

TEST(KVMOVOpen, DataTypes) {
  // The names do not follow the enumeration: "Int8" in a header means the unsigned type and
  // "SInt8" the signed one, while "uint8" is not known at all. Letter case does not matter where
  // the name is known, as "flt32" shows. None marks a file that Open must refuse.
  const struct {
    const char* name;
    EDataType type;
  } cases[] = {
      {"Int8", EDataType::UInt8},   {"SInt8", EDataType::Int8},   {"Int16", EDataType::Int16},
      {"UInt16", EDataType::UInt16}, {"Int32", EDataType::Int32}, {"UInt32", EDataType::UInt32},
      {"Int64", EDataType::Int64},  {"Flt32", EDataType::Flt32},  {"Flt64", EDataType::Flt64},
      {"RGB24", EDataType::RGB24},  {"RGB48", EDataType::RGB48},  {"flt32", EDataType::Flt32},
      {"uint8", EDataType::None},   {"Float", EDataType::None},
  };
  for (const auto& c : cases) {
    const std::string name = std::string("type_") + c.name + ".kvmov";
    CKVMOVImagerFile file;
    std::string log;
    const bool ok = OpenCase(file, name, 0, log);
    EXPECT_EQ(ok, c.type != EDataType::None) << c.name;
    if (ok) {
      EXPECT_EQ(file.dataType(), c.type) << c.name;
      // The formula stands for 24 bytes of frame data and 4 pixels to a frame, with whole-number
      // division. A type of 1 byte gives 6 frames and RGB48 with 6 bytes gives 1. Int64 gives 24 /
      // 8 / 4 = 0, so a file too short for one frame still opens.
      EXPECT_EQ(file.numFrames(), 24 / kvmov::BytesPerPixel(c.type) / 4) << c.name;
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(log, Line(name, "Preset 0: Failed to read image size or data type.")) << c.name;
    }
  }
}

TEST(KVMOVOpen, ByteOrderFramesAndKeys) {
  for (const auto& [name, swapped] : std::vector<std::pair<std::string, bool>>{
           {"order_HL", true}, {"order_hl", false}, {"order_LH", false}, {"order_none", false}}) {
    CKVMOVImagerFile file;
    std::string log;
    ASSERT_TRUE(OpenCase(file, name + ".kvmov", 0, log)) << name;
    // Only the exact text "HL" marks swapped data. Unlike the data type names, lower case does not
    // count, and "LH" or a missing key leaves the bytes as stored.
    EXPECT_EQ(file.byteSwapped(0), swapped) << name;
  }
  for (const char* name : {"frames1000.kvmov", "frames1100.kvmov"}) {
    CKVMOVImagerFile file;
    std::string log;
    ASSERT_TRUE(OpenCase(file, name, 0, log));
    EXPECT_EQ(file.numFrames(), 5u) << name;
    EXPECT_EQ(file.width(), 10u);
    EXPECT_EQ(file.height(), 10u);
  }

  CKVMOVImagerFile file;
  std::string log;
  ASSERT_TRUE(OpenCase(file, "itime.kvmov", 0, log));
  // Key names match in any letter case. Values come back as the text in the header, so the
  // non-numeric "fast" is returned as it stands, and an unknown key gives an empty text rather
  // than an error.
  const struct {
    const char* name;
    int32_t preset;
    const char* value;
  } lookups[] = {{"ITime", 2, "20"}, {"itime", 1, "10"}, {"ITime", -1, "10"}, {"ITIME", -2, "10"},
                 {"FRate", 0, "fast"}, {"Missing", 3, ""},  {"KeyWrd", -1, "IMG"}};
  for (const auto& c : lookups) EXPECT_EQ(file.GetTagValue(c.name, c.preset), c.value) << c.name << c.preset;
  // Checked first because index 0 is read next.
  ASSERT_GT(file.nTags(), 0u);
  EXPECT_EQ(file.GetTagName(0), "HdSize");
  // An index equal to the count is one past the last key; name and value both read as empty there.
  EXPECT_EQ(file.GetTagName(file.nTags()), "");
  EXPECT_EQ(file.GetTagValue(file.nTags()), "");
  // The lower-case name must find the existing key instead of adding a second one, so the new
  // value shows under "ITime".
  file.SetTagValue("itime", "30");
  EXPECT_EQ(file.GetTagValue("ITime", 1), "30");
  // A key not present before goes to the end of the list, leaving the indexes of the others as
  // they were.
  file.SetTagValue("NewKey", "v");
  EXPECT_EQ(file.GetTagName(file.nTags() - 1), "NewKey");
}

TEST(KVMOVOpen, Polynomials) {
  // Order 0 together with zero coefficients stands for a preset without an override. A polynomial
  // that is incomplete, too long or not numeric ends in that state while the file still opens. The
  // two "polygood" rows differ only in the temperature order, which belongs to one preset and not
  // to its neighbour.
  const struct {
    const char* name;
    uint32_t preset;
    int32_t order;
    std::vector<double> coeffs;  // the first three stored values
    int32_t tempOrder;
  } cases[] = {
      {"poly1.kvmov", 1, 0, {0, 0, 0}, 0},          // Coeff2 missing: no override
      {"polyminus.kvmov", 0, -1, {0.25, 4, 0}, 0},  // exactly two coefficients
      {"polyminus.kvmov", 5, -1, {0.25, 4, 0}, 0},
      {"polyhuge.kvmov", 0, 0, {0, 0, 0}, 0},  // more than 32 coefficients
      {"polytext.kvmov", 0, 0, {0, 0, 0}, 0},
      {"polygood.kvmov", 2, 2, {1, 0.5, 0.125}, 0},
      {"polygood.kvmov", 3, 2, {1, 0.5, 0.125}, 1},
  };
  for (const auto& c : cases) {
    CKVMOVImagerFile file;
    std::string log;
    ASSERT_TRUE(OpenCase(file, c.name, 0, log)) << c.name;
    EXPECT_EQ(file.polyOrder(c.preset), c.order) << c.name << c.preset;
    EXPECT_EQ(file.tempPolyOrder(c.preset), c.tempOrder) << c.name << c.preset;
    // Three places are read even where the order uses two: for order -1 the third must still be 0,
    // so places beyond the count are not filled with leftovers.
    for (size_t i = 0; i < c.coeffs.size(); ++i) EXPECT_EQ(file.coefficients(c.preset)[i], c.coeffs[i]) << c.name << i;
  }
  CKVMOVImagerFile file;
  std::string log;
  ASSERT_TRUE(OpenCase(file, "polygood.kvmov", 0, log));
  // Preset 3 has temperature order 1 and therefore two coefficients, an offset of 273.15 and a
  // slope of 1e-3. Preset 2 has none, so its first one stays 0.
  EXPECT_EQ(file.tempCoefficients(3)[0], 273.15);
  EXPECT_EQ(file.tempCoefficients(3)[1], 1e-3);
  EXPECT_EQ(file.tempCoefficients(2)[0], 0.0);
  EXPECT_GE(file.calibration().pageCount(), 8u);  // overrides on every preset add the pages
}

TEST(KVMOVOpen, Masks) {
  // With version 1 the marked presets come from the mask's own list, and the base is wide enough
  // for the highest of them: presets 0, 2 and 5 need 7, presets 1 and 3 only 3. In the rows of
  // version 0 preset 6 alone is marked and the base stays 3. The last two rows are masks that are
  // turned down.
  const struct {
    const char* name;
    bool abated;
    int32_t version;
    int32_t base;
    std::vector<bool> presets;
  } cases[] = {
      {"mask_used025.kvmov", true, 1, 7, {true, false, true, false, false, true, false, false}},
      {"mask_nouse.kvmov", true, 0, 3, {false, false, false, false, false, false, true, false}},
      {"mask_used13.kvmov", true, 1, 3, {false, true, false, true, false, false, false, false}},
      {"mask_noversion.kvmov", true, 0, 3, {false, false, false, false, false, false, true, false}},
      {"mask_wide.kvmov", false, 0, 3, {false, false, false, false, false, false, false, false}},
      {"mask_count.kvmov", false, 0, 3, {false, false, false, false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    CKVMOVImagerFile file;
    std::string log;
    // Even a mask that is turned down must not make Open fail; the recording is then read as an
    // ordinary one.
    ASSERT_TRUE(OpenCase(file, c.name, 0, log)) << c.name;
    // A mask that is not used says why, in one line naming it.
    if (c.abated) {
      EXPECT_EQ(log, "") << c.name;
    } else {
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
      EXPECT_NE(log.find(".msk (the subframe mask) "), std::string::npos) << log;
      EXPECT_NE(log.find("the set is read without its subframe mask"), std::string::npos) << log;
    }
    EXPECT_EQ(file.IsAbated(), c.abated) << c.name;
    EXPECT_EQ(file.maskVersion(), c.version) << c.name;
    if (c.abated) {
      // The base has a meaning only with a mask in use, so it is left unchecked for the other
      // rows.
      EXPECT_EQ(file.maskBase(), c.base) << c.name;
    }
    // All eight presets are compared, so a mask turned down halfway must not leave some of them
    // marked.
    for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(file.presetAbated(p), c.presets[p]) << c.name << " preset " << p;
  }
}

TEST(KVMOVOpen, SetsAndSubframes) {
  {
    CKVMOVImagerFile file;
    std::string log;
    // The path names only one member; the flag makes Open look for the others beside it. Preset 1
    // has no file, and that gap must not end the search or refuse the set.
    ASSERT_TRUE(OpenCase(file, "run-PS2.kvmov", tqa::file::kFlagWholeFileSet, log));
    EXPECT_TRUE(file.hasPreset(0));
    EXPECT_TRUE(file.hasPreset(2));
    EXPECT_FALSE(file.hasPreset(1));
    // The initial preset is the one the given path names, not the lowest one found.
    EXPECT_EQ(file.GetInitialPreset(), 2);
    EXPECT_TRUE(file.IsPresetSequencing());
    EXPECT_TRUE(file.IsSuperframing());
    // Frames of a sequenced set are counted over all its files: 2 of one and 3 of the other.
    EXPECT_EQ(file.numFrames(), 2u + 3u);
    // Each file's own suffixed key wins over the other's; -2 is the initial preset.
    EXPECT_EQ(file.GetTagValue("ITime", -2), "7");
    EXPECT_EQ(file.GetTagValue("ITime", 0), "5");
    // Writing back the offset just read must change nothing.
    file.setStreamOffset(file.streamOffset());
    EXPECT_EQ(file.streamOffset(), 0);
  }
  // Without the flag "run-PS2" opens alone as preset 2, although other members lie beside it.
  // "run-PSx" has no digit and opens alone as preset 0 even with the flag. In the two mismatch
  // rows the message names preset 1 whichever file was given, because the comparison is against
  // the first preset of the set, not against the file in the path.
  const struct {
    const char* name;
    uint32_t flags;
    int preset;  // -1: refused
    const char* message;
  } cases[] = {
      {"run-PS2.kvmov", 0, 2, ""},
      {"run-PSx.kvmov", tqa::file::kFlagWholeFileSet, 0, ""},
      {"subframe_3.kvmov", 0, 3, ""},
      {"subframe_8.kvmov", 0, -1, "Subframe tag out of range."},
      {"subframe_minus1.kvmov", 0, -1, "Subframe tag out of range."},
      {"subframe_text.kvmov", 0, -1, "Subframe tag out of range."},
      {"missing.kvmov", 0, -1, "Can't load header."},
      {"sz-PS0.kvmov", tqa::file::kFlagWholeFileSet, -1,
       "Preset 1: Image size and data type don't match first preset."},
      {"ty-PS1.kvmov", tqa::file::kFlagWholeFileSet, -1,
       "Preset 1: Image size and data type don't match first preset."},
      {"badwidth.kvmov", 0, -1, "Preset 0: Failed to read image size or data type."},
      {"nowidth.kvmov", 0, -1, "Preset 0: Failed to read image size or data type."},
  };
  for (const auto& c : cases) {
    CKVMOVImagerFile file;
    std::string log;
    const bool ok = OpenCase(file, c.name, c.flags, log);
    EXPECT_EQ(ok, c.preset >= 0) << c.name;
    // A successful Open writes no line of its own, so the log must be empty there and exactly one
    // line in the refused cases.
    EXPECT_EQ(log, c.message[0] != 0 ? Line(c.name, c.message) : "") << c.name;
    if (ok) {
      EXPECT_EQ(file.GetInitialPreset(), c.preset) << c.name;
      EXPECT_FALSE(file.IsPresetSequencing()) << c.name;
      for (int p = 0; p < 8; ++p) EXPECT_EQ(file.hasPreset(p), p == c.preset) << c.name << p;
    } else {
      // A refused Open leaves the object empty: keys and presets read before the refusal must not
      // remain visible.
      EXPECT_EQ(file.nTags(), 0u) << c.name;
      for (int p = 0; p < 8; ++p) EXPECT_FALSE(file.hasPreset(p)) << c.name << p;
    }
  }
}

TEST(KVMOVOpen, ProbeAndSwitches) {
  SSwitches restore;
  // The probe and Open answer different questions and may disagree both ways. "headeronly" fails
  // the probe but opens with 0 frames, while "camera_empty" passes the probe and is then refused.
  // An include file given by itself has no image size and is refused like a bad header.
  const struct {
    const char* name;
    bool nonTarvisk;
    bool probe;
    bool opens;
    const char* message;
  } cases[] = {
      {"camera_plain.kvmov", true, true, true, ""},
      {"camera_plain.kvmov", false, false, false, "Non Ombrisk file found, but support not enabled."},
      {"camera_inc.kvmov", false, true, true, ""},
      {"camera_empty.kvmov", false, true, false, "Non Ombrisk file found, but support not enabled."},
      {"headeronly.kvmov", true, false, true, ""},
      {"type_uint8.kvmov", true, false, false, "Preset 0: Failed to read image size or data type."},
      {"camera.inc", true, false, false, "Preset 0: Failed to read image size or data type."},
  };
  for (const auto& c : cases) {
    // Set anew for each row, since the static switch would otherwise carry over from the row
    // before.
    CKVMOVImagerFile::setNonTarviskFileSupport(c.nonTarvisk);
    EXPECT_EQ(CKVMOVImagerFile::CanOpen(Native(), Fixtures().path(c.name), 0), c.probe) << c.name;
    CKVMOVImagerFile file;
    std::string log;
    EXPECT_EQ(OpenCase(file, c.name, 0, log), c.opens) << c.name;
    EXPECT_EQ(log, c.message[0] != 0 ? Line(c.name, c.message) : "") << c.name;
    if (c.opens) {
      EXPECT_EQ(file.numFrames(), std::string(c.name) == "headeronly.kvmov" ? 0u : 1u) << c.name;
    }
  }
  CKVMOVImagerFile::setNonTarviskFileSupport(true);
  // With the format switched off, the probe and Open both say no and Open stays silent. This is
  // the one refusal in this test without a log line, so an empty log alone does not prove success.
  CKVMOVImagerFile::setEnabled(false);
  EXPECT_FALSE(CKVMOVImagerFile::CanOpen(Native(), Fixtures().path("camera_plain.kvmov"), 0));
  CKVMOVImagerFile file;
  std::string log;
  EXPECT_FALSE(OpenCase(file, "camera_plain.kvmov", 0, log));
  EXPECT_EQ(log, "");
  // Must be back on before the registry is asked, because its probe would otherwise turn the file
  // down; the restoring destructor runs only at the end of the test.
  CKVMOVImagerFile::setEnabled(true);

  // Registered, and found by the registry's probe.
  std::vector<std::string> names;
  tqa::file::imagerFileFactory()->formats(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "KVMOV"), names.end());
  // The caller names no format here: the registry has to pick it by probing, so the name of the
  // returned object shows that this format was chosen.
  const auto opened = tqa::file::imagerFileFactory()->Open(Native(), Fixtures().path("camera_plain.kvmov"), 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->GetName(), "KVMOV");
}

TEST(KVMOVOpen, UnitsAndBackground) {
  // A unit that is not recognised is no reason to refuse the file: "unit_eu99" opens and reads as
  // plain counts. The same number gives a temperature in "unit_eu6" but counts in "unit_raw6".
  const struct {
    const char* name;
    tqa::EUnit unit;
    tqa::ETempType scale;
  } cases[] = {
      {"unit_eu6.kvmov", tqa::EUnit::TemperatureUser, tqa::ETempType::Celsius},
      {"unit_raw6.kvmov", tqa::EUnit::Counts, tqa::ETempType::Celsius},
      {"unit_rgb.kvmov", tqa::EUnit::RGB24, tqa::ETempType::Celsius},
      {"unit_eu17.kvmov", tqa::EUnit::RadianceUser, tqa::ETempType::Celsius},
      {"unit_eu99.kvmov", tqa::EUnit::Counts, tqa::ETempType::Celsius},
  };
  for (const auto& c : cases) {
    CKVMOVImagerFile file;
    std::string log;
    ASSERT_TRUE(OpenCase(file, c.name, 0, log)) << c.name;
    EXPECT_EQ(file.baseUnit(), c.unit) << c.name;
    EXPECT_EQ(file.baseTempType(), c.scale) << c.name;
  }
  CKVMOVImagerFile file;
  std::string log;
  ASSERT_TRUE(OpenCase(file, "bgfix.kvmov", 0, log));
  // Pages count from 0, so two are needed before page 1 can be read below.
  ASSERT_GE(file.calibration().pageCount(), 2u);
  tqa::CRCalFile::EBackgroundType type{};
  double value = 0;
  ASSERT_TRUE(file.calibration().GetBackgroundType(1, type));
  EXPECT_EQ(type, tqa::CRCalFile::EBackgroundType::value);
  ASSERT_TRUE(file.calibration().GetBackgroundValue(1, value));
  EXPECT_EQ(value, 25.0);
}

TEST(KVMOVOpen, SideFileNames) {
  {
    CKVMOVImagerFile file;
    std::string log;
    ASSERT_TRUE(OpenCase(file, "side_sub.kvmov", 0, log));
    // A name with a subfolder is resolved against the data file's folder, not against the
    // program's current one.
    EXPECT_EQ(file.badPixelPath(0), Fixtures().path("sub/t.kbp"));
    EXPECT_TRUE(file.pointTable(0).IsOpen());
    EXPECT_EQ(file.nPODCols(), 3u);
  }
  {
    CKVMOVImagerFile file;
    std::string log;
    ASSERT_TRUE(OpenCase(file, "side_up.kvmov", 0, log));
    // Names that are not taken leave empty paths and no point table columns, and the set opens all
    // the same.
    EXPECT_EQ(file.badPixelPath(0), L"");
    EXPECT_EQ(file.gainPath(0), L"");
    EXPECT_EQ(file.nPODCols(), 0u);
  }
  CKVMOVImagerFile file;
  std::string log;
  ASSERT_TRUE(OpenCase(file, "side_inc.kvmov", 0, log));
  // Names are resolved against the same folder whether the include file or the header itself
  // brings them in.
  EXPECT_EQ(file.includeFile(0), Fixtures().path("inc_side.inc"));
  EXPECT_EQ(file.offsetPath(0), Fixtures().path("fromInc.kqo"));
  EXPECT_EQ(file.gainPath(0), Fixtures().path("h.kqg"));
}

// Lets the script read a point table with Python's csv module and returns one text per row, its
// cells joined with "|" in the file's column order.
std::vector<std::string> PeerCells(const std::string& pod) {
  std::istringstream in(tqatest::Peer("kvmov_files.py", {"cells", Fixtures().dir.file(pod)}));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

TEST(KVMOVPointTables, UnionColumnsCellsAndMap) {
  CKVMOVImagerFile file;
  std::string log;
  ASSERT_TRUE(OpenCase(file, "pod-PS0.kvmov", tqa::file::kFlagWholeFileSet, log));
  // The column list is the union over the presets: the first three come from preset 0's table, and
  // "Extra", which only preset 1 has, follows at index 3.
  ASSERT_EQ(file.nPODCols(), 4u);  // DptNum, Time, Emiss, Extra
  // Column names match in any letter case, and the index is the same for every preset, even for
  // preset 3, which this set does not have.
  const uint32_t dpt = file.GetPODColumn("DPTNUM", 3);
  EXPECT_EQ(dpt, 0u);
  EXPECT_EQ(file.GetPODColumn("Extra", -1), 3u);
  EXPECT_EQ(file.GetPODColumn("nothing", -1), CKVMOVImagerFile::kNoColumn);
  // A number given instead of a name is handed back unchanged, without a check against the four
  // columns, so the caller has to check the range.
  EXPECT_EQ(file.GetPODColumn(5u, 3), 5u);
  EXPECT_FALSE(file.timeKeyed());

  // Each preset's cells as csv reads them; a column the table lacked reads empty.
  for (int p = 0; p < 2; ++p) {
    const std::vector<std::string> rows = PeerCells(p == 0 ? "pod-PS0.pod" : "pod-PS1.pod");
    ASSERT_EQ(rows.size(), 3u);
    for (uint32_t r = 0; r < 3; ++r) {
      std::string joined;
      // Lists the columns each preset's own file has, in its order, so the joined text can equal
      // the csv row. The index differs from the file's own: "Extra" is third in its file but 3,
      // the fourth, in the union.
      for (const char* name : {"DptNum", "Time", p == 0 ? "Emiss" : "Extra"}) {
        const char* cell = file.GetPODValue(file.GetPODColumn(name, -1), r, p);
        // A null pointer must not reach std::string, so it is replaced by a text that shows up in
        // the failure message.
        joined += (joined.empty() ? "" : "|") + std::string(cell != nullptr ? cell : "(null)");
      }
      EXPECT_EQ(joined, rows[r]) << p << " row " << r;
    }
  }
  // By frame number of the set: DptNum 0..5 alternate between the presets.
  const struct {
    uint32_t frame;
    const char* dpt;
  } frames[] = {{3, "3"}, {0, "0"}, {4, "4"}, {5, "5"}};
  // With preset -1 the row is a frame number of the whole set. Frame n lies in preset n % 2 at row
  // n / 2: frame 5 is row 2 of preset 1. The frames are asked out of order, so a lookup must not
  // depend on the one before.
  for (const auto& c : frames) {
    const char* cell = file.GetPODValue(dpt, c.frame, -1);
    ASSERT_NE(cell, nullptr) << c.frame;
    EXPECT_STREQ(cell, c.dpt) << c.frame;
  }
  EXPECT_EQ(file.superframeMap()[3].preset, 1);
  EXPECT_EQ(file.superframeMap()[3].index, 1u);
  // A frame, preset or column out of range gives a null pointer, which callers must tell apart
  // from the empty text of a cell the table lacked.
  EXPECT_EQ(file.GetPODValue(dpt, 6, -1), nullptr);
  EXPECT_EQ(file.GetPODValue(dpt, 0, 9), nullptr);
  EXPECT_EQ(file.GetPODValue(9, 0, 0), nullptr);

  // Column 2 is "Emiss", which preset 1's own table did not have, so this writes into a cell that
  // exists only through the union.
  file.SetPODValue(2, 1, "0.55", -1);  // frame 1 is row 0 of preset 1
  EXPECT_STREQ(file.GetPODValue(2, 0, 1), "0.55");
  file.SetPODValue(7, 0, "x", 0);  // beyond the list: nothing written
  char *name = nullptr, *cls = nullptr, *unit = nullptr, *type = nullptr;
  ASSERT_TRUE(file.GetPODColumnInfo(1, &name, &cls, &unit, &type, -1));
  EXPECT_STREQ(name, "Time");
  EXPECT_STREQ(unit, "IRIG");
  // Four columns end at index 3, so 4 is the first one refused.
  EXPECT_FALSE(file.GetPODColumnInfo(4, &name, &cls, &unit, &type, -1));

  // Preset -1 adds the column to every table at once. Their widths must stay equal, since one
  // index is used for all presets; both tables therefore grow from 4 to 5.
  const uint32_t added = file.AddPODColumn("Added", "Unclassified", "K", "float", -1);
  EXPECT_EQ(added, 4u);
  EXPECT_EQ(file.nPODCols(), 5u);
  EXPECT_EQ(file.pointTable(0).nCols(), 5u);
  EXPECT_EQ(file.pointTable(1).nCols(), 5u);
  // A name of 256 characters is refused as a whole: no column index comes back and the list stays
  // at 5.
  EXPECT_EQ(file.AddPODColumn(std::string(256, 'n').c_str(), "", "", "", -1), CKVMOVImagerFile::kNoColumn);
  EXPECT_EQ(file.nPODCols(), 5u);
  // The result is the index of the new row: rows 0 to 2 exist, so it is 3. Unlike a column, a row
  // belongs to one preset, so -1 is refused here, as is 8.
  EXPECT_EQ(file.AddPODRow(0), 3u);
  EXPECT_EQ(file.AddPODRow(-1), CKVMOVImagerFile::kNoColumn);
  EXPECT_EQ(file.AddPODRow(8), CKVMOVImagerFile::kNoColumn);
}

TEST(KVMOVPointTables, WithoutTables) {
  CKVMOVImagerFile file;
  std::string log;
  ASSERT_TRUE(OpenCase(file, "camera_plain.kvmov", 0, log));
  // Having no point tables is an ordinary state, not an error: the count is 0 and the lookups
  // below answer false and null.
  EXPECT_EQ(file.nPODCols(), 0u);
  char *name = nullptr, *cls = nullptr, *unit = nullptr, *type = nullptr;
  EXPECT_FALSE(file.GetPODColumnInfo(0, &name, &cls, &unit, &type, -1));
  EXPECT_EQ(file.GetPODValue(0, 0, -1), nullptr);
}


// The three platform blocks of a preset from the header keys: every field as the
// independent writer gave it, the optional "wfcAtm" keys reading 0 when absent, and a
// block with a missing or non-numeric required key not valid.
TEST(KVMOVOpen, PlatformBlocks) {
  std::map<std::string, double> peer;
  std::istringstream in(tqatest::Peer("kvmov_files.py", {"platform"}));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    // Values starting with "x" are those meant to be non-numeric; std::stod would throw on them.
    // They stay out of the map and so count as absent.
    if (eq != std::string::npos && line[eq + 1] != 'x') peer[line.substr(0, eq)] = std::stod(line.substr(eq + 1));
  }
  CKVMOVImagerFile file;
  std::string log;
  ASSERT_TRUE(OpenCase(file, "platform.kvmov", 0, log));
  // Builds the full key such as "uvA_0". A key the script did not write counts as 0, which is the
  // value an absent optional key must read as.
  const auto value = [&](const std::string& key, int preset) {
    const auto it = peer.find(key + "_" + std::to_string(preset));
    return it == peer.end() ? 0.0 : it->second;
  };
  // Each kind of block is complete in one preset only: 0, 2 and 3. Everywhere else it must be
  // reported as not valid.
  for (uint32_t p = 0; p < 8; ++p) {
    EXPECT_EQ(file.tolvaneBlock(p).valid, p == 0) << p;
    EXPECT_EQ(file.fennikBlock(p).valid, p == 2) << p;
    EXPECT_EQ(file.osprenBlock(p).valid, p == 3) << p;
  }

  const tqa::reduce::CTolvaneFactoryCalReduceObject& uv = file.tolvaneBlock(0);
  // Every field is widened to double for the comparison, which is exact for floats and integers up
  // to 32 bits, so no tolerance is needed.
  const std::pair<const char*, double> tolvane[] = {
      {"uvTypeID", uv.TypeID},       {"uvA", uv.A},
      {"uvB", uv.B},                 {"uvC", uv.C},
      {"uvD", uv.D},                 {"uvE", uv.E},
      {"uvF", uv.F},                 {"uvStreamP2", uv.StreamP2},
      {"uvUnderflow", uv.Underflow}, {"uvOverflow", uv.Overflow},
      {"uvTMin", uv.TMin},           {"uvTMax", uv.TMax},
      {"uvCameraTemp", uv.CameraTemp}, {"uvIntTime", uv.IntTime},
  };
  for (const auto& [key, field] : tolvane) EXPECT_EQ(field, value(key, 0)) << key;

  const tqa::reduce::CFennikFactoryCalReduceObject& wfc = file.fennikBlock(2);
  const std::pair<const char*, double> fennik[] = {
      {"wfcPolyOrder", wfc.polyOrder},     {"wfcC0", wfc.coeff[0]},
      {"wfcC6", wfc.coeff[6]},             {"wfcBGValue", wfc.bgValue},
      {"wfcR", wfc.R},                     {"wfcB", wfc.B},
      {"wfcF", wfc.F},                     {"wfcTempPolyOrder", wfc.tempPolyOrder},
      {"wfcTempC3", wfc.tempCoeff[3]},     {"wfcBandpassHigh", wfc.bandpassHigh},
      {"wfcBandpassLow", wfc.bandpassLow}, {"wfcAtmX", wfc.atmX},
      {"wfcAtmB2", wfc.atmB2},             {"wfcMinTemp", wfc.minTemp},
      {"wfcMaxTemp", wfc.maxTemp},         {"wfcMinRad", wfc.minRad},
      {"wfcMaxRad", wfc.maxRad},           {"wfcMinCounts", wfc.minCounts},
      {"wfcMaxCounts", wfc.maxCounts},
  };
  for (const auto& [key, field] : fennik) EXPECT_EQ(field, value(key, 2)) << key;

  const tqa::reduce::COsprenFactoryCalReduceObject& ofc = file.osprenBlock(3);
  // The digit in a key is not always the index in the array: "ofcTCP6" lands in driftConst[10] and
  // "ofcTSTemp6" in aux[3].
  const std::pair<const char*, double> ospren[] = {
      {"ofcAtmA1", ofc.atmAlpha1},       {"ofcAtmX", ofc.atmX},
      {"ofcTCPModel", ofc.driftMode},    {"ofcTCPGain", ofc.driftConst[0]},
      {"ofcTCP6", ofc.driftConst[10]},   {"ofcTypeOfLCorr", ofc.adjustMode},
      {"ofcRBFGain", ofc.adjustGain},    {"ofcRBFOffset", ofc.adjustOffset},
      {"ofcR", ofc.R},                   {"ofcB", ofc.B},
      {"ofcF", ofc.F},                   {"ofcGeK", ofc.driftGainRef},
      {"ofcTMaxClip", ofc.clipTempHigh}, {"ofcTMaxWarn", ofc.rangeTempHigh},
      {"ofcTMinWarn", ofc.rangeTempLow}, {"ofcTMinClip", ofc.clipTempLow},
      {"ofcTMax", ofc.calTempMax},       {"ofcTMin", ofc.calTempMin},
      {"ofcTSTemp0", ofc.frontPanelTemp}, {"ofcTSTemp2", ofc.dewarTemp},
      {"ofcTSTemp6", ofc.aux[3]},
  };
  for (const auto& [key, field] : ospren) EXPECT_EQ(field, value(key, 3)) << key;
}

// A file system whose streams of one path open a given number of times only: the mask
// header reads, its data stream then does not open.
class CFailingOpens : public tqatest::MemFileSystem {
 public:
  std::wstring path;
  // Number of opens of path still to be granted; the test sets it anew for each pass.
  int allowed = 0;
  std::unique_ptr<tqa::IFile> OpenFile(const std::wstring& name, uint32_t mode) override {
    // The count goes down only when the name matches, so opening other files uses nothing up. With
    // allowed at 1 the first open finds 1 and passes, and the second finds 0 and gets a null
    // pointer.
    if (name == path && allowed-- <= 0) return nullptr;
    return MemFileSystem::OpenFile(name, mode);
  }
};

TEST(KVMOVOpen, MaskDataThatDoesNotOpen) {
  // Takes the bytes of the real fixtures, so the memory file system holds the same recording and
  // mask.
  const auto bytes = [](const std::string& name) { return tqatest::ReadText(Fixtures().dir.file(name)); };
  CFailingOpens fs;
  fs.Put(L"/r/qvmsk.kvmov", bytes("qvmsk.kvmov"));
  fs.Put(L"/r/qvmsk.msk", bytes("qvmsk.msk"));
  // Must equal the name Open asks for; with any other spelling the limit would never apply.
  fs.path = L"/r/qvmsk.msk";
  // The header's load is the mask's one open before its data's.
  for (const int allowed : {100, 1}) {
    // The pass with 100 is the control: there the mask works, so the failure with 1 comes from the
    // refused second open alone.
    fs.allowed = allowed;
    CKVMOVImagerFile file;
    tqatest::LogCapture capture;
    ASSERT_TRUE(file.Open(&fs, L"/r/qvmsk.kvmov", 0));
    const std::string text = capture.Take();
    EXPECT_EQ(file.IsAbated(), allowed > 1);
    // The message must appear when the limit is 1 and must be missing otherwise; Open itself
    // succeeds in both passes.
    EXPECT_EQ(text.find("CKVMOVImagerFile::Open(/r/qvmsk.kvmov): Failed to open qvmsk file.") != std::string::npos,
              allowed == 1)
        << text;
  }
}

}  // namespace
