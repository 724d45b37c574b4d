// Version resources against the MinGW resource compiler and linker, icoutils' wrestool
// and Python's pefile.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "bytes.h"
#include "support.h"
#include "tqa/fileupdate.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqa/versioninfo.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* kStringFirst = R"(1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 5,6,7,8
FILEFLAGSMASK 0x3f
FILEFLAGS 0x2A
FILEOS 0x40004
FILETYPE 0x2
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "Acme Instruments"
      VALUE "FileDescription", "A module"
      VALUE "FileVersion", "1.2.3.4"
      VALUE "ProductVersion", "5, 6, 7, 8"
      VALUE "Odd", "abc"
    END
    BLOCK "040704E4"
    BEGIN
      VALUE "FileVersion", "9.9.9.9"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200, 0x407, 1252
  END
END
)";

const char* kVarFirst = R"(1 VERSIONINFO
FILEVERSION 7,0,65535,1
PRODUCTVERSION 7,0,0,1
FILEFLAGSMASK 0x3f
FILEFLAGS 0x8
BEGIN
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "Acme"
      VALUE "ProductVersion", "7, 0, 0, 1"
    END
  END
END
)";

// A resource-only module linked from rc text, with the raw version bytes wrestool finds.
struct SModule {
  Bytes pe;
  Bytes raw;
};

SModule Build(const tqatest::TempDir& dir, const std::string& rc, const std::string& stem) {
  const std::string rcPath = dir.file(stem + ".rc"), obj = dir.file(stem + ".o"), dll = dir.file(stem + ".dll");
  const std::string raw = dir.file(stem + ".bin");
  tqatest::WriteFile(rcPath, rc);
  EXPECT_EQ(tqatest::Run("x86_64-w64-mingw32-windres --preprocessor=cat -O coff -o " + tqatest::ShellQuote(obj) + " " + tqatest::ShellQuote(rcPath)), 0);
  EXPECT_EQ(tqatest::Run("x86_64-w64-mingw32-ld -shared --no-insert-timestamp -e 0 -o " + tqatest::ShellQuote(dll) + " " + tqatest::ShellQuote(obj)), 0);
  tqatest::Run("wrestool -x --raw -t16 -o " + tqatest::ShellQuote(raw) + " " + tqatest::ShellQuote(dll));
  SModule m{tqatest::ReadFile(dll), {}};
  if (rc.find("VERSIONINFO") != std::string::npos) m.raw = tqatest::ReadFile(raw);
  return m;
}

tqa::CMemFile View(Bytes& bytes) {
  tqa::CMemFile f;
  f.Attach(bytes.data(), bytes.size(), false);
  return f;
}

// The module with info written over its version resource, kept in memory and as a file.
std::string UpdatedCopy(const Bytes& module, tqa::CVersionInfo& info, tqa::CMemFile& writable,
                        const tqatest::TempDir& dir, const std::string& name) {
  writable.Write(module.data(), static_cast<uint32_t>(module.size()));
  EXPECT_TRUE(info.Update(&writable));
  const std::string path = dir.file(name);
  tqatest::WriteFile(path, tqatest::Contents(writable));
  return path;
}

Bytes Saved(tqa::CVersionInfo& info) {
  tqa::CMemFile out;
  EXPECT_TRUE(info.Save(&out));
  return tqatest::Contents(out);
}

class VersionInfo : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tqatest::TempDir;
    stringFirst_ = new SModule(Build(*dir_, kStringFirst, "strings"));
    varFirst_ = new SModule(Build(*dir_, kVarFirst, "vars"));
  }
  static void TearDownTestSuite() {
    delete stringFirst_;
    delete varFirst_;
    delete dir_;
  }
  static tqatest::TempDir* dir_;
  static SModule* stringFirst_;
  static SModule* varFirst_;
};
tqatest::TempDir* VersionInfo::dir_;
SModule* VersionInfo::stringFirst_;
SModule* VersionInfo::varFirst_;

// Extract finds wrestool's bytes; loading and saving them gives them back unchanged.
TEST_F(VersionInfo, ExtractLoadSaveAreByteIdentical) {
  for (SModule* m : {stringFirst_, varFirst_}) {
    ASSERT_FALSE(m->raw.empty());
    tqa::CVersionInfo fromModule;
    auto pe = View(m->pe);
    ASSERT_TRUE(fromModule.Extract(&pe));
    EXPECT_EQ(Saved(fromModule), m->raw);
    tqa::CVersionInfo fromBytes;
    auto raw = View(m->raw);
    ASSERT_TRUE(fromBytes.Load(&raw));
    EXPECT_EQ(raw.GetPosition(), static_cast<int64_t>(m->raw.size()));
    EXPECT_EQ(Saved(fromBytes), m->raw);
  }
}

TEST_F(VersionInfo, SetVersionBetaAndUpdate) {
  tqa::CVersionInfo info;
  auto pe = View(stringFirst_->pe);
  ASSERT_TRUE(info.Extract(&pe));
  uint16_t a, b, c, d;
  ASSERT_TRUE(info.GetVersion(a, b, c, d));
  EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{5, 6, 7, 8}));
  bool beta = false;
  info.GetBeta(beta);
  EXPECT_TRUE(beta);
  info.SetBeta(false);
  info.SetVersion(1, 2, 3, 4);
  info.GetVersion(a, b, c, d);
  EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{1, 2, 3, 4}));
  // The same size as before: it patches in place.
  Bytes module = stringFirst_->pe;
  tqa::CMemFile writable;
  const std::string path = UpdatedCopy(module, info, writable, *dir_, "updated.dll");
  const std::string py = tqatest::Peer("versioninfo_pefile.py", {path});
  EXPECT_EQ(py,
            "0x10002 0x30004 0x10002 0x28 0x3f\n"
            "040904B0 CompanyName Acme Instruments\n"
            "040904B0 FileDescription A module\n"
            "040904B0 FileVersion 1.2.3.4\n"
            "040904B0 ProductVersion 1, 2, 3, 4\n"
            "040904B0 Odd abc\n");
  // pefile lists only the first table; the second keeps its own FileVersion.
  const Bytes saved = Saved(info);
  const std::u16string kept = u"9.9.9.9";
  EXPECT_NE(std::string(saved.begin(), saved.end())
                .find(std::string(reinterpret_cast<const char*>(kept.data()), kept.size() * 2)),
            std::string::npos);
  // A longer block does not fit: nothing changes.
  info.SetVersion(10000, 20000, 30000, 40000);
  const Bytes before = tqatest::Contents(writable);
  EXPECT_FALSE(info.Update(&writable));
  EXPECT_EQ(tqatest::Contents(writable), before);
  tqa::CMemFile readOnly = View(module);
  EXPECT_FALSE(info.Update(&readOnly));
}

// GetVersionInfo reads what pefile reads, the file date SetVersion stamps included.
TEST_F(VersionInfo, GetVersionInfoMatchesPefile) {
  for (SModule* m : {stringFirst_, varFirst_}) {
    tqa::CVersionInfo info;
    auto pe = View(m->pe);
    ASSERT_TRUE(info.Extract(&pe));
    uint16_t a, b, c, d;
    info.GetVersion(a, b, c, d);
    info.SetVersion(a, b, c, d);  // same lengths, a fresh date
    tqa::CMemFile writable;
    const std::string path = UpdatedCopy(m->pe, info, writable, *dir_, "dated.dll");
    const std::string py = tqatest::Python(
        "import pefile,sys\n"
        "f=pefile.PE(sys.argv[1]).VS_FIXEDFILEINFO[0]\n"
        "print(f.FileVersionMS>>16,f.FileVersionMS&65535,f.FileVersionLS>>16,f.FileVersionLS&65535,"
        "f.FileFlags>>1&1,f.FileFlags>>3&1,f.FileFlags>>5&1,(f.FileDateMS<<32|f.FileDateLS)//10*10)\n",
        {path});
    // The date is kept to the microsecond.
    const auto v = tqa::CVersionInfo::GetVersionInfo(&writable);
    const auto ft = v.date.asFiletime();
    const uint64_t ticks = uint64_t{ft.highDateTime} << 32 | ft.lowDateTime;
    std::string ours = std::to_string(v.major) + " " + std::to_string(v.minor) + " " + std::to_string(v.build) + " " +
                       std::to_string(v.revision) + " " + std::to_string(v.prerelease) + " " +
                       std::to_string(v.privateBuild) + " " + std::to_string(v.specialBuild) + " " +
                       std::to_string(ticks) + "\n";
    EXPECT_EQ(ours, py);
    EXPECT_GT(ticks, 133'000'000'000'000'000u);  // stamped now, after 2022
  }
}

// The path forms go through the native file system.
TEST_F(VersionInfo, PathsOnDisk) {
  const std::string dll = dir_->file("ondisk.dll"), block = dir_->file("block.bin");
  tqatest::WriteFile(dll, varFirst_->pe);
  const std::wstring wdll = tqa::towide(dll), wblock = tqa::towide(block);
  tqa::CVersionInfo info;
  ASSERT_TRUE(info.Extract(wdll.c_str()));
  ASSERT_TRUE(info.Save(wblock.c_str()));
  EXPECT_EQ(tqatest::ReadFile(block), varFirst_->raw);
  tqa::CVersionInfo reread;
  ASSERT_TRUE(reread.Load(wblock.c_str()));
  reread.SetBeta(true);
  ASSERT_TRUE(reread.Update(wdll.c_str()));
  EXPECT_TRUE(tqa::CVersionInfo::GetVersionInfo(wdll).prerelease);
  EXPECT_EQ(tqa::CVersionInfo::GetVersionInfo(wdll).major, 7);
  const std::wstring missing = wdll + L".missing";
  EXPECT_FALSE(info.Load(missing.c_str()));
  EXPECT_FALSE(info.Extract(missing.c_str()));
  EXPECT_FALSE(info.Update(missing.c_str()));
  EXPECT_EQ(tqa::CVersionInfo::GetVersionInfo(missing).major, 0);
}

// An update of a module on disk is made to a working copy renamed over it: whichever
// call fails, however full the disk, wherever the process is killed, the module holds its
// former bytes or the complete update (or, a failed sync of the folder after the rename,
// the update), a failure is false, and nothing is left beside it.
TEST_F(VersionInfo, AnUpdateOnDiskIsWholeOrNoneAtEveryFault) {
  tqatest::TempDir dir;
  const std::string dll = dir.file("m.dll");
  const std::wstring wdll = tqa::towide(dll);
  const Bytes former = varFirst_->pe;
  const auto reset = [&] { tqatest::WriteFile(dll, former); };
  const auto run = [&] {
    tqa::CVersionInfo info;
    auto pe = View(varFirst_->pe);
    return info.Extract(&pe) && info.SetBeta(true) && info.Update(wdll.c_str());
  };
  reset();
  ASSERT_TRUE(run());
  const Bytes updated = tqatest::ReadFile(dll);
  ASSERT_NE(updated, former);
  const uint64_t calls = tqatest::CountIoCalls(dir.path(), run);
  ASSERT_GT(calls, 0u);
  const auto left = [&](bool result, bool afterTheRename) {
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"m.dll"});
    const Bytes now = tqatest::ReadFile(dll);
    if (result || afterTheRename) {
      EXPECT_EQ(now, updated);
    } else {
      EXPECT_EQ(now, former);
    }
  };
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& c) {
      SCOPED_TRACE(testing::Message() << "call " << c.call << " of " << calls << " faults");
      ASSERT_TRUE(c.struck);
      EXPECT_FALSE(c.result);
      left(c.result, c.call == calls && tqatest::ReadFile(dll) == updated);
    });
  }
  tqatest::SweepCapacities(dir.path(), {0, 100, 4096}, reset, run, [&](int64_t capacity, bool result, bool struck) {
    SCOPED_TRACE(testing::Message() << capacity << " bytes free");
    EXPECT_EQ(result, !struck);
    left(result, false);
  });
  tqatest::SweepKills(dir.path(), reset, run, [&](uint64_t call) {
    SCOPED_TRACE(testing::Message() << "killed before call " << call);
    const Bytes now = tqatest::ReadFile(dll);
    EXPECT_TRUE(now == former || now == updated);
    // A copy the killed update linked under its hidden name goes with the next update.
    tqa::CFileUpdate next;
    if (next.Begin(nullptr, wdll, nullptr)) next.Abort();
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"m.dll"});
  });
}

TEST_F(VersionInfo, FilesWithoutTheResource) {
  tqatest::TempDir dir;
  SModule other = Build(dir, "2 RCDATA { \"just data\" }\n", "data");
  Bytes self = tqatest::ReadFile("/proc/self/exe");  // an ELF file
  Bytes junk = {'M', 'Z', 1, 2, 3};
  for (Bytes* bytes : {&other.pe, &self, &junk}) {
    auto f = View(*bytes);
    tqa::CVersionInfo info;
    EXPECT_FALSE(info.Extract(&f));
    const auto v = tqa::CVersionInfo::GetVersionInfo(&f);
    EXPECT_EQ(v.major + v.minor + v.build + v.revision, 0);
    EXPECT_FALSE(v.prerelease || v.privateBuild || v.specialBuild);
    EXPECT_EQ(v.date, tqa::CDateTime());
  }
}

TEST_F(VersionInfo, SetVersionTextsAndCopiesShare) {
  tqa::CVersionInfo info;
  auto raw = View(varFirst_->raw);
  ASSERT_TRUE(info.Load(&raw));
  {
    tqa::CVersionInfo copy;
    copy = info;
    copy.SetVersion(1, 2, 3, 4);
    copy.SetBeta(true);
  }
  // The copy changed the shared record and is gone; the record stays.
  uint16_t a, b, c, d;
  info.GetVersion(a, b, c, d);
  EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{1, 2, 3, 4}));
  bool beta = false;
  info.GetBeta(beta);
  EXPECT_TRUE(beta);
  const Bytes saved = Saved(info);
  const std::string text(saved.begin(), saved.end());
  auto has = [&](const std::u16string& s) {
    return text.find(std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2)) != std::string::npos;
  };
  EXPECT_TRUE(has(u"1, 2, 3, 4"));
  EXPECT_FALSE(has(u"7, 0, 0, 1"));
  // Flags mask stays, beta bit set: fixed info word 7 is the mask, 8 the flags.
  uint32_t mask = 0, flags = 0;
  std::memcpy(&mask, saved.data() + 40 + 6 * 4, 4);
  std::memcpy(&flags, saved.data() + 40 + 7 * 4, 4);
  EXPECT_EQ(mask, 0x3Fu);
  EXPECT_EQ(flags, 0xAu);
}

// Cut or lying data ends loading without a hang or a read beyond it; every prefix of a
// real block and every single corrupted length is tried.
TEST_F(VersionInfo, HostileBlocks) {
  const Bytes& good = stringFirst_->raw;
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    auto f = View(cut);
    tqa::CVersionInfo info;
    if (n < 92) EXPECT_FALSE(info.Load(&f)) << n;
    else info.Load(&f);
    tqa::CMemFile out;
    info.Save(&out);
  }
  for (size_t at = 0; at + 1 < good.size(); at += 2) {
    for (uint16_t value : {0, 1, 5, 7, 0xFFFF}) {
      Bytes bad = good;
      bad[at] = static_cast<uint8_t>(value);
      bad[at + 1] = static_cast<uint8_t>(value >> 8);
      auto f = View(bad);
      tqa::CVersionInfo info;
      info.Load(&f);
      tqa::CMemFile out;
      info.Save(&out);
    }
  }
}

// A block whose string value has valueUnits units (terminator included), then a
// translation list: the layout the writer produces.
Bytes BigBlock(uint32_t valueUnits) {
  Bytes block;
  auto u16 = [&](uint32_t v) {
    block.push_back(static_cast<uint8_t>(v));
    block.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto text = [&](const std::u16string& s, size_t units) {
    for (size_t i = 0; i < units; ++i) u16(i < s.size() ? s[i] : 0);
  };
  const uint32_t stringLength = 24 + 2 * valueUnits, tableLength = 24 + stringLength, blockLength = 36 + tableLength;
  const uint32_t rootLength = 92 + blockLength + 68;
  u16(rootLength & 0xFFFF), u16(52), u16(0), text(u"VS_VERSION_INFO", 16), u16(0);
  u16(0x04BD), u16(0xFEEF);
  for (int i = 0; i < 24; ++i) u16(0);
  u16(blockLength), u16(0), u16(1), text(u"StringFileInfo", 15);
  u16(tableLength), u16(0), u16(1), text(u"040904B0", 9);
  u16(stringLength), u16(valueUnits), u16(1), text(u"Comments", 9), text(std::u16string(valueUnits - 1, u'x'), valueUnits);
  u16(68), u16(0), u16(1), text(u"VarFileInfo", 12), u16(0);
  u16(36), u16(4), u16(0), text(u"Translation", 12), u16(0), u16(0x409), u16(1200);
  return block;
}

// Lengths that no longer fit their 16 bits make Save fail without writing anything.
TEST_F(VersionInfo, SaveRefusesBlocksOver64KiB) {
  Bytes fits = BigBlock(32000);  // a root of 64244 bytes
  auto f = View(fits);
  tqa::CVersionInfo info;
  ASSERT_TRUE(info.Load(&f));
  EXPECT_EQ(Saved(info), fits);
  Bytes over = BigBlock(32700);  // each child fits, the root (65644 bytes) does not
  auto g = View(over);
  tqa::CVersionInfo big;
  ASSERT_TRUE(big.Load(&g));
  tqa::CMemFile out;
  EXPECT_FALSE(big.Save(&out));
  EXPECT_EQ(out.size(), 0u);
}

}  // namespace

// Each refused input leaves one line naming the method in the log.
TEST_F(VersionInfo, RefusalsAreLogged) {
  const std::string missing = dir_->file("missing.dll");
  const std::wstring wmissing = tqa::towide(missing);
  Bytes cut(stringFirst_->raw.begin(), stringFirst_->raw.begin() + 50);
  Bytes junk = {'M', 'Z', 1, 2, 3};
  tqa::CVersionInfo bigger;
  auto strings = View(stringFirst_->raw);
  ASSERT_TRUE(bigger.Load(&strings));
  const struct {
    std::function<bool()> call;
    std::string line;
  } cases[] = {
      {[&] { return tqa::CVersionInfo().Extract(wmissing.c_str()); }, "CVersionInfo::Extract: cannot open " + missing},
      {[&] { return tqa::CVersionInfo().Load(wmissing.c_str()); }, "CVersionInfo::Load: cannot open " + missing},
      {[&] {
         auto f = View(junk);
         return tqa::CVersionInfo().Extract(&f);
       },
       "CVersionInfo::Extract: no version resource in the module"},
      {[&] {
         auto f = View(cut);
         return tqa::CVersionInfo().Load(&f);
       },
       "CVersionInfo::Load: the version block is cut short or damaged"},
      {[&] {
         tqa::CMemFile module;
         module.Write(varFirst_->pe.data(), static_cast<uint32_t>(varFirst_->pe.size()));
         return bigger.Update(&module);
       },
       fmt::format("CVersionInfo::Update: the block of {} bytes does not fit the resource of {} bytes",
                   stringFirst_->raw.size(), varFirst_->raw.size())},
  };
  for (const auto& c : cases) {
    tqatest::LogCapture log;
    EXPECT_FALSE(c.call());
    EXPECT_TRUE(tqatest::IsStampedLine(log.Take(), c.line)) << c.line;
  }
}
