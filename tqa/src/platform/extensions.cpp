/*
 * Finds the folder of a loaded module from an address inside it and loads the matching shared
 * libraries that lie there. LoadExtensionLibraries turns the anchor into a file and a folder,
 * lists the folder, filters the entries by name and then by file identity, and hands the rest to
 * dlopen. The listing fixes the load order, and a library that fails leaves its error in its own
 * result without stopping the others.
 */
#include "platform/extensions.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dirs.h"

namespace tqa::platform {

namespace {

char Fold(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Fold(x) == Fold(y);
         });
}

// The executable's own path; dladdr only knows it as argv[0], which may be relative.
std::string ExecutablePath() {
  // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
  // counts as failure rather than as a path that may be cut.
  std::string path(4096, '\0');
  const ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size());
  if (got <= 0 || static_cast<size_t>(got) >= path.size()) return {};
  path.resize(static_cast<size_t>(got));
  return path;
}

// The file the module containing address was loaded from.
std::string ModuleFile(const void* address) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0) return {};
  Dl_info program{};
  // The program headers lie inside the executable, so a module with the same load base as theirs
  // is the program itself.
  const void* header = reinterpret_cast<const void*>(::getauxval(AT_PHDR));
  const bool inProgram = header != nullptr && ::dladdr(header, &program) != 0 && program.dli_fbase == info.dli_fbase;
  if (inProgram || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return ExecutablePath();
  return info.dli_fname;
}

bool SameFile(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string ModuleFolder(const void* address) {
  const std::string file = ModuleFile(address);
  const size_t slash = file.find_last_of('/');
  // A bare file name yields ".", "/x.so" yields "/", and "/a/x.so" yields "/a".
  if (slash == std::string::npos) return file.empty() ? std::string() : std::string(".");
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

bool MatchesIgnoringCase(std::string_view pattern, std::string_view name) noexcept {
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos) return EqualIgnoringCase(pattern, name);
  const std::string_view head = pattern.substr(0, star);
  const std::string_view tail = pattern.substr(star + 1);
  // The length test must come first: it keeps head and tail from sharing characters ("ab*ba" does
  // not match "aba", 3 < 4) and keeps the subtraction below from wrapping.
  return name.size() >= head.size() + tail.size() && EqualIgnoringCase(head, name.substr(0, head.size())) &&
         EqualIgnoringCase(tail, name.substr(name.size() - tail.size()));
}

std::vector<ExtensionLoad> LoadExtensionLibraries(const void* anchor, std::string_view pattern,
                                                  const std::vector<std::string_view>& skip) {
  std::vector<ExtensionLoad> results;
  const std::string self = ModuleFile(anchor);
  if (self.empty()) return results;
  const std::string folder = ModuleFolder(anchor);
  struct stat own {};
  const bool ownKnown = ::stat(self.c_str(), &own) == 0;

  std::vector<EntryInfo> entries;
  // An unreadable folder gives the same empty result as one without matches.
  if (!List(folder, entries)) return results;
  for (const EntryInfo& entry : entries) {
    if (entry.attributes & 1) continue;  // a folder, or a link to one
    if (!MatchesIgnoringCase(pattern, entry.name)) continue;
    if (std::any_of(skip.begin(), skip.end(),
                    [&](std::string_view s) { return MatchesIgnoringCase(s, entry.name); })) {
      continue;
    }
    // The path always holds a '/', so dlopen opens this very file instead of searching the library
    // path.
    const std::string path = folder == "/" ? "/" + entry.name : folder + "/" + entry.name;
    struct stat st {};
    // Comparing device and inode also catches a link to the module under another name.
    if (ownKnown && ::stat(path.c_str(), &st) == 0 && SameFile(st, own)) continue;
    ExtensionLoad load;
    load.path = path;
    // Never closed: the registries keep the libraries' create and destroy functions.
    if (::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
      // dlerror clears its state when read, so it is called once and its text is copied.
      const char* error = ::dlerror();
      load.error = error != nullptr && error[0] != '\0' ? error : "dlopen failed";
    }
    results.push_back(std::move(load));
  }
  return results;
}

}  // namespace tqa::platform
