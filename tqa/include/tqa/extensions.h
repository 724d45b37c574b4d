#pragma once
// The once-per-process load of a library's extension libraries.
//
// A library that takes extensions keeps one CExtensionLibraries as a constant-initialised
// static of its own (it is usable from the first static initialiser of any library) and
// calls Ensure at the start of every registry accessor, so that whichever registry is
// reached first triggers the one scan. The scan looks in the folder of the module that
// holds the object itself: the library's own file, or the program's when the library's
// code is linked into one.
//
// Extensions register from their own static initialisers, which run inside Ensure and
// call the same accessors: the flag is set before the scan starts, so those nested calls,
// and calls from other threads while the scan runs, return at once without waiting.

#include <atomic>
#include <cstdint>

#include "tqa/export.h"

namespace tqa {

class TQA_API CExtensionLibraries {
 public:
  // pattern: "<prefix>*<suffix>", e.g. "libtqareduce*.so". skip: a null-terminated list of
  // names not to load, each a name or a pattern of one '*' (the library itself, wrapper
  // libraries). Every comparison ignores ASCII case. Both must outlive the object.
  constexpr CExtensionLibraries(const char* pattern, const char* const* skip) noexcept
      : pattern_(pattern), skip_(skip) {}
  CExtensionLibraries(const CExtensionLibraries&) = delete;
  CExtensionLibraries& operator=(const CExtensionLibraries&) = delete;

  // The first call loads every matching library of the folder in name order (ASCII case
  // ignored); a library that fails to load is logged and skipped. Libraries are never
  // unloaded. Every later call returns at once.
  void Ensure() noexcept;
  // Whether the scan has started (it may still be running on another thread).
  bool started() const noexcept { return state_.load(std::memory_order_acquire) != 0; }

 private:
  const char* pattern_;
  const char* const* skip_;
  std::atomic<uint8_t> state_{0};
};

}  // namespace tqa
