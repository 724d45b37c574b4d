/* A host written in C11 using the flat arrays, strings and delegates. Exits non-zero
 * (with a message) at the first unexpected result. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "tqa_basics.h"
#include "tqa_resources.h"

static int failures = 0;
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

/* A host that keeps its strings in memory of its own (not the malloc heap). */
static char hostPool[4][32];
static int hostUsed = 0;
static char* HostDup(const char* text) {
  char* slot = hostPool[hostUsed++ % 4];
  strncpy(slot, text, sizeof hostPool[0] - 1);
  slot[sizeof hostPool[0] - 1] = '\0';
  return slot;
}

struct Counter {
  int clones;
  int destroys;
};
static struct Counter counter = {0, 0};
static void* CloneContext(void* context) {
  int* copy = malloc(sizeof *copy);
  *copy = *(int*)context;
  ++counter.clones;
  return copy;
}
static void DestroyContext(void* context) {
  free(context);
  ++counter.destroys;
}
static int progressCalls = 0;
static void Progress(void) { ++progressCalls; }

int main(void) {
  /* arrays */
  tqaStringArray names = tqaStringArray_Alloc();
  tqaStringArray_Add(names, "first");
  tqaStringArray_Add(names, "zweit\xC3\xA9");
  CHECK(tqaStringArray_size(names) == 2);
  char* second = tqaStringArray_at(names, 1);
  CHECK(strcmp(second, "zweit\xC3\xA9") == 0);
  tqaStrFree(second);
  char* beyond = tqaStringArray_at(names, 2);
  CHECK(beyond != NULL && beyond[0] == '\0');
  tqaStrFree(beyond);
  tqaStringArray_Free(names);
  tqaStringArray_Free(NULL);

  tqaByteArray bytes = tqaByteArray_Alloc();
  CHECK(tqaByteArray_size(bytes) == 0 && tqaByteArray_at(bytes, 0) == 0);
  tqaByteArray_Free(bytes);
  tqaDoubleArray doubles = tqaDoubleArray_Alloc();
  CHECK(tqaDoubleArray_size(doubles) == 0 && tqaDoubleArray_at(doubles, 7) == 0.0);
  tqaDoubleArray_Free(doubles);
  tqaByteArray_Free(NULL);
  tqaDoubleArray_Free(NULL);

  /* memory */
  unsigned char* block = tqaAlloc(16);
  CHECK(block != NULL);
  memset(block, 1, 16);
  tqaFree(block);
  tqaFree(NULL);

  /* strings: the library's own copies, then the host's, then back */
  char* own = tqaStrDup("library copy");
  wchar_t* wide = tqaStrDupW(L"wide \u00E9");
  CHECK(strcmp(own, "library copy") == 0 && wcscmp(wide, L"wide \u00E9") == 0);
  tqaSetDupStrFn(HostDup);
  char* host = tqaStrDup("host copy");
  CHECK(host == hostPool[0] && strcmp(host, "host copy") == 0);
  tqaStrFree(own); /* made by the library before the host's duplicator: freed */
  tqaSetDupStrFn(NULL);
  tqaStrFree(host); /* the host's block: left alone although no duplicator is set now */
  CHECK(strcmp(hostPool[0], "host copy") == 0);
  tqaStrFreeW(wide);
  tqaStrFree(NULL);

  /* delegates */
  static const tqaDelegateOps ops = {CloneContext, DestroyContext};
  int value = 42;
  tqaDelegate borrowed = {Progress, &value, NULL};
  tqaDelegate same = tqaDelegate_Clone(borrowed);
  CHECK(same.invoke == borrowed.invoke && same.context == &value && same.ops == NULL);
  tqaDelegate_Destroy(same);

  int* owned = malloc(sizeof *owned);
  *owned = 7;
  tqaDelegate original = {Progress, owned, &ops};
  tqaDelegate copy = tqaDelegate_Clone(original);
  CHECK(copy.context != original.context && *(int*)copy.context == 7 && copy.ops == &ops);
  CHECK(original.context == owned);
  copy.invoke();
  CHECK(progressCalls == 1);
  tqaDelegate_Destroy(copy);
  tqaDelegate_Destroy(original);
  CHECK(counter.clones == 1 && counter.destroys == 2);

  if (failures) return 1;
  puts("capi_c11: all checks passed");
  return 0;
}
