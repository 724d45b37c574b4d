#pragma once
// Planned faults of the native files: a testing aid with which a host (and the kit's own
// tests) runs a writer or an update through a failed write, a full disk or a kill at
// each of its calls in turn, and then checks what is left on disk.
//
// A plan counts the calls of the chosen kinds made on files under one folder; the nth of
// them faults. Without a plan nothing is counted or changed.

#include <cstdint>
#include <functional>
#include <string>

#include "tqa/export.h"

namespace tqa {

// Calls a plan counts, as bits.
enum EIoCall : uint32_t {
  kIoWrite = 1,     // a write, or a copy into a file
  kIoSync = 2,      // a flush to the disk of a file or a folder
  kIoTruncate = 4,  // a change of a file's size
  kIoRename = 8,    // a file put in place of another, or linked under a name
  kIoAnyCall = 15,
};

enum class EIoFault : uint32_t {
  Error,     // the call fails as on a failing disk (EIO) and changes nothing
  DiskFull,  // the disk fills: that write moves half its bytes, every later write none (ENOSPC)
  Kill,      // the process is killed (SIGKILL) before the call
  Dying,     // the disk dies: that call and every later one fails (EIO), cuts included
  Stop,      // the process stops itself (SIGSTOP) before the call, which goes ahead once it is
             // continued (SIGCONT): another process can look at the files at that very point
};

// What the file system under the plan's folder is made to lack, as bits, so that the
// code for the file systems of camera cards and USB disks runs on any disk. Lacks are not
// calls: they neither count nor fault.
enum EIoLack : uint32_t {
  kIoNoLinks = 1,  // no hard links (link(2) refused with EPERM) and so no nameless files, as on exFAT and FAT
  kIoNoModes = 2,  // no permission bits to set (fchmod(2) refused with ENOSYS), as on FAT
  kIoNoSameSizeCut = 4,  // a file's length set to the one it has refused (EPERM), as FAT through a user-space driver does
};

struct SIoFaultPlan {
  uint32_t calls = kIoAnyCall;
  uint64_t nth = 0;                 // the call that faults, from 1; 0 only counts
  EIoFault fault = EIoFault::Error;
  int64_t capacity = -1;            // bytes writes may add before the disk is full; -1 no limit
  std::string folder;               // UTF-8; only files in it or below it; empty: every file
  uint32_t lacks = 0;               // EIoLack bits
};

// Told of each call a plan counts (its kind and the UTF-8 path it is made on; a file
// without a name is named by its folder and a '/', as a sync of that folder is) before
// the call is made: for a model of a power cut that looks at the files at each call. It
// must not write the files itself. Empty: none. Only counted calls are told: a plan
// (one that only counts will do) must be set.
TQA_API void SetIoCallObserver(std::function<void(EIoCall call, const std::string& path)> observer);

TQA_API void SetIoFaultPlan(const SIoFaultPlan& plan);
TQA_API void ClearIoFaultPlan();
// The calls the plan counted so far, and whether its fault (or the full disk) has struck.
TQA_API uint64_t IoFaultCalls();
TQA_API bool IoFaultStruck();

}  // namespace tqa
