// ASCII case rules against Python's bytes (which fold the ASCII letters only), the integer
// and float parsers against strtoll/strtoull/strtod/strtof on texts of the grammar both
// accept, and the fixed answers for texts outside it.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "text_checks.h"
#include "tqa/ascii.h"
#include "tqa/numcast.h"

using namespace tqa;
using textcheck::Hex;
using textcheck::RandomText;
using textcheck::Widen;

namespace {

// A text of the integer grammar shared with strtoll: an optional '-' (signed only), a
// base prefix where both readers take it, digits of the base in either case, then junk.
std::string IntegerText(std::mt19937& rng, int base, bool allowSign) {
  // Indexed by digit value, so drawing below digitsBase gives only digits valid in that base.
  static const char* lower = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  if (allowSign && rng() % 3 == 0) s += '-';
  // Base 0 lets the text choose its own base: 16 in a third of the draws, otherwise 8 or 10
  // evenly.
  const int digitsBase = base == 0 ? (rng() % 3 == 0 ? 16 : rng() % 2 ? 8 : 10) : base;
  // In base 16 the prefix is optional. In base 0 a hexadecimal text must carry one, so a draw that
  // skips this branch still gets "0x" from the next. A decimal text gets none, yet may start with
  // a drawn 0 and is then read as octal by both parsers.
  if ((base == 16 || (base == 0 && digitsBase == 16)) && rng() % 2) s += rng() % 2 ? "0x" : "0X";
  else if (base == 0 && digitsBase == 16) s += "0x";
  else if (base == 0 && digitsBase == 8) s += '0';
  // Up to 24 digits takes decimal, octal and hexadecimal texts past 64 bits, so overflow is met
  // for the widest types too.
  const size_t n = 1 + rng() % 24;
  for (size_t i = 0; i < n; ++i) {
    char c = lower[rng() % digitsBase];
    if (rng() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    s += c;
  }
  // The junk holds no x, b or o, so it cannot turn a leading 0 into a prefix. Where z or 9 is a
  // digit of the base it simply lengthens the number.
  if (rng() % 2) s += RandomText(rng, " +-.z9", 3);
  return s;
}

// The C library's 64-bit result, clamped to T, is the reference. For int8_t the text "300" gives
// 300, so 127 is expected along with a range error.
template <class T>
void CheckIntegersAgainstCLibrary(std::mt19937& rng) {
  constexpr bool isSigned = std::is_signed_v<T>;
  for (int base : {0, 2, 8, 10, 16, 36}) {
    for (int i = 0; i < 1500; ++i) {
      const std::string text = IntegerText(rng, base, isSigned);
      // The C functions set errno on overflow but never clear it, so a stale ERANGE would mark a
      // good text as out of range.
      errno = 0;
      char* end = nullptr;
      T expect;
      bool range;
      if constexpr (isSigned) {
        const long long v = std::strtoll(text.c_str(), &end, base);
        // For int64_t the two comparisons can never hold, so errno alone tells overflow; strtoll
        // then returns the nearest limit, which is also the expected value.
        range = errno == ERANGE || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max();
        expect = v < std::numeric_limits<T>::min()   ? std::numeric_limits<T>::min()
                 : v > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max()
                                                     : static_cast<T>(v);
      } else {
        // IntegerText gives no sign for unsigned types: strtoull accepts a minus and wraps the
        // value, which is not a rule to compare against.
        const unsigned long long v = std::strtoull(text.c_str(), &end, base);
        range = errno == ERANGE || v > std::numeric_limits<T>::max();
        expect = v > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max() : static_cast<T>(v);
      }
      T value;
      const auto r = from_chars_int::from_chars(text.data(), text.data() + text.size(), value, base);
      // value has no initial value, so the parser must store a result on overflow as well.
      ASSERT_EQ(value, expect) << "text " << text << " base " << base;
      // The end must agree after overflow too: all the digits are consumed, not just those that
      // fitted.
      EXPECT_EQ(r.ptr, end) << "text " << text << " base " << base;
      EXPECT_EQ(r.ec == std::errc::value_too_large, range) << text;
      EXPECT_EQ(from_ascii<T>(std::string_view(text), base), expect);
      EXPECT_EQ(from_ascii<T>(std::wstring_view(Widen(text)), base), expect) << "wide " << text;
    }
  }
}

}  // namespace

// Each random item goes to the peer as one line of hex texts and a start position, and comes back
// as one line of results. The narrow functions are compared with that line, then the wide ones
// with the narrow.
TEST(Ascii, CaseRulesAgreeWithPythonBytes) {
  std::mt19937 rng(3);
  struct Item {
    std::string a, b;
    size_t start;
  };
  std::vector<Item> items;
  for (int i = 0; i < 600; ++i) {
    // The characters @ [ ` { sit just outside the letter ranges, and @ differs from ` by the same
    // 0x20 as A from a; so do the bytes C4 and E4. A fold that only flips that bit would wrongly
    // equate them. Starts run to 13, past the longest text of 12.
    items.push_back({RandomText(rng, "aAbB@[`{\xc4\xe4", 12), RandomText(rng, "aAbB\xc4", 3), rng() % 14});
  }
  std::string input;
  for (const auto& it : items) input += Hex(it.a) + " " + Hex(it.b) + " " + std::to_string(it.start) + "\n";
  const auto lines = textcheck::PeerLines("ascii_case.py", input);
  // Fatal, because the loop below indexes lines by item.
  ASSERT_EQ(lines.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    const size_t found = ascii_case_find(it.a, it.b, it.start);
    // Built in the field order of the peer's lines: equals, starts with, ends with, find, replace.
    // A find without a match is written as -1, as Python does.
    const std::string ours = std::to_string(ascii_case_equals(it.a, it.b)) + " " +
                             std::to_string(ascii_case_starts_with(it.a, it.b)) + " " +
                             std::to_string(ascii_case_ends_with(it.a, it.b)) + " " +
                             (found == std::string::npos ? std::string("-1") : std::to_string(found)) + " " +
                             Hex(ascii_case_replace(it.a, it.b, "<>"));
    EXPECT_EQ(ours, lines[i]) << Hex(it.a) << " " << Hex(it.b) << " " << it.start;
    // Widen makes the byte C4 the unit 00C4, which must stay distinct from 00E4 as the bytes do.
    EXPECT_EQ(ascii_case_equals(Widen(it.a), Widen(it.b)), ascii_case_equals(it.a, it.b));
    EXPECT_EQ(ascii_case_find(Widen(it.a), Widen(it.b), it.start), found);
    EXPECT_EQ(ascii_case_contains(it.a, it.b), ascii_case_find(it.a, it.b) != std::string::npos);
  }
}

TEST(Ascii, CaseOrderAndEdges) {
  EXPECT_TRUE(ascii_case_equals("", ""));
  EXPECT_FALSE(ascii_case_equals("ab", "abc"));
  EXPECT_EQ(ascii_case_cmp("Hello World", "HELLO WORLD"), 0);
  EXPECT_EQ(ascii_case_cmp("ab", "abc"), -1);
  EXPECT_EQ(ascii_case_cmp("abc", "ab"), 1);
  // As signed values C4 is -60, below the 97 of a; as a wide unit it is 196, above it.
  EXPECT_LT(ascii_case_cmp("\xC4", "a"), 0);               // narrow bytes are signed
  EXPECT_GT(ascii_case_cmp(L"\x00C4", L"a"), 0);            // wide units are not
  // Both sides are folded before subtracting: 98 - 97 gives 1, where the raw characters would give
  // a negative result.
  EXPECT_EQ(ascii_case_cmp("B", "a"), 'b' - 'a');
  // Wide units beyond UTF-16 from a careless caller order without overflow.
  EXPECT_EQ(ascii_case_cmp(std::wstring(1, static_cast<wchar_t>(-1)), std::wstring(1, L'\x7FFFFFFF')), INT32_MAX);
  // An empty pattern is found at the start position even beyond the end, where std::string::find
  // would return npos.
  EXPECT_EQ(ascii_case_find("abc", "", 10), 10u);
  EXPECT_EQ(ascii_case_find("abc", "C", 3), std::string::npos);
  EXPECT_EQ(ascii_case_replace("abc", "", "x"), "abc");    // an empty pattern leaves the text as it is
  // The first two characters are replaced and the search goes on behind them, so the last A has no
  // partner left.
  EXPECT_EQ(ascii_case_replace("AaA", "aa", "b"), "bA");
  EXPECT_TRUE(ascii_isspace('\v') && ascii_isspace(' ') && !ascii_isspace(0xA0) && !ascii_isspace('\0'));
  EXPECT_EQ(ascii_tolower(0xC4), 0xC4);
}

TEST(Ascii, IntegersAgreeWithTheCLibrary) {
  // One generator serves all the types in turn, so each sees other texts; adding or moving a line
  // changes the texts of those after it.
  std::mt19937 rng(11);
  CheckIntegersAgainstCLibrary<int8_t>(rng);
  CheckIntegersAgainstCLibrary<uint8_t>(rng);
  CheckIntegersAgainstCLibrary<int16_t>(rng);
  CheckIntegersAgainstCLibrary<uint16_t>(rng);
  CheckIntegersAgainstCLibrary<int32_t>(rng);
  CheckIntegersAgainstCLibrary<uint32_t>(rng);
  CheckIntegersAgainstCLibrary<int64_t>(rng);
  CheckIntegersAgainstCLibrary<uint64_t>(rng);
}

// These texts are checked against fixed values because strtoll differs on some of them: it skips
// the space in " 1" and accepts the plus in "+1", while here both give 0.
TEST(Ascii, IntegersOutsideTheSharedGrammar) {
  struct Case {
    const char* text;
    int base;
    int64_t value;
  };
  // Values past 32 bits saturate, a prefix without digits gives 0, and so do the bases 1, 37 and
  // -2, which lie outside 2 to 36. "08" in base 0 is octal and stops at the 8.
  const Case cases[] = {
      {"42abc", 10, 42}, {" 1", 10, 0},  {"+1", 10, 0},    {"", 10, 0},     {"-", 10, 0},       {"0x1F", 16, 31},
      {"1F", 16, 31},    {"0x", 16, 0},  {"0x", 0, 0},     {"0x1F", 0, 31}, {"010", 0, 8},      {"0b101", 0, 5},
      {"0o17", 0, 15},   {"08", 0, 0},   {"0", 0, 0},      {"12", 0, 12},   {"0x1F", 10, 0},    {"0b11", 2, 3},
      {"-0b11", 2, -3},  {"0b", 2, 0},   {"-0x10", 0, -16}, {"0B1", 0, 1},  {"99999999999", 10, 2147483647},
      {"-99999999999", 10, -2147483648LL}, {"12", 1, 0},   {"12", 37, 0},   {"12", -2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int32_from_ascii(c.text, c.base), c.value) << c.text << " base " << c.base;
    EXPECT_EQ(int32_from_ascii(Widen(c.text), c.base), c.value) << "wide " << c.text;
  }
  // Starts at 7 to show that a failed parse writes 0 instead of leaving the variable alone.
  int32_t v = 7;
  const char* text = "0x";
  auto r = from_chars_int::from_chars(text, text + 2, v, 16);
  // A bare prefix is refused whole, with the pointer back at the start; strtoll would accept its 0
  // and stop at the x. In "08" below, the leading 0 is a number by itself, so one character is
  // consumed without error.
  EXPECT_EQ(r.ptr, text);
  EXPECT_EQ(r.ec, std::errc::invalid_argument);
  EXPECT_EQ(v, 0);
  text = "08";
  r = from_chars_int::from_chars(text, text + 2, v, 0);
  EXPECT_EQ(r.ptr, text + 1);
  EXPECT_EQ(r.ec, std::errc{});
  EXPECT_EQ(uint8_from_ascii("300"), 255);
  EXPECT_EQ(uint8_from_ascii("-1"), 0);
  EXPECT_EQ(int8_from_ascii("-129"), -128);
  // One more than the largest uint64_t, so it saturates; the int64_t text below is exactly the
  // minimum and must come through unchanged.
  EXPECT_EQ(uint64_from_ascii("18446744073709551616"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(int64_from_ascii("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  // Wide digits are read through their low byte; signs and prefixes are whole units.
  EXPECT_EQ(int32_from_ascii(std::wstring(L"\x0131\x0132")), 12);
  // The low byte of 012D is a minus, but the whole unit is not, so no number starts here. The
  // literal is split because the 5 would otherwise join the hex escape.
  EXPECT_EQ(int32_from_ascii(std::wstring(L"\x012D" L"5")), 0);
  // The low byte of 0178 is an x, yet the unit does not form a prefix: parsing stops after the 0.
  EXPECT_EQ(int32_from_ascii(std::wstring(L"0\x0178" L"1F"), 16), 0);
}

TEST(Ascii, Booleans) {
  // "256" guards against narrowing the number to a byte, which would make it 0. A number may have
  // a tail, as in "1x", whereas a word must be the whole text: "truex" is false below.
  for (const char* t : {"TRUE", "Yes", "t", "y", "2", "256", "1x", "007"}) {
    EXPECT_TRUE(bool_from_ascii(t)) << t;
    EXPECT_TRUE(bool_from_ascii(Widen(t))) << t;
  }
  for (const char* t : {"N", "false", "0", "00", "-1", "", "on", "truex", " 1"}) {
    EXPECT_FALSE(bool_from_ascii(t)) << t;
    EXPECT_FALSE(bool_from_ascii(Widen(t))) << t;
  }
  struct Case {
    const char* text;
    bool value;
    int consumed;  // -1: no match
  };
  // ScanBoolValue matches at the front and leaves the rest: "nope" is read as "no", two
  // characters, and "10" as its first digit only.
  const Case cases[] = {{"true", true, 4}, {"FALSE!", false, 5}, {"yes", true, 3}, {"nope", false, 2},
                        {"10", true, 1},   {"0", false, 1},      {"x", false, -1}, {"", false, -1}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a result that was never written shows up.
    bool value = !c.value;
    const char* first = c.text;
    const auto r = ScanBoolValue(first, first + std::strlen(first), value);
    if (c.consumed < 0) {
      EXPECT_EQ(r.ec, std::errc::invalid_argument);
      EXPECT_EQ(r.ptr, first);
      EXPECT_EQ(value, !c.value);  // left as it was
    } else {
      EXPECT_EQ(r.ec, std::errc{});
      EXPECT_EQ(r.ptr - first, c.consumed) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(Ascii, FloatsAgreeWithTheCLibrary) {
  std::mt19937 rng(5);
  // Chosen for the limits: 2.4703282292062328e-324 is just over half the smallest double and
  // rounds up to it, 3.4028236e38 is past the largest float and becomes infinity, and
  // 9007199254740993 is 2^53 + 1, a tie that goes to the even 2^53. "1e" and "1e+" have an
  // exponent without digits and read as 1.
  std::vector<std::string> texts = {"1e3",  "-0.5", ".5",   "5.",      "0",         "-0",   "1e400", "-1e400",
                                    "1e-400", "inf", "-INF", "Infinity", "4.9e-324", "2.4703282292062328e-324",
                                    "3.4028235e38", "3.4028236e38", "1e", "1e+", "1.5e-3x", "9007199254740993"};
  for (int i = 0; i < 4000; ++i) {
    std::string s = rng() % 4 == 0 ? "-" : "";
    // Any run of digits may come out empty, so texts such as "-" or ".e5" occur as well; strtod
    // then converts nothing and returns 0.
    s += RandomText(rng, "0123456789", rng() % 4 == 0 ? 30 : 8);
    if (rng() % 2) s += "." + RandomText(rng, "0123456789", 12);
    if (rng() % 2) {
      s += rng() % 2 ? "e" : "E";
      if (rng() % 2) s += rng() % 2 ? "-" : "+";
      s += std::to_string(rng() % 340);
    }
    texts.push_back(s);
  }
  for (const std::string& t : texts) {
    const double d = std::strtod(t.c_str(), nullptr);
    const float f = std::strtof(t.c_str(), nullptr);
    // Compared as bits so that -0 and 0 count as different.
    EXPECT_EQ(num::bits(double_from_ascii(t)), num::bits(d)) << t;
    // Checked against strtof, not the double cast to float: rounding twice can differ in the last
    // bit.
    EXPECT_EQ(num::bits(float_from_ascii(t)), num::bits(f)) << t;
  }
  // NaN has many bit patterns, so only its being NaN is checked.
  EXPECT_TRUE(std::isnan(double_from_ascii("NaN")));
  EXPECT_TRUE(std::isnan(float_from_ascii("nan")));
  // strtod would read " 1" and "+1" as 1 and "0x1p3x" as 8; here each text must give positive
  // zero.
  for (const char* t : {" 1", "+1", "", "-", ".", "e5", "0x1p3x"}) {
    EXPECT_EQ(num::bits(double_from_ascii(t)), 0u) << t;
  }
  EXPECT_EQ(from_ascii<double>(std::string_view("2.5")), 2.5);
}

TEST(Ascii, ScanAgainstAFormat) {
  // Reads three integers: ScanNextCommon moves both input and format past the text before the next
  // placeholder, the integer parser takes the digits, and ScanTail checks what remains of the
  // format.
  auto scan3 = [](std::string_view input, std::string_view format, int (&out)[3]) {
    const char* in = input.data();
    const char* inEnd = in + input.size();
    const char* f = format.data();
    const char* fEnd = f + format.size();
    for (int& v : out) {
      if (!ScanNextCommon(in, inEnd, f, fEnd)) return false;
      const auto r = from_chars_int::from_chars(in, inEnd, v, 10);
      if (r.ec != std::errc{}) return false;
      in = r.ptr;
    }
    return ScanTail(in, inEnd, f, fEnd);
  };
  int v[3] = {};
  // A space in the format also matches no space at all, and in the next input two spaces or a tab.
  // Input left over after the end of the format is accepted.
  EXPECT_TRUE(scan3("RGB(1,2,3)", "RGB({}, {}, {})", v));
  EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 123);
  EXPECT_TRUE(scan3("RGB(4,  5,\t6) tail", "RGB({}, {}, {})", v));
  EXPECT_EQ(v[2], 6);
  EXPECT_FALSE(scan3("rgb(1, 2, 3)", "RGB({}, {}, {})", v));
  // The closing bracket is missing: all three numbers are read and only ScanTail refuses.
  EXPECT_FALSE(scan3("RGB(1, 2, 3", "RGB({}, {}, {})", v));
  // Doubled braces in the format stand for one literal brace, so it reads as { number } [ number ]
  // } number, giving 7, 8 and 9.
  EXPECT_TRUE(scan3("{7}[8]}9", "{{{}}}[{}]}}{}", v));
  EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 789);
  EXPECT_FALSE(scan3("1 2 3 4", "{} {} {} {}", v));  // a placeholder left in the tail
  EXPECT_FALSE(scan3("1 2", "{} {", v));              // a lone brace
}
