// Flat functions of the writer, on stream 0.

#include <new>

#include "tqa/filesystem.h"
#include "tqa/flatguard.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilewriter.h"
#include "tqafile_writer.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

using tqa::file::CImagerFileWriter;
using tqa::file::CImagerFileWriterStream;

// Lets C callers drive a writer through an opaque handle, which is simply the writer's address
// cast to the handle type. The expected order is Alloc, Create or Create2, then frames, Close and
// Free. Frames go in through PutFrame, or through PutFrameNormalized if the writer was created for
// decoded frames. Null arguments are turned away before the writer is touched, and the queries
// answer 0, false or the None type for a null handle.
CImagerFileWriter* Writer(tqafileImagerFileWriter w) { return reinterpret_cast<CImagerFileWriter*>(w); }
tqa::reduce::CReduceObjectArray* Records(tqareduceReduceObjects r) {
  return reinterpret_cast<tqa::reduce::CReduceObjectArray*>(r);
}
// Null for a null handle and for a writer without streams, so callers need a single test for both.
CImagerFileWriterStream* Stream0(tqafileImagerFileWriter w) {
  return w != nullptr ? Writer(w)->stream(0) : nullptr;
}

bool Create(tqafileImagerFileWriter w, const char* path, tqareduceReduceObjects records, uint32_t flags,
            const char* format) {
  // A null format is let through, since tqafileImagerFileWriter_Create passes one on purpose to
  // name no format.
  if (w == nullptr || path == nullptr || records == nullptr) return false;
  return tqa::flat::Guarded(false, [&] {
    return Writer(w)->Create(tqa::fileSystem(), tqa::towide(path), *Records(records), flags, format);
  });
}

}  // namespace

extern "C" {

tqafileImagerFileWriter tqafileImagerFileWriter_Alloc(void) {
  return tqa::flat::Guarded(static_cast<tqafileImagerFileWriter>(nullptr), [] {
    // The nothrow form covers only the writer's own storage; its constructor allocates the state
    // with make_unique, which can still throw, hence the guard around it.
    return reinterpret_cast<tqafileImagerFileWriter>(new (std::nothrow) CImagerFileWriter());
  });
}

void tqafileImagerFileWriter_Free(tqafileImagerFileWriter writer) {
  // Deleting null does nothing, so no test is needed. The destructor closes a file that is still
  // open.
  tqa::flat::Guarded([&] { delete Writer(writer); });
}

bool tqafileImagerFileWriter_Create(tqafileImagerFileWriter writer, const char* path, tqareduceReduceObjects records,
                                    uint32_t flags) {
  return Create(writer, path, records, flags, nullptr);
}

bool tqafileImagerFileWriter_Create2(tqafileImagerFileWriter writer, const char* path, tqareduceReduceObjects records,
                                     uint32_t flags, const char* format) {
  return Create(writer, path, records, flags, format);
}

void tqafileImagerFileWriter_Close(tqafileImagerFileWriter writer) {
  if (writer != nullptr) tqa::flat::Guarded([&] { Writer(writer)->Close(); });
}

bool tqafileImagerFileWriter_isOpen(tqafileImagerFileWriter writer) {
  return writer != nullptr && Writer(writer)->isOpen();
}

bool tqafileImagerFileWriter_PutFrame(tqafileImagerFileWriter writer, const uint8_t* buffer, uint32_t offset,
                                      uint32_t size) {
  CImagerFileWriterStream* s = Stream0(writer);
  if (s == nullptr || buffer == nullptr) return false;
  // The offset counts bytes: offset 32 and size 1000 pass on bytes 32 to 1031. Nothing here knows
  // the buffer's length, so the caller must make sure that it reaches that far.
  return tqa::flat::Guarded(false, [&] { return s->PutFrame(tqa::Span<const uint8_t>(buffer + offset, size)); });
}

bool tqafileImagerFileWriter_PutFrameNormalized(tqafileImagerFileWriter writer, void* buffer, uint32_t offset,
                                                uint8_t preset, tqareduceReduceObjects records) {
  CImagerFileWriterStream* s = Stream0(writer);
  if (s == nullptr || buffer == nullptr || records == nullptr) return false;
  return tqa::flat::Guarded(false, [&] {
    // No size is passed in, so type, width and height come from the stream, and the buffer must
    // hold a whole image of that kind from offset on. The offset is in bytes whatever the element
    // type, because it is added to a byte pointer.
    const tqa::TypedImageView image(static_cast<uint8_t*>(buffer) + offset, s->dataType(), s->width(), s->height());
    return s->PutFrameNormalized(image, preset, *Records(records));
  });
}

int32_t tqafileImagerFileWriter_dataType(tqafileImagerFileWriter writer) {
  CImagerFileWriterStream* s = Stream0(writer);
  return static_cast<int32_t>(s != nullptr ? s->dataType() : tqa::EDataType::None);
}

uint16_t tqafileImagerFileWriter_width(tqafileImagerFileWriter writer) {
  CImagerFileWriterStream* s = Stream0(writer);
  return s != nullptr ? s->width() : 0;
}

uint16_t tqafileImagerFileWriter_height(tqafileImagerFileWriter writer) {
  CImagerFileWriterStream* s = Stream0(writer);
  return s != nullptr ? s->height() : 0;
}

// Counts the frames the file stream accepted; refused ones are left out. Close discards the stream
// and its count, so read it before closing.
uint32_t tqafileImagerFileWriter_numFrames(tqafileImagerFileWriter writer) {
  CImagerFileWriterStream* s = Stream0(writer);
  return s != nullptr ? s->numFrames() : 0;
}

}  // extern "C"
