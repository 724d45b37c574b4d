#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "memfs.h"
#include "support.h"
#include "tqa/datetime.h"
#include "tqa/iofaults.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqa_log.h"

using namespace tqa;

namespace {

// What the log sends to standard output for each write, with console echo on.
std::string Echo(const std::function<void(CLog&)>& writes) {
  CLog log;
  tqatest::LogCapture capture(log);
  writes(log);
  return capture.Take();
}

const tqatest::Regex kStamp(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d{6}\]: )");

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
  EXPECT_TRUE(kStamp.Match(out.substr(0, 30))) << out;
  EXPECT_EQ(out.substr(30, 2), "\r\n");
  EXPECT_TRUE(kStamp.Match(out.substr(32, 30)));
  EXPECT_EQ(out.substr(62, 12), "two\r\nlines\r\n");
  // A NUL ends the line, its line end included.
  EXPECT_TRUE(kStamp.Match(out.substr(74, 30)));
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
  EXPECT_TRUE(kStamp.Match(out.substr(0, 30)));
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
  const tqatest::Regex whole(R"((\[[^\]]*\]: )A(\[[^\]]*\]: )B(\[[^\]]*\]: )A\+(\[[^\]]*\]: )C)");
  EXPECT_TRUE(whole.Match(out)) << out;
}

// ---- the log's file ----

namespace {

std::string Slurp(const std::string& path) {
  const auto bytes = tqatest::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// File time (100 ns ticks since 1601-01-01 UTC) and the stamp Python's datetime gives
// for each of the moments, as "<ticks> <stamp>" lines.
std::vector<std::pair<int64_t, std::string>> PythonStamps(const std::vector<std::string>& moments) {
  const std::string out = tqatest::Python(R"(
import sys
from datetime import datetime, timedelta
epoch = datetime(1601, 1, 1)
for m in sys.argv[1:]:
    t = datetime.fromisoformat(m)
    ticks = (t - epoch) // timedelta(microseconds=1) * 10
    print(ticks, t.strftime("[%m-%d-%Y %H:%M:%S.%f]: "), sep="|")
)",
                                          moments);
  std::vector<std::pair<int64_t, std::string>> result;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t bar = line.find('|');
    result.emplace_back(std::stoll(line.substr(0, bar)), line.substr(bar + 1));
  }
  return result;
}

}  // namespace

TEST(LogFile, StampUnderFixedClock) {
  const auto stamps = PythonStamps({"2023-07-04T09:05:01.042007", "2024-02-29T23:59:59.999999",
                                    "1999-12-31T00:00:00.000000", "2038-01-19T03:14:08.000001"});
  ASSERT_EQ(stamps.size(), 4u);
  EXPECT_EQ(stamps[0].second, "[07-04-2023 09:05:01.042007]: ");
  for (const auto& [ticks, stamp] : stamps) {
    CScopedClockOverride clock(ticks);
    EXPECT_EQ(CLog::TimeStamp(), stamp);
    EXPECT_EQ(CLog::TimeStamp().size(), 30u);
  }

  tqatest::TempDir dir;
  CLog log;
  {
    CScopedClockOverride clock(stamps[0].first);
    log.WriteLine("buffered");
  }
  CLogEntry entry = [&] {
    CScopedClockOverride clock(stamps[1].first);
    return log.StartEntry();
  }();
  entry.WriteLine("entry");
  ASSERT_TRUE(log.SetFile(towide(dir.file("stamp.log"))));
  {
    CScopedClockOverride clock(stamps[2].first);
    // The entry keeps the stamp of the moment it was started.
    entry.Finish();
    log.WriteLine("");
  }
  log.Flush();
  EXPECT_EQ(Slurp(dir.file("stamp.log")), stamps[0].second + "buffered\r\n" + stamps[1].second +
                                               "entry\r\n" + stamps[2].second + "\r\n");
}

TEST(LogFile, BufferHandedToFirstFile) {
  tqatest::TempDir dir;
  const std::string first = dir.file("first.log"), second = dir.file("second.log");
  tqatest::WriteFile(first, std::string("old content\r\n"));
  CLog log;
  log.Write("before\nthe file\r");
  // A file that cannot be opened leaves the log buffering.
  EXPECT_FALSE(log.SetFile(towide(dir.file("missing/dir/x.log"))));
  EXPECT_TRUE(log.filename().empty());
  log.Write("|still buffered\n");
  ASSERT_TRUE(log.SetFile(towide(first)));
  EXPECT_EQ(log.filename(), towide(first));
  log.Write("after\n");
  // Only the first file is the log's; the second open creates an empty file all the same.
  EXPECT_FALSE(log.SetFile(towide(second)));
  EXPECT_EQ(log.filename(), towide(first));
  log.Write("last");
  log.Flush();
  EXPECT_EQ(Slurp(first), "old content\r\nbefore\r\nthe file\r\n|still buffered\r\nafter\r\nlast");
  EXPECT_TRUE(std::filesystem::exists(second));
  EXPECT_EQ(std::filesystem::file_size(second), 0u);

  log.Clear();
  log.Flush();
  EXPECT_EQ(std::filesystem::file_size(first), 0u);
  EXPECT_EQ(log.filename(), towide(first));
  log.Write("again\n");
  log.Flush();
  EXPECT_EQ(Slurp(first), "again\r\n");
}

TEST(LogFile, ClearBeforeFileDropsBuffer) {
  tqatest::TempDir dir;
  CLog log;
  log.Write("dropped\n");
  log.Clear();
  log.Write("kept\n");
  ASSERT_TRUE(log.SetFile(towide(dir.file("clear.log"))));
  log.Flush();
  EXPECT_EQ(Slurp(dir.file("clear.log")), "kept\r\n");
}

namespace {

// What a pipe's or FIFO's reader end holds now, without waiting for more.
std::string Drain(int fd) {
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  return got;
}

}  // namespace

// The log appends to whatever takes appends: a pipe named through /proc, standard error
// when it is a pipe (a host run as "host 2>&1 | less"), a FIFO that a process reads. Each
// receives the text buffered before the file was named and the lines after.
TEST(LogFile, PipesAndFifosReceiveTheLines) {
  tqatest::TempDir dir;
  const std::string fifo = dir.file("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  enum class EKind { Proc, Stderr, Fifo };
  for (const EKind kind : {EKind::Proc, EKind::Stderr, EKind::Fifo}) {
    SCOPED_TRACE(static_cast<int>(kind));
    int ends[2] = {-1, -1};
    int savedStderr = -1;
    std::string name;
    if (kind == EKind::Fifo) {
      ends[0] = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      name = fifo;
    } else {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
      name = "/proc/self/fd/" + std::to_string(ends[1]);
      if (kind == EKind::Stderr) {
        savedStderr = ::dup(2);
        ASSERT_GE(::dup2(ends[1], 2), 0);
        name = "/dev/stderr";
      }
    }
    ASSERT_GE(ends[0], 0);
    std::string got;
    {
      CLog log;
      log.Write("buffered\n");
      const bool named = log.SetFile(towide(name));
      const int error = errno;
      EXPECT_TRUE(log.WriteLine("a line"));
      log.Flush();
      if (savedStderr >= 0) {
        ::dup2(savedStderr, 2);
        ::close(savedStderr);
      }
      ASSERT_TRUE(named) << std::strerror(error);
      EXPECT_EQ(log.filename(), towide(name));
      got = Drain(ends[0]);
    }
    EXPECT_EQ(got.substr(0, 10), "buffered\r\n");
    ASSERT_EQ(got.size(), 10u + 30 + 8) << got;
    EXPECT_TRUE(kStamp.Match(got.substr(10, 30))) << got;
    EXPECT_EQ(got.substr(40), "a line\r\n");
    for (int fd : ends)
      if (fd >= 0) ::close(fd);
  }
}

// Standard error named as the log's file is standard error itself, whatever it is: its
// descriptor is shared, so that the log's lines and the process's own writes keep their
// order in a file it was redirected into ("2>errors.txt", "2>>errors.txt"), and a socket
// (a service's journal) takes them too.
TEST(LogFile, StandardErrorIsSharedWithTheProcess) {
  tqatest::TempDir dir;
  const std::string path = dir.file("errors.txt");
  enum class EKind { File, Appended, Socket };
  for (const EKind kind : {EKind::File, EKind::Appended, EKind::Socket}) {
    SCOPED_TRACE(static_cast<int>(kind));
    int ends[2] = {-1, -1};
    if (kind == EKind::Socket) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
      ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    } else {
      ends[1] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (kind == EKind::Appended ? O_APPEND : 0), 0600);
      ASSERT_GE(ends[1], 0);
    }
    const int savedStderr = ::dup(2);
    ASSERT_GE(::dup2(ends[1], 2), 0);
    bool named = false;
    int error = 0;
    {
      CLog log;
      ASSERT_EQ(::write(2, "own\n", 4), 4);
      named = log.SetFile(L"/dev/stderr");
      error = errno;
      log.WriteLine("a line");
      log.Flush();
      ASSERT_EQ(::write(2, "own again\n", 10), 10);
    }
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    ::close(ends[1]);
    ASSERT_TRUE(named) << std::strerror(error);
    const std::string got = kind == EKind::Socket ? Drain(ends[0]) : Slurp(path);
    if (ends[0] >= 0) ::close(ends[0]);
    ASSERT_EQ(got.size(), 4u + 30 + 8 + 10) << got;
    EXPECT_EQ(got.substr(0, 4), "own\n");
    EXPECT_TRUE(kStamp.Match(got.substr(4, 30))) << got;
    EXPECT_EQ(got.substr(34), "a line\r\nown again\n");
  }
}

// A FIFO that no process reads is refused at once, with errno's reason, and so are paths
// that name nothing the log can append to; a pipe whose reader goes away while the log
// writes ends nothing: the writes go on saying true, and no SIGPIPE is left for the host.
TEST(LogFile, RefusalsSayWhyAndAGoneReaderEndsNothing) {
  tqatest::TempDir dir;
  const std::string fifo = dir.file("unread.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    int error;
  } refused[] = {{fifo, ENXIO}, {dir.file("missing/x.log"), ENOENT}, {dir.path(), EISDIR}};
  for (const auto& c : refused) {
    CLog log;
    errno = 0;
    EXPECT_FALSE(log.SetFile(towide(c.path))) << c.path;
    EXPECT_EQ(errno, c.error) << c.path << ": " << std::strerror(errno);
    EXPECT_TRUE(log.filename().empty());
  }

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  CLog log;
  ASSERT_TRUE(log.SetFile(towide("/proc/self/fd/" + std::to_string(ends[1]))));
  ::close(ends[1]);
  EXPECT_TRUE(log.WriteLine("read"));
  ::close(ends[0]);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(log.WriteLine("nobody reads this"));
  log.Flush();
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A log file that fails is not the writer's concern: every write goes on saying true,
// nothing crashes, and what the disk takes again (after a failed write) or is given room
// for reaches the file.
TEST(LogFile, AFailingFileNeitherStopsNorBreaksTheWriters) {
  tqatest::TempDir dir;
  const std::string path = dir.file("run.log");
  auto run = [&] {
    CLog log;
    if (!log.SetFile(towide(path))) return false;
    bool all = true;
    for (int k = 0; k < 6; ++k) all = log.WriteLine(fmt::format("line {}", k)) && all;
    log.Flush();
    return all;
  };
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(dir.path(), fault, [&] { std::remove(path.c_str()); }, run,
                           [&](const tqatest::SFaultCase& c) {
                             SCOPED_TRACE(c.call);
                             EXPECT_TRUE(c.struck);
                             EXPECT_TRUE(c.result);
                             // One write failed: the lines after it are there.
                             if (fault == tqa::EIoFault::Error && c.call < 6) {
                               EXPECT_NE(Slurp(path).find("line 5\r\n"), std::string::npos);
                             }
                           });
  }
}

// A log whose file reports its own failures to that same log (a stream that logs them)
// neither waits for itself nor writes those reports into the file.
TEST(LogFile, AFileThatWritesToItsOwnLogDoesNotHangIt) {
  struct SelfReporting : tqatest::MemoryFileSystem {
    CLog* log = nullptr;
    std::string written;
    struct File : CMemFile {
      SelfReporting& fs;
      explicit File(SelfReporting& f) : fs(f) {}
      uint32_t Write(const void* data, uint32_t count) override {
        fs.log->WriteLine("File::Write: a report of the file's own");
        fs.written.append(static_cast<const char*>(data), count);
        return count;
      }
      void Flush() override { fs.log->WriteLine("File::Flush: another"); }
    };
    std::unique_ptr<tqa::IFile> OpenFile(const std::wstring&, uint32_t) override { return std::make_unique<File>(*this); }
  } fs;
  CLog log;
  fs.log = &log;
  log.Write("buffered\n");
  ASSERT_TRUE(log.SetFile(&fs, L"self.log"));
  EXPECT_TRUE(log.WriteLine("a line"));
  log.Flush();
  log.Clear();
  EXPECT_TRUE(log.Write("after\n"));
  EXPECT_EQ(fs.written.find("own"), std::string::npos);
  EXPECT_NE(fs.written.find("buffered\r\n"), std::string::npos);
  EXPECT_NE(fs.written.find("a line\r\n"), std::string::npos);
  EXPECT_NE(fs.written.find("after\r\n"), std::string::npos);
}

// Eight threads write 10,000 lines each, some through entries, while the file is named
// half-way and the verbose flag flips: every line arrives whole, once, in its thread's
// order, ending in CR LF.
TEST(LogFile, EightThreadsTenThousandLines) {
  constexpr int kThreads = 8, kLines = 10000;
  tqatest::TempDir dir;
  const std::string path = dir.file("threads.log");
  CLog log;
  std::latch started(kThreads + 1);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string pad(static_cast<size_t>(t * 7), 'x');
      for (int i = 0; i < kLines; ++i) {
        if (i == kLines / 4) started.arrive_and_wait();
        if (i % 10 == 0) {
          CLogEntry e = log.StartEntry();
          e.Write(fmt::format("thread {} line {} {}", t, i, e.verbose() ? "v" : "q"));
          e.WriteLine(pad);
          e.Finish();
        } else {
          log.WriteLine(fmt::format("thread {} line {} {}{}", t, i, log.verbose() ? "v" : "q", pad));
        }
      }
    });
  }
  std::thread flipper([&] {
    for (bool on = true; !done.load(); on = !on) log.setVerbose(on);
  });
  started.arrive_and_wait();
  ASSERT_TRUE(log.SetFile(towide(path)));
  for (auto& th : threads) th.join();
  done = true;
  flipper.join();
  log.Flush();

  const std::string text = Slurp(path);
  std::string kind;
  // file judges line terminators on its first 64 KiB only unless told otherwise, and a cut
  // between CR and LF there reads as a bare CR.
  const std::string judge = fmt::format("file -b -P encoding={} ", text.size() + 1);
  ASSERT_EQ(tqatest::Run(judge + tqatest::ShellQuote(path), &kind), 0);
  EXPECT_NE(kind.find("CRLF line terminators"), std::string::npos) << kind;
  EXPECT_EQ(kind.find("CR,"), std::string::npos) << kind;

  const tqatest::Regex line(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d{6}\]: thread (\d) line (\d+) [vq](x*))");
  std::vector<int> next(kThreads, 0);
  size_t count = 0, start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "unterminated tail at " << start;
    const std::string one = text.substr(start, end - start);
    std::vector<std::string> m;
    ASSERT_TRUE(line.Match(one, &m)) << one;
    ASSERT_EQ(one.find_first_of("\r\n"), std::string::npos);
    const int t = std::stoi(m[1]), i = std::stoi(m[2]);
    ASSERT_EQ(i, next[t]) << one;
    ASSERT_EQ(m[3].size(), size_t(t) * 7) << one;
    ++next[t];
    ++count;
    start = end + 2;
  }
  EXPECT_EQ(count, size_t{kThreads} * kLines);
}

TEST(LogFile, FlatFunctionsWriteToTheProcessLog) {
  tqatest::TempDir dir;
  const std::string path = dir.file("process.log");
  EXPECT_TRUE(tqaLogWrite("before the file\n"));
  ASSERT_TRUE(logger()->SetFile(towide(path)));
  EXPECT_TRUE(tqaLogWriteLine("a line"));
  EXPECT_TRUE(tqaLogWrite("tail"));
  logger()->Flush();
  const std::string text = Slurp(path);
  ASSERT_EQ(text.size(), 17u + 30 + 8 + 4) << text;
  EXPECT_EQ(text.substr(0, 17), "before the file\r\n");
  EXPECT_TRUE(kStamp.Match(text.substr(17, 30)));
  EXPECT_EQ(text.substr(47), "a line\r\ntail");
  // The process log keeps its file open to the end; the scratch folder must be empty.
  std::filesystem::remove(path);
}

// Exit handlers, static destructors and a loaded module's static destructor and
// finaliser, all set up before the process log first exists, write (and look up a pixel
// type) after the moment a registry destroyed at exit would be gone: every line reaches
// the file, in the order the process ends, and the sanitisers' exit checks (leaks
// included) stay quiet.
TEST(LogFile, WritersDuringExitReachTheFile) {
  tqatest::TempDir dir;
  const std::string path = dir.file("exit.log");
  std::string out;
  using tqatest::ShellQuote;
  ASSERT_EQ(tqatest::Run(ShellQuote(TQA_LOG_EXIT_HELPER) + " " + ShellQuote(path) + " " +
                             ShellQuote(TQA_LOG_EXIT_MODULE) + " 2>&1",
                         &out),
            0)
      << out;
  EXPECT_EQ(out, "");
  const std::string text = Slurp(path);
  size_t at = 0;
  for (const char* line : {"main, 3", "module static destructor", "atexit handler",
                           "program static destructor, RGB (24-Bit)", "module finaliser"}) {
    size_t position = 0, length = 0;
    ASSERT_TRUE(tqatest::Regex(tqatest::StampedLinePattern(line)).Search(text.substr(at), &position, &length))
        << line << " missing after offset " << at << " in:\n" << text;
    at += position + length;
  }
  EXPECT_EQ(at, text.size()) << text;
}

// A capture keeps what this thread writes to the process log, through every way of writing
// (lines, plain text, entries, the flat functions), one line each without stamps; the
// innermost capture takes the lines, and what it does not take is dropped. Other threads
// and other logs are written as ever.
TEST(LogCapture, KeepsThisThreadsLinesOfTheProcessLog) {
  tqa::CLog other;
  tqatest::LogCapture log;
  std::vector<std::string> outer, inner;
  {
    tqa::CLogCapture capture;
    tqa::logger()->WriteLine("one");
    tqa::logger()->Write("two\r\nthree\n");
    tqaLogWriteLine("four");
    tqa::CLogEntry entry = tqa::logger()->StartEntry();
    entry.WriteLine("five");
    entry.Finish();
    other.WriteLine("another log");
    std::thread([] { tqa::logger()->WriteLine("another thread"); }).join();
    {
      tqa::CLogCapture nested;
      tqa::logger()->WriteLine("six");
      inner = nested.Take();
      tqa::logger()->WriteLine("dropped");
    }
    tqa::logger()->WriteLine("seven");
    outer = capture.Take();
    tqa::logger()->WriteLine("dropped too");
  }
  tqa::logger()->WriteLine("after");
  EXPECT_EQ(outer, (std::vector<std::string>{"one", "two", "three", "four", "five", "seven"}));
  EXPECT_EQ(inner, std::vector<std::string>{"six"});
  const std::string written = log.Take();
  EXPECT_NE(written.find("another thread"), std::string::npos) << written;
  EXPECT_NE(written.find("after"), std::string::npos) << written;
  for (const char* gone : {"one", "six", "dropped"}) EXPECT_EQ(written.find(gone), std::string::npos) << gone;
}
