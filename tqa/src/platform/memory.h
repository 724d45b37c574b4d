#pragma once
// Pages, the emulated working-set limits and whole-page virtual memory.

#include <cstdint>

namespace tqa::platform {

uint64_t PageSize();
// The process's working-set pair, kept here: starts at 50 and 345 pages; setting fails
// when the minimum exceeds the maximum.
void GetWorkingSet(uint64_t& minimum, uint64_t& maximum);
bool SetWorkingSet(uint64_t minimum, uint64_t maximum);
// Read-write pages at an address the system chooses; null for size 0 or on failure.
void* VirtualAllocate(uint64_t size);
// Releases the whole block that VirtualAllocate returned at address, by its recorded
// length; false for any other address.
bool VirtualRelease(void* address);

}  // namespace tqa::platform
