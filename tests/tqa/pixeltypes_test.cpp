/*
 * Checks the pixel type registry and the conversions around it, through both the C++ functions and
 * the flat C ones. Most expectations come from one table of sixteen built-in types, whose order is
 * also the order in which the registry must list them. The registry is shared by the whole process
 * and these tests take nothing out of it, so what one test registers is still there for the next.
 * For that reason each test that registers types passes its own first number to TestGuid, and
 * sizes are either measured at run time or, in the first test, counted from a fresh registry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqa/pixeltypes.h"
#include "tqa/values.h"
#include "tqa_pixeltypes.h"

// Defined in C (pixeltypes_capi.c): the flat functions called from a C translation unit.
extern "C" int tqatest_pixeltypes_from_c(void);

using namespace tqa;

namespace {

// One expected row. Neither width nor dataType identifies a type: YUY2 takes 2 bytes a pixel yet
// reports RGB24, and "UInt16 PS" shares both values with the grayscale type and differs in its
// base.
struct BuiltIn {
  const char* name;
  const char* guid;
  int width;
  EDataType dataType;
  const char* base;  // GUID text of the base type
};

// The root is the end of the base chains but has no record of its own: UnknownGuids expects width
// -1 for it.
constexpr const char* kRoot = "{1B6BF263-9221-4B15-B247-D66E664A6170}";

// The built-in types as the kit documents them, in registration order.
const BuiltIn kBuiltIns[] = {
    {"Grayscale (UInt16)", "{6D4A7D67-C5FB-4DE1-9904-E56F067AB126}", 2, EDataType::UInt16, kRoot},
    {"YUV (YUY2)", "{30983C2C-6406-41A5-83DE-C5607B7A23A5}", 2, EDataType::RGB24, kRoot},
    {"YUV (UYVY)", "{CCE3A62A-6630-4A42-8BBB-E9B0EF443FA6}", 2, EDataType::RGB24, kRoot},
    {"RGB (24-Bit)", "{A62531FA-1FB9-4384-A0B5-E88FE59BB9B3}", 3, EDataType::RGB24, kRoot},
    {"RGB (48-Bit)", "{23673107-061A-48C7-B247-BC03BD60938A}", 6, EDataType::RGB48, kRoot},
    {"Int8", "{054C873B-4F19-4C9D-BC75-36C28226729E}", 1, EDataType::Int8, kRoot},
    {"UInt8", "{8A638E14-0F4F-45D1-B9DC-C94E7D14F881}", 1, EDataType::UInt8, kRoot},
    {"Int16", "{39825E27-FB46-483F-9F79-92C39DB61564}", 2, EDataType::Int16, kRoot},
    {"Int32", "{E697781A-9F10-402F-9A4A-C9A0F0120375}", 4, EDataType::Int32, kRoot},
    {"UInt32", "{1784542F-CF01-4AFA-B01C-21EA17D35975}", 4, EDataType::UInt32, kRoot},
    {"Int64", "{2D60A55D-F831-4FD6-B4C9-FE94355C3CBC}", 8, EDataType::Int64, kRoot},
    {"UInt64", "{D1B6BAE7-6ED6-4EB7-8FD1-ADE2716C18C1}", 8, EDataType::UInt64, kRoot},
    {"Flt32", "{2BB06B21-466F-4162-A5D7-9F78ECADCCD3}", 4, EDataType::Flt32, kRoot},
    {"Flt64", "{99877130-0D2A-4A2A-A581-D9C2B430DD2A}", 8, EDataType::Flt64, kRoot},
    {"UInt16 PS", "{C9A533F8-E252-454C-A6D1-6E3E18287EEC}", 2, EDataType::UInt16,
     "{6D4A7D67-C5FB-4DE1-9904-E56F067AB126}"},
    {"YCbCr8", "{204944C6-B32B-4C90-87C2-8A5CA63F56AB}", 3, EDataType::RGB24, kRoot},
};

SGuid G(const char* text) { return CGUID::Parse(text); }

// A GUID of our own for registrations; distinct for each (a, b).
SGuid TestGuid(uint32_t a, uint16_t b) {
  // The first number is added to the leading 32-bit field and b fills the next one, so TestGuid(2,
  // 0) starts 7E570002-0000. A new test that registers types needs a first number not used
  // elsewhere here; 3 and 99 are taken too, for GUIDs that must stay unregistered.
  return CGUID::Create(0x7E570000u + a, b, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);
}

// The 16 bytes in memory, as Python's uuid gives bytes_le.
std::string Hex(const SGuid& g) { return tqatest::Hex(&g, sizeof g); }

}  // namespace

// Must stay the first test of the program: it makes the registry's very first use, from
// eight threads at once, each registering, listing and looking up while the built-in
// types are being filled in.
TEST(PixelTypeRegistry, ConcurrentFirstUse) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  // Each thread writes only its own element of seen and failures, so neither needs a lock; the
  // main thread reads them after the joins.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      // Holds each thread until all eight have arrived, so that their first calls into the
      // registry overlap.
      start.arrive_and_wait();
      int bad = 0;
      if (!RegisterPixelType(TestGuid(1, static_cast<uint16_t>(t)), "Thread " + std::to_string(t), 2,
                             EDataType::UInt16, kPixelTypeGrayscaleUInt16))
        ++bad;
      // The repeated lookups keep readers busy while other threads are still registering. Failures
      // are counted here and reported after the join.
      for (int round = 0; round < 200; ++round) {
        for (const BuiltIn& b : kBuiltIns) {
          if (PixelWidth(G(b.guid)) != b.width) ++bad;
          if (ParsePixelType(b.name) != G(b.guid)) ++bad;
        }
        // Takes two steps: the thread's type to the grayscale type, then to the root.
        if (!IsPixelBaseType(TestGuid(1, static_cast<uint16_t>(t)), kPixelTypeRoot)) ++bad;
      }
      GetPixelTypeNames(seen[t]);
      failures[t] = bad;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << t;
    // Every thread sees the sixteen built-in types first, whatever else has been added.
    ASSERT_GE(seen[t].size(), 17u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(seen[t][i], kBuiltIns[i].name);
  }
  std::vector<std::string> names;
  GetPixelTypeNames(names);
  // 16 built-in types and 8 threads make 24. The exact count holds only if nothing was registered
  // before this test.
  EXPECT_EQ(names.size(), 16u + kThreads);
}

TEST(PixelTypeRegistry, BuiltInTable) {
  // The GUID texts turned into the 16 in-memory bytes by Python's uuid module, so the
  // constants are checked against a reading of the text we did not write.
  std::string script = "import uuid, sys\nfor t in sys.argv[1:]: print(uuid.UUID(t).bytes_le.hex())\n";
  std::vector<std::string> args;
  for (const BuiltIn& b : kBuiltIns) args.push_back(b.guid);
  // Python prints one line for each argument, in table order, so the loop below must read exactly
  // one line a row to stay in step.
  std::istringstream lines(tqatest::Python(script, args));

  std::vector<std::string> names;
  GetPixelTypeNames(names);
  for (size_t i = 0; i < std::size(kBuiltIns); ++i) {
    const BuiltIn& b = kBuiltIns[i];
    SCOPED_TRACE(b.name);
    const SGuid id = ParsePixelType(b.name);
    std::string python;
    std::getline(lines, python);
    // bytes_le stores the first three fields least significant byte first:
    // {6D4A7D67-C5FB-4DE1-9904-E56F067AB126} becomes 677d4a6dfbc5e14d9904e56f067ab126.
    EXPECT_EQ(Hex(id), python);
    EXPECT_EQ(CGUID::ToString(id), b.guid);
    EXPECT_EQ(names.at(i), b.name);
    EXPECT_EQ(PixelWidth(id), b.width);
    EXPECT_EQ(PixelTypeToDataType(id), b.dataType);
    EXPECT_EQ(PixelTypeToString(id), b.name);
    EXPECT_EQ(CGUID::ToString(GetPixelBaseType(id)), b.base);
    EXPECT_TRUE(IsPixelBaseType(id, kPixelTypeRoot));
    tqaGuid flat;
    // The flat functions take their own GUID struct, so the bytes are copied across; this relies
    // on both structs having the same layout.
    std::memcpy(&flat, &id, sizeof flat);
    EXPECT_EQ(tqaGetPixelWidth(flat), b.width);
    EXPECT_EQ(tqaPixelTypeToDataType(flat), static_cast<int32_t>(b.dataType));
  }
  EXPECT_EQ(CGUID::ToString(kPixelTypeRoot), kRoot);
}

TEST(PixelTypeRegistry, UnknownGuids) {
  // The root, the null GUID and a GUID nobody registered must all get the same answers.
  for (const SGuid g : {kPixelTypeRoot, SGuid{}, TestGuid(99, 99)}) {
    EXPECT_EQ(PixelWidth(g), -1);
    EXPECT_EQ(PixelTypeToDataType(g), EDataType::None);
    EXPECT_EQ(PixelTypeToString(g), "I AM ERROR");
    EXPECT_TRUE(GetPixelBaseType(g).isNull());
    tqaGuid flat;
    std::memcpy(&flat, &g, sizeof flat);
    EXPECT_EQ(tqaGetPixelWidth(flat), -1);
    // 14 is the flat answer where the C++ call gives EDataType::None.
    EXPECT_EQ(tqaPixelTypeToDataType(flat), 14);
  }
  // Indexed by the number of the data type. Numbers outside the table give 1, not the -1 that an
  // unknown pixel type gets.
  const int32_t widths[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 3, 6, 4, 8, 1};
  for (int32_t t = 0; t <= 14; ++t) EXPECT_EQ(tqaGetDataWidth(t), widths[t]) << t;
  EXPECT_EQ(tqaGetDataWidth(-7), 1);
  EXPECT_EQ(tqaGetDataWidth(1000), 1);
  EXPECT_EQ(tqatest_pixeltypes_from_c(), 0);
}

TEST(PixelTypeRegistry, RegistrationAndNames) {
  // Starts with two entries to show that names are appended and the caller's own are kept; count
  // leaves those two out.
  std::vector<std::string> before = {"a", "b"};
  GetPixelTypeNames(before);
  const size_t count = before.size() - 2;
  EXPECT_EQ(before[0], "a");
  EXPECT_EQ(before[2], "Grayscale (UInt16)");

  // A second record for a GUID is refused and the first one stays.
  EXPECT_FALSE(RegisterPixelType(kPixelTypeInt8, "Other", 4, EDataType::Flt32, SGuid{}));
  EXPECT_EQ(PixelTypeToString(kPixelTypeInt8), "Int8");
  EXPECT_EQ(PixelWidth(kPixelTypeInt8), 1);

  // A repeated name is taken, but the first record with it answers by name.
  const SGuid twin = TestGuid(2, 0);
  EXPECT_TRUE(RegisterPixelType(twin, "Int8", 16, EDataType::RGBA64, kPixelTypeInt8));
  EXPECT_EQ(ParsePixelType("Int8"), kPixelTypeInt8);
  EXPECT_EQ(ParsePixelType("int8"), kPixelTypeInt8);
  EXPECT_EQ(PixelWidth(twin), 16);
  EXPECT_EQ(PixelTypeToDataType(twin), EDataType::RGBA64);
  EXPECT_EQ(GetPixelBaseType(twin), kPixelTypeInt8);
  EXPECT_TRUE(IsPixelBaseType(twin, kPixelTypeRoot));

  std::vector<std::string> after;
  GetPixelTypeNames(after);
  // Just one more than before: the refused record added nothing, and the twin is listed although
  // its name repeats.
  ASSERT_EQ(after.size(), count + 1);
  EXPECT_EQ(after.back(), "Int8");
}

TEST(PixelTypeRegistry, ParseByName) {
  // A name must match whole, apart from ASCII case; spaces are not trimmed and beginnings such as
  // "Gray" do not count. The short words "grayscale", "yuv" and "rgb" are accepted besides the
  // listed names, "yuv" meaning YUY2. GUID text is not a name.
  const struct {
    const char* text;
    SGuid expected;
  } cases[] = {
      {"grayscale", kPixelTypeGrayscaleUInt16},
      {"GRAYSCALE", kPixelTypeGrayscaleUInt16},
      {"Grayscale (UInt16)", kPixelTypeGrayscaleUInt16},
      {"yuv", kPixelTypeYUY2},
      {"Rgb", kPixelTypeRGB24},
      {"rgb (24-bit)", kPixelTypeRGB24},
      {"yuv (uyvy)", kPixelTypeUYVY},
      {"uint16 ps", kPixelTypeUInt16PS},
      {"Grayscale ", SGuid{}},
      {" Grayscale", SGuid{}},
      {"Gray", SGuid{}},
      {"Int", SGuid{}},
      {"", SGuid{}},
      // Only the ASCII letters fold: no other byte matches another.
      {"\xC4\xB0nt8", SGuid{}},
      {"{054C873B-4F19-4C9D-BC75-36C28226729E}", SGuid{}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePixelType(c.text), c.expected) << c.text;
  // The length of 6 keeps the zero byte and the x in the string. A comparison that stopped at the
  // zero byte would wrongly find "Int8".
  EXPECT_EQ(ParsePixelType(std::string("Int8\0x", 6)), SGuid{});
}

TEST(PixelTypeRegistry, BaseChains) {
  const SGuid unknown = TestGuid(3, 0);
  // A type counts as its own base even when it is unregistered or null. Otherwise the walk goes
  // from type to base and never the other way, and running out of bases at the root does not count
  // as reaching the null GUID.
  const struct {
    SGuid type;
    SGuid base;
    bool expected;
  } cases[] = {
      {unknown, unknown, true},
      {SGuid{}, SGuid{}, true},
      {kPixelTypeRoot, kPixelTypeRoot, true},
      {kPixelTypeUInt16PS, kPixelTypeGrayscaleUInt16, true},
      {kPixelTypeUInt16PS, kPixelTypeRoot, true},
      {kPixelTypeUInt16PS, kPixelTypeInt16, false},
      {kPixelTypeGrayscaleUInt16, kPixelTypeUInt16PS, false},
      {kPixelTypeGrayscaleUInt16, kPixelTypeRoot, true},
      {kPixelTypeRoot, kPixelTypeGrayscaleUInt16, false},
      {kPixelTypeRoot, SGuid{}, false},
      {unknown, kPixelTypeRoot, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPixelBaseType(c.type, c.base), c.expected)
        << CGUID::ToString(c.type) << " on " << CGUID::ToString(c.base);
  }

  // A long chain ending in the root: every link counts, the last included.
  std::vector<SGuid> chain;
  for (uint16_t i = 0; i < 40; ++i) chain.push_back(TestGuid(4, i));
  for (size_t i = 0; i < chain.size(); ++i) {
    // Link 0 is based on link 1 and so on, with link 39 on the root. Each base but the last is
    // still unregistered when it is named, so registration must accept that.
    const SGuid base = i + 1 < chain.size() ? chain[i + 1] : kPixelTypeRoot;
    ASSERT_TRUE(RegisterPixelType(chain[i], "Link", 2, EDataType::UInt16, base));
  }
  // 39 steps lead to the last link and one more to the root, so a walk with a smaller step limit
  // fails here.
  EXPECT_TRUE(IsPixelBaseType(chain.front(), kPixelTypeRoot));
  EXPECT_TRUE(IsPixelBaseType(chain.front(), chain.back()));
  EXPECT_FALSE(IsPixelBaseType(chain.back(), chain.front()));
  EXPECT_FALSE(IsPixelBaseType(chain.front(), kPixelTypeInt8));
}

TEST(PixelTypeRegistry, CyclesOfBasesEnd) {
  // Registration takes any base, loops included; the walk must still end.
  const SGuid self = TestGuid(5, 0);
  // The loop runs a to b to c and back to a.
  const SGuid a = TestGuid(5, 1), b = TestGuid(5, 2), c = TestGuid(5, 3);
  ASSERT_TRUE(RegisterPixelType(self, "Self", 1, EDataType::UInt8, self));
  ASSERT_TRUE(RegisterPixelType(a, "A", 1, EDataType::UInt8, b));
  ASSERT_TRUE(RegisterPixelType(b, "B", 1, EDataType::UInt8, c));
  ASSERT_TRUE(RegisterPixelType(c, "C", 1, EDataType::UInt8, a));
  // A walk that failed to notice the loop would hang the program here rather than fail an
  // expectation.
  EXPECT_FALSE(IsPixelBaseType(self, kPixelTypeRoot));
  EXPECT_FALSE(IsPixelBaseType(a, kPixelTypeRoot));
  EXPECT_FALSE(IsPixelBaseType(a, kPixelTypeInt8));
  // Members of the loop are found before it closes.
  EXPECT_TRUE(IsPixelBaseType(self, self));
  // Two steps, a to b to c; the next line also takes two, c to a to b, passing the point where the
  // loop was closed.
  EXPECT_TRUE(IsPixelBaseType(a, c));
  EXPECT_TRUE(IsPixelBaseType(c, b));
}

TEST(PixelTypes, TableFreeConversions) {
  const struct {
    EDataType type;
    SGuid pixel;
  } types[] = {
      {EDataType::Int8, kPixelTypeInt8},       {EDataType::UInt8, kPixelTypeUInt8},
      {EDataType::Int16, kPixelTypeInt16},     {EDataType::UInt16, kPixelTypeGrayscaleUInt16},
      {EDataType::Int32, kPixelTypeInt32},     {EDataType::UInt32, kPixelTypeUInt32},
      {EDataType::Int64, kPixelTypeInt64},     {EDataType::UInt64, kPixelTypeUInt64},
      {EDataType::Flt32, kPixelTypeFlt32},     {EDataType::Flt64, kPixelTypeFlt64},
      {EDataType::RGB24, kPixelTypeRGB24},     {EDataType::RGB48, kPixelTypeRGB48},
      {EDataType::RGBA32, SGuid{}},            {EDataType::RGBA64, SGuid{}},
      {EDataType::None, SGuid{}},              {static_cast<EDataType>(-1), SGuid{}},
      {static_cast<EDataType>(99), SGuid{}},
  };
  for (const auto& t : types) {
    EXPECT_EQ(DataTypeToPixelType(t.type), t.pixel) << static_cast<int>(t.type);
    // Data types without a pixel type of their own, and numbers outside the enum, give the null
    // GUID, which has nothing to convert back.
    if (!t.pixel.isNull()) {
      EXPECT_TRUE(IsBasicPixelType(t.pixel));
      EXPECT_EQ(PixelTypeToDataType(t.pixel), t.type);
    }
  }
  // These are not basic, even where registered with a data type: "UInt16 PS" maps to UInt16, which
  // maps back to the grayscale type, so the round trip would lose it.
  for (const SGuid g : {kPixelTypeUInt16PS, kPixelTypeYUY2, kPixelTypeUYVY, kPixelTypeYCbCr8,
                        kPixelTypeRoot, SGuid{}}) {
    EXPECT_FALSE(IsBasicPixelType(g)) << CGUID::ToString(g);
  }

  EXPECT_EQ(OldPixelTypeEnumToNewPixelType(0), kPixelTypeGrayscaleUInt16);
  EXPECT_EQ(OldPixelTypeEnumToNewPixelType(1), kPixelTypeYUY2);
  EXPECT_EQ(OldPixelTypeEnumToNewPixelType(2), kPixelTypeRGB24);
  EXPECT_EQ(OldPixelTypeEnumToNewPixelType(3), SGuid{});
  EXPECT_EQ(OldPixelTypeEnumToNewPixelType(255), SGuid{});
  // The four-character codes as a recording stores them: little-endian bytes.
  const auto code = [](const char* four) {
    uint32_t v;
    std::memcpy(&v, four, 4);
    return v;
  };
  EXPECT_EQ(OldPixelTypeUInt32ToNewPixelType(code("YUY2")), kPixelTypeYUY2);
  EXPECT_EQ(OldPixelTypeUInt32ToNewPixelType(code("UI16")), kPixelTypeGrayscaleUInt16);
  EXPECT_EQ(OldPixelTypeUInt32ToNewPixelType(code("RGB8")), kPixelTypeRGB24);
  // The same letters in reverse byte order are refused, so a code read with the wrong byte order
  // is not accepted.
  EXPECT_EQ(OldPixelTypeUInt32ToNewPixelType(code("2YUY")), SGuid{});
  EXPECT_EQ(OldPixelTypeUInt32ToNewPixelType(0), SGuid{});
}
