// The writer and its streams: camera frames decoded by the stream's filter or passed
// undecoded, decoded images in decoded-only mode.

#include "tqafile/imagerfilewriter.h"

#include <vector>

#include "tqa/decodelimits.h"
#include "tqa/pixeltypes.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/filter.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

// Creates a recording through the file factory and gives one handle for each of its streams, every
// handle working on its own SData and, through that, on this shared state. The two flags, set once
// per Create, choose the path: a camera frame is either parsed for preset and time and written as
// it came, or decoded into the stream's buffer and written with the records; in decoded-only mode
// the caller's image goes straight to the file stream. Create has to come before any frame. Close,
// which a new Create also runs, destroys the handles, so stream pointers fetched earlier must not
// be used after it.
struct CImagerFileWriter::SState {
  std::shared_ptr<IImagerFile> file;
  bool rawPassThrough = false;
  bool decodedOnly = false;
  reduce::CReduceObjectArray records;
  // Records stay where they are while the vector grows: the handles point at them.
  std::vector<std::unique_ptr<CImagerFileWriterStream::SData>> streams;
};

struct CImagerFileWriterStream::SData {
  CImagerFileWriter::SState* owner = nullptr;
  IImagerFileStream* stream = nullptr;
  uint16_t number = 0;
  std::unique_ptr<CImagerFileWriterStream> handle;
  std::vector<uint8_t> buffer;
  SGuid pixelType;
  uint16_t width = 0;
  uint16_t height = 0;
  // Empty in a record a failed Create left behind: such a record takes no frame.
  std::shared_ptr<reduce::IFilter> filter;
  uint32_t frames = 0;

  // Create sets the filter as its last step for a stream, so a non-null filter also means that the
  // pixel type, the size and any buffer are in place.
  bool usable() const { return stream != nullptr && filter != nullptr; }
};

bool CImagerFileWriterStream::PutFrame(Span<const uint8_t> frame) {
  SData& d = *data_;
  if (!d.usable() || d.owner->decodedOnly) return false;
  bool ok = false;
  if (d.owner->rawPassThrough) {
    uint8_t preset = 0;
    uint64_t counter = 0;
    CDateTime time;
    // The counter is parsed because the filter reports it, but only preset and time go on to the
    // file. A frame that does not parse is not written.
    ok = d.filter->ParseBasicInfo(frame, d.pixelType, d.width, d.height, preset, counter, time) &&
         d.stream->PutFrame(frame, preset, time);
  } else {
    // The view lies over the stream's one buffer, which Create sized from the same pixel type,
    // width and height; each decoded frame overwrites the one before.
    const TypedImageView view(d.buffer.data(), PixelTypeToDataType(d.pixelType), d.width, d.height);
    uint8_t preset = 0;
    // All streams share the writer's records, and the stream number tells the filter which of them
    // to update. They are the writer's own copy, so the caller's array does not follow the frames.
    ok = d.filter->ParseFrame(frame, d.pixelType, d.width, d.height, d.number, view, d.owner->records, preset) &&
         d.stream->PutFrame(view, preset, d.owner->records);
  }
  if (ok) ++d.frames;
  return ok;
}

bool CImagerFileWriterStream::PutFrameNormalized(TypedImageView image, uint8_t preset,
                                                 reduce::CReduceObjectArray& records) {
  SData& d = *data_;
  // The reverse of the test in PutFrame: a writer accepts either camera frames or decoded images,
  // depending on the flags given to Create.
  if (!d.usable() || !d.owner->decodedOnly) return false;
  if (!d.stream->PutFrame(image, preset, records)) return false;
  ++d.frames;
  return true;
}

uint16_t CImagerFileWriterStream::width() {
  return data_->usable() ? static_cast<uint16_t>(data_->stream->width()) : 0;
}
uint16_t CImagerFileWriterStream::height() {
  return data_->usable() ? static_cast<uint16_t>(data_->stream->height()) : 0;
}
uint32_t CImagerFileWriterStream::numFrames() { return data_->usable() ? data_->frames : 0; }
EDataType CImagerFileWriterStream::dataType() {
  return data_->usable() ? data_->stream->dataType() : EDataType::None;
}

CImagerFileWriter::CImagerFileWriter() : state_(std::make_unique<SState>()) {}

CImagerFileWriter::~CImagerFileWriter() { Close(); }

void CImagerFileWriter::Close() {
  // The stream data holds bare pointers into the file, so it goes before the file does. With no
  // file open the rest does nothing, which lets Close be called repeatedly.
  state_->streams.clear();
  if (state_->file != nullptr) state_->file->Close();
  state_->file.reset();
}

bool CImagerFileWriter::isOpen() const { return state_->file != nullptr; }

uint16_t CImagerFileWriter::numStreams() const { return static_cast<uint16_t>(state_->streams.size()); }

// The writer keeps ownership of the handle. After a Create that failed midway a handle may exist
// whose stream refuses frames and reports zeros.
CImagerFileWriterStream* CImagerFileWriter::stream(uint16_t index) {
  return index < state_->streams.size() ? state_->streams[index]->handle.get() : nullptr;
}

bool CImagerFileWriter::Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                               uint32_t flags, const char* format) {
  Close();
  SState& s = *state_;
  s.file = imagerFileFactory()->Create(fs, path, records, flags, format);
  if (s.file == nullptr) return false;
  s.decodedOnly = (flags & kFlagDecodedFrames) != 0;
  // Decoded-only mode wins: with kFlagDecodedFrames set this is false even for a format that takes
  // camera frames.
  s.rawPassThrough = !s.decodedOnly && (s.file->GetFlags() & kFormatTakesCameraFrames) != 0;
  // Formats taking camera frames get no records with them: the writer keeps none.
  if (s.rawPassThrough) {
    s.records.Reset();
  } else {
    records.Duplicate(s.records);
  }
  const uint16_t streams = s.file->numStreams();
  for (uint16_t n = 0; n < streams; ++n) {
    auto data = std::make_unique<CImagerFileWriterStream::SData>();
    data->owner = &s;
    data->stream = s.file->stream(n);
    data->number = n;
    data->handle.reset(new CImagerFileWriterStream(data.get()));
    CImagerFileWriterStream::SData& d = *data;
    // Stored before the checks below, so a failure leaves this record in the list without a
    // filter. The reference d stays good because only the owning pointer moves.
    s.streams.push_back(std::move(data));
    const auto info = records.GetSourceInfoForStream(n, false);
    if (info == nullptr || d.stream == nullptr) return false;
    d.pixelType = info->pixelType;
    d.width = info->imageWidth;
    d.height = info->imageHeight;
    std::shared_ptr<reduce::IFilter> filter = reduce::filterFactory()->CreateByPixelType(d.pixelType);
    if (filter == nullptr) return false;
    if (!s.rawPassThrough) {
      // In 64 bits, and no more than a decoder may make of a frame.
      const uint64_t bytes = uint64_t{d.width} * d.height *
                             static_cast<uint64_t>(DataTypeWidth(PixelTypeToDataType(d.pixelType)));
      if (bytes > DecodedSizeLimit(0)) return false;
      // A stream of 640 x 480 pixels with two-byte elements gets 614,400 bytes.
      d.buffer.resize(bytes);
    }
    d.filter = std::move(filter);
  }
  return true;
}

}  // namespace tqa::file
