// Flat functions of the extraction options and of the format registry.

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tqa/flatguard.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile_imagerfile.h"

namespace {

using Options = tqa::file::IImagerFile::SExtractOptions;
using Names = std::vector<std::string>;

// The handle is the address of the options object itself. A null handle stays null, so callers
// test it before they dereference the result.
Options* Of(tqafileImagerFileExtractOptions h) { return reinterpret_cast<Options*>(h); }

// The host's callback with its user pointer, shared by every copy of the progress
// delegate: the delegate's operations add and drop a reference, the last frees it.
struct SProgressHolder {
  tqafileImagerFileProgressFn callback;
  void* user;
  // Starts at one for the delegate that setProgressCallback stores, so installing it needs no
  // AddReference.
  std::atomic<uint32_t> references{1};
};

// Relaxed order is enough, because whoever copies a delegate already holds a reference that keeps
// the holder alive.
void* AddReference(void* context) {
  static_cast<SProgressHolder*>(context)->references.fetch_add(1, std::memory_order_relaxed);
  return context;
}

void DropReference(void* context) {
  auto* holder = static_cast<SProgressHolder*>(context);
  // fetch_sub returns the count before the drop, so 1 means this was the last reference. The
  // acquire-release order makes every other thread's use of the holder finish before the delete.
  if (holder->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete holder;
}

// Delegates keep the address of this table, so it needs static storage that outlives them.
constexpr tqaDelegateOps kProgressOps{&AddReference, &DropReference};

// The delegate's invoke, in the form the extraction calls it.
bool Report(void* context, uint32_t done, uint32_t total) {
  const auto* holder = static_cast<const SProgressHolder*>(context);
  return holder->callback(done, total, holder->user);
}

template <class R, class Get>
R Read(tqafileImagerFileExtractOptions h, R failure, Get get) noexcept {
  // The getter runs without a guard inside a noexcept function, so it must not throw: an exception
  // here would end the process.
  return h == nullptr ? failure : get(*Of(h));
}

// A new string array of what fill puts into it; null when it cannot be made.
template <class Fill>
tqaStringArray NewNames(Fill fill) noexcept {
  // The unique_ptr owns the list while fill runs, so an exception frees it. Only a complete list
  // is released to the caller, who then owns it.
  return tqa::flat::Guarded(static_cast<tqaStringArray>(nullptr), [&] {
    auto names = std::make_unique<Names>();
    fill(*tqa::file::imagerFileFactory(), *names);
    return reinterpret_cast<tqaStringArray>(names.release());
  });
}

}  // namespace

extern "C" {

tqafileImagerFileExtractOptions tqafileImagerFileExtractOptions_Alloc(void) {
  // Running out of memory gives null through nothrow; the guard is for an exception from the
  // constructor of the options.
  return tqa::flat::Guarded(static_cast<tqafileImagerFileExtractOptions>(nullptr), [] {
    return reinterpret_cast<tqafileImagerFileExtractOptions>(new (std::nothrow) Options());
  });
}

void tqafileImagerFileExtractOptions_Free(tqafileImagerFileExtractOptions options) {
  tqa::flat::Guarded([&] { delete Of(options); });
}

void tqafileImagerFileExtractOptions_Abort(tqafileImagerFileExtractOptions options) {
  // An atomic store, so another thread may call this while an extraction reads the flag. No
  // function here clears it again.
  if (options != nullptr) Of(options)->abort.store(true);
}

int32_t tqafileImagerFileExtractOptions_preset(tqafileImagerFileExtractOptions options) {
  return Read(options, int32_t{-1}, [](const Options& o) { return o.preset; });
}
void tqafileImagerFileExtractOptions_setPreset(tqafileImagerFileExtractOptions options, int32_t preset) {
  if (options != nullptr) Of(options)->preset = preset;
}
uint32_t tqafileImagerFileExtractOptions_startFrame(tqafileImagerFileExtractOptions options) {
  return Read(options, uint32_t{0}, [](const Options& o) { return o.startFrame; });
}
void tqafileImagerFileExtractOptions_setStartFrame(tqafileImagerFileExtractOptions options, uint32_t frame) {
  if (options != nullptr) Of(options)->startFrame = frame;
}
uint32_t tqafileImagerFileExtractOptions_endFrame(tqafileImagerFileExtractOptions options) {
  return Read(options, uint32_t{0}, [](const Options& o) { return o.endFrame; });
}
void tqafileImagerFileExtractOptions_setEndFrame(tqafileImagerFileExtractOptions options, uint32_t frame) {
  if (options != nullptr) Of(options)->endFrame = frame;
}
uint32_t tqafileImagerFileExtractOptions_decimation(tqafileImagerFileExtractOptions options) {
  return Read(options, uint32_t{0}, [](const Options& o) { return o.decimation; });
}
void tqafileImagerFileExtractOptions_setDecimation(tqafileImagerFileExtractOptions options, uint32_t n) {
  if (options != nullptr) Of(options)->decimation = n;
}

char* tqafileImagerFileExtractOptions_preferredFormat(tqafileImagerFileExtractOptions options) {
  return Read(options, static_cast<char*>(nullptr), [](const Options& o) {
    // Null stands for a null handle as well as for no preferred format, so the host cannot tell
    // the two apart.
    return o.preferredFormat.empty() ? nullptr : tqaStrDup(o.preferredFormat.c_str());
  });
}
void tqafileImagerFileExtractOptions_setPreferredFormat(tqafileImagerFileExtractOptions options, const char* name) {
  if (options == nullptr) return;
  // Assigning the string may allocate and throw, and no exception may cross into C code. A null
  // name clears the preference.
  tqa::flat::Guarded([&] {
    if (name != nullptr)
      Of(options)->preferredFormat = name;
    else
      Of(options)->preferredFormat.clear();
  });
}

void tqafileImagerFileExtractOptions_setProgressCallback(tqafileImagerFileExtractOptions options,
                                                         tqafileImagerFileProgressFn callback, void* user) {
  if (options == nullptr) return;
  Options& o = *Of(options);
  tqaDelegate installed{};
  // A null callback skips this block and leaves the delegate empty, which removes the old callback
  // below.
  if (callback != nullptr) {
    auto* holder = new (std::nothrow) SProgressHolder{callback, user};
    // Out of memory: the old callback stays, as if the call had not happened.
    if (holder == nullptr) return;
    // Stored as a plain function pointer; whoever calls it must cast it back to the exact
    // signature of Report.
    installed.invoke = reinterpret_cast<void (*)()>(&Report);
    installed.context = holder;
    installed.ops = &kProgressOps;
  }
  // The old delegate is dropped only once the new one is ready. An extraction that copied the old
  // one keeps its own reference, so its holder stays alive.
  if (o.progress.ops != nullptr) tqaDelegate_Destroy(o.progress);
  o.progress = installed;
}

tqaStringArray tqafileImagerFileFactory_formats(void) {
  return NewNames([](tqa::file::CImagerFileFactory& f, Names& n) { f.formats(n); });
}
tqaStringArray tqafileImagerFileFactory_writableFormats(void) {
  return NewNames([](tqa::file::CImagerFileFactory& f, Names& n) { f.writableFormats(n); });
}
tqaStringArray tqafileImagerFileFactory_formatPreference(void) {
  return NewNames([](tqa::file::CImagerFileFactory& f, Names& n) { f.formatPreference(n); });
}
void tqafileImagerFileFactory_setFormatPreference(tqaStringArray names) {
  // A null array is ignored and does not reset the preference. Any other must be a list as
  // NewNames makes it, since the cast takes it for one.
  if (names == nullptr) return;
  tqa::flat::Guarded(
      [&] { tqa::file::imagerFileFactory()->setFormatPreference(*reinterpret_cast<const Names*>(names)); });
}
bool tqafileImagerFileFactory_preferQmsFormat(void) {
  // False is also the answer when the call fails inside the guard.
  return tqa::flat::Guarded(false, [] { return tqa::file::imagerFileFactory()->preferQmsFormat(); });
}
void tqafileImagerFileFactory_setPreferQmsFormat(bool prefer) {
  tqa::flat::Guarded([&] { tqa::file::imagerFileFactory()->setPreferQmsFormat(prefer); });
}

}  // extern "C"
