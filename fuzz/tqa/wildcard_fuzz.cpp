// Arbitrary text through WildcardMatch and the path splitters. The input is a pattern
// and a name separated by the first NUL. WildcardMatch is checked against a plain
// dynamic-programming matcher; the splitters against their own invariants.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tqa/path.h"
#include "tqa/strings.h"

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool Reference(const std::string& pat, const std::string& name) {
  // can[j] after i characters: pattern prefix of length j matches name prefix of length i.
  std::vector<char> can(pat.size() + 1, 0), next(pat.size() + 1);
  can[0] = 1;
  for (size_t j = 0; j < pat.size() && pat[j] == '*'; ++j) can[j + 1] = 1;
  for (char c : name) {
    next.assign(pat.size() + 1, 0);
    for (size_t j = 1; j <= pat.size(); ++j) {
      const char pc = pat[j - 1];
      if (pc == '*') next[j] = next[j - 1] || can[j];
      else next[j] = can[j - 1] && (pc == '?' || Fold(pc) == Fold(c));
    }
    can.swap(next);
  }
  return can[pat.size()];
}

bool ReferenceAlternatives(const std::string& patterns, const std::string& name) {
  size_t start = 0;
  for (;;) {
    const size_t bar = patterns.find('|', start);
    if (Reference(patterns.substr(start, bar == std::string::npos ? std::string::npos : bar - start), name)) {
      return true;
    }
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

void CheckSplitters(const std::string& path) {
  namespace p = tqa::path;
  std::vector<std::string> parts;
  p::SplitPath(parts, path);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) std::abort();
    if (!(i == 0 && parts[i] == "/")) {
      for (char c : parts[i]) {
        if (IsSep(c)) std::abort();
      }
    }
  }
  // Joining the components names the same path (the UNC prefix aside).
  const std::string joined = p::JoinPath(parts, '/');
  if (!p::IsSamePath(path, joined)) std::abort();
  // Directory, name and extension pieces are never longer than the path.
  if (p::GetDirectory(path).size() > path.size() || p::GetFilename(path).size() > path.size()) std::abort();
  if (p::RemoveExtension(path) + p::GetExtension(path) != path) std::abort();
  if (!parts.empty() && !p::IsChildOfDirectory(std::string(), path)) std::abort();
  (void)p::ExpandRelativePath(path, path, '\\');
  (void)p::RelativePath(path, joined, '/');
  (void)p::CommonParent({path, joined, p::GetDirectory(path)});
  // The wide form gives the same components for the widened text.
  std::vector<std::wstring> wide;
  p::SplitPath(wide, tqa::towide(path));
  std::vector<std::string> back;
  p::SplitPath(back, tqa::toutf8(tqa::towide(path)));
  if (wide.size() != back.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t nul = in.find('\0');
  const std::string pattern = in.substr(0, nul);
  const std::string name = nul == std::string::npos ? std::string() : in.substr(nul + 1);
  if (tqa::path::WildcardMatch(pattern, name) != ReferenceAlternatives(pattern, name)) std::abort();
  // On ASCII text one byte is one unit, so both widths must agree ('?' takes one byte of
  // a UTF-8 sequence but a whole UTF-16 unit, so other text may differ).
  const auto ascii = [](const std::string& s) {
    for (char c : s) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  if (ascii(pattern) && ascii(name) &&
      tqa::path::WildcardMatch(tqa::towide(pattern), tqa::towide(name)) != ReferenceAlternatives(pattern, name)) {
    std::abort();
  }
  CheckSplitters(pattern);
  CheckSplitters(name);
  return 0;
}
