#pragma once
// What the tests of extension libraries share: a scratch folder laid out as an
// installation (libraries under their run-time names with the development names beside
// them), and the lines of a host program's output.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tqatest {

// Copies a library under its run-time name, with the development name beside it as a
// link when the two differ, the way an installation lays them out.
inline void CopyLibrary(const std::string& file, const std::string& soname, const std::string& linkName,
                        const std::filesystem::path& folder) {
  std::filesystem::copy_file(file, folder / soname);
  if (soname != linkName) std::filesystem::create_symlink(soname, folder / linkName);
}

inline std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The line of the host's output that starts with label, without the label.
inline std::string Line(const std::string& output, const std::string& label) {
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(label, 0) == 0) return line.substr(label.size());
  }
  ADD_FAILURE() << "no line " << label << " in\n" << output;
  return {};
}

}  // namespace tqatest
