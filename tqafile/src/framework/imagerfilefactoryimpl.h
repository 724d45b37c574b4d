#pragma once
// The one implementation of the format registry: the named-class registry of format
// classes with their hooks, and the preference list that breaks ties when a format is
// chosen for writing. Tests make their own; the process has one, imagerFileFactory().

#include <string>
#include <vector>

#include "tqa/namedclassfactory.h"
#include "tqafile/imagerfilefactory.h"

namespace tqa::file {

class CImagerFileFactoryImpl
    : public CImagerFileFactory,
      public TNamedClassFactory<IImagerFile, TNamedClassFactoryRawPtrCreatePolicy<IImagerFile>,
                                SImagerFileFactoryExtraStuff> {
 public:
  using Entry = SEntry;
  using CreateFunction = CImagerFileFactory::CreateFunction;
  using DestroyFunction = CImagerFileFactory::DestroyFunction;

  CImagerFileFactoryImpl();
  ~CImagerFileFactoryImpl() override;

  bool preferQmsFormat() override;
  void setPreferQmsFormat(bool prefer) override;
  void formats(std::vector<std::string>& names) override;
  void writableFormats(std::vector<std::string>& names) override;
  void setFormatPreference(const std::vector<std::string>& names) override;
  void formatPreference(std::vector<std::string>& names) override;
  bool CanOpen(IFile* file, uint32_t flags) override;
  bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  std::shared_ptr<IImagerFile> Open(std::unique_ptr<IFile>&& file, uint32_t flags) override;
  std::shared_ptr<IImagerFile> Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  std::shared_ptr<IImagerFile> OpenRaw(std::unique_ptr<IFile>&& data, std::unique_ptr<IFile>&& info) override;
  std::shared_ptr<IImagerFile> OpenRaw(IFileSystem* fs, const std::wstring& dataPath,
                                       const std::wstring& infoPath) override;
  std::shared_ptr<IImagerFile> Create(std::unique_ptr<IFile>&& file, reduce::CReduceObjectArray& records,
                                      uint32_t flags, const char* format) override;
  std::shared_ptr<IImagerFile> Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                                      uint32_t flags, const char* format) override;
  bool GetDefaultExtension(std::wstring& extension, reduce::CReduceObjectArray& records, uint32_t flags,
                           const char* format) override;
  bool GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path,
                  uint32_t flags) override;
  bool Register(const std::string& name, CreateFunction create, DestroyFunction destroy,
                SImagerFileFactoryExtraStuff::CanOpenFunction canOpen,
                SImagerFileFactoryExtraStuff::CanOpenFileFunction canOpenFile,
                SImagerFileFactoryExtraStuff::CanCreateFunction canCreate,
                SImagerFileFactoryExtraStuff::GetDefaultExtensionFunction getDefaultExtension,
                SImagerFileFactoryExtraStuff::GetFileSetFunction getFileSet) override;

  // The entry that writes these records best, or null: the highest positive score; among
  // equal ones the requested name (ASCII case ignored), else the preference list, else
  // the first registered.
  const Entry* ChooseWritableFormat(reduce::CReduceObjectArray& records, uint32_t flags, const char* format) const;

 private:
  // A new object of the entry, owned through its virtual destructor.
  std::shared_ptr<IImagerFile> Make(const Entry& entry) const;

  std::vector<std::string> preference_;
};

}  // namespace tqa::file
