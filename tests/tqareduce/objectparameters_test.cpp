// The object parameters record: its 96-byte payload against Python's struct, the source
// flag forced by the save flag, refused records, the 41-byte typed form in both byte
// orders, Equals, CopyTo, copies and defaults, and the flat functions.

#include "tqareduce/objectparameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bytes.h"
#include "logcapture.h"
#include "record_checks.h"
#include "refusal_checks.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/values.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce_objectparameters.h"

using tqa::reduce::CObjectParametersReduceObject;
using tqatest::BaseFields;
using tqatest::Bytes;
using P = CObjectParametersReduceObject;

namespace {

using FloatMember = float P::*;
// In stored order.
const std::vector<FloatMember> kFloats = {&P::emissivity,
                                          &P::distance,
                                          &P::reflectedTemp,
                                          &P::atmosphereTemp,
                                          &P::extOpticsTemp,
                                          &P::extOpticsTransmission,
                                          &P::estAtmosphericTransmission,
                                          &P::atmosphericTransmission,
                                          &P::relativeHumidity};

// Packs with Python's struct: the 96-byte record, or with typed the 41-byte form in the
// given order. Floats travel as the exact hexadecimal text of their value.
Bytes Packed(const P& r, bool typed = false, char order = '<', uint32_t sizeField = 96,
             uint32_t versionField = 0x10001) {
  // Python reads the first six arguments as order, form, size, version, source and flags, and the
  // rest as floats, so this order must match the script below. The order character affects the
  // typed form alone; the size and version fields affect the packed form alone, which is
  // little-endian throughout.
  std::vector<std::string> args = {std::string(1, order),     typed ? "typed" : "packed",
                                   std::to_string(sizeField), std::to_string(versionField),
                                   std::to_string(r.source),  std::to_string(r.parameterFlags)};
  for (FloatMember m : kFloats) {
    char text[64];
    // "%a" writes the value without rounding and float.fromhex restores it, so a byte mismatch
    // can't come from decimal conversion.
    std::snprintf(text, sizeof text, "%a", static_cast<double>(r.*m));
    args.push_back(text);
  }
  // An explicit '<' or '>' makes struct leave out alignment padding. Typed is 1 + 9*4 + 4 = 41
  // bytes. Packed is 4 + 4 + 1 + 36 + 4 = 49 bytes plus 47 zero bytes, 96 in all, which puts the
  // source byte at offset 8.
  return tqatest::FromHex(tqatest::Python(
      "import struct,sys\n"
      "o, form, size, version, source, flags = sys.argv[1:7]\n"
      "f = [float.fromhex(x) for x in sys.argv[7:]]\n"
      "if form == 'typed':\n"
      "    print(struct.pack(o + 'B9fI', int(source), *f, int(flags)).hex())\n"
      "else:\n"
      "    print(struct.pack('<IIB9fI47x', int(size), int(version), int(source), *f, int(flags)).hex())",
      args));
}

// The nine floats differ from a new record's defaults and from one another, so a float that a load
// or copy skips or swaps shows up in the saved bytes.
P Sample() {
  P r;
  r.source = 1;
  r.emissivity = 0.95f;
  r.distance = 12.5f;
  r.reflectedTemp = 300.25f;
  r.atmosphereTemp = 280.0f;
  r.extOpticsTemp = 310.5f;
  r.extOpticsTransmission = 0.875f;
  r.estAtmosphericTransmission = 0.5f;
  r.atmosphericTransmission = 0.625f;
  r.relativeHumidity = 0.45f;
  r.parameterFlags = 0x1FF;
  return r;
}

}  // namespace

TEST(ObjectParametersRecord, NewRecordAndItsPayload) {
  P r;
  // The values stand for valid, frame, preset, stream and version, then a last flag. All ones in
  // frame and 0xFF in preset mean that neither is set.
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{true, ~0ull, 0xFF, 0, 0x10001, true}));
  EXPECT_STREQ(r.GetName(), "ObjectParameters");
  EXPECT_EQ(r.GetTypeID(), tqa::CGUID::Parse("616033EC-ED49-485A-B1FE-4F563DC20F52"));
  const Bytes saved = tqatest::Saved(r);
  ASSERT_EQ(saved.size(), 96u);
  // Read as little-endian: 60000000 is the size 96, 01000100 the version 0x10001, 00 the source,
  // and 0000803f the float 1.0 of the emissivity.
  EXPECT_EQ(tqatest::Hex(saved.data(), 13), "6000000001000100000000803f");
  EXPECT_EQ(saved, Packed(r));
  uint32_t crc = 0;
  uint64_t size = 0;
  EXPECT_TRUE(r.CalcCRC(crc, size, 0));
  EXPECT_EQ(size, 96u);

  // The save flag forces the source byte; the object keeps its own.
  EXPECT_EQ(tqatest::Saved(r, tqa::reduce::ForceSourceFlag)[8], 1);
  // With each bit but the forcing one set, the source stays 0, so no other flag bit reaches this
  // byte.
  EXPECT_EQ(tqatest::Saved(r, ~tqa::reduce::ForceSourceFlag)[8], 0);
  EXPECT_EQ(r.source, 0);
  P s = Sample();
  s.source = 7;
  // A source of 7 is written as it stands without the flag; the next check shows that 0x10
  // replaces it with 1 rather than filling in just a zero.
  EXPECT_EQ(tqatest::Saved(s, 0)[8], 7);
  EXPECT_EQ(tqatest::Saved(s, 0x10)[8], 1);
  // The version field of the payload comes from the object, not from a constant, so a changed
  // version must appear in the saved bytes.
  s.version = 0x1ABCD;
  EXPECT_EQ(tqatest::Saved(s), Packed(s, false, '<', 96, 0x1ABCD));

  // The file takes 95 bytes, one fewer than the record needs, so Save has to report the failed
  // write.
  tqatest::ShortFile full(95);
  EXPECT_FALSE(r.Save(&full, 0));
  EXPECT_FALSE(r.Save(nullptr, 0));
}

TEST(ObjectParametersRecord, LoadOfBothForms) {
  const P sample = Sample();
  struct Case {
    const char* what;
    // This version, handed to Load beside the payload, picks the form: 0 and 0x10000 read the
    // typed one, 0x10001 and above the packed one. The packed case with swap set still holds
    // little-endian bytes, so that form ignores the file's byte order, while the typed form
    // follows it.
    uint32_t version;
    Bytes payload;
    bool swap;
  };
  P source2 = sample;
  source2.source = 2;  // a typed flag byte: any but 0 is set, stored as 1
  const Case cases[] = {
      {"packed", 0x10001, Packed(sample), false},
      {"packed, newest version", 0xFFFFFFFF, Packed(sample, false, '<', 96, 0x1FFFF), true},
      {"typed, little-endian", 0x10000, Packed(source2, true, '<'), false},
      {"typed, big-endian", 0, Packed(source2, true, '>'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    P r;
    // The stream isn't part of either payload, so the value set here has to survive the load.
    r.stream = 4;
    int64_t rest = -1;
    ASSERT_TRUE(tqatest::LoadFrom(r, c.payload, c.version, c.swap, &rest));
    EXPECT_EQ(rest, 0);
    // Comparing saved bytes also covers the source, the flags and the atmospheric transmission,
    // which Equals ignores. It shows too that the typed source byte 2 became 1.
    EXPECT_EQ(tqatest::Saved(r), tqatest::Saved(sample)) << "every parameter, the source and the flags";
    EXPECT_TRUE(r.Equals(&sample));
    // The payload's own version isn't taken over: the second case carries 0x1FFFF and the record
    // still says 0x10001.
    EXPECT_EQ(r.version, 0x10001u);
    EXPECT_EQ(r.stream, 4);
  }
  // Every proper prefix of the typed form fails; the fields before the cut are taken.
  const Bytes typed = Packed(sample, true, '<');
  ASSERT_EQ(typed.size(), 41u);
  for (size_t n = 0; n < typed.size(); ++n) {
    P r;
    EXPECT_FALSE(tqatest::LoadFrom(r, Bytes(typed.begin(), typed.begin() + static_cast<long>(n)), 0x10000)) << n;
    // The emissivity fills bytes 1 to 4, after the source byte. With n = 4 one of its bytes is
    // missing and the default 1.0 stays; from n = 5 on it is read, although the load as a whole
    // fails.
    EXPECT_EQ(r.emissivity, n >= 5 ? sample.emissivity : 1.0f) << n;
  }
}

TEST(ObjectParametersRecord, RefusedRecordsChangeNothing) {
  const P sample = Sample();
  // These bytes differ from a new record's, so a refused load that had already stored some fields
  // would change what Save writes. The version limit lies between 0x1FFFF, which loads in the test
  // above, and the 0x20000 refused here.
  const Bytes good = Packed(sample);
  struct Case {
    const char* what;
    Bytes payload;
  };
  const Case cases[] = {
      {"size field 95", Packed(sample, false, '<', 95)},
      {"size field 97", Packed(sample, false, '<', 97)},
      {"version 0x20000", Packed(sample, false, '<', 96, 0x20000)},
      {"version all ones", Packed(sample, false, '<', 96, 0xFFFFFFFF)},
      {"95 bytes", Bytes(good.begin(), good.end() - 1)},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    P r;
    const Bytes before = tqatest::Saved(r);
    // Capture starts after the first Saved call and is taken before the second, so the single
    // expected line belongs to Load.
    tqatest::LogCapture log;
    EXPECT_FALSE(tqatest::LoadFrom(r, c.payload, 0x10001));
    const auto lines = refusalcheck::LoggedLines(log.Take());
    EXPECT_EQ(tqatest::Saved(r), before);
    // A fatal check, because the next line indexes the first entry.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("CObjectParametersReduceObject::Load: ", 0), 0u) << lines[0];
  }
  P r;
  EXPECT_FALSE(r.Load(nullptr, 0x10001, 0));
}

TEST(ObjectParametersRecord, EqualsComparesTheConversionsParameters) {
  struct Case {
    const char* what;
    std::function<void(P&)> change;
    bool equal;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"nothing", [](P&) {}, true},
      {"atmospheric transmission", [](P& p) { p.atmosphericTransmission = 0.1f; }, true},
      {"source", [](P& p) { p.source = 0; }, true},
      {"flags", [](P& p) { p.parameterFlags = 0; }, true},
      {"base fields",
       [](P& p) {
         p.valid = false;
         p.stream = 3;
         p.preset = 1;
       },
       true},
      {"distance + 0.001", [](P& p) { p.distance += 0.001f; }, false},
      {"estimate 0 against 5e-9", [](P& p) { p.estAtmosphericTransmission = 5e-9f; }, true},
      {"estimate 0 against 2e-8", [](P& p) { p.estAtmosphericTransmission = 2e-8f; }, false},
      {"humidity one step", [](P& p) { p.relativeHumidity = std::nextafter(p.relativeHumidity, 1.0f); }, false},
      {"emissivity NaN", [nan](P& p) { p.emissivity = nan; }, false},
  };
  for (const auto& c : cases) {
    P a, b;
    // Setting this to zero makes the estimate cases measure a plain distance from 0, whatever the
    // default is.
    a.estAtmosphericTransmission = 0.0f;
    c.change(b);
    EXPECT_EQ(a.Equals(&b), c.equal) << c.what;
    // Both directions are checked, since the result must not depend on which record holds the
    // changed value.
    EXPECT_EQ(b.Equals(&a), c.equal) << c.what;
  }
  // Each compared parameter on its own.
  for (FloatMember m : kFloats) {
    P a, b;
    // A step of 0.5 is far above the tolerance, so a field that still compares equal is one that
    // Equals doesn't look at.
    b.*m += 0.5f;
    EXPECT_EQ(a.Equals(&b), m == &P::atmosphericTransmission);
  }
  P a;
  EXPECT_FALSE(a.Equals(nullptr));
  a.emissivity = nan;
  // A NaN makes a record unequal even to itself, so Equals can't return true early when both
  // pointers are the same.
  EXPECT_FALSE(a.Equals(&a));
}

TEST(ObjectParametersRecord, CopyToDuplicateAndDefault) {
  P source = Sample();
  const BaseFields base{false, 5, 6, 7, 0x10004, false};
  base.ApplyTo(source);
  P target;
  // The target gets a stream and version of its own to show that CopyTo keeps these two, while
  // valid, frame, preset, the last flag and the payload come from the source.
  target.stream = 2;
  target.version = 0x10003;
  source.CopyTo(&target);
  EXPECT_EQ(BaseFields::Of(target), (BaseFields{false, 5, 6, 2, 0x10003, false}));
  EXPECT_EQ(tqatest::Saved(target), Packed(source, false, '<', 96, 0x10003));
  source.CopyTo(nullptr);
  source.CopyTo(&source);
  EXPECT_EQ(BaseFields::Of(source), base);

  auto copy = std::dynamic_pointer_cast<P>(source.Duplicate());
  ASSERT_TRUE(copy);
  // Unlike the stream, the version isn't carried into a duplicate: 0x10004 goes back to the
  // constructor's 0x10001, which is also the default that Packed writes below.
  EXPECT_EQ(BaseFields::Of(*copy), (BaseFields{false, 5, 6, 7, 0x10001, false}));
  EXPECT_EQ(tqatest::Saved(*copy), Packed(source));

  source.Default();
  // Default resets the parameters and sets valid, but leaves frame, preset, stream, version and
  // the last flag as they were.
  EXPECT_EQ(BaseFields::Of(source), (BaseFields{true, 5, 6, 7, 0x10004, false}));
  P fresh;
  // Save writes the version, so the new record needs the same one for the bytes to compare the
  // parameters alone.
  fresh.version = 0x10004;
  EXPECT_EQ(tqatest::Saved(source), tqatest::Saved(fresh));

  tqa::reduce::CReduceObjectArray array;
  // With false the call is a pure lookup and yields nothing on an empty array. With true it makes
  // the record, and later lookups return that same object.
  EXPECT_FALSE(array.GetObjectParameters(false));
  auto made = array.GetObjectParameters(true);
  ASSERT_TRUE(made);
  EXPECT_EQ(array.GetObjectParameters(false), made);
  // The record made above has no claim on stream 1, so this lookup finds nothing until the call
  // with true makes one for that stream.
  EXPECT_FALSE(array.GetObjectParametersForStream(1, false));
  EXPECT_EQ(array.GetObjectParametersForStream(1, true)->stream, 1);
  EXPECT_TRUE(tqa::reduce::reduceObjectFactory()->Create<P>());
}

TEST(ObjectParametersFlat, DefaultsSettersAndNullHandles) {
  tqareduceObjectParameters h = tqareduceObjectParameters_Alloc();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(tqareduceObjectParameters_emissivity(h), 1.0f);
  EXPECT_EQ(tqareduceObjectParameters_distance(h), 2.0f);
  EXPECT_EQ(tqareduceObjectParameters_reflectedTemp(h), 293.15f);
  EXPECT_EQ(tqareduceObjectParameters_atmosphereTemp(h), 293.15f);
  EXPECT_EQ(tqareduceObjectParameters_extOpticsTemp(h), 293.15f);
  EXPECT_EQ(tqareduceObjectParameters_extOpticsTransmission(h), 1.0f);
  EXPECT_EQ(tqareduceObjectParameters_estAtmosphericTransmission(h), 0.0f);
  EXPECT_EQ(tqareduceObjectParameters_atmosphericTransmission(h), 1.0f);
  EXPECT_EQ(tqareduceObjectParameters_relativeHumidity(h), 0.3f);
  EXPECT_EQ(tqareduceObjectParameters_source(h), 0);

  struct Setter {
    void (*set)(tqareduceObjectParameters, float);
    float (*get)(tqareduceObjectParameters);
  };
  const Setter setters[] = {
      {tqareduceObjectParameters_setEmissivity, tqareduceObjectParameters_emissivity},
      {tqareduceObjectParameters_setDistance, tqareduceObjectParameters_distance},
      {tqareduceObjectParameters_setReflectedTemp, tqareduceObjectParameters_reflectedTemp},
      {tqareduceObjectParameters_setAtmosphereTemp, tqareduceObjectParameters_atmosphereTemp},
      {tqareduceObjectParameters_setExtOpticsTemp, tqareduceObjectParameters_extOpticsTemp},
      {tqareduceObjectParameters_setExtOpticsTransmission, tqareduceObjectParameters_extOpticsTransmission},
      {tqareduceObjectParameters_setEstAtmosphericTransmission, tqareduceObjectParameters_estAtmosphericTransmission},
      {tqareduceObjectParameters_setRelativeHumidity, tqareduceObjectParameters_relativeHumidity},
  };
  float value = -3.5f;  // out of any sensible range: stored as given
  for (const auto& s : setters) {
    s.set(h, value);
    EXPECT_EQ(s.get(h), value);
    // Each setter gets a value of its own, from -3.5 down to -448, so a getter reading a field set
    // earlier would fail. Doubling is exact in binary, which allows the equality check.
    value *= 2;
  }
  EXPECT_EQ(tqareduceObjectParameters_atmosphericTransmission(h), 1.0f) << "no setter writes it";
  tqareduceObjectParameters_Free(h);

  // Through an array: the handle shares the array's record and outlives the array.
  tqareduceReduceObjects array = tqareduceReduceObjects_Alloc();
  EXPECT_EQ(tqareduceReduceObjects_GetObjectParameters(array, false), nullptr);
  tqareduceObjectParameters a = tqareduceReduceObjects_GetObjectParameters(array, true);
  // Two handles now refer to one record. The distance written through one is read through the
  // other after the array is gone, and each handle needs its own Free.
  tqareduceObjectParameters b = tqareduceReduceObjects_GetObjectParameters(array, false);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  tqareduceObjectParameters_setDistance(a, 40.0f);
  tqareduceReduceObjects_Free(array);
  EXPECT_EQ(tqareduceObjectParameters_distance(b), 40.0f);
  tqareduceObjectParameters_Free(a);
  tqareduceObjectParameters_Free(b);

  for (const auto& s : setters) {
    // A setter on a null handle does nothing and its getter answers 0; writing 1 first keeps the
    // two apart.
    s.set(nullptr, 1.0f);
    EXPECT_EQ(s.get(nullptr), 0.0f);
  }
  EXPECT_EQ(tqareduceObjectParameters_atmosphericTransmission(nullptr), 0.0f);
  EXPECT_EQ(tqareduceObjectParameters_source(nullptr), 0);
  EXPECT_EQ(tqareduceReduceObjects_GetObjectParameters(nullptr, true), nullptr);
  tqareduceObjectParameters_Free(nullptr);
}
