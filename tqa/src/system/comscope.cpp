/*
 * Keeps a per-thread count of COM initialisations with the model they share, and allocates strings
 * that carry their length in front of the characters.
 */
#include "system/comscope.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace tqa::system {
namespace {

constexpr uint32_t kKnownFlags = 0x2 | 0x4 | 0x8;
constexpr uint32_t kApartment = 0x2;

struct SThreadCom {
  uint32_t count = 0;
  bool apartment = false;
};
thread_local SThreadCom threadCom;

}  // namespace

int32_t CoInitializeEx(uint32_t flags) {
  if ((flags & ~kKnownFlags) != 0) return kInvalidArg;
  const bool apartment = (flags & kApartment) != 0;
  if (threadCom.count == 0) {
    threadCom.apartment = apartment;
    threadCom.count = 1;
    return kSOk;
  }
  if (threadCom.apartment != apartment) return kChangedMode;
  ++threadCom.count;
  return kSFalse;
}

void CoUninitialize() {
  // At zero a further call does nothing; once the count is back at zero, the next initialisation
  // may choose the other model.
  if (threadCom.count > 0) --threadCom.count;
}

wchar_t* SysAllocString(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  const size_t units = std::wcslen(text);
  // Keeps twice the length within the 32-bit prefix.
  if (units > (UINT32_MAX - 8) / 2) return nullptr;
  // The byte count (two per UTF-16 unit) sits in front of the characters, as a system
  // string has it; the block is aligned for wchar_t.
  auto* block = static_cast<wchar_t*>(std::malloc((units + 2) * sizeof(wchar_t)));
  if (block == nullptr) return nullptr;
  const uint32_t bytes = static_cast<uint32_t>(units * 2);
  std::memcpy(block, &bytes, sizeof bytes);
  // The text starts one wchar_t into the block, which leaves room for the four-byte prefix only
  // where wchar_t has four bytes. "abc" stores 6, and SysStringLen halves it to 3.
  std::memcpy(block + 1, text, (units + 1) * sizeof(wchar_t));
  return block + 1;
}

void SysFreeString(wchar_t* text) {
  // text must come from SysAllocString, as the block begins one wchar_t before it.
  if (text != nullptr) std::free(text - 1);
}

uint32_t SysStringLen(const wchar_t* text) {
  if (text == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, text - 1, sizeof bytes);
  return bytes / 2;
}

}  // namespace tqa::system
