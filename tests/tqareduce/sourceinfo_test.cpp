// The source info record: its 2048-byte payload read back by Python's struct from the
// byte table, the older 1536-byte and typed-field forms built by Python in both byte
// orders, text fields at and beyond their width, refused payloads, the patches of stored
// payloads, copies, defaults, the array's getters, and the flat getters.

#include "tqareduce/sourceinfo.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "logcapture.h"
#include "record_checks.h"
#include "refusal_checks.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/values.h"
#include "tqa_basics.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce_sourceinfo.h"

using tqa::reduce::CSourceInfoReduceObject;
using tqatest::Bytes;

namespace {

using Fields = std::map<std::string, std::string>;
using TextMember = std::string CSourceInfoReduceObject::*;

// Pairs the name the Python peer prints for a text field with the member that holds it, so Dump
// and Distinct can loop over the fourteen texts. A key must match the peer's spelling exactly,
// because the two maps are compared key by key.
const std::vector<std::pair<const char*, TextMember>> kTexts = {
    {"camera", &CSourceInfoReduceObject::camera},
    {"cameraModel", &CSourceInfoReduceObject::cameraModel},
    {"cameraPartNumber", &CSourceInfoReduceObject::cameraPartNumber},
    {"cameraSerial", &CSourceInfoReduceObject::cameraSerial},
    {"lens", &CSourceInfoReduceObject::lens},
    {"lensPartNumber", &CSourceInfoReduceObject::lensPartNumber},
    {"lensSerial", &CSourceInfoReduceObject::lensSerial},
    {"filter", &CSourceInfoReduceObject::filter},
    {"filterPartNumber", &CSourceInfoReduceObject::filterPartNumber},
    {"filterSerial", &CSourceInfoReduceObject::filterSerial},
    {"lensFilter", &CSourceInfoReduceObject::lensFilter},
    {"lensFilterPartNumber", &CSourceInfoReduceObject::lensFilterPartNumber},
    {"lensFilterSerial", &CSourceInfoReduceObject::lensFilterSerial},
    {"classification", &CSourceInfoReduceObject::classification},
};

// Gives the bit pattern as 16 hex digits, plus the terminator that makes the buffer 17. Comparing
// bits instead of decimal text keeps the check exact: -0.0 gives 8000000000000000 and so differs
// from 0.0, which == would not notice.
std::string Bits(double v) {
  char t[17];
  std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
  return t;
}
// The same for a float in 8 digits: 60.5f gives 42720000. The overloads keep a float from being
// widened to double, which would print a different pattern from the four stored bytes.
std::string Bits(float v) {
  char t[9];
  std::snprintf(t, sizeof t, "%08x", std::bit_cast<uint32_t>(v));
  return t;
}
// Hex keeps blanks and control characters out of the value, and "-" stands for an empty text.
// Lines splits on white space, so a missing value would make it take the next key as the value and
// shift the pairs after it.
std::string Text(const std::string& s) { return s.empty() ? "-" : tqatest::Hex(s); }
std::string Flag(bool b) { return b ? "1" : "0"; }

// Every stored field in the peer's notation.
Fields Dump(const CSourceInfoReduceObject& r) {
  // The GPS block, the version and the time's zone type are not put into the map, so tests that
  // care about them check them separately. Equal maps alone do not prove equal records.
  Fields f;
  f["adBits"] = std::to_string(r.adBits);
  for (const auto& [key, member] : kTexts) f[key] = Text(r.*member);
  f["presetSequencing"] = Flag(r.presetSequencing);
  f["superframing"] = Flag(r.superframing);
  f["abated"] = Flag(r.abated);
  f["dataType"] = std::to_string(static_cast<int>(r.dataType));
  f["imageWidth"] = std::to_string(r.imageWidth);
  f["imageHeight"] = std::to_string(r.imageHeight);
  f["offset.left"] = std::to_string(r.offset.left);
  f["offset.top"] = std::to_string(r.offset.top);
  f["offset.right"] = std::to_string(r.offset.right);
  f["offset.bottom"] = std::to_string(r.offset.bottom);
  f["interlaced"] = Flag(r.interlaced);
  // Hex of the GUID's bytes as they lie in memory, not its usual text form.
  f["pixelType"] = tqatest::Hex(&r.pixelType, sizeof r.pixelType);
  f["adBitShift"] = std::to_string(r.adBitShift);
  f["baseUnit"] = std::to_string(static_cast<int>(r.baseUnit));
  f["baseTempType"] = std::to_string(static_cast<int>(r.baseTempType));
  f["frameWidth"] = std::to_string(r.frameWidth);
  f["frameHeight"] = std::to_string(r.frameHeight);
  f["packetWidth"] = std::to_string(r.packetWidth);
  f["packetHeight"] = std::to_string(r.packetHeight);
  f["numFramesPerPacket"] = std::to_string(r.numFramesPerPacket);
  // A FILETIME count carries no zone, so two times that differ just in their zone type look alike
  // here.
  f["time"] = std::to_string(r.time.asTimestampFiletime());
  f["timeValid"] = Flag(r.timeValid);
  f["bandpassStart"] = Bits(r.bandpassStart);
  f["bandpassEnd"] = Bits(r.bandpassEnd);
  f["bandpassValid"] = Flag(r.bandpassValid);
  f["iHFov"] = Bits(r.iHFov);
  f["iVFov"] = Bits(r.iVFov);
  f["fovValid"] = Flag(r.fovValid);
  f["numPresets"] = std::to_string(r.numPresets);
  for (int i = 0; i < 8; ++i) {
    const auto& p = r.presets[i];
    const std::string k = "preset" + std::to_string(i) + ".";
    f[k + "available"] = Flag(p.available);
    f[k + "intTime"] = Bits(p.intTime);
    f[k + "intTimeValid"] = Flag(p.intTimeValid);
    f[k + "frameRate"] = Bits(p.frameRate);
    f[k + "frameRateValid"] = Flag(p.frameRateValid);
    f[k + "numFrames"] = std::to_string(p.numFrames);
    f[k + "calibrated"] = Flag(p.calibrated);
    f[k + "minTemp"] = Bits(p.minTemp);
    f[k + "maxTemp"] = Bits(p.maxTemp);
  }
  return f;
}

// Parses "key value" pairs separated by white space and stops at the first incomplete one. Empty
// output gives an empty map, and a repeated key keeps its last value.
Fields Lines(const std::string& output) {
  Fields f;
  std::istringstream in(output);
  for (std::string key, value; in >> key >> value;) f[key] = value;
  return f;
}

// A record with every stored field away from its default.
CSourceInfoReduceObject Distinct() {
  // Values are picked so that a mix-up shows: signs, range ends, unequal neighbours and per-preset
  // patterns. Tests also use this as the "before" state, where a field wrongly reset or
  // overwritten stands out from a default.
  CSourceInfoReduceObject r;
  r.adBits = -14;
  r.camera = std::string(70, 'k');  // cut to its 64 bytes
  r.presetSequencing = true;
  r.abated = true;
  r.dataType = tqa::EDataType::Flt64;
  r.imageWidth = 65535;
  r.imageHeight = 480;
  // Covers both signs and both ends of a 32-bit int; the last value is written as a subtraction
  // because the literal 0x80000000 would be unsigned.
  r.offset = tqa::SRect(-1, 2, 0x7FFFFFFF, -0x7FFFFFFF - 1);
  r.interlaced = true;
  r.pixelType = tqa::kPixelTypeRGB24;
  r.adBitShift = 2;
  r.baseUnit = tqa::EUnit::TemperatureFactory;
  r.baseTempType = tqa::ETempType::Rankine;
  r.frameWidth = 640;
  r.frameHeight = 481;
  r.packetWidth = 1280;
  r.packetHeight = 962;
  r.numFramesPerPacket = 2;
  r.time = tqa::CDateTime::FromTimestampFiletime(133'000'000'000'123'450, tqa::CDateTime::Utc, std::nullopt);
  r.timeValid = true;
  int n = 0;
  for (const auto& [key, member] : kTexts) {
    // Camera keeps its 70 characters from above. The other texts get their own key cut to between
    // 8 and 15 characters, so two swapped fields give different text.
    if (member != &CSourceInfoReduceObject::camera)
      r.*member = std::string(key).substr(0, 8 + n++ % 8);  // within every width
  }
  // Must come after the loop, which has just given this member a shorter text.
  r.cameraModel = std::string(32, 'm');  // exactly its width, no terminator
  r.bandpassStart = 7.5;
  r.bandpassEnd = -0.0;
  r.bandpassValid = true;
  r.iHFov = 1.0 / 3;
  r.iVFov = 1e300;
  r.fovValid = true;
  r.numPresets = 8;
  for (uint32_t i = 0; i < 8; ++i) {
    auto& p = r.presets[i];
    // Presets 0, 3 and 6 are available, while the odd ones have a valid integration time, so the
    // two flags cannot be exchanged unnoticed.
    p.available = i % 3 == 0;
    p.intTime = 1e-3 * (i + 1);
    p.intTimeValid = i % 2 == 1;
    p.frameRate = 60.5f + static_cast<float>(i);
    p.frameRateValid = true;
    // Runs from 0xFFFFFFF0 to 0xFFFFFFF7, values that a signed 32-bit reading would turn negative.
    p.numFrames = 0xFFFFFFF0u + i;
    p.calibrated = i == 7;
    p.minTemp = -40.0 - i;
    p.maxTemp = 1500.25 + i;
  }
  return r;
}

// Takes ownership of a string returned by the flat interface: it is copied first and then released
// with tqaStrFree. A null pointer becomes "(null)", which keeps it distinct from an empty string.
std::string Take(char* copy) {
  std::string t = copy ? copy : "(null)";
  tqaStrFree(copy);
  return t;
}

}  // namespace

TEST(SourceInfoRecord, NewRecordDefaultAndCopies) {
  CSourceInfoReduceObject r;
  EXPECT_EQ(tqatest::BaseFields::Of(r), (tqatest::BaseFields{true, ~0ull, 0xFF, 0, 0x20000, true}));
  EXPECT_STREQ(r.GetName(), "SourceInfo");
  EXPECT_EQ(r.GetTypeID(), tqa::CGUID::Parse("344ED254-76DC-4B4C-B47B-3548A6837C26"));
  EXPECT_EQ(r.pixelType, tqa::CGUID::Parse("6D4A7D67-C5FB-4DE1-9904-E56F067AB126"));
  EXPECT_EQ(r.camera, "Unknown Camera");
  EXPECT_EQ(r.adBits, 16);
  EXPECT_EQ(r.dataType, tqa::EDataType::UInt16);
  EXPECT_EQ(r.numPresets, 4);
  EXPECT_TRUE(r.presets[0].available);
  for (int i = 1; i < 8; ++i) EXPECT_FALSE(r.presets[i].available) << i;
  EXPECT_EQ(r.presets[5].frameRate, 1.0f);
  EXPECT_FALSE(r.gps.isValid());
  // A new record carries no time; it is Default, further down, that stamps one.
  EXPECT_FALSE(r.time.ok());
  EXPECT_FALSE(r.IsCalObj());
  uint32_t crc = 0;
  uint64_t size = 0;
  EXPECT_TRUE(r.CalcCRC(crc, size, 0));
  EXPECT_EQ(size, 2048u);

  // Default resets the content but for offset, interlaced and the pixel type; the base
  // fields but valid stay.
  CSourceInfoReduceObject changed = Distinct();
  // Made nonzero so that the check at the end shows Default clearing the GPS block as well.
  changed.gps.validity = 1;
  const tqatest::BaseFields base{false, 7, 3, 2, 0x20001, false};
  base.ApplyTo(changed);
  // Two seconds of slack, so that coarser rounding in the stored time cannot make the new stamp
  // appear older than this moment.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
  changed.Default();
  // The expectation is a fresh record's dump, with the fields that Default leaves alone taken from
  // the changed record's starting state.
  Fields want = Dump(CSourceInfoReduceObject());
  for (const char* kept : {"offset.left", "offset.top", "offset.right", "offset.bottom", "interlaced", "pixelType"})
    want[kept] = Dump(Distinct())[kept];
  Fields got = Dump(changed);
  EXPECT_TRUE(changed.time.ok());
  EXPECT_GT(changed.time.asTimestampFiletime(), tqa::CDateTime(before).asTimestampFiletime());
  // Default stamps the current time and a fresh record has none, so the entry is dropped from both
  // maps after being checked by itself.
  got.erase("time");
  want.erase("time");
  EXPECT_EQ(got, want);
  // Of the base fields just the first, valid, goes from false back to true; the version 0x20001
  // stays, unlike in Duplicate below.
  EXPECT_EQ(tqatest::BaseFields::Of(changed), (tqatest::BaseFields{true, 7, 3, 2, 0x20001, false}));
  EXPECT_FALSE(changed.gps.isValid());

  // Duplicate: everything, the GPS block included, but the version.
  CSourceInfoReduceObject source = Distinct();
  base.ApplyTo(source);
  // Dump does not show the GPS block, so the copy's latitude needs its own value and its own
  // check.
  source.gps.latitude = 48.5;
  auto copy = std::dynamic_pointer_cast<CSourceInfoReduceObject>(source.Duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(Dump(*copy), Dump(source));
  // The version set to 0x20001 comes back as 0x20000, a new record's value, while valid stays
  // false as in the source.
  EXPECT_EQ(tqatest::BaseFields::Of(*copy), (tqatest::BaseFields{false, 7, 3, 2, 0x20000, false}));
  EXPECT_EQ(copy->gps.latitude, 48.5);
}

TEST(SourceInfoPayload, SavedRecordIsReadBackByPythonStruct) {
  for (const bool distinct : {false, true}) {
    CSourceInfoReduceObject r = distinct ? Distinct() : CSourceInfoReduceObject();
    // Unlike the default 0x20000, this value shows that Save writes the object's own version. The
    // peer prints it in decimal, as 175053.
    r.version = 0x2ABCD;  // the record version field is the object's
    const Bytes saved = tqatest::Saved(r);
    ASSERT_EQ(saved.size(), 2048u);
    tqatest::TempDir dir;
    tqatest::WriteFile(dir.file("payload"), saved);
    const Fields peer = Lines(tqatest::Peer("sourceinfo_struct.py", {"read", dir.file("payload")}));
    Fields want = Dump(r);
    // The object still holds 70 characters, but the payload has room for 64. For the default
    // record the cut changes nothing.
    want["camera"] = Text(r.camera.substr(0, 64));
    // The next three entries have no counterpart in Dump; the peer reports them about the payload
    // itself, and map equality needs them on both sides.
    want["size"] = "2048";
    want["version"] = std::to_string(0x2ABCD);
    want["reservedZero"] = "1";
    EXPECT_EQ(peer, want) << "distinct " << distinct;
  }
}

TEST(SourceInfoPayload, LoadGivesBackWhatSaveStored) {
  CSourceInfoReduceObject r = Distinct();
  r.gps.validity = 5;
  CSourceInfoReduceObject back;
  // Starts as local time so that the UTC check after the load proves that Load sets the zone type
  // and does not merely leave it.
  back.time = tqa::CDateTime::Now().setTimeZoneType(tqa::CDateTime::Local);
  back.version = 0x20005;
  // Starts at -1, so the 0 expected below must have been written by the load.
  int64_t rest = -1;
  ASSERT_TRUE(tqatest::LoadFrom(back, tqatest::Saved(r), 0x20000, true, &rest));  // the byte-order flag has no say
  EXPECT_EQ(rest, 0);
  Fields want = Dump(r);
  want["camera"] = Text(std::string(64, 'k'));
  EXPECT_EQ(Dump(back), want);
  EXPECT_EQ(back.time.timeZoneType(), tqa::CDateTime::Utc);
  EXPECT_EQ(back.version, 0x20005u);  // the stored version is checked, not taken
  EXPECT_FALSE(back.gps.isValid());   // not stored
  EXPECT_EQ(r.gps.validity, 5u);

  // Every byte of a saved default record survives a second round.
  CSourceInfoReduceObject plain;
  // Default gives the record a real time, so the second round covers a stamped time as well as the
  // unset one of a new record.
  plain.Default();
  CSourceInfoReduceObject again;
  // The version passed in differs from the stored 0x20000 in its low 16 bits, and the payload
  // still loads as the 2048-byte form.
  ASSERT_TRUE(tqatest::LoadFrom(again, tqatest::Saved(plain), 0x2FFFF));
  EXPECT_EQ(tqatest::Saved(again), tqatest::Saved(plain));
  EXPECT_EQ(again.time.asTimestampFiletime(), plain.time.asTimestampFiletime());
}

TEST(SourceInfoPayload, TextFieldsAreBoundedByTheirWidth) {
  // One camera text with what must be stored for it and what a load must return.
  struct Case {
    std::string text;
    std::string stored;  // the 64 bytes of the camera field, up to their first NUL
    std::string read;
  };
  // One text fills the field exactly, the other is six characters too long. The z's occur just
  // past the limit, so a stored z would reveal a cut at the wrong place.
  const std::string s64(64, 'x'), s70 = std::string(64, 'y') + "zzzzzz";
  const Case cases[] = {
      {"", "", ""},
      {"IR 9000", "IR 9000", "IR 9000"},
      {s64, s64, s64},
      {s70, s70.substr(0, 64), s70.substr(0, 64)},
      {std::string("ab\0cd", 5), "ab", "ab"},
  };
  for (const auto& c : cases) {
    CSourceInfoReduceObject r;
    r.camera = c.text;
    const Bytes saved = tqatest::Saved(r);
    ASSERT_EQ(saved.size(), 2048u);
    // The camera field takes bytes 12 to 75, and byte 76 belongs to the next field.
    const std::string field(saved.begin() + 12, saved.begin() + 76);
    // Without a NUL, find returns npos and substr gives all 64 bytes, which is what a text of full
    // width must show.
    EXPECT_EQ(field.substr(0, field.find('\0')), c.stored) << c.text.size();
    // For "ab\0cd" this catches a copy by length, which would leave "cd" behind the NUL. At 64
    // stored bytes the search starts at the end and finds nothing, as wanted.
    EXPECT_EQ(field.find_first_not_of('\0', c.stored.size()), std::string::npos) << "zeros behind the text";
    EXPECT_EQ(saved[76], 0) << "the next field is untouched";
    CSourceInfoReduceObject back;
    ASSERT_TRUE(tqatest::LoadFrom(back, saved, 0x20000));
    EXPECT_EQ(back.camera, c.read);
  }
  // A shorter field of the same kind: the classification's 32 bytes end at 430.
  CSourceInfoReduceObject r;
  r.classification = std::string(40, 'c');
  // Eight zero bytes follow the classification, so any of the surplus c's written past byte 429
  // would show up in the check below.
  r.bandpassStart = 0.0;
  const Bytes saved = tqatest::Saved(r);
  EXPECT_EQ(std::string(saved.begin() + 398, saved.begin() + 430), std::string(32, 'c'));
  EXPECT_EQ(Bytes(saved.begin() + 430, saved.begin() + 438), Bytes(8, 0));
}

TEST(SourceInfoPayload, PythonBuiltOlderFormsLoad) {
  // A form the peer can build, with the version and byte-order flag to load it under.
  struct Form {
    const char* name;
    uint32_t version;
    bool swap;
  };
  // The versions sit at the ends of each form's range: 0 by itself, 1 to 0x10000 for the typed
  // fields, and 0x10001 to 0x1FFFF for 1536 bytes. The 1536 form is built alike for both flags, so
  // the flag must not matter there.
  const Form forms[] = {
      {"1536", 0x10001, false}, {"1536", 0x1FFFF, true},  {"stream-le", 0x10000, false},
      {"stream-be", 1, true},   {"stream0-le", 0, false}, {"stream0-be", 0, true},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(std::string(form.name) + " version " + std::to_string(form.version));
    tqatest::TempDir dir;
    const Fields peer = Lines(tqatest::Peer("sourceinfo_struct.py", {"build", form.name, dir.file("payload")}));
    ASSERT_FALSE(peer.empty());
    // What the form does not hold keeps the values the record had.
    CSourceInfoReduceObject r = Distinct();
    // Starts from the record's own values and overlays what the peer says it wrote, so a field
    // absent from the form is expected to stay as it was.
    Fields want = Dump(r);
    for (const auto& [key, value] : peer) {
      // Assigning through operator[] would silently add an unknown key, so a name that Dump lacks
      // is reported here by itself.
      ASSERT_TRUE(want.count(key)) << key;
      want[key] = value;
    }
    int64_t rest = -1;
    ASSERT_TRUE(tqatest::LoadFrom(r, tqatest::ReadFile(dir.file("payload")), form.version, form.swap, &rest));
    EXPECT_EQ(rest, 0) << "the whole payload is read";
    EXPECT_EQ(Dump(r), want);
    EXPECT_EQ(r.time.timeZoneType(), tqa::CDateTime::Utc);
    // Loading an older form does not lower the record's version: it stays at the 0x20000 it was
    // created with.
    EXPECT_EQ(r.version, 0x20000u);
  }
}

TEST(SourceInfoPayload, RefusedPayloadsChangeNothing) {
  // The load version selects the form. Length, size field and version field are then set
  // independently, so that a refused row isolates one cause.
  struct Case {
    const char* what;
    uint32_t loadVersion;
    uint32_t length;
    uint32_t sizeField;
    uint32_t versionField;
    bool accepted;
  };
  const Case cases[] = {
      {"2048, newest version", 0x20000, 2048, 2048, 0x2FFFF, true},
      {"2048, version too new", 0x20000, 2048, 2048, 0x30000, false},
      {"2048, far newer", 0xFFFFFFFF, 2048, 2048, 0xFFFFFFFF, false},
      {"2048, size field 1536", 0x20000, 2048, 1536, 0x20000, false},
      {"2048, cut short", 0x20000, 2047, 2048, 0x20000, false},
      {"1536, newest version", 0x10001, 1536, 1536, 0x1FFFF, true},
      {"1536, version 0x20000", 0x10001, 1536, 1536, 0x20000, false},
      {"1536, size field 2048", 0x10001, 2048, 2048, 0x10001, false},
      {"1536, cut short", 0x1FFFF, 1535, 1536, 0x10001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One saved default record serves both forms: it is cut to the wanted length, then its size at
    // offset 0 and version at offset 4 are overwritten. For the 1536 rows the acceptance is what
    // counts, not the values read.
    Bytes payload = tqatest::Saved(CSourceInfoReduceObject());
    payload.resize(c.length);
    std::memcpy(payload.data(), &c.sizeField, 4);
    std::memcpy(payload.data() + 4, &c.versionField, 4);
    // Starts away from the defaults in the payload, so an accepted load must change the dump and a
    // refused one must not.
    CSourceInfoReduceObject r = Distinct();
    const Fields before = Dump(r);
    tqatest::LogCapture log;
    EXPECT_EQ(tqatest::LoadFrom(r, payload, c.loadVersion), c.accepted);
    const auto lines = refusalcheck::LoggedLines(log.Take());
    if (c.accepted) {
      EXPECT_TRUE(lines.empty());
      EXPECT_NE(Dump(r), before);
    } else {
      EXPECT_EQ(Dump(r), before);
      // A refusal logs exactly one line, and rfind from position 0 tests that the line begins with
      // the method's name.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind("CSourceInfoReduceObject::Load: ", 0), 0u) << lines[0];
    }
  }
  CSourceInfoReduceObject r;
  EXPECT_FALSE(r.Load(nullptr, 0x20000, 0));
  // One byte less than the 2048 a record needs, so Save has to report the failed write.
  tqatest::ShortFile full(2047);
  EXPECT_FALSE(r.Save(&full, 0));
  EXPECT_FALSE(r.Save(nullptr, 0));
}

TEST(SourceInfoPayload, TypedFieldsCutShortOrClaimingTooMuch) {
  tqatest::TempDir dir;
  // The peer's printed fields are not needed; the call is made for the payload file it leaves
  // behind.
  Lines(tqatest::Peer("sourceinfo_struct.py", {"build", "stream-le", dir.file("payload")}));
  const Bytes whole = tqatest::ReadFile(dir.file("payload"));
  // Every proper prefix fails, also on a stream that cannot tell its size.
  for (size_t n = 0; n < whole.size(); ++n) {
    for (const bool hide : {false, true}) {
      tqatest::ShortFile f;
      tqatest::Fill(f, Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
      f.hideSize = hide;
      CSourceInfoReduceObject r;
      // An assert, not an expect, so that one broken prefix ends the test and does not repeat for
      // each longer one.
      ASSERT_FALSE(r.Load(&f, 0x10000, 0)) << n;
    }
  }
  // A text length of 4 GiB - 1 after the camera's: nothing near that is allocated.
  Bytes hostile(whole.begin(), whole.begin() + 4);
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF}) hostile.push_back(b);
  // Some text does follow, but 64 bytes are far fewer than the length claims. A loader that took
  // what was there would replace the default name checked below.
  hostile.insert(hostile.end(), 64, 'a');
  for (const bool hide : {false, true}) {
    tqatest::ShortFile f;
    tqatest::Fill(f, hostile);
    f.hideSize = hide;
    CSourceInfoReduceObject r;
    EXPECT_FALSE(r.Load(&f, 0x10000, 0));
    EXPECT_EQ(r.camera, "Unknown Camera") << "the text is refused whole";
  }
}

TEST(SourceInfoPatch, UpdateNumFramesAndPacketing) {
  // The counts passed in and the availability expected afterwards; entries past the end of counts
  // keep what they had.
  struct Case {
    const char* what;
    bool abated;
    std::vector<uint32_t> counts;
    std::vector<uint8_t> available;  // entries 0 to 7 afterwards
  };
  // Before each case: entries 0, 2 and 5 available, counts 7 everywhere.
  const Case cases[] = {
      {"5 and 0", false, {5, 0}, {1, 0, 1, 0, 0, 1, 0, 0}},
      {"5 and 0, abated", true, {5, 0}, {1, 0, 1, 0, 0, 1, 0, 0}},
      {"four of the streaming writer", false, {0, 3, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 0}},
      {"all eight", false, {1, 1, 1, 1, 1, 1, 1, 0xFFFFFFFF}, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"none", false, {}, {1, 0, 1, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSourceInfoReduceObject r;
    r.abated = c.abated;
    for (int i = 0; i < 8; ++i) {
      // Mixed flags let a case show both directions: with counts 0, 3, 0, 1, entries 0 and 2 go
      // off, 1 and 3 come on, and 5 lies beyond the counts and stays on.
      r.presets[i].available = i == 0 || i == 2 || i == 5;
      r.presets[i].numFrames = 7;
    }
    Bytes record = tqatest::Saved(r);
    Bytes want = record;
    std::vector<uint32_t> counts = c.counts;
    ASSERT_TRUE(CSourceInfoReduceObject::UpdateNumFrames(record.data(), 2048, counts.data(),
                                                         static_cast<uint8_t>(counts.size())));
    CSourceInfoReduceObject back;
    // The patched bytes are checked twice: here through Load, and below against a byte image that
    // would also reveal a stray write Load does not look at.
    ASSERT_TRUE(tqatest::LoadFrom(back, record, 0x20000));
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(back.presets[i].numFrames, i < counts.size() ? counts[i] : 7u) << i;
      EXPECT_EQ(back.presets[i].available, c.available[i] != 0) << i;
      // Nothing else of the entry moves.
      EXPECT_EQ(back.presets[i].frameRate, 1.0f) << i;
    }
    for (size_t i = 0; i < 8; ++i) {
      // Preset entries are 128 bytes each from 1024 on, with the available byte first and the
      // frame count at +15. Entry 3 starts at 1408 and has its count at 1423; entry 7 ends at
      // 2048.
      const size_t e = 1024 + 128 * i;
      if (i < counts.size()) {
        std::memcpy(want.data() + e + 15, &counts[i], 4);
        // An abated record keeps its stored availability; otherwise the byte becomes 1 for a
        // nonzero count and 0 for zero.
        want[e] = c.abated ? want[e] : (counts[i] != 0);
      }
    }
    EXPECT_EQ(record, want) << "only the counts and the available bytes change";
  }

  CSourceInfoReduceObject r;
  const Bytes original = tqatest::Saved(r);
  Bytes record = original;
  uint32_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Nine counts exceed the eight entries. This and the other refusals must leave the bytes alone,
  // which the comparison with the original confirms after the last of them.
  EXPECT_FALSE(CSourceInfoReduceObject::UpdateNumFrames(record.data(), 2048, nine, 9));
  EXPECT_FALSE(CSourceInfoReduceObject::UpdateNumFrames(record.data(), 2047, nine, 1));
  EXPECT_FALSE(CSourceInfoReduceObject::UpdateNumFrames(nullptr, 2048, nine, 1));
  EXPECT_FALSE(CSourceInfoReduceObject::UpdateNumFrames(record.data(), 2048, nullptr, 1));
  // A null count array is accepted when the number of counts is zero, and nothing is changed.
  EXPECT_TRUE(CSourceInfoReduceObject::UpdateNumFrames(record.data(), 2048, nullptr, 0));
  EXPECT_FALSE(CSourceInfoReduceObject::UpdatePacketing(record.data(), 2047, 1, 2, 3));
  EXPECT_FALSE(CSourceInfoReduceObject::UpdatePacketing(nullptr, 2048, 1, 2, 3));
  EXPECT_EQ(record, original);

  // The packet geometry goes to 127, 129 and 131, and nowhere else.
  Bytes big = original;
  // A buffer longer than the record is allowed. The 0xEE filling makes any write past byte 2047
  // visible.
  big.resize(4096, 0xEE);
  ASSERT_TRUE(CSourceInfoReduceObject::UpdatePacketing(big.data(), 4096, 0x1234, 0xABCD, 0xFFFF));
  Bytes want = original;
  // The three 16-bit values in little-endian order, so 0x1234 is stored as 34 12. They take bytes
  // 127 to 132, at odd offsets.
  const uint8_t geometry[] = {0x34, 0x12, 0xCD, 0xAB, 0xFF, 0xFF};
  std::memcpy(want.data() + 127, geometry, sizeof geometry);
  EXPECT_EQ(Bytes(big.begin(), big.begin() + 2048), want);
  EXPECT_EQ(Bytes(big.begin() + 2048, big.end()), Bytes(2048, 0xEE));
}

TEST(SourceInfoRecord, ArrayGetters) {
  tqa::reduce::CReduceObjectArray array;
  // Without the create flag an empty array gives null; the next call creates the record, and later
  // calls must find that one again.
  EXPECT_FALSE(array.GetSourceInfo(false));
  auto made = array.GetSourceInfo(true);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->preset, 0xFF);
  EXPECT_EQ(array.GetSourceInfo(true), made);
  auto second = array.GetSourceInfoForStream(2, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->stream, 2);
  EXPECT_NE(second, made);
  // The first record is also the one found for stream 0, so asking by stream does not create
  // another.
  EXPECT_EQ(array.GetSourceInfoForStream(0, false), made);
  // Two records after all the calls: just the first creating call and the one for stream 2 added
  // anything.
  EXPECT_EQ(array.GetSize(), 2u);
  // The factory must know the record by its name.
  auto registered = tqa::reduce::reduceObjectFactory()->CreateByName("SourceInfo");
  EXPECT_TRUE(std::dynamic_pointer_cast<CSourceInfoReduceObject>(registered));
}

TEST(SourceInfoFlat, GettersReadTheRecord) {
  tqareduceReduceObjects array = tqareduceReduceObjects_Alloc();
  // The flat handle is the C++ array behind an opaque type, which lets the test fill the record
  // directly.
  auto* records = reinterpret_cast<tqa::reduce::CReduceObjectArray*>(array);
  // A reference to the record itself, not a copy, so later changes through r are seen by the
  // getters. Once the array is freed, r stays valid just as long as h is held, and must not be
  // used after h is freed.
  CSourceInfoReduceObject& r = *records->GetSourceInfo(true);
  r = Distinct();
  tqareduceSourceInfo h = tqareduceReduceObjects_GetSourceInfo(array, false);
  ASSERT_NE(h, nullptr);
  tqareduceReduceObjects_Free(array);  // the handle keeps the record

  // All 70 characters come back: the getter reads the string in memory, and the cut to 64 happens
  // in Save.
  EXPECT_EQ(Take(tqareduceSourceInfo_camera(h)), std::string(70, 'k'));
  EXPECT_EQ(Take(tqareduceSourceInfo_cameraModel(h)), std::string(32, 'm'));
  EXPECT_EQ(Take(tqareduceSourceInfo_classifacation(h)), r.classification);
  EXPECT_EQ(Take(tqareduceSourceInfo_lensFilterSerial(h)), r.lensFilterSerial);
  EXPECT_EQ(tqareduceSourceInfo_adBits(h), -14);
  // These numbers are the integer values behind Flt64, TemperatureFactory and Rankine that C
  // callers see, so renumbering an enum breaks them.
  EXPECT_EQ(tqareduceSourceInfo_dataType(h), 9);
  EXPECT_EQ(tqareduceSourceInfo_baseUnit(h), 5);
  EXPECT_EQ(tqareduceSourceInfo_baseTempType(h), 3);
  EXPECT_EQ(tqareduceSourceInfo_imageWidth(h), 65535);
  EXPECT_EQ(tqareduceSourceInfo_numPresets(h), 8);
  EXPECT_EQ(tqareduceSourceInfo_iVFov(h), 1e300);
  const tqaSRect offset = tqareduceSourceInfo_offset(h);
  EXPECT_EQ(offset.left, -1);
  EXPECT_EQ(offset.top, 2);
  EXPECT_EQ(offset.right, 0x7FFFFFFF);
  EXPECT_EQ(offset.bottom, -0x7FFFFFFF - 1);
  const tqaGuid type = tqareduceSourceInfo_pixelType(h);
  EXPECT_EQ(std::memcmp(&type, &tqa::kPixelTypeRGB24, 16), 0);
  const tqaSDateTime t = tqareduceSourceInfo_time(h);
  const tqa::SDateTime want = r.time.ToStruct();
  EXPECT_EQ(std::memcmp(&t, &want, sizeof t), 0);

  // Presets: the low 8 bits name one; beyond the eight, the reset values.
  struct PresetCase {
    uint32_t number;
    int index;  // -1: the reset values
  };
  // A preset as constructed, the expected answer for numbers outside 0 to 7.
  const CSourceInfoReduceObject::SPresetInfo reset;
  for (const PresetCase c :
       {PresetCase{0, 0}, {7, 7}, {3, 3}, {8, -1}, {255, -1}, {256, 0}, {0x107, 7}, {0xFFFFFFFF, -1}}) {
    // 256 has low bits 0 and names preset 0, 0x107 names preset 7, and 0xFFFFFFFF is reduced to
    // 255, which is beyond the eight.
    const auto& p = c.index < 0 ? reset : r.presets[c.index];
    SCOPED_TRACE(c.number);
    EXPECT_EQ(tqareduceSourceInfo_presetAvailable(h, c.number), p.available);
    EXPECT_EQ(tqareduceSourceInfo_presetIntTime(h, c.number), p.intTime);
    EXPECT_EQ(tqareduceSourceInfo_presetIntTimeValid(h, c.number), p.intTimeValid);
    EXPECT_EQ(tqareduceSourceInfo_presetFrameRate(h, c.number), p.frameRate);
    EXPECT_EQ(tqareduceSourceInfo_presetFrameRateValid(h, c.number), p.frameRateValid);
    EXPECT_EQ(tqareduceSourceInfo_presetNumFrames(h, c.number), p.numFrames);
    EXPECT_EQ(tqareduceSourceInfo_presetCalibrated(h, c.number), p.calibrated);
    EXPECT_EQ(tqareduceSourceInfo_presetMinTemp(h, c.number), p.minTemp);
    EXPECT_EQ(tqareduceSourceInfo_presetMaxTemp(h, c.number), p.maxTemp);
  }

  // GPS: a positive value with a southern or western letter is negated.
  struct GpsCase {
    double value;
    char ref;
    double latitude;   // as read, with ref as the latitude's letter
    double longitude;  // as read, with ref as the longitude's letter
  };
  for (const GpsCase c : {GpsCase{12.5, 's', -12.5, 12.5},
                          {12.5, 'S', -12.5, 12.5},
                          {-12.5, 'S', -12.5, -12.5},
                          {12.5, 'N', 12.5, 12.5},
                          {12.5, 'w', 12.5, -12.5},
                          {12.5, 'W', 12.5, -12.5},
                          {-3.0, 'W', -3.0, -3.0},
                          {0.0, 'S', 0.0, 0.0},
                          {12.5, 0, 12.5, 12.5}}) {
    // Written through r into the record that h holds, which is how the getters see a new value for
    // each row. A negative value is left as it is, so -12.5 with S is not turned back to positive.
    r.gps.latitude = r.gps.longitude = c.value;
    r.gps.latitudeRef = r.gps.longitudeRef = c.ref;
    EXPECT_EQ(tqareduceSourceInfo_gpsLatitude(h), c.latitude) << c.value << " " << c.ref;
    EXPECT_EQ(tqareduceSourceInfo_gpsLongitude(h), c.longitude) << c.value << " " << c.ref;
  }
  EXPECT_FALSE(tqareduceSourceInfo_gpsValid(h));
  // The lowest set bit lies above the low byte, so a getter that narrowed validity to 8 bits would
  // wrongly answer false.
  r.gps.validity = 0x100;
  EXPECT_TRUE(tqareduceSourceInfo_gpsValid(h));
  tqareduceSourceInfo_Free(h);

  // Null handles and the array getter on none.
  EXPECT_EQ(tqareduceReduceObjects_GetSourceInfo(nullptr, true), nullptr);
  // A null handle yields an empty string that the caller still frees; a null pointer would appear
  // as "(null)" here.
  EXPECT_EQ(Take(tqareduceSourceInfo_camera(nullptr)), "");
  EXPECT_EQ(tqareduceSourceInfo_adBits(nullptr), 0);
  EXPECT_EQ(tqareduceSourceInfo_presetFrameRate(nullptr, 0), 0.0f);
  EXPECT_EQ(tqareduceSourceInfo_gpsLatitude(nullptr), 0.0);
  EXPECT_EQ(tqareduceSourceInfo_numPresets(nullptr), 0);
  // Structs returned by value have no null to signal with, so a null handle gives an all-zero
  // GUID.
  const tqaGuid none = tqareduceSourceInfo_pixelType(nullptr);
  const tqa::SGuid nil{};
  EXPECT_EQ(std::memcmp(&none, &nil, 16), 0);
  // Freeing a null handle must be harmless, as callers may pass on the null that the array getter
  // returned.
  tqareduceSourceInfo_Free(nullptr);
}
