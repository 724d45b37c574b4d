// Resources compiled into this program and into a module it loads, listed and read
// through exeResources(), an explicit module handle, and a module name.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/rfsfilesystem.h"

using tqa::CRFSFileSystem;
using Entry = tqa::IFileSystem::CDirectoryEntry;

namespace {

std::string ReadAll(tqa::IFile& f) {
  std::string out;
  char buf[700];
  while (uint32_t n = f.Read(buf, sizeof buf)) out.append(buf, n);
  return out;
}

std::vector<std::wstring> Paths(tqa::IFileSystem& fs, const std::wstring& dir) {
  std::vector<std::wstring> out;
  for (const Entry& e : fs.GetDirectoryListing(dir, L"*").entries) out.push_back(e.path);
  return out;
}

}  // namespace

TEST(Rfs, ExecutableResourcesInEnumerationOrder) {
  CRFSFileSystem* fs = tqa::exeResources();
  ASSERT_EQ(fs, tqa::exeResources());
  // String types first, then integer types ascending: RCDATA is 10, HTML 23.
  EXPECT_EQ(Paths(*fs, L"/"), (std::vector<std::wstring>{L"/PALETTES", L"/RCDATA", L"/HTML", L"/#300"}));
  // Named entries first (ASCII case ignored), then integer identifiers.
  EXPECT_EQ(Paths(*fs, L"/RCDATA"),
            (std::vector<std::wstring>{L"/RCDATA/DATA.BIN", L"/RCDATA/SETTINGS.XML", L"/RCDATA/#101"}));
  EXPECT_EQ(Paths(*fs, L"/#300"), (std::vector<std::wstring>{L"/#300/Alpha", L"/#300/#7"}));

  const Entry settings = fs->GetInfo(L"/rcdata/settings.xml");
  EXPECT_EQ(settings.attributes, 2u);
  EXPECT_EQ(settings.name, L"SETTINGS.XML");
  EXPECT_EQ(settings.properties.GetValue("ResourceType"), "#10");
  EXPECT_EQ(settings.properties.GetValue("ResourceName"), "SETTINGS.XML");
  EXPECT_EQ(settings.properties.GetValue("GZFilter"), "0");
  EXPECT_EQ(static_cast<void*>(Entry(settings).properties["Module"]), CRFSFileSystem::ExecutableModule());
  EXPECT_EQ(fs->GetInfo(L"/RCDATA/#101").properties.GetValue("ResourceName"), "#101");
  EXPECT_EQ(fs->GetInfo(L"/#300/#7").properties.GetValue("ResourceType"), "#300");

  auto f = fs->OpenFile(L"/RCDATA/SETTINGS.XML", tqa::OpenExisting | tqa::Read);
  ASSERT_TRUE(f);
  EXPECT_EQ(ReadAll(*f), "<settings answer=\"42\"/>\n");
  // A private copy: writing to it never changes the module.
  f->SeekToBegin();
  EXPECT_EQ(f->Write("X", 1), 1u);
  f = fs->OpenFile(L"/RCDATA/SETTINGS.XML", tqa::OpenExisting | tqa::Read);
  EXPECT_EQ(ReadAll(*f).substr(0, 2), "<s");
  f = fs->OpenFile(L"/#300/#7", tqa::Read);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetSize(), 0);
}

TEST(Rfs, GzipResourceReadsUncompressed) {
  CRFSFileSystem* fs = tqa::exeResources();
  const Entry data = fs->GetInfo(L"/RCDATA/DATA.BIN");
  ASSERT_EQ(data.attributes, 2u);
  EXPECT_EQ(data.properties.GetValue("GZFilter"), "1");
  EXPECT_EQ(data.properties.GetValue("ResourceName"), "DATA.BIN.GZ");
  const std::string expected = tqatest::ReadText(TQA_RFS_DATA);
  EXPECT_LT(data.size, static_cast<int64_t>(expected.size()));  // the stored, compressed size
  auto f = fs->OpenFile(L"/RCDATA/DATA.BIN", tqa::OpenExisting | tqa::Read);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetSize(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(ReadAll(*f), expected);
  // Without Read the gzip file takes no data.
  f = fs->OpenFile(L"/RCDATA/DATA.BIN", tqa::OpenExisting);
  ASSERT_TRUE(f);
  char b;
  EXPECT_EQ(f->Read(&b, 1), 0u);
}

TEST(Rfs, ReadOnlyAndNames) {
  CRFSFileSystem* fs = tqa::exeResources();
  EXPECT_EQ(fs->OpenFile(L"/RCDATA", tqa::Read), nullptr);  // an implicit directory
  EXPECT_EQ(fs->OpenFile(L"/RCDATA/NOPE", tqa::Read), nullptr);
  EXPECT_FALSE(fs->RemoveFile(L"/RCDATA/SETTINGS.XML"));
  EXPECT_TRUE(fs->FileExists(L"/RCDATA/SETTINGS.XML"));
  EXPECT_FALSE(fs->MakeDir(L"/x", true));
  EXPECT_FALSE(fs->RemoveDir(L"/RCDATA", true));
  EXPECT_EQ(fs->GetCapabilities(), 0u);
  EXPECT_EQ(CRFSFileSystem::ResourceName(CRFSFileSystem::IntResource(10), L"APP"), L"/RCDATA/APP");
  EXPECT_EQ(CRFSFileSystem::ResourceName(CRFSFileSystem::IntResource(300), CRFSFileSystem::IntResource(7)),
            L"/#300/#7");
  EXPECT_EQ(CRFSFileSystem::ResourceName(L"PALETTES", L"x.gz"), L"/PALETTES/x.gz");
  ASSERT_TRUE(fs->SetCurrentWorkingDirectory(L"/RCDATA"));
  CRFSFileSystem copy = *fs;
  EXPECT_EQ(copy.GetCurrentWorkingDirectory(), L"/RCDATA/");
  auto f = copy.OpenFile(L"#101", tqa::Read);
  ASSERT_TRUE(f);
  EXPECT_EQ(ReadAll(*f), "integer identifier 101");
  ASSERT_TRUE(fs->SetCurrentWorkingDirectory(L"/"));
}

TEST(Rfs, ExplicitModuleHandles) {
  // This program's own handle, found from one of its addresses, gives the same table.
  static const int here = 0;
  void* self = CRFSFileSystem::ModuleOf(&here);
  ASSERT_EQ(self, CRFSFileSystem::ExecutableModule());
  CRFSFileSystem mine(self);
  EXPECT_EQ(Paths(mine, L"/RCDATA").size(), 3u);

  // A shared module with resources of its own, by handle and by name.
  void* lib = dlopen(TQA_RFS_MODULE, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  CRFSFileSystem byName;
  const std::string file = std::string(TQA_RFS_MODULE).substr(std::string(TQA_RFS_MODULE).rfind('/') + 1);
  const size_t before = Paths(byName, L"/RCDATA").size();
  byName.AddModule(std::wstring(file.begin(), file.end()).c_str());
  EXPECT_EQ(Paths(byName, L"/RCDATA").size(), before + 1);
  auto f = byName.OpenFile(L"/RCDATA/MODULE.TXT", tqa::Read);
  ASSERT_TRUE(f);
  EXPECT_EQ(ReadAll(*f), "from the module");
  void* handle = Entry(byName.GetInfo(L"/RCDATA/MODULE.TXT")).properties["Module"];
  EXPECT_NE(handle, self);
  CRFSFileSystem only(handle);
  EXPECT_EQ(Paths(only, L"/"), (std::vector<std::wstring>{L"/RCDATA"}));
  // A name that is not loaded stands for the executable.
  CRFSFileSystem missing;
  missing.AddModule(L"libnot-loaded-anywhere.so");
  EXPECT_EQ(Paths(missing, L"/RCDATA").size(), 3u);  // the executable's (listed once)
  EXPECT_FALSE(missing.FileExists(L"/RCDATA/MODULE.TXT"));
  dlclose(lib);
}
