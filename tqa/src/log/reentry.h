#pragma once
// The log a thread is writing to, if any. A log file whose stream reports its own
// failures to the log would otherwise wait, inside the log's own write, for the lock
// this thread holds: the log drops such a line instead.

namespace tqa {

class CLog;

namespace logging {

inline thread_local const CLog* tWriting = nullptr;

// Marks the thread as writing to log for its lifetime.
struct WritingScope {
  explicit WritingScope(const CLog* log) : saved(tWriting) { tWriting = log; }
  ~WritingScope() { tWriting = saved; }
  WritingScope(const WritingScope&) = delete;
  WritingScope& operator=(const WritingScope&) = delete;
  const CLog* saved;
};

inline bool Writing(const CLog* log) { return tWriting == log; }

}  // namespace logging
}  // namespace tqa
