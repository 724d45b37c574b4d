#pragma once
// A read-only file system over the resources compiled into modules (tqa_add_resources in
// CMake): every resource appears as the file /TYPE/NAME. Opening one gives a private
// in-memory copy, decompressed when the resource's name ends in ".gz" (the extension is
// dropped from the path). Integer types and names read "#n"; the predefined types by
// their names (RCDATA for 10...). A module handle is the module's load base; null stands
// for the executable.

#include <cstdint>
#include <string>

#include "tqa/export.h"
#include "tqa/flatfilesystem.h"
#include "tqa_resources.h"

namespace tqa {

class TQA_API CRFSFileSystem : public CFlatFileSystem {
 public:
  CRFSFileSystem();
  explicit CRFSFileSystem(void* module);
  CRFSFileSystem(const CRFSFileSystem& other);
  CRFSFileSystem& operator=(const CRFSFileSystem& other);
  ~CRFSFileSystem() override;

  // Appends every resource of the module (null: the executable) to the table.
  void AddModule(void* module);
  // The same for the loaded module of that file name; one that is not loaded stands
  // for the executable.
  void AddModule(const wchar_t* moduleName);
  // "/" + type text + "/" + name text, before any ".gz" removal. An argument below
  // 0x10000 as a pointer value is an integer identifier (see IntResource).
  static std::wstring ResourceName(const wchar_t* type, const wchar_t* name);
  static const wchar_t* IntResource(uint16_t id) { return reinterpret_cast<const wchar_t*>(uintptr_t{id}); }
  // The module handle of the executable and of the module holding an address.
  static void* ExecutableModule();
  static void* ModuleOf(const void* address);

  uint32_t GetCapabilities() override { return 0; }
  std::unique_ptr<IFile> OpenFile(const std::wstring& path, uint32_t mode) override;
  bool RemoveFile(const std::wstring&) override { return false; }
  bool MakeDir(const std::wstring&, bool) override { return false; }
  bool RemoveDir(const std::wstring&, bool) override { return false; }
};

// The resources of the running program's executable, filled on first use.
TQA_API CRFSFileSystem* exeResources();

}  // namespace tqa
