#pragma once
// A mutex identified by a name within one process, and an event built on a mutex and a
// condition variable.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "tqa/export.h"

namespace tqa {

// Every object constructed with the same name (the same bytes; case matters) locks the same
// mutex, which exists while at least one object names it. The mutex is not recursive.
class TQA_API CProcessNamedMutex {
 public:
  struct SEntry;

  explicit CProcessNamedMutex(const char* name);
  ~CProcessNamedMutex();
  CProcessNamedMutex(const CProcessNamedMutex&) = delete;
  CProcessNamedMutex& operator=(const CProcessNamedMutex&) = delete;

  void Lock();
  void Unlock();

 private:
  SEntry* entry_;
};

// Signaled or not, with manual or automatic reset; an automatic-reset event lets exactly one
// Wait or signaled() succeed per Signal().
class TQA_API CEvent {
 public:
  explicit CEvent(bool signaled = false, bool manualReset = false);
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  void Signal();
  void Reset();
  void setSignaled(bool value);
  // Tests the state; an automatic-reset event is consumed by a true result.
  bool signaled();
  bool manualReset() const { return manualReset_; }
  // 0 tests without waiting; 0xFFFFFFFF waits without a time-out; otherwise waits at least
  // that many milliseconds on a steady clock before giving up.
  bool Wait(uint32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool signaled_;
  const bool manualReset_;
};

}  // namespace tqa
