#pragma once
// The process-wide plain-text log. Every library writes its messages to logger(); the
// host decides where the text goes. Until the host names a file with SetFile (once), the
// text is kept in memory (at most 1 GiB, the rest dropped); the file then receives it
// and everything after it. Every LF, CR LF and lone CR is written as CR LF. There are no
// levels: callers that want to be quiet test verbose() themselves.
//
// Any thread may write; the bytes of one write are never interleaved with another's.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tqa/export.h"
#include "tqa/ifile.h"
#include "tqa/memfile.h"

namespace tqa {

class IFileSystem;
class CLog;

// One multi-part message, assembled by one thread and written in one piece by Finish.
// Its text starts with the time stamp of the moment it was started; no second stamp is
// added, so only its first line carries one.
class TQA_API CLogEntry {
 public:
  // Both copies are bound to the log, and each writes when finished.
  CLogEntry(const CLogEntry& other) = default;
  // Finishes this entry (writing it if still bound), then takes the source's log, flag
  // and text; the source is unbound and writes nothing.
  CLogEntry& operator=(CLogEntry& other);
  CLogEntry& operator=(CLogEntry&& other);
  // An entry that was never finished writes nothing.
  ~CLogEntry() = default;

  bool Write(std::string_view text);
  // Appends the text and a line end.
  bool WriteLine(std::string_view text);
  // Hands the text (up to its first NUL) to the log's Write and unbinds the entry; false
  // when the entry is not bound.
  bool Finish();
  // The log's verbose flag when the entry was started.
  bool verbose() const { return verbose_; }

 private:
  friend class CLog;
  CLogEntry(CLog* log, bool verbose);

  CLog* log_ = nullptr;
  std::string text_;
  bool verbose_ = false;
};

class TQA_API CLog {
 public:
  CLog();
  // Closes the file; text still buffered because no file was named is lost.
  ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  // Opens the file for appending (created when missing) and makes it the log's file; the
  // text buffered so far is written to it first. On the native file system that may be
  // anything that takes appends: a regular file, a pipe or a FIFO (a FIFO that no process
  // reads fails rather than waits), a terminal, a device such as /dev/stderr or
  // /dev/null. False, errno saying why (std::strerror gives its text), when the file
  // cannot be opened; false too, errno EEXIST, when the log has a file already or has
  // closed it at exit (the open has happened all the same).
  bool SetFile(IFileSystem* fileSystem, std::wstring path);
  // The same on the native file system.
  bool SetFile(std::wstring path);

  // The text, line ends converted, no stamp added. Always true.
  bool Write(std::string_view text);
  // Time stamp, text and a line end. Always true.
  bool WriteLine(std::string_view text);
  CLogEntry StartEntry();

  // Empties the buffer and truncates the file; the next write lands at offset 0.
  void Clear();
  void Flush();

  std::wstring filename() const;
  bool verbose() const { return verbose_.load(std::memory_order_relaxed); }
  bool setVerbose(bool on);
  // When on, every write also goes to standard output, byte for byte.
  bool printConsole() const { return printConsole_.load(std::memory_order_relaxed); }
  bool setPrintConsole(bool on);

  // "[%m-%D-%Y %H:%M:%S.%T%U]: " of the current UTC time: 30 characters.
  static std::string TimeStamp();

 private:
  friend void CloseProcessLog();
  // Converts and writes text (up to its first NUL) to the one sink under the lock.
  void Emit(std::string_view text);
  // Closes the file for good: later text is only echoed.
  void CloseForExit();
  // Where writes go: the file once there is one, else the buffer.
  IFile& sink() { return target_ ? *target_ : static_cast<IFile&>(pending_); }

  std::unique_ptr<IFile> target_;
  CMemFile pending_;
  // Read without the lock by callers that test them on every message.
  std::atomic<bool> verbose_{false};
  std::atomic<bool> printConsole_{false};
  mutable std::mutex mutex_;
  std::wstring filename_;
  bool closed_ = false;
};

// While it lives, the lines this thread writes to the process-wide log are kept here
// rather than written (by the innermost capture of the thread); its owner decides what
// becomes of them: the registry of formats folds the reasons of the formats that declined
// a file into its one line about the file, and names the file in the lines of the format
// that opened it. Other threads and other logs are not captured.
class TQA_API CLogCapture {
 public:
  CLogCapture();
  // Stops capturing; the lines kept are dropped.
  ~CLogCapture();
  CLogCapture(const CLogCapture&) = delete;
  CLogCapture& operator=(const CLogCapture&) = delete;

  // The lines kept so far, without their time stamps, taken out of the capture, which
  // goes on.
  std::vector<std::string> Take();

 private:
  friend class CLog;
  void Keep(std::string_view text, bool stamped);

  CLogCapture* outer_;
  std::vector<std::string> lines_;
};

// The process-wide log, created on first use and never destroyed: exit handlers, static
// destructors and the finalisers of libraries loaded later (extension libraries) write
// to it while the process ends. Its file is closed when libtqa itself is finalised, the
// last of them; what is written after that reaches only the console.
TQA_API CLog* logger();

}  // namespace tqa
