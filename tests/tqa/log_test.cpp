#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "support.h"
#include "tqa/log.h"
#include "tqa_log.h"

using namespace tqa;

namespace {

// Everything the process writes to standard output while it lives, at the level of the
// file descriptor, so that the bytes are exactly those that reached the stream.
class CaptureStdout {
 public:
  CaptureStdout() : dir_(), path_(dir_.file("stdout")) {
    std::fflush(stdout);
    saved_ = dup(1);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  ~CaptureStdout() { Restore(); }
  std::string Take() {
    Restore();
    const auto bytes = tqatest::ReadFile(path_);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  tqatest::TempDir dir_;
  std::string path_;
  int saved_ = -1;
};

// What the log sends to standard output for each write, with console echo on.
std::string Echo(const std::function<void(CLog&)>& writes) {
  CLog log;
  log.setPrintConsole(true);
  CaptureStdout capture;
  writes(log);
  return capture.Take();
}

const std::regex kStamp(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d{6}\]: )");

}  // namespace

TEST(Log, LineEndsAndNul) {
  using namespace std::string_literals;
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"\n\r", "\r\n\r\n"},
      {"\r\n\n", "\r\n\r\n"},
      {"end\r", "end\r\n"},
      {"\r", "\r\n"},
      {"\r\r\n", "\r\n\r\n"},
      {"", ""},
      {"no line end", "no line end"},
      {"a\0b\nc"s, "a"},
      {"\0\n"s, ""},
      {"x\r\0\n"s, "x\r\n"},
      {"\xC3\xA4\xF0\x9F\x98\x80\n", "\xC3\xA4\xF0\x9F\x98\x80\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Echo([&](CLog& log) { EXPECT_TRUE(log.Write(c.in)); }), c.out)
        << testing::PrintToString(c.in);
  }
}

TEST(Log, WriteLineStampAndEcho) {
  const std::string out = Echo([](CLog& log) {
    EXPECT_TRUE(log.WriteLine(""));
    EXPECT_TRUE(log.WriteLine("two\nlines"));
    log.setPrintConsole(false);
    log.WriteLine("not echoed");
    log.setPrintConsole(true);
    EXPECT_TRUE(log.WriteLine(std::string("cut\0 here", 9)));
  });
  ASSERT_EQ(out.size(), 32u + 30 + 12 + 30 + 3) << out;
  EXPECT_TRUE(std::regex_match(out.substr(0, 30), kStamp)) << out;
  EXPECT_EQ(out.substr(30, 2), "\r\n");
  EXPECT_TRUE(std::regex_match(out.substr(32, 30), kStamp));
  EXPECT_EQ(out.substr(62, 12), "two\r\nlines\r\n");
  // A NUL ends the line, its line end included.
  EXPECT_TRUE(std::regex_match(out.substr(74, 30), kStamp));
  EXPECT_EQ(out.substr(104), "cut");
}

TEST(Log, Flags) {
  CLog log;
  EXPECT_FALSE(log.verbose());
  EXPECT_FALSE(log.printConsole());
  EXPECT_TRUE(log.setVerbose(true));
  EXPECT_TRUE(log.verbose());
  EXPECT_FALSE(log.setPrintConsole(false));
  EXPECT_TRUE(log.filename().empty());
  EXPECT_FALSE(logger()->verbose());
  EXPECT_EQ(logger(), logger());
  EXPECT_EQ(tqaLogIsVerbose(), false);
  logger()->setVerbose(true);
  EXPECT_EQ(tqaLogIsVerbose(), true);
  logger()->setVerbose(false);
  EXPECT_FALSE(tqaLogWrite(nullptr));
  EXPECT_FALSE(tqaLogWriteLine(nullptr));
}

TEST(LogEntry, OneStampFinishOnce) {
  const std::string out = Echo([](CLog& log) {
    log.setVerbose(true);
    CLogEntry entry = log.StartEntry();
    EXPECT_TRUE(entry.verbose());
    EXPECT_TRUE(entry.WriteLine("first"));
    EXPECT_TRUE(entry.WriteLine("second"));
    EXPECT_TRUE(entry.Write("tail"));
    EXPECT_TRUE(entry.Finish());
    EXPECT_FALSE(entry.Finish());
    { CLogEntry dropped = log.StartEntry(); dropped.Write("never"); }
  });
  ASSERT_GE(out.size(), 30u);
  EXPECT_TRUE(std::regex_match(out.substr(0, 30), kStamp));
  EXPECT_EQ(out.substr(30), "first\r\nsecond\r\ntail");
}

TEST(LogEntry, CopyAndAssignment) {
  const std::string out = Echo([](CLog& log) {
    CLogEntry a = log.StartEntry();
    a.Write("A");
    CLogEntry copy(a);  // both bound: each writes when finished
    copy.Write("+");
    CLogEntry b = log.StartEntry();
    b.Write("B");
    a = b;  // writes "A", then a holds "B" and b is unbound
    EXPECT_FALSE(b.Finish());
    EXPECT_TRUE(a.Finish());
    EXPECT_TRUE(copy.Finish());
    a = log.StartEntry();  // from a temporary: a was unbound, nothing written here
    a.Write(std::string("C\0D", 3));
    EXPECT_TRUE(a.Finish());
  });
  const std::regex whole(R"((\[[^\]]*\]: )A(\[[^\]]*\]: )B(\[[^\]]*\]: )A\+(\[[^\]]*\]: )C)");
  EXPECT_TRUE(std::regex_match(out, whole)) << out;
}
