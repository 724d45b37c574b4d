#pragma once
// The library's own converters, in the order the start-up table registers them (each
// class's Register is one step there). A class takes its name and id from its row, so a
// converter added later needs only its row's index here and its line in the start-up
// table.

#include <cstddef>

#include "tqa/guid.h"
#include "tqareduce/converterfactory.h"

namespace tqa::reduce::convert {

struct SBuiltinConverter {
  const char* name;
  SGuid id;
};

enum EBuiltinConverter : size_t {
  kTolvane,
  kOspren,
  kFennik,
  kRGB,
  kBrevix,
  kTemperature,
  kUser,
  kZorvath,
  kNumBuiltinConverters
};

inline constexpr SBuiltinConverter kBuiltinConverters[kNumBuiltinConverters] = {
    {"TolvaneConverter", {0x621CF47D, 0x1EAE, 0x4D68, {0xA3, 0xE5, 0x37, 0x9F, 0x1A, 0xD7, 0x6F, 0x62}}},
    {"OsprenConverter", {0x1DB97A6E, 0x888B, 0x45D3, {0xB2, 0x8D, 0x9C, 0x29, 0x58, 0x2E, 0x75, 0xE2}}},
    {"FennikConverter", {0x3805B300, 0x1834, 0x4F64, {0xBC, 0x35, 0x1F, 0x7E, 0xD0, 0x90, 0xAF, 0x1F}}},
    {"RGBConverter", {0x40AB4741, 0xC1C8, 0x4EC4, {0xBC, 0x94, 0xCA, 0x31, 0x31, 0xE3, 0xDC, 0xF6}}},
    {"BrevixConverter", {0xE81693AB, 0xB4B6, 0x4EC4, {0x85, 0xC0, 0xE8, 0x9D, 0x1C, 0x35, 0x06, 0x1E}}},
    {"TemperatureConverter", {0xDC1FAB38, 0x0521, 0x4ABB, {0x8E, 0xA1, 0x7E, 0xD6, 0xB6, 0xB8, 0x35, 0x92}}},
    {"UserConverter", {0x10A4C062, 0x25D2, 0x4EEF, {0xA1, 0x1C, 0xBA, 0x8F, 0x7C, 0xA0, 0x0B, 0x35}}},
    {"ZorvathConverter", {0xFAF40EFF, 0xB286, 0x4D44, {0x89, 0x47, 0xCF, 0xD8, 0xD7, 0x45, 0xD2, 0x9C}}},
};

// A class's Register: its row's name and id with the class's own functions.
template <class T>
bool RegisterBuiltin(EBuiltinConverter which) {
  return converterFactory()->Register<T>(kBuiltinConverters[which].name, kBuiltinConverters[which].id,
                                         &T::SupportedUnits);
}

}  // namespace tqa::reduce::convert
