// The block-structured info file: saved arrays read by a Python reader written apart
// (headers, CRCs against zlib, GUID bytes, flags, names) in both byte orders, loaded back;
// files built by that reader's writer with unknown, free, open and hostile blocks; the
// streaming container's start and finish; the pixels, index and variable-pixels
// structures and the time flags.
#include "tqareduce/infofile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "logcapture.h"
#include "support.h"
#include "tqa/crc.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/fov.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

namespace {

using namespace tqa::reduce;
using tqa::CMemFile;
using tqa::SGuid;
using tqatest::Bytes;

// Type IDs are written as text in these tests and turned into SGuid values here, for comparing
// with record types or for building test records.
SGuid Guid(const char* text) { return tqa::CGUID::Parse(text); }
// ToString puts one character on each side of the digits, and substr(1, size - 2) drops both,
// since the Python reader prints type IDs bare.
std::string Text(const SGuid& g) {
  const std::string braced = tqa::CGUID::ToString(g);
  return braced.substr(1, braced.size() - 2);
}

// std::getline reports no part after a final separator, so reader output ending in a newline gives
// no extra block and the size checks can count lines exactly. An empty part between two separators
// is kept, which holds the columns in place when a block's name is empty. An empty line gives an
// empty vector.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
  return parts;
}

// The Python reader's lines for a file.
std::vector<std::vector<std::string>> PeerBlocks(const Bytes& bytes, bool bigEndian) {
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("info"), bytes);
  std::vector<std::string> args{"read", dir.file("info")};
  // The reader is told the byte order by this argument, so a test must pass the same order here as
  // it gave the file through swapBytes.
  if (bigEndian) args.push_back("be");
  std::vector<std::vector<std::string>> blocks;
  // Each line of output is one block, the file header block first, and its columns are split at
  // the bar. Tests therefore find record i at index i + 1.
  for (const auto& line : Split(tqatest::Peer("infofile_blocks.py", args), '\n')) blocks.push_back(Split(line, '|'));
  return blocks;
}

// A file written by the Python writer from a JSON block list.
Bytes PeerBuilt(const std::string& json) {
  // The writer leaves its result in a temporary directory, and the bytes are read into memory
  // before the function returns, so callers hold no path into it.
  tqatest::TempDir dir;
  tqatest::Peer("infofile_blocks.py", {"build", dir.file("info"), json});
  return tqatest::ReadFile(dir.file("info"));
}

// A single JSON object without the list brackets. Tests put "[" before it, append further blocks
// that each start with a comma, and close the list with "]".
const char* kHeaderJson =
    R"({"name": "VOLQ QMS-US File", "type": "9C3C13F6-1A10-49C5-86C9-ACF8A928DCC6", "version": 4096})";

// Five records that are saved and a sixth that is not. The order is part of the fixture: tests
// reach the source info at index 0 and the workspace at index 3, and the unsaved record stands
// last so that indices match between this array and a loaded one.
struct ArrayFixture {
  CReduceObjectArray array;
  ArrayFixture() {
    auto& f = *reduceObjectFactory();
    auto source = f.Create<CSourceInfoReduceObject>();
    source->imageWidth = source->frameWidth = 64;
    source->imageHeight = source->frameHeight = 48;
    // The packet size differs from the 64 by 48 image size on purpose. The streaming test can then
    // tell whether a finished file holds the packet values or had them replaced by the image's.
    source->packetWidth = 128;
    source->packetHeight = 96;
    source->numFramesPerPacket = 4;
    // Finishing a streaming file patches presets 0 to 3, so a value in preset 4 shows that the
    // rest of the array survives.
    source->presets[4].numFrames = 77;
    array.push_back(source);
    auto parameters = f.Create<CObjectParametersReduceObject>();
    parameters->emissivity = 0.5f;
    parameters->valid = false;  // stored with flags 2
    parameters->stream = 3;
    array.push_back(parameters);
    auto fov = f.Create<CFOVReduceObject>();
    fov->iHFov = 1.25;
    // With a preset set, this record does not count as the stream's general FOV, and the
    // round-trip test expects GetFOVForStream(0, false) to return null because of it.
    fov->preset = 2;
    fov->frame = 7;
    fov->valid = true;
    array.push_back(fov);
    auto workspace = f.Create<CWorkspaceReduceObject>();
    workspace->workspaceText = "<workspaceFileSettings/>";
    array.push_back(workspace);
    auto abate = f.Create<CAbateCfgReduceObject>();
    abate->presetOrder[0] = 3;
    array.push_back(abate);
    auto unsaved = f.Create<CFOVReduceObject>();
    unsaved->persist = false;  // left out
    array.push_back(unsaved);
  }
};

// Saves into a fresh memory file and returns its bytes. The byte order has to be set before the
// save, as it governs how the values are written. A failed save is recorded by EXPECT_TRUE but
// still returns whatever was written, so a caller's size checks may fail after it.
Bytes Saved(CReduceObjectArray& array, bool swap, uint32_t flags = 0) {
  CMemFile file;
  file.swapBytes = swap;
  EXPECT_TRUE(SaveInfoFile(&file, array, flags));
  return tqatest::Contents(file);
}

TEST(InfoFile, EmptyArrayIsTheHeaderBlockAloneAndLoadsEmpty) {
  CReduceObjectArray array;
  const Bytes bytes = Saved(array, false);
  // 77 bytes is the size of one block header, and the position sums in the tests below are built
  // on it.
  ASSERT_EQ(bytes.size(), 77u);
  const auto peer = PeerBlocks(bytes, false);
  ASSERT_EQ(peer.size(), 1u);
  // The columns after the name and type are version, preset, frame, flags, stream, size, stored
  // CRC, computed CRC and header position. A preset of -1 and a frame of 2^64 - 1 have all bits
  // set and stand for no preset and no frame.
  EXPECT_EQ(peer[0], (std::vector<std::string>{"block", "VOLQ QMS-US File", "9C3C13F6-1A10-49C5-86C9-ACF8A928DCC6",
                                               "4096", "-1", "18446744073709551615", "0", "0", "0", "00000000",
                                               "00000000", "0"}));
  // The array and the block list both start out filled, so the checks below show that a load
  // replaces their contents and does not append to them.
  array.push_back(reduceObjectFactory()->Create<CFOVReduceObject>());
  std::vector<SInfoFileBlock> blocks(3);
  CMemFile file = tqatest::FileOf(bytes);
  EXPECT_TRUE(LoadInfoFile(&file, array, blocks, 0));
  EXPECT_EQ(array.GetSize(), 0u);
  EXPECT_TRUE(blocks.empty());
}

// Every block header as the peer reads it, in both byte orders: the CRC is zlib's of the
// payload as this file holds it, so a typed payload written byte-reversed must be
// checksummed so too.
TEST(InfoFile, RecordBlocksMatchThePeerAndRoundTrip) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "byte-reversed" : "little-endian");
    ArrayFixture fx;
    const Bytes bytes = Saved(fx.array, swap);
    const auto peer = PeerBlocks(bytes, swap);
    ASSERT_EQ(peer.size(), 6u);
    // The first record's header comes straight after the 77 bytes of the file header block.
    uint64_t position = 77;
    for (size_t i = 0; i < 5; ++i) {
      const auto& record = *fx.array.GetAt(static_cast<uint32_t>(i));
      const auto& line = peer[i + 1];
      ASSERT_EQ(line.size(), 12u);
      EXPECT_EQ(line[1], record.GetName());
      EXPECT_EQ(line[2], Text(record.GetTypeID()));
      EXPECT_EQ(line[3], std::to_string(record.version));
      // The preset is compared as a signed byte because the reader prints it signed, so an unset
      // preset with all bits set reads as -1.
      EXPECT_EQ(line[4], std::to_string(static_cast<int8_t>(record.preset)));
      EXPECT_EQ(line[5], std::to_string(record.frame));
      // Bit 1 is set for both kinds of record and bit 0 carries valid, giving 3 for a valid record
      // and 2 for an invalid one.
      EXPECT_EQ(line[6], record.valid ? "3" : "2");
      EXPECT_EQ(line[7], std::to_string(record.stream));
      uint32_t crc = 0;
      uint64_t size = 0;
      // Just the size from this call is used. The CRC check two lines on compares the two values
      // the reader printed, because the stored CRC depends on the byte order of this file.
      ASSERT_TRUE(record.CalcCRC(crc, size, 0));
      EXPECT_EQ(line[8], std::to_string(size));
      EXPECT_EQ(line[9], line[10]) << "stored CRC against zlib's for " << record.GetName();
      EXPECT_EQ(line[11], std::to_string(position));
      // Blocks lie end to end with no padding, so a block with an 8-byte payload at position 77
      // would put the next header at 77 + 77 + 8 = 162.
      position += 77 + size;
    }
    // The sum must reach the end of the file exactly, which shows that nothing follows the last
    // record and that the unsaved record left no trace.
    EXPECT_EQ(position, bytes.size());

    CReduceObjectArray loaded;
    std::vector<SInfoFileBlock> blocks;
    CMemFile file = tqatest::FileOf(bytes);
    // Loading needs the same swapBytes setting as the save, as the test has to set it on the new
    // file by hand.
    file.swapBytes = swap;
    ASSERT_TRUE(LoadInfoFile(&file, loaded, blocks, 0));
    ASSERT_EQ(loaded.GetSize(), 5u);
    ASSERT_EQ(blocks.size(), 5u);
    // Records keep their order through the file, so index i names the same record in both arrays.
    for (uint32_t i = 0; i < 5; ++i) {
      const auto& a = *fx.array.GetAt(i);
      const auto& b = *loaded.GetAt(i);
      EXPECT_EQ(a.GetTypeID(), b.GetTypeID());
      EXPECT_EQ(a.valid, b.valid);
      EXPECT_EQ(a.stream, b.stream);
      EXPECT_EQ(a.preset, b.preset);
      EXPECT_EQ(a.frame, b.frame);
      EXPECT_EQ(blocks[i].payloadPosition, blocks[i].headerPosition + 77);
    }
    // The parameters were stored as invalid, yet they are found by stream 3 with their value
    // intact, so an invalid record is still loaded.
    EXPECT_EQ(loaded.GetObjectParametersForStream(3, false)->emissivity, 0.5f);
    EXPECT_EQ(loaded.GetFOVForStream(0, false), nullptr) << "the FOV is per preset 2";
    EXPECT_EQ(std::dynamic_pointer_cast<CWorkspaceReduceObject>(loaded.GetAt(3))->workspaceText,
              "<workspaceFileSettings/>");
    EXPECT_EQ(loaded.GetAbateCfg(false)->presetOrder[0], 3);
    // Comparing whole files also covers the fields not checked one by one above.
    EXPECT_EQ(Saved(loaded, swap), bytes) << "saving what was loaded gives the same file";
  }
}

// A test record with a name of any length, so the 32-byte field can be checked.
template <int N>
class NamedRecord : public IReduceObject {
 public:
  // The string is a function static, so the pointer that GetName returns stays valid for the whole
  // run. Each N has its own instantiation and thus its own string.
  static std::string& Name() {
    static std::string name(N, 'n');
    return name;
  }
  SGuid GetTypeID() const override { return Guid("11111111-0000-0000-0000-000000000000"); }
  const char* GetName() const override { return Name().c_str(); }
  // Returns null, so a test must not duplicate this record and use the result.
  std::shared_ptr<IReduceObject> Duplicate() const override { return {}; }
  // The payload is a single 32-bit value, which is where the 4 bytes per record in the size checks
  // come from.
  bool Save(tqa::IFile* file, uint32_t) const override { return file->PutUInt32(7); }
};

TEST(InfoFile, NamesAreCutToTheirThirtyTwoBytes) {
  // One name is longer than the field and one fills it exactly. Both must give the same stored
  // name.
  for (auto record : std::vector<std::shared_ptr<IReduceObject>>{std::make_shared<NamedRecord<40>>(),
                                                                  std::make_shared<NamedRecord<32>>()}) {
    CReduceObjectArray array;
    array.push_back(record);
    const Bytes bytes = Saved(array, false);
    // The file header block, one record header and the 4-byte payload make 77 + 77 + 4 = 158
    // bytes.
    ASSERT_EQ(bytes.size(), 77u * 2 + 4);
    EXPECT_NE(bytes[77 + 31], 0) << "a name of 32 bytes or more fills the field with no NUL";
    std::vector<SInfoFileBlock> blocks;
    CMemFile file = tqatest::FileOf(bytes);
    ASSERT_TRUE(ScanInfoFile(&file, blocks, 0));
    ASSERT_EQ(blocks.size(), 1u);
    // Building a std::string from the name needs a terminator in memory, although the field in the
    // file has none. The in-memory block must therefore have room for a NUL after the 32
    // characters.
    EXPECT_EQ(std::string(blocks[0].name), std::string(32, 'n'));
    SInfoFileBlock init;
    // The block can be described without writing a file: size and CRC are worked out from the
    // record and must equal those of the payload that was saved at position 77 * 2 = 154.
    ASSERT_TRUE(InitInfoFileBlock(init, record));
    EXPECT_EQ(std::string(init.name), std::string(32, 'n'));
    EXPECT_EQ(init.size, 4u);
    EXPECT_EQ(init.crc, tqa::CalcBlockCRC32(bytes.data() + 77 * 2, 4));
  }
}

TEST(InfoFile, SkipCorrectionAndCalibrationLeavesThoseBlocksOut) {
  // Blocks of the two types, written by the peer: loading with the flag neither creates
  // nor lists them, and saving with it leaves records of those types out.
  const std::string json = std::string("[") + kHeaderJson +
                           R"(, {"name": "Correction", "type": "4AD3EFCE-D157-4203-BFC2-3979EE047FE4", "flags": 3, "payload": "01020304"})"
                           R"(, {"name": "RCal", "type": "E5D7371A-BD64-448F-8240-6FDFA6FC0110", "flags": 3, "payload": "05"})"
                           R"(, {"name": "X", "type": "22222222-0000-0000-0000-000000000000", "flags": 3, "payload": ""}])";
  const Bytes bytes = PeerBuilt(json);
  CReduceObjectArray array;
  std::vector<SInfoFileBlock> blocks;
  CMemFile file = tqatest::FileOf(bytes);
  ASSERT_TRUE(LoadInfoFile(&file, array, blocks, SkipCorrectionAndCalibration));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_STREQ(blocks[0].name, "X");
  // The first load moved the file position, so the file is rewound before it is walked again.
  file.SeekToBegin();
  ASSERT_TRUE(LoadInfoFile(&file, array, blocks, 0));
  // Without the flag all three blocks are listed, so the shorter list before came from the flag
  // and not from the blocks' contents.
  EXPECT_EQ(blocks.size(), 3u);

  // Takes its type ID per object, so one class can stand in for both skipped types. The name has 4
  // characters and the payload stays 4 bytes.
  class Typed : public NamedRecord<4> {
   public:
    explicit Typed(SGuid t) : type(t) {}
    SGuid GetTypeID() const override { return type; }
    SGuid type;
  };
  CReduceObjectArray saved;
  saved.push_back(std::make_shared<Typed>(Guid("4AD3EFCE-D157-4203-BFC2-3979EE047FE4")));
  saved.push_back(std::make_shared<Typed>(Guid("E5D7371A-BD64-448F-8240-6FDFA6FC0110")));
  // Both records are left out and the file header block remains. Without the flag the next line
  // expects three headers and two 4-byte payloads, 231 + 8 = 239 bytes.
  EXPECT_EQ(Saved(saved, false, SkipCorrectionAndCalibration).size(), 77u);
  EXPECT_EQ(Saved(saved, false, 0).size(), 77u * 3 + 8);
}

TEST(InfoFile, UnknownFreeAndOpenBlocksAreListedAndTheRestLoads) {
  // A real FOV payload is made by saving a record to memory. Its hex text goes into the JSON, so
  // the block written by the Python writer holds something the loader can read.
  CMemFile fov;
  CFOVReduceObject record;
  record.iHFov = 3.5;
  ASSERT_TRUE(record.Save(&fov, 0));
  const std::string fovHex = tqatest::Hex(fov.data(), static_cast<size_t>(fov.GetSize()));
  // The text starts with a comma so it can follow any other block. It is used twice, once before
  // the open block and once behind it.
  const std::string fovJson = R"(, {"name": "FOV", "type": "42FD8DA7-B376-45C2-8255-B9267E512077", "version": )" +
                              std::to_string(record.version) + R"(, "flags": 3, "payload": ")" + fovHex + "\"}";
  // The Pixels block's size is 2^64 - 1, the value of kOpenBlockSize. Such a block has no known
  // end, so the position of a block behind it cannot be worked out.
  const std::string json =
      std::string("[") + kHeaderJson +
      R"(, {"name": "Mystery", "type": "33333333-0000-0000-0000-000000000000", "flags": 3, "payload": "aabbcc"})"
      R"(, {"name": "", "type": "00000000-0000-0000-0000-000000000000", "payload": "00000000"})" + fovJson +
      R"(, {"name": "Pixels", "type": "48A16EF9-457E-47E8-9F70-5495781A1B64", "version": 65537, "flags": 1, "size": 18446744073709551615, "payload": "0102"})" +
      fovJson + "]";
  const Bytes bytes = PeerBuilt(json);
  CReduceObjectArray array;
  std::vector<SInfoFileBlock> blocks;
  CMemFile file = tqatest::FileOf(bytes);
  ASSERT_TRUE(LoadInfoFile(&file, array, blocks, 0));
  ASSERT_EQ(blocks.size(), 4u) << "the open block ends the walk, the FOV behind it is not read";
  EXPECT_STREQ(blocks[0].name, "Mystery");
  // The free block is one with a null type. It is listed with its size, so a caller can see the
  // space it takes.
  EXPECT_TRUE(blocks[1].type.isNull());
  EXPECT_EQ(blocks[1].size, 4u);
  EXPECT_EQ(blocks[3].size, kOpenBlockSize);
  // Blocks without a matching record type are listed but add nothing to the array, so the FOV in
  // front of the open block is the one record.
  ASSERT_EQ(array.GetSize(), 1u);
  EXPECT_EQ(array.GetFOV(false)->iHFov, 3.5);
  // Scanning must walk the file just as loading does, and equal header positions show that both
  // stop at the same open block.
  std::vector<SInfoFileBlock> scanned;
  file.SeekToBegin();
  ASSERT_TRUE(ScanInfoFile(&file, scanned, 0));
  ASSERT_EQ(scanned.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(scanned[i].headerPosition, blocks[i].headerPosition);
}

// The file header block's checks; its stream is not looked at.
TEST(InfoFile, FileHeaderBlockChecks) {
  // The first case is accepted with a stream of 9. The others each break one thing: a flag set,
  // one letter of the name, a version one too high, a preset of 0 instead of -1, and a CRC of 1
  // for an empty payload.
  struct Case {
    const char* json;
    bool accepted;
  } cases[] = {
      {R"({"name": "VOLQ QMS-US File", "type": "9C3C13F6-1A10-49C5-86C9-ACF8A928DCC6", "version": 4096, "stream": 9})", true},
      {R"({"name": "VOLQ QMS-US File", "type": "9C3C13F6-1A10-49C5-86C9-ACF8A928DCC6", "version": 4096, "flags": 1})", false},
      {R"({"name": "VOLQ QMS-US Filf", "type": "9C3C13F6-1A10-49C5-86C9-ACF8A928DCC6", "version": 4096})", false},
      {R"({"name": "VOLQ QMS-US File", "type": "9C3C13F6-1A10-49C5-86C9-ACF8A928DCC6", "version": 4097})", false},
      {R"({"name": "VOLQ QMS-US File", "type": "9C3C13F6-1A10-49C5-86C9-ACF8A928DCC6", "version": 4096, "preset": 0})", false},
      {R"({"name": "VOLQ QMS-US File", "type": "9C3C13F6-1A10-49C5-86C9-ACF8A928DCC6", "version": 4096, "size": 0, "crc": 1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    tqatest::LogCapture log;
    CReduceObjectArray array;
    // One record is put in beforehand to tell the two outcomes apart: an accepted file without
    // records empties the array, a refused one must leave the record there.
    array.push_back(reduceObjectFactory()->Create<CFOVReduceObject>());
    std::vector<SInfoFileBlock> blocks;
    CMemFile file = tqatest::FileOf(PeerBuilt(std::string("[") + c.json + "]"));
    EXPECT_EQ(LoadInfoFile(&file, array, blocks, 0), c.accepted);
    EXPECT_EQ(array.GetSize(), c.accepted ? 0u : 1u) << "a refused file leaves the array as it was";
    if (!c.accepted) {
      EXPECT_NE(log.Take().find("LoadInfoFile: "), std::string::npos);
    }
  }
}

// Sizes from the file are hostile: a size that wraps the position backwards, one past the
// end and a header cut off each end the walk with true and a line (a file cut off inside
// its last block holds the blocks before it whole), none loops.
TEST(InfoFile, HostileSizesEndTheWalk) {
  // This block's header is at 77 and its single payload byte at 154, so the block after it has its
  // header at 155 and its payload at 232. Adding the first case's size, 2^64 - 155, to 232 wraps
  // to 77, which is this block's header again and would send an unchecked walk round in circles.
  const std::string mystery = R"(, {"name": "A", "type": "33333333-0000-0000-0000-000000000000", "payload": "00"})";
  struct Case {
    std::string tail;
    size_t listed;
    bool result;
  } cases[] = {
      // 2^64 - 155: position 154 + 77 + size wraps to 76, the header block again.
      {mystery + R"(, {"name": "W", "type": "33333333-0000-0000-0000-000000000000", "size": 18446744073709551461})", 2, true},
      {mystery + R"(, {"name": "W", "type": "33333333-0000-0000-0000-000000000000", "size": 9223372036854775807})", 2, true},
      {mystery + R"(, {"name": "P", "type": "33333333-0000-0000-0000-000000000000", "size": 10, "payload": "0102"})", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    tqatest::LogCapture log;
    const Bytes bytes = PeerBuilt(std::string("[") + kHeaderJson + c.tail + "]");
    std::vector<SInfoFileBlock> blocks;
    CMemFile file = tqatest::FileOf(bytes);
    EXPECT_EQ(ScanInfoFile(&file, blocks, 0), c.result);
    // Both blocks are listed, the oversized one included. The walk ends after recording it,
    // because its size gives no usable next position.
    EXPECT_EQ(blocks.size(), c.listed);
    CReduceObjectArray array;
    file.SeekToBegin();
    EXPECT_EQ(LoadInfoFile(&file, array, blocks, 0), c.result);
    EXPECT_NE(log.Take().find("more than the file has left"), std::string::npos);
  }
  Bytes cut = PeerBuilt(std::string("[") + kHeaderJson + mystery + "]");
  // The file was 155 bytes long. Cutting it to 145 removes the payload byte and the end of the
  // last block header, and the 40 zeros make it 185. The removed upper bytes of the size were zero
  // anyway, so the size is still 1, the next header is due at 155, and just 30 of its 77 bytes
  // exist.
  cut.resize(cut.size() - 10);
  cut.insert(cut.end(), 40, 0);  // a block header that the end of the file cuts off
  // The walk ends at the cut header with the block before it listed.
  std::vector<SInfoFileBlock> blocks;
  CMemFile file = tqatest::FileOf(cut);
  {
    // Each capture has its own scope, so the message from the scan cannot satisfy the check on the
    // load, which names a different function.
    tqatest::LogCapture log;
    EXPECT_TRUE(ScanInfoFile(&file, blocks, 0));
    EXPECT_NE(log.Take().find("ScanInfoFile: a block header at 155 is cut off by the end of the file"),
              std::string::npos);
  }
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].headerPosition, 77u);
  CReduceObjectArray array;
  file.SeekToBegin();
  {
    tqatest::LogCapture log;
    EXPECT_TRUE(LoadInfoFile(&file, array, blocks, 0));
    EXPECT_NE(log.Take().find("LoadInfoFile: a block header at 155 is cut off by the end of the file"),
              std::string::npos);
  }
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].headerPosition, 77u);
}

// A record's Load reads through a window of its block: a workspace text whose length says
// more than the block holds fails there and does not swallow the next block.
TEST(InfoFile, APayloadIsReadWithinItsBlock) {
  // Each payload is a 32-bit little-endian length followed by the text. The first claims 0x64 =
  // 100 characters but holds the two bytes "ab"; the second says 2 and holds "cd".
  const std::string json =
      std::string("[") + kHeaderJson +
      R"(, {"name": "Workspace", "type": "E48740C1-D51E-4531-88A6-030ED91ECEAE", "version": 65536, "flags": 3, "payload": "640000006162"})"
      R"(, {"name": "Workspace", "type": "E48740C1-D51E-4531-88A6-030ED91ECEAE", "version": 65536, "flags": 3, "payload": "020000006364"}])";
  CMemFile file = tqatest::FileOf(PeerBuilt(json));
  CReduceObjectArray array;
  std::vector<SInfoFileBlock> blocks;
  tqatest::LogCapture log;
  // A record that fails to load does not fail the file. Its block stays in the list, its record is
  // left out of the array, and the walk goes on with the next block.
  ASSERT_TRUE(LoadInfoFile(&file, array, blocks, 0));
  EXPECT_EQ(blocks.size(), 2u);
  ASSERT_EQ(array.GetSize(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<CWorkspaceReduceObject>(array.GetAt(0))->workspaceText, "cd");
}

// The streaming container of the Part's scenario: started from an array, frames
// appended, finished with counts {10, 0, 0, 0, 5}.
TEST(InfoFile, StartAndFinishAStreamingFile) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "byte-reversed" : "little-endian");
    ArrayFixture fx;
    CMemFile file;
    file.swapBytes = swap;
    // Writes the records and then the open Pixels block with its 512-byte header, leaving the file
    // ready for frames to be appended.
    ASSERT_TRUE(StartQMSFile(&file, fx.array, false));
    const Bytes frames(3000, 0x5A);
    ASSERT_TRUE(file.WriteBytes(frames.data(), 3000));
    uint32_t counts[] = {10, 0, 0, 0, 5};
    // The outer span is indexed by stream and the inner one by preset, so this passes counts for
    // stream 0 alone.
    tqa::Span<uint32_t> stream0(counts, 5);
    // Closes the open block and patches the source info in place. The last argument says that the
    // frames were unpacked, which is why the packet size read back is the image's 64 by 48 and the
    // frames per packet are 0.
    ASSERT_TRUE(FinishQMSFile(&file, tqa::Span<tqa::Span<uint32_t>>(&stream0, 1), true));

    const Bytes bytes = tqatest::Contents(file);
    const auto peer = PeerBlocks(bytes, swap);
    // The file header block, the five saved records and the Pixels block.
    ASSERT_EQ(peer.size(), 7u);
    EXPECT_EQ(peer[1][1], "SourceInfo");
    // Changing the payload in place makes the CRC in its header stale, so finishing has to write a
    // new one, taken over the bytes in this file's own byte order.
    EXPECT_EQ(peer[1][9], peer[1][10]) << "the patched payload's CRC";
    EXPECT_EQ(peer[6][1], "Pixels");
    EXPECT_EQ(peer[6][8], std::to_string(512 + 3000)) << "the open block closed at the end of the file";
    EXPECT_EQ(peer[6][4], "-1");

    CReduceObjectArray loaded;
    std::vector<SInfoFileBlock> blocks;
    file.SeekToBegin();
    ASSERT_TRUE(LoadInfoFile(&file, loaded, blocks, 0));
    auto source = loaded.GetSourceInfo(false);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->presets[0].numFrames, 10u);
    EXPECT_TRUE(source->presets[0].available);
    EXPECT_EQ(source->presets[1].numFrames, 0u);
    EXPECT_FALSE(source->presets[1].available);
    // The fifth count given was 5, but the fixture's 77 is still there.
    EXPECT_EQ(source->presets[4].numFrames, 77u) << "only presets 0 to 3 are patched";
    EXPECT_EQ(source->packetWidth, 64);
    EXPECT_EQ(source->packetHeight, 48);
    EXPECT_EQ(source->numFramesPerPacket, 0);
    EXPECT_EQ(loaded.GetAbateCfg(false)->source, 1) << "saved with ForceSourceFlag";

    ASSERT_EQ(blocks.back().size, 3512u);
    file.Seek(static_cast<int64_t>(blocks.back().payloadPosition), tqa::IFile::kBegin);
    SPixelsHeader header;
    // The block's version has to be handed over because it decides how the header is laid out;
    // version 0x10000 has an older and shorter form.
    ASSERT_TRUE(ReadPixelsHeader(&file, blocks.back().version, header));
    // The unary plus passes the value as a temporary, so the test macro binds no reference to the
    // header's own field. The same is done for the other fields of this struct.
    EXPECT_EQ(+header.packetWidth, 128) << "the header keeps the packets the source info had when started";
    EXPECT_EQ(+header.framesPerPacket, 4);
    EXPECT_EQ(+header.bytesPerPixel, tqa::PixelWidth(SGuid(header.pixelType)));
    // One frame covers the whole packet area, 128 * 96 = 12288 pixels, times the bytes per pixel.
    // With no frame blocks added, the frame size equals the pixel bytes.
    EXPECT_EQ(+header.pixelBytes, +header.bytesPerPixel * 128u * 96u);
    EXPECT_EQ(+header.frameSize, +header.pixelBytes);
  }
}

// Every step is attempted: a source info block of a stream without counts and one whose
// size passes the end fail the call, the others are still patched and the open block
// closed.
TEST(InfoFile, FinishReportsEveryFailedStep) {
  ArrayFixture fx;
  // A copy of the source info for stream 1 gives the file two such blocks, while counts are passed
  // for stream 0 alone.
  auto second = std::dynamic_pointer_cast<CSourceInfoReduceObject>(fx.array.GetAt(0)->Duplicate());
  second->stream = 1;
  fx.array.push_back(second);
  CMemFile file;
  ASSERT_TRUE(StartQMSFile(&file, fx.array, true));
  uint32_t counts[] = {10, 1, 2, 3};
  tqa::Span<uint32_t> stream0(counts, 4);
  tqatest::LogCapture log;
  EXPECT_FALSE(FinishQMSFile(&file, tqa::Span<tqa::Span<uint32_t>>(&stream0, 1), false));
  EXPECT_NE(log.Take().find("no frame counts are given for stream 1"), std::string::npos);
  CReduceObjectArray loaded;
  std::vector<SInfoFileBlock> blocks;
  file.SeekToBegin();
  ASSERT_TRUE(LoadInfoFile(&file, loaded, blocks, 0));
  EXPECT_EQ(loaded.GetSourceInfoForStream(0, false)->presets[3].numFrames, 3u);
  // Stream 1 keeps its count of 0, as nothing was given for it.
  EXPECT_EQ(loaded.GetSourceInfoForStream(1, false)->presets[0].numFrames, 0u);
  // No frames were appended, so the closed block holds its 512-byte header and nothing more.
  EXPECT_EQ(blocks.back().size, 512u);

  // UpdateInfoFile: one count array for every stream.
  uint32_t all[] = {4, 4, 4, 4};
  // The load before this left the file position elsewhere and the test does not rewind, so the
  // update must find the blocks by itself.
  EXPECT_TRUE(UpdateInfoFile(&file, all, false));
  file.SeekToBegin();
  ASSERT_TRUE(LoadInfoFile(&file, loaded, blocks, 0));
  EXPECT_EQ(loaded.GetSourceInfoForStream(1, false)->presets[0].numFrames, 4u);
  EXPECT_EQ(loaded.GetSourceInfoForStream(1, false)->packetWidth, 128) << "packets kept without framesUnpacked";

  // A source info block claiming all the bytes there are and more is skipped, not read.
  Bytes bytes = tqatest::Contents(file);
  const uint64_t huge = 0xFFFFFFFFFFFFull;
  // The first record's header is at 77 and the 8-byte size field at offset 65 in it. The file was
  // saved without swapping, so the value is copied in as it lies in memory.
  std::memcpy(bytes.data() + 77 + 65, &huge, 8);
  CMemFile hostile = tqatest::FileOf(bytes);
  EXPECT_FALSE(FinishQMSFile(&hostile, all, false));
  // The refused call must leave every byte as it was.
  EXPECT_EQ(tqatest::Contents(hostile), bytes);
}

TEST(InfoFile, StartWithoutSourceInfoFails) {
  CReduceObjectArray array;
  CMemFile file;
  tqatest::LogCapture log;
  // This form takes its pixel layout from the array's source info and fails without one. The form
  // below is given a ready header and needs no source info.
  EXPECT_FALSE(StartQMSFile(&file, array, true));
  SPixelsHeader header;
  EXPECT_TRUE(StartQMSFile(&file, array, header));
  // Two block headers and the 512-byte pixels header make 666 bytes, so the failed call before it
  // added nothing to the length.
  EXPECT_EQ(file.GetSize(), 77 * 2 + 512);
}

// A 4 GiB sparse pixels block is passed over by its size, never read.
TEST(InfoFile, ScansPastALargeSparsePixelsBlock) {
  tqatest::TempDir dir;
  const std::string path = dir.file("big.qms");
  {
    // The file is begun in memory with a header block and a Pixels block header that claims 4 GiB,
    // without any such data existing yet.
    CMemFile head;
    ASSERT_TRUE(CreateInfoFile(&head));
    ASSERT_TRUE(WritePixelsInfoFileBlock(&head, 0, 4ull << 30));
    tqatest::WriteFile(path, tqatest::Contents(head));
  }
  // truncate extends the file to its full length as a hole, so the claimed 4 GiB take no real disk
  // space.
  ASSERT_EQ(tqatest::Run("truncate -s " + std::to_string(77 * 2 + (4ull << 30)) + " " + tqatest::ShellQuote(path)), 0);
  {
    // OpenExisting keeps the file that was just extended.
    auto file = tqa::fileSystem()->OpenFile(tqa::towide(path), tqa::Write | tqa::OpenExisting);
    ASSERT_NE(file, nullptr);
    file->SeekToEnd();
    // The lambda is called on the spot, so the block can be filled in field by field and passed as
    // one argument.
    ASSERT_TRUE(WriteInfoFileBlock(file.get(), [] {
      SInfoFileBlock index;
      std::strcpy(index.name, "Index");
      index.type = kIndexBlockType;
      index.version = 0x10000;
      index.flags = 1;
      return index;
    }()));
  }
  std::vector<SInfoFileBlock> blocks;
  ASSERT_TRUE(ScanInfoFile(tqa::towide(path), blocks, 0));
  ASSERT_EQ(blocks.size(), 2u);
  // The position is 154 + 4294967296 = 4294967450, which does not fit in 32 bits. A walk that kept
  // positions in 32 bits would land at 154 instead.
  EXPECT_EQ(blocks[1].headerPosition, 77 * 2 + (4ull << 30));
  EXPECT_EQ(blocks[1].type, kIndexBlockType);
}

TEST(InfoFile, PathFormsOpenThroughTheFileSystem) {
  tqatest::TempDir dir;
  ArrayFixture fx;
  const std::wstring path = tqa::towide(dir.file("side.info"));
  ASSERT_TRUE(SaveInfoFile(path, fx.array, 0));
  CReduceObjectArray loaded;
  ASSERT_TRUE(LoadInfoFile(path, loaded, 0));
  // The fixture's sixth record is not persisted, so five come back.
  EXPECT_EQ(loaded.GetSize(), 5u);
  EXPECT_FALSE(LoadInfoFile(tqa::towide(dir.file("missing.info")), loaded, 0));
}

TEST(PixelsStructures, FrameBlocksIndexAndOldHeaders) {
  SPixelsHeader header;
  SFrameBlockEntry basic;
  basic.type = kBasicFrameHeaderBlockType;
  basic.frameBytes = 32;
  // AddFrameBlock returns the slot it used, or -1 when it refuses the entry.
  EXPECT_EQ(header.AddFrameBlock(SFrameBlockEntry{}), -1) << "a nil type, while slots are free";
  EXPECT_EQ(header.AddFrameBlock(basic), 0);
  EXPECT_EQ(header.AddFrameBlock(basic), -1) << "a type already present";
  // Seven more types fill slots 1 to 7. Type number, slot and configBytes are all i, so the later
  // checks can tell which entry they got.
  for (uint32_t i = 1; i < 8; ++i) {
    SFrameBlockEntry e;
    e.type = SGuid{i, 0, 0, {}};
    e.configBytes = i;
    EXPECT_EQ(header.AddFrameBlock(e), static_cast<int>(i));
  }
  SFrameBlockEntry ninth;
  ninth.type = SGuid{99, 0, 0, {}};
  // All eight slots are taken, so even a new type is refused.
  EXPECT_EQ(header.AddFrameBlock(ninth), -1);
  EXPECT_EQ(header.FindFrameBlock(SGuid{5, 0, 0, {}}), 5);

  SVariablePixelsStreamHeader stream;
  // The stream header gets one entry per used slot, and an entry's data length comes from the
  // slot's configBytes, so entry 3 has length 3.
  stream.Init(header);
  ASSERT_EQ(stream.count, 8);
  EXPECT_EQ(stream.entries[3].dataLength, 3u);
  EXPECT_EQ(stream.entries[3].headerSize, 24u);

  SIndexBlockHeader index;
  CMemFile file;
  // A header size of 20 is refused before anything is written, while 19, the number of bytes the
  // structure itself writes, is accepted.
  index.headerSize = 20;
  EXPECT_FALSE(index.Write(&file));
  EXPECT_EQ(file.GetSize(), 0);
  index.headerSize = 19;
  EXPECT_TRUE(index.Write(&file));
  EXPECT_EQ(tqatest::Contents(file), tqatest::FromHex("13000000110000000000000002000000000000"));
  // Split as the entry is read: one byte, an 8-byte little-endian time, an 8-byte frame offset of
  // 0x10 = 16, and three bytes beyond the 17 known ones.
  Bytes entry = tqatest::FromHex("01" "0807060504030201" "1000000000000000" "aabbcc");
  CMemFile entryFile = tqatest::FileOf(entry);
  SIndexBlockEntry e;
  // The caller gives the entry size. With 20, the 17 known bytes are read and the last 3 skipped,
  // so the position ends at the next entry even when entries are longer than this code knows.
  ASSERT_TRUE(e.Read(&entryFile, 20));
  EXPECT_EQ(entryFile.GetPosition(), 20);
  EXPECT_EQ(+e.time, 0x0102030405060708);
  EXPECT_EQ(+e.frameOffset, 16u);
  entryFile.SeekToBegin();
  EXPECT_FALSE(e.Read(&entryFile, 0)) << "no bytes: nothing read, never a success";
  EXPECT_EQ(entryFile.GetPosition(), 0);

  // The 44-byte form of older files.
  Bytes old(44, 0);
  const SGuid type = tqa::CGUID::Parse("11223344-5566-7788-99AA-BBCCDDEEFF00");
  std::memcpy(old.data(), &type, 16);
  // Twelve 16-bit values at offset 16 take up 24 bytes and end at 40, where the 4-byte frame size
  // brings the total to 44. Width and height differ between image, frame and packet, so a mix-up
  // in the conversion shows.
  const uint16_t fields[] = {2, 9, 9, 9, 9, 640, 480, 641, 481, 642, 482, 3};
  std::memcpy(old.data() + 16, fields, sizeof fields);
  const uint32_t frameBytes = 123456;
  std::memcpy(old.data() + 40, &frameBytes, 4);
  CMemFile oldFile = tqatest::FileOf(old);
  SPixelsHeader converted;
  ASSERT_TRUE(ReadPixelsHeader(&oldFile, 0x10000, converted));
  // The old form stores no header size or data offset, so both are filled in with its fixed
  // length.
  EXPECT_EQ(+converted.headerSize, 44u);
  EXPECT_EQ(+converted.dataOffset, 44u);
  EXPECT_EQ(+converted.version, 0x10000u);
  EXPECT_TRUE(converted.pixelType == type);
  EXPECT_EQ(+converted.imageWidth, 640);
  EXPECT_EQ(+converted.frameHeight, 481);
  EXPECT_EQ(+converted.packetWidth, 642);
  EXPECT_EQ(+converted.framesPerPacket, 3);
  // The old form has a single byte count, which supplies both pixelBytes and frameSize.
  EXPECT_EQ(+converted.pixelBytes, 123456u);
  EXPECT_EQ(+converted.frameSize, 123456u);
}

TEST(PixelsStructures, VariableHeadersSkipWhatTheyDoNotKnow) {
  for (bool swap : {false, true}) {
    SVariablePixelsHeader header;
    header.positions = {100, 200};
    CMemFile file;
    file.swapBytes = swap;
    ASSERT_TRUE(header.Write(&file));
    // Two 8-byte positions follow 32 fixed bytes.
    EXPECT_EQ(file.GetSize(), 48);
    // totalSize 16 bytes beyond the listed positions.
    const uint32_t total = 48 + 16;
    Bytes bytes = tqatest::Contents(file);
    uint32_t stored = total;
    // The total size is patched into raw bytes, so it has to be swapped by hand to match what a
    // reader with swapBytes set expects.
    if (swap) stored = __builtin_bswap32(stored);
    std::memcpy(bytes.data() + 16, &stored, 4);
    // The 20 extra bytes make the file 68 bytes long, 4 more than the total of 64. Ending at 64
    // shows that the reader skips by the stored total and does not just run to the end.
    bytes.insert(bytes.end(), 20, 0xEE);
    CMemFile in = tqatest::FileOf(bytes);
    in.swapBytes = swap;
    SVariablePixelsHeader read;
    ASSERT_TRUE(read.Read(&in));
    EXPECT_EQ(read.positions, (std::vector<uint64_t>{100, 200}));
    EXPECT_EQ(in.GetPosition(), total);

    SVariablePixelsStreamHeader stream;
    stream.stream = 4;
    stream.width = 320;
    SVariableFrameBlockEntry entry;
    entry.type = kBasicFrameHeaderBlockType;
    entry.data = {1, 2, 3};
    entry.dataLength = 3;
    stream.entries.push_back(entry);
    CMemFile sf;
    sf.swapBytes = swap;
    ASSERT_TRUE(stream.Write(&sf));
    // The stream header takes 50 bytes and the entry 28 fixed bytes plus its 3 data bytes, 81 in
    // all, which is also the total read back below.
    EXPECT_EQ(sf.GetSize(), 50 + 31);
    sf.SeekToBegin();
    SVariablePixelsStreamHeader back;
    ASSERT_TRUE(back.Read(&sf));
    EXPECT_EQ(back.totalSize, 81u);
    EXPECT_EQ(back.width, 320);
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(read.Read(&sf)) << "a stream header is not the file-level kind";
  }
}

// A data length the file cannot hold is refused before anything is allocated.
TEST(PixelsStructures, FrameBlockEntryLengthIsBoundedByTheFile) {
  CMemFile file;
  SVariableFrameBlockEntry entry;
  entry.data.assign(8, 7);
  ASSERT_TRUE(entry.Write(&file));
  Bytes bytes = tqatest::Contents(file);
  const uint32_t huge = 0xFFFFFFF0u;
  // The data length sits at offset 24 of the entry, in its last 4 fixed bytes. The file holds 8
  // data bytes against the almost 4 GiB claimed here.
  std::memcpy(bytes.data() + 24, &huge, 4);
  CMemFile in = tqatest::FileOf(bytes);
  tqatest::LogCapture log;
  SVariableFrameBlockEntry read;
  EXPECT_FALSE(read.Read(&in));
  EXPECT_TRUE(read.data.empty());
  EXPECT_NE(log.Take().find("run past the end"), std::string::npos);
}

TEST(TimeFlags, RoundTrips) {
  using tqa::CDateTime;
  // The expected words show the layout: the clock in the top byte, the time zone type from bit 20,
  // bit 16 set when a bias is present, and the bias in the low 16 bits as two's complement.
  // IrigNoYear with Utc and -60 gives 0x01000000 + 0x00010000 + 0xFFC4 = 0x0101FFC4.
  struct Case {
    CDateTime::EClock clock;
    CDateTime::ETimeZoneType tz;
    std::optional<int16_t> bias;
    uint32_t word;
  } cases[] = {
      {CDateTime::IrigNoYear, CDateTime::Utc, int16_t{-60}, 0x0101FFC4},
      {CDateTime::System, CDateTime::Unknown, std::nullopt, 0x00200000},
      {CDateTime::System, CDateTime::Local, int16_t{120}, 0x00110078},
      {CDateTime::IrigNoYear, CDateTime::Local, int16_t{-32768}, 0x01118000},
  };
  for (const auto& c : cases) {
    const uint32_t word = EncodeTimeFlags(c.clock, c.tz, c.bias);
    EXPECT_EQ(word, c.word);
    CDateTime::EClock clock{};
    CDateTime::ETimeZoneType tz{};
    // Starts with a value that no case uses, so a decoder that cleared or overwrote the bias for a
    // word without one would be noticed.
    std::optional<int16_t> bias = int16_t{7};
    DecodeTimeFlags(word, clock, tz, bias);
    EXPECT_EQ(clock, c.clock);
    EXPECT_EQ(tz, c.tz);
    EXPECT_EQ(bias, c.bias ? c.bias : std::optional<int16_t>{7}) << "no bias leaves it untouched";
  }
}

}  // namespace
