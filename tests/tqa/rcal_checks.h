/*
 * Moves calibration documents in and out of memory so that tests can compare bytes or text, and
 * prepares the input that has to lie on disk. The text helpers wrap the byte helpers, so both take
 * the same path through Save and Load. A failed save or generator run is recorded as a test
 * failure and the helper still returns, while a failed load is handed back for the caller to
 * judge.
 */
#pragma once
// Helpers of the calibration-document tests: documents through memory files, the golden
// binary files of tests/peers/rcal_golden.py, and small spectral tables on disk.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/memfile.h"
#include "tqa/rcalfile.h"

namespace rcaltest {

using Bytes = std::vector<uint8_t>;

inline Bytes Saved(const tqa::CRCalFile& doc, unsigned flags) {
  tqa::CMemFile f;
  EXPECT_TRUE(doc.Save(&f, flags));
  return Bytes(f.data(), f.data() + f.size());
}

inline std::string SavedText(const tqa::CRCalFile& doc, unsigned flags) {
  const Bytes b = Saved(doc, flags);
  return std::string(b.begin(), b.end());
}

inline bool LoadBytes(tqa::CRCalFile& doc, const Bytes& bytes, unsigned flags = 0) {
  tqa::CMemFile f;
  // Writing leaves the position at the end, hence the rewind before Load; empty input skips the
  // write and loads an empty stream.
  if (!bytes.empty()) f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  f.SeekToBegin();
  return doc.Load(&f, flags);
}

inline bool LoadText(tqa::CRCalFile& doc, const std::string& text, unsigned flags = 0) {
  return LoadBytes(doc, Bytes(text.begin(), text.end()), flags);
}

struct Golden {
  Bytes bytes;
  std::vector<size_t> ends;  // of the base part, then of sections 1 to 8
};

// The file tests/peers/rcal_golden.py writes for the variant.
inline Golden MakeGolden(const std::string& variant) {
  tqatest::TempDir dir;
  const std::string path = dir.file("golden.rcal");
  std::string output;
  const std::string command = std::string(TQA_PYTHON) + " " +
                              tqatest::ShellQuote(std::string(TQA_TEST_SOURCE) + "/peers/rcal_golden.py") + " " +
                              tqatest::ShellQuote(path) + " " + tqatest::ShellQuote(variant);
  EXPECT_EQ(tqatest::Run(command, &output), 0) << output;
  Golden g;
  g.bytes = tqatest::ReadFile(path);
  const size_t open = output.find('[');
  const size_t close = output.find(']');
  if (open != std::string::npos && close != std::string::npos) {
    size_t value = 0;
    bool digits = false;
    // The scan includes the closing bracket because a number is stored at the first non-digit
    // after it: in "[12, 345]" the comma stores 12 and the bracket 345. The digits flag keeps the
    // blank after the comma from storing a 0.
    for (size_t i = open + 1; i <= close; ++i) {
      const char c = output[i];
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<size_t>(c - '0');
        digits = true;
      } else if (digits) {
        g.ends.push_back(value);
        value = 0;
        digits = false;
      }
    }
  }
  EXPECT_EQ(g.ends.size(), 9u) << output;
  return g;
}

// A two-column table file in the folder.
inline std::string WriteTable(const tqatest::TempDir& dir, const std::string& name, const std::vector<double>& x,
                              const std::vector<double>& y) {
  std::string text;
  // Prints a double in the shortest form that reads back to the same value; y needs at least as
  // many values as x.
  for (size_t i = 0; i < x.size(); ++i) text += fmt::format("{} {}\n", x[i], y[i]);
  const std::string path = dir.file(name);
  tqatest::WriteFile(path, text);
  return path;
}

}  // namespace rcaltest
