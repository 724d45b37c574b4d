// Flat memory, string, array and delegate functions; heap and exception helpers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support.h"
#include "tqa/basics.h"

namespace {

// A host duplicator that hands out blocks of its own (static, never malloc'ed): were
// the library to free() one, AddressSanitizer would stop the test.
char gPool[8][64];
int gPoolNext = 0;
char* PoolDup(const char* text) {
  char* slot = gPool[gPoolNext++ % 8];
  std::snprintf(slot, sizeof gPool[0], "%s", text);
  return slot;
}
wchar_t gWidePool[8][64];
int gWideNext = 0;
wchar_t* PoolDupW(const wchar_t* text) {
  wchar_t* slot = gWidePool[gWideNext++ % 8];
  std::wcsncpy(slot, text, 63);
  slot[63] = 0;
  return slot;
}

// Safe to call from several threads: always the same block, never written.
char gFixed[] = "host";
char* FixedDup(const char*) { return gFixed; }

struct ResetDuplicators {
  ~ResetDuplicators() {
    tqaSetDupStrFn(nullptr);
    tqaSetDupStrFnW(nullptr);
  }
};

}  // namespace

// tqaStrFree frees exactly the copies the library made, whichever duplicator is set
// when it is called. (A leaked copy fails the run under LeakSanitizer; a freed host
// block fails it under AddressSanitizer.)
TEST(Basics, StrFreeFreesOnlyOwnCopies) {
  ResetDuplicators reset;
  char* before = tqaStrDup("made by the library");
  tqaSetDupStrFn(PoolDup);
  char* host = tqaStrDup("made by the host");
  EXPECT_STREQ(host, "made by the host");
  EXPECT_GE(host, &gPool[0][0]);
  EXPECT_LT(host, &gPool[0][0] + sizeof gPool);
  tqaStrFree(host);    // host's block, host's duplicator set: left alone
  tqaStrFree(before);  // library's block: freed although a duplicator is set now
  tqaSetDupStrFn(nullptr);
  tqaStrFree(host);  // still the host's block after the reset
  EXPECT_STREQ(host, "made by the host");
  char* pointer = reinterpret_cast<char*>(&gPool[5][3]);
  tqaStrFree(pointer);  // an unknown pointer is not the library's to free
  tqaStrFree(nullptr);

  // A copy returned through tqaFree is forgotten, so its address can serve the host.
  char* viaFree = tqaStrDup("x");
  tqaFree(viaFree);
}

TEST(Basics, WideAndNarrowDuplicatorsAreIndependent) {
  ResetDuplicators reset;
  tqaSetDupStrFn(PoolDup);
  wchar_t* wideOwn = tqaStrDupW(L"w\u00E9");  // the narrow setter leaves wide copies alone
  EXPECT_STREQ(wideOwn, L"w\u00E9");
  tqaStrFreeW(wideOwn);
  tqaSetDupStrFn(nullptr);
  tqaSetDupStrFnW(PoolDupW);
  char* narrowOwn = tqaStrDup("n");
  wchar_t* wideHost = tqaStrDupW(L"host");
  EXPECT_EQ(wideHost, gWidePool[0]);
  tqaSetDupStrFnW(nullptr);
  tqaStrFreeW(wideHost);
  EXPECT_STREQ(gWidePool[0], L"host");
  // A narrow copy handed to the wide free is not a wide copy of the library: kept, then
  // freed properly.
  tqaStrFreeW(reinterpret_cast<wchar_t*>(narrowOwn));
  tqaStrFree(narrowOwn);
  EXPECT_EQ(tqaStrDup(nullptr), nullptr);
  EXPECT_EQ(tqaStrDupW(nullptr), nullptr);
}

// Copies made and freed on several threads while another installs and removes a
// duplicator: each copy is the host's block or a fresh copy of the library's, and is
// freed by the library exactly when the library made it. Every user goes on until it
// has seen both kinds, so both paths run however the threads are scheduled.
TEST(Basics, CopiesFromSeveralThreads) {
  ResetDuplicators reset;
  constexpr int kEach = 50;
  std::atomic<int> done{0};
  std::thread setter([&] {
    for (int i = 0; done < 3; ++i) tqaSetDupStrFn(i % 2 ? FixedDup : nullptr);
  });
  struct Seen {
    int host = 0, own = 0, wrong = 0;
  } seen[3];
  std::thread users[3];
  for (int u = 0; u < 3; ++u) {
    // Until both kinds have been seen, however the threads are scheduled; the deadline
    // only ends a run whose duplicator never switches, which the checks below then report.
    users[u] = std::thread([&done, &s = seen[u]] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while ((s.host < kEach || s.own < kEach) && std::chrono::steady_clock::now() < deadline) {
        char* copy = tqaStrDup("t");
        if (copy == gFixed) {
          ++s.host;
        } else if (copy != nullptr && std::strcmp(copy, "t") == 0) {
          ++s.own;
        } else {
          ++s.wrong;
        }
        tqaStrFree(copy);
      }
      ++done;
    });
  }
  for (auto& t : users) t.join();
  setter.join();
  for (const Seen& s : seen) {
    EXPECT_EQ(s.wrong, 0);
    EXPECT_GE(s.host, kEach);
    EXPECT_GE(s.own, kEach);
  }
  EXPECT_STREQ(gFixed, "host");
}

TEST(Basics, Arrays) {
  tqaStringArray s = tqaStringArray_Alloc();
  EXPECT_EQ(tqaStringArray_size(s), 0u);
  tqaStringArray_Add(s, "a");
  tqaStringArray_Add(s, "");
  tqaStringArray_Add(s, "\xE2\x82\xAC");
  ASSERT_EQ(tqaStringArray_size(s), 3u);
  for (uint32_t i : {0u, 2u, 3u, 0xFFFFFFFFu}) {
    char* copy = tqaStringArray_at(s, i);
    EXPECT_STREQ(copy, i == 0 ? "a" : i == 2 ? "\xE2\x82\xAC" : "");
    tqaStrFree(copy);
  }
  tqaStringArray_Free(s);

  auto* bytes = new std::vector<uint8_t>{1, 2, 255};
  tqaByteArray b = tqa::ToHandle(bytes);
  EXPECT_EQ(tqaByteArray_size(b), 3u);
  EXPECT_EQ(tqaByteArray_at(b, 2), 255);
  EXPECT_EQ(tqaByteArray_at(b, 3), 0);
  EXPECT_EQ(tqa::ByteArrayOf(b), bytes);
  tqaByteArray_Free(b);

  auto* doubles = new std::vector<double>{-1.5};
  tqaDoubleArray d = tqa::ToHandle(doubles);
  EXPECT_EQ(tqaDoubleArray_at(d, 0), -1.5);
  EXPECT_EQ(tqaDoubleArray_at(d, 1), 0.0);
  tqaDoubleArray_Free(d);
  tqaByteArray_Free(nullptr);
  tqaDoubleArray_Free(nullptr);
  tqaStringArray_Free(nullptr);
}

namespace {
int gClones = 0, gDestroys = 0;
void* CloneInt(void* c) {
  ++gClones;
  return new int(*static_cast<int*>(c) + 1);
}
void DestroyInt(void* c) {
  ++gDestroys;
  delete static_cast<int*>(c);
}
void Invoke() {}
}  // namespace

TEST(Basics, Delegates) {
  static const tqaDelegateOps ops = {CloneInt, DestroyInt};
  int local = 1;
  const tqaDelegate plain{Invoke, &local, nullptr};
  const tqaDelegate same = tqaDelegate_Clone(plain);
  EXPECT_EQ(same.invoke, plain.invoke);
  EXPECT_EQ(same.context, plain.context);
  EXPECT_EQ(same.ops, nullptr);
  tqaDelegate_Destroy(same);  // nothing owned, nothing called
  EXPECT_EQ(gDestroys, 0);

  const tqaDelegate owned{Invoke, new int(10), &ops};
  const tqaDelegate copy = tqaDelegate_Clone(owned);
  EXPECT_EQ(*static_cast<int*>(copy.context), 11);
  EXPECT_EQ(*static_cast<int*>(owned.context), 10);
  EXPECT_EQ(copy.ops, &ops);
  tqaDelegate_Destroy(copy);
  tqaDelegate_Destroy(owned);
  EXPECT_EQ(gClones, 1);
  EXPECT_EQ(gDestroys, 2);
}

TEST(Basics, HeapAndNameValuePair) {
  // Realloc keeps the content up to the smaller size, and the whole new size is the
  // caller's (AddressSanitizer stops a write beyond the block).
  auto* p = static_cast<uint8_t*>(tqa::Alloc(size_t{1} << 20));
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(3 * i + 1);
  p = static_cast<uint8_t*>(tqa::Realloc(p, 16));
  ASSERT_NE(p, nullptr);
  p = static_cast<uint8_t*>(tqa::Realloc(p, 100000));
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(p[i], 3 * i + 1) << i;
  std::memset(p + 16, 0xEE, 100000 - 16);
  EXPECT_EQ(p[99999], 0xEE);
  tqa::Free(p);
  void* q = tqaAlloc(0xFFFFFFFFu);  // about 4 GiB: the heap may refuse; null then
  tqaFree(q);

  tqa::SNameValuePair a("name", "value");
  tqa::SNameValuePair b;
  EXPECT_TRUE(b.name.empty() && b.value.empty());
  b = a;
  tqa::SNameValuePair& self = b;
  b = self;
  EXPECT_EQ(b.name, "name");
  EXPECT_EQ(b.value, "value");
  tqa::SNameValuePair c(b);
  EXPECT_EQ(c.value, "value");
}

TEST(Basics, ThrowHelpers) {
  EXPECT_THROW(tqa::ThrowBadAllocException(), std::bad_alloc);
  EXPECT_THROW(tqa::ThrowException(), std::exception);
  const auto message = [](auto f) {
    try {
      f();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_THROW(tqa::ThrowInvalidArgumentException("m"), std::invalid_argument);
  EXPECT_THROW(tqa::ThrowLogicErrorException("m"), std::logic_error);
  EXPECT_THROW(tqa::ThrowOutOfRangeException("m"), std::out_of_range);
  EXPECT_THROW(tqa::ThrowRuntimeErrorException("m"), std::runtime_error);
  EXPECT_EQ(message([] { tqa::ThrowOutOfRangeException("index 5"); }), "index 5");
  EXPECT_EQ(message([] { tqa::ThrowRuntimeErrorException("boom"); }), "boom");
}

// Hosts bind the flat functions by their plain names.
TEST(Basics, FlatFunctionsAreExportedUndecorated) {
  std::string symbols;
  ASSERT_EQ(tqatest::Run(std::string("nm -D --defined-only ") + tqatest::ShellQuote(TQA_LIBRARY_FILE), &symbols), 0);
  const char* names[] = {
      "tqaAlloc", "tqaFree",
      "tqaByteArray_Alloc", "tqaByteArray_Free", "tqaByteArray_size", "tqaByteArray_at",
      "tqaDoubleArray_Alloc", "tqaDoubleArray_Free", "tqaDoubleArray_size", "tqaDoubleArray_at",
      "tqaStringArray_Alloc", "tqaStringArray_Free", "tqaStringArray_size", "tqaStringArray_Add",
      "tqaStringArray_at",
      "tqaSetDupStrFn", "tqaSetDupStrFnW", "tqaStrDup", "tqaStrDupW", "tqaStrFree", "tqaStrFreeW",
      "tqaDelegate_Clone", "tqaDelegate_Destroy"};
  std::istringstream lines(symbols);
  std::set<std::string> text;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name && type == "T") text.insert(name);
  }
  for (const char* name : names) EXPECT_TRUE(text.count(name)) << name << " is not exported by that name";
}
