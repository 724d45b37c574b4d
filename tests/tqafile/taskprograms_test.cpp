// The programs the task pages of the documentation show: each one built, run on the
// recordings the build writes, its output checked (against Python's tifffile and PIL
// where it writes files), and each page's copy of it identical to the file that is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scratchmount.h"
#include "support.h"

namespace {

const std::string kBin = TQA_EXAMPLES_BIN;
const std::string kQms = kBin + "/sample.qms";
const std::string kFits = kBin + "/sample.fts";

struct SRun {
  int status = -1;
  std::string out;
};

// Standard output alone, or with standard error merged into it (withErrors).
SRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& env = "",
                bool withErrors = false) {
  std::string command = env + tqatest::ShellQuote(kBin + "/" + program);
  for (const std::string& a : args) command += " " + tqatest::ShellQuote(a);
  SRun run;
  run.status = tqatest::Run(command + (withErrors ? " 2>&1" : " 2>/dev/null"), &run.out);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Celsius with the recording's own object parameters, then with a lower emissivity: the
// same counts then mean a warmer object, in every frame; no pixel is flagged.
TEST(TaskPrograms, ReadCelsius) {
  const SRun run = RunProgram("read_celsius", {kQms});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 33u) << run.out;
  EXPECT_EQ(lines[0], "emissivity 0.95, reflected 293.15 K");
  EXPECT_EQ(lines[1], "stored frame 0: 20.04 C status 0");
  EXPECT_EQ(lines[9], "stored frame 8: 69.76 C status 0");
  EXPECT_EQ(lines[17], "e=0.80 frame 0: 31.63 C status 0");
  for (int f = 0; f < 16; ++f) {
    double stored = 0, lowered = 0;
    unsigned n = 0, m = 0;
    ASSERT_EQ(std::sscanf(lines[size_t(1 + f)].c_str(), "stored frame %u: %lf", &n, &stored), 2);
    ASSERT_EQ(std::sscanf(lines[size_t(17 + f)].c_str(), "e=0.80 frame %u: %lf", &m, &lowered), 2);
    EXPECT_EQ(n, unsigned(f));
    EXPECT_EQ(m, unsigned(f));
    EXPECT_GT(lowered, stored + 5) << f;
  }
  // Counts only: no temperature unit to set.
  const SRun fits = RunProgram("read_celsius", {kFits});
  EXPECT_EQ(fits.status, 1);
  EXPECT_EQ(fits.out, "");
}

// A format named for writing breaks ties only: QMS ties with TIFF and wins, FITS scores
// lower and is passed over. The plain file is TIFF as tifffile reads it, frame for frame.
TEST(TaskPrograms, WriteRecording) {
  tqatest::TempDir dir;
  const SRun run = RunProgram("write_recording", {dir.path()}, "", true);
  ASSERT_EQ(run.status, 0) << run.out;
  // A good run's lines: its report, and the kit's warnings of what TIFF does not keep,
  // but no failure (the report opens only files that are there).
  std::string report;
  size_t warnings = 0;
  for (const std::string& line : Lines(run.out)) {
    if (line.rfind("asked ", 0) == 0) report += line + "\n";
    // One for each TIFF file, as the page shows it.
    warnings += line.find("does not keep the object parameters' emissivity: it reads back their defaults.") !=
                std::string::npos;
  }
  EXPECT_EQ(warnings, 2u) << run.out;
  EXPECT_EQ(report,
            "asked none  -> plain.tiff (Image), 8 frames of 32 x 24\n"
            "asked QMS   -> asked-qms.qms (QMS), 8 frames of 32 x 24\n"
            "asked FITS  -> asked-fits.tiff (Image), 8 frames of 32 x 24\n");
  EXPECT_EQ(run.out.find("no such file"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
  const std::string peer = tqatest::Python(
      "import sys, tifffile\n"
      "pages = tifffile.imread(sys.argv[1])\n"
      "ok = all(int(pages[f, y, x]) == 1000 + 10 * f + x for f in range(8) for y in range(24) for x in range(32))\n"
      "print(pages.shape, pages.dtype, ok)\n",
      {dir.file("plain.tiff")});
  EXPECT_EQ(peer, "(8, 24, 32) uint16 True\n");
  for (const char* name : {"plain.tiff", "asked-qms.qms", "asked-fits.tiff"}) EXPECT_TRUE(tqatest::Exists(dir.file(name)));
  EXPECT_FALSE(tqatest::Exists(dir.file("asked-fits.fts")));
}

// On a small disk that fills up the program stops at the first frame that does not fit
// and says so; the TIFF it leaves ends with its last whole page, which no link leads
// past: tifffile reads every page of it, frame for frame, without a warning.
TEST(TaskPrograms, WriteRecordingOnAFullDisk) {
  for (const uint64_t free : {4096u, 8192u, 12288u}) {
    SCOPED_TRACE(testing::Message() << free << " bytes free");
    tqatest::ScratchTmpfs disk(64);
    if (!disk.mounted()) GTEST_SKIP() << "tmpfs: " << disk.reason();
    ASSERT_TRUE(disk.LeaveFree(free));
    const SRun run = RunProgram("write_recording", {disk.path()});
    EXPECT_EQ(run.status, 1) << run.out;
    ASSERT_TRUE(tqatest::Exists(disk.file("plain.tiff")));
    const std::string peer = tqatest::Python(
        "import sys, warnings, tifffile\n"
        "warnings.simplefilter('error')\n"
        "with tifffile.TiffFile(sys.argv[1]) as t:\n"
        "    pages = [p.asarray() for p in t.pages]\n"
        "ok = all(int(p[y, x]) == 1000 + 10 * f + x for f, p in enumerate(pages) for y in range(24) for x in range(32))\n"
        "print(0 < len(pages) < 8, ok)\n",
        {disk.file("plain.tiff")});
    EXPECT_EQ(peer, "True True\n");
  }
}

// The copy of the QMS sample takes the field of view and the workspace and keeps them
// when opened again; the FITS copy refuses every update and keeps its bytes.
TEST(TaskPrograms, UpdateRecords) {
  tqatest::TempDir dir;
  const SRun qms = RunProgram("update_records", {kQms, dir.path()});
  ASSERT_EQ(qms.status, 0) << qms.out;
  EXPECT_EQ(qms.out,
            "before:\n"
            "no field of view\n"
            "workspace unit none, 1 regions\n"
            "  region \"Image\"\n"
            "QMS updates: fov 1, correction 1, calibration 1, workspace 1\n"
            "remove correction: 0\n"
            "after:\n"
            "field of view 1300 x 1300 microradians per pixel\n"
            "workspace unit saved, 2 regions\n"
            "  region \"Image\"\n"
            "  region \"Bearing\"\n");
  EXPECT_NE(tqatest::ReadFile(dir.file("site.qms")), tqatest::ReadFile(kQms));

  // Both changes refused: the status says so.
  const SRun fits = RunProgram("update_records", {kFits, dir.path()});
  EXPECT_EQ(fits.status, 1) << fits.out;
  EXPECT_NE(fits.out.find("FITS updates: fov 0, correction 0, calibration 0, workspace 0\n"
                          "the field of view was not changed\n"),
            std::string::npos)
      << fits.out;
  EXPECT_EQ(tqatest::ReadFile(dir.file("site.fts")), tqatest::ReadFile(kFits));
}

// Frame 8 holds the spot at (32, 26): the ellipse around it and the isotherm hold its
// warm pixels; marking half of the rectangle with status bit 3 halves its pixel count.
TEST(TaskPrograms, Regions) {
  const SRun run = RunProgram("regions", {kQms, "8"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "Image      3072 pixels  min  20.04  max  75.00  mean  20.76\n"
            "Centre      768 pixels  min  20.04  max  75.00  mean  22.76\n"
            "Spot         80 pixels  min  20.04  max  75.00  mean  45.66\n"
            "Above 50     45 pixels  min  57.40  max  75.00  mean  65.54\n"
            "with the left half of \"Centre\" marked:\n"
            "Centre      384 pixels  min  20.04  max  75.00  mean  23.21\n");
  EXPECT_NE(RunProgram("regions", {kFits, "0"}).status, 0);
  // What is no frame number is no frame 0: usage, status 2.
  for (const char* number : {"abc", "8x", "", "-1", "99999999999"}) {
    SCOPED_TRACE(number);
    const SRun refused = RunProgram("regions", {kQms, number}, "", true);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out.rfind("usage: ", 0), 0u) << refused.out;
  }
}

namespace {

// The lines of the first C block of a page that holds needle, fence indented or not (a
// block in a list item), without their indent; empty where there is none.
std::string CBlockWith(const std::string& page, const std::string& needle) {
  std::istringstream in(tqatest::ReadText(std::string(TQA_DOCS_SOURCE) + "/" + page));
  for (std::string line; std::getline(in, line);) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || line.compare(indent, std::string::npos, "```c") != 0) continue;
    std::string text;
    while (std::getline(in, line) && line.compare(std::min(indent, line.size()), std::string::npos, "```") != 0)
      text += line.substr(std::min(indent, line.size())) + "\n";
    if (text.find(needle) != std::string::npos) return text;
  }
  return {};
}

}  // namespace

// The page's lines of the flat rectangle, built as C against the flat headers, give the
// rectangle that its C++ program measures as SRectF(16, 12, 48, 36): the two functions
// they call stand in for the kit's here and keep what they are given.
TEST(TaskPrograms, RegionsPageFlatRectangleIsTheProgramsRectangle) {
  const std::string lines = CBlockWith("docs/regions.md", "tqareduceSRectF");
  ASSERT_FALSE(lines.empty());
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("page.c"),
                     "#include <stdio.h>\n#include \"tqafile_imagerfile.h\"\n#include \"tqareduce_roilist.h\"\n"
                     "static tqareduceSRectF given;\n"
                     "tqareduceRoiList tqafileImagerFile_rois(tqafileImagerFile file) { (void)file; return NULL; }\n"
                     "tqareduceRoi tqareduceRoiList_AddRect(tqareduceRoiList list, tqareduceSRectF rect) {\n"
                     "  (void)list; given = rect; return NULL;\n}\n"
                     "static void page(tqafileImagerFile file) {\n" + lines + "  (void)rect;\n}\n"
                     "int main(void) {\n  page(NULL);\n"
                     "  printf(\"%g %g %g %g\\n\", given.left, given.top, given.right, given.bottom);\n  return 0;\n}\n");
  std::string out;
  ASSERT_EQ(tqatest::Run("cc -std=c11 -Wall -Wextra -Werror -I " + tqatest::ShellQuote(std::string(TQA_DOCS_SOURCE) + "/capi") +
                             " -o " + tqatest::ShellQuote(dir.file("page")) + " " + tqatest::ShellQuote(dir.file("page.c")) +
                             " 2>&1 && " + tqatest::ShellQuote(dir.file("page")),
                         &out),
            0)
      << out << lines;
  EXPECT_EQ(out, "16 12 48 36\n");
}

// The picture PIL reads is the display image the program describes.
TEST(TaskPrograms, DisplayImage) {
  tqatest::TempDir dir;
  const SRun run = RunProgram("display_image", {kQms, "8", dir.file("frame8.png")});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "hottest 75.00 C at (32, 26) rgb 253 234 169\n"
            "corner 20.04 C at (0, 0) rgb 0 0 0\n");
  const std::string peer = tqatest::Python(
      "import sys\nfrom PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "print(im.format, im.mode, im.size, im.getpixel((32, 26)), im.getpixel((0, 0)))\n",
      {dir.file("frame8.png")});
  EXPECT_EQ(peer, "PNG RGB (64, 48) (253, 234, 169) (0, 0, 0)\n");
  const SRun refused = RunProgram("display_image", {kQms, "abc", dir.file("abc.png")}, "", true);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out.rfind("usage: ", 0), 0u) << refused.out;
  struct stat st {};
  EXPECT_NE(stat(dir.file("abc.png").c_str(), &st), 0);
}

// A program that fails says so in a line of its own and, beside it, the kit's line of why
// (time-stamped, from the log the program names as standard error): on a file that is
// missing, on random bytes, on a frame the recording does not hold and on a target it may
// not write (a picture or a recording without write permission, which the kit refuses
// also to the superuser). The example host, on the flat functions alone, says where the
// reason is instead.
TEST(TaskPrograms, FailuresPrintTheKitsReason) {
  tqatest::TempDir dir;
  const std::string missing = dir.file("missing.qms"), random = dir.file("random.qms");
  std::string bytes;
  for (uint32_t x = 12345, i = 0; i < 3000; ++i) bytes += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  tqatest::WriteFile(random, bytes);
  // Targets without write permission: a picture, the first file a writer makes in a
  // folder, and a recording whose copy keeps its mode.
  const std::string picture = dir.file("taken.png"), folder = dir.file("taken");
  const std::string readOnly = dir.file("read-only.qms"), copies = dir.file("copies");
  tqatest::WriteFile(picture, std::string("old"));
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
  tqatest::WriteFile(folder + "/plain.tiff", std::string("old"));
  tqatest::WriteFile(readOnly, tqatest::ReadText(kQms));
  for (const std::string& path : {picture, folder + "/plain.tiff", readOnly}) ASSERT_EQ(chmod(path.c_str(), 0444), 0);

  const struct {
    std::string program;
    std::vector<std::string> args;
    const char* own;     // the program's own line holds this
    const char* reason;  // and the kit's line this
    int status;
  } cases[] = {
      {"read_celsius", {missing}, "cannot open", "no such file or folder", 1},
      {"read_celsius", {random}, "cannot open", "no format recognises the file", 1},
      {"read_celsius", {kFits}, "holds no temperatures", "does not offer \"Temperature (User)\"", 1},
      {"regions", {missing, "8"}, "cannot open", "no such file or folder", 1},
      {"regions", {random, "8"}, "cannot open", "no format recognises the file", 1},
      {"regions", {kQms, "99"}, "cannot read frame 99", "the recording holds 16 frames, 0 to 15", 1},
      {"display_image", {missing, "8", dir.file("a.png")}, "cannot open", "no such file or folder", 1},
      {"display_image", {random, "8", dir.file("a.png")}, "cannot open", "no format recognises the file", 1},
      {"display_image", {kQms, "99", dir.file("a.png")}, "cannot read frame 99", "the recording holds 16 frames", 1},
      {"display_image", {kQms, "8", picture}, "cannot save", "read-only", 1},
      {"display_image", {kQms, "8", dir.file("no/a.png")}, "no such folder", "cannot create a file (no such file or directory) beside", 1},
      {"write_recording", {dir.file("no/folder")}, "cannot create", "No such file or directory", 1},
      {"write_recording", {random}, "cannot create", "Not a directory", 1},
      {"write_recording", {folder}, "cannot create", "Permission denied", 1},
      {"update_records", {missing, copies}, "cannot open", "no such file or folder", 1},
      {"update_records", {random, copies}, "cannot open", "no format recognises the file", 1},
      {"update_records", {readOnly, copies}, "the field of view was not changed", "the file may not be written", 1},
  };
  const tqatest::Regex stamp(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d{6}\]: )");
  for (const auto& c : cases) {
    const SRun run = RunProgram(c.program, c.args, "", true);
    SCOPED_TRACE(c.program + " " + c.args[0] + "\n" + run.out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(c.own), std::string::npos);
    // The reason stands in a line of the kit's log: a time stamp, then the text.
    const size_t reason = run.out.find(c.reason);
    ASSERT_NE(reason, std::string::npos);
    const size_t start = run.out.rfind('\n', reason) == std::string::npos ? 0 : run.out.rfind('\n', reason) + 1;
    EXPECT_TRUE(stamp.Match(run.out.substr(start, 30))) << run.out.substr(start, reason - start);
  }
  EXPECT_EQ(tqatest::ReadText(picture), "old");

  // The example host on the flat functions only: its line says where the reason is.
  for (const std::string& path : {missing, random}) {
    const SRun run = RunProgram("imagerfile_stats", {path, "Counts"}, "", true);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("cannot open " + path + " (the kit's log holds why: share/tqa/examples/host_log.cpp gives it a file)"), std::string::npos)
        << run.out;
  }
  for (const std::string& path : {picture, folder + "/plain.tiff", readOnly}) chmod(path.c_str(), 0644);
}

#ifdef TQA_HAVE_QML_HOST
// The QML page's file loads in the page's host, its components registered and bound.
TEST(TaskPrograms, QmlHost) {
  // Qt's runtime folder in a folder of the test's own, not in the shared scratch folder.
  tqatest::TempDir runtime;
  ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
  const SRun run = RunProgram("qml_host", {std::string(TQA_DOCS_SOURCE) + "/docs/examples/RangePanel.qml"},
                              "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + tqatest::ShellQuote(runtime.path()) +
                                  " LSAN_OPTIONS=" + tqatest::ShellQuote("suppressions='" TQA_QT_LSAN "'") + " ");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "3 palettes, range 20 to 80\n");
}
#endif

namespace {

struct SBlock {
  std::string page;
  std::string heading;  // the last heading above the block
  std::string file;     // from the "<!-- file: ... -->" line just above it, or empty
  std::string text;
};

// The fenced blocks of a Markdown page.
std::vector<SBlock> Blocks(const std::string& page) {
  std::vector<SBlock> blocks;
  std::istringstream in(tqatest::ReadText(std::string(TQA_DOCS_SOURCE) + "/" + page));
  std::string line, heading, previous;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) heading = line;
    if (line.rfind("```", 0) == 0) {
      SBlock block{page, heading, "", ""};
      const std::string open = "<!-- file: ", close = " -->";
      if (previous.rfind(open, 0) == 0 && previous.size() > open.size() + close.size() &&
          previous.compare(previous.size() - close.size(), close.size(), close) == 0)
        block.file = previous.substr(open.size(), previous.size() - open.size() - close.size());
      while (std::getline(in, line) && line.rfind("```", 0) != 0) block.text += line + "\n";
      blocks.push_back(block);
      line.clear();
    }
    previous = line;
  }
  return blocks;
}

std::vector<std::string> Pages() {
  std::vector<std::string> pages{"README.md"};
  const std::string docs = std::string(TQA_DOCS_SOURCE) + "/docs";
  if (DIR* dir = opendir(docs.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0) pages.push_back("docs/" + name);
    }
    closedir(dir);
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace

// Every block that names its file holds that file's text exactly; every block that is a
// program names its file (but the README's installed host, built by the test sdk_install
// from its own copy); and every program of docs/examples/ is shown somewhere.
TEST(TaskPrograms, PagesShowTheFilesThatAreBuilt) {
  std::set<std::string> shown;
  size_t named = 0;
  for (const std::string& page : Pages()) {
    for (const SBlock& block : Blocks(page)) {
      SCOPED_TRACE(page + " " + block.heading);
      if (block.file.empty()) {
        const bool program = block.text.find("int main(") != std::string::npos ||
                             block.text.find("import com.volq.tqaui") != std::string::npos;
        EXPECT_TRUE(!program || (page == "README.md" && block.heading == "## Installing it for a host"))
            << "a program without its file:\n"
            << block.text;
        continue;
      }
      ++named;
      shown.insert(block.file);
      EXPECT_EQ(block.text, tqatest::ReadText(std::string(TQA_DOCS_SOURCE) + "/" + block.file)) << block.file;
    }
  }
  EXPECT_GE(named, 7u);
  const std::string examples = std::string(TQA_DOCS_SOURCE) + "/docs/examples";
  DIR* dir = opendir(examples.c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.') continue;
    EXPECT_EQ(shown.count("docs/examples/" + name), 1u) << name << " is shown by no page";
  }
  closedir(dir);
}

namespace {

// A heading's anchor as the Markdown renderers make it: lower case, spaces to hyphens,
// punctuation but hyphens and underscores dropped.
std::string Anchor(const std::string& heading) {
  std::string a;
  for (const char c : heading) {
    if (c == ' ') {
      a += '-';
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
      a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      a += c;
    }
  }
  return a;
}

std::set<std::string> Anchors(const std::string& page) {
  std::set<std::string> anchors;
  std::istringstream in(tqatest::ReadText(std::string(TQA_DOCS_SOURCE) + "/" + page));
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (fenced || line.empty() || line[0] != '#') continue;
    const size_t text = line.find_first_not_of('#');
    if (text != std::string::npos && line[text] == ' ') anchors.insert(Anchor(line.substr(text + 1)));
  }
  return anchors;
}

}  // namespace

// Every relative link of the pages leads to a file of the tree, and every anchor to a
// heading of its page.
TEST(TaskPrograms, PageLinksLeadSomewhere) {
  size_t links = 0;
  for (const std::string& page : Pages()) {
    const std::string text = tqatest::ReadText(std::string(TQA_DOCS_SOURCE) + "/" + page);
    const std::string folder = page.find('/') == std::string::npos ? "" : page.substr(0, page.rfind('/') + 1);
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const size_t end = text.find(')', at);
      ASSERT_NE(end, std::string::npos) << page;
      const std::string target = text.substr(at + 2, end - at - 2);
      if (target.find("://") != std::string::npos || target.find(' ') != std::string::npos) continue;
      ++links;
      const size_t hash = target.find('#');
      const std::string file = hash == std::string::npos ? target : target.substr(0, hash);
      const std::string linked = file.empty() ? page : folder + file;
      EXPECT_TRUE(tqatest::Exists(std::string(TQA_DOCS_SOURCE) + "/" + linked)) << page << ": " << target;
      if (hash != std::string::npos) {
        EXPECT_EQ(Anchors(linked).count(target.substr(hash + 1)), 1u) << page << ": " << target;
      }
    }
  }
  EXPECT_GT(links, 50u);
}
