#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "support.h"

namespace {

std::string RunExample(const std::string& args, int* status) {
  std::string out;
  *status = tqatest::Run(tqatest::ShellQuote(TQA_EXAMPLE_STATS) + " " + args + " 2>&1", &out);
  return out;
}

std::string FrameLines(const std::string& text) {
  std::istringstream in(text);
  std::string lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("frame ", 0) == 0) lines += line + "\n";
  return lines;
}

}  // namespace

// The example host's figures per frame are astropy's for the same file.
TEST(ExampleHost, StatisticsEqualAstropys) {
  const std::string sample = tqatest::ShellQuote(TQA_EXAMPLE_SAMPLE);
  int status = -1;
  const std::string out = RunExample(sample + " Counts", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.rfind("units: \"Counts\"\nunit: \"Counts\"\n", 0), 0u) << out;
  const std::string expected = tqatest::Peer("fits_frame_stats.py", {TQA_EXAMPLE_SAMPLE});
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 16);
  EXPECT_EQ(FrameLines(out), expected);
  // Without a unit it keeps the recording's own, in any case of the name.
  EXPECT_EQ(RunExample(sample, &status), out);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RunExample(sample + " COUNTS", &status), out);
}

TEST(ExampleHost, RefusesWhatItCannotDo) {
  const std::string sample = tqatest::ShellQuote(TQA_EXAMPLE_SAMPLE);
  int status = 0;
  EXPECT_NE(RunExample(sample + " " + tqatest::ShellQuote("Temperature (Factory)"), &status).find("has no unit"),
            std::string::npos);
  EXPECT_EQ(status, 1);
  EXPECT_NE(RunExample(sample + " Kelvins", &status).find("has no unit"), std::string::npos);
  EXPECT_EQ(status, 1);
  EXPECT_NE(RunExample("/nonexistent/recording.fts", &status).find("cannot open"), std::string::npos);
  EXPECT_EQ(status, 1);
  RunExample("", &status);
  EXPECT_EQ(status, 2);
}
