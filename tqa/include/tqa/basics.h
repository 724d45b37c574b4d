#pragma once
// Heap functions for native callers, the name-value pair, and functions that throw
// standard exceptions for hosts and extensions. The flat functions for hosts are in
// capi/tqa_basics.h.

#include <cstddef>
#include <string>
#include <vector>

#include "tqa/export.h"
#include "tqa_basics.h"

namespace tqa {

// malloc, free and realloc of the one process heap that every library and host shares.
TQA_API void* Alloc(size_t size);
TQA_API void Free(void* block);
TQA_API void* Realloc(void* block, size_t size);

struct TQA_API SNameValuePair {
  SNameValuePair();
  SNameValuePair(std::string name, std::string value);
  SNameValuePair(const SNameValuePair& other);
  SNameValuePair& operator=(const SNameValuePair& other);
  ~SNameValuePair();

  std::string name;
  std::string value;
};

// Each throws the standard exception named and does not return.
[[noreturn]] TQA_API void ThrowBadAllocException();
[[noreturn]] TQA_API void ThrowException();
[[noreturn]] TQA_API void ThrowInvalidArgumentException(const std::string& message);
[[noreturn]] TQA_API void ThrowLogicErrorException(const std::string& message);
[[noreturn]] TQA_API void ThrowOutOfRangeException(const std::string& message);
[[noreturn]] TQA_API void ThrowRuntimeErrorException(const std::string& message);

// The vectors behind the flat array handles, for the libraries that fill them.
inline std::vector<uint8_t>* ByteArrayOf(tqaByteArray h) { return reinterpret_cast<std::vector<uint8_t>*>(h); }
inline std::vector<double>* DoubleArrayOf(tqaDoubleArray h) { return reinterpret_cast<std::vector<double>*>(h); }
inline std::vector<std::string>* StringArrayOf(tqaStringArray h) {
  return reinterpret_cast<std::vector<std::string>*>(h);
}
inline tqaByteArray ToHandle(std::vector<uint8_t>* v) { return reinterpret_cast<tqaByteArray>(v); }
inline tqaDoubleArray ToHandle(std::vector<double>* v) { return reinterpret_cast<tqaDoubleArray>(v); }
inline tqaStringArray ToHandle(std::vector<std::string>* v) { return reinterpret_cast<tqaStringArray>(v); }

}  // namespace tqa
