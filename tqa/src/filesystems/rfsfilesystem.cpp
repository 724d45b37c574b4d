/*
 * Shows the resources of loaded modules as files under paths made of type and name. AddModule
 * takes a snapshot: each enumerated resource becomes an entry whose properties keep the module
 * handle and both identifiers. OpenFile goes the other way, reading those properties back and
 * asking FindResource again, so a resource unregistered since then gives null. What it returns is
 * a copy in memory, wrapped in a decompressing file where the name ended in ".gz".
 */
#include "tqa/rfsfilesystem.h"

#include <charconv>

#include "filesystems/resources.h"
#include "platform/modules.h"
#include "tqa/ascii.h"
#include "tqa/datetime.h"
#include "tqa/gzfile.h"
#include "tqa/memfile.h"
#include "tqa/path.h"
#include "tqa/strings.h"

namespace tqa {

namespace {

// Must keep the numbering of kResourceTypeNames in resources.cpp: a type registered as "RCDATA" is
// parsed to 10 there and gets its name back from slot 10 here.
constexpr const wchar_t* kRfsTypeNames[] = {nullptr, L"CURSOR", L"BITMAP", L"ICON", L"MENU", L"DIALOG", L"STRING",
                                            L"FONTDIR", L"FONT", L"ACCELERATOR", L"RCDATA", L"MESSAGETABLE",
                                            L"GROUP_CURSOR", nullptr, L"GROUP_ICON", nullptr, L"VERSION",
                                            L"DLGINCLUDE", nullptr, L"PLUGPLAY", L"VXD", L"ANICURSOR", L"ANIICON",
                                            L"HTML", L"MANIFEST"};

// A value below 0x10000 is an integer identifier in the place of a pointer, so this must be asked
// before the text is read. Null counts as the integer 0.
bool IsInteger(const wchar_t* id) { return reinterpret_cast<uintptr_t>(id) < 0x10000; }
uint32_t IntegerOf(const wchar_t* id) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id)); }

std::wstring NumberText(uint32_t n) { return L"#" + towide(std::to_string(n)); }

std::wstring TypeText(bool isInteger, uint32_t number, const std::wstring& text) {
  if (!isInteger) return text;
  // Type 10 becomes "RCDATA"; type 13, which has no name, becomes "#13".
  if (number < std::size(kRfsTypeNames) && kRfsTypeNames[number] != nullptr) return kRfsTypeNames[number];
  return NumberText(number);
}

std::wstring JoinResource(const std::wstring& type, const std::wstring& name) {
  return path::MakePath(L"/" + type, name, '/');
}

void* Resolve(void* module) { return module != nullptr ? module : platform::ExecutableModule(); }

}  // namespace

CRFSFileSystem::CRFSFileSystem() : CRFSFileSystem(nullptr) {}
CRFSFileSystem::CRFSFileSystem(void* module) { AddModule(module); }
CRFSFileSystem::CRFSFileSystem(const CRFSFileSystem& other) = default;
CRFSFileSystem& CRFSFileSystem::operator=(const CRFSFileSystem& other) = default;
CRFSFileSystem::~CRFSFileSystem() = default;

void* CRFSFileSystem::ExecutableModule() { return platform::ExecutableModule(); }
void* CRFSFileSystem::ModuleOf(const void* address) { return platform::ModuleOf(address); }

std::wstring CRFSFileSystem::ResourceName(const wchar_t* type, const wchar_t* name) {
  const std::wstring t = IsInteger(type) ? TypeText(true, IntegerOf(type), L"") : std::wstring(type);
  const std::wstring n = IsInteger(name) ? NumberText(IntegerOf(name)) : std::wstring(name);
  return JoinResource(t, n);
}

void CRFSFileSystem::AddModule(void* module) {
  module = Resolve(module);
  if (module == nullptr) return;
  // Taken once, so all the entries of one call share a time.
  const CDateTime now = CDateTime::Now();
  for (const filesystems::ResourceRef& ref : filesystems::EnumerateResources(module)) {
    CDirectoryEntry e;
    e.properties["Module"] = module;
    // Kept in the form ParseResourceId reads back, where the path may show "RCDATA" for "#10".
    e.properties.SetValue("ResourceName", ref.name.text);
    e.properties.SetValue("ResourceType", ref.type.text);
    e.properties["GZFilter"] = 0;
    e.path = JoinResource(TypeText(ref.type.isInteger, ref.type.integer, towide(ref.type.text)), towide(ref.name.text));
    if (ascii_case_equals(path::GetExtension(e.path), L".gz")) {
      // "/RCDATA/skin.xml.gz" is listed as "/RCDATA/skin.xml", while ResourceName keeps the ".gz"
      // that the lookup needs. The size set below is still that of the compressed bytes.
      e.path = path::RemoveExtension(e.path);
      e.properties["GZFilter"] = 1;
    }
    e.name = path::GetFilename(e.path);
    e.attributes = kFile;
    e.size = static_cast<int64_t>(ref.size);
    e.modified = now;
    entries_.push_back(std::move(e));
  }
}

void CRFSFileSystem::AddModule(const wchar_t* moduleName) {
  // A null name stands for the executable, as a null handle does.
  AddModule(moduleName != nullptr ? platform::LoadedModule(toutf8(moduleName)) : nullptr);
}

std::unique_ptr<IFile> CRFSFileSystem::OpenFile(const std::wstring& path, uint32_t mode) {
  const CDirectoryEntry e = GetInfo(GetFullPath(path));
  if (e.attributes != kFile) return nullptr;
  // The module handle is our own hexadecimal text.
  const std::string moduleText = e.properties.GetValue("Module");
  uint64_t module = 0;
  const auto [end, ec] = std::from_chars(moduleText.data(), moduleText.data() + moduleText.size(), module, 16);
  // The text must be a number to its last character before it is used as a handle.
  if (ec != std::errc() || end != moduleText.data() + moduleText.size()) return nullptr;
  filesystems::ResourceRef ref;
  if (!filesystems::FindResource(reinterpret_cast<void*>(static_cast<uintptr_t>(module)),
                                 e.properties.GetValue("ResourceType"), e.properties.GetValue("ResourceName"), ref))
    return nullptr;
  // Checked before the size is narrowed to 32 bits for Write.
  if (ref.size > CMemFile::kMaxSize) return nullptr;
  auto memory = CMemFile::Create();
  if (ref.size > 0 && memory->Write(ref.data, static_cast<uint32_t>(ref.size)) != ref.size) return nullptr;
  // Writing left the position at the end; readers, the decompressing one included, start from the
  // first byte.
  memory->SeekToBegin();
  if (e.properties.GetValue("GZFilter") == "1") return std::make_unique<CGZFile>(std::move(memory), mode);
  return memory;
}

CRFSFileSystem* exeResources() {
  // The executable's resources are read at the first call; tables registered after it do not
  // appear.
  static CRFSFileSystem instance(nullptr);
  return &instance;
}

}  // namespace tqa
