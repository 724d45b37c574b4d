// The flat functions under an exhausted heap and throwing host callbacks: nothing
// escapes into the caller, the result is the family's failure value, nothing leaks
// (LeakSanitizer checks at exit), and a later call works again.
//
// This program replaces operator new. While a sweep is armed, exactly one allocation of
// the arming thread fails, the n-th since arming, as a full heap would make it fail; the
// sweep calls the function once for each n until a call gets through without reaching
// its n-th allocation, so that every allocation the call makes fails once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "logcapture.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa_basics.h"
#include "tqa_filesystem.h"
#include "tqa_log.h"
#include "tqa_pixeltypes.h"
#include "tqa_typedbuffer.h"

namespace {

// Allocations of this thread left before the failing one; negative when not armed.
thread_local long tFailIn = -1;
thread_local bool tFailed = false;

bool FailThisOne() {
  if (tFailIn < 0) return false;
  if (tFailIn-- != 0) return false;
  tFailed = true;
  return true;
}

void* Allocate(std::size_t size) noexcept {
  if (FailThisOne()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Disarms on every way out, an exception that escaped the call included, so that the
// test framework's own allocations never fail.
struct Armed {
  explicit Armed(long n) {
    tFailed = false;
    tFailIn = n;
  }
  ~Armed() { tFailIn = -1; }
};

// Calls call() with the n-th allocation failing, for n = 0, 1, ..., and hands each
// result with whether an allocation failed in that call to check(); returns how many
// calls had one fail.
template <class Call, class Check>
long SweepFailures(Call call, Check check) {
  for (long n = 0;; ++n) {
    bool failed = false;
    auto result = [&] {
      Armed armed(n);
      auto r = call();
      failed = tFailed;
      return r;
    }();
    check(result, failed);
    if (!failed || testing::Test::HasFatalFailure()) return n;
  }
}

const std::string kLongText(100, 'x');  // beyond any small-string buffer

// The check of a sweep over a function that hands out a text copy: null exactly when an
// allocation failed, else the text; the copy is freed either way.
auto CopyOf(std::string want) {
  return [want = std::move(want)](char* copy, bool failed) {
    if (failed) {
      EXPECT_EQ(copy, nullptr);
    } else if (copy == nullptr) {
      ADD_FAILURE() << "null without a failed allocation";
    } else {
      EXPECT_EQ(std::string(copy), want);
    }
    tqaStrFree(copy);
  };
}

TEST(FlatFunctions, PixelRegistryFirstUse) {
  // Defined first so that its call is the registry's first use, which fills the table.
  tqaGuid rgb;
  static_assert(sizeof rgb == sizeof tqa::kPixelTypeRGB24);
  std::memcpy(&rgb, &tqa::kPixelTypeRGB24, sizeof rgb);
  const long failures = SweepFailures([&] { return tqaGetPixelWidth(rgb); },
                                      [](int32_t width, bool failed) { EXPECT_EQ(width, failed ? -1 : 3); });
  EXPECT_GT(failures, 0) << "the registry existed before the first call";
  // A failed fill left nothing behind that answers.
  EXPECT_EQ(tqaPixelTypeToDataType(rgb), 10);
}

TEST(FlatFunctions, StringArrayAddAndCopy) {
  tqaStringArray array = tqaStringArray_Alloc();
  ASSERT_NE(array, nullptr);
  uint32_t expected = 0;
  const long failures = SweepFailures(
      [&] {
        tqaStringArray_Add(array, kLongText.c_str());
        return tqaStringArray_size(array);
      },
      [&](uint32_t size, bool failed) {
        if (!failed) ++expected;
        EXPECT_EQ(size, expected) << "a failed append must leave the array as it was";
      });
  EXPECT_GT(failures, 0);
  // Enough appends that the vector grows, under a failure each time.
  for (int i = 0; i < 20; ++i) {
    const std::string text = kLongText + std::to_string(i);
    SweepFailures(
        [&] {
          tqaStringArray_Add(array, text.c_str());
          return tqaStringArray_size(array);
        },
        [&](uint32_t size, bool failed) {
          if (!failed) ++expected;
          EXPECT_EQ(size, expected);
        });
  }
  ASSERT_EQ(tqaStringArray_size(array), 21u);
  // A copy whose record cannot be stored is null and is freed, not leaked.
  EXPECT_GT(SweepFailures([&] { return tqaStringArray_at(array, 20); }, CopyOf(kLongText + "19")), 0);
  for (uint32_t i = 0; i < 21; ++i) {
    char* copy = tqaStringArray_at(array, i);
    EXPECT_EQ(std::string(copy), i == 0 ? kLongText : kLongText + std::to_string(i - 1));
    tqaStrFree(copy);
  }
  tqaStringArray_Free(array);
}

TEST(FlatFunctions, DirectoryTexts) {
  auto* listing = new tqa::IFileSystem::CDirectoryListing;
  listing->directory = L"/d\u00e9/" + std::wstring(kLongText.begin(), kLongText.end());
  tqa::IFileSystem::CDirectoryEntry entry;
  entry.name = L"n\u00e9";
  entry.path = listing->directory + L"/" + entry.name;
  entry.properties.SetValue("Module", kLongText);
  listing->entries.push_back(entry);
  auto* l = reinterpret_cast<tqaFileSystemDirectoryListing>(listing);
  const std::string directory = "/d\xc3\xa9/" + kLongText;

  EXPECT_GT(SweepFailures([&] { return tqaFileSystemDirectoryListing_directory(l); }, CopyOf(directory)), 0);
  EXPECT_GT(SweepFailures([&] { return tqaFileSystemDirectoryListing_entry(l, 0); },
                          [&](tqaFileSystemDirectoryEntry e, bool failed) {
                            EXPECT_EQ(e == nullptr, failed);
                            tqaFileSystemDirectoryEntry_Free(e);
                          }),
            0);
  tqaFileSystemDirectoryEntry e = tqaFileSystemDirectoryListing_entry(l, 0);
  ASSERT_NE(e, nullptr);
  tqaFileSystemDirectoryListing_Free(l);
  EXPECT_GT(SweepFailures([&] { return tqaFileSystemDirectoryEntry_propertyValue(e, 0); }, CopyOf(kLongText)), 0);
  EXPECT_GT(SweepFailures([&] { return tqaFileSystemDirectoryEntry_path(e); }, CopyOf(directory + "/n\xc3\xa9")), 0);
  tqaFileSystemDirectoryEntry_Free(e);
}

TEST(FlatFunctions, LogWrites) {
  tqaLogIsVerbose();  // the process log exists before the sweep
  tqatest::LogCapture log;
  const std::string text = "flat " + kLongText + "\nsecond line";
  // The log's memory buffer drops what it cannot hold, so a failure there still leaves
  // a true write; false comes only with a failure, and once at least.
  long lines = 0, refused = 0;
  const auto count = [&](long& written) {
    return [&](bool ok, bool failed) {
      if (!ok) {
        EXPECT_TRUE(failed);
      }
      written += ok;
      refused += !ok;
    };
  };
  SweepFailures([&] { return tqaLogWriteLine(text.c_str()); }, count(lines));
  EXPECT_GT(refused, 0);
  refused = 0;
  long writes = 0;
  SweepFailures([&] { return tqaLogWrite(text.c_str()); }, count(writes));
  EXPECT_GT(refused, 0);
  const std::string out = log.Take();
  // The true writes reached the console whole, the false ones not at all.
  const std::string converted = "flat " + kLongText + "\r\nsecond line";
  const std::string pattern = "(?:" + tqatest::StampedLinePattern(converted) + "){" + std::to_string(lines) +
                              "}(?:" + converted + "){" + std::to_string(writes) + "}";
  EXPECT_TRUE(tqatest::Regex(pattern).Match(out)) << out;
}

int gHostBuffers = 0;

bool HostAllocate(int32_t, uint32_t count, void** data, void** object) {
  *data = std::malloc(count * 2u);
  *object = &gHostBuffers;
  ++gHostBuffers;
  return *data != nullptr;
}

void HostRelease(void* data, void*) {
  std::free(data);
  --gHostBuffers;
}

TEST(FlatFunctions, TypedBufferAllocLogsItsFailure) {
  tqaLogIsVerbose();
  tqatest::LogCapture log;
  const long failures = SweepFailures(
      [] { return tqaPInvokeTypedBuffer_Alloc(3, 64, HostAllocate, HostRelease); },
      [](tqaTypedBufferHandle handle, bool failed) {
        EXPECT_EQ(handle == nullptr, failed);
        if (handle != nullptr) {
          EXPECT_EQ(tqaTypedBuffer_size(handle), 64u);
          EXPECT_EQ(tqaPInvokeTypedBuffer_object(handle), &gHostBuffers);
        }
        tqaTypedBuffer_Free(handle);
        EXPECT_EQ(gHostBuffers, 0) << "a host buffer was not given back";
      });
  EXPECT_GT(failures, 0);
  const std::string out = log.Take();
  const long lines = tqatest::Regex(tqatest::StampedLinePattern("tqaPInvokeTypedBuffer_Alloc: std::bad_alloc")).Count(out);
  EXPECT_EQ(lines, failures) << out;
}

// Host callbacks written in C++ may throw; the exception stops at the flat function.
void* ThrowingClone(void*) { throw std::runtime_error("clone"); }
void ThrowingDestroy(void*) { throw 42; }

TEST(FlatFunctions, ThrowingHostCallbacks) {
  static const tqaDelegateOps ops{ThrowingClone, ThrowingDestroy};
  int context = 0;
  const tqaDelegate d{nullptr, &context, &ops};
  const tqaDelegate copy = tqaDelegate_Clone(d);
  EXPECT_EQ(copy.context, nullptr);
  EXPECT_EQ(copy.ops, nullptr);
  tqaDelegate_Destroy(d);

  tqaSetDupStrFn([](const char*) -> char* { throw std::bad_alloc(); });
  EXPECT_EQ(tqaStrDup("text"), nullptr);
  tqaSetDupStrFn(nullptr);
  char* own = tqaStrDup("text");
  EXPECT_STREQ(own, "text");
  tqaStrFree(own);
}

}  // namespace
