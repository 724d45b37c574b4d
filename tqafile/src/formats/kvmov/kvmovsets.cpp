// The KVMOV class's file sets and names: every file of a recording for hosts that copy,
// move or delete it as a unit, and the names of the recording and its preset files.

#include <fmt/format.h>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/path.h"
#include "tqa/saffile.h"
#include "tqa/sidefile.h"
#include "tqa/strings.h"
#include "tqafile/kvmovfile.h"

namespace tqa::file {

namespace {

// Only movies expand to their set here; images never do.
constexpr wchar_t kMovieSetPattern[] = L"*-PS?.kvmov|*-SF?.kvmov";
// The member digit and ".kvmov".
constexpr size_t kMemberTail = 7;

// The side-file keys of a data file, in the order they are listed.
constexpr const char* kSideKeys[] = {"BPFile", "CGFile", "COFile", "REFile", "CAFile", "MSKFile"};

}  // namespace

bool CKVMOVImagerFile::GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path,
                                  uint32_t flags) {
  if (fs == nullptr) return false;
  std::vector<std::wstring> members;
  if ((flags & kFlagWholeFileSet) != 0 && path.size() >= kMemberTail && path::WildcardMatch(kMovieSetPattern, path)) {
    for (uint32_t p = 0; p < kPresets; ++p) {
      const std::wstring member = path.substr(0, path.size() - kMemberTail) + towide(fmt::format("{}.kvmov", p));
      if (fs->FileExists(member)) members.push_back(member);
    }
  } else {
    members.push_back(path);
  }
  const std::wstring folder = path::SideFileFolder(path);
  // A name that leaves the recording's folder (absolute, or with a ".." segment) is not
  // part of the recording: hosts would copy, move or delete files that are not theirs.
  const auto inside = [&](const std::wstring& name) {
    return path::ResolveSideFile(folder, name, '/').value_or(std::wstring());
  };
  // Each file once: the members of a set share their include file, for one.
  const size_t start = files.size();
  const auto add = [&](const std::wstring& name) {
    for (size_t i = start; i < files.size(); ++i)
      if (path::IsSamePath(files[i], name)) return;
    files.push_back(name);
  };
  if (members.empty()) return true;
  for (const std::wstring& member : members) {
    add(member);
    CSAFFile header;
    if (!header.Load(fs, member)) return false;
    CSAFFile include;
    bool hasInclude = false;
    if (header["Include"].Exists()) {
      const std::wstring includePath = inside(header["Include"].ToPathString());
      if (!includePath.empty()) {
        if (!include.Load(fs, includePath)) return false;
        add(includePath);
        hasInclude = true;
      }
    }
    for (const char* key : kSideKeys) {
      CSAFFile& source = hasInclude && include[key].Exists() ? include : header;
      const std::wstring name =
          std::string_view(key) == "BPFile" ? source[key].ToPathString() : towide(source[key].ToString());
      if (name.empty()) continue;
      const std::wstring side = inside(name);
      if (!side.empty() && fs->FileExists(side)) add(side);
    }
    // The point table the writer keeps beside each data file, named or not.
    if (const std::wstring pod = path::ChangeExtension(member, L".pod"); fs->FileExists(pod)) add(pod);
  }
  // The workspace settings, under each name they may have.
  const std::wstring& first = members.front();
  std::wstring setName = first;
  if ((flags & kFlagWholeFileSet) != 0 && kvmov::IsSetMember(first)) {
    const std::wstring stem = path::RemoveExtension(first);
    setName = stem.substr(0, stem.size() - 1) + L"X" + path::GetExtension(first);
  }
  for (const std::wstring& name : kvmov::WorkspaceNames(setName, first))
    if (fs->FileExists(name)) add(name);
  return true;
}

std::wstring CKVMOVImagerFile::GetFilename(int index) {
  if (index >= 0 && index < static_cast<int>(kPresets)) return dataFileNames_[index];
  if (presetSequencing_ && kvmov::IsSetMember(path_)) {
    const std::wstring stem = path::RemoveExtension(path_);
    return stem.substr(0, stem.size() - 1) + L"X" + path::GetExtension(path_);
  }
  return path_;
}

}  // namespace tqa::file
