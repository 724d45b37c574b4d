// The Tolvane records: payloads of both byte orders and both camera-information versions
// built by Python's struct, saves byte-identical to them, the forced text terminators,
// copies, Default and registration.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "record_checks.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/values.h"
#include "tqa/memfile.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/tolvanerecords.h"

namespace {

using namespace tqa::reduce;
using tqatest::BaseFields;
using tqatest::Bytes;

// The camera-information payload as Python packs it; order '<' or '>', flag -1 for the
// 116-byte form.
Bytes PythonCameraInfo(char order, const std::string& camera, int flag) {
  // The order character turns off struct's native alignment, so the fields are packed tight: four
  // texts of 20 bytes, an 11-byte serial, 16 bytes of floats, one byte, a 4-byte integer and 4 raw
  // bytes make 80 + 11 + 16 + 1 + 4 + 4 = 116. A flag of 0 or more adds byte 116. The s codes pad
  // a short text with zeros, and "T" * 20 fills its field with no room for a terminator.
  return tqatest::FromHex(tqatest::Python(R"(
import struct, sys
order, camera, flag = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3])
d = struct.pack(order + "20s20s20s20s11s4fBi4s", camera, b"Lens 25mm", b"Filter\xff", b"T" * 20,
                b"SN12345678X", 1.5, -2.25, 3e-7, 65504.0, 0xAB, -123456789, b"\x01\x02\x03\x04")
if flag >= 0:
    d += bytes([flag])
print(d.hex())
)",
                                                  {std::string(1, order), camera, std::to_string(flag)}));
}

Bytes PythonFactoryCal(char order) {
  // One unsigned integer, seven floats, two unsigned integers and four floats, unpadded: 4 + 28 +
  // 8 + 16 = 56 bytes.
  return tqatest::FromHex(tqatest::Python(R"(
import struct, sys
print(struct.pack(sys.argv[1] + "I7fII4f", 3, 0.0078605, -0.00035168, 10.0, 0.01, -100.0, 0.75, 2e-7,
                  0x103E8, 15000, 250.0, 350.0, 31.5, 100.0).hex())
)",
                                          {std::string(1, order)}));
}

// Reads at most width characters, so a field that lacks a terminator can be compared without
// running into the next member.
std::string Text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

TEST(TolvaneFactoryCal, PayloadBothByteOrders) {
  for (char order : {'<', '>'}) {
    SCOPED_TRACE(order);
    const bool swap = order == '>';
    const Bytes payload = PythonFactoryCal(order);
    ASSERT_EQ(payload.size(), 56u);
    CTolvaneFactoryCalReduceObject r;
    // Starts at -1, a value no remaining byte count can have, so the check for 0 also shows that
    // the load helper set it.
    int64_t rest = -1;
    ASSERT_TRUE(tqatest::LoadFrom(r, payload, 0x7FFFFFFF, swap, &rest)) << "any version";
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(r.TypeID, 3u);
    EXPECT_EQ(r.A, 0.0078605f);
    EXPECT_EQ(r.B, -0.00035168f);
    EXPECT_EQ(r.C, 10.0f);
    EXPECT_EQ(r.D, 0.01f);
    EXPECT_EQ(r.E, -100.0f);
    EXPECT_EQ(r.F, 0.75f);
    EXPECT_EQ(r.StreamP2, 2e-7f);
    EXPECT_EQ(r.Underflow, 0x103E8u);
    EXPECT_EQ(r.Overflow, 15000u);
    EXPECT_EQ(r.TMin, 250.0f);
    EXPECT_EQ(r.TMax, 350.0f);
    EXPECT_EQ(r.CameraTemp, 31.5f);
    EXPECT_EQ(r.IntTime, 100.0f);
    tqa::CMemFile out;
    // The output file must swap in the same way as the input did, or the big-endian pass would
    // compare little-endian bytes with the payload.
    out.swapBytes = swap;
    ASSERT_TRUE(r.Save(&out, 0));
    EXPECT_EQ(tqatest::Contents(out), payload);
  }
  // A short payload: the fields before the cut are read, the rest are the default's.
  CTolvaneFactoryCalReduceObject r;
  // A nonzero start value shows that a failed load still resets the fields it did not reach:
  // IntTime ends as 0, not 7.
  r.IntTime = 7;
  const Bytes payload = PythonFactoryCal('<');
  // The first eight fields end at byte 32, so 34 bytes hold all of StreamP2 and only two bytes of
  // Underflow. StreamP2 keeps its loaded value and Underflow stays 0 instead of taking half a
  // number.
  EXPECT_FALSE(tqatest::LoadFrom(r, Bytes(payload.begin(), payload.begin() + 34), 0x10000));
  EXPECT_EQ(r.Underflow, 0u);
  EXPECT_EQ(r.StreamP2, 2e-7f);
  EXPECT_EQ(r.IntTime, 0.0f);
  // The record takes 56 bytes, so a limit of 55 makes only the last byte fail, and Save must still
  // report it.
  tqatest::ShortFile full(55);
  EXPECT_FALSE(r.Save(&full, 0));
  EXPECT_FALSE(r.Load(nullptr, 0x10000, 0));
}

TEST(TolvaneCameraInfo, VersionsOrdersAndTerminators) {
  struct Case {
    const char* what;
    char order;
    int flag;  // -1: the 116-byte form
    uint32_t loadVersion;
    bool accepted;
    bool irig;
    // Bytes expected to remain after the load. It is 1 only where version 0x10000 is told to read
    // a payload that carries the flag byte.
    int64_t rest;
  };
  const Case cases[] = {
      {"117 bytes, 0x10001", '<', 1, 0x10001, true, true, 0},
      {"117 bytes, 0x10001, big-endian", '>', 1, 0x10001, true, true, 0},
      {"flag byte 0x80 is set", '<', 0x80, 0x10002, true, true, 0},
      {"flag clear", '>', 0, 0x10001, true, false, 0},
      {"117 bytes at 0x10000 leave the flag unread", '<', 1, 0x10000, true, false, 1},
      {"116 bytes at 0x10000", '>', -1, 0x10000, true, false, 0},
      {"116 bytes at 0x10001 fail at the flag", '<', -1, 0x10001, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool swap = c.order == '>';
    CTolvaneCameraInfoReduceObject r;
    // Set beforehand so that the rows expecting false prove that the load clears the flag, even
    // when the version has no flag to read.
    r.hasIrigTime = true;
    int64_t rest = -1;
    // This is a non-fatal check because the row that fails at the flag goes on to the field checks
    // below: the 116 bytes before the flag must have been loaded all the same.
    EXPECT_EQ(tqatest::LoadFrom(r, PythonCameraInfo(c.order, "IR camera 640", c.flag), c.loadVersion, swap, &rest),
              c.accepted);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(r.hasIrigTime, c.irig);
    EXPECT_EQ(Text(r.camera, 20), "IR camera 640");
    EXPECT_EQ(Text(r.lens, 20), "Lens 25mm");
    EXPECT_EQ(Text(r.filter, 20), "Filter\xff");
    EXPECT_EQ(Text(r.auxText, 20), std::string(19, 'T')) << "20 characters load as 19";
    EXPECT_EQ(Text(r.cameraSerial, 11), "SN12345678") << "the serial's eleventh byte is its terminator";
    EXPECT_EQ(r.auxFloat[0], 1.5f);
    EXPECT_EQ(r.auxFloat[1], -2.25f);
    EXPECT_EQ(r.auxFloat[2], 3e-7f);
    EXPECT_EQ(r.auxFloat[3], 65504.0f);
    EXPECT_EQ(r.auxByte, 0xAB);
    EXPECT_EQ(r.auxInt, -123456789);
    EXPECT_EQ(Bytes(r.auxBytes, r.auxBytes + 4), (Bytes{1, 2, 3, 4}));
  }
  // A text of exactly 20 characters is cut at the forced NUL; saves write 117 bytes.
  for (char order : {'<', '>'}) {
    CTolvaneCameraInfoReduceObject r;
    ASSERT_TRUE(tqatest::LoadFrom(r, PythonCameraInfo(order, std::string(20, 'C'), 1), 0x10001, order == '>'));
    // The twentieth C gives way to the terminator, which leaves 19.
    EXPECT_EQ(Text(r.camera, 20), std::string(19, 'C'));
    CTolvaneCameraInfoReduceObject clean;
    // The short name "Cam" is already padded with zeros, so a load and save returns the camera
    // field unchanged. Only the two texts that fill their fields can differ from the Python bytes.
    ASSERT_TRUE(tqatest::LoadFrom(clean, PythonCameraInfo(order, "Cam", 1), 0x10001, order == '>'));
    tqa::CMemFile out;
    out.swapBytes = order == '>';
    ASSERT_TRUE(clean.Save(&out, 0));
    // The Python payload's 20-byte auxText and 11-byte serial come back with their last
    // byte 0, everything else identical.
    Bytes want = PythonCameraInfo(order, "Cam", 1);
    // auxText covers bytes 60 to 79 and the serial bytes 80 to 90, so these are the last bytes of
    // the two fields, where loading puts a NUL over 'T' and 'X'.
    want[79] = 0;
    want[90] = 0;
    EXPECT_EQ(tqatest::Contents(out), want);
    CTolvaneCameraInfoReduceObject old;
    ASSERT_TRUE(tqatest::LoadFrom(old, PythonCameraInfo(order, "Cam", -1), 0x10000, order == '>'));
    tqa::CMemFile again;
    again.swapBytes = order == '>';
    ASSERT_TRUE(old.Save(&again, 0));
    // The expected bytes were built with flag 1. A record loaded at version 0x10000 has
    // hasIrigTime false, so its save ends in 0 at byte 116.
    want[116] = 0;
    EXPECT_EQ(tqatest::Contents(again), want) << "an old payload is saved in the 117-byte form";
  }
  CTolvaneCameraInfoReduceObject r;
  // One byte less than the 117-byte form, so the write of the flag is what fails.
  tqatest::ShortFile full(116);
  EXPECT_FALSE(r.Save(&full, 0));
  // A newly constructed record saves as zeros throughout, so none of its fields may be left
  // uninitialised.
  EXPECT_EQ(tqatest::Saved(r), Bytes(117, 0));
}

TEST(TolvaneRecords, BaseFieldsNamesAndIdentifiers) {
  struct Case {
    std::shared_ptr<IReduceObject> record;
    const char* name;
    const char* id;
    // The base-class fields a new record must have. The fifth is the version, 0x10001 for the
    // camera record and 0x10000 for the other two; the sixth is false only for the frame record.
    BaseFields base;
  };
  const Case cases[] = {
      {std::make_shared<CTolvaneFactoryCalReduceObject>(), "TolvaneFactoryCal", "82ECA642-C98D-4083-8965-E92E386BA005",
       {false, ~0ull, 0xFF, 0, 0x10000, true}},
      {std::make_shared<CTolvaneCameraInfoReduceObject>(), "TolvaneCameraInfo", "B5C2E5E6-34B3-4171-9039-2270CEFEDB14",
       {false, ~0ull, 0xFF, 0, 0x10001, true}},
      {std::make_shared<CTolvaneFrameInfoReduceObject>(), "TolvaneFrameInfo", "03873FE5-59D8-4BFC-A759-85BBB1B78A48",
       {false, ~0ull, 0xFF, 0, 0x10000, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.record->GetName(), c.name);
    EXPECT_EQ(c.record->GetTypeID(), tqa::CGUID::Parse(c.id));
    EXPECT_EQ(BaseFields::Of(*c.record), c.base);
    EXPECT_FALSE(c.record->IsCalObj());
    // The factory is asked in both directions, from identifier to name and from name to a new
    // object, so an entry that pairs a name with the wrong class shows up here.
    EXPECT_EQ(reduceObjectFactory()->GetNameFromTypeID(c.record->GetTypeID()), c.name);
    auto made = reduceObjectFactory()->CreateByName(c.name);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetTypeID(), c.record->GetTypeID());
  }
  EXPECT_EQ(CTolvaneFactoryCalReduceObject::classTypeID(), CTolvaneFactoryCalReduceObject::typeID);
  EXPECT_EQ(CTolvaneCameraInfoReduceObject::classTypeID(), CTolvaneCameraInfoReduceObject::typeID);
  EXPECT_EQ(CTolvaneFrameInfoReduceObject::classTypeID(), CTolvaneFrameInfoReduceObject::typeID);
  // The factory has just created all three classes by name, so they are registered already and a
  // further Register must return false.
  EXPECT_FALSE(CTolvaneFactoryCalReduceObject::Register());
  EXPECT_FALSE(CTolvaneCameraInfoReduceObject::Register());
  EXPECT_FALSE(CTolvaneFrameInfoReduceObject::Register());

  std::vector<std::string> names;
  reduceObjectFactory()->GetNames(names);
  tqatest::ExpectTableOrder(names);
}

TEST(TolvaneFrameInfo, NeverStored) {
  CTolvaneFrameInfoReduceObject r;
  r.frameCounter = 5;
  EXPECT_TRUE(tqatest::Saved(r).empty());
  // The file offers 200 nonzero bytes, so the refusal to load cannot come from an empty file.
  tqa::CMemFile f = tqatest::FileOf(Bytes(200, 1));
  EXPECT_FALSE(r.Load(&f, 0x10000, 0));
  EXPECT_FALSE(r.ShouldPersist(0));
}

TEST(TolvaneRecords, CopiesAndDefault) {
  // For the camera record all six values differ from those it is constructed with, so a field that
  // is not copied is noticed.
  const BaseFields base{true, 9, 3, 2, 0x10007, false};
  {
    CTolvaneCameraInfoReduceObject r;
    base.ApplyTo(r);
    std::memset(r.camera, 'X', sizeof r.camera);  // no terminator at all
    // Copies nine bytes, including the NUL in the middle and the four characters after it.
    // Duplicate must stop at the NUL and leave zeros behind it, while assignment keeps the bytes
    // as they are.
    std::memcpy(r.lens, "Lens\0junk", 9);
    std::memcpy(r.cameraSerial, "0123456789A", 11);
    r.auxFloat[2] = 4.5f;
    r.auxInt = -7;
    r.auxBytes[3] = 9;
    r.hasIrigTime = true;
    // Duplicate returns a base pointer, and the cast gives null if the copy is not of the same
    // class. Unlike assignment below, it replaces version 0x10007 with the class's own and
    // terminates the texts.
    auto copy = std::dynamic_pointer_cast<CTolvaneCameraInfoReduceObject>(r.Duplicate());
    ASSERT_TRUE(copy);
    EXPECT_EQ(BaseFields::Of(*copy), (BaseFields{true, 9, 3, 2, 0x10001, false})) << "the class's own version";
    EXPECT_EQ(Text(copy->camera, 20), std::string(19, 'X'));
    EXPECT_EQ(copy->camera[19], 0);
    EXPECT_EQ(Bytes(copy->lens, copy->lens + 9), (Bytes{'L', 'e', 'n', 's', 0, 0, 0, 0, 0}));
    EXPECT_EQ(Text(copy->cameraSerial, 11), "0123456789");
    EXPECT_EQ(copy->auxFloat[2], 4.5f);
    EXPECT_EQ(copy->auxInt, -7);
    EXPECT_EQ(copy->auxBytes[3], 9);
    EXPECT_TRUE(copy->hasIrigTime);
    CTolvaneCameraInfoReduceObject assigned;
    assigned = r;
    EXPECT_EQ(BaseFields::Of(assigned), base);
    EXPECT_EQ(assigned.camera[19], 'X') << "assignment copies every byte";
    // Default clears the record's own fields and sets the first base field to false; the other
    // five base fields, the version 0x10007 among them, must survive.
    r.Default();
    EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, 9, 3, 2, 0x10007, false}));
    EXPECT_EQ(tqatest::Saved(r), Bytes(117, 0));
  }
  {
    CTolvaneFactoryCalReduceObject r;
    ASSERT_TRUE(tqatest::LoadFrom(r, PythonFactoryCal('<'), 0x10000));
    // Applied after the load, so nothing the load does to the base fields can affect the
    // comparison.
    base.ApplyTo(r);
    auto copy = std::dynamic_pointer_cast<CTolvaneFactoryCalReduceObject>(r.Duplicate());
    ASSERT_TRUE(copy);
    EXPECT_EQ(BaseFields::Of(*copy), (BaseFields{true, 9, 3, 2, 0x10000, false}));
    EXPECT_EQ(tqatest::Saved(*copy), PythonFactoryCal('<'));
    r.Default();
    EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, 9, 3, 2, 0x10007, false}));
    EXPECT_EQ(tqatest::Saved(r), Bytes(56, 0));
  }
  {
    CTolvaneFrameInfoReduceObject r;
    base.ApplyTo(r);
    // A value of 48 one bits, then 0x80000000 and 0xBEEF with their top bits set: a copy through a
    // narrower or signed type would change them. This record saves no bytes, so its fields are
    // compared one by one.
    r.timestamp = 0xFFFFFFFFFFFFull;
    r.integrationTime = 0x80000000u;
    r.lockinMeanValue[3] = 0xBEEF;
    r.irigYear = 26;
    auto copy = std::dynamic_pointer_cast<CTolvaneFrameInfoReduceObject>(r.Duplicate());
    ASSERT_TRUE(copy);
    EXPECT_EQ(BaseFields::Of(*copy), (BaseFields{true, 9, 3, 2, 0x10000, false}));
    EXPECT_EQ(copy->timestamp, r.timestamp);
    EXPECT_EQ(copy->integrationTime, 0x80000000u);
    EXPECT_EQ(copy->lockinMeanValue[3], 0xBEEF);
    EXPECT_EQ(copy->irigYear, 26);
    r.Default();
    EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, 9, 3, 2, 0x10007, false}));
    EXPECT_EQ(r.timestamp, 0u);
    EXPECT_EQ(r.lockinMeanValue[3], 0);
    EXPECT_EQ(r.irigYear, 0);
  }
}

}  // namespace
