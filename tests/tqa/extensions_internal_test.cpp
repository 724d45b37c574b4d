// The loader's name patterns and the folder it finds for a module. The loading itself is
// tested through a host process in tests/tqareduce/extensions_test.cpp.

#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/extensions.h"

namespace fs = std::filesystem;
using tqa::platform::MatchesIgnoringCase;
using tqa::platform::ModuleFolder;

TEST(ExtensionLoader, NamePatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"libtqareduce*.so", "libtqareduce.so", true},
      {"libtqareduce*.so", "libtqareduce_extra.so", true},
      {"libtqareduce*.so", "LIBTQAREDUCE_EXTRA.SO", true},
      {"libtqareduce*.so", "libtqareduce.so.1", false},
      {"libtqareduce*.so", "libtqareduc.so", false},
      {"libtqareduce*.so", "libtqareduceso", false},  // head and tail may not overlap
      {"libtqareduce*.so", "xlibtqareduce.so", false},
      {"libtqareduce.so", "LibTqaReduce.so", true},
      {"libtqareduce.so", "libtqareduce.so ", false},
      {"libtqa.reduce.*.NET.so", "libtqa.reduce.x64.NET.so", true},
      {"libtqa.reduce.*.NET.so", "libtqa.reduce..net.so", true},
      {"libtqa.reduce.*.NET.so", "libtqa.reduce.NET.so", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      // Only ASCII letters fold; other bytes compare exactly.
      {"lib\xc3\xa9*.so", "lib\xc3\x89x.so", false},
      {"lib[*.so", "lib{x.so", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesIgnoringCase(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(ExtensionLoader, FolderOfAModule) {
  // The library's code is linked into this program: its folder is the program's.
  static const int inProgram = 0;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(ModuleFolder(&inProgram), self.parent_path().string());
  EXPECT_EQ(ModuleFolder(reinterpret_cast<const void*>(&MatchesIgnoringCase)), self.parent_path().string());

  // A shared library's folder holds its file. The function is one no sanitizer
  // intercepts: an interceptor linked into the program (clang's runtimes are) would give
  // the program's folder.
  const std::string libc = ModuleFolder(reinterpret_cast<const void*>(&::gnu_get_libc_version));
  ASSERT_FALSE(libc.empty());
  bool found = false;
  for (const auto& entry : fs::directory_iterator(libc)) {
    found = found || entry.path().filename().string().rfind("libc.so", 0) == 0;
  }
  EXPECT_TRUE(found) << libc;

  EXPECT_EQ(ModuleFolder(nullptr), "");
  EXPECT_EQ(ModuleFolder(reinterpret_cast<const void*>(uintptr_t{16})), "");
}
