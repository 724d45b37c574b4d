#pragma once
// TQAFILE_API marks what libtqafile.so exports; everything else is hidden.
#include "tqafile_export.h"
