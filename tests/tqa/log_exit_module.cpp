// Loaded by the log's exit helper as an extension library is: a static object and a
// finaliser that write to the process log while the process ends.

#include "tqa/log.h"

namespace {

struct LateWriter {
  ~LateWriter() { tqa::logger()->WriteLine("module static destructor"); }
};

LateWriter gLateWriter;

__attribute__((destructor)) void WriteFromFinaliser() { tqa::logger()->WriteLine("module finaliser"); }

}  // namespace
