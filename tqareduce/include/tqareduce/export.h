#pragma once
// TQAREDUCE_API marks what libtqareduce.so exports; everything else is hidden.
#include "tqareduce_export.h"
