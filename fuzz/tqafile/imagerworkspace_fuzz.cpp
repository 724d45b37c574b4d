// Arbitrary text as the workspace settings of a recording: attached (which never fails
// for the settings' sake), a frame loaded with statistics, isotherms and a display image,
// then the settings written back and attached again.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "mockrecording.h"
#include "tqafile/imagerfileobject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  auto recording = std::make_shared<tqatest::CMockRecording>();
  recording->w = 16;
  recording->h = 8;
  recording->SetWorkspace(std::string(reinterpret_cast<const char*>(data), size));
  tqa::file::CImagerFile file;
  if (!file.Attach(recording)) std::abort();
  file.setScaledFormat(tqa::EDataType::RGBA32);
  if (!file.GetFrame(1, true)) std::abort();
  if (file.SaveWorkspace()) {
    tqa::file::CImagerFile again;
    if (!again.Attach(recording) || !again.GetFrame(0, true)) std::abort();
  }
  return 0;
}
