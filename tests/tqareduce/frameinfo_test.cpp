// The frame info record: its named entries with their reserved names and first spellings,
// the built-in entries as text both ways, the entry proxy's number conversions (also under
// a German locale), copies and defaults, its registration, and its flat functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "record_checks.h"
#include "tqa/values.h"
#include "tqa_basics.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce_frameinfo.h"

using tqa::reduce::CFrameInfoExtra;
using tqa::reduce::CFrameInfoReduceObject;
using tqa::reduce::ETimeSource;

namespace {

// The list as "name=value|unit|type|class" texts.
std::vector<std::string> Dump(const CFrameInfoExtra& extra) {
  // Entries come out in list order, so comparing a dump checks their order and first spelling as
  // well as their contents.
  std::vector<std::string> out;
  for (int i = 0; i < extra.nValues(); ++i) {
    const auto* e = extra.EntryAt(i);
    out.push_back(e->name + "=" + e->value + "|" + e->unit + "|" + e->type + "|" + e->cls);
  }
  return out;
}

// Takes over a string returned by the flat functions: the text is copied before the buffer is
// released. A null shows as "(null)", which keeps it apart from the empty string that the tests
// expect for missing entries.
std::string Take(char* copy) {
  std::string text = copy ? copy : "(null)";
  tqaStrFree(copy);
  return text;
}

}  // namespace

TEST(FrameInfoRecord, NewRecordAndItsBuiltInEntries) {
  CFrameInfoReduceObject record;
  EXPECT_EQ(tqatest::BaseFields::Of(record), (tqatest::BaseFields{true, 0, 0, 0, 0x10000, false}));
  EXPECT_TRUE(record.frameFlag);
  EXPECT_EQ(record.timeSource, ETimeSource::Unknown);
  EXPECT_EQ(record.frameExtra.nValues(), 0);
  EXPECT_STREQ(record.GetName(), "FrameInfo");
  EXPECT_EQ(record.GetTypeID(), tqa::CGUID::Parse("881933BF-2488-4D97-A1FE-8D98DA688A3A"));
  EXPECT_FALSE(record.IsCalObj());
  EXPECT_FALSE(record.ShouldPersist(0));
  uint32_t crc = 1;
  uint64_t size = 2;
  EXPECT_FALSE(record.CalcCRC(crc, size, 0));  // no stored form

  ASSERT_EQ(record.NumEntries(), 4u);
  struct Row {
    const char *name, *value, *unit, *type;
  };
  // The row order is the index order: the tests below and the flat functions rely on Time being 0,
  // FrameNumber 1, Preset 2 and TimeSource 3, with list entries from 4 on.
  const Row rows[] = {{"Time", "000:00:00:00.000000", "IRIG", "ascii"},
                      {"FrameNumber", "0", "", "int"},
                      {"Preset", "0", "", "int"},
                      {"TimeSource", "Unknown", "", "ascii"}};
  for (uint32_t i = 0; i < 4; ++i) {
    const auto e = record.GetAt(i);
    EXPECT_EQ(e.name, rows[i].name);
    EXPECT_EQ(e.value, rows[i].value) << rows[i].name;
    EXPECT_EQ(e.unit, rows[i].unit) << rows[i].name;
    EXPECT_EQ(e.type, rows[i].type) << rows[i].name;
    EXPECT_TRUE(e.exists);
    EXPECT_EQ(record.GetNameAt(i), rows[i].name);
    EXPECT_EQ(record.GetIndex(rows[i].name), i);
  }
  // Besides the first indices past the end, these catch a lookup that loses the top bit or turns
  // signed: 0x80000003 would become 3, a valid index, and 0xFFFFFFFF would become -1.
  for (uint32_t beyond : {4u, 5u, 0x7FFFFFFFu, 0x80000003u, 0xFFFFFFFFu}) {
    const auto e = record.GetAt(beyond);
    EXPECT_EQ(e.name + e.value + e.unit + e.type, "") << beyond;
    EXPECT_FALSE(e.exists) << beyond;
  }
}

TEST(FrameInfoRecord, ReservedNamesAreNeverStored) {
  // Different ways to write an entry, the last two through the proxy that operator[] returns. Each
  // runs alone against each name, so a path that skipped the reserved-name check would show by its
  // number.
  const std::vector<std::function<void(CFrameInfoExtra&, const std::string&)>> writes = {
      [](CFrameInfoExtra& x, const std::string& n) { x.Add(n, "1", "u", "t"); },
      [](CFrameInfoExtra& x, const std::string& n) { x.SetValue(n, "1", "u", "t"); },
      [](CFrameInfoExtra& x, const std::string& n) { x.AddPlaceholder(n, "u", "t"); },
      [](CFrameInfoExtra& x, const std::string& n) { x.SetValue(n, "1"); },
      [](CFrameInfoExtra& x, const std::string& n) { x.SetUnit(n, "u"); },
      [](CFrameInfoExtra& x, const std::string& n) { x.SetType(n, "t"); },
      [](CFrameInfoExtra& x, const std::string& n) { x.SetClass(n, "c"); },
      [](CFrameInfoExtra& x, const std::string& n) { x[n] = 5; },
      [](CFrameInfoExtra& x, const std::string& n) { x[n].setClass("c"); },
  };
  for (const char* name : {"Time", "time", "TIME", "FrameNumber", "frameNUMBER", "preset", "PRESET", "TimeSource",
                           "TIMESOURCE", "timesource"}) {
    EXPECT_TRUE(CFrameInfoExtra::IsReserved(name)) << name;
    for (size_t w = 0; w < writes.size(); ++w) {
      // A new list for each write, so the count afterwards comes from this one call.
      CFrameInfoExtra extra;
      writes[w](extra, name);
      EXPECT_EQ(extra.nValues(), 0) << name << " write " << w;
    }
  }
  // Near misses are ordinary names.
  for (const char* name : {"Time ", "Times", "Tim", "Frame Number", "Preset2", "TimeSourc", "Tíme"}) {
    EXPECT_FALSE(CFrameInfoExtra::IsReserved(name)) << name;
    for (size_t w = 0; w < writes.size(); ++w) {
      CFrameInfoExtra extra;
      writes[w](extra, name);
      // For an ordinary name each of these writes creates the entry when it is absent, even one
      // that sets only a unit, a type or a class.
      EXPECT_EQ(extra.nValues(), 1) << name << " write " << w;
    }
  }
  // The record's own SetValue sends a reserved name to its field, never to the list.
  CFrameInfoReduceObject record;
  record.SetValue("frameNumber", "8");
  EXPECT_EQ(record.frame, 8u);
  EXPECT_EQ(record.frameExtra.nValues(), 0);
}

TEST(FrameInfoRecord, EntriesKeepTheirFirstSpellingAndOrder) {
  CFrameInfoExtra extra;
  extra.Add("A", "1", "us", "int");
  extra.SetClass("A", "timing");
  extra.Add("a", "2", "ms", "float");
  // Names match without regard to case, so the second Add overwrites value, unit and type in
  // place. The entry keeps the name "A" it was first stored under.
  EXPECT_EQ(Dump(extra), std::vector<std::string>{"A=2|ms|float|timing"});  // the class is kept
  EXPECT_EQ(extra.FindValue("a"), 0);

  extra.SetClass("B", "k");
  EXPECT_EQ(Dump(extra), (std::vector<std::string>{"A=2|ms|float|timing", "B=|||k"}));
  extra.SetValue("b", "v");
  // On an existing entry a placeholder replaces unit and type but leaves the value, so B still
  // reads "v". On a new name, as with Lens, the value starts empty.
  extra.AddPlaceholder("B", "K", "ascii");
  extra.AddPlaceholder("Lens", "mm", "float");
  extra.SetUnit("LENS", "m");
  // This first write stores the name as "c". The SetValue with "C" below finds the same entry and
  // doesn't change the spelling.
  extra.SetType("c", "bool");
  extra.SetValue("C", "T", "", "bool");
  EXPECT_EQ(Dump(extra), (std::vector<std::string>{"A=2|ms|float|timing", "B=v|K|ascii|k", "Lens=|m|float|",
                                                   "c=T||bool|"}));
  EXPECT_EQ(extra.GetValue("b"), "v");
  EXPECT_EQ(extra.GetUnit("lens"), "m");
  EXPECT_EQ(extra.GetType("C"), "bool");
  EXPECT_EQ(extra.GetClass("a"), "timing");
  // The joined text is empty only if each of the four getters returned an empty string for its
  // missing name.
  EXPECT_EQ(extra.GetValue("missing") + extra.GetUnit("missing") + extra.GetType("x") + extra.GetClass("x"), "");
  EXPECT_EQ(extra.FindValue("missing"), -1);

  CFrameInfoExtra copy(extra);
  extra.Remove("lens");  // the middle one
  EXPECT_EQ(Dump(extra), (std::vector<std::string>{"A=2|ms|float|timing", "B=v|K|ascii|k", "c=T||bool|"}));
  extra.Remove("none");
  EXPECT_EQ(extra.nValues(), 3);
  EXPECT_EQ(copy.nValues(), 4);  // copies are element-wise
  CFrameInfoExtra assigned;
  assigned = extra;
  // Clearing the source after the assignment shows that the assigned list holds entries of its
  // own.
  extra.Clear();
  EXPECT_EQ(extra.nValues(), 0);
  EXPECT_EQ(Dump(assigned), (std::vector<std::string>{"A=2|ms|float|timing", "B=v|K|ascii|k", "c=T||bool|"}));

  // Proxies by index carry the stored name; beyond the list, the empty name.
  EXPECT_EQ(assigned[1].name(), "B");
  EXPECT_EQ(assigned[1].getValue(), "v");
  EXPECT_EQ(assigned[-1].name(), "");
  EXPECT_EQ(assigned[3].name(), "");
  EXPECT_FALSE(assigned[3].Exists());
  // A proxy made by name carries the name as asked for, even when nothing is stored under it.
  // Making or reading one adds no entry: Lens was removed above and still doesn't exist.
  EXPECT_TRUE(assigned["LENS"].name() == "LENS" && !assigned["LENS"].Exists());
  EXPECT_TRUE(assigned["b"].Exists());

  // Through the record: a list entry's index follows the built-in ones.
  CFrameInfoReduceObject record;
  record.frameExtra.Add("A", "1", "us", "int");
  record.frameExtra.Add("a", "2", "ms", "float");
  // Four built-in entries come first, so the only list entry, at position 0, has index 4 in the
  // record.
  EXPECT_EQ(record.GetIndex("a"), 4u);
  EXPECT_EQ(record.NumEntries(), 5u);
  const auto e = record.GetAt(4);
  EXPECT_EQ(e.name + "=" + e.value + "|" + e.unit + "|" + e.type, "A=2|ms|float");
  EXPECT_TRUE(e.exists);
  // For a list entry, Get returns the name the caller passed, whereas GetAt returns the stored
  // spelling. Built-in entries differ: Get("preset") below answers with "Preset".
  const auto byName = record.Get("a");
  EXPECT_EQ(byName.name, "a");  // as passed
  EXPECT_EQ(std::string(byName), "2");
  EXPECT_EQ(record.GetUnit("A"), "ms");
  EXPECT_EQ(record.GetType("A"), "float");
  // A name that isn't reserved goes on to the list, where "a" finds the entry stored as "A".
  record.SetValue("a", "3");
  EXPECT_EQ(record.GetValueAt(4), "3");
  const auto unknown = record.Get("Gain");
  EXPECT_EQ(unknown.name, "Gain");
  EXPECT_EQ(unknown.value + unknown.unit + unknown.type, "");
  EXPECT_FALSE(unknown.exists);
  // The largest uint32_t stands for "not found". Handing it to GetAt gives an empty entry, so an
  // unchecked result reads as nothing.
  EXPECT_EQ(record.GetIndex("Gain"), 0xFFFFFFFFu);
  EXPECT_EQ(record.Get("preset").name, "Preset");
  EXPECT_EQ(record.GetIndex("preset"), 2u);
  EXPECT_EQ(record.GetUnit("time"), "IRIG");
}

TEST(FrameInfoRecord, BuiltInEntriesFromAndToText) {
  struct Case {
    const char* name;
    const char* text;
    const char* readBack;
    const char* canonical;
  };
  // The preset is held to 0..255 on writing and read back as a signed byte: "300" is stored as 255
  // and reads "-1", and "128" reads "-128". Digits are taken from the very start until the first
  // other character, so "12abc" gives 12 while " 3", "+5" and "-5" give 0. A frame number too
  // large for 64 bits stays at the maximum.
  const Case cases[] = {
      {"Preset", "300", "-1", "Preset"},
      {"Preset", "255", "-1", "Preset"},
      {"preset", "7", "7", "Preset"},
      {"Preset", "128", "-128", "Preset"},
      {"PRESET", "-5", "0", "Preset"},
      {"Preset", "12abc", "12", "Preset"},
      {"Preset", " 3", "0", "Preset"},
      {"FrameNumber", "12abc", "12", "FrameNumber"},
      {"FrameNumber", "-5", "0", "FrameNumber"},
      {"FrameNumber", "+5", "0", "FrameNumber"},
      {"framenumber", "18446744073709551615", "18446744073709551615", "FrameNumber"},
      {"FrameNumber", "18446744073709551616", "18446744073709551615", "FrameNumber"},
      {"FrameNumber", "", "0", "FrameNumber"},
      {"TimeSource", "irig", "IRIG", "TimeSource"},
      {"timesource", "camera", "Camera", "TimeSource"},
      {"TimeSource", "pC", "PC", "TimeSource"},
      {"TIMESOURCE", "tl", "TL", "TimeSource"},
      {"TimeSource", "Unknown", "Unknown", "TimeSource"},
      {"TimeSource", "GPS", "Unknown", "TimeSource"},
      {"TimeSource", " PC", "Unknown", "TimeSource"},
      {"TimeSource", "", "Unknown", "TimeSource"},
      {"Time", "045:13:07:09.250000", "045:13:07:09.250000", "Time"},
      {"time", "366:23:59:59.999999", "366:23:59:59.999999", "Time"},
      {"Time", "001:00:00:00.000001", "001:00:00:00.000001", "Time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " <- \"" + c.text + "\"");
    CFrameInfoReduceObject record;
    record.timeSource = ETimeSource::PC;  // a text that names no source must reset it
    record.SetValue(c.name, c.text);
    EXPECT_EQ(record.GetValue(c.name), c.readBack);
    EXPECT_EQ(record.Get(c.name).name, c.canonical);
    EXPECT_EQ(record.frameExtra.nValues(), 0);
  }

  CFrameInfoReduceObject record;
  record.SetValue("Preset", "300");
  // The field holds the unsigned 255. Only the text form shows it as -1.
  EXPECT_EQ(record.preset, 255);
  record.SetValue("TimeSource", "irig");
  EXPECT_EQ(record.timeSource, ETimeSource::IRIG);
  record.SetValue("Time", "045:13:07:09.250000");
  EXPECT_EQ(record.frameTime.dayInYear(), 45);
  EXPECT_EQ(record.frameTime.hour(), 13);
  EXPECT_EQ(record.frameTime.minute(), 7);
  EXPECT_EQ(record.frameTime.second(), 9);
  EXPECT_EQ(record.frameTime.millisecond(), 250);
  EXPECT_EQ(record.frameTime.microsecond(), 0);
  // Ties the text of entry 0 to the format it is made from: the day of the year, a colon, then the
  // time of day.
  EXPECT_EQ(record.frameTime.Format("%j:%(irig)"), record.GetValueAt(0));

  // Stored values outside the list read as Unknown.
  for (int32_t stored : {0, 5, -1, 0x102, std::numeric_limits<int32_t>::min()}) {
    // The whole value has to match. 0x102 has the low byte of Camera, which is 2, and still reads
    // as Unknown, whereas the flat function further down reports only the low byte.
    record.timeSource = static_cast<ETimeSource>(stored);
    EXPECT_EQ(record.GetValue("TimeSource"), "Unknown") << stored;
  }
  for (auto [source, text] : {std::pair{ETimeSource::PC, "PC"}, std::pair{ETimeSource::Camera, "Camera"},
                              std::pair{ETimeSource::IRIG, "IRIG"}, std::pair{ETimeSource::TL, "TL"}}) {
    // Checks both directions with the same table: the source gives the text, and the parser turns
    // that text back into the source.
    record.timeSource = source;
    EXPECT_EQ(record.GetValueAt(3), text);
    EXPECT_EQ(tqa::reduce::ParseTimeSource(text), source);
  }
}

TEST(FrameInfoRecord, EntryNumberConversions) {
  struct Case {
    const char* text;  // null: no entry of that name
    // Expected results, or the exception text.
    std::string asInt, asInt64, asDouble;
  };
  // The three readings stop at different places in the same text. For "1.5e3" the integers end at
  // the point and give 1, while the double reads 1500. For "0x1p3" the decimal integers end at the
  // x and give 0, while the double reads hexadecimal and gives 1 * 2^3 = 8. Text after a number is
  // ignored; text without one throws.
  const Case cases[] = {
      {"42", "42", "42", "42"},
      {" \t\n\v\f\r-17xyz", "-17", "-17", "-17"},
      {"+8", "8", "8", "8"},
      {"0.5", "0", "0", "0.5"},
      {"1.5e3", "1", "1", "1500"},
      {"2147483647", "2147483647", "2147483647", "2147483647"},
      {"-2147483648", "-2147483648", "-2147483648", "-2147483648"},
      {"2147483648", "stoi argument out of range", "2147483648", "2147483648"},
      {"-9223372036854775808", "stoi argument out of range", "-9223372036854775808", "-9.223372036854776e+18"},
      {"9223372036854775808", "stoi argument out of range", "stoll argument out of range", "9.223372036854776e+18"},
      {"0x1p3", "0", "0", "8"},
      {"0x", "0", "0", "0"},
      {"inf", "invalid stoi argument", "invalid stoll argument", "inf"},
      {"-Infinity", "invalid stoi argument", "invalid stoll argument", "-inf"},
      {"1e400", "1", "1", "stod argument out of range"},
      {"", "invalid stoi argument", "invalid stoll argument", "invalid stod argument"},
      {"abc", "invalid stoi argument", "invalid stoll argument", "invalid stod argument"},
      {"+-1", "invalid stoi argument", "invalid stoll argument", "invalid stod argument"},
      {"- 1", "invalid stoi argument", "invalid stoll argument", "invalid stod argument"},
      {nullptr, "invalid stoi argument", "invalid stoll argument", "invalid stod argument"},
  };
  // Turns a thrown conversion error into its message, so a table column can hold either a number
  // or the expected exception text.
  auto outcome = [](auto read) -> std::string {
    try {
      return read();
    } catch (const std::invalid_argument& e) {
      return e.what();
    } catch (const std::out_of_range& e) {
      return e.what();
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? std::string("\"") + c.text + "\"" : "no entry");
    CFrameInfoExtra extra;
    // With a null text the list stays empty and the proxy below refers to no entry. Reading it
    // must fail exactly as an empty value does.
    if (c.text) extra["Value"] = std::string(c.text);
    const auto entry = extra["value"];
    EXPECT_EQ(outcome([&] { return std::to_string(static_cast<int>(entry)); }), c.asInt);
    EXPECT_EQ(outcome([&] { return std::to_string(static_cast<long long>(entry)); }), c.asInt64);
    EXPECT_EQ(outcome([&] { return tqa::CFlt64::ToString(static_cast<double>(entry)); }), c.asDouble);
    // The kinds are the standard library's.
    if (c.asInt.rfind("invalid", 0) == 0) {
      // The expected message also tells the expected exception type: "invalid" at the start means
      // invalid_argument, and "range" anywhere means out_of_range.
      EXPECT_THROW((void)static_cast<int>(entry), std::invalid_argument);
    } else if (c.asInt.find("range") != std::string::npos) {
      EXPECT_THROW((void)static_cast<int>(entry), std::out_of_range);
    }
  }
  CFrameInfoExtra extra;
  extra["nan"] = std::string("nan");
  // NaN is unequal even to itself, so isnan has to decide.
  EXPECT_TRUE(std::isnan(static_cast<double>(extra["NAN"])));

  // Writing numbers: decimal, the shortest text that reads back.
  struct Write {
    std::function<void(CFrameInfoExtra::CEntry)> assign;
    const char* text;
  };
  // One row for each kind of assignment: double, int, long long and string. 3.0 loses its decimal
  // point, 0.1 + 0.2 needs 17 digits to read back exactly, and 1LL << 40 doesn't fit in 32 bits.
  const Write writes[] = {
      {[](CFrameInfoExtra::CEntry e) { e = 0.5; }, "0.5"},
      {[](CFrameInfoExtra::CEntry e) { e = 3.0; }, "3"},
      {[](CFrameInfoExtra::CEntry e) { e = 1e100; }, "1e+100"},
      {[](CFrameInfoExtra::CEntry e) { e = 0.1 + 0.2; }, "0.30000000000000004"},
      {[](CFrameInfoExtra::CEntry e) { e = -7; }, "-7"},
      {[](CFrameInfoExtra::CEntry e) { e = 1LL << 40; }, "1099511627776"},
      {[](CFrameInfoExtra::CEntry e) { e = std::string("T"); }, "T"},
  };
  for (const Write& w : writes) {
    CFrameInfoExtra list;
    // The proxy is handed over by value, and assigning to that copy still writes into the list it
    // refers to.
    w.assign(list["N"]);
    EXPECT_EQ(list.GetValue("n"), w.text);
  }
  CFrameInfoExtra list;
  // The proxy is taken before the entry exists and stays usable afterwards. The first setter
  // creates the entry, the later ones fill it in, and each returns the text it has set.
  auto entry = list["Gain"];
  EXPECT_FALSE(entry.Exists());
  EXPECT_EQ(entry.setUnit("dB"), "dB");
  EXPECT_TRUE(entry.Exists());
  EXPECT_EQ(entry.setType("float"), "float");
  EXPECT_EQ(entry.setClass("amp"), "amp");
  EXPECT_EQ(entry.setValue("2.5"), "2.5");
  EXPECT_EQ(entry.getUnit() + entry.getType() + entry.getClass() + std::string(entry), "dBfloatamp2.5");
  EXPECT_EQ(static_cast<double>(entry), 2.5);
  // A default-constructed proxy belongs to no list: the assignment is dropped and reads give an
  // empty text.
  CFrameInfoExtra::CEntry unbound;
  unbound = std::string("x");
  EXPECT_FALSE(unbound.Exists());
  EXPECT_EQ(unbound.getValue(), "");
}

TEST(FrameInfoRecord, NumbersIgnoreTheHostLocale) {
  // With a null locale, setlocale only asks for the current one. The answer is copied into a
  // string because a later setlocale call may overwrite the returned buffer.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  // A failed setlocale changes nothing, so the test can be skipped here without restoring
  // anything.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (scripts/setup generates it)";
  }
  // C++ streams follow the global std::locale and the C functions follow setlocale, so both are
  // switched to German.
  const std::locale savedGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
  // The host's locale reads "0,5" as a half: the entries must not.
  ASSERT_EQ(std::strtod("0,5", nullptr), 0.5);

  CFrameInfoExtra extra;
  extra["Emissivity"] = 0.5;
  EXPECT_EQ(extra.GetValue("Emissivity"), "0.5");
  EXPECT_EQ(static_cast<double>(extra["Emissivity"]), 0.5);
  extra["Big"] = 1234567.25;
  // German formatting would use a decimal comma and could group the digits with points. The entry
  // must do neither.
  EXPECT_EQ(extra.GetValue("Big"), "1234567.25");
  extra["Comma"] = std::string("0,5");
  // Reading stops at the comma, which leaves just the 0.
  EXPECT_EQ(static_cast<double>(extra["Comma"]), 0.0);
  extra["Dotted"] = std::string("1.000");
  // The point ends the integer and isn't taken as a thousands separator, which would give 1000.
  EXPECT_EQ(static_cast<int>(extra["Dotted"]), 1);
  extra["Count"] = 1234567;
  EXPECT_EQ(extra.GetValue("Count"), "1234567");

  // The order matters: std::locale::global also sets the C locale when the new locale has a name,
  // so the saved C locale has to be put back last.
  std::locale::global(savedGlobal);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(FrameInfoRecord, DuplicateCopyAndDefault) {
  CFrameInfoReduceObject record;
  // The base fields differ from a new record's (true, 0, 0, 0, 0x10000, false) in all six places,
  // so whatever a copy fails to carry over falls back to a visible default.
  tqatest::BaseFields{false, 1234, 3, 2, 0x20000, true}.ApplyTo(record);
  record.frameFlag = false;
  record.frameTime = tqa::CDateTime::ParseIrig("045:13:07:09.250000");
  record.timeSource = ETimeSource::TL;
  record.frameExtra.Add("Lens", "25", "mm", "float");
  record.frameExtra.SetClass("Lens", "optics");

  auto copy = std::dynamic_pointer_cast<CFrameInfoReduceObject>(record.Duplicate());
  ASSERT_NE(copy, nullptr);
  // Only the version isn't taken over: the duplicate has the class's 0x10000 instead of 0x20000.
  EXPECT_EQ(tqatest::BaseFields::Of(*copy), (tqatest::BaseFields{false, 1234, 3, 2, 0x10000, true}));
  EXPECT_FALSE(copy->frameFlag);
  EXPECT_EQ(copy->GetValue("Time"), "045:13:07:09.250000");
  EXPECT_EQ(copy->timeSource, ETimeSource::TL);
  EXPECT_EQ(Dump(copy->frameExtra), std::vector<std::string>{"Lens=25|mm|float|optics"});
  // Emptying the duplicate's list must leave the source with its entry, so the two share no
  // storage.
  copy->frameExtra.Clear();
  EXPECT_EQ(record.frameExtra.nValues(), 1);

  // Copy construction and assignment take the version too.
  CFrameInfoReduceObject constructed(record);
  EXPECT_EQ(tqatest::BaseFields::Of(constructed), tqatest::BaseFields::Of(record));
  CFrameInfoReduceObject assigned;
  assigned = record;
  EXPECT_EQ(tqatest::BaseFields::Of(assigned), tqatest::BaseFields::Of(record));
  EXPECT_EQ(Dump(assigned.frameExtra), Dump(record.frameExtra));

  // Default sets the valid flag, the frame flag, the time, the source and the list anew. The other
  // base fields stay, the changed version among them.
  record.Default();
  EXPECT_EQ(tqatest::BaseFields::Of(record), (tqatest::BaseFields{true, 1234, 3, 2, 0x20000, true}));
  EXPECT_TRUE(record.frameFlag);
  EXPECT_EQ(record.timeSource, ETimeSource::Unknown);
  EXPECT_EQ(record.frameExtra.nValues(), 0);
  EXPECT_TRUE(record.frameTime.ok());  // now, no longer the IRIG time without a year
  // Default takes the current time, so this check depends on the clock of the machine that runs
  // it.
  EXPECT_GE(record.frameTime.year(), 2024);
}

TEST(FrameInfoRecord, RegisteredInTableOrder) {
  auto* factory = tqa::reduce::reduceObjectFactory();
  std::vector<std::string> names;
  factory->GetNames(names);
  tqatest::ExpectTableOrder(names);
  EXPECT_EQ(factory->GetTypeIDFromName("FrameInfo"), CFrameInfoReduceObject::typeID);
  // The factory lists names in the order they were registered, so positions in this vector can be
  // compared to see which record came first.
  const auto frameInfo = std::find(names.begin(), names.end(), "FrameInfo");
  const auto workspace = std::find(names.begin(), names.end(), "Workspace");
  ASSERT_NE(frameInfo, names.end());
  EXPECT_LT(frameInfo, workspace);
  // Creation by name gives a pointer to the base class, and the new object has the same base
  // fields as one constructed directly.
  auto made = factory->CreateByName("FrameInfo");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(tqatest::BaseFields::Of(*made), (tqatest::BaseFields{true, 0, 0, 0, 0x10000, false}));
  EXPECT_FALSE(CFrameInfoReduceObject::Register());  // refused a second time
}

TEST(FrameInfoRecord, FlatFunctions) {
  tqareduceFrameInfo info = tqareduceFrameInfo_Alloc();
  ASSERT_NE(info, nullptr);
  // The handle is the address of a heap-allocated shared_ptr, so the cast reaches the record
  // itself, and what is set here is what the flat functions read.
  auto& record = **reinterpret_cast<std::shared_ptr<CFrameInfoReduceObject>*>(info);
  // Needs more than 32 bits, so a cut to uint32_t on the way through the C interface would show.
  // In decimal it is the 4886718345 expected below.
  record.frame = 0x123456789ull;
  record.preset = 0xFF;
  record.timeSource = ETimeSource::Camera;
  record.frameTime = tqa::CDateTime::ParseIrig("045:13:07:09.250000");
  record.frameExtra.Add("Integration", "120", "us", "int");

  // The four built-in entries and the one just added.
  EXPECT_EQ(tqareduceFrameInfo_numEntries(info), 5u);
  EXPECT_EQ(tqareduceFrameInfo_frame(info), 0x123456789ull);
  // The flat getter returns the unsigned byte, 255, although the text of the same entry, read by
  // index 2 below, is "-1".
  EXPECT_EQ(tqareduceFrameInfo_preset(info), 0xFF);
  EXPECT_EQ(tqareduceFrameInfo_timeSource(info), 2);
  record.timeSource = static_cast<ETimeSource>(0x1203);
  EXPECT_EQ(tqareduceFrameInfo_timeSource(info), 3);  // the low byte
  const tqaSDateTime t = tqareduceFrameInfo_time(info);
  EXPECT_EQ(t.dayInYear, 45);
  // Packs the time of day into one number: 13 * 10000 + 7 * 100 + 9 = 130709.
  EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 130709);
  EXPECT_EQ(t.millisecond, 250);
  EXPECT_EQ(t.microsecond, 0);

  EXPECT_EQ(tqareduceFrameInfo_GetIndex(info, "integration"), 4u);
  EXPECT_EQ(tqareduceFrameInfo_GetIndex(info, "PRESET"), 2u);
  EXPECT_EQ(tqareduceFrameInfo_GetIndex(info, "Nothing"), 0xFFFFFFFFu);
  // A null name counts as not found. GetValue below treats it likewise and returns an empty
  // string, not a null.
  EXPECT_EQ(tqareduceFrameInfo_GetIndex(info, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(Take(tqareduceFrameInfo_GetNameAt(info, 4)), "Integration");
  EXPECT_EQ(Take(tqareduceFrameInfo_GetValueAt(info, 4)), "120");
  EXPECT_EQ(Take(tqareduceFrameInfo_GetUnitAt(info, 4)), "us");
  EXPECT_EQ(Take(tqareduceFrameInfo_GetTypeAt(info, 4)), "int");
  EXPECT_EQ(Take(tqareduceFrameInfo_GetValueAt(info, 0)), "045:13:07:09.250000");
  EXPECT_EQ(Take(tqareduceFrameInfo_GetValueAt(info, 2)), "-1");
  EXPECT_EQ(Take(tqareduceFrameInfo_GetValue(info, "frameNumber")), "4886718345");
  EXPECT_EQ(Take(tqareduceFrameInfo_GetUnit(info, "Time")), "IRIG");
  EXPECT_EQ(Take(tqareduceFrameInfo_GetType(info, "INTEGRATION")), "int");
  EXPECT_EQ(Take(tqareduceFrameInfo_GetValue(info, nullptr)), "");
  // The index is signed in the C interface. With five entries, 5 is the first one past the end,
  // and the negative ones must not wrap round to a valid entry.
  for (int32_t index : {-1, -4, 5, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    EXPECT_EQ(Take(tqareduceFrameInfo_GetNameAt(info, index)), "") << index;
    EXPECT_EQ(Take(tqareduceFrameInfo_GetValueAt(info, index)), "") << index;
  }
  // Releases the handle's holder; the reference to the record taken from it above must not be used
  // from here on.
  tqareduceFrameInfo_Free(info);

  // A null handle and a handle whose holder is empty read as nothing.
  auto* emptyHolder = new std::shared_ptr<CFrameInfoReduceObject>();
  // Both kinds of empty handle must give the same answers: zeros for numbers, 0xFFFFFFFF for an
  // index and an empty string, never a null, for text.
  for (tqareduceFrameInfo none : {static_cast<tqareduceFrameInfo>(nullptr),
                                  reinterpret_cast<tqareduceFrameInfo>(emptyHolder)}) {
    EXPECT_EQ(tqareduceFrameInfo_numEntries(none), 0u);
    EXPECT_EQ(tqareduceFrameInfo_frame(none), 0u);
    EXPECT_EQ(tqareduceFrameInfo_preset(none), 0);
    EXPECT_EQ(tqareduceFrameInfo_timeSource(none), 0);
    EXPECT_EQ(tqareduceFrameInfo_GetIndex(none, "Time"), 0xFFFFFFFFu);
    const tqaSDateTime z = tqareduceFrameInfo_time(none);
    // One sum covers all the fields: an empty handle has to give a zeroed time, not the current
    // one.
    EXPECT_EQ(z.year + z.month + z.day + z.dayInYear + z.hour + z.minute + z.second + z.millisecond + z.microsecond,
              0);
    EXPECT_EQ(Take(tqareduceFrameInfo_GetNameAt(none, 0)), "");
    EXPECT_EQ(Take(tqareduceFrameInfo_GetValue(none, "Time")), "");
    EXPECT_EQ(Take(tqareduceFrameInfo_GetUnit(none, "Time")), "");
    EXPECT_EQ(Take(tqareduceFrameInfo_GetType(none, "Time")), "");
    EXPECT_EQ(Take(tqareduceFrameInfo_GetUnitAt(none, 0)), "");
    EXPECT_EQ(Take(tqareduceFrameInfo_GetTypeAt(none, 0)), "");
  }
  // Free deletes the holder even when it points to no record, which is why the test made it with
  // new and doesn't delete it itself. A null handle is accepted and does nothing.
  tqareduceFrameInfo_Free(reinterpret_cast<tqareduceFrameInfo>(emptyHolder));
  tqareduceFrameInfo_Free(nullptr);
}
