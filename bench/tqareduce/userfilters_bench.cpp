// The User and VarUser filters' WriteFrameHeader and ParseReduceObjects of a 24-field
// header (integers, counters, floats, flags, IRIG times and texts) beside memcpy of a
// 640 x 512 16-bit frame, the work a frame costs anyway.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "checked.h"
#include "tqa/memfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/userframeheaderfilter.h"
#include "tqareduce/variableuserframeheaderfilter.h"

namespace {

using namespace tqa::reduce;

// Entries as a camera integration files them: names of varied lengths, six kinds.
std::shared_ptr<CFrameInfoReduceObject> Entries(CReduceObjectArray& objects) {
  // The four texts go to frameExtra.Add unchanged, in the order name, value, unit, type.
  struct SEntry {
    const char *name, *value, *unit, *type;
  };
  // The kind of an entry is given by its type text, or by a unit of Counter, Flag or IRIG where
  // the type is empty; Site has neither. The values include edge cases: FrameCounter is
  // 4294967295, the largest 32-bit unsigned number, Timestamp needs 64 bits, and Note is empty.
  static const SEntry kEntries[] = {
      {"FrameCounter", "4294967295", "Counter", ""},    {"ActivePreset", "2", "", "int"},
      {"IntegrationTime", "1.25", "ms", "float"},       {"FPATemp", "77.21", "K", "float"},
      {"SensorTemp", "25.13", "deg C", "float"},        {"LensTemp", "24.87", "deg C", "float"},
      {"FrameRate", "59.99", "frames/second", "float"}, {"Trigger", "F", "", "bool"},
      {"IRIGLocked", "T", "Flag", ""},                  {"RecordStart", "false", "", "bool"},
      {"IRIGTime", "200:18:30:45.123456", "IRIG", ""},  {"GPSTime", "2024:200:18:30:45.000123", "IRIG", ""},
      {"LockinPhase", "123456", "", "int"},             {"LockinPeriod", "654321", "", "int"},
      {"DigitalGain", "1.000", "", "float"},            {"DigitalOffset", "-1.5", "", "float"},
      {"SaturatedPixels", "5", "pixels", "int"},        {"Timestamp", "133700000000000000", "Counter", "int"},
      {"CameraSN", "4242", "", "int"},                  {"LensID", "17", "", "int"},
      {"CameraModel", "camera model text", "", "ascii"}, {"Operator", "someone", "", "ascii"},
      {"Site", "test range 3", "", ""},                 {"Note", "", "", "ascii"},
  };
  // The record is obtained through the caller's objects, so CreateConfig is later given the same
  // array these entries were filed under.
  const auto info = objects.GetFrameInfoForStream(0, 0, true);
  for (const SEntry& e : kEntries) info->frameExtra.Add(e.name, e.value, e.unit, e.type);
  return info;
}

// Shared body of the four filter benchmarks. The trailing pack exists because the two CreateConfig
// calls differ in their last arguments: two for the User filter, one for the VarUser filter. They
// bind as non-const references, so callers must pass variables, not literals.
template <class Filter, class... Sizes>
void Run(benchmark::State& state, bool parse, Sizes&... sizes) {
  CReduceObjectArray objects;
  const auto info = Entries(objects);
  Filter filter;
  tqa::CMemFile config;
  // Runs after Entries has filled objects and before the first WriteFrameHeader. A failure skips
  // the benchmark before any timing starts.
  if (!filter.CreateConfig(0, objects, &config, sizes...)) {
    state.SkipWithError("no configuration");
    return;
  }
  tqa::CMemFile header;
  // One header is written outside the timed loop, to serve as the input of the parse benchmarks.
  filter.WriteFrameHeader(info, &header);
  std::vector<uint8_t> bytes(static_cast<size_t>(header.GetSize()));
  // The write has moved the file position, so it goes back to the start before the header is read
  // into bytes.
  header.SeekToBegin();
  if (!tqabench::Check(state, header.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size(),
                       "CMemFile::Read"))
    return;
  // Kept apart from objects, so parsing does not write into the source entries. It is declared
  // outside the loop and not cleared, so later rounds parse into an array that has already been
  // used.
  CReduceObjectArray parsed;
  uint8_t preset = 0;
  for (auto _ : state) {
    if (parse) {
      if (!tqabench::Check(state, filter.ParseReduceObjects(bytes, tqa::SGuid{}, 0, 0, 0, parsed, preset),
                           "ParseReduceObjects"))
        break;
    } else {
      // Rewinding makes every round overwrite the same header; without it a write would start
      // where the last one ended.
      header.SeekToBegin();
      filter.WriteFrameHeader(info, &header);
    }
    // Makes the compiler treat memory as observed, so the stores of a round cannot be dropped.
    benchmark::ClobberMemory();
  }
}

// The yardstick is a benchmark of its own, to be compared by reading the rows side by side. It
// copies 640 * 512 * 2 = 655,360 bytes.
void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> frame(size_t{640} * 512 * 2, 7), out(frame.size());
  for (auto _ : state) {
    std::memcpy(out.data(), frame.data(), frame.size());
    benchmark::ClobberMemory();
  }
}

void BM_UserWrite(benchmark::State& state) {
  uint32_t h = 0, c = 0;
  Run<CUserFrameHeaderFilter>(state, false, h, c);
}
void BM_UserParse(benchmark::State& state) {
  uint32_t h = 0, c = 0;
  Run<CUserFrameHeaderFilter>(state, true, h, c);
}
void BM_VarUserWrite(benchmark::State& state) {
  uint32_t c = 0;
  Run<CVariableUserFrameHeaderFilter>(state, false, c);
}
void BM_VarUserParse(benchmark::State& state) {
  uint32_t c = 0;
  Run<CVariableUserFrameHeaderFilter>(state, true, c);
}

}  // namespace

// All five rows share one time unit, so the filter costs can be read directly against the copy.
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VarUserWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VarUserParse)->Unit(benchmark::kMicrosecond);
