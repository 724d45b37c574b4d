// Path text operations, narrow and wide, against tables of cases; wildcard matching
// also against Python's fnmatch.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/path.h"
#include "tqa/strings.h"

namespace p = tqa::path;

namespace {

// Inputs are narrow texts; the wide form runs the same case on the widened texts and
// its result is compared after narrowing.
std::string Out(const std::string& s) { return s; }
// Overload resolution on the result type lets Apply and Split wrap a call in Out without knowing
// whether the path function gave narrow text, wide text or a bool.
std::string Out(const std::wstring& s) { return tqa::toutf8(s); }
// Predicates become the words that the table's expected column holds. A const char* argument would
// also land here, because pointer to bool is a standard conversion and beats building a
// std::string, so results passed to Out need to be real string objects.
std::string Out(bool b) { return b ? "true" : "false"; }
// S appears only in the return type, so it can't be deduced and callers must name it, as in
// In<S>(a). The constexpr branch discards the return that doesn't fit S; with a plain if, both
// returns would have to convert to S and neither width would compile.
template <class S>
S In(const std::string& s) {
  if constexpr (std::is_same_v<S, std::string>) return s;
  else return tqa::towide(s);
}

// Turns a row's operation name into a call at width S and brings the result back to narrow text,
// so one expected string serves both widths. Operations with one operand leave y unread, and sep
// reaches only the calls that list it.
template <class S>
std::string Apply(const std::string& op, const std::string& a, const std::string& b, char sep) {
  const S x = In<S>(a), y = In<S>(b);
  if (op == "MakePath") return Out(p::MakePath(x, y, sep));
  if (op == "MakeFilename") return Out(p::MakeFilename(x, y));
  if (op == "GetDirectory") return Out(p::GetDirectory(x));
  if (op == "GetFilename") return Out(p::GetFilename(x));
  if (op == "GetExtension") return Out(p::GetExtension(x));
  if (op == "RemoveExtension") return Out(p::RemoveExtension(x));
  if (op == "ChangeExtension") return Out(p::ChangeExtension(x, y));
  if (op == "GetFirstPathItem") return Out(p::GetFirstPathItem(x));
  if (op == "ExpandRelativePath") return Out(p::ExpandRelativePath(x, y, sep));
  if (op == "RelativePath") return Out(p::RelativePath(x, y, sep));
  if (op == "IsSamePath") return Out(p::IsSamePath(x, y));
  if (op == "InDirectory") return Out(p::InDirectory(x, y));
  if (op == "IsChildOfDirectory") return Out(p::IsChildOfDirectory(x, y));
  if (op == "IsUNCPath") return Out(p::IsUNCPath(x));
  if (op == "IsUnixPath") return Out(p::IsUnixPath(x));
  if (op == "IsWindowsPath") return Out(p::IsWindowsPath(x));
  if (op == "IsURL") return Out(p::IsURL(x));
  if (op == "ConvertSlashes") return Out(p::ConvertSlashes(x, sep));
  if (op == "AppendLeadingSlash") return Out(p::AppendLeadingSlash(x, sep));
  if (op == "AppendTrailingSlash") return Out(p::AppendTrailingSlash(x, sep));
  if (op == "RemoveLeadingSlash") return Out(p::RemoveLeadingSlash(x));
  if (op == "RemoveTrailingSlash") return Out(p::RemoveTrailingSlash(x));
  if (op == "MakeSafeFilename") return Out(p::MakeSafeFilename(x));
  if (op == "WildcardMatch") return Out(p::WildcardMatch(x, y));
  // CommonParent takes a list while a row has just two text columns, so the digit in the name
  // gives the list's length. The empty list doesn't fit this scheme and is checked in
  // SplitAndJoin.
  if (op == "CommonParent2") return Out(p::CommonParent(std::vector<S>{x, y}));
  if (op == "CommonParent1") return Out(p::CommonParent(std::vector<S>{x}));
  // A misspelled name must be reported here, since the empty string returned next would pass
  // unnoticed in a row that expects "". The nonfatal macro is required: gtest's fatal ones return
  // without a value and don't compile in a function that returns a string.
  ADD_FAILURE() << "unknown operation " << op;
  return {};
}

struct Case {
  // Must equal one of the names compared in Apply, letter for letter.
  const char* op;
  const char* a;
  const char* b;
  // Rows with 0 use operations to which Apply passes no separator.
  char sep;
  // Compared by content, not by address, because Apply returns a std::string.
  const char* expected;
};

// Some rows fix choices that are easy to break. RelativePath from "/a" to "b" expects "../../b"
// because the root counts as an item of its own, so two items have to be climbed. CommonParent of
// two paths takes its spelling from the first ("/x/A", not "/x/a") and joins with '/', while a
// single path keeps its backslashes. The pattern "x|" matches empty text through its empty second
// alternative.
const Case kCases[] = {
    {"MakePath", "", "n", '/', "n"},
    {"MakePath", "a", "/b", '\\', "a\\/b"},
    {"MakePath", "a\\", "b", '/', "a\\b"},
    {"MakeFilename", "x", ".seq", '/', "x.seq"},
    {"GetDirectory", "a/b/c", "", 0, "a/b"},
    {"GetDirectory", "a//b//c", "", 0, "a/b"},
    {"GetDirectory", "a/b/", "", 0, "a/b"},
    {"GetDirectory", "/file", "", 0, ""},
    {"GetDirectory", "file", "", 0, ""},
    {"GetDirectory", "C:\\x", "", 0, "C:"},
    {"GetDirectory", "\\\\srv\\share\\f", "", 0, "\\\\srv\\share"},
    {"GetDirectory", "\\\\\\srv\\share\\f", "", 0, "\\\\srv\\share"},
    {"GetDirectory", "\\\\srv", "", 0, ""},
    {"GetDirectory", "", "", 0, ""},
    {"GetFilename", "dir/", "", 0, ""},
    {"GetFilename", "a\\b/c.txt", "", 0, "c.txt"},
    {"GetFilename", "name", "", 0, "name"},
    {"GetExtension", "archive.tar.gz", "", 0, ".gz"},
    {"GetExtension", "dir.old/readme", "", 0, ""},
    {"GetExtension", ".profile", "", 0, ".profile"},
    {"GetExtension", "file.", "", 0, "."},
    {"GetExtension", "dir.d/file", "", 0, ""},
    {"RemoveExtension", "a.tar.gz", "", 0, "a.tar"},
    {"RemoveExtension", "dir/.profile", "", 0, "dir/"},
    {"RemoveExtension", "dir.d\\file", "", 0, "dir.d\\file"},
    {"ChangeExtension", "dir.old/readme", ".txt", 0, "dir.old/readme.txt"},
    {"ChangeExtension", "a.txt", "bak", 0, "abak"},
    {"ChangeExtension", "a.txt", "", 0, "a"},
    {"GetFirstPathItem", "\\a\\b", "", 0, "/"},
    {"GetFirstPathItem", "C:\\a", "", 0, "C:"},
    {"GetFirstPathItem", "//", "", 0, ""},
    {"CommonParent2", "C:\\a\\b\\f1", "C:\\a\\c\\f2", 0, "C:/a"},
    {"CommonParent2", "/x/A/f", "\\x\\a\\g", 0, "/x/A"},
    {"CommonParent2", "a/f", "b/g", 0, ""},
    {"CommonParent1", "C:\\a\\f", "", 0, "C:\\a"},
    {"ExpandRelativePath", "c:/a/b", "../c", '\\', "c:\\a\\c"},
    {"ExpandRelativePath", "/a", "../../x", '/', "x"},
    {"ExpandRelativePath", "\\\\srv\\share", "d", '\\', "\\\\srv\\share\\d"},
    {"ExpandRelativePath", "/base", "x/./y", '\\', "/base\\y"},
    {"ExpandRelativePath", "/base", "C:\\z", '/', "/base/C:/z"},
    {"RelativePath", "C:\\a\\b", "c:\\a\\c\\d", '/', "../c/d"},
    {"RelativePath", "C:\\a", "D:\\b", '/', "D:\\b"},
    {"RelativePath", "/a", "b", '/', "../../b"},
    {"RelativePath", "/a/b", "/A/B/", '/', ""},
    {"RelativePath", "", "x/y", '/', "x/y"},
    {"IsSamePath", "C:\\Data\\X", "c:/data/x/", 0, "true"},
    {"IsSamePath", "/a", "a", 0, "false"},
    {"IsSamePath", "\\\\srv\\a", "srv/a", 0, "true"},
    {"IsSamePath", "a/./b", "a/b", 0, "false"},
    {"InDirectory", "C:\\d", "c:/D/f", 0, "true"},
    {"InDirectory", "C:\\d", "c:/d/e/f", 0, "false"},
    {"InDirectory", "", "f", 0, "true"},
    {"InDirectory", "d", "d", 0, "false"},
    {"IsChildOfDirectory", "/a", "/A/b/c", 0, "true"},
    {"IsChildOfDirectory", "/a", "/a/", 0, "false"},
    {"IsChildOfDirectory", "/a", "/b/a", 0, "false"},
    {"IsUNCPath", "\\/x", "", 0, "true"},
    {"IsUNCPath", "/", "", 0, "false"},
    {"IsUnixPath", "/", "", 0, "true"},
    {"IsUnixPath", "\\a", "", 0, "true"},
    {"IsUnixPath", "//a", "", 0, "false"},
    {"IsWindowsPath", "c:", "", 0, "true"},
    {"IsWindowsPath", "1:", "", 0, "false"},
    {"IsURL", "http://x", "", 0, "true"},
    {"IsURL", "file:\\\\", "", 0, "true"},
    {"IsURL", "a:/", "", 0, "false"},
    {"IsURL", "://x", "", 0, "false"},
    {"ConvertSlashes", "a\\b/c", "", '\\', "a\\b\\c"},
    {"AppendLeadingSlash", "a", "", '\\', "\\a"},
    {"AppendLeadingSlash", "/a", "", '\\', "/a"},
    {"AppendLeadingSlash", "", "", '/', ""},
    {"AppendTrailingSlash", "a", "", '/', "a/"},
    {"AppendTrailingSlash", "a\\", "", '/', "a\\"},
    {"RemoveLeadingSlash", "//a", "", 0, "/a"},
    {"RemoveTrailingSlash", "a//", "", 0, "a/"},
    {"RemoveTrailingSlash", "", "", 0, ""},
    {"MakeSafeFilename", "a:b/c.txt", "", 0, "a_b_c_txt"},
    {"MakeSafeFilename", "\"*.<>?\\|x", "", 0, "________x"},
    {"WildcardMatch", "*.seq|*.csq", "REC.SEQ", 0, "true"},
    {"WildcardMatch", "*.seq|*.csq", "x.csq", 0, "true"},
    {"WildcardMatch", "*.seq|*.csq", "x.seq.bak", 0, "false"},
    {"WildcardMatch", "a*b", "ab", 0, "true"},
    {"WildcardMatch", "a*b", "aXYb", 0, "true"},
    {"WildcardMatch", "?", "", 0, "false"},
    {"WildcardMatch", "", "", 0, "true"},
    {"WildcardMatch", "", "a", 0, "false"},
    {"WildcardMatch", "*", "", 0, "true"},
    {"WildcardMatch", "*", "any/thing", 0, "true"},
    {"WildcardMatch", "x|", "", 0, "true"},
    {"WildcardMatch", "libtqafile*.so", "libtqafileJNI.so", 0, "true"},
    {"WildcardMatch", "a**?", "a", 0, "false"},
};

template <class S>
void RunTable() {
  for (const Case& c : kCases) {
    // A nonfatal check, so one bad row doesn't hide the rows after it. The 0 separator is printed
    // as a space to keep a NUL byte out of the message.
    EXPECT_EQ(Apply<S>(c.op, c.a, c.b, c.sep), c.expected)
        << c.op << "(" << c.a << ", " << c.b << ", '" << (c.sep ? c.sep : ' ') << "')";
  }
}

// Narrows each piece after splitting, so both widths can be compared with the same Parts value.
template <class S>
std::vector<std::string> Split(const std::string& path) {
  // Fresh for each call, so the result doesn't depend on whether SplitPath clears the vector or
  // appends to it.
  std::vector<S> parts;
  p::SplitPath(parts, In<S>(path));
  std::vector<std::string> out;
  for (const S& s : parts) out.push_back(Out(s));
  return out;
}

using Parts = std::vector<std::string>;

}  // namespace

TEST(Path, Table) {
  RunTable<std::string>();
  RunTable<std::wstring>();
}

// One leading slash of either kind yields the item "/", whereas two yield none: "\\a\\b" gives
// three pieces but "\\\\srv\\share" only two. Splitting therefore loses the UNC mark. Repeated and
// trailing slashes add no empty pieces, and "." and ".." are passed through unresolved.
TEST(Path, SplitAndJoin) {
  const std::pair<std::string, Parts> cases[] = {
      {"C:\\data\\x.seq", {"C:", "data", "x.seq"}},
      {"/a//b/", {"/", "a", "b"}},
      {"\\a\\b", {"/", "a", "b"}},
      {"\\\\srv\\share", {"srv", "share"}},
      {"", {}},
      {"//", {}},
      {"/", {"/"}},
      {"a/./../b", {"a", ".", "..", "b"}},
  };
  for (const auto& [path, parts] : cases) {
    EXPECT_EQ(Split<std::string>(path), parts) << path;
    EXPECT_EQ(Split<std::wstring>(path), parts) << path;
  }
  // The root item already ends in a slash, so no separator follows it and the '\\' asked for
  // doesn't appear.
  EXPECT_EQ(p::JoinPath(std::vector<std::string>{"/", "a"}, '\\'), "/a");
  EXPECT_EQ(p::JoinPath(std::vector<std::wstring>{L"C:", L"a", L"b"}, '\\'), L"C:\\a\\b");
  EXPECT_EQ(p::JoinPath(std::vector<std::string>{}, '/'), "");
  EXPECT_EQ(p::CommonParent(std::vector<std::wstring>{}), L"");
}

// Case folding touches ASCII letters only; other units compare exactly, in both widths.
TEST(Path, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(p::IsSamePath(std::string("A/B"), std::string("a/b")));
  // The last bytes, 0x84 and 0xA4, differ by 0x20, the same distance as between 'A' and 'a'.
  // Folding by that bit without first checking for a letter would make these two equal.
  EXPECT_FALSE(p::IsSamePath(std::string("\xC3\x84"), std::string("\xC3\xA4")));  // Ä vs ä
  EXPECT_FALSE(p::IsSamePath(std::wstring(L"\u00C4"), std::wstring(L"\u00E4")));
  // '*' takes x, the accented letter matches itself, and '?' takes Z as one unit.
  EXPECT_TRUE(p::WildcardMatch(std::wstring(L"*\u00E9?"), std::wstring(L"x\u00E9Z")));
  EXPECT_FALSE(p::WildcardMatch(std::wstring(L"\u00C9"), std::wstring(L"\u00E9")));
  // A wide unit whose low byte is an ASCII letter is not that letter.
  EXPECT_FALSE(p::WildcardMatch(std::wstring(L"a"), std::wstring(1, wchar_t(0x0161))));
  // 0x0143 has the low byte 0x43, which is 'C', so cutting the unit down to a char would turn this
  // text into a drive prefix.
  EXPECT_FALSE(p::IsWindowsPath(std::wstring(L"\u0143:")));
}

// Random patterns over a small alphabet against Python's fnmatch (which has the same
// '*' and '?' and, for texts without '[', no other special character).
TEST(Path, WildcardAgreesWithFnmatch) {
  // The fixed seed makes a failure repeatable. The standard defines this generator's output, and
  // plain % is used instead of a distribution, whose results may differ between libraries.
  std::mt19937 rng(7);
  // Neither alphabet may gain a tab or a newline, since those separate the fields and the cases in
  // the input text.
  const char patChars[] = "aAb*?/.|";
  const char nameChars[] = "aAbB/.";
  std::string input;
  std::vector<std::pair<std::string, std::string>> cases;
  for (int i = 0; i < 3000; ++i) {
    std::string pat, name;
    // Lengths run from 0 to 7 here and 0 to 9 for names, so empty patterns and empty names occur
    // too. The - 1 keeps the literal's terminating NUL from being drawn.
    for (int k = static_cast<int>(rng() % 8); k > 0; --k) pat += patChars[rng() % (sizeof patChars - 1)];
    for (int k = static_cast<int>(rng() % 10); k > 0; --k) name += nameChars[rng() % (sizeof nameChars - 1)];
    cases.emplace_back(pat, name);
    input += pat + "\t" + name + "\n";
  }
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("cases.txt"), input);
  // The answer is read by position: character i belongs to case i, in the order the lines were
  // written.
  const std::string got = tqatest::Peer("path_fnmatch.py", {dir.file("cases.txt")});
  // Fatal, because a shorter answer would make the loop index past its end. Extra characters after
  // the last case are tolerated.
  ASSERT_GE(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const bool want = got[i] == '1';
    EXPECT_EQ(p::WildcardMatch(cases[i].first, cases[i].second), want) << cases[i].first << " / " << cases[i].second;
    EXPECT_EQ(p::WildcardMatch(tqa::towide(cases[i].first), tqa::towide(cases[i].second)), want);
  }
}

// Patterns with more than 63 character tests take the general set representation.
TEST(Path, WildcardLongPatterns) {
  // Each '?' takes exactly one character, so 70 of them reject both 69 and 71.
  const std::string q70(70, '?');
  EXPECT_TRUE(p::WildcardMatch(q70, std::string(70, 'x')));
  EXPECT_FALSE(p::WildcardMatch(q70, std::string(69, 'x')));
  EXPECT_FALSE(p::WildcardMatch(q70, std::string(71, 'x')));
  // 64 letters plus the final b make 65 character tests; the stars aren't counted. The text of 63
  // letters fails because a star can't stand in for the missing one.
  const std::string many = "*" + std::string(64, 'a') + "*b";
  EXPECT_TRUE(p::WildcardMatch(many, std::string(200, 'A') + "b"));
  EXPECT_FALSE(p::WildcardMatch(many, std::string(200, 'a')));
  EXPECT_FALSE(p::WildcardMatch(many, std::string(63, 'a') + "b"));
  // The tests of all alternatives add up: x and the 64 accented letters make 65, though neither
  // alternative needs that many alone.
  EXPECT_TRUE(p::WildcardMatch(std::wstring(L"x|") + std::wstring(64, L'\u00E9') + L"*",
                               std::wstring(64, L'\u00E9') + L"tail"));
  // These two straddle the limit. 63 letters and a star are 63 tests, with the star matching
  // nothing; replacing it with '?' gives 64, and that last test finds no character left.
  EXPECT_TRUE(p::WildcardMatch(std::string(63, 'a') + "*", std::string(63, 'a')));
  EXPECT_FALSE(p::WildcardMatch(std::string(63, 'a') + "?", std::string(63, 'a')));
}
