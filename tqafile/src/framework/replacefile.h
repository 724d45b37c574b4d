#pragma once
// Side files that hold one text or one block (workspace settings, include files, tables)
// are replaced whole, never left half written: what the path held stays until the new
// bytes are complete, under a failed write, a full disk, a kill or a second writer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/saffile.h"

namespace tqa::file::detail {

// The bytes over what the path holds, saved whole (SaveWholeFile, tqa/fileupdate.h): a
// complete new file renamed over it, or linked under its name where there was none, on
// the native file system; a write-back that restores the former bytes elsewhere. False
// on any failure; the caller logs. recording: the file the side file belongs to, whose
// group and permission bits a side file made now takes (SaveSideFile), so that whoever
// may change the recording may change it; empty for none.
bool ReplaceFileBytes(IFileSystem* fs, const std::wstring& path, std::string_view bytes,
                      const std::wstring& recording = {});

// How a replacement or a removal of a side file ended: whole and lasting; not made (the
// file as it was); or made, its name in place, but its folder's sync failed after it, so
// that a crash may yet undo it (the change stands, and its caller says false and so).
enum class ESideChange { Made, Failed, NotLasting };

// ReplaceFileBytes, telling a replacement whose rename went in from one that did not (the
// file then holds the new bytes).
ESideChange ReplaceSideBytes(IFileSystem* fs, const std::wstring& path, std::string_view bytes,
                             const std::wstring& recording = {});

// The side file removed and its removal lasting: its folder synced on the native file
// system. A file not there is removed already: nothing is changed, nothing synced. why:
// the system's reason of a failure, where there is one.
ESideChange RemoveSideFile(IFileSystem* fs, const std::wstring& path, std::string* why = nullptr);

// The words of a log line about a side file whose change went in but did not last (the
// caller's own form names the file after them).
inline constexpr char kNotLasting[] =
    "the change is made, but the folder cannot be synced after it (a crash may yet undo it), for";

// The words of the line of a change that ended so: failed where it was not made,
// kNotLasting where it was; the system's reason, where there is one, after them in brackets.
std::string SideChangeWords(ESideChange outcome, const std::string& failed, const std::string& why = {});

// ReplaceHeaderFile, telling a replacement whose rename went in from one that did not.
ESideChange ReplaceHeaderSide(IFileSystem* fs, const std::wstring& path, CSAFFile& header,
                              const std::wstring& recording = {});

// A header file (include and field-of-view files) replaced whole by the bytes that saving
// the header without its reserve writes.
bool ReplaceHeaderFile(IFileSystem* fs, const std::wstring& path, CSAFFile& header, const std::wstring& recording = {});

// What a recording's object last saw of a side file that one record fills whole (the
// workspace settings), so that a change built on it does not undo another process's:
// nothing before the object first looked; then the file's bytes, or none inside when
// there was no file.
using SeenFile = std::optional<std::optional<std::string>>;

// What path holds now, as SeenFile keeps it (none inside: no file). A file larger than
// maxSize, or one that cannot be read whole, is kept as nothing seen.
SeenFile LookAt(IFileSystem* fs, const std::wstring& path, int64_t maxSize);

// Whether path still holds what seen says (true when nothing was seen), looked at under
// the lock that every updater of the file holds. False, with one log line beginning with
// who, when another process has changed or removed it since: a change made now would
// lose that one.
bool StillAsSeen(IFileSystem* fs, const std::wstring& path, const SeenFile& seen, int64_t maxSize, const char* who);

// The update lock of the folder path lies in, for a change of side files that checks
// what they hold first (StillAsSeen): taken on the native file system (false, logged,
// when it cannot be); elsewhere there is no other process and nothing is locked.
bool LockSideFolder(IFileSystem* fs, const std::wstring& path, CUpdateLock& lock);

// The data file path names on fs, its links followed on the native file system (the
// folder's link, the file's own, each found as an open finds it): a recording's side
// files, its folder lock and its journal belong beside that file, wherever a link to it
// lies. Elsewhere, or where nothing is there, path itself.
std::wstring RealDataPath(IFileSystem* fs, const std::wstring& path);

}  // namespace tqa::file::detail
