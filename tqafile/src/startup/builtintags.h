#pragma once
// The built-in tag dictionary in its binary form ("TAGF", version 3), generated at build
// time from builtintags.txt; start-up loads it into GetTagFile().

#include <cstddef>
#include <cstdint>

namespace tqa::file {

extern const uint8_t kBuiltinTagDictionary[];
extern const size_t kBuiltinTagDictionarySize;

}  // namespace tqa::file
