#pragma once
// The process-wide registry of file formats, imagerFileFactory(). Each format registers
// once, by name, with a function that makes an object of its class and up to five static
// hooks; the registry opens a file by asking the formats in registration order and
// creates one for writing with the format that scores best. Extension libraries
// (libtqafile*.so beside libtqafile.so) are loaded by the first call and register from
// their own static initialisers, so their formats come before the built-in ones and an
// extension may take a built-in format's name.
//
// Objects the registry returns are owned by std::shared_ptr and deleted through their
// virtual destructor; the registered destroy function is kept and never called.
// Registration happens while libraries load; afterwards the registry is only read and
// takes no lock.

#include <memory>
#include <string>
#include <vector>

#include "tqa/ifile.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"

namespace tqa::file {

// The hooks of one format, in this order; each may be null. A CanOpenFile hook may move
// the stream and its swapBytes flag: the registry restores both.
struct TQAFILE_API SImagerFileFactoryExtraStuff {
  using CanOpenFunction = bool (*)(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  using CanOpenFileFunction = bool (*)(IFile* file, uint32_t flags);
  using GetFileSetFunction = bool (*)(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path,
                                      uint32_t flags);
  using CanCreateFunction = IImagerFile::ECanCreateResult (*)(reduce::CReduceObjectArray& records, uint32_t flags);
  using GetDefaultExtensionFunction = std::wstring (*)(reduce::CReduceObjectArray& records, uint32_t flags);

  constexpr SImagerFileFactoryExtraStuff() noexcept = default;
  constexpr SImagerFileFactoryExtraStuff(CanOpenFunction canOpen_, CanOpenFileFunction canOpenFile_,
                                         GetFileSetFunction getFileSet_, CanCreateFunction canCreate_,
                                         GetDefaultExtensionFunction getDefaultExtension_) noexcept
      : canOpen(canOpen_),
        canOpenFile(canOpenFile_),
        getFileSet(getFileSet_),
        canCreate(canCreate_),
        getDefaultExtension(getDefaultExtension_) {}
  constexpr SImagerFileFactoryExtraStuff(const SImagerFileFactoryExtraStuff&) noexcept = default;
  constexpr SImagerFileFactoryExtraStuff& operator=(const SImagerFileFactoryExtraStuff&) noexcept = default;

  CanOpenFunction canOpen = nullptr;
  CanOpenFileFunction canOpenFile = nullptr;
  GetFileSetFunction getFileSet = nullptr;
  CanCreateFunction canCreate = nullptr;
  GetDefaultExtensionFunction getDefaultExtension = nullptr;
};

class TQAFILE_API CImagerFileFactory {
 public:
  using CreateFunction = IImagerFile* (*)();
  using DestroyFunction = void (*)(IImagerFile*);

  virtual ~CImagerFileFactory();
  // By the preference list: true at its first "QMS", false at its first "KVMOV" or when
  // it holds neither.
  virtual bool preferQmsFormat() = 0;
  // The whole preference list becomes "TIFF", "QMS", "KVMOV", "SEQ-OSP" (true) or
  // "TIFF", "KVMOV", "QMS", "SEQ-OSP" (false).
  virtual void setPreferQmsFormat(bool prefer) = 0;
  // Every registered name in registration order, replacing the vector's content.
  virtual void formats(std::vector<std::string>& names) = 0;
  // Appends the names of the formats that can write (those with a CanCreate hook).
  virtual void writableFormats(std::vector<std::string>& names) = 0;
  // The names that break ties when a format is chosen for writing.
  virtual void setFormatPreference(const std::vector<std::string>& names) = 0;
  virtual void formatPreference(std::vector<std::string>& names) = 0;
  // Probes leave the stream's position and swapBytes flag as they found them.
  virtual bool CanOpen(IFile* file, uint32_t flags) = 0;
  virtual bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) = 0;
  // The first format, in registration order, whose probe accepts the stream and whose
  // Open takes it. When nothing takes it the stream stays in the caller's pointer, with
  // its position and flag restored.
  virtual std::shared_ptr<IImagerFile> Open(std::unique_ptr<IFile>&& file, uint32_t flags) = 0;
  virtual std::shared_ptr<IImagerFile> Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) = 0;
  // Raw frames with their information side file (tqafile/rawfile.h), opened with no
  // flags; empty when the open fails (the streams are released).
  virtual std::shared_ptr<IImagerFile> OpenRaw(std::unique_ptr<IFile>&& data, std::unique_ptr<IFile>&& info) = 0;
  virtual std::shared_ptr<IImagerFile> OpenRaw(IFileSystem* fs, const std::wstring& dataPath,
                                               const std::wstring& infoPath) = 0;
  // With the best-scoring format (format: a requested name, or null). The path form
  // appends the format's default extension to the path.
  virtual std::shared_ptr<IImagerFile> Create(std::unique_ptr<IFile>&& file, reduce::CReduceObjectArray& records,
                                              uint32_t flags, const char* format) = 0;
  virtual std::shared_ptr<IImagerFile> Create(IFileSystem* fs, const std::wstring& path,
                                              reduce::CReduceObjectArray& records, uint32_t flags,
                                              const char* format) = 0;
  // False, leaving the string alone, when no format qualifies for writing.
  virtual bool GetDefaultExtension(std::wstring& extension, reduce::CReduceObjectArray& records, uint32_t flags,
                                   const char* format) = 0;
  // Decided by the first format whose CanOpen hook accepts the path.
  virtual bool GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path,
                          uint32_t flags) = 0;
  // False for a name registered already (silently) and for a CanCreate hook without a
  // GetDefaultExtension hook (logged). The hooks come in another order than in
  // SImagerFileFactoryExtraStuff.
  virtual bool Register(const std::string& name, CreateFunction create, DestroyFunction destroy,
                        SImagerFileFactoryExtraStuff::CanOpenFunction canOpen,
                        SImagerFileFactoryExtraStuff::CanOpenFileFunction canOpenFile,
                        SImagerFileFactoryExtraStuff::CanCreateFunction canCreate,
                        SImagerFileFactoryExtraStuff::GetDefaultExtensionFunction getDefaultExtension,
                        SImagerFileFactoryExtraStuff::GetFileSetFunction getFileSet) = 0;

  // The create and destroy functions of a format class, instantiated in the library that
  // registers it.
  template <class T>
  static IImagerFile* CreateInstance() {
    return new T();
  }
  template <class T>
  static void DestroyInstance(IImagerFile* object) {
    delete dynamic_cast<T*>(object);
  }
};

// The process-wide registry; every call first makes sure the extension libraries have
// been loaded.
TQAFILE_API CImagerFileFactory* imagerFileFactory();
// Runs the extension loader unless it has started already (on this or another thread;
// a caller that finds it started does not wait for it).
TQAFILE_API void EnsureImagerFilePluginsLoaded();
// Loads every libtqafile*.so beside libtqafile.so (the program's folder when the
// library's code is linked into a program) in name order ignoring ASCII case, passing
// over the library itself and the wrapper library libtqafilejni.so; a library that fails
// to load is logged and skipped, none is unloaded. The scan runs once per process: a
// second call does nothing. Always true.
TQAFILE_API bool LoadImagerFilePlugins();

}  // namespace tqa::file
