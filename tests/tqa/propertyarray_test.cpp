// Property array: case-insensitive names, text round trips and the numeric reads,
// checked against the standard library's own stoi/stoll/stod/stoull outcomes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "tqa/propertyarray.h"

using tqa::CPropertyArray;

// The second write finds the entry made by the first, so the count stays at one: the value becomes
// 90 while the name keeps its first spelling.
TEST(PropertyArray, NamesIgnoreAsciiCase) {
  CPropertyArray a;
  a["Quality"] = 80;
  a["quality"] = 90;
  EXPECT_EQ(a.nValues(), 1);
  EXPECT_EQ(a.FindValue("QUALITY"), 0);
  EXPECT_EQ(a[0].name(), "Quality");
  EXPECT_EQ(a.GetValue("quality"), "90");
  a.SetValue("\xC3\x84", "x");  // non-ASCII letters keep their case
  // These are the UTF-8 bytes of an upper and a lower case letter. They differ by 0x20 in the
  // second byte, just as ASCII cases do, so folding by that bit alone would wrongly match them.
  EXPECT_EQ(a.FindValue("\xC3\xA4"), -1);
  EXPECT_EQ(a.GetValue("missing"), "");
  // Indexing by an unknown name gives an entry that can be asked whether it exists.
  EXPECT_FALSE(a["missing"].exists());
  a.Clear();
  EXPECT_EQ(a.nValues(), 0);
}

TEST(PropertyArray, WritesFormatValues) {
  CPropertyArray a;
  a["a"] = 5;
  a["b"] = 2.5;
  a["c"] = static_cast<long long>(-7);
  a["d"] = 1e100;
  a["e"] = std::string("text");
  a["f"] = "chars";
  a["g"] = reinterpret_cast<void*>(0x1A2B);
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal, and
  // the minus sign would be applied only afterwards.
  a["h"] = int64_t{-9223372036854775807 - 1};
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  const char* texts[] = {"5", "2.5", "-7", "1e+100", "text", "chars", "1A2B", "-9223372036854775808"};
  ASSERT_EQ(a.nValues(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(a[i].name(), names[i]);
    EXPECT_EQ(a[i].value(), texts[i]);
  }
  // Pointers are stored as bare hex digits, so this read has to parse "1A2B" in base 16.
  EXPECT_EQ(static_cast<void*>(a["g"]), reinterpret_cast<void*>(0x1A2B));
  EXPECT_EQ(static_cast<double>(a["b"]), 2.5);
  EXPECT_EQ(static_cast<int64_t>(a["h"]), INT64_MIN);
}

TEST(PropertyArray, IndexOutsideBindsEmptyName) {
  CPropertyArray a;
  a["x"] = 1;
  a["y"] = 2;
  // With two entries, index 2 is the first one outside.
  for (int index : {2, 3, -1, INT32_MIN}) {
    CPropertyArray::CEntry e = a[index];
    EXPECT_EQ(e.name(), "") << index;
    EXPECT_FALSE(e.exists()) << index;
  }
  // The empty name becomes a real third entry at index 2. Indexes 3 and -1 are still outside, but
  // the empty name they bind to now has a value.
  a[""] = "empty";
  EXPECT_TRUE(a[3].exists());
  EXPECT_EQ(a[-1].value(), "empty");
  // A default entry has no array: reads see nothing, writes go nowhere.
  CPropertyArray::CEntry none;
  none = 3;
  EXPECT_FALSE(none.exists());
  EXPECT_EQ(none.value(), "");
}

TEST(PropertyArray, CopiesAreIndependent) {
  CPropertyArray a;
  a["k"] = "one";
  CPropertyArray::CEntry bound = a["k"];
  CPropertyArray b = a;
  b["k"] = "two";
  b["n"] = 1;
  EXPECT_EQ(a.nValues(), 1);
  EXPECT_EQ(bound.value(), "one");
  a = b;
  // The entry bound before the assignment reads the array's present content, not a value kept from
  // when it was made.
  EXPECT_EQ(bound.value(), "two");
  EXPECT_EQ(a.nValues(), 2);
}

namespace {

enum class Outcome { Value, Invalid, Range };

// Other exception types pass through and fail the test. On success the text in what is left as it
// was.
template <class F>
Outcome Attempt(F f, std::string* what = nullptr) {
  try {
    f();
    return Outcome::Value;
  } catch (const std::invalid_argument& e) {
    if (what) *what = e.what();
    return Outcome::Invalid;
  } catch (const std::out_of_range& e) {
    if (what) *what = e.what();
    return Outcome::Range;
  }
}

}  // namespace

// Each text is read through the entry and through the standard conversion that it
// stands in for: same value, same kind of error; the entry's messages are its own.
TEST(PropertyArray, NumericReadsAgreeWithStandardConversions) {
  // The last literal is split in two because a hex escape takes every hex digit that follows, so
  // the 1 would otherwise join \xA0.
  const char* texts[] = {"42", " 42 ", "\t\n-17x", "+5", "12abc", "", "abc", "-", "+", " ", "--1", "+-1",
                         "99999999999", "-99999999999", "2147483647", "-2147483648", "2147483648",
                         "9223372036854775807", "-9223372036854775808", "9223372036854775808",
                         "99999999999999999999999", "0x1F", "0X", "0x", "0xg", "1F", "ffffffffffffffff",
                         "10000000000000000", "-1", "-0x10", "0x1p3", "1e3", "-0.5", ".5", "1e400", "-1e400",
                         "1e-400", "1e-310", "inf", "-Infinity", "nan", "NAN(x1)", "0x.8", "0x1.8p1", "1e",
                         "1.5e+", "0e-500", "  \v-  3", ("\xC2\xA0" "1")};
  for (const char* text : texts) {
    CPropertyArray a;
    a["v"] = std::string(text);
    const std::string s = text;
    SCOPED_TRACE(std::string("text '") + text + "'");
    // Both sides start at zero and a throwing conversion assigns nothing, so the value comparison
    // also holds for refused texts such as "abc".
    int i = 0, si = 0;
    EXPECT_EQ(Attempt([&] { i = a["v"]; }), Attempt([&] { si = std::stoi(s); }));
    EXPECT_EQ(i, si);
    long long l = 0, sl = 0;
    EXPECT_EQ(Attempt([&] { l = a["v"]; }), Attempt([&] { sl = std::stoll(s); }));
    EXPECT_EQ(l, sl);
    void* ptr = nullptr;
    unsigned long long sp = 0;
    // Base 16 takes "1F" and "0x1F" alike as 31, and stoull wraps "-1" to the largest value
    // instead of refusing it.
    EXPECT_EQ(Attempt([&] { ptr = a["v"]; }), Attempt([&] { sp = std::stoull(s, nullptr, 16); }));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ptr), sp);
    double d = 0, sd = 0;
    EXPECT_EQ(Attempt([&] { d = a["v"]; }), Attempt([&] { sd = std::stod(s); }));
    // NaN never equals itself, so it needs its own check.
    if (std::isnan(sd)) EXPECT_TRUE(std::isnan(d));
    else EXPECT_EQ(d, sd);
  }
}

TEST(PropertyArray, NumericErrorTexts) {
  CPropertyArray a;
  a["big"] = "99999999999";
  a["huge"] = "1e999";
  a["hex"] = "1ffffffffffffffff";
  a["longer"] = "99999999999999999999";
  const std::function<void(const std::string&)> reads[] = {
      [&](const std::string& k) { (void)static_cast<int>(a[k]); },
      [&](const std::string& k) { (void)static_cast<long long>(a[k]); },
      [&](const std::string& k) { (void)static_cast<double>(a[k]); },
      [&](const std::string& k) { (void)static_cast<void*>(a[k]); },
  };
  const char* names[] = {"stoi", "stoll", "stod", "stoull"};
  // The three arrays run parallel by kind. Each text overflows its own type: "big" passes a 32-bit
  // int but would fit long long, hence the 20 digits of "longer", and "hex" has 17 digits where 64
  // bits hold 16.
  const char* tooBig[] = {"big", "longer", "huge", "hex"};
  for (int kind = 0; kind < 4; ++kind) {
    std::string what;
    EXPECT_EQ(Attempt([&] { reads[kind]("missing"); }, &what), Outcome::Invalid);
    EXPECT_EQ(what, std::string("invalid ") + names[kind] + " argument");
    EXPECT_EQ(Attempt([&] { reads[kind](tooBig[kind]); }, &what), Outcome::Range);
    EXPECT_EQ(what, std::string(names[kind]) + " argument out of range");
  }
  EXPECT_EQ(a.nValues(), 4);  // failed reads change nothing
}
