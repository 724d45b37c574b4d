// The frame-filter interface (its base behaviours and the order of its table of virtual
// functions, on which extensions rely) and the process-wide filter registry.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "logcapture.h"
#include "support.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filter.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/reduceobjectarray.h"

using tqa::SGuid;
using tqa::Span;
using tqa::TypedImageView;
using tqa::reduce::CFilterFactory;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::filterFactory;
using tqa::reduce::IFilter;
using tqa::reduce::SFilterFactoryExtraStuff;

// Frames cross the library boundary as a pointer and a count, by value.
static_assert(std::is_trivially_copyable_v<Span<const uint8_t>> && sizeof(Span<const uint8_t>) == 16);
// A writable span may be handed to a reader, but a read-only one must not turn into a writable
// one.
static_assert(std::is_convertible_v<Span<uint8_t>, Span<const uint8_t>>);
static_assert(!std::is_convertible_v<Span<const uint8_t>, Span<uint8_t>>);

namespace {

// The registry tests list X and Y under one entry and Y and Z under another, so Y shows which
// entry wins when two list the same type.
constexpr SGuid kTypeX{0x7E570001, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr SGuid kTypeY{0x7E570002, 0x0002, 0x0002, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr SGuid kTypeZ{0x7E570003, 0x0003, 0x0003, {3, 3, 3, 3, 3, 3, 3, 3}};

// Only the pure operations; everything else is the base's.
class CMinimalFilter : public IFilter {
 public:
  const char* GetName() override { return "Minimal"; }
  bool HasPixels(SGuid) override { return true; }
  bool GetPixels(Span<const uint8_t>, SGuid, uint16_t, uint16_t, TypedImageView&) override { return false; }
  bool ParseTime(Span<const uint8_t>, SGuid, uint16_t, uint16_t, tqa::CDateTime&) override { return false; }
  bool ParseBasicInfo(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t&, uint64_t&,
                      tqa::CDateTime&) override {
    return false;
  }
};

TEST(FilterInterface, BaseBehavioursWriteTheirDefaults) {
  CMinimalFilter f;
  CReduceObjectArray objects;
  const std::vector<uint8_t> frame(16, 0x5A);
  const Span<const uint8_t> bytes(frame);
  TypedImageView view;

  // Each output starts at a value other than its default, so that a base operation which returned
  // false without writing would be caught.
  uint8_t preset = 7;
  EXPECT_FALSE(f.ParseFrame(bytes, kTypeX, 4, 2, 0, view, objects, preset));
  EXPECT_EQ(preset, 0);
  preset = 7;
  EXPECT_FALSE(f.ParseReduceObjects(bytes, kTypeX, 4, 2, 0, objects, preset));
  EXPECT_EQ(preset, 0);
  preset = 7;
  EXPECT_FALSE(f.ParsePreset(bytes, kTypeX, 4, 2, preset));
  EXPECT_EQ(preset, 0);
  uint64_t counter = 99;
  EXPECT_FALSE(f.ParseFrameCounter(bytes, kTypeX, 4, 2, counter));
  EXPECT_EQ(counter, 0u);

  bool triggered = true;
  uint16_t index = 9;
  // The base answers true with the trigger flag cleared: the check itself succeeded and found no
  // trigger. A caller has to read the flag, not the return value.
  EXPECT_TRUE(f.CheckForTrigger(bytes, kTypeX, 4, 2, 3, 1, triggered, index));
  EXPECT_FALSE(triggered);
  EXPECT_EQ(index, 0);

  EXPECT_FALSE(f.HasTime(kTypeX));
  EXPECT_FALSE(f.HasFrameCounter(kTypeX));
  EXPECT_EQ(f.FrameCounterMaxValue(kTypeX), 0xFFFFu);
  // The list is filled beforehand to show that it is emptied even though the call returns false.
  std::vector<std::string> fields{"stale", "names"};
  EXPECT_FALSE(f.GetTriggerFields(kTypeX, fields));
  EXPECT_TRUE(fields.empty());

  EXPECT_FALSE(f.HasHeader(kTypeX));
  EXPECT_FALSE(f.IsHeader(kTypeX));
  SGuid headerType = kTypeY;
  uint32_t headerSize = 12;
  EXPECT_FALSE(f.GetHeaderInfo(kTypeX, 4, 2, 16, headerType, headerSize));
  EXPECT_EQ(headerType, SGuid{});
  EXPECT_EQ(headerSize, 0u);
  // Byte buffers are treated differently from the scalar outputs above: when there is no header or
  // configuration to give, their size and contents stay as they were.
  std::vector<uint8_t> header(4, 0xEE);
  EXPECT_FALSE(f.ExtractHeader(bytes, kTypeX, 4, 2, header));
  EXPECT_EQ(header, std::vector<uint8_t>(4, 0xEE));

  uint32_t configSize = 5;
  EXPECT_FALSE(f.GetConfigSize(kTypeX, configSize));
  EXPECT_EQ(configSize, 0u);
  EXPECT_FALSE(f.SetConfig(kTypeX, bytes));
  std::vector<uint8_t> config(4, 0xEE);
  EXPECT_FALSE(f.GetConfig(kTypeX, config));
  EXPECT_EQ(config, std::vector<uint8_t>(4, 0xEE));
  EXPECT_FALSE(f.HasVariableFrameSize(kTypeX));
  EXPECT_FALSE(f.IsCompressed(kTypeX));
  EXPECT_TRUE(objects.records().empty());
}

TEST(FilterInterface, BaseStoreFrameCopiesWhatBothHold) {
  CMinimalFilter f;
  const std::vector<uint8_t> chunk{1, 2, 3, 4, 5, 6};
  struct Case {
    size_t destination;
    std::vector<uint8_t> expected;
  };
  // The copy length is the smaller of the two sizes. Six bytes into ten leave the last four at
  // 0xEE, six into four are cut after the fourth, and an empty destination takes nothing; each
  // case still returns true.
  for (const Case& c : {Case{10, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE}}, Case{4, {1, 2, 3, 4}},
                        Case{6, {1, 2, 3, 4, 5, 6}}, Case{0, {}}}) {
    std::vector<uint8_t> destination(c.destination, 0xEE);
    // Frame count and index are passed over: the chunk is taken as one frame.
    EXPECT_TRUE(f.StoreFrame(chunk, kTypeX, 3, 1, 3, 2, destination));
    EXPECT_EQ(destination, c.expected) << c.destination;
  }
  std::vector<uint8_t> destination(3, 0xEE);
  // An empty chunk is no failure either: nothing is copied and the destination keeps its fill.
  EXPECT_TRUE(f.StoreFrame({}, kTypeX, 3, 1, 0, 0, destination));
  EXPECT_EQ(destination, std::vector<uint8_t>(3, 0xEE));
}

// Replaces ParseFrame only and records what reached it.
class CRecordingFilter : public CMinimalFilter {
 public:
  // The view comes by value, so an override can change its own copy without the caller seeing it;
  // the object array and the preset are references and carry results back.
  bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height, uint16_t stream,
                  TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) override {
    ++calls;
    seenFrame = frame.data();
    seenSize = frame.size();
    seenType = pixelType;
    seenWidth = width;
    seenHeight = height;
    seenStream = stream;
    seenView = view;
    // The address is kept rather than a copy, to show that the caller's own array is passed
    // through.
    seenObjects = &objects;
    preset = 3;
    return true;
  }
  int calls = 0;
  const uint8_t* seenFrame = nullptr;
  uint64_t seenSize = 0;
  SGuid seenType;
  uint16_t seenWidth = 0, seenHeight = 0, seenStream = 0;
  // Starts as a view that is plainly not empty, so that an empty one found later must have come
  // from the call. The pointer value 1 is only stored and never read through.
  TypedImageView seenView{reinterpret_cast<void*>(1), tqa::EDataType::UInt16, 5, 5};
  CReduceObjectArray* seenObjects = nullptr;
};

// The base ParseReduceObjects calls the virtual ParseFrame, so a filter that replaces ParseFrame
// alone also answers requests for objects without pixels. The override's return value and preset
// come back unchanged.
TEST(FilterInterface, ParseReduceObjectsReachesParseFrameWithTheEmptyView) {
  CRecordingFilter f;
  CReduceObjectArray objects;
  const std::vector<uint8_t> frame(40, 1);
  uint8_t preset = 0;
  // Width, height and stream are 4, 5 and 6, all different, so two arguments passed in the wrong
  // order would show.
  ASSERT_TRUE(f.ParseReduceObjects(frame, kTypeY, 4, 5, 6, objects, preset));
  EXPECT_EQ(f.calls, 1);
  EXPECT_EQ(preset, 3);
  EXPECT_EQ(f.seenFrame, frame.data());
  EXPECT_EQ(f.seenSize, 40u);
  EXPECT_EQ(f.seenType, kTypeY);
  EXPECT_EQ(f.seenWidth, 4);
  EXPECT_EQ(f.seenHeight, 5);
  EXPECT_EQ(f.seenStream, 6);
  EXPECT_EQ(f.seenObjects, &objects);
  const TypedImageView& v = f.seenView;
  EXPECT_EQ(v.type, tqa::EDataType::None);
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.width + v.height + v.planes + v.rowStride + v.planeStride, 0u);
}

// Gives the preset it is told.
class CPresetFilter : public CMinimalFilter {
 public:
  // Writes the preset even when it reports failure. The case with parses set to false thus shows
  // that CountPresets goes by the return value and not by a preset that happens to be in range.
  bool ParsePreset(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t& p) override {
    p = preset;
    return parses;
  }
  uint8_t preset = 0;
  bool parses = true;
};

// CountPresets gets the preset from the virtual ParsePreset and adds one to that entry of the
// caller's table. It does so only if the parse succeeds, the frame count is 0 and the preset is
// below 8; otherwise it returns false and leaves the table as it was.
TEST(FilterInterface, CountPresetsCountsALoneFrameOfACountedPreset) {
  struct Case {
    uint16_t frameCount;
    uint8_t preset;
    bool parses;
    bool counted;
  };
  // Presets 7 and 8 stand on either side of the table's end, and 255 is the largest value the
  // 8-bit preset can take. A frame count of 1 is already refused, even for presets that would fit.
  const Case cases[] = {
      {0, 0, true, true},    {0, 7, true, true},    {0, 8, true, false},  {0, 255, true, false},
      {1, 0, true, false},   {1, 7, true, false},   {1, 8, true, false},  {1, 255, true, false},
      {0, 3, false, false},  {2, 3, true, false},
  };
  const std::vector<uint8_t> frame(8, 0);
  for (const Case& c : cases) {
    CPresetFilter f;
    f.preset = c.preset;
    f.parses = c.parses;
    // Eight counts and guards on both sides.
    std::array<uint32_t, 10> counts{};
    counts.fill(100);
    // The table handed over begins at element 1, so elements 0 and 9 are the guards. Preset 7
    // raises element 8; an unchecked preset 8 would raise the guard at element 9.
    EXPECT_EQ(f.CountPresets(frame, kTypeX, 2, 4, c.frameCount, counts.data() + 1), c.counted)
        << c.frameCount << " " << int{c.preset};
    for (size_t i = 0; i < counts.size(); ++i) {
      const bool hit = c.counted && i == size_t{c.preset} + 1;
      EXPECT_EQ(counts[i], hit ? 101u : 100u) << c.frameCount << " " << int{c.preset} << " at " << i;
    }
  }
  CPresetFilter f;
  // Without a table the call returns false, although preset 0 and frame count 0 would otherwise be
  // counted.
  EXPECT_FALSE(f.CountPresets(frame, kTypeX, 2, 4, 0, nullptr));
}

// In the Itanium ABI a pointer to a virtual member holds 1 + the function's byte offset in
// the table; the destructor takes two entries, so the first operation is entry 2.
template <class M>
ptrdiff_t TableEntry(M member) {
  // Such a pointer is two words, the function part and an adjustment of the object pointer; only
  // the first is used here.
  static_assert(sizeof(M) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t raw[2];
  // The language has no cast from a member pointer to an integer, so the bytes are copied out.
  std::memcpy(raw, &member, sizeof raw);
  // With 8-byte pointers a raw value of 17 gives (17 - 1) / 8 = 2, the first operation after the
  // destructor's two entries, and 25 gives 3.
  return (raw[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

// An extension calls an operation by its position in the table it was built against. Inserting,
// removing or swapping a virtual function moves the ones behind it, so such an extension would
// call the wrong function with no error from the linker.
TEST(FilterInterface, OperationsKeepTheirTableOrder) {
  const std::vector<ptrdiff_t> entries{
      TableEntry(&IFilter::GetName),           TableEntry(&IFilter::HasPixels),
      TableEntry(&IFilter::GetPixels),         TableEntry(&IFilter::ParseFrame),
      TableEntry(&IFilter::ParseReduceObjects), TableEntry(&IFilter::ParsePreset),
      TableEntry(&IFilter::ParseTime),         TableEntry(&IFilter::ParseFrameCounter),
      TableEntry(&IFilter::ParseBasicInfo),    TableEntry(&IFilter::StoreFrame),
      TableEntry(&IFilter::CheckForTrigger),   TableEntry(&IFilter::HasTime),
      TableEntry(&IFilter::HasFrameCounter),   TableEntry(&IFilter::FrameCounterMaxValue),
      TableEntry(&IFilter::GetTriggerFields),  TableEntry(&IFilter::CountPresets),
      TableEntry(&IFilter::HasHeader),         TableEntry(&IFilter::IsHeader),
      TableEntry(&IFilter::GetHeaderInfo),     TableEntry(&IFilter::ExtractHeader),
      TableEntry(&IFilter::GetConfigSize),     TableEntry(&IFilter::SetConfig),
      TableEntry(&IFilter::GetConfig),         TableEntry(&IFilter::HasVariableFrameSize),
      TableEntry(&IFilter::IsCompressed)};
  // Position i in the list must be table entry i + 2: GetName is entry 2 and IsCompressed, the
  // 25th, is entry 26.
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i], static_cast<ptrdiff_t>(i) + 2) << i;
  // Register also has a template form, which cannot be virtual. The cast selects the overload that
  // takes the create and destroy functions, the one with a table entry.
  const std::vector<ptrdiff_t> factory{
      TableEntry(&CFilterFactory::CreateByName),          TableEntry(&CFilterFactory::CreateByPixelType),
      TableEntry(&CFilterFactory::GetFilters),            TableEntry(&CFilterFactory::IsRegistered),
      TableEntry(&CFilterFactory::IsPixelTypeSupported),  TableEntry(&CFilterFactory::GetNameFromPixelType),
      TableEntry(static_cast<bool (CFilterFactory::*)(const std::string&, SFilterFactoryExtraStuff,
                                                      CFilterFactory::CreateFunction, CFilterFactory::DestroyFunction)>(
          &CFilterFactory::Register))};
  for (size_t i = 0; i < factory.size(); ++i) EXPECT_EQ(factory[i], static_cast<ptrdiff_t>(i) + 2) << i;
}

// Registry tests register into the process-wide registry, under names of their own.
int destroyed = 0;
// Counts constructions less destructions for the whole family of counted filters, while the
// counter above rises only when DestroyCounting is called. Comparing the two tells which way an
// object was destroyed.
int liveObjects = 0;

// Each N is a class of its own, which the typed destroy function needs in order to tell the
// objects apart; the name returned shows which class a lookup created.
template <int N>
class CCountedFilter : public CMinimalFilter {
 public:
  CCountedFilter() { ++liveObjects; }
  ~CCountedFilter() override { --liveObjects; }
  const char* GetName() override { return names[N]; }
  static constexpr const char* names[] = {"Counted0", "Counted1", "Counted2"};
};

IFilter* MakeFirst() { return new CCountedFilter<0>(); }
void DestroyCounting(IFilter* f) {
  ++destroyed;
  CFilterFactory::DestroyInstance<CCountedFilter<0>>(f);
}
// Stands for a creator that fails: its entry can be registered, but asking for the filter gives
// null.
IFilter* MakeNothing() { return nullptr; }

// Registration happens once for the suite, because the registry outlives a single test and a
// second attempt with the same name is refused. The results are static for the same reason: each
// test gets a new fixture object.
class FilterRegistry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Taken before anything is registered here, since the process may already hold other filters;
    // the expected list is this one with the new names behind it.
    filterFactory()->GetFilters(before);
    tqatest::LogCapture log;
    CFilterFactory* r = filterFactory();
    first = r->Register("Test.First", SFilterFactoryExtraStuff({kTypeX, kTypeY}), &MakeFirst, &DestroyCounting);
    second = r->Register<CCountedFilter<1>>("Test.Second", SFilterFactoryExtraStuff({kTypeY, kTypeZ}));
    // The name is taken, so this is refused as a whole: neither the class nor its claim on type Z
    // enters the registry.
    again = r->Register<CCountedFilter<2>>("Test.First", SFilterFactoryExtraStuff({kTypeZ}));
    nothing = r->Register("Test.Nothing", SFilterFactoryExtraStuff(), &MakeNothing, &DestroyCounting);
    // A class under the empty name is never made for a type that no entry lists.
    empty = r->Register<CCountedFilter<2>>("", SFilterFactoryExtraStuff());
    logged = log.Take();
  }
  static inline std::vector<std::string> before;
  static inline bool first, second, again, nothing, empty;
  static inline std::string logged;
};

TEST_F(FilterRegistry, NamesAreUniqueAndKeptInRegistrationOrder) {
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(again);
  EXPECT_TRUE(nothing);
  EXPECT_TRUE(empty);
  EXPECT_EQ(logged, "");  // a refused name is not logged

  // GetFilters replaces the list it is given; neither the stale entry nor an early Test.First may
  // survive or appear twice.
  std::vector<std::string> names{"stale", "Test.First"};
  filterFactory()->GetFilters(names);
  auto expected = before;
  for (const char* n : {"Test.First", "Test.Second", "Test.Nothing", ""}) expected.push_back(n);
  EXPECT_EQ(names, expected);

  CFilterFactory* r = filterFactory();
  EXPECT_TRUE(r->IsRegistered("Test.First"));
  EXPECT_FALSE(r->IsRegistered("test.first"));  // exact comparison
  const auto f = r->CreateByName("Test.First");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->GetName(), "Counted0");  // the first class kept its name
  EXPECT_EQ(r->CreateByName("Test.Missing"), nullptr);
  // A creator that returns null looks to the caller just like a name that is not registered.
  EXPECT_EQ(r->CreateByName("Test.Nothing"), nullptr);
}

TEST_F(FilterRegistry, LookupsByPixelTypeTakeTheFirstEntry) {
  CFilterFactory* r = filterFactory();
  struct Case {
    SGuid type;
    const char* name;
    const char* made;
  };
  // Type Y is listed by both entries and goes to Test.First, which registered earlier. An unlisted
  // type has the empty string for a name, and that is also a registered name here, so creating by
  // type must not go through the name: it would make a Counted2 instead of returning null.
  for (const Case& c : {Case{kTypeX, "Test.First", "Counted0"}, Case{kTypeY, "Test.First", "Counted0"},
                        Case{kTypeZ, "Test.Second", "Counted1"}, Case{SGuid{}, "", nullptr},
                        Case{tqa::SGuid{0x7E570004, 0, 0, {}}, "", nullptr}}) {
    EXPECT_EQ(r->GetNameFromPixelType(c.type), c.name);
    EXPECT_EQ(r->IsPixelTypeSupported(c.type), c.made != nullptr);
    const auto f = r->CreateByPixelType(c.type);
    if (c.made == nullptr) {
      EXPECT_EQ(f, nullptr) << c.name;
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_STREQ(f->GetName(), c.made);
    }
  }
}

TEST_F(FilterRegistry, ObjectsAreDestroyedThroughTheRegisteredFunction) {
  const int live = liveObjects;
  // Hides the fixture's list of the same name. Both counters are shared by the whole process, so
  // they are compared with their values on entry and not with 0.
  const int before = destroyed;
  {
    auto a = filterFactory()->CreateByName("Test.First");
    auto b = filterFactory()->CreateByPixelType(kTypeX);
    auto c = filterFactory()->CreateByName("Test.Second");
    EXPECT_EQ(liveObjects, live + 3);
  }
  // Three objects were released but only two came from Test.First with DestroyCounting; the third
  // belongs to Test.Second, whose typed registration brings its own destroy function.
  EXPECT_EQ(destroyed, before + 2);
  EXPECT_EQ(liveObjects, live);

  // The typed destroy function leaves an object of another class alone.
  IFilter* other = new CCountedFilter<1>();
  CFilterFactory::DestroyInstance<CCountedFilter<0>>(other);
  EXPECT_EQ(liveObjects, live + 1);
  // The refused object still belongs to the test, which has to delete it.
  delete other;
  EXPECT_EQ(liveObjects, live);
}

TEST(FilterExtraStuff, CopiesItsTypes) {
  SFilterFactoryExtraStuff a({kTypeX, kTypeY});
  SFilterFactoryExtraStuff b(a);
  SFilterFactoryExtraStuff c;
  EXPECT_TRUE(c.pixelTypes.empty());
  c = b;
  // Clearing the source after both copies shows that each copy owns its list.
  a.pixelTypes.clear();
  EXPECT_EQ(b.pixelTypes, (std::vector<SGuid>{kTypeX, kTypeY}));
  EXPECT_EQ(c.pixelTypes, b.pixelTypes);
}

TEST(FilterLibrary, ExportsTheInterfaceAndTheRegistry) {
  std::string table;
  // Reads the dynamic symbols of the library with C++ names made readable, and only those it
  // defines itself, so a symbol that it merely imports does not count.
  ASSERT_EQ(tqatest::Run("nm -D -C --defined-only " + tqatest::ShellQuote(TQA_LIB_TQAREDUCE), &table), 0);
  // Filters built outside the library derive from the interface and need its type information and
  // table at link time. The names are searched as substrings; the vector constructor is left open
  // after the bracket because the rest of that type's spelling depends on the standard library.
  for (const char* symbol : {"typeinfo for tqa::reduce::IFilter", "vtable for tqa::reduce::IFilter",
                             "tqa::reduce::IFilter::CountPresets(", "typeinfo for tqa::reduce::CFilterFactory",
                             "vtable for tqa::reduce::CFilterFactory",
                             "tqa::reduce::SFilterFactoryExtraStuff::SFilterFactoryExtraStuff(std::vector<",
                             "tqa::reduce::SFilterFactoryExtraStuff::operator=(",
                             "tqa::reduce::SFilterFactoryExtraStuff::~SFilterFactoryExtraStuff()",
                             "tqa::reduce::filterFactory()"}) {
    EXPECT_NE(table.find(symbol), std::string::npos) << symbol;
  }
}

}  // namespace
