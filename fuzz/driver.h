#pragma once
// The corpus replay programs of the ci build: the fuzz targets of one library, by name.

#include <cstddef>
#include <cstdint>

namespace tqafuzz {

struct STarget {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

// The program's targets (a table generated with the program).
const STarget* Targets(size_t& count);

}  // namespace tqafuzz
