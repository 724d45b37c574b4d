#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "samplerecording.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/reduceobjectarray.h"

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

// One frame line: its number, its preset, then image minimum, maximum, mean and the same
// of the rectangle.
struct SFrameLine {
  std::string head;  // "frame <n> preset <p>"
  double values[6];
};

// The lines that start with "frame "; the numbers in either the host's or Python's repr
// form, read without the locale.
std::vector<SFrameLine> ParseFrames(const std::string& text) {
  std::vector<SFrameLine> out;
  std::istringstream in(FrameLines(text));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() != 12 || w[4] != "image" || w[8] != "rect") {
      ADD_FAILURE() << "frame line: " << line;
      continue;
    }
    SFrameLine f{w[0] + " " + w[1] + " " + w[2] + " " + w[3], {}};
    const int at[6] = {5, 6, 7, 9, 10, 11};
    for (int i = 0; i < 6; ++i) {
      const std::string& t = w[size_t(at[i])];
      if (std::from_chars(t.data(), t.data() + t.size(), f.values[i]).ec != std::errc()) ADD_FAILURE() << line;
    }
    out.push_back(f);
  }
  return out;
}

std::string Digits9(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// The host prints nine significant digits, which give back a float exactly: extremes
// equal the model's, means within 1e-4 of it.
void ExpectModel(const std::string& out, const std::string& peer, const char* what) {
  SCOPED_TRACE(what);
  const std::vector<SFrameLine> host = ParseFrames(out), model = ParseFrames(peer);
  ASSERT_EQ(model.size(), 16u);
  ASSERT_EQ(host.size(), model.size());
  for (size_t n = 0; n < host.size(); ++n) {
    EXPECT_EQ(host[n].head, model[n].head);
    for (int i = 0; i < 6; ++i) {
      const double got = host[n].values[i], m = model[n].values[i];
      if (i == 2 || i == 5) {
        EXPECT_NEAR(got, m, 1e-4) << host[n].head << " mean";
      } else {
        EXPECT_EQ(Digits9(got), Digits9(m)) << host[n].head << " value " << i;
      }
    }
  }
}

}  // namespace

// The example host's figures per frame are astropy's for the same file.
TEST(ExampleHost, StatisticsEqualAstropys) {
  const std::string sample = tqatest::ShellQuote(TQA_EXAMPLE_SAMPLE);
  int status = -1;
  const std::string out = RunExample(sample + " Counts", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.rfind("units: \"Counts\"\nunit: \"Counts\" scale: Celsius\n", 0), 0u) << out;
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
  // A name of no unit is the host's own refusal: no pointer to a log that holds nothing.
  const std::string bogus = RunExample(sample + " Bogus", &status);
  EXPECT_NE(bogus.find("the recording has no unit Bogus (its units are listed above)"), std::string::npos) << bogus;
  EXPECT_EQ(bogus.find("log"), std::string::npos) << bogus;
  EXPECT_EQ(status, 1);
  EXPECT_NE(RunExample(sample + " Counts Celsiuss", &status).find("no temperature scale"), std::string::npos);
  EXPECT_EQ(status, 2);
  EXPECT_NE(RunExample("/nonexistent/recording.fts", &status).find("cannot open"), std::string::npos);
  EXPECT_EQ(status, 1);
  RunExample("", &status);
  EXPECT_EQ(status, 2);
}

// The model's section for one unit of a run over several.
std::string Section(const std::string& peer, const std::string& what) {
  const std::string head = "unit " + what + "\n";
  const size_t at = peer.find(head);
  if (at == std::string::npos) return "";
  const size_t end = peer.find("unit ", at + head.size());
  return peer.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size());
}

// The calibrated recording: its temperatures per frame are a numpy model's over counts read
// by Python's own QMS reader, in every scale; its counts equal the reader's.
TEST(ExampleHost, CalibratedSampleEqualsTheModel) {
  const std::string sample = tqatest::ShellQuote(TQA_EXAMPLE_QMS);
  const std::string user = tqatest::ShellQuote("Temperature (User)");
  const std::string peer =
      tqatest::Peer("calibrated_sample.py", {TQA_EXAMPLE_QMS, "Celsius", "Kelvin", "Fahrenheit", "Rankine", "Counts"});
  // The calibration record came back from the file with its base flag.
  EXPECT_EQ(peer.rfind("rcal 1\n", 0), 0u) << peer;

  int status = -1;
  const std::string celsius = RunExample(sample + " " + user, &status);
  ASSERT_EQ(status, 0) << celsius;
  EXPECT_EQ(celsius.rfind("units: \"Counts\" \"Radiance (User)\" \"Temperature (User)\"\n"
                          "unit: \"Temperature (User)\" scale: Celsius\n",
                          0),
            0u)
      << celsius;
  ExpectModel(celsius, Section(peer, "Celsius"), "Celsius");

  // The spot is what moves: the image's maximum changes from frame to frame, and the
  // rectangle's warms as the spot crosses it and cools after it has left.
  const std::vector<SFrameLine> m = ParseFrames(Section(peer, "Celsius"));
  ASSERT_EQ(m.size(), 16u);
  EXPECT_NE(m[0].values[1], m[1].values[1]);
  EXPECT_GT(m[0].values[1] - m[0].values[0], 50.0);
  EXPECT_LT(m[0].values[4], 21.0);
  EXPECT_GT(m[8].values[4], 70.0);
  EXPECT_LT(m[15].values[4], 21.0);

  const std::string kelvin = RunExample(sample + " " + user + " KELVIN", &status);
  ASSERT_EQ(status, 0) << kelvin;
  EXPECT_NE(kelvin.find("unit: \"Temperature (User)\" scale: Kelvin\n"), std::string::npos) << kelvin;
  ExpectModel(kelvin, Section(peer, "Kelvin"), "Kelvin");
  // Kelvin is Celsius plus 273.15 within the rounding of a float (about 3e-5 near 300).
  const std::vector<SFrameLine> c = ParseFrames(celsius), k = ParseFrames(kelvin);
  ASSERT_EQ(c.size(), k.size());
  for (size_t n = 0; n < c.size(); ++n)
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(k[n].values[i], c[n].values[i] + 273.15, 4e-5) << n << " " << i;

  for (const char* scale : {"Fahrenheit", "Rankine"}) {
    const std::string out = RunExample(sample + " " + user + " " + scale, &status);
    ASSERT_EQ(status, 0) << out;
    ExpectModel(out, Section(peer, scale), scale);
  }
  const std::string counts = RunExample(sample + " Counts", &status);
  ASSERT_EQ(status, 0) << counts;
  ExpectModel(counts, Section(peer, "Counts"), "Counts");
}

// The calibrated recording extracted with a format named, as a host makes its copy: the
// example prints the copy's units and every frame's figures in "Temperature (User)" as it
// prints the source's (a KVMOV copy keeps the emissivity and transmission they allow for).
TEST(ExampleHost, ACopyOfTheCalibratedSamplePrintsTheSourcesTemperatures) {
  const std::string user = tqatest::ShellQuote("Temperature (User)");
  int status = -1;
  const std::string source = RunExample(tqatest::ShellQuote(TQA_EXAMPLE_QMS) + " " + user, &status);
  ASSERT_EQ(status, 0) << source;
  ASSERT_EQ(ParseFrames(source).size(), 16u);
  const struct {
    const char* named;
    const char* extension;  // of the copy the registry gives
  } cases[] = {{"KVMOV", ".kvmov"}, {"QMS", ".qms"}, {"", ".qms"}, {"TIFF", ".qms"}, {"SEQ-OSP", ".qms"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.named != 0 ? c.named : "no format named");
    tqatest::TempDir dir;
    const auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(TQA_EXAMPLE_QMS), 0);
    ASSERT_NE(file, nullptr);
    tqa::file::IImagerFile::SExtractOptions options;
    options.preferredFormat = c.named;
    ASSERT_TRUE(file->Extract(tqa::fileSystem(), tqa::towide(dir.file("copy")), options));
    file->Close();
    const std::string copy = RunExample(tqatest::ShellQuote(dir.file(std::string("copy") + c.extension)) + " " + user,
                                        &status);
    EXPECT_EQ(status, 0) << copy;
    EXPECT_EQ(copy, source);
  }
}

// A calibrated recording that got no frame, of camera frames or of images: the host
// opens it, lists its units, takes the one asked for and prints no frame.
TEST(ExampleHost, ARecordingWithoutFramesOpensWithNone) {
  tqatest::TempDir dir;
  for (const uint32_t flags : {0u, 0x80u}) {
    SCOPED_TRACE(flags);
    tqa::reduce::CReduceObjectArray records;
    sample::Describe(records, sample::SSize{64, 48, 0});
    const std::string base = dir.file("empty" + std::to_string(flags));
    {
      tqa::file::CQMSImagerFile qms;
      ASSERT_TRUE(qms.Create(tqa::fileSystem(), tqa::towide(base), records, flags));
      ASSERT_TRUE(qms.Finish());
    }
    int status = -1;
    const std::string out = RunExample(
        tqatest::ShellQuote(base + ".qms") + " " + tqatest::ShellQuote("Temperature (User)") + " Kelvin", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "units: \"Counts\" \"Radiance (User)\" \"Temperature (User)\"\n"
              "unit: \"Temperature (User)\" scale: Kelvin\n");
  }
}

// A one-frame SEQ-QRX recording cut inside the workspace saved behind its frame: the
// format's probe takes what its open takes, so that the registry offers the frame and the
// example prints it.
TEST(ExampleHost, ASeqQrxRecordingCutInsideItsWorkspacePrintsItsFrame) {
  int status = -1;
  const std::string out = RunExample(
      tqatest::ShellQuote(tqatest::DataPath("hostile/seqqrx-cut/one-frame-workspace-cut-50-registry-refuses-3533b.seq")) +
          " Counts",
      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(ParseFrames(out).size(), 1u) << out;
}
