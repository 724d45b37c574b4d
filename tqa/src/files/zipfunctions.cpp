// minizip's 64-bit file-function table over an IFile: the table's opaque pointer is the
// stream itself.

#include <ioapi.h>

#include <algorithm>
#include <cstdint>

#include "tqa/ifile.h"

namespace tqa {

namespace {

IFile* AsFile(voidpf stream) { return static_cast<IFile*>(stream); }

voidpf ZCALLBACK ZipOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK ZipRead(voidpf, voidpf stream, void* buf, uLong size) {
  uLong done = 0;
  while (done < size) {
    const uint32_t step = static_cast<uint32_t>(std::min<uLong>(size - done, 0x40000000));
    const uint32_t got = AsFile(stream)->Read(static_cast<uint8_t*>(buf) + done, step);
    done += got;
    if (got != step) break;
  }
  return done;
}

uLong ZCALLBACK ZipWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  uLong done = 0;
  while (done < size) {
    const uint32_t step = static_cast<uint32_t>(std::min<uLong>(size - done, 0x40000000));
    const uint32_t put = AsFile(stream)->Write(static_cast<const uint8_t*>(buf) + done, step);
    done += put;
    if (put != step) break;
  }
  return done;
}

ZPOS64_T ZCALLBACK ZipTell(voidpf, voidpf stream) {
  const int64_t position = AsFile(stream)->GetPosition();
  return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long ZCALLBACK ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  uint32_t ours;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: ours = IFile::kBegin; break;
    case ZLIB_FILEFUNC_SEEK_CUR: ours = IFile::kCurrent; break;
    case ZLIB_FILEFUNC_SEEK_END: ours = IFile::kEnd; break;
    default: return -1;
  }
  // Relative offsets arrive as two's-complement in the unsigned field. A stream that
  // cannot reach the target (it clamps, or fails) must not let minizip read elsewhere.
  IFile* file = AsFile(stream);
  const int64_t delta = static_cast<int64_t>(offset);
  int64_t target = delta;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) target = file->GetPosition() + delta;
  if (origin == ZLIB_FILEFUNC_SEEK_END) target = file->GetSize() + delta;
  const int64_t reached = file->Seek(delta, ours);
  return reached < 0 || reached != target ? -1 : 0;
}

int ZCALLBACK ZipCloseKeep(voidpf, voidpf) { return 0; }

int ZCALLBACK ZipCloseOwned(voidpf, voidpf stream) {
  delete AsFile(stream);
  return 0;
}

// minizip asks only after a read fell short; answering "no error" there would make it
// take a field cut off by the end of the stream as 0 and read on.
int ZCALLBACK ZipError(voidpf, voidpf) { return 1; }

}  // namespace

void FillZipFileFunctions(zlib_filefunc64_def_s* table, IFile* file, bool takeOwnership) {
  table->zopen64_file = ZipOpen;
  table->zread_file = ZipRead;
  table->zwrite_file = ZipWrite;
  table->ztell64_file = ZipTell;
  table->zseek64_file = ZipSeek;
  table->zclose_file = takeOwnership ? ZipCloseOwned : ZipCloseKeep;
  table->zerror_file = ZipError;
  table->opaque = file;
}

}  // namespace tqa
