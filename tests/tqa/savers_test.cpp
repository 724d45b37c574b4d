// Whole-file savers of the foundation: whatever single call fails, however full the disk,
// wherever the process is killed, the path holds the file it held (or nothing, when it
// held nothing) or the complete new one, a failure is reported, and no temporary file is
// left beside it.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "refusal_checks.h"
#include "scratchmount.h"
#include "support.h"
#include "tqa/fileupdate.h"
#include "tqa/imagefile.h"
#include "tqa/inistore.h"
#include "tqa/iofaults.h"
#include "tqa/normfile.h"
#include "tqa/nucfile.h"
#include "tqa/nucpack.h"
#include "tqa/persistedarray.h"
#include "tqa/podfile.h"
#include "tqa/rcalfile.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/tagfile.h"
#include "tqa/tiff.h"
#include "tqa/typedbuffer.h"
#include "tqa/versioninfo.h"
#include "tqa/xmlfile.h"
#include "tqa/xmlstore.h"

namespace {

using tqatest::TempDir;

// One saver: writes version 1 or 2 of its file, and tells which version a file holds
// (0: neither, or it does not load).
struct SSaver {
  const char* name;
  std::function<bool(const std::wstring& path, int version)> save;
  std::function<int(const std::wstring& path)> version;
  // The file's name: some savers choose the format by its extension.
  const char* file = "saved.dat";
};

// A store of keys that differ between the versions, with enough of them that a save
// takes more than one write.
template <class Store>
void FillStore(Store& s, int version) {
  s.SetString("Version/Number", std::to_string(version));
  for (int k = 0; k < 2 * version; ++k) s.SetString("Keys/k" + std::to_string(k), std::string(30, char('a' + version)));
}

template <class Store>
int StoreVersion(const std::wstring& path) {
  Store s;
  if (!s.Load(path)) return 0;
  const std::string v = s.GetString("Version/Number", "");
  const int version = v == "1" ? 1 : v == "2" ? 2 : 0;
  if (version == 0 || s.GetString("Keys/k" + std::to_string(2 * version - 1), "") != std::string(30, char('a' + version)))
    return 0;
  return version;
}

// A tag dictionary of entries named after the version, in either file form.
template <bool (tqa::CTagFile::*save)(const std::wstring&), bool (tqa::CTagFile::*load)(const std::wstring&)>
SSaver TagFileSaver(const char* name) {
  return {name,
          [](const std::wstring& path, int v) {
            tqa::CTagFile tags;
            for (int k = 0; k < 2 * v; ++k) {
              tqa::CTagEntry e;
              e.SetName("Tag" + std::to_string(v) + "_" + std::to_string(k));
              e.SetDescription(std::string(100, 'd'));
              tags.AddTagEntry(e);
            }
            return (tags.*save)(path);
          },
          [](const std::wstring& path) {
            tqa::CTagFile tags;
            if (!(tags.*load)(path)) return 0;
            unsigned index = 0;
            for (int v : {1, 2})
              if (tags.nTagEntries() == static_cast<unsigned>(2 * v) && tags.FindTag("Tag" + std::to_string(v) + "_0", index))
                return v;
            return 0;
          }};
}

// A gain table of 16 x 8 whose values are the version.
constexpr uint16_t kTableWidth = 16, kTableHeight = 8;

SSaver GainTableSaver() {
  return {"gain table",
          [](const std::wstring& path, int v) {
            const std::vector<float> gains(kTableWidth * kTableHeight, static_cast<float>(v));
            return tqa::CNormFile::SaveGainTable(tqa::fileSystem(), path, kTableWidth, kTableHeight, 0, gains.data());
          },
          [](const std::wstring& path) {
            std::vector<float> gains(kTableWidth * kTableHeight, 0.0f);
            if (!tqa::CNormFile::LoadGainTable(tqa::fileSystem(), path, kTableWidth, kTableHeight, gains.data())) return 0;
            for (int v : {1, 2})
              if (std::all_of(gains.begin(), gains.end(), [v](float g) { return g == static_cast<float>(v); })) return v;
            return 0;
          }};
}

// A calibration document whose tag names the version, in either form.
SSaver CalibrationSaver(const char* name, unsigned flags) {
  return {name,
          [flags](const std::wstring& path, int v) {
            tqa::CRCalFile doc;
            doc.SetTag("Version", std::to_string(v));
            doc.SetTag("Padding", std::string(200 * v, 'p'));
            doc.AddPage();
            return doc.Save(tqa::fileSystem(), path, flags);
          },
          [](const std::wstring& path) {
            tqa::CRCalFile doc;
            std::string version, padding;
            if (!doc.Load(tqa::fileSystem(), path, 0) || !doc.GetTag("Version", version) || !doc.GetTag("Padding", padding))
              return 0;
            for (int v : {1, 2})
              if (version == std::to_string(v) && padding == std::string(200 * v, 'p')) return v;
            return 0;
          }};
}

// A background image of a calibration page, a legacy image file (header and elements).
SSaver BackgroundImageSaver() {
  return {"background image",
          [](const std::wstring& path, int v) {
            tqa::CRCalFile doc;
            doc.AddPage();
            auto image = tqa::AllocTypedBuffer(tqa::EDataType::Int16, 12);
            for (int i = 0; i < 12; ++i) image->int16()[i] = static_cast<int16_t>(v);
            doc.SetBackgroundType(0, tqa::CRCalFile::EBackgroundType::file);
            doc.AddBackgroundFile(0, 4, 3, image);
            return doc.ExportBackgroundFile(0, 4, 3, tqa::fileSystem(), path);
          },
          [](const std::wstring& path) {
            tqa::CRCalFile doc;
            doc.AddPage();
            if (!doc.ImportBackgroundFile(0, tqa::fileSystem(), path)) return 0;
            std::shared_ptr<tqa::ITypedBuffer> image;
            if (!doc.GetBackgroundFile(0, 4, 3, image) || !image || image->size() != 12) return 0;
            for (int v : {1, 2})
              if (std::all_of(image->int16(), image->int16() + 12, [v](int16_t e) { return e == v; })) return v;
            return 0;
          }};
}

// A correction set (an archive of its tables) whose gains are the version, alone or as
// preset 3 of a correction pack.
template <class Pack>
SSaver CorrectionSaver(const char* name) {
  constexpr bool kPack = !std::is_same_v<Pack, tqa::CNucFile>;
  auto set = [](Pack& p) -> tqa::CNucFile* {
    if constexpr (kPack)
      return p.nuc(3, true);
    else
      return &p;
  };
  return {name,
          [set](const std::wstring& path, int v) {
            Pack p;
            tqa::CNucFile* s = set(p);
            s->Create(kTableWidth, kTableHeight, 3, true, true, false, false);
            std::fill(s->gains(), s->gains() + s->numPixels(), static_cast<float>(v));
            return p.Save(tqa::fileSystem(), path);
          },
          [set](const std::wstring& path) {
            Pack p;
            if (!p.Load(tqa::fileSystem(), path)) return 0;
            const tqa::CNucFile* s = set(p);
            if (s->gains() == nullptr || s->numPixels() != kTableWidth * kTableHeight) return 0;
            for (int v : {1, 2})
              if (std::all_of(s->gains(), s->gains() + s->numPixels(), [v](float g) { return g == static_cast<float>(v); }))
                return v;
            return 0;
          }};
}

// A POD table of 3 x version rows holding the version, read from another file system
// while it is saved.
SSaver PODSaver() {
  auto text = [](int v) {
    std::string t = "HdSize auto\r\nKeyWrd POD\r\nNumDPs auto\r\nNParam 2\r\nDATA\r\n";
    for (int r = 0; r < 3 * v; ++r) t += std::to_string(v) + "\t" + std::string(20, 'r') + "\r\n";
    return t;
  };
  return {"POD table",
          [text](const std::wstring& path, int v) {
            tqatest::MemFileSystem source;
            source.Put(L"seed.pod", text(v));
            tqa::CPODFile t;
            const bool ok = t.Load(&source, L"seed.pod", true) && t.Save(tqa::fileSystem(), path, false, true);
            t.Destroy();
            return ok;
          },
          [](const std::wstring& path) {
            tqa::CPODFile t;
            if (!t.Load(tqa::fileSystem(), path, true)) return 0;
            for (int v : {1, 2}) {
              if (t.nDPs() != static_cast<unsigned>(3 * v)) continue;
              bool all = true;
              for (unsigned r = 0; r < t.nDPs(); ++r) all = all && std::string(t.GetValue(0, r)) == std::to_string(v);
              if (all) return v;
            }
            return 0;
          }};
}

// A SAF header whose tags name the version, saved untied (a new file, or one in place of
// what the path holds).
SSaver SAFSaver() {
  return {"SAF header",
          [](const std::wstring& path, int v) {
            tqa::CSAFFile header;
            return header.New(false) && header.SetTagValue("Version", std::to_string(v)) &&
                   header.SetTagValue("Padding", std::string(100 * v, 'p')) && header.Save(path, true);
          },
          [](const std::wstring& path) {
            tqa::CSAFFile header;
            if (!header.Load(path)) return 0;
            for (int v : {1, 2})
              if (header.GetTagValue("Version") == std::to_string(v) &&
                  header.GetTagValue("Padding") == std::string(100 * v, 'p'))
                return v;
            return 0;
          }};
}

// A picture of 8v x 4v pixels of the grey 60v (lossy formats come within a few levels).
SSaver PictureSaver(const char* name, const char* file) {
  return {name,
          [](const std::wstring& path, int v) {
            std::vector<uint8_t> pixels(size_t{8} * 4 * v * v * 3, static_cast<uint8_t>(60 * v));
            const tqa::TypedImageView view(pixels.data(), tqa::EDataType::RGB24, 8 * v, 4 * v);
            return tqa::SaveBitmapFile(view, tqa::fileSystem(), path);
          },
          [](const std::wstring& path) {
            tqa::TypedImage image;
            if (!tqa::LoadBitmapFile(tqa::fileSystem(), path, image) || image.type != tqa::EDataType::RGB24) return 0;
            for (int v : {1, 2}) {
              if (image.width != 8u * v || image.height != 4u * v) continue;
              bool all = true;
              for (uint64_t r = 0; r < image.height; ++r) {
                const auto* row = static_cast<const uint8_t*>(image.data) + r * image.rowStride;
                for (uint64_t i = 0; i < 3 * image.width; ++i) all = all && std::abs(row[i] - 60 * v) <= 4;
              }
              if (all) return v;
            }
            return 0;
          },
          file};
}

// 16-bit samples of 8v x 4v, all 1000v, as a one-page TIFF.
SSaver RawTiffSaver() {
  return {"TIFF samples",
          [](const std::wstring& path, int v) {
            std::vector<uint16_t> samples(size_t{8} * 4 * v * v, static_cast<uint16_t>(1000 * v));
            return tqa::SaveTIFFRaw(tqa::fileSystem(), path, samples.data(), 8 * v, 4 * v, tqa::EDataType::UInt16);
          },
          [](const std::wstring& path) {
            std::unique_ptr<tqa::IFile> file = tqa::fileSystem()->OpenFile(path, tqa::OpenExisting | tqa::Read);
            uint32_t width = 0, height = 0;
            tqa::EDataType type = tqa::EDataType::None;
            if (file == nullptr || !tqa::GetTIFFInfo(file.get(), width, height, type) || type != tqa::EDataType::UInt16)
              return 0;
            for (int v : {1, 2}) {
              if (width != 8u * v || height != 4u * v) continue;
              std::vector<uint16_t> samples(size_t{width} * height);
              file->SeekToBegin();
              if (!tqa::LoadTIFFRaw(file.get(), samples.data(), static_cast<uint32_t>(samples.size() * 2))) return 0;
              if (std::all_of(samples.begin(), samples.end(), [v](uint16_t e) { return e == 1000 * v; })) return v;
            }
            return 0;
          },
          "saved.tif"};
}

template <class Store>
SSaver StoreSaver(const char* name) {
  return {name,
          [](const std::wstring& path, int v) {
            Store s;
            FillStore(s, v);
            return s.Save(path);
          },
          StoreVersion<Store>};
}

// Savers whose stream forms say why a write failed and whose path forms name the file
// only where the failure is not the stream form's: one line for each failure.
const std::vector<SSaver>& OneLineSavers() {
  static const std::vector<SSaver> savers = {
      PictureSaver("BMP picture", "saved.bmp"),
      PictureSaver("PNG picture", "saved.png"),
      PictureSaver("JPEG picture", "saved.jpg"),
      PictureSaver("TIFF picture", "saved.tif"),
      RawTiffSaver(),
      {"version block",
       [](const std::wstring& path, int v) {
         tqa::CVersionInfo info;
         info.SetVersion(static_cast<uint16_t>(v), 0, 0, 0);
         return info.Save(path.c_str());
       },
       [](const std::wstring& path) {
         tqa::CVersionInfo info;
         uint16_t a = 0, b = 0, c = 0, d = 0;
         if (!info.Load(path.c_str()) || !info.GetVersion(a, b, c, d)) return 0;
         return a == 1 || a == 2 ? static_cast<int>(a) : 0;
       }},
  };
  return savers;
}

// Savers of the data files, whose loads remove what killed saves of them left.
const std::vector<SSaver>& DataSavers() {
  static const std::vector<SSaver> savers = {
      StoreSaver<tqa::CINIStore>("ini store"),
      StoreSaver<tqa::CXMLStore>("xml store"),
      TagFileSaver<&tqa::CTagFile::SaveBinary, &tqa::CTagFile::LoadBinary>("tag file"),
      TagFileSaver<&tqa::CTagFile::SaveXML, &tqa::CTagFile::LoadXML>("tag file as XML"),
      GainTableSaver(),
      CalibrationSaver("calibration", 0),
      CalibrationSaver("calibration as XML", tqa::CRCalFile::kXml),
      BackgroundImageSaver(),
      CorrectionSaver<tqa::CNucFile>("correction set"),
      CorrectionSaver<tqa::CNucPack>("correction pack"),
      PODSaver(),
      {"xml document",
       [](const std::wstring& path, int v) {
         tqa::CXMLFile doc;
         auto* root = new tqa::CXMLFile::CNode(std::string("doc"), std::to_string(v) + std::string(300 * v, 'x'));
         if (!doc.Insert(root, true)) return false;
         return doc.Save(path);
       },
       [](const std::wstring& path) {
         tqa::CXMLFile doc;
         if (!doc.Load(path) || !doc.FindFirst("doc")) return 0;
         const std::string& value = doc.GetCurr()->value;
         for (int v : {1, 2})
           if (value == std::to_string(v) + std::string(300 * v, 'x')) return v;
         return 0;
       }},
      SAFSaver(),
  };
  return savers;
}

const std::vector<SSaver>& Savers() {
  static const std::vector<SSaver> savers = [] {
    std::vector<SSaver> all = DataSavers();
    all.insert(all.end(), OneLineSavers().begin(), OneLineSavers().end());
    return all;
  }();
  return savers;
}

// One saver's file in a folder of its own, over an old version or over none.
struct SCase {
  SCase(const SSaver& s, bool o) : saver(s), over(o) {}
  const SSaver& saver;
  bool over;
  TempDir dir;
  std::string file = saver.file;
  std::wstring path = tqa::towide(dir.file(file));

  std::string Name() const { return std::string(saver.name) + (over ? " over an old file" : " to a new file"); }
  int Former() const { return over ? 1 : -1; }
  void Reset() {
    std::remove(dir.file(file).c_str());
    if (over) {
      ASSERT_TRUE(saver.save(path, 1));
    }
  }
  bool Run() { return saver.save(path, 2); }
  // The version the file holds (-1: no file), and whether nothing else is in the folder
  // (tidy: once a copy that a killed save linked under its hidden name is removed by the
  // next update).
  int Left(bool tidy, bool& clean) {
    int version = -1;
    if (tqatest::Exists(dir.file(file))) {
      version = saver.version(path);
      if (tidy) {
        tqa::CFileUpdate next;
        if (next.Begin(nullptr, path, nullptr)) next.Abort();
      }
    }
    const std::set<std::string> names = tqatest::FolderNames(dir.path());
    clean = names.empty() || names == std::set<std::string>{file};
    return version;
  }
};

// Over an old file and over none: every single failed call, a full disk at every write
// and a few capacities give false and the former state, or (a failed sync of the folder
// after the rename, the only call after the point of no return) the complete new file.
TEST(Savers, EverySingleFaultLeavesTheFormerFileOrTheNewOne) {
  for (const SSaver& saver : Savers()) {
    for (bool over : {true, false}) {
      SCase t(saver, over);
      SCOPED_TRACE(t.Name());
      t.Reset();
      const uint64_t calls = tqatest::CountIoCalls(t.dir.path(), [&] { return t.Run(); });
      ASSERT_GT(calls, 0u);
      for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
        tqatest::SweepIoFaults(
            t.dir.path(), fault, [&] { t.Reset(); }, [&] { return t.Run(); },
            [&](const tqatest::SFaultCase& c) {
              SCOPED_TRACE(testing::Message() << "call " << c.call << " of " << calls
                                              << (fault == tqa::EIoFault::Error ? " fails" : " fills the disk"));
              ASSERT_TRUE(c.struck);
              bool clean = false;
              const int version = t.Left(false, clean);
              EXPECT_TRUE(clean);
              if (c.result) {
                EXPECT_EQ(version, 2);
              } else if (version == 2) {
                EXPECT_EQ(c.call, calls);
              } else {
                EXPECT_EQ(version, t.Former());
              }
            });
      }
      tqatest::SweepCapacities(
          t.dir.path(), {0, 1, 200}, [&] { t.Reset(); }, [&] { return t.Run(); },
          [&](int64_t capacity, bool result, bool struck) {
            SCOPED_TRACE(testing::Message() << capacity << " bytes free");
            bool clean = false;
            EXPECT_EQ(t.Left(false, clean), result ? 2 : t.Former());
            EXPECT_TRUE(clean);
            if (struck) {
              EXPECT_FALSE(result);
            }
          });
    }
  }
}

TEST(Savers, AKillAtAnyCallLeavesTheFormerFileOrTheNewOne) {
  for (const SSaver& saver : Savers()) {
    for (bool over : {true, false}) {
      SCase t(saver, over);
      SCOPED_TRACE(t.Name());
      // Scratch files the killed children had open stay in a folder of their own.
      TempDir scratch;
      tqatest::SweepKills(
          t.dir.path(), [&] { t.Reset(); },
          [&] {
            const std::string saved = ::getenv("TMPDIR");
            ::setenv("TMPDIR", scratch.path().c_str(), 1);
            const bool ok = t.Run();
            ::setenv("TMPDIR", saved.c_str(), 1);
            return ok;
          },
          [&](uint64_t call) {
            SCOPED_TRACE(testing::Message() << "killed before call " << call);
            bool clean = false;
            const int version = t.Left(true, clean);
            EXPECT_TRUE(clean);
            EXPECT_TRUE(version == 2 || version == t.Former()) << version;
          });
    }
  }
}

// Whichever call fails, the failure is logged once.
TEST(Savers, AFailureIsOneLogLine) {
  for (const SSaver& saver : OneLineSavers()) {
    for (bool over : {true, false}) {
      SCase t(saver, over);
      SCOPED_TRACE(t.Name());
      size_t lines = 0;
      tqatest::SweepIoFaults(
          t.dir.path(), tqa::EIoFault::Error, [&] { t.Reset(); },
          [&] {
            tqatest::LogCapture log;
            const bool ok = t.Run();
            lines = refusalcheck::LoggedLines(log.Take()).size();
            return ok;
          },
          [&](const tqatest::SFaultCase& c) {
            SCOPED_TRACE(testing::Message() << "call " << c.call << " fails");
            EXPECT_EQ(lines, c.result ? 0u : 1u);
          });
    }
  }
}

}  // namespace

namespace {

// A file its owner made read-only (mode 444) is not replaced, also when the process (as
// root) could write it anyway: false, the file as it was with its mode, one log line.
TEST(Savers, AReadOnlyFileIsRefusedWithOneLogLine) {
  for (const SSaver& saver : Savers()) {
    SCase t(saver, true);
    SCOPED_TRACE(t.Name());
    t.Reset();
    const std::string file = t.dir.file(t.file);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    const std::string before = tqatest::ReadText(file);
    tqatest::LogCapture log;
    EXPECT_FALSE(t.Run());
    EXPECT_EQ(refusalcheck::LoggedLines(log.Take()).size(), 1u);
    EXPECT_EQ(tqatest::ReadText(file), before);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(tqatest::FolderNames(t.dir.path()), std::set<std::string>{t.file});
  }
}

// A file of two names (a hard link beside it) is not replaced: a new file renamed into
// place would take one name, and the other would keep the old bytes. False, one log line,
// both names still the one file with its old bytes.
TEST(Savers, AFileOfSeveralNamesIsRefusedWithOneLogLine) {
  for (const SSaver& saver : Savers()) {
    SCase t(saver, true);
    SCOPED_TRACE(t.Name());
    t.Reset();
    const std::string file = t.dir.file(t.file);
    const std::string other = t.dir.file("other-name");
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    const std::string before = tqatest::ReadText(file);
    tqatest::LogCapture log;
    EXPECT_FALSE(t.Run());
    const std::vector<std::string> lines = refusalcheck::LoggedLines(log.Take());
    EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(tqatest::ReadText(file), before);
    struct stat a {}, b {};
    ASSERT_EQ(::stat(file.c_str(), &a), 0);
    ASSERT_EQ(::stat(other.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(tqatest::FolderNames(t.dir.path()), (std::set<std::string>{t.file, "other-name"}));
    std::remove(other.c_str());
  }
}

// The file systems of cards and USB disks, which have no nameless files, mounted through
// FUSE; a test is skipped, with why, where its file system cannot be mounted.
class SaversOnCards : public testing::TestWithParam<tqatest::MountKind> {};

INSTANTIATE_TEST_SUITE_P(Cards, SaversOnCards, testing::Values(tqatest::MountKind::Exfat, tqatest::MountKind::Fat32),
                         [](const testing::TestParamInfo<tqatest::MountKind>& info) {
                           return std::string(info.param == tqatest::MountKind::Exfat ? "Exfat" : "Fat32");
                         });

// The savers of SAF headers, POD tables, INI and XML stores and XML documents; the loads of
// the other data files take the same way, as a test below sees for each of them
// (ALoadRemovesWhatKilledSavesOfItsFileLeftWhereTheDiskLeavesThem).
std::vector<const SSaver*> CardSavers() {
  std::vector<const SSaver*> savers;
  for (const SSaver& s : DataSavers())
    for (const char* name : {"SAF header", "POD table", "ini store", "xml store", "xml document"})
      if (std::string(s.name) == name) savers.push_back(&s);
  EXPECT_EQ(savers.size(), 5u);
  return savers;
}

// There a file being saved has its hidden name from the start, and a save killed before
// any of its calls may leave it beside the file, or where the file is still to be made:
// the next load of the file removes it, with one line naming each name removed, and the
// file stays alone. Where the kill left no file, the next save makes the file and leaves
// the names (a save of a new file makes no look beside it); the load after it removes them.
TEST_P(SaversOnCards, TheNextLoadRemovesWhatAKilledSaveLeft) {
  tqatest::ScratchMount mount(GetParam());
  TQA_SKIP_UNLESS_MOUNTED(mount);
  const std::string folder = mount.file("case");
  TempDir scratch;  // what the killed children's scratch files leave
  for (const SSaver* s : CardSavers()) {
    const SSaver& saver = *s;
    for (const bool over : {true, false}) {
      SCOPED_TRACE(std::string(saver.name) + (over ? " over an old file" : " to a new file"));
      const std::string file = folder + "/" + saver.file;
      const std::wstring path = tqa::towide(file);
      const auto reset = [&] {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        if (over) {
          EXPECT_TRUE(saver.save(path, 1));
        }
      };
      const auto run = [&] {
        const std::string saved = ::getenv("TMPDIR");
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
        const bool ok = saver.save(path, 2);
        ::setenv("TMPDIR", saved.c_str(), 1);
        return ok;
      };
      tqatest::SweepKills(
          folder, reset, run,
          [&](uint64_t call) {
            SCOPED_TRACE(testing::Message() << "killed before call " << call);
            std::set<std::string> left = tqatest::FolderNames(folder);
            left.erase(saver.file);
            const bool made = tqatest::Exists(file);
            if (!made) {
              tqatest::LogCapture quiet;
              ASSERT_TRUE(saver.save(path, 2));
              std::set<std::string> now = tqatest::FolderNames(folder);
              now.erase(saver.file);
              EXPECT_EQ(now, left) << "the save of a new file looked beside it";
            }
            int version = 0;
            std::string lines;
            {
              tqatest::LogCapture log;
              version = saver.version(path);
              lines = log.Take();
            }
            EXPECT_TRUE(version == 2 || (over && made && version == 1)) << version;
            EXPECT_EQ(tqatest::FolderNames(folder), std::set<std::string>{saver.file}) << "after the next load";
            EXPECT_EQ(refusalcheck::LoggedLines(lines).size(), left.size()) << lines;
            for (const std::string& name : left) EXPECT_NE(lines.find(name), std::string::npos) << name << ": no line";
          });
      std::filesystem::remove_all(folder);
    }
  }
}

// Loaders beside the data savers' own: a persistent array, bound to its file, and the
// correction tables of one set side by side, loaded by the name of one of them.
const std::vector<SSaver>& MoreLoaders() {
  static const std::vector<SSaver> loaders = {
      {"persistent array",
       [](const std::wstring& path, int v) {
         const std::vector<uint32_t> elements(16 * v, static_cast<uint32_t>(v));
         tqatest::WriteFile(tqa::toutf8(path),
                            std::string(reinterpret_cast<const char*>(elements.data()), elements.size() * 4));
         return true;
       },
       [](const std::wstring& path) {
         tqa::TPersistedArray<uint32_t> array;
         if (!array.Open(tqa::fileSystem(), path)) return 0;
         for (int v : {1, 2})
           if (array.GetCount() == 16u * v && array[0] == static_cast<uint32_t>(v)) return v;
         return 0;
       }},
      {"correction tables",
       [](const std::wstring& path, int v) {
         const std::vector<float> gains(kTableWidth * kTableHeight, static_cast<float>(v));
         return tqa::CNormFile::SaveGainTable(tqa::fileSystem(), path, kTableWidth, kTableHeight, 0, gains.data());
       },
       [](const std::wstring& path) {
         tqa::CNucFile set;
         if (!set.Load(tqa::fileSystem(), path) || set.gains() == nullptr) return 0;
         for (int v : {1, 2})
           if (set.gains()[0] == static_cast<float>(v)) return v;
         return 0;
       },
       "saved.kqg"},
  };
  return loaders;
}

// The load of a file the kit saves whole removes what killed saves of that very file left
// (tqa/fileupdate.h has the rule): a name whose maker is gone goes, with one line naming
// it; a live maker's stays. So on the scratch disk made to lack hard links, where a file
// being saved has its hidden name from the start, and on the disk as it is, where a kill
// between a copy's link and its rename leaves one.
TEST(Savers, ALoadRemovesWhatKilledSavesOfItsFileLeftWhereTheDiskLeavesThem) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  std::vector<SSaver> loaders = DataSavers();
  loaders.insert(loaders.end(), MoreLoaders().begin(), MoreLoaders().end());
  for (const SSaver& loader : loaders) {
    SCOPED_TRACE(loader.name);
    TempDir dir;
    const std::wstring path = tqa::towide(dir.file(loader.file));
    ASSERT_TRUE(loader.save(path, 1));
    const std::string dead = "." + std::string(loader.file) + ".tqa-" + std::to_string(gone) + "-0.tmp";
    const std::string alive = "." + std::string(loader.file) + ".tqa-" + std::to_string(::getpid()) + "-1.tmp";
    for (const uint32_t lacks : {0u, uint32_t{tqa::kIoNoLinks}}) {
      SCOPED_TRACE(lacks != 0 ? "without hard links" : "with nameless files");
      for (const std::string& name : {dead, alive}) tqatest::WriteFile(dir.file(name), std::string("left"));
      int version = 0;
      tqatest::LogCapture log;
      tqatest::CountIoCalls(dir.path(), [&] { return (version = loader.version(path)) != 0; }, tqa::kIoAnyCall, lacks);
      const std::vector<std::string> lines = refusalcheck::LoggedLines(log.Take());
      EXPECT_EQ(version, 1);
      EXPECT_FALSE(tqatest::Exists(dir.file(dead)));
      EXPECT_TRUE(tqatest::Exists(dir.file(alive)));
      ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
      EXPECT_NE(lines[0].find(dir.file(dead)), std::string::npos) << lines[0];
    }
  }
}

// Where the user may not remove names beside the file (a folder of another user, or the
// user's own folder made read-only), the load reads the file and leaves them, saying
// nothing: the names wait for a load by someone who may.
TEST(Savers, ALoadWhereTheUserMayNotRemoveNamesReadsTheFileAndLeavesThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  tqatest::ScratchMount mount(tqatest::MountKind::Ext4WholeSeconds, 64, "", tqatest::MountReach::OtherUsers);
  TQA_SKIP_UNLESS_MOUNTED(mount);
  constexpr uid_t kUser = 2001;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string scratch = mount.file("tmp");
  ASSERT_EQ(::mkdir(scratch.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(scratch.c_str(), 01777), 0);
  const struct {
    const char* what;
    uid_t owner;
  } folders[] = {{"another user's folder", 0}, {"the user's own read-only folder", kUser}};
  for (const auto& f : folders) {
    SCOPED_TRACE(f.what);
    // Each loader's file in a folder of its own.
    const auto folder = [&](size_t k) { return mount.file("folder" + std::to_string(k)); };
    const auto path = [&](size_t k) { return tqa::towide(folder(k) + "/" + DataSavers()[k].file); };
    std::vector<std::set<std::string>> names;
    for (size_t k = 0; k < DataSavers().size(); ++k) {
      std::filesystem::remove_all(folder(k));
      ASSERT_EQ(::mkdir(folder(k).c_str(), 0755), 0);
      ASSERT_TRUE(DataSavers()[k].save(path(k), 1)) << DataSavers()[k].name;
      tqatest::WriteFile(folder(k) + "/." + DataSavers()[k].file + ".tqa-" + std::to_string(gone) + "-0.tmp",
                         std::string("left"));
      names.push_back(tqatest::FolderNames(folder(k)));
      ASSERT_EQ(::chown(folder(k).c_str(), f.owner, f.owner), 0);
      ASSERT_EQ(::chmod(folder(k).c_str(), f.owner == 0 ? 0755 : 0555), 0);
    }
    tqatest::LogCapture log;
    const pid_t child = ::fork();
    if (child == 0) {
      const gid_t group = kUser;
      if (::setgroups(1, &group) != 0 || ::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0)
        ::_exit(100);
      ::setenv("TMPDIR", scratch.c_str(), 1);
      tqa::SIoFaultPlan plan;
      plan.folder = mount.path();
      plan.lacks = tqa::kIoNoLinks;
      tqa::SetIoFaultPlan(plan);
      int unread = 0;
      for (size_t k = 0; k < DataSavers().size(); ++k) unread += DataSavers()[k].version(path(k)) == 1 ? 0 : 1;
      std::fflush(stdout);
      ::_exit(unread);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string lines = log.Take();
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "the identity of user " << kUser << " cannot be taken";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "files the user could not read";
    EXPECT_EQ(lines, "");
    for (size_t k = 0; k < DataSavers().size(); ++k) {
      EXPECT_EQ(tqatest::FolderNames(folder(k)), names[k]) << DataSavers()[k].name;
      ASSERT_EQ(::chmod(folder(k).c_str(), 0755), 0);
    }
  }
}

}  // namespace
