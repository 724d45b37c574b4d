// Record objects: the base record, the factory's tables and its refusals, the checksum of
// the saved bytes against Python's zlib, the library's own registrations, and the
// workspace record's payload.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "logcapture.h"
#include "record_checks.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/values.h"
#include "tqareduce/reduceobject.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/workspace.h"

using tqa::SGuid;
using tqa::reduce::CReduceObjectFactory;
using tqa::reduce::CWorkspaceReduceObject;
using tqa::reduce::IReduceObject;

namespace {

SGuid Guid(const char* text) { return tqa::CGUID::Parse(text); }

// Both constructors of CBytesRecord raise this and its destructor lowers it. The tests share it,
// so each one must bring it back to 0 or the exact counts in the others fail. CPlainRecord objects
// aren't counted.
int liveRecords = 0;

// A record whose payload is a byte string, written as it stands.
class CBytesRecord : public IReduceObject {
 public:
  // The static identifier serves the templates that have no object at hand: Register uses it when
  // no identifier is passed, and Create looks the class up by it.
  static SGuid classTypeID() { return Guid("11111111-2222-3333-4444-555555555555"); }
  CBytesRecord() { ++liveRecords; }
  // Written out so that copies are counted too. With the implicit copy constructor, Duplicate
  // would add an object unseen and its destruction would push the count below the true number.
  CBytesRecord(const CBytesRecord& other) : IReduceObject(other), bytes(other.bytes) { ++liveRecords; }
  ~CBytesRecord() override { --liveRecords; }
  SGuid GetTypeID() const override { return classTypeID(); }
  const char* GetName() const override { return "Bytes"; }
  std::shared_ptr<IReduceObject> Duplicate() const override { return std::make_shared<CBytesRecord>(*this); }
  bool Save(tqa::IFile* file, uint32_t flags) const override {
    // Kept so that a test can see which flags CalcCRC passed on; the field is mutable because Save
    // is const.
    lastFlags = flags;
    return file->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::string bytes;
  mutable uint32_t lastFlags = 0;
};

// A record without a stored form: the base Load and Save.
class CPlainRecord : public IReduceObject {
 public:
  static SGuid classTypeID() { return Guid("99999999-8888-7777-6666-555555555555"); }
  SGuid GetTypeID() const override { return classTypeID(); }
  const char* GetName() const override { return "Plain"; }
  std::shared_ptr<IReduceObject> Duplicate() const override { return std::make_shared<CPlainRecord>(*this); }
};

// Lower-case digits without leading zeros, the same text that Python's %x prints.
std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

}  // namespace

TEST(ReduceObject, BaseFieldsCopiesAndDefaults) {
  CPlainRecord r;
  // The base constructor leaves valid false and the version at 0x10000. The workspace record's
  // constructor sets valid, as a later test shows.
  EXPECT_EQ(tqatest::BaseFields::Of(r), (tqatest::BaseFields{false, 0xFFFFFFFFFFFFFFFFull, 0xFF, 0, 0x10000, true}));
  EXPECT_FALSE(r.IsCalObj());

  struct Case {
    uint64_t frame;
    uint8_t preset;
    bool perFrame, perPreset;
  };
  // Just the all-ones value means "not set": a frame of all ones less one, or a preset of 0xFE,
  // still counts as real. The last case shows that the two answers don't depend on each other.
  for (const Case& c : {Case{0xFFFFFFFFFFFFFFFFull, 0xFF, false, false}, Case{0, 0, true, true},
                        Case{0xFFFFFFFFFFFFFFFEull, 0xFE, true, true}, Case{7, 0xFF, true, false}}) {
    r.frame = c.frame;
    r.preset = c.preset;
    EXPECT_EQ(r.IsPerFrame(), c.perFrame) << c.frame;
    EXPECT_EQ(r.IsPerPreset(), c.perPreset) << int(c.preset);
  }

  // The stream 513 doesn't fit in a byte; a copy that narrowed it would yield 1.
  const tqatest::BaseFields set{true, 12, 3, 513, 0x20003, false};
  set.ApplyTo(r);
  CPlainRecord copy(r);
  CPlainRecord assigned;
  assigned = r;
  for (const CPlainRecord* c : {&copy, &assigned}) {
    EXPECT_EQ(tqatest::BaseFields::Of(*c), set);
    // With the last flag false the record isn't to be persisted, even when each bit of the
    // argument is set.
    EXPECT_FALSE(c->ShouldPersist(0xFFFFFFFFu));
  }

  // The base Default only clears valid; the base Load and Save move nothing.
  r.Default();
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.stream, 513);
  tqa::CMemFile file;
  // Four bytes give Load something to consume and Save something to extend, so the unchanged
  // position 0 and size 4 prove that neither touched the file.
  file.PutUInt32(5);
  file.SeekToBegin();
  EXPECT_FALSE(r.Load(&file, 0x10000, 0));
  EXPECT_EQ(file.GetPosition(), 0);
  EXPECT_FALSE(r.Save(&file, 0));
  EXPECT_EQ(file.GetSize(), 4);
}

TEST(ReduceObject, CalcCRCIsZlibCrc32OfTheSavedBytes) {
  // A fixed seed gives the same payloads on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  // The last string needs its explicit length: built from the literal alone it would end at the
  // first NUL and repeat the empty case.
  std::vector<std::string> payloads = {"", "1", "123456789", std::string("\0\0\xff", 3)};
  // 65537 is one byte more than 64 KiB, and the last size is 1 MiB, so sums over long and unevenly
  // sized data are covered as well.
  for (size_t n : {1000u, 65537u, 1u << 20}) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    payloads.push_back(s);
  }
  tqatest::TempDir dir;
  for (size_t i = 0; i < payloads.size(); ++i) {
    CBytesRecord record;
    record.bytes = payloads[i];
    uint32_t crc = 0;
    uint64_t size = 0;
    ASSERT_TRUE(record.CalcCRC(crc, size, 0x18));
    EXPECT_EQ(record.lastFlags, 0x18u);  // handed to Save as given
    const std::string path = dir.file("payload" + std::to_string(i));
    tqatest::WriteFile(path, record.bytes);
    const std::string expected = tqatest::Python(
        "import sys, zlib\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "print('%x %d' % (zlib.crc32(data), len(data)))\n",
        {path});
    // Both sides are text of the form "crc size" with the newline that print adds. The empty
    // payload, for example, gives "0 0".
    EXPECT_EQ(Hex(crc) + " " + std::to_string(size) + "\n", expected) << i;
  }

  // The workspace record's own Save: length and text.
  CWorkspaceReduceObject workspace;
  workspace.workspaceText = "<workspaceFileSettings unit=\"Counts\"/>";
  tqa::CMemFile saved;
  ASSERT_TRUE(workspace.Save(&saved, 0));
  const std::string path = dir.file("workspace");
  // The expected checksum is taken over what Save really wrote, so the four length bytes in front
  // of the text count towards both the sum and the size.
  tqatest::WriteFile(path, std::vector<uint8_t>(saved.data(), saved.data() + saved.GetSize()));
  uint32_t crc = 0;
  uint64_t size = 0;
  ASSERT_TRUE(workspace.CalcCRC(crc, size, 0));
  EXPECT_EQ(Hex(crc) + " " + std::to_string(size) + "\n",
            tqatest::Python("import sys, zlib\ndata = open(sys.argv[1], 'rb').read()\n"
                            "print('%x %d' % (zlib.crc32(data), len(data)))\n",
                            {path}));

  // A record without a stored form: false, outputs untouched.
  CPlainRecord plain;
  // Values that a checksum of nothing would not produce, so an output cleared on failure would be
  // noticed.
  crc = 0xDEADBEEF;
  size = 77;
  EXPECT_FALSE(plain.CalcCRC(crc, size, 0));
  EXPECT_EQ(crc, 0xDEADBEEFu);
  EXPECT_EQ(size, 77u);
}

TEST(ReduceObjectFactory, LookupsByNameAndTypeInRegistrationOrder) {
  CReduceObjectFactory factory;
  const SGuid shared = Guid("A0000000-0000-0000-0000-000000000001");
  ASSERT_TRUE(factory.Register<CBytesRecord>("Bytes"));
  ASSERT_TRUE(factory.Register<CPlainRecord>("Plain"));
  ASSERT_TRUE(factory.Register<CBytesRecord>("First", shared));
  ASSERT_TRUE(factory.Register<CPlainRecord>("Second", shared));  // identifiers may repeat

  // GetNames replaces the contents of the vector rather than appending, so this entry must be gone
  // afterwards.
  std::vector<std::string> names = {"left over"};
  factory.GetNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Bytes", "Plain", "First", "Second"}));

  EXPECT_EQ(factory.GetNameFromTypeID(CPlainRecord::classTypeID()), "Plain");
  // Two entries share this identifier, and a search by identifier stops at the one registered
  // first. By name, "Second" can still be reached and reports the same identifier.
  EXPECT_EQ(factory.GetNameFromTypeID(shared), "First");
  EXPECT_EQ(factory.GetTypeIDFromName("Second"), shared);
  EXPECT_EQ(factory.GetTypeIDFromName("Bytes"), CBytesRecord::classTypeID());
  // Names are compared exactly.
  EXPECT_TRUE(factory.IsRegistered("Plain"));
  for (const char* other : {"plain", "PLAIN", "Plain ", "Plai", ""}) {
    EXPECT_FALSE(factory.IsRegistered(other)) << other;
    // An unknown name yields the all-zero identifier, and an unknown identifier yields an empty
    // name; neither lookup throws.
    EXPECT_EQ(factory.GetTypeIDFromName(other), SGuid{}) << other;
    EXPECT_EQ(factory.CreateByName(other), nullptr) << other;
  }
  EXPECT_EQ(factory.GetNameFromTypeID(Guid("A0000000-0000-0000-0000-000000000002")), "");

  // The object comes from the entry's create function with its constructor's values, and
  // goes through the entry's destroy function.
  auto second = factory.CreateByTypeID(shared);
  ASSERT_NE(second, nullptr);
  // The name comes from the class, not from the entry: the entry is called "First", but its class
  // is CBytesRecord.
  EXPECT_STREQ(second->GetName(), "Bytes");
  EXPECT_FALSE(second->valid);
  EXPECT_EQ(second->frame, IReduceObject::kNoFrame);
  EXPECT_EQ(second->preset, 0xFF);
  // Exactly one object is alive, so the factory made no spare one; the reset below must then bring
  // the count back to 0.
  EXPECT_EQ(liveRecords, 1);
  second.reset();
  EXPECT_EQ(liveRecords, 0);

  EXPECT_NE(factory.Create<CPlainRecord>(), nullptr);
  EXPECT_NE(factory.Create<CBytesRecord>(), nullptr);

  // A copy is a registry of its own.
  CReduceObjectFactory copy = factory;
  // Registering in the copy leaves the first factory as it was, so the two don't share a table.
  // The move then carries the copied entries and the added one along.
  ASSERT_TRUE(copy.Register<CPlainRecord>("OnlyInCopy"));
  EXPECT_FALSE(factory.IsRegistered("OnlyInCopy"));
  CReduceObjectFactory moved = std::move(copy);
  EXPECT_TRUE(moved.IsRegistered("OnlyInCopy"));
  EXPECT_TRUE(moved.IsRegistered("Bytes"));
}

TEST(ReduceObjectFactory, NothingMatchesTheEmptyIdentifierOrAnUnknownOne) {
  CReduceObjectFactory factory;
  // Asked once with an empty table and again with an entry present, because the all-zero
  // identifier must not match in either state.
  EXPECT_EQ(factory.CreateByTypeID(tqa::CGUID::empty()), nullptr);
  EXPECT_EQ(factory.GetNameFromTypeID(tqa::CGUID::empty()), "");
  ASSERT_TRUE(factory.Register<CPlainRecord>("Plain"));
  tqatest::LogCapture log;
  EXPECT_EQ(factory.CreateByTypeID(tqa::CGUID::empty()), nullptr);
  EXPECT_EQ(factory.GetNameFromTypeID(tqa::CGUID::empty()), "");
  EXPECT_EQ(factory.CreateByName("Unknown"), nullptr);
  // A class registered under the empty name is not what an unknown identifier makes.
  ASSERT_TRUE(factory.Register<CBytesRecord>("", Guid("B0000000-0000-0000-0000-000000000000")));
  // GetNameFromTypeID answers an unknown identifier with "", and a class is now registered under
  // that very name. Creating by identifier through that answer would make a CBytesRecord here
  // instead of returning null.
  EXPECT_EQ(factory.CreateByTypeID(Guid("C0000000-0000-0000-0000-000000000000")), nullptr);
  // The empty name is an ordinary key when asked for directly. The temporary dies at the end of
  // the statement, which is why the count below is 0.
  EXPECT_NE(factory.CreateByName(""), nullptr);
  EXPECT_EQ(log.Take(), "");  // failed lookups log nothing
  EXPECT_EQ(liveRecords, 0);
}

TEST(ReduceObjectFactory, ASecondRegistrationOfANameIsRefusedAndLogged) {
  CReduceObjectFactory factory;
  const SGuid first = Guid("0BFC712B-E876-4902-A556-7FD4E8CE6E11");
  // Parse takes the braces and lower-case digits as well; the log line prints the identifier in
  // upper case.
  const SGuid other = Guid("{ab88590a-614e-41f8-9ce0-6aca00bba514}");
  ASSERT_TRUE(factory.Register<CBytesRecord>("Bytes", first));
  tqatest::LogCapture log;
  EXPECT_FALSE(factory.Register<CPlainRecord>("Bytes", other));
  EXPECT_EQ(log.Take(), "CReduceObjectFactory::Register: Failed to register Bytes as id "
                        "{AB88590A-614E-41F8-9CE0-6ACA00BBA514}\r\n");
  std::vector<std::string> names;
  factory.GetNames(names);
  // The refused call changes nothing: the name is listed once and keeps the identifier and the
  // class of the first registration.
  EXPECT_EQ(names, std::vector<std::string>{"Bytes"});
  EXPECT_EQ(factory.GetTypeIDFromName("Bytes"), first);
  auto made = factory.CreateByName("Bytes");
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetName(), "Bytes");
}

TEST(ReduceObjectFactory, CreateIsEmptyWhenTheIdentifierMakesAnotherClass) {
  CReduceObjectFactory factory;
  // The plain record's identifier, taken by another class.
  ASSERT_TRUE(factory.Register<CBytesRecord>("Plain", CPlainRecord::classTypeID()));
  // The identifier alone does find the entry and makes a CBytesRecord. Create for the plain class
  // finds the same entry, but its cast fails, so it returns null.
  EXPECT_NE(factory.CreateByTypeID(CPlainRecord::classTypeID()), nullptr);
  EXPECT_EQ(factory.Create<CPlainRecord>(), nullptr);
  EXPECT_EQ(liveRecords, 0);  // the object made for the cast was destroyed

  // The destroy function of a class leaves an object of another class alone.
  CBytesRecord* bytes = new CBytesRecord;
  // Because the class doesn't match, nothing is freed and the caller still owns the object. The
  // pointer therefore stays valid for the second call, whose class does match.
  CReduceObjectFactory::DestroyInstance<CPlainRecord>(bytes);
  EXPECT_EQ(liveRecords, 1);
  CReduceObjectFactory::DestroyInstance<CBytesRecord>(bytes);
  EXPECT_EQ(liveRecords, 0);
}

TEST(ReduceObjectFactory, TheLibraryRegistersItsClassesInTableOrder) {
  // One factory serves the whole process, so entries added here would be seen by other tests. The
  // registrations below are chosen to be refused, and the list of names is compared again at the
  // end.
  CReduceObjectFactory* factory = tqa::reduce::reduceObjectFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory, tqa::reduce::reduceObjectFactory());
  std::vector<std::string> names;
  factory->GetNames(names);
  // No extension lies beside the library here.
  tqatest::ExpectTableOrder(names);
  ASSERT_NE(std::find(names.begin(), names.end(), "Workspace"), names.end());
  EXPECT_EQ(factory->GetTypeIDFromName("Workspace"), Guid("E48740C1-D51E-4531-88A6-030ED91ECEAE"));
  EXPECT_EQ(factory->GetNameFromTypeID(CWorkspaceReduceObject::typeID), "Workspace");

  // A fresh record carries its constructor's base values.
  auto made = factory->CreateByName("Workspace");
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetName(), "Workspace");
  EXPECT_EQ(made->GetTypeID(), CWorkspaceReduceObject::classTypeID());
  EXPECT_EQ(tqatest::BaseFields::Of(*made), (tqatest::BaseFields{true, IReduceObject::kNoFrame, 0xFF, 0, 0x10000, true}));
  EXPECT_NE(factory->Create<CWorkspaceReduceObject>(), nullptr);

  // The built-in name is kept against a second registration.
  tqatest::LogCapture log;
  EXPECT_FALSE(factory->Register<CPlainRecord>("Workspace"));
  // The class registers itself in this same factory under "Workspace", so a further call is
  // refused like that of a foreign class and logs the second line.
  EXPECT_FALSE(CWorkspaceReduceObject::Register());
  EXPECT_EQ(log.Take(),
            "CReduceObjectFactory::Register: Failed to register Workspace as id {99999999-8888-7777-6666-555555555555}\r\n"
            "CReduceObjectFactory::Register: Failed to register Workspace as id {E48740C1-D51E-4531-88A6-030ED91ECEAE}\r\n");
  std::vector<std::string> after;
  factory->GetNames(after);
  EXPECT_EQ(after, names);
  EXPECT_EQ(factory->GetTypeIDFromName("Workspace"), CWorkspaceReduceObject::typeID);
}

TEST(WorkspaceRecord, PayloadRoundTripsAndByteOrder) {
  // The payload is a 32-bit length in the file's byte order followed by the text. For example,
  // 70000 is 0x11170, which a swapping file stores as 00 01 11 70.
  struct Case {
    std::string text;
    bool swap;
    std::vector<uint8_t> head;  // the first bytes written
  };
  const Case cases[] = {
      {"", false, {0, 0, 0, 0}},
      {"0123456789", false, {10, 0, 0, 0, '0', '1'}},
      {"0123456789", true, {0, 0, 0, 10, '0', '1'}},
      {std::string("a\0b", 3), false, {3, 0, 0, 0, 'a', 0, 'b'}},  // the text is bytes, NULs included
      {std::string(70000, 'x'), true, {0, 1, 0x11, 0x70, 'x'}},
  };
  for (const Case& c : cases) {
    CWorkspaceReduceObject saved;
    saved.workspaceText = c.text;
    tqa::CMemFile file;
    file.swapBytes = c.swap;
    // With all flag bits set the output is still just length and text, so this record's payload
    // doesn't depend on the flags.
    ASSERT_TRUE(saved.Save(&file, 0xFFFFFFFFu));
    ASSERT_EQ(file.GetSize(), static_cast<int64_t>(4 + c.text.size()));
    EXPECT_EQ(std::vector<uint8_t>(file.data(), file.data() + c.head.size()), c.head);
    // The file keeps its swapBytes setting, so Load reads the length in the order in which it was
    // written.
    file.SeekToBegin();
    CWorkspaceReduceObject loaded;
    // Old text must give way even to an empty payload, which the first case checks.
    loaded.workspaceText = "old";
    EXPECT_TRUE(loaded.Load(&file, 0, 0));
    EXPECT_EQ(loaded.workspaceText, c.text);
    EXPECT_EQ(file.GetRemaining(), 0);
  }
}

TEST(WorkspaceRecord, ShortPayloadsAndFailedWrites) {
  {
    // The length says 100, 20 bytes follow: false, text emptied, one log line.
    tqa::CMemFile file;
    file.PutUInt32(100);
    file.WriteBytes(std::string(20, 'q').data(), 20);
    file.SeekToBegin();
    CWorkspaceReduceObject record;
    record.workspaceText = "kept?";
    tqatest::LogCapture log;
    EXPECT_FALSE(record.Load(&file, 0x10000, 0));
    EXPECT_EQ(record.workspaceText, "");
    EXPECT_TRUE(tqatest::IsStampedLine(log.Take(),
                                       "CWorkspaceReduceObject::Load: the text of 100 bytes runs past "
                                       "the payload (20 read)"));
  }
  {
    // No whole length: false, text unchanged.
    tqa::CMemFile file;
    // Two bytes can't hold the four-byte length, so Load fails before it reaches the text and
    // leaves the old one in place. In the block above the length was whole and the text was
    // emptied.
    file.PutUInt16(3);
    file.SeekToBegin();
    CWorkspaceReduceObject record;
    record.workspaceText = "unchanged";
    EXPECT_FALSE(record.Load(&file, 0, 0));
    EXPECT_EQ(record.workspaceText, "unchanged");
  }
  {
    // A stream that hides its size and claims 4 GiB - 1: memory grows only with the bytes
    // that arrive.
    tqatest::ShortFile file;
    file.PutUInt32(0xFFFFFFFFu);
    file.WriteBytes("abc", 3);
    file.SeekToBegin();
    // Set after the file has been filled and rewound. With no size to ask for, Load can't compare
    // the claimed length with what remains and finds the end by reading; the log then names the
    // claimed 4294967295 bytes.
    file.hideSize = true;
    CWorkspaceReduceObject record;
    tqatest::LogCapture log;
    EXPECT_FALSE(record.Load(&file, 0, 0));
    EXPECT_EQ(record.workspaceText, "");
    EXPECT_NE(log.Take().find("4294967295 bytes"), std::string::npos);
  }
  // The whole record needs 4 + 10 = 14 bytes. The budgets stop it before the first byte, inside
  // the length, right after the length, and four characters into the text, and Save has to report
  // each of these.
  for (int64_t budget : {0, 3, 4, 8}) {
    tqatest::ShortFile file(budget);
    CWorkspaceReduceObject record;
    record.workspaceText = "0123456789";
    EXPECT_FALSE(record.Save(&file, 0)) << budget;
  }
  EXPECT_FALSE(CWorkspaceReduceObject().Save(nullptr, 0));
  EXPECT_FALSE(CWorkspaceReduceObject().Load(nullptr, 0, 0));
}

TEST(WorkspaceRecord, DuplicateAndDefault) {
  CWorkspaceReduceObject record;
  // The version 0x30000 differs from the constructor's, so the check on the copy can tell that
  // Duplicate carries over the other base fields but not this one.
  tqatest::BaseFields{false, 4, 2, 9, 0x30000, false}.ApplyTo(record);
  record.workspaceText = "<workspaceFileSettings/>";
  auto copy = std::dynamic_pointer_cast<CWorkspaceReduceObject>(record.Duplicate());
  ASSERT_NE(copy, nullptr);
  // The copy keeps its own payload version.
  EXPECT_EQ(tqatest::BaseFields::Of(*copy), (tqatest::BaseFields{false, 4, 2, 9, 0x10000, false}));
  EXPECT_EQ(copy->workspaceText, record.workspaceText);

  record.Default();
  EXPECT_TRUE(record.valid);
  EXPECT_EQ(record.workspaceText, "");
  EXPECT_EQ(record.stream, 9);  // Default leaves the base fields but valid
  EXPECT_FALSE(record.IsCalObj());
}
