// The JPEG-LS decoder against streams of CharLS's encoder (with and without a SPIFF
// header, one scan or one a component) and of ffmpeg's: they decode to their source,
// bytes after the end of the image change nothing, and a stream without its end-of-image
// marker (cut short, or with those bytes only inside a comment) is refused at once instead
// of keeping the codec busy for seconds.

#include "tqa/jpegls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "childcost.h"
#include "encoded_streams.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SStream {
  std::string what;
  tqatest::SEncoded encoded;
  int32_t bits;
  int32_t components;
};

std::vector<SStream> Streams() {
  return {
      {"CharLS grey 8", tqatest::CharLS(19, 7, 8, 1, false), 8, 1},
      {"CharLS grey 16 SPIFF", tqatest::CharLS(13, 11, 16, 1, true), 16, 1},
      {"CharLS grey 12", tqatest::CharLS(5, 9, 12, 1, false), 12, 1},
      {"CharLS RGB, a scan a component", tqatest::CharLS(6, 4, 8, 3, true), 8, 3},
      {"ffmpeg grey 8", tqatest::Ffmpeg(17, 6, false), 8, 1},
      {"ffmpeg grey 16", tqatest::Ffmpeg(9, 8, true), 16, 1},
  };
}

bool Decodes(const Bytes& stream, const tqa::SJpegLsFrame& expected, Bytes* pixels) {
  Bytes out(expected.decodedBytes);
  const bool ok = tqa::JpegLsDecode(out.data(), out.size(), stream.data(), stream.size(), expected);
  if (pixels != nullptr) *pixels = out;
  return ok;
}

}  // namespace

TEST(JpegLs, StreamsOfOtherEncodersDecodeToTheirSource) {
  for (const SStream& s : Streams()) {
    SCOPED_TRACE(s.what);
    const Bytes& stream = s.encoded.stream;
    EXPECT_EQ(tqa::JpegLsStreamLength(stream.data(), stream.size()), stream.size());
    tqa::SJpegLsFrame frame;
    ASSERT_TRUE(tqa::JpegLsReadFrame(stream.data(), stream.size(), frame));
    EXPECT_EQ(frame.bitsPerSample, s.bits);
    EXPECT_EQ(frame.components, s.components);
    EXPECT_EQ(frame.decodedBytes, s.encoded.raw.size());
    Bytes pixels;
    ASSERT_TRUE(Decodes(stream, frame, &pixels));
    EXPECT_EQ(pixels, s.encoded.raw);
    // Padding after the end of the image, as containers leave it, is not the stream's.
    for (const Bytes& tail : {Bytes(37, 0), Bytes{0xFF, 0xD8, 0xFF}, Bytes(5, 0xFF)}) {
      Bytes padded = stream;
      padded.insert(padded.end(), tail.begin(), tail.end());
      EXPECT_EQ(tqa::JpegLsStreamLength(padded.data(), padded.size()), stream.size());
      ASSERT_TRUE(Decodes(padded, frame, &pixels));
      EXPECT_EQ(pixels, s.encoded.raw);
    }
  }
}

// Every stream cut short, at every length, and the same bytes with an end-of-image marker
// only inside a comment: refused, and all of them together, with the cuts closed by an
// end of image, within a second of processor time (the codec, handed a stream without
// one, spends seconds on each).
TEST(JpegLs, StreamsWithoutTheirEndOfImageAreRefusedAtOnce) {
  const std::vector<SStream> streams = Streams();
  const tqatest::SChildCost cost = tqatest::CostInChild([&] {
    int accepted = 0;
    for (const SStream& s : streams) {
      const Bytes& whole = s.encoded.stream;
      tqa::SJpegLsFrame frame;
      if (!tqa::JpegLsReadFrame(whole.data(), whole.size(), frame)) return -1;
      for (size_t n = 0; n < whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        tqa::SJpegLsFrame found;
        accepted += tqa::JpegLsStreamLength(cut.data(), cut.size()) != 0;
        accepted += tqa::JpegLsReadFrame(cut.data(), cut.size(), found);
        accepted += Decodes(cut, frame, nullptr);
        // The same with a comment holding FF D9 right after the start of the image.
        Bytes commented{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD9};
        if (n > 2) commented.insert(commented.end(), cut.begin() + 2, cut.end());
        accepted += tqa::JpegLsStreamLength(commented.data(), commented.size()) != 0;
        accepted += Decodes(commented, frame, nullptr);
        // Closed by an end of image where the data stop short, it reaches the codec,
        // which finds the marker instead of more data and gives up.
        Bytes closed = cut;
        closed.insert(closed.end(), {0xFF, 0xD9});
        (void)Decodes(closed, frame, nullptr);
      }
    }
    return accepted;
  });
  ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
  EXPECT_EQ(cost.result, 0);
  EXPECT_LT(cost.cpuSeconds, 1.0);
}

// Files found by fuzzing: the stream data of each ends without a marker, or its only
// FF D9 stands inside a comment segment; the filter's framing is left off the one that
// came through the Basic filter.
TEST(JpegLs, HostileStreamsAreRefusedAtOnce) {
  const struct {
    const char* file;
    size_t skip;
  } cases[] = {{"slow-jpegls-39b", 0},
               {"jpegls-no-eoi-52b.jls", 0},
               {"jpegls-eoi-in-comment-58b.jls", 0},
               {"slow-jpegls-no-eoi-60b", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + c.file));
    const Bytes stream(file.begin() + static_cast<long>(c.skip), file.end());
    const tqatest::SChildCost cost = tqatest::CostInChild([&] {
      tqa::SJpegLsFrame frame{7, 5, 16, 1, 70};
      uint16_t pixels[35] = {};
      return int{tqa::JpegLsStreamLength(stream.data(), stream.size()) != 0} +
             tqa::JpegLsReadFrame(stream.data(), stream.size(), frame) +
             tqa::JpegLsDecode(pixels, sizeof pixels, stream.data(), stream.size(), frame);
    });
    ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
    EXPECT_EQ(cost.result, 0);
    EXPECT_LT(cost.cpuSeconds, 1.0);
  }
}

// The walk of the segments: lengths that leave the bytes, bytes where a marker belongs,
// fill bytes and restart markers, each against the length it gives.
TEST(JpegLs, SegmentWalk) {
  const Bytes frame{0xFF, 0xF7, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00};
  const Bytes scan{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Bytes soi{0xFF, 0xD8}, eoi{0xFF, 0xD9};
  const struct {
    const char* what;
    Bytes bytes;
    size_t length;
  } cases[] = {
      {"headers and a scan", join({soi, frame, scan, {0x12, 0x34}, eoi}), 29},
      {"stuffed FF in the scan", join({soi, frame, scan, {0xFF, 0x7F, 0xFF, 0x00}, eoi}), 31},
      {"restart markers in the scan", join({soi, frame, scan, {0x01, 0xFF, 0xD0, 0x02, 0xFF, 0xD7}, eoi}), 33},
      {"fill bytes before the end", join({soi, frame, scan, {0x01, 0xFF, 0xFF, 0xFF}, eoi}), 31},
      {"two scans", join({soi, frame, scan, {0x01}, scan, {0x02}, eoi}), 39},
      {"SPIFF's second start of image", join({soi, {0xFF, 0xE8, 0x00, 0x04, 0xFF, 0xD9}, soi, frame, scan, eoi}), 35},
      {"FF D9 only in a segment", join({soi, {0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD9}, frame, scan}), 0},
      {"scan data ends on FF", join({soi, frame, scan, {0x01, 0xFF}}), 0},
      {"scan data ends on stuffing", join({soi, frame, scan, {0xFF, 0x01}}), 0},
      {"a length past the end", join({soi, {0xFF, 0xFE, 0x00, 0x05, 0xFF, 0xD9}}), 0},
      {"a length below two", join({soi, {0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xD9}}), 0},
      {"a byte where a marker belongs", join({soi, frame, {0x00}, eoi}), 0},
      {"FF 80 is no marker", join({soi, frame, {0xFF, 0x80}, eoi}), 0},
      {"no start of image", join({frame, scan, eoi}), 0},
      {"a start of image alone", soi, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tqa::JpegLsStreamLength(c.bytes.data(), c.bytes.size()), c.length) << c.what;
  }
  EXPECT_EQ(tqa::JpegLsStreamLength(nullptr, 10), 0u);
}
