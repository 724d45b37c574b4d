// The XML document: what the reader accepts and rejects (with the tree it builds), the
// writer's exact bytes, round trips checked by xmllint and Python's xml.etree, the
// cursor and its child slot, path look-up, and the depth, write-failure and buffering
// faults.

#include <gtest/gtest.h>

#include "shortfile.h"

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqa/xmlfile.h"

using tqa::CXMLFile;
using CNode = CXMLFile::CNode;

namespace {

// A compact picture of a tree: kind:name[attributes]"value"(children), top-level nodes
// separated by " | ".
std::string Dump(const CNode* n) {
  // The mask keeps the index within the four letters whatever the type holds: E for an element, P
  // for a processing instruction, T for a text node, C for a comment.
  static const char kKinds[] = "EPTC";
  std::string s(1, kKinds[n->type & 3]);
  s += ":" + n->name;
  if (!n->attribs.items.empty()) {
    s += "[";
    for (size_t i = 0; i < n->attribs.items.size(); ++i)
      s += (i ? " " : "") + n->attribs.items[i].name + "=" + n->attribs.items[i].value;
    s += "]";
  }
  // An element's value gathers all its text pieces, so it is printed once, ahead of the children:
  // "<a>t<c/>t</a>" gives E:a"tt"(E:c). Where the text stood among the children shows only when
  // keepText adds T nodes.
  if (!n->value.empty()) s += "\"" + n->value + "\"";
  if (n->firstChild) {
    s += "(";
    // This recurses once per level, so it suits only the shallow trees of these tests; the
    // hand-built deep tree is walked with a loop instead.
    for (const CNode* c = n->firstChild; c; c = c->next) s += (c == n->firstChild ? "" : " ") + Dump(c);
    s += ")";
  }
  return s;
}

// Starts at root, not at the cursor, and follows the top-level siblings, so the picture doesn't
// depend on where a test left the cursor. An empty document gives an empty string.
std::string Dump(const CXMLFile& doc) {
  std::string s;
  for (const CNode* n = doc.root; n; n = n->next) s += (n == doc.root ? "" : " | ") + Dump(n);
  return s;
}

// Links agree in both directions everywhere below n.
void CheckLinks(const CNode* n) {
  const CNode* prev = nullptr;
  for (const CNode* c = n->firstChild; c; c = c->next) {
    EXPECT_EQ(c->parent, n);
    EXPECT_EQ(c->prev, prev);
    prev = c;
    CheckLinks(c);
  }
  // By now prev is the last child visited, or null when there were none, so a leaf must have a
  // null lastChild too.
  EXPECT_EQ(n->lastChild, prev);
}

// Parses the text and returns the picture of its tree, or "FAIL". A document without nodes loads
// successfully and gives "", so the two outcomes stay distinct. A failed load must also leave
// neither root nor cursor behind, which is checked here for every rejected text.
std::string Load(const std::string& text, bool keepText = false) {
  CXMLFile doc;
  // Has to be set before the load, since it decides whether the reader also makes a text node of
  // each piece of text.
  doc.keepText = keepText;
  if (!doc.LoadFromString(text)) {
    EXPECT_EQ(doc.root, nullptr);
    EXPECT_EQ(doc.current, nullptr);
    return "FAIL";
  }
  // CheckLinks looks only below the node it is given, so it is called for each top-level node in
  // turn.
  for (const CNode* n = doc.root; n; n = n->next) CheckLinks(n);
  return Dump(doc);
}


using tqatest::ShortFile;

// Counts the reads that reach the stream.
class CountingFile : public tqa::CMemFile {
 public:
  // Counts calls, not bytes, and passes each one on unchanged, so a test can tell chunked reading
  // from reading byte by byte.
  uint32_t Read(void* data, uint32_t count) override {
    ++reads;
    return CMemFile::Read(data, count);
  }
  int reads = 0;
};

// Nest(2) gives "<n><n></n></n>": the innermost element is an open and close pair at exactly the
// given depth.
std::string Nest(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<n>";
  for (int i = 0; i < depth; ++i) s += "</n>";
  return s;
}

}  // namespace

TEST(XmlRead, AcceptedDocuments) {
  // Rules the table fixes: white space before a text is dropped but kept after it ("   x y  "
  // becomes "x y  "); the named entities match in either case; &#13; and &#10; are decoded while
  // &#9;, &#x41; and &nbsp; stay as written; a repeated attribute is kept twice; attribute values
  // may lack quotes.
  const struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {" \t\r\n\v\f", ""},
      {"\xEF\xBB\xBF<a/>", "E:a"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<store/>\r\n",
       "P:xml[version=1.0 encoding=UTF-8] | E:store"},
      {"<?xml version='1.0'?><store></store>", "P:xml[version=1.0] | E:store"},
      {"<!-- a -- b --><a/>", "C:\" a -- b \" | E:a"},
      {"<!---x-y-->", "C:\"-x-y\""},
      {"<!--a--->b-->", "C:\"a--->b\""},
      {"<a>t<c/>t</a>", "E:a\"tt\"(E:c)"},
      {"<a>   x y  </a>", "E:a\"x y  \""},
      {"<a> \r\n\t </a>", "E:a"},
      {"<a>a &lt; b</a>", "E:a\"a < b\""},
      {"<a>x&AMP;y&Quot;&apos;&GT;&#13;&#10;</a>", "E:a\"x&y\"'>\r\n\""},
      {"<a>&#9;&nbsp;&#x41;&</a>", "E:a\"&#9;&nbsp;&#x41;&\""},
      {"<a>&aaaaaaaaaaaaaaaaaaaa;</a>", "E:a\"&aaaaaaaaaaaaaaaaaaaa;\""},
      {"<a>&aaaaaaaaaaa;</a>", "E:a\"&aaaaaaaaaaa;\""},
      {"<a>&&amp;</a>", "E:a\"&&amp;\""},
      {"<a x=\"1&#10;2\" y='it\"s' z=\"<>/=\"/>", "E:a[x=1\n2 y=it\"s z=<>/=]"},
      {"<a x=1 y=></a>", "E:a[x=1 y=]"},
      {"<a x = \"1\" x=\"2\"/>", "E:a[x=1 x=2]"},
      {"<a&amp;b c&lt;=\"\"/>", "E:a&b[c<=]"},
      {"<>x</>", "E:\"x\""},
      {"< a ></a>", "E:a"},
      {"<a /x=\"1\"></a>", "E:a[x=1]"},
      {"<?pi ?x=\"1\" ?><a/>", "P:pi[x=1] | E:a"},
      {"<?xml version=\"1.0\"?>", "P:xml[version=1.0]"},
      {"<a><b><c>1</c></b>\r\n\t<b/></a>  ", "E:a(E:b(E:c\"1\") E:b)"},
      {"<a>\xC3\xA9\xE2\x82\xAC</a>", "E:a\"\xC3\xA9\xE2\x82\xAC\""},
      {"<a x=\"caf\xC3\xA9\"/>", "E:a[x=caf\xC3\xA9]"},
      {"<store/>\r\n<other/><!--c-->", "E:store | E:other | C:\"c\""},
      {"<a>x&#0;y</a>", "E:a\"x&#0;y\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(c.text), c.tree) << c.text;
  // The explicit length of 10 carries the NUL into the string; built from the bare literal, the
  // string would end after the x and the end tag would be missing.
  EXPECT_EQ(Load(std::string("<a>x\0y</a>", 10)), "E:a\"x\"");  // text ends at a NUL
  // With keepText the pieces become T children in document order, while the value of the element
  // still holds them joined as "tu".
  EXPECT_EQ(Load("<a>t<c/>u</a>", true), "E:a\"tu\"(T:\"t\" E:c T:\"u\")");
}

TEST(XmlRead, RejectedDocuments) {
  // Among the rules: end tags match case and take no spaces inside, so "</A>" does not close
  // "<a>"; a bare > or a < followed by a space is not allowed in text; an attribute needs its "=";
  // DOCTYPE and CDATA are refused.
  const char* cases[] = {
      "x<a/>",
      "<a/>x",
      "<a/>>",
      "<!DOCTYPE a><a/>",
      "<![CDATA[x]]>",
      "<!-x-->",
      "<a",
      "<a x=\"1",
      "<a x='1\"/>",
      "<a x=",
      "<!-- x",
      "<!-- x --->",
      "<a>",
      "<a>text",
      "<a x/>",
      "<a x y=\"1\"/>",
      "<a></A>",
      "<a></b>",
      "<a></ a>",
      "<a></a >",
      "<a>b>c</a>",
      "<a>a < b</a>",
      "<?xml?><a/>",
      "<a><b></a>",
      "<a / x=\"1\"></a>",
      "<?pi ? x=\"1\" ?><a/>",
      "<",
      "<?",
  };
  for (const char* c : cases) EXPECT_EQ(Load(c), "FAIL") << c;
}

TEST(XmlRead, StartsAtThePositionAndStopsAfterTheNode) {
  tqa::CMemFile file;
  const std::string text = "junk<a x=\"1\"><b/></a>\r\n  <c/>";
  file.Write(text.data(), static_cast<uint32_t>(text.size()));

  // Position 4 is just past "junk". Loading from 0 would fail, since text outside an element is
  // rejected.
  file.SetPosition(4);
  CXMLFile doc;
  ASSERT_TRUE(doc.Load(&file));
  EXPECT_EQ(Dump(doc), "E:a[x=1](E:b) | E:c");
  EXPECT_EQ(file.GetPosition(), file.GetSize());

  // One node at a time: after an end tag the stream stands past the white space.
  file.SetPosition(4);
  // The same state object goes through all four node loads below, across the failed one and the
  // later move of the stream.
  CXMLFile::SImportant state;
  CNode a;
  ASSERT_TRUE(a.Load(&file, state));
  // The end tag ends at byte 21 and "<c/>" begins at 25: the load has also consumed the line break
  // and the two spaces between them.
  EXPECT_EQ(file.GetPosition(), static_cast<int64_t>(text.find("<c/>")));
  CNode c;
  ASSERT_TRUE(c.Load(&file, state));
  EXPECT_EQ(file.GetPosition(), file.GetSize());
  CNode none;
  // At the end of the stream a single node load fails, unlike the load of a whole document, which
  // accepts empty input.
  EXPECT_FALSE(none.Load(&file, state));

  // An empty element leaves the stream right after its "/>".
  file.SetPosition(text.find("<b/>"));
  CNode b;
  ASSERT_TRUE(b.Load(&file, state));
  // "<b/>" takes bytes 13 to 16, so the stream stands at 17, with nothing read ahead left
  // consumed.
  EXPECT_EQ(file.GetPosition(), static_cast<int64_t>(text.find("</a>")));
}

TEST(XmlRead, ReadsThroughABuffer) {
  std::string text = "<list>";
  for (int i = 0; i < 5000; ++i) text += "<item n=\"" + std::to_string(i) + "\">v</item>";
  text += "</list>";
  CountingFile file;
  file.Write(text.data(), static_cast<uint32_t>(text.size()));
  file.SetPosition(0);
  CXMLFile doc;
  ASSERT_TRUE(doc.Load(&file));
  EXPECT_EQ(doc.root->NumChildren(), 5000u);
  // The bound is loose on purpose of the comparison: even one read per item would already make
  // 5000.
  EXPECT_LT(file.reads, 20);  // about 130 KB: a handful of chunk reads, not one per byte
}

TEST(XmlRead, StepsBackAcrossBufferEdges) {
  // The reader's chunk is 64 KiB: put the end-tag test that fails (a child follows) and
  // a byte given back at every offset around the edge.
  for (int shift = 0; shift < 12; ++shift) {
    // The "<" of the child lands at byte 65536 - shift. At shift 0 it opens the second chunk; at
    // shift 11 the ten bytes of the child and the t fill the first chunk, and the edge falls just
    // before "</a>". The shifts between put the edge at each place inside the child.
    const std::string text = "<a>" + std::string(65536 - 3 - shift, ' ') + "<b x=\"1\"/>t</a>";
    CountingFile file;
    file.Write(text.data(), static_cast<uint32_t>(text.size()));
    file.SetPosition(0);
    CXMLFile doc;
    ASSERT_TRUE(doc.Load(&file)) << shift;
    EXPECT_EQ(Dump(doc), "E:a\"t\"(E:b[x=1])") << shift;
  }
}

TEST(XmlRead, DepthIsLimited) {
  CXMLFile doc;
  EXPECT_TRUE(doc.LoadFromString(Nest(CXMLFile::kMaxDepth)));
  EXPECT_FALSE(doc.LoadFromString(Nest(CXMLFile::kMaxDepth + 1)));
  // The tree of the successful load above is gone too: a failed parse empties the document instead
  // of keeping its old contents.
  EXPECT_EQ(doc.root, nullptr);
  std::string leaf;
  for (int i = 0; i < CXMLFile::kMaxDepth; ++i) leaf += "<n>";
  leaf += "<n/>";
  EXPECT_FALSE(doc.LoadFromString(leaf));
  // A million open tags fail cleanly instead of exhausting the stack.
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "<n>";
  EXPECT_FALSE(doc.LoadFromString(deep));
}

TEST(XmlTree, DeepTreesWithoutRecursion) {
  // Built by hand, far beyond the load limit: duplication, saving, look-up and
  // destruction all walk it without recursing.
  constexpr int kDepth = 200000;
  CXMLFile doc;
  ASSERT_TRUE(doc.Insert(new CNode("n"), true));
  // InsertChild moves the cursor to the new node, so each turn goes one level deeper and the loop
  // ends with the cursor on the innermost element.
  for (int i = 1; i < kDepth; ++i) ASSERT_TRUE(doc.InsertChild(new CNode("n"), false));
  doc.current->value = "leaf";
  // Duplicate returns a tree the caller owns, hence the smart pointer; the document keeps its own.
  std::unique_ptr<CNode> copy(doc.root->Duplicate());
  int depth = 0;
  const CNode* n = copy.get();
  for (; n->firstChild; n = n->firstChild) ++depth;
  // The loop counts steps, not nodes: 200000 nested elements are 199999 steps apart.
  EXPECT_EQ(depth, kDepth - 1);
  EXPECT_EQ(n->value, "leaf");
  std::string path = "n";
  for (int i = 2; i < 1000; ++i) path += "/n";
  // The path has 999 names. An empty result instead of the default "d" shows that the element was
  // found and simply has no text.
  EXPECT_EQ(tqa::GetValue(copy.get(), path, "d"), "");
  // Its indentation alone would be tens of gigabytes: the save stops at the first
  // failed write and says so.
  ShortFile out(1 << 20);
  // A line at depth d begins with d tabs, so the opening tags alone would need 0 + 1 + ... +
  // 199999, nearly 20 billion bytes, against the 1 MiB this file takes.
  EXPECT_FALSE(doc.Save(&out));
  EXPECT_EQ(out.GetSize(), 1 << 20);
  // Both trees are freed explicitly, so the destruction of a deep tree through its node and
  // through the document are each exercised.
  copy.reset();
  doc.Destroy();
  EXPECT_EQ(doc.root, nullptr);
}

TEST(XmlWrite, ExactBytes) {
  CXMLFile doc;
  doc.Insert(new CNode(CNode::ProcessingInstruction, "xml", {{"version", "1.0"}}), true);
  doc.Insert(new CNode("store"), true);
  // The cursor moves into store, onto this entry, so the Insert that follows places the second
  // entry beside it and not beside store.
  doc.InsertChild(new CNode("entry", {{"name", "a"}}, "1"), false);
  doc.Insert(new CNode("entry", {{"name", "b"}}), true);
  const std::string expected =
      "<?xml version=\"1.0\" ?>\r\n"
      "<store>\r\n"
      "\t<entry name=\"a\">1</entry>\r\n"
      "\t<entry name=\"b\" />\r\n"
      "</store>\r\n";
  EXPECT_EQ(doc.SaveToString(), expected);
  CXMLFile back;
  ASSERT_TRUE(back.LoadFromString(expected));
  EXPECT_EQ(back.SaveToString(), expected);

  // Escapes: apostrophes only in text, line breaks only in attribute values, a comment
  // verbatim, mixed content with the value on its own line.
  CXMLFile esc;
  esc.Insert(new CNode("r", {{"q", "a&b<c>d\"e'f\r\ng"}}, "t&<>\"'\r\nu"), true);
  esc.InsertChild(new CNode(CNode::Comment, " <&> "), false);
  esc.Insert(new CNode("k", {{"e", ""}}), true);
  // The element k has no children yet, so this opens its child slot and the next Insert becomes
  // its first child. Without it "deep" would follow k as a sibling.
  esc.Child(true);
  esc.Insert(new CNode("deep", "x"), true);
  esc.Insert(new CNode(CNode::Comment, ""), true);
  const std::string escaped =
      "<r q=\"a&amp;b&lt;c&gt;d&quot;e'f&#13;&#10;g\">\r\n"
      "t&amp;&lt;&gt;&quot;&apos;\r\nu\r\n"
      "\t<!-- <&> -->\r\n"
      "\t<k e=\"\">\r\n"
      "\t\t<deep>x</deep>\r\n"
      "\t\t<!---->\r\n"
      "\t</k>\r\n"
      "</r>\r\n";
  EXPECT_EQ(esc.SaveToString(), escaped);
  CXMLFile reread;
  ASSERT_TRUE(reread.LoadFromString(escaped));
  EXPECT_EQ(reread.root->attribs.items[0].value, "a&b<c>d\"e'f\r\ng");
  // The added "\r\n\t" is the line break after the text and the indentation of the comment. The
  // line break before the text is dropped as leading white space, so only the end grows.
  EXPECT_EQ(reread.root->value, "t&<>\"'\r\nu\r\n\t");  // mixed content gains white space

  // A value stops at its first NUL; whitespace-only content comes back as " />".
  CNode nul("z", std::string("a\0b", 3));
  tqa::CMemFile f;
  std::vector<char> scratch;
  // Saving a node directly takes the indentation level from the caller, here 2 for two tabs, and a
  // scratch buffer the caller keeps.
  EXPECT_TRUE(nul.Save(&f, scratch, 2));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data()), f.size()), "\t\t<z>a</z>\r\n");
  CXMLFile blank;
  ASSERT_TRUE(blank.LoadFromString("<a>  \r\n </a>"));
  EXPECT_EQ(blank.SaveToString(), "<a />\r\n");
}

TEST(XmlWrite, FailedWritesReportFalse) {
  CXMLFile doc;
  ASSERT_TRUE(doc.LoadFromString("<a><b x=\"1\">t</b><c/></a>"));
  const std::string full = doc.SaveToString();
  // The last limit is one byte short of the whole, so losing just the final byte must be reported.
  // The same limits fit the node save, as the document has a single top-level node and both write
  // the same bytes.
  for (int64_t limit : {int64_t{0}, int64_t{1}, int64_t{10}, static_cast<int64_t>(full.size()) - 1}) {
    ShortFile out(limit);
    EXPECT_FALSE(doc.Save(&out)) << limit;
    std::vector<char> scratch;
    ShortFile node(limit);
    EXPECT_FALSE(doc.root->Save(&node, scratch, 0)) << limit;
  }
  ShortFile enough(static_cast<int64_t>(full.size()));
  EXPECT_TRUE(doc.Save(&enough));
  EXPECT_FALSE(doc.Save(nullptr));
}

TEST(XmlWrite, PeersReadWhatWeWrite) {
  // Random trees with awkward bytes; every saved document must satisfy xmllint, and
  // xml.etree must see the same elements, attributes and (trimmed) text.
  std::mt19937 rng(99);
  // The generator has a fixed seed, so a failing tree comes back on the next run. Adding or
  // removing a draw changes all the trees after it.
  auto pick = [&](const std::string& set) { return set[rng() % set.size()]; };
  // XML names may not begin with a digit, a dot or a hyphen, so those appear only in the set for
  // the later characters.
  const std::string nameStart = "abcXYZ_";
  const std::string nameRest = "abcXYZ_019.-";
  // The piece "&amp;" is literal data: the writer has to escape its ampersand again, to
  // "&amp;amp;", or the peer would read back a lone "&".
  const std::vector<std::string> textBits = {"a", "Z", "&", "<", ">", "\"", "'", " ", "=",
                                             "/", "\xC3\xA9", "\xE2\x82\xAC", "x;y", "&amp;"};
  auto name = [&] {
    std::string s(1, pick(nameStart));
    for (int i = rng() % 6; i > 0; --i) s += pick(nameRest);
    return s;
  };
  auto text = [&](bool attribute) {
    std::string s;
    for (int i = rng() % 8; i > 0; --i) {
      s += textBits[rng() % textBits.size()];
      // Line breaks go only into attributes, where the writer escapes them. In element text a raw
      // carriage return would be turned into a line feed by a standard XML parser and the listings
      // would differ.
      if (attribute && rng() % 5 == 0) s += rng() % 2 ? "\n" : "\r";
    }
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  };
  auto hex = [](const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    // The unsigned char keeps bytes above 0x7F from giving a negative index: 0xC3 becomes "c3". An
    // empty string becomes "-", so each field of a listing line stays visible.
    for (unsigned char c : s) h += {d[c >> 4], d[c & 15]};
    return h.empty() ? std::string("-") : h;
  };
  auto trim = [](std::string s) {
    const char* ws = " \t\r\n";
    s.erase(0, s.find_first_not_of(ws) == std::string::npos ? s.size() : s.find_first_not_of(ws));
    // For an empty string find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase does
    // nothing.
    s.erase(s.find_last_not_of(ws) + 1);
    return s;
  };

  tqatest::TempDir dir;
  std::vector<std::string> files;
  std::string expected;
  for (int docIndex = 0; docIndex < 12; ++docIndex) {
    CXMLFile doc;
    if (docIndex % 2) doc.Insert(new CNode(CNode::ProcessingInstruction, "xml", {{"version", "1.0"}}), true);
    doc.Insert(new CNode(CNode::Comment, " made here "), true);
    doc.Insert(new CNode(name()), true);
    std::vector<CNode*> elements{doc.current};
    for (int i = 0; i < 60; ++i) {
      CNode* parent = elements[rng() % elements.size()];
      auto node = new CNode(name());
      for (int a = rng() % 3; a > 0; --a) {
        // The suffix differs for each attribute of a node, so no name repeats, which XML forbids
        // within one element.
        const std::string an = name() + std::to_string(a);
        if (!node->attribs.Exists(an.c_str())) node->attribs[an.c_str()] = text(true);
      }
      if (rng() % 3) node->value = text(false);
      // This is the node's own InsertChild, which leaves the document's cursor alone; the listing
      // below relies on the cursor still being on the top element.
      parent->InsertChild(node, rng() % 4 == 0);
      elements.push_back(node);
    }
    const std::string path = dir.file("doc" + std::to_string(docIndex) + ".xml");
    tqa::CMemFile out;
    ASSERT_TRUE(doc.Save(&out));
    tqatest::WriteFile(path, tqatest::Contents(out));
    files.push_back(path);

    // Our own reader gives the same tree back, except for white space the layout adds
    // around the value of an element that also has children.
    CXMLFile back;
    ASSERT_TRUE(back.LoadFromString(std::string(reinterpret_cast<char*>(out.data()), out.size())));
    // The count is 3 for a document with the declaration and 2 for one without.
    ASSERT_EQ(back.NumPeers(back.root), doc.NumPeers(doc.root));

    // Pre-order listing: depth, tag, attributes, trimmed text.
    std::vector<std::pair<const CNode*, int>> stack{{doc.current->Last(), 0}};
    while (!stack.empty()) {
      auto [n, depth] = stack.back();
      stack.pop_back();
      if (n->type != CNode::Element) continue;
      // Hex keeps spaces and line breaks in the data from disturbing the listing. A top element
      // named "a", without attributes or text, gives "0 61 -".
      expected += std::to_string(depth) + " " + hex(n->name);
      for (const auto& a : n->attribs.items) expected += " " + hex(a.name) + "=" + hex(a.value);
      expected += " " + hex(trim(n->value)) + "\n";
      // Pushed from last to first, so the first child is popped first and the listing follows
      // document order.
      for (const CNode* c = n->lastChild; c; c = c->prev) stack.push_back({c, depth + 1});
    }
  }
  std::string command = "xmllint --noout";
  for (const auto& f : files) command += " " + tqatest::ShellQuote(f);
  std::string lint;
  EXPECT_EQ(tqatest::Run(command + " 2>&1", &lint), 0) << lint;

  // The files are passed in the order their listings were appended to expected, since the two are
  // compared as one text.
  const std::string got = tqatest::Peer("xml_elementtree.py", files);
  EXPECT_EQ(got, expected);
}

TEST(XmlCursor, MovesAndSearches) {
  CXMLFile doc;
  // On an empty document Curr still returns a node, a blank one, and the moves below report false.
  EXPECT_EQ(doc.Curr().name, "");
  EXPECT_TRUE(doc.Curr().attribs.items.empty());
  EXPECT_FALSE(doc.Root());
  EXPECT_FALSE(doc.First());
  EXPECT_FALSE(doc.FindFirst("store"));
  EXPECT_EQ(doc.NumPeers(), 0u);

  ASSERT_TRUE(doc.LoadFromString(
      "<?xml version=\"1.0\"?><store><color/><COLOR/><b x=\"1\"/><color/></store>"));
  EXPECT_EQ(doc.current->name, "store");
  EXPECT_FALSE(doc.atChildSlot);
  EXPECT_TRUE(doc.Root());
  EXPECT_EQ(doc.current->type, CNode::ProcessingInstruction);
  EXPECT_EQ(doc.NumPeers(), 2u);
  EXPECT_TRUE(doc.FindFirst("store"));
  EXPECT_EQ(doc.current, doc.root->next);
  CNode* store = doc.current;
  EXPECT_EQ(store->NumChildren(), 4u);
  // Counting by name ignores case and finds all three, while FindChild matches exactly: "COLOR" is
  // the second child and "Color" is not found.
  EXPECT_EQ(store->NumChildren("COLOR"), 3u);
  EXPECT_EQ(store->FindChild("COLOR"), store->firstChild->next);
  EXPECT_EQ(store->FindChild("Color"), nullptr);

  // A failed FindFirstChild leaves the cursor where it was, unlike a failed FindNext, which runs
  // on to the last sibling.
  EXPECT_FALSE(doc.FindFirstChild("missing"));
  EXPECT_EQ(doc.current, store);
  EXPECT_TRUE(doc.FindFirstChild("color"));
  EXPECT_TRUE(doc.FindNext("color"));
  EXPECT_EQ(doc.current, store->lastChild);
  EXPECT_FALSE(doc.FindNext("color"));
  EXPECT_EQ(doc.current, store->lastChild);  // stays on the last sibling
  EXPECT_TRUE(doc.First());
  EXPECT_FALSE(doc.FindNext("nothing"));
  EXPECT_EQ(doc.current, store->lastChild);
  EXPECT_TRUE(doc.Prev());
  EXPECT_EQ(doc.GetAttribute("x", "d"), "1");
  EXPECT_EQ(doc.GetAttribute("y", "d"), "d");
  EXPECT_EQ(doc.current->attribs.items.size(), 1u);
  EXPECT_EQ(doc.GetAttribute("y"), "");
  EXPECT_EQ(doc.current->attribs.items.size(), 2u);  // the one-argument form adds it
  EXPECT_NE(doc.SaveToString().find("<b x=\"1\" y=\"\" />"), std::string::npos);
  EXPECT_TRUE(doc.Parent());
  EXPECT_EQ(doc.current, store);
  EXPECT_FALSE(doc.Parent());
  EXPECT_TRUE(doc.Child(false));
  EXPECT_FALSE(doc.Child(false));  // a leaf without create
  EXPECT_TRUE(doc.Last());
  EXPECT_FALSE(doc.Next());
  EXPECT_TRUE(doc.SetCurr(nullptr));
  EXPECT_EQ(doc.current, doc.root);
  EXPECT_EQ(store->firstChild->Last(), store->lastChild);
  EXPECT_EQ(store->lastChild->First(), store->firstChild);
  EXPECT_EQ(store->lastChild->Root(), store);
  EXPECT_EQ(store->firstChild->FindNext("color"), store->lastChild);
  EXPECT_EQ(store->lastChild->FindFirst("color"), store->firstChild);
}

TEST(XmlCursor, EditingAndTheChildSlot) {
  CXMLFile doc;
  ASSERT_TRUE(doc.LoadFromString("<p><only/></p>"));
  CNode* p = doc.root;
  ASSERT_TRUE(doc.Child(false));
  EXPECT_TRUE(doc.Remove());  // the only child: the cursor waits at p's child slot
  EXPECT_EQ(doc.current, p);
  EXPECT_TRUE(doc.atChildSlot);
  EXPECT_EQ(doc.Detatch(), nullptr);
  // An insert at the slot makes the node the only child, and either value of the second argument
  // would do, as there is no sibling to stand before or after.
  ASSERT_TRUE(doc.Insert(new CNode("n1"), true));
  EXPECT_EQ(p->firstChild, doc.current);
  EXPECT_EQ(p->lastChild, doc.current);
  ASSERT_TRUE(doc.Insert(new CNode("n0"), false));  // before the first child
  EXPECT_EQ(p->firstChild->name, "n0");
  // The cursor is on n0 after the previous insert, so n2 lands between n0 and n1.
  ASSERT_TRUE(doc.Insert(new CNode("n2"), true));
  ASSERT_TRUE(doc.Last());
  ASSERT_TRUE(doc.Insert(new CNode("n3"), true));
  EXPECT_EQ(p->lastChild->name, "n3");
  EXPECT_EQ(Dump(doc), "E:p(E:n0 E:n2 E:n1 E:n3)");
  CheckLinks(p);

  // Slot then Parent: only the flag clears.
  doc.SetCurr(p->firstChild);
  ASSERT_TRUE(doc.Child(true));
  EXPECT_TRUE(doc.atChildSlot);
  EXPECT_TRUE(doc.Parent());
  EXPECT_EQ(doc.current, p->firstChild);
  EXPECT_FALSE(doc.atChildSlot);

  // Detach moves the cursor like Remove and hands the subtree over.
  doc.SetCurr(p->firstChild->next);
  std::unique_ptr<CNode> n2(doc.Detatch());
  ASSERT_TRUE(n2);
  EXPECT_EQ(n2->name, "n2");
  EXPECT_EQ(n2->parent, nullptr);
  EXPECT_EQ(doc.current->name, "n1");
  ASSERT_TRUE(doc.Last());
  EXPECT_TRUE(doc.Remove());
  EXPECT_EQ(doc.current->name, "n1");  // no next sibling: the previous one
  CheckLinks(p);

  // Top level: before root becomes root; removing root promotes the next node.
  doc.Root();
  ASSERT_TRUE(doc.Insert(new CNode(CNode::Comment, "c"), false));
  EXPECT_EQ(doc.root, doc.current);
  EXPECT_EQ(doc.SaveToString().substr(0, 9), "<!--c-->\r");
  EXPECT_TRUE(doc.Remove());
  EXPECT_EQ(doc.root, p);
  EXPECT_EQ(doc.current, p);
  EXPECT_TRUE(doc.Remove());  // the last top-level node: the document is empty
  EXPECT_EQ(doc.root, nullptr);
  EXPECT_EQ(doc.current, nullptr);
  EXPECT_FALSE(doc.Remove());
  EXPECT_TRUE(doc.InsertChild(new CNode("fresh"), true));  // empty: becomes root
  EXPECT_EQ(doc.root->name, "fresh");
  EXPECT_FALSE(doc.atChildSlot);
  EXPECT_EQ(doc.SaveToString(), "<fresh />\r\n");
  doc.current = nullptr;
  // The refused insert takes no ownership, so the smart pointer must keep the node and free it.
  auto stray = std::make_unique<CNode>("x");
  EXPECT_FALSE(doc.Insert(stray.get(), true));  // no cursor: nothing taken
}

TEST(XmlNode, AttributesAndConstruction) {
  // The constructor merges a repeated name: the later "3" replaces the value in the first k's
  // place. The reader, by contrast, keeps both.
  CNode n("a", {{"k", "1"}, {"j", "2"}, {"k", "3"}}, "v");
  ASSERT_EQ(n.attribs.items.size(), 2u);
  EXPECT_EQ(n.attribs[0], CXMLFile::ATTRIB("k", "3"));
  EXPECT_EQ(n.attribs[1u].name, "j");
  EXPECT_EQ(n.value, "v");
  try {
    n.attribs[2u];
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  EXPECT_THROW(n.attribs[-1], std::out_of_range);
  EXPECT_TRUE(n.attribs.Exists("j"));
  // Appending to items directly bypasses that merging and makes a second j. Remove takes out both,
  // which leaves k and z.
  n.attribs.items.emplace_back("j", "again");
  n.attribs.items.emplace_back("z", "last");
  n.attribs.Remove("j");
  ASSERT_EQ(n.attribs.items.size(), 2u);
  EXPECT_EQ(n.attribs[1].name, "z");
  // A subscript by name adds an empty attribute when there is none, so looking without changing
  // the node needs Exists.
  EXPECT_EQ(n.attribs["new"], "");
  EXPECT_EQ(n.attribs.items.size(), 3u);

  CNode comment(CNode::Comment, "text");
  EXPECT_EQ(comment.name, "");
  EXPECT_EQ(comment.value, "text");
  auto child = new CNode("c");
  n.InsertChild(child, false);
  child->InsertChild(new CNode("g", "x"), true);
  n.InsertChild(new CNode("first"), true);
  std::unique_ptr<CNode> dup(n.Duplicate());
  EXPECT_EQ(Dump(dup.get()), Dump(&n));
  EXPECT_EQ(dup->parent, nullptr);
  CheckLinks(dup.get());
  EXPECT_NE(dup->firstChild, n.firstChild);
}

TEST(XmlPath, GetValue) {
  CXMLFile doc;
  ASSERT_TRUE(doc.LoadFromString(
      "<top v=\"t\">T<a><b x=\"bx\">B</b><b x=\"second\"/></a><c>C</c><a@b>odd</a@b></top>"));
  CNode* top = doc.root;
  // The text "T" is no node without keepText, so the first child is the element a.
  CNode* a = top->firstChild;
  const struct {
    CNode* from;
    const char* path;
    const char* want;
  } cases[] = {
      {top, "a/b@x", "bx"},      {top, "a/b", "B"},         {top, "a/b@y", "dflt"},
      {top, "a/z@x", "dflt"},    {top, "c", "C"},           {a, "/c", "C"},
      {a, "b//c", "C"},          {a, "b/", "T"},            {top, "", "T"},
      {top, "@v", "t"},          {a, "@v", "dflt"},         {top, "a@b", "dflt"},
      {top, "a/@x", "dflt"},     {top, "a/b@x@y", "dflt"},  {nullptr, "a", "dflt"},
      {top, "A", "dflt"},        {top, "a/b/", "T"},
  };
  // An empty piece leads back to the topmost element: from a, "b//c" goes to b, up to top, then to
  // c. The first match counts, so "a/b@x" gives "bx" and not "second". Anything not found, or a
  // null start, gives the default.
  for (const auto& c : cases) EXPECT_EQ(tqa::GetValue(c.from, c.path, "dflt"), c.want) << c.path;
  // The "@" cut applies to the last piece only; a middle piece is a plain name.
  EXPECT_EQ(tqa::GetValue(top, "a@b/x", "dflt"), "dflt");
}

TEST(XmlFiles, LoadAndSaveByPath) {
  tqatest::TempDir dir;
  CXMLFile doc;
  ASSERT_TRUE(doc.LoadFromString("<?xml version=\"1.0\"?><store><entry name=\"a\">1</entry></store>"));
  const std::string path = dir.file("settings.xml");
  EXPECT_TRUE(doc.Save(tqa::towide(path)));
  const auto bytes = tqatest::ReadFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), doc.SaveToString());
  std::string lint;
  EXPECT_EQ(tqatest::Run("xmllint --noout " + tqatest::ShellQuote(path) + " 2>&1", &lint), 0) << lint;

  CXMLFile back;
  EXPECT_TRUE(back.Load(tqa::fileSystem(), tqa::towide(path)));
  EXPECT_EQ(Dump(back), "P:xml[version=1.0] | E:store(E:entry[name=a]\"1\")");
  // A file that cannot be opened leaves the document as it was.
  EXPECT_FALSE(back.Load(tqa::towide(dir.file("missing.xml"))));
  EXPECT_EQ(Dump(back), "P:xml[version=1.0] | E:store(E:entry[name=a]\"1\")");
  EXPECT_FALSE(back.Save(tqa::towide(dir.file("no/such/folder.xml"))));
  EXPECT_FALSE(back.Load(nullptr, tqa::towide(path)));
  EXPECT_TRUE(back.Save(tqa::fileSystem(), tqa::towide(path)));  // replaces the file
  tqatest::WriteFile(path, std::string("<a>"));
  // This file opens but does not parse, so the document is emptied, whereas the missing file above
  // left it untouched.
  EXPECT_FALSE(back.Load(tqa::towide(path)));
  EXPECT_EQ(back.root, nullptr);
}
