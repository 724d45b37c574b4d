// INI text for the memory store.

#include "tqa/inistore.h"

#include <fmt/format.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "config/storefile.h"
#include "tqa/ifile.h"
#include "tqa/path.h"

namespace tqa {

CINIStore::CINIStore() = default;
CINIStore::CINIStore(const CINIStore& other) = default;
CINIStore::CINIStore(CINIStore&& other) noexcept
    : CMemStore(std::move(other)), stripLeadingSlash(other.stripLeadingSlash), origin_(std::move(other.origin_)) {}
CINIStore& CINIStore::operator=(const CINIStore& other) = default;
CINIStore& CINIStore::operator=(CINIStore&& other) noexcept {
  CMemStore::operator=(std::move(other));
  stripLeadingSlash = other.stripLeadingSlash;
  origin_ = std::move(other.origin_);
  return *this;
}
CINIStore::~CINIStore() = default;

namespace {

constexpr const char* kSeparators = "=\t\r\n";

// The next run of bytes that are no separators, from p; advances p past it.
bool NextRun(const char*& p, std::string& run) {
  p += std::strspn(p, kSeparators);
  const size_t n = std::strcspn(p, kSeparators);
  if (n == 0) return false;
  run.assign(p, n);
  p += n;
  return true;
}

}  // namespace

bool CINIStore::Load(IFile* file) {
  Clear();
  origin_.reset();
  currentPath = "/";
  if (!file) return true;
  std::string section;
  std::string key;
  std::string value;
  char line[1024];
  while (file->GetLine(line, sizeof line)) {
    if (line[0] == '\0') continue;
    if (line[0] == '[') {
      const char* close = std::strrchr(line + 1, ']');
      section.assign(line + 1, close ? static_cast<size_t>(close - (line + 1)) : std::strlen(line + 1));
      continue;
    }
    const char* p = line;
    if (!NextRun(p, key)) continue;
    if (!NextRun(p, value)) value.clear();
    std::string keyPath = path::AppendLeadingSlash(path::MakePath(section, key, '/'), '/');
    SetString(path::ConvertSlashes(std::move(keyPath), '/'), value);
  }
  return true;
}

bool CINIStore::Load(const std::wstring& path) { return Load(fileSystem(), path); }

bool CINIStore::Load(IFileSystem* fs, const std::wstring& path) {
  return config::LoadStoreFile(fs, path, "CINIStore::Load", origin_, [this](IFile* f) { return Load(f); });
}

bool CINIStore::Save(IFile* file) {
  if (!file) return false;
  // Depth first, in list order: a node's section line, its leaves, then its inner nodes.
  // The text goes out in one write: a file of many keys costs one call, not one a line.
  struct Walker {
    CINIStore& store;
    std::string& out;
    void Node(int32_t index, const std::string& sectionPath) {
      const auto& nodes = store.nodes;
      if (index != 0) fmt::format_to(std::back_inserter(out), "[{}]\r\n", sectionPath);
      for (int32_t i = nodes[static_cast<size_t>(index)].firstChild; i >= 0; i = nodes[static_cast<size_t>(i)].nextSibling) {
        const CMemStore::SNode& child = nodes[static_cast<size_t>(i)];
        if (child.firstChild < 0) fmt::format_to(std::back_inserter(out), "{}={}\r\n", child.name, child.value);
      }
      for (int32_t i = nodes[static_cast<size_t>(index)].firstChild; i >= 0; i = nodes[static_cast<size_t>(i)].nextSibling) {
        if (nodes[static_cast<size_t>(i)].firstChild < 0) continue;
        std::string childPath = path::MakePath(sectionPath, nodes[static_cast<size_t>(i)].name, '/');
        if (stripLeading(childPath)) childPath.erase(0, 1);
        Node(i, childPath);
      }
    }
    bool stripLeading(const std::string& p) const {
      return store.stripLeadingSlash && !p.empty() && (p[0] == '/' || p[0] == '\\');
    }
  };
  std::string text;
  Walker{*this, text}.Node(0, nodes[0].name);
  return text.empty() || file->WriteString(text);
}

bool CINIStore::Save(const std::wstring& path) { return Save(fileSystem(), path); }

bool CINIStore::Save(IFileSystem* fs, const std::wstring& path) {
  // A new file beside the old one, renamed over it once complete: a failed save keeps
  // every key the file held.
  return config::SaveStoreFile(fs, path, "CINIStore::Save", origin_, [this](IFile* f) { return Save(f); });
}

}  // namespace tqa
