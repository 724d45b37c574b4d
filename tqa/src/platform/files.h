#pragma once
// The file room: native files over POSIX descriptors and what goes with them. Each part
// has a header of its own; this one brings them all, for the rest of the kit.
//   platform/descriptor.h   NativeFile, the open-mode plan, a file's status
//   platform/stamps.h       change stamps
//   platform/fuseguard.h    how files on a file system in user space (FUSE) are moved
//   platform/filesystems.h  what the room knows of each file system
//   platform/keptbytes.h    the bytes kept for a change's check
//   platform/beside.h       names and copies beside a file
//   platform/updatelock.h   the update lock

#include "platform/beside.h"
#include "platform/descriptor.h"
#include "platform/filesystems.h"
#include "platform/fuseguard.h"
#include "platform/keptbytes.h"
#include "platform/stamps.h"
#include "platform/updatelock.h"
