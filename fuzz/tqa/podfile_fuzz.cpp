// Arbitrary bytes loaded as a POD table (with and without a required header, chosen by
// the first byte), its column attributes and cells read, cells changed through the row
// and diff caches, and small tables saved and loaded again, which must keep their cells.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/podfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  if (size == 0) return 0;
  tqa::CFileSystem* fs = tqa::fileSystem();
  const std::wstring path = fs->GetTempFilename();
  if (path.empty()) return 0;
  {
    std::unique_ptr<tqa::IFile> f = fs->OpenFile(path, tqa::CreateAlways | tqa::Write);
    if (!f) std::abort();
    f->Write(data + 1, static_cast<uint32_t>(size - 1));
  }
  {
    tqa::CPODFile t;
    if (t.Load(fs, path, (data[0] & 1) != 0)) {
      if (!t.IsOpen() || t.nParams() > tqa::CPODFile::kMaxColumns) std::abort();
      const unsigned rows = t.nDPs(), cols = t.nParams();
      for (unsigned c = 0; c < cols; ++c) {
        char* name = nullptr;
        if (!t.GetColumnInfo(c, &name, nullptr, nullptr, nullptr) || name == nullptr || std::strlen(name) > 127)
          std::abort();
      }
      const unsigned step = rows > 300 ? rows / 300 : 1;
      for (unsigned r = 0; r < rows; r += step)
        for (unsigned c = 0; c < cols && c < 8; ++c) {
          const char* v = t.GetValue(c, r);
          if (v == nullptr || std::strlen(v) > 255) std::abort();
          if ((r + c) % 3 == 0) t.PutValue(c, r, "x");
          (void)static_cast<int>(t[c][r]);
        }
      if (rows <= 200 && cols <= 16) {
        std::vector<std::string> before;
        for (unsigned r = 0; r < rows; ++r)
          for (unsigned c = 0; c < cols; ++c) before.emplace_back(t.GetValue(c, r));
        if (t.Save(fs, path, false, false)) {
          // A table without columns saves its header only: no rows come back.
          if (t.nDPs() != (cols == 0 ? 0 : rows) || t.nParams() != cols) std::abort();
          size_t k = 0;
          for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < cols; ++c)
              if (before[k++] != t.GetValue(c, r)) std::abort();
        }
      }
    }
  }
  fs->RemoveFile(path);
  return 0;
}
