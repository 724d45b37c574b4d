// The calibration records of the Zorvath and Fennik platforms: their payloads against the
// tables as Python's struct packs them, refusals and cut streams, copies that own what
// they hold, the camera-information lock, hostile table lengths and the info file.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "record_checks.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/values.h"
#include "tqareduce/fennikcal.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/zorvathcal.h"

using tqa::reduce::CFennikFactoryCalReduceObject;
using tqa::reduce::CZorvathCameraInfoReduceObject;
using tqa::reduce::CZorvathFactoryCalReduceObject;
using tqa::reduce::IReduceObject;
using tqa::reduce::SFennikFactoryCal;
using tqa::reduce::SZorvathCameraTemperatures;
using tqa::reduce::SZorvathFactoryCal;
using tqatest::BaseFields;
using tqatest::Bytes;

namespace {

// Base state expected of both Zorvath records when new. The fifth value is the version; a new
// Fennik record starts at 0x10001 instead, so its test spells the set out.
const BaseFields kFresh{false, ~0ull, 0xFF, 0, 0x10000, true};

// Hexadecimal digits carry a double exactly, where the stream's default six digits would turn
// 15342.75 into 15342.8 and make a payload comparison fail for no fault of the record.
std::string HexFloat(double d) {
  std::ostringstream text;
  text << std::hexfloat << d;
  return text.str();
}

// Arguments of the peer tests/peers/calrecord_payloads.py.
struct PeerArgs {
  // The arguments go over as a flat list without names or types, so the order of the calls is the
  // contract with the script.
  std::vector<std::string> items;
  // A long long holds both the unsigned 0xFFFFFFFF and the negative INT32_MIN that the tests send,
  // so neither changes sign on the way.
  PeerArgs& Int(long long v) {
    items.push_back(std::to_string(v));
    return *this;
  }
  // Floats come through here too; widening them to double loses nothing.
  PeerArgs& Real(double v) {
    items.push_back(HexFloat(v));
    return *this;
  }
  // The array length is deduced and not sent along. Where a length can vary, as with the table
  // columns, the caller sends it first with Int.
  template <size_t N>
  PeerArgs& Reals(const double (&v)[N]) {
    for (double d : v) Real(d);
    return *this;
  }
  PeerArgs& Reals(const std::vector<double>& v) {
    for (double d : v) Real(d);
    return *this;
  }
  PeerArgs& Text(const std::string& v) {
    items.push_back(v);
    return *this;
  }
  // The form name goes first, since it picks the layout, and the collected items follow it. The
  // items are left as they are.
  Bytes Run(const std::string& form) const {
    std::vector<std::string> args = {form};
    args.insert(args.end(), items.begin(), items.end());
    return tqatest::FromHex(tqatest::Peer("calrecord_payloads.py", args));
  }
};

uint32_t ZlibCrc(const Bytes& bytes) {
  // A CRC can be as large as 0xFFFFFFFF, which does not fit a signed 32-bit int, hence stoul. It
  // stops at the newline that print adds.
  return static_cast<uint32_t>(std::stoul(tqatest::Python(
      "import sys,zlib\nprint(zlib.crc32(bytes.fromhex(sys.argv[1])))", {tqatest::Hex(bytes.data(), bytes.size())})));
}

// Both outputs of CalcCRC against zlib over the bytes Save wrote.
void ExpectCrcOfSaved(const IReduceObject& r) {
  const Bytes saved = tqatest::Saved(r);
  // An empty save would have size 0 and CRC 0, the very values the outputs start with, so the
  // comparisons below would prove nothing.
  ASSERT_FALSE(saved.empty());
  uint32_t crc = 0;
  uint64_t size = 0;
  ASSERT_TRUE(r.CalcCRC(crc, size, 0));
  EXPECT_EQ(size, saved.size());
  EXPECT_EQ(crc, ZlibCrc(saved));
}

// A Save into a stream that takes fewer bytes than it writes fails, whatever the cut.
void ExpectSaveFailsWhenCut(const IReduceObject& r) {
  // The length of an uncut save sets the range: a 256-byte record is tried with budgets 0 to 255,
  // so a write whose result is not checked shows up wherever it stands.
  const size_t full = tqatest::Saved(r).size();
  for (size_t budget = 0; budget < full; ++budget) {
    tqatest::ShortFile cut(static_cast<int64_t>(budget));
    EXPECT_FALSE(r.Save(&cut, 0)) << "budget " << budget;
  }
  EXPECT_FALSE(r.Save(nullptr, 0));
}

// The caller keeps n within b.size(); a larger n would form an iterator past the end.
Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// ---- Zorvath ----

SZorvathFactoryCal ZorvathSample() {
  // The values differ from one another and none is zero, so two swapped fields, or one left at its
  // default, make a comparison fail.
  SZorvathFactoryCal c;
  c.countsModel = 2;
  c.O = -12.5;
  c.G = 1.0 / 3;
  c.Q = -1e-9;
  c.R = 15342.75;
  c.B = 1428.5;
  c.F = 1.25;
  c.X = 1.9;
  c.alpha1 = 0.006569;
  c.alpha2 = 0.01262;
  c.beta1 = -0.002276;
  c.beta2 = -0.00667;
  c.minTemperature = 253.15f;
  c.maxTemperature = 423.15f;
  return c;
}

Bytes PythonZorvath(uint32_t size, uint32_t version, const SZorvathFactoryCal& c) {
  PeerArgs a;
  // Size and version are parameters rather than constants so that the refusal cases can write
  // headers that Save would not produce.
  a.Int(size).Int(version).Int(c.countsModel);
  // Eleven doubles in their stored order, which is what the test checks. After the three 4-byte
  // values they take bytes 12 to 99, and the two floats end at 108.
  for (double d : {c.O, c.G, c.Q, c.R, c.B, c.F, c.X, c.alpha1, c.alpha2, c.beta1, c.beta2}) a.Real(d);
  a.Real(c.minTemperature).Real(c.maxTemperature);
  return a.Run("zorvath");
}

// Binding to the field struct makes == compare the calibration values alone; the base fields are
// checked apart through BaseFields. The reference is good for as long as the record is.
const SZorvathFactoryCal& FieldsOf(const CZorvathFactoryCalReduceObject& r) { return r; }

SZorvathCameraTemperatures CameraSample() { return {21.5f, -3.25f, 77.125f, 45.0f, 38.75f, 61.5f}; }

Bytes PythonCamera(const char* order, const SZorvathCameraTemperatures& t) {
  PeerArgs a;
  // The order text is "<" or ">", as in Python's struct, because this payload follows the stream's
  // byte order while the factory calibration does not.
  a.Text(order);
  for (float f : {t.calibrationTemperature, t.lensTemperature, t.fpaTemperature, t.coreTemperature,
                  t.carrierTemperature, t.cpuTemperature})
    a.Real(f);
  return a.Run("camera");
}

const SZorvathCameraTemperatures& TemperaturesOf(const CZorvathCameraInfoReduceObject& r) { return r; }

}  // namespace

TEST(ZorvathFactoryCal, PayloadIsTheTableAsPythonPacksIt) {
  CZorvathFactoryCalReduceObject fresh;
  EXPECT_EQ(BaseFields::Of(fresh), kFresh);
  EXPECT_EQ(FieldsOf(fresh), SZorvathFactoryCal{});
  EXPECT_STREQ(fresh.GetName(), "ZorvathFactoryCal");
  EXPECT_EQ(fresh.GetTypeID(), tqa::CGUID::Parse("5FF6A48C-5EE5-4895-85F6-0AEE20FE8498"));
  EXPECT_TRUE(fresh.IsCalObj());
  const Bytes empty = tqatest::Saved(fresh);
  ASSERT_EQ(empty, PythonZorvath(256, 0x10000, {}));
  // Both numbers are little-endian: 256 is 00 01 00 00 and 0x10000 is 00 00 01 00.
  EXPECT_EQ(Head(empty, 8), (Bytes{0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Bytes(empty.begin() + 8, empty.end()), Bytes(248, 0));

  CZorvathFactoryCalReduceObject r;
  // The cast assigns the calibration fields alone and leaves the base fields, the version among
  // them, as the constructor set them.
  static_cast<SZorvathFactoryCal&>(r) = ZorvathSample();
  r.version = 0x1ABCD;  // the stored version is the record's
  const Bytes saved = tqatest::Saved(r);
  EXPECT_EQ(saved, PythonZorvath(256, 0x1ABCD, ZorvathSample()));
  ExpectCrcOfSaved(r);
  ExpectSaveFailsWhenCut(r);

  // The byte-order flag has no say, and the record keeps its own version.
  for (bool swap : {false, true}) {
    CZorvathFactoryCalReduceObject back;
    // Starts at -1 so that the 0 expected below must come from the load, showing that the payload
    // was read to its end.
    int64_t rest = -1;
    ASSERT_TRUE(tqatest::LoadFrom(back, saved, 0x12345, swap, &rest));
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(FieldsOf(back), ZorvathSample());
    // The expected version is still 0x10000: neither the payload's 0x1ABCD nor the 0x12345 handed
    // to the load may end up in the record.
    EXPECT_EQ(BaseFields::Of(back), kFresh);
  }
}

TEST(ZorvathFactoryCal, LoadTakesTheRecordWholeOrNothing) {
  const SZorvathFactoryCal s = ZorvathSample();
  Bytes reserved = PythonZorvath(256, 0x10000, s);
  // The fields end at 4 + 4 + 4 + 11 * 8 + 2 * 4 = 108, so this is the first reserved byte, and
  // 255 is the last.
  reserved[108] = 0xAA;
  reserved[255] = 0x55;  // reserved bytes are not read
  struct Case {
    const char* what;
    Bytes payload;
    bool accepted;
  };
  const Case cases[] = {
      {"size 255", PythonZorvath(255, 0x10000, s), false},
      {"size 257", PythonZorvath(257, 0x10000, s), false},
      {"version 0x20000", PythonZorvath(256, 0x20000, s), false},
      {"version 0xFFFFFFFF", PythonZorvath(256, 0xFFFFFFFF, s), false},
      {"version 0x1FFFF", PythonZorvath(256, 0x1FFFF, s), true},
      {"version 0", PythonZorvath(256, 0, s), true},
      {"reserved bytes set", reserved, true},
  };
  // The size must match on both sides of 256. For the version the limit lies between 0x1FFFF and
  // 0x20000, so a difference in the low 16 bits is accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CZorvathFactoryCalReduceObject r;
    // The record starts out filled, so a refused load that simply returned would leave old values
    // behind and be caught. The 7 differs from the sample's 2 and shows that an accepted load
    // replaces it.
    static_cast<SZorvathFactoryCal&>(r) = ZorvathSample();
    r.valid = true;
    r.countsModel = 7;
    EXPECT_EQ(tqatest::LoadFrom(r, c.payload, 0x10000), c.accepted);
    // After a refusal the record holds defaults, not what it held before; callers cannot count on
    // the old calibration surviving a failed load.
    EXPECT_EQ(FieldsOf(r), c.accepted ? s : SZorvathFactoryCal{});
    EXPECT_FALSE(r.valid);
  }
  // Cut anywhere: nothing of the record is taken.
  const Bytes whole = PythonZorvath(256, 0x10000, s);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    CZorvathFactoryCalReduceObject r;
    static_cast<SZorvathFactoryCal&>(r) = s;
    ASSERT_FALSE(tqatest::LoadFrom(r, Head(whole, cut), 0x10000)) << cut;
    ASSERT_EQ(FieldsOf(r), SZorvathFactoryCal{}) << cut;
  }
  CZorvathFactoryCalReduceObject r;
  EXPECT_FALSE(r.Load(nullptr, 0x10000, 0));
}

TEST(ZorvathFactoryCal, CopiesDuplicateAndDefault) {
  CZorvathFactoryCalReduceObject r;
  static_cast<SZorvathFactoryCal&>(r) = ZorvathSample();
  // None of these values is the one a new record has, so a base field that a copy forgets shows
  // up.
  const BaseFields base{true, 9, 3, 2, 0x10001, false};
  base.ApplyTo(r);

  CZorvathFactoryCalReduceObject copied(r);
  EXPECT_EQ(BaseFields::Of(copied), base);  // copies take the version too
  EXPECT_EQ(FieldsOf(copied), ZorvathSample());
  // Constructed first and assigned on a line of its own, because writing "= r" in the declaration
  // would run the copy constructor a second time and leave operator= untested.
  CZorvathFactoryCalReduceObject assigned;
  assigned = r;
  EXPECT_EQ(BaseFields::Of(assigned), base);

  const auto dup = std::dynamic_pointer_cast<CZorvathFactoryCalReduceObject>(r.Duplicate());
  ASSERT_TRUE(dup);
  // Duplicate differs from the copies above in one point: the new record has its class's own
  // version, 0x10000, while valid and the other base fields come across.
  EXPECT_EQ(BaseFields::Of(*dup), (BaseFields{true, 9, 3, 2, 0x10000, false}));
  EXPECT_EQ(FieldsOf(*dup), ZorvathSample());

  r.Default();
  EXPECT_EQ(FieldsOf(r), SZorvathFactoryCal{});
  // Default clears the calibration and valid but leaves the remaining base fields, so a record
  // keeps its place in the stream when it is emptied.
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, 9, 3, 2, 0x10001, false}));
}

TEST(ZorvathCameraInfo, SixFloatsInTheStreamsByteOrder) {
  CZorvathCameraInfoReduceObject fresh;
  EXPECT_EQ(BaseFields::Of(fresh), kFresh);
  EXPECT_EQ(TemperaturesOf(fresh), SZorvathCameraTemperatures{});
  EXPECT_STREQ(fresh.GetName(), "ZorvathCameraInfo");
  EXPECT_EQ(fresh.GetTypeID(), tqa::CGUID::Parse("84E9B7D2-502D-4473-17AF-E82144312F01"));
  EXPECT_FALSE(fresh.IsCalObj());

  CZorvathCameraInfoReduceObject r;
  static_cast<SZorvathCameraTemperatures&>(r) = CameraSample();
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "big-endian" : "little-endian");
    tqa::CMemFile f;
    // The flag on the file decides the order of the saved floats, so the load below must be given
    // the same flag to read them back.
    f.swapBytes = swap;
    ASSERT_TRUE(r.Save(&f, 0));
    const Bytes saved = tqatest::Contents(f);
    EXPECT_EQ(saved, PythonCamera(swap ? ">" : "<", CameraSample()));
    CZorvathCameraInfoReduceObject back;
    // Set beforehand so that the check below sees Load clear it, even when the load succeeds.
    back.valid = true;
    ASSERT_TRUE(tqatest::LoadFrom(back, saved, 0x10000, swap));
    EXPECT_EQ(TemperaturesOf(back), CameraSample());
    EXPECT_FALSE(back.valid);
  }
  ExpectCrcOfSaved(r);
  ExpectSaveFailsWhenCut(r);

  // Cut part-way: the temperatures that arrived whole stay, the rest are Default's zeros.
  const Bytes whole = PythonCamera("<", CameraSample());
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    CZorvathCameraInfoReduceObject back;
    // Nines stand in for old contents: a float that was not read must come back as 0, not 9.
    static_cast<SZorvathCameraTemperatures&>(back) = {9, 9, 9, 9, 9, 9};
    ASSERT_FALSE(tqatest::LoadFrom(back, Head(whole, cut), 0x10000)) << cut;
    float expected[6] = {};
    // Rounds the cut down to whole floats: with cut = 10 this copies 8 bytes, so two temperatures
    // are expected and four zeros. The payload is little-endian, so copying its bytes into floats
    // relies on a little-endian host.
    std::memcpy(expected, whole.data(), cut / 4 * 4);
    const SZorvathCameraTemperatures want{expected[0], expected[1], expected[2],
                                          expected[3], expected[4], expected[5]};
    ASSERT_EQ(TemperaturesOf(back), want) << cut;
  }
  EXPECT_FALSE(r.Load(nullptr, 0x10000, 0));
}

TEST(ZorvathCameraInfo, CopiesHaveLocksOfTheirOwn) {
  CZorvathCameraInfoReduceObject r;
  static_cast<SZorvathCameraTemperatures&>(r) = CameraSample();
  const BaseFields base{true, 5, 1, 4, 0x10003, false};
  base.ApplyTo(r);

  const auto dup = std::dynamic_pointer_cast<CZorvathCameraInfoReduceObject>(r.Duplicate());
  ASSERT_TRUE(dup);
  EXPECT_EQ(BaseFields::Of(*dup), (BaseFields{true, 5, 1, 4, 0x10000, false}));
  EXPECT_EQ(TemperaturesOf(*dup), CameraSample());
  CZorvathCameraInfoReduceObject copied(r);
  EXPECT_EQ(BaseFields::Of(copied), base);
  EXPECT_EQ(TemperaturesOf(copied), CameraSample());
  CZorvathCameraInfoReduceObject assigned;
  assigned = r;
  EXPECT_EQ(TemperaturesOf(assigned), CameraSample());

  // While one thread holds the original's lock, another takes each copy's and writes it.
  std::lock_guard held(r.lock);
  std::vector<bool> taken;
  // A second thread is needed because trying a lock from the thread that holds it is undefined for
  // a plain mutex and succeeds for a recursive one. With try_lock, a lock shared with the original
  // gives false instead of hanging the join.
  std::thread other([&] {
    for (CZorvathCameraInfoReduceObject* c : {dup.get(), &copied, &assigned}) {
      const bool got = c->lock.try_lock();
      taken.push_back(got);
      if (got) {
        c->lensTemperature = 1.0f;
        c->lock.unlock();
      }
    }
  });
  // The vector is written by the other thread and read here, so the join must come before the
  // check.
  other.join();
  EXPECT_EQ(taken, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(r.lensTemperature, CameraSample().lensTemperature);
  EXPECT_EQ(dup->lensTemperature, 1.0f);

  // The guard above lasts to the end of the test, so Default runs while this thread holds the
  // record's lock. A Default that took a non-recursive lock itself would hang here.
  r.Default();
  EXPECT_EQ(TemperaturesOf(r), SZorvathCameraTemperatures{});
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, 5, 1, 4, 0x10003, false}));
}

// ---- Fennik ----

namespace {

SFennikFactoryCal FennikSample() {
  SFennikFactoryCal c;
  // A negative order checks that the sign survives the trip.
  c.polyOrder = -2;
  for (int i = 0; i < 7; ++i) {
    // No element comes out zero: coeff starts 0.0015, -0.247 and tempCoeff runs from -1/3 to -1/9,
    // so an element skipped or shifted by one is noticed.
    c.coeff[i] = (i + 1) * 1.5e-3 - 0.25 * i;
    c.tempCoeff[i] = -1.0 / (i + 3);
  }
  c.bgValue = 812.25;
  c.R = 2.5e5;
  c.B = 1391.125;
  c.F = 1.0625;
  c.tempPolyOrder = 6;
  c.bandpassHigh = 13.5;
  c.bandpassLow = 7.5;
  c.atmX = 1.9;
  c.atmA1 = 0.006569;
  c.atmA2 = 0.01262;
  c.atmB1 = -0.002276;
  c.atmB2 = -0.00667;
  c.minTemp = -20.5f;
  c.maxTemp = 150.25f;
  c.minRad = 0.001953125f;
  c.maxRad = 0.75f;
  c.minCounts = 1200;
  // 65000 is above 32767, so a count read as a signed 16-bit number would come back negative.
  c.maxCounts = 65000;
  return c;
}

const SFennikFactoryCal& FieldsOf(const CFennikFactoryCalReduceObject& r) { return r; }

// The stored length is kept apart from the columns so that a test can claim more or fewer entries
// than it supplies.
struct Table {
  int32_t n;
  std::vector<double> c1, c2;
};

// Minus infinity, negative zero and a denormal would expose any detour through text or arithmetic;
// negative zero also compares equal to zero, so it takes a bitwise check to tell them apart.
const Table kThree{3, {0.5, -1e300, 7.0}, {-HUGE_VAL, -0.0, 1e-310}};

// The packed record, with the stored length n and the columns as given.
Bytes PythonFennik(uint32_t size, uint32_t version, const SFennikFactoryCal& c, const Table& t) {
  PeerArgs a;
  a.Int(size).Int(version).Int(c.polyOrder).Reals(c.coeff).Real(c.bgValue).Int(c.tempPolyOrder).Reals(c.tempCoeff);
  for (double d : {c.bandpassHigh, c.bandpassLow, c.R, c.B, c.F, c.atmX, c.atmA1, c.atmA2, c.atmB1, c.atmB2}) a.Real(d);
  for (float f : {c.minTemp, c.maxTemp, c.minRad, c.maxRad}) a.Real(f);
  // The claimed length and the real number of entries go as two arguments, which lets the script
  // write a length that the columns do not back up. One count serves both columns, so a table
  // passed here has them equally long.
  a.Int(c.minCounts).Int(c.maxCounts).Int(t.n).Int(static_cast<long long>(t.c1.size())).Reals(t.c1).Reals(t.c2);
  return a.Run("fennik");
}

Bytes PythonFennikOld(const char* order, const SFennikFactoryCal& c, const Table& t) {
  // The older form has no size or version, and its table sits in the middle, between F and
  // tempPolyOrder, instead of after the fixed part. R, B and F also come before the bandpass
  // values here.
  PeerArgs a;
  a.Text(order).Int(c.polyOrder).Reals(c.coeff);
  for (double d : {c.bgValue, c.R, c.B, c.F}) a.Real(d);
  a.Int(t.n).Int(static_cast<long long>(t.c1.size())).Reals(t.c1).Reals(t.c2);
  a.Int(c.tempPolyOrder).Reals(c.tempCoeff);
  for (double d : {c.bandpassHigh, c.bandpassLow, c.atmX, c.atmA1, c.atmA2, c.atmB1, c.atmB2}) a.Real(d);
  for (float f : {c.minTemp, c.maxTemp, c.minRad, c.maxRad}) a.Real(f);
  a.Int(c.minCounts).Int(c.maxCounts);
  return a.Run("fennikold");
}

CFennikFactoryCalReduceObject FennikWith(const Table& t) {
  CFennikFactoryCalReduceObject r;
  static_cast<SFennikFactoryCal&>(r) = FennikSample();
  r.lutColumn1 = t.c1;
  r.lutColumn2 = t.c2;
  // Taken as given, even when it disagrees with the columns, since Save has to cope with such
  // records.
  r.lutSize = t.n;
  return r;
}

// The table bit for bit (NaN payloads and signed zeros included).
void ExpectTable(const CFennikFactoryCalReduceObject& r, const Table& t) {
  EXPECT_EQ(r.lutSize, t.n);
  ASSERT_EQ(r.lutColumn1.size(), t.c1.size());
  ASSERT_EQ(r.lutColumn2.size(), t.c2.size());
  // The data pointer of an empty vector may be null, which memcmp must not be given even for a
  // length of 0.
  if (t.c1.empty() || t.c2.empty()) return;
  EXPECT_EQ(std::memcmp(r.lutColumn1.data(), t.c1.data(), 8 * t.c1.size()), 0);
  EXPECT_EQ(std::memcmp(r.lutColumn2.data(), t.c2.data(), 8 * t.c2.size()), 0);
}

const Table kNoTable{0, {}, {}};

}  // namespace

TEST(FennikFactoryCal, PayloadIsTheTableAsPythonPacksIt) {
  CFennikFactoryCalReduceObject fresh;
  EXPECT_EQ(BaseFields::Of(fresh), (BaseFields{false, ~0ull, 0xFF, 0, 0x10001, true}));
  EXPECT_EQ(FieldsOf(fresh), SFennikFactoryCal{});
  ExpectTable(fresh, kNoTable);
  EXPECT_STREQ(fresh.GetName(), "FennikFactoryCal");
  EXPECT_EQ(fresh.GetTypeID(), tqa::CGUID::Parse("7ED232C7-2ECF-4552-BB67-D406D5E87E61"));
  EXPECT_TRUE(fresh.IsCalObj());
  EXPECT_EQ(tqatest::Saved(fresh), PythonFennik(512, 0x10001, {}, kNoTable));

  const CFennikFactoryCalReduceObject r = FennikWith(kThree);
  const Bytes saved = tqatest::Saved(r);
  ASSERT_EQ(saved, PythonFennik(512, 0x10001, FennikSample(), kThree));
  ExpectCrcOfSaved(r);
  ExpectSaveFailsWhenCut(r);
  // The packed form is read alike with either flag, as the Zorvath calibration is.
  for (bool swap : {false, true}) {
    CFennikFactoryCalReduceObject back;
    int64_t rest = -1;
    ASSERT_TRUE(tqatest::LoadFrom(back, saved, 0x10001, swap, &rest));
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(FieldsOf(back), FennikSample());
    ExpectTable(back, kThree);
    EXPECT_EQ(tqatest::Saved(back), saved);
  }

  // Without both columns of lutSize entries the table length is 0 and no column is written.
  const Table missing[] = {{3, {1, 2, 3}, {}}, {3, {}, {1, 2, 3}}, {4, {1, 2, 3}, {1, 2, 3}}, {-3, {1}, {1}}};
  // A length of 4 over columns of three would otherwise read past their ends, so Save has to check
  // the columns against lutSize and not just for being empty.
  for (const auto& t : missing) {
    EXPECT_EQ(tqatest::Saved(FennikWith(t)), PythonFennik(512, 0x10001, FennikSample(), kNoTable)) << t.n;
  }
  // A table too long for its 32-bit byte count is refused before anything is written.
  CFennikFactoryCalReduceObject huge = FennikWith(kNoTable);
  // The columns are empty here, so the rule above would make this a table of length 0 and the save
  // would succeed. The limit must therefore be tested first.
  huge.lutSize = CFennikFactoryCalReduceObject::kLutSizeLimit;
  tqa::CMemFile f;
  EXPECT_FALSE(huge.Save(&f, 0));
  EXPECT_EQ(f.GetSize(), 0);
}

TEST(FennikFactoryCal, PackedLoads) {
  const SFennikFactoryCal s = FennikSample();
  const Table four{4, {1, 2, 3, 4}, {-1, -2, -3, -4}};
  // Tells a real table of zeros from no table at all.
  const Table fourZeros{4, {0, 0, 0, 0}, {0, 0, 0, 0}};
  const Bytes withThree = PythonFennik(512, 0x10001, s, kThree);
  struct Case {
    const char* what;
    Bytes payload;
    bool accepted;
    // Separate from accepted because a refusal can come at two points: at the header, before any
    // field is taken, or at the table, after the fields are.
    bool fieldsTaken;
    Table table;
  };
  const Case cases[] = {
      {"no table", PythonFennik(512, 0x10001, s, kNoTable), true, true, kNoTable},
      {"table length -3 reads no column", PythonFennik(512, 0x10001, s, {-3, {}, {}}), true, true, kNoTable},
      {"four entries", PythonFennik(512, 0x10001, s, four), true, true, four},
      {"four zeros", PythonFennik(512, 0x10001, s, fourZeros), true, true, fourZeros},
      {"version 0x1FFFF", PythonFennik(512, 0x1FFFF, s, kThree), true, true, kThree},
      {"version 0x20000", PythonFennik(512, 0x20000, s, kThree), false, false, kNoTable},
      {"size 511", PythonFennik(511, 0x10001, s, kNoTable), false, false, kNoTable},
      {"second column cut", Head(withThree, withThree.size() - 1), false, true, kNoTable},
      {"first column cut", Head(withThree, 512 + 8), false, true, kNoTable},
      {"length 2^29", PythonFennik(512, 0x10001, s, {1 << 29, {}, {}}), false, true, kNoTable},
      {"length beyond the payload", PythonFennik(512, 0x10001, s, {(1 << 29) - 1, {1}, {2}}), false, true, kNoTable},
      {"length INT32_MIN", PythonFennik(512, 0x10001, s, {INT32_MIN, {}, {}}), true, true, kNoTable},
  };
  // A length of 2^29 needs 2^32 bytes a column, one more than 32 bits can count. One entry less
  // fits the count but not the payload. Negative lengths, down to INT32_MIN, mean no table and are
  // accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Begins with a table in place, so a refused load that kept the old columns would be caught.
    CFennikFactoryCalReduceObject r = FennikWith(kThree);
    r.valid = true;
    r.preset = 2;
    EXPECT_EQ(tqatest::LoadFrom(r, c.payload, 0x10001), c.accepted);
    EXPECT_EQ(FieldsOf(r), c.fieldsTaken ? s : SFennikFactoryCal{});
    ExpectTable(r, c.table);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.preset, 2);
    // The payload's own version, such as 0x1FFFF, is checked but not kept.
    EXPECT_EQ(r.version, 0x10001u);
  }
  // Cut anywhere: inside the record nothing is taken, inside the table the fields are.
  for (size_t cut = 0; cut < withThree.size(); ++cut) {
    CFennikFactoryCalReduceObject r;
    ASSERT_FALSE(tqatest::LoadFrom(r, Head(withThree, cut), 0x10001)) << cut;
    // The whole payload is 512 + 2 * 3 * 8 = 560 bytes. At a cut of exactly 512 the fields are
    // complete and taken, yet the load fails because the length promises three entries.
    ASSERT_EQ(FieldsOf(r), cut < 512 ? SFennikFactoryCal{} : s) << cut;
    ASSERT_EQ(r.lutSize, 0) << cut;
    ASSERT_TRUE(r.lutColumn1.empty() && r.lutColumn2.empty()) << cut;
  }
  // A stream that cannot tell its size gets its columns as the bytes arrive.
  tqatest::ShortFile unsized;
  tqatest::Fill(unsized, withThree);
  unsized.hideSize = true;
  CFennikFactoryCalReduceObject r;
  ASSERT_TRUE(r.Load(&unsized, 0x10001, 0));
  ExpectTable(r, kThree);
  // The last double of the second column is missing now. The record still holds the table from the
  // load above, and that has to go as well.
  tqatest::Fill(unsized, Head(withThree, withThree.size() - 8));
  EXPECT_FALSE(r.Load(&unsized, 0x10001, 0));
  ExpectTable(r, kNoTable);
  EXPECT_FALSE(r.Load(nullptr, 0x10001, 0));
}

TEST(FennikFactoryCal, OlderTypedForm) {
  const SFennikFactoryCal s = FennikSample();
  // The fields in their stored order, each with its width and what it takes from the
  // sample, so that the record a cut leaves can be built field by field.
  struct Field {
    size_t bytes;
    std::function<void(CFennikFactoryCalReduceObject&)> take;
  };
  std::vector<Field> fields;
  // The generic parameter accepts members of different types. The member pointer is captured by
  // value because it is gone after the call, and s by reference because it outlives the list.
  const auto scalar = [&](size_t bytes, auto member) {
    fields.push_back({bytes, [member, &s](CFennikFactoryCalReduceObject& r) { r.*member = s.*member; }});
  };
  const auto array = [&](auto member) {
    // Seven fields of 8 bytes rather than one of 56, because a cut inside the array leaves the
    // elements before it in the record.
    for (size_t i = 0; i < 7; ++i)
      fields.push_back({8, [member, i, &s](CFennikFactoryCalReduceObject& r) { (r.*member)[i] = (s.*member)[i]; }});
  };
  using S = SFennikFactoryCal;
  scalar(4, &S::polyOrder);
  array(&S::coeff);
  for (auto m : {&S::bgValue, &S::R, &S::B, &S::F}) scalar(8, m);
  // The length changes nothing by itself: a stream that ends right after it leaves lutSize at 0.
  fields.push_back({4, [](CFennikFactoryCalReduceObject&) {}});  // the table length
  // One field of 48 bytes, since the two columns are taken together or not at all.
  fields.push_back({16 * 3, [](CFennikFactoryCalReduceObject& r) {
                      r.lutColumn1 = kThree.c1;
                      r.lutColumn2 = kThree.c2;
                      r.lutSize = kThree.n;
                    }});
  scalar(4, &S::tempPolyOrder);
  array(&S::tempCoeff);
  for (auto m : {&S::bandpassHigh, &S::bandpassLow, &S::atmX, &S::atmA1, &S::atmA2, &S::atmB1, &S::atmB2})
    scalar(8, m);
  for (auto m : {&S::minTemp, &S::maxTemp, &S::minRad, &S::maxRad}) scalar(4, m);
  for (auto m : {&S::minCounts, &S::maxCounts}) scalar(2, m);

  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "big-endian" : "little-endian");
    const Bytes old = PythonFennikOld(swap ? ">" : "<", s, kThree);
    size_t total = 0;
    for (const auto& f : fields) total += f.bytes;
    // 280 bytes with three table entries. This guards the field list itself, because a missing or
    // wrongly sized entry would spoil the expectations for the cuts below.
    ASSERT_EQ(old.size(), total);
    CFennikFactoryCalReduceObject r;
    int64_t rest = -1;
    // The version passed in selects the older form: 0x10000 here and 0 in the cuts below, against
    // 0x10001 for the packed one.
    ASSERT_TRUE(tqatest::LoadFrom(r, old, 0x10000, swap, &rest));
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(FieldsOf(r), s);
    ExpectTable(r, kThree);
    EXPECT_EQ(r.version, 0x10001u);
    // It saves in the packed form.
    EXPECT_EQ(tqatest::Saved(r), PythonFennik(512, 0x10001, s, kThree));

    for (size_t cut = 0; cut < old.size(); ++cut) {
      CFennikFactoryCalReduceObject want;
      size_t at = 0;
      for (const auto& f : fields) {
        // Stopping matters, not just skipping: at cut = 100 the table starting at 96 does not fit,
        // but the 4-byte tempPolyOrder after it would, and it would wrongly be expected.
        if (at + f.bytes > cut) break;
        f.take(want);
        at += f.bytes;
      }
      CFennikFactoryCalReduceObject got = FennikWith(kThree);
      ASSERT_FALSE(tqatest::LoadFrom(got, Head(old, cut), 0, swap)) << cut;
      ASSERT_EQ(FieldsOf(got), FieldsOf(want)) << cut;
      ASSERT_EQ(got.lutSize, want.lutSize) << cut;
      ASSERT_EQ(got.lutColumn1.size(), want.lutColumn1.size()) << cut;
    }
  }
  // Hostile lengths in the older form are refused as in the packed one.
  for (int32_t n : {1 << 29, INT32_MAX, (1 << 29) - 1}) {
    CFennikFactoryCalReduceObject r;
    EXPECT_FALSE(tqatest::LoadFrom(r, PythonFennikOld("<", s, {n, {}, {}}), 0x10000)) << n;
    // F is stored just ahead of the table length, so it has been taken by the time the length is
    // refused.
    EXPECT_EQ(r.F, s.F);
    ExpectTable(r, kNoTable);
  }
}

// A table length that the stream cannot hold must be refused before anything is
// allocated: in a child whose address space has little room left, loading such payloads
// must come back false rather than die for lack of memory.
TEST(FennikFactoryCal, HostileLengthsAllocateNothing) {
  const SFennikFactoryCal s = FennikSample();
  // Built before the fork, so that the child under its memory limit does nothing but load.
  const std::pair<Bytes, uint32_t> payloads[] = {
      {PythonFennik(512, 0x10001, s, {1 << 29, {}, {}}), 0x10001},
      {PythonFennik(512, 0x10001, s, {(1 << 29) - 1, {1}, {2}}), 0x10001},
      {PythonFennik(512, 0x10001, s, {1 << 28, {1, 2}, {3, 4}}), 0x10001},
      {PythonFennikOld("<", s, {(1 << 29) - 1, {}, {}}), 0x10000},
  };
  // The child gets a copy of the stdio buffers; flushing first keeps pending output from being
  // printed twice.
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // The first number in statm is the program's size in pages. The child may grow by 256 MiB,
    // while one column of 2^28 doubles would need 2 GiB.
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
    const rlimit limit{room, room};
    // Limits address space, not memory in use, so even a reservation that is not touched fails.
    // Exit code 3 tells a limit that could not be set from the 1 of a payload that was accepted.
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    int failures = 0;
    for (const auto& [p, version] : payloads) {
      for (bool hide : {false, true}) {
        tqatest::ShortFile f;
        tqatest::Fill(f, p);
        f.hideSize = hide;  // the unsized stream grows its columns only as bytes come
        CFennikFactoryCalReduceObject r;
        if (r.Load(&f, version, 0)) ++failures;
      }
    }
    // Leaves at once, without exit handlers and without returning into the test runner, which
    // would otherwise carry on in two processes.
    _exit(failures == 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only after a normal exit, so this comes before it is read.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died: signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FennikFactoryCal, CreateLUT) {
  struct Case {
    int32_t n;
    bool result;
    size_t entries;
  };
  const Case cases[] = {{0, true, 0}, {-3, true, 0}, {4, true, 4}, {1 << 29, false, 0}, {INT32_MIN, true, 0}};
  for (const auto& c : cases) {
    // The existing three-entry table must give way in each case, also when the length is refused:
    // 2^29 returns false and leaves no table.
    CFennikFactoryCalReduceObject r = FennikWith(kThree);
    EXPECT_EQ(r.CreateLUT(c.n), c.result) << c.n;
    EXPECT_EQ(r.lutSize, static_cast<int32_t>(c.entries)) << c.n;
    EXPECT_EQ(r.lutColumn1, std::vector<double>(c.entries, 0.0)) << c.n;
    EXPECT_EQ(r.lutColumn2, std::vector<double>(c.entries, 0.0)) << c.n;
    EXPECT_EQ(FieldsOf(r), FennikSample());
  }
}

TEST(FennikFactoryCal, CopiesOwnTheirColumns) {
  CFennikFactoryCalReduceObject r = FennikWith(kThree);
  const BaseFields base{true, 6, 1, 3, 0x10005, false};
  base.ApplyTo(r);

  CFennikFactoryCalReduceObject copied(r);
  CFennikFactoryCalReduceObject assigned;
  assigned = r;
  const auto dup = std::dynamic_pointer_cast<CFennikFactoryCalReduceObject>(r.Duplicate());
  ASSERT_TRUE(dup);
  EXPECT_EQ(BaseFields::Of(copied), base);
  EXPECT_EQ(BaseFields::Of(assigned), base);
  EXPECT_EQ(BaseFields::Of(*dup), (BaseFields{true, 6, 1, 3, 0x10001, false}));
  for (CFennikFactoryCalReduceObject* c : {&copied, &assigned, dup.get()}) {
    EXPECT_EQ(FieldsOf(*c), FennikSample());
    ExpectTable(*c, kThree);
    // Different addresses show that the columns are not shared, and the writes that follow would
    // reach the original if they were.
    EXPECT_NE(c->lutColumn1.data(), r.lutColumn1.data());
    c->lutColumn1[0] = 99;
    c->lutColumn2[2] = 98;
  }
  ExpectTable(r, kThree);

  // The copy without the table: every field, no table, the original's table intact.
  const CFennikFactoryCalReduceObject bare = r.CopyWithoutTable();
  // Unlike Duplicate, this keeps the version 0x10005 of the original.
  EXPECT_EQ(BaseFields::Of(bare), base);
  EXPECT_EQ(FieldsOf(bare), FennikSample());
  ExpectTable(bare, kNoTable);
  ExpectTable(r, kThree);

  // Default after a load releases the table and keeps frame, preset and stream.
  ASSERT_TRUE(tqatest::LoadFrom(r, tqatest::Saved(FennikWith(kThree)), 0x10001));
  // Load has just cleared valid, so it is set again to let the check below show that Default
  // clears it too. The version is still 0x10005 after a load that was passed 0x10001.
  r.valid = true;
  r.Default();
  EXPECT_EQ(FieldsOf(r), SFennikFactoryCal{});
  ExpectTable(r, kNoTable);
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, 6, 1, 3, 0x10005, false}));
}

// ---- both ----

TEST(CalibrationRecords, FactoryMakesThemAndTheInfoFileCarriesThem) {
  auto* factory = tqa::reduce::reduceObjectFactory();
  EXPECT_TRUE(std::dynamic_pointer_cast<CZorvathFactoryCalReduceObject>(factory->CreateByName("ZorvathFactoryCal")));
  EXPECT_TRUE(std::dynamic_pointer_cast<CZorvathCameraInfoReduceObject>(factory->CreateByName("ZorvathCameraInfo")));
  EXPECT_TRUE(std::dynamic_pointer_cast<CFennikFactoryCalReduceObject>(factory->CreateByName("FennikFactoryCal")));
  // Registered at load already: a second registration is refused.
  EXPECT_FALSE(CZorvathFactoryCalReduceObject::Register());
  std::vector<std::string> names;
  factory->GetNames(names);
  tqatest::ExpectTableOrder(names);

  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "big-endian" : "little-endian");
    tqa::reduce::CReduceObjectArray array;
    auto zorvath = factory->Create<CZorvathFactoryCalReduceObject>();
    static_cast<SZorvathFactoryCal&>(*zorvath) = ZorvathSample();
    zorvath->valid = true;
    auto camera = factory->Create<CZorvathCameraInfoReduceObject>();
    static_cast<SZorvathCameraTemperatures&>(*camera) = CameraSample();
    camera->frame = 12;
    auto fennik = factory->Create<CFennikFactoryCalReduceObject>();
    *fennik = FennikWith(kThree);
    // Set after the assignment above, which copies the base fields as well and would put preset
    // and valid back to those of a new record.
    fennik->preset = 3;
    fennik->valid = true;
    array.push_back(zorvath);
    array.push_back(camera);
    array.push_back(fennik);
    tqa::CMemFile file;
    // The file's byte order reaches the camera payload but not the two packed calibrations, so
    // both kinds have to come through in one file of either order.
    file.swapBytes = swap;
    ASSERT_TRUE(tqa::reduce::SaveInfoFile(&file, array, 0));

    tqa::reduce::CReduceObjectArray loaded;
    std::vector<tqa::reduce::SInfoFileBlock> blocks;
    // Saving leaves the position at the end of the file, so loading from there would find nothing.
    file.SeekToBegin();
    ASSERT_TRUE(tqa::reduce::LoadInfoFile(&file, loaded, blocks, 0));
    ASSERT_EQ(loaded.GetSize(), 3u);
    const auto z = std::dynamic_pointer_cast<CZorvathFactoryCalReduceObject>(loaded.GetAt(0));
    const auto c = std::dynamic_pointer_cast<CZorvathCameraInfoReduceObject>(loaded.GetAt(1));
    const auto f = std::dynamic_pointer_cast<CFennikFactoryCalReduceObject>(loaded.GetAt(2));
    // A cast gives null when the record at that place has another type, so this also checks that
    // the order was kept before the pointers are used.
    ASSERT_TRUE(z && c && f);
    EXPECT_EQ(FieldsOf(*z), ZorvathSample());
    EXPECT_TRUE(z->valid);
    EXPECT_EQ(TemperaturesOf(*c), CameraSample());
    EXPECT_EQ(c->frame, 12u);
    EXPECT_EQ(FieldsOf(*f), FennikSample());
    ExpectTable(*f, kThree);
    EXPECT_EQ(f->preset, 3);
    EXPECT_TRUE(f->valid);
  }
}
