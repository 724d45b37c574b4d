// The record-object array: look-up with its fall-back and create rules, presence and
// removal, the stream span, duplication, the reader-writer lock under eight threads, and
// the flat functions of arrays.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tqa/values.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce_frameinfo.h"
#include "tqareduce_objects.h"

using tqa::SGuid;
using tqa::reduce::CFrameInfoReduceObject;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::IReduceObject;

namespace {

SGuid Guid(const char* text) { return tqa::CGUID::Parse(text); }

// Record classes of this program, told apart by kind. Kinds A and B are registered with
// the process-wide factory; kind U is not.
template <char Kind>
class CKindRecord : public IReduceObject {
 public:
  // Parsed once per Kind, on the first call. The initialisation of a function-local static is
  // thread-safe, which matters because the eight-thread test reaches this through TypeOf from all
  // its threads.
  static SGuid classTypeID() {
    static const SGuid id = Guid(Kind == 'A'   ? "A0A0A0A0-0000-4000-8000-00000000000A"
                                 : Kind == 'B' ? "B0B0B0B0-0000-4000-8000-00000000000B"
                                               : "C0C0C0C0-0000-4000-8000-00000000000C");
    return id;
  }
  SGuid GetTypeID() const override { return classTypeID(); }
  const char* GetName() const override { return name; }
  // Tries the factory first and falls back to a plain allocation when it yields nothing, so the
  // unregistered kind can be copied as well. The assignment then carries over the base fields,
  // payload and refuseCopy. With refuseCopy set the result is empty, which the array's Duplicate
  // has to cope with.
  std::shared_ptr<IReduceObject> Duplicate() const override {
    if (refuseCopy) return {};
    auto copy = tqa::reduce::reduceObjectFactory()->Create<CKindRecord>();
    if (!copy) copy = std::make_shared<CKindRecord>();
    *copy = *this;
    return copy;
  }
  // Spelled out character by character because Kind is a template argument and cannot be pasted
  // into a string literal. The closing 0 makes it a C string, for example ArrayTestA. Static
  // storage lets GetName hand out the pointer.
  static constexpr char name[] = {'A', 'r', 'r', 'a', 'y', 'T', 'e', 's', 't', Kind, 0};
  int payload = 0;
  bool refuseCopy = false;
};
using CRecordA = CKindRecord<'A'>;
using CRecordB = CKindRecord<'B'>;
using CRecordU = CKindRecord<'U'>;

// A class that claims the frame-info identifier: the typed getters must not hand it out.
class CImpostor : public IReduceObject {
 public:
  SGuid GetTypeID() const override { return CFrameInfoReduceObject::typeID; }
  const char* GetName() const override { return "Impostor"; }
  std::shared_ptr<IReduceObject> Duplicate() const override { return std::make_shared<CImpostor>(*this); }
};

// Registration happens during static initialisation. The && means kind B is tried only after A
// succeeded, so one flag covers both; the look-up test asserts it before relying on created
// records.
const bool registered = tqa::reduce::reduceObjectFactory()->Register<CRecordA>(CRecordA::name) &&
                        tqa::reduce::reduceObjectFactory()->Register<CRecordB>(CRecordB::name);

// Any letter without a case of its own yields the unregistered identifier. That includes 'I',
// although an impostor record itself reports the frame-info identifier.
SGuid TypeOf(char kind) {
  switch (kind) {
    case 'A':
      return CRecordA::classTypeID();
    case 'B':
      return CRecordB::classTypeID();
    case 'F':
      return CFrameInfoReduceObject::typeID;
    default:
      return CRecordU::classTypeID();
  }
}

// Builds records directly instead of through the factory, which is how a kind the factory does not
// know can still be placed in an array.
std::shared_ptr<IReduceObject> Make(char kind) {
  switch (kind) {
    case 'A':
      return std::make_shared<CRecordA>();
    case 'B':
      return std::make_shared<CRecordB>();
    case 'F':
      return std::make_shared<CFrameInfoReduceObject>();
    case 'I':
      return std::make_shared<CImpostor>();
    case '0':
      return nullptr;  // an empty pointer a caller pushed
    default:
      return std::make_shared<CRecordU>();
  }
}

// The defaults let a table entry stay short: {'F'} is a valid frame-info record on stream 0 with
// preset 255, the value that stands for all presets. Filled writes these fields over whatever the
// record's class set, so valid starts as true here even where a class starts it as false.
struct Rec {
  char kind;
  uint16_t stream = 0;
  uint8_t preset = 0xFF;
  bool valid = true;
};

// Records in the given order; each remembers its position in `payload`-free form through
// the pointers kept beside the array.
struct Filled {
  CReduceObjectArray array;
  // Runs parallel to the array as first filled, with empty pointers included, so made[i] is the
  // record pushed at position i. It is also a second owner: records removed from the array stay
  // alive and their addresses stay comparable.
  std::vector<std::shared_ptr<IReduceObject>> made;

  explicit Filled(const std::vector<Rec>& recs) {
    for (const Rec& r : recs) {
      auto record = Make(r.kind);
      if (record) {
        record->stream = r.stream;
        record->preset = r.preset;
        record->valid = r.valid;
      }
      made.push_back(record);
      array.push_back(record);
    }
  }
  // What the array holds, as "kind/stream/preset" texts.
  std::vector<std::string> Describe() const {
    std::vector<std::string> out;
    for (const auto& r : array) {
      if (!r) {
        out.push_back("null");
        continue;
      }
      // The kind is judged by identifier alone, so an impostor would read as F and an unknown
      // identifier as U. The valid flag is not part of the text.
      const char kind = r->GetTypeID() == TypeOf('A')   ? 'A'
                        : r->GetTypeID() == TypeOf('B') ? 'B'
                        : r->GetTypeID() == TypeOf('F') ? 'F'
                                                        : 'U';
      out.push_back(std::string(1, kind) + "/" + std::to_string(r->stream) + "/" + std::to_string(r->preset));
    }
    return out;
  }
};

// Both markers are negative so that they cannot collide with an index into the records.
// kStream0Form shares the value -1 with kEmpty, but it is used only in the stream column, where
// every number from 0 to 65535 is a real stream.
constexpr int kEmpty = -1;
constexpr int kNew = -2;
constexpr int kStream0Form = -1;

}  // namespace

TEST(ReduceObjectArray, LookupFallBackAndCreateRules) {
  ASSERT_TRUE(registered);
  struct Case {
    const char* what;
    std::vector<Rec> records;
    char kind;
    int stream;  // kStream0Form: GetObjectOfType
    int preset;
    bool create;
    int expect;  // index into records, kEmpty or kNew
  };
  // An exact match needs the same type, the same stream and the same low eight bits of the preset:
  // 259 and -253 both become 3, and -1 becomes 255. Without create, a miss falls back to a preset
  // 255 record of that stream, the last one if there are several. Asking for -1 makes that same
  // record an exact match, where the first one wins, hence index 1 in one case and 0 in the next.
  const Case cases[] = {
      {"empty array, no create", {}, 'A', kStream0Form, -1, false, kEmpty},
      {"empty array, create", {}, 'A', kStream0Form, -1, true, kNew},
      {"create finds the record made before", {{'A'}}, 'A', kStream0Form, -1, true, 0},
      {"fall-back to the record for all presets", {{'F'}}, 'F', kStream0Form, 3, false, 0},
      {"create ignores the fall-back", {{'F'}}, 'F', kStream0Form, 3, true, kNew},
      {"an exact match beats the fall-back", {{'F'}, {'F', 0, 3}}, 'F', kStream0Form, 3, false, 1},
      {"the exact match after the fall-back, create", {{'F'}, {'F', 0, 3}}, 'F', kStream0Form, 3, true, 1},
      {"the later of two fall-backs", {{'A'}, {'A'}}, 'A', kStream0Form, 5, false, 1},
      {"the first of two exact matches for -1", {{'A'}, {'A'}}, 'A', kStream0Form, -1, false, 0},
      {"255 is -1", {{'F'}}, 'F', kStream0Form, 255, true, 0},
      {"the first exact match wins", {{'A', 0, 2}, {'A', 0, 2}}, 'A', kStream0Form, 2, false, 0},
      {"only the low eight bits count", {{'A', 0, 3}}, 'A', kStream0Form, 259, false, 0},
      {"negative presets too", {{'A', 0, 3}}, 'A', kStream0Form, -253, false, 0},
      {"a per-preset record is no fall-back", {{'A', 0, 1}}, 'A', kStream0Form, 2, false, kEmpty},
      {"types are told apart", {{'B'}}, 'A', kStream0Form, -1, false, kEmpty},
      {"the frame-info type among others", {{'A'}, {'F', 0, 3}, {'A', 0, 2}}, 'A', kStream0Form, 2, false, 2},
      {"stream 1 is invisible to the stream-0 form", {{'A', 1}}, 'A', kStream0Form, -1, false, kEmpty},
      {"the stream-0 form creates on stream 0", {{'A', 1}}, 'A', kStream0Form, -1, true, kNew},
      {"stream 1 by its own form", {{'A', 1}}, 'A', 1, -1, false, 0},
      {"no fall-back across streams", {{'A', 0}, {'A', 2, 4}}, 'A', 2, 5, false, kEmpty},
      {"create on the last stream", {{'A', 0}}, 'A', 65535, 7, true, kNew},
      {"an unregistered type is never made", {}, 'U', kStream0Form, -1, true, kEmpty},
      {"create fails even beside a fall-back", {{'U'}}, 'U', kStream0Form, 4, true, kEmpty},
      {"an unregistered type is still found", {{'U'}}, 'U', kStream0Form, 4, false, 0},
      {"empty pointers are passed over", {{'0'}, {'A'}, {'0'}}, 'A', kStream0Form, -1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Filled f(c.records);
    // Snapshot for showing that a look-up which creates nothing leaves the contents and their
    // order alone.
    const auto before = f.Describe();
    // The stream is narrowed only on the second branch, so the -1 marker never turns into stream
    // 65535.
    const auto found = c.stream == kStream0Form
                           ? f.array.GetObjectOfType(TypeOf(c.kind), c.preset, c.create)
                           : f.array.GetObjectOfTypeForStream(TypeOf(c.kind), static_cast<uint16_t>(c.stream),
                                                              c.preset, c.create);
    if (c.expect == kEmpty) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(f.Describe(), before);
    } else if (c.expect == kNew) {
      // Fatal, because the lines below dereference the result. A failure here ends the whole test,
      // not just this case.
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->GetTypeID(), TypeOf(c.kind));
      EXPECT_EQ(found->stream, c.stream == kStream0Form ? 0 : c.stream);
      // The stored preset is the reduced one: a request for -1 must leave 255 in the record.
      EXPECT_EQ(found->preset, c.preset & 0xFF);
      EXPECT_EQ(f.array.GetSize(), c.records.size() + 1);
      EXPECT_EQ(f.array.GetAt(f.array.GetSize() - 1), found);  // appended at the end
      // The result must be a fresh object, not one of the input records with its preset rewritten.
      EXPECT_TRUE(std::find(f.made.begin(), f.made.end(), found) == f.made.end());
      // Asked again, the new record is the exact match.
      const auto again = c.stream == kStream0Form
                             ? f.array.GetObjectOfType(TypeOf(c.kind), c.preset, false)
                             : f.array.GetObjectOfTypeForStream(TypeOf(c.kind), static_cast<uint16_t>(c.stream),
                                                                c.preset, false);
      EXPECT_EQ(again, found);
    } else {
      EXPECT_EQ(found, f.made[static_cast<size_t>(c.expect)]);
      EXPECT_EQ(f.Describe(), before);
    }
  }
}

TEST(ReduceObjectArray, NewRecordsKeepTheirClassDefaults) {
  CReduceObjectArray array;
  // Creation sets only the stream and preset that were asked for. The remaining fields keep what
  // the constructors gave them, which is why the two records in this test differ in their frame.
  auto info = array.GetObjectOfTypeForStream(CFrameInfoReduceObject::typeID, 3, -1, true);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->frame, 0u);  // the frame-info constructor's, untouched by the array
  EXPECT_EQ(info->preset, 0xFF);
  EXPECT_EQ(info->stream, 3);
  EXPECT_FALSE(info->persist);
  auto a = array.GetObjectOfType(CRecordA::classTypeID(), 6, true);
  ASSERT_NE(a, nullptr);
  // CRecordA sets no frame itself, so this is the base class default. The record also starts out
  // invalid until somebody fills it.
  EXPECT_EQ(a->frame, IReduceObject::kNoFrame);
  EXPECT_FALSE(a->valid);
  EXPECT_EQ(array.GetSize(), 2u);
}

TEST(ReduceObjectArray, TypedGettersCastOrGiveEmpty) {
  // Position 0 is an impostor with preset 255 on stream 0; positions 1 and 2 are real frame-info
  // records with preset 2 on streams 0 and 1.
  Filled f({{'I'}, {'F', 0, 2}, {'F', 1, 2}});
  // The impostor is the fall-back for preset 5 but is not a frame-info record.
  EXPECT_EQ(f.array.GetFrameInfo(5, false), nullptr);
  // The untyped getter does find the impostor, which shows that the empty result above comes from
  // the failed cast and not from the look-up.
  EXPECT_NE(f.array.GetObjectOfType(CFrameInfoReduceObject::typeID, 5, false), nullptr);
  EXPECT_EQ(f.array.GetFrameInfo(2, false), f.made[1]);
  EXPECT_EQ(f.array.GetFrameInfoForStream(1, 2, false), f.made[2]);
  EXPECT_EQ(f.array.GetObjectOfTypeForStream<CFrameInfoReduceObject>(1, 2, false), f.made[2]);
  EXPECT_EQ(f.array.GetObjectOfType<CRecordA>(-1, false), nullptr);
  auto made = f.array.GetFrameInfoForStream(4, 0xFF, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->stream, 4);
  EXPECT_EQ(made->preset, 0xFF);
  // Asking again with create on must return the record just made instead of adding a second one.
  EXPECT_EQ(f.array.GetFrameInfoForStream(4, 0xFF, true), made);
  auto a = f.array.GetObjectOfType<CRecordA>(1, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->preset, 1);
  // Three records from the start plus the two created ones; none of the other calls may have added
  // anything.
  EXPECT_EQ(f.array.GetSize(), 5u);
}

TEST(ReduceObjectArray, PresenceAndRemoval) {
  // Positions 0 and 2 share type, stream and preset but differ in validity, so the cases can tell
  // first from second and valid from invalid. The empty pointer at position 4 has to survive every
  // removal except Reset.
  const std::vector<Rec> records = {{'A', 0, 1, false}, {'B'},           {'A', 0, 1},   {'A', 1, 1},
                                    {'0'},              {'A', 0, 0xFF}, {'B', 2, 3}, {'A', 2, 1, false}};
  struct Case {
    const char* what;
    // A plain function pointer is enough because none of the lambdas captures anything; each works
    // only on the array passed in.
    void (*act)(CReduceObjectArray&);
    std::vector<std::string> left;
  };
  // Removal ignores validity: the first case drops the invalid record at position 0, and what
  // remains therefore starts with B. A preset of -1 means 255 and not every preset, so the second
  // case removes only A/0/255.
  const Case cases[] = {
      {"remove the first exact match only",
       [](CReduceObjectArray& a) { a.RemoveObjectOfType(TypeOf('A'), 1); },
       {"B/0/255", "A/0/1", "A/1/1", "null", "A/0/255", "B/2/3", "A/2/1"}},
      {"remove by stream and -1",
       [](CReduceObjectArray& a) { a.RemoveObjectOfTypeForStream(TypeOf('A'), 0, -1); },
       {"A/0/1", "B/0/255", "A/0/1", "A/1/1", "null", "B/2/3", "A/2/1"}},
      {"remove with nothing matching",
       [](CReduceObjectArray& a) { a.RemoveObjectOfTypeForStream(TypeOf('A'), 2, 7); },
       {"A/0/1", "B/0/255", "A/0/1", "A/1/1", "null", "A/0/255", "B/2/3", "A/2/1"}},
      {"remove all of a type on stream 0 only",
       [](CReduceObjectArray& a) { a.RemoveAllObjectsOfType(TypeOf('A')); },
       {"B/0/255", "A/1/1", "null", "B/2/3", "A/2/1"}},
      {"remove all of a type on stream 2",
       [](CReduceObjectArray& a) { a.RemoveAllObjectsOfTypeForStream(TypeOf('A'), 2); },
       {"A/0/1", "B/0/255", "A/0/1", "A/1/1", "null", "A/0/255", "B/2/3"}},
      {"remove a whole stream",
       [](CReduceObjectArray& a) { a.RemoveAllObjectsForStream(0); },
       {"A/1/1", "null", "B/2/3", "A/2/1"}},
      {"reset", [](CReduceObjectArray& a) { a.Reset(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Filled f(records);
    c.act(f.array);
    EXPECT_EQ(f.Describe(), c.left);
  }

  Filled f(records);
  struct Has {
    char kind;
    uint16_t stream;
    bool validOnly, expected;
  };
  // For A on stream 0 the valid-only query has to look past the invalid record at position 0 to
  // the valid one at position 2. On stream 2 the only A is invalid, so the answer changes with the
  // flag.
  for (const Has& h : {Has{'A', 0, false, true}, Has{'A', 0, true, true}, Has{'A', 2, false, true},
                       Has{'A', 2, true, false}, Has{'B', 1, false, false}, Has{'B', 2, true, true},
                       Has{'F', 0, false, false}, Has{'U', 0, false, false}}) {
    EXPECT_EQ(f.array.HasObjectOfTypeForStream(TypeOf(h.kind), h.stream, h.validOnly), h.expected)
        << h.kind << " stream " << h.stream << " validOnly " << h.validOnly;
    // The form without a stream must agree with an explicit stream 0.
    if (h.stream == 0) {
      EXPECT_EQ(f.array.HasObjectOfType(TypeOf(h.kind), h.validOnly), h.expected) << h.kind;
    }
  }
  // The invalid record alone: present, but not valid.
  Filled invalid({{'B', 0, 4, false}});
  EXPECT_TRUE(invalid.array.HasObjectOfType(TypeOf('B'), false));
  EXPECT_FALSE(invalid.array.HasObjectOfType(TypeOf('B'), true));
}

TEST(ReduceObjectArray, StreamSpanSizeAndIteration) {
  struct Case {
    std::vector<uint16_t> streams;
    uint16_t span;
  };
  // The result is a span, highest minus lowest plus one, not a count of distinct streams: {0, 2}
  // gives 3 although stream 1 is absent, and {5, 4} gives 2. It is held in 16 bits, so {0, 65535}
  // reaches 65536 and wraps to 0, the same answer as for an empty array.
  for (const Case& c : {Case{{}, 0}, Case{{0, 0, 0}, 1}, Case{{0, 2}, 3}, Case{{5, 4}, 2}, Case{{7}, 1},
                        Case{{3, 65535}, 65533}, Case{{0, 65535}, 0}}) {
    std::vector<Rec> records;
    for (uint16_t s : c.streams) records.push_back({'A', s});
    Filled f(records);
    EXPECT_EQ(f.array.numStreams(), c.span) << ::testing::PrintToString(c.streams);
  }
  // Empty pointers have no stream.
  EXPECT_EQ(Filled(std::vector<Rec>{{'0'}}).array.numStreams(), 0);
  // If the empty pointer counted as stream 0, the span would be 10 instead of 1.
  EXPECT_EQ(Filled(std::vector<Rec>{{'0'}, {'B', 9}}).array.numStreams(), 1);

  Filled f({{'A', 0, 1}, {'B', 0, 2}, {'F', 0, 3}});
  ASSERT_EQ(f.array.GetSize(), 3u);
  EXPECT_EQ(f.array.GetAt(2), f.made[2]);
  // An index equal to the size is already out of range and gives an empty pointer, as does the
  // largest 32-bit index.
  EXPECT_EQ(f.array.GetAt(f.array.GetSize()), nullptr);
  EXPECT_EQ(f.array.GetAt(0xFFFFFFFFu), nullptr);
  std::vector<std::shared_ptr<IReduceObject>> forward(f.array.begin(), f.array.end());
  EXPECT_EQ(forward, f.made);
  // The const reference selects the const reverse iterators, so that these are compiled and
  // checked too.
  const CReduceObjectArray& constant = f.array;
  std::vector<std::shared_ptr<IReduceObject>> backward(constant.rbegin(), constant.rend());
  EXPECT_EQ(backward, (std::vector<std::shared_ptr<IReduceObject>>{f.made[2], f.made[1], f.made[0]}));
  // records() exposes the underlying container for writing; a push through it shows up in the
  // array's own size.
  f.array.records().push_back(Make('B'));
  EXPECT_EQ(f.array.GetSize(), 4u);
  // A record the array lets go of lives on with its other holders.
  std::weak_ptr<IReduceObject> watch = f.made[0];
  f.array.Reset();
  EXPECT_FALSE(watch.expired());
  // After Reset the record is still owned by made, forward and backward. All three must let go
  // before the weak pointer can expire; if it then did not, the array would have kept a hidden
  // reference.
  f.made.clear();
  forward.clear();
  backward.clear();
  EXPECT_TRUE(watch.expired());
}

TEST(ReduceObjectArray, DuplicateMakesNewRecords) {
  // Four entries, of which the empty pointer is expected to be dropped, so three copies arrive in
  // their original order.
  Filled source({{'A', 0, 1}, {'F', 2, 3}, {'0'}, {'B', 1}});
  std::static_pointer_cast<CRecordA>(source.made[0])->payload = 42;
  std::static_pointer_cast<CFrameInfoReduceObject>(source.made[1])->frameExtra.Add("Lens", "25mm", "", "ascii");

  // Filled with more records than the source will deliver, so leftovers would show if the target
  // were not emptied.
  Filled target({{'B'}, {'B'}, {'B'}, {'B'}, {'B'}});
  source.array.Duplicate(target.array);
  EXPECT_EQ(target.Describe(), (std::vector<std::string>{"A/0/1", "F/2/3", "B/1/255"}));  // emptied first
  for (const auto& copy : target.array) {
    EXPECT_TRUE(std::find(source.made.begin(), source.made.end(), copy) == source.made.end());
  }
  auto a = std::dynamic_pointer_cast<CRecordA>(target.array.GetAt(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->payload, 42);
  // Writing to the copy must not reach the source, which proves separate objects and not just
  // separate pointers.
  a->payload = 7;
  EXPECT_EQ(std::static_pointer_cast<CRecordA>(source.made[0])->payload, 42);
  auto info = target.array.GetFrameInfoForStream(2, 3, false);
  ASSERT_NE(info, nullptr);
  // Added as "Lens" and read as "lens": the extra data travels with the copy, and its look-up does
  // not depend on case.
  EXPECT_EQ(info->frameExtra.GetValue("lens"), "25mm");

  // A record whose class makes no copy is left out rather than kept as an empty pointer.
  std::static_pointer_cast<CRecordB>(source.made[3])->refuseCopy = true;
  // made[3] is the very object the source array holds, so the flag set on it takes effect there.
  // Of four entries, the empty pointer and the refusing B drop out, leaving two.
  CReduceObjectArray second;
  source.array.Duplicate(second);
  EXPECT_EQ(second.GetSize(), 2u);

  // Into itself: the records are replaced by copies, none lost.
  Filled self({{'A', 0, 1}, {'B', 3, 4}});
  // Since Duplicate empties its target, source and target being one array only works if the copies
  // exist before the clearing. The originals stay alive in self.made, so a copy cannot reuse an
  // old address and the inequality checks below are meaningful.
  self.array.Duplicate(self.array);
  EXPECT_EQ(self.Describe(), (std::vector<std::string>{"A/0/1", "B/3/4"}));
  EXPECT_NE(self.array.GetAt(0), self.made[0]);
  EXPECT_NE(self.array.GetAt(1), self.made[1]);
}

TEST(ReduceObjectArray, LockExcludesWritersFromReaders) {
  CReduceObjectArray array;
  // The attempt runs on a second thread because the calling thread may hold the lock already, and
  // the standard mutexes leave a try by their own holder undefined. Joining at once makes it safe
  // to read got afterwards.
  auto fromOtherThread = [&](auto attempt) {
    bool got = false;
    std::thread([&] { got = attempt(); }).join();
    return got;
  };
  // A successful attempt is released straight away, on the thread that took it, so probing never
  // changes the lock state the next check sees.
  auto tryShared = [&] {
    const bool got = array.try_lock_shared();
    if (got) array.unlock_shared();
    return got;
  };
  auto tryExclusive = [&] {
    const bool got = array.try_lock();
    if (got) array.unlock();
    return got;
  };
  EXPECT_TRUE(fromOtherThread(tryShared));
  EXPECT_TRUE(fromOtherThread(tryExclusive));
  // While one reader holds the lock another reader gets in but a writer does not. Under the
  // exclusive lock further down, both are turned away.
  array.lock_shared();
  EXPECT_TRUE(fromOtherThread(tryShared));
  EXPECT_FALSE(fromOtherThread(tryExclusive));
  array.unlock_shared();
  array.lock();
  EXPECT_FALSE(fromOtherThread(tryShared));
  EXPECT_FALSE(fromOtherThread(tryExclusive));
  array.unlock();
  EXPECT_TRUE(array.try_lock());
  array.unlock();
}

// Writers add and remove records in pairs under the exclusive lock; readers check under
// the shared lock that they only ever see whole pairs. Run under ThreadSanitizer too.
TEST(ReduceObjectArray, EightThreadsShareAnArrayThroughItsLock) {
  CReduceObjectArray array;
  constexpr int kWriters = 4;
  constexpr int kReaders = 4;
  constexpr int kRounds = 300;
  // Atomic because the readers count at the same time, holding only the shared lock.
  std::atomic<int> brokenPairs{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        // Writer w owns stream w and the presets w * 10 to w * 10 + 9; writer 2 in round 37 uses
        // 27. No two writers touch the same record, but they all change the same container, so the
        // exclusive lock is still needed.
        const int preset = w * 10 + round % 10;
        array.lock();
        // With create on, this either makes the record or finds the one left by an earlier round.
        // The result is used unchecked, which relies on kinds A and B being registered.
        auto a = array.GetObjectOfTypeForStream(TypeOf('A'), static_cast<uint16_t>(w), preset, true);
        auto b = array.GetObjectOfTypeForStream(TypeOf('B'), static_cast<uint16_t>(w), preset, true);
        std::static_pointer_cast<CRecordA>(a)->payload = round;
        std::static_pointer_cast<CRecordB>(b)->payload = round;
        array.unlock();
        // Rounds 2, 5, 8 and so on remove the pair they have just written. The lock is released in
        // between, so readers may see the pair, but both removals share one locked section so that
        // no half pair shows.
        if (round % 3 == 2) {
          array.lock();
          array.RemoveObjectOfTypeForStream(TypeOf('A'), static_cast<uint16_t>(w), preset);
          array.RemoveObjectOfTypeForStream(TypeOf('B'), static_cast<uint16_t>(w), preset);
          array.unlock();
        }
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        array.lock_shared();
        // Each A adds 1 and its payload, each B subtracts the same, so a whole pair written in one
        // round comes to zero in both maps. A missing partner upsets the first map, a
        // half-finished payload update the second.
        std::map<std::pair<uint16_t, uint8_t>, int> balance;
        std::map<std::pair<uint16_t, uint8_t>, int> payloads;
        for (const auto& record : array) {
          const auto key = std::make_pair(record->stream, record->preset);
          // Only A and B records ever enter this array and no empty pointers do, so anything that
          // is not A can be cast to B without a check.
          const bool isA = record->GetTypeID() == TypeOf('A');
          balance[key] += isA ? 1 : -1;
          const int payload = isA ? static_cast<const CRecordA&>(*record).payload
                                  : static_cast<const CRecordB&>(*record).payload;
          payloads[key] += isA ? payload : -payload;
        }
        for (const auto& [key, count] : balance) {
          if (count != 0 || payloads[key] != 0) ++brokenPairs;
        }
        // Held until the end of the walk, since writers change payloads in place as well as adding
        // and removing records.
        array.unlock_shared();
      }
    });
  }
  // After the joins no other thread is left, so the checks below read the array without locking.
  for (auto& t : threads) t.join();
  EXPECT_EQ(brokenPairs.load(), 0);
  // What stays of each preset is decided by its writer's last round for it.
  size_t expected = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < 10; ++k) {
      // The last round for preset digit k is 290 + k. Rounds 290, 293, 296 and 299 leave remainder
      // 2 and remove their pair, so digits 0, 3, 6 and 9 vanish and six stay. Four writers with
      // six pairs each make 48 records.
      const int last = (kRounds - 1) / 10 * 10 + k;
      const bool kept = last % 3 != 2;
      expected += kept ? 2 : 0;
      auto a = array.GetObjectOfTypeForStream<CRecordA>(static_cast<uint16_t>(w), w * 10 + k, false);
      // The preset is compared as well, so a record returned by the fall-back could not pass for
      // the one asked for.
      EXPECT_EQ(a != nullptr && a->preset == w * 10 + k, kept) << w << " " << k;
      if (kept && a) {
        EXPECT_EQ(a->payload, last);
      }
    }
  }
  EXPECT_EQ(array.GetSize(), expected);
  EXPECT_EQ(array.numStreams(), kWriters);
}

TEST(ReduceObjectArray, FlatFunctions) {
  tqareduceReduceObjects array = tqareduceReduceObjects_Alloc();
  ASSERT_NE(array, nullptr);
  // The flat handle is the address of the native array, so the test can look at and change the
  // same object from both sides.
  auto& native = *reinterpret_cast<CReduceObjectArray*>(array);
  EXPECT_EQ(native.GetSize(), 0u);
  EXPECT_EQ(tqareduceReduceObjects_GetFrameInfo(array, 0xFF, false), nullptr);
  tqareduceFrameInfo made = tqareduceReduceObjects_GetFrameInfo(array, 3, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(native.GetSize(), 1u);
  // Each Get is a handle of its own on the same record.
  tqareduceFrameInfo again = tqareduceReduceObjects_GetFrameInfo(array, 3, false);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, made);
  // Written through the native array and read through the second handle, which shows that the
  // handles refer to one record and do not hold copies.
  native.GetFrameInfo(3, false)->frame = 99;
  EXPECT_EQ(tqareduceFrameInfo_frame(again), 99u);
  // Frees this handle only; made must go on working, as the reads after the array is gone confirm.
  tqareduceFrameInfo_Free(again);
  // The handle shares ownership: the record outlives the array.
  tqareduceReduceObjects_Free(array);
  EXPECT_EQ(tqareduceFrameInfo_preset(made), 3);
  EXPECT_EQ(tqareduceFrameInfo_frame(made), 99u);
  tqareduceFrameInfo_Free(made);
  // The flat functions have to accept a null array: freeing it does nothing, and a look-up gives
  // null even with create on.
  tqareduceReduceObjects_Free(nullptr);
  EXPECT_EQ(tqareduceReduceObjects_GetFrameInfo(nullptr, 0, true), nullptr);
}
