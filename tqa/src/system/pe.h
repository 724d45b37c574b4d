#pragma once
// A bounds-checked reader of Windows executable (PE) files: headers, sections and the
// resource tree, enough to find one resource's bytes.

#include <cstdint>

namespace tqa {
class IFile;
}

namespace tqa::system {

struct SPeResource {
  uint64_t dataOffset = 0;   // file offset of the resource bytes
  uint32_t size = 0;         // their count
  uint64_t entryOffset = 0;  // file offset of the data entry (offset, size, code page)
  uint32_t language = 0;
};

// Finds the resource of the given type and integer id, in the preferred language or else
// the first one listed. False for anything that is not a PE file with such a resource.
bool FindPeResource(IFile& file, uint32_t type, uint32_t id, uint32_t language, SPeResource& found);

}  // namespace tqa::system
