// System services: working set, virtual memory, the registry, shared memory, COM scope
// and the stopwatch.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "tqa/strings.h"
#include "tqa/sysservices.h"

namespace {

// Runs the system-service wrappers on real process state and observes the effect by a second
// route: a later query, msync, the file under /dev/shm or a forked child. The registry cases share
// one table and one loop; a case builds keys below T in kUser, and the loop deletes T and requires
// kUser to have no sub-keys, so no keys pass from one case to the next. The loop cleans kUser
// only, so a case that writes in kMachine removes its own data. The COM checks run on fresh
// threads because the model belongs to a thread.
void* const kUser = tqa::RegRootKey(0x80000001);
void* const kMachine = tqa::RegRootKey(0x80000002);

TEST(Memory, WorkingSetSteps) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    uint64_t size;
    uint64_t step;
  };
  // Each step is size / page + 1 whole pages, so an exact multiple still costs one page more: with
  // 4096-byte pages, 4096 bytes give 2 pages, 4097 give 2, 12287 give 3, and 0 or 1 give 1.
  const Case cases[] = {{page, 2 * page}, {1, page}, {0, page}, {page + 1, 2 * page}, {3 * page - 1, 3 * page}};
  for (const auto& c : cases) {
    uint64_t min0 = 0, max0 = 0, min1 = 0, max1 = 0, min2 = 0, max2 = 0;
    tqa::GetWorkingSetSize(min0, max0);
    tqa::lockAlloc(c.size);
    tqa::GetWorkingSetSize(min1, max1);
    tqa::lockFree(c.size);
    tqa::GetWorkingSetSize(min2, max2);
    EXPECT_EQ(min1 - min0, c.step) << c.size;
    EXPECT_EQ(max1 - max0, c.step) << c.size;
    EXPECT_EQ(min2, min0);
    EXPECT_EQ(max2, max0);
  }
  // Lowering below zero is refused rather than wrapping.
  uint64_t minimum = 0, maximum = 0, after = 0, afterMax = 0;
  tqa::GetWorkingSetSize(minimum, maximum);
  // This request rounds to more than the whole minimum, so an unsigned subtraction would wrap to a
  // huge limit. Both limits have to stay as they were read.
  tqa::lockFree(minimum + page);
  tqa::GetWorkingSetSize(after, afterMax);
  EXPECT_EQ(after, minimum);
  EXPECT_EQ(afterMax, maximum);
}

// Whether the page holding address is mapped: msync refuses a range with unmapped pages.
bool Mapped(const void* address) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Dividing and multiplying rounds the address down to its page, for example 0x12345 to 0x12000
  // with 4096-byte pages. msync fails on an unaligned address, which would look like an unmapped
  // page here. A length of 1 is enough, since the call works on whole pages.
  return msync(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) / page * page), 1, MS_ASYNC) == 0;
}

TEST(Memory, VirtualBlocks) {
  EXPECT_EQ(tqa::virtAlloc(0), nullptr);
  // 12293 bytes: on 4096-byte pages the block covers four, the last one holding only five bytes.
  // The loop below probes offsets 0, 4096, 8192 and 12288, and the check after it the final byte.
  const size_t size = 3 * 4096 + 5;
  auto* p = static_cast<uint8_t*>(tqa::virtAlloc(size));
  // A second live block, there to show that releasing p leaves other blocks alone.
  auto* q = static_cast<uint8_t*>(tqa::virtAlloc(1));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  std::memset(p, 0x5A, size);  // committed and writable
  *q = 1;
  // The size passed to virtFree is not trusted: the whole recorded block goes, and only it.
  tqa::virtFree(p, 1);
  for (size_t at = 0; at < size; at += 4096) EXPECT_FALSE(Mapped(p + at)) << at;
  EXPECT_FALSE(Mapped(p + size - 1));
  EXPECT_TRUE(Mapped(q));
  tqa::virtFree(p, 1);  // a second release is ignored
  int local = 0;
  // The address lies on the stack; unmapping its page would bring the test itself down.
  tqa::virtFree(&local, 4);  // not ours: ignored
  EXPECT_TRUE(Mapped(&local));
  EXPECT_TRUE(Mapped(q));
  // Zero releases the block as well, because the recorded size decides.
  tqa::virtFree(q, 0);
  EXPECT_FALSE(Mapped(q));
}

// The buffer starts full of '#', so text left unwritten or unterminated shows up in the result,
// while the wstring's own terminator bounds the read. The size counts characters, not bytes. A
// result of "fb" means that the read failed and the fallback was used.
std::wstring Str(void* root, const wchar_t* sub, const wchar_t* name, uint32_t chars = 64, int* rc = nullptr) {
  std::wstring buffer(chars, L'#');
  const int r = tqa::RegGetValueStr(root, sub, name, buffer.data(), chars, L"fb");
  if (rc != nullptr) *rc = r;
  return std::wstring(buffer.c_str());
}

// Returns 999 when the key cannot be opened, which keeps a missing key apart from an empty one
// that gives 0. The key is closed again before returning.
uint32_t Count(void* root, const wchar_t* sub, bool values) {
  void* key = nullptr;
  if (tqa::RegOpenKey(root, sub, tqa::kKeyRead, key) != 0) return 999;
  uint32_t subKeys = 0, valueCount = 0;
  EXPECT_EQ(tqa::RegQueryInfoKey(key, subKeys, valueCount), 0);
  tqa::RegCloseKey(key);
  return values ? valueCount : subKeys;
}

// One case per rule the functions rely on; each runs on a fresh tree under "T".
TEST(Registry, EdgeCases) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing. A failed ASSERT returns from the
    // lambda only, and the loop below still deletes T.
    void (*run)();
  };
  const Case cases[] = {
      {"dword round trip and case-insensitive names",
       [] {
         // Writing creates T and A on the way to B. The fallback 7 in the next read would show a
         // failed lookup.
         EXPECT_EQ(tqa::RegSetValueDWORD(kUser, L"T\\A\\B", L"Size", 0x12345678u), 0);
         EXPECT_EQ(tqa::RegGetValueDWORD(kUser, L"t\\a\\b", L"SIZE", 7u), 0x12345678u);
         uint32_t type = 0;
         EXPECT_EQ(tqa::RegGetValueType(kUser, L"T\\A\\B", L"size", type), 0);
         EXPECT_EQ(type, tqa::kRegDword);
       }},
      {"missing value and missing key give the fallback",
       [] {
         ASSERT_EQ(tqa::RegSetValueDWORD(kUser, L"T", L"x", 1), 0);
         uint32_t value = 0;
         // A missing value and a missing key both give 2, and the output still receives the
         // fallback, so a caller that ignores the code has a defined value.
         EXPECT_EQ(tqa::RegGetValueDWORD(kUser, L"T", L"missing", value, 42u), 2);
         EXPECT_EQ(value, 42u);
         EXPECT_EQ(tqa::RegGetValueDWORD(kUser, L"T\\nothing", L"x", value, 43u), 2);
         EXPECT_EQ(value, 43u);
         // Unlike the DWORD read, the type query has no fallback: on failure its output keeps the
         // 99 set here.
         uint32_t type = 99;
         EXPECT_EQ(tqa::RegGetValueType(kUser, L"T\\nothing", L"x", type), 2);
         EXPECT_EQ(type, 99u);
       }},
      {"a value longer than four bytes is not a dword",
       [] {
         ASSERT_EQ(tqa::RegSetValueStr(kUser, L"T", L"s", L"long text"), 0);
         uint32_t value = 0;
         EXPECT_EQ(tqa::RegGetValueDWORD(kUser, L"T", L"s", value, 5u), 234);
         EXPECT_EQ(value, 5u);
       }},
      {"strings: stored, too long, exactly full, unterminated",
       [] {
         ASSERT_EQ(tqa::RegSetValueStr(kUser, L"T", L"s", L"hello"), 0);
         EXPECT_EQ(Str(kUser, L"T", L"s"), L"hello");
         int rc = 0;
         EXPECT_EQ(Str(kUser, L"T", L"s", 5, &rc), L"fb");  // needs 6 with the terminator
         EXPECT_EQ(rc, 234);
         EXPECT_EQ(Str(kUser, L"T", L"s", 6, &rc), L"hello");
         EXPECT_EQ(rc, 0);
         // Stored without a terminator: still terminated in the buffer.
         void* key = nullptr;
         ASSERT_EQ(tqa::RegOpenKey(kUser, L"T", tqa::kKeyAllAccess, key), 0);
         // Three two-byte units without a terminator. Reading them takes four characters, because
         // the reader adds the terminator itself; a buffer of three gets the fallback and 234.
         const uint8_t raw[] = {'a', 0, 'b', 0, 'c', 0};
         ASSERT_EQ(tqa::RegSetValue(key, L"raw", tqa::kRegSz, raw, 6), 0);
         ASSERT_EQ(tqa::RegSetValue(key, L"odd", tqa::kRegBinary, raw, 3), 0);
         tqa::RegCloseKey(key);
         EXPECT_EQ(Str(kUser, L"T", L"raw", 4, &rc), L"abc");
         EXPECT_EQ(rc, 0);
         EXPECT_EQ(Str(kUser, L"T", L"raw", 3, &rc), L"fb");
         EXPECT_EQ(rc, 234);
         // Three bytes are one whole unit and half of the next. The lone 'b' is completed with a
         // zero byte, so the text is "ab". The binary type does not stop the string read.
         EXPECT_EQ(Str(kUser, L"T", L"odd", 4, &rc), L"ab");
         // A fallback longer than the buffer is cut, and terminated.
         wchar_t small[3] = {L'#', L'#', L'#'};
         EXPECT_EQ(tqa::RegGetValueStr(kUser, L"T", L"none", small, 3, L"fallback"), 2);
         EXPECT_EQ(std::wstring(small), L"fa");
         EXPECT_EQ(Str(kUser, L"nowhere", L"s", 8, &rc), L"fb");
         EXPECT_EQ(rc, 2);
       }},
      {"access rights and handles",
       [] {
         ASSERT_EQ(tqa::RegSetValueDWORD(kUser, L"T", L"x", 1), 0);
         void* key = nullptr;
         ASSERT_EQ(tqa::RegOpenKey(kUser, L"T", tqa::kKeyRead, key), 0);
         const uint32_t v = 2;
         // The key was opened for reading, so both setting a value and creating a sub-key below it
         // are refused with 5.
         EXPECT_EQ(tqa::RegSetValue(key, L"x", tqa::kRegDword, &v, 4), 5);
         void* child = nullptr;
         EXPECT_EQ(tqa::RegCreateKey(key, L"new", tqa::kKeyAllAccess, child), 5);
         EXPECT_EQ(tqa::RegCloseKey(key), 0);
         // A closed handle is recognised: closing it again gives 6, reading through it gives the
         // fallback, and writing through it gives 6.
         EXPECT_EQ(tqa::RegCloseKey(key), 6);
         EXPECT_EQ(tqa::RegGetValueDWORD(key, nullptr, L"x", 9u), 9u);
         EXPECT_EQ(tqa::RegSetValueDWORD(key, L"T", L"x", 1), 6);
       }},
      {"delete a value below a key and in a root",
       [] {
         ASSERT_EQ(tqa::RegSetValueDWORD(kUser, L"T", L"x", 1), 0);
         EXPECT_EQ(tqa::RegDeleteValueEx(kUser, L"T", L"X"), 0);
         EXPECT_EQ(tqa::RegDeleteValueEx(kUser, L"T", L"x"), 2);
         EXPECT_EQ(tqa::RegDeleteValueEx(kUser, L"T\\none", L"x"), 2);
         // A null and an empty sub-key both mean the root itself, so the value written with one is
         // deleted with the other.
         ASSERT_EQ(tqa::RegSetValueDWORD(kMachine, nullptr, L"rootValue", 1), 0);
         EXPECT_EQ(tqa::RegDeleteValueEx(kMachine, L"", L"rootValue"), 0);
         EXPECT_EQ(Count(kMachine, nullptr, true), 0u);
       }},
      {"delete a\\b\\c keeps a and b",
       [] {
         ASSERT_EQ(tqa::RegSetValueDWORD(kUser, L"T\\a\\b\\c", L"v", 1), 0);
         ASSERT_EQ(tqa::RegSetValueDWORD(kUser, L"T\\a\\b\\c\\d\\e", L"v", 1), 0);
         ASSERT_EQ(tqa::RegSetValueDWORD(kUser, L"T\\a\\b", L"keep", 1), 0);
         void* t = nullptr;
         ASSERT_EQ(tqa::RegOpenKey(kUser, L"T", tqa::kKeyAllAccess, t), 0);
         // The whole tree below c goes, d and e included, while b keeps its value. The path must
         // end in a name: an empty path or a trailing backslash gives 87.
         EXPECT_EQ(tqa::RegDeleteKeyExW(t, L"a\\b\\c"), 0);
         EXPECT_EQ(tqa::RegDeleteKeyExW(t, L"a\\b\\c"), 2);
         EXPECT_EQ(tqa::RegDeleteKeyExW(t, L""), 87);  // would empty T itself
         EXPECT_EQ(tqa::RegDeleteKeyExW(t, L"a\\"), 87);
         tqa::RegCloseKey(t);
         EXPECT_EQ(tqa::RegGetValueDWORD(kUser, L"T\\a\\b", L"keep", 0u), 1u);
         EXPECT_EQ(Count(kUser, L"T\\a\\b", false), 0u);
         EXPECT_EQ(Count(kUser, L"T\\a", false), 1u);
       }},
      {"delete a path longer than 4096 characters",
       [] {
         std::wstring path = L"T";
         // Twenty parts of 250 characters, each with its backslash, make 1 + 20 * 251 = 5021
         // characters. A single name stays within the registry's limit of 255.
         for (int i = 0; i < 20; ++i) path += L"\\" + std::wstring(250, static_cast<wchar_t>(L'a' + i));
         ASSERT_GT(path.size(), 4096u);
         ASSERT_EQ(tqa::RegSetValueDWORD(kUser, path.c_str(), L"v", 1), 0);
         EXPECT_EQ(tqa::RegDeleteKeyExW(kUser, path.c_str()), 0);
         const std::wstring parent = path.substr(0, path.rfind(L'\\'));
         EXPECT_EQ(Count(kUser, parent.c_str(), false), 0u);
       }},
      {"empty a key of five values and three sub-trees",
       [] {
         for (int i = 0; i < 5; ++i) tqa::RegSetValueDWORD(kUser, L"T", (L"v" + std::to_wstring(i)).c_str(), 1);
         for (const wchar_t* sub : {L"T\\k1\\x", L"T\\k2\\y\\z", L"T\\k3"}) {
           tqa::RegSetValueStr(kUser, sub, L"s", L"t");
           // A null name writes the key's default value, so emptying has to deal with unnamed
           // values too.
           tqa::RegSetValueStr(kUser, sub, nullptr, L"default");
         }
         // A value name beyond 1024 characters is emptied too.
         tqa::RegSetValueDWORD(kUser, L"T", std::wstring(3000, L'n').c_str(), 1);
         void* t = nullptr;
         ASSERT_EQ(tqa::RegOpenKey(kUser, L"T", tqa::kKeyAllAccess, t), 0);
         EXPECT_EQ(tqa::RegEmptyKey(t), 0);
         tqa::RegCloseKey(t);
         // Emptying keeps the key itself: a deleted T would make Count return 999 instead of 0.
         EXPECT_EQ(Count(kUser, L"T", true), 0u);
         EXPECT_EQ(Count(kUser, L"T", false), 0u);
       }},
      {"copy values and sub-keys, big ones included, into a root",
       [] {
         const std::wstring longName(1500, L'L');
         std::wstring bigText(5000, L'x');
         tqa::RegSetValueStr(kUser, L"T\\src", longName.c_str(), L"named long");
         tqa::RegSetValueStr(kUser, L"T\\src", L"big", bigText.c_str());
         tqa::RegSetValueDWORD(kUser, L"T\\src\\inner\\deep", L"d", 77);
         EXPECT_EQ(tqa::RegCopy(kUser, L"T\\src", kUser, L"T\\dst"), 0);
         EXPECT_EQ(Str(kUser, L"T\\dst", longName.c_str()), L"named long");
         // The text needs 5001 characters with its terminator; the default buffer of 64 would
         // return the fallback.
         EXPECT_EQ(Str(kUser, L"T\\dst", L"big", 6000), bigText);
         EXPECT_EQ(tqa::RegGetValueDWORD(kUser, L"T\\dst\\inner\\deep", L"d", 0u), 77u);
         // An empty target sub-key copies into the target root itself.
         EXPECT_EQ(tqa::RegCopy(kUser, L"T\\src\\inner", kMachine, L""), 0);
         EXPECT_EQ(tqa::RegGetValueDWORD(kMachine, L"deep", L"d", 0u), 77u);
         // Removed here because the loop never cleans kMachine.
         EXPECT_EQ(tqa::RegDeleteKeyExW(kMachine, L"deep"), 0);
         EXPECT_EQ(tqa::RegCopy(kUser, L"T\\missing", kUser, L"T\\dst2"), 2);
         // 999 shows that the failed copy did not leave an empty target key behind.
         EXPECT_EQ(Count(kUser, L"T\\dst2", true), 999u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    // Must succeed, so every case has to leave a T behind.
    EXPECT_EQ(tqa::RegDeleteKeyExW(kUser, L"T"), 0);
    EXPECT_EQ(Count(kUser, nullptr, false), 0u);
  }
}

TEST(SharedMemory, VisibleToAnotherProcess) {
  // The process id keeps test runs that overlap from taking each other's names.
  const std::wstring prefix = L"tqa-test-" + std::to_wstring(getpid());
  tqa::CSharedMemory created;
  EXPECT_EQ(created.GetSysName(), nullptr);
  ASSERT_TRUE(created.CreateRandom(prefix.c_str(), 8192));
  EXPECT_EQ(created.GetName(), prefix);  // a free prefix is taken as it stands
  const std::string path = "/dev/shm/" + tqa::toutf8(prefix);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 8192u);
  std::strcpy(static_cast<char*>(created.GetBuffer()), "from the parent");

  // A second process opens it by name, reads and answers.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status and leaves by _exit, so it runs none of the exit
  // handlers and flushes none of the buffers it inherited from the parent.
  if (child == 0) {
    tqa::CSharedMemory opened;
    int status = 1;
    if (opened.Open(prefix.c_str()) && std::strcmp(static_cast<char*>(opened.GetBuffer()), "from the parent") == 0) {
      // The answer goes into the second half of the 8192 bytes, so the parent's text survives for
      // the reader further down.
      std::strcpy(static_cast<char*>(opened.GetBuffer()) + 4096, "from the child");
      status = 0;
    }
    // Destroying an opened object does not remove the name: the parent can still open it
    // afterwards, and CreateRandom finds it taken.
    opened.Destroy();
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_STREQ(static_cast<char*>(created.GetBuffer()) + 4096, "from the child");

  // The prefix is taken now: the next name is the prefix and a number.
  tqa::CSharedMemory second;
  ASSERT_TRUE(second.CreateRandom(prefix.c_str(), 16));
  const std::wstring name = second.GetName();
  ASSERT_GT(name.size(), prefix.size());
  EXPECT_EQ(name.substr(0, prefix.size()), prefix);
  EXPECT_EQ(name.substr(prefix.size()).find_first_not_of(L"0123456789"), std::wstring::npos);

  tqa::CSharedMemory reader;
  ASSERT_TRUE(reader.Open(prefix.c_str()));
  // The second call returns the same pointer and Destroy resets it to null, so the test frees
  // nothing itself.
  wchar_t* sys = reader.GetSysName();
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys, reader.GetSysName());
  EXPECT_EQ(std::wstring(sys), prefix);
  EXPECT_EQ(tqa::SysStringLen(sys), prefix.size());
  EXPECT_STREQ(static_cast<char*>(reader.GetBuffer()), "from the parent");
  reader.Destroy();
  EXPECT_EQ(reader.GetBuffer(), nullptr);
  EXPECT_EQ(reader.GetSysName(), nullptr);

  created.Destroy();
  second.Destroy();
  // The creator's Destroy removes the name, and a later Open fails.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(reader.Open(prefix.c_str()));
  EXPECT_TRUE(reader.GetName().empty());
  EXPECT_FALSE(reader.CreateRandom(L"bad/name", 16));
  // The prefix is free again by now, so only the zero size can be the cause of the refusal.
  EXPECT_FALSE(reader.CreateRandom(prefix.c_str(), 0));
  EXPECT_FALSE(reader.Open(L""));
}

TEST(COMScope, FirstRepeatedAndConflicting) {
  std::thread([] {
    tqa::CCOMScope outer;  // apartment
    EXPECT_EQ(outer.result(), 0);
    {
      tqa::CCOMScope again(2);
      // The same model again gives 1 and counts as a second initialisation, which the scope's end
      // must balance. The conflicting scope gets an error and must balance nothing.
      EXPECT_EQ(again.result(), 1);
      tqa::CCOMScope conflicting(0);
      EXPECT_EQ(conflicting.result(), static_cast<int32_t>(0x80010106u));
    }
    // The repeated scope uninitialised once: the outer one still holds the model.
    tqa::CCOMScope still(0);
    // Still the error, so one initialisation is left of two. Had the failed scope uninitialised as
    // well, the count would have reached zero and this would be 0.
    EXPECT_EQ(still.result(), static_cast<int32_t>(0x80010106u));
  }).join();
  std::thread([] {
    { tqa::CCOMScope first(0); EXPECT_EQ(first.result(), 0); }
    tqa::CCOMScope other(2);  // the first scope's initialisation was undone
    EXPECT_EQ(other.result(), 0);
    tqa::CCOMScope bad(0x100);
    EXPECT_LT(bad.result(), 0);
  }).join();
}

TEST(Stopwatch, StartStopLap) {
  using std::chrono::milliseconds;
  tqa::CStopwatch watch;
  EXPECT_FALSE(watch.isRunning());
  EXPECT_EQ(watch.elapsed(), 0.0);
  watch.Start();
  std::this_thread::sleep_for(milliseconds(20));
  watch.Stop();
  const double first = watch.elapsed();
  EXPECT_GE(first, 0.020);
  std::this_thread::sleep_for(milliseconds(20));
  // Exact comparison works because a stopped watch returns a stored sum.
  EXPECT_EQ(watch.elapsed(), first);  // stopped: nothing gathers
  watch.Start();
  std::this_thread::sleep_for(milliseconds(20));
  watch.Stop();
  EXPECT_GE(watch.elapsed(), first + 0.020);
  EXPECT_EQ(watch.Lap(), watch.elapsed());  // stopped: kept
  watch.Start();
  // At least two sleeps of 20 ms: Lap on the stopped watch did not clear the sum. The next lap
  // counts from this call only.
  const double lap = watch.Lap();
  EXPECT_GE(lap, 0.040);
  std::this_thread::sleep_for(milliseconds(5));
  const double next = watch.Lap();
  EXPECT_GE(next, 0.005);
  tqa::CStopwatch copy;
  copy = watch;
  EXPECT_TRUE(copy.isRunning());
  watch.Reset();
  EXPECT_FALSE(watch.isRunning());
  EXPECT_EQ(watch.elapsed(), 0.0);
  watch.Restart();
  EXPECT_TRUE(watch.isRunning());
}

}  // namespace
