// The format "SEQ-QRX", writing: recordings created by ours are laid out byte for byte as
// an independent model of the layout says (tests/peers/seqqrx_written.py, Python struct
// and PIL), read back by that model's reader and by ours with the same frames and
// records; the in-place record updates change what they must and leave every other byte
// of the file as it was, shifted where the container before it grew.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "faultruns.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/jpeg.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/rcalfile.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/qrxfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/seqsourceinfo.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/fusion.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/visualpixeldata.h"
#include "tqareduce/workspace.h"

using tqa::CDateTime;
using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CSEQQRXImagerFile;
using tqa::file::IImagerFile;
using tqa::reduce::CReduceObjectArray;
using tqatest::Bytes;

namespace {

namespace red = tqa::reduce;

tqa::IFileSystem* Native() { return tqa::fileSystem(); }
std::wstring W(const std::string& s) { return tqa::towide(s); }

constexpr uint32_t kW = 4, kH = 3;
// 2026-03-01 12:00:00 UTC as 100-ns ticks since 1601.
constexpr int64_t kT0 = (1772366400LL + 11644473600LL) * 10000000LL;

// The records a recording of w x h frames needs: source info, a valid factory
// calibration, the camera's record (half size and big-endian by its words, which the
// writer must not pass on) and the frame's time.
void Records(CReduceObjectArray& r, uint32_t w = kW, uint32_t h = kH) {
  auto source = r.GetSourceInfo(true);
  source->valid = true;
  source->dataType = EDataType::UInt16;
  source->imageWidth = static_cast<uint16_t>(w);
  source->imageHeight = static_cast<uint16_t>(h);
  r.GetObjectOfType<red::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  auto camera = r.GetObjectOfType<red::CBrevixCameraInfoReduceObject>(-1, true);
  for (size_t k = 0; k < tqa::SBasicData::kSize; ++k) camera->basicData.bytes[k] = static_cast<uint8_t>(k * 7 + 3);
  camera->basicData.Set<uint16_t>(0, 0x0200);
  camera->basicData.Set<uint16_t>(22, 2);
  r.GetFrameInfo(0, true)->valid = true;
}

std::shared_ptr<red::CWorkspaceReduceObject> AddWorkspace(CReduceObjectArray& r, const std::string& text) {
  auto ws = r.GetObjectOfType<red::CWorkspaceReduceObject>(-1, true);
  ws->valid = true;
  ws->workspaceText = text;
  return ws;
}

std::vector<uint16_t> Pixels(uint32_t frame, uint32_t w = kW, uint32_t h = kH) {
  std::vector<uint16_t> p(size_t{w} * h);
  for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint16_t>(0x1234 + frame * 0x1111 + k * 0x0101);
  return p;
}

bool Put(CSEQQRXImagerFile& seq, CReduceObjectArray& r, uint32_t frame, uint32_t w = kW, uint32_t h = kH) {
  r.GetFrameInfo(0, false)->frameTime =
      CDateTime::FromTimestampFiletime(kT0 + int64_t{frame} * 2500000, CDateTime::Utc, std::nullopt);
  std::vector<uint16_t> p = Pixels(frame, w, h);
  return seq.PutFrame(TypedImageView(p.data(), EDataType::UInt16, w, h), 0, r);
}

// A recording of n frames at path, by path.
void Write(const std::string& path, CReduceObjectArray& r, uint32_t n, uint32_t flags = 0) {
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Create(Native(), W(path), r, flags));
  for (uint32_t k = 0; k < n; ++k) ASSERT_TRUE(Put(seq, r, k));
  seq.Close();
}

std::vector<std::string> Read(const std::string& path) {
  std::istringstream in(tqatest::Peer("seqqrx_written.py", {"read", path}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the peer's reading that start with the prefix.
std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

std::string Model(const std::vector<std::string>& args) { return tqatest::Peer("seqqrx_written.py", args); }
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string FrameHex(CSEQQRXImagerFile& seq, uint32_t frame, CReduceObjectArray& records) {
  std::vector<uint16_t> p(size_t{seq.width()} * seq.height());
  uint8_t preset = 9;
  if (!seq.GetFrame(TypedImageView(p.data(), EDataType::UInt16, seq.width(), seq.height()), frame, preset, records))
    return "refused";
  return tqatest::Hex(p.data(), p.size() * 2);
}

std::string PixelsHex(uint32_t frame) {
  const auto p = Pixels(frame);
  return tqatest::Hex(p.data(), p.size() * 2);
}

std::string Hex(const Bytes& b, size_t from, size_t n) { return tqatest::Hex(b.data() + from, n); }

TEST(SEQQRXWriteTest, TheFirstContainerOfSourceInfoAndCalibrationOnly) {
  tqatest::TempDir dir;
  CReduceObjectArray r;
  Records(r);
  // The preset file name names the recording.
  Write(dir.file("rec-PS2.seq"), r, 3);
  ASSERT_FALSE(tqatest::Exists(dir.file("rec-PS2.seq")));
  const Bytes file = tqatest::ReadFile(dir.file("rec.seq"));
  // Two entries at 320 and 2,748, six zero slots, byte for byte as the model has it.
  ASSERT_GE(file.size(), 320u);
  EXPECT_EQ(Hex(file, 0, 320), Trim(Model({"first", "4", "3"})));
  const uint32_t pixels = 32 + 2 * kW * kH;
  const size_t second = 320 + 2428 + pixels;
  EXPECT_EQ(Hex(file, second, 192), Trim(Model({"later", "4", "3"})));
  EXPECT_EQ(file.size(), second + 2 * (192 + 2428 + pixels));

  const auto lines = Read(dir.file("rec.seq"));
  const auto frames = With(lines, "frame ");
  ASSERT_EQ(frames.size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // Number, geometry, whole and little-endian, the time, the pixel header, the pixels.
    const std::string header = std::string("0200") + "0400" + "0300" + "0000" + "0000" + "0000" + "0300" + "0000" +
                               "0200" + "1000" + "0000" + "0000" + "0" + std::to_string(k) + "00" + "0100" +
                               "00000000";
    std::ostringstream want;
    want << "frame " << k << " " << k << " 4 3 0 3 0 2 0 2 1772366400 " << k * 250 << " " << header << " "
         << PixelsHex(k);
    EXPECT_EQ(frames[k], want.str());
  }
  EXPECT_EQ(With(lines, "end ").at(0), "end " + std::to_string(file.size()) + " " + std::to_string(file.size()));

  // Ours reads the same frames and takes back the camera's record but for the words the
  // writer set.
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), W(dir.file("rec.seq")), 0));
  ASSERT_EQ(seq.numFrames(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    CReduceObjectArray back;
    EXPECT_EQ(FrameHex(seq, k, back), PixelsHex(k));
    const auto camera = back.GetObjectOfType<red::CBrevixCameraInfoReduceObject>(-1, false);
    ASSERT_NE(camera, nullptr);
    const auto& given = r.GetObjectOfType<red::CBrevixCameraInfoReduceObject>(-1, false)->basicData;
    EXPECT_EQ(std::memcmp(camera->basicData.bytes + 26, given.bytes + 26, 900 - 26), 0);
    EXPECT_EQ(back.GetFrameInfo(0, false)->frameTime.asTimestampFiletime(), kT0 + int64_t{k} * 2500000);
  }
}

TEST(SEQQRXWriteTest, TheFirstContainerWithEveryRecordHoldsNineSlots) {
  tqatest::TempDir dir;
  CReduceObjectArray r;
  Records(r);
  auto rcal = r.GetObjectOfType<red::CRCalReduceObject>(-1, true);
  rcal->valid = true;
  rcal->calFile.AddPage()->AddPoint(300.0, 1.0, 1000.0, true);
  rcal->calFile.SetTag("Camera", "XQ-7");
  auto c = r.GetCorrection(0, true);
  c->Create(kW, kH, 0, 7);
  c->valid = true;
  for (uint32_t k = 0; k < kW * kH; ++k) {
    c->gains[k] = 0.5f + 0.125f * k;
    c->offsets[k] = static_cast<int16_t>(100 - 17 * k);
    c->badPixelFlags[k] = k == 5 ? 1 : 0;
    c->badPixelMap[k] = k == 5 ? 6 : k;
  }
  auto fov = r.GetFOV(true);
  fov->valid = true;
  fov->iHFov = 1250.5;
  fov->iVFov = 1300.25;
  fov->cameraIFovValid = true;
  fov->cameraIHFov = 1111.0;
  fov->cameraIVFov = 2222.0;
  auto fusion = r.GetObjectOfType<red::CFusionReduceObject>(0, true);
  for (size_t k = 0; k < fusion->fusionData.size(); ++k) fusion->fusionData[k] = static_cast<uint8_t>(200 - k);
  auto visual = r.GetObjectOfType<red::CVisualPixelDataReduceObject>(0, true);
  for (uint8_t k = 0; k < 32; ++k) visual->visualHeader[k] = static_cast<uint8_t>(k + 1);
  visual->visualImage = tqa::TypedImage(EDataType::RGB24, 8, 4);
  std::memset(visual->visualImage.data, 0x80, visual->visualImage.rowStride * 4);
  Write(dir.file("all.seq"), r, 2, tqa::file::kFlagSeveralStreams);

  // The sizes only our writers know: the calibration's page and the JPEG.
  tqa::CRCalFile page;
  ASSERT_TRUE(rcal->calFile.Extract(page, 0));
  tqa::CMemFile cal, jpeg;
  ASSERT_TRUE(page.Save(&cal, 0));
  ASSERT_TRUE(tqa::SaveJPEG(visual->visualImage.view(), &jpeg, tqa::CPropertyArray()));
  const Bytes file = tqatest::ReadFile(dir.file("all.seq"));
  const std::string model = Trim(Model({"first", "4", "3", "3843:0:100:" + std::to_string(cal.size()), "3840:0:100:-",
                                        "3841:0:100:-", "3842:0:100:-", "3845:0:100:64", "42:1:101:73",
                                        "14:5:101:" + std::to_string(32 + jpeg.size())}));
  ASSERT_EQ(model.size(), 2 * 352u);
  EXPECT_EQ(Hex(file, 0, 352), model);

  const auto lines = Read(dir.file("all.seq"));
  EXPECT_EQ(With(lines, "slot 0 ").size(), 9u);
  EXPECT_EQ(With(lines, "frame ").size(), 2u);
  EXPECT_EQ(With(lines, "fov 0 ").at(0), "fov 0 1250.5 1300.25 1 1111.0 2222.0 1");
  EXPECT_EQ(With(lines, "table 0 3840 ").at(0),
            "table 0 3840 4 3 0.5 0.625 0.75 0.875 1.0 1.125 1.25 1.375 1.5 1.625 1.75 1.875");
  EXPECT_EQ(With(lines, "table 0 3841 ").at(0), "table 0 3841 4 3 100 83 66 49 32 15 -2 -19 -36 -53 -70 -87");
  EXPECT_EQ(With(lines, "table 0 3842 ").at(0),
            "table 0 3842 4 3 0 0 0 0 0 1 0 0 0 0 0 0 0 1 2 3 4 6 6 7 8 9 10 11");
  EXPECT_EQ(With(lines, "visual 0 ").at(0),
            "visual 0 " + tqatest::Hex(visual->visualHeader, 32) + " 8 4");
  EXPECT_EQ(With(lines, "bytes 0 42 ").at(0), "bytes 0 42 " + tqatest::Hex(fusion->fusionData.data(), 73));
  EXPECT_EQ(With(lines, "bytes 0 3843 ").at(0), "bytes 0 3843 " + tqatest::Hex(cal.data(), cal.size()));

  // Ours: the frames, the calibration and the visual image; the tables and the field of
  // view through the container and the table reader.
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), W(dir.file("all.seq")), 0));
  ASSERT_EQ(seq.numFrames(), 2u);
  CReduceObjectArray back;
  EXPECT_EQ(FrameHex(seq, 1, back), PixelsHex(1));
  EXPECT_EQ(FrameHex(seq, 0, back), PixelsHex(0));
  std::string tag;
  EXPECT_TRUE(seq.calibration().GetTag("Camera", tag));
  EXPECT_EQ(tag, "XQ-7");
  const auto picture = back.GetObjectOfType<red::CVisualPixelDataReduceObject>(-1, false);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->visualImage.width, 8u);
  EXPECT_EQ(std::memcmp(picture->visualHeader, visual->visualHeader, 32), 0);
  tqa::CQRXFile first;
  ASSERT_TRUE(first.Open(Native(), W(dir.file("all.seq")), true));
  auto* gain = first.GetIndex(3840, 0xFFFF, 0, 0xFFFFFFFF, 0);
  ASSERT_NE(gain, nullptr);
  std::vector<float> gains(kW * kH);
  ASSERT_TRUE(tqa::CNormFile::LoadGainTable(&gain->dataFile, kW, kH, gains.data()));
  EXPECT_EQ(std::memcmp(gains.data(), c->gains, sizeof(float) * kW * kH), 0);
  auto* field = first.GetIndex(3845, 0xFFFF, 0, 0xFFFFFFFF, 0);
  ASSERT_NE(field, nullptr);
  uint8_t raw[64];
  ASSERT_EQ(field->dataFile.Read(raw, 64), 64u);
  const auto info = tqa::file::SSeqSourceInfo::FromBytes(raw);
  const uint32_t spare = info.spare;
  const double second = info.fovSecond[1];
  EXPECT_EQ(spare, 1u);
  EXPECT_EQ(second, 2222.0);
}

TEST(SEQQRXWriteTest, CanCreateScoresTheRecordings) {
  const struct {
    const char* what;
    uint16_t streams;
    uint32_t flags;
    tqa::EUnit unit;
    bool cal, sequencing;
    IImagerFile::ECanCreateResult want;
  } cases[] = {
      {"one stream", 1, 0, tqa::EUnit::Counts, true, false, IImagerFile::ECanCreateResult::Full},
      {"two streams", 2, 0, tqa::EUnit::Counts, true, false, IImagerFile::ECanCreateResult::None},
      {"two streams, 0x800", 2, 0x800, tqa::EUnit::Counts, true, false, IImagerFile::ECanCreateResult::Full},
      {"0x8", 1, 0x8, tqa::EUnit::Counts, true, false, IImagerFile::ECanCreateResult::None},
      {"0x8 and 0x800", 2, 0x808, tqa::EUnit::Counts, true, false, IImagerFile::ECanCreateResult::None},
      {"radiance", 1, 0, tqa::EUnit::RadianceFactory, true, false, IImagerFile::ECanCreateResult::None},
      {"no factory calibration", 1, 0, tqa::EUnit::Counts, false, false, IImagerFile::ECanCreateResult::None},
      {"preset sequencing", 1, 0, tqa::EUnit::Counts, true, true, IImagerFile::ECanCreateResult::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CReduceObjectArray r;
  Records(r);
    r.GetSourceInfo(false)->baseUnit = c.unit;
    r.GetSourceInfo(false)->presetSequencing = c.sequencing;
    if (!c.cal) r.GetObjectOfType<red::CBrevixFactoryCalReduceObject>(0, false)->valid = false;
    if (c.streams == 2) r.GetSourceInfoForStream(1, true)->valid = true;
    EXPECT_EQ(CSEQQRXImagerFile::CanCreate(r, c.flags), c.want);
  }
  CReduceObjectArray none;
  EXPECT_EQ(CSEQQRXImagerFile::CanCreate(none, 0), IImagerFile::ECanCreateResult::None);
  // The registry chooses the format for such a recording.
  CReduceObjectArray r;
  Records(r);
  tqatest::TempDir dir;
  auto created = tqa::file::imagerFileFactory()->Create(Native(), W(dir.file("chosen")), r, 0, nullptr);
  ASSERT_NE(created, nullptr);
  EXPECT_STREQ(created->GetName(), "SEQ-QRX");
}

TEST(SEQQRXWriteTest, ACorrectionOfAnotherSizeIsNotStored) {
  tqatest::TempDir dir;
  CReduceObjectArray r;
  Records(r);
  auto c = r.GetCorrection(0, true);
  c->Create(kW, kH + 1, 0, 7);
  c->valid = true;
  Write(dir.file("other.seq"), r, 1);
  const auto lines = Read(dir.file("other.seq"));
  EXPECT_TRUE(With(lines, "table ").empty());
  EXPECT_EQ(With(lines, "slot 0 ").size(), 2u);
  EXPECT_EQ(With(lines, "frame ").size(), 1u);
}

TEST(SEQQRXWriteTest, CreatesThatFailLeaveTheStreamAndNoFile) {
  tqatest::TempDir dir;
  const auto refused = [&](CReduceObjectArray& r, const char* name) {
    CSEQQRXImagerFile seq;
    std::unique_ptr<tqa::IFile> f = std::make_unique<tqa::CMemFile>();
    f->Write("keep", 4);
    EXPECT_FALSE(seq.Create(std::move(f), r, 0));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetSize(), 4);
    EXPECT_FALSE(seq.Create(Native(), W(dir.file(name)), r, 0));
    EXPECT_FALSE(tqatest::Exists(dir.file(name)));
    std::vector<uint16_t> p(kW * kH);
    EXPECT_FALSE(seq.PutFrame(TypedImageView(p.data(), EDataType::UInt16, kW, kH), 0, r));
  };
  {
    SCOPED_TRACE("an RCal record whose page cannot be extracted");
    CReduceObjectArray r;
  Records(r);
    r.GetObjectOfType<red::CRCalReduceObject>(-1, true)->valid = true;
    refused(r, "rcal.seq");
  }
  {
    SCOPED_TRACE("8-bit data");
    CReduceObjectArray r;
  Records(r);
    r.GetSourceInfo(false)->dataType = EDataType::UInt8;
    refused(r, "bits.seq");
  }
  {
    SCOPED_TRACE("no factory calibration");
    CReduceObjectArray r;
  Records(r);
    r.RemoveObjectOfType(red::CBrevixFactoryCalReduceObject::classTypeID(), 0);
    refused(r, "nocal.seq");
  }
  {
    SCOPED_TRACE("a stream that takes no bytes");
    CReduceObjectArray r;
  Records(r);
    CSEQQRXImagerFile seq;
    std::unique_ptr<tqa::IFile> f = std::make_unique<tqatest::ShortFile>(100);
    EXPECT_FALSE(seq.Create(std::move(f), r, 0));
    EXPECT_NE(f, nullptr);
  }
}

TEST(SEQQRXWriteTest, AFrameIsWrittenWholeOrNotAtAll) {
  CReduceObjectArray r;
  Records(r);
  // Room for the first container and one more frame and a half.
  const int64_t one = 192 + 2428 + 32 + 2 * kW * kH;
  auto* shortFile = new tqatest::ShortFile(320 + 2428 + 32 + 2 * kW * kH + one + one / 2);
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Create(std::unique_ptr<tqa::IFile>(shortFile), r, 0));
  ASSERT_TRUE(Put(seq, r, 0));
  ASSERT_TRUE(Put(seq, r, 1));
  const int64_t good = shortFile->GetSize();
  EXPECT_FALSE(Put(seq, r, 2));
  EXPECT_EQ(shortFile->GetSize(), good);
  EXPECT_EQ(seq.numFrames(), 2u);
  // Views of another type or size.
  std::vector<uint16_t> p(64);
  EXPECT_FALSE(seq.PutFrame(TypedImageView(p.data(), EDataType::Int16, kW, kH), 0, r));
  EXPECT_FALSE(seq.PutFrame(TypedImageView(p.data(), EDataType::UInt16, kH, kW), 0, r));
  // Without the camera's record there is no frame header.
  CReduceObjectArray bare;
  Records(bare);
  bare.RemoveObjectOfType(red::CBrevixCameraInfoReduceObject::classTypeID(), -1);
  EXPECT_FALSE(seq.PutFrame(TypedImageView(p.data(), EDataType::UInt16, kW, kH), 0, bare));
  std::unique_ptr<tqa::IFile> f = seq.ReleaseFile();
  ASSERT_NE(f, nullptr);
  CSEQQRXImagerFile back;
  ASSERT_TRUE(back.Open(std::move(f), 0));
  EXPECT_EQ(back.numFrames(), 2u);
  // A file opened for reading takes no frames.
  EXPECT_FALSE(Put(back, r, 2));
}

TEST(SEQQRXWriteTest, TheWorkspaceLandsInTheLastContainerOnce) {
  tqatest::TempDir dir;
  CReduceObjectArray r;
  Records(r);
  const auto ws = AddWorkspace(r, "<workspaceFileSettings/>");
  {
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Create(Native(), W(dir.file("ws.seq")), r, 0));
    for (uint32_t k = 0; k < 3; ++k) ASSERT_TRUE(Put(seq, r, k));
    seq.Finish();
    seq.Finish();
  }
  tqa::CMemFile saved;
  ASSERT_TRUE(ws->Save(&saved, 0));
  const auto lines = Read(dir.file("ws.seq"));
  const auto containers = With(lines, "container ");
  ASSERT_EQ(containers.size(), 3u);
  // The third container's index grew from 2 to 4 slots.
  EXPECT_NE(containers[2].find(" 100 4 4 1 Ombrisk"), std::string::npos) << containers[2];
  EXPECT_NE(containers[1].find(" 100 2 3 1 Ombrisk"), std::string::npos) << containers[1];
  const auto bytes = With(lines, "bytes ");
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0], "bytes 2 3846 " + tqatest::Hex(saved.data(), saved.size()));
  EXPECT_EQ(With(lines, "frame ").size(), 3u);
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), W(dir.file("ws.seq")), 0));
  ASSERT_EQ(seq.numFrames(), 3u);
  CReduceObjectArray back;
  EXPECT_EQ(FrameHex(seq, 2, back), PixelsHex(2));
}

TEST(SEQQRXWriteTest, ARecordingCreatedByPathIsRenamedWhenFinished) {
  tqatest::TempDir dir;
  CReduceObjectArray r;
  Records(r);
  const auto ws = AddWorkspace(r, "<workspaceFileSettings/>");
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Create(Native(), W(dir.file("a.seq")), r, 0));
  ASSERT_TRUE(Put(seq, r, 0));
  EXPECT_TRUE(seq.ChangeName(W(dir.file("b")), true));
  seq.Close();
  EXPECT_FALSE(tqatest::Exists(dir.file("a.seq")));
  const auto lines = Read(dir.file("b.img"));
  EXPECT_EQ(With(lines, "frame ").size(), 1u);
  EXPECT_EQ(With(lines, "bytes 0 3846 ").size(), 1u);
}

TEST(SEQQRXWriteTest, ACallersStreamIsNeitherRenamedNorClosed) {
  CReduceObjectArray r;
  Records(r);
  auto fov = r.GetFOV(true);
  fov->valid = true;
  fov->iHFov = 42.0;
  auto* mem = new tqa::CMemFile();
  mem->Write(std::vector<uint8_t>(20000, 0xEE).data(), 20000);  // bytes of an earlier content
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Create(std::unique_ptr<tqa::IFile>(mem), r, 0));
  ASSERT_TRUE(Put(seq, r, 0));
  ASSERT_TRUE(Put(seq, r, 1));
  seq.ChangeName(L"elsewhere", false);
  std::unique_ptr<tqa::IFile> f = seq.ReleaseFile();
  ASSERT_NE(f, nullptr);
  // The earlier content is cut off behind the last frame; the record is its 64 bytes.
  EXPECT_EQ(f->GetSize(), 320 + 64 + 2 * (2428 + 32 + 2 * kW * kH) + 192);
  tqa::file::SRawQRXHeader h;
  ASSERT_TRUE(h.Load(f.get(), 0));
  ASSERT_EQ(h.FindEntry(3845, 0xFFFF), 0);
  EXPECT_EQ(h.slots[0].dataSize, 64u);
  EXPECT_EQ(h.slots[1].dataOffset, 320u + 64);
  CSEQQRXImagerFile back;
  ASSERT_TRUE(back.Open(std::move(f), 0));
  EXPECT_EQ(back.numFrames(), 2u);
}

// ---- updates in place ----

struct SUpdateFixture {
  tqatest::TempDir dir;
  std::string path;
  Bytes before;
  std::vector<CSEQQRXImagerFile::SMulti> frames;

  explicit SUpdateFixture(CReduceObjectArray& r, const char* name = "u.seq") : path(dir.file(name)) {
    Write(path, r, 3);
    before = tqatest::ReadFile(path);
    CSEQQRXImagerFile seq;
    EXPECT_TRUE(seq.Open(Native(), W(path), 0));
    frames = seq.frames();
  }
};

// After an update: a full reopen gives the frame table the object kept and the frames.
void Reopened(CSEQQRXImagerFile& seq, const std::string& path) {
  CSEQQRXImagerFile again;
  ASSERT_TRUE(again.Open(Native(), W(path), 0));
  ASSERT_EQ(again.numFrames(), 3u);
  ASSERT_EQ(seq.frames().size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(again.frames()[k].offset, seq.frames()[k].offset) << k;
    EXPECT_EQ(again.frames()[k].size, seq.frames()[k].size) << k;
    CReduceObjectArray a, b;
    EXPECT_EQ(FrameHex(again, k, a), PixelsHex(k));
    EXPECT_EQ(FrameHex(seq, k, b), PixelsHex(k));
  }
}

TEST(SEQQRXWriteTest, AGainTableGrowsTheFirstIndexAndShiftsTheFrames) {
  CReduceObjectArray r;
  Records(r);
  SUpdateFixture fx(r);
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), W(fx.path), 0));
  ASSERT_FALSE(seq.file()->canWrite());
  EXPECT_TRUE(seq.CanUpdateReduceObject(red::CCorrectionReduceObject::typeID));
  EXPECT_FALSE(seq.CanUpdateReduceObject(red::CSourceInfoReduceObject::typeID));
  auto c = std::make_shared<red::CCorrectionReduceObject>();
  c->preset = 0;
  c->Create(kW, kH, 0, red::CCorrectionReduceObject::kGains);
  ASSERT_TRUE(seq.UpdateReduceObject(c));
  // Reopened for the update and read-only again after it.
  EXPECT_FALSE(seq.file()->canWrite());
  const uint32_t table = 26 + 393 + 4 * kW * kH;
  const Bytes after = tqatest::ReadFile(fx.path);
  ASSERT_EQ(after.size(), fx.before.size() + 64 + table);
  EXPECT_EQ(seq.frames()[0].size, fx.frames[0].size + 64 + table);
  EXPECT_EQ(seq.frames()[1].offset, fx.frames[1].offset + 64 + table);
  const auto lines = Read(fx.path);
  // Index 2 -> 4, the basic data and the pixels moved by 64, the table behind them.
  EXPECT_EQ(With(lines, "slot 0 ").size(), 3u);
  EXPECT_EQ(With(lines, "slot 0 0 ").at(0), "slot 0 0 32 0 105 1 384 2428");
  EXPECT_EQ(With(lines, "slot 0 1 ").at(0), "slot 0 1 1 2 100 2 2812 56");
  EXPECT_EQ(With(lines, "slot 0 2 ").at(0), "slot 0 2 3840 0 100 3 2868 " + std::to_string(table));
  EXPECT_NE(With(lines, "container 0 ").at(0).find(" 100 4 4 1 "), std::string::npos);
  // Everything else is the bytes that were there: the header's first 28, the six zero
  // slots and the data of the first container, and the later containers whole.
  EXPECT_EQ(Hex(after, 0, 28), Hex(fx.before, 0, 28));
  EXPECT_EQ(Hex(after, 384, 2428 + 56), Hex(fx.before, 320, 2428 + 56));
  EXPECT_EQ(Hex(after, fx.before.size() - 2 * fx.frames[1].size + 64 + table, 2 * fx.frames[1].size),
            Hex(fx.before, fx.frames[1].offset, 2 * fx.frames[1].size));
  Reopened(seq, fx.path);

  // The same gain again is rewritten in place (its header's time is now's); offsets and
  // bad pixels added then removed.
  ASSERT_TRUE(seq.UpdateReduceObject(c));
  Bytes again = tqatest::ReadFile(fx.path);
  ASSERT_EQ(again.size(), after.size());
  std::memcpy(again.data() + 2868, after.data() + 2868, table);
  EXPECT_EQ(again, after);
  c->Create(kW, kH, 0, red::CCorrectionReduceObject::kOffsets | red::CCorrectionReduceObject::kBadPixels);
  ASSERT_TRUE(seq.UpdateReduceObject(c));
  EXPECT_EQ(With(Read(fx.path), "table 0 ").size(), 3u);
  Reopened(seq, fx.path);
  ASSERT_TRUE(seq.RemoveReduceObject(0, red::CCorrectionReduceObject::typeID, 0));
  EXPECT_TRUE(With(Read(fx.path), "table ").empty());
  // The index keeps its growth: to 4 slots for the gain, to 8 for the two more tables.
  EXPECT_EQ(tqatest::ReadFile(fx.path).size(), fx.before.size() + 64 + 128);
  Reopened(seq, fx.path);
}

TEST(SEQQRXWriteTest, UpdatesThatAreRefusedLeaveTheFile) {
  CReduceObjectArray r;
  Records(r);
  SUpdateFixture fx(r);
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), W(fx.path), 0));
  const auto unchanged = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(tqatest::ReadFile(fx.path), fx.before);
    EXPECT_EQ(seq.frames()[2].offset, fx.frames[2].offset);
  };
  auto c = std::make_shared<red::CCorrectionReduceObject>();
  c->preset = 0;
  EXPECT_FALSE(seq.UpdateReduceObject(c));
  unchanged("no tables when the file has none");
  c->Create(kW + 1, kH, 0, red::CCorrectionReduceObject::kGains);
  EXPECT_FALSE(seq.UpdateReduceObject(c));
  unchanged("a correction of another size");
  c->Create(kW, kH, 1, red::CCorrectionReduceObject::kGains);
  EXPECT_FALSE(seq.UpdateReduceObject(c));
  EXPECT_FALSE(seq.RemoveReduceObject(0, red::CCorrectionReduceObject::typeID, 1));
  unchanged("another preset");
  auto ws = std::make_shared<red::CWorkspaceReduceObject>();
  ws->valid = false;
  EXPECT_FALSE(seq.UpdateReduceObject(ws));
  unchanged("a workspace that is not valid");
  EXPECT_FALSE(seq.UpdateReduceObject(r.GetSourceInfo(false)));
  EXPECT_FALSE(seq.UpdateReduceObject(nullptr));
  unchanged("another type");

  // A first container whose header does not load: nothing is written over it.
  Bytes damaged = fx.before;
  damaged[0] = 'X';
  auto* mem = new tqa::CMemFile();
  mem->Write(fx.before.data(), static_cast<uint32_t>(fx.before.size()));
  CSEQQRXImagerFile open;
  ASSERT_TRUE(open.Open(std::unique_ptr<tqa::IFile>(mem), 0));
  mem->Seek(0, tqa::IFile::kBegin);
  mem->Write("X", 1);
  auto fov = std::make_shared<red::CFOVReduceObject>();
  fov->valid = true;
  c->Create(kW, kH, 0, red::CCorrectionReduceObject::kGains);
  EXPECT_FALSE(open.UpdateReduceObject(fov));
  EXPECT_FALSE(open.UpdateReduceObject(c));
  EXPECT_FALSE(open.RemoveReduceObject(0, red::CCorrectionReduceObject::typeID, 0));
  ASSERT_EQ(mem->size(), damaged.size());
  EXPECT_EQ(std::memcmp(mem->data(), damaged.data(), damaged.size()), 0);

  // A file without write permission is not updated, nor reopened.
  ASSERT_EQ(::chmod(fx.path.c_str(), 0444), 0);
  EXPECT_FALSE(seq.CanUpdateReduceObject(red::CFOVReduceObject::typeID));
  EXPECT_FALSE(seq.UpdateReduceObject(fov));
  unchanged("read-only");
  ::chmod(fx.path.c_str(), 0644);
  // A file that can no longer be opened for writing keeps the one that is open.
  ASSERT_EQ(::rename(fx.path.c_str(), (fx.path + ".moved").c_str()), 0);
  EXPECT_FALSE(seq.UpdateReduceObject(fov));
  ASSERT_NE(seq.file(), nullptr);
  CReduceObjectArray back;
  EXPECT_EQ(FrameHex(seq, 1, back), PixelsHex(1));
  ::rename((fx.path + ".moved").c_str(), fx.path.c_str());
  unchanged("not reopened");

  // While a recording is being written its records are not changed in place.
  CSEQQRXImagerFile writing;
  CReduceObjectArray w;
  Records(w);
  ASSERT_TRUE(writing.Create(std::make_unique<tqa::CMemFile>(), w, 0));
  ASSERT_TRUE(Put(writing, w, 0));
  EXPECT_FALSE(writing.CanUpdateReduceObject(red::CFOVReduceObject::typeID));
  EXPECT_FALSE(writing.UpdateReduceObject(fov));
}

// A record the recording holds but takes no change of (its calibration, read back from
// the first container) is refused with one line that names the record and the file, and
// the file stays as it was; so is one of a kind the recording never holds.
TEST(SEQQRXWriteTest, ARecordThatTakesNoChangeIsRefusedForWhatItIs) {
  CReduceObjectArray r;
  Records(r);
  auto rcal = r.GetObjectOfType<red::CRCalReduceObject>(-1, true);
  rcal->valid = true;
  rcal->calFile.AddPage()->AddPoint(300.0, 1.0, 1000.0, true);
  SUpdateFixture fx(r);
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), W(fx.path), 0));
  CReduceObjectArray back;
  ASSERT_TRUE(seq.GetReduceObjects(back));
  const auto held = back.GetObjectOfType<red::CRCalReduceObject>(-1, false);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(seq.CanUpdateReduceObject(red::CRCalReduceObject::typeID));
  const std::string named = "\"" + fx.path + "\" is as it was.";
  struct SCase {
    const char* what;
    std::function<bool()> change;
    std::string record;
  };
  const std::vector<SCase> cases = {
      {"the calibration read back", [&] { return seq.UpdateReduceObject(held); }, held->GetName()},
      {"the calibration removed",
       [&] { return seq.RemoveReduceObject(0, red::CRCalReduceObject::typeID, -1); }, held->GetName()},
      {"the source info", [&] { return seq.UpdateReduceObject(back.GetSourceInfo(false)); },
       back.GetSourceInfo(false)->GetName()},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    long count = 0;
    const std::string lines = tqatest::LoggedBy([&] { EXPECT_FALSE(c.change()); }, count);
    EXPECT_EQ(count, 1) << lines;
    EXPECT_NE(lines.find("takes changes of its correction tables, field of view and workspace only, not of its " +
                         c.record + " record"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find(named), std::string::npos) << lines;
    EXPECT_EQ(tqatest::ReadFile(fx.path), fx.before);
  }
}

// A container the reader refuses is said once at open, with the file and where in it the
// container lies, whether the recording then opens without it or not at all.
TEST(SEQQRXWriteTest, ARefusedContainerIsSaidOnceNamingTheFile) {
  CReduceObjectArray r;
  Records(r);
  SUpdateFixture fx(r);
  const Bytes hostile = tqatest::ReadFile(tqatest::DataPath("hostile/seqqrx-gain-covers-frame-entries-6083b.seq"));
  const std::string alone = fx.dir.file("alone.seq"), behind = fx.dir.file("behind.seq");
  tqatest::WriteFile(alone, hostile);
  Bytes both = fx.before;
  both.insert(both.end(), hostile.begin(), hostile.end());
  tqatest::WriteFile(behind, both);
  struct SCase {
    std::string path;
    size_t at;
    bool opens;
  };
  for (const SCase& c : {SCase{alone, 0, false}, SCase{behind, fx.before.size(), true}}) {
    SCOPED_TRACE(c.path);
    const std::string want = "CSEQQRXImagerFile: Error: the container at byte " + std::to_string(c.at) + " of \"" +
                             c.path + "\" is refused: CQRXFile::ReadHeader: Error: entry 2 starts inside entry 1.";
    {
      tqatest::LogCapture log;
      CSEQQRXImagerFile seq;
      EXPECT_EQ(seq.Open(Native(), W(c.path), 0), c.opens);
      const std::string lines = log.Take();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
      EXPECT_NE(lines.find(want), std::string::npos) << lines;
    }
    // Through the registry the line is the same, once.
    tqatest::LogCapture log;
    const auto opened = tqa::file::imagerFileFactory()->Open(Native(), W(c.path), 0);
    EXPECT_EQ(opened != nullptr, c.opens);
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    if (c.opens) EXPECT_NE(lines.find(want), std::string::npos) << lines;
    else EXPECT_NE(lines.find(c.path), std::string::npos) << lines;
  }
}

TEST(SEQQRXWriteTest, AnUpdateWhoseWritesFallShortFails) {
  CReduceObjectArray r;
  Records(r);
  SUpdateFixture fx(r);
  auto fov = std::make_shared<red::CFOVReduceObject>();
  fov->valid = true;
  auto ws = std::make_shared<red::CWorkspaceReduceObject>();
  ws->valid = true;
  for (const int64_t budget : {0, 40, 100}) {
    SCOPED_TRACE(budget);
    auto* shortFile = new tqatest::ShortFile();
    shortFile->Write(fx.before.data(), static_cast<uint32_t>(fx.before.size()));
    shortFile->writeBudget = budget;
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(std::unique_ptr<tqa::IFile>(shortFile), 0));
    EXPECT_FALSE(seq.UpdateReduceObject(fov));
    EXPECT_FALSE(seq.UpdateReduceObject(ws));
  }
}

TEST(SEQQRXWriteTest, TheFieldOfViewIsRewrittenInPlaceAndRemovalClearsOnlyItsFlag) {
  CReduceObjectArray r;
  Records(r);
  auto fov = r.GetFOV(true);
  fov->valid = true;
  fov->iHFov = 900.0;
  fov->iVFov = 901.0;
  fov->cameraIFovValid = true;
  fov->cameraIHFov = 902.0;
  fov->cameraIVFov = 903.0;
  SUpdateFixture fx(r);
  const std::string entry = With(Read(fx.path), "slot 0 0 ").at(0);
  ASSERT_EQ(entry, "slot 0 0 3845 0 100 1 320 64");
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), W(fx.path), 0));
  auto next = std::make_shared<red::CFOVReduceObject>(*fov);
  next->iHFov = 1500.0;
  next->cameraIFovValid = false;
  ASSERT_TRUE(seq.UpdateReduceObject(next));
  Bytes after = tqatest::ReadFile(fx.path);
  ASSERT_EQ(after.size(), fx.before.size());
  EXPECT_EQ(With(Read(fx.path), "fov ").at(0), "fov 0 1500.0 901.0 1 902.0 903.0 0");
  // Only the record's bytes changed.
  std::memcpy(after.data() + 320, fx.before.data() + 320, 64);
  EXPECT_EQ(after, fx.before);

  ASSERT_TRUE(seq.UpdateReduceObject(fov));
  ASSERT_TRUE(seq.RemoveReduceObject(0, red::CFOVReduceObject::typeID, -1));
  EXPECT_EQ(With(Read(fx.path), "fov ").at(0), "fov 0 900.0 901.0 0 902.0 903.0 1");
  after = tqatest::ReadFile(fx.path);
  EXPECT_EQ(after[320 + 32], 0);
  after[320 + 32] = 1;
  EXPECT_EQ(after, fx.before);
  Reopened(seq, fx.path);

  // Into a container without one: the index grows, the frames move by 64 + 64.
  CReduceObjectArray plain;
  Records(plain);
  SUpdateFixture bare(plain, "bare.seq");
  CSEQQRXImagerFile other;
  ASSERT_TRUE(other.Open(Native(), W(bare.path), 0));
  ASSERT_TRUE(other.UpdateReduceObject(fov));
  EXPECT_EQ(other.frames()[1].offset, bare.frames[1].offset + 128);
  EXPECT_EQ(With(Read(bare.path), "fov ").at(0), "fov 0 900.0 901.0 1 902.0 903.0 1");
  Reopened(other, bare.path);
}

TEST(SEQQRXWriteTest, TheWorkspaceIsRewrittenGrownAndRemoved) {
  CReduceObjectArray r;
  Records(r);
  const auto ws = AddWorkspace(r, "<workspaceFileSettings a=\"1\"/>");
  SUpdateFixture fx(r);
  const size_t at = fx.before.size() - (4 + ws->workspaceText.size());
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), W(fx.path), 0));
  // The same size: in place, nothing else changes.
  auto same = std::make_shared<red::CWorkspaceReduceObject>(*ws);
  same->workspaceText = "<workspaceFileSettings a=\"2\"/>";
  ASSERT_TRUE(seq.UpdateReduceObject(same));
  Bytes after = tqatest::ReadFile(fx.path);
  ASSERT_EQ(after.size(), fx.before.size());
  EXPECT_EQ(Hex(after, 0, at), Hex(fx.before, 0, at));
  // Longer: the last container and the file grow by the difference.
  auto longer = std::make_shared<red::CWorkspaceReduceObject>(*ws);
  longer->workspaceText = ws->workspaceText + "<!-- and a note -->";
  ASSERT_TRUE(seq.UpdateReduceObject(longer));
  after = tqatest::ReadFile(fx.path);
  EXPECT_EQ(after.size(), fx.before.size() + 19);
  EXPECT_EQ(seq.frames()[2].size, fx.frames[2].size + 19);
  EXPECT_EQ(seq.frames()[2].offset, fx.frames[2].offset);
  Reopened(seq, fx.path);
  // Removed: the file ends where the workspace began; added again, the file is as it was.
  ASSERT_TRUE(seq.RemoveReduceObject(0, red::CWorkspaceReduceObject::typeID, -1));
  after = tqatest::ReadFile(fx.path);
  ASSERT_EQ(after.size(), at);
  EXPECT_EQ(Hex(after, 0, fx.frames[2].offset), Hex(fx.before, 0, fx.frames[2].offset));
  EXPECT_TRUE(With(Read(fx.path), "bytes ").empty());
  Reopened(seq, fx.path);
  ASSERT_TRUE(seq.UpdateReduceObject(ws));
  EXPECT_EQ(tqatest::ReadFile(fx.path), fx.before);
  Reopened(seq, fx.path);
}

TEST(SEQQRXWriteTest, RecordsOfAnotherWritersRecordingsAreChangedInPlace) {
  // Recordings of the reader's independent writer: both byte orders, containers that end
  // the frame table behind the first frame, a damaged container stepped over.
  tqatest::TempDir dir;
  std::map<std::string, std::vector<std::string>> frames;
  std::istringstream in(tqatest::Peer("seqqrx_layout.py", {"write", dir.path()}));
  std::string name, hex;
  for (size_t frame = 0; in >> name >> frame >> hex;) frames[name].push_back(hex);
  for (const char* which : {"le", "be", "v101", "damaged"}) {
    SCOPED_TRACE(which);
    const std::string path = dir.file(std::string(which) + ".seq");
    const Bytes before = tqatest::ReadFile(path);
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), W(path), 0));
    const uint32_t n = seq.numFrames();
    ASSERT_EQ(n, frames.at(which).size());
    const CSEQQRXImagerFile::SMulti last = seq.frames().back();
    auto fov = std::make_shared<red::CFOVReduceObject>();
    fov->valid = true;
    fov->iHFov = 77.5;
    auto c = std::make_shared<red::CCorrectionReduceObject>();
    c->preset = 0;
    c->Create(seq.width(), seq.height(), 0, red::CCorrectionReduceObject::kGains);
    auto ws = std::make_shared<red::CWorkspaceReduceObject>();
    ws->valid = true;
    ws->workspaceText = "<workspaceFileSettings/>";
    ASSERT_TRUE(seq.UpdateReduceObject(fov));
    ASSERT_TRUE(seq.UpdateReduceObject(c));
    ASSERT_TRUE(seq.UpdateReduceObject(ws));
    // The containers the frame table leaves out stay behind the last frame.
    const Bytes after = tqatest::ReadFile(path);
    const size_t tail = before.size() - static_cast<size_t>(last.offset + last.size);
    EXPECT_EQ(tail, std::string(which) == "v101" ? before.size() - last.size : 0u);
    EXPECT_EQ(Hex(after, after.size() - tail, tail), Hex(before, before.size() - tail, tail));
    CSEQQRXImagerFile again;
    ASSERT_TRUE(again.Open(Native(), W(path), 0));
    ASSERT_EQ(again.numFrames(), n);
    for (uint32_t k = 0; k < n; ++k) {
      CReduceObjectArray records;
      EXPECT_EQ(FrameHex(again, k, records), frames.at(which)[k]) << k;
    }
    const auto lines = Read(path);
    EXPECT_EQ(With(lines, "fov 0 ").at(0), "fov 0 77.5 0.0 1 0.0 0.0 0");
    EXPECT_EQ(With(lines, "table 0 3840 ").size(), 1u);
    if (std::string(which) != "damaged") {  // the peer's reading ends at the damaged container
      EXPECT_EQ(With(lines, "bytes " + std::to_string(n - 1) + " 3846 ").size(), 1u);
    }
  }
}

TEST(SEQQRXWriteTest, ARadiometricJpegCarriesTheResolutionEnhancedContainer) {
  tqatest::TempDir dir;
  Model({"fendrel", dir.file("fendrel.jpg")});
  EXPECT_TRUE(CSEQQRXImagerFile::IsFendrel(Native(), W(dir.file("fendrel.jpg"))));
  // A recording of ours has no resolution-enhancement data.
  CReduceObjectArray r;
  Records(r);
  Write(dir.file("plain.seq"), r, 1);
  EXPECT_FALSE(CSEQQRXImagerFile::IsFendrel(Native(), W(dir.file("plain.seq"))));
}

// ---- failed writes, full disks, kills and a second process ----

// The records a change touches as the file holds them: the tables (by size: their headers
// carry the time they were made), the field of view and the workspace (by their bytes);
// "unreadable" when the recording does not open with its three frames as written.
std::string Stored(const std::string& path) {
  CSEQQRXImagerFile seq;
  if (!seq.Open(Native(), W(path), 0) || seq.numFrames() != 3) return "unreadable";
  for (uint32_t k = 0; k < 3; ++k) {
    CReduceObjectArray records;
    if (FrameHex(seq, k, records) != PixelsHex(k)) return "unreadable";
  }
  const Bytes bytes = tqatest::ReadFile(path);
  tqa::CMemFile f;
  f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::string out;
  for (const int64_t base : {int64_t{0}, seq.frames().back().offset}) {
    tqa::file::SRawQRXHeader h;
    if (!h.Load(&f, base)) return "unreadable";
    for (const auto& slot : h.slots) {
      if (slot.type < 3840) continue;
      out += std::to_string(slot.type) + ":" +
             (slot.type <= 3842 ? std::to_string(slot.dataSize) : Hex(bytes, h.base + slot.dataOffset, slot.dataSize)) +
             " ";
    }
  }
  return out;
}

// A recording of three frames with a field of view, a gain table and a workspace, and
// one with none of them.
struct SFaultFixtures {
  tqatest::TempDir dir;
  Bytes full, bare;
  SFaultFixtures() {
    CReduceObjectArray r;
    Records(r);
    auto fov = r.GetFOV(true);
    fov->valid = true;
    fov->iHFov = 31.0;
    r.GetCorrection(0, true)->Create(kW, kH, 0, red::CCorrectionReduceObject::kGains);
    AddWorkspace(r, "<workspaceFileSettings a=\"1\"/>");
    Write(dir.file("full.seq"), r, 3);
    full = tqatest::ReadFile(dir.file("full.seq"));
    CReduceObjectArray plain;
    Records(plain);
    Write(dir.file("bare.seq"), plain, 3);
    bare = tqatest::ReadFile(dir.file("bare.seq"));
  }
};

struct SChange {
  const char* what;
  bool bare;  // made to the recording without records
  std::function<bool(CSEQQRXImagerFile&)> change;
};

std::vector<SChange> Changes() {
  const auto correction = [](uint8_t mask) {
    auto c = std::make_shared<red::CCorrectionReduceObject>();
    c->preset = 0;
    c->Create(kW, kH, 0, mask);
    return c;
  };
  const auto fov = [] {
    auto f = std::make_shared<red::CFOVReduceObject>();
    f->valid = true;
    f->iHFov = 55.5;
    return f;
  };
  const auto workspace = [] {
    auto w = std::make_shared<red::CWorkspaceReduceObject>();
    w->valid = true;
    w->workspaceText = "<workspaceFileSettings a=\"2\" note=\"longer than it was\"/>";
    return w;
  };
  using M = red::CCorrectionReduceObject;
  return {
      {"a gain table added", true, [=](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(correction(M::kGains)); }},
      {"a field of view added", true, [=](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(fov()); }},
      {"a workspace added", true, [=](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(workspace()); }},
      {"the gain table replaced by offsets and bad pixels", false,
       [=](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(correction(M::kOffsets | M::kBadPixels)); }},
      {"the field of view rewritten", false, [=](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(fov()); }},
      {"the workspace grown", false, [=](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(workspace()); }},
      {"the tables removed", false,
       [](CSEQQRXImagerFile& s) { return s.RemoveReduceObject(0, red::CCorrectionReduceObject::typeID, 0); }},
      {"the field of view removed", false,
       [](CSEQQRXImagerFile& s) { return s.RemoveReduceObject(0, red::CFOVReduceObject::typeID, -1); }},
      {"the workspace removed", false,
       [](CSEQQRXImagerFile& s) { return s.RemoveReduceObject(0, red::CWorkspaceReduceObject::typeID, -1); }},
  };
}

// Every single failed call and a full disk at every call of each change, a nearly full
// disk and a kill before each call: the change is reported only when it is in the file,
// the file is the recording as it was or as changed, and the object that made the change
// goes on handing out the frames the file holds.
TEST(SEQQRXWriteTest, EveryChangeUnderEveryFaultLeavesTheRecordingAsItWasOrAsChanged) {
  const SFaultFixtures fx;
  tqatest::TempDir dir;
  const std::string path = dir.file("u.seq");
  for (const SChange& c : Changes()) {
    SCOPED_TRACE(c.what);
    const Bytes& start = c.bare ? fx.bare : fx.full;
    const auto reset = [&] { tqatest::WriteFile(path, start); };
    reset();
    const std::string before = Stored(path);
    ASSERT_NE(before, "unreadable");
    bool objectRight = true;
    const auto run = [&] {
      CSEQQRXImagerFile seq;
      if (!seq.Open(Native(), W(path), 0)) return false;
      const bool ok = c.change(seq);
      objectRight = seq.numFrames() == 3;
      for (uint32_t k = 0; objectRight && k < 3; ++k) {
        CReduceObjectArray records;
        objectRight = FrameHex(seq, k, records) == PixelsHex(k);
      }
      return ok;
    };
    ASSERT_TRUE(run());
    const std::string after = Stored(path);
    ASSERT_NE(after, before);
    const std::set<std::string> names{"u.seq"};
    for (const tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      const uint64_t calls = tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& f) {
        SCOPED_TRACE(f.call);
        EXPECT_TRUE(f.struck);
        EXPECT_FALSE(f.result);
        const std::string now = Stored(path);
        EXPECT_TRUE(now == before || now == after) << now;
        EXPECT_TRUE(objectRight);
        EXPECT_EQ(tqatest::FolderNames(dir.path()), names);
      });
      EXPECT_GE(calls, 4u);
    }
    tqatest::SweepCapacities(dir.path(), {0, 1, int64_t(start.size() / 2), int64_t(start.size()) + 4096}, reset, run,
                             [&](int64_t capacity, bool result, bool struck) {
                               SCOPED_TRACE(capacity);
                               EXPECT_EQ(result, !struck);
                               EXPECT_EQ(Stored(path), result ? after : before);
                               EXPECT_TRUE(objectRight);
                               EXPECT_EQ(tqatest::FolderNames(dir.path()), names);
                             });
    tqatest::SweepKills(dir.path(), reset, run, [&](uint64_t call) {
      SCOPED_TRACE(call);
      const std::string now = Stored(path);
      EXPECT_TRUE(now == before || now == after) << now;
      // All a kill can leave is a copy linked under its hidden name; the next change removes it.
      tqa::CFileUpdate next;
      ASSERT_TRUE(next.Begin(nullptr, W(path), nullptr));
      next.Abort();
      EXPECT_EQ(tqatest::FolderNames(dir.path()), names);
    });
  }
  // A failure is in the log: the operation, what it changed and the file.
  tqatest::WriteFile(path, fx.bare);
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), W(path), 0));
  tqa::SIoFaultPlan plan;
  plan.nth = 2;
  plan.folder = dir.path();
  bool changed = true;
  const std::string lines = tqatest::LogOfFaultedRun(plan, [&] { return Changes()[0].change(seq); }, changed);
  EXPECT_FALSE(changed);
  EXPECT_NE(lines.find("CSEQQRXImagerFile::UpdateReduceObject: Error: the correction tables of \"" + path), std::string::npos)
      << lines;
}

// A reader that has the recording open goes on reading the frames it opened while another
// object changes the recording under it; the changed object reads the frames where they
// now lie, and so does a stream the change was written back over.
TEST(SEQQRXWriteTest, AReaderBesideAChangeKeepsItsRecording) {
  const SFaultFixtures fx;
  tqatest::TempDir dir;
  const std::string path = dir.file("r.seq");
  tqatest::WriteFile(path, fx.bare);
  CSEQQRXImagerFile reader, writer;
  ASSERT_TRUE(reader.Open(Native(), W(path), 0));
  ASSERT_TRUE(writer.Open(Native(), W(path), 0));
  for (const SChange& c : Changes()) {
    if (!c.bare) continue;
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.change(writer));
    for (uint32_t k = 0; k < 3; ++k) {
      CReduceObjectArray a, b;
      EXPECT_EQ(FrameHex(reader, k, a), PixelsHex(k)) << k;
      EXPECT_EQ(FrameHex(writer, k, b), PixelsHex(k)) << k;
    }
  }
  // Over a caller's stream.
  auto* mem = new tqa::CMemFile();
  mem->Write(fx.bare.data(), static_cast<uint32_t>(fx.bare.size()));
  CSEQQRXImagerFile stream;
  ASSERT_TRUE(stream.Open(std::unique_ptr<tqa::IFile>(mem), 0));
  for (const SChange& c : Changes()) {
    if (!c.bare) continue;
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.change(stream));
    for (uint32_t k = 0; k < 3; ++k) {
      CReduceObjectArray records;
      EXPECT_EQ(FrameHex(stream, k, records), PixelsHex(k)) << k;
    }
  }
  EXPECT_GT(mem->size(), fx.bare.size());
}

// Two processes changing one recording at once, each with it open from before the other's
// change: the second waits for the first and then refuses to undo its change. The file
// holds the changes that were reported, at least one of them.
TEST(SEQQRXWriteTest, TwoProcessesChangingOneRecordingLeaveOneOrBothChanges) {
  const SFaultFixtures fx;
  tqatest::TempDir dir;
  const std::string path = dir.file("two.seq");
  const std::vector<SChange> changes = Changes();
  const SChange& gain = changes[0];
  const SChange& fov = changes[1];
  // Each side's change on a recording it opened before either change.
  const auto opener = [&](const SChange& c) {
    return [&path, &c]() -> std::function<bool()> {
      auto seq = std::make_shared<CSEQQRXImagerFile>();
      if (!seq->Open(Native(), W(path), 0)) return {};
      return [seq, &c] { return c.change(*seq); };
    };
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    tqatest::WriteFile(path, fx.bare);
    const tqatest::SRace race = tqatest::RaceInTwoProcesses(opener(gain), opener(fov), round % 2 == 1 ? 2000 : 0);
    const bool mine = race.mine, theirs = race.theirs;
    EXPECT_TRUE(mine || theirs);
    const std::string now = Stored(path);
    EXPECT_EQ(now.find("3840:") != std::string::npos, theirs) << now;
    EXPECT_EQ(now.find("3845:") != std::string::npos, mine) << now;
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"two.seq"});
  }
}

// A recording written under every single failed call and a full disk: a failure is
// reported and logged, the frames reported written are in the file whole and in order (the
// last one only at risk when finishing failed), and the workspace is there whole or not at
// all; a frame that failed takes no frame after it.
TEST(SEQQRXWriteTest, ARecordingWrittenUnderEveryFaultHoldsTheFramesReportedWritten) {
  tqatest::TempDir dir;
  const std::string path = dir.file("w.seq");
  CReduceObjectArray r;
  Records(r);
  const auto ws = AddWorkspace(r, "<workspaceFileSettings b=\"3\"/>");
  tqa::CMemFile saved;
  ASSERT_TRUE(ws->Save(&saved, 0));
  const std::string workspace = "3846:" + tqatest::Hex(saved.data(), saved.size()) + " ";
  int reported = 0;
  bool finished = false;
  const auto reset = [&] { ::unlink(path.c_str()); };
  const auto run = [&] {
    reported = 0;
    finished = false;
    CSEQQRXImagerFile seq;
    if (!seq.Create(Native(), W(path), r, 0)) return false;
    bool ok = true;
    for (uint32_t k = 0; k < 3; ++k) {
      if (Put(seq, r, k)) {
        ++reported;
        EXPECT_TRUE(ok) << "a frame taken after one that failed";
      } else {
        ok = false;
      }
    }
    finished = seq.Finish();
    return ok && finished;
  };
  // The frames in the file: how many open, all of them as written, and the workspace.
  const auto check = [&](bool result, bool struck) {
    EXPECT_EQ(result, !struck);
    if (!tqatest::Exists(path)) {
      EXPECT_EQ(reported, 0);
      return;
    }
    CSEQQRXImagerFile seq;
    if (!seq.Open(Native(), W(path), 0)) {
      EXPECT_LE(reported, finished ? 0 : 1);
      return;
    }
    EXPECT_LE(seq.numFrames(), 3u);
    EXPECT_GE(int(seq.numFrames()), reported - (finished ? 0 : 1));
    for (uint32_t k = 0; k < seq.numFrames(); ++k) {
      CReduceObjectArray records;
      EXPECT_EQ(FrameHex(seq, k, records), PixelsHex(k)) << k;
    }
    if (result) {
      EXPECT_EQ(seq.numFrames(), 3u);
      EXPECT_EQ(Stored(path), workspace);
    }
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"w.seq"});
  };
  for (const tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& f) {
      SCOPED_TRACE(f.call);
      check(f.result, f.struck);
    });
  }
  tqatest::SweepCapacities(dir.path(), {0, 400, 3500, 6000, 9000, 100000}, reset, run,
                           [&](int64_t capacity, bool result, bool struck) {
                             SCOPED_TRACE(capacity);
                             check(result, struck);
                           });
  // Each failure is in the log: the frame, or the step of finishing, and the file. The
  // disk fills within the second frame; then a write of the workspace fails.
  for (const auto& [capacity, line] : std::vector<std::pair<int64_t, std::string>>{
           {3500, "CSEQQRXImagerFile::PutFrame: Error: frame 1 of \"" + path},
           {int64_t(320 + 3 * (2428 + 32 + 2 * kW * kH) + 2 * 192 + 100),
            "CSEQQRXImagerFile::Finish: Error: cannot add the workspace to the last frame of \"" + path}}) {
    reset();
    tqa::SIoFaultPlan plan;
    plan.capacity = capacity;
    plan.folder = dir.path();
    bool result = true;
    const std::string lines = tqatest::LogOfFaultedRun(plan, run, result);
    EXPECT_FALSE(result);
    EXPECT_NE(lines.find(line), std::string::npos) << lines;
  }
  // Killed while finishing: the frames before the last one whole, the last one whole or
  // not found, the workspace whole or not there.
  int frames = 0;
  tqatest::SweepKills(
      dir.path(), reset, run,
      [&](uint64_t call) {
        SCOPED_TRACE(call);
        CSEQQRXImagerFile seq;
        if (!tqatest::Exists(path) || !seq.Open(Native(), W(path), 0)) return;
        frames = std::max<int>(frames, int(seq.numFrames()));
        for (uint32_t k = 0; k < seq.numFrames(); ++k) {
          CReduceObjectArray records;
          EXPECT_EQ(FrameHex(seq, k, records), PixelsHex(k)) << k;
        }
      },
      tqa::kIoSync | tqa::kIoWrite);
  EXPECT_EQ(frames, 3);
}

// A container whose index claims an entry far beyond the file's end: a change would have
// placed the new tables there, growing a small file to the claimed end. The recording is
// refused at open and its header by the editor, with the file as it was and the reason in
// the log.
TEST(SEQQRXWriteTest, AContainerClaimingMoreThanTheFileIsNotChanged) {
  const Bytes hostile = tqatest::ReadFile(tqatest::DataPath("hostile/seqqrx-index-end-928MB.seq"));
  auto* mem = new tqa::CMemFile();
  mem->Write(hostile.data(), static_cast<uint32_t>(hostile.size()));
  std::unique_ptr<tqa::IFile> owned(mem);
  CSEQQRXImagerFile seq;
  tqatest::LogCapture log;
  EXPECT_FALSE(seq.Open(std::move(owned), 0));
  ASSERT_NE(owned, nullptr);
  tqa::file::SRawQRXHeader h;
  EXPECT_FALSE(h.Load(mem, 0));
  ASSERT_EQ(mem->size(), hostile.size());
  EXPECT_EQ(std::memcmp(mem->data(), hostile.data(), hostile.size()), 0);
  const std::string lines = log.Take();
  EXPECT_NE(lines.find("CQRXFile::ReadHeader: Error: entry "), std::string::npos) << lines;
  EXPECT_NE(lines.find(" passes the end of the file."), std::string::npos) << lines;
  EXPECT_NE(lines.find("SRawQRXHeader::Load: Error: an entry reaches past the end of the file."), std::string::npos)
      << lines;
}

// A recording extracted into a SEQ-QRX copy at a path, each file call of the copy failing
// in turn and the disk filling there: the extraction is true only when the copy opens with
// every frame and the workspace of its source (the last write adds it to the last frame);
// otherwise the copy is gone and nothing of it stays beside it, no undo journal either.
TEST(SEQQRXWriteTest, AnExtractionIsTrueOnlyWhenItsCopyIsFinished) {
  tqatest::TempDir dir;
  const std::string source = dir.file("source.seq"), out = dir.file("out");
  CReduceObjectArray r;
  Records(r);
  AddWorkspace(r, "<workspaceFileSettings note=\"carried\"/>");
  Write(source, r, 3);
  const auto run = [&] {
    CSEQQRXImagerFile seq;
    if (!seq.Open(Native(), W(source), 0)) return false;
    IImagerFile::SExtractOptions options;
    options.preferredFormat = "SEQ-QRX";
    const bool ok = IImagerFile::Extract(&seq, Native(), W(out + "/copy"), options);
    EXPECT_EQ(ok, options.done);
    return ok;
  };
  const auto reset = [&] {
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
  };
  // What the copy holds: its frames and its workspace, or why it does not open.
  const auto held = [&] {
    CSEQQRXImagerFile seq;
    if (!seq.Open(Native(), W(out + "/copy.seq"), 0)) return std::string("does not open");
    std::string text = std::to_string(seq.numFrames()) + " frames";
    for (uint32_t k = 0; k < seq.numFrames(); ++k) {
      CReduceObjectArray frame;
      text += " " + FrameHex(seq, k, frame);
    }
    CReduceObjectArray records;
    const auto ws = seq.GetReduceObjects(records) ? records.GetObjectOfType<red::CWorkspaceReduceObject>(-1, false)
                                                  : nullptr;
    return text + "; workspace " + (ws != nullptr ? ws->workspaceText : std::string("none"));
  };
  reset();
  ASSERT_TRUE(run());
  const std::string whole = held();
  ASSERT_EQ(whole, "3 frames " + PixelsHex(0) + " " + PixelsHex(1) + " " + PixelsHex(2) +
                       "; workspace <workspaceFileSettings note=\"carried\"/>");
  for (const tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(out, fault, reset, run, [&](const tqatest::SFaultCase& c) {
      SCOPED_TRACE(std::to_string(c.call) + (fault == tqa::EIoFault::Error ? ": a failed call" : ": the disk full"));
      if (c.result) {
        EXPECT_EQ(held(), whole);
        EXPECT_EQ(tqatest::FolderNames(out), std::set<std::string>{"copy.seq"});
      } else {
        EXPECT_EQ(tqatest::FolderNames(out), std::set<std::string>{});
      }
    });
  }
}

}  // namespace
