#pragma once
// The refusals an image reader or writer logs: the lines of a log capture, each checked
// for its time stamp and returned without it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logcapture.h"

namespace refusalcheck {

inline std::vector<std::string> LoggedLines(const std::string& captured) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < captured.size()) {
    size_t end = captured.find("\r\n", at);
    if (end == std::string::npos) end = captured.size();
    const std::string line = captured.substr(at, end - at);
    const size_t text = line.find("]: ");
    const std::string body = text == std::string::npos ? line : line.substr(text + 3);
    EXPECT_TRUE(tqatest::IsStampedLine(line + "\r\n", body)) << line;
    lines.push_back(body);
    at = end + 2;
  }
  return lines;
}

using Lines = std::vector<std::string>;

}  // namespace refusalcheck
