#pragma once
// How an extraction ends with the file it made: finished and on the disk, or gone. Shared
// by the generic extraction and the formats that extract into targets of the registry.

#include <set>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqafile/imagerfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::file::detail {

// The name an imager file gives its main file (source or target), for log lines.
std::string ShownName(IImagerFile& file);

// Whether the options select a frame of the source's stream 0 to copy; false, with one log
// line naming the source and why, for a decimation of 0, a start past the end or past the
// last frame, and a preset the recording does not hold (or no preset at all). The whole of
// a recording without frames (the default range) selects its empty copy.
bool SelectsFrames(IImagerFile& source, const IImagerFile::SExtractOptions& options, const char* operation);

// Whether a new file can be made at path (the target's, with or without its extension) on
// fs; false, with one log line naming the copy and the system's reason, where the native
// file system tells that its folder is missing, no folder, read-only or closed to this
// process. Another file system is asked nothing here: its Create says.
bool TargetCanBeMade(IFileSystem* fs, const std::wstring& path, const char* operation);

// The files a source reads its frames and records from: the names it gives and the file
// set its format lists for them, looked up through fs (the source's file system where
// the caller knows it, else the one the copy goes to).
class CSourceFiles {
 public:
  CSourceFiles(IImagerFile& source, IFileSystem* fs);
  // The source's file that path on fs leads to (the same file after hard or symbolic
  // links, another spelling or ASCII case), or empty.
  std::wstring Holding(IFileSystem* fs, const std::wstring& path) const;

 private:
  IFileSystem* fs_;
  std::vector<std::wstring> names_;
};

// Whether making the target at path (given without extension; main is the file it opens
// by, path with the format's extension) would write over a file of the source, so that
// the copy would destroy what it reads: main itself, and for a format that keeps more
// than one file (oneFile false) any file beside it whose name begins with the path's and
// that the format may write (one no format opens as a recording, or a member with main's
// extension). True refuses the extraction before anything is created, with one log line.
bool TargetOverwritesSource(const CSourceFiles& source, IFileSystem* fs, const std::wstring& path,
                            const std::wstring& main, bool oneFile, const char* operation);

// The files of the folder an extraction is about to make its target at path in, taken
// before the target is created. A failed copy then also takes away the files it made
// there that the target does not name (a format's side files carry the target's name
// before their extension): every file that was not there before and whose name begins
// with the target's. Nothing that was there is touched.
class CTargetFolder {
 public:
  CTargetFolder(IFileSystem* fs, const std::wstring& path);
  // The new files of the target's name (full paths).
  std::set<std::wstring> Made() const;
  // Removes them; one log line for a file that stays.
  void RemoveMade(const char* operation) const;

 private:
  IFileSystem* fs_;
  std::wstring folder_;
  std::wstring stem_;
  std::set<std::wstring> before_;
  bool listed_ = false;
};

// Finishes a target that an extraction created at a path, after a copy that gave ok: a
// target that holds a stream is finished through ReleaseFile (an empty result or a failed
// sync is a failure) and its stream closed, any other finished (Finish) and closed. When
// the copy or the finishing failed, the files the target named and the new files of its
// name in folder are removed (unless the options keep a partial output), done is cleared
// and the result is false; one log line names the file that could not be finished or
// removed.
bool FinishTarget(IImagerFile& target, IFileSystem* fs, bool ok, IImagerFile::SExtractOptions& options,
                  const char* operation, const CTargetFolder& folder);

// The names a target created at main (the path with the format's extension) opens again
// by after it is finished: main and the members it names, taken before finishing forgets
// them.
std::vector<std::wstring> CopyNames(IImagerFile& target, const std::wstring& main);

// After a copy into the format the registry chose, one log line names what the copy,
// opened again by the first of names that exists, does not carry of what records (the
// source's, as the copy was made from them) offered: each kind of stored record it has no
// valid one of, the object parameters it gives otherwise (each by name: its temperatures
// differ), the fields of the source description it lost (camera serial, lens, recording
// time, ...) and the units the source converts to that the copy does not. A copy that does
// not open again says so. The copy stands: choosing the format is the registry's rule.
void LogRecordsLeftBehind(reduce::CReduceObjectArray& records, IFileSystem* fs,
                          const std::vector<std::wstring>& names, const char* operation);
// The same for a copy at the start of a caller's stream, where the stream can be read: it
// is opened from there and put back where the copy left it.
void LogRecordsLeftBehind(reduce::CReduceObjectArray& records, IFile* stream, const char* operation);

// The registry's extraction of frames of stream 0 as decoded images into a new file of
// the format it chooses for the source's records, whatever the source's flags say: what
// IImagerFile::Extract does for a source that does not extract itself, and what such a
// source hands over to where the options name another format that takes its copy.
bool ExtractDecoded(IImagerFile* source, IFile* target, IImagerFile::SExtractOptions& options);
bool ExtractDecoded(IImagerFile* source, IFileSystem* fs, std::wstring path, IImagerFile::SExtractOptions& options);

// Whether the format the options name, not the source's own, is the registry's choice
// for a decoded copy of records (it scores as high as any format for them): the name
// breaks the tie as it does for every other source. False for no name or the source's
// own.
bool NamedFormatTakesCopy(IImagerFile& source, reduce::CReduceObjectArray& records,
                          const IImagerFile::SExtractOptions& options, bool callerStream);

}  // namespace tqa::file::detail
