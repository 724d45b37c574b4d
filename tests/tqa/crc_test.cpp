// The checksums against Python's zlib.crc32 and binascii.crc_hqx, pieces, stream forms,
// the sinks, and rebuilding the shared table for another polynomial.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "bytes.h"
#include "logcapture.h"
#include "support.h"
#include "tqa/crc.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"

namespace {

// In the form InitCRC32Table takes, with the highest power in the top bit, like the standard
// 0x04C11DB7.
constexpr uint32_t kCastagnoli = 0x1EDC6F41u;
// The nine ASCII digits for which CRC check values are customarily given. There is no terminating
// zero, so the length is 9.
const uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

using tqatest::RandomBytes;

}  // namespace

TEST(Crc, CheckValuesEdgesAndPieces) {
  EXPECT_EQ(tqa::CalcBlockCRC16(kCheck, 9), 0x31C3);
  EXPECT_EQ(tqa::CalcBlockCRC32(kCheck, 9), 0xCBF43926u);
  // With no input the register stays at all ones, and the final inversion makes that 0.
  EXPECT_EQ(tqa::CalcBlockCRC32(kCheck, 0), 0u);
  EXPECT_EQ(tqa::CalcBlockCRC16(nullptr, 9), 0);
  // A null block leaves the running register as it was, whatever the length says. The block form
  // above starts from 0 and so returns 0.
  EXPECT_EQ(tqa::CalcMultBlockCRC16(nullptr, 9, 0x1234), 0x1234);
  EXPECT_EQ(tqa::InitCRC16(), 0);
  EXPECT_EQ(tqa::InitCRC32(), 0xFFFFFFFFu);

  // Initialise once, pass the register through each piece in order, finish once. Finishing between
  // pieces would invert the register and spoil the sum.
  uint32_t reg = tqa::InitCRC32();
  reg = tqa::CalcMultBlockCRC32(kCheck, 4, reg);
  reg = tqa::CalcMultBlockCRC32(kCheck + 4, 5, reg);
  EXPECT_EQ(tqa::FiniCRC32(reg), 0xCBF43926u);
  uint16_t crc = tqa::InitCRC16();
  crc = tqa::CalcMultBlockCRC16(kCheck, 4, crc);
  crc = tqa::CalcMultBlockCRC16(kCheck + 4, 5, crc);
  EXPECT_EQ(tqa::FiniCRC16(crc), 0x31C3);

  // Pieces that cross the folding path's 64- and 16-byte boundaries.
  const auto data = RandomBytes(10000, 7);
  const uint32_t whole = tqa::CalcBlockCRC32(data.data(), 10000);
  // The cuts fall just short of, on and just past a 64-byte step, and 9999 leaves a single byte
  // for the second call.
  for (uint32_t cut : {1u, 15u, 63u, 64u, 65u, 4097u, 9999u}) {
    uint32_t r = tqa::CalcMultBlockCRC32(data.data(), cut, tqa::InitCRC32());
    r = tqa::CalcMultBlockCRC32(data.data() + cut, 10000 - cut, r);
    EXPECT_EQ(tqa::FiniCRC32(r), whole) << cut;
  }
}

TEST(Crc, EveryLengthAgainstPython) {
  // Blocks of every length 0..4096, each starting at a different alignment.
  const auto data = RandomBytes(4096 + 8, 2024);
  tqatest::TempDir dir;
  const std::string path = dir.file("random.bin");
  tqatest::WriteFile(path, data);
  // One Python run prints all 4097 pairs, as starting an interpreter for each length would be
  // slow. The slice start n % 8 must match the pointer offset in the loop below.
  const std::string out = tqatest::Python(R"(
import sys, zlib, binascii
d = open(sys.argv[1], 'rb').read()
for n in range(4097):
    b = d[n % 8:n % 8 + n]
    print(zlib.crc32(b), binascii.crc_hqx(b, 0))
)", {path});
  std::istringstream lines(out);
  for (uint32_t n = 0; n <= 4096; ++n) {
    uint64_t want32 = 0;
    uint32_t want16 = 0;
    // Rows are matched to lengths by order alone, so a missing one has to stop the test here.
    ASSERT_TRUE(lines >> want32 >> want16) << n;
    const uint8_t* p = data.data() + n % 8;
    ASSERT_EQ(tqa::CalcBlockCRC32(p, n), want32) << n;
    ASSERT_EQ(tqa::CalcBlockCRC16(p, n), want16) << n;
  }
}

TEST(Crc, StreamFormsStartAtThePosition) {
  auto data = RandomBytes(0x80000 * 2 + 300, 5);  // more than two chunks
  tqa::CMemFile file;
  file.Write(data.data(), static_cast<uint32_t>(data.size()));
  // Writing leaves the position at the end, so it is set back before each sum. From byte 100 there
  // are 1048776 bytes left, 200 more than two chunks of 0x80000.
  file.SetPosition(100);
  // A start value other than 0 shows that the result replaces what the variable held and does not
  // continue from it.
  uint32_t crc32 = 1;
  EXPECT_TRUE(tqa::CalcCRC32(crc32, &file));
  EXPECT_EQ(crc32, tqa::CalcBlockCRC32(data.data() + 100, static_cast<uint32_t>(data.size() - 100)));
  // The sum reads through to the end of the stream, which is why the 16-bit pass has to set the
  // position again.
  EXPECT_EQ(file.GetPosition(), file.GetSize());
  file.SetPosition(100);
  uint16_t crc16 = 1;
  EXPECT_TRUE(tqa::CalcCRC16(crc16, &file));
  EXPECT_EQ(crc16, tqa::CalcBlockCRC16(data.data() + 100, static_cast<uint32_t>(data.size() - 100)));
}

TEST(Crc, Sinks) {
  tqa::CCalcCRC32File s32;
  EXPECT_EQ(s32.Write(kCheck, 4), 4u);
  tqa::CCalcCRC32File copy = s32;  // the copy carries on from the same state
  EXPECT_EQ(s32.Write(kCheck + 4, 5), 5u);
  EXPECT_EQ(s32.GetCRC(), 0xCBF43926u);
  EXPECT_EQ(s32.GetSize(), 9);
  EXPECT_EQ(s32.GetPosition(), 9);
  EXPECT_EQ(s32.GetCRC(), 0xCBF43926u);  // reading it leaves the sum running
  copy.Write(kCheck + 4, 5);
  EXPECT_EQ(copy.GetCRC(), 0xCBF43926u);
  uint8_t byte = 0;
  EXPECT_EQ(s32.Read(&byte, 1), 0u);
  // The sinks keep no data, so a seek does not move: it returns the count of bytes written so far,
  // here 9.
  EXPECT_EQ(s32.Seek(0, tqa::IFile::kBegin), 9);
  EXPECT_FALSE(s32.SetSize(0));
  EXPECT_FALSE(s32.canRead());
  EXPECT_TRUE(s32.canWrite());
  EXPECT_FALSE(s32.Reopen(0x12));
  s32.Reset();
  EXPECT_EQ(s32.GetCRC(), 0u);
  EXPECT_EQ(s32.GetSize(), 0);

  tqa::CCalcCRC16File s16;
  s16.Write(kCheck, 2);
  // The size becomes 2 + 3 + 7 = 12, while the sum covers just the nine digits and so still gives
  // their check value.
  s16.Write(nullptr, 3);  // counted, not summed
  s16.Write(kCheck + 2, 7);
  EXPECT_EQ(s16.GetCRC(), 0x31C3);
  EXPECT_EQ(s16.GetSize(), 12);
  EXPECT_EQ(s16.Seek(-1, tqa::IFile::kCurrent), 12);
  s16.Reset();
  EXPECT_EQ(s16.GetCRC(), 0);
  EXPECT_EQ(s16.GetPosition(), 0);

  // A record saved through the typed helpers sums its serialised form.
  tqa::CCalcCRC32File record;
  record.PutUInt32(0x04030201u);
  record.PutString("ab");
  // The integer is stored low byte first; the string follows as a four-byte length, 2, and its
  // characters without a terminator.
  const uint8_t bytes[] = {1, 2, 3, 4, 2, 0, 0, 0, 'a', 'b'};
  EXPECT_EQ(record.GetCRC(), tqa::CalcBlockCRC32(bytes, sizeof bytes));
}

TEST(Crc, AnotherPolynomialAndBack) {
  // The table is shared by the whole process, so the test must end with the standard polynomial in
  // place or later sums would differ.
  tqa::InitCRC32Table(kCastagnoli);
  EXPECT_EQ(tqa::CalcBlockCRC32(kCheck, 9), 0xE3069283u);  // CRC-32C check value
  const auto data = RandomBytes(1000, 3);
  const uint32_t c1 = tqa::CalcBlockCRC32(data.data(), 1000);
  tqa::InitCRC32Table(kCastagnoli);  // same polynomial: nothing changes
  tqa::CCalcCRC32File sink;
  sink.Write(data.data(), 1000);
  EXPECT_EQ(sink.GetCRC(), c1);
  // Long blocks take the same table as short ones under another polynomial.
  uint32_t r = tqa::InitCRC32();
  // Calls of one byte cannot use a path meant for long blocks, so this gives the plain table
  // result to compare with the 1000-byte call.
  for (size_t i = 0; i < 1000; ++i) r = tqa::CalcMultBlockCRC32(&data[i], 1, r);
  EXPECT_EQ(tqa::FiniCRC32(r), c1);

  // The stream form restores the standard table first.
  tqa::CMemFile file;
  file.Write(kCheck, 9);
  file.SetPosition(0);
  uint32_t crc = 0;
  EXPECT_TRUE(tqa::CalcCRC32(crc, &file));
  EXPECT_EQ(crc, 0xCBF43926u);
  // The block form does not restore the table itself, so this shows that the stream call left the
  // standard one behind.
  EXPECT_EQ(tqa::CalcBlockCRC32(kCheck, 9), 0xCBF43926u);

  tqa::InitCRC32Table(kCastagnoli);
  tqa::InitCRC32Table(0x04C11DB7u);
  EXPECT_EQ(tqa::CalcBlockCRC32(kCheck, 9), 0xCBF43926u);
}

TEST(Crc, RebuildWhileSumming) {
  // A checksum that runs while another thread switches polynomials finishes with one
  // table or the other, never a mixture.
  const auto data = RandomBytes(1 << 20, 11);
  // Both reference sums are taken before the second thread starts, while the table is known.
  tqa::InitCRC32Table(kCastagnoli);
  const uint32_t castagnoli = tqa::CalcBlockCRC32(data.data(), 1 << 20);
  tqa::InitCRC32Table(0x04C11DB7u);
  const uint32_t standard = tqa::CalcBlockCRC32(data.data(), 1 << 20);
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    // Even rounds install the standard polynomial, odd ones the other.
    for (int i = 0; !stop.load(); ++i) tqa::InitCRC32Table(i % 2 ? kCastagnoli : 0x04C11DB7u);
  });
  for (int i = 0; i < 40; ++i) {
    // A block of 1 MiB makes each sum long enough for switches to fall inside it.
    const uint32_t got = tqa::CalcBlockCRC32(data.data(), 1 << 20);
    // The check must not leave the test early: destroying a thread that has not been joined ends
    // the program.
    EXPECT_TRUE(got == standard || got == castagnoli) << i;
  }
  stop = true;
  toggler.join();
  // The other thread may have stopped on either polynomial, so the standard one is put back only
  // after the join.
  tqa::InitCRC32Table(0x04C11DB7u);
  EXPECT_EQ(tqa::CalcBlockCRC32(data.data(), 1 << 20), standard);
}

TEST(Crc, FilesByPath) {
  // One full chunk of 0x80000 bytes and a remainder of 777.
  const auto data = RandomBytes(0x80000 + 777, 21);
  tqatest::TempDir dir;
  const std::string path = dir.file("payload.bin");
  tqatest::WriteFile(path, data);
  const std::string want = tqatest::Python(
      "import sys, zlib, binascii\nd = open(sys.argv[1], 'rb').read()\n"
      "print(zlib.crc32(d), binascii.crc_hqx(d, 0))\n",
      {path});
  uint32_t crc32 = 0;
  uint16_t crc16 = 0;
  EXPECT_TRUE(tqa::CalcCRC32(crc32, tqa::fileSystem(), tqa::towide(path)));
  EXPECT_TRUE(tqa::CalcCRC16(crc16, tqa::fileSystem(), tqa::towide(path)));
  // Compared as text in the form Python prints: both sums in decimal, a space between them and a
  // newline at the end.
  EXPECT_EQ(std::to_string(crc32) + " " + std::to_string(crc16) + "\n", want);

  // Set to 5 so that the zeros below can only come from the failed calls.
  crc32 = 5;
  crc16 = 5;
  EXPECT_FALSE(tqa::CalcCRC32(crc32, tqa::fileSystem(), tqa::towide(dir.file("missing"))));
  EXPECT_FALSE(tqa::CalcCRC16(crc16, tqa::fileSystem(), tqa::towide(dir.file("missing"))));
  EXPECT_EQ(crc32, 0u);
  EXPECT_EQ(crc16, 0);
  EXPECT_FALSE(tqa::CalcCRC32(crc32, nullptr, tqa::towide(path)));
}

TEST(Crc, SinksLogWhatTheyCannotDo) {
  tqatest::LogCapture log;
  tqa::CCalcCRC16File s16;
  tqa::CCalcCRC32File s32;
  uint8_t byte = 0;
  s16.Write(kCheck, 9);
  EXPECT_EQ(s16.Read(&byte, 1), 0u);
  EXPECT_EQ(s16.Seek(3, tqa::IFile::kBegin), 9);
  s16.SetSize(1);
  EXPECT_EQ(s32.Read(&byte, 1), 0u);
  s32.Seek(3, tqa::IFile::kBegin);
  s32.SetSize(1);
  const std::string out = log.Take();
  const char* expected[] = {"CCalcCRC16File::Read: Not Implemented.\r\n",
                            "CCalcCRC16File::Seek: Not Implemented.\r\n",
                            "CCalcCRC16File::SetSize: Not Implemented.\r\n",
                            "CCalcCRC32File::Read: Not Implemented.\r\n",
                            "CCalcCRC32File::Seek: Not Implemented.\r\n",
                            "CCalcCRC32File::SetSize: Not Implemented.\r\n"};
  // Each search starts where the last match ended, so the messages must appear in this order and
  // not merely be present.
  size_t at = 0;
  for (const char* line : expected) {
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found + std::strlen(line);
  }
  // Only the 16-bit read carries a time stamp.
  EXPECT_EQ(out.find("]: CCalcCRC16File::Read"), tqa::CLog::TimeStamp().size() - 3) << out;
  // The Read message is 24 characters long with its line end, so the Seek message starts two
  // characters into the next line. That is too little room for a time stamp, which itself ends in
  // three characters, a bracket, a colon and a space.
  EXPECT_EQ(out.find("CCalcCRC16File::Seek"), out.find("Read: Not Implemented.\r\n") + 24 + 2) << out;
  EXPECT_EQ(s16.GetCRC(), 0x31C3);  // nothing disturbed the sum
}
