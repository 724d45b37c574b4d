/*
 * Runs other programs, moves whole files in and out of memory and wraps std::regex for the tests.
 * Python and Peer both end in RunPython, which quotes the script path and each argument and hands
 * one command line to Run; Python first writes its script into a TempDir that lives until the run
 * is over. TempDir takes its parent from ScratchDir, so TMPDIR decides where those folders land.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace tqatest {

struct Regex::Compiled {
  std::regex expression;
};

Regex::Regex(const std::string& pattern) : compiled_(new Compiled{std::regex(pattern)}) {}

// Defined here, where Compiled is complete: the unique_ptr has to delete it, and the header only
// declares the type.
Regex::~Regex() = default;

bool Regex::Match(const std::string& text, std::vector<std::string>* groups) const {
  std::smatch match;
  if (!std::regex_match(text, match, compiled_->expression)) return false;
  // Reached only on a match, so a mismatch leaves groups as it was. The pattern (a)(b)? on "a"
  // gives "a", "a" and "".
  if (groups) {
    groups->clear();
    for (const auto& group : match) groups->push_back(group.str());
  }
  return true;
}

bool Regex::Search(const std::string& text, size_t* position, size_t* length) const {
  std::smatch match;
  // Without a match, position and length are not written; look at them only after a true result.
  if (!std::regex_search(text, match, compiled_->expression)) return false;
  *position = static_cast<size_t>(match.position(0));
  *length = static_cast<size_t>(match.length(0));
  return true;
}

long Regex::Count(const std::string& text) const {
  // Each search starts where the last match ended, so "aa" is counted once in "aaa".
  return static_cast<long>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), compiled_->expression), std::sregex_iterator()));
}

std::string Regex::Replace(const std::string& text, const std::string& replacement) const {
  return std::regex_replace(text, compiled_->expression, replacement);
}

bool IsStampedLine(const std::string& lines, const std::string& text) {
  return Regex(StampedLinePattern(text)).Match(lines);
}

std::string DataPath(const std::string& relative) { return std::string(TQA_TEST_DATA) + "/" + relative; }

std::string ScratchDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir ? dir : "/tmp";
}

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so it needs a writable buffer, which afterwards holds the
  // real name.
  std::string templ = ScratchDir() + "/dir.XXXXXX";
  if (!mkdtemp(templ.data())) ADD_FAILURE() << "mkdtemp failed under " << ScratchDir();
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal; an exception leaving a destructor
  // would end the program.
  fs::remove_all(path_, ec);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A quote cannot stand inside single quotes, so each one closes the text, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The pipe is read to its end before pclose, or a command with much output could block or be cut
// off. The result is -1 when popen fails or the command did not exit normally.
int Run(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  const int status = pclose(pipe);
  if (output) *output = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// -B: peers import shared modules of tests/peers/, which must not gain byte-code caches.
std::string RunPython(const std::string& path, const std::vector<std::string>& args) {
  std::string command = std::string(TQA_PYTHON) + " -B " + ShellQuote(path);
  for (const auto& a : args) command += " " + ShellQuote(a);
  std::string output;
  const int rc = Run(command, &output);
  // A non-fatal check, since ASSERT_EQ cannot be used in a function that returns a value; the
  // caller still gets the output.
  EXPECT_EQ(rc, 0) << "python failed: " << command << "\n" << output;
  return output;
}

}  // namespace

std::string Python(const std::string& script, const std::vector<std::string>& args) {
  TempDir dir;
  const std::string path = dir.file("script.py");
  WriteFile(path, script);
  return RunPython(path, args);
}

std::string Peer(const std::string& name, const std::vector<std::string>& args) {
  return RunPython(std::string(TQA_TEST_SOURCE) + "/peers/" + name, args);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // In pieces, not a byte at a time through an iterator: the tests read recordings of
  // megabytes many times over, and their own code is compiled without optimisation.
  constexpr size_t kPiece = size_t{1} << 16;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  size_t have = 0;
  for (;;) {
    bytes.resize(have + kPiece);
    // A file that did not open counts as 0 bytes and so reads as empty. A short piece ends the
    // loop: 100000 bytes come as 65536 and 34464, and a file of exactly 65536 takes a second piece
    // of 0.
    const std::streamsize got =
        in ? in.rdbuf()->sgetn(reinterpret_cast<char*>(bytes.data() + have), static_cast<std::streamsize>(kPiece)) : 0;
    have += got > 0 ? static_cast<size_t>(got) : 0;
    if (got < static_cast<std::streamsize>(kPiece)) break;
  }
  bytes.resize(have);
  return bytes;
}

std::string ReadText(const std::string& path) {
  const auto bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace tqatest
