/*
 * Keeps a process-wide table of the resource records that modules register, and answers queries
 * from it. The two C functions at the end add and remove registrations, and EnumerateResources
 * turns a module's records into parsed, sorted references without duplicates, all under one mutex.
 * FindResource builds that list anew for each search, so it follows the same rule for duplicates.
 * References carry the registered data pointers and not copies, so they are good only as long as
 * the registering module's arrays are.
 */
#include "filesystems/resources.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "tqa/flatguard.h"
#include "platform/modules.h"
#include "tqa/ascii.h"
#include "tqa_resources.h"

namespace tqa::filesystems {

namespace {

// The arguments of one tqaRegisterResources call. The records are borrowed and must stay valid
// until the call that unregisters them, which finds the entry by anchor and records together.
struct Registration {
  const void* anchor;
  const TqaResourceRecord* records;
  size_t count;
};

struct Registry {
  std::mutex mutex;
  // Guarded by mutex. A module may register several tables, and their order here decides which of
  // two equal resources is kept.
  std::map<void*, std::vector<Registration>> modules;
};

// Never destroyed: modules unregister from their static destructors, and exit handlers
// may still read resources.
Registry& registry() {
  static Registry* const r = new Registry;
  return *r;
}

// The position of a name is its type number, so RCDATA is 10; null fills the numbers that have no
// name here. Moving an entry would renumber the types after it.
constexpr const char* kResourceTypeNames[] = {nullptr, "CURSOR", "BITMAP", "ICON", "MENU", "DIALOG", "STRING", "FONTDIR",
                                              "FONT", "ACCELERATOR", "RCDATA", "MESSAGETABLE", "GROUP_CURSOR", nullptr,
                                              "GROUP_ICON", nullptr, "VERSION", "DLGINCLUDE", nullptr, "PLUGPLAY", "VXD",
                                              "ANICURSOR", "ANIICON", "HTML", "MANIFEST"};

// Strings before integers; strings ignoring ASCII case; integers ascending.
bool Before(const ResourceId& a, const ResourceId& b) {
  if (a.isInteger != b.isInteger) return !a.isInteger;
  if (a.isInteger) return a.integer < b.integer;
  return ascii_case_cmp(a.text, b.text) < 0;
}

// Must agree with Before, as the sort in EnumerateResources uses both: two identifiers that are
// the same may not come before one another.
bool Same(const ResourceId& a, const ResourceId& b) {
  if (a.isInteger != b.isInteger) return false;
  return a.isInteger ? a.integer == b.integer : ascii_case_equals(a.text, b.text);
}

}  // namespace

ResourceId ParseResourceId(const std::string& text, bool isType) {
  ResourceId id;
  id.text = text;
  // At most ten characters may follow the "#", so the number cannot overflow 64 bits.
  if (text.size() > 1 && text[0] == '#' && text.size() <= 11) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + 1, end, value);
    // All the characters must be digits and the value must fit 16 bits: "#10x" and "#65536" stay
    // strings.
    if (ec == std::errc() && ptr == end && value <= 0xFFFF) {
      id.isInteger = true;
      id.integer = static_cast<uint32_t>(value);
    }
  }
  if (!id.isInteger && isType) {
    for (uint32_t i = 0; i < std::size(kResourceTypeNames); ++i) {
      if (kResourceTypeNames[i] != nullptr && ascii_case_equals(text, kResourceTypeNames[i])) {
        id.isInteger = true;
        id.integer = i;
      }
    }
  }
  // One form for all spellings: the type "RCDATA" and the text "#010" both become "#10". Parsing
  // that text again gives the same identifier.
  if (id.isInteger) id.text = "#" + std::to_string(id.integer);
  return id;
}

std::vector<ResourceRef> EnumerateResources(void* module) {
  std::vector<ResourceRef> out;
  {
    Registry& r = registry();
    // Held while the records are read, so that a module cannot unregister its table halfway
    // through.
    std::lock_guard<std::mutex> guard(r.mutex);
    const auto it = r.modules.find(module);
    if (it == r.modules.end()) return out;
    for (const Registration& reg : it->second) {
      for (size_t i = 0; i < reg.count; ++i) {
        const TqaResourceRecord& rec = reg.records[i];
        if (rec.type == nullptr || rec.name == nullptr) continue;
        ResourceRef ref;
        ref.type = ParseResourceId(rec.type, true);
        ref.name = ParseResourceId(rec.name, false);
        ref.data = rec.data;
        ref.size = static_cast<size_t>(rec.size);
        // A second resource of the same type and name is hidden by the first.
        const bool dup = std::any_of(out.begin(), out.end(), [&](const ResourceRef& o) {
          return Same(o.type, ref.type) && Same(o.name, ref.name);
        });
        if (!dup) out.push_back(std::move(ref));
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const ResourceRef& a, const ResourceRef& b) {
    if (!Same(a.type, b.type)) return Before(a.type, b.type);
    return Before(a.name, b.name);
  });
  return out;
}

bool FindResource(void* module, const std::string& type, const std::string& name, ResourceRef& found) {
  const ResourceId t = ParseResourceId(type, true), n = ParseResourceId(name, false);
  for (ResourceRef& ref : EnumerateResources(module)) {
    if (Same(ref.type, t) && Same(ref.name, n)) {
      // Written only on a match; otherwise the caller's value stays as it was.
      found = ref;
      return true;
    }
  }
  return false;
}

}  // namespace tqa::filesystems

// Run from the static initialisers and destructors of the modules that carry resources:
// a registration that cannot be stored leaves the module without resources.
extern "C" void tqaRegisterResources(const void* anchor, const TqaResourceRecord* records, size_t count) {
  tqa::flat::Guarded([&] {
    void* module = tqa::platform::ModuleOf(anchor);
    if (module == nullptr || records == nullptr) return;
    auto& r = tqa::filesystems::registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.modules[module].push_back({anchor, records, count});
  });
}

extern "C" void tqaUnregisterResources(const void* anchor, const TqaResourceRecord* records) {
  tqa::flat::Guarded([&] {
    auto& r = tqa::filesystems::registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (auto it = r.modules.begin(); it != r.modules.end(); ++it) {
      auto& regs = it->second;
      regs.erase(std::remove_if(regs.begin(), regs.end(),
                                [&](const auto& g) { return g.anchor == anchor && g.records == records; }),
                 regs.end());
      if (regs.empty()) {
        // Erasing invalidates the iterator, so the loop has to end here.
        r.modules.erase(it);
        break;
      }
    }
  });
}
