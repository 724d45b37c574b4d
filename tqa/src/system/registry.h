#pragma once
// An in-process registry held in memory: four root keys (0x80000000 to 0x80000003), keys
// and value names compared ignoring ASCII case, values kept in the order they were first
// set, sub-keys enumerated in name order. Results are the system's codes (kRegOk...).

#include <cstdint>
#include <string>

#include "tqa/sysservices.h"

namespace tqa::system {

constexpr uint32_t kKeyQueryValue = 0x1;
constexpr uint32_t kKeySetValue = 0x2;
constexpr uint32_t kKeyCreateSubKey = 0x4;
constexpr uint32_t kKeyEnumerateSubKeys = 0x8;

// subKey null or empty opens (a new handle of) key itself; paths hold backslashes.
int RegOpen(void* key, const wchar_t* subKey, uint32_t access, void** result);
// Creates the missing keys of the path (the parent needs the create-sub-key right).
int RegCreate(void* key, const wchar_t* subKey, uint32_t access, void** result);
int RegClose(void* key);
// data null asks for the size. A buffer too small gives kRegMoreData and the size needed.
int RegQueryValue(void* key, const wchar_t* name, uint32_t* type, uint8_t* data, uint32_t* bytes);
int RegSetValue(void* key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t bytes);
int RegDeleteValue(void* key, const wchar_t* name);
// nameChars: capacity with the terminator on entry, the length without it on success; on
// kRegMoreData both nameChars (with the terminator) and dataBytes give the room needed.
int RegEnumValue(void* key, uint32_t index, wchar_t* name, uint32_t* nameChars, uint32_t* type, uint8_t* data,
                 uint32_t* dataBytes);
int RegEnumKey(void* key, uint32_t index, wchar_t* name, uint32_t* nameChars);
// Deletes a key without sub-keys (one with sub-keys: kRegAccessDenied).
int RegDeleteKey(void* key, const wchar_t* subKey);
int RegQueryInfo(void* key, uint32_t* subKeys, uint32_t* values);

}  // namespace tqa::system
