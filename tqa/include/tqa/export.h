#pragma once
// TQA_API marks what libtqa.so exports; everything else is hidden.
#include "tqa_export.h"
