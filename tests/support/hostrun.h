#pragma once
// What the tests of extension loaders share: a scratch folder laid out as an
// installation (libraries under their run-time names, development names as links), and
// the lines of a host program's output.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace tqatest {

// Runs ./host in folder, which also serves as its library path, with the log file
// folder/log.txt as its argument; returns its exit status and stores its output (both
// streams).
inline int RunHost(const std::filesystem::path& folder, std::string* output) {
  const std::string dir = folder.string();
  return Run("cd " + ShellQuote(dir) + " && LD_LIBRARY_PATH=" + ShellQuote(dir) + " ./host " +
                 ShellQuote((folder / "log.txt").string()) + " 2>&1",
             output);
}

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

inline size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

}  // namespace tqatest
