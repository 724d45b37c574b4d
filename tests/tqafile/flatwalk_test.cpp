// Every exported flat function of the three core libraries called with null handles, in a
// child process so that a crash fails the test instead of ending the run: each must give
// its family's failure value. The table below names every function the libraries export
// with a name of the flat families, and the walk fails when the export lists and the
// table differ, so that a function added later cannot be left out.
//
// Arguments other than handles are made from the parameter types: a valid text for a
// string, a zeroed scratch block for a pointer to a value (out-pointers, buffers), 1 for
// numbers, zero for records and null for callbacks. A function without a handle
// parameter is listed but not called (nothing is null there).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "symbols.h"
#include "tqa_basics.h"
#include "tqa_datetime.h"
#include "tqa_filesystem.h"
#include "tqa_log.h"
#include "tqa_pixeltypes.h"
#include "tqa_resources.h"
#include "tqa_typedbuffer.h"
#include "tqafile_imagerfile.h"
#include "tqafile_writer.h"
#include "tqareduce_frameinfo.h"
#include "tqareduce_objectparameters.h"
#include "tqareduce_objects.h"
#include "tqareduce_roi.h"
#include "tqareduce_roilist.h"
#include "tqareduce_sourceinfo.h"
#include "tqareduce_unitarray.h"

namespace {

// Builds one call per listed function at compile time from the function's own signature, and runs
// the calls in a forked child that reports through a pipe. The chain for an entry is W, Walked,
// Call, then Arg for each parameter and Show for the result, so the table holds only a name and an
// expected text. Walk sends a name before its call and the result after it, which lets the parent
// name the function a crash stopped in. One test compares the table's names with the libraries'
// export lists, the other compares the child's results with the table's expected texts.
template <class T, class = void>
struct IsComplete : std::false_type {};
// Chosen only when sizeof(T) is well formed; for a type that is merely declared, substitution
// fails and the primary template answers false. The answer depends on the headers included here:
// if one of them came to define a handle's type, the trait would turn true and Arg would pass the
// scratch block instead of null.
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

// A handle: a pointer to a type the headers never define, or the untyped record of a
// function that takes a record of any family.
template <class T>
constexpr bool kIsHandle =
    std::is_pointer_v<T> && (std::is_same_v<T, const void*> ||
                             (!std::is_void_v<std::remove_pointer_t<T>> && !IsComplete<std::remove_pointer_t<T>>::value));

// One block serves every value pointer, so two such parameters of one call receive the same
// address. The alignment lets it stand in for types that need up to 16 bytes, and whatever a
// function writes through the pointer has to fit in 4096 bytes.
alignas(16) unsigned char gScratch[4096];

// Picks the argument from the parameter type alone. The order of the branches matters, since
// several conditions overlap and the first match wins.
template <class T>
T Arg() {
  // Has to come before the general pointer branch, which would also match a handle and give it a
  // non-null address.
  if constexpr (kIsHandle<T>) {
    return nullptr;
  } else if constexpr (std::is_same_v<T, const char*>) {
    // Without this branch a string parameter would get the zeroed scratch block, which reads as an
    // empty string.
    return "walk";
  } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
    return nullptr;
  } else if constexpr (std::is_pointer_v<T>) {
    // Cleared for each argument, so that nothing an earlier function wrote there is seen by the
    // next one. All arguments of a call are built before the function is entered, so clearing
    // never wipes its output.
    std::memset(gScratch, 0, sizeof gScratch);
    return reinterpret_cast<T>(gScratch);
  } else if constexpr (std::is_arithmetic_v<T>) {
    // Gives true for a bool, and 1 for an index, a count or a buffer length.
    return T(1);
  } else {
    // Value initialization: a plain record gets zero in its members, and an enumeration, which is
    // not an arithmetic type, gets the value 0.
    return T{};
  }
}

// The result as text: numbers as numbers, texts quoted (and freed), handles and records
// by whether they hold anything.
template <class R>
std::string Show(R r) {
  // Tested before the integral branch, because bool is an integral type and would print as 1 or 0
  // there.
  if constexpr (std::is_same_v<R, bool>) {
    return r ? "true" : "false";
  } else if constexpr (std::is_same_v<R, char*>) {
    // A null pointer and an empty text stay distinct: the first gives null without quotes, the
    // second gives a pair of quotes, which is what the table expects of the text getters.
    if (r == nullptr) return "null";
    std::string text = "\"" + std::string(r) + "\"";
    // The text is copied into the string first, since the characters may not be read after this
    // call. A result of type const char* does not come here but falls to the pointer branch, and
    // is not freed.
    tqaStrFree(r);
    return text;
  } else if constexpr (std::is_pointer_v<R>) {
    return r == nullptr ? "null" : "a handle";
  } else if constexpr (std::is_floating_point_v<R>) {
    // The table writes a floating-point zero as 0, without a decimal point, so it relies on this
    // format giving the shortest form.
    return fmt::format("{}", r);
  } else if constexpr (std::is_integral_v<R>) {
    // Widening keeps signed and unsigned failure values apart: a 32-bit unsigned result with all
    // bits set prints as 4294967295, while a signed -1 prints as -1. It also makes a one-byte
    // integer print as a number and not as a character.
    return std::to_string(static_cast<long long>(r));
  } else {
    // Reached by records and also by enumerations, which are not integral types; such a result
    // shows as zero or nonzero, never as its number.
    unsigned char bytes[sizeof r];
    std::memcpy(bytes, &r, sizeof r);
    // Looks at the raw bytes, so padding inside the record counts as well: one byte that is not 0
    // is enough for nonzero.
    for (unsigned char b : bytes) {
      if (b != 0) return "nonzero";
    }
    return "zero";
  }
}

// Deduces the parameter types from the function pointer, whose value is not used. For a function
// without parameters the fold over an empty pack is false.
template <class R, class... A>
constexpr bool TakesHandle(R (*)(A...)) {
  return (kIsHandle<A> || ...);
}

// One row of the table. Walk reads the name and the call; the tests compare the name with the
// export lists and the failure text with what Show produced.
struct SFunction {
  const char* name;
  std::string (*call)();  // null for a function without a handle parameter
  // Compared character for character with Show's text, so quotes belong to it for a string result.
  // Null, like the call, in a row made with N.
  const char* failure;
};

// The function is a template argument and not a parameter, so each instantiation is a plain
// function without arguments. That gives functions of unrelated signatures the one pointer type
// that SFunction::call stores.
template <auto F>
std::string Call() {
  // The lambda exists to name the result type and the parameter types: passing F to it deduces R
  // and the pack A, from which one Arg per parameter is expanded.
  return []<class R, class... A>(R (*f)(A...)) {
    // A void call cannot be passed to Show, so it has its own branch. The dash it returns still
    // proves to the parent that the call came back.
    if constexpr (std::is_void_v<R>) {
      f(Arg<A>()...);
      return std::string("-");
    } else {
      return Show(f(Arg<A>()...));
    }
  }(F);
}

// The walk of a function that takes a handle; one that takes none is listed with N.
template <auto F>
constexpr std::string (*Walked())() {
  // Checked while compiling, so a row made with W for a function that takes no handle stops the
  // build instead of making a call in which nothing is null.
  static_assert(TakesHandle(F), "a function without a handle parameter is listed with N");
  return &Call<F>;
}

// The name is spelled from the function itself, so text and address cannot drift apart, and a
// misspelled function does not compile. The same spelling is later looked up in the export lists.
#define W(f, failure) \
  SFunction { #f, Walked<&f>(), failure }
// The null call makes Walk and the result test pass over the row, while its name still counts in
// the comparison with the export lists.
#define N(f) \
  SFunction { #f, nullptr, nullptr }

// What each function gives for null handles: "-" for a function without a result.
const std::vector<SFunction> kFunctions = {
    // tqa_basics.h
    N(tqaAlloc),
    N(tqaFree),
    N(tqaByteArray_Alloc),
    W(tqaByteArray_Free, "-"),
    W(tqaByteArray_size, "0"),
    W(tqaByteArray_at, "0"),
    N(tqaDoubleArray_Alloc),
    W(tqaDoubleArray_Free, "-"),
    W(tqaDoubleArray_size, "0"),
    W(tqaDoubleArray_at, "0"),
    N(tqaStringArray_Alloc),
    W(tqaStringArray_Free, "-"),
    W(tqaStringArray_size, "0"),
    W(tqaStringArray_Add, "-"),
    W(tqaStringArray_at, "\"\""),
    N(tqaSetDupStrFn),
    N(tqaSetDupStrFnW),
    N(tqaStrDup),
    N(tqaStrDupW),
    N(tqaStrFree),
    N(tqaStrFreeW),
    N(tqaDelegate_Clone),
    N(tqaDelegate_Destroy),
    // tqa_datetime.h
    N(tqaDateTime_GetDayInMonth),
    N(tqaDateTime_GetDayInYear),
    N(tqaDateTime_IsLeapYear),
    // tqa_filesystem.h
    W(tqaFileSystemDirectoryEntry_Free, "-"),
    W(tqaFileSystemDirectoryEntry_name, "\"\""),
    W(tqaFileSystemDirectoryEntry_path, "\"\""),
    W(tqaFileSystemDirectoryEntry_attributes, "2147483648"),
    W(tqaFileSystemDirectoryEntry_size, "0"),
    W(tqaFileSystemDirectoryEntry_modifiedTime, "zero"),
    W(tqaFileSystemDirectoryEntry_propertyCount, "0"),
    W(tqaFileSystemDirectoryEntry_propertyName, "\"\""),
    W(tqaFileSystemDirectoryEntry_propertyValue, "\"\""),
    W(tqaFileSystemDirectoryListing_Free, "-"),
    W(tqaFileSystemDirectoryListing_directory, "\"\""),
    W(tqaFileSystemDirectoryListing_entryCount, "0"),
    W(tqaFileSystemDirectoryListing_entry, "null"),
    // tqa_log.h
    N(tqaLogIsVerbose),
    N(tqaLogWrite),
    N(tqaLogWriteLine),
    // tqa_pixeltypes.h
    N(tqaGetDataWidth),
    N(tqaGetPixelWidth),
    N(tqaPixelTypeToDataType),
    // tqa_resources.h
    N(tqaRegisterResources),
    N(tqaUnregisterResources),
    // tqa_typedbuffer.h
    N(tqaPInvokeTypedBuffer_Alloc),
    W(tqaPInvokeTypedBuffer_object, "null"),
    W(tqaTypedBufer_type, "14"),
    W(tqaTypedBuffer_data, "null"),
    W(tqaTypedBuffer_size, "0"),
    W(tqaTypedBuffer_sizeInBytes, "0"),
    W(tqaTypedBuffer_getAt, "0"),
    W(tqaTypedBuffer_setAt, "-"),
    W(tqaTypedBuffer_Free, "-"),
    // tqafile_imagerfile.h
    N(tqafileImagerFile_Alloc),
    W(tqafileImagerFile_Free, "-"),
    W(tqafileImagerFile_Open, "false"),
    W(tqafileImagerFile_Close, "-"),
    W(tqafileImagerFile_Extract, "false"),
    W(tqafileImagerFile_EnableNUC, "false"),
    W(tqafileImagerFile_hasNUC, "false"),
    W(tqafileImagerFile_hasBP, "false"),
    W(tqafileImagerFile_FirstFrame, "false"),
    W(tqafileImagerFile_NextFrame, "false"),
    W(tqafileImagerFile_PreviousFrame, "false"),
    W(tqafileImagerFile_LastFrame, "false"),
    W(tqafileImagerFile_NearestFrame, "false"),
    W(tqafileImagerFile_GetFrame, "false"),
    W(tqafileImagerFile_GetSuperframe, "false"),
    W(tqafileImagerFile_UpdateFrame, "false"),
    W(tqafileImagerFile_GetPreset, "-1"),
    W(tqafileImagerFile_GetAvailablePresets, "false"),
    W(tqafileImagerFile_GetAbatedPresets, "false"),
    W(tqafileImagerFile_GetUnit, "-"),
    W(tqafileImagerFile_SetUnit, "false"),
    W(tqafileImagerFile_HasUnit, "false"),
    W(tqafileImagerFile_numSupportedUnits, "0"),
    W(tqafileImagerFile_supportedUnit, "12"),
    W(tqafileImagerFile_baseUnit, "12"),
    W(tqafileImagerFile_baseTempType, "4"),
    W(tqafileImagerFile_canChangeObjectParameters, "false"),
    W(tqafileImagerFile_ResetObjectParameters, "-"),
    W(tqafileImagerFile_objectParameters, "null"),
    W(tqafileImagerFile_setObjectParameters, "false"),
    W(tqafileImagerFile_dataType, "14"),
    W(tqafileImagerFile_width, "0"),
    W(tqafileImagerFile_height, "0"),
    W(tqafileImagerFile_numPixels, "0"),
    W(tqafileImagerFile_numFrames, "0"),
    W(tqafileImagerFile_numPresets, "0"),
    W(tqafileImagerFile_initialPreset, "-1"),
    W(tqafileImagerFile_isOpen, "false"),
    W(tqafileImagerFile_isAbated, "false"),
    W(tqafileImagerFile_isSuperframing, "false"),
    W(tqafileImagerFile_isSuperframe, "false"),
    W(tqafileImagerFile_hasFrame, "false"),
    W(tqafileImagerFile_frameNumber, "4294967295"),
    W(tqafileImagerFile_preset, "0"),
    W(tqafileImagerFile_original, "null"),
    W(tqafileImagerFile_adjusted, "null"),
    W(tqafileImagerFile_final, "null"),
    W(tqafileImagerFile_status, "null"),
    W(tqafileImagerFile_subframeMap, "null"),
    W(tqafileImagerFile_subframe, "null"),
    W(tqafileImagerFile_reduceObjects, "null"),
    W(tqafileImagerFile_rois, "null"),
    W(tqafileImagerFile_setAllocator, "-"),
    N(tqafileImagerFileExtractOptions_Alloc),
    W(tqafileImagerFileExtractOptions_Free, "-"),
    W(tqafileImagerFileExtractOptions_Abort, "-"),
    W(tqafileImagerFileExtractOptions_preset, "-1"),
    W(tqafileImagerFileExtractOptions_setPreset, "-"),
    W(tqafileImagerFileExtractOptions_startFrame, "0"),
    W(tqafileImagerFileExtractOptions_setStartFrame, "-"),
    W(tqafileImagerFileExtractOptions_endFrame, "0"),
    W(tqafileImagerFileExtractOptions_setEndFrame, "-"),
    W(tqafileImagerFileExtractOptions_decimation, "0"),
    W(tqafileImagerFileExtractOptions_setDecimation, "-"),
    W(tqafileImagerFileExtractOptions_preferredFormat, "null"),
    W(tqafileImagerFileExtractOptions_setPreferredFormat, "-"),
    W(tqafileImagerFileExtractOptions_setProgressCallback, "-"),
    N(tqafileImagerFileFactory_formats),
    N(tqafileImagerFileFactory_writableFormats),
    N(tqafileImagerFileFactory_formatPreference),
    W(tqafileImagerFileFactory_setFormatPreference, "-"),
    N(tqafileImagerFileFactory_preferQmsFormat),
    N(tqafileImagerFileFactory_setPreferQmsFormat),
    // tqafile_writer.h
    N(tqafileImagerFileWriter_Alloc),
    W(tqafileImagerFileWriter_Free, "-"),
    W(tqafileImagerFileWriter_Create, "false"),
    W(tqafileImagerFileWriter_Create2, "false"),
    W(tqafileImagerFileWriter_Close, "-"),
    W(tqafileImagerFileWriter_isOpen, "false"),
    W(tqafileImagerFileWriter_PutFrame, "false"),
    W(tqafileImagerFileWriter_PutFrameNormalized, "false"),
    W(tqafileImagerFileWriter_dataType, "14"),
    W(tqafileImagerFileWriter_width, "0"),
    W(tqafileImagerFileWriter_height, "0"),
    W(tqafileImagerFileWriter_numFrames, "0"),
    // tqareduce_frameinfo.h
    W(tqareduceReduceObjects_GetFrameInfo, "null"),
    N(tqareduceFrameInfo_Alloc),
    W(tqareduceFrameInfo_Free, "-"),
    W(tqareduceFrameInfo_GetIndex, "4294967295"),
    W(tqareduceFrameInfo_GetNameAt, "\"\""),
    W(tqareduceFrameInfo_GetValueAt, "\"\""),
    W(tqareduceFrameInfo_GetUnitAt, "\"\""),
    W(tqareduceFrameInfo_GetTypeAt, "\"\""),
    W(tqareduceFrameInfo_GetValue, "\"\""),
    W(tqareduceFrameInfo_GetUnit, "\"\""),
    W(tqareduceFrameInfo_GetType, "\"\""),
    W(tqareduceFrameInfo_numEntries, "0"),
    W(tqareduceFrameInfo_frame, "0"),
    W(tqareduceFrameInfo_preset, "0"),
    W(tqareduceFrameInfo_time, "zero"),
    W(tqareduceFrameInfo_timeSource, "0"),
    // tqareduce_objectparameters.h
    W(tqareduceReduceObjects_GetObjectParameters, "null"),
    N(tqareduceObjectParameters_Alloc),
    W(tqareduceObjectParameters_Free, "-"),
    W(tqareduceObjectParameters_emissivity, "0"),
    W(tqareduceObjectParameters_distance, "0"),
    W(tqareduceObjectParameters_reflectedTemp, "0"),
    W(tqareduceObjectParameters_atmosphereTemp, "0"),
    W(tqareduceObjectParameters_extOpticsTemp, "0"),
    W(tqareduceObjectParameters_extOpticsTransmission, "0"),
    W(tqareduceObjectParameters_estAtmosphericTransmission, "0"),
    W(tqareduceObjectParameters_atmosphericTransmission, "0"),
    W(tqareduceObjectParameters_relativeHumidity, "0"),
    W(tqareduceObjectParameters_source, "0"),
    W(tqareduceObjectParameters_setEmissivity, "-"),
    W(tqareduceObjectParameters_setDistance, "-"),
    W(tqareduceObjectParameters_setReflectedTemp, "-"),
    W(tqareduceObjectParameters_setAtmosphereTemp, "-"),
    W(tqareduceObjectParameters_setExtOpticsTemp, "-"),
    W(tqareduceObjectParameters_setExtOpticsTransmission, "-"),
    W(tqareduceObjectParameters_setEstAtmosphericTransmission, "-"),
    W(tqareduceObjectParameters_setRelativeHumidity, "-"),
    // tqareduce_objects.h
    N(tqareduceReduceObjects_Alloc),
    W(tqareduceReduceObjects_Free, "-"),
    // tqareduce_roi.h
    W(tqareduceRoi_Free, "-"),
    W(tqareduceRoi_name, "\"\""),
    W(tqareduceRoi_type, "0"),
    W(tqareduceRoi_emissivity, "0"),
    W(tqareduceRoi_setEmissivity, "-"),
    W(tqareduceRoi_useEmissivity, "false"),
    W(tqareduceRoi_setUseEmissivity, "-"),
    W(tqareduceRoi_distance, "0"),
    W(tqareduceRoi_setDistance, "-"),
    W(tqareduceRoi_useDistance, "false"),
    W(tqareduceRoi_setUseDistance, "-"),
    W(tqareduceRoi_mean, "0"),
    W(tqareduceRoi_sum, "0"),
    W(tqareduceRoi_standardDeviation, "0"),
    W(tqareduceRoi_minValue, "0"),
    W(tqareduceRoi_maxValue, "0"),
    W(tqareduceRoi_minPosition, "zero"),
    W(tqareduceRoi_maxPosition, "zero"),
    W(tqareduceRoi_numPixels, "0"),
    W(tqareduceRoi_area, "0"),
    W(tqareduceRoi_areaValid, "false"),
    W(tqareduceRoi_pixelArea, "0"),
    W(tqareduceRoi_length, "0"),
    W(tqareduceRoi_lengthValid, "false"),
    W(tqareduceRoi_centerValue, "0"),
    W(tqareduceRoi_centerPosition, "zero"),
    W(tqareduceRoi_ExportBitmask, "false"),
    W(tqareduceRoi_ExportSvg, "false"),
    // tqareduce_roilist.h
    N(tqareduceRoiList_Alloc),
    W(tqareduceRoiList_Free, "-"),
    W(tqareduceRoiList_Load, "false"),
    W(tqareduceRoiList_Save, "false"),
    W(tqareduceRoiList_AddRect, "null"),
    W(tqareduceRoiList_AddEllipse, "null"),
    W(tqareduceRoiList_AddLine, "null"),
    W(tqareduceRoiList_AddCursor, "null"),
    W(tqareduceRoiList_Remove, "-"),
    W(tqareduceRoiList_RemoveAll, "-"),
    W(tqareduceRoiList_at, "null"),
    W(tqareduceRoiList_size, "0"),
    // tqareduce_sourceinfo.h
    W(tqareduceReduceObjects_GetSourceInfo, "null"),
    N(tqareduceSourceInfo_Alloc),
    W(tqareduceSourceInfo_Free, "-"),
    W(tqareduceSourceInfo_abated, "false"),
    W(tqareduceSourceInfo_adBitShift, "0"),
    W(tqareduceSourceInfo_adBits, "0"),
    W(tqareduceSourceInfo_bandpassEnd, "0"),
    W(tqareduceSourceInfo_bandpassStart, "0"),
    W(tqareduceSourceInfo_bandpassValid, "false"),
    W(tqareduceSourceInfo_baseTempType, "0"),
    W(tqareduceSourceInfo_baseUnit, "0"),
    W(tqareduceSourceInfo_camera, "\"\""),
    W(tqareduceSourceInfo_cameraModel, "\"\""),
    W(tqareduceSourceInfo_cameraPartNumber, "\"\""),
    W(tqareduceSourceInfo_cameraSerial, "\"\""),
    W(tqareduceSourceInfo_classifacation, "\"\""),
    W(tqareduceSourceInfo_dataType, "0"),
    W(tqareduceSourceInfo_filter, "\"\""),
    W(tqareduceSourceInfo_filterPartNumber, "\"\""),
    W(tqareduceSourceInfo_filterSerial, "\"\""),
    W(tqareduceSourceInfo_fovValid, "false"),
    W(tqareduceSourceInfo_frameHeight, "0"),
    W(tqareduceSourceInfo_frameWidth, "0"),
    W(tqareduceSourceInfo_gpsLatitude, "0"),
    W(tqareduceSourceInfo_gpsLongitude, "0"),
    W(tqareduceSourceInfo_gpsValid, "false"),
    W(tqareduceSourceInfo_iHFov, "0"),
    W(tqareduceSourceInfo_iVFov, "0"),
    W(tqareduceSourceInfo_imageHeight, "0"),
    W(tqareduceSourceInfo_imageWidth, "0"),
    W(tqareduceSourceInfo_interlaced, "false"),
    W(tqareduceSourceInfo_lens, "\"\""),
    W(tqareduceSourceInfo_lensFilter, "\"\""),
    W(tqareduceSourceInfo_lensFilterPartNumber, "\"\""),
    W(tqareduceSourceInfo_lensFilterSerial, "\"\""),
    W(tqareduceSourceInfo_lensPartNumber, "\"\""),
    W(tqareduceSourceInfo_lensSerial, "\"\""),
    W(tqareduceSourceInfo_numFramesPerPacket, "0"),
    W(tqareduceSourceInfo_numPresets, "0"),
    W(tqareduceSourceInfo_offset, "zero"),
    W(tqareduceSourceInfo_packetHeight, "0"),
    W(tqareduceSourceInfo_packetWidth, "0"),
    W(tqareduceSourceInfo_pixelType, "zero"),
    W(tqareduceSourceInfo_presetAvailable, "false"),
    W(tqareduceSourceInfo_presetCalibrated, "false"),
    W(tqareduceSourceInfo_presetFrameRate, "0"),
    W(tqareduceSourceInfo_presetFrameRateValid, "false"),
    W(tqareduceSourceInfo_presetIntTime, "0"),
    W(tqareduceSourceInfo_presetIntTimeValid, "false"),
    W(tqareduceSourceInfo_presetMaxTemp, "0"),
    W(tqareduceSourceInfo_presetMinTemp, "0"),
    W(tqareduceSourceInfo_presetNumFrames, "0"),
    W(tqareduceSourceInfo_presetSequencing, "false"),
    W(tqareduceSourceInfo_superframing, "false"),
    W(tqareduceSourceInfo_time, "zero"),
    W(tqareduceSourceInfo_timeValid, "false"),
    // tqareduce_unitarray.h
    W(tqareduceUnitArray_Free, "-"),
    W(tqareduceUnitArray_at, "12"),
    W(tqareduceUnitArray_size, "0"),
};

#undef W
#undef N

// Runs every function that takes a handle in a child; each line of the child's output is
// the function's name, before the call, and its result, after it.
std::map<std::string, std::string> Walk(std::string* unfinished, int* status) {
  int pipefd[2];
  // Leaves status as the caller set it and the map empty. The caller starts with -1, which does
  // not read as a normal exit, so its assertion fails and the walk is not taken for a success.
  if (pipe(pipefd) != 0) return {};
  // The child works on a copy of the process, so global state changed by the walked functions does
  // not reach the tests that run later in the parent. Within the child the calls share one process
  // and run in table order.
  const pid_t child = fork();
  if (child == 0) {
    close(pipefd[0]);
    for (const SFunction& f : kFunctions) {
      if (f.call == nullptr) continue;
      std::string line = std::string(f.name) + "\t";
      // Written straight to the pipe, with no buffer in the process, before the call is made. If
      // the call crashes, the name has already left the child and remains readable in the parent.
      if (write(pipefd[1], line.data(), line.size()) < 0) _exit(3);
      line = f.call() + "\n";
      // Exit code 3 marks a failed write to the pipe, as distinct from the 0 of a complete walk.
      if (write(pipefd[1], line.data(), line.size()) < 0) _exit(3);
    }
    // Ends the child here without exit handlers, static destructors or a flush of stdio buffers. A
    // return would carry on with the test run in a second process, and a normal exit could print
    // output inherited from the parent twice.
    _exit(0);
  }
  // The parent has to drop its own copy of the write end: read reports the end of the data only
  // when no writer is left, and the loop below would otherwise wait forever.
  close(pipefd[1]);
  std::string out;
  char buffer[4096];
  // Reads until the child's end of the pipe is closed, whether by a normal end or by a crash. One
  // read may return part of a line or several lines, so the pieces are joined first and split
  // afterwards.
  for (ssize_t n; (n = read(pipefd[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(pipefd[0]);
  // Comes after the reading on purpose. A child that filled the pipe would block in write, and a
  // parent already waiting for it to end would never empty the pipe.
  waitpid(child, status, 0);
  std::map<std::string, std::string> results;
  size_t at = 0;
  // Splits the output into name, tab, result and newline. For a, tab, 1, newline, b, tab the first
  // pass stores 1 under a and moves to offset 4; the second finds the tab at 5 but no newline, so
  // b is reported as unfinished.
  while (at < out.size()) {
    const size_t tab = out.find('\t', at);
    const size_t end = out.find('\n', at);
    // A name without its result is the trace of a call that did not return. The last condition
    // catches a newline ahead of the tab, where the tab belongs to a later line. Parsing stops at
    // the first such line, and the results before it are kept.
    if (tab == std::string::npos || end == std::string::npos || end < tab) {
      *unfinished = out.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
      break;
    }
    results[out.substr(at, tab - at)] = out.substr(tab + 1, end - tab - 1);
    at = end + 1;
  }
  return results;
}

}  // namespace

// Needs no call into the libraries' functions: it works on names only, so it also covers the rows
// made with N.
TEST(FlatWalk, TheTableNamesEveryExportedFunction) {
  std::set<std::string> exported;
  for (const char* library : {TQA_LIB_TQA, TQA_LIB_TQAREDUCE, TQA_LIB_TQAFILE}) {
    // The names of the three libraries are merged into one set, so the table does not have to say
    // which library a function comes from.
    const std::set<std::string> names = tqatest::ExportedFunctions(library, "tqa");
    exported.insert(names.begin(), names.end());
  }
  std::set<std::string> listed;
  // The set would swallow a repeated name silently, so the result of the insertion is checked for
  // each row.
  for (const SFunction& f : kFunctions) EXPECT_TRUE(listed.insert(f.name).second) << f.name << " is listed twice";
  // Equality works in both directions: it fails for an exported function missing from the table
  // and for a row whose name no library exports.
  EXPECT_EQ(listed, exported);
  // Fixes the total as well. A function that disappears from a library together with its row would
  // leave the two sets equal, so a deliberate addition or removal has to change this number too.
  EXPECT_EQ(listed.size(), 279u);
}

TEST(FlatWalk, NullHandlesGiveTheFailureValue) {
  std::string unfinished;
  // A value that does not count as a normal exit, for the case that Walk returns before it has
  // waited for a child.
  int status = -1;
  const std::map<std::string, std::string> results = Walk(&unfinished, &status);
  // Does not stop the test, so that the name of the function and the signal reported by the next
  // check appear together.
  EXPECT_EQ(unfinished, "") << "the child ended in this function";
  // Stops here if the child did not exit by itself: the results are then incomplete, and each
  // function after the crash would add a misleading failure. The signal's name is added only if a
  // signal ended the child.
  ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  size_t walked = 0;
  for (const SFunction& f : kFunctions) {
    if (f.call == nullptr) continue;
    ++walked;
    const auto it = results.find(f.name);
    // Has to stop the test and not merely record a failure, because the next line reads through
    // the iterator.
    ASSERT_NE(it, results.end()) << f.name;
    EXPECT_EQ(it->second, f.failure) << f.name;
  }
  // The loop shows that each walked function has a result; equal counts show in addition that the
  // child reported no name beyond those.
  EXPECT_EQ(walked, results.size());
}
