#pragma once
// The FITS format: a header of 80-column text cards in 2880-byte blocks, then the frames
// as big-endian pixel arrays, one after the other. CFITSFile reads and writes the file;
// CFITSImagerFile is the format "FITS" over it.
//
// The reader takes the unsigned conventions (BITPIX 8 with BZERO -128 as signed bytes,
// 16 and 32 with BZERO 2^15 and 2^31 as unsigned) and delivers any other scaling as
// 32-bit floats. Cards are read by the standard's columns (keyword 1-8, "= " in 9-10,
// the value after, fixed or free format, with or without a comment); a value the reader
// uses must parse whole (an integer may carry a sign, a real a D exponent) or the file is
// refused with the keyword. END is known by its keyword columns; a header that reaches an
// extension's XTENSION card or bytes that are not text before it is refused, so an
// extension is never read as the primary. Sizes are 64-bit and bounded by the file and the
// decode-size limit; a probe allocates nothing; a header without END is refused at the
// end of the file; the frames a header gives are offered as far as the file holds them
// whole (a file that holds none is refused); a read or write that falls short fails.
// Frames of up to half of kRunBytes read in turn come from one read of that many bytes of
// whole frames (one read a frame would cost more than its bytes), so a frame read ahead
// gives the bytes the file held at that read. The writer pads nothing: its files end
// with the last frame.

#include <cstdint>
#include <memory>
#include <string>

#include "tqa/ifile.h"
#include "tqa/typedimage.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"

namespace tqa::file {

class TQAFILE_API CFITSFile {
 public:
  static constexpr uint32_t kCard = 80;
  static constexpr uint32_t kBlock = 2880;
  // Frames of at most half this are read ahead, this many bytes of whole frames a read.
  static constexpr uint64_t kRunBytes = 64 << 10;

  CFITSFile() = default;
  ~CFITSFile();
  CFITSFile(const CFITSFile&) = delete;
  CFITSFile& operator=(const CFITSFile&) = delete;

  // On failure the file is back in the caller's pointer.
  [[nodiscard]] bool Open(std::unique_ptr<IFile>&& file);
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path);
  // Parses the header from the file's position; allocates nothing, so probes use it on
  // files this object does not hold.
  bool ReadHeader(IFile* file);
  // Why the last header read refused a file that begins as FITS does (a SIMPLE card of
  // T): empty when it was read, or when the bytes are not FITS at all.
  const std::string& refusal() const { return refusal_; }
  // What the last header read found missing when it took the file: the frames its header
  // gives that the file does not hold whole, which are not offered. Empty when none.
  const std::string& shortfall() const { return shortfall_; }
  // Flt32 when scaled, else the stored type.
  EDataType GetDaType() const { return scaled_ ? EDataType::Flt32 : type_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t numFrames() const { return frames_; }
  bool scaled() const { return scaled_; }
  double bzero() const { return bzero_; }
  double bscale() const { return bscale_; }
  uint64_t dataOffset() const { return dataOffset_; }

  [[nodiscard]] bool GetFrame(TypedImageView view, uint32_t index);
  // UInt8, UInt16, Int32, Flt32 and Flt64.
  bool Create(IFileSystem* fs, const std::wstring& path, uint32_t width, uint32_t height, EDataType type);
  // Appends the frame and counts it in the header; false (with a log line) when a write
  // fails, and from then on for every frame.
  bool PutFrame(TypedImageView image);
  // Flushes a file being written to the disk (writing its count should an earlier write
  // of it have failed), then releases everything; false, with a log line, when that fails.
  bool Close();

 private:
  bool DoOpen();
  uint64_t FrameBytes() const;
  bool WriteCountCard();
  bool Fail(const char* method, const std::string& what);
  bool Refuse(std::string reason);
  bool HoldFramesToFile(IFile* file);
  const uint8_t* FrameInRun(uint32_t index, uint64_t bytes);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t frames_ = 0;
  uint32_t countOnDisk_ = 0;
  bool failed_ = false;
  // The frame past the count a reader takes was refused, and said so.
  bool limitSaid_ = false;
  std::string name_;
  std::string refusal_;
  std::string shortfall_;
  EDataType type_ = EDataType::None;
  std::unique_ptr<IFile> file_;
  bool openedByPath_ = false;
  IFileSystem* fs_ = nullptr;
  uint64_t dataOffset_ = 0;
  uint64_t countCard_ = 0;
  TypedImage buffer_;
  std::unique_ptr<uint8_t[]> run_;
  uint32_t runFirst_ = 0;
  uint32_t runCount_ = 0;
  uint32_t runNext_ = 0;
  int mode_ = 0;
  bool scaled_ = false;
  double bzero_ = 0.0;
  double bscale_ = 1.0;
};

class TQAFILE_API CFITSImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  CFITSImagerFile() = default;
  ~CFITSImagerFile() override;

  static bool Register();
  static bool enabled();
  static void setEnabled(bool enabled);
  static bool CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  static bool CanOpenFile(IFile* file, uint32_t flags);
  static ECanCreateResult CanCreate(reduce::CReduceObjectArray& records, uint32_t flags);
  static std::wstring GetDefaultExtension(reduce::CReduceObjectArray& records, uint32_t flags);

  const char* GetName() override { return "FITS"; }
  std::wstring GetFilename(int index) override;
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  // A caller's stream, read from where it stands as the stream probe reads it; a stream
  // refused stays the caller's.
  [[nodiscard]] bool Open(std::unique_ptr<IFile>&& file, uint32_t flags) override;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override { streamOffset_ = offset; }
  void Close() override;
  bool Finish() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;
  bool Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
              uint32_t flags) override;
  using IImagerFile::Create;

  EDataType dataType() override { return type_; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return frames_; }
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;
  bool PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) override;
  using IImagerFileStream::PutFrame;

 private:
  void UpdateFrameInfo(uint8_t& preset, reduce::CReduceObjectArray& records);
  // What an open that took the file keeps of it; path: its name, empty for a stream.
  bool Opened(const std::wstring& path);

  CFITSFile fits_;
  std::wstring name_ = L"No File";
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t frames_ = 0;
  EDataType type_ = EDataType::None;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
