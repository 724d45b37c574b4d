#pragma once
// The byte-stream interface of the kit: twelve virtual operations, and the typed
// field-by-field reads and writes every binary format is built from.
//
// Multi-byte helpers use the host order (little-endian) unless swapBytes is set, in which
// case each value is byte-reversed. Lengths read from a stream are never trusted: a
// string or array longer than the bytes the stream still holds is refused with false.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tqa/export.h"
#include "tqa/guid.h"

struct zlib_filefunc64_def_s;  // minizip's 64-bit file-function table (ioapi.h)

namespace tqa {

class TQA_API IFile {
 public:
  // Seek origins.
  static constexpr uint32_t kBegin = 1;
  static constexpr uint32_t kCurrent = 2;
  static constexpr uint32_t kEnd = 3;

  IFile() = default;
  IFile(const IFile&) = default;
  IFile& operator=(const IFile&) = default;
  virtual ~IFile();

  // Writes up to count bytes at the position and advances it; the number written.
  virtual uint32_t Write(const void* data, uint32_t count) = 0;
  // Reads up to count bytes from the position and advances it; the number read.
  [[nodiscard]] virtual uint32_t Read(void* data, uint32_t count) = 0;
  virtual int64_t GetSize() = 0;
  virtual int64_t GetPosition() = 0;
  // origin 1 from the beginning, 2 from the position, 3 from the end; the new position.
  virtual int64_t Seek(int64_t offset, uint32_t origin) = 0;
  virtual bool SetSize(int64_t size) = 0;
  virtual void Flush() = 0;
  virtual void Close() = 0;
  virtual bool canRead() = 0;
  virtual bool canWrite() = 0;
  // Reopens with other open-mode bits; streams that cannot say false.
  virtual bool Reopen(uint32_t mode);
  // Flush, and for a file of the operating system its bytes written through to the disk;
  // false when that fails. Streams without a disk flush and say true.
  virtual bool Sync();

  // Scalar families: GetX(T&) (true when every byte arrived), GetX() (0 on a short read),
  // PutX(T), SkipX() (Seek(width, 2) > 0).
#define TQA_IFILE_SCALAR(Name, T)                                              \
  [[nodiscard]] bool Get##Name(T& value) { return GetRaw(&value, sizeof(T)); } \
  T Get##Name() {                                                              \
    T value{};                                                                 \
    if (!GetRaw(&value, sizeof(T))) value = T{};                               \
    return value;                                                              \
  }                                                                            \
  bool Put##Name(T value) { return PutRaw(&value, sizeof(T)); }                \
  bool Skip##Name() { return SkipRaw(sizeof(T)); }

  TQA_IFILE_SCALAR(Char, char)
  TQA_IFILE_SCALAR(Int8, int8_t)
  TQA_IFILE_SCALAR(UInt8, uint8_t)
  TQA_IFILE_SCALAR(BYTE, uint8_t)
  TQA_IFILE_SCALAR(Short, int16_t)
  TQA_IFILE_SCALAR(Int16, int16_t)
  TQA_IFILE_SCALAR(UInt16, uint16_t)
  TQA_IFILE_SCALAR(WORD, uint16_t)
  TQA_IFILE_SCALAR(Int32, int32_t)
  TQA_IFILE_SCALAR(Long, int32_t)
  TQA_IFILE_SCALAR(UInt32, uint32_t)
  TQA_IFILE_SCALAR(DWORD, uint32_t)
  TQA_IFILE_SCALAR(BOOL, int32_t)
  TQA_IFILE_SCALAR(Float, float)
  TQA_IFILE_SCALAR(Flt32, float)
  TQA_IFILE_SCALAR(Int64, int64_t)
  TQA_IFILE_SCALAR(UInt64, uint64_t)
  TQA_IFILE_SCALAR(QWORD, uint64_t)
  TQA_IFILE_SCALAR(Double, double)
  TQA_IFILE_SCALAR(Flt64, double)
#undef TQA_IFILE_SCALAR

  // One byte; only the value 1 reads as true. A write stores 0 or 1.
  [[nodiscard]] bool GetBool(bool& value);
  [[nodiscard]] bool GetBool();
  bool PutBool(bool value);
  bool SkipBool() { return SkipRaw(1); }

  // Data1, Data2, Data3 in the stream's byte order, then Data4 as it is.
  [[nodiscard]] bool GetGUID(SGuid& value);
  SGuid GetGUID();
  bool PutGUID(const SGuid& value);
  bool SkipGUID() { return SkipRaw(16); }

  // Length-prefixed string: uint32 byte count, then the bytes, no terminator.
  [[nodiscard]] bool GetString(std::string& s);
  std::string GetString();
  [[nodiscard]] bool GetString(char* buffer, int size);
  bool PutString(const std::string& s);
  bool PutString(const char* text);
  bool SkipString();

  // Archive string: a length of 1, 3 or 7 bytes, then the bytes.
  [[nodiscard]] bool GetArchiveString(std::string& s);
  std::string GetArchiveString();
  bool PutArchiveString(const char* text);
  bool SkipArchiveString();

  // A field of exactly length bytes, zero padded.
  [[nodiscard]] bool GetFixedLengthString(std::string& s, uint32_t length);
  [[nodiscard]] bool GetFixedLengthString(char* buffer, uint32_t length);  // buffer holds length + 1
  bool PutFixedLengthString(const char* text, uint32_t length);

  [[nodiscard]] bool ReadString(char* buffer, uint32_t length);  // buffer holds length + 1
  bool WriteString(const std::string& s);
  bool WriteString(const char* text);

  // One text line into buffer (CR dropped, LF ends it); false at the end of the stream
  // or when the line does not fit, the position then unchanged.
  [[nodiscard]] bool GetLine(char* buffer, int size);

  [[nodiscard]] bool GetUTF8Character(char32_t& c);
  char32_t GetUTF8Character();
  bool PutUTF8Character(char32_t c);

  [[nodiscard]] bool ReadBytes(void* data, uint32_t count);
  bool WriteBytes(const void* data, uint32_t count);
  // count elements of elementSize bytes, each byte-reversed when swapBytes is set; the
  // caller's data is never changed by a write.
  [[nodiscard]] bool ReadArray(void* data, uint32_t count, uint32_t elementSize);
  bool WriteArray(const void* data, uint32_t count, uint32_t elementSize);
  bool WriteZeros(uint64_t count);

  // Opens a gap of count bytes at position (its bytes are left as they were) or closes
  // one; false when a transfer falls short.
  bool Insert(int64_t position, uint64_t count);
  bool Remove(int64_t position, uint64_t count);

  int64_t GetLength() { return GetSize(); }
  void SetLength(int64_t size) { SetSize(size); }
  int64_t GetRemaining() { return GetSize() - GetPosition(); }
  int64_t SetPosition(int64_t position) { return Seek(position, kBegin); }
  int64_t SeekToBegin() { return Seek(0, kBegin); }
  int64_t SeekToEnd() { return Seek(0, kEnd); }

  // Reads n bytes into s, resized to what arrived; true when all did. A stream that tells
  // its size costs one block of at most what it holds; one that cannot grows as bytes
  // come, so that a hostile n costs no more memory than the stream holds.
  bool ReadInto(std::string& s, size_t n);

  bool swapBytes = false;

 private:
  [[nodiscard]] bool GetRaw(void* value, uint32_t width);
  bool PutRaw(const void* value, uint32_t width);
  bool SkipRaw(uint32_t width);
  // Bytes left before the end, or -1 when the stream cannot tell.
  int64_t KnownRemaining();
};

// Fills minizip's table so that unzOpen2_64/zipOpen2_64 read and write file. With
// takeOwnership the archive's close destroys file.
TQA_API void FillZipFileFunctions(zlib_filefunc64_def_s* table, IFile* file, bool takeOwnership);

}  // namespace tqa
