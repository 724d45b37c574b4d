#pragma once
// The writer: a host records frames into a new imager file without knowing the formats.
// The host describes the recording with record objects (a source-info record per
// stream); Create asks the format registry for the best-scoring format at a path; then
// frames go to the writer's streams either as camera frames, which the stream's frame
// filter decodes (or which pass undecoded to a format that takes camera frames), or, in
// decoded-only mode (create flag 0x80), as images already decoded.
//
// A Create that fails after the format made the file (a stream without source info or
// without a filter for its pixel type) keeps the file open until Close; the stream
// records it made take no frames and report 0 and EDataType::None. Each stream counts
// the frames it appended.

#include <cstdint>
#include <memory>
#include <string>

#include "tqa/span.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"
#include "tqafile/export.h"

namespace tqa {
class IFileSystem;
namespace reduce {
class CReduceObjectArray;
}
}  // namespace tqa

namespace tqa::file {

class CImagerFileWriter;

class TQAFILE_API CImagerFileWriterStream {
 public:
  // The state of one stream, private to the writer.
  struct SData;

  CImagerFileWriterStream(const CImagerFileWriterStream&) = delete;
  CImagerFileWriterStream& operator=(const CImagerFileWriterStream&) = delete;

  // One camera frame; false in decoded-only mode.
  bool PutFrame(Span<const uint8_t> frame);
  // One decoded image with the caller's records; false unless in decoded-only mode.
  bool PutFrameNormalized(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records);
  // The file stream's sizes (cut to 16 bits) and type; the frames appended through this
  // stream.
  uint16_t width();
  uint16_t height();
  uint32_t numFrames();
  EDataType dataType();

 private:
  friend class CImagerFileWriter;
  explicit CImagerFileWriterStream(SData* data) : data_(data) {}
  SData* data_;
};

class TQAFILE_API CImagerFileWriter {
 public:
  // The writer's state, private to its implementation.
  struct SState;

  CImagerFileWriter();
  ~CImagerFileWriter();
  CImagerFileWriter(const CImagerFileWriter&) = delete;
  CImagerFileWriter& operator=(const CImagerFileWriter&) = delete;

  // path without extension (the format's is appended); format a requested name or null.
  bool Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records, uint32_t flags,
              const char* format);
  // Invalidates the stream handles and finishes the file.
  void Close();
  bool isOpen() const;
  uint16_t numStreams() const;
  // Null for an index not below numStreams(); valid until Close, the next Create or the
  // writer's end.
  CImagerFileWriterStream* stream(uint16_t index);

 private:
  std::unique_ptr<SState> state_;
};

}  // namespace tqa::file
