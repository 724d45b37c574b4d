// The format "Folder": natural order against natsort, the frame files read through the
// registry, the side files, and what a folder refuses.

#include "tqafile/folderfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CFolderImagerFile;
using tqa::file::CompareNatural;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::CWorkspaceReduceObject;

namespace {

// A 16-bit TIFF of width x height samples, each the value given.
void WriteTiff(const std::string& path, uint16_t value, uint32_t width = 4, uint32_t height = 3) {
  std::vector<uint16_t> samples(size_t{width} * height, value);
  ASSERT_TRUE(tqa::SaveTIFFRaw(tqa::towide(path), samples.data(), width, height, EDataType::UInt16));
}

std::vector<std::string> Names(const CFolderImagerFile& folder) {
  std::vector<std::string> names;
  for (const auto& f : folder.files()) names.push_back(std::filesystem::path(tqa::toutf8(f)).filename().string());
  return names;
}

uint16_t FirstSample(CFolderImagerFile& folder, uint32_t frame, CReduceObjectArray& records, bool* ok = nullptr) {
  std::vector<uint16_t> pixels(size_t{folder.width()} * folder.height(), 0);
  uint8_t preset = 9;
  const bool read = folder.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, folder.width(), folder.height()),
                                    frame, preset, records);
  if (ok != nullptr) *ok = read;
  return pixels[0];
}

}  // namespace

// --- natural order ----------------------------------------------------------------------

TEST(NaturalOrder, AgreesWithNatsortWhereItsKeysDiffer) {
  const std::vector<std::string> names = {
      "frame10.tif", "Frame2.tif", "frame1.tif", "img2", "img10", "IMG3", "a", "a1", "a01", "A1", "a1b", "a1.txt",
      "a.txt", "1a", "10", "9", "009", "x99999999999999999999999999", "x100000000000000000000000000", "x2",
      "b-1", "b_1", "b 1", "B1", "file0.png", "file00.png", "file.png", "zz", "Z", "_a", "~a", "[a]", "a.b.c",
      "v1.2.10", "v1.10.2", "v1.2.9", "frame001.tif", "frame1a.tif", "frame1A.tif", "0", "00", "", "a0b", "a00b"};
  tqatest::TempDir dir;
  std::string text;
  for (const auto& n : names) text += n + "\n";
  tqatest::WriteFile(dir.file("names.txt"), text);
  std::istringstream peer(tqatest::Peer("natsort_order.py", {dir.file("names.txt")}));
  std::vector<std::pair<int, std::string>> ranked;
  for (std::string line; std::getline(peer, line);) {
    const size_t tab = line.find('\t');
    ranked.emplace_back(std::stoi(line.substr(0, tab)), line.substr(tab + 1));
  }
  ASSERT_EQ(ranked.size(), names.size() - 1);  // the empty name is no line
  for (const auto& [ra, a] : ranked) {
    for (const auto& [rb, b] : ranked) {
      const int c = CompareNatural(tqa::towide(a), tqa::towide(b));
      if (ra < rb) {
        EXPECT_LT(c, 0) << a << " / " << b;
      } else if (ra > rb) {
        EXPECT_GT(c, 0) << a << " / " << b;
      } else {
        EXPECT_EQ(c == 0, a == b) << a << " / " << b;
      }
    }
  }
  EXPECT_LT(CompareNatural(L"", L"0"), 0);
  EXPECT_LT(CompareNatural(L"", L"a"), 0);
}

// Antisymmetry, transitivity and transitive equivalence over random names rich in the
// cases that break hand-made comparators: digits, leading zeros and letter case.
TEST(NaturalOrder, IsAStrictWeakOrderOnRandomNames) {
  std::mt19937 rng(48);
  const std::wstring alphabet = L"0001239aAbB.-_ ";
  std::vector<std::wstring> names(300);
  for (auto& n : names) {
    const size_t length = rng() % 9;
    for (size_t i = 0; i < length; ++i) n += alphabet[rng() % alphabet.size()];
  }
  for (const auto& a : names) {
    EXPECT_EQ(CompareNatural(a, a), 0);
    for (const auto& b : names) {
      const int ab = CompareNatural(a, b), ba = CompareNatural(b, a);
      ASSERT_EQ(ab < 0, ba > 0) << tqa::toutf8(a) << " / " << tqa::toutf8(b);
      ASSERT_EQ(ab == 0, a == b);
    }
  }
  std::vector<std::wstring> sorted = names;
  std::sort(sorted.begin(), sorted.end(), tqa::file::NaturalLess);
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    for (size_t j = i + 1; j < sorted.size(); ++j) ASSERT_LE(CompareNatural(sorted[i], sorted[j]), 0);
  }
}

// --- the format ---------------------------------------------------------------------------

TEST(FolderFormat, FramesInNaturalOrderWithOtherEntriesPassedOver) {
  tqatest::TempDir dir;
  WriteTiff(dir.file("frame10.tif"), 10);
  WriteTiff(dir.file("Frame2.tif"), 2);
  WriteTiff(dir.file("frame1.tif"), 1);
  tqatest::WriteFile(dir.file("notes.txt"), std::string("not a picture\n"));
  std::filesystem::create_directory(dir.file("sub.tif"));
  WriteTiff(dir.file("sub.tif") + "/inner.tif", 99);
  // A FIFO is never opened: opening one for reading would wait for a writer.
  ASSERT_EQ(mkfifo(dir.file("pipe.tif").c_str(), 0600), 0);

  const auto opened = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.path()), 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->GetName(), "Folder");
  auto& folder = dynamic_cast<CFolderImagerFile&>(*opened);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"frame1.tif", "Frame2.tif", "frame10.tif"}));
  EXPECT_EQ(folder.numFrames(), 3u);
  EXPECT_EQ(folder.width(), 4u);
  EXPECT_EQ(folder.height(), 3u);
  EXPECT_EQ(folder.dataType(), EDataType::UInt16);
  EXPECT_EQ(folder.GetFilename(0), tqa::towide(dir.path()));

  CReduceObjectArray records;
  folder.setStreamOffset(2);
  for (uint32_t frame : {2u, 0u, 1u}) {
    bool ok = false;
    const uint16_t expected[] = {1, 2, 10};
    EXPECT_EQ(FirstSample(folder, frame, records, &ok), expected[frame]);
    EXPECT_TRUE(ok);
    const auto info = records.GetFrameInfoForStream(2, 0, false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->frame, frame);
  }
  // A view of width 0 only updates the records.
  uint8_t preset = 9;
  EXPECT_TRUE(folder.GetReduceObjectsForFrame(1, preset, records));
  EXPECT_EQ(preset, 0);
  EXPECT_EQ(records.GetFrameInfoForStream(2, 0, false)->frame, 1u);
  std::filesystem::remove(dir.file("pipe.tif"));
}

TEST(FolderFormat, RefusesFoldersWithoutFramesAndReopensFromScratch) {
  tqatest::TempDir empty, junk, a, b;
  tqatest::WriteFile(junk.file("readme.txt"), std::string("text\n"));
  std::filesystem::create_directory(junk.file("d"));
  WriteTiff(a.file("a1.tif"), 1);
  WriteTiff(a.file("a2.tif"), 2);
  WriteTiff(b.file("b.tif"), 7, 5, 2);
  CFolderImagerFile folder;
  EXPECT_EQ(folder.GetFilename(0), L"No File");
  EXPECT_EQ(folder.baseUnit(), tqa::EUnit::Counts);
  EXPECT_FALSE(folder.Open(tqa::fileSystem(), tqa::towide(empty.path()), 0));
  EXPECT_FALSE(folder.Open(tqa::fileSystem(), tqa::towide(junk.path()), 0));
  EXPECT_FALSE(folder.Open(nullptr, tqa::towide(a.path()), 0));
  ASSERT_TRUE(folder.Open(tqa::fileSystem(), tqa::towide(a.path()), 0));
  EXPECT_EQ(folder.numFrames(), 2u);
  ASSERT_TRUE(folder.Open(tqa::fileSystem(), tqa::towide(b.path()), 0));
  EXPECT_EQ(Names(folder), std::vector<std::string>{"b.tif"});
  EXPECT_EQ(folder.width(), 5u);
  CReduceObjectArray records;
  EXPECT_EQ(FirstSample(folder, 0, records), 7);
  EXPECT_FALSE(tqa::file::CFolderImagerFile::CanOpen(tqa::fileSystem(), tqa::towide(b.file("b.tif")), 0));
}

// The frame file, the index and the current file decide each result.
TEST(FolderFormat, FramesThatCannotBeReadAreFailures) {
  tqatest::TempDir dir;
  WriteTiff(dir.file("f1.tif"), 1);
  WriteTiff(dir.file("f2.tif"), 2, 6, 3);  // other dimensions
  WriteTiff(dir.file("f3.tif"), 3);
  CFolderImagerFile folder;
  ASSERT_TRUE(folder.Open(tqa::fileSystem(), tqa::towide(dir.path()), 0));
  ASSERT_EQ(folder.numFrames(), 3u);
  CReduceObjectArray records;
  bool ok = true;
  EXPECT_EQ(FirstSample(folder, 2, records, &ok), 3);
  EXPECT_TRUE(ok);
  {
    tqatest::LogCapture log;
    FirstSample(folder, 1, records, &ok);
    EXPECT_FALSE(ok);
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("frame 1, \"" + dir.file("f2.tif") + "\", is 6 x 3 pixels, and the recording's frames are 4 x 3"),
              std::string::npos)
        << lines;
  }
  // The file of frame 2 stays current.
  CReduceObjectArray described;
  ASSERT_TRUE(folder.GetReduceObjects(described));
  ASSERT_NE(described.GetSourceInfo(false), nullptr);
  EXPECT_EQ(described.GetSourceInfo(false)->imageWidth, 4u);
  // Past the list.
  FirstSample(folder, 3, records, &ok);
  EXPECT_FALSE(ok);
  uint8_t preset = 0;
  EXPECT_FALSE(folder.GetReduceObjectsForFrame(0xFFFFFFFFu, preset, records));
  // The inner read's failure is the result: a view of another type.
  std::vector<uint8_t> bytes(12);
  EXPECT_FALSE(folder.GetFrame(TypedImageView(bytes.data(), EDataType::UInt8, 4, 3), 0, preset, records));
  // A frame file gone since Open.
  std::filesystem::remove(dir.file("f3.tif"));
  FirstSample(folder, 2, records, &ok);
  EXPECT_FALSE(ok);
  // Without a current file.
  folder.Close();
  EXPECT_FALSE(folder.GetReduceObjects(described));
}

// A picture cut short keeps its place as a frame that fails to read, so that the frames
// after it keep their numbers, and Open says so; the first one included, whose size the
// recording then takes from the next. Files of another extension stay no frames.
TEST(FolderFormat, APictureCutShortKeepsItsNumber) {
  tqatest::TempDir dir;
  WriteTiff(dir.file("F1.tif"), 1);
  WriteTiff(dir.file("f2.tif"), 2);
  WriteTiff(dir.file("f3.tif"), 3);
  WriteTiff(dir.file("f10.tif"), 10);
  tqatest::WriteFile(dir.file("notes.txt"), std::string("not a picture\n"));
  // The first cut where no format recognises it, the third where the probe takes it and
  // the reader does not.
  const std::vector<uint8_t> whole = tqatest::ReadFile(dir.file("F1.tif"));
  tqatest::WriteFile(dir.file("F1.tif"), std::vector<uint8_t>(whole.begin(), whole.begin() + 3));
  tqatest::WriteFile(dir.file("f3.tif"), std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
  CFolderImagerFile folder;
  tqatest::LogCapture log;
  ASSERT_TRUE(folder.Open(tqa::fileSystem(), tqa::towide(dir.path()), 0));
  const std::string opened = log.Take();
  EXPECT_NE(opened.find("\"" + dir.file("F1.tif") + "\" opens in no format; it keeps its place as frame 0"),
            std::string::npos)
      << opened;
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"F1.tif", "f2.tif", "f3.tif", "f10.tif"}));
  EXPECT_EQ(folder.width(), 4u);
  EXPECT_EQ(folder.height(), 3u);
  CReduceObjectArray records;
  bool ok = false;
  for (const auto& [frame, value] : std::vector<std::pair<uint32_t, int>>{{0, -1}, {1, 2}, {2, -1}, {3, 10}}) {
    SCOPED_TRACE(frame);
    tqatest::LogCapture frameLog;
    const uint16_t read = FirstSample(folder, frame, records, &ok);
    EXPECT_EQ(ok, value >= 0);
    // The registry's line names the file that does not open, the folder's the frame that
    // cannot be read.
    const std::string lines = frameLog.Take();
    if (ok) {
      EXPECT_EQ(read, value);
    } else {
      EXPECT_NE(lines.find(tqa::toutf8(folder.files()[frame])), std::string::npos) << lines;
    }
  }
}

TEST(FolderFormat, SettingsAreReadAndWorkspacesWrittenToTheirOwnSideFiles) {
  tqatest::TempDir dir;
  WriteTiff(dir.file("f1.tif"), 1);
  const std::string settings = "<workspaceFileSettings a=\"1\"/>\n";
  tqatest::WriteFile(dir.file("folder.settings"), settings);
  CFolderImagerFile folder;
  ASSERT_TRUE(folder.Open(tqa::fileSystem(), tqa::towide(dir.path()), 0));
  CReduceObjectArray records;
  ASSERT_TRUE(folder.GetReduceObjects(records));
  auto workspace = records.GetObjectOfTypeForStream<CWorkspaceReduceObject>(0, -1, false);
  ASSERT_NE(workspace, nullptr);
  EXPECT_EQ(workspace->workspaceText, settings);
  ASSERT_NE(records.GetSourceInfo(false), nullptr);

  EXPECT_TRUE(folder.CanUpdateReduceObject(CWorkspaceReduceObject::typeID));
  EXPECT_FALSE(folder.CanUpdateReduceObject(tqa::reduce::CSourceInfoReduceObject::typeID));
  EXPECT_FALSE(folder.CanUpdateReduceObject(tqa::reduce::CFrameInfoReduceObject::typeID));
  EXPECT_FALSE(folder.UpdateReduceObject(records.GetSourceInfo(false)));
  EXPECT_FALSE(folder.UpdateReduceObject(nullptr));
  auto written = std::make_shared<CWorkspaceReduceObject>();
  written->workspaceText = std::string("<saved/>\0tail", 13);
  ASSERT_TRUE(folder.UpdateReduceObject(written));
  const auto bytes = tqatest::ReadFile(dir.file("folder.skvset"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), written->workspaceText);
  EXPECT_EQ(tqatest::ReadText(dir.file("folder.settings")), settings);
  // The saved workspace comes back after a reopen; without it, "folder.settings" again.
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved);
    if (!saved) std::filesystem::remove(dir.file("folder.skvset"));
    CReduceObjectArray again;
    ASSERT_TRUE(folder.Open(tqa::fileSystem(), tqa::towide(dir.path()), 0));
    ASSERT_TRUE(folder.GetReduceObjects(again));
    const auto read = again.GetObjectOfTypeForStream<CWorkspaceReduceObject>(0, -1, false);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->workspaceText, saved ? written->workspaceText : settings);
  }

  // A write that falls short is a failure (the workspace read again, so that the update
  // is no stale one).
  CReduceObjectArray reread;
  std::filesystem::create_symlink("/dev/full", dir.file("folder.skvset"));
  ASSERT_TRUE(folder.GetReduceObjects(reread));
  EXPECT_FALSE(folder.UpdateReduceObject(written));
  std::filesystem::remove(dir.file("folder.skvset"));
  // A side file that cannot be created.
  std::filesystem::create_directory(dir.file("folder.skvset"));
  ASSERT_TRUE(folder.GetReduceObjects(reread));
  EXPECT_FALSE(folder.UpdateReduceObject(written));
  std::filesystem::remove(dir.file("folder.skvset"));
}

// Two processes grow the workspace from what each read: a workspace another process has
// saved since this one read it refuses the update (one log line), the other's stays, and
// a read anew lets the update through.
TEST(FolderFormat, AWorkspaceChangedByAnotherProcessSinceItWasReadIsRefused) {
  tqatest::TempDir dir;
  WriteTiff(dir.file("f1.tif"), 1);
  tqatest::WriteFile(dir.file("folder.skvset"), std::string("<a/>"));
  const auto grow = [&](CFolderImagerFile& folder, const std::string& tail) {
    CReduceObjectArray records;
    if (!folder.GetReduceObjects(records)) return false;
    const auto read = records.GetObjectOfTypeForStream<CWorkspaceReduceObject>(0, -1, false);
    auto grown = std::make_shared<CWorkspaceReduceObject>();
    grown->workspaceText = (read != nullptr ? read->workspaceText : std::string()) + tail;
    return folder.UpdateReduceObject(grown);
  };
  CFolderImagerFile mine;
  ASSERT_TRUE(mine.Open(tqa::fileSystem(), tqa::towide(dir.path()), 0));
  CReduceObjectArray records;
  ASSERT_TRUE(mine.GetReduceObjects(records));
  const pid_t child = ::fork();
  if (child == 0) {
    bool ok = false;
    {  // closed before the child ends, so that its scratch files go
      CFolderImagerFile theirs;
      ok = theirs.Open(tqa::fileSystem(), tqa::towide(dir.path()), 0) && grow(theirs, "<theirs/>");
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto stale = std::make_shared<CWorkspaceReduceObject>();
  stale->workspaceText = records.GetObjectOfTypeForStream<CWorkspaceReduceObject>(0, -1, false)->workspaceText + "<mine/>";
  {
    tqatest::LogCapture log;
    EXPECT_FALSE(mine.UpdateReduceObject(stale));
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find("another process has changed"), std::string::npos) << lines;
  }
  EXPECT_EQ(tqatest::ReadText(dir.file("folder.skvset")), "<a/><theirs/>");
  EXPECT_TRUE(grow(mine, "<mine/>"));
  EXPECT_EQ(tqatest::ReadText(dir.file("folder.skvset")), "<a/><theirs/><mine/>");
  // After its own save it needs no read in between.
  stale->workspaceText = "<whole/>";
  EXPECT_TRUE(mine.UpdateReduceObject(stale));
  EXPECT_EQ(tqatest::ReadText(dir.file("folder.skvset")), "<whole/>");
}

// The saved workspace is replaced whole: under every single failed call or a full disk
// the update is false and the side file holds the former text or the new one, nothing
// else (the new one only where the failed call came after the rename: the folder's
// sync), and no working file is left.
TEST(FolderFormat, AWorkspaceSaveThatFailsLeavesTheFormerOne) {
  tqatest::TempDir dir;
  WriteTiff(dir.file("f1.tif"), 1);
  CFolderImagerFile folder;
  ASSERT_TRUE(folder.Open(tqa::fileSystem(), tqa::towide(dir.path()), 0));
  const std::string former = "<former/>" + std::string(5000, 'f');
  auto written = std::make_shared<CWorkspaceReduceObject>();
  written->workspaceText = "<saved/>" + std::string(9000, 's');
  const std::set<std::string> names = {"f1.tif", "folder.skvset"};
  // The former text put back and read by the object, whose update then builds on it.
  const auto reset = [&] {
    tqatest::WriteFile(dir.file("folder.skvset"), former);
    CReduceObjectArray read;
    EXPECT_TRUE(folder.GetReduceObjects(read));
  };
  const auto run = [&] { return folder.UpdateReduceObject(written); };
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& c) {
      SCOPED_TRACE(c.call);
      const std::string now = tqatest::ReadText(dir.file("folder.skvset"));
      EXPECT_TRUE(c.struck);
      EXPECT_FALSE(c.result);
      EXPECT_TRUE(now == former || now == written->workspaceText);
      EXPECT_EQ(tqatest::FolderNames(dir.path()), names);
    });
  }
  tqatest::SweepCapacities(dir.path(), {0, 100, 8999}, reset, run, [&](int64_t capacity, bool result, bool) {
    SCOPED_TRACE(capacity);
    EXPECT_FALSE(result);
    EXPECT_EQ(tqatest::ReadText(dir.file("folder.skvset")), former);
    EXPECT_EQ(tqatest::FolderNames(dir.path()), names);
  });
}

TEST(FolderFormat, SettingsLargerThanTheCapAreNotRead) {
  tqatest::TempDir dir;
  WriteTiff(dir.file("f1.tif"), 1);
  for (const int64_t size : {CFolderImagerFile::kMaxSettingsSize, CFolderImagerFile::kMaxSettingsSize + 1}) {
    tqatest::WriteFile(dir.file("folder.settings"), std::string("<x/>"));
    std::filesystem::resize_file(dir.file("folder.settings"), static_cast<uintmax_t>(size));
    CFolderImagerFile folder;
    ASSERT_TRUE(folder.Open(tqa::fileSystem(), tqa::towide(dir.path()), 0));
    CReduceObjectArray records;
    tqatest::LogCapture log;
    ASSERT_TRUE(folder.GetReduceObjects(records));
    const std::string lines = log.Take();
    const auto workspace = records.GetObjectOfTypeForStream<CWorkspaceReduceObject>(0, -1, false);
    if (size <= CFolderImagerFile::kMaxSettingsSize) {
      ASSERT_NE(workspace, nullptr);
      EXPECT_EQ(workspace->workspaceText.size(), static_cast<size_t>(size));
      EXPECT_EQ(workspace->workspaceText.substr(0, 4), "<x/>");
    } else {
      EXPECT_EQ(workspace, nullptr);
      EXPECT_NE(lines.find("folder.settings is not read"), std::string::npos) << lines;
    }
  }
  std::filesystem::remove(dir.file("folder.settings"));
}
