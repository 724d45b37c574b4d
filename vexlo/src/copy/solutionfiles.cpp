#include "copy/solutionfiles.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <memory>

#include "tqa/fileupdate.h"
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

QString qpath(const std::wstring& path) { return QString::fromStdString(tqa::toutf8(path)); }

// A file of the copy rewritten whole: the bytes go to a file beside it that is renamed over
// it once every byte is written, so a write that fails or falls short leaves the file as
// it was copied. False, with the reason in failure, when that does not happen.
bool replaceFile(const std::wstring& path, const void* data, uint64_t size, QString* failure) {
  if (tqa::SaveWholeFile(tqa::fileSystem(), path, nullptr, data, size)) return true;
  if (failure != nullptr) *failure = QStringLiteral("Could not write %1").arg(QDir::toNativeSeparators(qpath(path)));
  return false;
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

// A project that cannot be read stays as it was copied; false only when its rewritten
// form could not be written.
bool rewriteProject(const std::wstring& projectPath, Places at, QString* failure) {
  const std::wstring sourceProject = tqa::path::MakePath(at.solutionFolder, projectPath, '/');
  const std::wstring targetProject = tqa::path::MakePath(at.destination, projectPath, '/');
  at.source = tqa::path::GetDirectory(sourceProject);
  at.target = tqa::path::GetDirectory(targetProject);
  tqa::CXMLFile xml;
  if (!xml.Load(sourceProject)) return true;
  Node* root = xml.GetCurr();
  if (root == nullptr) return true;
  std::vector<Node*> removals;
  rewritePropertyGroups(root, removals);
  rewriteItemGroups(root, at, removals);
  rewriteCopyTasks(root, at);
  for (Node* node : removals) {
    xml.SetCurr(node);
    xml.Remove();
    xml.Root();
  }
  // The document is written out in memory first (a memory stream fails only when memory
  // runs out), then the file whole.
  tqa::CMemFile text;
  if (!xml.Save(&text)) {
    if (failure != nullptr) *failure = QStringLiteral("Could not write %1").arg(QDir::toNativeSeparators(qpath(targetProject)));
    return false;
  }
  return replaceFile(targetProject, text.data(), text.size(), failure);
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

bool replaceSdkDirectory(const QString& file, const QString& sdkFolder, QString* failure) {
  QFile f(file);
  QByteArray content;
  if (f.open(QIODevice::ReadOnly | QIODevice::ExistingOnly)) content = f.readAll();
  if (!f.isOpen() || f.error() != QFileDevice::NoError) {
    if (failure != nullptr) *failure = QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(file), f.errorString());
    return false;
  }
  f.close();
  const QString kit = QDir::fromNativeSeparators(QDir::cleanPath(sdkFolder) + "/");
  const QByteArray setting = "set(VOLQSDKDIR \"" + kit.toUtf8() + "\")";
  content.replace(QByteArray(kPlaceholder), setting);
  return replaceFile(tqa::towide(file.toStdString()), content.constData(), static_cast<uint64_t>(content.size()), failure);
}

bool rewriteSolution(const QString& solutionFile, const QString& destination, bool copyWrapper, QString* failure) {
  const std::wstring solution = tqa::towide(solutionFile.toStdString());
  std::string bytes;
  if (!readAll(solution, bytes)) {
    if (failure != nullptr) *failure = QStringLiteral("Could not read %1").arg(QDir::toNativeSeparators(solutionFile));
    return false;
  }
  std::string copy;
  std::vector<std::wstring> projects;
  for (const std::string& line : solutionLines(bytes.data(), bytes.size())) {
    copy += line;
    copy += "\r\n";
    std::string name, path;
    if (projectEntry(line, name, path)) projects.push_back(tqa::towide(tqa::path::ConvertSlashes(path, '/')));
  }

  Places at;
  at.destination = tqa::towide(destination.toStdString());
  at.solutionFolder = tqa::path::GetDirectory(solution);
  at.copyWrapper = copyWrapper;
  const std::wstring target = tqa::path::MakePath(at.destination, tqa::path::GetFilename(solution), '/');
  // No project is touched while the solution naming them is not written.
  if (!replaceFile(target, copy.data(), copy.size(), failure)) return false;

  // Every project is tried; the first that could not be written says why.
  bool all = true;
  for (const std::wstring& project : projects) {
    if (!staysInside(project)) continue;
    QString why;
    if (!rewriteProject(project, at, &why) && all) {
      all = false;
      if (failure != nullptr) *failure = why;
    }
  }
  return all;
}
