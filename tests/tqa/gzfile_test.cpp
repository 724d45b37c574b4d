// The gzip file against the outside world: the container header checked with Python's
// struct and zlib, gzip members made by the gzip tool, our deflate data accepted by
// gzip -t / gzip -dc, pass-through, seeking, refused constructions, and writes to an
// inner file that fall short, reported.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "childcost.h"
#include "faultsweep.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/gzfile.h"
#include "tqa/iofaults.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"

using tqa::CGZFile;
using tqa::CMemFile;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kRead = 0x10;
constexpr uint32_t kWrite = 0x20;

// A memory file that leaves its bytes with the test when the gzip file destroys it.
class Sink : public CMemFile {
 public:
  explicit Sink(Bytes& out) : out_(out) {}
  ~Sink() override { out_.assign(data(), data() + size()); }

 private:
  Bytes& out_;
};

std::unique_ptr<CMemFile> MemOf(const Bytes& bytes) {
  auto m = CMemFile::Create();
  tqatest::Fill(*m, bytes);
  return m;
}

Bytes Compress(const Bytes& data, uint32_t chunk) {
  Bytes store;
  {
    CGZFile gz(std::make_unique<Sink>(store), kWrite);
    EXPECT_TRUE(gz.took());
    for (size_t at = 0; at < data.size(); at += chunk) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, data.size() - at));
      EXPECT_EQ(gz.Write(data.data() + at, n), n);
    }
    EXPECT_EQ(gz.GetSize(), static_cast<int64_t>(data.size()));
  }
  return store;
}

Bytes ReadAll(tqa::IFile& f, uint32_t chunk = 7000) {
  Bytes out;
  std::vector<uint8_t> buf(chunk);
  for (;;) {
    const uint32_t n = f.Read(buf.data(), chunk);
    if (n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

Bytes Sample(size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>((i % 251 < 120) ? 'a' + (i % 7) : (x >> 24));
  }
  return b;
}

}  // namespace

TEST(GZFile, ContainerHeaderIsPatchedOnClose) {
  const Bytes hello{'h', 'e', 'l', 'l', 'o'};
  const Bytes packed = Compress(hello, 5);
  ASSERT_GE(packed.size(), 14u);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 14),
            (Bytes{'T', 'G', 'Z', 'F', 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));

  const Bytes big = Sample(300000);
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("small.tgzf"), packed);
  tqatest::WriteFile(dir.file("big.tgzf"), Compress(big, 4099));
  tqatest::WriteFile(dir.file("big.raw"), big);
  const std::string out =
      tqatest::Peer("gzfile_container.py", {dir.file("small.tgzf"), dir.file("big.tgzf"), dir.file("big.raw")});
  EXPECT_EQ(out, "ok\n");

  // Read back through a gzip file.
  CGZFile back(MemOf(packed), kRead);
  EXPECT_FALSE(back.passThrough());
  EXPECT_EQ(back.GetSize(), 5);
  EXPECT_EQ(ReadAll(back), hello);
  CGZFile bigBack(MemOf(Compress(big, 65536)), kRead);
  EXPECT_EQ(ReadAll(bigBack, 1000), big);
}

TEST(GZFile, DeflateDataIsAcceptedByTheGzipTool) {
  // The writer makes only the container form; its deflate body, rewrapped as a gzip
  // member with Python's CRC, must satisfy gzip -t and inflate to the same bytes.
  const Bytes data = Sample(200000);
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("x.tgzf"), Compress(data, 12345));
  tqatest::WriteFile(dir.file("x.raw"), data);
  tqatest::Peer("gzfile_rewrap.py", {dir.file("x.tgzf"), dir.file("x.gz")});
  EXPECT_EQ(tqatest::Run("gzip -t " + tqatest::ShellQuote(dir.file("x.gz"))), 0);
  EXPECT_EQ(tqatest::Run("gzip -dc " + tqatest::ShellQuote(dir.file("x.gz")) + " > " +
                         tqatest::ShellQuote(dir.file("x.out"))), 0);
  EXPECT_EQ(tqatest::ReadFile(dir.file("x.out")), data);
}

TEST(GZFile, GzipMembersFromTheGzipTool) {
  const Bytes data = Sample(100000);
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("d.bin"), data);
  const std::string q = tqatest::ShellQuote(dir.file("d.bin"));
  ASSERT_EQ(tqatest::Run("gzip -n -c " + q + " > " + q + ".n.gz"), 0);
  ASSERT_EQ(tqatest::Run("gzip -c " + q + " > " + q + ".named.gz"), 0);

  // No stored name (flags 0): the content, sized by ISIZE.
  const Bytes plain = tqatest::ReadFile(dir.file("d.bin.n.gz"));
  ASSERT_EQ(plain[3], 0);
  CGZFile gz(MemOf(plain), kRead);
  EXPECT_FALSE(gz.passThrough());
  EXPECT_EQ(gz.GetSize(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(ReadAll(gz), data);

  // A stored name (flags 0x08) is not recognised: the compressed bytes pass through.
  const Bytes named = tqatest::ReadFile(dir.file("d.bin.named.gz"));
  ASSERT_EQ(named[3], 0x08);
  CGZFile through(MemOf(named), kRead);
  EXPECT_TRUE(through.passThrough());
  EXPECT_EQ(through.GetSize(), static_cast<int64_t>(named.size()));
  EXPECT_EQ(ReadAll(through), named);
}

TEST(GZFile, PassThroughActsOnTheInnerFile) {
  const std::string text = "plain text, not compressed\n";
  CGZFile gz(MemOf(Bytes(text.begin(), text.end())), kRead);
  EXPECT_TRUE(gz.passThrough());
  EXPECT_EQ(gz.GetSize(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(gz.GetPosition(), 0);  // the probe of the first bytes is undone
  EXPECT_EQ(gz.Seek(6, 1), 6);
  EXPECT_EQ(gz.GetPosition(), 6);
  char buf[4];
  EXPECT_EQ(gz.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "text");
  EXPECT_FALSE(gz.SetSize(3));
  EXPECT_TRUE(gz.canWrite());  // the inner memory file's answer
}

TEST(GZFile, SeeksRestartOrSkip) {
  const Bytes data = Sample(100000);
  CGZFile gz(MemOf(Compress(data, 100000)), kRead);
  uint8_t buf[8];
  ASSERT_EQ(gz.Read(buf, 4), 4u);
  EXPECT_EQ(gz.Seek(2, 1), 2);  // backwards: restart, then skip two bytes
  ASSERT_EQ(gz.Read(buf, 3), 3u);
  EXPECT_EQ(0, std::memcmp(buf, data.data() + 2, 3));
  EXPECT_EQ(gz.Seek(0, 2), 5);
  EXPECT_EQ(gz.Seek(50000, 2), 50005);
  ASSERT_EQ(gz.Read(buf, 8), 8u);
  EXPECT_EQ(0, std::memcmp(buf, data.data() + 50005, 8));
  EXPECT_EQ(gz.Seek(-8, 3), 99992);
  EXPECT_EQ(gz.Seek(1, 3), 100000);  // clamped to the size
  EXPECT_EQ(gz.Read(buf, 8), 0u);
  EXPECT_EQ(gz.Seek(-5, 1), 0);
  EXPECT_EQ(gz.Seek(7, 77), 0);  // unknown origin: no move
}

TEST(GZFile, DamagedDataEndReadsAndSeeksEarly) {
  const Bytes data = Sample(200000);
  Bytes packed = Compress(data, 200000);
  // Cut the stream short and claim a much larger size: a forward seek must stop.
  Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  const int64_t claimed = int64_t{1} << 40;
  std::memcpy(cut.data() + 6, &claimed, 8);
  CGZFile gz(MemOf(cut), kRead);
  EXPECT_EQ(gz.GetSize(), claimed);
  const int64_t reached = gz.Seek(0, 3);
  EXPECT_GT(reached, 0);
  EXPECT_LT(reached, static_cast<int64_t>(data.size()));
  uint8_t b;
  EXPECT_EQ(gz.Read(&b, 1), 0u);

  // Garbage after the header: reads return what inflated, never crash.
  Bytes junk = packed;
  for (size_t i = 20; i < junk.size(); i += 3) junk[i] ^= 0x5A;
  CGZFile bad(MemOf(junk), kRead);
  EXPECT_LT(ReadAll(bad).size(), data.size());

  // A negative size reads as empty.
  Bytes negative = packed;
  const int64_t minus = -5;
  std::memcpy(negative.data() + 6, &minus, 8);
  CGZFile neg(MemOf(negative), kRead);
  EXPECT_EQ(neg.GetSize(), 0);
  EXPECT_EQ(neg.Read(&b, 1), 0u);
}

TEST(GZFile, RefusedConstructionsLeaveTheInnerFileWithTheCaller) {
  struct Case {
    uint32_t mode;
    bool innerEmpty;
  } cases[] = {{kRead | kWrite, false}, {kWrite, false}, {0, false}, {kRead, true}, {0x01, false}};
  for (const Case& c : cases) {
    std::unique_ptr<tqa::IFile> inner = c.innerEmpty ? MemOf({}) : MemOf({'a', 'b'});
    CGZFile gz(std::move(inner), c.mode);
    ASSERT_TRUE(inner) << c.mode;
    EXPECT_FALSE(gz.took());
    uint8_t b = 0;
    EXPECT_EQ(gz.Read(&b, 1), 0u);
    EXPECT_EQ(gz.Write(&b, 1), 0u);
    EXPECT_EQ(gz.GetSize(), 0);
    EXPECT_EQ(gz.GetPosition(), 0);
    EXPECT_EQ(gz.Seek(1, 1), 0);
    EXPECT_FALSE(gz.SetSize(0));
    EXPECT_FALSE(gz.canRead());
    EXPECT_FALSE(gz.canWrite());
    gz.Flush();
    gz.Close();
  }
  // Writing: reads, seeks and size changes do nothing; a closed gzip file is inert.
  Bytes store;
  CGZFile w(std::make_unique<Sink>(store), kWrite);
  uint8_t b;
  EXPECT_EQ(w.Read(&b, 1), 0u);
  EXPECT_EQ(w.Write("abc", 3), 3u);
  EXPECT_EQ(w.Seek(0, 1), 3);
  EXPECT_TRUE(w.canWrite());
  EXPECT_FALSE(w.canRead());
  w.Close();
  EXPECT_FALSE(w.took());
  EXPECT_EQ(w.Write("abc", 3), 0u);
  EXPECT_EQ(w.GetSize(), 0);
}

namespace {

// Compresses data into a stream through the gzip file and finishes it; whether every
// byte was taken and Finish reported success.
bool WriteThrough(std::unique_ptr<tqa::IFile> inner, const Bytes& data) {
  CGZFile gz(std::move(inner), kWrite);
  bool taken = true;
  for (size_t at = 0; at < data.size(); at += 5000) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(5000, data.size() - at));
    taken = gz.Write(data.data() + at, n) == n && taken;
  }
  return gz.Finish() && taken;
}

// The content of a container file, if it reads whole with its declared size.
std::optional<Bytes> Unpacked(const Bytes& packed) {
  CGZFile gz(MemOf(packed), kRead);
  if (!gz.took() || gz.passThrough()) return std::nullopt;
  Bytes out = ReadAll(gz);
  if (static_cast<int64_t>(out.size()) != gz.GetSize()) return std::nullopt;
  return out;
}

}  // namespace

// An inner file that takes only so many bytes: every shortfall, in the header, the data
// or the end of the stream, makes Finish (or a write) say so; a report of success always
// comes with a complete container.
TEST(GZFile, AWriteThatFallsShortIsReported) {
  const Bytes data = Sample(200000);
  const Bytes whole = Compress(data, 5000);
  // Close writes the size field a second time: the inner file takes 8 bytes more.
  const auto needed = static_cast<int64_t>(whole.size()) + 8;
  for (const int64_t budget : {int64_t{0}, int64_t{5}, int64_t{14}, int64_t{100}, int64_t{16384}, needed - 8, needed - 1,
                               needed}) {
    SCOPED_TRACE(budget);
    EXPECT_EQ(WriteThrough(std::make_unique<tqatest::ShortFile>(budget), data), budget >= needed);
  }
}

// A container written to a native file under every single failed call and a full disk:
// a report of success comes with a file that unpacks whole, any struck fault is reported.
TEST(GZFile, EveryFaultOfANativeFileIsReported) {
  tqatest::TempDir dir;
  const std::string path = dir.file("data.tgzf");
  const Bytes data = Sample(100000);
  auto run = [&] {
    auto file = tqa::CFile::Create(tqa::towide(path), tqa::CreateAlways | tqa::Read | tqa::Write);
    return file != nullptr && WriteThrough(std::move(file), data);
  };
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(dir.path(), fault, [&] { std::remove(path.c_str()); }, run,
                           [&](const tqatest::SFaultCase& c) {
                             SCOPED_TRACE(c.call);
                             EXPECT_TRUE(c.struck);
                             EXPECT_FALSE(c.result);
                           });
  }
  tqatest::SweepCapacities(dir.path(), {0, 10, 20000}, [&] { std::remove(path.c_str()); }, run,
                           [&](int64_t capacity, bool result, bool struck) {
                             SCOPED_TRACE(capacity);
                             EXPECT_TRUE(struck);
                             EXPECT_FALSE(result);
                           });
  ASSERT_TRUE(run());
  EXPECT_EQ(Unpacked(tqatest::ReadFile(path)), data);
}

namespace {

// Compressed streams whose headers state 4 GiB and 2^40 bytes of data around a 3-byte
// length-prefixed string that claims 4 GiB: the size the header states bounds a read, but
// only the bytes that really inflate may cost memory. Read in a child whose memory growth
// and processor time are measured.
TEST(GZFile, ALengthTheInflatedBytesCannotBackCostsOnlyThoseBytes) {
  for (const char* name : {"gzip-isize-4GB-string-4GB.gz", "tgzf-claims-2p40-string-4GB.tgz"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + name));
    const tqatest::SChildCost cost = tqatest::CostInChild([&] {
      auto inner = CMemFile::Create();
      inner->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
      CGZFile gz(std::move(inner), kRead);
      if (gz.GetSize() < int64_t{0xFFFFFFFF}) return 2;  // the claim this case is about
      std::string s;
      const bool all = gz.GetString(s);
      return all ? 1 : 0;
    });
    ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
    EXPECT_EQ(cost.result, 0);
    EXPECT_LT(cost.cpuSeconds, 1.0);
    EXPECT_LT(cost.peakGrowth, int64_t{64} << 20);
  }
}

}  // namespace
