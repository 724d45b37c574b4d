#pragma once
// Thin services over the operating system for hosts: the working set for locked buffers,
// whole pages of virtual memory, registry keys and values, named shared memory, a COM
// scope and a stopwatch.
//
// On Linux the registry is an in-process tree held in memory (lost at exit), the working
// set is a pair of limits kept per process, COM is a per-thread count, and named shared
// memory lives under /dev/shm while the object that created it holds it.

#include <cstdint>
#include <string>

#include "tqa/export.h"

namespace tqa {

// Memory.
TQA_API void lockAlloc(uint64_t size);
TQA_API void lockFree(uint64_t size);
TQA_API void* virtAlloc(uint64_t size);
// Releases the whole block virtAlloc made at address; size is not used.
TQA_API void virtFree(void* address, uint64_t size);
// The working-set limits lockAlloc and lockFree move.
TQA_API bool GetWorkingSetSize(uint64_t& minimum, uint64_t& maximum);

// Registry. Keys are handles; the four roots are 0x80000000 (classes root), 0x80000001
// (current user), 0x80000002 (local machine) and 0x80000003 (users). Results are the
// system's codes.
constexpr int kRegOk = 0;
constexpr int kRegNotFound = 2;
constexpr int kRegAccessDenied = 5;
constexpr int kRegInvalidHandle = 6;
constexpr int kRegInvalidParameter = 87;
constexpr int kRegBadPath = 161;
constexpr int kRegMoreData = 234;
constexpr int kRegNoMoreItems = 259;
constexpr int kRegKeyDeleted = 1018;
inline void* RegRootKey(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWrite = 0x20006;
constexpr uint32_t kKeyAllAccess = 0xF003F;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

TQA_API int RegCopy(void* sourceRoot, const wchar_t* sourceSubKey, void* targetRoot, const wchar_t* targetSubKey);
TQA_API int RegDeleteKeyExW(void* root, const wchar_t* path);
TQA_API int RegEmptyKey(void* key);
TQA_API int RegDeleteValueEx(void* root, const wchar_t* subKey, const wchar_t* valueName);
TQA_API int RegGetValueDWORD(void* root, const wchar_t* subKey, const wchar_t* valueName, uint32_t& value,
                             uint32_t fallback);
TQA_API uint32_t RegGetValueDWORD(void* root, const wchar_t* subKey, const wchar_t* valueName, uint32_t fallback);
// Always leaves buffer terminated (when bufferChars is not 0): a value that does not fit
// with its terminator gives the fallback, cut to the buffer if need be.
TQA_API int RegGetValueStr(void* root, const wchar_t* subKey, const wchar_t* valueName, wchar_t* buffer,
                           uint32_t bufferChars, const wchar_t* fallback);
TQA_API int RegGetValueType(void* root, const wchar_t* subKey, const wchar_t* valueName, uint32_t& type);
TQA_API int RegSetValueDWORD(void* root, const wchar_t* subKey, const wchar_t* valueName, uint32_t value);
TQA_API int RegSetValueStr(void* root, const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text);

// The key primitives the functions above stand on, for hosts that hold keys open.
TQA_API int RegOpenKey(void* root, const wchar_t* subKey, uint32_t access, void*& key);
TQA_API int RegCreateKey(void* root, const wchar_t* subKey, uint32_t access, void*& key);
TQA_API int RegCloseKey(void* key);
TQA_API int RegSetValue(void* key, const wchar_t* valueName, uint32_t type, const void* data, uint32_t bytes);
TQA_API int RegQueryInfoKey(void* key, uint32_t& subKeys, uint32_t& values);

// Named shared memory between processes.
class TQA_API CSharedMemory {
 public:
  CSharedMemory() = default;
  ~CSharedMemory();
  CSharedMemory(const CSharedMemory&) = delete;
  CSharedMemory& operator=(const CSharedMemory&) = delete;

  // A new mapping of size bytes whose name is prefix, or prefix and a random number when
  // prefix is taken.
  bool CreateRandom(const wchar_t* prefix, uint32_t size);
  bool Open(const wchar_t* name);
  void Destroy();
  void* GetBuffer() const { return buffer_; }
  std::wstring GetName() const { return name_; }
  // The name as a system string, made on the first call and kept until Destroy; null while
  // the name is empty.
  wchar_t* GetSysName();

 private:
  wchar_t* sysName_ = nullptr;
  std::wstring name_;
  void* mapping_ = nullptr;
  void* buffer_ = nullptr;
};

// Length in units of a system string (GetSysName).
TQA_API uint32_t SysStringLen(const wchar_t* text);

// Initialises COM on the constructing thread; undone by the destructor when it succeeded.
class TQA_API CCOMScope {
 public:
  explicit CCOMScope(uint32_t flags = 2);
  ~CCOMScope();
  CCOMScope(const CCOMScope&) = delete;
  CCOMScope& operator=(const CCOMScope&) = delete;
  // 0 first initialisation, 1 already initialised alike, 0x80010106 another model.
  int32_t result() const { return result_; }

 private:
  int32_t result_;
};

class TQA_API CStopwatch {
 public:
  CStopwatch();
  void Start();
  void Stop();
  void Reset();
  void Restart();
  double elapsed() const;
  double Lap();
  bool isRunning() const { return running_; }

 private:
  int64_t accumulated_ = 0;
  int64_t started_ = 0;
  int64_t frequency_;
  bool running_ = false;
};

}  // namespace tqa
