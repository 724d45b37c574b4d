// The host of the converter-extension test, run from a folder that holds copies of the
// libraries and the test extension: it prints the converter names registered at load
// and which converter serves a temperature recording and a colour one.

#include <cstdio>
#include <string>
#include <vector>

#include "tqareduce/converterfactory.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

std::string Chosen(tqa::EUnit base, tqa::EUnit unit) {
  tqa::reduce::CReduceObjectArray objects;
  objects.GetSourceInfo(true)->baseUnit = base;
  const auto converter = tqa::reduce::converterFactory()->ConverterForUnit(objects, unit);
  return converter ? converter->name() : "none";
}

}  // namespace

int main() {
  std::vector<std::string> names;
  tqa::reduce::converterFactory()->GetNames(names);
  std::printf("names:");
  for (const std::string& name : names) std::printf(" %s", name.c_str());
  std::printf("\ntemperature: %s\n", Chosen(tqa::EUnit::TemperatureFactory, tqa::EUnit::TemperatureFactory).c_str());
  std::printf("user temperature: %s\n", Chosen(tqa::EUnit::TemperatureUser, tqa::EUnit::TemperatureUser).c_str());
  std::printf("red: %s\n", Chosen(tqa::EUnit::RGB24, tqa::EUnit::RedChannel).c_str());
  std::printf("green: %s\n", Chosen(tqa::EUnit::RGB24, tqa::EUnit::GreenChannel).c_str());
  return 0;
}
