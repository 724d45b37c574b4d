// The User and VarUser filters over arbitrary bytes: the first two bytes give the length
// of a configuration (little-endian), which follows; the rest is a frame header. Each
// filter takes the configuration with SetConfig and the header with ParseReduceObjects,
// both in heap blocks of exactly their size; a configuration that loads is then written
// back through WriteFrameHeader from the entries the header gave, when its fields are
// few and small enough to write.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filter_fuzz.h"
#include "tqa/memfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/userframeheaderfilter.h"
#include "tqareduce/variableuserframeheaderfilter.h"

namespace {

template <class Filter>
void Run(const filterfuzz::SBlock& config, const filterfuzz::SBlock& header, uint8_t preset) {
  Filter filter;
  tqa::reduce::CReduceObjectArray objects;
  const bool loaded = filter.SetConfig(tqa::SGuid{}, filterfuzz::Bytes(config.span()));
  // A header refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)filter.ParseReduceObjects(filterfuzz::Bytes(header.span()), tqa::SGuid{}, 0, 0, 0, objects, preset);
  if (!loaded) return;
  uint64_t bytes = 0;
  for (const auto& f : filter.fields) {
    if constexpr (requires { f.size; }) bytes += f.size;
  }
  if (bytes > (1u << 20)) return;  // a loaded text field may declare gigabytes
  tqa::CMemFile out;
  filter.WriteFrameHeader(objects.GetFrameInfoForStream(0, preset, false), &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t configSize = std::min<size_t>(size - 3, static_cast<size_t>(data[0] | data[1] << 8));
  const uint8_t preset = data[2];
  filterfuzz::SBlock config(configSize), header(size - 3 - configSize);
  if (config.size > 0) std::memcpy(config.bytes.get(), data + 3, config.size);
  if (header.size > 0) std::memcpy(header.bytes.get(), data + 3 + configSize, header.size);
  Run<tqa::reduce::CUserFrameHeaderFilter>(config, header, preset);
  Run<tqa::reduce::CVariableUserFrameHeaderFilter>(config, header, preset);
  return 0;
}
