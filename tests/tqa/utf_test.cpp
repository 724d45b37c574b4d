// UTF-8 <-> UTF-16 conversion against Python's codecs.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqa/strings.h"

using tqa::toutf8;
using tqatest::Hex;
using tqa::towide;

namespace {

// Narrows unit by unit without converting, so the input must already hold UTF-16 units; a value
// above 0xFFFF would lose its high bits.
std::u16string U16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

// Random byte strings biased toward the interesting UTF-8 ranges.
std::vector<std::string> RandomUtf8Inputs(size_t count) {
  // The seed is fixed, so a mismatch comes back with the same inputs on the next run.
  std::mt19937 rng(12345);
  // 0x80, 0x8F, 0x90, 0x9F, 0xA0 and 0xBF sit at the edges of the second-byte ranges that leads
  // E0, ED, F0 and F4 allow; C0, C1 and F5 upward cannot start a valid sequence.
  const uint8_t pool[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                          0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    std::string s;
    const size_t n = rng() % 24;
    for (size_t k = 0; k < n; ++k) {
      // About one byte in three is uniformly random, the rest come from the pool. sizeof serves as
      // the element count only because the elements are single bytes.
      s += static_cast<char>(rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : pool[rng() % sizeof pool]);
    }
    out.push_back(s);
  }
  // Well-formed text of every length class survives the random mix above.
  out.push_back("plain ascii");
  // Sequences of two, three and four bytes, separated by ASCII.
  out.push_back("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
  return out;
}

// Writes each unit low byte first, matching the peer's utf-16-le; bits above the sixteenth are
// dropped.
std::string HexUnits(const std::wstring& w) {
  std::string bytes;
  for (wchar_t c : w) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  return Hex(bytes);
}

}  // namespace

TEST(Utf, EdgeCases) {
  EXPECT_TRUE(towide("").empty());
  EXPECT_TRUE(toutf8(std::wstring_view()).empty());
  // C3 needs a continuation byte and 0x28 is not one, so C3 alone is replaced and the parenthesis
  // is decoded on its own.
  EXPECT_EQ(towide("\xC3\x28"), (std::wstring{0xFFFD, L'('}));
  EXPECT_EQ(toutf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
  // One past the last code point, which needs a wchar_t wider than 16 bits to be represented at
  // all.
  EXPECT_EQ(toutf8(std::wstring(1, wchar_t(0x110000))), "\xEF\xBF\xBD");
  // The explicit length keeps the embedded zero; without it the string would end after the a.
  const std::string nul("a\0b", 3);
  EXPECT_EQ(towide(nul).size(), 3u);
  EXPECT_EQ(toutf8(towide(nul)), nul);
  // Overlong forms and encoded surrogates are not characters.
  EXPECT_EQ(towide("\xC0\xAF"), (std::wstring{0xFFFD, 0xFFFD}));
  // ED allows a second byte only up to 9F, so A0 fails and the three bytes are replaced one by
  // one.
  EXPECT_EQ(towide("\xED\xA0\x80"), (std::wstring{0xFFFD, 0xFFFD, 0xFFFD}));
  // 0x1F600 - 0x10000 = 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give
  // DE00.
  EXPECT_EQ(towide("\xF0\x9F\x98\x80"), (std::wstring{0xD83D, 0xDE00}));
  EXPECT_EQ(toutf8(std::u16string(u"\U0001F600")), "\xF0\x9F\x98\x80");
}

TEST(Utf, DecodeAgreesWithPython) {
  const auto inputs = RandomUtf8Inputs(3000);
  std::string lines;
  // An empty input still yields its own empty line, which keeps inputs and answers in step.
  for (const auto& s : inputs) lines += Hex(s) + "\n";
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("in.txt"), lines);
  const std::string out = tqatest::Python(R"(
import sys
for line in open(sys.argv[1]):
    b = bytes.fromhex(line.strip())
    print(b.decode('utf-8', 'replace').encode('utf-16-le').hex())
)", {dir.file("in.txt")});
  size_t pos = 0;
  for (const auto& s : inputs) {
    const size_t end = out.find('\n', pos);
    // Stops the test before npos can enter the position arithmetic below.
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(HexUnits(towide(s)), out.substr(pos, end - pos)) << "input " << Hex(s);
    pos = end + 1;
  }
}

TEST(Utf, EncodeAgreesWithPython) {
  std::mt19937 rng(777);
  const uint16_t pool[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                           0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  std::vector<std::wstring> inputs;
  for (int i = 0; i < 3000; ++i) {
    std::wstring w;
    const size_t n = rng() % 16;
    // The 14 below is the pool's element count and has to change with it. Neighbouring surrogates
    // from the pool yield both proper pairs and lone halves.
    for (size_t k = 0; k < n; ++k)
      w += static_cast<wchar_t>(rng() % 3 == 0 ? static_cast<uint16_t>(rng()) : pool[rng() % 14]);
    inputs.push_back(w);
  }
  std::string lines;
  for (const auto& w : inputs) lines += HexUnits(w) + "\n";
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("in.txt"), lines);
  // Python's UTF-16 decoder keeps lone surrogates with surrogatepass; each is then one U+FFFD.
  const std::string out = tqatest::Python(R"(
import sys
for line in open(sys.argv[1]):
    s = bytes.fromhex(line.strip()).decode('utf-16-le', 'surrogatepass')
    s = ''.join('\ufffd' if 0xD800 <= ord(c) <= 0xDFFF else c for c in s)
    print(s.encode('utf-8').hex())
)", {dir.file("in.txt")});
  size_t pos = 0;
  for (const auto& w : inputs) {
    const size_t end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(Hex(toutf8(w)), out.substr(pos, end - pos)) << "units " << HexUnits(w);
    // The char16_t overload must treat pairs and lone surrogates just as the wide one does.
    EXPECT_EQ(toutf8(U16(w)), toutf8(w));
    pos = end + 1;
  }
}
