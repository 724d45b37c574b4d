// A host of the installed kit: text conversion of libtqa.so, the units and the record
// factory of libtqareduce.so (a record made in the library and cast in the host, so the
// type information crosses the boundary), the format registry of libtqafile.so and the
// tag dictionary it fills at load, the flat functions from C (flat.c), a list model of
// libtqaui.so when the host names it, and otherwise neither it nor Qt in the process. It
// names the files the dynamic loader took each library from, found through the run paths
// alone.

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tqa/strings.h"
#include "tqa/tagfile.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/units.h"
#include "tqareduce/workspace.h"
#include "tqafile/imagerfilefactory.h"
#ifdef TQA_SDK_HAS_TQAUI
#include "tqaui/dialoghelpers.h"
#include "tqaui/valuelistmodels.h"
#endif

extern "C" int FlatFunctionsWork(void);

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

void PrintModule(const char* label, const void* symbol) {
  Dl_info info{};
  const bool found = dladdr(symbol, &info) != 0 && info.dli_fname != nullptr;
  std::printf("%s: %s\n", label, found ? info.dli_fname : "?");
}

#ifndef TQA_SDK_HAS_TQAUI
// Whether a module whose file name holds `part` is loaded.
bool Loaded(const char* part) {
  struct Search {
    const char* part;
    bool found;
  } search{part, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, s->part) != nullptr) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}
#endif

}  // namespace

int main() {
  // "Té 🔥": two bytes, then four that become a surrogate pair.
  const std::string text = "T\xC3\xA9 \xF0\x9F\x94\xA5";
  const std::wstring wide = tqa::towide(text);
  Check(wide == std::wstring{L'T', wchar_t(0xE9), L' ', wchar_t(0xD83D), wchar_t(0xDD25)}, "towide");
  Check(tqa::toutf8(wide) == text, "toutf8");

  Check(std::string(tqa::reduce::UnitToString(tqa::EUnit::TemperatureUser)) == "Temperature (User)",
        "UnitToString");
  const std::shared_ptr<tqa::reduce::IReduceObject> record =
      tqa::reduce::reduceObjectFactory()->CreateByName("Workspace");
  Check(dynamic_cast<tqa::reduce::CWorkspaceReduceObject*>(record.get()) != nullptr, "CreateByName");
  Check(tqa::reduce::reduceObjectFactory()->Create<tqa::reduce::CWorkspaceReduceObject>() != nullptr, "Create<T>");

  tqa::file::CImagerFileFactory* formats = tqa::file::imagerFileFactory();
  Check(formats != nullptr && formats == tqa::file::imagerFileFactory(), "imagerFileFactory");
  unsigned tag = 0;
  Check(tqa::GetTagFile().FindTag("xPixls", tag) &&
            tqa::GetTagFile().GetTagEntry(tag).GetLocation() == tqa::CTagEntry::LocationHeader,
        "built-in tag dictionary");

  Check(FlatFunctionsWork() != 0, "flat functions");

  std::string (*toutf8)(std::wstring_view) = &tqa::toutf8;
  PrintModule("tqa", reinterpret_cast<const void*>(toutf8));
  PrintModule("tqareduce", reinterpret_cast<const void*>(&tqa::reduce::UnitToString));
  PrintModule("tqafile", reinterpret_cast<const void*>(&tqa::file::imagerFileFactory));
#ifdef TQA_SDK_HAS_TQAUI
  // A Qt model made in the host: its meta-object and vtable come from the library.
  StringListModel strings;
  strings.append("a");
  Check(strings.size() == 1 && strings.metaObject()->className() == std::string("StringListModel"), "StringListModel");
  PrintModule("tqaui", reinterpret_cast<const void*>(&DisconnectDialogButtonBox));
#else
  // A host that does not name the component library does not carry it or Qt along.
  Check(!Loaded("libtqaui") && !Loaded("libQt6"), "no component library and no Qt loaded");
#endif
  if (failures != 0) return 1;
  std::printf("host ok\n");
  return 0;
}
