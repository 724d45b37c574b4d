// The Brevix platform records: payloads against Python's struct in both byte orders, the
// version and flag rules, streams cut at every offset, copies, and the info file.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "record_checks.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"

namespace {

using namespace tqa::reduce;
using tqatest::Bytes;

// Checks that three kinds of record load, save, copy and travel through an info file correctly,
// with payloads and field values supplied by a Python peer. PeerLines runs the peer once and
// shares its lines among the tests, which pick them by index, so their order matters: factory,
// fusion, then two camera versions, first little-endian and then big-endian. Fields flattens a
// record into 64-bit words that compare directly with the peer's numbers, and SavedIn turns a
// record back into bytes in a chosen byte order.
uint64_t Number(const std::string& word) {
  long long v = 0;
  std::from_chars(word.data(), word.data() + word.size(), v);
  return static_cast<uint64_t>(v);
}

// Floating-point values go by their bit pattern, so the comparison is exact. Integers are
// sign-extended to 64 bits, which matches Number: it reads a signed decimal, and -1 becomes the
// same word with all 64 bits set on both sides.
template <class T>
uint64_t Bits(T v) {
  if constexpr (std::is_same_v<T, float>) return tqa::num::bits(v);
  else if constexpr (std::is_same_v<T, double>) return tqa::num::bits(v);
  else return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// The 21 fields as the peer lists them.
std::vector<uint64_t> Fields(const CBrevixFactoryCalReduceObject& r) {
  // Position here is a contract with the peer, whose words are compared one by one in this order.
  // It is also the order in which the cut positions of the factory payload are listed further
  // down.
  return {Bits(r.nonLinearCoef), Bits(r.nonLinearRef), Bits(r.countOffset), Bits(r.gain),       Bits(r.nonLinear),
          Bits(r.lowCount),      Bits(r.highCount),    Bits(r.R),           Bits(r.B),          Bits(r.F),
          Bits(r.atmAlpha1),     Bits(r.atmAlpha2),    Bits(r.atmBeta1),    Bits(r.atmBeta2),   Bits(r.atmX),
          Bits(r.clipTempHigh),  Bits(r.rangeTempHigh), Bits(r.rangeTempLow), Bits(r.clipTempLow),
          Bits(r.additionalTemp1), Bits(r.additionalTemp2)};
}
std::vector<uint64_t> Fields(const CBrevixFusionCalReduceObject& r) {
  std::vector<uint64_t> out;
  for (float p : r.fusionParams) out.push_back(Bits(p));
  return out;
}
// The override takes two words, present or not and its value, with 0.0 standing in when absent.
// The data block and the prefix are not included; they are compared as bytes where they matter.
std::vector<uint64_t> Fields(const CBrevixCameraInfoReduceObject& r) {
  return {r.hasBasicData, r.hasFramePrefix, r.overrideValue.has_value(), Bits(r.overrideValue.value_or(0.0))};
}

struct PeerLine {
  std::string record;
  bool swap;
  uint32_t version;
  Bytes payload;
  std::vector<uint64_t> fields;
};

const std::vector<PeerLine>& PeerLines() {
  // Initialised on first use, so Python runs once per process. The list is not changed afterwards,
  // which keeps the pointers to its elements held by the cut test valid.
  static const std::vector<PeerLine> lines = [] {
    std::vector<PeerLine> out;
    std::istringstream text(tqatest::Peer("brevix_records.py"));
    for (std::string line; std::getline(text, line);) {
      std::istringstream words(line);
      PeerLine l;
      std::string order, version, hex;
      words >> l.record >> order >> version >> hex;
      l.swap = order == ">";
      // The version is hexadecimal without a prefix: 10001 is read as 0x10001. With 0x in front,
      // from_chars would stop at the x and give 0.
      std::from_chars(version.data(), version.data() + version.size(), l.version, 16);
      l.payload = tqatest::FromHex(hex);
      for (std::string w; words >> w;) l.fields.push_back(Number(w));
      out.push_back(std::move(l));
    }
    return out;
  }();
  return lines;
}

std::string CrcText(uint32_t crc) {
  // Ten characters fit exactly: eight hex digits, the newline that Python's print adds, and the
  // terminating null.
  char text[10];
  std::snprintf(text, sizeof text, "%08x\n", crc);
  return text;
}

Bytes SavedIn(const IReduceObject& r, bool swap) {
  tqa::CMemFile f;
  f.swapBytes = swap;
  // A failed save gives an empty result, which cannot equal the payloads it is compared with. The
  // byte order has to be set on the file before Save writes to it.
  if (!r.Save(&f, 0)) return {};
  return tqatest::Contents(f);
}

// Loads give the peer's fields; saves give its bytes back (a 0x10000 camera payload then
// gains the override byte 0 and a double 0.0); the camera block and prefix are as held.
TEST(BrevixRecords, PayloadsMatchPythonStructInBothOrders) {
  // The tests below pick lines by index up to 6, so a peer with a different number of lines has to
  // stop here.
  ASSERT_EQ(PeerLines().size(), 8u);
  for (const auto& l : PeerLines()) {
    SCOPED_TRACE(l.record + (l.swap ? " big-endian " : " little-endian ") + std::to_string(l.version));
    int64_t rest = -1;
    if (l.record == "factory") {
      CBrevixFactoryCalReduceObject r;
      ASSERT_TRUE(tqatest::LoadFrom(r, l.payload, l.version, l.swap, &rest));
      EXPECT_EQ(Fields(r), l.fields);
      EXPECT_EQ(SavedIn(r, l.swap), l.payload);
    } else if (l.record == "fusion") {
      CBrevixFusionCalReduceObject r;
      ASSERT_TRUE(tqatest::LoadFrom(r, l.payload, l.version, l.swap, &rest));
      EXPECT_EQ(Fields(r), l.fields);
      EXPECT_EQ(SavedIn(r, l.swap), l.payload);
    } else {
      CBrevixCameraInfoReduceObject r;
      ASSERT_TRUE(tqatest::LoadFrom(r, l.payload, l.version, l.swap, &rest));
      EXPECT_EQ(Fields(r), l.fields);
      // The camera payload is a 2428-byte block, its flag byte at 2428, 32 prefix bytes from 2429
      // and their flag at 2461, together 2462 bytes. Version 0x10001 adds a presence byte and an
      // 8-byte double, which makes 2471.
      EXPECT_EQ(Bytes(r.basicData.bytes, r.basicData.bytes + 2428), Bytes(l.payload.begin(), l.payload.begin() + 2428));
      EXPECT_EQ(Bytes(r.framePrefix.begin(), r.framePrefix.end()),
                Bytes(l.payload.begin() + 2429, l.payload.begin() + 2461));
      Bytes expected = l.payload;
      if (l.version == 0x10000) expected.resize(2471, 0);
      EXPECT_EQ(SavedIn(r, l.swap), expected);
    }
    EXPECT_EQ(rest, 0) << "the whole payload is read";
  }
}

// The rules of the three payloads, one case each: what is loaded, what it gives, what a
// save then holds.
TEST(BrevixRecords, VersionFlagAndOverrideCases) {
  const Bytes factory = PeerLines()[0].payload;
  const Bytes fusion = PeerLines()[1].payload;
  const Bytes camera = PeerLines()[2].payload;     // 0x10001, override 42.5
  const Bytes cameraV0 = PeerLines()[3].payload;  // 0x10000
  // Takes the payload by value, so each call patches a copy and the calls can be nested to change
  // several bytes.
  auto with = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  struct Case {
    const char* what;
    std::function<IReduceObject*()> make;
    Bytes payload;
    uint32_t version;
    bool loads;
    std::function<void(IReduceObject&)> check;
  };
  // Casting to a reference makes a record of the wrong type throw, where a pointer cast would give
  // null.
  auto cam = [](IReduceObject& r) -> CBrevixCameraInfoReduceObject& {
    return dynamic_cast<CBrevixCameraInfoReduceObject&>(r);
  };
  const std::vector<Case> cases = {
      {"factory 78 bytes", [] { return new CBrevixFactoryCalReduceObject; }, factory, 0x10000, true,
       [&](IReduceObject& r) { EXPECT_EQ(tqatest::Saved(r), factory); }},
      {"factory at 0x10001", [] { return new CBrevixFactoryCalReduceObject; }, factory, 0x10001, false,
       [](IReduceObject& r) { EXPECT_EQ(Fields(dynamic_cast<CBrevixFactoryCalReduceObject&>(r)), Fields(CBrevixFactoryCalReduceObject{})); }},
      {"fusion at 0x10001", [] { return new CBrevixFusionCalReduceObject; }, fusion, 0x10001, false,
       [](IReduceObject& r) { EXPECT_EQ(Fields(dynamic_cast<CBrevixFusionCalReduceObject&>(r)), Fields(CBrevixFusionCalReduceObject{})); }},
      {"camera at 0x10002", [] { return new CBrevixCameraInfoReduceObject; }, camera, 0x10002, false,
       [&](IReduceObject& r) {
         EXPECT_EQ(cam(r).basicData, tqa::SBasicData{});
         EXPECT_FALSE(cam(r).overrideValue);
       }},
      {"camera 2462 bytes", [] { return new CBrevixCameraInfoReduceObject; }, cameraV0, 0x10000, true,
       [&](IReduceObject& r) {
         EXPECT_FALSE(cam(r).overrideValue);
         const Bytes saved = tqatest::Saved(r);
         ASSERT_EQ(saved.size(), 2471u);
         // From 2462 on lie the presence byte and the double, nine bytes in all, written as zeros
         // for a record without an override.
         EXPECT_EQ(tqatest::Hex(saved.data() + 2462, 9), "000000000000000000");
       }},
      {"camera override 42.5", [] { return new CBrevixCameraInfoReduceObject; }, camera, 0x10001, true,
       [&](IReduceObject& r) {
         EXPECT_EQ(cam(r).overrideValue, 42.5);
         // The ten bytes start at the prefix flag: 00, then 01 for present, then 42.5, whose bits
         // are 0x4045400000000000, lowest byte first.
         EXPECT_EQ(tqatest::Hex(tqatest::Saved(r).data() + 2461, 10), "00010000000000404540");
       }},
      {"bool bytes of 2", [] { return new CBrevixCameraInfoReduceObject; },
       with(with(with(camera, 2428, 2), 2461, 2), 2462, 2), 0x10001, true,
       [&](IReduceObject& r) {
         // A flag byte of 2 reads as false, not as any non-zero value would in C++. The three
         // patched bytes are the block flag, the prefix flag and the presence byte.
         EXPECT_FALSE(cam(r).hasBasicData);
         EXPECT_FALSE(cam(r).hasFramePrefix);
         EXPECT_FALSE(cam(r).overrideValue) << "a present byte of 2 is absent";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<IReduceObject> r(c.make());
    const uint32_t ownVersion = r->version;
    // Set to values a new load must treat differently: valid is reset even when the version is
    // refused, while stream stays. The version passed to the load does not replace the record's
    // own either.
    r->valid = true;
    r->stream = 3;
    EXPECT_EQ(tqatest::LoadFrom(*r, c.payload, c.version), c.loads);
    EXPECT_FALSE(r->valid) << "Load begins with Default";
    EXPECT_EQ(r->stream, 3);
    EXPECT_EQ(r->version, ownVersion);
    c.check(*r);
  }
}

// A payload cut at every offset: false, the fields wholly before the cut as loaded, the
// rest at their defaults (the camera's override only when both of its items arrived).
TEST(BrevixRecords, CutStreamsKeepTheFieldsBeforeTheCut) {
  struct Case {
    const PeerLine* line;
    std::function<IReduceObject*()> make;
    std::vector<size_t> ends;  // where each field (or pair that goes together) ends
  };
  // Four 4-byte fields, three 2-byte fields ending at 18, 20 and 22, then fourteen floats up to
  // 78: the 21 fields of the record. The list must ascend, because the search below keeps the last
  // end that fits.
  std::vector<size_t> factoryEnds{4, 8, 12, 16, 18, 20, 22};
  for (size_t e = 26; e <= 78; e += 4) factoryEnds.push_back(e);
  std::vector<size_t> fusionEnds;
  for (size_t e = 4; e <= 28; e += 4) fusionEnds.push_back(e);
  const std::vector<Case> cases = {
      {&PeerLines()[4], [] { return new CBrevixFactoryCalReduceObject; }, factoryEnds},
      {&PeerLines()[5], [] { return new CBrevixFusionCalReduceObject; }, fusionEnds},
      {&PeerLines()[6], [] { return new CBrevixCameraInfoReduceObject; }, {2428, 2429, 2461, 2462, 2471}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<IReduceObject> whole(c.make()), empty(c.make());
    ASSERT_TRUE(tqatest::LoadFrom(*whole, c.line->payload, c.line->version, true));
    // Two reference images of equal layout, one of the fully loaded record and one of an untouched
    // record. The expected result of a cut is spliced from them.
    const Bytes full = SavedIn(*whole, true), none = SavedIn(*empty, true);
    ASSERT_EQ(full.size(), c.ends.back());
    for (size_t cut = 0; cut < c.line->payload.size(); ++cut) {
      SCOPED_TRACE(std::string(whole->GetName()) + " cut at " + std::to_string(cut));
      std::unique_ptr<IReduceObject> r(c.make());
      ASSERT_FALSE(tqatest::LoadFrom(*r, Bytes(c.line->payload.begin(), c.line->payload.begin() + cut),
                                     c.line->version, true));
      // The last field end at or before the cut. A factory payload cut at 19 gives 18: the first
      // 2-byte field is kept, and the next one, of which a single byte arrived, stays at its
      // default.
      size_t kept = 0;
      for (size_t e : c.ends)
        if (e <= cut) kept = e;
      Bytes expected(full.begin(), full.begin() + kept);
      expected.insert(expected.end(), none.begin() + kept, none.end());
      ASSERT_EQ(SavedIn(*r, true), expected);
    }
  }
}

TEST(BrevixRecords, CopiesAndDuplicatesAreIndependent) {
  CBrevixFactoryCalReduceObject calibration;
  ASSERT_TRUE(tqatest::LoadFrom(calibration, PeerLines()[0].payload, 0x10000));
  calibration.valid = true;
  calibration.version = 0x12345;  // copies keep it, a duplicate takes its class's
  calibration.stream = 2;
  calibration.preset = 4;
  calibration.frame = 9;
  calibration.persist = false;
  auto dup = std::dynamic_pointer_cast<CBrevixFactoryCalReduceObject>(calibration.Duplicate());
  ASSERT_NE(dup, nullptr);
  // The duplicate takes the frame, preset, stream, valid and persist values over, but its version
  // is 0x10000 and not the 0x12345 set above.
  EXPECT_EQ(tqatest::BaseFields::Of(*dup), (tqatest::BaseFields{true, 9, 4, 2, 0x10000, false}));
  EXPECT_EQ(Fields(*dup), PeerLines()[0].fields);
  dup->gain = 99;
  EXPECT_NE(calibration.gain, 99);
  CBrevixFactoryCalReduceObject copy(calibration), assigned;
  assigned = calibration;
  for (const auto* c : {&copy, &assigned}) {
    EXPECT_EQ(tqatest::BaseFields::Of(*c), tqatest::BaseFields::Of(calibration));
    EXPECT_EQ(Fields(*c), Fields(calibration));
  }

  CBrevixCameraInfoReduceObject camera;
  ASSERT_TRUE(tqatest::LoadFrom(camera, PeerLines()[2].payload, 0x10001));
  auto cameraDup = std::dynamic_pointer_cast<CBrevixCameraInfoReduceObject>(camera.Duplicate());
  ASSERT_NE(cameraDup, nullptr);
  EXPECT_EQ(cameraDup->version, 0x10001u);
  EXPECT_EQ(cameraDup->basicData, camera.basicData);
  EXPECT_EQ(cameraDup->framePrefix, camera.framePrefix);
  EXPECT_EQ(cameraDup->overrideValue, 42.5);
  // Flipping one bit is certain to change the byte, whatever the peer put there, so the inequality
  // below shows that the two blocks are separate.
  cameraDup->basicData.bytes[7] ^= 1;
  EXPECT_NE(cameraDup->basicData, camera.basicData);

  CBrevixFusionCalReduceObject fusion;
  fusion.fusionParams[6] = 3;
  auto fusionDup = std::dynamic_pointer_cast<CBrevixFusionCalReduceObject>(fusion.Duplicate());
  ASSERT_NE(fusionDup, nullptr);
  EXPECT_EQ(fusionDup->fusionParams[6], 3);

  // Made by name and identifier through the factory, and found in an array by type.
  auto& factory = *reduceObjectFactory();
  EXPECT_NE(std::dynamic_pointer_cast<CBrevixCameraInfoReduceObject>(factory.CreateByName("BrevixCameraInfo")), nullptr);
  EXPECT_NE(factory.Create<CBrevixFusionCalReduceObject>(), nullptr);
  CReduceObjectArray array;
  array.push_back(dup);
  // The duplicate took stream 2 and preset 4 over from the original, and these are what the search
  // asks for. It must return the very object that was stored.
  EXPECT_EQ(array.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(2, 4, false), dup);
}

// Saved into an info file and loaded back in both byte orders with the valid flags as
// they were; each block's CRC is zlib's of the payload as saved.
TEST(BrevixRecords, InfoFileRoundTripAndCrc) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "byte-reversed" : "little-endian");
    auto& factory = *reduceObjectFactory();
    CReduceObjectArray array;
    auto calibration = factory.Create<CBrevixFactoryCalReduceObject>();
    ASSERT_TRUE(tqatest::LoadFrom(*calibration, PeerLines()[0].payload, 0x10000));
    calibration->valid = true;
    // Its valid flag stays false, as Load resets it, so the file carries both states of the flag.
    auto camera = factory.Create<CBrevixCameraInfoReduceObject>();
    ASSERT_TRUE(tqatest::LoadFrom(*camera, PeerLines()[2].payload, 0x10001));
    auto fusion = factory.Create<CBrevixFusionCalReduceObject>();
    ASSERT_TRUE(tqatest::LoadFrom(*fusion, PeerLines()[1].payload, 0x10000));
    fusion->valid = true;
    for (auto r : std::vector<std::shared_ptr<IReduceObject>>{calibration, camera, fusion}) {
      array.push_back(r);
      uint32_t crc = 0;
      uint64_t size = 0;
      ASSERT_TRUE(r->CalcCRC(crc, size, 0));
      const Bytes payload = tqatest::Saved(*r);
      EXPECT_EQ(size, payload.size());
      // Python prints eight hex digits and a newline, the form CrcText builds. The CRC is taken
      // over the payload as Saved gives it, independent of the byte order chosen for the info file
      // below.
      EXPECT_EQ(tqatest::Python("import sys, zlib\nprint('%08x' % zlib.crc32(bytes.fromhex(sys.argv[1])))",
                                {tqatest::Hex(payload.data(), payload.size())}),
                CrcText(crc))
          << r->GetName();
    }
    tqa::CMemFile file;
    file.swapBytes = swap;
    ASSERT_TRUE(SaveInfoFile(&file, array, 0));
    // Saving leaves the position behind the last block, so loading has to start again from the
    // front. swapBytes stays as set, which makes the load use the order of the save.
    file.SeekToBegin();
    CReduceObjectArray loaded;
    std::vector<SInfoFileBlock> blocks;
    ASSERT_TRUE(LoadInfoFile(&file, loaded, blocks, 0));
    ASSERT_EQ(loaded.GetSize(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      const auto& a = *array.GetAt(i);
      const auto& b = *loaded.GetAt(i);
      EXPECT_EQ(b.GetTypeID(), a.GetTypeID());
      // Blocks come back in the order they were added, so equal indices belong together. The base
      // fields include the valid flag, true for two records and false for the camera.
      EXPECT_EQ(tqatest::BaseFields::Of(b), tqatest::BaseFields::Of(a)) << a.GetName();
      EXPECT_EQ(tqatest::Saved(b), tqatest::Saved(a)) << a.GetName();
    }
  }
}

}  // namespace
