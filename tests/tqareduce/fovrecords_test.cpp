// The field-of-view record with its 64-byte and older payloads, the frame-header and
// fusion records, and the GPS block laid out and turned around as Python's struct does it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "logcapture.h"
#include "record_checks.h"
#include "refusal_checks.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/values.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameheader.h"
#include "tqareduce/fusion.h"
#include "tqareduce/gpsdata.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"

using tqa::reduce::CFOVReduceObject;
using tqa::reduce::CFrameHeaderReduceObject;
using tqa::reduce::CFusionReduceObject;
using tqatest::BaseFields;
using tqatest::Bytes;

namespace {

// The payload Python's struct packs from the FOV table; the doubles travel as hexadecimal
// floating-point text, so that every bit (the sign of a zero too) arrives.
Bytes PythonFov(uint32_t size, uint32_t version, double h, double v, double ch, double cv, int cameraValid,
                int useCamera) {
  // The arguments travel in the order the script slices them: a[0] size, a[1] version, a[2:6] the
  // four doubles, a[6] and a[7] the flags. Reordering the pushes means changing the slices too.
  std::vector<std::string> args = {std::to_string(size), std::to_string(version)};
  for (double d : {h, v, ch, cv}) {
    std::ostringstream text;
    text << std::hexfloat << d;
    args.push_back(text.str());
  }
  args.push_back(std::to_string(cameraValid));
  args.push_back(std::to_string(useCamera));
  // The format gives 4 + 4 + 4 * 8 + 1 + 1 + 22 = 64 bytes whatever the size argument says, so a
  // test can pack a wrong size field, such as 63, into a payload of full length.
  return tqatest::FromHex(tqatest::Python(
      "import struct,sys\n"
      "a = sys.argv[1:]\n"
      "d = [float.fromhex(x) for x in a[2:6]]\n"
      "print(struct.pack('<IIddddBB22x', int(a[0]), int(a[1]), *d, int(a[6]), int(a[7])).hex())",
      args));
}

struct Fov {
  double h, v, ch, cv;
  bool cameraValid, useCamera;
  static Fov Of(const CFOVReduceObject& r) {
    return {r.iHFov, r.iVFov, r.cameraIHFov, r.cameraIVFov, r.cameraIFovValid, r.useCameraIFov};
  }
  // Doubles compare by value, so -0.0 equals 0.0 here. A test that cares about the sign of a zero
  // has to check it with signbit.
  friend bool operator==(const Fov&, const Fov&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Fov& f) {
    return o << "{" << f.h << ", " << f.v << ", " << f.ch << ", " << f.cv << ", " << f.cameraValid << ", "
             << f.useCamera << "}";
  }
};

// The two flags are the reverse of a new record's (false, true) and three of the doubles are
// nonzero, so a copy or load that skips one of these fields shows up against the defaults.
CFOVReduceObject Measured() {
  CFOVReduceObject r;
  r.iHFov = 1250.5;
  r.iVFov = -0.0;
  r.cameraIHFov = 1e-300;
  r.cameraIVFov = 1249.75;
  r.cameraIFovValid = true;
  r.useCameraIFov = false;
  return r;
}

}  // namespace

TEST(FOVRecord, PayloadIsTheTableAsPythonPacksIt) {
  CFOVReduceObject fresh;
  // In BaseFields the third value is the preset, the fourth the stream and the fifth the record
  // version. The FOV record starts at version 0x10002, the other two records at 0x10000.
  EXPECT_EQ(BaseFields::Of(fresh), (BaseFields{false, ~0ull, 0xFF, 0, 0x10002, true}));
  EXPECT_EQ(Fov::Of(fresh), (Fov{0, 0, 0, 0, false, true}));
  EXPECT_STREQ(fresh.GetName(), "FOV");
  EXPECT_EQ(fresh.GetTypeID(), tqa::CGUID::Parse("42FD8DA7-B376-45C2-8255-B9267E512077"));
  EXPECT_EQ(tqatest::Saved(fresh), PythonFov(64, 0x10002, 0, 0, 0, 0, 0, 1));

  CFOVReduceObject r = Measured();
  r.version = 0x1ABCD;  // the record version field is the object's
  EXPECT_EQ(tqatest::Saved(r), PythonFov(64, 0x1ABCD, 1250.5, -0.0, 1e-300, 1249.75, 1, 0));
  uint32_t crc = 0;
  uint64_t size = 0;
  // The size starts at 0 and must come out as 64, the same length that Save writes.
  EXPECT_TRUE(r.CalcCRC(crc, size, 0));
  EXPECT_EQ(size, 64u);

  // The remainder starts at -1, so the 0 expected below can only come from the load having
  // consumed the whole payload.
  CFOVReduceObject back;
  int64_t rest = -1;
  ASSERT_TRUE(tqatest::LoadFrom(back, tqatest::Saved(r), 0x10002, true, &rest));  // the byte-order flag has no say
  EXPECT_EQ(rest, 0);
  EXPECT_EQ(Fov::Of(back), Fov::Of(r));
  // Fov's comparison takes both zeros as equal, so the sign of the loaded zero needs this check of
  // its own.
  EXPECT_TRUE(std::signbit(back.iVFov));
  // The payload carried 0x1ABCD, yet the object keeps 0x10002: Load reads the stored version to
  // judge the payload and does not adopt it.
  EXPECT_EQ(back.version, 0x10002u);

  // Flags are whole bytes: any but 0 is set.
  Bytes flags = PythonFov(64, 0x10002, 1, 2, 3, 4, 2, 0x80);
  ASSERT_TRUE(tqatest::LoadFrom(back, flags, 0x10002));
  EXPECT_EQ(Fov::Of(back), (Fov{1, 2, 3, 4, true, true}));

  // One byte less than the 64 that the record needs, so Save has to pass on the failure of its
  // last bytes.
  tqatest::ShortFile full(63);
  EXPECT_FALSE(r.Save(&full, 0));
  EXPECT_FALSE(r.Save(nullptr, 0));
  EXPECT_FALSE(r.Load(nullptr, 0x10002, 0));
}

TEST(FOVRecord, PayloadVersions) {
  struct Case {
    const char* what;
    uint32_t loadVersion;
    Bytes payload;
    bool swap;
    bool accepted;
    Fov after;
  };
  // Each case loads over a Measured() record, so a field the load didn't touch still holds its
  // value from here.
  const Fov before = Fov::Of(Measured());
  const Bytes twoLE = tqatest::FromHex(tqatest::Python("import struct\nprint(struct.pack('<dd', 3.25, -8.5).hex())"));
  const Bytes twoBE = tqatest::FromHex(tqatest::Python("import struct\nprint(struct.pack('>dd', 3.25, -8.5).hex())"));
  const Bytes packed = PythonFov(64, 0x10002, 7, 8, 9, 10, 1, 1);
  // The block version picks the form: above 0x10000 it is the packed 64 bytes, at 0x10000 and
  // below it is two bare doubles. Within the packed form the size field must be 64 and a record
  // version of 0x20000 still passes, while 0x20001 is refused. The swap flag matters only to the
  // two doubles.
  const Case cases[] = {
      {"record version 0x20000",
       0x10002,
       PythonFov(64, 0x20000, 7, 8, 9, 10, 1, 1),
       false,
       true,
       {7, 8, 9, 10, true, true}},
      {"record version 0x20001", 0x10002, PythonFov(64, 0x20001, 7, 8, 9, 10, 1, 1), false, false, before},
      {"size field 63", 0x10002, PythonFov(63, 0x10002, 7, 8, 9, 10, 1, 1), false, false, before},
      {"cut short", 0x10001, Bytes(packed.begin(), packed.begin() + 63), false, false, before},
      {"block version 0x10001 is packed",
       0x10001,
       PythonFov(64, 0x10001, 7, 8, 9, 10, 0, 0),
       false,
       true,
       {7, 8, 9, 10, false, false}},
      {"two doubles",
       0x10000,
       twoLE,
       false,
       true,
       {3.25, -8.5, before.ch, before.cv, before.cameraValid, before.useCamera}},
      {"two doubles, other byte order",
       0,
       twoBE,
       true,
       true,
       {3.25, -8.5, before.ch, before.cv, before.cameraValid, before.useCamera}},
      {"one double and a half",
       0x10000,
       Bytes(twoLE.begin(), twoLE.begin() + 12),
       false,
       false,
       {3.25, before.v, before.ch, before.cv, before.cameraValid, before.useCamera}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFOVReduceObject r = Measured();
    // The capture begins just before the load and is taken right after it, so the lines counted
    // below belong to this case alone.
    tqatest::LogCapture log;
    EXPECT_EQ(tqatest::LoadFrom(r, c.payload, c.loadVersion, c.swap), c.accepted);
    const auto lines = refusalcheck::LoggedLines(log.Take());
    // A refused packed load changes no field. The typed form stores as it reads: from 12 bytes the
    // first double arrives as 3.25, then 4 bytes are too few for the second, and iVFov keeps its
    // old value although the load fails.
    EXPECT_EQ(Fov::Of(r), c.after);
    EXPECT_EQ(r.version, 0x10002u);
    // The packed form says why it refuses; the typed form fails as its stream does.
    if (!c.accepted && c.loadVersion > 0x10000) {
      ASSERT_EQ(lines.size(), 1u);
      // rfind with position 0 can match only at the start, so this tests for a prefix.
      EXPECT_EQ(lines[0].rfind("CFOVReduceObject::Load: ", 0), 0u) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  // A record of version 0x10000 leaves the camera's fields as they were: in use still
  // follows the camera.
  CFOVReduceObject old;
  ASSERT_TRUE(tqatest::LoadFrom(old, twoLE, 0x10000));
  EXPECT_EQ(Fov::Of(old), (Fov{3.25, -8.5, 0, 0, false, true}));
}

TEST(FOVRecord, CopiesDefaultAndArrayGetters) {
  CFOVReduceObject r = Measured();
  // Version 0x10005 differs from the class's own 0x10002, which makes visible which of the copying
  // ways carries the version along.
  const BaseFields base{true, 4, 2, 3, 0x10005, false};
  base.ApplyTo(r);
  auto copy = std::dynamic_pointer_cast<CFOVReduceObject>(r.Duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(Fov::Of(*copy), Fov::Of(r));
  // Duplicate carries over the other base fields, but the new object keeps the version its class
  // starts with. Assignment, below, takes 0x10005 as well.
  EXPECT_EQ(BaseFields::Of(*copy), (BaseFields{true, 4, 2, 3, 0x10002, false}));
  CFOVReduceObject assigned;
  assigned = r;
  EXPECT_EQ(BaseFields::Of(assigned), base);

  // Default resets the field-of-view values and clears the valid flag. Preset, stream and version
  // stay as they were.
  r.Default();
  EXPECT_EQ(Fov::Of(r), (Fov{0, 0, 0, 0, false, true}));
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, 4, 2, 3, 0x10005, false}));

  // With false the getter only looks and returns null when there is no record. With true it makes
  // one, and later lookups return that same object, not a copy.
  tqa::reduce::CReduceObjectArray array;
  EXPECT_FALSE(array.GetFOV(false));
  auto made = array.GetFOV(true);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->preset, 0xFF);
  EXPECT_EQ(array.GetFOV(false), made);
  // A record asked for by stream is a separate object from the one made without a stream, and it
  // is already marked with that stream.
  auto other = array.GetFOVForStream(1, true);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->stream, 1);
  EXPECT_NE(other, made);
}

TEST(FrameHeaderRecord, BytesCopiesAndNoStoredForm) {
  CFrameHeaderReduceObject r;
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, ~0ull, 0xFF, 0, 0x10000, false}));
  EXPECT_TRUE(r.headerType.isNull());
  EXPECT_TRUE(r.headerData.empty());
  EXPECT_STREQ(r.GetName(), "FrameHeader");
  EXPECT_EQ(r.GetTypeID(), tqa::CGUID::Parse("ABB88590-614E-41F8-9CE0-6ACA00BBA514"));
  EXPECT_FALSE(r.ShouldPersist(0));

  const BaseFields base{true, 12, 1, 2, 0x10007, true};
  base.ApplyTo(r);
  r.headerType = tqa::CGUID::Parse("2E19D0EB-80DD-44E9-B300-83F92A7D5E46");
  r.headerData = tqatest::RandomBytes(32, 7);
  auto copy = std::dynamic_pointer_cast<CFrameHeaderReduceObject>(r.Duplicate());
  ASSERT_TRUE(copy);
  // Unlike the FOV and fusion records, whose duplicates go back to the class's version, this one
  // keeps 0x10007.
  EXPECT_EQ(BaseFields::Of(*copy), base);  // the version too
  EXPECT_EQ(copy->headerType, r.headerType);
  EXPECT_EQ(copy->headerData, r.headerData);
  // XOR with 0xFF flips every bit of the byte, so the two buffers must differ whatever the random
  // byte was.
  copy->headerData[0] ^= 0xFF;
  EXPECT_NE(copy->headerData, r.headerData) << "the copy's bytes are its own";

  tqa::CMemFile f;
  EXPECT_FALSE(r.Save(&f, 0));
  EXPECT_EQ(f.GetSize(), 0);
  // There are 64 bytes to read, so the refusal can't come from a lack of input.
  tqa::CMemFile in = tqatest::FileOf(Bytes(64, 1));
  EXPECT_FALSE(r.Load(&in, 0x10000, 0));
  // Nonzero starting values show that a refused CalcCRC leaves both outputs alone: 5 + 6 is still
  // 11.
  uint32_t crc = 5;
  uint64_t size = 6;
  EXPECT_FALSE(r.CalcCRC(crc, size, 0));
  EXPECT_EQ(crc + size, 11u);

  // The stream is the one base field that survives Default here. Even the version returns to
  // 0x10000, where the FOV record keeps its changed one.
  r.stream = 9;
  r.Default();
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, ~0ull, 0xFF, 9, 0x10000, false}));
  EXPECT_TRUE(r.headerType.isNull());
  EXPECT_TRUE(r.headerData.empty());
}

TEST(FusionRecord, ResetSettingsCopiesAndDefault) {
  CFusionReduceObject r;
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, ~0ull, 0xFF, 0, 0x10000, false}));
  EXPECT_STREQ(r.GetName(), "Fusion");
  EXPECT_EQ(r.GetTypeID(), tqa::CGUID::Parse("4731768C-73A3-4948-A921-5EF39FD1ABD8"));
  // The expected reset state is 73 bytes, zero except for the four at offset 0 and the four at
  // offset 68. It is compared bytewise, so the last byte, at offset 72, counts too.
  Bytes reset(73, 0);
  const uint8_t one[] = {0x00, 0x00, 0x80, 0x3F}, two[] = {0x00, 0x00, 0x00, 0x40};
  std::memcpy(reset.data(), one, 4);
  std::memcpy(reset.data() + 68, two, 4);
  EXPECT_EQ(Bytes(r.fusionData.begin(), r.fusionData.end()), reset);

  const BaseFields base{true, 1, 2, 3, 0x10009, true};
  base.ApplyTo(r);
  const Bytes settings = tqatest::RandomBytes(73, 3);
  std::memcpy(r.fusionData.data(), settings.data(), 73);
  auto copy = std::dynamic_pointer_cast<CFusionReduceObject>(r.Duplicate());
  ASSERT_TRUE(copy);
  // The settings travel with the duplicate but the version doesn't: 0x10009 becomes the class's
  // 0x10000.
  EXPECT_EQ(BaseFields::Of(*copy), (BaseFields{true, 1, 2, 3, 0x10000, true}));
  EXPECT_EQ(copy->fusionData, r.fusionData);

  // Cleared first so that Default is seen to set it: a default fusion record is valid, while a
  // default FOV record is not. The stream set above stays.
  r.valid = false;
  r.Default();
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(Bytes(r.fusionData.begin(), r.fusionData.end()), reset);
  EXPECT_EQ(r.stream, 3);
  tqa::CMemFile f;
  EXPECT_FALSE(r.Save(&f, 0));
}

TEST(FOVRecords, TheFactoryMakesEachClass) {
  auto* factory = tqa::reduce::reduceObjectFactory();
  EXPECT_TRUE(factory->Create<CFOVReduceObject>());
  EXPECT_TRUE(factory->Create<CFrameHeaderReduceObject>());
  EXPECT_TRUE(factory->Create<CFusionReduceObject>());
  EXPECT_EQ(factory->GetTypeIDFromName("FOV"), CFOVReduceObject::typeID);
  EXPECT_EQ(factory->GetNameFromTypeID(CFusionReduceObject::classTypeID()), "Fusion");
  EXPECT_EQ(factory->GetNameFromTypeID(CFrameHeaderReduceObject::classTypeID()), "FrameHeader");
}

TEST(GPSData, LayoutAndByteOrderAsPythonStructHasThem) {
  // The script prints three hexadecimal words, split here at white space. The assertion stops the
  // test if fewer arrive.
  std::istringstream lines(tqatest::Peer("gpsdata_struct.py"));
  std::string invalidHex, sampleLE, sampleBE;
  ASSERT_TRUE(lines >> invalidHex >> sampleLE >> sampleBE);
  // Looks at the whole object as raw memory, so padding or a misplaced field would show in the
  // comparisons as well.
  const auto bytesOf = [](const tqa::SGPSData& g) {
    return Bytes(reinterpret_cast<const uint8_t*>(&g), reinterpret_cast<const uint8_t*>(&g) + sizeof g);
  };

  tqa::SGPSData fresh;
  EXPECT_EQ(bytesOf(fresh), tqatest::FromHex(invalidHex));
  EXPECT_FALSE(fresh.isValid());
  EXPECT_FALSE(fresh.isSwapped());
  EXPECT_STREQ(fresh.mapDatum, "WGS84");

  tqa::SGPSData g;
  const Bytes le = tqatest::FromHex(sampleLE), be = tqatest::FromHex(sampleBE);
  // Checked before the memcpy, which reads sizeof g bytes from this buffer.
  ASSERT_EQ(le.size(), sizeof g);
  std::memcpy(&g, le.data(), sizeof g);
  EXPECT_TRUE(g.isValid());
  EXPECT_EQ(g.latitude, 12.5);
  EXPECT_EQ(g.longitudeRef, 'w');
  EXPECT_STREQ(g.mapDatum, "NAD83");
  g.swap();
  EXPECT_EQ(bytesOf(g), be) << "every multi-byte field by its width, every byte run left";
  EXPECT_TRUE(g.isSwapped());
  g.swap();
  EXPECT_EQ(bytesOf(g), le) << "twice is the identity";

  // A block stored in the other order reads right once turned around.
  tqa::SGPSData stored;
  std::memcpy(&stored, be.data(), sizeof stored);
  ASSERT_TRUE(stored.isSwapped());
  stored.swap();
  EXPECT_EQ(stored.latitude, 12.5);
  EXPECT_EQ(stored.longitude, -71.25);
  // Four different bytes, so a swap of the wrong width or a wrong order can't give the right value
  // by chance.
  EXPECT_EQ(stored.validity, 0x01020304u);

  fresh.swap();
  // The mark is turned around together with the fields, 0x0035 becoming 0x3500, and so isSwapped
  // can tell the order of a block from its content.
  EXPECT_EQ(fresh.byteOrderMark, 0x3500);
  EXPECT_TRUE(fresh.isSwapped());
  fresh.swap();
  EXPECT_EQ(bytesOf(fresh), tqatest::FromHex(invalidHex));

  // Copies carry all 184 bytes; invalidate forgets them.
  tqa::SGPSData copy = g;
  // g was swapped twice above, so it holds the little-endian sample again.
  EXPECT_EQ(bytesOf(copy), le);
  copy.invalidate();
  EXPECT_EQ(bytesOf(copy), tqatest::FromHex(invalidHex));
}
