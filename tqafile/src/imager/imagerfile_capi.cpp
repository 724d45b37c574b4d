// Flat functions of the imager-file object: each converts its arguments, forwards to one
// operation and converts the result. A null handle gives the operation's neutral result.

#include <fmt/format.h>

#include <memory>
#include <new>
#include <string>

#include "tqa/filesystem.h"
#include "tqa/flatguard.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/urihandler.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile_imagerfile.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/recordhandles.h"
#include "tqareduce/reduceobject.h"

namespace {

using tqa::EUnit;
using tqa::ITypedBuffer;
using tqa::file::CImagerFile;
using tqa::file::IImagerFile;

// Neutral results for a null handle or a failed call, as plain 32-bit numbers because the C side
// knows no enumerations.
constexpr int32_t kNoUnit = static_cast<int32_t>(EUnit::None);
constexpr int32_t kNoScale = static_cast<int32_t>(tqa::ETempType::Error);
constexpr int32_t kNoType = static_cast<int32_t>(tqa::EDataType::None);

// The handle is the object's address under another type. Nothing is looked up, so it has to come
// from tqafileImagerFile_Alloc and not have been freed.
CImagerFile* File(tqafileImagerFile h) { return reinterpret_cast<CImagerFile*>(h); }

// get(file) for a live handle, else failure; failure too when get throws.
template <class R, class Get>
R On(tqafileImagerFile h, R failure, Get get) noexcept {
  CImagerFile* file = File(h);
  if (file == nullptr) return failure;
  // The guard matters because an exception must not cross into a C caller, and leaving a noexcept
  // function by one would end the program. The stated return type makes each result convert to R
  // inside the guard.
  return tqa::flat::Guarded(failure, [&]() -> R { return get(*file); });
}

template <class Do>
void Run(tqafileImagerFile h, Do action) noexcept {
  // With a null handle or a throw there is no result to report, so callers with outputs must give
  // them defaults beforehand, as GetUnit does.
  if (CImagerFile* file = File(h)) tqa::flat::Guarded([&] { action(*file); });
}

// A new holder sharing the buffer (its pointer empty when the buffer is not set).
tqaTypedBufferHandle Held(tqafileImagerFile h, std::shared_ptr<ITypedBuffer> (CImagerFile::*get)() const) noexcept {
  return On(h, static_cast<tqaTypedBufferHandle>(nullptr), [&](CImagerFile& file) {
    // Nothing to hand out (no frame loaded, a load that left no buffer) is null, as for
    // every handle, not a holder of nothing.
    std::shared_ptr<ITypedBuffer> buffer = (file.*get)();
    // An empty buffer is treated like a missing one, so a host that gets a handle has at least one
    // element to read.
    if (buffer == nullptr || buffer->size() == 0) return static_cast<tqaTypedBufferHandle>(nullptr);
    // Each call makes a separate holder on the heap, which the host has to release. The pixels are
    // shared, not copied. If the holder cannot be allocated the result is null.
    return reinterpret_cast<tqaTypedBufferHandle>(new (std::nothrow) std::shared_ptr<ITypedBuffer>(std::move(buffer)));
  });
}

bool Presets(tqafileImagerFile h, bool* flags, int32_t count, bool (CImagerFile::*get)(tqa::Span<bool>)) noexcept {
  // A negative count would become a span of billions of flags.
  if (count < 0 || (flags == nullptr && count > 0)) return false;
  // A count of 0 with null flags is let through and becomes an empty span, so a host can ask just
  // for the result.
  return On(h, false, [&](CImagerFile& file) { return (file.*get)(tqa::Span<bool>(flags, uint64_t(count))); });
}

// The navigation operations write through references; the host's pointers may be null.
template <class Nav>
bool Navigate(tqafileImagerFile h, uint32_t* frame, bool* end, Nav nav) noexcept {
  // Locals stand in for the host's pointers, so the operations can write without testing them. The
  // incoming frame number is kept as the start value: with a null handle and *frame at 7, the host
  // reads back 7, and *end becomes false.
  uint32_t f = frame != nullptr ? *frame : 0;
  bool e = false;
  const bool ok = On(h, false, [&](CImagerFile& file) { return nav(file, f, e); });
  if (frame != nullptr) *frame = f;
  if (end != nullptr) *end = e;
  return ok;
}

}  // namespace

extern "C" {

// Out of memory and a throwing constructor both give a null handle, which the other functions
// accept.
tqafileImagerFile tqafileImagerFile_Alloc(void) {
  return tqa::flat::Guarded(static_cast<tqafileImagerFile>(nullptr),
                            [] { return reinterpret_cast<tqafileImagerFile>(new (std::nothrow) CImagerFile()); });
}

void tqafileImagerFile_Free(tqafileImagerFile file) {
  // A null handle is fine, since deleting a null pointer does nothing. Buffers handed out through
  // holders outlive the object because the holders share them.
  tqa::flat::Guarded([&] { delete File(file); });
}

bool tqafileImagerFile_Open(tqafileImagerFile file, const char* path, int32_t flags) {
  // Returns before the object is touched, so a recording already open stays open. A name that is
  // not UTF-8 is different: it closes the recording.
  if (path == nullptr) return false;
  return On(file, false, [&](CImagerFile& f) {
    std::wstring wide = tqa::towide(path);
    // A name that is not UTF-8 would be opened with U+FFFD in place of its stray bytes,
    // which names another file or none: it is refused as what it is.
    if (tqa::toutf8(wide) != path) {
      f.Close();
      tqa::logger()->WriteLine(fmt::format("tqafileImagerFile_Open({}): the name is not UTF-8", tqa::toutf8(wide)));
      return false;
    }
    // A handler registered for the form of the name goes first; without one the default file
    // system opens it.
    tqa::IFileSystem* fs = tqa::CUriHandler::instance()->GetHandler(wide);
    return f.Open(fs != nullptr ? fs : tqa::fileSystem(), wide, static_cast<uint32_t>(flags));
  });
}

void tqafileImagerFile_Close(tqafileImagerFile file) {
  Run(file, [](CImagerFile& f) { f.Close(); });
}

bool tqafileImagerFile_Extract(tqafileImagerFile file, const char* path, tqafileImagerFileExtractOptions options) {
  if (path == nullptr || options == nullptr) return false;
  // The options handle is the address of the C++ options object, so it is used in place. That lets
  // the host raise abort on the same object while Extract is running.
  auto& o = *reinterpret_cast<IImagerFile::SExtractOptions*>(options);
  return On(file, false, [&](CImagerFile& f) {
    // An abort left from an earlier extraction must not stop this one.
    o.abort.exchange(false);
    // The target goes to the default file system; unlike Open, no handler is looked up for its
    // name.
    return f.Extract(tqa::fileSystem(), tqa::towide(path), o);
  });
}

// Takes effect with the next load or tqafileImagerFile_UpdateFrame. The frame already held is not
// converted again by this call.
bool tqafileImagerFile_EnableNUC(tqafileImagerFile file, bool gainOffset, bool badPixels) {
  return On(file, false, [&](CImagerFile& f) { return f.EnableNUC(gainOffset, badPixels); });
}
bool tqafileImagerFile_hasNUC(tqafileImagerFile file) {
  return On(file, false, [](CImagerFile& f) { return f.hasNUC(); });
}
bool tqafileImagerFile_hasBP(tqafileImagerFile file) {
  return On(file, false, [](CImagerFile& f) { return f.hasBP(); });
}

// The lambda works on the locals of Navigate, not on frame and atEnd directly, which is why either
// pointer may be null.
bool tqafileImagerFile_FirstFrame(tqafileImagerFile file, int32_t preset, uint32_t* frame, bool* atEnd,
                                  uint32_t maxSteps) {
  return Navigate(file, frame, atEnd,
                  [&](CImagerFile& f, uint32_t& n, bool& e) { return f.FirstFrame(preset, n, e, maxSteps); });
}
bool tqafileImagerFile_NextFrame(tqafileImagerFile file, uint32_t current, int32_t preset, uint32_t* frame,
                                 bool* atEnd, uint32_t maxSteps) {
  // current and the output frame are separate, so a host may pass the same variable for both:
  // current is taken by value before the result is written.
  return Navigate(file, frame, atEnd, [&](CImagerFile& f, uint32_t& n, bool& e) {
    return f.NextFrame(current, preset, n, e, maxSteps);
  });
}
bool tqafileImagerFile_PreviousFrame(tqafileImagerFile file, uint32_t current, int32_t preset, uint32_t* frame,
                                     bool* atStart, uint32_t maxSteps) {
  return Navigate(file, frame, atStart, [&](CImagerFile& f, uint32_t& n, bool& e) {
    return f.PreviousFrame(current, preset, n, e, maxSteps);
  });
}
bool tqafileImagerFile_LastFrame(tqafileImagerFile file, int32_t preset, uint32_t* frame, bool* atStart,
                                 uint32_t maxSteps) {
  return Navigate(file, frame, atStart,
                  [&](CImagerFile& f, uint32_t& n, bool& e) { return f.LastFrame(preset, n, e, maxSteps); });
}
bool tqafileImagerFile_NearestFrame(tqafileImagerFile file, uint32_t frame, int32_t preset, uint32_t* result,
                                    uint32_t maxSteps) {
  // This search has no end to report, so Navigate gets a null end pointer and the lambda leaves
  // its flag unnamed.
  return Navigate(file, result, nullptr,
                  [&](CImagerFile& f, uint32_t& n, bool&) { return f.NearestFrame(frame, preset, n, maxSteps); });
}

bool tqafileImagerFile_GetFrame(tqafileImagerFile file, uint32_t frame) {
  // Flat callers have no switch for the regions: this call and the two after it update them along
  // with the frame.
  return On(file, false, [&](CImagerFile& f) { return f.GetFrame(frame, true); });
}
bool tqafileImagerFile_GetSuperframe(tqafileImagerFile file, uint32_t n) {
  return On(file, false, [&](CImagerFile& f) { return f.GetSuperframe(n, true); });
}
bool tqafileImagerFile_UpdateFrame(tqafileImagerFile file) {
  return On(file, false, [](CImagerFile& f) { return f.UpdateFrame(true); });
}
int32_t tqafileImagerFile_GetPreset(tqafileImagerFile file, uint32_t frame) {
  // -1 because 0 is a valid preset. The object gives the same value when it has no stream.
  return On(file, int32_t{-1}, [&](CImagerFile& f) { return int32_t{f.GetPreset(frame)}; });
}
bool tqafileImagerFile_GetAvailablePresets(tqafileImagerFile file, bool* flags, int32_t count) {
  return Presets(file, flags, count, &CImagerFile::GetAvailablePresets);
}
bool tqafileImagerFile_GetAbatedPresets(tqafileImagerFile file, bool* flags, int32_t count) {
  return Presets(file, flags, count, &CImagerFile::GetAbatedPresets);
}

void tqafileImagerFile_GetUnit(tqafileImagerFile file, int32_t* unit, int32_t* tempType) {
  // The defaults are written out even when the handle is null or the call throws, so the host does
  // not read uninitialised numbers.
  EUnit u = EUnit::None;
  tqa::ETempType t = tqa::ETempType::Error;
  Run(file, [&](CImagerFile& f) { f.GetUnit(u, t); });
  if (unit != nullptr) *unit = static_cast<int32_t>(u);
  if (tempType != nullptr) *tempType = static_cast<int32_t>(t);
}
// Units and scales cross as the numbers of the C++ enumerations, so renumbering those would change
// what existing hosts ask for.
bool tqafileImagerFile_SetUnit(tqafileImagerFile file, int32_t unit, int32_t tempType) {
  return On(file, false, [&](CImagerFile& f) {
    return f.SetUnit(static_cast<EUnit>(unit), static_cast<tqa::ETempType>(tempType));
  });
}
bool tqafileImagerFile_HasUnit(tqafileImagerFile file, int32_t unit) {
  return On(file, false, [&](CImagerFile& f) { return f.HasUnit(static_cast<EUnit>(unit)); });
}
uint32_t tqafileImagerFile_numSupportedUnits(tqafileImagerFile file) {
  return On(file, uint32_t{0}, [](CImagerFile& f) { return f.numSupportedUnits(); });
}
int32_t tqafileImagerFile_supportedUnit(tqafileImagerFile file, uint32_t index) {
  return On(file, kNoUnit, [&](CImagerFile& f) { return static_cast<int32_t>(f.supportedUnit(index)); });
}
int32_t tqafileImagerFile_baseUnit(tqafileImagerFile file) {
  return On(file, kNoUnit, [](CImagerFile& f) { return static_cast<int32_t>(f.baseUnit()); });
}
int32_t tqafileImagerFile_baseTempType(tqafileImagerFile file) {
  return On(file, kNoScale, [](CImagerFile& f) { return static_cast<int32_t>(f.baseTempType()); });
}

bool tqafileImagerFile_canChangeObjectParameters(tqafileImagerFile file) {
  return On(file, false, [](CImagerFile& f) { return f.canChangeObjectParameters(); });
}
void tqafileImagerFile_ResetObjectParameters(tqafileImagerFile file) {
  // Drops the host's parameters and restores the records. The current frame keeps its values until
  // tqafileImagerFile_UpdateFrame.
  Run(file, [](CImagerFile& f) { f.DefaultObjectParameters(); });
}
// Returns a copy in a holder of its own. Edits to it reach the conversion only after it is passed
// to tqafileImagerFile_setObjectParameters and the frame is loaded or updated again. The local
// alias Held hides the helper function of that name here.
tqareduceObjectParameters tqafileImagerFile_objectParameters(tqafileImagerFile file) {
  using Held = std::shared_ptr<tqa::reduce::CObjectParametersReduceObject>;
  return On(file, static_cast<tqareduceObjectParameters>(nullptr), [](CImagerFile& f) {
    // Passing false keeps a query from adding a record to the recording's set; without one the
    // result is null.
    Held p = f.objectParameters(false);
    if (!p) return static_cast<tqareduceObjectParameters>(nullptr);
    // Entered with the record handles, so that it can be handed back as a record.
    auto* holder = new (std::nothrow) Held(std::move(p));
    if (holder != nullptr &&
        !tqa::reduce::flat::EnterRecordHandle(holder, &tqa::reduce::flat::ReadRecordHolder<Held::element_type>)) {
      // A holder that could not be entered would be refused later as no live record, so it is
      // deleted here and the host gets null instead.
      delete holder;
      holder = nullptr;
    }
    return reinterpret_cast<tqareduceObjectParameters>(holder);
  });
}
bool tqafileImagerFile_setObjectParameters(tqafileImagerFile file, const void* record) {
  // Tested here and not left to On, so that a null handle returns before the record is looked up
  // and nothing is logged for it.
  if (file == nullptr || record == nullptr) return false;
  // Only a live handle of a record family is read: a region, an array, a buffer or a
  // handle already freed is refused without being touched.
  std::shared_ptr<tqa::reduce::IReduceObject> held;
  if (!tqa::reduce::flat::RecordOfHandle(record, held)) {
    tqa::logger()->WriteLine("tqafileImagerFile_setObjectParameters: the handle is no live record handle "
                             "(a handle of another kind, or one already freed); nothing changed");
    return false;
  }
  return On(file, false, [&](CImagerFile& f) {
    // The object gets a duplicate because it keeps the pointer it is given. Later edits through
    // the host's handle, or freeing it, then have no effect on the conversion.
    std::shared_ptr<tqa::reduce::IReduceObject> copy = held ? held->Duplicate() : nullptr;
    f.setObjectParameters(std::dynamic_pointer_cast<tqa::reduce::CObjectParametersReduceObject>(copy));
    return true;
  });
}

int32_t tqafileImagerFile_dataType(tqafileImagerFile file) {
  // From here to the preset getter, a null handle reads as an object with nothing in it: sizes and
  // counts are 0 and the yes-or-no questions answer no.
  return On(file, kNoType, [](CImagerFile& f) { return static_cast<int32_t>(f.dataType()); });
}
uint16_t tqafileImagerFile_width(tqafileImagerFile file) {
  return On(file, uint16_t{0}, [](CImagerFile& f) { return f.width(); });
}
uint16_t tqafileImagerFile_height(tqafileImagerFile file) {
  return On(file, uint16_t{0}, [](CImagerFile& f) { return f.height(); });
}
uint32_t tqafileImagerFile_numPixels(tqafileImagerFile file) {
  return On(file, uint32_t{0}, [](CImagerFile& f) { return f.numPixels(); });
}
uint32_t tqafileImagerFile_numFrames(tqafileImagerFile file) {
  return On(file, uint32_t{0}, [](CImagerFile& f) { return f.numFrames(); });
}
uint8_t tqafileImagerFile_numPresets(tqafileImagerFile file) {
  return On(file, uint8_t{0}, [](CImagerFile& f) { return f.numPresets(); });
}
int32_t tqafileImagerFile_initialPreset(tqafileImagerFile file) {
  // -1 and not 0, because 0 names the first preset.
  return On(file, int32_t{-1}, [](CImagerFile& f) { return int32_t{f.initialPreset()}; });
}
bool tqafileImagerFile_isOpen(tqafileImagerFile file) {
  return On(file, false, [](CImagerFile& f) { return f.isOpen(); });
}
bool tqafileImagerFile_isAbated(tqafileImagerFile file) {
  return On(file, false, [](CImagerFile& f) { return f.isAbated(); });
}
bool tqafileImagerFile_isSuperframing(tqafileImagerFile file) {
  return On(file, false, [](CImagerFile& f) { return f.isSuperframing(); });
}
bool tqafileImagerFile_isSuperframe(tqafileImagerFile file) {
  return On(file, false, [](CImagerFile& f) { return f.isSuperframe(); });
}
bool tqafileImagerFile_hasFrame(tqafileImagerFile file) {
  return On(file, false, [](CImagerFile& f) { return f.hasFrame(); });
}
uint32_t tqafileImagerFile_frameNumber(tqafileImagerFile file) {
  // Frame 0 is a valid frame, so the no-frame value is returned for a null handle, the same number
  // an object without a frame gives.
  return On(file, CImagerFile::kNoFrame, [](CImagerFile& f) { return f.frameNumber(); });
}
uint8_t tqafileImagerFile_preset(tqafileImagerFile file) {
  // 0 here can mean preset 0, a merged frame or a null handle. tqafileImagerFile_hasFrame and
  // tqafileImagerFile_isSuperframe tell these apart.
  return On(file, uint8_t{0}, [](CImagerFile& f) { return f.preset(); });
}

// These handles refer to the object's live buffers. A later load of the same type and size writes
// into the same memory, so a host that wants to keep a frame must copy it. Without correction and
// conversion, original, adjusted and final are three holders of one buffer.
tqaTypedBufferHandle tqafileImagerFile_original(tqafileImagerFile file) { return Held(file, &CImagerFile::original); }
tqaTypedBufferHandle tqafileImagerFile_adjusted(tqafileImagerFile file) { return Held(file, &CImagerFile::adjusted); }
tqaTypedBufferHandle tqafileImagerFile_final(tqafileImagerFile file) { return Held(file, &CImagerFile::final); }
// Asking for the status makes the object forget that it is zeroed, so the next load that needs no
// conversion clears it again.
tqaTypedBufferHandle tqafileImagerFile_status(tqafileImagerFile file) { return Held(file, &CImagerFile::status); }
tqaTypedBufferHandle tqafileImagerFile_subframeMap(tqafileImagerFile file) {
  return Held(file, &CImagerFile::subframeMap);
}
// Held takes getters without an argument, so the holder is built here. Whether the preset took
// part in the last load is not checked.
tqaTypedBufferHandle tqafileImagerFile_subframe(tqafileImagerFile file, uint8_t n) {
  return On(file, static_cast<tqaTypedBufferHandle>(nullptr), [&](CImagerFile& f) {
    auto buffer = n < CImagerFile::kNumPresets ? f.subframe(n) : nullptr;
    return reinterpret_cast<tqaTypedBufferHandle>(new (std::nothrow) std::shared_ptr<ITypedBuffer>(std::move(buffer)));
  });
}
tqareduceReduceObjects tqafileImagerFile_reduceObjects(tqafileImagerFile file) {
  // A borrowed address, not a holder: the host must not free it, and it is of no use once the file
  // object is freed. The same goes for the region list below.
  return file == nullptr ? nullptr : reinterpret_cast<tqareduceReduceObjects>(&File(file)->reduceObjects());
}
tqareduceRoiList tqafileImagerFile_rois(tqafileImagerFile file) {
  return file == nullptr ? nullptr : reinterpret_cast<tqareduceRoiList>(&File(file)->rois());
}
// A null function brings the default allocator back. Buffers that still fit are kept, so the new
// function is first called when one has to be made.
void tqafileImagerFile_setAllocator(tqafileImagerFile file, tqafileImagerFileAllocatorFn allocator) {
  // The host's function has the allocator's signature in C terms: a typed-buffer handle
  // is the heap-held shared pointer the object takes over, and a type its 32-bit number.
  Run(file, [&](CImagerFile& f) { f.setAllocatorC(reinterpret_cast<CImagerFile::AllocatorC>(reinterpret_cast<void (*)()>(allocator))); });
}

}  // extern "C"
