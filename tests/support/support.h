#pragma once
// Helpers shared by the test programs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tqatest {

// Folder of the checked-in fixtures.
std::string DataPath(const std::string& relative);

// The scratch folder of this test program (also its TMPDIR); emptied and checked at exit.
std::string ScratchDir();

// A fresh, empty folder under the scratch folder, removed with its contents when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command; returns its exit status and stores its standard output.
int Run(const std::string& command, std::string* output = nullptr);

// Runs Debian's python3 on a script given as text, with arguments; returns its standard
// output. Fails the current test when the script exits non-zero.
std::string Python(const std::string& script, const std::vector<std::string>& args = {});

// The same for a peer script kept in tests/peers/, named by its file name there.
std::string Peer(const std::string& name, const std::vector<std::string>& args = {});

// Whole files as bytes, or as text.
std::vector<uint8_t> ReadFile(const std::string& path);
std::string ReadText(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);

// Whether the path names anything, a dangling symbolic link included.
bool Exists(const std::string& path);

// Single-quotes a text for the shell.
std::string ShellQuote(const std::string& text);

// The text of one time-stamped log line as it reaches the console: stamp, text, CR LF.
inline std::string StampedLinePattern(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d{6}\]: )" + escaped + "\r\n";
}

// A regular expression (ECMAScript grammar) compiled in the support library: std::regex
// instantiated in a test's own source costs seconds of its compile.
class Regex {
 public:
  explicit Regex(const std::string& pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Whether it matches the whole of text; then groups (if given) holds the whole match
  // and each group's text, an unmatched group empty.
  bool Match(const std::string& text, std::vector<std::string>* groups = nullptr) const;
  // Its first match in text: where it starts and how long it is.
  bool Search(const std::string& text, size_t* position, size_t* length) const;
  // How many matches text holds, none overlapping another.
  long Count(const std::string& text) const;
  // text with each match replaced by replacement, where $n is the match's group n.
  std::string Replace(const std::string& text, const std::string& replacement) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// Whether lines is exactly that one line.
bool IsStampedLine(const std::string& lines, const std::string& text);

}  // namespace tqatest
