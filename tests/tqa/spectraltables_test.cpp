// The spectral table readers: the line rules of the two- and three-column tables as a
// table of cases, MODTRAN tables against a reading in Python, the line-length limit, a
// stream that fails before its end, and the file-system forms.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "peer_checks.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/spectraltables.h"
#include "tqa/strings.h"

namespace {

using Vec = std::vector<double>;

// Reset drops what an earlier call left, so one file can serve several texts in turn. Writing
// leaves the position behind the last byte; without the seek back, the reader would start there
// and find no rows. Empty text skips the write and leaves an empty file.
void Fill(tqa::CMemFile& f, const std::string& text) {
  f.Reset();
  if (!text.empty()) f.Write(text.data(), static_cast<uint32_t>(text.size()));
  f.SeekToBegin();
}

bool ReadXY(const std::string& text, Vec& x, Vec& y) {
  tqa::CMemFile f;
  Fill(f, text);
  return tqa::ReadXYFile(x, y, &f);
}

bool ReadModtran(const std::string& text, Vec& w, Vec& t, Vec& r) {
  tqa::CMemFile f;
  Fill(f, text);
  return tqa::ReadModtranFile(w, t, r, &f);
}

// A line of exactly n characters: the two numbers, then blanks.
std::string LineOf(size_t n, const std::string& numbers) { return numbers + std::string(n - numbers.size(), ' '); }

}  // namespace

TEST(XYTable, LineRules) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    Vec x, y;
  };
  // Rows read before a bad line stay in the vectors although the call returns false, so the
  // failing cases also list x and y. In the "#" after blanks case the fields "#" and "a" hold no
  // number and read as 0, which gives the row 0, 0. The NUL cuts only its own line: "3 4" after it
  // is still read. The explicit length 13 keeps the text behind the NUL in the string. The longest
  // line allowed is 511 characters without its LF; 512 fails, with or without a final LF.
  const Case cases[] = {
      {"commas, blanks and tabs", "1,2\n3 4\n5\t6\n7 , \t8\n", true, {1, 3, 5, 7}, {2, 4, 6, 8}},
      {"comments, empty lines, CR LF, no final LF", "# header\n\n1 2\r\n\r\n#3 4\n5 6", true, {1, 5}, {2, 6}},
      {"trailing and leading white space", "  1 2 \t\n\t3\t4\t\r\n", true, {1, 3}, {2, 4}},
      {"further fields ignored", "1 2 3 4\n", true, {1}, {2}},
      {"separators before the first field", ",1,,2\n", true, {1}, {2}},
      {"scientific notation", "1e-3 -2.5E+2\n", true, {1e-3}, {-250}},
      {"a number sign after blanks is data", "  # a b\n1 2\n", true, {0, 1}, {0, 2}},
      {"text ends at a NUL", std::string("1 2\0junk\n3 4\n", 13), true, {1, 3}, {2, 4}},
      {"one field ends the table", "1 2\n3\n5 6\n", false, {1}, {2}},
      {"a line of blanks ends the table", "1 2\n   \n5 6\n", false, {1}, {2}},
      {"no rows", "# only a comment\n\n", false, {}, {}},
      {"empty file", "", false, {}, {}},
      {"the longest line", LineOf(511, "3 4") + "\n" + LineOf(511, "5 6"), true, {3, 5}, {4, 6}},
      {"a line too long ends the table with failure", "1 2\n" + LineOf(512, "3 4") + "\n5 6\n", false, {1}, {2}},
      {"a last line too long", "1 2\n" + LineOf(512, "3 4"), false, {1}, {2}},
  };
  for (const Case& c : cases) {
    // The 99 must be gone after each call, even where no row is read, which shows that the reader
    // clears its outputs first.
    Vec x{99}, y{99};
    EXPECT_EQ(ReadXY(c.text, x, y), c.ok) << c.name;
    EXPECT_EQ(x, c.x) << c.name;
    EXPECT_EQ(y, c.y) << c.name;
  }
  Vec x, y;
  // The cast gives the null the stream pointer type; a null stream returns false.
  EXPECT_FALSE(tqa::ReadXYFile(x, y, static_cast<tqa::IFile*>(nullptr)));
}

TEST(XYTable, ThreeColumns) {
  tqa::CMemFile f;
  Vec x, y, z;
  Fill(f, "# x y z\n1,2,3\n4 5 6 7\n");
  ASSERT_TRUE(tqa::ReadXYYFile(x, y, z, &f));
  EXPECT_EQ(x, (Vec{1, 4}));
  EXPECT_EQ(y, (Vec{2, 5}));
  EXPECT_EQ(z, (Vec{3, 6}));
  Fill(f, "1 2 3\n4 5\n");
  EXPECT_FALSE(tqa::ReadXYYFile(x, y, z, &f));
  // The same vectors held two rows from the read above, so a lone 3 shows that they were cleared
  // and that the line with two fields added nothing to z.
  EXPECT_EQ(z, Vec{3});
}

TEST(XYTable, StreamThatFailsBeforeItsEnd) {
  // The stream stops giving bytes in the second line: that is not the end of the table.
  tqatest::ShortFile f;
  const std::string text = "1 2\n3 4\n5 6\n";
  f.Write(text.data(), static_cast<uint32_t>(text.size()));
  f.SeekToBegin();
  // Six bytes cover "1 2\n" and "3 ", so the second row breaks off before its second number.
  f.readBudget = 6;
  Vec x, y;
  EXPECT_FALSE(tqa::ReadXYFile(x, y, &f));
  // A stream that reports no size reads to where its bytes end.
  tqatest::ShortFile unsized;
  unsized.Write(text.data(), static_cast<uint32_t>(text.size()));
  unsized.SeekToBegin();
  unsized.hideSize = true;
  ASSERT_TRUE(tqa::ReadXYFile(x, y, &unsized));
  EXPECT_EQ(x, (Vec{1, 3, 5}));
  // ... and tells a line too long from its end without knowing its size.
  const std::string longLine = "1 2\n" + LineOf(700, "3 4") + "\n";
  unsized.Reset();
  unsized.Write(longLine.data(), static_cast<uint32_t>(longLine.size()));
  unsized.SeekToBegin();
  EXPECT_FALSE(tqa::ReadXYFile(x, y, &unsized));
  EXPECT_EQ(x, Vec{1});
}

TEST(ModtranTable, RowsAgainstPython) {
  // A table of ascending wavenumbers as MODTRAN writes it: a header, the FREQ heading,
  // rows with more columns than are read, the -9999. end and text after it.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string text = " MODTRAN output\n 2 1 0 ...\n  FREQ TOT_TRANS  PTH_THRML  THRML_SCT  SURF_EMIS\n";
  char row[160];
  for (int i = 0; i < 3000; ++i) {
    // The compiler chooses the order in which the four unit(rng) arguments are evaluated, so the
    // numbers may land in different columns in another build. The test doesn't depend on it, since
    // both readers get the same file.
    std::snprintf(row, sizeof row, "  %8.2f  %.4f  %.6E  %.6E  %.4f\n", 700.0 + 0.5 * i, unit(rng),
                  unit(rng) * 1e-5, unit(rng) * 1e-6, unit(rng));
    text += row;
  }
  // The row after the end line must not be read; the size check of 3000 below would catch it.
  text += " -9999.\n 1000. 1 1\n";
  tqatest::TempDir dir;
  const std::string path = dir.file("tape7.txt");
  tqatest::WriteFile(path, text);

  Vec w, t, r;
  ASSERT_TRUE(tqa::ReadModtranFile(w, t, r, tqa::fileSystem(), tqa::towide(path)));
  ASSERT_EQ(w.size(), 3000u);
  // Wavelength is 10000 / wavenumber, so the order of the file is reversed: the last row, 2199.5,
  // comes first as about 4.55, and 700 comes last as about 14.29.
  EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
  const auto want = peercheck::RunPeer("modtran.py", {path});
  // Stops here if the script didn't give its three columns, as the lines below index them.
  ASSERT_EQ(want.size(), 3u);
  EXPECT_TRUE(peercheck::SameBits(w, want[0]));
  EXPECT_TRUE(peercheck::SameBits(t, want[1]));
  EXPECT_TRUE(peercheck::SameBits(r, want[2]));
}

TEST(ModtranTable, LineRules) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    Vec wavelength, transmittance, radiance;
  };
  // Radiance is the third column times wavenumber squared / 10000: 2 at 2000 gives 2 * 4000000 /
  // 10000 = 800. A failing table is still converted and put in ascending wavelength, as the rows
  // 1000 and 4000 of the two-field case show with 2.5, 10. An empty line is skipped, but a line of
  // blanks ends the table with failure. The end of the text serves as well as a -9999. line,
  // provided a row was read.
  const Case cases[] = {
      {"heading in any case, no end line", "x\nfreq a b\n1000. 0.5 1\n\n2000. 0.25 2\n", true, {5, 10}, {0.25, 0.5}, {800, 100}},
      {"the end line stops the table", "FREQ\n2000. 0.25 1\n-9999. 0 0\n1000. 0.5 1\n", true, {5}, {0.25}, {400}},
      {"no heading", "1000. 0.5 1\n2000. 0.25 2\n", false, {}, {}, {}},
      {"heading only", "FREQ TOT\n-9999.\n", false, {}, {}, {}},
      {"tabs do not separate fields", "FREQ\n1000. 0.5 1\n2000.\t0.25\t2\n", false, {10}, {0.5}, {100}},
      {"two fields", "FREQ\n1000. 0.5 1\n4000. 0.5 1\n2000. 0.25\n", false, {2.5, 10}, {0.5, 0.5}, {1600, 100}},
      {"a data line of blanks", "FREQ\n1000. 0.5 1\n   \n", false, {10}, {0.5}, {100}},
      {"a line too long", "FREQ\n1000. 0.5 1\n" + LineOf(600, "2000. 0.25 2") + "\n", false, {10}, {0.5}, {100}},
  };
  for (const Case& c : cases) {
    Vec w{99}, t{99}, r{99};
    EXPECT_EQ(ReadModtran(c.text, w, t, r), c.ok) << c.name;
    EXPECT_EQ(w, c.wavelength) << c.name;
    EXPECT_EQ(t, c.transmittance) << c.name;
    EXPECT_EQ(r, c.radiance) << c.name;
  }
}

TEST(SpectralTables, FileSystemForms) {
  tqatest::TempDir dir;
  const std::string path = dir.file("response.txt");
  tqatest::WriteFile(path, "3.0 0.5\n4.0 1.0\n5.0 0.5\n");
  Vec x, y, z;
  ASSERT_TRUE(tqa::ReadXYFile(x, y, tqa::fileSystem(), tqa::towide(path)));
  EXPECT_EQ(x, (Vec{3, 4, 5}));
  EXPECT_FALSE(tqa::ReadXYYFile(x, y, z, tqa::fileSystem(), tqa::towide(path)));  // two columns only
  const std::wstring missing = tqa::towide(dir.file("missing.txt"));
  EXPECT_FALSE(tqa::ReadXYFile(x, y, tqa::fileSystem(), missing));
  EXPECT_FALSE(tqa::ReadXYYFile(x, y, z, tqa::fileSystem(), missing));
  EXPECT_FALSE(tqa::ReadModtranFile(x, y, z, tqa::fileSystem(), missing));
  // The path exists and was read above, so only the null file system can make this call fail.
  EXPECT_FALSE(tqa::ReadXYFile(x, y, nullptr, tqa::towide(path)));
}
