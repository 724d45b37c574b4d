// The process log for a host that is not C++: the flat functions only write to the log,
// so a host that wants the reasons for its failures builds these two functions into a
// small library of its own and calls them like any flat function.
#include "tqa/log.h"
#include "tqa/strings.h"

extern "C" {

// Names the file the log writes to (its text so far first, then every later line,
// appended): a regular file, a pipe or a FIFO, a terminal, "/dev/stderr". False when the
// file cannot be opened (errno says why) or one was named before.
__attribute__((visibility("default"))) bool hostlog_SetFile(const char* path) {
  try {
    return path != nullptr && tqa::logger()->SetFile(tqa::towide(path));
  } catch (...) {
    return false;
  }
}

// Echoes every line to standard output as well, or stops doing so.
__attribute__((visibility("default"))) void hostlog_SetEcho(bool echo) { tqa::logger()->setPrintConsole(echo); }

}  // extern "C"
