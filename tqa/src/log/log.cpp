#include "tqa/log.h"

#include <cstdio>
#include <cstring>

#include "tqa/flatguard.h"
#include "log/lineends.h"
#include "log/reentry.h"
#include "tqa_log.h"

namespace tqa {

// ---- CLogEntry ----

CLogEntry::CLogEntry(CLog* log, bool verbose)
    : log_(log), text_(CLog::TimeStamp()), verbose_(verbose) {}

CLogEntry& CLogEntry::operator=(CLogEntry& other) {
  if (&other == this) return *this;
  Finish();
  log_ = other.log_;
  verbose_ = other.verbose_;
  text_ = std::move(other.text_);
  other.log_ = nullptr;
  other.text_.clear();
  return *this;
}

CLogEntry& CLogEntry::operator=(CLogEntry&& other) { return *this = other; }

bool CLogEntry::Write(std::string_view text) {
  text_.append(text);
  return true;
}

bool CLogEntry::WriteLine(std::string_view text) {
  text_.append(text);
  text_.push_back('\n');
  return true;
}

bool CLogEntry::Finish() {
  if (log_ == nullptr) return false;
  CLog* log = log_;
  log_ = nullptr;
  const size_t nul = text_.find('\0');
  return log->Write(std::string_view(text_).substr(0, nul));
}

// ---- CLogCapture ----

namespace {

thread_local CLogCapture* tCapture = nullptr;

// Set once the process log exists, so that the finaliser does not create it.
std::atomic<CLog*> gProcessLog{nullptr};

}  // namespace

CLogCapture::CLogCapture() : outer_(tCapture) { tCapture = this; }

CLogCapture::~CLogCapture() { tCapture = outer_; }

std::vector<std::string> CLogCapture::Take() {
  std::vector<std::string> lines;
  lines.swap(lines_);
  return lines;
}

// A line each, without the time stamp an entry started with and without line ends.
void CLogCapture::Keep(std::string_view text, bool stamped) {
  const std::string stamp = CLog::TimeStamp();
  if (!stamped && text.size() >= stamp.size() && text[0] == '[' &&
      text.substr(stamp.size() - 3, 3) == stamp.substr(stamp.size() - 3))
    text.remove_prefix(stamp.size());
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    if (end != 0) lines_.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// ---- CLog ----

using logging::Writing;
using logging::WritingScope;

CLog::CLog() = default;

CLog::~CLog() {
  if (target_) target_->Close();
}

void CLog::Emit(std::string_view text) {
  if (Writing(this)) return;
  // Conversion happens before the lock so that only the write is serialised.
  const std::string converted = ConvertLineEnds(text);
  std::lock_guard lock(mutex_);
  const WritingScope writing(this);
  if (converted.empty()) return;
  if (!closed_) {
    // One IFile write for the buffer and the file alike; what it did with the bytes is not
    // the writer's concern (the buffer drops what lies beyond its limit).
    sink().WriteString(converted);
  }
  if (printConsole()) {
    std::fwrite(converted.data(), 1, converted.size(), stdout);
  }
}

bool CLog::Write(std::string_view text) {
  if (tCapture != nullptr && this == gProcessLog.load(std::memory_order_relaxed)) {
    tCapture->Keep(text.substr(0, text.find('\0')), false);
    return true;
  }
  Emit(text);
  return true;
}

bool CLog::WriteLine(std::string_view text) {
  if (tCapture != nullptr && this == gProcessLog.load(std::memory_order_relaxed)) {
    tCapture->Keep(text.substr(0, text.find('\0')), true);
    return true;
  }
  std::string line = TimeStamp();
  line.reserve(line.size() + text.size() + 1);
  line.append(text);
  line.push_back('\n');
  Emit(line);
  return true;
}

CLogEntry CLog::StartEntry() { return CLogEntry(this, verbose()); }

void CLog::Clear() {
  if (Writing(this)) return;
  std::lock_guard lock(mutex_);
  const WritingScope writing(this);
  pending_.Reset();
  if (target_) {
    target_->SeekToBegin();
    target_->SetSize(0);
  }
}

void CLog::Flush() {
  if (Writing(this)) return;
  std::lock_guard lock(mutex_);
  const WritingScope writing(this);
  if (target_) target_->Flush();
}

std::wstring CLog::filename() const {
  std::lock_guard lock(mutex_);
  return filename_;
}

bool CLog::setVerbose(bool on) {
  verbose_.store(on, std::memory_order_relaxed);
  return on;
}

bool CLog::setPrintConsole(bool on) {
  printConsole_.store(on, std::memory_order_relaxed);
  return on;
}

void CLog::CloseForExit() {
  if (Writing(this)) return;
  std::lock_guard lock(mutex_);
  const WritingScope writing(this);
  if (closed_) return;
  closed_ = true;
  if (target_) target_->Close();
  pending_.Destroy();
}

CLog* logger() {
  // Never destroyed (see the header); a pointer in static storage keeps it reachable for
  // the leak checker.
  static CLog* const instance = [] {
    CLog* log = new CLog;
    gProcessLog.store(log, std::memory_order_release);
    return log;
  }();
  return instance;
}

// The loader finalises a library after every library that depends on it and after the
// exit handlers and static destructors of the whole process have run, so this is the
// last moment anything of the kit can still write. The file's own Close keeps nothing
// from a file that buffers (a container's entry, a compressed stream).
void CloseProcessLog() {
  if (CLog* log = gProcessLog.load(std::memory_order_acquire)) log->CloseForExit();
}

namespace {

__attribute__((destructor)) void CloseProcessLogAtUnload() { CloseProcessLog(); }

}  // namespace

}  // namespace tqa

// The log cannot report its own failures: a write that throws (the heap ran out) is
// false, and so is the flag when the log cannot even be created.
TQA_EXTERN_C bool tqaLogIsVerbose(void) {
  return tqa::flat::Guarded(false, [] { return tqa::logger()->verbose(); });
}

TQA_EXTERN_C bool tqaLogWrite(const char* text) {
  if (text == nullptr) return false;
  return tqa::flat::Guarded(false, [&] { return tqa::logger()->Write(text); });
}

TQA_EXTERN_C bool tqaLogWriteLine(const char* text) {
  if (text == nullptr) return false;
  return tqa::flat::Guarded(false, [&] { return tqa::logger()->WriteLine(text); });
}
