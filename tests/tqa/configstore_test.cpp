// The settings-store interface and the memory store: typed text formats, navigation,
// copying, and the tree's creation rules.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tqa/configstore.h"
#include "tqa/memstore.h"

namespace {

using tqa::CMemStore;
using tqa::SRect;

TEST(ConfigStoreFormats, RectanglesAreStoredTopLeftBottomRightAndRoundTrip) {
  CMemStore s;
  EXPECT_TRUE(s.SetRect("r", SRect{1, 2, 3, 4}));
  // The text swaps the members within each pair: 1, 2, 3, 4 is written as 2, 1, 4, 3.
  EXPECT_EQ(s.GetString("r", "?"), "{ 2, 1, 4, 3 }");
  EXPECT_EQ(s.GetRect("r", SRect{9, 9, 9, 9}), (SRect{1, 2, 3, 4}));
  // The last case puts both 32-bit limits through the text form, and its edges are in reversed
  // order, so the store must not normalise a rectangle.
  const SRect cases[] = {{0, 0, 0, 0},
                         {-5, -6, 7, 8},
                         {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}};
  for (const SRect& r : cases) {
    s.SetRect("x", r);
    EXPECT_EQ(s.GetRect("x", SRect{1, 1, 1, 1}), r);
  }
  EXPECT_EQ(tqa::IConfigStore::DefaultRect, (SRect{0, 0, 0, 0}));
  // A missing key gives the default and now holds its text.
  EXPECT_EQ(s.GetRect("missing", SRect{4, 3, 2, 1}), (SRect{4, 3, 2, 1}));
  EXPECT_EQ(s.GetString("missing", ""), "{ 3, 4, 1, 2 }");
  // Unreadable texts give the zero rectangle, not the default.
  for (const char* text : {"{ 2, 1, 4 }", "2, 1, 4, 3", "{ +2, 1, 4, 3 }", "{ 2, 1, 4, 99999999999 }", ""}) {
    s.SetString("bad", text);
    // The default of ones differs from the expected zeros, so falling back to it would be noticed.
    EXPECT_EQ(s.GetRect("bad", SRect{1, 1, 1, 1}), (SRect{0, 0, 0, 0})) << text;
  }
  // White space in the pattern matches any run or none; text after the brace is ignored.
  s.SetString("loose", "{2,1,   4,3}tail");
  EXPECT_EQ(s.GetRect("loose", SRect{}), (SRect{1, 2, 3, 4}));
}

TEST(ConfigStoreFormats, ColoursKeepTheLowThreeBytes) {
  CMemStore s;
  // The lowest byte is written first, giving 86, 52, 18. The top byte 0xAB is dropped and does not
  // come back on reading.
  s.SetClr("c", 86u + 52u * 256u + 18u * 65536u + 0xAB000000u);
  EXPECT_EQ(s.GetString("c", ""), "RGB(86, 52, 18)");
  EXPECT_EQ(s.GetClr("c", 0), 86u + 52u * 256u + 18u * 65536u);
  for (uint32_t v : {0u, 0xFFFFFFu, 0x010203u}) {
    s.SetClr("v", v);
    EXPECT_EQ(s.GetClr("v", 7), v);
  }
  EXPECT_EQ(s.GetClr("missing", 0x123456u), 0x123456u);
  // A component above 255, a negative one, a missing one and a lower-case prefix all count as
  // unreadable. The result 0xFFFFFFFF cannot be mistaken for a stored colour, whose top byte is
  // always zero.
  for (const char* text : {"RGB(256, 0, 0)", "RGB(-1, 0, 0)", "RGB(1, 2)", "rgb(1, 2, 3)", "x"}) {
    s.SetString("bad", text);
    EXPECT_EQ(s.GetClr("bad", 0), 0xFFFFFFFFu) << text;
  }
  s.SetString("tight", "RGB(1,2,3)");
  EXPECT_EQ(s.GetClr("tight", 0), 0x030201u);
}

TEST(ConfigStoreFormats, NarrowUnsignedAndFlagsTakeLowBits) {
  CMemStore s;
  // Narrow reads keep the low bits of the 32-bit value: 70000 - 65536 = 4464 for 16 bits, and 300
  // - 256 = 44 for 8. The flag follows the low byte, so 256 reads as false. A number too large for
  // 32 bits is held at the maximum before narrowing.
  struct Case {
    const char* text;
    uint32_t u32;
    uint16_t u16;
    uint8_t u8;
    bool flag;
  } cases[] = {{"2", 2, 2, 2, true}, {"256", 256, 256, 0, false}, {"300", 300, 300, 44, true},
               {"70000", 70000, 4464, 112, true}, {"abc", 0, 0, 0, false}, {"99999999999", UINT32_MAX, 0xFFFF, 0xFF, true}};
  for (const Case& c : cases) {
    s.SetString("k", c.text);
    // The key exists, so text without digits gives 0 rather than the default 5.
    EXPECT_EQ(s.GetUInt32("k", 5), c.u32) << c.text;
    EXPECT_EQ(s.GetUInt16("k", 5), c.u16) << c.text;
    EXPECT_EQ(s.GetUInt8("k", 5), c.u8) << c.text;
    EXPECT_EQ(s.GetBool("k", true), c.flag) << c.text;
  }
  s.SetBool("b", true);
  EXPECT_EQ(s.GetString("b", ""), "1");
  s.SetUInt64("big", UINT64_MAX);
  EXPECT_EQ(s.GetString("big", ""), "18446744073709551615");
  EXPECT_EQ(s.GetUInt64("big", 0), UINT64_MAX);
}

TEST(ConfigStoreFormats, FloatingValuesAreExact) {
  CMemStore s;
  // Reading a missing key also stores the default, which the next line sees as the short text 0.1.
  EXPECT_EQ(s.GetDouble("d", 0.1), 0.1);
  EXPECT_EQ(s.GetString("d", ""), "0.1");
  s.SetFloat("f", 0.1f);
  EXPECT_EQ(s.GetFloat("f", 0), 0.1f);
  s.SetDouble("e", 1e300);
  EXPECT_EQ(s.GetDouble("e", 0), 1e300);
  s.SetString("bad", "x");
  EXPECT_EQ(s.GetDouble("bad", 5), 0.0);
}

// GetInt32 reads as std::stol does and throws its exceptions with the texts callers
// are promised; the C library (C locale) is the reference for the value.
TEST(ConfigStoreFormats, Int32ReadsLikeStol) {
  CMemStore s;
  const char* texts[] = {"12abc", "abc", "3000000000", " \t-7", "+5", "-2147483648", "2147483647", "2147483648",
                         "-2147483649", "", "-", "+-1", "99999999999999999999999", "0x10", "007", "\n12"};
  for (const char* text : texts) {
    s.SetString("k", text);
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier text would be misread.
    errno = 0;
    char* end = nullptr;
    const long expected = std::strtol(text, &end, 10);
    const bool noDigits = end == text;
    // Where long has 64 bits, 3000000000 converts without ERANGE, so the 32-bit limits are checked
    // as well. Where long has 32 bits, ERANGE alone reports it.
    const bool range = errno == ERANGE || expected < INT32_MIN || expected > INT32_MAX;
    if (noDigits) {
      try {
        s.GetInt32("k", 0);
        // Reached only when GetInt32 returns instead of throwing.
        ADD_FAILURE() << text;
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stol argument");
      }
    } else if (range) {
      try {
        s.GetInt32("k", 0);
        ADD_FAILURE() << text;
      } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "stol argument out of range");
      }
    } else {
      EXPECT_EQ(s.GetInt32("k", 0), expected) << text;
    }
  }
  // A missing key returns the default without an exception; only stored text can make the read
  // throw.
  EXPECT_EQ(s.GetInt32("missing", -3), -3);
  s.SetInt32("m", INT32_MIN);
  EXPECT_EQ(s.GetString("m", ""), "-2147483648");
}

TEST(ConfigStoreNavigation, PathsResolveAgainstTheCurrentPath) {
  CMemStore s;
  // The two steps lead to a/x, so k is stored as a/x/k. Two of the three steps up reach the top,
  // and the third stays there.
  s.cd("a");
  s.cd("/x");  // a leading separator still means a child
  s.SetString("k", "1");
  s.cd("..");
  s.cd("..");
  s.cd("..");  // never above the top
  EXPECT_EQ(s.GetString("a/x/k", "d"), "1");
  s.SetString("top", "t");
  EXPECT_EQ(s.GetString("/top", ""), "t");

  CMemStore n;
  n.cd("base");
  // The name is built printf-style, so the path becomes base/item3; cdout then goes back to base.
  EXPECT_TRUE(n.cdin("item%d", 3));
  n.SetString("k", "v");
  EXPECT_TRUE(n.cdout());
  EXPECT_EQ(n.GetString("item3/k", ""), "v");
  // "." restarts from the current path.
  EXPECT_EQ(n.GetString("zz/./item3/k", ""), "v");
  // After these two calls the current path is the top, so the key needs its full path from base
  // on.
  n.cd("/");
  n.cd("..");
  EXPECT_EQ(n.GetString("base/item3/k", ""), "v");
  // A long formatted text is cut, not overrun.
  const std::string longName(2000, 'n');
  EXPECT_TRUE(n.cdin("%s", longName.c_str()));
  EXPECT_LT(n.currentPath.size(), 1000u);
}

TEST(MemStore, NamesMatchIgnoringCaseAndMissingNodesAreCreated) {
  CMemStore s;
  s.SetString("Key", "v");
  EXPECT_EQ(s.GetString("KEY", "d"), "v");
  // The two nodes are the top one and Key. Reading it as KEY added nothing, and the first spelling
  // is kept.
  EXPECT_EQ(s.nodes.size(), 2u);
  EXPECT_EQ(s.nodes[1].name, "Key");

  // The first read creates x and y and stores d, so the second read finds d and ignores its own
  // default.
  EXPECT_EQ(s.GetString("x/y", "d"), "d");
  EXPECT_EQ(s.GetString("x/y", "other"), "d");
  EXPECT_TRUE(s.isEntry("x"));
  EXPECT_TRUE(s.isLeaf("new"));  // creates an empty leaf
  EXPECT_FALSE(s.isEntry("new"));

  std::vector<std::string> names{"kept"};
  EXPECT_TRUE(s.list(names, ""));
  // The list is appended to what names already held, in order of creation, and shows direct
  // children only: y is absent.
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "Key", "x", "new"}));

  std::string value;
  EXPECT_FALSE(s.Lookup("nothing/here", value));
  // The five are the top node, Key, x, y and new.
  EXPECT_EQ(s.nodes.size(), 5u);  // the look-up created nothing
  EXPECT_TRUE(s.Lookup("X/Y", value));
  EXPECT_EQ(value, "d");

  EXPECT_TRUE(s.unlink("x"));
  // Removing a path that does not exist also counts as success.
  EXPECT_TRUE(s.unlink("not/there"));
  names.clear();
  s.list(names, "");
  EXPECT_EQ(names, (std::vector<std::string>{"Key", "new"}));
  // y went away together with its parent x, so the old value d is gone and the new default is
  // returned.
  EXPECT_EQ(s.GetString("x/y", "fresh"), "fresh");
  // The qualified call bypasses the override and reaches the base version, which reports failure.
  EXPECT_FALSE(s.IConfigStore::unlink("Key"));
}

TEST(MemStore, CopyReproducesLeavesOnly) {
  CMemStore src;
  src.SetString("a/b", "1");
  src.SetString("a/c/d", "2");
  src.SetString("a/c", "inner");  // a value on a node with children
  src.SetString("e", "3");
  CMemStore dst;
  // The destination store and path come first, then the source path; the empty one stands for the
  // whole tree.
  EXPECT_TRUE(src.copy(dst, "to", ""));
  EXPECT_EQ(dst.GetString("to/a/b", "?"), "1");
  EXPECT_EQ(dst.GetString("to/a/c/d", "?"), "2");
  EXPECT_EQ(dst.GetString("to/e", "?"), "3");
  // In the copy a/c exists only as the parent of d, so it reads as empty text. The default ? would
  // have meant a missing node.
  EXPECT_EQ(dst.GetString("to/a/c", "?"), "");
  CMemStore empty;
  // A missing source path is not an error.
  EXPECT_TRUE(CMemStore::copy(empty, "x", src, "missing"));

  // Copies of a store are independent.
  CMemStore copy = src;
  copy.SetString("a/b", "changed");
  EXPECT_EQ(src.GetString("a/b", ""), "1");
  CMemStore moved = std::move(copy);
  EXPECT_EQ(moved.GetString("a/b", ""), "changed");
}

}  // namespace
