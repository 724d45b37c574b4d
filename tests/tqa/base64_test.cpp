// Base64 against Python's base64 module and coreutils' base64.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqa/base64.h"

namespace {

using tqatest::RandomBytes;

// Line breaks are on by default, as in the library call: a CRLF after each 76 characters and one
// at the end.
std::string Encode(const std::vector<uint8_t>& bytes, bool noBreaks = false) {
  return tqa::Base64Encode(bytes.data(), static_cast<unsigned>(bytes.size()), noBreaks);
}

std::vector<uint8_t> Decode(const std::string& text, unsigned capacity) {
  // One guard byte past the capacity shows an overrun. The 0xAA fill also marks bytes the decoder
  // left alone, which DecodeRules checks for.
  std::vector<uint8_t> out(capacity + 1, 0xAA);
  tqa::Base64Decode(text, out.data(), capacity);
  EXPECT_EQ(out[capacity], 0xAA) << "wrote past the capacity";
  out.resize(capacity);
  return out;
}

TEST(Base64, EncodeEdgeCases) {
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  // Even empty input gets the closing CRLF, with or without breaks.
  EXPECT_EQ(Encode({}), "\r\n");
  EXPECT_EQ(Encode({}, true), "\r\n");
  EXPECT_EQ(Encode(abc), "YWJj\r\n");
  EXPECT_EQ(Encode({'a'}), "YQ==\r\n");
  EXPECT_EQ(Encode({'a', 'b'}), "YWI=\r\n");
  // 57 bytes are 19 groups of three, so exactly one full line of 76 characters, and its CRLF makes
  // 78.
  const std::string one = Encode(std::vector<uint8_t>(57, 'x'));
  EXPECT_EQ(one.size(), 78u);
  EXPECT_EQ(one.find("\r\n"), 76u);
  // The 58th byte opens a second line: a lone 'x' (0x78) becomes "eA==".
  const std::string two = Encode(std::vector<uint8_t>(58, 'x'));
  EXPECT_EQ(two.size(), 76u + 2 + 4 + 2);
  EXPECT_EQ(two.substr(76), "\r\neA==\r\n");
  // Without breaks the 20 groups run on as 80 characters, with the only CRLF behind them.
  const std::string flat = Encode(std::vector<uint8_t>(58, 'x'), true);
  EXPECT_EQ(flat.size(), 82u);
  EXPECT_EQ(flat.find('\r'), 80u);
}

// Python's encodebytes writes the same lines with LF; every non-empty length class and
// several line counts.
TEST(Base64, EncodeMatchesPython) {
  tqatest::TempDir dir;
  std::vector<size_t> sizes;
  // Size 0 stays out because encodebytes returns nothing there, while our encoder writes a CRLF.
  for (size_t n = 1; n <= 130; ++n) sizes.push_back(n);
  for (size_t n : {570u, 571u, 572u, 4096u, 65537u}) sizes.push_back(n);
  std::vector<std::string> ours;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // The index is the seed, so the round trip below can make the same bytes again instead of
    // keeping them.
    const auto bytes = RandomBytes(sizes[i], static_cast<uint32_t>(i));
    tqatest::WriteFile(dir.file(std::to_string(i)), bytes);
    ours.push_back(Encode(bytes));
  }
  // One interpreter run handles all sizes, printing one hex line per file in index order; the loop
  // below walks those lines in step.
  const std::string py = tqatest::Python(
      "import base64,sys\n"
      "d,n=sys.argv[1],int(sys.argv[2])\n"
      "for i in range(n):\n"
      "  t=base64.encodebytes(open(f'{d}/{i}','rb').read()).replace(b'\\n',b'\\r\\n')\n"
      "  sys.stdout.write(t.hex()+'\\n')\n",
      {dir.path(), std::to_string(sizes.size())});
  size_t pos = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const size_t eol = py.find('\n', pos);
    ASSERT_NE(eol, std::string::npos);
    std::string hex;
    // The unsigned type keeps bytes of 0x80 and up from giving a negative digit index.
    for (unsigned char c : ours[i]) {
      static const char* digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    EXPECT_EQ(py.substr(pos, eol - pos), hex) << "size " << sizes[i];
    pos = eol + 1;
    // Round trip through our decoder with the exact capacity.
    const auto bytes = RandomBytes(sizes[i], static_cast<uint32_t>(i));
    EXPECT_EQ(tqa::Base64DecodedSize(ours[i]), bytes.size());
    EXPECT_EQ(Decode(ours[i], static_cast<unsigned>(bytes.size())), bytes);
  }
}

// coreutils' base64 -d -i drops the same characters we skip.
TEST(Base64, DecodeGarbageMatchesCoreutils) {
  tqatest::TempDir dir;
  std::mt19937 rng(7);
  // No '+', '/' or '=', which carry meaning in Base64, and no NUL, which would end the text.
  const std::string garbage = " \t\r\n-_.:!*#%&()[]{}~\x01\x7f\x80\xff";
  for (int round = 0; round < 6; ++round) {
    // Sizes grow by 101, so the remainders modulo 3 run 1, 0, 2, 1, 0, 2: each padding length
    // occurs once with line breaks and once without.
    const auto bytes = RandomBytes(37 + round * 101, static_cast<uint32_t>(round + 1000));
    const std::string clean = Encode(bytes, round % 2 == 0);
    std::string noisy;
    for (char c : clean) {
      while (rng() % 3 == 0) noisy += garbage[rng() % garbage.size()];
      noisy += c;
    }
    const std::string path = dir.file("in.txt");
    tqatest::WriteFile(path, noisy);
    std::string theirs;
    // With -v, od prints repeated rows in full instead of folding them into "*".
    ASSERT_EQ(tqatest::Run("base64 -d -i " + tqatest::ShellQuote(path) + " | od -An -v -tx1", &theirs), 0);
    const unsigned size = tqa::Base64DecodedSize(noisy);
    EXPECT_EQ(size, bytes.size());
    const auto ours = Decode(noisy, size);
    std::string hex;
    for (uint8_t b : ours) {
      static const char* digits = "0123456789abcdef";
      // od puts a space before each byte and wraps its rows, so the spaces are matched here and
      // the newlines dropped below.
      hex += ' ';
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    std::string flat;
    for (char c : theirs)
      if (c != '\n') flat += c;
    EXPECT_EQ(flat, hex) << "round " << round;
  }
}

TEST(Base64, DecodeRules) {
  EXPECT_EQ(tqa::Base64DecodedSize("YQ=="), 1u);
  EXPECT_EQ(tqa::Base64DecodedSize("YWI="), 2u);
  EXPECT_EQ(tqa::Base64DecodedSize("YWJjZ"), 3u);  // the incomplete group is ignored
  EXPECT_EQ(tqa::Base64DecodedSize(""), 0u);
  // Texts written one after another decode one after another.
  const std::string joined = "YQ==\r\nYWI=\r\n";
  EXPECT_EQ(tqa::Base64DecodedSize(joined), 3u);
  EXPECT_EQ(Decode(joined, 3), (std::vector<uint8_t>{'a', 'a', 'b'}));
  // A NUL ends the text.
  const std::string withNul("YWJj\0YWJj", 9);
  EXPECT_EQ(tqa::Base64DecodedSize(withNul), 3u);
  // Six decoded bytes into four: the first group only, the rest untouched.
  auto part = Decode("YWJjZGVm", 4);
  EXPECT_EQ(part, (std::vector<uint8_t>{'a', 'b', 'c', 0xAA}));
  EXPECT_TRUE(Decode("YWJj", 0).empty());
}

}  // namespace
