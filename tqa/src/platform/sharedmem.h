#pragma once
// Named memory mappings over POSIX shared memory (/dev/shm). A mapping that this process
// created is unlinked when it is closed, so the name lives as long as its creator holds it.

#include <cstdint>
#include <string>

namespace tqa::platform {

struct SMapping;

enum class ECreateResult : uint32_t { Created, NameTaken, Failed };

// Exclusive creation of size bytes (0 fails) under name (UTF-8).
ECreateResult CreateMapping(const std::string& name, uint64_t size, SMapping*& mapping);
// An existing mapping; null when there is none or it cannot be opened.
SMapping* OpenMapping(const std::string& name);
// The whole mapping, read-write; null on failure. One view per mapping.
void* MapView(SMapping* mapping);
void UnmapView(SMapping* mapping);
void CloseMapping(SMapping* mapping);

}  // namespace tqa::platform
