// The native file: the open-mode table, the read-only attribute, refused kinds of files,
// delete-on-close, sizes and positions, reopening and the case-insensitive fallback.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"

namespace {

using tqatest::Exists;
using tqatest::ReadFile;
using tqatest::ReadText;
using tqatest::TempDir;
using tqatest::WriteFile;

std::wstring W(const std::string& s) { return tqa::towide(s); }


// Each row: the mode, whether "old" (holding "old") is there before, and what follows.
struct ModeCase {
  uint32_t mode;
  bool existing;
  bool opens;
  bool canRead;
  bool canWrite;
  const char* readBack;  // what Read gives at the start (null: nothing can be read)
  const char* after;     // the content after writing "new" where writing is allowed
};

TEST(File, OpenModeTable) {
  const ModeCase cases[] = {
      {0x00, true, true, false, false, nullptr, "old"},     // no data access
      {0x00, false, false, false, false, nullptr, nullptr},
      {0x12, true, true, true, false, "old", "old"},
      {0x12, false, false, true, false, nullptr, nullptr},
      {0x22, true, true, false, true, nullptr, "new"},
      {0x32, true, true, true, true, "old", "new"},
      {0x32, false, false, true, true, nullptr, nullptr},
      {0x24, false, true, false, true, nullptr, "new"},
      {0x24, true, false, false, true, nullptr, "old"},     // never replaces
      {0x34, false, true, true, true, "", "new"},
      {0x28, true, true, false, true, nullptr, "new"},      // emptied, then written
      {0x28, false, true, false, true, nullptr, "new"},
      {0x38, true, true, true, true, "", "new"},
      {0x11, false, true, true, false, "", ""},             // created when missing
      {0x31, true, true, true, true, "old", "new"},
      {0x100038, true, true, true, true, "", nullptr},      // gone after closing
      {0x0F, false, true, false, false, nullptr, ""},       // OpenAlways wins
      {0x1C, true, true, true, false, "", ""},              // CreateAlways over CreateNew
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << (c.existing ? " existing" : " missing"));
    TempDir dir;
    const std::string path = dir.file("old");
    if (c.existing) WriteFile(path, std::string("old"));
    tqa::CFile file;
    ASSERT_EQ(file.Open(W(path), c.mode), c.opens);
    EXPECT_EQ(file.canRead(), c.canRead);
    EXPECT_EQ(file.canWrite(), c.canWrite);
    if (!c.opens) {
      EXPECT_EQ(Exists(path), c.existing);
      if (c.existing) {
      EXPECT_EQ(ReadText(path), "old");
    }
      continue;
    }
    char buffer[8] = {};
    const uint32_t got = file.Read(buffer, sizeof buffer);
    if (c.readBack != nullptr) {
      EXPECT_EQ(std::string(buffer, got), c.readBack);
    } else {
      EXPECT_EQ(got, 0u);
    }
    file.Seek(0, tqa::IFile::kBegin);
    EXPECT_EQ(file.Write("new", 3), c.canWrite ? 3u : 0u);
    file.Close();
    if (c.after == nullptr) {
      EXPECT_FALSE(Exists(path));
    } else {
      EXPECT_EQ(ReadText(path), c.after);
    }
  }
}

// Root ignores permission bits, so the layer itself keeps a read-only file unchanged.
TEST(File, ReadOnlyAttributeHoldsForEveryUser) {
  TempDir dir;
  const std::string path = dir.file("ro.bin");
  {
    tqa::CFile file;
    ASSERT_TRUE(file.Open(W(path), 0x2028));  // CreateAlways | Write | ReadOnly
    EXPECT_EQ(file.Write("data", 4), 4u);     // the creating handle still writes
  }
  EXPECT_EQ(tqa::fileSystem()->GetInfo(W(path)).attributes, 6u);
  for (uint32_t mode : {0x22u, 0x32u, 0x28u, 0x38u, 0x31u, 0x18u}) {
    tqa::CFile file;
    EXPECT_FALSE(file.Open(W(path), mode)) << std::hex << mode;
  }
  EXPECT_EQ(ReadText(path), "data");
  tqa::CFile reader;
  EXPECT_TRUE(reader.Open(W(path), 0x12));
  reader.Close();
  // Normal outweighs ReadOnly.
  tqa::CFile normal;
  ASSERT_TRUE(normal.Open(W(dir.file("n.bin")), 0x3028));
  normal.Close();
  EXPECT_EQ(tqa::fileSystem()->GetInfo(W(dir.file("n.bin"))).attributes, 2u);
  EXPECT_TRUE(tqa::fileSystem()->RemoveFile(W(path)));
  EXPECT_FALSE(Exists(path));
}

TEST(File, DirectoriesAndFifosAreRefused) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  for (uint32_t mode : {0x00u, 0x12u, 0x22u, 0x32u, 0x31u}) {
    tqa::CFile file;
    EXPECT_FALSE(file.Open(W(dir.path()), mode)) << std::hex << mode;
    EXPECT_FALSE(file.Open(W(fifo), mode)) << std::hex << mode;  // and does not block
  }
  tqa::CFile file;
  EXPECT_FALSE(file.Open(L"", 0x12));
  EXPECT_FALSE(file.Open(W(dir.file("a")) + std::wstring(1, L'\0') + L"b", 0x28));
  EXPECT_FALSE(Exists(dir.file("a")));
}

TEST(File, OpenedDescriptorsAreNotInherited) {
  TempDir dir;
  tqa::CFile file;
  ASSERT_TRUE(file.Open(W(dir.file("x")), 0x38));
  std::string fds;
  // A child sees none of our descriptors beyond the standard ones and its own.
  ASSERT_EQ(tqatest::Run("ls -l /proc/self/fd/ | grep -c " + tqatest::ShellQuote(dir.file("x")) + " || true", &fds),
            0);
  EXPECT_EQ(fds, "0\n");
}

TEST(File, PositionsSizesAndAtEnd) {
  TempDir dir;
  const std::string path = dir.file("log.txt");
  {
    tqa::CFile log;
    ASSERT_TRUE(log.Open(W(path), 0x361));  // created when missing
    EXPECT_EQ(log.GetPosition(), 0);
    log.Write("abc", 3);
  }
  tqa::CFile log;
  ASSERT_TRUE(log.Open(W(path), 0x361));
  EXPECT_EQ(log.GetPosition(), 3);
  EXPECT_EQ(log.Write("def", 3), 3u);
  EXPECT_EQ(log.GetSize(), 6);
  EXPECT_EQ(log.Seek(2, 7), 0);              // unknown origin: no move
  EXPECT_EQ(log.GetPosition(), 6);
  EXPECT_EQ(log.Seek(-2, tqa::IFile::kEnd), 4);
  EXPECT_EQ(log.Seek(-1, tqa::IFile::kCurrent), 3);
  EXPECT_TRUE(log.SetSize(2));               // position stays beyond the end
  EXPECT_EQ(log.GetPosition(), 3);
  char c;
  EXPECT_EQ(log.Read(&c, 1), 0u);
  EXPECT_EQ(log.Seek(-4, tqa::IFile::kCurrent), -1);  // before the start: refused, no move
  EXPECT_EQ(log.GetPosition(), 3);
  EXPECT_EQ(log.Seek(10, tqa::IFile::kBegin), 10);
  EXPECT_EQ(log.Write("z", 1), 1u);          // a write beyond the end extends the file
  EXPECT_EQ(log.GetSize(), 11);
  {
    // The end is the file's as it is now, whoever grew it; each handle keeps its own place.
    tqa::CFile other;
    ASSERT_TRUE(other.Open(W(path), 0x362));
    EXPECT_EQ(other.Seek(0, tqa::IFile::kEnd), 11);
    EXPECT_EQ(other.Write("!!", 2), 2u);
  }
  EXPECT_EQ(log.GetPosition(), 11);
  EXPECT_EQ(log.Seek(0, tqa::IFile::kEnd), 13);
  EXPECT_EQ(log.Seek(-1, tqa::IFile::kCurrent), 12);
  EXPECT_EQ(log.Write("?", 1), 1u);
  EXPECT_EQ(ReadFile(path).back(), '?');
  EXPECT_TRUE(log.SetSize(11));
  log.Flush();
  log.Close();
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 'z'}));
  EXPECT_EQ(log.Read(&c, 1), 0u);            // closed: every call fails quietly
  EXPECT_EQ(log.Write(&c, 1), 0u);
  EXPECT_FALSE(log.SetSize(0));
}

TEST(File, DeleteOnCloseAndReopen) {
  TempDir dir;
  const std::string path = dir.file("t.tmp");
  {
    tqa::CFile file;
    ASSERT_TRUE(file.Open(W(path), 0x100038));
    EXPECT_EQ(file.Write("scratch", 7), 7u);
    // Another view of the same file, read-only; the file still goes at the end.
    ASSERT_TRUE(file.Reopen(0x12));
    EXPECT_TRUE(file.canRead());
    EXPECT_FALSE(file.canWrite());
    char buffer[7];
    EXPECT_EQ(file.Read(buffer, 7), 7u);
    EXPECT_EQ(std::string(buffer, 7), "scratch");
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_TRUE(Exists(path));
  }
  EXPECT_FALSE(Exists(path));
  tqa::CFile closed;
  EXPECT_FALSE(closed.Reopen(0x12));
}

// Delete-on-close removes the file it opened and nothing else: not a bystander that a
// lexical ".." would name, not a file put in its place.
TEST(File, DeleteOnCloseRemovesOnlyItsOwnFile) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.file("real/sub").c_str(), 0777), 0);
  ASSERT_EQ(::symlink("real/sub", dir.file("l").c_str()), 0);
  WriteFile(dir.file("t"), std::string("bystander"));
  {
    tqa::CFile file;
    ASSERT_TRUE(file.Open(W(dir.file("l/../t")), 0x100038));
    EXPECT_TRUE(Exists(dir.file("real/t")));
  }
  EXPECT_FALSE(Exists(dir.file("real/t")));
  EXPECT_EQ(ReadText(dir.file("t")), "bystander");
  {
    tqa::CFile file;
    ASSERT_TRUE(file.Open(W(dir.file("a")), 0x100038));
    ASSERT_EQ(::rename(dir.file("a").c_str(), dir.file("b").c_str()), 0);
    WriteFile(dir.file("a"), std::string("newcomer"));
  }
  EXPECT_EQ(ReadText(dir.file("a")), "newcomer");
  ::unlink(dir.file("b").c_str());
}

TEST(File, ExistingNamesAreFoundIgnoringCase) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("Sub").c_str(), 0777), 0);
  WriteFile(dir.file("Sub/Data.TXT"), std::string("one"));
  tqa::CFile file;
  ASSERT_TRUE(file.Open(W(dir.file("sub/data.txt")), 0x12));
  char buffer[3];
  EXPECT_EQ(file.Read(buffer, 3), 3u);
  file.Close();
  // Writing into it as an existing file reaches it.
  ASSERT_TRUE(file.Open(W(dir.file("SUB/data.txt")), 0x22));
  file.Write("two", 3);
  file.Close();
  EXPECT_EQ(ReadText(dir.file("Sub/Data.TXT")), "two");
  // Creating makes the name as given, in the folder found ignoring case, and leaves the
  // file whose name differs in case alone as it was.
  ASSERT_TRUE(file.Open(W(dir.file("SUB/data.txt")), 0x28));
  file.Write("three", 5);
  file.Close();
  EXPECT_EQ(ReadText(dir.file("Sub/Data.TXT")), "two");
  EXPECT_EQ(ReadText(dir.file("Sub/data.txt")), "three");
  // Two candidates: neither is taken; the exact name always is.
  EXPECT_FALSE(file.Open(W(dir.file("Sub/DATA.txt")), 0x12));
  ASSERT_TRUE(file.Open(W(dir.file("Sub/data.txt")), 0x12));
  EXPECT_EQ(file.GetSize(), 5);
  file.Close();
  // A new name is created as given.
  ASSERT_TRUE(file.Open(W(dir.file("Sub/New.bin")), 0x24));
  file.Close();
  EXPECT_TRUE(Exists(dir.file("Sub/New.bin")));
}

}  // namespace
