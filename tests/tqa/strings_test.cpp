// String helpers: splitting, replacing and trimming against Python's str and re,
// printf formatting against Python's % operator, comparisons against the C library,
// and the bounds of the character-array copies.

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "text_checks.h"
#include "tqa/strings.h"

using namespace tqa;
using textcheck::Hex;
using textcheck::RandomText;

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(Strings, AffixesAndContains) {
  EXPECT_TRUE(Contains("", ""));
  EXPECT_TRUE(Contains("abc", ""));
  EXPECT_TRUE(Contains("abc", "bc"));
  EXPECT_FALSE(Contains("abc", "abcd"));
  EXPECT_TRUE(Contains(L"\xD83D\xDE00x", L"\xDE00"));  // code units, not characters
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_TRUE(StartsWith("abc", "ab"));
  EXPECT_FALSE(StartsWith("ab", "abc"));
  EXPECT_FALSE(StartsWith("abc", "AB"));
  EXPECT_TRUE(EndsWith(L"abc", L"bc"));
  EXPECT_FALSE(EndsWith(L"bc", L"abc"));
  EXPECT_TRUE(EndsWith(std::string_view("a\0b", 3), std::string_view("\0b", 2)));
}

TEST(Strings, SplitReplaceTrimAgreeWithPython) {
  std::mt19937 rng(42);
  std::vector<std::string> texts = {"", ",", "a,,b", "a;b,c", "a,", "aaa", " \t a b \r\n\v\f", "\t \t"};
  for (int i = 0; i < 400; ++i) texts.push_back(RandomText(rng, "a,;b \t\r\n\v\f\x80\xff", 20));
  std::string input;
  for (const auto& t : texts) input += Hex(t) + "\n";
  // One line per text: split fields, then Replace(aa -> b), Replace(a -> <a>), Trim.
  const auto lines = textcheck::PythonLines(R"(
import re, sys
for line in open(sys.argv[1]):
    t = bytes.fromhex(line.strip())
    fields = ','.join(p.hex() for p in re.split(b'[,;]', t))
    print(fields, t.replace(b'aa', b'b').hex(), t.replace(b'a', b'<a>').hex(),
          t.strip(b' \t\r\n\v\f').hex(), sep='|')
)", input);
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    std::string ours;
    const auto fields = Split(t, ",;");
    const auto views = SplitView(t, ",;");
    ASSERT_EQ(fields.size(), views.size());
    for (size_t k = 0; k < fields.size(); ++k) {
      EXPECT_EQ(fields[k], views[k]);
      // Views point into the caller's text.
      EXPECT_TRUE(views[k].data() >= t.data() && views[k].data() + views[k].size() <= t.data() + t.size());
      ours += (k ? "," : "") + Hex(fields[k]);
    }
    ours += "|" + Hex(Replace(t, "aa", "b")) + "|" + Hex(Replace(t, "a", "<a>")) + "|" + Hex(Trim(t));
    EXPECT_EQ(ours, lines[i]) << "text " << Hex(t);
  }
}

TEST(Strings, SplitEdges) {
  EXPECT_EQ(Split("a,b", ""), std::vector<std::string>{"a,b"});
  EXPECT_EQ(Split("", ","), std::vector<std::string>{""});
  // Wide sets: units above 0xFF split, and a unit whose low byte is a delimiter does not.
  EXPECT_EQ(Split(std::wstring(L"a\x2028" L"b,c"), L",\x2028"), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(Split(std::wstring(L"a\x012C" L"b,c"), L","), (std::vector<std::wstring>{L"a\x012C" L"b", L"c"}));
  EXPECT_EQ(SplitView(std::wstring_view(L"x;;"), L";"), (std::vector<std::wstring_view>{L"x", L"", L""}));
}

TEST(Strings, JoinAndReplaceEdges) {
  EXPECT_EQ(Join({}, ", "), "");
  EXPECT_EQ(Join({"a"}, ", "), "a");
  EXPECT_EQ(Join({"a", "", "b"}, ", "), "a, , b");
  EXPECT_EQ(Join(std::vector<std::wstring>{L"a", L"b"}, L"\\"), L"a\\b");
  EXPECT_EQ(Replace("aaa", "aa", "b"), "ba");
  EXPECT_EQ(Replace("abc", "", "x"), "abc");  // an empty pattern leaves the text as it is
  EXPECT_EQ(Replace("", "", "x"), "");
  EXPECT_EQ(Replace("xax", "x", "xx"), "xxaxx");  // the replacement is not searched again
  EXPECT_EQ(Trim("  a  b \t"), "a  b");
}

TEST(Strings, PrintfAgreesWithPython) {
  const std::string ours = strprintf("%d|%5.2f|%s|%x|%-4s|%e|%05d|%%|%c", -42, 3.14159, "text", 255u, "ab",
                                     12345.678, 7, 'Z');
  const std::string python = tqatest::Python(R"(
print('%d|%5.2f|%s|%x|%-4s|%e|%05d|%%|%c' % (-42, 3.14159, 'text', 255, 'ab', 12345.678, 7, 'Z'), end='')
)");
  EXPECT_EQ(ours, python);
  EXPECT_EQ(strprintf("%s", ""), "");
  const std::string big(5000, 'q');
  EXPECT_EQ(strprintf("<%s>", big.c_str()), "<" + big + ">");
}

TEST(Strings, CopyAndAppendStayInBounds) {
  // Canary bytes around the destination show any write outside it.
  struct Case {
    const char* dst;
    const char* src;
    int size;
    bool cat;
    const char* expect;  // the buffer's first `size` bytes as a C string
  };
  const Case cases[] = {
      {"", "hello", 1, false, ""},      {"", "hello", 6, false, "hello"}, {"", "hello", 3, false, "he"},
      {"", "hello", 0, false, nullptr}, {"", "hello", -5, false, nullptr}, {"ab", "cd", 5, true, "abcd"},
      {"ab", "cd", 4, true, "abc"},     {"abc", "de", 4, true, "abc"},      {"ab", "cd", 0, true, nullptr},
      {"ab", "cd", -1, true, nullptr},  {"", "", 1, true, ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    char* dst = buffer + 8;
    std::memcpy(dst, c.dst, std::strlen(c.dst) + 1);
    char* result = c.cat ? StrCat(dst, c.src, c.size) : StrCpy(dst, c.src, c.size);
    EXPECT_EQ(result, dst);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], '#') << "write before the buffer";
    const int size = c.size > 0 ? c.size : 0;
    const size_t kept = std::strlen(c.dst) + 1;
    for (size_t i = 8 + std::max<size_t>(static_cast<size_t>(size), kept); i < sizeof buffer; ++i)
      EXPECT_EQ(buffer[i], '#') << "write after the buffer, size " << c.size;
    if (c.expect) {
      EXPECT_STREQ(dst, c.expect);
    } else {
      EXPECT_STREQ(dst, c.dst) << "size " << c.size << " must write nothing";
    }
  }
  // A destination without a terminator within its size gets nothing appended.
  char full[4] = {'a', 'b', 'c', 'd'};
  StrCat(full, "x", 4);
  EXPECT_EQ(std::string(full, 4), "abcd");
  wchar_t wide[4];
  StrCpy(wide, L"wide text", 4);
  EXPECT_EQ(std::wstring(wide), L"wid");
  StrCat(wide, L"x", 4);
  EXPECT_EQ(std::wstring(wide), L"wid");
}

TEST(Strings, ComparisonsAgreeWithTheCLibrary) {
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    const std::string a = RandomText(rng, "aAbBzZ\xe9\x80\x01[_", 5);
    const std::string b = RandomText(rng, "aAbBzZ\xe9\x80\x01[_", 5);
    EXPECT_EQ(StrCmp(a.c_str(), b.c_str()), Sign(std::strcmp(a.c_str(), b.c_str())));
    const size_t n = rng() % 6;
    EXPECT_EQ(StrNCmp(a.c_str(), b.c_str(), n), Sign(std::strncmp(a.c_str(), b.c_str(), n)));
    // The test runs in the classic C locale, where strcasecmp folds the ASCII letters only.
    EXPECT_EQ(StrICmp(a.c_str(), b.c_str()), Sign(strcasecmp(a.c_str(), b.c_str()))) << a << " " << b;
    std::wstring wa, wb;
    for (unsigned char c : a) wa += static_cast<wchar_t>(c);
    for (unsigned char c : b) wb += static_cast<wchar_t>(c);
    EXPECT_EQ(StrCmp(wa.c_str(), wb.c_str()), Sign(std::wcscmp(wa.c_str(), wb.c_str())));
    EXPECT_EQ(StrNCmp(wa.c_str(), wb.c_str(), n), Sign(std::wcsncmp(wa.c_str(), wb.c_str(), n)));
  }
  EXPECT_EQ(StrCmp("\xe9t\xe9", "z"), 1);
  EXPECT_EQ(StrCmp(L"\xFFFF", L"a"), 1);
  EXPECT_EQ(StrICmp(L"ABC", L"abc"), 0);
  EXPECT_EQ(StrICmp(L"\x00C9", L"\x00E9"), -1);  // only ASCII letters fold
}
