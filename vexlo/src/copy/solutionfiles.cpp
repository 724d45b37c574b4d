#include "copy/solutionfiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/path.h"
#include "tqa/strings.h"
#include "tqa/xmlfile.h"

namespace {

constexpr char kPlaceholder[] = "#set(VOLQSDKDIR \"@VEXLO_VOLQSDKDIR@\")";

bool isDelimiter(char c, const char* delimiters) { return c != '\0' && std::strchr(delimiters, c) != nullptr; }

// A project file named by a solution is written below the copy: a path that is absolute
// or climbs out with ".." would write elsewhere, so such a project is left as copied.
bool staysInside(const std::wstring& path) {
  if (path.empty() || path.front() == L'/') return false;
  size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(start, end - start);
    if (part == L"..") return false;
    if (first && part.find(L':') != std::wstring::npos) return false;
    first = false;
    start = end + 1;
  }
  return true;
}

// Reads a whole file through the kit's file system; false when it cannot be opened.
bool readAll(const std::wstring& path, std::string& bytes) {
  std::unique_ptr<tqa::IFile> file = tqa::fileSystem()->OpenFile(path, tqa::OpenExisting | tqa::Read);
  if (!file) return false;
  char chunk[65536];
  for (;;) {
    const uint32_t got = file->Read(chunk, sizeof chunk);
    if (got == 0 || got > sizeof chunk) break;
    bytes.append(chunk, got);
  }
  file->Close();
  return true;
}

using Node = tqa::CXMLFile::CNode;

void rewritePropertyGroups(Node* root, std::vector<Node*>& removals) {
  for (Node* group = root->FindChild("PropertyGroup"); group != nullptr; group = group->FindNext("PropertyGroup")) {
    std::string suffix;
    if (group->attribs.Exists("Condition")) {
      const std::string& condition = group->attribs["Condition"];
      if (tqa::Contains(condition, "Release"))
        suffix = "\\Release";
      else if (tqa::Contains(condition, "Debug"))
        suffix = "\\Debug";
    }
    for (Node* n = group->FindChild("BaseIntermediateOutputPath"); n != nullptr;
         n = n->FindNext("BaseIntermediateOutputPath"))
      removals.push_back(n);
    Node* output = group->FindChild("OutputPath");
    if (output != nullptr) {
      output->value = "..\\bin" + suffix;
      output->attribs.Remove("Condition");
      for (Node* n = output->FindNext("OutputPath"); n != nullptr; n = n->FindNext("OutputPath")) removals.push_back(n);
    }
  }
}

struct Places {
  std::wstring solutionFolder;  // the source solution's folder
  std::wstring destination;     // the copy
  std::wstring source;          // S, the source project's folder
  std::wstring target;          // D, the copied project's folder
  bool copyWrapper;
};

void rebaseItem(Node* item, const Places& at, std::vector<Node*>& removals) {
  std::string& include = item->attribs["Include"];
  const std::wstring a = tqa::path::ExpandRelativePath(at.source, tqa::towide(include), '/');
  std::wstring r, a2, k;
  if (tqa::path::IsChildOfDirectory(at.source, a)) {
    r = tqa::path::RelativePath(at.source, a, '/');
    a2 = tqa::path::ExpandRelativePath(at.target, r, '/');
    k = r;
  } else if (at.copyWrapper && !tqa::path::IsChildOfDirectory(at.solutionFolder, a)) {
    // From the wrapper, copied into the copy's "dotnet" folder: the path from the
    // solution's folder leads there from a project folder just below the copy. An item
    // inside the example but outside its project is not in the wrapper, and the same
    // path would name a file inside the project folder that does not exist: it keeps
    // pointing to the kit, as without the wrapper.
    r = tqa::path::RelativePath(at.solutionFolder, a, '/');
    a2 = tqa::path::ExpandRelativePath(at.target, r, '/');
    k = tqa::path::GetFilename(a2);
  } else {
    r = tqa::path::GetFilename(a);
    a2 = a;
    k = r;
  }
  Node* link = item->FindChild("Link");
  if (tqa::path::IsChildOfDirectory(at.target, a2)) {
    include = tqa::toutf8(r);
    if (link != nullptr) removals.push_back(link);
    return;
  }
  include = tqa::toutf8(tqa::path::IsChildOfDirectory(at.destination, a2) ? r : a2);
  if (link == nullptr) {
    link = new Node("Link");
    item->InsertChild(link, false);
  }
  link->value = tqa::toutf8(k);
}

void rewriteItemGroups(Node* root, const Places& at, std::vector<Node*>& removals) {
  for (Node* group = root->FindChild("ItemGroup"); group != nullptr; group = group->FindNext("ItemGroup")) {
    for (Node* item = group->Child(); item != nullptr; item = item->Next()) {
      if ((item->name == "Compile" || item->name == "None") && item->attribs.Exists("Include"))
        rebaseItem(item, at, removals);
    }
  }
}

void rewriteCopyTasks(Node* root, const Places& at) {
  Node* target = root->FindChild("Target");
  if (target == nullptr) return;
  for (Node* copy = target->FindChild("Copy"); copy != nullptr; copy = copy->FindNext("Copy")) {
    if (!copy->attribs.Exists("SourceFiles")) continue;
    std::string& files = copy->attribs["SourceFiles"];
    const std::wstring place = tqa::path::ExpandRelativePath(at.source, tqa::towide(files), '/');
    files = tqa::toutf8(at.copyWrapper ? tqa::path::RelativePath(at.solutionFolder, place, '/') : place);
  }
}

void rewriteProject(const std::wstring& projectPath, Places at) {
  const std::wstring sourceProject = tqa::path::MakePath(at.solutionFolder, projectPath, '/');
  const std::wstring targetProject = tqa::path::MakePath(at.destination, projectPath, '/');
  at.source = tqa::path::GetDirectory(sourceProject);
  at.target = tqa::path::GetDirectory(targetProject);
  tqa::CXMLFile xml;
  if (!xml.Load(sourceProject)) return;
  Node* root = xml.GetCurr();
  if (root == nullptr) return;
  std::vector<Node*> removals;
  rewritePropertyGroups(root, removals);
  rewriteItemGroups(root, at, removals);
  rewriteCopyTasks(root, at);
  for (Node* node : removals) {
    xml.SetCurr(node);
    xml.Remove();
    xml.Root();
  }
  xml.Save(targetProject);
}

}  // namespace

char* nextQuotedToken(char* text, const char* delimiters, char** cursor) {
  if (cursor == nullptr) return nullptr;
  if (text != nullptr) *cursor = text;
  char* s = *cursor;
  if (s == nullptr || *s == '\0') return nullptr;
  bool quoted = false;
  char* end = s;
  for (; *end != '\0'; ++end) {
    if (*end == '"')
      quoted = !quoted;
    else if (!quoted && isDelimiter(*end, delimiters))
      break;
  }
  const bool delimited = *end != '\0';
  char* token = *s == '"' ? s + 1 : s;
  if (end > s && end[-1] == '"') end[-1] = '\0';
  if (delimited) {
    *end++ = '\0';
    while (isDelimiter(*end, delimiters)) ++end;
  }
  *cursor = end;
  return token;
}

std::vector<std::string> solutionLines(const char* data, size_t size) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < size) {
    const void* found = std::memchr(data + start, '\n', size - start);
    const size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
    const void* cr = std::memchr(data + start, '\r', end - start);
    const size_t textEnd = cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : end;
    lines.emplace_back(data + start, textEnd - start);
    start = end + 1;
  }
  return lines;
}

bool projectEntry(const std::string& line, std::string& name, std::string& path) {
  if (line.empty()) return false;
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  char* cursor = nullptr;
  const char* first = nextQuotedToken(buffer.data(), "= ", &cursor);
  if (first == nullptr) return false;
  if (*first == '"') ++first;
  if (std::strncmp(first, "Project(", 8) != 0) return false;
  const char* token2 = nextQuotedToken(nullptr, ", ", &cursor);
  const char* token3 = nextQuotedToken(nullptr, ", ", &cursor);
  const char* token4 = nextQuotedToken(nullptr, ", ", &cursor);
  if (token4 == nullptr) return false;
  name = token2;
  path = token3;
  return true;
}

QStringList solutionProjectNames(const QString& folder) {
  QStringList names;
  QFile file(folder + "/dotnet.sln");
  if (!file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly)) return names;
  const QByteArray bytes = file.readAll();
  for (const std::string& line : solutionLines(bytes.constData(), static_cast<size_t>(bytes.size()))) {
    std::string name, path;
    if (projectEntry(line, name, path)) names.append(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  }
  return names;
}

bool replaceSdkDirectory(const QString& file, const QString& sdkFolder) {
  QFile f(file);
  if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) return false;
  const QString kit = QDir::fromNativeSeparators(QDir::cleanPath(sdkFolder) + "/");
  const QByteArray setting = "set(VOLQSDKDIR \"" + kit.toUtf8() + "\")";
  QByteArray content = f.readAll();
  content.replace(QByteArray(kPlaceholder), setting);
  f.seek(0);
  f.resize(content.size());
  f.write(content);
  f.close();
  return true;
}

bool rewriteSolution(const QString& solutionFile, const QString& destination, bool copyWrapper) {
  const std::wstring solution = tqa::towide(solutionFile.toStdString());
  std::string bytes;
  if (!readAll(solution, bytes)) return false;
  std::unique_ptr<tqa::CMemFile> copy = tqa::CMemFile::Create();
  std::vector<std::wstring> projects;
  for (const std::string& line : solutionLines(bytes.data(), bytes.size())) {
    copy->WriteBytes(line.data(), static_cast<uint32_t>(std::min<size_t>(line.size(), UINT32_MAX)));
    copy->WriteBytes("\r\n", 2);
    std::string name, path;
    if (projectEntry(line, name, path)) projects.push_back(tqa::towide(tqa::path::ConvertSlashes(path, '/')));
  }

  Places at;
  at.destination = tqa::towide(destination.toStdString());
  at.solutionFolder = tqa::path::GetDirectory(solution);
  at.copyWrapper = copyWrapper;
  std::unique_ptr<tqa::IFile> out = tqa::fileSystem()->OpenFile(
      tqa::path::MakePath(at.destination, tqa::path::GetFilename(solution), '/'), tqa::CreateAlways | tqa::Write);
  if (!out) return false;
  // In pieces a 32-bit count can carry, however long the solution.
  for (uint64_t done = 0; done < copy->size();) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(copy->size() - done, 1u << 30));
    if (!out->WriteBytes(copy->data() + done, piece)) break;
    done += piece;
  }
  out->Close();

  for (const std::wstring& project : projects)
    if (staysInside(project)) rewriteProject(project, at);
  return true;
}
