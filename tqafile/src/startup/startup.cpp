// Everything libtqafile.so does at load, in one translation unit so that the order is
// the table's (initialisation order across files is unspecified): first the built-in tag
// dictionary, then one registration per built-in format. The first use of the format
// registry loads the extension libraries, so their formats come before the built-in ones
// and an extension that takes a built-in name keeps it.

#include "startup/builtintags.h"
#include "tqa/memfile.h"
#include "tqa/tagfile.h"
#include "tqafile/fitsfile.h"
#include "tqafile/folderfile.h"
#include "tqafile/imageimagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/kvmovfile.h"
#include "tqafile/matfile.h"
#include "tqafile/normimagerfile.h"
#include "tqafile/qmsfile.h"
#include "tqafile/rawfile.h"
#include "tqafile/seqkqeostfile.h"
#include "tqafile/seqospfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/sequlkafile.h"
#include "tqafile/tiffimagerfile.h"
#include "tqafile/zrkfile.h"
#include "tqafile/zvwfile.h"

namespace tqa::file {

namespace {

bool LoadBuiltinTagDictionary() {
  // The memory file reads the constant block in place and never frees or writes it.
  CMemFile block;
  block.Attach(const_cast<uint8_t*>(kBuiltinTagDictionary), kBuiltinTagDictionarySize, false);
  return GetTagFile().Load(&block);
}

// Each result is kept by a static of its own and read by nothing: a registration the
// registry refuses leaves that format out, silently.
[[maybe_unused]] const bool step1 = LoadBuiltinTagDictionary();
// The registry, and with it the extension libraries, at load, as the first format
// registration would reach it: extensions register while this library loads, whichever
// built-in formats exist.
[[maybe_unused]] const bool registry = imagerFileFactory() != nullptr;
[[maybe_unused]] const bool step2 = CQMSImagerFile::Register();
[[maybe_unused]] const bool step3 = CFITSImagerFile::Register();
[[maybe_unused]] const bool step4 = CZVWImagerFile::Register();
[[maybe_unused]] const bool step5 = CFolderImagerFile::Register();
[[maybe_unused]] const bool step6 = CImageImagerFile::Register();
[[maybe_unused]] const bool step7 = CMATImagerFile::Register();
[[maybe_unused]] const bool step8 = CNormImagerFile::Register();
[[maybe_unused]] const bool step9 = CZRKImagerFile::Register();
[[maybe_unused]] const bool step10 = CSEQKQEOSTImagerFile::Register();
[[maybe_unused]] const bool step11 = CSEQULKAImagerFile::Register();
[[maybe_unused]] const bool step12 = CSEQQRXImagerFile::Register();
[[maybe_unused]] const bool step13 = CSEQImagerFile::Register();
[[maybe_unused]] const bool step14 = CKVMOVImagerFile::Register();
[[maybe_unused]] const bool step15 = CTiffImagerFile::Register();
// Raw files are opened only on request: the registry learns the class, no format is added.
[[maybe_unused]] const bool rawOpeners = CRawImagerFile::Install();

}  // namespace

}  // namespace tqa::file
