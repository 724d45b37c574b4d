// The radiometric JPEG container: embedding and extraction round trips, where the segments
// sit (read back by a Python marker walk), the type probe, the JPEG writer's segments and
// the reader's collector, damaged segment structures, and the log lines of refusals
// (none for a stream that is no JPEG or holds no radiometric data: that is an answer).

#include "tqa/radiometricjpeg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image_checks.h"
#include "refusal_checks.h"
#include "support.h"
#include "tqa/jpeg.h"
#include "tqa/strings.h"

using imagecheck::Bytes;
using imagecheck::Contents;
using imagecheck::Fill;
using imagecheck::Pattern;
using imagecheck::PythonMarkers;
using tqa::CMemFile;
using refusalcheck::Lines;
using refusalcheck::LoggedLines;

namespace {

// A 40 x 24 JPEG from PIL with JFIF and Exif segments before its tables.
const Bytes& BaseJpeg() {
  // The static makes Python run once per process; the tests then share the same bytes, so
  // comparisons against the base are exact.
  static const Bytes bytes = [] {
    tqatest::TempDir dir;
    const std::string path = dir.file("base.jpg");
    tqatest::Python(R"(
import sys
from PIL import Image
im = Image.new('RGB', (40, 24))
im.putdata([(x * 6, y * 10, (x * y) % 256) for y in range(24) for x in range(40)])
im.save(sys.argv[1], 'JPEG', quality=90, exif=b'Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x00')
)", {path});
    return tqatest::ReadFile(path);
  }();
  return bytes;
}

// The output comes back even when embedding fails. Without result the failure is not reported
// here, and the caller relies on the checks that follow.
Bytes Embed(const Bytes& payload, const Bytes& jpeg, bool* result = nullptr) {
  CMemFile radiometric, in, out;
  Fill(radiometric, payload);
  Fill(in, jpeg);
  const bool ok = tqa::EmbedRadiometricJpeg(&radiometric, &in, &out);
  if (result) *result = ok;
  return Contents(out);
}

bool Extract(const Bytes& jpeg, Bytes& payload) {
  CMemFile in, out;
  Fill(in, jpeg);
  const bool ok = tqa::ExtractRadiometricJpeg(&in, &out);
  payload = Contents(out);
  return ok;
}

// Checks the markers of a file written with an embedded file of size bytes: the leading
// markers in `before`, then the radiometric segments, then a quantisation table.
void CheckSegments(const Bytes& jpeg, size_t size, const std::vector<int>& before) {
  tqatest::TempDir dir;
  const std::string path = dir.file("r.jpg");
  tqatest::WriteFile(path, jpeg);
  const auto markers = PythonMarkers(path);
  // Rounds up: 65524 bytes give 1 segment, 65525 give 2 and 0 give none. A full chunk with its
  // 8-byte header and the 2 length bytes makes a length of 65534, which still fits the 16-bit
  // field.
  const size_t count = (size + 65523) / 65524;
  // Stops here when markers are lacking, since the code below indexes up to before.size() + count.
  ASSERT_GE(markers.size(), before.size() + count + 1);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(markers[i].code, before[i]) << i;
  for (size_t k = 0; k < count; ++k) {
    const auto& m = markers[before.size() + k];
    const size_t chunk = k + 1 < count ? 65524 : size - k * 65524;
    EXPECT_EQ(m.code, 0xE1);
    EXPECT_EQ(m.length, static_cast<int>(chunk + 10));
    // Skips the marker and its length, two bytes each. Six signature bytes are followed by the
    // segment's index and the index of the last segment, both counted from 0, so a single segment
    // carries 0 and 0.
    const uint8_t* head = jpeg.data() + m.offset + 4;
    EXPECT_EQ(std::memcmp(head, "VOLQ\0\1", 6), 0);
    EXPECT_EQ(head[6], k);
    EXPECT_EQ(head[7], count - 1);
  }
  EXPECT_EQ(markers[before.size() + count].code, 0xDB);
}

Bytes WithSegmentsAfterApp0(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  // The length field counts itself but not its marker, so the segment ends at 2 for the start
  // marker, 2 for its own marker and the length: 20 for a length of 16. The JPEG has to hold a
  // segment directly after its start marker.
  const size_t app0End = 4 + (jpeg[4] << 8 | jpeg[5]);
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(app0End));
  for (const Bytes& data : segments) {
    const size_t length = data.size() + 2;
    out.insert(out.end(), {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out.insert(out.end(), data.begin(), data.end());
  }
  out.insert(out.end(), jpeg.begin() + static_cast<long>(app0End), jpeg.end());
  return out;
}

Bytes Text(const char* s, size_t n) { return Bytes(s, s + n); }

}  // namespace

TEST(RadiometricJpeg, EmbedAndExtractRoundTripsWithSegmentsAfterTheExifSegment) {
  const Bytes& base = BaseJpeg();
  // The sizes sit on both sides of the chunk limit: 65524 fills one segment, 65525 puts a single
  // byte in a second, and 200000 takes four.
  for (size_t size : {0u, 1u, 65524u, 65525u, 70000u, 200000u}) {
    SCOPED_TRACE(size);
    const Bytes payload = Pattern(size, static_cast<uint32_t>(size));
    bool embedded = false;
    const Bytes jpeg = Embed(payload, base, &embedded);
    EXPECT_TRUE(embedded);
    CheckSegments(jpeg, size, {0xD8, 0xE0, 0xE1});
    Bytes back;
    EXPECT_EQ(Extract(jpeg, back), size > 0);
    if (size > 0) {
      EXPECT_EQ(back, payload);
    }
    // Everything else is copied unchanged: taking the segments out again gives the base.
    CMemFile none, in, out;
    Fill(in, jpeg);
    EXPECT_TRUE(tqa::EmbedRadiometricJpeg(&none, &in, &out));
    EXPECT_EQ(Contents(out), base);
    Fill(in, jpeg);
    EXPECT_EQ(tqa::IsRadiometricJpeg(&in), size > 0);
  }
}

TEST(RadiometricJpeg, WriterEmbedsAndCollectorGathersTheSameFile) {
  tqa::TypedImage picture;
  {
    CMemFile in;
    Fill(in, BaseJpeg());
    ASSERT_TRUE(tqa::LoadJPEG(&in, picture));
  }
  for (size_t size : {0u, 1u, 65524u, 65525u, 70000u, 200000u}) {
    SCOPED_TRACE(size);
    const Bytes payload = Pattern(size, 7);
    CMemFile radiometric, jpeg;
    Fill(radiometric, payload);
    ASSERT_TRUE(tqa::SaveJPEG(picture.view(), &jpeg, &radiometric, {}));
    const Bytes bytes = Contents(jpeg);
    CheckSegments(bytes, size, {0xD8, 0xE0});
    Bytes back;
    EXPECT_EQ(Extract(bytes, back), size > 0);
    if (size > 0) {
      EXPECT_EQ(back, payload);
    }
    // Collecting nothing does not fail the load: with size 0 the picture still decodes and the
    // collected stream is empty.
    CMemFile collected;
    tqa::TypedImage decoded;
    jpeg.SeekToBegin();
    ASSERT_TRUE(tqa::LoadJPEG(&jpeg, decoded, &collected));
    EXPECT_EQ(Contents(collected), payload);
    jpeg.SeekToBegin();
    CMemFile extracted;
    EXPECT_EQ(tqa::RadiometricJPEG(&jpeg, &extracted), size > 3864);
  }
}

TEST(RadiometricJpeg, RadiometricJpegNeedsMoreThan3864Bytes) {
  tqa::TypedImage picture;
  CMemFile in;
  Fill(in, BaseJpeg());
  ASSERT_TRUE(tqa::LoadJPEG(&in, picture));
  for (size_t size : {3864u, 3865u}) {
    CMemFile radiometric, jpeg, out;
    Fill(radiometric, Pattern(size, 3));
    ASSERT_TRUE(tqa::SaveJPEG(picture.view(), &jpeg, &radiometric, {}));
    jpeg.SeekToBegin();
    // With 3864 bytes the call returns false, yet the stream has been filled and rewound, so a
    // false result does not mean that nothing was written.
    EXPECT_EQ(tqa::RadiometricJPEG(&jpeg, &out), size == 3865);
    EXPECT_EQ(out.GetPosition(), 0);
    EXPECT_EQ(out.size(), size);
  }
  in.SeekToBegin();
  CMemFile out;
  EXPECT_FALSE(tqa::RadiometricJPEG(&in, &out));
}

TEST(RadiometricJpeg, EmbeddingReplacesEarlierSegmentsWhereverTheyStand) {
  const Bytes first = Pattern(70000, 1), second = Pattern(100, 2);
  // Old segments before the Exif segment and after the tables both go.
  Bytes jpeg = Embed(first, BaseJpeg());
  // This file is not embedded into again. It is extracted below to show that a hand-made segment
  // is readable, so that its kind vanishing from jpeg is due to the embedding.
  const Bytes stray = WithSegmentsAfterApp0(BaseJpeg(), {Bytes{'V', 'O', 'L', 'Q', 0, 1, 0, 0, 9, 9}});
  // The input here has a stray segment ahead of Exif and the two segments of the 70000-byte
  // payload after it; embedding the second payload has to drop all three.
  jpeg = Embed(second, WithSegmentsAfterApp0(jpeg, {Bytes{'V', 'O', 'L', 'Q', 0, 1, 0, 0, 7}}));
  Bytes back;
  ASSERT_TRUE(Extract(jpeg, back));
  EXPECT_EQ(back, second);
  CheckSegments(jpeg, second.size(), {0xD8, 0xE0, 0xE1});
  ASSERT_TRUE(Extract(stray, back));
  EXPECT_EQ(back, (Bytes{9, 9}));
}

TEST(RadiometricJpeg, TypeFollowsTheEmbeddedFilesFirstBytes) {
  const struct {
    const char* head;
    // Given explicitly because heads contain zero bytes, and because some cases stop inside a
    // signature: "QRX" without its zero byte is unknown, while the 4 bytes of "QRX\0" are enough.
    size_t size;
    const char* type;
  } cases[] = {
      {"QRX\0rest", 8, "jpeg+qrx"},         {"VOLQ QMS-US File", 16, "jpeg+qms"},
      {"KQE\0....", 8, "jpeg+kqe"},          {"ZRK\0\0...", 8, "jpeg+zrk"},
      {"ZRL\0\0...", 8, "jpeg+zrk"},         {"QOR\0\0...", 8, "jpeg+zrk"},
      {"ZRK\0\1...", 8, "jpeg+unk"},         {"QRX", 3, "jpeg+unk"},
      {"QRX\0", 4, "jpeg+qrx"},              {"VOLQ QM", 7, "jpeg+unk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    CMemFile jpeg;
    Fill(jpeg, Embed(Text(c.head, c.size), BaseJpeg()));
    EXPECT_STREQ(tqa::RadiometricJpegType(&jpeg), c.type);
  }
  CMemFile f;
  Fill(f, BaseJpeg());
  EXPECT_STREQ(tqa::RadiometricJpegType(&f), "jpeg");
  // Segments after the frame header do not count.
  Bytes late = BaseJpeg();
  // Goes in before the closing FF D9. The length 14 is made of the 2 length bytes, the 8-byte
  // header and the 4 bytes "QRX\0", so the segment is well formed and only its place rules it out.
  late.insert(late.end() - 2, {0xFF, 0xE1, 0, 14, 'V', 'O', 'L', 'Q', 0, 1, 0, 0, 'Q', 'R', 'X', 0});
  Fill(f, late);
  EXPECT_STREQ(tqa::RadiometricJpegType(&f), "jpeg");
  Fill(f, {});
  EXPECT_STREQ(tqa::RadiometricJpegType(&f), "unk");
  Fill(f, {0xFF, 0xD9, 0xFF, 0xD8});
  EXPECT_STREQ(tqa::RadiometricJpegType(&f), "unk");
  // A null stream gives a null pointer, as distinct from "unk" for a stream that is there but is
  // no JPEG.
  EXPECT_EQ(tqa::RadiometricJpegType(nullptr), nullptr);
}

TEST(RadiometricJpeg, StreamsThatAreNotJpegs) {
  tqatest::LogCapture log;
  for (const Bytes& bytes : {Bytes{}, Bytes{'G', 'I', 'F', '8'}, Bytes{0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xD8}}) {
    CMemFile in, out;
    Fill(in, bytes);
    // Old content and a position off the start show what a refusal does to the output: the bytes
    // stay, but the position goes back to 0.
    Fill(out, Bytes{1, 2, 3});
    out.SetPosition(2);
    EXPECT_FALSE(tqa::ExtractRadiometricJpeg(&in, &out));
    EXPECT_EQ(Contents(out), (Bytes{1, 2, 3}));
    EXPECT_EQ(out.GetPosition(), 0);
    in.SeekToBegin();
    EXPECT_FALSE(tqa::IsRadiometricJpeg(&in));
  }
  const Bytes plain = BaseJpeg();
  Bytes back;
  EXPECT_FALSE(Extract(plain, back));
  CMemFile in;
  Fill(in, plain);
  EXPECT_FALSE(tqa::IsRadiometricJpeg(&in));
  EXPECT_EQ(LoggedLines(log.Take()), Lines{});
}

TEST(RadiometricJpeg, DamagedSegmentsAreNotFollowed) {
  const Bytes good{'V', 'O', 'L', 'Q', 0, 1, 0, 0, 'o', 'k'};
  // A length below 2 ends the scan: the segment after it is not seen.
  for (uint8_t length : {0, 1}) {
    Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE1, 0, length};
    const Bytes tail = WithSegmentsAfterApp0(BaseJpeg(), {good});
    // Leaves out the tail's own start marker, so that APP0 and the good segment directly follow
    // the damaged one and would be found if the scan went on.
    jpeg.insert(jpeg.end(), tail.begin() + 2, tail.end());
    Bytes back;
    EXPECT_FALSE(Extract(jpeg, back));
    CMemFile in;
    Fill(in, jpeg);
    EXPECT_FALSE(tqa::IsRadiometricJpeg(&in));
  }
  // "VOLQ" segments without room for their header carry nothing, and embedding keeps them.
  const Bytes shortOne = WithSegmentsAfterApp0(BaseJpeg(), {Bytes{'V', 'O', 'L', 'Q', 0, 1, 0}});
  Bytes back;
  EXPECT_FALSE(Extract(shortOne, back));
  bool ok = false;
  // Embedding an empty payload removes radiometric segments, so an unchanged file shows that this
  // 7-byte one, a byte short of the header, is not counted among them.
  const Bytes re = Embed(Bytes{}, shortOne, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(re, shortOne);
  // The collector skips "VOLQ" segments shorter than their header, takes those whose fifth
  // byte differs, ignores Exif, and keeps file order.
  const Bytes mixed = WithSegmentsAfterApp0(
      BaseJpeg(), {Bytes{'V', 'O', 'L', 'Q', 0, 1, 0}, Bytes{'E', 'x', 'i', 'f', 0, 0, 1, 2, 3},
                   Bytes{'V', 'O', 'L', 'Q', 7, 1, 0, 1, 'a', 'b'}, good});
  CMemFile in, collected;
  Fill(in, mixed);
  tqa::TypedImage image;
  ASSERT_TRUE(tqa::LoadJPEG(&in, image, &collected));
  // "ab" comes from a segment with index 0 and last index 1, "ok" from one with 0 and 0: the
  // collector joins them by their place in the file and does not hold the numbers against each
  // other.
  EXPECT_EQ(Contents(collected), (Bytes{'a', 'b', 'o', 'k'}));
}

TEST(RadiometricJpeg, ExtractCutsItsOutputToWhatItWrote) {
  const Bytes jpeg = Embed(Bytes{5, 6, 7}, BaseJpeg());
  CMemFile in, out;
  Fill(in, jpeg);
  // The old content is longer than the 3 payload bytes, so 997 stale bytes would remain if the
  // stream were not cut.
  Fill(out, Pattern(1000, 9));
  ASSERT_TRUE(tqa::ExtractRadiometricJpeg(&in, &out));
  EXPECT_EQ(Contents(out), (Bytes{5, 6, 7}));
  EXPECT_EQ(out.GetPosition(), 0);
}

TEST(RadiometricJpeg, FailedWritesAndShortSourcesAreReported) {
  // Captures from the first call on. The list at the end expects one line per refusal in the order
  // of the calls, so a case added here needs its line at the same place.
  tqatest::LogCapture log;
  CMemFile radiometric, in;
  Fill(radiometric, Pattern(70000, 4));
  Fill(in, BaseJpeg());
  tqatest::ShortFile out(1000);
  EXPECT_FALSE(tqa::EmbedRadiometricJpeg(&radiometric, &in, &out));
  // A radiometric stream positioned past its start delivers fewer bytes than its size.
  radiometric.SetPosition(10);
  Fill(in, BaseJpeg());
  CMemFile whole;
  EXPECT_FALSE(tqa::EmbedRadiometricJpeg(&radiometric, &in, &whole));
  tqatest::ShortFile small(2);
  Fill(in, Embed(Pattern(100, 1), BaseJpeg()));
  EXPECT_FALSE(tqa::ExtractRadiometricJpeg(&in, &small));
  // Nothing but markers that come before the embedding point.
  Fill(in, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0xFF, 0xD8});
  CMemFile none;
  EXPECT_FALSE(tqa::EmbedRadiometricJpeg(&radiometric, &in, &none));
  // The JPEG writer, given the short stream, and the decoding collector given a picture
  // it does not decode.
  tqa::TypedImage picture(tqa::EDataType::RGB24, 8, 8);
  std::memset(picture.data, 0x30, picture.blockSize());
  CMemFile jpeg;
  // The radiometric stream has not been rewound since it was set to 10, so it still ends before
  // its size.
  EXPECT_FALSE(tqa::SaveJPEG(picture.view(), &jpeg, &radiometric, {}));
  // The 5000 payload bytes exceed the 3864 limit, so the false result comes from the four-channel
  // picture and not from the amount of data.
  Fill(in, Embed(Pattern(5000, 2), imagecheck::CmykJpeg()));
  CMemFile collected;
  EXPECT_FALSE(tqa::RadiometricJPEG(&in, &collected));
  EXPECT_EQ(LoggedLines(log.Take()),
            (Lines{"EmbedRadiometricJpeg: write error",
                   "EmbedRadiometricJpeg: the radiometric stream ended before its size",
                   "ExtractRadiometricJpeg: write error",
                   "EmbedRadiometricJpeg: no table or frame marker to embed the data before",
                   "SaveJPEG: the radiometric stream ended before its size",
                   "RadiometricJPEG: colour space 4 does not give RGB"}));
}

TEST(RadiometricJpeg, PathsOnTheNativeFileSystem) {
  tqatest::TempDir dir;
  // Large enough for RadiometricJPEG to return true below; the pattern starts with no known
  // signature, hence the type "jpeg+unk".
  const Bytes payload = Pattern(5000, 5);
  tqatest::WriteFile(dir.file("r.jpg"), Embed(payload, BaseJpeg()));
  tqa::IFileSystem* fs = tqa::fileSystem();
  const std::wstring path = tqa::towide(dir.file("r.jpg")), missing = tqa::towide(dir.file("none.jpg"));
  EXPECT_TRUE(tqa::IsRadiometricJpeg(fs, path));
  EXPECT_STREQ(tqa::RadiometricJpegType(fs, path), "jpeg+unk");
  CMemFile out;
  ASSERT_TRUE(tqa::ExtractRadiometricJpeg(fs, path, &out));
  EXPECT_EQ(Contents(out), payload);
  CMemFile collected;
  EXPECT_TRUE(tqa::RadiometricJPEG(fs, path, &collected));
  EXPECT_EQ(Contents(collected), payload);
  // For a path without a file the bool functions return false, and the type function gives a null
  // pointer, not "unk".
  EXPECT_FALSE(tqa::IsRadiometricJpeg(fs, missing));
  EXPECT_FALSE(tqa::ExtractRadiometricJpeg(fs, missing, &out));
  EXPECT_FALSE(tqa::RadiometricJPEG(fs, missing, &collected));
  EXPECT_EQ(tqa::RadiometricJpegType(fs, missing), nullptr);
}
