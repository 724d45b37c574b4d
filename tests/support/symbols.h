#pragma once
// The functions a shared library exports, read from its dynamic symbol table with nm.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support.h"

namespace tqatest {

// The defined text symbols whose names begin with the prefix.
inline std::set<std::string> ExportedFunctions(const std::string& library, const std::string& prefix) {
  std::string names;
  EXPECT_EQ(Run("nm -D --defined-only " + ShellQuote(library) + " | awk '$2 == \"T\" {print $3}'", &names), 0);
  std::set<std::string> out;
  std::istringstream lines(names);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) out.insert(line);
  }
  return out;
}

}  // namespace tqatest
