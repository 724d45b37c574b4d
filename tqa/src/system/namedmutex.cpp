/*
 * Provides mutexes shared by name within the process, and events that threads can wait on. Objects
 * with equal names share one entry, found or made in a registry under its lock and deleted with
 * its last user. An event keeps its state under its own mutex, and a successful wait or test
 * clears it unless it is manual-reset.
 */
#include "tqa/namedmutex.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace tqa {

struct CProcessNamedMutex::SEntry {
  std::mutex mutex;
  std::string name;
  int32_t references = 0;
};

namespace {

// Constant-initialised, so static constructors in other files may name mutexes before this
// file's dynamic initialisation (there is none) and after it; destroyed after all of them.
struct SRegistry {
  std::mutex lock;
  std::vector<CProcessNamedMutex::SEntry*> entries;
};
constinit SRegistry mutexRegistry;

}  // namespace

// Search, insertion and counting happen under one lock, so two threads cannot make two entries for
// a name or take one being deleted. A null name shares the entry of the empty name.
CProcessNamedMutex::CProcessNamedMutex(const char* name) {
  const std::string key = name == nullptr ? std::string() : std::string(name);
  std::lock_guard guard(mutexRegistry.lock);
  auto found = std::find_if(mutexRegistry.entries.begin(), mutexRegistry.entries.end(),
                            [&](const SEntry* e) { return e->name == key; });
  if (found != mutexRegistry.entries.end()) {
    entry_ = *found;
  } else {
    entry_ = new SEntry;
    entry_->name = key;
    mutexRegistry.entries.push_back(entry_);
  }
  ++entry_->references;
}

CProcessNamedMutex::~CProcessNamedMutex() {
  std::lock_guard guard(mutexRegistry.lock);
  if (--entry_->references > 0) return;
  mutexRegistry.entries.erase(std::find(mutexRegistry.entries.begin(), mutexRegistry.entries.end(), entry_));
  delete entry_;
}

// The mutex is not recursive: a thread holding it must not lock it again, not even through another
// object of the same name.
void CProcessNamedMutex::Lock() { entry_->mutex.lock(); }
void CProcessNamedMutex::Unlock() { entry_->mutex.unlock(); }

CEvent::CEvent(bool signaled, bool manualReset) : signaled_(signaled), manualReset_(manualReset) {}

void CEvent::Signal() {
  std::lock_guard guard(mutex_);
  signaled_ = true;
  if (manualReset_) {
    condition_.notify_all();
  } else {
    condition_.notify_one();
  }
}

void CEvent::Reset() {
  std::lock_guard guard(mutex_);
  signaled_ = false;
}

void CEvent::setSignaled(bool value) {
  if (value) {
    Signal();
  } else {
    Reset();
  }
}

// Not a plain query: on an auto-reset event a true answer uses up the signal, as a wait would.
bool CEvent::signaled() {
  std::lock_guard guard(mutex_);
  if (!signaled_) return false;
  signaled_ = manualReset_;
  return true;
}

bool CEvent::Wait(uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  const auto isSet = [this] { return signaled_; };
  // All bits set waits without limit, and zero only tests the state.
  if (milliseconds == 0xFFFFFFFFu) {
    condition_.wait(lock, isSet);
  } else if (milliseconds != 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    condition_.wait_until(lock, deadline, isSet);
  }
  if (!signaled_) return false;
  // Stays true for manual reset and turns false otherwise, so one signal lets a single waiter
  // through.
  signaled_ = manualReset_;
  return true;
}

}  // namespace tqa
