#pragma once
// COM initialisation as a per-thread count, and system strings (length-prefixed UTF-16).

#include <cstdint>

namespace tqa::system {

constexpr int32_t kSOk = 0;
constexpr int32_t kSFalse = 1;
constexpr int32_t kChangedMode = static_cast<int32_t>(0x80010106u);
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);

// The first initialisation of a thread gives kSOk and fixes its model (apartment when bit 1
// of flags is set, else multi-threaded); later ones with the same model kSFalse (and count),
// with the other model kChangedMode (and do not count).
int32_t CoInitializeEx(uint32_t flags);
void CoUninitialize();

// A copy of a NUL-terminated text, its length in bytes kept before it; null for null.
wchar_t* SysAllocString(const wchar_t* text);
void SysFreeString(wchar_t* text);
uint32_t SysStringLen(const wchar_t* text);

}  // namespace tqa::system
