// The container file system. What it writes is read back by an independent reader
// written from the byte layout (Python's struct), which also checks the invariants: the
// stored root size covers the whole table, regions do not overlap, the footer sits at
// the end of the furthest region. Then our own reader reopens it. Every change of the
// container is then run through every single fault, a full disk, a kill and a second
// process.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "faultruns.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "scratchmount.h"
#include "support.h"
#include "tqa/cdfilesystem.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/strings.h"

using tqa::CCDFileSystem;
using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

namespace {

constexpr uint32_t kCreate = tqa::OpenAlways | tqa::Read | tqa::Write;

struct Record {
  int64_t size = 0, offset = 0, capacity = 0;
  std::string content;  // decoded from the hexadecimal the reader prints
};
struct Parsed {
  int64_t base = -1, rootSize = 0, rootCapacity = 0, tableEnd = 0;
  std::vector<std::string> order;
  std::map<std::string, Record> records;
};

// The container as the independent reader of the layout sees it, its invariants checked.
Parsed Inspect(const std::string& path, bool tableShrank = false) {
  std::vector<std::string> args{path};
  if (tableShrank) args.push_back("shrunk");
  std::istringstream in(tqatest::Peer("cdfs_reader.py", args));
  Parsed p;
  std::string word;
  in >> word >> p.base >> word >> p.rootSize >> p.rootCapacity >> p.tableEnd;
  while (in >> word && word != "footer") {
    Record r;
    std::string hex;
    in >> r.size >> r.offset >> r.capacity >> hex;
    if (hex == "-") hex.clear();
    const Bytes content = tqatest::FromHex(hex);
    r.content.assign(content.begin(), content.end());
    p.order.push_back(word);
    p.records[word] = r;
  }
  EXPECT_EQ(word, "footer");
  return p;
}


std::string Pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 13) % 61);
  return s;
}

bool Put(CCDFileSystem& fs, const std::wstring& path, const std::string& content) {
  auto f = fs.OpenFile(path, kCreate);
  return f && f->Write(content.data(), static_cast<uint32_t>(content.size())) == content.size();
}

std::string Get(CCDFileSystem& fs, const std::wstring& path) {
  auto f = fs.OpenFile(path, tqa::OpenExisting | tqa::Read);
  if (!f) return "<missing>";
  std::string s(static_cast<size_t>(f->GetSize()), '\0');
  if (!s.empty() && f->Read(s.data(), static_cast<uint32_t>(s.size())) != s.size()) return "<short>";
  return s;
}

std::wstring W(const std::string& s) { return tqa::towide(s); }

}  // namespace

TEST(Cdfs, EmptyContainerIs4112Bytes) {
  tqatest::TempDir dir;
  const std::string path = dir.file("empty.cdfs");
  {
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Create(W(path), false));
    EXPECT_TRUE(fs.IsOpen());
    fs.Close();
    EXPECT_FALSE(fs.IsOpen());
  }
  const Bytes bytes = tqatest::ReadFile(path);
  ASSERT_EQ(bytes.size(), 4112u);
  const Parsed p = Inspect(path);
  EXPECT_EQ(p.base, 0);
  EXPECT_EQ(p.rootSize, 77);
  EXPECT_EQ(p.tableEnd, 77);
  EXPECT_EQ(p.rootCapacity, 4096);
  EXPECT_TRUE(p.records.empty());
  for (size_t i = 77; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_TRUE(CCDFileSystem::IsCDFile(W(path)));

  CCDFileSystem again;
  EXPECT_FALSE(again.Create(W(path), false));  // exists
  EXPECT_FALSE(again.Create(W(path), true));   // already a container
  EXPECT_TRUE(again.Open(W(path), true));
  EXPECT_TRUE(again.GetDirectoryListing(L"/", L"*").entries.empty());
}

TEST(Cdfs, AppendedContainerOpensThroughItsFooter) {
  tqatest::TempDir dir;
  const std::string path = dir.file("image.bin");
  const std::string head = Pattern(1000, 'A');
  tqatest::WriteFile(path, head);
  EXPECT_FALSE(CCDFileSystem::IsCDFile(W(path)));
  {
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Create(W(path), true));
    EXPECT_EQ(fs.base(), 1000);
    ASSERT_TRUE(Put(fs, L"/notes/a.txt", "appended"));
  }
  const Bytes bytes = tqatest::ReadFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 1000), head);
  EXPECT_EQ(std::memcmp(bytes.data() + 1000, "CDFS", 4), 0);
  int64_t base;
  std::memcpy(&base, bytes.data() + bytes.size() - 16, 8);
  EXPECT_EQ(base, 1000);
  const Parsed p = Inspect(path);
  EXPECT_EQ(p.base, 1000);
  EXPECT_EQ(p.records.at("/notes/a.txt").content, "appended");
  EXPECT_TRUE(CCDFileSystem::IsCDFile(W(path)));

  CCDFileSystem fs;
  ASSERT_TRUE(fs.Open(W(path), true));
  EXPECT_EQ(fs.base(), 1000);
  EXPECT_EQ(Get(fs, L"/NOTES/A.TXT"), "appended");
  fs.Close();

  // Data behind the footer: found by the backward search; IsCDFile makes no search.
  {
    Bytes more = bytes;
    for (int i = 0; i < 300; ++i) more.push_back(static_cast<uint8_t>(i));
    tqatest::WriteFile(path, more);
  }
  EXPECT_FALSE(CCDFileSystem::IsCDFile(W(path)));
  ASSERT_TRUE(fs.Open(W(path), true));
  EXPECT_EQ(Get(fs, L"/notes/a.txt"), "appended");
}

TEST(Cdfs, RegionsGrowAndMove) {
  tqatest::TempDir dir;
  const std::string path = dir.file("grow.cdfs");
  const std::string big = Pattern(4097, 'a');
  {
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Create(W(path), false));
    auto one = fs.OpenFile(L"/one", kCreate);
    auto two = fs.OpenFile(L"/two", kCreate);  // created before either is written
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->Write("1", 1), 1u);
    EXPECT_EQ(two->Write("22", 2), 2u);
    ASSERT_TRUE(Put(fs, L"/exact", Pattern(4096, 'e')));
    one->SeekToBegin();
    EXPECT_EQ(one->Write(big.data(), 4097), 4097u);  // grows, moving /two and /exact up
    EXPECT_EQ(one->GetSize(), 4097);
    char buf[8];
    EXPECT_EQ(two->Seek(0, 1), 0);
    EXPECT_EQ(two->Read(buf, 8), 2u);  // a read that straddles the size
    EXPECT_EQ(two->Read(buf, 8), 0u);  // at the size
    EXPECT_EQ(two->Seek(100, 1), 100);
    EXPECT_EQ(two->Read(buf, 1), 0u);
  }
  const Parsed p = Inspect(path);
  ASSERT_EQ(p.order, (std::vector<std::string>{"/one", "/two", "/exact"}));
  EXPECT_EQ(p.records.at("/one").offset, 4096);
  EXPECT_EQ(p.records.at("/one").capacity, 8192);
  EXPECT_EQ(p.records.at("/one").content, big);
  EXPECT_EQ(p.records.at("/two").offset, 4096 + 8192);
  EXPECT_EQ(p.records.at("/two").capacity, 4096);
  EXPECT_EQ(p.records.at("/two").content, "22");
  EXPECT_EQ(p.records.at("/exact").capacity, 8192);
  EXPECT_EQ(p.records.at("/exact").offset, 4096 + 8192 + 4096);
  EXPECT_EQ(p.records.at("/exact").content, Pattern(4096, 'e'));
}

TEST(Cdfs, TableGrowingPastItsAreaSurvivesReopen) {
  tqatest::TempDir dir;
  const std::string path = dir.file("table.cdfs");
  std::map<std::string, std::string> expected;
  {
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Create(W(path), false));
    // Content first, then enough long records to push the table past 4096 and 8192 bytes:
    // every region must move up with the root area.
    for (int i = 0; i < 90; ++i) {
      const std::string name = "/dir" + std::to_string(i % 4) + "/a-rather-long-file-name-to-fill-the-table-" +
                               std::to_string(i) + ".dat";
      expected[name] = Pattern(static_cast<size_t>(10 + i * 3), static_cast<char>('0' + i % 40));
      ASSERT_TRUE(Put(fs, W(name), expected[name]));
    }
  }
  Parsed p = Inspect(path);
  EXPECT_GT(p.tableEnd, 8192);
  EXPECT_GE(p.rootCapacity, 12288);
  ASSERT_EQ(p.records.size(), expected.size());
  for (const auto& [name, content] : expected) EXPECT_EQ(p.records.at(name).content, content) << name;

  CCDFileSystem fs;
  ASSERT_TRUE(fs.Open(W(path), false));
  for (const auto& [name, content] : expected) EXPECT_EQ(Get(fs, W(name)), content) << name;
  EXPECT_EQ(fs.GetDirectoryListing(L"/", L"*").entries.size(), 4u);
  EXPECT_EQ(fs.GetDirectoryListing(L"/dir1", L"*").entries.size(), 23u);
  EXPECT_FALSE(fs.MakeDir(L"/x", true));
  EXPECT_FALSE(fs.RemoveDir(L"/dir1", true));
}

TEST(Cdfs, RemovalWhileOpenAndOpenCloseCyclesKeepOtherFiles) {
  tqatest::TempDir dir;
  const std::string path = dir.file("cycles.cdfs");
  std::map<std::string, std::string> expected;
  int64_t rootSize = 0;
  for (int cycle = 0; cycle < 4; ++cycle) {
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Open(W(path), false));  // the first cycle creates it
    std::vector<std::unique_ptr<tqa::IFile>> open;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "/c" + std::to_string(cycle) + "/f" + std::to_string(i);
      auto f = fs.OpenFile(W(name), kCreate);
      ASSERT_TRUE(f);
      expected[name] = Pattern(static_cast<size_t>(3000 + 900 * i + cycle), static_cast<char>('a' + i));
      ASSERT_EQ(f->Write(expected[name].data(), static_cast<uint32_t>(expected[name].size())),
                expected[name].size());
      open.push_back(std::move(f));
    }
    // Remove the middle one while open, once the table holds its record: it goes dead,
    // the later one keeps its own record, and the table shrinks.
    fs.Flush();
    const std::string gone = "/c" + std::to_string(cycle) + "/f1";
    EXPECT_TRUE(fs.RemoveFile(W(gone)));
    expected.erase(gone);
    EXPECT_EQ(open[1]->Write("zz", 2), 0u);
    char b;
    open[1]->SeekToBegin();
    EXPECT_EQ(open[1]->Read(&b, 1), 0u);
    const std::string last = "/c" + std::to_string(cycle) + "/f2";
    expected[last] += "+tail";
    EXPECT_EQ(open[2]->Write("+tail", 5), 5u);
    // Grow an older file while others are open, and close some before the system.
    if (cycle > 0) {
      const std::string older = "/c" + std::to_string(cycle - 1) + "/f0";
      auto f = fs.OpenFile(W(older), tqa::OpenExisting | tqa::Write | tqa::AtEnd);
      ASSERT_TRUE(f);
      const std::string more = Pattern(5000, 'Q');
      EXPECT_EQ(f->Write(more.data(), 5000), 5000u);
      expected[older] += more;
    }
    open[0].reset();
    // open[2] is still open when the file system closes.
    fs.Close();
    EXPECT_EQ(open[2]->Write("x", 1), 0u);  // detached by Close
    const Parsed p = Inspect(path, true);
    ASSERT_EQ(p.records.size(), expected.size());
    for (const auto& [name, content] : expected) EXPECT_EQ(p.records.at(name).content, content) << name;
    EXPECT_GT(p.rootSize, rootSize);  // two more records than the cycle before
    rootSize = p.rootSize;
  }
  CCDFileSystem fs;
  ASSERT_TRUE(fs.Open(W(path), true));
  for (const auto& [name, content] : expected) EXPECT_EQ(Get(fs, W(name)), content) << name;
}

TEST(Cdfs, StaleFilesNeverTouchAnotherContainer) {
  tqatest::TempDir dir;
  const std::string a = dir.file("a.cdfs"), b = dir.file("b.cdfs");
  std::unique_ptr<tqa::IFile> stale;
  {
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Create(W(a), false));
    ASSERT_TRUE(Put(fs, L"/x", "from a"));
    stale = fs.OpenFile(L"/x", tqa::OpenExisting);
    ASSERT_TRUE(fs.Open(W(b), false));  // closes a, creates b
    ASSERT_TRUE(Put(fs, L"/y", "from b"));
    EXPECT_EQ(stale->Write("overwrite", 9), 0u);
    EXPECT_EQ(stale->GetSize(), 0);
    EXPECT_FALSE(stale->canWrite());
  }
  // The file system is gone; the stale file's destructor must not reach it.
  EXPECT_EQ(stale->Write("again", 5), 0u);
  stale.reset();
  EXPECT_EQ(Inspect(b).records.at("/y").content, "from b");
  EXPECT_EQ(Inspect(a).records.at("/x").content, "from a");
}

TEST(Cdfs, OpenModesAndReadOnly) {
  tqatest::TempDir dir;
  const std::string path = dir.file("modes.cdfs");
  {
    CCDFileSystem fs;
    EXPECT_FALSE(fs.Open(W(path), true));  // missing and read-only
    ASSERT_TRUE(fs.Open(W(path), false));  // missing: created
    EXPECT_TRUE(fs.OpenFile(L"/dir/a.txt", 0) != nullptr);  // mode 0 creates
    EXPECT_EQ(fs.OpenFile(L"/DIR/A.TXT", tqa::CreateNew), nullptr);
    EXPECT_EQ(fs.OpenFile(L"/missing", tqa::OpenExisting), nullptr);
    ASSERT_TRUE(Put(fs, L"/DIR/A.TXT", "abcdef"));
    auto f = fs.OpenFile(L"/dir/a.txt", tqa::OpenExisting | tqa::AtEnd);
    EXPECT_EQ(f->GetPosition(), 6);
    EXPECT_EQ(f->Seek(-2, 3), 4);
    EXPECT_EQ(f->Seek(-10, 2), 0);
    f = fs.OpenFile(L"/dir/a.txt", tqa::CreateAlways);
    EXPECT_EQ(f->GetSize(), 0);
    EXPECT_EQ(f->Write("xyz", 3), 3u);
    EXPECT_TRUE(f->SetSize(2));
    EXPECT_FALSE(f->SetSize(-1));
  }
  const Bytes before = tqatest::ReadFile(path);
  {
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Open(W(path), true));
    EXPECT_TRUE(fs.IsReadOnly());
    EXPECT_EQ(Get(fs, L"/dir/a.txt"), "xy");
    auto f = fs.OpenFile(L"/dir/a.txt", tqa::OpenExisting);
    EXPECT_FALSE(f->canWrite());
    EXPECT_EQ(f->Write("grow me past my capacity", 24), 0u);
    EXPECT_FALSE(f->SetSize(9000));
    EXPECT_EQ(fs.OpenFile(L"/new", kCreate), nullptr);
    EXPECT_EQ(fs.OpenFile(L"/dir/a.txt", tqa::CreateAlways), nullptr);
    EXPECT_FALSE(fs.RemoveFile(L"/dir/a.txt"));
    fs.Flush();
  }
  EXPECT_EQ(tqatest::ReadFile(path), before);  // not a byte written
}

TEST(Cdfs, DamagedContainersAreRefused) {
  tqatest::TempDir dir;
  const std::string path = dir.file("good.cdfs");
  {
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Create(W(path), false));
    ASSERT_TRUE(Put(fs, L"/a", Pattern(100, 'a')));
    ASSERT_TRUE(Put(fs, L"/b", Pattern(5000, 'b')));
  }
  const Bytes good = tqatest::ReadFile(path);
  // Offsets inside the table: root record at 6 (name 4, path 4, attributes 4, size 8,
  // time 8, property count 4, then "Offset"="0", "Capacity"="4096"), count at 77.
  auto at = [](Bytes b, size_t offset, std::vector<uint8_t> bytes) {
    std::memcpy(b.data() + offset, bytes.data(), bytes.size());
    return b;
  };
  auto replace = [](Bytes b, const std::string& from, const std::string& to) {
    const std::string s(b.begin(), b.end());
    const size_t pos = s.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    std::copy(to.begin(), to.end(), b.begin() + static_cast<std::ptrdiff_t>(pos));
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"huge record count", at(good, 77, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"name length past the table", at(good, 81, {0x00, 0x00, 0x01, 0x00})},
      {"property count past the table", at(good, 6 + 4 + 4 + 4 + 8 + 8, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"root size past its capacity", at(good, 18, {0x01, 0x20, 0, 0, 0, 0, 0, 0})},
      {"root without offset", replace(good, "Offset", "Offxet")},
      {"offset not a number", replace(good, "8192", "8x92")},
      {"region outside the file", replace(good, "Capacity\x04\0\0\0" "8192"s, "Capacity\x04\0\0\0" "9192"s)},
      {"overlapping regions", replace(good, "Offset\x04\0\0\0" "8192"s, "Offset\x04\0\0\0" "4097"s)},
      {"no header, no footer", at(good, 0, {'X'})},
      {"footer base beyond the file",
       at(at(good, 0, {'X'}), good.size() - 16, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00})},
      {"footer base negative", at(at(good, 0, {'X'}), good.size() - 16, {0, 0, 0, 0, 0, 0, 0, 0x80})},
  };
  for (const Case& c : cases) {
    const std::string bad = dir.file("bad.cdfs");
    tqatest::WriteFile(bad, c.bytes);
    CCDFileSystem fs;
    EXPECT_FALSE(fs.Open(W(bad), true)) << c.what;
    EXPECT_FALSE(fs.IsOpen()) << c.what;
    EXPECT_EQ(fs.OpenFile(L"/a", 0), nullptr) << c.what;
  }
  // A footer whose magic starts within the first 8 bytes of the searched tail.
  Bytes tiny = {'C', 'D', 'F', 'S', 'F', 'O', 'O', 'T', 1, 2, 3, 4, 5, 6, 7, 8, 9};
  tqatest::WriteFile(dir.file("tiny"), tiny);
  CCDFileSystem fs;
  EXPECT_FALSE(fs.Open(W(dir.file("tiny")), true));
  ASSERT_TRUE(fs.Open(W(path), true));  // the undamaged original still opens
}

TEST(Cdfs, ThreadsWritingTheirOwnFilesShareTheTableLock) {
  tqatest::TempDir dir;
  const std::string path = dir.file("threads.cdfs");
  std::map<std::string, std::string> expected;
  {
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Create(W(path), false));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
      const std::string name = "/t" + std::to_string(t);
      expected[name] = Pattern(20000 + static_cast<size_t>(t) * 1000, static_cast<char>('A' + t));
      workers.emplace_back([&fs, name, content = expected[name]] {
        auto f = fs.OpenFile(W(name), kCreate);
        // Small writes, so that the regions grow and move while the others write.
        for (size_t at = 0; f && at < content.size(); at += 700) {
          const uint32_t n = static_cast<uint32_t>(std::min<size_t>(700, content.size() - at));
          f->Write(content.data() + at, n);
        }
      });
    }
    for (auto& w : workers) w.join();
  }
  const Parsed p = Inspect(path);
  ASSERT_EQ(p.records.size(), 4u);
  for (const auto& [name, content] : expected) EXPECT_EQ(p.records.at(name).content, content) << name;
}

// ---- changes under faults ----------------------------------------------------------------

namespace {

using Members = std::map<std::string, std::string>;

// Members as names, sizes and a check of their bytes, for short messages.
std::string Summary(const Members& m) {
  std::string s;
  for (const auto& [name, content] : m) {
    uint32_t h = 2166136261u;
    for (char c : content) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    s += fmt::format("{}:{}:{:08x} ", name.substr(0, 12), content.size(), h);
  }
  return s.empty() ? "(nothing)" : s;
}

// Every stored file of the container at path and its content, as a new reader sees it
// (the reader puts back what a killed change left); empty when it does not open.
Members Stored(const std::string& path) {
  CCDFileSystem fs;
  if (!fs.Open(W(path), true)) return {};
  Members m;
  for (const auto& e : fs.GetDirectoryListing(L"/", L"*").entries) {
    if (e.attributes & tqa::IFileSystem::kDirectory) {
      for (const auto& f : fs.GetDirectoryListing(e.path, L"*").entries) m[tqa::toutf8(f.path)] = Get(fs, f.path);
    } else {
      m[tqa::toutf8(e.path)] = Get(fs, e.path);
    }
  }
  return m;
}

const Members& Former() {
  static const Members m = {{"/a", Pattern(3000, 'a')}, {"/b", Pattern(5000, 'b')}, {"/c", Pattern(100, 'c')}};
  return m;
}

// The container of the former members, on its own or appended to 1000 bytes of another
// file: made once, then written as bytes.
void MakeContainer(const std::string& path, bool appended) {
  static Bytes made[2];
  Bytes& bytes = made[appended ? 1 : 0];
  if (bytes.empty()) {
    tqatest::TempDir scratch;
    const std::string first = scratch.file("made.bin");
    if (appended) tqatest::WriteFile(first, Pattern(1000, 'H'));
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Create(W(first), appended));
    for (const auto& [name, content] : Former()) ASSERT_TRUE(Put(fs, W(name), content));
    ASSERT_TRUE(fs.Close());
    bytes = tqatest::ReadFile(first);
  }
  tqatest::WriteFile(path, bytes);
}

// A change of the container between opening it for writing and closing it, and the
// members it leaves.
struct SChange {
  const char* name;
  std::function<bool(CCDFileSystem&)> apply;
  Members after;
};

const std::vector<SChange>& Changes() {
  static const std::vector<SChange> changes = [] {
    std::vector<SChange> c;
    Members m = Former();
    m["/b"] = Pattern(5000, 'B');
    c.push_back({"a stored file rewritten in place", [](CCDFileSystem& fs) {
                   auto f = fs.OpenFile(L"/b", tqa::OpenExisting | tqa::Write);
                   const std::string b = Pattern(5000, 'B');
                   return f && f->Write(b.data(), 5000) == 5000;
                 }, m});
    m = Former();
    m["/a"] += Pattern(6000, 'g');
    c.push_back({"a stored file grown past its region (the later ones move)", [](CCDFileSystem& fs) {
                   auto f = fs.OpenFile(L"/a", tqa::OpenExisting | tqa::Write | tqa::AtEnd);
                   const std::string g = Pattern(6000, 'g');
                   return f && f->Write(g.data(), 6000) == 6000;
                 }, m});
    m = Former();
    m["/d"] = Pattern(4000, 'd');
    c.push_back({"a stored file added", [](CCDFileSystem& fs) { return Put(fs, L"/d", Pattern(4000, 'd')); }, m});
    m = Former();
    m.erase("/c");
    c.push_back({"a stored file removed", [](CCDFileSystem& fs) { return fs.RemoveFile(L"/c"); }, m});
    m = Former();
    for (int k = 0; k < 20; ++k) m["/long/" + std::string(150, 'n') + std::to_string(k)] = std::to_string(k);
    // Twenty files written while all are open, made part of the container by one Flush;
    // a caller that meets a failure stops there.
    c.push_back({"the table grown past its area (every region moves)", [](CCDFileSystem& fs) {
                   std::vector<std::unique_ptr<tqa::IFile>> files;
                   for (int k = 0; k < 20; ++k) {
                     files.push_back(fs.OpenFile(W("/long/" + std::string(150, 'n') + std::to_string(k)), kCreate));
                     const std::string text = std::to_string(k);
                     if (!files.back() || files.back()->Write(text.data(), static_cast<uint32_t>(text.size())) != text.size())
                       return false;
                   }
                   return fs.Flush();
                 }, m});
    return c;
  }();
  return changes;
}

// The container at path opened for writing, the change applied, closed: the result.
bool Applied(const SChange& change, const std::string& path) {
  CCDFileSystem fs;
  if (!fs.Open(W(path), false)) return false;
  const bool applied = change.apply(fs);
  return fs.Close() && applied;
}

}  // namespace

// Each change, in a container of its own and in one appended to another file: every
// single failed call, a full disk at every write and a few capacities give false and the
// former members (or, when only a sync after the change stands failed, the new ones),
// never true; a kill at any call leaves one or the other once the next
// reader has put back what the killed change left; nothing is left beside the file.
TEST(CdfsChanges, EveryFaultLeavesTheFormerContainerOrTheNewOne) {
  for (bool appended : {false, true}) {
    for (const SChange& change : Changes()) {
      SCOPED_TRACE(std::string(change.name) + (appended ? ", appended" : ""));
      tqatest::TempDir dir;
      const std::string path = dir.file("store.bin");
      auto reset = [&] { MakeContainer(path, appended); };
      auto run = [&] { return Applied(change, path); };
      auto left = [&](bool result, bool killed) {
        const std::string now = Summary(Stored(path));
        const std::string before = Summary(Former()), after = Summary(change.after);
        if (killed) {
          EXPECT_TRUE(now == before || now == after) << now;
        } else if (result) {
          EXPECT_EQ(now, after);
        } else if (now != before) {
          EXPECT_EQ(now, after) << "before: " << before;
        }
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"store.bin"});
      };
      reset();
      const uint64_t calls = tqatest::CountIoCalls(dir.path(), run);
      ASSERT_GT(calls, 3u);
      for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
        tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& c) {
          SCOPED_TRACE(testing::Message() << "call " << c.call << " of " << calls);
          EXPECT_TRUE(c.struck);
          // Every failed call is reported, also one after the change stands.
          EXPECT_FALSE(c.result);
          left(c.result, false);
        });
      }
      tqatest::SweepCapacities(dir.path(), {0, 1000, 8000}, reset, run, [&](int64_t capacity, bool result, bool) {
        SCOPED_TRACE(capacity);
        left(result, false);
      });
      tqatest::SweepKills(dir.path(), reset, run, [&](uint64_t call) {
        SCOPED_TRACE(testing::Message() << "killed before call " << call);
        left(false, true);
      });
    }
  }
}

// Each change, every single call failing in turn: each false comes with a line that says
// what happened, also where only the folder's sync failed after the change stood. And a
// kill at each call put right by the next reader on a file system that refuses to set a
// file's length to the one it has (FAT through a user-space driver): the put-back skips
// that step, the container reads as it was or as changed, and no journal is left.
TEST(CdfsChanges, EveryFalseSaysWhatHappenedAndAPutBackSetsNoLengthTheFileHas) {
  for (const SChange& change : Changes()) {
    SCOPED_TRACE(change.name);
    tqatest::TempDir dir;
    const std::string path = dir.file("store.bin");
    auto reset = [&] { MakeContainer(path, false); };
    auto run = [&] { return Applied(change, path); };
    const std::string before = Summary(Former()), after = Summary(change.after);
    reset();
    const uint64_t calls = tqatest::CountIoCalls(dir.path(), run);
    for (uint64_t k = 1; k <= calls; ++k) {
      SCOPED_TRACE(testing::Message() << "call " << k << " of " << calls << " failing");
      reset();
      tqa::SIoFaultPlan plan;
      plan.folder = dir.path();
      plan.nth = k;
      bool result = true;
      const std::string lines = tqatest::LogOfFaultedRun(plan, run, result);
      EXPECT_FALSE(result);
      EXPECT_NE(lines, "") << "a false without a line";
      EXPECT_NE(lines.find(path), std::string::npos) << lines;
    }
    size_t putBack = 0;
    tqatest::SweepKills(dir.path(), reset, run, [&](uint64_t call) {
      SCOPED_TRACE(testing::Message() << "killed before call " << call);
      const bool journal = tqatest::Exists(dir.file(".store.bin.cdfs-journal"));
      tqa::SIoFaultPlan plan;
      plan.folder = dir.path();
      plan.lacks = tqa::kIoNoSameSizeCut;
      tqa::SetIoFaultPlan(plan);
      std::string now;
      {
        tqatest::LogCapture log;
        now = Summary(Stored(path));
        EXPECT_EQ(log.Take().find("cannot put back"), std::string::npos);
      }
      tqa::ClearIoFaultPlan();
      EXPECT_TRUE(now == before || now == after) << now;
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"store.bin"});
      putBack += journal ? 1 : 0;
    });
    EXPECT_GT(putBack, 0u) << "no kill left a journal to put back";
  }
}

// A failed write undoes the whole change since the last Flush at once: the container is
// read again, the stored files open then are detached, the next Flush reports it, and
// the file system goes on.
TEST(CdfsChanges, AFailedWriteUndoesTheChangeAndTheFileSystemGoesOn) {
  tqatest::TempDir dir;
  const std::string path = dir.file("store.bin");
  MakeContainer(path, false);
  CCDFileSystem fs;
  ASSERT_TRUE(fs.Open(W(path), false));
  ASSERT_TRUE(Put(fs, L"/new", "not yet flushed"));  // closed: flushed, so kept
  auto f = fs.OpenFile(L"/b", tqa::OpenExisting | tqa::Write);
  ASSERT_TRUE(f);
  tqa::SIoFaultPlan plan;
  plan.folder = dir.path();
  plan.nth = 1;
  tqa::SetIoFaultPlan(plan);
  const std::string b = Pattern(5000, 'B');
  EXPECT_EQ(f->Write(b.data(), 5000), 0u);
  tqa::ClearIoFaultPlan();
  EXPECT_EQ(f->Write(b.data(), 5000), 0u) << "detached";
  EXPECT_EQ(Get(fs, L"/b"), Former().at("/b"));
  EXPECT_EQ(Get(fs, L"/new"), "not yet flushed");
  EXPECT_FALSE(fs.Flush()) << "the undone change is reported once";
  ASSERT_TRUE(Put(fs, L"/after", "later"));
  EXPECT_TRUE(fs.Close());
  Members expected = Former();
  expected["/new"] = "not yet flushed";
  expected["/after"] = "later";
  EXPECT_EQ(Stored(path), expected);
}

// Two processes open the container for writing at once and each adds a file: the second
// waits for the first to close it, so that both files are there.
TEST(CdfsChanges, TwoProcessesChangingOneContainerKeepBothChanges) {
  tqatest::TempDir dir;
  const std::string path = dir.file("store.bin");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    MakeContainer(path, round == 2);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      char c = 0;
      (void)!::read(ready[0], &c, 1);
      CCDFileSystem fs;
      const bool ok = fs.Open(W(path), false) && Put(fs, L"/child", Pattern(7000, 'k'));
      ::_exit(fs.Close() && ok ? 0 : 1);
    }
    CCDFileSystem fs;
    ASSERT_TRUE(fs.Open(W(path), false));
    ASSERT_EQ(::write(ready[1], "g", 1), 1);
    ::usleep(100000);  // the child now waits for the update lock
    ASSERT_TRUE(Put(fs, L"/parent", Pattern(9000, 'p')));
    EXPECT_TRUE(fs.Close());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(ready[1]);
    Members expected = Former();
    expected["/child"] = Pattern(7000, 'k');
    expected["/parent"] = Pattern(9000, 'p');
    EXPECT_EQ(Stored(path), expected);
  }
}

// What a real disk refuses: a container on a disk mounted read-only cannot be opened for
// writing, and a change on a full disk is undone; each says so in one line naming the
// container, and the container keeps every byte it had.
TEST(CdfsChanges, ARefusalOfTheDiskIsSaidInOneLine) {
  tqatest::ScratchMount mount(tqatest::MountKind::Ext4WholeSeconds, 8);
  TQA_SKIP_UNLESS_MOUNTED(mount);
  const std::string path = mount.file("store.bin");
  const struct {
    const char* what;
    bool readOnly;  // else full
  } cases[] = {{"a read-only mount", true}, {"a full disk", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeContainer(path, false);
    const Bytes before = tqatest::ReadFile(path);
    const std::string filler = mount.file("filler");
    if (c.readOnly) {
      ASSERT_EQ(tqatest::Run("mount -o remount,ro " + tqatest::ShellQuote(mount.path())), 0);
    } else {
      // Every block, the superuser's reserve too.
      std::string out;
      tqatest::Run("dd if=/dev/zero of=" + tqatest::ShellQuote(filler) + " bs=64k 2>/dev/null; sync", &out);
    }
    tqatest::LogCapture log;
    {
      CCDFileSystem fs;
      if (c.readOnly) {
        EXPECT_FALSE(fs.Open(W(path), false));
      } else {
        ASSERT_TRUE(fs.Open(W(path), false));
        EXPECT_FALSE(Put(fs, L"/big", Pattern(1 << 20, 'G')));
        EXPECT_FALSE(fs.Flush());
      }
    }
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find(path), std::string::npos) << lines;
    EXPECT_EQ(tqatest::ReadFile(path), before);
    if (c.readOnly) {
      ASSERT_EQ(tqatest::Run("mount -o remount,rw " + tqatest::ShellQuote(mount.path())), 0);
    } else {
      std::remove(filler.c_str());
    }
    EXPECT_FALSE(tqatest::Exists(mount.file(".store.bin.cdfs-journal"))) << "nothing beside it";
  }
}
