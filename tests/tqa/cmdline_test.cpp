// Command-line declarations, parsing and the tokenizer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tqa/cmdline.h"

namespace {

using tqa::CCmdLine;

// Null becomes the text <null>, so a missing value compares as a string and stays distinct from an
// empty one. Characters are narrowed one at a time, which suits the plain ASCII texts used here.
std::string Value(const wchar_t* v) { return v == nullptr ? "<null>" : std::string(v, v + std::wcslen(v)); }

// Parses items (the program first) and returns what was printed.
std::string ParseCapturing(CCmdLine& line, std::vector<std::wstring> items, bool* result = nullptr) {
  testing::internal::CaptureStdout();
  const bool ok = line.Parse(std::move(items));
  // Text still buffered by stdio must reach the capture before it is read back.
  std::fflush(stdout);
  if (result != nullptr) *result = ok;
  return testing::internal::GetCapturedStdout();
}

TEST(CmdLine, OptionSpellings) {
  struct Case {
    std::vector<std::wstring> items;
    const char* output;
    const char* first;  // the first positional value
  };
  // A short name takes one dash, a long name one or two, and case is ignored. Items that match no
  // option, such as --o or -outputx, become positionals with their dashes kept.
  const Case cases[] = {
      {{L"p", L"-o=x"}, "x", "<null>"},
      {{L"p", L"-output=x"}, "x", "<null>"},
      {{L"p", L"--output=x"}, "x", "<null>"},
      {{L"p", L"--OUTPUT", L"x"}, "x", "<null>"},
      {{L"p", L"-O", L"-x"}, "-x", "<null>"},  // the next item is taken unexamined
      {{L"p", L"--o"}, "<null>", "--o"},
      {{L"p", L"-outputx"}, "<null>", "-outputx"},
      {{L"p", L"-"}, "<null>", "-"},
  };
  // Each case needs a fresh line, because a value once set survives later parses.
  for (const auto& c : cases) {
    CCmdLine line;
    ASSERT_TRUE(line.AddOpt(L"o", L"output", nullptr));
    ASSERT_TRUE(line.AddArg(L"in", nullptr));
    EXPECT_EQ(ParseCapturing(line, c.items), "");
    EXPECT_EQ(Value(line[L"output"]), c.output) << Value(c.items[1].c_str());
    EXPECT_EQ(Value(line[L"O"]), c.output);
    EXPECT_EQ(Value(line[0]), c.first);
  }
}

TEST(CmdLine, Flags) {
  CCmdLine line;
  ASSERT_TRUE(line.AddFlag(L"v", L"verbose", nullptr));
  ASSERT_TRUE(line.AddFlag(L"q", L"quiet", nullptr));
  ASSERT_TRUE(line.AddFlag(L"k", L"keep", nullptr));
  // Names match only in full: -verb is too short and -verbosely too long, so both become
  // positionals 0 and 1. The flag given as -quiet=1 draws a warning but still stores 1.
  EXPECT_EQ(ParseCapturing(line, {L"p", L"-verb", L"-verbosely", L"-v", L"-quiet=1"}),
            "Warning: Flag quiet(q) cannot take a value.\n");
  EXPECT_EQ(Value(line[L"verbose"]), "true");
  EXPECT_EQ(Value(line[L"q"]), "1");
  // A flag that was not given reads as null, not as the text false.
  EXPECT_EQ(Value(line[L"keep"]), "<null>");
  EXPECT_EQ(Value(line[0]), "-verb");
  EXPECT_EQ(Value(line[1]), "-verbosely");
  EXPECT_EQ(line.nArgs(), 2u);
  // Given again: a warning, and the first value stays.
  EXPECT_EQ(ParseCapturing(line, {L"p", L"-q=2"}),
            "Warning: Flag quiet(q) cannot take a value.\n"
            "Warning: Option quiet(q) redefined; already defined as 1.\n");
  EXPECT_EQ(Value(line[L"q"]), "1");
  // The positional count restarts with each parse, while the value of q from the earlier parse
  // remains.
  EXPECT_EQ(line.nArgs(), 0u);
}

TEST(CmdLine, PositionalsAndDefaults) {
  CCmdLine line;
  ASSERT_TRUE(line.AddArg(L"a", nullptr));
  ASSERT_TRUE(line.AddArg(L"b", L"bee"));
  ASSERT_TRUE(line.AddOpt(L"n", L"number", L"7"));
  // Short, long and positional names share one space that ignores case: A clashes with a, NUMBER
  // with number, and B with the positional b.
  EXPECT_FALSE(line.AddArg(L"A", nullptr));
  EXPECT_FALSE(line.AddOpt(L"x", L"NUMBER", nullptr));
  EXPECT_FALSE(line.AddFlag(L"B", L"other", nullptr));
  EXPECT_FALSE(line.AddFlag(L"z", nullptr, nullptr));
  EXPECT_FALSE(line.AddArg(nullptr, nullptr));
  EXPECT_TRUE(line.ArgExists(L"NuMbEr"));
  EXPECT_FALSE(line.ArgExists(L"missing"));
  // An empty text applies no defaults.
  EXPECT_TRUE(line.Parse(L""));
  EXPECT_EQ(Value(line[L"n"]), "<null>");
  // The values one and two fill a and b. The third has no declaration, so it is reached by index 2
  // or by the name Unnamed.
  EXPECT_EQ(ParseCapturing(line, {L"p", L"one", L"two", L"three"}), "");
  EXPECT_EQ(line.nArgs(), 3u);
  EXPECT_EQ(Value(line[2]), "three");
  EXPECT_EQ(Value(line[L"Unnamed"]), "three");
  EXPECT_EQ(Value(line[3]), "<null>");
  EXPECT_EQ(Value(line[-1]), "<null>");
  EXPECT_EQ(Value(line[L"n"]), "7");

  CCmdLine strict;
  strict.allowExtraArgs = false;
  ASSERT_TRUE(strict.AddArg(L"a", nullptr));
  ASSERT_TRUE(strict.AddArg(L"b", L"bee"));
  bool ok = true;
  // The third value exceeds the two declared positionals, so the parse fails, but the values
  // stored before the error remain readable.
  EXPECT_EQ(ParseCapturing(strict, {L"p", L"one", L"two", L"three"}, &ok), "Error: Too many arguments.\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Value(strict[1]), "two");
  // Only one positional this time: the second takes its default.
  CCmdLine fresh = strict;
  EXPECT_TRUE(fresh.Parse(std::vector<std::wstring>{L"p", L"uno"}));
  EXPECT_EQ(Value(fresh[0]), "uno");
  // The copy was taken after strict had parsed, so b already holds two. A parse that gives no
  // second positional leaves that value in place, and bee is not applied.
  EXPECT_EQ(Value(fresh[1]), "two");
}

// An option that takes its value from the next item but comes last: a warning, no value
// read past the list, the default if it has one.
TEST(CmdLine, OptionLastWithoutValue) {
  CCmdLine line;
  ASSERT_TRUE(line.AddOpt(L"o", L"output", nullptr));
  ASSERT_TRUE(line.AddOpt(L"l", L"level", L"3"));
  EXPECT_EQ(ParseCapturing(line, {L"p", L"-o"}), "Warning: Option output(o) needs a value; none given.\n");
  EXPECT_EQ(Value(line[L"o"]), "<null>");
  EXPECT_EQ(line.nArgs(), 0u);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(line.Parse(L"prog --level"));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Option level(l) needs a value; none given.\n");
  EXPECT_EQ(Value(line[L"level"]), "3");
  // The raw form with a count: nothing beyond count is read.
  const wchar_t* items[] = {L"p", L"-o", L"beyond"};
  testing::internal::CaptureStdout();
  CCmdLine raw;
  ASSERT_TRUE(raw.AddOpt(L"o", L"output", nullptr));
  // The count of 2 covers p and -o only. The array does hold a third item, so taking it as the
  // value would show up below.
  EXPECT_TRUE(raw.Parse(2, items));
  std::fflush(stdout);
  // Called to end the capture; the text itself is not compared.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Value(raw[L"o"]), "<null>");
}

TEST(CmdLine, Tokenizer) {
  struct Case {
    const wchar_t* text;
    std::vector<std::wstring> tokens;
  };
  // Quotes that open a token are stripped, while quotes inside one are kept and still protect the
  // space between them. Leading white space yields an empty first token, and an unclosed quote
  // runs to the end of the text.
  const Case cases[] = {
      {L"prog \"a b\" c\"d e\"f", {L"prog", L"a b", L"c\"d e\"f"}},
      {L" lead", {L"", L"lead"}},
      {L"a \t\r\n b  ", {L"a", L"b"}},
      {L"\"\"", {L""}},
      {L"\"", {L""}},
      {L"x \"open quote", {L"x", L"open quote"}},
      {L"", {}},
  };
  for (const auto& c : cases) {
    // ArgParse takes a pointer to non-const characters, so the literal is copied into a writable
    // string.
    std::wstring text = c.text;
    EXPECT_EQ(tqa::ArgParse(text.data()), c.tokens) << Value(c.text);
  }
  EXPECT_TRUE(tqa::ArgParse(static_cast<wchar_t*>(nullptr)).empty());
  std::wstring text = L"a b c d";
  wchar_t* tokens[2];
  // On entry count is the number of slots in tokens, on return the number of tokens found. Here 4
  // comes back for 2 slots, so a caller must not use it unchecked as an index limit.
  int count = 2;
  tqa::ArgParse(text.data(), tokens, count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(Value(tokens[1]), "b");
}

// Only the first 28 tokens of a text, the program's included, are parsed; copies are deep.
TEST(CmdLine, TextTokenLimitAndCopies) {
  std::wstring text = L"prog";
  // This makes 40 tokens with prog. The 28 that are kept include prog, which leaves 27
  // positionals, the last being a27 at index 26.
  for (int i = 1; i < 40; ++i) text += L" a" + std::to_wstring(i);
  CCmdLine line;
  ASSERT_TRUE(line.Parse(text.c_str()));
  EXPECT_EQ(line.nArgs(), 27u);
  EXPECT_EQ(Value(line[26]), "a27");
  CCmdLine copy = line;
  // Overwriting the source shows that the copy does not lean on its storage.
  line = CCmdLine();
  EXPECT_EQ(Value(copy[0]), "a1");
}

}  // namespace
